#ifndef QZ_XML_PARSER_SZQL_SZQL_SELECT_FROM_H
#define QZ_XML_PARSER_SZQL_SZQL_SELECT_FROM_H

// The data-source selectors of a select's from list: where the rows of one
// input come from, under the name the select gives that input. One element
// whose xsi:type names the kind:
//
//   NamedDataSource   <DataSource Name="t" xsi:type="NamedDataSource">Trades</DataSource>
//   Keep              <DataSource Name="w" xsi:type="Keep">
//                       <DataSource Name="t" xsi:type="NamedDataSource">Trades</DataSource>
//                       <Policy>KEEP 5 MINUTES</Policy>
//                     </DataSource>
//   XmlShred          <DataSource Name="x" xsi:type="XmlShred"><DataSource .../></DataSource>
//   Subquery          <DataSource Name="q" xsi:type="Subquery"><Select>...</Select></DataSource>
//   DatabaseQuery, RpcQuery                   szql_query_selectors.h
//
// The data-source name and the policy are kept exactly as written. A named
// selector holds only the name and looks it up in the module on every call
// (input, output and local streams, named windows, database and
// remote-procedure services, in this order). Keep and XmlShred wrap an inner
// selector of any kind: it has the same select as parent, its name read from
// its own element, and it is no entry of the from list.
//
// Names are XML Names and unique in a from list, ASCII case ignored; an empty
// name can be neither read nor written ("can't read required attribute",
// "can't write required attribute"), a malformed one neither ("malformed
// name"). The selector factory (SelectFromFactory, key: the kind in the szql
// namespace) holds the six kinds, each registered by its source file; an
// unregistered type fails with "can't create object with given xsi type".
//
// Ownership: the from list holds its selectors, an indirect selector its
// inner one and a subquery its select, through Ptr; parent links never own.
// Copies share what they hold. A selector without the part its kind needs
// (inner selector, select) reports no data source and cannot be written
// ("required object is missing"). No lock: one thread at a time. Failures are
// logged at level Error and thrown as qz::ExceptionType; a failed read keeps
// what it read.

#include <string>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_names.h"
#include "qz_xml_parser/szql/szql_select.h"

namespace qz::szql {

class SelectFrom;

// kind -> a new selector of that kind from (name, parent select, kind).
using SelectFromFactory =
    Factory_3<SelectFrom, XmlQName, const std::string&, const Alias<Select>&, const XmlQName&, NoOpMutex>;

}  // namespace qz::szql

namespace qz {
template <>
struct FactoryOf<szql::SelectFrom, XmlQName> {
  using type = szql::SelectFromFactory;
};
}  // namespace qz

namespace qz::szql {

class QZ_XML_PARSER_EXPORT SelectFrom
    : public XmlTypedObject<SelectFrom, Select, XmlPtrObject, XsdNameTraits,
                            XmlNamedObject<SelectFrom, Select, XmlPtrObject, XsdNameTraits,
                                           XmlSimpleObject<SelectFrom, Select, XmlPtrObject>>>,
      public LocalDataSourceEndpoint {
  using Typed = XmlTypedObject<SelectFrom, Select, XmlPtrObject, XsdNameTraits,
                               XmlNamedObject<SelectFrom, Select, XmlPtrObject, XsdNameTraits,
                                              XmlSimpleObject<SelectFrom, Select, XmlPtrObject>>>;

 public:
  // "DataSource" in the szql namespace.
  static XmlQName GetElementName();

  // A new selector of the kind registered under `type`. Throws "can't create
  // object with given xsi type" (values "ns_uri", "local_name") when none is.
  static Ptr<SelectFrom> CreateFromFactory(const std::string& name, const Alias<Select>& parent,
                                           const XmlQName& type);

  // Passed on to what the kind holds.
  virtual void SetModifyMode(bool) const {}

 protected:
  // The name as given (not checked).
  SelectFrom(const std::string& name, const Alias<Select>& parent, const XmlQName& type);
  SelectFrom(const SelectFrom& other);
  SelectFrom& operator=(const SelectFrom& other);
  ~SelectFrom() override;

  // Name and kind. A name that could not be read back throws "malformed name".
  void DoWriteAttributes(XmlWriterContext& context) const override;
};

// An input of the module by name.
class QZ_XML_PARSER_EXPORT SelectFrom_Named : public SelectFrom {
 public:
  // No data-source name. The kind argument is not read: it is always
  // "NamedDataSource".
  SelectFrom_Named(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  SelectFrom_Named(const SelectFrom_Named& other);
  SelectFrom_Named& operator=(const SelectFrom_Named& other);

  // "NamedDataSource" in the szql namespace.
  static XmlQName GetSelectInputType();

  const std::string& GetDataSourceName() const { return m_data_source_name; }
  void SetDataSourceName(const std::string& name) { m_data_source_name = name; }
  // Stores the data source's name only. Null throws "data source is required".
  void SetDataSource(Ptr<NamedDataSource> source);
  // The module's data source of that name; null when it has none or the
  // select leads to no module. Throws "parent object is not set" without a
  // select or a broken chain to the module.
  Ptr<NamedDataSource> GetDataSource() const;

  // The data source, when the name finds one.
  DataSources GetLocalDataSources() const override;

 protected:
  ~SelectFrom_Named() override;
  // The element's text, as it stands.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_data_source_name;
};

// A selector over another selector (the inner one).
class QZ_XML_PARSER_EXPORT SelectFrom_Indirect : public SelectFrom {
 public:
  // Null when there is none.
  Ptr<SelectFrom> GetDataSource() const { return m_inner; }
  // Holds `inner` and releases the one held before; `inner` keeps its parent
  // (make it with the same select as parent).
  void SetDataSource(Ptr<SelectFrom> inner) { m_inner = inner; }

  // The inner selector's.
  DataSources GetLocalDataSources() const override;
  void SetModifyMode(bool flag) const override;

 protected:
  SelectFrom_Indirect(const std::string& name, const Alias<Select>& parent, const XmlQName& type);
  SelectFrom_Indirect(const SelectFrom_Indirect& other);
  SelectFrom_Indirect& operator=(const SelectFrom_Indirect& other);
  ~SelectFrom_Indirect() override;

  // A new inner selector of the inner element's kind, under the same select
  // (throws "parent object is not set" without one), replaces the one held
  // and reads itself.
  void DoReadContent(XmlReaderContext& context) override;
  // Without an inner selector throws "required object is missing".
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<SelectFrom> m_inner;
};

// A window policy over the inner selector.
class QZ_XML_PARSER_EXPORT SelectFrom_Keep : public SelectFrom_Indirect {
 public:
  // No inner selector, no policy. The kind argument is not read.
  SelectFrom_Keep(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  SelectFrom_Keep(const SelectFrom_Keep& other);
  SelectFrom_Keep& operator=(const SelectFrom_Keep& other);

  // "Keep", "Policy" in the szql namespace.
  static XmlQName GetSelectInputType();
  static XmlQName GetPolicyElementName();

  // The window clause as text, never parsed.
  const std::string& GetPolicyString() const { return m_policy; }
  void SetPolicyString(const std::string& policy) { m_policy = policy; }

 protected:
  ~SelectFrom_Keep() override;
  // The inner selector, then "Policy".
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_policy;
};

// The shredding of the XML values the inner selector carries.
class QZ_XML_PARSER_EXPORT SelectFrom_XmlShred : public SelectFrom_Indirect {
 public:
  // No inner selector. The kind argument is not read.
  SelectFrom_XmlShred(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  SelectFrom_XmlShred(const SelectFrom_XmlShred& other);
  SelectFrom_XmlShred& operator=(const SelectFrom_XmlShred& other);

  // "XmlShred" in the szql namespace.
  static XmlQName GetSelectInputType();

 protected:
  ~SelectFrom_XmlShred() override;
};

// A nested select.
class QZ_XML_PARSER_EXPORT SelectFrom_Subquery : public SelectFrom, public Selector_T<SelectFrom_Subquery> {
 public:
  // No select. The kind argument is not read.
  SelectFrom_Subquery(const std::string& name, const Alias<Select>& parent, const XmlQName& type = XmlQName());
  SelectFrom_Subquery(const SelectFrom_Subquery& other);
  SelectFrom_Subquery& operator=(const SelectFrom_Subquery& other);

  // "Subquery" in the szql namespace.
  static XmlQName GetSelectInputType();

  // The nested select's.
  DataSources GetLocalDataSources() const override;
  void SetModifyMode(bool flag) const override;

 protected:
  ~SelectFrom_Subquery() override;
  // A new select with this selector as parent replaces the one held and
  // reads itself.
  void DoReadContent(XmlReaderContext& context) override;
  // Without a select throws "required object is missing".
  void DoWriteContent(XmlWriterContext& context) const override;
};

}  // namespace qz::szql

QZ_SZQL_TYPED_LIST(extern, qz::szql::SelectFrom, qz::szql::Select)

#endif
