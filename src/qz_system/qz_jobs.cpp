#include "qz_system/qz_jobs.h"

#include <libxml/xmlerror.h>
#include <prtpool.h>

#include <string>

#include "qz_system/qz_app.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

constexpr PRInt32 kInitialThreads = 4;
constexpr PRInt32 kMaxThreads = 32;
constexpr PRUint32 kStackSize = 1024 * 1024;
constexpr PRUint32 kShutdownTimerMilliseconds = 50;

void DoNothing(void*) {}

// Nothing else lives at level 99, and the pool relies on no singleton of its
// own level.
StaticObject<NsprThreadPool> g_thread_pool(99);

void ExecuteSwallowing(Job& job) {
  try {
    job.Execute();
  } catch (...) {
    // A failing job counts as done; it has reported what it wanted to.
  }
  xmlResetLastError();
}

void CheckJob(const void* pool, PtrView<Job> job) {
  if (!job) {
    QZ_LOG_THROW(pool, "can't queue a job", Error) { log["Reason"] = "no job given"; }
  }
}

[[noreturn]] void ThrowCantQueue(const void* pool, const std::string& reason) {
  QZ_LOG_THROW(pool, "can't queue a job", Error) { log["Reason"] = reason; }
  QZ_UNREACHABLE();
}

void DoJobAndDestroyFunction(void* arg) {
  auto* data = static_cast<DoJobAndDestroyData*>(arg);
  {
    Ptr<Job> job = data->m_job;
    ExecuteSwallowing(*job);
  }
  delete data;
}

NsprThreadPool& RunningPool() {
  NsprThreadPool* pool = NsprThreadPool::Get();
  if (pool == nullptr) {
    QZ_LOG_THROW(nullptr, "can't queue a job", Error) { log["Reason"] = "the job thread pool does not exist"; }
  }
  return *pool;
}

}  // namespace

// ---- JobInQueue_NSPR ----

JobInQueue_NSPR::JobInQueue_NSPR(NsprThreadPool& pool, PtrView<Job> job) : m_pool(pool), m_job(job) {
  m_pool.AddJob();
}

JobInQueue_NSPR::~JobInQueue_NSPR() {
  // The queue's reference is gone, so the job function is past the job: there
  // is nothing left to wait for. The job goes before the count, so the pool
  // never outlives a job of its own.
  m_job.Reset();
  m_pool.RemoveJob();
}

void JobInQueue_NSPR::Cancel() {
  int expected = kQueued;
  if (!m_state.compare_exchange_strong(expected, kCanceled, std::memory_order_acq_rel)) return;
  // NSPR cannot take a plain job out of its queue; the worker that picks it up
  // sees the mark and skips it.
  m_job->OnCancel();
}

void JobInQueue_NSPR::Wait() const {
  Lock<const ConditionalVariable> lock(m_finished);
  m_finished.WaitUntil([this] { return m_done.load(std::memory_order_acquire); }, -1);
}

void JobInQueue_NSPR::DoJobFunction(void* arg) {
  auto* handle = static_cast<JobInQueue_NSPR*>(arg);
  int expected = kQueued;
  if (handle->m_state.compare_exchange_strong(expected, kStarted, std::memory_order_acq_rel)) {
    Ptr<Job> job = handle->m_job;
    ExecuteSwallowing(*job);
  }
  {
    Lock<ConditionalVariable> lock(handle->m_finished);
    handle->m_done.store(true, std::memory_order_release);
    handle->m_finished.Notify(ConditionalVariable::NotifyAll);
  }
  handle->Release();  // the queue's reference; may destroy the handle
}

// ---- DoJobAndDestroyData ----

DoJobAndDestroyData::DoJobAndDestroyData(NsprThreadPool& pool, PtrView<Job> job) : m_job(job), m_pool(pool) {
  m_pool.AddJob();
}

DoJobAndDestroyData::~DoJobAndDestroyData() {
  m_job.Reset();
  m_pool.RemoveJob();
}

// ---- NsprThreadPool ----

NsprThreadPool::NsprThreadPool() {
  m_pool = PR_CreateThreadPool(kInitialThreads, kMaxThreads, kStackSize);
  if (m_pool == nullptr) {
    QZ_LOG_THROW(this, "Can't create NSPR thread pool", Error) { log["Reason"] = GetNsprErrorText(); }
  }
}

NsprThreadPool::~NsprThreadPool() {
  {
    Lock<ConditionalVariable> lock(m_variable);
    m_variable.WaitUntil([this] { return m_jobs == 0; }, -1);
  }
  // NSPR's timer thread tests the shutdown flag before it takes its queue's
  // lock, so a shutdown that falls between the two is never seen and the join
  // waits for ever. A pending timer job turns that wait into a timed one, after
  // which the thread sees the flag; an ordinary shutdown wakes it at once.
  PR_QueueJob_Timer(m_pool, PR_MillisecondsToInterval(kShutdownTimerMilliseconds), &DoNothing, nullptr, PR_FALSE);
  PR_ShutdownThreadPool(m_pool);
  PR_JoinThreadPool(m_pool);
}

NsprThreadPool* NsprThreadPool::Get() { return g_thread_pool.Get(); }

Ptr<JobInQueue> NsprThreadPool::DoJob(PtrView<Job> job) {
  CheckJob(this, job);
  Ptr<JobInQueue_NSPR> handle(new JobInQueue_NSPR(*this, job));
  // The queue's own reference. NSPR frees a non-joinable job record itself
  // once the function has run; the handle tells the waiters.
  handle->AddRef();
  if (PR_QueueJob(m_pool, &JobInQueue_NSPR::DoJobFunction, handle.Get(), PR_FALSE) == nullptr) {
    std::string reason = GetNsprErrorText();
    handle->Release();
    ThrowCantQueue(this, reason);  // the handle goes on the way out
  }
  return Ptr<JobInQueue>(std::move(handle));
}

void NsprThreadPool::DoJobAndDestroy(PtrView<Job> job) {
  CheckJob(this, job);
  auto* data = new DoJobAndDestroyData(*this, job);
  if (PR_QueueJob(m_pool, &DoJobAndDestroyFunction, data, PR_FALSE) == nullptr) {
    std::string reason = GetNsprErrorText();
    delete data;
    ThrowCantQueue(this, reason);
  }
}

int NsprThreadPool::GetJobCount() const {
  Lock<const ConditionalVariable> lock(m_variable);
  return m_jobs;
}

void NsprThreadPool::AddJob() {
  Lock<ConditionalVariable> lock(m_variable);
  ++m_jobs;
  m_variable.Notify(ConditionalVariable::NotifyOne);
}

void NsprThreadPool::RemoveJob() {
  Lock<ConditionalVariable> lock(m_variable);
  --m_jobs;
  m_variable.Notify(ConditionalVariable::NotifyOne);
}

// ---- App ----

Ptr<JobInQueue> App::DoJob(PtrView<Job> job) { return RunningPool().DoJob(job); }

void App::DoJobAndDestroy(PtrView<Job> job) { RunningPool().DoJobAndDestroy(job); }

}  // namespace qz
