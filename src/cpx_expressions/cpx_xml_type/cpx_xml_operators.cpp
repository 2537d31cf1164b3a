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

void CpxXmlOperator_Engine::ThrowWrongInputCount() const {
  QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  QZ_UNREACHABLE();
}

void CpxXmlOperator_Engine::InsureOneOutput(const XmlQName& type, const char* typeText) const {
  const ParameterList& outputs = GetConstOutputParameters();
  if (outputs.GetSize() != 1) {
    QZ_XML_INVALID_(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  InsureOutputType(type, typeText);
}

void CpxXmlOperator_Engine::InsureOutputType(const XmlQName& type, const char* typeText) const {
  if (!CheckFieldType(GetConstOutputParameters(), 0, type)) {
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

void CpxXmlOperator_Engine::InsureTargetFlagValues() const {
  const unsigned int inputs = GetConstInputParameters().GetSize();
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  InsureInputType(1, CpxTupleFieldTypes::BooleanFieldType(), Slot::kSecondInput, "boolean");
  for (unsigned int i = 2; i < inputs; ++i)
    InsureInputType(i, CpxTupleFieldTypes::XmlFieldType(), Slot::kThirdInput, "xml");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

void CpxXmlOperator_Engine::InsureTargetStrings() const {
  const unsigned int inputs = GetConstInputParameters().GetSize();
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  for (unsigned int i = 1; i < inputs; ++i)
    InsureInputType(i, CpxTupleFieldTypes::StringFieldType(), Slot::kSecondInput, "string");
  InsureOneOutput(CpxTupleFieldTypes::XmlFieldType(), "xml");
}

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

bool CpxXmlOperator_Engine::ReadXml(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position,
                                    XmlDomForest& forest) const {
  unsigned int field = 0;
  const PtrView<CpxTuple> tuple = ResolveInput(evaluator, position, field);
  return CpxTupleField_Xml::GetValue(tuple, field, forest);
}

bool CpxXmlOperator_Engine::ReadString(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position,
                                       const char*& text) const {
  unsigned int field = 0;
  const PtrView<CpxTuple> tuple = ResolveInput(evaluator, position, field);
  return CpxTupleField_String::GetValue(tuple, field, text);
}

bool CpxXmlOperator_Engine::IsDefined(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                      unsigned int position) const {
  unsigned int field = 0;
  const PtrView<CpxTuple> tuple = ResolveInput(evaluator, position, field);
  return tuple->HasFieldValue(field);
}

bool CpxXmlOperator_Engine::ReadOneTopNode(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                           const CpxOperatorOutput& output, XmlDomForest& forest,
                                           const char* engine) const {
  if (!ReadXml(evaluator, 0, forest)) {
    output.Clear();
    return false;
  }
  if (forest.HasExactlyOneTopElement()) return true;
  output.Clear();
  WarnNotOneTopNode(engine);
  return false;
}

void CpxXmlOperator_Engine::WarnNotOneTopNode(const char* engine) const {
  if (!m_reports.Admit()) return;
  QZ_LOG(this, "{engine}: Exactly one top level element node is expected for {operation}", Warning) {
    log["engine"] = engine;
    log["operation"] = GetName();
  }
}

bool CpxXmlOperator_Engine::IsOutputField(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                          const CpxOperatorOutput& output) const {
  unsigned int field = 0;
  const PtrView<CpxTuple> tuple = ResolveInput(evaluator, 0, field);
  return tuple.Get() == output.tuple.Get() && field == output.field;
}

}  // namespace qz

// In the order of the operator table.
#define QZ_XML_REGISTER_(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_XML_REGISTER_(CpxExpressionOperator_ToXmlString_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_ToStringXml_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddNodes_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddElementNode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddAttributeNode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddChildTextNode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddChildCommentNode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddChildPINode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddChildrenNodes_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAddNamespaceNode_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlExtractValue_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlExtract_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlExists_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlTransform_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlAggAccumulator_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlDeleteXml_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlUpdateXml_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_XmlInsertXml_Engine)
QZ_XML_REGISTER_(CpxExpressionOperator_Xml_GetXmlColumnByName_Engine)
