#ifndef QZ_SYSTEM_CPX_TUPLE_RECYCLER_H
#define QZ_SYSTEM_CPX_TUPLE_RECYCLER_H

// Writable tuples for a reader that makes one tuple per body or row it reads
// (the stream parsers). A tuple the recycler handed out is handed out again
// only once every other holder has dropped it: the reference count decides, so
// a tuple another holder still sees (on any thread) is never rewritten. Reusing
// one saves its allocation, its construction and the descriptor's count
// updates, which are atomic for a shared descriptor.
//
// The recycler keeps the tuples it handed out in a ring of at most kMaxKept
// and looks at them in turn: a taker that drops its tuples within kMaxKept
// reads gets them back. It keeps none with a buffer over kMaxKeptCapacity
// bytes and none whose descriptor has XML fields, and drops them all when it
// is cleared or destroyed. A recycler and its tuples are
// used by one thread at a time; a tuple given to another thread must be made
// thread-safe as usual, and is reused only after that thread drops it.

#include <cstdint>
#include <vector>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT CpxTupleRecycler {
 public:
  static constexpr size_t kMaxKept = 1024;
  static constexpr unsigned int kMaxKeptCapacity = 4096;

  CpxTupleRecycler() = default;
  // A copy starts empty: two recyclers never share a tuple.
  CpxTupleRecycler(const CpxTupleRecycler&) {}
  CpxTupleRecycler& operator=(const CpxTupleRecycler&) {
    Clear();
    return *this;
  }
  ~CpxTupleRecycler() = default;

  // What CpxTuple_Writable::Create(descriptor, 0, sizeHint) followed by
  // DeserializeBody(body, length) gives, in a tuple held by the caller and
  // this recycler only. Throws as those do; a failed read hands out nothing.
  Ptr<CpxTuple_Writable> Read(PtrView<const ControlMessage> descriptor, unsigned int sizeHint,
                              const unsigned char* body, unsigned int length) {
    // In line: a reused tuple costs the parser no further call but the read.
    if (CpxTuple_Writable* tuple = TakeTurn(descriptor)) {
      // Made by Create: a writable tuple of exactly this class.
      tuple->DeserializeBodyExact(body, length);
      return Ptr<CpxTuple_Writable>(tuple);
    }
    return ReadNew(descriptor, sizeHint, body, length);
  }
  // What CpxTuple_Writable::Create(descriptor, timestamp, sizeHint) gives (no
  // values, positive, room for at least the descriptor's minimum), in a tuple
  // held by the caller and this recycler only; for a reader that sets the
  // values one by one. Throws as Create does.
  Ptr<CpxTuple_Writable> Take(PtrView<const ControlMessage> descriptor, const int64_t& timestamp,
                              unsigned int sizeHint);
  // Drops every kept tuple (holders elsewhere keep theirs).
  void Clear();

 private:
  // The tuple at the turn when it may be reused for `descriptor` (the turn
  // then moves on), else null.
  CpxTuple_Writable* TakeTurn(PtrView<const ControlMessage> descriptor) {
    if (m_turn >= m_ring.size()) return nullptr;
    CpxTuple_Writable* tuple = m_ring[m_turn].Get();
    // Nobody else holds it, and it reads with this descriptor (a stream whose
    // schema was read again has a new one).
    if (!tuple->IsRefCountOne() || tuple->GetTD().Get() != descriptor.Get() ||
        tuple->GetBuffer().m_capacity > kMaxKeptCapacity) {
      return nullptr;
    }
    // Back to the plain count of a new tuple.
    if (tuple->IsThreadSafe()) tuple->MakeThreadUnSafe();
    if (++m_turn == m_ring.size()) m_turn = 0;
    return tuple;
  }
  // Read with a new tuple, kept for later reads.
  Ptr<CpxTuple_Writable> ReadNew(PtrView<const ControlMessage> descriptor, unsigned int sizeHint,
                                 const unsigned char* body, unsigned int length);
  // Keeps a new tuple: beside the others while the ring has room, else in
  // place of the one at the turn; the turn moves on.
  void Keep(const Ptr<CpxTuple_Writable>& tuple);

  std::vector<Ptr<CpxTuple_Writable>> m_ring;
  // The slot looked at next.
  size_t m_turn = 0;
};

}  // namespace qz

#endif
