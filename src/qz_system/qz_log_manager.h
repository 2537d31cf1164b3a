#ifndef QZ_SYSTEM_QZ_LOG_MANAGER_H
#define QZ_SYSTEM_QZ_LOG_MANAGER_H

// The process-wide logging hub and the layouts that turn a message into a line.

#include <set>
#include <string>

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// Formats one message into one line at its detail level. Formatting uses only
// the caller's buffer, so any number of threads may share a layout.
class QZ_SYSTEM_EXPORT LogLayout : public PtrTarget_MT, public QZMemoryObject {
 public:
  LogLayout() = default;
  LogLayout(const LogLayout& other) : PtrTarget_MT(other), QZMemoryObject(), m_details(other.m_details) {}
  virtual ~LogLayout() = default;

  // A new layout of the named type at the given detail level; "Text" is always
  // known. The caller owns the returned pointer.
  static Ptr<LogLayout> Get(const std::string& type, LogMessageDetailsLevel details);

  LogMessageDetailsLevel GetDetails() const { return m_details; }
  void SetDetails(LogMessageDetailsLevel details) { m_details = details; }

  // Each writes at most `size` bytes including the terminator and returns the length.
  virtual int WriteBrief(char* buffer, int size, const LogMessage& message) const = 0;
  virtual int WriteNormal(char* buffer, int size, const LogMessage& message) const = 0;
  virtual int WriteFull(char* buffer, int size, const LogMessage& message) const = 0;

  // By the detail level; an unknown level writes nothing and returns 0.
  int DoWriteLogMessage(const LogMessage& message, char* buffer, int size) const;

 private:
  LogMessageDetailsLevel m_details = LogMessageDetailsLevel::Normal;
};

class LogMessagesCollector;

// Every log statement hands its message here. Exists from the loading of the
// library to its unloading; all members are thread-safe.
class QZ_SYSTEM_EXPORT LogManager {
 public:
  static LogManager& Get();

  bool IsInitialized() const { return m_initialized.load(std::memory_order_acquire); }
  // True when some writer would take a message of this level. Takes no lock.
  bool CheckLogLevel(LogMessageLevel level) const {
    return level <= m_writers_level.load(std::memory_order_relaxed) ||
           level <= m_collectors_level.load(std::memory_order_relaxed);
  }
  // Writes the message to every writer whose level admits it; never throws.
  void WriteLogMessage(const LogMessage& message) const;
  // Makes every writer put out what it holds.
  void Flush(bool all) const;

  void Initialize();
  void Shutdown();

  static const char* GetLogLevel(LogMessageLevel level);
  static const char* GetDetailsLevel(LogMessageDetailsLevel details);
  // Exact, case-sensitive names; an unknown name is logged and thrown.
  static LogMessageLevel GetLogLevel(const std::string& name);
  static LogMessageDetailsLevel GetDetailsLevel(const std::string& name);

 private:
  friend class LogMessagesCollector;
  // The collector gathers what its thread writes from now on.
  void AddCollector(LogMessagesCollector& collector);
  void RemoveCollector(LogMessagesCollector& collector);
  void CollectLogMessage(const LogMessage& message) const;

  constexpr LogManager() = default;

  std::atomic<bool> m_initialized{false};
  std::atomic<bool> m_shut_down{false};
  // Until the logging preferences exist, one writer: standard error at Info.
  std::atomic<LogMessageLevel> m_writers_level{LogMessageLevel::Info};
  std::atomic<LogMessageLevel> m_collectors_level{LogMessageLevel::FatalError};
  std::multiset<LogMessageLevel>* m_collector_levels = nullptr;  // under the logging lock

  static LogManager s_manager;
};

}  // namespace qz

#endif
