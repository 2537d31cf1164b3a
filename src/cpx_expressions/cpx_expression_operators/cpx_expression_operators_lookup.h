#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_LOOKUP_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_OPERATORS_CPX_EXPRESSION_OPERATORS_LOOKUP_H

// The operators that look a value up by a name, templates shared by the typed
// families; included by the one file of a family that instantiates them.
//
//   GetPreference    the setting (section = input 0, name = input 1) as Field,
//                    read afresh at every call; the default is input 2 (a
//                    null input 2 gives null) or the type's zero. Any failure
//                    of the read (a stored text of another type, memory)
//                    gives null. Section and name must be string constants:
//                    stream data never chooses which setting is read.
//   GetColumnByName  the column of input 0's tuple named by input 1 (ASCII
//                    case ignored); when input 0's own field name has a
//                    qualifier ("Trades.Symbol"), the given name is looked
//                    up with that qualifier ("Trades." + name, even when the
//                    name has one already). A missing column, a column of
//                    another type or a failed read gives null and counts a
//                    miss; the first nine misses of an operator object are
//                    logged at level Warning (3390). A tuple without
//                    descriptor throws 3380.
//
// Both keep nothing per evaluator and take no lock of their own; the miss
// count is a relaxed atomic shared by all evaluators of the operator and
// copied with it.

#include <cstdint>
#include <string>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_preferences.h"

namespace qz {

template <class Field, class T>
class CpxExpressionOperator_GetPreference_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  // 3010 for other than two or three inputs, 3150/3160 ("type_name"
  // "string") for a section or name that is not a string, 3170 (the field
  // type's local name) for a default of another type, 3020, 3180; then 3110
  // for a section or name that is not a constant.
  void InsureValidParameters() const override {
    InsurePreferenceParameters(Field::GetTupleFieldType());
  }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    const char* section = nullptr;
    const char* name = nullptr;
    if (!ReadInput<CpxTupleField_String>(evaluator, 0, section) || !ReadInput<CpxTupleField_String>(evaluator, 1, name))
      return output.Clear();
    T fallback{};
    if (GetConstInputParameters().GetSize() == 3 && !ReadInput<Field>(evaluator, 2, fallback)) return output.Clear();
    // The preference service has logged a stored text that does not parse.
    try {
      const Preference<T> preference(section, name, fallback);
      output.Set<Field>(preference.Get());
    } catch (...) {
      output.Clear();
    }
  }

 protected:
  ~CpxExpressionOperator_GetPreference_Engine() override = default;
};

template <class Field, class T>
class CpxExpressionOperator_GetColumnByName_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

  // 3010 (not two inputs), 3020, 3160 ("type_name" "string") for a name that
  // is not a string, 3180 (the field type's local name). Input 0 may be of
  // any type.
  void InsureValidParameters() const override { InsureColumnParameters(Field::GetTupleFieldType()); }

  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int) const override {
    const CpxOperatorOutput output = ResolveOutput(evaluator);
    unsigned int unused = 0;
    const PtrView<CpxTuple> tuple = RequireTuple(GetInputTupleField(evaluator, 0, unused), *this);
    const char* name = nullptr;
    if (!ReadInput<CpxTupleField_String>(evaluator, 1, name)) return output.Clear();
    unsigned int position = 0;
    if (!FindColumn(tuple, name, Field::GetTupleFieldType(), m_misses, position)) return output.Clear();
    T value{};
    try {
      if (!Field::GetValue(tuple, position, value)) return output.Clear();
    } catch (...) {
      CountColumnMiss(name, m_misses);
      return output.Clear();
    }
    output.Set<Field>(value);
  }

  // The failed lookups so far.
  uint32_t GetMissCount() const { return m_misses.GetCount(); }

 protected:
  ~CpxExpressionOperator_GetColumnByName_Engine() override = default;

 private:
  // Copies go on from the count.
  struct Misses : CpxReportLimiter {
    Misses() = default;
    Misses(const Misses& other) : CpxReportLimiter() { CopyCount(other); }
    Misses& operator=(const Misses& other) {
      CopyCount(other);
      return *this;
    }
  };
  Misses m_misses;
};

}  // namespace qz

#endif
