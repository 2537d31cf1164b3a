// The plan's DOT graph: text that cannot leave its quoted string, node names
// that grow and never repeat, connections without a consumer, and a plan of
// every primitive kind that round-trips in both forms and that dot accepts.
// The exact lines of whole plans are golden cases ("<case>.dot").
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/cpx_dot/cpx_to_dot_context.h"

namespace {

using qz::Ptr;
using qz::PtrView;
using Program = qz::CpxProgram<qz::CpxParserTypes_Basic>;
using QueryProcessor = qz::CpxQueryProcessor<qz::CpxQueryProcessorTypes_Basic>;
using SlotConnection = qz::CpxPrimitiveSlotConnection<qz::CpxQueryProcessorTypes_Basic>;

std::string Golden(const std::string& name) { return std::string(QZ_GOLDEN_DIR) + "/qp/" + name; }

Ptr<Program> ReadFile(const std::string& file) {
  Ptr<Program> program(new Program());
  program->XmlReadFromFile(file);
  return program;
}

Ptr<Program> ReadText(const std::string& text) {
  Ptr<Program> program(new Program());
  program->XmlReadFromBuffer(text, "plan.zqx");
  return program;
}

std::string Write(const Program& program, bool plain) {
  return qz_cpx_test::WrittenWith(program, plain ? std::vector<const char*>{"PlainText"} : std::vector<const char*>{});
}

std::string Draw(const Program& program) {
  std::ostringstream out;
  qz::CpxToDotContext(out).PrintDotProgram(PtrView<const Program>(&program));
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PlanDot, TextCannotEndItsQuotedString) {
  struct Row {
    const char* what;
    std::string text;
    std::string quoted;
  };
  const std::vector<Row> rows = {
      {"plain", "Q1", "Q1"},
      {"a kind's line break stays", "S\\nInput", "S\\nInput"},
      {"a double quote", "a\"b", "a\\\"b"},
      {"a line feed", "a\nb", "a\\nb"},
      {"an attribute smuggled in", "P\",color=\"red", "P\\\",color=\\\"red"},
      {"a closing backslash", "a\\", "a\\\\"},
      {"a backslash before a quote", "a\\\"b", "a\\\\\\\"b"},
      {"an escaped backslash before a quote", "a\\\\\"b", "a\\\\\\\"b"},
      {"a backslash before a line feed", "a\\\nb", "a\\\\\\nb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string quoted = qz::CpxToDotContext::Quoted(row.text);
    EXPECT_EQ(quoted, row.quoted);
    // Read as DOT reads a quoted string: an unescaped quote would end it.
    bool ended = false;
    for (size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] == '\\') {
        ++i;
      } else if (quoted[i] == '"') {
        ended = true;
      }
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
  }
}

TEST(PlanDot, NamesGiveNoWayOutOfTheirLabels) {
  Ptr<Program> program = ReadFile(Golden("dot_stream_filter.xml"));
  program->SetName("P\"];\nevil [label=\"x");
  const std::string drawn = Draw(*program);
  EXPECT_EQ(Lines(drawn).at(1), "  label=\"P\\\"];\\nevil [label=\\\"x\";");
  EXPECT_EQ(Lines(drawn).size(), 9u);
  if (!qz_test::HaveTool("dot")) GTEST_SKIP() << "dot is not installed";
  qz_test::TempFolder temp;
  qz_test::WriteFile(temp / "graph.dot", drawn);
  EXPECT_EQ(qz_test::Run("dot -Tsvg " + (temp / "graph.dot") + " >" + (temp / "graph.svg") + " 2>/dev/null"), 0);
  EXPECT_EQ(qz_test::ReadFile(temp / "graph.svg").find("<title>evil</title>"), std::string::npos);
}

TEST(PlanDot, EveryNamingMakesANewNameAndNamesGrowPastFourDigits) {
  Ptr<Program> program = ReadFile(Golden("dot_stream_filter.xml"));
  std::ostringstream out;
  qz::CpxToDotContext context(out);
  context.PrintDotProgram(PtrView<const Program>(program.Get()));
  out.str("");
  // The same plan again: new names, and the edge between the new ones.
  context.PrintDotProgram(PtrView<const Program>(program.Get()));
  const std::vector<std::string> lines = Lines(out.str());
  EXPECT_EQ(lines.at(0), "digraph d0004 {");
  EXPECT_EQ(lines.at(5), "    d0006->d0007[label=\"c1 (pr=0,tz=0)\"];");
  // A copy numbers on by itself.
  qz::CpxToDotContext copy(context);
  out.str("");
  copy.PrintDotProgram(PtrView<const Program>(program.Get()));
  EXPECT_EQ(Lines(out.str()).at(0), "digraph d0008 {");

  Ptr<Program> empty = ReadText(
      "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" Name=\"E\"><CompilerInfo><Item "
      "Name=\"Workspace\">ws1</Item></CompilerInfo></Program>");
  std::ostringstream many;
  qz::CpxToDotContext counting(many);
  for (int i = 0; i < 0xffff; ++i) counting.PrintDotProgram(PtrView<const Program>(empty.Get()));
  EXPECT_EQ(Lines(many.str()).back(), "}");
  EXPECT_EQ(Lines(many.str()).at(Lines(many.str()).size() - 3), "digraph dfffe {");
  many.str("");
  counting.PrintDotProgram(PtrView<const Program>(empty.Get()));
  counting.PrintDotProgram(PtrView<const Program>(empty.Get()));
  EXPECT_EQ(Lines(many.str()).at(0), "digraph dffff {");
  EXPECT_EQ(Lines(many.str()).at(3), "digraph d10000 {");
}

TEST(PlanDot, AConnectionWithoutConsumerGivesNoEdge) {
  Ptr<Program> program = ReadFile(Golden("dot_stream_filter.xml"));
  QueryProcessor* processor = dynamic_cast<QueryProcessor*>(program->GetModule("Q").Get());
  ASSERT_NE(processor, nullptr);
  auto slot = processor->GetPrimitive("F")->GetOutputSlot(0u);
  slot->GetSlotConnections().AddObject(Ptr<SlotConnection>(new SlotConnection("loose", processor)));
  const std::vector<std::string> lines = Lines(Draw(*program));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.at(5), "    d0002->d0003[label=\"c1 (pr=0,tz=0)\"];");
  EXPECT_EQ(lines.at(6), "    label=\"Q\";");
}

TEST(PlanDot, APlanOfEveryKindRoundTripsPlainAndPackedAndDotAcceptsItsGraph) {
  Ptr<Program> program = ReadFile(Golden("dot_every_kind.xml"));
  program->EnsureValid();
  const std::string plain = Write(*program, true);
  const std::string packed = Write(*program, false);
  EXPECT_NE(packed.find("QPData"), std::string::npos);
  EXPECT_EQ(packed.find("DBJoinerPrimitiveType"), std::string::npos);
  for (const std::string& written : {plain, packed}) {
    Ptr<Program> again = ReadText(written);
    again->EnsureValid();
    EXPECT_EQ(Write(*again, true), plain);
    EXPECT_EQ(Draw(*again), Draw(*program));
  }
  if (!qz_test::HaveTool("dot")) GTEST_SKIP() << "dot is not installed";
  qz_test::TempFolder temp;
  qz_test::WriteFile(temp / "graph.dot", Draw(*program));
  EXPECT_EQ(qz_test::Run("dot -Tsvg " + (temp / "graph.dot") + " >" + (temp / "graph.svg")), 0);
  EXPECT_NE(qz_test::ReadFile(temp / "graph.svg").find("Reset Aggregators"), std::string::npos);
}

}  // namespace
