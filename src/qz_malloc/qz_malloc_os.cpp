#include "qz_malloc/qz_malloc_os.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <string_view>

namespace qz::mem {

namespace {

std::atomic<size_t> g_system_bytes{0};
std::atomic<size_t> g_limit{0};

// Adds `bytes` unless the new total would pass the limit; a total equal to
// the limit is allowed. Requests of different threads may race past each
// other, but a total above the limit is never kept.
bool Reserve(size_t bytes) {
  const size_t total = g_system_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  const size_t limit = g_limit.load(std::memory_order_relaxed);
  if (total < bytes || (limit != 0 && total > limit)) {
    g_system_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace

size_t PageSize() {
  static const size_t page = [] {
    long value = sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<size_t>(value) : size_t{4096};
  }();
  return page;
}

void* SystemAlloc(size_t bytes) {
  if (bytes == 0 || !Reserve(bytes)) return nullptr;
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    g_system_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  return region;
}

void SystemRelease(void* base, size_t bytes) {
  // A failed unmap leaves the region mapped: it stays counted.
  if (munmap(base, bytes) == 0) g_system_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void* SystemResize(void* base, size_t bytes, size_t new_bytes) {
  if (new_bytes == 0) return nullptr;
  if (new_bytes > bytes && !Reserve(new_bytes - bytes)) return nullptr;
  void* region = mremap(base, bytes, new_bytes, MREMAP_MAYMOVE);
  if (region == MAP_FAILED) {
    if (new_bytes > bytes) g_system_bytes.fetch_sub(new_bytes - bytes, std::memory_order_relaxed);
    return nullptr;
  }
  if (new_bytes < bytes) g_system_bytes.fetch_sub(bytes - new_bytes, std::memory_order_relaxed);
  return region;
}

void SystemDecommit(void* begin, void* end) {
  if (static_cast<char*>(end) > static_cast<char*>(begin)) {
    madvise(begin, static_cast<size_t>(static_cast<char*>(end) - static_cast<char*>(begin)), MADV_DONTNEED);
  }
}

size_t SystemBytes() { return g_system_bytes.load(std::memory_order_relaxed); }

size_t SystemLimit() { return g_limit.load(std::memory_order_relaxed); }

void SetSystemLimit(size_t bytes) { g_limit.store(bytes, std::memory_order_relaxed); }

size_t AvailablePhysicalMemory() {
  // Read with plain system calls: stdio would allocate.
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  size_t used = 0;
  for (;;) {
    ssize_t got = read(fd, text + used, sizeof text - 1 - used);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    if (used == sizeof text - 1) break;
  }
  close(fd);
  std::string_view all(text, used);
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = all.find(kKey);
  if (at == std::string_view::npos) return 0;
  const char* p = text + at + kKey.size();
  const char* end = text + used;
  while (p < end && *p == ' ') ++p;
  unsigned long long kib = 0;
  if (std::from_chars(p, end, kib).ec != std::errc()) return 0;
  return static_cast<size_t>(kib) * 1024;
}

size_t DefaultHeapsNumber() {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors < 1 ? 2 : 2 * static_cast<size_t>(processors);
}

void YieldProcessor() { sched_yield(); }

}  // namespace qz::mem
