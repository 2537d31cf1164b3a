#ifndef QZ_SYSTEM_QZ_THREADS_H
#define QZ_SYSTEM_QZ_THREADS_H

// Threads, thread-private storage and per-thread error listeners.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

struct PRThread;

namespace qz {

// Base of every long-running thread: a subclass supplies Execute. The body
// never starts before Start has returned its handle; whatever escapes the body
// is logged and ends the process; the thread's allocator caches are released
// when the body ends. Destroying a started thread that has not finished ends
// the process. Thread objects must be destroyed while the thread initialiser
// (level 100) exists: shutdown waits for them.
class QZ_SYSTEM_EXPORT Thread {
 public:
  enum Priority { Low = 0, Normal = 1, High = 2, Urgent = 3 };

  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  virtual std::string GetThreadName() const { return m_name; }

  // Creates the NSPR thread; call once. Throws when no thread can be made.
  void Start();
  // Joins the thread on the first call; later calls, and calls on a thread
  // never started, return at once.
  void WaitForExit();
  bool IsAlive() const { return m_handle != nullptr && m_finished.load() == 0; }
  explicit operator bool() const { return m_handle != nullptr; }
  // The running thread; null before the body starts and after it ends.
  PRThread* GetThreadID() const { return m_running_id.load(); }

  Priority GetThreadPriority() const;
  // A value outside Low..Urgent sets Normal.
  void SetThreadPriority(Priority priority) const;
  static Priority GetCurrentThreadPriority();
  static void SetCurrentThreadPriority(Priority priority);
  static PRThread* GetCurrentThreadID();
  static bool HasThreads() { return m_threads_counter.load() != 0; }
  // 0 yields once; -1 sleeps without limit; other negative values yield;
  // long sleeps are taken in pieces, so every positive value sleeps as asked.
  static void Sleep(int64_t microseconds);

  static constinit std::atomic<int32_t> m_threads_counter;
  static constinit bool m_threads_initialized;

 protected:
  virtual void Execute() = 0;

 private:
  static void StartFunction(void* arg);
  void Run();

  PRThread* m_handle = nullptr;
  ConditionalVariable m_start;
  std::atomic<PRThread*> m_running_id{nullptr};
  std::atomic<int32_t> m_finished{0};
  std::atomic<int32_t> m_joined{0};
  std::string m_name;
};

// Lets shutdown wait until every thread object is gone (level 100).
class QZ_SYSTEM_EXPORT ThreadInitializer {
 public:
  ThreadInitializer();
  ~ThreadInitializer();
  static ThreadInitializer* Get();
  ConditionalVariable& GetCondition() { return m_condition; }

 private:
  ConditionalVariable m_condition;
};

// One NSPR thread-private slot. Copies address the same slot; the index is
// never given back.
class QZ_SYSTEM_EXPORT ThreadStorageData {
 public:
  using Destructor = void (*)(void*);

  // `destructor` is called with a thread's non-null value when that thread ends.
  explicit ThreadStorageData(Destructor destructor = nullptr);
  // Drops the destroying thread's value (through the destructor); the index
  // itself cannot be given back to NSPR.
  virtual ~ThreadStorageData();

  void* GetData() const;
  void SetData(void* data) const;

 private:
  uint32_t m_index;
};

// One T per thread, made on the thread's first Get and deleted when it ends.
template <class T>
class ThreadLocalObject : public ThreadStorageData {
 public:
  ThreadLocalObject() : ThreadStorageData(&Delete) {}

  T& Get() const {
    T* object = static_cast<T*>(GetData());
    if (object == nullptr) {
      object = new T();
      SetData(object);
    }
    return *object;
  }

 private:
  static void Delete(void* object) { delete static_cast<T*>(object); }
};

// Hears the errors reported on the thread that added it.
class QZ_SYSTEM_EXPORT QZThreadErrorListener : public PtrTarget_MT {
 public:
  virtual void OnError(LogMessageLevel level, int code, const char* text) = 0;

  // Each acts on the calling thread's set only; adding a listener twice keeps one.
  static void AddListener(Ptr<QZThreadErrorListener> listener);
  static void RemoveListener(Ptr<QZThreadErrorListener> listener);
  // Calls every listener of the calling thread in ascending address order.
  static void NotifyListeners(LogMessageLevel level, int code, const char* text);
};

}  // namespace qz

#endif
