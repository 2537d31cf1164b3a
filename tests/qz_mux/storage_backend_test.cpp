// The back-end contract, one table run on "SQLITE" and "MEMORY", and what
// only the SQLite store promises: its files, durability across a killed
// process, refusal of damaged or foreign files and of a store held by
// another process, and a parameter that never reaches SQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/qz_storage_backends.h"
#include "common/qz_test_util.h"
#include "qz_mux/qz_storage.h"
#include "qz_mux/storage_test_util.h"
#include "qz_system/qz_log_manager.h"

namespace {

namespace fs = std::filesystem;

using qz::CpxPersistentStorage;
using qz::CpxPersistentStorageKey;
using qz::Ptr;
using qz_storage_test::Bytes;
using qz_storage_test::CollectingEndpoint;
using qz_storage_test::Hex;
using qz_storage_test::Record;
using qz_test::FirstText;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr auto kOpen = CpxPersistentStorage::InitializeAction_Open;
constexpr auto kCreate = CpxPersistentStorage::InitializeAction_Create;

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qz_storage_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Ptr<CpxPersistentStorage> Create(const std::string& type) {
  return Ptr<CpxPersistentStorage>(qz::CpxPersistentStorageFactory::Get()->Create(type));
}

// One back end over one folder, with short ways to write and read.
class Store {
 public:
  Store(const std::string& type, const std::string& folder) : m_storage(Create(type)), m_folder(folder) {}

  void Open(CpxPersistentStorage::InitializeAction action, const std::string& parameter = "1") {
    m_storage->Open(m_folder, parameter, action);
  }
  void Close() { m_storage->Close(); }
  CpxPersistentStorage& operator*() { return *m_storage; }
  CpxPersistentStorage* operator->() { return m_storage.Get(); }

  void Put(const Bytes& key, const Bytes& value) {
    m_storage->Put(key.data(), static_cast<unsigned int>(key.size()), value.data(),
                   static_cast<unsigned int>(value.size()));
  }
  void Del(const Bytes& key) { m_storage->Del(key.data(), static_cast<unsigned int>(key.size())); }
  void DelAll(const Bytes& key) { m_storage->DelAll(key.data(), static_cast<unsigned int>(key.size())); }
  // The answer to a read, as lines.
  std::vector<std::string> Get(const Bytes& key, unsigned long long sqn = 5) {
    Ptr<CollectingEndpoint> endpoint(new CollectingEndpoint);
    m_storage->Get(endpoint, sqn, key.data(), static_cast<unsigned int>(key.size()));
    return qz_storage_test::Lines(*endpoint);
  }
  // The keys (hex) of every record, in answer order.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const std::string& line : Get(Bytes())) {
      if (line.rfind("put ", 0) == 0) keys.push_back(line.substr(4, line.find(" = ") - 4));
    }
    return keys;
  }

 private:
  Ptr<CpxPersistentStorage> m_storage;
  std::string m_folder;
};

std::string Put(const Bytes& key, const Bytes& value) { return "put " + Hex(key) + " = " + Hex(value); }

// A key whose block 0 is a name, followed by int blocks.
Bytes Key(const char* name, std::initializer_list<int> more = {}) {
  CpxPersistentStorageKey key(name, 0);
  for (int value : more) key.AppendTypedValue(value);
  return qz_storage_test::BytesOf(key);
}

class StorageContract : public testing::TestWithParam<std::string> {
 protected:
  TempDir m_dir;
};

TEST_P(StorageContract, PutReplacesDelIsExactAndEmptyGetIsTwoMessages) {
  Store store(GetParam(), m_dir.Path());
  store.Open(kCreate);
  EXPECT_THAT(store.Get(Bytes(), 3), ElementsAre("start 3", "end 3"));
  store->Begin();
  store.Put(Key("a"), Record({"v1"}));
  store.Put(Key("a"), Record({"v2"}));
  store.Put(Key("a", {1}), Record({"child"}));
  store.Put(Key("b"), Bytes());  // an empty value is kept as empty
  store->Commit();
  EXPECT_THAT(store.Get(Key("a"), 11), ElementsAre("start 11", Put(Key("a"), Record({"v2"})),
                                                   Put(Key("a", {1}), Record({"child"})), "end 11"));
  EXPECT_THAT(store.Get(Key("b")), ElementsAre("start 5", Put(Key("b"), Bytes()), "end 5"));
  EXPECT_THAT(store.Get(Key("c")), ElementsAre("start 5", "end 5"));
  store->Begin();
  store.Del(Key("a"));
  store.Del(Key("zzz"));  // nothing to delete is no failure
  store->Commit();
  EXPECT_THAT(store.Keys(), ElementsAre(Hex(Key("a", {1})), Hex(Key("b"))));
  store.Close();
}

TEST_P(StorageContract, DelAllTakesAPrefixOfBytes) {
  Store store(GetParam(), m_dir.Path());
  store.Open(kCreate);
  const Bytes ff = Record({std::string(1, '\xff')});          // 01 00 00 00 ff
  const Bytes ffMore = Record({std::string(1, '\xff'), "x"});
  const Bytes next = Record({std::string(1, '\x00'), "y"});   // 01 00 00 00 00 ...
  const Bytes high = Record({std::string(255, '\x01')});      // begins ff 00 00 00
  const std::vector<Bytes> all = {Key("ctx", {1}), Key("ctx", {2, 3}), Key("ctx2"), Key("cty"), ff, ffMore, next,
                                  high};
  struct Case {
    Bytes prefix;
    std::vector<Bytes> left;
  } const cases[] = {
      {Key("ctx"), {Key("ctx2"), Key("cty"), ff, ffMore, next, high}},  // whole block 0: "ctx2" differs in it
      {ff, {Key("ctx", {1}), Key("ctx", {2, 3}), Key("ctx2"), Key("cty"), next, high}},
      {Bytes{0xff}, {Key("ctx", {1}), Key("ctx", {2, 3}), Key("ctx2"), Key("cty"), ff, ffMore, next}},
      {Bytes(), {}},
  };
  for (const Case& c : cases) {
    store->Begin();
    store.DelAll(Bytes());
    for (const Bytes& key : all) store.Put(key, Record({"v"}));
    store->Commit();
    store->Begin();
    store.DelAll(c.prefix);
    store->Commit();
    // Hex text sorts as the bytes do.
    std::vector<std::string> expected;
    for (const Bytes& key : c.left) expected.push_back(Hex(key));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(store.Keys(), expected) << Hex(c.prefix);
  }
  store.Close();
}

TEST_P(StorageContract, GetAnswersInAscendingKeyOrder) {
  Store store(GetParam(), m_dir.Path());
  store.Open(kCreate);
  std::vector<std::string> expected;
  std::mt19937 random(7);
  store->Begin();
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%u", static_cast<unsigned>(random() % 1000));
    const Bytes key = Key(name, {int(random() % 3)});
    store.Put(key, Record({"v"}));
    expected.push_back(Hex(key));  // hex text sorts as the bytes do
  }
  store->Commit();
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(store.Keys(), expected);
  store.Close();
}

TEST_P(StorageContract, ReopeningKeepsCommittedRecordsOrStartsEmpty) {
  {
    Store store(GetParam(), m_dir.Path());
    store.Open(kCreate);
    store->Begin();
    store.Put(Key("kept"), Record({"1"}));
    store->Commit();
    store->Begin();
    store.Put(Key("lost"), Record({"2"}));  // never committed
    store.Close();
  }
  {
    Store store(GetParam(), m_dir.Path());
    store.Open(kOpen);
    EXPECT_THAT(store.Keys(), ElementsAre(Hex(Key("kept"))));
    store.Close();
  }
  Store store(GetParam(), m_dir.Path());
  store.Open(kCreate);
  EXPECT_THAT(store.Keys(), ElementsAre());
  store.Close();
}

TEST_P(StorageContract, DamagedRecordFailsTheReadThatMeetsIt) {
  Store store(GetParam(), m_dir.Path());
  store.Open(kCreate);
  store->Begin();
  store.Put(Key("a"), Record({"fine"}));
  store.Put(Key("b"), Bytes{9, 0, 0, 0, 1});  // claims 9 bytes, holds 1
  store->Commit();
  EXPECT_THAT(store.Get(Key("a")), ElementsAre("start 5", Put(Key("a"), Record({"fine"})), "end 5"));
  Ptr<CollectingEndpoint> endpoint(new CollectingEndpoint);
  const Bytes b = Key("b");
  EXPECT_EQ(FirstText(Thrown([&] { store->Get(endpoint, 1, b.data(), static_cast<unsigned int>(b.size())); })),
            "bad key value format");
  store.Close();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, StorageContract, testing::Values("SQLITE", "MEMORY"));

TEST(StorageRegistry, TypesAreFoundByExactName) {
  EXPECT_TRUE(qz::CpxPersistentStorageFactory::Get()->Find("SQLITE"));
  EXPECT_TRUE(qz::CpxPersistentStorageFactory::Get()->Find("MEMORY"));
  EXPECT_FALSE(qz::CpxPersistentStorageFactory::Get()->Find("sqlite"));
  EXPECT_EQ(qz::CpxPersistentStorageFactory::Get()->Create("NONE"), nullptr);
}

TEST(MemoryStorage, TheTestHookReversesTheAnswer) {
  TempDir dir;
  Store store("MEMORY", dir.Path());
  store.Open(kCreate);
  store->Begin();
  store.Put(Key("a"), Record({"1"}));
  store.Put(Key("b"), Record({"2"}));
  store->Commit();
  qz_test::SetMemoryStorageGetOrder(qz_test::MemoryStorageOrder::Descending);
  const std::vector<std::string> keys = store.Keys();
  qz_test::SetMemoryStorageGetOrder(qz_test::MemoryStorageOrder::Ascending);
  EXPECT_THAT(keys, ElementsAre(Hex(Key("b")), Hex(Key("a"))));
  EXPECT_THAT(store.Keys(), ElementsAre(Hex(Key("a")), Hex(Key("b"))));
}

// ---- The SQLite store

std::string StorePath(const TempDir& dir) { return dir.Path() + "/store.db"; }

// The Open failure: the catalogue message, the file and SQLite's reason.
void ExpectOpenFails(const TempDir& dir, const std::string& parameter, const std::string& reason,
                     CpxPersistentStorage::InitializeAction action = kOpen) {
  Store store("SQLITE", dir.Path());
  qz::ExceptionType e = Thrown([&] { store.Open(action, parameter); });
  EXPECT_EQ(qz_test::Value(e, "Filename"), StorePath(dir));
  EXPECT_THAT(qz_test::Value(e, "Reason"), HasSubstr(reason));
  EXPECT_THAT(e.what(), HasSubstr("Can not open file"));
}

TEST(SqliteStorage, NewStoreIsLoggedAndClosesToItsDatabaseFile) {
  TempDir dir;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  Store store("SQLITE", dir.Path());
  store.Open(kOpen, "");
  bool logged = false;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    logged = logged || qz_test::ValueOf(message, "Filename") == StorePath(dir);
  }
  EXPECT_TRUE(logged);
  store->Begin();
  store.Put(Key("a"), Record({"1"}));
  store->Commit();
  store.Close();
  // The checkpoint at Close leaves the records in the database file alone.
  EXPECT_THAT(FolderListing(dir.Path()), ElementsAre("store.db"));
  EXPECT_NE(ReadFile(StorePath(dir)).find("\x01\x00\x00\x00\x31", 0, 5), std::string::npos);
}

TEST(SqliteStorage, ParameterIsOneDigitAndNeverReachesSql) {
  for (const char* parameter : {"1; DROP TABLE records", "1; DROP", "4", "11", " 1", "NORMAL", "-1"}) {
    TempDir dir;
    ExpectOpenFails(dir, parameter, "one digit", kCreate);
    EXPECT_THAT(FolderListing(dir.Path()), ElementsAre()) << parameter;
  }
  for (const char* parameter : {"", "0", "1", "2", "3"}) {
    TempDir dir;
    Store store("SQLITE", dir.Path());
    store.Open(kCreate, parameter);
    store->Begin();
    store.Put(Key("p"), Record({parameter}));
    store->Commit();
    EXPECT_EQ(store.Keys().size(), 1u) << parameter;
    store.Close();
  }
}

TEST(SqliteStorage, ForeignOrTornFilesFailOpenAndStayAsTheyWere) {
  {
    TempDir dir;  // random bytes
    std::mt19937 random(1);
    std::string noise(8192, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    WriteFile(StorePath(dir), noise);
    ExpectOpenFails(dir, "1", "not a database");
    EXPECT_EQ(ReadFile(StorePath(dir)), noise);
    EXPECT_THAT(FolderListing(dir.Path()), ElementsAre("store.db"));
  }
  {
    TempDir dir;  // a log without its database
    const std::string log = "a write-ahead log whose database is gone";
    WriteFile(StorePath(dir) + "-wal", log);
    ExpectOpenFails(dir, "1", "without its database");
    EXPECT_EQ(ReadFile(StorePath(dir) + "-wal"), log);
    EXPECT_THAT(FolderListing(dir.Path()), ElementsAre("store.db-wal"));
  }
  for (const char* schema : {"CREATE TABLE records (k BLOB PRIMARY KEY, v BLOB)",
                             "CREATE TABLE other (x INTEGER)",
                             "CREATE TABLE records (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID; CREATE TABLE t (x)"}) {
    TempDir dir;  // a database of another shape
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath(dir).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string before = ReadFile(StorePath(dir));
    ExpectOpenFails(dir, "1", "another shape");
    EXPECT_EQ(ReadFile(StorePath(dir)), before) << schema;
  }
  {
    TempDir dir;  // action 1 starts over whatever lay there
    WriteFile(StorePath(dir), "junk");
    WriteFile(StorePath(dir) + "-wal", "junk");
    WriteFile(StorePath(dir) + "-journal", "junk");
    Store store("SQLITE", dir.Path());
    store.Open(kCreate);
    EXPECT_THAT(store.Keys(), ElementsAre());
    store.Close();
  }
}

// Runs the probe on the folder until it reports ready; returns its pid.
class Probe {
 public:
  Probe(const std::string& folder, const char* mode) {
    const std::string command = std::string("exec '") + QZ_STORAGE_PROBE_PATH + "' '" + folder + "' " + mode;
    m_pipe = popen(command.c_str(), "r");
    char line[64] = {};
    if (m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr) {
      std::sscanf(line, "ready %d", &m_pid);
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { Kill(); }

  bool Ready() const { return m_pid > 0; }
  // SIGKILL, then waits for the process.
  void Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    m_pid = 0;
    if (m_pipe != nullptr) pclose(m_pipe);
    m_pipe = nullptr;
  }

 private:
  FILE* m_pipe = nullptr;
  int m_pid = 0;
};

TEST(SqliteStorage, KilledProcessKeepsItsCommitsAndNothingOfItsOpenTransaction) {
  TempDir dir;
  Probe probe(dir.Path(), "committed");
  ASSERT_TRUE(probe.Ready());
  probe.Kill();
  Store store("SQLITE", dir.Path());
  store.Open(kOpen);
  EXPECT_THAT(store.Keys(), ElementsAre(Hex(Key("committed"))));
  store.Close();
}

TEST(SqliteStorage, StoreHeldByAnotherProcessIsLocked) {
  TempDir dir;
  {
    Store store("SQLITE", dir.Path());
    store.Open(kCreate);
    store->Begin();
    store.Put(Key("a"), Record({"1"}));
    store->Commit();
    store.Close();
  }
  Probe probe(dir.Path(), "hold");
  ASSERT_TRUE(probe.Ready());
  const std::string before = ReadFile(StorePath(dir));
  ExpectOpenFails(dir, "1", "database is locked");
  probe.Kill();
  EXPECT_EQ(ReadFile(StorePath(dir)), before);
  Store store("SQLITE", dir.Path());
  store.Open(kOpen);
  EXPECT_THAT(store.Keys(), ElementsAre(Hex(Key("a"))));
  store.Close();
}

}  // namespace
