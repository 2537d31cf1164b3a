// The application frame as programs meet it: each scenario runs the probe
// program in its own process (start-up and shutdown happen once per process)
// with a private home folder, and checks its exit status and output.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/qz_test_process.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AppFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qz_app_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "home");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / name) << text;
    return m_dir / name;
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
    }
    env.push_back("HOME=" + (m_dir / "home").string());
    return env;
  }

  // Starts the probe in the private folder; its standard output is read by
  // the test when `pipeOutput`, else it goes to a file.
  std::unique_ptr<qz_test::ChildProcess> Spawn(const std::vector<std::string>& args, bool pipeOutput) {
    std::vector<std::string> argv = {QZ_APP_PROBE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    qz_test::ChildOptions options;
    options.captureOutput = pipeOutput;
    if (!pipeOutput) options.outputFile = (m_dir / "out").string();
    options.errorFile = (m_dir / "err").string();
    options.folder = m_dir.string();
    options.ownEnvironment = true;
    options.environment = Environment();
    auto child = std::make_unique<qz_test::ChildProcess>(argv, options);
    EXPECT_TRUE(child->Started());
    return child;
  }

  Outcome Finish(qz_test::ChildProcess& child) {
    Outcome outcome;
    outcome.status = child.ExitCode();
    outcome.out = ReadFile(m_dir / "out");
    outcome.err = ReadFile(m_dir / "err");
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& args) { return Finish(*Spawn(args, false)); }

  fs::path m_dir;
};

constexpr const char* kPrefsHead = "<?xml version=\"1.0\"?>\n<preferences xmlns=\"http://www.velmor.com/preference/2004/05\">\n";

TEST_F(AppFrame, StartsAndStopsQuietlyWithTheCertificateStoreBesideTheProgram) {
  Outcome outcome = Run({"start"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
}

TEST_F(AppFrame, FailsWhenTheCertificateStoreCannotBeOpened) {
  fs::path prefs = Write("prefs.xml", std::string(kPrefsHead) +
                                          "<section name=\"Velmor\"><section name=\"General\">"
                                          "<preference name=\"NSSFolder\">" + (m_dir / "nowhere").string() +
                                          "</preference></section></section>\n</preferences>\n");
  Outcome outcome = Run({"files", prefs.string()});
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find("NSS Init error: "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("NSS folder: " + (m_dir / "nowhere").string() + "\n"), std::string::npos) << outcome.err;
  // The handler gets the exception's text, which leads with its level.
  EXPECT_NE(outcome.err.find("CRITICAL ERROR: Error: NSS Could not be initialized!\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "failed: Error: NSS Could not be initialized!\n");

  // Without a critical-error handler nothing is reported, and start-up still fails.
  outcome = Run({"silent", prefs.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.find("CRITICAL ERROR"), std::string::npos) << outcome.err;
}

TEST_F(AppFrame, SdkModeFallsBackToNssWithoutADatabaseAndLeavesAHostsRuntimeAlone) {
  Outcome outcome = Run({"sdk"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "nss=1\n");
  EXPECT_EQ(outcome.err, "");

  outcome = Run({"sdk-host"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "nspr=1 nss=1\n");
}

TEST_F(AppFrame, FollowsIncludesThatIncludeEachOtherOnceAndAppliesTheMemoryLimit) {
  fs::path b = m_dir / "b.xml";
  fs::path a = Write("a.xml", std::string(kPrefsHead) +
                                  "<section name=\"Test\"><preference name=\"A\">from a</preference></section>"
                                  "<section name=\"Velmor\"><section name=\"General\"><section name=\"Includes\">"
                                  "<preference name=\"Other\">" + b.string() + "</preference></section></section></section>\n</preferences>\n");
  Write("b.xml", std::string(kPrefsHead) +
                     "<section name=\"Test\"><preference name=\"B\">from b</preference></section>"
                     "<section name=\"Velmor\"><section name=\"Memory\"><preference name=\"Limit\">512M</preference></section>"
                     "<section name=\"Networking\"><preference name=\"MaxMessageSize\">1000</preference></section>"
                     "<section name=\"General\"><section name=\"Includes\">"
                     "<preference name=\"Back\">" + a.string() + "</preference></section></section></section>\n</preferences>\n");
  // The same file twice on the list is read once too.
  Outcome outcome = Run({"files", a.string(), a.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "A=from a B=from b limit=536870912 max_message=1000\n");
}

// Messages from before start-up reach the configured writers, in order,
// with the reports of configuring them; a writer that cannot be made is left
// out and named.
TEST_F(AppFrame, MessagesFromBeforeStartUpReachTheConfiguredWriters) {
  const fs::path log_file = m_dir / "velmor.log";
  fs::path prefs = Write("logging.xml", std::string(kPrefsHead) +
                                            "<section name=\"Velmor\"><section name=\"Logging\"><section name=\"LogWriters\">"
                                            "<section name=\"Bad\"><preference name=\"LogLevel\">Verbose</preference></section>"
                                            "<section name=\"Main\"><preference name=\"Type\">File</preference>"
                                            "<preference name=\"Filename\">" + log_file.string() + "</preference>"
                                            "<preference name=\"LogLevel\">Info</preference></section>"
                                            "</section></section></section>\n</preferences>\n");
  Outcome outcome = Run({"early-log", prefs.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "fatal=1 error=0 evaluated=0\nthrown\n");
  EXPECT_EQ(outcome.err, "");

  const std::string stamp = "\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} [-+][0-9]{4}\\] ";
  const std::string ids = " [0-9a-f]{8,} [0-9a-f]{8,}";
  const std::string expected[] = {
      "FatalError: early fatal",
      "Error: early failure 1",
      "Error Q1303: Unknown log level 'Verbose'\\.",
      "FatalError: Can't create logger\\(s\\) '/Velmor/Logging/LogWriters/Bad'",
      "Warning: later",
  };
  std::istringstream lines(ReadFile(log_file));
  size_t next = 0;
  for (std::string line; next < std::size(expected) && std::getline(lines, line);) {
    if (std::regex_match(line, std::regex(stamp + expected[next] + ids))) ++next;
  }
  EXPECT_EQ(next, std::size(expected)) << ReadFile(log_file);
}

TEST_F(AppFrame, ShutdownWaitsForEveryJob) {
  Outcome outcome = Run({"jobs"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "counter=1000\n");
}

TEST_F(AppFrame, InterruptEndsAProgramWaitingForAStopRequest) {
  std::unique_ptr<qz_test::ChildProcess> probe = Spawn({"wait"}, true);
  ASSERT_TRUE(probe->ReadUntil("ready\n")) << probe->Output();
  probe->Kill(SIGINT);
  ASSERT_TRUE(probe->ReadUntil(""));
  Outcome outcome = Finish(*probe);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(probe->Output(), "ready\nstopped\n");
}

TEST_F(AppFrame, ClockReadingsNeverGoBackOnceInitialised) {
  Outcome outcome = Run({"clock"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // Before start-up the cached reading is the system clock; after it, 0
  // until the first reading, which it then follows.
  EXPECT_EQ(outcome.out, "before=clock cached=0 follows=1\nearlier=0\n");
}

}  // namespace
