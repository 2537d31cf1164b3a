#ifndef QZ_XML_PARSER_MANAGER_CPX_COMMAND_H
#define QZ_XML_PARSER_MANAGER_CPX_COMMAND_H

// What a client asks of a manager for one workspace: programs to load and to
// register (carried whole), programs to unload, unregister, start and stop and
// modules to start and stop (carried by name). A multiple command batches
// commands, each for its own workspace (a container's state update).
//
//   <CpxCommand WorkspaceName="ws1">
//     <LoadList><Program Name="P">...</Program></LoadList>
//     <UnloadList><NamedObject Name="Old"/></UnloadList>
//     <RegisterList>...</RegisterList>  <UnregisterList>...</UnregisterList>
//     <StartProgramsList>...</StartProgramsList>  <StopProgramsList>...</StopProgramsList>
//     <StartModulesList>...</StartModulesList>  <StopModulesList>...</StopModulesList>
//   </CpxCommand>
//   <CpxMultiCommand><CommandsList><CpxCommand .../>...</CommandsList></CpxMultiCommand>
//
// Every list is optional, written only when not empty and read only at its
// place in that order: a list out of order is left unread and reading fails at
// the end of "CpxCommand" ("expected end element is not found"). The program
// lists hold counted programs, unique by name ignoring ASCII case; the six name
// lists keep document order and repeats. Content of a "NamedObject" is skipped
// on reading. Programs and commands read here have no parent.
//
// The programs of a command carry their credentials in clear text ("CTToken"):
// the manager must read them, and the writer holds the option
// "WriteCredentialsNonEncrypted" for the command's own element only. A writer
// that already holds "WriteCredentialsEncrypted" writes "CRToken" instead.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't read required attribute"   a "NamedObject" without "Name"
//   "can't write required attribute"  writing an empty name of a name list
//   "expected start element is not found"  a name list item that is no "NamedObject"
//   "Duplicate object: '{name}' at line {line} in file {file}"  a second program
//                                     of a name (case ignored) in a program list
//   "parent object is not set"        AddRegisterModule of a module without program
//   QZ_SERVER_CONTAINER_CANT_EXECUTE_COMMAND  AddRegisterModule of a module of
//                                     another program under a registered name
//   and what the programs throw when read or written.
// A failing AddRegisterModule leaves the register list as it was.
//
// Threads: no lock; a command is built and written by one thread. Copies
// (copy constructor, operator=) share the programs; only the counts are atomic.

#include <algorithm>
#include <string>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpx/cpx_module.h"
#include "qz_xml_parser/cpx/cpx_program.h"
#include "qz_xml_parser/cpx/cpx_workspace.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Module, class Program, class Workspace>
class CpxCommand : public XmlSimpleObject<CpxCommand<Module, Program, Workspace>, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxCommand<Module, Program, Workspace>, AliasTarget, XmlPtrObject>;

 public:
  using ProgramsList = XmlNamedObjectsList<Program, Workspace, XmlPtrObject>;
  using NamesList = std::vector<std::string>;

  // The writer option that makes programs write clear-text credentials.
  static constexpr const char* kWriteCredentialsNonEncrypted = "WriteCredentialsNonEncrypted";

  // Every list empty, no workspace name.
  explicit CpxCommand(const Alias<AliasTarget>& parent = Alias<AliasTarget>()) : Simple(parent) {}
  explicit CpxCommand(AliasTarget* parent) : Simple(parent) {}
  // Copies the names and shares the programs.
  CpxCommand(const CpxCommand&) = default;
  CpxCommand& operator=(const CpxCommand&) = default;

  static XmlQName GetElementName() { return CpxElementName("CpxCommand"); }
  static XmlQName GetLoadListName() { return CpxElementName("LoadList"); }
  static XmlQName GetUnloadListName() { return CpxElementName("UnloadList"); }
  static XmlQName GetRegisterListName() { return CpxElementName("RegisterList"); }
  static XmlQName GetUnregisterListName() { return CpxElementName("UnregisterList"); }
  static XmlQName GetStartProgramsListName() { return CpxElementName("StartProgramsList"); }
  static XmlQName GetStopProgramsListName() { return CpxElementName("StopProgramsList"); }
  static XmlQName GetStartModulesListName() { return CpxElementName("StartModulesList"); }
  static XmlQName GetStopModulesListName() { return CpxElementName("StopModulesList"); }
  // The item element of the name lists, "NamedObject".
  static XmlQName GetFullName() { return CpxElementName("NamedObject"); }

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }

  ProgramsList& GetLoadList() { return m_load_list; }
  const ProgramsList& GetLoadList() const { return m_load_list; }
  NamesList& GetUnloadList() { return m_unload_list; }
  const NamesList& GetUnloadList() const { return m_unload_list; }
  ProgramsList& GetRegisterList() { return m_register_list; }
  const ProgramsList& GetRegisterList() const { return m_register_list; }
  NamesList& GetUnregisterList() { return m_unregister_list; }
  const NamesList& GetUnregisterList() const { return m_unregister_list; }
  NamesList& GetStartProgramsList() { return m_start_programs_list; }
  const NamesList& GetStartProgramsList() const { return m_start_programs_list; }
  NamesList& GetStopProgramsList() { return m_stop_programs_list; }
  const NamesList& GetStopProgramsList() const { return m_stop_programs_list; }
  NamesList& GetStartModulesList() { return m_start_modules_list; }
  const NamesList& GetStartModulesList() const { return m_start_modules_list; }
  NamesList& GetStopModulesList() { return m_stop_modules_list; }
  const NamesList& GetStopModulesList() const { return m_stop_modules_list; }

  // True when all eight lists are empty, whatever the workspace name.
  bool IsEmpty() const {
    return m_load_list.GetSize() == 0 && m_unload_list.empty() && m_register_list.GetSize() == 0 &&
           m_unregister_list.empty() && m_start_programs_list.empty() && m_stop_programs_list.empty() &&
           m_start_modules_list.empty() && m_stop_modules_list.empty();
  }

  // Registers the module under a copy of its program: the first module of a
  // program adds a copy without modules (and without loader information when
  // `withoutLoaderInfo`), later ones join that copy. The module itself is
  // held, its parent link untouched. Throws "parent object is not set" for a
  // module without program, QZ_SERVER_CONTAINER_CANT_EXECUTE_COMMAND when the
  // registered program of that name has another full name or version, and
  // the duplicate failure for a second module of one name; the register list
  // is then as it was.
  void AddRegisterModule(PtrView<Module> module, bool withoutLoaderInfo) {
    QZ_TRACE_FUNCTION(this) {}
    const Program* program = module->GetParent();
    PtrView<Program> registered = m_register_list.FindObjectByName(program->GetName());
    if (registered.Get() != nullptr) {
      if (registered->GetFullName() != program->GetFullName() ||
          registered->GetVersionString() != program->GetVersionString()) {
        QZ_LOG_THROW(this, QZ_SERVER_CONTAINER_CANT_EXECUTE_COMMAND, Error) {
          log["CommandType"] = "register";
          log["ContainerUri"] = "";
          log["Reason"] = "Trying to register modules belonging to different programs!";
        }
      }
      registered->AddModule(module);
      return;
    }
    // The copy is complete before the list sees it, so a failure adds nothing.
    Ptr<Program> copy = program->Copy(false, !withoutLoaderInfo);
    copy->AddModule(module);
    m_register_list.AddObject(copy);
  }

  // The names of the register list's programs and of the unregister, start
  // and stop programs lists, sorted byte-wise, each once.
  NamesList GetAllLoaderCommandProgramNames() const {
    NamesList names;
    for (unsigned int i = 0; i < m_register_list.GetSize(); ++i) {
      names.push_back(m_register_list.GetObjectByPos(i)->GetName());
    }
    names.insert(names.end(), m_unregister_list.begin(), m_unregister_list.end());
    names.insert(names.end(), m_start_programs_list.begin(), m_start_programs_list.end());
    names.insert(names.end(), m_stop_programs_list.begin(), m_stop_programs_list.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

 protected:
  ~CpxCommand() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadAttributes(context);
    m_workspace_name = context.ReadAttribute(WorkspaceNameAttribute(), std::string());
  }

  // Each list once, in the fixed order; one out of order stays unread.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadContent(context);
    ReadPrograms(context, m_load_list, GetLoadListName());
    ReadNames(context, m_unload_list, GetUnloadListName());
    ReadPrograms(context, m_register_list, GetRegisterListName());
    ReadNames(context, m_unregister_list, GetUnregisterListName());
    ReadNames(context, m_start_programs_list, GetStartProgramsListName());
    ReadNames(context, m_stop_programs_list, GetStopProgramsListName());
    ReadNames(context, m_start_modules_list, GetStartModulesListName());
    ReadNames(context, m_stop_modules_list, GetStopModulesListName());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteAttributes(context);
    if (!m_workspace_name.empty()) context.WriteAttribute(WorkspaceNameAttribute(), m_workspace_name);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    ClearTextCredentialsScope clearText(context);
    if (m_load_list.GetSize() > 0) m_load_list.XmlWrite(context, GetLoadListName());
    WriteNames(context, m_unload_list, GetUnloadListName());
    if (m_register_list.GetSize() > 0) m_register_list.XmlWrite(context, GetRegisterListName());
    WriteNames(context, m_unregister_list, GetUnregisterListName());
    WriteNames(context, m_start_programs_list, GetStartProgramsListName());
    WriteNames(context, m_stop_programs_list, GetStopProgramsListName());
    WriteNames(context, m_start_modules_list, GetStartModulesListName());
    WriteNames(context, m_stop_modules_list, GetStopModulesListName());
  }

 private:
  // Sets the clear-text credentials option for the command's content and
  // gives the writer back its own value (or none) afterwards, also when an
  // exception passes.
  class ClearTextCredentialsScope {
   public:
    explicit ClearTextCredentialsScope(XmlWriterContext& context)
        : m_context(context), m_had(context.FindOption(kWriteCredentialsNonEncrypted, m_previous)) {
      m_context.SetOption(kWriteCredentialsNonEncrypted, "true");
    }
    ClearTextCredentialsScope(const ClearTextCredentialsScope&) = delete;
    ClearTextCredentialsScope& operator=(const ClearTextCredentialsScope&) = delete;
    ~ClearTextCredentialsScope() {
      if (m_had) {
        m_context.SetOption(kWriteCredentialsNonEncrypted, m_previous);
      } else {
        m_context.RemoveOption(kWriteCredentialsNonEncrypted);
      }
    }

   private:
    XmlWriterContext& m_context;
    std::string m_previous;
    bool m_had;
  };

  static XmlQName WorkspaceNameAttribute() { return CpxAttributeName("WorkspaceName"); }
  static XmlQName NameAttribute() { return CpxAttributeName("Name"); }

  static void ReadPrograms(XmlReaderContext& context, ProgramsList& list, const XmlQName& listName) {
    if (context.IsStartElement(listName)) list.XmlRead(context, nullptr, listName);
  }

  // From the list's start tag (when the reader stands on it) to the element
  // after its end.
  static void ReadNames(XmlReaderContext& context, NamesList& list, const XmlQName& listName) {
    if (!context.IsStartElement(listName)) return;
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement()) {
        context.EnsureStartElement(GetFullName());
        list.push_back(context.ReadRequiredAttribute(NameAttribute()));
        context.SkipThisElement();
        context.FindNextElement();
      }
      context.EnsureEndElement(listName);
    }
    context.FindNextElement();
  }

  // Nothing for an empty list.
  static void WriteNames(XmlWriterContext& context, const NamesList& list, const XmlQName& listName) {
    if (list.empty()) return;
    context.WriteStartElement(listName);
    for (const std::string& name : list) {
      context.WriteStartElement(GetFullName());
      context.WriteRequiredAttribute(NameAttribute(), name);
      context.WriteEndElement(std::string());
    }
    context.WriteEndElement(std::string());
  }

  std::string m_workspace_name;
  ProgramsList m_load_list;
  NamesList m_unload_list;
  ProgramsList m_register_list;
  NamesList m_unregister_list;
  NamesList m_start_programs_list;
  NamesList m_stop_programs_list;
  NamesList m_start_modules_list;
  NamesList m_stop_modules_list;
};

// Commands for several workspaces, in order.
template <class Command>
class CpxMultiCommand : public XmlSimpleObject<CpxMultiCommand<Command>, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxMultiCommand<Command>, AliasTarget, XmlPtrObject>;

 public:
  using CommandsList = XmlPtrObjectsList<Command, AliasTarget, XmlPtrObject>;

  CpxMultiCommand() = default;
  // Shares the commands.
  CpxMultiCommand(const CpxMultiCommand&) = default;
  CpxMultiCommand& operator=(const CpxMultiCommand&) = default;

  static XmlQName GetElementName() { return CpxElementName("CpxMultiCommand"); }
  static XmlQName GetCommandsListName() { return CpxElementName("CommandsList"); }

  CommandsList& GetCommandsList() { return m_commands; }
  const CommandsList& GetCommandsList() const { return m_commands; }

  // Gives the command that workspace name (replacing its own) and holds it,
  // not a copy.
  void AddCommand(const std::string& workspaceName, PtrView<Command> command) {
    command->SetWorkspaceName(workspaceName);
    m_commands.AddObject(Ptr<Command>(command));
  }

  bool IsEmpty() const { return m_commands.GetSize() == 0; }

 protected:
  ~CpxMultiCommand() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadContent(context);
    if (context.IsStartElement(GetCommandsListName())) m_commands.XmlRead(context, nullptr, GetCommandsListName());
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    if (m_commands.GetSize() > 0) m_commands.XmlWrite(context, GetCommandsListName());
  }

 private:
  CommandsList m_commands;
};

// The library's one instance of each, over the basic plan classes.
using CpxCommand_Basic = CpxCommand<CpxModule<CpxParserTypes_Basic>, CpxProgram<CpxParserTypes_Basic>,
                                    CpxWorkspace<CpxParserTypes_Basic>>;
using CpxMultiCommand_Basic = CpxMultiCommand<CpxCommand_Basic>;

extern template class QZ_XML_PARSER_EXPORT CpxCommand<CpxModule<CpxParserTypes_Basic>, CpxProgram<CpxParserTypes_Basic>,
                                                      CpxWorkspace<CpxParserTypes_Basic>>;
extern template class QZ_XML_PARSER_EXPORT CpxMultiCommand<CpxCommand_Basic>;

}  // namespace qz

#endif
