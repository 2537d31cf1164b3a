#ifndef QZ_MESSAGES_QZ_LOG_MESSAGE_DEFINITION_H
#define QZ_MESSAGES_QZ_LOG_MESSAGE_DEFINITION_H

#include <list>
#include <set>
#include <string>
#include <utility>

#include "qz_messages/qz_messages_export.h"

namespace qz {

// One numbered message of the catalogue: component, code, name, text with
// {Name} placeholders, description, help and a free severity word. The text is
// cut once, on construction, into literal runs and placeholder names.
// Immutable after construction apart from assignment; const members are
// safe to call from any number of threads.
class QZ_MESSAGES_EXPORT LogMessageDefinition {
 public:
  // A piece of the text and whether it is a placeholder name (without braces).
  using MessagePart = std::pair<std::string, bool>;
  using MessageParts = std::list<MessagePart>;

  LogMessageDefinition();
  // Copies the values and parses the text. A malformed text (an unclosed or
  // empty placeholder) is reported on standard error; construction still succeeds
  // and the parts end before the faulty brace.
  LogMessageDefinition(const char* component, unsigned int code, const char* name, const char* text,
                       const char* description, const char* help, const char* severity);
  LogMessageDefinition(const LogMessageDefinition& other);
  LogMessageDefinition& operator=(const LogMessageDefinition& other);
  virtual ~LogMessageDefinition();

  void Swap(LogMessageDefinition& other) noexcept;

  const std::string& GetComponent() const { return m_component; }
  int GetMessageCode() const { return static_cast<int>(m_code); }
  const std::string& GetName() const { return m_name; }
  const std::string& GetMessageText() const { return m_text; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetHelp() const { return m_help; }
  const std::string& GetSeverity() const { return m_severity; }
  // True when the text has a placeholder of exactly this name (case counts).
  bool HasParam(const std::string& name) const { return m_params.count(name) != 0; }
  const MessageParts& GetMessageParts() const { return m_parts; }
  const std::set<std::string>& GetParams() const { return m_params; }

 private:
  void ParseMessage();

  std::string m_component;
  unsigned int m_code = 0;
  std::string m_name;
  std::string m_text;
  std::string m_description;
  std::string m_help;
  std::string m_severity;
  MessageParts m_parts;
  std::set<std::string> m_params;
};

}  // namespace qz

#endif
