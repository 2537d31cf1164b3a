#ifndef QZ_SYSTEM_QZ_ACCESS_CONTROL_TARGET_H
#define QZ_SYSTEM_QZ_ACCESS_CONTROL_TARGET_H

// The target of an access-control rule: who asks (subjects), what is asked for
// (resources) and what is to be done (actions), each a list of items whose
// element name chooses the item's kind (qz_access_control_items.h):
//
//   <Target>
//     <Subjects><User>alice</User><IP>10.0.0.1</IP></Subjects>
//     <Resources><Stream>orders\..*</Stream></Resources>
//     <Actions><Read/></Actions>
//   </Target>
//
// Subjects are grouped by category when read (addresses, users, groups): the
// subjects of one group are alternatives and every group must match; an
// AnySubject makes the only group. Resources and actions are alternatives.
//
// Reading fails (logged at Error, thrown as qz::ExceptionType) on a missing or
// misplaced section, an empty section (QZ_SERVER_ACCESS_CONTROL_INVALID_EMPTY_SECTION)
// and an element that is no item of its section
// (QZ_SERVER_ACCESS_CONTROL_INVALID_ITEM). A target is read by one thread;
// afterwards any number of threads may match contexts against it at once:
// matching only reads. Items and targets are counted atomically.

#include <string>
#include <vector>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

class QZAccessControlRule;
class QZAccessControlRuleTarget;

// The namespace of every element of an access-control list.
QZ_SYSTEM_EXPORT std::string GetAccessControlNamespaceUri();

// What matching an item, or a whole target, against a request found.
// `Failed`: an item could not decide (a regular expression too complex to
// match the value); whoever decides treats the request as refused.
namespace QZAccessControlMatch {
enum Result { No = 0, Yes = 1, Failed = 2 };
}

// A list whose items are made by T's factory from each element's own name.
template <class T, class Parent, class Base,
          class Traits = XmlElementQNameTypedObjectsList_Traits<T, Parent, Base>>
using XmlElementQNameTypedObjectsList = XmlPtrObjectsList<T, Parent, Base, Traits>;

// What the items of one section share: the parent link to the target, the
// match against a request and the creation of an item from its element name.
// Self is the section's item class (below).
template <class Self>
class QZAccessControlRuleEntry : public XmlSimpleObject<Self, QZAccessControlRuleTarget, XmlPtrObject> {
  using Simple = XmlSimpleObject<Self, QZAccessControlRuleTarget, XmlPtrObject>;

 public:
  explicit QZAccessControlRuleEntry(const Alias<QZAccessControlRuleTarget>& parent);
  QZAccessControlRuleEntry(const QZAccessControlRuleEntry& other);
  QZAccessControlRuleEntry& operator=(const QZAccessControlRuleEntry& other);

  // Whether the request satisfies the item. Never fails and never logs; a
  // field the context lacks makes the items that read it answer No.
  virtual QZAccessControlMatch::Result Match(const Ptr<const QZAccessControlContext>& context) const = 0;

  // A new item of the kind registered in the section's factory under `name`,
  // with `parent` as its target; never null. An unregistered name logs and
  // throws QZ_SERVER_ACCESS_CONTROL_INVALID_ITEM with "key" (the local name)
  // and "section" ("Subjects", "Resources" or "Actions").
  static Ptr<Self> CreateFromFactory(XmlQName name, const Alias<QZAccessControlRuleTarget>& parent);

 protected:
  ~QZAccessControlRuleEntry() override;
};

// An item of "Subjects".
class QZ_SYSTEM_EXPORT QZAccessControlRuleSubject : public QZAccessControlRuleEntry<QZAccessControlRuleSubject> {
 public:
  explicit QZAccessControlRuleSubject(const Alias<QZAccessControlRuleTarget>& parent = Alias<QZAccessControlRuleTarget>())
      : QZAccessControlRuleEntry(parent) {}

  // "Subject": the name of the abstract item; every kind reports its own.
  static XmlQName GetElementName();
  // "Subjects": the section, as errors name it.
  static const char* GetSectionName() { return "Subjects"; }

  // Adds what the subject needs of a request (host name, credentials) to the
  // record; sets its `complete` flag when both were already needed.
  virtual void GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const = 0;
  // 0 AnySubject; 1 IP, IPRange, Hostname; 2 User; 3 Group.
  virtual int GetSubjectCategory() const = 0;

 protected:
  ~QZAccessControlRuleSubject() override = default;
};

// An item of "Resources".
class QZ_SYSTEM_EXPORT QZAccessControlRuleResource : public QZAccessControlRuleEntry<QZAccessControlRuleResource> {
 public:
  explicit QZAccessControlRuleResource(
      const Alias<QZAccessControlRuleTarget>& parent = Alias<QZAccessControlRuleTarget>())
      : QZAccessControlRuleEntry(parent) {}
  // "Resource".
  static XmlQName GetElementName();
  static const char* GetSectionName() { return "Resources"; }

 protected:
  ~QZAccessControlRuleResource() override = default;
};

// An item of "Actions".
class QZ_SYSTEM_EXPORT QZAccessControlRuleAction : public QZAccessControlRuleEntry<QZAccessControlRuleAction> {
 public:
  explicit QZAccessControlRuleAction(const Alias<QZAccessControlRuleTarget>& parent = Alias<QZAccessControlRuleTarget>())
      : QZAccessControlRuleEntry(parent) {}
  // "Action".
  static XmlQName GetElementName();
  static const char* GetSectionName() { return "Actions"; }

 protected:
  ~QZAccessControlRuleAction() override = default;
};

class QZ_SYSTEM_EXPORT QZAccessControlRuleTarget
    : public XmlSimpleObject<QZAccessControlRuleTarget, QZAccessControlRule, XmlPtrObject> {
 public:
  using Subjects = XmlElementQNameTypedObjectsList<QZAccessControlRuleSubject, QZAccessControlRuleTarget, XmlPtrObject>;
  using Resources =
      XmlElementQNameTypedObjectsList<QZAccessControlRuleResource, QZAccessControlRuleTarget, XmlPtrObject>;
  using Actions = XmlElementQNameTypedObjectsList<QZAccessControlRuleAction, QZAccessControlRuleTarget, XmlPtrObject>;

  // No subject group, resource or action: a target that is never read puts
  // no condition on the requester and matches no resource.
  explicit QZAccessControlRuleTarget(const Alias<QZAccessControlRule>& parent);
  // The copy shares the items (whose parent stays the source target).
  QZAccessControlRuleTarget(const QZAccessControlRuleTarget& other);
  QZAccessControlRuleTarget& operator=(const QZAccessControlRuleTarget& other);

  // "Target", "Subjects", "Resources", "Actions" in the access-control namespace.
  static XmlQName GetElementName();
  static XmlQName GetSubjectsElementName();
  static XmlQName GetResourcesElementName();
  static XmlQName GetActionsElementName();

  // Groups the subjects by category, in ascending order, each in the order
  // given; an AnySubject ends the walk and becomes the only group. Used once,
  // on a target without groups.
  void SplitSubjects(const Subjects& subjects);

  // Yes when every subject group, the resources and the actions each have a
  // matching item; No as soon as one has none; Failed when none of them
  // answered No but some could only answer Failed. Stops at the first
  // deciding item. Never fails.
  QZAccessControlMatch::Result Match(const Ptr<const QZAccessControlContext>& context) const;

  // Adds the needs of the subjects, group by group, until the record is
  // complete. Resources and actions need nothing.
  void GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const;

  // The groups and lists as read, for tools and tests.
  const std::vector<Subjects>& GetSubjectGroups() const { return m_subject_groups; }
  const Resources& GetResources() const { return m_resources; }
  const Actions& GetActions() const { return m_actions; }

 protected:
  ~QZAccessControlRuleTarget() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::vector<Subjects> m_subject_groups;
  Resources m_resources;
  Actions m_actions;
};

extern template class QZAccessControlRuleEntry<QZAccessControlRuleSubject>;
extern template class QZAccessControlRuleEntry<QZAccessControlRuleResource>;
extern template class QZAccessControlRuleEntry<QZAccessControlRuleAction>;

}  // namespace qz

#endif
