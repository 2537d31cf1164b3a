#ifndef QZ_MUX_QZ_FLAT_MAP_H
#define QZ_MUX_QZ_FLAT_MAP_H

// A hash map of integer or pointer keys whose entries lie in one array (open
// addressing, linear probing, deletion by shifting the probe run back), with
// its memory from the shared allocator. For hot maps that make and drop
// entries often: no allocation per entry.
//
// Values must be default-constructible and movable; a slot that holds no
// entry holds a default value. Pointers to values are valid until the next
// Emplace, Erase or Clear. Not synchronised.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "qz_system/qz_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz::detail {

template <class Key, class Value>
class FlatHashMap {
  static_assert(std::is_integral_v<Key> || std::is_pointer_v<Key>, "integer or pointer keys");

 public:
  // Room for `expected` entries before the first growth.
  explicit FlatHashMap(size_t expected = 0) { Reserve(expected); }
  FlatHashMap(const FlatHashMap&) = delete;
  FlatHashMap& operator=(const FlatHashMap&) = delete;
  ~FlatHashMap() { Release(); }

  size_t size() const { return m_size + (m_has_zero ? 1 : 0); }
  bool empty() const { return size() == 0; }

  // Room for `count` entries without growth.
  void Reserve(size_t count) {
    size_t capacity = 16;
    while (capacity / 2 < count) capacity *= 2;
    if (capacity > m_capacity) Rehash(capacity);
  }

  Value* Find(Key key) {
    if (key == Key()) return m_has_zero ? &m_zero : nullptr;
    if (m_capacity == 0) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.key == key) return &slot.value;
      if (slot.key == Key()) return nullptr;
    }
  }
  const Value* Find(Key key) const { return const_cast<FlatHashMap*>(this)->Find(key); }

  // The value of `key`, made when missing (then `made` is true).
  Value* Emplace(Key key, bool& made) {
    made = false;
    if (key == Key()) {
      made = !m_has_zero;
      m_has_zero = true;
      return &m_zero;
    }
    if (m_capacity == 0 || (m_size + 1) * 2 > m_capacity) Rehash(m_capacity == 0 ? 16 : m_capacity * 2);
    for (size_t i = Home(key);; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.key == key) return &slot.value;
      if (slot.key == Key()) {
        slot.key = key;
        ++m_size;
        made = true;
        return &slot.value;
      }
    }
  }

  // False when the key has no entry. The value is destroyed after the map
  // is whole again, so its destructor may use the map.
  bool Erase(Key key) {
    if (key == Key()) {
      if (!m_has_zero) return false;
      m_has_zero = false;
      [[maybe_unused]] Value gone(std::move(m_zero));
      m_zero = Value();
      return true;
    }
    if (m_capacity == 0) return false;
    size_t hole = Home(key);
    for (;; hole = (hole + 1) & m_mask) {
      if (m_slots[hole].key == key) break;
      if (m_slots[hole].key == Key()) return false;
    }
    [[maybe_unused]] Value gone(std::move(m_slots[hole].value));
    // Entries further along the run move back unless that passes their home.
    for (size_t next = (hole + 1) & m_mask;; next = (next + 1) & m_mask) {
      Slot& slot = m_slots[next];
      if (slot.key == Key()) break;
      const size_t home = Home(slot.key);
      const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (stays) continue;
      m_slots[hole].key = slot.key;
      m_slots[hole].value = std::move(slot.value);
      hole = next;
    }
    m_slots[hole].key = Key();
    m_slots[hole].value = Value();
    --m_size;
    return true;
  }

  // Calls visit(key, value) on every entry.
  template <class Visit>
  void ForEach(Visit&& visit) {
    if (m_has_zero) visit(Key(), m_zero);
    for (size_t i = 0; i < m_capacity; ++i) {
      if (m_slots[i].key != Key()) visit(m_slots[i].key, m_slots[i].value);
    }
  }

  // Calls test(key, value) on every entry, then erases those it was true for.
  template <class Test>
  void EraseIf(Test&& test) {
    std::vector<Key, QZMemoryObjectAllocator<Key>> doomed;
    ForEach([&](Key key, Value& value) {
      if (test(key, value)) doomed.push_back(key);
    });
    for (Key key : doomed) Erase(key);
  }

  // Drops every entry and the storage.
  void Clear() { Release(); }

 private:
  struct Slot {
    Key key = Key();
    Value value = Value();
  };

  // Keys near each other land near each other (messages made one after the
  // other, consecutive ids), so runs of such keys stay in few cache lines;
  // the high bits are folded in so that distant ranges spread.
  size_t Home(Key key) const {
    uint64_t bits;
    if constexpr (std::is_pointer_v<Key>) {
      bits = reinterpret_cast<uintptr_t>(key) >> 4;  // blocks are 16-byte aligned
    } else {
      bits = static_cast<uint64_t>(key);
    }
    return static_cast<size_t>(bits ^ (bits >> m_shift)) & m_mask;
  }

  void Rehash(size_t capacity) {
    Slot* fresh = static_cast<Slot*>(QZMemoryObject::allocate(capacity * sizeof(Slot)));
    AskForLargePages(fresh, capacity * sizeof(Slot));
    for (size_t i = 0; i < capacity; ++i) new (&fresh[i]) Slot();
    Slot* old = m_slots;
    const size_t oldCapacity = m_capacity;
    m_slots = fresh;
    m_capacity = capacity;
    m_mask = capacity - 1;
    m_shift = 0;
    for (size_t c = capacity; c > 1; c >>= 1) ++m_shift;
    for (size_t i = 0; i < oldCapacity; ++i) {
      Slot& slot = old[i];
      if (slot.key != Key()) {
        size_t j = Home(slot.key);
        while (m_slots[j].key != Key()) j = (j + 1) & m_mask;
        m_slots[j].key = slot.key;
        m_slots[j].value = std::move(slot.value);
      }
      slot.~Slot();
    }
    QZMemoryFuncFree(old);
  }

  // A large table is written all over at once: large pages spare the
  // system a fault per small page. Only whole 2 MB pages inside the block.
  static void AskForLargePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    if (bytes < 2 * kLarge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
  }

  void Release() {
    Slot* slots = m_slots;
    const size_t capacity = m_capacity;
    m_slots = nullptr;
    m_capacity = 0;
    m_mask = 0;
    m_size = 0;
    if (m_has_zero) {
      m_has_zero = false;
      [[maybe_unused]] Value gone(std::move(m_zero));
      m_zero = Value();
    }
    for (size_t i = 0; i < capacity; ++i) slots[i].~Slot();
    QZMemoryFuncFree(slots);
  }

  Slot* m_slots = nullptr;
  size_t m_capacity = 0;  // a power of two, or 0
  size_t m_mask = 0;
  unsigned int m_shift = 0;  // log2 of the capacity
  size_t m_size = 0;  // entries in m_slots
  bool m_has_zero = false;
  Value m_zero = Value();
};

}  // namespace qz::detail

#endif
