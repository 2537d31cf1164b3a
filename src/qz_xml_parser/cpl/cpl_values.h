#ifndef QZ_XML_PARSER_CPL_CPL_VALUES_H
#define QZ_XML_PARSER_CPL_CPL_VALUES_H

// The values a loaded module or adapter binds to the inputs, outputs and
// parameters of what it loads. The name is that of the bound input, output or
// parameter; the value is text the document never interprets (for streams,
// the name of a stream of the loading module):
//
//   <InputValue Name="in1" IsDefault="true" Value="trades"/>
//
// "IsDefault" is written only when true, "Value" always (also when empty);
// other attributes are ignored. CplParamValue shares CplValueBase's fields
// (CplBoundValue) without deriving from it, so code written against
// CplValueBase handles stream values only.
//
// Reading passes the value through the virtual SetValue and writing takes it
// from GetValue, so a derived bundle sees and decides every value. Names,
// failures, threads and copies: as CplBase; the parent is the loaded object.

#include <string>

#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

// The value and its default flag, and their attributes: the common part of
// CplValueBase and CplParamValue, which are otherwise unrelated.
template <class Base>
class CplBoundValue : public Base {
 public:
  CplBoundValue(const std::string& name, const Alias<AliasTarget>& parent) : Base(name, parent) {}
  CplBoundValue(const CplBoundValue&) = default;
  CplBoundValue& operator=(const CplBoundValue&) = default;

  virtual const std::string& GetValue() const { return m_value; }
  virtual void SetValue(const std::string& value) { m_value = value; }
  // Marks the value as a default one; only carried.
  bool IsDefaultValue() const { return m_is_default; }
  void SetIsDefaultValue(bool isDefault) { m_is_default = isDefault; }

 protected:
  ~CplBoundValue() override = default;

  // "Name", "IsDefault", then "Value" (through SetValue).
  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadAttributes(context);
    m_is_default = context.ReadBoolAttribute(CplAttributeName("IsDefault"), false);
    SetValue(context.ReadAttribute(CplAttributeName("Value"), std::string()));
  }
  // "Name", "IsDefault" when true, then "Value" (from GetValue) always.
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteAttributes(context);
    if (m_is_default) context.WriteBoolAttribute(CplAttributeName("IsDefault"), true);
    context.WriteAttribute(CplAttributeName("Value"), GetValue());
  }

 private:
  std::string m_value;
  bool m_is_default = false;
};

// ---- The base of input and output values.

template <class Types>
class CplValueBase : public CplBoundValue<typename Types::Base> {
 public:
  CplValueBase(const std::string& name, const Alias<AliasTarget>& parent)
      : CplBoundValue<typename Types::Base>(name, parent) {}
  CplValueBase(const CplValueBase&) = default;
  CplValueBase& operator=(const CplValueBase&) = default;

 protected:
  ~CplValueBase() override = default;
};

// ---- "InputValue"

template <class Types>
class CplInputValue : public Types::ValueBase {
 public:
  CplInputValue(const std::string& name, const Alias<AliasTarget>& parent) : Types::ValueBase(name, parent) {}
  CplInputValue(const CplInputValue&) = default;
  CplInputValue& operator=(const CplInputValue&) = default;

  static XmlQName GetElementName() { return CplElementName("InputValue"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~CplInputValue() override = default;
};

// ---- "OutputValue"

template <class Types>
class CplOutputValue : public Types::ValueBase {
 public:
  CplOutputValue(const std::string& name, const Alias<AliasTarget>& parent) : Types::ValueBase(name, parent) {}
  CplOutputValue(const CplOutputValue&) = default;
  CplOutputValue& operator=(const CplOutputValue&) = default;

  static XmlQName GetElementName() { return CplElementName("OutputValue"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~CplOutputValue() override = default;
};

// ---- "ParamValue": not a CplValueBase, with the same fields and attributes.

template <class Types>
class CplParamValue : public CplBoundValue<typename Types::Base> {
 public:
  CplParamValue(const std::string& name, const Alias<AliasTarget>& parent)
      : CplBoundValue<typename Types::Base>(name, parent) {}
  CplParamValue(const CplParamValue&) = default;
  CplParamValue& operator=(const CplParamValue&) = default;

  static XmlQName GetElementName() { return CplElementName("ParamValue"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

 protected:
  ~CplParamValue() override = default;
};

}  // namespace qz

#endif
