#include "qz_xml_parser/szql/szql_module_parameter.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

const char* const kOriginNames[] = {"Unknown", "XmlFile", "CreateParameter"};
constexpr unsigned int kOriginCount = sizeof(kOriginNames) / sizeof(kOriginNames[0]);

}  // namespace

ModuleParameter::ModuleParameter(const std::string& name, const Alias<Module>& parent) : XmlNamedObject(name, parent) {}
ModuleParameter::ModuleParameter(const std::string& name, Module* parent) : XmlNamedObject(name, parent) {}
ModuleParameter::ModuleParameter(const ModuleParameter& other) = default;
ModuleParameter& ModuleParameter::operator=(const ModuleParameter& other) = default;
ModuleParameter::~ModuleParameter() = default;

XmlQName ModuleParameter::GetElementName() { return MakeSzqlQName("Parameter"); }
XmlQName ModuleParameter::GetOriginElementName() { return MakeSzqlQName("Origin"); }
XmlQName ModuleParameter::GetTypeElementName() { return MakeSzqlQName("Type"); }
XmlQName ModuleParameter::GetDefaultValueElementName() { return MakeSzqlQName("DefaultValue"); }
XmlQName ModuleParameter::GetActualValueElementName() { return MakeSzqlQName("ActualValue"); }

const char* ModuleParameter::GetNameFromOriginType(OriginType origin) {
  return NameFromEnum(origin, kOriginNames, kOriginCount, kOriginNames[OriginUnknown]);
}

ModuleParameter::OriginType ModuleParameter::GetOriginTypeFromName(const std::string& name) {
  return static_cast<OriginType>(EnumFromName(name, kOriginNames, kOriginCount));
}

void ModuleParameter::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  m_origin = GetOriginTypeFromName(ReadTrimmedText(context, GetOriginElementName()));
  m_type = GetColumnTypeFromName(ReadTrimmedText(context, GetTypeElementName()));
  ReadOptionalTrimmedText(context, GetDefaultValueElementName(), m_default_value);
  ReadOptionalTrimmedText(context, GetActualValueElementName(), m_actual_value);
}

void ModuleParameter::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextChild(context, GetOriginElementName(), GetNameFromOriginType(m_origin));
  WriteTextChild(context, GetTypeElementName(), GetNameFromColumnType(m_type));
  WriteOptionalTextChild(context, GetDefaultValueElementName(), m_default_value);
  WriteOptionalTextChild(context, GetActualValueElementName(), m_actual_value);
}

}  // namespace qz::szql
