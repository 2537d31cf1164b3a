#include "qz_system/qz_access_control_target.h"

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_access_control_items.h"
#include "qz_system/qz_access_control_policies.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

std::string GetAccessControlNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/access_control/"; }

namespace {

XmlQName AccessControlName(const char* localName) {
  return XmlQName(localName, GetAccessControlNamespaceUri(), std::string());
}

// Yes at the first item that matches; otherwise Failed when an item could not
// decide, else No (also for an empty list).
template <class List>
QZAccessControlMatch::Result MatchAnyOf(const List& list, const Ptr<const QZAccessControlContext>& context) {
  bool failed = false;
  for (unsigned int i = 0, size = list.GetSize(); i < size; ++i) {
    const QZAccessControlMatch::Result result = list.GetObjectByPos(i)->Match(context);
    if (result == QZAccessControlMatch::Yes) return result;
    failed = failed || result == QZAccessControlMatch::Failed;
  }
  return failed ? QZAccessControlMatch::Failed : QZAccessControlMatch::No;
}

[[noreturn]] void ThrowEmptySection(const QZAccessControlRuleTarget* target, const XmlQName& section) {
  QZ_LOG_THROW(target, QZ_SERVER_ACCESS_CONTROL_INVALID_EMPTY_SECTION, Error) { log["section"] = section.ToString(); }
  QZ_UNREACHABLE();
}

}  // namespace

// ---- Items of a section

template <class Self>
QZAccessControlRuleEntry<Self>::QZAccessControlRuleEntry(const Alias<QZAccessControlRuleTarget>& parent)
    : Simple(parent) {}

template <class Self>
QZAccessControlRuleEntry<Self>::QZAccessControlRuleEntry(const QZAccessControlRuleEntry& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), Simple(other) {}

template <class Self>
QZAccessControlRuleEntry<Self>& QZAccessControlRuleEntry<Self>::operator=(const QZAccessControlRuleEntry& other) {
  Simple::operator=(other);
  return *this;
}

template <class Self>
QZAccessControlRuleEntry<Self>::~QZAccessControlRuleEntry() = default;

template <class Self>
Ptr<Self> QZAccessControlRuleEntry<Self>::CreateFromFactory(XmlQName name,
                                                            const Alias<QZAccessControlRuleTarget>& parent) {
  Ptr<Self> item;
  if (auto* factory = Factory<Self, XmlQName>::Get()) item = factory->Create(name, parent);
  if (!item) {
    QZ_LOG_THROW(nullptr, QZ_SERVER_ACCESS_CONTROL_INVALID_ITEM, Error) {
      log["key"] = name.GetLocalName();
      log["section"] = Self::GetSectionName();
    }
  }
  return item;
}

template class QZAccessControlRuleEntry<QZAccessControlRuleSubject>;
template class QZAccessControlRuleEntry<QZAccessControlRuleResource>;
template class QZAccessControlRuleEntry<QZAccessControlRuleAction>;

XmlQName QZAccessControlRuleSubject::GetElementName() { return AccessControlName("Subject"); }
XmlQName QZAccessControlRuleResource::GetElementName() { return AccessControlName("Resource"); }
XmlQName QZAccessControlRuleAction::GetElementName() { return AccessControlName("Action"); }

// ---- The target

QZAccessControlRuleTarget::QZAccessControlRuleTarget(const Alias<QZAccessControlRule>& parent)
    : XmlSimpleObject(parent) {}

QZAccessControlRuleTarget::QZAccessControlRuleTarget(const QZAccessControlRuleTarget& other)
    : MultyThreadObject(),
      PtrTarget_MT(),
      AliasTarget(),
      XmlSimpleObject(other),
      m_subject_groups(other.m_subject_groups),
      m_resources(other.m_resources),
      m_actions(other.m_actions) {}

QZAccessControlRuleTarget& QZAccessControlRuleTarget::operator=(const QZAccessControlRuleTarget& other) {
  XmlSimpleObject::operator=(other);
  m_subject_groups = other.m_subject_groups;
  m_resources = other.m_resources;
  m_actions = other.m_actions;
  return *this;
}

QZAccessControlRuleTarget::~QZAccessControlRuleTarget() = default;

XmlQName QZAccessControlRuleTarget::GetElementName() { return AccessControlName("Target"); }
XmlQName QZAccessControlRuleTarget::GetSubjectsElementName() { return AccessControlName("Subjects"); }
XmlQName QZAccessControlRuleTarget::GetResourcesElementName() { return AccessControlName("Resources"); }
XmlQName QZAccessControlRuleTarget::GetActionsElementName() { return AccessControlName("Actions"); }

void QZAccessControlRuleTarget::SplitSubjects(const Subjects& subjects) {
  std::vector<Subjects> groups(3);
  for (unsigned int i = 0; i < subjects.GetSize(); ++i) {
    const Ptr<QZAccessControlRuleSubject>& subject = subjects.GetObjectByPos(i);
    const int category = subject->GetSubjectCategory();
    if (category <= 0) {
      // Anyone may ask: the other subjects put no further condition.
      groups.assign(1, Subjects());
      groups.front().AddObject(subject);
      break;
    }
    if (groups.size() < static_cast<size_t>(category) + 1) groups.resize(category + 1);
    groups[category].AddObject(subject);
  }
  m_subject_groups.clear();
  for (Subjects& group : groups) {
    if (group.GetSize() != 0) m_subject_groups.push_back(std::move(group));
  }
}

QZAccessControlMatch::Result QZAccessControlRuleTarget::Match(const Ptr<const QZAccessControlContext>& context) const {
  bool failed = false;
  for (const Subjects& group : m_subject_groups) {
    const QZAccessControlMatch::Result result = MatchAnyOf(group, context);
    if (result == QZAccessControlMatch::No) return result;
    failed = failed || result == QZAccessControlMatch::Failed;
  }
  const QZAccessControlMatch::Result resources = MatchAnyOf(m_resources, context);
  if (resources == QZAccessControlMatch::No) return resources;
  const QZAccessControlMatch::Result actions = MatchAnyOf(m_actions, context);
  if (actions == QZAccessControlMatch::No) return actions;
  return failed || resources == QZAccessControlMatch::Failed || actions == QZAccessControlMatch::Failed
             ? QZAccessControlMatch::Failed
             : QZAccessControlMatch::Yes;
}

void QZAccessControlRuleTarget::GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const {
  for (const Subjects& group : m_subject_groups) {
    for (unsigned int i = 0; i < group.GetSize() && !needs->complete; ++i) {
      group.GetObjectByPos(i)->GetDataNeeded(needs);
    }
    if (needs->complete) return;
  }
}

void QZAccessControlRuleTarget::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  Subjects subjects;
  subjects.XmlRead(context, this, GetSubjectsElementName());
  SplitSubjects(subjects);
  if (m_subject_groups.empty()) ThrowEmptySection(this, GetSubjectsElementName());
  m_resources.XmlRead(context, this, GetResourcesElementName());
  if (m_resources.GetSize() == 0) ThrowEmptySection(this, GetResourcesElementName());
  m_actions.XmlRead(context, this, GetActionsElementName());
  if (m_actions.GetSize() == 0) ThrowEmptySection(this, GetActionsElementName());
}

void QZAccessControlRuleTarget::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  Subjects subjects;
  for (const Subjects& group : m_subject_groups) {
    for (unsigned int i = 0; i < group.GetSize(); ++i) subjects.AddObject(group.GetObjectByPos(i));
  }
  subjects.XmlWrite(context, GetSubjectsElementName());
  m_resources.XmlWrite(context, GetResourcesElementName());
  m_actions.XmlWrite(context, GetActionsElementName());
}

}  // namespace qz
