#include "qz_xml_parser/szql/szql_sinks.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_dml_statements.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

// ---- ConditionalSink

ConditionalSink::ConditionalSink(const Alias<Statement_InsertMulti>& parent) : XmlSimpleObject(parent) {}
ConditionalSink::ConditionalSink(Statement_InsertMulti* parent) : XmlSimpleObject(parent) {}
ConditionalSink::ConditionalSink(const ConditionalSink& other) = default;
ConditionalSink& ConditionalSink::operator=(const ConditionalSink& other) = default;
ConditionalSink::~ConditionalSink() { ConditionalSink::SetModifyMode(true); }

XmlQName ConditionalSink::GetElementName() { return MakeSzqlQName("ConditionalSink"); }
XmlQName ConditionalSink::GetConditionElementName() { return MakeSzqlQName("Condition"); }
XmlQName ConditionalSink::GetSinkElementName() { return MakeSzqlQName("Sink"); }

Ptr<const NamedDataSource> ConditionalSink::GetSink() const {
  const Module* module = GetParent()->GetParent();
  return module->GetDataSource(m_sink_name);
}

Ptr<NamedDataSource> ConditionalSink::GetSink() { return GetParent()->GetParent()->GetDataSource(m_sink_name); }

LocalDataSourceEndpoint::DataSources ConditionalSink::GetLocalDataSources() const {
  return m_condition ? m_condition->GetLocalDataSources() : DataSources();
}

LocalDataSourceEndpoint::DataSources ConditionalSink::GetLocalDataSinks() const {
  DataSources sinks;
  if (Ptr<NamedDataSource> sink = GetParent()->GetParent()->GetDataSource(m_sink_name)) sinks.insert(sink);
  return sinks;
}

void ConditionalSink::SetModifyMode(bool flag) const {
  if (m_condition) m_condition->SetModifyMode(flag);
}

void ConditionalSink::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  if (context.IsStartElement(GetConditionElementName())) {
    ReadWrappedExpression(context, GetConditionElementName(), this, m_condition);
  }
  m_sink_name = context.ReadRequiredElementValue<std::string>(GetSinkElementName());
}

void ConditionalSink::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  if (m_condition) WriteWrappedExpression(context, GetConditionElementName(), *m_condition);
  WriteExactTextChild(context, GetSinkElementName(), m_sink_name);
}

// ---- VariableAssignment

VariableAssignment::VariableAssignment(const Alias<Statement_SetVariable>& parent)
    : XmlSimpleObject(parent), m_expression(new Expression(this)) {}
VariableAssignment::VariableAssignment(Statement_SetVariable* parent)
    : XmlSimpleObject(parent), m_expression(new Expression(this)) {}
VariableAssignment::VariableAssignment(const VariableAssignment& other) = default;
VariableAssignment& VariableAssignment::operator=(const VariableAssignment& other) = default;
VariableAssignment::~VariableAssignment() { VariableAssignment::SetModifyMode(true); }

XmlQName VariableAssignment::GetElementName() { return MakeSzqlQName("Assignment"); }
XmlQName VariableAssignment::GetVariableAttributeName() { return MakeAttributeQName("Variable"); }

Ptr<const Variable> VariableAssignment::GetVariable() const {
  const Module* module = GetParent()->GetParent();
  return module->GetVariable(m_variable_name);
}

Ptr<Variable> VariableAssignment::GetVariable() { return GetParent()->GetParent()->GetVariable(m_variable_name); }

void VariableAssignment::SetExpression(Ptr<Expression> expression) {
  if (!expression) {
    QZ_LOG_THROW(this, "expression is required", Error) { log["name"] = m_variable_name; }
  }
  expression->SetParent(Alias<AliasTarget>(this));
  m_expression = expression;
}

LocalDataSourceEndpoint::DataSources VariableAssignment::GetLocalDataSources() const {
  return m_expression->GetLocalDataSources();
}

void VariableAssignment::SetModifyMode(bool flag) const { m_expression->SetModifyMode(flag); }

void VariableAssignment::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadAttributes(context);
  const XmlQName name = GetVariableAttributeName();
  // The reader's own refusal of an absent attribute; an empty one is a name.
  m_variable_name = context.HasAttribute(name) ? context.ReadAttribute(name, std::string())
                                               : context.ReadRequiredAttribute(name);
}

void VariableAssignment::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_expression->XmlRead(context);
}

void VariableAssignment::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteAttributes(context);
  EnsureXmlCharData(GetVariableAttributeName(), std::string(), m_variable_name);
  context.WriteAttribute(GetVariableAttributeName(), m_variable_name);
}

void VariableAssignment::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  m_expression->XmlWrite(context);
}

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(, qz::szql::ConditionalSink, qz::szql::Statement_InsertMulti)
QZ_SZQL_PTR_LIST(, qz::szql::VariableAssignment, qz::szql::Statement_SetVariable)
