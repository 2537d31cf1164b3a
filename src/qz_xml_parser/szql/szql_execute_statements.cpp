#include "qz_xml_parser/szql/szql_execute_statements.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

// A new select, then a new query, each owned by `statement`, read in turn.
template <class Kind, class Querier, class Query>
void ReadSelectAndQuery(Kind& statement, XmlReaderContext& context, void (Querier::*setQuery)(Ptr<Query>)) {
  Ptr<Select> select(new Select(&statement));
  statement.SetSelect(select);
  select->XmlRead(context);
  ReadNewQuery(statement, context, setQuery);
}

template <class Query>
void WriteSelectAndQuery(const Statement& statement, const Selector& selector, const Ptr<const Query>& query,
                         XmlWriterContext& context) {
  const Select& select = RequiredPart(selector.GetSelect(), &statement, statement.GetName());
  const Query& held = RequiredPart(query, &statement, statement.GetName());
  select.XmlWrite(context);
  held.XmlWrite(context);
}

}  // namespace

// ---- EXECUTE a database query

Statement_ExecuteDatabase::Statement_ExecuteDatabase(const std::string& name, const Alias<Module>& parent,
                                                     const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_ExecuteDatabase::Statement_ExecuteDatabase(const Statement_ExecuteDatabase& other) = default;
Statement_ExecuteDatabase& Statement_ExecuteDatabase::operator=(const Statement_ExecuteDatabase& other) = default;
Statement_ExecuteDatabase::~Statement_ExecuteDatabase() { Statement_ExecuteDatabase::SetModifyMode(true); }

XmlQName Statement_ExecuteDatabase::GetStatementTypeAttributeName() { return MakeSzqlQName("ExecuteDatabase"); }

LocalDataSourceEndpoint::DataSources Statement_ExecuteDatabase::GetLocalDataSources() const { return GetSelectedSources(*this); }
LocalDataSourceEndpoint::DataSources Statement_ExecuteDatabase::GetLocalDataSinks() const { return ServiceSet(GetDbService()); }

void Statement_ExecuteDatabase::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (Ptr<const Select> select = GetSelect()) select->SetModifyMode(flag);
  if (Ptr<const Query> query = GetDatabaseQuery()) query->SetModifyMode(flag);
}

void Statement_ExecuteDatabase::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  ReadSelectAndQuery(*this, context, &Statement_ExecuteDatabase::SetDatabaseQuery);
}

void Statement_ExecuteDatabase::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteSelectAndQuery(*this, *this, GetDatabaseQuery(), context);
}

// ---- EXECUTE a remote procedure

Statement_ExecuteRemoteProcedure::Statement_ExecuteRemoteProcedure(const std::string& name,
                                                                   const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_ExecuteRemoteProcedure::Statement_ExecuteRemoteProcedure(const Statement_ExecuteRemoteProcedure& other) =
    default;
Statement_ExecuteRemoteProcedure& Statement_ExecuteRemoteProcedure::operator=(
    const Statement_ExecuteRemoteProcedure& other) = default;
Statement_ExecuteRemoteProcedure::~Statement_ExecuteRemoteProcedure() {
  Statement_ExecuteRemoteProcedure::SetModifyMode(true);
}

XmlQName Statement_ExecuteRemoteProcedure::GetStatementTypeAttributeName() {
  return MakeSzqlQName("ExecuteRemoteProcedure");
}

LocalDataSourceEndpoint::DataSources Statement_ExecuteRemoteProcedure::GetLocalDataSources() const { return GetSelectedSources(*this); }
LocalDataSourceEndpoint::DataSources Statement_ExecuteRemoteProcedure::GetLocalDataSinks() const { return ServiceSet(GetRpcService()); }

void Statement_ExecuteRemoteProcedure::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (Ptr<const Select> select = GetSelect()) select->SetModifyMode(flag);
  if (Ptr<const Query> query = GetRemoteProcedureQuery()) query->SetModifyMode(flag);
}

void Statement_ExecuteRemoteProcedure::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  ReadSelectAndQuery(*this, context, &Statement_ExecuteRemoteProcedure::SetRemoteProcedureQuery);
}

void Statement_ExecuteRemoteProcedure::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteSelectAndQuery(*this, *this, GetRemoteProcedureQuery(), context);
}

}  // namespace qz::szql

// The query elements of both statements, compiled once here.
template class qz::szql::DatabaseQuery_T<qz::szql::Statement_ExecuteDatabase>;
template class qz::szql::RemoteProcedureQuery_T<qz::szql::Statement_ExecuteRemoteProcedure>;

QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_ExecuteDatabase,
                         ::qz::szql::Statement_ExecuteDatabase::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_ExecuteRemoteProcedure,
                         ::qz::szql::Statement_ExecuteRemoteProcedure::GetStatementTypeAttributeName())
