// Hostile XML: documents and stylesheets that try to reach files, the network
// or unbounded memory.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/hostile_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_xml_dom.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/xml_test_util.h"

// The DOM forest. Its helpers have a namespace of their own, beside the
// reader context's cases in this file.
namespace {
namespace dom {

using qz::XmlDomForest;
using qz_xml_test::FileWatch;
using qz_xml_test::Listener;
using qz_xml_test::TempFolder;
using qz_xml_test::WriteFile;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// What the forest holds after reading the text, or "<refused>" when the read
// threw "Can not parse XML".
std::string ReadBack(const std::string& text) {
  XmlDomForest forest;
  try {
    forest.Read(text.c_str(), int(text.size()));
  } catch (const qz::ExceptionType& e) {
    return qz_xml_test::Texts(e).front() == "Can not parse XML" ? "<refused>" : "<other failure>";
  }
  std::string written;
  forest.Write(written);
  return written;
}

std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    return qz_xml_test::Texts(e).front();
  }
  return "no failure";
}

const char* const kXsl = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

std::string Stylesheet(const std::string& body, const char* version = "1.0") {
  return std::string("<xsl:stylesheet version=\"") + version + "\" " + kXsl + ">" + body + "</xsl:stylesheet>";
}

TEST(HostileDom, EntitiesAndDtdsNamingLocalFilesAreNotRead) {
  TempFolder folder;
  const std::string secret = folder / "secret.txt";
  const std::string dtd = folder / "x.dtd";
  const std::string parameters = folder / "pe.ent";
  WriteFile(secret, "SECRET");
  WriteFile(dtd, "<!ENTITY fromDtd 'SECRET'><!ATTLIST a d CDATA 'SECRET'>");
  WriteFile(parameters, "<!ENTITY fromPe 'SECRET'>");
  const std::vector<std::string> documents = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret + "\">]><a>&e;&e;</a>",
      "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x//y\" \"" + secret + "\">]><a><b>&e;</b></a>",
      "<!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&fromDtd;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a/>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + parameters + "\"> %p; ]><a>&fromPe;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + parameters + "\"> %p; ]><a/>",
      "<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE a SYSTEM \"" + dtd + "\"><a/>",
  };
  FileWatch watch({secret, dtd, parameters});
  CaptureStderr();
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string result = ReadBack(document);
    EXPECT_EQ(result.find("SECRET"), std::string::npos) << result;
    EXPECT_NE(result, "<other failure>");
    EXPECT_EQ(watch.Events(), 0);
  }

  // The same through a document file that names its neighbours relatively.
  const std::string file = folder / "doc.xml";
  WriteFile(file, "<!DOCTYPE a SYSTEM \"x.dtd\" [<!ENTITY e SYSTEM \"secret.txt\">]><a>&e;</a>");
  watch.Events();
  std::string written;
  try {
    XmlDomForest(file).Write(written);
  } catch (const qz::ExceptionType&) {
  }
  GetCapturedStderr();
  EXPECT_EQ(written.find("SECRET"), std::string::npos) << written;
  EXPECT_EQ(watch.Events(), 0);

  // The watch does see a read.
  EXPECT_EQ(qz_xml_test::ReadFile(secret), "SECRET");
  EXPECT_GT(watch.Events(), 0);
}

TEST(HostileDom, NetworkNamesOpenNoConnection) {
  Listener listener;
  const std::vector<std::string> documents = {
      "<!DOCTYPE a SYSTEM \"" + listener.Url("/x.dtd") + "\"><a/>",
      "<!DOCTYPE a PUBLIC \"-//x//y\" \"" + listener.Url("/x.dtd") + "\"><a/>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + listener.Url("/e") + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + listener.Url("/p") + "\"> %p; ]><a/>",
  };
  CaptureStderr();
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_NE(ReadBack(document), "<other failure>");
    EXPECT_EQ(listener.Connections(), 0);
  }

  // File names that are network addresses are neither read nor written.
  EXPECT_EQ(FailureOf([&] { XmlDomForest(listener.Url("/doc.xml")); }),
            "Can not create file parser context for file {Filename}");
  EXPECT_EQ(listener.Connections(), 0);
  XmlDomForest forest("<a/>", 4);
  std::string upperCase = listener.Url("/out.xml");
  upperCase.replace(0, 4, "HTTP");
  for (const std::string& name : {listener.Url("/out.xml"), upperCase}) {
    EXPECT_EQ(FailureOf([&] { forest.Write(name.c_str()); }), "Can not write output file {Filename}") << name;
    EXPECT_EQ(listener.Connections(), 0);
  }

  // Nor does a stylesheet reach the network.
  XmlDomForest input("<a/>", 4);
  for (const std::string& body :
       {"<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + listener.Url("/d.xml") + "')\"/></r>"
        "</xsl:template>",
        "<xsl:import href=\"" + listener.Url("/i.xsl") + "\"/><xsl:template match=\"/\"><r/></xsl:template>"}) {
    SCOPED_TRACE(body);
    XmlDomForest stylesheet;
    const std::string text = Stylesheet(body);
    stylesheet.Read(text.c_str(), int(text.size()));
    XmlDomForest result;
    EXPECT_EQ(FailureOf([&] { result.AddAsTopElementsFromXslt(input, stylesheet); }), "Can not apply stylesheet");
    EXPECT_EQ(listener.Connections(), 0);
  }
  GetCapturedStderr();
}

TEST(HostileDom, BillionLaughsIsRefused) {
  std::string entities = "<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 9; ++level) {
    const std::string previous = "&l" + std::to_string(level - 1) + ";";
    std::string value;
    for (int i = 0; i < 10; ++i) value += previous;
    entities += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">";
  }
  const std::string dtd = "<!DOCTYPE a [" + entities + "]>";
  CaptureStderr();
  EXPECT_EQ(ReadBack(dtd + "<a>&l9;</a>"), "<refused>");
  EXPECT_EQ(ReadBack(dtd + "<a v=\"&l9;\"/>"), "<refused>");
  // A recursive entity is refused as well.
  EXPECT_EQ(ReadBack("<!DOCTYPE a [<!ENTITY r \"x&r;\">]><a>&r;</a>"), "<refused>");
  GetCapturedStderr();
  // Small internal entities still expand.
  const std::string small = ReadBack("<!DOCTYPE a [<!ENTITY s \"&t;&t;\"><!ENTITY t \"ab\">]><a>&s;</a>");
  EXPECT_NE(small.find("]><a>abab</a>"), std::string::npos) << small;
}

TEST(HostileDom, XsltReadsAndWritesNoFiles) {
  TempFolder folder;
  const std::string secret = folder / "secret.xml";
  const std::string imported = folder / "imported.xsl";
  const std::string target = folder / "out.xml";
  WriteFile(secret, "<s>SECRET</s>");
  WriteFile(imported, Stylesheet("<xsl:template match=\"a\">SECRET</xsl:template>"));
  XmlDomForest input("<a/>", 4);

  struct Case {
    const char* what;
    std::string stylesheet;
  };
  const Case cases[] = {
      {"document()", Stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + secret +
                                "')\"/></r></xsl:template>")},
      {"document() of a file URI", Stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('file://" +
                                              secret + "')\"/></r></xsl:template>")},
      {"xsl:import", Stylesheet("<xsl:import href=\"" + imported + "\"/><xsl:template match=\"/\"><r/></xsl:template>")},
      {"xsl:include", Stylesheet("<xsl:include href=\"" + imported + "\"/>")},
      {"xsl:document", Stylesheet("<xsl:template match=\"/\"><xsl:document href=\"" + target +
                                      "\"><w/></xsl:document><r/></xsl:template>",
                                  "1.1")},
  };
  FileWatch watch({secret, imported});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlDomForest stylesheet(c.stylesheet.c_str(), int(c.stylesheet.size()));
    XmlDomForest result;
    CaptureStderr();
    EXPECT_EQ(FailureOf([&] { result.AddAsTopElementsFromXslt(input, stylesheet); }), "Can not apply stylesheet");
    GetCapturedStderr();
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(watch.Events(), 0);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "created " << target;
  }
}

}  // namespace dom
}  // namespace

// The reader context. Its helpers have a namespace of their own, beside the
// DOM forest's cases in this file.
namespace {
namespace reader {

using qz::XmlQName;
using qz::XmlReaderContext;
using qz_xml_test::FileWatch;
using qz_xml_test::Listener;
using qz_xml_test::TempFolder;
using qz_xml_test::WriteFile;

XmlQName Name(const char* local) { return XmlQName(local, "", ""); }

// Reads the whole document through a reader context, as a document class
// would: the root's attribute "a" and content, then the end of the document.
// Gives what was read, or "<failed: first message>".
std::string ReadThrough(XmlReaderContext& context) {
  try {
    context.FindNextElement();
    std::string read = context.ReadAttribute(Name("a"), "") + "|" + context.ReadElementContent();
    context.FindNextElement();
    context.EnsureEOF();
    return read;
  } catch (const qz::ExceptionType& e) {
    return "<failed: " + qz_xml_test::Texts(e).front() + ">";
  }
}

std::string ReadText(const std::string& text) {
  try {
    XmlReaderContext context(text.data(), static_cast<unsigned int>(text.size()), true);
    return ReadThrough(context);
  } catch (const qz::ExceptionType& e) {
    return "<failed: " + qz_xml_test::Texts(e).front() + ">";
  }
}

std::string ReadFileThrough(const std::string& name) {
  try {
    XmlReaderContext context(name, true);
    return ReadThrough(context);
  } catch (const qz::ExceptionType& e) {
    return "<failed: " + qz_xml_test::Texts(e).front() + ">";
  }
}

std::string BillionLaughsDtd() {
  std::string entities = "<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 9; ++level) {
    std::string value;
    for (int i = 0; i < 10; ++i) value += "&l" + std::to_string(level - 1) + ";";
    entities += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">";
  }
  return "<!DOCTYPE a [" + entities + "]>";
}

// One entity of 64 KiB referenced thousands of times: small text, gigabytes
// of expansion.
std::string QuadraticDtd() { return "<!DOCTYPE a [<!ENTITY big \"" + std::string(1 << 16, 'q') + "\">]>"; }

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST(HostileReader, EntitiesAndDtdsNamingLocalFilesAreNotExpanded) {
  TempFolder folder;
  const std::string secret = folder / "secret.txt";
  const std::string dtd = folder / "x.dtd";
  const std::string parameters = folder / "pe.ent";
  WriteFile(secret, "SECRET");
  WriteFile(dtd, "<!ENTITY fromDtd 'SECRET'><!ATTLIST a a CDATA 'SECRET'>");
  WriteFile(parameters, "<!ENTITY fromPe 'SECRET'>");
  const std::vector<std::string> documents = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret + "\">]><a>x<b>&e;</b>y</a>",
      "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x//y\" \"" + secret + "\"><!ENTITY f '&e;'>]><a>&f;</a>",
      "<!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&fromDtd;</a>",
      "<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a/>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + parameters + "\"> %p; ]><a>&fromPe;</a>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret + "\" parse=\"text\"/></a>",
  };
  FileWatch watch({secret, dtd, parameters});
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const std::string read = ReadText(document);
    EXPECT_EQ(read.find("SECRET"), std::string::npos) << read;
    EXPECT_EQ(watch.Events(), 0);
  }
  // A document file naming its neighbours relatively.
  const std::string file = folder / "doc.xml";
  WriteFile(file, "<!DOCTYPE a SYSTEM \"x.dtd\" [<!ENTITY e SYSTEM \"secret.txt\">]><a>&e;</a>");
  watch.Events();
  const std::string read = ReadFileThrough(file);
  EXPECT_EQ(read, "|");
  EXPECT_EQ(watch.Events(), 0);

  // The watch does see a read.
  EXPECT_EQ(qz_xml_test::ReadFile(secret), "SECRET");
  EXPECT_GT(watch.Events(), 0);
}

TEST(HostileReader, NetworkNamesOpenNoConnection) {
  Listener listener;
  const std::vector<std::string> documents = {
      "<!DOCTYPE a SYSTEM \"" + listener.Url("/x.dtd") + "\"><a/>",
      "<!DOCTYPE a PUBLIC \"-//x//y\" \"" + listener.Url("/x.dtd") + "\"><a>t</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + listener.Url("/e") + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + listener.Url("/p") + "\"> %p; ]><a/>",
      "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + listener.Url("/i") + "\"/></a>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(ReadText(document).find("<failed"), std::string::npos);
    EXPECT_EQ(listener.Connections(), 0);
  }
  // A network name is no file name.
  EXPECT_EQ(ReadFileThrough(listener.Url("/doc.xml")), "<failed: File '{Filename}' does not exist>");
  EXPECT_FALSE(XmlReaderContext::CanOpen(listener.Url("/doc.xml")));
  EXPECT_EQ(listener.Connections(), 0);
}

TEST(HostileReader, ExpansionBombsAreRefused) {
  const std::string laughs = BillionLaughsDtd();
  const std::string quadratic = QuadraticDtd();
  const std::vector<std::string> documents = {
      laughs + "<a>&l9;</a>",
      laughs + "<a a=\"&l9;\"/>",
      "<!DOCTYPE a [<!ENTITY r \"x&r;\">]><a>&r;</a>",
      quadratic + "<a>" + Repeat("&big;", 4000) + "</a>",
      quadratic + "<a a=\"" + Repeat("&big;", 4000) + "\"/>",
      quadratic + "<a>" + Repeat("<b>&big;&big;</b>", 2000) + "</a>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 40));
    EXPECT_EQ(ReadText(document).substr(0, 9), "<failed: ");
  }
  // Entities of a reasonable size still expand.
  EXPECT_EQ(ReadText("<!DOCTYPE a [<!ENTITY s \"&t;&t;\"><!ENTITY t \"ab\">]><a a=\"&s;\">&s;</a>"), "abab|abab");
  EXPECT_EQ(ReadText(quadratic + "<a>&big;&big;</a>").size(), 1u + 2 * (1 << 16));
}

// The scope guards libxml2 parses made outside the reader context too: even
// options that ask for external entities and DTDs load nothing under it.
TEST(HostileReader, NoExternalLoadScopeRefusesEveryOutsideResource) {
  TempFolder folder;
  const std::string secret = folder / "secret.txt";
  WriteFile(secret, "SECRET");
  Listener listener;
  const std::string local = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>";
  const std::string remote = "<!DOCTYPE a SYSTEM \"" + listener.Url("/x.dtd") + "\"><a/>";
  const int risky = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  auto content = [&](const std::string& text) {
    xmlDocPtr document = xmlReadMemory(text.data(), int(text.size()), "mem.xml", nullptr, risky);
    std::string result = "<none>";
    if (document != nullptr) {
      xmlChar* value = xmlNodeGetContent(xmlDocGetRootElement(document));
      result = value != nullptr ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      xmlFreeDoc(document);
    }
    return result;
  };
  EXPECT_FALSE(qz::XmlNoExternalLoadScope::IsActive());
  {
    qz::XmlNoExternalLoadScope scope;
    qz::XmlNoExternalLoadScope nested;
    EXPECT_TRUE(qz::XmlNoExternalLoadScope::IsActive());
    EXPECT_EQ(content(local).find("SECRET"), std::string::npos);
    content(remote);
    EXPECT_EQ(listener.Connections(), 0);
    std::thread([] { EXPECT_FALSE(qz::XmlNoExternalLoadScope::IsActive()); }).join();
  }
  EXPECT_FALSE(qz::XmlNoExternalLoadScope::IsActive());
  // Without the scope those options do read the file: the scope is what stopped it.
  EXPECT_EQ(content(local), "SECRET");
}

}  // namespace reader
}  // namespace
