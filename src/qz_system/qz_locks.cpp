#include "qz_system/qz_locks.h"

#include <prcvar.h>
#include <prio.h>
#include <prinrval.h>
#include <prlock.h>
#include <prmon.h>
#include <prrwlock.h>
#include <pripcsem.h>

#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_threads.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

// -1 is no limit; above 0xFFFFFFFF counts as 0xFFFFFFFF.
PRIntervalTime WaitInterval(long long microseconds, bool atLeastOneTick) {
  if (microseconds == -1) return PR_INTERVAL_NO_TIMEOUT;
  if (microseconds <= 0) return atLeastOneTick ? 1 : PR_INTERVAL_NO_WAIT;
  if (microseconds > 0xFFFFFFFFLL) microseconds = 0xFFFFFFFFLL;
  PRIntervalTime ticks = PR_MicrosecondsToInterval(static_cast<PRUint32>(microseconds));
  if (ticks == 0 && atLeastOneTick) ticks = 1;
  return ticks;
}

}  // namespace

// ---- Mutex --------------------------------------------------------------------

Mutex::Mutex() : m_lock(PR_NewLock()) {
  if (!m_lock) QZ_LOG_THROW(this, "can't create mutex", Error) { log["Reason"] = GetNsprErrorText(); }
}

Mutex::~Mutex() {
  if (m_lock) PR_DestroyLock(m_lock);
}

void Mutex::Lock() const { PR_Lock(m_lock); }
void Mutex::Unlock() const { PR_Unlock(m_lock); }

// ---- ReentrantMutex -----------------------------------------------------------

ReentrantMutex::ReentrantMutex() : m_monitor(PR_NewMonitor()) {
  if (!m_monitor) QZ_LOG_THROW(this, "can't create monitor", Error) { log["Reason"] = GetNsprErrorText(); }
}

ReentrantMutex::~ReentrantMutex() {
  if (m_monitor) PR_DestroyMonitor(m_monitor);
}

void ReentrantMutex::Lock() const { PR_EnterMonitor(m_monitor); }
void ReentrantMutex::Unlock() const { PR_ExitMonitor(m_monitor); }

// ---- Monitor ------------------------------------------------------------------

Monitor::Monitor() : m_monitor(PR_NewMonitor()) {
  if (!m_monitor) QZ_LOG_THROW(this, "can't create monitor", Error) { log["Reason"] = GetNsprErrorText(); }
}

Monitor::~Monitor() {
  if (m_monitor) PR_DestroyMonitor(m_monitor);
}

void Monitor::Lock() const { PR_EnterMonitor(m_monitor); }
void Monitor::Unlock() const { PR_ExitMonitor(m_monitor); }

void Monitor::Wait(long long microseconds) const {
  if (PR_Wait(m_monitor, WaitInterval(microseconds, false)) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "can't wait for monitor", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

void Monitor::Notify(NotifyType type) const {
  PRStatus status;
  if (type == NotifyOne) {
    status = PR_Notify(m_monitor);
  } else if (type == NotifyAll) {
    status = PR_NotifyAll(m_monitor);
  } else {
    return;
  }
  if (status != PR_SUCCESS) QZ_LOG_THROW(this, "can't notify monitor", Error) { log["Reason"] = GetNsprErrorText(); }
}

// ---- ConditionalVariable -------------------------------------------------------

ConditionalVariable::ConditionalVariable() : m_owns_lock(true), m_lock(PR_NewLock()) {
  if (!m_lock) QZ_LOG_THROW(this, "can't create lock", Error) { log["Reason"] = GetNsprErrorText(); }
  m_cond = PR_NewCondVar(m_lock);
  if (!m_cond) {
    PR_DestroyLock(m_lock);
    m_lock = nullptr;
    QZ_LOG_THROW(this, "can't create cond var", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

ConditionalVariable::ConditionalVariable(Mutex& mutex) : m_owns_lock(false), m_lock(mutex.m_lock) {
  if (!m_lock) QZ_LOG_THROW(this, "i_mutex needs to be constructed !", Error) { log["Reason"] = GetNsprErrorText(); }
  m_cond = PR_NewCondVar(m_lock);
  if (!m_cond) QZ_LOG_THROW(this, "can't create cond var", Error) { log["Reason"] = GetNsprErrorText(); }
}

ConditionalVariable::~ConditionalVariable() {
  if (m_cond) PR_DestroyCondVar(m_cond);
  if (m_owns_lock && m_lock) PR_DestroyLock(m_lock);
}

void ConditionalVariable::Lock() const { PR_Lock(m_lock); }
void ConditionalVariable::Unlock() const { PR_Unlock(m_lock); }

void ConditionalVariable::Wait(long long microseconds) const {
  if (PR_WaitCondVar(m_cond, WaitInterval(microseconds, true)) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "Can not wait for cond var", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

void ConditionalVariable::Notify(NotifyType type) const {
  PRStatus status;
  if (type == NotifyOne) {
    status = PR_NotifyCondVar(m_cond);
  } else if (type == NotifyAll) {
    status = PR_NotifyAllCondVar(m_cond);
  } else {
    return;
  }
  if (status != PR_SUCCESS) QZ_LOG_THROW(this, "can't notify cond var", Error) { log["Reason"] = GetNsprErrorText(); }
}

// ---- RWMutex ------------------------------------------------------------------

RWMutex::RWMutex(const std::string& name)
    : m_lock(PR_NewRWLock(PR_RWLOCK_RANK_NONE, name.empty() ? nullptr : name.c_str())) {
  if (!m_lock) QZ_LOG_THROW(this, "can't create rw mutex", Error) { log["Reason"] = GetNsprErrorText(); }
}

RWMutex::~RWMutex() {
  if (m_lock) PR_DestroyRWLock(m_lock);
}

void RWMutex::ReadLock() const { PR_RWLock_Rlock(m_lock); }
void RWMutex::ReadUnlock() const { PR_RWLock_Unlock(m_lock); }
void RWMutex::WriteLock() const { PR_RWLock_Wlock(m_lock); }
void RWMutex::WriteUnlock() const { PR_RWLock_Unlock(m_lock); }

// ---- NamedSemaphore -----------------------------------------------------------

NamedSemaphore::NamedSemaphore(const std::string& name, int initialValue)
    : m_sem(PR_OpenSemaphore(name.c_str(), PR_SEM_CREATE, 0600, static_cast<PRUintn>(initialValue))), m_name(name) {
  if (!m_sem) {
    QZ_LOG_THROW(this, "can't create named semaphore", Error) {
      log["Reason"] = GetNsprErrorText();
      log["name"] = m_name;
    }
  }
}

NamedSemaphore::~NamedSemaphore() {
  if (!m_sem) return;
  if (m_held) PR_PostSemaphore(m_sem);
  PR_CloseSemaphore(m_sem);
}

void NamedSemaphore::Wait() {
  if (PR_WaitSemaphore(m_sem) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "wait for named semaphore failed", Error) {
      log["Reason"] = GetNsprErrorText();
      log["name"] = m_name;
    }
  }
  m_held = true;
}

void NamedSemaphore::Release() {
  m_held = false;
  if (PR_PostSemaphore(m_sem) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "post for named semaphore failed", Error) {
      log["Reason"] = GetNsprErrorText();
      log["name"] = m_name;
    }
  }
}

// ---- FileMutex ----------------------------------------------------------------

FileMutex::FileMutex(const std::string& path, int mode, long long retryMicroseconds)
    : m_path(path), m_mode(mode), m_retry(retryMicroseconds) {}

FileMutex::~FileMutex() {
  if (!m_held) return;
  m_held = false;
  try {
    FD::Delete(m_path);
  } catch (const ExceptionType&) {
    // Already reported; a destructor must not throw.
  }
}

void FileMutex::Lock() {
  Dir::Ensure(GetParentFolderPath(m_path));
  for (;;) {
    if (PRFileDesc* file = PR_Open(m_path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_EXCL, m_mode)) {
      PR_Close(file);
      break;
    }
    Thread::Sleep(m_retry);
  }
  m_held = true;
}

void FileMutex::Unlock() {
  m_held = false;
  FD::Delete(m_path);
}

}  // namespace qz
