#ifndef QZ_SYSTEM_QZ_JOBS_H
#define QZ_SYSTEM_QZ_JOBS_H

// Jobs and the job thread pool. A job is a counted object whose Execute runs
// on a worker of an NSPR thread pool. DoJob returns a handle to wait for or
// cancel the job; DoJobAndDestroy forgets it and the pool drops its reference
// once it has run. The process-wide pool is a singleton of level 99; its
// destruction waits for every outstanding handle and forgotten job.
//
// All operations are thread-safe. Jobs run in parallel, in no fixed order.

#include <atomic>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

struct PRThreadPool;

namespace qz {

class NsprThreadPool;

class QZ_SYSTEM_EXPORT Job : public PtrTarget_MT {
 public:
  ~Job() override = default;
  // The work, on a worker thread. An exception it throws is swallowed; the job
  // still counts as done.
  virtual void Execute() = 0;
  // On the cancelling thread, when a job still queued is cancelled through its
  // handle; Execute then never runs.
  virtual void OnCancel() = 0;
};

// The submitter's handle of a queued job.
class QZ_SYSTEM_EXPORT JobInQueue : public PtrTarget_MT {
 public:
  ~JobInQueue() override = default;
  // Cancels the job if it has not started yet; a running or finished job is
  // left alone. Never blocks on the job.
  virtual void Cancel() = 0;
  // Blocks until the job function has finished; returns at once afterwards.
  // Must not be called from the job's own Execute.
  virtual void Wait() const = 0;
  virtual bool IsDone() const = 0;
  virtual bool IsCanceled() const = 0;
};

// The handle of an NsprThreadPool job. The queue holds a reference of its
// own until the job function ends, so the last reference never goes while
// the job still runs, and dropping it never waits (not even on the worker).
class QZ_SYSTEM_EXPORT JobInQueue_NSPR : public JobInQueue {
 public:
  JobInQueue_NSPR(const JobInQueue_NSPR&) = delete;
  JobInQueue_NSPR& operator=(const JobInQueue_NSPR&) = delete;
  ~JobInQueue_NSPR() override;

  // OnCancel runs, on this thread, only when this call is what stopped the job.
  // Exceptions from OnCancel reach the caller; the job stays cancelled.
  void Cancel() override;
  void Wait() const override;
  bool IsDone() const override { return m_done.load(std::memory_order_acquire); }
  bool IsCanceled() const override { return m_state.load(std::memory_order_acquire) == kCanceled; }

 protected:
  friend class NsprThreadPool;

  // Adds one to the pool's outstanding jobs, taken away by the destructor.
  JobInQueue_NSPR(NsprThreadPool& pool, PtrView<Job> job);

  // The worker side; `handle` carries the queue's reference, which this
  // function drops at its end.
  static void DoJobFunction(void* handle);

 private:
  enum State { kQueued = 0, kStarted = 1, kCanceled = 2 };

  NsprThreadPool& m_pool;
  std::atomic<int> m_state{kQueued};
  std::atomic<bool> m_done{false};  // changed under m_finished
  Ptr<Job> m_job;
  ConditionalVariable m_finished;
};

// The record of a forgotten job; counts as outstanding while it lives.
class QZ_SYSTEM_EXPORT DoJobAndDestroyData {
 public:
  DoJobAndDestroyData(NsprThreadPool& pool, PtrView<Job> job);
  DoJobAndDestroyData(const DoJobAndDestroyData&) = delete;
  DoJobAndDestroyData& operator=(const DoJobAndDestroyData&) = delete;
  // Drops the job, then takes the record out of the pool's count.
  virtual ~DoJobAndDestroyData();

  Ptr<Job> m_job;

 private:
  NsprThreadPool& m_pool;
};

class QZ_SYSTEM_EXPORT NsprThreadPool {
 public:
  // 4 initial threads, at most 32, 1 MB of stack each. Throws (logged) when
  // NSPR cannot make the pool.
  NsprThreadPool();
  NsprThreadPool(const NsprThreadPool&) = delete;
  NsprThreadPool& operator=(const NsprThreadPool&) = delete;
  // Waits, without limit, until no handle and no forgotten job is left, then
  // stops and joins the workers. Must not run on one of its own workers.
  virtual ~NsprThreadPool();

  // The process-wide pool, or null outside its lifetime.
  static NsprThreadPool* Get();

  // Queues the job; the handle holds a reference to it. Dropping the handle
  // neither stops nor waits for the job, which stays outstanding until it has
  // run. Throws (logged) when the job is null or cannot be queued.
  Ptr<JobInQueue> DoJob(PtrView<Job> job);
  // Queues the job holding one reference, dropped on the worker after Execute.
  // Throws (logged) when the job is null or cannot be queued.
  void DoJobAndDestroy(PtrView<Job> job);

  // Handles alive plus forgotten jobs not yet finished.
  int GetJobCount() const;

 private:
  friend class JobInQueue_NSPR;
  friend class DoJobAndDestroyData;

  void AddJob();
  void RemoveJob();

  PRThreadPool* m_pool = nullptr;
  int m_jobs = 0;
  ConditionalVariable m_variable;  // guards m_jobs
};

}  // namespace qz

#endif
