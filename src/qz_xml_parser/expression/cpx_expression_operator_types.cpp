#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

#include "qz_system/qz_uri_parser.h"

namespace qz {

// A null namespace text becomes the empty namespace in XmlQName.
#define QZ_OPERATOR_TYPE(function, localName, family) \
  const XmlQName CpxExpressionOperatorTypes::function() { return XmlQName(localName, GetCpxNamespaceUri(), ""); }
#include "qz_xml_parser/expression/cpx_expression_operator_types.def"
#undef QZ_OPERATOR_TYPE

}  // namespace qz
