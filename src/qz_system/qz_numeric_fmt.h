#ifndef QZ_SYSTEM_QZ_NUMERIC_FMT_H
#define QZ_SYSTEM_QZ_NUMERIC_FMT_H

// Numbers as text under numeric format models such as "9,999.99", "FM0.000",
// "$999", "999S" or "S9.99EEEE" (letters in either case). Every conversion is
// locale-independent: the decimal element is always "." and the group
// separator always ",".

#include <cstdint>
#include <string>

#include "qz_system/qz_system_export.h"

namespace qz {

// `value` formatted under `model`. The empty model gives the scientific form
// with 16 decimals, "-1.2345000000000000e+03". A number that does not fit the
// model, an infinite value without "EEEE" and a value that is not a number give
// the overflow text, "#" repeated (model length + 1) times, and log nothing; a
// model that cannot be applied gives the overflow text too and is logged at
// level Error. Throws nothing but allocation failures. Thread-safe.
QZ_SYSTEM_EXPORT std::string NumberToString(double value, const std::string& model);

// The work of one NumberToString call, open for tests. One parser per
// conversion; not to be shared between threads.
class QZ_SYSTEM_EXPORT NumericFormatParser {
 public:
  explicit NumericFormatParser(double value);

  // The value under `model` (not empty), or the overflow text; see
  // NumberToString.
  std::string ParseToString(const std::string& model);

  // Sets the number text to `value` printed with `format`, a single conversion
  // "%[width][.precision][l]" followed by "e", "E", "f" or "F", leading blanks
  // removed and a zero-led three-digit exponent cut to two digits. A format
  // that prints nothing or needs more than 99 characters is logged and thrown
  // as qz::ExceptionType (QZ_SERVER_EXPRESSION_COULD_NOT_WRITE).
  void NormalizeNumericString(double value, const char* format);
  const std::string& GetNumberText() const { return m_number_text; }

 private:
  std::string Overflow() const;

  double m_value;
  int32_t m_digits_written = 0;
  char m_last_element = 0;
  std::string m_result;
  std::string m_number_text;
  std::string m_model;
};

}  // namespace qz

#endif
