#ifndef QZ_XML_PARSER_SZQL_SZQL_SINKS_H
#define QZ_XML_PARSER_SZQL_SZQL_SINKS_H

// The parts of two statements (szql_dml_statements.h):
//
// ConditionalSink: one destination of a multi-insert, in the statement's
// "Sinks" list: a data source by name and an optional condition (the ELSE
// destination is the last one, without condition).
//
//   <ConditionalSink>
//     <Condition><Expression>...</Expression></Condition>   only when set
//     <Sink>Hot</Sink>                                      required; kept exactly
//   </ConditionalSink>
//
// VariableAssignment: one assignment of a set-variable statement, in its
// "Assignments" list: a module variable by name and the expression it gets.
//
//   <Assignment Variable="Counter">                         required, may be empty; kept exactly
//     <Expression>...</Expression>                          required
//   </Assignment>
//
// Both hold the name and look it up in their statement's module on every call
// (ASCII case ignored; null when the module has none; "parent object is not
// set" without a statement or module). An assignment always has an
// expression, which reading fills in place.
//
// Shared through Ptr; copies share the condition or expression. No lock: one
// thread at a time. Failures are logged at level Error and thrown as
// qz::ExceptionType; a failed read keeps what it read.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_expression.h"
#include "qz_xml_parser/szql/szql_variable.h"

namespace qz::szql {

class Statement_InsertMulti;
class Statement_SetVariable;

class QZ_XML_PARSER_EXPORT ConditionalSink
    : public XmlSimpleObject<ConditionalSink, Statement_InsertMulti, XmlPtrObject>,
      public LocalDataSourceEndpoint {
 public:
  // No condition, no sink name; `parent` (may be empty) is the statement.
  explicit ConditionalSink(const Alias<Statement_InsertMulti>& parent = Alias<Statement_InsertMulti>());
  explicit ConditionalSink(Statement_InsertMulti* parent);
  // Every field, the parent link included; the condition is shared.
  ConditionalSink(const ConditionalSink& other);
  ConditionalSink& operator=(const ConditionalSink& other);

  // "ConditionalSink", "Condition", "Sink" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetConditionElementName();
  static XmlQName GetSinkElementName();

  // Null without a condition.
  Ptr<const Expression> GetCondition() const { return m_condition; }
  Ptr<Expression> GetCondition() { return m_condition; }
  // Holds the condition (null removes it); its parent is left as it is.
  void SetCondition(Ptr<Expression> condition) { m_condition = condition; }

  const std::string& GetSinkName() const { return m_sink_name; }
  void SetSinkName(const std::string& name) { m_sink_name = name; }
  // Stores the data source's name only; `sink` must not be null.
  void SetSink(Ptr<NamedDataSource> sink) { m_sink_name = sink->GetName(); }
  // The statement's module's data source of that name; null when none.
  Ptr<const NamedDataSource> GetSink() const;
  Ptr<NamedDataSource> GetSink();

  // The condition's (none: expressions report no data source).
  DataSources GetLocalDataSources() const override;
  // The sink, when the name finds one.
  DataSources GetLocalDataSinks() const override;

  // Passed on to the condition.
  virtual void SetModifyMode(bool flag) const;

 protected:
  ~ConditionalSink() override;

  // An optional "Condition" (a new expression replacing the one held), then
  // "Sink".
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<Expression> m_condition;
  std::string m_sink_name;
};

class QZ_XML_PARSER_EXPORT VariableAssignment
    : public XmlSimpleObject<VariableAssignment, Statement_SetVariable, XmlPtrObject>,
      public LocalDataSourceEndpoint {
 public:
  // No variable name; a new expression with this assignment as parent.
  explicit VariableAssignment(const Alias<Statement_SetVariable>& parent = Alias<Statement_SetVariable>());
  explicit VariableAssignment(Statement_SetVariable* parent);
  // Every field, the parent link included; the expression is shared.
  VariableAssignment(const VariableAssignment& other);
  VariableAssignment& operator=(const VariableAssignment& other);

  // "Assignment" in the szql namespace; "Variable" in none.
  static XmlQName GetElementName();
  static XmlQName GetVariableAttributeName();

  std::string GetVariableName() const { return m_variable_name; }
  void SetVariableName(const std::string& name) { m_variable_name = name; }
  // Stores the variable's name only; `variable` must not be null.
  void SetVariable(Ptr<const Variable> variable) { m_variable_name = variable->GetName(); }
  // The statement's module's variable of that name; null when none.
  Ptr<const Variable> GetVariable() const;
  Ptr<Variable> GetVariable();

  // Never null.
  Ptr<const Expression> GetExpression() const { return m_expression; }
  Ptr<Expression> GetExpression() { return m_expression; }
  // Holds `expression` and makes this assignment its parent. Null throws
  // "expression is required" and keeps the expression held.
  void SetExpression(Ptr<Expression> expression);

  // The expression's (none).
  DataSources GetLocalDataSources() const override;

  // Passed on to the expression.
  virtual void SetModifyMode(bool flag) const;

 protected:
  ~VariableAssignment() override;

  // "Variable" required: absent throws "can't read required attribute"; an
  // empty one is read.
  void DoReadAttributes(XmlReaderContext& context) override;
  // The held expression reads itself.
  void DoReadContent(XmlReaderContext& context) override;
  // "Variable", also when empty.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_variable_name;
  Ptr<Expression> m_expression;
};

}  // namespace qz::szql

// Parent links need the whole statement classes: they come last, once this
// header's classes are complete.
#include "qz_xml_parser/szql/szql_dml_statements.h"

#endif
