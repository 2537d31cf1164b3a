#include "qz_system/qz_threads.h"

#include <libxml/xmlerror.h>
#include <prthread.h>
#include <prinit.h>
#include <prinrval.h>

#include "qz_malloc/qz_malloc.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

StaticObject<ThreadInitializer> g_thread_initializer(100);

struct ByAddress {
  bool operator()(const Ptr<QZThreadErrorListener>& a, const Ptr<QZThreadErrorListener>& b) const {
    return a.Get() < b.Get();
  }
};
using ListenerSet = std::set<Ptr<QZThreadErrorListener>, ByAddress>;
StaticObject<ThreadLocalObject<ListenerSet>> g_thread_listeners(-299);

Thread::Priority FromNspr(PRThreadPriority priority) {
  int value = static_cast<int>(priority);
  return value >= 0 && value <= 3 ? static_cast<Thread::Priority>(value) : Thread::Normal;
}

PRThreadPriority ToNspr(Thread::Priority priority) {
  int value = static_cast<int>(priority);
  return static_cast<PRThreadPriority>(value >= 0 && value <= 3 ? value : 1);
}

}  // namespace

constinit std::atomic<int32_t> Thread::m_threads_counter{0};
constinit bool Thread::m_threads_initialized = false;

// ---- Thread -------------------------------------------------------------------

Thread::Thread(const std::string& name) : m_name(name) { m_threads_counter.fetch_add(1); }

Thread::~Thread() {
  if (ThreadInitializer* initializer = ThreadInitializer::Get()) {
    Lock<ConditionalVariable> lock(initializer->GetCondition());
    m_threads_counter.fetch_sub(1);
    initializer->GetCondition().Notify(ConditionalVariable::NotifyOne);
  } else {
    m_threads_counter.fetch_sub(1);
  }
  if (m_handle != nullptr && m_finished.load() == 0) {
    QZ_LOG(this, "Destroying thread '{Name}' while thread is still alive, aborting...", FatalError) {
      log["Name"] = m_name;
    }
    LogManager::Get().Flush(true);
    PR_Abort();
  }
  if (m_handle != nullptr) WaitForExit();
}

void Thread::Start() {
  PRThread* handle = PR_CreateThread(PR_USER_THREAD, &Thread::StartFunction, this, PR_PRIORITY_NORMAL,
                                     PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0);
  if (handle == nullptr) {
    QZ_LOG_THROW(this, "can't create thread", Error) { log["Reason"] = GetNsprErrorText(); }
  }
  Lock<ConditionalVariable> lock(m_start);
  m_handle = handle;
  m_start.Notify(ConditionalVariable::NotifyOne);
}

void Thread::StartFunction(void* arg) { static_cast<Thread*>(arg)->Run(); }

void Thread::Run() {
  {
    Lock<ConditionalVariable> lock(m_start);
    while (m_handle == nullptr) m_start.Wait(1000);
  }
  m_running_id.store(PR_GetCurrentThread());
  bool abort = false;
  const std::string where = "Thread " + m_name;
  try {
    Execute();
  } catch (const ExceptionType& e) {
    abort = true;
    QZ_LOG(this, QZ_GENERIC_UNHANDLED_EXCEPTION, FatalError) {
      log["What"] = e.what();
      log["Where"] = where;
      log["ThreadId"] = static_cast<const void*>(m_handle);
    }
  } catch (const std::exception& e) {
    abort = true;
    QZ_LOG(this, QZ_GENERIC_UNHANDLED_EXCEPTION, FatalError) {
      log["What"] = e.what();
      log["Where"] = where;
      log["ThreadName"] = m_name;
    }
  } catch (...) {
    abort = true;
    QZ_LOG(this, QZ_GENERIC_UNKNOWN_UNHANDLED_EXCEPTION, FatalError) {
      log["Where"] = where;
      log["ThreadId"] = static_cast<const void*>(m_handle);
    }
  }
  xmlResetLastError();
  QZMemoryFuncCleanupThreadMemory();
  m_finished.fetch_add(1);
  m_running_id.store(nullptr);
  if (abort) {
    QZ_LOG(this, QZ_GENERIC_ABORTING, FatalError) {
      log["Reason"] = "Got unhandled exception";
      log["ThreadId"] = static_cast<const void*>(m_handle);
      log["ThreadName"] = m_name;
    }
    LogManager::Get().Flush(true);
    PR_Abort();
  }
}

void Thread::WaitForExit() {
  if (m_handle == nullptr || m_joined.fetch_add(1) != 0) return;
  if (PR_JoinThread(m_handle) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "can't join a thread", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

Thread::Priority Thread::GetThreadPriority() const { return FromNspr(PR_GetThreadPriority(m_handle)); }

void Thread::SetThreadPriority(Priority priority) const { PR_SetThreadPriority(m_handle, ToNspr(priority)); }

Thread::Priority Thread::GetCurrentThreadPriority() { return FromNspr(PR_GetThreadPriority(PR_GetCurrentThread())); }

void Thread::SetCurrentThreadPriority(Priority priority) {
  PR_SetThreadPriority(PR_GetCurrentThread(), ToNspr(priority));
}

PRThread* Thread::GetCurrentThreadID() { return PR_GetCurrentThread(); }

void Thread::Sleep(int64_t microseconds) {
  if (microseconds == -1) {
    PR_Sleep(PR_INTERVAL_NO_TIMEOUT);
    return;
  }
  if (microseconds <= 0) {
    PR_Sleep(PR_INTERVAL_NO_WAIT);
    return;
  }
  // One interval holds at most about 71 minutes of microseconds.
  constexpr int64_t kPiece = 3600LL * 1000000LL;
  while (microseconds > 0) {
    int64_t piece = microseconds < kPiece ? microseconds : kPiece;
    if (PR_Sleep(PR_MicrosecondsToInterval(static_cast<PRUint32>(piece))) != PR_SUCCESS) {
      QZ_LOG_THROW(nullptr, "can't sleep thread", Error) { log["Reason"] = GetNsprErrorText(); }
    }
    microseconds -= piece;
  }
}

// ---- ThreadInitializer --------------------------------------------------------

ThreadInitializer::ThreadInitializer() { Thread::m_threads_initialized = true; }

ThreadInitializer::~ThreadInitializer() {
  Lock<ConditionalVariable> lock(m_condition);
  while (Thread::m_threads_counter.load() != 0) m_condition.Wait(1000000);
  Thread::m_threads_initialized = false;
}

ThreadInitializer* ThreadInitializer::Get() { return g_thread_initializer.Get(); }

// ---- ThreadStorageData ---------------------------------------------------------

ThreadStorageData::ThreadStorageData(Destructor destructor) {
  PRUintn index = 0;
  if (PR_NewThreadPrivateIndex(&index, destructor) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "can't tls index", Error) { log["Reason"] = GetNsprErrorText(); }
  }
  m_index = index;
}

ThreadStorageData::~ThreadStorageData() { PR_SetThreadPrivate(m_index, nullptr); }

void* ThreadStorageData::GetData() const { return PR_GetThreadPrivate(m_index); }

void ThreadStorageData::SetData(void* data) const {
  if (PR_SetThreadPrivate(m_index, data) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "can't set tls index data", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

// ---- QZThreadErrorListener -----------------------------------------------------

void QZThreadErrorListener::AddListener(Ptr<QZThreadErrorListener> listener) {
  if (auto* listeners = g_thread_listeners.Get()) listeners->Get().insert(listener);
}

void QZThreadErrorListener::RemoveListener(Ptr<QZThreadErrorListener> listener) {
  if (auto* listeners = g_thread_listeners.Get()) listeners->Get().erase(listener);
}

void QZThreadErrorListener::NotifyListeners(LogMessageLevel level, int code, const char* text) {
  auto* listeners = g_thread_listeners.Get();
  if (listeners == nullptr) return;
  // A listener may remove itself while being told.
  ListenerSet snapshot = listeners->Get();
  for (const auto& listener : snapshot) listener->OnError(level, code, text);
}

}  // namespace qz
