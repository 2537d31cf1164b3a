// The database joiner family: this library's instances, the joiner's
// registration in the primitive registry and the two chunk kinds' in the
// chunk registry.
#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_primitive_dbjoiner.h"

namespace qz {

template class CpxDBJoinerSQLChunk<CpxDBJoinerPrimitiveTypes_Basic>;
template class CpxDBJoinerSQLChunk_Text<CpxDBJoinerPrimitiveTypes_Basic>;
template class CpxDBJoinerSQLChunk_FieldBindVar<CpxDBJoinerPrimitiveTypes_Basic>;
template class CpxDBJoinerSQLStatement<CpxDBJoinerPrimitiveTypes_Basic>;
template class CpxPrimitive_DBJoiner<CpxDBJoinerPrimitiveTypes_Basic>;

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::CpxPrimitiveFactory<::qz::CpxQueryProcessorTypes_Basic>),
                         ::qz::CpxPrimitive_DBJoiner<::qz::CpxDBJoinerPrimitiveTypes_Basic>,
                         ::qz::CpxPrimitive_DBJoiner<::qz::CpxDBJoinerPrimitiveTypes_Basic>::GetDBJoinerType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxDBJoinerSQLChunkFactory),
                         ::qz::CpxDBJoinerSQLChunk_Text<::qz::CpxDBJoinerPrimitiveTypes_Basic>,
                         ::qz::CpxDBJoinerSQLChunk_Text<::qz::CpxDBJoinerPrimitiveTypes_Basic>::GetSQLChunkType())
QZ_FACTORY_AUTO_REGISTER(
    (::qz::CpxDBJoinerSQLChunkFactory), ::qz::CpxDBJoinerSQLChunk_FieldBindVar<::qz::CpxDBJoinerPrimitiveTypes_Basic>,
    ::qz::CpxDBJoinerSQLChunk_FieldBindVar<::qz::CpxDBJoinerPrimitiveTypes_Basic>::GetSQLChunkType())
