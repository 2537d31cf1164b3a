#include "qz_system/qz_param_format_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qz::ParamFormatString;

struct FormatCase {
  const char* label;
  const char* text;
  bool valid;
  std::vector<std::string> present;  // HasParam is true
  std::vector<std::string> absent;   // HasParam is false
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class ParamFormatStringParse : public testing::TestWithParam<FormatCase> {};

TEST_P(ParamFormatStringParse, FindsNamesAndValidity) {
  const FormatCase& c = GetParam();
  ParamFormatString f(c.text);
  EXPECT_EQ(f.IsValid(), c.valid);
  EXPECT_EQ(f.GetText(), c.text);
  for (const auto& name : c.present) EXPECT_TRUE(f.HasParam(name)) << '"' << name << '"';
  for (const auto& name : c.absent) EXPECT_FALSE(f.HasParam(name)) << '"' << name << '"';
}

const FormatCase kFormatCases[] = {
    {"Empty", "", true, {}, {""}},
    {"PlainText", "nothing to fill in", true, {}, {"nothing"}},
    {"OnePlaceholder", "{Reason}", true, {"Reason"}, {"reason", "REASON", "{Reason}", ""}},
    {"Several", "Can not open '{Filename}' ('{Reason}').", true, {"Filename", "Reason"}, {"Filename', '"}},
    {"RepeatedName", "{N} and {N}", true, {"N"}, {"N} and {N"}},
    {"NameWithBlank", "x {a name} y", true, {"a name"}, {"a", "name"}},
    {"NoNesting", "{a{b}c}", true, {"a{b"}, {"b", "a{b}c"}},
    {"StrayClosingBrace", "a } b }{X}", true, {"X"}, {}},
    {"EmptyBraces", "{}", false, {}, {""}},
    {"UnclosedName", "text {Name", false, {}, {"Name"}},
    {"OpenBraceAtEnd", "{A}{", false, {"A"}, {}},
    {"GoodThenUnclosed", "{First} and {Second", false, {"First"}, {"Second"}},
    {"GoodThenEmpty", "{First} {} {Third}", false, {"First"}, {"Third"}},
    // A backslash hides a brace from position 2 on...
    {"EscapeAtPosition2", "a\\{Hidden}", true, {}, {"Hidden"}},
    {"EscapeLater", "ab\\{Hidden} {Shown}", true, {"Shown"}, {"Hidden"}},
    {"DoubleBackslashStillHides", "\\\\{Hidden}", true, {}, {"Hidden"}},
    {"EscapedEmptyBracesAreText", "xy\\{}", true, {}, {""}},
    {"EscapedUnclosedIsText", "xy\\{open", true, {}, {"open"}},
    // ...but not at position 1: a leading backslash does not escape.
    {"BraceAtPosition1", "\\{Shown}", true, {"Shown"}, {}},
    {"BraceAtPosition1Empty", "\\{}", false, {}, {""}},
    {"BraceAtPosition1Unclosed", "\\{open", false, {}, {"open"}},
};

INSTANTIATE_TEST_SUITE_P(Texts, ParamFormatStringParse, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.label); });

TEST(ParamFormatString, DefaultIsValidAndEmpty) {
  ParamFormatString f;
  EXPECT_TRUE(f.IsValid());
  EXPECT_EQ(f.GetText(), "");
  EXPECT_FALSE(f.HasParam(""));
}

TEST(ParamFormatString, CopiesKeepValidityAndNames) {
  const ParamFormatString bad("{Kept} then {lost");
  ParamFormatString copy(bad);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_TRUE(copy.HasParam("Kept"));
  EXPECT_FALSE(copy.HasParam("lost"));
  EXPECT_EQ(copy.GetText(), bad.GetText());

  ParamFormatString assigned("{Other}");
  assigned = bad;
  EXPECT_FALSE(assigned.IsValid());
  EXPECT_TRUE(assigned.HasParam("Kept"));
  EXPECT_FALSE(assigned.HasParam("Other")) << "assignment replaces the names";

  ParamFormatString good("{X}");
  const ParamFormatString& self = good;
  good = self;
  EXPECT_TRUE(good.IsValid());
  EXPECT_TRUE(good.HasParam("X"));
  EXPECT_EQ(good.GetText(), "{X}");

  assigned = good;
  EXPECT_TRUE(assigned.IsValid()) << "validity is replaced too";
}

}  // namespace
