#ifndef QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_QUERY_PROCESSOR_H
#define QZ_XML_PARSER_CPX_QUERY_PROCESSOR_CPX_QUERY_PROCESSOR_H

// The query processor: the plan module kind ("QueryProcessorType") that
// carries a module's compiled queries: its tuple descriptors, its variables'
// descriptors and its primitives, whose slots are joined by connections.
//
//   <Module Name="Q" xsi:type="QueryProcessorType">
//     <Streams>...</Streams>
//     <QPData>
//   ...Base64 of the scrambled, compressed document <QPData>...</QPData>...
//   </QPData>
//   </Module>
//
// Packed is the default form: the plain content ("TupleDescriptors",
// "Variables", "Primitives", each only when not empty) is written as a nested
// document with root "QPData", compressed (level 9), scrambled with the key of
// GetCpxQueryProcessorScrambleKey and Base64-encoded. A writer with the
// option "PlainText" (any value) writes the three wrappers directly. Reading
// takes either form; inflating packed text stops at the decompression limit
// (DecompressionInputBuffer::GetDefaultMaxOutput). Connections are connected
// only after the whole content is read, so one may name a later primitive.
//
// Descriptors are looked up here, then in the program; the variables'
// descriptors are never searched nor validated. Primitive names ignore ASCII
// case.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; reading
// keeps what it read before a failure:
//   "can't find named object"        GetPrimitive, Get*Slot, Get*SlotPos ("name")
//   "can't create object with given xsi type"  an unregistered primitive kind
//   "Duplicate object: ..."          two primitives or descriptors of one name
//   the nested reader's failures     packed text that does not decode
//   the connections' failures        connecting what was read
// EnsureValid throws what the module, a descriptor or a primitive throws,
// followed by QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Query Processor", the
// full name).
//
// Copies share the descriptors and the primitives (whose parent stays the
// source). Threads: no lock; one thread at a time uses a query processor.

#include <string>

#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/cpx/cpx_program.h"
#include "qz_xml_parser/cpx_query_processor/cpx_primitive.h"

namespace qz {

template <class Types>
class CpxQueryProcessor : public Types::Module {
  using ModuleBase = typename Types::Module;

 public:
  using Program = typename Types::Program;
  using QueryProcessor = typename Types::QueryProcessor;
  using Primitive = typename Types::Primitive;
  using PrimitiveSlot = typename Types::PrimitiveSlot;
  using InputSlot = typename Types::InputSlot;
  using OutputSlot = typename Types::OutputSlot;
  using SlotConnection = typename Types::SlotConnection;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using TupleDescriptorsList = XmlNamedObjectsList<TupleDescriptor, AliasTarget, XmlPtrObject,
                                                   XmlNamedObjectsList_Traits<TupleDescriptor, AliasTarget, XmlPtrObject>>;
  using PrimitivesList = XmlTypedObjectsList<Primitive, QueryProcessor, XmlPtrObject,
                                             XmlTypedObjectsList_Traits<Primitive, QueryProcessor, XmlPtrObject>>;
  using ConnectionsCache = XmlPtrObjectsList<SlotConnection, QueryProcessor, XmlPtrObject,
                                             XmlPtrObjectsList_Traits<SlotConnection, QueryProcessor, XmlPtrObject>>;

  // All lists empty; the module registry makes query processors this way.
  CpxQueryProcessor(const std::string& name, const Alias<Program>& parent, const XmlQName& xsiType)
      : ModuleBase(name, parent, xsiType) {}
  CpxQueryProcessor(const CpxQueryProcessor&) = default;
  CpxQueryProcessor& operator=(const CpxQueryProcessor&) = default;

  static XmlQName GetQueryProcessorXsiType() { return CpxElementName("QueryProcessorType"); }
  static XmlQName GetTupleDescriptorsListName() { return CpxElementName("TupleDescriptors"); }
  static XmlQName GetVariablesTupleDescriptorsListName() { return CpxElementName("Variables"); }
  static XmlQName GetPrimitivesListName() { return CpxElementName("Primitives"); }
  static XmlQName GetQPDataName() { return CpxElementName("QPData"); }

  TupleDescriptorsList& GetTupleDescriptors() { return m_descriptors; }
  const TupleDescriptorsList& GetConstTupleDescriptors() const { return m_descriptors; }
  TupleDescriptorsList& GetVariablesTupleDescriptors() { return m_variables; }
  const TupleDescriptorsList& GetConstVariablesTupleDescriptors() const { return m_variables; }
  PrimitivesList& GetPrimitives() { return m_primitives; }
  const PrimitivesList& GetConstPrimitives() const { return m_primitives; }
  void SetPrimitives(const PrimitivesList& primitives) { m_primitives = primitives; }

  // Case ignored; GetPrimitive throws "can't find named object" ("name"),
  // FindPrimitive gives an empty view.
  PtrView<Primitive> GetPrimitive(const std::string& name) const { return m_primitives.GetObjectByName(name); }
  PtrView<Primitive> FindPrimitive(const std::string& name) const { return m_primitives.FindObjectByName(name); }
  PtrView<InputSlot> GetInputSlot(const std::string& primitive, const std::string& slot) const {
    return GetPrimitive(primitive)->GetInputSlot(slot);
  }
  PtrView<OutputSlot> GetOutputSlot(const std::string& primitive, const std::string& slot) const {
    return GetPrimitive(primitive)->GetOutputSlot(slot);
  }
  unsigned int GetInputSlotPos(const std::string& primitive, const std::string& slot) const {
    return GetPrimitive(primitive)->GetInputSlotPos(slot);
  }
  unsigned int GetOutputSlotPos(const std::string& primitive, const std::string& slot) const {
    return GetPrimitive(primitive)->GetOutputSlotPos(slot);
  }

  // This query processor's descriptor of that name, else the program's;
  // empty when neither has one.
  PtrView<TupleDescriptor> FindTupleDescriptor(const std::string& name) const override {
    PtrView<TupleDescriptor> own = m_descriptors.FindObjectByName(name);
    if (own.Get() != nullptr) return own;
    return ModuleBase::FindTupleDescriptor(name);
  }

  // Appends the run of "Connection" elements at the reader to the connection
  // cache, to be connected when the content is read.
  void ReadConnectionsToCache(XmlReaderContext& context) {
    m_connections.ReadList(context, static_cast<QueryProcessor*>(this));
  }
  const ConnectionsCache& GetConstConnectionsCache() const { return m_connections; }

  void EnsureValid() const override {
    try {
      ModuleBase::EnsureValid();
      m_descriptors.EnsureValid();
      m_primitives.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Query Processor";
        log["ObjectName"] = this->GetFullName();
      }
    }
  }

  // The module's, then every primitive's.
  void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const override {
    ModuleBase::GetStatusInfo(status, flag);
    for (unsigned int i = 0; i < m_primitives.GetSize(); ++i) m_primitives.GetObjectByPos(i)->GetStatusInfo(status, flag);
  }

 protected:
  ~CpxQueryProcessor() override {
    m_connections.RemoveAllObjects();
    m_primitives.RemoveAllObjects();
    m_variables.RemoveAllObjects();
    m_descriptors.RemoveAllObjects();
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    ModuleBase::DoReadContent(context);
    m_connections.RemoveAllObjects();
    if (context.IsStartElement(GetQPDataName())) {
      const std::string packed = context.ReadElementContent();
      context.EnsureEndElement(GetQPDataName());
      context.FindNextElement();
      if (!packed.empty()) {
        XmlReaderContext nested(true);
        nested.SetBase64Enabled(true);
        nested.SetScrambleKey(GetCpxQueryProcessorScrambleKey());
        nested.SetCompressionLevel(9);
        nested.Open(packed.data(), static_cast<unsigned int>(packed.size()), context.GetFileUri());
        nested.FindNextElement();
        DoReadPlainContent(nested, true);
        nested.EnsureEOF();
      }
    } else {
      DoReadPlainContent(context, false);
    }
    for (unsigned int i = 0; i < m_connections.GetSize(); ++i) {
      m_connections.GetObjectByPos(i)->EstablishConnectionFirstTime();
    }
    m_connections.RemoveAllObjects();
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    ModuleBase::DoWriteContent(context);
    if (context.HasOption("PlainText")) {
      DoWritePlainContent(context, false);
      return;
    }
    std::string packed;
    {
      XmlWriterContext nested;
      nested.SetBase64Enabled(true);
      nested.SetScrambleKey(GetCpxQueryProcessorScrambleKey());
      nested.SetCompressionLevel(9);
      nested.Open(packed, context.GetFileUri());
      DoWritePlainContent(nested, true);
      nested.Flush();
      nested.Close();
    }
    if (packed.empty()) return;
    context.WriteStartElement(GetQPDataName());
    context.WriteElementContent("\n" + packed + "\n");
    context.WriteEndElement(std::string());
  }

 private:
  void DoReadPlainContent(XmlReaderContext& context, bool wrapper) {
    if (wrapper) {
      context.EnsureStartElement(GetQPDataName());
      if (context.IsEndElement()) {
        context.FindNextElement();
        return;
      }
      context.FindNextElement();
    }
    if (context.IsStartElement(GetTupleDescriptorsListName())) {
      m_descriptors.XmlRead(context, nullptr, GetTupleDescriptorsListName());
    }
    if (context.IsStartElement(GetVariablesTupleDescriptorsListName())) {
      m_variables.XmlRead(context, nullptr, GetVariablesTupleDescriptorsListName());
    }
    if (context.IsStartElement(GetPrimitivesListName())) {
      m_primitives.XmlRead(context, static_cast<QueryProcessor*>(this), GetPrimitivesListName());
    }
    if (wrapper) {
      context.EnsureEndElement(GetQPDataName());
      context.FindNextElement();
    }
  }

  void DoWritePlainContent(XmlWriterContext& context, bool wrapper) const {
    if (wrapper) context.WriteStartElement(GetQPDataName());
    if (m_descriptors.GetSize() > 0) m_descriptors.XmlWrite(context, GetTupleDescriptorsListName());
    if (m_variables.GetSize() > 0) m_variables.XmlWrite(context, GetVariablesTupleDescriptorsListName());
    if (m_primitives.GetSize() > 0) m_primitives.XmlWrite(context, GetPrimitivesListName());
    if (wrapper) context.WriteEndElement(std::string());
  }

  TupleDescriptorsList m_descriptors;
  TupleDescriptorsList m_variables;
  PrimitivesList m_primitives;
  ConnectionsCache m_connections;
};

extern template class QZ_XML_PARSER_EXPORT CpxPrimitiveSlotConnection<CpxQueryProcessorTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitiveSlot<CpxQueryProcessorTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitiveInputSlot<CpxQueryProcessorTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitiveOutputSlot<CpxQueryProcessorTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive<CpxQueryProcessorTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxQueryProcessor<CpxQueryProcessorTypes_Basic>;

}  // namespace qz

// The bundle binds the window primitive: input slots need it complete.
#include "qz_xml_parser/cpx_primitive_window/cpx_primitive_window.h"

#endif
