// The synchronizer primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_synchronizer/cpx_primitive_synchronizer.h"

namespace qz {

template class CpxPrimitive_Synchronizer<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Synchronizer<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Synchronizer<::qz::CpxQueryProcessorTypes_Basic>::GetSynchronizerType()))
