#include "qz_system/qz_xml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_xml_encodings.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_setup.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_system/xml_test_util.h"
#include "common/qz_test_util.h"

namespace {

using qz::XmlQName;
using qz::XmlReaderContext;
using qz_test::Thrown;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using testing::ElementsAre;

XmlQName Name(const std::string& local, const std::string& uri = "") { return XmlQName(local, uri, ""); }

// A reader over a text it keeps, standing on the first element.
class Doc {
 public:
  explicit Doc(const std::string& text, bool reportWarnings = true)
      : m_text(text), m_context(m_text.data(), static_cast<unsigned int>(m_text.size()), reportWarnings) {
    m_context.FindNextElement();
  }
  XmlReaderContext* operator->() { return &m_context; }
  XmlReaderContext& operator*() { return m_context; }
  // To the next start tag of that local name.
  void To(const std::string& local) {
    while (!(m_context.IsStartElement() && m_context.GetQName().GetLocalName() == local)) {
      m_context.FindNextElement();
      ASSERT_FALSE(m_context.IsEOF()) << local;
    }
  }

 private:
  std::string m_text;
  XmlReaderContext m_context;
};

// ---- Content

struct ContentCase {
  const char* name;
  const char* document;
  const char* element;  // whose content is read
  const char* content;
};

void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

class XmlReaderContent : public testing::TestWithParam<ContentCase> {};

// Both forms give the same text and leave the reader on the element's end,
// which passes the end check; the buffer form appends.
TEST_P(XmlReaderContent, TextOfTheElementAndItsDescendants) {
  const ContentCase& c = GetParam();
  {
    Doc doc(c.document);
    doc.To(c.element);
    EXPECT_EQ(doc->ReadElementContent(), c.content);
    EXPECT_TRUE(doc->IsEndElement(Name(c.element)));
    doc->EnsureEndElement(Name(c.element));
  }
  {
    Doc doc(c.document);
    doc.To(c.element);
    qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
    buffer.Append(reinterpret_cast<const unsigned char*>("pre:"), 4);
    doc->ReadElementContent(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()),
              std::string("pre:") + c.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderContent,
    testing::Values(
        ContentCase{"empty_element", "<a/>", "a", ""},
        ContentCase{"empty_pair", "<a></a>", "a", ""},
        ContentCase{"nested_text_in_order", "<a>x<b>y</b>z</a>", "a", "xyz"},
        ContentCase{"comment_left_out", "<a>x<!--c-->y<?pi data?></a>", "a", "xy"},
        ContentCase{"cdata_unchanged", "<a><![CDATA[<x]]></a>", "a", "<x"},
        ContentCase{"blanks_only_insignificant", "<a>   </a>", "a", ""},
        ContentCase{"blanks_preserved", "<a xml:space='preserve'>   </a>", "a", "   "},
        ContentCase{"blanks_preserved_inherited", "<r xml:space='preserve'><a>   </a></r>", "a", "   "},
        ContentCase{"blanks_around_text", "<a> x </a>", "a", " x "},
        ContentCase{"references_replaced", "<a>&lt;&#65;&#x42;&amp;</a>", "a", "<AB&"},
        ContentCase{"inner_element_only", "<r><a>in</a>out</r>", "a", "in"},
        ContentCase{"same_name_nested", "<a>1<a>2</a>3</a>", "a", "123"},
        ContentCase{"internal_entity",
                    "<!DOCTYPE a [<!ENTITY e 'he<b>l</b>lo'><!ENTITY f '&e;!'>]><a>x&f;y</a>", "a", "xhello!y"},
        ContentCase{"utf8", "<a>\xC3\xA4\xE2\x82\xAC</a>", "a", "\xC3\xA4\xE2\x82\xAC"}));

// Running into the end of the document ends the content; the end check then
// reports what it found: nothing.
TEST(XmlReaderContext, EndOfDocumentInsideTheContent) {
  xmlDocPtr document = xmlReadMemory("<a>x<b>y</b></a>", 16, nullptr, nullptr, 0);
  ASSERT_NE(document, nullptr);
  {
    XmlReaderContext context(document);
    context.FindNextElement();
    context.FindNextElement();  // b
    // Walk to the end of the document: a's end tag is passed on the way.
    auto e = Thrown([&] {
      while (!context.IsEOF()) context.FindNextElement();
      context.EnsureEndElement(Name("a"));
    });
    EXPECT_THAT(Texts(e), ElementsAre("expected end element is not found"));
    EXPECT_EQ(ValueOf(e, 0, "observed_node_type"), "0");
    EXPECT_EQ(ValueOf(e, 0, "observed_local_name"), "0");
    EXPECT_EQ(ValueOf(e, 0, "observed_ns_uri"), "0");
    EXPECT_EQ(context.GetFileLine(), 0u);
    EXPECT_TRUE(context.IsEOF());
    EXPECT_FALSE(context.IsEndElement());
  }
  xmlFreeDoc(document);
}

// ---- Names and navigation

struct MatchCase {
  const char* document;
  XmlQName name;
  bool matches;
};

TEST(XmlReaderContext, NamesMatchByLocalNameAndNamespaceNeverByPrefix) {
  const MatchCase cases[] = {
      {"<x/>", Name("x"), true},
      {"<x xmlns='u'/>", Name("x"), false},
      {"<x/>", Name("x", "u"), false},
      {"<x xmlns='u'/>", Name("x", "u"), true},
      {"<p:x xmlns:p='u'/>", Name("x", "u"), true},
      {"<q:x xmlns:q='u'/>", XmlQName("x", "u", "p"), true},
      {"<p:x xmlns:p='u'/>", Name("x", "v"), false},
      {"<x/>", Name("X"), false},
      {"<xy/>", Name("x"), false},
  };
  for (const MatchCase& c : cases) {
    Doc doc(c.document);
    EXPECT_EQ(doc->CheckNode(c.name), c.matches) << c.document << " " << c.name.ToString();
    EXPECT_EQ(doc->IsStartElement(c.name), c.matches) << c.document;
    EXPECT_EQ(doc->IsEndElement(c.name), c.matches) << c.document;  // empty: start and end
    EXPECT_EQ(doc->IsStartElement(c.name.GetLocalName(), c.name.GetNsUri()), c.matches);
  }
}

TEST(XmlReaderContext, FindNextElementStopsOnStartAndEndTagsOnly) {
  Doc doc("<?xml version='1.0'?>\n<!DOCTYPE r>\n<!--c--><r>\n  text<?pi x?><a/><!--d--><b>t</b>\n</r>\n<!--after-->");
  std::vector<std::string> seen;
  for (; !doc->IsEOF(); doc->FindNextElement()) {
    seen.push_back((doc->IsEndElement() ? "/" : "") + doc->GetQName().GetLocalName());
  }
  EXPECT_THAT(seen, ElementsAre("r", "/a", "b", "/b", "/r"));
  doc->EnsureEOF();
  doc->FindNextElement();  // stays at the end
  EXPECT_TRUE(doc->IsEOF());
}

TEST(XmlReaderContext, LinesOfElementsAndOfTheParser) {
  Doc doc("<r>\n<a>\n</a>\n\n<b/></r>");
  EXPECT_EQ(doc->GetFileLine(), 1u);
  doc.To("a");
  EXPECT_EQ(doc->GetFileLine(), 2u);
  doc->FindNextElement();  // a's end tag: still the element's line
  EXPECT_EQ(doc->GetFileLine(), 2u);
  doc.To("b");
  EXPECT_EQ(doc->GetFileLine(), 5u);
  EXPECT_GE(doc->GetParserLineNumber(), 5u);
  while (!doc->IsEOF()) doc->FindNextElement();
  EXPECT_EQ(doc->GetFileLine(), 0u);
}

TEST(XmlReaderContext, SkipThisElementAndItsContent) {
  Doc doc("<r><a><a/><b>x<c/></b></a><d/></r>");
  doc.To("a");
  doc->SkipThisElement();
  EXPECT_TRUE(doc->IsEndElement(Name("a")));
  EXPECT_EQ(doc->GetFileLine(), 1u);
  doc->FindNextElement();
  EXPECT_TRUE(doc->IsStartElement(Name("d")));
  doc->SkipThisElement();  // empty: its own end, no move
  EXPECT_TRUE(doc->IsStartElement(Name("d")));
  // From a child of the root to the root's end tag.
  doc->SkipThisElementContent();
  EXPECT_TRUE(doc->IsEndElement(Name("r")));
  EXPECT_FALSE(doc->IsStartElement());

  Doc root("<r><a/></r>");
  auto e = Thrown([&] { root->SkipThisElementContent(); });
  EXPECT_THAT(Texts(e), ElementsAre("can't skip root element"));
}

// ---- Error reports

TEST(XmlReaderContext, UnexpectedEndElementIsReportedExactly) {
  Doc doc("<r xmlns:p='urn:p'>\n  <p:a>text</p:a>\n</r>", true);
  doc.To("a");
  auto e = Thrown([&] { doc->EnsureEndElement(Name("a", "urn:p")); });
  EXPECT_THAT(Texts(e), ElementsAre("expected end element is not found"));
  EXPECT_EQ(ValueOf(e, 0, "expected_local_name"), "a");
  EXPECT_EQ(ValueOf(e, 0, "expected_ns_uri"), "urn:p");
  EXPECT_EQ(ValueOf(e, 0, "observed_node_type"), "1");
  EXPECT_EQ(ValueOf(e, 0, "observed_local_name"), "a");
  EXPECT_EQ(ValueOf(e, 0, "observed_ns_uri"), "urn:p");
  // Where the parser stands, which is ahead of the reader.
  EXPECT_EQ(ValueOf(e, 0, "line"), std::to_string(doc->GetParserLineNumber()));
  EXPECT_EQ(ValueOf(e, 0, "column"), std::to_string(doc->GetParserColumnNumber()));
  EXPECT_EQ(ValueOf(e, 0, "file"), "");

  // The end tag of another element: its kind and names are reported.
  doc->FindNextElement();
  doc->FindNextElement();  // </r>
  e = Thrown([&] { doc->EnsureEndElement(Name("a", "urn:p")); });
  EXPECT_EQ(ValueOf(e, 0, "observed_node_type"), "15");
  EXPECT_EQ(ValueOf(e, 0, "observed_local_name"), "r");
  EXPECT_EQ(ValueOf(e, 0, "observed_ns_uri"), "0");

  e = Thrown([&] { doc->EnsureStartElement(Name("r")); });
  EXPECT_THAT(Texts(e), ElementsAre("expected start element is not found"));
  e = Thrown([&] { doc->EnsureEOF(); });
  EXPECT_THAT(Texts(e), ElementsAre("end-of-file is expected"));
}

TEST(XmlReaderContext, FileUriIsInTheMessages) {
  const std::string text = "<a/>";
  XmlReaderContext context(false);
  context.Open(text.data(), static_cast<unsigned int>(text.size()), "mem:doc");
  EXPECT_EQ(context.GetFileUri(), "mem:doc");
  context.FindNextElement();
  auto e = Thrown([&] { context.EnsureStartElement(Name("b")); });
  EXPECT_EQ(ValueOf(e, 0, "file"), "mem:doc");
}

TEST(XmlReaderContext, MalformedDocumentFailsTheRead) {
  auto e = Thrown([&] {
    Doc doc("<a><b></a>");
    while (!doc->IsEOF()) doc->FindNextElement();
  });
  EXPECT_THAT(Texts(e), ElementsAre("can't read from xmlReader"));
  EXPECT_EQ(ValueOf(e, 0, "domain"), "parser");  // the library's error comes along
}

// ---- Attributes

TEST(XmlReaderContext, AttributesByLocalNameAndNamespace) {
  Doc doc("<a xmlns='urn:d' xmlns:p='urn:p' n='plain' p:n='prefixed' e='' lt='&lt;&amp;&#65;' s=' x  y '/>");
  EXPECT_EQ(doc->ReadAttribute(Name("n"), "dflt"), "plain");
  EXPECT_EQ(doc->ReadAttribute(Name("n", "urn:p"), "dflt"), "prefixed");
  // An unprefixed attribute is in no namespace, whatever the default.
  EXPECT_EQ(doc->ReadAttribute(Name("n", "urn:d"), "dflt"), "dflt");
  EXPECT_EQ(doc->ReadAttribute(Name("missing"), "dflt"), "dflt");
  EXPECT_TRUE(doc->HasAttribute(Name("e")));
  EXPECT_FALSE(doc->HasAttribute(Name("missing")));
  EXPECT_EQ(doc->ReadAttribute(Name("e"), "dflt"), "");
  EXPECT_EQ(doc->ReadAttribute(Name("lt"), ""), "<&A");
  EXPECT_EQ(doc->ReadAttribute(Name("s"), ""), " x  y ");
  EXPECT_EQ(doc->ReadRequiredAttribute(Name("n")), "plain");

  for (const char* name : {"e", "missing"}) {
    auto e = Thrown([&] { doc->ReadRequiredAttribute(Name(name, "")); });
    EXPECT_THAT(Texts(e), ElementsAre("can't read required attribute"));
    EXPECT_EQ(ValueOf(e, 0, "attribute_local_name"), name);
    EXPECT_EQ(ValueOf(e, 0, "attribute_ns_uri"), "");
  }
}

TEST(XmlReaderContext, InternalEntitiesInAttributesAreExpanded) {
  Doc doc("<!DOCTYPE a [<!ENTITY e 'in&#38;#38;side'><!ENTITY f '[&e;]'>]><a v='x&f;y&amp;'/>");
  EXPECT_EQ(doc->ReadAttribute(Name("v"), ""), "x[in&side]y&");
}

TEST(XmlReaderContext, TypedAttributes) {
  Doc doc(
      "<a b1='true' b2='0' b3=' yes ' i='-7' u='4294967295' l='-9223372036854775808' "
      "ul='18446744073709551615' d='2.500000' tiny='1e-07' big='1.2345678901234567e+40' inf='1.#INF00'/>");
  EXPECT_TRUE(doc->ReadBoolAttribute(Name("b1"), false));
  EXPECT_FALSE(doc->ReadBoolAttribute(Name("b2"), true));
  EXPECT_TRUE(doc->ReadBoolAttribute(Name("b3"), false));
  EXPECT_TRUE(doc->ReadBoolAttribute(Name("none"), true));
  EXPECT_EQ(doc->ReadInt32Attribute(Name("i"), 0), -7);
  EXPECT_EQ(doc->ReadInt32Attribute(Name("none"), 7), 7);
  EXPECT_EQ(doc->ReadUint32Attribute(Name("u"), 0), 4294967295u);
  EXPECT_EQ(doc->ReadInt64Attribute(Name("l"), 0), std::numeric_limits<long long>::min());
  EXPECT_EQ(doc->ReadUint64Attribute(Name("ul"), 0), std::numeric_limits<unsigned long long>::max());
  EXPECT_EQ(doc->ReadFloat64Attribute(Name("d"), 0), 2.5);
  EXPECT_EQ(doc->ReadFloat64Attribute(Name("tiny"), 0), 1e-7);
  EXPECT_EQ(doc->ReadFloat64Attribute(Name("big"), 0), 1.2345678901234567e+40);
  EXPECT_EQ(doc->ReadFloat64Attribute(Name("inf"), 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(doc->ReadFloat64Attribute(Name("none"), 0.25), 0.25);
}

// A value that does not convert throws one exception: the conversion's
// message first, the context's second.
TEST(XmlReaderContext, BadTypedAttributeCarriesBothMessages) {
  struct Case {
    const char* type;
    std::function<void(XmlReaderContext&)> read;
  };
  const Case cases[] = {
      {"int32", [](XmlReaderContext& c) { c.ReadInt32Attribute(Name("n"), 7); }},
      {"uint32", [](XmlReaderContext& c) { c.ReadUint32Attribute(Name("n"), 7); }},
      {"int64", [](XmlReaderContext& c) { c.ReadInt64Attribute(Name("n"), 7); }},
      {"uint64", [](XmlReaderContext& c) { c.ReadUint64Attribute(Name("n"), 7); }},
      {"float64", [](XmlReaderContext& c) { c.ReadFloat64Attribute(Name("n"), 7); }},
      {"bool", [](XmlReaderContext& c) { c.ReadBoolAttribute(Name("n"), true); }},
  };
  for (const char* value : {"7x", ""}) {
    const std::string text = std::string("<r>\n<a n='") + value + "'/></r>";
    for (const Case& c : cases) {
      Doc doc(text);
      doc.To("a");
      auto e = Thrown([&] { c.read(*doc); });
      EXPECT_THAT(Texts(e), ElementsAre("The value '{Value}' is not expected for type '{Type}'",
                                        "Invalid element attribute value"))
          << c.type << " '" << value << "'";
      EXPECT_EQ(ValueOf(e, 0, "Type"), c.type);
      EXPECT_EQ(ValueOf(e, 0, "Value"), value);
      EXPECT_EQ(ValueOf(e, 1, "name"), "n {}");
      EXPECT_EQ(ValueOf(e, 1, "value"), value);
      EXPECT_EQ(ValueOf(e, 1, "line"), "2");
    }
  }
}

TEST(XmlReaderContext, TypedContent) {
  Doc doc("<r><s> a b </s><b>yes</b><i>-12</i><u>12</u><p>0x1f</p><q xmlns:x='urn:x'>x:t</q><bad>1.5</bad></r>");
  doc.To("s");
  EXPECT_EQ(doc->ReadRequiredElementValue<std::string>(Name("s")), " a b ");
  EXPECT_TRUE(doc->ReadRequiredElementValue<bool>(Name("b")));
  EXPECT_EQ(doc->ReadElementValue<int>(Name("missing"), 5), 5);  // no move
  EXPECT_EQ(doc->ReadElementValue<int>(Name("i"), 5), -12);
  EXPECT_EQ(doc->ReadRequiredElementValue<unsigned int>(Name("u")), 12u);
  EXPECT_EQ(doc->ReadRequiredElementValue<void*>(Name("p")), reinterpret_cast<void*>(0x1f));
  ASSERT_TRUE(doc->IsStartElement(Name("q")));
  XmlQName q = doc->ReadElementContentAsQname();
  EXPECT_EQ(q, Name("t", "urn:x"));
  doc.To("bad");
  auto e = Thrown([&] { doc->ReadElementContentAs<int>(); });
  EXPECT_THAT(Texts(e), ElementsAre("The value '{Value}' is not expected for type '{Type}'",
                                    "Invalid element content value"));
  EXPECT_EQ(ValueOf(e, 0, "Type"), "int32");
  EXPECT_EQ(ValueOf(e, 1, "value"), "1.5");
}

TEST(XmlReaderContext, DecodeQNameAgainstTheDeclarationsInScope) {
  Doc doc("<r xmlns='urn:d' xmlns:p='urn:p'><a xmlns:a='urn:a'/></r>");
  doc.To("a");
  EXPECT_EQ(doc->DecodeQName("p:x"), Name("x", "urn:p"));
  EXPECT_EQ(doc->DecodeQName("x"), Name("x", "urn:d"));
  EXPECT_EQ(doc->DecodeQName("q:x"), Name("x", ""));
  XmlQName abc = doc->DecodeQName("a:b:c");
  EXPECT_EQ(abc.GetLocalName(), "b:c");
  EXPECT_EQ(abc.GetNsUri(), "urn:a");
  EXPECT_EQ(abc.GetPrefix(), "");
  XmlQName empty = doc->DecodeQName("");
  EXPECT_TRUE(empty.GetLocalName().empty() && empty.GetNsUri().empty() && empty.GetPrefix().empty());

  Doc plain("<r/>");
  EXPECT_EQ(plain->DecodeQName("x"), Name("x", ""));
}

TEST(XmlReaderContext, XsiType) {
  Doc doc(
      "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:t='urn:t'>"
      "<a xsi:type='t:T'/><b/><c xsi:type=''/><d type='t:T'/></r>");
  doc.To("a");
  EXPECT_EQ(doc->ReadXsiType(), Name("T", "urn:t"));
  EXPECT_EQ(doc->ReadRequiredXsiType(), Name("T", "urn:t"));
  for (const char* element : {"b", "c", "d"}) {
    doc.To(element);
    EXPECT_FALSE(doc->ReadXsiType().IsValid());
    auto e = Thrown([&] { doc->ReadRequiredXsiType(); });
    EXPECT_THAT(Texts(e), ElementsAre("can't get xsi:type")) << element;
  }
}

TEST(XmlReaderContext, ReadElementSerialisesTheSubtreeWithoutMoving) {
  Doc doc("<r xmlns:p='urn:p'><p:a x='1'>t<b/>&amp;</p:a><c/></r>");
  doc.To("a");
  const std::string text = doc->ReadElement();
  EXPECT_THAT(text, testing::StartsWith("<p:a"));
  EXPECT_THAT(text, testing::HasSubstr("x=\"1\">t<b/>&amp;</p:a>"));
  EXPECT_TRUE(doc->IsStartElement(Name("a", "urn:p")));
}

// ---- Sources and options

TEST(XmlReaderContext, SourcesAndTheirFailures) {
  qz_xml_test::TempFolder folder;
  const std::string file = folder / "doc.xml";
  qz_xml_test::WriteFile(file, "<a>file</a>");
  {
    XmlReaderContext context(file);
    EXPECT_TRUE(context.IsOpened());
    EXPECT_EQ(context.GetFileUri(), file);
    context.FindNextElement();
    EXPECT_EQ(context.ReadElementContent(), "file");
    context.Close();
    EXPECT_FALSE(context.IsOpened());
    EXPECT_EQ(context.GetFileUri(), file);  // stays
    context.Open(file);  // again after Close
    context.FindNextElement();
    EXPECT_TRUE(context.IsStartElement(Name("a")));
  }
  {
    XmlReaderContext context(file.c_str());  // a literal is a file name, not a flag
    EXPECT_TRUE(context.IsOpened());
    // Opening again drops the earlier document first.
    std::istringstream other("<other/>");
    context.Open(other, "other");
    context.FindNextElement();
    EXPECT_TRUE(context.IsStartElement(Name("other")));
    EXPECT_EQ(context.GetFileUri(), "other");
    context.Open(file);
    context.FindNextElement();
    EXPECT_TRUE(context.IsStartElement(Name("a")));
  }
  EXPECT_TRUE(XmlReaderContext::CanOpen(file));
  EXPECT_FALSE(XmlReaderContext::CanOpen(folder / "missing.xml"));

  auto e = Thrown([&] { XmlReaderContext context(folder / "missing.xml"); });
  EXPECT_THAT(Texts(e), ElementsAre("File '{Filename}' does not exist"));
  EXPECT_EQ(ValueOf(e, 0, "Filename"), folder / "missing.xml");
  e = Thrown([&] { XmlReaderContext context(folder.Path()); });  // a folder is no file
  EXPECT_THAT(Texts(e), ElementsAre("File '{Filename}' does not exist"));

  std::istringstream stream("<s>stream</s>");
  XmlReaderContext fromStream(stream);
  fromStream.FindNextElement();
  EXPECT_EQ(fromStream.ReadElementContent(), "stream");

  xmlDocPtr document = xmlReadMemory("<t a='1'>tree<u/></t>", 21, nullptr, nullptr, 0);
  ASSERT_NE(document, nullptr);
  {
    XmlReaderContext fromTree(document);
    fromTree.FindNextElement();
    EXPECT_EQ(fromTree.ReadAttribute(Name("a"), ""), "1");
    EXPECT_EQ(fromTree.ReadElementContent(), "tree");
  }
  xmlFreeDoc(document);  // the tree stays the caller's

  e = Thrown([] { XmlReaderContext context(static_cast<xmlDoc*>(nullptr)); });
  EXPECT_THAT(Texts(e), ElementsAre("Failed to read from XML tree"));
  e = Thrown([] { XmlReaderContext context(static_cast<const char*>(nullptr), 4u); });
  EXPECT_THAT(Texts(e), ElementsAre("Failed to create memory input buffer"));
  EXPECT_EQ(ValueOf(e, 0, "size"), "4");
}

TEST(XmlReaderContext, Options) {
  XmlReaderContext context;
  const std::string fallback = "fallback";
  EXPECT_EQ(&context.GetOption("x", fallback), &fallback);
  std::string value = "untouched";
  EXPECT_FALSE(context.FindOption("x", value));
  EXPECT_EQ(value, "untouched");
  context.SetOption("x", "1");
  context.SetOption("x", "2");
  EXPECT_TRUE(context.FindOption("x", value));
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(context.HasOption("x"));

  EXPECT_FALSE(context.IsBase64Enabled());
  context.SetBase64Enabled(true);
  EXPECT_EQ(context.GetOption("BASE64_ENABLED_OPTION", ""), "true");
  EXPECT_TRUE(context.IsBase64Enabled());
  context.SetOption("BASE64_ENABLED_OPTION", "maybe");
  EXPECT_FALSE(context.IsBase64Enabled());

  context.SetCompressionLevel(-3);
  EXPECT_EQ(context.GetOption("COMPRESSION_LEVEL_OPTION", ""), "-3");
  context.SetOption("COMPRESSION_LEVEL_OPTION", "abc");
  EXPECT_EQ(context.GetCompressionLevel(), 0);

  EXPECT_FALSE(context.HasScrambleKey());
  EXPECT_EQ(context.GetScrambleKey(), "");
  context.SetScrambleKey("");
  EXPECT_TRUE(context.HasScrambleKey());
}

// Compression levels that are not above 0 read the input as it is; options
// set after Open act only at the next Open.
TEST(XmlReaderContext, OptionsActWhenADocumentIsOpened) {
  const std::string text = "<a>plain</a>";
  for (const char* level : {"abc", "0", "-1"}) {
    XmlReaderContext context;
    context.SetOption("COMPRESSION_LEVEL_OPTION", level);
    context.Open(text.data(), static_cast<unsigned int>(text.size()), "");
    context.FindNextElement();
    EXPECT_EQ(context.ReadElementContent(), "plain") << level;
  }
  XmlReaderContext context;
  context.Open(text.data(), static_cast<unsigned int>(text.size()), "");
  context.SetBase64Enabled(true);
  context.FindNextElement();
  EXPECT_EQ(context.ReadElementContent(), "plain");
}

// ---- Decoding failures

// Reads every element of the document; the exception of the first failure.
qz::ExceptionType ReadAllFails(XmlReaderContext& context) {
  return Thrown([&] {
    do {
      context.FindNextElement();
    } while (!context.IsEOF());
  });
}

// A failing decoding stage is the cause the caller sees: never libxml2's view
// of the text cut short, and never an error left by an earlier document.
TEST(XmlReaderContext, DecodingFailuresReachTheCallerAsTheirOwn) {
  qz_test::QuietStderr quiet;
  const auto earlierError = [] {
    const char bad[] = "<a><b></a>";
    xmlFreeDoc(xmlReadMemory(bad, sizeof bad - 1, "earlier.xml", nullptr, 0));
    ASSERT_NE(xmlGetLastError(), nullptr);
  };

  // Content that decompresses past the limit.
  std::string document = "<r>";
  for (int i = 0; i < 20000; ++i) document += "<e>x</e>";
  document += "</r>";
  std::string compressed;
  {
    qz::XmlWriterContext writer;
    writer.SetCompressionLevel(9);
    writer.Open(compressed, "bomb");
    writer.WriteRaw(document);
  }
  const uint64_t saved = qz::DecompressionInputBuffer::GetDefaultMaxOutput();
  qz::DecompressionInputBuffer::SetDefaultMaxOutput(64 * 1024);
  {
    earlierError();
    XmlReaderContext context;
    context.SetCompressionLevel(9);
    context.Open(compressed.data(), static_cast<unsigned int>(compressed.size()), "bomb");
    const qz::ExceptionType e = ReadAllFails(context);
    EXPECT_THAT(Texts(e), ElementsAre("Decompressed content exceeds the limit of {Limit} bytes"));
    EXPECT_EQ(ValueOf(e, 0, "Limit"), "65536");
  }
  qz::DecompressionInputBuffer::SetDefaultMaxOutput(saved);

  const struct {
    const char* name;
    bool base64;
    int level;
    std::string encoded;
    const char* message;
  } cases[] = {
      {"bad Base64", true, 0, "PHI+!!!!PC9yPg==", "Bad character '{Char}' in base64 input"},
      {"bad zlib", false, 9, std::string("\x78\x9c\xff\xff\xff\xff\xff\xff\xff\xff", 10), "Can not decompress: '{msg}'"},
      {"zlib cut short", false, 9, compressed.substr(0, compressed.size() / 2),
       "Can not flush decompression buffers: '{msg}'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    earlierError();
    XmlReaderContext context;
    context.SetBase64Enabled(c.base64);
    context.SetCompressionLevel(c.level);
    qz::ExceptionType e;
    try {
      context.Open(c.encoded.data(), static_cast<unsigned int>(c.encoded.size()), c.name);
      e = ReadAllFails(context);
    } catch (const qz::ExceptionType& thrown) {
      e = thrown;  // the stage failed while the reader took its first bytes
    }
    ASSERT_FALSE(Texts(e).empty());
    EXPECT_EQ(Texts(e).front(), c.message);
    EXPECT_EQ(ValueOf(e, 0, "file"), "<missing>");  // no libxml2 error values at all
  }
}

// A lenient context leaves the thread's error handler as it found it, so
// later parses on the thread report as before.
TEST(XmlReaderContext, ThreadErrorHandlerIsPutBackAfterEachStep) {
  int calls = 0;
  xmlSetStructuredErrorFunc(&calls, [](void* context, xmlErrorPtr) { ++*static_cast<int*>(context); });
  for (bool strict : {true, false}) {
    qz_test::QuietStderr quiet;
    Doc doc("<a xmlns:p='relative/uri'><p:b/></a>", strict);
    EXPECT_EQ(xmlStructuredErrorContext, &calls) << strict;
    while (!doc->IsEOF()) doc->FindNextElement();
    EXPECT_EQ(xmlStructuredErrorContext, &calls) << strict;
  }
  EXPECT_EQ(calls, 0);  // the contexts reported through their own handler
  xmlSetStructuredErrorFunc(nullptr, qz::XmlStructuredErrorHandler);
}

// Elements past line 65535 keep their line (libxml2 keeps it with the text
// that follows the start tag).
TEST(XmlReaderContext, LinesPast65535) {
  std::string text = "<r>" + std::string(70000, '\n') + "<e>x</e></r>";
  Doc doc(text);
  doc.To("e");
  EXPECT_EQ(doc->GetFileLine(), 70001u);
  EXPECT_GE(doc->GetParserLineNumber(), 70001u);
}

// Lenient contexts drop warnings; strict ones log them.
TEST(XmlReaderContext, StrictAndLenientReading) {
  const std::string text = "<a xmlns:p='relative/uri'><p:b/></a>";
  for (bool strict : {true, false}) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Doc doc(text, strict);
    doc.To("b");
    while (!doc->IsEOF()) doc->FindNextElement();
    const auto texts = Texts(collector);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "libxml2 error") > 0, strict) << strict;
  }
}

}  // namespace
