#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATOR_TRAITS_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATOR_TRAITS_H

// What the shared operator templates need to know of a value type: the
// arithmetic as the families define it and the names conversion reports use.
// One entry per value type; a family adds its entry here, never its own copy
// of a template.
//
// Integral types wrap around modulo 2^bits (computed in the unsigned type, so
// no signed overflow happens anywhere), divide truncating toward zero, and
// give MIN / -1 = MIN with remainder 0 (the quotient does not fit). Callers
// test a zero divisor themselves. All functions are pure and thread-safe.

#include <cmath>
#include <type_traits>

namespace qz {

template <class T>
struct CpxIntegralValueTraits {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  using Unsigned = std::make_unsigned_t<T>;

  static constexpr T Add(T a, T b) { return static_cast<T>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b)); }
  static constexpr T Subtract(T a, T b) {
    return static_cast<T>(static_cast<Unsigned>(a) - static_cast<Unsigned>(b));
  }
  static constexpr T Multiply(T a, T b) {
    return static_cast<T>(static_cast<Unsigned>(a) * static_cast<Unsigned>(b));
  }
  static constexpr T Negate(T a) { return static_cast<T>(Unsigned{0} - static_cast<Unsigned>(a)); }
  // b != 0.
  static constexpr T Divide(T a, T b) { return b == -1 ? Negate(a) : static_cast<T>(a / b); }
  // b != 0; the sign of a.
  static constexpr T Modulo(T a, T b) { return b == -1 ? T{0} : static_cast<T>(a % b); }
  static constexpr T Abs(T a) { return a < 0 ? Negate(a) : a; }
};

template <class T>
struct CpxValueTraits;

template <>
struct CpxValueTraits<int> : CpxIntegralValueTraits<int> {
  // Exact for every value.
  using Wide = double;
  static constexpr const char* kName = "int";
  // Whether x (not NaN) truncates into the range.
  static constexpr bool FitsTruncated(double x) { return x > -2147483649.0 && x < 2147483648.0; }
  static constexpr const char* kFormat = "%ld";
};

template <>
struct CpxValueTraits<long long> : CpxIntegralValueTraits<long long> {
  // Exact for every value (64-bit mantissa on the supported hosts).
  using Wide = long double;
  static constexpr const char* kName = "long long";
  static constexpr bool FitsTruncated(double x) {
    return x >= -9223372036854775808.0 && x < 9223372036854775808.0;
  }
  static constexpr const char* kFormat = "%lld";
};

template <>
struct CpxValueTraits<double> {
  using Wide = double;
  static constexpr const char* kName = "double";

  static constexpr double Add(double a, double b) { return a + b; }
  static constexpr double Subtract(double a, double b) { return a - b; }
  static constexpr double Multiply(double a, double b) { return a * b; }
  static constexpr double Negate(double a) { return -a; }
  static constexpr double Divide(double a, double b) { return a / b; }
  static double Modulo(double a, double b) { return std::fmod(a, b); }
  // Only values below zero change: -0 and NaN stay as they are.
  static constexpr double Abs(double a) { return a < 0.0 ? -a : a; }
};

}  // namespace qz

#endif
