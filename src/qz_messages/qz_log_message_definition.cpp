#include "qz_messages/qz_log_message_definition.h"

#include <iostream>

namespace qz {

LogMessageDefinition::LogMessageDefinition() = default;

LogMessageDefinition::LogMessageDefinition(const char* component, unsigned int code, const char* name,
                                           const char* text, const char* description, const char* help,
                                           const char* severity)
    : m_component(component),
      m_code(code),
      m_name(name),
      m_text(text),
      m_description(description),
      m_help(help),
      m_severity(severity) {
  ParseMessage();
}

LogMessageDefinition::LogMessageDefinition(const LogMessageDefinition& other) = default;

LogMessageDefinition& LogMessageDefinition::operator=(const LogMessageDefinition& other) {
  LogMessageDefinition copy(other);
  Swap(copy);
  return *this;
}

LogMessageDefinition::~LogMessageDefinition() = default;

void LogMessageDefinition::Swap(LogMessageDefinition& other) noexcept {
  m_component.swap(other.m_component);
  std::swap(m_code, other.m_code);
  m_name.swap(other.m_name);
  m_text.swap(other.m_text);
  m_description.swap(other.m_description);
  m_help.swap(other.m_help);
  m_severity.swap(other.m_severity);
  m_parts.swap(other.m_parts);
  m_params.swap(other.m_params);
}

// A "{" opens a placeholder that the next "}" closes; a backslash right before
// a "{" makes it literal (both characters stay in the text).
void LogMessageDefinition::ParseMessage() {
  const std::string& text = m_text;
  std::string literal;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type open = text.find('{', start);
    if (open == std::string::npos) break;
    if (open > 0 && text[open - 1] == '\\') {
      literal.append(text, start, open + 1 - start);
      start = open + 1;
      continue;
    }
    literal.append(text, start, open - start);
    if (!literal.empty()) {
      m_parts.emplace_back(literal, false);
      literal.clear();
    }
    std::string::size_type close = text.find('}', open + 1);
    if (close == std::string::npos || close == open + 1) {
      std::cerr << "Mailformed error message string \"" << text << "\", component: \"" << m_component
                << "\", code: " << m_code << std::endl;
      return;
    }
    std::string name = text.substr(open + 1, close - open - 1);
    m_params.insert(name);
    m_parts.emplace_back(std::move(name), true);
    start = close + 1;
  }
  literal.append(text, start, std::string::npos);
  if (!literal.empty()) m_parts.emplace_back(std::move(literal), false);
}

}  // namespace qz
