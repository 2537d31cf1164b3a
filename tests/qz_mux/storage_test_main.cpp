// Test main of the storage tests: the static objects and the log manager as
// in the common main, and the plug-in loader with the storage back ends
// ("SQLITE" from the build's plug-in folder, "MEMORY").
#include <gtest/gtest.h>

#include "common/qz_storage_backends.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"

namespace {

class StorageEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    qz::StaticObjectManager::Initialize();
    qz::LogManager::Get().Initialize();
    qz::DllManager::Initialize();
    qz_test::LoadStorageBackEnds();
  }
  void TearDown() override {
    qz::DllManager::Shutdown();
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new StorageEnvironment);
  return RUN_ALL_TESTS();
}
