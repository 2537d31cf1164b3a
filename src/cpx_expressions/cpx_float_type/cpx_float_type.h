#ifndef CPX_EXPRESSIONS_CPX_FLOAT_TYPE_CPX_FLOAT_TYPE_H
#define CPX_EXPRESSIONS_CPX_FLOAT_TYPE_CPX_FLOAT_TYPE_H

// The float (IEEE double) operators, registered in the operator factory from
// start-up (level -499) to shutdown under "EqualFloat", "AddFloat" and so on.
// Arithmetic follows IEEE rules; a zero divisor or a quotient of +infinity
// gives null, as do the square root and the power of a negative or NaN value.
// Round keeps halves toward +infinity.
// With more than two inputs an ordering comparison ignores NaN inputs (the
// two-input form gives false). Steps and checks are those of the shared
// templates (cpx_expression_operators*.h).

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

template <>
struct CpxOperatorTexts<CpxTupleField_Float> {
  static std::string Input(CpxOperation operation);
  static std::string Output(CpxOperation operation);
};

}  // namespace qz

using CpxFloatEqualTo_ = std::equal_to<double>;

// The leaf class of a kind over the template's float instance; further
// template arguments follow the leading field class and value type.
#define QZ_FLOAT_CLASS_(Kind, Template, ...)                                                          \
  QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Float_##Kind##_Engine, Kind##FloatOperatorType,       \
                          ::qz::CpxExpressionOperator_##Template##_Engine<::qz::CpxTupleField_Float, \
                                                                          double __VA_OPT__(, ) __VA_ARGS__>)
#define QZ_FLOAT_FLOAT_ ::qz::CpxTupleField_Float, double

QZ_FLOAT_CLASS_(Equal, Equal, CpxFloatEqualTo_)
QZ_FLOAT_CLASS_(NotEqual, NotEqual, CpxFloatEqualTo_)
QZ_FLOAT_CLASS_(Greater, Greater)
QZ_FLOAT_CLASS_(GreaterOrEqual, GreaterOrEqual)
QZ_FLOAT_CLASS_(Less, Less)
QZ_FLOAT_CLASS_(LessOrEqual, LessOrEqual)
QZ_FLOAT_CLASS_(Add, Add)
QZ_FLOAT_CLASS_(Subtract, Subtract)
QZ_FLOAT_CLASS_(Multiply, Multiply)
QZ_FLOAT_CLASS_(Divide, Divide, CpxFloatEqualTo_)
QZ_FLOAT_CLASS_(Power, Power, QZ_FLOAT_FLOAT_, QZ_FLOAT_FLOAT_)
QZ_FLOAT_CLASS_(Sqrt, Sqrt, QZ_FLOAT_FLOAT_)
QZ_FLOAT_CLASS_(Floor, Floor)
QZ_FLOAT_CLASS_(Ceiling, Ceiling)
QZ_FLOAT_CLASS_(Round, Round)
QZ_FLOAT_CLASS_(Abs, Abs)
QZ_FLOAT_CLASS_(Negative, Negative)
QZ_FLOAT_CLASS_(Min, Min)
QZ_FLOAT_CLASS_(Max, Max)
QZ_FLOAT_CLASS_(Average, Average, QZ_FLOAT_FLOAT_)
QZ_FLOAT_CLASS_(Sign, Sign, ::qz::CpxTupleField_Integer, int)
QZ_FLOAT_CLASS_(InList, InList)
QZ_FLOAT_CLASS_(Distance, Distance)
QZ_FLOAT_CLASS_(Distance3D, Distance)
QZ_FLOAT_CLASS_(DistanceSquared, DistanceSquared)
QZ_FLOAT_CLASS_(Distance3DSquared, DistanceSquared)

#undef QZ_FLOAT_FLOAT_
#undef QZ_FLOAT_CLASS_

#endif
