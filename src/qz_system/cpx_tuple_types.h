#ifndef QZ_SYSTEM_CPX_TUPLE_TYPES_H
#define QZ_SYSTEM_CPX_TUPLE_TYPES_H

// The nine tuple field types (their codes and qualified names), the presence
// bitmap of a tuple body and the unaligned access helpers of the value bytes.
//
// Values inside a tuple and inside a body are not aligned: every access goes
// through memcpy, never through a cast pointer. Everything here is stateless
// and may run on any number of threads at once.

#include <cstdint>
#include <cstring>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_qname.h"

namespace qz {

// The field type codes; 0 is no type. Other libraries store these numbers.
enum _QZ_TYPES : int {
  QZ_TYPE_NONE = 0,
  QZ_TYPE_INTEGER = 1,
  QZ_TYPE_LONG = 2,
  QZ_TYPE_FLOAT = 3,
  QZ_TYPE_STRING = 4,
  QZ_TYPE_TIME = 5,
  QZ_TYPE_INTERVALD2S = 6,
  QZ_TYPE_BOOLEAN = 7,
  QZ_TYPE_BLOB = 8,
  QZ_TYPE_XML = 9,
};

// The qualified names of the field types: "IntegerFieldType" and so on in the
// CPX namespace, empty prefix. Each call returns a new name.
class QZ_SYSTEM_EXPORT CpxTupleFieldTypes {
 public:
  CpxTupleFieldTypes& operator=(const CpxTupleFieldTypes&) { return *this; }

  static XmlQName IntegerFieldType();
  static XmlQName LongFieldType();
  static XmlQName FloatFieldType();
  static XmlQName StringFieldType();
  static XmlQName TimeFieldType();
  static XmlQName IntervalD2SFieldType();
  static XmlQName BooleanFieldType();
  static XmlQName BlobFieldType();
  static XmlQName XmlFieldType();

  // The name of codes 1 to 9; any other code throws qz::ExceptionType made
  // from "Invalid tuple type specified in CpxTupleFieldTypes::GetType"
  // (nothing is logged).
  static XmlQName GetType(_QZ_TYPES code);
  // The code whose local name and namespace equal the name's (the prefix is
  // not compared); QZ_TYPE_NONE for any other name. Never fails.
  static _QZ_TYPES GetTypeCode(const XmlQName& name);
};

// A presence mask over bytes: bit i is bit (i mod 8) of byte (i div 8), bit 0
// the least significant. Does not own its bytes. T is unsigned char or
// const unsigned char; only the first form can be changed.
template <class T>
class BitMask {
 public:
  BitMask(T* data, unsigned int bits) : m_data(data), m_bits(bits) {}

  static unsigned int GetBytesSize(unsigned int bits) { return (bits + 7) / 8; }
  unsigned int GetBytesSize() const { return GetBytesSize(m_bits); }
  unsigned int GetBitsCount() const { return m_bits; }
  T* GetData() const { return m_data; }

  bool IsSet(unsigned int i) const { return (m_data[i >> 3] & (1u << (i & 7))) != 0; }
  void Set(unsigned int i, bool value) const {
    const unsigned char mask = static_cast<unsigned char>(1u << (i & 7));
    if (value) {
      m_data[i >> 3] |= mask;
    } else {
      m_data[i >> 3] &= static_cast<unsigned char>(~mask);
    }
  }
  // Every byte of the mask to 0, bits above the count included.
  void ClearAll() const {
    if (m_bits != 0) std::memset(m_data, 0, GetBytesSize());
  }

 private:
  T* m_data;
  unsigned int m_bits;
};

// ---- Unaligned values

template <class V>
inline V LoadUnaligned(const void* from) {
  V value;
  std::memcpy(&value, from, sizeof(V));
  return value;
}

template <class V>
inline void StoreUnaligned(void* to, const V& value) {
  std::memcpy(to, &value, sizeof(V));
}

// Reverses `size` bytes in place (2, 4 or 8 in practice).
inline void ReverseBytes(unsigned char* bytes, unsigned int size) {
  for (unsigned int i = 0, j = size; i + 1 < j; ++i) {
    --j;
    const unsigned char t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
}

// A 32-bit length prefix, read in the writer's order (reversed when `swap`).
inline uint32_t LoadPrefix(const unsigned char* from, bool swap) {
  uint32_t value = LoadUnaligned<uint32_t>(from);
  return swap ? __builtin_bswap32(value) : value;
}

}  // namespace qz

#endif
