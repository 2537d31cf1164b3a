// The library's instances of the expression document templates.
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template class CpxObjectsLocator<CpxExpressionTypes_Basic>;
template class CpxTupleKey<CpxExpressionTypes_Basic>;

}  // namespace qz
