// The entries of the library's two expression factories: the five reference
// kinds and the seven jump-label operators, each under its type name. They
// are made at level -499, once both factories (level -500) exist, and removed
// at shutdown before the factories go.
#include "qz_xml_parser/expression/cpx_expression.h"

namespace {
using Basic = ::qz::CpxExpressionTypes_Basic;
}  // namespace

QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory<Basic>), ::qz::CpxInputTupleFieldRef<Basic>,
                         ::qz::CpxInputTupleFieldRef<Basic>::GetInputTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory<Basic>), ::qz::CpxOutputTupleFieldRef<Basic>,
                         ::qz::CpxOutputTupleFieldRef<Basic>::GetOutputTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory<Basic>), ::qz::CpxConstantTupleFieldRef<Basic>,
                         ::qz::CpxConstantTupleFieldRef<Basic>::GetConstantTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory<Basic>), ::qz::CpxTemporaryTupleFieldRef<Basic>,
                         ::qz::CpxTemporaryTupleFieldRef<Basic>::GetTemporaryTupleFieldRefType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldRefFactory<Basic>), ::qz::CpxVariableTupleFieldRef<Basic>,
                         ::qz::CpxVariableTupleFieldRef<Basic>::GetVariableTupleFieldRefType())

QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_GotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_GotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_IfTrueGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfTrueGotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_IfFalseGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfFalseGotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_IfTrueOrNullGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfTrueOrNullGotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory),
                         ::qz::CpxExpressionOperator_IfFalseOrNullGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfFalseOrNullGotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_IfDefinedGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfDefinedGotoLabel<Basic>::GetOperatorType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory), ::qz::CpxExpressionOperator_IfUndefinedGotoLabel<Basic>,
                         ::qz::CpxExpressionOperator_IfUndefinedGotoLabel<Basic>::GetOperatorType())
