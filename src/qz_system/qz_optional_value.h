#ifndef QZ_SYSTEM_QZ_OPTIONAL_VALUE_H
#define QZ_SYSTEM_QZ_OPTIONAL_VALUE_H

// The value of a named setting kept as text: compiler options, plan and
// adapter parameters, status values. The empty text means "no value"; typed
// reads convert the text when asked, so one map of names to ValueType holds
// values of any type.
//
// A plain value copied like the string it holds; one object is not locked.

#include <string>
#include <type_traits>

#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_to_string.h"

namespace qz {

class QZ_SYSTEM_EXPORT ValueType {
 public:
  ValueType() = default;

  void SetValue(const std::string& text) { m_value = text; }
  // A null text clears the value.
  void SetValue(const char* text) { m_value = text ? text : ""; }
  const std::string& GetString() const { return m_value; }
  bool IsEmpty() const { return m_value.empty(); }

  // Byte-wise text order ("10" < "9", "B" < "a", a prefix first).
  bool operator==(const ValueType& other) const { return m_value == other.m_value; }
  bool operator!=(const ValueType& other) const { return m_value != other.m_value; }
  bool operator<(const ValueType& other) const { return m_value < other.m_value; }
  bool operator<=(const ValueType& other) const { return m_value <= other.m_value; }
  bool operator>(const ValueType& other) const { return m_value > other.m_value; }
  bool operator>=(const ValueType& other) const { return m_value >= other.m_value; }

  // The text as a std::string, or as an unsigned 32- or 64-bit number read by
  // FromStringNoThrow. A text that is no such number throws "The value
  // '{Value}' is not expected for type '{Type}'" (Type "uint32" or "uint64");
  // `out` is written only on success.
  template <class T>
  void GetValue(T& out) const {
    if constexpr (std::is_same_v<T, std::string>) {
      out = m_value;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                         sizeof(T) == 4) {
      unsigned int number = 0;
      if (!FromStringNoThrow(m_value.c_str(), number)) ThrowFromStringError("uint32", m_value.c_str());
      out = number;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8) {
      unsigned long long number = 0;
      if (!FromStringNoThrow(m_value.c_str(), number)) ThrowFromStringError("uint64", m_value.c_str());
      out = number;
    } else {
      static_assert(sizeof(T) == 0, "ValueType reads strings and unsigned 32- or 64-bit numbers");
    }
  }

  // Stores ToString(value). Floating-point values are stored in that text
  // ("%lf") only when it reads back as the same value; otherwise in the
  // shortest text that does (1e-9 gives "1e-09", not "0.000000").
  template <class T>
  ValueType& operator=(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
      m_value = DoubleText(value);
    } else if constexpr (std::is_same_v<T, float>) {
      m_value = FloatText(value);
    } else {
      m_value = ToString(value);
    }
    return *this;
  }

 private:
  static std::string DoubleText(double value);
  static std::string FloatText(float value);

  std::string m_value;
};

}  // namespace qz

#endif
