// Static objects registered after the manager started (the test main
// initialises it), driven through tagged creation passes as a plug-in library's
// objects are.
#include "qz_system/qz_static_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qz_system/qz_exception.h"
#include "static_object_recorder.h"

namespace {

TEST(StaticObjects, LevelThenAddressOrder) {
  Events().clear();
  // Members lie at ascending addresses: first < last.
  static struct {
    qz::StaticObject<Recorder<1>> first{5};
    qz::StaticObject<Recorder<2>> low{-3};
    qz::StaticObject<Recorder<3>> last{5};
  } holders;
  EXPECT_EQ(holders.first.Get(), nullptr);  // registration never creates
  qz::StaticObjectManager::CreateObjects("order");
  EXPECT_EQ(Events(), (std::vector<int>{2, 1, 3}));
  EXPECT_NE(holders.low.Get(), nullptr);
  Events().clear();
  qz::StaticObjectManager::DestroyObjects("order");
  EXPECT_EQ(Events(), (std::vector<int>{-3, -1, -2}));
  EXPECT_EQ(holders.low.Get(), nullptr);
}

TEST(StaticObjects, DestroyByTagLeavesOtherTags) {
  Events().clear();
  static qz::StaticObject<Recorder<10>> a(0);
  qz::StaticObjectManager::CreateObjects("lib-a");
  static qz::StaticObject<Recorder<11>> b(0);
  EXPECT_EQ(b.Get(), nullptr);  // waits for the next pass
  qz::StaticObjectManager::CreateObjects("lib-b");
  qz::StaticObjectManager::DestroyObjects("lib-a");
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_NE(b.Get(), nullptr);
  qz::StaticObjectManager::DestroyObjects("lib-b");
  EXPECT_EQ(Events(), (std::vector<int>{10, 11, -10, -11}));
}

TEST(StaticObjects, RegisteringTwiceCreatesOnce) {
  Events().clear();
  static qz::StaticObject<Recorder<20>> twice(0);
  qz::StaticObjectManager::RegisterObject(&twice);
  qz::StaticObjectManager::CreateObjects("twice");
  qz::StaticObjectManager::DestroyObjects("twice");
  EXPECT_EQ(Events(), (std::vector<int>{20, -20}));
}

// Registers one object above and one below itself while it is being created:
// the higher one joins the running pass, the lower one waits for the next.
struct Registrar {
  static qz::StaticObject<Recorder<31>>* s_higher;
  static qz::StaticObject<Recorder<32>>* s_lower;
  Registrar() {
    Events().push_back(30);
    static qz::StaticObject<Recorder<31>> higher(60);
    static qz::StaticObject<Recorder<32>> lower(40);
    s_higher = &higher;
    s_lower = &lower;
  }
};
qz::StaticObject<Recorder<31>>* Registrar::s_higher = nullptr;
qz::StaticObject<Recorder<32>>* Registrar::s_lower = nullptr;

TEST(StaticObjects, RegistrationDuringPass) {
  Events().clear();
  static qz::StaticObject<Registrar> registrar(50);
  qz::StaticObjectManager::CreateObjects("during");
  EXPECT_EQ(Events(), (std::vector<int>{30, 31}));
  EXPECT_EQ(Registrar::s_lower->Get(), nullptr);
  qz::StaticObjectManager::CreateObjects("during-next");
  EXPECT_EQ(Events(), (std::vector<int>{30, 31, 32}));
  qz::StaticObjectManager::DestroyObjects("during-next");
  qz::StaticObjectManager::DestroyObjects("during");
}

// A Create that runs a nested pass (as loading a plug-in library does): the
// nested call creates nothing, the outer pass restarts from the lowest level
// and tags what it creates with its own tag.
struct NestedLoader {
  static qz::StaticObject<Recorder<41>>* s_loaded;
  NestedLoader() {
    Events().push_back(40);
    static qz::StaticObject<Recorder<41>> loaded(-100);  // sorts before us
    s_loaded = &loaded;
    qz::StaticObjectManager::CreateObjects("nested");
    Events().push_back(s_loaded->Get() ? 1 : 0);  // nothing created yet
  }
};
qz::StaticObject<Recorder<41>>* NestedLoader::s_loaded = nullptr;

TEST(StaticObjects, NestedPassRestartsOuterPass) {
  Events().clear();
  static qz::StaticObject<NestedLoader> loader(0);
  qz::StaticObjectManager::CreateObjects("outer");
  EXPECT_EQ(Events(), (std::vector<int>{40, 0, 41}));
  qz::StaticObjectManager::DestroyObjects("nested");  // nothing carries that tag
  EXPECT_NE(NestedLoader::s_loaded->Get(), nullptr);
  qz::StaticObjectManager::DestroyObjects("outer");
  EXPECT_EQ(NestedLoader::s_loaded->Get(), nullptr);
}

struct Failing {
  static bool s_fail;
  Failing() {
    if (s_fail) throw std::runtime_error("create failed");
  }
};
bool Failing::s_fail = true;

// A failed creation reaches the caller and does not wedge the manager.
TEST(StaticObjects, FailedCreateLeavesManagerUsable) {
  static qz::StaticObject<Failing> failing(0);
  EXPECT_THROW(qz::StaticObjectManager::CreateObjects("failing"), std::runtime_error);
  EXPECT_FALSE(qz::StaticObjectManager::m_creating_objects);
  Failing::s_fail = false;
  qz::StaticObjectManager::CreateObjects("failing");
  EXPECT_NE(failing.Get(), nullptr);
  qz::StaticObjectManager::DestroyObjects("failing");
}

struct Counted : qz::PtrTarget_MT {
  int value = 42;
};

TEST(StaticObjects, PtrObjectCanOutliveTheManagersReference) {
  static qz::StaticPtrObject<Counted> holder(0);
  qz::StaticObjectManager::CreateObjects("ptr");
  ASSERT_NE(holder.Get(), nullptr);
  EXPECT_TRUE(holder->IsRefCountOne());
  qz::Ptr<Counted> kept(holder.Get());
  qz::StaticObjectManager::DestroyObjects("ptr");
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_TRUE(kept->IsRefCountOne());
  EXPECT_EQ(kept->value, 42);
}

TEST(OnceGuard, WaitersSeeTheSetUpDone) {
  static std::atomic<int32_t> word{0};
  std::atomic<int> runs{0};
  std::atomic<int> seen_done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      qz::OnceGuard guard(word);
      if (guard.IsArmed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runs.fetch_add(1);
      } else if (qz::OnceGuard::IsDone(word)) {
        seen_done.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(seen_done.load(), 7);
}

TEST(OnceGuard, ThrowingSetUpStillFinishes) {
  static std::atomic<int32_t> word{0};
  try {
    qz::OnceGuard guard(word);
    ASSERT_TRUE(guard.IsArmed());
    throw std::runtime_error("set-up failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(qz::OnceGuard::IsDone(word));
  qz::OnceGuard again(word);  // does not wait
  EXPECT_FALSE(again.IsArmed());
}

}  // namespace
