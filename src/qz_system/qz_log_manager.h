#ifndef QZ_SYSTEM_QZ_LOG_MANAGER_H
#define QZ_SYSTEM_QZ_LOG_MANAGER_H

// The process-wide logging hub, the layouts that turn a message into a line
// and the writers that put the line somewhere.
//
// The manager queues every message until Initialize (run once the preferences
// are read), then hands each to the writers its logging preferences configure,
// and drops everything after Shutdown. Writers, layouts and flush listeners
// run under the logging lock held for reading: they must never log, or a
// waiting configuration change deadlocks the process.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "qz_system/qz_log_message.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_threads.h"

namespace qz {

// Puts the formatted text of a message somewhere. Made by type name from the
// writer factory; shared through Ptr. Write and Flush may be called from any
// thread at once: each writer with output state serialises itself. Either may
// throw qz::ExceptionType; the manager contains that (see LogManager).
class QZ_SYSTEM_EXPORT LogWriter : public PtrTarget_MT, public QZMemoryObject {
 public:
  LogWriter(const std::string& name, LogMessageLevel level) : m_name(name), m_level(level) {}
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  virtual ~LogWriter() = default;

  // `text` is zero-terminated and `length` long; the writer adds the line end.
  virtual void Write(const LogMessage& message, const char* text, int length) = 0;
  virtual void Flush() = 0;

  std::string GetName() const { return m_name; }
  LogMessageLevel GetLevel() const { return m_level; }
  // "/Velmor/Logging/LogWriters/" followed by the name.
  std::string GetPreferenceSection() const;

  // A new writer of the registered type (its constructor reads its section).
  // An unknown type logs QZ_GENERIC_LOGGING_UNKNOWN_LOG_WRITER and throws; a
  // constructor's own failure is thrown as it comes.
  static Ptr<LogWriter> Get(const std::string& type, const std::string& name, LogMessageLevel level);

  // True on the first failure only, so a failing writer is reported once.
  bool MarkFailed() { return !m_failed.exchange(true); }

 private:
  std::string m_name;
  LogMessageLevel m_level;
  std::atomic<bool> m_failed{false};
};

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

  // The highest level of its writers (FatalError without writers).
  LogMessageLevel GetLevel() const { return m_level; }
  // Appends the writer and raises the layout's level to the writer's. Not
  // thread-safe: only the manager calls it, under its lock for writing.
  void AddWriter(Ptr<LogWriter> writer);
  const std::list<Ptr<LogWriter>>& GetWriters() const { return m_writers; }
  // Formats the message once into the buffer and hands the text to each
  // writer whose level admits it. A writer that throws is skipped; the first
  // failure of each writer is added to `failures` (when given) as
  // (writer name, reason), for the caller to report once it holds no lock.
  void WriteLogMessage(const LogMessage& message, char* buffer, int size,
                       std::list<std::pair<std::string, std::string>>* failures = nullptr) const;
  // Flushes every writer; failures as in WriteLogMessage.
  void Flush(std::list<std::pair<std::string, std::string>>* failures = nullptr) const;

 private:
  LogMessageDetailsLevel m_details = LogMessageDetailsLevel::Normal;
  LogMessageLevel m_level = LogMessageLevel::FatalError;
  std::list<Ptr<LogWriter>> m_writers;
};

class LogMessagesCollector;

// Every log statement hands its message here. A constant-initialised global:
// usable before any constructor of the library has run and after the static
// objects are gone. All members are thread-safe.
class QZ_SYSTEM_EXPORT LogManager {
 public:
  // Hears Flush(true); must not log (it runs under the logging lock).
  class QZ_SYSTEM_EXPORT FlushListener : public PtrTarget_MT {
   public:
    virtual ~FlushListener() = default;
    virtual void OnFlush() = 0;
  };

  static LogManager& Get();

  bool IsInitialized() const { return m_initialized.load(std::memory_order_acquire); }
  // True when a writer or a collector would take a message of this level.
  // Takes no lock.
  bool CheckLogLevel(LogMessageLevel level) const {
    return level <= m_writers_level.load(std::memory_order_relaxed) ||
           level <= m_collectors_level.load(std::memory_order_relaxed);
  }
  // Before Initialize: queues a copy. After: hands it to the writers and to
  // the calling thread's collectors. After Shutdown: drops it. Never throws:
  // a writer that fails is reported once (level Error) and skipped.
  void WriteLogMessage(const LogMessage& message) const;
  // Flushes every writer, and with `all` calls every flush listener. Does
  // nothing before Initialize and after Shutdown. Never throws.
  void Flush(bool all) const;

  // Appends the listener / removes its first occurrence. The manager holds a
  // reference while it is listed.
  void AddFlushListener(Ptr<FlushListener> listener);
  void RemoveFlushListener(Ptr<FlushListener> listener);

  // Replaces the writers by those of the preferences under
  // "/Velmor/Logging/LogWriters/" (see the source for the keys), always adds
  // the message counter, and reads "/Velmor/Logging/FlushPeriodSeconds".
  // Sections that cannot be built are skipped and reported at FatalError.
  void LoadPrefs();
  // Once: LoadPrefs, then writes the queued messages in arrival order. Run
  // by the application frame when all preference files are read.
  void Initialize();
  // Once: flushes, releases every writer and drops all later messages. Run by
  // the application frame before the static objects are destroyed.
  void Shutdown();

  // Microseconds between periodic flushes; 0 or less: none.
  int64_t GetFlushPeriod() const { return m_flush_period.load(std::memory_order_relaxed); }

  static const char* GetLogLevel(LogMessageLevel level);
  static const char* GetDetailsLevel(LogMessageDetailsLevel details);
  // Exact, case-sensitive names; an unknown name is logged and thrown.
  static LogMessageLevel GetLogLevel(const std::string& name);
  static LogMessageDetailsLevel GetDetailsLevel(const std::string& name);

  // Frees the queued messages unwritten.
  ~LogManager();

 private:
  friend class LogMessagesCollector;
  using LayoutKey = std::pair<std::string, LogMessageDetailsLevel>;
  using LayoutMap = std::map<LayoutKey, Ptr<LogLayout>>;
  using Failures = std::list<std::pair<std::string, std::string>>;

  // The collector gathers what its thread writes from now on.
  void AddCollector(LogMessagesCollector& collector);
  void RemoveCollector(LogMessagesCollector& collector);
  void CollectLogMessage(const LogMessage& message) const;
  // Adds the writer to the layout of (type, details) in `layouts`, made when
  // missing (an unknown type throws), and raises `level` to the writer's.
  static void AddWriter(LayoutMap& layouts, LogMessageLevel& level, const std::string& layoutType,
                        LogMessageDetailsLevel details, Ptr<LogWriter> writer);
  // Logs each failure; called with no lock held.
  static void ReportFailures(const Failures& failures);

  constexpr LogManager() = default;

  LayoutMap* m_layouts = nullptr;                                // under the logging lock
  std::multiset<LogMessageLevel>* m_collector_levels = nullptr;  // under the logging lock
  // Messages before Initialize. Its own small lock, so a stray thread that
  // logs before the frame is up cannot corrupt it.
  std::list<LogMessage>* m_pending = nullptr;
  mutable std::mutex m_pending_lock;
  std::atomic<bool> m_initialized{false};
  std::atomic<bool> m_shut_down{false};
  std::atomic<LogMessageLevel> m_writers_level{LogMessageLevel::FatalError};
  std::atomic<LogMessageLevel> m_collectors_level{LogMessageLevel::FatalError};
  std::atomic<int64_t> m_flush_period{1000000};
  std::list<Ptr<FlushListener>>* m_flush_listeners = nullptr;  // under the logging lock
  std::atomic<bool> m_has_flush_listeners{false};

  static LogManager s_manager;
};

// Flushes every writer and listener once per flush period, from its start
// until its destruction or a period of 0 or less. A static object at level 101.
class QZ_SYSTEM_EXPORT Thread_LogManagerFlush : public Thread {
 public:
  // Starts the thread; throws when it cannot.
  Thread_LogManagerFlush();
  // Stops and joins the thread after a last flush.
  ~Thread_LogManagerFlush() override;

 protected:
  void Execute() override;

 private:
  ConditionalVariable m_condition;
  bool m_stop = false;  // under m_condition's lock
};

}  // namespace qz

#endif
