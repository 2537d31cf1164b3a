#include "qz_system/qz_locks.h"

#include <gtest/gtest.h>
#include <pripcsem.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_process.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_threads.h"

namespace {

using namespace std::chrono_literals;

// Nothing here depends on how long anything takes: this bound only keeps a
// broken lock from hanging the test run.
constexpr auto kPatience = 30s;
// How long a thread is given to show that it is (wrongly) not blocked.
constexpr auto kBlockedGrace = 50ms;

template <class Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A body run on a thread of its own that the test can wait for with a bound.
class Runner {
 public:
  explicit Runner(std::function<void()> body) : m_done(std::make_shared<std::atomic<bool>>(false)) {
    m_thread = std::thread([body = std::move(body), done = m_done] {
      body();
      *done = true;
    });
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() {
    if (m_thread.joinable()) {
      EXPECT_TRUE(Finishes()) << "a thread of the test never finished";
    }
  }

  bool Done() const { return *m_done; }
  // Waits for the body; false (the thread is abandoned) when it stays blocked.
  bool Finishes() {
    if (!m_thread.joinable()) return Done();
    if (Eventually([this] { return Done(); })) {
      m_thread.join();
      return true;
    }
    m_thread.detach();
    return false;
  }

 private:
  std::shared_ptr<std::atomic<bool>> m_done;
  std::thread m_thread;
};

// Increments a plain counter from several threads, each increment inside
// `guarded`; a lock that does not exclude loses increments.
void HammerCounter(int threads, int rounds, const std::function<void(int thread, const std::function<void()>&)>& guarded,
                   long* counter) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        guarded(t, [&] {
          long seen = *counter;
          if (i % 64 == 0) std::this_thread::yield();  // widen the window for a lost update
          *counter = seen + 1;
        });
      }
    });
  }
  for (auto& th : pool) th.join();
}

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

// ---- Scoped guards -------------------------------------------------------------

struct Recorder {
  mutable std::string calls;
  void Lock() const { calls += "L"; }
  void Unlock() const { calls += "U"; }
  void ReadLock() const { calls += "r"; }
  void ReadUnlock() const { calls += "R"; }
  void WriteLock() const { calls += "w"; }
  void WriteUnlock() const { calls += "W"; }
};

TEST(LockGuards, PairTheCallsAndReleaseOnException) {
  Recorder rec;
  {
    qz::Lock<Recorder> guard(rec);
    EXPECT_EQ(rec.calls, "L");
  }
  {
    const Recorder& constRec = rec;
    qz::ReadLock<const Recorder> read(constRec);
    EXPECT_EQ(rec.calls, "LUr");
  }
  { qz::WriteLock<Recorder> write(rec); }
  EXPECT_EQ(rec.calls, "LUrRwW");

  rec.calls.clear();
  EXPECT_THROW(
      {
        qz::Lock<Recorder> guard(rec);
        qz::WriteLock<Recorder> write(rec);
        throw std::runtime_error("leave the scope");
      },
      std::runtime_error);
  EXPECT_EQ(rec.calls, "LwWU") << "unlocked in reverse order on the way out";
}

// ---- Mutex ---------------------------------------------------------------------

TEST(Mutex, ExcludesOtherThreads) {
  qz::Mutex mutex;
  ASSERT_TRUE(static_cast<bool>(mutex));
  long counter = 0;
  HammerCounter(
      kThreads, kRounds,
      [&](int t, const std::function<void()>& body) {
        if (t % 2 == 0) {
          qz::Lock<qz::Mutex> guard(mutex);
          body();
        } else {
          const qz::Mutex& constMutex = mutex;
          qz::Lock<const qz::Mutex> guard(constMutex);
          body();
        }
      },
      &counter);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(Mutex, BlocksAnotherThreadUntilUnlocked) {
  qz::Mutex mutex;
  mutex.Lock();
  Runner other([&] { qz::Lock<qz::Mutex> guard(mutex); });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done()) << "the mutex was taken while held";
  mutex.Unlock();
  EXPECT_TRUE(other.Finishes());
}

// ---- ReentrantMutex ------------------------------------------------------------

TEST(ReentrantMutex, HolderLocksAgainAndOthersWaitForTheLastUnlock) {
  qz::ReentrantMutex mutex;
  ASSERT_TRUE(static_cast<bool>(mutex));
  std::atomic<bool> outerHeld{false}, finish{false};
  Runner holder([&] {
    qz::Lock<qz::ReentrantMutex> outer(mutex);
    {
      qz::Lock<qz::ReentrantMutex> inner(mutex);  // would deadlock on a plain mutex
      qz::Lock<const qz::ReentrantMutex> innermost(mutex);
    }
    outerHeld = true;
    while (!finish) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(Eventually([&] { return outerHeld.load(); })) << "re-locking by the holder blocked";

  Runner other([&] { qz::Lock<qz::ReentrantMutex> guard(mutex); });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done()) << "taken while the holder still has one lock";
  finish = true;
  EXPECT_TRUE(holder.Finishes());
  EXPECT_TRUE(other.Finishes());
}

TEST(ReentrantMutex, ExcludesOtherThreads) {
  qz::ReentrantMutex mutex;
  long counter = 0;
  HammerCounter(
      kThreads, kRounds,
      [&](int, const std::function<void()>& body) {
        qz::Lock<qz::ReentrantMutex> outer(mutex);
        qz::Lock<qz::ReentrantMutex> inner(mutex);
        body();
      },
      &counter);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// ---- Monitor -------------------------------------------------------------------

TEST(Monitor, WaitsWithATimeOutReturn) {
  qz::Monitor monitor;
  ASSERT_TRUE(static_cast<bool>(monitor));
  Runner waiter([&] {
    qz::Lock<qz::Monitor> guard(monitor);
    for (long long timeout : {0LL, -5LL, -2LL, 1LL, 1000LL, 20000LL}) monitor.Wait(timeout);
  });
  EXPECT_TRUE(waiter.Finishes()) << "a wait with a time-out and nobody notifying did not return";
}

TEST(Monitor, ExcludesOtherThreads) {
  qz::Monitor monitor;
  long counter = 0;
  HammerCounter(
      kThreads, kRounds,
      [&](int, const std::function<void()>& body) {
        qz::Lock<qz::Monitor> guard(monitor);
        body();
      },
      &counter);
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// Waiters that wait with `timeout` until `go` is set, for both kinds of waits.
template <class Waitable>
struct WaitScene {
  Waitable waitable;
  int waiting = 0;  // guarded by waitable
  bool go = false;  // guarded by waitable

  std::unique_ptr<Runner> StartWaiter(long long timeout) {
    return std::make_unique<Runner>([this, timeout] {
      qz::Lock<Waitable> guard(waitable);
      ++waiting;
      while (!go) waitable.Wait(timeout);
    });
  }
  int Waiting() {
    qz::Lock<Waitable> guard(waitable);
    return waiting;
  }
  // Returns once `count` waiters are inside Wait (they hold the lock until then).
  bool AllWaiting(int count) {
    return Eventually([&] { return Waiting() == count; });
  }
  void Release(typename Waitable::NotifyType type) {
    qz::Lock<Waitable> guard(waitable);
    go = true;
    waitable.Notify(type);
  }
};

template <class Waitable>
class Waking : public testing::Test {};

using WaitableTypes = testing::Types<qz::Monitor, qz::ConditionalVariable>;
TYPED_TEST_SUITE(Waking, WaitableTypes);

TYPED_TEST(Waking, NotifyOneWakesAnUnlimitedWaiter) {
  WaitScene<TypeParam> scene;
  auto waiter = scene.StartWaiter(-1);
  ASSERT_TRUE(scene.AllWaiting(1));
  scene.Release(TypeParam::NotifyOne);
  EXPECT_TRUE(waiter->Finishes());
}

TYPED_TEST(Waking, NotifyAllWakesEveryWaiter) {
  WaitScene<TypeParam> scene;
  std::vector<std::unique_ptr<Runner>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(scene.StartWaiter(-1));
  ASSERT_TRUE(scene.AllWaiting(3));
  scene.Release(TypeParam::NotifyAll);
  for (auto& w : waiters) EXPECT_TRUE(w->Finishes());
}

TYPED_TEST(Waking, HugeTimeOutStillWaitsForTheNotification) {
  WaitScene<TypeParam> scene;
  auto waiter = scene.StartWaiter(5000000000LL);  // beyond 32 bits of microseconds
  ASSERT_TRUE(scene.AllWaiting(1));
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(waiter->Done()) << "a time-out of over an hour returned early";
  scene.Release(TypeParam::NotifyOne);
  EXPECT_TRUE(waiter->Finishes());
}

TYPED_TEST(Waking, UnknownNotifyTypeWakesNobody) {
  WaitScene<TypeParam> scene;
  std::atomic<int> returns{0};
  Runner waiter([&] {
    qz::Lock<TypeParam> guard(scene.waitable);
    ++scene.waiting;
    scene.waitable.Wait(-1);  // one wait, no loop: any wake-up ends it
    ++returns;
  });
  ASSERT_TRUE(scene.AllWaiting(1));
  {
    qz::Lock<TypeParam> guard(scene.waitable);
    EXPECT_NO_THROW(scene.waitable.Notify(static_cast<typename TypeParam::NotifyType>(2)));
    EXPECT_NO_THROW(scene.waitable.Notify(static_cast<typename TypeParam::NotifyType>(-1)));
  }
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_EQ(returns.load(), 0);
  scene.Release(TypeParam::NotifyOne);
  EXPECT_TRUE(waiter.Finishes());
}

// ---- ConditionalVariable -------------------------------------------------------

TEST(ConditionalVariable, WaitsWithATimeOutReturn) {
  qz::ConditionalVariable cv;
  ASSERT_TRUE(static_cast<bool>(cv));
  Runner waiter([&] {
    qz::Lock<qz::ConditionalVariable> guard(cv);
    // 0 and negative values other than -1 wait one tick.
    for (long long timeout : {0LL, -5LL, -2LL, 1LL, 1000LL, 20000LL}) cv.Wait(timeout);
  });
  EXPECT_TRUE(waiter.Finishes());
}

TEST(ConditionalVariable, ShortWaitGivesOthersTheLock) {
  // A waiter spinning on Wait(0) must let another thread take the lock in between.
  qz::ConditionalVariable cv;
  bool flag = false;  // guarded by cv
  Runner spinner([&] {
    qz::Lock<qz::ConditionalVariable> guard(cv);
    while (!flag) cv.Wait(0);
  });
  Runner setter([&] {
    qz::Lock<qz::ConditionalVariable> guard(cv);
    flag = true;
  });
  EXPECT_TRUE(setter.Finishes());
  EXPECT_TRUE(spinner.Finishes());
}

TEST(ConditionalVariable, OverAMutexSharesItsLock) {
  qz::Mutex mutex;
  long counter = 0;
  {
    qz::ConditionalVariable cv(mutex);
    ASSERT_TRUE(static_cast<bool>(cv));
    // Guarding the condition variable and guarding the mutex exclude each other.
    HammerCounter(
        kThreads, kRounds,
        [&](int t, const std::function<void()>& body) {
          if (t % 2 == 0) {
            qz::Lock<qz::ConditionalVariable> guard(cv);
            body();
          } else {
            qz::Lock<qz::Mutex> guard(mutex);
            body();
          }
        },
        &counter);
    EXPECT_EQ(counter, long{kThreads} * kRounds);

    // A waiter on the condition variable is woken by a thread holding the mutex.
    bool go = false;
    std::atomic<bool> waiting{false};
    Runner waiter([&] {
      qz::Lock<qz::ConditionalVariable> guard(cv);
      waiting = true;
      while (!go) cv.Wait(-1);
    });
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    {
      qz::Lock<qz::Mutex> guard(mutex);  // the waiter is inside Wait once this is held
      go = true;
      cv.Notify(qz::ConditionalVariable::NotifyOne);
    }
    EXPECT_TRUE(waiter.Finishes());
  }
  // The condition variable is gone; the mutex still works, across threads too.
  ASSERT_TRUE(static_cast<bool>(mutex));
  mutex.Lock();
  Runner other([&] { qz::Lock<qz::Mutex> guard(mutex); });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done());
  mutex.Unlock();
  EXPECT_TRUE(other.Finishes());
}

// ---- RWMutex -------------------------------------------------------------------

TEST(RWMutex, NamedAndUnnamedAreMade) {
  qz::RWMutex unnamed;
  qz::RWMutex named("qz test lock");
  qz::RWMutex empty{std::string()};
  EXPECT_TRUE(static_cast<bool>(unnamed));
  EXPECT_TRUE(static_cast<bool>(named));
  EXPECT_TRUE(static_cast<bool>(empty));
}

TEST(RWMutex, ReadersShare) {
  qz::RWMutex rw;
  qz::ReadLock<qz::RWMutex> mine(rw);
  Runner reader([&] {
    const qz::RWMutex& constRw = rw;
    qz::ReadLock<const qz::RWMutex> theirs(constRw);
  });
  EXPECT_TRUE(reader.Finishes()) << "a second reader was kept out";
}

TEST(RWMutex, ReaderKeepsWriterOutAndWriterKeepsReaderOut) {
  qz::RWMutex rw;
  {
    rw.ReadLock();
    Runner writer([&] { qz::WriteLock<qz::RWMutex> guard(rw); });
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(writer.Done()) << "write lock taken while read-locked";
    rw.ReadUnlock();
    EXPECT_TRUE(writer.Finishes());
  }
  {
    rw.WriteLock();
    Runner reader([&] { qz::ReadLock<qz::RWMutex> guard(rw); });
    std::this_thread::sleep_for(kBlockedGrace);
    EXPECT_FALSE(reader.Done()) << "read lock taken while write-locked";
    rw.WriteUnlock();
    EXPECT_TRUE(reader.Finishes());
  }
}

TEST(RWMutex, WritersExcludeEachOther) {
  qz::RWMutex rw("counter");
  long counter = 0;
  HammerCounter(
      kThreads, kRounds / 4,
      [&](int, const std::function<void()>& body) {
        qz::WriteLock<qz::RWMutex> guard(rw);
        body();
      },
      &counter);
  EXPECT_EQ(counter, long{kThreads} * (kRounds / 4));
}

// ---- NamedSemaphore ------------------------------------------------------------

// Each test gets a name of its own (a file path for the NSPR semaphore) and
// removes the semaphore afterwards.
class NamedSemaphoreTest : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    m_name = testing::TempDir() + "qz_locks_test_sem_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    PR_DeleteSemaphore(m_name.c_str());  // a leftover of an earlier run
  }
  void TearDown() override { PR_DeleteSemaphore(m_name.c_str()); }

  std::string m_name;
};

TEST_F(NamedSemaphoreTest, SecondHandleWaitsForRelease) {
  qz::NamedSemaphore first(m_name, 1);
  qz::NamedSemaphore second(m_name, 1);
  first.Wait();
  Runner other([&] {
    second.Wait();
    second.Release();
  });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done()) << "the semaphore was taken twice with a count of 1";
  first.Release();
  EXPECT_TRUE(other.Finishes());
}

TEST_F(NamedSemaphoreTest, InitialValueCountsTakers) {
  qz::NamedSemaphore sem(m_name, 2);
  Runner taker([&] {
    sem.Wait();
    sem.Wait();
  });
  EXPECT_TRUE(taker.Finishes()) << "a count of 2 admits two waits";
  sem.Release();
  sem.Release();
}

TEST_F(NamedSemaphoreTest, OpeningAnExistingSemaphoreKeepsItsCount) {
  qz::NamedSemaphore creator(m_name, 1);
  creator.Wait();  // count 0
  qz::NamedSemaphore opener(m_name, 5);
  Runner other([&] {
    opener.Wait();
    opener.Release();
  });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done()) << "opening reset the count";
  creator.Release();
  EXPECT_TRUE(other.Finishes());
}

TEST_F(NamedSemaphoreTest, DestroyingAHeldHandlePostsOnce) {
  qz::NamedSemaphore observer(m_name, 1);
  {
    qz::NamedSemaphore holder(m_name, 1);
    holder.Wait();
  }  // held: posts before closing
  Runner first([&] { observer.Wait(); });
  EXPECT_TRUE(first.Finishes()) << "the held semaphore was not given back";

  // Only once: the count is 0 again now.
  qz::NamedSemaphore third(m_name, 1);
  Runner second([&] {
    third.Wait();
    third.Release();
  });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(second.Done());
  observer.Release();
  EXPECT_TRUE(second.Finishes());
}

TEST_F(NamedSemaphoreTest, DestroyingAReleasedHandleDoesNotPost) {
  qz::NamedSemaphore observer(m_name, 1);
  {
    qz::NamedSemaphore user(m_name, 1);
    user.Wait();
    user.Release();
  }
  observer.Wait();  // count 1 -> 0
  qz::NamedSemaphore late(m_name, 1);
  Runner other([&] {
    late.Wait();
    late.Release();
  });
  std::this_thread::sleep_for(kBlockedGrace);
  EXPECT_FALSE(other.Done()) << "a released handle posted again when destroyed";
  observer.Release();
  EXPECT_TRUE(other.Finishes());
}

TEST_F(NamedSemaphoreTest, NameThatCannotBeOpenedThrows) {
  const std::string bad = testing::TempDir() + "qz_no_such_folder_" + std::to_string(getpid()) + "/sem";
  EXPECT_THROW(qz::NamedSemaphore(bad, 1), qz::ExceptionType);
}

}  // namespace

namespace {

class FileMutexTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz_file_mutex_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  std::string m_dir;
};

TEST_F(FileMutexTest, LockCreatesFolderAndFileUnlockDeletes) {
  std::string path = m_dir + "/a/b/lock";
  qz::FileMutex mutex(path, 0664, 1000);
  EXPECT_FALSE(Exists(path));  // construction touches nothing
  mutex.Lock();
  EXPECT_TRUE(mutex.IsLocked());
  EXPECT_TRUE(Exists(path));
  mutex.Unlock();
  EXPECT_FALSE(Exists(path));
  {
    qz::FileMutex held(path, 0664, 1000);
    held.Lock();
  }
  EXPECT_FALSE(Exists(path));  // a held lock is released by its destructor
}

TEST_F(FileMutexTest, UnheldMutexLeavesAnExistingLockFileAlone) {
  std::string path = m_dir + "/lock";
  qz::FileMutex owner(path, 0664, 1000);
  owner.Lock();
  { qz::FileMutex bystander(path, 0664, 1000); }
  EXPECT_TRUE(Exists(path));
  owner.Unlock();
}

TEST_F(FileMutexTest, SecondHolderWaitsForTheFirst) {
  std::string path = m_dir + "/lock";
  qz::FileMutex first(path, 0664, 1000);
  first.Lock();
  std::atomic<bool> second_has_it{false};
  std::thread waiter([&] {
    qz::FileMutex second(path, 0664, 1000);
    qz::Lock<qz::FileMutex> guard(second);
    second_has_it = true;
  });
  qz::Thread::Sleep(50000);
  EXPECT_FALSE(second_has_it);
  first.Unlock();
  waiter.join();
  EXPECT_TRUE(second_has_it);
}

// Another process holds the lock: ours is granted only after it let go.
TEST_F(FileMutexTest, ExcludesAnotherProcess) {
  std::string path = m_dir + "/lock";
  qz_test::ChildProcess probe({QZ_FILE_MUTEX_PROBE_PATH, path, "200000"});
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Line(), "locked");
  qz::FileMutex mutex(path, 0664, 1000);
  mutex.Lock();
  // The probe printed this line before deleting its lock file.
  EXPECT_EQ(probe.Line(), "unlocking");
  mutex.Unlock();
  EXPECT_EQ(probe.ExitCode(), 0);
}

}  // namespace

namespace {

TEST(ConditionalVariableWaitUntil, EndsWhenDoneOrAtTheDeadline) {
  qz::ConditionalVariable cv;
  bool ready = false;
  {
    qz::Lock<qz::ConditionalVariable> lock(cv);
    EXPECT_FALSE(cv.WaitUntil([&] { return ready; }, 20000));  // nobody sets it: the deadline ends the wait
  }
  std::thread setter([&] {
    qz::Lock<qz::ConditionalVariable> lock(cv);
    cv.Notify(qz::ConditionalVariable::NotifyAll);  // a wake-up without the condition
    ready = true;
    cv.Notify(qz::ConditionalVariable::NotifyAll);
  });
  {
    qz::Lock<qz::ConditionalVariable> lock(cv);
    EXPECT_TRUE(cv.WaitUntil([&] { return ready; }, -1));
  }
  setter.join();
}

}  // namespace
