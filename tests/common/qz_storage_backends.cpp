#include "common/qz_storage_backends.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qz_mux/qz_storage.h"
#include "qz_system/qz_plugins.h"

namespace qz_test {
namespace {

using Bytes = std::string;  // compares byte by byte, as unsigned
using Records = std::map<Bytes, Bytes>;

struct Shared {
  std::mutex mutex;
  std::map<std::string, Records> folders;
  MemoryStorageOrder order = MemoryStorageOrder::Ascending;
  std::shared_ptr<const MemoryStorageReorder> reorder;
  std::shared_ptr<const MemoryStorageObserver> observer;
};

Shared& GetShared() {
  static Shared* shared = new Shared;  // outlives every storage worker
  return *shared;
}

Bytes ToBytes(const unsigned char* data, unsigned int size) {
  return size == 0 ? Bytes() : Bytes(reinterpret_cast<const char*>(data), size);
}

bool HasPrefix(const Bytes& key, const Bytes& prefix) { return key.compare(0, prefix.size(), prefix) == 0; }

void Observe(const char* operation, const unsigned char* keyBytes = nullptr, unsigned int keySize = 0) {
  std::shared_ptr<const MemoryStorageObserver> observer;
  {
    std::lock_guard<std::mutex> lock(GetShared().mutex);
    observer = GetShared().observer;
  }
  if (observer) (*observer)(operation, ToBytes(keyBytes, keySize));
}

class MemoryStorage : public qz::CpxPersistentStorage {
 public:
  void Open(const std::string& folder, const std::string&, InitializeAction action) override {
    Observe("open");
    std::lock_guard<std::mutex> lock(GetShared().mutex);
    m_folder = folder;
    Records& records = GetShared().folders[folder];
    if (action == InitializeAction_Create) records.clear();
  }
  void Close() override {
    Observe("close");
    m_pending.clear();
  }
  void Begin() override {
    Observe("begin");
    m_pending.clear();
  }
  void Commit() override {
    Observe("commit");
    std::lock_guard<std::mutex> lock(GetShared().mutex);
    Records& records = GetShared().folders[m_folder];
    for (const Op& op : m_pending) {
      switch (op.kind) {
        case Op::kPut: records[op.key] = op.value; break;
        case Op::kDel: records.erase(op.key); break;
        case Op::kDelAll:
          for (auto it = records.lower_bound(op.key); it != records.end() && HasPrefix(it->first, op.key);) {
            it = records.erase(it);
          }
          break;
      }
    }
    m_pending.clear();
  }
  void Get(qz::Ptr<qz::QPublisherSubscriber> endpoint, unsigned long long sqn, const unsigned char* keyBytes,
           unsigned int keySize) override {
    Observe("get", keyBytes, keySize);
    const Bytes prefix = ToBytes(keyBytes, keySize);
    std::vector<std::pair<Bytes, Bytes>> found;
    MemoryStorageOrder order;
    std::shared_ptr<const MemoryStorageReorder> reorder;
    {
      std::lock_guard<std::mutex> lock(GetShared().mutex);
      const Records& records = GetShared().folders[m_folder];
      for (auto it = records.lower_bound(prefix); it != records.end() && HasPrefix(it->first, prefix); ++it) {
        found.push_back(*it);
      }
      order = GetShared().order;
      reorder = GetShared().reorder;
    }
    if (order == MemoryStorageOrder::Descending) std::reverse(found.begin(), found.end());
    if (reorder) (*reorder)(found);
    qz::MessageList answer;
    answer.push_back(qz::Ptr<qz::Message>(new qz::CpxPersistentStorageMessage_StartBatch(sqn)));
    auto add = [&answer](const std::pair<Bytes, Bytes>& record) {
      answer.push_back(qz::Ptr<qz::Message>(new qz::CpxPersistentStorageMessage_Put(
          reinterpret_cast<const unsigned char*>(record.first.data()), static_cast<unsigned int>(record.first.size()),
          reinterpret_cast<const unsigned char*>(record.second.data()),
          static_cast<unsigned int>(record.second.size()))));
    };
    for (const std::pair<Bytes, Bytes>& record : found) add(record);
    answer.push_back(qz::Ptr<qz::Message>(new qz::CpxPersistentStorageMessage_EndBatch(sqn)));
    endpoint->Publish(answer);
  }
  void Put(const unsigned char* keyBytes, unsigned int keySize, const unsigned char* valueBytes,
           unsigned int valueSize) override {
    Observe("put", keyBytes, keySize);
    m_pending.push_back({Op::kPut, ToBytes(keyBytes, keySize), ToBytes(valueBytes, valueSize)});
  }
  void Del(const unsigned char* keyBytes, unsigned int keySize) override {
    Observe("del", keyBytes, keySize);
    m_pending.push_back({Op::kDel, ToBytes(keyBytes, keySize), Bytes()});
  }
  void DelAll(const unsigned char* keyBytes, unsigned int keySize) override {
    Observe("delall", keyBytes, keySize);
    m_pending.push_back({Op::kDelAll, ToBytes(keyBytes, keySize), Bytes()});
  }

 private:
  struct Op {
    enum Kind { kPut, kDel, kDelAll } kind;
    Bytes key;
    Bytes value;
  };

  std::string m_folder;
  std::vector<Op> m_pending;
};

}  // namespace

void RegisterMemoryStorage(const std::string& type) {
  qz::CpxPersistentStorageFactory::Get()->Register(
      type, qz::CpxPersistentStorageFactory::MakeConstructor<MemoryStorage>());
}

void SetMemoryStorageObserver(MemoryStorageObserver observer) {
  std::shared_ptr<const MemoryStorageObserver> shared;
  if (observer) shared = std::make_shared<const MemoryStorageObserver>(std::move(observer));
  std::lock_guard<std::mutex> lock(GetShared().mutex);
  GetShared().observer = std::move(shared);
}

void SetMemoryStorageGetOrder(MemoryStorageOrder order) {
  std::lock_guard<std::mutex> lock(GetShared().mutex);
  GetShared().order = order;
}

void SetMemoryStorageReorder(MemoryStorageReorder reorder) {
  std::shared_ptr<const MemoryStorageReorder> shared;
  if (reorder) shared = std::make_shared<const MemoryStorageReorder>(std::move(reorder));
  std::lock_guard<std::mutex> lock(GetShared().mutex);
  GetShared().reorder = std::move(shared);
}

std::string StoragePluginsFolder() {
  const char* folder = std::getenv("QZ_PLUGINS_FOLDER");
  return folder != nullptr && *folder != 0 ? folder : QZ_BUILD_PLUGINS_FOLDER;
}

void LoadStorageBackEnds() {
  qz::DllManager::Get().LoadLibraryW("qz_storage_sqlite_lib", StoragePluginsFolder(), false);
  RegisterMemoryStorage();
}

}  // namespace qz_test
