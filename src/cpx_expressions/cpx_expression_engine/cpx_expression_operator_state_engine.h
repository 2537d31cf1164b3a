#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_STATE_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_STATE_ENGINE_H

// The base of every operator state: what an operator keeps from one execution
// to the next, one state per operator and evaluator (that is, per group). An
// operator makes it in CreateState; the evaluator creates it on first use and
// hands it out through CpxExpressionEvaluator_Engine::GetOperatorState, the
// one way to reach it. After a restart, the restore walk hands a state the
// records it wrote.
//
// Threads: used by the thread that executes (or restores) its evaluator only;
// plain count, no lock.

#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"

namespace qz {

class CpxPersistentMessageCache;
class CpxPersistentStorageBatch;
class CpxPersistentStorageManager;
class CpxPersistentStorageMessage_Put;

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperatorState_Engine : public QZMemoryObject, public PtrTarget_Basic {
 public:
  CpxExpressionOperatorState_Engine() = default;
  // A copy has its own count.
  CpxExpressionOperatorState_Engine(const CpxExpressionOperatorState_Engine&) = default;
  CpxExpressionOperatorState_Engine& operator=(const CpxExpressionOperatorState_Engine&) = default;
  ~CpxExpressionOperatorState_Engine() override = default;

  // Called before each restored record the state is handed, so possibly many
  // times; a state with persistent structures of its own takes the three on
  // the first call. Nothing here.
  virtual void InitializePersistence(PtrView<CpxPersistentStorageBatch> batch, PtrView<CpxPersistentMessageCache> cache,
                                     PtrView<CpxPersistentStorageManager> manager) {
    (void)batch;
    (void)cache;
    (void)manager;
  }
  // Takes a restored record whose key starts with the state's key; pos is the
  // position of the value-id block in that key. True when taken.
  virtual bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) = 0;
  // Back to the initial value: counts and sums zero, no value defined,
  // collections empty.
  virtual void ResetState() = 0;
};

}  // namespace qz

#endif
