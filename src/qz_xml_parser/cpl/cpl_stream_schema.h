#ifndef QZ_XML_PARSER_CPL_CPL_STREAM_SCHEMA_H
#define QZ_XML_PARSER_CPL_CPL_STREAM_SCHEMA_H

// A stream schema document: the named, typed columns of a stream's tuples.
//
//   <StreamSchema Name="trades">
//     <Columns>                           written only when there is a column
//       <Column Name="Price" xsi:type="FloatColumnType"/>
//     </Columns>
//   </StreamSchema>
//
// The schema's name is never checked (any non-empty text reads); a column's
// follows the CPL rule ("malformed name"). Column names are unique without
// regard to ASCII case ("Duplicate object: '{name}' at line {line} in file
// {file}"). The list reads a column's xsi:type before its "Name" (an element
// lacking both fails with "can't get xsi:type") and makes the column through
// the bundle's column class; any qualified name is kept as the type. Reading
// never empties the list: columns read are appended, and those read before a
// failure stay. Anything but one "Columns" in "StreamSchema", or but "Column"
// in "Columns", fails at the reader's next check.
//
// Writing refuses a column whose type has no local name, which would not read
// back, or no namespace, which would read back as a name of the CPL namespace:
// "Type '{type}' of column '{name}' has no {part}".
//
// Copies share the columns (whose parent links stay on the schema they were
// made for). Threads: as CplBase.

#include <string>

#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

template <class Types>
class CplStreamSchema : public Types::Base {
 public:
  using Column = typename Types::Column;
  using ColumnsList = XmlTypedObjectsList<Column, CplStreamSchema<Types>, XmlPtrObject,
                                          XmlTypedObjectsList_Traits<Column, CplStreamSchema<Types>, XmlPtrObject>>;

  explicit CplStreamSchema(const std::string& name = std::string(),
                           const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Types::Base(name, parent) {}
  CplStreamSchema(const CplStreamSchema&) = default;
  CplStreamSchema& operator=(const CplStreamSchema&) = default;

  // "StreamSchema" and "Columns" in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("StreamSchema"); }
  static XmlQName GetColumnsListName() { return CplElementName("Columns"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  ColumnsList& GetColumnsList() { return m_columns; }
  const ColumnsList& GetColumnsList() const { return m_columns; }
  const ColumnsList& GetConstColumnsList() const { return m_columns; }
  // The list then shares the given list's columns and name index.
  void SetColumnsList(const ColumnsList& columns) { m_columns = columns; }

 protected:
  ~CplStreamSchema() override = default;

  // Any name is accepted.
  void OnNameNotValidForObj(const std::string& /*name*/) override {}

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadContent(context);
    cpl_detail::ReadListIfPresent(context, m_columns, this, GetColumnsListName());
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteContent(context);
    cpl_detail::WriteListIfAny(context, m_columns, GetColumnsListName());
  }

 private:
  ColumnsList m_columns;
};

// One column: a name and a type, fixed when the column is made.
template <class Types>
class CplColumn : public XmlTypedObject<typename Types::Column, CplStreamSchema<Types>, XmlPtrObject, CplNameTraits,
                                        typename Types::Base> {
  using Typed = XmlTypedObject<typename Types::Column, CplStreamSchema<Types>, XmlPtrObject, CplNameTraits,
                               typename Types::Base>;

 public:
  // The type left empty (all three parts).
  CplColumn(const std::string& name, const Alias<CplStreamSchema<Types>>& parent) : Typed(name, parent) {}
  CplColumn(const std::string& name, const Alias<CplStreamSchema<Types>>& parent, const XmlQName& xsiType)
      : Typed(name, parent, xsiType) {}
  CplColumn(const CplColumn&) = default;
  CplColumn& operator=(const CplColumn&) = default;

  // "Column" in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("Column"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // The column types, in the CPL namespace; a new name each call. Nothing
  // checks a column's type against them.
  static XmlQName GetBooleanColumnType() { return CplElementName("BooleanColumnType"); }
  static XmlQName GetIntegerColumnType() { return CplElementName("IntegerColumnType"); }
  static XmlQName GetFloatColumnType() { return CplElementName("FloatColumnType"); }
  static XmlQName GetIntervalColumnType() { return CplElementName("IntervalColumnType"); }
  static XmlQName GetLongColumnType() { return CplElementName("LongColumnType"); }
  static XmlQName GetStringColumnType() { return CplElementName("StringColumnType"); }
  static XmlQName GetTimestampColumnType() { return CplElementName("TimestampColumnType"); }
  static XmlQName GetBlobColumnType() { return CplElementName("BlobColumnType"); }
  static XmlQName GetXmlColumnType() { return CplElementName("XmlColumnType"); }
  // The type of the NULL literal: no tuple field type stands for it.
  static XmlQName GetNullLiteralType() { return CplElementName("NullLiteralType"); }

 protected:
  ~CplColumn() override = default;

  // "Name", then xsi:type.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    if (const char* missing = cpl_detail::MissingQNamePart(this->GetXsiType())) {
      QZ_LOG_THROW(this, "Type '{type}' of column '{name}' has no {part}", Error) {
        log["type"] = this->GetXsiType().ToString();
        log["name"] = this->GetName();
        log["part"] = missing;
      }
    }
    Typed::DoWriteAttributes(context);
  }
};

}  // namespace qz

#endif
