#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_PRIMITIVE_DBJOINER_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_PRIMITIVE_DBJOINER_H

// The database joiner ("DBJoinerPrimitiveType"): a remote-procedure joiner
// whose call is one SQL statement of text and bind-variable chunks.
//
//   <Primitive Name="D" xsi:type="DBJoinerPrimitiveType" ServiceName="crm">
//     <InputSlots>...</InputSlots> <OutputSlots>...</OutputSlots>
//     <InputParameters>...</InputParameters>     optional
//     <SQLStatement>...</SQLStatement>           optional when read, required when written
//   </Primitive>
//
// EnsureValid: the remote-procedure joiner's check (ending with its 2202
// "RpcJoiner Primitive"), a statement (2203 "SQL Statement"), the
// statement's check; any failure is thrown on with 2202 "DBJoiner
// Primitive" (the full name) added (logged at level Error,
// qz::ExceptionType). Writing without a statement throws "sql statement is
// not set" after the joiner's other content.
//
// Copies share the statement (whose parent stays the source). Threads: no
// lock; one thread at a time.

#include <string>

#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_dbjoiner_sql_chunk.h"
#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_dbjoiner_sql_statement.h"
#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_dbjoiner_types.h"
#include "qz_xml_parser/cpx_primitive_pattern/cpx_primitive_pattern.h"

namespace qz {

template <class Types>
class CpxPrimitive_DBJoiner : public Types::PrimitiveBase {
  using RpcJoinerBase = typename Types::PrimitiveBase;

 public:
  using QueryProcessor = typename Types::QueryProcessorTypes::QueryProcessor;
  using DBJoiner = typename Types::Primitive;
  using Statement = typename Types::Statement;

  // No statement.
  CpxPrimitive_DBJoiner(const std::string& name, const Alias<QueryProcessor>& parent, const XmlQName& xsiType)
      : RpcJoinerBase(name, parent, xsiType) {}
  CpxPrimitive_DBJoiner(const CpxPrimitive_DBJoiner&) = default;
  CpxPrimitive_DBJoiner& operator=(const CpxPrimitive_DBJoiner&) = default;

  // "DBJoinerPrimitiveType" and "SQLStatement" in the CPX namespace.
  static XmlQName GetDBJoinerType() { return CpxElementName("DBJoinerPrimitiveType"); }
  static XmlQName GetSQLStatementName() { return CpxElementName("SQLStatement"); }

  bool HasSQLStatement() const { return m_statement.Get() != nullptr; }
  // Borrowed: valid while the joiner holds the statement. Throws "sql
  // statement is not set" when there is none.
  PtrView<Statement> GetSQLStatement() const {
    if (!m_statement) ThrowNoStatement();
    return PtrView<Statement>(m_statement.Get());
  }
  // Shares the statement (null allowed); its parent is not changed.
  void SetSQLStatement(PtrView<Statement> statement) { m_statement = Ptr<Statement>(statement.Get()); }

  void EnsureValid() const override {
    cpx_primitive::CheckPrimitive(*this, "DBJoiner Primitive", [this] {
      RpcJoinerBase::EnsureValid();
      if (!m_statement) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "SQL Statement"; }
      }
      m_statement->EnsureValid();
    });
  }

 protected:
  ~CpxPrimitive_DBJoiner() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    RpcJoinerBase::DoReadAttributes(context);
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    RpcJoinerBase::DoWriteAttributes(context);
  }

  // The remote-procedure joiner's content, then the optional statement,
  // which replaces one held before.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    RpcJoinerBase::DoReadContent(context);
    if (context.IsStartElement(GetSQLStatementName())) {
      m_statement = Ptr<Statement>(new Statement(Alias<DBJoiner>(static_cast<DBJoiner*>(this))));
      m_statement->XmlRead(context);
    }
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    RpcJoinerBase::DoWriteContent(context);
    if (!m_statement) ThrowNoStatement();
    m_statement->XmlWrite(context);
  }

 private:
  [[noreturn]] void ThrowNoStatement() const {
    QZ_LOG_THROW(this, "sql statement is not set", Error) {}
    QZ_UNREACHABLE();
  }

  Ptr<Statement> m_statement;
};

extern template class QZ_XML_PARSER_EXPORT CpxDBJoinerSQLChunk<CpxDBJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxDBJoinerSQLChunk_Text<CpxDBJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxDBJoinerSQLChunk_FieldBindVar<CpxDBJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxDBJoinerSQLStatement<CpxDBJoinerPrimitiveTypes_Basic>;
extern template class QZ_XML_PARSER_EXPORT CpxPrimitive_DBJoiner<CpxDBJoinerPrimitiveTypes_Basic>;

}  // namespace qz

#endif
