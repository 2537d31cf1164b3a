#include "qz_system/cpx_tuple_field.h"

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

XmlQName PlanName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }

const XmlQName& NameAttribute() {
  static const XmlQName name("Name", "", "");
  return name;
}

}  // namespace

void ThrowFieldNotSet(const char* type) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_FIELD_NOT_SET, Error) { log["type"] = type; }
  QZ_UNREACHABLE();
}

// ---- Construction

CpxTupleField::CpxTupleField(const std::string& name, const Alias<CpxTupleDescriptor>& parent)
    : Typed(name, parent) {}

CpxTupleField::CpxTupleField(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type)
    : Typed(name, parent, type) {}

CpxTupleField::CpxTupleField(const CpxTupleField& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      Typed(other.GetName(), Alias<CpxTupleDescriptor>(), other.GetXsiType()),
      m_fixed_size(other.m_fixed_size),
      m_prefixed_minimum(other.m_prefixed_minimum),
      m_prefixed_terminated(other.m_prefixed_terminated),
      m_has_default(other.HasDefaultValue()),
      m_params(other.m_params) {}

CpxTupleField& CpxTupleField::operator=(const CpxTupleField& other) {
  Typed::operator=(other);
  m_fixed_size = other.m_fixed_size;
  m_prefixed_minimum = other.m_prefixed_minimum;
  m_prefixed_terminated = other.m_prefixed_terminated;
  m_has_default = other.m_has_default;
  m_params = other.m_params;
  return *this;
}

CpxTupleField::~CpxTupleField() { m_params.clear(); }

XmlQName CpxTupleField::GetElementName() { return PlanName("Field"); }
XmlQName CpxTupleField::GetParamsListName() { return PlanName("Params"); }
XmlQName CpxTupleField::GetParamName() { return PlanName("Param"); }
XmlQName CpxTupleField::GetDefaultValueName() { return PlanName("Value"); }

Ptr<CpxTupleField> CpxTupleField::CreateFromFactory(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                                    const XmlQName& type) {
  CpxTupleDescriptor* descriptor = parent.Get();
  if (descriptor == nullptr) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_parent_not_set, Error) {}
  }
  return descriptor->CreateTupleField(name, type);
}

// ---- Parameters and comparison

bool CpxTupleField::GetConfigParam(const std::string& name, ValueType& value) const {
  auto it = m_params.find(name);
  if (it == m_params.end()) return false;
  value.SetValue(it->second);
  return true;
}

void CpxTupleField::SetConfigParam(const std::string& name, const ValueType& value) {
  m_params[name] = value.GetString();
}

int CpxTupleField::Compare(PtrView<const CpxTupleField> other) const {
  const XmlQName& mine = GetXsiType();
  const XmlQName& theirs = other->GetXsiType();
  int order = mine.GetNsUri().compare(theirs.GetNsUri());
  if (order == 0) order = mine.GetLocalName().compare(theirs.GetLocalName());
  // The sorting-first type answers +1.
  return order < 0 ? 1 : (order > 0 ? -1 : 0);
}

_QZ_TYPES CpxTupleField::GetTypeCode() const { return CpxTupleFieldTypes::GetTypeCode(GetXsiType()); }

// ---- The base's value operations measure nothing

unsigned int CpxTupleField::SerializeTupleField(RawBuffer<unsigned char, unsigned int>&, unsigned int,
                                                const unsigned char*) const {
  return 0;
}

CpxTupleField::FieldSizeInfo CpxTupleField::DeserializeTupleField(const unsigned char*, unsigned int,
                                                                  RawBuffer<unsigned char, unsigned int>&,
                                                                  unsigned int, bool) const {
  return FieldSizeInfo();
}

unsigned int CpxTupleField::FixupTupleBufferValue(unsigned char*, unsigned int, bool) const { return 0; }

void CpxTupleField::InitializeDynamicallyAllocatedField(unsigned char*) const {}
void CpxTupleField::DuplicateDynamicallyAllocatedField(const unsigned char*, unsigned char*) const {}
void CpxTupleField::DestroyDynamicallyAllocatedField(unsigned char*) const {}

// ---- Size failures shared by the field classes

void CpxTupleField::ThrowBadSize(const char* type, unsigned int actual, unsigned int expected) const {
  QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_BAD_FIELD_SIZE, Error) {
    log["type"] = type;
    log["actual_size"] = actual;
    log["expected_size"] = expected;
  }
  QZ_UNREACHABLE();
}

void CpxTupleField::ThrowBadSerializedSize(const char* type, unsigned int actual, unsigned int expected) const {
  QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_BAD_FIELD_SIZE, Error) {
    log["type"] = type;
    log["serialized_size"] = actual;
    log["expected_size"] = expected;
  }
  QZ_UNREACHABLE();
}

void CpxTupleField::ThrowBadTupleRoom(const char* type, unsigned int tupleSize, unsigned int position,
                                      unsigned int expected) const {
  QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_BAD_FIELD_SIZE, Error) {
    log["type"] = type;
    log["tuple_size"] = tupleSize;
    log["tuple_position"] = position;
    log["expected_size"] = expected;
  }
  QZ_UNREACHABLE();
}

unsigned int CpxTupleField::SerializePrefixed(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int position,
                                              const unsigned char* value) {
  const uint32_t total = LoadPrefix(value, false);
  std::memcpy(buffer.m_data + position, value, total);
  return total;
}

CpxTupleField::FieldSizeInfo CpxTupleField::PrefixedSizeInfo(const char* type, uint32_t minimum,
                                                             const unsigned char* data, unsigned int available,
                                                             bool swap) const {
  if (available < minimum) ThrowBadSize(type, available, minimum);
  const uint32_t total = LoadPrefix(data, swap);
  if (total < minimum) ThrowBadSize(type, total, minimum);
  if (total > available) ThrowBadSize(type, available, total);
  return FieldSizeInfo(total, total);
}

CpxTupleField::FieldSizeInfo CpxTupleField::DeserializePrefixed(const char* type, uint32_t minimum,
                                                                const unsigned char* data, unsigned int available,
                                                                RawBuffer<unsigned char, unsigned int>& buffer,
                                                                unsigned int position, bool swap) const {
  if (available < minimum) ThrowBadSerializedSize(type, available, minimum);
  const uint32_t total = LoadPrefix(data, swap);
  if (total < minimum) ThrowBadSerializedSize(type, total, minimum);
  if (total > available) ThrowBadSerializedSize(type, available, total);
  if (position > buffer.m_size || buffer.m_size - position < total) ThrowBadTupleRoom(type, buffer.m_size, position, total);
  unsigned char* to = buffer.m_data + position;
  std::memcpy(to, data, total);
  if (swap) ReverseBytes(to, 4);
  return FieldSizeInfo(total, total);
}

uint32_t CpxTupleField::FixupPrefixed(const char* type, uint32_t minimum, unsigned char* value, unsigned int available,
                                      bool swap) const {
  if (available < minimum) ThrowBadSize(type, available, minimum);
  if (swap) ReverseBytes(value, 4);
  const uint32_t total = LoadPrefix(value, false);
  if (total < minimum) ThrowBadSize(type, total, minimum);
  if (total > available) ThrowBadSize(type, available, total);
  return total;
}

// ---- The "Field" element

void CpxTupleField::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlPtrObject::DoReadAttributes(context);
  // Present but empty is a valid (empty) name.
  const std::string name = context.HasAttribute(NameAttribute()) ? context.ReadAttribute(NameAttribute(), "")
                                                                 : context.ReadRequiredAttribute(NameAttribute());
  EnsureNameValidForObj(name);
  SetName(name);
}

void CpxTupleField::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlPtrObject::DoReadContent(context);
  const XmlQName paramsName = GetParamsListName();
  if (context.IsStartElement(paramsName)) {
    context.EnsureStartElement(paramsName);
    if (!context.IsEndElement()) {
      context.FindNextElement();
      const XmlQName paramName = GetParamName();
      while (context.IsStartElement(paramName)) {
        const std::string name = context.ReadRequiredAttribute(NameAttribute());
        m_params[name] = context.ReadElementContent();
        context.EnsureEndElement(paramName);
        context.FindNextElement();
      }
    }
    context.EnsureEndElement(paramsName);
    context.FindNextElement();
  }
  if (context.IsStartElement(GetDefaultValueName())) ReadDefaultValue(context);
}

void CpxTupleField::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlPtrObject::DoWriteAttributes(context);
  context.WriteAttribute(NameAttribute(), GetName());
  context.WriteXsiType(GetXsiType());
}

void CpxTupleField::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlPtrObject::DoWriteContent(context);
  if (!m_params.empty()) {
    context.WriteStartElement(GetParamsListName());
    const XmlQName paramName = GetParamName();
    for (const auto& [name, text] : m_params) {
      context.WriteStartElement(paramName);
      context.WriteAttribute(NameAttribute(), name);
      context.WriteEndElement(text);
    }
    context.WriteEndElement(std::string());
  }
  WriteDefaultValue(context);
}

void CpxTupleField::ReadDefaultValue(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  const XmlQName name = GetDefaultValueName();
  context.EnsureStartElement(name);
  DoReadDefaultValue(context);
  context.EnsureEndElement(name);
  context.FindNextElement();
  m_has_default = true;
}

void CpxTupleField::WriteDefaultValue(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  if (!m_has_default) return;
  context.WriteStartElement(GetDefaultValueName());
  DoWriteDefaultValue(context);
  context.WriteEndElement(std::string());
}

}  // namespace qz
