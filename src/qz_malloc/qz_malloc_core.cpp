#include "qz_malloc/qz_malloc_core.h"

#include <sys/random.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "qz_malloc/qz_malloc_os.h"

namespace qz::mem {

// A chunk: the word before it (the footer of the chunk below, or that chunk's
// size when it is free), its head word (size and flags), then the payload. A
// free chunk keeps its bin links in the payload and its size in the next
// chunk's first word; an in-use chunk keeps its footer there.
struct Chunk {
  size_t prev_foot;
  size_t head;
  Chunk* fd;   // bin links (for a large chunk: the ring of chunks of its size)
  Chunk* bk;
  Chunk* sfd;  // large leaders only: the next larger / smaller size of the bin,
  Chunk* sbk;  // null in the other chunks of a size
};

// The record at the end of each segment, after the fence chunk that closes
// the segment's chunks.
struct Segment {
  char* base;
  size_t size;
  Segment* next;
  size_t flags;
};

namespace {

constexpr size_t kPrevInUse = 1;
constexpr size_t kInUse = kChunkInUse;
constexpr size_t kDirect = 4;  // a chunk alone in its own region
constexpr size_t kFlagBits = kChunkFlagBits;

constexpr size_t kHeapLocked = 1;
constexpr size_t kHeapDirect = 2;

constexpr size_t kSegmentFirst = 1;  // stays for the heap's life
constexpr size_t kSegmentTail = 16 + sizeof(Segment);  // fence head + record
static_assert(sizeof(Segment) == 32 && kSegmentTail % kAlignment == 0);
static_assert(offsetof(Chunk, sfd) + 2 * sizeof(void*) <= kExactLimit);  // room for a large chunk's links

// ---- Parameters ---------------------------------------------------------------

std::atomic<bool> g_ready{false};
std::atomic<uint32_t> g_param_lock{0};
size_t g_check = 0;
std::atomic<size_t> g_granularity{0};
std::atomic<size_t> g_direct_threshold{0x40000};
std::atomic<size_t> g_trim_threshold{0x200000};

[[noreturn]] void Corrupted() { std::abort(); }

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

size_t ChooseCheckValue() {
  size_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = (static_cast<size_t>(now.tv_nsec) << 20) ^ static_cast<size_t>(now.tv_sec) ^
            reinterpret_cast<size_t>(&value) ^ 0x5DEECE66Dull;
  }
  // Low bits set so that no heap address (16-aligned) XOR the value is ever 0.
  return value | 0xF;
}

// ---- Heap directory -------------------------------------------------------------
// Every live heap is registered here, so that a footer's claim is checked
// before the heap it names is touched: a corrupted footer aborts instead of
// sending the allocator into arbitrary memory.

constexpr size_t kDirectorySlots = 4096;
constexpr size_t kDirectoryMax = kDirectorySlots / 2;
Heap* const kTombstone = reinterpret_cast<Heap*>(uintptr_t{1});
std::atomic<Heap*> g_directory[kDirectorySlots];
std::atomic<size_t> g_directory_count{0};

size_t Slot(const Heap* heap) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(heap) >> 4) * 0x9E3779B97F4A7C15ull >> 52) &
         (kDirectorySlots - 1);
}

bool Register(Heap* heap) {
  if (g_directory_count.fetch_add(1, std::memory_order_relaxed) >= kDirectoryMax) {
    g_directory_count.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  for (size_t i = Slot(heap);; i = (i + 1) & (kDirectorySlots - 1)) {
    Heap* seen = g_directory[i].load(std::memory_order_relaxed);
    while (seen == nullptr || seen == kTombstone) {
      if (g_directory[i].compare_exchange_weak(seen, heap, std::memory_order_release, std::memory_order_relaxed))
        return true;
    }
  }
}

void Unregister(Heap* heap) {
  for (size_t i = Slot(heap);; i = (i + 1) & (kDirectorySlots - 1)) {
    Heap* seen = g_directory[i].load(std::memory_order_relaxed);
    if (seen == nullptr) return;
    if (seen == heap) {
      g_directory[i].store(kTombstone, std::memory_order_release);
      g_directory_count.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
  }
}

bool IsRegistered(const Heap* heap) {
  if (heap == nullptr || heap == kTombstone) return false;
  for (size_t i = Slot(heap);; i = (i + 1) & (kDirectorySlots - 1)) {
    Heap* seen = g_directory[i].load(std::memory_order_acquire);
    if (seen == heap) return true;
    if (seen == nullptr) return false;
  }
}

// ---- Chunk helpers --------------------------------------------------------------

inline size_t SizeOf(const Chunk* c) { return c->head & ~kFlagBits; }

// The head of an in-use chunk is read by its owner without the heap (for its
// size), while the heap's holder may flip the chunk's prev-in-use bit when its
// neighbour below changes. Both sides go through relaxed atomics; only the
// holder ever writes, so a load and a store suffice.
inline size_t SharedHead(const Chunk* c) { return __atomic_load_n(&c->head, __ATOMIC_RELAXED); }
inline void MarkPrevInUse(Chunk* c, bool in_use) {
  const size_t head = __atomic_load_n(&c->head, __ATOMIC_RELAXED);
  __atomic_store_n(&c->head, in_use ? head | kPrevInUse : head & ~kPrevInUse, __ATOMIC_RELAXED);
}
inline bool InUse(const Chunk* c) { return (c->head & kInUse) != 0; }
inline Chunk* At(const void* base, size_t offset) {
  return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(base)) + offset);
}
inline Chunk* ChunkOf(const void* block) {
  return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(block)) - 16);
}
inline void* BlockOf(Chunk* c) { return reinterpret_cast<char*>(c) + 16; }
inline size_t Footer(const Heap* heap) { return reinterpret_cast<size_t>(heap) ^ g_check; }
inline Chunk* FenceOf(const Segment* s) { return At(s->base, s->size - kSegmentTail); }

// Marks `c` (size s) in use and writes its footer.
inline void SetInUse(const Heap* heap, Chunk* c, size_t s, size_t prev_bit) {
  c->head = s | kInUse | prev_bit;
  At(c, s)->prev_foot = Footer(heap);
}

// Marks `c` free with size s; the chunk below it is in use.
inline void SetFree(Chunk* c, size_t s) {
  c->head = s | kPrevInUse;
  At(c, s)->prev_foot = s;
}

size_t GranularityAlign(size_t bytes) {
  const size_t g = Granularity();
  return (bytes + g) & ~(g - 1);
}

// ---- Bins -----------------------------------------------------------------------

constexpr unsigned kExactBits = 10;  // kExactLimit == 1 << kExactBits
static_assert(kExactLimit == size_t{1} << kExactBits);

inline unsigned BinIndex(size_t size) {
  if (size < kExactLimit) return static_cast<unsigned>(size >> 4);
  const unsigned msb = 63u - static_cast<unsigned>(__builtin_clzll(size));
  if (msb >= kExactBits + kLargeBins / 8) return kBinCount - 1;
  return kSmallBins + (msb - kExactBits) * 8 + static_cast<unsigned>((size >> (msb - 3)) & 7);
}

inline void MarkBin(Heap* h, unsigned i) { h->binmap[i >> 6] |= uint64_t{1} << (i & 63); }
inline void ClearBin(Heap* h, unsigned i) { h->binmap[i >> 6] &= ~(uint64_t{1} << (i & 63)); }

// The first non-empty bin at or above `i`, or kBinCount.
inline unsigned FirstBinFrom(const Heap* h, unsigned i) {
  if (i >= kBinCount) return kBinCount;
  unsigned w = i >> 6;
  uint64_t bits = h->binmap[w] & (~uint64_t{0} << (i & 63));
  for (;;) {
    if (bits != 0) return w * 64 + static_cast<unsigned>(__builtin_ctzll(bits));
    if (++w == kBinWords) return kBinCount;
    bits = h->binmap[w];
  }
}

inline void CheckAddress(const Heap* h, const Chunk* c) {
  if (reinterpret_cast<const char*>(c) < h->least) Corrupted();
}

// The same for a link that may be null (the end of a list).
inline void CheckLink(const Heap* h, const Chunk* c) {
  if (reinterpret_cast<uintptr_t>(c) - 1 < reinterpret_cast<uintptr_t>(h->least) - 1) Corrupted();
}

// Exact bins: a list used last-in first-out. Only the first chunk's back
// link is left stale (the bin itself leads to the first chunk), so that
// taking or filing at the front touches no other chunk than the front one.
void InsertSmall(Heap* h, Chunk* c, unsigned i) {
  Chunk* first = h->bins[i];
  c->fd = first;
  if (first == nullptr) {
    MarkBin(h, i);
  } else {
    CheckAddress(h, first);
    first->bk = c;
  }
  h->bins[i] = c;
}

void UnlinkSmall(Heap* h, Chunk* c, unsigned i) {
  Chunk* fd = c->fd;
  CheckLink(h, fd);
  if (h->bins[i] == c) {
    h->bins[i] = fd;
    if (fd == nullptr) ClearBin(h, i);
    return;
  }
  Chunk* bk = c->bk;
  CheckAddress(h, bk);
  if (bk->fd != c || (fd != nullptr && fd->bk != c)) Corrupted();
  bk->fd = fd;
  if (fd != nullptr) fd->bk = bk;
}

// Large bins: a ring of "leaders", one per distinct size, ordered by size and
// starting at the smallest; each leader heads a ring of the chunks of its size.
// Insertion and best fit walk distinct sizes only.
void InsertLarge(Heap* h, Chunk* c, size_t s, unsigned i) {
  Chunk* first = h->bins[i];
  if (first == nullptr) {
    c->fd = c->bk = c;
    c->sfd = c->sbk = c;
    h->bins[i] = c;
    MarkBin(h, i);
    return;
  }
  Chunk* g = first;
  bool found = false;
  do {
    CheckAddress(h, g);
    if (SizeOf(g) >= s) {
      found = true;
      break;
    }
    g = g->sfd;
  } while (g != first);
  if (found && SizeOf(g) == s) {  // another chunk of a known size
    c->sfd = c->sbk = nullptr;
    c->bk = g;
    c->fd = g->fd;
    g->fd->bk = c;
    g->fd = c;
    return;
  }
  // A new size, placed before the first larger one (or last of all).
  c->fd = c->bk = c;
  c->sfd = g;
  c->sbk = g->sbk;
  g->sbk->sfd = c;
  g->sbk = c;
  if (found && g == first) h->bins[i] = c;
}

void UnlinkLarge(Heap* h, Chunk* c, unsigned i) {
  CheckAddress(h, c->fd);
  CheckAddress(h, c->bk);
  if (c->fd->bk != c || c->bk->fd != c) Corrupted();
  if (c->sfd == nullptr) {  // not a leader
    c->bk->fd = c->fd;
    c->fd->bk = c->bk;
    return;
  }
  if (c->fd != c) {  // the next chunk of the same size leads now
    Chunk* m = c->fd;
    m->bk = c->bk;
    c->bk->fd = m;
    if (c->sfd == c) {
      m->sfd = m->sbk = m;
    } else {
      m->sfd = c->sfd;
      m->sbk = c->sbk;
      c->sbk->sfd = m;
      c->sfd->sbk = m;
    }
    if (h->bins[i] == c) h->bins[i] = m;
    return;
  }
  if (c->sfd == c) {
    h->bins[i] = nullptr;
    ClearBin(h, i);
    return;
  }
  c->sbk->sfd = c->sfd;
  c->sfd->sbk = c->sbk;
  if (h->bins[i] == c) h->bins[i] = c->sfd;
}

inline void InsertChunk(Heap* h, Chunk* c, size_t s) {
  const unsigned i = BinIndex(s);
  if (i < kSmallBins) {
    InsertSmall(h, c, i);
  } else {
    InsertLarge(h, c, s, i);
  }
}

inline void UnlinkChunk(Heap* h, Chunk* c, size_t s) {
  const unsigned i = BinIndex(s);
  if (i < kSmallBins) {
    UnlinkSmall(h, c, i);
  } else {
    UnlinkLarge(h, c, i);
  }
}

// The chunk of a large bin to hand out for its leader `g`: a follower when
// there is one, so that the size ring keeps its leader.
inline Chunk* PickOfSize(Chunk* g) { return g->fd != g ? g->fd : g; }

// The smallest free chunk of at least `nb` bytes in the bins from `i` up,
// still linked; null when there is none.
Chunk* BestFit(Heap* h, size_t nb, unsigned i) {
  if (i >= kSmallBins && (h->binmap[i >> 6] >> (i & 63) & 1) != 0) {
    Chunk* first = h->bins[i];
    Chunk* g = first;
    do {
      CheckAddress(h, g);
      if (SizeOf(g) >= nb) return PickOfSize(g);
      g = g->sfd;
    } while (g != first);
    ++i;
  }
  const unsigned j = FirstBinFrom(h, i);
  if (j == kBinCount) return nullptr;
  Chunk* c = h->bins[j];
  return j < kSmallBins ? c : PickOfSize(c);
}

// Hands out `nb` bytes of the free chunk `c` (size s, unlinked). The rest, when
// it can stand alone, becomes the designated victim or goes to a bin.
void* Carve(Heap* h, Chunk* c, size_t s, size_t nb, bool rest_to_dv) {
  const size_t rest = s - nb;
  if (rest < kMinChunk) {
    SetInUse(h, c, s, kPrevInUse);
    MarkPrevInUse(At(c, s), true);
    return BlockOf(c);
  }
  SetInUse(h, c, nb, kPrevInUse);
  Chunk* r = At(c, nb);
  SetFree(r, rest);
  if (rest_to_dv) {
    if (h->dv != nullptr) InsertChunk(h, h->dv, h->dvsize);
    h->dv = r;
    h->dvsize = rest;
  } else {
    InsertChunk(h, r, rest);
  }
  return BlockOf(c);
}

void* CarveDv(Heap* h, size_t nb) {
  Chunk* c = h->dv;
  const size_t s = h->dvsize;
  const size_t rest = s - nb;
  if (rest < kMinChunk) {
    h->dv = nullptr;
    h->dvsize = 0;
    SetInUse(h, c, s, kPrevInUse);
    MarkPrevInUse(At(c, s), true);
  } else {
    SetInUse(h, c, nb, kPrevInUse);
    Chunk* r = At(c, nb);
    SetFree(r, rest);
    h->dv = r;
    h->dvsize = rest;
  }
  return BlockOf(c);
}

// ---- Segments and regions -------------------------------------------------------

void NoteFootprint(Heap* h, size_t added) {
  h->footprint += added;
  if (h->footprint > h->max_footprint) h->max_footprint = h->footprint;
}

void RecomputeLeast(Heap* h) {
  char* least = nullptr;
  for (Segment* s = h->segments; s != nullptr; s = s->next) {
    if (least == nullptr || s->base < least) least = s->base;
  }
  h->least = least;
}

// Links a fresh region as a segment; its space becomes the top, and the old
// top, if any, a free chunk of its own segment.
void AddSegment(Heap* h, char* base, size_t size) {
  Segment* s = reinterpret_cast<Segment*>(base + size - sizeof(Segment));
  s->base = base;
  s->size = size;
  s->flags = h->segments == nullptr ? kSegmentFirst : 0;
  s->next = h->segments;
  h->segments = s;
  FenceOf(s)->head = kInUse | kPrevInUse;
  NoteFootprint(h, size);
  if (h->least == nullptr || base < h->least) h->least = base;
  if (h->top != nullptr) {
    Chunk* old = h->top;
    const size_t os = h->topsize;
    SetFree(old, os);
    MarkPrevInUse(At(old, os), false);
    InsertChunk(h, old, os);
  }
  h->top = reinterpret_cast<Chunk*>(base);
  h->topsize = size - kSegmentTail;
  h->top->head = h->topsize | kPrevInUse;
}

// Lays an in-use direct chunk over the whole region [base, base + region).
void* SetDirect(const Heap* h, char* base, size_t region) {
  Chunk* c = reinterpret_cast<Chunk*>(base);
  const size_t cs = region - 16;
  c->prev_foot = region;  // what goes back to the system
  c->head = cs | kInUse | kPrevInUse | kDirect;
  At(c, cs)->prev_foot = Footer(h);
  return BlockOf(c);
}

// Takes kept region i off the heap's list.
char* TakeKept(Heap* h, unsigned i, size_t* size) {
  char* base = h->kept[i];
  *size = h->keptsize[i];
  h->keptbytes -= *size;
  --h->keptcount;
  h->kept[i] = h->kept[h->keptcount];
  h->keptsize[i] = h->keptsize[h->keptcount];
  return base;
}

// A kept region made to serve `region` bytes, or null. The smallest larger
// one serves as it is (its pages are resident already) unless it is more than
// kKeptWaste times the size; else the largest smaller one is grown, or the
// smallest larger one shrunk, in place of a fresh mapping: the pages it keeps
// are neither faulted nor zeroed again.
char* ReuseKept(Heap* h, size_t region, size_t* size) {
  constexpr unsigned kNone = kKeptSpans;
  unsigned fit = kNone;
  unsigned below = kNone;
  for (unsigned i = 0; i < h->keptcount; ++i) {
    const size_t s = h->keptsize[i];
    if (s >= region) {
      if (fit == kNone || s < h->keptsize[fit]) fit = i;
    } else if (below == kNone || s > h->keptsize[below]) {
      below = i;
    }
  }
  constexpr size_t kKeptWaste = 4;
  if (fit != kNone && h->keptsize[fit] / kKeptWaste <= region) return TakeKept(h, fit, size);
  const unsigned pick = below != kNone ? below : fit;
  if (pick == kNone) return nullptr;
  size_t old = 0;
  char* base = TakeKept(h, pick, &old);
  char* moved = static_cast<char*>(SystemResize(base, old, region));
  h->footprint -= old;
  if (moved == nullptr) {
    SystemRelease(base, old);
    return nullptr;
  }
  NoteFootprint(h, region);
  *size = region;
  return moved;
}

// Gives every kept region back to the system.
void ReleaseKept(Heap* h) {
  while (h->keptcount > 0) {
    size_t size = 0;
    char* base = TakeKept(h, h->keptcount - 1, &size);
    h->footprint -= size;
    SystemRelease(base, size);
  }
}

// The region a direct block of nb bytes takes; 0 when nb is too large for one.
size_t DirectRegion(size_t nb) { return nb > (~size_t{0} >> 2) ? 0 : GranularityAlign(nb + 31); }

void* DirectAlloc(Heap* h, size_t nb) {
  const size_t region = DirectRegion(nb);
  if (region == 0) return nullptr;
  size_t size = 0;
  if (char* base = ReuseKept(h, region, &size)) return SetDirect(h, base, size);
  char* base = static_cast<char*>(SystemAlloc(region));
  if (base == nullptr) return nullptr;
  NoteFootprint(h, region);
  return SetDirect(h, base, region);
}

// A freed direct chunk: its region is kept while the heap has room for it
// (pool heaps only; the private heap is never trimmed), else released.
void FreeDirect(Heap* h, Chunk* c, size_t region) {
  if ((h->flags & kHeapLocked) == 0 && h->keptcount < kKeptSpans && region <= kKeptSpanBytes - h->keptbytes) {
    c->head = (region - 16) | kDirect;  // no longer in use: a second free aborts
    h->kept[h->keptcount] = reinterpret_cast<char*>(c);
    h->keptsize[h->keptcount] = region;
    ++h->keptcount;
    h->keptbytes += region;
    return;
  }
  h->footprint -= region;
  SystemRelease(c, region);
}

// Memory the heap does not hold: a region of its own for a large request, else
// a new segment.
void* SystemGrowOnce(Heap* h, size_t nb, bool allow_direct) {
  if (allow_direct && (h->flags & kHeapDirect) != 0 && nb >= g_direct_threshold.load(std::memory_order_relaxed)) {
    if (void* block = DirectAlloc(h, nb)) return block;
  }
  if (nb > (~size_t{0} >> 2)) return nullptr;
  const size_t size = GranularityAlign(nb + kSegmentTail + kMinChunk);
  char* base = static_cast<char*>(SystemAlloc(size));
  if (base == nullptr) return nullptr;
  AddSegment(h, base, size);
  Chunk* c = h->top;
  h->top = At(c, nb);
  h->topsize -= nb;
  h->top->head = h->topsize | kPrevInUse;
  SetInUse(h, c, nb, kPrevInUse);
  return BlockOf(c);
}

void* SystemGrow(Heap* h, size_t nb, bool allow_direct) {
  if (void* block = SystemGrowOnce(h, nb, allow_direct)) return block;
  if (h->keptcount == 0) return nullptr;
  ReleaseKept(h);  // the kept regions may be what the limit lacks
  return SystemGrowOnce(h, nb, allow_direct);
}

// Gives back every segment but the first whose chunks are all free.
void ReleaseFreeSegments(Heap* h) {
  Segment** link = &h->segments;
  bool released = false;
  while (Segment* s = *link) {
    Chunk* first = reinterpret_cast<Chunk*>(s->base);
    Chunk* fence = FenceOf(s);
    bool whole = false;
    if ((s->flags & kSegmentFirst) == 0) {
      if (first == h->top) {
        whole = At(first, h->topsize) == fence;
        if (whole) {
          h->top = nullptr;
          h->topsize = 0;
        }
      } else if (!InUse(first) && At(first, SizeOf(first)) == fence) {
        whole = true;
        if (first == h->dv) {
          h->dv = nullptr;
          h->dvsize = 0;
        } else {
          UnlinkChunk(h, first, SizeOf(first));
        }
      }
    }
    if (!whole) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    h->footprint -= s->size;
    SystemRelease(s->base, s->size);
    released = true;
  }
  if (released) RecomputeLeast(h);
}

// Lets the system drop the whole pages inside [begin, end).
void DecommitInside(char* begin, char* end) {
  const uintptr_t page = PageSize();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (to > from) SystemDecommit(reinterpret_cast<void*>(from), reinterpret_cast<void*>(to));
}

void InitRecord(Heap* h, size_t flags) {
  h->check = g_check;
  h->flags = flags;
}

Heap g_private;  // the private heap: the allocator's own records

void LockPrivate() {
  uint32_t expected = 0;
  while (!g_private.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = 0;
    YieldProcessor();
  }
}

void UnlockPrivate() { g_private.lock.store(0, std::memory_order_release); }

}  // namespace

// ---- Parameters -------------------------------------------------------------------

void InitParameters() {
  if (g_ready.load(std::memory_order_acquire)) return;
  uint32_t expected = 0;
  while (!g_param_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = 0;
    YieldProcessor();
  }
  if (!g_ready.load(std::memory_order_relaxed)) {
    const size_t page = PageSize();
    if (!IsPowerOfTwo(page)) std::abort();
    g_check = ChooseCheckValue();
    g_granularity.store(page, std::memory_order_relaxed);
    InitRecord(&g_private, kHeapLocked | kHeapDirect);
    if (!Register(&g_private)) std::abort();
    g_ready.store(true, std::memory_order_release);
  }
  g_param_lock.store(0, std::memory_order_release);
}

size_t Granularity() { return g_granularity.load(std::memory_order_relaxed); }

void SetGranularityOption(size_t value) {
  InitParameters();
  if (IsPowerOfTwo(value) && value >= PageSize()) g_granularity.store(value, std::memory_order_relaxed);
  g_trim_threshold.store(value > (~size_t{0} >> 2) ? ~size_t{0} : value * 4, std::memory_order_relaxed);
}

void SetDirectThreshold(size_t value) { g_direct_threshold.store(value, std::memory_order_relaxed); }

void CheckHeap(const Heap* heap) {
  if (heap == nullptr || heap->check != g_check || g_check == 0) Corrupted();
}

// ---- Heaps ------------------------------------------------------------------------

Heap* CreateHeap(size_t capacity, bool locked) {
  InitParameters();
  // The record sits 64-aligned inside the first chunk of the first segment.
  const size_t record = PadRequest(sizeof(Heap) + 64) + kChunkOverhead;
  if (capacity > (~size_t{0} >> 2)) return nullptr;
  const size_t size = GranularityAlign(capacity + record + kSegmentTail + kMinChunk);
  char* base = static_cast<char*>(SystemAlloc(size));
  if (base == nullptr) return nullptr;
  char* place = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + 16 + 63) & ~uintptr_t{63});
  Heap* h = new (place) Heap;
  InitRecord(h, (locked ? kHeapLocked : 0) | kHeapDirect);
  if (!Register(h)) {
    h->~Heap();
    SystemRelease(base, size);
    return nullptr;
  }
  AddSegment(h, base, size);
  Chunk* c = h->top;
  h->top = At(c, record);
  h->topsize -= record;
  h->top->head = h->topsize | kPrevInUse;
  SetInUse(h, c, record, kPrevInUse);
  return h;
}

void DestroyHeap(Heap* heap) {
  CheckHeap(heap);
  Unregister(heap);
  Segment* s = heap->segments;
  ReleaseKept(heap);
  heap->check = 0;
  // The record lives in the first segment, which is the last of the list.
  while (s != nullptr) {
    Segment* next = s->next;
    SystemRelease(s->base, s->size);
    s = next;
  }
}

void* HeapMalloc(Heap* h, size_t usable, bool allow_direct) {
  CheckHeap(h);
  const size_t nb = usable + kChunkOverhead;
  if (nb < kExactLimit) {
    const unsigned i = static_cast<unsigned>(nb >> 4);
    // An exact fit, or one size up: its rest would be too small to stand alone.
    for (unsigned k = i; k <= i + 1 && k < kSmallBins; ++k) {
      if (Chunk* c = h->bins[k]) {
        UnlinkSmall(h, c, k);
        const size_t s = SizeOf(c);
        SetInUse(h, c, s, kPrevInUse);
        MarkPrevInUse(At(c, s), true);
        return BlockOf(c);
      }
    }
    if (nb <= h->dvsize) return CarveDv(h, nb);
    const unsigned j = FirstBinFrom(h, i + 2);
    if (j < kBinCount) {
      Chunk* c = j < kSmallBins ? h->bins[j] : PickOfSize(h->bins[j]);
      const size_t s = SizeOf(c);
      UnlinkChunk(h, c, s);
      return Carve(h, c, s, nb, true);
    }
  } else {
    Chunk* c = BestFit(h, nb, BinIndex(nb));
    const bool dv_fits = nb <= h->dvsize;
    if (c != nullptr && !(dv_fits && h->dvsize < SizeOf(c))) {
      const size_t s = SizeOf(c);
      UnlinkChunk(h, c, s);
      return Carve(h, c, s, nb, false);
    }
    if (dv_fits) return CarveDv(h, nb);
  }
  if (h->top != nullptr && h->topsize >= nb + kMinChunk) {
    Chunk* c = h->top;
    h->top = At(c, nb);
    h->topsize -= nb;
    h->top->head = h->topsize | kPrevInUse;
    SetInUse(h, c, nb, kPrevInUse);
    return BlockOf(c);
  }
  return SystemGrow(h, nb, allow_direct);
}

void HeapFree(Heap* h, void* block) {
  Chunk* c = ChunkOf(block);
  const size_t head = c->head;
  if ((head & kInUse) == 0) Corrupted();  // freed twice, or not a block
  size_t s = head & ~kFlagBits;
  Chunk* next = At(c, s);
  if (next->prev_foot != Footer(h)) Corrupted();
  CheckHeap(h);
  if ((head & kDirect) != 0) {
    const size_t region = c->prev_foot;
    if (region != s + 16) Corrupted();
    FreeDirect(h, c, region);
    return;
  }
  CheckAddress(h, c);
  if ((next->head & kPrevInUse) == 0) Corrupted();
  if ((head & kPrevInUse) == 0) {
    const size_t ps = c->prev_foot;
    Chunk* prev = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - ps);
    CheckAddress(h, prev);
    if (SizeOf(prev) != ps || InUse(prev)) Corrupted();
    if (prev != h->dv) UnlinkChunk(h, prev, ps);
    c = prev;
    s += ps;
  }
  if (next == h->top) {
    h->topsize += s;
    h->top = c;
    c->head = h->topsize | kPrevInUse;
    if (c == h->dv) {
      h->dv = nullptr;
      h->dvsize = 0;
    }
    if (h->topsize > g_trim_threshold.load(std::memory_order_relaxed)) ReleaseFreeSegments(h);
    return;
  }
  if (!InUse(next)) {
    const size_t ns = SizeOf(next);
    if (next == h->dv) {
      h->dv = c;
    } else {
      UnlinkChunk(h, next, ns);
    }
    s += ns;
    SetFree(c, s);
    if (c == h->dv) {
      h->dvsize = s;
      return;
    }
  } else {
    MarkPrevInUse(next, false);
    SetFree(c, s);
    if (c == h->dv) {
      h->dvsize = s;
      return;
    }
  }
  InsertChunk(h, c, s);
}

void* HeapGrow(Heap* h, void* block, size_t usable) {
  CheckHeap(h);
  Chunk* c = ChunkOf(block);
  const size_t head = c->head;
  if ((head & kInUse) == 0) Corrupted();
  const size_t s = head & ~kFlagBits;
  if (At(c, s)->prev_foot != Footer(h)) Corrupted();
  const size_t nb = usable + kChunkOverhead;
  if (nb <= s) return block;
  if ((head & kDirect) != 0) {
    const size_t region = c->prev_foot;
    if (region != s + 16) Corrupted();
    const size_t grown = DirectRegion(nb);
    if (grown == 0) return nullptr;
    char* base = static_cast<char*>(SystemResize(c, region, grown));
    if (base == nullptr) return nullptr;
    h->footprint -= region;
    NoteFootprint(h, grown);
    return SetDirect(h, base, grown);
  }
  CheckAddress(h, c);
  const size_t prev_bit = head & kPrevInUse;
  Chunk* next = At(c, s);
  if (next == h->top) {
    if (h->topsize < nb - s + kMinChunk) return nullptr;
    h->topsize -= nb - s;
    h->top = At(c, nb);
    SetInUse(h, c, nb, prev_bit);
    h->top->head = h->topsize | kPrevInUse;
    return block;
  }
  if (InUse(next)) return nullptr;
  const size_t ns = SizeOf(next);
  if (s + ns < nb) return nullptr;
  const bool next_is_dv = next == h->dv;
  if (next_is_dv) {
    h->dv = nullptr;
    h->dvsize = 0;
  } else {
    UnlinkChunk(h, next, ns);
  }
  const size_t rest = s + ns - nb;
  if (rest < kMinChunk) {
    SetInUse(h, c, s + ns, prev_bit);
    MarkPrevInUse(At(c, s + ns), true);
    return block;
  }
  // The chunk after the rest already knows its neighbour below is free.
  SetInUse(h, c, nb, prev_bit);
  Chunk* r = At(c, nb);
  SetFree(r, rest);
  if (next_is_dv) {
    h->dv = r;
    h->dvsize = rest;
  } else {
    InsertChunk(h, r, rest);
  }
  return block;
}

void HeapCompleteDeferredList(Heap* h) {
  // Blocks freed on other threads are cold here. A scout runs a few blocks
  // ahead along the list and fetches their heads, so that walking the list
  // overlaps with freeing the blocks behind it. It reads only the links of
  // blocks not yet freed: freeing a block writes no other pending block's
  // link (pending blocks are in use, so none is merged with its neighbours).
  constexpr int kAhead = 4;
  void* block = h->deferred.exchange(nullptr, std::memory_order_acquire);
  void* scout = block;
  for (int i = 0; i < kAhead && scout != nullptr; ++i) {
    scout = *static_cast<void**>(scout);
    if (scout != nullptr) __builtin_prefetch(ChunkOf(scout));
  }
  while (block != nullptr) {
    void* next = *static_cast<void**>(block);
    if (scout != nullptr) {
      scout = *static_cast<void**>(scout);
      if (scout != nullptr) __builtin_prefetch(ChunkOf(scout));
    }
    HeapFree(h, block);
    block = next;
  }
}

void HeapTrim(Heap* h, size_t pad) {
  CheckHeap(h);
  ReleaseKept(h);
  ReleaseFreeSegments(h);
  if (h->top != nullptr) {
    char* top = reinterpret_cast<char*>(h->top);
    const size_t keep = pad < h->topsize ? pad : h->topsize;
    DecommitInside(top + sizeof(Chunk) + keep, top + h->topsize);
  }
  // Large free chunks keep their head and links; their inner pages may go.
  if (h->dv != nullptr) DecommitInside(reinterpret_cast<char*>(h->dv) + sizeof(Chunk), reinterpret_cast<char*>(h->dv) + h->dvsize);
  // Only chunks of 64 KB and more: a trim runs at every thread's end too.
  for (unsigned i = FirstBinFrom(h, BinIndex(0x10000)); i < kBinCount; i = FirstBinFrom(h, i + 1)) {
    Chunk* first = h->bins[i];
    Chunk* g = first;
    do {
      Chunk* c = g;
      do {
        DecommitInside(reinterpret_cast<char*>(c) + sizeof(Chunk), reinterpret_cast<char*>(c) + SizeOf(c));
        c = c->fd;
      } while (c != g);
      g = g->sfd;
    } while (g != first);
  }
}

void HeapStats(Heap* h, QZMemoryStats* stats) {
  CheckHeap(h);
  std::memset(stats, 0, sizeof *stats);
  size_t arena = 0;
  size_t free_bytes = 0;
  size_t free_chunks = 0;
  if (h->top != nullptr) {
    free_chunks = 1;
    free_bytes = h->topsize + kSegmentTail;
  }
  for (Segment* s = h->segments; s != nullptr; s = s->next) {
    arena += s->size;
    Chunk* fence = FenceOf(s);
    for (Chunk* c = reinterpret_cast<Chunk*>(s->base); c < fence;) {
      const size_t size = SizeOf(c);
      if (size == 0) Corrupted();
      if (c != h->top && !InUse(c)) {
        ++free_chunks;
        free_bytes += size;
      }
      c = At(c, size);
    }
  }
  // Kept regions are held and free.
  free_chunks += h->keptcount;
  free_bytes += h->keptbytes;
  stats->arena = arena;
  stats->ordblks = free_chunks;
  stats->hblkhd = h->footprint - arena;
  stats->usmblks = h->max_footprint;
  stats->uordblks = h->footprint - free_bytes;
  stats->fordblks = free_bytes;
  stats->keepcost = h->topsize;
}

void** HeapIndependentAlloc(Heap* h, size_t count, const size_t* usable, void** blocks) {
  if (count == 0) return blocks;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t nb = usable[i] + kChunkOverhead;
    if (usable[i] >= kMaxRequest || total + nb < total) return nullptr;
    total += nb;
  }
  if (total - kChunkOverhead >= kMaxRequest) return nullptr;
  void* whole = HeapMalloc(h, total - kChunkOverhead, false);
  if (whole == nullptr) return nullptr;
  Chunk* c = ChunkOf(whole);
  size_t remaining = SizeOf(c);
  size_t prev_bit = c->head & kPrevInUse;
  for (size_t i = 0; i < count; ++i) {
    // The last block takes whatever the combined chunk has beyond the sum.
    const size_t size = i + 1 == count ? remaining : usable[i] + kChunkOverhead;
    SetInUse(h, c, size, prev_bit);
    blocks[i] = BlockOf(c);
    remaining -= size;
    c = At(c, size);
    prev_bit = kPrevInUse;
  }
  return blocks;
}

namespace {

Heap* FooterOwner(const void* block) {
  const Chunk* c = ChunkOf(block);
  Heap* h = reinterpret_cast<Heap*>(At(c, SharedHead(c) & ~kFlagBits)->prev_foot ^ g_check);
  if (!IsRegistered(h) || h->check != g_check) Corrupted();
  return h;
}

}  // namespace

Heap* OwnerOf(const void* block) {
  Heap* h = FooterOwner(block);
  if (h == &g_private) Corrupted();  // a record of the allocator, not a block
  return h;
}

void PushDeferred(Heap* heap, void* first, void* last) {
  void* head = heap->deferred.load(std::memory_order_relaxed);
  do {
    *static_cast<void**>(last) = head;
  } while (!heap->deferred.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

// ---- Private heap -----------------------------------------------------------------

void* PrivateMallocAligned(size_t size, size_t alignment) {
  if (alignment <= kAlignment) return PrivateMalloc(size);
  if (size >= kMaxRequest - alignment) return nullptr;
  char* raw = static_cast<char*>(PrivateMalloc(size + alignment));
  if (raw == nullptr) return nullptr;
  // At least 16 bytes above `raw`: room for the word that leads back to it.
  auto* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + alignment) & ~(alignment - 1));
  reinterpret_cast<char**>(aligned)[-1] = raw;
  return aligned;
}

void PrivateFreeAligned(void* block, size_t alignment) {
  if (block == nullptr) return;
  PrivateFree(alignment <= kAlignment ? block : static_cast<char**>(block)[-1]);
}

void* PrivateMalloc(size_t size) {
  if (size >= kMaxRequest) return nullptr;
  InitParameters();
  LockPrivate();
  void* block = HeapMalloc(&g_private, PadRequest(size));
  UnlockPrivate();
  return block;
}

void PrivateFree(void* block) {
  if (block == nullptr) return;
  if (FooterOwner(block) != &g_private) Corrupted();
  LockPrivate();
  HeapFree(&g_private, block);
  UnlockPrivate();
}

void LockPrivateHeap() { LockPrivate(); }

void UnlockPrivateHeap() { UnlockPrivate(); }

}  // namespace qz::mem
