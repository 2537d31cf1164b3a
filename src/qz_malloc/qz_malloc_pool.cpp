#include "qz_malloc/qz_malloc_pool.h"

#include <unistd.h>

#include <cstring>

#include "qz_malloc/qz_malloc_os.h"

namespace qz::mem {

std::atomic<MemoryPool*> g_systemPool{nullptr};
__thread MallocTlsData* t_threadRecord = nullptr;

namespace {

constexpr size_t kHeapCapacity = 0x80000;

std::atomic<uint32_t> g_pool_word{1};  // 1 while nobody creates the pool
std::atomic<bool> g_shut_down{false};
std::atomic<uint32_t> g_heap_numbers{0};  // heap numbers are never reused

// "Take": one compare-exchange of a word from 1 to 0 (read first, so that
// waiters do not bounce the cache line). "Take and wait": ten tries in a row,
// then give up the processor, without end. Between two tries the waiter
// watches the word for a growing while: a heap is held for about a
// microsecond at most, and giving up the processor costs as much. Release
// stores 1.
inline bool TryTake(std::atomic<uint32_t>& word) {
  uint32_t expected = 1;
  return word.load(std::memory_order_relaxed) == 1 &&
         word.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void TakeAndWait(std::atomic<uint32_t>& word) {
  constexpr unsigned kTries = 10;
  constexpr unsigned kLongestWatch = 64;  // pauses between two late tries (about 2 us)
  for (;;) {
    unsigned watch = 1;
    for (unsigned attempt = 0; attempt < kTries; ++attempt) {
      if (TryTake(word)) return;
      for (unsigned i = 0; i < watch && word.load(std::memory_order_relaxed) != 1; ++i) Pause();
      if (watch < kLongestWatch) watch *= 2;
    }
    YieldProcessor();
  }
}

inline void ReleaseWord(std::atomic<uint32_t>& word) { word.store(1, std::memory_order_release); }

void AddStats(QZMemoryStats* into, const QZMemoryStats& from) {
  into->arena += from.arena;
  into->ordblks += from.ordblks;
  into->smblks += from.smblks;
  into->hblks += from.hblks;
  into->hblkhd += from.hblkhd;
  into->usmblks += from.usmblks;
  into->fsmblks += from.fsmblks;
  into->uordblks += from.uordblks;
  into->fordblks += from.fordblks;
  into->keepcost += from.keepcost;
}

void BeforeFork() {
  if (MemoryPool* pool = g_systemPool.load(std::memory_order_acquire)) pool->HoldAllHeaps();
}

void AfterFork() {
  if (MemoryPool* pool = g_systemPool.load(std::memory_order_acquire)) pool->ReleaseAllHeaps();
}

}  // namespace

MemoryPool* CreateSystemPool() {
  TakeAndWait(g_pool_word);
  MemoryPool* pool = g_systemPool.load(std::memory_order_relaxed);
  if (pool == nullptr) {
    InitParameters();
    if (PageSize() <= 0x80000) SetGranularityOption(0x80000);
    pool = new MemoryPool;
    if (pool == nullptr) {
      static const char kMessage[] = "FATAL ERROR: can not create system memory pool, exiting\n";
      [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      // No exit handlers: they might allocate while the pool word is held.
      _exit(1);
    }
    g_systemPool.store(pool, std::memory_order_release);
    // A child of fork() must not inherit a heap held by a thread it lacks.
    pthread_atfork(&BeforeFork, &AfterFork, &AfterFork);
  }
  ReleaseWord(g_pool_word);
  return pool;
}

MemoryPool* ExistingSystemPool() { return g_systemPool.load(std::memory_order_acquire); }

void SetShutDown() { g_shut_down.store(true, std::memory_order_release); }

// ---- Construction -----------------------------------------------------------------

MemoryPool::MemoryPool() : m_maxHeaps(DefaultHeapsNumber()) {
  m_exitKeyValid = pthread_key_create(&m_exitKey, &MemoryPool::ThreadExit) == 0;
  FirstHeap();
}

MemoryPool::~MemoryPool() {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first != nullptr) {
    for (Heap* h = first->next.load(std::memory_order_acquire); h != first; h = first->next.load()) {
      first->next.store(h->next.load());
      HeapCompleteDeferred(h);
      DestroyHeap(h);
    }
    HeapCompleteDeferred(first);
    DestroyHeap(first);
    m_firstHeap.store(nullptr);
  }
  if (m_exitKeyValid) pthread_key_delete(m_exitKey);
}

// The first heap; made again on demand when it could not be made with the
// pool (the limit may have been too tight then). Null while that fails.
Heap* MemoryPool::FirstHeap() {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first != nullptr) return first;
  TakeAndWait(m_firstHeapWord);
  first = m_firstHeap.load(std::memory_order_acquire);
  if (first == nullptr) {
    first = CreateHeap(kHeapCapacity, false);
    if (first != nullptr) {
      first->number = 0;
      first->next.store(first, std::memory_order_relaxed);
      m_firstHeap.store(first, std::memory_order_release);
    }
  }
  ReleaseWord(m_firstHeapWord);
  return first;
}

void MemoryPool::ThreadExit(void* value) {
  MemoryPool* pool = ExistingSystemPool();
  if (pool == nullptr || value != pool) return;
  pool->ReleaseThreadData();
  pool->TrimAll(0);
}

// ---- Threads and heaps ------------------------------------------------------------

MallocTlsData* MemoryPool::GetThreadData() {
  if (MallocTlsData* record = t_threadRecord) return record;
  if (g_shut_down.load(std::memory_order_acquire)) return nullptr;
  auto* record = new MallocTlsData;
  if (record == nullptr) return nullptr;
  record->m_cache = new SmallBlocksCache(m_smallSpan.load(std::memory_order_relaxed),
                                         m_cacheLimit.load(std::memory_order_relaxed));
  if (record->m_cache == nullptr) {
    delete record;
    return nullptr;
  }
  if (m_exitKeyValid) pthread_setspecific(m_exitKey, this);
  t_threadRecord = record;
  return record;
}

void MemoryPool::ReleaseThreadData() {
  MallocTlsData* record = t_threadRecord;
  if (record == nullptr) return;
  t_threadRecord = nullptr;
  delete record;
}

Heap* MemoryPool::AcquireHeap(Heap* preferred) {
  if (preferred != nullptr && TryTake(preferred->available)) return preferred;
  return AcquireOtherHeap(preferred);
}

// AcquireHeap once the preferred heap (if any) was tried and found taken:
// the rest of the ring once, then a new heap, then the first heap, waiting.
Heap* MemoryPool::AcquireOtherHeap(Heap* preferred) {
  Heap* first = FirstHeap();
  if (first == nullptr) return nullptr;
  Heap* start = preferred != nullptr ? preferred : first;
  Heap* h = preferred != nullptr ? preferred->next.load(std::memory_order_acquire) : first;
  if (preferred == nullptr || h != start) {
    do {
      if (TryTake(h->available)) return h;
      h = h->next.load(std::memory_order_acquire);
    } while (h != start);
  }
  if (m_addedHeaps.load(std::memory_order_relaxed) + 1 < m_maxHeaps.load(std::memory_order_relaxed)) {
    if (Heap* added = AddHeap()) return added;
  }
  TakeAndWait(first->available);
  return first;
}

Heap* MemoryPool::AddHeap() {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  const size_t max = m_maxHeaps.load(std::memory_order_relaxed);
  if (first == nullptr || m_addedHeaps.load(std::memory_order_relaxed) >= max) return nullptr;
  if (m_addedHeaps.fetch_add(1, std::memory_order_relaxed) + 1 >= max) {
    m_addedHeaps.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  Heap* h = CreateHeap(kHeapCapacity, false);
  if (h == nullptr) {
    m_addedHeaps.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  // Numbers index the caches' return lists, so even a failed addition never
  // hands its number to another heap.
  h->number = g_heap_numbers.fetch_add(1, std::memory_order_relaxed) + 1;
  TakeAndWait(h->available);
  Heap* next = first->next.load(std::memory_order_acquire);
  do {
    h->next.store(next, std::memory_order_relaxed);
  } while (!first->next.compare_exchange_weak(next, h, std::memory_order_release, std::memory_order_acquire));
  return h;
}

void MemoryPool::DeferFree(void* block) { PushDeferred(OwnerOf(block), block, block); }

void MemoryPool::HoldAllHeaps() {
  LockPrivateHeap();
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first == nullptr) return;
  Heap* h = first;
  do {
    TakeAndWait(h->available);
    h = h->next.load(std::memory_order_acquire);
  } while (h != first);
}

void MemoryPool::ReleaseAllHeaps() {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first != nullptr) {
    Heap* h = first;
    do {
      ReleaseWord(h->available);
      h = h->next.load(std::memory_order_acquire);
    } while (h != first);
  }
  UnlockPrivateHeap();
}

// ---- Allocation paths -------------------------------------------------------------

// A thread without a record yet, or a request too large for any chunk.
void* MemoryPool::MallocSlow(size_t size, MallocTlsData** record_out) {
  if (size >= kMaxRequest) return nullptr;
  const size_t padded = PadRequest(size);
  MallocTlsData* record = GetThreadData();
  if (record == nullptr) return nullptr;
  if (record_out != nullptr) *record_out = record;
  if (padded < kSmallBlockLimit) {
    if (void* block = record->m_cache->Get(padded)) return block;
  }
  return MallocFromHeap(padded, record);
}

// The cache could not serve `padded`.
void* MemoryPool::MallocFromHeap(size_t padded, MallocTlsData* record) {
  SmallBlocksCache* cache = record->m_cache;
  if (cache->NeedsTrim()) cache->Trim();
  Heap* heap = record->m_preferredHeap;
  if (heap == nullptr || !TryTake(heap->available)) {
    heap = AcquireOtherHeap(heap);
    if (heap == nullptr) return nullptr;
    record->m_preferredHeap = heap;
  }
  HeapCompleteDeferred(heap);
  void* block = HeapMalloc(heap, padded);
  ReleaseWord(heap->available);
  return block;
}

void MemoryPool::FreeSlow(void* block, size_t usable, MallocTlsData* record) {
  if (usable == 0) std::abort();  // freed twice, or never allocated
  if (usable < kSmallBlockLimit && record == nullptr) {
    // The thread's first free of a small block makes its record.
    record = GetThreadData();
    if (record != nullptr && record->m_cache->Put(block, usable)) {
      if (record->m_cache->NeedsTrim()) record->m_cache->Trim();
      return;
    }
  }
  DeferFree(block);
}

void* MemoryPool::Realloc(void* block, size_t size) {
  const size_t usable = UsableSize(block);
  if (usable == 0) std::abort();
  if (size < usable && usable / 2 < size) return block;  // usable < 2 * size, without overflow
  if (size > usable && size < kMaxRequest) {
    const size_t padded = PadRequest(size);
    if (padded >= kSmallBlockLimit) return GrowInHeap(block, usable, padded);
  }
  // Small sizes move between cached blocks, which costs less than taking a heap.
  MallocTlsData* record = nullptr;
  void* fresh = Malloc(size, &record);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, size < usable ? size : usable);
  Free(block, record);
  return fresh;
}

// Holds the block's own heap for the whole step: grows the block in place when
// it can, else moves it within that heap.
void* MemoryPool::GrowInHeap(void* block, size_t usable, size_t padded) {
  if (GetThreadData() == nullptr) return nullptr;  // as any allocation after shut-down
  Heap* heap = OwnerOf(block);
  TakeAndWait(heap->available);
  HeapCompleteDeferred(heap);
  void* result = HeapGrow(heap, block, padded);
  if (result == nullptr) {
    result = HeapMalloc(heap, padded);
    if (result != nullptr) {
      std::memcpy(result, block, usable);
      HeapFree(heap, block);
    }
  }
  ReleaseWord(heap->available);
  return result;
}

void** MemoryPool::MultiMalloc(size_t count, size_t* sizes, void** blocks) {
  if (count == 0) return blocks;
  MallocTlsData* record = GetThreadData();
  // Every size is padded, whatever happens next; one too large fails the call
  // before anything is taken.
  bool too_large = false;
  for (size_t i = 0; i < count; ++i) {
    if (sizes[i] >= kMaxRequest) {
      too_large = true;
    } else {
      sizes[i] = PadRequest(sizes[i]);
    }
  }
  if (record == nullptr || too_large) return nullptr;
  SmallBlocksCache* cache = record->m_cache;
  size_t cached = 0;
  for (size_t i = 0; i < count; ++i) {
    blocks[i] = sizes[i] < kSmallBlockLimit ? cache->Get(sizes[i]) : nullptr;
    if (blocks[i] != nullptr) ++cached;
  }
  if (cache->NeedsTrim()) cache->Trim();
  if (cached == count) return blocks;
  void** result = nullptr;
  if (Heap* heap = AcquireHeap(record->m_preferredHeap)) {
    record->m_preferredHeap = heap;
    HeapCompleteDeferred(heap);
    result = blocks;
    if (cached > 0) {
      for (size_t i = 0; i < count; ++i) {
        if (blocks[i] != nullptr) continue;
        blocks[i] = HeapMalloc(heap, sizes[i]);
        if (blocks[i] == nullptr) {
          result = nullptr;
          break;
        }
      }
    } else {
      // One combined chunk for all of them.
      CheckHeap(heap);
      result = HeapIndependentAlloc(heap, count, sizes, blocks);
    }
    ReleaseWord(heap->available);
  }
  if (result == nullptr) {
    for (size_t i = 0; i < count; ++i) {
      if (blocks[i] != nullptr) DeferFree(blocks[i]);
      blocks[i] = nullptr;
    }
  }
  return result;
}

// ---- Options, statistics, trim ----------------------------------------------------

size_t MemoryPool::GetOption(int id) const {
  switch (id) {
    case QZMemoryOptionGranularity: return m_granularity.load(std::memory_order_relaxed);
    case QZMemoryOptionHeapsNumber: return m_maxHeaps.load(std::memory_order_relaxed);
    case QZMemoryOptionDirectAllocThreshold: return m_directThreshold.load(std::memory_order_relaxed);
    case QZMemoryOptionSmallBlocksThreshold: return m_smallSpan.load(std::memory_order_relaxed);
    case QZMemoryOptionSmallBlocksCacheSize: return m_cacheLimit.load(std::memory_order_relaxed);
    default: return 0;
  }
}

void MemoryPool::SetOption(int id, size_t value) {
  switch (id) {
    case QZMemoryOptionGranularity:
      m_granularity.store(value, std::memory_order_relaxed);
      SetGranularityOption(value);
      break;
    case QZMemoryOptionHeapsNumber: {
      const size_t added = m_addedHeaps.load(std::memory_order_relaxed);
      m_maxHeaps.store(value > added ? value : added, std::memory_order_relaxed);
      break;
    }
    case QZMemoryOptionDirectAllocThreshold:
      m_directThreshold.store(value, std::memory_order_relaxed);
      SetDirectThreshold(value);
      break;
    case QZMemoryOptionSmallBlocksThreshold: m_smallSpan.store(value, std::memory_order_relaxed); break;
    case QZMemoryOptionSmallBlocksCacheSize: m_cacheLimit.store(value, std::memory_order_relaxed); break;
    default: break;
  }
}

void MemoryPool::GetStats(QZMemoryStats* stats) {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first == nullptr) return;
  Heap* h = first;
  do {
    QZMemoryStats one;
    TakeAndWait(h->available);
    HeapStats(h, &one);
    ReleaseWord(h->available);
    AddStats(stats, one);
    h = h->next.load(std::memory_order_acquire);
  } while (h != first);
}

void MemoryPool::GetHeapStats(size_t index, QZMemoryStats* stats) {
  Heap* h = m_firstHeap.load(std::memory_order_acquire);
  if (h == nullptr || index > m_addedHeaps.load(std::memory_order_relaxed)) return;
  for (size_t step = 0; step <= index; ++step) h = h->next.load(std::memory_order_acquire);
  TakeAndWait(h->available);
  HeapStats(h, stats);
  ReleaseWord(h->available);
}

void MemoryPool::TrimAll(size_t pad) {
  Heap* first = m_firstHeap.load(std::memory_order_acquire);
  if (first == nullptr) return;
  Heap* h = first;
  do {
    TakeAndWait(h->available);
    HeapCompleteDeferred(h);
    HeapTrim(h, pad);
    ReleaseWord(h->available);
    h = h->next.load(std::memory_order_acquire);
  } while (h != first);
}

}  // namespace qz::mem
