// Definition statements in memory (the module objects they name, their owned
// schema and function) and the expressions and functions statements share.

#include "qz_xml_parser/szql/szql_definition_statements.h"

#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_xml_parser/szql/szql_expression.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {

using qz::Ptr;
using namespace qz::szql;

const std::string kNs = "http://www.velmor.com/szql/2007/04/";
const std::string kCodeLoc =
    "<CodeLoc><StartOffset>0</StartOffset><Length>1</Length><LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc>";

Ptr<Module> Read(const std::string& content) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer("<ZqlFile xmlns='" + kNs + "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' Name='m'>" +
                                content + "</ZqlFile>",
                            "doc.xml");
  return module;
}

template <class Kind>
Kind& StatementAt(Module& module, unsigned int position) {
  return dynamic_cast<Kind&>(*module.GetStatements().GetObjectByPos(position));
}

TEST(SzqlDefinitions, LookUpTheirObjectsInTheModuleByName) {
  Ptr<Module> module = Read(
      "<InputStreams><Stream Name='Trades' Type='Input'><Origin>CreateStream</Origin></Stream></InputStreams>"
      "<NamedWindows><NamedWindow Name='W1'><Policy/></NamedWindow></NamedWindows>"
      "<Statements>"
      "<Statement Name='s1' xsi:type='CreateWindow'>" + kCodeLoc + "<Text/><Name> w1 </Name></Statement>"
      "<Statement Name='s2' xsi:type='CreateStream'>" + kCodeLoc + "<Text/><Type> input </Type><Name>TRADES</Name></Statement>"
      "<Statement Name='s3' xsi:type='CreateStream'>" + kCodeLoc + "<Text/><Type>Source</Type><Name>Trades</Name></Statement>"
      "<Statement Name='s4' xsi:type='CreateAdapter'>" + kCodeLoc + "<Text/><Name>Feed</Name></Statement>"
      "</Statements>");
  const Module& constModule = *module;
  EXPECT_EQ(StatementAt<Statement_CreateWindow>(*module, 0).GetNamedWindow().Get(), module->GetNamedWindow("W1").Get());
  const auto& stream = dynamic_cast<const Statement_CreateStream&>(*constModule.GetStatements().GetObjectByPos(1));
  EXPECT_EQ(stream.GetType(), StreamEnums::StreamInput);
  EXPECT_EQ(stream.GetStream().Get(), module->GetInputStream("Trades").Get());

  // Stream type 0 names no list: thrown, not logged.
  auto& unknown = StatementAt<Statement_CreateStream>(*module, 2);
  EXPECT_EQ(unknown.GetType(), StreamEnums::StreamUnknown);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  const qz::ExceptionType e = qz_test::Thrown([&] { unknown.GetStream(); });
  EXPECT_STREQ(e.what(), "invalid stream type");
  EXPECT_TRUE(e.GetMessageList()->empty());

  // A name the module lacks gives null, quietly.
  EXPECT_FALSE(StatementAt<Statement_AttachAdapter>(*module, 3).GetAdapter());
  EXPECT_TRUE(collector.GetLogMessages()->empty());

  // The setters store the name only; the lookup follows the module.
  Ptr<Variable> counter(new Variable("Counter", module.Get()));
  Ptr<Statement_CreateVariable> variable(new Statement_CreateVariable("v", module.Get()));
  variable->SetVariable(counter);
  EXPECT_EQ(variable->GetVariableName(), "Counter");
  EXPECT_FALSE(variable->GetVariable());
  module->GetVariables().AddObject(counter);
  EXPECT_EQ(variable->GetVariable().Get(), counter.Get());
  Ptr<ModuleParameter> limit(new ModuleParameter("Limit", module.Get()));
  module->GetModuleParameters().AddObject(limit);
  Ptr<Statement_CreateParameter> parameter(new Statement_CreateParameter("p", module.Get()));
  parameter->SetParameter(limit);
  EXPECT_EQ(parameter->GetParameter().Get(), limit.Get());
  Ptr<Statement_CreateStream> local(new Statement_CreateStream("l", module.Get()));
  local->SetStream(module->GetInputStream("trades"), StreamEnums::StreamLocal);
  EXPECT_EQ(local->GetStreamName(), "Trades");
  EXPECT_FALSE(local->GetStream()) << "looked up among the local streams";

  // Without a module every lookup fails.
  Ptr<Statement_CreateVariable> orphan(new Statement_CreateVariable("v", qz::Alias<Module>()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->GetVariable(); })), "parent object is not set");
  Ptr<Statement_CreateStream> orphanStream(new Statement_CreateStream("s", qz::Alias<Module>()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphanStream->GetStream(); })), "parent object is not set");
}

TEST(SzqlDefinitions, SchemaAndFunctionAreOwnedSharedByCopiesAndReplacedByReading) {
  Ptr<Module> module = Read(
      "<Statements><Statement Name='s' xsi:type='CreateSchema'>" + kCodeLoc +
      "<Text/><Name>Trade</Name><Schema Name='Trade'><Origin>File</Origin><Columns/></Schema></Statement>"
      "<Statement Name='f' xsi:type='CreateFunction'>" + kCodeLoc + "<Text/><Function Name='Spread'/></Statement>"
      "</Statements>");
  auto& schema = StatementAt<Statement_CreateSchema>(*module, 0);
  EXPECT_EQ(schema.GetSchema()->GetOrigin(), SchemaEnums::OriginFile) << "the Schema element's own origin";
  Ptr<Statement_CreateSchema> copy(new Statement_CreateSchema(schema));
  copy->GetSchema()->GetColumns().AddObject(Ptr<Column>(new Column("Price", copy->GetSchema().Get())));
  EXPECT_EQ(schema.GetSchema()->GetColumns().GetSize(), 1u);
  EXPECT_EQ(copy->GetSchema()->GetParent(), static_cast<qz::AliasTarget*>(&schema));

  // Without a schema there is nothing to write.
  Ptr<Statement_CreateSchema> empty(new Statement_CreateSchema("e", module.Get()));
  module->GetStatements().AddObject(empty);
  const qz::ExceptionType e = qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); });
  EXPECT_EQ(qz_test::FirstText(e), "required object is missing");
  EXPECT_EQ(qz_test::FirstValue(e, "element"), "Schema");
  module->GetStatements().RemoveObjectByName("e");

  // A new statement holds an unnamed function of its own, which cannot be
  // written; reading puts a new function in its place.
  Ptr<Statement_CreateFunction> function(new Statement_CreateFunction("g", module.Get()));
  const Ptr<Function> made = function->GetFunction();
  EXPECT_EQ(made->GetName(), "");
  EXPECT_EQ(made->GetParent(), static_cast<qz::AliasTarget*>(function.Get()));
  module->GetStatements().AddObject(function);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); })),
            "can't write required attribute");
  made->SetName("Spread2");
  Ptr<Module> back(new Module());
  back->XmlReadFromBuffer(module->XmlWriteToBuffer(false, "out.xml"), "out.xml");
  EXPECT_EQ(StatementAt<Statement_CreateFunction>(*back, 2).GetFunction()->GetName(), "Spread2");

  auto& read = StatementAt<Statement_CreateFunction>(*module, 1);
  const Ptr<Function> before = read.GetFunction();
  Ptr<Statement_CreateFunction> shared(new Statement_CreateFunction(read));
  EXPECT_EQ(shared->GetFunction(), before);
  read.XmlReadFromBuffer("<Statement xmlns='" + kNs + "' Name='f'>" + kCodeLoc + "<Text/><Function Name='Other'/></Statement>",
                         "again.xml");
  EXPECT_EQ(read.GetFunction()->GetName(), "Other");
  EXPECT_EQ(before->GetName(), "Spread");
  EXPECT_EQ(shared->GetFunction(), before);
}

TEST(SzqlExpression, WritesAndReadsItsTextAliasAndLocation) {
  Ptr<Expression> fresh(new Expression());
  const std::string written = fresh->XmlWriteToBuffer(false, "e.xml");
  EXPECT_EQ(written.find("ResultAlias"), std::string::npos);
  EXPECT_NE(written.find("<StartOffset>4294967295</StartOffset>"), std::string::npos);
  EXPECT_TRUE(fresh->GetLocalDataSources().empty());
  EXPECT_TRUE(fresh->GetLocalDataSinks().empty());

  for (const char* alias : {"", "avgPrice"}) {
    Ptr<Expression> expression(new Expression());
    expression->SetText("  a < b && c\r\n  ");
    expression->SetResultAlias(alias);
    expression->GetCodeLoc()->SetLineNum(4);
    Ptr<Expression> back(new Expression());
    back->XmlReadFromBuffer(expression->XmlWriteToBuffer(true, "e.xml"), "e.xml");
    EXPECT_EQ(back->GetText(), "  a < b && c\r\n  ");
    EXPECT_EQ(back->GetResultAlias(), alias);
    EXPECT_EQ(back->GetCodeLoc()->GetLineNum(), 4u);
    EXPECT_EQ(back->GetCodeLoc()->GetParent(), static_cast<qz::AliasTarget*>(back.Get()));
  }

  const std::string inner = "<CodeLoc><StartOffset>0</StartOffset><Length>1</Length><LineNum>1</LineNum><ColNum>1</ColNum></CodeLoc>";
  const struct {
    std::string content;
    const char* error;
  } bad[] = {
      {"<Text>x</Text>", "expected start element is not found"},
      {inner, "expected start element is not found"},
      {"<Text>x</Text>" + inner, "expected start element is not found"},
      {inner + "<Text>x</Text><Text>y</Text>", "expected end element is not found"},
  };
  for (const auto& c : bad) {
    Ptr<Expression> expression(new Expression());
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] {
                expression->XmlReadFromBuffer("<Expression xmlns='" + kNs + "'>" + c.content + "</Expression>", "e.xml");
              })),
              c.error)
        << c.content;
  }
}

TEST(SzqlExpression, CopiesShareTheLocationThatSetCodeLocTakesOver) {
  Ptr<Expression> first(new Expression());
  Ptr<Expression> copy(new Expression(*first));
  copy->GetCodeLoc()->SetLineNum(7);
  EXPECT_EQ(first->GetCodeLoc()->GetLineNum(), 7u);
  EXPECT_EQ(copy->GetCodeLoc()->GetParent(), static_cast<qz::AliasTarget*>(first.Get()));

  Ptr<Expression> other(new Expression());
  other->SetCodeLoc(first->GetCodeLoc());
  EXPECT_EQ(first->GetCodeLoc()->GetParent(), static_cast<qz::AliasTarget*>(other.Get()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { other->SetCodeLoc(Ptr<CodeLoc>()); })),
            "code location is required");
  EXPECT_EQ(other->GetCodeLoc(), first->GetCodeLoc());
}

TEST(SzqlExpression, RefusesToWriteAnAliasOrTextThatCannotBeRead) {
  Ptr<Expression> alias(new Expression());
  alias->SetResultAlias("a\x02");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { alias->XmlWriteToBuffer(false, "e.xml"); })),
            "text is not XML character data");
  Ptr<Expression> text(new Expression());
  text->SetText("\xC0\xAF");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { text->XmlWriteToBuffer(false, "e.xml"); })),
            "text is not XML character data");
}

}  // namespace
