#ifndef QZ_XML_PARSER_CPX_CPX_MODULE_STREAM_H
#define QZ_XML_PARSER_CPX_CPX_MODULE_STREAM_H

// A named stream of a plan module: the schema of its tuples (one of the
// program's tuple descriptors, named in "TupleDescriptorRef"), its
// reliable-delivery settings, the server-timestamp flag, the out-of-order and
// maximum delays (microseconds) and its connections, which stand directly
// inside the element:
//
//   <Stream Name="Trades" Reliable="true" TupleDescriptorRef="Schema1"
//           SetServerTimestamp="true" OutOfOrderDelay="5000" MaxDelay="100">
//     <Connection Name="in1" URI="..." Direction="Input" Type="Master"/>
//   </Stream>
//
// Reading resolves "TupleDescriptorRef" through the module (which asks its
// program; ASCII case ignored) and writing writes the descriptor's own name,
// so the spelling may change. The reliability attributes are written only for
// a reliable stream, the flag only when set, each delay only above 0 (a
// negative delay read is kept in memory but not written). Stream and
// connection names follow XsdNameTraits and are unique without regard to
// ASCII case within their list.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; what was
// set before a failure stays:
//   "can't read required attribute"   "Name" or "TupleDescriptorRef" absent or empty
//   "malformed name"                  a name that is not an XML Name ("name"); also when writing
//   "parent object is not set"        reading without module; GetStreamHttpPath and
//                                     GetPlaybackRate without module or program
//   "can't find tuple descriptor"     "TupleDescriptorRef" names no descriptor the module
//                                     finds ("name"); also when writing, so that the text
//                                     reads back in its module
//   "stream tuple descriptor is not set"  GetTupleDescriptor (so writing) without one
//   the reader's conversion failure   a flag or delay that does not convert
//   the lists' failures               a child that is not a "Connection", a duplicate name
// EnsureValid throws QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Tuple Descriptor")
// or what the connections or the descriptor throw, followed by
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Module Stream", the HTTP path).
//
// Copies share the connections (whose parent stays the source) and the
// descriptor. Threads: no lock; one thread at a time uses a stream.

#include <cstdint>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpl_cpx_uris.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"
#include "qz_xml_parser/cpx/cpx_module_stream_connection.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

template <class Types>
class CpxModuleStream
    : public XmlNamedObject<CpxModuleStream<Types>, typename Types::Module, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CpxModuleStream<Types>, typename Types::Module, XmlPtrObject, XsdNameTraits>;

 public:
  using Module = typename Types::Module;
  using ModuleStream = typename Types::ModuleStream;
  using Connection = typename Types::ModuleStreamConnection;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using ConnectionsList = XmlNamedObjectsList<Connection, ModuleStream, XmlPtrObject,
                                              XmlNamedObjectsList_Traits<Connection, ModuleStream, XmlPtrObject>>;

  // No connections, no descriptor, not reliable, no server timestamp, delays
  // 0; the name is not checked. Not added to the module's list.
  explicit CpxModuleStream(const std::string& name = std::string(), const Alias<Module>& parent = Alias<Module>())
      : Named(name, parent) {}
  CpxModuleStream(const std::string& name, Module* parent) : Named(name, parent) {}
  CpxModuleStream(const CpxModuleStream&) = default;
  CpxModuleStream& operator=(const CpxModuleStream&) = default;

  // "Stream" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Stream"); }

  ConnectionsList& GetStreamConnections() { return m_connections; }
  const ConnectionsList& GetConstStreamConnections() const { return m_connections; }

  // Throws "stream tuple descriptor is not set" when there is none.
  PtrView<const TupleDescriptor> GetTupleDescriptor() const {
    if (m_descriptor.Get() == nullptr) {
      QZ_LOG_THROW(this, "stream tuple descriptor is not set", Error) {}
    }
    return PtrView<const TupleDescriptor>(m_descriptor);
  }
  // Never throws.
  bool HasTupleDescriptor() const { return m_descriptor.Get() != nullptr; }
  // Holds the descriptor (an empty view clears it).
  void SetTupleDescriptor(PtrView<const TupleDescriptor> descriptor) {
    m_descriptor = Ptr<const TupleDescriptor>(descriptor);
  }

  bool IsReliable() const { return m_reliability.IsReliable(); }
  const ReliabilityParams& GetReliabilityParams() const { return m_reliability; }
  void SetReliabilityParams(const ReliabilityParams& params) { m_reliability = params; }

  bool IsSetServerTimestamp() const { return m_set_server_timestamp; }
  void SetIsSetServerTimestamp(bool set) { m_set_server_timestamp = set; }
  // Microseconds.
  int64_t GetOutOfOrderDelay() const { return m_out_of_order_delay; }
  void SetOutOfOrderDelay(int64_t delay) { m_out_of_order_delay = delay; }
  int64_t GetMaxDelay() const { return m_max_delay; }
  void SetMaxDelay(int64_t delay) { m_max_delay = delay; }
  bool IsOutOfOrder() const { return m_out_of_order_delay > 0; }

  // The program's rate; throws "parent object is not set" without module or
  // program.
  double GetPlaybackRate() const { return this->GetParent()->GetPlaybackRate(); }

  // /Stream/<workspace>/<program>/<module>/<stream>; throws "parent object is
  // not set" without module or program.
  std::string GetStreamHttpPath() const {
    const Module* module = this->GetParent();
    const auto* program = module->GetParent();
    return CpxModuleStreamUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(), module->GetName(),
                              this->GetName())
        .GetPath();
  }

  void EnsureValid() const override {
    try {
      m_connections.EnsureValid();
      if (m_descriptor.Get() == nullptr) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Tuple Descriptor"; }
      }
      m_descriptor->EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Module Stream";
        log["ObjectName"] = GetStreamHttpPath();
      }
    }
  }

  // Asks every connection, in list order; the stream adds nothing itself.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const {
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      m_connections.GetObjectByPos(i)->GetStatusInfo(status, flag);
    }
  }

 protected:
  ~CpxModuleStream() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    m_reliability.ReadAttributes(context);
    const Module* module = this->GetParent();
    const std::string reference = context.ReadRequiredAttribute(DescriptorRefAttribute());
    PtrView<TupleDescriptor> descriptor = module->FindTupleDescriptor(reference);
    if (descriptor.Get() == nullptr) ThrowDescriptorNotFound(reference);
    SetTupleDescriptor(descriptor);
    m_set_server_timestamp = context.ReadBoolAttribute(ServerTimestampAttribute(), false);
    m_out_of_order_delay = context.ReadInt64Attribute(OutOfOrderDelayAttribute(), 0);
    m_max_delay = context.ReadInt64Attribute(MaxDelayAttribute(), 0);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadContent(context);
    if (context.IsStartElement(Connection::GetElementName())) {
      m_connections.ReadList(context, static_cast<ModuleStream*>(this));
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Named::EnsureNameValid(this->GetName());
    const std::string& reference = GetTupleDescriptor()->GetName();
    // The reader resolves the name through the module: a descriptor its
    // program does not hold would not read back.
    if (this->HasParent() && this->GetParent()->FindTupleDescriptor(reference).Get() == nullptr) {
      ThrowDescriptorNotFound(reference);
    }
    Named::DoWriteAttributes(context);
    m_reliability.WriteAttributes(context, false);
    context.WriteRequiredAttribute(DescriptorRefAttribute(), reference);
    if (m_set_server_timestamp) context.WriteBoolAttribute(ServerTimestampAttribute(), true);
    if (m_out_of_order_delay > 0) context.WriteInt64Attribute(OutOfOrderDelayAttribute(), m_out_of_order_delay);
    if (m_max_delay > 0) context.WriteInt64Attribute(MaxDelayAttribute(), m_max_delay);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    m_connections.WriteList(context);
  }

 private:
  static XmlQName DescriptorRefAttribute() { return CpxAttributeName("TupleDescriptorRef"); }
  static XmlQName ServerTimestampAttribute() { return CpxAttributeName("SetServerTimestamp"); }
  static XmlQName OutOfOrderDelayAttribute() { return CpxAttributeName("OutOfOrderDelay"); }
  static XmlQName MaxDelayAttribute() { return CpxAttributeName("MaxDelay"); }

  [[noreturn]] void ThrowDescriptorNotFound(const std::string& reference) const {
    QZ_LOG_THROW(this, "can't find tuple descriptor", Error) { log["name"] = reference; }
    QZ_UNREACHABLE();
  }

  ConnectionsList m_connections;
  Ptr<const TupleDescriptor> m_descriptor;
  ReliabilityParams m_reliability;
  bool m_set_server_timestamp = false;
  int64_t m_out_of_order_delay = 0;
  int64_t m_max_delay = 0;
};

}  // namespace qz

#endif
