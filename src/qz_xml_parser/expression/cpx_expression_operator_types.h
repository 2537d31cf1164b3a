#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_TYPES_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_TYPES_H

// The one table of operator type names shared by the plan documents, the
// expression runtime and the compiler: an operator's type is the xsi:type of
// its "Operator" element, the key of its kind in the runtime's factory and
// the name the compiler gives what it generates. One static function per type
// (cpx_expression_operator_types.def lists them with their families), e.g.
//
//   CpxExpressionOperatorTypes::EqualBooleanOperatorType()   "EqualBoolean"
//   CpxExpressionOperatorTypes::Log10FloatOperatorType()     "Log10"
//
// Each call builds a new name from GetCpxNamespaceUri() with an empty prefix:
// nothing is cached, so the functions answer before start-up and after
// shutdown, from any thread, and never fail (short of memory).

#include "qz_system/qz_xml_qname.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT CpxExpressionOperatorTypes {
 public:
#define QZ_OPERATOR_TYPE(function, localName, family) static const XmlQName function();
#include "qz_xml_parser/expression/cpx_expression_operator_types.def"
#undef QZ_OPERATOR_TYPE
};

}  // namespace qz

#endif
