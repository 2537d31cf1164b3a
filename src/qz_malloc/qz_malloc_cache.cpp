#include "qz_malloc/qz_malloc_cache.h"

#include <cstdlib>
#include <new>

namespace qz::mem {

SmallBlocksCache::SmallBlocksList::~SmallBlocksList() {
  while (Block* block = PopFront()) PushDeferred(OwnerOf(block), block, block);
}

SmallBlocksCache::SmallBlocksCache(size_t span, size_t byte_limit) : m_byteLimit(byte_limit) {
  // Only blocks below 256 bytes are ever cached (and a request may look one
  // list further), so lists beyond the 16th would stay empty.
  size_t count = span / 16;
  if (count > kSmallBlockLimit / 16) count = kSmallBlockLimit / 16;
  if (count == 0) return;
  void* raw = std::malloc(count * sizeof(SmallBlocksList));
  if (raw == nullptr) return;
  m_lists = static_cast<SmallBlocksList*>(raw);
  for (size_t k = 0; k < count; ++k) new (&m_lists[k]) SmallBlocksList;
  m_listCount = count;
}

SmallBlocksCache::~SmallBlocksCache() {
  if (m_lists != nullptr) {
    // One chain per heap instead of one push per block.
    for (size_t k = 0; k < m_listCount; ++k) {
      while (Block* block = m_lists[k].PopFront()) Return(block);
    }
    FlushReturns();
    for (size_t k = 0; k < m_listCount; ++k) m_lists[k].~SmallBlocksList();
    std::free(m_lists);
  }
  for (size_t i = 0; i < m_returnCount; ++i) m_returnLists[i].~SingleLinkedList();
  std::free(m_returnLists);
}

void SmallBlocksCache::Trim() {
  if (m_listCount == 0) return;
  const uint64_t threshold = (uint64_t{m_misses} / m_listCount) * 4 / 3;
  SingleLinkedList<SmallBlocksList> hot;
  for (size_t k = 0; k < m_listCount; ++k) {
    SmallBlocksList& list = m_lists[k];
    if (list.m_hits < threshold && list.m_misses < threshold) {
      while (Block* block = list.PopFront()) {
        m_cachedBytes -= (k + 1) << 4;
        Return(block);
      }
    } else {
      hot.PushFront(&list);  // the chain runs from the largest hot list down
    }
    list.m_hits = 0;
    list.m_misses = 0;
  }
  m_hits = 0;
  m_misses = 0;
  const size_t half = m_byteLimit >> 1;
  while (m_cachedBytes > half) {
    bool took = false;
    for (SmallBlocksList* list = hot.GetHead(); list != nullptr; list = list->m_nextList) {
      if (Block* block = list->PopFront()) {
        m_cachedBytes -= (static_cast<size_t>(list - m_lists) + 1) << 4;
        Return(block);
        took = true;
      }
    }
    if (!took) break;
  }
  hot.Clear();
  FlushReturns();
}

bool SmallBlocksCache::GrowReturnLists(size_t count) {
  void* raw = std::malloc(count * sizeof(SingleLinkedList<Block>));
  if (raw == nullptr) return false;
  auto* lists = static_cast<SingleLinkedList<Block>*>(raw);
  for (size_t i = 0; i < count; ++i) new (&lists[i]) SingleLinkedList<Block>;
  for (size_t i = 0; i < m_returnCount; ++i) {
    lists[i].TakeFrom(m_returnLists[i]);
    m_returnLists[i].~SingleLinkedList();
  }
  std::free(m_returnLists);
  m_returnLists = lists;
  m_returnCount = count;
  return true;
}

void SmallBlocksCache::Return(Block* block) {
  Heap* heap = OwnerOf(block);
  const size_t number = heap->number;
  if (number >= m_returnCount && !GrowReturnLists(number + 4)) {
    // No room to collect it: the block goes to its heap on its own.
    PushDeferred(heap, block, block);
    return;
  }
  m_returnLists[number].PushFront(block);
}

void SmallBlocksCache::FlushReturns() {
  for (size_t i = 0; i < m_returnCount; ++i) {
    SingleLinkedList<Block>& list = m_returnLists[i];
    if (list.IsEmpty()) continue;
    PushDeferred(OwnerOf(list.GetHead()), list.GetHead(), list.GetTail());
    list.Clear();
  }
}

}  // namespace qz::mem
