#include "qz_system/qz_logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging_writers.h"

namespace {

using qz::LogMessageDetailsLevel;
using qz::LogMessageLevel;
using testing::MatchesRegex;

qz::LogMessageSite MakeSite(qz::LogMessageSite::DefinitionGetter def, LogMessageLevel level) {
  qz::LogMessageSite site;
  site.Prepare(def, level, "void qz::Reader::Open(const std::string&)", "src/qz_system/reader.cpp", 42);
  return site;
}

std::string Buffered(const qz::LogMessage& m, LogMessageDetailsLevel d, int size) {
  std::vector<char> buffer(static_cast<size_t>(size) + 1, 'X');
  int n = m.WriteMessage(d, buffer.data(), size);
  EXPECT_EQ(static_cast<int>(std::strlen(buffer.data())), n);
  return buffer.data();
}

TEST(LogMessage, HeaderShowsCodeByLevelAndDetail) {
  struct Case {
    LogMessageLevel level;
    LogMessageDetailsLevel details;
    const char* header;
  } cases[] = {
      {LogMessageLevel::Status, LogMessageDetailsLevel::Brief, "Status: "},
      {LogMessageLevel::Status, LogMessageDetailsLevel::Normal, "Status Q1302: "},
      {LogMessageLevel::Info, LogMessageDetailsLevel::Brief, "Info: "},
      {LogMessageLevel::Info, LogMessageDetailsLevel::Full, "Info Q1302: "},
      {LogMessageLevel::Warning, LogMessageDetailsLevel::Brief, "Warning Q1302: "},
      {LogMessageLevel::Error, LogMessageDetailsLevel::Brief, "Error Q1302: "},
  };
  for (const Case& c : cases) {
    qz::LogMessageSite site = MakeSite(QZ_GENERIC_LOGGING_UNKNOWN_LOG_LAYOUT, c.level);
    qz::LogMessage m(&site, nullptr);
    m["LogLayout"] = "Html";
    std::string expected = std::string(c.header) + "Unknown log layout 'Html'.";
    EXPECT_EQ(m.WriteMessage(c.details), expected);
    EXPECT_EQ(Buffered(m, c.details, 200), expected);
  }
}

TEST(LogMessage, LiteralDefinitionNeverShowsACode) {
  qz::LogMessageSite site;
  site.Prepare("plain {What}", LogMessageLevel::Error, "f", "dir\\x.cpp", 7);
  EXPECT_EQ(site.GetDefinition()->GetName(), "x.cpp7");
  EXPECT_EQ(site.GetDefinition()->GetMessageCode(), 0);
  qz::LogMessage m(&site, nullptr);
  EXPECT_FALSE(m.HasErrorCode());
  EXPECT_EQ(m.WriteMessage(LogMessageDetailsLevel::Full), "Error: plain What");  // bare name without a value
}

TEST(LogMessage, ValuesListedUnlessTheTextShowsThem) {
  qz::LogMessageSite site = MakeSite(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Error);
  qz::LogMessage m(&site, nullptr);
  m["Filename"] = "f";
  m["Reason"] = "r";
  EXPECT_EQ(m.WriteValues(true), "");
  char buffer[64];
  EXPECT_EQ(m.WriteValues(buffer, sizeof buffer, true), 0);
  m["reason"] = "case differs";  // not a placeholder of the text
  m["Extra"] = 7;
  EXPECT_EQ(m.WriteValues(true), " (Extra='7' ,reason='case differs')");
  m.WriteValues(buffer, sizeof buffer, true);
  EXPECT_STREQ(buffer, " (Extra='7', reason='case differs')");
  EXPECT_EQ(m.WriteValues(false), " (Extra='7' ,Filename='f' ,Reason='r' ,reason='case differs')");
  EXPECT_EQ(m.WriteMessageAndValues(LogMessageDetailsLevel::Brief, true),
            "Error Q1101: Can not open file 'f' ('r'). (Extra='7' ,reason='case differs')");
}

TEST(LogMessage, BufferFormsNeverOverrun) {
  qz::LogMessageSite site = MakeSite(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Error);
  qz::LogMessage m(&site, nullptr);
  m["Filename"] = "some/long/path";
  m["Extra"] = "x";
  std::string full = m.WriteMessage(LogMessageDetailsLevel::Normal);
  EXPECT_EQ(Buffered(m, LogMessageDetailsLevel::Normal, 1), "");
  EXPECT_EQ(Buffered(m, LogMessageDetailsLevel::Normal, 2).size(), 1u);
  for (int size = 3; size < static_cast<int>(full.size()) + 3; ++size) {
    std::string cut = Buffered(m, LogMessageDetailsLevel::Normal, size);
    ASSERT_LE(static_cast<int>(cut.size()), size - 1);
    ASSERT_EQ(full.compare(0, cut.size(), cut), 0) << size;
  }
  char values[8];
  int n = m.WriteValues(values, sizeof values, true);
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(values, " (Extra");
}

TEST(LogMessage, CopyOwnsItsSiteAndDefinition) {
  auto* site = new qz::LogMessageSite;
  site->Prepare("short-lived {Name}", LogMessageLevel::Warning, "void f()", "a.cpp", 1);
  qz::LogMessage original(site, nullptr);
  original["Name"] = "n";
  qz::LogMessage copy(original);
  delete site;  // as when the library holding the statement goes away
  EXPECT_EQ(copy.WriteMessage(LogMessageDetailsLevel::Brief), "Warning: short-lived n");
  qz::LogMessage assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetSite()->GetFunction(), "f");
  EXPECT_NE(assigned.GetSite()->GetDefinition(), copy.GetSite()->GetDefinition());
}

TEST(LogMessageSite, UndecorateFunctionName) {
  struct Case {
    const char* pretty;
    const char* name;
  } cases[] = {
      {"void qz::LogManager::LoadPrefs()", "qz::LogManager::LoadPrefs"},
      {"static qz::LogMessageLevel qz::LogManager::GetLogLevel(const std::string&)", "qz::LogManager::GetLogLevel"},
      {"int main(int, char**)", "main"},
      {"qz::Reader::Reader(int)", "qz::Reader::Reader"},
      {"void qz::Foo<T>::Bar(int) const [with T = int]", "qz::Foo<T>::Bar"},
      // A blank inside template arguments: only the text before the last blank stays.
      {"std::map<int, int> qz::Holder<A, B>::Get()", "qz::Holder<A,"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::LogMessageSite::UndecorateFunctionName(c.pretty), c.name) << c.pretty;
  EXPECT_STREQ(qz::LogMessageSite::GetFilename("a/b\\c:d.cpp"), "d.cpp");
  EXPECT_STREQ(qz::LogMessageSite::GetFilename("plain.cpp"), "plain.cpp");
}

TEST(LogManager, LevelNames) {
  EXPECT_STREQ(qz::LogManager::GetLogLevel(LogMessageLevel::Debug2), "Debug2");
  EXPECT_STREQ(qz::LogManager::GetLogLevel(static_cast<LogMessageLevel>(7)), "Info");
  EXPECT_STREQ(qz::LogManager::GetDetailsLevel(static_cast<LogMessageDetailsLevel>(5)), "Normal");
  EXPECT_EQ(qz::LogManager::GetLogLevel(std::string("FatalError")), LogMessageLevel::FatalError);
  EXPECT_EQ(qz::LogManager::GetDetailsLevel(std::string("Brief")), LogMessageDetailsLevel::Brief);
  try {
    qz::LogManager::GetLogLevel(std::string("info"));
    FAIL() << "lower-case level accepted";
  } catch (const qz::ExceptionType& e) {
    EXPECT_EQ(e.GetErrorCode(), 1303u);
    EXPECT_STREQ(e.what(), "Error Q1303: Unknown log level 'info'.");
  }
  try {
    qz::LogManager::GetDetailsLevel(std::string("Verbose"));
    FAIL() << "unknown details level accepted";
  } catch (const qz::ExceptionType& e) {
    EXPECT_EQ(e.GetErrorCode(), 1304u);
  }
}

TEST(LogLayoutText, LinesAtEachDetailLevel) {
  qz::LogMessageSite site;
  site.Prepare("open {Path}", LogMessageLevel::Error, "void qz::Reader::Open()", "src/reader.cpp", 12);
  int object = 0;
  qz::LogMessage m(&site, &object);
  m["Path"] = "/tmp";
  m["Reason"] = "denied";
  qz::LogLayout_Text layout;
  char buffer[4096];
  layout.WriteBrief(buffer, sizeof buffer, m);
  EXPECT_STREQ(buffer, "Error: open /tmp (Reason='denied')");
  layout.WriteNormal(buffer, sizeof buffer, m);
  EXPECT_THAT(buffer, MatchesRegex("\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [-+][0-9]{4}\\] "
                                   "Error: open /tmp \\(Reason='denied'\\) [0-9a-f]{8,} [0-9a-f]{8,}"));
  layout.WriteFull(buffer, sizeof buffer, m);
  EXPECT_THAT(buffer, MatchesRegex(".*Error: open /tmp \\(Path='/tmp', Reason='denied'\\) [0-9a-f]{8,} [0-9a-f]{8,} "
                                   "\"qz::Reader::Open\" \"reader.cpp\" 12"));
  EXPECT_EQ(layout.WriteNormal(buffer, 1, m), 0);
  EXPECT_EQ(layout.WriteNormal(buffer, 2, m), 1);
  EXPECT_STREQ(buffer, "[");
}

TEST(LogMessageList, WriteMessageJoinsWithSeparator) {
  qz::LogMessageSite site;
  site.Prepare("item {N}", LogMessageLevel::Info, "f", "a.cpp", 1);
  qz::LogMessageList list;
  auto layout = qz::LogLayout::Get("Text", LogMessageDetailsLevel::Brief);
  EXPECT_EQ(list.WriteMessage(layout, "\n  "), "");
  for (int i = 1; i <= 3; ++i) {
    qz::LogMessage m(&site, nullptr);
    m["N"] = i;
    list.push_back(m);
  }
  EXPECT_EQ(list.WriteMessage(layout, "\n  "), "Info: item 1\n  Info: item 2\n  Info: item 3");
  qz::LogMessageList copy(list);
  EXPECT_EQ(copy.size(), 3u);
  layout->SetDetails(static_cast<LogMessageDetailsLevel>(5));  // writes nothing
  EXPECT_EQ(list.WriteMessage(layout, ","), ",,");
}

// With the default writers (standard error at Warning) Info and Debug are disabled.
TEST(LogStatements, DisabledLevelSkipsTheBody) {
  int evaluated = 0;
  QZ_LOG(nullptr, "debug detail {X}", Debug) { log["X"] = ++evaluated; }
  QZ_LOG(nullptr, "info detail {X}", Info) { log["X"] = ++evaluated; }
  EXPECT_EQ(evaluated, 0);
  testing::internal::CaptureStderr();
  QZ_LOG(nullptr, "warning detail {X}", Warning) { log["X"] = ++evaluated; }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 1);
  EXPECT_THAT(err, testing::HasSubstr("Warning: warning detail 1"));
}

TEST(LogStatements, AddToListCreatesTheList) {
  qz::Ptr<qz::LogMessageList> list;
  for (int i = 0; i < 2; ++i) {
    QZ_LOG_TO_LIST(nullptr, QZ_GENERIC_BUFFER_IS_TOO_SMALL, Warning, list) { log["Size"] = 16 * (i + 1); }
  }
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->back().WriteMessage(LogMessageDetailsLevel::Brief), "Warning Q1006: Buffer size 32 bytes is too small.");
}

TEST(LogStatements, ErrorsAreCounted) {
  int64_t before = qz::LogMessageCounter::GetErrorCount();
  testing::internal::CaptureStderr();
  QZ_LOG(nullptr, "counted", Error) {}
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(qz::LogMessageCounter::GetErrorCount(), before + 1);
  EXPECT_EQ(qz::LogMessageCounter::ResetErrorCount(), before + 1);
  EXPECT_EQ(qz::LogMessageCounter::GetErrorCount(), 0);
}

std::atomic<int> g_getter_calls{0};
const qz::LogMessageDefinition& CountingGetter() {
  g_getter_calls.fetch_add(1);
  return QZ_GENERIC_TEST();
}

// Many threads reach one statement for the first time at once: the site is
// prepared exactly once and all of them get the same prepared site.
TEST(LogStatements, SitePreparedOnceAcrossThreads) {
  static std::atomic<int32_t> word{0};
  static qz::LogMessageSite site;
  std::vector<const qz::LogMessageSite*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = qz::detail::PrepareSite(word, site, &CountingGetter, LogMessageLevel::Info, "f", "a.cpp", 1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_getter_calls.load(), 1);
  for (const auto* s : seen) {
    ASSERT_EQ(s, &site);
    EXPECT_EQ(s->GetDefinition(), &QZ_GENERIC_TEST());
  }
}

TEST(LogTraceVar, ExitLineKeepsEntryValues) {
  qz::LogMessageSite in, out;
  in.Prepare("TRACING_IN", LogMessageLevel::Error, "void f()", "t.cpp", 1);
  out.Prepare("TRACING_OUT", LogMessageLevel::Error, "void f()", "t.cpp", 1);
  testing::internal::CaptureStderr();
  {
    qz::LogTraceVarHolder holder;
    holder.Reset(new qz::LogTraceVar(&in, &out, nullptr));
    for (qz::LogAction_Trace log(*holder.Get()); log.IsFirst(); log.Next()) log["Arg"] = 5;
    holder.Reset(holder.Get());  // the same variable: nothing happens
  }
  std::string err = testing::internal::GetCapturedStderr();
  auto in_line = err.find("Error: TRACING_IN (Arg='5')");
  auto out_line = err.find("Error: TRACING_OUT (Arg='5')");
  ASSERT_NE(in_line, std::string::npos) << err;
  ASSERT_NE(out_line, std::string::npos) << err;
  EXPECT_LT(in_line, out_line);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

TEST(LogTraceVar, DisabledTracingCreatesNothing) {
  int evaluated = 0;
  {
    QZ_TRACE_FUNCTION(nullptr) { log["X"] = ++evaluated; }
  }
  EXPECT_EQ(evaluated, 0);
}

}  // namespace

namespace {

TEST(LogLayout, GetByTypeAndUnknownType) {
  auto text = qz::LogLayout::Get("Text", LogMessageDetailsLevel::Full);
  EXPECT_NE(dynamic_cast<qz::LogLayout_Text*>(text.Get()), nullptr);
  EXPECT_EQ(text->GetDetails(), LogMessageDetailsLevel::Full);
  auto xml = qz::LogLayout::Get("Xml", LogMessageDetailsLevel::Brief);
  EXPECT_NE(dynamic_cast<qz::LogLayout_Xml*>(xml.Get()), nullptr);
  EXPECT_NE(qz::LogLayout::Get("Text", LogMessageDetailsLevel::Brief), text);  // a new layout each call
  try {
    qz::LogLayout::Get("Html", LogMessageDetailsLevel::Brief);
    FAIL() << "unknown layout accepted";
  } catch (const qz::ExceptionType& e) {
    EXPECT_EQ(e.GetErrorCode(), 1302u);
    EXPECT_STREQ(e.what(), "Error Q1302: Unknown log layout 'Html'.");
  }
}

TEST(LogLayoutXml, EscapedElementsAtEachDetailLevel) {
  qz::LogMessageSite site;
  site.Prepare(QZ_GENERIC_CANT_OPEN_FILE, LogMessageLevel::Warning, "void qz::FD::Open()", "src/io.cpp", 9);
  qz::LogMessage m(&site, nullptr);
  m["Filename"] = "a<b>&\"c\"";
  m["odd name"] = "1";
  qz::LogLayout_Xml layout;
  char buffer[4096];
  layout.WriteBrief(buffer, sizeof buffer, m);
  EXPECT_STREQ(buffer,
               "<Log><Level>Warning</Level><Component>QZ_GENERIC</Component><Code>1101</Code>"
               "<Text>Can not open file &apos;{Filename}&apos; (&apos;{Reason}&apos;).</Text>"
               "<Values><Filename>a&lt;b&gt;&amp;&quot;c&quot;</Filename><odd_name>1</odd_name></Values></Log>");
  layout.WriteNormal(buffer, sizeof buffer, m);
  EXPECT_THAT(buffer, MatchesRegex("<Log><Timestamp>[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8}\\.[0-9]{6} [-+][0-9]{4}"
                                   "</Timestamp><Level>.*</Values><ThreadID>[0-9a-f]{8,}</ThreadID>"
                                   "<Object>00000000</Object></Log>"));
  layout.WriteFull(buffer, sizeof buffer, m);
  EXPECT_THAT(buffer, testing::EndsWith("<Function>qz::FD::Open</Function><Filename>io.cpp</Filename>"
                                        "<Line>9</Line></Log>"));
  qz::LogMessage bare(&site, nullptr);
  layout.WriteBrief(buffer, sizeof buffer, bare);
  EXPECT_THAT(buffer, testing::HasSubstr("<Values></Values>"));
}

}  // namespace

namespace {

TEST(LogMessagesCollector, CollectsItsThreadsMessagesAtItsLevel) {
  EXPECT_FALSE(qz::LogManager::Get().CheckLogLevel(LogMessageLevel::Debug));
  qz::Ptr<const qz::LogMessageList> kept;
  {
    qz::LogMessagesCollector collector(LogMessageLevel::Debug);
    EXPECT_TRUE(qz::LogManager::Get().CheckLogLevel(LogMessageLevel::Debug));
    QZ_LOG(nullptr, "debug {N}", Debug) { log["N"] = 1; }
    QZ_LOG(nullptr, "too detailed", Trace) {}
    std::thread other([] { QZ_LOG(nullptr, "other thread", Debug) {} });
    other.join();
    {
      qz::LogMessagesCollector copy(collector);  // shares the list, registers nothing
    }
    QZ_LOG(nullptr, "debug {N}", Debug) { log["N"] = 2; }
    ASSERT_EQ(collector.GetLogMessages()->size(), 2u);
    EXPECT_EQ(collector.GetLogMessages()->back().WriteMessage(LogMessageDetailsLevel::Brief), "Debug: debug 2");
    kept = collector.GetLogMessages().Get();
    collector.Clear();
    EXPECT_TRUE(kept->empty());
  }
  EXPECT_FALSE(qz::LogManager::Get().CheckLogLevel(LogMessageLevel::Debug));
  QZ_LOG(nullptr, "after", Debug) {}
  EXPECT_TRUE(kept->empty());  // the list outlives its collector
}

}  // namespace
