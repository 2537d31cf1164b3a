#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_STATES_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_STATES_H

// The per-group states of the accumulator templates and of Threshold, over
// the family's value type T. Each accumulator template names its state
// CpxExpressionOperatorState_Engine_Accumulator_<Name>
// (cpx_expression_operators_accumulators.h).
//
// A state changes through AddValue (a positive tuple) and RemoveValue (a
// negative one); with a batch, each change then puts its records into it.
// A removal checks first and changes nothing, and writes nothing, when it
// fails. GetResult gives false where the result is null.
//
// Records (value id -> content; "counts" are count records, one per value
// held: key + the value, value = its multiplicity, deleted at 0):
//
//   Min, MinDistinct       0 counts
//   Max, MaxDistinct       1 counts
//   Sum                    0 sum (T), 1 zero count (T), 2 value added (bool)
//   SumDistinct            0 counts, 1 sum (T), 2 zero count (T), 3 value added
//   CountDistinct          0 distinct count (int), 1 counts
//   Avg                    0 sum (double), 1 count (unsigned)
//   AvgDistinct            0 counts, 1 sum (double), 2 count (T)
//   MeanDeviation(Distinct)      0 count (unsigned), 1 sum (double), 2 counts
//   StandardDeviation(Distinct)  as MeanDeviation, 3 sum of squares
//   Median(Distinct)       0 counts (Median keeps them only with a batch)
//   Threshold              0 previous value (T), 1 has previous (bool)
//   Last                   none; it takes every record and reads nothing
//
// Restore sets each field from its own record (sums are never recomputed
// from counts); Median rebuilds its sorted values from the counts. A value id
// the state does not write throws
// QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE ("Type",
// "Operator"); a removal of a value not held throws
// QZ_SERVER_EXTRA_NEGATIVE_TUPLE_REMOVE_REQUEST ("elem", "method").
//
// Threads: a state belongs to one evaluator; no lock.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operator_traits.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_system/qz_memory_containers.h"

namespace qz {

// The names a state gives in its failures: "method" of a removal of a value
// not held and of a removal from an empty state, "Operator" of a record it
// does not write.
struct CpxStateNames {
  const char* missing;
  const char* empty;
  const char* operatorName;
};

constexpr CpxStateNames CpxAccumulatorStateNames(CpxOperation operation) {
  switch (operation) {
    case CpxOperation::kAccumulatorMin: return {"Accumulator_Min", "Accumulator_Min", "Min"};
    case CpxOperation::kAccumulatorMinDistinct:
      return {"Accumulator_MinDistinct", "Accumulator_MinDistinct", "MinDistinct"};
    case CpxOperation::kAccumulatorMax: return {"Accumulator_Max", "Accumulator_Max", "Max"};
    case CpxOperation::kAccumulatorMaxDistinct:
      return {"Accumulator_MaxDistinct", "Accumulator_MaxDistinct", "MaxDistinct"};
    case CpxOperation::kAccumulatorSum: return {"Accumulator_Sum", "Accumulator_Sum", "Sum"};
    case CpxOperation::kAccumulatorSumDistinct:
      return {"Accumulator_SumDistinct", "Accumulator_SumDistinct", "SumDistinct"};
    case CpxOperation::kAccumulatorCountDistinct:
      return {"Accumulator_CountDistinct", "Accumulator_CountDistinct", "CountDistinct"};
    case CpxOperation::kAccumulatorAvg: return {"AvgAccumulator", "AvgAccumulator", "Avg"};
    case CpxOperation::kAccumulatorAvgDistinct: return {"AvgDistinct", "AvgDistinct", "AvgDistinct"};
    case CpxOperation::kAccumulatorMeanDeviation: return {"MeanDeviation", "MeanDeviation", "MeanDeviation"};
    case CpxOperation::kAccumulatorMeanDeviationDistinct:
      return {"MeanDeviation", "MeanDeviation", "MeanDeviationDistinct"};
    case CpxOperation::kAccumulatorStandardDeviation:
      return {"StandardDeviation", "Accumulator_StandardDeviation", "StandardDeviation"};
    case CpxOperation::kAccumulatorStandardDeviationDistinct:
      return {"Accumulator_StandardDeviation_Deviation", "Accumulator_StandardDeviation_Distinct",
              "StandardDeviationDistinct"};
    case CpxOperation::kAccumulatorMedian: return {"Median", "Median", "Median"};
    case CpxOperation::kAccumulatorMedianDistinct: return {"MedianDistinct", "MedianDistinct", "MedianDistinct"};
    default: return {"Last", "Last", "Last"};
  }
}

// Logs and throws QZ_SERVER_EXTRA_NEGATIVE_TUPLE_REMOVE_REQUEST.
[[noreturn]] QZ_EXPRESSIONS_EXPORT void CpxThrowValueNotHeld(const std::string& elem, const char* method);

// a + b in double, rounded once: 64-bit values are added exactly first.
template <class T>
double CpxExactSum(const T& a, const T& b) {
  if constexpr (std::is_integral_v<T> && sizeof(T) > 4) {
    __extension__ using Wide = __int128;
    return static_cast<double>(static_cast<Wide>(a) + static_cast<Wide>(b));
  } else {
    return static_cast<double>(a) + static_cast<double>(b);
  }
}

// The multiplicity of each value held; an entry lives while its count is at
// least 1. Its first entry is the smallest value (the largest with
// std::greater).
template <class T, class Compare = std::less<T>>
class CpxValueCounts : public QZMemoryMap<T, unsigned int, Compare> {
 public:
  using iterator = typename QZMemoryMap<T, unsigned int, Compare>::iterator;

  // One copy more; the count after.
  unsigned int CountUp(const T& value) { return ++(*this)[value]; }
  // One copy less of a held entry; the count after (0: the entry is gone).
  unsigned int CountDown(iterator entry) {
    if (entry->second < 2) {
      this->erase(entry);
      return 0;
    }
    return --entry->second;
  }
  // A restored count: replaces the entry's (0 removes it).
  void SetCount(const T& value, unsigned int count) {
    if (count == 0) {
      this->erase(value);
    } else {
      (*this)[value] = count;
    }
  }
};

// What the accumulator states share: their names and the count records.
template <class T, CpxOperation Op>
class CpxAccumulatorState_Engine : public CpxExpressionOperatorState_Engine {
 protected:
  static constexpr CpxStateNames kNames = CpxAccumulatorStateNames(Op);
  using Batch = PtrView<CpxPersistentStorageBatch>;
  using Record = PtrView<CpxPersistentStorageMessage_Put>;

  [[noreturn]] static void ThrowNotHeld(const T& value, const char* method) {
    CpxThrowValueNotHeld(std::to_string(value), method);
  }
  [[noreturn]] static void ThrowWrongId(int id) { ThrowWrongValueType(id, kNames.operatorName); }
  // One copy less of a held value; the count after. A value not held throws.
  template <class Counts>
  static unsigned int TakeOne(Counts& counts, const T& value) {
    const auto entry = counts.find(value);
    if (entry == counts.end()) ThrowNotHeld(value, kNames.missing);
    return counts.CountDown(entry);
  }
  // The count record of the value, or its deletion at 0.
  void SaveCount(Batch batch, int id, const T& value, unsigned int count) const {
    if (count == 0) {
      EraseCountValue<T>(batch, id, value);
    } else {
      SaveCountValue<T>(batch, id, value, count);
    }
  }
  // A count record into counts.
  template <class Counts>
  void RestoreCount(Record record, unsigned int pos, int id, Counts& counts) const {
    unsigned int count = 0;
    const T value = LoadCountValue<T>(record, pos, id, count);
    counts.SetCount(value, count);
  }
};

// ---- Last: the value of the last positive tuple, in memory only.
template <class T, CpxOperation Op>
class CpxLastState_Engine : public CpxAccumulatorState_Engine<T, Op> {
 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put>, unsigned int) override { return true; }
  void ResetState() override { m_has_value = false; }

  void AddValue(PtrView<CpxPersistentStorageBatch>, const T& value) {
    m_value = value;
    m_has_value = true;
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch>, const T&) {}
  bool GetResult(T& result) const {
    result = m_value;
    return m_has_value;
  }

 private:
  T m_value{};
  bool m_has_value = false;
};

// ---- Min, MinDistinct, Max, MaxDistinct: the first of the values held.
template <class T, CpxOperation Op>
class CpxExtremeState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;
  static constexpr bool kLargest = Op == CpxOperation::kAccumulatorMax || Op == CpxOperation::kAccumulatorMaxDistinct;
  static constexpr int kCounts = kLargest ? 1 : 0;

 public:
  using Counts = CpxValueCounts<T, std::conditional_t<kLargest, std::greater<T>, std::less<T>>>;

  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    if (id != kCounts) Base::ThrowWrongId(id);
    this->RestoreCount(record, pos, id, m_counts);
    return true;
  }
  void ResetState() override { m_counts.clear(); }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = m_counts.CountUp(value);
    if (batch) this->template SaveCountValue<T>(batch, kCounts, value, count);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = Base::TakeOne(m_counts, value);
    if (batch) this->SaveCount(batch, kCounts, value, count);
  }
  bool GetResult(T& result) const {
    if (m_counts.empty()) return false;
    result = m_counts.begin()->first;
    return true;
  }
  const Counts& GetCounts() const { return m_counts; }

 private:
  Counts m_counts;
};

// ---- Sum: wraps around; stays defined (0) once a value was added.
template <class T, CpxOperation Op>
class CpxSumState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: m_sum = this->template LoadValue<T>(record, pos, id); break;
      case 1: m_zero_count = this->template LoadValue<T>(record, pos, id); break;
      case 2: m_value_added = this->template LoadValue<bool>(record, pos, id); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_sum = T{};
    m_zero_count = T{};
    m_value_added = false;
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    m_sum = CpxValueTraits<T>::Add(m_sum, value);
    m_value_added = true;
    if (value == T{}) ++m_zero_count;
    if (!batch) return;
    this->template SaveValue<T>(batch, 0, m_sum);
    this->template SaveValue<T>(batch, 1, m_zero_count);
    this->template SaveValue<bool>(batch, 2, m_value_added);
  }
  // A zero never added is found by its count; another value is not.
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    if (value == T{} && m_zero_count <= T{}) Base::ThrowNotHeld(value, Base::kNames.missing);
    m_sum = CpxValueTraits<T>::Subtract(m_sum, value);
    if (value == T{}) --m_zero_count;
    if (!batch) return;
    this->template SaveValue<T>(batch, 0, m_sum);
    this->template SaveValue<T>(batch, 1, m_zero_count);
  }
  bool GetResult(T& result) const {
    result = m_sum;
    return m_value_added || m_sum != T{} || m_zero_count != T{};
  }

 private:
  T m_sum{};
  T m_zero_count{};
  bool m_value_added = false;
};

// ---- SumDistinct: each value held enters the sum once.
template <class T, CpxOperation Op>
class CpxSumDistinctState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: this->RestoreCount(record, pos, id, m_counts); break;
      case 1: m_sum = this->template LoadValue<T>(record, pos, id); break;
      case 2: m_zero_count = this->template LoadValue<T>(record, pos, id); break;
      case 3: m_value_added = this->template LoadValue<bool>(record, pos, id); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_sum = T{};
    m_zero_count = T{};
    m_counts.clear();
    m_value_added = false;
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    if (value == T{}) ++m_zero_count;
    const unsigned int count = m_counts.CountUp(value);
    if (count == 1) {
      m_value_added = true;
      m_sum = CpxValueTraits<T>::Add(m_sum, value);
    }
    if (!batch) return;
    this->template SaveCountValue<T>(batch, 0, value, count);
    if (count == 1) this->template SaveValue<T>(batch, 1, m_sum);
    this->template SaveValue<T>(batch, 2, m_zero_count);
    if (count == 1) this->template SaveValue<bool>(batch, 3, m_value_added);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const auto entry = m_counts.find(value);
    if (entry == m_counts.end() || (value == T{} && m_zero_count <= T{}))
      Base::ThrowNotHeld(value, Base::kNames.missing);
    if (value == T{}) --m_zero_count;
    const unsigned int count = m_counts.CountDown(entry);
    if (count == 0) m_sum = CpxValueTraits<T>::Subtract(m_sum, value);
    if (!batch) return;
    this->SaveCount(batch, 0, value, count);
    if (count == 0) this->template SaveValue<T>(batch, 1, m_sum);
    this->template SaveValue<T>(batch, 2, m_zero_count);
  }
  bool GetResult(T& result) const {
    result = m_sum;
    return m_value_added || m_sum != T{} || m_zero_count != T{};
  }

 private:
  T m_sum{};
  T m_zero_count{};
  CpxValueCounts<T> m_counts;
  bool m_value_added = false;
};

// ---- CountDistinct: the number of values held, never null.
template <class T, CpxOperation Op>
class CpxCountDistinctState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: m_distinct_count = this->template LoadValue<int>(record, pos, id); break;
      case 1: this->RestoreCount(record, pos, id, m_counts); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_counts.clear();
    m_distinct_count = 0;
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = m_counts.CountUp(value);
    if (count == 1) ++m_distinct_count;
    if (!batch) return;
    this->template SaveCountValue<T>(batch, 1, value, count);
    this->template SaveValue<int>(batch, 0, m_distinct_count);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = Base::TakeOne(m_counts, value);
    if (count == 0) --m_distinct_count;
    if (!batch) return;
    this->SaveCount(batch, 1, value, count);
    if (count == 0) this->template SaveValue<int>(batch, 0, m_distinct_count);
  }
  bool GetResult(int& result) const {
    result = m_distinct_count;
    return true;
  }

 private:
  CpxValueCounts<T> m_counts;
  int m_distinct_count = 0;
};

// ---- Avg: a running sum and count.
template <class T, CpxOperation Op>
class CpxAvgState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: m_sum = this->template LoadValue<double>(record, pos, id); break;
      case 1: m_count = this->template LoadValue<unsigned int>(record, pos, id); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_sum = 0.0;
    m_count = 0;
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    ++m_count;
    m_sum += static_cast<double>(value);
    Save(batch);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    if (m_count == 0) Base::ThrowNotHeld(value, Base::kNames.empty);
    --m_count;
    m_sum -= static_cast<double>(value);
    Save(batch);
  }
  bool GetResult(double& result) const {
    if (m_count == 0) return false;
    result = m_sum / static_cast<double>(m_count);
    return true;
  }

 private:
  void Save(PtrView<CpxPersistentStorageBatch> batch) const {
    if (!batch) return;
    this->template SaveValue<double>(batch, 0, m_sum);
    this->template SaveValue<unsigned int>(batch, 1, m_count);
  }

  double m_sum = 0.0;
  unsigned int m_count = 0;
};

// ---- AvgDistinct: the mean of the values held, each once. The count has
// the width of T.
template <class T, CpxOperation Op>
class CpxAvgDistinctState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: this->RestoreCount(record, pos, id, m_counts); break;
      case 1: m_sum = this->template LoadValue<double>(record, pos, id); break;
      case 2: m_count = this->template LoadValue<T>(record, pos, id); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_count = T{};
    m_sum = 0.0;
    m_counts.clear();
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = m_counts.CountUp(value);
    if (count == 1) {
      ++m_count;
      m_sum += static_cast<double>(value);
    }
    Save(batch, value, count);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = Base::TakeOne(m_counts, value);
    if (count == 0) {
      --m_count;
      m_sum -= static_cast<double>(value);
    }
    Save(batch, value, count);
  }
  bool GetResult(double& result) const {
    if (m_count <= T{}) return false;
    result = m_sum / static_cast<double>(m_count);
    return true;
  }

 private:
  void Save(PtrView<CpxPersistentStorageBatch> batch, const T& value, unsigned int count) const {
    if (!batch) return;
    this->SaveCount(batch, 0, value, count);
    this->template SaveValue<double>(batch, 1, m_sum);
    this->template SaveValue<T>(batch, 2, m_count);
  }

  T m_count{};
  double m_sum = 0.0;
  CpxValueCounts<T> m_counts;
};

// ---- MeanDeviation(Distinct): the mean absolute deviation from the mean,
// over every copy held (over each value once).
template <class T, CpxOperation Op>
class CpxMeanDeviationState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;
  static constexpr bool kDistinct = Op == CpxOperation::kAccumulatorMeanDeviationDistinct;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: m_count = this->template LoadValue<unsigned int>(record, pos, id); break;
      case 1: m_sum = this->template LoadValue<double>(record, pos, id); break;
      case 2: this->RestoreCount(record, pos, id, m_counts); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_sum = 0.0;
    m_count = 0;
    m_counts.clear();
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = m_counts.CountUp(value);
    if (!kDistinct || count == 1) {
      m_sum += static_cast<double>(value);
      ++m_count;
    }
    Save(batch, value, count);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const auto entry = m_counts.find(value);
    if (m_count == 0 || entry == m_counts.end()) Base::ThrowNotHeld(value, Base::kNames.missing);
    const unsigned int count = m_counts.CountDown(entry);
    if (!kDistinct || count == 0) {
      --m_count;
      m_sum -= static_cast<double>(value);
    }
    Save(batch, value, count);
  }
  // Walks every value held.
  bool GetResult(double& result) const {
    if (m_count == 0) return false;
    const double mean = m_sum / static_cast<double>(m_count);
    double total = 0.0;
    for (const auto& [value, count] : m_counts) {
      const double deviation = static_cast<double>(value) - mean;
      total += kDistinct ? std::fabs(deviation) : std::fabs(deviation * static_cast<double>(count));
    }
    result = total / static_cast<double>(m_count);
    return true;
  }

 private:
  // A count gone: its deletion first.
  void Save(PtrView<CpxPersistentStorageBatch> batch, const T& value, unsigned int count) const {
    if (!batch) return;
    if (count == 0) this->SaveCount(batch, 2, value, 0);
    this->template SaveValue<double>(batch, 1, m_sum);
    this->template SaveValue<unsigned int>(batch, 0, m_count);
    if (count != 0) this->SaveCount(batch, 2, value, count);
  }

  double m_sum = 0.0;
  unsigned int m_count = 0;
  CpxValueCounts<T> m_counts;
};

// ---- StandardDeviation(Distinct): the population deviation from running
// sums kept in Sum: sqrt(n * squares - sum * sum) / n, 0.0 where rounding
// leaves no positive term.
template <class T, class Sum, CpxOperation Op>
class CpxStandardDeviationState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;
  static constexpr bool kDistinct = Op == CpxOperation::kAccumulatorStandardDeviationDistinct;

 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    switch (id) {
      case 0: m_count = this->template LoadValue<unsigned int>(record, pos, id); break;
      case 1: m_sum = this->template LoadValue<Sum>(record, pos, id); break;
      case 2: this->RestoreCount(record, pos, id, m_counts); break;
      case 3: m_sum_of_squares = this->template LoadValue<Sum>(record, pos, id); break;
      default: Base::ThrowWrongId(id);
    }
    return true;
  }
  void ResetState() override {
    m_sum = Sum{};
    m_sum_of_squares = Sum{};
    m_count = 0;
    m_counts.clear();
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const unsigned int count = m_counts.CountUp(value);
    const bool changed = !kDistinct || count == 1;
    if (changed) Change(value, 1);
    if (!batch) return;
    this->template SaveCountValue<T>(batch, 2, value, count);
    if (!changed) return;
    this->template SaveValue<Sum>(batch, 1, m_sum);
    this->template SaveValue<Sum>(batch, 3, m_sum_of_squares);
    this->template SaveValue<unsigned int>(batch, 0, m_count);
  }
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    if (m_count == 0) Base::ThrowNotHeld(value, Base::kNames.empty);
    const unsigned int count = Base::TakeOne(m_counts, value);
    const bool changed = !kDistinct || count == 0;
    if (changed) Change(value, -1);
    if (!batch) return;
    if (kDistinct && changed) this->SaveCount(batch, 2, value, count);
    if (changed) {
      this->template SaveValue<Sum>(batch, 1, m_sum);
      this->template SaveValue<unsigned int>(batch, 0, m_count);
      this->template SaveValue<Sum>(batch, 3, m_sum_of_squares);
    }
    if (!kDistinct || !changed) this->SaveCount(batch, 2, value, count);
  }
  bool GetResult(double& result) const {
    if (m_count == 0) return false;
    const double n = static_cast<double>(m_count);
    const double term = static_cast<double>(n * m_sum_of_squares - m_sum * m_sum);
    result = term > 0.0 ? std::sqrt(term) / n : 0.0;
    return true;
  }

 private:
  void Change(const T& value, int sign) {
    const Sum wide = static_cast<Sum>(value);
    if (sign > 0) {
      m_sum += wide;
      m_sum_of_squares += wide * wide;
      ++m_count;
    } else {
      m_sum -= wide;
      m_sum_of_squares -= wide * wide;
      --m_count;
    }
  }

  Sum m_sum{};
  Sum m_sum_of_squares{};
  unsigned int m_count = 0;
  CpxValueCounts<T> m_counts;
};

// ---- Median(Distinct): the values held, sorted (each once for Distinct);
// the middle one, or the mean of the two middle ones.
template <class T, CpxOperation Op>
class CpxMedianState_Engine : public CpxAccumulatorState_Engine<T, Op> {
  using Base = CpxAccumulatorState_Engine<T, Op>;
  static constexpr bool kDistinct = Op == CpxOperation::kAccumulatorMedianDistinct;

 public:
  // Sets the count and as many copies (Distinct: one) of the value in the
  // sorted values.
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = this->GetValueType(record, pos);
    if (id != 0) Base::ThrowWrongId(id);
    unsigned int count = 0;
    const T value = this->template LoadCountValue<T>(record, pos, id, count);
    m_counts.SetCount(value, count);
    const auto range = std::equal_range(m_sorted.begin(), m_sorted.end(), value);
    const auto at = m_sorted.Erase(range.first, range.second);
    m_sorted.insert(at, kDistinct ? std::min(count, 1u) : count, value);
    return true;
  }
  void ResetState() override {
    m_sorted.Clear();
    m_counts.clear();
  }

  void AddValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    if (kDistinct) {
      const unsigned int count = m_counts.CountUp(value);
      if (count == 1) Insert(value);
      if (batch) this->template SaveCountValue<T>(batch, 0, value, count);
      return;
    }
    Insert(value);
    if (batch) this->template SaveCountValue<T>(batch, 0, value, m_counts.CountUp(value));
  }
  // Without a batch Median keeps no counts and finds the value in the
  // sorted values alone.
  void RemoveValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), value);
    const bool sorted = at != m_sorted.end() && !(value < *at);
    const auto entry = m_counts.find(value);
    const bool counted = entry != m_counts.end();
    if (kDistinct ? !counted : !sorted || (batch && !counted)) Base::ThrowNotHeld(value, Base::kNames.missing);
    if (kDistinct) {
      const unsigned int count = m_counts.CountDown(entry);
      if (count == 0 && sorted) m_sorted.Erase(at);
      if (batch) this->SaveCount(batch, 0, value, count);
      return;
    }
    m_sorted.Erase(at);
    if (batch) this->SaveCount(batch, 0, value, m_counts.CountDown(entry));
  }
  bool GetResult(double& result) const {
    const size_t size = m_sorted.size();
    if (size == 0) return false;
    const size_t half = size / 2;
    result = size % 2 != 0 ? static_cast<double>(m_sorted[half]) : CpxExactSum(m_sorted[half - 1], m_sorted[half]) * 0.5;
    return true;
  }

 private:
  void Insert(const T& value) { m_sorted.Insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), value), value); }

  QZMemoryVector<T> m_sorted;
  CpxValueCounts<T> m_counts;
};

// ---- Threshold: the value of the previous positive tuple.
template <class T>
class CpxThresholdState_Engine : public CpxExpressionOperatorState_Engine {
 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = GetValueType(record, pos);
    switch (id) {
      case 0: m_previous = LoadValue<T>(record, pos, id); break;
      case 1: m_has_previous = LoadValue<bool>(record, pos, id); break;
      default: ThrowWrongValueType(id, "Threshold");
    }
    return true;
  }
  void ResetState() override {
    m_previous = T{};
    m_has_previous = false;
  }

  // Whether value crosses level, against the previous value, in the
  // direction 0 (up), 1 (down) or 2 (either). Without a previous value up
  // and down compare with the level alone, either is false.
  bool GetResult(const T& value, const T& level, int direction) const {
    const bool up = value > level && (!m_has_previous || m_previous <= level);
    const bool down = value < level && (!m_has_previous || m_previous >= level);
    switch (direction) {
      case 0: return up;
      case 1: return down;
      default: return m_has_previous && (up || down);
    }
  }
  void SetPreviousValue(PtrView<CpxPersistentStorageBatch> batch, const T& value) {
    m_previous = value;
    m_has_previous = true;
    if (!batch) return;
    SaveValue<T>(batch, 0, m_previous);
    SaveValue<bool>(batch, 1, m_has_previous);
  }

 private:
  T m_previous{};
  bool m_has_previous = false;
};

}  // namespace qz

#endif
