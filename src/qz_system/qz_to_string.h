#ifndef QZ_SYSTEM_QZ_TO_STRING_H
#define QZ_SYSTEM_QZ_TO_STRING_H

// The text a named value of a log message or an exception receives. Every
// conversion is locale-independent.

#include <string>
#include <string_view>

#include "qz_system/qz_system_export.h"

namespace qz {

QZ_SYSTEM_EXPORT std::string ToStringInternal(char value);
QZ_SYSTEM_EXPORT std::string ToStringInternal(long value);
QZ_SYSTEM_EXPORT std::string ToStringInternal(unsigned long value);
QZ_SYSTEM_EXPORT std::string ToStringInternal(long long value);
QZ_SYSTEM_EXPORT std::string ToStringInternal(unsigned long long value);
inline std::string ToStringInternal(int value) { return ToStringInternal(static_cast<long>(value)); }
inline std::string ToStringInternal(unsigned value) { return ToStringInternal(static_cast<unsigned long>(value)); }
inline std::string ToStringInternal(short value) { return ToStringInternal(static_cast<long>(value)); }
inline std::string ToStringInternal(unsigned short value) { return ToStringInternal(static_cast<unsigned long>(value)); }
inline std::string ToStringInternal(bool value) { return value ? "true" : "false"; }
// Fixed notation with six decimals ("%lf"), at most 31 characters; infinities
// and NaNs give "1.#INF00", "-1.#INF00", "1.#IND00" and "-1.#IND00".
QZ_SYSTEM_EXPORT std::string ToStringInternal(const double& value);
inline std::string ToStringInternal(float value) { return ToStringInternal(static_cast<double>(value)); }
// A copy, or "NULL" for a null pointer.
inline std::string ToStringInternal(const char* value) { return value ? std::string(value) : std::string("NULL"); }
inline std::string ToStringInternal(const std::string& value) { return value; }
// A pointer value in hexadecimal ("0x..."), as a thread or object identity.
QZ_SYSTEM_EXPORT std::string ToStringInternal(const void* value);
inline std::string ToStringInternal(std::string_view value) { return std::string(value); }

template <class T>
std::string ToString(const T& value) {
  return ToStringInternal(value);
}

}  // namespace qz

#endif
