// The document library's build functions: exported under its own prefix, and
// a C caller sees the full version and an empty (not null) build user.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qz_xml_parser_build_info.h"

namespace {

// Standard output of a shell command.
std::string Output(const std::string& command) {
  std::string text;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return "<cannot run>";
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

TEST(XmlParserBuildInfo, ExportsTheEightFunctions) {
  const std::string symbols = Output("nm -D --defined-only '" QZ_XML_PARSER_LIB_PATH "'");
  for (const char* name : {"version", "version_string", "full_build_version_string", "label", "id", "date", "user",
                           "module"}) {
    const std::string function =
        std::string(name) == "full_build_version_string" ? "qz_xml_parser_get_full_build_version_string"
                                                         : std::string("qz_xml_parser_get_build_") + name;
    EXPECT_NE(symbols.find(" T " + function + "\n"), std::string::npos) << function;
  }
}

TEST(XmlParserBuildInfo, CallerSeesVersionIdAndAnEmptyUser) {
  EXPECT_EQ(qz_xml_parser_get_build_version(), 85);
  EXPECT_STREQ(qz_xml_parser_get_build_module(), "qz_xml_parser");
  EXPECT_EQ(Output("'" QZ_XML_PARSER_BUILD_INFO_PROBE "'"),
            std::string("1.0.0 (") + qz_xml_parser_get_build_id() + ")\nuser=[]\n");
}

}  // namespace
