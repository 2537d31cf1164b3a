#include "qz_system/qz_numeric_fmt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qz_system/qz_exception.h"

namespace {

using testing::HasSubstr;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  double value;
  const char* model;
  const char* expected;
  const char* logged;  // a part of the Error message written, or nullptr when nothing may be logged
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << row.value << " with '" << row.model << "'";
}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    testing::internal::CaptureStderr();
    std::string result = qz::NumberToString(row.value, row.model);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, row.expected) << row;
    if (row.logged == nullptr) {
      EXPECT_EQ(err, "") << row;
    } else {
      EXPECT_THAT(err, HasSubstr("Error")) << row;
      EXPECT_THAT(err, HasSubstr(row.logged)) << row;
    }
  }
}

const std::vector<Row> kWorkedExamples = {
    {1234.567, "9,999.99", " 1,234.57", nullptr},
    {-1234.567, "9,999.99", "-1,234.57", nullptr},
    {0.5, "9.99", "  .50", nullptr},
    {0.5, "0.99", " 0.50", nullptr},
    {0, "999", "   0", nullptr},
    {5, "0,000", " 0,005", nullptr},
    {12, "$999", "  $12", nullptr},
    {-12, "$999", " -$12", nullptr},
    {12, "S999", " +12", nullptr},
    {-12, "999S", " 12-", nullptr},
    {12, "FM99.99", "12.00", nullptr},
    {2.5, "9", " 3", nullptr},
    {-0.4, "9", "-0", nullptr},
    {1234.5, "9.99EEEE", "1.23E+03", nullptr},
    {1234, "99", "###", nullptr},
    {1, "", "1.0000000000000000e+00", nullptr},
    {-1234.5, "", "-1.2345000000000000e+03", nullptr},
};

const std::vector<Row> kEdgesAndModelErrors = {
    // The empty model: two exponent digits unless three are needed.
    {1e100, "", "1.0000000000000000e+100", nullptr},
    {-2.5e-300, "", "-2.5000000000000000e-300", nullptr},
    // Too large for the model: caught by the digit estimate or by left-over digits, silently.
    {10, "9", "##", nullptr},
    {1234, "9,999", " 1,234", nullptr},
    {12, "9,999", "    12", nullptr},
    {12345, "9,999", "######", nullptr},
    // Rounding carries into a digit the model lacks: the point meets a digit.
    {100, "99.9", "#####",
     "Numeric format model: The number does not line up with the decimal element of the format model. "
     "Format:\"99.9\", value=100.000000"},
    {999.996, "999.99", "#######", "Format:\"999.99\", value=999.996000"},
    {0.5, ".99", "####", "Format:\".99\", value=0.500000"},
    // Signs, group separators and "$".
    {0, "S9", "+0", nullptr},
    {-5, "S999", "  -5", nullptr},
    {0, "999S", "  0+", nullptr},
    {-0.5, "9.99", " -.50", nullptr},
    {1, "9,99,9", "      1", nullptr},
    {-1234.567, "$9,999.99", "-$1,234.57", nullptr},
    // "FM" behind "S", and "F"/"M" elsewhere.
    {12, "SFM99", "+12", nullptr},
    {12, "FMS99", "+12", nullptr},
    {12, "9FM9", "12", nullptr},
    {12, "99FM", "#####",
     "Numeric format model: The \"FM\" element must begin a format model. Format:\"99FM\", value=12.000000"},
    // Lower case works; messages show the upper-cased model.
    {1234.5, "fm9,999.00", "1,234.50", nullptr},
    {12, "fms9.9eeee", "1.2E+01", nullptr},
    {1, "f99", "####", "Numeric format model contains invalid characters in model: \"F99\""},
    // Scientific notation ignores the sign element, "$" and "FM".
    {-0.000123, "9.9EEEE", "-1.2E-04", nullptr},
    {-0.000123, "S$9.9EEEE", "-1.2E-04", nullptr},
    {1e100, "9.9EEEE", "1.0E+100", nullptr},
    // Exact binary ties at fixed decimals go to even; whole numbers round half away from zero.
    {0.125, "9.99", "  .12", nullptr},
    {0.375, "9.99", "  .38", nullptr},
    {-2.5, "9", "-3", nullptr},
    // The smallest subnormals still have a magnitude.
    {4.9e-324, "9.99", "  .00", nullptr},
    // Infinities fit no digit model; not-a-number fits no model at all.
    {kInf, "999", "####", nullptr},
    {-kInf, "9.99", "#####", nullptr},
    {kInf, "9.9EEEE", "INF", nullptr},
    {-kInf, "9.9EEEE", "-INF", nullptr},
    {kNaN, "999", "####", nullptr},
    {kNaN, "9EEEE", "######", nullptr},
    // The rounded value of a model without fraction positions is a 64-bit integer.
    {9e18, "9999999999999999999", " 9000000000000000000", nullptr},
    {-9223372036854774784.0, "9999999999999999999", "-9223372036854774784", nullptr},
    {1e19, "99999999999999999999", "#####################",
     "the rounded value does not fit a 64-bit integer (bad numeric conversion: positive overflow)"},
    {-9223372036854775808.0, "9999999999999999999", "####################",
     "(bad numeric conversion: negative overflow)"},
    // Errors of the model.
    {1, "SF99", "#####", "Numeric format model contains invalid characters in model: \"SF99\""},
    {1, "S99S", "#####",
     "Numeric format model contains both leading and trailing sign 'S' in format model: \"S99S\""},
    {1, "9E9", "####", "Numeric scientific notation format MUST consist of \"EEEE\": \"9E9\""},
    {1, "9EEEE9", "#######", "Numeric scientific notation format MUST be at end of format model: \"9EEEE9\""},
    {1, "9,9EEEE", "########",
     "Numeric scientific notation format contains invalid characters ',' in format model: \"9,9EEEE\""},
    {1, ",99", "####",
     "Numeric format model: A comma element cannot begin a format model. Format:\",99\", value=1.000000"},
    {1, "9.,9", "#####",
     "Numeric format model: A comma element cannot follow a period. Format:\"9.,9\", value=1.000000"},
    {1, "9S9", "####", "Numeric Format Model: 'S' must be at beginning or end of model. Format \"9S9\""},
    {1, "9X9", "####", "Numeric format model contain invalid character \"X\", model: \"9X9\""},
};

// Every variant must give the same texts: a program may switch to a locale
// whose decimal point is a comma.
enum class LocaleVariant { Classic, German, CommaNumpunct };

void PrintTo(LocaleVariant variant, std::ostream* os) {
  *os << (variant == LocaleVariant::Classic  ? "classic"
          : variant == LocaleVariant::German ? "German C"
                                             : "comma numpunct");
}

std::string VariantName(const testing::TestParamInfo<LocaleVariant>& info) {
  switch (info.param) {
    case LocaleVariant::Classic:
      return "Classic";
    case LocaleVariant::German:
      return "GermanC";
    case LocaleVariant::CommaNumpunct:
      return "CommaNumpunct";
  }
  return "Unknown";
}

std::string PrintedOneAndAHalf() {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  return buffer;
}

// An installed C locale with a decimal comma, preferring German; null when none.
const char* FindCommaDecimalLocale() {
  static const char* const kCandidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE",       "de_DE@euro", "de_AT.UTF-8",
                                            "fr_FR.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"};
  const char* found = nullptr;
  for (const char* name : kCandidates) {
    if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  std::setlocale(LC_ALL, "C");
  return found;
}

struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class NumberToStringInLocale : public testing::TestWithParam<LocaleVariant> {
 protected:
  void SetUp() override {
    if (GetParam() == LocaleVariant::German) {
      const char* name = FindCommaDecimalLocale();
      if (name == nullptr) {
        GTEST_SKIP() << "No C locale with a decimal comma is installed (de_DE.UTF-8 needs the locales package and "
                        "a generated de_DE.UTF-8); the CommaNumpunct variant still covers the C++ global locale.";
      }
      std::locale::global(std::locale(name));
      std::setlocale(LC_ALL, name);
      ASSERT_EQ(PrintedOneAndAHalf(), "1,5") << name;  // the trap is armed
    } else if (GetParam() == LocaleVariant::CommaNumpunct) {
      std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));
      std::ostringstream probe;
      probe << 1234.5;
      ASSERT_EQ(probe.str(), "1.234,5");  // the trap is armed
    }
  }
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
};

TEST_P(NumberToStringInLocale, WorkedExamples) { ExpectRows(kWorkedExamples); }

TEST_P(NumberToStringInLocale, EdgesAndModelErrors) { ExpectRows(kEdgesAndModelErrors); }

INSTANTIATE_TEST_SUITE_P(Locales, NumberToStringInLocale,
                         testing::Values(LocaleVariant::Classic, LocaleVariant::German, LocaleVariant::CommaNumpunct),
                         VariantName);

// The number text is printed into 1,024 characters; a model that needs more is
// refused, never cut.
TEST(NumberToString, ModelsBeyondThePrintBufferAreRefused) {
  struct Case {
    std::string model;
    const char* prefix;      // of the result when the model fits
    size_t length;           // of the result when the model fits
    const char* conversion;  // in the message when refused
  } cases[] = {
      {std::string(1023, '9'), " ", 1024, nullptr},
      {std::string(1024, '9'), nullptr, 0, "'%1024lld'"},
      {"9." + std::string(1021, '9'), "-1.000", 1024, nullptr},
      {"9." + std::string(1022, '9'), nullptr, 0, "'%1024.1022lf'"},
      {"9." + std::string(1016, '9') + "EEEE", "-1.000", 1023, nullptr},
      {"9." + std::string(1017, '9') + "EEEE", nullptr, 0, "'%1024.1017lE'"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    std::string result = qz::NumberToString(-1, c.model);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.conversion == nullptr) {
      EXPECT_EQ(err, "") << c.model.size();
      EXPECT_EQ(result.size(), c.length) << c.model.size();
      EXPECT_THAT(result, testing::StartsWith(c.prefix)) << c.model.size();
      EXPECT_EQ(result.find('#'), std::string::npos) << c.model.size();
    } else {
      EXPECT_EQ(result, std::string(c.model.size() + 1, '#')) << c.model.size();
      std::string message = std::string("Could not write '-1.000000' of type 'Float' with format ") + c.conversion +
                            " into a buffer of size 1024.";
      EXPECT_THAT(err, HasSubstr(message));
    }
  }
  EXPECT_EQ(qz::NumberToString(-1, std::string(1023, '9')), std::string(1022, ' ') + "-1");
}

TEST(NumericFormatParser, NormalizeNumericString) {
  struct Case {
    const char* format;
    bool prints;
    std::string expected;
  } cases[] = {
      {"%17.16le", true, "1.5000000000000000e+00"},
      {"%8.3lf", true, "1.500"},
      {"%.2E", true, "1.50E+00"},
      {"%f", true, "1.500000"},
      {"%99.2f", true, "1.50"},  // 99 characters and the terminator fill the buffer
      {"%.97f", true, "1.5" + std::string(96, '0')},
      {"%100.2f", false, ""},  // the blanks alone would not fit
      {"%.98f", false, ""},
      {"%d", false, ""},
      {"%-5f", false, ""},
      {"%5.2f tail", false, ""},
      {"", false, ""},
      {nullptr, false, ""},
  };
  for (const Case& c : cases) {
    qz::NumericFormatParser parser(1.5);
    const char* shown = c.format ? c.format : "NULL";
    testing::internal::CaptureStderr();
    try {
      parser.NormalizeNumericString(1.5, c.format);
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(c.prints) << shown;
      EXPECT_EQ(parser.GetNumberText(), c.expected) << shown;
    } catch (const qz::ExceptionType& e) {
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(c.prints) << shown;
      EXPECT_EQ(e.GetErrorCode(), 3220u) << shown;
      std::string message = std::string("Could not write '1.500000' of type 'Float' with format '") + shown +
                            "' into a buffer of size 100.";
      EXPECT_THAT(e.what(), HasSubstr(message));
      EXPECT_THAT(err, HasSubstr(message));
    }
  }
}

// Each call has its own parser; the only shared things are the log sites.
TEST(NumberToString, ManyThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        const Row& row = kWorkedExamples[static_cast<size_t>(t + i) % kWorkedExamples.size()];
        if (qz::NumberToString(row.value, row.model) != row.expected) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
