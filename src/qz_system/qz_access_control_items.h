#ifndef QZ_SYSTEM_QZ_ACCESS_CONTROL_ITEMS_H
#define QZ_SYSTEM_QZ_ACCESS_CONTROL_ITEMS_H

// The nineteen kinds of access-control rule items, one element each:
//
//   Subjects   AnySubject, IP, IPRange, Hostname, User, Group
//   Resources  AnyResource, Server, HttpPath, Workspace, Project, Stream
//   Actions    AnyAction, GetStatus, Connect, CreateDestroy, StartStop, Read, Write
//
// One template, QZAccessControlRuleItem<Container, Kind>, makes every kind;
// the kind tag holds what differs: the element's local name, the data read
// from the element's text, the match and (subjects) the needs and category.
// Items keep their text as read and write it back unchanged.
//
// Hostname, HttpPath, Workspace, Project and Stream hold a Perl-syntax regular
// expression, compiled case-insensitive once when read, that must match the
// whole request value. IP holds a dotted IPv4 address, IPRange "a.b.c.d/n" or
// "a.b.c.d - e.f.g.h" (both bounds inclusive); User and Group plain names
// compared byte for byte.
//
// Reading fails (logged at Error, thrown as qz::ExceptionType) on an IP that
// is not a dotted IPv4 address ("Could not parse ACL Item IP"), a bad range
// (the range parser's message, then "Could not parse ACL Item IPRange") and a
// bad expression ("Invalid regular expressions found while parsing Access
// Control Item" with "error_text" and "position"). A User or Group name with
// blanks or line breaks around it is kept as read and logged as a Warning.
//
// Items are created by the section factories (registered at start-up), read
// once by one thread and then only read: Match may run on any number of
// threads at once. Copies of an expression kind share its compiled form.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qz_system/qz_access_control_target.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// ---- The section factories: element name -> constructor of an item with its
// target. Filled by the kinds' registrations at start-up, read afterwards.

using QZAccessControlSubjectFactory =
    Factory_1<QZAccessControlRuleSubject, XmlQName, const Alias<QZAccessControlRuleTarget>&>;
using QZAccessControlResourceFactory =
    Factory_1<QZAccessControlRuleResource, XmlQName, const Alias<QZAccessControlRuleTarget>&>;
using QZAccessControlActionFactory =
    Factory_1<QZAccessControlRuleAction, XmlQName, const Alias<QZAccessControlRuleTarget>&>;

template <>
struct FactoryOf<QZAccessControlRuleSubject, XmlQName> {
  using type = QZAccessControlSubjectFactory;
};
template <>
struct FactoryOf<QZAccessControlRuleResource, XmlQName> {
  using type = QZAccessControlResourceFactory;
};
template <>
struct FactoryOf<QZAccessControlRuleAction, XmlQName> {
  using type = QZAccessControlActionFactory;
};

// ---- What the kinds share

// A kind whose element has no content to keep (any text in it is ignored).
struct QZ_SYSTEM_EXPORT QZACL_NoContentItem {
  static constexpr bool kHasContent = false;
  void ReadContent(XmlReaderContext&, const XmlObject&) {}
  void WriteContent(XmlWriterContext&) const {}
};

// A kind that keeps the element's text as read (not trimmed).
struct QZ_SYSTEM_EXPORT QZACL_TextItem {
  static constexpr bool kHasContent = true;
  void ReadContent(XmlReaderContext& context, const XmlObject& item);
  void WriteContent(XmlWriterContext& context) const;
  const std::string& GetText() const { return m_text; }

 protected:
  std::string m_text;
};

// A name compared byte for byte (User, Group). A name with blanks or line
// breaks around it logs a Warning naming the item, its line and file.
struct QZ_SYSTEM_EXPORT QZACL_NameItem : QZACL_TextItem {
  void ReadContent(XmlReaderContext& context, const XmlObject& item);
};

class QZACL_CompiledRegex;

// A regular expression in Perl syntax, compiled case-insensitive from the
// whole text when read. Copies share the compiled form, which is never
// changed; before reading there is none and the text is empty.
class QZ_SYSTEM_EXPORT QZACL_RegexItem {
 public:
  static constexpr bool kHasContent = true;
  void ReadContent(XmlReaderContext& context, const XmlObject& item);
  void WriteContent(XmlWriterContext& context) const;
  // The source text of the expression; empty before reading.
  const std::string& GetText() const;

 protected:
  // Yes when the value is present and the expression matches all of it; No
  // when it is absent or does not match (or nothing was read); Failed when
  // the match gave up (an expression too complex for the value).
  QZAccessControlMatch::Result MatchValue(const std::optional<std::string>& value) const;

 private:
  std::shared_ptr<const QZACL_CompiledRegex> m_expression;
};

// Answers Yes when the request's action is Self's name.
template <class Self>
struct QZACL_ActionNameItem : QZACL_NoContentItem {
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    // The length is known here: most actions differ from the name in it.
    static constexpr std::string_view kName = Self::GetName();
    return context.GetAction() == kName ? QZAccessControlMatch::Yes : QZAccessControlMatch::No;
  }
};

// Answers Yes for every request.
struct QZ_SYSTEM_EXPORT QZACL_AnyItem : QZACL_NoContentItem {
  QZAccessControlMatch::Result Match(const QZAccessControlContext&) const { return QZAccessControlMatch::Yes; }
};

// What a subject kind needs of a request, and its group.
template <int Category, bool NeedsHostname, bool NeedsCredentials>
struct QZACL_SubjectNeeds {
  static constexpr int kCategory = Category;
  static constexpr bool kNeedsHostname = NeedsHostname;
  static constexpr bool kNeedsCredentials = NeedsCredentials;
};

// ---- The kinds

namespace QZAccessControlRuleSubjects {

struct QZ_SYSTEM_EXPORT AnySubject : QZACL_AnyItem, QZACL_SubjectNeeds<0, false, false> {
  static constexpr const char* GetName() { return "AnySubject"; }
};

// A dotted IPv4 address; the address in host order.
struct QZ_SYSTEM_EXPORT IP : QZACL_TextItem, QZACL_SubjectNeeds<1, false, false> {
  static constexpr const char* GetName() { return "IP"; }
  void ReadContent(XmlReaderContext& context, const XmlObject& item);
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return context.GetIP() && *context.GetIP() == address ? QZAccessControlMatch::Yes : QZAccessControlMatch::No;
  }
  unsigned int address = 0;
};

// A network or a range of IPv4 addresses, bounds in host order, inclusive.
struct QZ_SYSTEM_EXPORT IPRange : QZACL_TextItem, QZACL_SubjectNeeds<1, false, false> {
  static constexpr const char* GetName() { return "IPRange"; }
  void ReadContent(XmlReaderContext& context, const XmlObject& item);
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return context.GetIP() && low <= *context.GetIP() && *context.GetIP() <= high ? QZAccessControlMatch::Yes
                                                                                   : QZAccessControlMatch::No;
  }
  unsigned int low = 0;
  unsigned int high = 0;
};

struct QZ_SYSTEM_EXPORT Hostname : QZACL_RegexItem, QZACL_SubjectNeeds<1, true, false> {
  static constexpr const char* GetName() { return "Hostname"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return MatchValue(context.GetHostname());
  }
};

// The user name of the request's credentials.
struct QZ_SYSTEM_EXPORT User : QZACL_NameItem, QZACL_SubjectNeeds<2, false, true> {
  static constexpr const char* GetName() { return "User"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    const Ptr<const QZAuthenticationToken>& token = context.GetCredentials();
    return token && token->GetUser() && *token->GetUser() == m_text ? QZAccessControlMatch::Yes
                                                                    : QZAccessControlMatch::No;
  }
};

// One of the request's user groups.
struct QZ_SYSTEM_EXPORT Group : QZACL_NameItem, QZACL_SubjectNeeds<3, false, true> {
  static constexpr const char* GetName() { return "Group"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return context.GetUserGroups().count(m_text) != 0 ? QZAccessControlMatch::Yes : QZAccessControlMatch::No;
  }
};

}  // namespace QZAccessControlRuleSubjects

namespace QZAccessControlRuleResources {

struct QZ_SYSTEM_EXPORT AnyResource : QZACL_AnyItem {
  static constexpr const char* GetName() { return "AnyResource"; }
};

// The server itself: what a request that connects addresses.
struct QZ_SYSTEM_EXPORT Server : QZACL_NoContentItem {
  static constexpr const char* GetName() { return "Server"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return context.GetAction() == std::string_view("Connect") ? QZAccessControlMatch::Yes : QZAccessControlMatch::No;
  }
};

struct QZ_SYSTEM_EXPORT HttpPath : QZACL_RegexItem {
  static constexpr const char* GetName() { return "HttpPath"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return MatchValue(context.GetHttpPath());
  }
};

struct QZ_SYSTEM_EXPORT Workspace : QZACL_RegexItem {
  static constexpr const char* GetName() { return "Workspace"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return MatchValue(context.GetWorkspace());
  }
};

struct QZ_SYSTEM_EXPORT Project : QZACL_RegexItem {
  static constexpr const char* GetName() { return "Project"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return MatchValue(context.GetProject());
  }
};

struct QZ_SYSTEM_EXPORT Stream : QZACL_RegexItem {
  static constexpr const char* GetName() { return "Stream"; }
  QZAccessControlMatch::Result Match(const QZAccessControlContext& context) const {
    return MatchValue(context.GetStream());
  }
};

}  // namespace QZAccessControlRuleResources

namespace QZAccessControlRuleActions {

struct QZ_SYSTEM_EXPORT AnyAction : QZACL_AnyItem {
  static constexpr const char* GetName() { return "AnyAction"; }
};
struct QZ_SYSTEM_EXPORT GetStatus : QZACL_ActionNameItem<GetStatus> {
  static constexpr const char* GetName() { return "GetStatus"; }
};
struct QZ_SYSTEM_EXPORT Connect : QZACL_ActionNameItem<Connect> {
  static constexpr const char* GetName() { return "Connect"; }
};
struct QZ_SYSTEM_EXPORT CreateDestroy : QZACL_ActionNameItem<CreateDestroy> {
  static constexpr const char* GetName() { return "CreateDestroy"; }
};
struct QZ_SYSTEM_EXPORT StartStop : QZACL_ActionNameItem<StartStop> {
  static constexpr const char* GetName() { return "StartStop"; }
};
struct QZ_SYSTEM_EXPORT Read : QZACL_ActionNameItem<Read> {
  static constexpr const char* GetName() { return "Read"; }
};
struct QZ_SYSTEM_EXPORT Write : QZACL_ActionNameItem<Write> {
  static constexpr const char* GetName() { return "Write"; }
};

}  // namespace QZAccessControlRuleActions

// ---- The item classes

// An item of kind Kind in the section of Container. Created by the section's
// factory with its target; read once; then only read.
template <class Container, class Kind>
class QZAccessControlRuleItem : public Container {
 public:
  using ContainerType = Container;
  using KindType = Kind;

  explicit QZAccessControlRuleItem(const Alias<QZAccessControlRuleTarget>& parent = Alias<QZAccessControlRuleTarget>())
      : Container(parent) {}
  QZAccessControlRuleItem(const QZAccessControlRuleItem&) = default;
  QZAccessControlRuleItem& operator=(const QZAccessControlRuleItem&) = default;

  // The kind's name in the access-control namespace; a new name on each call.
  static XmlQName GetElementName() { return XmlQName(Kind::GetName(), GetAccessControlNamespaceUri(), std::string()); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  QZAccessControlMatch::Result Match(const Ptr<const QZAccessControlContext>& context) const override {
    return m_kind.Match(*context);
  }

  // The kind's data as read.
  const Kind& GetKind() const { return m_kind; }

 protected:
  ~QZAccessControlRuleItem() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    if constexpr (Kind::kHasContent) {
      m_kind.ReadContent(context, *this);
    } else {
      Container::DoReadContent(context);
    }
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Container::DoWriteContent(context);
    m_kind.WriteContent(context);
  }

 private:
  Kind m_kind;
};

// A subject item: adds the kind's needs and category.
template <class Kind>
class QZAccessControlRuleSubjectItem : public QZAccessControlRuleItem<QZAccessControlRuleSubject, Kind> {
  using Item = QZAccessControlRuleItem<QZAccessControlRuleSubject, Kind>;

 public:
  explicit QZAccessControlRuleSubjectItem(
      const Alias<QZAccessControlRuleTarget>& parent = Alias<QZAccessControlRuleTarget>())
      : Item(parent) {}
  QZAccessControlRuleSubjectItem(const QZAccessControlRuleSubjectItem&) = default;
  QZAccessControlRuleSubjectItem& operator=(const QZAccessControlRuleSubjectItem&) = default;

  void GetDataNeeded(PtrView<QZAccessControlListDataNeeded> needs) const override {
    needs->AddSubjectNeeds(Kind::kNeedsHostname, Kind::kNeedsCredentials);
  }
  int GetSubjectCategory() const override { return Kind::kCategory; }

 protected:
  ~QZAccessControlRuleSubjectItem() override = default;
};

}  // namespace qz

#endif
