// Test main of the libraries above the allocator: the static objects of every
// loaded library exist while the tests run, and the log manager is initialised.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

class StaticObjectsEnvironment : public testing::Environment {
 public:
  // The logging part stands in for the application frame: its preferences
  // are the empty store, so a default standard-error writer at Warning.
  void SetUp() override {
    qz::StaticObjectManager::Initialize();
    qz::LogManager::Get().Initialize();
  }
  // Tear-down waits for the log flush thread, for every qz::Thread to end,
  // for the job pool's jobs and NSPR's pool threads. Should one of them never
  // end, the watchdog says where each thread of the process waits and ends the
  // process with status 3, before the test's time limit would end it without
  // a word.
  void TearDown() override {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
      std::fprintf(stderr, "Tear-down has waited 60 s; the threads wait in:\n%s", ThreadsAndWaits().c_str());
      PrintStacks();
      std::fflush(stderr);
      std::_Exit(3);
    });
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_one();
    watchdog.join();
  }

 private:
  // Every thread's stack, when a debugger is at hand to attach.
  static void PrintStacks() {
    if (access("/usr/bin/gdb", X_OK) != 0) return;
    const std::string command = "/usr/bin/gdb -batch -nx -p " + std::to_string(getpid()) +
                                " -ex 'thread apply all bt' 1>&2 </dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "The debugger could not print the stacks.\n");
  }

  // One line per thread: its name and the kernel function it sleeps in.
  static std::string ThreadsAndWaits() {
    std::string text;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return text;
    while (const dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      const std::string base = std::string("/proc/self/task/") + task->d_name;
      std::string name, wait;
      std::getline(std::ifstream(base + "/comm"), name);
      std::getline(std::ifstream(base + "/wchan"), wait);
      text += "  " + std::string(task->d_name) + " " + name + ": " + wait + "\n";
    }
    closedir(tasks);
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new StaticObjectsEnvironment);
  return RUN_ALL_TESTS();
}
