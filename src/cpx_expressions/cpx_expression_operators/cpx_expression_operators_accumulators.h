#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_ACCUMULATORS_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_ACCUMULATORS_H

// The stateful templates shared by the typed families: the sixteen
// accumulators and Threshold, with their parameter checks and their
// per-group states (cpx_expression_operators_states.h).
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
//
// An accumulator's Execute: a positive tuple adds input 0's value to the
// group's state, a negative one removes it, any other kind (and a null
// value) changes nothing; then output 0 gets the state's result, or null.
// A removal the state refuses throws before anything changed; the output is
// then left as it was. With the evaluator's persistence batch, each change
// puts its records into it.
//
// Threshold's Execute: null criteria, value or level give null; a criteria
// outside 0 (up), 1 (down), 2 (either) gives null and is reported at level
// Error ("criteria"; the first nine per operator); a negative tuple gives null
// and leaves the state; otherwise the result compares the value with the
// previous positive tuple's, and a positive tuple then becomes the previous.

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_states.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_message.h"

namespace qz {

template <class Field, class T, CpxOperation Op, class OutField, class OutT, class State>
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
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    unsigned int field = 0;
    const PtrView<CpxTuple> input = RequireTuple(GetInputTupleField(evaluator, 0, field), *this);
    const Ptr<State> state = evaluator->template GetOperatorState<State>(position);
    if (T value{}; Field::GetValue(input, field, value)) {
      const auto kind = input->GetTupleType();
      if (kind == Message::TupleType_Positive) {
        state->AddValue(evaluator->GetPersistentBatch(), value);
      } else if (kind == Message::TupleType_Negative) {
        state->RemoveValue(evaluator->GetPersistentBatch(), value);
      }
    }
    if (OutT result{}; state->GetResult(result)) {
      output.template Set<OutField, OutT>(result);
    } else {
      output.Clear();
    }
  }
  Ptr<CpxExpressionOperatorState_Engine> CreateState() const override {
    return Ptr<CpxExpressionOperatorState_Engine>(new State());
  }

 protected:
  ~CpxAccumulatorOperator_Engine() override = default;
};

template <class Field, class T>
class CpxExpressionOperator_Threshold_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxExpressionOperatorState_Engine_Threshold = CpxThresholdState_Engine<T>;
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  void InsureValidParameters() const override { InsureThresholdParameters(Field::GetTupleFieldType()); }
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    int criteria = 0;
    if (!ReadInput<CpxTupleField_Integer>(evaluator, 0, criteria)) return output.Clear();
    if (criteria < 0 || criteria > 2) {
      ReportThresholdCriteria(criteria, m_criteria_reports);
      return output.Clear();
    }
    unsigned int field = 0;
    const PtrView<CpxTuple> tuple = RequireTuple(GetInputTupleField(evaluator, 1, field), *this);
    T value{};
    T level{};
    if (!Field::GetValue(tuple, field, value) || !ReadInput<Field>(evaluator, 2, level)) return output.Clear();
    const Ptr<CpxExpressionOperatorState_Engine_Threshold> state =
        evaluator->template GetOperatorState<CpxExpressionOperatorState_Engine_Threshold>(position);
    const auto kind = tuple->GetTupleType();
    if (kind == Message::TupleType_Negative) return output.Clear();
    output.Set<CpxTupleField_Boolean, bool>(state->GetResult(value, level, criteria));
    if (kind == Message::TupleType_Positive) state->SetPreviousValue(evaluator->GetPersistentBatch(), value);
  }
  Ptr<CpxExpressionOperatorState_Engine> CreateState() const override {
    return Ptr<CpxExpressionOperatorState_Engine>(new CpxExpressionOperatorState_Engine_Threshold());
  }
  // The criteria reports counted so far, written or not.
  uint32_t GetCriteriaReports() const { return m_criteria_reports.GetCount(); }

 protected:
  ~CpxExpressionOperator_Threshold_Engine() override = default;

 private:
  CpxReportLimiter m_criteria_reports;
};

// (template parameters), (the state), then the arguments of
// CpxAccumulatorOperator_Engine before the state.
#define QZ_ACCUMULATOR_TEMPLATE_(Name, Parameters, State, ...)                                                  \
  template <QZ_UNPAREN_ Parameters>                                                                           \
  class CpxExpressionOperator_Accumulator_##Name##_Engine                                                      \
      : public CpxAccumulatorOperator_Engine<__VA_ARGS__, QZ_UNPAREN_ State> {                                 \
   public:                                                                                                    \
    using CpxExpressionOperatorState_Engine_Accumulator_##Name = QZ_UNPAREN_ State;                            \
    using CpxAccumulatorOperator_Engine<__VA_ARGS__, QZ_UNPAREN_ State>::CpxAccumulatorOperator_Engine;         \
                                                                                                              \
   protected:                                                                                                 \
    ~CpxExpressionOperator_Accumulator_##Name##_Engine() override = default;                                  \
  };
// The result has the input's type.
#define QZ_SAME_TYPE_ACCUMULATOR_(Name, State)                                                                 \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T), (State<T, CpxOperation::kAccumulator##Name>), Field, T, \
                           CpxOperation::kAccumulator##Name, Field, T)
// The result's field class and value type follow the input's.
#define QZ_RESULT_ACCUMULATOR_(Name, State)                                                                    \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T, class OutField, class OutT),                           \
                           (State<T, CpxOperation::kAccumulator##Name>), Field, T, CpxOperation::kAccumulator##Name, \
                           OutField, OutT)
// Further: the type the sums are kept in.
#define QZ_SUMS_ACCUMULATOR_(Name)                                                                             \
  QZ_ACCUMULATOR_TEMPLATE_(Name, (class Field, class T, class OutField, class OutT, class Sum),                \
                           (CpxStandardDeviationState_Engine<T, Sum, CpxOperation::kAccumulator##Name>), Field, T,  \
                           CpxOperation::kAccumulator##Name, OutField, OutT)

QZ_SAME_TYPE_ACCUMULATOR_(Last, CpxLastState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(Min, CpxExtremeState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(MinDistinct, CpxExtremeState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(Max, CpxExtremeState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(MaxDistinct, CpxExtremeState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(Sum, CpxSumState_Engine)
QZ_SAME_TYPE_ACCUMULATOR_(SumDistinct, CpxSumDistinctState_Engine)
QZ_ACCUMULATOR_TEMPLATE_(CountDistinct, (class Field, class T),
                         (CpxCountDistinctState_Engine<T, CpxOperation::kAccumulatorCountDistinct>), Field, T,
                         CpxOperation::kAccumulatorCountDistinct, CpxTupleField_Integer, int)
QZ_RESULT_ACCUMULATOR_(Avg, CpxAvgState_Engine)
QZ_RESULT_ACCUMULATOR_(AvgDistinct, CpxAvgDistinctState_Engine)
QZ_RESULT_ACCUMULATOR_(MeanDeviation, CpxMeanDeviationState_Engine)
QZ_RESULT_ACCUMULATOR_(MeanDeviationDistinct, CpxMeanDeviationState_Engine)
QZ_SUMS_ACCUMULATOR_(StandardDeviation)
QZ_SUMS_ACCUMULATOR_(StandardDeviationDistinct)
QZ_RESULT_ACCUMULATOR_(Median, CpxMedianState_Engine)
QZ_RESULT_ACCUMULATOR_(MedianDistinct, CpxMedianState_Engine)

#undef QZ_SUMS_ACCUMULATOR_
#undef QZ_RESULT_ACCUMULATOR_
#undef QZ_SAME_TYPE_ACCUMULATOR_
#undef QZ_ACCUMULATOR_TEMPLATE_

}  // namespace qz

#endif
