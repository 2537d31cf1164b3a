#include "qz_xml_parser/szql/szql_adapter.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace qz::szql {

namespace {

const char* const kOriginNames[] = {"Unknown", "XmlFile", "AttachAdapter"};
constexpr unsigned int kOriginCount = sizeof(kOriginNames) / sizeof(kOriginNames[0]);

const char* const kDirectionNames[] = {"Unknown", "Input", "Output"};
constexpr unsigned int kDirectionCount = sizeof(kDirectionNames) / sizeof(kDirectionNames[0]);

}  // namespace

Adapter::Adapter(const std::string& name, const Alias<Module>& parent) : XmlNamedObject(name, parent) {}
Adapter::Adapter(const std::string& name, Module* parent) : XmlNamedObject(name, parent) {}
Adapter::Adapter(const Adapter& other) = default;
Adapter& Adapter::operator=(const Adapter& other) = default;
Adapter::~Adapter() = default;

XmlQName Adapter::GetElementName() { return MakeSzqlQName("Adapter"); }
XmlQName Adapter::GetOriginElementName() { return MakeSzqlQName("Origin"); }
XmlQName Adapter::GetAdapterTypeElementName() { return MakeSzqlQName("AdapterType"); }
XmlQName Adapter::GetDirectionElementName() { return MakeSzqlQName("Direction"); }
XmlQName Adapter::GetStreamElementName() { return MakeSzqlQName("Stream"); }
XmlQName Adapter::GetParameterListElementName() { return MakeSzqlQName("Parameters"); }
XmlQName Adapter::GetParameterValueElementName() { return NamedValue::GetElementName(); }
XmlQName Adapter::GetEnabledAttributeName() { return MakeAttributeQName("Enabled"); }

const char* Adapter::GetNameFromOriginType(OriginType origin) {
  return NameFromEnum(origin, kOriginNames, kOriginCount, kOriginNames[OriginUnknown]);
}

Adapter::OriginType Adapter::GetOriginTypeFromName(const std::string& name) {
  return static_cast<OriginType>(EnumFromName(name, kOriginNames, kOriginCount));
}

const char* Adapter::GetNameFromDirectionType(DirectionType direction) {
  return NameFromEnum(direction, kDirectionNames, kDirectionCount, kDirectionNames[DirectionUnknown]);
}

Adapter::DirectionType Adapter::GetDirectionTypeFromName(const std::string& name) {
  return static_cast<DirectionType>(EnumFromName(name, kDirectionNames, kDirectionCount));
}

void Adapter::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_enabled = context.ReadBoolAttribute(GetEnabledAttributeName(), true);
}

void Adapter::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  m_origin = GetOriginTypeFromName(ReadTrimmedText(context, GetOriginElementName()));
  m_adapter_type = ReadTrimmedText(context, GetAdapterTypeElementName());
  m_direction = GetDirectionTypeFromName(ReadTrimmedText(context, GetDirectionElementName()));
  m_stream_binding = ReadTrimmedText(context, GetStreamElementName());
  ReadOptionalList(context, m_parameters, this, GetParameterListElementName());
}

void Adapter::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteBoolAttribute(GetEnabledAttributeName(), m_enabled);
}

void Adapter::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextChild(context, GetOriginElementName(), GetNameFromOriginType(m_origin));
  WriteTextChild(context, GetAdapterTypeElementName(), m_adapter_type);
  WriteTextChild(context, GetDirectionElementName(), GetNameFromDirectionType(m_direction));
  WriteTextChild(context, GetStreamElementName(), m_stream_binding);
  WriteListIfAny(context, m_parameters, GetParameterListElementName());
}

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(, qz::szql::NamedValue, qz::szql::Adapter)
