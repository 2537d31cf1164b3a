#include "qz_system/qz_codeloc.h"

#include "qz_system/qz_static_object.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

StaticObject<CodeLoc> g_empty_codeloc(0);

const CodeLoc& EmptyCodeLoc() {
  if (const CodeLoc* empty = g_empty_codeloc.Get()) return *empty;
  // Outside the static objects' lifetime (start-up, shutdown) a set without
  // locations still needs something to answer.
  static const CodeLoc fallback;
  return fallback;
}

XmlQName PlanName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }

void WriteChild(XmlWriterContext& context, const char* localName, const std::string& value) {
  context.WriteStartElement(PlanName(localName));
  context.WriteEndElement(value);
}

// The full name of a statement URI: workspace, the module names of the path
// (empty pieces dropped), then the statement number.
std::string StatementFullName(const std::string& workspace, const std::string& zqlPath, unsigned long long number) {
  std::string name = workspace;
  name += '/';
  size_t start = 0;
  while (start <= zqlPath.size()) {
    size_t end = zqlPath.find('/', start);
    if (end == std::string::npos) end = zqlPath.size();
    if (end > start) {
      name.append(zqlPath, start, end - start);
      name += '/';
    }
    start = end + 1;
  }
  name += ToStringInternal(number);
  return name;
}

int CompareNumbers(unsigned int a, unsigned int b) { return a < b ? -1 : (a > b ? 1 : 0); }
int CompareFlags(bool a, bool b) { return a == b ? 0 : (a ? 1 : -1); }

}  // namespace

// ---- CodeLoc

CodeLoc::CodeLoc() = default;

CodeLoc::CodeLoc(unsigned int line, unsigned int column, unsigned int length, unsigned int startOffset,
                 unsigned int statementNumber, const std::string& zqlPath, const std::string& workspace,
                 const std::string& osPath)
    : m_os_path(osPath),
      m_workspace(workspace),
      m_zql_path(zqlPath),
      m_line(line),
      m_column(column),
      m_length(length),
      m_start_offset(startOffset),
      m_statement(statementNumber) {
  GenerateFullStatementName();
}

CodeLoc::CodeLoc(const std::string& zqlPath, const std::string& workspace, const std::string& osPath)
    : m_os_path(osPath), m_workspace(workspace), m_zql_path(zqlPath) {
  GenerateFullStatementName();
}

CodeLoc::CodeLoc(const CodeLoc& other)
    : MultyThreadObject(),
      XmlObject(other),
      m_os_path(other.m_os_path),
      m_workspace(other.m_workspace),
      m_zql_path(other.m_zql_path),
      m_line(other.m_line),
      m_column(other.m_column),
      m_length(other.m_length),
      m_start_offset(other.m_start_offset),
      m_statement(other.m_statement),
      m_is_query_input(other.m_is_query_input),
      m_is_query_output(other.m_is_query_output),
      m_full_statement_name(other.m_full_statement_name) {}

CodeLoc& CodeLoc::operator=(const CodeLoc& other) {
  if (this == &other) return *this;
  m_os_path = other.m_os_path;
  m_workspace = other.m_workspace;
  m_zql_path = other.m_zql_path;
  m_line = other.m_line;
  m_column = other.m_column;
  m_length = other.m_length;
  m_start_offset = other.m_start_offset;
  m_statement = other.m_statement;
  m_is_query_input = other.m_is_query_input;
  m_is_query_output = other.m_is_query_output;
  m_full_statement_name = other.m_full_statement_name;
  return *this;
}

bool CodeLoc::IsValid() const { return !m_zql_path.empty() && !m_workspace.empty() && !m_os_path.empty(); }

bool CodeLoc::IsValidStatement() const { return IsValid() && m_line != 0 && m_column != 0 && m_statement != 0; }

int CodeLoc::Compare(const CodeLoc& a, const CodeLoc& b) {
  if (int paths = a.m_zql_path.compare(b.m_zql_path)) return paths;
  if (int c = CompareNumbers(a.m_line, b.m_line)) return c;
  if (int c = CompareNumbers(a.m_column, b.m_column)) return c;
  if (int c = CompareNumbers(a.m_statement, b.m_statement)) return c;
  if (int c = CompareFlags(a.m_is_query_input, b.m_is_query_input)) return c;
  return CompareFlags(a.m_is_query_output, b.m_is_query_output);
}

void CodeLoc::Extend(const CodeLoc& other) {
  if (!other.IsValid()) return;
  if (other.m_start_offset < m_start_offset) {
    m_length += m_start_offset - other.m_start_offset;
    m_start_offset = other.m_start_offset;
  }
  const unsigned int otherEnd = other.m_start_offset + other.m_length;
  if (otherEnd > m_start_offset + m_length) m_length = otherEnd - m_start_offset;
}

bool CodeLoc::IsSameStatement(const CodeLoc& other) const {
  return m_workspace == other.m_workspace && m_zql_path == other.m_zql_path && m_statement == other.m_statement;
}

XmlQName CodeLoc::GetXmlElementName() const { return PlanName("CodeLoc"); }

void CodeLoc::GenerateFullStatementName() {
  m_full_statement_name = StatementFullName(m_workspace, m_zql_path, m_statement);
}

void CodeLoc::DoReadContent(XmlReaderContext& context) {
  XmlObject::DoReadContent(context);
  m_workspace = context.ReadElementValue<std::string>(PlanName("Workspace"), std::string());
  m_zql_path = context.ReadElementValue<std::string>(PlanName("ZqlPath"), std::string());
  m_os_path = context.ReadElementValue<std::string>(PlanName("OsPath"), std::string());
  m_line = context.ReadElementValue<unsigned int>(PlanName("LineNum"), 0u);
  m_column = context.ReadElementValue<unsigned int>(PlanName("ColNum"), 0u);
  m_statement = context.ReadElementValue<unsigned int>(PlanName("StatementNum"), 0u);
  m_is_query_input = context.ReadElementValue<bool>(PlanName("IsQueryInput"), false);
  m_is_query_output = context.ReadElementValue<bool>(PlanName("IsQueryOutput"), false);
  // The range is not part of the XML form.
  m_length = 0;
  m_start_offset = 0;
  GenerateFullStatementName();
}

void CodeLoc::DoWriteContent(XmlWriterContext& context) const {
  WriteChild(context, "Workspace", m_workspace);
  WriteChild(context, "ZqlPath", m_zql_path);
  WriteChild(context, "OsPath", m_os_path);
  WriteChild(context, "LineNum", ToStringInternal(m_line));
  WriteChild(context, "ColNum", ToStringInternal(m_column));
  WriteChild(context, "StatementNum", ToStringInternal(m_statement));
  if (m_is_query_input) WriteChild(context, "IsQueryInput", "true");
  if (m_is_query_output) WriteChild(context, "IsQueryOutput", "true");
}

// ---- CodeLoc_set

CodeLoc_set::CodeLoc_set(const CodeLoc& location, bool useForOrdering) : m_use_for_ordering(useForOrdering) {
  m_locations.insert(location);
}

CodeLoc_set::CodeLoc_set(const Set& locations, bool useForOrdering)
    : m_locations(locations), m_use_for_ordering(useForOrdering) {}

XmlQName CodeLoc_set::GetCodeLocsListName() { return PlanName("CodeLocs"); }

void CodeLoc_set::Insert(const Set& locations) {
  for (const CodeLoc& location : locations) m_locations.insert(location);
}

bool CodeLoc_set::AreCodeLocsGood(bool needLineAndColumn) const {
  if (!needLineAndColumn) return true;
  for (const CodeLoc& location : m_locations) {
    if (location.GetLineNumber() == 0 || location.GetColumnNumber() == 0) return false;
  }
  return true;
}

bool CodeLoc_set::IsValid() const {
  for (const CodeLoc& location : m_locations) {
    if (!location.IsValid()) return false;
  }
  return true;
}

int CodeLoc_set::CompareFirsts(const CodeLoc_set& a, const CodeLoc_set& b) {
  return CodeLoc::Compare(*a.m_locations.begin(), *b.m_locations.begin());
}

bool CodeLoc_set::IsSameStatement(const CodeLoc& location) const {
  for (const CodeLoc& mine : m_locations) {
    if (mine.IsSameStatement(location)) return true;
  }
  return false;
}

bool CodeLoc_set::IsSameStatement(const CodeLoc_set& other) const {
  for (const CodeLoc& theirs : other.m_locations) {
    if (IsSameStatement(theirs)) return true;
  }
  return false;
}

const CodeLoc& CodeLoc_set::GetGoodCodeLoc() const {
  for (const CodeLoc& location : m_locations) {
    if (location.GetLineNumber() > 0 && location.GetColumnNumber() > 0) return location;
  }
  if (!m_locations.empty()) return *m_locations.begin();
  return EmptyCodeLoc();
}

void CodeLoc_set::SetIsQueryInput(bool value) {
  Set rebuilt;
  for (CodeLoc location : m_locations) {
    location.SetIsQueryInput(value);
    rebuilt.insert(location);
  }
  m_locations.swap(rebuilt);
}

void CodeLoc_set::SetIsQueryOutput(bool value) {
  Set rebuilt;
  for (CodeLoc location : m_locations) {
    location.SetIsQueryOutput(value);
    rebuilt.insert(location);
  }
  m_locations.swap(rebuilt);
}

void CodeLoc_set::XmlWrite(XmlWriterContext& context) const {
  context.WriteStartElement(GetCodeLocsListName());
  for (const CodeLoc& location : m_locations) location.XmlWrite(context);
  context.WriteEndElement(std::string());
}

void CodeLoc_set::XmlRead(XmlReaderContext& context) {
  const XmlQName name = GetCodeLocsListName();
  context.EnsureStartElement(name);
  if (!context.IsEndElement()) {
    context.FindNextElement();
    const XmlQName locationName = CodeLoc().GetXmlElementName();
    while (context.IsStartElement()) {
      context.EnsureStartElement(locationName);
      CodeLoc location;
      location.XmlRead(context);
      m_locations.insert(location);
    }
  }
  context.EnsureEndElement(name);
  context.FindNextElement();
}

}  // namespace qz
