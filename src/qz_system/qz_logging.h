#ifndef QZ_SYSTEM_QZ_LOGGING_H
#define QZ_SYSTEM_QZ_LOGGING_H

// Log statements. A statement names a catalogue getter or a literal text, a
// level and the reporting object, and fills named values in its body:
//
//   QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
//     log["Filename"] = path;
//     log["Reason"] = reason;
//   }
//
// QZ_LOG writes only when the level is wanted (the body is not run otherwise);
// QZ_LOG_THROW writes, flushes and throws qz::ExceptionType; QZ_LOG_THROW_MORE
// adds the message to a caught exception and throws it when asked;
// QZ_LOG_TO_LIST appends it to a message list; QZ_TRACE_FUNCTION writes an
// entry and an exit line around the rest of the scope.

#include <atomic>
#include <cstdint>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_static_object.h"

namespace qz {

// Writes the message.
class QZ_SYSTEM_EXPORT LogAction_Log {
 public:
  LogAction_Log(const LogMessageSite* site, const void* object) : m_message(site, object) {}
  bool IsFirst() const { return m_first; }
  void Next();
  LogMessageValue& operator[](const char* name) { return m_message[name]; }

 private:
  LogMessage m_message;
  bool m_first = true;
};

// Writes the message, flushes the log and throws it as qz::ExceptionType.
class QZ_SYSTEM_EXPORT LogAction_LogAndThrow {
 public:
  LogAction_LogAndThrow(const LogMessageSite* site, const void* object) : m_message(site, object) {}
  bool IsFirst() const { return m_first; }
  [[noreturn]] void Next();
  LogMessageValue& operator[](const char* name) { return m_message[name]; }

 private:
  ExceptionType m_exception;
  LogMessage m_message;
  bool m_first = true;
};

// Writes and flushes the message and adds it to a caught exception; throws a
// copy of that exception when `throwIt` is true.
class QZ_SYSTEM_EXPORT LogAction_LogAndThrowMore {
 public:
  LogAction_LogAndThrowMore(const LogMessageSite* site, const void* object, ExceptionType& exception, bool throwIt)
      : m_message(site, object), m_exception(exception), m_throw(throwIt) {}
  bool IsFirst() const { return m_first; }
  void Next();
  LogMessageValue& operator[](const char* name) { return m_message[name]; }

 private:
  LogMessage m_message;
  bool m_first = true;
  ExceptionType& m_exception;
  bool m_throw;
};

// Writes the message and appends a copy to the caller's list, creating the
// list when the pointer is null. Never throws the message.
class QZ_SYSTEM_EXPORT LogAction_LogAndAddToMsgList {
 public:
  LogAction_LogAndAddToMsgList(const LogMessageSite* site, const void* object, Ptr<LogMessageList>& list)
      : m_message(site, object), m_list(list) {}
  bool IsFirst() const { return m_first; }
  void Next();
  LogMessageValue& operator[](const char* name) { return m_message[name]; }

 private:
  LogMessage m_message;
  bool m_first = true;
  Ptr<LogMessageList>& m_list;
};

// The message of a traced scope: written at entry, and again with the exit
// site when the variable is destroyed (also when an exception passes).
class QZ_SYSTEM_EXPORT LogTraceVar : public QZMemoryObject {
 public:
  LogTraceVar(const LogMessageSite* entrySite, const LogMessageSite* exitSite, const void* object)
      : m_message(entrySite, object), m_exit_site(exitSite) {}
  LogTraceVar(const LogTraceVar&) = delete;
  LogTraceVar& operator=(const LogTraceVar&) = delete;
  ~LogTraceVar();

  LogMessage& GetMessage() { return m_message; }

 private:
  LogMessage m_message;
  const LogMessageSite* m_exit_site;
};

class QZ_SYSTEM_EXPORT LogAction_Trace {
 public:
  explicit LogAction_Trace(LogTraceVar& var) : m_var(var) {}
  bool IsFirst() const { return m_first; }
  void Next();
  LogMessageValue& operator[](const char* name) { return m_var.GetMessage()[name]; }

 private:
  LogTraceVar& m_var;
  bool m_first = true;
};

// Keeps one trace variable for a scope; resetting deletes the previous one
// (writing its exit line).
class QZ_SYSTEM_EXPORT LogTraceVarHolder {
 public:
  LogTraceVarHolder() = default;
  LogTraceVarHolder(const LogTraceVarHolder&) = delete;
  LogTraceVarHolder& operator=(const LogTraceVarHolder&) = delete;
  ~LogTraceVarHolder() { Reset(nullptr); }

  void Reset(LogTraceVar* var);
  LogTraceVar* Get() const { return m_var; }

 private:
  LogTraceVar* m_var = nullptr;
};

namespace detail {

// The function-local site of one statement, prepared once under its OnceGuard
// word; a failed preparation is retried by the next execution.
template <class Def>
inline const LogMessageSite* PrepareSite(std::atomic<int32_t>& word, LogMessageSite& site, Def def,
                                         LogMessageLevel level, const char* function, const char* file, int line) {
  if (!OnceGuard::IsDone(word) || !site.IsPrepared()) {
    OnceGuard guard(word);
    if (!site.IsPrepared()) site.Prepare(def, level, function, file, line);
  }
  return &site;
}

}  // namespace detail
}  // namespace qz

#define QZ_LOG_SITE_(def, level)                                                                             \
  ([](const char* qz_function_) -> const ::qz::LogMessageSite* {                                            \
    static constinit std::atomic<int32_t> g_qz_log_lock_{0};                                                 \
    static ::qz::LogMessageSite qz_site_;                                                                     \
    return ::qz::detail::PrepareSite(g_qz_log_lock_, qz_site_, def, ::qz::LogMessageLevel::level, qz_function_, \
                                     __FILE__, __LINE__);                                                    \
  }(__PRETTY_FUNCTION__))

// Two loops rather than if/else, so the statement nests under a caller's if
// without a dangling else.
#define QZ_LOG(object, def, level)                                                                       \
  for (bool qz_log_wanted_ = ::qz::LogManager::Get().CheckLogLevel(::qz::LogMessageLevel::level); qz_log_wanted_; \
       qz_log_wanted_ = false)                                                                           \
    for (::qz::LogAction_Log log(QZ_LOG_SITE_(def, level), object); log.IsFirst(); log.Next())

#define QZ_LOG_THROW(object, def, level) \
  for (::qz::LogAction_LogAndThrow log(QZ_LOG_SITE_(def, level), object); log.IsFirst(); log.Next())

// Marks the end of a function whose last statement is a QZ_LOG_THROW.
#define QZ_UNREACHABLE() __builtin_unreachable()

#define QZ_LOG_THROW_MORE(object, def, level, exception, throwIt)                                              \
  for (::qz::LogAction_LogAndThrowMore log(QZ_LOG_SITE_(def, level), object, exception, throwIt); log.IsFirst(); \
       log.Next())

#define QZ_LOG_TO_LIST(object, def, level, list)                                                           \
  for (::qz::LogAction_LogAndAddToMsgList log(QZ_LOG_SITE_(def, level), object, list); log.IsFirst(); \
       log.Next())

#define QZ_TRACE_FUNCTION(object)                                                                       \
  ::qz::LogTraceVarHolder qz_trace_holder_;                                                              \
  if (::qz::LogManager::Get().CheckLogLevel(::qz::LogMessageLevel::Trace)) {                             \
    qz_trace_holder_.Reset(new ::qz::LogTraceVar(QZ_LOG_SITE_("TRACING_IN", Trace),                       \
                                                 QZ_LOG_SITE_("TRACING_OUT", Trace), object));           \
  }                                                                                                      \
  if (qz_trace_holder_.Get())                                                                            \
    for (::qz::LogAction_Trace log(*qz_trace_holder_.Get()); log.IsFirst(); log.Next())

#endif
