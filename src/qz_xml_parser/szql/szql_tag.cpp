#include "qz_xml_parser/szql/szql_tag.h"

#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz::szql {

namespace {

const char* const kNameTypeNames[] = {"unknown", "author", "category", "column", "description", "module", "name"};
constexpr unsigned int kNameTypeCount = sizeof(kNameTypeNames) / sizeof(kNameTypeNames[0]);

}  // namespace

// ---- Paragraph

TagParagraph::TagParagraph(const Alias<Tag>& parent) : XmlSimpleObject(parent) {}
TagParagraph::TagParagraph(Tag* parent) : XmlSimpleObject(parent) {}
TagParagraph::TagParagraph(const TagParagraph& other) = default;
TagParagraph& TagParagraph::operator=(const TagParagraph& other) = default;
TagParagraph::~TagParagraph() = default;

XmlQName TagParagraph::GetElementName() { return MakeSzqlQName("Paragraph"); }

void TagParagraph::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // Stops on the element's end, where the frame checks it.
  m_text = context.ReadElementContent();
}

void TagParagraph::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  EnsureXmlCharData(GetElementName(), std::string(), m_text);
  WriteElementText(context, m_text);
}

// ---- Tag

Tag::Tag(const Alias<AliasTarget>& parent) : XmlSimpleObject(parent) {}
Tag::Tag(AliasTarget* parent) : XmlSimpleObject(parent) {}
Tag::Tag(const Tag& other) = default;
Tag& Tag::operator=(const Tag& other) = default;
Tag::~Tag() = default;

XmlQName Tag::GetElementName() { return MakeSzqlQName("Tag"); }
XmlQName Tag::GetNameElementName() { return MakeSzqlQName("Name"); }
XmlQName Tag::GetIdentifierElementName() { return MakeSzqlQName("Identifier"); }
XmlQName Tag::GetParagraphListElementName() { return MakeSzqlQName("Text"); }

Tag::NameType Tag::StringToNameType(const std::string& text) {
  return static_cast<NameType>(EnumFromName(text, kNameTypeNames, kNameTypeCount));
}

std::string Tag::NameTypeToString(NameType type) {
  return NameFromEnum(type, kNameTypeNames, kNameTypeCount, kNameTypeNames[NameUnknown]);
}

std::string Tag::GetBriefText() const {
  return m_paragraphs.GetSize() == 0 ? std::string() : m_paragraphs.GetObjectByPos(0)->GetText();
}

std::string Tag::GetFullText() const {
  std::string text;
  for (unsigned int i = 0; i < m_paragraphs.GetSize(); ++i) {
    if (i != 0) text += "\n\n";
    text += m_paragraphs.GetObjectByPos(i)->GetText();
  }
  return text;
}

void Tag::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  m_name_type = StringToNameType(context.ReadRequiredElementValue<std::string>(GetNameElementName()));
  m_identifier = context.ReadElementValue<std::string>(GetIdentifierElementName(), m_identifier);
  ReadOptionalList(context, m_paragraphs, this, GetParagraphListElementName());
}

void Tag::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  WriteTextChild(context, GetNameElementName(), GetTagName());
  if (HasIdentifier()) WriteExactTextChild(context, GetIdentifierElementName(), m_identifier);
  WriteListIfAny(context, m_paragraphs, GetParagraphListElementName());
}

// ---- Tag owners

HasTags::HasTags() = default;
HasTags::HasTags(const HasTags& other) = default;
HasTags& HasTags::operator=(const HasTags& other) = default;
HasTags::~HasTags() = default;

Ptr<const Tag> HasTags::GetDescriptionTag() const { return FindTagByName(Tag::NameDescription); }

HasTags::TagSet HasTags::FindTagsByName(Tag::NameType type) const {
  TagSet found;
  for (unsigned int i = 0; i < m_tags.GetSize(); ++i) {
    const Ptr<Tag>& tag = m_tags.GetObjectByPos(i);
    if (tag->GetTagNameType() == type) found.insert(Ptr<const Tag>(tag.Get()));
  }
  return found;
}

Ptr<const Tag> HasTags::FindTagByName(Tag::NameType type) const {
  TagSet found = FindTagsByName(type);
  return found.empty() ? Ptr<const Tag>() : *found.rbegin();
}

Ptr<const Tag> HasTags::FindTagByNameAndIdentifier(Tag::NameType type, const std::string& identifier) const {
  for (const Ptr<const Tag>& tag : FindTagsByName(type)) {
    if (tag->HasIdentifier() && CaseInsensitiveEqual(tag->GetIdentifier(), identifier)) return tag;
  }
  return Ptr<const Tag>();
}

void HasTags::ReadTags(XmlReaderContext& context, AliasTarget* owner, const XmlQName& name) {
  ReadOptionalList(context, m_tags, owner, name);
}

void HasTags::WriteTags(XmlWriterContext& context, const XmlQName& name) const { WriteListIfAny(context, m_tags, name); }

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(, qz::szql::TagParagraph, qz::szql::Tag)
QZ_SZQL_PTR_LIST(, qz::szql::Tag, qz::AliasTarget)
