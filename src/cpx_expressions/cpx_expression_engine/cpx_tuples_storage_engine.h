#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLES_STORAGE_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLES_STORAGE_ENGINE_H

// The store of a named window that a host lends to operators
// (CpxExpressionContextParent_Engine::FindTuplesStorage), and cursors over the
// tuples of a store. The system holds no store of its own: hosts that embed
// the runtime implement them. One ready-made cursor walks a single tuple.

#include <cstdint>

#include "cpx_expressions/cpx_expression_engine/cpx_stored_tuple.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"

namespace qz {

class CpxTuplesStorageCursor;

// A store of tuples. Thread-shared count; every operation is const. The
// runtime calls GetTupleDescriptor while it validates an operator and the
// tuple lookups on the thread that executes the evaluator. Which tuples a store
// holds for a row, in which order it counts them and from which origin, and
// what lies outside the store, are the store's; null means nothing to return.
class QZ_EXPRESSIONS_EXPORT CpxTuplesStorage : public virtual PtrTarget_MT {
 public:
  CpxTuplesStorage() = default;
  // A copy has its own count.
  CpxTuplesStorage(const CpxTuplesStorage&) : PtrTarget_MT() {}
  CpxTuplesStorage& operator=(const CpxTuplesStorage&) { return *this; }
  ~CpxTuplesStorage() override = default;

  // The descriptor of the stored tuples, or null. The tuples the lookups
  // return follow it.
  virtual Ptr<const CpxTupleDescriptor> GetTupleDescriptor() const = 0;
  // How many tuples the store holds for the row.
  virtual int GetTuplesNumber(PtrView<CpxTuple> row) const = 0;
  // A cursor over the tuples the store holds for the row, or null.
  virtual Ptr<CpxTuplesStorageCursor> CreateCursor(PtrView<CpxTuple> row) const = 0;
  // The tuple at position n counted from the first / the last of the tuples
  // held for the row, or null.
  virtual Ptr<CpxTuple> GetFirstTuple(PtrView<CpxTuple> row, int n) const = 0;
  virtual Ptr<CpxTuple> GetLastTuple(PtrView<CpxTuple> row, int n) const = 0;
};

// A position among the tuples of a store. Single thread; a copy has its own
// count.
class QZ_EXPRESSIONS_EXPORT CpxTuplesStorageCursor : public QZMemoryObject, public PtrTarget_Basic {
 public:
  CpxTuplesStorageCursor() = default;
  CpxTuplesStorageCursor(const CpxTuplesStorageCursor&) : QZMemoryObject(), PtrTarget_Basic() {}
  CpxTuplesStorageCursor& operator=(const CpxTuplesStorageCursor&) { return *this; }
  ~CpxTuplesStorageCursor() override = default;

  // The stored tuple at the cursor.
  virtual const CpxStoredTuple& GetCurrentTuple() const = 0;
  // Removes the tuple at the cursor from the store; true when one went.
  virtual bool RemoveCurrentTuple() = 0;
  virtual bool HasCurrentTuple() const = 0;
  // Whether the store holds any tuple.
  virtual bool HasTuples() const = 0;
  // True when the cursor then stands on a tuple.
  virtual bool MoveToFirstTuple() = 0;
  virtual bool MoveToNextTuple() = 0;
};

// A cursor over one tuple (number 0): on it after construction and
// MoveToFirstTuple, past it after MoveToNextTuple. Removes nothing.
class QZ_EXPRESSIONS_EXPORT CpxTuplesStorageCursor_OneTuple : public CpxTuplesStorageCursor {
 public:
  explicit CpxTuplesStorageCursor_OneTuple(PtrView<CpxTuple> tuple) : m_tuple(tuple, 0) {}
  CpxTuplesStorageCursor_OneTuple(const CpxTuplesStorageCursor_OneTuple&) = default;
  CpxTuplesStorageCursor_OneTuple& operator=(const CpxTuplesStorageCursor_OneTuple&) = default;
  ~CpxTuplesStorageCursor_OneTuple() override = default;

  // The tuple, also past it.
  const CpxStoredTuple& GetCurrentTuple() const override { return m_tuple; }
  bool RemoveCurrentTuple() override { return false; }
  bool HasCurrentTuple() const override { return m_current; }
  // False for a cursor over a null tuple.
  bool HasTuples() const override { return static_cast<bool>(m_tuple.GetTuple()); }
  bool MoveToFirstTuple() override {
    m_current = true;
    return HasCurrentTuple();
  }
  bool MoveToNextTuple() override {
    m_current = false;
    return false;
  }

 private:
  CpxStoredTuple m_tuple;
  bool m_current = true;
};

}  // namespace qz

#endif
