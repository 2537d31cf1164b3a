#ifndef QZ_XML_PARSER_CPX_CPX_ADAPTER_H
#define QZ_XML_PARSER_CPX_CPX_ADAPTER_H

// The adapter, the plan module kind that connects one stream to the world
// outside the engine: a module with exactly one stream, an adapter type name
// and named configuration parameters. Two module types make one ("AdapterType"
// and "JavaAdapterType" in the CPX namespace, registered in the module factory
// at start-up); an adapter keeps the type it was made with and writes it back.
//
//   <Module Name="A" xsi:type="AdapterType" ... AdapterType="csv">
//     <Streams><Stream .../></Streams>
//     <Params><Param Name="Host">alpha</Param></Params>
//   </Module>
//
// "AdapterType" is required (never empty). Parameter names ignore ASCII case
// and keep the spelling they were first stored with; they are written in that
// order, only when there is one. Reading adds the document's parameters to
// those held, a later one of an equal name replacing the value.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't read required attribute"   "AdapterType" or a parameter's "Name" absent or empty
//   "expected end element is not found"  anything but "Param" inside "Params"
//   "can't write required attribute"  an empty type or parameter name
//   "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"
//                                     a type ("Adapter"), parameter name or value ("Param")
//   "adapter must have exactly one stream"  GetModuleStream, GetTupleDescriptor ("name")
// and the module's. EnsureValid throws what the module throws,
// QZ_SERVER_ADAPTER_STREAM_IS_NOT_SPECIFIED (not exactly one stream, checked
// before the type) or QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("Adapter type"),
// followed by QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Adapter", the full name).
//
// A copy shares the streams and has parameters of its own. Threads: no lock;
// one thread at a time uses an adapter.

#include <map>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_xml_object.h"
#include "qz_xml_parser/common/cpx_adapter_type.h"
#include "qz_xml_parser/cpx/cpx_program.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types> class CpxAdapter;

// The adapter's bundle: the plan bundle it lives in and the adapter class.
template <class ParserTypes_, class Adapter_>
struct CpxAdapterTypes {
  using ParserTypes = ParserTypes_;
  using Adapter = Adapter_;
};

struct CpxAdapterTypes_Basic : CpxAdapterTypes<CpxParserTypes_Basic, CpxAdapter<CpxAdapterTypes_Basic>> {};

template <class Types>
class CpxAdapter : public Types::ParserTypes::Module {
  using ModuleBase = typename Types::ParserTypes::Module;

 public:
  using Program = typename Types::ParserTypes::Program;
  using ModuleStream = typename Types::ParserTypes::ModuleStream;
  using TupleDescriptor = typename Types::ParserTypes::TupleDescriptor;
  using ConfigParams = std::map<std::string, ValueType, LessIgnoreCase>;

  // The module part from the three; an empty adapter type, no parameters. The
  // module factory makes adapters this way.
  CpxAdapter(const std::string& name, const Alias<Program>& parent, const XmlQName& xsiType)
      : ModuleBase(name, parent, xsiType) {}
  CpxAdapter(const CpxAdapter&) = default;
  CpxAdapter& operator=(const CpxAdapter&) = default;

  // "AdapterType" and "JavaAdapterType", the two module types of an adapter,
  // and "Params" and "Param", all in the CPX namespace.
  static XmlQName GetAdapterXsiType() { return GetCpxAdapterXsiType(); }
  static XmlQName GetJavaAdapterXsiType() { return CpxElementName("JavaAdapterType"); }
  static XmlQName GetParamsListName() { return CpxElementName("Params"); }
  static XmlQName GetParamName() { return CpxElementName("Param"); }

  std::string GetAdapterType() const { return m_adapter_type; }
  void SetAdapterType(const std::string& type) { m_adapter_type = type; }

  // A copy of every parameter.
  virtual ConfigParams GetConfigParams() const { return m_params; }
  // The value of the name (ASCII case ignored) copied into `value`; false,
  // `value` untouched, when there is none.
  virtual bool GetConfigParam(const std::string& name, ValueType& value) const {
    auto it = m_params.find(name);
    if (it == m_params.end()) return false;
    value = it->second;
    return true;
  }
  // Adds the parameter, or replaces the value of the one whose name matches
  // without regard to case (its name keeps its first spelling).
  virtual void SetConfigParam(const std::string& name, const ValueType& value) { m_params[name] = value; }

  // The one stream; throws "adapter must have exactly one stream" ("name")
  // when the module does not have exactly one.
  PtrView<ModuleStream> GetModuleStream() const {
    if (this->GetConstStreams().GetSize() != 1) {
      QZ_LOG_THROW(this, "adapter must have exactly one stream", Error) { log["name"] = this->GetName(); }
    }
    return PtrView<ModuleStream>(this->GetConstStreams().GetObjectByPos(0));
  }
  // That stream's descriptor; fails as GetModuleStream and as the stream's.
  PtrView<const TupleDescriptor> GetTupleDescriptor() const { return GetModuleStream()->GetTupleDescriptor(); }

  void EnsureValid() const override {
    try {
      ModuleBase::EnsureValid();
      if (this->GetConstStreams().GetSize() != 1) {
        QZ_LOG_THROW(this, QZ_SERVER_ADAPTER_STREAM_IS_NOT_SPECIFIED, Error) {}
      }
      if (m_adapter_type.empty()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Adapter type"; }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Adapter";
        log["ObjectName"] = this->GetFullName();
      }
    }
  }

 protected:
  ~CpxAdapter() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    ModuleBase::DoReadAttributes(context);
    m_adapter_type = context.ReadRequiredAttribute(AdapterTypeAttribute());
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    ModuleBase::DoReadContent(context);
    if (!context.IsStartElement(GetParamsListName())) return;
    if (!context.IsEndElement()) {
      context.FindNextElement();
      XmlReadValueMap(m_params, context, GetParamName(), ParamNameAttribute());
      context.EnsureEndElement(GetParamsListName());
    }
    context.FindNextElement();
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "Adapter", this->GetName(), "type", m_adapter_type);
    ModuleBase::DoWriteAttributes(context);
    context.WriteRequiredAttribute(AdapterTypeAttribute(), m_adapter_type);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    ModuleBase::DoWriteContent(context);
    if (m_params.empty()) return;
    for (const auto& [name, value] : m_params) {
      EnsureCpxXmlText(this, "Param", name, "name", name);
      EnsureCpxXmlText(this, "Param", name, "value", value.GetString());
    }
    context.WriteStartElement(GetParamsListName());
    XmlWriteValueMap(m_params, context, GetParamName(), ParamNameAttribute());
    context.WriteEndElement(std::string());
  }

 private:
  static XmlQName AdapterTypeAttribute() { return CpxAttributeName("AdapterType"); }
  static XmlQName ParamNameAttribute() { return CpxAttributeName("Name"); }

  std::string m_adapter_type;
  ConfigParams m_params;
};

extern template class QZ_XML_PARSER_EXPORT CpxAdapter<CpxAdapterTypes_Basic>;

}  // namespace qz

#endif
