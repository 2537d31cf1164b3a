// Test main of the libraries above the allocator: the static objects of every
// loaded library exist while the tests run, and the log manager is initialised.
#include <gtest/gtest.h>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

class StaticObjectsEnvironment : public testing::Environment {
 public:
  // The logging part stands in for the application frame: its preferences
  // are the empty store, so a default standard-error writer at Warning.
  void SetUp() override {
    qz::StaticObjectManager::Initialize();
    qz::LogManager::Get().Initialize();
  }
  void TearDown() override {
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new StaticObjectsEnvironment);
  return RUN_ALL_TESTS();
}
