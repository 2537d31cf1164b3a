#ifndef QZ_XML_PARSER_COMMON_QZ_VALUE_TEXT_H
#define QZ_XML_PARSER_COMMON_QZ_VALUE_TEXT_H

// Typed values of the texts that documents hold for parameters and defaults,
// in the system's text forms: decimal integers with optional sign, blanks and
// (64-bit) a trailing "L"; doubles, also "1.#INF00", "-1.#INF00", "1.#IND00"
// and "-1.#IND00"; booleans true/yes/on/1 and false/no/off/0 in any case.
//
// Stateless; thread-safe.

#include <string>
#include <type_traits>

#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

// The text as a bool, int ("int32"), long long ("int64") or double
// ("float64"). A text that is no such value logs at level Error and throws
// "The value '{Value}' is not expected for type '{Type}'" (ThrowFromStringError).
template <class T>
T ValueFromText(const std::string& text) {
  T value{};
  bool converted = false;
  const char* type = nullptr;
  if constexpr (std::is_same_v<T, bool>) {
    converted = ParseBooleanFromStringNoThrow(text, value);
    type = "bool";
  } else if constexpr (std::is_same_v<T, int>) {
    converted = FromStringNoThrow(text.c_str(), value);
    type = "int32";
  } else if constexpr (std::is_same_v<T, long long>) {
    converted = FromStringNoThrow(text.c_str(), value);
    type = "int64";
  } else if constexpr (std::is_same_v<T, double>) {
    converted = FromStringNoThrow(text.c_str(), value);
    type = "float64";
  } else {
    static_assert(sizeof(T) == 0, "bool, int, long long or double");
  }
  if (!converted) ThrowFromStringError(type, text.c_str());
  return value;
}

}  // namespace qz

#endif
