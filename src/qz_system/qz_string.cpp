#include "qz_system/qz_string.h"

#include <locale.h>
#include <stdlib.h>

#include <boost/tokenizer.hpp>
#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c) {
  unsigned char value;
  return ParseHexDigit(c, value) ? value : -1;
}

bool IsBlankOrLineEnd(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string TrimBlanksAndLineEnds(const std::string& text) {
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && IsBlankOrLineEnd(text[begin])) ++begin;
  while (end > begin && IsBlankOrLineEnd(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Numbers in settings are written with a decimal point whatever locale the
// program runs under.
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale;
}

[[noreturn]] void ThrowBufferTooSmall(uint32_t outputLength) {
  QZ_LOG_THROW(nullptr, QZ_GENERIC_BUFFER_IS_TOO_SMALL, Error) { log["Size"] = outputLength; }
  QZ_UNREACHABLE();
}

}  // namespace

std::string UrlUnescape(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) {
        QZ_LOG_THROW(nullptr, "invalid url encoding (length)", Error) {}
      }
      // At most two digits, stopping at the first character that is none.
      int value = HexDigitValue(text[i + 1]);
      if (value < 0) {
        QZ_LOG_THROW(nullptr, "invalid url encoding (not hex digit)", Error) {}
      }
      int second = HexDigitValue(text[i + 2]);
      if (second >= 0) value = value * 16 + second;
      result += static_cast<char>(value);
      i += 2;
    } else if (c == '+') {
      result += ' ';
    } else {
      result += c;
    }
  }
  return result;
}

void ThrowFromStringError(const std::string& type, const char* value) {
  QZ_LOG_THROW(nullptr, "The value '{Value}' is not expected for type '{Type}'", Error) {
    log["Type"] = type;
    log["Value"] = value;
  }
  QZ_UNREACHABLE();
}

double ParseMemorySpec(const std::string& spec, const double& total) {
  if (spec.empty()) return 0;
  const char* start = spec.c_str();
  char* end = nullptr;
  double number = strtod_l(start, &end, CLocale());
  bool haveNumber = end != start;
  if (!haveNumber) number = 0;
  if (haveNumber && *end != '\0') {
    switch (*end) {
      case '%':
        return total * number / 100;
      case 'B':
      case 'b':
        return number;
      case 'K':
      case 'k':
        return number * 1024.0;
      case 'M':
      case 'm':
        return number * 1048576.0;
      case 'G':
      case 'g':
        return number * 1073741824.0;
      default:
        break;
    }
  }
  QZ_LOG_THROW(nullptr, "Invalid memory specification value '{Value}'", Error) { log["Value"] = number; }
  QZ_UNREACHABLE();
}

uint32_t GetToHexStringSize(uint32_t length, uint32_t groupSize, uint32_t lineSize) {
  uint32_t size = 2 * length;
  if (groupSize != 0) size += length / groupSize + 1;
  if (lineSize != 0) {
    size += 2 * (length / lineSize) + 3;
  } else {
    size += 1;
  }
  return size;
}

uint32_t ToHexString(const unsigned char* data, uint32_t length, char* output, uint32_t outputLength,
                     uint32_t groupSize, uint32_t lineSize) {
  static const char kDigits[] = "0123456789ABCDEF";
  // 64-bit positions, so that the room checks cannot wrap around.
  uint64_t i = 0;
  uint32_t lineCount = 0;
  uint32_t groupCount = 0;
  for (uint32_t n = 0; n < length; ++n) {
    if (lineSize != 0 && lineCount >= lineSize) {
      if (outputLength < i + 3) ThrowBufferTooSmall(outputLength);
      output[i++] = '\r';
      output[i++] = '\n';
      lineCount = 0;
      groupCount = 0;
    }
    if (groupSize != 0 && groupCount >= groupSize) {
      if (outputLength < i + 2) ThrowBufferTooSmall(outputLength);
      output[i++] = ' ';
      groupCount = 0;
    }
    if (outputLength < i + 3) ThrowBufferTooSmall(outputLength);
    output[i++] = kDigits[data[n] >> 4];
    output[i++] = kDigits[data[n] & 0x0F];
    ++lineCount;
    ++groupCount;
  }
  if (outputLength < i + 1) ThrowBufferTooSmall(outputLength);
  output[i] = '\0';
  return static_cast<uint32_t>(i);
}

uint32_t GetFromHexStringSize(const char* text) {
  return static_cast<uint32_t>((text ? std::strlen(text) : 0) / 2 + 1);
}

uint32_t FromHexString(const char* text, unsigned char* output, uint32_t outputLength) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  uint32_t stored = 0;
  int high = -1;  // the first digit of a pair, while the pair is open
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (IsBlankOrLineEnd(c)) continue;
    int digit = HexDigitValue(c);
    if (digit < 0) {
      QZ_LOG_THROW(nullptr, "Blob hex string '{HexStr}' contains invalid character '{Value}' at offset {offset}",
                   Error) {
        log["HexStr"] = text;
        log["Value"] = c;
        log["offset"] = static_cast<unsigned long long>(i);
      }
    }
    if (high < 0) {
      high = digit;
      continue;
    }
    if (stored >= outputLength) ThrowBufferTooSmall(outputLength);
    output[stored++] = static_cast<unsigned char>(high * 16 + digit);
    high = -1;
  }
  if (high >= 0) {
    QZ_LOG_THROW(nullptr, "Blob value of '{Value}' is invalid. Value contains an odd number of hex characters.",
                 Error) {
      log["Value"] = text;
    }
  }
  return stored;
}

std::string ParseStringWithSlashes(const char* text) {
  std::string result;
  if (text == nullptr) return result;
  result.reserve(std::strlen(text));
  enum class State { Plain, Escape, Hex1, Hex2 } state = State::Plain;
  int high = 0;
  char first = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    switch (state) {
      case State::Plain:
        if (c == '\\') {
          state = State::Escape;
        } else {
          result += c;
        }
        break;
      case State::Escape:
        state = State::Plain;
        switch (c) {
          case '\\': result += '\\'; break;
          case 'f': result += '\f'; break;
          case 'n': result += '\n'; break;
          case 'r': result += '\r'; break;
          case 't': result += '\t'; break;
          case 'v': result += '\v'; break;
          case 'x': state = State::Hex1; break;
          default:
            // A backslash right before a placeholder would make its brace
            // literal, so the backslash is filled in as a value of its own.
            QZ_LOG_THROW(nullptr, "Invalid escape sequence '{Backslash}{ch}' in '{str}'", Error) {
              log["Backslash"] = '\\';
              log["ch"] = c;
              log["str"] = text;
            }
        }
        break;
      case State::Hex1:
        high = HexDigitValue(c);
        if (high < 0) {
          QZ_LOG_THROW(nullptr, "Invalid escape sequence '\\x{ch}' in '{str}'", Error) {
            log["ch"] = c;
            log["str"] = text;
          }
        }
        first = c;
        state = State::Hex2;
        break;
      case State::Hex2: {
        int low = HexDigitValue(c);
        if (low < 0) {
          QZ_LOG_THROW(nullptr, "Invalid escape sequence '\\x{ch1}{ch2}' in '{str}'", Error) {
            log["ch1"] = first;
            log["ch2"] = c;
            log["str"] = text;
          }
        }
        result += static_cast<char>(high * 16 + low);
        state = State::Plain;
        break;
      }
    }
  }
  if (state != State::Plain) {
    QZ_LOG_THROW(nullptr, "Unexpected end of string in '{str}'", Error) { log["str"] = text; }
  }
  return result;
}

std::vector<std::string> Split(const std::string& text, const std::string& separators, bool trim) {
  boost::char_separator<char> separator(separators.c_str(), "", boost::keep_empty_tokens);
  boost::tokenizer<boost::char_separator<char>> tokens(text, separator);
  std::vector<std::string> pieces;
  for (const std::string& token : tokens) pieces.push_back(trim ? TrimBlanksAndLineEnds(token) : token);
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

}  // namespace qz
