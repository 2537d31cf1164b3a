// Select clauses and their data-source selectors in memory: the selector
// factory, the chain from a select up to its module, name resolution, the
// data sources a select reports, shared parts of copies and write refusals.
// Element order and error texts are in the golden cases under golden/szql/
// (queries.xml holds every selector kind).

#include "qz_xml_parser/szql/szql_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/szql/szql_dml_statements.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_query_selectors.h"
#include "qz_xml_parser/szql/szql_select_from.h"
#include "qz_xml_parser/szql/szql_test_util.h"

namespace {

using qz::Ptr;
using namespace qz::szql;
using qz_test::Names;
using qz_test::StatementNamed;

const std::string& kNs = qz_test::kSzqlNs;


template <class Kind>
Kind& FromEntry(const Select& select, const char* name) {
  return dynamic_cast<Kind&>(*select.GetFromList().GetObjectByName(name));
}

// A named selector of `select`'s from list.
Ptr<SelectFrom_Named> AddNamed(Select& select, const char* name, const char* dataSource) {
  Ptr<SelectFrom_Named> selector(new SelectFrom_Named(name, &select));
  selector->SetDataSourceName(dataSource);
  select.GetFromList().AddObject(selector);
  return selector;
}

Ptr<NamedDataSource_Stream> AddStream(Module& module, Module::StreamList& list, const char* name) {
  Ptr<NamedDataSource_Stream> stream(new NamedDataSource_Stream(name, &module));
  list.AddObject(stream);
  return stream;
}

TEST(SzqlSelectorFactory, HoldsTheSixKindsUnderTheirOwnTypes) {
  SelectFromFactory* factory = SelectFromFactory::Get();
  ASSERT_NE(factory, nullptr);
  std::vector<std::string> keys;
  for (const qz::XmlQName& key : factory->GetKeys()) {
    EXPECT_EQ(key.GetNsUri(), kNs);
    keys.push_back(key.GetLocalName());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"DatabaseQuery", "Keep", "NamedDataSource", "RpcQuery", "Subquery",
                                            "XmlShred"}));

  Ptr<Module> module(new Module("m"));
  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Select* select = statement->GetSelect().Get();
  const qz::XmlQName other = SelectFrom_Keep::GetSelectInputType();
  for (const std::string& key : keys) {
    Ptr<SelectFrom> made = SelectFrom::CreateFromFactory("n", select, MakeSzqlQName(key.c_str()));
    EXPECT_EQ(made->GetXsiType().GetLocalName(), key);
    EXPECT_EQ(made->GetParent(), select);
    // A kind built directly keeps its own type too.
    Ptr<SelectFrom> direct(factory->Create(MakeSzqlQName(key.c_str()), "n", select, other));
    EXPECT_EQ(direct->GetXsiType().GetLocalName(), key);
  }
  EXPECT_TRUE(dynamic_cast<SelectFrom_DbQuery*>(
      SelectFrom::CreateFromFactory("n", select, MakeSzqlQName("DatabaseQuery")).Get()));

  const qz::ExceptionType e =
      qz_test::Thrown([&] { SelectFrom::CreateFromFactory("n", select, qz::XmlQName("Keep", "urn:other", "")); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(qz_test::FirstValue(e, "ns_uri"), "urn:other");
  EXPECT_EQ(qz_test::FirstValue(e, "local_name"), "Keep");
}

TEST(SzqlSelect, FixtureReadsEverySelectorKindUnderItsSelect) {
  Ptr<Module> module = qz_test::ReadQueryFixture();
  const std::string once = module->XmlWriteToBuffer(true, "once.xml");
  Ptr<Module> again(new Module());
  again->XmlReadFromBuffer(once, "once.xml");
  EXPECT_EQ(again->XmlWriteToBuffer(true, "once.xml"), once);

  // Keep over Keep: the inner selectors belong to the same select but not to
  // its from list.
  const Select& first = *StatementNamed<Statement_InsertInto>(*module, "hot_readings").GetSelect();
  EXPECT_EQ(first.GetQueryType(), Select::QueryFilter);
  ASSERT_EQ(first.GetFromList().GetSize(), 1u);
  auto& outer = FromEntry<SelectFrom_Keep>(first, "w");
  auto& inner = dynamic_cast<SelectFrom_Keep&>(*outer.GetDataSource());
  auto& innermost = dynamic_cast<SelectFrom_Named&>(*inner.GetDataSource());
  EXPECT_EQ(outer.GetPolicyString(), "KEEP 5 MINUTES");
  EXPECT_EQ(inner.GetName(), "w_all");
  EXPECT_EQ(inner.GetParent(), &first);
  EXPECT_EQ(innermost.GetParent(), &first);
  EXPECT_EQ(innermost.GetDataSource().Get(), module->GetInputStream("Readings").Get());
  EXPECT_EQ(first.GetResultList().GetObjectByPos(1)->GetResultAlias(), "Fahrenheit");
  EXPECT_EQ(first.GetResultList().GetObjectByPos(1)->GetParent(), static_cast<const qz::AliasTarget*>(&first));
  EXPECT_EQ(first.GetWhereExpression()->GetText(), "Temp > 80");
  EXPECT_EQ(first.GetWhereExpression()->GetParent(), static_cast<const qz::AliasTarget*>(&first));
  EXPECT_FALSE(first.GetHavingExpression());

  // Two subqueries deep, the select still finds the statement's module.
  auto& staged = StatementNamed<Statement_InsertInto>(*module, "staged");
  auto& q1 = FromEntry<SelectFrom_Subquery>(*staged.GetSelect(), "q1");
  auto& q2 = FromEntry<SelectFrom_Subquery>(*q1.GetSelect(), "q2");
  const Select& deepest = *q2.GetSelect();
  EXPECT_EQ(deepest.GetParent(), static_cast<qz::AliasTarget*>(&q2));
  EXPECT_EQ(deepest.GetParentModule().Get(), module.Get());
  EXPECT_FALSE(deepest.GetWhereExpression());
  EXPECT_EQ(deepest.GetHavingExpression()->GetText(), "COUNT(*) > 1");
  EXPECT_EQ(Names(staged.GetSelect()->GetLocalDataSources()), (std::vector<std::string>{"Readings", "Staging"}));

  // Query selectors own their query and schema; reading named the services
  // the module already had.
  const Select& priced = *StatementNamed<Statement_InsertInto>(*module, "priced").GetSelect();
  auto& stock = FromEntry<SelectFrom_DbQuery>(priced, "stock");
  auto& quote = FromEntry<SelectFrom_RpcQuery>(priced, "quote");
  EXPECT_EQ(stock.GetDatabaseQuery()->GetParent(), &stock);
  EXPECT_EQ(stock.GetDatabaseQuery()->GetQueryText(), "SELECT qty FROM stock WHERE sensor = ?");
  EXPECT_EQ(stock.GetSchema()->GetParent(), static_cast<qz::AliasTarget*>(&stock));
  EXPECT_EQ(stock.GetSchema()->GetColumns().GetSize(), 1u);
  EXPECT_EQ(stock.GetDbService().Get(), module->GetDbService("Inventory").Get());
  EXPECT_EQ(quote.GetRpcServiceName(), "Pricer");
  EXPECT_EQ(quote.GetSchema()->GetOrigin(), SchemaEnums::OriginInferred);
  EXPECT_EQ(module->GetDbServices().GetSize(), 1u);
  EXPECT_EQ(module->GetRpcServices().GetSize(), 1u);
}

// "KEEP n ROWS", the policy of the keep selector of level n.
std::string PolicyOfLevel(unsigned int level) {
  std::string policy = "KEEP ";
  policy += std::to_string(level);
  policy += " ROWS";
  return policy;
}

// Keep selectors over `depth` levels of keep selectors over the input
// Readings, in a module of its own.
Ptr<Module> KeepNest(unsigned int depth) {
  Ptr<Module> module(new Module("m"));
  AddStream(*module, module->GetInputStreams(), "Readings");
  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Select& select = *statement->GetSelect();
  Ptr<SelectFrom_Named> named(new SelectFrom_Named("r", &select));
  named->SetDataSourceName("Readings");
  Ptr<SelectFrom> inner = named;
  for (unsigned int level = 1; level <= depth; ++level) {
    std::string name = "k";
    name += std::to_string(level);
    Ptr<SelectFrom_Keep> keep(new SelectFrom_Keep(name, &select));
    keep->SetDataSource(inner);
    keep->SetPolicyString(PolicyOfLevel(level));
    inner = Ptr<SelectFrom>(keep.Get());
  }
  select.GetFromList().AddObject(inner);
  module->GetStatements().AddObject(statement);
  return module;
}

TEST(SzqlSelect, KeepSelectorsNestUpToTheReadersDepth) {
  const std::string written = KeepNest(100)->XmlWriteToBuffer(true, "nest.xml");
  Ptr<Module> back(new Module());
  back->XmlReadFromBuffer(written, "nest.xml");
  EXPECT_EQ(back->XmlWriteToBuffer(true, "nest.xml"), written);
  const Select& select = *StatementNamed<Statement_InsertInto>(*back, "s").GetSelect();
  ASSERT_EQ(select.GetFromList().GetSize(), 1u);
  EXPECT_EQ(Names(select.GetLocalDataSources()), (std::vector<std::string>{"Readings"}));
  Ptr<SelectFrom> level = select.GetFromList().GetObjectByPos(0);
  for (unsigned int depth = 100; depth > 0; --depth) {
    auto* keep = dynamic_cast<SelectFrom_Keep*>(level.Get());
    ASSERT_NE(keep, nullptr) << depth;
    EXPECT_EQ(keep->GetPolicyString(), PolicyOfLevel(depth));
    EXPECT_EQ(keep->GetParent(), &select);
    level = keep->GetDataSource();
  }
  EXPECT_EQ(level->GetName(), "r");

  // Past the reader's depth limit the read fails as the reader does, whole.
  const std::string deep = KeepNest(300)->XmlWriteToBuffer(false, "deep.xml");
  Ptr<Module> refused(new Module());
  const std::string failure = qz_test::FailureOf([&] { refused->XmlReadFromBuffer(deep, "deep.xml"); });
  EXPECT_NE(failure.find("can't read from xmlReader"), std::string::npos) << failure;
}

TEST(SzqlSelect, QueryTypeNamesMatchExactly) {
  EXPECT_STREQ(Select::GetNameFromQueryType(Select::QueryNone), "");
  EXPECT_STREQ(Select::GetNameFromQueryType(static_cast<Select::QueryType>(8)), "");
  EXPECT_STREQ(Select::GetNameFromQueryType(Select::QueryAggregationWithJoin), "AggregationWithJoin");
  const struct {
    const char* text;
    Select::QueryType type;
  } rows[] = {{"Aggregation", Select::QueryAggregation}, {"RpcQuery", Select::QueryRpcQuery},
              {"projection", Select::QueryNone},         {" Join", Select::QueryNone},
              {"", Select::QueryNone},                   {"Unknown", Select::QueryNone}};
  for (const auto& row : rows) EXPECT_EQ(Select::GetQueryTypeFromName(row.text), row.type) << row.text;

  // A type without a name is written as none at all.
  Ptr<Select> select(new Select(qz::Alias<qz::AliasTarget>()));
  select->SetQueryType(static_cast<Select::QueryType>(9));
  const std::string written = select->XmlWriteToBuffer(false, "select.xml");
  EXPECT_EQ(written, "<Select xmlns=\"" + kNs + "\"><ResultList/><FromList/></Select>");
}

TEST(SzqlSelect, ReadingReplacesConditionsAndAppendsToTheLists) {
  Ptr<Module> module = qz_test::ReadQueryFixture();
  auto& statement = StatementNamed<Statement_InsertInto>(*module, "hot_readings");
  Select& select = *statement.GetSelect();
  const Ptr<Expression> where = select.GetWhereExpression();
  select.XmlReadFromBuffer("<Select xmlns='" + kNs +
                               "'><ResultList><Expression><CodeLoc><StartOffset>1</StartOffset><Length>1</Length>"
                               "<LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc><Text>More</Text></Expression>"
                               "</ResultList><FromList/></Select>",
                           "more.xml");
  EXPECT_FALSE(select.GetWhereExpression()) << "an absent condition clears the held one";
  EXPECT_EQ(select.GetQueryType(), Select::QueryFilter) << "an absent type keeps the held one";
  ASSERT_EQ(select.GetResultList().GetSize(), 3u);
  EXPECT_EQ(select.GetResultList().GetObjectByPos(2)->GetText(), "More");
  EXPECT_EQ(select.GetFromList().GetSize(), 1u);
  EXPECT_EQ(where->GetText(), "Temp > 80") << "the released condition is untouched";
}

TEST(SzqlSelect, ParentModuleFollowsOwnersAndFailsOnABrokenChain) {
  Ptr<Module> module(new Module("m"));
  EXPECT_EQ(Ptr<Select>(new Select(module.Get()))->GetParentModule().Get(), module.Get());

  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Ptr<Select> select = statement->GetSelect();
  EXPECT_EQ(select->GetParent(), static_cast<qz::AliasTarget*>(statement.Get()));

  // Statement without module, select without parent, select whose owner is gone.
  Ptr<Statement_InsertInto> orphan(new Statement_InsertInto("o", qz::Alias<Module>()));
  Ptr<Select> parentless(new Select(qz::Alias<qz::AliasTarget>()));
  for (const Ptr<Select>& broken : {orphan->GetSelect(), parentless}) {
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { broken->GetParentModule(); })), "parent object is not set");
  }
  statement = Ptr<Statement_InsertInto>();
  EXPECT_FALSE(select->HasParent());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { select->GetParentModule(); })), "parent object is not set");

  // A parent of another kind leads to no module: names find nothing, quietly.
  Ptr<Expression> elsewhere(new Expression());
  Ptr<Select> detached(new Select(elsewhere.Get()));
  EXPECT_FALSE(detached->GetParentModule());
  Ptr<SelectFrom_Named> named = AddNamed(*detached, "n", "Readings");
  EXPECT_FALSE(named->GetDataSource());
  EXPECT_TRUE(detached->GetLocalDataSources().empty());

  // A selector that is in no select cannot resolve its name.
  Ptr<SelectFrom_Named> loose(new SelectFrom_Named("l", qz::Alias<Select>()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { loose->GetDataSource(); })), "parent object is not set");
}

TEST(SzqlSelect, NamesResolveOnEveryCallInTheModulesOrder) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Select& select = *statement->GetSelect();
  Ptr<SelectFrom_Named> first = AddNamed(select, "a", "shared");
  Ptr<SelectFrom_Named> second = AddNamed(select, "b", "SHARED");
  EXPECT_TRUE(select.GetLocalDataSources().empty()) << "names the module lacks are left out";

  Ptr<NamedDataSource_Window> window(new NamedDataSource_Window("Shared", module.Get()));
  module->GetNamedWindows().AddObject(window);
  EXPECT_EQ(first->GetDataSource().Get(), window.Get());
  Ptr<NamedDataSource_Stream> stream = AddStream(*module, module->GetInputStreams(), "shared");
  EXPECT_EQ(first->GetDataSource().Get(), stream.Get()) << "input streams come before windows";
  // Two entries naming one data source report it once.
  const LocalDataSourceEndpoint::DataSources sources = select.GetLocalDataSources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources.begin()->Get(), stream.Get());

  second->SetDataSource(window);
  EXPECT_EQ(second->GetDataSourceName(), "Shared");
  EXPECT_EQ(second->GetDataSource().Get(), stream.Get()) << "only the name is kept";
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { second->SetDataSource(Ptr<NamedDataSource>()); })),
            "data source is required");
  EXPECT_EQ(second->GetDataSourceName(), "Shared");
}

TEST(SzqlSelect, CopiesShareTheirPartsAndReparentNothing) {
  Ptr<Module> module = qz_test::ReadQueryFixture();
  Select& select = *StatementNamed<Statement_InsertInto>(*module, "hot_readings").GetSelect();
  Ptr<Select> copy(new Select(select));
  EXPECT_EQ(copy->GetQueryType(), Select::QueryFilter);
  EXPECT_EQ(copy->GetParent(), select.GetParent());
  EXPECT_EQ(copy->GetWhereExpression(), select.GetWhereExpression());
  copy->GetResultList().GetObjectByPos(0)->SetText("Changed");
  EXPECT_EQ(select.GetResultList().GetObjectByPos(0)->GetText(), "Changed");
  EXPECT_EQ(copy->GetFromList().GetObjectByName("W").Get(), select.GetFromList().GetObjectByName("w").Get())
      << "the name index comes with the items";
  EXPECT_EQ(copy->GetResultList().GetObjectByPos(0)->GetParent(), static_cast<qz::AliasTarget*>(&select));
  copy->GetFromList().RemoveAllObjects();
  EXPECT_EQ(select.GetFromList().GetSize(), 1u);

  // Copies of a keep selector share its inner selector.
  auto& keep = FromEntry<SelectFrom_Keep>(select, "w");
  Ptr<SelectFrom_Keep> keepCopy(new SelectFrom_Keep(keep));
  keepCopy->GetDataSource()->SetName("renamed");
  EXPECT_EQ(keep.GetDataSource()->GetName(), "renamed");
  EXPECT_EQ(keepCopy->GetPolicyString(), "KEEP 5 MINUTES");

  // Copies of a query selector share its query and schema, which keep naming
  // the selector they came from.
  Select& priced = *StatementNamed<Statement_InsertInto>(*module, "priced").GetSelect();
  auto& stock = FromEntry<SelectFrom_DbQuery>(priced, "stock");
  Ptr<SelectFrom_DbQuery> stockCopy(new SelectFrom_DbQuery(stock));
  stockCopy->GetDatabaseQuery()->SetQueryText("SELECT 1");
  EXPECT_EQ(stock.GetDatabaseQuery()->GetQueryText(), "SELECT 1");
  EXPECT_EQ(stockCopy->GetSchema(), stock.GetSchema());
  EXPECT_EQ(stockCopy->GetDatabaseQuery()->GetParent(), &stock);

  // A select given to an owner's SetSelect takes the owner as parent; a
  // condition given to SetWhereExpression keeps its own.
  Ptr<SelectFrom_Subquery> subquery(new SelectFrom_Subquery("sq", &select));
  EXPECT_FALSE(subquery->HasSelect());
  subquery->SetSelect(copy);
  EXPECT_EQ(copy->GetParent(), static_cast<qz::AliasTarget*>(subquery.Get()));
  Ptr<Expression> condition(new Expression(module.Get()));
  copy->SetWhereExpression(condition);
  EXPECT_EQ(condition->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
}

TEST(SzqlSelect, SelectorsMissingTheirPartsReportNothingAndAreNotWritten) {
  Ptr<Module> module(new Module("m"));
  AddStream(*module, module->GetInputStreams(), "Readings");
  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Select& select = *statement->GetSelect();
  const struct {
    Ptr<SelectFrom> selector;
    const char* missing;
  } rows[] = {
      {Ptr<SelectFrom>(new SelectFrom_Keep("k", &select)), "DataSource"},
      {Ptr<SelectFrom>(new SelectFrom_XmlShred("x", &select)), "DataSource"},
      {Ptr<SelectFrom>(new SelectFrom_Subquery("q", &select)), "Select"},
      {Ptr<SelectFrom>(new SelectFrom_DbQuery("d", &select)), "DatabaseQuery"},
      {Ptr<SelectFrom>(new SelectFrom_RpcQuery("r", &select)), "RemoteProcedureQuery"},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(row.selector->GetLocalDataSources().empty()) << row.missing;
    row.selector->SetModifyMode(true);
    const qz::ExceptionType e = qz_test::Thrown([&] { row.selector->XmlWriteToBuffer(false, "out.xml"); });
    EXPECT_EQ(qz_test::FirstText(e), "required object is missing") << row.missing;
    EXPECT_EQ(qz_test::FirstValue(e, "element"), row.missing);
    EXPECT_EQ(qz_test::FirstValue(e, "name"), row.selector->GetName());
  }

  // A query selector without its schema is not written either.
  Ptr<SelectFrom_DbQuery> query(new SelectFrom_DbQuery("d", &select));
  query->SetDatabaseQuery(Ptr<SelectFrom_DbQuery::Query>(new SelectFrom_DbQuery::Query()));
  EXPECT_EQ(qz_test::FirstValue(qz_test::Thrown([&] { query->XmlWriteToBuffer(false, "out.xml"); }), "element"),
            "Schema");

  // With its inner selector the same keep selector reports what that reads.
  auto& keep = dynamic_cast<SelectFrom_Keep&>(*rows[0].selector);
  Ptr<SelectFrom_Named> inner(new SelectFrom_Named("", &select));
  inner->SetDataSourceName("readings");
  keep.SetDataSource(inner);
  EXPECT_EQ(Names(keep.GetLocalDataSources()), (std::vector<std::string>{"Readings"}));
}

TEST(SzqlSelect, WritingRefusesSelectorsThatCouldNotBeReadBack) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement_InsertInto> statement(new Statement_InsertInto("s", module.Get()));
  Select& select = *statement->GetSelect();
  Ptr<SelectFrom_Named> named = AddNamed(select, "n", "Readings");
  auto written = [&] { return qz_test::FirstText(qz_test::Thrown([&] { select.XmlWriteToBuffer(false, "o.xml"); })); };

  named->SetName("1st");
  EXPECT_EQ(written(), "malformed name");
  named->SetName("");
  EXPECT_EQ(written(), "can't write required attribute");
  named->SetName("n");
  named->SetDataSourceName(std::string("Read\x01ngs"));
  EXPECT_EQ(written(), "text is not XML character data");
  named->SetDataSourceName("  ");

  Ptr<SelectFrom_Keep> keep(new SelectFrom_Keep("k", &select));
  keep->SetDataSource(Ptr<SelectFrom>(new SelectFrom_Named("i", &select)));
  keep->SetPolicyString(std::string("KEEP\0", 5));
  select.GetFromList().AddObject(keep);
  EXPECT_EQ(written(), "text is not XML character data");

  // Blanks alone come back as blanks.
  keep->SetPolicyString(" \t");
  Ptr<Statement_InsertInto> back(new Statement_InsertInto("b", module.Get()));
  back->GetSelect()->XmlReadFromBuffer(select.XmlWriteToBuffer(false, "o.xml"), "o.xml");
  EXPECT_EQ(FromEntry<SelectFrom_Named>(*back->GetSelect(), "n").GetDataSourceName(), "  ");
  EXPECT_EQ(FromEntry<SelectFrom_Keep>(*back->GetSelect(), "k").GetPolicyString(), " \t");
}

}  // namespace
