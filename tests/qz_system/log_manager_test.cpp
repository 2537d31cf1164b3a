// The log manager with writers configured from preference files. The first
// test needs a process whose manager is not initialised yet (CTest runs each
// test in its own process); the others initialise it when needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qz_system/qz_io.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "xml_test_util.h"

namespace {

using qz::LogManager;
using qz::LogMessageLevel;
using qz_xml_test::ReadFile;
using qz_xml_test::TempFolder;
using qz_xml_test::WriteFile;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// One writer section: its name and its keys.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

std::string PreferencesText(const std::vector<Section>& sections, const std::string& flushPeriod = "1") {
  std::string body = "<section name='Velmor'><section name='Logging'>";
  body += "<preference name='FlushPeriodSeconds' value='" + flushPeriod + "'/><section name='LogWriters'>";
  for (const Section& section : sections) {
    body += "<section name='" + section.name + "'>";
    for (const auto& [key, value] : section.keys) body += "<preference name='" + key + "' value='" + value + "'/>";
    body += "</section>";
  }
  body += "</section></section></section>";
  return "<preferences xmlns='http://www.velmor.com/preference/2004/05'>" + body + "</preferences>";
}

// Replaces the preferences by one file holding `sections`.
void UsePreferences(const TempFolder& folder, const std::vector<Section>& sections,
                    const std::string& flushPeriod = "1") {
  qz::PreferenceManager* store = qz::PreferenceManager::Get();
  ASSERT_NE(store, nullptr);
  store->Clear();
  const std::string file = folder / "logging.xml";
  WriteFile(file, PreferencesText(sections, flushPeriod));
  store->Register(new qz::PreferenceProvider_File(file));
  store->Apply();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Mode(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

const char kStamp[] = "\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [-+][0-9]{4}\\] ";
const char kIds[] = " [0-9a-f]{8,} [0-9a-f]{8,}";

class LogManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!LogManager::Get().IsInitialized()) LogManager::Get().Initialize();
  }
  // Back to the default writers, closing the files of the test.
  void TearDown() override {
    qz::PreferenceManager::Get()->Clear();
    LogManager::Get().LoadPrefs();
  }
  void Configure(const std::vector<Section>& sections, const std::string& flushPeriod = "1") {
    UsePreferences(m_folder, sections, flushPeriod);
    LogManager::Get().LoadPrefs();
  }

  TempFolder m_folder;
};

TEST_F(LogManagerTest, NoWriterConfiguredGivesStdErrAtWarningAndTheCounter) {
  Configure({});
  int64_t warnings = qz::LogMessageCounter::GetWarningCount();
  int evaluated = 0;
  testing::internal::CaptureStderr();
  QZ_LOG(nullptr, "not wanted {X}", Info) { log["X"] = ++evaluated; }
  QZ_LOG(nullptr, "wanted {X}", Warning) { log["X"] = ++evaluated; }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(err, "Warning: wanted 1\n");  // text layout, Brief
  EXPECT_EQ(qz::LogMessageCounter::GetWarningCount(), warnings + 1);
}

TEST_F(LogManagerTest, StdErrWriterAtWarningDropsInfoEvenWhenItIsBuilt) {
  Configure({{"Console", {{"Type", "StdErr"}, {"LogLevel", "Warning"}, {"DetailsLevel", "Brief"}}}});
  EXPECT_FALSE(LogManager::Get().CheckLogLevel(LogMessageLevel::Info));
  qz::LogMessagesCollector collector(LogMessageLevel::Info);  // makes Info messages be built
  testing::internal::CaptureStderr();
  QZ_LOG(nullptr, "info line", Info) {}
  QZ_LOG(nullptr, "warning line", Warning) {}
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: warning line\n");
  EXPECT_EQ(collector.GetLogMessages()->size(), 2u);
}

TEST_F(LogManagerTest, UnbuildableSectionsAreSkippedAndListed) {
  testing::internal::CaptureStderr();
  Configure({{"A", {{"Type", "Nope"}}},
             {"B", {{"Layout", "Html"}}},
             {"C", {{"DetailsLevel", "Verbose"}}},
             {"D", {{"Type", "File"}, {"Filename", m_folder / "missing/velmor.log"}}},
             {"E", {{"Type", "File"}, {"Filename", m_folder / "e.log"}, {"MaxSize", "lots"}}}});
  QZ_LOG(nullptr, "still logging", Warning) {}
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Error Q1301: Unknown log writer 'Nope' for writer 'A'."));
  EXPECT_THAT(err, HasSubstr("Error Q1302: Unknown log layout 'Html'."));
  EXPECT_THAT(err, HasSubstr("Error Q1304: "));
  EXPECT_THAT(err, HasSubstr("FatalError: Can't create logger(s) '/Velmor/Logging/LogWriters/A, "
                             "/Velmor/Logging/LogWriters/B, /Velmor/Logging/LogWriters/C, "
                             "/Velmor/Logging/LogWriters/D, /Velmor/Logging/LogWriters/E'"));
  EXPECT_THAT(err, HasSubstr("Warning: still logging\n"));  // the default writer took over
}

TEST_F(LogManagerTest, WritersOfOneLayoutGetTheSameLine) {
  const std::string a = m_folder / "a.log", b = m_folder / "b.log", x = m_folder / "x.log";
  Configure({{"A", {{"Type", "File"}, {"Filename", a}, {"DetailsLevel", "Full"}}},
             {"B", {{"Type", "File"}, {"Filename", b}, {"DetailsLevel", "Full"}}},
             {"X", {{"Type", "File"}, {"Filename", x}, {"Layout", "Xml"}, {"DetailsLevel", "Brief"}}}});
  QZ_LOG(nullptr, "shared <{N}>", Info) { log["N"] = 3; }
  LogManager::Get().Flush(false);
  EXPECT_THAT(ReadFile(a), MatchesRegex(std::string(kStamp) + "Info: shared <3> \\(N='3'\\)" + kIds + " \".*\" "
                                        "\"log_manager_test.cpp\" [0-9]+\n"));
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  EXPECT_EQ(ReadFile(x), "<Log><Level>Info</Level><Component></Component><Code>0</Code>"
                         "<Text>shared &lt;{N}&gt;</Text><Values><N>3</N></Values></Log>\n");
}

// ---- File writer

TEST_F(LogManagerTest, FileWriterMovesAnOldFileToTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> existing;  // suffixes of files present before the start
    const char* moved_to;               // where the old velmor.log went, or "" when none
  } cases[] = {
      {{}, ""},
      {{""}, ".1"},
      {{"", ".1", ".2"}, ".3"},
      {{"", ".2"}, ".1"},
  };
  const mode_t mask = umask(0);
  umask(mask);
  int round = 0;
  for (const Case& c : cases) {
    const std::string dir = m_folder / std::to_string(++round);
    qz::Dir::Create(dir);
    const std::string log = dir + "/velmor.log";
    for (const std::string& suffix : c.existing) WriteFile(log + suffix, "old" + suffix);
    Configure({{"F", {{"Type", "File"}, {"Filename", log}, {"ReadPerms", "world"}, {"WritePerms", "group"}}}});
    if (*c.moved_to) {
      EXPECT_EQ(ReadFile(log + c.moved_to), "old") << round;
    }
    EXPECT_TRUE(qz::FD::Exists(log)) << round;
    EXPECT_EQ(ReadFile(log), "") << round;
    EXPECT_EQ(Mode(log), 0664 & ~static_cast<int>(mask)) << round;
  }
}

TEST_F(LogManagerTest, FileWriterRotatesAtMaxSize) {
  const std::string log = m_folder / "velmor.log";
  Configure({{"F", {{"Type", "File"}, {"Filename", log}, {"MaxSize", "1KB"}, {"DetailsLevel", "Brief"}}}});
  // "Info: abcd" is ten bytes: each line counts 12, so the 86th line reaches 1,032.
  for (int i = 0; i < 86; ++i) QZ_LOG(nullptr, "abcd", Info) {}
  EXPECT_EQ(qz::FD::GetSize(log + ".1"), 86u * 11);
  EXPECT_EQ(qz::FD::GetSize(log), 0u);
  QZ_LOG(nullptr, "next", Info) {}
  EXPECT_EQ(ReadFile(log), "Info: next\n");
  EXPECT_FALSE(qz::FD::Exists(log + ".2"));
}

TEST_F(LogManagerTest, FileWriterWithoutLimitNeverRotates) {
  const std::string log = m_folder / "velmor.log";
  Configure({{"F", {{"Type", "File"}, {"Filename", log}, {"MaxSize", ""}, {"DetailsLevel", "Brief"}}}});
  for (int i = 0; i < 200; ++i) QZ_LOG(nullptr, "abcd", Info) {}
  EXPECT_EQ(qz::FD::GetSize(log), 200u * 11);
  EXPECT_FALSE(qz::FD::Exists(log + ".1"));
}

// A full disk: the writer is reported once, the others go on, nothing throws.
TEST_F(LogManagerTest, FailingWriterIsReportedOnceAndContained) {
  const std::string good = m_folder / "good.log";
  Configure({{"Full", {{"Type", "File"}, {"Filename", "/dev/full"}, {"DetailsLevel", "Brief"}}},
             {"Good", {{"Type", "File"}, {"Filename", good}, {"DetailsLevel", "Brief"}}}});
  qz::LogMessagesCollector errors(LogMessageLevel::Error);
  EXPECT_NO_THROW({
    for (int i = 0; i < 3; ++i) QZ_LOG(nullptr, "line {N}", Info) { log["N"] = i; }
    LogManager::Get().Flush(true);
  });
  ASSERT_EQ(errors.GetLogMessages()->size(), 1u);
  EXPECT_EQ(errors.GetLogMessages()->front().WriteMessage(qz::LogMessageDetailsLevel::Brief),
            "Error: Log writer 'Full' failed and may lose messages: Can't write log file \"/dev/full\"");
  std::vector<std::string> lines = Lines(ReadFile(good));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Info: line 0");
  EXPECT_THAT(lines[1], HasSubstr("Log writer 'Full' failed"));
  EXPECT_EQ(lines[3], "Info: line 2");
}

// ---- Memory-mapped file writer

TEST_F(LogManagerTest, MappedFileFinishesAFullWindowCutToWhatWasWritten) {
  const std::string log = m_folder / "velmor.log";
  Configure({{"M", {{"Type", "MappedFile"}, {"Filename", log}, {"Size", "100"}, {"DetailsLevel", "Brief"}}}});
  const std::string text(34, 'x');  // "Info: " + 34 = 40 bytes
  for (int i = 0; i < 3; ++i) QZ_LOG(nullptr, "{T}", Info) { log["T"] = text; }
  // The third line did not fit (82 + 41 >= 100): the first file holds two.
  EXPECT_EQ(ReadFile(log + ".1"), "Info: " + text + "\nInfo: " + text + "\n");
  EXPECT_EQ(Mode(log + ".1"), 0600);
  EXPECT_EQ(Mode(log), 0600);
  const std::string long_text(294, 'y');  // a 300-byte line: the window grows to 301
  QZ_LOG(nullptr, "{T}", Info) { log["T"] = long_text; }
  QZ_LOG(nullptr, "{T}", Info) { log["T"] = text; }
  TearDown();  // closes the writer, which cuts its file
  EXPECT_EQ(ReadFile(log + ".2"), "Info: " + text + "\n");
  EXPECT_EQ(ReadFile(log + ".3"), "Info: " + long_text + "\n");
  EXPECT_EQ(ReadFile(log), "Info: " + text + "\n");
  EXPECT_EQ(qz::FD::GetSize(log), 41u);
}

TEST_F(LogManagerTest, OtherWriterTypesAcceptMessages) {
  Configure({{"D", {{"Type", "Debugger"}, {"LogLevel", "Error"}}},
             {"S", {{"Type", "SysLog"}, {"LogLevel", "FatalError"}, {"Name", "qz-test"}}},
             {"C", {{"Type", "__QZInternal_Counter"}, {"LogLevel", "Error"}}}});
  int64_t before = qz::LogMessageCounter::GetErrorCount();
  testing::internal::CaptureStderr();
  QZ_LOG(nullptr, "counted twice", Error) {}
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");  // a writer is configured: no default standard-error writer
  EXPECT_EQ(qz::LogMessageCounter::GetErrorCount(), before + 2);  // "C" and the built-in counter
}

// Threads write while the writers are replaced: no line is lost or torn, and
// nothing deadlocks (a configuration change waits for the writing threads).
TEST_F(LogManagerTest, ThreadsWriteWhileTheWritersAreReplaced) {
  const std::string log = m_folder / "velmor.log";
  Configure({{"F", {{"Type", "File"}, {"Filename", log}, {"MaxSize", ""}, {"DetailsLevel", "Brief"}}}});
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, t] {
      for (int i = 0; !stop.load() || i < 50; ++i) QZ_LOG(nullptr, "thread {T} line {I}", Warning) {
          log["T"] = t;
          log["I"] = i;
        }
    });
  }
  for (int round = 0; round < 20; ++round) LogManager::Get().LoadPrefs();  // each round starts a new file
  stop = true;
  for (auto& thread : threads) thread.join();
  LogManager::Get().Flush(true);
  int lines = 0;
  for (int n = 0; n <= 20; ++n) {
    const std::string name = n == 0 ? log : log + "." + std::to_string(n);
    ASSERT_TRUE(qz::FD::Exists(name)) << name;
    for (const std::string& line : Lines(ReadFile(name))) {
      EXPECT_THAT(line, MatchesRegex("Warning: thread [0-3] line [0-9]+")) << name;
      ++lines;
    }
  }
  EXPECT_GE(lines, 4 * 50);
}

// ---- Flush listeners

class CountingListener : public LogManager::FlushListener {
 public:
  void OnFlush() override { m_calls.fetch_add(1); }
  std::atomic<int> m_calls{0};
};

TEST_F(LogManagerTest, FlushListenersHearFullFlushesUntilRemoved) {
  Configure({}, "0");  // no periodic flush
  qz::Ptr<CountingListener> listener(new CountingListener());
  LogManager::Get().AddFlushListener(listener);
  LogManager::Get().Flush(true);
  EXPECT_GE(listener->m_calls.load(), 1);
  int calls = listener->m_calls.load();
  EXPECT_THROW({ QZ_LOG_THROW(nullptr, "thrown", Warning) {} }, qz::ExceptionType);  // flushes all
  EXPECT_GT(listener->m_calls.load(), calls);
  LogManager::Get().RemoveFlushListener(listener);
  calls = listener->m_calls.load();
  LogManager::Get().Flush(true);
  EXPECT_EQ(listener->m_calls.load(), calls);
  EXPECT_EQ(LogManager::Get().GetFlushPeriod(), 0);
}

// Named semaphores are NSPR's System V semaphores keyed by a file of that name.
TEST(NamedSemaphoreMode, CreatedForTheOwnerOnly) {
  TempFolder folder;
  const std::string name = folder / "semaphore";
  int id = -1;
  {
    qz::NamedSemaphore semaphore(name, 1);
    EXPECT_EQ(Mode(name), 0600);
    key_t key = ftok(name.c_str(), 'a');
    ASSERT_NE(key, -1);
    id = semget(key, 1, 0);
    ASSERT_GE(id, 0);
    struct semid_ds info {};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
  }
  semctl(id, 0, IPC_RMID);  // the wrapper never removes it
}

// Must stay the last LogManagerTest: there is no way back from shutdown.
TEST_F(LogManagerTest, AfterShutdownMessagesAreDropped) {
  const std::string log = m_folder / "velmor.log";
  Configure({{"F", {{"Type", "File"}, {"Filename", log}, {"DetailsLevel", "Brief"}}}});
  QZ_LOG(nullptr, "before", Warning) {}
  LogManager::Get().Shutdown();
  QZ_LOG(nullptr, "after", Warning) {}
  EXPECT_THROW({ QZ_LOG_THROW(nullptr, "thrown after", Error) {} }, qz::ExceptionType);  // thrown, not written
  LogManager::Get().Flush(true);
  LogManager::Get().LoadPrefs();  // builds nothing any more
  EXPECT_TRUE(LogManager::Get().IsInitialized());
  EXPECT_EQ(ReadFile(log), "Warning: before\n");  // closed at shutdown, nothing after
}

}  // namespace

// The static objects live while the tests run; the log manager is left to the
// tests. (What logging does before the frame is up is shown by the frame's
// tests: starting the static objects loads the preferences and logging.)
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qz::StaticObjectManager::Initialize();
  int result = RUN_ALL_TESTS();
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return result;
}
