#ifndef QZ_XML_PARSER_SZQL_SZQL_SELECT_H
#define QZ_XML_PARSER_SZQL_SZQL_SELECT_H

// The select clause of a query statement (SELECT ... FROM ... WHERE ...
// HAVING) as data, and the selector base through which its owners hold it.
//
//   <Select QueryType="Projection">               only for a query type other than 0
//     <ResultList>                                always, also when empty
//       <Expression>...</Expression>              one per result, in order (szql_expression.h)
//     </ResultList>
//     <FromList>                                  always, also when empty
//       <DataSource Name="t" xsi:type="NamedDataSource">Trades</DataSource>   szql_select_from.h
//     </FromList>
//     <Where><Expression>...</Expression></Where>     only when set
//     <Having><Expression>...</Expression></Having>   only when set
//   </Select>
//
// The query type is stored and written, never derived; its text is read
// letter case and all ("projection" is no type and reads as 0). Reading
// appends to the result and from lists and replaces the where and having
// conditions (an absent one clears it).
//
// A select belongs to an owner that holds it through Selector_T: an insert,
// multi-insert, execute-database or execute-remote-procedure statement, or a
// subquery selector. The owner is its parent; GetParentModule follows the
// parents up to the module whose data sources the select's names refer to.
//
// Shared through Ptr. Copies share the lists' items and the conditions, which
// keep naming the select they came from as parent. No lock: one thread at a
// time. Failures are logged at level Error and thrown as qz::ExceptionType; a
// failed read keeps what it read.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_expression.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

class Module;
class SelectFrom;

class QZ_XML_PARSER_EXPORT Select : public XmlSimpleObject<Select, AliasTarget, XmlPtrObject>,
                                    public LocalDataSourceEndpoint {
 public:
  // The query's classification, as the compiler saw it.
  enum QueryType : uint32_t {
    QueryNone = 0,  // written as no attribute
    QueryAggregation = 1,
    QueryAggregationWithJoin = 2,
    QueryJoin = 3,
    QueryFilter = 4,
    QueryProjection = 5,
    QueryDbQuery = 6,
    QueryRpcQuery = 7,
  };

  using FromList = XmlTypedObjectsList<SelectFrom, Select, XmlPtrObject>;
  using ResultList = XmlPtrObjectsList<Expression, Select, XmlPtrObject>;

  // Query type 0, empty lists, no condition; `parent` (may be empty) is the
  // owner.
  explicit Select(const Alias<AliasTarget>& parent);
  explicit Select(AliasTarget* parent);
  // Every field; the lists' items and the conditions are shared.
  Select(const Select& other);
  Select& operator=(const Select& other);

  // "Select", "ResultList", "FromList", "Where", "Having" in the szql
  // namespace; "QueryType" in none.
  static XmlQName GetElementName();
  static XmlQName GetResultListElementName();
  static XmlQName GetFromListElementName();
  static XmlQName GetWhereElementName();
  static XmlQName GetHavingElementName();
  static XmlQName GetQueryTypeAttributeName();
  // Names the model offers for other clauses; nothing reads or writes them.
  static XmlQName GetMatchingElementName();
  static XmlQName GetGroupByElementName();
  static XmlQName GetOrderByElementName();
  static XmlQName GetOutputElementName();

  // "Aggregation" ... "RpcQuery" for 1 to 7; "" for 0 and any other value.
  static const char* GetNameFromQueryType(QueryType type);
  // The type whose name equals `name` exactly (letter case included, no
  // trimming); 0 for any other text.
  static QueryType GetQueryTypeFromName(const std::string& name);

  QueryType GetQueryType() const { return m_query_type; }
  void SetQueryType(QueryType type) { m_query_type = type; }

  // The list operations never change an item's parent: make items with this
  // select as parent.
  const FromList& GetFromList() const { return m_from_list; }
  FromList& GetFromList() { return m_from_list; }
  const ResultList& GetResultList() const { return m_result_list; }
  ResultList& GetResultList() { return m_result_list; }

  // Null when absent.
  Ptr<Expression> GetWhereExpression() const { return m_where; }
  Ptr<Expression> GetHavingExpression() const { return m_having; }
  // Hold the expression (null removes the condition); its parent is left as
  // it is.
  void SetWhereExpression(Ptr<Expression> where) { m_where = where; }
  void SetHavingExpression(Ptr<Expression> having) { m_having = having; }

  // The module the select's names refer to: the parent's when the parent is a
  // module, a statement's module, or through a subquery selector the module
  // of the select that holds it. Null for a parent of any other kind. Throws
  // "parent object is not set" when a link of that chain is empty.
  Ptr<Module> GetParentModule() const;

  // The union of the from list's data sources (the conditions and results
  // report none).
  DataSources GetLocalDataSources() const override;

  // Passed on to the conditions, which ignore it.
  virtual void SetModifyMode(bool flag) const;

 protected:
  ~Select() override;

  // "QueryType", when present, replaces the query type.
  void DoReadAttributes(XmlReaderContext& context) override;
  // "ResultList" and "FromList" required, "Where" and "Having" optional, in
  // this order.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  QueryType m_query_type = QueryNone;
  FromList m_from_list;
  ResultList m_result_list;
  Ptr<Expression> m_where;
  Ptr<Expression> m_having;
};

// How an owner holds its select. Copies share the select, which keeps its
// parent.
class QZ_XML_PARSER_EXPORT Selector {
 public:
  // Null when there is none.
  virtual Ptr<const Select> GetSelect() const;
  virtual Ptr<Select> GetSelect();
  // Holds `select` (null: none) and releases the one held before.
  virtual void SetSelect(Ptr<Select> select);
  virtual bool HasSelect() const;

 protected:
  Selector();
  Selector(const Selector& other);
  Selector& operator=(const Selector& other);
  // Only ever destroyed as a base of its owner.
  ~Selector();

 private:
  Ptr<Select> m_select;
};

// What the held select reads; empty without one.
QZ_XML_PARSER_EXPORT LocalDataSourceEndpoint::DataSources GetSelectedSources(const Selector& selector);

// The selector of an owner of class Owner: SetSelect also makes the owner the
// select's parent.
template <class Owner>
class Selector_T : public Selector {
 public:
  void SetSelect(Ptr<Select> select) override {
    Selector::SetSelect(select);
    if (select) select->SetParent(Alias<AliasTarget>(static_cast<Owner*>(this)));
  }

 protected:
  Selector_T() = default;
  Selector_T(const Selector_T& other) = default;
  Selector_T& operator=(const Selector_T& other) = default;
  ~Selector_T() = default;
};

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(extern, qz::szql::Expression, qz::szql::Select)

// The selectors of the from list, then the module that parent links need.
#include "qz_xml_parser/szql/szql_select_from.h"
#include "qz_xml_parser/szql/szql_module.h"

#endif
