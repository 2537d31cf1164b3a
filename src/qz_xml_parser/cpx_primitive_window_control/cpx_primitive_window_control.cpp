// The window deleter family: this library's instances and the deleter's
// registration in the primitive registry.
#include "qz_xml_parser/cpx_primitive_window_control/cpx_primitive_window_control.h"

namespace qz {

template class CpxWindowIndexQuery<CpxWindowControlPrimitiveTypes_Basic>;
template class CpxWindowIndexQuery_Deleter<CpxWindowControlPrimitiveTypes_Basic>;
template class CpxExpressionContext_DeleterCondition<CpxWindowControlPrimitiveTypes_Basic>;
template class CpxPrimitive_WindowDeleter<CpxWindowControlPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_WindowDeleter<::qz::CpxWindowControlPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_WindowDeleter<::qz::CpxWindowControlPrimitiveTypes_Basic>::GetWindowType())
