#include "qz_xml_parser/common/qz_xml_text.h"

#include <cstdint>

#include "qz_system/qz_logging.h"

namespace qz {

namespace {

// Marks a text of blanks alone as kept. False for an empty text.
bool PreserveBlanks(XmlWriterContext& context, const std::string& text) {
  if (text.empty()) return false;
  if (text.find_first_not_of(" \t\n\r") == std::string::npos) {
    // The writer passes the name through: "xml" is bound in every document.
    context.WriteAttribute(XmlQName("xml:space", std::string(), std::string()), "preserve");
  }
  return true;
}

}  // namespace

void WriteElementText(XmlWriterContext& context, const std::string& text) {
  if (PreserveBlanks(context, text)) context.WriteElementContent(text);
}

void WriteElementTextCData(XmlWriterContext& context, const std::string& text) {
  if (PreserveBlanks(context, text)) context.WriteElementContentCDATA(text);
}

size_t FindCharacterNotInXml(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t at = 0; at < size;) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return at;
      ++at;
      continue;
    }
    size_t length;
    uint32_t code;
    uint32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07u;
      smallest = 0x10000;
    } else {
      return at;
    }
    if (size - at < length) return at;
    for (size_t i = 1; i < length; ++i) {
      if ((bytes[at + i] & 0xC0) != 0x80) return at;
      code = (code << 6) | (bytes[at + i] & 0x3Fu);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF) {
      return at;
    }
    at += length;
  }
  return std::string::npos;
}

bool IsXmlCharData(const std::string& text) { return FindCharacterNotInXml(text) == std::string::npos; }

void RequireXmlCharData(const XmlQName& where, const std::string& text) {
  const size_t offset = FindCharacterNotInXml(text);
  if (offset == std::string::npos) return;
  QZ_LOG_THROW(nullptr, "Text of '{element}' holds a character XML cannot carry at byte {offset}", Error) {
    log["element"] = where.GetLocalName();
    log["offset"] = std::to_string(offset);
  }
}

void WriteTextElement(XmlWriterContext& context, const XmlQName& name, const std::string& text) {
  RequireXmlCharData(name, text);
  context.WriteStartElement(name);
  WriteElementText(context, text);
  context.WriteEndElement(std::string());
}

}  // namespace qz
