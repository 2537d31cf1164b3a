// The static-object manager from load to shutdown. Every test needs a process
// in which the manager has not been initialised yet; CTest runs each test in
// its own process, and a test run after another in the same process skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_static_object.h"
#include "net_test_util.h"
#include "static_object_recorder.h"

// A transport entered into the registry by name while the objects exist.
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, std::string>), qz_test::IdleTransport, "LIFECYCLE")

namespace {

bool g_fail_create = false;
struct MayFail {
  MayFail() {
    if (g_fail_create) throw std::runtime_error("create failed");
    Events().push_back(9);
  }
  ~MayFail() { Events().push_back(-9); }
};

// Registered while the test program loads: levels 5, -3, 5, and 7 for the
// object that may fail. The two level-5 objects are members of one struct,
// so `a` lies below `c`.
struct Holders {
  qz::StaticObject<Recorder<1>> a{5};
  qz::StaticObject<Recorder<2>> b{-3};
  qz::StaticObject<Recorder<3>> c{5};
  qz::StaticObject<MayFail> may_fail{7};
};
Holders g_holders;


class Lifecycle : public testing::Test {
 protected:
  void SetUp() override {
    if (qz::StaticObjectManager::IsInitialized()) GTEST_SKIP() << "needs a fresh process";
    Events().clear();
  }
};

TEST_F(Lifecycle, CreatesByLevelThenAddressAndDestroysInReverse) {
  qz::StaticObjectManager::Initialize();
  EXPECT_EQ(Events(), (std::vector<int>{2, 1, 3, 9}));
  Events().clear();
  qz::StaticObjectManager::Shutdown();
  EXPECT_EQ(Events(), (std::vector<int>{-9, -3, -1, -2}));
  qz::StaticObjectManager::Shutdown();  // second call does nothing
  EXPECT_EQ(Events().size(), 4u);
}

TEST_F(Lifecycle, NothingIsCreatedBeforeInitialize) {
  qz::StaticObjectManager::CreateObjects("");
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(g_holders.b.Get(), nullptr);
  // A holder registered twice while pending must not make the list a cycle.
  qz::StaticObjectManager::RegisterObject(&g_holders.a);
  qz::StaticObjectManager::RegisterObject(&g_holders.b);
  qz::StaticObjectManager::Initialize();
  EXPECT_EQ(Events(), (std::vector<int>{2, 1, 3, 9}));
  qz::StaticObjectManager::Shutdown();
}

TEST_F(Lifecycle, RegistrationAfterShutdownIsIgnored) {
  qz::StaticObjectManager::Initialize();
  qz::StaticObjectManager::Shutdown();
  static qz::StaticObject<Recorder<50>> late(0);
  qz::StaticObjectManager::CreateObjects("");
  EXPECT_EQ(late.Get(), nullptr);
}

// Registers another object while being destroyed during shutdown.
struct RegistersOnDestroy {
  static qz::StaticObject<Recorder<61>>* s_late;
  ~RegistersOnDestroy() {
    static qz::StaticObject<Recorder<61>> late(-50);
    s_late = &late;
  }
};
qz::StaticObject<Recorder<61>>* RegistersOnDestroy::s_late = nullptr;

TEST_F(Lifecycle, ObjectRegisteredDuringShutdownIsNeverCreated) {
  static qz::StaticObject<RegistersOnDestroy> registrar(100);
  qz::StaticObjectManager::Initialize();
  qz::StaticObjectManager::Shutdown();
  ASSERT_NE(RegistersOnDestroy::s_late, nullptr);
  EXPECT_EQ(RegistersOnDestroy::s_late->Get(), nullptr);
  EXPECT_EQ(std::count(Events().begin(), Events().end(), 61), 0);
}

TEST_F(Lifecycle, FailedMainPassReachesTheCallerAndCanBeResumed) {
  g_fail_create = true;
  EXPECT_THROW(qz::StaticObjectManager::Initialize(), std::runtime_error);
  EXPECT_EQ(Events(), (std::vector<int>{2, 1, 3}));
  g_fail_create = false;
  qz::StaticObjectManager::CreateObjects("");
  EXPECT_EQ(Events(), (std::vector<int>{2, 1, 3, 9}));
  qz::StaticObjectManager::Shutdown();
}

TEST_F(Lifecycle, TransportsAreFoundOnlyWhileTheObjectsExist) {
  EXPECT_FALSE(qz::NetBase::Get("LIFECYCLE"));
  qz::StaticObjectManager::Initialize();
  qz::Ptr<qz::NetBase> made = qz::NetBase::Get("LIFECYCLE");
  ASSERT_TRUE(made);
  EXPECT_EQ(typeid(*made), typeid(qz_test::IdleTransport));
  made.Reset();
  qz::StaticObjectManager::Shutdown();
  EXPECT_FALSE(qz::NetBase::Get("LIFECYCLE"));
  EXPECT_FALSE(qz::NetBase::Get(qz::NetFactoryKey::Of<qz::Address>()));
}

// The access-control manager is one of the managers made with the objects.
TEST_F(Lifecycle, AccessControlManagerExistsOnlyWhileTheObjectsExist) {
  EXPECT_THROW(qz::AccessControlManager::Get(), qz::ExceptionType);
  qz::StaticObjectManager::Initialize();
  EXPECT_FALSE(qz::AccessControlManager::Get().NeedsHostname());
  qz::StaticObjectManager::Shutdown();
  EXPECT_THROW(qz::AccessControlManager::Get(), qz::ExceptionType);
}

// Access-control items are made only while their factories exist.
TEST_F(Lifecycle, AccessControlItemsAreMadeOnlyWhileTheObjectsExist) {
  const qz::XmlQName user("User", qz::GetAccessControlNamespaceUri(), "");
  const auto make = [&] {
    return qz::QZAccessControlRuleSubject::CreateFromFactory(user, qz::Alias<qz::QZAccessControlRuleTarget>());
  };
  EXPECT_THROW(make(), qz::ExceptionType);
  qz::StaticObjectManager::Initialize();
  EXPECT_TRUE(make());
  qz::StaticObjectManager::Shutdown();
  EXPECT_THROW(make(), qz::ExceptionType);
}

}  // namespace
