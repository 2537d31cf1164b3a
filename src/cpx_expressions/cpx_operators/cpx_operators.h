#ifndef CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_H
#define CPX_EXPRESSIONS_CPX_OPERATORS_CPX_OPERATORS_H

// The operators that work on fields of any type, registered in the operator
// factory from start-up (level -499) to shutdown under their type names:
//
//   "Noop"                         nothing
//   "Goto"                         jump to the position in integer input 0
//   "IfTrueGoto", "IfFalseGoto",   jump to the position in integer input 1 when
//   "IfTrueOrNullGoto",            boolean input 0 is true / false / true or
//   "IfFalseOrNullGoto"            null / false or null
//   "IfTrueStop", "IfFalseStop"    end the run when boolean input 0 is true / false
//   "GotoLabel" and the six        jump to the operator the GotoLabel attribute
//   conditional label jumps        names (cpx_expression_operator_goto_label.h)
//   "Undefine"                     output 0 loses its value
//   "IsDefined", "IsUndefined"     boolean output 0 = whether input 0 has a value
//   "IsEqualTuples"                boolean output 0 = inputs 0 and 1 lead to one tuple
//   "CopyByRef"                    output 0 = a copy of input 0 (an XML value deeply)
//   "CopyTupleType"                output 0's tuple takes input 0's tuple's kind
//   "GetTimestamp", "SetTimestamp" time field <-> tuple timestamp
//   "XPathString"                  string output 0 = first value of XPath input 1
//                                  over the XML text of input 0
//   "First", "Last"                a named field of a window's tuple by position
//   "GetFirstTimestamp",           the timestamp of that tuple
//   "GetLastTimestamp"
//
// True is the stored byte 1 only; any other byte is false. A boolean result is
// the byte 1 or 0, so the output has a value afterwards.
//
// Validation (EnsureValid) runs the input-equals-output check, then each
// class's own checks in a fixed order; the first that fails is logged at level
// Error and thrown as qz::ExceptionType. Catalogue messages carry "operation"
// (the operator's name), "last_err_str", "number_input_params",
// "number_output_params" and "class_name" (GetOperatorClassName), plus the
// check's own values; the window operators' lookup failures carry only what
// their message names. A placeholder without a value prints as its bare name.
//
// Execution: an operator that needs a tuple at a parameter's tuple position
// and finds none fails with QZ_SERVER_COULD_NOT_OBTAIN_TUPLE ("class_name"),
// except the inputs of "IsEqualTuples", where no tuple is a value like any
// other. Jumps read their position only when they jump; a stop sets the next
// operator past the end (count + 1); a negative position ends the run.
//
// Threads: operators keep nothing per run. The label jumps resolve their label
// once (see the template); "XPathString" raises and lowers the plain count of
// its status block, shared with its copies, so one of them runs on one thread
// at a time; "First" and friends keep what validation found, so validation
// ends before anything runs.

#include <cstdint>
#include <string>
#include <typeinfo>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/qz_xml_status.h"
#include "qz_xml_parser/expression/cpx_expression_operator_goto_label.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

// "class " and the fully qualified name of the class, as messages name it
// (for example "class qzi::CpxExpressionOperator_Noop_Engine").
QZ_EXPRESSIONS_EXPORT std::string GetOperatorClassText(const std::type_info& type);
// The class text without its first "class CpxExpressionOperator_" (later ones
// stay); "<none>" for null.
QZ_EXPRESSIONS_EXPORT std::string GetOperatorClassName(const char* classText);
// GetOperatorClassName of the operator's most-derived class.
QZ_EXPRESSIONS_EXPORT std::string GetOperatorClassName(const CpxExpressionOperator_Engine& op);

// Throws QZ_SERVER_COULD_NOT_OBTAIN_TUPLE with "class_name", logged for the
// reporter.
[[noreturn]] QZ_EXPRESSIONS_EXPORT void ThrowCouldNotObtainTuple(const void* reporter, const std::string& className);

// The tuple, or the failure above with the operator's class name.
inline PtrView<CpxTuple> RequireTuple(PtrView<CpxTuple> tuple, const CpxExpressionOperator_Engine& op) {
  if (!tuple) [[unlikely]]
    ThrowCouldNotObtainTuple(&op, GetOperatorClassName(op));
  return tuple;
}

// The five values every validation message of an operator carries.
template <class Log>
void SetValidationValues(Log& log, const CpxExpressionOperator_Engine& op, const std::string& lastError) {
  log["operation"] = op.GetName();
  log["last_err_str"] = lastError;
  log["number_input_params"] = op.GetConstInputParameters().GetSize();
  log["number_output_params"] = op.GetConstOutputParameters().GetSize();
  log["class_name"] = GetOperatorClassName(op);
}

}  // namespace qz

// Inside an operator's InsureValidParameters: logs the catalogue message with
// the five values, then runs the body (the check's own values) and throws.
//   QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["type_name"] = "boolean"; }
#define QZ_OPERATOR_INVALID(def)                                                                              \
  QZ_LOG_THROW(this, def, Error)                                                                              \
  for (bool qz_values_ = (::qz::SetValidationValues(log, *this, this->GetLastInsureValidParameterErrorString()), \
                          true);                                                                              \
       qz_values_; qz_values_ = false)

namespace qzi {

using qz::Alias;
using qz::CpxExpressionContext_Engine;
using qz::CpxExpressionEvaluator_Engine;
using qz::CpxExpressionOperator_Engine;
using qz::CpxExpressionTypes_Engine;
using qz::PtrView;
using qz::XmlQName;

// What a conditional jump or stop tests of its input field.
enum class CpxJumpCondition { kTrue, kFalse, kTrueOrNull, kFalseOrNull, kDefined, kUndefined };

// Whether the condition holds for field `field` of the tuple.
inline bool JumpConditionHolds(CpxJumpCondition condition, const qz::CpxTuple& tuple, unsigned int field) {
  if (condition == CpxJumpCondition::kDefined) return tuple.HasFieldValue(field);
  if (condition == CpxJumpCondition::kUndefined) return !tuple.HasFieldValue(field);
  const unsigned char* value = tuple.GetFieldValue(field);
  if (value == nullptr) return condition == CpxJumpCondition::kTrueOrNull || condition == CpxJumpCondition::kFalseOrNull;
  const bool isTrue = *value == 1;
  return (condition == CpxJumpCondition::kTrue || condition == CpxJumpCondition::kTrueOrNull) ? isTrue : !isTrue;
}

// Field `field` of the output takes a copy of the `size` value bytes at
// `value`, as its own type holds them: a dynamically held value (an XML
// document) gets its own deep copy. Throws what the tuple's writes throw.
QZ_EXPRESSIONS_EXPORT void CopyFieldValue(PtrView<qz::CpxTuple> output, unsigned int field,
                                          const unsigned char* value, unsigned int size);

// A concrete operator class: its constructor, copies and GetOperatorType,
// then the members given.
#define QZI_OPERATOR_FINAL_CLASS(Class, Base, TypeGetter, ...)                                                 \
  class QZ_EXPRESSIONS_EXPORT Class final : public Base {                                                      \
   public:                                                                                                     \
    Class(const std::string& name, const Alias<CpxExpressionContext_Engine>& parent, const XmlQName& type)      \
        : Base(name, parent, type) {}                                                                          \
    Class(const Class& other) = default;                                                                       \
    Class& operator=(const Class& other) = default;                                                            \
    static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::TypeGetter(); }                 \
    __VA_ARGS__                                                                                                \
                                                                                                               \
   protected:                                                                                                  \
    ~Class() override = default;                                                                               \
  };

// One with validation and Execute of its own.
#define QZI_OPERATOR_CLASS(Class, Base, TypeGetter)                                                            \
  QZI_OPERATOR_FINAL_CLASS(                                                                                    \
      Class, Base, TypeGetter, void InsureValidParameters() const override;                                    \
      void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;)
// One whose steps are those of a template below.
#define QZI_OPERATOR_SUBCLASS(Class, Base, TypeGetter) QZI_OPERATOR_FINAL_CLASS(Class, Base, TypeGetter)

QZI_OPERATOR_CLASS(CpxExpressionOperator_Noop_Engine, CpxExpressionOperator_Engine, NoopOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_Goto_Engine, CpxExpressionOperator_Engine, GotoOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_Undefine_Engine, CpxExpressionOperator_Engine, UndefineOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_IsEqualTuples_Engine, CpxExpressionOperator_Engine,
                   IsEqualTuplesOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_CopyByRef_Engine, CpxExpressionOperator_Engine, CopyByRefOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_CopyTupleType_Engine, CpxExpressionOperator_Engine,
                   CopyTupleTypeOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_GetTimestamp_Engine, CpxExpressionOperator_Engine,
                   GetTimestampOperatorType)
QZI_OPERATOR_CLASS(CpxExpressionOperator_SetTimestamp_Engine, CpxExpressionOperator_Engine,
                   SetTimestampOperatorType)

// A class template whose steps depend on its parameter.
#define QZI_OPERATOR_TEMPLATE(Class, Parameter)                                                               \
  template <Parameter>                                                                                        \
  class QZ_EXPRESSIONS_EXPORT Class : public CpxExpressionOperator_Engine {                                   \
   public:                                                                                                    \
    using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;                                         \
    void InsureValidParameters() const override;                                                              \
    void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;     \
                                                                                                              \
   protected:                                                                                                 \
    ~Class() override = default;                                                                              \
  };

// The four conditional jumps by position: boolean input 0, integer input 1.
QZI_OPERATOR_TEMPLATE(CpxConditionalGoto_Engine, CpxJumpCondition Condition)
// The two conditional stops: boolean input 0.
QZI_OPERATOR_TEMPLATE(CpxConditionalStop_Engine, CpxJumpCondition Condition)
// "IsDefined" (Defined true) and "IsUndefined".
QZI_OPERATOR_TEMPLATE(CpxDefinedTest_Engine, bool Defined)

// A label jump: the document's kind (label, its checks and resolution) with
// the run-time step.
template <class Kind, CpxJumpCondition Condition>
class QZ_EXPRESSIONS_EXPORT CpxLabelJump_Engine : public Kind {
 public:
  CpxLabelJump_Engine(const std::string& name, const Alias<CpxExpressionContext_Engine>& parent,
                      const XmlQName& type)
      : Kind(name, parent, type) {}
  // Sets the next operator to the label's position when the condition holds
  // for input 0 ("GotoLabel": always).
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

 protected:
  ~CpxLabelJump_Engine() override = default;
};

QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfTrueGoto_Engine, CpxConditionalGoto_Engine<CpxJumpCondition::kTrue>,
                      IfTrueGotoOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfFalseGoto_Engine, CpxConditionalGoto_Engine<CpxJumpCondition::kFalse>,
                      IfFalseGotoOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfTrueOrNullGoto_Engine,
                      CpxConditionalGoto_Engine<CpxJumpCondition::kTrueOrNull>, IfTrueOrNullGotoOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfFalseOrNullGoto_Engine,
                      CpxConditionalGoto_Engine<CpxJumpCondition::kFalseOrNull>, IfFalseOrNullGotoOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfTrueStop_Engine, CpxConditionalStop_Engine<CpxJumpCondition::kTrue>,
                      IfTrueStopOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfFalseStop_Engine, CpxConditionalStop_Engine<CpxJumpCondition::kFalse>,
                      IfFalseStopOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IsDefined_Engine, CpxDefinedTest_Engine<true>, IsDefinedOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IsUndefined_Engine, CpxDefinedTest_Engine<false>,
                      IsUndefinedOperatorType)

// The label jumps; "GotoLabel" jumps always (its condition is not read).
template <template <class> class Kind, CpxJumpCondition Condition>
using CpxLabelJumpOf_Engine = CpxLabelJump_Engine<Kind<CpxExpressionTypes_Engine>, Condition>;
using CpxGotoLabelJump_Engine = CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_GotoLabel, CpxJumpCondition::kDefined>;
using CpxIfTrueLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfTrueGotoLabel, CpxJumpCondition::kTrue>;
using CpxIfFalseLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfFalseGotoLabel, CpxJumpCondition::kFalse>;
using CpxIfTrueOrNullLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfTrueOrNullGotoLabel, CpxJumpCondition::kTrueOrNull>;
using CpxIfFalseOrNullLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfFalseOrNullGotoLabel, CpxJumpCondition::kFalseOrNull>;
using CpxIfDefinedLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfDefinedGotoLabel, CpxJumpCondition::kDefined>;
using CpxIfUndefinedLabelJump_Engine =
    CpxLabelJumpOf_Engine<qz::CpxExpressionOperator_IfUndefinedGotoLabel, CpxJumpCondition::kUndefined>;

QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_GotoLabel_Engine, CpxGotoLabelJump_Engine, GotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfTrueGotoLabel_Engine, CpxIfTrueLabelJump_Engine,
                      IfTrueGotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfFalseGotoLabel_Engine, CpxIfFalseLabelJump_Engine,
                      IfFalseGotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfTrueOrNullGotoLabel_Engine, CpxIfTrueOrNullLabelJump_Engine,
                      IfTrueOrNullGotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfFalseOrNullGotoLabel_Engine, CpxIfFalseOrNullLabelJump_Engine,
                      IfFalseOrNullGotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfDefinedGotoLabel_Engine, CpxIfDefinedLabelJump_Engine,
                      IfDefinedGotoLabelOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_IfUndefinedGotoLabel_Engine, CpxIfUndefinedLabelJump_Engine,
                      IfUndefinedGotoLabelOperatorType)

// "XPathString". Its status block (which spaces out the DOM forest's repeated
// warnings) is shared with its copies.
class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_XPath_Engine : public CpxExpressionOperator_Engine {
 public:
  CpxExpressionOperator_XPath_Engine(const std::string& name, const Alias<CpxExpressionContext_Engine>& parent,
                                     const XmlQName& type);
  CpxExpressionOperator_XPath_Engine(const CpxExpressionOperator_XPath_Engine& other) = default;
  CpxExpressionOperator_XPath_Engine& operator=(const CpxExpressionOperator_XPath_Engine& other) = default;
  static XmlQName GetOperatorType() { return qz::CpxExpressionOperatorTypes::XPathStringOperatorType(); }

  void InsureValidParameters() const override;
  // Parses input 0, evaluates input 1 and writes the first value into output 0
  // (null when there is none). Throws "Can not parse XML" for text that is not
  // well-formed (output unchanged), QZ_SERVER_EXPRESSION_FIELD_NOT_SET for a
  // null input, QZ_SERVER_COULD_NOT_OBTAIN_TUPLE ("XPath_Engine") for a
  // missing input tuple.
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

  qz::PtrView<qz::XmlLogStatusBlock> GetStatusBlock() const { return m_status; }

 protected:
  ~CpxExpressionOperator_XPath_Engine() override;

 private:
  qz::Ptr<qz::XmlLogStatusBlock> m_status;
};

// The window operators, which read a tuple of a window that the context's
// host lends, by position from the first (FromLast false) or the last:
//
//   "First", "Last" (Timestamp false): inputs window name and field name
//   (string constants), index (integer), reference tuple (any); output 0 of
//   the stored field's type. Validation keeps the storage and the field's
//   position (letter case ignored); Execute copies the found tuple's field.
//
//   "GetFirstTimestamp", "GetLastTimestamp" (Timestamp true): inputs window
//   name (string constant), index (integer), reference tuple (any); time
//   output 0, the found tuple's timestamp. A negative index writes null
//   without asking the storage.
//
// Validation finds the storage afresh each time; Execute writes null when
// there is none, the index or the found tuple's field has no value, or the
// storage finds no tuple, and raises nothing of its own.
template <bool FromLast, bool Timestamp>
class QZ_EXPRESSIONS_EXPORT CpxWindowOperator_Engine : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  CpxWindowOperator_Engine(const CpxWindowOperator_Engine& other) = default;
  CpxWindowOperator_Engine& operator=(const CpxWindowOperator_Engine& other) = default;
  void InsureValidParameters() const override;
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

  qz::PtrView<const qz::CpxTuplesStorage> GetStorage() const { return m_storage; }
  // "First" and "Last": the position of the named field; 0 until found.
  unsigned int GetFieldPos() const { return m_field_pos; }

 protected:
  ~CpxWindowOperator_Engine() override = default;

 private:
  // "First", "Last": the descriptor, the field and the output's type.
  void FindField(const std::string& window, const std::string& fieldName, const std::string& className) const;

  mutable qz::Ptr<const qz::CpxTuplesStorage> m_storage;
  mutable unsigned int m_field_pos = 0;
};

using CpxFirstValue_Engine = CpxWindowOperator_Engine<false, false>;
using CpxLastValue_Engine = CpxWindowOperator_Engine<true, false>;
using CpxFirstTimestamp_Engine = CpxWindowOperator_Engine<false, true>;
using CpxLastTimestamp_Engine = CpxWindowOperator_Engine<true, true>;
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_First_Engine, CpxFirstValue_Engine, FirstOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_Last_Engine, CpxLastValue_Engine, LastOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_GetFirstTimestamp_Engine, CpxFirstTimestamp_Engine,
                      GetFirstTimestampOperatorType)
QZI_OPERATOR_SUBCLASS(CpxExpressionOperator_GetLastTimestamp_Engine, CpxLastTimestamp_Engine,
                      GetLastTimestampOperatorType)

#undef QZI_OPERATOR_FINAL_CLASS
#undef QZI_OPERATOR_CLASS
#undef QZI_OPERATOR_TEMPLATE
#undef QZI_OPERATOR_SUBCLASS

}  // namespace qzi

#endif
