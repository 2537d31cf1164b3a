#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_ORDERBY_CPX_PRIMITIVE_ORDERBY_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_ORDERBY_CPX_PRIMITIVE_ORDERBY_H

// The order-by primitive ("OrderByPrimitiveType"): one input, one output of
// the same tuple, and the order-by key, the input fields that order the rows:
//
//   <Primitive Name="O" xsi:type="OrderByPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <OrderBy><Key TupleDescriptorRef="In">...</Key></OrderBy>   only with a key
//   </Primitive>
//
// A key counts as set when it has a descriptor and a field; an empty key is
// not written. An "OrderBy" written empty is not read, so reading the
// primitive then fails at the check for its end.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("OrderBy Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213), a set key (2230, the own name), the key's own check,
//   the key's descriptor equivalent to the input's (2231, the own name).
// GetInputTupleDescriptor throws 2207 unless there is exactly one input slot.
//
// The key is created with the primitive and never null; copies share it. The
// view handed out is borrowed: valid while a primitive holds the key.
// Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxPrimitive_OrderBy : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using TupleKey = typename Types::ExpressionTypes::TupleKeyType;

  // An empty key locating its descriptor through this primitive.
  CpxPrimitive_OrderBy(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), m_order_by(new TupleKey(this)) {}
  CpxPrimitive_OrderBy(const CpxPrimitive_OrderBy&) = default;
  CpxPrimitive_OrderBy& operator=(const CpxPrimitive_OrderBy&) = default;

  // "OrderByPrimitiveType" and "OrderBy" in the CPX namespace.
  static XmlQName GetOrderByType() { return CpxElementName("OrderByPrimitiveType"); }
  static XmlQName GetOrderByName() { return CpxElementName("OrderBy"); }

  // Filled through the view; there is no setter.
  PtrView<TupleKey> GetOrderByKey() const { return PtrView<TupleKey>(m_order_by.Get()); }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const { return cpx_primitive::InputTupleDescriptor(*this); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "OrderBy Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      if (m_order_by->IsEmpty()) {
        QZ_LOG_THROW(this, QZ_SERVER_ORDER_BY_KEY_EMPTY, Error) { log["PrimitiveName"] = this->GetName(); }
      }
      m_order_by->EnsureValid();
      const auto input = GetInputTupleDescriptor();
      if (!m_order_by->GetTupleDescriptor()->EquivalentTo(PtrView<const Message>(input.Get()))) {
        QZ_LOG_THROW(this, QZ_SERVER_ORDER_BY_KEY_DOES_NOT_MATCH_PRIMITIVE_INPUT_TUPLE, Error) {
          log["PrimitiveName"] = this->GetName();
        }
      }
    });
  }

  // The name, drawn as an ellipse.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=ellipse";
  }

 protected:
  ~CpxPrimitive_OrderBy() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    cpx_primitive::ReadKeyElement(context, GetOrderByName(), *m_order_by);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    cpx_primitive::WriteKeyElement(context, GetOrderByName(), *m_order_by);
  }

 private:
  Ptr<TupleKey> m_order_by;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_OrderBy<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
