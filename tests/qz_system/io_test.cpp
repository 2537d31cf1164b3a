#include "qz_system/qz_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <prio.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qz_system/qz_exception.h"
#include "common/qz_test_process.h"
#include "common/qz_test_util.h"

extern char** environ;

namespace {

using qz_test::Thrown;
using qz_test::Value;

namespace fs = std::filesystem;

using Buffer = qz::WritableRawBuffer<unsigned char, unsigned int>;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Environment variables the file functions read, restored after each test.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : {"HOME", "TMP", "TEMP", "APPDATA", "USERPROFILE", "QZ_IO_TEST_FOLDER"}) {
      const char* value = std::getenv(name);
      m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// Every test works in its own temporary folder, with HOME inside it, so that
// nothing touches the real home folder; the current folder is restored.
class IoTest : public testing::Test {
 public:
  std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qz_io_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_home = m_root + "/home";
    fs::create_directory(m_home);
    setenv("HOME", m_home.c_str(), 1);
    for (const char* name : {"TMP", "TEMP", "APPDATA", "USERPROFILE", "QZ_IO_TEST_FOLDER"}) unsetenv(name);
    m_cwd = fs::current_path().string();
  }
  void TearDown() override {
    fs::current_path(m_cwd);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);  // never follows links
  }

  SavedEnvironment m_environment;
  std::string m_root;
  std::string m_home;
  std::string m_cwd;
};

// ---- FD ---------------------------------------------------------------------------

TEST_F(IoTest, ExistsTellsFilesFromFoldersAndNeverThrows) {
  WriteFile(Path("file"), "x");
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("file"), Path("link-to-file"));
  fs::create_directory_symlink(Path("folder"), Path("link-to-folder"));
  fs::create_symlink(Path("gone"), Path("dangling"));
  struct Case {
    const char* name;
    bool file;
    bool folder;
  } cases[] = {
      {"missing", false, false}, {"file", true, false},          {"folder", false, true},
      {"link-to-file", true, false}, {"link-to-folder", false, true}, {"dangling", false, false},
      {"file/below", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::FD::Exists(Path(c.name)), c.file) << c.name;
    EXPECT_EQ(qz::Dir::Exist(Path(c.name)), c.folder) << c.name;
  }
  EXPECT_FALSE(qz::FD::Exists(""));
  EXPECT_FALSE(qz::Dir::Exist(""));
}

TEST_F(IoTest, WriteThenReadBack) {
  const std::string name = Path("data.bin");
  {
    qz::FD fd(name, PR_RDWR | PR_CREATE_FILE | PR_TRUNCATE, 0664);
    EXPECT_TRUE(fd.IsOpen());
    EXPECT_EQ(fd.GetFilename(), name);
    fd.Write(static_cast<const void*>("0123456789"), 10);
    fd.Write(static_cast<const void*>("ignored"), 0);
    fd.Write(static_cast<const void*>("ignored"), -5);
    fd.Close();
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_EQ(fd.GetFD(), nullptr);
    EXPECT_EQ(fd.GetFilename(), name);  // the name outlives the descriptor
  }
  EXPECT_EQ(ReadFile(name), "0123456789");
  EXPECT_EQ(qz::FD::GetSize(name), 10u);

  // A whole-file read (count 0), a read past the end and a partial read that
  // starts at the current position; the capacity always exceeds the count.
  struct Case {
    unsigned int count;
    std::string expected;
  } cases[] = {{0, "0123456789"}, {100, "0123456789"}, {4, "0123"}};
  for (const Case& c : cases) {
    qz::FD fd(name, PR_RDONLY, 0);
    Buffer buffer;
    buffer.Append(reinterpret_cast<const unsigned char*>("old content that is longer"), 26);
    fd.Read(buffer, c.count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), buffer.GetSize()), c.expected) << c.count;
    EXPECT_GE(buffer.GetCapacity(), 16u);
    EXPECT_GT(buffer.GetCapacity(), c.count);
  }
  qz::FD fd(name, PR_RDONLY, 0);
  Buffer buffer;
  fd.Read(buffer, 3);
  fd.Read(buffer, 0);  // the file's size, from where the last read ended
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), buffer.GetSize()), "3456789");
}

TEST_F(IoTest, ReadOfEmptyFileLeavesBufferEmpty) {
  WriteFile(Path("empty"), "");
  qz::FD fd(Path("empty"), PR_RDONLY, 0);
  Buffer buffer;
  buffer.Append(reinterpret_cast<const unsigned char*>("abc"), 3);
  fd.Read(buffer, 0);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST_F(IoTest, OpenFailuresNameTheFile) {
  const std::string missing = Path("no/such/file");
  qz::FD fd;
  qz::ExceptionType e = Thrown([&] { fd.Open(missing, PR_RDONLY, 0); });
  EXPECT_EQ(e.GetErrorCode(), 1101u);
  EXPECT_EQ(Value(e, "Filename"), missing);
  EXPECT_NE(Value(e, "Reason"), "<missing>");
  EXPECT_FALSE(fd.IsOpen());
  EXPECT_EQ(fd.GetFilename(), missing);

  // Reading or writing without a file is a failure, not a crash.
  Buffer buffer;
  EXPECT_EQ(Thrown([&] { fd.Read(buffer, 0); }).GetErrorCode(), 1102u);
  EXPECT_EQ(Thrown([&] { fd.Write(static_cast<const void*>("x"), 1); }).GetErrorCode(), 1103u);
}

TEST_F(IoTest, WriteToReadOnlyFileReportsPositionAndSize) {
  WriteFile(Path("ro"), "abc");
  qz::FD fd(Path("ro"), PR_RDONLY, 0);
  qz::ExceptionType e = Thrown([&] { fd.Write(static_cast<const void*>("hello"), 5); });
  EXPECT_EQ(e.GetErrorCode(), 1103u);
  EXPECT_EQ(Value(e, "Filename"), Path("ro"));
  EXPECT_EQ(Value(e, "Position"), "0");
  EXPECT_EQ(Value(e, "Size"), "5");
  EXPECT_TRUE(fd.IsOpen());
}

TEST_F(IoTest, OpenTempFileTakesTheFirstFreeNumber) {
  struct Case {
    const char* existing;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"out_1.xml", ".xml", "out_2.xml"},
      {nullptr, ".xml", "out_1.xml"},
      {"out.1", "", "out.2"},
  };
  for (const Case& c : cases) {
    const std::string folder = Path(c.expected) + ".d";
    fs::create_directory(folder);
    if (c.existing) WriteFile(folder + "/" + c.existing, "taken");
    qz::FD fd;
    fd.OpenTempFile(folder + "/out", c.suffix);
    EXPECT_TRUE(fd.IsOpen());
    EXPECT_EQ(fd.GetFilename(), folder + "/" + c.expected);
    EXPECT_TRUE(qz::FD::Exists(folder + "/" + c.expected));
    if (c.existing) {
      EXPECT_EQ(ReadFile(folder + "/" + c.existing), "taken");
    }

    fd.OpenTempFile(folder + "/other", ".txt");  // already open: nothing happens
    EXPECT_EQ(fd.GetFilename(), folder + "/" + c.expected);
    EXPECT_FALSE(qz::FD::Exists(folder + "/other_1.txt"));
  }
  qz::FD fd;
  qz::ExceptionType e = Thrown([&] { fd.OpenTempFile(Path("missing/out"), ".xml"); });
  EXPECT_EQ(e.GetErrorCode(), 1101u);
  EXPECT_EQ(Value(e, "Filename"), Path("missing/out_1.xml"));
}

TEST_F(IoTest, FormattedWriteIgnoresTheLocale) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
    GTEST_SKIP() << "no German locale installed";
  }
  {
    qz::FD fd(Path("fmt"), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0664);
    fd.Write("%.2f|%d|%s|%g\n", 1.5, 42, "text", 0.25);
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(ReadFile(Path("fmt")), "1.50|42|text|0.25\n");
}

TEST_F(IoTest, CloseOfUnsyncableDescriptorIsNoFailure) {
  PRFileDesc* reader = nullptr;
  PRFileDesc* writer = nullptr;
  ASSERT_EQ(PR_CreatePipe(&reader, &writer), PR_SUCCESS);
  qz::FD in(reader);
  qz::FD out(writer);
  EXPECT_EQ(out.GetFilename(), "");
  out.Write(static_cast<const void*>("ping"), 4);
  out.Flush();
  out.Close();  // a pipe cannot be synced; the close still succeeds
  Buffer buffer;
  in.Read(buffer, 100);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), buffer.GetSize()), "ping");
}

TEST_F(IoTest, FileInformation) {
  WriteFile(Path("f"), std::string(1234, 'z'));
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("f").c_str(), times, 0), 0);
  EXPECT_EQ(qz::FD::GetSize(Path("f")), 1234u);
  EXPECT_EQ(qz::FD::GetModifyTime(Path("f")), 1000000000000000LL);  // microseconds
  EXPECT_GT(qz::FD::GetCreationTime(Path("f")), 0);

  for (auto call : {+[](const std::string& n) { qz::FD::GetSize(n); },
                    +[](const std::string& n) { qz::FD::GetModifyTime(n); },
                    +[](const std::string& n) { qz::FD::GetCreationTime(n); }}) {
    qz::ExceptionType e = Thrown([&] { call(Path("missing")); });
    EXPECT_EQ(e.GetErrorCode(), 1104u);
    EXPECT_EQ(Value(e, "Filename"), Path("missing"));
  }
}

TEST_F(IoTest, DeleteAndRenameUseLiteralMessages) {
  WriteFile(Path("a"), "A");
  WriteFile(Path("b"), "B");
  qz::FD::Rename(Path("a"), Path("c"));
  EXPECT_FALSE(fs::exists(Path("a")));
  EXPECT_EQ(ReadFile(Path("c")), "A");

  qz::ExceptionType renamed = Thrown([&] { qz::FD::Rename(Path("c"), Path("b")); });  // the target exists
  EXPECT_EQ(renamed.GetErrorCode(), 0u);
  EXPECT_EQ(Value(renamed, "File"), Path("c"));
  EXPECT_EQ(Value(renamed, "NewFile"), Path("b"));
  EXPECT_EQ(ReadFile(Path("b")), "B");

  qz::FD::Delete(Path("c"));
  EXPECT_FALSE(fs::exists(Path("c")));
  qz::ExceptionType deleted = Thrown([&] { qz::FD::Delete(Path("c")); });
  EXPECT_EQ(deleted.GetErrorCode(), 0u);
  EXPECT_EQ(Value(deleted, "File"), Path("c"));
  EXPECT_EQ(std::string(deleted.what()).find("Error: Can not delete file '" + Path("c") + "' ('"), 0u)
      << deleted.what();

  fs::create_directory(Path("folder"));
  EXPECT_EQ(Thrown([&] { qz::FD::Delete(Path("folder")); }).GetErrorCode(), 0u);
  EXPECT_TRUE(fs::is_directory(Path("folder")));
}

// ---- Dir --------------------------------------------------------------------------

TEST_F(IoTest, ListingSkipsDotsAndEndsCleanly) {
  for (const char* name : {"one", "two", ".hidden", "back\\slash"}) WriteFile(Path(name), "x");
  fs::create_directory(Path("sub"));
  qz::Dir dir(m_root);
  EXPECT_TRUE(dir.IsOpen());
  std::set<std::string> seen;
  std::string child;
  while (dir.NextChild(child)) EXPECT_TRUE(seen.insert(child).second) << child;
  EXPECT_EQ(seen, (std::set<std::string>{"home", "one", "two", ".hidden", "back\\slash", "sub"}));
  child = "unchanged";
  EXPECT_FALSE(dir.NextChild(child));
  EXPECT_EQ(child, "unchanged");
  dir.Close();
  EXPECT_FALSE(dir.IsOpen());

  qz::ExceptionType e = Thrown([&] { dir.Open(Path("missing")); });
  EXPECT_EQ(e.GetErrorCode(), 1108u);
  EXPECT_EQ(Value(e, "Folder"), Path("missing"));
  EXPECT_EQ(Thrown([&] { qz::Dir file(Path("one")); }).GetErrorCode(), 1108u);
}

TEST_F(IoTest, EnsureAndCreateFolders) {
  qz::Dir::Ensure("");  // nothing
  qz::Dir::Ensure(m_root);

  fs::create_directory(Path("a"));
  qz::Dir::Ensure(Path("a/b/c"));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  EXPECT_EQ(fs::status(Path("a/b/c")).permissions() & fs::perms::all, fs::perms::owner_all);

  qz::ExceptionType e = Thrown([&] { qz::Dir::Create(Path("a/b")); });
  EXPECT_EQ(e.GetErrorCode(), 1110u);
  EXPECT_EQ(Value(e, "Folder"), Path("a/b"));

  WriteFile(Path("file"), "x");
  EXPECT_EQ(Thrown([&] { qz::Dir::Create(Path("file/sub")); }).GetErrorCode(), 1110u);
  EXPECT_EQ(Thrown([&] { qz::Dir::Ensure(Path("file")); }).GetErrorCode(), 1110u);
}

// Threads that ensure one new tree at once all succeed, whoever makes each folder.
TEST_F(IoTest, ConcurrentEnsuresOfOneTreeAllSucceed) {
  for (int round = 0; round < 20; ++round) {
    const std::string leaf = Path("race" + std::to_string(round) + "/x/y/z");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        try {
          qz::Dir::Ensure(leaf);
        } catch (...) {
          failures.fetch_add(1);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(fs::is_directory(leaf));
  }
}

TEST_F(IoTest, DeleteRemovesTheWholeTree) {
  qz::Dir::Delete(Path("missing"));  // nothing
  WriteFile(Path("plain"), "x");
  qz::Dir::Delete(Path("plain"));  // not a folder: nothing
  EXPECT_TRUE(fs::exists(Path("plain")));

  fs::create_directories(Path("t/a/b/c"));
  fs::create_directories(Path("t/empty"));
  for (const char* file : {"t/1", "t/a/2", "t/a/b/3", "t/a/b/c/4", "t/.hidden"}) WriteFile(Path(file), file);
  qz::Dir::Delete(Path("t") + "/");
  EXPECT_FALSE(fs::exists(Path("t")));
}

TEST_F(IoTest, DeleteLeavesEverythingOutsideTheTree) {
  // outside/ holds what links and odd names inside the tree point at.
  fs::create_directories(Path("outside/deep"));
  WriteFile(Path("outside/keep"), "keep");
  WriteFile(Path("outside/deep/keep"), "keep");
  WriteFile(Path("victim"), "victim");
  fs::create_directories(Path("p/tree/sub"));
  WriteFile(Path("p/tree/sub/file"), "x");
  fs::create_directory_symlink(Path("outside"), Path("p/tree/link-to-folder"));
  fs::create_directory_symlink(Path("outside"), Path("p/tree/sub/link-to-folder"));
  fs::create_symlink(Path("outside/keep"), Path("p/tree/link-to-file"));
  fs::create_symlink(Path("nowhere"), Path("p/tree/dangling"));
  // One entry whose name reads as a path out of the tree where "\" separates.
  WriteFile(Path("p/tree/..\\..\\victim"), "odd");

  qz::Dir::Delete(Path("p/tree"));

  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("p/tree"))));
  EXPECT_EQ(Listing(Path("outside")), (std::set<std::string>{"deep", "keep"}));
  EXPECT_EQ(ReadFile(Path("outside/keep")), "keep");
  EXPECT_EQ(ReadFile(Path("outside/deep/keep")), "keep");
  EXPECT_EQ(ReadFile(Path("victim")), "victim");

  // A link named as the folder to delete goes itself, not what it points to.
  fs::create_directory_symlink(Path("outside"), Path("top-link"));
  qz::Dir::Delete(Path("top-link/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("top-link"))));
  EXPECT_EQ(Listing(Path("outside")), (std::set<std::string>{"deep", "keep"}));
}

TEST_F(IoTest, DeleteFailsOnEntriesItLeaves) {
  fs::create_directories(Path("t"));
  ASSERT_EQ(mkfifo(Path("t/fifo").c_str(), 0600), 0);
  WriteFile(Path("t/file"), "x");
  qz::ExceptionType e = Thrown([&] { qz::Dir::Delete(Path("t")); });
  EXPECT_EQ(e.GetErrorCode(), 1111u);
  EXPECT_EQ(Value(e, "Folder"), Path("t"));
  EXPECT_EQ(Listing(Path("t")), std::set<std::string>{"fifo"});  // what could go is gone
}

// ---- copies -----------------------------------------------------------------------

TEST_F(IoTest, CpFileCopiesBytesIntoNewFile) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
  WriteFile(Path("source"), content);
  ASSERT_EQ(chmod(Path("source").c_str(), 0755), 0);
  qz::CpFile(Path("source"), Path("target"));
  EXPECT_EQ(ReadFile(Path("target")), content);
  EXPECT_EQ(fs::status(Path("target")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  WriteFile(Path("existing"), "keep me");
  qz::ExceptionType e = Thrown([&] { qz::CpFile(Path("source"), Path("existing")); });
  EXPECT_EQ(e.GetErrorCode(), 1101u);
  EXPECT_EQ(Value(e, "Filename"), Path("existing"));
  EXPECT_EQ(ReadFile(Path("existing")), "keep me");

  // A dangling link as the target is not followed either.
  fs::create_symlink(Path("would-be-created"), Path("dangling"));
  EXPECT_EQ(Thrown([&] { qz::CpFile(Path("source"), Path("dangling")); }).GetErrorCode(), 1101u);
  EXPECT_FALSE(fs::exists(Path("would-be-created")));

  qz::ExceptionType missing = Thrown([&] { qz::CpFile(Path("missing"), Path("t2")); });
  EXPECT_EQ(missing.GetErrorCode(), 1101u);
  EXPECT_EQ(Value(missing, "Filename"), Path("missing"));
  EXPECT_FALSE(fs::exists(Path("t2")));
}

class CopyFolderTest : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    fs::create_directories(Path("outside"));
    WriteFile(Path("outside/keep"), "keep");
    fs::create_directories(Path("src/sub/deeper"));
    fs::create_directories(Path("src/empty"));
    WriteFile(Path("src/top"), "top");
    WriteFile(Path("src/sub/mid"), "mid");
    WriteFile(Path("src/sub/deeper/low"), "low");
    WriteFile(Path("src/..\\odd"), "odd");
    fs::create_directory_symlink(Path("outside"), Path("src/link-to-outside"));
    fs::create_symlink("../top", Path("src/sub/relative-link"));
    fs::create_directories(Path("dst"));
  }

  std::set<std::string> Outside() const { return Listing(Path("outside")); }
};

TEST_F(CopyFolderTest, CopiesTreeAndLinksAsLinks) {
  qz::CopyFolder(Path("src"), Path("dst"));
  EXPECT_EQ(Listing(Path("dst")),
            (std::set<std::string>{"top", "sub", "empty", "..\\odd", "link-to-outside"}));
  EXPECT_EQ(ReadFile(Path("dst/top")), "top");
  EXPECT_EQ(ReadFile(Path("dst/sub/mid")), "mid");
  EXPECT_EQ(ReadFile(Path("dst/sub/deeper/low")), "low");
  EXPECT_EQ(ReadFile(Path("dst/..\\odd")), "odd");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Path("dst/empty"))));
  ASSERT_TRUE(fs::is_symlink(Path("dst/link-to-outside")));
  EXPECT_EQ(fs::read_symlink(Path("dst/link-to-outside")).string(), Path("outside"));
  ASSERT_TRUE(fs::is_symlink(Path("dst/sub/relative-link")));
  EXPECT_EQ(fs::read_symlink(Path("dst/sub/relative-link")).string(), "../top");
  EXPECT_EQ(Outside(), std::set<std::string>{"keep"});
  EXPECT_EQ(Listing(Path("src")), Listing(Path("dst")));
}

TEST_F(CopyFolderTest, ExistingNamesFailWithoutOverwriting) {
  struct Case {
    const char* name;
    std::function<void(CopyFolderTest&)> prepare;
    unsigned int code;
  } cases[] = {
      {"a file of the same name", [](CopyFolderTest& t) { WriteFile(t.Path("dst/top"), "mine"); }, 1101},
      {"a link where a file goes",
       [](CopyFolderTest& t) { fs::create_symlink(t.Path("outside/keep"), t.Path("dst/top")); }, 1101},
      {"a link where a folder goes",
       [](CopyFolderTest& t) { fs::create_directory_symlink(t.Path("outside"), t.Path("dst/sub")); }, 1110},
      {"a folder where a link goes",
       [](CopyFolderTest& t) { fs::create_directory(t.Path("dst/link-to-outside")); }, 1101},
  };
  for (const Case& c : cases) {
    fs::remove_all(Path("dst"));
    fs::create_directories(Path("dst"));
    c.prepare(*this);
    qz::ExceptionType e = Thrown([&] { qz::CopyFolder(Path("src"), Path("dst")); });
    EXPECT_EQ(e.GetErrorCode(), c.code) << c.name;
    EXPECT_EQ(Outside(), std::set<std::string>{"keep"}) << c.name;
    EXPECT_EQ(ReadFile(Path("outside/keep")), "keep") << c.name;
  }
  fs::remove_all(Path("dst"));
  fs::create_directories(Path("dst"));
  WriteFile(Path("dst/top"), "mine");
  Thrown([&] { qz::CopyFolder(Path("src"), Path("dst")); });
  EXPECT_EQ(ReadFile(Path("dst/top")), "mine");
}

TEST_F(CopyFolderTest, MissingSourceFails) {
  qz::ExceptionType e = Thrown([&] { qz::CopyFolder(Path("missing"), Path("dst")); });
  EXPECT_EQ(e.GetErrorCode(), 1108u);
  EXPECT_EQ(Value(e, "Folder"), Path("missing"));
}

TEST_F(IoTest, CopyDistFolderCopiesOnceFromBesideOrAboveTheProgram) {
  fs::create_directories(Path("install/bin"));
  const std::string program = Path("install/bin/studio");
  WriteFile(program, "");
  fs::create_directories(Path("install/examples/one"));
  WriteFile(Path("install/examples/one/a.zql"), "above");

  // Found one level above the program's folder.
  qz::CopyDistFolder(program, "examples", Path("repo"), "examples");
  EXPECT_EQ(ReadFile(Path("repo/examples/one/a.zql")), "above");

  // The target exists now: nothing happens, even with a new source beside the program.
  fs::create_directories(Path("install/bin/examples"));
  WriteFile(Path("install/bin/examples/b.zql"), "beside");
  qz::CopyDistFolder(program, "examples", Path("repo"), "examples");
  EXPECT_EQ(Listing(Path("repo/examples")), std::set<std::string>{"one"});

  // Beside the program wins over above; an empty target name means the root itself.
  qz::CopyDistFolder(program, "examples", Path("repo2/./x/.."), "");
  EXPECT_EQ(Listing(Path("repo2")), std::set<std::string>{"b.zql"});

  // No source anywhere: an empty target folder, no failure.
  qz::CopyDistFolder(program, "secure", Path("repo"), "secure");
  EXPECT_TRUE(fs::is_directory(Path("repo/secure")));
  EXPECT_TRUE(fs::is_empty(Path("repo/secure")));
}

TEST_F(IoTest, MvFileReplacesTheTarget) {
  WriteFile(Path("old"), "new content");
  WriteFile(Path("existing"), "old content");
  qz::MvFile(Path("old"), Path("existing"));
  EXPECT_FALSE(fs::exists(Path("old")));
  EXPECT_EQ(ReadFile(Path("existing")), "new content");

  fs::create_directory(Path("elsewhere"));
  qz::MvFile(Path("existing"), Path("elsewhere/moved"));
  EXPECT_EQ(ReadFile(Path("elsewhere/moved")), "new content");

  qz::ExceptionType e = Thrown([&] { qz::MvFile(Path("missing"), Path("target")); });
  EXPECT_EQ(e.GetErrorCode(), 1113u);
  EXPECT_EQ(Value(e, "OldFilename"), Path("missing"));
  EXPECT_EQ(Value(e, "NewFilename"), Path("target"));
  EXPECT_NE(Value(e, "Reason").find("(2)"), std::string::npos) << Value(e, "Reason");
  qz::MvFile(Path("elsewhere/moved"), Path("back"));  // the lock was released by the failure
  EXPECT_TRUE(fs::exists(Path("back")));
}

// ---- folders and paths -------------------------------------------------------------

TEST_F(IoTest, CurrentFolderIsNormalisedAndChangeable) {
  EXPECT_EQ(qz::GetCurrentFolder(), fs::current_path().lexically_normal().string());
  fs::create_directories(Path("a/b"));
  qz::SetCurrentFolder(Path("a\\b/../b/."));
  EXPECT_EQ(qz::GetCurrentFolder(), Path("a/b"));

  const std::string missing = Path("missing\\folder");
  qz::ExceptionType e = Thrown([&] { qz::SetCurrentFolder(missing); });
  EXPECT_EQ(e.GetErrorCode(), 1112u);
  EXPECT_EQ(Value(e, "Folder"), missing);
  EXPECT_EQ(Value(e, "LastError"), "2");
  EXPECT_EQ(qz::GetCurrentFolder(), Path("a/b"));
}

TEST_F(IoTest, TempFileNameLooksInTheVariablesInOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* variable;
    const char* file;
    std::string expected;
  } cases[] = {
      {"own variable", {{"QZ_IO_TEST_FOLDER", "/own"}, {"TMP", "/tmp1"}}, "QZ_IO_TEST_FOLDER", "x.data",
       "/own/x.data"},
      {"own variable unset", {{"TMP", "/tmp1"}}, "QZ_IO_TEST_FOLDER", "x.data", "/tmp1/x.data"},
      {"TMP first", {{"TMP", "/tmp1/"}, {"TEMP", "/tmp2"}}, "", "x.data", "/tmp1/x.data"},
      {"TEMP when TMP is empty", {{"TMP", ""}, {"TEMP", "/tmp2"}}, "", "x.data", "/tmp2/x.data"},
      {"neither", {}, "", "x.data", "/tmp/x.data"},
      {"relative name climbs", {{"TMP", "/a/b"}}, "", "../c/./x", "/a/c/x"},
      {"absolute name stays", {{"TMP", "/a/b"}}, "", "/abs//y", "/abs/y"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"TMP", "TEMP", "QZ_IO_TEST_FOLDER"}) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(qz::TempFileName(c.file, c.variable), c.expected) << c.name;
  }
}

TEST_F(IoTest, RepositoryFoldersLieUnderTheHomeFolder) {
  setenv("HOME", (m_home + "//./sub/..").c_str(), 1);
  EXPECT_EQ(qz::GetHomeFolder(), m_home);
  EXPECT_EQ(qz::GetUserTopVelmorFolder(), m_home + "/Velmor Repository");
  EXPECT_EQ(qz::GetUserVelmorFolder("6.0"), m_home + "/Velmor Repository/6.0");
  EXPECT_EQ(qz::GetUserVelmorFolder(), m_home + "/Velmor Repository/5.1");
  EXPECT_FALSE(fs::exists(m_home + "/Velmor Repository"));  // asking creates nothing

  EXPECT_EQ(qz::EnsureUserVelmorFolder(), m_home + "/Velmor Repository/5.1");
  EXPECT_TRUE(fs::is_directory(m_home + "/Velmor Repository/5.1"));
  EXPECT_EQ(qz::EnsureUserVelmorFolder(), m_home + "/Velmor Repository/5.1");
}

TEST_F(IoTest, HomeFolderFallsBackToThePasswordDatabase) {
  unsetenv("HOME");
  setenv("APPDATA", "/not/used/while/the/database/knows/the/user", 1);
  const passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir) GTEST_SKIP() << "no password database entry";
  EXPECT_EQ(qz::GetHomeFolder(), fs::path(entry->pw_dir).lexically_normal().string());
}

TEST_F(IoTest, ExpandedPathReplacesTheFixedNamesOnce) {
  const std::string top = m_home + "/Velmor Repository";
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"$VELMOR_USER_HOME/plugins", top + "/5.1/plugins"},
      {"$VELMOR_HOME/x/../y", top + "/y"},
      {"$HOME/a/$HOME", m_home + "/a/$HOME"},
      {"$HOME/$VELMOR_HOME/$VELMOR_USER_HOME", m_home + top + top + "/5.1"},
      {"$OTHER/$HOME_X", "$OTHER" + m_home + "_X"},
      {"/plain\\path/./z", "/plain/path/z"},
      {"", ""},
  };
  setenv("VELMOR_HOME", "/from/the/environment", 1);  // not an environment name
  for (const Case& c : cases) EXPECT_EQ(qz::GetExpandedPath(c.path), c.expected) << c.path;
  unsetenv("VELMOR_HOME");
}

// ---- the password prompt -----------------------------------------------------------

// A child process with pipes to its standard input and output.
class Child : public qz_test::ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& argv) : qz_test::ChildProcess(argv, WithInput()) {}

 private:
  static qz_test::ChildOptions WithInput() {
    qz_test::ChildOptions options;
    options.pipeInput = true;
    return options;
  }
};

std::map<std::string, std::string> ProbeResult(const std::string& file) {
  std::map<std::string, std::string> values;
  std::istringstream lines(ReadFile(file));
  std::string key;
  while (lines >> key) {
    std::string value;
    std::getline(lines, value);
    values[key] = value.empty() ? value : value.substr(1);
  }
  return values;
}

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool HaveScript() { return system("command -v script >/dev/null 2>&1") == 0; }

const std::string kPrompt = "Password: ";

// The keys a user types and what the prompt makes of them.
struct KeyCase {
  const char* name;
  std::string keys;
  std::string password;
};

std::vector<KeyCase> KeyCases() {
  return {
      {"backspaces", std::string("abc\b\b\n"), "a"},
      {"delete key erases too", std::string("xy\x7fz\r"), "xz"},
      {"backspace on nothing", std::string("\b\bq\n"), "q"},
      {"enter alone", std::string("\n"), ""},
      {"carriage return ends", std::string("pw\rrest\n"), "pw"},
      {"NUL ends", std::string("pw\0rest\n", 8), "pw"},
      {"end of input ends", std::string("xyz"), "xyz"},
      {"250 keys keep 198", std::string(250, 'k') + "\n", std::string(198, 'k')},
      {"199 keys keep 198", std::string(199, 'k') + "\n", std::string(198, 'k')},
      {"198 keys kept", std::string(198, 'k') + "\n", std::string(198, 'k')},
  };
}

TEST_F(IoTest, PasswordFromPipedInput) {
  for (const KeyCase& c : KeyCases()) {
    const std::string result = Path("result");
    Child probe({QZ_PASSWORD_PROBE_PATH, result});
    ASSERT_TRUE(probe.Started());
    ASSERT_TRUE(probe.Send(c.keys));
    probe.CloseInput();
    ASSERT_TRUE(probe.ReadUntil(""));
    EXPECT_EQ(probe.Wait(), 0) << c.name;
    EXPECT_EQ(probe.Output(), kPrompt + "\n") << c.name;
    auto values = ProbeResult(result);
    EXPECT_EQ(values["tty"], "0") << c.name;
    EXPECT_EQ(values["password"], Hex(c.password)) << c.name;
  }
}

// The probe runs on a pseudo-terminal made by script(1). Keys are sent only
// once the prompt shows, which the reader writes after turning echo off.
TEST_F(IoTest, PasswordOnTerminalIsNotEchoed) {
  if (!HaveScript()) GTEST_SKIP() << "script(1) is not installed";
  for (const KeyCase& c : KeyCases()) {
    if (c.keys.find('\0') != std::string::npos || (c.keys.back() != '\n' && c.keys.back() != '\r')) {
      continue;  // a terminal passes neither NUL nor the end of input as keys
    }
    const std::string result = Path("result");
    Child session({"script", "-qec", Quoted(QZ_PASSWORD_PROBE_PATH) + " " + Quoted(result), "/dev/null"});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.ReadUntil(kPrompt)) << c.name << ": " << session.Output();
    ASSERT_TRUE(session.Send(c.keys));
    ASSERT_TRUE(session.ReadUntil("\n")) << c.name;
    session.CloseInput();
    ASSERT_TRUE(session.ReadUntil(""));
    EXPECT_EQ(session.Wait(), 0) << c.name;

    auto values = ProbeResult(result);
    EXPECT_EQ(values["tty"], "1") << c.name;
    EXPECT_EQ(values["restored"], "1") << c.name;
    EXPECT_EQ(values["password"], Hex(c.password)) << c.name;
    // Only the prompt and the reader's own line end reach the screen.
    const std::string& screen = session.Output();
    const std::string afterPrompt = screen.substr(screen.find(kPrompt) + kPrompt.size());
    EXPECT_EQ(afterPrompt.substr(0, 2), "\r\n") << c.name;
    for (char key : c.keys) {
      if (key >= 'a' && key <= 'z') {
        EXPECT_EQ(afterPrompt.find(key), std::string::npos) << c.name << ": " << key;
      }
    }
  }
}

TEST_F(IoTest, PasswordPromptEndedBySignalRestoresTheTerminal) {
  if (!HaveScript()) GTEST_SKIP() << "script(1) is not installed";
  const std::string result = Path("result");
  const std::string modes = Path("modes");
  // The terminal's mode before the prompt and after the probe has been killed.
  const std::string command = "stty -a > " + Quoted(modes + ".before") + "; " + Quoted(QZ_PASSWORD_PROBE_PATH) +
                              " " + Quoted(result) + "; stty -a > " + Quoted(modes);
  Child session({"script", "-qc", command, "/dev/null"});
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.ReadUntil(kPrompt)) << session.Output();
  const pid_t probe = static_cast<pid_t>(std::stol(ProbeResult(result)["pid"]));
  ASSERT_EQ(kill(probe, SIGTERM), 0);
  ASSERT_TRUE(session.ReadUntil(""));  // script ends with its shell
  session.CloseInput();
  session.Wait();

  const std::string before = ReadFile(modes + ".before");
  const std::string after = ReadFile(modes);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(ProbeResult(result).count("password"), 0u);  // the probe ended at the prompt
  EXPECT_NE(after.find(" echo "), std::string::npos) << after;
  EXPECT_NE(after.find(" icanon "), std::string::npos) << after;
  EXPECT_EQ(after, before);
}

}  // namespace
