// The application frame as programs meet it: each scenario runs the probe
// program in its own process (start-up and shutdown happen once per process)
// with a private home folder, and checks its exit status and output.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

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

  // Starts the probe; its standard output goes to `out_fd` or a file.
  pid_t Spawn(const std::vector<std::string>& args, int out_fd) {
    std::vector<std::string> argv_text = {QZ_APP_PROBE_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = Environment();
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Outcome Finish(pid_t pid) {
    Outcome outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(m_dir / "out");
    outcome.err = ReadFile(m_dir / "err");
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& args) { return Finish(Spawn(args, -1)); }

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
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = Spawn({"wait"}, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string seen;
  char c;
  while (seen.find("ready\n") == std::string::npos && read(pipe_fds[0], &c, 1) == 1) seen += c;
  ASSERT_EQ(seen, "ready\n");
  kill(pid, SIGINT);
  while (read(pipe_fds[0], &c, 1) == 1) seen += c;
  close(pipe_fds[0]);
  Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(seen, "ready\nstopped\n");
}

TEST_F(AppFrame, ClockReadingsNeverGoBackOnceInitialised) {
  Outcome outcome = Run({"clock"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // Before start-up the cached reading is the system clock; after it, 0
  // until the first reading, which it then follows.
  EXPECT_EQ(outcome.out, "before=clock cached=0 follows=1\nearlier=0\n");
}

}  // namespace
