// A second process on a "SQLITE" store, for the tests that kill it or find
// its store held:
//   storage_probe <folder> committed   a record committed ("committed"), then
//                                      a large transaction left open
//   storage_probe <folder> hold        the store opened and held
// Prints "ready <pid>" once the state is reached, then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/qz_storage_backends.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"

namespace {

void PutNamed(qz::CpxPersistentStorage& storage, const std::string& name, const std::string& value) {
  qz::CpxPersistentStorageKey key(name.c_str(), 0);
  qz::WritableBlocksBuffer record;
  record.AppendTypedValue<const char*>(value.c_str());
  storage.Put(key.GetData(), key.GetSize(), record.GetData(), record.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  qz::DllManager::Initialize();
  qz_test::LoadStorageBackEnds();
  qz::Ptr<qz::CpxPersistentStorage> storage(qz::CpxPersistentStorageFactory::Get()->Create("SQLITE"));
  storage->Open(argv[1], "1", qz::CpxPersistentStorage::InitializeAction_Open);
  if (std::strcmp(argv[2], "committed") == 0) {
    storage->Begin();
    PutNamed(*storage, "committed", "kept");
    storage->Commit();
    // Larger than the page cache, so uncommitted pages reach the log file.
    storage->Begin();
    const std::string filler(1000, 'f');
    for (int i = 0; i < 3000; ++i) PutNamed(*storage, "open" + std::to_string(i), filler);
  } else if (std::strcmp(argv[2], "hold") != 0) {
    return 2;
  }
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  for (;;) pause();
}
