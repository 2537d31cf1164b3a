// Persistent storage: a stored record, and writes to the "SQLITE" store.
//
// Record: building a 32-byte key (a name and two numbers) and a value holding
// a 200-byte tuple body, then reading the key's blocks and the body back out,
// beside a memcpy of the same bytes into a pre-sized buffer and back (the
// limit); with buffers a writer keeps and with new ones each time. Goal:
// within 3x of the limit.
//
// Store: Puts of that record in transactions of 1 and 100 records through the
// plug-in, beside raw sqlite3 running the same prepared INSERT OR REPLACE
// with the same settings (exclusive locking, write-ahead log, synchronous
// NORMAL). Goal: within 1.5x.
//
// Manager: messages per second through PutMessages (batches of 1, 10 and
// 100) until the worker has applied them to a back end that does nothing,
// beside two threads passing the same messages in batches over a std::mutex
// and std::condition_variable queue (the limit). Goal: within 2x.
//
// Message cache: AddMessage and RemoveMessage of 10^6 writable tuples on 10
// shared descriptors into batches that only collect, beside an insert and an
// erase in a std::unordered_map by address plus a memcpy of each body (the
// limit); and RestoreMessages of those 10^6 records from "SQLITE", beside a
// raw SELECT of the same rows in key order from the same file. Goal: within
// 3x for both.
//
// After the runs the ratios are printed from interleaved runs; run with
// --benchmark_repetitions for medians on a loaded machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_mux/qz_queue_mgr.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_threads.h"

namespace {

using qz::CpxPersistentStorage;
using qz::CpxPersistentStorageKey;
using qz::WritableBlocksBuffer;

constexpr unsigned int kBodySize = 200;
constexpr unsigned int kKeyCount = 4096;  // writes cycle over this many keys

unsigned char g_body[kBodySize];

struct Sink {
  unsigned char body[kBodySize];
  int number = 0;
  unsigned int index = 0;
};

// Appends the key's two numbers and the value's body, then reads them back.
inline void FillAndRead(CpxPersistentStorageKey& key, WritableBlocksBuffer& value, unsigned int index, Sink& sink) {
  key.AppendTypedValue<int>(1);
  key.AppendTypedValue<unsigned int>(index);
  value.AppendRawValue(g_body, kBodySize);
  sink.number = key.GetTypedValue<int>(1);
  sink.index = key.GetTypedValue<unsigned int>(2);
  std::memcpy(sink.body, value.GetRawValue(0), value.GetRawValueSize(0));
  benchmark::DoNotOptimize(key.GetKeyName());
}

// Buffers a writer keeps: emptied, then built again.
void RecordReused(CpxPersistentStorageKey& key, WritableBlocksBuffer& value, unsigned int index, Sink& sink) {
  key.RemoveAll();
  value.RemoveAll();
  key.SetKeyName("bench/state");  // 16 bytes, then two 8-byte blocks
  FillAndRead(key, value, index, sink);
}

void RecordFresh(unsigned int index, Sink& sink) {
  CpxPersistentStorageKey key("bench/state", 16);
  WritableBlocksBuffer value(kBodySize + 4);
  FillAndRead(key, value, index, sink);
}

// The same bytes copied in and out: 32 key bytes and the 204-byte value.
void RecordLimit(unsigned char* record, const unsigned char* keyBytes, const unsigned char* valueBytes, Sink& sink) {
  std::memcpy(record, keyBytes, 32);
  std::memcpy(record + 32, valueBytes, kBodySize + 4);
  std::memcpy(&sink.number, record + 20, 4);
  std::memcpy(&sink.index, record + 28, 4);
  std::memcpy(sink.body, record + 36, kBodySize);
  benchmark::DoNotOptimize(record);
}

// The record written by the store benchmarks, keyed by index.
struct StoreRecord {
  CpxPersistentStorageKey key;
  WritableBlocksBuffer value;
  explicit StoreRecord(unsigned int index) : key("bench/state", 16), value(kBodySize + 4) {
    Sink sink;
    FillAndRead(key, value, index, sink);
  }
};

struct Limit {
  StoreRecord source{7};
  unsigned char record[32 + kBodySize + 4];
  void Run(Sink& sink) { RecordLimit(record, source.key.GetData(), source.value.GetData(), sink); }
};

void BM_RecordReused(benchmark::State& state) {
  CpxPersistentStorageKey key;
  WritableBlocksBuffer value;
  Sink sink;
  unsigned int i = 0;
  for (auto _ : state) RecordReused(key, value, i++, sink);
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordFresh(benchmark::State& state) {
  Sink sink;
  unsigned int i = 0;
  for (auto _ : state) RecordFresh(i++, sink);
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordMemcpyLimit(benchmark::State& state) {
  Limit limit;
  Sink sink;
  for (auto _ : state) limit.Run(sink);
  state.SetItemsProcessed(state.iterations());
}

// A fresh folder for a store, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qz_bench_storage_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

const std::vector<StoreRecord>& Records() {
  static std::vector<StoreRecord>* records = [] {
    auto* list = new std::vector<StoreRecord>();
    list->reserve(kKeyCount);
    for (unsigned int i = 0; i < kKeyCount; ++i) list->emplace_back(i);
    return list;
  }();
  return *records;
}

class PluginStore {
 public:
  PluginStore() : m_storage(qz::CpxPersistentStorageFactory::Get()->Create("SQLITE")) {
    m_storage->Open(m_folder.Path(), "1", CpxPersistentStorage::InitializeAction_Create);
  }
  PluginStore(const PluginStore&) = delete;
  PluginStore& operator=(const PluginStore&) = delete;
  ~PluginStore() { m_storage->Close(); }

  void Transaction(int records) {
    m_storage->Begin();
    for (int i = 0; i < records; ++i) {
      const StoreRecord& record = Records()[m_next++ % kKeyCount];
      m_storage->Put(record.key.GetData(), record.key.GetSize(), record.value.GetData(), record.value.GetSize());
    }
    m_storage->Commit();
  }

 private:
  Folder m_folder;
  qz::Ptr<CpxPersistentStorage> m_storage;
  unsigned int m_next = 0;
};

class RawStore {
 public:
  RawStore() {
    const std::string path = m_folder.Path() + "/store.db";
    sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(m_db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "CREATE TABLE records (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db, "BEGIN IMMEDIATE", -1, &m_begin, nullptr);
    sqlite3_prepare_v2(m_db, "COMMIT", -1, &m_commit, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO records (k, v) VALUES (?1, ?2)", -1, &m_put, nullptr);
  }
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;
  ~RawStore() {
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_commit);
    sqlite3_finalize(m_put);
    sqlite3_close(m_db);
  }

  void Transaction(int records) {
    Step(m_begin);
    for (int i = 0; i < records; ++i) {
      const StoreRecord& record = Records()[m_next++ % kKeyCount];
      sqlite3_bind_blob(m_put, 1, record.key.GetData(), static_cast<int>(record.key.GetSize()), SQLITE_STATIC);
      sqlite3_bind_blob(m_put, 2, record.value.GetData(), static_cast<int>(record.value.GetSize()), SQLITE_STATIC);
      Step(m_put);
    }
    Step(m_commit);
  }

 private:
  static void Step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(statement);
  }

  Folder m_folder;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_begin = nullptr;
  sqlite3_stmt* m_commit = nullptr;
  sqlite3_stmt* m_put = nullptr;
  unsigned int m_next = 0;
};

void BM_SqlitePut(benchmark::State& state) {
  PluginStore store;
  for (auto _ : state) store.Transaction(static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawSqlitePut(benchmark::State& state) {
  RawStore store;
  for (auto _ : state) store.Transaction(static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RecordReused);
BENCHMARK(BM_RecordFresh);
BENCHMARK(BM_RecordMemcpyLimit);
BENCHMARK(BM_SqlitePut)->Arg(1)->Arg(100);
BENCHMARK(BM_RawSqlitePut)->Arg(1)->Arg(100);

// ---- The manager's pipeline

// A back end that stores nothing and finds nothing.
class NullStorage : public CpxPersistentStorage {
 public:
  void Open(const std::string&, const std::string&, InitializeAction) override {}
  void Close() override {}
  void Begin() override {}
  void Commit() override {}
  void Get(qz::Ptr<qz::QPublisherSubscriber> endpoint, unsigned long long sqn, const unsigned char*,
           unsigned int) override {
    qz::MessageList answer;
    answer.push_back(qz::Ptr<qz::Message>(new qz::CpxPersistentStorageMessage_StartBatch(sqn)));
    answer.push_back(qz::Ptr<qz::Message>(new qz::CpxPersistentStorageMessage_EndBatch(sqn)));
    endpoint->Publish(answer);
  }
  void Put(const unsigned char*, unsigned int, const unsigned char*, unsigned int) override {}
  void Del(const unsigned char*, unsigned int) override {}
  void DelAll(const unsigned char*, unsigned int) override {}
};

constexpr int kPipeMessages = 100000;  // per timed run

// The messages both pipelines pass, again and again.
const std::vector<qz::Ptr<qz::Message>>& PipeMessages() {
  static std::vector<qz::Ptr<qz::Message>>* messages = [] {
    auto* list = new std::vector<qz::Ptr<qz::Message>>();
    for (unsigned int i = 0; i < 100; ++i) {
      const StoreRecord& record = Records()[i];
      qz::Ptr<qz::Message> put(new qz::CpxPersistentStorageMessage_Put(record.key.GetData(), record.key.GetSize(),
                                                                       record.value.GetData(),
                                                                       record.value.GetSize()));
      put->MakeThreadSafe();
      list->push_back(put);
    }
    return list;
  }();
  return *messages;
}

class ManagerPipe {
 public:
  ManagerPipe()
      : m_queues(qz::QueueManager::Get("BASIC")), m_manager(new qz::CpxPersistentStorageManager(m_queues)) {
    m_manager->Initialize("NULL", m_folder.Path(), "bench", "", CpxPersistentStorage::InitializeAction_Create);
  }
  ManagerPipe(const ManagerPipe&) = delete;
  ManagerPipe& operator=(const ManagerPipe&) = delete;
  ~ManagerPipe() { m_manager->Shutdown(true); }

  // kPipeMessages in batches, until the worker has applied all.
  void Run(int batch) {
    const std::vector<qz::Ptr<qz::Message>>& source = PipeMessages();
    qz::MessageList list;
    for (int sent = 0; sent < kPipeMessages; sent += batch) {
      list.assign(source.begin(), source.begin() + batch);
      m_manager->PutMessages(list);
    }
    while (m_manager->IsBusy()) qz::Thread::Sleep(0);
  }

 private:
  Folder m_folder;
  qz::Ptr<qz::QueueManager> m_queues;
  qz::Ptr<qz::CpxPersistentStorageManager> m_manager;
};

// Two threads and a locked queue of the same messages: what any hand-over
// between threads costs.
class LimitPipe {
 public:
  LimitPipe() : m_consumer([this] { Consume(); }) {}
  LimitPipe(const LimitPipe&) = delete;
  LimitPipe& operator=(const LimitPipe&) = delete;
  ~LimitPipe() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_ready.notify_one();
    m_consumer.join();
  }

  void Run(int batch) {
    const std::vector<qz::Ptr<qz::Message>>& source = PipeMessages();
    for (int sent = 0; sent < kPipeMessages; sent += batch) {
      std::vector<qz::Ptr<qz::Message>> list(source.begin(), source.begin() + batch);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (qz::Ptr<qz::Message>& message : list) m_queue.push_back(std::move(message));
      }
      m_ready.notify_one();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_taken >= kPipeMessages; });
    m_taken = 0;
  }

 private:
  void Consume() {
    std::deque<qz::Ptr<qz::Message>> taken;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      taken.swap(m_queue);
      lock.unlock();
      const size_t count = taken.size();
      for (const qz::Ptr<qz::Message>& message : taken) benchmark::DoNotOptimize(message.Get());
      taken.clear();
      lock.lock();
      m_taken += static_cast<int>(count);
      if (m_taken >= kPipeMessages) m_done.notify_one();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_done;
  std::deque<qz::Ptr<qz::Message>> m_queue;
  int m_taken = 0;
  bool m_stop = false;
  std::thread m_consumer;
};

// The best time per call of each side over interleaved rounds.
template <class... Sides>
std::vector<double> Interleaved(int rounds, int batch, Sides... sides) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> best(sizeof...(Sides), 1e30);
  for (int round = 0; round < rounds; ++round) {
    size_t which = 0;
    auto time = [&](auto& side) {
      const auto start = Clock::now();
      for (int i = 0; i < batch; ++i) side();
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count() / batch);
      ++which;
    };
    (time(sides), ...);
  }
  return best;
}

void PrintRatios() {
  Sink sink;
  CpxPersistentStorageKey key;
  WritableBlocksBuffer value;
  Limit limit;
  unsigned int index = 0;
  const std::vector<double> record = Interleaved(
      15, 200000, [&] { limit.Run(sink); }, [&] { RecordReused(key, value, index++, sink); },
      [&] { RecordFresh(index++, sink); });
  std::printf("record (32-byte key, %u-byte body): memcpy %.1f ns; kept buffers %.1f ns (ratio %.2f); new buffers "
              "%.1f ns (ratio %.2f); goal: ratio <= 3\n",
              kBodySize, record[0] * 1e9, record[1] * 1e9, record[1] / record[0], record[2] * 1e9,
              record[2] / record[0]);
  for (int records : {1, 100}) {
    PluginStore plugin;
    RawStore raw;
    const std::vector<double> store = Interleaved(
        7, records == 1 ? 2000 : 100, [&] { raw.Transaction(records); }, [&] { plugin.Transaction(records); });
    std::printf("SQLITE transactions of %d: raw sqlite3 %.2f us; store %.2f us (ratio %.2f); goal: ratio <= 1.5\n",
                records, store[0] * 1e6, store[1] * 1e6, store[1] / store[0]);
  }
  for (int batch : {1, 10, 100}) {
    LimitPipe limit_pipe;
    ManagerPipe manager_pipe;
    const std::vector<double> pipe =
        Interleaved(7, 1, [&] { limit_pipe.Run(batch); }, [&] { manager_pipe.Run(batch); });
    const double limit_rate = kPipeMessages / pipe[0];
    const double manager_rate = kPipeMessages / pipe[1];
    std::printf("PutMessages, batches of %d: mutex queue %.2f M messages/s; manager %.2f M messages/s (ratio %.2f); "
                "goal: ratio <= 2\n",
                batch, limit_rate / 1e6, manager_rate / 1e6, limit_rate / manager_rate);
  }
}

// ---- The message cache

constexpr unsigned int kCacheTuples = 1000000;
constexpr unsigned int kCacheChunk = 10000;  // tuples added, then removed, per batch
constexpr unsigned int kCacheDescriptors = 10;

// The tuples, each on one of a few shared descriptors.
struct CacheTuples {
  CacheTuples(unsigned int count) {
    for (unsigned int d = 0; d < kCacheDescriptors; ++d) {
      std::string label = std::to_string(d);
      label.insert(label.begin(), 'T');
      qz::Ptr<qz::CpxTupleDescriptor> descriptor(new qz::CpxTupleDescriptor(label));
      for (auto [name, type] : {std::pair{"i", qz::QZ_TYPE_INTEGER}, {"l", qz::QZ_TYPE_LONG},
                                {"s", qz::QZ_TYPE_STRING}, {"f", qz::QZ_TYPE_FLOAT}}) {
        descriptor->AddTupleField(descriptor->CreateTupleField(name, qz::CpxTupleFieldTypes::GetType(type)));
      }
      descriptors.push_back(descriptor);
    }
    tuples.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
      qz::Ptr<qz::CpxTuple_Writable> tuple =
          qz::CpxTuple_Writable::Create(descriptors[i % kCacheDescriptors], 1000 + i, 0);
      tuple->SetFieldValue(0u, std::to_string(i));
      tuple->SetFieldValue(1u, std::to_string(i * 31ull));
      tuple->SetFieldValue(2u, "value " + std::to_string(i));
      tuple->SetFieldValue(3u, "0.5");
      tuples.push_back(tuple);
    }
  }
  std::vector<qz::Ptr<qz::CpxTupleDescriptor>> descriptors;
  std::vector<qz::Ptr<qz::CpxTuple_Writable>> tuples;
};

// A cache bound to a store of the given type in its own folder.
class CacheStore {
 public:
  explicit CacheStore(const std::string& type, const std::string& folder = std::string())
      : m_type(type),
        m_folder(folder),
        m_queues(qz::QueueManager::Get("BASIC")),
        m_manager(new qz::CpxPersistentStorageManager(m_queues)) {
    if (m_folder.empty()) m_folder = m_own.Path();
  }
  CacheStore(const CacheStore&) = delete;
  CacheStore& operator=(const CacheStore&) = delete;
  ~CacheStore() { Stop(); }

  void Start(CpxPersistentStorage::InitializeAction action) {
    m_manager->Initialize(m_type, m_folder, "cache", "1", action);
    cache = new qz::CpxPersistentMessageCache();
    cache->Initialize(m_manager);
  }
  void Stop() {
    if (cache) cache->Shutdown();
    cache.Reset();
    m_manager->Shutdown(true);
  }
  qz::CpxPersistentStorageManager& Manager() { return *m_manager; }
  const std::string& Folder() const { return m_folder; }

  qz::Ptr<qz::CpxPersistentMessageCache> cache;

 private:
  std::string m_type;
  ::Folder m_own;
  std::string m_folder;
  qz::Ptr<qz::QueueManager> m_queues;
  qz::Ptr<qz::CpxPersistentStorageManager> m_manager;
};

// AddMessage, then RemoveMessage, of every tuple, into collecting batches.
// The descriptors stay cached throughout, as their owners keep them.
void CacheAddRemove(qz::CpxPersistentMessageCache& cache, const CacheTuples& tuples) {
  qz::Ptr<qz_test::CollectingBatch> kept(new qz_test::CollectingBatch());
  for (const qz::Ptr<qz::CpxTupleDescriptor>& descriptor : tuples.descriptors) cache.AddMessage(descriptor, kept);
  for (unsigned int first = 0; first < tuples.tuples.size(); first += kCacheChunk) {
    qz::Ptr<qz_test::CollectingBatch> batch(new qz_test::CollectingBatch());
    for (unsigned int i = first; i < first + kCacheChunk; ++i) cache.AddMessage(tuples.tuples[i], batch);
    for (unsigned int i = first; i < first + kCacheChunk; ++i) cache.RemoveMessage(tuples.tuples[i], batch);
  }
  for (const qz::Ptr<qz::CpxTupleDescriptor>& descriptor : tuples.descriptors) cache.RemoveMessage(descriptor, kept);
}

// The limit: an insert and an erase per tuple in a map by address, and a
// copy of each body.
struct CacheLimit {
  struct Entry {
    unsigned long long id;
    const void* message;
    unsigned int count;
  };
  explicit CacheLimit(const CacheTuples& tuples) {
    for (const qz::Ptr<qz::CpxTuple_Writable>& tuple : tuples.tuples) {
      sizes.push_back(tuple->GetRequiredBufferSize());
      largest = std::max(largest, sizes.back());
    }
    body.resize(largest);
    copy.resize(largest);
  }
  void Run(const CacheTuples& tuples) {
    unsigned long long id = 0;
    for (unsigned int first = 0; first < tuples.tuples.size(); first += kCacheChunk) {
      for (unsigned int i = first; i < first + kCacheChunk; ++i) {
        const void* key = tuples.tuples[i].Get();
        map.emplace(key, Entry{++id, key, 1});
        std::memcpy(copy.data(), body.data(), sizes[i]);
        benchmark::DoNotOptimize(copy.data());
      }
      for (unsigned int i = first; i < first + kCacheChunk; ++i) map.erase(tuples.tuples[i].Get());
    }
  }
  std::unordered_map<const void*, Entry> map;
  std::vector<unsigned int> sizes;
  unsigned int largest = 0;
  std::vector<unsigned char> body;
  std::vector<unsigned char> copy;
};

// Reads every record under the prefix in key order, as the store's own read
// would, straight from the file.
double RawSelect(const std::string& folder) {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_open_v2((folder + "/cache/store.db").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_prepare_v2(db, "SELECT k, v FROM records WHERE k >= ?1 AND k < ?2 ORDER BY k", -1, &select, nullptr);
  // The cache's key in a fresh store: its token is the first, 1.
  static const unsigned char prefix[] = {8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  static const unsigned char next[] = {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  sqlite3_bind_blob(select, 1, prefix, sizeof prefix, SQLITE_STATIC);
  sqlite3_bind_blob(select, 2, next, sizeof next, SQLITE_STATIC);
  const auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const void* key = sqlite3_column_blob(select, 0);
    const void* value = sqlite3_column_blob(select, 1);
    bytes += sqlite3_column_bytes(select, 0) + sqlite3_column_bytes(select, 1);
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(value);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return seconds;
}

// Which cache figures to print: 1 AddMessage, 2 restore, 3 both.
int g_cache_parts = 3;

void PrintCacheRatios() {
  if (g_cache_parts & 1) {
    CacheTuples tuples(kCacheTuples);
    CacheStore store("NULL");
    store.Start(CpxPersistentStorage::InitializeAction_Create);
    CacheLimit limit(tuples);
    const std::vector<double> pair =
        Interleaved(5, 1, [&] { limit.Run(tuples); }, [&] { CacheAddRemove(*store.cache, tuples); });
    std::printf("cache AddMessage + RemoveMessage of %u writable tuples (%u descriptors): map and memcpy %.0f ms; "
                "cache %.0f ms (ratio %.2f); goal: ratio <= 3\n",
                kCacheTuples, kCacheDescriptors, pair[0] * 1e3, pair[1] * 1e3, pair[1] / pair[0]);
  }
  if (g_cache_parts & 2) {
    // A store holding the tuples' records, written once.
    CacheStore store("SQLITE");
    {
      CacheTuples tuples(kCacheTuples);
      store.Start(CpxPersistentStorage::InitializeAction_Create);
      for (unsigned int first = 0; first < kCacheTuples; first += kCacheChunk) {
        qz::Ptr<qz::CpxPersistentStorageBatch> batch = store.Manager().GetStorageBatch();
        batch->StartBatch();
        for (unsigned int i = first; i < first + kCacheChunk; ++i) store.cache->AddMessage(tuples.tuples[i], batch);
        batch->EndBatch(qz::Ptr<qz::CpxPersistentStorageCommitListener>());
      }
      store.Stop();
    }
    double best_raw = 1e30, best_cache = 1e30;
    for (int round = 0; round < 3; ++round) {
      best_raw = std::min(best_raw, RawSelect(store.Folder()));
      store.Start(CpxPersistentStorage::InitializeAction_Open);
      const auto start = std::chrono::steady_clock::now();
      store.cache->RestoreMessages();
      best_cache = std::min(best_cache, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (store.cache->GetNumEntries() != kCacheTuples + kCacheDescriptors) std::abort();
      store.Stop();
    }
    std::printf("restore of %u tuple records from SQLITE: raw SELECT %.0f ms; RestoreMessages %.0f ms (ratio %.2f); "
                "goal: ratio <= 3\n",
                kCacheTuples, best_raw * 1e3, best_cache * 1e3, best_cache / best_raw);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  qz::DllManager::Initialize();
  for (unsigned int i = 0; i < kBodySize; ++i) g_body[i] = static_cast<unsigned char>(i * 7);
  // --cache runs the message cache figures alone; --cache=add or
  // --cache=restore one of them.
  bool cacheOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cache", 7) == 0) {
      cacheOnly = true;
      if (std::strcmp(argv[i], "--cache=add") == 0) g_cache_parts = 1;
      if (std::strcmp(argv[i], "--cache=restore") == 0) g_cache_parts = 2;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  int status = 0;
  try {
    qz::DllManager::Get().LoadLibraryW("qz_storage_sqlite_lib", QZ_BENCH_PLUGINS_FOLDER, false);
    qz::CpxPersistentStorageFactory::Get()->Register("NULL",
                                                     qz::CpxPersistentStorageFactory::MakeConstructor<NullStorage>());
    if (!cacheOnly) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      PrintRatios();
    }
    PrintCacheRatios();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  qz::DllManager::Shutdown();
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return status;
}
