#include "qz_system/cpx_tuple_recycler.h"

namespace qz {

Ptr<CpxTuple_Writable> CpxTupleRecycler::ReadNew(PtrView<const ControlMessage> descriptor, unsigned int sizeHint,
                                                 const unsigned char* body, unsigned int length) {
  Ptr<CpxTuple_Writable> tuple = CpxTuple_Writable::Create(descriptor, 0, sizeHint);
  tuple->DeserializeBodyExact(body, length);
  Keep(tuple);
  return tuple;
}

Ptr<CpxTuple_Writable> CpxTupleRecycler::Take(PtrView<const ControlMessage> descriptor, const int64_t& timestamp,
                                              unsigned int sizeHint) {
  if (CpxTuple_Writable* tuple = TakeTurn(descriptor)) {
    // As Create leaves it: no values, positive, the given time. The ring
    // keeps no tuple with XML fields, so clearing the index is enough.
    tuple->ClearIndexes();
    tuple->CpxTuple::SetTupleType(Message::TupleType_Positive);
    tuple->Message::SetTimestamp(timestamp);
    return Ptr<CpxTuple_Writable>(tuple);
  }
  Ptr<CpxTuple_Writable> tuple = CpxTuple_Writable::Create(descriptor, timestamp, sizeHint);
  Keep(tuple);
  return tuple;
}

void CpxTupleRecycler::Keep(const Ptr<CpxTuple_Writable>& tuple) {
  // The tuple at the turn is still held: the turn moves on, so one tuple held
  // for long does not keep the others from coming back.
  if (tuple->GetBuffer().m_capacity <= kMaxKeptCapacity && !tuple->GetTD()->HasDynamicFields()) {
    if (m_ring.size() < kMaxKept) {
      m_ring.push_back(tuple);
    } else {
      m_ring[m_turn] = tuple;
    }
  }
  if (!m_ring.empty() && ++m_turn >= m_ring.size()) m_turn = 0;
}

void CpxTupleRecycler::Clear() {
  m_ring.clear();
  m_turn = 0;
}

}  // namespace qz
