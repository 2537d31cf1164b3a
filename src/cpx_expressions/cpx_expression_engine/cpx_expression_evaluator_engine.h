#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_EVALUATOR_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_EVALUATOR_ENGINE_H

// One running instance of an expression program: the context's (ungrouped)
// evaluator or that of one group-by key value. It owns the working tuples of a
// run and the operators' states:
//
//   list       owner       made by    holds                         Reset
//   input      host        Execute    the tuples that arrived       (borrowed for the run)
//   output     evaluator   Prepare    a default tuple per output    reused when only the
//                                     descriptor                    evaluator holds it, else replaced
//   constant   evaluator   Prepare    a default tuple per constant  never touched
//                                     descriptor
//   temporary  evaluator   Prepare    a default tuple per temporary all fields removed
//                                     descriptor
//   variable   host        (context)  the host's variable tuples    never touched
//
// A host drives it as: Reset(), Execute(now, inputs), then reads
// GetOutputTuples(); after Execute, a second Execute without Reset runs
// nothing (the next operator stands past the end). Execute runs the operator
// at the next position, and moves on by one unless the operator jumped
// elsewhere (a jump to its own position is no jump), until the position is past
// the operators.
//
// A run is bounded: past GetMaxOperatorExecutions() operator executions (the
// preference "MaxOperatorExecutions" of "Velmor/Expressions", default 10^8; 0
// for no bound) it fails, since jumps may loop and their targets may come from
// stream data.
//
// Persistence: an evaluator given a batch and its key (SetPersistentKey)
// writes, into that batch, its tuple count at every ChangeTuplesCount (key:
// the evaluator key, then the int 0; value: the unsigned count) and gives
// each state it makes a key of its own (the evaluator key, the int 1, the
// operator position). Without batch it writes nothing. Marked for clean-up,
// it queues a DelAll of its key when it goes.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "Expression context '{Name}' was stopped after {Count} operator executions
//    at operator {Position}: more than the preference MaxOperatorExecutions allows."
//   "index out of range" ("index")   GetOperatorState past the operator list
//   restore: see RestoreFromPersistentStorage
// and the operators' own, which pass through Execute unchanged. After a
// failure the input and the time stay set; hosts then drop the evaluators
// (CpxExpressionContext_Engine::ResetEvaluators).
//
// Threads: single thread, plain counts, no lock. The evaluator holds its
// context: a context's evaluators must be dropped (ShutdownEvaluators or
// ResetEvaluators) before the context can go.

#include <cstdint>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_resolved_field_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_list.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

class QZ_EXPRESSIONS_EXPORT CpxExpressionEvaluator_Engine : public QZMemoryObject,
                                                            public PtrTarget_Basic,
                                                            public SingleThreadObject {
 public:
  // The record kinds that follow an evaluator key.
  static constexpr int32_t kTupleCountRecord = 0;
  static constexpr int32_t kOperatorStateRecord = 1;

  using TupleDescriptorList = XmlNamedObjectsList<CpxTupleDescriptor, AliasTarget, XmlPtrObject,
                                                  XmlNamedObjectsList_Traits<CpxTupleDescriptor, AliasTarget, XmlPtrObject>>;

  // Empty lists, no state, clean; Prepare fills the lists.
  explicit CpxExpressionEvaluator_Engine(PtrView<const CpxExpressionContext_Engine> context);
  // Shares the context, the batch, the lists and the states with the source;
  // copies the key.
  CpxExpressionEvaluator_Engine(const CpxExpressionEvaluator_Engine& other);
  CpxExpressionEvaluator_Engine& operator=(const CpxExpressionEvaluator_Engine& other);
  // Marked for clean-up: RemoveAllFromPersistentStorage first (a failure is
  // logged).
  ~CpxExpressionEvaluator_Engine() override;

  // Appends a default tuple of each constant, temporary and output descriptor
  // to its list (appends: call once, on a new evaluator), then clears dirty.
  void Prepare();
  // Runs the program from the next operator over the input list, which is
  // held only while it runs; `now` is what operators read as the time.
  void Execute(const int64_t& now, PtrView<const CpxTuplesList> inputs);
  // Only when dirty: temporary tuples emptied, output tuples reset to their
  // defaults (a tuple someone else still holds is left to them and replaced),
  // next operator 0, clean.
  void Reset();
  // Counts a positive tuple up, a negative one down (modulo 2^32), any other
  // kind not; returns the count. With a batch, puts the count (changed or
  // not) into it.
  unsigned int ChangeTuplesCount(PtrView<const CpxTuple> tuple);

  // ---- Persistence
  // Keeps the batch (may be null: nothing is written) and a copy of the key.
  void SetPersistentKey(PtrView<CpxPersistentStorageBatch> batch, const CpxPersistentStorageKey& key);
  const CpxPersistentStorageKey& GetPersistentKey() const { return m_persistent_key; }
  PtrView<CpxPersistentStorageBatch> GetPersistentBatch() const {
    return PtrView<CpxPersistentStorageBatch>(m_persistent_batch.Get());
  }
  // With a batch, queues a DelAll of the evaluator key: every record of the
  // evaluator. Without, nothing.
  void RemoveAllFromPersistentStorage();
  // Applies one restored record; `kind` is the position of its record-kind
  // block (the int after the evaluator key). Kind 0 replaces the tuple
  // count by the unsigned value block 0 (true); kind 1 hands the record to
  // the state of the operator in the unsigned block kind + 1, made if need
  // be, after its InitializePersistence (batch, the context's cache and
  // manager), and returns what the state answers. Throws the block failures,
  // "Persistent storage data have operator number greater than exist in
  // expression context '{Name}'." for a position past the operators, and
  // QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE for another
  // kind ("Type" the kind, "Operator" "Unknown") and for an operator that
  // makes no state ("Type" 1, "Operator" its name).
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int kind);

  // The state of the operator at the position, made by its CreateState on the
  // first call and the same state afterwards; made while the evaluator has a
  // batch, it gets its key. A position past the operators throws "index out
  // of range" (the state vector has grown by then; nothing else changed). An
  // operator without state gives null each time (and is asked again). State
  // is the class the operator's CreateState makes.
  template <class State = CpxExpressionOperatorState_Engine>
  Ptr<State> GetOperatorState(unsigned int index) {
    if (index < m_states.size()) {
      if (CpxExpressionOperatorState_Engine* state = m_states[index].Get()) return Ptr<State>(static_cast<State*>(state));
    }
    return Ptr<State>(static_cast<State*>(CreateOperatorState(index).Get()));
  }

  // ---- The run
  const int64_t& GetNow() const { return m_now; }
  unsigned int GetNextOperator() const { return m_next_operator; }
  void SetNextOperator(unsigned int position) { m_next_operator = position; }
  // The number of operators of the context.
  unsigned int GetMaxOperator() const;
  bool IsDirty() const { return m_dirty; }
  void SetDirty(bool dirty) { m_dirty = dirty; }
  void SetCleanupOnExit(bool cleanup) { m_cleanup_on_exit = cleanup; }
  bool GetCleanupOnExit() const { return m_cleanup_on_exit; }
  unsigned int GetTuplesCount() const { return m_tuples_count; }

  // ---- Context and key
  Ptr<const CpxExpressionContext_Engine> GetContext() const { return m_context; }
  PtrView<const CpxTupleKey_Engine> GetGroupByKey() const { return m_group_by_key; }
  void SetGroupByKey(PtrView<const CpxTupleKey_Engine> key) { m_group_by_key = key; }

  // ---- The tuple lists (borrowed); the input list only while Execute runs.
  PtrView<const CpxTuplesList> GetInputTuples() const { return PtrView<const CpxTuplesList>(m_inputs.Get()); }
  PtrView<const CpxTuplesList_Vector> GetOutputTuples() const { return PtrView<const CpxTuplesList_Vector>(m_outputs.Get()); }
  PtrView<const CpxTuplesList_Vector> GetConstantTuples() const {
    return PtrView<const CpxTuplesList_Vector>(m_constants.Get());
  }
  PtrView<const CpxTuplesList_Vector> GetTemporaryTuples() const {
    return PtrView<const CpxTuplesList_Vector>(m_temporaries.Get());
  }
  PtrView<const CpxTuplesList> GetVariableTuples() const;

  // The tuple at a position of each list, or an empty view past its end.
  PtrView<CpxTuple> GetInputTuple(unsigned int position) const {
    return position < m_inputs_size ? m_inputs->GetObjectByPos(position) : PtrView<CpxTuple>();
  }
  PtrView<CpxTuple> GetOutputTuple(unsigned int position) const { return TupleAt(*m_outputs, position); }
  PtrView<CpxTuple> GetConstantTuple(unsigned int position) const { return TupleAt(*m_constants, position); }
  PtrView<CpxTuple> GetTemporaryTuple(unsigned int position) const { return TupleAt(*m_temporaries, position); }
  PtrView<CpxTuple> GetVariableTuple(unsigned int position) const;
  // The tuple of the kind's list at the position, as the Get*Tuple above
  // give it, into f.tuple, and into f.writable the same tuple where its class
  // is exactly CpxTuple_Writable and known so without a virtual call (the
  // evaluator's own tuples, input 0 of the run), else null. Not for kOther.
  [[gnu::always_inline]] void ResolveTuple(CpxTupleListKind kind, unsigned int position, CpxResolvedField& f) const {
    switch (kind) {
      case CpxTupleListKind::kTemporary:
        return OwnTuple(*m_temporaries, position, f);
      case CpxTupleListKind::kConstant:
        return OwnTuple(*m_constants, position, f);
      case CpxTupleListKind::kOutput:
        return OwnTuple(*m_outputs, position, f);
      case CpxTupleListKind::kInput:
        if (position == 0 && m_input0 != nullptr) {
          f.tuple = m_input0;
          f.writable = m_input0_writable;
        } else {
          f.tuple = GetInputTuple(position).Get();
          f.writable = nullptr;
        }
        return;
      default:
        f.tuple = GetVariableTuple(position).Get();
        f.writable = nullptr;
        return;
    }
  }

  // Per-operator data a host may attach; the runtime never reads it.
  const QZMemoryVector<void*>& GetOperatorContext() const { return m_operator_context; }
  void SetOperatorContext(const QZMemoryVector<void*>& data) { m_operator_context = data; }

  // The bound of operator executions per Execute (0: none), process-wide; set
  // from the preference at start-up.
  static void SetMaxOperatorExecutions(uint64_t limit);
  static uint64_t GetMaxOperatorExecutions();

 protected:
  // Reserves room for the descriptors and appends a default tuple of each.
  static void PrepareTuples(CpxTuplesList_Vector& list, const TupleDescriptorList& descriptors);

 private:
  [[gnu::always_inline]] static PtrView<CpxTuple> TupleAt(const CpxTuplesList_Vector& list, unsigned int position) {
    return position < list.CpxTuplesList_Vector::GetSize() ? list.CpxTuplesList_Vector::GetObjectByPos(position)
                                                          : PtrView<CpxTuple>();
  }
  [[gnu::always_inline]] void OwnTuple(const CpxTuplesList_Vector& list, unsigned int position, CpxResolvedField& f) const {
    f.tuple = TupleAt(list, position).Get();
    f.writable = m_own_writable ? static_cast<CpxTuple_Writable*>(f.tuple) : nullptr;
  }
  // Whether every tuple of the list is exactly a CpxTuple_Writable.
  static bool AllExactWritable(const CpxTuplesList_Vector& list);
  Ptr<CpxExpressionOperatorState_Engine> CreateOperatorState(unsigned int index);
  [[noreturn]] void ThrowExecutionLimit(uint64_t count, unsigned int position) const;

  Ptr<const CpxExpressionContext_Engine> m_context;
  PtrView<const CpxTupleKey_Engine> m_group_by_key;
  Ptr<CpxPersistentStorageBatch> m_persistent_batch;
  CpxPersistentStorageKey m_persistent_key;
  Ptr<const CpxTuplesList> m_inputs;
  unsigned int m_inputs_size = 0;
  // Input 0 of the run (null outside a run or when the list holds none) and
  // the same as exactly writable, else null.
  CpxTuple* m_input0 = nullptr;
  CpxTuple_Writable* m_input0_writable = nullptr;
  // The output, constant and temporary tuples are all exactly writable (they
  // come from CreateDefaultTuple).
  bool m_own_writable = true;
  Ptr<CpxTuplesList_Vector> m_constants;
  Ptr<CpxTuplesList_Vector> m_temporaries;
  Ptr<CpxTuplesList_Vector> m_outputs;
  QZMemoryVector<Ptr<CpxExpressionOperatorState_Engine>> m_states;
  int64_t m_now = 0;
  uint32_t m_next_operator = 0;
  bool m_dirty = true;
  bool m_cleanup_on_exit = false;
  uint32_t m_tuples_count = 0;
  QZMemoryVector<void*> m_operator_context;
};

}  // namespace qz

#endif
