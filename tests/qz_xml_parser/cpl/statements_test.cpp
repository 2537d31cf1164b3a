// Statement blocks, flow-graph layout objects and the CPL name rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/common/cpl_name_traits.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;

// CR LF and lone CRs as LF.
std::string LineEndsAsLf(std::string text) {
  for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at)) {
    if (at + 1 < text.size() && text[at + 1] == '\n') {
      text.erase(at, 1);
    } else {
      text[at] = '\n';
    }
  }
  return text;
}

// A module holding one block with the text, written (indented or not) and
// read back; gives the text read.
std::string TextAfterRoundTrip(const std::string& text, bool indent) {
  Ptr<Module> module(new Module("m"));
  Ptr<Statements> block(new Statements("q1", module.Get()));
  block->SetStatementsText(text);
  module->GetStatementBlocksList().AddObject(block);
  const std::string written = module->XmlWriteToBuffer(indent, "out");
  return ReadModule(written)->GetStatementBlocksList().GetObjectByName("q1")->GetStatementsText();
}

// Line ends may come back as LF (this reader happens to keep CRs inside
// CDATA; other XML parsers do not).
TEST(StatementBlock, TextReadsBackExactlyButForLineEnds) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"leading blank line, markup, CDATA ends, CR LF",
       "\n  select * from s where a < b && c = ']]>' ]]]]> ]]\r\nand d > 1;\r\n\n"},
      {"a lone CR", "a\rb"},
      {"blanks only", " \t\r\n "},
      {"a blank", " "},
      {"ends in ]]", "x]]"},
      {"empty", ""},
      {"not ASCII", "select '\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\x88' from s"},
  };
  for (const auto& c : cases) {
    for (bool indent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (indent ? ", indented" : ""));
      EXPECT_EQ(LineEndsAsLf(TextAfterRoundTrip(c.text, indent)), LineEndsAsLf(c.text));
    }
  }
}

TEST(StatementBlock, WritesOneCdataSectionOrAnEmptyElement) {
  Ptr<Statements> block(new Statements("q", qz::Alias<qz::AliasTarget>()));
  EXPECT_EQ(Written(*block), "<Query xmlns=\"" + CplNs() + "\" Name=\"q\"><QueryText/></Query>");
  block->SetStatementsText("a<b");
  EXPECT_EQ(Written(*block), "<Query xmlns=\"" + CplNs() + "\" Name=\"q\"><QueryText><![CDATA[a<b]]></QueryText></Query>");
}

// Every piece of character data inside "QueryText" counts, in order.
TEST(StatementBlock, ReadingJoinsEveryPieceOfText) {
  Ptr<Module> module = ReadModule(Sections(
      "", "<Queries><Query Name=\"q\"> <QueryText>a &amp; <![CDATA[<b>]]><!-- c --><i>d</i> e<![CDATA[]]></QueryText>\n"
          " trailing <!-- x --></Query></Queries>"));
  EXPECT_EQ(module->GetStatementBlocksList().GetObjectByPos(0)->GetStatementsText(), "a & <b>d e");
}

TEST(StatementBlock, RefusesToWriteTextXmlCannotCarry) {
  for (const std::string& text : {std::string("select 1\x01"), std::string("a\xff"), std::string("\xef\xbf\xbe")}) {
    SCOPED_TRACE(text);
    Ptr<Module> module(new Module("m"));
    Ptr<Statements> block(new Statements("Broken", module.Get()));
    block->SetStatementsText(text);
    module->GetStatementBlocksList().AddObject(block);
    const qz::ExceptionType e = qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out"); });
    EXPECT_EQ(qz_test::FirstText(e), "Statement block '{name}' holds a character XML cannot carry at byte {offset}");
    EXPECT_EQ(qz_test::FirstValue(e, "name"), "Broken");
  }
}

TEST(XmlText, FindsTheFirstCharacterXmlCannotCarry) {
  const struct {
    std::string text;
    size_t offset;
  } cases[] = {
      {"", std::string::npos},
      {"tab\tLF\nCR\r DEL\x7f", std::string::npos},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x88\xef\xbf\xbd", std::string::npos},  // 2, 3 and 4 bytes; U+FFFD
      {"ab\x01", 2},
      {std::string("a\0b", 3), 1},
      {"\x1f", 0},
      {"a\xc3", 1},              // cut short
      {"a\xc3(", 1},             // bad continuation
      {"\xc0\xaf", 0},           // overlong
      {"x\xed\xa0\x80", 1},      // a surrogate
      {"\xef\xbf\xbf", 0},       // U+FFFF
      {"\xf4\x90\x80\x80", 0},   // past U+10FFFF
      {"\x80", 0},               // a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qz::FindCharacterNotInXml(c.text), c.offset) << c.text;
  }
}

TEST(CplNameTraits, LettersDigitsAndUnderscoreAfterALetter) {
  for (const char* valid : {"A1", "a_b", "x9_", "q", "Zz"}) EXPECT_TRUE(qz::CplNameTraits::IsNameValid(valid)) << valid;
  for (const char* invalid : {"", "1a", "_a", "a-b", "a.b", "a b", " a", "\xc3\xa9t\xc3\xa9", "a\xe9"}) {
    EXPECT_FALSE(qz::CplNameTraits::IsNameValid(invalid)) << invalid;
  }
  EXPECT_FALSE(qz::CplNameTraits::NameLess("In1", "IN1"));
  EXPECT_FALSE(qz::CplNameTraits::NameLess("IN1", "in1"));
  EXPECT_TRUE(qz::CplNameTraits::NameLess("a", "B"));
}

// Names against the rule may be set in memory and are written unchanged; only
// reading refuses them.
TEST(CplNameTraits, AppliesWhenReadingOnly) {
  Ptr<Input> input(new Input("bad name", qz::Alias<qz::AliasTarget>()));
  const std::string text = Written(*input);
  EXPECT_NE(text.find("Name=\"bad name\""), std::string::npos);
  const qz::ExceptionType e = qz_test::Thrown([&] { ReadItem<Input>(text); });
  EXPECT_EQ(qz_test::FirstText(e), "malformed name");
  input->SetName("");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { Written(*input); })), "can't write required attribute");
}

TEST(FlowGraphObj, CoordinatesReadBackAndDefaultToZero) {
  Ptr<Module> module = ReadModule(ModuleDoc(
      "<Interface/><Body/><FlowGraphLayout><FlowGraphObj Name=\"a\"/>"
      "<FlowGraphObj Name=\"b\" x=\" -12.5\n\" y=\"1.#INF00\"/><FlowGraphObj Name=\"c\" x=\"-1.#IND00\"/>"
      "</FlowGraphLayout>"));
  const auto& objects = module->GetFlowGraphObjectsList();
  EXPECT_EQ(objects.GetObjectByName("a")->GetX(), 0);
  EXPECT_EQ(objects.GetObjectByName("b")->GetX(), -12.5);
  EXPECT_EQ(objects.GetObjectByName("b")->GetY(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(objects.GetObjectByName("c")->GetX()));
  const std::string text = Written(*objects.GetObjectByName("a"));
  EXPECT_EQ(text, "<FlowGraphObj xmlns=\"" + CplNs() + "\" Name=\"a\" x=\"0.000000\" y=\"0.000000\"/>");

  objects.GetObjectByName("a")->SetX(0.1234567);
  objects.GetObjectByName("a")->SetY(-3.25);
  Ptr<Module> again = ReadModule(Written(*module));
  EXPECT_EQ(again->GetFlowGraphObjectsList().GetObjectByName("a")->GetX(), 0.1234567);
  EXPECT_EQ(again->GetFlowGraphObjectsList().GetObjectByName("a")->GetY(), -3.25);
}

}  // namespace
