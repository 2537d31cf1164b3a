#ifndef QZ_XML_PARSER_SZQL_SZQL_QUERY_SELECTORS_H
#define QZ_XML_PARSER_SZQL_SZQL_QUERY_SELECTORS_H

// The selectors whose rows come from a service of the module: a database
// query and a remote-procedure call, each with the schema of the rows it
// yields (szql_select_from.h for what all selectors share, szql_query.h for
// the queries):
//
//   <DataSource Name="stock" xsi:type="DatabaseQuery">
//     <DatabaseQuery>...</DatabaseQuery>
//     <Schema>...</Schema>
//   </DataSource>
//   <DataSource Name="quote" xsi:type="RpcQuery">
//     <RemoteProcedureQuery>...</RemoteProcedureQuery>
//     <Schema>...</Schema>
//   </DataSource>
//
// Both children are required, in this order. Reading makes a new query and a
// new schema with the selector as parent; the query names its service in the
// module the selector's select leads to (adding it when missing), so the
// selector must sit in its select, and the select with its owner, before it
// reads. A query selector reads the service its query names
// (GetLocalDataSources; left out when the module has none of that name).
//
// A new selector holds neither query nor schema; it cannot be written without
// them ("required object is missing"). Shared through Ptr; copies share the
// query and the schema. No lock: one thread at a time. Failures are logged at
// level Error and thrown as qz::ExceptionType; a failed read keeps what it
// read.

#include <string>

#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_query.h"
#include "qz_xml_parser/szql/szql_schema.h"
#include "qz_xml_parser/szql/szql_select_from.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT SelectFrom_DbQuery : public SelectFrom,
                                                public DatabaseQuerier<SelectFrom_DbQuery>,
                                                public Schematized<SelectFrom_DbQuery> {
 public:
  // No query, no schema. The kind argument is not read.
  SelectFrom_DbQuery(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  // Every field; the query and the schema are shared.
  SelectFrom_DbQuery(const SelectFrom_DbQuery& other);
  SelectFrom_DbQuery& operator=(const SelectFrom_DbQuery& other);

  // "DatabaseQuery" in the szql namespace.
  static XmlQName GetSelectInputType();

  DataSources GetLocalDataSources() const override;
  // Passed on to the query and the schema.
  void SetModifyMode(bool flag) const override;

 protected:
  ~SelectFrom_DbQuery() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;
};

class QZ_XML_PARSER_EXPORT SelectFrom_RpcQuery : public SelectFrom,
                                                 public RemoteProcedureQuerier<SelectFrom_RpcQuery>,
                                                 public Schematized<SelectFrom_RpcQuery> {
 public:
  // No query, no schema. The kind argument is not read.
  SelectFrom_RpcQuery(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  // Every field; the query and the schema are shared.
  SelectFrom_RpcQuery(const SelectFrom_RpcQuery& other);
  SelectFrom_RpcQuery& operator=(const SelectFrom_RpcQuery& other);

  // "RpcQuery" in the szql namespace.
  static XmlQName GetSelectInputType();

  DataSources GetLocalDataSources() const override;
  // Passed on to the query and the schema.
  void SetModifyMode(bool flag) const override;

 protected:
  ~SelectFrom_RpcQuery() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;
};

}  // namespace qz::szql

#endif
