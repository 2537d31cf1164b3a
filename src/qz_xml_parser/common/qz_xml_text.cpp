#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

void WriteElementText(XmlWriterContext& context, const std::string& text) {
  if (text.empty()) return;
  if (text.find_first_not_of(" \t\n\r") == std::string::npos) {
    // The writer passes the name through: "xml" is bound in every document.
    context.WriteAttribute(XmlQName("xml:space", std::string(), std::string()), "preserve");
  }
  context.WriteElementContent(text);
}

}  // namespace qz
