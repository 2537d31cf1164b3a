#include "qz_system/qz_access_control_policies.h"

#include <utility>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_to_string.h"

namespace qz {

namespace {

XmlQName AccessControlName(const char* localName) {
  return XmlQName(localName, GetAccessControlNamespaceUri(), std::string());
}

const char* const kBadEffect = "Bad Rule Effect \"{effect}\"";

}  // namespace

// ---- Decisions

namespace QZAccessControlDecisions {

Type StringToType(std::string text) {
  if (text == "Permit") return Permit;
  if (text == "Deny") return Deny;
  QZ_LOG_THROW(nullptr, kBadEffect, Error) { log["effect"] = text; }
  QZ_UNREACHABLE();
}

std::string TypeToString(Type type) {
  if (type == Deny) return "Deny";
  if (type == Permit) return "Permit";
  QZ_LOG_THROW(nullptr, kBadEffect, Error) { log["effect"] = ToString(static_cast<int>(type)); }
  QZ_UNREACHABLE();
}

}  // namespace QZAccessControlDecisions

// ---- Rule

QZAccessControlRule::QZAccessControlRule(const std::string& name, const Alias<QZAccessControlPolicy>& parent)
    : Named(name, parent) {}

QZAccessControlRule::QZAccessControlRule(const std::string& name, QZAccessControlPolicy* parent)
    : Named(name, parent) {}

QZAccessControlRule::QZAccessControlRule(const QZAccessControlRule& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      Named(other),
      m_target(other.m_target),
      m_effect(other.m_effect) {}

QZAccessControlRule& QZAccessControlRule::operator=(const QZAccessControlRule& other) {
  Named::operator=(other);
  m_target = other.m_target;
  m_effect = other.m_effect;
  return *this;
}

QZAccessControlRule::~QZAccessControlRule() = default;

XmlQName QZAccessControlRule::GetElementName() { return AccessControlName("Rule"); }

XmlQName QZAccessControlRule::GetEffectAttributeId() { return XmlQName("Effect", std::string(), std::string()); }

void QZAccessControlRule::GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const {
  if (m_target) m_target->GetDataNeeded(needs);
}

void QZAccessControlRule::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadAttributes(context);
  m_effect = QZAccessControlDecisions::StringToType(context.ReadRequiredAttribute(GetEffectAttributeId()));
}

void QZAccessControlRule::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  if (context.IsStartElement(QZAccessControlRuleTarget::GetElementName())) {
    // A second target, or anything else, fails at the rule's end-tag check.
    m_target = Ptr<QZAccessControlRuleTarget>(new QZAccessControlRuleTarget(this));
    m_target->XmlRead(context);
  }
}

void QZAccessControlRule::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteAttributes(context);
  context.WriteRequiredAttribute(GetEffectAttributeId(), QZAccessControlDecisions::TypeToString(m_effect));
}

void QZAccessControlRule::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteContent(context);
  if (m_target) m_target->XmlWrite(context);
}

// ---- Policy

QZAccessControlPolicy::QZAccessControlPolicy(const std::string& name, const Alias<QZAccessControlPolicySet>& parent)
    : Named(name, parent) {}

QZAccessControlPolicy::QZAccessControlPolicy(const std::string& name, QZAccessControlPolicySet* parent)
    : Named(name, parent) {}

QZAccessControlPolicy::QZAccessControlPolicy(const QZAccessControlPolicy& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), Named(other), m_rules(other.m_rules) {}

QZAccessControlPolicy& QZAccessControlPolicy::operator=(const QZAccessControlPolicy& other) {
  Named::operator=(other);
  m_rules = other.m_rules;
  return *this;
}

QZAccessControlPolicy::~QZAccessControlPolicy() = default;

XmlQName QZAccessControlPolicy::GetElementName() { return AccessControlName("Policy"); }

Ptr<const QZAccessControlRule> QZAccessControlPolicy::GetRuleByName(const std::string& name) const {
  return Ptr<const QZAccessControlRule>(m_rules.FindObjectByName(name).Get());
}

void QZAccessControlPolicy::GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const {
  for (unsigned int i = 0; i < m_rules.GetSize() && !needs->complete; ++i) m_rules.GetObjectByPos(i)->GetDataNeeded(needs);
}

void QZAccessControlPolicy::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  if (context.IsStartElement(QZAccessControlRule::GetElementName())) m_rules.ReadList(context, this);
}

void QZAccessControlPolicy::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteContent(context);
  m_rules.WriteList(context);
}

// ---- Policy set

QZAccessControlPolicySet::QZAccessControlPolicySet(const Alias<AliasTarget>& parent) : Simple(parent) {}

QZAccessControlPolicySet::QZAccessControlPolicySet(const QZAccessControlPolicySet& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      Simple(other),
      m_policies(other.m_policies),
      m_data_needed(other.m_data_needed) {}

QZAccessControlPolicySet& QZAccessControlPolicySet::operator=(const QZAccessControlPolicySet& other) {
  Simple::operator=(other);
  m_policies = other.m_policies;
  m_data_needed = other.m_data_needed;
  return *this;
}

QZAccessControlPolicySet::~QZAccessControlPolicySet() = default;

XmlQName QZAccessControlPolicySet::GetElementName() { return AccessControlName("PolicySet"); }

Ptr<const QZAccessControlPolicy> QZAccessControlPolicySet::GetPolicyByName(const std::string& name) const {
  return Ptr<const QZAccessControlPolicy>(m_policies.FindObjectByName(name).Get());
}

void QZAccessControlPolicySet::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  if (context.IsStartElement(GetElementName())) Simple::DoReadContent(context);
  if (context.IsStartElement(QZAccessControlPolicy::GetElementName())) m_policies.ReadList(context, this);
  // Computed once here, so that every request asks only a flag.
  Ptr<QZAccessControlListDataNeeded> needs(new QZAccessControlListDataNeeded());
  for (unsigned int i = 0; i < m_policies.GetSize() && !needs->complete; ++i) {
    m_policies.GetObjectByPos(i)->GetDataNeeded(needs);
  }
  m_data_needed = std::move(needs);
}

void QZAccessControlPolicySet::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteContent(context);
  m_policies.WriteList(context);
}

}  // namespace qz
