#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_CONTEXT_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_CONTEXT_H

// An expression context: one compiled expression program of a plan, with the
// tuple descriptors its operators read, write and keep, the operators in
// execution order and the labels its jump operators name.
//
//   <ExpressionContext Name="filter">      each child optional, in this order only:
//     <InputTuples> <TupleDescriptor .../> ... </InputTuples>
//     <OutputTuples> ... </OutputTuples>
//     <VariableTuples> ... </VariableTuples>
//     <ConstantTuples> ... </ConstantTuples>
//     <TemporaryTuples> ... </TemporaryTuples>
//     <Operators> <Operator Name="op1" xsi:type="..."/> ... </Operators>
//     <Labels> <Label Name="loop">op1</Label> ... </Labels>
//   </ExpressionContext>
//
// Empty lists are not written. Reading replaces the input and the output
// descriptors (each list is emptied when its element is read) and adds to the
// other descriptor lists and to the operators. References resolve their names
// while they are read, so the descriptors come first; a label names an
// operator already read, so the labels come last.
//
// Descriptor and operator names ignore ASCII case. Labels do not: "a" and "A"
// are two labels, written in byte order ("B" before "a"). A label holds its
// own reference to the operator it marks. Looking a label up
// (Find/GetOperatorByLabel, Find/GetOperatorPosByLabel) goes through the label
// table first; a text that is no label is taken as an operator's name (case
// ignored). A label whose operator has left the operator list resolves to no
// position: Get... fails naming the operator, Find... gives false; neither
// falls back to the label text.
//
// Copies share their descriptors and operators with the source (the operators
// keep the source as parent). The parent is an objects locator, the context's
// host in the plan; reading and writing do not need it.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't find named object"   a label or operator name that does not resolve ("name")
//   "labelled operator is not in the context"
//                               writing a label whose operator has left the list ("label", "name")
//   "malformed name"            a context name that is not an XML Name, read or written ("name")
//   "Duplicate object: '{name}' at line {line} in file {file}"
//   "parent object is not set"  GetParent without parent
// and the reader's and writer's own ("expected end element is not found" for
// a child out of order). A failed read leaves the lists as far as they were
// filled.
//
// A template over a type bundle (cpx_expression_types.h); the library exports
// the instance over CpxExpressionTypes_Basic (cpx_expression.h).
//
// Threads: no lock; one thread at a time reads, changes, validates or writes
// a context. The count is atomic.

#include <map>
#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/expression/cpx_expression_types.h"

namespace qz {

template <class Types>
class CpxExpressionContext
    : public XmlNamedObject<CpxExpressionContext<Types>, typename Types::ContextHostType, XmlPtrObject, XsdNameTraits> {
  using Named =
      XmlNamedObject<CpxExpressionContext<Types>, typename Types::ContextHostType, XmlPtrObject, XsdNameTraits>;

 public:
  using ContextHostType = typename Types::ContextHostType;
  using ContextType = typename Types::ExpressionContextType;
  using OperatorType = typename Types::ExpressionOperatorType;
  using TupleDescriptorType = typename Types::TupleDescriptorType;
  using TupleDescriptorList =
      XmlNamedObjectsList<TupleDescriptorType, AliasTarget, XmlPtrObject,
                          XmlNamedObjectsList_Traits<TupleDescriptorType, AliasTarget, XmlPtrObject>>;
  // Operators have the bundle's context class as parent: reading makes them
  // with this context, as that class, as their parent.
  using OperatorList = XmlTypedObjectsList<OperatorType, ContextType, XmlPtrObject,
                                           XmlTypedObjectsList_Traits<OperatorType, ContextType, XmlPtrObject>>;
  // Label -> the operator it marks, in byte order of the labels.
  using Labels = std::map<std::string, Ptr<OperatorType>>;

  // Empty lists and labels; the name is stored unchecked.
  explicit CpxExpressionContext(const std::string& name = std::string(),
                                const Alias<ContextHostType>& parent = Alias<ContextHostType>())
      : Named(name, parent) {}
  // The parent link, comment, source position and name; the lists and labels
  // share their objects with the source.
  CpxExpressionContext(const CpxExpressionContext& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Named(other),
        m_inputs(other.m_inputs),
        m_outputs(other.m_outputs),
        m_variables(other.m_variables),
        m_constants(other.m_constants),
        m_temporaries(other.m_temporaries),
        m_operators(other.m_operators),
        m_labels(other.m_labels) {}
  CpxExpressionContext& operator=(const CpxExpressionContext& other) {
    Named::operator=(other);
    m_inputs = other.m_inputs;
    m_outputs = other.m_outputs;
    m_variables = other.m_variables;
    m_constants = other.m_constants;
    m_temporaries = other.m_temporaries;
    m_operators = other.m_operators;
    m_labels = other.m_labels;
    return *this;
  }

  // The element and list names, in the CPX namespace.
  static XmlQName GetElementName() { return CpxName("ExpressionContext"); }
  static XmlQName GetInputTupleDescriptorsListName() { return CpxName("InputTuples"); }
  static XmlQName GetOutputTupleDescriptorsListName() { return CpxName("OutputTuples"); }
  static XmlQName GetVariableTupleDescriptorsListName() { return CpxName("VariableTuples"); }
  static XmlQName GetConstantTupleDescriptorsListName() { return CpxName("ConstantTuples"); }
  static XmlQName GetTemporaryTupleDescriptorsListName() { return CpxName("TemporaryTuples"); }
  static XmlQName GetOperatorsListName() { return CpxName("Operators"); }
  static XmlQName GetLabelsListName() { return CpxName("Labels"); }
  static XmlQName GetLabelName() { return CpxName("Label"); }

  TupleDescriptorList& GetInputTupleDescriptors() { return m_inputs; }
  TupleDescriptorList& GetOutputTupleDescriptors() { return m_outputs; }
  TupleDescriptorList& GetVariableTupleDescriptors() { return m_variables; }
  TupleDescriptorList& GetConstantTupleDescriptors() { return m_constants; }
  TupleDescriptorList& GetTemporaryTupleDescriptors() { return m_temporaries; }
  OperatorList& GetOperators() { return m_operators; }
  const TupleDescriptorList& GetConstInputTupleDescriptors() const { return m_inputs; }
  const TupleDescriptorList& GetConstOutputTupleDescriptors() const { return m_outputs; }
  const TupleDescriptorList& GetConstVariableTupleDescriptors() const { return m_variables; }
  const TupleDescriptorList& GetConstConstantTupleDescriptors() const { return m_constants; }
  const TupleDescriptorList& GetConstTemporaryTupleDescriptors() const { return m_temporaries; }
  const OperatorList& GetConstOperators() const { return m_operators; }
  // Each takes the given list's items and index; the objects are shared.
  void SetInputTupleDescriptors(const TupleDescriptorList& list) { m_inputs = list; }
  void SetOutputTupleDescriptors(const TupleDescriptorList& list) { m_outputs = list; }
  void SetVariableTupleDescriptors(const TupleDescriptorList& list) { m_variables = list; }
  void SetConstantTupleDescriptors(const TupleDescriptorList& list) { m_constants = list; }
  void SetTemporaryTupleDescriptors(const TupleDescriptorList& list) { m_temporaries = list; }
  void SetOperators(const OperatorList& list) { m_operators = list; }
  bool HasOperators() const { return m_operators.GetSize() != 0; }

  // ---- Labels
  const Labels& GetLabels() const { return m_labels; }
  // Marks the operator (it need not be in the list yet); replaces the label's
  // earlier operator.
  void AddOperatorLabel(const std::string& label, PtrView<OperatorType> op) { m_labels[label] = Ptr<OperatorType>(op); }
  // The operator of that name in the list (case ignored); throws "can't find
  // named object" when there is none.
  void AddOperatorLabel(const std::string& label, const std::string& operatorName) {
    AddOperatorLabel(label, m_operators.GetObjectByName(operatorName));
  }
  void RemoveOperatorLabel(const std::string& label) { m_labels.erase(label); }
  // The label's operator, else the operator named so (case ignored), else null.
  PtrView<OperatorType> FindOperatorByLabel(const std::string& label) const;
  // The same; throws "can't find named object" (the label) when neither exists.
  PtrView<OperatorType> GetOperatorByLabel(const std::string& label) const;
  // The position in the operator list of the label's operator (found by its
  // name), or of the operator named as the label when there is no such label.
  // False, position untouched, when that lookup fails.
  bool FindOperatorPosByLabel(const std::string& label, unsigned int& position) const;
  // The same; throws "can't find named object" with the name that failed: the
  // labelled operator's, or the label when there is no such label.
  unsigned int GetOperatorPosByLabel(const std::string& label) const;

  // The descriptor lists in order (input, output, variable, constant,
  // temporary), then the operators; the first failure ends it. The name and
  // the labels are not checked.
  void EnsureValid() const override;

  // "Labels" with one "Label" per label, in byte order of the labels. Throws
  // "labelled operator is not in the context" for a label whose operator has
  // left the operator list: the text would name another operator or none.
  void WriteLabels(XmlWriterContext& context) const;

 protected:
  ~CpxExpressionContext() override = default;

  void DoReadContent(XmlReaderContext& context) override;
  // The name, refused when the reader would refuse it.
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  static XmlQName CpxName(const char* localName) { return XmlQName(localName, GetCpxNamespaceUri(), ""); }
  static XmlQName NameAttribute() { return XmlQName("Name", "", ""); }

  void ReadLabels(XmlReaderContext& context);

  TupleDescriptorList m_inputs;
  TupleDescriptorList m_outputs;
  TupleDescriptorList m_variables;
  TupleDescriptorList m_constants;
  TupleDescriptorList m_temporaries;
  OperatorList m_operators;
  // Last, so released first.
  Labels m_labels;
};

// ---- Definitions

template <class Types>
PtrView<typename Types::ExpressionOperatorType> CpxExpressionContext<Types>::FindOperatorByLabel(
    const std::string& label) const {
  auto entry = m_labels.find(label);
  if (entry != m_labels.end()) return PtrView<OperatorType>(entry->second);
  return m_operators.FindObjectByName(label);
}

template <class Types>
PtrView<typename Types::ExpressionOperatorType> CpxExpressionContext<Types>::GetOperatorByLabel(
    const std::string& label) const {
  auto entry = m_labels.find(label);
  if (entry != m_labels.end()) return PtrView<OperatorType>(entry->second);
  return m_operators.GetObjectByName(label);
}

template <class Types>
bool CpxExpressionContext<Types>::FindOperatorPosByLabel(const std::string& label, unsigned int& position) const {
  auto entry = m_labels.find(label);
  return m_operators.FindObjectPosByName(entry != m_labels.end() ? entry->second->GetName() : label, position);
}

template <class Types>
unsigned int CpxExpressionContext<Types>::GetOperatorPosByLabel(const std::string& label) const {
  auto entry = m_labels.find(label);
  return m_operators.GetObjectPosByName(entry != m_labels.end() ? entry->second->GetName() : label);
}

template <class Types>
void CpxExpressionContext<Types>::EnsureValid() const {
  m_inputs.EnsureValid();
  m_outputs.EnsureValid();
  m_variables.EnsureValid();
  m_constants.EnsureValid();
  m_temporaries.EnsureValid();
  m_operators.EnsureValid();
}

template <class Types>
void CpxExpressionContext<Types>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  if (context.IsStartElement(GetInputTupleDescriptorsListName())) {
    m_inputs.RemoveAllObjects();
    m_inputs.XmlRead(context, nullptr, GetInputTupleDescriptorsListName());
  }
  if (context.IsStartElement(GetOutputTupleDescriptorsListName())) {
    m_outputs.RemoveAllObjects();
    m_outputs.XmlRead(context, nullptr, GetOutputTupleDescriptorsListName());
  }
  if (context.IsStartElement(GetVariableTupleDescriptorsListName())) {
    m_variables.XmlRead(context, nullptr, GetVariableTupleDescriptorsListName());
  }
  if (context.IsStartElement(GetConstantTupleDescriptorsListName())) {
    m_constants.XmlRead(context, nullptr, GetConstantTupleDescriptorsListName());
  }
  if (context.IsStartElement(GetTemporaryTupleDescriptorsListName())) {
    m_temporaries.XmlRead(context, nullptr, GetTemporaryTupleDescriptorsListName());
  }
  if (context.IsStartElement(GetOperatorsListName())) {
    m_operators.XmlRead(context, static_cast<ContextType*>(this), GetOperatorsListName());
  }
  if (context.IsStartElement(GetLabelsListName())) ReadLabels(context);
}

template <class Types>
void CpxExpressionContext<Types>::ReadLabels(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  context.EnsureStartElement(GetLabelsListName());
  if (!context.IsEndElement()) {
    context.FindNextElement();
    while (context.IsStartElement(GetLabelName())) {
      const std::string label = context.ReadRequiredAttribute(NameAttribute());
      const std::string operatorName = context.ReadElementContent();
      AddOperatorLabel(label, operatorName);
      context.EnsureEndElement(GetLabelName());
      context.FindNextElement();
    }
    context.EnsureEndElement(GetLabelsListName());
  }
  context.FindNextElement();
}

template <class Types>
void CpxExpressionContext<Types>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::EnsureNameValid(this->GetName());
  Named::DoWriteAttributes(context);
}

template <class Types>
void CpxExpressionContext<Types>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteContent(context);
  const struct {
    const TupleDescriptorList& list;
    XmlQName name;
  } descriptorLists[] = {
      {m_inputs, GetInputTupleDescriptorsListName()},          {m_outputs, GetOutputTupleDescriptorsListName()},
      {m_variables, GetVariableTupleDescriptorsListName()},    {m_constants, GetConstantTupleDescriptorsListName()},
      {m_temporaries, GetTemporaryTupleDescriptorsListName()},
  };
  for (const auto& [list, name] : descriptorLists) {
    if (list.GetSize() != 0) list.XmlWrite(context, name);
  }
  if (m_operators.GetSize() != 0) m_operators.XmlWrite(context, GetOperatorsListName());
  if (!m_labels.empty()) WriteLabels(context);
}

template <class Types>
void CpxExpressionContext<Types>::WriteLabels(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  context.WriteStartElement(GetLabelsListName());
  for (const auto& [label, op] : m_labels) {
    unsigned int position = 0;
    if (!m_operators.FindObjectPosByName(op->GetName(), position) || m_operators.GetObjectByPos(position) != op) {
      QZ_LOG_THROW(this, "labelled operator is not in the context", Error) {
        log["label"] = label;
        log["name"] = op->GetName();
      }
    }
    context.WriteStartElement(GetLabelName());
    context.WriteRequiredAttribute(NameAttribute(), label);
    context.WriteEndElement(op->GetName());
  }
  context.WriteEndElement(std::string());
}

}  // namespace qz

#endif
