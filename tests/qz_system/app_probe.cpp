// A whole program on the application frame, one start-up scenario per run:
//   app_probe <scenario> [preference files...]
// Prints what the scenario observed on standard output; the exit status is 0
// when the frame behaved, non-zero when start-up failed.

#include <nss.h>
#include <prinit.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_process.h"
#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_jobs.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_preferences.h"

namespace {

std::vector<std::wstring> Widen(int argc, char** argv) {
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) wide.emplace_back(argv[i], argv[i] + std::strlen(argv[i]));
  return wide;
}

qz::CommandLine ProgramCommandLine(int argc, char** argv) {
  std::vector<std::wstring> wide = Widen(argc, argv);
  std::vector<wchar_t*> pointers;
  for (auto& w : wide) pointers.push_back(w.data());
  qz::CommandLine cmd_line;
  cmd_line.Parse(static_cast<int>(pointers.size()), pointers.data());
  return cmd_line;
}

// The preference files named after the scenario.
std::vector<std::string> Files(int argc, char** argv) { return std::vector<std::string>(argv + 2, argv + argc); }

class CountingJob : public qz::Job {
 public:
  explicit CountingJob(std::atomic<int>& counter) : m_counter(counter) {}
  void Execute() override { m_counter.fetch_add(1); }
  void OnCancel() override {}

 private:
  std::atomic<int>& m_counter;
};

int Scenario(const std::string& name, int argc, char** argv) {
  const qz::CommandLine cmd_line = ProgramCommandLine(1, argv);
  if (name == "start") {
    // The program's own preference file name, looked for in its folders.
    qz::App::InitializeAndLoadPrefs(cmd_line, "preferences.xml");
    qz::App::Shutdown();
    qz::App::Shutdown();
    return 0;
  }
  if (name == "files") {
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    qz::Preference<std::string> a("Test", "A", "");
    qz::Preference<std::string> b("Test", "B", "");
    std::cout << "A=" << a.Get() << " B=" << b.Get() << " limit=" << QZMemoryFuncGetOption(1)
              << " max_message=" << qz::Message::GetMaxMessageSize() << std::endl;
    qz::App::Shutdown();
    return 0;
  }
  if (name == "silent") {
    qz::App::SetCriticalErrorHandler(nullptr);
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    return 0;
  }
  if (name == "sdk") {
    // A host with no program folder and no certificate store of its own.
    qz::App::SetSDK();
    qz::App::InitializeAndLoadPrefs(qz::CommandLine(), Files(argc, argv));
    std::cout << "nss=" << (NSS_IsInitialized() ? 1 : 0) << std::endl;
    qz::App::Shutdown();
    return 0;
  }
  if (name == "sdk-host") {
    // The host brought up NSPR and NSS itself: the frame must leave them be.
    PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
    if (NSS_NoDB_Init(nullptr) != SECSuccess) return 3;
    qz::App::SetSDK();
    qz::App::InitializeAndLoadPrefs(qz::CommandLine(), Files(argc, argv));
    qz::App::Shutdown();
    std::cout << "nspr=" << (PR_Initialized() ? 1 : 0) << " nss=" << (NSS_IsInitialized() ? 1 : 0) << std::endl;
    return NSS_Shutdown() == SECSuccess ? 0 : 4;
  }
  if (name == "jobs") {
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    std::atomic<int> counter{0};
    for (int i = 0; i < 1000; ++i) qz::App::DoJobAndDestroy(new CountingJob(counter));
    qz::App::Shutdown();
    std::cout << "counter=" << counter.load() << std::endl;
    return 0;
  }
  if (name == "wait") {
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    qz::RegisterSignalHandler();
    std::cout << "ready" << std::endl;
    qz::App::WaitUntilStopRequested();
    qz::App::Shutdown();
    std::cout << "stopped" << std::endl;
    return 0;
  }
  if (name == "early-log") {
    // Before start-up only fatal statements are built; log-and-throw
    // messages are held and written once logging is configured.
    qz::LogManager& manager = qz::LogManager::Get();
    std::cout << "fatal=" << manager.CheckLogLevel(qz::LogMessageLevel::FatalError)
              << " error=" << manager.CheckLogLevel(qz::LogMessageLevel::Error);
    int evaluated = 0;
    QZ_LOG(nullptr, "never built {X}", Error) { log["X"] = ++evaluated; }
    std::cout << " evaluated=" << evaluated << std::endl;
    QZ_LOG(nullptr, "early fatal", FatalError) {}
    try {
      QZ_LOG_THROW(nullptr, "early failure {N}", Error) { log["N"] = 1; }
    } catch (const qz::ExceptionType&) {
      std::cout << "thrown" << std::endl;
    }
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    QZ_LOG(nullptr, "later", Warning) {}
    manager.Flush(true);
    qz::App::Shutdown();
    return 0;
  }
  if (name == "clock") {
    const int64_t before = qz::QZ_NowCached();
    qz::App::InitializeAndLoadPrefs(cmd_line, Files(argc, argv));
    const int64_t first_cached = qz::QZ_NowCached();
    const int64_t first = qz::QZ_Now();
    std::cout << "before=" << (before > 0 ? "clock" : "zero") << " cached=" << first_cached
              << " follows=" << (qz::QZ_NowCached() == first ? 1 : 0) << std::endl;
    // Eight threads mix both clocks; no reading may be earlier than one
    // handed out before it began.
    std::atomic<int64_t> latest{0};
    std::atomic<int> earlier{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200000; ++i) {
          const int64_t seen_before = latest.load(std::memory_order_acquire);
          const int64_t now = (i + t) % 2 ? qz::QZ_Now() : qz::QZ_HighResolutionNow();
          if (now < seen_before) earlier.fetch_add(1);
          int64_t seen = latest.load(std::memory_order_relaxed);
          while (now > seen && !latest.compare_exchange_weak(seen, now, std::memory_order_acq_rel)) {
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    std::cout << "earlier=" << earlier.load() << std::endl;
    qz::App::Shutdown();
    return 0;
  }
  std::cerr << "unknown scenario " << name << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  if (argc < 2) return 2;
  try {
    return Scenario(argv[1], argc, argv);
  } catch (const std::exception& e) {
    std::cout << "failed: " << e.what() << std::endl;
    return 1;
  }
}
