#include "qz_xml_parser/szql/szql_names.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/common/trim_string.h"

namespace qz::szql {

XmlQName MakeSzqlQName(const char* localName) { return XmlQName(localName, GetSzqlNamespaceUri(), nullptr); }

XmlQName MakeAttributeQName(const char* localName) { return XmlQName(localName, nullptr, nullptr); }

std::string ReadTrimmedText(XmlReaderContext& context, const XmlQName& name) {
  return TrimString(context.ReadRequiredElementValue<std::string>(name));
}

bool ReadOptionalTrimmedText(XmlReaderContext& context, const XmlQName& name, std::string& target) {
  if (!context.IsStartElement(name)) return false;
  target = ReadTrimmedText(context, name);
  return true;
}

void EnsureXmlCharData(const XmlQName& element, const std::string& name, const std::string& text) {
  if (IsXmlCharData(text)) return;
  QZ_LOG_THROW(nullptr, "text is not XML character data", Error) {
    log["element"] = element.GetLocalName();
    log["name"] = name;
  }
}

void ThrowCantCreateOfType(const XmlQName& type) {
  QZ_LOG_THROW(nullptr, XmlObject::msg_cant_create_obj_of_type, Error) {
    log["ns_uri"] = type.GetNsUri();
    log["local_name"] = type.GetLocalName();
  }
  QZ_UNREACHABLE();
}

void ThrowRequiredObjectMissing(const void* object, const std::string& name, const XmlQName& element) {
  QZ_LOG_THROW(object, "required object is missing", Error) {
    log["name"] = name;
    log["element"] = element.GetLocalName();
  }
  QZ_UNREACHABLE();
}

void WriteTextChild(XmlWriterContext& context, const XmlQName& name, const std::string& text) {
  EnsureXmlCharData(name, std::string(), text);
  context.WriteStartElement(name);
  context.WriteEndElement(text);
}

void WriteOptionalTextChild(XmlWriterContext& context, const XmlQName& name, const std::string& text) {
  if (!text.empty()) WriteTextChild(context, name, text);
}

void WriteExactTextChild(XmlWriterContext& context, const XmlQName& name, const std::string& text) {
  EnsureXmlCharData(name, std::string(), text);
  context.WriteStartElement(name);
  WriteElementText(context, text);
  context.WriteEndElement(std::string());
}

unsigned int EnumFromName(const std::string& text, const char* const* names, unsigned int count) {
  for (unsigned int value = 0; value < count; ++value) {
    if (CaseInsensitiveEqual(text, names[value])) return value;
  }
  return 0;
}

const char* NameFromEnum(unsigned int value, const char* const* names, unsigned int count, const char* outside) {
  return value < count ? names[value] : outside;
}

}  // namespace qz::szql
