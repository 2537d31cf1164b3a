// The no-op primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_noop/cpx_primitive_noop.h"

namespace qz {

template class CpxPrimitive_Noop<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Noop<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Noop<::qz::CpxQueryProcessorTypes_Basic>::GetNoopType()))
