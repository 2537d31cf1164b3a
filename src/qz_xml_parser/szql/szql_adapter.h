#ifndef QZ_XML_PARSER_SZQL_SZQL_ADAPTER_H
#define QZ_XML_PARSER_SZQL_SZQL_ADAPTER_H

// One adapter a module attaches: its name, whether it is enabled, where its
// definition came from, its adapter type, its direction, the stream it is
// bound to and its parameters (named texts, such as connection strings).
//
//   <Adapter Name="Feed" Enabled="true">            Enabled: absent reads as true
//     <Origin>AttachAdapter</Origin>                "Unknown", "XmlFile" or "AttachAdapter"
//     <AdapterType>CSV</AdapterType>                always, also when empty
//     <Direction>Input</Direction>                  "Unknown", "Input" or "Output"
//     <Stream>Trades</Stream>                       always, also when empty
//     <Parameters><Value Name="File">t.csv</Value></Parameters>   only when not empty
//   </Adapter>
//
// Child texts are trimmed of blanks when read; names of origins and directions
// are read without regard to ASCII case, a text that names nothing as 0.
// "Enabled" takes the boolean words ("true", "yes", "on", "1", "false", "no",
// "off", "0"; any case, blanks around); any other text fails the read with
// "The value '{Value}' is not expected for type 'bool'" and "Invalid element
// attribute value". Parameter values are never put into log or trace text:
// messages name the adapter and the parameter only.
//
// Shared through Ptr; copies share the parameters. No lock. Failures are
// logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_named_value.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT Adapter : public XmlNamedObject<Adapter, Module, XmlPtrObject, XmlCisNameTraits,
                                                           XmlSimpleObject<Adapter, Module, XmlPtrObject>> {
 public:
  using ParameterList = NamedValueList<Adapter>;

  enum OriginType : uint32_t {
    OriginUnknown = 0,
    OriginXmlFile = 1,
    OriginAttachAdapter = 2,  // from an attach-adapter statement
  };
  enum DirectionType : uint32_t {
    DirectionUnknown = 0,
    DirectionInput = 1,
    DirectionOutput = 2,
  };

  // The name as given (not checked); enabled, origin and direction unknown,
  // no adapter type, stream or parameters.
  Adapter(const std::string& name, const Alias<Module>& parent);
  Adapter(const std::string& name, Module* parent);
  // Every field, the parent link included; the parameters are shared.
  Adapter(const Adapter& other);
  Adapter& operator=(const Adapter& other);

  // "Adapter", "Origin", "AdapterType", "Direction", "Stream", "Parameters",
  // "Value" in the szql namespace; "Enabled" in no namespace.
  static XmlQName GetElementName();
  static XmlQName GetOriginElementName();
  static XmlQName GetAdapterTypeElementName();
  static XmlQName GetDirectionElementName();
  static XmlQName GetStreamElementName();
  static XmlQName GetParameterListElementName();
  static XmlQName GetParameterValueElementName();
  static XmlQName GetEnabledAttributeName();

  // "XmlFile", "AttachAdapter" for 1 and 2; "Unknown" for any other value.
  static const char* GetNameFromOriginType(OriginType origin);
  // "XmlFile", "AttachAdapter" (ASCII case ignored, no trimming) give 1 and 2;
  // any other text 0.
  static OriginType GetOriginTypeFromName(const std::string& name);
  // "Input", "Output" for 1 and 2; "Unknown" for any other value.
  static const char* GetNameFromDirectionType(DirectionType direction);
  // "Input", "Output" (ASCII case ignored, no trimming) give 1 and 2; any
  // other text 0.
  static DirectionType GetDirectionTypeFromName(const std::string& name);

  OriginType GetOrigin() const { return m_origin; }
  void SetOrigin(OriginType origin) { m_origin = origin; }
  const std::string& GetAdapterType() const { return m_adapter_type; }
  void SetAdapterType(const std::string& type) { m_adapter_type = type; }
  DirectionType GetDirection() const { return m_direction; }
  void SetDirection(DirectionType direction) { m_direction = direction; }
  const std::string& GetStreamBinding() const { return m_stream_binding; }
  void SetStreamBinding(const std::string& stream) { m_stream_binding = stream; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  const ParameterList& GetParameters() const { return m_parameters; }
  ParameterList& GetParameters() { return m_parameters; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Adapter() override;

  // "Name", then "Enabled".
  void DoReadAttributes(XmlReaderContext& context) override;
  // "Origin", "AdapterType", "Direction", "Stream" (required), "Parameters"
  // (optional), in this order.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  OriginType m_origin = OriginUnknown;
  std::string m_adapter_type;
  DirectionType m_direction = DirectionUnknown;
  std::string m_stream_binding;
  ParameterList m_parameters;
  bool m_enabled = true;
};

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedValue, qz::szql::Adapter)

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
