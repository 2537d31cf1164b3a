#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

bool IsXmlCharData(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return false;
      continue;
    }
    // The lead byte gives the length and the smallest code point of that
    // length (anything below is an overlong form).
    int more = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      more = 1;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3;
      least = 0x10000;
    } else {
      return false;
    }
    char32_t c = lead & (0x3F >> more);
    if (end - p < more) return false;
    for (; more > 0; --more, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return false;
  }
  return true;
}

void WriteElementText(XmlWriterContext& context, const std::string& text) {
  if (text.empty()) return;
  if (text.find_first_not_of(" \t\n\r") == std::string::npos) {
    // The writer passes the name through: "xml" is bound in every document.
    context.WriteAttribute(XmlQName("xml:space", std::string(), std::string()), "preserve");
  }
  context.WriteElementContent(text);
}

}  // namespace qz
