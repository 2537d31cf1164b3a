#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_TYPES_H

// The database joiner's type bundle: the joiner, its base (a
// remote-procedure joiner), its SQL statement and chunk over a
// query-processor bundle, and the registry of chunk kinds. This library
// instantiates the family over CpxDBJoinerPrimitiveTypes_Basic.

#include "qz_system/qz_factory.h"
#include "qz_xml_parser/cpx_primitive_rpcjoiner/cpx_primitive_rpcjoiner.h"

namespace qz {

template <class Types> class CpxPrimitive_DBJoiner;

// The members, in this order.
template <class QueryProcessorTypes_, class PrimitiveBase_, class Primitive_, class Statement_, class Chunk_>
struct CpxDBJoinerPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using PrimitiveBase = PrimitiveBase_;
  using Primitive = Primitive_;
  using Statement = Statement_;
  using Chunk = Chunk_;
  // Chunk kinds by their xsi:type, made from (statement, type).
  using ChunkRegistry = Factory_2<Chunk_, XmlQName, const Alias<Statement_>&, const XmlQName&, NoOpMutex>;
};

// This library's bundle.
struct CpxDBJoinerPrimitiveTypes_Basic
    : CpxDBJoinerPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_RpcJoiner<CpxRpcJoinerPrimitiveTypes_Basic>,
                                CpxPrimitive_DBJoiner<CpxDBJoinerPrimitiveTypes_Basic>,
                                CpxDBJoinerSQLStatement<CpxDBJoinerPrimitiveTypes_Basic>,
                                CpxDBJoinerSQLChunk<CpxDBJoinerPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
