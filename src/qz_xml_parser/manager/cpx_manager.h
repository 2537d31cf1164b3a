#ifndef QZ_XML_PARSER_MANAGER_CPX_MANAGER_H
#define QZ_XML_PARSER_MANAGER_CPX_MANAGER_H

// What a manager knows of its installation, as it answers GetManagerInfo:
//
//   <Manager>
//     <Directory>...</Directory>
//     <WorkspaceDefinitionsList>...</WorkspaceDefinitionsList>
//     <WorkspaceStateManager>
//       <WorkspaceInfo Name="ws">
//         <ProgramInfo Name="p1" DesiredState="Started" DesiredStateChangeTime="..."
//                      CurrentState="Started" CurrentStateChangeTime="..."
//                      BodyChangeTime="..." BodyChangeSQN="1">
//           <Program Name="p1">...</Program>
//           <ModulesInfo><ModuleInfo Name="m1" CurrentState="Started"
//                        CurrentStateChangeTime="..." ContainerUri="..."/></ModulesInfo>
//         </ProgramInfo>
//       </WorkspaceInfo>
//     </WorkspaceStateManager>
//     <ContainerState>
//       <ContainerInfo URI="..." State="Passive" StateChangeTime="..." StartTime="..."
//                      HeartbeatPeriod="..." LoadLimit="10" SharedToken="...">
//         <RegisteredModules><Module Name="m1"/></RegisteredModules>
//       </ContainerInfo>
//     </ContainerState>
//   </Manager>
//
// Every part is optional and written only when it holds something. Times are
// microseconds since the epoch, written as unsigned 64-bit decimals (a
// negative time as its unsigned form); a missing change time reads as the
// time of reading. Workspaces and programs are unique ignoring ASCII case;
// modules ("M1" and "m1" are two) and container URIs compare exactly.
//
// The classes are templates over the type bundles below, instantiated once
// in the library (the *_Basic names at the end).
//
// Failures are logged at level Error and thrown as qz::ExceptionType (the
// messages are listed at each operation); what a failed read had read before
// stays. Changes of state are logged at level Info; those messages, and the
// full names in them, are built only when Info is admitted. A record without
// parent names itself by its own name in them, so no setter fails for logging.
//
// Credentials: a container's shared secret is written only encrypted
// ("SharedToken", the process's authentication crypter). Without a crypter,
// or when it fails, nothing is written (or read) and a message is logged at
// level Error; the secret is never written in clear.
//
// Threads: no lock. One thread at a time reads, writes or changes a manager
// document and everything below it; only the counts are atomic. Copy
// constructors share children; Copy goes through the XML form and shares
// nothing.

#include <cstdint>
#include <set>
#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpl_cpx_uris.h"
#include "qz_system/qz_access_control.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpl/cpl_cpx_directory.h"
#include "qz_xml_parser/cpx/cpx_name_traits.h"
#include "qz_xml_parser/cpx/cpx_program.h"
#include "qz_xml_parser/manager/cpx_workspace_definition.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

template <class Types> class CpxWorkspaceStateManager;
template <class Types> class CpxWorkspaceInfo;
template <class Types> class CpxProgramInfo;
template <class Types> class CpxModuleInfo;
template <class Types> class CpxManager;
template <class Types> class CpxContainerInfo;

// A name its reader's rule refuses ("malformed name") is refused before
// anything of the object is written: the names are stored unchecked.
template <class Named>
void CpxEnsureWritableName(const std::string& name) {
  if (!name.empty()) Named::EnsureNameValid(name);
}

// Names the classes of one instance of the workspace-state documents.
template <class StateManager, class WorkspaceInfo, class ProgramInfo, class Program, class ModuleInfo>
struct CpxWorkspaceStateManagerTypes {
  using StateManagerType = StateManager;
  using WorkspaceInfoType = WorkspaceInfo;
  using ProgramInfoType = ProgramInfo;
  using ProgramType = Program;
  using ModuleInfoType = ModuleInfo;
};

struct CpxWorkspaceStateManagerTypes_Basic
    : CpxWorkspaceStateManagerTypes<CpxWorkspaceStateManager<CpxWorkspaceStateManagerTypes_Basic>,
                                    CpxWorkspaceInfo<CpxWorkspaceStateManagerTypes_Basic>,
                                    CpxProgramInfo<CpxWorkspaceStateManagerTypes_Basic>,
                                    CpxProgram<CpxParserTypes_Basic>,
                                    CpxModuleInfo<CpxWorkspaceStateManagerTypes_Basic>> {};

// Names the manager, its state manager and its container information.
template <class Manager, class StateManager, class ContainerInfo>
struct CpxManagerTypes {
  using ManagerType = Manager;
  using StateManagerType = StateManager;
  using ContainerInfoType = ContainerInfo;
};

struct CpxManagerTypes_Basic
    : CpxManagerTypes<CpxManager<CpxManagerTypes_Basic>, CpxWorkspaceStateManager<CpxWorkspaceStateManagerTypes_Basic>,
                      CpxContainerInfo<CpxManagerTypes_Basic>> {};

// The states of a module or program in a workspace, and their texts (each
// the member's name, exact case). Both conversions throw "Bad Module State:
// {State}!" ("State": the value as unsigned 32-bit decimal, or the text) for
// anything else. Thread-safe.
struct QZ_XML_PARSER_EXPORT CpxModuleStates {
  enum ModuleState : int32_t {
    Registering = 0,
    Registered = 1,
    RegisterFailed = 2,
    Starting = 3,
    Started = 4,
    StartFailed = 5,
    Stopping = 6,
    StopFailed = 7,
    Unregistering = 8,
    Unregistered = 9,
    Unloaded = 10
  };
  static std::string ModuleStateToString(ModuleState state);
  static ModuleState ModuleStateFromString(const std::string& text);
};

// The texts of a container's states, its status report and its token
// cipher, shared by every instance. Thread-safe.
struct QZ_XML_PARSER_EXPORT CpxContainerStates {
  // "Active" (0) and "Passive" (1); else "Bad Container State: {State}!".
  static std::string ToString(int32_t state);
  static int32_t FromString(const std::string& text);
  static void ReportStatus(StatusInfo& status, const std::string& uri, const std::string& state,
                           int64_t stateChangeTime, int64_t startTime, int64_t heartbeatPeriod,
                           unsigned int loadLimit);
  // The secret encrypted as hexadecimal text; false (and "Unable to dump
  // container token.  Encryption failed." logged) without a crypter or when
  // it fails.
  static bool EncryptToken(const std::string& secret, std::string& hex);
  // New credentials holding only the decrypted secret; null (and "Unable to
  // parse container token.  Decryption failed." logged) without a crypter or
  // when it fails.
  static Ptr<const QZAuthenticationToken> DecryptToken(const std::string& hex);
};

// ---- Module information: one module of a loaded program.
//
// Reading: "Name" required (CPX name rule), "CurrentState" default
// "Unregistered", "CurrentStateChangeTime" default the time of reading,
// "ContainerUri" default empty. Writing an empty name fails with "can't
// write required attribute".
template <class Types>
class CpxModuleInfo
    : public XmlNamedObject<CpxModuleInfo<Types>, typename Types::ProgramInfoType, XmlPtrObject, CpxNameTraits> {
  using ProgramInfo = typename Types::ProgramInfoType;
  using WorkspaceInfo = typename Types::WorkspaceInfoType;
  using Named = XmlNamedObject<CpxModuleInfo<Types>, ProgramInfo, XmlPtrObject, CpxNameTraits>;

 public:
  using ModuleState = CpxModuleStates::ModuleState;
  using enum CpxModuleStates::ModuleState;

  // Unregistered since now, no container. The name is not checked.
  explicit CpxModuleInfo(const std::string& name, const Alias<ProgramInfo>& parent = Alias<ProgramInfo>())
      : Named(name, parent), m_current_state_change_time(QZ_Now()) {}
  CpxModuleInfo(const std::string& name, ProgramInfo* parent)
      : Named(name, parent), m_current_state_change_time(QZ_Now()) {}
  CpxModuleInfo(const CpxModuleInfo&) = default;
  CpxModuleInfo& operator=(const CpxModuleInfo&) = default;

  static XmlQName GetElementName() { return CpxElementName("ModuleInfo"); }
  static std::string ModuleStateToString(ModuleState state) { return CpxModuleStates::ModuleStateToString(state); }
  static ModuleState ModuleStateFromString(const std::string& text) {
    return CpxModuleStates::ModuleStateFromString(text);
  }

  ModuleState GetCurrentState() const { return m_current_state; }
  int64_t GetCurrentStateChangeTime() const { return m_current_state_change_time; }
  // Stores both as given, then logs at Info (also for the same state again).
  void SetCurrentState(ModuleState state, int64_t changeTime) {
    m_current_state = state;
    m_current_state_change_time = changeTime;
    QZ_LOG(this, "Current State for module {ModuleName} set to {State}", Info) {
      log["ModuleName"] = GetLogName();
      log["State"] = ModuleStateToString(state);
      log["StateChangeTime"] = ToString(changeTime);
    }
  }

  std::string GetContainerUri() const { return m_container_uri; }
  // Stores the URI, logs at Info, then calls OnSetContainerUri.
  void SetContainerUri(const std::string& uri) {
    m_container_uri = uri;
    QZ_LOG(this, "Container Uri for module {ModuleName} set to {ContainerUri}", Info) {
      log["ModuleName"] = GetLogName();
      log["ContainerUri"] = uri;
    }
    OnSetContainerUri();
  }
  // OnBeforeClearContainerUri and emptying only when a URI is set; logs always.
  void ClearContainerUri() {
    if (!m_container_uri.empty()) {
      OnBeforeClearContainerUri();
      m_container_uri.clear();
    }
    QZ_LOG(this, "Container Uri Cleared for module {ModuleName}", Info) { log["ModuleName"] = GetLogName(); }
  }
  virtual void OnSetContainerUri() {}
  virtual void OnBeforeClearContainerUri() {}

  // These go through the parent program (and its workspace) and throw
  // "parent object is not set" without one.
  PtrView<ProgramInfo> GetProgramInfo() const { return PtrView<ProgramInfo>(this->GetParent()); }
  std::string GetProgramName() const { return this->GetParent()->GetName(); }
  std::string GetWorkspaceName() const { return this->GetParent()->GetWorkspaceName(); }
  PtrView<WorkspaceInfo> GetWorkspaceInfo() const { return this->GetParent()->GetWorkspaceInfo(); }
  CpxModuleUri GetUri() const {
    return CpxModuleUri(std::string(), -1, GetWorkspaceName(), GetProgramName(), this->GetName());
  }
  // "ws/p1/m1".
  std::string GetFullName() const { return GetUri().GetFullName(); }
  // "/Module/ws/p1/m1".
  std::string GetFullPath() const { return GetUri().GetPath(); }

 protected:
  ~CpxModuleInfo() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    const std::string state = context.ReadAttribute(CpxAttributeName("CurrentState"), "Unregistered");
    const int64_t now = QZ_Now();
    const int64_t time = static_cast<int64_t>(
        context.ReadUint64Attribute(CpxAttributeName("CurrentStateChangeTime"), static_cast<uint64_t>(now)));
    SetCurrentState(ModuleStateFromString(state), time);
    m_container_uri = context.ReadAttribute(CpxAttributeName("ContainerUri"), std::string());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    CpxEnsureWritableName<Named>(this->GetName());
    Named::DoWriteAttributes(context);
    context.WriteAttribute(CpxAttributeName("CurrentState"), ModuleStateToString(m_current_state));
    context.WriteUint64Attribute(CpxAttributeName("CurrentStateChangeTime"),
                                 static_cast<uint64_t>(m_current_state_change_time));
    context.WriteAttribute(CpxAttributeName("ContainerUri"), m_container_uri);
  }

 private:
  // The full name when the chain up to the workspace is complete, else the
  // names there are.
  std::string GetLogName() const {
    if (!this->HasParent()) return this->GetName();
    const ProgramInfo* program = this->GetParent();
    if (!program->HasParent()) return program->GetName() + "/" + this->GetName();
    return GetFullName();
  }

  ModuleState m_current_state = Unregistered;
  int64_t m_current_state_change_time;
  std::string m_container_uri;
};

// ---- Program information: one program loaded into a workspace, with its
// plan (the body), its desired and current states and its modules.
//
// Reading: "Name" required (XML name), "DesiredState" required (only
// "Unregistered", "Registered" or "Started", else "Bad Desired State:
// {State}!"), "CurrentState" required (any state), the change times default
// to the time of reading, "BodyChangeSQN" to 0. A "BodyChangeTime" of 0 is not
// written. The writer option "NoProgramBody" leaves the body out.
template <class Types>
class CpxProgramInfo
    : public XmlNamedObject<CpxProgramInfo<Types>, typename Types::WorkspaceInfoType, XmlPtrObject, XsdNameTraits> {
  using WorkspaceInfo = typename Types::WorkspaceInfoType;
  using ModuleInfo = typename Types::ModuleInfoType;
  using Named = XmlNamedObject<CpxProgramInfo<Types>, WorkspaceInfo, XmlPtrObject, XsdNameTraits>;

 public:
  using Program = typename Types::ProgramType;
  using ModuleState = CpxModuleStates::ModuleState;
  using ModulesInfoList = XmlNamedObjectsList<ModuleInfo, CpxProgramInfo, XmlPtrObject,
                                              XmlNamedObjectsList_Traits<ModuleInfo, CpxProgramInfo, XmlPtrObject>>;

  static constexpr const char* kNoProgramBody = "NoProgramBody";

  // An empty body, both states Unregistered since now, body changed now,
  // sequence number 0, no modules. The name is not checked.
  explicit CpxProgramInfo(const std::string& name, const Alias<WorkspaceInfo>& parent = Alias<WorkspaceInfo>())
      : Named(name, parent) {
    Init();
  }
  CpxProgramInfo(const std::string& name, WorkspaceInfo* parent) : Named(name, parent) { Init(); }
  // Shares the body and the module informations.
  CpxProgramInfo(const CpxProgramInfo&) = default;
  CpxProgramInfo& operator=(const CpxProgramInfo&) = default;

  static XmlQName GetElementName() { return CpxElementName("ProgramInfo"); }
  static XmlQName GetModuleInfoListName() { return CpxElementName("ModulesInfo"); }
  static XmlQName GetLastModuleContainersItemElementName() { return CpxElementName("Value"); }
  static unsigned int GetMaxBodyChangeSQN() { return 999999; }
  // The sequence runs 1 .. 999999 and wraps.
  static unsigned int GetNextBodyChangeSQN(unsigned int n) { return n >= GetMaxBodyChangeSQN() ? 1 : n + 1; }
  static unsigned int GetPrevBodyChangeSQN(unsigned int n) { return n <= 1 ? GetMaxBodyChangeSQN() : n - 1; }

  ModuleState GetDesiredState() const { return m_desired_state; }
  int64_t GetDesiredStateChangeTime() const { return m_desired_state_change_time; }
  // Throws "Bad Desired State: {State}!" (nothing changed) unless the state
  // is Unregistered, Registered or Started; stores, logs at Info, and calls
  // OnDesiredStateChange when `notify`.
  void SetDesiredState(ModuleState state, int64_t changeTime, bool notify) {
    QZ_TRACE_FUNCTION(this) {}
    if (state != CpxModuleStates::Unregistered && state != CpxModuleStates::Registered &&
        state != CpxModuleStates::Started) {
      const std::string text = CpxModuleStates::ModuleStateToString(state);
      QZ_LOG_THROW(this, "Bad Desired State: {State}!", Error) { log["State"] = text; }
    }
    m_desired_state = state;
    m_desired_state_change_time = changeTime;
    QZ_LOG(this, "Desired State for program {ProgramName} set to {State}", Info) {
      log["ProgramName"] = GetLogName();
      log["State"] = CpxModuleStates::ModuleStateToString(state);
      log["StateChangeTime"] = ToString(changeTime);
    }
    if (notify) OnDesiredStateChange();
  }
  virtual void OnDesiredStateChange() {}

  ModuleState GetCurrentState() const { return m_current_state; }
  int64_t GetCurrentStateChangeTime() const { return m_current_state_change_time; }
  // Stores any state, logs at Info ("Bad Module State: {State}!" for a value
  // outside the states, after storing), calls OnCurrentStateChange when `notify`.
  void SetCurrentState(ModuleState state, int64_t changeTime, bool notify) {
    m_current_state = state;
    m_current_state_change_time = changeTime;
    QZ_LOG(this, "Current State for program {ProgramName} set to {State}", Info) {
      log["ProgramName"] = GetLogName();
      log["State"] = CpxModuleStates::ModuleStateToString(state);
      log["StateChangeTime"] = ToString(changeTime);
    }
    if (notify) OnCurrentStateChange();
  }
  virtual void OnCurrentStateChange() {}

  // Null when there is no body.
  PtrView<Program> GetBody() { return PtrView<Program>(m_body); }
  PtrView<const Program> GetConstBody() const { return PtrView<const Program>(m_body); }
  // Holds the program (PreProcessBody's result when `preprocess`), stamps the
  // body change time and steps the sequence number.
  void SetBody(PtrView<Program> program, bool preprocess) {
    QZ_TRACE_FUNCTION(this) {}
    m_body = preprocess ? PreProcessBody(program) : Ptr<Program>(program);
    m_body_change_time = QZ_Now();
    m_body_change_sqn = GetNextBodyChangeSQN(m_body_change_sqn);
  }
  // Here the program itself.
  virtual Ptr<Program> PreProcessBody(PtrView<Program> program) { return Ptr<Program>(program); }
  int64_t GetBodyChangeTime() const { return m_body_change_time; }
  unsigned int GetBodyChangeSQN() const { return m_body_change_sqn; }
  // Stores n unchecked.
  void SetBodyChangeSQN(unsigned int n) { m_body_change_sqn = n; }

  // These throw "parent object is not set" without a workspace.
  PtrView<WorkspaceInfo> GetWorkspaceInfo() const { return PtrView<WorkspaceInfo>(this->GetParent()); }
  std::string GetWorkspaceName() const { return this->GetParent()->GetName(); }
  // "ws/p1".
  std::string GetFullName() const { return GetUri().GetFullName(); }
  // "/Program/ws/p1".
  std::string GetFullPath() const { return GetUri().GetPath(); }

  // A new module information of that name (unchecked), held by the list.
  // Throws "Duplicate object: ..." (exact comparison), list unchanged.
  PtrView<ModuleInfo> AddModuleInfo(const std::string& name) {
    Ptr<ModuleInfo> module(new ModuleInfo(name, this));
    m_modules.AddObject(module);
    return PtrView<ModuleInfo>(module);
  }
  // Exact names; Find gives null, Get throws "can't find named object".
  PtrView<ModuleInfo> FindModuleInfo(const std::string& name) const { return m_modules.FindObjectByName(name); }
  PtrView<ModuleInfo> GetModuleInfo(const std::string& name) const { return m_modules.GetObjectByName(name); }
  unsigned int GetModulesNumber() const { return m_modules.GetSize(); }
  ModulesInfoList& GetModulesInfoList() { return m_modules; }
  const ModulesInfoList& GetConstModulesInfoList() const { return m_modules; }

  // A new program information with the same parent (not in its list), new
  // body and modules, read from this one's XML form. Throws "parent object
  // is not set" without a parent.
  Ptr<CpxProgramInfo> Copy() const {
    WorkspaceInfo* parent = this->GetParent();
    Ptr<CpxProgramInfo> copy(new CpxProgramInfo(this->GetName(), parent));
    copy->XmlReadFromBuffer(this->XmlWriteToBuffer(0, std::string(), false), std::string());
    return copy;
  }

 protected:
  ~CpxProgramInfo() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Named::DoReadAttributes(context);
    const std::string desired = context.ReadRequiredAttribute(CpxAttributeName("DesiredState"));
    const int64_t desiredTime = ReadTime(context, "DesiredStateChangeTime");
    SetDesiredState(CpxModuleStates::ModuleStateFromString(desired), desiredTime, false);
    const std::string current = context.ReadRequiredAttribute(CpxAttributeName("CurrentState"));
    const int64_t currentTime = ReadTime(context, "CurrentStateChangeTime");
    SetCurrentState(CpxModuleStates::ModuleStateFromString(current), currentTime, false);
    m_body_change_time = ReadTime(context, "BodyChangeTime");
    m_body_change_sqn = context.ReadUint32Attribute(CpxAttributeName("BodyChangeSQN"), 0);
  }

  // A "Program" child read into the held body (a new one when none is held).
  void DoReadContent(XmlReaderContext& context) override {
    Named::DoReadContent(context);
    if (context.IsStartElement(Program::GetElementName())) {
      if (m_body.Get() == nullptr) m_body = Ptr<Program>(new Program());
      m_body->XmlRead(context);
    }
    if (context.IsStartElement(GetModuleInfoListName())) m_modules.XmlRead(context, this, GetModuleInfoListName());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    CpxEnsureWritableName<Named>(this->GetName());
    Named::DoWriteAttributes(context);
    context.WriteAttribute(CpxAttributeName("DesiredState"), CpxModuleStates::ModuleStateToString(m_desired_state));
    context.WriteUint64Attribute(CpxAttributeName("DesiredStateChangeTime"),
                                 static_cast<uint64_t>(m_desired_state_change_time));
    context.WriteAttribute(CpxAttributeName("CurrentState"), CpxModuleStates::ModuleStateToString(m_current_state));
    context.WriteUint64Attribute(CpxAttributeName("CurrentStateChangeTime"),
                                 static_cast<uint64_t>(m_current_state_change_time));
    if (m_body_change_time != 0) {
      context.WriteUint64Attribute(CpxAttributeName("BodyChangeTime"), static_cast<uint64_t>(m_body_change_time));
    }
    context.WriteUint32Attribute(CpxAttributeName("BodyChangeSQN"), m_body_change_sqn);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    Named::DoWriteContent(context);
    if (m_body.Get() != nullptr && !context.HasOption(kNoProgramBody)) m_body->XmlWrite(context);
    if (m_modules.GetSize() > 0) m_modules.XmlWrite(context, GetModuleInfoListName());
  }

 private:
  void Init() {
    m_body = Ptr<Program>(new Program());
    m_desired_state_change_time = m_current_state_change_time = m_body_change_time = QZ_Now();
  }

  CpxProgramUri GetUri() const { return CpxProgramUri(std::string(), -1, GetWorkspaceName(), this->GetName()); }

  // The full name with a workspace, else the own name.
  std::string GetLogName() const { return this->HasParent() ? GetFullName() : this->GetName(); }

  // The attribute's time; the time of reading when it is absent.
  static int64_t ReadTime(XmlReaderContext& context, const char* attribute) {
    const int64_t now = QZ_Now();
    return static_cast<int64_t>(context.ReadUint64Attribute(CpxAttributeName(attribute), static_cast<uint64_t>(now)));
  }

  Ptr<Program> m_body;
  ModuleState m_desired_state = CpxModuleStates::Unregistered;
  int64_t m_desired_state_change_time = 0;
  ModuleState m_current_state = CpxModuleStates::Unregistered;
  int64_t m_current_state_change_time = 0;
  ModulesInfoList m_modules;
  int64_t m_body_change_time = 0;
  unsigned int m_body_change_sqn = 0;
};

// ---- Workspace information: the programs loaded into one workspace.
template <class Types>
class CpxWorkspaceInfo : public XmlNamedObject<CpxWorkspaceInfo<Types>, typename Types::StateManagerType,
                                               XmlPtrObject, XsdNameTraits> {
  using StateManager = typename Types::StateManagerType;
  using ProgramInfo = typename Types::ProgramInfoType;
  using Program = typename Types::ProgramType;
  using Named = XmlNamedObject<CpxWorkspaceInfo<Types>, StateManager, XmlPtrObject, XsdNameTraits>;

 public:
  using ProgramsInfoList = XmlNamedObjectsList<ProgramInfo, CpxWorkspaceInfo, XmlPtrObject,
                                               XmlNamedObjectsList_Traits<ProgramInfo, CpxWorkspaceInfo, XmlPtrObject>>;

  // No programs. The name is not checked.
  explicit CpxWorkspaceInfo(const std::string& name, const Alias<StateManager>& parent = Alias<StateManager>())
      : Named(name, parent) {}
  CpxWorkspaceInfo(const std::string& name, StateManager* parent) : Named(name, parent) {}
  // Shares the program informations.
  CpxWorkspaceInfo(const CpxWorkspaceInfo&) = default;
  CpxWorkspaceInfo& operator=(const CpxWorkspaceInfo&) = default;

  static XmlQName GetElementName() { return CpxElementName("WorkspaceInfo"); }

  ProgramsInfoList& GetProgramsInfoList() { return m_programs; }
  const ProgramsInfoList& GetConstProgramsInfoList() const { return m_programs; }
  unsigned int GetProgramsNumber() const { return m_programs.GetSize(); }
  unsigned int GetModulesNumber() const {
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_programs.GetSize(); ++i) count += m_programs.GetObjectByPos(i)->GetModulesNumber();
    return count;
  }
  // Ignoring case; Find gives null, Get throws "can't find named object".
  PtrView<ProgramInfo> FindProgramInfo(const std::string& name) const { return m_programs.FindObjectByName(name); }
  PtrView<ProgramInfo> GetProgramInfo(const std::string& name) const { return m_programs.GetObjectByName(name); }

  // A new program information holding the program as its body. Throws,
  // changing nothing: QZ_SERVER_CANT_CREATE_OBJECT for an empty program name,
  // "malformed name" for one that is no XML name (it would not read back),
  // "Incorrect workspace specified for program" unless the program's
  // workspace name equals this one's exactly, QZ_SERVER_DUPLICATE_OBJECT for
  // a program of that name (ignoring case).
  PtrView<ProgramInfo> AddProgramInfo(PtrView<Program> program) {
    QZ_TRACE_FUNCTION(this) {}
    const std::string& name = program->GetName();
    if (name.empty()) {
      QZ_LOG_THROW(this, QZ_SERVER_CANT_CREATE_OBJECT, Error) {
        log["ObjectType"] = "Program Info";
        log["ObjectName"] = "";
        log["WorkspaceName"] = this->GetName();
        log["Reason"] = "Program name is empty";
      }
    }
    ProgramInfo::EnsureNameValid(name);
    const std::string workspace = program->GetWorkspaceName();
    if (workspace != this->GetName()) {
      QZ_LOG_THROW(this, "Incorrect workspace specified for program", Error) {
        log["ProgramWorkspace"] = workspace;
        log["CommandWorkspace"] = this->GetName();
      }
    }
    if (FindProgramInfo(name).Get() != nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_DUPLICATE_OBJECT, Error) {
        log["ObjectType"] = "Program Info";
        log["ObjectName"] = name;
        log["WorkspaceName"] = this->GetName();
      }
    }
    Ptr<ProgramInfo> info(new ProgramInfo(name, this));
    info->SetBody(program, true);
    m_programs.AddObject(info);
    return PtrView<ProgramInfo>(info);
  }
  // Throws "can't find named object" for an unknown name.
  void RemoveProgramInfo(const std::string& name) {
    QZ_TRACE_FUNCTION(this) {}
    m_programs.RemoveObjectByName(name);
  }

 protected:
  ~CpxWorkspaceInfo() override = default;

  void DoWriteAttributes(XmlWriterContext& context) const override {
    CpxEnsureWritableName<Named>(this->GetName());
    Named::DoWriteAttributes(context);
  }

  void DoReadContent(XmlReaderContext& context) override {
    // An empty element leaves the reader on itself, which is no item.
    const bool empty = context.IsEndElement();
    Named::DoReadContent(context);
    if (!empty) m_programs.ReadList(context, this);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    Named::DoWriteContent(context);
    m_programs.WriteList(context);
  }

 private:
  ProgramsInfoList m_programs;
};

// ---- Workspace state manager: the workspaces, by name ignoring case.
template <class Types>
class CpxWorkspaceStateManager
    : public XmlSimpleObject<CpxWorkspaceStateManager<Types>, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxWorkspaceStateManager<Types>, AliasTarget, XmlPtrObject>;
  using WorkspaceInfo = typename Types::WorkspaceInfoType;
  using ProgramInfo = typename Types::ProgramInfoType;

 public:
  using WorkspacesInfoList =
      XmlNamedObjectsList<WorkspaceInfo, CpxWorkspaceStateManager, XmlPtrObject,
                          XmlNamedObjectsList_Traits<WorkspaceInfo, CpxWorkspaceStateManager, XmlPtrObject>>;

  explicit CpxWorkspaceStateManager(const Alias<AliasTarget>& parent = Alias<AliasTarget>()) : Simple(parent) {}
  explicit CpxWorkspaceStateManager(AliasTarget* parent) : Simple(parent) {}
  // Shares the workspace informations.
  CpxWorkspaceStateManager(const CpxWorkspaceStateManager&) = default;
  CpxWorkspaceStateManager& operator=(const CpxWorkspaceStateManager&) = default;

  static XmlQName GetElementName() { return CpxElementName("WorkspaceStateManager"); }
  static XmlQName GetWorkspacesInfoListName() { return CpxElementName("WorkspacesInfo"); }

  WorkspacesInfoList& GetWorkspacesInfoList() { return m_workspaces; }
  const WorkspacesInfoList& GetConstWorkspacesInfoList() const { return m_workspaces; }
  unsigned int GetWorkspacesNumber() const { return m_workspaces.GetSize(); }
  unsigned int GetProgramsNumber() const {
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_workspaces.GetSize(); ++i) {
      count += m_workspaces.GetObjectByPos(i)->GetProgramsNumber();
    }
    return count;
  }
  unsigned int GetModulesNumber() const {
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_workspaces.GetSize(); ++i) {
      count += m_workspaces.GetObjectByPos(i)->GetModulesNumber();
    }
    return count;
  }

  // Ignoring case; Find gives null, Get throws "can't find named object".
  PtrView<WorkspaceInfo> FindWorkspaceInfo(const std::string& name) const {
    return m_workspaces.FindObjectByName(name);
  }
  PtrView<WorkspaceInfo> GetWorkspaceInfo(const std::string& name) const {
    return m_workspaces.GetObjectByName(name);
  }
  // The workspace of that name (ignoring case; its first spelling stays),
  // created when missing. Throws, changing nothing, QZ_SERVER_CANT_CREATE_OBJECT
  // for an empty name and "malformed name" for a new name that is no XML name.
  PtrView<WorkspaceInfo> EnsureWorkspaceInfo(const std::string& name) {
    if (name.empty()) {
      QZ_LOG_THROW(this, QZ_SERVER_CANT_CREATE_OBJECT, Error) {
        log["ObjectType"] = "Workspace";
        log["ObjectName"] = "";
        log["Reason"] = "Workspace name is empty";
      }
    }
    PtrView<WorkspaceInfo> found = FindWorkspaceInfo(name);
    if (found.Get() != nullptr) return found;
    WorkspaceInfo::EnsureNameValid(name);
    Ptr<WorkspaceInfo> workspace(new WorkspaceInfo(name, this));
    m_workspaces.AddObject(workspace);
    return PtrView<WorkspaceInfo>(workspace);
  }
  // Throws QZ_SERVER_CANT_REMOVE_OBJECT for an unknown name.
  void RemoveWorkspaceInfo(const std::string& name) {
    if (FindWorkspaceInfo(name).Get() == nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_CANT_REMOVE_OBJECT, Error) {
        log["ObjectType"] = "Workspace";
        log["ObjectName"] = name;
        log["Reason"] = "Workspace not found";
      }
    }
    m_workspaces.RemoveObjectByName(name);
  }
  // Null when the workspace or the program is missing.
  PtrView<ProgramInfo> FindProgramInfo(const std::string& workspace, const std::string& program) const {
    PtrView<WorkspaceInfo> info = FindWorkspaceInfo(workspace);
    if (info.Get() == nullptr) return PtrView<ProgramInfo>();
    return info->FindProgramInfo(program);
  }
  // Throws "can't find named object" when either is missing.
  PtrView<ProgramInfo> GetProgramInfo(const std::string& workspace, const std::string& program) const {
    return GetWorkspaceInfo(workspace)->GetProgramInfo(program);
  }

  // A new state manager without parent, read from this one's XML form.
  Ptr<CpxWorkspaceStateManager> Copy() const {
    Ptr<CpxWorkspaceStateManager> copy(new CpxWorkspaceStateManager());
    copy->XmlReadFromBuffer(this->XmlWriteToBuffer(0, std::string(), false), std::string());
    return copy;
  }

 protected:
  ~CpxWorkspaceStateManager() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    // An empty element leaves the reader on itself, which is no item.
    const bool empty = context.IsEndElement();
    Simple::DoReadContent(context);
    if (!empty) m_workspaces.ReadList(context, this);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    m_workspaces.WriteList(context);
  }

 private:
  WorkspacesInfoList m_workspaces;
};

// ---- Container information: one container registered with a manager,
// named by its URI (exact comparison).
//
// Reading: "URI" and "State" ("Active" or "Passive", exact case) required,
// "StateChangeTime" default the time of reading, "StartTime",
// "HeartbeatPeriod" and "LoadLimit" default 0; "SharedToken" (see the top).
template <class Types>
class CpxContainerInfo
    : public XmlNamedObject<CpxContainerInfo<Types>, typename Types::ManagerType, XmlPtrObject, XmlStringNameTraits> {
  using Manager = typename Types::ManagerType;
  using Named = XmlNamedObject<CpxContainerInfo<Types>, Manager, XmlPtrObject, XmlStringNameTraits>;

 public:
  enum ContainerState : int32_t { Active = 0, Passive = 1 };
  using ModuleNamesList = std::set<std::string, LessIgnoreCase>;

  // State Active (or Passive) since now, no modules; the token is shared.
  explicit CpxContainerInfo(const std::string& uri, const Alias<Manager>& parent = Alias<Manager>(),
                            bool active = true, int64_t startTime = 0, int64_t heartbeatPeriod = 0,
                            unsigned int loadLimit = 0,
                            const Ptr<const QZAuthenticationToken>& credentials = Ptr<const QZAuthenticationToken>())
      : Named(uri, parent),
        m_start_time(startTime),
        m_load_limit(loadLimit),
        m_state(active ? Active : Passive),
        m_state_change_time(QZ_Now()),
        m_heartbeat_period(heartbeatPeriod),
        m_credentials(credentials) {}
  CpxContainerInfo(const std::string& uri, Manager* parent) : CpxContainerInfo(uri, Alias<Manager>(parent)) {}
  CpxContainerInfo(const CpxContainerInfo&) = default;
  CpxContainerInfo& operator=(const CpxContainerInfo&) = default;

  static XmlQName GetElementName() { return CpxElementName("ContainerInfo"); }
  static XmlQName GetModuleNamesListName() { return CpxElementName("RegisteredModules"); }
  static XmlQName GetModuleNamesItemElementName() { return CpxElementName("Module"); }
  static std::string GetNameAttribute() { return "URI"; }
  // Both throw "Bad Container State: {State}!" for anything but the two.
  static std::string ContainerStateToString(ContainerState state) {
    return CpxContainerStates::ToString(static_cast<int32_t>(state));
  }
  static ContainerState ContainerStateFromString(const std::string& text) {
    return static_cast<ContainerState>(CpxContainerStates::FromString(text));
  }

  ContainerState GetState() const { return m_state; }
  bool IsActive() const { return m_state == Active; }
  bool IsPassive() const { return m_state == Passive; }
  int64_t GetStateChangeTime() const { return m_state_change_time; }
  void SetActive() {
    m_state = Active;
    m_state_change_time = QZ_Now();
  }
  // Throws "Unable to make container passive!" while modules are registered.
  void SetPassive() {
    if (!m_modules.empty()) {
      QZ_LOG_THROW(this, "Unable to make container passive!", Error) {
        log["ContainerUri"] = this->GetName();
        log["Reason"] = "Registered or Loaded module(s) found";
      }
    }
    m_state = Passive;
    m_state_change_time = QZ_Now();
  }

  const std::string& GetUri() const { return this->GetName(); }
  // Unchecked, and unknown to the index of a list that holds the record.
  void SetUri(const std::string& uri) { this->SetName(uri); }
  int64_t GetStartTime() const { return m_start_time; }
  void SetStartTime(int64_t time) { m_start_time = time; }
  int64_t GetHeartbeatPeriod() const { return m_heartbeat_period; }
  void SetHeartbeatPeriod(int64_t period) { m_heartbeat_period = period; }
  unsigned int GetLoadLimit() const { return m_load_limit; }
  void SetLoadLimit(unsigned int limit) { m_load_limit = limit; }
  // Null when there are none.
  Ptr<const QZAuthenticationToken> GetCredentials() const { return m_credentials; }
  void SetCredentials(const QZAuthenticationToken* credentials) {
    m_credentials = Ptr<const QZAuthenticationToken>(credentials);
  }

  const ModuleNamesList& GetConstModuleNamesList() const { return m_modules; }
  unsigned int GetModulesNumber() const { return static_cast<unsigned int>(m_modules.size()); }
  // Names ignore case.
  bool HasModule(const std::string& name) const { return m_modules.count(name) != 0; }
  // Throws QZ_SERVER_DUPLICATE_OBJECT for a name already held.
  void AddModule(const std::string& name) {
    if (!m_modules.insert(name).second) {
      QZ_LOG_THROW(this, QZ_SERVER_DUPLICATE_OBJECT, Error) {
        log["ObjectType"] = "Container Module Association";
        log["ObjectName"] = name;
        log["ContainerUri"] = this->GetName();
      }
    }
  }
  // Throws QZ_SERVER_OBJECT_IS_NOT_FOUND for a name not held.
  void RemoveModule(const std::string& name) {
    if (m_modules.erase(name) == 0) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_FOUND, Error) {
        log["ObjectType"] = "Container Module Association";
        log["ObjectName"] = name;
        log["ContainerUri"] = this->GetName();
      }
    }
  }
  // Always with a load limit of 0; else when the modules fit under it.
  bool HasRoomFor(unsigned int count) const {
    return m_load_limit == 0 || static_cast<uint64_t>(m_modules.size()) + count <= m_load_limit;
  }

  // Adds "State", "StartTime", "HeartbeatPeriod" and "LoadLimit" under the
  // group "ContainerInfo" and the URI.
  virtual void GetStatusInfo(const Ptr<StatusInfo>& status, bool /*all*/) const {
    CpxContainerStates::ReportStatus(*status, this->GetName(), ContainerStateToString(m_state), m_state_change_time,
                                     m_start_time, m_heartbeat_period, m_load_limit);
  }

 protected:
  ~CpxContainerInfo() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    m_state = ContainerStateFromString(context.ReadRequiredAttribute(CpxAttributeName("State")));
    const int64_t now = QZ_Now();
    m_state_change_time = static_cast<int64_t>(
        context.ReadUint64Attribute(CpxAttributeName("StateChangeTime"), static_cast<uint64_t>(now)));
    m_start_time = static_cast<int64_t>(context.ReadUint64Attribute(CpxAttributeName("StartTime"), 0));
    m_heartbeat_period = static_cast<int64_t>(context.ReadUint64Attribute(CpxAttributeName("HeartbeatPeriod"), 0));
    m_load_limit = context.ReadUint32Attribute(CpxAttributeName("LoadLimit"), 0);
    const std::string token = context.ReadAttribute(CpxAttributeName("SharedToken"), std::string());
    if (!token.empty()) {
      Ptr<const QZAuthenticationToken> credentials = CpxContainerStates::DecryptToken(token);
      if (credentials.Get() != nullptr) m_credentials = credentials;
    }
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadContent(context);
    if (!context.IsStartElement(GetModuleNamesListName())) return;
    if (!context.IsEndElement()) {
      context.FindNextElement();
      while (context.IsStartElement(GetModuleNamesItemElementName())) {
        AddModule(context.ReadRequiredAttribute(CpxAttributeName("Name")));
        context.FindNextElement();
      }
      context.EnsureEndElement(GetModuleNamesListName());
    }
    context.FindNextElement();
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteAttributes(context);
    context.WriteRequiredAttribute(CpxAttributeName("State"), ContainerStateToString(m_state));
    context.WriteUint64Attribute(CpxAttributeName("StateChangeTime"), static_cast<uint64_t>(m_state_change_time));
    context.WriteUint64Attribute(CpxAttributeName("StartTime"), static_cast<uint64_t>(m_start_time));
    context.WriteUint64Attribute(CpxAttributeName("HeartbeatPeriod"), static_cast<uint64_t>(m_heartbeat_period));
    context.WriteUint32Attribute(CpxAttributeName("LoadLimit"), m_load_limit);
    if (m_credentials.Get() != nullptr && m_credentials->GetSharedSecret().has_value()) {
      std::string hex;
      if (CpxContainerStates::EncryptToken(*m_credentials->GetSharedSecret(), hex)) {
        context.WriteAttribute(CpxAttributeName("SharedToken"), hex);
      }
    }
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    if (m_modules.empty()) return;
    context.WriteStartElement(GetModuleNamesListName());
    for (const std::string& name : m_modules) {
      context.WriteStartElement(GetModuleNamesItemElementName());
      context.WriteRequiredAttribute(CpxAttributeName("Name"), name);
      context.WriteEndElement(std::string());
    }
    context.WriteEndElement(std::string());
  }

 private:
  int64_t m_start_time;
  unsigned int m_load_limit;
  ContainerState m_state;
  int64_t m_state_change_time;
  int64_t m_heartbeat_period;
  Ptr<const QZAuthenticationToken> m_credentials;
  ModuleNamesList m_modules;
};

// ---- The manager state document.
template <class Types>
class CpxManager : public XmlSimpleObject<CpxManager<Types>, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxManager<Types>, AliasTarget, XmlPtrObject>;
  using StateManager = typename Types::StateManagerType;
  using ContainerInfo = typename Types::ContainerInfoType;

 public:
  using ContainersList = XmlNamedObjectsList<ContainerInfo, CpxManager, XmlPtrObject,
                                             XmlNamedObjectsList_Traits<ContainerInfo, CpxManager, XmlPtrObject>>;

  // An empty directory and definitions list (without parents), a state
  // manager whose parent is this manager, no containers.
  CpxManager()
      : m_directory(new CplCpxDirectory()),
        m_workspace_definitions(new CpxWorkspaceDefinitionsList()),
        m_state_manager(new StateManager(static_cast<AliasTarget*>(this))) {}
  // Shares the directory, definitions, state manager and container records.
  CpxManager(const CpxManager&) = default;
  CpxManager& operator=(const CpxManager&) = default;

  static XmlQName GetElementName() { return CpxElementName("Manager"); }
  static XmlQName GetContainerInfoListName() { return CpxElementName("ContainerState"); }

  // A new manager sharing nothing, read from this one's XML form.
  Ptr<CpxManager> Copy() const {
    Ptr<CpxManager> copy(new CpxManager());
    copy->XmlReadFromBuffer(this->XmlWriteToBuffer(0, std::string(), false), std::string());
    return copy;
  }

  Ptr<CplCpxDirectory> GetDirectory() { return m_directory; }
  Ptr<const CplCpxDirectory> GetConstDirectory() const { return Ptr<const CplCpxDirectory>(m_directory.Get()); }
  const CpxWorkspaceDefinitionsList::DefinitionsList& GetConstWorkspaceDefinitions() const {
    return m_workspace_definitions->GetConstWorkspaceDefinitions();
  }
  // A copy, not the held list.
  Ptr<CpxWorkspaceDefinitionsList> GetWorkspaceDefinitionsObject() const { return m_workspace_definitions->Copy(); }
  typename StateManager::WorkspacesInfoList& GetWorkspacesInfoList() { return m_state_manager->GetWorkspacesInfoList(); }
  const typename StateManager::WorkspacesInfoList& GetConstWorkspacesInfoList() const {
    return m_state_manager->GetConstWorkspacesInfoList();
  }
  PtrView<StateManager> GetWorkspaceStateManager() const { return PtrView<StateManager>(m_state_manager); }

  // Definitions ignore case, container URIs compare exactly. Find gives
  // null, Get throws "can't find named object".
  PtrView<CpxWorkspaceDefinition> FindWorkspaceDefinition(const std::string& name) const {
    return GetConstWorkspaceDefinitions().FindObjectByName(name);
  }
  PtrView<CpxWorkspaceDefinition> GetWorkspaceDefinition(const std::string& name) const {
    return GetConstWorkspaceDefinitions().GetObjectByName(name);
  }
  PtrView<ContainerInfo> FindContainerInfo(const std::string& uri) const { return m_containers.FindObjectByName(uri); }
  PtrView<ContainerInfo> GetContainerInfo(const std::string& uri) const { return m_containers.GetObjectByName(uri); }

  // The state manager's operations.
  auto FindWorkspaceInfo(const std::string& workspace) const { return m_state_manager->FindWorkspaceInfo(workspace); }
  auto GetWorkspaceInfo(const std::string& workspace) const { return m_state_manager->GetWorkspaceInfo(workspace); }
  auto EnsureWorkspaceInfo(const std::string& workspace) { return m_state_manager->EnsureWorkspaceInfo(workspace); }
  void RemoveWorkspaceInfo(const std::string& workspace) { m_state_manager->RemoveWorkspaceInfo(workspace); }
  auto FindProgramInfo(const std::string& workspace, const std::string& program) const {
    return m_state_manager->FindProgramInfo(workspace, program);
  }
  auto GetProgramInfo(const std::string& workspace, const std::string& program) const {
    return m_state_manager->GetProgramInfo(workspace, program);
  }
  auto FindModuleInfo(const std::string& workspace, const std::string& program, const std::string& module) const {
    auto info = FindProgramInfo(workspace, program);
    return info.Get() == nullptr ? decltype(info->FindModuleInfo(module))() : info->FindModuleInfo(module);
  }
  auto FindModuleInfo(const CpxModuleUri& uri) const {
    return FindModuleInfo(uri.GetWorkspaceName(), uri.GetProgramName(), uri.GetModuleName());
  }
  auto GetModuleInfo(const std::string& workspace, const std::string& program, const std::string& module) const {
    return GetProgramInfo(workspace, program)->GetModuleInfo(module);
  }

  // Throws QZ_SERVER_DUPLICATE_OBJECT ("Container") for a known URI; logs
  // "added container" at Info.
  void AddContainerInfo(const std::string& uri, bool active, int64_t startTime, int64_t heartbeatPeriod,
                        unsigned int loadLimit, const Ptr<const QZAuthenticationToken>& credentials) {
    if (m_containers.FindObjectByName(uri).Get() != nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_DUPLICATE_OBJECT, Error) {
        log["ObjectType"] = "Container";
        log["ObjectName"] = uri;
      }
    }
    m_containers.AddObject(Ptr<ContainerInfo>(
        new ContainerInfo(uri, Alias<CpxManager>(this), active, startTime, heartbeatPeriod, loadLimit, credentials)));
    QZ_LOG(this, "added container", Info) {
      log["uri"] = uri;
      log["start_time"] = ToString(startTime);
      log["hb_period"] = ToString(heartbeatPeriod);
      log["load_limit"] = ToString(loadLimit);
    }
  }
  // Throws "can't find named object" for an unknown URI; logs "removed
  // container" at Info.
  void RemoveContainerInfo(const std::string& uri) {
    m_containers.RemoveObjectByName(uri);
    QZ_LOG(this, "removed container", Info) { log["uri"] = uri; }
  }
  unsigned int GetContainersNumber() const { return m_containers.GetSize(); }
  const ContainersList& GetContainers() const { return m_containers; }
  // The active records themselves, in list order.
  ContainersList GetActiveContainers() const {
    ContainersList active;
    for (unsigned int i = 0; i < m_containers.GetSize(); ++i) {
      if (m_containers.GetObjectByPos(i)->IsActive()) active.AddObject(m_containers.GetObjectByPos(i));
    }
    return active;
  }
  // The first passive container; null when none.
  PtrView<ContainerInfo> FindPassiveContainer() const {
    for (unsigned int i = 0; i < m_containers.GetSize(); ++i) {
      if (m_containers.GetObjectByPos(i)->IsPassive()) return PtrView<ContainerInfo>(m_containers.GetObjectByPos(i));
    }
    return PtrView<ContainerInfo>();
  }
  // The passive container whose load limit fits `modules` best: an exact
  // limit at once, else the smallest limit above, else the last without
  // limit (0); null when none can take them.
  PtrView<ContainerInfo> FindMatchingPassiveContainer(unsigned int modules) const {
    const ContainerInfo* best = nullptr;
    const ContainerInfo* unlimited = nullptr;
    for (unsigned int i = 0; i < m_containers.GetSize(); ++i) {
      const ContainerInfo* container = m_containers.GetObjectByPos(i).Get();
      if (!container->IsPassive()) continue;
      const unsigned int limit = container->GetLoadLimit();
      if (limit == modules) return PtrView<ContainerInfo>(const_cast<ContainerInfo*>(container));
      if (limit == 0) {
        unlimited = container;
      } else if (limit > modules && (best == nullptr || limit < best->GetLoadLimit())) {
        best = container;
      }
    }
    return PtrView<ContainerInfo>(const_cast<ContainerInfo*>(best != nullptr ? best : unlimited));
  }

  unsigned int GetWorkspacesNumber() const { return m_state_manager->GetWorkspacesNumber(); }
  unsigned int GetProgramsNumber() const { return m_state_manager->GetProgramsNumber(); }
  unsigned int GetModulesNumber() const { return m_state_manager->GetModulesNumber(); }

 protected:
  ~CpxManager() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadAttributes(context);
  }
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadContent(context);
    if (context.IsStartElement(CplCpxDirectory::GetElementName())) m_directory->XmlRead(context);
    if (context.IsStartElement(CpxWorkspaceDefinitionsList::GetElementName())) {
      m_workspace_definitions->XmlRead(context);
    }
    if (context.IsStartElement(StateManager::GetElementName())) m_state_manager->XmlRead(context);
    if (context.IsStartElement(GetContainerInfoListName())) {
      m_containers.XmlRead(context, this, GetContainerInfoListName());
    }
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteAttributes(context);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    if (!m_directory->IsEmpty()) m_directory->XmlWrite(context);
    if (m_workspace_definitions->GetConstWorkspaceDefinitions().GetSize() > 0) {
      m_workspace_definitions->XmlWrite(context);
    }
    if (m_state_manager->GetWorkspacesNumber() > 0) m_state_manager->XmlWrite(context);
    if (m_containers.GetSize() > 0) m_containers.XmlWrite(context, GetContainerInfoListName());
  }

 private:
  Ptr<CplCpxDirectory> m_directory;
  Ptr<CpxWorkspaceDefinitionsList> m_workspace_definitions;
  Ptr<StateManager> m_state_manager;
  ContainersList m_containers;
};

using CpxModuleInfo_Basic = CpxModuleInfo<CpxWorkspaceStateManagerTypes_Basic>;
using CpxProgramInfo_Basic = CpxProgramInfo<CpxWorkspaceStateManagerTypes_Basic>;
using CpxWorkspaceInfo_Basic = CpxWorkspaceInfo<CpxWorkspaceStateManagerTypes_Basic>;
using CpxWorkspaceStateManager_Basic = CpxWorkspaceStateManager<CpxWorkspaceStateManagerTypes_Basic>;
using CpxContainerInfo_Basic = CpxContainerInfo<CpxManagerTypes_Basic>;
using CpxManager_Basic = CpxManager<CpxManagerTypes_Basic>;

extern template class QZ_XML_PARSER_EXPORT CpxModuleInfo<CpxWorkspaceStateManagerTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxProgramInfo<CpxWorkspaceStateManagerTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWorkspaceInfo<CpxWorkspaceStateManagerTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxWorkspaceStateManager<CpxWorkspaceStateManagerTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxContainerInfo<CpxManagerTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxManager<CpxManagerTypes_Basic>;

}  // namespace qz

#endif
