#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_PRIMITIVE_SHREDDER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_PRIMITIVE_SHREDDER_H

// The shredder ("ShredderPrimitiveType"): turns the XML value of one field of
// its one input into tuples of its one output. It holds a shredder context
// (which field, which XPath), the expression context "expression_context"
// computing the output fields, and the output-reset flag:
//
//   <Primitive Name="S" xsi:type="ShredderPrimitiveType" OutputReset="true">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <ShredderContext xsi:type="XmlShredderContextType">...</ShredderContext>
//     <ExpressionContext Name="expression_context">...</ExpressionContext>
//   </Primitive>
//
// "OutputReset" is written only when true. Reading gives the expression
// context copies of the slots' descriptors before it reads itself.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "shredder context is not set"  GetShredderContext, writing without one
//   "expected start element is not found"  no "ShredderContext" after the slots
//   "can't create object with given xsi type"  an unknown context kind
// EnsureValid, in order (the first failure is logged and thrown with
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Shredder Primitive", the full name)
// added last): the base check, one input slot (2207), one output slot (2208,
// PrimitiveName), the expression context (2203, its own check, 2209, 2214),
// its output descriptors (2215), the negative-tuple flags with OutputReset
// (2236 when consuming without producing, or resetting without producing;
// 2237 when resetting while consuming and producing), a shredder context
// (2203 "Shredder Context") and its own check.
//
// The expression context is created with the shredder and never null. Copies
// share both contexts. Threads: no lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_shredder/cpx_shredder_context.h"
#include "qz_xml_parser/cpx_primitive_shredder/cpx_shredder_types.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxPrimitive_Shredder : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using TupleDescriptor = typename Types::QueryProcessorTypes::TupleDescriptor;
  using Shredder = typename Types::Shredder;
  using ShredderContext = typename Types::ShredderContext;
  using ExpressionContext = typename Types::ExpressionTypes::ExpressionContextType;

  // No shredder context, the flag false, and the expression context
  // "expression_context" locating descriptors through this shredder.
  CpxPrimitive_Shredder(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType),
        m_expression_context(new ExpressionContext("expression_context", this)) {}
  CpxPrimitive_Shredder(const CpxPrimitive_Shredder&) = default;
  CpxPrimitive_Shredder& operator=(const CpxPrimitive_Shredder&) = default;

  // "ShredderPrimitiveType" in the CPX namespace.
  static XmlQName GetShredderType() { return CpxElementName("ShredderPrimitiveType"); }

  // Borrowed views: valid while the shredder holds the context.
  PtrView<ExpressionContext> GetExpressionContext() const {
    return PtrView<ExpressionContext>(m_expression_context.Get());
  }
  bool HasShredderContext() const { return static_cast<bool>(m_shredder_context); }
  PtrView<ShredderContext> GetShredderContext() const {
    EnsureShredderContext();
    return PtrView<ShredderContext>(m_shredder_context.Get());
  }
  // Takes a reference to the context (an empty view clears it); its parent
  // is left as it was made.
  void SetShredderContext(PtrView<ShredderContext> context) { m_shredder_context = context; }

  bool GetOutputReset() const { return m_output_reset; }
  void SetOutputReset(bool value) { m_output_reset = value; }

  // The descriptors of the single input and output slot; another slot count
  // gives 2207 or 2208 (PrimitiveName: the full name, 1, the count).
  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const { return cpx_primitive::InputTupleDescriptor(*this); }
  PtrView<const TupleDescriptor> GetOutputTupleDescriptor() const {
    return cpx_primitive::OutputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Shredder Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      cpx_primitive::CheckOutputCount(*this, 1, true);
      cpx_primitive::CheckExpressionContext(*this, m_expression_context.Get());
      if (CompareSlotListTupleDescriptors(this->GetConstOutputSlots(),
                                          m_expression_context->GetConstOutputTupleDescriptors()) != 0) {
        QZ_LOG_THROW(this, QZ_SERVER_PRIMITIVE_OUTPUT_TUPLES_DO_NOT_MATCH_EXPRESSION_CONTEXT_OUTPUT_TUPLES, Error) {}
      }
      const bool consume = this->IsConsumeNegativeTuples();
      const bool produce = this->IsProduceNegativeTuples();
      if (!produce && (consume || m_output_reset)) {
        QZ_LOG_THROW(this, QZ_SERVER_NEGATIVE_TUPLE_CONFIG_INVALID, Error) {}
      }
      if (consume && produce && m_output_reset) {
        QZ_LOG_THROW(this, QZ_SERVER_SHREDDER_RESET_NOT_ALLOWED, Error) {}
      }
      if (!m_shredder_context) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Shredder Context"; }
      }
      m_shredder_context->EnsureValid();
    });
  }

  // The name, then a DOT line break and "Reset Aggregators" when resetting;
  // drawn as a box.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    if (m_output_reset) label += "\\nReset Aggregators";
    attributes = "shape=box";
  }

 protected:
  // Members go in reverse: the shredder context, then the expression context.
  ~CpxPrimitive_Shredder() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadAttributes(context);
    m_output_reset = context.ReadBoolAttribute(OutputResetName(), false);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteAttributes(context);
    if (m_output_reset) context.WriteBoolAttribute(OutputResetName(), true);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    context.EnsureStartElement(ShredderContext::GetElementName());
    const XmlQName type = context.ReadRequiredXsiType();
    m_shredder_context = ShredderContext::CreateFromFactory(Alias<Shredder>(static_cast<Shredder*>(this)), type);
    m_shredder_context->XmlRead(context);
    this->CopyInputSlotTupleDescriptors(m_expression_context->GetInputTupleDescriptors());
    this->CopyOutputSlotTupleDescriptors(m_expression_context->GetOutputTupleDescriptors());
    m_expression_context->XmlRead(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    EnsureShredderContext();
    m_shredder_context->XmlWrite(context);
    m_expression_context->XmlWrite(context);
  }

 private:
  static XmlQName OutputResetName() { return CpxAttributeName("OutputReset"); }

  void EnsureShredderContext() const {
    if (!m_shredder_context) {
      QZ_LOG_THROW(this, "shredder context is not set", Error) {}
    }
  }

  Ptr<ExpressionContext> m_expression_context;
  Ptr<ShredderContext> m_shredder_context;
  bool m_output_reset = false;
};

extern template class QZ_XML_PARSER_EXPORT CpxShredderContext<CpxShredderPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxShredderContext_Xml<CpxShredderPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Shredder<CpxShredderPrimitiveTypes_Basic>;

}  // namespace qz

#endif
