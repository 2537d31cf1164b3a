#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_TYPES_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_TYPES_ENGINE_H

// The runtime's type bundle: the expression document templates (contexts,
// operators, field references, tuple keys, the objects locator) instantiated
// once more over the runtime's own classes, which add evaluation on top of the
// documents. Every runtime class is declared here so that the templates can
// name one another through the bundle.

#include "qz_xml_parser/expression/cpx_expression_types.h"

namespace qz {

class CpxTupleDescriptor;
class CpxObjectsLocator_Engine;
class CpxExpressionContextParent_Engine;
class CpxExpressionContext_Engine;
class CpxExpressionEvaluator_Engine;
class CpxExpressionOperator_Engine;
class CpxExpressionOperatorState_Engine;
class CpxTupleFieldRef_Engine;
class CpxTupleKey_Engine;

using CpxExpressionTypes_Engine =
    CpxExpressionTypes<CpxExpressionContextParent_Engine, CpxExpressionContext_Engine, CpxExpressionOperator_Engine,
                       CpxTupleFieldRef_Engine, CpxTupleDescriptor, CpxObjectsLocator_Engine, CpxTupleKey_Engine>;

}  // namespace qz

#endif
