// The XML form of log sites, messages and message lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/qz_test_util.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message_xml.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_writer.h"

namespace {

using qz::LogMessage;
using qz::LogMessageLevel;
using qz::LogMessageList;
using qz::LogMessageSite;
using qz::LogMessageXml;

const std::string kCpx = qz::GetCpxNamespaceUri();

std::string Write(LogMessage& message) { return LogMessageXml(message).XmlWriteToBuffer(false, "message.xml"); }

LogMessage Read(const std::string& xml) {
  LogMessage message;
  LogMessageXml(message).XmlReadFromBuffer(xml, "message.xml");
  return message;
}

// A message element with `content` inside.
std::string MessageXml(const std::string& content) {
  return "<LogMessage xmlns=\"" + kCpx + "\"><LogMessageSite><Text>t</Text><Level>Info</Level></LogMessageSite>" +
         content + "</LogMessage>";
}

void ExpectSameMessage(const LogMessage& read, const LogMessage& written) {
  const qz::LogMessageDefinition& a = *read.GetSite()->GetDefinition();
  const qz::LogMessageDefinition& b = *written.GetSite()->GetDefinition();
  EXPECT_EQ(a.GetComponent(), b.GetComponent());
  EXPECT_EQ(a.GetMessageCode(), b.GetMessageCode());
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetMessageText(), b.GetMessageText());
  EXPECT_EQ(a.GetDescription(), b.GetDescription());
  EXPECT_EQ(a.GetHelp(), b.GetHelp());
  EXPECT_EQ(read.GetLevel(), written.GetLevel());
  EXPECT_EQ(read.GetSite()->GetFunction(), written.GetSite()->GetFunction());
  EXPECT_EQ(read.GetSite()->GetFile(), written.GetSite()->GetFile());
  EXPECT_EQ(read.GetSite()->GetFileName(), written.GetSite()->GetFileName());
  EXPECT_EQ(read.GetSite()->GetLine(), written.GetSite()->GetLine());
  EXPECT_EQ(read.GetTime(), written.GetTime());
  EXPECT_EQ(read.GetThread(), written.GetThread());
  EXPECT_EQ(read.GetObject(), written.GetObject());
  EXPECT_EQ(read.WriteMessageAndValues(qz::LogMessageDetailsLevel::Full, false),
            written.WriteMessageAndValues(qz::LogMessageDetailsLevel::Full, false));
}

TEST(LogMessageXml, MessageWithValuesRoundTrips) {
  LogMessageSite site;
  site.Prepare(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Warning, __PRETTY_FUNCTION__, "src/dir\\x:/file.cpp",
               42);
  int object = 0;
  LogMessage written(&site, &object);
  written["Filename"] = "a <b> & \"c\"";
  written["Reason"] = "";
  written["Values"] = "a value named like its parent";
  written["zeta"] = 7;

  LogMessage read = Read(Write(written));
  ExpectSameMessage(read, written);
  EXPECT_FALSE(read.GetSite()->GetDefinition()->GetComponent().empty());
  EXPECT_EQ(read.GetSite()->GetDefinition()->GetMessageCode(), 1101);
  EXPECT_TRUE(read.HasErrorCode());
  EXPECT_EQ(read.GetSite()->GetFileName(), "file.cpp");
  ASSERT_EQ(read.GetValues().size(), 4u);
  EXPECT_EQ(read.GetValues().at("Filename").str(), "a <b> & \"c\"");
  EXPECT_EQ(read.GetValues().at("Reason").str(), "");
  EXPECT_EQ(read.GetValues().at("Values").str(), "a value named like its parent");
  EXPECT_EQ(read.GetValues().at("zeta").str(), "7");

  // The copy of a read message owns its site and definition.
  LogMessage copy;
  { copy = Read(Write(written)); }
  EXPECT_EQ(copy.GetSite()->GetDefinition()->GetMessageCode(), 1101);
}

TEST(LogMessageXml, LiteralSiteHasNoComponentOrCode) {
  LogMessageSite site;
  site.Prepare("Disk {Name} is full", LogMessageLevel::Error, "void f()", "/build/src/disk.cpp", 7);
  LogMessage written(&site, nullptr);
  written.SetThread(nullptr);
  const std::string xml = Write(written);
  EXPECT_EQ(xml.find("Component"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Code>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Object>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<ThreadID>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Filename>/build/src/disk.cpp</Filename>"), std::string::npos) << xml;

  LogMessage read = Read(xml);
  ExpectSameMessage(read, written);
  EXPECT_EQ(read.GetSite()->GetDefinition()->GetComponent(), "");
  EXPECT_EQ(read.GetSite()->GetDefinition()->GetMessageCode(), 0);
  EXPECT_EQ(read.GetSite()->GetFileName(), "disk.cpp");
  EXPECT_FALSE(read.HasErrorCode());
}

TEST(LogMessageXml, OptionalPartsAreLeftOut) {
  LogMessageSite site;
  site.Prepare("quiet", LogMessageLevel::Info, "f", "f.cpp", 0);
  LogMessage written(&site, nullptr);
  written.SetTime(0);
  written.SetThread(reinterpret_cast<const void*>(uintptr_t{0xa1b2c3}));
  const std::string xml = Write(written);
  EXPECT_EQ(xml.find("<Ts>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Values"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Line>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ThreadID>0000000000a1b2c3</ThreadID>"), std::string::npos) << xml;

  LogMessage read = Read(xml);
  EXPECT_EQ(read.GetTime(), 0);
  EXPECT_EQ(read.GetThread(), reinterpret_cast<const void*>(uintptr_t{0xa1b2c3}));
  EXPECT_EQ(read.GetObject(), nullptr);
  EXPECT_TRUE(read.GetValues().empty());
  EXPECT_EQ(read.GetSite()->GetLine(), 0);
}

TEST(LogMessageXml, ReadsSparseElements) {
  struct Case {
    const char* what;
    std::string content;
    int64_t time;
    size_t values;
  };
  const Case cases[] = {
      {"empty Values", "<Values/>", 0, 0},
      {"Values with only blanks", "<Values> </Values>", 0, 0},
      {"malformed stamp is ignored", "<Ts>yesterday</Ts><Values><a>1</a></Values>", 0, 1},
      {"prefixed value in the same namespace", "<Values><p:a xmlns:p=\"" + kCpx + "\">1</p:a><b/></Values>", 0, 2},
  };
  for (const auto& c : cases) {
    LogMessage read = Read(MessageXml(c.content));
    EXPECT_EQ(read.GetTime(), c.time) << c.what;
    EXPECT_EQ(read.GetValues().size(), c.values) << c.what;
    EXPECT_EQ(read.GetLevel(), LogMessageLevel::Info) << c.what;
  }

  // An empty site reads with its defaults.
  LogMessage bare = Read("<LogMessage xmlns=\"" + kCpx + "\"><LogMessageSite/></LogMessage>");
  EXPECT_EQ(bare.GetLevel(), LogMessageLevel::FatalError);
  EXPECT_EQ(bare.GetSite()->GetDefinition()->GetMessageText(), "");
}

TEST(LogMessageXml, RejectsBadInput) {
  struct Case {
    const char* what;
    std::string xml;
  };
  const Case cases[] = {
      {"unknown level",
       "<LogMessage xmlns=\"" + kCpx + "\"><LogMessageSite><Level>Loud</Level></LogMessageSite></LogMessage>"},
      {"code not a number",
       "<LogMessage xmlns=\"" + kCpx + "\"><LogMessageSite><Code>x1</Code></LogMessageSite></LogMessage>"},
      {"line not a number",
       "<LogMessage xmlns=\"" + kCpx + "\"><LogMessageSite><Line>4.5</Line></LogMessageSite></LogMessage>"},
      {"thread not hexadecimal", MessageXml("<ThreadID>thread</ThreadID>")},
      {"object not hexadecimal", MessageXml("<Object>zz</Object>")},
      {"no site", "<LogMessage xmlns=\"" + kCpx + "\"><Ts>2020/01/01 00:00:00.000000</Ts></LogMessage>"},
      {"empty message", "<LogMessage xmlns=\"" + kCpx + "\"/>"},
      {"unknown child", MessageXml("<Extra/>")},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    EXPECT_NE(qz_test::FailureOf([&] { Read(c.xml); }), "no failure") << c.what << ": " << c.xml;
  }
}

TEST(LogMessageXml, ValueInAForeignNamespaceThrows) {
  qz_test::QuietStderr quiet;
  qz::ExceptionType e =
      qz_test::Thrown([] { Read(MessageXml("<Values><a>1</a><o:b xmlns:o=\"urn:other\">2</o:b></Values>")); });
  ASSERT_TRUE(e.GetMessageList());
  const LogMessage& report = e.GetMessageList()->back();
  EXPECT_EQ(report.GetSite()->GetDefinition()->GetMessageText(),
            "Invalid namespace URI '{ValueUri}' for value '{ValueName}'");
  EXPECT_EQ(report.GetLevel(), LogMessageLevel::Error);
  EXPECT_EQ(qz_test::Value(e, "ValueUri"), "urn:other");
  EXPECT_EQ(qz_test::Value(e, "ValueName"), "b");

  // A value in no namespace is foreign too.
  qz::ExceptionType bare = qz_test::Thrown(
      [] { Read(MessageXml("<Values><c xmlns=\"\">3</c></Values>")); });
  EXPECT_EQ(qz_test::Value(bare, "ValueUri"), "");
  EXPECT_EQ(qz_test::Value(bare, "ValueName"), "c");
}

TEST(LogMessageXml, ListRoundTrips) {
  LogMessageSite first;
  first.Prepare("first {n}", LogMessageLevel::Warning, "f", "a.cpp", 1);
  LogMessageSite second;
  second.Prepare(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Error, "g", "b.cpp", 2);
  qz::Ptr<LogMessageList> written = new LogMessageList();
  written->push_back(LogMessage(&first, nullptr));
  written->back()["n"] = 1;
  written->push_back(LogMessage(&second, nullptr));
  written->back()["Filename"] = "x";

  const std::string xml = qz::LogMessageListXml(*written).XmlWriteToBuffer(false, "list.xml");
  // The writer for constant lists gives the same document.
  std::string constXml;
  {
    qz::XmlWriterContext context;
    context.Open(constXml, "list.xml");
    qz::XmlWriteLogMessageList(context, *written);
    context.Close();
  }
  EXPECT_EQ(constXml, xml);

  qz::Ptr<LogMessageList> read = new LogMessageList();
  qz::LogMessageListXml(*read).XmlReadFromBuffer(xml, "list.xml");
  ASSERT_EQ(read->size(), 2u);
  ExpectSameMessage(read->front(), written->front());
  ExpectSameMessage(read->back(), written->back());

  for (const std::string& empty : {"<LogMessageList xmlns=\"" + kCpx + "\"/>",
                                   "<LogMessageList xmlns=\"" + kCpx + "\"></LogMessageList>"}) {
    qz::Ptr<LogMessageList> none = new LogMessageList();
    qz::LogMessageListXml(*none).XmlReadFromBuffer(empty, "empty.xml");
    EXPECT_TRUE(none->empty()) << empty;
  }

  // A message that fails to read is not appended.
  qz_test::QuietStderr quiet;
  qz::Ptr<LogMessageList> partial = new LogMessageList();
  const std::string bad = "<LogMessageList xmlns=\"" + kCpx + "\">" + MessageXml("") +
                          MessageXml("<Values><o:b xmlns:o=\"urn:other\"/></Values>") + "</LogMessageList>";
  EXPECT_NE(qz_test::FailureOf([&] { qz::LogMessageListXml(*partial).XmlReadFromBuffer(bad, "bad.xml"); }),
            "no failure");
  EXPECT_EQ(partial->size(), 1u);
}

// The site alone, and the writer of a constant site.
TEST(LogMessageXml, SiteRoundTrips) {
  LogMessageSite site;
  site.Prepare(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Trace, "h", "c/d.cpp", 9);
  const std::string xml = qz::LogMessageSiteXml(site).XmlWriteToBuffer(false, "site.xml");
  const std::string head = "<LogMessageSite xmlns=\"" + kCpx + "\"><Component>" +
                           site.GetDefinition()->GetComponent() + "</Component><Code>1101</Code>";
  EXPECT_EQ(xml.rfind(head, 0), 0u) << xml;
  LogMessageSite read;
  qz::LogMessageSiteXml(read).XmlReadFromBuffer(xml, "site.xml");
  EXPECT_EQ(read.GetLevel(), LogMessageLevel::Trace);
  EXPECT_EQ(read.GetDefinition()->GetDescription(), site.GetDefinition()->GetDescription());
  EXPECT_EQ(read.GetDefinition()->GetHelp(), site.GetDefinition()->GetHelp());
  EXPECT_EQ(read.GetDefinition()->GetName(), site.GetDefinition()->GetName());
  EXPECT_EQ(read.GetFileName(), "d.cpp");
  EXPECT_EQ(read.GetLine(), 9);
}

}  // namespace
