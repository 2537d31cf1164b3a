#include "qz_system/qz_plugins.h"

#include <prlink.h>
#include <prmem.h>

#include "qz_system/qz_app.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const char kInitializeSymbol[] = "qz_library_initialize";
const char kShutdownSymbol[] = "qz_library_shutdown";
const char kLibraryPrefix[] = "lib";
const char kLibrarySuffix[] = ".so";

const char* const kStandardPluginModules[] = {
    "qz_query_processor_lib",         "qz_sdk_server_lib",
    "qz_adapters_lib",                "qz_server_plugins_lib",
    "qz_server_plugin_auth_ldap_lib", "qz_remote_call_service_db_lib",
    "qz_remote_call_service_rpc_lib", "qz_storage_sqlite_lib",
    "qz_db_driver_oracle_lib",        "qz_db_driver_odbc_lib",
    "qz_rpc_http_soap_lib",
};

// Keeps the critical-error dialogs off while a library is mapped, also when
// the mapping throws.
class ErrorDialogsOff {
 public:
  ErrorDialogsOff() { App::SetEnableErrors(false); }
  ErrorDialogsOff(const ErrorDialogsOff&) = delete;
  ErrorDialogsOff& operator=(const ErrorDialogsOff&) = delete;
  ~ErrorDialogsOff() { App::SetEnableErrors(true); }
};

PRLibrary* LoadByPath(const std::string& full_name) {
  PRLibSpec spec;
  spec.type = PR_LibSpec_Pathname;
  spec.value.pathname = full_name.c_str();
  return PR_LoadLibraryWithFlags(spec, PR_LD_NOW);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Appends the candidate when it is a folder not yet listed (letter case ignored).
void AddFolder(std::list<std::string>& folders, const std::string& folder) {
  if (folder.empty() || !Dir::Exist(folder)) return;
  for (const std::string& known : folders) {
    if (CaseInsensitiveCompare(known, folder) == 0) return;
  }
  folders.push_back(folder);
}

}  // namespace

DllManager* DllManager::s_instance = nullptr;

void DllManager::Initialize() {
  if (s_instance == nullptr) s_instance = new DllManager();
}

DllManager& DllManager::Get() { return *s_instance; }

void DllManager::Shutdown() {
  if (s_instance == nullptr) return;
  s_instance->UnloadAllLibraries();
  delete s_instance;
  s_instance = nullptr;
}

DllManager::~DllManager() { m_libraries.clear(); }

bool DllManager::IsLibraryLoaded(const std::string& name) const {
  qz::Lock<const ReentrantMutex> lock(m_lock);
  return m_libraries.find(name) != m_libraries.end();
}

void DllManager::LoadLibraryW(const std::string& name, const std::string& path, bool optional) {
  qz::Lock<const ReentrantMutex> lock(m_lock);
  if (m_libraries.find(name) != m_libraries.end()) return;

  std::string full_name;
  PRLibrary* library = nullptr;
  {
    ErrorDialogsOff dialogs_off;
    full_name = GetLibraryFullName(name, path);
    library = LoadByPath(full_name);
    if (library == nullptr && path.empty()) {
      full_name = GetLibraryFullName(name, GetDefaultPath());
      library = LoadByPath(full_name);
    }
  }

  if (library == nullptr) {
    if (optional) {
      QZ_LOG(this, "\nCan not load library '{Name}' with path '{Path}'.\n", Info) {
        log["Name"] = name;
        log["Path"] = full_name;
        log["Reason"] = GetNsprErrorText();
      }
      return;
    }
    QZ_LOG_THROW(this, "\nCan not load library '{Name}' with path '{Path}'.\n", Error) {
      log["Name"] = name;
      log["Path"] = full_name;
      log["Reason"] = GetNsprErrorText();
    }
  }

  LibraryInfo fresh;
  fresh.library = library;
  m_libraries.emplace(name, fresh);

  // The library's singletons registered when it was mapped; an exception here
  // leaves the library in the table.
  StaticObjectManager::CreateObjects(name);

  // Looked up again after every call-out: that code may use the manager.
  auto it = m_libraries.find(name);
  if (it == m_libraries.end()) return;
  it->second.initialize = reinterpret_cast<int (*)()>(PR_FindSymbol(library, kInitializeSymbol));
  it->second.shutdown = reinterpret_cast<void (*)()>(PR_FindSymbol(library, kShutdownSymbol));

  if (int (*initialize)() = it->second.initialize) {
    int result = -1;
    try {
      result = initialize();
    } catch (...) {
      QZ_LOG(this, "Initialization function for library '{Name}' with path '{Path}' generated an exception.", Error) {
        log["Name"] = name;
        log["Path"] = full_name;
      }
      result = -1;
    }
    it = m_libraries.find(name);
    if (it == m_libraries.end()) return;
    if (result == 1) {
      it->second.initialized = true;
    } else if (result != 0) {
      const LibraryInfo info = it->second;
      UnloadLibrary(name, info);
      m_libraries.erase(name);
      QZ_LOG(this, "Initialization function for library '{Name}' with path '{Path}' failed. Library load aborted.",
             Error) {
        log["Name"] = name;
        log["Path"] = full_name;
      }
      return;
    }
  }

  QZ_LOG(this, "Loaded library '{Name}' with path '{Path}'.", Info) {
    log["Name"] = name;
    log["Path"] = full_name;
  }
}

void DllManager::LoadLibrariesFromFolder(const std::string& folder, bool optional) {
  const std::string suffix = kLibrarySuffix;
  const std::string prefix = kLibraryPrefix;
  Dir dir(folder);
  for (std::string child; dir.NextChild(child);) {
    if (child.size() <= suffix.size() || !EndsWith(child, suffix)) continue;
    std::string name = child.substr(0, child.size() - suffix.size());
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    LoadLibraryW(name, folder, optional);
  }
}

void* DllManager::FindSymbol(const std::string& library, const std::string& symbol) {
  qz::Lock<const ReentrantMutex> lock(m_lock);
  LoadLibraryW(library, std::string(), false);
  auto it = m_libraries.find(library);
  if (it == m_libraries.end()) {
    QZ_LOG_THROW(this, "library should have been loaded", Error) {
      log["name"] = library;
      log["Reason"] = GetNsprErrorText();
    }
  }
  return PR_FindSymbol(it->second.library, symbol.c_str());
}

void DllManager::UnloadLibrary(const std::string& name) {
  qz::Lock<const ReentrantMutex> lock(m_lock);
  auto it = m_libraries.find(name);
  if (it == m_libraries.end()) return;
  // A copy: the shutdown code may change the table.
  const std::string key = it->first;
  const LibraryInfo info = it->second;
  UnloadLibrary(key, info);
  m_libraries.erase(key);
}

void DllManager::UnloadAllLibraries() {
  qz::Lock<const ReentrantMutex> lock(m_lock);
  // A snapshot in name order: the shutdown code may change the table.
  const Libraries libraries = m_libraries;
  for (const auto& [name, info] : libraries) UnloadLibrary(name, info);
  m_libraries.clear();
}

std::string DllManager::GetDefaultPath() const {
  char* path = PR_GetLibraryPath();
  if (path == nullptr) {
    QZ_LOG_THROW(this, "can't get default path", Error) { log["Reason"] = GetNsprErrorText(); }
  }
  std::string result = path;
  PR_Free(path);
  return result;
}

void DllManager::SetDefaultPath(const std::string& path) {
  if (PR_SetLibraryPath(path.c_str()) != PR_SUCCESS) {
    QZ_LOG_THROW(this, "can't set default path", Error) {
      log["path"] = path;
      log["Reason"] = GetNsprErrorText();
    }
  }
}

std::string DllManager::GetLibraryFullName(const std::string& name, const std::string& path) {
  char* full_name = PR_GetLibraryName(path.empty() ? nullptr : path.c_str(), name.c_str());
  if (full_name == nullptr) {
    QZ_LOG_THROW(this, "can't get full library name", Error) {
      log["library_name"] = name;
      log["Reason"] = GetNsprErrorText();
    }
  }
  std::string result;
  try {
    result = UriParser(full_name, true).ToString(UriParser::Format_Local);
  } catch (...) {
    PR_FreeLibraryName(full_name);
    throw;
  }
  PR_FreeLibraryName(full_name);
  return result;
}

void DllManager::UnloadLibrary(const std::string& name, const LibraryInfo& info) {
  if (info.shutdown != nullptr) {
    try {
      info.shutdown();
    } catch (...) {
      QZ_LOG(this, "Shutdown function for library '{Name}' generated an exception.", Error) { log["Name"] = name; }
    }
  }
  StaticObjectManager::DestroyObjects(name);
}

void PluginsManager::LoadPluginModule(const std::string& name) { DllManager::Get().LoadLibraryW(name, std::string(), true); }

void PluginsManager::LoadStandardPluginModules() {
  for (const char* name : kStandardPluginModules) LoadPluginModule(name);
}

std::string GetUserPluginsFolders(bool ensure) {
  const std::string repository = ensure ? EnsureUserVelmorFolder() : GetUserVelmorFolder();
  return GetAbsoluteFilename(repository, "plugins");
}

void GetPluginsFolders(std::list<std::string>& folders) {
  {
    Preference<std::string> configured("Velmor/General", "PluginsFolder", std::string());
    AddFolder(folders, configured.Get());
  }
  if (!App::IsSDK()) {
    // Without a program (no command line yet) there is no program folder; a
    // bare "plugins" would name the current folder's in another spelling.
    const std::string app_folder = App::GetAppCommandLine().GetAppFolder();
    if (!app_folder.empty()) {
      AddFolder(folders, GetAbsoluteFilename(app_folder, "plugins"));
      AddFolder(folders, GetAbsoluteFilename(app_folder, "../plugins"));
    }
    const std::string current = GetCurrentFolder();
    AddFolder(folders, GetAbsoluteFilename(current, "plugins"));
    AddFolder(folders, GetAbsoluteFilename(current, "../plugins"));
    AddFolder(folders, GetEnv("QZ_PLUGINS_FOLDER", std::string()));
  }
  AddFolder(folders, GetUserPluginsFolders(false));
}

}  // namespace qz
