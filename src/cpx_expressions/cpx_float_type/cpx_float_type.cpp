#include "cpx_expressions/cpx_float_type/cpx_float_type.h"

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_scalar.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"

namespace qz {

std::string CpxOperatorTexts<CpxTupleField_Float>::Input(CpxOperation operation) {
  switch (operation) {
    case CpxOperation::kFromString:
      return "string";
    default:
      return CpxTupleField_Float::GetTupleFieldType().GetLocalName();
  }
}

// The messages name most types by their local name, some by their full text
// and the comparisons' result by its plain name.
std::string CpxOperatorTexts<CpxTupleField_Float>::Output(CpxOperation operation) {
  if (std::string text; CpxSharedOutputText(operation, text)) return text;
  switch (operation) {
    case CpxOperation::kMultiply:
      return CpxTupleField_Float::GetTupleFieldType().ToString();
    case CpxOperation::kSign:
      return CpxTupleField_Integer::GetTupleFieldType().ToString();
    case CpxOperation::kAccumulatorCountDistinct:
      return CpxTupleField_Integer::GetTupleFieldType().GetLocalName();
    default:
      return CpxTupleField_Float::GetTupleFieldType().GetLocalName();
  }
}

}  // namespace qz

// In the order of the operator table.
#define QZ_FLOAT_REGISTER(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Equal_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_NotEqual_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Greater_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_GreaterOrEqual_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Less_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_LessOrEqual_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Add_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Subtract_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Multiply_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Divide_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Abs_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Negative_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Min_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Max_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Average_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Power_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Sqrt_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Floor_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Ceiling_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Round_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Sign_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_InList_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Distance_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Distance3D_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_DistanceSquared_Engine)
QZ_FLOAT_REGISTER(CpxExpressionOperator_Float_Distance3DSquared_Engine)
