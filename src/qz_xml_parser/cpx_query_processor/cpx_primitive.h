#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_H

// The base of every primitive kind: one processing step of a query processor,
// a "Primitive" element whose xsi:type selects the kind through the primitive
// registry:
//
//   <Primitive Name="A" xsi:type="FilterPrimitiveType" ProducePositiveTuples="false"
//              ProduceNegativeTuples="true" Persistent="true" SynchronizerRef="S" Timezone="-3">
//     <CodeLocs .../>
//     <InputSlots><Slot .../></InputSlots>
//     <OutputSlots><Slot .../></OutputSlots>
//     ... the kind's own content
//   </Primitive>
//
// Flags are written only when they differ from their defaults (produce and
// consume positive tuples: true; negative tuples, persistent: false), the
// synchronizer reference when not empty, "Timezone" (signed) when not 0, the
// slot wrappers when not empty. Every attribute is set on reading, absent ones
// to their defaults. Slot names ignore ASCII case, each list by itself. The
// kinds read, write and check the base first and their own part after it.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't read required attribute", "malformed name"   the "Name"
//   "can't create object with given xsi type"  CreateFromFactory ("ns_uri", "local_name")
//   "index out of range"             a slot position ("index")
//   "can't find named object"        a slot name ("name")
//   "parent object is not set"       GetFullName, FindTupleDescriptor without the parent chain
//   "slot tuple descriptor is not set"  copying the descriptor of a slot without one
// EnsureValid throws what a slot throws, followed by
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Primitive", the full name).
//
// Copies share the slots, whose parent stays the source. Threads: no lock.

#include <cstdint>
#include <string>

#include "qz_xml_parser/cpx_query_processor/cpx_primitive_slot.h"
#include "qz_xml_parser/expression/cpx_objects_locator.h"

namespace qz {

template <class Types>
class CpxPrimitive
    : public XmlTypedObject<CpxPrimitive<Types>, typename Types::QueryProcessor, XmlPtrObject, XsdNameTraits,
                            XmlNamedObject<CpxPrimitive<Types>, typename Types::QueryProcessor, XmlPtrObject,
                                           XsdNameTraits>>,
      public Types::ObjectsLocator,
      public ObjectWithCodeLocs {
  using Typed = XmlTypedObject<CpxPrimitive<Types>, typename Types::QueryProcessor, XmlPtrObject, XsdNameTraits,
                               XmlNamedObject<CpxPrimitive<Types>, typename Types::QueryProcessor, XmlPtrObject,
                                              XsdNameTraits>>;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using Primitive = typename Types::Primitive;
  using InputSlot = typename Types::InputSlot;
  using OutputSlot = typename Types::OutputSlot;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using InputSlotsList =
      XmlNamedObjectsList<InputSlot, Primitive, XmlPtrObject, XmlNamedObjectsList_Traits<InputSlot, Primitive, XmlPtrObject>>;
  using OutputSlotsList = XmlNamedObjectsList<OutputSlot, Primitive, XmlPtrObject,
                                              XmlNamedObjectsList_Traits<OutputSlot, Primitive, XmlPtrObject>>;
  using TupleDescriptorsList = XmlNamedObjectsList<TupleDescriptor, AliasTarget, XmlPtrObject,
                                                   XmlNamedObjectsList_Traits<TupleDescriptor, AliasTarget, XmlPtrObject>>;

  // The name is not checked; no slots, fields at their defaults.
  CpxPrimitive(const std::string& name, const Alias<QueryProcessor>& parent) : Typed(name, parent) {}
  CpxPrimitive(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : Typed(name, parent, xsiType) {}
  CpxPrimitive(const CpxPrimitive&) = default;
  CpxPrimitive& operator=(const CpxPrimitive&) = default;

  // The kind registered under the type in the bundle's primitive registry;
  // throws "can't create object with given xsi type" ("ns_uri",
  // "local_name") when there is none.
  static Ptr<CpxPrimitive> CreateFromFactory(const std::string& name, const Alias<QueryProcessor>& parent,
                                             const XmlQName& xsiType) {
    CpxPrimitive* primitive = nullptr;
    if (auto* factory = CpxPrimitiveFactory<Types>::Get()) primitive = factory->Create(xsiType, name, parent, xsiType);
    if (primitive == nullptr) {
      QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
        log["ns_uri"] = xsiType.GetNsUri();
        log["local_name"] = xsiType.GetLocalName();
      }
    }
    return Ptr<CpxPrimitive>(primitive);
  }

  static XmlQName GetElementName() { return CpxElementName("Primitive"); }
  static XmlQName GetInputSlotsListName() { return CpxElementName("InputSlots"); }
  static XmlQName GetOutputSlotsListName() { return CpxElementName("OutputSlots"); }

  InputSlotsList& GetInputSlots() { return m_input_slots; }
  const InputSlotsList& GetConstInputSlots() const { return m_input_slots; }
  void SetInputSlots(const InputSlotsList& slots) { m_input_slots = slots; }
  static const InputSlotsList& GetPrimConstInputSlots(const CpxPrimitive& primitive) { return primitive.m_input_slots; }
  OutputSlotsList& GetOutputSlots() { return m_output_slots; }
  const OutputSlotsList& GetConstOutputSlots() const { return m_output_slots; }
  void SetOutputSlots(const OutputSlotsList& slots) { m_output_slots = slots; }
  static const OutputSlotsList& GetPrimConstOutputSlots(const CpxPrimitive& primitive) {
    return primitive.m_output_slots;
  }

  bool IsProducePositiveTuples() const { return m_produce_positive; }
  void SetProducePositiveTuples(bool value) { m_produce_positive = value; }
  bool IsConsumePositiveTuples() const { return m_consume_positive; }
  void SetConsumePositiveTuples(bool value) { m_consume_positive = value; }
  bool IsProduceNegativeTuples() const { return m_produce_negative; }
  void SetProduceNegativeTuples(bool value) { m_produce_negative = value; }
  bool IsConsumeNegativeTuples() const { return m_consume_negative; }
  void SetConsumeNegativeTuples(bool value) { m_consume_negative = value; }
  bool IsPersistent() const { return m_persistent; }
  void SetPersistent(bool value) { m_persistent = value; }
  const std::string& GetSynchronizer() const { return m_synchronizer; }
  void SetSynchronizer(const std::string& name) { m_synchronizer = name; }
  // Read and written as a signed number.
  uint32_t GetTimezone() const { return m_timezone; }
  void SetTimezone(uint32_t timezone) { m_timezone = timezone; }

  // <workspace>/<program>/<module>/<primitive>; "parent object is not set"
  // without query processor or program.
  std::string GetFullName() const {
    const QueryProcessor* processor = this->GetParent();
    const auto* program = processor->GetParent();
    return CpxPrimitiveUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(), processor->GetName(),
                           this->GetName())
        .GetFullName();
  }

  // By position ("index out of range") or by name, case ignored ("can't find
  // named object").
  PtrView<InputSlot> GetInputSlot(unsigned int position) const {
    return PtrView<InputSlot>(m_input_slots.GetObjectByPos(position).Get());
  }
  PtrView<OutputSlot> GetOutputSlot(unsigned int position) const {
    return PtrView<OutputSlot>(m_output_slots.GetObjectByPos(position).Get());
  }
  PtrView<InputSlot> GetInputSlot(const std::string& name) const { return m_input_slots.GetObjectByName(name); }
  PtrView<OutputSlot> GetOutputSlot(const std::string& name) const { return m_output_slots.GetObjectByName(name); }
  unsigned int GetInputSlotPos(const std::string& name) const { return m_input_slots.GetObjectPosByName(name); }
  unsigned int GetOutputSlotPos(const std::string& name) const { return m_output_slots.GetObjectPosByName(name); }

  // Connections over all input (output) slots; one between two slots of this
  // primitive counts at each end.
  unsigned int GetInputConnectionCount() const { return CountConnections(m_input_slots); }
  unsigned int GetOutputConnectionCount() const { return CountConnections(m_output_slots); }

  // Appends to the list a copy of each slot's descriptor named after the slot,
  // in slot order; "slot tuple descriptor is not set" or the list's duplicate
  // error stop it, keeping what was appended.
  void CopyInputSlotTupleDescriptors(TupleDescriptorsList& descriptors) const {
    CopyDescriptors(m_input_slots, descriptors);
  }
  void CopyOutputSlotTupleDescriptors(TupleDescriptorsList& descriptors) const {
    CopyDescriptors(m_output_slots, descriptors);
  }

  // The query processor's (then the program's) descriptor; empty when
  // unknown; "parent object is not set" without query processor.
  PtrView<TupleDescriptor> FindTupleDescriptor(const std::string& name) const override {
    return this->GetParent()->FindTupleDescriptor(name);
  }

  void EnsureValid() const override {
    try {
      m_input_slots.EnsureValid();
      m_output_slots.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Primitive";
        log["ObjectName"] = GetFullName();
      }
    }
  }

  // Asks every input slot, then every output slot.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const {
    for (unsigned int i = 0; i < m_input_slots.GetSize(); ++i) m_input_slots.GetObjectByPos(i)->GetStatusInfo(status, flag);
    for (unsigned int i = 0; i < m_output_slots.GetSize(); ++i) {
      m_output_slots.GetObjectByPos(i)->GetStatusInfo(status, flag);
    }
  }

  // The node label and attributes of the primitive in a drawing of the plan.
  virtual void GetDotRepresentation(std::string& label, std::string& attributes) const = 0;

 protected:
  ~CpxPrimitive() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadAttributes(context);
    m_produce_positive = context.ReadBoolAttribute(CpxAttributeName("ProducePositiveTuples"), true);
    m_consume_positive = context.ReadBoolAttribute(CpxAttributeName("ConsumePositiveTuples"), true);
    m_produce_negative = context.ReadBoolAttribute(CpxAttributeName("ProduceNegativeTuples"), false);
    m_consume_negative = context.ReadBoolAttribute(CpxAttributeName("ConsumeNegativeTuples"), false);
    m_persistent = context.ReadBoolAttribute(CpxAttributeName("Persistent"), false);
    m_synchronizer = context.ReadAttribute(CpxAttributeName("SynchronizerRef"), std::string());
    m_timezone = static_cast<uint32_t>(context.ReadInt32Attribute(CpxAttributeName("Timezone"), 0));
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadContent(context);
    this->ReadXmlCodeLocs(context);
    if (context.IsStartElement(GetInputSlotsListName())) {
      m_input_slots.XmlRead(context, static_cast<Primitive*>(this), GetInputSlotsListName());
    }
    if (context.IsStartElement(GetOutputSlotsListName())) {
      m_output_slots.XmlRead(context, static_cast<Primitive*>(this), GetOutputSlotsListName());
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Typed::EnsureNameValid(this->GetName());
    EnsureCpxXmlText(this, "Primitive", this->GetName(), "synchronizer reference", m_synchronizer);
    Typed::DoWriteAttributes(context);
    if (!m_produce_positive) context.WriteBoolAttribute(CpxAttributeName("ProducePositiveTuples"), false);
    if (!m_consume_positive) context.WriteBoolAttribute(CpxAttributeName("ConsumePositiveTuples"), false);
    if (m_produce_negative) context.WriteBoolAttribute(CpxAttributeName("ProduceNegativeTuples"), true);
    if (m_consume_negative) context.WriteBoolAttribute(CpxAttributeName("ConsumeNegativeTuples"), true);
    if (m_persistent) context.WriteBoolAttribute(CpxAttributeName("Persistent"), true);
    if (!m_synchronizer.empty()) context.WriteAttribute(CpxAttributeName("SynchronizerRef"), m_synchronizer);
    if (m_timezone != 0) context.WriteInt32Attribute(CpxAttributeName("Timezone"), static_cast<int>(m_timezone));
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoWriteContent(context);
    this->WriteXmlCodeLocs(context);
    if (m_input_slots.GetSize() > 0) m_input_slots.XmlWrite(context, GetInputSlotsListName());
    if (m_output_slots.GetSize() > 0) m_output_slots.XmlWrite(context, GetOutputSlotsListName());
  }

 private:
  template <class List>
  static unsigned int CountConnections(const List& slots) {
    unsigned int count = 0;
    for (unsigned int i = 0; i < slots.GetSize(); ++i) count += slots.GetObjectByPos(i)->GetConstSlotConnections().GetSize();
    return count;
  }

  template <class List>
  static void CopyDescriptors(const List& slots, TupleDescriptorsList& descriptors) {
    for (unsigned int i = 0; i < slots.GetSize(); ++i) {
      const auto& slot = slots.GetObjectByPos(i);
      Ptr<TupleDescriptor> copy(new TupleDescriptor(*slot->GetTupleDescriptor()));
      copy->SetName(slot->GetName());
      descriptors.AddObject(copy);
    }
  }

  InputSlotsList m_input_slots;
  OutputSlotsList m_output_slots;
  bool m_produce_positive = true;
  bool m_consume_positive = true;
  bool m_produce_negative = false;
  bool m_consume_negative = false;
  bool m_persistent = false;
  std::string m_synchronizer;
  uint32_t m_timezone = 0;
};

}  // namespace qz

#endif
