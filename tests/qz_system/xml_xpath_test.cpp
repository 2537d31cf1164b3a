#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_xml_dom.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::Ptr;
using qz::XmlDomForest;
using qz::XmlLogStatusBlock;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string Text(const XmlDomForest& forest) {
  std::string text;
  forest.Write(text);
  return text;
}

// One text per top node: several top elements cannot be read from one text.
void Build(XmlDomForest& forest, const std::vector<std::string>& tops) {
  for (const std::string& top : tops) {
    XmlDomForest one(top.c_str(), int(top.size()));
    forest.AddAsTopElements(one, true);
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

Ptr<XmlLogStatusBlock> NewStatus() { return Ptr<XmlLogStatusBlock>(new XmlLogStatusBlock(XmlLogStatusBlock::DEFAULT_DELAY)); }

const char* const kNull = "<null>";
const char* const kMoreThanOneWarning = "Warning: More than one node was returned for XPath expression";
const char* const kMoreThanOneError = "Error: More than one node was returned for XPath expression";
const char* const kNonElement = "Warning: XPath detected non-element nodes.";
const char* const kWalkerThrew = "Warning: XPath expression detected warning condition with xpath";

enum class Op { Delete, OneMatch, FirstString, Insert, Update, AddAsTop, AddElementsAsTop };

struct XPathCase {
  const char* what;
  std::vector<std::string> forest;  // top nodes of the forest searched
  Op op;
  const char* xpath;
  const char* expected;              // the answer; for adding, the target forest
  const char* forestAfter = nullptr;  // the searched forest afterwards (null: unchanged)
  std::vector<std::pair<const char*, size_t>> logged = {};  // log text, times
  std::vector<std::string> source = {};  // inserting, updating
  const char* location = "last";
  int calls = 1;  // the same status block for every call
  const char* thrown = nullptr;
};

std::string RunOperation(const XPathCase& c, XmlDomForest& forest, const Ptr<XmlLogStatusBlock>& status) {
  XmlDomForest source;
  Build(source, c.source);
  switch (c.op) {
    case Op::Delete:
      forest.DeleteElementsFromXPath(c.xpath, status);
      return "";
    case Op::Insert:
      forest.InsertElementsFromXPath(source, c.xpath, c.location, status);
      return "";
    case Op::Update:
      forest.UpdateElementsFromXPath(source, c.xpath, status);
      return "";
    case Op::OneMatch:
      return forest.ExecuteXPathForOneMatch(c.xpath, status) ? "true" : "false";
    case Op::FirstString: {
      unsigned char* value = forest.ExecuteXPathForFirstString(c.xpath, status);
      const std::string text = value ? reinterpret_cast<const char*>(value) : kNull;
      xmlFree(value);
      return text;
    }
    case Op::AddAsTop:
    case Op::AddElementsAsTop: {
      XmlDomForest target;
      target.AddAsTopElementsFromXPath(forest, c.xpath, status, c.op == Op::AddElementsAsTop);
      return Text(target);
    }
  }
  return "";
}

// Each row runs one operation (or several calls with one status block) on a
// new forest and checks its answer, the forest afterwards and what was logged.
TEST(XmlDomForestXPath, Operations) {
  const XPathCase cases[] = {
      // Deleting.
      {"delete //b", {"<a><b/><c/></a>"}, Op::Delete, "//b", "", "<a><c/></a>"},
      {"delete the only top element", {"<a><b/><c/></a>"}, Op::Delete, "/a", "", ""},
      {"delete in the pass of each top element", {"<a><x/></a>", "<b><x/></b>"}, Op::Delete, "//x", "", "<a/><b/>"},
      {"nested selected elements are each freed once", {"<a><b><b/></b><c/></a>"}, Op::Delete, "//b", "",
       "<a><c/></a>"},
      {"text of a deleted element in the result", {"<a><b>t</b></a>"}, Op::Delete, "//b | //b/text()", "", "<a/>",
       {{kNonElement, 1}}},
      {"namespace nodes in the result stay", {"<p:a xmlns:p=\"urn:p\"><p:b/></p:a>"}, Op::Delete,
       "/p:a/namespace::p | //p:b", "", "<p:a xmlns:p=\"urn:p\"/>", {{kNonElement, 1}}},

      // One match.
      {"a number is no node set", {"<a/>"}, Op::OneMatch, "count(//a)", "false"},
      {"the root with one top node", {"<a/>"}, Op::OneMatch, "/", "true"},
      {"the root with two top nodes", {"<a/>", "<b/>"}, Op::OneMatch, "/", "false"},
      {"a node under the second top node", {"<a/>", "<b><c/></b>"}, Op::OneMatch, "//c", "true"},
      {"a syntax error does nothing", {"<a/>"}, Op::OneMatch, "//[", "false"},
      {"a syntax error deletes nothing", {"<a><b/></a>"}, Op::Delete, "//b[", ""},

      // First string.
      {"infinity", {"<a/>"}, Op::FirstString, "1 div 0", kNull},
      {"an integral number", {"<a/>"}, Op::FirstString, "2*3", "6"},
      {"six significant digits", {"<a/>"}, Op::FirstString, "1 div 3", "0.333333"},
      {"exponent form", {"<a/>"}, Op::FirstString, "1000000 * 2.5", "2.5e+06"},
      {"a boolean", {"<a/>"}, Op::FirstString, "1=1", "true"},
      {"an empty string is a value", {"<a/>"}, Op::FirstString, "string(/a)", ""},
      {"an element's own text only", {"<a>x<b>y</b>z</a>"}, Op::FirstString, "/a", "xz"},
      {"an attribute", {"<a id=\"7\"/>"}, Op::FirstString, "/a/@id", "7"},
      {"two values in one node set", {"<r><b>1</b><b>2</b></r>"}, Op::FirstString, "//b", "1", nullptr,
       {{kMoreThanOneWarning, 1}}},
      {"an empty element has no value", {"<a/>"}, Op::FirstString, "/a", kNull},
      {"a value under each of two top nodes", {"<a>1</a>", "<b>2</b>"}, Op::FirstString, "string(.)", "1", nullptr,
       {{kMoreThanOneError, 1}, {kMoreThanOneWarning, 0}}},

      // Inserting.
      {"an unknown location", {"<a/>", "<b/>"}, Op::Insert, "/*", "", nullptr,
       {{"Warning: Invalid location, \"First\" in XmlInsertXml()", 2}}, {"<n/>"}, "First"},
      {"only the first source node, once per element", {"<r><a/><a><x/></a></r>"}, Op::Insert, "//a", "",
       "<r><a><c/></a><a><x/><c/></a></r>", {}, {"<c/>", "<d/>"}, "last"},
      {"first", {"<r><a/><a><x/></a></r>"}, Op::Insert, "//a", "", "<r><a><c/></a><a><c/><x/></a></r>", {}, {"<c/>"},
       "first"},
      {"before", {"<r><a/></r>"}, Op::Insert, "//a", "", "<r><c/><a/></r>", {}, {"<c/>"}, "before"},
      {"after a top element", {"<a/>"}, Op::Insert, "/a", "", "<a/><c/>", {}, {"<c/>"}, "after"},
      {"nothing to insert", {"<a/>"}, Op::Insert, "/a", "", nullptr, {{kWalkerThrew, 1}}, {}, "last", 1,
       "Can not duplicate node"},

      // Updating.
      {"replace every selected element", {"<a><b/><b/></a>"}, Op::Update, "//b", "", "<a><c/><c/></a>", {}, {"<c/>"}},
      {"replace nested elements", {"<a><b><b/></b></a>"}, Op::Update, "//b", "", "<a><c/></a>", {}, {"<c/>"}},
      {"a document type cannot be copied", {"<a><b/></a>"}, Op::Update, "//b", "", nullptr, {{kWalkerThrew, 1}},
       {"<!DOCTYPE c><c/>"}, "last", 1, "Can not duplicate node"},
      {"text is not replaced", {"<a>t</a>"}, Op::Update, "//text()", "", nullptr, {{kNonElement, 1}}, {"<c/>"}},

      // Namespace bindings of the start element.
      {"own prefix then q", {"<p:a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><q:b/></p:a>"}, Op::OneMatch, "/p:a/q:b",
       "true"},
      {"q declared before the own prefix", {"<p:a xmlns:q=\"urn:q\" xmlns:p=\"urn:p\"><q:b/></p:a>"}, Op::OneMatch,
       "//q:b", "true"},
      {"own prefix still usable", {"<p:a xmlns:q=\"urn:q\" xmlns:p=\"urn:p\"><q:b/></p:a>"}, Op::OneMatch, "/p:a",
       "true"},
      {"no namespace on the start element", {"<a xmlns:p=\"urn:p\"><p:b/></a>"}, Op::OneMatch, "//p:b", "true"},
      {"a prefix declared on the top element", {"<r xmlns:p=\"u\"><p:x>1</p:x></r>"}, Op::FirstString, "/r/p:x", "1"},
      {"a prefix declared only deeper is unbound", {"<r><p:x xmlns:p=\"u\">1</p:x></r>"}, Op::FirstString,
       "//p:x", kNull},
      {"each top element binds its own declarations",
       {"<s><p:x xmlns:p=\"u\">1</p:x></s>", "<r xmlns:p=\"u\"><p:x>2</p:x></r>"}, Op::FirstString, "//p:x", "2"},
      {"a default namespace is searchable by local name",
       {"<a xmlns=\"urn:d\"><b/></a>"}, Op::OneMatch, "//*[local-name()='b']", "true"},

      // Adding as top elements.
      {"attributes with elements only", {"<a id=\"1\"><b id=\"2\"/></a>"}, Op::AddElementsAsTop, "//attribute::id", "",
       nullptr, {{kNonElement, 1}}, {}, "last", 2},
      {"each top node's own nodes", {"<a><b/></a>", "<c><b>t</b></c>"}, Op::AddElementsAsTop, "//b", "<b/><b>t</b>"},
      {"text nodes when not elements only", {"<a>t<b/></a>"}, Op::AddAsTop, "/a/text() | /a/b", "t<b/>"},
      {"the whole document is its top nodes", {"<a><b/></a>"}, Op::AddAsTop, "/", "<a><b/></a>"},
      {"an attribute cannot be a top node", {"<a id=\"1\"/>"}, Op::AddAsTop, "/a/@id", "", nullptr,
       {{kWalkerThrew, 1}}, {}, "last", 1, "Can not add element nodes list"},
  };

  for (const XPathCase& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDomForest forest;
    Build(forest, c.forest);
    const std::string before = Text(forest);
    const Ptr<XmlLogStatusBlock> status = NewStatus();
    std::string answer;
    std::string failure;
    CaptureStderr();
    for (int call = 0; call < c.calls; ++call) {
      try {
        answer = RunOperation(c, forest, status);
      } catch (const qz::ExceptionType& e) {
        failure = qz_xml_test::Texts(e).front();
      }
    }
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(failure, c.thrown ? c.thrown : "");
    if (!c.thrown) {
      EXPECT_EQ(answer, c.expected);
    }
    EXPECT_EQ(Text(forest), c.forestAfter ? c.forestAfter : before);
    for (const auto& [text, times] : c.logged) EXPECT_EQ(Count(log, text), times) << text << "\n" << log;
  }
}

TEST(XmlDomForestXPath, SelectingForAListener) {
  struct Collect : XmlDomForest::XPathListener {
    std::vector<std::string> seen;
    size_t stopAfter = 100;
    bool OnSelectedElement(xmlNode* start, xmlNode* element) override {
      seen.push_back(std::string(reinterpret_cast<const char*>(start->name)) + "/" +
                     reinterpret_cast<const char*>(element->name));
      return seen.size() < stopAfter;
    }
  };
  XmlDomForest forest;
  Build(forest, {"<a><x/><y/></a>", "<b><z/></b>"});

  Collect all;
  forest.SelectElementsFromXPath("//*[not(*)]", all, NewStatus());
  EXPECT_EQ(all.seen, (std::vector<std::string>{"a/x", "a/y", "b/z"}));

  Collect first;
  first.stopAfter = 1;
  forest.SelectElementsFromXPath("//*[not(*)]", first, NewStatus());
  EXPECT_EQ(first.seen, std::vector<std::string>{"a/x"});
}

// The start-node forms run one pass from a given node, as the shredding of an
// XML value does over a forest attached to the node's document.
TEST(XmlDomForestXPath, StartNodeFormsRunOnePass) {
  XmlDomForest owner;
  Build(owner, {"<a><b>1</b></a>", "<c><b>2</b></c>"});
  XmlDomForest attached(owner.Get(), XmlDomForest::Attach);
  xmlNode* c = owner.GetTopElement(1);
  const Ptr<XmlLogStatusBlock> status = NewStatus();

  unsigned char* value = attached.ExecuteXPathForFirstStringWithStartNode("b", c, c, status);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "2");
  xmlFree(value);
  EXPECT_FALSE(attached.ExecuteXPathForOneMatchWithStartNode("/a", c, c, status));  // not under c
  EXPECT_TRUE(attached.ExecuteXPathForOneMatchWithStartNode("/c", c, c, status));

  XmlDomForest target;
  target.AddAsTopElementsFromXPathWithStartNode(attached, "//b", c, c->children, status, true);
  EXPECT_EQ(Text(target), "<b>2</b>");
}

// Numbers are formatted the same whatever locale the program chose.
TEST(XmlDomForestXPath, NumbersIgnoreTheLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
    GTEST_SKIP() << "no German locale installed";
  }
  XmlDomForest forest("<a/>", 4);
  unsigned char* value = forest.ExecuteXPathForFirstString("1 div 4", NewStatus());
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "0.25");
  xmlFree(value);
}

TEST(XmlLogStatusBlock, WarnsOncePerIntervalAndCopiesItsState) {
  XmlDomForest forest;
  Build(forest, {"<a>t</a>"});
  xmlNode* text = forest.GetTopElement(0)->children;
  const Ptr<XmlLogStatusBlock> status = NewStatus();
  EXPECT_EQ(status->GetLastWarningTime(), 0);

  CaptureStderr();
  XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", text, status);
  XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", text, status);
  const Ptr<XmlLogStatusBlock> copy(new XmlLogStatusBlock(*status));
  XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", text, copy);
  XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", text, Ptr<XmlLogStatusBlock>());
  const std::string log = GetCapturedStderr();

  EXPECT_EQ(Count(log, kNonElement), 1u) << log;
  EXPECT_EQ(Count(log, "XPath=//text()"), 1u) << log;
  EXPECT_EQ(Count(log, "XML=<?xml version=\"1.0\"?>\n<a>t</a>"), 1u) << log;
  EXPECT_EQ(Count(log, "Other errors from this XPath operator will not be logged again for 10 minutes."), 1u);
  EXPECT_NE(status->GetLastWarningTime(), 0);
  EXPECT_EQ(copy->GetLastWarningTime(), status->GetLastWarningTime());
  EXPECT_EQ(copy->GetDelay(), XmlLogStatusBlock::DEFAULT_DELAY);
}

TEST(XmlLogStatusBlock, LogsAtMostTheFirst1024BytesOfTheDocument) {
  XmlDomForest forest;
  xmlNode* root = forest.AddTopElement("a", nullptr, nullptr);
  forest.AddChildTextNode(root, std::string(3000, 'x').c_str());
  CaptureStderr();
  XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", root->children, NewStatus());
  const std::string log = GetCapturedStderr();
  // The declaration, its line break and "<a>" take 25 bytes of the 1024.
  EXPECT_EQ(Count(log, std::string(1024 - 25, 'x')), 1u);
  EXPECT_EQ(Count(log, std::string(1024 - 24, 'x')), 0u);
}

}  // namespace
