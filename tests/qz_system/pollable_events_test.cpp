#include "qz_system/qz_pollable_events.h"

#include <gtest/gtest.h>
#include <prio.h>

#include <vector>

namespace {

TEST(PollableEventPool, SingletonStartsWithFourFreeEvents) {
  auto* pool = dynamic_cast<qz::PollableEventPool_Basic*>(qz::PollableEventPool::Get());
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetFreeCount(), 4u);
  EXPECT_EQ(pool->GetMadeCount(), 4u);
}

TEST(PollableEventPool, ReusesEventsAndMakesNewOnesWhenEmpty) {
  qz::PollableEventPool_Basic pool;
  std::vector<qz::PollableEventWrapper*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(pool.AcquirePollableEvent());
  EXPECT_EQ(pool.GetMadeCount(), 4u);
  taken.push_back(pool.AcquirePollableEvent());
  EXPECT_EQ(pool.GetMadeCount(), 5u);

  qz::PollableEventWrapper* last = taken.back();
  PRFileDesc* fd = last->GetPollableEvent();
  pool.ReleasePollableEvent(last);
  EXPECT_EQ(pool.AcquirePollableEvent(), last);
  EXPECT_EQ(last->GetPollableEvent(), fd);
  for (auto* wrapper : taken) pool.ReleasePollableEvent(wrapper);
}

TEST(PollableEventPool, TheEventWakesAPoller) {
  qz::PollableEventPool_Basic pool;
  qz::PollableEventWrapper* wrapper = pool.AcquirePollableEvent();
  PRPollDesc poll = {wrapper->GetPollableEvent(), PR_POLL_READ, 0};
  EXPECT_EQ(PR_Poll(&poll, 1, PR_INTERVAL_NO_WAIT), 0);
  ASSERT_EQ(PR_SetPollableEvent(wrapper->GetPollableEvent()), PR_SUCCESS);
  EXPECT_EQ(PR_Poll(&poll, 1, PR_SecondsToInterval(10)), 1);
  EXPECT_EQ(PR_WaitForPollableEvent(wrapper->GetPollableEvent()), PR_SUCCESS);
  pool.ReleasePollableEvent(wrapper);
}

TEST(PollableEventPool, TrimsFreeEventsToTwiceThoseInUse) {
  qz::PollableEventPool_Basic pool;
  std::vector<qz::PollableEventWrapper*> taken;
  for (int i = 0; i < 100; ++i) taken.push_back(pool.AcquirePollableEvent());
  for (int i = 0; i < 68; ++i) pool.ReleasePollableEvent(taken[static_cast<size_t>(i)]);
  EXPECT_EQ(pool.GetFreeCount(), 64u);
  EXPECT_EQ(pool.GetInUseCount(), 32u);
  for (size_t i = 68; i < taken.size(); ++i) pool.ReleasePollableEvent(taken[i]);
  EXPECT_EQ(pool.GetFreeCount(), 96u);  // fewer than 32 in use: nothing destroyed
  EXPECT_EQ(pool.GetInUseCount(), 0u);
}

TEST(PollableEventPool, DestructionLeavesEventsInUseToTheirTakers) {
  qz::PollableEventWrapper* kept = nullptr;
  {
    qz::PollableEventPool_Basic pool;
    kept = pool.AcquirePollableEvent();
  }
  ASSERT_NE(kept->GetPollableEvent(), nullptr);
  EXPECT_EQ(PR_SetPollableEvent(kept->GetPollableEvent()), PR_SUCCESS);
  delete kept;
}

}  // namespace
