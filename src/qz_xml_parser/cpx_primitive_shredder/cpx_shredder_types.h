#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_SHREDDER_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_SHREDDER_TYPES_H

// The shredder's type bundle: the shredder and its shredder context over a
// query-processor bundle, and the registry of context kinds. This library
// instantiates the family over CpxShredderPrimitiveTypes_Basic.

#include "qz_system/qz_factory.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"

namespace qz {

template <class Types> class CpxShredderContext_Xml;

// The members, in this order.
template <class QueryProcessorTypes_, class Shredder_, class ShredderContext_>
struct CpxShredderPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Shredder = Shredder_;
  using ShredderContext = ShredderContext_;
  using ExpressionTypes = typename QueryProcessorTypes_::ExpressionTypes;
  using ObjectsLocator = typename QueryProcessorTypes_::ObjectsLocator;
  // Context kinds by their xsi:type, made from (shredder, type).
  using ContextRegistry = Factory_2<ShredderContext_, XmlQName, const Alias<Shredder_>&, const XmlQName&, NoOpMutex>;
};

// This library's bundle.
struct CpxShredderPrimitiveTypes_Basic
    : CpxShredderPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_Shredder<CpxShredderPrimitiveTypes_Basic>,
                                CpxShredderContext<CpxShredderPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
