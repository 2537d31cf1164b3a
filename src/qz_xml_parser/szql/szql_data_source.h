#ifndef QZ_XML_PARSER_SZQL_SZQL_DATA_SOURCE_H
#define QZ_XML_PARSER_SZQL_SZQL_DATA_SOURCE_H

// Named data sources: what statements of a module read tuples from or write
// them to by name. Four kinds derive from NamedDataSource: streams and named
// windows (szql_stream.h), database and remote-procedure services
// (szql_service.h). The module keeps one named list per kind (three for
// streams); names are unique within a list, ASCII case ignored, but not across
// lists.
//
// Every kind writes its own element; its content begins with the optional
// schema the data source holds:
//
//   <DbService Name="Inventory">
//     <Schema>...</Schema>
//   </DbService>
//
// Data sources are shared through Ptr (the module's list, statements that
// use them); the parent link to the module never owns and is cleared when the
// module goes. Copies share the schema. No lock: a document is used by one
// thread at a time. Failures are logged at level Error and thrown as
// qz::ExceptionType. The kinds' headers bring in the whole module class, which
// parent links need.

#include <cstdint>
#include <set>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_schema.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT NamedDataSource
    : public XmlNamedObject<NamedDataSource, Module, XmlPtrObject, XmlCisNameTraits,
                            XmlSimpleObject<NamedDataSource, Module, XmlPtrObject>>,
      public Schematized<NamedDataSource> {
 public:
  // What a data source is; computed from its kind (and a stream's type).
  enum SourceType : uint32_t {
    SourceUnknownStream = 0,  // a stream whose stream type is unset
    SourceNamedWindow = 1,
    SourceInputStream = 2,
    SourceOutputStream = 3,
    SourceLocalStream = 4,
    SourceDbService = 5,
    SourceRpcService = 6,
  };

  // "DataSource" in the szql namespace; each kind writes its own element.
  static XmlQName GetElementName();

  virtual SourceType GetSourceType() const = 0;
  bool IsNamedWindow() const { return GetSourceType() == SourceNamedWindow; }
  // Everything but a named window: services count as streams here.
  bool IsStream() const { return !IsNamedWindow(); }
  bool IsInputStream() const { return GetSourceType() == SourceInputStream; }
  bool IsOutputStream() const { return GetSourceType() == SourceOutputStream; }
  bool IsLocalStream() const { return GetSourceType() == SourceLocalStream; }
  bool IsDbService() const { return GetSourceType() == SourceDbService; }
  bool IsRpcService() const { return GetSourceType() == SourceRpcService; }

  // Passed on to the schema, which ignores it.
  virtual void SetModifyMode(bool flag) const;

 protected:
  // The name as given (not checked), no schema.
  NamedDataSource(const std::string& name, const Alias<Module>& parent);
  // Every field; the schema is shared.
  NamedDataSource(const NamedDataSource& other);
  NamedDataSource& operator=(const NamedDataSource& other);
  ~NamedDataSource() override;

  // An optional "Schema" first: a new schema with this data source as parent.
  // Kinds read their own children after it.
  void DoReadContent(XmlReaderContext& context) override;
  // The schema, when one is held.
  void DoWriteContent(XmlWriterContext& context) const override;
};

// What statements, select clauses and their parts report of the module's data
// sources they use: those they read from and those they write to. Both sets
// are empty here; the users of data sources override them.
class QZ_XML_PARSER_EXPORT LocalDataSourceEndpoint {
 public:
  using DataSources = std::set<Ptr<NamedDataSource>>;  // ordered by address

  LocalDataSourceEndpoint() = default;
  LocalDataSourceEndpoint(const LocalDataSourceEndpoint&) = default;
  LocalDataSourceEndpoint& operator=(const LocalDataSourceEndpoint&) = default;

  virtual DataSources GetLocalDataSources() const { return DataSources(); }
  virtual DataSources GetLocalDataSinks() const { return DataSources(); }
  virtual ~LocalDataSourceEndpoint() = default;
};

}  // namespace qz::szql

#endif
