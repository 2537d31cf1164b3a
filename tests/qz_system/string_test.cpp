#include "qz_system/qz_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "common/qz_test_util.h"

namespace {

using qz_test::Thrown;
using qz_test::Value;

using Bytes = std::vector<unsigned char>;

TEST(UrlUnescape, DecodesPlusAndPercentOnce) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain/text?x", "plain/text?x"},
      {"a+b", "a b"},
      {"%20", " "},
      {"%41%42c", "ABc"},
      {"%7e%7E", "~~"},
      {"%FF", "\xFF"},
      {"%25", "%"},      // a decoded percent is not decoded again
      {"%2541", "%41"},
      {"%2B", "+"},      // nor is a decoded plus turned into a blank
      {"%4gx", "\x04x"},  // one digit is a number too; both characters are passed over
  };
  for (const Case& c : cases) EXPECT_EQ(qz::UrlUnescape(c.text), c.expected) << c.text;
}

TEST(UrlUnescape, ShortOrNonHexEscapesFail) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"%", "Error: invalid url encoding (length)"},
      {"%4", "Error: invalid url encoding (length)"},
      {"abc%4", "Error: invalid url encoding (length)"},
      {"%zz", "Error: invalid url encoding (not hex digit)"},
      {"x%g1", "Error: invalid url encoding (not hex digit)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Thrown([&] { qz::UrlUnescape(c.text); }).what(), c.message) << c.text;
  }
}

TEST(ThrowFromStringError, NamesTypeAndValue) {
  qz::ExceptionType e = Thrown([] { qz::ThrowFromStringError("bool", "maybe"); });
  EXPECT_STREQ(e.what(), "Error: The value 'maybe' is not expected for type 'bool'");
  EXPECT_EQ(Value(e, "Type"), "bool");
  EXPECT_EQ(Value(e, "Value"), "maybe");
  EXPECT_EQ(e.GetErrorCode(), 0u);

  EXPECT_STREQ(Thrown([] { qz::ThrowFromStringError("int32", nullptr); }).what(),
               "Error: The value 'NULL' is not expected for type 'int32'");
}

TEST(ParseMemorySpec, NumberAndUnit) {
  struct Case {
    const char* spec;
    double total;
    double expected;
  } cases[] = {
      {"", 5.0, 0.0},
      {"512K", 0.0, 524288.0},
      {"512k", 0.0, 524288.0},
      {"1.5G", 0.0, 1610612736.0},
      {"3g", 0.0, 3.0 * 1073741824.0},
      {"100MB", 0.0, 104857600.0},  // characters after the unit are ignored
      {"2m", 0.0, 2097152.0},
      {"7B", 0.0, 7.0},
      {"7b", 0.0, 7.0},
      {"50%", 2000.0, 1000.0},
      {"12.5%", 800.0, 100.0},
      {"-1k", 0.0, -1024.0},
      {"  4K", 0.0, 4096.0},  // white space before the number
      {"1e3B", 0.0, 1000.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(qz::ParseMemorySpec(c.spec, c.total), c.expected) << c.spec;
}

TEST(ParseMemorySpec, MissingOrUnknownUnitFailsWithTheNumberRead) {
  struct Case {
    const char* spec;
    const char* value;
  } cases[] = {
      {"100", "100.000000"},    // no unit
      {"100 M", "100.000000"},  // the blank is read as the unit
      {"10X", "10.000000"},
      {"-2.5T", "-2.500000"},
      {"M", "0.000000"},        // no number
      {"   ", "0.000000"},
  };
  for (const Case& c : cases) {
    qz::ExceptionType e = Thrown([&] { qz::ParseMemorySpec(c.spec, 100.0); });
    EXPECT_EQ(std::string(e.what()), std::string("Error: Invalid memory specification value '") + c.value + "'")
        << c.spec;
    EXPECT_EQ(Value(e, "Value"), c.value);
  }
}

TEST(ParseMemorySpec, IgnoresTheProgramsLocale) {
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) german = std::setlocale(LC_ALL, "de_DE");
  if (german == nullptr) GTEST_SKIP() << "no German locale installed";
  double parsed = qz::ParseMemorySpec("1.5K", 0.0);
  std::string message = Thrown([] { qz::ParseMemorySpec("2.5", 0.0); }).what();
  std::setlocale(LC_ALL, "C");
  EXPECT_DOUBLE_EQ(parsed, 1536.0);
  EXPECT_EQ(message, "Error: Invalid memory specification value '2.500000'");
}

std::string Hex(const Bytes& data, uint32_t group, uint32_t line, uint32_t* written = nullptr) {
  uint32_t size = qz::GetToHexStringSize(static_cast<uint32_t>(data.size()), group, line);
  std::string out(size, '#');
  uint32_t n = qz::ToHexString(data.data(), static_cast<uint32_t>(data.size()), out.data(), size, group, line);
  EXPECT_EQ(out[n], '\0');
  if (written) *written = n;
  return out.substr(0, n);
}

TEST(ToHexString, GroupsAndLines) {
  Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t n = 0;
  EXPECT_EQ(Hex(eight, 2, 4, &n), "0102 0304\r\n0506 0708");
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(Hex(eight, 0, 0), "0102030405060708");
  EXPECT_EQ(Hex(eight, 3, 0), "010203 040506 0708");
  EXPECT_EQ(Hex(eight, 0, 3), "010203\r\n040506\r\n0708");
  EXPECT_EQ(Hex(eight, 8, 8), "0102030405060708");  // nothing follows the last pair
  EXPECT_EQ(Hex(Bytes{0x00, 0xAB, 0xFF, 0x5c}, 1, 0), "00 AB FF 5C");
}

TEST(ToHexString, NeedsExactlyOneMoreThanItWrites) {
  // The computed size always suffices; one byte less than the text plus NUL
  // fails without writing past the given length.
  Bytes data(37);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  for (uint32_t length : {0u, 1u, 2u, 5u, 16u, 37u}) {
    for (uint32_t group : {0u, 1u, 2u, 4u}) {
      for (uint32_t line : {0u, 1u, 3u, 8u}) {
        uint32_t size = qz::GetToHexStringSize(length, group, line);
        std::string out(size + 1, '#');
        uint32_t n = qz::ToHexString(data.data(), length, out.data(), size, group, line);
        ASSERT_LT(n, size);
        EXPECT_EQ(std::strlen(out.c_str()), n);

        std::string tight(n + 1, '#');
        EXPECT_EQ(qz::ToHexString(data.data(), length, tight.data(), n + 1, group, line), n);
        EXPECT_EQ(tight.substr(0, n), out.substr(0, n));

        std::string shortBuffer(n + 1, '#');
        qz::ExceptionType e = Thrown([&] { qz::ToHexString(data.data(), length, shortBuffer.data(), n, group, line); });
        EXPECT_EQ(e.GetErrorCode(), 1006u);
        EXPECT_EQ(Value(e, "Size"), std::to_string(n));
        EXPECT_EQ(shortBuffer[n], '#') << "wrote past the given length";
      }
    }
  }
}

TEST(ToHexString, NoBytesWritesOnlyTheTerminator) {
  char out[2] = {'#', '#'};
  EXPECT_EQ(qz::ToHexString(nullptr, 0, out, 1, 2, 4), 0u);
  EXPECT_EQ(out[0], '\0');
  qz::ExceptionType e = Thrown([] { qz::ToHexString(nullptr, 0, nullptr, 0, 0, 0); });
  EXPECT_STREQ(e.what(), "Error Q1006: Buffer size 0 bytes is too small.");
}

TEST(ToHexString, OutputBeforeTheFailureStays) {
  Bytes data = {0xDE, 0xAD, 0xBE, 0xEF};
  char out[8];
  std::memset(out, '#', sizeof out);
  Thrown([&] { qz::ToHexString(data.data(), 4, out, 6, 0, 0); });
  EXPECT_EQ(std::string(out, 4), "DEAD");
}

Bytes FromHex(const char* text, uint32_t room) {
  Bytes out(room + 1, 0xEE);
  uint32_t n = qz::FromHexString(text, out.data(), room);
  EXPECT_EQ(out[room], 0xEE) << "wrote past the given length";
  out.resize(n);
  return out;
}

TEST(FromHexString, PairsAcrossWhiteSpace) {
  EXPECT_EQ(FromHex("0A b1", 8), (Bytes{0x0A, 0xB1}));
  EXPECT_EQ(FromHex("0 A", 8), (Bytes{0x0A}));
  EXPECT_EQ(FromHex("\tDe\r\nAD\n", 8), (Bytes{0xDE, 0xAD}));
  EXPECT_EQ(FromHex("", 0), Bytes{});
  EXPECT_EQ(FromHex(" \t\r\n", 0), Bytes{});
  EXPECT_EQ(FromHex(nullptr, 0), Bytes{});
  EXPECT_EQ(FromHex("00ff7F", 3), (Bytes{0x00, 0xFF, 0x7F}));  // the whole output may be used
  EXPECT_EQ(qz::GetFromHexStringSize("00ff7F"), 4u);
  EXPECT_EQ(qz::GetFromHexStringSize(""), 1u);
}

TEST(FromHexString, Failures) {
  unsigned char out[4] = {};
  qz::ExceptionType odd = Thrown([&] { qz::FromHexString("ABC", out, 4); });
  EXPECT_STREQ(odd.what(), "Error: Blob value of 'ABC' is invalid. Value contains an odd number of hex characters.");

  qz::ExceptionType bad = Thrown([&] { qz::FromHexString("0G", out, 4); });
  EXPECT_STREQ(bad.what(), "Error: Blob hex string '0G' contains invalid character 'G' at offset 1");
  EXPECT_EQ(Value(bad, "HexStr"), "0G");
  EXPECT_EQ(Value(bad, "Value"), "G");
  EXPECT_EQ(Value(bad, "offset"), "1");

  std::memset(out, 0, sizeof out);
  qz::ExceptionType full = Thrown([&] { qz::FromHexString("0102 03", out, 2); });
  EXPECT_STREQ(full.what(), "Error Q1006: Buffer size 2 bytes is too small.");
  EXPECT_EQ(out[0], 0x01);  // what was stored before stays
  EXPECT_EQ(out[1], 0x02);
  EXPECT_EQ(out[2], 0x00);
}

TEST(HexString, RoundTripsEveryByte) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::string text = Hex(all, 4, 32);
  uint32_t room = qz::GetFromHexStringSize(text.c_str());
  EXPECT_EQ(FromHex(text.c_str(), room), all);
}

TEST(ParseStringWithSlashes, Escapes) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\\tb", "a\tb"},
      {"\\\\", "\\"},
      {"\\f\\n\\r\\t\\v", "\f\n\r\t\v"},
      {"\\x41", "A"},
      {"\\x7e\\x7E", "~~"},
      {"\\x00z", std::string("\0z", 2)},
      {"\\x411", "A1"},  // exactly two digits
      {"\\\\n", "\\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::ParseStringWithSlashes(c.text), c.expected) << c.text;
  EXPECT_EQ(qz::ParseStringWithSlashes(nullptr), "");
}

TEST(ParseStringWithSlashes, BadEscapesNameTheSequence) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"a\\qb", "Error: Invalid escape sequence '\\q' in 'a\\qb'"},
      {"\\a", "Error: Invalid escape sequence '\\a' in '\\a'"},
      {"\\0", "Error: Invalid escape sequence '\\0' in '\\0'"},
      {"\\\"", "Error: Invalid escape sequence '\\\"' in '\\\"'"},
      {"\\xg1", "Error: Invalid escape sequence '\\xg' in '\\xg1'"},
      {"\\x4z", "Error: Invalid escape sequence '\\x4z' in '\\x4z'"},
      {"\\", "Error: Unexpected end of string in '\\'"},
      {"ab\\x", "Error: Unexpected end of string in 'ab\\x'"},
      {"\\x4", "Error: Unexpected end of string in '\\x4'"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Thrown([&] { qz::ParseStringWithSlashes(c.text); }).what(), c.message) << c.text;
  }
  qz::ExceptionType e = Thrown([] { qz::ParseStringWithSlashes("\\x4z"); });
  EXPECT_EQ(Value(e, "ch1"), "4");
  EXPECT_EQ(Value(e, "ch2"), "z");
  EXPECT_EQ(Value(e, "str"), "\\x4z");
  EXPECT_EQ(Value(Thrown([] { qz::ParseStringWithSlashes("\\q"); }), "ch"), "q");
}

TEST(Split, CutsAtEachSeparatorCharacter) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* separators;
    bool trim;
    Pieces expected;
  } cases[] = {
      {"a,,b", ",", false, {"a", "", "b"}},
      {"a;b,c", ",;", false, {"a", "b", "c"}},
      {"", ",", false, {""}},
      {",a,", ",", false, {"", "a", ""}},
      {",", ",", false, {"", ""}},
      {"a,;b", ";,", false, {"a", "", "b"}},  // each character on its own, not the pair
      {"abc", "", false, {"abc"}},
      {" a , \tb\r\n,  ", ",", true, {"a", "b", ""}},
      {" a , b ", ",", false, {" a ", " b "}},
      {"SSL3 TLS1", " ", true, {"SSL3", "TLS1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::Split(c.text, c.separators, c.trim), c.expected) << c.text;
}

}  // namespace
