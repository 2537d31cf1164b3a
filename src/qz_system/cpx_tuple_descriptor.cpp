#include "qz_system/cpx_tuple_descriptor.h"

#include <cstring>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_processor.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

const XmlQName& NameAttribute() {
  static const XmlQName name("Name", "", "");
  return name;
}

}  // namespace

// ---- Construction

CpxTupleDescriptor::CpxTupleDescriptor(const std::string& name, const Alias<AliasTarget>&) : m_name(name) {
  PtrTarget_Smart::MakeThreadSafe();
}

CpxTupleDescriptor::CpxTupleDescriptor(const CpxTupleDescriptor& other)
    : MultyThreadObject(), ControlMessage(other), AliasTarget(), m_name(other.m_name) {
  const unsigned int count = other.m_fields.GetSize();
  m_fields.Reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    Ptr<CpxTupleField> field = other.m_fields.GetObjectByPos(i)->Copy();
    field->SetParent(Alias<CpxTupleDescriptor>(this));
    m_fields.AddObject(field);
  }
  UpdateDynamicFieldList();
  PtrTarget_Smart::MakeThreadSafe();
}

CpxTupleDescriptor& CpxTupleDescriptor::operator=(const CpxTupleDescriptor& other) {
  if (this == &other) return *this;
  ControlMessage::operator=(other);
  m_name = other.m_name;
  m_fields = other.m_fields;
  m_dynamic_fields = other.m_dynamic_fields;
  m_field_cache = other.m_field_cache;
  m_plain_body_layout = other.m_plain_body_layout;
  m_plain_index = other.m_plain_index;
  m_plain_prefixed = other.m_plain_prefixed;
  m_plain_values_size = other.m_plain_values_size;
  Ptr<CpxTuple> defaultTuple;
  {
    Lock<SpinLock> lock(other.m_default_lock);
    defaultTuple = other.m_default_tuple;
  }
  {
    Lock<SpinLock> lock(m_default_lock);
    m_default_tuple = defaultTuple;
  }
  m_min_tuple_size.store(other.m_min_tuple_size.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

CpxTupleDescriptor::~CpxTupleDescriptor() {
  m_default_tuple.Reset();
  m_dynamic_fields.clear();
  m_field_cache.clear();
  m_fields.RemoveAllObjects();
}

// ---- The message side

void CpxTupleDescriptor::MakeThreadSafe() { PtrTarget_Smart::MakeThreadSafe(); }

void CpxTupleDescriptor::MakeThreadUnSafe() {}

Ptr<Message> CpxTupleDescriptor::Copy(unsigned int) const { return Ptr<Message>(new CpxTupleDescriptor(*this)); }

bool CpxTupleDescriptor::ProcessMessage(MessageProcessor* processor) {
  return processor->Process(PtrView<ControlMessage>(this));
}

unsigned int CpxTupleDescriptor::GetRequiredBufferSize() const {
  return static_cast<unsigned int>(XmlWriteToBuffer(0u, std::string(), false).size());
}

void CpxTupleDescriptor::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                       unsigned int) const {
  const std::string text = XmlWriteToBuffer(0u, std::string(), false);
  unsigned char* to = GetBodyTarget(buffer, offset, static_cast<unsigned int>(text.size()));
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
}

void CpxTupleDescriptor::DeserializeBody(const unsigned char* data, unsigned int size) {
  XmlReadFromBuffer(std::string(reinterpret_cast<const char*>(data), size), std::string());
}

PtrView<const ControlMessage> CpxTupleDescriptor::GetControlMessage() const {
  return PtrView<const ControlMessage>(this);
}

bool CpxTupleDescriptor::EquivalentTo(PtrView<const Message> other) const {
  const auto* descriptor = dynamic_cast<const CpxTupleDescriptor*>(other.Get());
  return descriptor != nullptr && Compare(PtrView<const CpxTupleDescriptor>(descriptor)) == 0;
}

Ptr<CpxTupleField> CpxTupleDescriptor::CreateTupleField(const std::string& name, const XmlQName& type) {
  CpxTupleFieldFactory* factory = Factory<CpxTupleField, XmlQName>::Get();
  CpxTupleField* field = factory ? factory->Create(type, name, Alias<CpxTupleDescriptor>(this), type) : nullptr;
  if (field == nullptr) {
    QZ_LOG_THROW(this, "Can not create tuple field '{Name}' of type '{Type}' in tuple descriptor '{TdName}'.",
                 Error) {
      log["Name"] = name;
      log["Type"] = type.GetLocalName();
      log["TdName"] = m_name;
    }
  }
  return Ptr<CpxTupleField>(field);
}

// ---- Fields

void CpxTupleDescriptor::SetFields(const CpxTupleFieldList& fields) {
  m_fields = fields;
  UpdateDynamicFieldList();
}

void CpxTupleDescriptor::AddTupleField(PtrView<CpxTupleField> field) {
  m_fields.AddObject(Ptr<CpxTupleField>(field));
  UpdateDynamicFieldList();
}

PtrView<CpxTupleField> CpxTupleDescriptor::GetTupleFieldObject(unsigned int position) const {
  return PtrView<CpxTupleField>(m_fields.GetObjectByPos(position));
}

const std::string& CpxTupleDescriptor::GetFieldNameByPos(unsigned int position) const {
  return m_fields.GetObjectByPos(position)->GetName();
}

unsigned int CpxTupleDescriptor::GetTupleFieldObjectPos(const std::string& name) const {
  return m_fields.GetObjectPosByName(name);
}

bool CpxTupleDescriptor::FindTupleFieldObjectPos(const std::string& name, unsigned int& position) const {
  if (m_fields.FindObjectPosByName(name, position)) return true;
  position = 0;
  return false;
}

PtrView<CpxTupleField> CpxTupleDescriptor::FindFieldByName(const std::string& name) const {
  return m_fields.FindObjectByName(name);
}

bool CpxTupleDescriptor::FindTupleFieldObjectPosCaseInsensitive(const std::string& name,
                                                                 unsigned int& position) const {
  const unsigned int count = m_fields.GetSize();
  for (unsigned int i = 0; i < count; ++i) {
    if (CaseInsensitiveEqual(m_fields.GetObjectByPos(i)->GetName(), name)) {
      position = i;
      return true;
    }
  }
  return false;
}

Ptr<CpxTupleField> CpxTupleDescriptor::FindFieldByNameCaseInsensitive(const std::string& name) const {
  unsigned int position = 0;
  if (!FindTupleFieldObjectPosCaseInsensitive(name, position)) return Ptr<CpxTupleField>();
  return m_fields.GetObjectByPos(position);
}

int CpxTupleDescriptor::Compare(PtrView<const CpxTupleDescriptor> other) const {
  if (other.Get() == this) return 0;
  const unsigned int mine = GetFieldsNumber();
  const unsigned int theirs = other->GetFieldsNumber();
  if (mine != theirs) return mine < theirs ? 1 : -1;
  for (unsigned int i = 0; i < mine; ++i) {
    const int order = m_fields.GetObjectByPos(i)->Compare(other->m_fields.GetObjectByPos(i));
    if (order != 0) return order;
  }
  return 0;
}

unsigned int CpxTupleDescriptor::CalculateTupleMinimumSize() const {
  unsigned int size = 0;
  const unsigned int count = m_fields.GetSize();
  for (unsigned int i = 0; i < count; ++i) size += m_fields.GetObjectByPos(i)->GetTupleFieldMinimumSize();
  return size;
}

unsigned int CpxTupleDescriptor::GetTupleMinimumSize() const {
  unsigned int size = m_min_tuple_size.load(std::memory_order_relaxed);
  if (size == 0) {
    size = CalculateTupleMinimumSize();
    m_min_tuple_size.store(size, std::memory_order_relaxed);
  }
  return size;
}

void CpxTupleDescriptor::UpdateDynamicFieldList() {
  m_dynamic_fields.clear();
  m_field_cache.clear();
  const unsigned int count = m_fields.GetSize();
  m_field_cache.reserve(count);
  m_plain_body_layout = true;
  for (unsigned int i = 0; i < count; ++i) {
    const CpxTupleField* field = m_fields.GetObjectByPos(i).Get();
    const bool dynamic = field->IsDynamicallyAllocatedField();
    if (dynamic) m_dynamic_fields.push_back(i);
    const FieldCacheItem item{field, field->GetFixedSize(), field->GetPrefixedMinimumSize(),
                              field->IsPrefixedValueTerminated()};
    // A prefixed value needs at least its 4-byte prefix for the reader to look at.
    if (dynamic || (item.m_fixed_size == 0 && item.m_prefixed_minimum < 4)) m_plain_body_layout = false;
    m_field_cache.push_back(item);
  }
  m_plain_index.clear();
  m_plain_prefixed.clear();
  m_plain_values_size = 0;
  if (!m_plain_body_layout) return;
  // The body with every field present and every prefixed value as short as
  // it can be.
  m_plain_index.resize(count, 0);
  const uint64_t indexSize = uint64_t(4) * count;
  uint64_t offset = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const FieldCacheItem& item = m_field_cache[i];
    m_plain_index[i] = static_cast<uint32_t>(indexSize + offset);
    if (item.m_fixed_size == 0) {
      m_plain_prefixed.push_back(PlainPrefixedValue{i, static_cast<unsigned int>(offset), item.m_prefixed_minimum,
                                                    item.m_prefixed_terminated});
    }
    offset += item.m_fixed_size != 0 ? item.m_fixed_size : item.m_prefixed_minimum;
    if (indexSize + offset > 0xFFFFFFFFu) {
      // No tuple buffer holds such a body; the per-field reader refuses it.
      m_plain_body_layout = false;
      m_plain_index.clear();
      m_plain_prefixed.clear();
      return;
    }
  }
  m_plain_values_size = static_cast<unsigned int>(offset);
}

Ptr<CpxTuple> CpxTupleDescriptor::CreateDefaultTuple(unsigned int) const {
  Ptr<CpxTuple> kept;
  {
    Lock<SpinLock> lock(m_default_lock);
    if (!m_default_tuple) {
      // On a private copy: this descriptor and its kept tuple never hold each other.
      Ptr<CpxTupleDescriptor> copy(new CpxTupleDescriptor(*this));
      Ptr<CpxTuple> tuple(CpxTuple_Writable::Create(PtrView<const ControlMessage>(copy), QZ_Now(), 0));
      tuple->MakeThreadSafe();
      tuple->WriteDefaultFields();
      m_default_tuple = tuple;
    }
    kept = m_default_tuple;
  }
  Ptr<Message> copy = kept->Copy(0);
  return Ptr<CpxTuple>(static_cast<CpxTuple*>(copy.Get()));
}

Ptr<CpxTuple> CpxTupleDescriptor::CreateRandomTuple() const {
  Ptr<CpxTuple> tuple(CpxTuple_Writable::Create(PtrView<const ControlMessage>(this), QZ_Now(), 0));
  tuple->WriteRandomFields();
  return tuple;
}

// ---- The XML form

XmlQName CpxTupleDescriptor::GetElementName() {
  const char* ns = GetCpxNamespaceUri();
  return XmlQName("TupleDescriptor", ns ? ns : "", "");
}

void CpxTupleDescriptor::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  ControlMessage::DoReadAttributes(context);
  m_name = context.HasAttribute(NameAttribute()) ? context.ReadAttribute(NameAttribute(), "")
                                                 : context.ReadRequiredAttribute(NameAttribute());
}

void CpxTupleDescriptor::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  ControlMessage::DoReadContent(context);
  if (context.IsStartElement(CpxTupleField::GetElementName())) {
    try {
      m_fields.ReadList(context, this);
    } catch (...) {
      UpdateDynamicFieldList();  // the fields read so far stay
      throw;
    }
  }
  UpdateDynamicFieldList();
}

void CpxTupleDescriptor::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  ControlMessage::DoWriteAttributes(context);
  context.WriteAttribute(NameAttribute(), m_name);
}

void CpxTupleDescriptor::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  ControlMessage::DoWriteContent(context);
  if (m_fields.GetSize() != 0) m_fields.WriteList(context);
}

// ---- The mapped descriptor

CpxTupleDescriptor_Mapped::CpxTupleDescriptor_Mapped() = default;

CpxTupleDescriptor_Mapped::CpxTupleDescriptor_Mapped(const CpxTupleDescriptor& descriptor,
                                                     const std::vector<uint32_t>& map)
    : MultyThreadObject(), CpxTupleDescriptor(descriptor), m_map(map) {}

CpxTupleDescriptor_Mapped::CpxTupleDescriptor_Mapped(const CpxTupleDescriptor_Mapped& other)
    : MultyThreadObject(), CpxTupleDescriptor(other), m_map(other.m_map) {}

CpxTupleDescriptor_Mapped& CpxTupleDescriptor_Mapped::operator=(const CpxTupleDescriptor_Mapped& other) {
  CpxTupleDescriptor::operator=(other);
  m_map = other.m_map;
  return *this;
}

Ptr<Message> CpxTupleDescriptor_Mapped::Copy(unsigned int) const {
  return Ptr<Message>(new CpxTupleDescriptor_Mapped(*this));
}

void CpxTupleDescriptor_Mapped::SerializeMap(unsigned char* data, unsigned int size) const {
  if (size < 4) {
    QZ_LOG_THROW(this, "Invalid field map length buffer.", Error) { log["map_length"] = size; }
  }
  StoreUnaligned<uint32_t>(data, static_cast<uint32_t>(m_map.size()));
  unsigned int left = size - 4;
  unsigned char* to = data + 4;
  for (uint32_t entry : m_map) {
    if (left < 4) {
      QZ_LOG_THROW(this, "Invalid field map length buffer.", Error) { log["map_length"] = left; }
    }
    StoreUnaligned<uint32_t>(to, entry);
    to += 4;
    left -= 4;
  }
}

unsigned int CpxTupleDescriptor_Mapped::DeserializeMap(const unsigned char* data, unsigned int size) {
  if (size < 4) {
    QZ_LOG_THROW(this, "Invalid field map length restored from persistent storage.", Error) {
      log["map_length"] = size;
    }
  }
  const uint32_t count = LoadUnaligned<uint32_t>(data);
  unsigned int left = size - 4;
  std::vector<uint32_t> map;
  map.reserve(count <= left / 4 ? count : left / 4);
  const unsigned char* from = data + 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (left < 4) {
      QZ_LOG_THROW(this, "Invalid field map length restored from persistent storage", Error) {
        log["map_length"] = left;
      }
    }
    map.push_back(LoadUnaligned<uint32_t>(from));
    from += 4;
    left -= 4;
  }
  m_map.swap(map);
  return 4 + 4 * count;
}

}  // namespace qz

// An empty descriptor for a receiver that reads its body next.
QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::ControlMessage, unsigned int>), ::qz::CpxTupleDescriptor,
                         ::qz::CpxTupleDescriptor::MAGIC_NUMBER)
