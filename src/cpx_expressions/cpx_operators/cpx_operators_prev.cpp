// The previous-value operators: a bounded history per group of the positive
// tuples (Prev) or their timestamps (GetPrevTimestamp) met before the current
// one, kept in the group's state and, with persistence, one record per entry.
#include <algorithm>

#include "cpx_expressions/cpx_operators/cpx_operators_stateful.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::CpxTuple;
using qz::CpxTupleFieldTypes;
using PrevState = CpxExpressionOperator_Prev_Engine::CpxExpressionOperatorState_Engine_Accumulator_Prev;
using PrevTimestampState =
    CpxExpressionOperator_GetPrevTimestamp_Engine::CpxExpressionOperatorState_Engine_Accumulator_GetPrevTimestamp;

namespace {

constexpr int kPrevElements = 1;
constexpr int kTimestampEntry = 0;
constexpr int kLastSequence = 1;

// The field type input 0 designates.
XmlQName InputFieldType(const CpxExpressionOperator_Engine& op) {
  const auto& input = *op.GetConstInputParameters().GetObjectByPos(0);
  return input.GetTupleDescriptors()
      .GetObjectByPos(input.GetTuplePos())
      ->GetConstFields()
      .GetObjectByPos(input.GetTupleFieldPos())
      ->GetXsiType();
}

bool IsPositive(const CpxTuple& tuple) { return tuple.GetTupleType() == qz::Message::TupleType_Positive; }

}  // namespace

// The checks both operators share: two inputs, an integer index. The plain
// text goes to the log before the catalogue message is thrown.
#define QZI_CHECK_PREV_INPUTS(text)                                                          \
  CpxExpressionOperator_Engine::InsureValidParameters();                                     \
  if (GetConstInputParameters().GetSize() != 2) {                                            \
    QZ_LOG(this, text, Error) { log["number"] = GetConstInputParameters().GetSize(); }       \
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS) {}       \
  }                                                                                          \
  if (!CheckFieldType(GetConstInputParameters(), 1, CpxTupleFieldTypes::IntegerFieldType())) { \
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_CANT_GET_INTEGER_INDEX, Error) {                 \
      log["class_name"] = qz::GetOperatorClassName(*this);                                   \
    }                                                                                        \
  }

// Reads the index from input 1 into `index`; false (output cleared) when it
// has no value. A negative index throws the text.
#define QZI_READ_PREV_INDEX(index, text)                                                         \
  {                                                                                              \
    unsigned int indexPos = 0;                                                                   \
    PtrView<CpxTuple> indexTuple = qz::RequireTuple(GetInputTupleField(evaluator, 1, indexPos), *this); \
    int value = 0;                                                                               \
    if (!qz::CpxTupleField_Integer::GetValue(indexTuple, indexPos, value)) {                     \
      output->ClearFieldValue(out);                                                              \
      return;                                                                                    \
    }                                                                                            \
    if (value < 0) {                                                                             \
      QZ_LOG_THROW(this, text, Error) {}                                                         \
    }                                                                                            \
    index = static_cast<uint32_t>(value);                                                        \
  }

// ---- Prev

void CpxExpressionOperator_Prev_Engine::InsureValidParameters() const {
  QZI_CHECK_PREV_INPUTS("Prev(): Expected 2 parameters got {number} parameters")
  const XmlQName type = InputFieldType(*this);
  if (!CheckFieldType(GetConstOutputParameters(), 0, type)) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE) {
      log["type_name"] = type.ToString();
    }
  }
}

void CpxExpressionOperator_Prev_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                unsigned int position) const {
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  Ptr<PrevState> state = evaluator->GetOperatorState<PrevState>(position);
  if (!state->IsInitialized()) {
    if (PtrView<CpxPersistentStorageBatch> batch = evaluator->GetPersistentBatch()) {
      state->InitializePersistence(batch, evaluator->GetContext()->GetPersistentCache(),
                                   PtrView<qz::CpxPersistentStorageManager>());
    }
    uint32_t index = 0;
    QZI_READ_PREV_INDEX(index, "Constant index in Prev() is < 0! MUST be non-negative!")
    state->Initialize(index, in);
  }
  // The answer comes out of the history as it stood before this tuple; n = 0
  // answers the current tuple itself.
  Ptr<const CpxTuple> source =
      state->GetIndex() == 0 ? Ptr<const CpxTuple>(input.Get()) : state->GetPreviousTuple();
  if (IsPositive(*input)) state->AddTuple(Ptr<const CpxTuple>(input.Get()));
  const CpxTuple* from = source.Get();
  unsigned int size = 0;
  const unsigned char* value = from == nullptr ? nullptr : from->GetFieldValue(state->GetFieldPos(), size);
  if (value == nullptr) {
    output->ClearFieldValue(out);
  } else {
    CopyFieldValue(output, out, value, size);
  }
}

Ptr<CpxExpressionOperatorState_Engine> CpxExpressionOperator_Prev_Engine::CreateState() const {
  return Ptr<CpxExpressionOperatorState_Engine>(new PrevState());
}

void PrevState::Initialize(uint32_t index, uint32_t fieldPos) {
  m_index = index;
  m_field_pos = fieldPos;
  m_initialized = true;
}

void PrevState::InitializePersistence(PtrView<CpxPersistentStorageBatch> batch,
                                      PtrView<qz::CpxPersistentMessageCache> cache,
                                      PtrView<qz::CpxPersistentStorageManager>) {
  if (m_persistence_prepared) return;
  qz::CpxPersistentStorageKey prefix(GetPersistentKey());
  prefix.AppendTypedValue<int>(kPrevElements);
  m_element_prefix.Swap(m_element_prefix, prefix);
  m_persistence = qz::StoredElementsPersistence(m_element_prefix, batch, cache);
  m_persistence_prepared = true;
}

bool PrevState::RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int) {
  Element element = m_persistence.LoadElement(record);
  // Newest (largest number) first, whatever order the records come in; a
  // number met again replaces its entry.
  auto at = std::find_if(m_history.begin(), m_history.end(),
                         [&](const Element& e) { return e.m_sequence <= element.m_sequence; });
  if (at != m_history.end() && at->m_sequence == element.m_sequence) {
    *at = element;
  } else {
    m_history.Insert(at, element);
  }
  m_last_sequence = std::max(m_last_sequence, element.m_sequence);
  return true;
}

void PrevState::ResetState() {
  if (m_persistence.IsBound()) m_persistence.EraseAll(m_history.begin(), m_history.end());
  m_history.Clear();
}

void PrevState::AddTuple(Ptr<const CpxTuple> tuple) {
  if (m_index == 0) return;
  if (m_history.size() >= m_index) {
    if (m_persistence.IsBound()) m_persistence.EraseElement(m_history.GetBack());
    m_history.PopBack();
  }
  m_history.push_front(Element(tuple, ++m_last_sequence));
  if (m_persistence.IsBound()) m_persistence.SaveElement(m_history.GetFront());
}

Ptr<const CpxTuple> PrevState::GetPreviousTuple() const {
  if (m_index == 0 || m_history.size() < m_index) return Ptr<const CpxTuple>();
  return m_history.GetBack().m_value;
}

// ---- GetPrevTimestamp

void CpxExpressionOperator_GetPrevTimestamp_Engine::InsureValidParameters() const {
  QZI_CHECK_PREV_INPUTS("GetPrevTimestamp(): Expected 2 parameters got {number} parameters")
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleFieldTypes::TimeFieldType())) {
    QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE) {
      log["type_name"] = CpxTupleFieldTypes::TimeFieldType().ToString();
    }
  }
}

void CpxExpressionOperator_GetPrevTimestamp_Engine::Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                            unsigned int position) const {
  unsigned int out = 0;
  PtrView<CpxTuple> output = qz::RequireTuple(GetOutputTupleField(evaluator, 0, out), *this);
  unsigned int in = 0;
  PtrView<CpxTuple> input = qz::RequireTuple(GetInputTupleField(evaluator, 0, in), *this);
  Ptr<PrevTimestampState> state = evaluator->GetOperatorState<PrevTimestampState>(position);
  if (state->GetIndex() == 0) {
    uint32_t index = 0;
    QZI_READ_PREV_INDEX(index, "Constant index in GetPrevTimstampStack() is < 0! MUST be non-negative!")
    state->SetIndex(index);
  }
  const uint32_t n = state->GetIndex();
  // Index 0 answers as 1 once there is an entry; with none there is no answer.
  const auto& history = state->GetHistory();
  const bool held = !history.empty() && history.size() >= n;
  const long long candidate = held ? history.begin()->second : 0;
  if (IsPositive(*input)) state->AddTimestamp(evaluator->GetPersistentBatch(), input->GetTimestamp());
  if (!held) {
    output->ClearFieldValue(out);
  } else {
    output->SetFieldValue(out, 8, reinterpret_cast<const unsigned char*>(&candidate));
  }
}

Ptr<CpxExpressionOperatorState_Engine> CpxExpressionOperator_GetPrevTimestamp_Engine::CreateState() const {
  return Ptr<CpxExpressionOperatorState_Engine>(new PrevTimestampState());
}

void PrevTimestampState::AddTimestamp(PtrView<CpxPersistentStorageBatch> batch, long long timestamp) {
  if (!m_history.empty() && m_history.size() >= m_index) {
    const auto oldest = m_history.begin();
    if (batch) EraseKeyedValue(batch, kTimestampEntry, oldest->first);
    m_history.erase(oldest);
  }
  ++m_last_sequence;
  m_history[m_last_sequence] = timestamp;
  if (batch) {
    SaveKeyedValue(batch, kTimestampEntry, timestamp, m_last_sequence);
    SaveValue<unsigned long long>(batch, kLastSequence, m_last_sequence);
  }
}

bool PrevTimestampState::RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record,
                                                      unsigned int pos) {
  const int valueId = GetValueType(record, pos);
  if (valueId == kLastSequence) {
    m_last_sequence = LoadValue<unsigned long long>(record, pos, valueId);
    return true;
  }
  if (valueId != kTimestampEntry) ThrowWrongValueType(valueId, "GetPrevTimestamp");
  unsigned long long sequence = 0;
  const long long timestamp = LoadKeyedValue(record, pos, valueId, sequence);
  if (sequence == 0) {
    QZ_LOG_THROW(this, QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE, Error) {
      log["Type"] = "SquenceNumber";
      log["value"] = static_cast<long long>(sequence);
      log["Operator"] = "GetPrevTimestamp";
    }
  }
  m_history[sequence] = timestamp;
  return true;
}

#undef QZI_CHECK_PREV_INPUTS
#undef QZI_READ_PREV_INDEX

}  // namespace qzi
