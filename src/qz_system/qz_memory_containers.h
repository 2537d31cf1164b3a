#ifndef QZ_SYSTEM_QZ_MEMORY_CONTAINERS_H
#define QZ_SYSTEM_QZ_MEMORY_CONTAINERS_H

// Standard containers over the shared allocator, with virtual destructors so
// that classes may derive from them. Not synchronised.

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qz_system/qz_memory.h"

namespace qz {

// Adds the system's method names to a standard sequence container.
template <class Std>
class QZMemoryContainer : public Std {
 public:
  using Std::Std;
  QZMemoryContainer() = default;
  QZMemoryContainer(const QZMemoryContainer&) = default;
  QZMemoryContainer& operator=(const QZMemoryContainer&) = default;
  virtual ~QZMemoryContainer() = default;

  bool IsEmpty() const { return this->empty(); }
  size_t GetSize() const { return this->size(); }
  auto GetBeginIterator() { return this->begin(); }
  auto GetBeginIterator() const { return this->begin(); }
  auto GetEndIterator() { return this->end(); }
  auto GetEndIterator() const { return this->end(); }
  auto& GetFront() { return this->front(); }
  const auto& GetFront() const { return this->front(); }
  auto& GetBack() { return this->back(); }
  const auto& GetBack() const { return this->back(); }
  void PushBack(const typename Std::value_type& value) { this->push_back(value); }
  void PopBack() { this->pop_back(); }
  auto Erase(typename Std::iterator position) { return this->erase(position); }
  auto Erase(typename Std::iterator first, typename Std::iterator last) { return this->erase(first, last); }
  auto Insert(typename Std::iterator position, const typename Std::value_type& value) {
    return this->insert(position, value);
  }
  // Releases every element; a vector keeps its storage.
  void Clear() { this->clear(); }
};

template <class T>
using QZMemoryVector = QZMemoryContainer<std::vector<T, QZMemoryObjectAllocator<T>>>;

template <class T>
using QZMemoryDeque = QZMemoryContainer<std::deque<T, QZMemoryObjectAllocator<T>>>;

template <class K, class V, class Compare = std::less<K>>
class QZMemoryMap : public std::map<K, V, Compare, QZMemoryObjectAllocator<std::pair<const K, V>>> {
 public:
  using Base = std::map<K, V, Compare, QZMemoryObjectAllocator<std::pair<const K, V>>>;
  using Base::Base;
  QZMemoryMap() = default;
  QZMemoryMap(const QZMemoryMap&) = default;
  QZMemoryMap& operator=(const QZMemoryMap&) = default;
  virtual ~QZMemoryMap() = default;
};

// Ordered sets: built from nothing (a default comparator), from a comparator,
// or by copy.
template <class T, class Compare = std::less<T>>
class QZMemorySet : public std::set<T, Compare, QZMemoryObjectAllocator<T>> {
 public:
  using Base = std::set<T, Compare, QZMemoryObjectAllocator<T>>;
  using Base::Base;
  QZMemorySet() = default;
  explicit QZMemorySet(const Compare& compare) : Base(compare) {}
  QZMemorySet(const QZMemorySet&) = default;
  QZMemorySet& operator=(const QZMemorySet&) = default;
  virtual ~QZMemorySet() = default;
};

template <class T, class Compare = std::less<T>>
class QZMemoryMultiSet : public std::multiset<T, Compare, QZMemoryObjectAllocator<T>> {
 public:
  using Base = std::multiset<T, Compare, QZMemoryObjectAllocator<T>>;
  using Base::Base;
  QZMemoryMultiSet() = default;
  explicit QZMemoryMultiSet(const Compare& compare) : Base(compare) {}
  QZMemoryMultiSet(const QZMemoryMultiSet&) = default;
  QZMemoryMultiSet& operator=(const QZMemoryMultiSet&) = default;
  virtual ~QZMemoryMultiSet() = default;
};

// Hash containers: built from a bucket count (default functors), from a
// bucket count with the hash and equality functors, or by copy.
template <class T, class Hash = std::hash<T>, class Equal = std::equal_to<T>>
class QZMemoryHashSet : public std::unordered_set<T, Hash, Equal, QZMemoryObjectAllocator<T>> {
 public:
  using Base = std::unordered_set<T, Hash, Equal, QZMemoryObjectAllocator<T>>;
  using Base::Base;
  explicit QZMemoryHashSet(size_t buckets = 0) : Base(buckets) {}
  QZMemoryHashSet(size_t buckets, const Hash& hash, const Equal& equal) : Base(buckets, hash, equal) {}
  QZMemoryHashSet(const QZMemoryHashSet&) = default;
  QZMemoryHashSet& operator=(const QZMemoryHashSet&) = default;
  virtual ~QZMemoryHashSet() = default;
};

template <class T, class Hash = std::hash<T>, class Equal = std::equal_to<T>>
class QZMemoryHashMultiSet : public std::unordered_multiset<T, Hash, Equal, QZMemoryObjectAllocator<T>> {
 public:
  using Base = std::unordered_multiset<T, Hash, Equal, QZMemoryObjectAllocator<T>>;
  using Base::Base;
  explicit QZMemoryHashMultiSet(size_t buckets = 0) : Base(buckets) {}
  QZMemoryHashMultiSet(size_t buckets, const Hash& hash, const Equal& equal) : Base(buckets, hash, equal) {}
  QZMemoryHashMultiSet(const QZMemoryHashMultiSet&) = default;
  QZMemoryHashMultiSet& operator=(const QZMemoryHashMultiSet&) = default;
  virtual ~QZMemoryHashMultiSet() = default;
};

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
class QZMemoryHashMap
    : public std::unordered_map<K, V, Hash, Equal, QZMemoryObjectAllocator<std::pair<const K, V>>> {
 public:
  using Base = std::unordered_map<K, V, Hash, Equal, QZMemoryObjectAllocator<std::pair<const K, V>>>;
  using Base::Base;
  explicit QZMemoryHashMap(size_t buckets = 0) : Base(buckets) {}
  QZMemoryHashMap(size_t buckets, const Hash& hash, const Equal& equal) : Base(buckets, hash, equal) {}
  QZMemoryHashMap(const QZMemoryHashMap&) = default;
  QZMemoryHashMap& operator=(const QZMemoryHashMap&) = default;
  virtual ~QZMemoryHashMap() = default;
};

}  // namespace qz

#endif
