// Definedness, tuple identity, field copies, tuple kinds and timestamps: the
// operators that look at whether a field has a value, or at the tuple that
// carries it, whatever the field's type.
#include <cstdint>
#include <cstring>

#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::CpxTuple;
using qz::CpxTupleFieldTypes;

namespace {

void WriteBoolean(PtrView<CpxTuple> tuple, unsigned int field, bool value) {
  const unsigned char byte = value ? 1 : 0;
  tuple->SetFieldValue(field, 1, &byte);
}

}  // namespace

void CopyFieldValue(PtrView<CpxTuple> output, unsigned int field, const unsigned char* value, unsigned int size) {
  PtrView<qz::CpxTupleField> kind = output->GetTD()->GetTupleFieldObject(field);
  if (kind->IsDynamicallyAllocatedField()) {
    unsigned char* storage = output->AllocateFieldValue(field, size);
    kind->InitializeDynamicallyAllocatedField(storage);
    kind->DuplicateDynamicallyAllocatedField(value, storage);
  } else {
    output->SetFieldValue(field, size, value);
  }
}

// ---- Undefine

void CpxExpressionOperator_Undefine_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 0) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
}

void CpxExpressionOperator_Undefine_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                    unsigned int) const {
  unsigned int field = 0;
  qz::RequireTuple(GetOutputTupleField(evaluator, 0, field), *this)->ClearFieldValue(field);
}

// ---- IsDefined, IsUndefined

template <bool Defined>
void CpxDefinedTest_Engine<Defined>::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "boolean"; }
  }
}

template <bool Defined>
void CpxDefinedTest_Engine<Defined>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  WriteBoolean(output, out, input->HasFieldValue(in) == Defined);
}

template class CpxDefinedTest_Engine<true>;
template class CpxDefinedTest_Engine<false>;

// ---- IsEqualTuples

void CpxExpressionOperator_IsEqualTuples_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 2 || GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_INPUT_1_OUTPUT) {
      log["input_type1"] = "any";
      log["input_type2"] = "any";
      log["output_type"] = "boolean";
    }
  }
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "boolean"; }
  }
}

void CpxExpressionOperator_IsEqualTuples_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                         unsigned int) const {
  // No tuple on a side is a side like any other: two of them are equal.
  unsigned int field = 0;
  const CpxTuple* first = GetInputTupleField(evaluator, 0, field).Get();
  const CpxTuple* second = GetInputTupleField(evaluator, 1, field).Get();
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, field), *this);
  WriteBoolean(output, field, first == second);
}

// ---- CopyByRef

void CpxExpressionOperator_CopyByRef_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  const auto& input = *GetConstInputParameters().GetObjectByPos(0);
  const XmlQName type = input.GetTupleDescriptors()
                            .GetObjectByPos(input.GetTuplePos())
                            ->GetConstFields()
                            .GetObjectByPos(input.GetTupleFieldPos())
                            ->GetXsiType();
  if (!CheckFieldType(GetConstOutputParameters(), 0, type)) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE) {
      log["type_name"] = type.ToString();
    }
  }
}

void CpxExpressionOperator_CopyByRef_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                     unsigned int) const {
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int size = 0;
  const unsigned char* value = input->GetFieldValue(in, size);
  if (value == nullptr) {
    output->ClearFieldValue(out);
  } else {
    CopyFieldValue(output, out, value, size);
  }
}

// ---- CopyTupleType

void CpxExpressionOperator_CopyTupleType_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
}

void CpxExpressionOperator_CopyTupleType_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                         unsigned int) const {
  unsigned int field = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, field), *this);
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, field), *this);
  output->SetTupleType(input->GetTupleType());
}

// ---- GetTimestamp, SetTimestamp: the timestamp and a time value are both
// microseconds since the epoch, moved as 8 bytes.

void CpxExpressionOperator_GetTimestamp_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::TimeFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "time"; }
  }
}

void CpxExpressionOperator_GetTimestamp_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                        unsigned int) const {
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  const int64_t timestamp = input->GetTimestamp();
  output->SetFieldValue(out, sizeof timestamp, reinterpret_cast<const unsigned char*>(&timestamp));
}

void CpxExpressionOperator_SetTimestamp_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(GetConstInputParameters(), 0, CpxTupleFieldTypes::TimeFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE) { log["type_name"] = "time"; }
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
}

void CpxExpressionOperator_SetTimestamp_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                        unsigned int) const {
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  const unsigned char* value = input->GetFieldValue(in);
  if (value == nullptr) return;
  int64_t timestamp = 0;
  std::memcpy(&timestamp, value, sizeof timestamp);
  output->SetTimestamp(timestamp);
}

}  // namespace qzi
