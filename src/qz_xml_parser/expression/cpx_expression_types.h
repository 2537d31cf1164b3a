#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_TYPES_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_TYPES_H

// Type bundles of the expression document templates. Every template (context,
// operator parameters, field references, tuple keys) takes one bundle and
// finds its partners' classes in it, so the document library, the expression
// runtime and the compiler each instantiate the same templates with classes
// of their own. A bundle is an empty class: it holds no data and does nothing.

namespace qz {

// The seven members, in this order:
//   ContextHost         the parent of an expression context
//   ExpressionContext   the expression context
//   ExpressionOperator  the operator
//   TupleFieldRef       the tuple-field reference
//   TupleDescriptor     the tuple descriptor
//   ObjectsLocator      the parent of tuple keys and window index queries
//   TupleKey            the tuple key
// ContextHost is ObjectsLocator or a class derived from it.
template <class ContextHost, class ExpressionContext, class ExpressionOperator, class TupleFieldRef,
          class TupleDescriptor, class ObjectsLocator, class TupleKey>
class CpxExpressionTypes {
 public:
  using ContextHostType = ContextHost;
  using ExpressionContextType = ExpressionContext;
  using ExpressionOperatorType = ExpressionOperator;
  using TupleFieldRefType = TupleFieldRef;
  using TupleDescriptorType = TupleDescriptor;
  using ObjectsLocatorType = ObjectsLocator;
  using TupleKeyType = TupleKey;
};

template <class Types>
class CpxObjectsLocator;
template <class Types>
class CpxExpressionContext;
class CpxExpressionOperator_Basic;
template <class Types>
class CpxTupleFieldRef;
class CpxTupleDescriptor_Basic;
template <class Types>
class CpxTupleKey;

// The bundle of this library's documents: the locator is the host of contexts
// as well as the parent of keys and index queries.
class CpxExpressionTypes_Basic
    : public CpxExpressionTypes<CpxObjectsLocator<CpxExpressionTypes_Basic>,
                                CpxExpressionContext<CpxExpressionTypes_Basic>, CpxExpressionOperator_Basic,
                                CpxTupleFieldRef<CpxExpressionTypes_Basic>, CpxTupleDescriptor_Basic,
                                CpxObjectsLocator<CpxExpressionTypes_Basic>, CpxTupleKey<CpxExpressionTypes_Basic>> {};

}  // namespace qz

#endif
