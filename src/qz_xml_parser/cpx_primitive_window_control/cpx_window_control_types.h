#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_WINDOW_CONTROL_TYPES_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_WINDOW_CONTROL_TYPES_H

// The window deleter's type bundle: the windows it deletes from, their
// indexes, the plain index query over this bundle, the deleter, its condition
// and the deleter's kind of index query. This library instantiates the
// family over CpxWindowControlPrimitiveTypes_Basic.

#include "qz_xml_parser/cpx_primitive_window/cpx_window_types.h"

namespace qz {

template <class Types> class CpxPrimitive_WindowDeleter;
template <class Types> class CpxExpressionContext_DeleterCondition;
template <class Types> class CpxWindowIndexQuery_Deleter;

// The members, in this order.
template <class QueryProcessorTypes_, class Window_, class Index_, class IndexQuery_, class Deleter_,
          class Condition_, class DeleterQuery_>
struct CpxWindowControlPrimitiveTypes {
  using QueryProcessorTypes = QueryProcessorTypes_;
  using Window = Window_;
  using Index = Index_;
  using IndexQuery = IndexQuery_;
  using Deleter = Deleter_;
  using Condition = Condition_;
  using DeleterQuery = DeleterQuery_;
  using ExpressionTypes = typename QueryProcessorTypes_::ExpressionTypes;
  using ObjectsLocator = typename QueryProcessorTypes_::ObjectsLocator;
  using TupleKey = typename ExpressionTypes::TupleKeyType;
};

// This library's bundle.
struct CpxWindowControlPrimitiveTypes_Basic
    : CpxWindowControlPrimitiveTypes<
          CpxQueryProcessorTypes_Basic, CpxPrimitive_Window<CpxWindowPrimitiveTypes_Basic>, CpxWindowIndex_Basic,
          CpxWindowIndexQuery<CpxWindowControlPrimitiveTypes_Basic>,
          CpxPrimitive_WindowDeleter<CpxWindowControlPrimitiveTypes_Basic>,
          CpxExpressionContext_DeleterCondition<CpxWindowControlPrimitiveTypes_Basic>,
          CpxWindowIndexQuery_Deleter<CpxWindowControlPrimitiveTypes_Basic>> {};

}  // namespace qz

#endif
