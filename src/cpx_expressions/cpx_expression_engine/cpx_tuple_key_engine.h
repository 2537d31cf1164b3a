#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_KEY_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_TUPLE_KEY_ENGINE_H

// The runtime's tuple key (the document key of cpx_tuple_key.h over the
// runtime's bundle) and what the runtime does with keys: hash, compare and
// order tuples by the key's fields. A context's group-by key and every keyed
// container of cpx_tuple_containers_engine.h go through these.
//
// Hashing reads of each key field only what comparing it reads, so two tuples
// equal by key always hash alike:
//   boolean          1 when the byte is 1, else 0 (any other byte reads false)
//   float            -0 as +0, every NaN as one NaN; nothing at all once a
//                    comparison tolerance is set (CpxTupleField_Float::SetEpsilon)
//   string           the text up to its first zero byte
//   blob             the data bytes
//   XML, unknown     nothing (their comparison does not follow the bytes)
//   other numbers    the value's bytes
// A null field adds nothing. GetHash folds those bytes as h * 5 + b (32 bits,
// no separation between fields); the containers' hash (Hash_Tuple_WithKey)
// runs the same bytes through a 64-bit mixing hash instead. No hash is stored.
//
// Comparing by key (CompareByKey): field i of a's key against field i of b's
// key, for the fields both keys have; only a's key gives the directions, a
// descending field swapping the operands (so nulls change sides too); the
// first field that differs gives the result unchanged. The NullCompare rule
// places a field without value after (NullLast) or before (NullFirst) every
// value. Tuples passed with a key must have a field at each of its positions.
//
// Failures are logged at level Error and thrown as qz::ExceptionType; besides
// the document key's, EnsureValid throws "{ObjectType} is not specified."
// ("Tuple Descriptor") followed by "{ObjectType} is not valid." ("Tuple Key")
// in one exception for a key without descriptor.
//
// Threads: keys are shared through atomic counts. Hashing, comparing and the
// function objects keep no state and may run on any thread, over keys nobody
// changes meanwhile.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_parent_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_stored_tuple.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple.h"
#include "qz_xml_parser/expression/cpx_tuple_key.h"

namespace qz {

class QZ_EXPRESSIONS_EXPORT CpxTupleKey_Engine : public CpxTupleKey<CpxExpressionTypes_Engine> {
 public:
  using NullCompare = CpxTuple::NullCompare;

  // No descriptor, no fields; the locator (may be empty) resolves the
  // descriptor's name when the key is read.
  explicit CpxTupleKey_Engine(const Alias<CpxObjectsLocator_Engine>& parent = Alias<CpxObjectsLocator_Engine>());
  CpxTupleKey_Engine(const CpxTupleKey_Engine& other);
  CpxTupleKey_Engine& operator=(const CpxTupleKey_Engine& other) = default;
  ~CpxTupleKey_Engine() override;

  // The descriptor's own check; without descriptor "Tuple Descriptor is not
  // specified." then "Tuple Key is not valid.", both logged, in one exception.
  void EnsureValid() const override;

  // h * 5 + b over the key fields' bytes (see above); 0 for a key without
  // fields.
  static unsigned int GetHash(PtrView<const CpxTuple> tuple, PtrView<const CpxTupleKey_Engine> key);
  static unsigned int GetHash(const CpxStoredTuple& tuple, PtrView<const CpxTupleKey_Engine> key);
  // The same bytes through a 64-bit mixing hash.
  static uint64_t GetStrongHash(PtrView<const CpxTuple> tuple, PtrView<const CpxTupleKey_Engine> key);

  // Negative, 0 or positive as a orders before, with or after b; 0 for the
  // same tuple under the same key.
  static int CompareByKey(PtrView<const CpxTuple> a, PtrView<const CpxTupleKey_Engine> keyA, PtrView<const CpxTuple> b,
                          PtrView<const CpxTupleKey_Engine> keyB, NullCompare rule);
  // The tuples by key, then the numbers (smaller first).
  static int CompareByKey(const CpxStoredTuple& a, PtrView<const CpxTupleKey_Engine> keyA, const CpxStoredTuple& b,
                          PtrView<const CpxTupleKey_Engine> keyB, NullCompare rule);
  // The tuples by key reversed, then the numbers (smaller first still).
  static int CompareReverseByKey(const CpxStoredTuple& a, PtrView<const CpxTupleKey_Engine> keyA,
                                 const CpxStoredTuple& b, PtrView<const CpxTupleKey_Engine> keyB, NullCompare rule);
};

// ---- Function objects over one key (held by counted reference; copies share
// it). Each must have a key when called.

class QZ_EXPRESSIONS_EXPORT KeyHolder_WithKey {
 public:
  KeyHolder_WithKey() = default;
  explicit KeyHolder_WithKey(PtrView<const CpxTupleKey_Engine> key) : m_key(key) {}
  PtrView<const CpxTupleKey_Engine> GetKey() const { return PtrView<const CpxTupleKey_Engine>(m_key.Get()); }

 protected:
  Ptr<const CpxTupleKey_Engine> m_key;
};

// The mixing hash of the key fields.
class QZ_EXPRESSIONS_EXPORT Hash_Tuple_WithKey : public KeyHolder_WithKey {
 public:
  using KeyHolder_WithKey::KeyHolder_WithKey;
  size_t operator()(const Ptr<CpxTuple>& tuple) const {
    return CpxTupleKey_Engine::GetStrongHash(PtrView<const CpxTuple>(tuple.Get()), GetKey());
  }
  size_t operator()(const CpxStoredTuple& tuple) const {
    return CpxTupleKey_Engine::GetStrongHash(tuple.GetConstTuple(), GetKey());
  }
};

// Equal by key, a null equal only to a null.
class QZ_EXPRESSIONS_EXPORT Equal_Tuple_WithKey : public KeyHolder_WithKey {
 public:
  using KeyHolder_WithKey::KeyHolder_WithKey;
  bool operator()(const Ptr<CpxTuple>& a, const Ptr<CpxTuple>& b) const {
    return CpxTupleKey_Engine::CompareByKey(PtrView<const CpxTuple>(a.Get()), GetKey(),
                                            PtrView<const CpxTuple>(b.Get()), GetKey(),
                                            CpxTuple::NullCompare_NullLast) == 0;
  }
};

// Key order, nulls first in an ascending field; stored tuples of equal key
// values by number.
class QZ_EXPRESSIONS_EXPORT Less_Tuple_WithKey : public KeyHolder_WithKey {
 public:
  using KeyHolder_WithKey::KeyHolder_WithKey;
  bool operator()(const Ptr<CpxTuple>& a, const Ptr<CpxTuple>& b) const {
    return CpxTupleKey_Engine::CompareByKey(PtrView<const CpxTuple>(a.Get()), GetKey(),
                                            PtrView<const CpxTuple>(b.Get()), GetKey(),
                                            CpxTuple::NullCompare_NullFirst) < 0;
  }
  bool operator()(const CpxStoredTuple& a, const CpxStoredTuple& b) const {
    return CpxTupleKey_Engine::CompareByKey(a, GetKey(), b, GetKey(), CpxTuple::NullCompare_NullFirst) < 0;
  }
};

// Key order reversed, nulls still first in an ascending field; equal key
// values by number, smaller first.
class QZ_EXPRESSIONS_EXPORT LessReverse_Tuple_WithKey : public KeyHolder_WithKey {
 public:
  using KeyHolder_WithKey::KeyHolder_WithKey;
  bool operator()(const CpxStoredTuple& a, const CpxStoredTuple& b) const {
    return CpxTupleKey_Engine::CompareReverseByKey(a, GetKey(), b, GetKey(), CpxTuple::NullCompare_NullLast) < 0;
  }
};

// A stored tuple with the key that reads it: searches a set ordered by one key
// with a tuple of another layout whose key names the matching fields.
using CpxStoredTupleWithKey = std::pair<CpxStoredTuple, Ptr<const CpxTupleKey_Engine>>;

// By key values only (numbers ignored): a unique set keeps one stored tuple
// per key value. Each side is read by its own key. Ascending: nulls first in
// an ascending field; Descending: the values reversed, nulls where the
// ascending order puts them.
template <bool Descending>
class CpxStoredTuple_ByValue_WithKey : public KeyHolder_WithKey {
 public:
  using is_transparent = void;
  using KeyHolder_WithKey::KeyHolder_WithKey;
  bool operator()(const CpxStoredTuple& a, const CpxStoredTuple& b) const { return Order(a, GetKey(), b, GetKey()); }
  bool operator()(const CpxStoredTuple& a, const CpxStoredTupleWithKey& b) const {
    return Order(a, GetKey(), b.first, b.second);
  }
  bool operator()(const CpxStoredTupleWithKey& a, const CpxStoredTuple& b) const {
    return Order(a.first, a.second, b, GetKey());
  }

 private:
  static bool Order(const CpxStoredTuple& a, PtrView<const CpxTupleKey_Engine> keyA, const CpxStoredTuple& b,
                    PtrView<const CpxTupleKey_Engine> keyB) {
    if (Descending) {
      return CpxTupleKey_Engine::CompareByKey(a.GetConstTuple(), keyA, b.GetConstTuple(), keyB,
                                              CpxTuple::NullCompare_NullLast) > 0;
    }
    return CpxTupleKey_Engine::CompareByKey(a.GetConstTuple(), keyA, b.GetConstTuple(), keyB,
                                            CpxTuple::NullCompare_NullFirst) < 0;
  }
};

using Less_CpxStoredTuple_ByValue_WithKey = CpxStoredTuple_ByValue_WithKey<false>;
using LessReverse_CpxStoredTuple_ByValue_WithKey = CpxStoredTuple_ByValue_WithKey<true>;

}  // namespace qz

#endif
