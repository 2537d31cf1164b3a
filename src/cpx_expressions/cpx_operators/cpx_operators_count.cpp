// The count accumulators: a running count per group, kept in the group's
// state and, with persistence, in one record per state.
#include <climits>

#include "cpx_expressions/cpx_operators/cpx_operators_stateful.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::CpxTupleFieldTypes;

namespace {
constexpr int kCounterValue = 0;
}  // namespace

// A log site of its own per text; the count and the operator's method.
#define QZI_THROW_COUNTER_FAULT(text) \
  QZ_LOG_THROW(this, text, Error) {   \
    log["m_counter"] = m_counter;     \
    log["method"] = m_method;         \
  }

void CpxCounterState_Engine::Save(PtrView<CpxPersistentStorageBatch> batch) const {
  if (batch) SaveValue<int>(batch, kCounterValue, m_counter);
}

int CpxCounterState_Engine::IncrementCounter(PtrView<CpxPersistentStorageBatch> batch) {
  // A signed count that wrapped would read back as a negative count.
  if (m_counter == INT_MAX) {
    QZI_THROW_COUNTER_FAULT("Count overflow should never happen!")
  }
  ++m_counter;
  Save(batch);
  return m_counter;
}

int CpxCounterState_Engine::DecrementCounter(PtrView<CpxPersistentStorageBatch> batch) {
  if (m_counter <= 0) {
    QZI_THROW_COUNTER_FAULT("Negative count should never happen!")
  }
  --m_counter;
  Save(batch);
  return m_counter;
}

bool CpxCounterState_Engine::RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record,
                                                          unsigned int pos) {
  const int valueId = GetValueType(record, pos);
  if (valueId != kCounterValue) ThrowWrongValueType(valueId, m_operator);
  m_counter = LoadValue<int>(record, pos, valueId);
  return true;
}

template <bool CountsRows>
void CpxCountOperator_Engine<CountsRows>::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}
  }
  if (GetConstOutputParameters().GetSize() != 1) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS) {}
  }
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::IntegerFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "integer"; }
  }
}

template <bool CountsRows>
void CpxCountOperator_Engine<CountsRows>::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                  unsigned int position) const {
  unsigned int in = 0;
  PtrView<qz::CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  unsigned int out = 0;
  PtrView<qz::CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  Ptr<CpxCounterState_Engine> state = evaluator->GetOperatorState<CpxCounterState_Engine>(position);
  int result = state->GetCounter();
  if (CountsRows || input->HasFieldValue(in)) {
    PtrView<CpxPersistentStorageBatch> batch = evaluator->GetPersistentBatch();
    result = input->GetTupleType() == qz::Message::TupleType_Positive ? state->IncrementCounter(batch) : state->DecrementCounter(batch);
  }
  output->SetFieldValue(out, 4, reinterpret_cast<const unsigned char*>(&result));
}

template <bool CountsRows>
Ptr<CpxExpressionOperatorState_Engine> CpxCountOperator_Engine<CountsRows>::CreateState() const {
  if constexpr (CountsRows) {
    return Ptr<CpxExpressionOperatorState_Engine>(
        new CpxExpressionOperator_Accumulator_CountRows_Engine::CpxExpressionOperatorState_Engine_Accumulator_CountRows());
  } else {
    return Ptr<CpxExpressionOperatorState_Engine>(
        new CpxExpressionOperator_Accumulator_Count_Engine::CpxExpressionOperatorState_Engine_Accumulator_Count());
  }
}

template class CpxCountOperator_Engine<false>;
template class CpxCountOperator_Engine<true>;

}  // namespace qzi
