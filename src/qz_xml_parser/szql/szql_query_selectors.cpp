#include "qz_xml_parser/szql/szql_query_selectors.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

// A new query of `set`'s kind, then a new schema, each owned by `selector`,
// read in turn.
template <class Kind, class Querier, class Query>
void ReadQueryAndSchema(Kind& selector, XmlReaderContext& context, void (Querier::*set)(Ptr<Query>)) {
  ReadNewQuery(selector, context, set);
  Ptr<Schema> schema(new Schema(Alias<AliasTarget>(&selector)));
  selector.SetSchema(schema);
  schema->XmlRead(context);
}

template <class Query>
void WriteQueryAndSchema(const SelectFrom& selector, const Ptr<const Query>& query, const Ptr<const Schema>& schema,
                         XmlWriterContext& context) {
  const Query& held = RequiredPart(query, &selector, selector.GetName());
  RequiredPart(schema, &selector, selector.GetName());
  held.XmlWrite(context);
  schema->XmlWrite(context);
}

template <class Query>
void PassModifyMode(bool flag, const Ptr<const Query>& query, const Ptr<const Schema>& schema) {
  if (query) query->SetModifyMode(flag);
  if (schema) schema->SetModifyMode(flag);
}

}  // namespace

// ---- A database query

SelectFrom_DbQuery::SelectFrom_DbQuery(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom(name, parent, GetSelectInputType()) {}
SelectFrom_DbQuery::SelectFrom_DbQuery(const SelectFrom_DbQuery& other) = default;
SelectFrom_DbQuery& SelectFrom_DbQuery::operator=(const SelectFrom_DbQuery& other) = default;
SelectFrom_DbQuery::~SelectFrom_DbQuery() { SelectFrom_DbQuery::SetModifyMode(true); }

XmlQName SelectFrom_DbQuery::GetSelectInputType() { return MakeSzqlQName("DatabaseQuery"); }

LocalDataSourceEndpoint::DataSources SelectFrom_DbQuery::GetLocalDataSources() const {
  return ServiceSet(GetDbService());
}

void SelectFrom_DbQuery::SetModifyMode(bool flag) const { PassModifyMode(flag, GetDatabaseQuery(), GetSchema()); }

void SelectFrom_DbQuery::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoReadContent(context);
  ReadQueryAndSchema(*this, context, &SelectFrom_DbQuery::SetDatabaseQuery);
}

void SelectFrom_DbQuery::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoWriteContent(context);
  WriteQueryAndSchema(*this, GetDatabaseQuery(), GetSchema(), context);
}

// ---- A remote-procedure call

SelectFrom_RpcQuery::SelectFrom_RpcQuery(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom(name, parent, GetSelectInputType()) {}
SelectFrom_RpcQuery::SelectFrom_RpcQuery(const SelectFrom_RpcQuery& other) = default;
SelectFrom_RpcQuery& SelectFrom_RpcQuery::operator=(const SelectFrom_RpcQuery& other) = default;
SelectFrom_RpcQuery::~SelectFrom_RpcQuery() { SelectFrom_RpcQuery::SetModifyMode(true); }

XmlQName SelectFrom_RpcQuery::GetSelectInputType() { return MakeSzqlQName("RpcQuery"); }

LocalDataSourceEndpoint::DataSources SelectFrom_RpcQuery::GetLocalDataSources() const {
  return ServiceSet(GetRpcService());
}

void SelectFrom_RpcQuery::SetModifyMode(bool flag) const {
  PassModifyMode(flag, GetRemoteProcedureQuery(), GetSchema());
}

void SelectFrom_RpcQuery::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoReadContent(context);
  ReadQueryAndSchema(*this, context, &SelectFrom_RpcQuery::SetRemoteProcedureQuery);
}

void SelectFrom_RpcQuery::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoWriteContent(context);
  WriteQueryAndSchema(*this, GetRemoteProcedureQuery(), GetSchema(), context);
}

}  // namespace qz::szql

// The query elements of both selectors, compiled once here.
template class qz::szql::DatabaseQuery_T<qz::szql::SelectFrom_DbQuery>;
template class qz::szql::RemoteProcedureQuery_T<qz::szql::SelectFrom_RpcQuery>;

QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_DbQuery,
                         ::qz::szql::SelectFrom_DbQuery::GetSelectInputType())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_RpcQuery,
                         ::qz::szql::SelectFrom_RpcQuery::GetSelectInputType())
