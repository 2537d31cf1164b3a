#include "qz_system/cpx_tuple.h"

#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qz_system/qz_exception.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_msg_processor.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

constexpr unsigned int kHeaderSize = 12;  // flags and timestamp
constexpr uint32_t kNegativeFlag = 0x1;
constexpr uint32_t kSwapFlag = 0x8000;
constexpr uint32_t kAlignmentFlags = 0x700;
constexpr uint64_t kMaxBufferSize = std::numeric_limits<uint32_t>::max();

const char* CpxNamespace() {
  const char* ns = GetCpxNamespaceUri();
  return ns ? ns : "";
}

XmlQName TypeName(const char* localName) { return XmlQName(localName, CpxNamespace(), ""); }

// The local names by code (1 to 9).
const char* const kTypeLocalNames[] = {
    nullptr,           "IntegerFieldType",     "LongFieldType",    "FloatFieldType", "StringFieldType",
    "TimeFieldType",   "IntervalD2SFieldType", "BooleanFieldType", "BlobFieldType",  "XmlFieldType",
};

// A value size rounded up to the body's alignment 2^k.
inline uint64_t Padded(uint64_t size, unsigned int alignmentLog2) {
  const uint64_t alignment = uint64_t(1) << alignmentLog2;
  return (size + alignment - 1) & ~(alignment - 1);
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNotADescriptor(PtrView<const ControlMessage> control) {
  QZ_LOG_THROW(nullptr, "a tuple needs a tuple descriptor", Error) {
    log["magic"] = control ? control->GetMagicNumber() : 0u;
  }
  QZ_UNREACHABLE();
}

// The descriptor a tuple is made for; the control message must be one.
inline const CpxTupleDescriptor* AsDescriptor(PtrView<const ControlMessage> control) {
  if (!control || control->GetMagicNumber() != CpxTupleDescriptor::MAGIC_NUMBER) ThrowNotADescriptor(control);
  return static_cast<const CpxTupleDescriptor*>(control.Get());
}

unsigned int FieldsOf(PtrView<const CpxTupleDescriptor> descriptor) {
  if (!descriptor) {
    QZ_LOG_THROW(nullptr, "a tuple needs a tuple descriptor", Error) { log["magic"] = 0u; }
  }
  return descriptor->GetFieldsNumber();
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNoField(const void* tuple, uint64_t pos, unsigned int serialSize,
                                                         unsigned int tupleSize, unsigned int fieldPos) {
  QZ_LOG_THROW(tuple, "Wrong length: no field. ", Error) {
    log["pos"] = static_cast<unsigned long long>(pos);
    log["serial_size"] = serialSize;
    log["tuple_size"] = tupleSize;
    log["field_pos"] = fieldPos;
  }
  QZ_UNREACHABLE();
}

// The header failures, out of the readers' hot paths.
[[noreturn, gnu::cold, gnu::noinline]] void ThrowNoFlags(const void* tuple, unsigned int length) {
  QZ_LOG_THROW(tuple, "Wrong length: no flags. Length {length}", Error) { log["length"] = length; }
  QZ_UNREACHABLE();
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNoTimestamp(const void* tuple, unsigned int length) {
  QZ_LOG_THROW(tuple, "wrong length: no timestamp", Error) { log["length"] = length; }
  QZ_UNREACHABLE();
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNoBitMask(const void* tuple, unsigned int length) {
  QZ_LOG_THROW(tuple, "Wrong length: no fields bit mask. Length {length}", Error) { log["length"] = length; }
  QZ_UNREACHABLE();
}

inline void ApplyFlags(CpxTuple& tuple, uint32_t flags, bool& swap, unsigned int& alignmentLog2) {
  tuple.SetTupleType((flags & kNegativeFlag) != 0 ? Message::TupleType_Negative : Message::TupleType_Positive);
  swap = (flags & kSwapFlag) != 0;
  alignmentLog2 = (flags >> 8) & 0x7;
}

// The header of a body for n fields: sets the type, then the timestamp, each
// as soon as its bytes are there. Returns the value region's offset.
inline unsigned int ReadBodyHeader(CpxTuple& tuple, const unsigned char* body, unsigned int length, unsigned int n,
                                   bool& swap, unsigned int& alignmentLog2) {
  if (length < 4) ThrowNoFlags(&tuple, length);
  ApplyFlags(tuple, ReadBigEndian32(body), swap, alignmentLog2);
  if (length < kHeaderSize) ThrowNoTimestamp(&tuple, length);
  tuple.SetTimestamp(static_cast<int64_t>(ReadBigEndian64(body + 4)));
  const unsigned int start = kHeaderSize + BitMask<unsigned char>::GetBytesSize(n);
  if (length < start) ThrowNoBitMask(&tuple, length);
  return start;
}

inline void Move16(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 16); }

// Copies the value region. Regions of 16 to 128 bytes, the usual tuple, by a
// few overlapping 16-byte moves in line, which cost less than a library call.
inline void CopyRegion(unsigned char* to, const unsigned char* from, size_t size) {
  if (size < 16 || size > 128) {
    if (size != 0) std::memcpy(to, from, size);
    return;
  }
  if (size <= 32) {
    Move16(to, from);
    Move16(to + size - 16, from + size - 16);
    return;
  }
  if (size <= 64) {
    Move16(to, from);
    Move16(to + 16, from + 16);
    Move16(to + size - 32, from + size - 32);
    Move16(to + size - 16, from + size - 16);
    return;
  }
  for (size_t at = 0; at < 64; at += 16) {
    Move16(to + at, from + at);
    Move16(to + size - 64 + at, from + size - 64 + at);
  }
}

// Whether the bitmap marks all n fields present (the bits above n - 1 are
// ignored). When the bitmap lies in a body, after its 12-byte header, up to
// 64 fields are read as one number: an 8-byte load that ends with the
// bitmap's last byte, which the header keeps inside the body.
inline bool AllPresent(const unsigned char* bits, unsigned int n, bool inBody) {
  if constexpr (std::endian::native == std::endian::little) {
    if (inBody && n <= 64) {
      if (n == 0) return true;
      const unsigned int bytes = (n + 7) >> 3;
      const uint64_t word = LoadUnaligned<uint64_t>(bits + bytes - 8) >> (64 - 8 * bytes);
      const uint64_t all = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
      return (word & all) == all;
    }
  }
  const unsigned char* const full = bits + (n >> 3);
  for (; bits != full; ++bits) {
    if (*bits != 0xFF) return false;
  }
  const unsigned int rest = (1u << (n & 7)) - 1;
  return rest == 0 || (~unsigned(*full) & rest) == 0;
}

// The single-copy reader's quick pass over the R = `length` bytes of a value
// region in this host's byte order and without padding, for a descriptor with
// a plain body layout: writes the n index items at `index` (values at 4n +
// their offset in the region, as the region is copied after the index) and
// returns true when the values fill the region exactly, each passing its
// field's fix-up checks. False: some check failed; only index items were
// written, and the exact pass, run afresh, reports the failure.
//
// Fixed-size values need no look at their bytes: the next prefix or the end
// checks their room. The prefixes are read from the body itself, not from its
// fresh copy, so that no read waits for the copy's stores.
inline bool IndexPlainValues(const CpxTupleDescriptor::FieldCacheItem* fields, const unsigned char* bits,
                             unsigned int n, const unsigned char* values, uint64_t length, unsigned char* index) {
  const uint64_t indexSize = uint64_t(4) * n;
  uint64_t position = 0;
  for (unsigned int i = 0; i < n; ++i) {
    uint32_t item = 0;
    if (((bits[i >> 3] >> (i & 7)) & 1) != 0) {
      const CpxTupleDescriptor::FieldCacheItem& field = fields[i];
      item = static_cast<uint32_t>(indexSize + position);
      if (field.m_fixed_size != 0) {
        position += field.m_fixed_size;
      } else {
        const unsigned int minimum = field.m_prefixed_minimum;
        if (position > length || length - position < minimum) return false;
        const uint32_t total = LoadUnaligned<uint32_t>(values + position);
        if (total < minimum || total > length - position) return false;
        if (field.m_prefixed_terminated && values[position + total - 1] != 0) return false;
        position += total;
      }
    }
    StoreUnaligned<uint32_t>(index + uint64_t(4) * i, item);
  }
  return position == length;
}

// Index items from..to-1 of the plan, each moved on by `extra`. Few items as
// a rule (those after a length-prefixed value): without a loop below four,
// else four at a time, the last four overlapping the ones before.
inline void MovePlainItems(unsigned char* index, const uint32_t* plain, unsigned int from, unsigned int to,
                           uint32_t extra) {
  const unsigned int count = to - from;
  auto item = [&](unsigned int i) { StoreUnaligned<uint32_t>(index + uint64_t(4) * i, plain[i] + extra); };
  if (count < 4) {
    if (count > 0) item(from);
    if (count > 1) item(from + 1);
    if (count > 2) item(from + 2);
    return;
  }
#if defined(__SSE2__)
  const __m128i add = _mm_set1_epi32(static_cast<int>(extra));
  auto four = [&](unsigned int i) {
    const __m128i items = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + uint64_t(4) * i), _mm_add_epi32(items, add));
  };
  for (unsigned int i = from; i + 4 < to; i += 4) four(i);
  four(to - 4);
#else
  for (unsigned int i = from; i < to; ++i) item(i);
#endif
}

// IndexPlainValues for a body with every field present, from the
// descriptor's plan: the index is the plan's (every length-prefixed value as
// short as it can be), with the items after each longer prefixed value moved
// on by the bytes it adds; only the prefixes are looked at.
inline bool IndexAllPresent(const CpxTupleDescriptor& descriptor, unsigned int n, const unsigned char* values,
                            uint64_t length, unsigned char* index) {
  const uint32_t* const plain = descriptor.GetPlainIndex().data();
  CopyRegion(index, reinterpret_cast<const unsigned char*>(plain), size_t(4) * n);
  uint64_t extra = 0;      // the bytes the prefixed values read so far add
  unsigned int first = 0;  // the items before this one are final
  for (const CpxTupleDescriptor::PlainPrefixedValue& prefixed : descriptor.GetPlainPrefixedValues()) {
    if (extra != 0) MovePlainItems(index, plain, first, prefixed.m_field + 1, static_cast<uint32_t>(extra));
    const uint64_t position = prefixed.m_offset + extra;
    const unsigned int minimum = prefixed.m_minimum;
    // Room for the shortest value, then for this one (a prefix below the
    // minimum wraps to a huge count of bytes more).
    if (position + minimum > length) return false;
    const uint32_t total = LoadUnaligned<uint32_t>(values + position);
    const uint64_t more = uint64_t(total) - minimum;
    if (more > length - position - minimum) return false;
    if (prefixed.m_terminated && values[position + total - 1] != 0) return false;
    extra += more;
    first = prefixed.m_field + 1;
  }
  if (extra != 0) MovePlainItems(index, plain, first, n, static_cast<uint32_t>(extra));
  return descriptor.GetPlainValuesSize() + extra == length;
}

// The single-copy reader's quick pass, for a descriptor with a plain body
// layout and a body in this host's byte order without padding. `inBody`: the
// bitmap lies in a body, after its header.
inline bool IndexPlainBody(const CpxTupleDescriptor& descriptor, const unsigned char* bits, bool inBody,
                           unsigned int n, const unsigned char* values, uint64_t length, unsigned char* index) {
  return AllPresent(bits, n, inBody) ? IndexAllPresent(descriptor, n, values, length, index)
                                     : IndexPlainValues(descriptor.GetFieldCache(), bits, n, values, length, index);
}

// Create's single block: the tuple, then its buffer.
constexpr size_t kInlineBufferOffset = (sizeof(CpxTuple_Writable) + 15) & ~size_t(15);

}  // namespace

// ---- Field types

XmlQName CpxTupleFieldTypes::IntegerFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_INTEGER]); }
XmlQName CpxTupleFieldTypes::LongFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_LONG]); }
XmlQName CpxTupleFieldTypes::FloatFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_FLOAT]); }
XmlQName CpxTupleFieldTypes::StringFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_STRING]); }
XmlQName CpxTupleFieldTypes::TimeFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_TIME]); }
XmlQName CpxTupleFieldTypes::IntervalD2SFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_INTERVALD2S]); }
XmlQName CpxTupleFieldTypes::BooleanFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_BOOLEAN]); }
XmlQName CpxTupleFieldTypes::BlobFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_BLOB]); }
XmlQName CpxTupleFieldTypes::XmlFieldType() { return TypeName(kTypeLocalNames[QZ_TYPE_XML]); }

XmlQName CpxTupleFieldTypes::GetType(_QZ_TYPES code) {
  if (code < QZ_TYPE_INTEGER || code > QZ_TYPE_XML) {
    throw ExceptionType(std::string("Invalid tuple type specified in CpxTupleFieldTypes::GetType"));
  }
  return TypeName(kTypeLocalNames[code]);
}

_QZ_TYPES CpxTupleFieldTypes::GetTypeCode(const XmlQName& name) {
  if (name.GetNsUri() != CpxNamespace()) return QZ_TYPE_NONE;
  for (int code = QZ_TYPE_INTEGER; code <= QZ_TYPE_XML; ++code) {
    if (name.GetLocalName() == kTypeLocalNames[code]) return static_cast<_QZ_TYPES>(code);
  }
  return QZ_TYPE_NONE;
}

// ---- CpxTuple

CpxTuple::CpxTuple(PtrView<const CpxTupleDescriptor> descriptor, const int64_t& timestamp)
    : Message(timestamp), m_descriptor(descriptor), m_fields_number(FieldsOf(descriptor)) {}

CpxTuple::CpxTuple(const CpxTuple& other)
    : MultyThreadObject(),
      Message(other),
      m_descriptor(other.m_descriptor),
      m_fields_number(other.m_fields_number),
      m_tuple_type(other.m_tuple_type) {}

CpxTuple& CpxTuple::operator=(const CpxTuple& other) {
  Message::operator=(other);
  m_descriptor = other.m_descriptor;
  m_fields_number = other.m_fields_number;
  m_tuple_type = other.m_tuple_type;
  return *this;
}

CpxTuple::~CpxTuple() = default;

bool CpxTuple::ProcessMessage(MessageProcessor* processor) { return processor->Process(PtrView<CpxTuple>(this)); }

PtrView<const ControlMessage> CpxTuple::GetControlMessage() const {
  return PtrView<const ControlMessage>(m_descriptor.Get());
}

XmlQName CpxTuple::GetXmlElementName() const { return TypeName("Tuple"); }

XmlQName CpxTuple::GetTupleFieldName() { return TypeName("Field"); }

unsigned int CpxTuple::GetAllFieldsBufferSize() const {
  unsigned int total = 0;
  for (unsigned int i = 0; i < m_fields_number; ++i) {
    unsigned int size = 0;
    if (GetFieldValue(i, size) != nullptr) total += size;
  }
  return total;
}

unsigned int CpxTuple::GetAllFieldsSerializeSize() const {
  unsigned int total = 0;
  for (unsigned int i = 0; i < m_fields_number; ++i) total += GetFieldSerializeSize(i);
  return total;
}

unsigned int CpxTuple::GetRequiredBufferSize() const {
  return kHeaderSize + BitMask<unsigned char>::GetBytesSize(m_fields_number) + GetAllFieldsSerializeSize();
}

void CpxTuple::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                             unsigned int) const {
  // Sized from the values themselves, so a wrong size from the caller cannot
  // make the values overrun the buffer.
  unsigned char* to = GetBodyTarget(buffer, offset, GetRequiredBufferSize());
  WriteBigEndian32(to, SerializeFlags());
  WriteBigEndian64(to + 4, static_cast<uint64_t>(GetTimestamp()));
  const BitMask<unsigned char> mask(to + kHeaderSize, m_fields_number);
  mask.ClearAll();
  WriteFieldsStatus(mask);
  SerializeFields(buffer, offset + kHeaderSize + mask.GetBytesSize());
}

unsigned int CpxTuple::SerializeFields(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset) const {
  const CpxTupleDescriptor& fields = *m_descriptor;
  unsigned int position = offset;
  for (unsigned int i = 0; i < m_fields_number; ++i) {
    const unsigned char* value = GetFieldValue(i);
    if (value != nullptr) position += fields.GetFieldAt(i)->SerializeTupleField(buffer, position, value);
  }
  return position - offset;
}

void CpxTuple::WriteFieldsStatus(const BitMask<unsigned char>& mask) const {
  for (unsigned int i = 0; i < m_fields_number; ++i) mask.Set(i, HasFieldValue(i));
}

void CpxTuple::DeserializeFlags(unsigned int flags, bool& swap, unsigned int& alignmentLog2) {
  ApplyFlags(*this, flags, swap, alignmentLog2);
}

unsigned int CpxTuple::DeserializeHeader(const unsigned char* body, unsigned int length, bool& swap,
                                         unsigned int& alignmentLog2) {
  return ReadBodyHeader(*this, body, length, m_fields_number, swap, alignmentLog2);
}

// ---- Text access

std::string CpxTuple::GetStringFieldValue(unsigned int i) const {
  return GetTupleFieldObject(i)->GetStringValue(PtrView<const CpxTuple>(this), i);
}

void CpxTuple::SetFieldValue(unsigned int i, const std::string& text) { SetFieldValue(i, text.c_str()); }

void CpxTuple::SetFieldValue(unsigned int i, const char* text) {
  GetTupleFieldObject(i)->SetStringValue(text, PtrView<CpxTuple>(this), i);
}

void CpxTuple::SetFieldValue(const std::string& name, const std::string& text) {
  SetFieldValue(GetTupleFieldObjectPos(name), text.c_str());
}

void CpxTuple::WriteDefaultFields() {
  const CpxTupleDescriptor& fields = *m_descriptor;
  for (unsigned int i = 0; i < m_fields_number; ++i) fields.GetFieldAt(i)->SetDefaultValue(this, i);
}

void CpxTuple::WriteRandomFields() {
  const CpxTupleDescriptor& fields = *m_descriptor;
  for (unsigned int i = 0; i < m_fields_number; ++i) fields.GetFieldAt(i)->SetRandomValue(this, i);
}

// ---- Comparisons

int CpxTuple::Compare(PtrView<const CpxTuple> other) const {
  if (GetTimestamp() != other->GetTimestamp()) return GetTimestamp() > other->GetTimestamp() ? -1 : 1;
  return CompareIgnoreTimestamp(other);
}

int CpxTuple::CompareIgnoreTimestamp(PtrView<const CpxTuple> other) const {
  const int order = m_descriptor->Compare(other->GetTD());
  if (order != 0) return order;
  const TupleType mine = GetTupleType();
  const TupleType theirs = other->GetTupleType();
  if (mine != theirs) return mine < theirs ? 1 : -1;
  return CompareFields(other);
}

int CpxTuple::CompareFieldsAndTimestamp(PtrView<const CpxTuple> other) const {
  if (GetTimestamp() != other->GetTimestamp()) return GetTimestamp() > other->GetTimestamp() ? -1 : 1;
  return CompareFields(other);
}

int CpxTuple::CompareFields(PtrView<const CpxTuple> other) const {
  const unsigned int theirs = other->GetFieldsNumber();
  if (m_fields_number != theirs) return m_fields_number < theirs ? 1 : -1;
  for (unsigned int i = 0; i < m_fields_number; ++i) {
    const int order = CompareOneField(PtrView<const CpxTuple>(this), i, other, i, NullCompare_NullLast);
    if (order != 0) return order;
  }
  return 0;
}

int CpxTuple::CompareOneField(PtrView<const CpxTuple> a, unsigned int i, PtrView<const CpxTuple> b, unsigned int j,
                              NullCompare mode) {
  const bool hasA = a->HasFieldValue(i);
  const bool hasB = b->HasFieldValue(j);
  if (!hasA || !hasB) {
    if (hasA == hasB) return 0;
    const int valueFirst = mode == NullCompare_NullLast ? -1 : 1;
    return hasA ? valueFirst : -valueFirst;
  }
  return a->GetTupleFieldObject(i)->CompareValue(a, i, b, j);
}

bool CpxTuple::EquivalentTo(PtrView<const Message> other) const {
  const auto* tuple = dynamic_cast<const CpxTuple*>(other.Get());
  if (tuple == nullptr) return false;
  if (!m_descriptor->EquivalentTo(PtrView<const Message>(tuple->GetTD().Get()))) return false;
  return Compare(PtrView<const CpxTuple>(tuple)) == 0;
}

// ---- CpxTuple_Writable

Ptr<CpxTuple_Writable> CpxTuple_Writable::Create(PtrView<const ControlMessage> control, const int64_t& timestamp,
                                                 unsigned int sizeHint) {
  const CpxTupleDescriptor* descriptor = AsDescriptor(control);
  const unsigned int minimum = descriptor->GetTupleMinimumSize();
  const uint64_t capacity = uint64_t(GetIndexItemsSize(descriptor->GetFieldsNumber())) +
                            (sizeHint > minimum ? sizeHint : minimum);
  if (capacity > kMaxBufferSize) QZMemoryObject::ReportAllocationError(capacity);
  // The tuple and its buffer in one block: one allocation and one free.
  const size_t total = kInlineBufferOffset + size_t(capacity);
  void* block = QZMemoryObject::allocate(total);
  unsigned char* buffer = capacity != 0 ? static_cast<unsigned char*>(block) + kInlineBufferOffset : nullptr;
  CpxTuple_Writable* tuple = nullptr;
  try {
    // The capacity holds the index, so laying it out does not grow the buffer.
    tuple = new (block) CpxTuple_Writable(PtrView<const CpxTupleDescriptor>(descriptor), timestamp, buffer,
                                          static_cast<unsigned int>(capacity));
  } catch (...) {
    QZMemoryFuncFree(block);
    throw;
  }
  tuple->m_buffer_inline = buffer != nullptr;
  return Ptr<CpxTuple_Writable>(tuple);
}

CpxTuple_Writable::CpxTuple_Writable(PtrView<const ControlMessage> descriptor, const int64_t& timestamp,
                                     unsigned int sizeHint)
    : CpxTuple(PtrView<const CpxTupleDescriptor>(AsDescriptor(descriptor)), timestamp) {
  const unsigned int minimum = GetTD()->GetTupleMinimumSize();
  try {
    AllocateBuffer(sizeHint > minimum ? sizeHint : minimum);
    ClearIndexes();
  } catch (...) {
    QZMemoryFuncFree(m_buffer.m_data);
    throw;
  }
}

CpxTuple_Writable::CpxTuple_Writable(PtrView<const CpxTupleDescriptor> descriptor, const int64_t& timestamp,
                                     unsigned char* block, unsigned int capacity)
    : CpxTuple(descriptor, timestamp) {
  if (block != nullptr || capacity != 0) {
    m_buffer.m_data = block;
    m_buffer.m_size = 0;
    m_buffer.m_capacity = capacity;
  }
  try {
    ClearIndexes();
  } catch (...) {
    m_buffer.m_data = nullptr;  // the block stays the caller's on failure
    throw;
  }
}

CpxTuple_Writable::CpxTuple_Writable(const CpxTuple_Writable& other) : MultyThreadObject(), CpxTuple(other) {
  try {
    Reserve(other.m_buffer.m_size);
    if (other.m_buffer.m_size != 0) std::memcpy(m_buffer.m_data, other.m_buffer.m_data, other.m_buffer.m_size);
    m_buffer.m_size = other.m_buffer.m_size;
    if (GetTD()->HasDynamicFields()) {
      InitializeAllDynamicFields();
      DuplicateAllDynamicFields(other.m_buffer);
    }
  } catch (...) {
    if (m_buffer.m_size != 0 && GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
    QZMemoryFuncFree(m_buffer.m_data);
    throw;
  }
}

CpxTuple_Writable::~CpxTuple_Writable() {
  if (m_buffer.m_size != 0 && GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
  if (!m_buffer_inline) QZMemoryFuncFree(m_buffer.m_data);
}

void CpxTuple_Writable::Reserve(uint64_t needed) {
  if (needed <= m_buffer.m_capacity) return;
  if (needed > kMaxBufferSize) QZMemoryObject::ReportAllocationError(needed - m_buffer.m_capacity);
  uint64_t grown = needed;
  if (grown < 16) grown = 16;
  if (grown < 2 * uint64_t(m_buffer.m_capacity)) grown = 2 * uint64_t(m_buffer.m_capacity);
  if (grown > kMaxBufferSize) grown = kMaxBufferSize;
  void* fresh;
  if (m_buffer_inline) {
    // Out of the tuple's block: the bytes move as a reallocation would move them.
    fresh = QZMemoryFuncMalloc(size_t(grown));
    if (fresh == nullptr) QZMemoryObject::ReportAllocationError(grown - m_buffer.m_capacity);
    std::memcpy(fresh, m_buffer.m_data, m_buffer.m_capacity);
    m_buffer_inline = false;
  } else {
    fresh = QZMemoryFuncRealloc(m_buffer.m_data, size_t(grown));
    if (fresh == nullptr) QZMemoryObject::ReportAllocationError(grown - m_buffer.m_capacity);
  }
  m_buffer.m_data = static_cast<unsigned char*>(fresh);
  m_buffer.m_capacity = static_cast<unsigned int>(grown);
}

void CpxTuple_Writable::ClearIndexes() {
  const unsigned int indexSize = GetIndexItemsSize();
  if (indexSize > m_buffer.m_capacity) Reserve(indexSize);
  m_buffer.m_size = indexSize;
  if (indexSize != 0) std::memset(m_buffer.m_data, 0, indexSize);
}

void CpxTuple_Writable::AllocateBuffer(unsigned int size) { Reserve(uint64_t(GetIndexItemsSize()) + size); }

unsigned int CpxTuple_Writable::GetRequiredBufferSize() const {
  const CpxTupleDescriptor& fields = *GetTD();
  const unsigned int n = GetFieldsNumber();
  unsigned int total = kHeaderSize + BitMask<unsigned char>::GetBytesSize(n);
  for (unsigned int i = 0; i < n; ++i) {
    const IndexItem item = GetIndexItem(i);
    if (item == 0) continue;
    const unsigned int fixed = fields.GetFixedFieldSize(i);
    total += fixed != 0 ? fixed : fields.GetFieldAt(i)->GetTupleFieldSerializeSize(m_buffer.m_data + item);
  }
  return total;
}

void CpxTuple_Writable::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                      unsigned int) const {
  const CpxTupleDescriptor& fields = *GetTD();
  const unsigned int n = GetFieldsNumber();
  unsigned char* to = GetBodyTarget(buffer, offset, GetRequiredBufferSize());
  WriteBigEndian32(to, SerializeFlags());
  WriteBigEndian64(to + 4, static_cast<uint64_t>(GetTimestamp()));
  const BitMask<unsigned char> mask(to + kHeaderSize, n);
  mask.ClearAll();
  unsigned int position = offset + kHeaderSize + mask.GetBytesSize();
  for (unsigned int i = 0; i < n; ++i) {
    const IndexItem item = GetIndexItem(i);
    if (item == 0) continue;
    mask.Set(i, true);
    const unsigned char* value = m_buffer.m_data + item;
    const unsigned int fixed = fields.GetFixedFieldSize(i);
    if (fixed != 0) {
      std::memcpy(buffer.m_data + position, value, fixed);
      position += fixed;
    } else {
      position += fields.GetFieldAt(i)->SerializeTupleField(buffer, position, value);
    }
  }
}

const unsigned char* CpxTuple_Writable::GetFieldValue(unsigned int i, unsigned int& size) const {
  const IndexItem item = GetIndexItem(i);
  if (item == 0) {
    size = 0;
    return nullptr;
  }
  const unsigned char* value = m_buffer.m_data + item;
  const unsigned int fixed = GetTD()->GetFixedFieldSize(i);
  size = fixed != 0 ? fixed : GetTD()->GetFieldAt(i)->GetTupleFieldSize(value);
  return value;
}

unsigned int CpxTuple_Writable::GetFieldSerializeSize(unsigned int i) const {
  const IndexItem item = GetIndexItem(i);
  if (item == 0) return 0;
  const unsigned int fixed = GetTD()->GetFixedFieldSize(i);
  return fixed != 0 ? fixed : GetTD()->GetFieldAt(i)->GetTupleFieldSerializeSize(m_buffer.m_data + item);
}

void CpxTuple_Writable::DestroyDynamicValue(unsigned int i) {
  const IndexItem item = GetIndexItem(i);
  if (item == 0) return;
  const CpxTupleField* field = GetTD()->GetFieldAt(i);
  if (field->IsDynamicallyAllocatedField()) field->DestroyDynamicallyAllocatedField(m_buffer.m_data + item);
}

unsigned char* CpxTuple_Writable::AllocateFieldValue(unsigned int i, unsigned int size) {
  if (GetTD()->HasDynamicFields()) DestroyDynamicValue(i);
  const unsigned int at = m_buffer.m_size;
  if (uint64_t(at) + size > m_buffer.m_capacity) Reserve(uint64_t(at) + size);
  SetIndexItem(i, at);
  m_buffer.m_size = at + size;
  return m_buffer.m_data + at;
}

void CpxTuple_Writable::SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) {
  // The bytes may be another value of this tuple, which growing would move.
  const bool inside = bytes >= m_buffer.m_data && bytes < m_buffer.m_data + m_buffer.m_capacity;
  const size_t offset = inside ? size_t(bytes - m_buffer.m_data) : 0;
  unsigned char* to = AllocateFieldValue(i, size);
  const unsigned char* from = inside ? m_buffer.m_data + offset : bytes;
  // The common fixed sizes without a library call.
  if (size == 4) {
    std::memcpy(to, from, 4);
  } else if (size == 8) {
    std::memcpy(to, from, 8);
  } else if (size != 0) {
    std::memmove(to, from, size);
  }
}

void CpxTuple_Writable::ClearFieldValue(unsigned int i) {
  if (GetTD()->HasDynamicFields()) DestroyDynamicValue(i);
  ClearIndexItem(i);
}

void CpxTuple_Writable::RemoveAllFields() {
  if (GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
  ClearIndexes();
}

void CpxTuple_Writable::InitializeAllDynamicFields() {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    const IndexItem item = GetIndexItem(i);
    if (item != 0) descriptor.GetFieldAt(i)->InitializeDynamicallyAllocatedField(m_buffer.m_data + item);
  }
}

void CpxTuple_Writable::DuplicateAllDynamicFields(const RawBuffer<unsigned char, unsigned int>& source) {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    const IndexItem item = GetIndexItem(i);
    if (item != 0) {
      descriptor.GetFieldAt(i)->DuplicateDynamicallyAllocatedField(source.m_data + item,
                                                                                        m_buffer.m_data + item);
    }
  }
}

void CpxTuple_Writable::DestroyAllDynamicFields() {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    const IndexItem item = GetIndexItem(i);
    if (item != 0) descriptor.GetFieldAt(i)->DestroyDynamicallyAllocatedField(m_buffer.m_data + item);
  }
}

Ptr<Message> CpxTuple_Writable::Copy(unsigned int sizeHint) const {
  const unsigned int used = m_buffer.m_size;
  Ptr<CpxTuple_Writable> copy =
      Create(GetControlMessage(), GetTimestamp(), sizeHint > used ? sizeHint : used);
  if (!copy) return Ptr<Message>();
  copy->Reserve(used);
  if (used != 0) std::memcpy(copy->m_buffer.m_data, m_buffer.m_data, used);
  copy->m_buffer.m_size = used;
  if (GetTD()->HasDynamicFields()) {
    // All handles null first, so a failed duplication leaves nothing shared.
    copy->InitializeAllDynamicFields();
    copy->DuplicateAllDynamicFields(m_buffer);
  }
  return Ptr<Message>(copy.Get());
}

Ptr<CpxTuple> CpxTuple_Writable::WritableCopy(PtrView<const CpxTuple> source,
                                              PtrView<const CpxTupleDescriptor> descriptor) {
  const unsigned int count = source->GetFieldsNumber();
  if (count > FieldsOf(descriptor)) {
    QZ_LOG_THROW(nullptr, "Tuple descriptor has fewer fields than the tuple", Error) {
      log["fields_number"] = descriptor->GetFieldsNumber();
      log["tuple_fields_number"] = count;
    }
  }
  Ptr<CpxTuple_Writable> copy = Create(PtrView<const ControlMessage>(descriptor.Get()), source->GetTimestamp(), 0);
  if (!copy) return Ptr<CpxTuple>();
  copy->SetTupleType(source->GetTupleType());
  const CpxTupleDescriptor& fields = *descriptor;
  for (unsigned int i = 0; i < count; ++i) {
    unsigned int size = 0;
    const unsigned char* value = source->GetFieldValue(i, size);
    if (value == nullptr) continue;
    const CpxTupleField* field = fields.GetFieldAt(i);
    if (field->IsDynamicallyAllocatedField()) {
      unsigned char* to = copy->AllocateFieldValue(i, size);
      field->InitializeDynamicallyAllocatedField(to);
      field->DuplicateDynamicallyAllocatedField(value, to);
    } else {
      copy->SetFieldValue(i, size, value);
    }
  }
  return Ptr<CpxTuple>(copy.Get());
}

// ---- Reading a body

void CpxTuple_Writable::DeserializeBody(const unsigned char* data, unsigned int size) { ReadBody<false>(data, size); }

void CpxTuple_Writable::DeserializeBodyExact(const unsigned char* data, unsigned int size) { ReadBody<true>(data, size); }

template <bool kExact>
inline void CpxTuple_Writable::ReadBody(const unsigned char* data, unsigned int size) {
  const unsigned int n = GetFieldsNumber();
  const unsigned int start = kHeaderSize + BitMask<unsigned char>::GetBytesSize(n);
  const CpxTupleDescriptor& descriptor = *GetTD();
  if (size >= start && (ReadBigEndian32(data) & (kSwapFlag | kAlignmentFlags)) == 0 &&
      descriptor.HasPlainBodyLayout() && AllPresent(data + kHeaderSize, n, true)) {
    // The header as the general reader sets it, its checks passed.
    const TupleType type = (data[3] & kNegativeFlag) != 0 ? TupleType_Negative : TupleType_Positive;
    const int64_t timestamp = static_cast<int64_t>(ReadBigEndian64(data + 4));
    if constexpr (kExact) {
      CpxTuple::SetTupleType(type);
      Message::SetTimestamp(timestamp);
    } else {
      SetTupleType(type);
      SetTimestamp(timestamp);
    }
    const unsigned int length = size - start;
    const uint64_t used = uint64_t(GetIndexItemsSize(n)) + length;
    if (used > m_buffer.m_capacity) Reserve(used);
    unsigned char* const buffer = m_buffer.m_data;
    const unsigned char* const values = data + start;
    // The index before the copy: its reads of the body then never wait behind
    // the copy's stores.
    if (IndexAllPresent(descriptor, n, values, length, buffer)) {
      CopyRegion(buffer + GetIndexItemsSize(n), values, length);
      m_buffer.m_size = static_cast<unsigned int>(used);
      return;
    }
    // Something does not check out: the general reader says what.
  }
  ReadBodyInGeneral(data, size);
}

void CpxTuple_Writable::ReadBodyInGeneral(const unsigned char* data, unsigned int size) {
  bool swap = false;
  unsigned int alignmentLog2 = 0;
  const unsigned int n = GetFieldsNumber();
  const unsigned int start = ReadBodyHeader(*this, data, size, n, swap, alignmentLog2);
  const BitMask<const unsigned char> presence(data + kHeaderSize, n);
  const unsigned int length = size - start;
  const CpxTupleDescriptor& descriptor = *GetTD();
  if (!swap && alignmentLog2 == 0 && descriptor.HasPlainBodyLayout()) {
    // The bodies the system writes, read here without further calls.
    const uint64_t used = uint64_t(GetIndexItemsSize(n)) + length;
    if (used > m_buffer.m_capacity) Reserve(used);
    unsigned char* const buffer = m_buffer.m_data;
    const unsigned char* const values = data + start;
    const unsigned char* const bits = presence.GetData();
    // The index before the copy: its reads of the body then never wait behind
    // the copy's stores.
    if (IndexPlainBody(descriptor, bits, true, n, values, length, buffer)) {
      CopyRegion(buffer + GetIndexItemsSize(n), values, length);
      m_buffer.m_size = static_cast<unsigned int>(used);
      return;
    }
    // Something does not check out: the exact pass below says what.
  }
  if (descriptor.HasDynamicFields()) {
    DeserializeFields(presence, data + start, length, swap, n, alignmentLog2);
  } else {
    DeserializeFixedFields(presence, data + start, length, swap, n, alignmentLog2);
  }
}

void CpxTuple_Writable::DeserializeFields(const BitMask<const unsigned char>& presence, const unsigned char* values,
                                          unsigned int length, bool swap, unsigned int n,
                                          unsigned int alignmentLog2) {
  if (GetTD()->HasDynamicFields()) {
    DestroyAllDynamicFields();  // a reused tuple must not leak its documents
    DeserializeDynamicFields(presence, values, length, swap, n, alignmentLog2);
  } else {
    DeserializeFixedFields(presence, values, length, swap, n, alignmentLog2);
  }
}

// One copy of the value region, then each value checked and fixed where it lies.
void CpxTuple_Writable::DeserializeFixedFields(const BitMask<const unsigned char>& presence,
                                               const unsigned char* values, unsigned int length, bool swap,
                                               unsigned int n, unsigned int alignmentLog2) {
  const CpxTupleDescriptor& descriptor = *GetTD();
  const CpxTupleDescriptor::FieldCacheItem* fields = descriptor.GetFieldCache();
  const unsigned int indexSize = GetIndexItemsSize(n);
  const uint64_t used = uint64_t(indexSize) + length;
  if (used > m_buffer.m_capacity) Reserve(used);
  // Locals, so that writing the bytes does not make the compiler reload them.
  unsigned char* const data = m_buffer.m_data;
  if (length != 0) std::memcpy(data + indexSize, values, length);
  m_buffer.m_size = static_cast<unsigned int>(used);
  const unsigned char* const bits = presence.GetData();
  // The bodies the system writes: the quick pass, which only sets index items.
  if (!swap && alignmentLog2 == 0 && descriptor.HasPlainBodyLayout() &&
      IndexPlainBody(descriptor, bits, false, n, values, length, data)) {
    return;
  }
  uint64_t position = indexSize;
  for (unsigned int i = 0; i < n; ++i) {
    IndexItem item = 0;
    if ((bits[i >> 3] & (1u << (i & 7))) != 0) {
      if (position >= used) {
        // The items not reached yet must not keep offsets of an earlier body.
        std::memset(data + 4 * i, 0, 4 * (n - i));
        QZ_LOG_THROW(this, "Wrong length: no field. Position {pos}, Size {size}, Field pos {field_pos}", Error) {
          log["pos"] = static_cast<unsigned long long>(position);
          log["size"] = static_cast<unsigned long long>(used);
          log["field_pos"] = i;
        }
      }
      // Plain numbers are checked and turned here; the other types by their field.
      const unsigned int fixed = fields[i].m_fixed_size;
      unsigned int size;
      if (fixed != 0 && used - position >= fixed) {
        if (swap) ReverseBytes(data + position, fixed);
        size = fixed;
      } else {
        try {
          size = fields[i].m_field->FixupTupleBufferValue(data + position, static_cast<unsigned int>(used - position),
                                                          swap);
        } catch (...) {
          std::memset(data + 4 * i, 0, 4 * (n - i));
          throw;
        }
      }
      item = static_cast<IndexItem>(position);
      position += Padded(size, alignmentLog2);
    }
    StoreUnaligned<IndexItem>(data + 4 * i, item);
  }
  if (position != used) {
    QZ_LOG_THROW(this, "Wrong length: more data available. Size {size}, Pos {pos}", Error) {
      log["size"] = static_cast<unsigned long long>(used);
      log["pos"] = static_cast<unsigned long long>(position);
    }
  }
}

// Two passes: the sizes in the tuple first, then each value written by its field.
void CpxTuple_Writable::DeserializeDynamicFields(const BitMask<const unsigned char>& presence,
                                                 const unsigned char* values, unsigned int length, bool swap,
                                                 unsigned int n, unsigned int alignmentLog2) {
  const CpxTupleDescriptor& fields = *GetTD();
  const unsigned int indexSize = GetIndexItemsSize(n);
  ClearIndexes();
  uint64_t read = 0;
  uint64_t needed = indexSize;
  for (unsigned int i = 0; i < n; ++i) {
    if (!presence.IsSet(i)) continue;
    if (read > length) ThrowNoField(this, read, 0, 0, i);
    const unsigned int left = static_cast<unsigned int>(length - read);
    const CpxTupleField::FieldSizeInfo info = fields.GetFieldAt(i)->GetDeserializeSizeInfo(values + read, left, swap);
    if (info.m_serialized_size == 0 || info.m_tuple_size == 0 || info.m_serialized_size > left) {
      ThrowNoField(this, read, info.m_serialized_size, info.m_tuple_size, i);
    }
    needed += info.m_tuple_size;
    read += Padded(info.m_serialized_size, alignmentLog2);
  }
  Reserve(needed);
  m_buffer.m_size = static_cast<unsigned int>(needed);
  read = 0;
  uint64_t at = indexSize;
  for (unsigned int i = 0; i < n; ++i) {
    if (!presence.IsSet(i)) continue;
    if (read > length) ThrowNoField(this, read, 0, 0, i);
    const unsigned int left = static_cast<unsigned int>(length - read);
    const CpxTupleField::FieldSizeInfo info = fields.GetFieldAt(i)->DeserializeTupleField(
        values + read, left, m_buffer, static_cast<unsigned int>(at), swap);
    // Owned from here on, so a failure below still frees a parsed document.
    if (info.m_tuple_size != 0) SetIndexItem(i, static_cast<IndexItem>(at));
    if (info.m_serialized_size == 0 || info.m_tuple_size == 0 || info.m_serialized_size > left ||
        info.m_tuple_size > needed - at) {
      ThrowNoField(this, read, info.m_serialized_size, info.m_tuple_size, i);
    }
    read += Padded(info.m_serialized_size, alignmentLog2);
    at += info.m_tuple_size;
  }
}

}  // namespace qz

// The tuple the stream readers make, by magic number and by element name.
QZ_FACTORY_AUTO_REGISTER((::qz::MessageFactoryByMagic), ::qz::CpxTuple_Writable, ::qz::CpxTuple::MAGIC_NUMBER)
QZ_FACTORY_AUTO_REGISTER((::qz::MessageFactoryByName), ::qz::CpxTuple_Writable, std::string("Tuple"))
