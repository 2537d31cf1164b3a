#ifndef QZ_XML_PARSER_SZQL_SZQL_STREAM_H
#define QZ_XML_PARSER_SZQL_SZQL_STREAM_H

// Streams and named windows, the data sources that carry tuples inside a
// module. Written as
//
//   <Stream Name="Trades" Type="Input">        Type: "Input", "Output", "Local" or "Unknown"
//     <Schema>...</Schema>                      optional
//     <Origin>CreateStream</Origin>             "Unknown", "CreateStream" or "XmlFile"
//     <DefaultValue>...</DefaultValue>          only when not empty
//     <ActualValue>...</ActualValue>            only when not empty
//     <Properties><Value Name="...">...</Value></Properties>   only when not empty
//   </Stream>
//
//   <NamedWindow Name="Recent">
//     <Schema>...</Schema>                      optional
//     <Policy>KEEP 5 MINUTES</Policy>           always, also when empty
//   </NamedWindow>
//
// Element texts are trimmed of blanks when read; the "Type" attribute is not
// (" Input" names no type). Names of types and origins are read without regard
// to ASCII case; a text that names nothing reads as 0. The module list a stream
// is in and its "Type" are independent: nothing checks that they agree.
//
// Shared through Ptr; copies share the schema and the properties. No lock.
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_named_value.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

// Holds the enumerations of streams.
class StreamEnums {
 public:
  enum StreamType : uint32_t {
    StreamUnknown = 0,
    StreamInput = 1,
    StreamOutput = 2,
    StreamLocal = 3,
  };
  // Where a stream was declared. Numbered unlike the origins of parameters
  // and adapters (there "XmlFile" is 1).
  enum OriginType : uint32_t {
    OriginUnknown = 0,
    OriginCreateStream = 1,
    OriginXmlFile = 2,
  };
};

// "Input", "Output", "Local" (ASCII case ignored, no trimming) give 1 to 3;
// any other text 0.
QZ_XML_PARSER_EXPORT StreamEnums::StreamType GetStreamTypeFromName(const std::string& name);
// "Input", "Output", "Local" for 1 to 3; "Unknown" for any other value.
QZ_XML_PARSER_EXPORT const char* GetNameFromStreamType(StreamEnums::StreamType type);

class QZ_XML_PARSER_EXPORT NamedDataSource_Stream : public NamedDataSource, public StreamEnums {
 public:
  using PropertyList = NamedValueList<NamedDataSource_Stream>;

  // Type and origin unknown, no values, properties or schema.
  NamedDataSource_Stream(const std::string& name, const Alias<Module>& parent);
  NamedDataSource_Stream(const std::string& name, Module* parent);
  // Every field; the schema and the properties are shared.
  NamedDataSource_Stream(const NamedDataSource_Stream& other);
  NamedDataSource_Stream& operator=(const NamedDataSource_Stream& other);

  // "Stream", "Origin", "DefaultValue", "ActualValue", "Properties", "Value"
  // in the szql namespace; "Type" in no namespace.
  static XmlQName GetElementName();
  static XmlQName GetTypeAttributeName();
  static XmlQName GetOriginElementName();
  static XmlQName GetDefaultValueElementName();
  static XmlQName GetActualValueElementName();
  static XmlQName GetPropertyListElementName();
  static XmlQName GetPropertyValueElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // "Unknown", "CreateStream", "XmlFile" for 0 to 2; null for any other value.
  static const char* GetNameFromOriginType(OriginType origin);
  // "CreateStream", "XmlFile" (ASCII case ignored, no trimming) give 1 and 2;
  // any other text 0.
  static OriginType GetOriginTypeFromName(const std::string& name);

  // 2, 3, 4 for an input, output or local stream; 0 for an unset type.
  SourceType GetSourceType() const override;

  OriginType GetOrigin() const { return m_origin; }
  void SetOrigin(OriginType origin) { m_origin = origin; }
  StreamType GetStreamType() const { return m_stream_type; }
  void SetStreamType(StreamType type) { m_stream_type = type; }
  const std::string& GetDefaultValue() const { return m_default_value; }
  void SetDefaultValue(const std::string& value) { m_default_value = value; }
  const std::string& GetActualValue() const { return m_actual_value; }
  void SetActualValue(const std::string& value) { m_actual_value = value; }
  const PropertyList& GetProperties() const { return m_properties; }
  PropertyList& GetProperties() { return m_properties; }

  void SetModifyMode(bool flag) const override { NamedDataSource::SetModifyMode(flag); }

 protected:
  ~NamedDataSource_Stream() override;

  // "Name", then "Type" (required, not empty; not trimmed).
  void DoReadAttributes(XmlReaderContext& context) override;
  // The schema, "Origin" (required), "DefaultValue", "ActualValue",
  // "Properties" (optional, in this order).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // An origin outside the table is written "Unknown".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  OriginType m_origin = OriginUnknown;
  StreamType m_stream_type = StreamUnknown;
  std::string m_default_value;
  std::string m_actual_value;
  PropertyList m_properties;
};

class QZ_XML_PARSER_EXPORT NamedDataSource_Window : public NamedDataSource {
 public:
  // An empty policy, no schema.
  NamedDataSource_Window(const std::string& name, const Alias<Module>& parent);
  NamedDataSource_Window(const std::string& name, Module* parent);
  NamedDataSource_Window(const NamedDataSource_Window& other);
  NamedDataSource_Window& operator=(const NamedDataSource_Window& other);

  // "NamedWindow", "Policy" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetPolicyElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // Always 1.
  SourceType GetSourceType() const override { return SourceNamedWindow; }

  // The window specification, as ZQL text.
  const std::string& GetPolicy() const { return m_policy; }
  void SetPolicy(const std::string& policy) { m_policy = policy; }

  void SetModifyMode(bool flag) const override { NamedDataSource::SetModifyMode(flag); }

 protected:
  ~NamedDataSource_Window() override;

  // The schema, then "Policy" (required).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_policy;
};

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedValue, qz::szql::NamedDataSource_Stream)

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
