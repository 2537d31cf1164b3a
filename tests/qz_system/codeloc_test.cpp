#include "qz_system/qz_codeloc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_obj_with_codelocs.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::CodeLoc;
using qz::CodeLoc_set;
using qz::XmlQName;
using qz::XmlReaderContext;
using qz::XmlWriterContext;
using qz_test::Thrown;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using testing::ElementsAre;

const std::string kCpx = "http://www.velmor.com/cpx/2004/03/";

// line, column, length, start, statement, zql path, workspace, OS path
CodeLoc Loc(unsigned line, unsigned column, const std::string& path = "m1", unsigned statement = 1) {
  return CodeLoc(line, column, 0, 0, statement, path, "ws", "/src/" + path + ".zql");
}

CodeLoc Ranged(unsigned start, unsigned length, const std::string& osPath = "/src/a.zql") {
  return CodeLoc(3, 4, length, start, 2, "m1", "ws", osPath);
}

std::vector<CodeLoc> Elements(const CodeLoc_set& set) {
  return std::vector<CodeLoc>(set.GetCodeLocsSet().begin(), set.GetCodeLocsSet().end());
}

// Writes the set as a document of its own.
std::string WriteSet(const CodeLoc_set& set) {
  std::string text;
  {
    XmlWriterContext context(text, "set.xml");
    set.XmlWrite(context);
  }
  return text;
}

// Reads a document whose root is a CodeLocs element into the set.
void ReadSet(CodeLoc_set& set, const std::string& text) {
  XmlReaderContext context(text.data(), static_cast<unsigned>(text.size()));
  context.FindNextElement();
  set.XmlRead(context);
  context.EnsureEOF();
}

std::string Doc(const std::string& content) { return "<CodeLocs xmlns='" + kCpx + "'>" + content + "</CodeLocs>"; }

TEST(CodeLoc, OrderingIgnoresWorkspaceOsPathRangeAndFullName) {
  const CodeLoc a(5, 6, 10, 100, 3, "m1", "ws1", "/a.zql");
  const CodeLoc b(5, 6, 99, 7, 3, "m1", "ws2", "/b.zql");
  EXPECT_EQ(CodeLoc::Compare(a, b), 0);
  EXPECT_NE(a.GetFullStatementName(), b.GetFullStatementName());

  CodeLoc_set set;
  set.Insert(a);
  set.Insert(b);
  ASSERT_EQ(set.GetSize(), 1u);
  EXPECT_EQ(set.GetCodeLocsSet().begin()->GetWorkspaceName(), "ws1");
  EXPECT_EQ(set.GetCodeLocsSet().begin()->GetLength(), 10u);
}

TEST(CodeLoc, OrderingFieldByField) {
  CodeLoc input = Loc(1, 1);
  input.SetIsQueryInput(true);
  CodeLoc output = Loc(1, 1);
  output.SetIsQueryOutput(true);
  struct Case {
    const char* what;
    CodeLoc smaller;
    CodeLoc larger;
  };
  const std::vector<Case> cases = {
      {"path before line", Loc(90, 1, "a"), Loc(1, 1, "b")},
      {"line", Loc(1, 9), Loc(2, 1)},
      {"column", Loc(2, 1), Loc(2, 3)},
      {"statement", Loc(2, 3, "m1", 1), Loc(2, 3, "m1", 2)},
      {"query input last", Loc(1, 1), input},
      {"query output last", Loc(1, 1), output},
      {"input outranks output", output, input},
  };
  for (const Case& c : cases) {
    EXPECT_LT(CodeLoc::Compare(c.smaller, c.larger), 0) << c.what;
    EXPECT_GT(CodeLoc::Compare(c.larger, c.smaller), 0) << c.what;
    EXPECT_TRUE(qz::Less_CodeLoc()(c.smaller, c.larger)) << c.what;
  }
  // Numbers and flags give exactly -1 or 1; the paths give the string comparison.
  EXPECT_EQ(CodeLoc::Compare(Loc(1, 1), Loc(7, 1)), -1);
  EXPECT_EQ(CodeLoc::Compare(input, Loc(1, 1)), 1);
  EXPECT_EQ(CodeLoc::Compare(Loc(1, 1, "a"), Loc(1, 1, "abc")), std::string("a").compare("abc"));
}

TEST(CodeLoc, ValidityNeedsThreeStringsAndForStatementsThreeNumbers) {
  EXPECT_TRUE(Loc(1, 1).IsValid());
  EXPECT_TRUE(Loc(1, 1).IsValidStatement());
  EXPECT_FALSE(CodeLoc("m1", "ws", "").IsValid());
  EXPECT_FALSE(CodeLoc("", "ws", "/a").IsValid());
  EXPECT_FALSE(CodeLoc("m1", "", "/a").IsValid());
  EXPECT_TRUE(CodeLoc("m1", "ws", "/a").IsValid());
  EXPECT_FALSE(CodeLoc("m1", "ws", "/a").IsValidStatement());
  EXPECT_FALSE(Loc(1, 0).IsValidStatement());
  EXPECT_FALSE(Loc(1, 1, "m1", 0).IsValidStatement());
}

TEST(CodeLoc, ExtendCoversBothRanges) {
  struct Case {
    unsigned start, length;  // this range
    CodeLoc other;
    unsigned wantStart, wantLength;
  };
  const std::vector<Case> cases = {
      {10, 5, Ranged(5, 3), 5, 10},      // [10,15) + [5,8)   -> [5,15)
      {10, 5, Ranged(12, 18), 10, 20},   // [10,15) + [12,30) -> [10,30)
      {10, 5, Ranged(2, 40), 2, 40},     // inside the other
      {10, 5, Ranged(11, 2), 10, 5},     // the other inside
      {10, 5, Ranged(0, 50, ""), 10, 5}, // invalid other: no change
  };
  for (const Case& c : cases) {
    CodeLoc loc(7, 8, c.length, c.start, 9, "m9", "", "");  // need not be valid itself
    loc.Extend(c.other);
    EXPECT_EQ(loc.GetStartOffset(), c.wantStart) << c.start << "+" << c.other.GetStartOffset();
    EXPECT_EQ(loc.GetLength(), c.wantLength) << c.start << "+" << c.other.GetStartOffset();
    EXPECT_EQ(loc.GetLineNumber(), 7u);
    EXPECT_EQ(loc.GetColumnNumber(), 8u);
    EXPECT_EQ(loc.GetStatementNumber(), 9u);
    EXPECT_EQ(loc.GetZqlPath(), "m9");
  }
}

TEST(CodeLoc, FullStatementName) {
  EXPECT_EQ(CodeLoc(1, 1, 0, 0, 7, "m1/m2", "ws", "/x").GetFullStatementName(), "ws/m1/m2/7");
  EXPECT_EQ(CodeLoc(1, 1, 0, 0, 3, "", "ws", "/x").GetFullStatementName(), "ws/3");
  EXPECT_EQ(CodeLoc(1, 1, 0, 0, 4294967295u, "/a//b/", "w", "").GetFullStatementName(), "w/a/b/4294967295");
  EXPECT_EQ(CodeLoc("m1", "ws", "/x").GetFullStatementName(), "ws/m1/0");
  EXPECT_EQ(CodeLoc().GetFullStatementName(), "");

  CodeLoc loc(1, 1, 0, 0, 7, "m1", "ws", "/x");
  CodeLoc copy(loc);
  CodeLoc assigned;
  assigned = loc;
  EXPECT_EQ(copy.GetFullStatementName(), "ws/m1/7");
  EXPECT_EQ(assigned.GetFullStatementName(), "ws/m1/7");
}

TEST(CodeLoc, SameStatementComparesWorkspacePathAndNumber) {
  const CodeLoc a(1, 1, 0, 0, 4, "m1", "ws", "/a");
  EXPECT_TRUE(a.IsSameStatement(CodeLoc(9, 9, 5, 5, 4, "m1", "ws", "/other")));
  EXPECT_FALSE(a.IsSameStatement(CodeLoc(1, 1, 0, 0, 4, "m1", "WS", "/a")));
  EXPECT_FALSE(a.IsSameStatement(CodeLoc(1, 1, 0, 0, 4, "m2", "ws", "/a")));
  EXPECT_FALSE(a.IsSameStatement(CodeLoc(1, 1, 0, 0, 5, "m1", "ws", "/a")));

  CodeLoc_set set;
  set.Insert(CodeLoc(1, 1, 0, 0, 1, "m1", "ws", "/a"));
  set.Insert(a);
  EXPECT_TRUE(set.IsSameStatement(CodeLoc(30, 1, 0, 0, 4, "m1", "ws", "")));
  EXPECT_FALSE(set.IsSameStatement(CodeLoc(30, 1, 0, 0, 2, "m1", "ws", "")));
  CodeLoc_set other;
  other.Insert(CodeLoc(1, 1, 0, 0, 2, "m1", "ws", ""));
  EXPECT_FALSE(set.IsSameStatement(other));
  other.Insert(CodeLoc(8, 1, 0, 0, 4, "m1", "ws", ""));
  EXPECT_TRUE(set.IsSameStatement(other));
  EXPECT_FALSE(set.IsSameStatement(CodeLoc_set()));
}

TEST(CodeLocSet, GoodLocationPrefersLineAndColumn) {
  CodeLoc_set set;
  EXPECT_EQ(&set.GetGoodCodeLoc(), &CodeLoc_set().GetGoodCodeLoc());  // the one empty location
  const CodeLoc& empty = set.GetGoodCodeLoc();
  EXPECT_EQ(empty.GetZqlPath(), "");
  EXPECT_EQ(empty.GetWorkspaceName(), "");
  EXPECT_EQ(empty.GetOSPath(), "");
  EXPECT_EQ(empty.GetLineNumber() + empty.GetColumnNumber() + empty.GetStatementNumber(), 0u);
  EXPECT_FALSE(empty.IsQueryInput() || empty.IsQueryOutput());
  EXPECT_EQ(empty.GetFullStatementName(), "");

  set.Insert(Loc(0, 5, "b"));
  set.Insert(Loc(0, 0, "c"));
  EXPECT_EQ(set.GetGoodCodeLoc().GetZqlPath(), "b");  // no location is good: the first
  set.Insert(Loc(4, 2, "d"));
  set.Insert(Loc(9, 2, "e"));
  EXPECT_EQ(set.GetGoodCodeLoc().GetZqlPath(), "d");
  set.Insert(Loc(4, 0, "a"));
  EXPECT_EQ(set.GetGoodCodeLoc().GetZqlPath(), "d");
}

TEST(CodeLocSet, GoodnessAndValidity) {
  CodeLoc_set set;
  EXPECT_TRUE(set.AreCodeLocsGood(true));
  EXPECT_TRUE(set.IsValid());
  set.Insert(Loc(2, 3));
  EXPECT_TRUE(set.AreCodeLocsGood(true));
  set.Insert(CodeLoc(4, 0, 0, 0, 1, "m1", "ws", ""));
  EXPECT_FALSE(set.AreCodeLocsGood(true));
  EXPECT_TRUE(set.AreCodeLocsGood(false));
  EXPECT_FALSE(set.IsValid());
}

TEST(CodeLocSet, ConstructionCopyAndFirsts) {
  CodeLoc_set one(Loc(5, 1), false);
  EXPECT_EQ(one.GetSize(), 1u);
  EXPECT_FALSE(one.GetUseCodeLocsForOrdering());
  EXPECT_TRUE(CodeLoc_set().GetUseCodeLocsForOrdering());

  CodeLoc_set::Set plain{Loc(9, 1), Loc(2, 1)};
  CodeLoc_set two(plain, true);
  EXPECT_EQ(two.GetSize(), 2u);
  CodeLoc_set copy(two);
  copy.SetUseCodeLocsForOrdering(false);
  one = copy;
  EXPECT_EQ(one.GetSize(), 2u);
  EXPECT_FALSE(one.GetUseCodeLocsForOrdering());

  EXPECT_LT(CodeLoc_set::CompareFirsts(two, CodeLoc_set(Loc(3, 1), true)), 0);
  EXPECT_EQ(CodeLoc_set::CompareFirsts(two, CodeLoc_set(Loc(2, 1), true)), 0);
  two.Insert(CodeLoc_set::Set{Loc(1, 1), Loc(9, 1)});
  EXPECT_EQ(two.GetSize(), 3u);
  EXPECT_GT(CodeLoc_set::CompareFirsts(CodeLoc_set(Loc(3, 1), true), two), 0);
}

TEST(CodeLocSet, SettingAFlagRebuildsAndMerges) {
  CodeLoc flagged = Loc(3, 3);
  flagged.SetIsQueryInput(true);
  CodeLoc_set set;
  set.Insert(Loc(3, 3));
  set.Insert(flagged);
  set.Insert(Loc(1, 1));
  ASSERT_EQ(set.GetSize(), 3u);

  set.SetIsQueryInput(true);
  ASSERT_EQ(set.GetSize(), 2u);
  for (const CodeLoc& loc : set.GetCodeLocsSet()) EXPECT_TRUE(loc.IsQueryInput());
  set.SetIsQueryOutput(true);
  for (const CodeLoc& loc : set.GetCodeLocsSet()) EXPECT_TRUE(loc.IsQueryOutput());
  // The rebuilt set is still ordered and searchable.
  CodeLoc probe = Loc(3, 3);
  probe.SetIsQueryInput(true);
  probe.SetIsQueryOutput(true);
  EXPECT_EQ(set.GetCodeLocsSet().count(probe), 1u);
}

TEST(CodeLocXml, WritesPlanNamespaceAndOnlySetFlags) {
  CodeLoc plain(4, 7, 12, 30, 2, "p/m1", "ws", "/src/m1.zql");
  CodeLoc flagged(5, 1, 0, 0, 2, "p/m1", "ws", "/src/m1.zql");
  flagged.SetIsQueryOutput(true);
  CodeLoc_set set;
  set.Insert(plain);
  set.Insert(flagged);
  EXPECT_EQ(WriteSet(set),
            "<CodeLocs xmlns=\"" + kCpx +
                "\"><CodeLoc><Workspace>ws</Workspace><ZqlPath>p/m1</ZqlPath><OsPath>/src/m1.zql</OsPath>"
                "<LineNum>4</LineNum><ColNum>7</ColNum><StatementNum>2</StatementNum></CodeLoc>"
                "<CodeLoc><Workspace>ws</Workspace><ZqlPath>p/m1</ZqlPath><OsPath>/src/m1.zql</OsPath>"
                "<LineNum>5</LineNum><ColNum>1</ColNum><StatementNum>2</StatementNum>"
                "<IsQueryOutput>true</IsQueryOutput></CodeLoc></CodeLocs>");
  EXPECT_EQ(std::string(qz::GetCpxNamespaceUri()), kCpx);
  EXPECT_EQ(plain.GetXmlElementName(), XmlQName("CodeLoc", kCpx, ""));
  EXPECT_EQ(CodeLoc_set::GetCodeLocsListName(), XmlQName("CodeLocs", kCpx, ""));
}

TEST(CodeLocXml, SetRoundTrip) {
  CodeLoc in(1, 2, 5, 6, 3, "p/a", "ws1", "/a.zql");
  in.SetIsQueryInput(true);
  CodeLoc both(7, 8, 0, 0, 9, "p/b", "ws2", "/b.zql");
  both.SetIsQueryInput(true);
  both.SetIsQueryOutput(true);
  CodeLoc_set written;
  written.Insert(in);
  written.Insert(both);
  written.Insert(CodeLoc(1, 2, 0, 0, 3, "", "ws3", ""));

  CodeLoc_set read;
  ReadSet(read, WriteSet(written));
  ASSERT_EQ(read.GetSize(), 3u);
  const std::vector<CodeLoc> w = Elements(written);
  const std::vector<CodeLoc> r = Elements(read);
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(CodeLoc::Compare(w[i], r[i]), 0) << i;
    EXPECT_EQ(r[i].GetWorkspaceName(), w[i].GetWorkspaceName());
    EXPECT_EQ(r[i].GetOSPath(), w[i].GetOSPath());
    EXPECT_EQ(r[i].GetFullStatementName(), w[i].GetFullStatementName());
    EXPECT_EQ(r[i].IsQueryInput(), w[i].IsQueryInput());
    EXPECT_EQ(r[i].IsQueryOutput(), w[i].IsQueryOutput());
    EXPECT_EQ(r[i].GetLength(), 0u);  // the range is not written
    EXPECT_EQ(r[i].GetStartOffset(), 0u);
  }
  EXPECT_EQ(WriteSet(read), WriteSet(written));
}

TEST(CodeLocXml, ReadingAddsMergesAndDefaultsMissingChildren) {
  CodeLoc_set set;
  set.Insert(CodeLoc(2, 2, 0, 0, 0, "m", "first", ""));
  ReadSet(set, Doc("<CodeLoc><ZqlPath>m</ZqlPath><LineNum>2</LineNum><ColNum>2</ColNum></CodeLoc>"
                   "<CodeLoc/>"
                   "<CodeLoc><Workspace>w</Workspace><IsQueryInput> Yes </IsQueryInput></CodeLoc>"
                   "<CodeLoc></CodeLoc>"));
  const std::vector<CodeLoc> locs = Elements(set);
  ASSERT_EQ(locs.size(), 3u);
  EXPECT_EQ(locs[0].GetWorkspaceName(), "");  // the empty location
  EXPECT_EQ(locs[0].GetFullStatementName(), "/0");  // generated by the read
  EXPECT_TRUE(locs[1].IsQueryInput());
  EXPECT_EQ(locs[1].GetFullStatementName(), "w/0");
  EXPECT_EQ(locs[2].GetWorkspaceName(), "first");  // held before, so it stays

  CodeLoc_set empty;
  ReadSet(empty, "<CodeLocs xmlns='" + kCpx + "'/>");
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(CodeLocXml, BadValuesFailWithConversionAndContentMessages) {
  struct Case {
    const char* child;
    const char* type;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"<LineNum>abc</LineNum>", "uint32", "abc"},
      {"<ColNum>-1</ColNum>", "uint32", "-1"},
      {"<StatementNum>4294967296</StatementNum>", "uint32", "4294967296"},
      {"<IsQueryOutput>maybe</IsQueryOutput>", "bool", "maybe"},
  };
  for (const Case& c : cases) {
    CodeLoc_set set;
    qz::ExceptionType e = Thrown([&] {
      ReadSet(set, Doc(std::string("<CodeLoc><ZqlPath>z</ZqlPath></CodeLoc><CodeLoc>") + c.child + "</CodeLoc>"));
    });
    EXPECT_THAT(Texts(e), ElementsAre("The value '{Value}' is not expected for type '{Type}'",
                                      "Invalid element content value"))
        << c.child;
    EXPECT_EQ(ValueOf(e, 0, "Type"), c.type);
    EXPECT_EQ(ValueOf(e, 1, "value"), c.value);
    EXPECT_EQ(set.GetSize(), 1u) << "the location read before the failure stays";
  }
}

TEST(CodeLocXml, StructuralErrors) {
  struct Case {
    std::string document;
    const char* message;
  };
  const std::vector<Case> cases = {
      // out of the table's order: not read, so the end of CodeLoc is missing
      {Doc("<CodeLoc><LineNum>1</LineNum><Workspace>w</Workspace></CodeLoc>"), "expected end element is not found"},
      {Doc("<CodeLoc><Unknown>1</Unknown></CodeLoc>"), "expected end element is not found"},
      {Doc("<CodeLoc/><Other/>"), "expected start element is not found"},
      {"<Other xmlns='" + kCpx + "'/>", "expected start element is not found"},
      {"<CodeLocs><CodeLoc/></CodeLocs>", "expected start element is not found"},  // no namespace
  };
  for (const Case& c : cases) {
    CodeLoc_set set;
    qz::ExceptionType e = Thrown([&] { ReadSet(set, c.document); });
    ASSERT_FALSE(Texts(e).empty()) << c.document;
    EXPECT_EQ(Texts(e).back(), c.message) << c.document;
  }
}

// An object that carries its locations inside its own element.
class Node : public qz::XmlPtrObject, public qz::ObjectWithCodeLocs {
 public:
  using ObjectWithCodeLocs::ObjectWithCodeLocs;
  XmlQName GetXmlElementName() const override { return XmlQName("Node", "urn:test", ""); }

 protected:
  void DoReadContent(XmlReaderContext& context) override {
    XmlObject::DoReadContent(context);
    ReadXmlCodeLocs(context);
  }
  void DoWriteContent(XmlWriterContext& context) const override { WriteXmlCodeLocs(context); }
};

std::string WriteNode(const Node& node, const char* option) {
  std::string text;
  {
    XmlWriterContext context(text, "node.xml");
    if (option != nullptr) context.SetOption("ThrowOnMissingCodeLoc", option);
    node.XmlWrite(context);
  }
  return text;
}

TEST(ObjectWithCodeLocs, MissingLocationsAreAnErrorOnlyWhenAskedExactly) {
  qz::Ptr<Node> node(new Node);
  for (const char* option : {static_cast<const char*>(nullptr), "TRUE", "1", "yes", "true ", ""}) {
    EXPECT_EQ(WriteNode(*node, option), "<Node xmlns=\"urn:test\"/>") << (option ? option : "unset");
  }
  qz::ExceptionType e = Thrown([&] { WriteNode(*node, "true"); });
  EXPECT_THAT(Texts(e), ElementsAre("The code loc is missing"));

  node->AddCodeLoc(Loc(1, 2));
  // Inside a foreign default namespace the writer picks a prefix for the plan one.
  EXPECT_THAT(WriteNode(*node, "true"), testing::HasSubstr("<ns1:CodeLocs xmlns:ns1=\"" + kCpx + "\"><ns1:CodeLoc>"));
}

TEST(ObjectWithCodeLocs, XmlRoundTripAndOptionalElement) {
  qz::Ptr<Node> written(new Node(CodeLoc_set(CodeLoc_set::Set{Loc(1, 2, "a"), Loc(3, 4, "b")}, true)));
  qz::Ptr<Node> read(new Node);
  read->XmlReadFromBuffer(WriteNode(*written, nullptr), "node.xml");
  ASSERT_EQ(read->GetCodeLocs().GetSize(), 2u);
  EXPECT_EQ(Elements(read->GetCodeLocs())[1].GetZqlPath(), "b");

  qz::Ptr<Node> bare(new Node);
  bare->XmlReadFromBuffer("<Node xmlns='urn:test'/>", "bare.xml");
  EXPECT_FALSE(bare->HasCodeLocs());
  bare->XmlReadFromBuffer("<Node xmlns='urn:test'></Node>", "bare.xml");
  EXPECT_FALSE(bare->HasCodeLocs());
}

TEST(ObjectWithCodeLocs, OrderingFlagStaysFalseOnceCleared) {
  Node node(Loc(1, 1));
  EXPECT_TRUE(node.GetCodeLocs().GetUseCodeLocsForOrdering());
  node.AddCodeLocs(CodeLoc_set(Loc(2, 1), false));
  EXPECT_FALSE(node.GetCodeLocs().GetUseCodeLocsForOrdering());
  node.AddCodeLocs(CodeLoc_set(Loc(3, 1), true));
  EXPECT_FALSE(node.GetCodeLocs().GetUseCodeLocsForOrdering());
  EXPECT_EQ(node.GetCodeLocs().GetSize(), 3u);
  node.AddCodeLoc(CodeLoc(3, 1, 0, 0, 1, "m1", "other", ""));  // equal to one held: the held one wins
  EXPECT_EQ(node.GetCodeLocs().GetSize(), 3u);

  Node copied(CodeLoc_set(Loc(1, 1), false));
  EXPECT_FALSE(copied.GetCodeLocs().GetUseCodeLocsForOrdering());
  Node assigned;
  assigned = copied;
  EXPECT_FALSE(assigned.GetCodeLocs().GetUseCodeLocsForOrdering());
  assigned.SetUseCodeLocsForOrdering(true);
  EXPECT_TRUE(assigned.GetCodeLocs().GetUseCodeLocsForOrdering());
}

TEST(ObjectWithCodeLocs, ExtendWidensOnlyAValidFirstLocation) {
  Node node(Ranged(10, 5));
  node.AddCodeLoc(CodeLoc(9, 9, 3, 3, 2, "m2", "ws", "/b"));
  node.ExtendCodeLoc(Ranged(20, 5));
  const std::vector<CodeLoc> locs = Elements(node.GetCodeLocs());
  ASSERT_EQ(locs.size(), 2u);
  EXPECT_EQ(locs[0].GetStartOffset(), 10u);
  EXPECT_EQ(locs[0].GetLength(), 15u);  // [10, 25)
  EXPECT_EQ(locs[0].GetLineNumber(), 3u);
  EXPECT_EQ(locs[0].GetColumnNumber(), 4u);
  EXPECT_EQ(locs[1].GetLength(), 3u);

  Node noOsPath(Ranged(10, 5, ""));
  noOsPath.ExtendCodeLoc(Ranged(20, 5));
  EXPECT_EQ(noOsPath.GetCodeLocs().GetCodeLocsSet().begin()->GetLength(), 5u);
  node.ExtendCodeLoc(Ranged(0, 50, ""));  // invalid given location
  EXPECT_EQ(Elements(node.GetCodeLocs())[0].GetLength(), 15u);
  Node none;
  none.ExtendCodeLoc(Ranged(1, 1));
  EXPECT_FALSE(none.HasCodeLocs());
}

TEST(ObjectWithCodeLocs, AnswersFromTheGoodLocation) {
  Node none;
  EXPECT_EQ(none.GetOSPath(), "");
  EXPECT_EQ(none.GetLineNumber(), 0u);
  Node node(Loc(0, 0, "a"));
  EXPECT_EQ(node.GetLineNumber(), 0u);
  node.AddCodeLoc(Loc(5, 2, "b"));
  EXPECT_EQ(node.GetLineNumber(), 5u);
  EXPECT_EQ(node.GetColumnNumber(), 2u);
  EXPECT_EQ(node.GetOSPath(), "/src/b.zql");
  EXPECT_TRUE(node.AreCodeLocsValid(false));
  EXPECT_FALSE(node.AreCodeLocsValid(true));

  const Node& constNode = node;
  constNode.SetCodeLocsAreQueryInput(true);
  constNode.SetCodeLocsAreQueryOutput(true);
  for (const CodeLoc& loc : node.GetCodeLocs().GetCodeLocsSet()) EXPECT_TRUE(loc.IsQueryInput() && loc.IsQueryOutput());
}

}  // namespace
