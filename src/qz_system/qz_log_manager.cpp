#include "qz_system/qz_log_manager.h"

#include <cstdio>
#include <list>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_logging_writers.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_threads.h"

namespace qz {

// ---- LogLayout --------------------------------------------------------------

namespace {
using LayoutFactory = Factory_0<LogLayout, std::string>;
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

void LogManager::WriteLogMessage(const LogMessage& message) const {
  if (m_shut_down.load(std::memory_order_acquire)) return;
  LogMessageLevel level = message.GetLevel();
  if (level <= m_collectors_level.load(std::memory_order_relaxed)) CollectLogMessage(message);
  if (level > m_writers_level.load(std::memory_order_relaxed)) return;
  switch (level) {
    case LogMessageLevel::FatalError: LogMessageCounter::IncrementFatalErrorCount(); break;
    case LogMessageLevel::Error: LogMessageCounter::IncrementErrorCount(); break;
    case LogMessageLevel::Warning: LogMessageCounter::IncrementWarningCount(); break;
    default: break;
  }
  LogLayout_Text layout;
  char buffer[4096];
  int length = layout.WriteNormal(buffer, 4095, message);
  buffer[length] = '\n';
  // One write per line: lines of concurrent threads never interleave.
  std::fwrite(buffer, 1, static_cast<size_t>(length) + 1, stderr);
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

void LogManager::Flush(bool) const { std::fflush(stderr); }

void LogManager::Initialize() { m_initialized.store(true, std::memory_order_release); }

void LogManager::Shutdown() {
  if (m_shut_down.exchange(true)) return;
  Flush(true);
  m_initialized.store(false, std::memory_order_release);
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

// ---- LogMessagesCollector ---------------------------------------------------

LogMessagesCollector::LogMessagesCollector(LogMessageLevel level)
    : m_list(new LogMessageList()), m_level(level), m_registered(true) {
  LogManager::Get().AddCollector(*this);
}

LogMessagesCollector::~LogMessagesCollector() {
  if (m_registered) LogManager::Get().RemoveCollector(*this);
}

}  // namespace qz
