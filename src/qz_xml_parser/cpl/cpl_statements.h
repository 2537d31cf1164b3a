#ifndef QZ_XML_PARSER_CPL_CPL_STATEMENTS_H
#define QZ_XML_PARSER_CPL_CPL_STATEMENTS_H

// A statement block: a named piece of ZQL source, held byte for byte.
//
//   <Query Name="q1"><QueryText><![CDATA[select ...]]></QueryText></Query>
//
// The text is written as CDATA directly inside "QueryText" (never indented,
// so no blanks join it), split over several sections where it holds "]]>";
// a text of blanks alone also gets xml:space="preserve", which readers need
// to keep it; an empty text writes an empty "QueryText". Reading joins every
// piece of character data inside "QueryText" (text, CDATA, the text of nested
// elements), untrimmed; comments, and blank-only text between child elements
// or comments, add nothing. A text therefore reads back exactly, but for line ends:
// an XML parser may turn CR LF and a lone CR into LF.
//
// A text XML 1.0 cannot carry (a control character other than tab, LF and CR,
// U+FFFE, U+FFFF, or bytes that are not UTF-8) is refused on writing:
// "Statement block '{name}' holds a character XML cannot carry at byte
// {offset}", thrown as qz::ExceptionType before "QueryText" is started.
//
// Reading fails with the reader's messages when "QueryText" is missing
// ("expected start element is not found") or followed by another element
// ("expected end element is not found"). Names follow CplBase. Threads and
// copies: as CplBase.

#include <string>

#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

template <class Types>
class CplStatements : public Types::Base {
 public:
  CplStatements(const std::string& name, const Alias<AliasTarget>& parent) : Types::Base(name, parent) {}
  CplStatements(const CplStatements&) = default;
  CplStatements& operator=(const CplStatements&) = default;

  // "Query" and "QueryText" in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("Query"); }
  static XmlQName GetStatementsTextName() { return CplElementName("QueryText"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  const std::string& GetStatementsText() const { return m_text; }
  // Stored unchecked; the writer refuses what XML cannot carry.
  void SetStatementsText(const std::string& text) { m_text = text; }

 protected:
  ~CplStatements() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadContent(context);
    context.EnsureStartElement(GetStatementsTextName());
    m_text = context.ReadElementContent();
    context.FindNextElement();
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteContent(context);
    const size_t offset = FindCharacterNotInXml(m_text);
    if (offset != std::string::npos) {
      QZ_LOG_THROW(this, "Statement block '{name}' holds a character XML cannot carry at byte {offset}", Error) {
        log["name"] = this->GetName();
        log["offset"] = std::to_string(offset);
      }
    }
    context.WriteStartElement(GetStatementsTextName());
    WriteElementTextCData(context, m_text);
    context.WriteEndElement(std::string());
  }

 private:
  std::string m_text;
};

}  // namespace qz

#endif
