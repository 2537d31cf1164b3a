// The per-thread cache of small blocks: a freed block whose usable size is
// below 256 bytes stays on a list for its size and serves the thread's next
// request of that size without touching a heap. Past its byte limit the cache
// trims itself and hands the blocks it lets go, one chain per heap, to the
// heaps' deferred-free lists. One thread owns a cache; it takes no lock.
#ifndef QZ_MALLOC_QZ_MALLOC_CACHE_H
#define QZ_MALLOC_QZ_MALLOC_CACHE_H

#include <cstddef>
#include <cstdint>

#include "qz_malloc/qz_malloc_core.h"

namespace qz::mem {

// A free block seen as a link: its first word holds the next block.
struct Block {
  Block* next;
};
inline Block*& Link(Block* block) { return block->next; }

// An intrusive singly linked list of elements that carry their own link,
// reached through Link(element). Destroying it leaves the elements alone.
template <class T>
class SingleLinkedList {
 public:
  SingleLinkedList() = default;
  SingleLinkedList(const SingleLinkedList&) = delete;
  SingleLinkedList& operator=(const SingleLinkedList&) = delete;
  virtual ~SingleLinkedList() = default;

  bool IsEmpty() const { return m_head == nullptr; }
  T* GetHead() const { return m_head; }
  T* GetTail() const { return m_tail; }
  size_t GetCount() const { return m_count; }

  void PushFront(T* item) {
    Link(item) = m_head;
    m_head = item;
    if (m_tail == nullptr) m_tail = item;
    ++m_count;
  }
  // The first element, unlinked, or null.
  T* PopFront() {
    T* item = m_head;
    if (item != nullptr) {
      m_head = Link(item);
      if (m_head == nullptr) m_tail = nullptr;
      --m_count;
    }
    return item;
  }
  // Takes over the elements of `other`, which ends up empty.
  void TakeFrom(SingleLinkedList& other) {
    m_head = other.m_head;
    m_tail = other.m_tail;
    m_count = other.m_count;
    other.Clear();
  }
  void Clear() {
    m_head = m_tail = nullptr;
    m_count = 0;
  }

 private:
  T* m_head = nullptr;
  T* m_tail = nullptr;
  size_t m_count = 0;
};

// Aligned so that no two threads' caches share a cache line.
class alignas(64) SmallBlocksCache : public DLMallocObject {
 public:
  // `span` bytes of sizes in lists of 16 bytes each (256 gives 16 lists),
  // holding at most about `byte_limit` bytes. Without memory for its lists the
  // cache holds nothing and every request goes to the heaps.
  SmallBlocksCache(size_t span, size_t byte_limit);
  // Hands every cached block to its heap's deferred-free list.
  virtual ~SmallBlocksCache();
  SmallBlocksCache(const SmallBlocksCache&) = delete;
  SmallBlocksCache& operator=(const SmallBlocksCache&) = delete;

  // A cached block of usable size `padded` or 16 bytes more, or null. A size
  // beyond the cache's lists is simply not served.
  void* Get(size_t padded) {
    const size_t k = (padded - 1) >> 4;
    if (k >= m_listCount) return nullptr;
    if (void* block = Take(k)) return block;
    return k + 1 < m_listCount ? Take(k + 1) : nullptr;
  }
  // Keeps `block` (usable size `usable`); false when no list takes that size.
  bool Put(void* block, size_t usable) {
    const size_t k = (usable - 1) >> 4;
    if (k >= m_listCount) return false;
    m_lists[k].PushFront(static_cast<Block*>(block));
    m_cachedBytes += usable;
    return true;
  }
  bool NeedsTrim() const { return m_cachedBytes > m_byteLimit; }
  // Empties the cold lists and drains the others evenly to half the limit.
  void Trim();

  size_t GetCachedBytes() const { return m_cachedBytes; }
  size_t GetListCount() const { return m_listCount; }

 private:
  class SmallBlocksList : public SingleLinkedList<Block> {
   public:
    SmallBlocksList() = default;
    // Hands the blocks still held to their heaps, one at a time.
    ~SmallBlocksList() override;

    SmallBlocksList* m_nextList = nullptr;  // link in the trim's chain of hot lists
    uint32_t m_hits = 0;
    uint32_t m_misses = 0;

    friend SmallBlocksList*& Link(SmallBlocksList* list) { return list->m_nextList; }
  };

  void* Take(size_t k) {
    SmallBlocksList& list = m_lists[k];
    Block* block = list.PopFront();
    if (block != nullptr) {
      m_cachedBytes -= (k + 1) << 4;
      ++list.m_hits;
      ++m_hits;
    } else {
      ++list.m_misses;
      ++m_misses;
    }
    return block;
  }
  // Collects `block` for its heap during a trim.
  void Return(Block* block);
  // Pushes each heap's collected chain onto its deferred-free list.
  void FlushReturns();
  bool GrowReturnLists(size_t count);

  SmallBlocksList* m_lists = nullptr;  // from the C library heap
  size_t m_listCount = 0;
  uint32_t m_hits = 0;
  uint32_t m_misses = 0;
  size_t m_cachedBytes = 0;
  size_t m_byteLimit = 0;
  SingleLinkedList<Block>* m_returnLists = nullptr;  // by heap number; from the C library heap
  size_t m_returnCount = 0;
};

}  // namespace qz::mem

#endif
