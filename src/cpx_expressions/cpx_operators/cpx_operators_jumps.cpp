// Jumps by position, conditional stops and the run-time step of the label
// jumps. They only move the evaluator's next operator.
#include <type_traits>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::CpxTuple;
using qz::CpxTupleFieldTypes;

namespace {

// The position in integer input `index`, bit for bit as the evaluator's
// unsigned position; throws QZ_SERVER_EXPRESSION_FIELD_NOT_SET ("Integer")
// for a null field.
unsigned int ReadPosition(PtrView<CpxTuple> tuple, unsigned int field) {
  return static_cast<unsigned int>(qz::CpxTupleField_Integer::GetValue(tuple, field));
}

}  // namespace

void CpxExpressionOperator_Goto_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_0_OUTPUT) {}
  }
  if (!CheckFieldType(GetConstInputParameters(), 0, CpxTupleFieldTypes::IntegerFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE) { log["type_name"] = "integer"; }
  }
  if (GetConstOutputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_0_OUTPUT) {}
  }
}

void CpxExpressionOperator_Goto_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                unsigned int) const {
  unsigned int field = 0;
  PtrView<CpxTuple> tuple = qz::RequireTuple(GetInputTupleField(evaluator, 0, field), *this);
  evaluator->SetNextOperator(ReadPosition(tuple, field));
}

template <CpxJumpCondition Condition>
void CpxConditionalGoto_Engine<Condition>::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_INPUT_0_OUTPUT) {
      log["input_type1"] = "boolean";
      log["input_type2"] = "integer";
      log["output_type"] = "";
    }
  }
  if (!CheckFieldType(GetConstInputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE) { log["type_name"] = "boolean"; }
  }
  if (!CheckFieldType(GetConstInputParameters(), 1, CpxTupleFieldTypes::IntegerFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_SECOND_INPUT_WRONG_TYPE) { log["type_name"] = "integer"; }
  }
  if (GetConstOutputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
}

template <CpxJumpCondition Condition>
void CpxConditionalGoto_Engine<Condition>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                   unsigned int) const {
  unsigned int field = 0;
  PtrView<CpxTuple> condition = qz::RequireTuple(GetInputTupleField(evaluator, 0, field), *this);
  if (!JumpConditionHolds(Condition, *condition, field)) return;
  PtrView<CpxTuple> target = qz::RequireTuple(GetInputTupleField(evaluator, 1, field), *this);
  evaluator->SetNextOperator(ReadPosition(target, field));
}

template <CpxJumpCondition Condition>
void CpxConditionalStop_Engine<Condition>::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(GetConstInputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE) { log["type_name"] = "boolean"; }
  }
  if (GetConstOutputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
}

template <CpxJumpCondition Condition>
void CpxConditionalStop_Engine<Condition>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                   unsigned int) const {
  unsigned int field = 0;
  PtrView<CpxTuple> condition = qz::RequireTuple(GetInputTupleField(evaluator, 0, field), *this);
  // count + 1: past the end, so the run ends.
  if (JumpConditionHolds(Condition, *condition, field)) evaluator->SetNextOperator(evaluator->GetMaxOperator() + 1);
}

template <class Kind, CpxJumpCondition Condition>
void CpxLabelJump_Engine<Kind, Condition>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                   unsigned int) const {
  if constexpr (!std::is_same_v<Kind, qz::CpxExpressionOperator_GotoLabel<CpxExpressionTypes_Engine>>) {
    unsigned int field = 0;
    PtrView<CpxTuple> tuple = qz::RequireTuple(this->GetInputTupleField(evaluator, 0, field), *this);
    if (!JumpConditionHolds(Condition, *tuple, field)) return;
  }
  evaluator->SetNextOperator(this->GetGotoOperatorPos());
}

template class CpxConditionalGoto_Engine<CpxJumpCondition::kTrue>;
template class CpxConditionalGoto_Engine<CpxJumpCondition::kFalse>;
template class CpxConditionalGoto_Engine<CpxJumpCondition::kTrueOrNull>;
template class CpxConditionalGoto_Engine<CpxJumpCondition::kFalseOrNull>;
template class CpxConditionalStop_Engine<CpxJumpCondition::kTrue>;
template class CpxConditionalStop_Engine<CpxJumpCondition::kFalse>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_GotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kDefined>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfTrueGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kTrue>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfFalseGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kFalse>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfTrueOrNullGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kTrueOrNull>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfFalseOrNullGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kFalseOrNull>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfDefinedGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kDefined>;
template class CpxLabelJump_Engine<
    qz::CpxExpressionOperator_IfUndefinedGotoLabel<CpxExpressionTypes_Engine>, CpxJumpCondition::kUndefined>;

}  // namespace qzi
