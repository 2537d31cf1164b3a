#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_CONTAINERS_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_CONTAINERS_ENGINE_H

// Containers of tuples whose hashing, equality and order come from a tuple key
// (cpx_tuple_key_engine.h):
//
//   CpxTuple_HashSet_Engine            hash set, one tuple per key value
//   CpxTuple_HashSetWithSize_Engine    the same, counting its elements itself
//   CpxTuple_HashMultiSet_Engine       hash multiset
//   CpxTuple_HashMap_Engine<T>         hash map, tuple key value -> T
//   CpxTuple_Set_WithKey               ordered set, key values ascending
//   CpxTuple_MultiSet_WithKey          ordered multiset
//   CpxStoredTuple_Set_WithKey         stored tuples by key value, then number
//   CpxStoredTuple_Set_WithKey_Reverse by key value descending, then number
//   CpxStoredTuple_Set_WithKey_ByValue         one stored tuple per key value
//   CpxStoredTuple_Set_WithKey_ByValue_Reverse the same, key values descending
//
// Each is the standard container over the shared allocator with functors built
// on the key given to its constructor; every functor holds its own reference,
// so a container keeps its key alive. A null key is accepted for a container
// never searched. Copies share the key and take their own references to the
// elements; destroying a container releases every element. Allocation failures
// are logged and thrown (the memory-limit message); nothing else is checked.
//
// Threads: no lock; one thread at a time uses a container. Containers on
// several threads may share a key.

#include <cstdint>
#include <utility>

#include "cpx_expressions/cpx_expression_engine/cpx_stored_tuple.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_key_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/qz_memory_containers.h"

namespace qz {

using KeyView_Engine = PtrView<const CpxTupleKey_Engine>;

class QZ_EXPRESSIONS_EXPORT CpxTuple_HashSet_Engine
    : public QZMemoryHashSet<Ptr<CpxTuple>, Hash_Tuple_WithKey, Equal_Tuple_WithKey> {
 public:
  CpxTuple_HashSet_Engine(KeyView_Engine key, unsigned int buckets)
      : QZMemoryHashSet(buckets, Hash_Tuple_WithKey(key), Equal_Tuple_WithKey(key)) {}
  CpxTuple_HashSet_Engine(const CpxTuple_HashSet_Engine&) = default;
  CpxTuple_HashSet_Engine& operator=(const CpxTuple_HashSet_Engine&) = default;
  ~CpxTuple_HashSet_Engine() override = default;
};

// Answers size() from its own count, kept by its insert, erase and clear,
// which hide the base's; empty() asks the table. Change it only through these.
class QZ_EXPRESSIONS_EXPORT CpxTuple_HashSetWithSize_Engine : public CpxTuple_HashSet_Engine {
 public:
  using Base = CpxTuple_HashSet_Engine;

  CpxTuple_HashSetWithSize_Engine(KeyView_Engine key, unsigned int buckets) : Base(key, buckets) {}
  CpxTuple_HashSetWithSize_Engine(const CpxTuple_HashSetWithSize_Engine&) = default;
  CpxTuple_HashSetWithSize_Engine& operator=(const CpxTuple_HashSetWithSize_Engine&) = default;
  ~CpxTuple_HashSetWithSize_Engine() override = default;

  // The element of the tuple's key value, and whether it is the tuple just put
  // in (false: an equal element was there, nothing changed).
  std::pair<iterator, bool> insert(const PtrView<CpxTuple>& tuple) {
    Ptr<CpxTuple> held(tuple);
    Base::reserve(Base::size() + 1);
    std::pair<iterator, bool> result = Base::insert(held);
    if (result.second) ++m_count;
    return result;
  }
  // The position must name an element; the count drops on every call.
  iterator erase(iterator position) {
    --m_count;
    return Base::erase(position);
  }
  iterator find(const PtrView<CpxTuple>& tuple) { return Base::find(Ptr<CpxTuple>(tuple)); }
  // Keeps the buckets.
  void clear() {
    m_count = 0;
    Base::clear();
  }
  unsigned int size() const { return m_count; }
  bool empty() const { return Base::empty(); }
  iterator begin() { return Base::begin(); }
  iterator end() { return Base::end(); }

 private:
  uint32_t m_count = 0;
};

class QZ_EXPRESSIONS_EXPORT CpxTuple_HashMultiSet_Engine
    : public QZMemoryHashMultiSet<Ptr<CpxTuple>, Hash_Tuple_WithKey, Equal_Tuple_WithKey> {
 public:
  CpxTuple_HashMultiSet_Engine(KeyView_Engine key, unsigned int buckets)
      : QZMemoryHashMultiSet(buckets, Hash_Tuple_WithKey(key), Equal_Tuple_WithKey(key)) {}
  CpxTuple_HashMultiSet_Engine(const CpxTuple_HashMultiSet_Engine&) = default;
  CpxTuple_HashMultiSet_Engine& operator=(const CpxTuple_HashMultiSet_Engine&) = default;
  ~CpxTuple_HashMultiSet_Engine() override = default;
};

template <class T>
class CpxTuple_HashMap_Engine : public QZMemoryHashMap<Ptr<CpxTuple>, T, Hash_Tuple_WithKey, Equal_Tuple_WithKey> {
  using Base = QZMemoryHashMap<Ptr<CpxTuple>, T, Hash_Tuple_WithKey, Equal_Tuple_WithKey>;

 public:
  CpxTuple_HashMap_Engine(KeyView_Engine key, unsigned int buckets)
      : Base(buckets, Hash_Tuple_WithKey(key), Equal_Tuple_WithKey(key)) {}
  CpxTuple_HashMap_Engine(const CpxTuple_HashMap_Engine&) = default;
  CpxTuple_HashMap_Engine& operator=(const CpxTuple_HashMap_Engine&) = default;
  ~CpxTuple_HashMap_Engine() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxTuple_Set_WithKey : public QZMemorySet<Ptr<CpxTuple>, Less_Tuple_WithKey> {
 public:
  explicit CpxTuple_Set_WithKey(KeyView_Engine key) : QZMemorySet(Less_Tuple_WithKey(key)) {}
  CpxTuple_Set_WithKey(const CpxTuple_Set_WithKey&) = default;
  CpxTuple_Set_WithKey& operator=(const CpxTuple_Set_WithKey&) = default;
  ~CpxTuple_Set_WithKey() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxTuple_MultiSet_WithKey : public QZMemoryMultiSet<Ptr<CpxTuple>, Less_Tuple_WithKey> {
 public:
  explicit CpxTuple_MultiSet_WithKey(KeyView_Engine key) : QZMemoryMultiSet(Less_Tuple_WithKey(key)) {}
  CpxTuple_MultiSet_WithKey(const CpxTuple_MultiSet_WithKey&) = default;
  CpxTuple_MultiSet_WithKey& operator=(const CpxTuple_MultiSet_WithKey&) = default;
  ~CpxTuple_MultiSet_WithKey() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxStoredTuple_Set_WithKey : public QZMemorySet<CpxStoredTuple, Less_Tuple_WithKey> {
 public:
  explicit CpxStoredTuple_Set_WithKey(KeyView_Engine key) : QZMemorySet(Less_Tuple_WithKey(key)) {}
  CpxStoredTuple_Set_WithKey(const CpxStoredTuple_Set_WithKey&) = default;
  CpxStoredTuple_Set_WithKey& operator=(const CpxStoredTuple_Set_WithKey&) = default;
  ~CpxStoredTuple_Set_WithKey() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxStoredTuple_Set_WithKey_Reverse
    : public QZMemorySet<CpxStoredTuple, LessReverse_Tuple_WithKey> {
 public:
  explicit CpxStoredTuple_Set_WithKey_Reverse(KeyView_Engine key) : QZMemorySet(LessReverse_Tuple_WithKey(key)) {}
  CpxStoredTuple_Set_WithKey_Reverse(const CpxStoredTuple_Set_WithKey_Reverse&) = default;
  CpxStoredTuple_Set_WithKey_Reverse& operator=(const CpxStoredTuple_Set_WithKey_Reverse&) = default;
  ~CpxStoredTuple_Set_WithKey_Reverse() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxStoredTuple_Set_WithKey_ByValue
    : public QZMemorySet<CpxStoredTuple, Less_CpxStoredTuple_ByValue_WithKey> {
 public:
  explicit CpxStoredTuple_Set_WithKey_ByValue(KeyView_Engine key)
      : QZMemorySet(Less_CpxStoredTuple_ByValue_WithKey(key)) {}
  CpxStoredTuple_Set_WithKey_ByValue(const CpxStoredTuple_Set_WithKey_ByValue&) = default;
  CpxStoredTuple_Set_WithKey_ByValue& operator=(const CpxStoredTuple_Set_WithKey_ByValue&) = default;
  ~CpxStoredTuple_Set_WithKey_ByValue() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxStoredTuple_Set_WithKey_ByValue_Reverse
    : public QZMemorySet<CpxStoredTuple, LessReverse_CpxStoredTuple_ByValue_WithKey> {
 public:
  explicit CpxStoredTuple_Set_WithKey_ByValue_Reverse(KeyView_Engine key)
      : QZMemorySet(LessReverse_CpxStoredTuple_ByValue_WithKey(key)) {}
  CpxStoredTuple_Set_WithKey_ByValue_Reverse(const CpxStoredTuple_Set_WithKey_ByValue_Reverse&) = default;
  CpxStoredTuple_Set_WithKey_ByValue_Reverse& operator=(const CpxStoredTuple_Set_WithKey_ByValue_Reverse&) = default;
  ~CpxStoredTuple_Set_WithKey_ByValue_Reverse() override = default;
};

}  // namespace qz

#endif
