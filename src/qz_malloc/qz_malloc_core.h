// The heap core: independent spaces ("heaps") of boundary-tagged chunks in
// segments obtained from the system. Every in-use chunk ends in a footer word
// that holds the owning heap's address XOR a process-wide check value, so any
// block leads back to its heap and a corrupted footer is caught. Free chunks
// below 1 KB sit in bins of one size each, larger ones in bins ordered by size;
// requests at or above the direct threshold that held memory cannot serve get
// a region of their own.
//
// A pool heap is not locked by the core: its caller holds it exclusively (see
// the pool), except for the deferred-free list, which any thread may push to.
// The private heap, which holds the allocator's own records, takes its own lock.
// Corruption (a footer that names no heap, a bad check value, broken links,
// freeing a block that is not in use) aborts the process; nothing logs.
#ifndef QZ_MALLOC_QZ_MALLOC_CORE_H
#define QZ_MALLOC_QZ_MALLOC_CORE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "qz_malloc/qz_malloc.h"

namespace qz::mem {

// Chunk geometry of this 64-bit build: 16-byte alignment, a head word and a
// footer word per in-use chunk, chunks of at least 32 bytes.
constexpr size_t kAlignment = 16;
constexpr size_t kChunkOverhead = 16;
constexpr size_t kMinChunk = 32;
// Requests of this many bytes or more fail: their chunk size would not fit a
// size_t (the 64-bit counterpart of the 32-bit build's 0xFFFFFFC0).
constexpr size_t kMaxRequest = ~size_t{0} - 127;
// Blocks whose usable size is below this live in the thread caches.
constexpr size_t kSmallBlockLimit = 256;

// The usable size a request gets from a heap: a multiple of 16, at least 16.
// `size` must be below kMaxRequest.
constexpr size_t PadRequest(size_t size) { return size < 16 ? 16 : (size + 15) & ~size_t{15}; }

struct Chunk;
struct Segment;

// Free chunks below kExactLimit sit in bins of one size each (used last-in
// first-out), so that the sizes the system allocates most (tuples, buffers of
// a few hundred bytes) are found and filed without a search; larger ones sit
// in bins of eight size ranges per power of two.
constexpr size_t kExactLimit = 1024;
constexpr unsigned kSmallBins = kExactLimit / 16;  // chunk sizes 32..1008, one bin per size
constexpr unsigned kLargeBins = 256;               // eight bins per power of two from 1 KB up
constexpr unsigned kBinCount = kSmallBins + kLargeBins;
constexpr unsigned kBinWords = (kBinCount + 63) / 64;

// The most regions of freed direct blocks, and of bytes in them, that one
// heap keeps for reuse.
constexpr unsigned kKeptSpans = 8;
constexpr size_t kKeptSpanBytes = size_t{32} << 20;

// One space. A pool heap's record lives in the first chunk of its first
// segment; the private heap's is static. The fields are grouped by who
// touches them, one cache line per group, so that the holder's writes do not
// slow down other threads' reads of a block's owner and the ring.
struct Heap {
  // Read by any thread (the owner of a block, the ring); written rarely.
  alignas(64) size_t check = 0;  // copy of the check value; anything else means corruption
  size_t flags = 0;
  uint32_t number = 0;               // 0 for the pool's first heap
  std::atomic<Heap*> next{nullptr};  // the pool's ring
  char* least = nullptr;             // lowest address of any segment
  Segment* segments = nullptr;
  std::atomic<uint32_t> lock{0};  // private heap only

  // The holder's working state.
  alignas(64) Chunk* top = nullptr;  // the free space at the end of the newest segment
  size_t topsize = 0;
  Chunk* dv = nullptr;  // remainder of the last split for a request below kExactLimit
  size_t dvsize = 0;
  size_t footprint = 0;  // bytes held from the system: segments and direct regions
  size_t max_footprint = 0;
  uint64_t binmap[kBinWords] = {};
  Chunk* bins[kBinCount] = {};  // first chunk of each bin (the smallest for large bins)
  // Regions of freed direct blocks kept for the next large request, so that
  // its pages need not be mapped and zeroed again; they stay counted as held
  // and go back to the system on trim or past kKeptSpanBytes.
  char* kept[kKeptSpans] = {};
  size_t keptsize[kKeptSpans] = {};
  unsigned keptcount = 0;
  size_t keptbytes = 0;

  // Taken and pushed to by other threads: a line each.
  alignas(64) std::atomic<uint32_t> available{1};    // 1 while no thread holds the heap
  alignas(64) std::atomic<void*> deferred{nullptr};  // blocks freed for this heap, linked by their first word
};

// Sets the parameters on first use: check value, page size, granularity (the
// page size at first), direct threshold 256 KB, trim threshold 2 MB.
void InitParameters();
// Unit of requests to the system; a power of two of at least the page size.
size_t Granularity();
// Sets the granularity when `value` is a power of two of at least the page
// size; the trim threshold becomes four times `value` in any case.
void SetGranularityOption(size_t value);
void SetDirectThreshold(size_t value);

// A new heap whose first segment holds its record and at least `capacity`
// free bytes, or null when the limit or the system refuses.
Heap* CreateHeap(size_t capacity, bool locked);
// Gives every segment of the heap back to the system.
void DestroyHeap(Heap* heap);
// Aborts unless `heap` carries the process's check value.
void CheckHeap(const Heap* heap);

// A block of `usable` bytes (a PadRequest result) or null. With `allow_direct`
// false a large request gets a new segment instead of a region of its own.
void* HeapMalloc(Heap* heap, size_t usable, bool allow_direct = true);
// Frees `block` into `heap`, which must be the heap its footer names. A direct
// region is kept for reuse while the heap's kept spans have room, else it goes
// back to the system at once.
void HeapFree(Heap* heap, void* block);
// Grows `block` of `heap` in place to at least `usable` bytes (a PadRequest
// result above its usable size): into the free space after it, or, for a
// direct region, by remapping the region, which may move it. Returns the
// block (moved or not) with its contents, or null when it cannot grow so;
// the block is then untouched.
void* HeapGrow(Heap* heap, void* block, size_t usable);
// Completes the heap's deferred frees (the caller holds the heap).
void HeapCompleteDeferredList(Heap* heap);
inline void HeapCompleteDeferred(Heap* heap) {
  if (heap->deferred.load(std::memory_order_relaxed) != nullptr) HeapCompleteDeferredList(heap);
}
// Gives whole free segments (never the first) and kept direct regions back to
// the system and lets it drop the pages of free space beyond `pad` bytes of
// top space.
void HeapTrim(Heap* heap, size_t pad);
// Statistics of one heap, computed by walking its segments.
void HeapStats(Heap* heap, QZMemoryStats* stats);
// Carves `count` blocks of the given usable sizes out of one chunk; fills
// `blocks` and returns it, or null with `blocks` untouched.
void** HeapIndependentAlloc(Heap* heap, size_t count, const size_t* usable, void** blocks);

// The pool heap whose footer `block` carries; aborts when it names no heap
// (or the private heap).
Heap* OwnerOf(const void* block);

// Flags in a chunk's head word, the word before its block.
constexpr size_t kChunkInUse = 2;
constexpr size_t kChunkFlagBits = 15;

// The bytes the owner of `block` may use; 0 when its chunk is not in use.
inline size_t UsableSize(const void* block) {
  // Relaxed atomic: the heap's holder may flip a flag bit of this word meanwhile.
  const size_t head = __atomic_load_n(static_cast<const size_t*>(block) - 1, __ATOMIC_RELAXED);
  return (head & kChunkInUse) != 0 ? (head & ~kChunkFlagBits) - kChunkOverhead : 0;
}

// Pushes the chain first..last (linked by their first words) onto the heap's
// deferred-free list. Any thread; lock-free.
void PushDeferred(Heap* heap, void* first, void* last);

// Allocation in the private heap, under its lock; null on failure. The
// aligned pair serves records that must not share a cache line.
void* PrivateMalloc(size_t size);
void PrivateFree(void* block);
void* PrivateMallocAligned(size_t size, size_t alignment);
void PrivateFreeAligned(void* block, size_t alignment);

// The private heap's lock, for the pool's fork handlers.
void LockPrivateHeap();
void UnlockPrivateHeap();

// Base of the allocator's own records: they live in the private heap, never in
// the pool's heaps or thread caches. `new` yields null when that heap is full.
class DLMallocObject {
 public:
  static void* operator new(size_t size) noexcept { return PrivateMalloc(size == 0 ? 1 : size); }
  static void operator delete(void* block) noexcept { PrivateFree(block); }
  // For over-aligned records (per-thread ones, kept off each other's lines).
  static void* operator new(size_t size, std::align_val_t alignment) noexcept {
    return PrivateMallocAligned(size == 0 ? 1 : size, static_cast<size_t>(alignment));
  }
  static void operator delete(void* block, std::align_val_t alignment) noexcept {
    PrivateFreeAligned(block, static_cast<size_t>(alignment));
  }
};

}  // namespace qz::mem

#endif
