// The projector family: this library's instances and the projector's
// registration in the primitive registry.
#include "qz_xml_parser/cpx_primitive_projector/cpx_primitive_projector.h"

namespace qz {

template class CpxPrimitiveFieldMap<CpxProjectorPrimitiveTypes_Basic>;
template class CpxPrimitive_Projector<CpxProjectorPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Projector<::qz::CpxProjectorPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_Projector<::qz::CpxProjectorPrimitiveTypes_Basic>::GetProjectorType())
