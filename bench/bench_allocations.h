#ifndef QZ_BENCH_BENCH_ALLOCATIONS_H
#define QZ_BENCH_BENCH_ALLOCATIONS_H

// Included by exactly one source of a benchmark program, which exports its
// symbols: it stands in front of the shared allocator and replaces operator
// new, so that the program can count allocations.

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// ---- Allocation counting: every block taken from the shared allocator or
// through operator new while g_counting is set.

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
inline void Count() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
void* QZMemoryFuncMalloc(size_t size) {
  static auto real = Next<void* (*)(size_t)>("QZMemoryFuncMalloc");
  Count();
  return real(size);
}
void* QZMemoryFuncRealloc(void* block, size_t size) {
  static auto real = Next<void* (*)(void*, size_t)>("QZMemoryFuncRealloc");
  void* result = real(block, size);
  if (result != block) Count();
  return result;
}
void** QZMemoryFuncMultiMalloc(size_t count, size_t* sizes, void** blocks) {
  static auto real = Next<void** (*)(size_t, size_t*, void**)>("QZMemoryFuncMultiMalloc");
  for (size_t i = 0; i < count; ++i) Count();
  return real(count, sizes, blocks);
}
}

// Out of line, so that no caller sees the malloc and free behind them.
__attribute__((noinline)) void* operator new(size_t size) {
  Count();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }

#endif
