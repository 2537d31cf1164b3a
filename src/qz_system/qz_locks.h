#ifndef QZ_SYSTEM_QZ_LOCKS_H
#define QZ_SYSTEM_QZ_LOCKS_H

// Locks over NSPR, always taken through the scoped guards of qz_lock.h. A
// constructor that cannot make its NSPR object logs the failure with the NSPR
// error as "Reason" and throws qz::ExceptionType. Not copyable.
//
// Time-outs are signed 64-bit microseconds: -1 waits without limit; values
// above 0xFFFFFFFF count as 0xFFFFFFFF. A wait may return without cause, so
// callers re-check their condition in a loop.

#include <chrono>
#include <cstdint>
#include <string>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_system_export.h"

struct PRLock;
struct PRMonitor;
struct PRCondVar;
struct PRRWLock;
struct PRSem;

namespace qz {

// Not re-entrant: the holder must not lock it again.
class QZ_SYSTEM_EXPORT Mutex {
 public:
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  virtual ~Mutex();

  void Lock() const;
  void Unlock() const;
  explicit operator bool() const { return m_lock != nullptr; }

 private:
  friend class ConditionalVariable;
  PRLock* m_lock = nullptr;
};

// The holder may lock it again; each Lock needs its own Unlock.
class QZ_SYSTEM_EXPORT ReentrantMutex {
 public:
  ReentrantMutex();
  ReentrantMutex(const ReentrantMutex&) = delete;
  ReentrantMutex& operator=(const ReentrantMutex&) = delete;
  virtual ~ReentrantMutex();

  void Lock() const;
  void Unlock() const;
  explicit operator bool() const { return m_monitor != nullptr; }

 private:
  PRMonitor* m_monitor = nullptr;
};

// A re-entrant lock with a wait queue; Wait and Notify are called inside it.
class QZ_SYSTEM_EXPORT Monitor {
 public:
  enum NotifyType { NotifyOne = 0, NotifyAll = 1 };

  Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  virtual ~Monitor();

  void Lock() const;
  void Unlock() const;
  // 0 and other negative values (but -1) return at once.
  void Wait(long long microseconds) const;
  // Other values than NotifyOne and NotifyAll wake nobody.
  void Notify(NotifyType type) const;
  explicit operator bool() const { return m_monitor != nullptr; }

 private:
  PRMonitor* m_monitor = nullptr;
};

// A condition variable with its own lock, or over a caller's Mutex (which must
// outlive it). Wait and Notify are called with the lock held.
class QZ_SYSTEM_EXPORT ConditionalVariable {
 public:
  enum NotifyType { NotifyOne = 0, NotifyAll = 1 };

  ConditionalVariable();
  explicit ConditionalVariable(Mutex& mutex);
  ConditionalVariable(const ConditionalVariable&) = delete;
  ConditionalVariable& operator=(const ConditionalVariable&) = delete;
  virtual ~ConditionalVariable();

  void Lock() const;
  void Unlock() const;
  // 0 and other negative values (but -1) wait one tick.
  void Wait(long long microseconds) const;
  // Waits, with the lock held, until `done()` is true or the time-out has
  // passed (-1: no limit); spurious wake-ups never end it early. Returns done().
  template <class Done>
  bool WaitUntil(Done done, long long microseconds) const;
  void Notify(NotifyType type) const;
  explicit operator bool() const { return m_lock != nullptr && m_cond != nullptr; }

 private:
  bool m_owns_lock = false;
  PRLock* m_lock = nullptr;
  PRCondVar* m_cond = nullptr;
};

template <class Done>
bool ConditionalVariable::WaitUntil(Done done, long long microseconds) const {
  if (microseconds == -1) {
    while (!done()) Wait(-1);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done();
    Wait(left.count());
  }
  return true;
}

// Many readers or one writer; fairness is NSPR's.
class QZ_SYSTEM_EXPORT RWMutex {
 public:
  explicit RWMutex(const std::string& name = std::string());
  RWMutex(const RWMutex&) = delete;
  RWMutex& operator=(const RWMutex&) = delete;
  virtual ~RWMutex();

  void ReadLock() const;
  void ReadUnlock() const;
  void WriteLock() const;
  void WriteUnlock() const;
  explicit operator bool() const { return m_lock != nullptr; }

 private:
  PRRWLock* m_lock = nullptr;
};

// A semaphore shared between processes by name; created when missing.
class QZ_SYSTEM_EXPORT NamedSemaphore {
 public:
  NamedSemaphore(const std::string& name, int initialValue);
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;
  // Posts once when still held, then closes.
  virtual ~NamedSemaphore();

  void Wait();
  void Release();

 private:
  PRSem* m_sem = nullptr;
  std::string m_name;
  bool m_held = false;
};

// A lock between processes: the lock is a file created exclusively at a path,
// released by deleting it. Lock waits, retrying every `retryMicroseconds`,
// without limit; a lock file left by a process that died keeps it waiting.
class QZ_SYSTEM_EXPORT FileMutex {
 public:
  FileMutex(const std::string& path, int mode, long long retryMicroseconds);
  FileMutex(const FileMutex&) = delete;
  FileMutex& operator=(const FileMutex&) = delete;
  // Deletes the lock file when still held; never throws.
  virtual ~FileMutex();

  // Creates the lock file's folder when missing, then the file itself.
  void Lock();
  // Deletes the lock file; throws when it cannot.
  void Unlock();
  bool IsLocked() const { return m_held; }

 private:
  std::string m_path;
  int m_mode;
  long long m_retry;
  bool m_held = false;
};

}  // namespace qz

#endif
