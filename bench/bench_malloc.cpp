// The shared heap against the C library's malloc (and whatever allocator is
// preloaded in its place) on the workloads the system produces: small-object
// churn, tuples with their buffers, blocks handed from one thread to another,
// a server whose threads free each other's blocks, large buffers, growing
// buffers, and what stays resident after everything is freed and trimmed.
//
//   bench_malloc --allocator=qz     the system's allocator (QZMemoryFunc*)
//   bench_malloc --allocator=libc   malloc/free/realloc (LD_PRELOAD picks which)
//   --heaps=N                       with qz: at most N heaps (option 3; default
//                                   twice the processors)
//   --app-options                   with qz: the options a program of the system
//                                   runs with (its start-up sets twice as many
//                                   heaps as processors, the direct threshold to
//                                   half the granularity and the cache limit to
//                                   the granularity)
//
// Times are per operation (one allocation and its free, one tuple, one
// reallocation step). Counters: peak_rss_MB of the process; for the footprint
// workload retained_MB, the resident growth left after freeing and trimming.
// scripts/bench-malloc runs every allocator in its own processes and prints
// one table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "qz_malloc/qz_malloc.h"

namespace {

// ---- The allocator under test -----------------------------------------------------

struct Heap {
  void* (*alloc)(size_t);
  void (*release)(void*);
  void* (*realloc)(void*, size_t);
  void (*trim)();
  void (*thread_done)();
};

void TrimLibc() {
  // Each allocator's own way of giving free memory back, found at run time.
  if (auto collect = reinterpret_cast<void (*)(bool)>(dlsym(RTLD_DEFAULT, "mi_collect"))) {
    collect(true);
  } else if (auto release = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"))) {
    release();
  } else if (auto ctl = reinterpret_cast<int (*)(const char*, void*, size_t*, void*, size_t)>(
                 dlsym(RTLD_DEFAULT, "mallctl"))) {
    ctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // every arena
  } else {
    malloc_trim(0);
  }
}

const Heap kLibc{&std::malloc, &std::free, &std::realloc, &TrimLibc, [] {}};
const Heap kQz{&QZMemoryFuncMalloc, &QZMemoryFuncFree, &QZMemoryFuncRealloc,
               [] { QZMemoryFuncTrimAllocatedMemory(0); }, &QZMemoryFuncCleanupThreadMemory};
const Heap* g_heap = &kQz;

inline void* Alloc(size_t size) {
  void* p = g_heap->alloc(size);
  if (p == nullptr) std::abort();
  return p;
}

// A small fast generator per thread.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t Between(size_t low, size_t high) { return low + static_cast<size_t>(Next() % (high - low + 1)); }
};

size_t ResidentBytes() {
  long pages_total = 0;
  long pages_resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(f);
  return static_cast<size_t>(pages_resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void ReportPeakRss(benchmark::State& state) {
  if (state.thread_index() != 0) return;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ---- Workloads --------------------------------------------------------------------

// Small objects of 8 to 256 bytes, freed and replaced at random within a
// working set of a thousand per thread.
void BM_SmallChurn(benchmark::State& state) {
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 1);
  std::vector<void*> live(1024);
  for (auto& p : live) p = Alloc(rng.Between(8, 256));
  for (auto _ : state) {
    void*& slot = live[rng.Next() & 1023];
    g_heap->release(slot);
    slot = Alloc(rng.Between(8, 256));
    benchmark::DoNotOptimize(slot);
  }
  for (void* p : live) g_heap->release(p);
  g_heap->thread_done();
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// A tuple: a 48-byte object with a buffer of 16 to 512 bytes, kept in a ring
// of ten thousand; each step retires the oldest tuple and makes a new one.
void BM_TuplePairs(benchmark::State& state) {
  struct Tuple {
    void* object;
    void* buffer;
  };
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 11);
  std::vector<Tuple> ring(10000);
  for (auto& t : ring) t = {Alloc(48), Alloc(rng.Between(16, 512))};
  size_t next = 0;
  for (auto _ : state) {
    Tuple& t = ring[next];
    next = next + 1 == ring.size() ? 0 : next + 1;
    g_heap->release(t.buffer);
    g_heap->release(t.object);
    t.object = Alloc(48);
    const size_t size = rng.Between(16, 512);
    t.buffer = Alloc(size);
    static_cast<char*>(t.buffer)[0] = 1;
    static_cast<char*>(t.buffer)[size - 1] = 1;
    std::memcpy(t.object, &t.buffer, sizeof t.buffer);
  }
  for (auto& t : ring) {
    g_heap->release(t.buffer);
    g_heap->release(t.object);
  }
  g_heap->thread_done();
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// Each benchmark thread produces blocks of 16 to 512 bytes that its own
// consumer thread frees: every block dies on another thread than its maker.
// Resident memory must stay bounded however long this runs.
void BM_ProducerConsumer(benchmark::State& state) {
  constexpr size_t kRing = 1024;
  std::vector<std::atomic<void*>> ring(kRing);
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    size_t at = 0;
    for (;;) {
      void* p = ring[at].exchange(nullptr, std::memory_order_acquire);
      if (p == nullptr) {
        if (done.load(std::memory_order_acquire)) {
          bool empty = true;
          for (auto& r : ring) empty = empty && r.load(std::memory_order_acquire) == nullptr;
          if (empty) break;
        }
        std::this_thread::yield();
        continue;
      }
      g_heap->release(p);
      at = (at + 1) % kRing;
    }
    g_heap->thread_done();
  });
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 21);
  size_t at = 0;
  for (auto _ : state) {
    const size_t size = rng.Between(16, 512);
    void* p = Alloc(size);
    static_cast<char*>(p)[size - 1] = 1;
    while (ring[at].load(std::memory_order_acquire) != nullptr) std::this_thread::yield();
    ring[at].store(p, std::memory_order_release);
    at = (at + 1) % kRing;
  }
  done.store(true, std::memory_order_release);
  consumer.join();
  g_heap->thread_done();
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// A server: threads share one table of blocks (8 to 1000 bytes); each step
// allocates a block, swaps it into a random entry and frees what was there,
// which another thread usually made.
std::vector<std::atomic<void*>>* g_table = nullptr;

void BM_Larson(benchmark::State& state) {
  constexpr size_t kTable = 16384;
  if (state.thread_index() == 0) {
    g_table = new std::vector<std::atomic<void*>>(kTable);
    Rng fill(99);
    for (auto& e : *g_table) e.store(Alloc(fill.Between(8, 1000)));
  }
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 31);
  for (auto _ : state) {
    void* p = Alloc(rng.Between(8, 1000));
    static_cast<char*>(p)[0] = 1;
    void* old = (*g_table)[rng.Next() % kTable].exchange(p, std::memory_order_acq_rel);
    g_heap->release(old);
  }
  g_heap->thread_done();
  if (state.thread_index() == 0) {
    for (auto& e : *g_table) g_heap->release(e.exchange(nullptr));
    delete g_table;
    g_table = nullptr;
    g_heap->thread_done();
  }
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// Buffers of 256 KB to 4 MB, each page written once; four live per thread.
// A program replaces such buffers for its whole life, so the timing starts
// after 32 untimed replacements: a run measures the steady state, not the
// first faults of a heap that the previous run's end trimmed (the same for
// every allocator).
void BM_LargeBlocks(benchmark::State& state) {
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 41);
  void* live[4] = {};
  size_t at = 0;
  auto replace = [&] {
    g_heap->release(live[at]);
    const size_t size = rng.Between(256 * 1024, 4 * 1024 * 1024);
    auto* p = static_cast<char*>(Alloc(size));
    for (size_t i = 0; i < size; i += 4096) p[i] = 1;
    live[at] = p;
    at = (at + 1) & 3;
  };
  for (int i = 0; i < 32; ++i) replace();
  for (auto _ : state) replace();
  for (void* p : live) g_heap->release(p);
  g_heap->thread_done();
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// A buffer that grows by half its size from 16 bytes to 256 KB, as the
// system's growing buffers do, written at its new end each time.
void BM_ReallocGrowth(benchmark::State& state) {
  void* p = nullptr;
  size_t size = 0;
  for (auto _ : state) {
    size = size < 16 ? 16 : size + size / 2;
    if (size > 256 * 1024) {
      g_heap->release(p);
      p = nullptr;
      size = 16;
    }
    p = g_heap->realloc(p, size);
    if (p == nullptr) std::abort();
    static_cast<char*>(p)[size - 1] = 1;
  }
  g_heap->release(p);
  g_heap->thread_done();
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

// Each thread allocates about 32 MB in blocks of 16 bytes to 64 KB, writes
// them, frees them in a scattered order and ends its use of the heap; then
// the heap is trimmed. retained_MB is what stayed resident beyond the start.
void BM_FootprintAfterTrim(benchmark::State& state) {
  static size_t baseline = 0;
  if (state.thread_index() == 0) baseline = ResidentBytes();
  Rng rng(static_cast<uint64_t>(state.thread_index()) + 51);
  for (auto _ : state) {
    std::vector<void*> blocks;
    size_t total = 0;
    while (total < 32u << 20) {
      const size_t size = rng.Next() % 4 == 0 ? rng.Between(4096, 65536) : rng.Between(16, 1024);
      void* p = Alloc(size);
      std::memset(p, 1, size);
      blocks.push_back(p);
      total += size;
    }
    for (size_t i = 0; i < blocks.size(); i += 2) g_heap->release(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) g_heap->release(blocks[i]);
    g_heap->thread_done();
  }
  if (state.thread_index() == 0) {
    // Every thread is past its loop here (the run ends at a barrier).
    g_heap->trim();
    const size_t now = ResidentBytes();
    state.counters["retained_MB"] = static_cast<double>(now > baseline ? now - baseline : 0) / (1 << 20);
  }
  state.SetItemsProcessed(state.iterations());
  ReportPeakRss(state);
}

#define QZ_MALLOC_BENCH(name) BENCHMARK(name)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()

QZ_MALLOC_BENCH(BM_SmallChurn);
QZ_MALLOC_BENCH(BM_TuplePairs);
QZ_MALLOC_BENCH(BM_ProducerConsumer);
QZ_MALLOC_BENCH(BM_Larson);
QZ_MALLOC_BENCH(BM_LargeBlocks);
QZ_MALLOC_BENCH(BM_ReallocGrowth);
BENCHMARK(BM_FootprintAfterTrim)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; the rest belongs to Google Benchmark.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--allocator=libc") {
      g_heap = &kLibc;
    } else if (arg == "--allocator=qz") {
      g_heap = &kQz;
    } else if (arg == "--app-options") {
      const long processors = sysconf(_SC_NPROCESSORS_ONLN);
      QZMemoryFuncSetOption(QZMemoryOptionHeapsNumber, processors < 1 ? 2 : 2 * static_cast<size_t>(processors));
      const size_t granularity = QZMemoryFuncGetOption(QZMemoryOptionGranularity);
      QZMemoryFuncSetOption(QZMemoryOptionDirectAllocThreshold, granularity / 2);
      QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksCacheSize, granularity);
    } else if (arg.substr(0, 8) == "--heaps=") {
      QZMemoryFuncSetOption(QZMemoryOptionHeapsNumber, std::strtoul(argv[i] + 8, nullptr, 10));
    } else if (arg.substr(0, 12) == "--allocator=") {
      std::fprintf(stderr, "unknown allocator: %s (qz or libc)\n", argv[i]);
      return 2;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
