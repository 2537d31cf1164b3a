#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CPX_WINDOW_TYPES_H

// The window family's type bundle: the window primitive, its interval, its
// indexes and the keys they hold, over a query-processor bundle. This library
// instantiates the family over CpxWindowPrimitiveTypes_Basic; the compiler
// and the runtime instantiate it again over bundles of their own.

#include "qz_xml_parser/cpx_query_processor/cpx_query_processor_types.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"

namespace qz {

template <class Types> class CpxWindowIndexQuery;

// The members, in this order.
template <class QueryProcessorTypes_, class Window_, class Interval_, class Index_, class TupleKey_>
struct CpxWindowPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Window = Window_;
  using Interval = Interval_;
  using Index = Index_;
  using TupleKey = TupleKey_;
  using ExpressionTypes = typename QueryProcessorTypes_::ExpressionTypes;
  using ObjectsLocator = typename QueryProcessorTypes_::ObjectsLocator;
};

// This library's bundle.
struct CpxWindowPrimitiveTypes_Basic
    : CpxWindowPrimitiveTypes<CpxQueryProcessorTypes_Basic, CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>,
                              CpxWindowInterval<CpxWindowPrimitiveTypes_Basic>, CpxWindowIndex_Basic,
                              CpxTupleKey<CpxExpressionTypes_Basic>> {};

}  // namespace qz

#endif
