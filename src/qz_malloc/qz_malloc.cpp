// The exported C interface over the system pool: usage tracking, the options
// that never create the pool (limit and tracking), and the process-wide
// clean-up and shut-down steps.
#include "qz_malloc/qz_malloc.h"

#include <atomic>
#include <cstring>

#include "qz_malloc/qz_malloc_core.h"
#include "qz_malloc/qz_malloc_os.h"
#include "qz_malloc/qz_malloc_pool.h"

namespace {

using qz::mem::SystemPool;
using qz::mem::UsableSize;

std::atomic<bool> g_track{false};
std::atomic<int64_t> g_handed_out{0};

inline bool Tracking() { return g_track.load(std::memory_order_relaxed); }

inline void Track(int64_t delta) { g_handed_out.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace

extern "C" {

void* QZMemoryFuncMalloc(size_t size) {
  void* block = SystemPool()->Malloc(size);
  if (block != nullptr && Tracking()) Track(static_cast<int64_t>(UsableSize(block)));
  return block;
}

void* QZMemoryFuncRealloc(void* block, size_t size) {
  if (block == nullptr) return QZMemoryFuncMalloc(size);
  qz::mem::MemoryPool* pool = SystemPool();
  const bool tracking = Tracking();
  const size_t old_usable = tracking ? UsableSize(block) : 0;
  void* fresh = pool->Realloc(block, size);
  if (fresh != nullptr && tracking) Track(static_cast<int64_t>(UsableSize(fresh)) - static_cast<int64_t>(old_usable));
  return fresh;
}

void** QZMemoryFuncMultiMalloc(size_t count, size_t* sizes, void** blocks) {
  void** result = SystemPool()->MultiMalloc(count, sizes, blocks);
  if (result != nullptr && Tracking()) {
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += static_cast<int64_t>(UsableSize(blocks[i]));
    Track(total);
  }
  return result;
}

void QZMemoryFuncFree(void* block) {
  if (block == nullptr) return;
  if (Tracking()) Track(-static_cast<int64_t>(UsableSize(block)));
  SystemPool()->Free(block);
}

char* QZMemoryFuncStrdup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(QZMemoryFuncMalloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

size_t QZMemoryFuncAllocSize(void* block) {
  if (block == nullptr) return 0;
  SystemPool();
  return UsableSize(block);
}

size_t QZMemoryFuncGetOption(int option) {
  switch (option) {
    case QZMemoryOptionLimit: return qz::mem::SystemLimit();
    case QZMemoryOptionTrackUsage: return Tracking() ? 1 : 0;
    default: return SystemPool()->GetOption(option);
  }
}

void QZMemoryFuncSetOption(int option, size_t value) {
  switch (option) {
    case QZMemoryOptionLimit: qz::mem::SetSystemLimit(value); break;
    case QZMemoryOptionTrackUsage: g_track.store(value != 0, std::memory_order_relaxed); break;
    default: SystemPool()->SetOption(option, value); break;
  }
}

void QZMemoryFuncGetMemoryStats(QZMemoryStats* stats) {
  if (stats == nullptr) return;
  std::memset(stats, 0, sizeof *stats);
  SystemPool()->GetStats(stats);
}

void QZMemoryFuncGetMemoryHeapStats(size_t heap, QZMemoryStats* stats) {
  if (stats == nullptr) return;
  std::memset(stats, 0, sizeof *stats);
  SystemPool()->GetHeapStats(heap, stats);
}

size_t QZMemoryFuncGetAvailableMemory(void) { return qz::mem::AvailablePhysicalMemory(); }

size_t QZMemoryFuncGetCurAlloc(void) { return qz::mem::SystemBytes(); }

int64_t QZMemoryFuncGetCurUsage(void) { return g_handed_out.load(std::memory_order_relaxed); }

void QZMemoryFuncPrintStats(void) {}

void QZMemoryFuncTrimAllocatedMemory(size_t pad) { SystemPool()->TrimAll(pad); }

void QZMemoryFuncCleanupThreadMemory(void) {
  qz::mem::MemoryPool* pool = SystemPool();
  pool->ReleaseThreadData();
  pool->TrimAll(0);
}

void QZMemoryFuncShutdown(void) {
  QZMemoryFuncCleanupThreadMemory();
  SystemPool()->TrimAll(0);
  qz::mem::SetShutDown();
}

}  // extern "C"
