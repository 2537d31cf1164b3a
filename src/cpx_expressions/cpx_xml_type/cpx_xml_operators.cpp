// The frame the XML operators share and their registrations, one per class in
// the order of the operator table.
#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"

#include <typeinfo>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"

namespace qz {

// The five values of every catalogue message of the family; the class is
// named in full.
template <class Log>
void CpxXmlOperator_Engine::SetValidationValues(Log& log) const {
  log["operation"] = GetName();
  log["last_err_str"] = GetLastInsureValidParameterErrorString();
  log["number_input_params"] = GetConstInputParameters().GetSize();
  log["number_output_params"] = GetConstOutputParameters().GetSize();
  log["class_name"] = GetOperatorClassText(typeid(*this));
}

#define QZ_XML_INVALID_(def) \
  QZ_LOG_THROW(this, def, Error) for (bool qz_values_ = (SetValidationValues(log), true); qz_values_; qz_values_ = false)

void CpxXmlOperator_Engine::ThrowWrongType(Slot slot, const char* typeText) const {
  switch (slot) {
    case Slot::kFirstInput:
      QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE) { log["type_name"] = typeText; }
      break;
    case Slot::kSecondInput:
      QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_SECOND_INPUT_WRONG_TYPE) { log["type_name"] = typeText; }
      break;
    case Slot::kThirdInput:
      QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_THIRD_INPUT_WRONG_TYPE) { log["type_name"] = typeText; }
      break;
  }
  QZ_UNREACHABLE();
}

void CpxXmlOperator_Engine::InsureInputType(unsigned int position, const XmlQName& type, Slot slot,
                                            const char* typeText) const {
  if (!CheckFieldType(GetConstInputParameters(), position, type)) ThrowWrongType(slot, typeText);
}

void CpxXmlOperator_Engine::InsureOneOutput(const XmlQName& type, const char* typeText) const {
  const ParameterList& outputs = GetConstOutputParameters();
  if (outputs.GetSize() != 1) {
    QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(outputs, 0, type)) {
    QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = typeText; }
  }
}

void CpxXmlOperator_Engine::InsureOneInputOneOutput(const XmlQName& inputType, const XmlQName& outputType,
                                                    const char* inputText, const char* outputText) const {
  if (DoInsureValidParameters(inputType, 1, 1, outputType, 1, 1)) return;
  QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_1_OUTPUT) {
    log["input_type"] = inputText;
    log["output_type"] = outputText;
  }
}

#undef QZ_XML_INVALID_

CpxOperatorOutput CpxXmlOperator_Engine::ResolveOutput(PtrView<CpxExpressionEvaluator_Engine> evaluator) const {
  CpxOperatorOutput output;
  output.tuple = GetOutputTupleField(evaluator, 0, output.field);
  if (!output.tuple) ThrowCouldNotObtainTuple(this, GetOperatorClassText(typeid(*this)));
  return output;
}

PtrView<CpxTuple> CpxXmlOperator_Engine::ResolveInput(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                      unsigned int position, unsigned int& field) const {
  PtrView<CpxTuple> tuple = GetInputTupleField(evaluator, position, field);
  if (!tuple) ThrowCouldNotObtainTuple(this, GetOperatorClassText(typeid(*this)));
  return tuple;
}

}  // namespace qz

// In the order of the operator table.
#define QZ_XML_REGISTER_(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_XML_REGISTER_(CpxExpressionOperator_ToXmlString_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_ToStringXml_Engine)
