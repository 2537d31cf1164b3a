// "First", "Last", "GetFirstTimestamp", "GetLastTimestamp": a tuple of a
// window that the context's host lends, by position from the first or the
// last. Names are looked up once, at validation.
#include <cstdint>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_string_type/cpx_string_constant.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::CpxTuple;
using qz::CpxTupleFieldTypes;
using qz::Ptr;

template <bool FromLast, bool Timestamp>
void CpxWindowOperator_Engine<FromLast, Timestamp>::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const auto& inputs = GetConstInputParameters();
  constexpr unsigned int kIndexInput = Timestamp ? 1 : 2;
  if (inputs.GetSize() != kIndexInput + 2) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  const std::string className = qz::GetOperatorClassName(*this);
  const std::string window = qz::GetConstantStringFieldValue(inputs.GetObjectByPos(0));
  if (window.empty()) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_GET_WINDOW_NAME, Error) { log["class_name"] = className; }
  }
  std::string fieldName;
  if constexpr (!Timestamp) {
    fieldName = qz::GetConstantStringFieldValue(inputs.GetObjectByPos(1));
    if (fieldName.empty()) {
      QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_GET_FIELD_NAME, Error) { log["class_name"] = className; }
    }
  }
  if (!CheckFieldType(inputs, kIndexInput, CpxTupleFieldTypes::IntegerFieldType())) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_GET_INTEGER_INDEX, Error) { log["class_name"] = className; }
  }
  // The context's host; "parent object is not set" without context or host.
  m_storage = GetParent()->GetParent()->FindTuplesStorage(window);
  if (!m_storage) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_FIND_TUPLES_STORAGE, Error) { log["class_name"] = className; }
  }
  if constexpr (Timestamp) {
    if (GetConstOutputParameters().GetSize() != 1) {
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
    }
    if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::TimeFieldType())) {
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "time"; }
    }
  } else {
    FindField(window, fieldName, className);
  }
}

template <bool FromLast, bool Timestamp>
void CpxWindowOperator_Engine<FromLast, Timestamp>::FindField(const std::string& window, const std::string& fieldName,
                                                              const std::string& className) const {
  Ptr<const qz::CpxTupleDescriptor> descriptor = m_storage->GetTupleDescriptor();
  if (!descriptor) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_FIND_TUPLES_DESCRIPTOR, Error) { log["class_name"] = className; }
  }
  unsigned int position = 0;
  if (!descriptor->FindTupleFieldObjectPosCaseInsensitive(fieldName, position)) {
    // The position kept from an earlier validation, as the message always showed.
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_FIND_FIELD, Error) {
      log["operation_name"] = GetName();
      log["window_name"] = window;
      log["field_name"] = fieldName;
      log["class_name"] = className;
      log["field_pos"] = m_field_pos;
    }
  }
  m_field_pos = position;
  if (position >= descriptor->GetFieldsNumber() || !descriptor->GetConstFields().GetObjectByPos(position)) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_OBTAIN_FIELD, Error) {
      log["operation_name"] = GetName();
      log["window_name"] = window;
      log["field_name"] = fieldName;
      log["field_pos"] = m_field_pos;
      log["class_name"] = className;
    }
  }
  const XmlQName type = descriptor->GetTupleFieldObject(position)->GetXsiType();
  if (!CheckFieldType(GetConstOutputParameters(), 0, type)) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = type.ToString(); }
  }
}

template <bool FromLast, bool Timestamp>
void CpxWindowOperator_Engine<FromLast, Timestamp>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                            unsigned int) const {
  constexpr unsigned int kIndexInput = Timestamp ? 1 : 2;
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int field = 0;
  int index = 0;
  bool found = false;
  if (m_storage) {
    PtrView<CpxTuple> indexTuple = qz::RequireTuple(GetInputTupleField(evaluator, kIndexInput, field), *this);
    // The value operators hand any index to the storage; the timestamps not a
    // negative one.
    found = qz::CpxTupleField_Integer::GetValue(indexTuple, field, index) && (!Timestamp || index >= 0);
  }
  Ptr<CpxTuple> tuple;
  if (found) {
    PtrView<CpxTuple> row = qz::RequireTuple(GetInputTupleField(evaluator, kIndexInput + 1, field), *this);
    tuple = FromLast ? m_storage->GetLastTuple(row, index) : m_storage->GetFirstTuple(row, index);
  }
  if constexpr (Timestamp) {
    if (tuple) {
      const int64_t timestamp = tuple->GetTimestamp();
      output->SetFieldValue(out, sizeof timestamp, reinterpret_cast<const unsigned char*>(&timestamp));
      return;
    }
  } else {
    unsigned int size = 0;
    const unsigned char* value = tuple ? tuple->GetFieldValue(m_field_pos, size) : nullptr;
    if (value != nullptr) {
      CopyFieldValue(output, out, value, size);
      return;
    }
  }
  output->ClearFieldValue(out);
}

template class CpxWindowOperator_Engine<false, false>;
template class CpxWindowOperator_Engine<true, false>;
template class CpxWindowOperator_Engine<false, true>;
template class CpxWindowOperator_Engine<true, true>;

}  // namespace qzi
