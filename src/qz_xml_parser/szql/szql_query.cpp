#include "qz_xml_parser/szql/szql_query.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_select_from.h"
#include "qz_xml_parser/szql/szql_statement.h"

namespace qz::szql {

Module* ControllingModuleOf(const Statement& owner) { return owner.GetParent(); }

Module* ControllingModuleOf(const SelectFrom& owner) {
  // The module outlives the call: the select's chain reaches it from its root.
  return owner.GetParent()->GetParentModule().Get();
}

XmlQName GetDatabaseQueryElementName() { return MakeSzqlQName("DatabaseQuery"); }
XmlQName GetQueryTextElementName() { return MakeSzqlQName("QueryText"); }
XmlQName GetServiceNameElementName() { return MakeSzqlQName("ServiceName"); }
XmlQName GetRemoteProcedureQueryElementName() { return MakeSzqlQName("RemoteProcedureQuery"); }

// ---- DatabaseQuery

DatabaseQuery::DatabaseQuery() = default;
DatabaseQuery::DatabaseQuery(const DatabaseQuery& other) = default;
DatabaseQuery& DatabaseQuery::operator=(const DatabaseQuery& other) = default;
DatabaseQuery::~DatabaseQuery() = default;

void DatabaseQuery::SetServiceName(const std::string& name) {
  if (&name != &m_service_name) m_service_name = name;
  Module* module = GetControllingModule();
  // A nameless service could not be written with its module.
  if (module != nullptr && !m_service_name.empty()) module->MakeDbService(m_service_name);
}

Ptr<NamedDataSource_DbService> DatabaseQuery::GetDbService() const {
  Module* module = GetControllingModule();
  return module != nullptr ? module->GetDbService(m_service_name) : Ptr<NamedDataSource_DbService>();
}

void DatabaseQuery::SetDbService(Ptr<NamedDataSource_DbService> service) {
  if (!service) {
    QZ_LOG_THROW(this, "database service is required", Error) {}
  }
  m_service_name = service->GetName();
}

// ---- RemoteProcedureQuery

RemoteProcedureQuery::RemoteProcedureQuery() = default;
RemoteProcedureQuery::RemoteProcedureQuery(const RemoteProcedureQuery& other) = default;
RemoteProcedureQuery& RemoteProcedureQuery::operator=(const RemoteProcedureQuery& other) = default;
RemoteProcedureQuery::~RemoteProcedureQuery() = default;

void RemoteProcedureQuery::SetServiceName(const std::string& name) {
  if (&name != &m_service_name) m_service_name = name;
  Module* module = GetControllingModule();
  if (module != nullptr && !m_service_name.empty()) module->MakeRpcService(m_service_name);
}

Ptr<NamedDataSource_RpcService> RemoteProcedureQuery::GetRpcService() const {
  Module* module = GetControllingModule();
  return module != nullptr ? module->GetRpcService(m_service_name) : Ptr<NamedDataSource_RpcService>();
}

void RemoteProcedureQuery::SetRpcService(Ptr<NamedDataSource_RpcService> service) {
  if (!service) {
    QZ_LOG_THROW(this, "remote-procedure service is required", Error) {}
  }
  m_service_name = service->GetName();
}

// ---- Element content

void ReadQueryContent(XmlReaderContext& context, DatabaseQuery& query) {
  query.SetQueryText(context.ReadRequiredElementValue<std::string>(GetQueryTextElementName()));
  query.SetServiceName(context.ReadRequiredElementValue<std::string>(GetServiceNameElementName()));
}

void ReadQueryContent(XmlReaderContext& context, RemoteProcedureQuery& query) {
  query.SetServiceName(context.ReadRequiredElementValue<std::string>(GetServiceNameElementName()));
}

void WriteQueryContent(XmlWriterContext& context, const DatabaseQuery& query) {
  WriteExactTextChild(context, GetQueryTextElementName(), query.GetQueryText());
  WriteExactTextChild(context, GetServiceNameElementName(), query.GetServiceName());
}

void WriteQueryContent(XmlWriterContext& context, const RemoteProcedureQuery& query) {
  WriteExactTextChild(context, GetServiceNameElementName(), query.GetServiceName());
}

}  // namespace qz::szql
