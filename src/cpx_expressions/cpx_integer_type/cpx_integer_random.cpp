#include "cpx_expressions/cpx_integer_type/cpx_integer_random.h"

#include <atomic>

#include "qz_system/qz_factory.h"

namespace qz {
namespace {

std::atomic<uint32_t> g_seed{12345};

}  // namespace

int CpxRandomDraw(uint32_t& seed, int bound) {
  seed = seed * 1103515245u + 12345u;
  const uint32_t k = seed & 0x7fffffffu;
  const double r = static_cast<double>(k) * (1.0 / 2147483648.0) * static_cast<double>(bound);
  // |r| < |bound|, so the truncation fits.
  const int t = static_cast<int>(r);
  return t == bound ? bound - 1 : t;
}

uint32_t CpxRandomSeed() { return g_seed.load(std::memory_order_relaxed); }

}  // namespace qz

void CpxExpressionOperator_Integer_Random_Engine::InsureValidParameters() const {
  const qz::XmlQName integer = qz::CpxTupleField_Integer::GetTupleFieldType();
  InsureBounds(integer, 1, 1, integer, integer.GetLocalName(), "integer", false);
}

void CpxExpressionOperator_Integer_Random_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                          unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  int bound = 0;
  if (!ReadInput<qz::CpxTupleField_Integer>(evaluator, 0, bound)) return output.Clear();
  uint32_t seed = qz::g_seed.load(std::memory_order_relaxed);
  uint32_t next = 0;
  int value = 0;
  do {
    next = seed;
    value = qz::CpxRandomDraw(next, bound);
  } while (!qz::g_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  output.Set<qz::CpxTupleField_Integer>(value);
}
