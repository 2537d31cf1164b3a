// The variable-length field classes: string, blob and XML.

#include <libxml/xmlstring.h>

#include <cstdlib>
#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_base64.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"

namespace qz {

namespace {

constexpr unsigned int kStringMinimum = 5;  // prefix and terminator
constexpr unsigned int kBlobMinimum = 4;    // prefix
constexpr unsigned int kXmlMinimum = 4;     // prefix of the body form

// Room for `extra` bytes beyond `size` in 32 bits, or an allocation failure.
unsigned int Grown(uint64_t size, unsigned int extra) {
  if (size > 0xFFFFFFFFu - extra) QZMemoryObject::ReportAllocationError(size + extra);
  return static_cast<unsigned int>(size) + extra;
}

[[noreturn]] void ThrowCannotAccess(const char* type, unsigned int position) {
  QZ_LOG_THROW(nullptr, "Cannot access {type} tuple position {pos}", Error) {
    log["type"] = type;
    log["pos"] = position;
  }
  QZ_UNREACHABLE();
}

[[noreturn]] void ThrowNoTerminator(unsigned int length) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_STRING_DOES_NOT_END_WITH_NULL, Error) { log["len"] = length; }
  QZ_UNREACHABLE();
}

int CompareBytes(const unsigned char* a, unsigned int sizeA, const unsigned char* b, unsigned int sizeB) {
  const unsigned int common = sizeA < sizeB ? sizeA : sizeB;
  const int order = common != 0 ? std::memcmp(a, b, common) : 0;
  if (order != 0) return order < 0 ? -1 : 1;
  return sizeA < sizeB ? -1 : (sizeA > sizeB ? 1 : 0);
}

int CompareTexts(const char* a, const char* b) {
  const int order = std::strcmp(a, b);  // unsigned bytes
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

xmlDoc* LoadDocument(const unsigned char* value) { return LoadUnaligned<xmlDoc*>(value); }

// The text of a document; empty for none.
std::string DocumentText(xmlDoc* document) {
  std::string text;
  if (document != nullptr) {
    XmlDomForest forest(document, XmlDomForest::Attach);
    forest.Write(text);
  }
  return text;
}

}  // namespace

// ---- String

CpxTupleField_String::CpxTupleField_String(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                           const XmlQName& type)
    : CpxTupleField(name, parent, type) {
  m_prefixed_minimum = kStringMinimum;
  m_prefixed_terminated = true;
}

CpxTupleField_String::CpxTupleField_String(const CpxTupleField_String& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleField(other), m_default(other.m_default) {}

CpxTupleField_String& CpxTupleField_String::operator=(const CpxTupleField_String& other) {
  CpxTupleField::operator=(other);
  m_default = other.m_default;
  return *this;
}

CpxTupleField_String::~CpxTupleField_String() = default;

XmlQName CpxTupleField_String::GetTupleFieldType() { return CpxTupleFieldTypes::StringFieldType(); }
_QZ_TYPES CpxTupleField_String::GetTypeCode() const { return QZ_TYPE_STRING; }
Ptr<CpxTupleField> CpxTupleField_String::Copy() const { return Ptr<CpxTupleField>(new CpxTupleField_String(*this)); }

unsigned int CpxTupleField_String::GetBytesLength(PtrView<const CpxTuple> tuple, unsigned int i) {
  const unsigned char* value = tuple->GetFieldValue(i);
  if (value == nullptr) ThrowFieldNotSet("String");
  return LoadPrefix(value, false) - kStringMinimum;
}

bool CpxTupleField_String::GetValue(PtrView<const CpxTuple> tuple, unsigned int i, const char*& text,
                                    unsigned int& length) {
  const unsigned char* value = tuple->GetFieldValue(i);
  if (value == nullptr) return false;
  const uint32_t total = LoadPrefix(value, false);
  if (value[total - 1] != 0) ThrowNoTerminator(total - kStringMinimum);
  text = reinterpret_cast<const char*>(value + 4);
  length = total - kStringMinimum;
  return true;
}

bool CpxTupleField_String::GetValue(PtrView<const CpxTuple> tuple, unsigned int i, const char*& text) {
  unsigned int length = 0;
  return GetValue(tuple, i, text, length);
}

const char* CpxTupleField_String::GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
  const char* text = nullptr;
  if (!GetValue(tuple, i, text)) ThrowFieldNotSet("String");
  return text;
}

char* CpxTupleField_String::AllocateValue(PtrView<CpxTuple> tuple, unsigned int i, unsigned int length,
                                          unsigned int** prefix) {
  const unsigned int total = Grown(length, kStringMinimum);
  unsigned char* value = tuple->AllocateFieldValue(i, total);
  StoreUnaligned<uint32_t>(value, total);
  if (prefix != nullptr) *prefix = reinterpret_cast<unsigned int*>(value);
  return reinterpret_cast<char*>(value + 4);
}

void CpxTupleField_String::SetValue(PtrView<CpxTuple> tuple, unsigned int i, const char* text, unsigned int length) {
  const unsigned int total = Grown(length, kStringMinimum);
  unsigned char* value = tuple->AllocateFieldValue(i, total);
  StoreUnaligned<uint32_t>(value, total);
  if (length != 0) std::memcpy(value + 4, text, length);
  value[4 + length] = 0;
}

void CpxTupleField_String::SetValue(PtrView<CpxTuple> tuple, unsigned int i, const char* text) {
  SetValue(tuple, i, text ? text : "", text ? static_cast<unsigned int>(std::strlen(text)) : 0);
}

void CpxTupleField_String::SetValue(PtrView<CpxTuple> tuple, unsigned int i, const std::string& text) {
  SetValue(tuple, i, text.c_str());
}

bool CpxTupleField_String::SetUTF8SubString(PtrView<CpxTuple> tuple, unsigned int i, const char* text, int start,
                                            int end) {
  if (text == nullptr) return false;
  const xmlChar* utf8 = reinterpret_cast<const xmlChar*>(text);
  if (xmlCheckUTF8(utf8) == 0) return false;
  const int count = xmlUTF8Strlen(utf8);
  if (count < 0) return false;
  if (start < 0) start = 0;
  if (end > count) end = count;
  if (start >= end) {
    SetValue(tuple, i, "", 0);
    return true;
  }
  if (start == 0 && end == count) {
    SetValue(tuple, i, text);
    return true;
  }
  const xmlChar* from = xmlUTF8Strpos(utf8, start);
  if (from == nullptr) return false;
  const int size = xmlUTF8Strsize(from, end - start);
  if (size <= 0) return false;
  SetValue(tuple, i, reinterpret_cast<const char*>(from), static_cast<unsigned int>(size));
  return true;
}

unsigned int CpxTupleField_String::SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer,
                                          unsigned int position, const unsigned char* value) const {
  return SerializePrefixed(buffer, position, value);
}

CpxTupleField::FieldSizeInfo CpxTupleField_String::GetDeserializeSizeInfo(const unsigned char* data, unsigned int available,
                                                                     bool swap) const {
  // A prefix below the minimum or beyond the input is refused before use.
  return PrefixedSizeInfo("String", kStringMinimum, data, available, swap);
}

CpxTupleField::FieldSizeInfo CpxTupleField_String::DeserializeTupleField(const unsigned char* data, unsigned int available,
                                                                    RawBuffer<unsigned char, unsigned int>& buffer,
                                                                    unsigned int position, bool swap) const {
  return DeserializePrefixed("String", kStringMinimum, data, available, buffer, position, swap);
}

unsigned int CpxTupleField_String::FixupTupleBufferValue(unsigned char* value, unsigned int available,
                                                         bool swap) const {
  const uint32_t total = FixupPrefixed("String", kStringMinimum, value, available, swap);
  if (value[total - 1] != 0) ThrowNoTerminator(total - kStringMinimum);
  return total;
}

int CpxTupleField_String::CompareValue(PtrView<const CpxTuple> first, unsigned int i,
                                       PtrView<const CpxTuple> second, unsigned int j) const {
  const char* a = GetValue(first, i);
  return CompareTexts(a, GetValue(second, j));
}

void CpxTupleField_String::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default.c_str(), static_cast<unsigned int>(m_default.size()));
}

void CpxTupleField_String::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char text[2];
  text[0] = kAlphabet[std::rand() % 62];
  text[1] = kAlphabet[std::rand() % 62];
  SetValue(tuple, i, text, 2);
}

std::string CpxTupleField_String::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return GetValue(tuple, i);
}

void CpxTupleField_String::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr) {
    tuple->ClearFieldValue(i);
    return;
  }
  size_t begin = 0;
  size_t end = std::strlen(text);
  // A quoted text loses the runs of quotes at both ends.
  if (end != 0 && text[0] == '"' && text[end - 1] == '"') {
    while (begin < end && text[begin] == '"') ++begin;
    while (end > begin && text[end - 1] == '"') --end;
  }
  SetValue(tuple, i, text + begin, static_cast<unsigned int>(end - begin));
}

void CpxTupleField_String::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = context.ReadElementContent();
  SetHasDefaultValue(true);
}

void CpxTupleField_String::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(m_default);
}

// ---- Blob

CpxTupleField_Blob::CpxTupleField_Blob(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                       const XmlQName& type)
    : CpxTupleField(name, parent, type) {
  m_prefixed_minimum = kBlobMinimum;
}

CpxTupleField_Blob::CpxTupleField_Blob(const CpxTupleField_Blob& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleField(other) {
  m_default.Reserve(other.m_default.GetSize());
  m_default.Append(other.m_default.GetData(), other.m_default.GetSize());
}

CpxTupleField_Blob& CpxTupleField_Blob::operator=(const CpxTupleField_Blob& other) {
  if (this == &other) return *this;
  CpxTupleField::operator=(other);
  m_default.Clear();
  m_default.Append(other.m_default.GetData(), other.m_default.GetSize());
  return *this;
}

CpxTupleField_Blob::~CpxTupleField_Blob() = default;

XmlQName CpxTupleField_Blob::GetTupleFieldType() { return CpxTupleFieldTypes::BlobFieldType(); }
_QZ_TYPES CpxTupleField_Blob::GetTypeCode() const { return QZ_TYPE_BLOB; }
Ptr<CpxTupleField> CpxTupleField_Blob::Copy() const { return Ptr<CpxTupleField>(new CpxTupleField_Blob(*this)); }

unsigned int CpxTupleField_Blob::GetSize(PtrView<const CpxTuple> tuple, unsigned int i) {
  const unsigned char* value = tuple->GetFieldValue(i);
  if (value == nullptr) ThrowFieldNotSet("Blob");
  return LoadPrefix(value, false) - kBlobMinimum;
}

bool CpxTupleField_Blob::GetValue(PtrView<const CpxTuple> tuple, unsigned int i,
                                  RawBuffer<unsigned char, unsigned int>& value) {
  const unsigned char* bytes = tuple->GetFieldValue(i);
  if (bytes == nullptr) return false;
  const unsigned int size = LoadPrefix(bytes, false) - kBlobMinimum;
  value.m_data = const_cast<unsigned char*>(bytes + 4);
  value.m_size = size;
  value.m_capacity = size;
  return true;
}

RawBuffer<unsigned char, unsigned int> CpxTupleField_Blob::GetValue(PtrView<const CpxTuple> tuple, unsigned int i) {
  RawBuffer<unsigned char, unsigned int> value;
  if (!GetValue(tuple, i, value)) ThrowFieldNotSet("Blob");
  return value;
}

unsigned char* CpxTupleField_Blob::AllocateValue(PtrView<CpxTuple> tuple, unsigned int i, unsigned int size,
                                                 unsigned int** prefix) {
  const unsigned int total = Grown(size, kBlobMinimum);
  unsigned char* value = tuple->AllocateFieldValue(i, total);
  StoreUnaligned<uint32_t>(value, total);
  if (prefix != nullptr) *prefix = reinterpret_cast<unsigned int*>(value);
  return value + 4;
}

void CpxTupleField_Blob::SetValue(PtrView<CpxTuple> tuple, unsigned int i, const unsigned char* data,
                                  unsigned int size) {
  unsigned char* to = AllocateValue(tuple, i, size, nullptr);
  if (size != 0) std::memcpy(to, data, size);
}

void CpxTupleField_Blob::SetValue(PtrView<CpxTuple> tuple, unsigned int i,
                                  const RawBuffer<unsigned char, unsigned int>& value) {
  SetValue(tuple, i, value.m_data, value.m_size);
}

unsigned int CpxTupleField_Blob::ToHexString(char* out, unsigned int room,
                                             const RawBuffer<unsigned char, unsigned int>& value) {
  return qz::ToHexString(value.m_data, value.m_size, out, room, 0, 0);
}

std::string CpxTupleField_Blob::ToHexString(const RawBuffer<unsigned char, unsigned int>& value) {
  const uint64_t room = 2 * uint64_t(value.m_size) + 1;
  char* scratch = room < 0xFFFFFFFFu ? static_cast<char*>(std::malloc(size_t(room) + 1)) : nullptr;
  if (scratch == nullptr) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CAN_NOT_ALLOCATE_MEMORY, Error) {
      log["Size"] = static_cast<unsigned long long>(room);
    }
  }
  std::string text;
  try {
    const unsigned int length = ToHexString(scratch, static_cast<unsigned int>(room), value);
    text.assign(scratch, length);
  } catch (...) {
    std::free(scratch);
    throw;
  }
  std::free(scratch);
  return text;
}

unsigned int CpxTupleField_Blob::FromHexStringBufSize(const char* text) {
  return static_cast<unsigned int>((text ? std::strlen(text) : 0) / 2 + 1);
}

void CpxTupleField_Blob::FromHexString(RawBuffer<unsigned char, unsigned int>& value, const char* text) {
  value.m_size += qz::FromHexString(text, value.m_data + value.m_size, value.m_capacity - value.m_size);
}

unsigned int CpxTupleField_Blob::ToBase64String(char* out, unsigned int room,
                                                const RawBuffer<unsigned char, unsigned int>& value) {
  return Base64Encoder::Encode(value.m_data, value.m_size, out, room, 0);
}

std::string CpxTupleField_Blob::ToBase64String(const RawBuffer<unsigned char, unsigned int>& value) {
  const unsigned int bound = ToBase64StringBufSize(value);
  char* scratch = static_cast<char*>(std::malloc(size_t(bound) + 1));
  if (scratch == nullptr) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_CAN_NOT_ALLOCATE_MEMORY, Error) { log["Size"] = bound; }
  }
  std::string text;
  try {
    const unsigned int length = ToBase64String(scratch, bound, value);
    text.assign(scratch, length);
  } catch (...) {
    std::free(scratch);
    throw;
  }
  std::free(scratch);
  return text;
}

unsigned int CpxTupleField_Blob::FromBase64StringBufSize(const char* text) {
  return Base64Decoder::GetOutputLength(text ? static_cast<unsigned int>(std::strlen(text)) : 0);
}

void CpxTupleField_Blob::FromBase64String(RawBuffer<unsigned char, unsigned int>& value, const char* text) {
  value.m_size += Base64Decoder::Decode(text ? text : "", value.m_data + value.m_size,
                                        value.m_capacity - value.m_size);
}

RawBuffer<unsigned char, unsigned int> CpxTupleField_Blob::AllocateFromBase64String(PtrView<CpxTuple> tuple,
                                                                                    unsigned int i, const char* text,
                                                                                    unsigned int length) {
  const unsigned int room = Base64Decoder::GetOutputLength(length);
  unsigned int* prefix = nullptr;
  unsigned char* data = AllocateValue(tuple, i, room, &prefix);
  unsigned int decoded = 0;
  try {
    decoded = Base64Decoder::Decode(text ? text : "", data, room);
  } catch (...) {
    tuple->ClearFieldValue(i);  // no half-decoded value stays behind
    throw;
  }
  SetSize(prefix, decoded);
  return RawBuffer<unsigned char, unsigned int>{data, decoded, room};
}

unsigned int CpxTupleField_Blob::SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer,
                                        unsigned int position, const unsigned char* value) const {
  return SerializePrefixed(buffer, position, value);
}

CpxTupleField::FieldSizeInfo CpxTupleField_Blob::GetDeserializeSizeInfo(const unsigned char* data, unsigned int available,
                                                                     bool swap) const {
  // A prefix below the minimum or beyond the input is refused before use.
  return PrefixedSizeInfo("Blob", kBlobMinimum, data, available, swap);
}

CpxTupleField::FieldSizeInfo CpxTupleField_Blob::DeserializeTupleField(const unsigned char* data, unsigned int available,
                                                                    RawBuffer<unsigned char, unsigned int>& buffer,
                                                                    unsigned int position, bool swap) const {
  return DeserializePrefixed("Blob", kBlobMinimum, data, available, buffer, position, swap);
}

unsigned int CpxTupleField_Blob::FixupTupleBufferValue(unsigned char* value, unsigned int available,
                                                       bool swap) const {
  return FixupPrefixed("Blob", kBlobMinimum, value, available, swap);
}

int CpxTupleField_Blob::CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                                     unsigned int j) const {
  RawBuffer<unsigned char, unsigned int> a;
  RawBuffer<unsigned char, unsigned int> b;
  if (!GetValue(first, i, a)) ThrowCannotAccess("Blob", i);
  if (!GetValue(second, j, b)) ThrowCannotAccess("Blob", j);
  return CompareBytes(a.m_data, a.m_size, b.m_data, b.m_size);
}

void CpxTupleField_Blob::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  // An empty default blob leaves the field as it is.
  if (HasDefaultValue() && m_default.GetSize() != 0) SetValue(tuple, i, m_default.GetData(), m_default.GetSize());
}

void CpxTupleField_Blob::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  unsigned char bytes[12];
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand() % 255);
  SetValue(tuple, i, bytes, sizeof(bytes));
}

std::string CpxTupleField_Blob::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return ToHexString(GetValue(tuple, i));
}

void CpxTupleField_Blob::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr) {
    tuple->ClearFieldValue(i);
    return;
  }
  const unsigned int room = FromHexStringBufSize(text);
  unsigned int* prefix = nullptr;
  unsigned char* data = AllocateValue(tuple, i, room, &prefix);
  try {
    SetSize(prefix, qz::FromHexString(text, data, room));
  } catch (const ExceptionType&) {
    // The decoder has logged why; the field is left null.
    tuple->ClearFieldValue(i);
  }
}

void CpxTupleField_Blob::DoReadDefaultValue(XmlReaderContext& context) {
  const std::string text = context.ReadElementContent();
  WritableRawBuffer<unsigned char, unsigned int> decoded;
  const unsigned int room = FromHexStringBufSize(text.c_str());
  decoded.Reserve(room);
  decoded.Resize(qz::FromHexString(text.c_str(), decoded.GetData(), room));
  m_default.Swap(decoded);
  SetHasDefaultValue(true);
}

void CpxTupleField_Blob::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(ToHexString(m_default.GetRange()));
}

// ---- XML

CpxTupleField_Xml::CpxTupleField_Xml(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                     const XmlQName& type)
    : CpxTupleField(name, parent, type) {}

CpxTupleField_Xml::CpxTupleField_Xml(const CpxTupleField_Xml& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleField(other) {
  m_default.Set(other.m_default.Get(), XmlDomForest::Duplicate);
}

CpxTupleField_Xml& CpxTupleField_Xml::operator=(const CpxTupleField_Xml& other) {
  if (this == &other) return *this;
  CpxTupleField::operator=(other);
  m_default.Set(other.m_default.Get(), XmlDomForest::Duplicate);
  return *this;
}

CpxTupleField_Xml::~CpxTupleField_Xml() = default;

XmlQName CpxTupleField_Xml::GetTupleFieldType() { return CpxTupleFieldTypes::XmlFieldType(); }
_QZ_TYPES CpxTupleField_Xml::GetTypeCode() const { return QZ_TYPE_XML; }
Ptr<CpxTupleField> CpxTupleField_Xml::Copy() const { return Ptr<CpxTupleField>(new CpxTupleField_Xml(*this)); }

bool CpxTupleField_Xml::GetValue(PtrView<const CpxTuple> tuple, unsigned int i, XmlDomForest& forest) {
  const unsigned char* value = tuple->GetFieldValue(i);
  if (value == nullptr) return false;
  forest.Set(LoadDocument(value), XmlDomForest::Attach);
  return true;
}

void CpxTupleField_Xml::SetValue(PtrView<CpxTuple> tuple, unsigned int i, XmlDomForest& forest) {
  // A borrowed document may belong to another tuple: the tuple gets its own.
  if (!forest.IsDocOwner()) forest.Set(forest.Get(), XmlDomForest::Duplicate);
  unsigned char* to = tuple->AllocateFieldValue(i, kHandleSize);
  bool owner = false;
  StoreUnaligned<xmlDoc*>(to, forest.Release(owner));
}

std::string CpxTupleField_Xml::ToString(const XmlDomForest& forest) {
  std::string text;
  forest.Write(text);
  return text;
}

void CpxTupleField_Xml::ToString(std::string& out, const XmlDomForest& forest) {
  out.clear();
  forest.Write(out);
}

void CpxTupleField_Xml::ToString(WritableRawBuffer<unsigned char, unsigned int>& out, const XmlDomForest& forest) {
  forest.Write(out);
}

void CpxTupleField_Xml::FromString(XmlDomForest& forest, const char* text) {
  forest.Read(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

unsigned int CpxTupleField_Xml::GetTupleFieldSerializeSize(const unsigned char* value) const {
  xmlDoc* document = LoadDocument(value);
  if (document == nullptr) return kXmlMinimum;
  try {
    XmlDomForest forest(document, XmlDomForest::Attach);
    return Grown(forest.GetWriteSize(), kXmlMinimum);
  } catch (const ExceptionType&) {
    return kXmlMinimum;
  }
}

unsigned int CpxTupleField_Xml::SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer,
                                                    unsigned int position, const unsigned char* value) const {
  std::string text;
  try {
    text = DocumentText(LoadDocument(value));
  } catch (const ExceptionType&) {
    text.clear();  // written as the empty text
  }
  const unsigned int total = Grown(static_cast<unsigned int>(text.size()), kXmlMinimum);
  unsigned char* to = buffer.m_data + position;
  StoreUnaligned<uint32_t>(to, total);
  if (!text.empty()) std::memcpy(to + 4, text.data(), text.size());
  return total;
}

CpxTupleField::FieldSizeInfo CpxTupleField_Xml::GetDeserializeSizeInfo(const unsigned char* data,
                                                                       unsigned int available, bool swap) const {
  if (available < kXmlMinimum) ThrowBadSize("XML", available, kXmlMinimum);
  const uint32_t total = LoadPrefix(data, swap);
  if (total < kXmlMinimum) ThrowBadSize("XML", total, kXmlMinimum);
  if (total > available) ThrowBadSize("XML", available, total);
  return FieldSizeInfo(total, kHandleSize);
}

CpxTupleField::FieldSizeInfo CpxTupleField_Xml::DeserializeTupleField(const unsigned char* data,
                                                                      unsigned int available,
                                                                      RawBuffer<unsigned char, unsigned int>& buffer,
                                                                      unsigned int position, bool swap) const {
  if (available < kXmlMinimum) ThrowBadSerializedSize("XML", available, kXmlMinimum);
  const uint32_t total = LoadPrefix(data, swap);
  if (total < kXmlMinimum) ThrowBadSerializedSize("XML", total, kXmlMinimum);
  if (total > available) ThrowBadSerializedSize("XML", available, total);
  if (position > buffer.m_size || buffer.m_size - position < kHandleSize) {
    ThrowBadTupleRoom("XML", buffer.m_size, position, kHandleSize);
  }
  xmlDoc* document = nullptr;
  if (total > kXmlMinimum) {
    XmlDomForest forest;
    try {
      forest.Read(reinterpret_cast<const char*>(data + 4), static_cast<int>(total - kXmlMinimum));
      bool owner = false;
      document = forest.Release(owner);
    } catch (const ExceptionType&) {
      document = nullptr;  // the reader has logged why; the value is present without a document
    }
  }
  StoreUnaligned<xmlDoc*>(buffer.m_data + position, document);
  return FieldSizeInfo(total, kHandleSize);
}

unsigned int CpxTupleField_Xml::FixupTupleBufferValue(unsigned char*, unsigned int, bool) const {
  QZ_LOG_THROW(this, "Internal error: Attempting to fixup a dynamic field", Error) {}
  QZ_UNREACHABLE();
}

void CpxTupleField_Xml::InitializeDynamicallyAllocatedField(unsigned char* value) const {
  StoreUnaligned<xmlDoc*>(value, nullptr);
}

void CpxTupleField_Xml::DuplicateDynamicallyAllocatedField(const unsigned char* source, unsigned char* target) const {
  xmlDoc* document = LoadDocument(source);
  if (document == nullptr) {
    StoreUnaligned<xmlDoc*>(target, nullptr);
    return;
  }
  XmlDomForest copy(document, XmlDomForest::Duplicate);
  bool owner = false;
  StoreUnaligned<xmlDoc*>(target, copy.Release(owner));
}

void CpxTupleField_Xml::DestroyDynamicallyAllocatedField(unsigned char* value) const {
  xmlDoc* document = LoadDocument(value);
  if (document != nullptr) xmlFreeDoc(document);
  StoreUnaligned<xmlDoc*>(value, nullptr);
}

int CpxTupleField_Xml::CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                                    unsigned int j) const {
  const unsigned char* a = first->GetFieldValue(i);
  if (a == nullptr) ThrowCannotAccess("Xml", i);
  const unsigned char* b = second->GetFieldValue(j);
  if (b == nullptr) ThrowCannotAccess("Xml", j);
  return CompareTexts(DocumentText(LoadDocument(a)).c_str(), DocumentText(LoadDocument(b)).c_str());
}

void CpxTupleField_Xml::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (!HasDefaultValue()) return;
  XmlDomForest copy(m_default.Get(), XmlDomForest::Duplicate);
  SetValue(tuple, i, copy);
}

void CpxTupleField_Xml::SetRandomValue(PtrView<CpxTuple>, unsigned int) const {}

std::string CpxTupleField_Xml::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  const unsigned char* value = tuple->GetFieldValue(i);
  if (value == nullptr) ThrowCannotAccess("Xml", i);
  return DocumentText(LoadDocument(value));
}

void CpxTupleField_Xml::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr) {
    tuple->ClearFieldValue(i);
    return;
  }
  XmlDomForest forest;
  FromString(forest, text);  // a text that does not parse leaves the field as it was
  SetValue(tuple, i, forest);
}

void CpxTupleField_Xml::DoReadDefaultValue(XmlReaderContext& context) {
  const std::string text = context.ReadElementContent();
  XmlDomForest forest;
  FromString(forest, text.c_str());
  bool owner = false;
  xmlDoc* document = forest.Release(owner);
  m_default.Set(document, XmlDomForest::Adopt);
  SetHasDefaultValue(true);
}

void CpxTupleField_Xml::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(ToString(m_default));
}

}  // namespace qz
