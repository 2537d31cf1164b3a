#include "qz_system/qz_string_conv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qz_system/qz_string.h"

namespace {

using namespace std::string_literals;

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CaseInsensitiveCompare, FoldsOnlyAsciiLettersToUpperCase) {
  struct Case {
    std::string a;
    std::string b;
    int sign;
  } cases[] = {
      {"abc", "ABD", -1},
      {"ab", "AB", 0},
      {"", "", 0},
      {"ab", "abc", -1},      // a prefix sorts first
      {"abc", "ab", 1},
      {"a_", "aa", 1},        // "_" (95) sorts after the folded "A" (65)
      {"A[", "az", 1},        // so do 91 to 96
      {"Z", "a", 1},
      {"\xC3\xA9", "\xC3\x89", 1},  // bytes above 127 are compared, not folded
      {"\xE9", "a", 1},       // and taken as unsigned
      {"a\0b"s, "A\0c"s, 0},  // the first NUL ends each string
      {"a"s, "a\0b"s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    int result = qz::CaseInsensitiveCompare(c.a, c.b);
    EXPECT_EQ(Sign(result), c.sign);
    EXPECT_EQ(Sign(qz::CaseInsensitiveCompare(c.b, c.a)), -c.sign);
    EXPECT_EQ(qz::CaseInsensitiveLess(c.a, c.b), c.sign < 0);
    EXPECT_EQ(qz::LessIgnoreCase()(c.a, c.b), c.sign < 0);
    EXPECT_EQ(qz::CaseInsensitiveEqual(c.a, c.b), c.sign == 0);
  }
  // The result is the difference of the deciding folded bytes.
  EXPECT_EQ(qz::CaseInsensitiveCompare("abc", "ABD"), 'C' - 'D');
  EXPECT_EQ(qz::CaseInsensitiveCompare("ab", "abc"), -'C');
  EXPECT_EQ(qz::CaseInsensitiveCompare("a_", "aa"), '_' - 'A');
}

TEST(CaseInsensitiveHash, SumsFoldedSignedBytes) {
  EXPECT_EQ(qz::CaseInsensitiveHash("ab"), 131u);
  EXPECT_EQ(qz::CaseInsensitiveHash("AB"), 131u);
  EXPECT_EQ(qz::CaseInsensitiveHash("Ba"), 131u);
  EXPECT_EQ(qz::CaseInsensitiveHash(""), 0u);
  EXPECT_EQ(qz::CaseInsensitiveHash("\xC3\xA9"), static_cast<unsigned int>(-61 - 87));
  EXPECT_EQ(qz::CaseInsensitiveHash("{"), 123u);  // just past "z": not folded
  EXPECT_EQ(qz::CaseInsensitiveHash("`"), 96u);   // just before "a"
  EXPECT_EQ(qz::CaseInsensitiveHash("a\0b"s), static_cast<unsigned int>('A' + 'B'));
}

TEST(CaseInsensitiveHash, AgreesWithCaseInsensitiveEqual) {
  const std::vector<std::string> words = {"Name",  "NAME", "name", "nAmE", "_x",   "_X",  "Section/Key",
                                          "sEcTiOn/kEy",   "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", "", "a"};
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      if (qz::CaseInsensitiveEqual(a, b)) {
        EXPECT_EQ(qz::CaseInsensitiveHash(a), qz::CaseInsensitiveHash(b)) << a << " / " << b;
      }
    }
  }
}

TEST(CaseConversion, ChangesAsciiLettersOnlyWhateverTheLocale) {
  const std::string text = "aZ_09 @[`{\xC3\xA9\xFF"s + '\0' + "x";
  const std::string upper = "AZ_09 @[`{\xC3\xA9\xFF"s + '\0' + "X";
  const std::string lower = "az_09 @[`{\xC3\xA9\xFF"s + '\0' + "x";
  EXPECT_EQ(qz::ToUpper(text), upper);
  EXPECT_EQ(qz::ToLower(text), lower);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE") != nullptr) {
    std::string upperInGerman = qz::ToUpper(text);
    std::string lowerInGerman = qz::ToLower(text);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(upperInGerman, upper);
    EXPECT_EQ(lowerInGerman, lower);
  }
}

TEST(UrlEscape, KeepsLettersDigitsUnderscoreAndEscapesTheRestInLowerCaseHex) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"a b.c", "a%20b%2ec"},
      {"\xC3\xA9", "%c3%a9"},
      {"AZaz09_", "AZaz09_"},
      {"-~+%/", "%2d%7e%2b%25%2f"},
      {"\0\xFF"s, "%00%ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::UrlEscape(c.text), c.expected) << c.text;
}

TEST(UrlEscape, EveryByteRoundTripsThroughUrlUnescape) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string escaped = qz::UrlEscape(all);
  EXPECT_EQ(escaped.find('+'), std::string::npos);  // a "+" would come back as a blank
  EXPECT_EQ(qz::UrlUnescape(escaped), all);
}

TEST(ParseBooleanFromStringNoThrow, AcceptsTheWordsWithBlanksAround) {
  struct Case {
    std::string text;
    bool ok;
    bool value;
  } cases[] = {
      {" YeS\r\n", true, true},  {"Off", true, false},   {"true", true, true},    {"TRUE", true, true},
      {"on", true, true},        {"1", true, true},      {"\tfalse ", true, false}, {"no", true, false},
      {"0", true, false},        {"yes\0junk"s, true, true},  // the text ends at its NUL
      {"yess", false, false},    {"t", false, false},    {"2", false, false},     {"", false, false},
      {" \t\r\n", false, false}, {"yes no", false, false}, {"\vyes", false, false}, {"yes\f", false, false},
      {"01", false, false},      {"+1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: '" + c.text + "'");
    for (bool initial : {false, true}) {
      bool value = initial;
      EXPECT_EQ(qz::ParseBooleanFromStringNoThrow(c.text, value), c.ok);
      EXPECT_EQ(value, c.ok ? c.value : initial);  // failures leave the value alone
    }
  }
}

// One row of an integer reader's table. `stored` is what the target holds
// afterwards: the value on success; for a failed unsigned read the digits
// accepted so far; for a failed signed read the untouched sentinel.
struct IntCase {
  const char* text;
  bool ok;
  long double stored;  // wide enough for every 64-bit value of either sign
};

template <class T>
void CheckReader(const std::vector<IntCase>& cases, T sentinel) {
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string("text: '") + (c.text ? c.text : "(null)") + "'");
    T value = sentinel;
    EXPECT_EQ(qz::FromStringNoThrow(c.text, value), c.ok);
    EXPECT_EQ(static_cast<long double>(value), c.stored);
  }
}

constexpr int kIntSentinel = 4242;

TEST(FromStringNoThrow, Int) {
  CheckReader<int>({{"-2147483648", true, -2147483648.0L},
                    {" \t-2147483648\r\n", true, -2147483648.0L},
                    {"2147483647", true, 2147483647},
                    {"2147483648", false, kIntSentinel},
                    {"-2147483649", false, kIntSentinel},
                    {"99999999999999999999", false, kIntSentinel},
                    {"+7", true, 7},
                    {"- 7", true, -7},  // the magnitude reader skips blanks again
                    {"-0", true, 0},
                    {"007", true, 7},
                    {"7L", false, kIntSentinel},
                    {"0x10", false, kIntSentinel},
                    {"", false, kIntSentinel},
                    {"  ", false, kIntSentinel},
                    {"-", false, kIntSentinel},
                    {"+-1", false, kIntSentinel},
                    {"1 2", false, kIntSentinel},
                    {"1.0", false, kIntSentinel},
                    {"\v1", false, kIntSentinel},
                    {"1\f", false, kIntSentinel},
                    {nullptr, false, kIntSentinel}},
                   kIntSentinel);
}

TEST(FromStringNoThrow, ShortAndLongLong) {
  CheckReader<short>({{"-32768", true, -32768},
                      {"32767", true, 32767},
                      {"32768", false, 99},
                      {"-32769", false, 99},
                      {"65536", false, 99}},
                     99);
  CheckReader<long long>({{"42L", true, 42},
                          {"42l", true, 42},
                          {" -42L ", true, -42},
                          {"42 L", false, 99},
                          {"L", false, 99},
                          {"42LL", false, 99},
                          {"-9223372036854775808", true, -9223372036854775808.0L},
                          {"9223372036854775807", true, 9223372036854775807.0L},
                          {"9223372036854775808", false, 99},
                          {"-9223372036854775809", false, 99}},
                         99);
  // int64_t is long here: the same reader.
  CheckReader<long>({{"42L", true, 42}, {"-9223372036854775808", true, -9223372036854775808.0L}}, 99);
}

TEST(FromStringNoThrow, UnsignedKeepsTheDigitsAcceptedBeforeAFailure) {
  CheckReader<unsigned short>({{"65535", true, 65535},
                               {"65536", false, 6553},
                               {"-1", false, 0},
                               {"+1", false, 0},
                               {"12x", false, 12},
                               {"12L", false, 12}},
                              99);
  CheckReader<unsigned char>({{"255", true, 255},
                              {"256", false, 25},
                              {"0000", true, 0},
                              {"  ", false, 0},
                              {" 7 ", true, 7}},
                             99);
  CheckReader<unsigned int>({{"4294967295", true, 4294967295.0L},
                             {"4294967296", false, 429496729},
                             {"00000000000000000000001", true, 1},
                             {nullptr, false, 0}},
                            99);
  CheckReader<unsigned long long>({{"18446744073709551615", true, 18446744073709551615.0L},
                                   {"18446744073709551615L", true, 18446744073709551615.0L},
                                   {"18446744073709551616", false, 1844674407370955161.0L}},
                                  99);
  CheckReader<unsigned long>({{"18446744073709551615l", true, 18446744073709551615.0L}}, 99);
}

TEST(FromStringNoThrow, CharTakesExactlyOneCharacter) {
  struct Case {
    const char* text;
    bool ok;
    char stored;
  } cases[] = {{"x", true, 'x'}, {" ", true, ' '}, {"xy", false, 'x'}, {"", false, '\0'}};
  for (const Case& c : cases) {
    char value = '?';
    EXPECT_EQ(qz::FromStringNoThrow(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.stored) << c.text;
  }
}

TEST(FromStringNoThrow, PointerReadsHexadecimal) {
  void* const sentinel = reinterpret_cast<void*>(0x99);
  struct Case {
    const char* text;
    bool ok;
    uintptr_t stored;
  } cases[] = {
      {"0x1f", true, 0x1f},
      {"0X1F", true, 0x1f},
      {" \v\f1F", true, 0x1f},  // the formatted scan's white space
      {"7fffabcd0010 trailing", true, 0x7fffabcd0010},
      {"ffffffffffffffff", true, UINTPTR_MAX},
      {"10000000000000000", false, 0x99},  // more than a pointer holds
      {"zz", false, 0x99},
      {"", false, 0x99},
      {"-1", false, 0x99},
      {nullptr, false, 0x99},
  };
  for (const Case& c : cases) {
    void* value = sentinel;
    EXPECT_EQ(qz::FromStringNoThrow(c.text, value), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), c.stored) << (c.text ? c.text : "(null)");
  }
  // A pointer's log text (ToStringInternal of a pointer) reads back.
  int object = 0;
  void* back = nullptr;
  ASSERT_TRUE(qz::FromStringNoThrow(qz::ToStringInternal(static_cast<const void*>(&object)).c_str(), back));
  EXPECT_EQ(back, &object);
}

struct DoubleCase {
  const char* text;
  bool ok;
  double stored;
};

void CheckDoubles(const std::vector<DoubleCase>& cases) {
  const double sentinel = 123.25;
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(std::string("text: '") + (c.text ? c.text : "(null)") + "'");
    double value = sentinel;
    EXPECT_EQ(qz::FromStringNoThrow(c.text, value), c.ok);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(std::isnan(value));
      EXPECT_EQ(std::signbit(value), std::signbit(c.stored));
    } else {
      EXPECT_EQ(value, c.stored);
      EXPECT_EQ(std::signbit(value), std::signbit(c.stored));
    }
  }
}

TEST(FromStringNoThrow, Double) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CheckDoubles({
      {" 1.#INF00\t", true, inf},
      {"-1.#INF00", true, -inf},
      {"1.#IND00", true, nan},
      {"-1.#IND00", true, std::copysign(nan, -1.0)},
      {"1.#inf00", false, 1.0},  // not the special text: the number 1, then junk
      {"1.#INF001", false, inf},
      {"inf", false, 0.0},
      {"nan", false, 0.0},
      {"infinity", false, 0.0},
      {"0x1p3", false, 0.0},
      {"1e999", false, inf},  // overflow
      {"-1e999", false, -inf},
      {"1e-999", true, 0.0},  // underflow is no failure
      {"-1e-400", true, -0.0},
      {"0.000003e-318", true, std::numeric_limits<double>::denorm_min()},  // the nearest subnormal
      {"2e-324", true, 0.0},  // below half the smallest subnormal
      {"4.9406564584124654e-324", true, std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", true, std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", false, inf},
      {"2.5e-3", true, 0.0025},
      {"3.0x", false, 3.0},
      {"+2", true, 2.0},
      {"- 2", false, 0.0},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {".", false, 0.0},
      {"1e", false, 1.0},
      {"1e+", false, 1.0},
      {"1.5E+3", true, 1500.0},
      {"1.2.3", false, 1.2},
      {"1,5", false, 1.0},
      {"  -0.000000 ", true, -0.0},
      {"   ", false, 0.0},
      {"\v1", false, 0.0},
      {"", false, 123.25},
      {nullptr, false, 123.25},
  });
}

// Decimal numbers are read and written the same way whatever the locale.
class GermanLocale : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE") == nullptr) {
      GTEST_SKIP() << "no German locale installed";
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(GermanLocale, DoublesUseTheDecimalPoint) {
  double value = 0;
  EXPECT_TRUE(qz::FromStringNoThrow("1.5", value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(qz::FromStringNoThrow("1,5", value));
  EXPECT_EQ(qz::ToStringInternal(1.5), "1.500000");
}

TEST(FromStringNoThrow, DoubleIsTheNearestDoubleOfEveryShape) {
  // Short numbers are read without std::from_chars; every number must still
  // give exactly the double from_chars gives. Texts around the limits of
  // that path (19 digits, 2^53, powers of ten 22 and -22, long exponents).
  std::vector<std::string> texts{"9007199254740992",     "9007199254740993",     "9007199254740994",
                                 "1234567890123456789",  "12345678901234567890", "0.1",
                                 "0.3",                  "1e22",                 "1e23",
                                 "9007199254740993e22",  "1e-22",                "1e-23",
                                 "4.35",                 "123456.7890123e-17",   "0000000000000000000001",
                                 "1e0022",               "1e00022",              "0.0000000000000000000001",
                                 "8.98846567431158e307", "2.2250738585072014e-308"};
  // And a fixed pseudo-random series of digits, points and exponents.
  uint64_t state = 12345;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const uint64_t length = 1 + next(21);
    const uint64_t point = next(length + 2);
    for (uint64_t d = 0; d < length; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next(10));
    }
    if (next(3) == 0) {
      text += next(2) ? "e-" : "e";
      text += std::to_string(next(30));
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected, std::chars_format::general);
    ASSERT_EQ(result.ec, std::errc()) << text;
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    for (const bool negative : {false, true}) {
      std::string withSign(negative ? 1 : 0, '-');
      withSign += text;
      double value = 0;
      ASSERT_TRUE(qz::FromStringNoThrow(withSign.c_str(), value)) << text;
      const double wanted = negative ? -expected : expected;
      ASSERT_EQ(std::memcmp(&value, &wanted, sizeof value), 0) << withSign;
    }
  }
}

TEST(ToStringInternalDouble, FixedSixDecimalsCutAt31Characters) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.500000"},
      {-0.0, "-0.000000"},
      {1e-7, "0.000000"},  // the log form keeps six decimals only
      {0.0000005, "0.000000"},
      {0.0000015, "0.000002"},
      {1e30, "1000000000000000019884624838656"},  // 31 characters of ...656.000000
      {-1e30, "-100000000000000001988462483865"},
      {123456789012345678.0, "123456789012345680.000000"},
      {inf, "1.#INF00"},
      {-inf, "-1.#INF00"},
      {nan, "1.#IND00"},
      {std::copysign(nan, -1.0), "-1.#IND00"},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::ToStringInternal(c.value), c.text) << c.text;
}

TEST(ToStringInternalDouble, SpecialTextsReadBack) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(),
                   std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0)}) {
    double back = 0;
    ASSERT_TRUE(qz::FromStringNoThrow(qz::ToStringInternal(v).c_str(), back)) << v;
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, v);
    }
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
}

TEST(ParseHexDigit, AcceptsExactlyTheHexDigits) {
  for (int c = 0; c < 256; ++c) {
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    unsigned char value = 200;
    EXPECT_EQ(qz::ParseHexDigit(static_cast<char>(c), value), expected >= 0) << c;
    EXPECT_EQ(value, expected >= 0 ? expected : 200) << c;
  }
}

TEST(GenerateRandomAbc123String, DrawsFromTheAlphabetThroughRand) {
  EXPECT_EQ(qz::GenerateRandomAbc123String(0), "");
  std::srand(7);
  std::string first = qz::GenerateRandomAbc123String(2000);
  std::srand(7);
  EXPECT_EQ(qz::GenerateRandomAbc123String(2000), first);  // the sequence of rand
  ASSERT_EQ(first.size(), 2000u);
  std::set<char> seen(first.begin(), first.end());
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (char c : seen) EXPECT_NE(alphabet.find(c), std::string::npos) << c;
  EXPECT_GT(seen.size(), 55u);  // 2000 draws from 62 characters miss almost none
}

TEST(StringWithLength, EmptyValuesHaveNoData) {
  for (const qz::StringWithLength& s :
       {qz::StringWithLength(), qz::StringWithLength(""), qz::StringWithLength(static_cast<const char*>(nullptr)),
        qz::StringWithLength(std::string())}) {
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_EQ(s[0], '\0');
  }
}

TEST(StringWithLength, OwnsACopyAndGuardsPositions) {
  std::string source = "abc";
  qz::StringWithLength s(source);
  source[0] = 'x';
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.length(), 3u);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s[2], 'c');
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(s[1000000], '\0');

  qz::StringWithLength copy(s);
  qz::StringWithLength assigned;
  assigned = s;
  s = "zz";
  EXPECT_STREQ(copy.c_str(), "abc");
  EXPECT_STREQ(assigned.c_str(), "abc");
  EXPECT_NE(copy.c_str(), assigned.c_str());
  EXPECT_STREQ(s.c_str(), "zz");
  EXPECT_EQ(s.length(), 2u);

  s = std::string("hello");
  EXPECT_STREQ(s.c_str(), "hello");
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.c_str(), nullptr);
  s = copy;
  EXPECT_STREQ(s.c_str(), "abc");
}

TEST(StringWithLength, SelfAssignmentAndEmbeddedNul) {
  qz::StringWithLength s("text");
  const qz::StringWithLength& alias = s;
  s = alias;
  EXPECT_STREQ(s.c_str(), "text");
  s = s.c_str();  // assigning its own characters
  EXPECT_STREQ(s.c_str(), "text");
  EXPECT_EQ(s.length(), 4u);

  // A NUL inside keeps the length; the characters after it read as NUL.
  qz::StringWithLength withNul("ab\0cd"s);
  EXPECT_EQ(withNul.length(), 5u);
  EXPECT_STREQ(withNul.c_str(), "ab");
  EXPECT_EQ(withNul[1], 'b');
  EXPECT_EQ(withNul[3], '\0');
  qz::StringWithLength copy(withNul);
  EXPECT_EQ(copy.length(), 5u);
  EXPECT_STREQ(copy.c_str(), "ab");
}

}  // namespace
