#ifndef QZ_XML_PARSER_SZQL_SZQL_CODE_LOC_H
#define QZ_XML_PARSER_SZQL_SZQL_CODE_LOC_H

// Where a statement or an expression stands in the ZQL source it was compiled
// from: start offset, length, line and column, as the compiler counts them.
// Not the diagnostics' qz::CodeLoc: a document element of its own.
//
//   <CodeLoc>
//     <StartOffset>120</StartOffset>
//     <Length>42</Length>
//     <LineNum>7</LineNum>
//     <ColNum>1</ColNum>
//   </CodeLoc>
//
// All four children are required, in this order. A number is unsigned 32-bit
// decimal; blanks around it and leading zeros are accepted, nothing else (no
// sign, no fraction, no hexadecimal). A text that is no such number throws one
// exception with two messages: "The value '{Value}' is not expected for type
// '{Type}'" (Type "uint32"), then "Invalid element content value". A number is
// stored once its element has been read whole, so a failed read keeps the
// numbers before it. 4294967295 marks a number as unset; it is written and
// read like any other.
//
// The owner (statement or expression) holds its location through Ptr and is
// its parent; copies of the owner share it. No lock. Failures are logged at
// level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/qz_codeloc.h"
#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT CodeLoc : public XmlSimpleObject<CodeLoc, AliasTarget, XmlPtrObject> {
 public:
  // The value of a number that has none.
  static constexpr unsigned int kUnset = UINT32_MAX;

  // All four numbers unset.
  explicit CodeLoc(const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  explicit CodeLoc(AliasTarget* parent);
  // The four numbers of locations.GetGoodCodeLoc(): the first location with a
  // line and a column, else the first, else an all-zero one.
  CodeLoc(const qz::CodeLoc_set& locations, const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Every field, the parent link included.
  CodeLoc(const CodeLoc& other);
  CodeLoc& operator=(const CodeLoc& other);

  // "CodeLoc" and its children, in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetStartOffsetElementName();
  static XmlQName GetLengthElementName();
  static XmlQName GetLineNumElementName();
  static XmlQName GetColNumElementName();

  unsigned int GetStartOffset() const { return m_start_offset; }
  void SetStartOffset(unsigned int value) { m_start_offset = value; }
  unsigned int GetLength() const { return m_length; }
  void SetLength(unsigned int value) { m_length = value; }
  unsigned int GetLineNum() const { return m_line; }
  void SetLineNum(unsigned int value) { m_line = value; }
  unsigned int GetColumnNum() const { return m_column; }
  void SetColumnNum(unsigned int value) { m_column = value; }

  // No number is unset (all zeros is valid). Reading and writing never ask.
  bool IsValid() const;

  virtual void SetModifyMode(bool) const {}

 protected:
  ~CodeLoc() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  unsigned int m_start_offset = kUnset;
  unsigned int m_length = kUnset;
  unsigned int m_line = kUnset;
  unsigned int m_column = kUnset;
};

// What the owners' SetCodeLoc do: `held` takes `given`, whose parent becomes
// `owner`. A null `given` throws "code location is required" and leaves
// `held` as it was.
QZ_XML_PARSER_EXPORT void ReplaceCodeLoc(Ptr<CodeLoc>& held, const Ptr<CodeLoc>& given,
                                         const Alias<AliasTarget>& owner);

}  // namespace qz::szql

#endif
