#ifndef QZ_XML_PARSER_SZQL_SZQL_NAMED_VALUE_H
#define QZ_XML_PARSER_SZQL_SZQL_NAMED_VALUE_H

// A name and a text value: one binding of a submodule, one property of a
// stream, one parameter of an adapter. Written as
//
//   <Value Name="GuaranteedDelivery">enabled</Value>
//
// The value is the element's text, kept exactly (blanks included). The name
// is empty or an XML Name; it is checked when read, not when set by code, and
// an empty one can be neither written nor read ("can't write required
// attribute", "can't read required attribute").
//
// Named values live in the owners' named lists (NamedValueList), whose index
// compares names without regard to ASCII case and refuses a second item of one
// name ("Duplicate object: '{name}' at line {line} in file {file}").
//
// Shared through Ptr; copies of an owner share its values. No lock: used by
// one thread at a time, like the document that holds it. Failures are logged
// at level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT NamedValue : public XmlNamedObject<NamedValue, AliasTarget, XmlPtrObject, XsdNameTraits,
                                                              XmlSimpleObject<NamedValue, AliasTarget, XmlPtrObject>> {
 public:
  // The name as given (not checked), an empty value.
  explicit NamedValue(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  NamedValue(const std::string& name, AliasTarget* parent);
  // Every field, the parent link included.
  NamedValue(const NamedValue& other);
  NamedValue& operator=(const NamedValue& other);

  // "Value" in the szql namespace.
  static XmlQName GetElementName();

  const std::string& GetValue() const { return m_value; }
  void SetValue(const std::string& value) { m_value = value; }

  // Named values have no modify mode.
  virtual void SetModifyMode(bool) const {}

 protected:
  ~NamedValue() override;

  // The element's whole text.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_value;
};

// The named list of the values of one owner (Submodule, NamedDataSource_Stream,
// Adapter); read items get the owner as parent.
template <class Owner>
using NamedValueList = XmlNamedObjectsList<NamedValue, Owner, XmlPtrObject>;

}  // namespace qz::szql

#endif
