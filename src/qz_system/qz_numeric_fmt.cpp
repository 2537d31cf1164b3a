#include "qz_system/qz_numeric_fmt.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"

namespace qz {

namespace {

// The print buffers of the two forms, terminator included. A text that would
// not fit is refused, never cut.
constexpr int kNormalizedBufferSize = 100;
constexpr int kNumberBufferSize = 1024;
// Callers refuse widths from kNumberBufferSize up, so precisions stay below.
constexpr int kMaxPrecision = kNumberBufferSize;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// printf's "%.*f", "%.*e" and "%.*E" without the locale. Correctly rounded, so
// exact binary ties go to the even digit as with glibc: 0.125 at two decimals
// is "0.12", 0.375 is "0.38".
std::string PrintDouble(double value, std::chars_format format, int precision, bool upper) {
  char buffer[kMaxPrecision + 400];  // a sign, 309 integer digits, the point, the exponent
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (result.ec != std::errc()) return {};
  std::string text(buffer, result.ptr);
  if (upper) std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
  return text;
}

std::string PadLeft(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// The text of a printf conversion, for messages.
std::string ConversionText(int width, int precision, const char* type) {
  std::string text(1, '%');
  text += ToString(width);
  if (precision >= 0) {
    text += '.';
    text += ToString(precision);
  }
  text += type;
  return text;
}

struct Conversion {
  int width = 0;
  int precision = 6;
  char type = 0;
};

// Reads "%[width][.precision][l]" and one of "eEfF", with nothing around it.
bool ParseConversion(const char* format, Conversion& conversion) {
  if (format == nullptr || *format != '%') return false;
  const char* p = format + 1;
  auto number = [&p](int& n) {
    n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = std::min(n * 10 + (*p - '0'), kNumberBufferSize);
  };
  if (*p >= '1' && *p <= '9') number(conversion.width);  // a leading "0" would be a flag
  if (*p == '.') {
    ++p;
    number(conversion.precision);
  }
  if (*p == 'l') ++p;
  if (*p != 'e' && *p != 'E' && *p != 'f' && *p != 'F') return false;
  conversion.type = *p++;
  return *p == '\0';
}

}  // namespace

std::string NumberToString(double value, const std::string& model) {
  NumericFormatParser parser(value);
  if (!model.empty()) return parser.ParseToString(model);
  parser.NormalizeNumericString(value, "%17.16le");
  return parser.GetNumberText();
}

NumericFormatParser::NumericFormatParser(double value) : m_value(value) {}

std::string NumericFormatParser::Overflow() const { return std::string(m_model.size() + 1, '#'); }

void NumericFormatParser::NormalizeNumericString(double value, const char* format) {
  Conversion conversion;
  std::string text;
  if (ParseConversion(format, conversion) && conversion.width < kNormalizedBufferSize &&
      conversion.precision < kNormalizedBufferSize) {
    bool fixed = conversion.type == 'f' || conversion.type == 'F';
    text = PrintDouble(value, fixed ? std::chars_format::fixed : std::chars_format::scientific, conversion.precision,
                       conversion.type == 'E' || conversion.type == 'F');
    // The width only adds leading blanks, which are dropped below anyway.
    if (std::max(static_cast<int>(text.size()), conversion.width) >= kNormalizedBufferSize) text.clear();
  }
  if (text.empty()) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_COULD_NOT_WRITE, Error) {
      log["type"] = "Float";
      log["value"] = ToStringInternal(value);
      log["buf_size"] = kNormalizedBufferSize;
      log["format"] = format;
    }
  }
  // Some formatters always print three exponent digits; keep two unless needed.
  std::string::size_type e = text.find('e');
  if (e != std::string::npos && text.size() - e != 4 && e + 2 < text.size() && text[e + 2] == '0') {
    text.erase(e + 2, 1);
  }
  m_number_text = text;
}

std::string NumericFormatParser::ParseToString(const std::string& model) {
  m_model = model;
  std::transform(m_model.begin(), m_model.end(), m_model.begin(), AsciiUpper);
  m_digits_written = 0;
  m_last_element = 0;
  m_result.clear();
  m_number_text.clear();
  const std::string& fmt = m_model;
  const std::string::size_type length = fmt.size();

  int integer_positions = 0;
  int fraction_positions = 0;
  bool in_fraction = false;
  for (char c : fmt) {
    if (c == '.' || c == 'D') {
      in_fraction = true;
    } else if (c == '9' || c == '0') {
      ++(in_fraction ? fraction_positions : integer_positions);
    }
  }

  // "FM" may open the model and may follow a leading "S".
  std::string::size_type pos = 0;
  auto skip_fm = [&fmt, &pos, length] {
    if (pos >= length || fmt[pos] != 'F') return true;
    if (pos + 1 >= length || fmt[pos + 1] != 'M') return false;
    pos += 2;
    return true;
  };
  bool fm_ok = skip_fm();
  bool leading_s = false;
  bool trailing_s = false;
  const bool negative = m_value < 0;
  if (fm_ok) {
    leading_s = pos < length && fmt[pos] == 'S';
    trailing_s = length > 0 && fmt.back() == 'S';
    if (leading_s && trailing_s) {
      QZ_LOG(this, "Numeric format model contains both leading and trailing sign 'S' in format model: \"{fmt}\"",
             Error) {
        log["fmt"] = fmt;
      }
      return Overflow();
    }
    if (leading_s) {
      m_result.assign(1, negative ? '-' : '+');
      ++pos;
    } else if (!trailing_s) {
      m_result.assign(1, negative ? '-' : ' ');
    }
    fm_ok = skip_fm();
  }
  if (!fm_ok) {
    QZ_LOG(this, "Numeric format model contains invalid characters in model: \"{fmt}\"", Error) { log["fmt"] = fmt; }
    return Overflow();
  }

  if (fmt.find('E') != std::string::npos) {
    std::string::size_type eeee = fmt.find("EEEE");
    if (eeee == std::string::npos) {
      QZ_LOG(this, "Numeric scientific notation format MUST consist of \"EEEE\": \"{fmt}\"", Error) {
        log["fmt"] = fmt;
      }
      return Overflow();
    }
    if (eeee != length - 4) {
      QZ_LOG(this, "Numeric scientific notation format MUST be at end of format model: \"{fmt}\"", Error) {
        log["fmt"] = fmt;
      }
      return Overflow();
    }
    if (fmt.find(',') != std::string::npos) {
      QZ_LOG(this, "Numeric scientific notation format contains invalid characters ',' in format model: \"{fmt}\"",
             Error) {
        log["fmt"] = fmt;
      }
      return Overflow();
    }
    if (std::isnan(m_value)) return Overflow();
    const int width = fraction_positions + integer_positions + 6;
    std::string text;
    if (width < kNumberBufferSize) text = PrintDouble(m_value, std::chars_format::scientific, fraction_positions, true);
    if (text.empty() || static_cast<int>(text.size()) >= kNumberBufferSize) {
      QZ_LOG(this, QZ_SERVER_EXPRESSION_COULD_NOT_WRITE, Error) {
        log["type"] = "Float";
        log["value"] = ToStringInternal(m_value);
        log["format"] = ConversionText(width, fraction_positions, "lE");
        log["buf_size"] = kNumberBufferSize;
        log["fmt"] = fmt;
      }
      return Overflow();
    }
    // A three-digit exponent with a leading zero gets two digits.
    if (text.size() >= 3 && text[text.size() - 3] == '0') text.erase(text.size() - 3, 1);
    return text;  // the sign element, "$" and "FM" change nothing here
  }

  // Magnitude: a rough digit count that catches most numbers too large for
  // the model before anything is printed.
  if (std::isnan(m_value)) return Overflow();
  const double magnitude = std::fabs(m_value);
  double estimate = 1;
  if (magnitude >= 1) {
    estimate = std::ceil(std::log10(magnitude));
  } else if (magnitude > 0) {
    estimate = std::ceil(-std::log10(magnitude));  // 1 / magnitude is infinite for the smallest subnormals
  }
  int32_t digits;
  try {
    digits = boost::numeric_cast<int32_t>(estimate);
  } catch (const boost::numeric::bad_numeric_cast&) {
    return Overflow();  // an infinite value
  }
  if (magnitude > 1 && digits > integer_positions) return Overflow();

  std::string conversion;
  if (fraction_positions > 0) {
    const int width = fraction_positions + integer_positions + 1;
    conversion = ConversionText(width, fraction_positions, "lf");
    if (width < kNumberBufferSize) {
      m_number_text = PadLeft(PrintDouble(magnitude, std::chars_format::fixed, fraction_positions, false), width);
    }
  } else {
    // Half away from zero, unlike the fixed print above (2.5 gives 3, while
    // 0.125 at two decimals gives 0.12).
    const double rounded = m_value >= 0 ? m_value + 0.5 : m_value - 0.5;
    int64_t whole;
    try {
      whole = boost::numeric_cast<int64_t>(rounded);
    } catch (const boost::numeric::bad_numeric_cast& e) {
      QZ_LOG(this,
             "Numeric format model: the rounded value does not fit a 64-bit integer ({reason}). "
             "Format:\"{fmt}\", value={value}",
             Error) {
        log["reason"] = e.what();
        log["fmt"] = fmt;
        log["value"] = ToStringInternal(m_value);
      }
      return Overflow();
    }
    conversion = ConversionText(integer_positions, -1, "lld");
    if (integer_positions < kNumberBufferSize) {
      // Negated as unsigned: the magnitude of the lowest 64-bit value has no signed form.
      uint64_t whole_magnitude = whole < 0 ? uint64_t{0} - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
      m_number_text = PadLeft(ToString(static_cast<unsigned long long>(whole_magnitude)), integer_positions);
    }
  }
  if (m_number_text.empty() || static_cast<int>(m_number_text.size()) >= kNumberBufferSize) {
    QZ_LOG(this, QZ_SERVER_EXPRESSION_COULD_NOT_WRITE, Error) {
      log["type"] = "Float";
      log["value"] = ToStringInternal(m_value);
      log["format"] = conversion;
      log["buf_size"] = kNumberBufferSize;
      log["fmt"] = fmt;
    }
    return Overflow();
  }
  if (std::string::size_type first = m_number_text.find_first_not_of(' ');
      first != std::string::npos && m_number_text[first] == '0') {
    m_number_text[first] = ' ';
  }

  // The elements, each taking its characters of the number text in turn.
  const std::string& number = m_number_text;
  std::string::size_type p = 0;
  int digit_elements = 0;
  int integers_left = integer_positions;
  bool zero = false;
  for (std::string::size_type at = pos; at < length; ++at) {
    const char c = fmt[at];
    switch (c) {
      case '$':
      case 'F':
      case 'M':
        break;
      case '9':
      case '0': {
        if (c == '0') zero = true;
        ++digit_elements;
        // Cannot run out: the number text has a character for every digit position.
        if (p >= number.size()) return Overflow();
        const char digit = number[p++];
        if (integers_left > 0) {
          if (digit != ' ') {
            m_result += digit;
            zero = true;
            ++m_digits_written;
          } else if (zero) {
            m_result += '0';
            ++m_digits_written;
          } else if (integers_left == 1 && fraction_positions == 0) {
            m_result += '0';  // a zero before nothing
          } else {
            m_result += ' ';
          }
          if (--integers_left == 0) zero = true;
        } else {
          m_result += digit;
          ++m_digits_written;
        }
        break;
      }
      case '.':
      case 'D':
        m_result += '.';
        if (p < number.size()) {
          if (number[p] != '.') {
            QZ_LOG(this,
                   "Numeric format model: The number does not line up with the decimal element of the format "
                   "model. Format:\"{fmt}\", value={value}",
                   Error) {
              log["fmt"] = fmt;
              log["value"] = ToStringInternal(m_value);
            }
            return Overflow();
          }
          ++p;
        }
        break;
      case ',':
        if (digit_elements == 0) {
          QZ_LOG(this,
                 "Numeric format model: A comma element cannot begin a format model. Format:\"{fmt}\", value={value}",
                 Error) {
            log["fmt"] = fmt;
            log["value"] = ToStringInternal(m_value);
          }
          return Overflow();
        }
        if (m_last_element == '.' || m_last_element == 'D') {
          QZ_LOG(this, "Numeric format model: A comma element cannot follow a period. Format:\"{fmt}\", value={value}",
                 Error) {
            log["fmt"] = fmt;
            log["value"] = ToStringInternal(m_value);
          }
          return Overflow();
        }
        if (m_digits_written == 0) {
          m_result += ' ';  // no digit yet: a blank, and not recorded
          continue;
        }
        m_result += ',';
        break;
      case 'S':
        if (at != length - 1) {
          QZ_LOG(this, "Numeric Format Model: 'S' must be at beginning or end of model. Format \"{fmt}\"", Error) {
            log["fmt"] = fmt;
          }
          return Overflow();
        }
        break;
      default:
        QZ_LOG(this, "Numeric format model contain invalid character \"{char}\", model: \"{fmt}\"", Error) {
          log["char"] = c;
          log["fmt"] = fmt;
        }
        return Overflow();
    }
    m_last_element = c;
  }

  if (p != number.size()) return Overflow();  // more digits than the model has room for

  if (fmt.find('$') != std::string::npos) {
    std::string::size_type at = 0;
    if (at < m_result.size() && (m_result[at] == '+' || m_result[at] == '-')) ++at;
    while (at < m_result.size() && m_result[at] == ' ') ++at;
    m_result.insert(at, 1, '$');
  }
  if (trailing_s && !leading_s) {
    m_result += negative ? '-' : '+';
  } else if (!m_result.empty() && (m_result[0] == '-' || m_result[0] == '+')) {
    // The sign moves up to the first character that is not a blank.
    std::string::size_type first = m_result.find_first_not_of(' ', 1);
    if (first != std::string::npos && first > 1) {
      m_result[first - 1] = m_result[0];
      m_result[0] = ' ';
    }
  }
  std::string::size_type fm = fmt.find("FM");
  if (fm == 0 || fm == 1) {
    std::string::size_type first = m_result.find_first_not_of(' ');
    if (first == std::string::npos) {
      m_result.clear();
    } else {
      m_result = m_result.substr(first, m_result.find_last_not_of(' ') - first + 1);
    }
  } else if (fm != std::string::npos) {
    QZ_LOG(this, "Numeric format model: The \"FM\" element must begin a format model. Format:\"{fmt}\", value={value}",
           Error) {
      log["fmt"] = fmt;
      log["value"] = ToStringInternal(m_value);
    }
    return Overflow();
  }
  return m_result;
}

}  // namespace qz
