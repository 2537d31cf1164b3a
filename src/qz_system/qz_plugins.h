#ifndef QZ_SYSTEM_QZ_PLUGINS_H
#define QZ_SYSTEM_QZ_PLUGINS_H

// Plug-in modules: the loader of shared libraries by name (DllManager), the
// loader of the standard plug-in modules (PluginsManager) and the plug-in
// folders other libraries search for data files.
//
// A plug-in module is a shared library (lib<name>.so) that may export
//   extern "C" int qz_library_initialize();  // 1 initialised, 0 accepted,
//                                            // anything else fails the load
//   extern "C" void qz_library_shutdown();
// Its singletons register when the library is mapped; the loader creates
// them, tagged with the library's name, before it calls the initialise entry.
// Libraries are never unmapped.
//
// Every DllManager operation on the table runs under one re-entrant mutex,
// also while a library's singletons and entry points run: that code may use
// the manager again on the same thread; other threads wait. Failures are
// logged at level Error and thrown as qz::ExceptionType.

#include <list>
#include <map>
#include <string>

#include "qz_system/qz_locks.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_system_export.h"

struct PRLibrary;

namespace qz {

class QZ_SYSTEM_EXPORT DllManager {
 public:
  struct LibraryInfo {
    PRLibrary* library = nullptr;
    int (*initialize)() = nullptr;
    void (*shutdown)() = nullptr;
    bool initialized = false;
  };

  // Creates the process-wide instance unless there is one. Not locked: the
  // application frame calls it before any other thread uses the manager.
  static void Initialize();
  // The instance; Initialize must have run.
  static DllManager& Get();
  // When there is an instance: UnloadAllLibraries, then deletes it.
  static void Shutdown();

  DllManager(const DllManager&) = delete;
  DllManager& operator=(const DllManager&) = delete;
  // Empties the table; runs no entry point.
  virtual ~DllManager();

  // The loader reads no preferences.
  void LoadPreferences() {}

  // Holds the manager across several calls; scoped: Lock<const DllManager>.
  void Lock() const { m_lock.Lock(); }
  void Unlock() const { m_lock.Unlock(); }

  // Letter case ignored.
  bool IsLibraryLoaded(const std::string& name) const;
  // Loads `name` from folder `path` (empty: the platform's search, then
  // NSPR's library path) unless already loaded (letter case ignored), creates
  // its singletons and runs its initialise entry. A library that cannot be
  // loaded throws, or with `optional` is only logged at Info. A failing
  // initialise entry (exception or a result other than 0 and 1) shuts the
  // library down and drops it with an Error line; nothing is thrown.
  void LoadLibraryW(const std::string& name, const std::string& path, bool optional);
  // LoadLibraryW(name, folder, optional) for each "lib<name>.so" of the
  // folder (suffix matched exactly), in listing order. A throwing load ends
  // the walk; earlier loads stay. Throws when the folder cannot be listed.
  void LoadLibrariesFromFolder(const std::string& folder, bool optional);
  // Loads the library when needed (not optional) and returns the symbol's
  // address, null when the library has no such symbol. Throws when the
  // library cannot be loaded or its initialisation failed.
  void* FindSymbol(const std::string& library, const std::string& symbol);
  // Runs the shutdown entry, destroys the library's singletons and drops the
  // record; nothing when it is not loaded.
  void UnloadLibrary(const std::string& name);
  // UnloadLibrary for every library in name order (letter case ignored).
  void UnloadAllLibraries();

  // NSPR's library search path. Throws when NSPR has none.
  std::string GetDefaultPath() const;
  // Throws when NSPR refuses the path.
  void SetDefaultPath(const std::string& path);

 protected:
  DllManager() = default;

  // The normalised file name of library `name` in folder `path` (no folder
  // when empty). Throws when NSPR gives no name.
  std::string GetLibraryFullName(const std::string& name, const std::string& path);
  // Shutdown entry (exceptions logged), then the library's singletons.
  void UnloadLibrary(const std::string& name, const LibraryInfo& info);

 private:
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return CaseInsensitiveLess(a, b); }
  };
  using Libraries = std::map<std::string, LibraryInfo, NameLess>;

  static DllManager* s_instance;

  ReentrantMutex m_lock;
  Libraries m_libraries;
};

class QZ_SYSTEM_EXPORT PluginsManager {
 public:
  // An optional load of `name` from the default places.
  static void LoadPluginModule(const std::string& name);
  // LoadPluginModule for each of the eleven standard modules, in order; a
  // missing one costs an Info line.
  static void LoadStandardPluginModules();
};

// The user's repository folder joined with "plugins". With `ensure` the
// repository folder is created when missing (throws when it cannot be); the
// "plugins" folder itself never is.
QZ_SYSTEM_EXPORT std::string GetUserPluginsFolders(bool ensure);
// Appends the existing plug-in folders, in search order, that are not yet in
// the list (letter case ignored): the "PluginsFolder" preference of
// "Velmor/General"; unless in SDK mode, "plugins" and "../plugins" under the
// program's folder and under the current folder, and $QZ_PLUGINS_FOLDER (one
// path); then the user's plug-in folder. The list is not cleared. Thread-safe.
QZ_SYSTEM_EXPORT void GetPluginsFolders(std::list<std::string>& folders);

}  // namespace qz

#endif  // QZ_SYSTEM_QZ_PLUGINS_H
