#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_SLOT_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_PRIMITIVE_SLOT_H

// The named, typed ports of a primitive: input slots take tuples in, output
// slots give them out. A slot names the tuple descriptor of the tuples that
// pass it and holds the connections that end in it; an input slot may read a
// window primitive of the same query processor, inner or outer:
//
//   <Slot Name="In" TupleDescriptorRef="Schema1" WindowRef="W" WindowType="Outer">
//     <Connection .../>
//   </Slot>
//
// The descriptor is found through the primitive (the query processor's
// descriptors, then the program's). "WindowRef" names a window primitive read
// before the slot's primitive; "WindowType" is absent, empty, "Inner" or
// "Outer" (case matters) and is written only as "Outer". An output slot
// neither reads nor writes the window attributes.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; reading
// keeps what it set before a failure:
//   "slot tuple descriptor is not set"  GetTupleDescriptor, writing ("slot")
//   "can't find tuple descriptor"       reading ("slot", "tuple_descriptor_name")
//   "can't find named object"           "WindowRef" names no primitive read so far ("name")
//   "primitive must be a window"        ("slot", "expected_window_name"); no window is kept
//   "unknown window type"               ("slot", "window_type_name")
//   "parent object is not set"          no primitive, query processor or program
//   "can't read required attribute"     "Name" or "TupleDescriptorRef"
// Writing an input slot whose window is not a primitive read before the
// slot's (it would not read back) throws what EnsureValid throws for it.
// EnsureValid throws what a connection throws, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED
// ("Tuple Descriptor"), or QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Window
// Reference", the window's name) for such a window, followed by
// QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Primitive Slot", the name).
//
// Copies share the connections and the descriptor. Threads: no lock.

#include <cstdint>
#include <string>

#include "qz_xml_parser/cpx_query_processor/cpx_primitive_slot_connection.h"

namespace qz {

template <class Types>
class CpxPrimitiveSlot
    : public XmlNamedObject<CpxPrimitiveSlot<Types>, typename Types::Primitive, XmlPtrObject, XsdNameTraits> {
  using Named = XmlNamedObject<CpxPrimitiveSlot<Types>, typename Types::Primitive, XmlPtrObject, XsdNameTraits>;

 public:
  using QueryProcessor = typename Types::QueryProcessor;
  using Primitive = typename Types::Primitive;
  using SlotConnection = typename Types::SlotConnection;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using ConnectionsList = XmlNamedObjectsList<SlotConnection, QueryProcessor, XmlPtrObject,
                                              XmlNamedObjectsList_Traits<SlotConnection, QueryProcessor, XmlPtrObject>>;
  enum SlotDirection { InputSlotDirection = 0, OutputSlotDirection = 1 };

  CpxPrimitiveSlot(const std::string& name, const Alias<Primitive>& parent) : Named(name, parent) {}
  CpxPrimitiveSlot(const std::string& name, Primitive* parent) : Named(name, parent) {}
  CpxPrimitiveSlot(const CpxPrimitiveSlot&) = default;
  CpxPrimitiveSlot& operator=(const CpxPrimitiveSlot&) = default;

  static XmlQName GetElementName() { return CpxElementName("Slot"); }

  ConnectionsList& GetSlotConnections() { return m_connections; }
  const ConnectionsList& GetConstSlotConnections() const { return m_connections; }

  // Throws "slot tuple descriptor is not set" ("slot") when there is none.
  PtrView<const TupleDescriptor> GetTupleDescriptor() const {
    if (m_descriptor.Get() == nullptr) {
      QZ_LOG_THROW(this, "slot tuple descriptor is not set", Error) { log["slot"] = GetFullName(); }
    }
    return PtrView<const TupleDescriptor>(m_descriptor.Get());
  }
  PtrView<const TupleDescriptor> GetTupleDescriptorNoThrow() const {
    return PtrView<const TupleDescriptor>(m_descriptor.Get());
  }
  // An empty view clears it.
  void SetSlotTupleDescriptor(PtrView<const TupleDescriptor> descriptor) {
    m_descriptor = Ptr<const TupleDescriptor>(descriptor.Get());
  }

  // <workspace>/<program>/<module>/<primitive>/<slot>; "parent object is not
  // set" when a link of the chain is missing.
  std::string GetFullName() const {
    const Primitive* primitive = this->GetParent();
    const QueryProcessor* processor = primitive->GetParent();
    const auto* program = processor->GetParent();
    return CpxPrimitiveSlotUri(std::string(), -1, program->GetWorkspaceName(), program->GetName(),
                               processor->GetName(), primitive->GetName(), this->GetName())
        .GetFullName();
  }

  // 0 without connections.
  uint32_t GetMinPriority() const {
    uint32_t result = 0;
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      const uint32_t priority = m_connections.GetObjectByPos(i)->GetPriority();
      if (i == 0 || priority < result) result = priority;
    }
    return result;
  }
  uint32_t GetMaxPriority() const {
    uint32_t result = 0;
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      const uint32_t priority = m_connections.GetObjectByPos(i)->GetPriority();
      if (priority > result) result = priority;
    }
    return result;
  }
  // Raise (lower) every connection's priority to at least (at most) p.
  void SetAtLeastPriority(uint32_t priority) {
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      const Ptr<SlotConnection>& connection = m_connections.GetObjectByPos(i);
      if (connection->GetPriority() < priority) connection->SetPriority(priority);
    }
  }
  void SetAtMostPriority(uint32_t priority) {
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      const Ptr<SlotConnection>& connection = m_connections.GetObjectByPos(i);
      if (connection->GetPriority() > priority) connection->SetPriority(priority);
    }
  }

  void EnsureValid() const override {
    try {
      m_connections.EnsureValid();
      if (m_descriptor.Get() == nullptr) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Tuple Descriptor"; }
      }
      m_descriptor->EnsureValid();
      DoEnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Primitive Slot";
        log["ObjectName"] = this->GetName();
      }
    }
  }

  // A slot records no status.
  virtual void GetStatusInfo(PtrView<StatusInfo> /*status*/, bool /*flag*/) const {}

  virtual SlotDirection GetSlotDirection() const = 0;

 protected:
  ~CpxPrimitiveSlot() override = default;

  // The checks of a slot kind, inside the slot's guard.
  virtual void DoEnsureValid() const {}

  void DoReadAttributes(XmlReaderContext& context) override {
    Named::DoReadAttributes(context);
    const std::string reference = context.ReadRequiredAttribute(CpxAttributeName("TupleDescriptorRef"));
    PtrView<TupleDescriptor> descriptor = this->GetParent()->FindTupleDescriptor(reference);
    if (descriptor.Get() == nullptr) {
      QZ_LOG_THROW(this, "can't find tuple descriptor", Error) {
        log["slot"] = GetFullName();
        log["tuple_descriptor_name"] = reference;
      }
    }
    SetSlotTupleDescriptor(PtrView<const TupleDescriptor>(descriptor.Get()));
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadContent(context);
    if (!context.IsStartElement(SlotConnection::GetElementName())) return;
    SetOptions(context);
    QueryProcessor* processor = this->GetParent()->GetParent();
    processor->ReadConnectionsToCache(context);
    ClearOptions(context);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteAttributes(context);
    context.WriteRequiredAttribute(CpxAttributeName("TupleDescriptorRef"), GetTupleDescriptor()->GetName());
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    if (m_connections.GetSize() == 0) return;
    SetOptions(context);
    m_connections.WriteList(context);
    ClearOptions(context);
  }

 private:
  template <class Context>
  void SetOptions(Context& context) const {
    context.SetOption(CpxSlotPrimitiveNameOption(), this->GetParent()->GetName());
    context.SetOption(CpxSlotNameOption(), this->GetName());
    context.SetOption(CpxSlotDirectionOption(), GetSlotDirection() == InputSlotDirection ? "InputSlot" : "OutputSlot");
  }
  template <class Context>
  static void ClearOptions(Context& context) {
    context.SetOption(CpxSlotPrimitiveNameOption(), std::string());
    context.SetOption(CpxSlotNameOption(), std::string());
    context.SetOption(CpxSlotDirectionOption(), std::string());
  }

  ConnectionsList m_connections;
  Ptr<const TupleDescriptor> m_descriptor;
};

template <class Types>
class CpxPrimitiveInputSlot : public CpxPrimitiveSlot<Types> {
  using Slot = CpxPrimitiveSlot<Types>;

 public:
  using Primitive = typename Types::Primitive;
  using QueryProcessor = typename Types::QueryProcessor;
  using Window = typename Types::Window;
  enum SlotWindowType { Inner = 0, Outer = 1 };

  // No window, inner.
  CpxPrimitiveInputSlot(const std::string& name, const Alias<Primitive>& parent) : Slot(name, parent) {}
  CpxPrimitiveInputSlot(const std::string& name, Primitive* parent) : Slot(name, parent) {}
  CpxPrimitiveInputSlot(const CpxPrimitiveInputSlot&) = default;
  CpxPrimitiveInputSlot& operator=(const CpxPrimitiveInputSlot&) = default;

  PtrView<Window> GetWindow() const { return PtrView<Window>(m_window.Get()); }
  // An empty view leaves the slot without window.
  void SetWindow(PtrView<Window> window) { m_window = window.Get(); }
  SlotWindowType GetWindowType() const { return m_window_type; }
  void SetWindowType(SlotWindowType type) { m_window_type = type; }

  typename Slot::SlotDirection GetSlotDirection() const override { return Slot::InputSlotDirection; }

 protected:
  ~CpxPrimitiveInputSlot() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Slot::DoReadAttributes(context);
    const std::string reference = context.ReadAttribute(WindowRefAttribute(), std::string());
    if (!reference.empty()) {
      QueryProcessor* processor = this->GetParent()->GetParent();
      PtrView<Primitive> primitive = processor->GetPrimitive(reference);
      m_window = nullptr;
      Window* window = dynamic_cast<Window*>(primitive.Get());
      if (window == nullptr) {
        QZ_LOG_THROW(this, "primitive must be a window", Error) {
          log["slot"] = this->GetFullName();
          log["expected_window_name"] = reference;
        }
      }
      m_window = window;
    }
    const std::string type = context.ReadAttribute(WindowTypeAttribute(), std::string());
    if (type.empty() || type == "Inner") {
      m_window_type = Inner;
    } else if (type == "Outer") {
      m_window_type = Outer;
    } else {
      QZ_LOG_THROW(this, "unknown window type", Error) {
        log["slot"] = this->GetFullName();
        log["window_type_name"] = type;
      }
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Slot::DoWriteAttributes(context);
    if (m_window.Get() != nullptr) {
      try {
        EnsureWindowReadsBack();
      } catch (ExceptionType& e) {
        QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
          log["ObjectType"] = "Primitive Slot";
          log["ObjectName"] = this->GetName();
        }
      }
      context.WriteRequiredAttribute(WindowRefAttribute(), m_window.Get()->GetName());
    }
    if (m_window_type == Outer) context.WriteAttribute(WindowTypeAttribute(), "Outer");
  }

  void DoEnsureValid() const override {
    if (m_window.Get() != nullptr) EnsureWindowReadsBack();
  }

 private:
  static XmlQName WindowRefAttribute() { return CpxAttributeName("WindowRef"); }
  static XmlQName WindowTypeAttribute() { return CpxAttributeName("WindowType"); }

  // Reading resolves "WindowRef" against the primitives read before the
  // slot's own: the window must stand earlier in the same query processor.
  void EnsureWindowReadsBack() const {
    const Window* window = m_window.Get();
    const Primitive* primitive = this->GetParent();
    const auto& primitives = primitive->GetParent()->GetConstPrimitives();
    unsigned int windowPos = 0;
    unsigned int ownPos = 0;
    const bool found = primitives.FindObjectPosByName(window->GetName(), windowPos) &&
                       primitives.GetObjectByPos(windowPos).Get() == window &&
                       primitives.FindObjectPosByName(primitive->GetName(), ownPos) && windowPos < ownPos;
    if (!found) {
      QZ_LOG_THROW(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error) {
        log["ObjectType"] = "Window Reference";
        log["ObjectName"] = window->GetName();
      }
    }
  }

  Alias<Window> m_window;
  SlotWindowType m_window_type = Inner;
};

template <class Types>
class CpxPrimitiveOutputSlot : public CpxPrimitiveSlot<Types> {
  using Slot = CpxPrimitiveSlot<Types>;

 public:
  using Primitive = typename Types::Primitive;

  CpxPrimitiveOutputSlot(const std::string& name, const Alias<Primitive>& parent) : Slot(name, parent) {}
  CpxPrimitiveOutputSlot(const std::string& name, Primitive* parent) : Slot(name, parent) {}
  CpxPrimitiveOutputSlot(const CpxPrimitiveOutputSlot&) = default;
  CpxPrimitiveOutputSlot& operator=(const CpxPrimitiveOutputSlot&) = default;

  typename Slot::SlotDirection GetSlotDirection() const override { return Slot::OutputSlotDirection; }

 protected:
  ~CpxPrimitiveOutputSlot() override = default;
};

}  // namespace qz

#endif
