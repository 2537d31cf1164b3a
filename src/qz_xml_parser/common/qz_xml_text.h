#ifndef QZ_XML_PARSER_COMMON_QZ_XML_TEXT_H
#define QZ_XML_PARSER_COMMON_QZ_XML_TEXT_H

// Element text that the reader contexts give back unchanged. They leave out a
// text made of XML blanks alone (space, tab, LF, CR) unless xml:space is
// "preserve" where it stands, so such a text is written with that attribute
// on its element; any other text is plain character data.

#include <string>

#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

// Call after WriteStartElement, before anything else goes into the element.
// An empty text writes nothing. Throws what the writer throws.
QZ_XML_PARSER_EXPORT void WriteElementText(XmlWriterContext& context, const std::string& text);

}  // namespace qz

#endif
