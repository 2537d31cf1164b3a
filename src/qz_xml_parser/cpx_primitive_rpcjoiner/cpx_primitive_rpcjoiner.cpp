// The remote-procedure joiner family: this library's instances and the
// joiner's registration in the primitive registry.
#include "qz_xml_parser/cpx_primitive_rpcjoiner/cpx_primitive_rpcjoiner.h"

namespace qz {

template class CpxRpcJoinerInputParameter<CpxRpcJoinerPrimitiveTypes_Basic>;
template class CpxPrimitive_RpcJoiner<CpxRpcJoinerPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_RpcJoiner<::qz::CpxRpcJoinerPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_RpcJoiner<::qz::CpxRpcJoinerPrimitiveTypes_Basic>::GetRpcJoinerType())
