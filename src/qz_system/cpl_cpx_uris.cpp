#include "qz_system/cpl_cpx_uris.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

// The module lists of the query-language URIs are written and read through
// these; names pass unchanged.
class StringConverter_UrlEscape : public CplCpxUri::StringConverter {
 public:
  std::string Convert(const std::string& text) const override { return text; }
};

class StringConverter_UrlUnescape : public CplCpxUri::StringConverter {
 public:
  std::string Convert(const std::string& text) const override { return text; }
};

const StringConverter_UrlEscape g_url_escape;
const StringConverter_UrlUnescape g_url_unescape;

std::string ToDecimal(uint64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string ToDecimal(int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// The names joined by "/".
std::string JoinNames(std::initializer_list<const std::string*> names) {
  std::string text;
  bool first = true;
  for (const std::string* name : names) {
    if (!first) text += '/';
    text += *name;
    first = false;
  }
  return text;
}

std::string JoinModuleNames(const CplCpxUri::StringsList& list) {
  return CplCpxUri::GetStringFromList(list, '/', &g_url_escape);
}

// "m1/.../mN/last", or the last name alone for an empty list.
std::string ModulesThen(const CplCpxUri::StringsList& list, const std::string& last) {
  return list.empty() ? last : JoinModuleNames(list) + '/' + last;
}

}  // namespace

// ---- Converters.

std::string CplCpxUri::StringConverter_EncodeCharacter::Convert(const std::string& text) const {
  if (!text.empty() && (text.front() == m_char || text.back() == m_char)) {
    QZ_LOG_THROW(this, QZ_GENERIC_URI_CANT_ENCODE_STRING_WITH_BAD_CHAR_ON_ENDS, Error) {
      log["String"] = text;
      log["Char"] = std::string(1, m_char);
    }
  }
  return EncodeCharacter(text, m_char);
}

// ---- The base: host part, writing and reading.

CplCpxUri::CplCpxUri() : m_secure(SSLManager::IsEnableSSLIfExists()) {}

CplCpxUri::CplCpxUri(const std::string& hostname, int32_t port)
    : m_hostname(hostname), m_port(port), m_secure(SSLManager::IsEnableSSLIfExists()) {}

CplCpxUri::CplCpxUri(const CplCpxUri& other)
    : MultyThreadObject(), m_hostname(other.m_hostname), m_port(other.m_port), m_secure(other.m_secure) {}

CplCpxUri& CplCpxUri::operator=(const CplCpxUri& other) {
  m_hostname = other.m_hostname;
  m_port = other.m_port;
  m_secure = other.m_secure;
  return *this;
}

CplCpxUri::~CplCpxUri() = default;

std::string CplCpxUri::GetHostnameAndPort() const { return m_hostname + ':' + ToDecimal(m_port); }

std::string CplCpxUri::GetPath() const { return GetObjectPath(GetObjectType(), GetFullName()); }

std::string CplCpxUri::GetUri(const std::string& scheme) const {
  // Reading a URI takes the host up to the first "/", splits the path at "/"
  // and "\" and folds "." and ".." parts: such a text would name another
  // object than this one, so it is not written at all.
  if (m_hostname.find('/') != std::string::npos) {
    QZ_LOG_THROW(this, "Host name '{Hostname}' can not be written into a URI: it holds a '/'.", Error) {
      log["Hostname"] = m_hostname;
    }
  }
  const std::string fullName = GetFullName();
  std::string badPart;
  if (!ReadsBackAsWritten(fullName, badPart)) {
    QZ_LOG_THROW(this,
                 "{ObjectType} name '{ObjectName}' can not be written into a URI: its part '{Part}' would not read "
                 "back as written.",
                 Error) {
      log["ObjectType"] = GetObjectType();
      log["ObjectName"] = fullName;
      log["Part"] = badPart;
    }
  }

  UriParser uri;
  uri.SetScheme(scheme);
  uri.SetHostname(m_hostname);
  if (m_port >= 0 && m_port != GetDefaultPort()) uri.SetUriPort(m_port);
  uri.SetPath(GetPath());
  return uri.ToString(UriParser::Format_Local);
}

bool CplCpxUri::ReadsBackAsWritten(const std::string& fullName, std::string& badPart) const {
  // Dot segments are folded and "\" splits like "/".
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type cut = fullName.find('/', start);
    const std::string part = fullName.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (part == "." || part == ".." || part.find('\\') != std::string::npos) {
      badPart = part;
      return false;
    }
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  // Empty parts are dropped and every "/" splits: an empty name, or one
  // holding "/", would shift the names after it into other objects. An object
  // without any name (a default one) writes its bare type path.
  const StringsList names = GetNames();
  if (std::all_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); })) return true;
  for (const std::string& name : names) {
    if (name.empty() || name.find('/') != std::string::npos) {
      badPart = name;
      return false;
    }
  }
  return true;
}

void CplCpxUri::SetUri(const std::string& scheme, const UriParser& uri) {
  if (uri.HasHostname()) SetHostnameAndPort(uri, scheme);
  if (!uri.HasPath()) {
    QZ_LOG_THROW(this, QZ_GENERIC_URI_PATH_NOT_DEFINED, Error) {}
  }
  SetPath(uri.GetPath());
}

void CplCpxUri::SetUri(const std::string& scheme, const char* text) {
  SetUri(scheme, UriParser(text != nullptr ? std::string(text) : std::string(), true));
}

void CplCpxUri::SetHostnameAndPort(const UriParser& uri, const std::string& expectedScheme) {
  if (uri.HasScheme() && !expectedScheme.empty() && uri.GetScheme() != expectedScheme) {
    QZ_LOG_THROW(this, QZ_GENERIC_URI_PROTOCOL_NOT_EXPECTED, Error) {
      log["ActualProtocol"] = uri.GetScheme();
      log["ExpectedProtocol"] = expectedScheme;
    }
  }
  if (!uri.HasHostname()) {
    QZ_LOG_THROW(this, QZ_GENERIC_URI_HOSTNAME_NOT_DEFINED, Error) {}
  }
  m_hostname = uri.GetHostname();
  m_port = uri.HasPort() ? uri.GetUriPort() : GetDefaultPort();
}

void CplCpxUri::SetHostnameAndPort(const std::string& uriText, const std::string& expectedScheme) {
  SetHostnameAndPort(UriParser(uriText, true), expectedScheme);
}

void CplCpxUri::SetPath(const std::string& path) {
  const std::string actual = GetObjectType(path);
  const std::string expected = GetObjectType();
  if (actual != expected) {
    QZ_LOG_THROW(this, QZ_GENERIC_URI_OBJECT_TYPE_NOT_EXPECTED, Error) {
      log["Uri"] = path;
      log["ActualObjectType"] = actual;
      log["ExpectedObjectType"] = expected;
    }
  }
  SetFullName(GetFullName(path));
}

// ---- Path helpers.

std::string CplCpxUri::GetObjectPath(const std::string& type, const std::string& name) {
  return '/' + type + '/' + name;
}

std::string CplCpxUri::GetObjectType(const std::string& path) {
  const std::string::size_type start = path.find_first_not_of('/');
  if (start == std::string::npos) return std::string();
  const std::string::size_type end = path.find('/', start);
  return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CplCpxUri::GetFullName(const std::string& path) {
  const std::string::size_type start = path.find_first_not_of('/');
  if (start == std::string::npos) return std::string();
  const std::string::size_type end = path.find('/', start);
  if (end == std::string::npos) return std::string();
  const std::string::size_type name = path.find_first_not_of('/', end);
  return name == std::string::npos ? std::string() : path.substr(name);
}

std::string CplCpxUri::GetFirstPathPart(std::string& s) {
  s.erase(0, s.find_first_not_of('/'));
  const std::string::size_type cut = s.find('/');
  std::string part;
  if (cut == std::string::npos) {
    part.swap(s);
  } else {
    part = s.substr(0, cut);
    s.erase(0, cut + 1);
  }
  return part;
}

std::string CplCpxUri::GetLastPathPart(std::string& s) {
  const std::string::size_type end = s.find_last_not_of('/');
  s.erase(end == std::string::npos ? 0 : end + 1);
  const std::string::size_type cut = s.rfind('/');
  std::string part;
  if (cut == std::string::npos) {
    part.swap(s);
  } else {
    part = s.substr(cut + 1);
    s.erase(cut);
  }
  return part;
}

// ---- Lists and flat names.

std::string CplCpxUri::GetStringFromList(const StringsList& list, char ch, const StringConverter* converter) {
  std::string text;
  for (const std::string& name : list) {
    if (!text.empty()) text += ch;
    text += converter != nullptr ? converter->Convert(name) : name;
  }
  return text;
}

void CplCpxUri::GetListFromString(const std::string& text, StringsList& list, char ch,
                                  const StringConverter* converter) {
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type cut = text.find(ch, start);
    const std::string::size_type end = cut == std::string::npos ? text.size() : cut;
    if (end > start) {
      std::string piece = text.substr(start, end - start);
      list.push_back(converter != nullptr ? converter->Convert(piece) : std::move(piece));
    }
    if (cut == std::string::npos) return;
    start = cut + 1;
  }
}

std::string CplCpxUri::EncodeCharacter(const std::string& text, char ch) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    out += text[i];
    // One more at the end of every run.
    if (text[i] == ch && (i + 1 == text.size() || text[i + 1] != ch)) out += ch;
  }
  return out;
}

std::string CplCpxUri::DecodeCharacter(const std::string& text, char ch) {
  std::string out;
  out.reserve(text.size());
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    // One less at the end of every run.
    if (text[i] == ch && (i + 1 == text.size() || text[i + 1] != ch)) continue;
    out += text[i];
  }
  return out;
}

std::string CplCpxUri::GetFlatNameFromList(const StringsList& list, char ch) {
  // An empty name leaves a doubled separator that reads back as part of a
  // neighbouring name (a, "", b gives a//b, which is the one name a/b), or
  // leaves no trace at all.
  for (const std::string& name : list) {
    if (name.empty()) {
      QZ_LOG_THROW(nullptr, "Unable to encode an empty name into a flat name with separator '{Char}'.", Error) {
        log["Char"] = std::string(1, ch);
      }
    }
  }
  const StringConverter_EncodeCharacter encoder(ch);
  return GetStringFromList(list, ch, &encoder);
}

void CplCpxUri::GetListFromFlatName(const std::string& text, StringsList& list, char ch) {
  if (text.empty()) return;
  std::string::size_type start = 0;
  std::string::size_type i = 1;
  while (i < text.size()) {
    if (text[i] != ch) {
      ++i;
      continue;
    }
    std::string::size_type run = i;
    while (run < text.size() && text[run] == ch) ++run;
    if (run - i == 1) {
      list.push_back(DecodeCharacter(text.substr(start, i - start), ch));
      start = i + 1;
    }
    i = run;
  }
  if (start < text.size()) list.push_back(DecodeCharacter(text.substr(start), ch));
}

std::string CplCpxUri::GetFlatNameFromString(const std::string& text, char ch, char c) {
  StringsList list;
  GetListFromString(text, list, ch, nullptr);
  return GetFlatNameFromList(list, c);
}

std::string CplCpxUri::GetStringFromFlatName(const std::string& text, char ch, char c) {
  StringsList list;
  GetListFromFlatName(text, list, ch);
  return GetStringFromList(list, c, nullptr);
}

// ---- Helpers of the derived classes.

bool CplCpxUri::ReadFixedParts(const std::string& text, std::string* const* fields, int count) {
  std::string rest = text;
  bool valid = true;
  for (int i = 0; i < count; ++i) {
    *fields[i] = GetFirstPathPart(rest);
    if (fields[i]->empty()) valid = false;
  }
  return valid && rest.empty();
}

void CplCpxUri::ThrowInvalidName(const char* objectTypeText, const std::string& fullName) const {
  QZ_LOG_THROW(this, QZ_GENERIC_URI_OBJECT_NAME_NOT_VALID, Error) {
    log["ObjectType"] = objectTypeText;
    log["ObjectName"] = fullName;
  }
  QZ_UNREACHABLE();
}

// ---- StatusStreamUri

StatusStreamUri::StatusStreamUri(const std::string& hostname, int32_t port, const std::string& streamPrefix,
                                 const std::string& streamName)
    : CplCpxUri(hostname, port), m_stream_prefix(streamPrefix), m_stream_name(streamName) {}

std::string StatusStreamUri::GetFullName() const { return JoinNames({&m_stream_prefix, &m_stream_name}); }

void StatusStreamUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_stream_prefix, &m_stream_name};
  if (!ReadFixedParts(fullName, fields, 2)) ThrowInvalidName("CPX Status Stream", fullName);
}

// ---- WorkspaceUri

WorkspaceUri::WorkspaceUri(const std::string& hostname, int32_t port, const std::string& workspaceName)
    : CplCpxUri(hostname, port), m_workspace_name(workspaceName) {}

void WorkspaceUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name};
  if (!ReadFixedParts(fullName, fields, 1)) ThrowInvalidName("CPX Workspace", fullName);
}

// ---- CpxProgramUri

CpxProgramUri::CpxProgramUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                             const std::string& programName)
    : CplCpxUri(hostname, port), m_workspace_name(workspaceName), m_program_name(programName) {}

std::string CpxProgramUri::GetFullName() const { return JoinNames({&m_workspace_name, &m_program_name}); }

void CpxProgramUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name, &m_program_name};
  if (!ReadFixedParts(fullName, fields, 2)) ThrowInvalidName("CPX Program", fullName);
}

// ---- CpxModuleUri

CpxModuleUri::CpxModuleUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                           const std::string& programName, const std::string& moduleName)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_program_name(programName),
      m_module_name(moduleName) {}

std::string CpxModuleUri::GetFullName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name});
}

void CpxModuleUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name, &m_program_name, &m_module_name};
  if (!ReadFixedParts(fullName, fields, 3)) ThrowInvalidName("CPX Module", fullName);
}

std::string CpxModuleUri::GetFullProgramName() const { return JoinNames({&m_workspace_name, &m_program_name}); }

// ---- CpxModuleStreamUri

CpxModuleStreamUri::CpxModuleStreamUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                                       const std::string& programName, const std::string& moduleName,
                                       const std::string& streamName)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_program_name(programName),
      m_module_name(moduleName),
      m_stream_name(streamName) {}

std::string CpxModuleStreamUri::GetFullName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name, &m_stream_name});
}

void CpxModuleStreamUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name, &m_program_name, &m_module_name, &m_stream_name};
  if (!ReadFixedParts(fullName, fields, 4)) ThrowInvalidName("CPX Module Stream", fullName);
}

CpxModuleUri CpxModuleStreamUri::GetModuleUri() const {
  return CpxModuleUri(GetHostname(), GetUriPort(), m_workspace_name, m_program_name, m_module_name);
}

std::string CpxModuleStreamUri::GetFullModuleName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name});
}

std::string CpxModuleStreamUri::GetFullProgramName() const {
  return JoinNames({&m_workspace_name, &m_program_name});
}

// ---- CpxPrimitiveUri

CpxPrimitiveUri::CpxPrimitiveUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                                 const std::string& programName, const std::string& moduleName,
                                 const std::string& primitiveName)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_program_name(programName),
      m_module_name(moduleName),
      m_primitive_name(primitiveName) {}

std::string CpxPrimitiveUri::GetFullName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name, &m_primitive_name});
}

void CpxPrimitiveUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name, &m_program_name, &m_module_name, &m_primitive_name};
  if (!ReadFixedParts(fullName, fields, 4)) ThrowInvalidName("CPX Primitive", fullName);
}

CpxModuleUri CpxPrimitiveUri::GetModuleUri() const {
  return CpxModuleUri(GetHostname(), GetUriPort(), m_workspace_name, m_program_name, m_module_name);
}

std::string CpxPrimitiveUri::GetFullModuleName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name});
}

std::string CpxPrimitiveUri::GetFullProgramName() const { return JoinNames({&m_workspace_name, &m_program_name}); }

// ---- CpxPrimitiveSlotUri

CpxPrimitiveSlotUri::CpxPrimitiveSlotUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                                         const std::string& programName, const std::string& moduleName,
                                         const std::string& primitiveName, const std::string& primitiveSlotName)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_program_name(programName),
      m_module_name(moduleName),
      m_primitive_name(primitiveName),
      m_primitive_slot_name(primitiveSlotName) {}

std::string CpxPrimitiveSlotUri::GetFullName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name, &m_primitive_name, &m_primitive_slot_name});
}

void CpxPrimitiveSlotUri::SetFullName(const std::string& fullName) {
  std::string* const fields[] = {&m_workspace_name, &m_program_name, &m_module_name, &m_primitive_name,
                                 &m_primitive_slot_name};
  if (!ReadFixedParts(fullName, fields, 5)) ThrowInvalidName("CPX Primitive Slot", fullName);
}

CpxModuleUri CpxPrimitiveSlotUri::GetModuleUri() const {
  return CpxModuleUri(GetHostname(), GetUriPort(), m_workspace_name, m_program_name, m_module_name);
}

CpxPrimitiveUri CpxPrimitiveSlotUri::GetPrimitiveUri() const {
  return CpxPrimitiveUri(GetHostname(), GetUriPort(), m_workspace_name, m_program_name, m_module_name,
                         m_primitive_name);
}

std::string CpxPrimitiveSlotUri::GetFullModuleName() const {
  return JoinNames({&m_workspace_name, &m_program_name, &m_module_name});
}

std::string CpxPrimitiveSlotUri::GetFullProgramName() const {
  return JoinNames({&m_workspace_name, &m_program_name});
}

// ---- CplModuleUri

CplModuleUri::CplModuleUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                           const StringsList& moduleNames)
    : CplCpxUri(hostname, port), m_workspace_name(workspaceName), m_module_names(moduleNames) {}

std::string CplModuleUri::GetFullName() const { return m_workspace_name + GetFullNameWithoutWorkspace(); }

void CplModuleUri::SetFullName(const std::string& fullName) {
  m_workspace_name.clear();
  m_module_names.clear();
  std::string rest = fullName;
  m_workspace_name = GetFirstPathPart(rest);
  GetListFromString(rest, m_module_names, '/', &g_url_unescape);
  if (m_workspace_name.empty() || m_module_names.empty()) ThrowInvalidName("ZQL Module", fullName);
}

// Without modules the full name ends in "/": an empty last name.
CplCpxUri::StringsList CplModuleUri::GetNames() const {
  StringsList names = m_module_names;
  if (names.empty()) names.emplace_back();
  names.push_front(m_workspace_name);
  return names;
}

std::string CplModuleUri::GetFullNameWithoutWorkspace() const { return '/' + JoinModuleNames(m_module_names); }

std::string CplModuleUri::GetProjectName() const {
  return m_module_names.empty() ? std::string() : m_module_names.front();
}

std::string CplModuleUri::GetModuleName() const {
  return m_module_names.empty() ? std::string() : m_module_names.back();
}

// ---- CplStreamUri

CplStreamUri::CplStreamUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                           const StringsList& moduleNames, const std::string& streamName)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_module_names(moduleNames),
      m_stream_name(streamName) {}

CplStreamUri::CplStreamUri(const CplModuleUri& module, const std::string& streamName)
    : CplCpxUri(module),
      m_workspace_name(module.GetWorkspaceName()),
      m_module_names(module.GetConstModuleNamesList()),
      m_stream_name(streamName) {}

std::string CplStreamUri::GetFullName() const {
  return m_workspace_name + '/' + GetNameNoWorkspace();
}

void CplStreamUri::SetFullName(const std::string& fullName) {
  m_workspace_name.clear();
  m_module_names.clear();
  m_stream_name.clear();
  std::string rest = fullName;
  m_workspace_name = GetFirstPathPart(rest);
  m_stream_name = GetLastPathPart(rest);
  GetListFromString(rest, m_module_names, '/', &g_url_unescape);
  if (m_workspace_name.empty() || m_stream_name.empty()) ThrowInvalidName("ZQL Stream", fullName);
}

CplCpxUri::StringsList CplStreamUri::GetNames() const {
  StringsList names = m_module_names;
  names.push_front(m_workspace_name);
  names.push_back(m_stream_name);
  return names;
}

std::string CplStreamUri::GetNameNoWorkspace() const {
  return ModulesThen(m_module_names, m_stream_name);
}

std::string CplStreamUri::GetProjectName() const {
  return m_module_names.empty() ? std::string() : m_module_names.front();
}

// ---- CplStatementUri

CplStatementUri::CplStatementUri(const std::string& hostname, int32_t port, const std::string& workspaceName,
                                 const StringsList& moduleNames, uint64_t statementNumber)
    : CplCpxUri(hostname, port),
      m_workspace_name(workspaceName),
      m_module_names(moduleNames),
      m_statement_number(statementNumber) {}

std::string CplStatementUri::GetFullName() const {
  return m_workspace_name + '/' + GetNameNoWorkspace();
}

void CplStatementUri::SetFullName(const std::string& fullName) {
  m_workspace_name.clear();
  m_module_names.clear();
  m_statement_number = 0;
  std::string rest = fullName;
  m_workspace_name = GetFirstPathPart(rest);
  const std::string number = GetLastPathPart(rest);
  uint64_t value = 0;
  if (!FromStringNoThrow(number.c_str(), value)) ThrowFromStringError("uint64", number.c_str());
  m_statement_number = value;
  GetListFromString(rest, m_module_names, '/', &g_url_unescape);
  if (m_workspace_name.empty()) ThrowInvalidName("ZQL Statement", fullName);
}

void CplStatementUri::SetModuleNamesList(const std::string& text) {
  m_module_names.clear();
  GetListFromString(text, m_module_names, '/', &g_url_unescape);
}

std::string CplStatementUri::GetStringModuleNamesList() const { return JoinModuleNames(m_module_names); }

CplCpxUri::StringsList CplStatementUri::GetNames() const {
  StringsList names = m_module_names;
  names.push_front(m_workspace_name);
  names.push_back(ToDecimal(m_statement_number));
  return names;
}

std::string CplStatementUri::GetNameNoWorkspace() const {
  return ModulesThen(m_module_names, ToDecimal(m_statement_number));
}

std::string CplStatementUri::GetProjectName() const {
  return m_module_names.empty() ? std::string() : m_module_names.front();
}

}  // namespace qz
