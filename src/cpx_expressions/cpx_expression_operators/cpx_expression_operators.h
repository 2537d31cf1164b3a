#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_H

// The operator templates every typed family instantiates: a template per
// operation over the family's field class and value type (and, where the
// result has another type, the result's field class and value type). The
// templates hold validation and evaluation; a family's concrete class adds
// only its constructors and GetOperatorType (QZ_TYPED_OPERATOR_CLASS).
//
// Scalar evaluation: output 0 is resolved first, inputs are read in order and
// reading stops once the result is settled; a null input that is read makes
// the output null, as do a zero divisor and a negative square-root argument.
// Comparisons test input 0 against each later input. Operators keep nothing
// between calls and take no lock: one evaluator per thread.
//
// The definitions are in cpx_expression_operators_scalar.h, included by the
// one file of a family that instantiates them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operator_traits.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"

namespace qz {

// The operations of the scalar template; a family's texts are keyed by them.
enum class CpxOperation {
  kEqual, kNotEqual, kGreater, kGreaterOrEqual, kLess, kLessOrEqual,
  kAdd, kSubtract, kMultiply, kDivide, kModulo,
  kAbs, kNegative, kSign, kMin, kMax, kAverage, kSqrt,
  kPower, kFromOtherType, kToOtherType, kFromString, kToString, kInList, kDistance, kDistanceSquared,
  kAccumulatorLast, kAccumulatorMin, kAccumulatorMinDistinct, kAccumulatorMax, kAccumulatorMaxDistinct,
  kAccumulatorSum, kAccumulatorSumDistinct, kAccumulatorCountDistinct, kAccumulatorAvg, kAccumulatorAvgDistinct,
  kAccumulatorMeanDeviation, kAccumulatorMeanDeviationDistinct, kAccumulatorStandardDeviation,
  kAccumulatorStandardDeviationDistinct, kAccumulatorMedian, kAccumulatorMedianDistinct,
  kFloor, kCeiling, kRound
};

// The "input_type" and "output_type" texts of a family's validation messages,
// one specialisation per field class (defined by the family).
template <class Field>
struct CpxOperatorTexts {
  static std::string Input(CpxOperation operation);
  static std::string Output(CpxOperation operation);
};

// The "output_type" text the number families share for `operation` (the
// comparisons' plain "boolean", list membership, text, and the results that
// are floats); false, `text` untouched, where the family names its own type.
QZ_EXPRESSIONS_EXPORT bool CpxSharedOutputText(CpxOperation operation, std::string& text);

// Output 0 as an operator resolved it.
struct CpxOperatorOutput {
  PtrView<CpxTuple> tuple;
  unsigned int field = 0;
  // The tuple where the evaluator knows it writable (stores without virtual
  // calls); may stay null.
  CpxTuple_Writable* writable = nullptr;

  template <class Field, class T>
  [[gnu::always_inline]] void Set(T value) const { CpxWriteField<Field>(CpxResolvedField{tuple.Get(), writable, field}, value); }
  void Clear() const { CpxClearField(CpxResolvedField{tuple.Get(), writable, field}); }
};

// Bounds an operator's per-row reports (a wrong value, a failed conversion):
// the first kWritten are written, later ones only counted. Thread-safe; a copy
// starts counting afresh.
class CpxReportLimiter {
 public:
  static constexpr uint32_t kWritten = 9;

  CpxReportLimiter() = default;
  CpxReportLimiter(const CpxReportLimiter&) {}
  CpxReportLimiter& operator=(const CpxReportLimiter&) { return *this; }

  // Counts one report; true when it is to be written.
  bool Admit() const { return m_count.fetch_add(1, std::memory_order_relaxed) < kWritten; }
  // The reports counted so far, written or not.
  uint32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }
  // Takes over the other's count (for owners whose copies go on counting).
  void CopyCount(const CpxReportLimiter& other) {
    m_count.store(other.GetCount(), std::memory_order_relaxed);
  }

 private:
  mutable std::atomic<uint32_t> m_count{0};
};

// The base of the typed templates: resolution and the shared checks.
class QZ_EXPRESSIONS_EXPORT CpxTypedOperator_Engine : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;

 protected:
  ~CpxTypedOperator_Engine() override = default;

  // The input-equals-output check, then the counts and types: inputs
  // [inputMin, inputMax] (-1: no bound) of inputType, one output of
  // outputType. Logs and throws 3045 (one input), 3050 (two) or 3105 (two or
  // more) with "input_type" and "output_type" as given; too few inputs throw
  // "Input parameters have less than the required minimun". namesBothInputs:
  // 3050 also carries "input_type1" and "input_type2" (the equality tests).
  void InsureBounds(const XmlQName& inputType, int inputMin, int inputMax, const XmlQName& outputType,
                    const std::string& inputText, const std::string& outputText, bool namesBothInputs) const;

  // The checks of a two-operand operator, in order: two inputs (3010), input
  // 0 of firstType (3150) and input 1 of secondType (3160), one output (3020)
  // of outputType (3180), each report naming its type by the text given.
  void InsureTwoOperands(const XmlQName& firstType, const std::string& firstText, const XmlQName& secondType,
                         const std::string& secondText, const XmlQName& outputType) const;

  // The reports of the checks that test counts and types themselves: 3010,
  // 3020, and 3150/3160/3170/3180 with "type_name" = text, and "input_type"
  // = text too unless namesInputType is false.
  enum class Slot { kFirstInput, kSecondInput, kThirdInput, kOutput };
  [[noreturn]] void ThrowWrongInputCount() const;
  [[noreturn]] void ThrowWrongOutputCount() const;
  [[noreturn]] void ThrowWrongType(Slot slot, const std::string& text, bool namesInputType = true) const;
  // The distances' count of coordinates: "Invalid number of input parameters,
  // {cnt}, expected 4 or 6. ..." with "cnt", "fcn" (the class name) and
  // "type" = typeText.
  [[noreturn]] void ThrowWrongCoordinateCount(const std::string& typeText) const;

  // QZ_SERVER_COULD_NOT_OBTAIN_TUPLE with the class name, as RequireTuple.
  [[noreturn]] void ThrowNoTuple() const;
  // Output 0; QZ_SERVER_COULD_NOT_OBTAIN_TUPLE when it has no tuple.
  [[gnu::always_inline]] CpxOperatorOutput ResolveOutput(PtrView<CpxExpressionEvaluator_Engine> evaluator) const {
    const CpxResolvedField f = ResolveOutputField(evaluator, 0);
    if (f.tuple == nullptr) [[unlikely]] ThrowNoTuple();
    return CpxOperatorOutput{PtrView<CpxTuple>(f.tuple), f.field, f.writable};
  }
  // Input `index` into value; false when the field is null.
  template <class Field, class T>
  [[gnu::always_inline]] bool ReadInput(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                        T& value) const {
    const CpxResolvedField f = ResolveInputField(evaluator, index);
    if (f.tuple == nullptr) [[unlikely]] ThrowNoTuple();
    return CpxReadField<Field>(f, value);
  }

  // The checks of the lookups by name (cpx_expression_operators_lookup.h)
  // for a result of the field type.
  void InsurePreferenceParameters(const XmlQName& fieldType) const;
  void InsureColumnParameters(const XmlQName& fieldType) const;
  // The position of the column of the tuple that `name` designates (see
  // GetColumnByName) and of the field type. False after counting a miss in
  // `misses` (logged while admitted). Throws 3380 for a tuple without
  // descriptor.
  bool FindColumn(PtrView<const CpxTuple> tuple, const char* name, const XmlQName& fieldType,
                  const CpxReportLimiter& misses, unsigned int& position) const;
  // Counts a miss of the name; logs 3390 at level Warning while admitted.
  void CountColumnMiss(const char* name, const CpxReportLimiter& misses) const;

  // Threshold's check (cpx_expression_operators_accumulators.h) for an
  // integer criteria and a value and level of the field type.
  void InsureThresholdParameters(const XmlQName& fieldType) const;
  // Threshold's report of a criteria outside 0..2, at level Error while
  // `reports` admits it.
  void ReportThresholdCriteria(int criteria, const CpxReportLimiter& reports) const;
};

// One scalar operation over inputs of Field/T giving OutField/OutT.
// Equality (Equal, NotEqual) and the divisor's zero test use Pred.
template <class Field, class T, CpxOperation Op, class OutField, class OutT, int InputMin, int InputMax,
          class Pred = std::equal_to<T>>
class CpxScalarOperator_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;
  void InsureValidParameters() const override;
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

 protected:
  ~CpxScalarOperator_Engine() override = default;
};

// The named templates of the operations: (template parameters), then the
// arguments of CpxScalarOperator_Engine.
#define QZ_UNPAREN_(...) __VA_ARGS__
#define QZ_SCALAR_OPERATOR_TEMPLATE(Name, Parameters, ...)                                                 \
  template <QZ_UNPAREN_ Parameters>                                                                        \
  class CpxExpressionOperator_##Name##_Engine : public CpxScalarOperator_Engine<__VA_ARGS__> {             \
   public:                                                                                                 \
    using CpxScalarOperator_Engine<__VA_ARGS__>::CpxScalarOperator_Engine;                                 \
                                                                                                           \
   protected:                                                                                              \
    ~CpxExpressionOperator_##Name##_Engine() override = default;                                           \
  };
#define QZ_COMPARISON_TEMPLATE_(Name, Op, Max)                                                                \
  QZ_SCALAR_OPERATOR_TEMPLATE(Name, (class Field, class T), Field, T, CpxOperation::Op, CpxTupleField_Boolean, \
                              bool, 2, Max)
#define QZ_SAME_TYPE_TEMPLATE_(Name, Op, Min, Max) \
  QZ_SCALAR_OPERATOR_TEMPLATE(Name, (class Field, class T), Field, T, CpxOperation::Op, Field, T, Min, Max)
// The result's field class and value type follow the operand's.
#define QZ_RESULT_TEMPLATE_(Name, Op, Min, Max)                                                   \
  QZ_SCALAR_OPERATOR_TEMPLATE(Name, (class Field, class T, class OutField, class OutT), Field, T, \
                              CpxOperation::Op, OutField, OutT, Min, Max)

// Equality and the divisor's zero test take the predicate as third argument.
QZ_SCALAR_OPERATOR_TEMPLATE(Equal, (class Field, class T, class Pred), Field, T, CpxOperation::kEqual,
                            CpxTupleField_Boolean, bool, 2, -1, Pred)
QZ_SCALAR_OPERATOR_TEMPLATE(NotEqual, (class Field, class T, class Pred), Field, T, CpxOperation::kNotEqual,
                            CpxTupleField_Boolean, bool, 2, 2, Pred)
QZ_SCALAR_OPERATOR_TEMPLATE(Divide, (class Field, class T, class Pred), Field, T, CpxOperation::kDivide, Field, T,
                            2, -1, Pred)
QZ_COMPARISON_TEMPLATE_(Greater, kGreater, -1)
QZ_COMPARISON_TEMPLATE_(GreaterOrEqual, kGreaterOrEqual, -1)
QZ_COMPARISON_TEMPLATE_(Less, kLess, -1)
QZ_COMPARISON_TEMPLATE_(LessOrEqual, kLessOrEqual, -1)
QZ_SAME_TYPE_TEMPLATE_(Add, kAdd, 2, -1)
QZ_SAME_TYPE_TEMPLATE_(Subtract, kSubtract, 2, -1)
QZ_SAME_TYPE_TEMPLATE_(Multiply, kMultiply, 2, -1)
QZ_SAME_TYPE_TEMPLATE_(Modulo, kModulo, 2, 2)
QZ_SAME_TYPE_TEMPLATE_(Abs, kAbs, 1, 1)
QZ_SAME_TYPE_TEMPLATE_(Negative, kNegative, 1, 1)
QZ_SAME_TYPE_TEMPLATE_(Floor, kFloor, 1, 1)
QZ_SAME_TYPE_TEMPLATE_(Ceiling, kCeiling, 1, 1)
QZ_SAME_TYPE_TEMPLATE_(Min, kMin, 2, -1)
QZ_SAME_TYPE_TEMPLATE_(Max, kMax, 2, -1)
QZ_RESULT_TEMPLATE_(Sign, kSign, 1, 1)
QZ_RESULT_TEMPLATE_(Sqrt, kSqrt, 1, 1)
QZ_RESULT_TEMPLATE_(Average, kAverage, 2, -1)
#undef QZ_RESULT_TEMPLATE_
#undef QZ_SAME_TYPE_TEMPLATE_
#undef QZ_COMPARISON_TEMPLATE_

}  // namespace qz

// A family's concrete operator class (global namespace): its constructors,
// copies and GetOperatorType, all steps from Base.
#define QZ_TYPED_OPERATOR_CLASS(Class, TypeGetter, ...)                                                     \
  class QZ_EXPRESSIONS_EXPORT Class : public __VA_ARGS__ {                                                  \
   public:                                                                                                  \
    Class(const std::string& name, const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,            \
          const ::qz::XmlQName& type)                                                                       \
        : __VA_ARGS__(name, parent, type) {}                                                                \
    Class(const Class& other) = default;                                                                    \
    Class& operator=(const Class& other) = default;                                                         \
    static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::TypeGetter(); }      \
                                                                                                            \
   protected:                                                                                               \
    virtual ~Class() override = default;                                                                    \
  };

#endif
