#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_CONVERT_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_CONVERT_H

// Power, the conversions and list membership, templates shared by the typed
// families; included by the one file of a family that instantiates them.
//
//   Power          base (Field) ^ exponent (ExpField) as OutField; null for a
//                  negative (or NaN) base
//   Round          input 0 rounded to input 1 (integer) decimal places
//   FromOtherType  Field from FromField: truncated toward zero; NaN and values
//                  outside the range give the smallest value
//   ToOtherType    Field to ToField; an integral value outside the target's
//                  range or a store that fails gives null and the report
//                  "Conversion error! ..." (limited, see CpxReportLimiter)
//   FromString     Field from a string: blanks, sign, blanks, digits, blanks;
//                  anything else gives null
//   ToString       the value's text ("%ld" / "%lld" of the traits) as a string
//   InList         input 0 is one of inputs 1..n-1 (null matches only null);
//                  never null
//   Distance,      between the points (inputs 0..k-1) and (k..2k-1), k = 2
//   DistanceSquared or 3 by the count, as a float; a null coordinate gives null

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_system/cpx_tuple_types.h"

namespace qz {

template <class Field, class T, class ExpField, class ExpT, class OutField, class OutT>
class CpxExpressionOperator_Power_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    InsureTwoOperands(Field::GetTupleFieldType(), Field::GetTupleFieldType().GetLocalName(),
                      ExpField::GetTupleFieldType(), ExpField::GetTupleFieldType().GetLocalName(),
                      OutField::GetTupleFieldType());
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    T base{};
    ExpT exponent{};
    if (!ReadInput<Field>(evaluator, 0, base) || !ReadInput<ExpField>(evaluator, 1, exponent) || !(base >= T{}))
      return output.Clear();
    output.Set<OutField>(static_cast<OutT>(std::pow(static_cast<OutT>(base), static_cast<OutT>(exponent))));
  }

 protected:
  ~CpxExpressionOperator_Power_Engine() override = default;
};

// x rounded to d decimal places (d an integer input; negative d rounds to
// tens, hundreds, ...), halves toward +infinity. Where x * 10^d is infinite or
// at least 2^52 in magnitude it has no fraction left and x is kept; a scale
// of 0 (d far below zero) gives 0.
template <class T>
T CpxRoundToPlaces(T x, int places) {
  const T scale = std::pow(T{10}, static_cast<T>(places));
  const T scaled = x * scale;
  if (std::isinf(scaled) || std::fabs(scaled) >= T{4503599627370496.0}) return x;
  if (scale == T{}) return T{};
  T rounded = std::floor(scaled);
  if (scaled - rounded >= T{0.5}) rounded += T{1};
  return rounded / scale;
}

template <class Field, class T>
class CpxExpressionOperator_Round_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    InsureTwoOperands(Field::GetTupleFieldType(), Field::GetTupleFieldType().GetLocalName(),
                      CpxTupleField_Integer::GetTupleFieldType(), "integer", Field::GetTupleFieldType());
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    T value{};
    int places = 0;
    if (!ReadInput<Field>(evaluator, 0, value) || !ReadInput<CpxTupleField_Integer>(evaluator, 1, places))
      return output.Clear();
    output.Set<Field>(CpxRoundToPlaces(value, places));
  }

 protected:
  ~CpxExpressionOperator_Round_Engine() override = default;
};

template <class Field, class T, class FromField, class FromT>
class CpxExpressionOperator_FromOtherType_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    // The input text names the other type, which the family's texts cannot
    // tell apart (integer or float).
    InsureBounds(FromField::GetTupleFieldType(), 1, 1, Field::GetTupleFieldType(),
                 FromField::GetTupleFieldType().GetLocalName(),
                 CpxOperatorTexts<Field>::Output(CpxOperation::kFromOtherType), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    FromT value{};
    if (!ReadInput<FromField>(evaluator, 0, value)) return output.Clear();
    // Tested before converting: the conversion of a NaN or an out-of-range
    // value is undefined.
    const bool fits = CpxValueTraits<T>::FitsTruncated(static_cast<double>(value));
    output.Set<Field>(fits ? static_cast<T>(value) : std::numeric_limits<T>::min());
  }

 protected:
  ~CpxExpressionOperator_FromOtherType_Engine() override = default;
};

// Writes the conversion report of a value (its text) of type `from` to `to`.
void CpxReportConversionError(const CpxExpressionOperator_Engine& op, const char* from, const std::string& value,
                              const char* to);

template <class Field, class T, class ToField, class ToT>
class CpxExpressionOperator_ToOtherType_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    // The output text names the other type, as for FromOtherType's input.
    InsureBounds(Field::GetTupleFieldType(), 1, 1, ToField::GetTupleFieldType(),
                 CpxOperatorTexts<Field>::Input(CpxOperation::kToOtherType),
                 ToField::GetTupleFieldType().GetLocalName(), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    T value{};
    if (!ReadInput<Field>(evaluator, 0, value)) return output.Clear();
    // A narrowing that would wrap, or any failure of the store (memory),
    // makes this row null rather than failing the whole group.
    bool stored = false;
    if (Fits(value)) {
      try {
        output.Set<ToField>(static_cast<ToT>(value));
        stored = true;
      } catch (...) {
      }
    }
    if (stored) return;
    if (m_reports.Admit())
      CpxReportConversionError(*this, CpxValueTraits<T>::kName, Field::ToString(value, CpxValueTraits<T>::kFormat),
                                CpxValueTraits<ToT>::kName);
    output.Clear();
  }

 protected:
  ~CpxExpressionOperator_ToOtherType_Engine() override = default;

 private:
  static bool Fits(T value) {
    if constexpr (std::is_integral_v<T> && std::is_integral_v<ToT>)
      return std::in_range<ToT>(value);
    else
      return true;
  }

  CpxReportLimiter m_reports;
};

template <class Field, class T>
class CpxExpressionOperator_FromString_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    InsureBounds(CpxTupleFieldTypes::StringFieldType(), 1, 1, Field::GetTupleFieldType(),
                 CpxOperatorTexts<Field>::Input(CpxOperation::kFromString),
                 CpxOperatorTexts<Field>::Output(CpxOperation::kFromString), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    const char* text = nullptr;
    T value{};
    if (!ReadInput<CpxTupleField_String>(evaluator, 0, text) || !Field::FromString(value, text))
      return output.Clear();
    output.Set<Field>(value);
  }

 protected:
  ~CpxExpressionOperator_FromString_Engine() override = default;
};

// Field `field` of the tuple takes the string value of the `length`
// characters: size word length + 5, the characters, a zero byte.
void CpxStoreStringValue(PtrView<CpxTuple> tuple, unsigned int field, const char* text, unsigned int length);

template <class Field, class T>
class CpxExpressionOperator_ToString_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    InsureBounds(Field::GetTupleFieldType(), 1, 1, CpxTupleFieldTypes::StringFieldType(),
                 CpxOperatorTexts<Field>::Input(CpxOperation::kToString),
                 CpxOperatorTexts<Field>::Output(CpxOperation::kToString), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    T value{};
    if (!ReadInput<Field>(evaluator, 0, value)) return output.Clear();
    char buffer[64];
    Field::ToString(buffer, sizeof buffer, value, CpxValueTraits<T>::kFormat);
    CpxStoreStringValue(output.tuple, output.field, buffer, static_cast<unsigned int>(std::strlen(buffer)));
  }

 protected:
  ~CpxExpressionOperator_ToString_Engine() override = default;
};

template <class Field, class T>
class CpxExpressionOperator_InList_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    InsureBounds(Field::GetTupleFieldType(), 2, -1, CpxTupleField_Boolean::GetTupleFieldType(),
                 CpxOperatorTexts<Field>::Input(CpxOperation::kInList),
                 CpxOperatorTexts<Field>::Output(CpxOperation::kInList), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    T tested{};
    const bool testedIsNull = !ReadInput<Field>(evaluator, 0, tested);
    const unsigned int count = GetConstInputParameters().GetSize();
    bool found = false;
    for (unsigned int i = 1; i < count && !found; ++i) {
      T entry{};
      const bool entryIsNull = !ReadInput<Field>(evaluator, i, entry);
      found = testedIsNull ? entryIsNull : (!entryIsNull && entry == tested);
    }
    output.Set<CpxTupleField_Boolean>(found);
  }

 protected:
  ~CpxExpressionOperator_InList_Engine() override = default;
};

template <class Field, class T, bool Squared>
class CpxDistanceOperator_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    CpxExpressionOperator_Engine::InsureValidParameters();
    CheckCoordinateCount();
    constexpr CpxOperation kOp = Squared ? CpxOperation::kDistanceSquared : CpxOperation::kDistance;
    InsureBounds(Field::GetTupleFieldType(), 4, -1, CpxTupleField_Float::GetTupleFieldType(),
                 CpxOperatorTexts<Field>::Input(kOp), CpxOperatorTexts<Field>::Output(kOp), false);
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    CheckCoordinateCount();
    const unsigned int dimensions = GetConstInputParameters().GetSize() / 2;
    double sum = 0.0;
    for (unsigned int i = 0; i < dimensions; ++i) {
      T first{};
      T second{};
      if (!ReadInput<Field>(evaluator, i, first) || !ReadInput<Field>(evaluator, dimensions + i, second))
        return output.Clear();
      const double difference = static_cast<double>(static_cast<typename CpxValueTraits<T>::Wide>(first) -
                                                    static_cast<typename CpxValueTraits<T>::Wide>(second));
      sum += difference * difference;
    }
    output.Set<CpxTupleField_Float>(Squared ? sum : std::sqrt(sum));
  }

 protected:
  ~CpxDistanceOperator_Engine() override = default;

 private:
  void CheckCoordinateCount() const {
    const unsigned int count = GetConstInputParameters().GetSize();
    if (count != 4 && count != 6) ThrowWrongCoordinateCount(Field::GetTupleFieldType().ToString());
  }
};

template <class Field, class T>
class CpxExpressionOperator_Distance_Engine : public CpxDistanceOperator_Engine<Field, T, false> {
 public:
  using CpxDistanceOperator_Engine<Field, T, false>::CpxDistanceOperator_Engine;

 protected:
  ~CpxExpressionOperator_Distance_Engine() override = default;
};

template <class Field, class T>
class CpxExpressionOperator_DistanceSquared_Engine : public CpxDistanceOperator_Engine<Field, T, true> {
 public:
  using CpxDistanceOperator_Engine<Field, T, true>::CpxDistanceOperator_Engine;

 protected:
  ~CpxExpressionOperator_DistanceSquared_Engine() override = default;
};

}  // namespace qz

#endif
