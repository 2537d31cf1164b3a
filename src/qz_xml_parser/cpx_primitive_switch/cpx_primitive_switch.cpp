// The switch primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_switch/cpx_primitive_switch.h"

namespace qz {

template class CpxPrimitive_Switch<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Switch<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Switch<::qz::CpxQueryProcessorTypes_Basic>::GetSwitchType()))
