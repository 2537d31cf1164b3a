// The filter primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_filter/cpx_primitive_filter.h"

namespace qz {

template class CpxPrimitive_Filter<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Filter<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Filter<::qz::CpxQueryProcessorTypes_Basic>::GetFilterType()))
