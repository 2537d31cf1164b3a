#ifndef QZ_SYSTEM_CPL_CPX_URIS_H
#define QZ_SYSTEM_CPL_CPX_URIS_H

// URIs and full names of the system's objects: workspaces, programs, modules,
// streams, statements, primitives, primitive slots and status streams.
//
// A full name is a chain of names joined by "/" ("Default/Trades/Filter/Out");
// a URI is a scheme, a host with an optional port and a path made of the
// object-type word and the full name ("zqx://alpha:700/Stream/Default/...").
// Names are held exactly as set, without escaping. Reading a URI text splits
// its path at "/" and "\" and normalises it (empty and "." parts dropped, ".."
// cancels the part before it); so that a written URI never reads back as
// another object, GetUri refuses a full name with a part "." or ".." or a part
// holding "\", a full name that does not read back as itself (an empty name,
// which the reading drops, shifting the names after it), and a host name
// holding "/". An object with no name at all writes its bare type path.
//
// Port -1 means unset; the default port (80, or 443 for a secure object) and
// ports below 1 are never printed. The secure flag comes from the SSL manager
// when an object is made (false while there is no SSL manager); copying and
// assignment copy it.
//
// URI objects are plain values used by one thread at a time; the static
// helpers work only on their arguments. Failures are logged at level Error and
// thrown as qz::ExceptionType.

#include <cstdint>
#include <list>
#include <string>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

class QZ_SYSTEM_EXPORT CplCpxUri : public MultyThreadObject {
 public:
  using StringsList = std::list<std::string>;

  // Turns one name into another while lists are written or read.
  class QZ_SYSTEM_EXPORT StringConverter {
   public:
    virtual ~StringConverter() = default;
    virtual std::string Convert(const std::string& text) const = 0;
  };

  // EncodeCharacter of the text with one character; throws for a non-empty
  // text that starts or ends with that character.
  class QZ_SYSTEM_EXPORT StringConverter_EncodeCharacter : public StringConverter {
   public:
    explicit StringConverter_EncodeCharacter(char ch) : m_char(ch) {}
    std::string Convert(const std::string& text) const override;

   private:
    char m_char;
  };

  // Empty host name, port -1.
  CplCpxUri();
  CplCpxUri(const std::string& hostname, int32_t port);
  // Takes host name, port and secure flag from the other URI.
  CplCpxUri(const CplCpxUri& other);
  CplCpxUri& operator=(const CplCpxUri& other);

  // The word that heads the path ("Module", "Stream", ...).
  virtual std::string GetObjectType() const = 0;
  // The names joined by "/".
  virtual std::string GetFullName() const = 0;
  virtual ~CplCpxUri();
  // 443 for a secure object, else 80.
  virtual int32_t GetDefaultPort() const = 0;
  // Clears the names, then reads them from the text; throws for a name that
  // is not valid for the class, leaving what was read so far.
  virtual void SetFullName(const std::string& fullName) = 0;

  std::string GetHostname() const { return m_hostname; }
  void SetHostname(const std::string& hostname) { m_hostname = hostname; }
  int32_t GetUriPort() const { return m_port; }
  // Stores any value.
  void SetUriPort(int32_t port) { m_port = port; }
  bool IsSecure() const { return m_secure; }
  // "host:port", always with the port ("alpha:-1" when unset).
  std::string GetHostnameAndPort() const;
  // "/" + GetObjectType() + "/" + GetFullName().
  std::string GetPath() const;

  // The URI text under the scheme. Throws for names that would not read back
  // as written (see above) and for a scheme of one character.
  std::string GetUri(const std::string& scheme) const;
  // Reads a URI: host name and port when it has a host name (the scheme must
  // then be the given one, unless that is empty), then the path. The text
  // form is parsed with path normalisation. Throws on any failure; see
  // SetHostnameAndPort and SetPath for what is already taken then.
  void SetUri(const std::string& scheme, const UriParser& uri);
  void SetUri(const std::string& scheme, const char* text);
  // Takes host name and port (the default port when it has none) from a URI
  // with a host name; the object is unchanged when this throws.
  void SetHostnameAndPort(const UriParser& uri, const std::string& expectedScheme);
  void SetHostnameAndPort(const std::string& uriText, const std::string& expectedScheme);
  // Checks the object-type word of the path, then reads the full name.
  void SetPath(const std::string& path);

  // "/" + type + "/" + name.
  static std::string GetObjectPath(const std::string& type, const std::string& name);
  // The first part of a path after its leading "/" characters; "" when none.
  static std::string GetObjectType(const std::string& path);
  // What follows the first part of a path and the "/" run after it; "" when none.
  static std::string GetFullName(const std::string& path);
  // Drops the leading "/" characters of `s`, returns the text up to the next
  // "/" and leaves in `s` what follows it (nothing when there is no "/").
  static std::string GetFirstPathPart(std::string& s);
  // Drops the trailing "/" characters of `s`, returns the text after the last
  // "/" and leaves in `s` what precedes it (nothing when there is no "/").
  static std::string GetLastPathPart(std::string& s);
  // The names (converted when a converter is given) joined by `ch`; no `ch`
  // goes before a name while the text is still empty.
  static std::string GetStringFromList(const StringsList& list, char ch, const StringConverter* converter);
  // Appends the non-empty pieces of the text between the `ch`s (converted
  // when a converter is given); the list is not cleared.
  static void GetListFromString(const std::string& text, StringsList& list, char ch,
                                const StringConverter* converter);
  // Lengthens, or shortens, every run of `ch` by one.
  static std::string EncodeCharacter(const std::string& text, char ch);
  static std::string DecodeCharacter(const std::string& text, char ch);
  // The names joined by one `ch`, each with its runs of `ch` lengthened. Throws
  // for a name that starts or ends with `ch`, and for an empty name (which
  // would read back as part of its neighbour, or not at all).
  static std::string GetFlatNameFromList(const StringsList& list, char ch);
  // Appends the names of a flat name to the list: a lone `ch` (not the first
  // character) ends a name; runs of two or more belong to it.
  static void GetListFromFlatName(const std::string& text, StringsList& list, char ch);
  // The text split at `ch`, as a flat name with `c`; and the way back: the
  // flat name read with `ch`, joined by `c`.
  static std::string GetFlatNameFromString(const std::string& text, char ch, char c);
  static std::string GetStringFromFlatName(const std::string& text, char ch, char c);

 protected:
  int32_t SecureDefaultPort() const { return m_secure ? 443 : 80; }
  // "https" for a secure object, else "http".
  std::string GetHttpScheme() const { return m_secure ? "https" : "http"; }
  // The names whose join by "/" is GetFullName, in order.
  virtual StringsList GetNames() const = 0;
  // False, with the offending part, when the full name written into a URI
  // would read back as another object or not at all.
  bool ReadsBackAsWritten(const std::string& fullName, std::string& badPart) const;
  // Fills the fields in order from the "/"-separated parts of the text; true
  // when every part is non-empty and nothing is left over.
  static bool ReadFixedParts(const std::string& text, std::string* const* fields, int count);
  // Throws the invalid-name failure with the class's object-type text.
  [[noreturn]] void ThrowInvalidName(const char* objectTypeText, const std::string& fullName) const;

 private:
  std::string m_hostname;
  int32_t m_port = -1;
  bool m_secure = false;
};

// ---- Objects of a deployed plan, and status streams.

class QZ_SYSTEM_EXPORT StatusStreamUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  StatusStreamUri() = default;
  StatusStreamUri(const std::string& hostname, int32_t port, const std::string& streamPrefix,
                  const std::string& streamName);
  StatusStreamUri(const StatusStreamUri&) = default;
  StatusStreamUri& operator=(const StatusStreamUri&) = default;

  std::string GetObjectType() const override { return "Status"; }
  // prefix/stream
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetStreamPrefix() const { return m_stream_prefix; }
  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }

  std::string GetCplUri() const { return GetUri("zql"); }
  void SetCplUri(const std::string& text) { SetUri("zql", text.c_str()); }
  void SetCplUri(const UriParser& uri) { SetUri("zql", uri); }
  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }
  std::string GetHttpUri() const { return GetUri(GetHttpScheme()); }
  void SetHttpUri(const std::string& text) { SetUri(GetHttpScheme(), text.c_str()); }
  void SetHttpUri(const UriParser& uri) { SetUri(GetHttpScheme(), uri); }

 protected:
  StringsList GetNames() const override { return {m_stream_prefix, m_stream_name}; }

 private:
  std::string m_stream_prefix;
  std::string m_stream_name;
};

class QZ_SYSTEM_EXPORT WorkspaceUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  WorkspaceUri() = default;
  WorkspaceUri(const std::string& hostname, int32_t port, const std::string& workspaceName);
  WorkspaceUri(const WorkspaceUri&) = default;
  WorkspaceUri& operator=(const WorkspaceUri&) = default;

  std::string GetObjectType() const override { return "Workspace"; }
  std::string GetFullName() const override { return m_workspace_name; }
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }

  std::string GetZqxUri() const { return GetUri("zqx"); }
  void SetZqxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetZqxUri(const UriParser& uri) { SetUri("zqx", uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name}; }

 private:
  std::string m_workspace_name;
};

class QZ_SYSTEM_EXPORT CpxProgramUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CpxProgramUri() = default;
  CpxProgramUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                const std::string& programName);
  CpxProgramUri(const CpxProgramUri&) = default;
  CpxProgramUri& operator=(const CpxProgramUri&) = default;

  std::string GetObjectType() const override { return "Program"; }
  // workspace/program
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  const std::string& GetProgramName() const { return m_program_name; }
  void SetProgramName(const std::string& name) { m_program_name = name; }

  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name, m_program_name}; }

 private:
  std::string m_workspace_name;
  std::string m_program_name;
};

class QZ_SYSTEM_EXPORT CpxModuleUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CpxModuleUri() = default;
  CpxModuleUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
               const std::string& programName, const std::string& moduleName);
  CpxModuleUri(const CpxModuleUri&) = default;
  CpxModuleUri& operator=(const CpxModuleUri&) = default;

  std::string GetObjectType() const override { return "Module"; }
  // workspace/program/module
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  const std::string& GetProgramName() const { return m_program_name; }
  void SetProgramName(const std::string& name) { m_program_name = name; }
  const std::string& GetModuleName() const { return m_module_name; }
  void SetModuleName(const std::string& name) { m_module_name = name; }
  // workspace/program
  std::string GetFullProgramName() const;

  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }
  std::string GetHttpUri() const { return GetUri(GetHttpScheme()); }
  void SetHttpUri(const std::string& text) { SetUri(GetHttpScheme(), text.c_str()); }
  void SetHttpUri(const UriParser& uri) { SetUri(GetHttpScheme(), uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name, m_program_name, m_module_name}; }

 private:
  std::string m_workspace_name;
  std::string m_program_name;
  std::string m_module_name;
};

class QZ_SYSTEM_EXPORT CpxModuleStreamUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CpxModuleStreamUri() = default;
  CpxModuleStreamUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                     const std::string& programName, const std::string& moduleName, const std::string& streamName);
  CpxModuleStreamUri(const CpxModuleStreamUri&) = default;
  CpxModuleStreamUri& operator=(const CpxModuleStreamUri&) = default;

  std::string GetObjectType() const override { return "Stream"; }
  // workspace/program/module/stream
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  const std::string& GetProgramName() const { return m_program_name; }
  void SetProgramName(const std::string& name) { m_program_name = name; }
  const std::string& GetModuleName() const { return m_module_name; }
  void SetModuleName(const std::string& name) { m_module_name = name; }
  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }

  // The module's URI on the same host and port; its secure flag is its own.
  CpxModuleUri GetModuleUri() const;
  // workspace/program/module and workspace/program
  std::string GetFullModuleName() const;
  std::string GetFullProgramName() const;

  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }
  std::string GetHttpUri() const { return GetUri(GetHttpScheme()); }
  void SetHttpUri(const std::string& text) { SetUri(GetHttpScheme(), text.c_str()); }
  void SetHttpUri(const UriParser& uri) { SetUri(GetHttpScheme(), uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name, m_program_name, m_module_name, m_stream_name}; }

 private:
  std::string m_workspace_name;
  std::string m_program_name;
  std::string m_module_name;
  std::string m_stream_name;
};

class QZ_SYSTEM_EXPORT CpxPrimitiveUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CpxPrimitiveUri() = default;
  CpxPrimitiveUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                  const std::string& programName, const std::string& moduleName, const std::string& primitiveName);
  CpxPrimitiveUri(const CpxPrimitiveUri&) = default;
  CpxPrimitiveUri& operator=(const CpxPrimitiveUri&) = default;

  std::string GetObjectType() const override { return "Primitive"; }
  // workspace/program/module/primitive
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  const std::string& GetProgramName() const { return m_program_name; }
  void SetProgramName(const std::string& name) { m_program_name = name; }
  const std::string& GetModuleName() const { return m_module_name; }
  void SetModuleName(const std::string& name) { m_module_name = name; }
  const std::string& GetPrimitiveName() const { return m_primitive_name; }
  void SetPrimitiveName(const std::string& name) { m_primitive_name = name; }

  // The module's URI on the same host and port; its secure flag is its own.
  CpxModuleUri GetModuleUri() const;
  std::string GetFullModuleName() const;
  std::string GetFullProgramName() const;

  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }
  std::string GetHttpUri() const { return GetUri(GetHttpScheme()); }
  void SetHttpUri(const std::string& text) { SetUri(GetHttpScheme(), text.c_str()); }
  void SetHttpUri(const UriParser& uri) { SetUri(GetHttpScheme(), uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name, m_program_name, m_module_name, m_primitive_name}; }

 private:
  std::string m_workspace_name;
  std::string m_program_name;
  std::string m_module_name;
  std::string m_primitive_name;
};

class QZ_SYSTEM_EXPORT CpxPrimitiveSlotUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CpxPrimitiveSlotUri() = default;
  CpxPrimitiveSlotUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                      const std::string& programName, const std::string& moduleName,
                      const std::string& primitiveName, const std::string& primitiveSlotName);
  CpxPrimitiveSlotUri(const CpxPrimitiveSlotUri&) = default;
  CpxPrimitiveSlotUri& operator=(const CpxPrimitiveSlotUri&) = default;

  std::string GetObjectType() const override { return "PrimitiveSlot"; }
  // workspace/program/module/primitive/slot
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  const std::string& GetProgramName() const { return m_program_name; }
  void SetProgramName(const std::string& name) { m_program_name = name; }
  const std::string& GetModuleName() const { return m_module_name; }
  void SetModuleName(const std::string& name) { m_module_name = name; }
  const std::string& GetPrimitiveName() const { return m_primitive_name; }
  void SetPrimitiveName(const std::string& name) { m_primitive_name = name; }
  const std::string& GetPrimitiveSlotName() const { return m_primitive_slot_name; }
  void SetPrimitiveSlotName(const std::string& name) { m_primitive_slot_name = name; }

  // The module's and the primitive's URIs on the same host and port; their
  // secure flags are their own.
  CpxModuleUri GetModuleUri() const;
  CpxPrimitiveUri GetPrimitiveUri() const;
  std::string GetFullModuleName() const;
  std::string GetFullProgramName() const;

  std::string GetCpxUri() const { return GetUri("zqx"); }
  void SetCpxUri(const std::string& text) { SetUri("zqx", text.c_str()); }
  void SetCpxUri(const UriParser& uri) { SetUri("zqx", uri); }
  std::string GetHttpUri() const { return GetUri(GetHttpScheme()); }
  void SetHttpUri(const std::string& text) { SetUri(GetHttpScheme(), text.c_str()); }
  void SetHttpUri(const UriParser& uri) { SetUri(GetHttpScheme(), uri); }

 protected:
  StringsList GetNames() const override { return {m_workspace_name, m_program_name, m_module_name, m_primitive_name, m_primitive_slot_name}; }

 private:
  std::string m_workspace_name;
  std::string m_program_name;
  std::string m_module_name;
  std::string m_primitive_name;
  std::string m_primitive_slot_name;
};

// ---- Objects of the query-language world: a workspace and a chain of module
// names, outermost (the project) first.

class QZ_SYSTEM_EXPORT CplModuleUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CplModuleUri() = default;
  CplModuleUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
               const StringsList& moduleNames);
  CplModuleUri(const CplModuleUri&) = default;
  CplModuleUri& operator=(const CplModuleUri&) = default;

  std::string GetObjectType() const override { return "Module"; }
  // workspace + GetFullNameWithoutWorkspace()
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  // Needs a workspace and at least one module name; empty names vanish.
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  StringsList& GetModuleNamesList() { return m_module_names; }
  const StringsList& GetConstModuleNamesList() const { return m_module_names; }

  // "/" followed by the module names joined by "/".
  std::string GetFullNameWithoutWorkspace() const;
  // The first and the last module name; "" for an empty list.
  std::string GetProjectName() const;
  std::string GetModuleName() const;

  std::string GetCplUri() const { return GetUri("zql"); }
  void SetCplUri(const std::string& text) { SetUri("zql", text.c_str()); }
  void SetCplUri(const UriParser& uri) { SetUri("zql", uri); }

 protected:
  StringsList GetNames() const override;

 private:
  std::string m_workspace_name;
  StringsList m_module_names;
};

class QZ_SYSTEM_EXPORT CplStreamUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CplStreamUri() = default;
  CplStreamUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
               const StringsList& moduleNames, const std::string& streamName);
  // The module's host, port, secure flag, workspace and list, with the stream.
  CplStreamUri(const CplModuleUri& module, const std::string& streamName);
  CplStreamUri(const CplStreamUri&) = default;
  CplStreamUri& operator=(const CplStreamUri&) = default;

  std::string GetObjectType() const override { return "Stream"; }
  // workspace/m1/.../mN/stream, or workspace/stream for an empty list
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  // Needs a workspace and a stream name; the list may be empty.
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  StringsList& GetModuleNamesList() { return m_module_names; }
  const StringsList& GetConstModuleNamesList() const { return m_module_names; }
  const std::string& GetStreamName() const { return m_stream_name; }
  void SetStreamName(const std::string& name) { m_stream_name = name; }

  // m1/.../mN/stream, or the stream name alone for an empty list.
  std::string GetNameNoWorkspace() const;
  // The first module name; "" for an empty list.
  std::string GetProjectName() const;

  std::string GetCplUri() const { return GetUri("zql"); }
  void SetCplUri(const std::string& text) { SetUri("zql", text.c_str()); }
  void SetCplUri(const UriParser& uri) { SetUri("zql", uri); }

 protected:
  StringsList GetNames() const override;

 private:
  std::string m_workspace_name;
  StringsList m_module_names;
  std::string m_stream_name;
};

class QZ_SYSTEM_EXPORT CplStatementUri : public CplCpxUri {
 public:
  using CplCpxUri::GetFullName;
  using CplCpxUri::GetObjectType;

  CplStatementUri() = default;
  CplStatementUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                  const StringsList& moduleNames, uint64_t statementNumber);
  CplStatementUri(const CplStatementUri&) = default;
  CplStatementUri& operator=(const CplStatementUri&) = default;

  std::string GetObjectType() const override { return "Statement"; }
  // workspace/m1/.../mN/number, or workspace/number for an empty list
  std::string GetFullName() const override;
  int32_t GetDefaultPort() const override { return SecureDefaultPort(); }
  // Needs a workspace; the number (unsigned decimal) is read, and a bad one
  // thrown, before the workspace is checked.
  void SetFullName(const std::string& fullName) override;

  const std::string& GetWorkspaceName() const { return m_workspace_name; }
  void SetWorkspaceName(const std::string& name) { m_workspace_name = name; }
  StringsList& GetModuleNamesList() { return m_module_names; }
  const StringsList& GetConstModuleNamesList() const { return m_module_names; }
  uint64_t GetStatementNumber() const { return m_statement_number; }
  void SetStatementNumber(uint64_t number) { m_statement_number = number; }

  // Replaces the list by the non-empty "/"-separated pieces of the text.
  void SetModuleNamesList(const std::string& text);
  // The module names joined by "/"; "" for an empty list.
  std::string GetStringModuleNamesList() const;
  // m1/.../mN/number, or the number alone for an empty list.
  std::string GetNameNoWorkspace() const;
  // The first module name; "" for an empty list.
  std::string GetProjectName() const;

  std::string GetCplUri() const { return GetUri("zql"); }
  void SetCplUri(const std::string& text) { SetUri("zql", text.c_str()); }
  void SetCplUri(const UriParser& uri) { SetUri("zql", uri); }

 protected:
  StringsList GetNames() const override;

 private:
  std::string m_workspace_name;
  StringsList m_module_names;
  uint64_t m_statement_number = 0;
};

}  // namespace qz

#endif
