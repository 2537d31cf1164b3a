#ifndef QZ_XML_PARSER_CPX_CPX_MODULE_STREAM_CONNECTION_H
#define QZ_XML_PARSER_CPX_CPX_MODULE_STREAM_CONNECTION_H

// A connection of a module stream to a stream outside its module: the URI of
// the stream at the other end, the direction in which tuples flow and whether
// the connection is the master or a slave one. It stands directly inside its
// "Stream" element:
//
//   <Connection Name="in1" URI="/Stream/ws/Top/Trades" Direction="Input" Type="Master"/>
//
// "Name" and "URI" are required, "Direction" is required and exactly "Input"
// or "Output", "Type" is "Master" (the default) or "Slave"; the four are
// always written, in that order. Names follow XsdNameTraits; within a stream
// they are unique without regard to ASCII case.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; the
// values read before a failure stay:
//   "can't read required attribute"  "Name", "URI" or "Direction" absent or empty
//   "malformed name"                 a name that is not an XML Name ("name"); also when writing
//   "unknown attribute value"        any other "Direction" or "Type" text ("stream": the
//                                    full name, "attribute_name", "attribute_value")
//   "parent object is not set"       GetFullName (and so a bad direction or type) without
//                                    stream, module or program
//   "can't write required attribute" an empty name or URI, or a direction or type that is
//                                    neither of its two values (it would not read back)
//   "Connection '{name}': its URI holds a character XML cannot carry at byte {offset}"
//
// Threads: no lock; one thread at a time uses a connection, like its program.

#include <cstdint>
#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

template <class Types>
class CpxModuleStreamConnection
    : public XmlNamedObject<CpxModuleStreamConnection<Types>, typename Types::ModuleStream, XmlPtrObject,
                            XsdNameTraits> {
  using Named =
      XmlNamedObject<CpxModuleStreamConnection<Types>, typename Types::ModuleStream, XmlPtrObject, XsdNameTraits>;

 public:
  using ModuleStream = typename Types::ModuleStream;

  // Any 32-bit value can be stored; only these two are written and read.
  enum ConnectionDirection : uint32_t { Direction_Input = 0, Direction_Output = 1 };
  enum ConnectionType : uint32_t { Type_Master = 0, Type_Slave = 1 };

  // An input master connection with an empty URI; the name is not checked.
  // Not added to the stream's list.
  explicit CpxModuleStreamConnection(const std::string& name = std::string(),
                                     const Alias<ModuleStream>& parent = Alias<ModuleStream>())
      : Named(name, parent) {}
  CpxModuleStreamConnection(const std::string& name, ModuleStream* parent) : Named(name, parent) {}
  // The same stream (the copy is in no list), name, URI, direction and type.
  CpxModuleStreamConnection(const CpxModuleStreamConnection&) = default;
  CpxModuleStreamConnection& operator=(const CpxModuleStreamConnection&) = default;

  // "Connection" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Connection"); }

  const std::string& GetConnectionURI() const { return m_uri; }
  void SetConnectionURI(const std::string& uri) { m_uri = uri; }
  ConnectionDirection GetConnectionDirection() const { return m_direction; }
  void SetConnectionDirection(ConnectionDirection direction) { m_direction = direction; }
  ConnectionType GetConnectionType() const { return m_type; }
  void SetConnectionType(ConnectionType type) { m_type = type; }

  // <workspace>/<program>/<module>/<stream>/<connection>; throws "parent
  // object is not set" without stream, module or program.
  std::string GetFullName() const {
    const ModuleStream* stream = this->GetParent();
    const auto* module = stream->GetParent();
    const auto* program = module->GetParent();
    return CpxModuleStreamUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(), module->GetName(),
                              stream->GetName())
               .GetFullName() +
           "/" + this->GetName();
  }

  // A connection reports nothing.
  virtual void GetStatusInfo(PtrView<StatusInfo> /*status*/, bool /*flag*/) const {}

 protected:
  ~CpxModuleStreamConnection() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    m_uri = context.ReadRequiredAttribute(CpxAttributeName("URI"));
    const std::string direction = context.ReadRequiredAttribute(DirectionAttribute());
    if (direction == kInput) {
      m_direction = Direction_Input;
    } else if (direction == kOutput) {
      m_direction = Direction_Output;
    } else {
      ThrowUnknownValue(DirectionAttribute(), direction);
    }
    const std::string type = context.ReadAttribute(TypeAttribute(), kMaster);
    if (type == kMaster) {
      m_type = Type_Master;
    } else if (type == kSlave) {
      m_type = Type_Slave;
    } else {
      ThrowUnknownValue(TypeAttribute(), type);
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Named::EnsureNameValid(this->GetName());
    EnsureCpxXmlText(this, "Connection", this->GetName(), "URI", m_uri);
    Named::DoWriteAttributes(context);
    context.WriteRequiredAttribute(CpxAttributeName("URI"), m_uri);
    // A value that is neither spelling is written empty, which the writer
    // refuses: leaving the attribute out would read back as something else.
    context.WriteRequiredAttribute(DirectionAttribute(), m_direction == Direction_Input    ? kInput
                                                         : m_direction == Direction_Output ? kOutput
                                                                                           : "");
    context.WriteRequiredAttribute(TypeAttribute(), m_type == Type_Master  ? kMaster
                                                    : m_type == Type_Slave ? kSlave
                                                                           : "");
  }

 private:
  static constexpr const char* kInput = "Input";
  static constexpr const char* kOutput = "Output";
  static constexpr const char* kMaster = "Master";
  static constexpr const char* kSlave = "Slave";

  static XmlQName DirectionAttribute() { return CpxAttributeName("Direction"); }
  static XmlQName TypeAttribute() { return CpxAttributeName("Type"); }

  // The full name is taken first: without stream, module or program that
  // failure is the one reported.
  [[noreturn]] void ThrowUnknownValue(const XmlQName& attribute, const std::string& value) const {
    const std::string fullName = GetFullName();
    QZ_LOG_THROW(this, "unknown attribute value", Error) {
      log["stream"] = fullName;
      log["attribute_name"] = attribute.GetLocalName();
      log["attribute_value"] = value;
    }
    QZ_UNREACHABLE();
  }

  std::string m_uri;
  ConnectionDirection m_direction = Direction_Input;
  ConnectionType m_type = Type_Master;
};

}  // namespace qz

#endif
