#include "qz_xml_parser/common/trim_string.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimString, RemovesOnlySpaceTabLineFeedAndCarriageReturn) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\tS \n", "S"},
      {"in1", "in1"},
      {"  out 1  ", "out 1"},
      {"\vS", "\vS"},
      {"S\f", "S\f"},
      {"\xC2\xA0S", "\xC2\xA0S"},
      {std::string("\0S\0", 3), std::string("\0S\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(qz::TrimString(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
