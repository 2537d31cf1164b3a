// Data-manipulation and execute statements in memory: their sinks,
// assignments, conditions and queries, the services queries name in the
// module, what each statement reads and writes, and shared parts of copies.
// Element order, trimming and error texts are in the golden cases under
// golden/szql/ (queries.xml, services_named_by_queries.xml, dml_texts_read.xml).

#include "qz_xml_parser/szql/szql_dml_statements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/szql/szql_execute_statements.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_query_selectors.h"
#include "qz_xml_parser/szql/szql_test_util.h"

namespace {

using qz::Ptr;
using namespace qz::szql;
using qz_test::Names;
using qz_test::StatementNamed;

const std::string& kNs = qz_test::kSzqlNs;

const std::string kCodeLoc =
    "<CodeLoc><StartOffset>0</StartOffset><Length>1</Length><LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc>";

Ptr<Expression> MakeExpression(const char* text, qz::AliasTarget* parent = nullptr) {
  Ptr<Expression> expression(new Expression(parent));
  expression->SetText(text);
  return expression;
}

TEST(SzqlDml, FixtureStatementsHoldTheirPartsWithThemselvesAsParent) {
  Ptr<Module> module = qz_test::ReadQueryFixture();
  auto& split = StatementNamed<Statement_InsertMulti>(*module, "split");
  ASSERT_EQ(split.GetSinksList().GetSize(), 2u);
  const ConditionalSink& alerts = *split.GetSinksList().GetObjectByPos(0);
  const ConditionalSink& otherwise = *split.GetSinksList().GetObjectByPos(1);
  EXPECT_EQ(alerts.GetParent(), &split);
  EXPECT_EQ(alerts.GetCondition()->GetText(), "Temp > 100");
  EXPECT_EQ(alerts.GetCondition()->GetParent(), static_cast<const qz::AliasTarget*>(&alerts));
  EXPECT_EQ(alerts.GetSink().Get(), module->GetOutputStream("Alerts").Get());
  EXPECT_FALSE(otherwise.GetCondition());
  EXPECT_EQ(split.GetSelect()->GetParent(), static_cast<qz::AliasTarget*>(&split));

  auto& count = StatementNamed<Statement_SetVariable>(*module, "count_ticks");
  ASSERT_EQ(count.GetAssignments().GetSize(), 2u);
  const VariableAssignment& counter = *count.GetAssignments().GetObjectByPos(0);
  EXPECT_EQ(counter.GetVariable().Get(), module->GetVariable("Counter").Get());
  EXPECT_EQ(counter.GetExpression()->GetText(), "Counter + 1");
  EXPECT_EQ(counter.GetExpression()->GetParent(), static_cast<const qz::AliasTarget*>(&counter));
  EXPECT_EQ(count.GetAssignments().GetObjectByPos(1)->GetVariableName(), "");
  EXPECT_FALSE(count.GetAssignments().GetObjectByPos(1)->GetVariable());
  EXPECT_EQ(count.GetTrigger().Get(), module->GetInputStream("Ticks").Get());

  auto& forget = StatementNamed<Statement_DeleteFromWindow>(*module, "forget");
  EXPECT_EQ(forget.GetTarget().Get(), module->GetNamedWindow("Recent").Get());
  EXPECT_EQ(forget.GetWhenExpression()->GetText(), "Ticks.Reset");
  EXPECT_EQ(forget.GetWhereExpression()->GetParent(), static_cast<qz::AliasTarget*>(&forget));

  auto& log = StatementNamed<Statement_ExecuteDatabase>(*module, "log_hot");
  EXPECT_EQ(log.GetDatabaseQuery()->GetParent(), &log);
  EXPECT_EQ(log.GetSelect()->GetParent(), static_cast<qz::AliasTarget*>(&log));
  EXPECT_EQ(log.GetDbServiceName(), "Inventory");
  EXPECT_EQ(log.GetDbService().Get(), module->GetDbService("inventory").Get());
  auto& notify = StatementNamed<Statement_ExecuteRemoteProcedure>(*module, "notify");
  EXPECT_EQ(notify.GetRpcService().Get(), module->GetRpcService("Pricer").Get());
}

TEST(SzqlDml, StatementsReadAndWriteTheDataSourcesTheyName) {
  Ptr<Module> module(new Module("m"));
  for (const char* name : {"Shared", "Ticks"}) {
    module->GetLocalStreams().AddObject(Ptr<NamedDataSource_Stream>(new NamedDataSource_Stream(name, module.Get())));
  }
  Ptr<NamedDataSource_Window> window(new NamedDataSource_Window("Shared", module.Get()));
  module->GetNamedWindows().AddObject(window);

  Ptr<Statement_InsertInto> insert(new Statement_InsertInto("i", module.Get()));
  insert->SetSinkName("shared");
  EXPECT_EQ(insert->GetSink().Get(), module->GetLocalStream("Shared").Get()) << "streams come before windows";

  Ptr<Statement_DeleteFromWindow> erase(new Statement_DeleteFromWindow("d", module.Get()));
  erase->SetTriggerName("ticks");
  erase->SetTarget(window);
  EXPECT_EQ(Names(erase->GetLocalDataSources()), (std::vector<std::string>{"Ticks"}));
  EXPECT_EQ(erase->GetLocalDataSinks().begin()->Get(), window.Get()) << "the target is a window, never a stream";
  erase->SetTargetName("Ticks");
  EXPECT_FALSE(erase->GetTarget());
  EXPECT_TRUE(erase->GetLocalDataSinks().empty());
  erase->SetWhenExpression(MakeExpression("x"));  // conditions report nothing
  EXPECT_EQ(erase->GetLocalDataSources().size(), 1u);

  // Names resolve again on every call.
  Ptr<Statement_InsertMulti> multi(new Statement_InsertMulti("m", module.Get()));
  for (const char* name : {"Later", "later", "Shared"}) {
    Ptr<ConditionalSink> sink(new ConditionalSink(multi.Get()));
    sink->SetSinkName(name);
    sink->SetCondition(MakeExpression("c", sink.Get()));
    multi->GetSinksList().AddObject(sink);
  }
  EXPECT_EQ(Names(multi->GetLocalDataSinks()), (std::vector<std::string>{"Shared"}));
  module->GetOutputStreams().AddObject(Ptr<NamedDataSource_Stream>(new NamedDataSource_Stream("LATER", module.Get())));
  EXPECT_EQ(Names(multi->GetLocalDataSinks()), (std::vector<std::string>{"LATER", "Shared"}));
  EXPECT_TRUE(multi->GetLocalDataSources().empty());

  // Without a module nothing resolves.
  Ptr<Statement_SetVariable> orphan(new Statement_SetVariable("o", qz::Alias<Module>()));
  Ptr<ConditionalSink> loose(new ConditionalSink());
  for (const auto& call : std::vector<std::function<void()>>{[&] { orphan->GetTrigger(); },
                                                           [&] { orphan->GetLocalDataSources(); },
                                                           [&] { loose->GetSink(); },
                                                           [&] { loose->GetLocalDataSinks(); }}) {
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown(call)), "parent object is not set");
  }
}

TEST(SzqlDml, ConditionSettersReparentOnlyWhereTheyOwnTheCondition) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement_DeleteFromWindow> erase(new Statement_DeleteFromWindow("d", module.Get()));
  Ptr<Expression> condition = MakeExpression("x", module.Get());
  erase->SetWhenExpression(condition);
  EXPECT_EQ(condition->GetParent(), static_cast<qz::AliasTarget*>(erase.Get()));
  erase->SetWhereExpression(condition);
  erase->SetWhenExpression(Ptr<Expression>());
  EXPECT_FALSE(erase->GetWhenExpression());
  EXPECT_EQ(erase->GetWhereExpression(), condition);

  // A sink's condition keeps its parent.
  Ptr<Statement_InsertMulti> multi(new Statement_InsertMulti("m", module.Get()));
  Ptr<ConditionalSink> sink(new ConditionalSink(multi.Get()));
  sink->SetCondition(condition);
  EXPECT_EQ(condition->GetParent(), static_cast<qz::AliasTarget*>(erase.Get()));

  // An assignment takes its expression over; it always has one.
  Ptr<Statement_SetVariable> set(new Statement_SetVariable("s", module.Get()));
  Ptr<VariableAssignment> assignment(new VariableAssignment(set.Get()));
  const qz::Alias<Expression> made(assignment->GetExpression().Get());
  assignment->SetExpression(condition);
  EXPECT_EQ(condition->GetParent(), static_cast<qz::AliasTarget*>(assignment.Get()));
  EXPECT_FALSE(made.Get()) << "the expression the constructor made is released";
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { assignment->SetExpression(Ptr<Expression>()); })),
            "expression is required");
  EXPECT_EQ(assignment->GetExpression(), condition);
}

TEST(SzqlDml, CopiesShareSelectsItemsAndQueriesButNotLists) {
  Ptr<Module> module = qz_test::ReadQueryFixture();
  auto& split = StatementNamed<Statement_InsertMulti>(*module, "split");
  Ptr<Statement_InsertMulti> copy(new Statement_InsertMulti(split));
  EXPECT_EQ(copy->GetSelect(), split.GetSelect());
  copy->GetSinksList().AddObject(Ptr<ConditionalSink>(new ConditionalSink(copy.Get())));
  EXPECT_EQ(split.GetSinksList().GetSize(), 2u);
  copy->GetSinksList().GetObjectByPos(0)->SetSinkName("Changed");
  EXPECT_EQ(split.GetSinksList().GetObjectByPos(0)->GetSinkName(), "Changed");

  // A copied sink shares its condition and has its own name.
  const ConditionalSink& source = *split.GetSinksList().GetObjectByPos(0);
  Ptr<ConditionalSink> sink(new ConditionalSink(source));
  sink->SetSinkName("Other");
  EXPECT_EQ(source.GetSinkName(), "Changed");
  EXPECT_EQ(sink->GetCondition(), source.GetCondition());
  EXPECT_EQ(sink->GetParent(), &split);
  // Reading into the copy gives it a new condition of its own.
  const Ptr<const Expression> shared = source.GetCondition();
  sink->XmlReadFromBuffer("<ConditionalSink xmlns='" + kNs + "'><Condition><Expression>" + kCodeLoc +
                              "<Text>new</Text></Expression></Condition><Sink>s</Sink></ConditionalSink>",
                          "sink.xml");
  EXPECT_EQ(source.GetCondition(), shared);
  EXPECT_EQ(shared->GetText(), "Temp > 100");

  // A copied assignment shares its expression, which reads in place.
  auto& count = StatementNamed<Statement_SetVariable>(*module, "count_ticks");
  const VariableAssignment& counter = *count.GetAssignments().GetObjectByPos(0);
  Ptr<VariableAssignment> assignment(new VariableAssignment(counter));
  assignment->XmlReadFromBuffer("<Assignment xmlns='" + kNs + "' Variable='Other'><Expression>" + kCodeLoc +
                                    "<Text>Counter * 2</Text></Expression></Assignment>",
                                "assignment.xml");
  EXPECT_EQ(counter.GetExpression()->GetText(), "Counter * 2");
  EXPECT_EQ(counter.GetVariableName(), "Counter");

  // Assigning one execute statement to another shares the query.
  auto& log = StatementNamed<Statement_ExecuteDatabase>(*module, "log_hot");
  Ptr<Statement_ExecuteDatabase> assigned(new Statement_ExecuteDatabase("other", module.Get()));
  *assigned = log;
  EXPECT_EQ(assigned->GetName(), "log_hot");
  EXPECT_EQ(assigned->GetSelect(), log.GetSelect());
  assigned->GetDatabaseQuery()->SetQueryText("DELETE FROM hot_log");
  EXPECT_EQ(log.GetDatabaseQuery()->GetQueryText(), "DELETE FROM hot_log");
  EXPECT_EQ(assigned->GetDatabaseQuery()->GetParent(), &log) << "nothing re-parented";

  auto& forget = StatementNamed<Statement_DeleteFromWindow>(*module, "forget");
  Ptr<Statement_DeleteFromWindow> forgetCopy(new Statement_DeleteFromWindow(forget));
  EXPECT_EQ(forgetCopy->GetWhereExpression(), forget.GetWhereExpression());
  EXPECT_EQ(forgetCopy->GetTargetName(), "Recent");
}

TEST(SzqlDml, InsertStatementsReadIntoTheSelectTheyHold) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement_InsertInto> insert(new Statement_InsertInto("i", module.Get()));
  const Ptr<Select> made = insert->GetSelect();
  ASSERT_TRUE(made);
  EXPECT_EQ(insert->XmlWriteToBuffer(false, "i.xml").find("<Sink/><Select><ResultList/><FromList/></Select>") !=
                std::string::npos,
            true);
  const std::string body = "<Statement xmlns='" + kNs +
                           "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' Name='i' xsi:type='InsertInto'>" +
                           kCodeLoc + "<Text/><Sink>s</Sink><Select><ResultList><Expression>" + kCodeLoc +
                           "<Text>a</Text></Expression></ResultList><FromList/></Select></Statement>";
  insert->XmlReadFromBuffer(body, "i.xml");
  insert->XmlReadFromBuffer(body, "i.xml");
  EXPECT_EQ(insert->GetSelect(), made);
  EXPECT_EQ(made->GetResultList().GetSize(), 2u) << "reading twice appends";

  // Execute statements make a new select on every read.
  Ptr<Statement_ExecuteDatabase> execute(new Statement_ExecuteDatabase("e", module.Get()));
  EXPECT_FALSE(execute->HasSelect());
  EXPECT_FALSE(execute->HasDatabaseQuery());
  const std::string executed = "<Statement xmlns='" + kNs +
                               "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' Name='e' "
                               "xsi:type='ExecuteDatabase'>" +
                               kCodeLoc +
                               "<Text/><Select><ResultList/><FromList/></Select><DatabaseQuery><QueryText>q</QueryText>"
                               "<ServiceName>Archive</ServiceName></DatabaseQuery></Statement>";
  execute->XmlReadFromBuffer(executed, "e.xml");
  const Ptr<Select> first = execute->GetSelect();
  execute->XmlReadFromBuffer(executed, "e.xml");
  EXPECT_NE(execute->GetSelect(), first);
  EXPECT_EQ(module->GetDbServices().GetSize(), 1u) << "the second read finds the service the first added";
}

TEST(SzqlQuery, ServiceNamesRegisterInTheControllingModule) {
  Ptr<Module> module(new Module("m"));
  Ptr<NamedDataSource_DbService> inventory = module->MakeDbService("Inventory");

  // Built in the compiler's order.
  Ptr<Statement_ExecuteDatabase> execute(new Statement_ExecuteDatabase("e", module.Get()));
  Ptr<Statement_ExecuteDatabase::Query> query(new Statement_ExecuteDatabase::Query(execute.Get()));
  query->SetQueryText("SELECT 1");
  query->SetServiceName("INVENTORY");
  EXPECT_EQ(module->GetDbServices().GetSize(), 1u) << "letter case does not matter";
  execute->SetDatabaseQuery(query);
  EXPECT_EQ(execute->GetDbService().Get(), inventory.Get());
  EXPECT_EQ(execute->GetDbServiceName(), "INVENTORY") << "the query keeps its own spelling";
  execute->SetDbServiceName("Archive");
  ASSERT_EQ(module->GetDbServices().GetSize(), 2u);
  EXPECT_EQ(module->GetDbServices().GetObjectByPos(1)->GetName(), "Archive");
  EXPECT_EQ(Names(execute->GetLocalDataSinks()), (std::vector<std::string>{"Archive"}));

  // SetDbService copies a name and touches nothing else.
  Ptr<NamedDataSource_DbService> elsewhere(new NamedDataSource_DbService("Elsewhere", module.Get()));
  execute->SetDbService(elsewhere);
  EXPECT_EQ(execute->GetDbServiceName(), "Elsewhere");
  EXPECT_FALSE(execute->GetDbService());
  EXPECT_TRUE(execute->GetLocalDataSinks().empty());
  EXPECT_EQ(module->GetDbServices().GetSize(), 2u);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { execute->SetDbService(Ptr<NamedDataSource_DbService>()); })),
            "database service is required");

  // A remote-procedure query in a from list names its service in the module
  // of the select.
  Ptr<Statement_InsertInto> insert(new Statement_InsertInto("i", module.Get()));
  Ptr<SelectFrom_RpcQuery> selector(new SelectFrom_RpcQuery("q", insert->GetSelect().Get()));
  selector->SetRemoteProcedureQuery(Ptr<SelectFrom_RpcQuery::Query>(new SelectFrom_RpcQuery::Query()));
  EXPECT_EQ(selector->GetRemoteProcedureQuery()->GetParent(), selector.Get());
  selector->SetRpcServiceName("Pricer");
  EXPECT_EQ(selector->GetRpcService().Get(), module->GetRpcService("pricer").Get());
  EXPECT_EQ(Names(selector->GetLocalDataSources()), (std::vector<std::string>{"Pricer"}));
  EXPECT_TRUE(selector->GetLocalDataSinks().empty());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { selector->SetRpcService(Ptr<NamedDataSource_RpcService>()); })),
            "remote-procedure service is required");

  // An empty name names no service: the module stays writable.
  selector->SetRpcServiceName("");
  EXPECT_EQ(module->GetRpcServices().GetSize(), 1u);
  EXPECT_TRUE(selector->GetLocalDataSources().empty());
}

TEST(SzqlQuery, QueriesWithoutAWayToTheirModule) {
  // A parentless query keeps the name it was given, then fails.
  Ptr<Statement_ExecuteDatabase::Query> parentless(new Statement_ExecuteDatabase::Query());
  parentless->SetQueryText("SELECT 1");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { parentless->SetServiceName("Archive"); })),
            "parent object is not set");
  EXPECT_EQ(parentless->GetServiceName(), "Archive");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { parentless->GetDbService(); })), "parent object is not set");

  Ptr<Statement_ExecuteDatabase> orphan(new Statement_ExecuteDatabase("o", qz::Alias<Module>()));
  orphan->SetDatabaseQuery(parentless);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->GetLocalDataSinks(); })), "parent object is not set");

  // A selector whose select leads to no module stores the name only.
  Ptr<Expression> elsewhere(new Expression());
  Ptr<Select> detached(new Select(elsewhere.Get()));
  Ptr<SelectFrom_DbQuery> selector(new SelectFrom_DbQuery("d", detached.Get()));
  selector->SetDatabaseQuery(Ptr<SelectFrom_DbQuery::Query>(new SelectFrom_DbQuery::Query()));
  selector->SetDbServiceName("Archive");
  EXPECT_EQ(selector->GetDbServiceName(), "Archive");
  EXPECT_FALSE(selector->GetDbService());

  // Without a query the service getters are empty and the setters refuse.
  Ptr<Statement_ExecuteRemoteProcedure> bare(new Statement_ExecuteRemoteProcedure("b", qz::Alias<Module>()));
  EXPECT_EQ(bare->GetRpcServiceName(), "");
  EXPECT_FALSE(bare->GetRpcService());
  EXPECT_TRUE(bare->GetLocalDataSinks().empty());
  EXPECT_TRUE(bare->GetLocalDataSources().empty());
  const qz::ExceptionType e = qz_test::Thrown([&] { bare->SetRpcServiceName("Pricer"); });
  EXPECT_EQ(qz_test::FirstText(e), "required object is missing");
  EXPECT_EQ(qz_test::FirstValue(e, "element"), "RemoteProcedureQuery");
}

TEST(SzqlDml, StatementsMissingTheirPartsAreNotWritten) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statement_ExecuteDatabase> execute(new Statement_ExecuteDatabase("e", module.Get()));
  Ptr<Statement_InsertInto> insert(new Statement_InsertInto("i", module.Get()));
  insert->SetSelect(Ptr<Select>());
  auto missing = [](const Statement& statement) {
    return qz_test::FirstValue(qz_test::Thrown([&] { statement.XmlWriteToBuffer(false, "s.xml"); }), "element");
  };
  EXPECT_EQ(missing(*execute), "Select");
  EXPECT_EQ(missing(*insert), "Select");
  execute->SetSelect(Ptr<Select>(new Select(execute.Get())));
  EXPECT_EQ(missing(*execute), "DatabaseQuery");
  execute->SetModifyMode(true);
  insert->SetModifyMode(true);
}

TEST(SzqlDml, WritingRefusesTextsThatCouldNotBeReadBack) {
  Ptr<Module> module(new Module("m"));
  const std::string control("a\x02", 2);
  Ptr<Statement_InsertMulti> multi(new Statement_InsertMulti("m", module.Get()));
  Ptr<ConditionalSink> sink(new ConditionalSink(multi.Get()));
  sink->SetSinkName(control);
  multi->GetSinksList().AddObject(sink);
  Ptr<Statement_SetVariable> set(new Statement_SetVariable("s", module.Get()));
  Ptr<VariableAssignment> assignment(new VariableAssignment(set.Get()));
  assignment->SetVariableName(control);
  set->GetAssignments().AddObject(assignment);
  Ptr<Statement_ExecuteDatabase> execute(new Statement_ExecuteDatabase("e", module.Get()));
  execute->SetSelect(Ptr<Select>(new Select(execute.Get())));
  execute->SetDatabaseQuery(Ptr<Statement_ExecuteDatabase::Query>(new Statement_ExecuteDatabase::Query()));
  execute->GetDatabaseQuery()->SetQueryText(control);
  for (const Statement* statement : {static_cast<const Statement*>(multi.Get()), static_cast<const Statement*>(set.Get()),
                                     static_cast<const Statement*>(execute.Get())}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { statement->XmlWriteToBuffer(false, "s.xml"); });
    EXPECT_EQ(qz_test::FirstText(e), "text is not XML character data") << statement->GetName();
  }

  // Blanks alone in texts kept exactly come back.
  sink->SetSinkName(" ");
  execute->GetDatabaseQuery()->SetQueryText("\t");
  Ptr<Module> back(new Module());
  module->GetStatements().AddObject(multi);
  module->GetStatements().AddObject(execute);
  back->XmlReadFromBuffer(module->XmlWriteToBuffer(true, "m.xml"), "m.xml");
  EXPECT_EQ(StatementNamed<Statement_InsertMulti>(*back, "m").GetSinksList().GetObjectByPos(0)->GetSinkName(), " ");
  EXPECT_EQ(StatementNamed<Statement_ExecuteDatabase>(*back, "e").GetDatabaseQuery()->GetQueryText(), "\t");
}

}  // namespace
