#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PROJECTOR_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_PROJECTOR_CPX_PROJECTOR_TYPES_H

// The projector's type bundle: the projector and its field map over a
// query-processor bundle. This library instantiates the family over
// CpxProjectorPrimitiveTypes_Basic; the bundles carry types only.

#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types> class CpxPrimitive_Projector;
template <class Types> class CpxPrimitiveFieldMap;

// The members, in this order.
template <class QueryProcessorTypes_, class Projector_, class FieldMap_>
struct CpxProjectorPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Projector = Projector_;
  using FieldMap = FieldMap_;
};

// This library's bundle.
struct CpxProjectorPrimitiveTypes_Basic
    : CpxProjectorPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_Projector<CpxProjectorPrimitiveTypes_Basic>,
                                 CpxPrimitiveFieldMap<CpxProjectorPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
