#include "qz_xml_parser/expression/cpx_tuple_descriptor_basic.h"

#include "qz_system/cpx_tuple.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

// ---- The descriptor

CpxTupleDescriptor_Basic::CpxTupleDescriptor_Basic(const std::string& name, const Alias<AliasTarget>& parent)
    : CpxTupleDescriptor(name, parent) {}

CpxTupleDescriptor_Basic::CpxTupleDescriptor_Basic(const CpxTupleDescriptor& other)
    : MultyThreadObject(), CpxTupleDescriptor(other) {
  if (const auto* basic = dynamic_cast<const CpxTupleDescriptor_Basic*>(&other)) {
    m_source_file_uri = basic->m_source_file_uri;
    m_source_file_line = basic->m_source_file_line;
  }
}

CpxTupleDescriptor_Basic::CpxTupleDescriptor_Basic(const CpxTupleDescriptor_Basic& other)
    : MultyThreadObject(),
      CpxTupleDescriptor(other),
      m_source_file_uri(other.m_source_file_uri),
      m_source_file_line(other.m_source_file_line) {}

CpxTupleDescriptor_Basic& CpxTupleDescriptor_Basic::operator=(const CpxTupleDescriptor_Basic& other) {
  CpxTupleDescriptor::operator=(other);
  m_source_file_uri = other.m_source_file_uri;
  m_source_file_line = other.m_source_file_line;
  return *this;
}

CpxTupleDescriptor_Basic::~CpxTupleDescriptor_Basic() = default;

Ptr<CpxTupleField> CpxTupleDescriptor_Basic::CreateTupleField(const std::string& name, const XmlQName& type) {
  const Alias<CpxTupleDescriptor> parent(this);
  CpxTupleFieldFactory* factory = Factory<CpxTupleField, XmlQName>::Get();
  CpxTupleField* field = factory != nullptr ? factory->Create(type, name, parent, type) : nullptr;
  if (field == nullptr) field = new CpxTupleField_Basic(name, parent, type);
  return Ptr<CpxTupleField>(field);
}

void CpxTupleDescriptor_Basic::XmlRead(XmlReaderContext& context) {
  m_source_file_uri = context.GetFileUri();
  m_source_file_line = context.GetFileLine();
  CpxTupleDescriptor::XmlRead(context);
}

// ---- The generic field

CpxTupleField_Basic::CpxTupleField_Basic(const std::string& name, const Alias<CpxTupleDescriptor>& parent)
    : CpxTupleField(name, parent) {}

CpxTupleField_Basic::CpxTupleField_Basic(const std::string& name, const Alias<CpxTupleDescriptor>& parent,
                                         const XmlQName& type)
    : CpxTupleField(name, parent, type) {}

CpxTupleField_Basic::CpxTupleField_Basic(const CpxTupleField& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleField(other) {
  // The base copy takes the source kind's value layout; a generic field has
  // none, so the tuple code must not read or write its values by that layout.
  m_fixed_size = 0;
  m_prefixed_minimum = 0;
  m_prefixed_terminated = false;
}

CpxTupleField_Basic::CpxTupleField_Basic(const CpxTupleField_Basic& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleField(other), m_default(other.m_default) {}

CpxTupleField_Basic& CpxTupleField_Basic::operator=(const CpxTupleField_Basic& other) {
  CpxTupleField::operator=(other);
  m_default = other.m_default;
  return *this;
}

CpxTupleField_Basic::~CpxTupleField_Basic() = default;

void CpxTupleField_Basic::SetDefaultValue(const std::string& text) {
  m_default = text;
  SetHasDefaultValue(true);
}

Ptr<CpxTupleField> CpxTupleField_Basic::Copy() const { return Ptr<CpxTupleField>(new CpxTupleField_Basic(*this)); }

int CpxTupleField_Basic::CompareValue(PtrView<const CpxTuple>, unsigned int, PtrView<const CpxTuple>,
                                      unsigned int) const {
  return 0;
}

void CpxTupleField_Basic::SetDefaultValue(PtrView<CpxTuple>, unsigned int) const {}

void CpxTupleField_Basic::SetRandomValue(PtrView<CpxTuple>, unsigned int) const {}

std::string CpxTupleField_Basic::GetStringValue(PtrView<const CpxTuple>, unsigned int) const { return std::string(); }

void CpxTupleField_Basic::SetStringValue(const char*, PtrView<CpxTuple>, unsigned int) const {}

unsigned int CpxTupleField_Basic::GetTupleFieldSize(const unsigned char*) const { return 0; }

unsigned int CpxTupleField_Basic::GetTupleFieldSerializeSize(const unsigned char*) const { return 0; }

CpxTupleField::FieldSizeInfo CpxTupleField_Basic::GetDeserializeSizeInfo(const unsigned char*, unsigned int,
                                                                         bool) const {
  return FieldSizeInfo(0, 0);
}

void CpxTupleField_Basic::DoReadDefaultValue(XmlReaderContext& context) { m_default = context.ReadElementContent(); }

void CpxTupleField_Basic::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) WriteElementText(context, m_default);
}

}  // namespace qz
