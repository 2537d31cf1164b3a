#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_H

// One operator of an expression program: a name, an operator type (its
// xsi:type, one of the names of cpx_expression_operator_types.h) and two
// ordered parameter lists of tuple field references.
//
//   <Operator Name="op1" xsi:type="AddInteger">
//     <InputParameters> <TupleFieldRef .../> ... </InputParameters>      optional
//     <OutputParameters> <TupleFieldRef .../> ... </OutputParameters>    optional, after the inputs
//   </Operator>
//
// Empty lists are not written; a missing or empty wrapper reads as an empty
// list, and reading appends to what a list holds. Copies share their
// references with the source (whose parent links stay on the source).
//
// The parameter checks every concrete operator builds its validation on:
//   CheckFieldType(s)              the field type a reference designates
//   DoInsureValidParameters        counts and field types of both lists
//   InsureInputNotEqualOutputTuple the first output is not also read as an input
// The count and type checks return false and leave a composed text as the
// last check message; only too few inputs, and failures of the lookups
// behind them, throw.
//
// CpxExpressionOperator<Types> is the template the library, the expression
// runtime and the compiler share; CpxExpressionOperator_Basic is this
// library's operator, the class of every operator type without a class of its
// own (in this library all but the jump-label operators). Creation by type
// goes through the operator factory (CreateFromFactory), which never fails:
// an unregistered type gives a plain operator that keeps it.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "Input parameters have less than the required minimun"   ("input_type", "min_input", "size_type")
//   "\nZQX Error: Output field == Input field, ..."           the output-equals-input conflict
//   "index out of range"            a parameter, tuple or field position past its list ("index")
//   "parent object is not set"      a reference without operator, an operator without context
//   "malformed name"                reading or writing a name that is not an XML Name ("name")
//   "operator type is not set"      writing an operator without type ("operator_name")
// and the reader's and writer's own failures.
//
// Threads: no lock; one thread at a time reads, changes, checks or writes an
// operator. The count is atomic.

#include <cstdint>
#include <string>

#include "qz_system/cpx_tuple_field.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"
#include "qz_xml_parser/expression/cpx_tuple_field_ref.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

template <class Types>
class CpxExpressionOperator
    : public XmlTypedObject<typename Types::ExpressionOperatorType, typename Types::ExpressionContextType, XmlPtrObject,
                            XsdNameTraits> {
  using Typed = XmlTypedObject<typename Types::ExpressionOperatorType, typename Types::ExpressionContextType,
                               XmlPtrObject, XsdNameTraits>;

 public:
  using OperatorType = typename Types::ExpressionOperatorType;
  using ContextType = typename Types::ExpressionContextType;
  using TupleFieldRefType = typename Types::TupleFieldRefType;
  using ParameterList =
      XmlSimpleTypedObjectsList<TupleFieldRefType, OperatorType, XmlPtrObject,
                                XmlSimpleTypedObjectsList_Traits<TupleFieldRefType, OperatorType, XmlPtrObject>>;

  // Without type (an empty name).
  CpxExpressionOperator(const std::string& name, const Alias<ContextType>& parent) : Typed(name, parent) {}
  CpxExpressionOperator(const std::string& name, const Alias<ContextType>& parent, const XmlQName& type)
      : Typed(name, parent, type) {}
  // Every field; the parameter lists share their references with the source.
  CpxExpressionOperator(const CpxExpressionOperator& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Typed(other),
        m_inputs(other.m_inputs),
        m_outputs(other.m_outputs),
        m_last_message(other.m_last_message) {}
  CpxExpressionOperator& operator=(const CpxExpressionOperator& other) {
    Typed::operator=(other);
    m_inputs = other.m_inputs;
    m_outputs = other.m_outputs;
    m_last_message = other.m_last_message;
    return *this;
  }

  // "Operator", "InputParameters", "OutputParameters" in the CPX namespace.
  static XmlQName GetElementName() { return XmlQName("Operator", GetCpxNamespaceUri(), ""); }
  static XmlQName GetInputParametersName() { return XmlQName("InputParameters", GetCpxNamespaceUri(), ""); }
  static XmlQName GetOutputParametersName() { return XmlQName("OutputParameters", GetCpxNamespaceUri(), ""); }

  ParameterList& GetInputParameters() { return m_inputs; }
  ParameterList& GetOutputParameters() { return m_outputs; }
  const ParameterList& GetConstInputParameters() const { return m_inputs; }
  const ParameterList& GetConstOutputParameters() const { return m_outputs; }
  // The references are shared, not copied; their parent links stay as they are.
  void SetInputParameters(const ParameterList& parameters) { m_inputs = parameters; }
  void SetOutputParameters(const ParameterList& parameters) { m_outputs = parameters; }

  // The parameter checks (InsureValidParameters); the name is not examined.
  void EnsureValid() const override { InsureValidParameters(); }
  // Whether the first output may not also be read as an input. True here.
  virtual bool ProhibitInputEqualOutputTuple() const { return true; }
  // Here: InsureInputNotEqualOutputTuple when prohibited. Concrete operators
  // add their own checks.
  virtual void InsureValidParameters() const {
    if (ProhibitInputEqualOutputTuple()) InsureInputNotEqualOutputTuple();
  }
  // Throws the output-equals-input conflict when the first output's field is
  // also read by an input at tuple position 0 (same descriptor and field
  // names, case kept, same field type). An output of the XML field type, or
  // into the variable tuples, is never a conflict; later outputs are not
  // examined.
  void InsureInputNotEqualOutputTuple() const;

  // Whether the field that the reference at the position designates has the
  // type (local name and namespace). Throws "index out of range" and "parent
  // object is not set".
  static bool CheckFieldType(const ParameterList& parameters, unsigned int position, const XmlQName& type);
  // CheckFieldType of every position; true for an empty list.
  static bool CheckFieldsType(const ParameterList& parameters, const XmlQName& type);

 protected:
  ~CpxExpressionOperator() override = default;

  // The counts (a limit of -1: none; others compared as unsigned numbers) and
  // the field types of both lists, in this order: too few inputs (throws), too
  // many inputs, input types, too few outputs, too many outputs, output types.
  // False, with the last check message set, at the first that fails.
  bool DoInsureValidParameters(const XmlQName& inputType, int inputMin, int inputMax, const XmlQName& outputType,
                               int outputMin, int outputMax) const;
  // "Type <type> with <limit><text> with <count> parameters."
  void SetLastErrorMessage(const std::string& text, const XmlQName& type, int limit, unsigned int count) const;
  // "<type>: All types for <word> are not all the same type."
  void SetLastErrorMixedTypeFields(const XmlQName& type, const ParameterList& parameters,
                                   const std::string& word) const;
  const std::string& GetLastInsureValidParameterErrorString() const { return m_last_message; }

  // After the name: the optional "InputParameters", then "OutputParameters",
  // read with this operator as the references' parent.
  void DoReadContent(XmlReaderContext& context) override;
  // "Name" and xsi:type; a name the reader would refuse is refused here.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // The non-empty lists, inputs first.
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // The field a reference designates; throws as CheckFieldType.
  static PtrView<CpxTupleField> FieldOf(const TupleFieldRefType& reference);

  ParameterList m_inputs;
  ParameterList m_outputs;
  mutable std::string m_last_message;
};

// Exported by the library (cpx_expression.cpp); declared before the class
// below derives from it.
extern template class QZ_XML_PARSER_EXPORT CpxExpressionOperator<CpxExpressionTypes_Basic>;

// This library's operator: every type without a class of its own. Made by
// CreateFromFactory while a context is read, or by a caller.
class QZ_XML_PARSER_EXPORT CpxExpressionOperator_Basic : public CpxExpressionOperator<CpxExpressionTypes_Basic> {
 public:
  using ContextType = CpxExpressionContext<CpxExpressionTypes_Basic>;

  CpxExpressionOperator_Basic(const std::string& name, const Alias<ContextType>& parent);
  CpxExpressionOperator_Basic(const std::string& name, const Alias<ContextType>& parent, const XmlQName& type);
  CpxExpressionOperator_Basic(const CpxExpressionOperator_Basic& other);
  CpxExpressionOperator_Basic& operator=(const CpxExpressionOperator_Basic& other) = default;

  // The class registered under the type in the operator factory, or a plain
  // operator of that type when there is none (or the factory does not exist
  // yet). Reports nothing; fails only short of memory.
  static Ptr<CpxExpressionOperator_Basic> CreateFromFactory(const std::string& name, const Alias<ContextType>& parent,
                                                            const XmlQName& type);

 protected:
  ~CpxExpressionOperator_Basic() override;
};

// The operator factory: operator type -> class, made from the name, the
// parent context and the type read. Exists from start-up (level -500) to
// shutdown; its entries (cpx_expression_factories.cpp) from level -499.
using CpxExpressionOperatorFactory =
    Factory_3<CpxExpressionOperator_Basic, XmlQName, const std::string&,
              const Alias<CpxExpressionContext<CpxExpressionTypes_Basic>>&, const XmlQName&, NoOpMutex>;

template <>
struct FactoryOf<CpxExpressionOperator_Basic, XmlQName> {
  using type = CpxExpressionOperatorFactory;
};

// ---- Definitions

template <class Types>
PtrView<CpxTupleField> CpxExpressionOperator<Types>::FieldOf(const TupleFieldRefType& reference) {
  const auto& descriptor = reference.GetTupleDescriptors().GetObjectByPos(reference.GetTuplePos());
  return descriptor->GetTupleFieldObject(reference.GetTupleFieldPos());
}

template <class Types>
bool CpxExpressionOperator<Types>::CheckFieldType(const ParameterList& parameters, unsigned int position,
                                                  const XmlQName& type) {
  return FieldOf(*parameters.GetObjectByPos(position))->GetXsiType() == type;
}

template <class Types>
bool CpxExpressionOperator<Types>::CheckFieldsType(const ParameterList& parameters, const XmlQName& type) {
  for (unsigned int i = 0; i < parameters.GetSize(); ++i) {
    if (!CheckFieldType(parameters, i, type)) return false;
  }
  return true;
}

template <class Types>
bool CpxExpressionOperator<Types>::DoInsureValidParameters(const XmlQName& inputType, int inputMin, int inputMax,
                                                           const XmlQName& outputType, int outputMin,
                                                           int outputMax) const {
  const unsigned int inputs = m_inputs.GetSize();
  const unsigned int outputs = m_outputs.GetSize();
  if (inputMin != -1 && inputs < static_cast<unsigned int>(inputMin)) {
    QZ_LOG_THROW(this, "Input parameters have less than the required minimun", Error) {
      log["input_type"] = inputType.ToString();
      log["min_input"] = inputMin;
      log["size_type"] = inputs;
    }
  }
  if (inputMax != -1 && inputs > static_cast<unsigned int>(inputMax)) {
    SetLastErrorMessage(" input parameters have more than the required maximum of ", inputType, inputMax, inputs);
    return false;
  }
  if (!CheckFieldsType(m_inputs, inputType)) {
    SetLastErrorMixedTypeFields(inputType, m_inputs, "input");
    return false;
  }
  if (outputMin != -1 && outputs < static_cast<unsigned int>(outputMin)) {
    SetLastErrorMessage(" output parameters have less than the required minimun of ", outputType, outputMin, outputs);
    return false;
  }
  if (outputMax != -1 && outputs > static_cast<unsigned int>(outputMax)) {
    SetLastErrorMessage(" output parameters have more than the required maximun of ", outputType, outputMax, outputs);
    return false;
  }
  if (!CheckFieldsType(m_outputs, outputType)) {
    SetLastErrorMixedTypeFields(outputType, m_outputs, "output");
    return false;
  }
  return true;
}

template <class Types>
void CpxExpressionOperator<Types>::SetLastErrorMessage(const std::string& text, const XmlQName& type, int limit,
                                                       unsigned int count) const {
  m_last_message = "Type " + type.ToString() + " with " + std::to_string(limit) + text + " with " +
                   std::to_string(count) + " parameters.";
}

template <class Types>
void CpxExpressionOperator<Types>::SetLastErrorMixedTypeFields(const XmlQName& type, const ParameterList&,
                                                               const std::string& word) const {
  m_last_message = type.ToString() + ": All types for " + word + " are not all the same type.";
}

template <class Types>
void CpxExpressionOperator<Types>::InsureInputNotEqualOutputTuple() const {
  if (m_outputs.GetSize() == 0) return;
  const TupleFieldRefType& output = *m_outputs.GetObjectByPos(0);
  const XmlQName fieldType = FieldOf(output)->GetXsiType();
  if (fieldType == CpxTupleFieldTypes::XmlFieldType()) return;
  const XmlQName variableType = CpxVariableTupleFieldRef<Types>::GetVariableTupleFieldRefType();
  if (output.GetXsiType() == variableType) return;
  std::string tupleName;
  std::string fieldName;
  output.GetTupleFieldPos(tupleName, fieldName);
  for (unsigned int i = 0; i < m_inputs.GetSize(); ++i) {
    const TupleFieldRefType& input = *m_inputs.GetObjectByPos(i);
    if (input.GetTuplePos() != 0 || !CheckFieldType(m_inputs, i, fieldType)) continue;
    std::string inputTuple;
    std::string inputField;
    input.GetTupleFieldPos(inputTuple, inputField);
    if (inputTuple != tupleName || inputField != fieldName) continue;
    QZ_LOG_THROW(this,
                 "\nZQX Error: Output field == Input field, position {pos}, type={type}, \nout_xsi "
                 "type={out_xsi_type},\ntuple_ref={tuple_ref}, tuple_field_ref={tuple_field_ref}\n",
                 Error) {
      log["pos"] = i;
      log["type"] = output.GetXsiType().GetLocalName();
      log["tuple_ref"] = tupleName;
      log["tuple_field_ref"] = fieldName;
      log["out_xsi_type"] = output.GetXsiType().ToString();
      log["out_field_ref_xsi_type"] = output.GetXsiType().ToString();
      log["out_xsi_type_local_name"] = fieldType.GetLocalName();
      log["variable_xsi_type"] = variableType.ToString();
    }
  }
}

template <class Types>
void CpxExpressionOperator<Types>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Typed::DoReadContent(context);
  OperatorType* self = static_cast<OperatorType*>(this);
  if (context.IsStartElement(GetInputParametersName())) m_inputs.XmlRead(context, self, GetInputParametersName());
  if (context.IsStartElement(GetOutputParametersName())) m_outputs.XmlRead(context, self, GetOutputParametersName());
}

template <class Types>
void CpxExpressionOperator<Types>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Typed::EnsureNameValid(this->GetName());
  if (!this->GetXsiType().IsValid()) {
    QZ_LOG_THROW(this, "operator type is not set", Error) { log["operator_name"] = this->GetName(); }
  }
  Typed::DoWriteAttributes(context);
}

template <class Types>
void CpxExpressionOperator<Types>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Typed::DoWriteContent(context);
  if (m_inputs.GetSize() != 0) m_inputs.XmlWrite(context, GetInputParametersName());
  if (m_outputs.GetSize() != 0) m_outputs.XmlWrite(context, GetOutputParametersName());
}

}  // namespace qz

#endif
