// The nine field types: text forms (accepted and refused texts, formats,
// the float's scaled form), accessors, comparisons, the per-type body
// operations and their failures, defaults and random values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_numeric_fmt.h"
#include "qz_system/qz_time_counters.h"
#include "qz_system/qz_uri_parser.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::CpxTupleField;
using qz::CpxTupleField_Blob;
using qz::CpxTupleField_Boolean;
using qz::CpxTupleField_Float;
using qz::CpxTupleField_Integer;
using qz::CpxTupleField_IntervalD2S;
using qz::CpxTupleField_Long;
using qz::CpxTupleField_String;
using qz::CpxTupleField_Time;
using qz::CpxTupleField_Xml;
using qz::Ptr;
using qz::PtrView;
using qz_test::QuietStderr;

// One field of the type, in a tuple of its own.
struct OneField {
  explicit OneField(qz::_QZ_TYPES type) : descriptor(MakeDescriptor({{"v", type}, {"w", type}})), tuple(MakeTuple(descriptor)) {}
  PtrView<CpxTupleField> Field() const { return descriptor->GetTupleFieldObject(0); }
  Ptr<CpxTupleDescriptor> descriptor;
  Ptr<CpxTuple_Writable> tuple;
};

// ---- Parsing text

struct ParseCase {
  const char* text;
  bool accepted;
  const char* value;  // the accepted value's standard text
};

TEST(FieldText, IntegerAndLongReaders) {
  const ParseCase kInteger[] = {
      {" 42 ", true, "42"},         {"+42", true, "42"},          {"- 42", true, "-42"},
      {"0042", true, "42"},         {"2147483647", true, "2147483647"}, {"-2147483648", true, "-2147483648"},
      {"2147483648", false, ""},    {"-2147483649", false, ""},   {"42L", false, ""},
      {"0x10", false, ""},          {"1e3", false, ""},           {"12.0", false, ""},
      {"4 2", false, ""},           {"+-5", false, ""},           {"", false, ""},
  };
  for (const ParseCase& c : kInteger) {
    SCOPED_TRACE(c.text);
    int value = 0;
    EXPECT_EQ(CpxTupleField_Integer::FromString(value, c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(CpxTupleField_Integer::ToString(value, "%ld"), c.value);
    }
  }
  int untouched = 5;
  EXPECT_FALSE(CpxTupleField_Integer::FromString(untouched, nullptr));

  const ParseCase kLong[] = {
      {"42L", true, "42"},
      {"42l", true, "42"},
      {"9223372036854775807", true, "9223372036854775807"},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"9223372036854775808", false, ""},
      {"42LL", false, ""},
  };
  for (const ParseCase& c : kLong) {
    SCOPED_TRACE(c.text);
    long long value = 0;
    EXPECT_EQ(CpxTupleField_Long::FromString(value, c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(CpxTupleField_Long::ToString(value, "%lld"), c.value);
    }
  }
}

TEST(FieldText, FloatAndBooleanReaders) {
  const struct {
    const char* text;
    bool accepted;
    double value;
  } kFloat[] = {
      {" 1.5 ", true, 1.5},
      {".5", true, 0.5},
      {"-2e3", true, -2000},
      {"1e-400", true, 0},
      {"1.#INF00", true, std::numeric_limits<double>::infinity()},
      {"-1.#INF00", true, -std::numeric_limits<double>::infinity()},
      {"1e999", false, 0},
      {"1.5x", false, 0},
      {"inf", false, 0},
      {"", false, 0},
  };
  for (const auto& c : kFloat) {
    SCOPED_TRACE(c.text);
    double value = 0;
    EXPECT_EQ(CpxTupleField_Float::FromString(value, c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(value, c.value);
    }
  }
  double nan = 0;
  EXPECT_TRUE(CpxTupleField_Float::FromString(nan, "1.#IND00"));
  EXPECT_TRUE(std::isnan(nan));

  const struct {
    const char* text;
    bool accepted;
    bool value;
  } kBoolean[] = {
      {"TRUE", true, true}, {" yes ", true, true}, {"On", true, true}, {"1", true, true},
      {"false", true, false}, {"NO", true, false}, {"off", true, false}, {"0", true, false},
      {"t", false, false}, {"2", false, false}, {"yes please", false, false}, {"", false, false},
  };
  for (const auto& c : kBoolean) {
    SCOPED_TRACE(c.text);
    bool value = !c.value;
    EXPECT_EQ(CpxTupleField_Boolean::FromString(value, c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(FieldText, ThrowingReadersNameTheTypeAndTheText) {
  QuietStderr quiet;
  const struct {
    std::function<void()> call;
    const char* type;
    const char* value;
  } kCases[] = {
      {[] { CpxTupleField_Integer::FromString(std::string("abc")); }, "Integer", "abc"},
      {[] { CpxTupleField_Integer::FromString(std::string()); }, "Integer", ""},
      {[] { CpxTupleField_Long::FromString(std::string("1.5")); }, "Long", "1.5"},
      {[] { CpxTupleField_Float::FromString(std::string("x")); }, "Float", "x"},
      {[] { CpxTupleField_Boolean::FromString(std::string("maybe")); }, "Boolean", "maybe"},
  };
  for (const auto& c : kCases) {
    const qz::ExceptionType e = Thrown(c.call);
    EXPECT_EQ(e.GetErrorCode(), 3210u);
    EXPECT_EQ(Value(e, "type"), c.type);
    EXPECT_EQ(Value(e, "value"), c.value);
  }
  EXPECT_EQ(Value(Thrown([] { CpxTupleField_Boolean::FromString(std::string("maybe")); }), "format"),
            "true|false|yes|no|1|0");
}

// ---- Formats

struct FormatCase {
  const char* format;
  long long value;
  const char* text;  // nullptr: refused
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format << " " << c.value; }

class IntegerFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(IntegerFormats, FormatOneIntegerOrAreRefused) {
  QuietStderr quiet;
  const FormatCase& c = GetParam();
  char buffer[64];
  if (c.text == nullptr) {
    const qz::ExceptionType e =
        Thrown([&] { CpxTupleField_Integer::ToString(buffer, sizeof(buffer), static_cast<int>(c.value), c.format); });
    EXPECT_EQ(e.GetErrorCode(), 3220u);  // EXPRESSION_COULD_NOT_WRITE
    EXPECT_EQ(Value(e, "type"), "Integer");
    EXPECT_EQ(Value(e, "format"), c.format);
    EXPECT_EQ(Value(e, "buf_size"), "64");
    EXPECT_EQ(TextOf(Thrown([&] { CpxTupleField_Long::ToString(c.value, c.format); })),
              "Could not write '{value}' of type '{type}' with format '{format}' into a buffer of size {buf_size}.");
    return;
  }
  EXPECT_STREQ(CpxTupleField_Integer::ToString(buffer, sizeof(buffer), static_cast<int>(c.value), c.format), c.text);
  EXPECT_EQ(CpxTupleField_Integer::ToString(static_cast<int>(c.value), c.format), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Field, IntegerFormats,
    testing::Values(FormatCase{"%ld", 123, "123"}, FormatCase{"%ld", -2147483648LL, "-2147483648"},
                    FormatCase{"%d", -5, "-5"}, FormatCase{"%5d", 42, "   42"}, FormatCase{"%-5d|", 42, "42   |"},
                    FormatCase{"%05d", -42, "-0042"}, FormatCase{"%+d", 7, "+7"}, FormatCase{"% d", 7, " 7"},
                    FormatCase{"%.4d", 7, "0007"}, FormatCase{"%x", 255, "ff"}, FormatCase{"%#X", 255, "0XFF"},
                    FormatCase{"%o", 8, "10"}, FormatCase{"%u", -1, "4294967295"},
                    FormatCase{"qty=%lld%%", 3, "qty=3%"},
                    // Refused: nothing to convert, a second conversion, another kind, "*".
                    FormatCase{"", 1, nullptr}, FormatCase{"abc", 1, nullptr}, FormatCase{"%s", 1, nullptr},
                    FormatCase{"%n", 1, nullptr}, FormatCase{"%d%s", 1, nullptr}, FormatCase{"%d %d", 1, nullptr},
                    FormatCase{"%*d", 1, nullptr}, FormatCase{"%.*d", 1, nullptr}, FormatCase{"%f", 1, nullptr},
                    FormatCase{"%hd", 1, nullptr}, FormatCase{"%c", 65, nullptr}, FormatCase{"%p", 1, nullptr},
                    FormatCase{"%9999d", 1, nullptr}, FormatCase{"%", 1, nullptr}));

// The buffer forms cut the text to fit; only a buffer that takes no
// character at all is a failure.
TEST(FieldText, BufferFormsCutTheTextToFit) {
  QuietStderr quiet;
  char buffer[8];
  EXPECT_STREQ(CpxTupleField_Integer::ToString(buffer, 4, 123, "%ld"), "123");
  EXPECT_STREQ(CpxTupleField_Integer::ToString(buffer, 2, 123, "%ld"), "1");
  EXPECT_STREQ(CpxTupleField_Boolean::ToString(buffer, 3, true, "any"), "tr");
  EXPECT_STREQ(CpxTupleField_Float::ToString(buffer, 4, 2.5, "%.3f"), "2.5");
  const qz::ExceptionType e = Thrown([&] { CpxTupleField_Integer::ToString(buffer, 1, 123, "%ld"); });
  EXPECT_EQ(e.GetErrorCode(), 3220u);
  EXPECT_EQ(Value(e, "value"), "123");
  EXPECT_EQ(Value(e, "buf_size"), "1");
  EXPECT_EQ(Thrown([&] { CpxTupleField_Long::ToString(buffer, 0, 1LL, "%lld"); }).GetErrorCode(), 3220u);
  EXPECT_EQ(Value(Thrown([&] { CpxTupleField_Boolean::ToString(buffer, 1, true, "%s"); }), "value"), "true");
  EXPECT_EQ(CpxTupleField_Boolean::ToString(false, nullptr), "false");
}

struct ScaledCase {
  double value;
  const char* text;
};

TEST(FieldText, FloatScaledFormMatchesTheTable) {
  const ScaledCase kCases[] = {
      {0, "0"},
      {1e-9, "1e-09"},
      {2.5e-9, "2.5e-09"},
      {1e-8, "1e-08"},
      {1.5e-8, "0.0000000150000000000000"},
      {0.00012, "0.000120000000000000"},
      {0.1, "0.1000000000000000"},
      {0.3, "0.300000000000000"},
      {1, "1.000000000000000"},
      {2.5, "2.50000000000000"},
      {-3.25, "-3.25000000000000"},
      {10, "10.00000000000000"},
      {123.456, "123.456000000000"},
      {12345678.9, "12345678.9000000"},
      {1e15, "1000000000000000.0"},
      {1e16, "10000000000000000.0"},
      {2e16, "2e+16"},
      {-1e300, "-1e+300"},
      // Where the table's digits would lose the value, the shortest exact text.
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1.2345678901234567e-12, "1.2345678901234567e-12"},
      // Values no digits show, in the texts the reader accepts.
      {std::numeric_limits<double>::infinity(), "1.#INF00"},
      {-std::numeric_limits<double>::infinity(), "-1.#INF00"},
      {std::numeric_limits<double>::quiet_NaN(), "1.#IND00"},
  };
  char buffer[64];
  for (const ScaledCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CpxTupleField_Float::ToString(c.value, "%17.16le"), c.text);
    EXPECT_STREQ(qz::ScaledFloat(c.value, buffer, sizeof(buffer)), c.text);
    double back = 0;
    ASSERT_TRUE(CpxTupleField_Float::FromString(back, c.text));
    if (!std::isnan(c.value)) {
      EXPECT_EQ(back, c.value);
    }
  }
}

TEST(FieldText, FloatStandardTextReadsBackExactly) {
  std::mt19937_64 random(12345);
  std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), -0.0, 5e-324, 1e308 * 1.5};
  for (int i = 0; i < 5000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    if (!std::isnan(value)) values.push_back(value);
    values.push_back(std::ldexp(static_cast<double>(random() % 1000000) / 7.0, static_cast<int>(random() % 120) - 60));
  }
  for (double value : values) {
    const std::string text = CpxTupleField_Float::ToString(value, "%17.16le");
    double back = 0;
    ASSERT_TRUE(CpxTupleField_Float::FromString(back, text.c_str())) << text;
    ASSERT_EQ(back, value) << text;
    ASSERT_EQ(std::signbit(back), std::signbit(value)) << text;
  }
}

TEST(FieldText, NumberTextsIgnoreTheProgramsLocale) {
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) german = std::setlocale(LC_ALL, "de_DE.utf8");
  if (german == nullptr) GTEST_SKIP() << "no German locale installed";
  const std::string scaled = CpxTupleField_Float::ToString(2.5, "%17.16le");
  const std::string fixed = CpxTupleField_Float::ToString(1234.5, "%.2f");
  const std::string grouped = CpxTupleField_Integer::ToString(1234567, "%d");
  double parsed = 0;
  const bool read = CpxTupleField_Float::FromString(parsed, "0.25");
  OneField one(qz::QZ_TYPE_FLOAT);
  one.tuple->SetFieldValue(0, "1.5");
  const std::string text = one.tuple->GetStringFieldValue(0);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(scaled, "2.50000000000000");
  EXPECT_EQ(fixed, "1234.50");
  EXPECT_EQ(grouped, "1234567");
  EXPECT_TRUE(read);
  EXPECT_EQ(parsed, 0.25);
  EXPECT_EQ(text, "1.50000000000000");
}

TEST(FieldText, FloatCallerFormatsAndPictures) {
  QuietStderr quiet;
  const struct {
    const char* format;
    double value;
    const char* text;
  } kCases[] = {
      {"%.3f", 2.5, "2.500"},       {"%f", -1.0, "-1.000000"},     {"%10.2f|", 3.14159, "      3.14|"},
      {"%e", 12345.678, "1.234568e+04"}, {"%.2E", 0.000123, "1.23E-04"}, {"%g", 100000, "100000"},
      {"%g", 1000000, "1e+06"},     {"%g", 0.0001, "0.0001"},       {"%.3g", 3.14159, "3.14"},
      {"%#.3g", 1, "1.00"},         {"%+.1lf", 2, "+2.0"},          {"%08.2f", -3.5, "-0003.50"},
      {"%f", std::numeric_limits<double>::infinity(), "inf"},     {"price %Lf %%", 1, "price 1.000000 %"},
  };
  char buffer[64];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(CpxTupleField_Float::ToString(c.value, c.format), c.text);
    EXPECT_STREQ(CpxTupleField_Float::ToString(buffer, sizeof(buffer), c.value, c.format), c.text);
  }
  for (const char* refused : {"%s", "%d", "%n", "%f%f", "%*f", "%.*f", "%a", "%hf"}) {
    SCOPED_TRACE(refused);
    const qz::ExceptionType e = Thrown([&] { CpxTupleField_Float::ToString(1.5, refused); });
    EXPECT_EQ(e.GetErrorCode(), 3220u);
    EXPECT_EQ(Value(e, "type"), "float");
  }
  // A format without "%" is a number picture.
  EXPECT_EQ(CpxTupleField_Float::ToString(1234.5, "9,999.99"), qz::NumberToString(1234.5, "9,999.99"));
  EXPECT_EQ(CpxTupleField_Float::ToString(2.5, ""), qz::NumberToString(2.5, ""));
}

// ---- Values in tuples: accessors, text and comparison

TEST(FieldValues, EmptyTextClearsNumbersButStoresEmptyText) {
  const struct {
    qz::_QZ_TYPES type;
    bool present;
  } kCases[] = {
      {qz::QZ_TYPE_INTEGER, false}, {qz::QZ_TYPE_LONG, false}, {qz::QZ_TYPE_FLOAT, false},
      {qz::QZ_TYPE_BOOLEAN, false}, {qz::QZ_TYPE_TIME, false}, {qz::QZ_TYPE_INTERVALD2S, false},
      {qz::QZ_TYPE_STRING, true},   {qz::QZ_TYPE_BLOB, true},  {qz::QZ_TYPE_XML, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    OneField one(c.type);
    one.tuple->WriteRandomFields();
    if (c.type == qz::QZ_TYPE_XML) one.tuple->SetFieldValue(0, "<a/>");
    one.tuple->SetFieldValue(0, "");
    EXPECT_EQ(one.tuple->HasFieldValue(0), c.present);
    if (c.present) {
      EXPECT_EQ(one.tuple->GetStringFieldValue(0), "");
    }
    one.tuple->SetFieldValue(0, static_cast<const char*>(nullptr));
    EXPECT_FALSE(one.tuple->HasFieldValue(0));
  }
}

TEST(FieldValues, RefusedTextLeavesTheFieldAsItWas) {
  QuietStderr quiet;
  const struct {
    qz::_QZ_TYPES type;
    const char* good;
    const char* bad;
    unsigned int code;  // 0: a text message
  } kCases[] = {
      {qz::QZ_TYPE_INTEGER, "5", "abc", 3210},     {qz::QZ_TYPE_LONG, "5", "5.5", 3210},
      {qz::QZ_TYPE_FLOAT, "5", "five", 3210},      {qz::QZ_TYPE_BOOLEAN, "true", "maybe", 3210},
      {qz::QZ_TYPE_TIME, "5", "   ", 3190},        {qz::QZ_TYPE_INTERVALD2S, "5", "1 2 3", 0},
      {qz::QZ_TYPE_XML, "<a/>", "<a>", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    OneField one(c.type);
    one.tuple->SetFieldValue(0, c.good);
    const std::string before = one.tuple->GetStringFieldValue(0);
    const qz::ExceptionType e = Thrown([&] { one.tuple->SetFieldValue(0, c.bad); });
    if (c.code != 0) {
      EXPECT_EQ(e.GetErrorCode(), c.code);
    }
    EXPECT_EQ(one.tuple->GetStringFieldValue(0), before);
  }
}

TEST(FieldValues, NullValuesFailTheThrowingReads) {
  QuietStderr quiet;
  OneField integer(qz::QZ_TYPE_INTEGER);
  const qz::ExceptionType e = Thrown([&] { CpxTupleField_Integer::GetValue(integer.tuple, 0); });
  EXPECT_EQ(TextOf(e), "Value of type '{type}' is not set.");
  EXPECT_EQ(Value(e, "type"), "Integer");
  int value = 17;
  EXPECT_FALSE(CpxTupleField_Integer::GetValue(integer.tuple, 0, value));
  EXPECT_EQ(value, 17);

  const struct {
    qz::_QZ_TYPES type;
    const char* name;
  } kNames[] = {
      {qz::QZ_TYPE_LONG, "Long"},    {qz::QZ_TYPE_FLOAT, "Float"},          {qz::QZ_TYPE_BOOLEAN, "Boolean"},
      {qz::QZ_TYPE_TIME, "Time"},    {qz::QZ_TYPE_INTERVALD2S, "IntervalD2S"}, {qz::QZ_TYPE_STRING, "String"},
      {qz::QZ_TYPE_BLOB, "Blob"},
  };
  for (const auto& c : kNames) {
    OneField one(c.type);
    EXPECT_EQ(Value(Thrown([&] { one.tuple->GetStringFieldValue(0); }), "type"), c.name);
    one.tuple->WriteRandomFields();
    EXPECT_EQ(Value(Thrown([&] { one.Field()->CompareValue(MakeTuple(one.descriptor), 0, one.tuple, 0); }), "type"),
              c.name);
  }
  OneField xml(qz::QZ_TYPE_XML);
  const qz::ExceptionType noXml = Thrown([&] { xml.tuple->GetStringFieldValue(0); });
  EXPECT_EQ(TextOf(noXml), "Cannot access {type} tuple position {pos}");
  EXPECT_EQ(Value(noXml, "type"), "Xml");
  EXPECT_FALSE(CpxTupleField_Boolean::GetValueWithDefault(xml.tuple, 0, true) == false);
}

struct CompareCase {
  qz::_QZ_TYPES type;
  const char* a;
  const char* b;
  int order;
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.type << " " << c.a << " ? " << c.b; }

class FieldCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(FieldCompare, OrdersTwoValues) {
  const CompareCase& c = GetParam();
  OneField one(c.type);
  one.tuple->SetFieldValue(0, c.a);
  one.tuple->SetFieldValue(1, c.b);
  const int order = one.Field()->CompareValue(one.tuple, 0, one.tuple, 1);
  EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.order);
  const int reverse = one.Field()->CompareValue(one.tuple, 1, one.tuple, 0);
  EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Field, FieldCompare,
    testing::Values(CompareCase{qz::QZ_TYPE_INTEGER, "-3", "2", -1}, CompareCase{qz::QZ_TYPE_INTEGER, "7", "7", 0},
                    CompareCase{qz::QZ_TYPE_LONG, "9000000000", "-9000000000", 1},
                    CompareCase{qz::QZ_TYPE_FLOAT, "1.0", "1.0000001", -1},
                    CompareCase{qz::QZ_TYPE_FLOAT, "0", "-0", 0},
                    CompareCase{qz::QZ_TYPE_FLOAT, "1.#IND00", "1.#INF00", 1},
                    CompareCase{qz::QZ_TYPE_FLOAT, "1.#IND00", "-1.#IND00", 0},
                    CompareCase{qz::QZ_TYPE_BOOLEAN, "false", "true", -1},
                    CompareCase{qz::QZ_TYPE_TIME, "5", "5", 0}, CompareCase{qz::QZ_TYPE_INTERVALD2S, "-1", "1", -1},
                    CompareCase{qz::QZ_TYPE_STRING, "abc", "abd", -1},
                    CompareCase{qz::QZ_TYPE_STRING, "abd", "abd ", -1}, CompareCase{qz::QZ_TYPE_STRING, "B", "a", -1},
                    CompareCase{qz::QZ_TYPE_STRING, "\xC3\xA4", "z", 1}, CompareCase{qz::QZ_TYPE_BLOB, "", "", 0},
                    CompareCase{qz::QZ_TYPE_BLOB, "", "00", -1}, CompareCase{qz::QZ_TYPE_BLOB, "00", "0000", -1},
                    CompareCase{qz::QZ_TYPE_BLOB, "0000", "01", -1}, CompareCase{qz::QZ_TYPE_BLOB, "FF", "00FF", 1},
                    CompareCase{qz::QZ_TYPE_XML, "<a x=\"1\" y=\"2\"/>", "<a y=\"2\" x=\"1\"/>", -1},
                    CompareCase{qz::QZ_TYPE_XML, "<a/>", "<a/>", 0}));

TEST(FieldValues, FloatOrderIsAStrictWeakOrderingWithNaN) {
  OneField one(qz::QZ_TYPE_FLOAT);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double kValues[] = {3, nan, -1, 0, std::numeric_limits<double>::infinity(), nan, -0.0, 2};
  std::vector<Ptr<CpxTuple>> tuples;
  for (double value : kValues) {
    Ptr<CpxTuple_Writable> tuple = MakeTuple(one.descriptor);
    CpxTupleField_Float::SetValue(tuple, 0, value);
    tuples.push_back(Ptr<CpxTuple>(tuple.Get()));
  }
  auto less = [](const Ptr<CpxTuple>& a, const Ptr<CpxTuple>& b) { return a->CompareFields(b) < 0; };
  // Irreflexive, asymmetric and transitive, and so is equivalence.
  for (const auto& a : tuples) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : tuples) {
      EXPECT_FALSE(less(a, b) && less(b, a));
      for (const auto& c : tuples) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        const bool ab = !less(a, b) && !less(b, a);
        const bool bc = !less(b, c) && !less(c, b);
        if (ab && bc) {
          EXPECT_TRUE(!less(a, c) && !less(c, a));
        }
      }
    }
  }
  std::sort(tuples.begin(), tuples.end(), less);
  EXPECT_EQ(CpxTupleField_Float::GetValue(tuples.front(), 0), -1);
  EXPECT_TRUE(std::isnan(CpxTupleField_Float::GetValue(tuples.back(), 0)));
}

TEST(FieldValues, FloatToleranceIsRelativeToTheFirstValue) {
  OneField one(qz::QZ_TYPE_FLOAT);
  auto compare = [&](double a, double b) {
    CpxTupleField_Float::SetValue(one.tuple, 0, a);
    CpxTupleField_Float::SetValue(one.tuple, 1, b);
    return one.Field()->CompareValue(one.tuple, 0, one.tuple, 1);
  };
  EXPECT_EQ(compare(1.0, 1.0000001), -1);
  CpxTupleField_Float::SetEpsilon(-1e-6);
  EXPECT_EQ(compare(1.0, 1.0000001), 0);
  CpxTupleField_Float::SetEpsilon(0.1);
  EXPECT_EQ(compare(10, 10.5), 0);
  EXPECT_EQ(compare(0, 0.5), -1);
  EXPECT_EQ(compare(std::nan(""), 0), 1);  // NaN keeps its place
  CpxTupleField_Float::SetEpsilon(0);      // exact again for the rest of the process
  EXPECT_EQ(compare(1.0, 1.0000001), -1);
}

TEST(FieldValues, BooleanReadsOnlyOneAsTrue) {
  OneField one(qz::QZ_TYPE_BOOLEAN);
  const unsigned char two = 2;
  const unsigned char zero = 0;
  one.tuple->SetFieldValue(0, 1, &two);
  one.tuple->SetFieldValue(1, 1, &zero);
  EXPECT_FALSE(CpxTupleField_Boolean::GetValue(one.tuple, 0));
  EXPECT_EQ(one.Field()->CompareValue(one.tuple, 0, one.tuple, 1), 0);
  CpxTupleField_Boolean::SetValue(one.tuple, 0, 5);
  EXPECT_EQ(*one.tuple->GetFieldValue(0), 1);
  EXPECT_EQ(one.tuple->GetStringFieldValue(0), "true");
}

// ---- Time and interval

using qz_test::TzGuard;

TEST(TimeField, PlainMicrosecondsWithoutAFormat) {
  QuietStderr quiet;
  OneField one(qz::QZ_TYPE_TIME);
  const struct {
    const char* text;
    long long value;
    const char* written;
  } kCases[] = {{"1", 1, "1"}, {"-1", -1, "-1"}, {"1000000", 1000000, "1000000"}, {" 42 ", 42, "42"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    one.tuple->SetFieldValue(0, c.text);
    EXPECT_EQ(CpxTupleField_Time::GetValue(one.tuple, 0), c.value);
    EXPECT_EQ(one.tuple->GetStringFieldValue(0), c.written);
  }
  long long value = 0;
  EXPECT_TRUE(CpxTupleField_Time::FromString(value, "\t 77 \r\n", "", nullptr));
  EXPECT_EQ(value, 77);

  // Blanks alone: logged, then thrown as a failed conversion.
  qz::TimeErrorCounts::SetMaxErrorCount(0);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const qz::ExceptionType e = Thrown([&] { one.tuple->SetFieldValue(0, "   "); });
  EXPECT_EQ(TextOf(e), "An attempted conversion failed. The user value is {value}, the format is {format}.");
  EXPECT_EQ(Value(e, "value"), "   ");
  ASSERT_FALSE(collector.GetLogMessages()->empty());
  const qz::LogMessage& first = collector.GetLogMessages()->front();
  EXPECT_EQ(first.GetSite()->GetDefinition()->GetMessageText(), "Zero length value is invalid.");
  EXPECT_EQ(first.GetValues().at("type").str(), "Timestamp");
  EXPECT_EQ(CpxTupleField_Time::GetValue(one.tuple, 0), 42);
}

TEST(TimeField, FormatParameterIsTakenOnceAndCopiesTakeItAfresh) {
  TzGuard tz("UTC0");
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor("T"));
  Ptr<CpxTupleField> field = descriptor->CreateTupleField("t", qz::CpxTupleFieldTypes::TimeFieldType());
  qz::ValueType format;
  format.SetValue("YYYY/MM/DD HH24:MI:SS.FF");
  field->SetConfigParam("Format", format);
  descriptor->AddTupleField(field);
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  const long long noon = 1234526400LL * 1000000 + 5;  // 2009-02-13 12:00:00.000005 GMT
  CpxTupleField_Time::SetValue(tuple, 0, noon);
  const std::string text = tuple->GetStringFieldValue(0);
  EXPECT_EQ(text.substr(0, 10), "2009/02/13") << text;
  tuple->SetFieldValue(0, text);
  EXPECT_EQ(CpxTupleField_Time::GetValue(tuple, 0), noon);

  format.SetValue("YYYY");
  field->SetConfigParam("Format", format);
  EXPECT_EQ(tuple->GetStringFieldValue(0), text);  // the first format stays
  Ptr<CpxTupleDescriptor> copy(new CpxTupleDescriptor(*descriptor));
  Ptr<CpxTuple_Writable> copied = MakeTuple(copy);
  CpxTupleField_Time::SetValue(copied, 0, noon);
  EXPECT_EQ(copied->GetStringFieldValue(0), "2009");
  EXPECT_EQ(CpxTupleField_Time::ToString(noon, nullptr, nullptr), std::to_string(noon));
}

TEST(IntervalField, TextForms) {
  const struct {
    long long value;
    const char* text;
  } kWritten[] = {
      {0, "+0 00:00:00"},
      {1, "+0 00:00:00.000001"},
      {-86400000000LL, "-1 00:00:00"},
      {3600000000LL, "+0 01:00:00"},
      {90061000001LL, "+1 01:01:01.000001"},
      {-1500000, "-0 00:00:01.500000"},
      {100LL * 86400000000LL, "+100 00:00:00"},
  };
  for (const auto& c : kWritten) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CpxTupleField_IntervalD2S::ToString(c.value), c.text);
    EXPECT_EQ(CpxTupleField_IntervalD2S::FromString(std::string(c.text)), c.value);
  }
  long long value = 3;
  EXPECT_TRUE(CpxTupleField_IntervalD2S::FromString(value, "1000000"));
  EXPECT_EQ(value, 1000000);
  EXPECT_TRUE(CpxTupleField_IntervalD2S::FromString(value, "-5"));
  EXPECT_EQ(value, -5);

  QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  EXPECT_FALSE(CpxTupleField_IntervalD2S::FromString(value, ""));
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  EXPECT_EQ(collector.GetLogMessages()->front().GetValues().at("type").str(), "IntervalD2S");
  EXPECT_EQ(value, -5);

  OneField one(qz::QZ_TYPE_INTERVALD2S);
  one.tuple->SetFieldValue(0, "+1 01:01:01.000001");
  const qz::ExceptionType e = Thrown([&] { one.tuple->SetFieldValue(0, "1 2 3"); });
  EXPECT_EQ(TextOf(e), "Invalid interval D2S string: {interval_str}");
  EXPECT_EQ(Value(e, "interval_str"), "1 2 3");
  EXPECT_EQ(CpxTupleField_IntervalD2S::GetValue(one.tuple, 0), 90061000001LL);
}

// ---- String

TEST(StringField, ValuesAndTheirBytes) {
  OneField one(qz::QZ_TYPE_STRING);
  CpxTupleField_String::SetValue(one.tuple, 0, "abc");
  unsigned int size = 0;
  const unsigned char* value = one.tuple->GetFieldValue(0, size);
  EXPECT_EQ(Hex(Bytes(value, value + size)), "08 00 00 00 61 62 63 00");
  CpxTupleField_String::SetValue(one.tuple, 1, std::string());
  value = one.tuple->GetFieldValue(1, size);
  EXPECT_EQ(Hex(Bytes(value, value + size)), "05 00 00 00 00");
  EXPECT_EQ(CpxTupleField_String::GetBytesLength(one.tuple, 1), 0u);

  // A value written in place and shortened afterwards.
  unsigned int* prefix = nullptr;
  char* text = CpxTupleField_String::AllocateValue(one.tuple, 0, 10, &prefix);
  std::memcpy(text, "hey", 4);
  CpxTupleField_String::SetBytesLength(prefix, 3);
  const char* read = nullptr;
  unsigned int length = 0;
  ASSERT_TRUE(CpxTupleField_String::GetValue(one.tuple, 0, read, length));
  EXPECT_STREQ(read, "hey");
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(one.tuple->GetFieldSerializeSize(0), 8u);
}

TEST(StringField, AValueWithoutItsTerminatorIsRefusedWhenRead) {
  QuietStderr quiet;
  OneField one(qz::QZ_TYPE_STRING);
  const Bytes bad = FromHex("08 00 00 00 61 62 63 64");
  one.tuple->SetFieldValue(0, static_cast<unsigned int>(bad.size()), bad.data());
  const qz::ExceptionType e = Thrown([&] { CpxTupleField_String::GetValue(one.tuple, 0); });
  EXPECT_EQ(TextOf(e), "String value of length {len} does not end with a null character.");
  EXPECT_EQ(Value(e, "len"), "3");
  Bytes copy = bad;
  EXPECT_EQ(Value(Thrown([&] { one.Field()->FixupTupleBufferValue(copy.data(), 8, false); }), "len"), "3");
  // Deserialisation copies it as it is.
  Bytes room(8);
  qz::RawBuffer<unsigned char, unsigned int> target{room.data(), 8, 8};
  EXPECT_EQ(one.Field()->DeserializeTupleField(bad.data(), 8, target, 0, false).m_tuple_size, 8u);
}

TEST(StringField, QuotesAroundTheTextGo) {
  const struct {
    const char* text;
    const char* stored;
  } kCases[] = {{"\"abc\"", "abc"}, {"\"\"x\"\"", "x"}, {"\"", ""}, {"\"\"\"", ""},
                {"\"abc", "\"abc"},  {"a\"b", "a\"b"},  {"", ""},   {" \"a\" ", " \"a\" "}};
  OneField one(qz::QZ_TYPE_STRING);
  for (const auto& c : kCases) {
    one.tuple->SetFieldValue(0, c.text);
    EXPECT_EQ(one.tuple->GetStringFieldValue(0), c.stored) << c.text;
  }
}

TEST(StringField, Utf8SubStrings) {
  const char* text = "a\xC3\xA4" "b";  // a, a-umlaut, b
  const struct {
    int start;
    int end;
    const char* stored;
  } kCases[] = {{1, 2, "\xC3\xA4"}, {2, 9, "b"}, {3, 1, ""}, {-4, 100, "a\xC3\xA4" "b"}, {0, 1, "a"}};
  OneField one(qz::QZ_TYPE_STRING);
  for (const auto& c : kCases) {
    ASSERT_TRUE(CpxTupleField_String::SetUTF8SubString(one.tuple, 0, text, c.start, c.end));
    EXPECT_STREQ(CpxTupleField_String::GetValue(one.tuple, 0), c.stored) << c.start << ".." << c.end;
  }
  CpxTupleField_String::SetUTF8SubString(one.tuple, 0, text, 1, 2);
  EXPECT_EQ(one.tuple->GetFieldSerializeSize(0), 7u);
  EXPECT_FALSE(CpxTupleField_String::SetUTF8SubString(one.tuple, 0, "a\xC3" "b", 0, 1));
  EXPECT_STREQ(CpxTupleField_String::GetValue(one.tuple, 0), "\xC3\xA4");
}

// ---- Blob

TEST(BlobField, HexadecimalText) {
  QuietStderr quiet;
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
  qz::RawBuffer<unsigned char, unsigned int> range{const_cast<unsigned char*>(bytes), 3, 3};
  EXPECT_EQ(CpxTupleField_Blob::ToHexString(range), "01ABFF");
  EXPECT_EQ(CpxTupleField_Blob::ToHexStringBufSize(range), 7u);
  char out[7];
  EXPECT_EQ(CpxTupleField_Blob::ToHexString(out, 7, range), 6u);
  EXPECT_EQ(Value(Thrown([&] { CpxTupleField_Blob::ToHexString(out, 6, range); }), "Size"), "6");

  const struct {
    const char* text;
    const char* bytes;    // nullptr: refused
    const char* failure;  // the refusal's text
  } kCases[] = {
      {"01 ab\nff", "01 AB FF", ""},
      {"0 1", "01", ""},
      {"", "", ""},
      {"01A", nullptr, "Blob value of '{Value}' is invalid. Value contains an odd number of hex characters."},
      {"0G", nullptr, "Blob hex string '{HexStr}' contains invalid character '{Value}' at offset {offset}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    unsigned char storage[8] = {};
    qz::RawBuffer<unsigned char, unsigned int> value{storage, 0, CpxTupleField_Blob::FromHexStringBufSize(c.text)};
    if (c.bytes == nullptr) {
      EXPECT_EQ(FailureText([&] { CpxTupleField_Blob::FromHexString(value, c.text); }), c.failure);
    } else {
      CpxTupleField_Blob::FromHexString(value, c.text);
      EXPECT_EQ(Hex(Bytes(storage, storage + value.m_size)), c.bytes);
    }
  }
  const qz::ExceptionType e = Thrown([] {
    unsigned char storage[4];
    qz::RawBuffer<unsigned char, unsigned int> value{storage, 0, 4};
    CpxTupleField_Blob::FromHexString(value, "0G");
  });
  EXPECT_EQ(Value(e, "offset"), "1");
  EXPECT_EQ(Value(e, "Value"), "G");
}

TEST(BlobField, TextSetterStoresOrLeavesNull) {
  QuietStderr quiet;
  OneField one(qz::QZ_TYPE_BLOB);
  one.tuple->SetFieldValue(0, "01ab");
  EXPECT_EQ(one.tuple->GetStringFieldValue(0), "01AB");
  EXPECT_EQ(CpxTupleField_Blob::GetSize(one.tuple, 0), 2u);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  one.tuple->SetFieldValue(0, "zz");  // logged, not thrown
  EXPECT_FALSE(one.tuple->HasFieldValue(0));
  EXPECT_FALSE(collector.GetLogMessages()->empty());
  one.tuple->SetFieldValue(0, "");
  EXPECT_TRUE(one.tuple->HasFieldValue(0));
  EXPECT_EQ(one.tuple->GetFieldSerializeSize(0), 4u);
}

TEST(BlobField, Base64) {
  QuietStderr quiet;
  const unsigned char bytes[] = {'h', 'e', 'l', 'l', 'o'};
  qz::RawBuffer<unsigned char, unsigned int> range{const_cast<unsigned char*>(bytes), 5, 5};
  EXPECT_EQ(CpxTupleField_Blob::ToBase64String(range), "aGVsbG8=");
  qz::RawBuffer<unsigned char, unsigned int> empty{nullptr, 0, 0};
  EXPECT_EQ(CpxTupleField_Blob::ToBase64String(empty), "");

  OneField one(qz::QZ_TYPE_BLOB);
  const char* spaced = "aGV s\nbG8 =";
  const auto decoded = CpxTupleField_Blob::AllocateFromBase64String(one.tuple, 0, spaced, std::strlen(spaced));
  EXPECT_EQ(decoded.m_size, 5u);
  EXPECT_EQ(one.tuple->GetStringFieldValue(0), "68656C6C6F");
  EXPECT_EQ(FailureText([&] { CpxTupleField_Blob::AllocateFromBase64String(one.tuple, 0, "a$==", 4); }),
            "Bad character '{Char}' in base64 input");
  EXPECT_FALSE(one.tuple->HasFieldValue(0));

  unsigned char storage[16];
  qz::RawBuffer<unsigned char, unsigned int> target{storage, 1, 16};
  storage[0] = 0xEE;
  CpxTupleField_Blob::FromBase64String(target, "aGVsbG8=");
  EXPECT_EQ(Hex(Bytes(storage, storage + target.m_size)), "EE 68 65 6C 6C 6F");
}

// ---- XML

TEST(XmlField, ValuesOwnTheirDocuments) {
  OneField one(qz::QZ_TYPE_XML);
  one.tuple->SetFieldValue(0, "<a><b>t</b></a>");
  EXPECT_EQ(one.tuple->GetStringFieldValue(0), "<a><b>t</b></a>");
  EXPECT_EQ(one.tuple->GetFieldSerializeSize(0), 4u + 15);

  // A forest borrowing another tuple's document gives this tuple a copy.
  qz::XmlDomForest borrowed;
  ASSERT_TRUE(CpxTupleField_Xml::GetValue(one.tuple, 0, borrowed));
  EXPECT_FALSE(borrowed.IsDocOwner());
  Ptr<CpxTuple_Writable> other = MakeTuple(one.descriptor);
  CpxTupleField_Xml::SetValue(other, 0, borrowed);
  EXPECT_EQ(borrowed.Get(), nullptr);
  one.tuple->ClearFieldValue(0);
  EXPECT_EQ(other->GetStringFieldValue(0), "<a><b>t</b></a>");

  // Present without a document.
  one.tuple->SetFieldValue(1, "");
  EXPECT_EQ(Hex(BodyOf(*one.tuple)), "00 00 00 00 00 00 00 00 00 00 00 00 02 04 00 00 00");
  const Bytes body = BodyOf(*one.tuple);
  Ptr<CpxTuple_Writable> back = MakeTuple(one.descriptor);
  back->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  EXPECT_TRUE(back->HasFieldValue(1));
  EXPECT_EQ(back->GetStringFieldValue(1), "");
}

TEST(XmlField, TextThatDoesNotParseArrivesWithoutADocument) {
  QuietStderr quiet;
  OneField one(qz::QZ_TYPE_XML);
  const Bytes body = FromHex("00 00 00 00 00 00 00 00 00 00 00 00 01  07 00 00 00 3C 61 3E");  // "<a>"
  one.tuple->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  EXPECT_TRUE(one.tuple->HasFieldValue(0));
  EXPECT_EQ(one.tuple->GetStringFieldValue(0), "");
  unsigned char handle[8] = {};
  EXPECT_EQ(FailureText([&] { one.Field()->FixupTupleBufferValue(handle, 8, false); }),
            "Internal error: Attempting to fixup a dynamic field");
}

// ---- The body operations per type

struct SizeCase {
  qz::_QZ_TYPES type;
  unsigned int size;
  const char* sizeInfoName;
  const char* readName;
};

TEST(FieldBody, FixedSizeChecksNameTheirType) {
  QuietStderr quiet;
  const SizeCase kCases[] = {
      {qz::QZ_TYPE_INTEGER, 4, "Integer", "Integer"}, {qz::QZ_TYPE_LONG, 8, "Long", "Long"},
      {qz::QZ_TYPE_FLOAT, 8, "Float", "Float"},       {qz::QZ_TYPE_BOOLEAN, 1, "Boolean", "Boolean"},
      {qz::QZ_TYPE_TIME, 8, "Time", "Time"},          {qz::QZ_TYPE_INTERVALD2S, 8, "Interval", "IntervalD2S"},
  };
  const Bytes data = FromHex("01 02 03 04 05 06 07 08");
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.sizeInfoName);
    OneField one(c.type);
    PtrView<CpxTupleField> field = one.Field();
    EXPECT_EQ(field->GetTupleFieldMinimumSize(), c.size);
    const auto info = field->GetDeserializeSizeInfo(data.data(), c.size, true);
    EXPECT_EQ(info.m_serialized_size, c.size);
    EXPECT_EQ(info.m_tuple_size, c.size);

    const qz::ExceptionType sizeInfo = Thrown([&] { field->GetDeserializeSizeInfo(data.data(), c.size - 1, false); });
    EXPECT_EQ(Value(sizeInfo, "type"), c.sizeInfoName);
    EXPECT_EQ(Value(sizeInfo, "actual_size"), std::to_string(c.size - 1));
    EXPECT_EQ(Value(sizeInfo, "expected_size"), std::to_string(c.size));

    Bytes room(10, 0);
    qz::RawBuffer<unsigned char, unsigned int> target{room.data(), 10, 10};
    const qz::ExceptionType received = Thrown([&] { field->DeserializeTupleField(data.data(), c.size - 1, target, 0, false); });
    EXPECT_EQ(Value(received, "type"), c.readName);
    EXPECT_EQ(Value(received, "serialized_size"), std::to_string(c.size - 1));
    const qz::ExceptionType noRoom = Thrown([&] { field->DeserializeTupleField(data.data(), 8, target, 10 - c.size + 1, false); });
    EXPECT_EQ(Value(noRoom, "tuple_size"), "10");
    EXPECT_EQ(Value(noRoom, "tuple_position"), std::to_string(10 - c.size + 1));
    EXPECT_EQ(Value(noRoom, "expected_size"), std::to_string(c.size));
    Bytes value = data;
    EXPECT_EQ(Value(Thrown([&] { field->FixupTupleBufferValue(value.data(), c.size - 1, true); }), "type"), c.readName);

    // Received numbers are reversed when swapped; a boolean never is.
    field->DeserializeTupleField(data.data(), 8, target, 2, true);
    Bytes expected(data.begin(), data.begin() + c.size);
    if (c.size > 1) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Bytes(room.begin() + 2, room.begin() + 2 + c.size), expected);
    EXPECT_EQ(field->FixupTupleBufferValue(value.data(), 8, true), c.size);
    EXPECT_EQ(Bytes(value.begin(), value.begin() + c.size), expected);
  }
}

TEST(FieldBody, LengthPrefixedValues) {
  QuietStderr quiet;
  OneField string(qz::QZ_TYPE_STRING);
  OneField blob(qz::QZ_TYPE_BLOB);
  OneField xml(qz::QZ_TYPE_XML);
  const Bytes swapped = FromHex("00 00 00 08 61 62 63 00");
  // Size info: (L, L), or (L, handle) for XML; the prefix is read swapped.
  EXPECT_EQ(string.Field()->GetDeserializeSizeInfo(swapped.data(), 8, true).m_serialized_size, 8u);
  const Bytes xmlValue = FromHex("08 00 00 00 3C 61 2F 3E");  // "<a/>"
  EXPECT_EQ(xml.Field()->GetDeserializeSizeInfo(xmlValue.data(), 8, false).m_tuple_size, 8u);
  EXPECT_EQ(Value(Thrown([&] { string.Field()->GetDeserializeSizeInfo(swapped.data(), 4, true); }), "expected_size"),
            "5");
  EXPECT_EQ(Value(Thrown([&] { blob.Field()->GetDeserializeSizeInfo(swapped.data(), 3, true); }), "type"), "Blob");
  EXPECT_EQ(Value(Thrown([&] { xml.Field()->GetDeserializeSizeInfo(swapped.data(), 3, true); }), "type"), "XML");

  // Deserialising into too small a room names L.
  Bytes room(12, 0);
  qz::RawBuffer<unsigned char, unsigned int> target{room.data(), 12, 12};
  const qz::ExceptionType e = Thrown([&] { string.Field()->DeserializeTupleField(swapped.data(), 8, target, 6, true); });
  EXPECT_EQ(Value(e, "tuple_size"), "12");
  EXPECT_EQ(Value(e, "tuple_position"), "6");
  EXPECT_EQ(Value(e, "expected_size"), "8");
  string.Field()->DeserializeTupleField(swapped.data(), 8, target, 4, true);
  EXPECT_EQ(Hex(Bytes(room.begin() + 4, room.end())), "08 00 00 00 61 62 63 00");

  // The fix-up reverses the prefix in place and checks it against the room.
  Bytes blobValue = FromHex("00 00 00 06 AA BB");
  EXPECT_EQ(blob.Field()->FixupTupleBufferValue(blobValue.data(), 6, true), 6u);
  EXPECT_EQ(Hex(blobValue), "06 00 00 00 AA BB");
  Bytes longBlob = FromHex("07 00 00 00 AA BB");
  const qz::ExceptionType tooLong = Thrown([&] { blob.Field()->FixupTupleBufferValue(longBlob.data(), 6, false); });
  EXPECT_EQ(Value(tooLong, "actual_size"), "6");
  EXPECT_EQ(Value(tooLong, "expected_size"), "7");
}

// ---- Defaults and random values

TEST(FieldDefaults, EmptyDefaultsPerType) {
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor());
  descriptor->XmlReadFromBuffer(
      std::string("<TupleDescriptor xmlns=\"") + qz::GetCpxNamespaceUri() +
          "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"D\">"
          "<Field Name=\"b\" xsi:type=\"BlobFieldType\"><Value/></Field>"
          "<Field Name=\"s\" xsi:type=\"StringFieldType\"><Value></Value></Field>"
          "<Field Name=\"x\" xsi:type=\"XmlFieldType\"><Value/></Field>"
          "<Field Name=\"i\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>",
      "");
  Ptr<CpxTuple> tuple = descriptor->CreateDefaultTuple();
  EXPECT_FALSE(tuple->HasFieldValue(0));  // an empty default blob stores nothing
  EXPECT_TRUE(tuple->HasFieldValue(1));
  EXPECT_EQ(tuple->GetStringFieldValue(1), "");
  EXPECT_TRUE(tuple->HasFieldValue(2));
  EXPECT_EQ(tuple->GetStringFieldValue(2), "");
  EXPECT_FALSE(tuple->HasFieldValue(3));
  EXPECT_EQ(static_cast<CpxTupleField_String*>(descriptor->GetTupleFieldObject(1).Get())->GetDefaultValue(), "");

  // Switched off, a default is neither applied nor written.
  PtrView<CpxTupleField> field = descriptor->GetTupleFieldObject(1);
  EXPECT_NE(field->XmlWriteToBuffer(0u, std::string(), false).find("<Value"), std::string::npos);
  field->SetHasDefaultValue(false);
  EXPECT_EQ(field->XmlWriteToBuffer(0u, std::string(), false).find("<Value"), std::string::npos);
  Ptr<CpxTuple_Writable> fresh = MakeTuple(descriptor);
  field->SetDefaultValue(fresh, 1);
  EXPECT_FALSE(fresh->HasFieldValue(1));
}

TEST(FieldDefaults, IntervalDefaultText) {
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor());
  descriptor->XmlReadFromBuffer(
      std::string("<TupleDescriptor xmlns=\"") + qz::GetCpxNamespaceUri() +
          "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"D\">"
          "<Field Name=\"d\" xsi:type=\"IntervalD2SFieldType\"><Value>90061000001</Value></Field></TupleDescriptor>",
      "");
  auto* field = static_cast<CpxTupleField_IntervalD2S*>(descriptor->GetTupleFieldObject(0).Get());
  EXPECT_EQ(field->GetInterval(), "+1 01:01:01.000001");
  EXPECT_EQ(field->GetString(), "+1 01:01:01.000001");
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor);
  field->SetIntervalValue(tuple, 0);
  EXPECT_EQ(CpxTupleField_IntervalD2S::GetValue(tuple, 0), 90061000001LL);
}

TEST(FieldRandom, ValuesStayInTheirRanges) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor(
      {{"i", qz::QZ_TYPE_INTEGER}, {"l", qz::QZ_TYPE_LONG}, {"s", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_BLOB},
       {"t", qz::QZ_TYPE_TIME}, {"d", qz::QZ_TYPE_INTERVALD2S}, {"x", qz::QZ_TYPE_XML}});
  for (int round = 0; round < 200; ++round) {
    Ptr<CpxTuple> tuple = descriptor->CreateRandomTuple();
    EXPECT_LT(static_cast<unsigned int>(CpxTupleField_Integer::GetValue(tuple, 0)), 100u);
    EXPECT_LT(static_cast<unsigned long long>(CpxTupleField_Long::GetValue(tuple, 1)), 100u);
    const std::string text = CpxTupleField_String::GetValue(tuple, 2);
    ASSERT_EQ(text.size(), 2u);
    for (char c : text) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    const auto blob = CpxTupleField_Blob::GetValue(tuple, 3);
    ASSERT_EQ(blob.m_size, 12u);
    EXPECT_EQ(std::count(blob.m_data, blob.m_data + 12, 0xFF), 0);
    EXPECT_GT(CpxTupleField_Time::GetValue(tuple, 4), 10000LL * 86400000000LL);
    EXPECT_GT(CpxTupleField_IntervalD2S::GetValue(tuple, 5), 10000LL * 86400000000LL);
    EXPECT_FALSE(tuple->HasFieldValue(6));
  }
}

}  // namespace
