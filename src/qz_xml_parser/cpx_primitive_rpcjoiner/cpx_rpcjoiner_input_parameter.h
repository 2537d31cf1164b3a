#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_RPCJOINER_INPUT_PARAMETER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_RPCJOINER_INPUT_PARAMETER_H

// One parameter of a remote call: its name and the input-tuple field that
// gives its value.
//
//   <InputParameter Name="customer" TupleFieldRef="CustomerId"/>
//
// Both attributes are required and not empty; the name is an XML name,
// unique in its joiner's list without regard to case. The field reference is
// not resolved here: the joiner checks it (and builds the call's descriptor
// from it).
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't read required attribute"   Name or TupleFieldRef absent or empty
//   "can't write required attribute"  an empty name or field reference
//   "malformed name"                  a name that is not an XML name ("name";
//                                     also when writing, so it reads back)
//   the field reference's XML-character check when writing
//
// Copies are memberwise (the same joiner as parent). Threads: no lock; one
// thread at a time.

#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"

namespace qz {

template <class Types>
class CpxRpcJoinerInputParameter
    : public XmlNamedObject<CpxRpcJoinerInputParameter<Types>, typename Types::RpcJoiner, XmlPtrObject, XsdNameTraits> {
  using Named =
      XmlNamedObject<CpxRpcJoinerInputParameter<Types>, typename Types::RpcJoiner, XmlPtrObject, XsdNameTraits>;

 public:
  using RpcJoiner = typename Types::RpcJoiner;

  // Nothing is checked here.
  CpxRpcJoinerInputParameter(const std::string& name, const Alias<RpcJoiner>& parent,
                             const std::string& fieldRef = std::string())
      : Named(name, parent), m_field_ref(fieldRef) {}
  // The form the list's reader uses.
  CpxRpcJoinerInputParameter(const std::string& name, RpcJoiner* parent) : Named(name, parent) {}
  CpxRpcJoinerInputParameter(const CpxRpcJoinerInputParameter&) = default;
  CpxRpcJoinerInputParameter& operator=(const CpxRpcJoinerInputParameter&) = default;

  // "InputParameter" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("InputParameter"); }

  std::string GetFieldRef() const { return m_field_ref; }
  void SetFieldRef(const std::string& fieldRef) { m_field_ref = fieldRef; }

 protected:
  ~CpxRpcJoinerInputParameter() override = default;

  // "Name" (checked), then "TupleFieldRef".
  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Named::DoReadAttributes(context);
    m_field_ref = context.ReadRequiredAttribute(FieldRefName());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Named::EnsureNameValid(this->GetName());
    EnsureCpxXmlText(this, "Input Parameter", this->GetName(), "field reference", m_field_ref);
    Named::DoWriteAttributes(context);
    context.WriteRequiredAttribute(FieldRefName(), m_field_ref);
  }

 private:
  static XmlQName FieldRefName() { return CpxAttributeName("TupleFieldRef"); }

  std::string m_field_ref;
};

}  // namespace qz

#endif
