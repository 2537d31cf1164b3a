#include "qz_system/qz_xml_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/xml_test_util.h"
#include "common/qz_test_util.h"

namespace {

using qz::XmlQName;
using qz::XmlReaderContext;
using qz::XmlWriterContext;
using qz_test::Thrown;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using testing::ElementsAre;
using testing::HasSubstr;

XmlQName Name(const std::string& local, const std::string& uri = "", const std::string& prefix = "") {
  return XmlQName(local, uri, prefix);
}

// Every document the tests write is checked by xmllint as well.
class XmlWriterTest : public testing::Test {
 protected:
  void ExpectWellFormed(const std::string& document) {
    if (!qz_xml_test::HaveTool("xmllint")) return;
    EXPECT_TRUE(qz_xml_test::WellFormed(document, m_folder)) << document;
  }
  // Writes with `write` into a string and returns the text, checked.
  template <class Write>
  std::string Written(Write write) {
    std::string text;
    {
      XmlWriterContext context(text, "test");
      write(context);
    }
    ExpectWellFormed(text);
    return text;
  }

  qz_xml_test::TempFolder m_folder;
};

// ---- Namespaces and prefixes

TEST_F(XmlWriterTest, PrefixesAreAllocatedPerScope) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a", "urn:A", "p"));
    w.WriteStartElement(Name("b", "urn:B", "p"));    // p taken by A: p1
    w.WriteStartElement(Name("c", "urn:C", "p"));    // p, p1 taken: p2
    w.WriteStartElement(Name("d", "urn:B", "p"));    // B in scope: reused
    w.WriteEndElement("");
    w.WriteEndElement("");
    w.WriteEndElement("");
    w.WriteStartElement(Name("e", "urn:B", "p"));    // sibling: declared again
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<p:a xmlns:p=\"urn:A\"><p1:b xmlns:p1=\"urn:B\"><p2:c xmlns:p2=\"urn:C\"><p1:d/></p2:c></p1:b>"
            "<p1:e xmlns:p1=\"urn:B\"/></p:a>");
}

TEST_F(XmlWriterTest, TakenDefaultNamespaceGivesNs1) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a", "urn:A"));
    w.WriteStartElement(Name("b", "urn:B"));
    w.WriteStartElement(Name("c", "urn:C"));
    w.WriteEndElement("");
    w.WriteStartElement(Name("d", "urn:A"));
    w.WriteEndElement("x");
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<a xmlns=\"urn:A\"><ns1:b xmlns:ns1=\"urn:B\"><ns2:c xmlns:ns2=\"urn:C\"/><d>x</d></ns1:b></a>");
}

// An element in no namespace leaves an enclosing default namespace with
// xmlns="", so it reads back in no namespace; its children in the outer
// namespace then need a prefix.
TEST_F(XmlWriterTest, ElementWithoutNamespaceInsideADefaultNamespace) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a", "urn:A"));
    w.WriteStartElement(Name("b"));
    w.WriteStartElement(Name("c"));
    w.WriteEndElement("");
    w.WriteStartElement(Name("d", "urn:A"));
    w.WriteEndElement("");
    w.WriteEndElement("");
    w.WriteStartElement(Name("e"));
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text, "<a xmlns=\"urn:A\"><b xmlns=\"\"><c/><ns1:d xmlns:ns1=\"urn:A\"/></b><e xmlns=\"\"/></a>");
  XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  for (const XmlQName& name : {Name("a", "urn:A"), Name("b"), Name("c"), Name("d", "urn:A")}) {
    reader.FindNextElement();
    if (reader.IsEndElement() && !reader.IsStartElement()) reader.FindNextElement();
    EXPECT_TRUE(reader.IsStartElement(name)) << name.ToString();
  }
  // Plain names in a document without a default namespace declare nothing.
  EXPECT_EQ(Written([](XmlWriterContext& w) {
              w.WriteStartElement(Name("a"));
              w.WriteStartElement(Name("b"));
              w.WriteEndElement("");
              w.WriteEndElement("");
            }),
            "<a><b/></a>");
}

// An unprefixed attribute is in no namespace, so an attribute of the default
// namespace gets a prefix of its own; it never declares a default namespace,
// which would move its element.
TEST_F(XmlWriterTest, NamespacedAttributesAlwaysHaveAPrefix) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a", "urn:A"));
    w.WriteAttribute(Name("x", "urn:A"), "1");
    w.WriteAttribute(Name("y", "urn:B"), "2");
    w.WriteAttribute(Name("z", "urn:C", "c"), "3");
    w.WriteAttribute(Name("w"), "4");
    w.WriteStartElement(Name("b"));
    w.WriteAttribute(Name("v", "urn:A"), "5");
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<a xmlns=\"urn:A\" xmlns:ns1=\"urn:A\" ns1:x=\"1\" xmlns:ns2=\"urn:B\" ns2:y=\"2\" "
            "xmlns:c=\"urn:C\" c:z=\"3\" w=\"4\"><b xmlns=\"\" ns1:v=\"5\"/></a>");
  XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  reader.FindNextElement();
  EXPECT_TRUE(reader.IsStartElement(Name("a", "urn:A")));
  EXPECT_EQ(reader.ReadAttribute(Name("x", "urn:A"), "-"), "1");
  EXPECT_EQ(reader.ReadAttribute(Name("y", "urn:B"), "-"), "2");
  EXPECT_EQ(reader.ReadAttribute(Name("z", "urn:C"), "-"), "3");
  EXPECT_EQ(reader.ReadAttribute(Name("w"), "-"), "4");
  reader.FindNextElement();
  EXPECT_TRUE(reader.IsStartElement(Name("b")));
  EXPECT_EQ(reader.ReadAttribute(Name("v", "urn:A"), "-"), "5");
}

TEST_F(XmlWriterTest, ExplicitNamespaceDeclarations) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a"));
    w.WriteNamespace("urn:A", "p");
    w.WriteXsiNamespace("xsi");
    w.WriteStartElement(Name("b"));
    w.WriteNamespace("urn:A", "p");  // bound to the same URI outside: nothing
    w.WriteNamespace("urn:B", "p");  // p taken: p1
    w.WriteStartElement(Name("c", "urn:B", "q"));  // B already bound to p1
    w.WriteXsiType(Name("T", "urn:A"));          // both in scope: only the attribute
    w.WriteEndElement("");
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<a xmlns:p=\"urn:A\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><b xmlns:p1=\"urn:B\">"
            "<p1:c xsi:type=\"p:T\"/></b></a>");
}

TEST_F(XmlWriterTest, QualifiedNameValuesAndXsiType) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a"));
    w.WriteXsiType(Name("T", "urn:t", "t"));
    w.WriteQNameAttribute(Name("ref"), Name("R", "urn:t", "x"));  // urn:t bound to t by now
    w.WriteStartElement(Name("b"));
    w.WriteXsiType("U", "urn:u");  // no preferred prefix: never the default namespace
    w.WriteEndElement("");
    w.WriteStartElement(Name("q"));
    w.WriteQNameElementContent(Name("V", "urn:v", "v"));
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<a xmlns:t=\"urn:t\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t:T\" "
            "ref=\"t:R\"><b xmlns:ns1=\"urn:u\" xsi:type=\"ns1:U\"/><q xmlns:v=\"urn:v\">v:V</q></a>");
}

TEST_F(XmlWriterTest, QualifiedNamesReadBack) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a", "urn:d"));
    w.WriteXsiType(Name("T", "urn:d"));  // the default namespace: unprefixed value
    w.WriteQNameAttribute(Name("r"), Name("R", "urn:r"));
    w.WriteStartElement(Name("q"));
    w.WriteQNameElementContent(Name("V", "urn:v", "v"));
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  reader.FindNextElement();
  EXPECT_EQ(reader.ReadRequiredXsiType(), Name("T", "urn:d"));
  EXPECT_EQ(reader.ReadQNameAttribute(Name("r")), Name("R", "urn:r"));
  reader.FindNextElement();
  EXPECT_EQ(reader.ReadElementContentAsQname(), Name("V", "urn:v"));
}

// ---- Attributes

TEST_F(XmlWriterTest, AttributeForms) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartElement(Name("a"));
    w.WriteAttribute(Name("empty"), "");
    w.WriteOptionalAttribute(Name("skipped"), "");
    w.WriteOptionalAttribute(Name("opt"), "o");
    w.WriteRequiredAttribute(Name("req"), "r");
    w.WriteAttribute(Name("esc"), "<&\"'>\t\n");
    w.WriteBoolAttribute(Name("t"), true);
    w.WriteBoolAttribute(Name("f"), false);
    w.WriteInt32Attribute(Name("i"), -1);
    w.WriteUint32Attribute(Name("u"), 4294967295u);
    w.WriteInt64Attribute(Name("l"), std::numeric_limits<long long>::min());
    w.WriteUint64Attribute(Name("ul"), std::numeric_limits<unsigned long long>::max());
    w.WriteFloat64Attribute(Name("d"), 2.5);
    w.WriteFloat64Attribute(Name("pinf"), std::numeric_limits<double>::infinity());
    w.WriteFloat64Attribute(Name("ninf"), -std::numeric_limits<double>::infinity());
    w.WriteEndElement("");
  });
  EXPECT_EQ(text,
            "<a empty=\"\" opt=\"o\" req=\"r\" esc=\"&lt;&amp;&quot;'&gt;&#9;&#10;\" t=\"true\" f=\"false\" i=\"-1\" "
            "u=\"4294967295\" l=\"-9223372036854775808\" ul=\"18446744073709551615\" d=\"2.500000\" "
            "pinf=\"1.#INF00\" ninf=\"-1.#INF00\"/>");
  XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  reader.FindNextElement();
  EXPECT_EQ(reader.ReadAttribute(Name("esc"), ""), "<&\"'>\t\n");
}

TEST_F(XmlWriterTest, AttributeFailures) {
  std::string text;
  XmlWriterContext w(text, "t");
  w.WriteStartElement(Name("a"));
  auto e = Thrown([&] { w.WriteRequiredAttribute(Name("req", "urn:r"), ""); });
  EXPECT_THAT(Texts(e), ElementsAre("can't write required attribute"));
  EXPECT_EQ(ValueOf(e, 0, "attribute_local_name"), "req");
  EXPECT_EQ(ValueOf(e, 0, "attribute_ns_uri"), "urn:r");
  for (const XmlQName& name : {Name(""), Name("", "", "p"), Name("", "urn:x")}) {
    e = Thrown([&] { w.WriteAttribute(name, "v"); });
    EXPECT_THAT(Texts(e), ElementsAre("namespace was not found"));
    EXPECT_EQ(ValueOf(e, 0, "ns_uri"), name.GetNsUri());
  }
}

// Doubles read back as the same value: six decimals where they suffice, the
// shortest exact form otherwise.
TEST_F(XmlWriterTest, DoublesSurviveAWriteAndARead) {
  struct Case {
    double value;
    const char* text;  // null: whatever reads back exactly
  };
  const Case cases[] = {
      {2.5, "2.500000"},
      {-0.125, "-0.125000"},
      {0.0, "0.000000"},
      {123456.75, "123456.750000"},
      {1e-7, "1e-07"},
      {4.9e-7, "4.9e-07"},
      {5e-324, nullptr},
      {0.1, "0.100000"},
      {1.0 / 3.0, nullptr},
      {1e31, nullptr},  // its six-decimal text, cut to 31 characters, still reads back
      {1e33, "1e+33"},
      {-1.2345678901234567e+40, nullptr},
      {std::numeric_limits<double>::max(), nullptr},
      {9007199254740993.0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = Written([&](XmlWriterContext& w) {
      w.WriteStartElement(Name("a"));
      w.WriteFloat64Attribute(Name("d"), c.value);
      w.WriteEndElement("");
    });
    XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
    reader.FindNextElement();
    const std::string written = reader.ReadAttribute(Name("d"), "");
    if (c.text != nullptr) {
      EXPECT_EQ(written, c.text) << c.value;
    }
    EXPECT_EQ(reader.ReadFloat64Attribute(Name("d"), -1), c.value) << written;
  }
}

// ---- Content, comments, CDATA

TEST_F(XmlWriterTest, CommentsNeverHoldTwoHyphensOrEndInOne) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"a--b", "<!--a\\-\\-b-->"},
      {"x-", "<!--x- -->"},
      {"--", "<!--\\-\\- -->"},
      {"---", "<!--\\-\\\\-\\- -->"},
      {"", "<!---->"},
      {"plain - text", "<!--plain - text-->"},
  };
  for (const Case& c : cases) {
    const std::string text = Written([&](XmlWriterContext& w) {
      w.WriteStartElement(Name("a"));
      w.WriteComment(c.text);
      w.WriteEndElement("");
    });
    EXPECT_EQ(text, std::string("<a>") + c.written + "</a>") << c.text;
    const std::string body = text.substr(7, text.size() - 14);
    EXPECT_EQ(body.find("--"), std::string::npos) << c.text;
    if (!body.empty()) {
      EXPECT_NE(body.back(), '-') << c.text;
    }
  }
}

TEST_F(XmlWriterTest, CdataHoldingTheEndMarkerIsSplit) {
  for (const std::string content : {"a]]>b", "]]>]]>", "x]]", "", "<&>", "]]]>>"}) {
    const std::string text = Written([&](XmlWriterContext& w) {
      w.WriteStartElement(Name("a"));
      w.WriteElementContentCDATA(content);
      w.WriteEndElement("");
    });
    XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
    reader.FindNextElement();
    EXPECT_EQ(reader.ReadElementContent(), content) << text;
  }
  EXPECT_EQ(Written([](XmlWriterContext& w) {
              w.WriteStartElement(Name("a"));
              w.WriteElementContentCDATA("a]]>b");
              w.WriteEndElement("");
            }),
            "<a><![CDATA[a]]]]><![CDATA[>b]]></a>");
}

TEST_F(XmlWriterTest, TextRawAndDeclaration) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.WriteStartDocument();
    w.WriteStartElement(Name("a"));
    w.WriteElementContent("1<2&3");
    w.WriteElementContentString(">");
    w.WriteRaw("<raw x='1'/>");
    w.WriteEndElement("end&");
  });
  EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<a>1&lt;2&amp;3&gt;<raw x='1'/>end&amp;</a>");
}

// ---- Text XML 1.0 cannot carry

// Each class of text an XML parser would refuse, refused by every operation
// that writes text, naming the element (and the attribute) it was meant for;
// nothing of it reaches the sink, and the context goes on.
TEST_F(XmlWriterTest, TextXmlCannotCarryIsRefusedWhereItIsWritten) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
    const char* offset;
  };
  const Case cases[] = {
      {"NUL inside the string", std::string("a\0b", 3), "control character U+0000", "1"},
      {"U+0001", "\x01", "control character U+0001", "0"},
      {"U+0008", "ab\x08", "control character U+0008", "2"},
      {"vertical tab", "\x0B", "control character U+000B", "0"},
      {"form feed", "\x0C", "control character U+000C", "0"},
      {"U+000E", "\x0E", "control character U+000E", "0"},
      {"U+001F", "\x1F", "control character U+001F", "0"},
      {"U+FFFE", "x\xEF\xBF\xBE", "non-character U+FFFE", "1"},
      {"U+FFFF", "\xEF\xBF\xBF", "non-character U+FFFF", "0"},
      {"lone continuation byte", "\x80", "invalid UTF-8", "0"},
      {"Latin-1 byte", "caf\xE9", "invalid UTF-8", "3"},
      {"sequence cut short", "\xC3", "invalid UTF-8", "0"},
      {"three-byte sequence cut short", "\xEF\xBF", "invalid UTF-8", "0"},
      {"overlong slash", "\xC0\xAF", "invalid UTF-8", "0"},
      {"overlong three bytes", "\xE0\x80\xAF", "invalid UTF-8", "0"},
      {"surrogate", "\xED\xA0\x80", "invalid UTF-8", "0"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "invalid UTF-8", "0"},
      {"byte FF", "\xFF", "invalid UTF-8", "0"},
  };
  struct Operation {
    const char* message;
    std::function<void(XmlWriterContext&, const std::string&)> write;
    bool attribute;
  };
  const Operation operations[] = {
      {"can't write element content", [](XmlWriterContext& w, const std::string& t) { w.WriteElementContent(t); },
       false},
      {"can't write element content", [](XmlWriterContext& w, const std::string& t) { w.WriteEndElement(t); }, false},
      {"can't write element content",
       [](XmlWriterContext& w, const std::string& t) { w.WriteElementContentCDATA(t); }, false},
      {"can't write attribute",
       [](XmlWriterContext& w, const std::string& t) { w.WriteAttribute(Name("v", "urn:a", "p"), t); }, true},
      {"can't write comment", [](XmlWriterContext& w, const std::string& t) { w.WriteComment(t); }, false},
      {"can't write raw xml", [](XmlWriterContext& w, const std::string& t) { w.WriteRaw(t); }, false},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(c.what) + " / " + op.message);
      std::string text;
      XmlWriterContext w(text, "t");
      w.WriteStartElement(Name("r"));
      w.WriteStartElement(Name("e", "urn:a", "p"));
      const qz::ExceptionType e = Thrown([&] { op.write(w, c.text); });
      EXPECT_THAT(Texts(e), ElementsAre(op.message));
      EXPECT_EQ(ValueOf(e, 0, "element"), "p:e");
      EXPECT_EQ(ValueOf(e, 0, "reason"), c.reason);
      EXPECT_EQ(ValueOf(e, 0, "offset"), c.offset);
      if (op.attribute) {
        EXPECT_EQ(ValueOf(e, 0, "full_name"), "p:v");
      }
      // The document goes on and is well-formed without the refused text.
      w.WriteElementContent("ok");
      w.WriteEndElement("");
      w.WriteEndElement("");
      w.Close();
      EXPECT_EQ(text, "<r><p:e xmlns:p=\"urn:a\">ok</p:e></r>");
    }
  }
}

// Tab, line feed, carriage return and every other character XML carries are
// written and read back unchanged, in content and in attributes.
TEST_F(XmlWriterTest, EveryCharacterXmlCarriesReadsBack) {
  const std::string texts[] = {"tab\tline\nreturn\r end", "\xC2\xA0\xC3\xA9 \xE2\x82\xAC",
                               "\xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                               " ~\x7F"};
  for (const std::string& value : texts) {
    SCOPED_TRACE(value);
    const std::string text = Written([&](XmlWriterContext& w) {
      w.WriteStartElement(Name("a"));
      w.WriteAttribute(Name("v"), value);
      w.WriteEndElement(value);
    });
    XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
    reader.FindNextElement();
    EXPECT_EQ(reader.ReadAttribute(Name("v"), "<missing>"), value);
    EXPECT_EQ(reader.ReadElementContent(), value);
  }
}

TEST_F(XmlWriterTest, IndentationIsOneBlankPerLevel) {
  const std::string text = Written([](XmlWriterContext& w) {
    w.SetIndent(2);
    w.WriteStartElement(Name("a"));
    w.WriteStartElement(Name("b"));
    w.WriteStartElement(Name("c"));
    w.WriteEndElement("");
    w.WriteEndElement("");
    w.WriteEndElement("");
  });
  EXPECT_EQ(text, "<a>\n <b>\n  <c/>\n </b>\n</a>\n");
}

// ---- Sinks and sizes

TEST_F(XmlWriterTest, SinksAndTheirSizes) {
  {
    XmlWriterContext closed;
    EXPECT_FALSE(closed.IsOpened());
    EXPECT_EQ(closed.GetCurrentSize(), 0u);
    closed.Close();  // nothing to do
  }
  std::string text = "before;";
  {
    XmlWriterContext w(text, "name");
    EXPECT_EQ(w.GetFileUri(), "name");
    w.WriteStartElement(Name("a"));
    w.WriteEndElement("x");
    w.Flush();
    EXPECT_EQ(w.GetCurrentSize(), text.size());
    w.Close();
    w.Close();  // twice is harmless
    EXPECT_EQ(w.GetCurrentSize(), text.size());  // the caller's string is still there
  }
  EXPECT_EQ(text, "before;<a>x</a>");

  // Opening again finishes the document still open; a scope left open by
  // it does not leak into the next one.
  std::string first, second;
  {
    XmlWriterContext w(first, "first");
    w.WriteStartElement(Name("f", "urn:f", "p"));
    w.WriteEndElement("");
    w.WriteStartElement(Name("g", "urn:g", "q"));
    w.Open(second, "second");
    w.WriteStartElement(Name("h", "urn:g", "q"));
    w.WriteEndElement("");
  }
  EXPECT_EQ(first, "<p:f xmlns:p=\"urn:f\"/><q:g xmlns:q=\"urn:g\"");
  EXPECT_EQ(second, "<q:h xmlns:q=\"urn:g\"/>");

  std::ostringstream stream;
  {
    XmlWriterContext w(stream, "s");
    w.WriteStartElement(Name("s"));
    w.WriteEndElement("");
    w.Flush();
    EXPECT_EQ(w.GetCurrentSize(), 4u);
  }
  EXPECT_EQ(stream.str(), "<s/>");

  // A stream that cannot tell its position reports 0.
  struct Sink : std::streambuf {
    std::string data;
    int_type overflow(int_type c) override {
      data.push_back(static_cast<char>(c));
      return c;
    }
  } sink;
  std::ostream unseekable(&sink);
  {
    XmlWriterContext w(unseekable, "u");
    w.WriteStartElement(Name("u"));
    w.WriteEndElement("");
    w.Flush();
    EXPECT_EQ(w.GetCurrentSize(), 0u);
  }
  EXPECT_EQ(sink.data, "<u/>");

  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  {
    XmlWriterContext w(buffer, "b");
    w.WriteStartElement(Name("b"));
    w.WriteEndElement("");
  }
  ASSERT_EQ(buffer.GetSize(), 4u);
  EXPECT_GT(buffer.GetCapacity(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData())), "<b/>");  // NUL after the content

  qz::Ptr<qz::NetBuffer> net(new qzi::NetBuffer_Basic);
  {
    XmlWriterContext w(qz::PtrView<qz::NetBuffer>(net), "n");
    w.WriteStartElement(Name("n"));
    w.WriteEndElement("");
    w.Flush();
    EXPECT_EQ(w.GetCurrentSize(), 4u);
  }
  EXPECT_EQ(net->String(0), "<n/>");
  ASSERT_GE(net->UnsafeCast().GetCapacity(), 5u);
  EXPECT_EQ(net->UnsafeCast().GetData()[4], 0);
}

TEST_F(XmlWriterTest, FilesTruncatedOrAppendedTo) {
  const std::string file = m_folder / "doc.xml";
  qz_xml_test::WriteFile(file, "old content");
  {
    XmlWriterContext w(file.c_str());
    EXPECT_EQ(w.GetFileUri(), file);
    w.WriteStartElement(Name("a"));
    w.WriteEndElement("");
    w.Close();
    EXPECT_EQ(w.GetCurrentSize(), 4u);  // the final size, after the file is closed
  }
  EXPECT_EQ(qz_xml_test::ReadFile(file), "<a/>");
  {
    const std::string plus = "+" + file;
    XmlWriterContext w(plus.c_str());
    EXPECT_EQ(w.GetFileUri(), plus);
    w.WriteStartElement(Name("b"));
    w.WriteEndElement("");
  }
  EXPECT_EQ(qz_xml_test::ReadFile(file), "<a/><b/>");

  auto e = Thrown([&] { XmlWriterContext w((m_folder / "no/such/folder.xml").c_str()); });
  EXPECT_THAT(Texts(e), ElementsAre("can't create TextWriter for file {filename}"));
  EXPECT_EQ(ValueOf(e, 0, "filename"), m_folder / "no/such/folder.xml");
}

// A sink that refuses to write makes the writer operation that hit it fail;
// a zlib level it refuses likewise.
TEST_F(XmlWriterTest, FailingSinkOrStageFailsTheOperation) {
  std::ostringstream stream;
  stream.setstate(std::ios::badbit);
  {
    XmlWriterContext w(stream, "bad");
    w.WriteStartElement(Name("a"));
    auto e = Thrown([&] { w.Flush(); });
    EXPECT_THAT(Texts(e), ElementsAre("can't flush"));
  }
  std::string text;
  {
    XmlWriterContext w;
    w.SetCompressionLevel(10);
    w.Open(text, "zlib");
    w.WriteStartElement(Name("a"));
    auto e = Thrown([&] { w.Flush(); });
    EXPECT_THAT(Texts(e), ElementsAre("can't flush"));
  }
}

// Encoding options act when a sink is opened: values that do not enable a
// stage add none; options set while open wait for the next Open.
TEST_F(XmlWriterTest, EncodingOptionsActAtOpen) {
  struct Case {
    const char* option;
    const char* value;
    bool encoded;
  };
  const Case cases[] = {
      {"COMPRESSION_LEVEL_OPTION", "0", false},     {"COMPRESSION_LEVEL_OPTION", "-2", false},
      {"COMPRESSION_LEVEL_OPTION", "abc", false},   {"COMPRESSION_LEVEL_OPTION", "6", true},
      {"BASE64_ENABLED_OPTION", "perhaps", false},  {"BASE64_ENABLED_OPTION", "false", false},
      {"BASE64_ENABLED_OPTION", "yes", true},       {"SCRAMBLE_KEY_OPTION", "k", true},
  };
  for (const Case& c : cases) {
    std::string text;
    {
      XmlWriterContext w;
      w.SetOption(c.option, c.value);
      w.Open(text, "");
      w.WriteStartElement(Name("a"));
      w.WriteEndElement("");
    }
    EXPECT_EQ(text != "<a/>", c.encoded) << c.option << "=" << c.value;
  }
  std::string text;
  {
    XmlWriterContext w(text, "");
    w.SetBase64Enabled(true);
    w.SetCompressionLevel(9);
    w.SetScrambleKey("k");
    w.WriteStartElement(Name("a"));
    w.WriteEndElement("");
  }
  EXPECT_EQ(text, "<a/>");
}

// A removed option is gone whatever its value was; removing an absent one
// changes nothing.
TEST_F(XmlWriterTest, RemoveOptionDropsOnlyThatOption) {
  XmlWriterContext w;
  w.SetOption("a", "");
  w.SetOption("b", "1");
  w.RemoveOption("a");
  w.RemoveOption("absent");
  EXPECT_FALSE(w.HasOption("a"));
  EXPECT_EQ(w.GetOption("b", "none"), "1");
  w.SetOption("a", "2");
  EXPECT_EQ(w.GetOption("a", "none"), "2");
}

class HashWriter : public XmlWriterContext {
 public:
  using XmlWriterContext::CreateXmlOutputBufferForHash;
  using XmlWriterContext::CreateXmlOutputBufferForSize;
};

TEST_F(XmlWriterTest, CountingAndHashSinksAddToTheirCounters) {
  unsigned int hash = 6;
  xmlOutputBufferPtr out = HashWriter::CreateXmlOutputBufferForHash(hash);
  xmlOutputBufferWrite(out, 3, "abc");
  xmlOutputBufferWrite(out, 2, "\xFF\x80");  // signed bytes: -1 and -128
  EXPECT_GE(xmlOutputBufferClose(out), 0);
  EXPECT_EQ(hash, 6u + 294u - 129u);

  // The count goes on past 4 GiB.
  uint64_t size = 0xFFFFFFFEull;
  out = HashWriter::CreateXmlOutputBufferForSize(size);
  xmlOutputBufferWrite(out, 5, "hello");
  EXPECT_GE(xmlOutputBufferClose(out), 0);
  EXPECT_EQ(size, 0x100000003ull);
}

TEST_F(XmlWriterTest, CallbacksWithoutASinkAnswerMinusOne) {
  using Write = int (*)(void*, const char*, int);
  using Close = int (*)(void*);
  const Write writes[] = {qz::XmlOutputWriteToStringCallback, qz::XmlOutputWriteToStreamCallback,
                          qz::XmlOutputWriteToBufferCallback, qz::XmlOutputWriteToNetBufferCallback,
                          qz::XmlOutputWriteToSizeCallback,   qz::XmlOutputWriteToHashCallback};
  const Close closes[] = {qz::XmlOutputCloseStringCallback, qz::XmlOutputCloseStreamCallback,
                          qz::XmlOutputCloseBufferCallback, qz::XmlOutputCloseNetBufferCallback,
                          qz::XmlOutputCloseSizeCallback,   qz::XmlOutputCloseHashCallback};
  for (Write write : writes) EXPECT_EQ(write(nullptr, "x", 1), -1);
  for (Close close : closes) EXPECT_EQ(close(nullptr), -1);
  std::string text;
  EXPECT_EQ(qz::XmlOutputWriteToStringCallback(&text, nullptr, 3), 0);
  EXPECT_EQ(qz::XmlOutputWriteToStringCallback(&text, "x", 0), 0);
  EXPECT_EQ(text, "");
}

// ---- Round trips through the encoding stages

struct Encoding {
  bool base64;
  bool compress;
  bool scramble;
};

std::string Describe(const Encoding& e) {
  std::string text = std::string(e.base64 ? "base64" : "text") + (e.compress ? "_compressed" : "") +
                     (e.scramble ? "_scrambled" : "");
  return text;
}

void PrintTo(const Encoding& e, std::ostream* out) { *out << Describe(e); }

template <class Context>
void SetEncoding(Context& context, const Encoding& e) {
  if (e.base64) context.SetBase64Enabled(true);
  if (e.compress) context.SetCompressionLevel(6);
  if (e.scramble) context.SetScrambleKey("s3cr\xC3\xA9t");
}

constexpr int kRows = 400;

void WriteSample(XmlWriterContext& w) {
  w.WriteStartDocument();
  w.WriteStartElement(Name("r", "urn:root"));
  w.WriteXsiNamespace("xsi");
  w.WriteComment("a -- comment-");
  w.WriteStartElement(Name("item", "urn:p", "p"));
  w.WriteInt32Attribute(Name("n"), -42);
  w.WriteUint64Attribute(Name("big", "urn:p", "p"), 18446744073709551615ull);
  w.WriteFloat64Attribute(Name("d"), 0.1);
  w.WriteFloat64Attribute(Name("tiny"), 1e-9);
  w.WriteBoolAttribute(Name("flag"), true);
  w.WriteXsiType(Name("T", "urn:t", "t"));
  w.WriteStartElement(Name("inner", "urn:q", "p"));
  w.WriteEndElement("a<b&c \xE2\x82\xAC");
  w.WriteStartElement(Name("cdata", "urn:p"));
  w.WriteElementContentCDATA("x]]>y<z>");
  w.WriteEndElement("");
  w.WriteEndElement("");
  for (int i = 0; i < kRows; ++i) {
    w.WriteStartElement(Name("row", "urn:root"));
    w.WriteInt32Attribute(Name("i"), i);
    w.WriteEndElement("row text " + std::to_string(i * 7919));
  }
  w.WriteEndElement("");
  w.Flush();
}

void CheckSample(XmlReaderContext& reader) {
  reader.FindNextElement();
  reader.EnsureStartElement(Name("r", "urn:root"));
  reader.FindNextElement();
  reader.EnsureStartElement(Name("item", "urn:p"));
  EXPECT_EQ(reader.ReadInt32Attribute(Name("n"), 0), -42);
  EXPECT_EQ(reader.ReadUint64Attribute(Name("big", "urn:p"), 0), 18446744073709551615ull);
  EXPECT_EQ(reader.ReadFloat64Attribute(Name("d"), 0), 0.1);
  EXPECT_EQ(reader.ReadFloat64Attribute(Name("tiny"), 0), 1e-9);
  EXPECT_TRUE(reader.ReadBoolAttribute(Name("flag"), false));
  EXPECT_EQ(reader.ReadRequiredXsiType(), Name("T", "urn:t"));
  reader.FindNextElement();
  reader.EnsureStartElement(Name("inner", "urn:q"));
  EXPECT_EQ(reader.ReadElementContent(), "a<b&c \xE2\x82\xAC");
  reader.FindNextElement();
  reader.EnsureStartElement(Name("cdata", "urn:p"));
  EXPECT_EQ(reader.ReadElementContent(), "x]]>y<z>");
  reader.FindNextElement();
  reader.EnsureEndElement(Name("item", "urn:p"));
  reader.FindNextElement();
  for (int i = 0; i < kRows; ++i) {
    ASSERT_TRUE(reader.IsStartElement(Name("row", "urn:root"))) << i;
    EXPECT_EQ(reader.ReadInt32Attribute(Name("i"), -1), i);
    EXPECT_EQ(reader.ReadElementContent(), "row text " + std::to_string(i * 7919));
    reader.FindNextElement();
  }
  reader.EnsureEndElement(Name("r", "urn:root"));
  reader.FindNextElement();
  reader.EnsureEOF();
}

class XmlEncodingRoundTrip : public XmlWriterTest, public testing::WithParamInterface<Encoding> {};

// Every sink gets the same bytes; reading them back with the same options
// gives the document back, from memory and from the file.
TEST_P(XmlEncodingRoundTrip, WrittenAndReadBack) {
  const Encoding& e = GetParam();
  std::string plain;
  {
    XmlWriterContext w(plain, "plain");
    WriteSample(w);
  }
  ExpectWellFormed(plain);

  std::string text;
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  qz::Ptr<qz::NetBuffer> net(new qzi::NetBuffer_Basic);
  const std::string file = m_folder / "doc.out";
  {
    XmlWriterContext toText, toBuffer, toNet, toFile;
    for (XmlWriterContext* w : {&toText, &toBuffer, &toNet, &toFile}) SetEncoding(*w, e);
    toText.Open(text, "text");
    toBuffer.Open(buffer, "buffer");
    toNet.Open(qz::PtrView<qz::NetBuffer>(net), "net");
    toFile.Open(file.c_str());
    for (XmlWriterContext* w : {&toText, &toBuffer, &toNet, &toFile}) WriteSample(*w);
    // The compressed and Base64 tails reach the sinks only at Close.
  }
  const bool encoded = e.base64 || e.compress || e.scramble;
  EXPECT_EQ(text == plain, !encoded);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()), text);
  EXPECT_EQ(net->String(0), text);
  EXPECT_EQ(qz_xml_test::ReadFile(file), text);
  if (e.base64) {
    // Lines of 64 characters; the last one without a line feed.
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
      if (!last.empty()) {
        EXPECT_EQ(last.size(), 64u);
      }
      last = line;
    }
    EXPECT_NE(text.back(), '\n');
  }

  {
    XmlReaderContext reader;
    SetEncoding(reader, e);
    reader.Open(text.data(), static_cast<unsigned int>(text.size()), "mem");
    CheckSample(reader);
  }
  {
    XmlReaderContext reader;
    SetEncoding(reader, e);
    reader.Open(file);
    CheckSample(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEncodings, XmlEncodingRoundTrip,
                         testing::Values(Encoding{false, false, false}, Encoding{true, false, false},
                                         Encoding{false, true, false}, Encoding{false, false, true},
                                         Encoding{true, true, false}, Encoding{true, false, true},
                                         Encoding{false, true, true}, Encoding{true, true, true}),
                         [](const testing::TestParamInfo<Encoding>& info) { return Describe(info.param); });

// Base64 of a zlib stream: standard tools decode it to the plain document.
TEST_F(XmlWriterTest, Base64CompressedFileDecodesWithStandardTools) {
  for (const char* tool : {"base64", "python3", "xmllint"}) {
    if (!qz_xml_test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  if (qz_xml_test::Run("python3 -c 'import zlib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 has no zlib";
  std::string plain;
  {
    XmlWriterContext w(plain, "plain");
    WriteSample(w);
  }
  const std::string encoded = m_folder / "doc.b64";
  {
    XmlWriterContext w;
    w.SetBase64Enabled(true);
    w.SetCompressionLevel(9);
    w.Open(encoded.c_str());
    WriteSample(w);
  }
  const std::string decoded = m_folder / "doc.xml";
  ASSERT_EQ(qz_xml_test::Run("base64 -d '" + encoded +
                             "' | python3 -c 'import sys, zlib; "
                             "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))' > '" +
                             decoded + "'"),
            0);
  EXPECT_EQ(qz_xml_test::ReadFile(decoded), plain);
  EXPECT_EQ(qz_xml_test::Run("xmllint --noout --nonet '" + decoded + "'"), 0);
}

// The wrong key does not give the document back.
TEST_F(XmlWriterTest, AnotherScrambleKeyDoesNotRead) {
  std::string text;
  {
    XmlWriterContext w;
    w.SetScrambleKey("right");
    w.Open(text, "");
    WriteSample(w);
  }
  XmlReaderContext reader(false);
  reader.SetScrambleKey("wrong");
  reader.Open(text.data(), static_cast<unsigned int>(text.size()), "");
  auto e = Thrown([&] { CheckSample(reader); });
  EXPECT_FALSE(Texts(e).empty());
}

TEST(XmlNamespacesStack, ScopesAndPrefixes) {
  qz::XmlNamespacesStack stack;
  std::string value;
  EXPECT_FALSE(stack.FindNamespaceByUri("urn:a", value));
  stack.PushStack();
  stack.AddNamespace("urn:a", "p");
  stack.PushStack();
  stack.AddNamespace("urn:b", "");
  EXPECT_TRUE(stack.FindNamespaceByPrefix("p", value));
  EXPECT_EQ(value, "urn:a");
  EXPECT_EQ(stack.FindFullName(Name("x", "urn:a")), "p:x");
  EXPECT_EQ(stack.FindFullName(Name("x", "urn:b")), "x");
  EXPECT_EQ(stack.FindFullName(Name("x")), "x");
  EXPECT_EQ(stack.FindFullName(Name("x", "urn:c")), "");
  EXPECT_EQ(stack.FindUniquePrefix("urn:a", "p"), "p");   // bound to itself
  EXPECT_EQ(stack.FindUniquePrefix("urn:c", "p"), "p1");
  EXPECT_EQ(stack.FindUniquePrefix("urn:c", ""), "ns1");
  EXPECT_EQ(stack.FindUniquePrefix("urn:c", "q"), "q");
  stack.PopStack();
  EXPECT_FALSE(stack.FindNamespaceByUri("urn:b", value));
  EXPECT_EQ(stack.FindUniquePrefix("urn:c", ""), "");
  EXPECT_EQ(stack.GetDepth(), 1u);
}

}  // namespace
