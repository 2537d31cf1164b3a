#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"

#include <atomic>
#include <limits>

#include "qz_system/qz_logging.h"

namespace qz {

namespace {

std::atomic<uint64_t> g_max_operator_executions{100000000};

// The evaluator's own lists, from the shared allocator like the rest of it.
class EvaluatorTuples : public CpxTuplesList_Vector, public QZMemoryObject {};

}  // namespace

void CpxExpressionEvaluator_Engine::SetMaxOperatorExecutions(uint64_t limit) {
  g_max_operator_executions.store(limit, std::memory_order_relaxed);
}

uint64_t CpxExpressionEvaluator_Engine::GetMaxOperatorExecutions() {
  return g_max_operator_executions.load(std::memory_order_relaxed);
}

CpxExpressionEvaluator_Engine::CpxExpressionEvaluator_Engine(PtrView<const CpxExpressionContext_Engine> context)
    : m_context(context),
      m_constants(new EvaluatorTuples()),
      m_temporaries(new EvaluatorTuples()),
      m_outputs(new EvaluatorTuples()) {}

CpxExpressionEvaluator_Engine::CpxExpressionEvaluator_Engine(const CpxExpressionEvaluator_Engine& other)
    : QZMemoryObject(),
      PtrTarget_Basic(),
      SingleThreadObject(),
      m_context(other.m_context),
      m_group_by_key(other.m_group_by_key),
      m_persistent_batch(other.m_persistent_batch),
      m_persistent_key(other.m_persistent_key),
      m_inputs(other.m_inputs),
      m_inputs_size(other.m_inputs_size),
      m_input0(other.m_input0),
      m_input0_writable(other.m_input0_writable),
      m_own_writable(other.m_own_writable),
      m_constants(other.m_constants),
      m_temporaries(other.m_temporaries),
      m_outputs(other.m_outputs),
      m_states(other.m_states),
      m_now(other.m_now),
      m_next_operator(other.m_next_operator),
      m_dirty(other.m_dirty),
      m_cleanup_on_exit(other.m_cleanup_on_exit),
      m_tuples_count(other.m_tuples_count),
      m_operator_context(other.m_operator_context) {}

CpxExpressionEvaluator_Engine& CpxExpressionEvaluator_Engine::operator=(const CpxExpressionEvaluator_Engine& other) {
  m_context = other.m_context;
  m_group_by_key = other.m_group_by_key;
  m_persistent_batch = other.m_persistent_batch;
  m_persistent_key = other.m_persistent_key;
  m_inputs = other.m_inputs;
  m_inputs_size = other.m_inputs_size;
  m_input0 = other.m_input0;
  m_input0_writable = other.m_input0_writable;
  m_own_writable = other.m_own_writable;
  m_constants = other.m_constants;
  m_temporaries = other.m_temporaries;
  m_outputs = other.m_outputs;
  m_states = other.m_states;
  m_now = other.m_now;
  m_next_operator = other.m_next_operator;
  m_dirty = other.m_dirty;
  m_cleanup_on_exit = other.m_cleanup_on_exit;
  m_tuples_count = other.m_tuples_count;
  m_operator_context = other.m_operator_context;
  return *this;
}

CpxExpressionEvaluator_Engine::~CpxExpressionEvaluator_Engine() {
  if (!m_cleanup_on_exit) return;
  try {
    RemoveAllFromPersistentStorage();
  } catch (const ExceptionType& e) {
    QZ_LOG(this, "exception caught", Error) { log["message"] = e.what(); }
  } catch (...) {
    QZ_LOG(this, "unknown exception caught", Error) {}
  }
}

void CpxExpressionEvaluator_Engine::SetPersistentKey(PtrView<CpxPersistentStorageBatch> batch,
                                                     const CpxPersistentStorageKey& key) {
  m_persistent_key = key;
  m_persistent_batch = Ptr<CpxPersistentStorageBatch>(batch.Get());
}

void CpxExpressionEvaluator_Engine::RemoveAllFromPersistentStorage() {
  if (!m_persistent_batch) return;
  Ptr<CpxPersistentStorageMessage_DelAll> del(new CpxPersistentStorageMessage_DelAll(m_persistent_key, 0));
  m_persistent_batch->AddStorageMessage(del);
}

unsigned int CpxExpressionEvaluator_Engine::GetMaxOperator() const { return m_context->GetConstOperators().GetSize(); }

PtrView<const CpxTuplesList> CpxExpressionEvaluator_Engine::GetVariableTuples() const {
  return PtrView<const CpxTuplesList>(m_context->GetVariableTuples().Get());
}

PtrView<CpxTuple> CpxExpressionEvaluator_Engine::GetVariableTuple(unsigned int position) const {
  const Ptr<const CpxTuplesList>& variables = m_context->GetVariableTuples();
  return variables && position < variables->GetSize() ? variables->GetObjectByPos(position) : PtrView<CpxTuple>();
}

void CpxExpressionEvaluator_Engine::PrepareTuples(CpxTuplesList_Vector& list, const TupleDescriptorList& descriptors) {
  list.Reserve(list.GetSize() + descriptors.GetSize());
  for (unsigned int i = 0; i < descriptors.GetSize(); ++i) {
    list.AddObject(descriptors.GetObjectByPos(i)->CreateDefaultTuple());
  }
}

bool CpxExpressionEvaluator_Engine::AllExactWritable(const CpxTuplesList_Vector& list) {
  for (unsigned int i = 0; i < list.CpxTuplesList_Vector::GetSize(); ++i) {
    CpxTuple* tuple = list.CpxTuplesList_Vector::GetObjectByPos(i).Get();
    if (tuple != nullptr && CpxExactWritable(tuple) == nullptr) return false;
  }
  return true;
}

void CpxExpressionEvaluator_Engine::Prepare() {
  PrepareTuples(*m_constants, m_context->GetConstConstantTupleDescriptors());
  PrepareTuples(*m_temporaries, m_context->GetConstTemporaryTupleDescriptors());
  PrepareTuples(*m_outputs, m_context->GetConstOutputTupleDescriptors());
  m_own_writable = AllExactWritable(*m_constants) && AllExactWritable(*m_temporaries) && AllExactWritable(*m_outputs);
  m_dirty = false;
}

void CpxExpressionEvaluator_Engine::Execute(const int64_t& now, PtrView<const CpxTuplesList> inputs) {
  m_now = now;
  m_inputs = Ptr<const CpxTuplesList>(inputs.Get());
  m_inputs_size = inputs ? inputs->GetSize() : 0;
  m_input0 = m_inputs_size != 0 ? inputs->GetObjectByPos(0).Get() : nullptr;
  m_input0_writable = CpxExactWritable(m_input0);
  m_dirty = true;
  const auto& operators = m_context->GetConstOperators();
  const unsigned int count = operators.GetSize();
  uint64_t limit = GetMaxOperatorExecutions();
  if (limit == 0) limit = std::numeric_limits<uint64_t>::max();
  uint64_t executed = 0;
  const PtrView<CpxExpressionEvaluator_Engine> self(this);
  while (m_next_operator < count) {
    const unsigned int position = m_next_operator;
    if (executed == limit) ThrowExecutionLimit(executed, position);
    ++executed;
    operators.GetObjectByPos(position)->Execute(self, position);
    if (m_next_operator == position) m_next_operator = position + 1;
  }
  m_inputs.Reset();
  m_inputs_size = 0;
  m_input0 = nullptr;
  m_input0_writable = nullptr;
  m_now = 0;
}

void CpxExpressionEvaluator_Engine::ThrowExecutionLimit(uint64_t count, unsigned int position) const {
  QZ_LOG_THROW(this,
               "Expression context '{Name}' was stopped after {Count} operator executions at operator {Position}: "
               "more than the preference MaxOperatorExecutions allows.",
               Error) {
    log["Name"] = m_context->GetName();
    log["Count"] = static_cast<unsigned long long>(count);
    log["Position"] = position;
  }
  QZ_UNREACHABLE();
}

void CpxExpressionEvaluator_Engine::Reset() {
  if (!m_dirty) return;
  for (unsigned int i = 0; i < m_temporaries->GetSize(); ++i) {
    if (PtrView<CpxTuple> tuple = m_temporaries->CpxTuplesList_Vector::GetObjectByPos(i)) tuple->RemoveAllFields();
  }
  const auto& descriptors = m_context->GetConstOutputTupleDescriptors();
  for (unsigned int i = 0; i < m_outputs->GetSize(); ++i) {
    PtrView<CpxTuple> tuple = m_outputs->CpxTuplesList_Vector::GetObjectByPos(i);
    if (tuple && tuple->IsRefCountOne()) {
      tuple->SetTupleType(Message::TupleType_Positive);
      tuple->RemoveAllFields();
      tuple->WriteDefaultFields();
    } else {
      // Someone else holds it: it stays theirs, unchanged.
      Ptr<CpxTuple> fresh = descriptors.GetObjectByPos(i)->CreateDefaultTuple();
      if (CpxExactWritable(fresh.Get()) == nullptr) m_own_writable = false;
      m_outputs->ReplaceObject(i, fresh);
    }
  }
  m_next_operator = 0;
  m_dirty = false;
}

unsigned int CpxExpressionEvaluator_Engine::ChangeTuplesCount(PtrView<const CpxTuple> tuple) {
  switch (tuple->GetTupleType()) {
    case Message::TupleType_Positive:
      ++m_tuples_count;
      break;
    case Message::TupleType_Negative:
      --m_tuples_count;
      break;
    default:
      break;
  }
  if (m_persistent_batch) {
    Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(
        m_persistent_key, WritableBlocksBuffer::GetRealBlockSize(4), WritableBlocksBuffer::GetRealBlockSize(4)));
    put->GetKey().AppendTypedValue<int32_t>(kTupleCountRecord);
    put->GetValue().AppendTypedValue<uint32_t>(m_tuples_count);
    m_persistent_batch->AddStorageMessage(put);
  }
  return m_tuples_count;
}

Ptr<CpxExpressionOperatorState_Engine> CpxExpressionEvaluator_Engine::CreateOperatorState(unsigned int index) {
  if (m_states.size() <= index) m_states.resize(size_t(index) + 1);
  if (m_states[index]) return m_states[index];
  Ptr<CpxExpressionOperatorState_Engine> state = m_context->GetConstOperators().GetObjectByPos(index)->CreateState();
  if (!state) return state;
  if (m_persistent_batch) {
    CpxPersistentStorageKey key(m_persistent_key, 2 * WritableBlocksBuffer::GetRealBlockSize(4));
    key.AppendTypedValue<int32_t>(kOperatorStateRecord);
    key.AppendTypedValue<uint32_t>(index);
    state->m_persistent_key.Swap(state->m_persistent_key, key);
  }
  m_states[index] = state;
  return state;
}

bool CpxExpressionEvaluator_Engine::RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record,
                                                                 unsigned int kind) {
  const CpxPersistentStorageKey& key = record->GetKey();
  const int32_t recordKind = key.GetTypedValue<int32_t>(kind);
  if (recordKind == kTupleCountRecord) {
    m_tuples_count = record->GetValue().GetTypedValue<uint32_t>(0);
    return true;
  }
  if (recordKind != kOperatorStateRecord) CpxExpressionOperatorState_Engine::ThrowWrongValueType(recordKind, "Unknown");
  const uint32_t index = key.GetTypedValue<uint32_t>(kind + 1);
  if (index >= GetMaxOperator()) {
    QZ_LOG_THROW(this,
                 "Persistent storage data have operator number greater than exist in expression context '{Name}'.",
                 Error) {
      log["Name"] = m_context->GetName();
    }
  }
  Ptr<CpxExpressionOperatorState_Engine> state = GetOperatorState(index);
  if (!state) {
    // The operator keeps nothing: the record is not its.
    CpxExpressionOperatorState_Engine::ThrowWrongValueType(
        recordKind, m_context->GetConstOperators().GetObjectByPos(index)->GetName().c_str());
  }
  state->InitializePersistence(GetPersistentBatch(), m_context->GetPersistentCache(),
                               m_context->GetPersistentManager());
  return state->RestoreFromPersistentStorage(record, kind + 2);
}

}  // namespace qz
