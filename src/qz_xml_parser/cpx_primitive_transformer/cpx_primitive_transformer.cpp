// The transformer primitive: this library's instance and its registration in the
// primitive registry.
#include "qz_xml_parser/cpx_primitive_transformer/cpx_primitive_transformer.h"

namespace qz {

template class CpxPrimitive_Transformer<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Transformer<::qz::CpxQueryProcessorTypes_Basic>,
                         (::qz::CpxPrimitive_Transformer<::qz::CpxQueryProcessorTypes_Basic>::GetTransformerType()))
