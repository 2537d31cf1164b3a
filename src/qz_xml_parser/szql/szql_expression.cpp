#include "qz_xml_parser/szql/szql_expression.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

// ---- Expression

Expression::Expression(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent), m_code_loc(new CodeLoc(this)) {}
Expression::Expression(AliasTarget* parent) : XmlSimpleObject(parent), m_code_loc(new CodeLoc(this)) {}
Expression::Expression(const Expression& other) = default;
Expression& Expression::operator=(const Expression& other) = default;
Expression::~Expression() = default;

XmlQName Expression::GetElementName() { return MakeSzqlQName("Expression"); }
XmlQName Expression::GetTextElementName() { return MakeSzqlQName("Text"); }
XmlQName Expression::GetResultAliasAttributeName() { return MakeAttributeQName("ResultAlias"); }

void Expression::SetCodeLoc(Ptr<CodeLoc> codeLoc) { ReplaceCodeLoc(m_code_loc, codeLoc, this); }

void Expression::SetModifyMode(bool flag) const { m_code_loc->SetModifyMode(flag); }

void Expression::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadAttributes(context);
  m_result_alias = context.ReadAttribute(GetResultAliasAttributeName(), std::string());
}

void Expression::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_code_loc->XmlRead(context);
  m_text = context.ReadRequiredElementValue<std::string>(GetTextElementName());
}

void Expression::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteAttributes(context);
  if (m_result_alias.empty()) return;
  EnsureXmlCharData(GetResultAliasAttributeName(), std::string(), m_result_alias);
  context.WriteAttribute(GetResultAliasAttributeName(), m_result_alias);
}

void Expression::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  m_code_loc->XmlWrite(context);
  WriteExactTextChild(context, GetTextElementName(), m_text);
}

void ReadWrappedExpression(XmlReaderContext& context, const XmlQName& name, AliasTarget* parent,
                           Ptr<Expression>& target) {
  context.EnsureStartElement(name);
  context.FindNextElement();
  target = Ptr<Expression>(new Expression(parent));
  target->XmlRead(context);
  context.EnsureEndElement(name);
  context.FindNextElement();
}

void WriteWrappedExpression(XmlWriterContext& context, const XmlQName& name, const Expression& expression) {
  context.WriteStartElement(name);
  expression.XmlWrite(context);
  context.WriteEndElement(std::string());
}

// ---- Function

Function::Function(const std::string& name, const Alias<AliasTarget>& parent) : XmlNamedObject(name, parent) {}
Function::Function(const std::string& name, AliasTarget* parent) : XmlNamedObject(name, parent) {}
Function::Function(const Function& other) = default;
Function& Function::operator=(const Function& other) = default;
Function::~Function() = default;

XmlQName Function::GetElementName() { return MakeSzqlQName("Function"); }

void Function::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The empty name is left to the writer's own refusal.
  if (!GetName().empty()) EnsureNameValid(GetName());
  XmlNamedObject::DoWriteAttributes(context);
}

}  // namespace qz::szql
