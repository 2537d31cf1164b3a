#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_FILTER_CPX_PRIMITIVE_FILTER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_FILTER_CPX_PRIMITIVE_FILTER_H

// The filter primitive ("FilterPrimitiveType"): one input, one output of the
// same tuple, and a condition, an expression context whose one output tuple
// has one boolean field; tuples for which it yields true pass. An optional
// group-by key over the input tuple groups them:
//
//   <Primitive Name="F" xsi:type="FilterPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <GroupBy><Key TupleDescriptorRef="In">...</Key></GroupBy>   only with a key
//     <ExpressionContext Name="expression_context">...</ExpressionContext>
//   </Primitive>
//
// Reading copies each input slot's descriptor, named after the slot, into the
// context's input tuples before the context reads itself. A "GroupBy" written
// empty is not read: the context's start check then refuses it.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Filter Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208), input and
//   output alike (2213), the context (2203, its own check, 2209, 2214), one
//   output tuple (2210) of one field (2211) of the boolean type (2212), a key
//   over the input tuple (2216).
// GetInputTupleDescriptor throws 2207 unless there is exactly one input slot.
//
// The context and the key are created with the filter and never null; copies
// share them (their locator stays the first filter). The views handed out are
// borrowed: valid while a primitive holds the child. Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxPrimitive_Filter : public Types::Primitive, public cpx_primitive::GroupedExpression<Types> {
  using PrimitiveBase = typename Types::Primitive;
  using Children = cpx_primitive::GroupedExpression<Types>;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using ExpressionContext = typename Children::ExpressionContext;
  using TupleKey = typename Children::TupleKey;
  using Children::GetGroupByName;

  // The context "expression_context" and an empty key, both locating
  // descriptors through this filter.
  CpxPrimitive_Filter(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), Children(this) {}
  CpxPrimitive_Filter(const CpxPrimitive_Filter&) = default;
  CpxPrimitive_Filter& operator=(const CpxPrimitive_Filter&) = default;

  // "FilterPrimitiveType" in the CPX namespace; GetGroupByName, the context
  // and the key come with GroupedExpression.
  static XmlQName GetFilterType() { return CpxElementName("FilterPrimitiveType"); }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const { return cpx_primitive::InputTupleDescriptor(*this); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Filter Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, false);
      cpx_primitive::CheckInputsMatchOutputs(*this);
      cpx_primitive::CheckExpressionContext(*this, this->m_context.Get());
      cpx_primitive::CheckExpressionResultField(*this, *this->m_context, "BooleanFieldType", "Boolean Field Type");
      cpx_primitive::CheckGroupByKey(*this, *this->m_group_by, GetInputTupleDescriptor());
    });
  }

  // The name, drawn as a diamond.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=diamond";
  }

 protected:
  ~CpxPrimitive_Filter() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    this->ReadGroupBy(context);
    this->CopyInputSlotTupleDescriptors(this->m_context->GetInputTupleDescriptors());
    this->m_context->XmlRead(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    this->WriteGroupByAndContext(context);
  }
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Filter<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
