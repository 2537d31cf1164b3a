#ifndef QZ_SYSTEM_QZ_MEMORY_CONTAINERS_H
#define QZ_SYSTEM_QZ_MEMORY_CONTAINERS_H

// Standard containers over the shared allocator, with virtual destructors so
// that classes may derive from them. Not synchronised.

#include <deque>
#include <functional>
#include <map>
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

}  // namespace qz

#endif
