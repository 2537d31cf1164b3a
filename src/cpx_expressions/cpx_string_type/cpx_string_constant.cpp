#include "cpx_expressions/cpx_string_type/cpx_string_constant.h"

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"

namespace qz {

std::string GetConstantStringFieldValue(PtrView<const CpxTupleFieldRef_Engine> reference) {
  const XmlQName referenceType = reference->GetXsiType();
  if (referenceType != CpxConstantTupleFieldRef_Engine::GetConstantTupleFieldRefType()) {
    QZ_LOG_THROW(reference.Get(), QZ_SERVER_EXPRESSION_CONSTANT_FIELD_EXPECTED, Error) {
      log["field_ref_type"] = referenceType.GetLocalName();
      log["type"] = "String";
    }
  }
  PtrView<CpxTupleField> field = reference->GetTupleDescriptors()
                                     .GetObjectByPos(reference->GetTuplePos())
                                     ->GetConstFields()
                                     .GetObjectByPos(reference->GetTupleFieldPos());
  const XmlQName fieldType = field->GetXsiType();
  if (fieldType != CpxTupleFieldTypes::StringFieldType()) {
    QZ_LOG_THROW(reference.Get(), QZ_SERVER_EXPRESSION_INCORRECT_FIELD_TYPE_FOUND, Error) {
      log["expected_type"] = "String";
      log["actual_type"] = fieldType.GetLocalName();
    }
  }
  const auto* text = dynamic_cast<const CpxTupleField_String*>(field.Get());
  if (text == nullptr) {
    QZ_LOG_THROW(reference.Get(), QZ_SERVER_EXPRESSION_CAST_TO_TYPE_FAILED, Error) {
      log["actual_type"] = fieldType.GetLocalName();
      log["expected_type"] = "String";
    }
  }
  return text->GetDefaultValue();
}

}  // namespace qz
