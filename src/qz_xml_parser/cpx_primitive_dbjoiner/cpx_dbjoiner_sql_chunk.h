#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_SQL_CHUNK_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_SQL_CHUNK_H

// The pieces of a database joiner's SQL statement. A text chunk is SQL taken
// literally; a bind-variable chunk names a variable whose value is a field
// of the joiner's input tuple. The pieces stay apart: a server binds each
// variable as a parameter, so no field value ever becomes SQL text.
//
//   <SQLChunk xsi:type="TextDBJoinerSQLChunkType" Text="SELECT * FROM t WHERE id = "/>
//   <SQLChunk xsi:type="FieldBindVarDBJoinerSQLChunkType" VarName="id" FieldRef="Id"/>
//
// The element's xsi:type picks the kind from the bundle's chunk registry;
// every attribute of a kind is required and not empty.
//
// Failures are logged at level Error and thrown as qz::ExceptionType:
//   "can't create object with given xsi type"  ("ns_uri", "local_name")
//   "can't read required attribute", "can't write required attribute"
//   the XML-character check of a text when writing
// EnsureValid: a text chunk needs its text (2203, then 2201 "Text SQL
// Chunk"); a bind-variable chunk needs its variable name and field
// reference (2203 "FieldBindVar SQL Chunk FieldRef") and the field in the
// joiner's input tuple, case ignored ("parent object is not set", the
// joiner's "exactly one input slot is expected", "can't find named object"
// with "name"), each then 2201 "SQL Chunk FieldRef".
//
// Copies are memberwise (the same statement as parent). Threads: no lock;
// one thread at a time.

#include <string>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"

namespace qz {

template <class Types>
class CpxDBJoinerSQLChunk
    : public XmlSimpleObject<CpxDBJoinerSQLChunk<Types>, typename Types::Statement, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxDBJoinerSQLChunk<Types>, typename Types::Statement, XmlPtrObject>;

 public:
  using Statement = typename Types::Statement;

  // An empty type; no parent by default.
  explicit CpxDBJoinerSQLChunk(const Alias<Statement>& parent = Alias<Statement>()) : Simple(parent) {}
  CpxDBJoinerSQLChunk(const Alias<Statement>& parent, const XmlQName& xsiType) : Simple(parent), m_xsi_type(xsiType) {}
  CpxDBJoinerSQLChunk(const CpxDBJoinerSQLChunk&) = default;
  CpxDBJoinerSQLChunk& operator=(const CpxDBJoinerSQLChunk&) = default;

  // "SQLChunk" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("SQLChunk"); }

  // The kind registered under the type, with the statement as parent;
  // throws "can't create object with given xsi type" ("ns_uri", "local_name").
  static Ptr<CpxDBJoinerSQLChunk> CreateFromFactory(Statement* parent, const XmlQName& xsiType) {
    return Ptr<CpxDBJoinerSQLChunk>(
        cpx_primitive::CreateRegisteredKind<typename Types::ChunkRegistry>(xsiType, Alias<Statement>(parent), xsiType));
  }

  const XmlQName& GetXsiType() const { return m_xsi_type; }

 protected:
  ~CpxDBJoinerSQLChunk() override = default;

  // The type was fixed when the chunk was made: nothing of its own to read.
  void DoReadContent(XmlReaderContext& context) override { Simple::DoReadContent(context); }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    Simple::DoWriteAttributes(context);
    context.WriteXsiType(m_xsi_type);
  }

  // A required attribute's value, refused before anything is written when
  // it holds a character XML cannot carry.
  void EnsureText(const char* part, const std::string& text) const {
    EnsureCpxXmlText(this, "SQL Chunk", m_xsi_type.GetLocalName(), part, text);
  }

 private:
  XmlQName m_xsi_type;
};

// Literal SQL text.
template <class Types>
class CpxDBJoinerSQLChunk_Text : public CpxDBJoinerSQLChunk<Types> {
  using Base = CpxDBJoinerSQLChunk<Types>;

 public:
  using Statement = typename Types::Statement;

  // Empty text.
  explicit CpxDBJoinerSQLChunk_Text(const Alias<Statement>& parent = Alias<Statement>(),
                                    const XmlQName& xsiType = GetSQLChunkType())
      : Base(parent, xsiType) {}
  CpxDBJoinerSQLChunk_Text(const CpxDBJoinerSQLChunk_Text&) = default;
  CpxDBJoinerSQLChunk_Text& operator=(const CpxDBJoinerSQLChunk_Text&) = default;

  // "TextDBJoinerSQLChunkType" in the CPX namespace.
  static XmlQName GetSQLChunkType() { return CpxElementName("TextDBJoinerSQLChunkType"); }

  std::string GetText() const { return m_text; }
  void SetText(const std::string& text) { m_text = text; }

  void EnsureValid() const override {
    try {
      if (m_text.empty()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "Text SQL Chunk"; }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, true) { log["ObjectType"] = "Text SQL Chunk"; }
    }
  }

 protected:
  ~CpxDBJoinerSQLChunk_Text() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_text = context.ReadRequiredAttribute(TextAttribute());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    this->EnsureText("text", m_text);
    Base::DoWriteAttributes(context);
    context.WriteRequiredAttribute(TextAttribute(), m_text);
  }

 private:
  static XmlQName TextAttribute() { return CpxAttributeName("Text"); }

  std::string m_text;
};

// A bind variable whose value is the input field named by the reference.
template <class Types>
class CpxDBJoinerSQLChunk_FieldBindVar : public CpxDBJoinerSQLChunk<Types> {
  using Base = CpxDBJoinerSQLChunk<Types>;

 public:
  using Statement = typename Types::Statement;

  // Empty variable name and field reference.
  explicit CpxDBJoinerSQLChunk_FieldBindVar(const Alias<Statement>& parent = Alias<Statement>(),
                                            const XmlQName& xsiType = GetSQLChunkType())
      : Base(parent, xsiType) {}
  CpxDBJoinerSQLChunk_FieldBindVar(const CpxDBJoinerSQLChunk_FieldBindVar&) = default;
  CpxDBJoinerSQLChunk_FieldBindVar& operator=(const CpxDBJoinerSQLChunk_FieldBindVar&) = default;

  // "FieldBindVarDBJoinerSQLChunkType" in the CPX namespace.
  static XmlQName GetSQLChunkType() { return CpxElementName("FieldBindVarDBJoinerSQLChunkType"); }

  std::string GetVarName() const { return m_var_name; }
  void SetVarName(const std::string& name) { m_var_name = name; }
  std::string GetFieldRef() const { return m_field_ref; }
  void SetFieldRef(const std::string& fieldRef) { m_field_ref = fieldRef; }

  void EnsureValid() const override {
    try {
      if (m_var_name.empty() || m_field_ref.empty()) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) {
          log["ObjectType"] = "FieldBindVar SQL Chunk FieldRef";
        }
      }
      // Only the name matters: the field's type and position are the server's.
      const auto input = this->GetParent()->GetParent()->GetInputTupleDescriptor();
      if (input->FindFieldByName(m_field_ref).Get() == nullptr) {
        QZ_LOG_THROW(this, XmlObject::msg_cant_find_named_object, Error) { log["name"] = m_field_ref; }
      }
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "SQL Chunk FieldRef";
      }
    }
  }

 protected:
  ~CpxDBJoinerSQLChunk_FieldBindVar() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    Base::DoReadAttributes(context);
    m_var_name = context.ReadRequiredAttribute(VarNameAttribute());
    m_field_ref = context.ReadRequiredAttribute(FieldRefAttribute());
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    this->EnsureText("variable name", m_var_name);
    this->EnsureText("field reference", m_field_ref);
    Base::DoWriteAttributes(context);
    context.WriteRequiredAttribute(VarNameAttribute(), m_var_name);
    context.WriteRequiredAttribute(FieldRefAttribute(), m_field_ref);
  }

 private:
  static XmlQName VarNameAttribute() { return CpxAttributeName("VarName"); }
  static XmlQName FieldRefAttribute() { return CpxAttributeName("FieldRef"); }

  std::string m_var_name;
  std::string m_field_ref;
};

}  // namespace qz

#endif
