#ifndef QZ_SYSTEM_CPX_TUPLE_LIST_H
#define QZ_SYSTEM_CPX_TUPLE_LIST_H

// Read-only lists of tuples addressed by position, the form in which the
// expression runtime takes its input tuples and gives its output tuples:
//   CpxTuplesList_OneTuple  a view of one borrowed tuple (size always 1)
//   CpxTuplesList_Vector    an owning vector of tuples, each entry with an
//                           estimate of the memory its tuple uses
// Positions are not checked: a caller keeps them below GetSize().
//
// A list is used by one thread at a time (plain count, no lock).

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT CpxTuplesList : public PtrTarget_Basic {
 public:
  CpxTuplesList() = default;
  // A copy starts with its own count at 0.
  CpxTuplesList(const CpxTuplesList&) = default;
  CpxTuplesList& operator=(const CpxTuplesList&) = default;
  ~CpxTuplesList() override = default;

  // The tuple at `pos` (borrowed; null where the list holds none).
  virtual PtrView<CpxTuple> GetObjectByPos(unsigned int pos) const = 0;
  virtual unsigned int GetSize() const = 0;
};

// Borrows its tuple: the tuple's owner keeps it alive while the list is used.
class QZ_SYSTEM_EXPORT CpxTuplesList_OneTuple : public CpxTuplesList {
 public:
  CpxTuplesList_OneTuple() = default;
  explicit CpxTuplesList_OneTuple(PtrView<CpxTuple> tuple) : m_tuple(tuple) {}
  CpxTuplesList_OneTuple(const CpxTuplesList_OneTuple&) = default;
  CpxTuplesList_OneTuple& operator=(const CpxTuplesList_OneTuple&) = default;

  // The tuple, whatever `pos`; null after ClearTuple.
  PtrView<CpxTuple> GetObjectByPos(unsigned int /*pos*/) const override { return m_tuple; }
  // 1, also while the tuple is null.
  unsigned int GetSize() const override { return 1; }

  void SetTuple(PtrView<CpxTuple> tuple) { m_tuple = tuple; }
  void ClearTuple() { m_tuple = PtrView<CpxTuple>(); }

 private:
  PtrView<CpxTuple> m_tuple;
};

// Holds a reference to each of its tuples. Copies share the tuples (each
// copy holds its own references) and copy the estimates as they stand.
class QZ_SYSTEM_EXPORT CpxTuplesList_Vector : public CpxTuplesList {
 public:
  struct TupleAndMemUsage {
    TupleAndMemUsage() = default;
    explicit TupleAndMemUsage(const Ptr<CpxTuple>& tuple) : m_tuple(tuple) {}

    Ptr<CpxTuple> m_tuple;  // may be null
    SizeEstimator m_estimator;  // averaging period 100
  };

  CpxTuplesList_Vector() = default;
  CpxTuplesList_Vector(const CpxTuplesList_Vector&) = default;
  CpxTuplesList_Vector& operator=(const CpxTuplesList_Vector&) = default;
  ~CpxTuplesList_Vector() override = default;

  PtrView<CpxTuple> GetObjectByPos(unsigned int pos) const override {
    return PtrView<CpxTuple>(m_entries[pos].m_tuple);
  }
  unsigned int GetSize() const override { return static_cast<unsigned int>(m_entries.size()); }

  // Appends an entry with a new reference to the tuple and an empty estimate.
  void AddObject(const Ptr<CpxTuple>& tuple) { m_entries.push_back(TupleAndMemUsage(tuple)); }
  // Entry `pos` takes the tuple and releases its old one; its estimate goes on
  // from its earlier values.
  void ReplaceObject(unsigned int pos, const Ptr<CpxTuple>& tuple) { m_entries[pos].m_tuple = tuple; }
  // Releases every tuple; the storage is kept.
  void RemoveAllObjects() { m_entries.clear(); }
  // Room for n entries; the list does not change.
  void Reserve(unsigned int n) { m_entries.reserve(n); }
  // Feeds the tuple's current buffer size (when the entry holds a tuple) to
  // the entry's estimate and returns the estimate: 0 while it was never fed,
  // else about the sizes seen plus 4.
  unsigned int GetMemoryUsageEstimate(unsigned int pos);

 private:
  QZMemoryVector<TupleAndMemUsage> m_entries;
};

}  // namespace qz

#endif
