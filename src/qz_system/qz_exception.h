#ifndef QZ_SYSTEM_QZ_EXCEPTION_H
#define QZ_SYSTEM_QZ_EXCEPTION_H

#include <exception>
#include <map>
#include <string>

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// The system's one exception type. It carries what went wrong as log messages
// with named values; copies share the message list but not the values map.
// Thrown by value, caught by reference. An exception and the copies sharing its
// list must not be changed from two threads at once.
class QZ_SYSTEM_EXPORT ExceptionType : public std::exception {
 public:
  ExceptionType();
  explicit ExceptionType(const std::string& message);
  explicit ExceptionType(const LogMessage& message);
  // Uses the list itself (one more reference); its values are not copied.
  explicit ExceptionType(PtrView<LogMessageList> messages);
  ExceptionType(const ExceptionType& other);
  ExceptionType& operator=(const ExceptionType& other);
  virtual ~ExceptionType();

  void Swap(ExceptionType& other) noexcept;

  // Appends a copy of the message (creating the list) and merges its values,
  // a later value replacing an earlier one of the same name.
  void AddMessage(const LogMessage& message) const;
  // The list, created empty when there is none; never null.
  PtrView<LogMessageList> GetMessageList() const;
  // The catalogue code of the first message; 0 when there is none or it has no code.
  unsigned int GetErrorCode() const;
  const std::string& GetMessageW() const { return m_message; }
  const std::map<std::string, std::string>& GetVarValueMap() const { return m_values; }
  // The messages, one per line, as the text layout writes them at Brief detail,
  // or the plain message. Computed once: later messages do not change it.
  const char* what() const noexcept override;

 private:
  void EnsureList() const;

  mutable std::string m_text;
  std::string m_message;
  mutable std::map<std::string, std::string> m_values;
  mutable Ptr<LogMessageList> m_messages;
};

}  // namespace qz

#endif
