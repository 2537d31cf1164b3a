// Golden-file cases of the document kinds, run through qz_doc_tool. A case is
// a file golden/<kind>/<case>.xml with, beside it, at most one of:
//   <case>.out.xml  what "qz_doc_tool rt <kind>" writes (without it: the
//                   input itself); both are compared after
//                   "xmllint --noblanks --exc-c14n"
//   <case>.err      the read fails: the tool exits with 1, writes nothing, and
//                   its standard error ends with these lines
// and, for a case that reads, optionally
//   <case>.validate   what "qz_doc_tool validate <kind>" gives (empty: the
//                     check passes; otherwise it fails with exit status 1 and
//                     its standard error ends with these lines)
//   <case>.endpoints  exactly what "qz_doc_tool endpoints <kind>" prints
//   <case>.dot        exactly what "qz_doc_tool dot" prints (the plan's graph)
// The tool runs in the kind's folder on the bare file name, so the file names
// in messages are the case's own. A new case needs no code: the cases are
// found when the tests are listed.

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

struct GoldenCase {
  std::string kind;
  std::string name;
  fs::path folder;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.kind << "/" << c.name; }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<GoldenCase> FindCases() {
  std::vector<GoldenCase> cases;
  std::error_code error;
  for (const auto& kind : fs::directory_iterator(QZ_GOLDEN_DIR, error)) {
    if (!kind.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(kind.path())) {
      const std::string name = file.path().filename().string();
      if (EndsWith(name, ".xml") && !EndsWith(name, ".out.xml")) {
        cases.push_back({kind.path().filename().string(), name.substr(0, name.size() - 4), kind.path()});
      }
    }
  }
  std::sort(cases.begin(), cases.end(),
            [](const GoldenCase& a, const GoldenCase& b) { return a.kind + "/" + a.name < b.kind + "/" + b.name; });
  return cases;
}

// The exit status of a finished shell command; -1 when it did not exit.
int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The canonical form of an XML file; "<xmllint failed>" when it is not XML.
using qz_test::Canonical;

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RoundTrip) {
  const GoldenCase& c = GetParam();
  const fs::path input = c.folder / (c.name + ".xml");
  const fs::path expectedOut = c.folder / (c.name + ".out.xml");
  const fs::path expectedErr = c.folder / (c.name + ".err");
  const fs::path expectedCheck = c.folder / (c.name + ".validate");
  if (!qz_test::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";

  qz_test::TempFolder temp;
  const std::string out = temp / "out.xml";
  const std::string err = temp / "stderr.txt";
  const int status = ExitStatus(qz_test::Run("cd " + Quoted(c.folder.string()) + " && " + Quoted(QZ_DOC_TOOL_PATH) +
                                             " rt " + c.kind + " " + Quoted(c.name + ".xml") + " " + Quoted(out) +
                                             " >/dev/null 2>" + Quoted(err)));
  const std::string errors = qz_test::ReadFile(err);

  if (fs::exists(expectedErr)) {
    const std::string expected = qz_test::ReadFile(expectedErr.string());
    EXPECT_EQ(status, 1) << errors;
    EXPECT_FALSE(fs::exists(out)) << "a failed read wrote output";
    EXPECT_TRUE(EndsWith(errors, expected)) << "standard error:\n" << errors << "expected it to end with:\n" << expected;
    return;
  }
  ASSERT_EQ(status, 0) << errors;
  const std::string reference = fs::exists(expectedOut) ? expectedOut.string() : input.string();
  EXPECT_EQ(Canonical(out, temp), Canonical(reference, temp)) << "written:\n" << qz_test::ReadFile(out);
  if (fs::exists(expectedCheck)) {
    const std::string expected = qz_test::ReadFile(expectedCheck.string());
    const int checked = ExitStatus(qz_test::Run("cd " + Quoted(c.folder.string()) + " && " + Quoted(QZ_DOC_TOOL_PATH) +
                                                " validate " + c.kind + " " + Quoted(c.name + ".xml") +
                                                " >/dev/null 2>" + Quoted(err)));
    const std::string checkErrors = qz_test::ReadFile(err);
    if (expected.empty()) {
      EXPECT_EQ(checked, 0) << checkErrors;
    } else {
      EXPECT_EQ(checked, 1) << checkErrors;
      EXPECT_TRUE(EndsWith(checkErrors, expected))
          << "validate's standard error:\n" << checkErrors << "expected it to end with:\n" << expected;
    }
  }

  const fs::path expectedDot = c.folder / (c.name + ".dot");
  if (fs::exists(expectedDot)) {
    const std::string drawn = temp / "graph.dot";
    ASSERT_EQ(ExitStatus(qz_test::Run("cd " + Quoted(c.folder.string()) + " && " + Quoted(QZ_DOC_TOOL_PATH) +
                                      " dot " + Quoted(c.name + ".xml") + " >" + Quoted(drawn) + " 2>" + Quoted(err))),
              0)
        << qz_test::ReadFile(err);
    EXPECT_EQ(qz_test::ReadFile(drawn), qz_test::ReadFile(expectedDot.string()));
  }

  const fs::path expectedEndpoints = c.folder / (c.name + ".endpoints");
  if (!fs::exists(expectedEndpoints)) return;
  const std::string listed = temp / "endpoints.txt";
  ASSERT_EQ(ExitStatus(qz_test::Run("cd " + Quoted(c.folder.string()) + " && " + Quoted(QZ_DOC_TOOL_PATH) +
                                    " endpoints " + c.kind + " " + Quoted(c.name + ".xml") + " >" + Quoted(listed) +
                                    " 2>" + Quoted(err))),
            0)
      << qz_test::ReadFile(err);
  EXPECT_EQ(qz_test::ReadFile(listed), qz_test::ReadFile(expectedEndpoints.string()));
}

std::string CaseName(const testing::TestParamInfo<GoldenCase>& info) {
  std::string name = info.param.kind + "_" + info.param.name;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(FindCases()), CaseName);

// Every file of a kind's folder belongs to a case: a misnamed expectation
// would otherwise never be checked.
TEST(GoldenFolders, HoldOnlyCases) {
  std::error_code error;
  size_t kinds = 0;
  for (const auto& kind : fs::directory_iterator(QZ_GOLDEN_DIR, error)) {
    if (!kind.is_directory()) continue;
    ++kinds;
    for (const auto& file : fs::directory_iterator(kind.path())) {
      const std::string name = file.path().filename().string();
      std::string stem;
      if (EndsWith(name, ".out.xml")) {
        stem = name.substr(0, name.size() - 8);
      } else if (EndsWith(name, ".err")) {
        stem = name.substr(0, name.size() - 4);
      } else if (EndsWith(name, ".validate")) {
        stem = name.substr(0, name.size() - 9);
        EXPECT_FALSE(fs::exists(kind.path() / (stem + ".err"))) << stem << " fails to read and is validated";
      } else if (EndsWith(name, ".endpoints")) {
        stem = name.substr(0, name.size() - 10);
        EXPECT_FALSE(fs::exists(kind.path() / (stem + ".err"))) << stem << " lists endpoints but fails to read";
      } else if (EndsWith(name, ".dot")) {
        stem = name.substr(0, name.size() - 4);
        EXPECT_FALSE(fs::exists(kind.path() / (stem + ".err"))) << stem << " is drawn but fails to read";
      } else if (EndsWith(name, ".xml")) {
        continue;
      } else {
        ADD_FAILURE() << file.path() << " is not a case file";
        continue;
      }
      EXPECT_TRUE(fs::exists(kind.path() / (stem + ".xml"))) << file.path() << " has no input " << stem << ".xml";
      EXPECT_FALSE(fs::exists(kind.path() / (stem + ".out.xml")) && fs::exists(kind.path() / (stem + ".err")))
          << stem << " expects both output and failure";
    }
  }
  EXPECT_FALSE(error) << error.message();
  EXPECT_GT(kinds, 0u);
}

// The tool's own failures, which no case reaches.
TEST(DocTool, RefusesUnknownKindsAndCommandLines) {
  qz_test::TempFolder temp;
  const std::string err = temp / "stderr.txt";
  const std::string input = std::string(QZ_GOLDEN_DIR) + "/status/empty_status.xml";
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_DOC_TOOL_PATH) + " rt stat " + Quoted(input) + " - >/dev/null 2>" +
                                    Quoted(err))),
            1);
  EXPECT_EQ(qz_test::ReadFile(err), "unknown document kind 'stat'\n");
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_DOC_TOOL_PATH) + " rt status " + Quoted(input) + " 2>/dev/null")), 2);
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_DOC_TOOL_PATH) + " validate status " + Quoted(input) +
                                    " >/dev/null 2>&1")),
            0);
  EXPECT_EQ(ExitStatus(qz_test::Run(Quoted(QZ_DOC_TOOL_PATH) + " validate ccr " + Quoted(input) + " >/dev/null 2>" +
                                    Quoted(err))),
            1);
  EXPECT_TRUE(EndsWith(qz_test::ReadFile(err), "expected start element is not found\n"));
}

}  // namespace
