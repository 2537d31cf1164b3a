// Runs one operating-system service in a process of its own, for the tests
// whose effect would outlast them or that must not fork a process running
// threads:
//   os_probe priority           lowers the priority with a second thread
//                               running, then asks to raise it; exit code 0
//                               when every thread followed and the answer
//                               matched what was granted, else the step
//   os_probe breakpoint         Breakpoint without a debugger; exit code 0
//   os_probe traced-breakpoint  asks to be traced, stops, then Breakpoint
//   os_probe rtc-known          CatchRTCFailure of a known check (aborts)
//   os_probe rtc-unknown        CatchRTCFailure of an unknown check (aborts)
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/qz_test_process.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_static_object.h"

namespace {

int Priority() {
  std::atomic<pid_t> other{0};
  std::atomic<bool> stop{false};
  std::thread thread([&] {
    other = static_cast<pid_t>(syscall(SYS_gettid));
    while (!stop) std::this_thread::yield();
  });
  while (other == 0) std::this_thread::yield();
  int step = 0;
  if (!qz::SetProcessPriority(qz::PriorityBelowNormal)) step = 1;
  if (step == 0 && getpriority(PRIO_PROCESS, 0) != 10) step = 2;
  if (step == 0 && getpriority(PRIO_PROCESS, static_cast<id_t>(other.load())) != 10) step = 3;
  if (step == 0) {
    // Raising the priority again needs the privilege: true exactly when granted.
    const bool granted = qz::SetProcessPriority(qz::PriorityHigh);
    if (granted != (getpriority(PRIO_PROCESS, 0) == -10)) step = 4;
    if (step == 0 && granted != (getpriority(PRIO_PROCESS, static_cast<id_t>(other.load())) == -10)) step = 5;
  }
  stop = true;
  thread.join();
  return step;
}

}  // namespace

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "priority") == 0) return Priority();
  if (std::strcmp(mode, "breakpoint") == 0) {
    qz::Breakpoint();
    return 0;
  }
  if (std::strcmp(mode, "traced-breakpoint") == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) return 77;
    raise(SIGSTOP);  // lets the parent start watching
    qz::Breakpoint();
    // No exit handlers: a leak checker cannot work under a tracer.
    std::_Exit(0);
  }
  // The report also goes through the log, as in a started program.
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  if (std::strcmp(mode, "rtc-known") == 0) qz::CatchRTCFailure(1, "src/a.cpp", 42, "qz_demo", "%s", 3);
  if (std::strcmp(mode, "rtc-unknown") == 0) qz::CatchRTCFailure(1, nullptr, 7, nullptr, nullptr, 99);
  return 2;
}
