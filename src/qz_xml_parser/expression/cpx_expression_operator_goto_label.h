#ifndef QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_GOTO_LABEL_H
#define QZ_XML_PARSER_EXPRESSION_CPX_EXPRESSION_OPERATOR_GOTO_LABEL_H

// The jump-label operators: operators that carry a jump target, a label of
// their context or the name of one of its operators.
//
//   <Operator Name="j" xsi:type="IfTrueGotoLabel" GotoLabel="done"> ... </Operator>
//
//   class                                          parameters
//   CpxExpressionOperator_GotoLabel                none
//   CpxExpressionOperator_IfTrueGotoLabel          one Boolean input, no output
//   CpxExpressionOperator_IfFalseGotoLabel         "
//   CpxExpressionOperator_IfTrueOrNullGotoLabel    "
//   CpxExpressionOperator_IfFalseOrNullGotoLabel   "
//   CpxExpressionOperator_IfDefinedGotoLabel       one input of any type, no output
//   CpxExpressionOperator_IfUndefinedGotoLabel     "
//
// "GotoLabel" is required, read after "Name" and written after xsi:type.
// Nothing is resolved while reading, so a target may stand anywhere in the
// context. GetGotoOperatorPos resolves the target to a position in the
// context's operator list and keeps it while the goto label and the parent
// stay the same; a new label or a new parent is resolved afresh. Validation
// resolves the target too, without keeping it: a label whose operator has left
// the list fails validation.
//
// Templates over a type bundle, derived from its operator class; the library
// exports the instances over CpxExpressionTypes_Basic (cpx_expression.h) and
// registers them in its operator factory.
//
// Failures are logged at level Error and thrown as qz::ExceptionType, with the
// operator's name as "operator_name" where said:
//   "goto label is not set"                   validation, empty label (operator_name)
//   "goto label does not match any operator"  validation (operator_name)
//   "parent object is not set"                validation or resolution without context
//   "can't find named object"                 validation or resolution: the target left the list ("name")
//   the kind's parameter text                 validation (operator_name), e.g.
//                                             "one boolean input parameters and zero output parameter expected"
// and those of the operator's own checks (cpx_expression_operator.h).
//
// Threads: GetGotoOperatorPos, though const, stores what it resolves; the
// evaluators of one context may call it from several threads. The position is
// published by a flag set with release and read with acquire, so a later jump
// costs one flag test; the first resolution of each operator runs under a lock.
// Everything else is used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_alias.h"
#include "qz_system/qz_logging.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

template <class Types>
class CpxExpressionOperator_GotoLabelBase : public Types::ExpressionOperatorType {
  using Operator = typename Types::ExpressionOperatorType;

 public:
  using ContextType = typename Types::ExpressionContextType;

  // An empty goto label, nothing resolved.
  CpxExpressionOperator_GotoLabelBase(const std::string& name, const Alias<ContextType>& parent)
      : Operator(name, parent) {}
  CpxExpressionOperator_GotoLabelBase(const std::string& name, const Alias<ContextType>& parent, const XmlQName& type)
      : Operator(name, parent, type) {}
  // The operator, the goto label and what was resolved.
  CpxExpressionOperator_GotoLabelBase(const CpxExpressionOperator_GotoLabelBase& other)
      : MultyThreadObject(),
        PtrTarget_MT(),
        AliasTarget(),
        Operator(other),
        m_goto_label(other.m_goto_label),
        m_goto_pos(other.m_goto_pos),
        m_resolved(other.m_resolved.load(std::memory_order_acquire)),
        m_resolved_in(other.m_resolved_in) {}
  CpxExpressionOperator_GotoLabelBase& operator=(const CpxExpressionOperator_GotoLabelBase& other) {
    Operator::operator=(other);
    m_goto_label = other.m_goto_label;
    m_goto_pos = other.m_goto_pos;
    m_resolved_in = other.m_resolved_in;
    m_resolved.store(other.m_resolved.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }

  std::string GetGotoLabel() const { return m_goto_label; }
  // A new label is resolved afresh by the next GetGotoOperatorPos.
  void SetGotoLabel(const std::string& label) {
    if (label != m_goto_label) m_resolved.store(false, std::memory_order_relaxed);
    m_goto_label = label;
  }

  // The target's position in the context's operator list (the context's
  // GetOperatorPosByLabel), kept for later calls while the label and the
  // parent stay the same. Throws "parent object is not set" without context,
  // and the context's failure when the label resolves to nothing.
  uint32_t GetGotoOperatorPos() const;

  // The operator's check of its first output, then the label: not empty, and
  // resolving in the context to an operator and a position.
  void InsureValidParameters() const override;

 protected:
  ~CpxExpressionOperator_GotoLabelBase() override = default;

  // The operator's attributes, then the required "GotoLabel".
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  static XmlQName GotoLabelAttribute() { return XmlQName("GotoLabel", "", ""); }

  // Guards the first resolution of every operator of the bundle.
  static std::mutex& ResolveLock() {
    static std::mutex lock;
    return lock;
  }

  std::string m_goto_label;
  mutable uint32_t m_goto_pos = 0;
  // Set after the position and the context (release), tested first (acquire).
  mutable std::atomic<bool> m_resolved{false};
  // The context the position was resolved in; a position resolved in another
  // (or before a parent change) is not used.
  mutable Alias<ContextType> m_resolved_in;
};

// What a kind asks of its parameters.
enum class CpxGotoLabelParameters {
  kNone,        // no input, no output
  kOneBoolean,  // one Boolean input, no output (the operator's typed check)
  kOneInput,    // one input of any type, no output
};

// A kind: its operator type and its rule. The seven classes below are its
// instances.
template <class Types, const XmlQName (*OperatorTypeName)(), CpxGotoLabelParameters Rule>
class CpxExpressionOperator_GotoLabelKind : public CpxExpressionOperator_GotoLabelBase<Types> {
  using Base = CpxExpressionOperator_GotoLabelBase<Types>;

 public:
  using ContextType = typename Base::ContextType;

  CpxExpressionOperator_GotoLabelKind(const std::string& name, const Alias<ContextType>& parent,
                                      const XmlQName& type = OperatorTypeName())
      : Base(name, parent, type) {}
  CpxExpressionOperator_GotoLabelKind(const CpxExpressionOperator_GotoLabelKind& other)
      : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), Base(other) {}
  CpxExpressionOperator_GotoLabelKind& operator=(const CpxExpressionOperator_GotoLabelKind& other) = default;

  static XmlQName GetOperatorType() { return OperatorTypeName(); }

  // The base's check, then the rule's.
  void InsureValidParameters() const override;

 protected:
  ~CpxExpressionOperator_GotoLabelKind() override = default;
};

template <class Types>
using CpxExpressionOperator_GotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::GotoLabelOperatorType,
                                        CpxGotoLabelParameters::kNone>;
template <class Types>
using CpxExpressionOperator_IfTrueGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfTrueGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneBoolean>;
template <class Types>
using CpxExpressionOperator_IfFalseGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfFalseGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneBoolean>;
template <class Types>
using CpxExpressionOperator_IfTrueOrNullGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfTrueOrNullGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneBoolean>;
template <class Types>
using CpxExpressionOperator_IfFalseOrNullGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfFalseOrNullGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneBoolean>;
template <class Types>
using CpxExpressionOperator_IfDefinedGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfDefinedGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneInput>;
template <class Types>
using CpxExpressionOperator_IfUndefinedGotoLabel =
    CpxExpressionOperator_GotoLabelKind<Types, &CpxExpressionOperatorTypes::IfUndefinedGotoLabelOperatorType,
                                        CpxGotoLabelParameters::kOneInput>;

// ---- Definitions

template <class Types>
uint32_t CpxExpressionOperator_GotoLabelBase<Types>::GetGotoOperatorPos() const {
  ContextType* context = this->HasParent() ? this->GetParent() : nullptr;
  if (m_resolved.load(std::memory_order_acquire) && m_resolved_in.Get() == context) return m_goto_pos;
  std::lock_guard<std::mutex> guard(ResolveLock());
  if (m_resolved.load(std::memory_order_acquire) && m_resolved_in.Get() == context) return m_goto_pos;
  m_resolved.store(false, std::memory_order_relaxed);
  // Throws "parent object is not set" without context.
  context = this->GetParent();
  m_goto_pos = context->GetOperatorPosByLabel(m_goto_label);
  m_resolved_in = context;
  m_resolved.store(true, std::memory_order_release);
  return m_goto_pos;
}

template <class Types>
void CpxExpressionOperator_GotoLabelBase<Types>::InsureValidParameters() const {
  if (this->ProhibitInputEqualOutputTuple()) this->InsureInputNotEqualOutputTuple();
  if (m_goto_label.empty()) {
    QZ_LOG_THROW(this, "goto label is not set", Error) { log["operator_name"] = this->GetName(); }
  }
  ContextType* context = this->GetParent();
  if (!context->FindOperatorByLabel(m_goto_label)) {
    QZ_LOG_THROW(this, "goto label does not match any operator", Error) { log["operator_name"] = this->GetName(); }
  }
  // A label keeps its operator after the operator has left the list: only a
  // position shows that the jump can be made.
  context->GetOperatorPosByLabel(m_goto_label);
}

template <class Types>
void CpxExpressionOperator_GotoLabelBase<Types>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Operator::DoReadAttributes(context);
  SetGotoLabel(context.ReadRequiredAttribute(GotoLabelAttribute()));
}

template <class Types>
void CpxExpressionOperator_GotoLabelBase<Types>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Operator::DoWriteAttributes(context);
  context.WriteRequiredAttribute(GotoLabelAttribute(), m_goto_label);
}

template <class Types, const XmlQName (*OperatorTypeName)(), CpxGotoLabelParameters Rule>
void CpxExpressionOperator_GotoLabelKind<Types, OperatorTypeName, Rule>::InsureValidParameters() const {
  Base::InsureValidParameters();
  const unsigned int inputs = this->GetConstInputParameters().GetSize();
  const unsigned int outputs = this->GetConstOutputParameters().GetSize();
  // One report site per text: a site keeps the text it was first used with.
  switch (Rule) {
    case CpxGotoLabelParameters::kNone:
      if (inputs != 0 || outputs != 0) {
        QZ_LOG_THROW(this, "zero input parameters and zero output parameter expected", Error) {
          log["operator_name"] = this->GetName();
        }
      }
      break;
    case CpxGotoLabelParameters::kOneBoolean:
      if (!this->DoInsureValidParameters(CpxTupleFieldTypes::BooleanFieldType(), 1, 1,
                                         CpxTupleFieldTypes::BooleanFieldType(), 0, 0)) {
        QZ_LOG_THROW(this, "one boolean input parameters and zero output parameter expected", Error) {
          log["operator_name"] = this->GetName();
        }
      }
      break;
    case CpxGotoLabelParameters::kOneInput:
      if (inputs != 1 || outputs != 0) {
        QZ_LOG_THROW(this, "one input parameter and zero output parameters expected", Error) {
          log["operator_name"] = this->GetName();
        }
      }
      break;
  }
}

}  // namespace qz

#endif
