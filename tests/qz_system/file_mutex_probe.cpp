// Holds a file mutex for a while so a test in another process can show that
// the lock excludes it: file_mutex_probe <lock path> <hold microseconds>.
#include <cstdio>
#include <cstdlib>

#include "common/qz_test_process.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_threads.h"

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  if (argc != 3) return 2;
  qz::FileMutex mutex(argv[1], 0664, 1000);
  mutex.Lock();
  std::printf("locked\n");
  std::fflush(stdout);
  qz::Thread::Sleep(std::atoll(argv[2]));
  std::printf("unlocking\n");
  std::fflush(stdout);
  mutex.Unlock();
  return 0;
}
