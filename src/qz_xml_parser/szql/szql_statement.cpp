#include "qz_xml_parser/szql/szql_statement.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace qz::szql {

namespace {

// A comment that could not come back in its place: the reader files comments
// by their type alone, and drops those of neither type.
void EnsureCommentFits(const Statement& statement, const Ptr<AttachedComment>& comment,
                       AttachedComment::CommentType place) {
  if (!comment || comment->GetCommentType() == place) return;
  QZ_LOG_THROW(&statement, "attached comment does not fit its place", Error) {
    log["name"] = statement.GetName();
    log["place"] = AttachedComment::GetNameFromType(place);
    log["type"] = AttachedComment::GetNameFromType(comment->GetCommentType());
  }
}

}  // namespace

Statement::Statement(const std::string& name, const Alias<Module>& parent, const XmlQName& type)
    : Typed(name, parent, type), m_code_loc(new CodeLoc(this)) {}
Statement::Statement(const Statement& other) = default;
Statement& Statement::operator=(const Statement& other) = default;
Statement::~Statement() = default;

XmlQName Statement::GetElementName() { return MakeSzqlQName("Statement"); }
XmlQName Statement::GetTextElementName() { return MakeSzqlQName("Text"); }
XmlQName Statement::GetTagListElementName() { return MakeSzqlQName("Tags"); }

Ptr<Statement> Statement::CreateFromFactory(const std::string& name, const Alias<Module>& parent,
                                            const XmlQName& type) {
  StatementFactory* factory = StatementFactory::Get();
  Statement* made = factory != nullptr ? factory->Create(type, name, parent, type) : nullptr;
  if (made == nullptr) ThrowCantCreateOfType(type);
  return Ptr<Statement>(made);
}

void Statement::SetCodeLoc(Ptr<CodeLoc> codeLoc) { ReplaceCodeLoc(m_code_loc, codeLoc, this); }

void Statement::SetModifyMode(bool flag) const {
  m_code_loc->SetModifyMode(flag);
  if (m_pre_comment) m_pre_comment->SetModifyMode(flag);
  if (m_post_comment) m_post_comment->SetModifyMode(flag);
}

void Statement::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The empty name is left to the writer's own refusal.
  if (!GetName().empty()) EnsureNameValid(GetName());
  Typed::DoWriteAttributes(context);
}

void Statement::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Typed::DoReadContent(context);
  m_code_loc->XmlRead(context);
  while (context.IsStartElement(AttachedComment::GetElementName())) {
    Ptr<AttachedComment> comment(new AttachedComment(this));
    comment->XmlRead(context);
    if (comment->GetCommentType() == AttachedComment::CommentBefore) {
      m_pre_comment = comment;
    } else if (comment->GetCommentType() == AttachedComment::CommentAfter) {
      m_post_comment = comment;
    }
  }
  m_text = context.ReadRequiredElementValue<std::string>(GetTextElementName());
  ReadTags(context, this, GetTagListElementName());
}

void Statement::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Typed::DoWriteContent(context);
  EnsureCommentFits(*this, m_pre_comment, AttachedComment::CommentBefore);
  EnsureCommentFits(*this, m_post_comment, AttachedComment::CommentAfter);
  m_code_loc->XmlWrite(context);
  if (m_pre_comment) m_pre_comment->XmlWrite(context);
  if (m_post_comment) m_post_comment->XmlWrite(context);
  WriteExactTextChild(context, GetTextElementName(), m_text);
  WriteTags(context, GetTagListElementName());
}

// ---- The kinds of the frame alone

Statement_Unknown::Statement_Unknown(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_Unknown::Statement_Unknown(const Statement_Unknown& other) = default;
Statement_Unknown& Statement_Unknown::operator=(const Statement_Unknown& other) = default;
Statement_Unknown::~Statement_Unknown() = default;
XmlQName Statement_Unknown::GetStatementTypeAttributeName() { return MakeSzqlQName("Statement"); }

Statement_Comment::Statement_Comment(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_Comment::Statement_Comment(const Statement_Comment& other) = default;
Statement_Comment& Statement_Comment::operator=(const Statement_Comment& other) = default;
Statement_Comment::~Statement_Comment() = default;
XmlQName Statement_Comment::GetStatementTypeAttributeName() { return MakeSzqlQName("Comment"); }

}  // namespace qz::szql

QZ_SZQL_TYPED_LIST(, qz::szql::Statement, qz::szql::Module)

QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_Unknown,
                         ::qz::szql::Statement_Unknown::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_Comment,
                         ::qz::szql::Statement_Comment::GetStatementTypeAttributeName())
