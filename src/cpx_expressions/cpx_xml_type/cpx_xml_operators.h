#ifndef CPX_EXPRESSIONS_CPX_XML_TYPE_CPX_XML_OPERATORS_H
#define CPX_EXPRESSIONS_CPX_XML_TYPE_CPX_XML_OPERATORS_H

// The XML operators, registered in the operator factory from start-up (level
// -499) to shutdown under their type names:
//   "ToXmlString"   string input 0 parsed as one well-formed document; an
//                   empty or null text gives null without a report
//   "ToStringXml"   XML input 0 written as text (top nodes in order, no
//                   declaration); input 1, a boolean, is checked, never read
//   "XmlAddNodes", "XmlAddElementNode", "XmlAddAttributeNode",
//   "XmlAddNamespaceNode", "XmlAddChildrenNodes", "XmlAddChildTextNode",
//   "XmlAddChildCommentNode", "XmlAddChildPINode"
//                   build on XML input 0 (the target): top nodes, an element,
//                   an attribute or namespace of the single top node, children
//                   of it. With the output on input 0's own field the target's
//                   document is changed where it lies; otherwise a copy is,
//                   and the target stays as it was.
//   "XmlExtract", "XmlExtractValue", "XmlExists"
//                   an XPath (string) over XML input 0, or over the document
//                   a host walks (one input, the XPath, evaluated from the
//                   operator context's current node): copies of the selected
//                   elements, the one string value, whether anything matched
//   "XmlTransform"  XML input 0 transformed by the XSLT stylesheet of XML
//                   input 1, compiled afresh each time, with no access to
//                   files, folders or the network
//   "XmlDeleteXml", "XmlUpdateXml", "XmlInsertXml"
//                   a copy of XML input 0 with the elements an XPath selects
//                   deleted, replaced by, or given (first/last child,
//                   before/after) a copy of the first top node of XML input 1
//   "XmlAggAccumulatorXml"
//                   per group, the XML values of input 1 that positive tuples
//                   brought and negative ones did not take back, as one value
//                   of their top nodes ordered by hash (see below); kept in
//                   the store when the evaluator persists. Input 0, a
//                   boolean, gates the step: null gives null.
//   "GetXmlColumnByName"
//                   a copy of the XML column of input 0's tuple that string
//                   input 1 names (see cpx_expression_operators_lookup.h)
//
// An XML value is a document that its tuple owns (an 8-byte handle). An
// operator reads it through a forest that only refers to it, and stores a
// document of its own, never the input's (but for a construction operator
// working in place).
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
// pass through; the XSLT and editing calls of the DOM turn any exception
// into a null output. The operator's own reports of what data causes on every row
// (a text that does not parse, a target without exactly one top node, a bad
// location) are written for the first nine rows of an operator, then counted.
//
// Threads: operators keep nothing per evaluation but their report counts
// (atomic) and the XPath operators' status blocks (plain: the time of the
// last non-element warning), so an operator's evaluations must not run on two
// threads at once. The aggregate's state belongs to one evaluator.

#include <cstdint>
#include <map>
#include <string>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators_lookup.h"
#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_xml_dom.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

// The XPath operators, for their texts.
enum class CpxXPathKind { kExtract, kExtractValue, kExists };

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
  // Output 0 of `type` (the list's index error when there is none).
  void InsureOutputType(const XmlQName& type, const char* typeText) const;
  // The generic counts and types of one input and one output, reported as
  // "Invalid parameters for class ..." with "input_type" and "output_type".
  void InsureOneInputOneOutput(const XmlQName& inputType, const XmlQName& outputType, const char* inputText,
                               const char* outputText) const;

  // After the caller's count check: inputs XML, boolean, then XML values
  // (the third-input message at each), and one XML output.
  void InsureTargetFlagValues() const;
  // After the caller's count check: inputs XML, then strings (the
  // second-input message at each), and one XML output.
  void InsureTargetStrings() const;

  // The input-count message, without "type_name".
  [[noreturn]] void ThrowWrongInputCount() const;

  // Output 0 and input `position`; QZ_SERVER_COULD_NOT_OBTAIN_TUPLE when the
  // reference gives no tuple.
  CpxOperatorOutput ResolveOutput(PtrView<CpxExpressionEvaluator_Engine> evaluator) const;
  PtrView<CpxTuple> ResolveInput(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position,
                                 unsigned int& field) const;
  // Input `position` borrowed by `forest`; false (forest empty) for null.
  bool ReadXml(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position, XmlDomForest& forest) const;
  // The text of string input `position`; false (text untouched) for null.
  bool ReadString(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position, const char*& text) const;
  // Whether input `position` holds a value.
  bool IsDefined(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const;
  // Input 0 borrowed by `forest` when it holds exactly one top node. False
  // otherwise, the output null and, for a value of another count, the
  // warning "{engine}: Exactly one top level element node is expected for
  // {operation}" (not for a null value).
  bool ReadOneTopNode(PtrView<CpxExpressionEvaluator_Engine> evaluator, const CpxOperatorOutput& output,
                      XmlDomForest& forest, const char* engine) const;
  void WarnNotOneTopNode(const char* engine) const;
  // What an XPath operator searches: XML input 0 with the XPath of input 1
  // (two inputs), or the document of the host's operator context with the
  // XPath of input 0 (one input).
  struct XPathSearch {
    XmlDomForest forest;  // borrows the document
    const char* xpath = nullptr;
    xmlNode* root = nullptr;     // context form: the root node, then
    xmlNode* current = nullptr;  // the node the XPath starts from
  };
  // Fills `search`; false (the output null, nothing logged) when a value it
  // reads is null. Throws the operator's own text for another input count or
  // a host context that is not two nodes.
  bool ReadXPathSearch(PtrView<CpxExpressionEvaluator_Engine> evaluator, const CpxOperatorOutput& output,
                       CpxXPathKind kind, XPathSearch& search) const;
  // The XPath operators' checks: one string input, or XML then string, and
  // one output of `type` ("type_name" typeText).
  void InsureXPathParameters(CpxXPathKind kind, const XmlQName& type, const char* typeText) const;

  // Whether input 0 designates the output's own field.
  bool IsOutputField(PtrView<CpxExpressionEvaluator_Engine> evaluator, const CpxOperatorOutput& output) const;

  // Hands the forest's document to the output (a copy when the forest only
  // refers to it); the forest is left empty.
  static void StoreXml(const CpxOperatorOutput& output, XmlDomForest& forest) {
    CpxTupleField_Xml::SetValue(output.tuple, output.field, forest);
  }

  // Runs `body`; a qz::ExceptionType leaves the output null, others pass.
  // The reports the forest writes because of the row's data pass m_reports.
  template <class Body>
  void Guarded(const CpxOperatorOutput& output, Body&& body) const {
    const XmlDomReportScope limited([this] { return m_reports.Admit(); });
    try {
      body();
    } catch (const ExceptionType&) {
      output.Clear();
    }
  }

  // The reports that rows cause (a value of the wrong shape, a bad
  // argument): the first few are written, later ones counted.
  CpxReportLimiter m_reports;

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

// The construction operators may write input 0's own field.
#define QZ_XML_IN_PLACE_ bool ProhibitInputEqualOutputTuple() const override { return false; }
QZ_XML_OPERATOR_CLASS_(XmlAddNodes, QZ_XML_IN_PLACE_)
QZ_XML_OPERATOR_CLASS_(XmlAddElementNode, QZ_XML_IN_PLACE_)
// An undeclared prefix or an attribute the element has already is refused
// before the forest is asked (and reported for the first rows only).
QZ_XML_OPERATOR_CLASS_(XmlAddAttributeNode, QZ_XML_IN_PLACE_ private
                       : bool AttributeRefused(xmlNode* element, const char* name, const char* uri,
                                               const char* prefix) const;)
QZ_XML_OPERATOR_CLASS_(XmlAddChildTextNode, QZ_XML_IN_PLACE_)
QZ_XML_OPERATOR_CLASS_(XmlAddChildCommentNode, QZ_XML_IN_PLACE_)
QZ_XML_OPERATOR_CLASS_(XmlAddChildPINode, QZ_XML_IN_PLACE_)
QZ_XML_OPERATOR_CLASS_(XmlAddChildrenNodes, QZ_XML_IN_PLACE_)
QZ_XML_OPERATOR_CLASS_(XmlAddNamespaceNode, QZ_XML_IN_PLACE_)


// The XPath operators, each with the status block that spaces its non-element
// warnings ten minutes apart (shared by copies).
#define QZ_XML_STATUS_BLOCK_                                                                      \
 protected:                                                                                       \
  ::qz::Ptr<::qz::XmlLogStatusBlock> m_status{                                                    \
      new ::qz::XmlLogStatusBlock(::qz::XmlLogStatusBlock::XPATH_DETECTED_NON_ELEMENT_NODE_INTERVAL)};
QZ_XML_OPERATOR_CLASS_(XmlExtractValue, QZ_XML_IN_PLACE_ QZ_XML_STATUS_BLOCK_)
QZ_XML_OPERATOR_CLASS_(XmlExtract, QZ_XML_STATUS_BLOCK_)
QZ_XML_OPERATOR_CLASS_(XmlExists, QZ_XML_STATUS_BLOCK_)

QZ_XML_OPERATOR_CLASS_(XmlTransform)
QZ_XML_OPERATOR_CLASS_(XmlDeleteXml, QZ_XML_STATUS_BLOCK_)
QZ_XML_OPERATOR_CLASS_(XmlUpdateXml, QZ_XML_IN_PLACE_ QZ_XML_STATUS_BLOCK_)
QZ_XML_OPERATOR_CLASS_(XmlInsertXml, QZ_XML_IN_PLACE_ QZ_XML_STATUS_BLOCK_)

// The aggregate of a group: every value kept is a record (key: the state's
// key, int 0, the value's unsigned 64-bit sequence number; value: its text
// and a zero byte). Values are ordered by the sum of their text's bytes taken
// as signed (equal sums in the order they came); a negative tuple removes one
// value of equal text.
class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_XmlAggAccumulator_Engine : public ::qz::CpxXmlOperator_Engine {
 public:
  class DomTreeValue;
  class CpxExpressionOperatorState_Engine_XmlAggAccumulator;

  CpxExpressionOperator_XmlAggAccumulator_Engine(const std::string& name,
                                                 const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,
                                                 const ::qz::XmlQName& type)
      : ::qz::CpxXmlOperator_Engine(name, parent, type) {}
  CpxExpressionOperator_XmlAggAccumulator_Engine(const CpxExpressionOperator_XmlAggAccumulator_Engine&) = default;
  CpxExpressionOperator_XmlAggAccumulator_Engine& operator=(const CpxExpressionOperator_XmlAggAccumulator_Engine&) =
      default;
  static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::XmlAggAccumulatorXmlOperatorType(); }
  void InsureValidParameters() const override;
  void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;
  // An empty aggregate, counter 0.
  ::qz::Ptr<::qz::CpxExpressionOperatorState_Engine> CreateState() const override;

 protected:
  ~CpxExpressionOperator_XmlAggAccumulator_Engine() override = default;
};

// The XML column: the lookup of the other families, then a copy of the value,
// so the output never shares the searched tuple's document. A failed copy
// throws out of Execute.
namespace qz {
template <>
void CpxExpressionOperator_GetColumnByName_Engine<CpxTupleField_Xml, XmlDomForest>::Execute(
    PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const;
}  // namespace qz

QZ_TYPED_OPERATOR_CLASS(CpxExpressionOperator_Xml_GetXmlColumnByName_Engine, GetXmlColumnByNameOperatorType,
                        ::qz::CpxExpressionOperator_GetColumnByName_Engine<::qz::CpxTupleField_Xml, ::qz::XmlDomForest>)

#endif
