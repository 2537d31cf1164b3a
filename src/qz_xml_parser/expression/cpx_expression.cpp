// The library's instances of the expression document templates.
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template class CpxObjectsLocator<CpxExpressionTypes_Basic>;
template class CpxTupleKey<CpxExpressionTypes_Basic>;
template class CpxExpressionContext<CpxExpressionTypes_Basic>;
template class CpxExpressionOperator<CpxExpressionTypes_Basic>;
template class CpxExpressionOperator_GotoLabelBase<CpxExpressionTypes_Basic>;
template class CpxTupleFieldRef<CpxExpressionTypes_Basic>;
template class CpxInputTupleFieldRef<CpxExpressionTypes_Basic>;
template class CpxOutputTupleFieldRef<CpxExpressionTypes_Basic>;
template class CpxConstantTupleFieldRef<CpxExpressionTypes_Basic>;
template class CpxTemporaryTupleFieldRef<CpxExpressionTypes_Basic>;
template class CpxVariableTupleFieldRef<CpxExpressionTypes_Basic>;

}  // namespace qz
