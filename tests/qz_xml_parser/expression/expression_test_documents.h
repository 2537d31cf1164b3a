#ifndef QZ_TESTS_QZ_XML_PARSER_EXPRESSION_EXPRESSION_TEST_DOCUMENTS_H
#define QZ_TESTS_QZ_XML_PARSER_EXPRESSION_EXPRESSION_TEST_DOCUMENTS_H

// Test documents over the expression foundation, for qz_doc_tool and the unit
// tests:
//
//   DescriptorDocument   one "TupleDescriptor" read into a CpxTupleDescriptor_Basic
//   TupleKeysDocument    an objects locator of its own: a descriptor list and
//                        the keys that name its descriptors
//
// and the pieces of expression programs built in memory: contexts with their
// descriptor lists, operators and their parameter references.
//
//   <TupleKeys xmlns="...cpx...">
//     <TupleDescriptors> <TupleDescriptor Name="ORDERS"> ... </TupleDescriptors>
//     <Key TupleDescriptorRef="orders"> <FieldRef Name="id"/> </Key> ...
//   </TupleKeys>

#include <initializer_list>
#include <string>
#include <utility>

#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace qz_expression_test {

using Basic = qz::CpxExpressionTypes_Basic;
using Key = qz::CpxTupleKey<Basic>;
using Locator = qz::CpxObjectsLocator<Basic>;
using Context = qz::CpxExpressionContext<Basic>;
using Operator = qz::CpxExpressionOperator_Basic;
using FieldRef = qz::CpxTupleFieldRef<Basic>;
using Descriptors = std::initializer_list<qz::Ptr<qz::CpxTupleDescriptor_Basic>>;

inline qz::XmlQName CpxName(const char* local) { return qz::XmlQName(local, qz::GetCpxNamespaceUri(), ""); }

// A descriptor with fields of the given types, each (name, type name in the
// CPX namespace), made as reading would make them.
inline qz::Ptr<qz::CpxTupleDescriptor_Basic> MakeDescriptor(
    const std::string& name, std::initializer_list<std::pair<const char*, const char*>> fields) {
  qz::Ptr<qz::CpxTupleDescriptor_Basic> descriptor(new qz::CpxTupleDescriptor_Basic(name));
  for (const auto& [field, type] : fields) {
    descriptor->AddTupleField(descriptor->CreateTupleField(field, CpxName(type)));
  }
  return descriptor;
}

// A context holding the descriptors given for its lists.
inline qz::Ptr<Context> MakeContext(Descriptors inputs, Descriptors outputs = {}, Descriptors variables = {},
                                    Descriptors constants = {}, Descriptors temporaries = {}) {
  qz::Ptr<Context> context(new Context("c"));
  for (const auto& d : inputs) context->GetInputTupleDescriptors().AddObject(d);
  for (const auto& d : outputs) context->GetOutputTupleDescriptors().AddObject(d);
  for (const auto& d : variables) context->GetVariableTupleDescriptors().AddObject(d);
  for (const auto& d : constants) context->GetConstantTupleDescriptors().AddObject(d);
  for (const auto& d : temporaries) context->GetTemporaryTupleDescriptors().AddObject(d);
  return context;
}

// An operator of the type (made by the operator factory), appended to the
// context's operator list.
inline qz::Ptr<Operator> AddOperator(Context& context, const std::string& name, const qz::XmlQName& type) {
  qz::Ptr<Operator> op = Operator::CreateFromFactory(name, &context, type);
  context.GetOperators().AddObject(op);
  return op;
}

// A reference of the kind, set by names and appended to the parameter list.
template <template <class> class Kind>
qz::Ptr<FieldRef> AddReference(Operator& op, Operator::ParameterList& parameters, const std::string& tuple,
                               const std::string& field) {
  qz::Ptr<FieldRef> reference(new Kind<Basic>(&op));
  reference->SetTupleFieldRef(tuple, field);
  parameters.AddObject(reference);
  return reference;
}

class DescriptorDocument : public qz::XmlPtrObject {
 public:
  DescriptorDocument() : m_descriptor(new qz::CpxTupleDescriptor_Basic()) {}

  qz::PtrView<qz::CpxTupleDescriptor_Basic> GetDescriptor() const { return m_descriptor.Get(); }

  qz::XmlQName GetXmlElementName() const override { return qz::CpxTupleDescriptor::GetElementName(); }
  void XmlRead(qz::XmlReaderContext& context) override { m_descriptor->XmlRead(context); }
  void XmlWrite(qz::XmlWriterContext& context) const override { m_descriptor->XmlWrite(context); }
  void EnsureValid() const override { m_descriptor->EnsureValid(); }

 private:
  qz::Ptr<qz::CpxTupleDescriptor_Basic> m_descriptor;
};

class TupleKeysDocument : public qz::XmlPtrObject, public Locator {
 public:
  using KeyList = qz::XmlPtrObjectsList<Key, Locator, qz::XmlPtrObject>;

  static qz::XmlQName GetElementName() { return CpxName("TupleKeys"); }
  static qz::XmlQName GetDescriptorsListName() { return CpxName("TupleDescriptors"); }

  qz::CpxTupleDescriptorList& GetDescriptors() { return m_descriptors; }
  KeyList& GetKeys() { return m_keys; }

  qz::PtrView<qz::CpxTupleDescriptor_Basic> FindTupleDescriptor(const std::string& name) const override {
    return m_descriptors.FindObjectByName(name);
  }

  qz::XmlQName GetXmlElementName() const override { return GetElementName(); }
  void EnsureValid() const override {
    m_descriptors.EnsureValid();
    m_keys.EnsureValid();
  }

 protected:
  // The descriptor list (optional), then the keys.
  void DoReadContent(qz::XmlReaderContext& context) override {
    qz::XmlPtrObject::DoReadContent(context);
    if (context.IsEndElement(GetElementName())) return;
    if (context.IsStartElement(GetDescriptorsListName())) {
      m_descriptors.XmlRead(context, this, GetDescriptorsListName());
    }
    m_keys.ReadList(context, this);
  }
  void DoWriteContent(qz::XmlWriterContext& context) const override {
    if (m_descriptors.GetSize() != 0) m_descriptors.XmlWrite(context, GetDescriptorsListName());
    m_keys.WriteList(context);
  }

 private:
  qz::CpxTupleDescriptorList m_descriptors;
  KeyList m_keys;
};

}  // namespace qz_expression_test

#endif
