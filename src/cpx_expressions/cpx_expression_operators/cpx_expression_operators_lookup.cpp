// The checks and the column search of the lookups by name, shared by every
// instance of their templates.
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_lookup.h"

#include <cstring>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_string_type/cpx_string_constant.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/qz_logging.h"

namespace qz {

void CpxTypedOperator_Engine::InsurePreferenceParameters(const XmlQName& fieldType) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const ParameterList& inputs = GetConstInputParameters();
  const unsigned int count = inputs.GetSize();
  if (count != 2 && count != 3) ThrowWrongInputCount();
  const XmlQName& string = CpxTupleFieldTypes::StringFieldType();
  if (!CheckFieldType(inputs, 0, string)) ThrowWrongType(Slot::kFirstInput, "string", false);
  if (!CheckFieldType(inputs, 1, string)) ThrowWrongType(Slot::kSecondInput, "string", false);
  if (count == 3 && !CheckFieldType(inputs, 2, fieldType))
    ThrowWrongType(Slot::kThirdInput, fieldType.GetLocalName(), false);
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstOutputParameters(), 0, fieldType))
    ThrowWrongType(Slot::kOutput, fieldType.GetLocalName(), false);
  // Which setting is read is fixed by the program, never by stream data:
  // 3110 for a section or name that is not a constant.
  GetConstantStringFieldValue(inputs.GetObjectByPos(0));
  GetConstantStringFieldValue(inputs.GetObjectByPos(1));
}

void CpxTypedOperator_Engine::InsureColumnParameters(const XmlQName& fieldType) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2) ThrowWrongInputCount();
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstInputParameters(), 1, CpxTupleFieldTypes::StringFieldType()))
    ThrowWrongType(Slot::kSecondInput, "string", false);
  if (!CheckFieldType(GetConstOutputParameters(), 0, fieldType))
    ThrowWrongType(Slot::kOutput, fieldType.GetLocalName(), false);
}

void CpxTypedOperator_Engine::CountColumnMiss(const char* name, const CpxReportLimiter& misses) const {
  if (!misses.Admit()) return;
  QZ_LOG(this, QZ_SERVER_EXPRESSION_CANT_FIND_FIELD, Warning) {
    log["operation_name"] = GetName();
    log["field_name"] = name;
    log["class_name"] = GetOperatorClassName(*this);
    log["field_pos"] = -1;
  }
}

bool CpxTypedOperator_Engine::FindColumn(PtrView<const CpxTuple> tuple, const char* name, const XmlQName& fieldType,
                                         const CpxReportLimiter& misses, unsigned int& position) const {
  const PtrView<const CpxTupleDescriptor> descriptor = tuple->GetTD();
  if (!descriptor) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_FIND_TUPLES_DESCRIPTOR, Error) {
      log["class_name"] = GetOperatorClassName(*this);
    }
  }
  // The qualifier of input 0's own field name, if any, goes in front.
  const std::string& reference =
      descriptor->GetFieldNameByPos(GetConstInputParameters().GetObjectByPos(0)->GetTupleFieldPos());
  const size_t dot = reference.find('.');
  const std::string wanted = dot == std::string::npos ? std::string(name) : reference.substr(0, dot + 1) + name;
  if (!descriptor->FindTupleFieldObjectPosCaseInsensitive(wanted, position)) {
    CountColumnMiss(name, misses);
    return false;
  }
  try {
    const XmlQName found = descriptor->GetTupleFieldObject(position)->GetXsiType();
    if (found != fieldType) {
      QZ_LOG_THROW(this, "Invalid field type for name \"{name}\", expected type {type}.", Error) {
        log["name"] = name;
        log["type"] = fieldType.GetLocalName();
      }
    }
  } catch (...) {
    CountColumnMiss(name, misses);
    return false;
  }
  return true;
}

}  // namespace qz
