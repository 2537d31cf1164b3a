#ifndef QZ_SYSTEM_QZ_URI_PARSER_H
#define QZ_SYSTEM_QZ_URI_PARSER_H

// The one parser and builder of URIs and file paths. A URI has a scheme, a
// host name, an optional port, a path root and a list of path parts; a file
// path is the same without scheme and host. Both "\" and "/" separate the
// parts of a path; the text forms always write "/".
//
// Path roots as parsing yields them: "" (relative: 'a/b'), "/" ('/usr/x', and
// every URI whose path has no root of its own), a drive 'C:/' ('C:\dir') and a
// server '//server/' ('\\server\share'; also '//C:/x' gives '//C:/').
//
// The parser is purely textual: no percent-escapes, no meaning for "?" or
// "#", no default ports, no file-system access. A UriParser is a plain value
// used by one thread at a time; copies are independent and getters return
// copies. Failures are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <list>
#include <string>

#include "qz_system/qz_system_export.h"

// Scheme and host of every XML document namespace of the system; each family
// appends its own path ("/cpx/2004/03/", "/preference/2004/05", ...).
#define QZ_NAMESPACE_URI_BASE "http://www.velmor.com"

namespace qz {

class QZ_SYSTEM_EXPORT UriParser {
 public:
  enum Format {
    Format_Local = 0,  // the plain path for a local file (no scheme, or exactly "file"), else the URI form
    Format_Uri = 1,    // always the URI form
  };

  using PathParts = std::list<std::string>;

  UriParser();
  // FromString(text), then Normalize() when asked. Throws what FromString throws.
  explicit UriParser(const std::string& text, bool normalize = false);
  UriParser(const UriParser& other);
  UriParser& operator=(const UriParser& other);

  // Replaces the whole value by the parse of `text`. A text is a URI only when
  // its first ":", "/" or "\" starts "://" at position 2 or later; anything
  // else is a path ('C://dir' is a drive path). The host runs to the next "/".
  // On failure (a bad port) the members parsed so far stay in place.
  void FromString(const std::string& text);
  void SetUri(const std::string& text) { FromString(text); }
  void Clear();

  // True when scheme, host name, root and parts are empty and the port is 0.
  bool IsEmpty() const;
  // True when scheme and host name are both set, or there is a path.
  bool HasUri() const;
  // The text form. The URI form is scheme (or "file") "://" host[:port], then
  // "/" unless the root is "/", then the path; it throws for a relative path.
  std::string ToString(Format format) const;
  std::string GetUri() const { return ToString(Format_Uri); }

  bool HasScheme() const { return !m_scheme.empty(); }
  std::string GetScheme() const { return m_scheme; }
  // Throws for a one-character scheme; the empty scheme is accepted.
  void SetScheme(const std::string& scheme);

  bool HasHostname() const { return !m_hostname.empty(); }
  std::string GetHostname() const { return m_hostname; }
  // Stores the text unchanged; the port is not touched.
  void SetHostname(const std::string& hostname) { m_hostname = hostname; }

  bool HasPort() const { return m_port > 0; }
  // 0 when there is no port.
  int32_t GetUriPort() const { return m_port; }
  // Throws for a negative port, leaving the port unchanged.
  void SetUriPort(int32_t port);

  // "host" or "host:port"; empty when there is no host name, even with a port.
  std::string GetHostnameAndPort() const;
  // "host" keeps the port; "host:port" sets both. Throws for an empty or
  // malformed port, leaving both unchanged, except that a port with a sign or
  // blanks ("+80", " 80") is stored with its host before the throw.
  void SetHostnameAndPort(const std::string& text);

  bool HasPathRoot() const { return !m_path_root.empty(); }
  bool IsAbsolutePath() const { return !m_path_root.empty(); }
  bool IsRelativePath() const { return m_path_root.empty(); }
  std::string GetPathRoot() const { return m_path_root; }
  // Stores any text; the parts are not touched.
  void SetPathRoot(const std::string& root) { m_path_root = root; }

  bool HasPathFromRoot() const { return !m_path_parts.empty(); }
  // The parts joined with "/".
  std::string GetPathFromRoot() const;
  PathParts GetPathFromRootParts() const { return m_path_parts; }
  // Replaces the parts; the root is not touched.
  void SetPathFromRoot(const PathParts& parts) { m_path_parts = parts; }

  bool HasPath() const { return !m_path_root.empty() || !m_path_parts.empty(); }
  // The root followed by the parts joined with "/".
  std::string GetPath() const;
  // Splits the text at "\" and "/" and finds its root, replacing root and
  // parts; scheme, host name and port are kept. Never throws.
  void SetPath(const std::string& path);

  // The extension is the text after the last "." of the last part.
  bool HasFilenameExtension() const;
  std::string GetFilenameExtension() const;
  // Replaces the extension of the last part ("" removes it); no-op without parts.
  void SetFilenameExtension(const std::string& extension);

  // A normalised copy without its last part (the parent of 'C:/' is 'C:/').
  UriParser GetParentUri() const;
  // This value with the child's parts appended when the child is relative
  // (not normalised), else a copy of the child.
  UriParser GetChildUri(const UriParser& child) const;
  UriParser GetChildUri(const std::string& child) const;
  // The relative path from this folder to the target ('../c/d'), or a copy of
  // the target when scheme, host, port or root differ, or when `onlyBelow` and
  // the target does not lie below this folder.
  UriParser GetRelativeUri(const UriParser& target, bool onlyBelow) const;
  // Parses the target normalised.
  UriParser GetRelativeUri(const std::string& target, bool onlyBelow) const;

  // Drops empty and "." parts and folds "x/.."; a leading ".." stays, also
  // below an absolute root. The root is not changed.
  void Normalize();
  // True when no part is empty, "." or "..".
  bool IsNormalized() const;

  // Negative, 0 or positive: schemes (empty equals "file", no case), host
  // names (no case), ports, roots, then parts; a shorter list of equal parts
  // sorts first. Compare takes roots and parts exactly, CaseInsensitiveCompare
  // without case; LocalOSCompare compares as this platform's file names do
  // (exactly here).
  int Compare(const UriParser& other) const;
  int CaseInsensitiveCompare(const UriParser& other) const;
  int LocalOSCompare(const UriParser& other) const;
  bool operator==(const UriParser& other) const { return Compare(other) == 0; }
  bool operator!=(const UriParser& other) const { return Compare(other) != 0; }
  bool operator<(const UriParser& other) const { return Compare(other) < 0; }
  bool operator<=(const UriParser& other) const { return Compare(other) <= 0; }
  bool operator>(const UriParser& other) const { return Compare(other) > 0; }
  bool operator>=(const UriParser& other) const { return Compare(other) >= 0; }

  // As the scheme comparison above, except that "http" and "https", spelled
  // exactly so, are equal.
  static int CompareSchemesIgnoreSecure(const std::string& a, const std::string& b);

 private:
  static int CompareSchemes(const std::string& a, const std::string& b);
  static int CompareUris(const UriParser& x, const UriParser& y, bool caseInsensitive);
  static PathParts SplitPath(const std::string& path);
  // Removes the parts that make the root and stores it; false for a relative path.
  static bool IsRootPath(PathParts& parts, std::string& root);

  std::string m_scheme;
  std::string m_hostname;
  int32_t m_port = 0;
  std::string m_path_root;
  PathParts m_path_parts;
};

// The file name made absolute against the folder and normalised, in the local
// form; a file name with a root (or a URI) is taken as it is. Throws only
// through parsing.
QZ_SYSTEM_EXPORT std::string GetAbsoluteFilename(const std::string& folder, const std::string& filename);
// The normalised parent of the path in the local form ('/a/b/' gives '/a',
// 'file.txt' gives ""). Throws only through parsing.
QZ_SYSTEM_EXPORT std::string GetParentFolderPath(const std::string& path);
// This platform's separator of path parts ("/" here).
QZ_SYSTEM_EXPORT char GetFolderSeparator();
// A copy with every "\" and "/" turned into this platform's separator.
QZ_SYSTEM_EXPORT std::string CustomizeFolderSeparator(const std::string& path);

// The XML namespaces of the document families; each pointer is to one
// constant text for the life of the process.
QZ_SYSTEM_EXPORT const char* GetCplNamespaceUri();   // CPL projects, modules and interfaces
QZ_SYSTEM_EXPORT const char* GetCpxNamespaceUri();   // CPX plans, tuples, control and log messages
QZ_SYSTEM_EXPORT const char* GetAdlNamespaceUri();   // adapter definitions
QZ_SYSTEM_EXPORT const char* GetUdfNamespaceUri();   // user-defined function metadata
QZ_SYSTEM_EXPORT const char* GetVfNamespaceUri();    // visual flow documents
QZ_SYSTEM_EXPORT const char* GetSzqlNamespaceUri();  // structured ZQL documents
QZ_SYSTEM_EXPORT const char* GetDiagnosticNamespaceUri();  // compiler diagnostics

}  // namespace qz

#endif
