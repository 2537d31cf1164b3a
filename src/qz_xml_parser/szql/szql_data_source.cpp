#include "qz_xml_parser/szql/szql_data_source.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

NamedDataSource::NamedDataSource(const std::string& name, const Alias<Module>& parent) : XmlNamedObject(name, parent) {}
NamedDataSource::NamedDataSource(const NamedDataSource& other) = default;
NamedDataSource& NamedDataSource::operator=(const NamedDataSource& other) = default;
NamedDataSource::~NamedDataSource() = default;

XmlQName NamedDataSource::GetElementName() { return MakeSzqlQName("DataSource"); }

void NamedDataSource::SetModifyMode(bool flag) const {
  if (Ptr<const Schema> schema = GetSchema()) schema->SetModifyMode(flag);
}

void NamedDataSource::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  if (!context.IsStartElement(Schema::GetElementName())) return;
  Ptr<Schema> schema(new Schema(Alias<AliasTarget>(this)));
  SetSchema(schema);
  schema->XmlRead(context);
}

void NamedDataSource::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  if (HasSchema()) GetSchema()->XmlWrite(context);
}

}  // namespace qz::szql
