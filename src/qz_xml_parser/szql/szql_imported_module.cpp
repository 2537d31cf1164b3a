#include "qz_xml_parser/szql/szql_imported_module.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

ImportedModule::ImportedModule(const Alias<Module>& parent) : XmlSimpleObject(parent) {}
ImportedModule::ImportedModule(Module* parent) : XmlSimpleObject(parent) {}
ImportedModule::ImportedModule(const ImportedModule& other) = default;
ImportedModule& ImportedModule::operator=(const ImportedModule& other) = default;
ImportedModule::~ImportedModule() = default;

XmlQName ImportedModule::GetElementName() { return MakeSzqlQName("ImportedModule"); }
XmlQName ImportedModule::GetFilenameElementName() { return MakeSzqlQName("Filename"); }

void ImportedModule::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_filename = context.ReadRequiredElementValue<std::string>(GetFilenameElementName());
}

void ImportedModule::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  WriteExactTextChild(context, GetFilenameElementName(), m_filename);
}

}  // namespace qz::szql
