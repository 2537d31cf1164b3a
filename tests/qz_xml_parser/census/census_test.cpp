// What loading the document library puts in place: a program that does not
// link it loads it as a plug-in and counts the static objects tagged with the
// library, level by level (the system library has holders at the same levels,
// so only the tag tells them apart).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string Output(const std::string& command) {
  std::string text;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return "<cannot run>";
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

TEST(LibraryCensus, HoldersByLevel) {
  // level, holders: factories, auto-registrations, the status stream
  // metadata, the service configuration and the adapter definitions, the two
  // function metadata lists, the two plug-in folder initialisers.
  const struct {
    int level;
    int count;
  } expected[] = {{-500, 15}, {-499, 88}, {-399, 1}, {-1, 2}, {0, 2}, {1, 2}};
  std::string table;
  int total = 0;
  for (const auto& e : expected) {
    table += std::to_string(e.level) + " " + std::to_string(e.count) + "\n";
    total += e.count;
  }
  EXPECT_EQ(total, 110);
  EXPECT_EQ(Output("'" QZ_CENSUS_PROBE "' '" QZ_XML_PARSER_LIB_DIR "'"), table);
}

}  // namespace
