#ifndef QZ_XML_PARSER_SZQL_SZQL_TAG_H
#define QZ_XML_PARSER_SZQL_SZQL_TAG_H

// Documentation tags of a module or a statement: a kind, an optional
// identifier (for a column tag, the column it describes) and a text of
// paragraphs. The studio shows the first paragraph of a statement's name and
// description tags.
//
//   <Tags>                                  the owner's last child, only when it holds a tag
//     <Tag>
//       <Name>column</Name>                 required: "author", "category", "column",
//                                           "description", "module", "name" or "unknown"
//       <Identifier>price</Identifier>      only when not empty
//       <Text>                              only when the tag has a paragraph
//         <Paragraph>Last price seen.</Paragraph>
//       </Text>
//     </Tag>
//   </Tags>
//
// Kind names are read without regard to ASCII case and without trimming (a
// text that names no kind, " author" included, is the unknown kind) and
// written in lower case. Identifier and paragraph texts are kept exactly.
// Children come in this order only ("expected start element is not found"
// when "Name" is not first, "expected end element is not found" for anything
// after what is allowed).
//
// Tags and paragraphs are shared through Ptr: copies of a tag share its
// paragraphs, copies of an owner its tags; nothing is re-parented. No lock.
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <set>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

class Module;
class Statement;
class Tag;

class QZ_XML_PARSER_EXPORT TagParagraph : public XmlSimpleObject<TagParagraph, Tag, XmlPtrObject> {
 public:
  // An empty text.
  explicit TagParagraph(const Alias<Tag>& parent = Alias<Tag>());
  explicit TagParagraph(Tag* parent);
  // Every field, the parent link included.
  TagParagraph(const TagParagraph& other);
  TagParagraph& operator=(const TagParagraph& other);

  // "Paragraph" in the szql namespace.
  static XmlQName GetElementName();

  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~TagParagraph() override;

  // The element's whole text.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_text;
};

class QZ_XML_PARSER_EXPORT Tag : public XmlSimpleObject<Tag, AliasTarget, XmlPtrObject> {
 public:
  enum NameType : uint32_t {
    NameUnknown = 0,
    NameAuthor = 1,
    NameCategory = 2,
    NameColumn = 3,
    NameDescription = 4,
    NameModule = 5,
    NameName = 6,
  };
  using ParagraphList = XmlPtrObjectsList<TagParagraph, Tag, XmlPtrObject>;

  // The unknown kind, no identifier, no paragraph.
  explicit Tag(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  explicit Tag(AliasTarget* parent);
  // Every field; the paragraphs are shared (they keep naming the source).
  Tag(const Tag& other);
  Tag& operator=(const Tag& other);

  // "Tag", "Name", "Identifier", "Text" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetNameElementName();
  static XmlQName GetIdentifierElementName();
  static XmlQName GetParagraphListElementName();

  // The kind named by `text` (ASCII case ignored, no trimming); 0 for any
  // other text.
  static NameType StringToNameType(const std::string& text);
  // The lower-case name of 1 to 6; "unknown" for any other value.
  static std::string NameTypeToString(NameType type);

  NameType GetTagNameType() const { return m_name_type; }
  std::string GetTagName() const { return NameTypeToString(m_name_type); }
  // Stores StringToNameType(name).
  void SetTagName(const std::string& name) { m_name_type = StringToNameType(name); }

  const std::string& GetIdentifier() const { return m_identifier; }
  void SetIdentifier(const std::string& identifier) { m_identifier = identifier; }
  bool HasIdentifier() const { return !m_identifier.empty(); }

  // The list never sets a paragraph's parent: construct it with this tag.
  const ParagraphList& GetParagraphList() const { return m_paragraphs; }
  ParagraphList& GetParagraphList() { return m_paragraphs; }

  // The first paragraph's text, unchanged; "" without paragraphs.
  std::string GetBriefText() const;
  // Every paragraph's text, "\n\n" between two; "" without paragraphs.
  std::string GetFullText() const;

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Tag() override;

  // "Name" (required), "Identifier" and "Text" (optional), in this order.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  NameType m_name_type = NameUnknown;
  std::string m_identifier;
  ParagraphList m_paragraphs;
};

// The tag list of a module or a statement, with lookups by kind. A lookup
// walks the whole list each call and never throws; sets are ordered by the
// tags' addresses, not by their places in the list.
class QZ_XML_PARSER_EXPORT HasTags {
 public:
  using TagList = XmlPtrObjectsList<Tag, AliasTarget, XmlPtrObject>;
  using TagSet = std::set<Ptr<const Tag>>;

  HasTags();
  // The tags are shared (they keep naming the source's owner).
  HasTags(const HasTags& other);
  HasTags& operator=(const HasTags& other);

  const TagList& GetTagList() const { return m_tags; }
  TagList& GetTagList() { return m_tags; }

  // A description tag; null when there is none.
  Ptr<const Tag> GetDescriptionTag() const;

 protected:
  ~HasTags();

  // Every tag of the kind.
  TagSet FindTagsByName(Tag::NameType type) const;
  // One tag of the kind (of several, the one of highest address); null when
  // there is none.
  Ptr<const Tag> FindTagByName(Tag::NameType type) const;
  // A tag of the kind whose identifier is not empty and equals `identifier`,
  // ASCII case ignored; null when there is none (always for "").
  Ptr<const Tag> FindTagByNameAndIdentifier(Tag::NameType type, const std::string& identifier) const;

  // The owner's "Tags" element when the reader stands on it (the tags get
  // `owner` as parent); otherwise nothing moves. Reading appends.
  void ReadTags(XmlReaderContext& context, AliasTarget* owner, const XmlQName& name);
  // The tags under `name`, only when there is one.
  void WriteTags(XmlWriterContext& context, const XmlQName& name) const;

 private:
  TagList m_tags;
};

// The lookups that make sense for one kind of owner.
template <class Owner>
class HasTags_T;

template <>
class QZ_XML_PARSER_EXPORT HasTags_T<Module> : public HasTags {
 public:
  TagSet GetAuthorTags() const { return FindTagsByName(Tag::NameAuthor); }
  Ptr<const Tag> GetCategoryTag() const { return FindTagByName(Tag::NameCategory); }
  Ptr<const Tag> GetModuleTag() const { return FindTagByName(Tag::NameModule); }
};

template <>
class QZ_XML_PARSER_EXPORT HasTags_T<Statement> : public HasTags {
 public:
  TagSet GetColumnTags() const { return FindTagsByName(Tag::NameColumn); }
  // The column tag whose identifier is `column`, ASCII case ignored.
  Ptr<const Tag> GetColumnTag(const std::string& column) const {
    return FindTagByNameAndIdentifier(Tag::NameColumn, column);
  }
  Ptr<const Tag> GetNameTag() const { return FindTagByName(Tag::NameName); }
};

}  // namespace qz::szql

QZ_SZQL_PTR_LIST(extern, qz::szql::TagParagraph, qz::szql::Tag)
QZ_SZQL_PTR_LIST(extern, qz::szql::Tag, qz::AliasTarget)

#endif
