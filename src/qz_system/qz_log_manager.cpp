#include "qz_system/qz_log_manager.h"

#include <list>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_logging_writers.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_threads.h"

namespace qz {

// ---- LogWriter --------------------------------------------------------------

namespace {
using WriterFactory = Factory_2<LogWriter, std::string, const std::string&, LogMessageLevel>;
constexpr char kWritersSection[] = "/Velmor/Logging/LogWriters/";
}  // namespace

std::string LogWriter::GetPreferenceSection() const { return kWritersSection + m_name; }

Ptr<LogWriter> LogWriter::Get(const std::string& type, const std::string& name, LogMessageLevel level) {
  WriterFactory* factory = WriterFactory::Get();
  Ptr<LogWriter> writer(factory ? factory->Create(type, name, level) : nullptr);
  if (!writer) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_LOGGING_UNKNOWN_LOG_WRITER, Error) {
      log["LogWriterType"] = type;
      log["LogWriterName"] = name;
    }
  }
  return writer;
}

// ---- LogLayout --------------------------------------------------------------

namespace {
using LayoutFactory = Factory_0<LogLayout, std::string>;
using Failures = std::list<std::pair<std::string, std::string>>;

// Runs one writer call; a failure is noted (once per writer), never passed on.
template <class Fn>
void Contain(LogWriter& writer, Failures* failures, Fn call) {
  try {
    call();
  } catch (const std::exception& e) {
    if (writer.MarkFailed() && failures != nullptr) failures->emplace_back(writer.GetName(), e.what());
  } catch (...) {
    if (writer.MarkFailed() && failures != nullptr) failures->emplace_back(writer.GetName(), "unknown exception");
  }
}
}  // namespace

QZ_FACTORY_AUTO_REGISTER((LayoutFactory), LogLayout_Text, "Text")
QZ_FACTORY_AUTO_REGISTER((LayoutFactory), LogLayout_Xml, "Xml")

Ptr<LogLayout> LogLayout::Get(const std::string& type, LogMessageDetailsLevel details) {
  // Until the layout registry exists every layout is a text layout.
  LayoutFactory* factory = LayoutFactory::Get();
  Ptr<LogLayout> layout(factory ? factory->Create(type) : new LogLayout_Text());
  if (!layout) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_LOGGING_UNKNOWN_LOG_LAYOUT, Error) { log["LogLayout"] = type; }
  }
  layout->SetDetails(details);
  return layout;
}

int LogLayout::DoWriteLogMessage(const LogMessage& message, char* buffer, int size) const {
  switch (m_details) {
    case LogMessageDetailsLevel::Brief: return WriteBrief(buffer, size, message);
    case LogMessageDetailsLevel::Normal: return WriteNormal(buffer, size, message);
    case LogMessageDetailsLevel::Full: return WriteFull(buffer, size, message);
  }
  return 0;
}

void LogLayout::AddWriter(Ptr<LogWriter> writer) {
  if (writer->GetLevel() > m_level) m_level = writer->GetLevel();
  m_writers.push_back(writer);
}

void LogLayout::WriteLogMessage(const LogMessage& message, char* buffer, int size, Failures* failures) const {
  int length = DoWriteLogMessage(message, buffer, size);
  if (length <= 0) return;
  LogMessageLevel level = message.GetLevel();
  for (const Ptr<LogWriter>& writer : m_writers) {
    if (level > writer->GetLevel()) continue;
    Contain(*writer, failures, [&] { writer->Write(message, buffer, length); });
  }
}

void LogLayout::Flush(Failures* failures) const {
  for (const Ptr<LogWriter>& writer : m_writers) {
    Contain(*writer, failures, [&] { writer->Flush(); });
  }
}

// ---- LogManager -------------------------------------------------------------

namespace {

// Writing and flushing hold it for reading; configuration holds it for writing.
StaticObject<RWMutex> g_logging_lock(-301);
// Each thread's collectors, in registration order.
using CollectorList = std::list<LogMessagesCollector*>;
StaticObject<ThreadLocalObject<CollectorList>> g_thread_collectors(-300);

}  // namespace

constinit LogManager LogManager::s_manager;

LogManager& LogManager::Get() { return s_manager; }

LogManager::~LogManager() {
  m_shut_down.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> guard(m_pending_lock);
  delete m_pending;
  m_pending = nullptr;
}

void LogManager::WriteLogMessage(const LogMessage& message) const {
  if (m_shut_down.load(std::memory_order_acquire)) return;
  if (!m_initialized.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(m_pending_lock);
    // Initialize sets the flag under this lock: re-checked, no message is
    // queued after the queue was taken.
    if (!m_initialized.load(std::memory_order_acquire)) {
      LogManager* self = const_cast<LogManager*>(this);
      if (self->m_pending == nullptr) self->m_pending = new std::list<LogMessage>();
      self->m_pending->push_back(message);
      return;
    }
  }
  LogMessageLevel level = message.GetLevel();
  RWMutex* lock = g_logging_lock.Get();
  if (lock == nullptr) return;
  Failures failures;
  if (level <= m_writers_level.load(std::memory_order_relaxed)) {
    char buffer[4096];
    ReadLock<RWMutex> guard(*lock);
    if (m_layouts != nullptr) {
      for (const auto& [key, layout] : *m_layouts) {
        if (level <= layout->GetLevel()) layout->WriteLogMessage(message, buffer, 4095, &failures);
      }
    }
  }
  if (level <= m_collectors_level.load(std::memory_order_relaxed)) CollectLogMessage(message);
  if (!failures.empty()) ReportFailures(failures);
}

void LogManager::ReportFailures(const Failures& failures) {
  // No lock is held here; the failed writers are marked, so this report
  // going through them again cannot report again.
  for (const auto& [name, reason] : failures) {
    QZ_LOG(nullptr, "Log writer '{LogWriter}' failed and may lose messages: {Reason}", Error) {
      log["LogWriter"] = name;
      log["Reason"] = reason;
    }
  }
}

void LogManager::CollectLogMessage(const LogMessage& message) const {
  RWMutex* lock = g_logging_lock.Get();
  ThreadLocalObject<CollectorList>* lists = g_thread_collectors.Get();
  if (lock == nullptr || lists == nullptr) return;
  ReadLock<RWMutex> guard(*lock);
  for (LogMessagesCollector* collector : lists->Get()) {
    if (collector->CheckLogLevel(message.GetLevel())) collector->AddMessage(message);
  }
}

void LogManager::AddCollector(LogMessagesCollector& collector) {
  RWMutex* lock = g_logging_lock.Get();
  ThreadLocalObject<CollectorList>* lists = g_thread_collectors.Get();
  if (lock == nullptr || lists == nullptr) return;
  WriteLock<RWMutex> guard(*lock);
  lists->Get().push_back(&collector);
  if (m_collector_levels == nullptr) m_collector_levels = new std::multiset<LogMessageLevel>();
  m_collector_levels->insert(collector.GetLevel());
  m_collectors_level.store(*m_collector_levels->rbegin(), std::memory_order_relaxed);
}

void LogManager::RemoveCollector(LogMessagesCollector& collector) {
  RWMutex* lock = g_logging_lock.Get();
  ThreadLocalObject<CollectorList>* lists = g_thread_collectors.Get();
  if (lock == nullptr || lists == nullptr || m_collector_levels == nullptr) return;
  WriteLock<RWMutex> guard(*lock);
  auto entry = m_collector_levels->find(collector.GetLevel());
  if (entry == m_collector_levels->end()) return;
  m_collector_levels->erase(entry);
  m_collectors_level.store(m_collector_levels->empty() ? LogMessageLevel::FatalError : *m_collector_levels->rbegin(),
                           std::memory_order_relaxed);
  lists->Get().remove(&collector);
}

void LogManager::Flush(bool all) const {
  if (m_shut_down.load(std::memory_order_acquire) || !m_initialized.load(std::memory_order_acquire)) return;
  RWMutex* lock = g_logging_lock.Get();
  if (lock == nullptr) return;
  Failures failures;
  {
    ReadLock<RWMutex> guard(*lock);
    if (m_layouts != nullptr) {
      for (const auto& [key, layout] : *m_layouts) layout->Flush(&failures);
    }
    if (all && m_has_flush_listeners.load(std::memory_order_relaxed) && m_flush_listeners != nullptr) {
      for (const Ptr<FlushListener>& listener : *m_flush_listeners) listener->OnFlush();
    }
  }
  if (!failures.empty()) ReportFailures(failures);
}

void LogManager::AddFlushListener(Ptr<FlushListener> listener) {
  RWMutex* lock = g_logging_lock.Get();
  if (lock == nullptr || !listener) return;
  WriteLock<RWMutex> guard(*lock);
  if (m_flush_listeners == nullptr) m_flush_listeners = new std::list<Ptr<FlushListener>>();
  m_flush_listeners->push_back(listener);
  m_has_flush_listeners.store(true, std::memory_order_relaxed);
}

void LogManager::RemoveFlushListener(Ptr<FlushListener> listener) {
  RWMutex* lock = g_logging_lock.Get();
  if (lock == nullptr || m_flush_listeners == nullptr) return;
  WriteLock<RWMutex> guard(*lock);
  for (auto it = m_flush_listeners->begin(); it != m_flush_listeners->end(); ++it) {
    if (it->Get() == listener.Get()) {
      m_flush_listeners->erase(it);
      break;
    }
  }
  m_has_flush_listeners.store(!m_flush_listeners->empty(), std::memory_order_relaxed);
}

void LogManager::AddWriter(LayoutMap& layouts, LogMessageLevel& level, const std::string& layoutType,
                           LogMessageDetailsLevel details, Ptr<LogWriter> writer) {
  LayoutKey key(layoutType, details);
  auto found = layouts.find(key);
  if (found == layouts.end()) found = layouts.emplace(key, LogLayout::Get(layoutType, details)).first;
  found->second->AddWriter(writer);
  if (writer->GetLevel() > level) level = writer->GetLevel();
}

// Logging preferences, one section per writer below "/Velmor/Logging/LogWriters/":
//   Type          writer type (default "StdErr")
//   Layout        layout type (default "Text")
//   LogLevel      the writer's level by name (default "Info")
//   DetailsLevel  the layout's detail level by name (default "Normal")
// and "/Velmor/Logging/FlushPeriodSeconds" (default 1; 0 or less: no periodic
// flush). The writer types read keys of their own section.
void LogManager::LoadPrefs() {
  RWMutex* lock = g_logging_lock.Get();
  if (lock == nullptr || m_shut_down.load(std::memory_order_acquire)) return;
  std::string failed;
  std::set<std::string> names;
  if (PreferenceManager* preferences = PreferenceManager::Get()) names = preferences->GetChildrenKeys(kWritersSection);

  // Writers and layouts are built without the lock: what they report while
  // being built may then go through the writers in place, and nothing that
  // could log runs under the lock.
  LayoutMap* layouts = new LayoutMap();
  LogMessageLevel level = LogMessageLevel::FatalError;
  try {
    for (const std::string& name : names) {
      std::string section = kWritersSection + name;
      try {
        Preference<std::string> type(section, "Type", "StdErr");
        Preference<std::string> layout(section, "Layout", "Text");
        Preference<std::string> level_name(section, "LogLevel", "Info");
        Preference<std::string> details_name(section, "DetailsLevel", "Normal");
        Ptr<LogWriter> writer = LogWriter::Get(type.Get(), name, GetLogLevel(level_name.Get()));
        AddWriter(*layouts, level, layout.Get(), GetDetailsLevel(details_name.Get()), writer);
      } catch (...) {
        if (!failed.empty()) failed += ", ";
        failed += section;
      }
    }
    // An SDK host gets no standard-error writer: its own output is not ours.
    if (layouts->empty() && !App::IsSDK()) {
      AddWriter(*layouts, level, "Text", LogMessageDetailsLevel::Brief,
                LogWriter::Get("StdErr", "Default", LogMessageLevel::Warning));
    }
    AddWriter(*layouts, level, "Text", LogMessageDetailsLevel::Brief,
              LogWriter::Get("__QZInternal_Counter", "Default", LogMessageLevel::Warning));
  } catch (...) {
    delete layouts;
    throw;
  }
  Preference<long long> period("/Velmor/Logging/", "FlushPeriodSeconds", 1);

  LayoutMap* old_layouts = nullptr;
  {
    WriteLock<RWMutex> guard(*lock);
    if (m_shut_down.load(std::memory_order_acquire)) {
      old_layouts = layouts;  // shut down meanwhile: the new writers go
    } else {
      old_layouts = m_layouts;
      m_layouts = layouts;
      // Taken from the new writers: a second load may lower it.
      m_writers_level.store(level, std::memory_order_relaxed);
      m_flush_period.store(static_cast<int64_t>(period.Get()) * 1000000, std::memory_order_relaxed);
    }
  }
  // Old writers close their files outside the lock.
  delete old_layouts;

  if (!failed.empty()) {
    QZ_LOG(this, "Can't create logger(s) '{Loggers}'", FatalError) { log["Loggers"] = failed; }
  }
}

void LogManager::Initialize() {
  if (m_initialized.load(std::memory_order_acquire)) return;
  LoadPrefs();
  std::list<LogMessage> pending;
  {
    std::lock_guard<std::mutex> guard(m_pending_lock);
    if (m_initialized.load(std::memory_order_acquire)) return;
    if (m_pending != nullptr) pending.swap(*m_pending);
    m_initialized.store(true, std::memory_order_release);
  }
  for (const LogMessage& message : pending) WriteLogMessage(message);
}

void LogManager::Shutdown() {
  if (m_shut_down.load(std::memory_order_acquire)) return;
  Flush(true);
  RWMutex* lock = g_logging_lock.Get();
  LayoutMap* old_layouts = nullptr;
  auto take = [&] {
    if (m_shut_down.load(std::memory_order_acquire)) return;
    old_layouts = m_layouts;
    m_layouts = nullptr;
    m_shut_down.store(true, std::memory_order_release);
  };
  if (lock != nullptr) {
    WriteLock<RWMutex> guard(*lock);
    take();
  } else {
    take();
  }
  // Writers flush and close in their destructors, outside the lock.
  delete old_layouts;
  std::lock_guard<std::mutex> guard(m_pending_lock);
  delete m_pending;
  m_pending = nullptr;
}

namespace {

struct LevelName {
  LogMessageLevel level;
  const char* name;
};

constexpr LevelName kLevels[] = {
    {LogMessageLevel::FatalError, "FatalError"}, {LogMessageLevel::Error, "Error"},
    {LogMessageLevel::Warning, "Warning"},       {LogMessageLevel::Status, "Status"},
    {LogMessageLevel::Info, "Info"},             {LogMessageLevel::Debug, "Debug"},
    {LogMessageLevel::Debug2, "Debug2"},         {LogMessageLevel::Trace, "Trace"},
};

}  // namespace

const char* LogManager::GetLogLevel(LogMessageLevel level) {
  for (const LevelName& entry : kLevels) {
    if (entry.level == level) return entry.name;
  }
  return "Info";
}

const char* LogManager::GetDetailsLevel(LogMessageDetailsLevel details) {
  switch (details) {
    case LogMessageDetailsLevel::Full: return "Full";
    case LogMessageDetailsLevel::Brief: return "Brief";
    default: return "Normal";
  }
}

LogMessageLevel LogManager::GetLogLevel(const std::string& name) {
  for (const LevelName& entry : kLevels) {
    if (name == entry.name) return entry.level;
  }
  QZ_LOG_THROW(nullptr, QZ_GENERIC_LOGGING_UNKNOWN_LOG_LEVEL, Error) { log["LogLevel"] = name; }
  QZ_UNREACHABLE();
}

LogMessageDetailsLevel LogManager::GetDetailsLevel(const std::string& name) {
  if (name == "Brief") return LogMessageDetailsLevel::Brief;
  if (name == "Normal") return LogMessageDetailsLevel::Normal;
  if (name == "Full") return LogMessageDetailsLevel::Full;
  QZ_LOG_THROW(nullptr, QZ_GENERIC_LOGGING_UNKNOWN_LOG_DETAILS_LEVEL, Error) { log["LogDetailsLevel"] = name; }
  QZ_UNREACHABLE();
}

// ---- Thread_LogManagerFlush -------------------------------------------------

Thread_LogManagerFlush::Thread_LogManagerFlush() : Thread("LogManagerFlush") { Start(); }

Thread_LogManagerFlush::~Thread_LogManagerFlush() {
  {
    Lock<ConditionalVariable> guard(m_condition);
    m_stop = true;
    m_condition.Notify(ConditionalVariable::NotifyOne);
  }
  LogManager::Get().Flush(true);
  WaitForExit();
}

void Thread_LogManagerFlush::Execute() {
  Lock<ConditionalVariable> guard(m_condition);
  while (!m_stop) {
    int64_t period = LogManager::Get().GetFlushPeriod();
    if (period <= 0) break;
    LogManager::Get().Flush(true);
    m_condition.Wait(period);
  }
}

namespace {
StaticObject<Thread_LogManagerFlush> g_flush_thread(101);
}  // namespace

// ---- LogMessagesCollector ---------------------------------------------------

LogMessagesCollector::LogMessagesCollector(LogMessageLevel level)
    : m_list(new LogMessageList()), m_level(level), m_registered(true) {
  LogManager::Get().AddCollector(*this);
}

LogMessagesCollector::~LogMessagesCollector() {
  if (m_registered) LogManager::Get().RemoveCollector(*this);
}

}  // namespace qz
