#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_CONTEXT_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_CONTEXT_ENGINE_H

// The compiled expression program of one "ExpressionContext" element (the
// document of cpx_expression_context.h over the runtime's bundle) and its
// evaluators: one for an ungrouped context, one per group-by key value for a
// grouped one. A host drives it so:
//
//   Ptr<CpxExpressionContext_Engine> context(new CpxExpressionContext_Engine("c", host));
//   context->XmlRead(reader);                    operators made by the operator factory
//   context->EnsureValid();
//   context->InitializeEvaluators(variables);    may be null
//   for each tuple:
//     Ptr<CpxExpressionEvaluator_Engine> e = context->GetEvaluator(tuple);
//     e->Reset(); e->Execute(now, inputs); ... e->GetOutputTuples() ...
//   (after an exception from Execute: context->ResetEvaluators())
//   context->ShutdownEvaluators();               before the last release: evaluators hold the context
//
// The context is grouped while its host returns a group-by key that is not
// empty (IsEmpty: no descriptor or no fields). A group's evaluator is made
// with the group's first tuple, which the context keeps as the group's key (a
// host never changes a tuple it handed in), counts the group's positive minus
// negative tuples, and is dropped when that count comes back to 0: the caller
// then holds the last reference, marked for clean-up.
//
// Persistence (InitializeEvaluators with a batch): the context key is the
// host's key followed by the grouped flag (bool); the single evaluator's key
// is the context key, a group's the context key and the message-cache id of
// the group's key tuple (unsigned 64-bit). Groups need the batch and a cache:
// a new group adds its key tuple to the cache, a group that ends removes it
// and its evaluator deletes its records when it goes. After a restart the
// host restores so:
//
//   context->InitializeEvaluators(variables, batch, hostKey, cache, manager);
//   cache->RestoreMessages();
//   MessageProcessor_PersistentStorage_Restore<CpxExpressionContext_Engine> p(context);
//   manager->GetMessages(&p, context->GetPersistentKey());
//   batch->StartBatch(); cache->RestoreMessagesFinalize(batch); batch->EndBatch(...);
//
// The restore runs inside the manager's read: nothing it calls may use the
// manager.
//
// Failures are logged at level Error and thrown as qz::ExceptionType: those of
// the document; "parent object is not set" (a context without host, from
// GetGroupByKey and so GetEvaluator); "{ObjectType} is not specified."
// ("Tuple") for a grouped GetEvaluator without tuple; those of the message
// cache and the storage records.
//
// Threads: a context and its evaluators are driven by one thread at a time;
// no lock. The count is atomic, so a context may be handed between threads.

#include <cstdint>
#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_parent_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_evaluator_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_types_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_containers_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_field_ref_engine.h"
#include "cpx_expressions/cpx_expression_engine/cpx_tuple_key_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple_list.h"
#include "qz_xml_parser/expression/cpx_expression_context.h"

namespace qz {

// The evaluators of a grouped context by group-by key value: hashing and
// equality read only the key's fields. Single thread.
class QZ_EXPRESSIONS_EXPORT CpxEvaluatorsHash : public PtrTarget_Basic, public QZMemoryObject {
 public:
  using Map = CpxTuple_HashMap_Engine<Ptr<CpxExpressionEvaluator_Engine>>;

  static constexpr unsigned int kInitialBuckets = 100;

  explicit CpxEvaluatorsHash(PtrView<const CpxTupleKey_Engine> key) : m_map(key, kInitialBuckets) {}
  ~CpxEvaluatorsHash() override;

  Map& GetMap() { return m_map; }
  const Map& GetMap() const { return m_map; }

 private:
  Map m_map;
};

class QZ_EXPRESSIONS_EXPORT CpxExpressionContext_Engine : public CpxExpressionContext<CpxExpressionTypes_Engine> {
 public:
  explicit CpxExpressionContext_Engine(
      const std::string& name = std::string(),
      const Alias<CpxExpressionContextParent_Engine>& parent = Alias<CpxExpressionContextParent_Engine>());
  // The document (members shared) and the runtime part: the copy shares the
  // evaluators and the variable tuples with the source.
  CpxExpressionContext_Engine(const CpxExpressionContext_Engine& other);
  CpxExpressionContext_Engine& operator=(const CpxExpressionContext_Engine& other);

  // The library's start and end: read the preferences of the runtime.
  static void Initialize();
  static void Shutdown();

  // Takes the host's variable tuples (may be null) for every evaluator.
  void InitializeEvaluators(PtrView<const CpxTuplesList> variables);
  // The same with persistence: keeps the batch (null: nothing is written)
  // and the manager, borrows the cache (it must outlive the context's use of
  // it), and makes the context key of the host's key and the grouped flag.
  // Existing evaluators stay as they are: call it before the first
  // GetEvaluator. Throws "parent object is not set" without host.
  void InitializeEvaluators(PtrView<const CpxTuplesList> variables, PtrView<CpxPersistentStorageBatch> batch,
                            const CpxPersistentStorageKey& key, PtrView<CpxPersistentMessageCache> cache,
                            PtrView<CpxPersistentStorageManager> manager);
  // Drops the variable tuples, every evaluator and the batch, and empties
  // the context key; the manager and the cache stay.
  void ShutdownEvaluators();
  // Forgets every evaluator; those still held live on with their holders.
  // With a batch and a cache, every group's key tuple leaves the cache and a
  // DelAll of the context key is queued: every group and its records go.
  void ResetEvaluators();

  // The evaluator of the tuple's group: the one evaluator of an ungrouped
  // context (the tuple may then be null), made and prepared on first use. In a
  // grouped context a new key value makes a prepared evaluator, and each call
  // counts the tuple into its group (ChangeTuplesCount); a group whose count
  // comes back to 0 is dropped and its evaluator returned marked for clean-up.
  // Throws "{ObjectType} is not specified." ("Tuple") for a grouped context
  // without tuple.
  Ptr<CpxExpressionEvaluator_Engine> GetEvaluator(PtrView<CpxTuple> tuple);

  // The host's group-by key, or null. Throws "parent object is not set"
  // without host.
  Ptr<const CpxTupleKey_Engine> GetGroupByKey() const { return Ptr<const CpxTupleKey_Engine>(FindGroupByKey()); }
  // The number of groups once a grouped context has had a tuple, else 1.
  unsigned int GetGroupBySize() const;
  const Ptr<const CpxTuplesList>& GetVariableTuples() const { return m_variables; }

  // What InitializeEvaluators was given (borrowed; null without).
  const CpxPersistentStorageKey& GetPersistentKey() const { return m_persistent_key; }
  PtrView<CpxPersistentStorageBatch> GetPersistentBatch() const {
    return PtrView<CpxPersistentStorageBatch>(m_persistent_batch.Get());
  }
  PtrView<CpxPersistentMessageCache> GetPersistentCache() const { return m_persistent_cache; }
  PtrView<CpxPersistentStorageManager> GetPersistentManager() const {
    return PtrView<CpxPersistentStorageManager>(m_persistent_manager.Get());
  }

  // Applies one stored record under the context key to the evaluator it
  // belongs to, making that evaluator (and for a group, restoring its key
  // tuple from the cache's restore window) when it is the first record of
  // its group; returns what the evaluator's restore answers (true: go on).
  // Restore counts no tuple and writes nothing. Throws the block failures;
  // "Persistent data have no group by key but expression context '{Name}'
  // does have it." and "Persistent data have group by key but expression
  // context '{Name}' does not have it." when the record's grouped flag is not
  // the context's; "cannot find message_id" ("message_id") for a group
  // whose key tuple cannot be found (no cache, no restore window, unknown
  // id), before anything is made; then the evaluator's failures.
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record);

 protected:
  ~CpxExpressionContext_Engine() override;

 private:
  // The key when it makes the context grouped, else null; no count taken.
  PtrView<const CpxTupleKey_Engine> FindGroupingKey() const;
  PtrView<const CpxTupleKey_Engine> FindGroupByKey() const { return this->GetParent()->GetContextGroupByKey(); }
  Ptr<CpxExpressionEvaluator_Engine> GetGroupEvaluator(PtrView<const CpxTupleKey_Engine> key, PtrView<CpxTuple> tuple);

  // A new evaluator of the context, keyed (with the batch) and prepared.
  Ptr<CpxExpressionEvaluator_Engine> NewEvaluator(const CpxPersistentStorageKey* key);
  // A new prepared evaluator of a group in the hash under the tuple; with an
  // id, keyed by the context key and the id (with the batch).
  Ptr<CpxExpressionEvaluator_Engine> InsertGroupEvaluator(PtrView<const CpxTupleKey_Engine> key,
                                                          const Ptr<CpxTuple>& tuple, const unsigned long long* id);
  // The evaluator of the group whose key tuple the cache holds under id.
  PtrView<CpxExpressionEvaluator_Engine> RestoreGroupEvaluator(PtrView<const CpxTupleKey_Engine> key,
                                                               unsigned long long id);

  Ptr<CpxExpressionEvaluator_Engine> m_single;
  Ptr<CpxEvaluatorsHash> m_hash;
  uint32_t m_grouped_count = 0;
  Ptr<CpxPersistentStorageManager> m_persistent_manager;
  Ptr<CpxPersistentStorageBatch> m_persistent_batch;
  PtrView<CpxPersistentMessageCache> m_persistent_cache;
  CpxPersistentStorageKey m_persistent_key;
  uint32_t m_host_key_values = 0;
  Ptr<const CpxTuplesList> m_variables;
};

}  // namespace qz

#endif
