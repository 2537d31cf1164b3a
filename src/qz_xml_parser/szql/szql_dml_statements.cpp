#include "qz_xml_parser/szql/szql_dml_statements.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

using DataSources = LocalDataSourceEndpoint::DataSources;

// Adds what `endpoint` reports through `get`.
template <class Get>
void AddAll(DataSources& to, const LocalDataSourceEndpoint& endpoint, Get get) {
  DataSources more = (endpoint.*get)();
  to.insert(more.begin(), more.end());
}

// Adds `source` when the name found one.
template <class T>
void AddFound(DataSources& to, const Ptr<T>& source) {
  if (source) to.insert(Ptr<NamedDataSource>(source.Get()));
}

// The module's data source for a trigger or sink name; the const lookups need
// the module held by a non-const statement link.
Ptr<NamedDataSource> FindDataSource(const Statement& statement, const std::string& name) {
  return statement.GetParent()->GetDataSource(name);
}

// The select an insert reads into: the held one, or a new one when it was
// taken away.
template <class Kind>
Select& SelectToReadInto(Kind& statement) {
  if (!statement.HasSelect()) statement.SetSelect(Ptr<Select>(new Select(&statement)));
  return *statement.GetSelect();
}

}  // namespace

// ---- INSERT INTO

Statement_InsertInto::Statement_InsertInto(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {
  SetSelect(Ptr<Select>(new Select(this)));
}
Statement_InsertInto::Statement_InsertInto(const Statement_InsertInto& other) = default;
Statement_InsertInto& Statement_InsertInto::operator=(const Statement_InsertInto& other) = default;
Statement_InsertInto::~Statement_InsertInto() { Statement_InsertInto::SetModifyMode(true); }

XmlQName Statement_InsertInto::GetStatementTypeAttributeName() { return MakeSzqlQName("InsertInto"); }
XmlQName Statement_InsertInto::GetSinkElementName() { return MakeSzqlQName("Sink"); }

Ptr<const NamedDataSource> Statement_InsertInto::GetSink() const { return FindDataSource(*this, m_sink_name); }
Ptr<NamedDataSource> Statement_InsertInto::GetSink() { return FindDataSource(*this, m_sink_name); }

DataSources Statement_InsertInto::GetLocalDataSources() const { return GetSelectedSources(*this); }

DataSources Statement_InsertInto::GetLocalDataSinks() const {
  DataSources sinks;
  AddFound(sinks, FindDataSource(*this, m_sink_name));
  return sinks;
}

void Statement_InsertInto::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (Ptr<const Select> select = GetSelect()) select->SetModifyMode(flag);
}

void Statement_InsertInto::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_sink_name = ReadTrimmedText(context, GetSinkElementName());
  SelectToReadInto(*this).XmlRead(context);
}

void Statement_InsertInto::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  const Select& select = RequiredPart(GetSelect(), this, GetName());
  WriteTextChild(context, GetSinkElementName(), m_sink_name);
  select.XmlWrite(context);
}

// ---- INSERT INTO several sinks

Statement_InsertMulti::Statement_InsertMulti(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {
  SetSelect(Ptr<Select>(new Select(this)));
}
Statement_InsertMulti::Statement_InsertMulti(const Statement_InsertMulti& other) = default;
Statement_InsertMulti& Statement_InsertMulti::operator=(const Statement_InsertMulti& other) = default;
Statement_InsertMulti::~Statement_InsertMulti() { Statement_InsertMulti::SetModifyMode(true); }

XmlQName Statement_InsertMulti::GetStatementTypeAttributeName() { return MakeSzqlQName("InsertMulti"); }
XmlQName Statement_InsertMulti::GetSinksElementName() { return MakeSzqlQName("Sinks"); }

DataSources Statement_InsertMulti::GetLocalDataSources() const {
  DataSources sources;
  for (unsigned int position = 0; position < m_sinks.GetSize(); ++position) {
    AddAll(sources, *m_sinks.GetObjectByPos(position), &LocalDataSourceEndpoint::GetLocalDataSources);
  }
  DataSources read = GetSelectedSources(*this);
  sources.insert(read.begin(), read.end());
  return sources;
}

DataSources Statement_InsertMulti::GetLocalDataSinks() const {
  DataSources sinks;
  for (unsigned int position = 0; position < m_sinks.GetSize(); ++position) {
    AddAll(sinks, *m_sinks.GetObjectByPos(position), &LocalDataSourceEndpoint::GetLocalDataSinks);
  }
  return sinks;
}

void Statement_InsertMulti::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (Ptr<const Select> select = GetSelect()) select->SetModifyMode(flag);
}

void Statement_InsertMulti::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_sinks.XmlRead(context, this, GetSinksElementName());
  SelectToReadInto(*this).XmlRead(context);
}

void Statement_InsertMulti::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  const Select& select = RequiredPart(GetSelect(), this, GetName());
  m_sinks.XmlWrite(context, GetSinksElementName());
  select.XmlWrite(context);
}

// ---- SET variables

Statement_SetVariable::Statement_SetVariable(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_SetVariable::Statement_SetVariable(const Statement_SetVariable& other) = default;
Statement_SetVariable& Statement_SetVariable::operator=(const Statement_SetVariable& other) = default;
Statement_SetVariable::~Statement_SetVariable() { Statement_SetVariable::SetModifyMode(true); }

XmlQName Statement_SetVariable::GetStatementTypeAttributeName() { return MakeSzqlQName("SetVariable"); }
XmlQName Statement_SetVariable::GetTriggerElementName() { return MakeSzqlQName("Trigger"); }
XmlQName Statement_SetVariable::GetAssignmentListElementName() { return MakeSzqlQName("Assignments"); }

Ptr<const NamedDataSource> Statement_SetVariable::GetTrigger() const { return FindDataSource(*this, m_trigger_name); }
Ptr<NamedDataSource> Statement_SetVariable::GetTrigger() { return FindDataSource(*this, m_trigger_name); }

DataSources Statement_SetVariable::GetLocalDataSources() const {
  DataSources sources;
  AddFound(sources, FindDataSource(*this, m_trigger_name));
  for (unsigned int position = 0; position < m_assignments.GetSize(); ++position) {
    AddAll(sources, *m_assignments.GetObjectByPos(position), &LocalDataSourceEndpoint::GetLocalDataSources);
  }
  return sources;
}

void Statement_SetVariable::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_trigger_name = ReadTrimmedText(context, GetTriggerElementName());
  m_assignments.XmlRead(context, this, GetAssignmentListElementName());
}

void Statement_SetVariable::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteTextChild(context, GetTriggerElementName(), m_trigger_name);
  m_assignments.XmlWrite(context, GetAssignmentListElementName());
}

// ---- DELETE FROM a window

Statement_DeleteFromWindow::Statement_DeleteFromWindow(const std::string& name, const Alias<Module>& parent,
                                                       const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_DeleteFromWindow::Statement_DeleteFromWindow(const Statement_DeleteFromWindow& other) = default;
Statement_DeleteFromWindow& Statement_DeleteFromWindow::operator=(const Statement_DeleteFromWindow& other) = default;
Statement_DeleteFromWindow::~Statement_DeleteFromWindow() { Statement_DeleteFromWindow::SetModifyMode(true); }

XmlQName Statement_DeleteFromWindow::GetStatementTypeAttributeName() { return MakeSzqlQName("WindowDelete"); }
XmlQName Statement_DeleteFromWindow::GetTriggerElementName() { return MakeSzqlQName("Trigger"); }
XmlQName Statement_DeleteFromWindow::GetTargetElementName() { return MakeSzqlQName("Target"); }
XmlQName Statement_DeleteFromWindow::GetWhenElementName() { return MakeSzqlQName("When"); }
XmlQName Statement_DeleteFromWindow::GetWhereElementName() { return MakeSzqlQName("Where"); }

Ptr<const NamedDataSource> Statement_DeleteFromWindow::GetTrigger() const {
  return FindDataSource(*this, m_trigger_name);
}
Ptr<NamedDataSource> Statement_DeleteFromWindow::GetTrigger() { return FindDataSource(*this, m_trigger_name); }

Ptr<const NamedDataSource_Window> Statement_DeleteFromWindow::GetTarget() const {
  return GetParent()->GetNamedWindow(m_target_name);
}
Ptr<NamedDataSource_Window> Statement_DeleteFromWindow::GetTarget() { return GetParent()->GetNamedWindow(m_target_name); }

void Statement_DeleteFromWindow::SetWhenExpression(Ptr<Expression> when) {
  if (when) when->SetParent(Alias<AliasTarget>(this));
  m_when = when;
}

void Statement_DeleteFromWindow::SetWhereExpression(Ptr<Expression> where) {
  if (where) where->SetParent(Alias<AliasTarget>(this));
  m_where = where;
}

DataSources Statement_DeleteFromWindow::GetLocalDataSources() const {
  DataSources sources;
  AddFound(sources, FindDataSource(*this, m_trigger_name));
  return sources;
}

DataSources Statement_DeleteFromWindow::GetLocalDataSinks() const {
  DataSources sinks;
  AddFound(sinks, GetParent()->GetNamedWindow(m_target_name));
  return sinks;
}

void Statement_DeleteFromWindow::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (m_when) m_when->SetModifyMode(flag);
  if (m_where) m_where->SetModifyMode(flag);
}

void Statement_DeleteFromWindow::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_trigger_name = ReadTrimmedText(context, GetTriggerElementName());
  m_target_name = ReadTrimmedText(context, GetTargetElementName());
  // An absent condition leaves the one held.
  if (context.IsStartElement(GetWhenElementName())) ReadWrappedExpression(context, GetWhenElementName(), this, m_when);
  if (context.IsStartElement(GetWhereElementName())) {
    ReadWrappedExpression(context, GetWhereElementName(), this, m_where);
  }
}

void Statement_DeleteFromWindow::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteTextChild(context, GetTriggerElementName(), m_trigger_name);
  WriteTextChild(context, GetTargetElementName(), m_target_name);
  if (m_when) WriteWrappedExpression(context, GetWhenElementName(), *m_when);
  if (m_where) WriteWrappedExpression(context, GetWhereElementName(), *m_where);
}

}  // namespace qz::szql

// Each kind in the statement factory, under its type.
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_InsertInto,
                         ::qz::szql::Statement_InsertInto::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_InsertMulti,
                         ::qz::szql::Statement_InsertMulti::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_SetVariable,
                         ::qz::szql::Statement_SetVariable::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_DeleteFromWindow,
                         ::qz::szql::Statement_DeleteFromWindow::GetStatementTypeAttributeName())
