#ifndef QZ_SYSTEM_QZ_ACCESS_CONTROL_POLICIES_H
#define QZ_SYSTEM_QZ_ACCESS_CONTROL_POLICIES_H

// An access-control list document: a policy set holds policies, a policy
// rules, a rule an effect and at most one target (qz_access_control_target.h).
//
//   <PolicySet xmlns="http://.../access_control/">
//     <Policy PolicyId="streams">
//       <Rule RuleId="ops-read" Effect="Permit"><Target>...</Target></Rule>
//       <Rule RuleId="rest" Effect="Deny"/>
//     </Policy>
//   </PolicySet>
//
// "PolicyId" and "RuleId" are required XML Names, unique within their list
// without regard to ASCII case; "Effect" is "Permit" or "Deny", byte for byte.
// Failures are logged at Error and thrown as qz::ExceptionType: "malformed
// name", "Bad Rule Effect \"{effect}\"", "Duplicate object: ..." and the
// reader's own. A read stops at the first failure; what was added before it
// stays.
//
// A document is built and read by one thread; once published it is only
// read, by any number of threads. Counts of elements are atomic; the
// data-needed record's is not, so sets that share one are copied and
// destroyed on one thread.

#include <string>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_access_control_target.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

// The access decision. The numbers are stored and returned as they are.
namespace QZAccessControlDecisions {
enum Type { Deny = 0, Permit = 1, NotApplicable = 2 };

// Permit for "Permit", Deny for "Deny"; any other text logs and throws
// "Bad Rule Effect \"{effect}\"" with the text.
QZ_SYSTEM_EXPORT Type StringToType(std::string text);
// "Deny" or "Permit"; any other value logs and throws the same message with
// the number.
QZ_SYSTEM_EXPORT std::string TypeToString(Type type);
}  // namespace QZAccessControlDecisions

// "PolicyId": empty or an XML 1.0 Name; names compared without regard to case.
struct QZ_SYSTEM_EXPORT XsdPolicyIdTraits : XsdNameTraits {
  static std::string GetNameAttribute() { return "PolicyId"; }
};

// "RuleId", by the same rule.
struct QZ_SYSTEM_EXPORT XsdRuleIdTraits : XsdNameTraits {
  static std::string GetNameAttribute() { return "RuleId"; }
};

class QZAccessControlPolicy;
class QZAccessControlPolicySet;

class QZ_SYSTEM_EXPORT QZAccessControlRule
    : public XmlNamedObject<QZAccessControlRule, QZAccessControlPolicy, XmlPtrObject, XsdRuleIdTraits> {
  using Named = XmlNamedObject<QZAccessControlRule, QZAccessControlPolicy, XmlPtrObject, XsdRuleIdTraits>;

 public:
  // No target and the effect Deny: a rule built in code refuses until told
  // otherwise.
  explicit QZAccessControlRule(const std::string& name = std::string(),
                               const Alias<QZAccessControlPolicy>& parent = Alias<QZAccessControlPolicy>());
  QZAccessControlRule(const std::string& name, QZAccessControlPolicy* parent);
  // The copy shares the source's target.
  QZAccessControlRule(const QZAccessControlRule& other);
  QZAccessControlRule& operator=(const QZAccessControlRule& other);

  static XmlQName GetElementName();
  // "Effect", unqualified.
  static XmlQName GetEffectAttributeId();

  QZAccessControlDecisions::Type GetEffect() const { return m_effect; }
  // Stored without a check; writing refuses anything but Permit and Deny.
  void SetEffect(QZAccessControlDecisions::Type effect) { m_effect = effect; }

  // Null when the rule has no target (it then applies to every request).
  const Ptr<QZAccessControlRuleTarget>& GetTarget() const { return m_target; }

  // Adds the needs of the target's subjects; nothing without a target.
  void GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const;

 protected:
  ~QZAccessControlRule() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<QZAccessControlRuleTarget> m_target;
  QZAccessControlDecisions::Type m_effect = QZAccessControlDecisions::Deny;
};

class QZ_SYSTEM_EXPORT QZAccessControlPolicy
    : public XmlNamedObject<QZAccessControlPolicy, QZAccessControlPolicySet, XmlPtrObject, XsdPolicyIdTraits> {
  using Named = XmlNamedObject<QZAccessControlPolicy, QZAccessControlPolicySet, XmlPtrObject, XsdPolicyIdTraits>;

 public:
  using Rules = XmlNamedObjectsList<QZAccessControlRule, QZAccessControlPolicy, XmlPtrObject>;

  explicit QZAccessControlPolicy(const std::string& name = std::string(),
                                 const Alias<QZAccessControlPolicySet>& parent = Alias<QZAccessControlPolicySet>());
  QZAccessControlPolicy(const std::string& name, QZAccessControlPolicySet* parent);
  // The copy holds the same rule objects.
  QZAccessControlPolicy(const QZAccessControlPolicy& other);
  QZAccessControlPolicy& operator=(const QZAccessControlPolicy& other);

  static XmlQName GetElementName();

  // The rules in document order; callers may add, insert and remove.
  Rules& GetRules() { return m_rules; }
  const Rules& GetRules() const { return m_rules; }
  // The rule of that name without regard to ASCII case; null when none.
  Ptr<const QZAccessControlRule> GetRuleByName(const std::string& name) const;

  // Adds the needs of the rules, in order, until the record is complete.
  void GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const;

 protected:
  ~QZAccessControlPolicy() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Rules m_rules;
};

// The root of an access-control list.
class QZ_SYSTEM_EXPORT QZAccessControlPolicySet
    : public XmlSimpleObject<QZAccessControlPolicySet, AliasTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<QZAccessControlPolicySet, AliasTarget, XmlPtrObject>;

 public:
  using Policies = XmlNamedObjectsList<QZAccessControlPolicy, QZAccessControlPolicySet, XmlPtrObject>;

  explicit QZAccessControlPolicySet(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // The copy holds the same policies and shares the data-needed record.
  QZAccessControlPolicySet(const QZAccessControlPolicySet& other);
  QZAccessControlPolicySet& operator=(const QZAccessControlPolicySet& other);

  static XmlQName GetElementName();

  Policies& GetPolicies() { return m_policies; }
  const Policies& GetPolicies() const { return m_policies; }
  // The policy of that name without regard to ASCII case; null when none.
  Ptr<const QZAccessControlPolicy> GetPolicyByName(const std::string& name) const;

  // What the list's subjects need of a request, built when the set was read;
  // borrowed from the set (valid while the caller holds it). Null for a set
  // that was never read.
  PtrView<QZAccessControlListDataNeeded> GetDataNeeded() const {
    return PtrView<QZAccessControlListDataNeeded>(m_data_needed.Get());
  }

 protected:
  ~QZAccessControlPolicySet() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Policies m_policies;
  Ptr<QZAccessControlListDataNeeded> m_data_needed;
};

}  // namespace qz

#endif
