#include "qz_xml_parser/szql/szql_select.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_select_from.h"
#include "qz_xml_parser/szql/szql_statement.h"

namespace qz::szql {

namespace {

const char* const kQueryTypeNames[] = {"",       "Aggregation", "AggregationWithJoin", "Join",
                                       "Filter", "Projection",  "DbQuery",             "RpcQuery"};
constexpr unsigned int kQueryTypeCount = sizeof(kQueryTypeNames) / sizeof(kQueryTypeNames[0]);

}  // namespace

// ---- Select

Select::Select(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {}
Select::Select(AliasTarget* parent) : XmlSimpleObject(parent) {}
Select::Select(const Select& other) = default;
Select& Select::operator=(const Select& other) = default;

Select::~Select() { Select::SetModifyMode(true); }

XmlQName Select::GetElementName() { return MakeSzqlQName("Select"); }
XmlQName Select::GetResultListElementName() { return MakeSzqlQName("ResultList"); }
XmlQName Select::GetFromListElementName() { return MakeSzqlQName("FromList"); }
XmlQName Select::GetWhereElementName() { return MakeSzqlQName("Where"); }
XmlQName Select::GetHavingElementName() { return MakeSzqlQName("Having"); }
XmlQName Select::GetQueryTypeAttributeName() { return MakeAttributeQName("QueryType"); }
XmlQName Select::GetMatchingElementName() { return MakeSzqlQName("Matching"); }
XmlQName Select::GetGroupByElementName() { return MakeSzqlQName("GroupBy"); }
XmlQName Select::GetOrderByElementName() { return MakeSzqlQName("OrderBy"); }
XmlQName Select::GetOutputElementName() { return MakeSzqlQName("Output"); }

const char* Select::GetNameFromQueryType(QueryType type) {
  return NameFromEnum(type, kQueryTypeNames, kQueryTypeCount, "");
}

Select::QueryType Select::GetQueryTypeFromName(const std::string& name) {
  for (unsigned int type = 1; type < kQueryTypeCount; ++type) {
    if (name == kQueryTypeNames[type]) return static_cast<QueryType>(type);
  }
  return QueryNone;
}

Ptr<Module> Select::GetParentModule() const {
  AliasTarget* parent = GetParent();
  if (auto* module = dynamic_cast<Module*>(parent)) return Ptr<Module>(module);
  if (auto* statement = dynamic_cast<Statement*>(parent)) return Ptr<Module>(statement->GetParent());
  if (auto* selector = dynamic_cast<SelectFrom*>(parent)) return selector->GetParent()->GetParentModule();
  return Ptr<Module>();
}

LocalDataSourceEndpoint::DataSources Select::GetLocalDataSources() const {
  DataSources sources;
  for (unsigned int position = 0; position < m_from_list.GetSize(); ++position) {
    DataSources more = m_from_list.GetObjectByPos(position)->GetLocalDataSources();
    sources.insert(more.begin(), more.end());
  }
  return sources;
}

void Select::SetModifyMode(bool flag) const {
  if (m_where) m_where->SetModifyMode(flag);
  if (m_having) m_having->SetModifyMode(flag);
}

void Select::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadAttributes(context);
  if (context.HasAttribute(GetQueryTypeAttributeName())) {
    m_query_type = GetQueryTypeFromName(context.ReadAttribute(GetQueryTypeAttributeName(), std::string()));
  }
}

void Select::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_result_list.XmlRead(context, this, GetResultListElementName());
  m_from_list.XmlRead(context, this, GetFromListElementName());
  // An absent condition clears the one held.
  m_where = Ptr<Expression>();
  if (context.IsStartElement(GetWhereElementName())) ReadWrappedExpression(context, GetWhereElementName(), this, m_where);
  m_having = Ptr<Expression>();
  if (context.IsStartElement(GetHavingElementName())) {
    ReadWrappedExpression(context, GetHavingElementName(), this, m_having);
  }
}

void Select::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteAttributes(context);
  // A type without a name (0, or a value past the table) is no attribute.
  const char* name = GetNameFromQueryType(m_query_type);
  if (*name != '\0') context.WriteAttribute(GetQueryTypeAttributeName(), name);
}

void Select::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  m_result_list.XmlWrite(context, GetResultListElementName());
  m_from_list.XmlWrite(context, GetFromListElementName());
  if (m_where) WriteWrappedExpression(context, GetWhereElementName(), *m_where);
  if (m_having) WriteWrappedExpression(context, GetHavingElementName(), *m_having);
}

// ---- Selector

Selector::Selector() = default;
Selector::Selector(const Selector& other) = default;
Selector& Selector::operator=(const Selector& other) = default;
Selector::~Selector() = default;

Ptr<const Select> Selector::GetSelect() const { return m_select; }
Ptr<Select> Selector::GetSelect() { return m_select; }
void Selector::SetSelect(Ptr<Select> select) { m_select = select; }
bool Selector::HasSelect() const { return m_select.Get() != nullptr; }

LocalDataSourceEndpoint::DataSources GetSelectedSources(const Selector& selector) {
  Ptr<const Select> select = selector.GetSelect();
  return select ? select->GetLocalDataSources() : LocalDataSourceEndpoint::DataSources();
}

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(, qz::szql::Expression, qz::szql::Select)
