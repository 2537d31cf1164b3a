#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_RESOLVED_FIELD_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_RESOLVED_FIELD_ENGINE_H

// A parameter's field as an evaluator holds it during one run, and typed
// access to its value. The evaluator's own tuples (output, constant,
// temporary) are writable tuples of exactly one class, so their values are
// read and written without a virtual call; any other tuple goes through the
// field class's GetValue/SetValue as before. Both paths give the same values,
// nulls and bytes.
//
// Threads: as the evaluator that resolved the field (one thread, no lock).

#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/cpx_tuple_types.h"

namespace qz {

// The lists a field reference names; kOther: a reference class of its own,
// resolved through its virtual GetTupleField.
enum class CpxTupleListKind : uint8_t { kInput, kOutput, kConstant, kTemporary, kVariable, kOther };

struct CpxResolvedField {
  // Null when the list holds no tuple at the reference's position.
  CpxTuple* tuple = nullptr;
  // The same tuple where its class is exactly CpxTuple_Writable, else null.
  CpxTuple_Writable* writable = nullptr;
  unsigned int field = 0;
};

// The tuple as writable when its class is exactly CpxTuple_Writable (not a
// class derived from it), else null.
inline CpxTuple_Writable* CpxExactWritable(CpxTuple* tuple) {
  return tuple != nullptr && typeid(*tuple) == typeid(CpxTuple_Writable) ? static_cast<CpxTuple_Writable*>(tuple)
                                                                         : nullptr;
}

// The stored type of a fixed-size field class (whose GetValue/SetValue
// convert the stored bytes plainly; a boolean reads 1 as true), void for the
// others.
template <class S>
S CpxFixedStoredType(const CpxTupleFieldFixedSize<S>*);
void CpxFixedStoredType(const void*);
template <class Field>
using CpxPlainStoredType = decltype(CpxFixedStoredType(static_cast<const Field*>(nullptr)));

// The value of the field as Field::GetValue gives it; false (value
// untouched) for a null field. The tuple must be there.
template <class Field, class T>
[[gnu::always_inline]] inline bool CpxReadField(const CpxResolvedField& f, T& value) {
  using Stored = CpxPlainStoredType<Field>;
  if constexpr (!std::is_void_v<Stored>) {
    if (f.writable != nullptr) {
      const unsigned char* bytes = f.writable->CpxTuple_Writable::GetFieldValue(f.field);
      if (bytes == nullptr) return false;
      const Stored stored = LoadUnaligned<Stored>(bytes);
      if constexpr (std::is_same_v<Stored, unsigned char>) {
        value = stored == 1;  // any other byte reads as false
      } else {
        value = static_cast<T>(stored);
      }
      return true;
    }
  }
  return Field::GetValue(PtrView<const CpxTuple>(f.tuple), f.field, value);
}

// Stores the value as Field::SetValue does. The tuple must be there.
template <class Field, class T>
[[gnu::always_inline]] inline void CpxWriteField(const CpxResolvedField& f, T value) {
  using Stored = CpxPlainStoredType<Field>;
  if constexpr (!std::is_void_v<Stored>) {
    if (f.writable != nullptr) {
      Stored stored;
      if constexpr (std::is_same_v<Stored, unsigned char>) {
        stored = static_cast<unsigned char>(value ? 1 : 0);
      } else {
        stored = static_cast<Stored>(value);
      }
      // As SetFieldValue does for bytes from outside the tuple.
      return StoreUnaligned<Stored>(f.writable->CpxTuple_Writable::AllocateFieldValue(f.field, sizeof(Stored)),
                                    stored);
    }
  }
  Field::SetValue(PtrView<CpxTuple>(f.tuple), f.field, value);
}

// Makes the field null. The tuple must be there.
inline void CpxClearField(const CpxResolvedField& f) {
  if (f.writable != nullptr) return f.writable->CpxTuple_Writable::ClearFieldValue(f.field);
  f.tuple->ClearFieldValue(f.field);
}

}  // namespace qz

#endif
