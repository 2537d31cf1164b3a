#include "qz_system/qz_optional_value.h"

#include <charconv>
#include <cmath>

namespace qz {

namespace {

// The same value, or both NaN; the sign counts (-0.0 is not 0.0).
bool SameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The shortest decimal text that reads back as exactly `value` (finite only:
// infinities and NaNs always read back from the log form).
std::string ShortestText(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string ValueType::DoubleText(double value) {
  std::string text = ToString(value);
  double back = 0;
  if (FromStringNoThrow(text.c_str(), back) && SameNumber(back, value)) return text;
  return ShortestText(value);
}

std::string ValueType::FloatText(float value) {
  std::string text = ToString(value);
  double back = 0;
  // The log form never exceeds the float's magnitude, so the narrowing is exact or rounds.
  if (FromStringNoThrow(text.c_str(), back) && SameNumber(static_cast<float>(back), value)) return text;
  return ShortestText(static_cast<double>(value));
}

}  // namespace qz
