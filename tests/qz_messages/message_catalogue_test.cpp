// The catalogue checked against catalogue_expected.tsv: every entry's component,
// code, name, severity and placeholder order. A new entry needs a line in the
// table file only.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_process.h"
#include "qz_messages/qz_log_message_definition.h"
#include "qz_messages/qz_messages.h"

extern char** environ;

namespace {

using qz::LogMessageDefinition;

struct Getter {
  const LogMessageDefinition& (*get)();
  const char* component;
  const char* name;
};

const Getter kGetters[] = {
#define QZ_MESSAGE(component, code, name, severity, text, description, help) \
  {&QZ_##component##_##name, "QZ_" #component, #name},
#include "qz_messages/qz_messages.def"
#undef QZ_MESSAGE
};

// Placeholder names in the order of their first appearance in the text.
std::vector<std::string> PlaceholderOrder(const LogMessageDefinition& def) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& [piece, isParam] : def.GetMessageParts()) {
    if (isParam && seen.insert(piece).second) names.push_back(piece);
  }
  return names;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = text.find(separator, start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

struct ExpectedEntry {
  int line = 0;
  std::string component;
  int code = 0;
  std::string name;
  std::string severity;
  std::vector<std::string> placeholders;
};

// Reads the table; a line it cannot read is a test failure naming the line.
std::vector<ExpectedEntry> ReadExpectedTable() {
  std::vector<ExpectedEntry> rows;
  std::ifstream in(QZ_CATALOGUE_EXPECTED_TSV);
  if (!in) {
    ADD_FAILURE() << "cannot open " << QZ_CATALOGUE_EXPECTED_TSV;
    return rows;
  }
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> f = Split(text, '\t');
    // An entry without placeholders may lose its trailing empty field to an editor.
    if (f.size() == 4) f.emplace_back();
    if (f.size() != 5 || f[1].empty() || f[1].find_first_not_of("0123456789") != std::string::npos) {
      ADD_FAILURE() << QZ_CATALOGUE_EXPECTED_TSV << ":" << line << ": malformed line '" << text << "'";
      continue;
    }
    ExpectedEntry row;
    row.line = line;
    row.component = f[0];
    row.code = std::atoi(f[1].c_str());
    row.name = f[2];
    row.severity = f[3];
    if (!f[4].empty()) row.placeholders = Split(f[4], ',');
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(CatalogueTable, EveryEntryMatchesTheExpectedTable) {
  std::map<std::pair<std::string, std::string>, const Getter*> byName;
  for (const Getter& g : kGetters) byName.emplace(std::make_pair(g.component, g.name), &g);

  const std::vector<ExpectedEntry> rows = ReadExpectedTable();
  ASSERT_FALSE(rows.empty());
  std::set<std::pair<std::string, std::string>> listed;
  for (const ExpectedEntry& row : rows) {
    SCOPED_TRACE(testing::Message() << "catalogue_expected.tsv:" << row.line << " " << row.component << "_"
                                    << row.name);
    EXPECT_TRUE(listed.emplace(row.component, row.name).second) << "listed twice";
    auto found = byName.find({row.component, row.name});
    if (found == byName.end()) {
      ADD_FAILURE() << "no such entry in the catalogue";
      continue;
    }
    const LogMessageDefinition& def = found->second->get();
    EXPECT_EQ(def.GetComponent(), row.component);
    EXPECT_EQ(def.GetName(), row.name);
    EXPECT_EQ(def.GetMessageCode(), row.code);
    EXPECT_EQ(def.GetSeverity(), row.severity);
    EXPECT_EQ(PlaceholderOrder(def), row.placeholders) << "text: " << def.GetMessageText();
  }
  for (const Getter& g : kGetters) {
    EXPECT_TRUE(listed.count({g.component, g.name})) << g.component << "_" << g.name << " is not in the table";
  }
}

TEST(CatalogueTable, CountsPerComponent) {
  std::map<std::string, int> counts;
  for (const Getter& g : kGetters) ++counts[g.get().GetComponent()];
  const std::map<std::string, int> expected = {
      {"QZ_GENERIC", 65}, {"QZ_COMPILER", 239}, {"QZ_SERVER", 184}, {"QZ_STUDIO", 2}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(std::size(kGetters), 490u);
}

TEST(CatalogueTable, CantOpenFile) {
  const LogMessageDefinition& def = QZ_GENERIC_CANT_OPEN_FILE();
  EXPECT_EQ(def.GetComponent(), "QZ_GENERIC");
  EXPECT_EQ(def.GetMessageCode(), 1101);
  EXPECT_EQ(def.GetName(), "CANT_OPEN_FILE");
  EXPECT_EQ(def.GetMessageText(), "Can not open file '{Filename}' ('{Reason}').");
  EXPECT_EQ(def.GetParams(), (std::set<std::string>{"Filename", "Reason"}));
  EXPECT_EQ(&def, &QZ_GENERIC_CANT_OPEN_FILE()) << "a getter hands out one record";
}

TEST(CatalogueTable, SameCodeInTwoComponentsGivesTwoRecords) {
  const LogMessageDefinition& server = QZ_SERVER_SOMETHING_GOES_WRONG();
  const LogMessageDefinition& studio = QZ_STUDIO_SOMETHING_GOES_WRONG();
  EXPECT_NE(&server, &studio);
  EXPECT_EQ(server.GetMessageCode(), 2001);
  EXPECT_EQ(studio.GetMessageCode(), 2001);
  EXPECT_EQ(server.GetComponent(), "QZ_SERVER");
  EXPECT_EQ(studio.GetComponent(), "QZ_STUDIO");
}

// Runs this program again, only listing its tests, and returns what the child
// wrote to standard error: the catalogue is built while the library loads, so
// a malformed text would show up there.
std::string StderrOfFreshProcess(int* exitCode) {
  qz_test::ChildOptions options;
  options.outputFile = "/dev/null";
  options.captureOutput = false;
  options.captureErrors = true;
  qz_test::ChildProcess child({"/proc/self/exe", "--gtest_list_tests"}, options);
  if (!child.Started()) {
    ADD_FAILURE() << "the program could not be started again";
    return {};
  }
  child.ReadUntil("");
  *exitCode = child.ExitCode();
  return child.Output();
}

TEST(CatalogueTable, LoadingTheLibraryWritesNothingToStandardError) {
  int code = -1;
  std::string err = StderrOfFreshProcess(&code);
  EXPECT_EQ(err, "");
  EXPECT_EQ(code, 0);
}

}  // namespace
