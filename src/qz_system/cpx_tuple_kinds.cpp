#include "qz_system/cpx_tuple_kinds.h"

#include <cstring>
#include <new>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_envelope.h"

namespace qz {

namespace {

const CpxTupleDescriptor* AsDescriptor(PtrView<const ControlMessage> control) {
  if (!control || control->GetMagicNumber() != CpxTupleDescriptor::MAGIC_NUMBER) {
    QZ_LOG_THROW(nullptr, "a tuple needs a tuple descriptor", Error) {
      log["magic"] = control ? control->GetMagicNumber() : 0u;
    }
  }
  return static_cast<const CpxTupleDescriptor*>(control.Get());
}

inline uint64_t Padded(uint64_t size, unsigned int alignmentLog2) {
  const uint64_t alignment = uint64_t(1) << alignmentLog2;
  return (size + alignment - 1) & ~(alignment - 1);
}

// Grows a field record by the tuple buffers' rule.
void ReserveField(CpxTuple_Rewritable::Field& field, unsigned int needed) {
  if (needed <= field.m_capacity) return;
  uint64_t grown = needed;
  if (grown < 16) grown = 16;
  if (grown < 2 * uint64_t(field.m_capacity)) grown = 2 * uint64_t(field.m_capacity);
  if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
  void* fresh = QZMemoryFuncRealloc(field.m_data, size_t(grown));
  if (fresh == nullptr) QZMemoryObject::ReportAllocationError(grown - field.m_capacity);
  field.m_data = static_cast<unsigned char*>(fresh);
  field.m_capacity = static_cast<unsigned int>(grown);
}

}  // namespace

// ---- CpxTuple_Negative

CpxTuple_Negative::CpxTuple_Negative(PtrView<const CpxTuple> tuple, const int64_t& timestamp)
    : CpxTuple(tuple->GetTD(), timestamp), m_tuple(tuple) {}

CpxTuple_Negative::CpxTuple_Negative(const CpxTuple_Negative& other)
    : MultyThreadObject(), CpxTuple(other), m_tuple(other.m_tuple) {}

CpxTuple_Negative& CpxTuple_Negative::operator=(const CpxTuple_Negative& other) {
  CpxTuple::operator=(other);
  m_tuple = other.m_tuple;  // the new reference is taken before the old one goes
  return *this;
}

CpxTuple_Negative::~CpxTuple_Negative() = default;

void CpxTuple_Negative::MakeThreadSafe() {
  CpxTuple::MakeThreadSafe();
  if (!m_tuple->IsThreadSafe()) const_cast<CpxTuple*>(m_tuple.Get())->MakeThreadSafe();
}

void CpxTuple_Negative::MakeThreadUnSafe() {
  CpxTuple::MakeThreadUnSafe();
  if (IsThreadSafe()) return;
  if (m_tuple->IsThreadSafe()) const_cast<CpxTuple*>(m_tuple.Get())->MakeThreadUnSafe();
}

Ptr<Message> CpxTuple_Negative::Copy(unsigned int) const { return Ptr<Message>(new CpxTuple_Negative(*this)); }

namespace {

[[noreturn]] void ThrowNegative(const void* tuple) {
  QZ_LOG_THROW(tuple, "can not modify negative tuple", Error) {}
  QZ_UNREACHABLE();
}

[[noreturn]] void ThrowCrossProduct(const void* tuple) {
  QZ_LOG_THROW(tuple, "can not modify cross product tuple", Error) {}
  QZ_UNREACHABLE();
}

}  // namespace

void CpxTuple_Negative::SetTupleType(TupleType) { ThrowNegative(this); }
unsigned char* CpxTuple_Negative::AllocateFieldValue(unsigned int, unsigned int) { ThrowNegative(this); }
void CpxTuple_Negative::SetFieldValue(unsigned int, unsigned int, const unsigned char*) { ThrowNegative(this); }
void CpxTuple_Negative::ClearFieldValue(unsigned int) { ThrowNegative(this); }
void CpxTuple_Negative::RemoveAllFields() { ThrowNegative(this); }
void CpxTuple_Negative::DeserializeBody(PtrView<NetBuffer>, unsigned int) { ThrowNegative(this); }

// ---- CpxTuple_Rewritable

CpxTuple_Rewritable::CpxTuple_Rewritable(PtrView<const ControlMessage> descriptor, const int64_t& timestamp)
    : CpxTuple(PtrView<const CpxTupleDescriptor>(AsDescriptor(descriptor)), timestamp) {
  const unsigned int n = GetFieldsNumber();
  if (n != 0) {
    m_fields = static_cast<Field*>(QZMemoryObject::allocate(n * sizeof(Field)));
    for (unsigned int i = 0; i < n; ++i) new (&m_fields[i]) Field();
  }
}

CpxTuple_Rewritable::CpxTuple_Rewritable(const CpxTuple_Rewritable& other) : MultyThreadObject(), CpxTuple(other) {
  const unsigned int n = GetFieldsNumber();
  if (n == 0) return;
  m_fields = static_cast<Field*>(QZMemoryObject::allocate(n * sizeof(Field)));
  for (unsigned int i = 0; i < n; ++i) new (&m_fields[i]) Field();
  try {
    for (unsigned int i = 0; i < n; ++i) {
      const Field& from = other.m_fields[i];
      if (from.m_size == 0) continue;
      ReserveField(m_fields[i], from.m_size);
      std::memcpy(m_fields[i].m_data, from.m_data, from.m_size);
      m_fields[i].m_size = from.m_size;
    }
    if (GetTD()->HasDynamicFields()) {
      // All handles null first, so a failed duplication leaves nothing shared.
      InitializeAllDynamicFields();
      DuplicateAllDynamicFields(other.m_fields);
    }
  } catch (...) {
    if (GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
    for (unsigned int i = 0; i < n; ++i) QZMemoryFuncFree(m_fields[i].m_data);
    QZMemoryFuncFree(m_fields);
    throw;
  }
}

CpxTuple_Rewritable::~CpxTuple_Rewritable() {
  if (m_fields == nullptr) return;
  if (GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
  const unsigned int n = GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) QZMemoryFuncFree(m_fields[i].m_data);
  QZMemoryFuncFree(m_fields);
}

Ptr<Message> CpxTuple_Rewritable::Copy(unsigned int) const { return Ptr<Message>(new CpxTuple_Rewritable(*this)); }

const unsigned char* CpxTuple_Rewritable::GetFieldValue(unsigned int i, unsigned int& size) const {
  const Field& field = m_fields[i];
  if (field.m_size == 0) {
    size = 0;
    return nullptr;
  }
  size = GetTD()->GetFieldAt(i)->GetTupleFieldSize(field.m_data);
  return field.m_data;
}

unsigned int CpxTuple_Rewritable::GetFieldSerializeSize(unsigned int i) const {
  const Field& field = m_fields[i];
  if (field.m_size == 0) return 0;
  return GetTD()->GetFieldAt(i)->GetTupleFieldSerializeSize(field.m_data);
}

void CpxTuple_Rewritable::DestroyDynamicValue(unsigned int i) {
  Field& field = m_fields[i];
  if (field.m_size == 0) return;
  const CpxTupleField* object = GetTD()->GetFieldAt(i);
  if (object->IsDynamicallyAllocatedField()) object->DestroyDynamicallyAllocatedField(field.m_data);
}

unsigned char* CpxTuple_Rewritable::AllocateFieldValue(unsigned int i, unsigned int size) {
  if (GetTD()->HasDynamicFields()) DestroyDynamicValue(i);
  Field& field = m_fields[i];
  field.m_size = 0;
  ReserveField(field, size);
  field.m_size = size;
  return field.m_data;
}

void CpxTuple_Rewritable::SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) {
  // The bytes may be this field's own value, which growing would move.
  const Field& field = m_fields[i];
  const bool inside = bytes >= field.m_data && bytes < field.m_data + field.m_capacity;
  const size_t offset = inside ? size_t(bytes - field.m_data) : 0;
  unsigned char* to = AllocateFieldValue(i, size);
  if (size != 0) std::memmove(to, inside ? to + offset : bytes, size);
}

void CpxTuple_Rewritable::ClearFieldValue(unsigned int i) {
  if (GetTD()->HasDynamicFields()) DestroyDynamicValue(i);
  m_fields[i].m_size = 0;
}

void CpxTuple_Rewritable::RemoveAllFields() {
  if (GetTD()->HasDynamicFields()) DestroyAllDynamicFields();
  const unsigned int n = GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) m_fields[i].m_size = 0;
}

void CpxTuple_Rewritable::InitializeAllDynamicFields() {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    if (m_fields[i].m_size != 0) {
      descriptor.GetFieldAt(i)->InitializeDynamicallyAllocatedField(m_fields[i].m_data);
    }
  }
}

void CpxTuple_Rewritable::DuplicateAllDynamicFields(const Field* source) {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    if (m_fields[i].m_size != 0) {
      descriptor.GetFieldAt(i)->DuplicateDynamicallyAllocatedField(source[i].m_data,
                                                                                        m_fields[i].m_data);
    }
  }
}

void CpxTuple_Rewritable::DestroyAllDynamicFields() {
  const CpxTupleDescriptor& descriptor = *GetTD();
  for (uint32_t i : descriptor.GetDynamicFieldList()) {
    if (m_fields[i].m_size != 0) {
      descriptor.GetFieldAt(i)->DestroyDynamicallyAllocatedField(m_fields[i].m_data);
    }
  }
}

void CpxTuple_Rewritable::DeserializeBody(const unsigned char* data, unsigned int size) {
  bool swap = false;
  unsigned int alignmentLog2 = 0;
  const unsigned int start = DeserializeHeader(data, size, swap, alignmentLog2);
  DeserializeFields(BitMask<const unsigned char>(data + 12, GetFieldsNumber()), data + start, size - start, swap,
                    alignmentLog2);
}

void CpxTuple_Rewritable::DeserializeFields(const BitMask<const unsigned char>& presence,
                                            const unsigned char* values, unsigned int length, bool swap,
                                            unsigned int alignmentLog2) {
  const CpxTupleDescriptor& fields = *GetTD();
  const unsigned int n = GetFieldsNumber();
  uint64_t read = 0;
  for (unsigned int i = 0; i < n; ++i) {
    ClearFieldValue(i);
    if (!presence.IsSet(i)) continue;
    const CpxTupleField* object = fields.GetFieldAt(i);
    if (read > length) {
      QZ_LOG_THROW(this, "Wrong length: no field. ", Error) {
        log["pos"] = static_cast<unsigned long long>(read);
        log["serial_size"] = 0u;
        log["tuple_size"] = 0u;
        log["field_pos"] = i;
      }
    }
    const unsigned int left = static_cast<unsigned int>(length - read);
    const CpxTupleField::FieldSizeInfo info = object->GetDeserializeSizeInfo(values + read, left, swap);
    if (info.m_serialized_size == 0 || info.m_tuple_size == 0 || info.m_serialized_size > left) {
      QZ_LOG_THROW(this, "Wrong length: no field. ", Error) {
        log["pos"] = static_cast<unsigned long long>(read);
        log["serial_size"] = info.m_serialized_size;
        log["tuple_size"] = info.m_tuple_size;
        log["field_pos"] = i;
      }
    }
    Field& field = m_fields[i];
    ReserveField(field, info.m_tuple_size);
    RawBuffer<unsigned char, unsigned int> target{field.m_data, info.m_tuple_size, field.m_capacity};
    object->DeserializeTupleField(values + read, left, target, 0, swap);
    field.m_size = info.m_tuple_size;
    read += Padded(info.m_serialized_size, alignmentLog2);
  }
}

// ---- CpxTuple_CrossProduct

size_t CpxTuple_CrossProduct::GetObjectSize() { return (sizeof(CpxTuple_CrossProduct) + 15) & ~size_t(15); }

void* CpxTuple_CrossProduct::AllocateMemory(unsigned int m, unsigned int n) {
  return QZMemoryObject::allocate(GetObjectSize() + GetDataSize(m, n));
}

void CpxTuple_CrossProduct::operator delete(void* block, void*) { QZMemoryFuncFree(block); }

void CpxTuple_CrossProduct::operator delete(void* block) { QZMemoryFuncFree(block); }

CpxTuple_CrossProduct::CpxTuple_CrossProduct(const CpxTuple_CrossProduct& other)
    : MultyThreadObject(), CpxTuple(other), m_count(other.m_count), m_depth(other.m_depth) {
  const unsigned int n = GetFieldsNumber();
  if (n != 0) std::memcpy(MutableIndexItems(), other.GetIndexItems(), GetIndexItemsSize(n));
  Ptr<const CpxTuple>* tuples = MutableTuples();
  for (uint32_t g = 0; g < m_count; ++g) new (&tuples[g]) Ptr<const CpxTuple>(other.GetTuples()[g]);
}

CpxTuple_CrossProduct::~CpxTuple_CrossProduct() { ReleaseEmbedded(m_count); }

void CpxTuple_CrossProduct::Embed(uint32_t g, PtrView<const CpxTuple> tuple, unsigned int& next) {
  const unsigned int n = GetFieldsNumber();
  const unsigned int h = tuple ? tuple->GetFieldsNumber() : 0;
  if (!tuple || uint64_t(next) + h > n) {
    QZ_LOG_THROW(this, "too many fields in the tuples", Error) {
      log["fields_number"] = n;
      log["tuple_fields_number"] = h;
      log["ii"] = g;
      log["jj"] = next;
    }
  }
  const unsigned int depth = tuple->GetDepth();
  if (depth > m_depth) m_depth = depth;
  IndexItem* items = MutableIndexItems();
  for (unsigned int j = 0; j < h; ++j) items[next++] = IndexItem{g, j};
  new (&MutableTuples()[g]) Ptr<const CpxTuple>(tuple);
}

void CpxTuple_CrossProduct::CheckAllMapped(unsigned int mapped) const {
  // A field without a source would be read through an unset index item.
  if (mapped != GetFieldsNumber()) {
    QZ_LOG_THROW(this, "too few fields in the tuples", Error) {
      log["fields_number"] = GetFieldsNumber();
      log["tuple_fields_number"] = mapped;
    }
  }
}

void CpxTuple_CrossProduct::ReleaseEmbedded(uint32_t count) {
  Ptr<const CpxTuple>* tuples = MutableTuples();
  for (uint32_t g = 0; g < count; ++g) tuples[g].~Ptr<const CpxTuple>();
}

void CpxTuple_CrossProduct::MakeThreadSafe() {
  CpxTuple::MakeThreadSafe();
  for (uint32_t g = 0; g < m_count; ++g) {
    const CpxTuple* tuple = GetTuples()[g].Get();
    if (!tuple->IsThreadSafe()) const_cast<CpxTuple*>(tuple)->MakeThreadSafe();
  }
}

void CpxTuple_CrossProduct::MakeThreadUnSafe() {
  CpxTuple::MakeThreadUnSafe();
  if (IsThreadSafe()) return;
  for (uint32_t g = 0; g < m_count; ++g) {
    const CpxTuple* tuple = GetTuples()[g].Get();
    if (tuple->IsThreadSafe()) const_cast<CpxTuple*>(tuple)->MakeThreadUnSafe();
  }
}

Ptr<Message> CpxTuple_CrossProduct::Copy(unsigned int) const {
  void* block = AllocateMemory(m_count, GetFieldsNumber());
  return Ptr<Message>(new (block) CpxTuple_CrossProduct(*this));
}

unsigned char* CpxTuple_CrossProduct::AllocateFieldValue(unsigned int, unsigned int) { ThrowCrossProduct(this); }
void CpxTuple_CrossProduct::AllocateBuffer(unsigned int) { ThrowCrossProduct(this); }
void CpxTuple_CrossProduct::SetFieldValue(unsigned int, unsigned int, const unsigned char*) {
  ThrowCrossProduct(this);
}
void CpxTuple_CrossProduct::ClearFieldValue(unsigned int) { ThrowCrossProduct(this); }
void CpxTuple_CrossProduct::RemoveAllFields() { ThrowCrossProduct(this); }
void CpxTuple_CrossProduct::Deserialize(PtrView<NetBuffer>, unsigned int) { ThrowCrossProduct(this); }

}  // namespace qz
