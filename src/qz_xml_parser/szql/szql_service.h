#ifndef QZ_XML_PARSER_SZQL_SZQL_SERVICE_H
#define QZ_XML_PARSER_SZQL_SZQL_SERVICE_H

// Database and remote-procedure services: the services a module's queries
// name. Each records only what every data source does (a name and an optional
// schema):
//
//   <DbService Name="Inventory"><Schema>...</Schema></DbService>
//   <RpcService Name="Quotes"/>
//
// Shared through Ptr; copies share the schema. No lock. Failures are logged at
// level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_data_source.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT NamedDataSource_DbService : public NamedDataSource {
 public:
  // The name as given (not checked), no schema.
  NamedDataSource_DbService(const std::string& name, const Alias<Module>& parent);
  NamedDataSource_DbService(const std::string& name, Module* parent);
  NamedDataSource_DbService(const NamedDataSource_DbService& other);
  NamedDataSource_DbService& operator=(const NamedDataSource_DbService& other);

  // "DbService" in the szql namespace.
  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }
  // Always 5.
  SourceType GetSourceType() const override { return SourceDbService; }

 protected:
  ~NamedDataSource_DbService() override;
};

class QZ_XML_PARSER_EXPORT NamedDataSource_RpcService : public NamedDataSource {
 public:
  // The name as given (not checked), no schema.
  NamedDataSource_RpcService(const std::string& name, const Alias<Module>& parent);
  NamedDataSource_RpcService(const std::string& name, Module* parent);
  NamedDataSource_RpcService(const NamedDataSource_RpcService& other);
  NamedDataSource_RpcService& operator=(const NamedDataSource_RpcService& other);

  // "RpcService" in the szql namespace.
  static XmlQName GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }
  // Always 6.
  SourceType GetSourceType() const override { return SourceRpcService; }

 protected:
  ~NamedDataSource_RpcService() override;
};

}  // namespace qz::szql

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
