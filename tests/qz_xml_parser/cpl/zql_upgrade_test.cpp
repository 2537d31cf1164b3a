// ZqlUpgrade on trees of module files, through "qz_doc_tool upgrade": what
// is rewritten and how often, names it must not open, failed writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/hostile_test_util.h"
#include "common/qz_test_files.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

namespace fs = std::filesystem;
using qz_xml_test::FolderWatch;
using qz_xml_test::Listener;

const fs::path kTree = fs::path(QZ_GOLDEN_DIR) / ".." / "cpl" / "upgrade_tree";

struct ToolRun {
  int status;
  std::string errors;
};

// "qz_doc_tool upgrade TOP" run in the folder.
ToolRun Upgrade(const std::string& folder, const std::string& top) {
  qz_test::TempFolder temp;
  const std::string err = temp / "stderr.txt";
  const int status = qz_test::Run("cd '" + folder + "' && '" + QZ_DOC_TOOL_PATH + "' upgrade '" + top +
                                  "' >/dev/null 2>'" + err + "'");
  return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, qz_test::ReadFile(err)};
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// top.cpl loads lib/sub.cpl twice (by two spellings); sub.cpl loads top.cpl
// back and lib/current.cpl, at version 2, which loads top.cpl again.
TEST(ZqlUpgrade, RewritesEachVersionOneFileOnceAndFollowsTheRest) {
  qz_test::TempFolder temp;
  const fs::path root(temp / "tree");
  fs::copy(kTree / "in", root, fs::copy_options::recursive);
  FolderWatch top(root.string());
  FolderWatch lib((root / "lib").string());

  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(root / "top.cpl", mode);

  const ToolRun run = Upgrade(root.string(), "top.cpl");
  ASSERT_EQ(run.status, 0) << run.errors;
  // Before this test reads them itself.
  EXPECT_EQ(top.Opens("top.cpl"), 1);
  EXPECT_EQ(top.MovesIn("top.cpl"), 1);
  EXPECT_EQ(lib.Opens("sub.cpl"), 1);
  EXPECT_EQ(lib.MovesIn("sub.cpl"), 1);
  EXPECT_EQ(lib.Opens("current.cpl"), 1);
  EXPECT_EQ(lib.MovesIn("current.cpl"), 0);
  for (const char* file : {"top.cpl", "lib/sub.cpl"}) {
    EXPECT_EQ(qz_test::ReadFile((root / file).string()), qz_test::ReadFile((kTree / "expected" / file).string()))
        << file;
  }
  EXPECT_EQ(qz_test::ReadFile((root / "lib/current.cpl").string()),
            qz_test::ReadFile((kTree / "in/lib/current.cpl").string()));
  EXPECT_EQ(fs::status(root / "top.cpl").permissions(), mode);
  EXPECT_EQ(Entries(root), (std::set<std::string>{"lib", "top.cpl"}));
  EXPECT_EQ(Entries(root / "lib"), (std::set<std::string>{"current.cpl", "sub.cpl"}));

  // All at version 2 now: a second walk reads and writes nothing new.
  ASSERT_EQ(Upgrade(root.string(), "top.cpl").status, 0);
  EXPECT_EQ(top.MovesIn("top.cpl"), 1);
  EXPECT_EQ(lib.MovesIn("sub.cpl"), 1);
}

TEST(ZqlUpgrade, OpensFileUrisButNoOtherScheme) {
  qz_test::TempFolder temp;
  Listener listener;
  const std::string remote = listener.Url("/x.cpl");
  const std::string oldModule = qz_cpl_test::Sections("", "<Streams><Stream Name=\"e\" External=\"true\"/></Streams>");
  qz_test::WriteFile(temp / "other.cpl", oldModule);
  qz_test::WriteFile(temp / "top.cpl",
                     qz_cpl_test::Sections("", "<LoadModules><LoadModule Name=\"a\" ExternalName=\"file://" +
                                                   (temp / "other.cpl") + "\"/><LoadModule Name=\"b\" ExternalName=\"" +
                                                   remote + "\"/></LoadModules>"));

  const ToolRun run = Upgrade(temp.Path(), "top.cpl");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(EndsWith(run.errors, "CANT_OPEN_FILE: Can not open file '" + remote +
                                       "' ('a module file must be local; the URI scheme 'http' is not read').\n"))
      << run.errors;
  EXPECT_EQ(listener.Connections(), 0);
  EXPECT_NE(qz_test::ReadFile(temp / "other.cpl").find("CplVersion=\"2\""), std::string::npos);
  EXPECT_NE(qz_test::ReadFile(temp / "top.cpl").find("CplVersion=\"2\""), std::string::npos);
}

// The adapter's module type names an undeclared prefix: it reads without a
// namespace, and writing refuses it.
TEST(ZqlUpgrade, AFailedWriteLeavesTheFileAsItWas) {
  qz_test::TempFolder temp;
  const std::string original = qz_cpl_test::Sections(
      "", "<Streams><Stream Name=\"e\" External=\"true\"/></Streams><LoadAdapters>"
          "<LoadAdapter Name=\"a\" AdapterType=\"csv\" ModuleType=\"undeclared:Kind\"/></LoadAdapters>");
  qz_test::WriteFile(temp / "top.cpl", original);

  const ToolRun run = Upgrade(temp.Path(), "top.cpl");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(EndsWith(run.errors, "Module type 'Kind {}' of loaded adapter 'a' has no namespace\n")) << run.errors;
  EXPECT_EQ(qz_test::ReadFile(temp / "top.cpl"), original);
  EXPECT_EQ(Entries(temp.Path()), (std::set<std::string>{"top.cpl"}));
}

}  // namespace
