#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_SCALAR_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_SCALAR_H

// The steps of CpxScalarOperator_Engine, for the one file of a family that
// instantiates its templates explicitly.

#include <cmath>
#include <limits>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"

namespace qz {

template <class Field, class T, CpxOperation Op, class OutField, class OutT, int InputMin, int InputMax, class Pred>
void CpxScalarOperator_Engine<Field, T, Op, OutField, OutT, InputMin, InputMax, Pred>::InsureValidParameters()
    const {
  InsureBounds(Field::GetTupleFieldType(), InputMin, InputMax, OutField::GetTupleFieldType(),
               CpxOperatorTexts<Field>::Input(Op), CpxOperatorTexts<Field>::Output(Op),
               Op == CpxOperation::kNotEqual);
}

template <CpxOperation Op, class T>
constexpr bool CpxComparisonHolds(T first, T other) {
  if constexpr (Op == CpxOperation::kGreater) return first > other;
  if constexpr (Op == CpxOperation::kGreaterOrEqual) return first >= other;
  if constexpr (Op == CpxOperation::kLess) return first < other;
  return first <= other;
}

// Whether a later input x settles a comparison of more than two inputs as
// false. An ordered test: a NaN on either side never settles it (unlike the
// two-input form, where it makes the result false).
template <CpxOperation Op, class T>
constexpr bool CpxComparisonFails(T first, T other) {
  if constexpr (Op == CpxOperation::kGreater) return other >= first;
  if constexpr (Op == CpxOperation::kGreaterOrEqual) return other > first;
  if constexpr (Op == CpxOperation::kLess) return other <= first;
  return other < first;
}

// A quotient that overflows upward has no result (types with an infinity).
template <class T>
constexpr bool CpxIsPositiveInfinity(T value) {
  if constexpr (std::numeric_limits<T>::has_infinity) {
    return value == std::numeric_limits<T>::infinity();
  } else {
    return false;
  }
}

template <class Field, class T, CpxOperation Op, class OutField, class OutT, int InputMin, int InputMax, class Pred>
void CpxScalarOperator_Engine<Field, T, Op, OutField, OutT, InputMin, InputMax, Pred>::Execute(
    PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {
  using Traits = CpxValueTraits<T>;
  const CpxOperatorOutput output = ResolveOutput(evaluator);
  T first{};
  if (!this->template ReadInput<Field>(evaluator, 0, first)) return output.Clear();
  const unsigned int count = GetConstInputParameters().GetSize();

  if constexpr (Op == CpxOperation::kNotEqual || Op == CpxOperation::kModulo) {
    T second{};
    if (!this->template ReadInput<Field>(evaluator, 1, second)) return output.Clear();
    if constexpr (Op == CpxOperation::kNotEqual) {
      output.Set<OutField>(!Pred()(first, second));
    } else {
      if (second == T{}) return output.Clear();
      output.Set<OutField>(Traits::Modulo(first, second));
    }
  } else if constexpr (Op == CpxOperation::kEqual || Op == CpxOperation::kGreater ||
                       Op == CpxOperation::kGreaterOrEqual || Op == CpxOperation::kLess ||
                       Op == CpxOperation::kLessOrEqual) {
    for (unsigned int i = 1; i < count; ++i) {
      T other{};
      if (!this->template ReadInput<Field>(evaluator, i, other)) return output.Clear();
      bool holds;
      if constexpr (Op == CpxOperation::kEqual) {
        holds = Pred()(first, other);
      } else if (count == 2) {
        holds = CpxComparisonHolds<Op>(first, other);
      } else {
        holds = !CpxComparisonFails<Op>(first, other);
      }
      if (!holds) return output.Set<OutField>(false);
    }
    output.Set<OutField>(true);
  } else if constexpr (Op == CpxOperation::kAverage) {
    OutT sum = static_cast<OutT>(first);
    for (unsigned int i = 1; i < count; ++i) {
      T other{};
      if (!this->template ReadInput<Field>(evaluator, i, other)) return output.Clear();
      sum += static_cast<OutT>(other);
    }
    output.Set<OutField>(static_cast<OutT>(sum / static_cast<OutT>(count)));
  } else if constexpr (InputMax == 1) {
    if constexpr (Op == CpxOperation::kAbs) {
      output.Set<OutField>(Traits::Abs(first));
    } else if constexpr (Op == CpxOperation::kNegative) {
      output.Set<OutField>(Traits::Negate(first));
    } else if constexpr (Op == CpxOperation::kFloor) {
      output.Set<OutField>(std::floor(first));
    } else if constexpr (Op == CpxOperation::kCeiling) {
      output.Set<OutField>(std::ceil(first));
    } else if constexpr (Op == CpxOperation::kSign) {
      output.Set<OutField>(static_cast<OutT>(first < T{} ? -1 : (first > T{} ? 1 : 0)));
    } else {
      static_assert(Op == CpxOperation::kSqrt);
      if (!(first >= T{})) return output.Clear();
      output.Set<OutField>(static_cast<OutT>(std::sqrt(static_cast<OutT>(first))));
    }
  } else {
    // Left folds.
    T running = first;
    if constexpr (Op == CpxOperation::kDivide) {
      if (count > 2 && CpxIsPositiveInfinity(running)) return output.Clear();
    }
    for (unsigned int i = 1; i < count; ++i) {
      T other{};
      if (!this->template ReadInput<Field>(evaluator, i, other)) return output.Clear();
      if constexpr (Op == CpxOperation::kAdd) {
        running = Traits::Add(running, other);
      } else if constexpr (Op == CpxOperation::kSubtract) {
        running = Traits::Subtract(running, other);
      } else if constexpr (Op == CpxOperation::kMultiply) {
        running = Traits::Multiply(running, other);
      } else if constexpr (Op == CpxOperation::kDivide) {
        if (Pred()(other, T{})) return output.Clear();
        running = Traits::Divide(running, other);
        if (CpxIsPositiveInfinity(running)) return output.Clear();
      } else if constexpr (Op == CpxOperation::kMin) {
        if (other < running) running = other;
      } else {
        static_assert(Op == CpxOperation::kMax);
        if (other > running) running = other;
      }
    }
    output.Set<OutField>(running);
  }
}

}  // namespace qz

#endif
