#include "qz_xml_parser/szql/szql_schema.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/trim_string.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

const char* const kColumnTypeNames[] = {
    "UnknownColumnType",  "BooleanColumnType", "IntegerColumnType", "FloatColumnType",
    "IntervalColumnType", "LongColumnType",    "StringColumnType",  "TimestampColumnType",
    "BlobColumnType",     "XmlColumnType",     "untyped",
};
constexpr unsigned int kColumnTypeCount = sizeof(kColumnTypeNames) / sizeof(kColumnTypeNames[0]);

const char* const kOriginNames[] = {"Unknown", "File", "CreateSchema", "Inline", "Inferred"};
constexpr unsigned int kOriginCount = sizeof(kOriginNames) / sizeof(kOriginNames[0]);

}  // namespace

ColumnType GetColumnTypeFromName(const std::string& name) {
  return static_cast<ColumnType>(EnumFromName(name, kColumnTypeNames, kColumnTypeCount));
}

const char* GetNameFromColumnType(ColumnType type) {
  return NameFromEnum(type, kColumnTypeNames, kColumnTypeCount, kColumnTypeNames[UnknownColumnType]);
}

// ---- Column

Column::Column(const std::string& name, const Alias<Schema>& parent) : XmlNamedObject(name, parent) {}
Column::Column(const std::string& name, Schema* parent) : XmlNamedObject(name, parent) {}
Column::Column(PtrView<const Column> source, const Alias<Schema>& parent)
    : XmlNamedObject(source->GetName(), parent), m_type(source->GetType()) {}
Column::Column(const Column& other) = default;
Column& Column::operator=(const Column& other) = default;
Column::~Column() = default;

XmlQName Column::GetElementName() { return MakeSzqlQName("Column"); }
XmlQName Column::GetTypeAttributeName() { return MakeAttributeQName("Type"); }

void Column::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  const XmlQName type = GetTypeAttributeName();
  // Absent fails; present but empty is the unknown type.
  if (!context.HasAttribute(type)) context.ReadRequiredAttribute(type);
  m_type = GetColumnTypeFromName(TrimString(context.ReadAttribute(type, std::string())));
}

void Column::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteAttribute(GetTypeAttributeName(), GetNameFromColumnType(m_type));
}

// ---- Schema

Schema::Schema(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {}
Schema::Schema(const Schema& other) = default;
Schema& Schema::operator=(const Schema& other) = default;
Schema::~Schema() = default;

Ptr<Schema> Schema::CreateInferredSchema(const Alias<AliasTarget>& parent) {
  Ptr<Schema> schema(new Schema(parent));
  schema->SetOrigin(OriginInferred);
  return schema;
}

XmlQName Schema::GetElementName() { return MakeSzqlQName("Schema"); }
XmlQName Schema::GetOriginElementName() { return MakeSzqlQName("Origin"); }
XmlQName Schema::GetFilenameElementName() { return MakeSzqlQName("Filename"); }
XmlQName Schema::GetColumnListElementName() { return MakeSzqlQName("Columns"); }
XmlQName Schema::GetNameAttributeName() { return MakeAttributeQName("Name"); }

const char* Schema::GetNameFromOriginType(OriginType origin) {
  return NameFromEnum(origin, kOriginNames, kOriginCount, nullptr);
}

Schema::OriginType Schema::GetOriginTypeFromName(const std::string& name) {
  return static_cast<OriginType>(EnumFromName(name, kOriginNames, kOriginCount));
}

bool Schema::HasName() const { return (m_origin == OriginFile || m_origin == OriginCreateSchema) && !m_name.empty(); }

void Schema::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadAttributes(context);
  m_name = context.ReadAttribute(GetNameAttributeName(), std::string());
}

void Schema::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_origin = GetOriginTypeFromName(ReadTrimmedText(context, GetOriginElementName()));
  ReadOptionalTrimmedText(context, GetFilenameElementName(), m_filename);
  m_columns.XmlRead(context, this, GetColumnListElementName());
}

void Schema::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteAttributes(context);
  if (HasName()) context.WriteAttribute(GetNameAttributeName(), m_name);
}

void Schema::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  // A value past the table has no name of its own: written as the unknown
  // origin, which it also reads back as.
  WriteTextChild(context, GetOriginElementName(),
                 NameFromEnum(m_origin, kOriginNames, kOriginCount, kOriginNames[OriginUnknown]));
  if (m_origin == OriginFile) WriteTextChild(context, GetFilenameElementName(), m_filename);
  m_columns.XmlWrite(context, GetColumnListElementName());
}

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(, qz::szql::Column, qz::szql::Schema)
