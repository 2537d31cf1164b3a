#ifndef QZ_XML_PARSER_SZQL_SZQL_MODULE_H
#define QZ_XML_PARSER_SZQL_SZQL_MODULE_H

// A structured ZQL document: one ZQL module as data. The compiler builds one
// when asked for the structured form; the studio's flow diagram walks it and
// looks items up by name. The root element and its lists, each written only
// when it holds an item and read only in this order, each at most once:
//
//   <ZqlFile xmlns="<szql namespace>" xmlns:xsi="..." Name="Pricing">
//     <ModuleParameters>  Parameter ...        szql_module_parameter.h
//     <InputStreams>      Stream ...           szql_stream.h
//     <OutputStreams>     Stream ...
//     <LocalStreams>      Stream ...
//     <NamedWindows>      NamedWindow ...
//     <DbServices>        DbService ...        szql_service.h
//     <RpcServices>       RpcService ...
//     <Variables>         Variable ...         szql_variable.h
//     <Adapters>          Adapter ...          szql_adapter.h
//     <Submodules>        SubModule ...        szql_submodule.h
//     <ImportedModules>   ImportedModule ...   szql_imported_module.h
//     <Statements>        Statement ...        szql_statement.h, szql_definition_statements.h
//     <Tags>              Tag ...              szql_tag.h
//   </ZqlFile>
//
// The module's name is required and must be an XML Name ("malformed name"
// otherwise). A list out of order, given twice, or any other element fails the
// read with "expected end element is not found". Every list but the imported
// modules and the tags is named: names are unique within it, ASCII case ignored
// ("Duplicate object: '{name}' at line {line} in file {file}", quoting the
// second item's start tag), and the lookups below ignore case the same way.
// Reading appends to what the lists hold; it never empties them.
//
// Ownership: the module owns its items through its lists (Ptr); items link
// back to it through aliases that never own and are cleared when the module
// goes. A copy of a module shares every item with its source (the items keep
// their parent link to the source). An item in a list is renamed with its
// SetName, then the list's RenameObject.
//
// Threads: a module and its items are read, written and changed by one thread
// at a time; only reference counts are atomic. Failures are logged at level
// Error and thrown as qz::ExceptionType; a failed read keeps what it read.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_adapter.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_imported_module.h"
#include "qz_xml_parser/szql/szql_module_parameter.h"
#include "qz_xml_parser/szql/szql_names.h"
#include "qz_xml_parser/szql/szql_service.h"
#include "qz_xml_parser/szql/szql_statement.h"
#include "qz_xml_parser/szql/szql_stream.h"
#include "qz_xml_parser/szql/szql_submodule.h"
#include "qz_xml_parser/szql/szql_tag.h"
#include "qz_xml_parser/szql/szql_variable.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Module : public XmlNamedObject<Module, AliasTarget, XmlPtrObject, XsdNameTraits,
                                                          XmlSimpleObject<Module, AliasTarget, XmlPtrObject>>,
                                    public HasTags_T<Module> {
 public:
  using ModuleParameterList = XmlNamedObjectsList<ModuleParameter, Module, XmlPtrObject>;
  using StreamList = XmlNamedObjectsList<NamedDataSource_Stream, Module, XmlPtrObject>;
  using WindowList = XmlNamedObjectsList<NamedDataSource_Window, Module, XmlPtrObject>;
  using DbServiceList = XmlNamedObjectsList<NamedDataSource_DbService, Module, XmlPtrObject>;
  using RpcServiceList = XmlNamedObjectsList<NamedDataSource_RpcService, Module, XmlPtrObject>;
  using VariableList = XmlNamedObjectsList<Variable, Module, XmlPtrObject>;
  using AdapterList = XmlNamedObjectsList<Adapter, Module, XmlPtrObject>;
  using SubmoduleList = XmlNamedObjectsList<Submodule, Module, XmlPtrObject>;
  using ImportedModuleList = XmlPtrObjectsList<ImportedModule, Module, XmlPtrObject>;
  using StatementList = XmlTypedObjectsList<Statement, Module, XmlPtrObject>;

  // The name as given (not checked); no parent, every list empty.
  explicit Module(const std::string& name = std::string());
  // Every field; the lists (tags included) share their items, which keep
  // their parent link.
  Module(const Module& other);
  Module& operator=(const Module& other);

  // "ZqlFile" and the list elements, in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetModuleParameterListElementName();
  static XmlQName GetInputStreamListElementName();
  static XmlQName GetOutputStreamListElementName();
  static XmlQName GetLocalStreamListElementName();
  static XmlQName GetNamedWindowListElementName();
  static XmlQName GetDbServiceListElementName();
  static XmlQName GetRpcServiceListElementName();
  static XmlQName GetVariableListElementName();
  static XmlQName GetAdapterListElementName();
  static XmlQName GetSubmoduleListElementName();
  static XmlQName GetImportedModuleListElementName();
  static XmlQName GetStatementListElementName();
  static XmlQName GetTagListElementName();

  const ModuleParameterList& GetModuleParameters() const { return m_module_parameters; }
  ModuleParameterList& GetModuleParameters() { return m_module_parameters; }
  const StreamList& GetInputStreams() const { return m_input_streams; }
  StreamList& GetInputStreams() { return m_input_streams; }
  const StreamList& GetOutputStreams() const { return m_output_streams; }
  StreamList& GetOutputStreams() { return m_output_streams; }
  const StreamList& GetLocalStreams() const { return m_local_streams; }
  StreamList& GetLocalStreams() { return m_local_streams; }
  const WindowList& GetNamedWindows() const { return m_named_windows; }
  WindowList& GetNamedWindows() { return m_named_windows; }
  const DbServiceList& GetDbServices() const { return m_db_services; }
  DbServiceList& GetDbServices() { return m_db_services; }
  const RpcServiceList& GetRpcServices() const { return m_rpc_services; }
  RpcServiceList& GetRpcServices() { return m_rpc_services; }
  const VariableList& GetVariables() const { return m_variables; }
  VariableList& GetVariables() { return m_variables; }
  const AdapterList& GetAdapters() const { return m_adapters; }
  AdapterList& GetAdapters() { return m_adapters; }
  const SubmoduleList& GetSubmodules() const { return m_submodules; }
  SubmoduleList& GetSubmodules() { return m_submodules; }
  const ImportedModuleList& GetImportedModules() const { return m_imported_modules; }
  ImportedModuleList& GetImportedModules() { return m_imported_modules; }
  const StatementList& GetStatements() const { return m_statements; }
  StatementList& GetStatements() { return m_statements; }

  // The input, output or local streams for the stream types 1, 2, 3; any other
  // type throws qz::ExceptionType "invalid stream type" (not logged).
  const StreamList& GetStreamList(StreamEnums::StreamType type) const;
  StreamList& GetStreamList(StreamEnums::StreamType type);

  // The item of that name in one list (ASCII case ignored); null when there is
  // none. Never throw.
  Ptr<const ModuleParameter> GetModuleParameter(const std::string& name) const;
  Ptr<ModuleParameter> GetModuleParameter(const std::string& name);
  Ptr<const NamedDataSource_Stream> GetInputStream(const std::string& name) const;
  Ptr<NamedDataSource_Stream> GetInputStream(const std::string& name);
  Ptr<const NamedDataSource_Stream> GetOutputStream(const std::string& name) const;
  Ptr<NamedDataSource_Stream> GetOutputStream(const std::string& name);
  Ptr<const NamedDataSource_Stream> GetLocalStream(const std::string& name) const;
  Ptr<NamedDataSource_Stream> GetLocalStream(const std::string& name);
  Ptr<const NamedDataSource_Window> GetNamedWindow(const std::string& name) const;
  Ptr<NamedDataSource_Window> GetNamedWindow(const std::string& name);
  Ptr<const NamedDataSource_DbService> GetDbService(const std::string& name) const;
  Ptr<NamedDataSource_DbService> GetDbService(const std::string& name);
  Ptr<const NamedDataSource_RpcService> GetRpcService(const std::string& name) const;
  Ptr<NamedDataSource_RpcService> GetRpcService(const std::string& name);
  Ptr<const Variable> GetVariable(const std::string& name) const;
  Ptr<Variable> GetVariable(const std::string& name);
  Ptr<const Adapter> GetAdapter(const std::string& name) const;
  Ptr<Adapter> GetAdapter(const std::string& name);
  Ptr<const Submodule> GetSubmodule(const std::string& name) const;
  Ptr<Submodule> GetSubmodule(const std::string& name);

  // The first data source of that name among the input, output and local
  // streams, the named windows, the database and the remote-procedure
  // services, searched in this order; null when none has it. Never throws.
  Ptr<const NamedDataSource> GetDataSource(const std::string& name) const;
  Ptr<NamedDataSource> GetDataSource(const std::string& name);

  // The service of that name (ASCII case ignored), or a new one with exactly
  // that name and this module as parent, appended to its list.
  Ptr<NamedDataSource_DbService> MakeDbService(const std::string& name);
  Ptr<NamedDataSource_RpcService> MakeRpcService(const std::string& name);

  // A module has no modify mode.
  virtual void SetModifyMode(bool) const {}

 protected:
  ~Module() override;

  // "Name", then declares the "xsi" prefix for the statements' xsi:type. A
  // name that could not be read back throws "malformed name".
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // The lists in their order, each once, each only when present; the tags
  // last.
  void DoReadContent(XmlReaderContext& context) override;
  // The lists in their order, each only when not empty.
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  ModuleParameterList m_module_parameters;
  StreamList m_input_streams;
  StreamList m_output_streams;
  StreamList m_local_streams;
  WindowList m_named_windows;
  DbServiceList m_db_services;
  RpcServiceList m_rpc_services;
  VariableList m_variables;
  AdapterList m_adapters;
  SubmoduleList m_submodules;
  ImportedModuleList m_imported_modules;
  StatementList m_statements;
};

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(extern, qz::szql::ModuleParameter, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedDataSource_Stream, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedDataSource_Window, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedDataSource_DbService, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedDataSource_RpcService, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::Variable, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::Adapter, qz::szql::Module)
QZ_SZQL_NAMED_LIST(extern, qz::szql::Submodule, qz::szql::Module)
QZ_SZQL_PTR_LIST(extern, qz::szql::ImportedModule, qz::szql::Module)
QZ_SZQL_TYPED_LIST(extern, qz::szql::Statement, qz::szql::Module)

#endif
