// The memory pool: a ring of heaps that threads take one at a time, a record
// per thread with its small-block cache and its preferred heap, and the
// allocation paths of the C interface. No lock covers the whole pool: small
// requests and frees use the thread's cache, a heap is held for one operation,
// another heap is added while all are busy (up to a maximum), and a free never
// waits: a block leaving its thread goes onto its heap's lock-free deferred
// list, which the heap's next holder completes. Every function is thread-safe.
#ifndef QZ_MALLOC_QZ_MALLOC_POOL_H
#define QZ_MALLOC_QZ_MALLOC_POOL_H

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "qz_malloc/qz_malloc.h"
#include "qz_malloc/qz_malloc_cache.h"
#include "qz_malloc/qz_malloc_core.h"

namespace qz::mem {

class MemoryPool;
class MallocTlsData;

// The system pool, once created; the calling thread's record, if any
// (initial-exec: one word of static TLS, read without a call).
extern std::atomic<MemoryPool*> g_systemPool;
extern __thread MallocTlsData* t_threadRecord __attribute__((tls_model("initial-exec")));

// What the pool keeps for one thread; reached only through that thread's slot.
// Aligned so that no two threads' records share a cache line.
class alignas(64) MallocTlsData : public DLMallocObject {
 public:
  MallocTlsData() = default;
  MallocTlsData(const MallocTlsData&) = delete;
  MallocTlsData& operator=(const MallocTlsData&) = delete;
  virtual ~MallocTlsData() { delete m_cache; }

  Heap* m_preferredHeap = nullptr;  // the heap the thread took last
  SmallBlocksCache* m_cache = nullptr;
};

class MemoryPool : public DLMallocObject {
 public:
  MemoryPool();
  // Destroys every heap; never happens to the system pool.
  virtual ~MemoryPool();
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;

  // A block of at least `size` bytes or null (memory or limit exhausted, size
  // too large, or the thread has no record after shut-down). Hands the thread
  // record used to `record_out` when given.
  inline void* Malloc(size_t size, MallocTlsData** record_out = nullptr);
  // Puts a small block into the calling thread's cache, anything else onto
  // its heap's deferred list; `record` may be null.
  inline void Free(void* block, MallocTlsData* record = nullptr);
  // Keeps the block when size < usable < 2 * size; grows a block past the
  // cached sizes in place when the space after it is free (a direct region by
  // remapping it); else moves it. Null on failure with the block untouched.
  void* Realloc(void* block, size_t size);
  // See QZMemoryFuncMultiMalloc.
  void** MultiMalloc(size_t count, size_t* sizes, void** blocks);

  // Options 2 to 6; other identifiers read 0 and are ignored.
  size_t GetOption(int id) const;
  void SetOption(int id, size_t value);

  // Adds the statistics of every heap into `stats`.
  void GetStats(QZMemoryStats* stats);
  // Copies the statistics of heap `index` (see QZMemoryFuncGetMemoryHeapStats).
  void GetHeapStats(size_t index, QZMemoryStats* stats);
  // Completes every heap's deferred frees and trims it, keeping `pad` bytes.
  void TrimAll(size_t pad);
  // Destroys the calling thread's record; its cached blocks go to their heaps.
  void ReleaseThreadData();

  // Every heap held, for fork(); Release undoes it.
  void HoldAllHeaps();
  void ReleaseAllHeaps();

 private:
  void* MallocSlow(size_t size, MallocTlsData** record_out);
  void* MallocFromHeap(size_t padded, MallocTlsData* record);
  void FreeSlow(void* block, size_t usable, MallocTlsData* record);
  void* GrowInHeap(void* block, size_t usable, size_t padded);
  MallocTlsData* GetThreadData();
  Heap* AcquireHeap(Heap* preferred);
  Heap* AcquireOtherHeap(Heap* preferred);
  Heap* AddHeap();
  Heap* FirstHeap();
  static void DeferFree(void* block);
  static void ThreadExit(void* value);

  std::atomic<Heap*> m_firstHeap{nullptr};
  std::atomic<uint32_t> m_addedHeaps{0};
  std::atomic<uint32_t> m_firstHeapWord{1};
  pthread_key_t m_exitKey{};
  bool m_exitKeyValid = false;
  // Options as last set; plain values in spirit, atomics only so that
  // concurrent readers are well defined.
  std::atomic<size_t> m_granularity{0x80000};
  std::atomic<size_t> m_maxHeaps;  // twice the processors until option 3 is set
  std::atomic<size_t> m_directThreshold{0x40000};
  std::atomic<size_t> m_smallSpan{256};
  std::atomic<size_t> m_cacheLimit{0x80000};
};

MemoryPool* CreateSystemPool();

// The pool of the process, created on first call and never destroyed. When it
// cannot be created the process ends with status 1.
inline MemoryPool* SystemPool() {
  MemoryPool* pool = g_systemPool.load(std::memory_order_acquire);
  return pool != nullptr ? pool : CreateSystemPool();
}
// The pool if it exists, else null (never creates it).
MemoryPool* ExistingSystemPool();
// After shut-down no thread gets a new record.
void SetShutDown();

// The fast paths: a thread with a record and a block its cache can serve or
// take touches nothing else; any other request of such a thread goes straight
// to a heap.
inline void* MemoryPool::Malloc(size_t size, MallocTlsData** record_out) {
  MallocTlsData* record = t_threadRecord;
  if (__builtin_expect(record == nullptr || size >= kMaxRequest, 0)) return MallocSlow(size, record_out);
  if (record_out != nullptr) *record_out = record;
  const size_t padded = PadRequest(size);
  if (padded < kSmallBlockLimit) {
    if (void* block = record->m_cache->Get(padded)) return block;
  }
  return MallocFromHeap(padded, record);
}

inline void MemoryPool::Free(void* block, MallocTlsData* record) {
  const size_t usable = UsableSize(block);
  if (usable - 1 < kSmallBlockLimit - 1) {  // 1 to 255
    if (record == nullptr) record = t_threadRecord;
    if (record != nullptr && record->m_cache->Put(block, usable)) {
      if (record->m_cache->NeedsTrim()) record->m_cache->Trim();
      return;
    }
  }
  FreeSlow(block, usable, record);
}

}  // namespace qz::mem

#endif
