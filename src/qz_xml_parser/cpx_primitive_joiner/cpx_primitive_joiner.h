#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_PRIMITIVE_JOINER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_JOINER_CPX_PRIMITIVE_JOINER_H

// The joiner ("JoinerPrimitiveType"): joins two or more inputs, each a
// stream or a window (its slot's "WindowRef"), into one output whose fields
// are the inputs' fields, input after input. It holds at most one default
// condition context and at most one per input slot:
//
//   <Primitive Name="J" xsi:type="JoinerPrimitiveType">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <ConditionExpressionContexts>          with a default or per-slot context
//       <ExpressionContext Name="default" SlotRef="">...</ExpressionContext>
//       <ExpressionContext Name="c" SlotRef="left">...</ExpressionContext>
//     </ConditionExpressionContexts>
//   </Primitive>
//
// Contexts are read after the slots, each given copies of the input slots'
// descriptors first. A joiner read without "ConditionExpressionContexts"
// gains a default context named "default" (so its first round trip adds it);
// one read with the element empty gains none. After reading, the per-slot
// vector has one place per input slot. The default context is written
// first, then the per-slot contexts in slot order.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "default expression context is already set"  ("primitive")
//   "slot expression context is already set"     ("primitive", "slot_name", "slot_pos")
//   "can't find named object"   a context whose slot the joiner lacks ("name")
//   "index out of range"        GetSlotConditionExpressionContext past the vector ("index")
// EnsureValid, in order (the first failure is logged and thrown with
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Joiner Primitive", the full name)
// added last): the base check, two or more input slots (2207, "2 or more"),
// one output slot (2208), the default context, each per-slot context, then
// the output fields against the input fields in order (2206 with the slot and
// field names and positions) and their counts (2211). Fields of the last
// input beyond the output's are not reported.
//
// Copies share the contexts. Threads: no lock; one thread at a time.

#include <string>
#include <vector>

#include "qz_xml_parser/cpx_primitive_joiner/cpx_joiner_condition.h"
#include "qz_xml_parser/cpx_primitive_joiner/cpx_joiner_types.h"
#include "qz_xml_parser/cpx_primitive_joiner/cpx_window_index_query_joiner.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"

namespace qz {

template <class Types>
class CpxPrimitive_Joiner : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using InputSlot = typename Types::QueryProcessorTypes::InputSlot;
  using Joiner = typename Types::Joiner;
  using Condition = typename Types::Condition;

  // No contexts.
  CpxPrimitive_Joiner(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_Joiner(const CpxPrimitive_Joiner&) = default;
  CpxPrimitive_Joiner& operator=(const CpxPrimitive_Joiner&) = default;

  // "JoinerPrimitiveType" and "ConditionExpressionContexts" in the CPX namespace.
  static XmlQName GetJoinerType() { return CpxElementName("JoinerPrimitiveType"); }
  static XmlQName GetConditionExpressionContextsName() { return CpxElementName("ConditionExpressionContexts"); }

  // Borrowed views: valid while the joiner holds the context.
  PtrView<Condition> GetDefaultConditionExpressionContext() const { return PtrView<Condition>(m_default.Get()); }
  unsigned int GetSlotConditionExpressionContextCount() const {
    return static_cast<unsigned int>(m_slot_conditions.size());
  }
  // Input slot `position`'s own context, else the default one (maybe empty).
  PtrView<Condition> GetSlotConditionExpressionContext(unsigned int position) const {
    if (position >= m_slot_conditions.size()) {
      QZ_LOG_THROW(this, XmlObject::msg_index_out_of_range, Error) { log["index"] = position; }
    }
    const Ptr<Condition>& own = m_slot_conditions[position];
    return PtrView<Condition>(own ? own.Get() : m_default.Get());
  }

  // Places the context as the default (empty slot name) or at its slot; the
  // place must be free. The per-slot vector first grows or shrinks to the
  // input slots.
  void AddConditionExpressionContext(PtrView<Condition> condition) { Place(condition, false); }
  // The same, replacing what held the place.
  void SetConditionExpressionContext(PtrView<Condition> condition) { Place(condition, true); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "Joiner Primitive", [this] {
      PrimitiveBase::EnsureValid();
      const unsigned int inputs = this->GetConstInputSlots().GetSize();
      if (inputs < 2) {
        QZ_LOG_THROW(this, QZ_SERVER_INCORRECT_NUMBER_OF_PRIMITIVE_INPUT_TUPLES, Error) {
          log["PrimitiveName"] = this->GetFullName();
          log["ExpectedNumber"] = "2 or more";
          log["ActualNumber"] = inputs;
        }
      }
      cpx_primitive::CheckOutputCount(*this, 1, false);
      if (m_default) m_default->EnsureValid();
      for (const Ptr<Condition>& condition : m_slot_conditions) {
        if (condition) condition->EnsureValid();
      }
      CheckFields();
    });
  }

  // The name, then "Stream / Window" when an input has no window, else
  // "Window / Window" and "Outer" when an input is outer; an inverted triangle.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    attributes = "shape=invtriangle";
    bool stream = false;
    bool outer = false;
    const auto& slots = this->GetConstInputSlots();
    for (unsigned int i = 0; i < slots.GetSize(); ++i) {
      const auto& slot = slots.GetObjectByPos(i);
      if (!slot->GetWindow()) {
        stream = true;
      } else if (slot->GetWindowType() == InputSlot::Outer) {
        outer = true;
      }
    }
    if (stream) {
      label += "\\nStream / Window";
      return;
    }
    label += "\\nWindow / Window";
    if (outer) label += "\\nOuter";
  }

 protected:
  ~CpxPrimitive_Joiner() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    m_slot_conditions.resize(this->GetConstInputSlots().GetSize());
    if (!context.IsStartElement(GetConditionExpressionContextsName())) {
      AddConditionExpressionContext(NewCondition("default"));
      return;
    }
    // Written empty when every place is empty: read back as such.
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement(Condition::GetElementName())) {
        Ptr<Condition> condition = NewCondition(std::string());
        condition->XmlRead(context);
        AddConditionExpressionContext(condition);
      }
      context.EnsureEndElement(GetConditionExpressionContextsName());
    }
    context.FindNextElement();
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoWriteContent(context);
    if (!m_default && m_slot_conditions.empty()) return;
    context.WriteStartElement(GetConditionExpressionContextsName());
    if (m_default) m_default->XmlWrite(context);
    for (const Ptr<Condition>& condition : m_slot_conditions) {
      if (condition) condition->XmlWrite(context);
    }
    context.WriteEndElement(std::string());
  }

 private:
  // A context of this joiner with copies of the input slots' descriptors.
  Ptr<Condition> NewCondition(const std::string& name) {
    Ptr<Condition> condition(new Condition(name, static_cast<Joiner*>(this)));
    this->CopyInputSlotTupleDescriptors(condition->GetInputTupleDescriptors());
    return condition;
  }

  void Place(PtrView<Condition> condition, bool replace) {
    if (!condition->HasSlotName()) {
      if (m_default && !replace) {
        QZ_LOG_THROW(this, "default expression context is already set", Error) {
          log["primitive"] = this->GetFullName();
        }
      }
      m_default = condition;
      return;
    }
    m_slot_conditions.resize(this->GetConstInputSlots().GetSize());
    const std::string slot = condition->GetSlotName();
    const unsigned int position = this->GetInputSlotPos(slot);
    if (m_slot_conditions[position] && !replace) {
      QZ_LOG_THROW(this, "slot expression context is already set", Error) {
        log["primitive"] = this->GetFullName();
        log["slot_name"] = slot;
        log["slot_pos"] = position;
      }
    }
    m_slot_conditions[position] = condition;
  }

  // Pairs the output fields with the input slots' fields, input after input.
  void CheckFields() const {
    const auto& outputs = this->GetOutputSlot(0u)->GetTupleDescriptor()->GetConstFields();
    const auto& slots = this->GetConstInputSlots();
    unsigned int o = 0;
    unsigned int s = 0;
    while (o < outputs.GetSize() && s < slots.GetSize()) {
      const auto& slot = slots.GetObjectByPos(s);
      const auto& inputs = slot->GetTupleDescriptor()->GetConstFields();
      for (unsigned int f = 0; f < inputs.GetSize() && o < outputs.GetSize(); ++f, ++o) {
        const auto& input = inputs.GetObjectByPos(f);
        const auto& output = outputs.GetObjectByPos(o);
        if (input->Compare(PtrView<const CpxTupleField>(output.Get())) == 0) continue;
        QZ_LOG_THROW(this, QZ_SERVER_OBJECTS_DO_NOT_MATCH, Error) {
          log["ObjectType1"] = "Joiner Input Slot Tuple Field";
          log["ObjectType2"] = "Joiner Output Slot Tuple Field";
          log["InputSlotName"] = slot->GetName();
          log["InputSlotPosition"] = s;
          log["InputSlotFieldName"] = input->GetName();
          log["InputSlotFieldPosition"] = f;
          log["OutputSlotFieldName"] = output->GetName();
          log["OutputSlotFieldPosition"] = o;
        }
      }
      ++s;
    }
    if (o < outputs.GetSize()) {
      QZ_LOG_THROW(this, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS, Error) {
        log["ExpectedNumber"] = outputs.GetSize();
        log["ActualNumber"] = o;
      }
    }
    if (s < slots.GetSize()) {
      QZ_LOG_THROW(this, QZ_SERVER_INCORRECT_NUMBER_OF_EXPRESSION_CONTEXT_OUTPUT_TUPLES_FIELDS, Error) {
        log["ExpectedNumber"] = slots.GetSize();
        log["ActualNumber"] = s;
      }
    }
  }

  Ptr<Condition> m_default;
  std::vector<Ptr<Condition>> m_slot_conditions;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_Joiner<CpxJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxExpressionContext_JoinerCondition<CpxJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWindowIndexQuery_Joiner<CpxJoinerPrimitiveTypes_Basic>;

}  // namespace qz

#endif
