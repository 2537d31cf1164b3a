#ifndef QZ_TESTS_COMMON_QZ_STORAGE_BACKENDS_H
#define QZ_TESTS_COMMON_QZ_STORAGE_BACKENDS_H

// Persistent-storage back ends for tests.
//
// "MEMORY": an ordered byte map per folder, kept for the life of the process,
// so a store reopened with action 0 offers what was committed before and one
// opened with action 1 starts empty. Writes of a transaction reach the map at
// Commit; Close without Commit drops them. The parameter is ignored. Safe to
// use from several storage workers at once (one lock over all folders).
//
// The registry of back ends takes no lock: call LoadStorageBackEnds (or
// RegisterMemoryStorage) once, after the static objects exist and before any
// storage manager starts.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qz_test {

// Registers the in-memory store under "MEMORY", or under another type name.
void RegisterMemoryStorage(const std::string& type = "MEMORY");

// Called by every in-memory store on its worker, with no lock held, before
// each operation: its name ("open", "begin", "put", "del", "delall",
// "commit", "get", "close") and the key bytes (empty for operations without
// a key). It may block the worker. An empty function removes it.
// Thread-safe.
using MemoryStorageObserver = std::function<void(const std::string& operation, const std::string& key)>;
void SetMemoryStorageObserver(MemoryStorageObserver observer);

// The order of the records in a "MEMORY" Get answer (ascending key bytes by
// default); for tests of readers that depend on it. Thread-safe.
enum class MemoryStorageOrder { Ascending, Descending };
void SetMemoryStorageGetOrder(MemoryStorageOrder order);

// Rearranges the (key, value) records of every "MEMORY" Get answer, after
// the order above, before they are published; called on the storage worker.
// An empty function removes it. Thread-safe.
using MemoryStorageReorder = std::function<void(std::vector<std::pair<std::string, std::string>>& records)>;
void SetMemoryStorageReorder(MemoryStorageReorder reorder);

// The plug-in folder of the build: $QZ_PLUGINS_FOLDER when set, else the one
// the build wrote the plug-ins to.
std::string StoragePluginsFolder();

// Loads the "SQLITE" plug-in from that folder through the loader (which must
// be initialised) and registers "MEMORY". Throws when the plug-in cannot be
// loaded.
void LoadStorageBackEnds();

}  // namespace qz_test

#endif
