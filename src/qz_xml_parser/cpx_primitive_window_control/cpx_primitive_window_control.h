#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_PRIMITIVE_WINDOW_CONTROL_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_WINDOW_CONTROL_CPX_PRIMITIVE_WINDOW_CONTROL_H

// The window deleter ("WindowDeleterPrimitiveType"): deletes rows from the
// window its "WindowRef" names when tuples arrive on its one input,
// optionally through a condition whose index query finds the rows:
//
//   <Primitive Name="D" xsi:type="WindowDeleterPrimitiveType" WindowRef="W">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <ExpressionContext Name="c">... <IndexQuery IndexRef="i">...</IndexQuery></ExpressionContext>
//   </Primitive>
//
// "WindowRef" is required both ways; the window is looked up by name (case
// ignored) among the query processor's primitives at each GetWindow. An
// index query is resolved while it is read, so a deleter whose condition
// holds one reads back only when its window stands before it.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("Window Primitive", the full name) added last):
//   the base check, the condition's check, one input slot (2207), at most
//   one output slot (2208, "<=1"), a window reference (2203 "Window
//   Reference"), a window of that name (2202 "Window Reference", the
//   reference), which with an index query stands before the deleter (the
//   same 2202).
// GetInputTupleDescriptor throws "exactly one input slot is expected" unless
// there is one input slot; GetWindow throws "parent object is not set"
// without query processor. Writing refuses an empty reference ("can't write
// required attribute") and an index query into a window standing after the
// deleter (the 2202 above).
//
// Copies share the condition. Threads: no lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_deleter_condition.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_window_control_types.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_window_index_query_deleter.h"

namespace qz {

template <class Types>
class CpxPrimitive_WindowDeleter : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using TupleDescriptor = typename Types::QueryProcessorTypes::TupleDescriptor;
  using Window = typename Types::Window;
  using Deleter = typename Types::Deleter;
  using Condition = typename Types::Condition;

  // No window reference, no condition.
  CpxPrimitive_WindowDeleter(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_WindowDeleter(const CpxPrimitive_WindowDeleter&) = default;
  CpxPrimitive_WindowDeleter& operator=(const CpxPrimitive_WindowDeleter&) = default;

  // "WindowDeleterPrimitiveType" in the CPX namespace.
  static XmlQName GetWindowType() { return CpxElementName("WindowDeleterPrimitiveType"); }

  const std::string& GetWindowRef() const { return m_window_ref; }
  void SetWindowRef(const std::string& reference) { m_window_ref = reference; }
  // The window primitive of that name, or an empty view (no reference, no
  // primitive of the name, or one of another kind).
  PtrView<Window> GetWindow() const {
    if (m_window_ref.empty()) return PtrView<Window>();
    return PtrView<Window>(dynamic_cast<Window*>(this->GetParent()->FindPrimitive(m_window_ref).Get()));
  }

  // Borrowed: valid while the deleter holds the condition; may be empty.
  PtrView<Condition> GetConditionExpression() const { return PtrView<Condition>(m_condition.Get()); }
  void SetConditionExpression(PtrView<Condition> condition) { m_condition = condition; }

  PtrView<const TupleDescriptor> GetInputTupleDescriptor() const {
    return cpx_primitive::SingleInputTupleDescriptor(*this);
  }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Window Primitive", [this] {
      PrimitiveBase::EnsureValid();
      if (m_condition) m_condition->EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      const unsigned int outputs = this->GetConstOutputSlots().GetSize();
      if (outputs > 1) {
        QZ_LOG_THROW(this, QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_OUTPUT_TUPLES, Error) {
          log["ExpectedNumber"] = "<=1";
          log["ActualNumber"] = outputs;
        }
      }
      if (m_window_ref.empty()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Window Reference"; }
      }
      if (!GetWindow()) ThrowWindowReference();
      EnsureQueryReadsBack();
    });
  }

  // The name, drawn as an ellipse.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=ellipse";
  }

 protected:
  ~CpxPrimitive_WindowDeleter() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadAttributes(context);
    m_window_ref = context.ReadRequiredAttribute(WindowRefName());
  }
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    if (!context.IsStartElement(Condition::GetElementName()) || context.IsEndElement()) return;
    Ptr<Condition> condition(new Condition(std::string(), static_cast<Deleter*>(this)));
    this->CopyInputSlotTupleDescriptors(condition->GetInputTupleDescriptors());
    condition->XmlRead(context);
    m_condition = condition;
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "Primitive", this->GetName(), "window reference", m_window_ref);
    PrimitiveBase::DoWriteAttributes(context);
    context.WriteRequiredAttribute(WindowRefName(), m_window_ref);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteContent(context);
    if (!m_condition) return;
    EnsureQueryReadsBack();
    m_condition->XmlWrite(context);
  }

 private:
  static XmlQName WindowRefName() { return CpxAttributeName("WindowRef"); }

  [[noreturn]] void ThrowWindowReference() const {
    QZ_LOG_THROW(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error) {
      log["ObjectType"] = "Window Reference";
      log["ObjectName"] = m_window_ref;
    }
    QZ_UNREACHABLE();
  }

  // An index query is resolved while it is read, against the primitives read
  // before the deleter: its window must stand earlier in the list.
  void EnsureQueryReadsBack() const {
    if (!m_condition || !m_condition->GetIndexQuery()) return;
    const auto& primitives = this->GetParent()->GetConstPrimitives();
    unsigned int windowPos = 0;
    unsigned int ownPos = 0;
    const bool before = GetWindow() && primitives.FindObjectPosByName(m_window_ref, windowPos) &&
                        primitives.FindObjectPosByName(this->GetName(), ownPos) &&
                        primitives.GetObjectByPos(ownPos).Get() == this && windowPos < ownPos;
    if (!before) ThrowWindowReference();
  }

  std::string m_window_ref;
  Ptr<Condition> m_condition;
};

extern template class QZ_XML_PARSER_EXPORT CpxWindowIndexQuery<CpxWindowControlPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowIndexQuery_Deleter<CpxWindowControlPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxExpressionContext_DeleterCondition<CpxWindowControlPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_WindowDeleter<CpxWindowControlPrimitiveTypes_Basic>;

}  // namespace qz

#endif
