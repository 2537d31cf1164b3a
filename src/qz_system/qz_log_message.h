#ifndef QZ_SYSTEM_QZ_LOG_MESSAGE_H
#define QZ_SYSTEM_QZ_LOG_MESSAGE_H

// What a log statement reports: its static site (definition, level, place), the
// messages it emits with their named values, and lists of messages.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "qz_messages/qz_log_message_definition.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_to_string.h"

namespace qz {

// A smaller number is more severe; a message passes a threshold T when its
// level is at most T.
enum class LogMessageLevel : int {
  FatalError = -4,
  Error = -3,
  Warning = -2,
  Status = -1,
  Info = 0,
  Debug = 1,
  Debug2 = 2,
  Trace = 3,
};

enum class LogMessageDetailsLevel : int { Brief = -1, Normal = 0, Full = 1 };

// The text of one named value.
class QZ_SYSTEM_EXPORT LogMessageValue {
 public:
  LogMessageValue() = default;
  template <class T>
  LogMessageValue& operator=(const T& value) {
    m_value = ToString(value);
    return *this;
  }
  LogMessageValue& operator=(const char* value) {
    m_value = ToStringInternal(value);
    return *this;
  }
  const char* c_str() const { return m_value.c_str(); }
  const std::string& str() const { return m_value; }
  operator const std::string&() const { return m_value; }  // NOLINT

 private:
  std::string m_value;
};

using LogMessageValues = std::map<std::string, LogMessageValue>;

// The static reporting place of one log statement: made on first use, prepared
// once, read-only afterwards (safe to share between threads).
class QZ_SYSTEM_EXPORT LogMessageSite : public QZMemoryObject {
 public:
  using DefinitionGetter = const LogMessageDefinition& (*)();

  LogMessageSite() = default;
  // Deep copy: the copy owns a copy of the source's definition.
  LogMessageSite(const LogMessageSite& other);
  LogMessageSite& operator=(const LogMessageSite&) = delete;
  virtual ~LogMessageSite();

  // Binds to a catalogue entry (not owned).
  void Prepare(DefinitionGetter getter, LogMessageLevel level, const char* function, const char* file, int line);
  // Binds to a literal text with {Name} placeholders; the site owns the definition.
  void Prepare(const char* text, LogMessageLevel level, const char* function, const char* file, int line);
  // Binds to `definition`, which the site then owns, with the place taken as
  // given (the function name is not undecorated): a site read back from XML.
  void PrepareOwned(LogMessageDefinition* definition, LogMessageLevel level, const std::string& function,
                    const std::string& file, int line) {
    if (m_owns_definition) delete m_definition;
    m_definition = definition;
    m_owns_definition = true;
    m_level = level;
    m_function = function;
    m_file = file;
    m_file_name = GetFilename(file.c_str());
    m_line = line;
  }

  bool IsPrepared() const { return m_definition != nullptr; }
  const LogMessageDefinition* GetDefinition() const { return m_definition; }
  LogMessageLevel GetLevel() const { return m_level; }
  const std::string& GetFunction() const { return m_function; }
  const std::string& GetFile() const { return m_file; }
  const std::string& GetFileName() const { return m_file_name; }
  int GetLine() const { return m_line; }

  // A new definition (caller owns it): no component, code 0, named after the
  // file name followed by the line.
  static LogMessageDefinition* CreateDefinition(const char* text, const char* function, const char* file, int line);
  // The function's qualified name without return type and argument list.
  static std::string UndecorateFunctionName(const char* decorated);
  // The part of `path` after its last '/', '\\' or ':'.
  static const char* GetFilename(const char* path);

 private:
  const LogMessageDefinition* m_definition = nullptr;
  bool m_owns_definition = true;
  LogMessageLevel m_level = LogMessageLevel::FatalError;
  std::string m_function;
  std::string m_file;
  std::string m_file_name;
  int m_line = 0;
};

// One emitted message. A message built by a statement points at the static
// site; every copy owns a deep copy of it, so copies outlive the library that
// holds the statement.
class QZ_SYSTEM_EXPORT LogMessage : public QZMemoryObject {
 public:
  LogMessage() = default;
  LogMessage(const LogMessageSite* site, const void* object);
  LogMessage(const LogMessage& other);
  LogMessage& operator=(const LogMessage& other);
  virtual ~LogMessage();

  void Swap(LogMessage& other) noexcept;

  const LogMessageSite* GetSite() const { return m_site; }
  // Switches a statement's message to another static site (not owned).
  void SetSite(const LogMessageSite* site);
  // Takes ownership of `site`, as a message read back from XML does.
  void SetOwnedSite(LogMessageSite* site) {
    if (m_owns_site) delete m_site;
    m_site = site;
    m_owns_site = true;
  }
  void SetTime(int64_t time) { m_time = time; }
  void SetThread(const void* thread) { m_thread = thread; }
  void SetObject(const void* object) { m_object = object; }
  int64_t GetTime() const { return m_time; }
  const void* GetThread() const { return m_thread; }
  const void* GetObject() const { return m_object; }
  const LogMessageValues& GetValues() const { return m_values; }
  LogMessageValue& operator[](const char* name) { return m_values[name]; }
  LogMessageLevel GetLevel() const { return m_site ? m_site->GetLevel() : LogMessageLevel::FatalError; }

  // True when the site's definition has a component and a code above 0.
  bool HasErrorCode() const;

  // Header and text with placeholders filled (a missing value shows its bare
  // name). The buffer forms never write more than `size` bytes, always leave a
  // terminator and return the length written.
  int WriteMessage(LogMessageDetailsLevel details, char* buffer, int size) const;
  std::string WriteMessage(LogMessageDetailsLevel details) const;
  // " (Name='value', ...)"; with skipShown, values the text shows are left out.
  int WriteValues(char* buffer, int size, bool skipShown) const;
  std::string WriteValues(bool skipShown) const;
  int WriteMessageAndValues(LogMessageDetailsLevel details, char* buffer, int size, bool skipShown) const;
  std::string WriteMessageAndValues(LogMessageDetailsLevel details, bool skipShown) const;

  // Identity comparisons.
  bool operator==(const LogMessage& other) const { return this == &other; }
  bool operator<(const LogMessage& other) const { return this < &other; }

 private:
  const LogMessageSite* m_site = nullptr;
  bool m_owns_site = true;
  int64_t m_time = 0;
  const void* m_thread = nullptr;
  const void* m_object = nullptr;
  LogMessageValues m_values;
};

class LogLayout;

// Messages in order of addition; counted and shared between threads, filled by
// one thread before it is handed on.
class QZ_SYSTEM_EXPORT LogMessageList : public std::list<LogMessage, QZMemoryObjectAllocator<LogMessage>>,
                                        public virtual PtrTarget_MT,
                                        public QZMemoryObject {
 public:
  LogMessageList() = default;
  LogMessageList(const LogMessageList& other);
  virtual ~LogMessageList();

  // Each message as the layout writes it at its detail level (at most 4,095
  // characters of one message), the separator between two messages.
  std::string WriteMessage(Ptr<LogLayout> layout, const std::string& separator) const;
};

// Collects the messages its thread writes while it lives, at or below its
// level. Made and destroyed on that thread. A copy shares the source's list
// but is not registered itself, so destroying it leaves the source collecting.
class QZ_SYSTEM_EXPORT LogMessagesCollector : public SingleThreadObject {
 public:
  explicit LogMessagesCollector(LogMessageLevel level);
  LogMessagesCollector(const LogMessagesCollector& other)
      : m_list(other.m_list), m_level(other.m_level), m_registered(false) {}
  // Shares the other's list; a registered collector keeps its own level, since
  // the level it registered with is the one it unregisters.
  LogMessagesCollector& operator=(const LogMessagesCollector& other) {
    m_list = other.m_list;
    if (!m_registered) m_level = other.m_level;
    return *this;
  }
  virtual ~LogMessagesCollector();

  void AddMessage(const LogMessage& message) { m_list->push_back(message); }
  void Clear() { m_list->clear(); }
  PtrView<const LogMessageList> GetLogMessages() const { return m_list.Get(); }
  bool CheckLogLevel(LogMessageLevel level) const { return level <= m_level; }
  LogMessageLevel GetLevel() const { return m_level; }

 private:
  Ptr<LogMessageList> m_list;
  LogMessageLevel m_level;
  bool m_registered;
};

// Process-wide counts of fatal errors, errors and warnings written.
class QZ_SYSTEM_EXPORT LogMessageCounter {
 public:
  static int64_t GetFatalErrorCount();
  static int64_t GetErrorCount();
  static int64_t GetWarningCount();
  // Add 1 and return the new value.
  static int64_t IncrementFatalErrorCount();
  static int64_t IncrementErrorCount();
  static int64_t IncrementWarningCount();
  // Set 0 and return the previous value.
  static int64_t ResetFatalErrorCount();
  static int64_t ResetErrorCount();
  static int64_t ResetWarningCount();

 private:
  static constinit std::atomic<int64_t> m_fatal_errors;
  static constinit std::atomic<int64_t> m_errors;
  static constinit std::atomic<int64_t> m_warnings;
};

}  // namespace qz

#endif
