#ifndef QZ_XML_PARSER_SZQL_SZQL_SCHEMA_H
#define QZ_XML_PARSER_SZQL_SZQL_SCHEMA_H

// Schemas of structured ZQL documents: the columns of whatever carries tuples
// (a stream, a window, a database or remote-procedure service, a create-schema
// statement, a query in a select), with the column types that parameters and
// variables share. Written as
//
//   <Schema Name="Trade">                        Name only for File and CreateSchema origins
//     <Origin>File</Origin>
//     <Filename>trade.xsd</Filename>             only for the File origin
//     <Columns>                                  always, also when empty
//       <Column Name="Price" Type="FloatColumnType"/>
//     </Columns>
//   </Schema>
//
// Origin, Filename and a column's Type are trimmed of blanks when read; names
// of types and origins are read without regard to ASCII case, and a text that
// names nothing reads as 0. A column's Type must be present (an empty one
// reads as 0); its Name must not be empty. Column names are unique within a
// schema, ASCII case ignored.
//
// Schemas and columns are shared through Ptr; copies share the columns, whose
// parent links keep naming the schema that made them. No lock: a document is
// used by one thread at a time. Failures are logged at level Error and thrown
// as qz::ExceptionType; a failed read keeps the columns read before.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

// The value type of a column, a parameter or a variable. Its own numbering,
// not the field-type codes of tuple descriptors.
enum ColumnType : uint32_t {
  UnknownColumnType = 0,
  BooleanColumnType = 1,
  IntegerColumnType = 2,
  FloatColumnType = 3,
  IntervalColumnType = 4,
  LongColumnType = 5,
  StringColumnType = 6,
  TimestampColumnType = 7,
  BlobColumnType = 8,
  XmlColumnType = 9,
  UntypedColumnType = 10,  // no type declared ("untyped")
};

// "BooleanColumnType" ... "XmlColumnType", "untyped" for 1 to 10; ASCII case
// ignored, no trimming; any other text (also "UnknownColumnType") gives 0.
QZ_XML_PARSER_EXPORT ColumnType GetColumnTypeFromName(const std::string& name);
// The name of 1 to 10; "UnknownColumnType" for 0 and any other value.
QZ_XML_PARSER_EXPORT const char* GetNameFromColumnType(ColumnType type);

class Schema;

class QZ_XML_PARSER_EXPORT Column : public XmlNamedObject<Column, Schema, XmlPtrObject, XmlCisNameTraits,
                                                          XmlSimpleObject<Column, Schema, XmlPtrObject>> {
 public:
  // The name as given (not checked), type 0.
  Column(const std::string& name, const Alias<Schema>& parent);
  Column(const std::string& name, Schema* parent);
  // A new column under `parent` with the name and type of `source` only.
  Column(PtrView<const Column> source, const Alias<Schema>& parent);
  // Every field, the parent link included.
  Column(const Column& other);
  Column& operator=(const Column& other);

  // "Column" in the szql namespace; "Type" in no namespace.
  static XmlQName GetElementName();
  static XmlQName GetTypeAttributeName();

  ColumnType GetType() const { return m_type; }
  void SetType(ColumnType type) { m_type = type; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Column() override;

  // "Name" (required, not empty), then "Type" (required; trimmed).
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  ColumnType m_type = UnknownColumnType;
};

// Holds the origin enumeration of schemas.
class SchemaEnums {
 public:
  enum OriginType : uint32_t {
    OriginUnknown = 0,
    OriginFile = 1,          // from a schema file: name and file name
    OriginCreateSchema = 2,  // from a create-schema statement: name
    OriginInline = 3,
    OriginInferred = 4,
  };
};

class QZ_XML_PARSER_EXPORT Schema : public XmlSimpleObject<Schema, AliasTarget, XmlPtrObject>, public SchemaEnums {
 public:
  using ColumnList = XmlNamedObjectsList<Column, Schema, XmlPtrObject>;

  // Origin Unknown, no name, file name or columns.
  explicit Schema(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Every field; the column list shares the columns.
  Schema(const Schema& other);
  Schema& operator=(const Schema& other);

  // A new schema of origin Inferred under `parent`.
  static Ptr<Schema> CreateInferredSchema(const Alias<AliasTarget>& parent);

  // "Schema", "Origin", "Filename", "Columns" in the szql namespace; "Name" in
  // no namespace.
  static XmlQName GetElementName();
  static XmlQName GetOriginElementName();
  static XmlQName GetFilenameElementName();
  static XmlQName GetColumnListElementName();
  static XmlQName GetNameAttributeName();

  // "Unknown", "File", "CreateSchema", "Inline", "Inferred" for 0 to 4; null
  // for any other value.
  static const char* GetNameFromOriginType(OriginType origin);
  // The origin named by `name` (ASCII case ignored, no trimming); 0 for any
  // other text.
  static OriginType GetOriginTypeFromName(const std::string& name);

  OriginType GetOrigin() const { return m_origin; }
  void SetOrigin(OriginType origin) { m_origin = origin; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetFilename() const { return m_filename; }
  void SetFilename(const std::string& filename) { m_filename = filename; }
  // True for the File and CreateSchema origins with a name: only then is the
  // name written.
  bool HasName() const;

  const ColumnList& GetColumns() const { return m_columns; }
  ColumnList& GetColumns() { return m_columns; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Schema() override;

  // "Name" is optional (empty when absent), whatever the origin.
  void DoReadAttributes(XmlReaderContext& context) override;
  // "Origin" (required), "Filename" (optional, kept whatever the origin),
  // "Columns" (required: "expected start element is not found" without it).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // An origin outside the table is written "Unknown".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  OriginType m_origin = OriginUnknown;
  std::string m_name;
  std::string m_filename;
  ColumnList m_columns;
};

// The base through which an object holds at most one schema (T is the object's
// own class). The schema is shared: copies of the owner hold the same one, and
// SetSchema makes the owner its parent.
template <class T>
class Schematized {
 public:
  Schematized(const Schematized&) = default;
  Schematized& operator=(const Schematized&) = default;

  // Null when none is held.
  virtual Ptr<const Schema> GetSchema() const { return m_schema; }
  virtual Ptr<Schema> GetSchema() { return m_schema; }
  // Holds `schema` (null clears) and releases the one held before; a schema
  // given gets this object as its parent, whatever parent it had.
  virtual void SetSchema(Ptr<Schema> schema) {
    m_schema = schema;
    if (m_schema) m_schema->SetParent(Alias<AliasTarget>(static_cast<T*>(this)));
  }
  virtual bool HasSchema() const { return m_schema.Get() != nullptr; }
  // The held schema's name; "" without a schema.
  const std::string& GetSchemaName() const {
    static const std::string kNone;
    return m_schema ? m_schema->GetName() : kNone;
  }

 protected:
  Schematized() = default;
  ~Schematized() = default;

 private:
  Ptr<Schema> m_schema;
};

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(extern, qz::szql::Column, qz::szql::Schema)

#endif
