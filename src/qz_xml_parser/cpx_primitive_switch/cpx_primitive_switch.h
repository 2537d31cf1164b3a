#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_SWITCH_CPX_PRIMITIVE_SWITCH_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_SWITCH_CPX_PRIMITIVE_SWITCH_H

// The switch primitive ("SwitchPrimitiveType"): one input, any number of
// outputs each carrying the input's tuple, and a selector, an expression
// context whose one output tuple has one integer field that chooses where a
// tuple goes:
//
//   <Primitive Name="S" xsi:type="SwitchPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <ExpressionContext Name="expression_context">...</ExpressionContext>
//   </Primitive>
//
// Reading copies each input slot's descriptor (named after the slot) into the
// context's input tuples, and only those, before the context reads itself.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Switch Primitive", the full name) added last):
//   the base check, one input slot (2207), every output slot carrying the
//   input's descriptor (2213; no output slot passes), the context (2203, its
//   own check, 2209, 2214), one output tuple (2210) of one field (2211) of the
//   integer type (2212).
//
// The context is created with the switch and never null; copies share it.
// The view handed out is borrowed: valid while a primitive holds the context.
// Threads: no lock.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_query_processor/cpx_query_processor.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz {

template <class Types>
class CpxPrimitive_Switch : public Types::Primitive {
  using PrimitiveBase = typename Types::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using ExpressionContext = typename Types::ExpressionTypes::ExpressionContextType;

  // The context "expression_context", locating descriptors through this switch.
  CpxPrimitive_Switch(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType), m_context(new ExpressionContext("expression_context", this)) {}
  CpxPrimitive_Switch(const CpxPrimitive_Switch&) = default;
  CpxPrimitive_Switch& operator=(const CpxPrimitive_Switch&) = default;

  // "SwitchPrimitiveType" in the CPX namespace.
  static XmlQName GetSwitchType() { return CpxElementName("SwitchPrimitiveType"); }

  PtrView<ExpressionContext> GetExpressionContext() const { return PtrView<ExpressionContext>(m_context.Get()); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Switch Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      const auto input = this->GetConstInputSlots().GetObjectByPos(0)->GetTupleDescriptor();
      if (!CheckSlotListTupleDescriptors(this->GetConstOutputSlots(), input)) {
        QZ_LOG_THROW(this, QZ_SERVER_PRIMITIVE_INPUT_TUPLES_DO_NOT_MATCH_OUTPUT_TUPLES, Error) {
          log["PrimitiveName"] = this->GetName();
        }
      }
      cpx_primitive::CheckExpressionContext(*this, m_context.Get());
      cpx_primitive::CheckExpressionResultField(*this, *m_context, "IntegerFieldType", "Integer Field Type");
    });
  }

  // The name, drawn as a diamond.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=diamond";
  }

 protected:
  ~CpxPrimitive_Switch() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    this->CopyInputSlotTupleDescriptors(m_context->GetInputTupleDescriptors());
    m_context->XmlRead(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    m_context->XmlWrite(context);
  }

 private:
  Ptr<ExpressionContext> m_context;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Switch<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

#endif
