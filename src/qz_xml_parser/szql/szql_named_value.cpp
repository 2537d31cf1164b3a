#include "qz_xml_parser/szql/szql_named_value.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

NamedValue::NamedValue(const std::string& name, const Alias<AliasTarget>& parent) : XmlNamedObject(name, parent) {}
NamedValue::NamedValue(const std::string& name, AliasTarget* parent) : XmlNamedObject(name, parent) {}
NamedValue::NamedValue(const NamedValue& other) = default;
NamedValue& NamedValue::operator=(const NamedValue& other) = default;
NamedValue::~NamedValue() = default;

XmlQName NamedValue::GetElementName() { return MakeSzqlQName("Value"); }

void NamedValue::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // Stops on the element's end, where the frame checks it.
  m_value = context.ReadElementContent();
}

void NamedValue::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  EnsureXmlCharData(GetElementName(), GetName(), m_value);
  WriteElementText(context, m_value);
}

}  // namespace qz::szql
