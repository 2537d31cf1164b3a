#include "qz_xml_parser/szql/szql_variable.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

Variable::Variable(const std::string& name, const Alias<Module>& parent) : XmlNamedObject(name, parent) {}
Variable::Variable(const std::string& name, Module* parent) : XmlNamedObject(name, parent) {}
Variable::Variable(const Variable& other) = default;
Variable& Variable::operator=(const Variable& other) = default;
Variable::~Variable() = default;

XmlQName Variable::GetElementName() { return MakeSzqlQName("Variable"); }
XmlQName Variable::GetTypeElementName() { return MakeSzqlQName("Type"); }
XmlQName Variable::GetInitialValueElementName() { return MakeSzqlQName("InitialValue"); }

void Variable::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  m_type = GetColumnTypeFromName(ReadTrimmedText(context, GetTypeElementName()));
  m_initial_value = context.ReadElementValue<std::string>(GetInitialValueElementName(), m_initial_value);
}

void Variable::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextChild(context, GetTypeElementName(), GetNameFromColumnType(m_type));
  if (HasInitialValue()) WriteExactTextChild(context, GetInitialValueElementName(), m_initial_value);
}

}  // namespace qz::szql
