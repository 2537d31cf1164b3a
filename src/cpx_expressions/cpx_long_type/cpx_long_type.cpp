#include "cpx_expressions/cpx_long_type/cpx_long_type.h"

#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_parent_engine.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_scalar.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"

namespace qz {

std::string CpxOperatorTexts<CpxTupleField_Long>::Input(CpxOperation operation) {
  switch (operation) {
    case CpxOperation::kFromString:
      return "string";
    default:
      return CpxTupleField_Long::GetTupleFieldType().GetLocalName();
  }
}

// The messages name most types by their local name, some by their full text
// and the comparisons' result by its plain name.
std::string CpxOperatorTexts<CpxTupleField_Long>::Output(CpxOperation operation) {
  if (std::string text; CpxSharedOutputText(operation, text)) return text;
  switch (operation) {
    case CpxOperation::kMultiply:
      return CpxTupleField_Long::GetTupleFieldType().ToString();
    case CpxOperation::kSign:
      return CpxTupleField_Integer::GetTupleFieldType().ToString();
    case CpxOperation::kAccumulatorCountDistinct:
      return CpxTupleField_Integer::GetTupleFieldType().GetLocalName();
    default:
      return CpxTupleField_Long::GetTupleFieldType().GetLocalName();
  }
}

}  // namespace qz

void CpxExpressionOperator_NextVal_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 0) ThrowWrongInputCount();
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstOutputParameters(), 0, qz::CpxTupleField_Long::GetTupleFieldType()))
    ThrowWrongType(Slot::kOutput, "long", false);
}

void CpxExpressionOperator_NextVal_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                   unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  // The context's host; "parent object is not set" without context or host.
  qz::PtrView<qz::CpxNextvalStorage> storage = GetParent()->GetParent()->GetNextvalStorage();
  if (!storage) {
    QZ_LOG_THROW(this, "Expression context has no sequence storage for NextVal", Error) {}
  }
  output.Set<qz::CpxTupleField_Long>(static_cast<long long>(storage->GetNextValue()));
}

// In the order of the operator table.
#define QZ_LONG_REGISTER(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_LONG_REGISTER(CpxExpressionOperator_Long_Equal_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_NotEqual_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Greater_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_GreaterOrEqual_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Less_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_LessOrEqual_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Add_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Subtract_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Multiply_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Divide_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Modulo_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Power_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Sqrt_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Abs_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Negative_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Min_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Max_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Average_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_FromInteger_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_ToInteger_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_FromFloat_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_ToFloat_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_FromString_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_ToString_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Last_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Min_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_MinDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Max_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_MaxDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Sum_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_SumDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Avg_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_AvgDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_MeanDeviation_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_MeanDeviationDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_StandardDeviation_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_StandardDeviationDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_Median_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_MedianDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Sign_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_InList_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Accumulator_CountDistinct_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Distance_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Distance3D_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_DistanceSquared_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Distance3DSquared_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_Threshold_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_NextVal_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_GetLongColumnByName_Engine)
QZ_LONG_REGISTER(CpxExpressionOperator_Long_GetPreference_Engine)
