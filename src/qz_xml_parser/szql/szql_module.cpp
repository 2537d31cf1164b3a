#include "qz_xml_parser/szql/szql_module.h"

#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"

namespace qz::szql {

namespace {

// The item of that name in a named list, as a counted pointer of the wanted
// constness; null when there is none.
template <class T, class List>
Ptr<T> Find(const List& list, const std::string& name) {
  return Ptr<T>(list.FindObjectByName(name).Get());
}

// The service of that name, or a new one appended to the list.
template <class T>
Ptr<T> FindOrAdd(XmlNamedObjectsList<T, Module, XmlPtrObject>& list, const std::string& name, Module* module) {
  if (Ptr<T> found = Find<T>(list, name)) return found;
  Ptr<T> made(new T(name, module));
  list.AddObject(made);
  return made;
}

}  // namespace

Module::Module(const std::string& name) : XmlNamedObject(name, Alias<AliasTarget>()) {}
Module::Module(const Module& other) = default;
Module& Module::operator=(const Module& other) = default;
Module::~Module() = default;

XmlQName Module::GetElementName() { return MakeSzqlQName("ZqlFile"); }
XmlQName Module::GetModuleParameterListElementName() { return MakeSzqlQName("ModuleParameters"); }
XmlQName Module::GetInputStreamListElementName() { return MakeSzqlQName("InputStreams"); }
XmlQName Module::GetOutputStreamListElementName() { return MakeSzqlQName("OutputStreams"); }
XmlQName Module::GetLocalStreamListElementName() { return MakeSzqlQName("LocalStreams"); }
XmlQName Module::GetNamedWindowListElementName() { return MakeSzqlQName("NamedWindows"); }
XmlQName Module::GetDbServiceListElementName() { return MakeSzqlQName("DbServices"); }
XmlQName Module::GetRpcServiceListElementName() { return MakeSzqlQName("RpcServices"); }
XmlQName Module::GetVariableListElementName() { return MakeSzqlQName("Variables"); }
XmlQName Module::GetAdapterListElementName() { return MakeSzqlQName("Adapters"); }
XmlQName Module::GetSubmoduleListElementName() { return MakeSzqlQName("Submodules"); }
XmlQName Module::GetImportedModuleListElementName() { return MakeSzqlQName("ImportedModules"); }
XmlQName Module::GetStatementListElementName() { return MakeSzqlQName("Statements"); }
XmlQName Module::GetTagListElementName() { return MakeSzqlQName("Tags"); }

const Module::StreamList& Module::GetStreamList(StreamEnums::StreamType type) const {
  switch (type) {
    case StreamEnums::StreamInput:
      return m_input_streams;
    case StreamEnums::StreamOutput:
      return m_output_streams;
    case StreamEnums::StreamLocal:
      return m_local_streams;
    default:
      throw ExceptionType("invalid stream type");
  }
}

Module::StreamList& Module::GetStreamList(StreamEnums::StreamType type) {
  return const_cast<StreamList&>(static_cast<const Module*>(this)->GetStreamList(type));
}

Ptr<const ModuleParameter> Module::GetModuleParameter(const std::string& name) const {
  return Find<const ModuleParameter>(m_module_parameters, name);
}
Ptr<ModuleParameter> Module::GetModuleParameter(const std::string& name) {
  return Find<ModuleParameter>(m_module_parameters, name);
}
Ptr<const NamedDataSource_Stream> Module::GetInputStream(const std::string& name) const {
  return Find<const NamedDataSource_Stream>(m_input_streams, name);
}
Ptr<NamedDataSource_Stream> Module::GetInputStream(const std::string& name) {
  return Find<NamedDataSource_Stream>(m_input_streams, name);
}
Ptr<const NamedDataSource_Stream> Module::GetOutputStream(const std::string& name) const {
  return Find<const NamedDataSource_Stream>(m_output_streams, name);
}
Ptr<NamedDataSource_Stream> Module::GetOutputStream(const std::string& name) {
  return Find<NamedDataSource_Stream>(m_output_streams, name);
}
Ptr<const NamedDataSource_Stream> Module::GetLocalStream(const std::string& name) const {
  return Find<const NamedDataSource_Stream>(m_local_streams, name);
}
Ptr<NamedDataSource_Stream> Module::GetLocalStream(const std::string& name) {
  return Find<NamedDataSource_Stream>(m_local_streams, name);
}
Ptr<const NamedDataSource_Window> Module::GetNamedWindow(const std::string& name) const {
  return Find<const NamedDataSource_Window>(m_named_windows, name);
}
Ptr<NamedDataSource_Window> Module::GetNamedWindow(const std::string& name) {
  return Find<NamedDataSource_Window>(m_named_windows, name);
}
Ptr<const NamedDataSource_DbService> Module::GetDbService(const std::string& name) const {
  return Find<const NamedDataSource_DbService>(m_db_services, name);
}
Ptr<NamedDataSource_DbService> Module::GetDbService(const std::string& name) {
  return Find<NamedDataSource_DbService>(m_db_services, name);
}
Ptr<const NamedDataSource_RpcService> Module::GetRpcService(const std::string& name) const {
  return Find<const NamedDataSource_RpcService>(m_rpc_services, name);
}
Ptr<NamedDataSource_RpcService> Module::GetRpcService(const std::string& name) {
  return Find<NamedDataSource_RpcService>(m_rpc_services, name);
}
Ptr<const Variable> Module::GetVariable(const std::string& name) const {
  return Find<const Variable>(m_variables, name);
}
Ptr<Variable> Module::GetVariable(const std::string& name) { return Find<Variable>(m_variables, name); }
Ptr<const Adapter> Module::GetAdapter(const std::string& name) const { return Find<const Adapter>(m_adapters, name); }
Ptr<Adapter> Module::GetAdapter(const std::string& name) { return Find<Adapter>(m_adapters, name); }
Ptr<const Submodule> Module::GetSubmodule(const std::string& name) const {
  return Find<const Submodule>(m_submodules, name);
}
Ptr<Submodule> Module::GetSubmodule(const std::string& name) { return Find<Submodule>(m_submodules, name); }

Ptr<const NamedDataSource> Module::GetDataSource(const std::string& name) const {
  return const_cast<Module*>(this)->GetDataSource(name);
}

Ptr<NamedDataSource> Module::GetDataSource(const std::string& name) {
  if (Ptr<NamedDataSource> found = GetInputStream(name)) return found;
  if (Ptr<NamedDataSource> found = GetOutputStream(name)) return found;
  if (Ptr<NamedDataSource> found = GetLocalStream(name)) return found;
  if (Ptr<NamedDataSource> found = GetNamedWindow(name)) return found;
  if (Ptr<NamedDataSource> found = GetDbService(name)) return found;
  return GetRpcService(name);
}

Ptr<NamedDataSource_DbService> Module::MakeDbService(const std::string& name) {
  return FindOrAdd(m_db_services, name, this);
}

Ptr<NamedDataSource_RpcService> Module::MakeRpcService(const std::string& name) {
  return FindOrAdd(m_rpc_services, name, this);
}

void Module::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The empty name is left to the writer's own refusal.
  if (!GetName().empty()) EnsureNameValid(GetName());
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteXsiNamespace("xsi");
}

void Module::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  ReadOptionalList(context, m_module_parameters, this, GetModuleParameterListElementName());
  ReadOptionalList(context, m_input_streams, this, GetInputStreamListElementName());
  ReadOptionalList(context, m_output_streams, this, GetOutputStreamListElementName());
  ReadOptionalList(context, m_local_streams, this, GetLocalStreamListElementName());
  ReadOptionalList(context, m_named_windows, this, GetNamedWindowListElementName());
  ReadOptionalList(context, m_db_services, this, GetDbServiceListElementName());
  ReadOptionalList(context, m_rpc_services, this, GetRpcServiceListElementName());
  ReadOptionalList(context, m_variables, this, GetVariableListElementName());
  ReadOptionalList(context, m_adapters, this, GetAdapterListElementName());
  ReadOptionalList(context, m_submodules, this, GetSubmoduleListElementName());
  ReadOptionalList(context, m_imported_modules, this, GetImportedModuleListElementName());
  ReadOptionalList(context, m_statements, this, GetStatementListElementName());
  ReadTags(context, this, GetTagListElementName());
}

void Module::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteListIfAny(context, m_module_parameters, GetModuleParameterListElementName());
  WriteListIfAny(context, m_input_streams, GetInputStreamListElementName());
  WriteListIfAny(context, m_output_streams, GetOutputStreamListElementName());
  WriteListIfAny(context, m_local_streams, GetLocalStreamListElementName());
  WriteListIfAny(context, m_named_windows, GetNamedWindowListElementName());
  WriteListIfAny(context, m_db_services, GetDbServiceListElementName());
  WriteListIfAny(context, m_rpc_services, GetRpcServiceListElementName());
  WriteListIfAny(context, m_variables, GetVariableListElementName());
  WriteListIfAny(context, m_adapters, GetAdapterListElementName());
  WriteListIfAny(context, m_submodules, GetSubmoduleListElementName());
  WriteListIfAny(context, m_imported_modules, GetImportedModuleListElementName());
  WriteListIfAny(context, m_statements, GetStatementListElementName());
  WriteTags(context, GetTagListElementName());
}

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(, qz::szql::ModuleParameter, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::NamedDataSource_Stream, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::NamedDataSource_Window, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::NamedDataSource_DbService, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::NamedDataSource_RpcService, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::Variable, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::Adapter, qz::szql::Module)
QZ_SZQL_NAMED_LIST(, qz::szql::Submodule, qz::szql::Module)
QZ_SZQL_PTR_LIST(, qz::szql::ImportedModule, qz::szql::Module)
