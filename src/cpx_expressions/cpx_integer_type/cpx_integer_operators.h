#ifndef CPX_EXPRESSIONS_CPX_INTEGER_TYPE_CPX_INTEGER_OPERATORS_H
#define CPX_EXPRESSIONS_CPX_INTEGER_TYPE_CPX_INTEGER_OPERATORS_H

// The 32-bit integer operators, registered in the operator factory from
// start-up (level -499) to shutdown under "EqualInteger", "AddInteger" and so
// on. Arithmetic wraps around modulo 2^32; MIN / -1 gives MIN, remainder 0.
// Steps and checks are those of the shared templates; see
// cpx_expression_operators.h.

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_accumulators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_lookup.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

template <>
struct CpxOperatorTexts<CpxTupleField_Integer> {
  static std::string Input(CpxOperation operation);
  static std::string Output(CpxOperation operation);
};

}  // namespace qz

using CpxIntegerEqualTo_ = std::equal_to<int>;

QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Equal_Engine, EqualIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Equal_Engine<::qz::CpxTupleField_Integer, int, CpxIntegerEqualTo_>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_NotEqual_Engine, NotEqualIntegerOperatorType,
                        ::qz::CpxExpressionOperator_NotEqual_Engine<::qz::CpxTupleField_Integer, int,
                                                                    CpxIntegerEqualTo_>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Greater_Engine, GreaterIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Greater_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_GreaterOrEqual_Engine, GreaterOrEqualIntegerOperatorType,
                        ::qz::CpxExpressionOperator_GreaterOrEqual_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Less_Engine, LessIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Less_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_LessOrEqual_Engine, LessOrEqualIntegerOperatorType,
                        ::qz::CpxExpressionOperator_LessOrEqual_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Add_Engine, AddIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Add_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Subtract_Engine, SubtractIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Subtract_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Multiply_Engine, MultiplyIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Multiply_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Divide_Engine, DivideIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Divide_Engine<::qz::CpxTupleField_Integer, int, CpxIntegerEqualTo_>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Modulo_Engine, ModuloIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Modulo_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Sqrt_Engine, SqrtIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Sqrt_Engine<::qz::CpxTupleField_Integer, int,
                                                                ::qz::CpxTupleField_Float, double>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Abs_Engine, AbsIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Abs_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Negative_Engine, NegativeIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Negative_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Min_Engine, MinIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Min_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Max_Engine, MaxIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Max_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Average_Engine, AverageIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Average_Engine<::qz::CpxTupleField_Integer, int,
                                                                   ::qz::CpxTupleField_Float, double>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Sign_Engine, SignIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Sign_Engine<::qz::CpxTupleField_Integer, int,
                                                                ::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Power_Engine, PowerIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Power_Engine<::qz::CpxTupleField_Integer, int,
                                                                 ::qz::CpxTupleField_Float, double,
                                                                 ::qz::CpxTupleField_Float, double>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_FromFloat_Engine, FromFloatIntegerOperatorType,
                        ::qz::CpxExpressionOperator_FromOtherType_Engine<::qz::CpxTupleField_Integer, int,
                                                                         ::qz::CpxTupleField_Float, double>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_ToFloat_Engine, ToFloatIntegerOperatorType,
                        ::qz::CpxExpressionOperator_ToOtherType_Engine<::qz::CpxTupleField_Integer, int,
                                                                       ::qz::CpxTupleField_Float, double>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_FromString_Engine, FromStringIntegerOperatorType,
                        ::qz::CpxExpressionOperator_FromString_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_ToString_Engine, ToStringIntegerOperatorType,
                        ::qz::CpxExpressionOperator_ToString_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_InList_Engine, InListIntegerOperatorType,
                        ::qz::CpxExpressionOperator_InList_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Distance_Engine, DistanceIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Distance_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Distance3D_Engine, Distance3DIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Distance_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_DistanceSquared_Engine, DistanceSquaredIntegerOperatorType,
                        ::qz::CpxExpressionOperator_DistanceSquared_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Distance3DSquared_Engine, Distance3DSquaredIntegerOperatorType,
                        ::qz::CpxExpressionOperator_DistanceSquared_Engine<::qz::CpxTupleField_Integer, int>)

QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_GetPreference_Engine, GetPreferenceIntegerOperatorType,
                        ::qz::CpxExpressionOperator_GetPreference_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_GetIntegerColumnByName_Engine, GetIntegerColumnByNameOperatorType,
                        ::qz::CpxExpressionOperator_GetColumnByName_Engine<::qz::CpxTupleField_Integer, int>)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Threshold_Engine, ThresholdIntegerOperatorType,
                        ::qz::CpxExpressionOperator_Threshold_Engine<::qz::CpxTupleField_Integer, int>)

// The accumulators: their checks here, their states with the accumulator
// templates.
#define QZ_INTEGER_ACCUMULATOR_(Name, ...)                                                                   \
  QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Integer_Accumulator_##Name##_Engine,                         \
                          Name##AccumulatorIntegerOperatorType,                                              \
                          ::qz::CpxExpressionOperator_Accumulator_##Name##_Engine<::qz::CpxTupleField_Integer, \
                                                                                  int __VA_ARGS__>)
#define QZ_INTEGER_FLOAT_ , ::qz::CpxTupleField_Float, double
QZ_INTEGER_ACCUMULATOR_(Last)
QZ_INTEGER_ACCUMULATOR_(Min)
QZ_INTEGER_ACCUMULATOR_(MinDistinct)
QZ_INTEGER_ACCUMULATOR_(Max)
QZ_INTEGER_ACCUMULATOR_(MaxDistinct)
QZ_INTEGER_ACCUMULATOR_(Sum)
QZ_INTEGER_ACCUMULATOR_(SumDistinct)
QZ_INTEGER_ACCUMULATOR_(CountDistinct)
QZ_INTEGER_ACCUMULATOR_(Avg, QZ_INTEGER_FLOAT_)
QZ_INTEGER_ACCUMULATOR_(AvgDistinct, QZ_INTEGER_FLOAT_)
QZ_INTEGER_ACCUMULATOR_(MeanDeviation, QZ_INTEGER_FLOAT_)
QZ_INTEGER_ACCUMULATOR_(MeanDeviationDistinct, QZ_INTEGER_FLOAT_)
QZ_INTEGER_ACCUMULATOR_(StandardDeviation, QZ_INTEGER_FLOAT_, double)
QZ_INTEGER_ACCUMULATOR_(StandardDeviationDistinct, QZ_INTEGER_FLOAT_, double)
QZ_INTEGER_ACCUMULATOR_(Median, QZ_INTEGER_FLOAT_)
QZ_INTEGER_ACCUMULATOR_(MedianDistinct, QZ_INTEGER_FLOAT_)
#undef QZ_INTEGER_FLOAT_
#undef QZ_INTEGER_ACCUMULATOR_

#endif
