#include "qz_xml_parser/szql/szql_attached_comment.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/szql/szql_names.h"
#include "qz_xml_parser/szql/szql_statement.h"

namespace qz::szql {

namespace {

const char* const kCommentTypeNames[] = {"Unknown", "Before", "After"};
constexpr unsigned int kCommentTypeCount = sizeof(kCommentTypeNames) / sizeof(kCommentTypeNames[0]);

}  // namespace

AttachedComment::AttachedComment(const Alias<Statement>& parent) : XmlSimpleObject(parent) {}
AttachedComment::AttachedComment(Statement* parent) : XmlSimpleObject(parent) {}
AttachedComment::AttachedComment(const AttachedComment& other) = default;
AttachedComment& AttachedComment::operator=(const AttachedComment& other) = default;
AttachedComment::~AttachedComment() = default;

XmlQName AttachedComment::GetElementName() { return MakeSzqlQName("Comment"); }
XmlQName AttachedComment::GetTypeAttributeName() { return MakeAttributeQName("Type"); }

AttachedComment::CommentType AttachedComment::GetTypeFromName(const std::string& name) {
  return static_cast<CommentType>(EnumFromName(name, kCommentTypeNames, kCommentTypeCount));
}

std::string AttachedComment::GetNameFromType(CommentType type) {
  return NameFromEnum(type, kCommentTypeNames, kCommentTypeCount, kCommentTypeNames[CommentUnknown]);
}

void AttachedComment::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadAttributes(context);
  const XmlQName type = GetTypeAttributeName();
  // Absent fails; present but empty is type 0, like any text that names none.
  if (!context.HasAttribute(type)) context.ReadRequiredAttribute(type);
  m_type = GetTypeFromName(context.ReadAttribute(type, std::string()));
}

void AttachedComment::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // Stops on the element's end, where the frame checks it.
  m_text = context.ReadElementContent();
}

void AttachedComment::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteAttributes(context);
  context.WriteAttribute(GetTypeAttributeName(), GetNameFromType(m_type));
}

void AttachedComment::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  EnsureXmlCharData(GetElementName(), HasParent() ? GetParent()->GetName() : std::string(), m_text);
  WriteElementText(context, m_text);
}

}  // namespace qz::szql
