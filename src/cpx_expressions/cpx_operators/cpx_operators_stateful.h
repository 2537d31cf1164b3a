#ifndef CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_STATEFUL_H
#define CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_STATEFUL_H

// The operators that keep a state per evaluator (that is, per group):
//
//   "CountAccumulator"      integer output 0 = the number of tuples whose
//                           input 0 has a value (positive +1, negative -1)
//   "CountRowsAccumulator"  integer output 0 = the number of tuples
//
// Both take exactly one input of any type and one integer output. With a
// persistence batch on the evaluator, every change of a count puts one record
// (value id 0, the count as a 4-byte int) into the batch; a restart restores
// the count from it.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
// validation as the other operators; "Negative count should never happen!"
// for a negative tuple at count 0 and "Count overflow should never happen!"
// for a positive one at the largest int ("m_counter", "method"), both leaving
// the count and the output as they were;
// QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE ("Type",
// "Operator") for a restored record of another value id.
//
// Threads: a state belongs to its evaluator; the operators keep nothing else.

#include "cpx_expressions/cpx_operators/cpx_operators.h"

namespace qzi {

using qz::CpxExpressionOperatorState_Engine;
using qz::CpxPersistentStorageBatch;
using qz::CpxPersistentStorageMessage_Put;
using qz::Ptr;

// What both counters share: the count and its record.
class QZ_EXPRESSIONS_EXPORT CpxCounterState_Engine : public CpxExpressionOperatorState_Engine {
 public:
  // `method` and `operatorName` name the operator in messages.
  CpxCounterState_Engine(const char* method, const char* operatorName)
      : m_method(method), m_operator(operatorName) {}

  int GetCounter() const { return m_counter; }
  // One up (down); with a batch, puts the new count. Returns the new count;
  // throws the overflow (negative count) failure, changing nothing.
  int IncrementCounter(PtrView<CpxPersistentStorageBatch> batch);
  int DecrementCounter(PtrView<CpxPersistentStorageBatch> batch);

  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override;
  void ResetState() override { m_counter = 0; }

 private:
  void Save(PtrView<CpxPersistentStorageBatch> batch) const;

  const char* m_method;
  const char* m_operator;
  int m_counter = 0;
};

// The operator frame of both counters; CountsRows false counts values.
template <bool CountsRows>
class QZ_EXPRESSIONS_EXPORT CpxCountOperator_Engine : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  void InsureValidParameters() const override;
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;
  Ptr<CpxExpressionOperatorState_Engine> CreateState() const override;

 protected:
  ~CpxCountOperator_Engine() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_Accumulator_Count_Engine final
    : public CpxCountOperator_Engine<false> {
 public:
  class CpxExpressionOperatorState_Engine_Accumulator_Count final : public CpxCounterState_Engine {
   public:
    CpxExpressionOperatorState_Engine_Accumulator_Count() : CpxCounterState_Engine("Accumulator_Count", "Count") {}
  };

  using CpxCountOperator_Engine<false>::CpxCountOperator_Engine;
  static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::CountAccumulatorOperatorType(); }

 protected:
  ~CpxExpressionOperator_Accumulator_Count_Engine() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_Accumulator_CountRows_Engine final
    : public CpxCountOperator_Engine<true> {
 public:
  class CpxExpressionOperatorState_Engine_Accumulator_CountRows final : public CpxCounterState_Engine {
   public:
    CpxExpressionOperatorState_Engine_Accumulator_CountRows()
        : CpxCounterState_Engine("Accumulator_CountRows", "CountRows") {}
  };

  using CpxCountOperator_Engine<true>::CpxCountOperator_Engine;
  static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::CountRowsAccumulatorOperatorType(); }

 protected:
  ~CpxExpressionOperator_Accumulator_CountRows_Engine() override = default;
};

}  // namespace qzi

#endif
