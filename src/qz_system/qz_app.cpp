#include "qz_system/qz_app.h"

#include <nss.h>
#include <pk11pub.h>
#include <plstr.h>
#include <prinit.h>
#include <prrng.h>
#include <prsystem.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <set>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_threads.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

void DefaultCriticalErrorHandler(const char* text) { std::cerr << "CRITICAL ERROR: " << text << std::endl; }

// Reports the exception in flight to the critical-error handler; the caller
// rethrows it.
void ReportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    App::InformOfCriticalError(e.what());
  } catch (...) {
    App::InformOfCriticalError("Unknown exception during initialization");
  }
}

std::string InFolder(const std::string& folder, const std::string& file_name) {
  return CustomizeFolderSeparator(GetAbsoluteFilename(folder, file_name));
}

char* AskNssPassword(PK11SlotInfo*, PRBool retry, void*) {
  const std::string answer = PasswordReader::GetFromStdin(
      retry ? "Password incorrect. Please re-enter NSS database password: " : "Please enter NSS database password: ");
  return PL_strdup(answer.c_str());
}

}  // namespace

CommandLine App::m_cmd_line;
std::vector<std::string> App::m_prefs;
bool App::m_initialized = false;
bool App::m_shutting_down = false;
bool App::m_shutdown = false;
std::atomic<bool> App::m_stoprequested{false};
bool App::m_is_sdk = false;
bool App::m_is_service = false;
bool App::m_owns_nspr = false;
bool App::m_owns_nss = false;
std::atomic<App::CriticalErrorHandler> App::m_critical_error_handler{&DefaultCriticalErrorHandler};

// Loads the preference files when the level-0 singletons are created.
class Initializer_Prefs {
 public:
  Initializer_Prefs() { App::LoadPrefs(App::m_prefs); }
};

namespace {
StaticObject<Initializer_Prefs> g_prefs_loader(0);
}  // namespace

void App::Initialize(const CommandLine& cmd_line) {
  if (m_initialized) return;
  try {
    m_cmd_line = cmd_line;
    m_owns_nspr = !m_is_sdk || !PR_Initialized();
    m_owns_nss = !m_is_sdk || !NSS_IsInitialized();
    if (!m_is_sdk) RegisterRunTimeCheckHandler();
    if (m_owns_nspr) {
      if (!PR_VersionCheck("4.6.5")) {
        QZ_LOG_THROW(nullptr, "NSPR version does not match", Error) {}
      }
      PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 5);
      const PRInt32 processors = PR_GetNumberOfProcessors();
      PR_SetConcurrency(processors < 1 ? 2 : static_cast<PRUintn>(processors) + 1);
    }
    unsigned int seed = 0;
    if (PR_GetRandomNoise(&seed, sizeof seed) == 0) seed = static_cast<unsigned int>(std::time(nullptr));
    std::srand(seed);
    DllManager::Initialize();
    StaticObjectManager::Initialize();
    if (m_owns_nss) {
      const std::string folder = GetNSSFolder();
      bool ready = false;
      if (!folder.empty()) {
        PK11_SetPasswordFunc(&AskNssPassword);
        ready = NSS_InitReadWrite(folder.c_str()) == SECSuccess;
      } else if (m_is_sdk) {
        ready = NSS_NoDB_Init(nullptr) == SECSuccess;
      }
      if (!ready) {
        std::cerr << "NSS Init error: " << GetNsprErrorText() << std::endl;
        std::cerr << "NSS folder: " << folder << std::endl;
        QZ_LOG_THROW(nullptr, "NSS Could not be initialized!", Error) {}
      }
    }
    SSLManager::Get().Initialize();
    m_initialized = true;
  } catch (...) {
    ReportCurrentException();
    throw;
  }
}

void App::InitializeAndLoadPrefs(const CommandLine& cmd_line, const std::string& file_name) {
  m_prefs = GetDefaultPreferences(cmd_line.GetAppFolder(), file_name);
  Initialize(cmd_line);
}

void App::InitializeAndLoadPrefs(const CommandLine& cmd_line, const std::vector<std::string>& files) {
  m_prefs = files;
  Initialize(cmd_line);
}

void App::InitializeAndLoadPrefs(int argc, wchar_t** argv, const std::string& file_name) {
  CommandLine cmd_line;
  cmd_line.Parse(argc, argv);
  InitializeAndLoadPrefs(cmd_line, file_name);
}

std::vector<std::string> App::GetDefaultPreferences(const std::string& app_folder, const std::string& file_name) {
  if (m_is_sdk) return {InFolder(GetCurrentFolder(), file_name)};
  std::vector<std::string> files;
  if (!app_folder.empty()) files.push_back(InFolder(app_folder, file_name));
  files.push_back(GetUserPreferences(file_name));
  files.push_back(InFolder(GetCurrentFolder(), file_name));
  return files;
}

std::string App::GetUserPreferences(const std::string& file_name) {
  return InFolder(GetUserVelmorFolder(), file_name);
}

void App::LoadPrefs(const std::vector<std::string>& files) {
  static const std::string kIncludes = "/Velmor/General/Includes";
  try {
    PreferenceManager* manager = PreferenceManager::Get();
    if (manager == nullptr) {
      QZ_LOG_THROW(nullptr, "The preference store does not exist", Error) {}
    }
    std::set<std::string> loaded;
    auto add = [&](const std::string& name) {
      if (!loaded.insert(name).second) return false;
      Ptr<PreferenceProvider> provider = new PreferenceProvider_File(name);
      manager->Register(provider.Get());
      return true;
    };
    for (const std::string& file : files) add(UriParser(file, true).ToString(UriParser::Format_Local));
    manager->Apply();
    // Included files may include others; a pass that adds nothing ends it,
    // so files that include each other are each read once.
    for (bool added = true; added;) {
      added = false;
      for (const std::string& key : manager->GetChildrenKeys(kIncludes)) {
        Preference<std::string> include(kIncludes, key, "");
        if (add(include.Get())) added = true;
      }
      manager->Apply();
    }
    LogManager::Get().Initialize();
    QZMemoryObject::LoadPrefs();
    NetBase::LoadPrefs();
  } catch (...) {
    ReportCurrentException();
    throw;
  }
}

void App::Shutdown() {
  if (m_shutting_down || m_shutdown) return;
  m_shutting_down = true;
  if (LogManager::Get().IsInitialized()) LogManager::Get().Shutdown();
  StaticObjectManager::Shutdown();
  DllManager::Shutdown();
  if (NSS_IsInitialized()) PK11_LogoutAll();
  if (m_owns_nss && NSS_IsInitialized()) {
    // Fails while certificates or keys are still referenced; nothing to do
    // about it this late but say so.
    if (NSS_Shutdown() != SECSuccess) std::cerr << "NSS shutdown failed: " << GetNsprErrorText() << std::endl;
  }
  QZMemoryFuncShutdown();
  if (m_owns_nspr && PR_Initialized()) PR_Cleanup();
  m_initialized = false;
  m_shutting_down = false;
  m_shutdown = true;
  m_owns_nspr = m_owns_nss = false;
}

void App::WaitUntilStopRequested() {
  while (!IsStopRequested()) Thread::Sleep(1000000);
}

App::CriticalErrorHandler App::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  return m_critical_error_handler.exchange(handler);
}

void App::InformOfCriticalError(const char* text) {
  CriticalErrorHandler handler = m_critical_error_handler.load();
  if (handler != nullptr) handler(text);
}

void App::SetEnableErrors(bool) {}

std::string App::GetAppFileName() { return m_cmd_line.GetApp(); }

std::string App::GetAppFolderName() { return m_cmd_line.GetAppFolder(); }

std::string GetNSSFolder() {
  Preference<std::string> configured("Velmor/General", "NSSFolder", "");
  std::string folder = configured.Get();
  if (!folder.empty()) return folder;
  const std::string app_folder = App::GetAppFolderName();
  for (const std::string& candidate : {GetAbsoluteFilename(GetUserVelmorFolder(), "secure"),
                                       GetAbsoluteFilename(app_folder, "secure"),
                                       GetAbsoluteFilename(app_folder, "../secure")}) {
    if (Dir::Exist(candidate)) return candidate;
  }
  return std::string();
}

namespace {

// Console events become signals: interrupt (Ctrl+C), quit (Ctrl+Break) and
// hang-up (console closed, user logged off) stop the program unless it runs
// as a service; termination (system shutdown) stops it always.
constexpr int kConsoleSignals[] = {SIGINT, SIGQUIT, SIGHUP};
struct sigaction g_previous[NSIG];

void OnStopSignal(int signal_number, siginfo_t* info, void* context) {
  const bool console_event = signal_number != SIGTERM;
  if (!console_event || !App::IsService()) {
    App::RequestStop();
    return;
  }
  const struct sigaction& previous = g_previous[signal_number];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  }
}

}  // namespace

void RegisterSignalHandler() {
  struct sigaction action = {};
  action.sa_sigaction = &OnStopSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  auto install = [&](int signal_number) {
    struct sigaction previous = {};
    sigaction(signal_number, &action, &previous);
    // A second registration must not pass the signal on to itself.
    if (!((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == &OnStopSignal)) g_previous[signal_number] = previous;
  };
  for (int signal_number : kConsoleSignals) install(signal_number);
  install(SIGTERM);
}

namespace {

// Runs when the library is unloaded: singletons still alive after a frame
// shutdown (registered late by a plug-in, say) are destroyed here.
struct UnloadHook {
  ~UnloadHook() {
    if (App::IsShutdown() || App::IsShuttingDown()) StaticObjectManager::Shutdown();
  }
} g_unload_hook;

}  // namespace

}  // namespace qz
