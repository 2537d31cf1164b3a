// The order-by primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_orderby/cpx_primitive_orderby.h"

namespace qz {

template class CpxPrimitive_OrderBy<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_OrderBy<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_OrderBy<::qz::CpxQueryProcessorTypes_Basic>::GetOrderByType()))
