#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_JOINER_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_JOINER_TYPES_H

// The joiner family's type bundle: the joiner, its condition contexts, the
// window indexes its queries reach, the plain index query and the joiner's
// kind of it, over a query-processor bundle. This library instantiates the
// family over CpxJoinerPrimitiveTypes_Basic.

#include "qz_xml_parser/cpx_primitive_window/cpx_window_types.h"

namespace qz {

template <class Types> class CpxPrimitive_Joiner;
template <class Types> class CpxExpressionContext_JoinerCondition;
template <class Types> class CpxWindowIndexQuery_Joiner;

// The members, in this order.
template <class QueryProcessorTypes_, class Joiner_, class Condition_, class Index_, class IndexQuery_,
          class JoinerQuery_>
struct CpxJoinerPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Joiner = Joiner_;
  using Condition = Condition_;
  using Index = Index_;
  using IndexQuery = IndexQuery_;
  using JoinerQuery = JoinerQuery_;
  using ExpressionTypes = typename QueryProcessorTypes_::ExpressionTypes;
  using ObjectsLocator = typename QueryProcessorTypes_::ObjectsLocator;
};

// This library's bundle.
struct CpxJoinerPrimitiveTypes_Basic
    : CpxJoinerPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_Joiner<CpxJoinerPrimitiveTypes_Basic>,
                              CpxExpressionContext_JoinerCondition<CpxJoinerPrimitiveTypes_Basic>,
                              CpxWindowIndex_Basic, CpxWindowIndexQuery<CpxWindowPrimitiveTypes_Basic>,
                              CpxWindowIndexQuery_Joiner<CpxJoinerPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
