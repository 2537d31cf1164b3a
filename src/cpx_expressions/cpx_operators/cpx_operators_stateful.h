#ifndef CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_STATEFUL_H
#define CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_STATEFUL_H

// The operators that keep a state per evaluator (that is, per group):
//
//   "CountAccumulator"      integer output 0 = the number of tuples whose
//                           input 0 has a value (positive +1, negative -1)
//   "CountRowsAccumulator"  integer output 0 = the number of tuples
//   "Prev"                  output 0 = input 0's field in the n-th previous
//                           positive tuple of the group (n = integer input 1;
//                           0: the current tuple); null before there is one
//   "GetPrevTimestamp"      time output 0 = the timestamp of that tuple (n = 0
//                           answers as n = 1; null before there is one)
//
// The counters take exactly one input of any type and one integer output.
// With a persistence batch on the evaluator, every change of a count puts one
// record (value id 0, the count as a 4-byte int) into the batch; a restart
// restores the count from it.
//
// The previous-value operators read n once per group (at the first execution
// that finds a value in input 1; without one they write null and record
// nothing) and keep a history of at most n entries per group, newest first,
// each numbered in sequence from 1. Negative tuples are answered, never
// recorded. Records of a history, with persistence:
//   Prev               value id 1 + sequence (8 bytes big-endian) -> the
//                      message cache's id of the kept tuple (the tuple itself
//                      is stored once by the cache)
//   GetPrevTimestamp   value id 0 + sequence (8 bytes) -> the timestamp;
//                      value id 1 -> the last sequence number
// An entry that falls out of a full history is deleted. Records restored in
// any order rebuild the history in sequence order, and numbering resumes after
// the largest restored number.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
// validation as the other operators; "Negative count should never happen!"
// for a negative tuple at count 0 and "Count overflow should never happen!"
// for a positive one at the largest int ("m_counter", "method"), both leaving
// the count and the output as they were; "Constant index in Prev() is < 0!
// MUST be non-negative!" (and "... GetPrevTimstampStack() ...") for a
// negative index, nothing recorded nor written, the index read again next
// time; validation of the previous-value operators: 2 inputs (a plain text
// "Prev(): Expected 2 parameters got {number} parameters" is logged first),
// QZ_SERVER_EXPRESSION_CANT_GET_INTEGER_INDEX ("class_name") for a non-integer
// input 1, QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE
// ("type_name") for an output of another type than input 0's (Prev) or not
// time (GetPrevTimestamp);
// QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE ("Type",
// "Operator") for a restored record of another value id, or a
// GetPrevTimestamp entry numbered 0 ("Type" "SquenceNumber", "value").
//
// Threads: a state belongs to its evaluator; the operators keep nothing else.

#include <cstdint>

#include "cpx_expressions/cpx_operators/cpx_operator_state_persistence.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_system/qz_memory_containers.h"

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

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_Prev_Engine final : public CpxExpressionOperator_Engine {
 public:
  class QZ_EXPRESSIONS_EXPORT CpxExpressionOperatorState_Engine_Accumulator_Prev final
      : public CpxExpressionOperatorState_Engine {
   public:
    using Element = qz::StoredElementsPersistence::Element;
    using History = qz::StoredElementsPersistence::Elements;

    // Binds the history's records to the state key + value id 1, the batch
    // and the cache, once; later calls do nothing. The manager is not used.
    void InitializePersistence(PtrView<CpxPersistentStorageBatch> batch, PtrView<qz::CpxPersistentMessageCache> cache,
                               PtrView<qz::CpxPersistentStorageManager> manager) override;
    // Takes one kept tuple back into its place by sequence number.
    bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override;
    // Empties the history (with persistence: lets the cache go of its tuples
    // and deletes all its records).
    void ResetState() override;

    // Records a positive tuple: drops the oldest entry of a full history, then
    // puts the tuple at the front under the next sequence number.
    void AddTuple(Ptr<const qz::CpxTuple> tuple);
    // The n-th previous recorded tuple; null for n = 0 or a short history.
    Ptr<const qz::CpxTuple> GetPreviousTuple() const;

    const History& GetHistory() const { return m_history; }
    unsigned long long GetLastSequence() const { return m_last_sequence; }
    bool IsInitialized() const { return m_initialized; }
    bool IsPersistencePrepared() const { return m_persistence_prepared; }
    // Keeps n and the position of input 0's field; the state is initialised.
    void Initialize(uint32_t index, uint32_t fieldPos);
    uint32_t GetFieldPos() const { return m_field_pos; }
    uint32_t GetIndex() const { return m_index; }

   private:
    History m_history;
    qz::StoredElementsPersistence m_persistence;
    unsigned long long m_last_sequence = 0;
    uint32_t m_index = 0;
    bool m_persistence_prepared = false;
    qz::CpxPersistentStorageKey m_element_prefix;
    bool m_initialized = false;
    uint32_t m_field_pos = 0;
  };

  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::PrevOperatorType(); }
  void InsureValidParameters() const override;
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;
  Ptr<CpxExpressionOperatorState_Engine> CreateState() const override;

 protected:
  ~CpxExpressionOperator_Prev_Engine() override = default;
};

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_GetPrevTimestamp_Engine final : public CpxExpressionOperator_Engine {
 public:
  class QZ_EXPRESSIONS_EXPORT CpxExpressionOperatorState_Engine_Accumulator_GetPrevTimestamp final
      : public CpxExpressionOperatorState_Engine {
   public:
    // Sequence number -> timestamp (microseconds); the smallest is the oldest.
    using History = qz::QZMemoryMap<unsigned long long, long long>;

    // Value id 1: the last sequence number; value id 0: one entry (a number 0
    // fails, as does any other value id).
    bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override;
    // Empties the history; writes nothing.
    void ResetState() override { m_history.clear(); }

    // Records a positive tuple's timestamp, dropping the oldest entry of a
    // full history; with a batch, deletes the dropped entry's record and puts
    // the new entry and the last sequence number.
    void AddTimestamp(PtrView<CpxPersistentStorageBatch> batch, long long timestamp);

    const History& GetHistory() const { return m_history; }
    unsigned long long GetLastSequence() const { return m_last_sequence; }
    // 0 until read (and while input 1 reads 0).
    uint32_t GetIndex() const { return m_index; }
    void SetIndex(uint32_t index) { m_index = index; }

   private:
    History m_history;
    uint32_t m_index = 0;
    unsigned long long m_last_sequence = 0;
  };

  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::GetPrevTimestampOperatorType(); }
  void InsureValidParameters() const override;
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;
  Ptr<CpxExpressionOperatorState_Engine> CreateState() const override;

 protected:
  ~CpxExpressionOperator_GetPrevTimestamp_Engine() override = default;
};

}  // namespace qzi

#endif
