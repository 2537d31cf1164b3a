#include "qz_xml_parser/szql/szql_service.h"

#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

NamedDataSource_DbService::NamedDataSource_DbService(const std::string& name, const Alias<Module>& parent)
    : NamedDataSource(name, parent) {}
NamedDataSource_DbService::NamedDataSource_DbService(const std::string& name, Module* parent)
    : NamedDataSource(name, Alias<Module>(parent)) {}
NamedDataSource_DbService::NamedDataSource_DbService(const NamedDataSource_DbService& other) = default;
NamedDataSource_DbService& NamedDataSource_DbService::operator=(const NamedDataSource_DbService& other) = default;
NamedDataSource_DbService::~NamedDataSource_DbService() = default;

XmlQName NamedDataSource_DbService::GetElementName() { return MakeSzqlQName("DbService"); }

NamedDataSource_RpcService::NamedDataSource_RpcService(const std::string& name, const Alias<Module>& parent)
    : NamedDataSource(name, parent) {}
NamedDataSource_RpcService::NamedDataSource_RpcService(const std::string& name, Module* parent)
    : NamedDataSource(name, Alias<Module>(parent)) {}
NamedDataSource_RpcService::NamedDataSource_RpcService(const NamedDataSource_RpcService& other) = default;
NamedDataSource_RpcService& NamedDataSource_RpcService::operator=(const NamedDataSource_RpcService& other) = default;
NamedDataSource_RpcService::~NamedDataSource_RpcService() = default;

XmlQName NamedDataSource_RpcService::GetElementName() { return MakeSzqlQName("RpcService"); }

}  // namespace qz::szql
