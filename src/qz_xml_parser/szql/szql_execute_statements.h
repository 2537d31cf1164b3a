#ifndef QZ_XML_PARSER_SZQL_SZQL_EXECUTE_STATEMENTS_H
#define QZ_XML_PARSER_SZQL_SZQL_EXECUTE_STATEMENTS_H

// The statements that run a query against a service of the module for the
// rows their select yields. After the frame of every statement
// (szql_statement.h):
//
//   ExecuteDatabase          <Select>...</Select><DatabaseQuery>...</DatabaseQuery>
//   ExecuteRemoteProcedure   <Select>...</Select><RemoteProcedureQuery>...</RemoteProcedureQuery>
//
// Both required, in this order (szql_select.h, szql_query.h). Reading makes a
// new select and a new query, each with the statement as parent, and reading
// the query's service name adds that service to the module when it lacks it.
// A statement reads what its select reads (GetLocalDataSources) and writes
// the service its query names (GetLocalDataSinks; left out when the module
// has no service of that name).
//
// A new statement has neither select nor query; it cannot be written without
// them ("required object is missing"), and reports no data source for what it
// lacks. Shared through Ptr; copies share the select and the query. No lock:
// one thread at a time. Failures are logged at level Error and thrown as
// qz::ExceptionType; a failed read keeps what it read.

#include <string>

#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_query.h"
#include "qz_xml_parser/szql/szql_select.h"
#include "qz_xml_parser/szql/szql_statement.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Statement_ExecuteDatabase : public Statement_Impl<Statement_ExecuteDatabase>,
                                                       public Selector_T<Statement_ExecuteDatabase>,
                                                       public DatabaseQuerier<Statement_ExecuteDatabase> {
 public:
  static constexpr bool kIsDeclaration = false;

  // No select, no query. The type argument is not read.
  Statement_ExecuteDatabase(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the select and the query are shared.
  Statement_ExecuteDatabase(const Statement_ExecuteDatabase& other);
  Statement_ExecuteDatabase& operator=(const Statement_ExecuteDatabase& other);

  // "ExecuteDatabase" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();

  DataSources GetLocalDataSources() const override;
  DataSources GetLocalDataSinks() const override;
  // Passed on to the select and the query too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_ExecuteDatabase() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;
};

class QZ_XML_PARSER_EXPORT Statement_ExecuteRemoteProcedure
    : public Statement_Impl<Statement_ExecuteRemoteProcedure>,
      public Selector_T<Statement_ExecuteRemoteProcedure>,
      public RemoteProcedureQuerier<Statement_ExecuteRemoteProcedure> {
 public:
  static constexpr bool kIsDeclaration = false;

  // No select, no query. The type argument is not read.
  Statement_ExecuteRemoteProcedure(const std::string& name, const Alias<Module>& parent,
                                   const XmlQName& type = XmlQName());
  // Every field; the select and the query are shared.
  Statement_ExecuteRemoteProcedure(const Statement_ExecuteRemoteProcedure& other);
  Statement_ExecuteRemoteProcedure& operator=(const Statement_ExecuteRemoteProcedure& other);

  // "ExecuteRemoteProcedure" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();

  DataSources GetLocalDataSources() const override;
  DataSources GetLocalDataSinks() const override;
  // Passed on to the select and the query too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_ExecuteRemoteProcedure() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;
};

}  // namespace qz::szql

#endif
