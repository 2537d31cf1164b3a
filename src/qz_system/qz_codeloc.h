#ifndef QZ_SYSTEM_QZ_CODELOC_H
#define QZ_SYSTEM_QZ_CODELOC_H

// Places in the ZQL source of a workspace: one location (module path, OS file,
// line, column, character range, statement number, query input/output flags)
// and the ordered set of distinct locations that objects built from source
// carry. Both read and write themselves in the plan (CPX) namespace.
//
// Locations and sets are plain values used by one thread at a time. Nothing
// here fails except the XML reads (reader errors, and element texts that do not
// convert, logged at level Error and thrown as qz::ExceptionType) and memory.

#include <set>
#include <string>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_object.h"
#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

class QZ_SYSTEM_EXPORT CodeLoc : public virtual XmlObject {
 public:
  // Every field empty, 0 or false; the full statement name is not generated.
  CodeLoc();
  // Both flags false; the full statement name is generated.
  CodeLoc(unsigned int line, unsigned int column, unsigned int length, unsigned int startOffset,
          unsigned int statementNumber, const std::string& zqlPath, const std::string& workspace,
          const std::string& osPath);
  // Numbers 0, flags false; the full statement name is generated.
  CodeLoc(const std::string& zqlPath, const std::string& workspace, const std::string& osPath);
  CodeLoc(const CodeLoc& other);
  CodeLoc& operator=(const CodeLoc& other);
  virtual ~CodeLoc() = default;

  std::string GetOSPath() const { return m_os_path; }
  std::string GetWorkspaceName() const { return m_workspace; }
  std::string GetZqlPath() const { return m_zql_path; }
  // "workspace/module/.../number"; empty until generated (see constructors).
  std::string GetFullStatementName() const { return m_full_statement_name; }
  unsigned int GetLineNumber() const { return m_line; }
  unsigned int GetColumnNumber() const { return m_column; }
  unsigned int GetLength() const { return m_length; }
  unsigned int GetStartOffset() const { return m_start_offset; }
  unsigned int GetStatementNumber() const { return m_statement; }
  bool IsQueryInput() const { return m_is_query_input; }
  bool IsQueryOutput() const { return m_is_query_output; }

  // The flags take part in the ordering: do not change a location inside a set.
  void SetIsQueryInput(bool value) { m_is_query_input = value; }
  void SetIsQueryOutput(bool value) { m_is_query_output = value; }

  // ZQL path, workspace and OS path all non-empty.
  bool IsValid() const;
  // IsValid and line, column and statement number all non-zero.
  bool IsValidStatement() const;

  // ZQL path (the string comparison's own result), then line, column,
  // statement number, query input, query output. Workspace, OS path, range
  // and full statement name take no part.
  static int Compare(const CodeLoc& a, const CodeLoc& b);
  // Widens the character range to cover the other's when the other IsValid.
  void Extend(const CodeLoc& other);
  // Same workspace, ZQL path and statement number.
  bool IsSameStatement(const CodeLoc& other) const;

  // "CodeLoc" in the plan namespace.
  XmlQName GetXmlElementName() const override;

 protected:
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;
  void GenerateFullStatementName();

 private:
  std::string m_os_path;
  std::string m_workspace;
  std::string m_zql_path;
  unsigned int m_line = 0;
  unsigned int m_column = 0;
  unsigned int m_length = 0;
  unsigned int m_start_offset = 0;
  unsigned int m_statement = 0;
  bool m_is_query_input = false;
  bool m_is_query_output = false;
  std::string m_full_statement_name;
};

struct QZ_SYSTEM_EXPORT Less_CodeLoc {
  bool operator()(const CodeLoc& a, const CodeLoc& b) const { return CodeLoc::Compare(a, b) < 0; }
};

// Distinct locations in CodeLoc::Compare order; of two equal locations the one
// inserted first stays. The ordering flag is only stored for the set's users.
class QZ_SYSTEM_EXPORT CodeLoc_set {
 public:
  using Set = std::set<CodeLoc, Less_CodeLoc>;

  explicit CodeLoc_set(bool useForOrdering = true) : m_use_for_ordering(useForOrdering) {}
  CodeLoc_set(const CodeLoc& location, bool useForOrdering);
  CodeLoc_set(const Set& locations, bool useForOrdering);
  CodeLoc_set(const CodeLoc_set& other) = default;
  CodeLoc_set& operator=(const CodeLoc_set& other) = default;
  virtual ~CodeLoc_set() = default;

  // "CodeLocs" in the plan namespace.
  static XmlQName GetCodeLocsListName();

  const Set& GetCodeLocsSet() const { return m_locations; }
  Set& GetCodeLocsSet() { return m_locations; }
  bool GetUseCodeLocsForOrdering() const { return m_use_for_ordering; }
  void SetUseCodeLocsForOrdering(bool value) { m_use_for_ordering = value; }
  size_t GetSize() const { return m_locations.size(); }
  bool IsEmpty() const { return m_locations.empty(); }

  void Insert(const CodeLoc& location) { m_locations.insert(location); }
  void Insert(const Set& locations);

  // True when not asked, or when every location has line and column above 0.
  bool AreCodeLocsGood(bool needLineAndColumn) const;
  // Every location IsValid (true for an empty set).
  bool IsValid() const;
  // Compare of the first locations. Both sets must be non-empty.
  static int CompareFirsts(const CodeLoc_set& a, const CodeLoc_set& b);
  bool IsSameStatement(const CodeLoc& location) const;
  bool IsSameStatement(const CodeLoc_set& other) const;
  // The first location with line and column above 0, else the first location,
  // else the process-wide empty location. Valid until the set changes.
  const CodeLoc& GetGoodCodeLoc() const;
  // Set the flag on every location; locations made equal by it merge.
  void SetIsQueryInput(bool value);
  void SetIsQueryOutput(bool value);

  // The "CodeLocs" element with one "CodeLoc" per location.
  void XmlWrite(XmlWriterContext& context) const;
  // Adds the locations of a "CodeLocs" element (an empty element adds none)
  // to those already held. On failure the locations read so far stay.
  void XmlRead(XmlReaderContext& context);

 private:
  Set m_locations;
  bool m_use_for_ordering;
};

}  // namespace qz

#endif
