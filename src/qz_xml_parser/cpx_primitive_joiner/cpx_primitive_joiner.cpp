// The joiner family: this library's instances and the joiner's registration
// in the primitive registry.
#include "qz_xml_parser/cpx_primitive_joiner/cpx_primitive_joiner.h"

namespace qz {

template class CpxWindowIndexQuery_Joiner<CpxJoinerPrimitiveTypes_Basic>;
template class CpxExpressionContext_JoinerCondition<CpxJoinerPrimitiveTypes_Basic>;
template class CpxPrimitive_Joiner<CpxJoinerPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_Joiner<::qz::CpxJoinerPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_Joiner<::qz::CpxJoinerPrimitiveTypes_Basic>::GetJoinerType())
