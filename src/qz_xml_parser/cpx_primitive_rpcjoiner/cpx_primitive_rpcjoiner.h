#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_PRIMITIVE_RPCJOINER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_RPCJOINER_CPX_PRIMITIVE_RPCJOINER_H

// The remote-procedure joiner ("RpcJoinerPrimitiveType"): joins each tuple
// of its one input with what a named service returns for it. The input
// parameters say which input fields are passed, under which names:
//
//   <Primitive Name="R" xsi:type="RpcJoinerPrimitiveType" ServiceName="quotes"
//              Outer="true" Synchronous="true">     flags only when set
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <InputParameters>                             only when not empty
//       <InputParameter Name="symbol" TupleFieldRef="Sym"/>
//     </InputParameters>
//   </Primitive>
//
// The output tuple is the call's result followed by the input's fields, in
// order and with their types.
//
// EnsureValid, in order (the first failure is logged at level Error and
// thrown as qz::ExceptionType with QZ_SERVER_NAMED_OBJECT_IS_NOT_VALID
// ("RpcJoiner Primitive", the full name) added last): the base check, one
// input slot (2207), at most one output slot (2208); with an output slot, its
// last fields have the input fields' types in the input's order, else
// "Invalid field in expected DBJoiner output ." (Reason, ExpectedField: the
// input field, ActualField: the output field, empty when the output is too
// short to hold it); every parameter names an input field (2248, FieldRef);
// a service name ("Service Name is not specified").
//
// Copies share the parameters (whose parent stays the source). Threads: no
// lock; one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"
#include "qz_xml_parser/cpx_primitive_rpcjoiner/cpx_rpcjoiner_input_parameter.h"
#include "qz_xml_parser/cpx_primitive_rpcjoiner/cpx_rpcjoiner_types.h"

namespace qz {

template <class Types>
class CpxPrimitive_RpcJoiner : public Types::QueryProcessorTypes::Primitive {
  using PrimitiveBase = typename Types::QueryProcessorTypes::Primitive;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using RpcJoiner = typename Types::RpcJoiner;
  using InputParameter = typename Types::InputParameter;
  using InputParametersList = XmlNamedObjectsList<InputParameter, RpcJoiner, XmlPtrObject,
                                                  XmlNamedObjectsList_Traits<InputParameter, RpcJoiner, XmlPtrObject>>;

  // No service name, flags false, no parameters.
  CpxPrimitive_RpcJoiner(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : PrimitiveBase(name, parent, xsiType) {}
  CpxPrimitive_RpcJoiner(const CpxPrimitive_RpcJoiner&) = default;
  CpxPrimitive_RpcJoiner& operator=(const CpxPrimitive_RpcJoiner&) = default;

  // "RpcJoinerPrimitiveType" and "InputParameters" in the CPX namespace.
  static XmlQName GetRpcJoinerType() { return CpxElementName("RpcJoinerPrimitiveType"); }
  static XmlQName GetInputParameterListName() { return CpxElementName("InputParameters"); }

  const std::string& GetServiceName() const { return m_service_name; }
  void SetServiceName(const std::string& name) { m_service_name = name; }
  bool IsOuter() const { return m_outer; }
  void SetOuter(bool outer) { m_outer = outer; }
  bool IsSynchronous() const { return m_synchronous; }
  void SetSynchronous(bool synchronous) { m_synchronous = synchronous; }

  // Parameters made for this list take the joiner as parent.
  InputParametersList& GetInputParametersList() { return m_parameters; }
  const InputParametersList& GetConstInputParametersList() const { return m_parameters; }

  // The descriptor of the one input slot; another count throws "exactly one
  // input slot is expected", an unresolved slot "slot tuple descriptor is
  // not set".
  auto GetInputTupleDescriptor() const { return cpx_primitive::SingleInputTupleDescriptor(*this); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "RpcJoiner Primitive", [this] {
      PrimitiveBase::EnsureValid();
      cpx_primitive::CheckInputCount(*this);
      const unsigned int outputs = this->GetConstOutputSlots().GetSize();
      if (outputs > 1) cpx_primitive::CheckOutputCount(*this, 1, false);
      const auto input = this->GetConstInputSlots().GetObjectByPos(0)->GetTupleDescriptor();
      if (outputs == 1) CheckOutputEndsWithInput(*input);
      // Parameters are checked with or without an output: the call needs them.
      for (unsigned int i = 0; i < m_parameters.GetSize(); ++i) {
        const InputParameter& parameter = *m_parameters.GetObjectByPos(i);
        if (input->FindFieldByName(parameter.GetFieldRef()).Get() == nullptr) {
          QZ_LOG_THROW(this, QZ_SERVER_INPUT_PARAMETER_REFERENCE_MISSING_IN_INPUT_TUPLE, Error) {
            log["FieldRef"] = parameter.GetFieldRef();
          }
        }
      }
      if (m_service_name.empty()) {
        QZ_LOG_THROW(this, "Service Name is not specified", Error) {}
      }
    });
  }

  // The name, with "\nSynchronous" (a DOT line break) for a synchronous
  // call; a house with an output, a trapezium without.
  void GetDotRepresentation(std::string& label, std::string& attributes) const override {
    label = this->GetName();
    if (m_synchronous) label += "\\nSynchronous";
    attributes = this->GetConstOutputSlots().GetSize() != 0 ? "shape=invhouse" : "shape=invtrapezium";
  }

 protected:
  ~CpxPrimitive_RpcJoiner() override = default;

  // The call's parameters as a descriptor: one field per parameter, in list
  // order, named after it and typed like the input field it names; entry i
  // of the field map is that input field's position. Throws "index out of
  // range" without an input slot, "slot tuple descriptor is not set", or
  // "can't find named object" ("name") for a parameter naming no field.
  Ptr<CpxTupleDescriptor_Mapped> CreateMappedTD() const {
    Ptr<CpxTupleDescriptor_Mapped> mapped(new CpxTupleDescriptor_Mapped());
    std::vector<uint32_t> map;
    map.reserve(m_parameters.GetSize());
    const auto input = this->GetConstInputSlots().GetObjectByPos(0)->GetTupleDescriptor();
    for (unsigned int i = 0; i < m_parameters.GetSize(); ++i) {
      const InputParameter& parameter = *m_parameters.GetObjectByPos(i);
      const unsigned int position = input->GetTupleFieldObjectPos(parameter.GetFieldRef());
      Ptr<CpxTupleField> field = input->GetTupleFieldObject(position)->Copy();
      field->SetName(parameter.GetName());
      mapped->AddTupleField(PtrView<CpxTupleField>(field.Get()));
      map.push_back(position);
    }
    mapped->SetFieldMap(map);
    return mapped;
  }

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadAttributes(context);
    m_service_name = context.ReadRequiredAttribute(ServiceNameAttribute());
    m_outer = context.ReadBoolAttribute(OuterAttribute(), false);
    m_synchronous = context.ReadBoolAttribute(SynchronousAttribute(), false);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    EnsureCpxXmlText(this, "RpcJoiner Primitive", this->GetName(), "service name", m_service_name);
    PrimitiveBase::DoWriteAttributes(context);
    context.WriteRequiredAttribute(ServiceNameAttribute(), m_service_name);
    if (m_outer) context.WriteBoolAttribute(OuterAttribute(), true);
    if (m_synchronous) context.WriteBoolAttribute(SynchronousAttribute(), true);
  }

  // The base's content (ending with the slots), then the optional list.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    PrimitiveBase::DoReadContent(context);
    if (context.IsStartElement(GetInputParameterListName())) {
      m_parameters.XmlRead(context, static_cast<RpcJoiner*>(this), GetInputParameterListName());
    }
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    PrimitiveBase::DoWriteContent(context);
    if (m_parameters.GetSize() != 0) m_parameters.XmlWrite(context, GetInputParameterListName());
  }

 private:
  static XmlQName ServiceNameAttribute() { return CpxAttributeName("ServiceName"); }
  static XmlQName OuterAttribute() { return CpxAttributeName("Outer"); }
  static XmlQName SynchronousAttribute() { return CpxAttributeName("Synchronous"); }

  // The output's last fields carry the input's types in order; an output
  // too short to hold the input fails on the first input field it lacks.
  template <class Descriptor>
  void CheckOutputEndsWithInput(const Descriptor& input) const {
    const auto output = this->GetConstOutputSlots().GetObjectByPos(0)->GetTupleDescriptor();
    const auto& inputFields = input.GetConstFields();
    const auto& outputFields = output->GetConstFields();
    const unsigned int n = inputFields.GetSize();
    const unsigned int m = outputFields.GetSize();
    if (m < n) ReportOutputField(inputFields.GetObjectByPos(0)->GetName(), std::string());
    for (unsigned int k = 0; k < n; ++k) {
      const auto& expected = inputFields.GetObjectByPos(k);
      const auto& actual = outputFields.GetObjectByPos(m - n + k);
      if (actual->Compare(PtrView<const CpxTupleField>(expected.Get())) != 0) {
        ReportOutputField(expected->GetName(), actual->GetName());
      }
    }
  }

  [[noreturn]] void ReportOutputField(const std::string& expected, const std::string& actual) const {
    QZ_LOG_THROW(this, "Invalid field in expected DBJoiner output .", Error) {
      log["Reason"] = "Output tuple does not contain the required input tuple column!";
      log["ExpectedField"] = expected;
      log["ActualField"] = actual;
    }
    QZ_UNREACHABLE();
  }

  std::string m_service_name;
  bool m_outer = false;
  bool m_synchronous = false;
  InputParametersList m_parameters;
};

extern template class QZ_XML_PARSER_EXPORT CpxRpcJoinerInputParameter<CpxRpcJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_RpcJoiner<CpxRpcJoinerPrimitiveTypes_Basic>;

}  // namespace qz

#endif
