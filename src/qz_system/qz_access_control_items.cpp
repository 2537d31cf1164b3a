#include "qz_system/qz_access_control_items.h"

#include <prio.h>
#include <prnetdb.h>

#include <boost/regex.hpp>
#include <cstring>
#include <exception>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_to_string.h"

namespace qz {

// The compiled form of one expression; never changed once made.
class QZACL_CompiledRegex {
 public:
  explicit QZACL_CompiledRegex(const std::string& text)
      : m_text(text), m_regex(text, boost::regex::perl | boost::regex::icase) {}

  const std::string m_text;
  const boost::regex m_regex;
};

namespace {

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// Four decimal numbers separated by dots and nothing else: the only form of
// address an IP item takes (the conversion alone also takes IPv6 texts).
bool IsDottedQuad(const std::string& text) {
  int dots = 0;
  size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits != 0 && dots < 3) {
      ++dots;
      digits = 0;
    } else {
      return false;
    }
  }
  return dots == 3 && digits != 0;
}

bool HasBlanksAround(const std::string& text) {
  static const char* const kBlanks = " \t\r\n";
  return !text.empty() && (std::strchr(kBlanks, text.front()) != nullptr || std::strchr(kBlanks, text.back()) != nullptr);
}

}  // namespace

// ---- Texts

void QZACL_TextItem::ReadContent(XmlReaderContext& context, const XmlObject&) {
  m_text = context.ReadElementContent();
}

void QZACL_TextItem::WriteContent(XmlWriterContext& context) const { context.WriteElementContent(m_text); }

void QZACL_NameItem::ReadContent(XmlReaderContext& context, const XmlObject& item) {
  QZACL_TextItem::ReadContent(context, item);
  if (HasBlanksAround(m_text)) {
    QZ_LOG(&item, "Access control item '{item}' at line {line} in file {file} has blanks or line breaks around "
                  "its name '{name}'; they are part of the name",
           Warning) {
      log["item"] = item.GetXmlElementName().GetLocalName();
      log["line"] = ToString(item.GetSourceFileLine());
      log["file"] = item.GetSourceFileUri();
      log["name"] = m_text;
    }
  }
}

// ---- Addresses

namespace QZAccessControlRuleSubjects {

void IP::ReadContent(XmlReaderContext& context, const XmlObject& item) {
  QZACL_TextItem::ReadContent(context, item);
  PRNetAddr record;
  std::memset(&record, 0, sizeof(record));
  if (!IsDottedQuad(m_text) || PR_StringToNetAddr(m_text.c_str(), &record) != PR_SUCCESS ||
      record.raw.family != PR_AF_INET) {
    // A Deny rule whose address never matches would let its peer in.
    QZ_LOG_THROW(&item, "Could not parse ACL Item IP", Error) { log["text"] = m_text; }
  }
  address = PR_ntohl(record.inet.ip);
}

void IPRange::ReadContent(XmlReaderContext& context, const XmlObject& item) {
  QZACL_TextItem::ReadContent(context, item);
  ExceptionType failure;
  {
    // The parser logs why it refuses; the reason travels in the exception too.
    LogMessagesCollector reasons(LogMessageLevel::Error);
    if (NetBase::ParseIPRangeString(m_text, low, high)) return;
    for (const LogMessage& reason : *reasons.GetLogMessages()) failure.AddMessage(reason);
  }
  QZ_LOG_THROW_MORE(&item, "Could not parse ACL Item IPRange", Error, failure, true) { log["text"] = m_text; }
}

}  // namespace QZAccessControlRuleSubjects

// ---- Regular expressions

void QZACL_RegexItem::ReadContent(XmlReaderContext& context, const XmlObject& item) {
  const std::string text = context.ReadElementContent();
  try {
    m_expression = std::make_shared<const QZACL_CompiledRegex>(text);
  } catch (const boost::regex_error& e) {
    QZ_LOG_THROW(&item, "Invalid regular expressions found while parsing Access Control Item", Error) {
      log["error_text"] = e.what();
      log["position"] = ToString(static_cast<long long>(e.position()));
    }
  }
}

void QZACL_RegexItem::WriteContent(XmlWriterContext& context) const { context.WriteElementContent(GetText()); }

const std::string& QZACL_RegexItem::GetText() const { return m_expression ? m_expression->m_text : EmptyText(); }

QZAccessControlMatch::Result QZACL_RegexItem::MatchValue(const std::optional<std::string>& value) const {
  if (!value || !m_expression) return QZAccessControlMatch::No;
  try {
    return boost::regex_match(*value, m_expression->m_regex) ? QZAccessControlMatch::Yes : QZAccessControlMatch::No;
  } catch (const std::exception&) {
    // The matcher gave up (too complex, out of memory): undecided, never a
    // silent "does not apply".
    return QZAccessControlMatch::Failed;
  }
}

}  // namespace qz

// ---- Registrations: each kind in its own section's factory, made with the
// factories (level -500) and registered just after them (-499).

namespace qz {
template <class Kind>
using QZACL_ResourceItem = QZAccessControlRuleItem<QZAccessControlRuleResource, Kind>;
template <class Kind>
using QZACL_ActionItem = QZAccessControlRuleItem<QZAccessControlRuleAction, Kind>;
}  // namespace qz

#define QZ_ACL_REGISTER(factory, item, space, kind)                                               \
  QZ_FACTORY_AUTO_REGISTER((::qz::factory), ::qz::item<::qz::space::kind>, \
                           ::qz::item<::qz::space::kind>::GetElementName())

QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, AnySubject)
QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, IP)
QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, IPRange)
QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, Hostname)
QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, User)
QZ_ACL_REGISTER(QZAccessControlSubjectFactory, QZAccessControlRuleSubjectItem, QZAccessControlRuleSubjects, Group)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, AnyResource)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, Server)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, HttpPath)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, Workspace)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, Project)
QZ_ACL_REGISTER(QZAccessControlResourceFactory, QZACL_ResourceItem, QZAccessControlRuleResources, Stream)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, AnyAction)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, GetStatus)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, Connect)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, CreateDestroy)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, StartStop)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, Read)
QZ_ACL_REGISTER(QZAccessControlActionFactory, QZACL_ActionItem, QZAccessControlRuleActions, Write)
