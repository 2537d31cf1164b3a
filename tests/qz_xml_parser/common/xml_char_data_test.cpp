#include <gtest/gtest.h>

#include <string>

#include "qz_xml_parser/common/qz_xml_text.h"

namespace {

TEST(IsXmlCharData, AcceptsWhatAReaderGivesBackAndNothingElse) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain \t\r\n text <&>", true},
      {"\xC3\xA9t\xC3\xA9", true},      // é
      {"\xEE\x80\x80", true},           // U+E000
      {"\xEF\xBF\xBD", true},           // U+FFFD
      {"\xF0\x9F\x98\x80", true},       // U+1F600
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"a\x01", false},                 // control character
      {std::string("a\0b", 3), false},  // NUL
      {"\x7F", true},                   // DEL is allowed by XML 1.0
      {"\xFF\xFE", false},              // not UTF-8
      {"\xC3", false},                  // cut short
      {"\xC3(", false},                 // bad continuation
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xEF\xBF\xBE", false},          // U+FFFE
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
  };
  for (const auto& c : cases) EXPECT_EQ(qz::IsXmlCharData(c.text), c.ok) << '"' << c.text << '"';
}

}  // namespace
