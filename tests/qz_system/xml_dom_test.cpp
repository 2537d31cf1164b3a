#include "qz_system/qz_xml_dom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::XmlDomForest;
using qz_test::Thrown;
using qz_test::Value;
using qz_xml_test::ReadFile;
using qz_xml_test::TempFolder;
using qz_xml_test::Texts;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string Text(const XmlDomForest& forest) {
  std::string text;
  forest.Write(text);
  return text;
}

void ReadText(XmlDomForest& forest, const std::string& text) { forest.Read(text.c_str(), int(text.size())); }

// A forest whose top nodes are parsed one text each (several top elements
// cannot be read from one text).
void Build(XmlDomForest& forest, const std::vector<std::string>& tops) {
  for (const std::string& top : tops) {
    XmlDomForest one;
    ReadText(one, top);
    forest.AddAsTopElements(one, true);
  }
}

xmlDoc* Parse(const std::string& text) { return xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, 0); }

// The message text (with its placeholders) of the exception the call throws.
std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    const std::vector<std::string> texts = Texts(e);
    return texts.empty() ? "<no message>" : texts.front();
  }
  return "no failure";
}

// ---------------------------------------------------------------------------

TEST(XmlDomForest, NewForestIsEmptyAndWritesNothing) {
  XmlDomForest forest;
  EXPECT_TRUE(forest.IsEmpty());
  EXPECT_FALSE(forest.HasExactlyOneTopElement());
  EXPECT_EQ(forest.GetTopElementsCount(), 0u);
  EXPECT_EQ(forest.Get(), nullptr);
  EXPECT_TRUE(forest.IsDocOwner());
  EXPECT_EQ(Text(forest), "");
  EXPECT_EQ(forest.GetWriteSize(), 0u);
  EXPECT_EQ(forest.Hash(), 0u);

  const qz::ExceptionType e = Thrown([&] { forest.GetTopElement(0); });
  EXPECT_EQ(Texts(e).front(), "Can not find tree at position {Pos} (number of trees {Num}).");
  EXPECT_EQ(Value(e, "Pos"), "0");
  EXPECT_EQ(Value(e, "Num"), "0");
}

TEST(XmlDomForest, ReadsOneDocumentAndWritesItsTopNodesBack) {
  struct Case {
    const char* text;
    unsigned tops;
    const char* written;  // null: same as read
  };
  const Case cases[] = {
      {"<a/>", 1, nullptr},
      {"<!--c--><a/>", 2, nullptr},
      {"<?pi x?><a>t</a><!--z-->", 3, nullptr},
      // Blank text between elements stays; no declaration is written.
      {"<?xml version=\"1.0\"?>\n<a>\n  <b x=\"1\"/>\n</a>", 1, "<a>\n  <b x=\"1\"/>\n</a>"},
      // Internal entities are substituted, the internal subset's defaults added;
      // the document type is a top node of its own.
      {"<!DOCTYPE a [<!ENTITY e 'v'><!ATTLIST a d CDATA 'x'>]><a>&e;&amp;</a>", 2,
       "<!DOCTYPE a [\n<!ENTITY e \"v\">\n<!ATTLIST a d CDATA \"x\">\n]><a d=\"x\">v&amp;</a>"},
      {"<a>caf\xC3\xA9</a>", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlDomForest forest;
    ReadText(forest, c.text);
    EXPECT_EQ(forest.GetTopElementsCount(), c.tops);
    EXPECT_EQ(forest.HasExactlyOneTopElement(), c.tops == 1);
    EXPECT_TRUE(forest.IsDocOwner());
    const std::string written = Text(forest);
    EXPECT_EQ(written, c.written ? c.written : c.text);
    EXPECT_EQ(forest.GetWriteSize(), written.size());
  }
}

TEST(XmlDomForest, FailedReadThrowsAndKeepsTheForest) {
  for (const char* text : {"<a/><b/>", "<a>", "text only", "<a></b>", "<a x='1' x='2'/>"}) {
    SCOPED_TRACE(text);
    XmlDomForest forest;
    ReadText(forest, "<kept/>");
    CaptureStderr();
    EXPECT_EQ(FailureOf([&] { ReadText(forest, text); }), "Can not parse XML");
    const std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("Can not parse XML"), std::string::npos);
    EXPECT_EQ(Text(forest), "<kept/>");

    // The quiet form: the same answer without a report.
    CaptureStderr();
    EXPECT_FALSE(forest.TryRead(text, int(std::strlen(text))));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(Text(forest), "<kept/>");
  }
  XmlDomForest forest;
  EXPECT_TRUE(forest.TryRead("<a x='1'/>", 10));
  EXPECT_EQ(Text(forest), "<a x=\"1\"/>");
  EXPECT_TRUE(forest.TryRead("", 0));
  EXPECT_TRUE(forest.IsEmpty());
}

TEST(XmlDomForest, ReadingNothingEmptiesTheForest) {
  struct Case {
    const char* what;
    const char* text;
    int length;
  };
  const Case cases[] = {{"null text", nullptr, 4}, {"empty text", "", 0}, {"zero length", "<a/>", 0},
                        {"negative length", "<a/>", -1}, {"first byte zero", "\0<a/>", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDomForest forest;
    ReadText(forest, "<a/>");
    forest.Read(c.text, c.length);
    EXPECT_TRUE(forest.IsEmpty());
    EXPECT_EQ(forest.Get(), nullptr);
    EXPECT_TRUE(forest.IsDocOwner());
  }
}

TEST(XmlDomForest, ReadsAndWritesFiles) {
  TempFolder folder;
  const std::string path = folder / "in.xml";
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n<a><b/></a>\n";

  XmlDomForest forest(path);
  EXPECT_EQ(Text(forest), "<a><b/></a>");
  XmlDomForest fromUri("file://" + path);
  EXPECT_EQ(Text(fromUri), "<a><b/></a>");

  const std::string out = folder / "out.xml";
  forest.Write(out.c_str());
  EXPECT_EQ(ReadFile(out), "<a><b/></a>");

  CaptureStderr();
  const qz::ExceptionType missing = Thrown([&] { XmlDomForest absent(folder / "absent.xml"); });
  EXPECT_EQ(Texts(missing).front(), "Can not create file parser context for file {Filename}");
  EXPECT_EQ(Value(missing, "Filename"), folder / "absent.xml");
  const std::string noFolder = folder / "no/such/out.xml";
  const qz::ExceptionType unwritable = Thrown([&] { forest.Write(noFolder.c_str()); });
  EXPECT_EQ(Texts(unwritable).front(), "Can not write output file {Filename}");
  EXPECT_EQ(Value(unwritable, "Filename"), noFolder);
  GetCapturedStderr();
}

TEST(XmlDomForest, WritesTheSameBytesIntoEverySink) {
  XmlDomForest forest;
  Build(forest, {"<a x=\"1\">t&amp;</a>", "<b/>"});
  const std::string expected = "<a x=\"1\">t&amp;</a><b/>";

  std::string text = "kept:";
  forest.Write(text);
  EXPECT_EQ(text, "kept:" + expected);

  std::ostringstream stream;
  forest.Write(stream);
  EXPECT_EQ(stream.str(), expected);

  qz::WritableRawBuffer<unsigned char, unsigned> buffer;
  forest.Write(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()), expected);

  qz::Ptr<qz::NetBuffer> net(new qzi::NetBuffer_Basic);
  net->Append(std::string("x"));
  forest.Write(qz::PtrView<qz::NetBuffer>(net));
  EXPECT_EQ(net->String(0), "x" + expected);

  EXPECT_EQ(forest.GetWriteSize(), expected.size());
}

TEST(XmlDomForest, FailingSinkIsReportedNotSwallowed) {
  XmlDomForest forest;
  ReadText(forest, "<a/>");
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  CaptureStderr();
  EXPECT_EQ(FailureOf([&] { forest.Write(broken); }), "Can not write XML DOM tree");
  GetCapturedStderr();
}

TEST(XmlDomForest, HashAddsTheSerialisedBytesAsSignedValues) {
  XmlDomForest element;
  ReadText(element, "<a/>");
  EXPECT_EQ(element.Hash(), 266u);  // 0x3C + 0x61 + 0x2F + 0x3E

  // A forest of one top text node, the bytes 0xC3 0xA9: both count as negative
  // values (-61 and -87).
  XmlDomForest text;
  text.AddTopElement("t", nullptr, nullptr);
  text.DelTopElement(0);
  EXPECT_TRUE(text.IsEmpty());
  text.AddChildTextNode(reinterpret_cast<xmlNode*>(text.Get()), "\xC3\xA9");
  EXPECT_EQ(Text(text), "\xC3\xA9");
  EXPECT_EQ(text.Hash(), static_cast<unsigned>(-148));

  XmlDomForest same;
  ReadText(same, "<a/>");
  EXPECT_EQ(same.Hash(), element.Hash());
}

TEST(XmlDomForest, OwnershipModes) {
  struct Case {
    XmlDomForest::OwnershipMode mode;
    bool holdsTheDocument;  // Get() is the document given
    bool owner;
    bool callerFrees;
  };
  const Case cases[] = {
      {XmlDomForest::Attach, true, false, true},
      {XmlDomForest::Adopt, true, true, false},
      {XmlDomForest::Duplicate, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    xmlDoc* document = Parse("<a><b/></a>");
    {
      XmlDomForest forest(document, c.mode);
      EXPECT_EQ(forest.Get() == document, c.holdsTheDocument);
      EXPECT_NE(forest.Get(), nullptr);
      EXPECT_EQ(forest.IsDocOwner(), c.owner);
      EXPECT_EQ(Text(forest), "<a><b/></a>");
    }
    // The caller's document survives a forest that did not own it.
    if (c.callerFrees) {
      xmlNode* root = xmlDocGetRootElement(document);
      ASSERT_NE(root, nullptr);
      EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "a");
      xmlFreeDoc(document);
    }
  }
}

TEST(XmlDomForest, SetDropsTheCurrentDocumentFirst) {
  XmlDomForest forest;
  ReadText(forest, "<old/>");

  forest.Set(nullptr, XmlDomForest::Duplicate);
  EXPECT_TRUE(forest.IsEmpty());
  EXPECT_TRUE(forest.IsDocOwner());

  ReadText(forest, "<old/>");
  xmlDoc* document = Parse("<x/>");
  forest.Set(document, static_cast<XmlDomForest::OwnershipMode>(7));
  EXPECT_EQ(forest.Get(), nullptr);
  EXPECT_TRUE(forest.IsDocOwner());
  xmlFreeDoc(document);
}

TEST(XmlDomForest, SetWithTheForestsOwnDocument) {
  XmlDomForest forest;
  ReadText(forest, "<a/>");
  xmlDoc* own = forest.Get();

  forest.Set(own, XmlDomForest::Adopt);
  EXPECT_EQ(forest.Get(), own);
  EXPECT_TRUE(forest.IsDocOwner());

  forest.Set(own, XmlDomForest::Duplicate);  // copies before the original goes
  EXPECT_NE(forest.Get(), nullptr);
  EXPECT_TRUE(forest.IsDocOwner());
  EXPECT_EQ(Text(forest), "<a/>");

  own = forest.Get();
  forest.Set(own, XmlDomForest::Attach);  // the caller takes it over
  EXPECT_EQ(forest.Get(), own);
  EXPECT_FALSE(forest.IsDocOwner());
  forest.Set(own, XmlDomForest::Duplicate);  // a borrowed document becomes an owned copy
  EXPECT_NE(forest.Get(), own);
  EXPECT_TRUE(forest.IsDocOwner());
  xmlFreeDoc(own);
  EXPECT_EQ(Text(forest), "<a/>");
}

TEST(XmlDomForest, ReleaseHandsTheDocumentOver) {
  xmlDoc* document = Parse("<a/>");
  XmlDomForest attached(document, XmlDomForest::Attach);
  bool wasOwner = true;
  EXPECT_EQ(attached.Release(wasOwner), document);
  EXPECT_FALSE(wasOwner);
  EXPECT_TRUE(attached.IsEmpty());
  EXPECT_TRUE(attached.IsDocOwner());

  XmlDomForest adopted(document, XmlDomForest::Adopt);
  wasOwner = false;
  xmlDoc* released = adopted.Release(wasOwner);
  EXPECT_EQ(released, document);
  EXPECT_TRUE(wasOwner);
  EXPECT_EQ(adopted.Get(), nullptr);
  xmlFreeDoc(released);

  XmlDomForest empty;
  EXPECT_EQ(empty.Release(wasOwner), nullptr);
  EXPECT_TRUE(wasOwner);
}

TEST(XmlDomForest, TopElementsAreSiblingsThatDoNotReadBack) {
  XmlDomForest forest;
  forest.AddTopElement("a", nullptr, nullptr);
  forest.AddTopElement("b", nullptr, nullptr);
  EXPECT_EQ(forest.GetTopElementsCount(), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(forest.GetTopElement(1)->name), "b");
  const std::string text = Text(forest);
  EXPECT_EQ(text, "<a/><b/>");

  XmlDomForest back;
  CaptureStderr();
  EXPECT_EQ(FailureOf([&] { ReadText(back, text); }), "Can not parse XML");
  GetCapturedStderr();

  const qz::ExceptionType e = Thrown([&] { forest.DelTopElement(2); });
  EXPECT_EQ(Value(e, "Pos"), "2");
  EXPECT_EQ(Value(e, "Num"), "2");
  forest.DelTopElement(0);
  EXPECT_EQ(Text(forest), "<b/>");
  EXPECT_TRUE(forest.HasExactlyOneTopElement());
}

TEST(XmlDomForest, ReadTopNodesReadsBackWhatAnyForestWrites) {
  // Each text as written by a forest, read back node for node.
  for (const char* text : {"<a/><b k=\"1\">t</b>", "<!--c--><p:a xmlns:p=\"u\"><p:b/></p:a><?pi x?><c/>",
                           "<!DOCTYPE a [\n<!ENTITY e \"v\">\n]><a>v</a>", "<a/>", "t<a/>"}) {
    SCOPED_TRACE(text);
    XmlDomForest forest;
    forest.ReadTopNodes(text, int(std::strlen(text)));
    EXPECT_EQ(Text(forest), text);
  }
  XmlDomForest forest;
  forest.ReadTopNodes("<a/><b/>", 8);
  EXPECT_EQ(forest.GetTopElementsCount(), 2u);
  EXPECT_EQ(forest.GetTopElement(1)->parent, reinterpret_cast<xmlNode*>(forest.Get()));
  // Text that is no sequence of nodes fails as Read does, the forest kept.
  CaptureStderr();
  EXPECT_EQ(FailureOf([&] { forest.ReadTopNodes("<a><b/>", 7); }), "Can not parse XML");
  GetCapturedStderr();
  EXPECT_EQ(Text(forest), "<a/><b/>");
}

TEST(XmlDomForest, AddAsTopElementsMovesOrCopies) {
  struct Case {
    const char* what;
    const char* receiver;  // null: empty receiver
    bool sourceOwns;
    bool copyOnly;
    bool moves;
    const char* result;
  };
  const Case cases[] = {
      {"empty receiver, owning source: moves", nullptr, true, false, true, "<s/>"},
      {"copy only", nullptr, true, true, false, "<s/>"},
      {"receiver has top nodes", "<r/>", true, false, false, "<r/><s/>"},
      {"source does not own", nullptr, false, false, false, "<s/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xmlDoc* sourceDocument = Parse("<s/>");
    XmlDomForest source(sourceDocument, c.sourceOwns ? XmlDomForest::Adopt : XmlDomForest::Attach);
    XmlDomForest receiver;
    if (c.receiver) ReadText(receiver, c.receiver);
    receiver.AddAsTopElements(source, c.copyOnly);
    EXPECT_EQ(Text(receiver), c.result);
    EXPECT_EQ(receiver.Get() == sourceDocument, c.moves);
    EXPECT_EQ(source.IsEmpty(), c.moves);
    if (!c.moves) {
      EXPECT_EQ(Text(source), "<s/>");
    }
    if (!c.sourceOwns) xmlFreeDoc(sourceDocument);
  }

  // An empty source changes nothing; a forest adds its own top nodes once.
  XmlDomForest empty;
  XmlDomForest self;
  ReadText(self, "<a/>");
  self.AddAsTopElements(empty, false);
  self.AddAsTopElements(self, false);
  EXPECT_EQ(Text(self), "<a/><a/>");
}

TEST(XmlDomForest, AddAsChildElementsCopiesUnderAnElement) {
  XmlDomForest forest;
  ReadText(forest, "<a><x/></a>");
  XmlDomForest source;
  ReadText(source, "<!--c--><b>t</b>");
  xmlNode* root = forest.GetTopElement(0);
  forest.AddAsChildElements(root, source, false);
  forest.AddAsChildElements(root, source, true);
  EXPECT_EQ(Text(forest), "<a><x/><!--c--><b>t</b><!--c--><b>t</b></a>");
  EXPECT_EQ(Text(source), "<!--c--><b>t</b>");
}

// A document has one document type, at its top: libxml2's list copy would
// link the receiver's own type a second time and lose the nodes after it.
TEST(XmlDomForest, DocumentTypesAreCopiedOnlyWhereTheyCanStand) {
  XmlDomForest typed;
  ReadText(typed, "<!DOCTYPE s [<!ENTITY e 'v'>]><s>&e;</s>");

  XmlDomForest other;
  ReadText(other, "<!DOCTYPE r><r/>");
  other.AddAsTopElements(typed, true);
  EXPECT_EQ(Text(other), "<!DOCTYPE r><r/><s>v</s>");

  XmlDomForest plain;
  ReadText(plain, "<r/>");
  plain.AddAsTopElements(typed, true);
  EXPECT_EQ(Text(plain), "<r/><!DOCTYPE s [\n<!ENTITY e \"v\">\n]><s>v</s>");
  ASSERT_NE(plain.Get()->intSubset, nullptr);

  XmlDomForest element;
  ReadText(element, "<r/>");
  element.AddAsChildElements(element.GetTopElement(0), typed, true);
  EXPECT_EQ(Text(element), "<r><s>v</s></r>");
  EXPECT_EQ(Text(typed), "<!DOCTYPE s [\n<!ENTITY e \"v\">\n]><s>v</s>");
}

TEST(XmlDomForest, ChildNodesOfEveryKind) {
  XmlDomForest forest;
  xmlNode* root = forest.AddTopElement("r", nullptr, nullptr);
  xmlNode* first = forest.AddChildTextNode(root, "a<");
  xmlNode* second = forest.AddChildTextNode(root, "b");
  EXPECT_EQ(first, second);  // merged: both answers are the live node
  EXPECT_STREQ(reinterpret_cast<const char*>(second->content), "a<b");
  EXPECT_EQ(root->children, root->last);
  forest.AddChildCommentNode(root, "note");
  forest.AddChildPINode(root, "target", "data");
  forest.AddChildElementNode(root, "e", nullptr, "ignored");
  forest.AddChildPINode(reinterpret_cast<xmlNode*>(forest.Get()), "top", nullptr);
  EXPECT_EQ(Text(forest), "<r>a&lt;b<!--note--><?target data?><e/></r><?top?>");

  CaptureStderr();
  EXPECT_EQ(FailureOf([&] { forest.AddChildPINode(root, nullptr, "x"); }), "Can not create PI node.");
  GetCapturedStderr();
}

TEST(XmlDomForest, ElementNamespacesReuseBindingsInScope) {
  struct Case {
    const char* what;
    const char* uri;
    const char* prefix;
    const char* written;
  };
  const Case cases[] = {
      {"bound by an ancestor", "urn:p", "p", "<p:c/>"},
      {"prefix bound to another uri", "urn:other", "p", "<p:c xmlns:p=\"urn:other\"/>"},
      {"new prefix", "urn:q", "q", "<q:c xmlns:q=\"urn:q\"/>"},
      {"default namespace", "urn:d", nullptr, "<c xmlns=\"urn:d\"/>"},
      {"no uri: the prefix is ignored", nullptr, "p", "<c/>"},
      {"empty uri is none", "", "p", "<c/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDomForest forest;
    xmlNode* root = forest.AddTopElement("a", "urn:p", "p");
    xmlNode* child = forest.AddChildElementNode(root, "c", c.uri, c.prefix);
    EXPECT_EQ(child->parent, root);
    EXPECT_EQ(Text(forest), std::string("<p:a xmlns:p=\"urn:p\">") + c.written + "</p:a>");
  }
}

TEST(XmlDomForest, Attributes) {
  XmlDomForest forest;
  xmlNode* root = forest.AddTopElement("a", "urn:p", "p");

  const qz::ExceptionType unknown = Thrown([&] { forest.AddAttributeNode(root, "z:x", "1", nullptr, nullptr); });
  EXPECT_EQ(Texts(unknown).front(), "Unknown namespace {ns_prefix} for attribute {attr}.");
  EXPECT_EQ(Value(unknown, "ns_prefix"), "z");
  EXPECT_EQ(Value(unknown, "attr"), ":x");

  xmlNode* prefixed = forest.AddAttributeNode(root, "p:x", "1", "urn:ignored", "ignored");
  EXPECT_EQ(forest.AddAttributeNode(root, "p:x", "2", nullptr, nullptr), prefixed);  // replaces the value

  forest.AddAttributeNode(root, "y", "3", "urn:q", "q");
  const qz::ExceptionType withUri = Thrown([&] { forest.AddAttributeNode(root, "y", "4", "urn:q", "q"); });
  EXPECT_EQ(Texts(withUri).front(),
            "Cannot create duplicate attribute nodes.\n"
            "attribute node name {NodeName} for namespace node {NsPrefix} for uri {NsUri}");
  EXPECT_EQ(Value(withUri, "NsUri"), "urn:q");

  forest.AddAttributeNode(root, "plain", "5", nullptr, nullptr);
  const qz::ExceptionType without = Thrown([&] { forest.AddAttributeNode(root, "plain", "6", nullptr, nullptr); });
  EXPECT_EQ(Texts(without).front(), "Cannot create duplicate attribute nodes.\nattribute node name {NodeName}");
  EXPECT_EQ(Value(without, "NodeName"), "plain");

  EXPECT_EQ(Text(forest), "<p:a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" p:x=\"2\" q:y=\"3\" plain=\"5\"/>");
}

TEST(XmlDomForest, NamespaceDeclarations) {
  XmlDomForest forest;
  xmlNode* root = forest.AddTopElement("a", nullptr, nullptr);
  xmlNode* ns = forest.AddNamespaceNode(root, "urn:a", "p");
  EXPECT_EQ(ns->type, XML_NAMESPACE_DECL);
  forest.AddNamespaceNode(root, "urn:d", nullptr);
  const qz::ExceptionType again = Thrown([&] { forest.AddNamespaceNode(root, "urn:b", "p"); });
  EXPECT_EQ(Texts(again).front(), "Can not create namespace node {NsPrefix} for uri {NsUri}.");
  EXPECT_EQ(Value(again, "NsPrefix"), "p");
  EXPECT_EQ(Value(again, "NsUri"), "urn:b");
  const qz::ExceptionType defaultAgain = Thrown([&] { forest.AddNamespaceNode(root, "urn:e", ""); });
  EXPECT_EQ(Value(defaultAgain, "NsPrefix"), "");
  EXPECT_EQ(Text(forest), "<a xmlns:p=\"urn:a\" xmlns=\"urn:d\"/>");
}

// ---------------------------------------------------------------------------
// XSLT

const char* const kXsl = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

std::string Stylesheet(const std::string& body, const char* version = "1.0") {
  return std::string("<xsl:stylesheet version=\"") + version + "\" " + kXsl + ">" + body + "</xsl:stylesheet>";
}

TEST(XmlDomForestXslt, AppendsTheResultAndChangesNeitherInput) {
  XmlDomForest input;
  ReadText(input, "<a> <b>x</b> </a>");
  XmlDomForest stylesheet;
  ReadText(stylesheet, Stylesheet("<xsl:strip-space elements=\"*\"/>"
                                  "<xsl:template match=\"/\"><r><xsl:copy-of select=\"a\"/></r></xsl:template>"));
  const std::string stylesheetText = Text(stylesheet);

  // Into an empty forest the result document itself is taken over.
  XmlDomForest empty;
  empty.AddAsTopElementsFromXslt(input, stylesheet);
  EXPECT_EQ(Text(empty), "<r><a><b>x</b></a></r>");
  EXPECT_TRUE(empty.IsDocOwner());

  XmlDomForest full;
  ReadText(full, "<first/>");
  full.AddAsTopElementsFromXslt(input, stylesheet);
  EXPECT_EQ(Text(full), "<first/><r><a><b>x</b></a></r>");

  EXPECT_EQ(Text(input), "<a> <b>x</b> </a>");  // blanks stripped from a copy only
  EXPECT_EQ(Text(stylesheet), stylesheetText);
}

TEST(XmlDomForestXslt, TextOutputAndEmptyResults) {
  XmlDomForest input;
  ReadText(input, "<a>x</a>");
  XmlDomForest text;
  ReadText(text, Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">v=<xsl:value-of "
                            "select=\"a\"/></xsl:template>"));
  XmlDomForest forest;
  forest.AddAsTopElementsFromXslt(input, text);
  EXPECT_EQ(Text(forest), "v=x");

  XmlDomForest nothing;
  ReadText(nothing, Stylesheet("<xsl:template match=\"/\"/>"));
  XmlDomForest kept;
  ReadText(kept, "<k/>");
  kept.AddAsTopElementsFromXslt(input, nothing);
  EXPECT_EQ(Text(kept), "<k/>");

  XmlDomForest none;
  kept.AddAsTopElementsFromXslt(none, text);
  kept.AddAsTopElementsFromXslt(input, none);
  EXPECT_EQ(Text(kept), "<k/>");
}

TEST(XmlDomForestXslt, RefusedStylesheets) {
  struct Case {
    const char* what;
    std::string stylesheet;
    const char* message;
  };
  const Case cases[] = {
      {"a warning only", Stylesheet("<xsl:template match=\"/\"><r/></xsl:template>", "2.0"),
       "Invalid stylesheet. Errors:{err}, Warnings:{warn}"},
      {"does not compile", Stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template>"),
       "Can not apply stylesheet"},
      {"no template attributes", Stylesheet("<xsl:template><r/></xsl:template>"), "Can not apply stylesheet"},
      {"fails while running", Stylesheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop"
                                         "</xsl:message></xsl:template>"),
       "Can not apply stylesheet"},
  };
  XmlDomForest input;
  ReadText(input, "<a/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDomForest stylesheet;
    ReadText(stylesheet, c.stylesheet);
    const std::string stylesheetText = Text(stylesheet);
    XmlDomForest forest;
    ReadText(forest, "<k/>");
    CaptureStderr();
    const qz::ExceptionType e = Thrown([&] { forest.AddAsTopElementsFromXslt(input, stylesheet); });
    GetCapturedStderr();
    EXPECT_EQ(Texts(e).front(), c.message);
    EXPECT_EQ(Text(forest), "<k/>");
    EXPECT_EQ(Text(stylesheet), stylesheetText);
  }
  XmlDomForest warned;
  ReadText(warned, cases[0].stylesheet);
  CaptureStderr();
  const qz::ExceptionType e = Thrown([&] { XmlDomForest().AddAsTopElementsFromXslt(input, warned); });
  GetCapturedStderr();
  EXPECT_EQ(Value(e, "err"), "0");
  EXPECT_EQ(Value(e, "warn"), "1");
}

// Each data-caused report asks the innermost scope once; one not admitted is
// not written, and the call answers or fails as it does without a scope.
TEST(XmlDomReportScope, DecidesWhichDataCausedReportsAreWritten) {
  XmlDomForest input;
  ReadText(input, "<a/>");
  XmlDomForest pair;
  Build(pair, {"<b>1</b>", "<b>2</b>"});
  XmlDomForest list;
  ReadText(list, "<r><b>1</b><b>2</b></r>");
  XmlDomForest warned;
  ReadText(warned, Stylesheet("<xsl:template match=\"/\"><r/></xsl:template>", "2.0"));
  XmlDomForest refused;
  ReadText(refused, Stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template>"));
  XmlDomForest stopping;
  ReadText(stopping,
           Stylesheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"));
  const qz::Ptr<qz::XmlLogStatusBlock> status(new qz::XmlLogStatusBlock(qz::XmlLogStatusBlock::DEFAULT_DELAY));
  // The first string's answer, or the failure's text ("<no message>" when
  // none was written).
  auto firstString = [&](XmlDomForest& forest, const char* xpath) {
    unsigned char* value = forest.ExecuteXPathForFirstString(xpath, status);
    const std::string text = value != nullptr ? reinterpret_cast<char*>(value) : "<null>";
    xmlFree(value);
    return text;
  };
  auto transform = [&](const XmlDomForest& stylesheet) {
    return FailureOf([&] { XmlDomForest().AddAsTopElementsFromXslt(input, stylesheet); });
  };
  const struct {
    const char* what;
    std::function<std::string()> call;
    const char* answer;  // the same with the report written or not
    const char* written;
  } cases[] = {
      {"missing top node", [&] { return FailureOf([&] { XmlDomForest().GetTopElement(0); }); }, nullptr,
       "Can not find tree at position 0 (number of trees 0)."},
      {"a value from two top nodes", [&] { return firstString(pair, "/b"); }, "1",
       "Error: More than one node was returned for XPath expression '/b'"},
      {"two values in one top node", [&] { return firstString(list, "//b"); }, "1",
       "Warning: More than one node was returned for XPath expression '//b'"},
      {"a stylesheet with a warning", [&] { return transform(warned); }, nullptr, "Invalid stylesheet. Errors:0"},
      {"a stylesheet that does not compile", [&] { return transform(refused); }, nullptr,
       "Can not apply stylesheet"},
      {"a stylesheet that stops", [&] { return transform(stopping); }, nullptr, "Can not apply stylesheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    std::string quietAnswer;
    CaptureStderr();
    {
      const qz::XmlDomReportScope scope([&] {
        ++asked;
        return false;
      });
      quietAnswer = c.call();
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(quietAnswer, c.answer != nullptr ? c.answer : "<no message>");

    // An outer scope that refuses is not asked while an inner one lives.
    const qz::XmlDomReportScope outer([] { return false; });
    CaptureStderr();
    std::string writtenAnswer;
    {
      const qz::XmlDomReportScope inner([] { return true; });
      writtenAnswer = c.call();
    }
    EXPECT_THAT(GetCapturedStderr(), HasSubstr(c.written));
    if (c.answer != nullptr) {
      EXPECT_EQ(writtenAnswer, c.answer);
    }
  }
}

}  // namespace
