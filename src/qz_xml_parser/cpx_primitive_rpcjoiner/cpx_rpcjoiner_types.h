#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_RPCJOINER_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_RPCJOINER_TYPES_H

// The remote-procedure joiner's type bundle: the joiner and its input
// parameter over a query-processor bundle. This library instantiates the
// family over CpxRpcJoinerPrimitiveTypes_Basic; the bundles carry types only.

#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types> class CpxPrimitive_RpcJoiner;
template <class Types> class CpxRpcJoinerInputParameter;

// The members, in this order.
template <class QueryProcessorTypes_, class RpcJoiner_, class InputParameter_>
struct CpxRpcJoinerPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using RpcJoiner = RpcJoiner_;
  using InputParameter = InputParameter_;
};

// This library's bundle.
struct CpxRpcJoinerPrimitiveTypes_Basic
    : CpxRpcJoinerPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_RpcJoiner<CpxRpcJoinerPrimitiveTypes_Basic>,
                                 CpxRpcJoinerInputParameter<CpxRpcJoinerPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
