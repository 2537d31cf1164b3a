// The stream primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_stream/cpx_primitive_stream.h"

namespace qz {

template class CpxPrimitive_Stream<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Stream<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Stream<::qz::CpxQueryProcessorTypes_Basic>::GetStreamType()))
