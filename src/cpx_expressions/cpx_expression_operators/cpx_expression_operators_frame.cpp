#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"

#include <cstdint>
#include <cstring>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_convert.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_states.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qz {

bool CpxSharedOutputText(CpxOperation operation, std::string& text) {
  switch (operation) {
    case CpxOperation::kEqual:
    case CpxOperation::kNotEqual:
    case CpxOperation::kGreater:
    case CpxOperation::kGreaterOrEqual:
    case CpxOperation::kLess:
    case CpxOperation::kLessOrEqual:
      text = "boolean";
      return true;
    case CpxOperation::kInList:
      text = CpxTupleField_Boolean::GetTupleFieldType().ToString();
      return true;
    case CpxOperation::kToString:
      text = "string";
      return true;
    case CpxOperation::kSqrt:
    case CpxOperation::kDistance:
    case CpxOperation::kDistanceSquared:
      text = CpxTupleField_Float::GetTupleFieldType().ToString();
      return true;
    case CpxOperation::kAverage:
    case CpxOperation::kAccumulatorAvg:
    case CpxOperation::kAccumulatorAvgDistinct:
    case CpxOperation::kAccumulatorMeanDeviation:
    case CpxOperation::kAccumulatorMeanDeviationDistinct:
    case CpxOperation::kAccumulatorStandardDeviation:
    case CpxOperation::kAccumulatorStandardDeviationDistinct:
    case CpxOperation::kAccumulatorMedian:
    case CpxOperation::kAccumulatorMedianDistinct:
      text = CpxTupleField_Float::GetTupleFieldType().GetLocalName();
      return true;
    default:
      return false;
  }
}

void CpxTypedOperator_Engine::InsureTwoOperands(const XmlQName& firstType, const std::string& firstText,
                                                const XmlQName& secondType, const std::string& secondText,
                                                const XmlQName& outputType) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) ThrowWrongInputCount();
  if (!CheckFieldType(GetConstInputParameters(), 0, firstType)) ThrowWrongType(Slot::kFirstInput, firstText);
  if (!CheckFieldType(GetConstInputParameters(), 1, secondType)) ThrowWrongType(Slot::kSecondInput, secondText);
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstOutputParameters(), 0, outputType))
    ThrowWrongType(Slot::kOutput, outputType.GetLocalName());
}

void CpxTypedOperator_Engine::InsureBounds(const XmlQName& inputType, int inputMin, int inputMax,
                                           const XmlQName& outputType, const std::string& inputText,
                                           const std::string& outputText, bool namesBothInputs) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (DoInsureValidParameters(inputType, inputMin, inputMax, outputType, 1, 1)) return;
  if (inputMax == 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_1_OUTPUT) {
      log["input_type"] = inputText;
      log["output_type"] = outputText;
    }
  }
  if (inputMax == 2) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_2_INPUT_1_OUTPUT) {
      log["input_type"] = inputText;
      if (namesBothInputs) {
        log["input_type1"] = inputText;
        log["input_type2"] = inputText;
      }
      log["output_type"] = outputText;
    }
  }
  QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_OR_MORE_INPUT_1_OUTPUT) {
    log["input_type"] = inputText;
    log["output_type"] = outputText;
  }
}

void CpxTypedOperator_Engine::ThrowWrongInputCount() const {
  QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  QZ_UNREACHABLE();
}

void CpxTypedOperator_Engine::ThrowWrongOutputCount() const {
  QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  QZ_UNREACHABLE();
}

void CpxTypedOperator_Engine::ThrowWrongCoordinateCount(const std::string& typeText) const {
  QZ_LOG_THROW(this, "Invalid number of input parameters, {cnt}, expected 4 or 6. Function:{fcn}, datatype:{type}",
               Error) {
    log["cnt"] = GetConstInputParameters().GetSize();
    log["fcn"] = GetOperatorClassName(*this);
    log["type"] = typeText;
  }
  QZ_UNREACHABLE();
}

#define QZ_WRONG_TYPE_(def)                    \
  QZ_OPERATOR_INVALID(def) {                   \
    log["type_name"] = text;                   \
    if (namesInputType) log["input_type"] = text; \
  }

void CpxTypedOperator_Engine::ThrowWrongType(Slot slot, const std::string& text, bool namesInputType) const {
  switch (slot) {
    case Slot::kFirstInput:
      QZ_WRONG_TYPE_(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE)
      break;
    case Slot::kSecondInput:
      QZ_WRONG_TYPE_(QZ_SERVER_EXPRESSION_SECOND_INPUT_WRONG_TYPE)
      break;
    case Slot::kThirdInput:
      QZ_WRONG_TYPE_(QZ_SERVER_EXPRESSION_THIRD_INPUT_WRONG_TYPE)
      break;
    case Slot::kOutput:
      break;
  }
  QZ_WRONG_TYPE_(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE)
  QZ_UNREACHABLE();
}

#undef QZ_WRONG_TYPE_

void CpxTypedOperator_Engine::InsureThresholdParameters(const XmlQName& fieldType) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const ParameterList& inputs = GetConstInputParameters();
  const std::string& text = fieldType.GetLocalName();
  if (inputs.GetSize() != 3) ThrowWrongInputCount();
  // The criteria (up, down, either) is an integer in every family.
  const XmlQName criteriaType = CpxTupleField_Integer::GetTupleFieldType();
  if (!CheckFieldType(inputs, 0, criteriaType)) ThrowWrongType(Slot::kFirstInput, criteriaType.GetLocalName(), false);
  if (!CheckFieldType(inputs, 1, fieldType)) ThrowWrongType(Slot::kSecondInput, text, false);
  // The level is read with the value's width.
  if (!CheckFieldType(inputs, 2, fieldType)) ThrowWrongType(Slot::kThirdInput, text, false);
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType()))
    ThrowWrongType(Slot::kOutput, CpxTupleFieldTypes::BooleanFieldType().GetLocalName(), false);
}

void CpxTypedOperator_Engine::ReportThresholdCriteria(int criteria, const CpxReportLimiter& reports) const {
  if (!reports.Admit()) return;
  QZ_LOG(this,
         "Operator {operation} of class {class_name}: criteria {criteria} is not 0 (UP), 1 (DOWN) or 2 (ANY). "
         "Result set to NULL.",
         Error) {
    log["operation"] = GetName();
    log["class_name"] = GetOperatorClassName(*this);
    log["criteria"] = criteria;
  }
}

void CpxThrowValueNotHeld(const std::string& elem, const char* method) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXTRA_NEGATIVE_TUPLE_REMOVE_REQUEST, Error) {
    log["elem"] = elem;
    log["method"] = method;
  }
  QZ_UNREACHABLE();
}

void CpxTypedOperator_Engine::ThrowNoTuple() const {
  RequireTuple(PtrView<CpxTuple>(), *this);
  QZ_UNREACHABLE();
}

void CpxReportConversionError(const CpxExpressionOperator_Engine& op, const char* from, const std::string& value,
                              const char* to) {
  QZ_LOG(&op,
         "Conversion error! Attempting to convert \"{from_type}\" of value \"{from_value}\" to type \"{to_type}\". "
         "Result set to NULL.",
         Error) {
    log["from_type"] = from;
    log["from_value"] = value;
    log["to_type"] = to;
  }
}

void CpxStoreStringValue(PtrView<CpxTuple> tuple, unsigned int field, const char* text, unsigned int length) {
  const uint32_t size = length + 5;
  unsigned char* value = tuple->AllocateFieldValue(field, size);
  std::memcpy(value, &size, sizeof size);
  std::memcpy(value + sizeof size, text, length);
  value[sizeof size + length] = 0;
}

}  // namespace qz
