#ifndef QZ_XML_PARSER_SZQL_SZQL_VARIABLE_H
#define QZ_XML_PARSER_SZQL_SZQL_VARIABLE_H

// One variable of a module: its name, its type and its initial value.
//
//   <Variable Name="Counter">
//     <Type>IntegerColumnType</Type>       trimmed when read
//     <InitialValue> 0 </InitialValue>     only when not empty; kept exactly
//   </Variable>
//
// Type names are read without regard to ASCII case, one that names nothing as
// 0. The initial value is text, never checked against the type. The name must
// not be empty.
//
// Shared through Ptr; copies are independent but keep the parent link. No
// lock. Failures are logged at level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_schema.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT Variable : public XmlNamedObject<Variable, Module, XmlPtrObject, XmlCisNameTraits,
                                                            XmlSimpleObject<Variable, Module, XmlPtrObject>> {
 public:
  // The name as given (not checked); type unknown, no initial value.
  Variable(const std::string& name, const Alias<Module>& parent);
  Variable(const std::string& name, Module* parent);
  // Every field, the parent link included.
  Variable(const Variable& other);
  Variable& operator=(const Variable& other);

  // "Variable", "Type", "InitialValue" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetTypeElementName();
  static XmlQName GetInitialValueElementName();

  ColumnType GetType() const { return m_type; }
  void SetType(ColumnType type) { m_type = type; }
  const std::string& GetInitialValue() const { return m_initial_value; }
  // The empty text removes the initial value.
  void SetInitialValue(const std::string& value) { m_initial_value = value; }
  bool HasInitialValue() const { return !m_initial_value.empty(); }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Variable() override;

  // "Type" (required), then "InitialValue" (optional).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  ColumnType m_type = UnknownColumnType;
  std::string m_initial_value;
};

}  // namespace qz::szql

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
