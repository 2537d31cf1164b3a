#include "qz_system/qz_unique_numbers.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_process.h"
#include "common/qz_test_util.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/xml_test_util.h"

extern char** environ;

namespace {

using qz::Ptr;
using qz::UniqueNumberGeneratorData;
using qz::UniqueNumberGeneratorRange;
using qz::UniqueNumbers;
using qz_test::FailureOf;
using qz_xml_test::ReadFile;
using qz_xml_test::TempFolder;
using qz_xml_test::WriteFile;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

unsigned int ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets or unsets an environment variable while it lives.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    Set(value);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() { Set(m_old); }

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(m_name, value->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  const char* m_name;
  std::optional<std::string> m_old;
};

struct RangeState {
  std::string name;
  uint32_t start, end, cur;
  bool operator==(const RangeState& o) const {
    return name == o.name && start == o.start && end == o.end && cur == o.cur;
  }
};
void PrintTo(const RangeState& r, std::ostream* os) {
  *os << r.name << "{" << r.start << "," << r.end << "," << r.cur << "}";
}

// A data file text with the given body inside the document element.
std::string Document(const std::string& body) {
  return std::string("<d:UniqueNumberGeneratorData xmlns:d='") + qz::GetCpxNamespaceUri() + "' xmlns:l='" +
         qz::GetCplNamespaceUri() + "'>" + body + "</d:UniqueNumberGeneratorData>";
}

// Every test gets its own pool: $QZ_TEST_TMP names a folder not yet made.
class UniqueNumbersTest : public testing::Test {
 protected:
  UniqueNumbersTest() : m_pool(m_root / "pool/sub"), m_env("QZ_TEST_TMP", m_pool) {}

  std::string DataPath() const { return m_pool + "/qz_unique_numbers.data"; }
  std::string LockPath() const { return m_pool + "/qz_unique_numbers.lock"; }

  std::vector<RangeState> Stored() const {
    Ptr<UniqueNumberGeneratorData> data(new UniqueNumberGeneratorData());
    data->XmlReadFromFile(DataPath());
    std::vector<RangeState> ranges;
    for (unsigned int i = 0; i < data->GetRanges().GetSize(); ++i) {
      const Ptr<UniqueNumberGeneratorRange>& r = data->GetRanges().GetObjectByPos(i);
      ranges.push_back({r->GetName(), r->GetStart(), r->GetEnd(), r->GetCur()});
    }
    return ranges;
  }

  TempFolder m_root;
  std::string m_pool;
  EnvVar m_env;
};

TEST_F(UniqueNumbersTest, BlocksFollowEachOtherAndStartOverBeforeTheBound) {
  struct Case {
    const char* range;
    uint32_t first, last, count;
    std::vector<uint32_t> begins;
  };
  const Case cases[] = {
      // 100 + 90 + 10 is not below 200: the block 190..199 is never handed out.
      {"x", 100, 200, 10, {100, 110, 120, 130, 140, 150, 160, 170, 180, 100, 110}},
      {"bound-equal", 5, 5, 1, {5, 5, 5}},
      {"bound-below", 5, 3, 1, {5, 5}},
      {"count-fills", 0, 10, 10, {0, 0, 0}},
      {"count-nearly", 0, 10, 9, {0, 0}},
      {"count-zero", 100, 102, 0, {100, 100}},
      // Near the top of 32 bits the test must not wrap round below the bound.
      {"top", 4294967290u, 4294967295u, 2, {4294967290u, 4294967292u, 4294967290u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    std::vector<uint32_t> begins;
    for (size_t i = 0; i < c.begins.size(); ++i) {
      const UniqueNumbers numbers(c.range, c.first, c.last, c.count);
      EXPECT_EQ(numbers.end(), static_cast<uint32_t>(numbers.begin() + c.count));
      begins.push_back(numbers.begin());
    }
    EXPECT_THAT(begins, ElementsAreArray(c.begins));
  }
}

TEST_F(UniqueNumbersTest, PortAndTableNumbersHaveRangesOfTheirOwn) {
  std::vector<uint32_t> ports;
  std::vector<uint32_t> tables;
  for (int i = 0; i < 4; ++i) {
    ports.push_back(UniqueNumbers::GetUniquePortNumber(10, 13));
    tables.push_back(UniqueNumbers::GetUniqueTableNumber(10, 13));
  }
  EXPECT_THAT(ports, ElementsAreArray({10u, 11u, 10u, 11u}));
  EXPECT_THAT(tables, ElementsAreArray({10u, 11u, 10u, 11u}));
  EXPECT_THAT(Stored(), ElementsAreArray({RangeState{"unique-port", 10, 13, 2}, RangeState{"unique-table", 10, 13, 2}}));
}

TEST_F(UniqueNumbersTest, FirstRequestMakesFolderAndFileAndLeavesNoLock) {
  ASSERT_FALSE(Exists(m_pool));
  EXPECT_EQ(UniqueNumbers("x", 100, 200, 10).begin(), 100u);
  EXPECT_EQ(ModeOf(m_pool), 0700u);
  EXPECT_THAT(Stored(), ElementsAreArray({RangeState{"x", 100, 200, 10}}));
  const std::string text = ReadFile(DataPath());
  EXPECT_THAT(text, HasSubstr("UniqueNumberGeneratorData"));
  EXPECT_THAT(text, Not(HasSubstr("\n ")));  // no indentation
  EXPECT_FALSE(Exists(LockPath()));
  EXPECT_FALSE(Exists(DataPath() + ".tmp"));
  EXPECT_EQ(ModeOf(DataPath()) & 077, 0u);
}

TEST_F(UniqueNumbersTest, NamesMatchRegardlessOfCaseAndKeepTheFirstSpelling) {
  EXPECT_EQ(UniqueNumbers("Alpha", 0, 100, 10).begin(), 0u);
  EXPECT_EQ(UniqueNumbers("ALPHA", 0, 100, 10).begin(), 10u);
  EXPECT_EQ(UniqueNumbers("beta", 0, 100, 10).begin(), 0u);
  EXPECT_THAT(Stored(), ElementsAreArray({RangeState{"Alpha", 0, 100, 20}, RangeState{"beta", 0, 100, 10}}));
}

TEST_F(UniqueNumbersTest, NewBoundsContinueFromTheStoredOffset) {
  for (int i = 0; i < 5; ++i) UniqueNumbers("x", 100, 200, 10);
  EXPECT_EQ(UniqueNumbers("x", 1000, 1100, 10).begin(), 1050u);
  EXPECT_THAT(Stored(), ElementsAreArray({RangeState{"x", 1000, 1100, 60}}));
}

TEST_F(UniqueNumbersTest, ReadsWhatTheFileHolds) {
  struct Case {
    const char* what;
    std::string body;
    uint32_t begin;  // of a request for x with 100, 200, 10
  };
  const Case cases[] = {
      {"no Cur", "<l:Range Name='x'><d:Start>1</d:Start><d:End>2</d:End></l:Range>", 100},
      {"only Cur", "<l:Range Name='x'><d:Cur>30</d:Cur></l:Range>", 130},
      {"empty range", "<l:Range Name='x'/>", 100},
      {"other ranges kept", "<l:Range Name='y'><d:Cur>7</d:Cur></l:Range><l:Range Name='X'><d:Cur>40</d:Cur></l:Range>",
       140},
      {"empty document", "", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("mkdir -p '" + m_pool + "'").c_str()), 0);
    WriteFile(DataPath(), Document(c.body));
    EXPECT_EQ(UniqueNumbers("x", 100, 200, 10).begin(), c.begin);
    EXPECT_EQ(Stored().back().cur, c.begin - 100 + 10);
  }
}

TEST_F(UniqueNumbersTest, BadFilesFailEveryRequestAndStayUnchanged) {
  const std::string range = "<l:Range Name='x'><d:Start>1</d:Start><d:End>2</d:End><d:Cur>3</d:Cur></l:Range>";
  struct Case {
    const char* what;
    std::string text;
    const char* failure;
  };
  const Case cases[] = {
      {"names equal but for case",
       Document("<l:Range Name='ab'/><l:Range Name='AB'/>"), "Duplicate object: 'AB' at line 1 in file"},
      {"number not a number", Document("<l:Range Name='x'><d:Cur>abc</d:Cur></l:Range>"),
       "Invalid element content value"},
      {"number above 32 bits", Document("<l:Range Name='x'><d:Cur>4294967296</d:Cur></l:Range>"),
       "Invalid element content value"},
      {"elements out of order", Document("<l:Range Name='x'><d:End>1</d:End><d:Start>1</d:Start></l:Range>"), ""},
      {"unknown element", Document("<l:Range Name='x'><d:Other>1</d:Other></l:Range>"), ""},
      {"range without name", Document("<l:Range><d:Cur>1</d:Cur></l:Range>"), ""},
      {"range in the wrong namespace", Document("<d:Range Name='x'/>"), ""},
      {"other document element", "<UniqueNumbers/>", ""},
      {"truncated", Document(range).substr(0, 60), ""},
      {"bad stored name", Document("<l:Range Name='a b'/>"), "malformed name"},
  };
  qz_test::QuietStderr quiet;
  ASSERT_EQ(system(("mkdir -p '" + m_pool + "'").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(DataPath(), c.text);
    const std::string failure = FailureOf([] { UniqueNumbers("x", 100, 200, 10); });
    EXPECT_NE(failure, "no failure");
    EXPECT_THAT(failure, HasSubstr(c.failure));
    EXPECT_EQ(ReadFile(DataPath()), c.text);
    EXPECT_FALSE(Exists(LockPath()));
  }
}

TEST_F(UniqueNumbersTest, RangeNamesTheFileCouldNotReadBackAreRefused) {
  qz_test::QuietStderr quiet;
  for (const char* name : {"", "a b", "1x", "x<y"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(FailureOf([name] { UniqueNumbers(name, 0, 10, 1); }), HasSubstr("malformed name"));
  }
  EXPECT_FALSE(Exists(DataPath()));
  // The file stays readable for the valid names.
  EXPECT_EQ(UniqueNumbers("ok-name_1.x", 0, 10, 1).begin(), 0u);
  EXPECT_EQ(UniqueNumbers("ok-name_1.x", 0, 10, 1).begin(), 1u);
}

TEST_F(UniqueNumbersTest, WithoutTheVariableTheFilesLieInAPrivateFolder) {
  const std::string private_folder = m_root / ("tmp/qz_unique_numbers-" + std::to_string(geteuid()));
  EnvVar tmp("TMP", m_root / "tmp");
  EnvVar temp("TEMP", std::nullopt);
  struct Case {
    const char* what;
    std::optional<std::string> variable;
    unsigned int mode_before;  // of the folder made beforehand; 0: none
  };
  const Case cases[] = {
      {"unset", std::nullopt, 0},
      {"empty", std::string(), 0},
      {"group-readable folder is closed", std::nullopt, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + m_root.Path() + "/tmp' && mkdir '" + m_root.Path() + "/tmp'").c_str()), 0);
    if (c.mode_before != 0) {
      ASSERT_EQ(mkdir(private_folder.c_str(), c.mode_before), 0);
      ASSERT_EQ(chmod(private_folder.c_str(), c.mode_before), 0);  // past the umask
    }
    EnvVar variable("QZ_TEST_TMP", c.variable);
    EXPECT_EQ(UniqueNumbers::GetFolder(), private_folder);
    EXPECT_EQ(UniqueNumbers("x", 0, 10, 1).begin(), 0u);
    EXPECT_TRUE(Exists(private_folder + "/qz_unique_numbers.data"));
    EXPECT_EQ(ModeOf(private_folder), 0700u);
  }
  EXPECT_FALSE(Exists(m_pool));
}

TEST_F(UniqueNumbersTest, PrivateFolderThatIsALinkIsRefused) {
  EnvVar tmp("TMP", m_root.Path());
  EnvVar variable("QZ_TEST_TMP", std::nullopt);
  const std::string private_folder = m_root / ("qz_unique_numbers-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir((m_root / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((m_root / "elsewhere").c_str(), private_folder.c_str()), 0);
  qz_test::QuietStderr quiet;
  EXPECT_THAT(FailureOf([] { UniqueNumbers("x", 0, 10, 1); }), HasSubstr("can not hold the unique numbers"));
  EXPECT_FALSE(Exists(m_root / "elsewhere/qz_unique_numbers.data"));
}

TEST_F(UniqueNumbersTest, LeftoverLockAndTemporaryFilesDoNotBlock) {
  ASSERT_EQ(system(("mkdir -p '" + m_pool + "'").c_str()), 0);
  WriteFile(LockPath(), "");
  WriteFile(DataPath() + ".tmp", "half a document");
  EXPECT_EQ(UniqueNumbers("x", 0, 10, 1).begin(), 0u);
  EXPECT_FALSE(Exists(LockPath()));
  EXPECT_FALSE(Exists(DataPath() + ".tmp"));
}

TEST_F(UniqueNumbersTest, ThreadsGetDistinctNumbers) {
  std::vector<uint32_t> drawn[4];
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (auto& mine : drawn) {
    threads.emplace_back([&mine, &failures] {
      try {
        for (int i = 0; i < 25; ++i) mine.push_back(UniqueNumbers("shared", 0, 1000, 1).begin());
      } catch (const qz::ExceptionType&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  std::set<uint32_t> all;
  for (const auto& mine : drawn) all.insert(mine.begin(), mine.end());
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(*all.rbegin(), 99u);
}

// ---- Other processes

// A probe process whose standard output the test reads.
class Probe : public qz_test::ChildProcess {
 public:
  explicit Probe(const std::vector<std::string>& args) : qz_test::ChildProcess(Argv(args)) {}

  // The exit code, or -1 when a signal ended it.
  int Wait() {
    const int status = qz_test::ChildProcess::Wait();
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QZ_UNIQUE_NUMBERS_PROBE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
};

TEST_F(UniqueNumbersTest, TwoProcessesGetDistinctNumbers) {
  Probe a({"draw", "pair", "50"});
  Probe b({"draw", "pair", "50"});
  ASSERT_TRUE(a.Started() && b.Started());
  std::set<uint32_t> all;
  for (Probe* p : {&a, &b}) {
    for (std::string line = p->Line(); !line.empty(); line = p->Line()) {
      uint32_t n = 0;
      ASSERT_EQ(std::from_chars(line.data(), line.data() + line.size(), n).ec, std::errc()) << line;
      EXPECT_TRUE(all.insert(n).second) << "drawn twice: " << n;
    }
    EXPECT_EQ(p->Wait(), 0);
  }
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(*all.rbegin(), 99u);
}

TEST_F(UniqueNumbersTest, AHolderKilledWhileLockingDoesNotBlockTheNext) {
  EXPECT_EQ(UniqueNumbers("x", 0, 10, 1).begin(), 0u);
  Probe holder({"hold"});
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Line(), "locked");
  holder.Kill();
  EXPECT_EQ(holder.Wait(), -1);
  EXPECT_TRUE(Exists(LockPath()));  // left behind by the killed holder
  EXPECT_EQ(UniqueNumbers("x", 0, 10, 1).begin(), 1u);
  EXPECT_FALSE(Exists(LockPath()));
}

}  // namespace
