#ifndef CPX_EXPRESSIONS_CPX_LONG_TYPE_CPX_LONG_TYPE_H
#define CPX_EXPRESSIONS_CPX_LONG_TYPE_CPX_LONG_TYPE_H

// The 64-bit long operators, registered in the operator factory from start-up
// (level -499) to shutdown under "EqualLong", "AddLong" and so on,
// "GetLongColumnByName" and "NextVal". Arithmetic wraps around modulo 2^64;
// MIN / -1 gives MIN, remainder 0; AverageLong sums in double. Steps and
// checks are those of the shared templates (cpx_expression_operators*.h);
// NextVal has its own.

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_accumulators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_lookup.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

template <>
struct CpxOperatorTexts<CpxTupleField_Long> {
  static std::string Input(CpxOperation operation);
  static std::string Output(CpxOperation operation);
};

}  // namespace qz

using CpxLongEqualTo_ = std::equal_to<long long>;

// The leaf class of a kind over the template's long instance; further
// template arguments follow the leading field class and value type.
#define QZ_LONG_CLASS_(Kind, Template, ...)                                                          \
  QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Long_##Kind##_Engine, Kind##LongOperatorType,      \
                          ::qz::CpxExpressionOperator_##Template##_Engine<::qz::CpxTupleField_Long, \
                                                                          long long __VA_OPT__(, ) __VA_ARGS__>)
#define QZ_LONG_FLOAT_ ::qz::CpxTupleField_Float, double
#define QZ_LONG_INTEGER_ ::qz::CpxTupleField_Integer, int

QZ_LONG_CLASS_(Equal, Equal, CpxLongEqualTo_)
QZ_LONG_CLASS_(NotEqual, NotEqual, CpxLongEqualTo_)
QZ_LONG_CLASS_(Greater, Greater)
QZ_LONG_CLASS_(GreaterOrEqual, GreaterOrEqual)
QZ_LONG_CLASS_(Less, Less)
QZ_LONG_CLASS_(LessOrEqual, LessOrEqual)
QZ_LONG_CLASS_(Add, Add)
QZ_LONG_CLASS_(Subtract, Subtract)
QZ_LONG_CLASS_(Multiply, Multiply)
QZ_LONG_CLASS_(Divide, Divide, CpxLongEqualTo_)
QZ_LONG_CLASS_(Modulo, Modulo)
QZ_LONG_CLASS_(Power, Power, QZ_LONG_FLOAT_, QZ_LONG_FLOAT_)
QZ_LONG_CLASS_(Sqrt, Sqrt, QZ_LONG_FLOAT_)
QZ_LONG_CLASS_(Abs, Abs)
QZ_LONG_CLASS_(Negative, Negative)
QZ_LONG_CLASS_(Min, Min)
QZ_LONG_CLASS_(Max, Max)
QZ_LONG_CLASS_(Average, Average, QZ_LONG_FLOAT_)
QZ_LONG_CLASS_(FromInteger, FromOtherType, QZ_LONG_INTEGER_)
QZ_LONG_CLASS_(ToInteger, ToOtherType, QZ_LONG_INTEGER_)
QZ_LONG_CLASS_(FromFloat, FromOtherType, QZ_LONG_FLOAT_)
QZ_LONG_CLASS_(ToFloat, ToOtherType, QZ_LONG_FLOAT_)
QZ_LONG_CLASS_(FromString, FromString)
QZ_LONG_CLASS_(ToString, ToString)
QZ_LONG_CLASS_(Sign, Sign, QZ_LONG_INTEGER_)
QZ_LONG_CLASS_(InList, InList)
QZ_LONG_CLASS_(Distance, Distance)
QZ_LONG_CLASS_(Distance3D, Distance)
QZ_LONG_CLASS_(DistanceSquared, DistanceSquared)
QZ_LONG_CLASS_(Distance3DSquared, DistanceSquared)
QZ_LONG_CLASS_(GetPreference, GetPreference)
QZ_LONG_CLASS_(Threshold, Threshold)
QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Long_GetLongColumnByName_Engine, GetLongColumnByNameOperatorType,
                        ::qz::CpxExpressionOperator_GetColumnByName_Engine<::qz::CpxTupleField_Long, long long>)

// The accumulators: their checks here, their states with the accumulator
// templates.
#define QZ_LONG_ACCUMULATOR_(Name, ...)                                                                       \
  QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Long_Accumulator_##Name##_Engine, Name##AccumulatorLongOperatorType, \
                          ::qz::CpxExpressionOperator_Accumulator_##Name##_Engine<::qz::CpxTupleField_Long,          \
                                                                                  long long __VA_OPT__(, ) __VA_ARGS__>)
QZ_LONG_ACCUMULATOR_(Last)
QZ_LONG_ACCUMULATOR_(Min)
QZ_LONG_ACCUMULATOR_(MinDistinct)
QZ_LONG_ACCUMULATOR_(Max)
QZ_LONG_ACCUMULATOR_(MaxDistinct)
QZ_LONG_ACCUMULATOR_(Sum)
QZ_LONG_ACCUMULATOR_(SumDistinct)
QZ_LONG_ACCUMULATOR_(CountDistinct)
QZ_LONG_ACCUMULATOR_(Avg, QZ_LONG_FLOAT_)
QZ_LONG_ACCUMULATOR_(AvgDistinct, QZ_LONG_FLOAT_)
QZ_LONG_ACCUMULATOR_(MeanDeviation, QZ_LONG_FLOAT_)
QZ_LONG_ACCUMULATOR_(MeanDeviationDistinct, QZ_LONG_FLOAT_)
QZ_LONG_ACCUMULATOR_(StandardDeviation, QZ_LONG_FLOAT_, double)
QZ_LONG_ACCUMULATOR_(StandardDeviationDistinct, QZ_LONG_FLOAT_, double)
QZ_LONG_ACCUMULATOR_(Median, QZ_LONG_FLOAT_)
QZ_LONG_ACCUMULATOR_(MedianDistinct, QZ_LONG_FLOAT_)
#undef QZ_LONG_ACCUMULATOR_

#undef QZ_LONG_INTEGER_
#undef QZ_LONG_FLOAT_
#undef QZ_LONG_CLASS_

// "NextVal": output 0 (long) takes the next value of the host's sequence
// storage, sign-extended; the storage is asked for at every execution. No
// inputs. A host without storage is an error: logged, flushed and thrown as
// qz::ExceptionType ("Expression context has no sequence storage for
// NextVal"), the output left as it was; what the storage throws passes
// through. Validation: 3010 for any input, 3020 unless one output, 3180
// ("type_name" "long") for an output of another type. Keeps nothing; the
// storage synchronises itself if it must.
class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_NextVal_Engine : public ::qz::CpxTypedOperator_Engine {
 public:
  CpxExpressionOperator_NextVal_Engine(const std::string& name,
                                       const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,
                                       const ::qz::XmlQName& type)
      : ::qz::CpxTypedOperator_Engine(name, parent, type) {}
  CpxExpressionOperator_NextVal_Engine(const CpxExpressionOperator_NextVal_Engine& other) = default;
  CpxExpressionOperator_NextVal_Engine& operator=(const CpxExpressionOperator_NextVal_Engine& other) = default;
  static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::NextValOperatorType(); }

  void InsureValidParameters() const override;
  void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

 protected:
  ~CpxExpressionOperator_NextVal_Engine() override = default;
};

#endif
