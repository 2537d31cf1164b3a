#ifndef CPX_EXPRESSIONS_CPX_INTEGER_TYPE_CPX_INTEGER_RANDOM_H
#define CPX_EXPRESSIONS_CPX_INTEGER_TYPE_CPX_INTEGER_RANDOM_H

// "RandomInteger": a draw in [0, N) (N > 0; (N, 0] for N < 0, -1 for 0) from
// one fixed-seed generator shared by the whole process (seed 12345 at load).
// Not a security function: the sequence is the same in every process.

#include <cstdint>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

// One draw for the bound: advances `seed` (seed * 1103515245 + 12345 modulo
// 2^32) and gives k * 2^-31 * bound truncated, k = the seed's low 31 bits; a
// result equal to the bound becomes bound - 1. Pure.
QZ_EXPRESSIONS_EXPORT int CpxRandomDraw(uint32_t& seed, int bound);
// The process's seed: the one the next RandomInteger draw starts from.
// Thread-safe.
QZ_EXPRESSIONS_EXPORT uint32_t CpxRandomSeed();

}  // namespace qz

// Validation: one integer input, one integer output (3045). A null input gives
// null and leaves the sequence where it was. Thread-safe: the shared seed is
// replaced by compare-and-swap, so draws on many threads each take one step.
class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_Integer_Random_Engine : public ::qz::CpxTypedOperator_Engine {
 public:
  CpxExpressionOperator_Integer_Random_Engine(const std::string& name,
                                              const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,
                                              const ::qz::XmlQName& type)
      : ::qz::CpxTypedOperator_Engine(name, parent, type) {}
  CpxExpressionOperator_Integer_Random_Engine(const CpxExpressionOperator_Integer_Random_Engine& other) = default;
  CpxExpressionOperator_Integer_Random_Engine& operator=(const CpxExpressionOperator_Integer_Random_Engine& other) =
      default;
  static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::RandomIntegerOperatorType(); }

  void InsureValidParameters() const override;
  void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

 protected:
  ~CpxExpressionOperator_Integer_Random_Engine() override = default;
};

#endif
