#ifndef QZ_SYSTEM_QZ_APP_H
#define QZ_SYSTEM_QZ_APP_H

// The application frame of every program and embedding: start-up, shutdown,
// the preference files, the job pool, and the process-wide application state
// (flags, stop request, critical-error handler, the program's command line).
//
// Initialize and Shutdown are called by the program's main thread. The flags
// are read from any thread; RequestStop may be called from any thread and
// from a signal handler.

#include <atomic>
#include <string>
#include <vector>

#include "qz_system/qz_command_line.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class Job;
class JobInQueue;

class QZ_SYSTEM_EXPORT App {
 public:
  using CriticalErrorHandler = void (*)(const char* text);

  // Start-up: NSPR, the random seed, the plug-in loader, every registered
  // singleton (preferences, logging, memory limits, network settings), NSS
  // and SSL. Does nothing when already initialised. On failure reports the
  // text to the critical-error handler and rethrows; the frame stays
  // uninitialised and what was brought up stays up.
  static void Initialize(const CommandLine& cmd_line);
  // Sets the preference files to the default list for `file_name`, then
  // initialises.
  static void InitializeAndLoadPrefs(const CommandLine& cmd_line, const std::string& file_name);
  // Takes `files` as the preference files, in load order, then initialises.
  static void InitializeAndLoadPrefs(const CommandLine& cmd_line, const std::vector<std::string>& files);
  // Parses the wide-character arguments into a fresh command line first.
  static void InitializeAndLoadPrefs(int argc, wchar_t** argv, const std::string& file_name);
  // Takes everything down in reverse order; a second call does nothing.
  static void Shutdown();

  // `file_name` against the user's repository folder.
  static std::string GetUserPreferences(const std::string& file_name);

  // Hand a job to the job thread pool. DoJob returns the handle through which
  // the caller waits for or cancels it; DoJobAndDestroy forgets it, and the
  // pool drops its last reference once it has run. Both throw (logged) when
  // the pool does not exist or cannot queue the job.
  static Ptr<JobInQueue> DoJob(PtrView<Job> job);
  static void DoJobAndDestroy(PtrView<Job> job);

  // Application state.
  static bool IsInitialized() { return m_initialized; }
  static bool IsShuttingDown() { return m_shutting_down; }
  static bool IsShutdown() { return m_shutdown; }
  static bool IsStopRequested() { return m_stoprequested.load(std::memory_order_acquire); }
  static bool IsSDK() { return m_is_sdk; }
  static bool IsService() { return m_is_service; }
  static void SetSDK() { m_is_sdk = true; }
  static void SetIsService() { m_is_service = true; }
  // Safe from any thread and from a signal handler.
  static void RequestStop() { m_stoprequested.store(true, std::memory_order_release); }
  // Returns once a stop is requested, checking once a second.
  static void WaitUntilStopRequested();

  // Returns the previous handler; null silences critical-error reports.
  static CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);
  static void InformOfCriticalError(const char* text);
  // There are no critical-error dialogs here: accepted and ignored.
  static void SetEnableErrors(bool enable);

  // The command line given to Initialize (empty before).
  static const CommandLine& GetAppCommandLine() { return m_cmd_line; }
  static std::string GetAppFileName();
  static std::string GetAppFolderName();

  App& operator=(const App&) { return *this; }

  // Exported so a host can switch on SDK mode before initialising.
  static bool m_is_sdk;

 protected:
  static std::vector<std::string> GetDefaultPreferences(const std::string& app_folder, const std::string& file_name);
  static const std::vector<std::string>& GetPrefs() { return m_prefs; }
  // Registers each file once (exact text after normalising), applies them,
  // then follows "/Velmor/General/Includes" until a pass adds no file; then
  // configures logging, the memory limits and the network settings.
  static void LoadPrefs(const std::vector<std::string>& files);

 private:
  friend class Initializer_Prefs;

  static CommandLine m_cmd_line;
  static std::vector<std::string> m_prefs;
  static bool m_initialized;
  static bool m_shutting_down;
  static bool m_shutdown;
  static std::atomic<bool> m_stoprequested;
  static bool m_is_service;
  static bool m_owns_nspr;
  static bool m_owns_nss;
  static std::atomic<CriticalErrorHandler> m_critical_error_handler;
};

// The certificate-store folder: the "NSSFolder" preference of
// "Velmor/General" when set (not checked), else the first existing "secure"
// folder under the user's repository folder, the program's folder or its
// parent; empty when none exists.
QZ_SYSTEM_EXPORT std::string GetNSSFolder();

// Turns SIGINT, SIGQUIT and SIGHUP into a stop request (passed on to the
// previous disposition in service mode) and SIGTERM into a stop request
// always. The handler only sets the stop flag.
QZ_SYSTEM_EXPORT void RegisterSignalHandler();

}  // namespace qz

#endif  // QZ_SYSTEM_QZ_APP_H
