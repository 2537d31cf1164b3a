#include "qz_system/qz_xml_status.h"

#include <string>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

constexpr size_t kMaxLoggedXmlBytes = 1024;

// The document a selected node belongs to; a namespace node keeps its element
// where other nodes keep their document.
xmlDoc* DocumentOf(xmlNode* node) {
  if (node == nullptr) return nullptr;
  if (node->type == XML_NAMESPACE_DECL) {
    const xmlNode* element = reinterpret_cast<const xmlNode*>(reinterpret_cast<xmlNs*>(node)->next);
    return element != nullptr && element->type == XML_ELEMENT_NODE ? element->doc : nullptr;
  }
  return node->doc;
}

// The formatted dump of the document, cut to its first 1024 bytes (not in the
// middle of a UTF-8 sequence).
std::string DumpHead(xmlDoc* document) {
  std::string xml;
  if (document == nullptr) return xml;
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(document, &text, &size, 1);
  if (text == nullptr) return xml;
  size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  if (length > kMaxLoggedXmlBytes) {
    length = kMaxLoggedXmlBytes;
    while (length > 0 && (text[length] & 0xC0) == 0x80) --length;
  }
  xml.assign(reinterpret_cast<const char*>(text), length);
  xmlFree(text);
  return xml;
}

}  // namespace

void XmlLogStatusBlock::DetectedNonElementNodeWarning(const char* xpath, xmlNode* node,
                                                      Ptr<XmlLogStatusBlock> status) {
  if (!status) return;
  try {
    const int64_t now = QZ_Now();
    const int64_t elapsed = now - status->m_last_warning_time;
    if (elapsed < XPATH_DETECTED_NON_ELEMENT_NODE_INTERVAL) return;
    status->m_last_warning_time = now;
    QZ_LOG(nullptr,
           "XPath detected non-element nodes. XPath={xpath}\nXML={xml}\n"
           "Other errors from this XPath operator will not be logged again for 10 minutes.",
           Warning) {
      log["xpath"] = xpath != nullptr ? xpath : "";
      log["xml"] = DumpHead(DocumentOf(node));
    }
  } catch (...) {
    // Only a warning: losing it must not fail the XPath operation.
  }
}

}  // namespace qz
