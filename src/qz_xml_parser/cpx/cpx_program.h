#ifndef QZ_XML_PARSER_CPX_CPX_PROGRAM_H
#define QZ_XML_PARSER_CPX_CPX_PROGRAM_H

// The execution plan: a program names the plan, records what the compiler and
// the loader keep about it, carries its CPL-to-CPX directory, the tuple
// descriptors its expressions and streams name, and its modules:
//
//   <Program xmlns:xsi="..." Name="P" PlaybackRate="2.500000">
//     <CompilerInfo><Item Name="Workspace">ws1</Item></CompilerInfo>
//     <LoaderInfo><Item Name="IsLoadSavedState">false</Item></LoaderInfo>
//     <Directory>...</Directory>
//     <TupleDescriptors><TupleDescriptor Name="Schema1">...</TupleDescriptor></TupleDescriptors>
//     <CTToken>^QZUC:bob:secret:QZUC$</CTToken>   (or <CRToken>, encrypted)
//     <Modules><Module Name="M" xsi:type="AdapterType" ...>...</Module></Modules>
//   </Program>
//
// Every part is optional and read only at its place in that order; anything
// else (a repeated or misplaced part, an unknown element) makes reading fail
// at the end of "Program" ("expected end element is not found"). Reading adds
// to what the program holds. Writing leaves out empty parts, the loader
// information under the writer option "CpxProgramFormatNoLoaderInfo" and the
// modules under "CpxProgramFormatNoModuleInfo"; "PlaybackRate" is written
// only when it is not exactly 1.0, and the "xsi" prefix is declared first so
// that the modules' types can use it.
//
// Credentials (cpx_program_credentials.h) are written only when the writer
// asks: "CRToken" under "WriteCredentialsEncrypted", otherwise "CTToken" under
// "WriteCredentialsNonEncrypted"; at most one of the two is read. A token the
// program does not accept changes nothing.
//
// Information entries are byte-wise keys to texts; several have accessors
// ("Workspace", "ZqlName", "ZqlFile", "ZqxFile", "VersionString" of the
// compiler's, "IsLoadSavedState" of the loader's). The workspace recorded
// there names the program: <workspace>/<program>, path /Program/<workspace>/
// <program>. Descriptor names ignore ASCII case; module names are byte-wise.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; nothing
// read before a failure is undone:
//   "can't read required attribute"  "Name" of the program or of an "Item" absent or empty
//   "malformed name"                 a program name that is not an XML Name ("name"); also
//                                    when writing
//   "can't write required attribute" writing an empty program name or information key
//   "Item '{name}': its {part} holds a character XML cannot carry at byte {offset}"
//   "can't find named object"        GetModule of a name not in the list ("name")
//   the reader's and lists' failures a rate that is no number, unknown module types,
//                                    duplicate module or descriptor names
//   ThrowFromStringError ("bool")    IsLoadSavedState of a text that is no boolean
// EnsureValid throws QZ_SERVER_OBJECT_IS_NOT_SPECIFIED ("WorkspaceName",
// "Directory"), QZ_SERVER_ACCELERATED_PLAYBACK_RATE_INVALID (a rate that is
// not a finite number above zero) or what a descriptor or module throws,
// followed by QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID ("Program", the full name).
//
// A copy made by the copy constructor shares the directory, the descriptors
// the modules (whose parent stays the source) and the credentials; Copy makes
// one that shares nothing. Threads: no lock; one thread at a time uses a program and all it
// holds, only the count is atomic.
//
// The plan classes of this header family, templates over a bundle
// (cpx_parser_types.h), instantiated here for this library:
//   CpxProgram                 this header
//   CpxModule                  cpx_module.h
//   CpxModuleStream            cpx_module_stream.h
//   CpxModuleStreamConnection  cpx_module_stream_connection.h
//   CpxAdapter                 cpx_adapter.h (a module kind)

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpl_cpx_uris.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_system/qz_xml_object.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpl/cpl_cpx_directory.h"
#include "qz_xml_parser/cpx/cpx_module.h"
#include "qz_xml_parser/cpx/cpx_module_stream.h"
#include "qz_xml_parser/cpx/cpx_module_stream_connection.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx/cpx_program_credentials.h"
#include "qz_xml_parser/expression/cpx_expression.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace qz {

template <class Types>
class CpxProgram : public XmlNamedObject<CpxProgram<Types>, AliasTarget, XmlPtrObject, XsdNameTraits>,
                   public Types::ObjectsLocator {
  using Named = XmlNamedObject<CpxProgram<Types>, AliasTarget, XmlPtrObject, XsdNameTraits>;

 public:
  using Program = typename Types::Program;
  using Module = typename Types::Module;
  using TupleDescriptor = typename Types::TupleDescriptor;
  using InfoMap = std::map<std::string, ValueType>;
  using TupleDescriptorsList = XmlNamedObjectsList<TupleDescriptor, AliasTarget, XmlPtrObject,
                                                   XmlNamedObjectsList_Traits<TupleDescriptor, AliasTarget, XmlPtrObject>>;
  using ModulesList = XmlTypedObjectsList<Module, Program, XmlPtrObject, XmlTypedObjectsList_Traits<Module, Program, XmlPtrObject>>;

  // The writer options DoWriteContent consults (only their presence counts).
  static constexpr const char* kFormatNoLoaderInfo = "CpxProgramFormatNoLoaderInfo";
  static constexpr const char* kFormatNoModuleInfo = "CpxProgramFormatNoModuleInfo";
  static constexpr const char* kWriteCredentialsEncrypted = "WriteCredentialsEncrypted";
  static constexpr const char* kWriteCredentialsNonEncrypted = "WriteCredentialsNonEncrypted";

  // A new, empty directory of its own (no parent), no descriptors, modules
  // or information, created now, playing back at rate 1.0. The name is not
  // checked.
  explicit CpxProgram(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Named(name, parent), m_directory(new CplCpxDirectory()), m_creation_time(QZ_Now()) {}
  // Shares the directory, the descriptors and the modules; copies the
  // information, the creation time and the rate. The copy is in no list.
  CpxProgram(const CpxProgram&) = default;
  CpxProgram& operator=(const CpxProgram&) = default;

  // A program that shares nothing with this one, made by writing this
  // program as XML and reading the text into a new one: without parent or
  // comment, created now, with the modules and the loader information only
  // when asked. Credentials never go through the text: the copy gets a new
  // token with the user and password when both are present (otherwise none,
  // and a Warning names the program). Fails as writing or reading fails.
  Ptr<Program> Copy(bool withModules, bool withLoaderInfo) const {
    std::string text;
    {
      XmlWriterContext writer(text, std::string());
      writer.SetIndent(2);
      if (!withModules) writer.SetOption(kFormatNoModuleInfo, "true");
      if (!withLoaderInfo) writer.SetOption(kFormatNoLoaderInfo, "true");
      this->XmlWrite(writer);
      writer.Flush();
      writer.Close();
    }
    Ptr<Program> copy(new Program());
    copy->XmlReadFromBuffer(text, std::string());
    copy->m_credentials = CopyCpxCredentials(this, m_credentials.Get(), GetFullName());
    return copy;
  }

  // The element names, in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("Program"); }
  static XmlQName GetCompilerInfoListName() { return CpxElementName("CompilerInfo"); }
  static XmlQName GetLoaderInfoListName() { return CpxElementName("LoaderInfo"); }
  static XmlQName GetItemName() { return CpxElementName("Item"); }
  static XmlQName GetDescriptorsListName() { return CpxElementName("TupleDescriptors"); }
  static XmlQName GetModulesListName() { return CpxElementName("Modules"); }
  static XmlQName GetEncryptedUserCredentialsElementName() { return CpxElementName("CRToken"); }
  static XmlQName GetClearTextUserCredentialsElementName() { return CpxElementName("CTToken"); }

  // ---- Credentials

  // Borrowed; empty when there are none.
  PtrView<const QZAuthenticationToken> GetCredentials() const {
    return PtrView<const QZAuthenticationToken>(m_credentials);
  }
  // Holds the token (shared, not copied); an empty view removes the credentials.
  void SetCredentials(PtrView<const QZAuthenticationToken> credentials) {
    m_credentials = Ptr<const QZAuthenticationToken>(credentials);
  }

  // ---- Descriptors and modules

  TupleDescriptorsList& GetTupleDescriptors() { return m_descriptors; }
  const TupleDescriptorsList& GetConstTupleDescriptors() const { return m_descriptors; }
  // Holds the other list's descriptors (shared).
  void SetTupleDescriptors(const TupleDescriptorsList& descriptors) { m_descriptors = descriptors; }
  // ASCII case ignored; empty when absent. Never fails.
  PtrView<TupleDescriptor> FindTupleDescriptor(const std::string& name) const override {
    return m_descriptors.FindObjectByName(name);
  }

  ModulesList& GetModules() { return m_modules; }
  const ModulesList& GetConstModules() const { return m_modules; }
  // Appends the module (its parent link is not touched); a name already in
  // the list (byte for byte) throws the duplicate failure.
  void AddModule(PtrView<Module> module) { m_modules.AddObject(Ptr<Module>(module)); }
  // Throws "can't find named object" for an absent name.
  void RemoveModule(const std::string& name) { m_modules.RemoveObjectByName(name); }
  void RemoveAllModules() { m_modules.RemoveAllObjects(); }
  // Exact names. GetModule throws "can't find named object" ("name") for an
  // absent one; FindModule gives an empty view.
  virtual PtrView<Module> GetModule(const std::string& name) const { return m_modules.GetObjectByName(name); }
  virtual PtrView<Module> FindModule(const std::string& name) const { return m_modules.FindObjectByName(name); }

  // ---- Information entries

  const InfoMap& GetCompilerInfo() const { return m_compiler_info; }
  void SetCompilerInfo(const InfoMap& info) { m_compiler_info = info; }
  void SetCompilerInfo(const std::string& key, const ValueType& value) { m_compiler_info[key] = value; }
  // The stored value, or `defaultValue` itself when the key is absent: do not
  // pass a temporary and keep the reference.
  virtual const ValueType& GetCompilerInfo(const std::string& key, const ValueType& defaultValue) const {
    return Lookup(m_compiler_info, key, defaultValue);
  }
  // False, `value` untouched, when absent.
  virtual bool FindCompilerInfo(const std::string& key, ValueType& value) const {
    return Find(m_compiler_info, key, value);
  }
  void DelCompilerInfo(const std::string& key) { m_compiler_info.erase(key); }

  const InfoMap& GetLoaderInfo() const { return m_loader_info; }
  void SetLoaderInfo(const InfoMap& info) { m_loader_info = info; }
  void SetLoaderInfo(const std::string& key, const ValueType& value) { m_loader_info[key] = value; }
  virtual const ValueType& GetLoaderInfo(const std::string& key, const ValueType& defaultValue) const {
    return Lookup(m_loader_info, key, defaultValue);
  }
  virtual bool FindLoaderInfo(const std::string& key, ValueType& value) const { return Find(m_loader_info, key, value); }
  void DelLoaderInfo(const std::string& key) { m_loader_info.erase(key); }

  // The named entries: "" when absent.
  std::string GetWorkspaceName() const { return CompilerText("Workspace"); }
  void SetWorkspaceName(const std::string& name) { SetCompilerInfo("Workspace", Text(name)); }
  std::string GetCplName() const { return CompilerText("ZqlName"); }
  void SetCplName(const std::string& name) { SetCompilerInfo("ZqlName", Text(name)); }
  std::string GetCplFile() const { return CompilerText("ZqlFile"); }
  void SetCplFile(const std::string& file) { SetCompilerInfo("ZqlFile", Text(file)); }
  std::string GetCpxFile() const { return CompilerText("ZqxFile"); }
  void SetCpxFile(const std::string& file) { SetCompilerInfo("ZqxFile", Text(file)); }
  std::string GetVersionString() const { return CompilerText("VersionString"); }
  void SetVersionString(const std::string& version) { SetCompilerInfo("VersionString", Text(version)); }
  // True when the entry is absent or empty (no value); otherwise the boolean
  // it holds, in any of the reader's spellings. Throws ThrowFromStringError
  // ("bool") for any other text.
  bool IsLoadSavedState() const {
    const ValueType none;
    const std::string& text = GetLoaderInfo(kLoadSavedState, none).GetString();
    if (text.empty()) return true;
    bool value = true;
    if (!ParseBooleanFromStringNoThrow(text, value)) ThrowFromStringError("bool", text.c_str());
    return value;
  }
  void SetLoadSavedState(bool load) { SetLoaderInfo(kLoadSavedState, Text(load ? "true" : "false")); }

  // ---- Other settings

  // Microseconds since the epoch; not written.
  int64_t GetCreationTime() const { return m_creation_time; }
  double GetPlaybackRate() const { return m_playback_rate; }
  // Not checked (EnsureValid checks it).
  void SetPlaybackRate(double rate) { m_playback_rate = rate; }

  // Empty when there is none.
  PtrView<CplCpxDirectory> GetDirectory() const { return PtrView<CplCpxDirectory>(m_directory); }
  // Holds the directory; an empty view leaves the program without one (it
  // writes none, and reading one makes a new one).
  void SetDirectory(PtrView<CplCpxDirectory> directory) { m_directory = Ptr<CplCpxDirectory>(directory); }

  // <workspace>/<program> and /Program/<workspace>/<program>.
  std::string GetFullName() const { return ProgramUri().GetFullName(); }
  std::string GetFullPath() const { return ProgramUri().GetPath(); }

  void EnsureValid() const override {
    try {
      if (GetWorkspaceName().empty()) ThrowNotSpecified("WorkspaceName");
      if (m_directory.Get() == nullptr) ThrowNotSpecified("Directory");
      m_directory->EnsureValid();
      // Written as a test that passes, so that NaN fails too.
      if (!(std::isfinite(m_playback_rate) && m_playback_rate > 0)) {
        QZ_LOG_THROW(this, QZ_SERVER_ACCELERATED_PLAYBACK_RATE_INVALID, Error) {
          log["Value"] = ToStringInternal(m_playback_rate);
        }
      }
      m_descriptors.EnsureValid();
      m_modules.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "Program";
        log["ObjectName"] = GetFullName();
      }
    }
  }

  // The version string under "ZqlApplicationInfo", the compiler information
  // under "ZqlCompilerInfo" and the loader information under
  // "ZqlApplicationInfo" (each when not empty), all for the full name; then
  // every module that can report.
  virtual void GetStatusInfo(PtrView<StatusInfo> status, bool flag) const {
    const std::string fullName = GetFullName();
    status->SetValue("ZqlApplicationInfo", fullName, std::string(), "VersionString", Text(GetVersionString()), QZ_Now(),
                     false);
    if (!m_compiler_info.empty()) status->SetValues("ZqlCompilerInfo", fullName, m_compiler_info, QZ_Now(), false);
    if (!m_loader_info.empty()) status->SetValues("ZqlApplicationInfo", fullName, m_loader_info, QZ_Now(), false);
    for (unsigned int i = 0; i < m_modules.GetSize(); ++i) {
      const Ptr<Module>& module = m_modules.GetObjectByPos(i);
      if (module->CanProvideStatusInfo()) module->GetStatusInfo(status, flag);
    }
  }

 protected:
  ~CpxProgram() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    m_playback_rate = context.ReadFloat64Attribute(PlaybackRateAttribute(), 1.0);
  }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadContent(context);
    if (context.IsStartElement(GetCompilerInfoListName())) ReadInfo(context, GetCompilerInfoListName(), m_compiler_info);
    if (context.IsStartElement(GetLoaderInfoListName())) ReadInfo(context, GetLoaderInfoListName(), m_loader_info);
    if (context.IsStartElement(CplCpxDirectory::GetElementName())) {
      if (m_directory.Get() == nullptr) m_directory = Ptr<CplCpxDirectory>(new CplCpxDirectory());
      m_directory->XmlRead(context);
    }
    if (context.IsStartElement(GetDescriptorsListName())) {
      m_descriptors.XmlRead(context, nullptr, GetDescriptorsListName());
    }
    if (context.IsStartElement(GetEncryptedUserCredentialsElementName())) {
      ReadCredentials(context, GetEncryptedUserCredentialsElementName(), true);
    } else if (context.IsStartElement(GetClearTextUserCredentialsElementName())) {
      ReadCredentials(context, GetClearTextUserCredentialsElementName(), false);
    }
    if (context.IsStartElement(GetModulesListName())) {
      m_modules.XmlRead(context, static_cast<Program*>(this), GetModulesListName());
    }
  }

  // The "xsi" declaration, the name (checked), the rate when not 1.0.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (!this->GetName().empty()) Named::EnsureNameValid(this->GetName());
    context.WriteXsiNamespace("xsi");
    Named::DoWriteAttributes(context);
    if (m_playback_rate != 1.0) context.WriteFloat64Attribute(PlaybackRateAttribute(), m_playback_rate);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoWriteContent(context);
    if (!m_compiler_info.empty()) WriteInfo(context, GetCompilerInfoListName(), m_compiler_info);
    if (!m_loader_info.empty() && !context.HasOption(kFormatNoLoaderInfo)) {
      WriteInfo(context, GetLoaderInfoListName(), m_loader_info);
    }
    if (m_directory.Get() != nullptr && !m_directory->IsEmpty()) m_directory->XmlWrite(context);
    if (m_descriptors.GetSize() > 0) m_descriptors.XmlWrite(context, GetDescriptorsListName());
    if (m_credentials.Get() != nullptr) {
      if (context.HasOption(kWriteCredentialsEncrypted)) {
        WriteCredentials(context, GetEncryptedUserCredentialsElementName(), true);
      } else if (context.HasOption(kWriteCredentialsNonEncrypted)) {
        WriteCredentials(context, GetClearTextUserCredentialsElementName(), false);
      }
    }
    if (m_modules.GetSize() > 0 && !context.HasOption(kFormatNoModuleInfo)) {
      m_modules.XmlWrite(context, GetModulesListName());
    }
  }

  // The token text of the credentials; see DumpCpxCredentials.
  std::string DumpAuthTokenString(bool encrypt) const {
    return DumpCpxCredentials(this, m_credentials.Get(), encrypt, GetFullName(), GetVersionString());
  }
  // The credentials become those of the text when it is a token of this
  // program; see ParseCpxCredentials.
  void ParseAuthTokenString(const std::string& text, bool encrypted) {
    Ptr<const QZAuthenticationToken> token =
        ParseCpxCredentials(this, text, encrypted, GetFullName(), GetVersionString());
    if (token.Get() != nullptr) m_credentials = token;
  }
  static void ParseColonSeparatedList(const std::string& text, std::vector<std::string>& pieces) {
    SplitCpxColonList(text, pieces);
  }

 private:
  static constexpr const char* kLoadSavedState = "IsLoadSavedState";

  static XmlQName PlaybackRateAttribute() { return CpxAttributeName("PlaybackRate"); }
  static XmlQName ItemKeyAttribute() { return CpxAttributeName("Name"); }

  static ValueType Text(const std::string& text) {
    ValueType value;
    value.SetValue(text);
    return value;
  }
  static const ValueType& Lookup(const InfoMap& map, const std::string& key, const ValueType& defaultValue) {
    auto it = map.find(key);
    return it == map.end() ? defaultValue : it->second;
  }
  static bool Find(const InfoMap& map, const std::string& key, ValueType& value) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    value = it->second;
    return true;
  }
  std::string CompilerText(const char* key) const {
    const ValueType none;
    return GetCompilerInfo(key, none).GetString();
  }

  [[noreturn]] void ThrowNotSpecified(const char* objectType) const {
    QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = objectType; }
    QZ_UNREACHABLE();
  }

  CpxProgramUri ProgramUri() const { return CpxProgramUri(std::string(), -1, GetWorkspaceName(), this->GetName()); }

  // From the list's start tag to the element after its end; items of one key
  // keep the last value.
  static void ReadInfo(XmlReaderContext& context, const XmlQName& listName, InfoMap& map) {
    if (!context.IsEndElement()) {
      context.FindNextElement();
      XmlReadValueMap(map, context, GetItemName(), ItemKeyAttribute());
      context.EnsureEndElement(listName);
    }
    context.FindNextElement();
  }
  void ReadCredentials(XmlReaderContext& context, const XmlQName& name, bool encrypted) {
    const std::string text = context.ReadElementContent();
    ParseAuthTokenString(text, encrypted);
    context.EnsureEndElement(name);
    context.FindNextElement();
  }
  void WriteCredentials(XmlWriterContext& context, const XmlQName& name, bool encrypt) const {
    const std::string text = DumpAuthTokenString(encrypt);
    context.WriteStartElement(name);
    WriteElementText(context, text);
    context.WriteEndElement(std::string());
  }

  void WriteInfo(XmlWriterContext& context, const XmlQName& listName, const InfoMap& map) const {
    for (const auto& [key, value] : map) {
      EnsureCpxXmlText(this, "Item", key, "name", key);
      EnsureCpxXmlText(this, "Item", key, "value", value.GetString());
    }
    context.WriteStartElement(listName);
    XmlWriteValueMap(map, context, GetItemName(), ItemKeyAttribute());
    context.WriteEndElement(std::string());
  }

  Ptr<CplCpxDirectory> m_directory;
  Ptr<const QZAuthenticationToken> m_credentials;
  TupleDescriptorsList m_descriptors;
  ModulesList m_modules;
  InfoMap m_compiler_info;
  InfoMap m_loader_info;
  int64_t m_creation_time = 0;
  double m_playback_rate = 1.0;
};

extern template class QZ_XML_PARSER_EXPORT CpxModuleStreamConnection<CpxParserTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxModuleStream<CpxParserTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxModule<CpxParserTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxProgram<CpxParserTypes_Basic>;

}  // namespace qz

#endif
