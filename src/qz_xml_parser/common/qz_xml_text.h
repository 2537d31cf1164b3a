#ifndef QZ_XML_PARSER_COMMON_QZ_XML_TEXT_H
#define QZ_XML_PARSER_COMMON_QZ_XML_TEXT_H

// Element text that the reader contexts give back unchanged. They leave out a
// text made of XML blanks alone (space, tab, LF, CR) unless xml:space is
// "preserve" where it stands, so such a text is written with that attribute
// on its element; any other text is plain character data.

#include <cstddef>
#include <string>

#include "qz_system/qz_xml_qname.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

// True when `text` is UTF-8 made only of characters XML 1.0 allows in a
// document (tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD,
// U+10000-U+10FFFF): what a reader context gives back as written. Overlong
// forms and surrogates are refused. Never throws; thread-safe.
QZ_XML_PARSER_EXPORT bool IsXmlCharData(const std::string& text);

// Call after WriteStartElement, before anything else goes into the element.
// An empty text writes nothing. Throws what the writer throws.
QZ_XML_PARSER_EXPORT void WriteElementText(XmlWriterContext& context, const std::string& text);
// The same, as CDATA (split where the text holds "]]>").
QZ_XML_PARSER_EXPORT void WriteElementTextCData(XmlWriterContext& context, const std::string& text);

// The byte offset of the first character of `text` that an XML 1.0 document
// cannot carry, or std::string::npos when there is none. Refused: control
// characters other than tab, LF and CR; U+FFFE, U+FFFF and surrogates; bytes
// that are not UTF-8 (overlong forms included). Never throws; thread-safe.
QZ_XML_PARSER_EXPORT size_t FindCharacterNotInXml(const std::string& text);

// Refuses, before anything is written, a text the reader would not give back:
// throws "Text of '{element}' holds a character XML cannot carry at byte
// {offset}" (values element, the local name of `where`, and offset) at level
// Error when FindCharacterNotInXml finds one.
QZ_XML_PARSER_EXPORT void RequireXmlCharData(const XmlQName& where, const std::string& text);

// <name>text</name> that reads back as `text`: RequireXmlCharData, then the
// element with WriteElementText. Throws what the two throw.
QZ_XML_PARSER_EXPORT void WriteTextElement(XmlWriterContext& context, const XmlQName& name, const std::string& text);

}  // namespace qz

#endif
