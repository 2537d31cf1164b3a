#include "qz_system/qz_optional_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "qz_system/qz_exception.h"
#include "common/qz_test_util.h"

namespace {

using qz_test::Thrown;

using qz::ValueType;

ValueType Of(const std::string& text) {
  ValueType v;
  v.SetValue(text);
  return v;
}

TEST(ValueType, EmptyMeansNoValue) {
  ValueType unset;
  ValueType setEmpty;
  setEmpty.SetValue("");
  ValueType setNull;
  setNull.SetValue("x");
  setNull.SetValue(static_cast<const char*>(nullptr));
  for (const ValueType* v : {&unset, &setEmpty, &setNull}) {
    EXPECT_TRUE(v->IsEmpty());
    EXPECT_EQ(v->GetString(), "");
  }
  EXPECT_EQ(unset, setEmpty);
  EXPECT_FALSE(Of("0").IsEmpty());
}

TEST(ValueType, ComparesTextsByteWise) {
  struct Case {
    const char* a;
    const char* b;
  } lessThan[] = {{"B", "a"}, {"a", "ab"}, {"10", "9"}, {"", "a"}, {"a", "\xC3\xA9"}};
  for (const Case& c : lessThan) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    ValueType a = Of(c.a), b = Of(c.b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(b < a);
  }
  EXPECT_TRUE(Of("x") == Of("x"));
  EXPECT_TRUE(Of("x") <= Of("x"));
  EXPECT_FALSE(Of("x") < Of("x"));
}

TEST(ValueType, SetValueToItselfKeepsTheText) {
  ValueType v = Of("same");
  v.SetValue(v.GetString());
  EXPECT_EQ(v.GetString(), "same");
  v.SetValue(v.GetString().c_str());
  EXPECT_EQ(v.GetString(), "same");
}

TEST(ValueType, GetValueReadsUnsignedNumbersAndStrings) {
  ValueType v = Of("007");
  unsigned int u32 = 1;
  v.GetValue(u32);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(v.GetString(), "007");
  std::string text;
  v.GetValue(text);
  EXPECT_EQ(text, "007");

  uint64_t u64 = 0;
  Of(" 18446744073709551615L ").GetValue(u64);
  EXPECT_EQ(u64, UINT64_MAX);
  unsigned long long ull = 0;
  Of("42").GetValue(ull);
  EXPECT_EQ(ull, 42u);
}

TEST(ValueType, GetValueOfANonNumberThrowsAndLeavesTheOutput) {
  struct Case {
    const char* text;
    bool wide;  // read as uint64 rather than uint32
    const char* type;
  } cases[] = {
      {"abc", false, "uint32"}, {"4294967296", false, "uint32"}, {"-1", false, "uint32"}, {"", false, "uint32"},
      {"1L", false, "uint32"},  {"abc", true, "uint64"},         {"18446744073709551616", true, "uint64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValueType v = Of(c.text);
    unsigned int u32 = 77;
    uint64_t u64 = 77;
    qz::ExceptionType e = Thrown([&] {
      if (c.wide) {
        v.GetValue(u64);
      } else {
        v.GetValue(u32);
      }
    });
    EXPECT_EQ(u32, 77u);
    EXPECT_EQ(u64, 77u);
    EXPECT_EQ(e.GetVarValueMap().at("Value"), c.text);
    EXPECT_EQ(e.GetVarValueMap().at("Type"), c.type);
    EXPECT_EQ(std::string(e.what()),
              std::string("Error: The value '") + c.text + "' is not expected for type '" + c.type + "'");
  }
}

TEST(ValueType, AssignmentStoresTheTextForm) {
  ValueType v;
  v = 42;
  EXPECT_EQ(v.GetString(), "42");
  v = -7L;
  EXPECT_EQ(v.GetString(), "-7");
  v = true;
  EXPECT_EQ(v.GetString(), "true");
  v = "literal";
  EXPECT_EQ(v.GetString(), "literal");
  v = std::string("string");
  EXPECT_EQ(v.GetString(), "string");
  v = 'c';
  EXPECT_EQ(v.GetString(), "c");
  v = 18446744073709551615ULL;
  uint64_t back = 0;
  v.GetValue(back);
  EXPECT_EQ(back, UINT64_MAX);
}

// Doubles keep the log text ("%lf") where it reads back exactly, and otherwise
// take the shortest text that does.
TEST(ValueType, FloatingPointValuesSurviveAWriteAndARead) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;  // null: only the round trip is checked
  } cases[] = {
      {1.5, "1.500000"},
      {-2.25, "-2.250000"},
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {1e30, "1000000000000000019884624838656"},
      {inf, "1.#INF00"},
      {-inf, "-1.#INF00"},
      {1e-9, "1e-09"},     // "%lf" would give 0.000000
      {4e-7, "4e-07"},
      {0.1, "0.100000"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e40, "1e+40"},     // "%lf" would be cut after 31 digits
      {std::numeric_limits<double>::denorm_min(), nullptr},
      {std::numeric_limits<double>::max(), nullptr},
      {-std::numeric_limits<double>::min(), nullptr},
      {123456.7890123, nullptr},
  };
  for (const Case& c : cases) {
    ValueType v;
    v = c.value;
    SCOPED_TRACE(v.GetString());
    if (c.text) {
      EXPECT_EQ(v.GetString(), c.text);
    }
    double back = 12345;
    ASSERT_TRUE(qz::FromStringNoThrow(v.GetString().c_str(), back));
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
  ValueType nan;
  nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(nan.GetString(), "1.#IND00");

  for (float f : {1.5f, 0.1f, 1e-9f, 3.4028235e38f, -1e-30f, 16777217.0f}) {
    ValueType v;
    v = f;
    double back = 0;
    ASSERT_TRUE(qz::FromStringNoThrow(v.GetString().c_str(), back)) << v.GetString();
    EXPECT_EQ(static_cast<float>(back), f) << v.GetString();
  }
  ValueType tenth;
  tenth = 0.1f;
  EXPECT_EQ(tenth.GetString(), "0.100000");
}

}  // namespace
