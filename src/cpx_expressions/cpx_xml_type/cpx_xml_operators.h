#ifndef CPX_EXPRESSIONS_CPX_XML_TYPE_CPX_XML_OPERATORS_H
#define CPX_EXPRESSIONS_CPX_XML_TYPE_CPX_XML_OPERATORS_H

// The XML operators, registered in the operator factory from start-up (level
// -499) to shutdown under their type names:
//   "ToXmlString"   string input 0 parsed as one well-formed document; an
//                   empty or null text gives null without a report
//   "ToStringXml"   XML input 0 written as text (top nodes in order, no
//                   declaration); input 1, a boolean, is checked, never read
//
// An XML value is a document that its tuple owns (an 8-byte handle). An
// operator reads it through a forest that only refers to it, and stores a
// document of its own, never the input's.
//
// Validation (EnsureValid) checks counts and types in a fixed order; the first
// failure is logged at level Error and thrown as qz::ExceptionType. Catalogue
// messages carry "operation", "last_err_str", "number_input_params",
// "number_output_params" and "class_name", the full class name ("class
// CpxExpressionOperator_ToStringXml_Engine"), plus the check's own values.
//
// Execution: output 0 is resolved first (a missing tuple throws). A
// qz::ExceptionType raised while the value is computed (logged where it was
// raised) leaves the output null and the program goes on; other exceptions
// pass through. Reports that data causes on every row (a text that does not
// parse) are written for the first nine rows of an operator, then counted.
//
// Threads: operators keep nothing per evaluation but their report counts
// (atomic); one evaluator per thread.

#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_xml_dom.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

// The frame of the family: positional checks and field access.
class QZ_EXPRESSIONS_EXPORT CpxXmlOperator_Engine : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;

 protected:
  ~CpxXmlOperator_Engine() override = default;

  // Which wrong-type message an input position reports.
  enum class Slot { kFirstInput, kSecondInput, kThirdInput };

  // Input `position` of `type`, else the slot's wrong-type message with
  // "type_name" = typeText.
  void InsureInputType(unsigned int position, const XmlQName& type, Slot slot, const char* typeText) const;
  // Exactly one output (else the output-count message, no "type_name"), of
  // `type` (else the output wrong-type message, "type_name" = typeText).
  void InsureOneOutput(const XmlQName& type, const char* typeText) const;
  // The generic counts and types of one input and one output, reported as
  // "Invalid parameters for class ..." with "input_type" and "output_type".
  void InsureOneInputOneOutput(const XmlQName& inputType, const XmlQName& outputType, const char* inputText,
                               const char* outputText) const;

  // Output 0 and input `position`; QZ_SERVER_COULD_NOT_OBTAIN_TUPLE when the
  // reference gives no tuple.
  CpxOperatorOutput ResolveOutput(PtrView<CpxExpressionEvaluator_Engine> evaluator) const;
  PtrView<CpxTuple> ResolveInput(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position,
                                 unsigned int& field) const;
  // Hands the forest's document to the output (a copy when the forest only
  // refers to it); the forest is left empty.
  static void StoreXml(const CpxOperatorOutput& output, XmlDomForest& forest) {
    CpxTupleField_Xml::SetValue(output.tuple, output.field, forest);
  }

  // Runs `body`; a qz::ExceptionType leaves the output null, others pass.
  template <class Body>
  void Guarded(const CpxOperatorOutput& output, Body&& body) const {
    try {
      body();
    } catch (const ExceptionType&) {
      output.Clear();
    }
  }

 private:
  template <class Log>
  void SetValidationValues(Log& log) const;
  [[noreturn]] void ThrowWrongType(Slot slot, const char* typeText) const;
};

}  // namespace qz

// The concrete classes (global namespace): constructors, copies and
// GetOperatorType around the family's steps.
#define QZ_XML_OPERATOR_CLASS_(Name, ...)                                                                     \
  class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_##Name##_Engine : public ::qz::CpxXmlOperator_Engine {   \
   public:                                                                                                  \
    CpxExpressionOperator_##Name##_Engine(const std::string& name,                                          \
                                          const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,     \
                                          const ::qz::XmlQName& type)                                       \
        : ::qz::CpxXmlOperator_Engine(name, parent, type) {}                                                \
    CpxExpressionOperator_##Name##_Engine(const CpxExpressionOperator_##Name##_Engine&) = default;          \
    CpxExpressionOperator_##Name##_Engine& operator=(const CpxExpressionOperator_##Name##_Engine&) = default; \
    static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::Name##OperatorType(); } \
    void InsureValidParameters() const override;                                                            \
    void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator,                              \
                 unsigned int position) const override;                                                     \
    __VA_ARGS__                                                                                             \
                                                                                                            \
   protected:                                                                                               \
    ~CpxExpressionOperator_##Name##_Engine() override = default;                                            \
  };

// A text that does not parse is reported for the first rows only.
QZ_XML_OPERATOR_CLASS_(ToXmlString, private : ::qz::CpxReportLimiter m_parse_failures;)
QZ_XML_OPERATOR_CLASS_(ToStringXml)

#endif
