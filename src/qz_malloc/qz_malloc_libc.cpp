// The allocator's C interface over the C library heap, for builds checked by
// the sanitizers or valgrind (QZ_MALLOC_SYSTEM): every block is one C library
// block, so those tools see each allocation of the system. Each block carries
// a 16-byte header with its usable size; sizes pad as the pooled allocator's
// do, and every block counts as memory held from the system, so the limit and
// the counters keep their meaning. There are no heaps, caches or pools here:
// clean-up, trim and shut-down have nothing to do.
#include "qz_malloc/qz_malloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qz_malloc/qz_malloc_os.h"

namespace {

constexpr size_t kHeader = 16;                     // keeps the C library's alignment
constexpr size_t kTooLarge = ~size_t{0} - 127;     // as the pooled allocator

std::atomic<size_t> g_limit{0};
std::atomic<size_t> g_system_bytes{0};
std::atomic<bool> g_track{false};
std::atomic<int64_t> g_handed_out{0};
// Options that only tune the pooled allocator; kept so they read back as set.
std::atomic<size_t> g_granularity{0x80000};
std::atomic<size_t> g_heaps{qz::mem::DefaultHeapsNumber()};
std::atomic<size_t> g_direct_threshold{0x40000};
std::atomic<size_t> g_small_threshold{256};
std::atomic<size_t> g_small_cache{0x80000};

size_t Padded(size_t size) { return size < 16 ? 16 : (size + 15) & ~size_t{15}; }

size_t& UsableOf(void* block) { return *reinterpret_cast<size_t*>(static_cast<char*>(block) - kHeader); }

// Takes `bytes` from the C library, honouring the limit; null on refusal.
void* SystemAlloc(size_t bytes) {
  size_t total = g_system_bytes.fetch_add(bytes) + bytes;
  size_t limit = g_limit.load(std::memory_order_relaxed);
  if (limit != 0 && total > limit) {
    g_system_bytes.fetch_sub(bytes);
    return nullptr;
  }
  void* raw = std::malloc(bytes);
  if (raw == nullptr) g_system_bytes.fetch_sub(bytes);
  return raw;
}

void* AllocBlock(size_t size) {
  if (size >= kTooLarge) return nullptr;
  size_t usable = Padded(size);
  char* raw = static_cast<char*>(SystemAlloc(usable + kHeader));
  if (raw == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(raw) = usable;
  return raw + kHeader;
}

void FreeBlock(void* block) {
  size_t usable = UsableOf(block);
  std::free(static_cast<char*>(block) - kHeader);
  g_system_bytes.fetch_sub(usable + kHeader);
}

void Track(int64_t delta) {
  if (g_track.load(std::memory_order_relaxed)) g_handed_out.fetch_add(delta);
}

}  // namespace

extern "C" {

void* QZMemoryFuncMalloc(size_t size) {
  void* block = AllocBlock(size);
  if (block != nullptr) Track(static_cast<int64_t>(UsableOf(block)));
  return block;
}

void* QZMemoryFuncRealloc(void* block, size_t size) {
  if (block == nullptr) return QZMemoryFuncMalloc(size);
  size_t old_usable = UsableOf(block);
  if (size < old_usable && old_usable / 2 < size) return block;
  void* fresh = AllocBlock(size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, size < old_usable ? size : old_usable);
  FreeBlock(block);
  Track(static_cast<int64_t>(UsableOf(fresh)) - static_cast<int64_t>(old_usable));
  return fresh;
}

void** QZMemoryFuncMultiMalloc(size_t count, size_t* sizes, void** blocks) {
  bool too_large = false;
  for (size_t i = 0; i < count; ++i) {
    if (sizes[i] >= kTooLarge) {
      too_large = true;
    } else {
      sizes[i] = Padded(sizes[i]);
    }
  }
  if (too_large) return nullptr;
  size_t done = 0;
  int64_t total = 0;
  for (; done < count; ++done) {
    blocks[done] = AllocBlock(sizes[done]);
    if (blocks[done] == nullptr) break;
    total += static_cast<int64_t>(UsableOf(blocks[done]));
  }
  if (done < count) {
    for (size_t i = 0; i < done; ++i) FreeBlock(blocks[i]);
    return nullptr;
  }
  Track(total);
  return blocks;
}

void QZMemoryFuncFree(void* block) {
  if (block == nullptr) return;
  Track(-static_cast<int64_t>(UsableOf(block)));
  FreeBlock(block);
}

char* QZMemoryFuncStrdup(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(QZMemoryFuncMalloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

size_t QZMemoryFuncAllocSize(void* block) { return block == nullptr ? 0 : UsableOf(block); }

size_t QZMemoryFuncGetOption(int option) {
  switch (option) {
    case QZMemoryOptionLimit: return g_limit.load();
    case QZMemoryOptionGranularity: return g_granularity.load();
    case QZMemoryOptionHeapsNumber: return g_heaps.load();
    case QZMemoryOptionDirectAllocThreshold: return g_direct_threshold.load();
    case QZMemoryOptionSmallBlocksThreshold: return g_small_threshold.load();
    case QZMemoryOptionSmallBlocksCacheSize: return g_small_cache.load();
    case QZMemoryOptionTrackUsage: return g_track.load() ? 1 : 0;
    default: return 0;
  }
}

void QZMemoryFuncSetOption(int option, size_t value) {
  switch (option) {
    case QZMemoryOptionLimit: g_limit = value; break;
    case QZMemoryOptionGranularity: g_granularity = value; break;
    case QZMemoryOptionHeapsNumber: g_heaps = value; break;
    case QZMemoryOptionDirectAllocThreshold: g_direct_threshold = value; break;
    case QZMemoryOptionSmallBlocksThreshold: g_small_threshold = value; break;
    case QZMemoryOptionSmallBlocksCacheSize: g_small_cache = value; break;
    case QZMemoryOptionTrackUsage: g_track = value != 0; break;
    default: break;
  }
}

// One heap: everything held is in use, nothing is free.
void QZMemoryFuncGetMemoryStats(QZMemoryStats* stats) {
  if (stats == nullptr) return;
  std::memset(stats, 0, sizeof *stats);
  size_t held = g_system_bytes.load();
  stats->arena = held;
  stats->uordblks = held;
}

void QZMemoryFuncGetMemoryHeapStats(size_t heap, QZMemoryStats* stats) {
  if (stats == nullptr) return;
  if (heap == 0) {
    QZMemoryFuncGetMemoryStats(stats);
  } else {
    std::memset(stats, 0, sizeof *stats);
  }
}

size_t QZMemoryFuncGetAvailableMemory(void) { return qz::mem::AvailablePhysicalMemory(); }

size_t QZMemoryFuncGetCurAlloc(void) { return g_system_bytes.load(); }

int64_t QZMemoryFuncGetCurUsage(void) { return g_handed_out.load(); }

void QZMemoryFuncPrintStats(void) {}

void QZMemoryFuncTrimAllocatedMemory(size_t) {}

void QZMemoryFuncCleanupThreadMemory(void) {}

void QZMemoryFuncShutdown(void) {}

}  // extern "C"
