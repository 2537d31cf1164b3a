#include "qz_system/qz_string_conv.h"

#include <plstr.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace qz {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A failed read leaves the target at the value of the digits accepted so far.
template <class U>
bool ReadUnsigned(const char* text, U& value, bool allowLongSuffix) {
  static_assert(std::is_unsigned_v<U>);
  value = 0;
  if (text == nullptr) return false;
  const char* p = SkipBlanks(text);
  bool sawDigit = false;
  while (*p == '0') {
    ++p;
    sawDigit = true;
  }
  // Summed in a local (no store per digit). The first digits10 digits cannot
  // overflow; past them an overflow is found by the carry, not by a division
  // per digit.
  U sum = 0;
  for (int safe = std::numeric_limits<U>::digits10; safe > 0 && IsDigit(*p); --safe, ++p) {
    sum = static_cast<U>(sum * 10 + static_cast<U>(*p - '0'));
    sawDigit = true;
  }
  for (; IsDigit(*p); ++p) {
    const U digit = static_cast<U>(*p - '0');
    U next = 0;
    if (__builtin_mul_overflow(sum, U{10}, &next) || __builtin_add_overflow(next, digit, &next)) {
      value = sum;
      return false;
    }
    sum = next;
    sawDigit = true;
  }
  value = sum;
  if (!sawDigit) return false;
  if (allowLongSuffix && (*p == 'L' || *p == 'l')) ++p;
  return *SkipBlanks(p) == '\0';
}

// The sign, then the magnitude by the unsigned reader of the same width (which
// skips blanks again). The target changes only on success.
template <class S>
bool ReadSigned(const char* text, S& value, bool allowLongSuffix) {
  using U = std::make_unsigned_t<S>;
  if (text == nullptr) return false;
  const char* p = SkipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  U magnitude = 0;
  if (!ReadUnsigned(p, magnitude, allowLongSuffix)) return false;
  constexpr U kMax = static_cast<U>(std::numeric_limits<S>::max());
  if (!negative) {
    if (magnitude > kMax) return false;
    value = static_cast<S>(magnitude);
  } else if (magnitude == static_cast<U>(kMax + 1u)) {
    value = std::numeric_limits<S>::min();
  } else {
    if (magnitude > kMax) return false;
    value = static_cast<S>(-static_cast<S>(magnitude));
  }
  return true;
}

// The power of ten of the leading significant digit of a decimal number that
// std::from_chars found out of range: positive for an overflow, negative for
// an underflow (such numbers lie beyond 1e308 or below 1e-323).
long long LeadingDecimalExponent(const char* begin, const char* end) {
  const char* p = begin;
  if (*p == '+' || *p == '-') ++p;
  long long integerDigits = 0;  // significant ones, leading zeros skipped
  long long fractionZeros = 0;  // zeros right after the point before a significant digit
  bool significant = false;
  for (; p < end && IsDigit(*p); ++p) {
    if (*p != '0') significant = true;
    if (significant) ++integerDigits;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p) {
      if (significant) continue;
      if (*p != '0') {
        significant = true;
      } else {
        ++fractionZeros;
      }
    }
  }
  long long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; p < end && IsDigit(*p); ++p) {
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');  // far beyond any double
    }
    if (negative) exponent = -exponent;
  }
  return integerDigits > 0 ? exponent + integerDigits - 1 : exponent - fractionZeros - 1;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool EqualsNoCase(const std::string& text, const char* word) {
  std::size_t n = std::strlen(word);
  if (text.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (AsciiLower(text[i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

int CaseInsensitiveCompare(const std::string& a, const std::string& b) {
  return PL_strcasecmp(a.c_str(), b.c_str());
}

bool CaseInsensitiveLess(const std::string& a, const std::string& b) { return CaseInsensitiveCompare(a, b) < 0; }

bool CaseInsensitiveEqual(const std::string& a, const std::string& b) { return CaseInsensitiveCompare(a, b) == 0; }

unsigned int CaseInsensitiveHash(const std::string& text) {
  uint32_t hash = 0;
  for (char c : text) {
    int byte = static_cast<signed char>(c);
    if (byte >= 'a' && byte <= 'z') byte -= 32;
    hash += static_cast<uint32_t>(byte);
  }
  return hash;
}

std::string ToLower(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) result += AsciiLower(c);
  return result;
}

std::string ToUpper(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) result += AsciiUpper(c);
  return result;
}

std::string UrlEscape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      result += c;
    } else {
      unsigned char byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

bool ParseBooleanFromStringNoThrow(const std::string& text, bool& value) {
  std::size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  std::size_t begin = 0;
  while (begin < end && IsBlank(text[begin])) ++begin;
  std::size_t wordEnd = begin;
  while (wordEnd < end && !IsBlank(text[wordEnd])) ++wordEnd;
  for (std::size_t i = wordEnd; i < end; ++i) {
    if (!IsBlank(text[i])) return false;
  }
  std::string word = text.substr(begin, wordEnd - begin);
  for (const char* yes : {"true", "yes", "on", "1"}) {
    if (EqualsNoCase(word, yes)) {
      value = true;
      return true;
    }
  }
  for (const char* no : {"false", "no", "off", "0"}) {
    if (EqualsNoCase(word, no)) {
      value = false;
      return true;
    }
  }
  return false;
}

bool FromStringNoThrow(const char* text, unsigned char& value) { return ReadUnsigned(text, value, false); }
bool FromStringNoThrow(const char* text, unsigned short& value) { return ReadUnsigned(text, value, false); }
bool FromStringNoThrow(const char* text, unsigned int& value) { return ReadUnsigned(text, value, false); }
bool FromStringNoThrow(const char* text, unsigned long long& value) { return ReadUnsigned(text, value, true); }
bool FromStringNoThrow(const char* text, unsigned long& value) {
  static_assert(sizeof(unsigned long) == sizeof(unsigned long long));
  return ReadUnsigned(text, value, true);
}
bool FromStringNoThrow(const char* text, short& value) { return ReadSigned(text, value, false); }
bool FromStringNoThrow(const char* text, int& value) { return ReadSigned(text, value, false); }
bool FromStringNoThrow(const char* text, long long& value) { return ReadSigned(text, value, true); }
bool FromStringNoThrow(const char* text, long& value) {
  static_assert(sizeof(long) == sizeof(long long));
  return ReadSigned(text, value, true);
}

bool FromStringNoThrow(const char* text, char& value) {
  if (text == nullptr) return false;
  value = text[0];
  return text[0] != '\0' && text[1] == '\0';
}

bool FromStringNoThrow(const char* text, void*& value) {
  if (text == nullptr) return false;
  const char* p = text;
  // White space as the formatted scan knows it, in the "C" locale.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  auto isHex = [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHex(p[2])) p += 2;
  uintptr_t number = 0;
  auto result = std::from_chars(p, p + std::strlen(p), number, 16);
  if (result.ec != std::errc()) return false;  // no digit, or more than a pointer holds
  value = reinterpret_cast<void*>(number);
  return true;
}

bool FromStringNoThrow(const char* text, double& value) {
  if (text == nullptr || *text == '\0') return false;
  const char* p = SkipBlanks(text);
  bool special = false;
  // Every special text starts "1.#" or "-1.#": most numbers fail this at once.
  const char* one = *p == '-' ? p + 1 : p;
  if (one[0] == '1' && one[1] == '.' && one[2] == '#') {
    static const struct {
      const char* text;
      double value;
    } kSpecial[] = {
        {"1.#INF00", std::numeric_limits<double>::infinity()},
        {"-1.#INF00", -std::numeric_limits<double>::infinity()},
        {"1.#IND00", std::numeric_limits<double>::quiet_NaN()},
        {"-1.#IND00", std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0)},
    };
    for (const auto& s : kSpecial) {
      if (StartsWith(p, s.text)) {
        value = s.value;
        p += std::strlen(s.text);
        special = true;
        break;
      }
    }
  }
  if (!special) {
    // The grammar is checked here: from_chars alone would take "inf" and
    // "nan" and refuse a leading "+".
    const char* begin = p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* digits = p;
    // Digits, at most one point, digits. Their value as long as it fits 19
    // digits, and how many follow the point, are gathered on the way.
    uint64_t mantissa = 0;
    const char* whole = p;
    for (; IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    long long count = p - whole;
    long long fraction = 0;
    if (*p == '.') {
      const char* part = ++p;
      for (; IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      fraction = p - part;
      count += fraction;
    }
    if (count == 0) {
      value = 0;
      return false;
    }
    int exponent = 0;
    bool longExponent = false;
    if (*p == 'e' || *p == 'E') {
      const char* q = p + 1;
      bool negativeExponent = false;
      if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
      if (IsDigit(*q)) {
        for (; IsDigit(*q); ++q) {
          if (exponent < 10000) {
            exponent = exponent * 10 + (*q - '0');
          } else {
            longExponent = true;
          }
        }
        if (negativeExponent) exponent = -exponent;
        p = q;
      }
    }
    // When the digits and the power of ten are both exact doubles (at most 19
    // digits worth at most 2^53, a power within 10^-22..10^22), one
    // multiplication or division, rounded once, gives the nearest double, as
    // from_chars does; most numbers in texts are such.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const long long power = exponent - fraction;
    double magnitude = 0;
    if (count <= 19 && !longExponent && mantissa <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
      magnitude = power >= 0 ? static_cast<double>(mantissa) * kPowers[power]
                             : static_cast<double>(mantissa) / kPowers[-power];
    } else {
      auto result = std::from_chars(digits, p, magnitude, std::chars_format::general);
      if (result.ec == std::errc::result_out_of_range) {
        if (LeadingDecimalExponent(begin, p) > 0) {
          value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
          return false;
        }
        magnitude = 0;  // below the smallest subnormal
      } else if (result.ec != std::errc() || result.ptr != p) {
        value = 0;
        return false;
      }
    }
    value = negative ? -magnitude : magnitude;
  }
  return *SkipBlanks(p) == '\0';
}

bool ParseHexDigit(char c, unsigned char& value) {
  if (IsDigit(c)) {
    value = static_cast<unsigned char>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    value = static_cast<unsigned char>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    value = static_cast<unsigned char>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

std::string GenerateRandomAbc123String(unsigned int length) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string result;
  result.reserve(length);
  for (unsigned int i = 0; i < length; ++i) result += kAlphabet[std::rand() % 62];
  return result;
}

StringWithLength::StringWithLength(const char* text) {
  SetValue(text, text ? static_cast<unsigned int>(std::strlen(text)) : 0u);
}

StringWithLength::StringWithLength(const std::string& text) {
  SetValue(text.data(), static_cast<unsigned int>(text.size()));
}

StringWithLength::StringWithLength(const StringWithLength& other) {
  SetValue(other.m_length != 0 ? other.m_data : nullptr, other.m_length);
}

StringWithLength& StringWithLength::operator=(const char* text) {
  StringWithLength copy(text);
  Swap(copy);
  return *this;
}

StringWithLength& StringWithLength::operator=(const std::string& text) {
  StringWithLength copy(text);
  Swap(copy);
  return *this;
}

StringWithLength& StringWithLength::operator=(const StringWithLength& other) {
  StringWithLength copy(other);
  Swap(copy);
  return *this;
}

StringWithLength::~StringWithLength() { delete[] m_data; }

void StringWithLength::SetValue(const char* text, const unsigned int& length) {
  if (text != nullptr && length > 0) {
    unsigned int n = length;  // `length` may refer into this object
    char* data = new char[static_cast<std::size_t>(n) + 1]();
    for (unsigned int i = 0; i < n && text[i] != '\0'; ++i) data[i] = text[i];
    delete[] m_data;
    m_data = data;
    m_length = n;
  } else {
    delete[] m_data;
    m_data = nullptr;
    m_length = 0;
  }
}

void StringWithLength::Swap(StringWithLength& other) {
  std::swap(m_data, other.m_data);
  std::swap(m_length, other.m_length);
}

}  // namespace qz
