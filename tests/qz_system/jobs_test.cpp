#include "qz_system/qz_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

// Holds jobs inside Execute until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// A one-shot signal from a job to the test.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
  }
  void Await() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

// Polls until the condition holds; false after a bound that only keeps a
// broken pool from hanging the run (nothing here depends on timing).
template <class Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A job made of callbacks that records what happened to it.
class ProbeJob : public qz::Job {
 public:
  explicit ProbeJob(std::function<void()> body = {}, std::atomic<int>* alive = nullptr)
      : m_body(std::move(body)), m_alive(alive) {
    if (m_alive) ++*m_alive;
  }
  ~ProbeJob() override {
    if (m_on_destroy) m_on_destroy();
    if (m_alive) --*m_alive;
  }

  void Execute() override {
    m_executed_on = std::this_thread::get_id();
    ++m_executed;
    if (m_body) m_body();
  }
  void OnCancel() override {
    m_canceled_on = std::this_thread::get_id();
    ++m_canceled;
  }

  std::atomic<int> m_executed{0};
  std::atomic<int> m_canceled{0};
  std::thread::id m_executed_on;
  std::thread::id m_canceled_on;
  // Set before the job is queued; runs in the destructor.
  std::function<void()> m_on_destroy;

 private:
  std::function<void()> m_body;
  std::atomic<int>* m_alive;
};

// ---- Every job runs before the pool is gone ----

enum class Submit { Forget, DropHandle, KeepHandle };

struct CountCase {
  const char* name;
  Submit submit;
};

class PoolCountTest : public testing::TestWithParam<CountCase> {};

// Jobs held at a gate while they are submitted and the pool's destruction
// starts: it must wait for every one of them, queued or running, whatever
// happened to the handles.
TEST_P(PoolCountTest, DestructionWaitsForEveryJob) {
  constexpr int kJobs = 1000;
  std::atomic<int> counter{0};
  std::atomic<int> alive{0};
  Gate gate;
  std::thread submitter([&] {
    auto pool = std::make_unique<qz::NsprThreadPool>();
    std::vector<qz::Ptr<qz::JobInQueue>> kept;
    for (int i = 0; i < kJobs; ++i) {
      qz::Ptr<qz::Job> job(new ProbeJob(
          [&] {
            gate.Pass();
            ++counter;
          },
          &alive));
      switch (GetParam().submit) {
        case Submit::Forget:
          pool->DoJobAndDestroy(job);
          break;
        case Submit::DropHandle:
          pool->DoJob(job);
          break;
        case Submit::KeepHandle:
          kept.push_back(pool->DoJob(job));
          break;
      }
    }
    for (auto& handle : kept) {
      handle->Wait();
      EXPECT_TRUE(handle->IsDone());
    }
    kept.clear();
    pool.reset();
  });
  gate.Open();
  submitter.join();
  EXPECT_EQ(counter.load(), kJobs);
  EXPECT_EQ(alive.load(), 0) << "the pool left jobs alive";
}

INSTANTIATE_TEST_SUITE_P(Jobs, PoolCountTest,
                         testing::Values(CountCase{"Forget", Submit::Forget},
                                         CountCase{"DropHandle", Submit::DropHandle},
                                         CountCase{"KeepHandle", Submit::KeepHandle}),
                         [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// ---- Handles ----

// Each test has a pool of its own, destroyed (and so drained) at its end.
class PoolTest : public testing::Test {
 protected:
  ~PoolTest() override { m_pool.reset(); }
  std::unique_ptr<qz::NsprThreadPool> m_pool = std::make_unique<qz::NsprThreadPool>();
};

struct OutcomeCase {
  const char* name;
  std::function<void()> body;
};

class JobOutcomeTest : public PoolTest, public testing::WithParamInterface<OutcomeCase> {};

// Whatever Execute does, the handle reports the job done, not cancelled, and
// the pool goes on running jobs.
TEST_P(JobOutcomeTest, JobIsDoneAndPoolGoesOn) {
  qz::Ptr<ProbeJob> job(new ProbeJob(GetParam().body));
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(job);
  handle->Wait();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_FALSE(handle->IsCanceled());
  EXPECT_EQ(job->m_executed.load(), 1);
  EXPECT_NE(job->m_executed_on, std::this_thread::get_id());

  qz::Ptr<ProbeJob> next(new ProbeJob());
  m_pool->DoJob(next)->Wait();
  EXPECT_EQ(next->m_executed.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobOutcomeTest,
    testing::Values(OutcomeCase{"Returns", [] {}},
                    OutcomeCase{"ThrowsStdException", [] { throw std::runtime_error("job failed"); }},
                    OutcomeCase{"ThrowsSystemException", [] { throw qz::ExceptionType("job failed"); }},
                    OutcomeCase{"ThrowsAnythingElse", [] { throw 42; }}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(PoolTest, WaitAndCancelAfterWaitDoNothing) {
  qz::Ptr<ProbeJob> job(new ProbeJob());
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(job);
  handle->Wait();
  handle->Wait();
  handle->Cancel();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_FALSE(handle->IsCanceled());
  EXPECT_EQ(job->m_executed.load(), 1);
  EXPECT_EQ(job->m_canceled.load(), 0);
}

// The pool has at most 32 workers and takes jobs in order, so a job queued
// behind 32 jobs held at a gate cannot have started.
TEST_F(PoolTest, CancelBeforeStartRunsOnCancelInsteadOfExecute) {
  constexpr int kMaxWorkers = 32;
  Gate gate;
  for (int i = 0; i < kMaxWorkers; ++i) m_pool->DoJobAndDestroy(new ProbeJob([&] { gate.Pass(); }));
  qz::Ptr<ProbeJob> job(new ProbeJob());
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(job);

  handle->Cancel();
  EXPECT_TRUE(handle->IsCanceled());
  EXPECT_EQ(job->m_canceled.load(), 1);
  EXPECT_EQ(job->m_canceled_on, std::this_thread::get_id());
  handle->Cancel();
  EXPECT_EQ(job->m_canceled.load(), 1) << "a second Cancel called OnCancel again";

  gate.Open();
  handle->Wait();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_TRUE(handle->IsCanceled());
  EXPECT_EQ(job->m_executed.load(), 0);
  handle.Reset();
  m_pool.reset();  // the forgotten jobs use the gate until they are all done
}

TEST_F(PoolTest, CancelOfRunningJobLeavesItAlone) {
  Gate gate;
  Signal started;
  qz::Ptr<ProbeJob> job(new ProbeJob([&] {
    started.Set();
    gate.Pass();
  }));
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(job);
  started.Await();
  handle->Cancel();
  EXPECT_FALSE(handle->IsCanceled());
  EXPECT_EQ(job->m_canceled.load(), 0);
  gate.Open();
  handle->Wait();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_EQ(job->m_executed.load(), 1);
}

// Several threads waiting on one handle all return, and only once the job
// has finished.
TEST_F(PoolTest, ConcurrentWaitersReturnAfterTheJob) {
  Gate gate;
  qz::Ptr<ProbeJob> job(new ProbeJob([&] { gate.Pass(); }));
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(job);
  std::atomic<int> saw_done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      handle->Wait();
      if (handle->IsDone() && job->m_executed.load() == 1) ++saw_done;
    });
  }
  gate.Open();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(saw_done.load(), 4);
}

TEST_F(PoolTest, JobCountFollowsHandlesAndForgottenJobs) {
  Gate gate;
  Signal forgotten_ran;
  EXPECT_EQ(m_pool->GetJobCount(), 0);
  qz::Ptr<qz::JobInQueue> handle = m_pool->DoJob(new ProbeJob([&] { gate.Pass(); }));
  EXPECT_EQ(m_pool->GetJobCount(), 1);
  m_pool->DoJobAndDestroy(new ProbeJob([&] {
    gate.Pass();
    forgotten_ran.Set();
  }));
  EXPECT_EQ(m_pool->GetJobCount(), 2);
  gate.Open();
  handle->Wait();
  forgotten_ran.Await();
  // The forgotten job leaves the count just after its Execute; the handle
  // stays counted while it is held, and leaves once the worker is done too.
  EXPECT_TRUE(Eventually([&] { return m_pool->GetJobCount() <= 1; }));
  EXPECT_EQ(m_pool->GetJobCount(), 1);
  handle.Reset();
  EXPECT_TRUE(Eventually([&] { return m_pool->GetJobCount() == 0; }));
}

// ---- Forgotten jobs ----

TEST_F(PoolTest, ForgottenJobIsDestroyedOnItsWorkerAfterItRan) {
  std::atomic<int> ran{0};
  std::thread::id destroyed_on;
  int ran_when_destroyed = -1;
  auto* job = new ProbeJob([&] { ++ran; });
  job->m_on_destroy = [&] {
    destroyed_on = std::this_thread::get_id();
    ran_when_destroyed = ran.load();
  };
  m_pool->DoJobAndDestroy(job);  // the pool's reference is the only one
  m_pool.reset();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(ran_when_destroyed, 1);
  EXPECT_NE(destroyed_on, std::thread::id());
  EXPECT_NE(destroyed_on, std::this_thread::get_id());
}

// ---- The last handle dropped on the job's own worker ----

enum class LastDrop { InsideExecute, WhileRunning };

struct LastDropCase {
  const char* name;
  LastDrop drop;
};

class LastHandleTest : public PoolTest, public testing::WithParamInterface<LastDropCase> {};

// The handle then dies at the end of the job's own function, which must not
// wait for itself; the pool still drains and shuts down.
TEST_P(LastHandleTest, NeitherDeadlocksNorLeaks) {
  Gate gate;
  Signal started;
  std::atomic<int> alive{0};
  qz::Ptr<qz::JobInQueue> handle;
  auto* job = new ProbeJob(
      [&] {
        started.Set();
        gate.Pass();
        if (GetParam().drop == LastDrop::InsideExecute) handle.Reset();
      },
      &alive);
  handle = m_pool->DoJob(job);
  started.Await();
  if (GetParam().drop == LastDrop::WhileRunning) handle.Reset();
  gate.Open();
  m_pool.reset();
  EXPECT_EQ(alive.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, LastHandleTest,
                         testing::Values(LastDropCase{"InsideExecute", LastDrop::InsideExecute},
                                         LastDropCase{"WhileRunning", LastDrop::WhileRunning}),
                         [](const testing::TestParamInfo<LastDropCase>& info) { return info.param.name; });

// ---- Refusals ----

struct RefusalCase {
  const char* name;
  std::function<void(qz::NsprThreadPool&)> call;
};

class RefusalTest : public PoolTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NullJobIsRefused) {
  qz_test::QuietStderr quiet;
  qz::ExceptionType e = qz_test::Thrown([&] { GetParam().call(*m_pool); });
  EXPECT_NE(std::string(e.what()).find("can't queue a job"), std::string::npos) << e.what();
  EXPECT_EQ(m_pool->GetJobCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, RefusalTest,
    testing::Values(RefusalCase{"DoJob", [](qz::NsprThreadPool& pool) { pool.DoJob(nullptr); }},
                    RefusalCase{"DoJobAndDestroy", [](qz::NsprThreadPool& pool) { pool.DoJobAndDestroy(nullptr); }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// ---- The process-wide pool ----

TEST(ProcessPoolTest, FrameHandsJobsToTheSingleton) {
  ASSERT_NE(qz::NsprThreadPool::Get(), nullptr);
  Signal ran;
  qz::App::DoJobAndDestroy(new ProbeJob([&] { ran.Set(); }));
  ran.Await();
}

// Shutting the static objects down destroys the pool, which waits for every
// forgotten job. Runs in a fresh process, as it ends the process's objects.
TEST(ProcessPoolDeathTest, ShutdownWaitsForForgottenJobs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kJobs = 1000;
        std::atomic<int> counter{0};
        for (int i = 0; i < kJobs; ++i) qz::App::DoJobAndDestroy(new ProbeJob([&] { ++counter; }));
        qz::LogManager::Get().Shutdown();
        qz::StaticObjectManager::Shutdown();
        std::fprintf(stderr, "ran %d jobs\n", counter.load());
        std::_Exit(counter.load() == kJobs ? 0 : 1);
      },
      testing::ExitedWithCode(0), "ran 1000 jobs");
}

}  // namespace
