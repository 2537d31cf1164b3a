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
      m_variables(other.m_variables) {}

CpxExpressionContext_Engine& CpxExpressionContext_Engine::operator=(const CpxExpressionContext_Engine& other) {
  CpxExpressionContext::operator=(other);
  m_single = other.m_single;
  m_hash = other.m_hash;
  m_grouped_count = other.m_grouped_count;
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

void CpxExpressionContext_Engine::ShutdownEvaluators() {
  m_variables.Reset();
  m_single.Reset();
  m_hash.Reset();
  m_grouped_count = 0;
}

void CpxExpressionContext_Engine::ResetEvaluators() {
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
  if (!m_single) {
    Ptr<CpxExpressionEvaluator_Engine> evaluator(new CpxExpressionEvaluator_Engine(this));
    evaluator->Prepare();
    m_single = evaluator;
  }
  return m_single;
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
      evaluator->SetCleanupOnExit(true);
      map.erase(entry);
      --m_grouped_count;
    }
    return evaluator;
  }
  Ptr<CpxExpressionEvaluator_Engine> evaluator(new CpxExpressionEvaluator_Engine(this));
  evaluator->SetGroupByKey(key);
  evaluator->Prepare();
  // The group's first tuple stays the group's key: hosts never change a tuple
  // they handed in.
  map.emplace(groupTuple, evaluator);
  ++m_grouped_count;
  evaluator->ChangeTuplesCount(tuple);
  return evaluator;
}

}  // namespace qz
