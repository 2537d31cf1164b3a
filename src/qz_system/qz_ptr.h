#ifndef QZ_SYSTEM_QZ_PTR_H
#define QZ_SYSTEM_QZ_PTR_H

// Intrusive reference counting: every shared object carries its own count and
// is deleted through its virtual destructor by the holder that drops the last
// reference. Also the atomic helpers for plain counters, the spin lock, the
// do-nothing mutex and the thread-use markers.

#include <atomic>
#include <cstdint>
#include <utility>

#include "qz_system/qz_system_export.h"

namespace qz {

// Atomic helpers for plain counters. Increment and decrement return the new
// value, exchange returns the previous one.
inline int32_t AtomicRead(const std::atomic<int32_t>& word) { return word.load(std::memory_order_acquire); }
inline int32_t AtomicExchange(std::atomic<int32_t>& word, int32_t value) { return word.exchange(value); }
inline int32_t AtomicIncrement(std::atomic<int32_t>& word) { return word.fetch_add(1) + 1; }
inline int32_t AtomicDecrement(std::atomic<int32_t>& word) { return word.fetch_sub(1) - 1; }
inline int64_t AtomicRead(const std::atomic<int64_t>& word) { return word.load(std::memory_order_acquire); }
inline int64_t AtomicExchange(std::atomic<int64_t>& word, int64_t value) { return word.exchange(value); }
inline int64_t AtomicIncrement(std::atomic<int64_t>& word) { return word.fetch_add(1) + 1; }
// Stores `desired` when the word equals `expected` and returns true; otherwise
// returns false with `expected` set to the value found.
inline bool AtomicCompareExchange(std::atomic<int64_t>& word, int64_t& expected, int64_t desired) {
  return word.compare_exchange_strong(expected, desired);
}

// Markers of how an object may be shared. No state, no cost.
class SingleThreadObject {
 public:
  void SetThread() const {}
};

class MultyThreadObject {
 public:
  void SetModifyMode(bool) const {}
  bool GetModifyMode() const { return true; }
};

// Count base of objects used by one thread at a time (plain count).
class QZ_SYSTEM_EXPORT PtrTarget_Basic {
 public:
  PtrTarget_Basic() = default;
  PtrTarget_Basic(const PtrTarget_Basic&) {}  // a copy has no owners yet
  PtrTarget_Basic& operator=(const PtrTarget_Basic&) { return *this; }
  virtual ~PtrTarget_Basic() = default;

  void AddRef() const { ++m_count; }
  void Release() const {
    if (m_count-- == 1) delete this;
  }
  bool IsRefCountOne() const { return m_count == 1; }

 private:
  mutable int32_t m_count = 0;
};

// Count base of objects shared between threads: any number of threads may add
// and drop references at once; exactly one deletes the object.
class QZ_SYSTEM_EXPORT PtrTarget_MT {
 public:
  PtrTarget_MT() = default;
  PtrTarget_MT(const PtrTarget_MT&) {}
  PtrTarget_MT& operator=(const PtrTarget_MT&) { return *this; }
  virtual ~PtrTarget_MT() = default;

  void AddRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool IsRefCountOne() const { return m_count.load(std::memory_order_acquire) == 1; }

 private:
  mutable std::atomic<int32_t> m_count{0};
};

// Count base of objects built by one thread and later handed to others: the
// count is plain until MakeThreadSafe, which must be called before the object
// is published to another thread.
class QZ_SYSTEM_EXPORT PtrTarget_Smart {
 public:
  PtrTarget_Smart() = default;
  PtrTarget_Smart(const PtrTarget_Smart&) {}
  PtrTarget_Smart& operator=(const PtrTarget_Smart&) { return *this; }
  virtual ~PtrTarget_Smart() = default;

  virtual void MakeThreadSafe() { m_thread_safe = true; }
  // Goes back to plain counting only for the sole holder (count 1).
  virtual void MakeThreadUnSafe() {
    if (IsRefCountOne()) m_thread_safe = false;
  }
  bool IsThreadSafe() const { return m_thread_safe; }

  void AddRef() const {
    if (m_thread_safe) {
      m_count.fetch_add(1, std::memory_order_relaxed);
    } else {
      m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  void Release() const {
    int32_t before;
    if (m_thread_safe) {
      before = m_count.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      before = m_count.load(std::memory_order_relaxed);
      m_count.store(before - 1, std::memory_order_relaxed);
    }
    if (before == 1) delete this;
  }
  bool IsRefCountOne() const { return m_count.load(std::memory_order_acquire) == 1; }

 private:
  mutable std::atomic<int32_t> m_count{0};
  bool m_thread_safe = false;
};

template <class T>
class Ptr;

// Borrowing pointer: never changes a count; valid while some owner lives.
template <class T>
class PtrView {
 public:
  PtrView() = default;
  PtrView(T* p) : m_p(p) {}  // NOLINT: implicit by design
  template <class U>
  PtrView(const PtrView<U>& other) : m_p(other.Get()) {}  // NOLINT
  template <class U>
  PtrView(const Ptr<U>& owner) : m_p(owner.Get()) {}  // NOLINT

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// Owning pointer: holds exactly one reference to its object while not empty.
// Not synchronised itself: one Ptr must not be written and read concurrently.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(T* p) : m_p(p) {  // NOLINT: implicit by design
    if (m_p) m_p->AddRef();
  }
  Ptr(const PtrView<T>& view) : Ptr(view.Get()) {}  // NOLINT
  Ptr(const Ptr& other) : Ptr(other.m_p) {}
  Ptr(Ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U>
  Ptr(const Ptr<U>& other) : Ptr(other.Get()) {}  // NOLINT
  template <class U>
  Ptr(Ptr<U>&& other) noexcept : m_p(other.Detach()) {}  // NOLINT
  ~Ptr() { Reset(); }

  // The new object gains its reference before the old one loses its own, so
  // assigning the held object to itself keeps it alive.
  Ptr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(m_p, p);
    if (old) old->Release();
    return *this;
  }
  Ptr& operator=(const Ptr& other) { return *this = other.m_p; }
  Ptr& operator=(const PtrView<T>& view) { return *this = view.Get(); }
  Ptr& operator=(Ptr&& other) noexcept {
    T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
    if (old) old->Release();
    return *this;
  }

  // Empties the pointer before releasing, so code run by the object's
  // destructor that reaches this Ptr sees it empty.
  void Reset() {
    if (T* old = std::exchange(m_p, nullptr)) old->Release();
  }
  void Release() { Reset(); }
  // Hands the reference to the caller without releasing it.
  T* Detach() { return std::exchange(m_p, nullptr); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // A view of the same object when it is a U, else an empty view.
  template <class U>
  PtrView<U> DynamicCast() const {
    return PtrView<U>(dynamic_cast<U*>(m_p));
  }

 private:
  T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const Ptr<T>& a, const Ptr<U>& b) { return a.Get() == b.Get(); }
template <class T, class U>
bool operator==(const Ptr<T>& a, const PtrView<U>& b) { return a.Get() == b.Get(); }
template <class T, class U>
bool operator==(const PtrView<T>& a, const PtrView<U>& b) { return a.Get() == b.Get(); }
template <class T>
bool operator==(const Ptr<T>& a, std::nullptr_t) { return a.Get() == nullptr; }
template <class T>
bool operator==(const PtrView<T>& a, std::nullptr_t) { return a.Get() == nullptr; }
template <class T, class U>
bool operator<(const Ptr<T>& a, const Ptr<U>& b) { return a.Get() < b.Get(); }

// Makes an object of a type without a count of its own (a standard stream,
// say) holdable by Ptr by adding the count of Base.
template <class T, class Base = PtrTarget_Basic>
class PtrAdapter : public T, public Base {
 public:
  using T::T;
};

// A lock for very short sections: waiting threads yield between tries.
// Has no owner: Unlock from any thread frees it.
class QZ_SYSTEM_EXPORT SpinLock {
 public:
  SpinLock() = default;
  bool TryLock() { return m_word.exchange(1, std::memory_order_acquire) == 0; }
  void Lock();
  void Unlock() { m_word.exchange(0, std::memory_order_release); }
  bool IsLocked() const { return m_word.load(std::memory_order_relaxed) == 1; }

 private:
  SpinLock(const SpinLock&) {}
  SpinLock& operator=(const SpinLock&) { return *this; }
  std::atomic<int32_t> m_word{0};
};

// The lock policy of registries that need no locking.
class NoOpMutex {
 public:
  void Lock() const {}
  void Unlock() const {}
};

}  // namespace qz

#endif
