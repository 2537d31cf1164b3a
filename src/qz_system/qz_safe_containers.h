#ifndef QZ_SYSTEM_QZ_SAFE_CONTAINERS_H
#define QZ_SYSTEM_QZ_SAFE_CONTAINERS_H

// A list and a map that any thread may use, each serialised by its own
// re-entrant lock and telling registered listeners when objects are added or
// removed; and a sorted array of values for binary search (one thread at a
// time, no lock).
//
// The list and the map are always held by qz::Ptr (their destructors are
// protected): iterators keep a counted reference to their container. A live
// iterator holds its container's lock from construction to destruction, so
// every other thread waits while one thread iterates: keep loops short.
// Listeners run on the changing thread with the lock held; they may read or
// change the container (the lock is re-entrant).
//
// Misuse that the containers can see (reading or popping an empty list, a
// position at or beyond the size, an iterator of another container or at the
// end given to Remove) is logged at level Error and thrown as
// qz::ExceptionType.

#include <iterator>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_lock.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

namespace detail {

[[noreturn]] QZ_SYSTEM_EXPORT void ThrowEmptyContainer(const void* container, const char* operation);
[[noreturn]] QZ_SYSTEM_EXPORT void ThrowForeignIterator(const void* container);
[[noreturn]] QZ_SYSTEM_EXPORT void ThrowBadPosition(const void* container, unsigned position, unsigned size);

// An iterator that holds a reference to its container and the container's
// lock for its whole life. Belongs to the thread that made it.
template <class Container, class Position>
class LockingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = typename std::iterator_traits<Position>::value_type;
  using difference_type = typename std::iterator_traits<Position>::difference_type;
  using pointer = typename std::iterator_traits<Position>::pointer;
  using reference = typename std::iterator_traits<Position>::reference;

  // Refers to no container and holds no lock.
  LockingIterator() = default;
  LockingIterator(Container* container, Position position) : m_container(container), m_position(position) {
    m_container->Lock();
  }
  LockingIterator(const LockingIterator& other) : m_container(other.m_container), m_position(other.m_position) {
    if (m_container) m_container->Lock();
  }
  // Takes over the other's lock; the other is left without a container.
  LockingIterator(LockingIterator&& other) noexcept
      : m_container(std::move(other.m_container)), m_position(other.m_position) {}
  LockingIterator& operator=(const LockingIterator& other) {
    Ptr<Container> container = other.m_container;
    Position position = other.m_position;
    if (container) container->Lock();
    std::swap(m_container, container);
    m_position = position;
    if (container) container->Unlock();  // the former lock; its reference goes on return
    return *this;
  }
  LockingIterator& operator=(LockingIterator&& other) noexcept {
    if (this != &other) {
      Ptr<Container> former = std::move(m_container);
      m_container = std::move(other.m_container);
      m_position = other.m_position;
      if (former) former->Unlock();
    }
    return *this;
  }
  virtual ~LockingIterator() {
    if (m_container) {
      m_container->Unlock();
      m_container.Reset();
    }
  }

  LockingIterator& operator++() {
    ++m_position;
    return *this;
  }
  LockingIterator operator++(int) {
    LockingIterator old(*this);
    ++m_position;
    return old;
  }
  bool operator==(const LockingIterator& other) const {
    return m_container.Get() == other.m_container.Get() && (!m_container || m_position == other.m_position);
  }
  bool operator!=(const LockingIterator& other) const { return !(*this == other); }
  reference operator*() const { return *m_position; }
  pointer operator->() const { return &*m_position; }

  Container* GetContainer() const { return m_container.Get(); }
  const Position& GetPosition() const { return m_position; }

 private:
  Ptr<Container> m_container;
  Position m_position{};
};

// Calls `call` on every listener in registration order. Works on a copy of the
// registrations, so a listener may add or remove listeners meanwhile.
template <class Listener, class Call>
void NotifyEach(const std::list<Ptr<Listener>>& listeners, Call call) {
  const std::vector<Ptr<Listener>> snapshot(listeners.begin(), listeners.end());
  for (const Ptr<Listener>& listener : snapshot) call(*listener);
}

template <class Listener>
void RemoveFirst(std::list<Ptr<Listener>>& listeners, Listener* listener) {
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (it->Get() == listener) {
      Ptr<Listener> removed = std::move(*it);
      listeners.erase(it);
      return;
    }
  }
}

}  // namespace detail

// Told after objects were added to or before they are removed from a list;
// reads the list to learn what changed.
class QZ_SYSTEM_EXPORT ThreadSafeListListener : public virtual PtrTarget_MT {
 public:
  virtual void OnObjectsAdded() = 0;
  virtual void OnObjectsRemoved() = 0;
};

class QZ_SYSTEM_EXPORT ThreadSafeMapListener : public virtual PtrTarget_MT {
 public:
  virtual void OnObjectsAdded() = 0;
  virtual void OnObjectsRemoved() = 0;
};

// Every operation holds the list's lock for its duration. Values pass by value.
template <class T, class C = std::list<T>>
class ThreadSafeList : public PtrTarget_MT, public QZMemoryObject {
 public:
  using Iterator = detail::LockingIterator<ThreadSafeList, typename C::iterator>;
  using ConstIterator = detail::LockingIterator<const ThreadSafeList, typename C::const_iterator>;

  ThreadSafeList() = default;
  ThreadSafeList(const ThreadSafeList&) = delete;
  ThreadSafeList& operator=(const ThreadSafeList&) = delete;

  // For several operations as one (e.g. through qz::Lock); re-entrant.
  void Lock() const { m_lock.Lock(); }
  void Unlock() const { m_lock.Unlock(); }

  bool Empty() const {
    Guard guard(*this);
    return m_elements.empty();
  }
  unsigned GetSize() const {
    Guard guard(*this);
    return static_cast<unsigned>(m_elements.size());
  }
  // Throw on an empty list.
  T Front() const {
    Guard guard(*this);
    if (m_elements.empty()) detail::ThrowEmptyContainer(this, "Front");
    return m_elements.front();
  }
  T Back() const {
    Guard guard(*this);
    if (m_elements.empty()) detail::ThrowEmptyContainer(this, "Back");
    return m_elements.back();
  }

  // Listeners are told after the element is in place.
  void PushBack(T value) {
    Guard guard(*this);
    m_elements.push_back(std::move(value));
    NotifyObjectsAdded();
  }
  void PushFront(T value) {
    Guard guard(*this);
    m_elements.push_front(std::move(value));
    NotifyObjectsAdded();
  }
  // Listeners are told before the element goes. Throw on an empty list.
  T PopFront() {
    Guard guard(*this);
    if (m_elements.empty()) detail::ThrowEmptyContainer(this, "PopFront");
    NotifyObjectsRemoved();
    T value = std::move(m_elements.front());
    m_elements.pop_front();
    return value;
  }
  T PopBack() {
    Guard guard(*this);
    if (m_elements.empty()) detail::ThrowEmptyContainer(this, "PopBack");
    NotifyObjectsRemoved();
    T value = std::move(m_elements.back());
    m_elements.pop_back();
    return value;
  }
  // Tells the listeners also when the list is already empty.
  void Clear() {
    Guard guard(*this);
    NotifyObjectsRemoved();
    m_elements.clear();
  }
  // Removes the element at the iterator of this list; throws for an iterator
  // of another container or at the end.
  void Remove(Iterator it) {
    Guard guard(*this);
    if (it.GetContainer() != this || it.GetPosition() == m_elements.end()) detail::ThrowForeignIterator(this);
    NotifyObjectsRemoved();
    m_elements.erase(it.GetPosition());
  }

  ConstIterator Begin() const {
    Guard guard(*this);
    return ConstIterator(this, m_elements.begin());
  }
  ConstIterator End() const {
    Guard guard(*this);
    return ConstIterator(this, m_elements.end());
  }
  Iterator Begin() {
    Guard guard(*this);
    return Iterator(this, m_elements.begin());
  }
  Iterator End() {
    Guard guard(*this);
    return Iterator(this, m_elements.end());
  }

  // The list keeps a reference per registration; a listener registered twice
  // is told twice. RemoveListener drops the first registration, if any.
  void AddListener(ThreadSafeListListener* listener) {
    Guard guard(*this);
    m_listeners.push_back(Ptr<ThreadSafeListListener>(listener));
  }
  void RemoveListener(ThreadSafeListListener* listener) {
    Guard guard(*this);
    detail::RemoveFirst(m_listeners, listener);
  }

 protected:
  virtual ~ThreadSafeList() = default;

  void NotifyObjectsAdded() {
    Guard guard(*this);
    detail::NotifyEach(m_listeners, [](ThreadSafeListListener& listener) { listener.OnObjectsAdded(); });
  }
  void NotifyObjectsRemoved() {
    Guard guard(*this);
    detail::NotifyEach(m_listeners, [](ThreadSafeListListener& listener) { listener.OnObjectsRemoved(); });
  }

 private:
  using Guard = qz::Lock<const ThreadSafeList>;

  C m_elements;
  ReentrantMutex m_lock;
  std::list<Ptr<ThreadSafeListListener>> m_listeners;
};

// Every operation holds the map's lock for its duration.
template <class K, class V, class M = std::map<K, V>>
class ThreadSafeMap : public PtrTarget_MT, public QZMemoryObject {
 public:
  using Iterator = detail::LockingIterator<ThreadSafeMap, typename M::iterator>;
  using ConstIterator = detail::LockingIterator<const ThreadSafeMap, typename M::const_iterator>;

  ThreadSafeMap() = default;
  ThreadSafeMap(const ThreadSafeMap&) = delete;
  ThreadSafeMap& operator=(const ThreadSafeMap&) = delete;

  void Lock() const { m_lock.Lock(); }
  void Unlock() const { m_lock.Unlock(); }

  bool Empty() const {
    Guard guard(*this);
    return m_entries.empty();
  }
  unsigned GetSize() const {
    Guard guard(*this);
    return static_cast<unsigned>(m_entries.size());
  }

  // A copy of the value under `key`; a missing key gets an entry with the
  // empty value first (listeners are not told).
  V Get(const K& key) {
    Guard guard(*this);
    return m_entries[key];
  }
  // Listeners are told first, while the old value is still in place.
  void Set(const K& key, const V& value) {
    Guard guard(*this);
    NotifyObjectsAdded();
    m_entries.insert_or_assign(key, value);
  }
  // At the entry of `key`, or at the end.
  Iterator Find(const K& key) {
    Guard guard(*this);
    return Iterator(this, m_entries.find(key));
  }
  // Listeners are told before the entry goes; throws for an iterator of
  // another container or at the end.
  void Remove(Iterator it) {
    Guard guard(*this);
    if (it.GetContainer() != this || it.GetPosition() == m_entries.end()) detail::ThrowForeignIterator(this);
    NotifyObjectsRemoved();
    m_entries.erase(it.GetPosition());
  }
  // Tells the listeners also when the map is already empty.
  void Clear() {
    Guard guard(*this);
    NotifyObjectsRemoved();
    m_entries.clear();
  }

  ConstIterator Begin() const {
    Guard guard(*this);
    return ConstIterator(this, m_entries.begin());
  }
  ConstIterator End() const {
    Guard guard(*this);
    return ConstIterator(this, m_entries.end());
  }
  Iterator Begin() {
    Guard guard(*this);
    return Iterator(this, m_entries.begin());
  }
  Iterator End() {
    Guard guard(*this);
    return Iterator(this, m_entries.end());
  }

  void AddListener(ThreadSafeMapListener* listener) {
    Guard guard(*this);
    m_listeners.push_back(Ptr<ThreadSafeMapListener>(listener));
  }
  void RemoveListener(ThreadSafeMapListener* listener) {
    Guard guard(*this);
    detail::RemoveFirst(m_listeners, listener);
  }

 protected:
  virtual ~ThreadSafeMap() = default;

  void NotifyObjectsAdded() {
    Guard guard(*this);
    detail::NotifyEach(m_listeners, [](ThreadSafeMapListener& listener) { listener.OnObjectsAdded(); });
  }
  void NotifyObjectsRemoved() {
    Guard guard(*this);
    detail::NotifyEach(m_listeners, [](ThreadSafeMapListener& listener) { listener.OnObjectsRemoved(); });
  }

 private:
  using Guard = qz::Lock<const ThreadSafeMap>;

  M m_entries;
  ReentrantMutex m_lock;
  std::list<Ptr<ThreadSafeMapListener>> m_listeners;
};

// Values in ascending order; equal values may repeat. No lock: one thread at
// a time. Positions at or beyond the size throw.
template <class T>
class SortedArray {
 public:
  SortedArray() = default;
  SortedArray(const SortedArray&) = default;
  SortedArray& operator=(const SortedArray&) = default;
  virtual ~SortedArray() = default;

  // Inserts at the place FindObject gives: before an equal element it found.
  void AddObject(T value) {
    unsigned position;
    FindObject(value, position);
    m_values.insert(m_values.begin() + position, value);
  }
  // Binary search: true with `position` on an element equal to `value`, or
  // false with `position` where `value` would be inserted.
  bool FindObject(T value, unsigned& position) const {
    unsigned lo = 0;
    unsigned hi = static_cast<unsigned>(m_values.size());
    for (;;) {
      const unsigned mid = lo + (hi - lo) / 2;
      position = mid;
      if (lo >= hi) return false;
      if (m_values[mid] == value) return true;
      if (m_values[mid] < value) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  // Removes one element equal to `value`, if there is one.
  void RemoveObject(T value) {
    unsigned position;
    if (FindObject(value, position)) m_values.erase(m_values.begin() + position);
  }
  void RemoveObjectAtPos(unsigned position) {
    Check(position);
    m_values.erase(m_values.begin() + position);
  }
  T GetObjectW(unsigned position) {
    Check(position);
    return m_values[position];
  }
  const T& GetObjectW(unsigned position) const {
    Check(position);
    return m_values[position];
  }

  unsigned GetSize() const { return static_cast<unsigned>(m_values.size()); }
  bool Empty() const { return m_values.empty(); }
  // Keeps the capacity.
  void Clear() { m_values.clear(); }
  void Reserve(unsigned count) { m_values.reserve(count); }
  void Swap(SortedArray& other) { m_values.swap(other.m_values); }

 private:
  void Check(unsigned position) const {
    if (position >= m_values.size()) detail::ThrowBadPosition(this, position, GetSize());
  }

  std::vector<T> m_values;
};

// The instances the library exports.
extern template class ThreadSafeList<int, std::list<int>>;
extern template class ThreadSafeList<std::string, std::list<std::string>>;
extern template class ThreadSafeMap<std::string, std::string, std::map<std::string, std::string>>;
extern template class SortedArray<int>;

}  // namespace qz

#endif
