#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_TRANSFORMER_CPX_PRIMITIVE_TRANSFORMER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_TRANSFORMER_CPX_PRIMITIVE_TRANSFORMER_H

// The transformer primitive ("TransformerPrimitiveType"): an expression
// context computes the one output tuple from the one input tuple, whose shapes
// may differ. Two flags say whether the expression holds aggregators and
// stateful operators; an optional group-by key over the input tuple groups an
// aggregation:
//
//   <Primitive Name="T" xsi:type="TransformerPrimitiveType" HasAggregators="true"
//              HasStatefulOperators="true" ConsumeNegativeTuples="true">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <GroupBy><Key ...>...</Key></GroupBy>                       only with a key
//     <ExpressionContext Name="expression_context">...</ExpressionContext>
//   </Primitive>
//
// A flag is written only when true. Reading copies the input slots'
// descriptors into the context's input tuples and the output slots' into its
// output tuples (each named after its slot) before the context reads itself.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Transformer Primitive", the full name) added last):
//   the base check, one input slot (2207), one output slot (2208 naming the
//   primitive), the context (2203, its own check, 2209, 2214), output slots
//   alike the context's output tuples (2215), a key over the input tuple
//   (2216), aggregators without stateful operators (2245), aggregators on a
//   primitive that does not consume negative tuples (2236), a key without
//   stateful operators (2246).
// GetInputTupleDescriptor / GetOutputTupleDescriptor throw 2207 / 2208 unless
// there is exactly one such slot.
//
// The context and the key are created with the transformer and never null;
// copies share them. The views handed out are borrowed: valid while a
// primitive holds the child. Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxPrimitive_Transformer : public Types::Primitive, public cpx_primitive::GroupedExpression<Types> {
  using PrimitiveBase = typename Types::Primitive;
  using Children = cpx_primitive::GroupedExpression<Types>;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using ExpressionContext = typename Children::ExpressionContext;
  using TupleKey = typename Children::TupleKey;
  using Children::GetGroupByName;
  using Children::HasGroupByKey;

  // The context "expression_context" and an empty key, both locating
  // descriptors through this transformer; both flags false.
  CpxPrimitive_Transformer(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), Children(this) {}
  CpxPrimitive_Transformer(const CpxPrimitive_Transformer&) = default;
  CpxPrimitive_Transformer& operator=(const CpxPrimitive_Transformer&) = default;

  // "TransformerPrimitiveType" in the CPX namespace; GetGroupByName, the
  // context and the key come with GroupedExpression.
  static XmlQName GetTransformerType() { return CpxElementName("TransformerPrimitiveType"); }
  bool HasAggregators() const { return m_has_aggregators; }
  void SetHasAggregators(bool value) { m_has_aggregators = value; }
  bool HasStatefulOperators() const { return m_has_stateful; }
  void SetHasStatefulOperators(bool value) { m_has_stateful = value; }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const { return cpx_primitive::InputTupleDescriptor(*this); }
  PtrView<const TupleDescriptor> GetOutputTupleDescriptor() const {
    return cpx_primitive::OutputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Transformer Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, true);
      cpx_primitive::CheckExpressionContext(*this, this->m_context.Get());
      if (CompareSlotListTupleDescriptors(this->GetConstOutputSlots(),
                                          this->m_context->GetConstOutputTupleDescriptors()) != 0) {
        QZ_LOG_THROW(this, QZ_SERVER_PRIMITIVE_OUTPUT_TUPLES_DO_NOT_MATCH_EXPRESSION_CONTEXT_OUTPUT_TUPLES, Error) {}
      }
      cpx_primitive::CheckGroupByKey(*this, *this->m_group_by, GetInputTupleDescriptor());
      if (m_has_aggregators && !m_has_stateful) {
        QZ_LOG_THROW(this, QZ_SERVER_AGGREGATOR_MUST_HAVE_STATE, Error) {}
      }
      if (m_has_aggregators && !this->IsConsumeNegativeTuples()) {
        QZ_LOG_THROW(this, QZ_SERVER_NEGATIVE_TUPLE_CONFIG_INVALID, Error) {}
      }
      if (!m_has_stateful && HasGroupByKey()) {
        QZ_LOG_THROW(this, QZ_SERVER_GROUP_BY_WITH_NO_STATE, Error) {}
      }
    });
  }

  // The name, then a DOT line break and what the expression keeps:
  // "Grouped Aggregator", "Aggregator", "Grouped Stateful" or "Stateful";
  // the bare name without either flag. Drawn as a box.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    if (m_has_aggregators) {
      label += HasGroupByKey() ? "\\nGrouped Aggregator" : "\\nAggregator";
    } else if (m_has_stateful) {
      label += HasGroupByKey() ? "\\nGrouped Stateful" : "\\nStateful";
    }
    attributes = "shape=box";
  }

 protected:
  ~CpxPrimitive_Transformer() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadAttributes(context);
    m_has_aggregators = context.ReadBoolAttribute(CpxAttributeName("HasAggregators"), false);
    m_has_stateful = context.ReadBoolAttribute(CpxAttributeName("HasStatefulOperators"), false);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteAttributes(context);
    if (m_has_aggregators) context.WriteBoolAttribute(CpxAttributeName("HasAggregators"), true);
    if (m_has_stateful) context.WriteBoolAttribute(CpxAttributeName("HasStatefulOperators"), true);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    this->ReadGroupBy(context);
    this->CopyInputSlotTupleDescriptors(this->m_context->GetInputTupleDescriptors());
    this->CopyOutputSlotTupleDescriptors(this->m_context->GetOutputTupleDescriptors());
    this->m_context->XmlRead(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    this->WriteGroupByAndContext(context);
  }

 private:
  bool m_has_aggregators = false;
  bool m_has_stateful = false;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Transformer<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
