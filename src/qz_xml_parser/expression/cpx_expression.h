#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_H

// The expression documents of CPX plans, as one include: the operator type
// names, the type bundles, the objects locator, the library's tuple
// descriptor and generic field, tuple keys, expression contexts, operators
// with their tuple field references, the jump-label operators and the two
// factories that make operators and references by type. The templates refer
// to one another through the bundle, so include this header rather than a
// single one of them. The library exports the templates' instances over
// CpxExpressionTypes_Basic (cpx_expression.cpp).

#include "qz_xml_parser/expression/cpx_expression_context.h"
#include "qz_xml_parser/expression/cpx_expression_operator.h"
#include "qz_xml_parser/expression/cpx_expression_operator_goto_label.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/expression/cpx_objects_locator.h"
#include "qz_xml_parser/expression/cpx_tuple_descriptor_basic.h"
#include "qz_xml_parser/expression/cpx_tuple_field_ref.h"
#include "qz_xml_parser/expression/cpx_tuple_key.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

extern template class QZ_XML_PARSER_EXPORT CpxExpressionContext<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxExpressionOperator_GotoLabelBase<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxTupleFieldRef<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxInputTupleFieldRef<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxOutputTupleFieldRef<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxConstantTupleFieldRef<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxTemporaryTupleFieldRef<CpxExpressionTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxVariableTupleFieldRef<CpxExpressionTypes_Basic>;

}  // namespace qz

#endif
