#ifndef QZ_XML_PARSER_SZQL_SZQL_STATEMENT_H
#define QZ_XML_PARSER_SZQL_SZQL_STATEMENT_H

// The statements of a module, in source order, under the module's
// "Statements" element. Every statement shares one frame; its kind, named by
// xsi:type, adds its own children at the end:
//
//   <Statement Name="s1" xsi:type="CreateStream">
//     <CodeLoc>...</CodeLoc>                       required (szql_code_loc.h)
//     <Comment Type="Before">...</Comment>         any number (szql_attached_comment.h)
//     <Text>CREATE INPUT STREAM s1 ...</Text>       required, also when empty; kept exactly
//     <Tags>...</Tags>                             only when there is a tag (szql_tag.h)
//     ...                                          the kind's own children
//   </Statement>
//
// The name is empty or an XML Name ("malformed name" otherwise), but an empty
// one can be neither written nor read ("can't write required attribute", "can't
// read required attribute"). The type is the kind's own, whatever a
// constructor is given; an unprefixed xsi:type resolves through the default
// namespace. Of the comments read, a "Before" one becomes the pre-comment and
// an "After" one the post-comment (a later one replacing an earlier one); other
// types are dropped. Writing puts the pre-comment, then the post-comment, and
// refuses a comment whose type is not that of its place, which could not come
// back in it.
//
// The statement factory (StatementFactory, key: the type in the szql
// namespace) holds one entry per kind, each registered by its kind's source
// file when the static objects are created. Reading an unregistered type
// fails with "can't create object with given xsi type" (values "ns_uri",
// "local_name"), a missing one with "can't get xsi:type".
//
// Statement names are unique in the module's list, ASCII case ignored
// ("Duplicate object: '{name}' at line {line} in file {file}"); a failed list
// operation leaves the list unchanged.
//
// Ownership: the module's list holds its statements through Ptr; a statement
// holds its code location (always one), its comments and its tags, which link
// back to it through aliases. Copies share all of these and re-parent nothing.
// No lock: one thread at a time. Failures are logged at level Error and thrown
// as qz::ExceptionType; a failed read keeps what it read.

#include <string>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_attached_comment.h"
#include "qz_xml_parser/szql/szql_code_loc.h"
#include "qz_xml_parser/szql/szql_data_source.h"
#include "qz_xml_parser/szql/szql_names.h"
#include "qz_xml_parser/szql/szql_tag.h"

namespace qz::szql {

class Module;
class Statement;

// type -> a new statement of that kind from (name, parent module, type).
using StatementFactory =
    Factory_3<Statement, XmlQName, const std::string&, const Alias<Module>&, const XmlQName&, NoOpMutex>;

}  // namespace qz::szql

namespace qz {
template <>
struct FactoryOf<szql::Statement, XmlQName> {
  using type = szql::StatementFactory;
};
}  // namespace qz

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Statement
    : public XmlTypedObject<Statement, Module, XmlPtrObject, XsdNameTraits,
                            XmlNamedObject<Statement, Module, XmlPtrObject, XsdNameTraits,
                                           XmlSimpleObject<Statement, Module, XmlPtrObject>>>,
      public LocalDataSourceEndpoint,
      public HasTags_T<Statement> {
  using Typed = XmlTypedObject<Statement, Module, XmlPtrObject, XsdNameTraits,
                               XmlNamedObject<Statement, Module, XmlPtrObject, XsdNameTraits,
                                              XmlSimpleObject<Statement, Module, XmlPtrObject>>>;

 public:
  // "Statement", "Text", "Tags" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetTextElementName();
  static XmlQName GetTagListElementName();

  // A new statement of the kind registered under `type`. Throws "can't create
  // object with given xsi type" (values "ns_uri", "local_name") when none is.
  static Ptr<Statement> CreateFromFactory(const std::string& name, const Alias<Module>& parent, const XmlQName& type);

  // The statement's ZQL text.
  const std::string& GetStatementText() const { return m_text; }
  void SetStatementText(const std::string& text) { m_text = text; }

  // Never null.
  Ptr<const CodeLoc> GetCodeLoc() const { return m_code_loc; }
  Ptr<CodeLoc> GetCodeLoc() { return m_code_loc; }
  // Holds `codeLoc` and makes this statement its parent. Null throws "code
  // location is required" and keeps the location held.
  void SetCodeLoc(Ptr<CodeLoc> codeLoc);

  // Null when unset.
  Ptr<const AttachedComment> GetPreComment() const { return m_pre_comment; }
  Ptr<AttachedComment> GetPreComment() { return m_pre_comment; }
  Ptr<const AttachedComment> GetPostComment() const { return m_post_comment; }
  Ptr<AttachedComment> GetPostComment() { return m_post_comment; }
  // Hold the comment (null clears); neither its type nor its parent changes,
  // so make it with this statement as parent. Only a "Before" pre-comment and
  // an "After" post-comment can be written.
  void SetPreComment(Ptr<AttachedComment> comment) { m_pre_comment = comment; }
  void SetPostComment(Ptr<AttachedComment> comment) { m_post_comment = comment; }

  // True for the kinds that declare a named object.
  virtual bool IsDeclaration() const = 0;

  // Passed on to the code location and the comments, which ignore it.
  virtual void SetModifyMode(bool flag) const;

 protected:
  // An unset code location with this statement as parent, no text, no
  // comment, no tag. The name is not checked.
  Statement(const std::string& name, const Alias<Module>& parent, const XmlQName& type);
  // Every field; code location, comments and tags are shared.
  Statement(const Statement& other);
  Statement& operator=(const Statement& other);
  ~Statement() override;

  // Name and type. A name that could not be read back throws "malformed name".
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // The common children; a kind reads and writes its own after them.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<CodeLoc> m_code_loc;
  std::string m_text;
  Ptr<AttachedComment> m_pre_comment;
  Ptr<AttachedComment> m_post_comment;
};

// The base of every kind: Kind provides GetStatementTypeAttributeName() and
// kIsDeclaration.
template <class Kind>
class Statement_Impl : public Statement {
 public:
  bool IsDeclaration() const override { return Kind::kIsDeclaration; }

 protected:
  Statement_Impl(const std::string& name, const Alias<Module>& parent, const XmlQName& type)
      : Statement(name, parent, type) {}
  Statement_Impl(const Statement_Impl& other) = default;
  Statement_Impl& operator=(const Statement_Impl& other) = default;
  ~Statement_Impl() override = default;
};

// A statement of no kind of its own: the frame alone. Type "Statement".
class QZ_XML_PARSER_EXPORT Statement_Unknown : public Statement_Impl<Statement_Unknown> {
 public:
  static constexpr bool kIsDeclaration = false;

  // The type argument is not read: the type is always "Statement".
  Statement_Unknown(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_Unknown(const Statement_Unknown& other);
  Statement_Unknown& operator=(const Statement_Unknown& other);

  static XmlQName GetStatementTypeAttributeName();

 protected:
  ~Statement_Unknown() override;
};

// A comment standing as a statement: the frame alone. Type "Comment".
class QZ_XML_PARSER_EXPORT Statement_Comment : public Statement_Impl<Statement_Comment> {
 public:
  static constexpr bool kIsDeclaration = false;

  // The type argument is not read: the type is always "Comment".
  Statement_Comment(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_Comment(const Statement_Comment& other);
  Statement_Comment& operator=(const Statement_Comment& other);

  static XmlQName GetStatementTypeAttributeName();

 protected:
  ~Statement_Comment() override;
};

}  // namespace qz::szql

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
