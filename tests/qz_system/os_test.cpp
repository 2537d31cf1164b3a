#include "qz_system/qz_os.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prerr.h>
#include <prerror.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

#include "common/qz_test_process.h"
#include "qz_system/qz_exception.h"

namespace {

using testing::HasSubstr;

const std::string kFFFD = "\xEF\xBF\xBD";

std::wstring ToWide(const std::string& text) {
  boost::scoped_array<wchar_t> out;
  qz::ConvertUtf8ToUnicode(text, out);
  return out.get();
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A second thread that stays alive until the test ends, to show that process
// settings reach threads other than the caller.
class OtherThread {
 public:
  OtherThread() : m_thread([this] {
    m_id = CurrentThreadId();
    while (!m_stop) std::this_thread::yield();
  }) {
    while (m_id == 0) std::this_thread::yield();
  }
  ~OtherThread() {
    m_stop = true;
    m_thread.join();
  }
  pid_t Id() const { return m_id; }

 private:
  std::atomic<pid_t> m_id{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// ---- UTF-8 and wide text ------------------------------------------------------

TEST(Utf8ToUnicode, DecodesAndReplacesEachIllFormedPart) {
  const wchar_t R = 0xFFFD;
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"two bytes", "h\xC3\xA9!", std::wstring{L'h', 0xE9, L'!'}},
      {"three bytes", "\xE2\x82\xAC", std::wstring{0x20AC}},
      {"four bytes, one unit", "\xF0\x9F\x98\x80", std::wstring{static_cast<wchar_t>(0x1F600)}},
      {"highest", "\xF4\x8F\xBF\xBF", std::wstring{static_cast<wchar_t>(0x10FFFF)}},
      {"invalid byte", "a\xFF" "b", std::wstring{L'a', R, L'b'}},
      {"stray continuation", "\x80\xBF", std::wstring{R, R}},
      {"truncated at the end", "a\xC3", std::wstring{L'a', R}},
      {"truncated before ascii", "\xE2\x82" "A", std::wstring{R, L'A'}},
      {"truncated four bytes", "\xF0\x9F\x98" "z", std::wstring{R, L'z'}},
      {"overlong two bytes", "\xC0\xAF", std::wstring{R, R}},
      {"overlong three bytes", "\xE0\x80\xAF", std::wstring{R, R, R}},
      {"encoded surrogate", "\xED\xA0\x80", std::wstring{R, R, R}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::wstring{R, R, R, R}},
      {"lead byte F5", "\xF5\x80", std::wstring{R, R}},
      {"embedded NUL ends it", std::string("ab\0cd", 5), L"ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWide(c.utf8), c.wide) << c.name;
    boost::scoped_array<wchar_t> out;
    qz::ConvertUtf8ToUnicode(c.utf8.c_str(), out);  // the C-string form agrees
    EXPECT_EQ(std::wstring(out.get()), c.wide) << c.name;
  }
}

TEST(UnicodeToUtf8, EncodesAndReplacesWhatIsNoCharacter) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {"empty", L"", ""},
      {"ascii", L"abc", "abc"},
      {"boundaries", std::wstring{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"beyond the BMP", std::wstring{static_cast<wchar_t>(0x1F600)}, "\xF0\x9F\x98\x80"},
      {"surrogate pair", std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::wstring{L'a', 0xD800, L'b'}, "a" + kFFFD + "b"},
      {"high surrogate at the end", std::wstring{0xDBFF}, kFFFD},
      {"lone low surrogate", std::wstring{0xDC00}, kFFFD},
      {"low before high", std::wstring{0xDC00, 0xD800}, kFFFD + kFFFD},
      {"beyond U+10FFFF", std::wstring{static_cast<wchar_t>(0x110000)}, kFFFD},
      {"negative unit", std::wstring{static_cast<wchar_t>(-1)}, kFFFD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::ConvertUnicodeToUtf8(c.wide.c_str()), c.utf8) << c.name;
  }
  EXPECT_EQ(qz::ConvertUnicodeToUtf8(L"ab\0cd"), "ab");  // stops at the first NUL
}

TEST(UnicodeToUtf8, RoundTripsEveryScalarValue) {
  std::wstring all;
  for (wchar_t c = 1; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  }
  std::string utf8 = qz::ConvertUnicodeToUtf8(all.c_str());
  EXPECT_EQ(utf8.find(kFFFD), utf8.rfind(kFFFD));  // only U+FFFD itself
  EXPECT_EQ(ToWide(utf8), all);
}

TEST(Conversions, OutputsReplaceWhatTheyHeld) {
  boost::scoped_array<char> bytes(new char[3]{'o', 'l', 'd'});
  qz::ConvertUnicodeToUtf8(L"n\u00e9", bytes);
  EXPECT_STREQ(bytes.get(), "n\xC3\xA9");

  std::string text = "a much longer previous content";
  qz::ConvertUnicodeToUtf8(L"x", text);
  EXPECT_EQ(text, "x");
  qz::ConvertUnicodeToUtf8(L"", text);
  EXPECT_EQ(text, "");

  boost::scoped_array<wchar_t> wide(new wchar_t[40]());
  std::wcsncpy(wide.get(), L"previous content", 39);
  qz::ConvertUtf8ToUnicode("z", wide);
  EXPECT_STREQ(wide.get(), L"z");
}

TEST(Conversions, NullTextIsLoggedAndThrown) {
  boost::scoped_array<char> bytes;
  boost::scoped_array<wchar_t> wide(new wchar_t[2]{L'k', 0});
  struct Case {
    const char* expected;
    void (*convert)(boost::scoped_array<char>&, boost::scoped_array<wchar_t>&);
  } cases[] = {
      {"Can not get the length for unicode to utf8 conversion",
       [](boost::scoped_array<char>& b, boost::scoped_array<wchar_t>&) { qz::ConvertUnicodeToUtf8(nullptr, b); }},
      {"Can not get the length for unicode to utf8 conversion",
       [](boost::scoped_array<char>&, boost::scoped_array<wchar_t>&) { qz::ConvertUnicodeToUtf8(nullptr); }},
      {"Can not get the length for utf8 to unicode conversion",
       [](boost::scoped_array<char>&, boost::scoped_array<wchar_t>& w) {
         qz::ConvertUtf8ToUnicode(static_cast<const char*>(nullptr), w);
       }},
  };
  for (const Case& c : cases) {
    try {
      c.convert(bytes, wide);
      ADD_FAILURE() << "no exception for: " << c.expected;
    } catch (const qz::ExceptionType& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.expected));
    }
  }
  EXPECT_STREQ(wide.get(), L"k");  // a failed conversion leaves the output alone
}

// ---- environment -------------------------------------------------------------

TEST(GetEnv, ValueOrDefault) {
  const char* name = "QZ_OS_TEST_VARIABLE";
  unsetenv(name);
  EXPECT_EQ(qz::GetEnv(name, "fallback"), "fallback");
  setenv(name, "", 1);
  EXPECT_EQ(qz::GetEnv(name, "fallback"), "fallback");  // empty counts as unset
  setenv(name, "/tmp/d\xC3\xA9j\xC3\xA0 vu", 1);
  EXPECT_EQ(qz::GetEnv(name, "fallback"), "/tmp/d\xC3\xA9j\xC3\xA0 vu");
  EXPECT_EQ(qz::GetEnv(std::string(name) + std::string("\0X", 2), ""), "/tmp/d\xC3\xA9j\xC3\xA0 vu");
  unsetenv(name);
}

// ---- error texts -------------------------------------------------------------

TEST(GetSystemErrorText, TextAndCodeOrFallback) {
  struct Case {
    int code;
    const char* expected;
  } cases[] = {
      {ENOENT, "No such file or directory (2)"},
      {EACCES, "Permission denied (13)"},
      {99999, "Can't get system error message (99999)"},
  };
  for (const Case& c : cases) {
    errno = c.code;
    EXPECT_EQ(qz::GetSystemErrorText(), c.expected);
    EXPECT_EQ(errno, c.code);  // still there for the caller's next report
  }
}

TEST(GetNsprErrorText, TextThenNsprAndSystemCodes) {
  struct Case {
    PRErrorCode code;
    PRInt32 osCode;
    const char* expected;
  } cases[] = {
      {PR_FILE_NOT_FOUND_ERROR, ENOENT, "File not found (-5950,2)"},
      {12345, 7, "Error code: 12345 (12345,7)"},
      {-12000, -1, "Error code: -12000 (-12000,4294967295)"},
  };
  for (const Case& c : cases) {
    PR_SetError(c.code, c.osCode);
    errno = EINTR;
    EXPECT_EQ(qz::GetNsprErrorText(), c.expected);
    EXPECT_EQ(PR_GetError(), c.code);
    EXPECT_EQ(errno, EINTR);
  }
}

// ---- process -----------------------------------------------------------------

TEST(ProcessPriority, NormalAndOutOfRangeRequestNiceZero) {
  for (unsigned value : {3u, 6u, 255u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(qz::SetProcessPriority(static_cast<qz::QZProcessPriority>(value))) << value;
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0) << value;
  }
}

// In a probe program: the new nice value would outlast the test otherwise,
// and a fork of this process (which runs threads) is no fresh program.
TEST(ProcessPriority, ReachesEveryThreadAndReportsWhatWasGranted) {
  qz_test::ChildProcess probe({QZ_OS_PROBE_PATH, "priority"});
  ASSERT_TRUE(probe.Started());
  EXPECT_EQ(probe.ExitCode(), 0) << "the step that failed";
}

class ProcessorAffinity : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof m_saved, &m_saved), 0); }
  void TearDown() override { sched_setaffinity(0, sizeof m_saved, &m_saved); }

  static cpu_set_t Of(pid_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(thread, sizeof set, &set), 0);
    return set;
  }
  int FirstAllowed() const {
    for (int cpu = 0; cpu < 64; ++cpu) {
      if (CPU_ISSET(cpu, &m_saved)) return cpu;
    }
    return -1;
  }

  cpu_set_t m_saved;
};

TEST_F(ProcessorAffinity, RestrictsEveryThread) {
  int cpu = FirstAllowed();
  if (cpu < 0) GTEST_SKIP() << "no allowed processor below 64";
  OtherThread other;
  qz::SetProcessorAffinity(uint64_t{1} << cpu);
  for (pid_t thread : {pid_t{0}, other.Id()}) {
    cpu_set_t now = Of(thread);
    EXPECT_EQ(CPU_COUNT(&now), 1) << thread;
    EXPECT_TRUE(CPU_ISSET(cpu, &now)) << thread;
  }
  sched_setaffinity(other.Id(), sizeof m_saved, &m_saved);
}

TEST_F(ProcessorAffinity, MaskWithoutExistingProcessorChangesNothing) {
  long online = sysconf(_SC_NPROCESSORS_CONF);
  if (online >= 64) GTEST_SKIP() << "every bit names a processor";
  for (uint64_t mask : {uint64_t{0}, uint64_t{1} << 63}) {
    qz::SetProcessorAffinity(mask);
    cpu_set_t now = Of(0);
    EXPECT_TRUE(CPU_EQUAL(&now, &m_saved)) << mask;
  }
}

TEST(GetCpuTime, MicrosecondsOfUserAndKernelTime) {
  auto micros = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; };
  rusage before{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  // Burn some CPU so the bracket below has room to catch a wrong unit.
  int64_t user = 0, kernel = 0;
  volatile uint64_t sink = 0;
  for (int round = 0; round < 1000 && user < micros(before.ru_utime) + 20000; ++round) {
    for (int i = 0; i < 1000000; ++i) sink = sink + static_cast<uint64_t>(i);
    qz::GetCpuTime(user, kernel);
  }
  qz::GetCpuTime(user, kernel);
  rusage after{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_GE(user, micros(before.ru_utime));
  EXPECT_LE(user, micros(after.ru_utime));
  EXPECT_GE(kernel, micros(before.ru_stime));
  EXPECT_LE(kernel, micros(after.ru_stime));
  EXPECT_GT(user, micros(before.ru_utime));
}

// ---- debugger break and run-time-check failures -----------------------------

TEST(Breakpoint, ReturnsWhenNoDebuggerIsAttached) {
  qz_test::ChildProcess probe({QZ_OS_PROBE_PATH, "breakpoint"});
  ASSERT_TRUE(probe.Started());
  EXPECT_EQ(probe.ExitCode(), 0);
}

TEST(Breakpoint, StopsInAnAttachedTracerThenReturns) {
  qz_test::ChildProcess probe({QZ_OS_PROBE_PATH, "traced-breakpoint"});
  ASSERT_TRUE(probe.Started());
  const pid_t child = probe.Pid();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (!WIFSTOPPED(status)) probe.Reaped();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "ptrace is not permitted here";
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(WSTOPSIG(status), SIGSTOP);
  ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const bool trapped = WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP;
  if (WIFSTOPPED(status)) ptrace(PTRACE_CONT, child, nullptr, nullptr);  // swallow the trap, as a debugger does
  if (!WIFSTOPPED(status)) probe.Reaped();
  EXPECT_TRUE(trapped);
  if (trapped) {
    EXPECT_EQ(probe.ExitCode(), 0);
  }
}

TEST(CatchRTCFailure, ReportsToStandardErrorAndAborts) {
  const struct {
    const char* mode;
    const char* report;
  } cases[] = {
      {"rtc-known",
       "Unrecoverable error: a local variable was used before it was initialized\\. src/a\\.cpp:42 qz_demo\n"
       ".*Terminating due to fatal error"},
      {"rtc-unknown", "Unrecoverable error: unknown run-time check failure\\. <unknown file>:7 <unknown module>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    qz_test::ChildOptions options;
    options.captureOutput = false;
    options.captureErrors = true;
    qz_test::ChildProcess probe({QZ_OS_PROBE_PATH, c.mode}, options);
    ASSERT_TRUE(probe.Started());
    probe.ReadUntil("");
    EXPECT_EQ(probe.ExitCode(), 128 + SIGABRT);
    EXPECT_THAT(probe.Output(), testing::ContainsRegex(c.report));
  }
}

}  // namespace
