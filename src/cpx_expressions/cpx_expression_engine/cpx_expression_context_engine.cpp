#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_preferences.h"

namespace qz {

CpxEvaluatorsHash::~CpxEvaluatorsHash() = default;

CpxExpressionContext_Engine::CpxExpressionContext_Engine(const std::string& name,
                                                         const Alias<CpxExpressionContextParent_Engine>& parent)
    : CpxExpressionContext(name, parent) {}

CpxExpressionContext_Engine::CpxExpressionContext_Engine(const CpxExpressionContext_Engine& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      CpxExpressionContext(other),
      m_single(other.m_single),
      m_hash(other.m_hash),
      m_grouped_count(other.m_grouped_count),
      m_persistent_manager(other.m_persistent_manager),
      m_persistent_batch(other.m_persistent_batch),
      m_persistent_cache(other.m_persistent_cache),
      m_persistent_key(other.m_persistent_key),
      m_host_key_values(other.m_host_key_values),
      m_variables(other.m_variables) {}

CpxExpressionContext_Engine& CpxExpressionContext_Engine::operator=(const CpxExpressionContext_Engine& other) {
  CpxExpressionContext::operator=(other);
  m_single = other.m_single;
  m_hash = other.m_hash;
  m_grouped_count = other.m_grouped_count;
  m_persistent_manager = other.m_persistent_manager;
  m_persistent_batch = other.m_persistent_batch;
  m_persistent_cache = other.m_persistent_cache;
  m_persistent_key = other.m_persistent_key;
  m_host_key_values = other.m_host_key_values;
  m_variables = other.m_variables;
  return *this;
}

CpxExpressionContext_Engine::~CpxExpressionContext_Engine() = default;

void CpxExpressionContext_Engine::Initialize() {
  Preference<unsigned long long> limit("Velmor/Expressions", "MaxOperatorExecutions", 100000000ULL);
  CpxExpressionEvaluator_Engine::SetMaxOperatorExecutions(limit.Get());
}

void CpxExpressionContext_Engine::Shutdown() {}

void CpxExpressionContext_Engine::InitializeEvaluators(PtrView<const CpxTuplesList> variables) {
  m_variables = Ptr<const CpxTuplesList>(variables.Get());
}

void CpxExpressionContext_Engine::InitializeEvaluators(PtrView<const CpxTuplesList> variables,
                                                       PtrView<CpxPersistentStorageBatch> batch,
                                                       const CpxPersistentStorageKey& key,
                                                       PtrView<CpxPersistentMessageCache> cache,
                                                       PtrView<CpxPersistentStorageManager> manager) {
  m_persistent_batch = Ptr<CpxPersistentStorageBatch>(batch.Get());
  m_persistent_manager = Ptr<CpxPersistentStorageManager>(manager.Get());
  m_persistent_cache = cache;
  CpxPersistentStorageKey contextKey(key, WritableBlocksBuffer::GetRealBlockSize(1));
  m_host_key_values = key.GetValuesNumber();
  contextKey.AppendTypedValue<bool>(bool(FindGroupingKey()));
  m_persistent_key.Swap(m_persistent_key, contextKey);
  m_grouped_count = 0;
  InitializeEvaluators(variables);
}

void CpxExpressionContext_Engine::ShutdownEvaluators() {
  m_variables.Reset();
  m_single.Reset();
  m_hash.Reset();
  m_persistent_batch.Reset();
  m_grouped_count = 0;
  m_persistent_key.RemoveAll();
}

void CpxExpressionContext_Engine::ResetEvaluators() {
  if (m_persistent_batch && m_persistent_cache) {
    if (m_hash) {
      for (const auto& entry : m_hash->GetMap()) m_persistent_cache->RemoveMessage(entry.first, m_persistent_batch);
    }
    Ptr<CpxPersistentStorageMessage_DelAll> del(new CpxPersistentStorageMessage_DelAll(m_persistent_key, 0));
    m_persistent_batch->AddStorageMessage(del);
  }
  m_single.Reset();
  m_hash.Reset();
  m_grouped_count = 0;
}

unsigned int CpxExpressionContext_Engine::GetGroupBySize() const { return m_hash ? m_grouped_count : 1; }

PtrView<const CpxTupleKey_Engine> CpxExpressionContext_Engine::FindGroupingKey() const {
  PtrView<const CpxTupleKey_Engine> key = FindGroupByKey();
  return key && !key->IsEmpty() ? key : PtrView<const CpxTupleKey_Engine>();
}

Ptr<CpxExpressionEvaluator_Engine> CpxExpressionContext_Engine::GetEvaluator(PtrView<CpxTuple> tuple) {
  PtrView<const CpxTupleKey_Engine> key = FindGroupingKey();
  if (key) return GetGroupEvaluator(key, tuple);
  if (!m_single) m_single = NewEvaluator(m_persistent_batch ? &m_persistent_key : nullptr);
  return m_single;
}

Ptr<CpxExpressionEvaluator_Engine> CpxExpressionContext_Engine::NewEvaluator(const CpxPersistentStorageKey* key) {
  Ptr<CpxExpressionEvaluator_Engine> evaluator(new CpxExpressionEvaluator_Engine(this));
  if (key != nullptr) evaluator->SetPersistentKey(m_persistent_batch, *key);
  evaluator->Prepare();
  return evaluator;
}

Ptr<CpxExpressionEvaluator_Engine> CpxExpressionContext_Engine::GetGroupEvaluator(PtrView<const CpxTupleKey_Engine> key,
                                                                                  PtrView<CpxTuple> tuple) {
  if (!tuple) {
    QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Tuple"; }
  }
  if (!m_hash) m_hash = new CpxEvaluatorsHash(key);
  CpxEvaluatorsHash::Map& map = m_hash->GetMap();
  Ptr<CpxTuple> groupTuple(tuple);
  auto entry = map.find(groupTuple);
  if (entry != map.end()) {
    Ptr<CpxExpressionEvaluator_Engine> evaluator = entry->second;
    if (evaluator->ChangeTuplesCount(tuple) == 0) {
      // The cache counts messages by identity: the entry's tuple is the one
      // it holds.
      if (m_persistent_batch && m_persistent_cache) m_persistent_cache->RemoveMessage(entry->first, m_persistent_batch);
      evaluator->SetCleanupOnExit(true);
      map.erase(entry);
      --m_grouped_count;
    }
    return evaluator;
  }
  // The group's first tuple stays the group's key: hosts never change a tuple
  // they handed in.
  const bool persistent = m_persistent_batch && m_persistent_cache;
  const unsigned long long id = persistent ? m_persistent_cache->AddMessage(tuple, m_persistent_batch) : 0;
  Ptr<CpxExpressionEvaluator_Engine> evaluator = InsertGroupEvaluator(key, groupTuple, persistent ? &id : nullptr);
  evaluator->ChangeTuplesCount(tuple);
  return evaluator;
}

Ptr<CpxExpressionEvaluator_Engine> CpxExpressionContext_Engine::InsertGroupEvaluator(
    PtrView<const CpxTupleKey_Engine> key, const Ptr<CpxTuple>& tuple, const unsigned long long* id) {
  Ptr<CpxExpressionEvaluator_Engine> evaluator(new CpxExpressionEvaluator_Engine(this));
  m_hash->GetMap().emplace(tuple, evaluator);
  ++m_grouped_count;
  evaluator->SetGroupByKey(key);
  if (id != nullptr) {
    CpxPersistentStorageKey evaluatorKey(m_persistent_key, WritableBlocksBuffer::GetRealBlockSize(8));
    evaluatorKey.AppendTypedValue<unsigned long long>(*id);
    evaluator->SetPersistentKey(m_persistent_batch, evaluatorKey);
  }
  evaluator->Prepare();
  return evaluator;
}

bool CpxExpressionContext_Engine::RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record) {
  const CpxPersistentStorageKey& recordKey = record->GetKey();
  const unsigned int n = m_host_key_values;
  const bool grouped = recordKey.GetTypedValue<bool>(n);
  PtrView<const CpxTupleKey_Engine> key = FindGroupingKey();
  if (key) {
    if (!grouped) {
      QZ_LOG_THROW(this, "Persistent data have no group by key but expression context '{Name}' does have it.", Error) {
        log["Name"] = GetName();
      }
    }
    const unsigned long long id = recordKey.GetTypedValue<unsigned long long>(n + 1);
    return RestoreGroupEvaluator(key, id)->RestoreFromPersistentStorage(record, n + 2);
  }
  if (grouped) {
    QZ_LOG_THROW(this, "Persistent data have group by key but expression context '{Name}' does not have it.", Error) {
      log["Name"] = GetName();
    }
  }
  // Keyed also without batch: records restored into it are the context's.
  if (!m_single) m_single = NewEvaluator(&m_persistent_key);
  return m_single->RestoreFromPersistentStorage(record, n + 1);
}

PtrView<CpxExpressionEvaluator_Engine> CpxExpressionContext_Engine::RestoreGroupEvaluator(
    PtrView<const CpxTupleKey_Engine> key, unsigned long long id) {
  // Resolved first: an unknown id makes nothing.
  Ptr<const CpxTuple> tuple = RestoreCachedTuple(m_persistent_cache, id);
  if (!m_hash) m_hash = new CpxEvaluatorsHash(key);
  CpxEvaluatorsHash::Map& map = m_hash->GetMap();
  // The map's keys are never changed (see GetGroupEvaluator).
  Ptr<CpxTuple> groupTuple(const_cast<CpxTuple*>(tuple.Get()));
  auto entry = map.find(groupTuple);
  if (entry != map.end()) {
    // The group holds its key tuple once: a later record of it gives back
    // the reference it took.
    m_persistent_cache->RemoveMessage(tuple, PtrView<CpxPersistentStorageBatch>());
    return entry->second;
  }
  return InsertGroupEvaluator(key, groupTuple, &id);
}

}  // namespace qz
