#ifndef QZ_XML_PARSER_SZQL_SZQL_QUERY_H
#define QZ_XML_PARSER_SZQL_SZQL_QUERY_H

// Database and remote-procedure queries: what an execute statement
// (szql_execute_statements.h) or a query selector of a from list
// (szql_query_selectors.h) sends to a service of the module, by the service's
// name.
//
//   <DatabaseQuery>
//     <QueryText>SELECT qty FROM stock WHERE sku = ?</QueryText>
//     <ServiceName>Inventory</ServiceName>
//   </DatabaseQuery>
//   <RemoteProcedureQuery>
//     <ServiceName>Pricer</ServiceName>
//   </RemoteProcedureQuery>
//
// Both children are required, in this order, and kept exactly. A query holds
// the service's name, never the service: naming a service (SetServiceName,
// and so reading "ServiceName") makes sure the controlling module has a
// service of that name, adding one to its database or remote-procedure
// services when it has none (ASCII case ignored); an empty name adds none.
// SetDbService / SetRpcService only copy a name. The controlling module is
// the owning statement's, or the module the owning selector's select leads
// to; a broken link on the way throws "parent object is not set", so a query
// needs its owner, and the owner its place, before the name is set or read.
//
// DatabaseQuery_T<Owner> and RemoteProcedureQuery_T<Owner> are the queries as
// elements of their owner; DatabaseQuerier<Owner> and
// RemoteProcedureQuerier<Owner> are how an owner holds its query. Shared
// through Ptr; copies share the query. No lock: one thread at a time.
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_names.h"
#include "qz_xml_parser/szql/szql_service.h"

namespace qz::szql {

class Module;
class Statement;
class SelectFrom;

// The module a query of this owner names its service in: the statement's
// module (throws "parent object is not set" without one), or the module of
// the selector's select (null when that select leads to none; throws "parent
// object is not set" without a select or on a broken chain).
QZ_XML_PARSER_EXPORT Module* ControllingModuleOf(const Statement& owner);
QZ_XML_PARSER_EXPORT Module* ControllingModuleOf(const SelectFrom& owner);

class QZ_XML_PARSER_EXPORT DatabaseQuery {
 public:
  // The texts only; no module is consulted.
  DatabaseQuery(const DatabaseQuery& other);
  DatabaseQuery& operator=(const DatabaseQuery& other);

  const std::string& GetQueryText() const { return m_query_text; }
  void SetQueryText(const std::string& text) { m_query_text = text; }
  const std::string& GetServiceName() const { return m_service_name; }
  // Stores the name, then has the controlling module make sure it has a
  // database service of that name (none for an empty name or a module that
  // cannot be found). Throws "parent object is not set" with the name stored.
  void SetServiceName(const std::string& name);
  // The controlling module's database service of the stored name (ASCII case
  // ignored); null when it has none. Throws "parent object is not set".
  Ptr<NamedDataSource_DbService> GetDbService() const;
  // Stores the service's name; the module is not touched. Null throws
  // "database service is required".
  void SetDbService(Ptr<NamedDataSource_DbService> service);

 protected:
  DatabaseQuery();
  virtual ~DatabaseQuery();

  // Null when the owner's select leads to no module.
  virtual Module* GetControllingModule() const = 0;

 private:
  std::string m_query_text;
  std::string m_service_name;
};

class QZ_XML_PARSER_EXPORT RemoteProcedureQuery {
 public:
  RemoteProcedureQuery(const RemoteProcedureQuery& other);
  RemoteProcedureQuery& operator=(const RemoteProcedureQuery& other);

  const std::string& GetServiceName() const { return m_service_name; }
  // As DatabaseQuery::SetServiceName, with remote-procedure services.
  void SetServiceName(const std::string& name);
  Ptr<NamedDataSource_RpcService> GetRpcService() const;
  // Null throws "remote-procedure service is required".
  void SetRpcService(Ptr<NamedDataSource_RpcService> service);

 protected:
  RemoteProcedureQuery();
  virtual ~RemoteProcedureQuery();

  virtual Module* GetControllingModule() const = 0;

 private:
  std::string m_service_name;
};

// "DatabaseQuery", "QueryText", "ServiceName", "RemoteProcedureQuery" in the
// szql namespace: the elements of both owners' queries.
QZ_XML_PARSER_EXPORT XmlQName GetDatabaseQueryElementName();
QZ_XML_PARSER_EXPORT XmlQName GetQueryTextElementName();
QZ_XML_PARSER_EXPORT XmlQName GetServiceNameElementName();
QZ_XML_PARSER_EXPORT XmlQName GetRemoteProcedureQueryElementName();

// What the query elements read and write, whatever their owner.
QZ_XML_PARSER_EXPORT void ReadQueryContent(XmlReaderContext& context, DatabaseQuery& query);
QZ_XML_PARSER_EXPORT void ReadQueryContent(XmlReaderContext& context, RemoteProcedureQuery& query);
QZ_XML_PARSER_EXPORT void WriteQueryContent(XmlWriterContext& context, const DatabaseQuery& query);
QZ_XML_PARSER_EXPORT void WriteQueryContent(XmlWriterContext& context, const RemoteProcedureQuery& query);

// The element of a query of kind Data (DatabaseQuery, RemoteProcedureQuery)
// held by an Owner: the frame both query elements share.
template <class Self, class Owner, class Data>
class QueryElement : public XmlSimpleObject<Self, Owner, XmlPtrObject>, public Data {
  using Simple = XmlSimpleObject<Self, Owner, XmlPtrObject>;

 public:
  virtual void SetModifyMode(bool) const {}

 protected:
  explicit QueryElement(const Alias<Owner>& parent) : Simple(parent) {}
  explicit QueryElement(Owner* parent) : Simple(parent) {}
  QueryElement(const QueryElement& other) = default;
  QueryElement& operator=(const QueryElement& other) = default;
  ~QueryElement() override = default;

  // The children, in order; naming the service adds it to the module.
  void DoReadContent(XmlReaderContext& context) override {
    Simple::DoReadContent(context);
    ReadQueryContent(context, static_cast<Data&>(*this));
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    Simple::DoWriteContent(context);
    WriteQueryContent(context, static_cast<const Data&>(*this));
  }

 private:
  Module* GetControllingModule() const override { return ControllingModuleOf(*this->GetParent()); }
};

// "QueryText", then "ServiceName".
template <class Owner>
class DatabaseQuery_T : public QueryElement<DatabaseQuery_T<Owner>, Owner, DatabaseQuery> {
  using Element = QueryElement<DatabaseQuery_T<Owner>, Owner, DatabaseQuery>;

 public:
  // Empty texts; `parent` (may be empty) is the owner.
  explicit DatabaseQuery_T(const Alias<Owner>& parent = Alias<Owner>()) : Element(parent) {}
  explicit DatabaseQuery_T(Owner* parent) : Element(parent) {}
  // Every field, the parent link included.
  DatabaseQuery_T(const DatabaseQuery_T& other) = default;
  DatabaseQuery_T& operator=(const DatabaseQuery_T& other) = default;

  static XmlQName GetElementName() { return GetDatabaseQueryElementName(); }
  static XmlQName GetQueryTextElementName() { return szql::GetQueryTextElementName(); }
  static XmlQName GetServiceNameElementName() { return szql::GetServiceNameElementName(); }

 protected:
  ~DatabaseQuery_T() override = default;
};

// "ServiceName" alone.
template <class Owner>
class RemoteProcedureQuery_T : public QueryElement<RemoteProcedureQuery_T<Owner>, Owner, RemoteProcedureQuery> {
  using Element = QueryElement<RemoteProcedureQuery_T<Owner>, Owner, RemoteProcedureQuery>;

 public:
  explicit RemoteProcedureQuery_T(const Alias<Owner>& parent = Alias<Owner>()) : Element(parent) {}
  explicit RemoteProcedureQuery_T(Owner* parent) : Element(parent) {}
  RemoteProcedureQuery_T(const RemoteProcedureQuery_T& other) = default;
  RemoteProcedureQuery_T& operator=(const RemoteProcedureQuery_T& other) = default;

  static XmlQName GetElementName() { return GetRemoteProcedureQueryElementName(); }
  static XmlQName GetServiceNameElementName() { return szql::GetServiceNameElementName(); }

 protected:
  ~RemoteProcedureQuery_T() override = default;
};

// A new query of `set`'s kind with `owner` as parent, handed to `set` (a
// querier's SetDatabaseQuery or SetRemoteProcedureQuery), then read.
template <class Owner, class Querier, class Query>
void ReadNewQuery(Owner& owner, XmlReaderContext& context, void (Querier::*set)(Ptr<Query>)) {
  Ptr<Query> query(new Query(&owner));
  (owner.*set)(query);
  query->XmlRead(context);
}

// The set of the service a query names; empty when the module lacks it.
template <class Service>
LocalDataSourceEndpoint::DataSources ServiceSet(const Ptr<Service>& service) {
  LocalDataSourceEndpoint::DataSources set;
  if (service) set.insert(Ptr<NamedDataSource>(service.Get()));
  return set;
}

// The query an owner holds, the same for both kinds of querier: the
// querier's name for each operation passes through to these.
template <class Query>
class HeldQuery {
 protected:
  HeldQuery() = default;
  HeldQuery(const HeldQuery&) = default;
  HeldQuery& operator=(const HeldQuery&) = default;
  ~HeldQuery() = default;

  // Null when none is held.
  const Ptr<Query>& Held() const { return m_query; }
  // Holds `query` (null: none) and releases the one held before; a query
  // given gets `owner` as its parent.
  template <class Owner>
  void Hold(Ptr<Query> query, Owner* owner) {
    m_query = query;
    if (m_query) m_query->SetParent(Alias<Owner>(owner));
  }
  // The held query, for the service setters. Throws "required object is
  // missing" (value "element": the query's element) without one.
  Query& Required() {
    if (!m_query) ThrowRequiredObjectMissing(this, std::string(), Query::GetElementName());
    return *m_query;
  }
  // The held query's service name; "" without one.
  const std::string& HeldServiceName() const {
    static const std::string kEmpty;
    return m_query ? m_query->GetServiceName() : kEmpty;
  }

 private:
  Ptr<Query> m_query;
};

// How an owner holds its database query. The service operations act on the
// held query: without one the getters give null or "" and the setters throw
// "required object is missing".
template <class Owner>
class DatabaseQuerier : private HeldQuery<DatabaseQuery_T<Owner>> {
 public:
  using Query = DatabaseQuery_T<Owner>;

  // Null when none is held.
  Ptr<Query> GetDatabaseQuery() { return this->Held(); }
  Ptr<const Query> GetDatabaseQuery() const { return this->Held(); }
  // Holds `query` (null: none) and releases the one held before; a query
  // given gets the owner as its parent.
  void SetDatabaseQuery(Ptr<Query> query) { this->Hold(query, static_cast<Owner*>(this)); }
  bool HasDatabaseQuery() const { return this->Held().Get() != nullptr; }

  Ptr<NamedDataSource_DbService> GetDbService() const {
    return this->Held() ? this->Held()->GetDbService() : Ptr<NamedDataSource_DbService>();
  }
  void SetDbService(Ptr<NamedDataSource_DbService> service) { this->Required().SetDbService(service); }
  const std::string& GetDbServiceName() const { return this->HeldServiceName(); }
  void SetDbServiceName(const std::string& name) { this->Required().SetServiceName(name); }

 protected:
  DatabaseQuerier() = default;
  DatabaseQuerier(const DatabaseQuerier&) = default;
  DatabaseQuerier& operator=(const DatabaseQuerier&) = default;
  ~DatabaseQuerier() = default;
};

// How an owner holds its remote-procedure query; as DatabaseQuerier.
template <class Owner>
class RemoteProcedureQuerier : private HeldQuery<RemoteProcedureQuery_T<Owner>> {
 public:
  using Query = RemoteProcedureQuery_T<Owner>;

  Ptr<Query> GetRemoteProcedureQuery() { return this->Held(); }
  Ptr<const Query> GetRemoteProcedureQuery() const { return this->Held(); }
  void SetRemoteProcedureQuery(Ptr<Query> query) { this->Hold(query, static_cast<Owner*>(this)); }
  bool HasRemoteProcedureQuery() const { return this->Held().Get() != nullptr; }

  Ptr<NamedDataSource_RpcService> GetRpcService() const {
    return this->Held() ? this->Held()->GetRpcService() : Ptr<NamedDataSource_RpcService>();
  }
  void SetRpcService(Ptr<NamedDataSource_RpcService> service) { this->Required().SetRpcService(service); }
  const std::string& GetRpcServiceName() const { return this->HeldServiceName(); }
  void SetRpcServiceName(const std::string& name) { this->Required().SetServiceName(name); }

 protected:
  RemoteProcedureQuerier() = default;
  RemoteProcedureQuerier(const RemoteProcedureQuerier&) = default;
  RemoteProcedureQuerier& operator=(const RemoteProcedureQuerier&) = default;
  ~RemoteProcedureQuerier() = default;
};

}  // namespace qz::szql

#endif
