// Golden-file cases of access-control lists, run through qz_acl_tool. A case
// is a file golden/<case>.xml with, beside it, at most one of:
//   <case>.out.xml  what "qz_acl_tool rt" writes (without it: the input
//                   itself); compared after "xmllint --noblanks --exc-c14n".
//                   The written list is read and written again, giving the
//                   same text.
//   <case>.err      the read fails: the tool exits with 1 and its standard
//                   error ends with these lines
// The tool runs in the golden folder on the bare file name, so the file names
// in messages are the case's own. A new case needs no code.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/qz_test_files.h"

namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> FindCases() {
  std::vector<std::string> cases;
  std::error_code error;
  for (const auto& file : fs::directory_iterator(QZ_ACL_GOLDEN_DIR, error)) {
    const std::string name = file.path().filename().string();
    if (EndsWith(name, ".xml") && !EndsWith(name, ".out.xml")) cases.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// "qz_acl_tool rt FILE" in the golden folder; its exit status.
int RoundTrip(const std::string& file, const std::string& out, const std::string& err) {
  return ExitStatus(qz_test::Run("cd " + Quoted(QZ_ACL_GOLDEN_DIR) + " && " + Quoted(QZ_ACL_TOOL_PATH) + " rt " +
                                 Quoted(file) + " >" + Quoted(out) + " 2>" + Quoted(err)));
}

using qz_test::Canonical;

class AclGolden : public testing::TestWithParam<std::string> {};

TEST_P(AclGolden, RoundTrip) {
  const std::string& name = GetParam();
  const fs::path folder(QZ_ACL_GOLDEN_DIR);
  const fs::path expectedOut = folder / (name + ".out.xml");
  const fs::path expectedErr = folder / (name + ".err");
  if (!qz_test::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";

  qz_test::TempFolder temp;
  const std::string out = temp / "out.xml";
  const std::string err = temp / "stderr.txt";
  const int status = RoundTrip(name + ".xml", out, err);
  const std::string errors = qz_test::ReadFile(err);

  if (fs::exists(expectedErr)) {
    const std::string expected = qz_test::ReadFile(expectedErr.string());
    EXPECT_EQ(status, 1) << errors;
    EXPECT_TRUE(EndsWith(errors, expected)) << "standard error:\n" << errors << "expected it to end with:\n" << expected;
    return;
  }
  ASSERT_EQ(status, 0) << errors;
  const std::string reference = fs::exists(expectedOut) ? expectedOut.string() : (folder / (name + ".xml")).string();
  const std::string written = Canonical(out, temp);
  EXPECT_EQ(written, Canonical(reference, temp)) << "written:\n" << qz_test::ReadFile(out);

  // What was written reads back to the same list.
  const std::string again = temp / "again.xml";
  ASSERT_EQ(RoundTrip(out, again, err), 0) << qz_test::ReadFile(err);
  EXPECT_EQ(Canonical(again, temp), written);
}

std::string CaseName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AclGolden, testing::ValuesIn(FindCases()), CaseName);

// Every file of the folder belongs to a case, and no case expects both.
TEST(AclGoldenFolder, HoldsOnlyCases) {
  size_t cases = 0;
  for (const auto& file : fs::directory_iterator(QZ_ACL_GOLDEN_DIR)) {
    const std::string name = file.path().filename().string();
    std::string stem;
    if (EndsWith(name, ".out.xml")) {
      stem = name.substr(0, name.size() - 8);
    } else if (EndsWith(name, ".err")) {
      stem = name.substr(0, name.size() - 4);
    } else if (EndsWith(name, ".xml")) {
      ++cases;
      continue;
    } else {
      ADD_FAILURE() << file.path() << " is not a case file";
      continue;
    }
    const fs::path folder = file.path().parent_path();
    EXPECT_TRUE(fs::exists(folder / (stem + ".xml"))) << name << " has no input";
    EXPECT_FALSE(fs::exists(folder / (stem + ".out.xml")) && fs::exists(folder / (stem + ".err"))) << stem;
  }
  EXPECT_GT(cases, 0u);
}

TEST(AclTool, RefusesWrongCommandLines) {
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_ACL_TOOL_PATH) + " >/dev/null 2>&1")), 2);
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_ACL_TOOL_PATH) + " write x.xml >/dev/null 2>&1")), 2);
  EXPECT_EQ(ExitStatus(qz_test::Run("cd " + Quoted(QZ_ACL_GOLDEN_DIR) + " && " + Quoted(QZ_ACL_TOOL_PATH) +
                                    " validate all_kinds.xml >/dev/null 2>&1")),
            0);
  EXPECT_EQ(ExitStatus(qz_test::Run("cd " + Quoted(QZ_ACL_GOLDEN_DIR) + " && " + Quoted(QZ_ACL_TOOL_PATH) +
                                    " validate ip_text.xml >/dev/null 2>&1")),
            1);
}

}  // namespace
