#include "qz_system/qz_threads.h"

#include <gtest/gtest.h>
#include <prthread.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_exception.h"

namespace {

class FunctionThread : public qz::Thread {
 public:
  FunctionThread(const std::string& name, std::function<void()> body) : qz::Thread(name), m_body(std::move(body)) {}

 protected:
  void Execute() override { m_body(); }

 private:
  std::function<void()> m_body;
};

TEST(Thread, RunsTheBodyAndJoins) {
  std::atomic<PRThread*> seen{nullptr};
  FunctionThread thread("worker", [&] { seen = qz::Thread::GetCurrentThreadID(); });
  EXPECT_FALSE(thread);
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_TRUE(qz::Thread::HasThreads());
  thread.Start();
  EXPECT_TRUE(thread);
  thread.WaitForExit();
  thread.WaitForExit();  // the second call returns at once
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_EQ(thread.GetThreadID(), nullptr);
  EXPECT_NE(seen.load(), nullptr);
  EXPECT_NE(seen.load(), qz::Thread::GetCurrentThreadID());
  EXPECT_EQ(thread.GetThreadName(), "worker");
}

TEST(Thread, ObjectCounterFollowsObjects) {
  int32_t before = qz::Thread::m_threads_counter.load();
  {
    FunctionThread never_started("idle", [] {});
    never_started.WaitForExit();  // never started: returns at once
    EXPECT_EQ(qz::Thread::m_threads_counter.load(), before + 1);
  }
  EXPECT_EQ(qz::Thread::m_threads_counter.load(), before);
}

TEST(Thread, DestructorJoinsAFinishedThread) {
  std::atomic<bool> ran{false};
  {
    FunctionThread thread("short", [&] { ran = true; });
    thread.Start();
    while (thread.IsAlive()) qz::Thread::Sleep(100);  // finished, not yet joined
  }  // joins here
  EXPECT_TRUE(ran);
}

TEST(Thread, PrioritiesOutsideTheRangeMeanNormal) {
  qz::Thread::Priority before = qz::Thread::GetCurrentThreadPriority();
  qz::Thread::SetCurrentThreadPriority(static_cast<qz::Thread::Priority>(7));
  EXPECT_EQ(qz::Thread::GetCurrentThreadPriority(), qz::Thread::Normal);
  qz::Thread::SetCurrentThreadPriority(qz::Thread::High);
  EXPECT_EQ(qz::Thread::GetCurrentThreadPriority(), qz::Thread::High);
  qz::Thread::SetCurrentThreadPriority(before);
}

TEST(Thread, SleepsOfEverySign) {
  qz::Thread::Sleep(0);   // yields once
  qz::Thread::Sleep(-5);  // yields once
  PRIntervalTime start = PR_IntervalNow();
  qz::Thread::Sleep(20000);
  EXPECT_GE(PR_IntervalToMicroseconds(PR_IntervalNow() - start), 15000u);
}

using ThreadDeathTest = testing::Test;

TEST_F(ThreadDeathTest, EscapingExceptionIsLoggedAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FunctionThread thread("crasher", [] { throw qz::ExceptionType("body failed"); });
        thread.Start();
        thread.WaitForExit();
      },
      "Unhandled exception caught in 'Thread crasher': 'body failed'\\..*\n.*Aborting: 'Got unhandled exception'");
}

TEST_F(ThreadDeathTest, UnknownExceptionIsLoggedAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FunctionThread thread("odd", [] { throw 42; });
        thread.Start();
        thread.WaitForExit();
      },
      "Unknown unhandled exception caught in 'Thread odd'");
}

TEST_F(ThreadDeathTest, DestroyingARunningThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        static std::atomic<bool> started{false};
        FunctionThread thread("stuck", [] {
          started = true;
          qz::Thread::Sleep(-1);
        });
        thread.Start();
        while (!started) qz::Thread::Sleep(100);  // in its body, so never finishing
      },
      "Destroying thread 'stuck' while thread is still alive, aborting");
}

struct Tracked {
  static std::atomic<int> s_alive;
  Tracked() { s_alive.fetch_add(1); }
  ~Tracked() { s_alive.fetch_sub(1); }
};
std::atomic<int> Tracked::s_alive{0};

TEST(ThreadLocalObject, OnePerThreadDeletedAtThreadEnd) {
  static qz::ThreadLocalObject<Tracked> local;
  Tracked* mine = &local.Get();
  EXPECT_EQ(&local.Get(), mine);
  int alive_before = Tracked::s_alive.load();
  std::atomic<Tracked*> theirs{nullptr};
  FunctionThread thread("local", [&] { theirs = &local.Get(); });
  thread.Start();
  thread.WaitForExit();
  EXPECT_NE(theirs.load(), mine);
  EXPECT_EQ(Tracked::s_alive.load(), alive_before);  // the other thread's object is gone
  qz::ThreadStorageData copy = local;  // a copy names the same slot
  EXPECT_EQ(copy.GetData(), mine);
}

class CountingListener : public qz::QZThreadErrorListener {
 public:
  void OnError(qz::LogMessageLevel level, int code, const char* text) override {
    ++m_calls;
    m_last = std::to_string(static_cast<int>(level)) + "/" + std::to_string(code) + "/" + text;
  }
  int m_calls = 0;
  std::string m_last;
};

TEST(QZThreadErrorListener, ListenersHearOnlyTheirThread) {
  qz::QZThreadErrorListener::NotifyListeners(qz::LogMessageLevel::Error, 1, "nobody listens");
  qz::Ptr<CountingListener> listener(new CountingListener);
  qz::QZThreadErrorListener::AddListener(listener);
  qz::QZThreadErrorListener::AddListener(listener);  // once only
  qz::QZThreadErrorListener::NotifyListeners(qz::LogMessageLevel::Warning, 7, "careful");
  EXPECT_EQ(listener->m_calls, 1);
  EXPECT_EQ(listener->m_last, "-2/7/careful");
  FunctionThread other("other", [] {
    qz::QZThreadErrorListener::NotifyListeners(qz::LogMessageLevel::Error, 9, "elsewhere");
  });
  other.Start();
  other.WaitForExit();
  EXPECT_EQ(listener->m_calls, 1);
  qz::QZThreadErrorListener::RemoveListener(listener);
  qz::QZThreadErrorListener::NotifyListeners(qz::LogMessageLevel::Error, 8, "gone");
  EXPECT_EQ(listener->m_calls, 1);
}

}  // namespace
