// The shredder family: this library's instances, the shredder's registration
// in the primitive registry and the XML context's in the context registry.
#include "qz_xml_parser/cpx_primitive_shredder/cpx_primitive_shredder.h"

namespace qz {

template class CpxShredderContext<CpxShredderPrimitiveTypes_Basic>;
template class CpxShredderContext_Xml<CpxShredderPrimitiveTypes_Basic>;
template class CpxPrimitive_Shredder<CpxShredderPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Shredder<::qz::CpxShredderPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_Shredder<::qz::CpxShredderPrimitiveTypes_Basic>::GetShredderType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxShredderContextFactory),
                         ::qz::CpxShredderContext_Xml<::qz::CpxShredderPrimitiveTypes_Basic>,
                         ::qz::CpxShredderContext_Xml<::qz::CpxShredderPrimitiveTypes_Basic>::GetShredderContextType())
