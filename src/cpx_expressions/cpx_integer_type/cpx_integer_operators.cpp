#include "cpx_expressions/cpx_integer_type/cpx_integer_operators.h"

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_scalar.h"
#include "cpx_expressions/cpx_integer_type/cpx_integer_random.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"

namespace qz {

std::string CpxOperatorTexts<CpxTupleField_Integer>::Input(CpxOperation operation) {
  if (operation == CpxOperation::kFromString) return "string";
  return CpxTupleField_Integer::GetTupleFieldType().GetLocalName();
}

// The messages name most types by their local name, some by their full text
// and the comparisons' result by its plain name.
std::string CpxOperatorTexts<CpxTupleField_Integer>::Output(CpxOperation operation) {
  switch (operation) {
    case CpxOperation::kEqual:
    case CpxOperation::kNotEqual:
    case CpxOperation::kGreater:
    case CpxOperation::kGreaterOrEqual:
    case CpxOperation::kLess:
    case CpxOperation::kLessOrEqual:
      return "boolean";
    case CpxOperation::kMultiply:
    case CpxOperation::kSign:
      return CpxTupleField_Integer::GetTupleFieldType().ToString();
    case CpxOperation::kInList:
      return CpxTupleField_Boolean::GetTupleFieldType().ToString();
    case CpxOperation::kToString:
      return "string";
    case CpxOperation::kSqrt:
    case CpxOperation::kDistance:
    case CpxOperation::kDistanceSquared:
      return CpxTupleField_Float::GetTupleFieldType().ToString();
    case CpxOperation::kAverage:
    case CpxOperation::kAccumulatorAvg:
    case CpxOperation::kAccumulatorAvgDistinct:
    case CpxOperation::kAccumulatorMeanDeviation:
    case CpxOperation::kAccumulatorMeanDeviationDistinct:
    case CpxOperation::kAccumulatorStandardDeviation:
    case CpxOperation::kAccumulatorStandardDeviationDistinct:
    case CpxOperation::kAccumulatorMedian:
    case CpxOperation::kAccumulatorMedianDistinct:
      return CpxTupleField_Float::GetTupleFieldType().GetLocalName();
    default:
      return CpxTupleField_Integer::GetTupleFieldType().GetLocalName();
  }
}

}  // namespace qz

// In the order of the operator table.
#define QZ_INTEGER_REGISTER(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Random_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Equal_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_NotEqual_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Greater_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_GreaterOrEqual_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Less_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_LessOrEqual_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Add_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Subtract_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Multiply_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Divide_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Modulo_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Power_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Sqrt_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Abs_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Negative_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Min_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Max_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Average_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_FromFloat_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_ToFloat_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_FromString_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_ToString_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Last_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Min_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_MinDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Max_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_MaxDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Sum_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_SumDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Avg_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_AvgDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_MeanDeviation_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_MeanDeviationDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_StandardDeviation_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_StandardDeviationDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_Median_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_MedianDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Sign_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_InList_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Accumulator_CountDistinct_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Distance_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Distance3D_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_DistanceSquared_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Distance3DSquared_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_Threshold_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_GetIntegerColumnByName_Engine)
QZ_INTEGER_REGISTER(CpxExpressionOperator_Integer_GetPreference_Engine)
