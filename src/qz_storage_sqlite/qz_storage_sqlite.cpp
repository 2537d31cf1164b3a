// The "SQLITE" persistent-storage back end, a plug-in module. One store per
// folder: "store.db" with its write-ahead log, one table of (key, value)
// blobs kept in key order. The store is held exclusively by the process that
// opened it, and nothing here ever deletes or rewrites a store it opened to
// keep its records: a failure loses nothing.
//
// The parameter is the durability level, one digit: "0" OFF, "1" NORMAL (a
// killed process loses no commit), "2" FULL (also the empty parameter), "3"
// EXTRA.

#include <errno.h>
#include <sqlite3.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "qz_messages/qz_messages.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"

namespace qz {
namespace {

const char* const kStoreFile = "store.db";
const char* const kSideFiles[] = {"-wal", "-shm", "-journal"};
const char* const kTableSql = "CREATE TABLE records (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID";
// Answers to a read are published in pieces of this many messages, so a large
// answer can be taken while it is still being read.
constexpr size_t kPublishChunk = 1024;
// A zero-length blob must be bound from a non-null address (null binds NULL).
const unsigned char kNoBytes[1] = {0};

// The durability setting per parameter digit; the parameter itself never
// reaches SQL.
const char* SynchronousPragma(const std::string& parameter) {
  if (parameter.empty()) return "PRAGMA synchronous=FULL";
  if (parameter.size() == 1) {
    switch (parameter[0]) {
      case '0': return "PRAGMA synchronous=OFF";
      case '1': return "PRAGMA synchronous=NORMAL";
      case '2': return "PRAGMA synchronous=FULL";
      case '3': return "PRAGMA synchronous=EXTRA";
      default: break;
    }
  }
  return nullptr;
}

// The smallest byte string greater than every string that begins with
// `prefix`; false when there is none (empty, or all 0xFF).
bool PrefixSuccessor(const unsigned char* prefix, unsigned int size, std::string& successor) {
  successor.assign(reinterpret_cast<const char*>(prefix), size);
  while (!successor.empty() && static_cast<unsigned char>(successor.back()) == 0xFF) successor.pop_back();
  if (successor.empty()) return false;
  successor.back() = static_cast<char>(static_cast<unsigned char>(successor.back()) + 1);
  return true;
}

class SqliteStorage : public CpxPersistentStorage {
 public:
  SqliteStorage() = default;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;
  ~SqliteStorage() override {
    try {
      Release(false);
    } catch (...) {
      // A destructor reports nothing more; Close is where failures surface.
    }
  }

  void Open(const std::string& folder, const std::string& parameter, InitializeAction action) override;
  void Close() override;
  void Begin() override;
  void Commit() override;
  void Get(Ptr<QPublisherSubscriber> endpoint, unsigned long long sqn, const unsigned char* keyBytes,
           unsigned int keySize) override;
  void Put(const unsigned char* keyBytes, unsigned int keySize, const unsigned char* valueBytes,
           unsigned int valueSize) override;
  void Del(const unsigned char* keyBytes, unsigned int keySize) override;
  void DelAll(const unsigned char* keyBytes, unsigned int keySize) override;

 private:
  enum Statement { kBegin, kCommit, kPut, kDel, kDelRange, kDelFrom, kGetRange, kGetFrom, kStatements };

  [[noreturn]] void FailOpen(const std::string& reason);
  [[noreturn]] void Fail(const char* operation);
  void Exec(const char* sql);
  // Binds the blob as parameter `index` of the statement.
  void Bind(sqlite3_stmt* statement, int index, const void* bytes, uint64_t size);
  // Steps a statement that returns no rows, then resets it.
  void Run(Statement which, const char* operation);
  sqlite3_stmt* Prepared(Statement which, const char* operation);
  // Checks that the file holds our table alone, or nothing yet.
  bool CheckSchema();
  // Finalises the statements and closes the connection (checkpointing first
  // when asked); the object can be opened again afterwards.
  void Release(bool checkpoint);

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statements[kStatements] = {};
  std::string m_path;
};

void SqliteStorage::FailOpen(const std::string& reason) {
  const std::string path = m_path;
  Release(false);
  QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
    log["Filename"] = path;
    log["Reason"] = reason;
  }
  QZ_UNREACHABLE();
}

void SqliteStorage::Fail(const char* operation) {
  const std::string reason = m_db ? sqlite3_errmsg(m_db) : "the store is not open";
  QZ_LOG_THROW(this, "Persistent storage '{Filename}' can not {Operation} ('{Reason}').", Error) {
    log["Filename"] = m_path;
    log["Operation"] = operation;
    log["Reason"] = reason;
  }
  QZ_UNREACHABLE();
}

void SqliteStorage::Exec(const char* sql) {
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) FailOpen(sqlite3_errmsg(m_db));
}

bool SqliteStorage::CheckSchema() {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, "SELECT type, name, sql FROM sqlite_schema", -1, &statement, nullptr) != SQLITE_OK) {
    FailOpen(sqlite3_errmsg(m_db));
  }
  int rows = 0;
  bool ours = false;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    ++rows;
    const unsigned char* sql = sqlite3_column_text(statement, 2);
    ours = sql != nullptr && strcmp(reinterpret_cast<const char*>(sql), kTableSql) == 0;
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) FailOpen(sqlite3_errmsg(m_db));
  if (rows == 0) return false;
  if (rows != 1 || !ours) FailOpen("the file holds tables of another shape than a persistent store");
  return true;
}

void SqliteStorage::Open(const std::string& folder, const std::string& parameter, InitializeAction action) {
  if (m_db != nullptr) Release(false);
  // A folder that is not absolute is read from the current one; the "./" also
  // keeps the name from being read as a URI.
  m_path = (folder.empty() || folder[0] != '/' ? "./" : "") + folder + "/" + kStoreFile;
  const char* synchronous = SynchronousPragma(parameter);
  if (synchronous == nullptr) FailOpen("the parameter must be one digit from 0 to 3");

  if (action == InitializeAction_Create) {
    for (const std::string& name : {m_path, m_path + "-wal", m_path + "-shm", m_path + "-journal"}) {
      if (unlink(name.c_str()) != 0 && errno != ENOENT) FailOpen(name + ": " + strerror(errno));
    }
  }
  const bool exists = FD::Exists(m_path);
  if (!exists && FD::Exists(m_path + kSideFiles[0])) {
    // Its records are in the log, which only the lost database can read.
    FailOpen("a write-ahead log lies in the folder without its database");
  }

  if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    FailOpen(m_db ? sqlite3_errmsg(m_db) : "out of memory");
  }
  sqlite3_extended_result_codes(m_db, 0);
  // Exclusive before the first read: the first access then takes the file
  // lock for the life of the connection, and no shared-memory index is made.
  Exec("PRAGMA locking_mode=EXCLUSIVE");
  const bool hasTable = CheckSchema();
  Exec("PRAGMA journal_mode=WAL");
  Exec(synchronous);
  if (!hasTable) {
    Exec("BEGIN IMMEDIATE");
    Exec(kTableSql);
    Exec("COMMIT");
    QZ_LOG(this, "Created the persistent store '{Filename}'.", Info) { log["Filename"] = m_path; }
  }

  static const char* const kSql[kStatements] = {
      "BEGIN IMMEDIATE",
      "COMMIT",
      "INSERT OR REPLACE INTO records (k, v) VALUES (?1, ?2)",
      "DELETE FROM records WHERE k = ?1",
      "DELETE FROM records WHERE k >= ?1 AND k < ?2",
      "DELETE FROM records WHERE k >= ?1",
      "SELECT k, v FROM records WHERE k >= ?1 AND k < ?2 ORDER BY k",
      "SELECT k, v FROM records WHERE k >= ?1 ORDER BY k",
  };
  for (int i = 0; i < kStatements; ++i) {
    if (sqlite3_prepare_v3(m_db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &m_statements[i], nullptr) != SQLITE_OK) {
      FailOpen(sqlite3_errmsg(m_db));
    }
  }
}

void SqliteStorage::Release(bool checkpoint) {
  for (sqlite3_stmt*& statement : m_statements) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  if (m_db == nullptr) return;
  std::string failure;
  // Folds the log into the database when no transaction is open; an open
  // one is rolled back by the close.
  if (checkpoint && sqlite3_get_autocommit(m_db) &&
      sqlite3_exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK) {
    failure = sqlite3_errmsg(m_db);
  }
  sqlite3_close_v2(m_db);
  m_db = nullptr;
  if (!failure.empty()) {
    QZ_LOG_THROW(this, "Persistent storage '{Filename}' can not {Operation} ('{Reason}').", Error) {
      log["Filename"] = m_path;
      log["Operation"] = "checkpoint";
      log["Reason"] = failure;
    }
  }
}

void SqliteStorage::Close() { Release(true); }

sqlite3_stmt* SqliteStorage::Prepared(Statement which, const char* operation) {
  if (m_statements[which] == nullptr) Fail(operation);
  return m_statements[which];
}

void SqliteStorage::Bind(sqlite3_stmt* statement, int index, const void* bytes, uint64_t size) {
  if (bytes == nullptr || size == 0) bytes = kNoBytes;
  if (sqlite3_bind_blob64(statement, index, bytes, size, SQLITE_STATIC) != SQLITE_OK) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    Fail("bind a key or value");
  }
}

void SqliteStorage::Run(Statement which, const char* operation) {
  sqlite3_stmt* statement = m_statements[which];
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc != SQLITE_DONE) Fail(operation);
}

void SqliteStorage::Begin() {
  Prepared(kBegin, "begin a transaction");
  Run(kBegin, "begin a transaction");
}

void SqliteStorage::Commit() {
  Prepared(kCommit, "commit");
  Run(kCommit, "commit");
}

void SqliteStorage::Put(const unsigned char* keyBytes, unsigned int keySize, const unsigned char* valueBytes,
                        unsigned int valueSize) {
  sqlite3_stmt* statement = Prepared(kPut, "put a record");
  Bind(statement, 1, keyBytes, keySize);
  Bind(statement, 2, valueBytes, valueSize);
  Run(kPut, "put a record");
}

void SqliteStorage::Del(const unsigned char* keyBytes, unsigned int keySize) {
  Bind(Prepared(kDel, "delete a record"), 1, keyBytes, keySize);
  Run(kDel, "delete a record");
}

void SqliteStorage::DelAll(const unsigned char* keyBytes, unsigned int keySize) {
  std::string end;
  const bool bounded = PrefixSuccessor(keyBytes, keySize, end);
  const Statement which = bounded ? kDelRange : kDelFrom;
  sqlite3_stmt* statement = Prepared(which, "delete records");
  Bind(statement, 1, keyBytes, keySize);
  if (bounded) Bind(statement, 2, end.data(), end.size());
  Run(which, "delete records");
}

void SqliteStorage::Get(Ptr<QPublisherSubscriber> endpoint, unsigned long long sqn, const unsigned char* keyBytes,
                        unsigned int keySize) {
  std::string end;
  const bool bounded = PrefixSuccessor(keyBytes, keySize, end);
  sqlite3_stmt* statement = Prepared(bounded ? kGetRange : kGetFrom, "read records");
  Bind(statement, 1, keyBytes, keySize);
  if (bounded) Bind(statement, 2, end.data(), end.size());

  MessageList answer;
  answer.push_back(Ptr<Message>(new CpxPersistentStorageMessage_StartBatch(sqn)));
  int rc;
  try {
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* key = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
      const int keyLength = sqlite3_column_bytes(statement, 0);
      const auto* value = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 1));
      const int valueLength = sqlite3_column_bytes(statement, 1);
      // A damaged record fails here as "bad key value format".
      answer.push_back(Ptr<Message>(CpxPersistentStorageMessage_Put::Create(
          key ? key : kNoBytes, static_cast<unsigned int>(keyLength), value ? value : kNoBytes,
          static_cast<unsigned int>(valueLength))));
      if (answer.size() >= kPublishChunk) endpoint->PublishAndClear(answer);
    }
  } catch (...) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    throw;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc != SQLITE_DONE) Fail("read records");
  answer.push_back(Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(sqn)));
  endpoint->PublishAndClear(answer);
}

}  // namespace
}  // namespace qz

// Registered while the module is loaded: its singleton adds the type when the
// loader creates it and removes it when the module shuts down.
QZ_FACTORY_AUTO_REGISTER((qz::CpxPersistentStorageFactory), qz::SqliteStorage, "SQLITE")
