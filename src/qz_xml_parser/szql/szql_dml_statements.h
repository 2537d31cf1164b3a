#ifndef QZ_XML_PARSER_SZQL_SZQL_DML_STATEMENTS_H
#define QZ_XML_PARSER_SZQL_SZQL_DML_STATEMENTS_H

// The statements that move or change data as events arrive. After the frame
// of every statement (szql_statement.h) each writes, and requires on reading,
// its own children in this order:
//
//   InsertInto    <Sink>Hot</Sink><Select>...</Select>
//   InsertMulti   <Sinks><ConditionalSink>...</ConditionalSink>...</Sinks><Select>...</Select>
//   SetVariable   <Trigger>Ticks</Trigger><Assignments><Assignment>...</Assignment>...</Assignments>
//   WindowDelete  <Trigger>Ticks</Trigger><Target>Recent</Target>          (Statement_DeleteFromWindow)
//                 <When><Expression>...</Expression></When>                only when set
//                 <Where><Expression>...</Expression></Where>              only when set
//
// "Sink", "Trigger" and "Target" are read trimmed of blanks; the list
// wrappers are written also when empty (szql_sinks.h for their items;
// szql_select.h for the select). The statements hold names only and look them
// up in their module on every call (ASCII case ignored; null when the module
// has none; "parent object is not set" without a module): sinks and triggers
// among all its data sources, the delete target among its named windows.
//
// An insert statement owns a select from its construction and reads into it.
// The delete statement's condition setters make the statement the
// expression's parent.
//
// The data sources a statement reads (GetLocalDataSources) and writes
// (GetLocalDataSinks): an insert reads what its select reads (and a
// multi-insert what its conditions read) and writes its sink(s); set-variable
// reads its trigger; window-delete reads its trigger and writes its target.
// A name the module lacks is left out.
//
// Shared through Ptr; copies share the select, the list items and the
// conditions (the lists themselves are copied). No lock: one thread at a time.
// Failures are logged at level Error and thrown as qz::ExceptionType; a failed
// read keeps what it read.

#include <string>

#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_expression.h"
#include "qz_xml_parser/szql/szql_select.h"
#include "qz_xml_parser/szql/szql_sinks.h"
#include "qz_xml_parser/szql/szql_statement.h"
#include "qz_xml_parser/szql/szql_stream.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Statement_InsertInto : public Statement_Impl<Statement_InsertInto>,
                                                  public Selector_T<Statement_InsertInto> {
 public:
  static constexpr bool kIsDeclaration = false;

  // No sink name; a new, empty select with this statement as parent. The type
  // argument is not read.
  Statement_InsertInto(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the select is shared.
  Statement_InsertInto(const Statement_InsertInto& other);
  Statement_InsertInto& operator=(const Statement_InsertInto& other);

  // "InsertInto", "Sink" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetSinkElementName();

  const std::string& GetSinkName() const { return m_sink_name; }
  void SetSinkName(const std::string& name) { m_sink_name = name; }
  // Stores the data source's name only; `sink` must not be null.
  void SetSink(Ptr<NamedDataSource> sink) { m_sink_name = sink->GetName(); }
  Ptr<const NamedDataSource> GetSink() const;
  Ptr<NamedDataSource> GetSink();

  DataSources GetLocalDataSources() const override;
  DataSources GetLocalDataSinks() const override;
  // Passed on to the select too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_InsertInto() override;
  // "Sink", then the held select reads itself (a new one when none is held).
  void DoReadContent(XmlReaderContext& context) override;
  // Without a select throws "required object is missing".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_sink_name;
};

class QZ_XML_PARSER_EXPORT Statement_InsertMulti : public Statement_Impl<Statement_InsertMulti>,
                                                   public Selector_T<Statement_InsertMulti> {
 public:
  using SinkList = XmlPtrObjectsList<ConditionalSink, Statement_InsertMulti, XmlPtrObject>;

  static constexpr bool kIsDeclaration = false;

  // No sink; a new, empty select with this statement as parent. The type
  // argument is not read.
  Statement_InsertMulti(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the select and the sinks are shared, the list is copied.
  Statement_InsertMulti(const Statement_InsertMulti& other);
  Statement_InsertMulti& operator=(const Statement_InsertMulti& other);

  // "InsertMulti", "Sinks" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetSinksElementName();

  // Make sinks with this statement as parent.
  const SinkList& GetSinksList() const { return m_sinks; }
  SinkList& GetSinksList() { return m_sinks; }

  DataSources GetLocalDataSources() const override;
  DataSources GetLocalDataSinks() const override;
  // Passed on to the select too (not to the sinks).
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_InsertMulti() override;
  // "Sinks" (appended to the list), then the held select reads itself.
  void DoReadContent(XmlReaderContext& context) override;
  // Without a select throws "required object is missing".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  SinkList m_sinks;
};

class QZ_XML_PARSER_EXPORT Statement_SetVariable : public Statement_Impl<Statement_SetVariable> {
 public:
  using AssignmentList = XmlPtrObjectsList<VariableAssignment, Statement_SetVariable, XmlPtrObject>;

  static constexpr bool kIsDeclaration = false;

  // No trigger, no assignment. The type argument is not read.
  Statement_SetVariable(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the assignments are shared, the list is copied.
  Statement_SetVariable(const Statement_SetVariable& other);
  Statement_SetVariable& operator=(const Statement_SetVariable& other);

  // "SetVariable", "Trigger", "Assignments" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetTriggerElementName();
  static XmlQName GetAssignmentListElementName();

  const std::string& GetTriggerName() const { return m_trigger_name; }
  void SetTriggerName(const std::string& name) { m_trigger_name = name; }
  // Stores the data source's name only; `trigger` must not be null.
  void SetTrigger(Ptr<const NamedDataSource> trigger) { m_trigger_name = trigger->GetName(); }
  Ptr<const NamedDataSource> GetTrigger() const;
  Ptr<NamedDataSource> GetTrigger();

  // Make assignments with this statement as parent.
  const AssignmentList& GetAssignments() const { return m_assignments; }
  AssignmentList& GetAssignments() { return m_assignments; }

  // The trigger and what the assignments read; no sink.
  DataSources GetLocalDataSources() const override;

 protected:
  ~Statement_SetVariable() override;
  // "Trigger", then "Assignments" (appended to the list).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_trigger_name;
  AssignmentList m_assignments;
};

// DELETE FROM a window; its type is "WindowDelete".
class QZ_XML_PARSER_EXPORT Statement_DeleteFromWindow : public Statement_Impl<Statement_DeleteFromWindow> {
 public:
  static constexpr bool kIsDeclaration = false;

  // No trigger, no target, no condition. The type argument is not read.
  Statement_DeleteFromWindow(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the conditions are shared.
  Statement_DeleteFromWindow(const Statement_DeleteFromWindow& other);
  Statement_DeleteFromWindow& operator=(const Statement_DeleteFromWindow& other);

  // "WindowDelete", "Trigger", "Target", "When", "Where" in the szql
  // namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetTriggerElementName();
  static XmlQName GetTargetElementName();
  static XmlQName GetWhenElementName();
  static XmlQName GetWhereElementName();

  const std::string& GetTriggerName() const { return m_trigger_name; }
  void SetTriggerName(const std::string& name) { m_trigger_name = name; }
  // Stores the data source's name only; `trigger` must not be null.
  void SetTrigger(Ptr<const NamedDataSource> trigger) { m_trigger_name = trigger->GetName(); }
  Ptr<const NamedDataSource> GetTrigger() const;
  Ptr<NamedDataSource> GetTrigger();

  const std::string& GetTargetName() const { return m_target_name; }
  void SetTargetName(const std::string& name) { m_target_name = name; }
  // Stores the window's name only; `target` must not be null.
  void SetTarget(Ptr<const NamedDataSource_Window> target) { m_target_name = target->GetName(); }
  // The module's named window of that name (streams are no target); null
  // when none.
  Ptr<const NamedDataSource_Window> GetTarget() const;
  Ptr<NamedDataSource_Window> GetTarget();

  // Null when absent.
  Ptr<const Expression> GetWhenExpression() const { return m_when; }
  Ptr<Expression> GetWhenExpression() { return m_when; }
  Ptr<const Expression> GetWhereExpression() const { return m_where; }
  Ptr<Expression> GetWhereExpression() { return m_where; }
  // Hold the expression (null removes the condition); an expression given
  // gets this statement as its parent.
  void SetWhenExpression(Ptr<Expression> when);
  void SetWhereExpression(Ptr<Expression> where);

  // The trigger / the target.
  DataSources GetLocalDataSources() const override;
  DataSources GetLocalDataSinks() const override;
  // Passed on to the conditions too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_DeleteFromWindow() override;
  // "Trigger", "Target", then "When" and "Where" when present (an absent one
  // leaves the condition held).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_trigger_name;
  std::string m_target_name;
  Ptr<Expression> m_when;
  Ptr<Expression> m_where;
};

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(extern, qz::szql::ConditionalSink, qz::szql::Statement_InsertMulti)
QZ_SZQL_PTR_LIST(extern, qz::szql::VariableAssignment, qz::szql::Statement_SetVariable)

#endif
