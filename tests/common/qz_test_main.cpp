// Test main of the libraries above the allocator: the static objects of every
// loaded library exist while the tests run.
#include <gtest/gtest.h>

#include "qz_system/qz_static_object.h"

namespace {

class StaticObjectsEnvironment : public testing::Environment {
 public:
  void SetUp() override { qz::StaticObjectManager::Initialize(); }
  void TearDown() override { qz::StaticObjectManager::Shutdown(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new StaticObjectsEnvironment);
  return RUN_ALL_TESTS();
}
