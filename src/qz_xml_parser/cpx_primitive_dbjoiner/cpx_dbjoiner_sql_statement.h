#ifndef QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_SQL_STATEMENT_H
#define QZ_XML_PARSER_CPX_PRIMITIVE_DBJOINER_CPX_DBJOINER_SQL_STATEMENT_H

// A database joiner's SQL statement: its chunks in order, kept apart (never
// joined into one string here).
//
//   <SQLStatement>
//     <SQLChunks>                       only when there are chunks
//       <SQLChunk xsi:type="TextDBJoinerSQLChunkType" Text="..."/>
//       ...
//     </SQLChunks>
//   </SQLStatement>
//
// EnsureValid: at least one chunk (2203 "SQL Chunks List"), then each
// chunk's check in order; any failure is thrown on with 2201 "DBJoiner SQL
// Statement" added (logged at level Error, qz::ExceptionType). Reading and
// writing failures are the chunks' and the reader's; a failed read keeps the
// chunks read before it.
//
// Copies share the chunks (whose parent stays the source). Threads: no lock;
// one thread at a time.

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"
#include "qz_xml_parser/cpx_primitive_dbjoiner/cpx_dbjoiner_sql_chunk.h"

namespace qz {

template <class Types>
class CpxDBJoinerSQLStatement
    : public XmlSimpleObject<CpxDBJoinerSQLStatement<Types>, typename Types::Primitive, XmlPtrObject> {
  using Simple = XmlSimpleObject<CpxDBJoinerSQLStatement<Types>, typename Types::Primitive, XmlPtrObject>;

 public:
  using DBJoiner = typename Types::Primitive;
  using Chunk = typename Types::Chunk;
  using ChunksList =
      XmlSimpleTypedObjectsList<Chunk, CpxDBJoinerSQLStatement, XmlPtrObject,
                                XmlSimpleTypedObjectsList_Traits<Chunk, CpxDBJoinerSQLStatement, XmlPtrObject>>;

  // No chunks.
  explicit CpxDBJoinerSQLStatement(const Alias<DBJoiner>& parent = Alias<DBJoiner>()) : Simple(parent) {}
  CpxDBJoinerSQLStatement(const CpxDBJoinerSQLStatement&) = default;
  CpxDBJoinerSQLStatement& operator=(const CpxDBJoinerSQLStatement&) = default;

  // "SQLStatement" and "SQLChunks" in the CPX namespace.
  static XmlQName GetElementName() { return CpxElementName("SQLStatement"); }
  static XmlQName GetSQLChunksListName() { return CpxElementName("SQLChunks"); }

  ChunksList& GetSQLChunks() { return m_chunks; }
  const ChunksList& GetConstSQLChunks() const { return m_chunks; }
  // Holds the same chunks as `chunks`, in its order (shared, parents kept).
  void SetSQLChunks(const ChunksList& chunks) { m_chunks = chunks; }

  void EnsureValid() const override {
    try {
      if (m_chunks.GetSize() == 0) {
        QZ_LOG_THROW(this, QZ_SERVER_OBJECT_IS_NOT_SPECIFIED, Error) { log["ObjectType"] = "SQL Chunks List"; }
      }
      m_chunks.EnsureValid();
    } catch (ExceptionType& e) {
      QZ_LOG_THROW_MORE(this, QZ_SERVER_OBJECT_IS_NOT_VALID, Error, e, true) {
        log["ObjectType"] = "DBJoiner SQL Statement";
      }
    }
  }

 protected:
  ~CpxDBJoinerSQLStatement() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadAttributes(context);
  }

  // Into the element, then the optional list; chunks read are appended.
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoReadContent(context);
    if (context.IsStartElement(GetSQLChunksListName())) {
      m_chunks.XmlRead(context, this, GetSQLChunksListName());
    }
  }

  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteAttributes(context);
  }

  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Simple::DoWriteContent(context);
    if (m_chunks.GetSize() != 0) m_chunks.XmlWrite(context, GetSQLChunksListName());
  }

 private:
  ChunksList m_chunks;
};

}  // namespace qz

#endif
