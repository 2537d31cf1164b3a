#include "qz_system/qz_uri_parser.h"

#include <prsystem.h>

#include <charconv>
#include <utility>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

int CompareText(const std::string& a, const std::string& b, bool caseInsensitive) {
  return caseInsensitive ? CaseInsensitiveCompare(a, b) : a.compare(b);
}

// An ASCII letter followed by ":".
bool IsDriveName(const std::string& part) {
  if (part.size() != 2 || part[1] != ':') return false;
  char c = part[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string JoinParts(const UriParser::PathParts& parts) {
  std::string text;
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) text += '/';
    text += part;
    first = false;
  }
  return text;
}

}  // namespace

UriParser::UriParser() = default;

UriParser::UriParser(const std::string& text, bool normalize) {
  FromString(text);
  if (normalize) Normalize();
}

UriParser::UriParser(const UriParser& other) = default;

UriParser& UriParser::operator=(const UriParser& other) = default;

void UriParser::FromString(const std::string& text) {
  Clear();
  std::string::size_type mark = text.find_first_of(":/\\");
  if (mark == std::string::npos || mark < 2 || text.compare(mark, 3, "://") != 0) {
    SetPath(text);
    return;
  }
  SetScheme(text.substr(0, mark));
  std::string::size_type hostStart = mark + 3;
  std::string::size_type slash = text.find('/', hostStart);
  SetHostnameAndPort(text.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart));
  if (slash != std::string::npos && slash + 1 < text.size()) SetPath(text.substr(slash + 1));
  if (m_path_root.empty()) {
    m_path_root.assign(1, '/');
  } else if (m_path_root == "/") {
    // 'abc://host//x': keep the doubled separator in the text forms.
    m_path_parts.emplace_front();
  }
}

void UriParser::Clear() {
  m_scheme.clear();
  m_hostname.clear();
  m_port = 0;
  m_path_root.clear();
  m_path_parts.clear();
}

bool UriParser::IsEmpty() const {
  return m_scheme.empty() && m_hostname.empty() && m_port == 0 && m_path_root.empty() && m_path_parts.empty();
}

bool UriParser::HasUri() const { return (HasScheme() && HasHostname()) || HasPath(); }

std::string UriParser::ToString(Format format) const {
  if (format == Format_Local && (m_scheme.empty() || m_scheme == "file")) return GetPath();
  if (m_path_root.empty()) {
    QZ_LOG_THROW(this, "Relative path can not be specified in URI", Error) {}
  }
  std::string text = m_scheme.empty() ? std::string("file") : m_scheme;
  text += "://";
  text += GetHostnameAndPort();
  if (m_path_root != "/") text += '/';
  text += GetPath();
  return text;
}

void UriParser::SetScheme(const std::string& scheme) {
  if (scheme.size() == 1) {
    QZ_LOG_THROW(this, "URI Scheme '{Scheme}' can not be shorter than 2 characters", Error) {
      log["Scheme"] = scheme;
    }
  }
  m_scheme = scheme;
}

void UriParser::SetUriPort(int32_t port) {
  if (port < 0) {
    QZ_LOG_THROW(this, "Port '{Port}' can not be less than zero.", Error) { log["Port"] = port; }
  }
  m_port = port;
}

std::string UriParser::GetHostnameAndPort() const {
  if (m_hostname.empty()) return std::string();
  if (m_port <= 0) return m_hostname;
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, m_port);
  return m_hostname + ':' + std::string(digits, result.ptr);
}

void UriParser::SetHostnameAndPort(const std::string& text) {
  std::string::size_type colon = text.find(':');
  if (colon == std::string::npos) {
    m_hostname = text;
    return;
  }
  std::string portText = text.substr(colon + 1);
  if (portText.empty()) {
    QZ_LOG_THROW(this, "Invalid hostname:port format '{HostnamePort}'", Error) { log["HostnamePort"] = text; }
  }
  int32_t port = 0;
  if (!FromStringNoThrow(portText.c_str(), port)) ThrowFromStringError("int32", portText.c_str());
  SetUriPort(port);
  m_hostname = text.substr(0, colon);
  for (char c : portText) {
    if (c < '0' || c > '9') {
      QZ_LOG_THROW(this, "Invalid hostname:port format in '{HostnamePort}'", Error) { log["HostnamePort"] = text; }
    }
  }
}

std::string UriParser::GetPathFromRoot() const { return JoinParts(m_path_parts); }

std::string UriParser::GetPath() const { return m_path_root + JoinParts(m_path_parts); }

void UriParser::SetPath(const std::string& path) {
  PathParts parts = SplitPath(path);
  std::string root;
  if (!parts.empty()) IsRootPath(parts, root);
  m_path_root = std::move(root);
  m_path_parts = std::move(parts);
}

UriParser::PathParts UriParser::SplitPath(const std::string& path) {
  PathParts parts;
  if (path.empty()) return parts;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type cut = path.find_first_of("/\\", start);
    if (cut == std::string::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
}

bool UriParser::IsRootPath(PathParts& parts, std::string& root) {
  int separators = 0;
  while (!parts.empty() && parts.front().empty()) {
    parts.pop_front();
    ++separators;
  }
  if (parts.empty()) {  // only separators
    root.assign(1, '/');
    return true;
  }
  if (separators == 2) {
    // Exactly two separators name a server, also when the name looks like a drive.
    root = "//" + parts.front() + "/";
    parts.pop_front();
  } else if (IsDriveName(parts.front())) {
    root = parts.front() + "/";
    parts.pop_front();
  } else if (separators > 0) {
    root.assign(1, '/');
  } else {
    root.clear();
    return false;
  }
  if (parts.size() == 1 && parts.front().empty()) parts.clear();  // 'C:\', '\\server\'
  return true;
}

bool UriParser::HasFilenameExtension() const {
  return !m_path_parts.empty() && m_path_parts.back().find('.') != std::string::npos;
}

std::string UriParser::GetFilenameExtension() const {
  if (m_path_parts.empty()) return std::string();
  const std::string& last = m_path_parts.back();
  std::string::size_type dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

void UriParser::SetFilenameExtension(const std::string& extension) {
  if (m_path_parts.empty()) return;
  std::string& last = m_path_parts.back();
  std::string::size_type dot = last.rfind('.');
  if (dot != std::string::npos) last.erase(dot);
  if (!extension.empty()) {
    last += '.';
    last += extension;
  }
}

UriParser UriParser::GetParentUri() const {
  UriParser parent(*this);
  parent.Normalize();
  if (!parent.m_path_parts.empty()) parent.m_path_parts.pop_back();
  return parent;
}

UriParser UriParser::GetChildUri(const UriParser& child) const {
  if (!child.m_path_root.empty()) return child;
  UriParser result(*this);
  result.m_path_parts.insert(result.m_path_parts.end(), child.m_path_parts.begin(), child.m_path_parts.end());
  return result;
}

UriParser UriParser::GetChildUri(const std::string& child) const { return GetChildUri(UriParser(child, false)); }

UriParser UriParser::GetRelativeUri(const UriParser& target, bool onlyBelow) const {
  if (CompareSchemes(m_scheme, target.m_scheme) != 0 || m_hostname != target.m_hostname ||
      m_port != target.m_port || m_path_root != target.m_path_root) {
    return target;
  }
  auto mine = m_path_parts.begin();
  auto theirs = target.m_path_parts.begin();
  while (mine != m_path_parts.end() && theirs != target.m_path_parts.end() && *mine == *theirs) {
    ++mine;
    ++theirs;
  }
  if (onlyBelow && mine != m_path_parts.end()) return target;
  UriParser relative;
  for (; mine != m_path_parts.end(); ++mine) relative.m_path_parts.emplace_back("..");
  relative.m_path_parts.insert(relative.m_path_parts.end(), theirs, target.m_path_parts.end());
  return relative;
}

UriParser UriParser::GetRelativeUri(const std::string& target, bool onlyBelow) const {
  return GetRelativeUri(UriParser(target, true), onlyBelow);
}

void UriParser::Normalize() {
  PathParts kept;
  for (std::string& part : m_path_parts) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  m_path_parts.swap(kept);
}

bool UriParser::IsNormalized() const {
  for (const std::string& part : m_path_parts) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

int UriParser::Compare(const UriParser& other) const { return CompareUris(*this, other, false); }

int UriParser::CaseInsensitiveCompare(const UriParser& other) const { return CompareUris(*this, other, true); }

// File names on this platform are case-sensitive.
int UriParser::LocalOSCompare(const UriParser& other) const { return CompareUris(*this, other, false); }

int UriParser::CompareSchemes(const std::string& a, const std::string& b) {
  static const std::string kFile("file");
  return qz::CaseInsensitiveCompare(a.empty() ? kFile : a, b.empty() ? kFile : b);
}

int UriParser::CompareSchemesIgnoreSecure(const std::string& a, const std::string& b) {
  auto isHttp = [](const std::string& s) { return s == "http" || s == "https"; };
  if (isHttp(a) && isHttp(b)) return 0;
  return CompareSchemes(a, b);
}

int UriParser::CompareUris(const UriParser& x, const UriParser& y, bool caseInsensitive) {
  if (int c = CompareSchemes(x.m_scheme, y.m_scheme)) return c;
  if (int c = qz::CaseInsensitiveCompare(x.m_hostname, y.m_hostname)) return c;
  if (int c = x.m_port - y.m_port) return c;  // ports are never negative: no overflow
  if (int c = CompareText(x.m_path_root, y.m_path_root, caseInsensitive)) return c;
  auto xi = x.m_path_parts.begin();
  auto yi = y.m_path_parts.begin();
  for (; xi != x.m_path_parts.end() && yi != y.m_path_parts.end(); ++xi, ++yi) {
    if (int c = CompareText(*xi, *yi, caseInsensitive)) return c;
  }
  if (xi == x.m_path_parts.end()) return yi == y.m_path_parts.end() ? 0 : -1;
  return 1;
}

std::string GetAbsoluteFilename(const std::string& folder, const std::string& filename) {
  UriParser file(filename, true);
  if (file.HasPathRoot()) return file.ToString(UriParser::Format_Local);
  UriParser absolute = UriParser(folder, true).GetChildUri(file);
  absolute.Normalize();
  return absolute.ToString(UriParser::Format_Local);
}

std::string GetParentFolderPath(const std::string& path) {
  return UriParser(path, true).GetParentUri().ToString(UriParser::Format_Local);
}

char GetFolderSeparator() { return PR_GetDirectorySeparator(); }

std::string CustomizeFolderSeparator(const std::string& path) {
  const char separator = GetFolderSeparator();
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = separator;
  }
  for (char& c : result) {
    if (c == '/') c = separator;
  }
  return result;
}

const char* GetCplNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/cpl/2004/04/"; }
const char* GetCpxNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/cpx/2004/03/"; }
const char* GetAdlNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/adl/2005/07/"; }
const char* GetUdfNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/udf/2005/04/"; }
const char* GetVfNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/vf/2005/06/"; }
const char* GetSzqlNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/szql/2007/04/"; }
const char* GetDiagnosticNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/schema/diagnostic/2004/12"; }

}  // namespace qz
