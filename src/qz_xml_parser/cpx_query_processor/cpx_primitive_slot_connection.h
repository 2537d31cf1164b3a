#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_SLOT_CONNECTION_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_SLOT_CONNECTION_H

// A slot connection joins an output slot of one primitive to an input slot of
// another in one query processor. It is established when it stands, under its
// name, in the connection lists of both slots (which hold it by counted
// pointer); its primitive links and slot positions are the live state.
//
// In a plan it is written twice, inside each of its two "Slot" elements, each
// copy naming the far end:
//
//   <Connection Name="c" PrimitiveRef="B" SlotRef="In" Priority="2" Timezone="1"/>
//
// The enclosing slot says which end it is through three reader/writer options
// ("zqx_slot_connection_this_slot_direction", "..._primitive_name",
// "..._slot_name"); with the direction exactly "InputSlot" the references name
// the output end, with any other value the input end. Reading only stores the
// four names; the query processor connects every connection read once its
// whole content is read, and the second copy is absorbed (the copy read first
// keeps its "Priority" and "Timezone").
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "connection with this name already exist but only in the input slot"
//   "connection with this name already exist but only in the output slot"
//   "connection with this name already exist but points to a different slot"
//                                    establishing; the links stay as they were
//   "index out of range"             a slot position past its list ("index")
//   "can't find named object"        an unknown primitive or slot ("name"); the
//                                    output end is looked up first
//   "parent object is not set"       connecting by names, GetStatusInfo
//   "can't read required attribute"  "Name", "PrimitiveRef" or "SlotRef"
//   "malformed name"                 a name that is not an XML name
//   "can't write required attribute" writing a connection that is not established
// EnsureValid throws QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Connection") for a
// connection not established, followed by QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Slot Connection", the name).
//
// Copies are registered nowhere. Threads: no lock; one thread at a time.

#include <cstdint>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_obj_with_codelocs.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor_types.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

// The three options through which a slot tells its connections which end
// they stand in.
inline const char* CpxSlotDirectionOption() { return "zqx_slot_connection_this_slot_direction"; }
inline const char* CpxSlotPrimitiveNameOption() { return "zqx_slot_connection_this_primitive_name"; }
inline const char* CpxSlotNameOption() { return "zqx_slot_connection_this_slot_name"; }

template <class Types>
class CpxPrimitiveSlotConnection
    : public XmlNamedObject<CpxPrimitiveSlotConnection<Types>, typename Types::QueryProcessor, XmlPtrObject,
                            XsdNameTraits>,
      public ObjectWithCodeLocs {
  using Named =
      XmlNamedObject<CpxPrimitiveSlotConnection<Types>, typename Types::QueryProcessor, XmlPtrObject, XsdNameTraits>;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using Primitive = typename Types::Primitive;
  using PrimitiveSlot = typename Types::PrimitiveSlot;
  using InputSlot = typename Types::InputSlot;
  using OutputSlot = typename Types::OutputSlot;

  // Not established, no name (the name is set by reading).
  explicit CpxPrimitiveSlotConnection(const Alias<QueryProcessor>& parent = Alias<QueryProcessor>())
      : Named(std::string(), parent) {}
  explicit CpxPrimitiveSlotConnection(QueryProcessor* parent) : Named(std::string(), parent) {}
  CpxPrimitiveSlotConnection(const std::string& name, const Alias<QueryProcessor>& parent) : Named(name, parent) {}
  CpxPrimitiveSlotConnection(const std::string& name, QueryProcessor* parent) : Named(name, parent) {}
  CpxPrimitiveSlotConnection(const CpxPrimitiveSlotConnection&) = default;
  CpxPrimitiveSlotConnection& operator=(const CpxPrimitiveSlotConnection&) = default;

  static XmlQName GetElementName() { return CpxElementName("Connection"); }

  // ---- Connecting; each ends in DoEstablishConnection.
  // Primitives by name in the parent query processor (output end first).
  void Connect(const std::string& inputPrimitive, const std::string& inputSlot, const std::string& outputPrimitive,
               const std::string& outputSlot) {
    QueryProcessor* processor = this->GetParent();
    PtrView<Primitive> output = processor->GetPrimitive(outputPrimitive);
    PtrView<Primitive> input = processor->GetPrimitive(inputPrimitive);
    Connect(input, inputSlot, output, outputSlot);
  }
  // Slots by name in the given primitives (output end first).
  void Connect(PtrView<Primitive> inputPrimitive, const std::string& inputSlot, PtrView<Primitive> outputPrimitive,
               const std::string& outputSlot) {
    const unsigned int outputPos = outputPrimitive->GetOutputSlotPos(outputSlot);
    const unsigned int inputPos = inputPrimitive->GetInputSlotPos(inputSlot);
    Connect(inputPrimitive, inputPos, outputPrimitive, outputPos);
  }
  // The slots' own primitives (output slot first).
  void Connect(PtrView<InputSlot> inputSlot, PtrView<OutputSlot> outputSlot) {
    PtrView<Primitive> output(outputSlot->GetParent());
    PtrView<Primitive> input(inputSlot->GetParent());
    Connect(input, inputSlot->GetName(), output, outputSlot->GetName());
  }
  void Connect(PtrView<Primitive> inputPrimitive, unsigned int inputSlotPos, PtrView<Primitive> outputPrimitive,
               unsigned int outputSlotPos) {
    DoEstablishConnection(inputPrimitive, inputSlotPos, outputPrimitive, outputSlotPos);
  }
  // Connect with the four names read.
  void EstablishConnectionFirstTime() {
    Connect(m_input_primitive_name, m_input_slot_name, m_output_primitive_name, m_output_slot_name);
  }

  // Removes this connection from both slots' lists (an entry of its name that
  // is another object stays) and clears the links; the four names remain. The
  // caller keeps its own reference for the duration. Throws "can't find named
  // object" when a slot has no entry of the name.
  void Disconnect() {
    Ptr<CpxPrimitiveSlotConnection> self(this);
    if (m_input_primitive.Get() != nullptr) {
      RemoveFrom(GetInputSlot());
      m_input_primitive = nullptr;
      m_input_slot_pos = 0;
    }
    if (m_output_primitive.Get() != nullptr) {
      RemoveFrom(GetOutputSlot());
      m_output_primitive = nullptr;
      m_output_slot_pos = 0;
    }
  }
  // Disconnects, then joins the given input slot to the former output slot.
  void ReconnectInputSlot(PtrView<InputSlot> inputSlot) {
    Ptr<CpxPrimitiveSlotConnection> self(this);
    PtrView<OutputSlot> output = GetOutputSlot();
    Ptr<OutputSlot> keep(output.Get());
    Disconnect();
    Connect(inputSlot, output);
  }
  // Disconnects, then joins the former input slot to the given output slot.
  void ReconnectOutputSlot(PtrView<OutputSlot> outputSlot) {
    Ptr<CpxPrimitiveSlotConnection> self(this);
    PtrView<InputSlot> input = GetInputSlot();
    Ptr<InputSlot> keep(input.Get());
    Disconnect();
    Connect(input, outputSlot);
  }

  // ---- State
  bool IsConnected() const { return m_input_primitive.Get() != nullptr && m_output_primitive.Get() != nullptr; }
  PtrView<Primitive> GetInputPrimitive() const { return PtrView<Primitive>(m_input_primitive.Get()); }
  PtrView<Primitive> GetOutputPrimitive() const { return PtrView<Primitive>(m_output_primitive.Get()); }
  // The linked primitive's slot at the stored position; "index out of range"
  // past its list, "parent object is not set" without link.
  PtrView<InputSlot> GetInputSlot() const { return LinkedPrimitive(m_input_primitive)->GetInputSlot(m_input_slot_pos); }
  PtrView<OutputSlot> GetOutputSlot() const {
    return LinkedPrimitive(m_output_primitive)->GetOutputSlot(m_output_slot_pos);
  }
  unsigned int GetInputSlotPos() const { return m_input_slot_pos; }
  unsigned int GetOutputSlotPos() const { return m_output_slot_pos; }
  uint32_t GetPriority() const { return m_priority; }
  void SetPriority(uint32_t priority) { m_priority = priority; }
  uint32_t GetTimezone() const { return m_timezone; }
  void SetTimezone(uint32_t timezone) { m_timezone = timezone; }
  void IncrementPositiveTuplesCount() { ++m_positive_tuples; }
  uint64_t GetPositiveTuplesCount() const { return m_positive_tuples; }

  // The names read (or copied); no Connect changes them.
  const std::string& GetInputPrimitiveName() const { return m_input_primitive_name; }
  const std::string& GetInputSlotName() const { return m_input_slot_name; }
  const std::string& GetOutputPrimitiveName() const { return m_output_primitive_name; }
  const std::string& GetOutputSlotName() const { return m_output_slot_name; }

  void EnsureValid() const override {
    try {
      if (!IsConnected()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Connection"; }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Slot Connection";
        log["ObjectName"] = this->GetName();
      }
    }
  }

  // With extended plan information on: "Messsages" (the positive tuples
  // count) under "ZqxConnectionInfo" and <query processor>/<name>.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool /*flag*/) const {
    if (!StatusInfoMetadata::Get().IsExtendedZqxInfoEnabled()) return;
    const std::string object = this->GetParent()->GetFullName() + "/" + this->GetName();
    ValueType count;
    count.SetValue(std::to_string(m_positive_tuples));
    status->SetValue("ZqxConnectionInfo", object, std::string(), "Messsages", count, QZ_Now(), false);
  }

 protected:
  ~CpxPrimitiveSlotConnection() override = default;

  // Joins the slots unless a different connection of this name stands in
  // either; on failure nothing changes, the links included.
  virtual void DoEstablishConnection(PtrView<Primitive> inputPrimitive, unsigned int inputSlotPos,
                                     PtrView<Primitive> outputPrimitive, unsigned int outputSlotPos) {
    PtrView<InputSlot> input = inputPrimitive->GetInputSlot(inputSlotPos);
    PtrView<OutputSlot> output = outputPrimitive->GetOutputSlot(outputSlotPos);
    PtrView<CpxPrimitiveSlotConnection> atInput = input->GetConstSlotConnections().FindObjectByName(this->GetName());
    PtrView<CpxPrimitiveSlotConnection> atOutput = output->GetConstSlotConnections().FindObjectByName(this->GetName());
    if (atInput.Get() != nullptr || atOutput.Get() != nullptr) {
      if (atOutput.Get() == nullptr) {
        QZ_LOG_THROW(this, "connection with this name already exist but only in the input slot", Error) {
          log["connection_name"] = this->GetName();
          log["input_slot"] = input->GetFullName();
          log["output_slot"] = output->GetFullName();
        }
      }
      if (atInput.Get() == nullptr) {
        QZ_LOG_THROW(this, "connection with this name already exist but only in the output slot", Error) {
          log["connection_name"] = this->GetName();
          log["input_slot"] = input->GetFullName();
          log["output_slot"] = output->GetFullName();
        }
      }
      PtrView<OutputSlot> otherOutput = atInput->GetOutputSlot();
      if (otherOutput.Get() != output.Get()) {
        QZ_LOG_THROW(this, "connection with this name already exist but points to a different slot", Error) {
          log["connection_name"] = this->GetName();
          log["input_slot"] = input->GetFullName();
          log["output_slot1"] = output->GetFullName();
          log["output_slot2"] = otherOutput->GetFullName();
        }
      }
      PtrView<InputSlot> otherInput = atOutput->GetInputSlot();
      if (otherInput.Get() != input.Get()) {
        QZ_LOG_THROW(this, "connection with this name already exist but points to a different slot", Error) {
          log["connection_name"] = this->GetName();
          log["output_slot"] = output->GetFullName();
          log["input_slot1"] = input->GetFullName();
          log["input_slot2"] = otherInput->GetFullName();
        }
      }
    }
    m_input_primitive = inputPrimitive.Get();
    m_input_slot_pos = inputSlotPos;
    m_output_primitive = outputPrimitive.Get();
    m_output_slot_pos = outputSlotPos;
    if (atInput.Get() != nullptr) return;  // a copy of an established connection: absorbed
    Ptr<CpxPrimitiveSlotConnection> self(this);
    input->GetSlotConnections().AddObject(self);
    output->GetSlotConnections().AddObject(self);
  }

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    const std::string thisPrimitive = context.GetOption(CpxSlotPrimitiveNameOption(), std::string());
    const std::string thisSlot = context.GetOption(CpxSlotNameOption(), std::string());
    const std::string farPrimitive = context.ReadRequiredAttribute(PrimitiveRefAttribute());
    const std::string farSlot = context.ReadRequiredAttribute(SlotRefAttribute());
    if (context.GetOption(CpxSlotDirectionOption(), std::string()) == "InputSlot") {
      m_input_primitive_name = thisPrimitive;
      m_input_slot_name = thisSlot;
      m_output_primitive_name = farPrimitive;
      m_output_slot_name = farSlot;
    } else {
      m_input_primitive_name = farPrimitive;
      m_input_slot_name = farSlot;
      m_output_primitive_name = thisPrimitive;
      m_output_slot_name = thisSlot;
    }
    m_priority = context.ReadUint32Attribute(PriorityAttribute(), 0);
    m_timezone = context.ReadUint32Attribute(TimezoneAttribute(), 0);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadContent(context);
    this->ReadXmlCodeLocs(context);
  }

  // The far end's names come from the live links.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteAttributes(context);
    const bool inInput = context.GetOption(CpxSlotDirectionOption(), std::string()) == "InputSlot";
    const Alias<Primitive>& far = inInput ? m_output_primitive : m_input_primitive;
    std::string primitiveName;
    std::string slotName;
    if (far.Get() != nullptr) {
      primitiveName = far.Get()->GetName();
      slotName = inInput ? GetOutputSlot()->GetName() : GetInputSlot()->GetName();
    }
    context.WriteRequiredAttribute(PrimitiveRefAttribute(), primitiveName);
    context.WriteRequiredAttribute(SlotRefAttribute(), slotName);
    if (m_priority != 0) context.WriteUint32Attribute(PriorityAttribute(), m_priority);
    if (m_timezone != 0) context.WriteUint32Attribute(TimezoneAttribute(), m_timezone);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    this->WriteXmlCodeLocs(context);
  }

 private:
  static XmlQName PrimitiveRefAttribute() { return CpxAttributeName("PrimitiveRef"); }
  static XmlQName SlotRefAttribute() { return CpxAttributeName("SlotRef"); }
  static XmlQName PriorityAttribute() { return CpxAttributeName("Priority"); }
  static XmlQName TimezoneAttribute() { return CpxAttributeName("Timezone"); }

  Primitive* LinkedPrimitive(const Alias<Primitive>& link) const {
    if (link.Get() == nullptr) {
      QZ_LOG_THROW(this, XmlObject::msg_parent_not_set, Error) {}
    }
    return link.Get();
  }

  template <class Slot>
  void RemoveFrom(PtrView<Slot> slot) {
    auto& list = slot->GetSlotConnections();
    const unsigned int position = list.GetObjectPosByName(this->GetName());
    if (list.GetObjectByPos(position).Get() == this) list.RemoveObject(position);
  }

  Alias<Primitive> m_input_primitive;
  unsigned int m_input_slot_pos = 0;
  Alias<Primitive> m_output_primitive;
  unsigned int m_output_slot_pos = 0;
  uint32_t m_priority = 0;
  uint32_t m_timezone = 0;
  uint64_t m_positive_tuples = 0;
  std::string m_input_primitive_name;
  std::string m_input_slot_name;
  std::string m_output_primitive_name;
  std::string m_output_slot_name;
};

}  // namespace qz

#endif
