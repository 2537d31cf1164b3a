#ifndef QZ_XML_PARSER_SZQL_SZQL_ATTACHED_COMMENT_H
#define QZ_XML_PARSER_SZQL_SZQL_ATTACHED_COMMENT_H

// A comment of the ZQL source that belongs to one statement, standing in
// front of it ("Before") or behind it ("After"):
//
//   <Comment Type="Before">-- keeps the last trade per symbol</Comment>
//
// "Type" is required; it is read without regard to ASCII case and without
// trimming, and a text that is neither name (empty, "Unknown", " Before")
// gives type 0, written back as "Unknown". The text is kept exactly.
//
// A statement holds at most one comment of each type (its pre-comment and its
// post-comment) through Ptr and is its parent; copies of the statement share
// them. No lock. Failures are logged at level Error and thrown as
// qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz::szql {

class Statement;

class QZ_XML_PARSER_EXPORT AttachedComment : public XmlSimpleObject<AttachedComment, Statement, XmlPtrObject> {
 public:
  enum CommentType : uint32_t {
    CommentUnknown = 0,
    CommentBefore = 1,
    CommentAfter = 2,
  };

  // Type 0, an empty text.
  explicit AttachedComment(const Alias<Statement>& parent = Alias<Statement>());
  explicit AttachedComment(Statement* parent);
  // Every field, the parent link included.
  AttachedComment(const AttachedComment& other);
  AttachedComment& operator=(const AttachedComment& other);

  // "Comment" in the szql namespace; "Type" in no namespace.
  static XmlQName GetElementName();
  static XmlQName GetTypeAttributeName();

  // "Before" and "After" (ASCII case ignored, no trimming) give 1 and 2; any
  // other text 0.
  static CommentType GetTypeFromName(const std::string& name);
  // "Before", "After" for 1 and 2; "Unknown" for any other value.
  static std::string GetNameFromType(CommentType type);

  const std::string& GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }
  CommentType GetCommentType() const { return m_type; }
  void SetCommentType(CommentType type) { m_type = type; }

  virtual void SetModifyMode(bool) const {}

 protected:
  ~AttachedComment() override;

  // "Type": absent throws "can't read required attribute"; empty is type 0.
  void DoReadAttributes(XmlReaderContext& context) override;
  // The element's whole text.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_text;
  CommentType m_type = CommentUnknown;
};

}  // namespace qz::szql

#endif
