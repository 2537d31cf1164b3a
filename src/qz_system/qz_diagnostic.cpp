#include "qz_system/qz_diagnostic.h"

#include <cstring>
#include <sstream>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const char* const kLocationNames[] = {"ZqlName", "Line", "Column", "Text", "Workspace"};

bool IsLocationName(const std::string& name) {
  for (const char* location : kLocationNames) {
    if (name == location) return true;
  }
  return false;
}

const std::string* Find(const std::map<std::string, std::string>& values, const char* name) {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

// Tabs to the next multiple of 8 (counted on the expanded line), after the
// carriage returns at the end are gone.
std::string ExpandSourceLine(std::string line) {
  while (!line.empty() && line.back() == '\r') line.pop_back();
  std::string expanded;
  expanded.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      do {
        expanded += ' ';
      } while (expanded.size() % 8 != 0);
    } else {
      expanded += c;
    }
  }
  return expanded;
}

bool StartsWith(const std::string& text, const char* word) { return text.compare(0, std::strlen(word), word) == 0; }

// The first occurrence of the word is at position 0 or 1: the text after it
// in `rest`, or false.
bool TakeNearStart(std::string& rest, const char* word) {
  const size_t at = rest.find(word);
  if (at != 0 && at != 1) return false;
  rest.erase(0, at + std::strlen(word));
  return true;
}

}  // namespace

// ---- Levels, names and the log stack

constinit const Diagnostic::Level Diagnostic::Level::Info("Information");
constinit const Diagnostic::Level Diagnostic::Level::Warn("Warning");
constinit const Diagnostic::Level Diagnostic::Level::Error("Error");
constinit const Diagnostic::Level Diagnostic::Level::Fatal("Fatal Error");

bool Diagnostic::Level::operator==(const Level& other) const { return std::strcmp(m_name, other.m_name) == 0; }

const char* const Diagnostic::NameSpaceURI = QZ_NAMESPACE_URI_BASE "/schema/diagnostic/2004/12";
const XmlQName Diagnostic::QName("Diagnostic", NameSpaceURI, "");
const XmlQName Diagnostic::DefinitionQName("Definition", NameSpaceURI, "");
const XmlQName Diagnostic::ValuesQName("Values", NameSpaceURI, "");
const XmlQName Diagnostic::ValueQName("Value", NameSpaceURI, "");
const XmlQName Diagnostic::NameQName("Name", NameSpaceURI, "");
const XmlQName Diagnostic::MoreInfoQName("MoreInfo", NameSpaceURI, "");

StaticObject<ThreadLocalObject<Diagnostic::LogStack>> Diagnostic::m_log_stack(0);

// ---- DiagnosticDefinition

DiagnosticDefinition::DiagnosticDefinition(const std::string& component, const std::string& name,
                                           const std::string& number, Diagnostic::Level level,
                                           const std::string& text, const std::string& description)
    : m_component(component), m_name(name), m_number(number), m_level(level), m_text(text),
      m_description(description) {
  if (level == Diagnostic::Level::Warn) {
    m_level_prefix = "Warning: ";
  } else if (level == Diagnostic::Level::Error || level == Diagnostic::Level::Fatal) {
    m_level_prefix = "Error: ";
  }
  size_t p = 0;
  while (p < m_text.size()) {
    const size_t at = m_text.find_first_of("|{", p);
    if (at == std::string::npos) break;
    if (m_text[at] == '|') {
      p = at + 2;  // the next character is literal
      continue;
    }
    const size_t close = m_text.find('}', at + 1);
    if (close == std::string::npos) break;
    m_variables.insert(m_text.substr(at + 1, close - at - 1));
    p = close + 1;
  }
}

std::string DiagnosticDefinition::GetTextForLog() const { return m_component + m_number + ":" + m_text; }

// ---- Diagnostic

Diagnostic::Diagnostic() = default;

Diagnostic::Diagnostic(const DiagnosticDefinition* definition) : m_definition(definition) {}

Diagnostic::Diagnostic(const DiagnosticDefinition* definition, const Values& values) : m_definition(definition) {
  Add(values);
}

Diagnostic::Diagnostic(const Diagnostic& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), XmlSimpleObject<Diagnostic, AliasTarget, XmlPtrObject>() {
  CopyFields(other);
}

Diagnostic& Diagnostic::operator=(const Diagnostic& other) {
  if (this != &other) CopyFields(other);
  return *this;
}

Diagnostic::~Diagnostic() = default;

void Diagnostic::CopyFields(const Diagnostic& other) {
  m_definition = other.m_definition;
  m_text = other.m_text;
  m_values = other.m_values;
  m_definition_values = other.m_definition_values;
  m_extra_values = other.m_extra_values;
  m_sub_diagnostics = other.m_sub_diagnostics;
  m_line_col_check = other.m_line_col_check;
}

const DiagnosticDefinition& Diagnostic::RequireDefinition() const {
  if (m_definition == nullptr) {
    QZ_LOG_THROW(this, "The diagnostic has no definition", Error) {}
  }
  return *m_definition;
}

bool Diagnostic::IsDefinitionName(const std::string& name) const {
  return RequireDefinition().GetVariables().count(name) != 0;
}

Diagnostic& Diagnostic::Add(const std::string& name, const std::string& value) {
  const bool definitionName = IsDefinitionName(name) || IsLocationName(name);
  m_text.clear();
  m_values.emplace_back(name, value);
  if (definitionName) {
    m_definition_values[name] = value;
  } else {
    m_extra_values.emplace_back(name, value);
  }
  return *this;
}

Diagnostic& Diagnostic::Add(const Values& values) {
  RequireDefinition();
  m_text.clear();
  m_values.insert(m_values.end(), values.begin(), values.end());
  for (const auto& [name, value] : values) {
    if (IsDefinitionName(name)) {
      m_definition_values.emplace(name, value);  // an earlier value stays
    } else {
      m_extra_values.emplace_back(name, value);
    }
  }
  return *this;
}

void Diagnostic::SetValues(const Values& values) {
  RequireDefinition();
  m_values.clear();
  Add(values);
}

void Diagnostic::ClearValues() {
  m_values.clear();
  m_definition_values.clear();
  m_extra_values.clear();
}

Diagnostic& Diagnostic::Add(PtrView<Diagnostic> sub) {
  m_sub_diagnostics.emplace_back(sub);
  return *this;
}

std::string Diagnostic::FindValue(const std::string& name) const {
  auto it = m_definition_values.find(name);
  return it == m_definition_values.end() ? std::string() : it->second;
}

bool Diagnostic::SetLineColCheck(bool check) {
  const bool previous = m_line_col_check;
  m_line_col_check = check;
  return previous;
}

const std::string& Diagnostic::Text(bool showCaret) const {
  if (m_text.empty()) FillText(showCaret);
  return m_text;
}

void Diagnostic::FillText(bool showCaret) const {
  const DiagnosticDefinition& definition = RequireDefinition();
  const std::map<std::string, std::string>& values = m_definition_values;
  std::ostringstream out;

  // The location header; a diagnostic without location values starts with an
  // empty line.
  if (const std::string* module = Find(values, "ZqlName")) out << "In Module \"" << *module << '"';
  if (const std::string* line = Find(values, "Line")) out << " line " << *line;
  if (const std::string* column = Find(values, "Column")) out << " col " << *column;
  if (const std::string* workspace = Find(values, "Workspace")) out << " in " << *workspace;
  out << '\n';

  const std::string prefix = definition.GetComponent() + definition.GetNumber() + ":";
  out << prefix;
  const auto prefixLength = static_cast<unsigned int>(prefix.size());
  Append(out, prefixLength + 1, prefixLength);

  if (const std::string* source = Find(values, "Text")) {
    const std::string expanded = ExpandSourceLine(*source);
    out << '"' << expanded << "\"\n";
    const std::string* column = Find(values, "Column");
    unsigned int caret = 0;
    if (showCaret && column != nullptr && FromStringNoThrow(column->c_str(), caret) && caret >= 1 &&
        caret <= expanded.size()) {
      // The opening quote stands before the first character, so C blanks put
      // the caret under the C-th character.
      out << std::string(caret, ' ') << "^\n";
    }
  }

  for (const Ptr<Diagnostic>& sub : m_sub_diagnostics) sub->Append(out, prefixLength + 1, 0);
  m_text = out.str();
}

void Diagnostic::Append(std::ostream& out, unsigned int indent, unsigned int prefixLength) const {
  const DiagnosticDefinition& definition = RequireDefinition();
  out << std::string(indent - prefixLength, ' ');
  if (prefixLength == 0) {
    std::string place;
    auto part = [&place](const std::string& text) {
      if (!place.empty()) place += ", ";
      place += text;
    };
    if (const std::string* module = Find(m_definition_values, "ZqlName")) part("\"" + *module + "\"");
    if (const std::string* line = Find(m_definition_values, "Line")) part("line " + *line);
    if (const std::string* column = Find(m_definition_values, "Column")) part("column " + *column);
    if (!place.empty()) out << place << ": ";
  }
  out << definition.GetLevelPrefix();
  AppendText(out, definition.GetText(), m_definition_values);
  out << '\n';
  AppendExtra(out, indent, m_extra_values);
}

void Diagnostic::AppendText(std::ostream& out, const std::string& text,
                            const std::map<std::string, std::string>& values) {
  QZ_TRACE_FUNCTION(nullptr) {}
  size_t p = 0;
  while (p < text.size()) {
    const size_t at = text.find_first_of("|{", p);
    if (at == std::string::npos) {
      out << text.substr(p);
      return;
    }
    if (text[at] == '|') {
      if (at + 1 == text.size()) {
        out << text.substr(p);  // a final "|" stays
        return;
      }
      out << text.substr(p, at - p) << text[at + 1];
      p = at + 2;
      continue;
    }
    out << text.substr(p, at - p);
    const size_t close = text.find('}', at + 1);
    if (close == std::string::npos) {
      out << text.substr(at);
      return;
    }
    const std::string name = text.substr(at + 1, close - at - 1);
    p = close + 1;
    auto it = values.find(name);
    if (it != values.end()) {
      out << it->second;
    } else {
      out << "unknown " << name;
    }
  }
}

void Diagnostic::AppendExtra(std::ostream& out, unsigned int indent, const Values& extras) {
  for (const auto& [name, value] : extras) {
    out << std::string(indent, ' ') << name << " = \"" << value << "\"\n";
  }
}

void Diagnostic::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  const DiagnosticDefinition& definition = RequireDefinition();
  context.WriteStartElement(DefinitionQName);
  context.WriteEndElement(definition.GetComponent() + definition.GetNumber());
  context.WriteStartElement(ValuesQName);
  // The form's attribute is unprefixed, so in no namespace: the exported
  // name is in the diagnostic namespace, the attribute is written bare.
  const XmlQName bareName(NameQName.GetLocalName(), std::string(), std::string());
  for (const auto& [name, value] : m_values) {
    context.WriteStartElement(ValueQName);
    context.WriteAttribute(bareName, name);
    context.WriteEndElement(value);
  }
  context.WriteEndElement(std::string());
  if (!m_sub_diagnostics.empty()) {
    context.WriteStartElement(MoreInfoQName);
    for (const Ptr<Diagnostic>& sub : m_sub_diagnostics) sub->XmlWrite(context);
    context.WriteEndElement(std::string());
  }
}

void Diagnostic::DeliverToLog(Ptr<const Diagnostic> diagnostic) {
  ThreadLocalObject<LogStack>* stacks = m_log_stack.Get();
  LogStack* stack = stacks != nullptr ? &stacks->Get() : nullptr;
  if (stack == nullptr || stack->empty()) {
    // Dropping the report would let work go on past a fatal diagnostic.
    QZ_LOG_THROW(diagnostic.Get(), "There is no diagnostic log on this thread", Error) {
      const DiagnosticDefinition* definition = diagnostic->GetDefinition();
      log["Diagnostic"] = definition != nullptr ? definition->GetComponent() + definition->GetNumber() : "";
    }
  }
  stack->back()->Add(diagnostic);
}

void Diagnostic::WriteToLog() const { DeliverToLog(Ptr<const Diagnostic>(this)); }

// ---- LogHelper

Diagnostic::LogHelper::LogHelper(DiagnosticLog_Base* log) {
  if (ThreadLocalObject<LogStack>* stacks = m_log_stack.Get()) stacks->Get().push_back(log);
}

Diagnostic::LogHelper::~LogHelper() {
  if (ThreadLocalObject<LogStack>* stacks = m_log_stack.Get()) {
    LogStack& stack = stacks->Get();
    if (!stack.empty()) stack.pop_back();
  }
}

// ---- DiagnosticLog_Base and its targets

void DiagnosticLog_Base::Add(const Diagnostic* diagnostic) {
  // Without a definition nothing is counted, and the rendering throws.
  const DiagnosticDefinition* definition = diagnostic->GetDefinition();
  const Diagnostic::Level level = definition != nullptr ? definition->GetLevel() : Diagnostic::Level();
  if (level == Diagnostic::Level::Warn) {
    ++m_warn_count;
  } else if (level == Diagnostic::Level::Error || level == Diagnostic::Level::Fatal) {
    ++m_error_count;
  }
  DoAdd(diagnostic);
  if (level == Diagnostic::Level::Fatal) throw ExceptionType("Fatal Diagnostic");
}

void DiagnosticLog_Base::Clear() {
  m_warn_count = 0;
  m_error_count = 0;
  DoClear();
}

void AppendDiagnosticText(std::string& target, const std::string& text) {
  target += text;
  target += '\n';
}

void AppendDiagnosticText(std::ostream& target, const std::string& text) { target << text << '\n'; }

void ClearDiagnosticTarget(std::string& target) { target.clear(); }

void ClearDiagnosticTarget(std::ostream& target) {
  target.flush();
  target.seekp(0);
}

// ---- DiagnosticHelper

DiagnosticHelper::DiagnosticHelper(const DiagnosticDefinition* definition, bool addToLog)
    : m_diagnostic(new Diagnostic(definition)), m_add_to_log(addToLog) {
  m_diagnostic->SetLineColCheck(true);
}

DiagnosticHelper::~DiagnosticHelper() = default;

void DiagnosticHelper::next() {
  m_first = false;
  done();
}

void DiagnosticHelper::done() {
  if (m_add_to_log) Diagnostic::DeliverToLog(Ptr<const Diagnostic>(m_diagnostic.Get()));
}

void DiagnosticHelper::AddLocationInfo(const CodeLoc& location) {
  if (!location.GetZqlPath().empty()) m_diagnostic->Add("ZqlName", location.GetZqlPath());
  if (!location.GetWorkspaceName().empty()) m_diagnostic->Add("Workspace", location.GetWorkspaceName());
  if (location.GetLineNumber() != 0 && location.GetColumnNumber() != 0) {
    m_diagnostic->Add("Line", ToStringInternal(location.GetLineNumber()));
    m_diagnostic->Add("Column", ToStringInternal(location.GetColumnNumber()));
  }
}

void DiagnosticHelper::AddLocationInfo(const CodeLoc_set& locations) {
  if (!locations.IsEmpty()) AddLocationInfo(locations.GetGoodCodeLoc());
}

// ---- ZQL_Location

ZQL_Location::ZQL_Location(std::string text) {
  if (text.empty()) return;
  size_t end = text.find('\r');
  if (end == std::string::npos) end = text.find('\n');
  std::string rest = end == std::string::npos ? text : text.substr(0, end);

  if (StartsWith(rest, "In ")) {
    rest.erase(0, 3);
    const size_t space = rest.find(' ');
    if (space == std::string::npos) return;
    m_sub_type = rest.substr(0, space);
    rest.erase(0, space + 1);
    if (StartsWith(rest, "NOSUCHMODULE")) {
      rest.erase(0, 12);
    } else if (StartsWith(rest, "\"")) {
      rest.erase(0, 1);
      const size_t quote = rest.find('"');
      if (quote == std::string::npos) {
        m_sub_type_name = rest;
      } else {
        m_sub_type_name = rest.substr(0, quote);
        rest.erase(0, quote + 1);
      }
    }
  }
  // Line and column end at the next blank; without one the text ends there.
  const std::pair<const char*, std::string*> numbers[] = {{"line ", &m_line}, {"col ", &m_column}};
  for (const auto& [word, field] : numbers) {
    if (!TakeNearStart(rest, word)) continue;
    const size_t space = rest.find(' ');
    if (space == std::string::npos) {
      *field = rest;
      return;
    }
    *field = rest.substr(0, space);
    rest.erase(0, space + 1);
  }
  if (TakeNearStart(rest, "in ")) m_workspace = rest;
}

}  // namespace qz
