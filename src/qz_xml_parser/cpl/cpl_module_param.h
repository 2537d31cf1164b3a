#ifndef QZ_XML_PARSER_CPL_CPL_MODULE_PARAM_H
#define QZ_XML_PARSER_CPL_CPL_MODULE_PARAM_H

// A typed parameter of a module definition:
//
//   <Param Name="Rate" xsi:type="IntegerColumnType" DefaultValue="5"/>
//
// The type is any qualified name (the column types and "Untyped" are the ones
// in use), fixed by the constructor and never checked. The module's typed list
// reads xsi:type before "Name" (so an element lacking both fails with "can't
// get xsi:type") and makes the item through the bundle's parameter class;
// XmlRead on an existing parameter reads its name and default value, never
// its type. "DefaultValue" is written whenever the parameter has one, also an
// empty one, and reading an element without it clears the default.
//
// Names, threads and copies: as CplBase; the parent is the module definition.

#include <string>

#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

template <class Types>
class CplModuleParam : public XmlTypedObject<typename Types::ModuleParam, CplDefineModule<Types>, XmlPtrObject,
                                             CplNameTraits, typename Types::Base> {
  using Typed = XmlTypedObject<typename Types::ModuleParam, CplDefineModule<Types>, XmlPtrObject, CplNameTraits,
                               typename Types::Base>;

 public:
  // The type left empty (all three parts).
  CplModuleParam(const std::string& name, const Alias<CplDefineModule<Types>>& parent) : Typed(name, parent) {}
  CplModuleParam(const std::string& name, const Alias<CplDefineModule<Types>>& parent, const XmlQName& xsiType)
      : Typed(name, parent, xsiType) {}
  CplModuleParam(const CplModuleParam&) = default;
  CplModuleParam& operator=(const CplModuleParam&) = default;

  // "Param" in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("Param"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // An empty default value is distinct from none.
  bool HasDefaultValue() const { return m_default_value.m_present; }
  const std::string& GetDefaultValue() const { return m_default_value.m_value; }
  void SetDefaultValue(const std::string& value) { m_default_value.Set(value); }
  void UnsetDefaultValue() { m_default_value.Unset(); }

 protected:
  ~CplModuleParam() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoReadAttributes(context);
    m_default_value.Read(context);
  }
  // "Name", xsi:type, then "DefaultValue" when there is one.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Typed::DoWriteAttributes(context);
    m_default_value.Write(context);
  }

 private:
  cpl_detail::CplDefaultValue m_default_value;
};

}  // namespace qz

#endif
