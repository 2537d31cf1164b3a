#ifndef QZ_XML_PARSER_CPL_CPL_DEFINE_MODULE_H
#define QZ_XML_PARSER_CPL_CPL_DEFINE_MODULE_H

// The module definition, root of a CPL module file:
//
//   <DefineCPLModule Name="m" CplVersion="2" ...settings...>
//     <Interface> [Inputs] [Outputs] [Params] </Interface>
//     <Body> [Streams] [Queries] [LoadModules] [LoadAdapters] </Body>
//     [FlowGraphLayout]
//   </DefineCPLModule>
//
// "Interface" and "Body" are required and always written; each list is
// optional, at most once and in this order, and written only when not empty.
// Anything out of place fails at the next check of the reader ("expected end
// element is not found" inside a section, "expected start element is not
// found" for a missing section). Reading never empties a list; items read
// before a failure stay.
//
// Attributes, in this order: "Name"; "CplVersion" (always written; a document
// without one is version 1, a new definition version 2); "PersistentFromParent"
// (written only as "false"); the persistence set; "ReliableFromParent" (only
// "false"); the reliability set; "NumberOfInstances" (when not 1);
// "AutoRestartOnFailure" (when true). Both sets are written in full mode
// (cpl_persistence_params.h). Reading stores "CplVersion" and
// "PersistentFromParent" directly and passes "ReliableFromParent",
// "NumberOfInstances" and "AutoRestartOnFailure" through the virtual setters.
//
// Upgrade turns a version 1 definition into a version 2 one: local streams
// through which the module meets its adapters, and external ones, become
// inputs and outputs of its interface (see Upgrade).
//
// Every item's parent is the module definition. Item names of the CPL lists
// compare without regard to case; layout objects byte for byte. A copy shares
// every item with its source (items keep their parent link to the source).
// Failures are those of the reader, writer, lists and items, thrown as
// qz::ExceptionType. Threads: as CplBase.

#include <cstdint>
#include <set>
#include <string>

#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpl/cpl_base.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"
#include "qz_xml_parser/cpl/flow_graph_obj.h"

namespace qz {

template <class Types>
class CplDefineModule : public Types::Base {
 public:
  template <class T>
  using List = XmlNamedObjectsList<T, AliasTarget, XmlPtrObject, XmlNamedObjectsList_Traits<T, AliasTarget, XmlPtrObject>>;
  using InputsList = List<typename Types::ModuleInput>;
  using OutputsList = List<typename Types::ModuleOutput>;
  using ParamsList =
      XmlTypedObjectsList<typename Types::ModuleParam, CplDefineModule<Types>, XmlPtrObject,
                          XmlTypedObjectsList_Traits<typename Types::ModuleParam, CplDefineModule<Types>, XmlPtrObject>>;
  using StreamsList = List<typename Types::Stream>;
  using StatementBlocksList = List<typename Types::Statements>;
  using LoadModulesList = List<typename Types::LoadModule>;
  using LoadAdaptersList = List<typename Types::LoadAdapter>;
  using FlowGraphObjectsList = List<FlowGraphObj>;

  explicit CplDefineModule(const std::string& name = std::string(),
                           const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Types::Base(name, parent) {}
  CplDefineModule(const CplDefineModule&) = default;
  CplDefineModule& operator=(const CplDefineModule&) = default;

  // Element names in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("DefineCPLModule"); }
  static XmlQName GetInterfaceName() { return CplElementName("Interface"); }
  static XmlQName GetBodyName() { return CplElementName("Body"); }
  static XmlQName GetInputsListName() { return CplElementName("Inputs"); }
  static XmlQName GetOutputsListName() { return CplElementName("Outputs"); }
  static XmlQName GetParamsListName() { return CplElementName("Params"); }
  static XmlQName GetStreamsListName() { return CplElementName("Streams"); }
  static XmlQName GetStatementBlocksListName() { return CplElementName("Queries"); }
  static XmlQName GetLoadModulesListName() { return CplElementName("LoadModules"); }
  static XmlQName GetLoadAdaptersListName() { return CplElementName("LoadAdapters"); }
  static XmlQName GetFlowGraphObjectsListName() { return CplElementName("FlowGraphLayout"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  InputsList& GetInputStreamsList() { return m_inputs; }
  OutputsList& GetOutputStreamsList() { return m_outputs; }
  ParamsList& GetParamsList() { return m_params; }
  StreamsList& GetLocalStreamsList() { return m_streams; }
  StatementBlocksList& GetStatementBlocksList() { return m_statement_blocks; }
  LoadModulesList& GetLoadModulesList() { return m_load_modules; }
  LoadAdaptersList& GetLoadAdaptersList() { return m_load_adapters; }
  FlowGraphObjectsList& GetFlowGraphObjectsList() { return m_flow_graph_objects; }
  const InputsList& GetInputStreamsList() const { return m_inputs; }
  const OutputsList& GetOutputStreamsList() const { return m_outputs; }
  const ParamsList& GetParamsList() const { return m_params; }
  const StreamsList& GetLocalStreamsList() const { return m_streams; }
  const StatementBlocksList& GetStatementBlocksList() const { return m_statement_blocks; }
  const LoadModulesList& GetLoadModulesList() const { return m_load_modules; }
  const LoadAdaptersList& GetLoadAdaptersList() const { return m_load_adapters; }
  const FlowGraphObjectsList& GetFlowGraphObjectsList() const { return m_flow_graph_objects; }

  unsigned int GetCplVersionNumber() const { return m_cpl_version; }
  void SetCplVersionNumber(unsigned int version) { m_cpl_version = version; }

  bool IsPersistentFromParent() const { return m_persistent_from_parent; }
  void SetPersistentFromParent(bool fromParent) { m_persistent_from_parent = fromParent; }
  bool IsPersistent() const { return m_persistence.IsPersistent(); }
  const PersistenceParams& GetPersistenceParams() const { return m_persistence; }
  virtual void SetPersistenceParams(const PersistenceParams& params) { m_persistence = params; }

  bool IsReliableFromParent() const { return m_reliable_from_parent; }
  virtual void SetReliableFromParent(bool fromParent) { m_reliable_from_parent = fromParent; }
  bool IsReliable() const { return m_reliability.IsReliable(); }
  const ReliabilityParams& GetReliabilityParams() const { return m_reliability; }
  virtual void SetReliabilityParams(const ReliabilityParams& params) { m_reliability = params; }

  // Version 1 to 2; any other version is left as it is. Each local stream,
  // walked by position, moves into a new interface stream named like it, with
  // its schema file and reliability (CopyAttributesFrom), appended after the
  // existing ones: an external stream, or one named like the value of an
  // output value of a loaded adapter, becomes an input and keeps its delays,
  // ordering and server timestamp; one named like the value of an input value
  // becomes an output. Adapter values match names without regard to ASCII
  // case; every loaded adapter counts, enabled or not, and loaded modules do
  // not. Other streams stay, in their order. The version then becomes 2.
  // When a list already holds the name (in any case) this throws the list's
  // duplicate failure: the streams moved before stay moved, the version 1.
  void Upgrade() {
    QZ_TRACE_FUNCTION(this) {}
    if (m_cpl_version != 1) return;
    std::set<std::string, LessIgnoreCase> adapterInputs;
    std::set<std::string, LessIgnoreCase> adapterOutputs;
    for (unsigned int i = 0; i < m_load_adapters.GetSize(); ++i) {
      const auto& adapter = m_load_adapters.GetObjectByPos(i);
      InsertValues(adapter->GetInputStreamsValuesList(), adapterInputs);
      InsertValues(adapter->GetOutputStreamsValuesList(), adapterOutputs);
    }
    for (unsigned int position = 0; position < m_streams.GetSize();) {
      const Ptr<typename Types::Stream> stream = m_streams.GetObjectByPos(position);
      if (stream->IsExternal() || adapterOutputs.count(stream->GetName()) != 0) {
        Ptr<typename Types::ModuleInput> input(new typename Types::ModuleInput(stream->GetName(), this));
        TakeStream(*input, stream);
        input->SetMaxDelay(stream->GetMaxDelay());
        input->SetOutOfOrder(stream->IsOutOfOrder());
        input->SetOutOfOrderDelay(stream->GetOutOfOrderDelay());
        input->SetIsSetServerTimestamp(stream->GetIsSetServerTimestamp());
        m_inputs.AddObject(input);
      } else if (adapterInputs.count(stream->GetName()) != 0) {
        Ptr<typename Types::ModuleOutput> output(new typename Types::ModuleOutput(stream->GetName(), this));
        TakeStream(*output, stream);
        m_outputs.AddObject(output);
      } else {
        ++position;
        continue;
      }
      // The next stream has moved into this position.
      m_streams.RemoveObject(position);
    }
    m_cpl_version = 2;
  }

  virtual unsigned int GetNumberOfInstances() const { return m_number_of_instances; }
  virtual void SetNumberOfInstances(unsigned int count) { m_number_of_instances = count; }
  virtual bool GetAutoRestartOnFailure() const { return m_auto_restart; }
  virtual void SetAutoRestartOnFailure(bool restart) { m_auto_restart = restart; }

 protected:
  ~CplDefineModule() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadAttributes(context);
    m_cpl_version = context.ReadUint32Attribute(CplAttributeName("CplVersion"), Types::GetDefaultCplVersion());
    m_persistent_from_parent = context.ReadBoolAttribute(CplAttributeName("PersistentFromParent"), true);
    m_persistence.ReadAttributes(context);
    SetReliableFromParent(context.ReadBoolAttribute(CplAttributeName("ReliableFromParent"), true));
    m_reliability.ReadAttributes(context);
    SetNumberOfInstances(context.ReadUint32Attribute(CplAttributeName("NumberOfInstances"), 1));
    SetAutoRestartOnFailure(context.ReadBoolAttribute(CplAttributeName("AutoRestartOnFailure"), false));
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteAttributes(context);
    context.WriteUint32Attribute(CplAttributeName("CplVersion"), m_cpl_version);
    if (!m_persistent_from_parent) context.WriteBoolAttribute(CplAttributeName("PersistentFromParent"), false);
    m_persistence.WriteAttributes(context, true);
    if (!m_reliable_from_parent) context.WriteBoolAttribute(CplAttributeName("ReliableFromParent"), false);
    m_reliability.WriteAttributes(context, true);
    if (GetNumberOfInstances() != 1) {
      context.WriteUint32Attribute(CplAttributeName("NumberOfInstances"), GetNumberOfInstances());
    }
    if (GetAutoRestartOnFailure()) context.WriteBoolAttribute(CplAttributeName("AutoRestartOnFailure"), true);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadContent(context);
    ReadSection(context, GetInterfaceName(), [&] {
      ReadListIfPresent(context, m_inputs, GetInputsListName());
      ReadListIfPresent(context, m_outputs, GetOutputsListName());
      ReadListIfPresent(context, m_params, GetParamsListName());
    });
    context.FindNextElement();
    ReadSection(context, GetBodyName(), [&] {
      ReadListIfPresent(context, m_streams, GetStreamsListName());
      ReadListIfPresent(context, m_statement_blocks, GetStatementBlocksListName());
      ReadListIfPresent(context, m_load_modules, GetLoadModulesListName());
      ReadListIfPresent(context, m_load_adapters, GetLoadAdaptersListName());
    });
    context.FindNextElement();
    ReadListIfPresent(context, m_flow_graph_objects, GetFlowGraphObjectsListName());
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteContent(context);
    context.WriteStartElement(GetInterfaceName());
    WriteListIfAny(context, m_inputs, GetInputsListName());
    WriteListIfAny(context, m_outputs, GetOutputsListName());
    WriteListIfAny(context, m_params, GetParamsListName());
    context.WriteEndElement(std::string());
    context.WriteStartElement(GetBodyName());
    WriteListIfAny(context, m_streams, GetStreamsListName());
    WriteListIfAny(context, m_statement_blocks, GetStatementBlocksListName());
    WriteListIfAny(context, m_load_modules, GetLoadModulesListName());
    WriteListIfAny(context, m_load_adapters, GetLoadAdaptersListName());
    context.WriteEndElement(std::string());
    WriteListIfAny(context, m_flow_graph_objects, GetFlowGraphObjectsListName());
  }

 private:
  // A required section: its start, then (unless it is empty) its lists and
  // its end. The reader stays on the section's end.
  template <class ReadLists>
  static void ReadSection(XmlReaderContext& context, const XmlQName& name, ReadLists readLists) {
    context.EnsureStartElement(name);
    if (context.IsEndElement()) return;
    context.FindNextElement();
    readLists();
    context.EnsureEndElement(name);
  }
  template <class L>
  static void InsertValues(const L& values, std::set<std::string, LessIgnoreCase>& names) {
    for (unsigned int i = 0; i < values.GetSize(); ++i) names.insert(values.GetObjectByPos(i)->GetValue());
  }
  template <class S>
  static void TakeStream(S& moved, const Ptr<typename Types::Stream>& stream) {
    moved.SetStreamSchemaFile(stream->GetStreamSchemaFile());
    moved.CopyAttributesFrom(stream);
  }

  // Every item read gets this definition as its parent.
  template <class L>
  void ReadListIfPresent(XmlReaderContext& context, L& list, const XmlQName& name) {
    cpl_detail::ReadListIfPresent(context, list, this, name);
  }
  template <class L>
  static void WriteListIfAny(XmlWriterContext& context, const L& list, const XmlQName& name) {
    cpl_detail::WriteListIfAny(context, list, name);
  }

  InputsList m_inputs;
  OutputsList m_outputs;
  ParamsList m_params;
  StreamsList m_streams;
  StatementBlocksList m_statement_blocks;
  LoadModulesList m_load_modules;
  LoadAdaptersList m_load_adapters;
  unsigned int m_cpl_version = Types::GetCurrentCplVersion();
  bool m_persistent_from_parent = true;
  PersistenceParams m_persistence;
  bool m_reliable_from_parent = true;
  ReliabilityParams m_reliability;
  unsigned int m_number_of_instances = 1;
  bool m_auto_restart = false;
  FlowGraphObjectsList m_flow_graph_objects;
};

}  // namespace qz

#endif
