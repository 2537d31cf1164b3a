// "XPathString": the first value of an XPath expression over XML text. The
// text is stream data: it is parsed by the DOM forest, which loads no
// external entity or DTD and bounds entity expansion.
#include <libxml/globals.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_dom.h"

namespace qzi {

using qz::CpxTuple;
using qz::CpxTupleFieldTypes;

namespace {

// The text of a string field, up to its first NUL. Throws
// QZ_SERVER_COULD_NOT_OBTAIN_TUPLE ("XPath_Engine") without a tuple and
// QZ_SERVER_EXPRESSION_FIELD_NOT_SET for a null field.
const char* ReadText(const CpxExpressionOperator_Engine& op, PtrView<CpxTuple> tuple, unsigned int field) {
  if (!tuple) qz::ThrowCouldNotObtainTuple(&op, "XPath_Engine");
  return qz::CpxTupleField_String::GetValue(tuple, field);
}

struct XmlFreeDeleter {
  void operator()(unsigned char* text) const { xmlFree(text); }
};

}  // namespace

CpxExpressionOperator_XPath_Engine::CpxExpressionOperator_XPath_Engine(
    const std::string& name, const Alias<CpxExpressionContext_Engine>& parent, const XmlQName& type)
    : CpxExpressionOperator_Engine(name, parent, type),
      m_status(new qz::XmlLogStatusBlock(qz::XmlLogStatusBlock::DEFAULT_DELAY)) {}

CpxExpressionOperator_XPath_Engine::~CpxExpressionOperator_XPath_Engine() = default;

void CpxExpressionOperator_XPath_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (!DoInsureValidParameters(CpxTupleFieldTypes::StringFieldType(), 2, 2, CpxTupleFieldTypes::StringFieldType(), 1,
                               1)) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_2_INPUT_1_OUTPUT) {
      log["input_type1"] = "string";
      log["input_type2"] = "string";
      log["output_type"] = "string";
    }
  }
}

void CpxExpressionOperator_XPath_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                 unsigned int) const {
  unsigned int field = 0;
  PtrView<CpxTuple> tuple = GetInputTupleField(evaluator, 0, field);
  const char* document = ReadText(*this, tuple, field);
  tuple = GetInputTupleField(evaluator, 1, field);
  const char* expression = ReadText(*this, tuple, field);
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, field), *this);

  qz::XmlDomForest forest;
  forest.Read(document, static_cast<int>(std::strlen(document)));
  std::unique_ptr<unsigned char, XmlFreeDeleter> value(forest.ExecuteXPathForFirstString(expression, m_status));
  if (!value) {
    output->ClearFieldValue(field);
    return;
  }
  // The stored string: its size (n + 5), the n bytes, a NUL.
  const uint32_t length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(value.get())));
  unsigned char* stored = output->AllocateFieldValue(field, length + 5);
  const uint32_t size = length + 5;
  std::memcpy(stored, &size, sizeof size);
  std::memcpy(stored + 4, value.get(), length + 1);
}

}  // namespace qzi
