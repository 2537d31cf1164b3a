#include "qz_system/qz_message.h"

#include <typeinfo>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_msg_processor.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const XmlQName& TimestampAttribute() {
  static const XmlQName name("Timestamp", "", "");
  return name;
}

// Same dynamic class: a subclass of a kind is another kind.
bool SameClass(const Message& self, PtrView<const Message> other) {
  return other && typeid(*other.Get()) == typeid(self);
}

}  // namespace

// ---- Message

Message::Message(const int64_t& timestamp) : m_timestamp(timestamp) {}

Message::Message(const Message& other)
    : MultyThreadObject(), PtrTarget_Smart(), XmlObject(other), m_timestamp(other.m_timestamp) {}

Message& Message::operator=(const Message& other) {
  XmlObject::operator=(other);
  m_timestamp = other.m_timestamp;
  return *this;
}

PtrView<const ControlMessage> Message::GetControlMessage() const { return PtrView<const ControlMessage>(); }

bool Message::CanSetTimestamp() const { return true; }

Message::TupleType Message::GetTupleType() const { return TupleType_NotATuple; }

Message::MessageType Message::GetMessageType() const { return MessageType_Message; }

void Message::DoReadAttributes(XmlReaderContext& context) {
  XmlObject::DoReadAttributes(context);
  m_timestamp = context.ReadInt64Attribute(TimestampAttribute(), m_timestamp);
}

void Message::DoWriteAttributes(XmlWriterContext& context) const {
  XmlObject::DoWriteAttributes(context);
  if (dynamic_cast<const ControlMessage*>(this) == nullptr) {
    context.WriteInt64Attribute(TimestampAttribute(), m_timestamp);
  }
}

Ptr<Message> Message::Get(unsigned int magic, PtrView<const ControlMessage> control, const int64_t& timestamp) {
  MessageFactoryByMagic* factory = Factory<Message, unsigned int>::Get();
  return Ptr<Message>(factory ? factory->Create(magic, control, timestamp) : nullptr);
}

Ptr<Message> Message::Get(const std::string& name, PtrView<const ControlMessage> control,
                          const int64_t& timestamp) {
  MessageFactoryByName* factory = Factory<Message, std::string>::Get();
  return Ptr<Message>(factory ? factory->Create(name, control, timestamp) : nullptr);
}

// ---- ControlMessage

ControlMessage::ControlMessage() : Message(0) {}

ControlMessage::ControlMessage(const ControlMessage& other) : MultyThreadObject(), Message(other) {}

ControlMessage& ControlMessage::operator=(const ControlMessage& other) {
  Message::operator=(other);
  return *this;
}

// ---- The control message kinds

namespace {

XmlQName PlanName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }

}  // namespace

// Everything but the constructors that take a timestamp.
#define QZ_DEFINE_CONTROL_MESSAGE_COMMON_(Class, Element)                                                  \
  Class::Class() : Class(QZ_Now()) {}                                                                    \
  Class::Class(const Class& other) : MultyThreadObject(), Message(other) {}                              \
  Class& Class::operator=(const Class& other) {                                                          \
    Message::operator=(other);                                                                           \
    return *this;                                                                                        \
  }                                                                                                      \
  const XmlQName& Class::GetElementName() {                                                              \
    static const XmlQName name = PlanName(Element);                                                      \
    return name;                                                                                         \
  }                                                                                                      \
  Ptr<Message> Class::Copy(unsigned int) const { return Ptr<Message>(new Class(*this)); }               \
  bool Class::EquivalentTo(PtrView<const Message> other) const {                                         \
    return SameClass(*this, other) && other->GetTimestamp() == GetTimestamp();                           \
  }

#define QZ_DEFINE_CONTROL_MESSAGE_(Class, Element)                                                       \
  QZ_DEFINE_CONTROL_MESSAGE_COMMON_(Class, Element)                                                      \
  Class::Class(const int64_t& timestamp) : Message(timestamp) {}                                         \
  Class::Class(PtrView<const ControlMessage>, const int64_t& timestamp) : Message(timestamp) {}          \
  bool Class::ProcessMessage(MessageProcessor* processor) { return processor->Process(PtrView<Class>(this)); }

QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_StartBundle, "StartBundle")
QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_EndBundle, "EndBundle")
QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_Reset, "Reset")
QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_Heartbeat, "Heartbeat")
QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_StartWindowDump, "StartWindowDump")
QZ_DEFINE_CONTROL_MESSAGE_(ControlMessage_EndWindowDump, "EndWindowDump")

// The marker leaves a log line with the time each one is made, so a stream
// reader records when it met the marker. Copies are not new markers.
QZ_DEFINE_CONTROL_MESSAGE_COMMON_(ControlMessage_Marker, "Marker")

ControlMessage_Marker::ControlMessage_Marker(const int64_t& timestamp) : Message(timestamp) {
  QZ_TRACE_FUNCTION(this) {}
  QZ_LOG(this, "Marker: ", Info) { log["when"] = QZ_Now(); }
}

ControlMessage_Marker::ControlMessage_Marker(PtrView<const ControlMessage>, const int64_t& timestamp)
    : Message(timestamp) {
  QZ_TRACE_FUNCTION(this) {}
  QZ_LOG(this, "Marker: ", Info) { log["when"] = QZ_Now(); }
}

bool ControlMessage_Marker::ProcessMessage(MessageProcessor*) { return true; }

// The tracer: three more fields, written and read as attributes.
ControlMessage_Tracer::ControlMessage_Tracer() : ControlMessage_Tracer(QZ_Now()) {}

ControlMessage_Tracer::ControlMessage_Tracer(const int64_t& timestamp) : Message(timestamp) {}

ControlMessage_Tracer::ControlMessage_Tracer(PtrView<const ControlMessage>, const int64_t& timestamp)
    : Message(timestamp) {}

ControlMessage_Tracer::ControlMessage_Tracer(const ControlMessage_Tracer& other)
    : MultyThreadObject(),
      Message(other),
      m_creation_time(other.m_creation_time),
      m_creation_frequency(other.m_creation_frequency),
      m_creation_uri(other.m_creation_uri) {}

ControlMessage_Tracer& ControlMessage_Tracer::operator=(const ControlMessage_Tracer& other) {
  Message::operator=(other);
  m_creation_time = other.m_creation_time;
  m_creation_frequency = other.m_creation_frequency;
  m_creation_uri = other.m_creation_uri;
  return *this;
}

const XmlQName& ControlMessage_Tracer::GetElementName() {
  static const XmlQName name = PlanName("Tracer");
  return name;
}

Ptr<Message> ControlMessage_Tracer::Copy(unsigned int) const { return Ptr<Message>(new ControlMessage_Tracer(*this)); }

bool ControlMessage_Tracer::EquivalentTo(PtrView<const Message> other) const {
  if (!SameClass(*this, other) || other->GetTimestamp() != GetTimestamp()) return false;
  const auto& tracer = static_cast<const ControlMessage_Tracer&>(*other.Get());
  return tracer.m_creation_time == m_creation_time && tracer.m_creation_uri == m_creation_uri &&
         tracer.m_creation_frequency == m_creation_frequency;
}

bool ControlMessage_Tracer::ProcessMessage(MessageProcessor* processor) {
  return processor->Process(PtrView<ControlMessage_Tracer>(this));
}

namespace {

const XmlQName kCreationUri("CreationUri", "", "");
const XmlQName kCreationTime("CreationTime", "", "");
const XmlQName kCreationFrequency("CreationFrequency", "", "");

}  // namespace

void ControlMessage_Tracer::DoReadAttributes(XmlReaderContext& context) {
  Message::DoReadAttributes(context);
  m_creation_uri = context.ReadAttribute(kCreationUri, std::string());
  m_creation_time = context.ReadInt64Attribute(kCreationTime, 0);
  m_creation_frequency = context.ReadInt64Attribute(kCreationFrequency, 0);
}

void ControlMessage_Tracer::DoWriteAttributes(XmlWriterContext& context) const {
  Message::DoWriteAttributes(context);
  context.WriteAttribute(kCreationUri, m_creation_uri);
  context.WriteInt64Attribute(kCreationTime, m_creation_time);
  context.WriteInt64Attribute(kCreationFrequency, m_creation_frequency);
}

}  // namespace qz

// ---- Factory entries: each kind under its magic number, then its element name.

#define QZ_REGISTER_CONTROL_MESSAGE_(Class, Element)                                    \
  QZ_FACTORY_AUTO_REGISTER((::qz::MessageFactoryByMagic), ::qz::Class, ::qz::Class::MAGIC_NUMBER) \
  QZ_FACTORY_AUTO_REGISTER((::qz::MessageFactoryByName), ::qz::Class, std::string(Element))

QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_StartBundle, "StartBundle")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_EndBundle, "EndBundle")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_CompositeBundle, "CompositeBundle")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_Reset, "Reset")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_Heartbeat, "Heartbeat")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_Marker, "Marker")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_StartWindowDump, "StartWindowDump")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_EndWindowDump, "EndWindowDump")
QZ_REGISTER_CONTROL_MESSAGE_(ControlMessage_Tracer, "Tracer")
