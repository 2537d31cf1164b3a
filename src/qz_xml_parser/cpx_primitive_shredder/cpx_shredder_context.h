#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_SHREDDER_CONTEXT_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_SHREDDER_CPX_SHREDDER_CONTEXT_H

// The shredder's context: which input field carries the XML value to shred
// and, for the XML kind ("XmlShredderContextType"), the XPath of the
// shredding. The element's xsi:type picks the kind from the bundle's context
// registry:
//
//   <ShredderContext xsi:type="XmlShredderContextType">
//     <FieldRef>Doc</FieldRef>          required, first
//     <XPath>/orders/order</XPath>      required (XML kind), may be empty
//   </ShredderContext>
//
// The field reference is resolved when set (SetFieldRef, and so when read)
// against the descriptor of the shredder's first input slot; the context
// keeps a counted reference to that descriptor, so the resolved field stays
// alive when the slot's descriptor is later replaced. Writing resolves the
// name again (same failures), so that what is written reads back.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "parent object is not set"          no shredder
//   "index out of range"                the shredder has no input slot ("index")
//   "slot tuple descriptor is not set"  the slot's descriptor is not resolved
//   "can't find named object"           no field of that name ("name")
// EnsureValid (no guard of its own): a resolved field, else 2201 "Shredder
// Context"; the XML kind then an XML field and a non-empty XPath, else 2201
// "XML Shredder Context".
//
// Copies are memberwise. Threads: no lock; one thread at a time.

#include <cstdint>
#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"

namespace qz {

template <class Types>
class CpxShredderContext : public XmlSimpleObject<CpxShredderContext<Types>, typename Types::Shredder, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxShredderContext<Types>, typename Types::Shredder, XmlPtrObject>;

 public:
  using Shredder = typename Types::Shredder;
  using TupleDescriptor = typename Types::QueryProcessorTypes::TupleDescriptor;

  // Empty type and field reference, nothing resolved; no parent by default.
  explicit CpxShredderContext(const Alias<Shredder>& parent = Alias<Shredder>()) : Simple(parent) {}
  CpxShredderContext(const Alias<Shredder>& parent, const XmlQName& xsiType) : Simple(parent), m_xsi_type(xsiType) {}
  CpxShredderContext(const CpxShredderContext&) = default;
  CpxShredderContext& operator=(const CpxShredderContext&) = default;

  // "ShredderContext" and "FieldRef" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("ShredderContext"); }
  static XmlQName GetFieldRefName() { return CpxElementName("FieldRef"); }

  // The kind registered under the type, with the shredder as parent; throws
  // "can't create object with given xsi type" ("ns_uri", "local_name").
  static Ptr<CpxShredderContext> CreateFromFactory(const Alias<Shredder>& parent, const XmlQName& xsiType) {
    return Ptr<CpxShredderContext>(
        cpx_primitive::CreateRegisteredKind<typename Types::ContextRegistry>(xsiType, parent, xsiType));
  }

  const XmlQName& GetXsiType() const { return m_xsi_type; }
  const std::string& GetFieldRef() const { return m_field_ref; }

  // Stores the name, then resolves it. On failure the name stays and
  // nothing is resolved (the previous field is dropped with it).
  void SetFieldRef(const std::string& name) {
    m_field_ref = name;
    m_descriptor = Ptr<const TupleDescriptor>();
    m_field = PtrView<const CpxTupleField>();
    Ptr<const TupleDescriptor> descriptor = InputDescriptor();
    const unsigned int position = descriptor->GetTupleFieldObjectPos(name);
    m_field = PtrView<const CpxTupleField>(descriptor->GetTupleFieldObject(position).Get());
    m_field_pos = position;
    m_descriptor = descriptor;
  }

  // The resolved field (null before a successful SetFieldRef); borrowed,
  // valid while this context lives.
  PtrView<const CpxTupleField> GetTupleField() const { return m_field; }
  uint32_t GetTupleFieldPos() const { return m_field_pos; }

  void EnsureValid() const override {
    if (m_field.Get() == nullptr) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error) { log["ObjectType"] = "Shredder Context"; }
    }
  }

 protected:
  ~CpxShredderContext() override = default;

  // The type was fixed when the context was made; only the base attributes.
  void DoReadAttributes(XmlReaderContext& context) override { Simple::DoReadAttributes(context); }

  void DoReadContent(XmlReaderContext& context) override {
    Simple::DoReadContent(context);
    SetFieldRef(context.ReadRequiredElementValue<std::string>(GetFieldRefName()));
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    Simple::DoWriteAttributes(context);
    context.WriteXsiType(m_xsi_type);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    InputDescriptor()->GetTupleFieldObjectPos(m_field_ref);
    WriteTextElement(context, GetFieldRefName(), m_field_ref);
  }

 private:
  // The descriptor of the shredder's first input slot.
  Ptr<const TupleDescriptor> InputDescriptor() const {
    const auto& slot = this->GetParent()->GetConstInputSlots().GetObjectByPos(0);
    return Ptr<const TupleDescriptor>(slot->GetTupleDescriptor().Get());
  }

  XmlQName m_xsi_type;
  std::string m_field_ref;
  // Keeps the resolved field alive.
  Ptr<const TupleDescriptor> m_descriptor;
  PtrView<const CpxTupleField> m_field;
  uint32_t m_field_pos = 0;
};

// The XML kind: the field must be an XML field, and the XPath is not empty.
template <class Types>
class CpxShredderContext_Xml : public CpxShredderContext<Types> {
  using Base = CpxShredderContext<Types>;

 public:
  using Shredder = typename Types::Shredder;

  // The constructor the registry calls: XPath empty. By default no parent
  // and this kind's own type.
  explicit CpxShredderContext_Xml(const Alias<Shredder>& parent = Alias<Shredder>(),
                                  const XmlQName& xsiType = GetShredderContextType())
      : Base(parent, xsiType) {}
  CpxShredderContext_Xml(const CpxShredderContext_Xml&) = default;
  CpxShredderContext_Xml& operator=(const CpxShredderContext_Xml&) = default;

  // "XmlShredderContextType" and "XPath" in the CPX namespace.
  static XmlQName GetShredderContextType() { return CpxElementName("XmlShredderContextType"); }
  static XmlQName GetXPathName() { return CpxElementName("XPath"); }

  const std::string& GetXPath() const { return m_xpath; }
  void SetXPath(const std::string& xpath) { m_xpath = xpath; }

  void EnsureValid() const override {
    Base::EnsureValid();
    // Compared in place: building the expected name would allocate.
    const XmlQName& type = this->GetTupleField()->GetXsiType();
    const char* ns = GetCpxNamespaceUri();
    if (type.GetLocalName() != "XmlFieldType" || type.GetNsUri() != (ns != nullptr ? ns : "") || m_xpath.empty()) {
      QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error) { log["ObjectType"] = "XML Shredder Context"; }
    }
  }

 protected:
  ~CpxShredderContext_Xml() override = default;

  void DoReadAttributes(XmlReaderContext& context) override { Base::DoReadAttributes(context); }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoReadContent(context);
    m_xpath = context.ReadRequiredElementValue<std::string>(GetXPathName());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override { Base::DoWriteAttributes(context); }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Base::DoWriteContent(context);
    WriteTextElement(context, GetXPathName(), m_xpath);
  }

 private:
  std::string m_xpath;
};

}  // namespace qz

#endif
