#include "qz_system/qz_exception.h"

#include "qz_system/qz_log_manager.h"

namespace qz {

ExceptionType::ExceptionType() = default;

ExceptionType::ExceptionType(const std::string& message) : m_message(message) {}

ExceptionType::ExceptionType(const LogMessage& message) { AddMessage(message); }

ExceptionType::ExceptionType(PtrView<LogMessageList> messages) : m_messages(messages) {}

ExceptionType::ExceptionType(const ExceptionType& other)
    : std::exception(),
      m_text(other.m_text),
      m_message(other.m_message),
      m_values(other.m_values),
      m_messages(other.m_messages) {}

ExceptionType& ExceptionType::operator=(const ExceptionType& other) {
  ExceptionType copy(other);
  Swap(copy);
  return *this;
}

ExceptionType::~ExceptionType() = default;

void ExceptionType::Swap(ExceptionType& other) noexcept {
  m_text.swap(other.m_text);
  m_message.swap(other.m_message);
  m_values.swap(other.m_values);
  std::swap(m_messages, other.m_messages);
}

void ExceptionType::EnsureList() const {
  if (!m_messages) m_messages = new LogMessageList();
}

void ExceptionType::AddMessage(const LogMessage& message) const {
  EnsureList();
  for (const auto& [name, value] : message.GetValues()) m_values[name] = value.str();
  m_messages->push_back(message);
}

PtrView<LogMessageList> ExceptionType::GetMessageList() const {
  EnsureList();
  return m_messages;
}

unsigned int ExceptionType::GetErrorCode() const {
  if (!m_messages || m_messages->empty()) return 0;
  const LogMessageSite* site = m_messages->front().GetSite();
  if (site == nullptr || site->GetDefinition() == nullptr) return 0;
  return static_cast<unsigned int>(site->GetDefinition()->GetMessageCode());
}

const char* ExceptionType::what() const noexcept {
  if (!m_text.empty()) return m_text.c_str();
  try {
    if (m_messages && !m_messages->empty()) {
      m_text = m_messages->WriteMessage(LogLayout::Get("Text", LogMessageDetailsLevel::Brief), "\n");
    } else {
      m_text = m_message;
    }
  } catch (...) {
    // what() must not throw; an unformattable exception reads as its plain message.
    return m_message.c_str();
  }
  return m_text.c_str();
}

}  // namespace qz
