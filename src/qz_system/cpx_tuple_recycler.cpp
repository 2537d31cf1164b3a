#include "qz_system/cpx_tuple_recycler.h"

namespace qz {

Ptr<CpxTuple_Writable> CpxTupleRecycler::Read(PtrView<const ControlMessage> descriptor, unsigned int sizeHint,
                                              const unsigned char* body, unsigned int length) {
  if (m_turn < m_ring.size()) {
    CpxTuple_Writable* tuple = m_ring[m_turn].Get();
    // Nobody else holds it, and it reads with this descriptor (a stream whose
    // schema was read again has a new one).
    if (tuple->IsRefCountOne() && tuple->GetTD().Get() == descriptor.Get() &&
        tuple->GetBuffer().m_capacity <= kMaxKeptCapacity) {
      // Back to the plain count of a new tuple.
      if (tuple->IsThreadSafe()) tuple->MakeThreadUnSafe();
      // Made by Create: a writable tuple of exactly this class.
      tuple->CpxTuple_Writable::DeserializeBody(body, length);
      if (++m_turn == m_ring.size()) m_turn = 0;
      return Ptr<CpxTuple_Writable>(tuple);
    }
  }
  Ptr<CpxTuple_Writable> tuple = CpxTuple_Writable::Create(descriptor, 0, sizeHint);
  tuple->DeserializeBody(body, length);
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
