#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_ACCUMULATORS_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_ACCUMULATORS_H

// The class frames of the stateful templates shared by the typed families:
// the sixteen accumulators and Threshold, with their parameter checks. Their
// per-group states are not part of this build: Execute refuses, at level
// Error, with "Operator {operation} of class {class_name} keeps a per-group
// state that cannot be evaluated yet." rather than give a value.
//
//   accumulators   one input of Field, one output (Field, or the float field
//                  for Avg, MeanDeviation, StandardDeviation, Median and
//                  their Distinct forms): 3045, with the family's texts
//   CountDistinct  3010 (not one input), 3020 (not one output), then 3045
//                  (input not Field or output not the integer field; its
//                  count is an integer for every family)
//   Threshold      criteria, value and level: 3010 (not three inputs), 3150
//                  (criteria not the integer field), 3160 (value not Field),
//                  3170 (the level not Field: it is read with the value's
//                  width), 3020, 3180 (not a boolean output); "type_name"
//                  the local name of the expected type

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_system/cpx_tuple_types.h"

namespace qz {

template <class Field, class T, CpxOperation Op, class OutField, class OutT>
class CpxAccumulatorOperator_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override {
    if constexpr (Op == CpxOperation::kAccumulatorCountDistinct) {
      CpxExpressionOperator_Engine::InsureValidParameters();
      if (GetConstInputParameters().GetSize() != 1) ThrowWrongInputCount();
      if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
    }
    InsureBounds(Field::GetTupleFieldType(), 1, 1, OutField::GetTupleFieldType(), CpxOperatorTexts<Field>::Input(Op),
                 CpxOperatorTexts<Field>::Output(Op), false);
  }
  void Execute(PtrView<CpxExpressionEvaluator_Engine>, unsigned int) const override { ThrowStateNotAvailable(); }

 protected:
  ~CpxAccumulatorOperator_Engine() override = default;
};

template <class Field, class T>
class CpxExpressionOperator_Threshold_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override { InsureThresholdParameters(Field::GetTupleFieldType()); }
  void Execute(PtrView<CpxExpressionEvaluator_Engine>, unsigned int) const override { ThrowStateNotAvailable(); }

 protected:
  ~CpxExpressionOperator_Threshold_Engine() override = default;
};

#define QZ_ACCUMULATOR_TEMPLATE_(Name, Parameters, ...)                                                     \
  template <QZ_UNPAREN_ Parameters>                                                                         \
  class CpxExpressionOperator_Accumulator_##Name##_Engine : public CpxAccumulatorOperator_Engine<__VA_ARGS__> { \
   public:                                                                                                  \
    using CpxAccumulatorOperator_Engine<__VA_ARGS__>::CpxAccumulatorOperator_Engine;                         \
                                                                                                            \
   protected:                                                                                               \
    ~CpxExpressionOperator_Accumulator_##Name##_Engine() override = default;                                \
  };
// The result has the input's type.
#define QZ_SAME_TYPE_ACCUMULATOR_(Name) \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T), Field, T, CpxOperation::kAccumulator##Name, Field, T)
// The result's field class and value type follow the input's.
#define QZ_RESULT_ACCUMULATOR_(Name)                                                                         \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T, class OutField, class OutT), Field, T,               \
                           CpxOperation::kAccumulator##Name, OutField, OutT)
// Further: the type the sums are kept in.
#define QZ_SUMS_ACCUMULATOR_(Name)                                                                           \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T, class OutField, class OutT, class Sum), Field, T,    \
                           CpxOperation::kAccumulator##Name, OutField, OutT)

QZ_SAME_TYPE_ACCUMULATOR_(Last)
QZ_SAME_TYPE_ACCUMULATOR_(Min)
QZ_SAME_TYPE_ACCUMULATOR_(MinDistinct)
QZ_SAME_TYPE_ACCUMULATOR_(Max)
QZ_SAME_TYPE_ACCUMULATOR_(MaxDistinct)
QZ_SAME_TYPE_ACCUMULATOR_(Sum)
QZ_SAME_TYPE_ACCUMULATOR_(SumDistinct)
QZ_ACCUMULATOR_TEMPLATE_(CountDistinct, (class Field, class T), Field, T, CpxOperation::kAccumulatorCountDistinct,
                         CpxTupleField_Integer, int)
QZ_RESULT_ACCUMULATOR_(Avg)
QZ_RESULT_ACCUMULATOR_(AvgDistinct)
QZ_RESULT_ACCUMULATOR_(MeanDeviation)
QZ_RESULT_ACCUMULATOR_(MeanDeviationDistinct)
QZ_SUMS_ACCUMULATOR_(StandardDeviation)
QZ_SUMS_ACCUMULATOR_(StandardDeviationDistinct)
QZ_RESULT_ACCUMULATOR_(Median)
QZ_RESULT_ACCUMULATOR_(MedianDistinct)

#undef QZ_SUMS_ACCUMULATOR_
#undef QZ_RESULT_ACCUMULATOR_
#undef QZ_SAME_TYPE_ACCUMULATOR_
#undef QZ_ACCUMULATOR_TEMPLATE_

}  // namespace qz

#endif
