#include "qz_xml_parser/szql/szql_stream.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace qz::szql {

namespace {

const char* const kStreamTypeNames[] = {"Unknown", "Input", "Output", "Local"};
constexpr unsigned int kStreamTypeCount = sizeof(kStreamTypeNames) / sizeof(kStreamTypeNames[0]);

const char* const kOriginNames[] = {"Unknown", "CreateStream", "XmlFile"};
constexpr unsigned int kOriginCount = sizeof(kOriginNames) / sizeof(kOriginNames[0]);

}  // namespace

StreamEnums::StreamType GetStreamTypeFromName(const std::string& name) {
  return static_cast<StreamEnums::StreamType>(EnumFromName(name, kStreamTypeNames, kStreamTypeCount));
}

const char* GetNameFromStreamType(StreamEnums::StreamType type) {
  return NameFromEnum(type, kStreamTypeNames, kStreamTypeCount, kStreamTypeNames[StreamEnums::StreamUnknown]);
}

// ---- Stream

NamedDataSource_Stream::NamedDataSource_Stream(const std::string& name, const Alias<Module>& parent)
    : NamedDataSource(name, parent) {}
NamedDataSource_Stream::NamedDataSource_Stream(const std::string& name, Module* parent)
    : NamedDataSource(name, Alias<Module>(parent)) {}
NamedDataSource_Stream::NamedDataSource_Stream(const NamedDataSource_Stream& other) = default;
NamedDataSource_Stream& NamedDataSource_Stream::operator=(const NamedDataSource_Stream& other) = default;
NamedDataSource_Stream::~NamedDataSource_Stream() = default;

XmlQName NamedDataSource_Stream::GetElementName() { return MakeSzqlQName("Stream"); }
XmlQName NamedDataSource_Stream::GetTypeAttributeName() { return MakeAttributeQName("Type"); }
XmlQName NamedDataSource_Stream::GetOriginElementName() { return MakeSzqlQName("Origin"); }
XmlQName NamedDataSource_Stream::GetDefaultValueElementName() { return MakeSzqlQName("DefaultValue"); }
XmlQName NamedDataSource_Stream::GetActualValueElementName() { return MakeSzqlQName("ActualValue"); }
XmlQName NamedDataSource_Stream::GetPropertyListElementName() { return MakeSzqlQName("Properties"); }
XmlQName NamedDataSource_Stream::GetPropertyValueElementName() { return NamedValue::GetElementName(); }

const char* NamedDataSource_Stream::GetNameFromOriginType(OriginType origin) {
  return NameFromEnum(origin, kOriginNames, kOriginCount, nullptr);
}

NamedDataSource_Stream::OriginType NamedDataSource_Stream::GetOriginTypeFromName(const std::string& name) {
  return static_cast<OriginType>(EnumFromName(name, kOriginNames, kOriginCount));
}

NamedDataSource::SourceType NamedDataSource_Stream::GetSourceType() const {
  switch (m_stream_type) {
    case StreamInput:
      return SourceInputStream;
    case StreamOutput:
      return SourceOutputStream;
    case StreamLocal:
      return SourceLocalStream;
    default:
      return SourceUnknownStream;
  }
}

void NamedDataSource_Stream::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoReadAttributes(context);
  m_stream_type = GetStreamTypeFromName(context.ReadRequiredAttribute(GetTypeAttributeName()));
}

void NamedDataSource_Stream::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoReadContent(context);
  m_origin = GetOriginTypeFromName(ReadTrimmedText(context, GetOriginElementName()));
  ReadOptionalTrimmedText(context, GetDefaultValueElementName(), m_default_value);
  ReadOptionalTrimmedText(context, GetActualValueElementName(), m_actual_value);
  ReadOptionalList(context, m_properties, this, GetPropertyListElementName());
}

void NamedDataSource_Stream::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoWriteAttributes(context);
  context.WriteAttribute(GetTypeAttributeName(), GetNameFromStreamType(m_stream_type));
}

void NamedDataSource_Stream::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoWriteContent(context);
  // A value past the table has no name of its own: written as the unknown
  // origin, which it also reads back as.
  WriteTextChild(context, GetOriginElementName(),
                 NameFromEnum(m_origin, kOriginNames, kOriginCount, kOriginNames[OriginUnknown]));
  WriteOptionalTextChild(context, GetDefaultValueElementName(), m_default_value);
  WriteOptionalTextChild(context, GetActualValueElementName(), m_actual_value);
  WriteListIfAny(context, m_properties, GetPropertyListElementName());
}

// ---- Named window

NamedDataSource_Window::NamedDataSource_Window(const std::string& name, const Alias<Module>& parent)
    : NamedDataSource(name, parent) {}
NamedDataSource_Window::NamedDataSource_Window(const std::string& name, Module* parent)
    : NamedDataSource(name, Alias<Module>(parent)) {}
NamedDataSource_Window::NamedDataSource_Window(const NamedDataSource_Window& other) = default;
NamedDataSource_Window& NamedDataSource_Window::operator=(const NamedDataSource_Window& other) = default;
NamedDataSource_Window::~NamedDataSource_Window() = default;

XmlQName NamedDataSource_Window::GetElementName() { return MakeSzqlQName("NamedWindow"); }
XmlQName NamedDataSource_Window::GetPolicyElementName() { return MakeSzqlQName("Policy"); }

void NamedDataSource_Window::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoReadContent(context);
  m_policy = ReadTrimmedText(context, GetPolicyElementName());
}

void NamedDataSource_Window::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  NamedDataSource::DoWriteContent(context);
  WriteTextChild(context, GetPolicyElementName(), m_policy);
}

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(, qz::szql::NamedValue, qz::szql::NamedDataSource_Stream)
