#include "cpx_expressions/cpx_expression_engine/cpx_tuple_key_engine.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

// Hands each key field's comparable bytes to the sink, in key order (see the
// header for what each type gives).
template <class Sink>
void VisitKeyBytes(const CpxTuple& tuple, const CpxTupleKey_Engine& key, Sink& sink) {
  const CpxTupleDescriptor& descriptor = *tuple.GetTD();
  for (const auto& [position, ascending] : key.GetConstFields()) {
    unsigned int size = 0;
    const unsigned char* value = tuple.GetFieldValue(position, size);
    if (value == nullptr) continue;
    switch (descriptor.GetFieldAt(position)->GetTypeCode()) {
      case QZ_TYPE_BOOLEAN: {
        const unsigned char byte = value[0] == 1 ? 1 : 0;
        sink(&byte, 1);
        break;
      }
      case QZ_TYPE_FLOAT: {
        if (CpxTupleField_Float::HasEpsilon()) break;
        double number = 0;
        std::memcpy(&number, value, sizeof number);
        if (std::isnan(number)) number = std::numeric_limits<double>::quiet_NaN();
        if (number == 0) number = 0.0;  // -0 compares equal to +0
        unsigned char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        sink(bytes, sizeof bytes);
        break;
      }
      case QZ_TYPE_STRING: {
        // u32 length, text, terminator; comparison stops at the first zero.
        if (size <= 4) break;
        const unsigned char* text = value + 4;
        const void* zero = std::memchr(text, 0, size - 4);
        sink(text, zero == nullptr ? size - 4 : static_cast<unsigned int>(static_cast<const unsigned char*>(zero) - text));
        break;
      }
      case QZ_TYPE_BLOB:
        if (size > 4) sink(value + 4, size - 4);
        break;
      case QZ_TYPE_XML:
      case QZ_TYPE_NONE:
        break;
      default:
        sink(value, size);
        break;
    }
  }
}

struct FoldHash {
  unsigned int h = 0;
  void operator()(const unsigned char* bytes, unsigned int size) {
    for (unsigned int i = 0; i < size; ++i) h = h * 5u + bytes[i];
  }
};

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Each field's bytes in 8-byte words, folded into the running value.
struct MixHash {
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  void operator()(const unsigned char* bytes, unsigned int size) {
    uint64_t field = size;
    unsigned int i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      field = Mix(field ^ word) * 0x9e3779b97f4a7c15ULL;
    }
    if (i < size) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + i, size - i);
      field = Mix(field ^ word) * 0x9e3779b97f4a7c15ULL;
    }
    h = Mix(h ^ field);
  }
};

}  // namespace

CpxTupleKey_Engine::CpxTupleKey_Engine(const Alias<CpxObjectsLocator_Engine>& parent) : CpxTupleKey(parent) {}

CpxTupleKey_Engine::CpxTupleKey_Engine(const CpxTupleKey_Engine& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleKey(other) {}

CpxTupleKey_Engine::~CpxTupleKey_Engine() = default;

void CpxTupleKey_Engine::EnsureValid() const {
  if (HasTupleDescriptor()) {
    CpxTupleKey::EnsureValid();
    return;
  }
  try {
    QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Tuple Descriptor"; }
  } catch (ExceptionType& e) {
    QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, false) { log["ObjectType"] = "Tuple Key"; }
    throw;
  }
}

unsigned int CpxTupleKey_Engine::GetHash(PtrView<const CpxTuple> tuple, PtrView<const CpxTupleKey_Engine> key) {
  FoldHash hash;
  VisitKeyBytes(*tuple, *key, hash);
  return hash.h;
}

unsigned int CpxTupleKey_Engine::GetHash(const CpxStoredTuple& tuple, PtrView<const CpxTupleKey_Engine> key) {
  return GetHash(tuple.GetConstTuple(), key);
}

uint64_t CpxTupleKey_Engine::GetStrongHash(PtrView<const CpxTuple> tuple, PtrView<const CpxTupleKey_Engine> key) {
  MixHash hash;
  VisitKeyBytes(*tuple, *key, hash);
  return hash.h;
}

int CpxTupleKey_Engine::CompareByKey(PtrView<const CpxTuple> a, PtrView<const CpxTupleKey_Engine> keyA,
                                     PtrView<const CpxTuple> b, PtrView<const CpxTupleKey_Engine> keyB,
                                     NullCompare rule) {
  if (a.Get() == b.Get() && keyA.Get() == keyB.Get()) return 0;
  const KeyFields& fieldsA = keyA->GetConstFields();
  const KeyFields& fieldsB = keyB->GetConstFields();
  const size_t count = fieldsA.size() < fieldsB.size() ? fieldsA.size() : fieldsB.size();
  for (size_t i = 0; i < count; ++i) {
    const unsigned int p = fieldsA[i].first;
    const unsigned int q = fieldsB[i].first;
    const int order =
        fieldsA[i].second ? CpxTuple::CompareOneField(a, p, b, q, rule) : CpxTuple::CompareOneField(b, q, a, p, rule);
    if (order != 0) return order;
  }
  return 0;
}

namespace {
int CompareNumbers(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
}  // namespace

int CpxTupleKey_Engine::CompareByKey(const CpxStoredTuple& a, PtrView<const CpxTupleKey_Engine> keyA,
                                     const CpxStoredTuple& b, PtrView<const CpxTupleKey_Engine> keyB,
                                     NullCompare rule) {
  const int order = CompareByKey(a.GetConstTuple(), keyA, b.GetConstTuple(), keyB, rule);
  return order != 0 ? order : CompareNumbers(a.GetNumber(), b.GetNumber());
}

int CpxTupleKey_Engine::CompareReverseByKey(const CpxStoredTuple& a, PtrView<const CpxTupleKey_Engine> keyA,
                                            const CpxStoredTuple& b, PtrView<const CpxTupleKey_Engine> keyB,
                                            NullCompare rule) {
  const int order = CompareByKey(a.GetConstTuple(), keyA, b.GetConstTuple(), keyB, rule);
  if (order == 0) return CompareNumbers(a.GetNumber(), b.GetNumber());
  return order == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -order;
}

}  // namespace qz
