// Visual flow graphs built in memory as the compiler builds them, copied,
// written and read back. Document round trips and reading errors are golden
// cases (golden/vf/).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "qz_xml_parser/visualflow/vf_test_types.h"

namespace {

using namespace vf_test;  // NOLINT: the instances' short names
using Query = qz::CplFlowStatementQuery<Basic>;
using ExecDB = qz::CplFlowStatementExecDB<Basic>;
using Delete = qz::CplFlowStatementDelete<Basic>;
using qz::Ptr;
using qz::VfQNameFor;

template <class K>
Ptr<K> NewStatement(Graph* graph, const std::string& name, const qz::XmlQName& type) {
  Ptr<Statement> made = Statement::CreateFromFactory(name, graph, type);
  return Ptr<K>(dynamic_cast<K*>(made.Get()));
}

// The graph of a module with one input, one query into a local stream, a
// database statement, a delete and two adapters, made the compiler's way.
Ptr<Graph> CompilerGraph() {
  Ptr<Graph> graph(new Graph("noname"));
  Ptr<Query> query = NewStatement<Query>(graph.Get(), "q1", VfQNameFor::GetStatementQueryType());
  Ptr<TextBlock> text(new qz::CplFlowTextBlockQuery<Basic>("t", query.Get(), VfQNameFor::GetTextBlockQueryType()));
  text->SetStartOffset("0");
  text->SetStartLineNumber("1");
  text->SetText("insert into Mid\nselect * from In where a < 3 & b > \"x\";\r\n");
  query->GetTextBlocksList().AddObject(text);
  query->GetSources().AddObject(Ptr<Source>(new Source("In", query.Get())));
  query->AddSink("Mid");
  query->AddSink("");
  graph->GetStatementsList().AddObject(query);

  Ptr<ExecDB> exec = NewStatement<ExecDB>(graph.Get(), "db1", VfQNameFor::GetStatementExecDBType());
  exec->SetSinkName("Db");
  exec->GetSources().AddObject(Ptr<Source>(new Source("Mid", exec.Get())));
  graph->GetStatementsList().AddObject(exec);

  Ptr<Delete> del = NewStatement<Delete>(graph.Get(), "d1", VfQNameFor::GetStatementDeleteType());
  del->SetWindowName("W");
  graph->GetStatementsList().AddObject(del);

  graph->GetStreamsList().AddObject(
      Ptr<Stream>(new qz::CplFlowStreamInput<Basic>("In", graph.Get(), VfQNameFor::GetStreamInputType())));
  graph->GetStreamsList().AddObject(
      Ptr<Stream>(new qz::CplFlowStreamLocal<Basic>("Mid", graph.Get(), VfQNameFor::GetStreamLocalType())));
  Ptr<Adapter> in(new Adapter("ReadIn", graph.Get()));
  in->SetDirection("input");
  in->SetStreamName("In");
  graph->GetAdaptersList().AddObject(in);
  Ptr<Adapter> off(new Adapter("Off", graph.Get()));
  off->SetEnabled(false);
  graph->GetAdaptersList().AddObject(off);
  return graph;
}

Ptr<Graph> ReadBack(const std::string& text, const std::string& uri = "doc.xml") {
  Ptr<Graph> graph(new Graph());
  graph->XmlReadFromBuffer(text, uri);
  return graph;
}

TEST(VfGraph, CompilerBuiltGraphReadsBackWithEveryField) {
  Ptr<Graph> graph = CompilerGraph();
  const std::string text = graph->XmlWriteToBuffer(true, "doc.xml");
  Ptr<Graph> back = ReadBack(text);
  EXPECT_EQ(back->XmlWriteToBuffer(true, "doc.xml"), text);

  EXPECT_EQ(back->GetName(), "noname");
  ASSERT_EQ(back->GetStatementsList().GetSize(), 3u);
  auto* query = dynamic_cast<Query*>(back->GetStatementsList().GetObjectByName("Q1").Get());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetParent(), back.Get());
  EXPECT_EQ(query->GetXsiType(), VfQNameFor::GetStatementQueryType());
  const TextBlock& block = *query->GetTextBlocksList().GetObjectByPos(0);
  EXPECT_EQ(block.GetText(), "insert into Mid\nselect * from In where a < 3 & b > \"x\";\r\n");
  EXPECT_EQ(block.GetStartOffset(), "0");
  EXPECT_EQ(block.GetParent(), query);
  EXPECT_EQ(query->GetSinks(), (std::vector<std::string>{"Mid", ""}));
  EXPECT_EQ(query->GetSources().GetObjectByPos(0)->GetSourceType(), "StreamOrWindow");

  auto* exec = dynamic_cast<ExecDB*>(back->GetStatementsList().GetObjectByPos(1).Get());
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec->GetServiceName(), "Db");
  EXPECT_EQ(exec->GetSources().GetObjectByPos(0)->GetName(), "Mid");
  auto* del = dynamic_cast<Delete*>(back->GetStatementsList().GetObjectByPos(2).Get());
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->GetWindowName(), "W");
  EXPECT_EQ(del->GetStreamName(), "");

  EXPECT_NE(dynamic_cast<qz::CplFlowStreamLocal<Basic>*>(back->GetStreamsList().GetObjectByName("mid").Get()), nullptr);
  EXPECT_TRUE(back->GetAdaptersList().GetObjectByName("ReadIn")->IsEnabled());
  EXPECT_FALSE(back->GetAdaptersList().GetObjectByName("Off")->IsEnabled());
  // Attribute order (canonical comparisons of the golden cases sort them).
  for (const char* element : {
           "<Statement Name=\"db1\" xsi:type=\"StatementExecDB\" ServiceName=\"Db\">",
           "<Statement Name=\"d1\" xsi:type=\"StatementDelete\" StreamName=\"\" WindowName=\"W\">",
           "<TextBlock Name=\"t\" xsi:type=\"TextBlockQuery\" StartOffset=\"0\" StartLineNumber=\"1\">",
           "<Source Name=\"In\" SourceType=\"StreamOrWindow\"/>",
           "<Stream Name=\"In\" xsi:type=\"StreamInput\"/>",
           "<Adapter Name=\"ReadIn\" Direction=\"input\" StreamName=\"In\"/>",
           "<Adapter Name=\"Off\" Direction=\"\" StreamName=\"\" Enabled=\"false\"/>",
       }) {
    EXPECT_NE(text.find(element), std::string::npos) << element << " in\n" << text;
  }
  EXPECT_EQ(text.find("SinkName"), std::string::npos);
}

TEST(VfGraph, ReadItemsRecordTheirDocumentAndLine) {
  Ptr<Graph> back = ReadBack(CompilerGraph()->XmlWriteToBuffer(true, "doc.xml"), "flow.xml");
  EXPECT_EQ(back->GetSourceFileUri(), "flow.xml");
  EXPECT_EQ(back->GetSourceFileLine(), 1u);
  const Stream& in = *back->GetStreamsList().GetObjectByName("In");
  EXPECT_EQ(in.GetSourceFileUri(), "flow.xml");
  EXPECT_GT(in.GetSourceFileLine(), back->GetStatementsList().GetObjectByPos(2)->GetSourceFileLine());
  EXPECT_EQ(in.GetSourceFileColumn(), 0u);
}

TEST(VfGraph, ReadingAppendsToWhatTheGraphHolds) {
  const std::string text = CompilerGraph()->XmlWriteToBuffer(false, "doc.xml");
  Ptr<Graph> graph(new Graph("keep"));
  graph->GetAdaptersList().AddObject(Ptr<Adapter>(new Adapter("Earlier", graph.Get())));
  graph->XmlReadFromBuffer(text, "doc.xml");
  ASSERT_EQ(graph->GetAdaptersList().GetSize(), 3u);
  EXPECT_EQ(graph->GetAdaptersList().GetObjectByPos(0)->GetName(), "Earlier");
  EXPECT_EQ(graph->GetName(), "noname");
  // A second pass meets its first statement again.
  EXPECT_EQ(qz_test::FailureOf([&] { graph->XmlReadFromBuffer(text, "doc.xml"); }),
            "Error: Duplicate object: 'q1' at line 1 in file doc.xml");
  EXPECT_EQ(graph->GetStatementsList().GetSize(), 3u);
}

// Whatever the writer lets through, the reader takes back: what the reader
// would refuse or change is refused when written.
TEST(VfGraph, WritingRefusesWhatCouldNotBeReadBack) {
  const struct {
    const char* what;
    std::function<void(Graph&)> spoil;
    const char* failure;
  } cases[] = {
      {"graph name", [](Graph& g) { g.SetName("1abc"); }, "malformed name"},
      {"empty graph name", [](Graph& g) { g.SetName(""); }, "can't write required attribute"},
      {"statement name",
       [](Graph& g) { g.GetStatementsList().GetObjectByPos(0)->SetName("a b"); }, "malformed name"},
      {"adapter name", [](Graph& g) { g.GetAdaptersList().GetObjectByPos(0)->SetName("-x"); }, "malformed name"},
      {"empty source name",
       [](Graph& g) { dynamic_cast<ExecDB&>(*g.GetStatementsList().GetObjectByName("db1")).GetSources().GetObjectByPos(0)->SetName(""); },
       "can't write required attribute"},
      {"untyped statement",
       [](Graph& g) { g.GetStatementsList().AddObject(Ptr<Statement>(new Statement("plain", &g))); },
       "can't write object with given xsi type"},
      {"stream of a statement type",
       [](Graph& g) {
         g.GetStreamsList().AddObject(
             Ptr<Stream>(new qz::CplFlowStreamInput<Basic>("x", &g, VfQNameFor::GetStatementQueryType())));
       },
       "can't write object with given xsi type"},
      {"sink with blanks",
       [](Graph& g) { dynamic_cast<Query&>(*g.GetStatementsList().GetObjectByName("q1")).AddSink(" Out"); },
       "sink name has leading or trailing blanks"},
      {"renamed behind the list's back",
       [](Graph& g) { g.GetStreamsList().GetObjectByName("Mid")->SetName("IN"); },
       "Duplicate object: '{name}' at line {line} in file {file}"},
  };
  for (const auto& c : cases) {
    Ptr<Graph> graph = CompilerGraph();
    c.spoil(*graph);
    const qz::ExceptionType e = qz_test::Thrown([&] { graph->XmlWriteToBuffer(false, "doc.xml"); });
    EXPECT_EQ(qz_test::FirstText(e), c.failure) << c.what;
  }
}

TEST(VfGraph, CopiesShareTheirItemsWhichKeepNamingTheFirstOwner) {
  Ptr<Graph> graph = CompilerGraph();
  Ptr<Graph> copy(new Graph(*graph));
  copy->GetAdaptersList().GetObjectByName("ReadIn")->SetEnabled(false);
  EXPECT_FALSE(graph->GetAdaptersList().GetObjectByName("ReadIn")->IsEnabled());
  EXPECT_EQ(copy->GetAdaptersList().GetObjectByName("ReadIn")->GetParent(), graph.Get());
  EXPECT_EQ(copy->GetStatementsList().Compare(graph->GetStatementsList()), 0);

  // Statements copy the same way: the query's copy holds the very sources.
  auto* query = dynamic_cast<Query*>(graph->GetStatementsList().GetObjectByPos(0).Get());
  ASSERT_NE(query, nullptr);
  Ptr<Query> queryCopy(new Query(*query));
  queryCopy->GetSources().GetObjectByPos(0)->SetSourceType("Window");
  EXPECT_EQ(query->GetSources().GetObjectByPos(0)->GetSourceType(), "Window");
  EXPECT_EQ(queryCopy->GetSources().GetObjectByPos(0)->GetParent(), query);
  EXPECT_EQ(queryCopy->GetSinks(), query->GetSinks());
  *queryCopy = *queryCopy;
  EXPECT_EQ(queryCopy->GetSources().GetSize(), 1u);

  // The first graph goes: its shared items live on, their parent link unset.
  qz::Alias<Statement> shared(query);
  qz::Alias<Graph> first(graph.Get());
  graph.Reset();
  EXPECT_EQ(first.Get(), nullptr);
  ASSERT_NE(shared.Get(), nullptr);
  EXPECT_FALSE(shared->HasParent());
  EXPECT_EQ(qz_test::FailureOf([&] { shared->GetParent(); }), "Error: parent object is not set");
  EXPECT_EQ(queryCopy->GetSources().GetObjectByPos(0)->GetParent(), query) << "the query itself lives on";
  copy.Reset();
  queryCopy.Reset();
  EXPECT_EQ(shared.Get(), nullptr) << "released with its last holder";
}

TEST(VfGraph, AssignmentAndListSettersShareAndRelease) {
  Ptr<Graph> a = CompilerGraph();
  Ptr<Graph> b(new Graph("b"));
  Ptr<Statement> onlyB = Statement::CreateFromFactory("c", b.Get(), VfQNameFor::GetStatementCommentType());
  b->GetStatementsList().AddObject(onlyB);
  qz::Alias<Statement> onlyA(a->GetStatementsList().GetObjectByPos(0).Get());
  *a = *b;
  EXPECT_EQ(onlyA.Get(), nullptr) << "held by a alone, released by the assignment";
  EXPECT_EQ(a->GetName(), "b");
  EXPECT_EQ(a->GetStatementsList().GetObjectByName("c"), onlyB);
  EXPECT_EQ(a->GetStreamsList().GetSize(), 0u);

  Ptr<Graph> c(new Graph("c"));
  c->SetStatementsList(b->GetStatementsList());
  EXPECT_EQ(c->GetStatementsList().GetObjectByName("C")->GetParent(), b.Get());
}

TEST(VfGraph, ExecDBHasOneNameForSinkAndService) {
  Ptr<Graph> graph(new Graph("g"));
  Ptr<ExecDB> exec = NewStatement<ExecDB>(graph.Get(), "e", VfQNameFor::GetStatementExecDBType());
  exec->SetSinkName("db1");
  EXPECT_EQ(exec->GetServiceName(), "db1");
  exec->SetServiceName("db2");
  EXPECT_EQ(exec->GetSinkName(), "db2");
}

TEST(VfGraph, CommentsAreWrittenBeforeTheirElementAndNotReadBack) {
  Ptr<Graph> graph = CompilerGraph();
  graph->SetComment("module m");
  graph->GetStreamsList().GetObjectByPos(0)->SetComment("input");
  const std::string text = graph->XmlWriteToBuffer(false, "doc.xml");
  EXPECT_EQ(text.find("<!--module m--><FlowGraph"), 0u) << text;
  EXPECT_NE(text.find("<!--input--><Stream Name=\"In\""), std::string::npos) << text;
  Ptr<Graph> back = ReadBack(text);
  EXPECT_EQ(back->GetComment(), "");
  EXPECT_EQ(back->GetStreamsList().GetObjectByPos(0)->GetComment(), "");
}

// The full fixture through qz_doc_tool: a second pass gives the same bytes,
// and xmllint takes the output.
TEST(VfDocTool, RoundTripIsStableAndWellFormed) {
  if (!qz_test::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  qz_test::TempFolder temp;
  const std::string input = std::string(QZ_GOLDEN_DIR) + "/vf/every_kind.xml";
  const std::string first = temp / "first.xml";
  const std::string second = temp / "second.xml";
  const std::string tool = std::string("'") + QZ_DOC_TOOL_PATH + "' rt vf ";
  ASSERT_EQ(qz_test::Run(tool + "'" + input + "' '" + first + "'"), 0);
  ASSERT_EQ(qz_test::Run(tool + "'" + first + "' '" + second + "'"), 0);
  EXPECT_EQ(qz_test::ReadFile(first), qz_test::ReadFile(second));
  EXPECT_EQ(qz_test::Run("xmllint --noout '" + first + "'"), 0);

  Ptr<Graph> graph(new Graph());
  graph->XmlReadFromFile(input);
  auto* query = dynamic_cast<Query*>(graph->GetStatementsList().GetObjectByName("q1").Get());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetSinks(), (std::vector<std::string>{"out1", ""}));
  EXPECT_EQ(query->GetTextBlocksList().GetObjectByName("trail")->GetText(), "  -- done  ");
  EXPECT_EQ(graph->GetStatementsList().GetSize(), 11u);
  EXPECT_EQ(graph->GetStreamsList().GetSize(), 3u);
}

}  // namespace
