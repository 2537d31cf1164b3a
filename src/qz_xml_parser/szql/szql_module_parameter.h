#ifndef QZ_XML_PARSER_SZQL_SZQL_MODULE_PARAMETER_H
#define QZ_XML_PARSER_SZQL_SZQL_MODULE_PARAMETER_H

// One parameter of a module: its name, how it was declared, its type, its
// default and the value bound to it when another module loads this one.
//
//   <Parameter Name="Limit">
//     <Origin>CreateParameter</Origin>      "Unknown", "XmlFile" or "CreateParameter"
//     <Type>IntegerColumnType</Type>
//     <DefaultValue>5</DefaultValue>        only when not empty
//     <ActualValue>10</ActualValue>         only when not empty
//   </Parameter>
//
// Every text is trimmed of blanks when read (a default " 5 " reads back "5");
// names of origins and types are read without regard to ASCII case, a text
// that names nothing as 0. Values are kept as text, never checked against the
// type. The name must not be empty.
//
// Shared through Ptr; copies are independent but keep the parent link. No
// lock. Failures are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_schema.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT ModuleParameter
    : public XmlNamedObject<ModuleParameter, Module, XmlPtrObject, XmlCisNameTraits,
                            XmlSimpleObject<ModuleParameter, Module, XmlPtrObject>> {
 public:
  enum OriginType : uint32_t {
    OriginUnknown = 0,
    OriginXmlFile = 1,          // declared by the module's definition only
    OriginCreateParameter = 2,  // declared by a create-parameter statement
  };

  // The name as given (not checked); origin and type unknown, no values.
  ModuleParameter(const std::string& name, const Alias<Module>& parent);
  ModuleParameter(const std::string& name, Module* parent);
  // Every field, the parent link included.
  ModuleParameter(const ModuleParameter& other);
  ModuleParameter& operator=(const ModuleParameter& other);

  // "Parameter", "Origin", "Type", "DefaultValue", "ActualValue" in the szql
  // namespace.
  static XmlQName GetElementName();
  static XmlQName GetOriginElementName();
  static XmlQName GetTypeElementName();
  static XmlQName GetDefaultValueElementName();
  static XmlQName GetActualValueElementName();

  // "XmlFile", "CreateParameter" for 1 and 2; "Unknown" for any other value.
  static const char* GetNameFromOriginType(OriginType origin);
  // "XmlFile", "CreateParameter" (ASCII case ignored, no trimming) give 1 and
  // 2; any other text 0.
  static OriginType GetOriginTypeFromName(const std::string& name);

  OriginType GetOrigin() const { return m_origin; }
  void SetOrigin(OriginType origin) { m_origin = origin; }
  ColumnType GetType() const { return m_type; }
  void SetType(ColumnType type) { m_type = type; }
  const std::string& GetDefaultValue() const { return m_default_value; }
  void SetDefaultValue(const std::string& value) { m_default_value = value; }
  const std::string& GetActualValue() const { return m_actual_value; }
  void SetActualValue(const std::string& value) { m_actual_value = value; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~ModuleParameter() override;

  // "Origin", "Type" (required), "DefaultValue", "ActualValue" (optional), in
  // this order.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  OriginType m_origin = OriginUnknown;
  ColumnType m_type = UnknownColumnType;
  std::string m_default_value;
  std::string m_actual_value;
};

}  // namespace qz::szql

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
