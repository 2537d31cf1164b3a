#ifndef QZ_XML_PARSER_SZQL_SZQL_EXPRESSION_H
#define QZ_XML_PARSER_SZQL_SZQL_EXPRESSION_H

// Two small classes statements share:
//
// Expression: one scalar expression of a query as its ZQL text (never
// parsed), with the result alias a query may give it and where it stands in
// the source.
//
//   <Expression ResultAlias="avgPrice">        only when the alias is not empty
//     <CodeLoc>...</CodeLoc>                    required
//     <Text>AVG(Price)</Text>                   required, also when empty; kept exactly
//   </Expression>
//
// Function: the function a create-function statement declares, by name.
//
//   <Function Name="Spread"/>                   no content
//
// A function's name is empty or an XML Name ("malformed name" otherwise); an
// empty one can be neither written nor read ("can't write required
// attribute", "can't read required attribute").
//
// Both are shared through Ptr; copies of an expression share its code
// location. No lock. Failures are logged at level Error and thrown as
// qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_code_loc.h"
#include "qz_xml_parser/szql/szql_data_source.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Expression : public XmlSimpleObject<Expression, AliasTarget, XmlPtrObject>,
                                        public LocalDataSourceEndpoint {
 public:
  // No text, no alias, an unset code location with this expression as parent.
  explicit Expression(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  explicit Expression(AliasTarget* parent);
  // Every field; the code location is shared (it keeps naming the source).
  Expression(const Expression& other);
  Expression& operator=(const Expression& other);

  // "Expression", "Text" in the szql namespace; "ResultAlias" in none.
  static XmlQName GetElementName();
  static XmlQName GetTextElementName();
  static XmlQName GetResultAliasAttributeName();

  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }
  // Empty when the query gives none.
  const std::string& GetResultAlias() const { return m_result_alias; }
  void SetResultAlias(const std::string& alias) { m_result_alias = alias; }

  // Never null.
  Ptr<const CodeLoc> GetCodeLoc() const { return m_code_loc; }
  Ptr<CodeLoc> GetCodeLoc() { return m_code_loc; }
  // Holds `codeLoc` and makes this expression its parent. Null throws "code
  // location is required" and keeps the location held.
  void SetCodeLoc(Ptr<CodeLoc> codeLoc);

  // Passed on to the code location, which ignores it.
  virtual void SetModifyMode(bool flag) const;

 protected:
  ~Expression() override;

  // "ResultAlias", optional.
  void DoReadAttributes(XmlReaderContext& context) override;
  // "CodeLoc", then "Text".
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<CodeLoc> m_code_loc;
  std::string m_text;
  std::string m_result_alias;
};

class QZ_XML_PARSER_EXPORT Function
    : public XmlNamedObject<Function, AliasTarget, XmlPtrObject, XsdNameTraits,
                            XmlSimpleObject<Function, AliasTarget, XmlPtrObject>> {
 public:
  // The name as given (not checked).
  explicit Function(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  Function(const std::string& name, AliasTarget* parent);
  // Every field, the parent link included.
  Function(const Function& other);
  Function& operator=(const Function& other);

  // "Function" in the szql namespace.
  static XmlQName GetElementName();

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Function() override;

  // A name that could not be read back throws "malformed name".
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

// A condition element around one expression, <name><Expression/></name>,
// where the reader stands on its start: a new expression with `parent` as
// parent replaces what `target` holds, then reads itself; the reader moves
// past the element. Throws "expected start element is not found" without the
// expression, "expected end element is not found" after anything else.
QZ_XML_PARSER_EXPORT void ReadWrappedExpression(XmlReaderContext& context, const XmlQName& name, AliasTarget* parent,
                                                Ptr<Expression>& target);
QZ_XML_PARSER_EXPORT void WriteWrappedExpression(XmlWriterContext& context, const XmlQName& name,
                                                 const Expression& expression);

}  // namespace qz::szql

#endif
