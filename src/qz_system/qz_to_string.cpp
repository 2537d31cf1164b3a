#include "qz_system/qz_to_string.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qz {

namespace {

template <class T>
std::string IntegerText(T value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string ToStringInternal(char value) { return std::string(1, value); }
std::string ToStringInternal(long value) { return IntegerText(value); }
std::string ToStringInternal(unsigned long value) { return IntegerText(value); }
std::string ToStringInternal(long long value) { return IntegerText(value); }
std::string ToStringInternal(unsigned long long value) { return IntegerText(value); }

std::string ToStringInternal(const void* value) {
  char buffer[2 + 16];
  buffer[0] = '0';
  buffer[1] = 'x';
  auto result = std::to_chars(buffer + 2, buffer + sizeof buffer, reinterpret_cast<uintptr_t>(value), 16);
  return std::string(buffer, result.ptr);
}

std::string ToStringInternal(const double& value) {
  if (std::isinf(value)) return value > 0 ? "1.#INF00" : "-1.#INF00";
  if (std::isnan(value)) return std::signbit(value) ? "-1.#IND00" : "1.#IND00";
  char buffer[400];  // the longest finite double in fixed notation fits
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string text(buffer, result.ptr);
  if (text.size() > 31) text.resize(31);  // the width of the historical 32-byte buffer
  return text;
}

}  // namespace qz
