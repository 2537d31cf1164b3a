#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_H

// The expression documents of CPX plans, as one include: the operator type
// names, the type bundles, the objects locator, the library's tuple
// descriptor and generic field, and tuple keys. The library exports the
// templates' instances over CpxExpressionTypes_Basic (cpx_expression.cpp).

#include "qz_xml_parser/expression/cpx_expression_operator_types.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/expression/cpx_objects_locator.h"
#include "qz_xml_parser/expression/cpx_tuple_descriptor_basic.h"
#include "qz_xml_parser/expression/cpx_tuple_key.h"

#endif
