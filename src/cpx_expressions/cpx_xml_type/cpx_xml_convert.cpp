// ToXmlString and ToStringXml: whole values between the string and XML types.
#include <cstring>
#include <string>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_system/qz_logging.h"

using qz::CpxTupleField_String;
using qz::CpxTupleField_Xml;
using qz::CpxTupleFieldTypes;
using qz::XmlDomForest;

void CpxExpressionOperator_ToXmlString_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  InsureOneInputOneOutput(CpxTupleFieldTypes::StringFieldType(), CpxTupleFieldTypes::XmlFieldType(), "string",
                          "xml");
}

void CpxExpressionOperator_ToXmlString_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                       unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  unsigned int field = 0;
  qz::PtrView<qz::CpxTuple> input = ResolveInput(evaluator, 0, field);
  const char* text = nullptr;
  if (!CpxTupleField_String::GetValue(input, field, text) || text == nullptr || *text == '\0') {
    output.Clear();
    return;
  }
  Guarded(output, [&] {
    // The text ends at its first zero byte.
    XmlDomForest forest;
    if (!forest.TryRead(text, static_cast<int>(std::strlen(text)))) {
      output.Clear();
      if (m_parse_failures.Admit()) {
        QZ_LOG(this, "Can not parse XML", Error) {}
      }
      return;
    }
    StoreXml(output, forest);
  });
}

void CpxExpressionOperator_ToStringXml_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const unsigned int inputs = GetConstInputParameters().GetSize();
  if (inputs == 0 || inputs > 2) {
    QZ_LOG_THROW(this, "Expected at least 1 parameter in ToStringXml: xml, bool(optional)", Error) {}
  }
  InsureInputType(0, CpxTupleFieldTypes::XmlFieldType(), Slot::kFirstInput, "xml");
  if (inputs == 2) InsureInputType(1, CpxTupleFieldTypes::BooleanFieldType(), Slot::kSecondInput, "boolean");
  InsureOneOutput(CpxTupleFieldTypes::StringFieldType(), "string");
}

void CpxExpressionOperator_ToStringXml_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                       unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  unsigned int field = 0;
  qz::PtrView<qz::CpxTuple> input = ResolveInput(evaluator, 0, field);
  Guarded(output, [&] {
    // The forest refers to the input's document: nothing is copied or changed.
    XmlDomForest forest;
    if (!CpxTupleField_Xml::GetValue(input, field, forest)) {
      output.Clear();
      return;
    }
    std::string text;
    CpxTupleField_Xml::ToString(text, forest);
    qz::CpxStoreStringValue(output.tuple, output.field, text.data(), static_cast<unsigned int>(text.size()));
  });
}
