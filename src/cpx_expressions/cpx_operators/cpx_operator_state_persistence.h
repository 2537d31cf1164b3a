#ifndef CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATOR_STATE_PERSISTENCE_H
#define CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATOR_STATE_PERSISTENCE_H

// Whole tuples kept by an operator state (the previous values of a group,
// say), stored as references into the persistent message cache: the cache
// stores each tuple once, the state one record per element.
//
// An element's record lies under the binding's prefix (the state key and the
// int value id that names the kept tuples):
//   key    prefix, then the element's sequence number, 8 bytes big-endian
//          (so the records of one prefix sort in sequence order)
//   value  the cache id of the element's tuple, 8 bytes little-endian
//
// A binding is unbound (default) until its state binds it with a prefix, a
// batch and a cache; its owner writes nothing while it is unbound. Writing
// members add to the bound batch; LoadElement runs only while the cache's
// restore window is open.
//
// Failures are logged at level Error and thrown as qz::ExceptionType: the
// block failures of the storage records (named value "BlockNum": the prefix
// block count for the key, 0 for the value), the cache's ("cannot find
// message_id", "cannot cast address to correct type",
// "RemoveMessage called on message before AddMessage"), and "persistent
// binding of kept tuples is not bound" for a write or load without cache.
//
// Threads: used by the thread that executes or restores the owning state.

#include <cstdint>

#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_ptr.h"

namespace qz {

// A kept value and the number its owner gave it when it was added. Copies
// share the value.
template <class T>
struct QZStoredElement {
  QZStoredElement() = default;
  QZStoredElement(const T& value, unsigned long long sequence) : m_value(value), m_sequence(sequence) {}

  T m_value;
  unsigned long long m_sequence = 0;
};

class QZ_EXPRESSIONS_EXPORT StoredElementsPersistence {
 public:
  using Element = QZStoredElement<Ptr<const CpxTuple>>;
  using Elements = QZMemoryDeque<Element>;

  // Unbound.
  StoredElementsPersistence() = default;
  // Bound: a copy of the prefix, references to the batch and the cache.
  StoredElementsPersistence(const CpxPersistentStorageKey& prefix, PtrView<CpxPersistentStorageBatch> batch,
                            PtrView<CpxPersistentMessageCache> cache);
  StoredElementsPersistence(const StoredElementsPersistence& other);
  StoredElementsPersistence& operator=(const StoredElementsPersistence& other);
  ~StoredElementsPersistence();

  bool IsBound() const { return bool(m_batch); }
  PtrView<CpxPersistentStorageBatch> GetBatch() const { return PtrView<CpxPersistentStorageBatch>(m_batch.Get()); }
  const CpxPersistentStorageKey& GetPrefix() const { return m_key; }

  // Holds the element's tuple in the cache and puts the element's record.
  void SaveElement(const Element& element) const;
  // Lets the cache go of the element's tuple and deletes its record.
  void EraseElement(const Element& element) const;
  // Lets the cache go of the tuples of [first, last), in order, then queues
  // one DelAll of the prefix (also for an empty range).
  void EraseAll(Elements::const_iterator first, Elements::const_iterator last) const;
  // The element of a restored record, its tuple held once more in the cache.
  Element LoadElement(PtrView<CpxPersistentStorageMessage_Put> record) const;

 private:
  void RequireCache() const;

  Ptr<CpxPersistentStorageBatch> m_batch;
  Ptr<CpxPersistentMessageCache> m_cache;
  CpxPersistentStorageKey m_key;
  uint32_t m_prefix_blocks = 0;
};

}  // namespace qz

#endif
