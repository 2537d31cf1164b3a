#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_STORED_TUPLE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_STORED_TUPLE_H

// A tuple as a store keeps it: a reference to the tuple (which may be null)
// and a number the store gives it. The runtime never interprets the number; the
// ordered stored-tuple sets break ties of equal key values by it, as an
// unsigned 64-bit value.
//
// A value type: copies take their own reference to the tuple. Counts follow
// the tuple's own counting mode (plain until the tuple is made thread-safe).

#include <cstdint>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_ptr.h"

namespace qz {

class CpxStoredTuple {
 public:
  CpxStoredTuple() = default;
  CpxStoredTuple(PtrView<CpxTuple> tuple, uint64_t number) : m_tuple(tuple), m_number(number) {}

  const Ptr<CpxTuple>& GetTuple() const { return m_tuple; }
  PtrView<const CpxTuple> GetConstTuple() const { return PtrView<const CpxTuple>(m_tuple.Get()); }
  uint64_t GetNumber() const { return m_number; }

 private:
  Ptr<CpxTuple> m_tuple;
  uint64_t m_number = 0;
};

}  // namespace qz

#endif
