// A second process for the unique-numbers tests. Uses the folder the
// environment gives ($QZ_TEST_TMP).
//   unique_numbers_probe draw <range> <count>   prints <count> numbers of the
//                                               range [0, 1000000), one a line
//   unique_numbers_probe hold                   takes the lock of the files,
//                                               prints "locked" and waits to be killed
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/qz_test_process.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_unique_numbers.h"

namespace {

int Draw(const std::string& range, int count) {
  for (int i = 0; i < count; ++i) {
    const qz::UniqueNumbers numbers(range, 0, 1000000, 1);
    char text[16];
    char* end = std::to_chars(text, text + sizeof text - 1, numbers.begin()).ptr;
    *end++ = '\n';
    std::fwrite(text, 1, static_cast<size_t>(end - text), stdout);
  }
  return 0;
}

// Holds the lock as a request does (an flock on the lock file) and never lets go.
int Hold() {
  const std::string path = qz::UniqueNumbers::GetFolder() + "/qz_unique_numbers.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) return 3;
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  int rc = 2;
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    int count = 0;
    if (mode == "draw" && argc == 4 &&
        std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), count).ec == std::errc()) {
      rc = Draw(argv[2], count);
    }
    if (mode == "hold" && argc == 2) rc = Hold();
  } catch (const qz::ExceptionType& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return rc;
}
