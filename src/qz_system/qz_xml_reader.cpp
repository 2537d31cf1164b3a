#include "qz_system/qz_xml_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <prio.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_xml_encodings.h"
#include "qz_system/qz_xml_setup.h"
#include "qz_system/qz_xml_writer.h"

namespace qz {

const char* const kXmlBase64EnabledOption = "BASE64_ENABLED_OPTION";
const char* const kXmlCompressionLevelOption = "COMPRESSION_LEVEL_OPTION";
const char* const kXmlScrambleKeyOption = "SCRAMBLE_KEY_OPTION";
const char* const kXmlSchemaInstanceNsUri = "http://www.w3.org/2001/XMLSchema-instance";

namespace {

// libxml2's reader node types.
constexpr int kNodeNone = 0;
constexpr int kNodeElement = 1;
constexpr int kNodeText = 3;
constexpr int kNodeCData = 4;
constexpr int kNodeEntityReference = 5;
constexpr int kNodeWhitespace = 13;
constexpr int kNodeSignificantWhitespace = 14;
constexpr int kNodeEndElement = 15;

// Entities are neither substituted by the parser (that would also pull in
// external ones) nor loaded from outside; the DTD is never fetched. CDATA
// arrives as text. Internal entities are expanded here, within a budget.
constexpr int kParserOptions = XML_PARSE_PEDANTIC | XML_PARSE_NOCDATA | XML_PARSE_NONET | kXmlParseBigLines;

// Internal entities expanded into one document's content and attribute values,
// in bytes, and how deeply they may nest. Far above what a real document
// needs, far below what an expansion attack asks for.
constexpr size_t kMaxEntityExpansion = size_t(8) << 20;
constexpr int kMaxEntityDepth = 40;

// ---- The entity loader that refuses while a scope is active on the thread.
thread_local int t_no_external_load = 0;
xmlExternalEntityLoader g_previous_loader = nullptr;
std::once_flag g_loader_once;

xmlParserInputPtr RefusingEntityLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (t_no_external_load == 0) {
    return g_previous_loader != nullptr ? g_previous_loader(url, id, context) : nullptr;
  }
  try {
    QZ_LOG(nullptr, "External resource '{url}' is not loaded", Warning) {
      log["url"] = url != nullptr ? url : "";
      log["id"] = id != nullptr ? id : "";
    }
  } catch (...) {
    // Inside libxml2: nothing may unwind through it.
  }
  return nullptr;
}

void InstallEntityLoader() {
  std::call_once(g_loader_once, [] {
    g_previous_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefusingEntityLoader);
  });
}

const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
const xmlChar* XmlText(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

bool SameNamespace(const xmlNs* ns, const std::string& uri) {
  const char* href = ns != nullptr ? Text(ns->href) : nullptr;
  if (uri.empty()) return href == nullptr || *href == '\0';
  return href != nullptr && uri.compare(href) == 0;
}

// Appending to either kind of content target.
void AppendBytes(std::string& out, const char* bytes, size_t count) { out.append(bytes, count); }
void AppendBytes(WritableRawBuffer<unsigned char, unsigned int>& out, const char* bytes, size_t count) {
  if (count > std::numeric_limits<unsigned int>::max() - out.GetSize()) {
    QZMemoryObject::ReportAllocationError(count);
  }
  out.Append(reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned int>(count));
}

std::string UnsignedText(unsigned long long value) { return ToString(value); }

}  // namespace

// ---- XmlNoExternalLoadScope

XmlNoExternalLoadScope::XmlNoExternalLoadScope() {
  InstallEntityLoader();
  ++t_no_external_load;
}

XmlNoExternalLoadScope::~XmlNoExternalLoadScope() { --t_no_external_load; }

bool XmlNoExternalLoadScope::IsActive() { return t_no_external_load > 0; }

void XmlLenientErrorHandler(void* context, xmlErrorPtr error) {
  if (error == nullptr) return;
  constexpr int kNamespaceUriWarning = 99;  // XML_WAR_NS_URI
  if (error->code == kNamespaceUriWarning && error->level == XML_ERR_WARNING && error->ctxt != nullptr) {
    switch (error->domain) {
      case XML_FROM_PARSER:
      case XML_FROM_NAMESPACE:
      case XML_FROM_DTD:
      case XML_FROM_HTML:
      case XML_FROM_IO:
      case XML_FROM_VALID:
        static_cast<xmlParserCtxtPtr>(error->ctxt)->errNo = 0;
        break;
      default:
        break;
    }
  }
  if (error->code != 0 && error->level != XML_ERR_WARNING) XmlStructuredErrorHandler(context, error);
}

// ---- Construction, opening and closing

XmlReaderContext::XmlReaderContext(bool reportWarnings) : m_report_warnings(reportWarnings) { InstallEntityLoader(); }

XmlReaderContext::XmlReaderContext(const char* data, unsigned int size, bool reportWarnings)
    : m_report_warnings(reportWarnings) {
  InstallEntityLoader();
  Open(data, size, std::string());
}

XmlReaderContext::XmlReaderContext(std::istream& stream, bool reportWarnings) : m_report_warnings(reportWarnings) {
  InstallEntityLoader();
  Open(stream, std::string());
}

XmlReaderContext::XmlReaderContext(xmlDoc* document, bool reportWarnings) : m_report_warnings(reportWarnings) {
  InstallEntityLoader();
  Open(document, std::string());
}

XmlReaderContext::XmlReaderContext(const std::string& fileName, bool reportWarnings)
    : m_report_warnings(reportWarnings) {
  InstallEntityLoader();
  Open(fileName);
}

XmlReaderContext::XmlReaderContext(const char* fileName, bool reportWarnings)
    : XmlReaderContext(std::string(fileName != nullptr ? fileName : ""), reportWarnings) {}

XmlReaderContext::~XmlReaderContext() {
  // A throwing constructor runs no destructor: release what Open made there.
  Close();
}

// One step of libxml2's parsing: nothing is loaded from outside, and the
// context's error function reports on the thread until the step ends, when
// the thread's own comes back.
class XmlReaderContext::ParseStep {
 public:
  explicit ParseStep(const XmlReaderContext& context)
      : m_errors(context.m_report_warnings ? XmlStructuredErrorHandler : XmlLenientErrorHandler) {}
  ParseStep(const ParseStep&) = delete;
  ParseStep& operator=(const ParseStep&) = delete;

 private:
  XmlNoExternalLoadScope m_no_external_load;
  XmlStructuredErrorScope m_errors;
};

void XmlReaderContext::BeginDocument(const std::string& uri) {
  m_file_uri = uri;
  m_entity_bytes = 0;
  m_at_end = false;
  // libxml2's last error may be an earlier document's: no report of this one
  // may carry it.
  xmlResetLastError();
}

void XmlReaderContext::ThrowStageFailure() const {
  // From the source inward: a stage fails when the one before it did.
  for (const XmlInputStage* stage : {static_cast<const XmlInputStage*>(m_base64),
                                     static_cast<const XmlInputStage*>(m_scramble),
                                     static_cast<const XmlInputStage*>(m_decompression)}) {
    if (stage != nullptr && stage->GetFailure()) std::rethrow_exception(stage->GetFailure());
  }
}

void XmlReaderContext::Open(const std::string& fileName) {
  // What an earlier document (or a failed Open) holds goes first: its input
  // buffers may still read from the owned stream replaced below.
  Close();
  if (!FD::Exists(fileName)) {
    QZ_LOG_THROW(this, "File '{Filename}' does not exist", Error) { log["Filename"] = fileName; }
  }
  auto* stream = new std::ifstream(fileName, std::ios::in | std::ios::binary);
  delete m_owned_stream;
  m_owned_stream = stream;
  if (!stream->is_open()) {
    QZ_LOG_THROW(this, "Can not open the file '{Filename}'", Error) { log["Filename"] = fileName; }
  }
  OpenStream(*stream, fileName);
}

void XmlReaderContext::Open(std::istream& stream, const std::string& uri) {
  Close();
  OpenStream(stream, uri);
}

void XmlReaderContext::OpenStream(std::istream& stream, const std::string& uri) {
  BeginDocument(uri);
  xmlParserInputBufferPtr source = xmlParserInputBufferCreateIO(
      XmlInputReadFromStreamCallback, XmlInputCloseStreamCallback, &stream, XML_CHAR_ENCODING_NONE);
  if (source == nullptr) {
    QZ_LOG_THROW(this, "Failed to create stream input buffer.", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  m_input_buffers.push_back(source);
  m_reader = CreateTextReader(source, uri);
  if (m_reader == nullptr) {
    QZ_LOG_THROW(this, "Failed to read from stream", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

void XmlReaderContext::Open(const char* data, unsigned int size, const std::string& uri) {
  Close();
  BeginDocument(uri);
  // libxml2 takes an int size; larger blocks cannot be read in place.
  xmlParserInputBufferPtr source =
      data != nullptr && size <= unsigned(INT_MAX)
          ? xmlParserInputBufferCreateStatic(data, static_cast<int>(size), XML_CHAR_ENCODING_NONE)
          : nullptr;
  if (source == nullptr) {
    QZ_LOG_THROW(this, "Failed to create memory input buffer", Error) {
      log["size"] = UnsignedText(size);
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
  m_input_buffers.push_back(source);
  m_reader = CreateTextReader(source, uri);
  if (m_reader == nullptr) {
    QZ_LOG_THROW(this, "Failed to read from memory buffer", Error) {
      log["size"] = UnsignedText(size);
      AddXmlErrorValues(log, xmlGetLastError());
    }
  }
}

void XmlReaderContext::Open(xmlDoc* document, const std::string& uri) {
  Close();
  BeginDocument(uri);
  m_reader = document != nullptr ? xmlReaderWalker(document) : nullptr;
  if (m_reader == nullptr) {
    QZ_LOG_THROW(this, "Failed to read from XML tree", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

xmlTextReaderPtr XmlReaderContext::CreateTextReader(xmlParserInputBufferPtr source, const std::string& uri) {
  if (IsBase64Enabled()) {
    auto* stage = new Base64DecodeInputBuffer(source);
    delete m_base64;
    m_base64 = stage;
    source = xmlParserInputBufferCreateIO(XmlInputReadFromBase64DecodeCallback, XmlInputCloseBase64DecodeCallback,
                                          stage, XML_CHAR_ENCODING_NONE);
    if (source == nullptr) {
      QZ_LOG_THROW(this, "Failed to create base64 decoder input buffer.", Error) {
        AddXmlErrorValues(log, xmlGetLastError());
      }
    }
    m_input_buffers.push_back(source);
  }
  if (HasScrambleKey()) {
    auto* stage = new ScrambleInputBuffer(source, GetScrambleKey());
    delete m_scramble;
    m_scramble = stage;
    source = xmlParserInputBufferCreateIO(XmlInputReadFromScrambleCallback, XmlInputCloseScrambleCallback, stage,
                                          XML_CHAR_ENCODING_NONE);
    if (source == nullptr) {
      QZ_LOG_THROW(this, "Failed to create scramble decoder input buffer.", Error) {
        AddXmlErrorValues(log, xmlGetLastError());
      }
    }
    m_input_buffers.push_back(source);
  }
  if (GetCompressionLevel() > 0) {
    auto* stage = new DecompressionInputBuffer(source);
    delete m_decompression;
    m_decompression = stage;
    source = xmlParserInputBufferCreateIO(XmlInputReadFromDecompressionCallback, XmlInputCloseDecompressionCallback,
                                          stage, XML_CHAR_ENCODING_NONE);
    if (source == nullptr) {
      QZ_LOG_THROW(this, "Failed to create decompression input buffer.", Error) {
        AddXmlErrorValues(log, xmlGetLastError());
      }
    }
    m_input_buffers.push_back(source);
  }
  ParseStep step(*this);
  // The reader pulls its first bytes through the stages right away.
  xmlTextReaderPtr reader = xmlNewTextReader(source, uri.c_str());
  int options = kParserOptions;
  if (!m_report_warnings) options |= XML_PARSE_NOWARNING;
  if (reader != nullptr && xmlTextReaderSetup(reader, nullptr, uri.c_str(), nullptr, options) != 0) {
    xmlFreeTextReader(reader);
    reader = nullptr;
  }
  if (reader == nullptr) ThrowStageFailure();
  return reader;
}

void XmlReaderContext::Close() {
  if (m_reader != nullptr) {
    xmlFreeTextReader(m_reader);
    m_reader = nullptr;
  }
  for (xmlParserInputBufferPtr buffer : m_input_buffers) xmlFreeParserInputBuffer(buffer);
  m_input_buffers.clear();
  delete m_base64;
  m_base64 = nullptr;
  delete m_scramble;
  m_scramble = nullptr;
  delete m_decompression;
  m_decompression = nullptr;
  delete m_owned_stream;
  m_owned_stream = nullptr;
  m_entity_bytes = 0;
  m_at_end = false;
}

bool XmlReaderContext::CanOpen(const std::string& fileName) {
  PRFileDesc* file = PR_Open(fileName.c_str(), PR_RDONLY, 0);
  if (file == nullptr) return false;
  PR_Close(file);
  return true;
}

// ---- Options

void XmlReaderContext::SetOption(const std::string& name, const std::string& value) { m_options[name] = value; }

const std::string& XmlReaderContext::GetOption(const std::string& name, const std::string& defaultValue) const {
  auto it = m_options.find(name);
  return it != m_options.end() ? it->second : defaultValue;
}

bool XmlReaderContext::FindOption(const std::string& name, std::string& value) const {
  auto it = m_options.find(name);
  if (it == m_options.end()) return false;
  value = it->second;
  return true;
}

bool XmlReaderContext::HasOption(const std::string& name) const { return m_options.count(name) != 0; }

void XmlReaderContext::SetBase64Enabled(bool enabled) { SetOption(kXmlBase64EnabledOption, ToString(enabled)); }

bool XmlReaderContext::IsBase64Enabled() const {
  auto it = m_options.find(kXmlBase64EnabledOption);
  bool enabled = false;
  return it != m_options.end() && ParseBooleanFromStringNoThrow(it->second, enabled) && enabled;
}

void XmlReaderContext::SetCompressionLevel(int level) { SetOption(kXmlCompressionLevelOption, ToString(level)); }

int XmlReaderContext::GetCompressionLevel() const {
  auto it = m_options.find(kXmlCompressionLevelOption);
  int level = 0;
  if (it == m_options.end() || !FromStringNoThrow(it->second.c_str(), level)) return 0;
  return level;
}

void XmlReaderContext::SetScrambleKey(const std::string& key) { SetOption(kXmlScrambleKeyOption, key); }

bool XmlReaderContext::HasScrambleKey() const { return HasOption(kXmlScrambleKeyOption); }

std::string XmlReaderContext::GetScrambleKey() const {
  auto it = m_options.find(kXmlScrambleKeyOption);
  return it != m_options.end() ? it->second : std::string();
}

// ---- Position and navigation

bool XmlReaderContext::Read() {
  // The callers hold a ParseStep around their reads.
  const int result = m_reader != nullptr ? xmlTextReaderRead(m_reader) : -1;
  // A failed stage is the cause, whatever libxml2 made of the missing bytes
  // (an error, or the end of the document).
  if (m_base64 != nullptr || m_scramble != nullptr || m_decompression != nullptr) ThrowStageFailure();
  if (result < 0) {
    QZ_LOG_THROW(this, "can't read from xmlReader", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  // A reader over a tree stays on the root at the end: the flag says there is
  // no current node any more.
  m_at_end = result == 0;
  return result > 0;
}

int XmlReaderContext::NodeType() const {
  return m_reader != nullptr && !m_at_end ? xmlTextReaderNodeType(m_reader) : kNodeNone;
}

xmlNodePtr XmlReaderContext::CurrentNode() const {
  return m_reader != nullptr && !m_at_end ? xmlTextReaderCurrentNode(m_reader) : nullptr;
}

bool XmlReaderContext::IsEOF() const { return NodeType() == kNodeNone; }

bool XmlReaderContext::IsStartElement() const { return NodeType() == kNodeElement; }

bool XmlReaderContext::IsEndElement() const {
  const int type = NodeType();
  return type == kNodeEndElement || (type == kNodeElement && xmlTextReaderIsEmptyElement(m_reader) == 1);
}

bool XmlReaderContext::CheckNode(const XmlQName& name) const {
  const xmlNode* node = CurrentNode();
  if (node == nullptr) return false;
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) {
    return node->name != nullptr && name.GetLocalName().compare(Text(node->name)) == 0 &&
           SameNamespace(node->ns, name.GetNsUri());
  }
  const char* local = Text(xmlTextReaderConstLocalName(m_reader));
  if (local == nullptr || name.GetLocalName().compare(local) != 0) return false;
  const char* uri = Text(xmlTextReaderConstNamespaceUri(m_reader));
  if (name.GetNsUri().empty()) return uri == nullptr || *uri == '\0';
  return uri != nullptr && name.GetNsUri().compare(uri) == 0;
}

bool XmlReaderContext::IsStartElement(const XmlQName& name) const { return IsStartElement() && CheckNode(name); }

bool XmlReaderContext::IsStartElement(const std::string& localName, const std::string& nsUri) const {
  return IsStartElement(XmlQName(localName, nsUri, std::string()));
}

bool XmlReaderContext::IsEndElement(const XmlQName& name) const { return IsEndElement() && CheckNode(name); }

bool XmlReaderContext::IsEndElement(const std::string& localName, const std::string& nsUri) const {
  return IsEndElement(XmlQName(localName, nsUri, std::string()));
}

void XmlReaderContext::FindNextElement() {
  ParseStep step(*this);
  while (Read()) {
    // Only an element node can be a start or end tag; asking libxml2 for the
    // type of a blank text node costs a walk up the tree.
    const xmlNode* node = xmlTextReaderCurrentNode(m_reader);
    if (node != nullptr && node->type != XML_ELEMENT_NODE) continue;
    const int type = xmlTextReaderNodeType(m_reader);
    if (type == kNodeElement || type == kNodeEndElement) return;
  }
}

void XmlReaderContext::SkipThisElement() {
  QZ_TRACE_FUNCTION(this) {}
  const XmlQName name = GetQName();
  const int depth = xmlTextReaderDepth(m_reader);
  while (!(xmlTextReaderDepth(m_reader) == depth && IsEndElement() && CheckNode(name))) {
    FindNextElement();
    // The end of the document before the element's end: nothing is left to skip.
    if (IsEOF()) return;
  }
}

void XmlReaderContext::SkipThisElementContent() {
  const int depth = NodeType() != kNodeNone ? xmlTextReaderDepth(m_reader) : -1;
  if (depth < 1) {
    QZ_LOG_THROW(this, "can't skip root element", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  while (!(IsEndElement() && xmlTextReaderDepth(m_reader) == depth - 1)) {
    FindNextElement();
    if (IsEOF()) return;
  }
}

void XmlReaderContext::ThrowUnexpectedNode(bool start, const XmlQName& name) const {
  auto fill = [&](auto& log) {
    log["file"] = m_file_uri;
    log["line"] = UnsignedText(GetParserLineNumber());
    log["column"] = UnsignedText(GetParserColumnNumber());
    log["expected_local_name"] = name.GetLocalName();
    log["expected_ns_uri"] = name.GetNsUri();
    const int type = NodeType();
    log["observed_node_type"] = ToString(long(type));
    const char* local = type != kNodeNone ? Text(xmlTextReaderConstLocalName(m_reader)) : nullptr;
    const char* uri = type != kNodeNone ? Text(xmlTextReaderConstNamespaceUri(m_reader)) : nullptr;
    log["observed_local_name"] = local != nullptr ? local : "0";
    log["observed_ns_uri"] = uri != nullptr ? uri : "0";
  };
  if (start) {
    QZ_LOG_THROW(this, "expected start element is not found", Error) { fill(log); }
  }
  QZ_LOG_THROW(this, "expected end element is not found", Error) { fill(log); }
  QZ_UNREACHABLE();
}

void XmlReaderContext::EnsureStartElement(const XmlQName& name) const {
  if (!IsStartElement(name)) ThrowUnexpectedNode(true, name);
}

void XmlReaderContext::EnsureEndElement(const XmlQName& name) const {
  if (!IsEndElement(name)) ThrowUnexpectedNode(false, name);
}

void XmlReaderContext::EnsureEOF() const {
  if (!IsEOF()) {
    QZ_LOG_THROW(this, "end-of-file is expected", Error) {
      log["file"] = m_file_uri;
      log["line"] = UnsignedText(GetParserLineNumber());
      log["column"] = UnsignedText(GetParserColumnNumber());
    }
  }
}

XmlQName XmlReaderContext::GetQName() const {
  const xmlNode* node = CurrentNode();
  if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr) {
    return XmlQName(Text(node->name), node->ns != nullptr ? Text(node->ns->href) : nullptr, nullptr);
  }
  const char* local = NodeType() != kNodeNone ? Text(xmlTextReaderConstLocalName(m_reader)) : nullptr;
  if (local == nullptr) {
    QZ_LOG_THROW(this, "can't read node local name", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  return XmlQName(local, Text(xmlTextReaderConstNamespaceUri(m_reader)), nullptr);
}

unsigned long long XmlReaderContext::GetFileLine() const {
  const xmlNode* node = CurrentNode();
  if (node == nullptr) return 0;
  return static_cast<unsigned long long>(static_cast<long long>(xmlGetLineNo(node)));
}

unsigned int XmlReaderContext::GetParserLineNumber() const {
  return m_reader != nullptr ? static_cast<unsigned int>(xmlTextReaderGetParserLineNumber(m_reader)) : 0;
}

unsigned int XmlReaderContext::GetParserColumnNumber() const {
  return m_reader != nullptr ? static_cast<unsigned int>(xmlTextReaderGetParserColumnNumber(m_reader)) : 0;
}

// ---- Entities and text

void XmlReaderContext::ChargeEntityBytes(size_t count) const {
  m_entity_bytes += count;
  if (m_entity_bytes > kMaxEntityExpansion) {
    QZ_LOG_THROW(this, "Expansion of entities exceeds {Limit} bytes", Error) {
      log["Limit"] = UnsignedText(kMaxEntityExpansion);
      log["file"] = m_file_uri;
    }
  }
}

// The replacement text of an internal entity: its text nodes, nested ones
// included. External entities are never expanded.
template <class Out>
void XmlReaderContext::AppendEntityText(const xmlNode* node, Out& out, int depth) const {
  if (depth > kMaxEntityDepth) {
    QZ_LOG_THROW(this, "Expansion of entities exceeds {Limit} levels", Error) {
      log["Limit"] = ToString(long(kMaxEntityDepth));
      log["file"] = m_file_uri;
    }
  }
  const xmlEntity* entity = node->doc != nullptr ? xmlGetDocEntity(node->doc, node->name) : nullptr;
  if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY) return;
  for (const xmlNode* child = entity->children; child != nullptr;) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (child->content != nullptr) {
          const size_t length = std::strlen(Text(child->content));
          ChargeEntityBytes(length);
          AppendBytes(out, Text(child->content), length);
        }
        break;
      case XML_ENTITY_REF_NODE:
        AppendEntityText(child, out, depth + 1);
        break;
      case XML_ELEMENT_NODE:
        if (child->children != nullptr) {
          child = child->children;
          continue;
        }
        break;
      default:
        break;
    }
    // Next in document order, staying inside the entity's list.
    while (child != nullptr && child->next == nullptr) {
      child = child->parent;
      if (child == nullptr || child->type != XML_ELEMENT_NODE) child = nullptr;
    }
    if (child != nullptr) child = child->next;
  }
}

template <class Out>
void XmlReaderContext::AppendNodeText(Out& out, int type) {
  if (type == kNodeText || type == kNodeCData) {
    const char* value = Text(xmlTextReaderConstValue(m_reader));
    if (value != nullptr) AppendBytes(out, value, std::strlen(value));
  } else if (type == kNodeSignificantWhitespace || type == kNodeWhitespace) {
    // libxml2's reader reports every blank-only text node as significant;
    // only xml:space="preserve" in force makes it so.
    const xmlNode* node = CurrentNode();
    const char* value = Text(xmlTextReaderConstValue(m_reader));
    if (node != nullptr && node->parent != nullptr && value != nullptr &&
        xmlNodeGetSpacePreserve(node->parent) == 1) {
      AppendBytes(out, value, std::strlen(value));
    }
  } else if (type == kNodeEntityReference) {
    if (const xmlNode* node = CurrentNode()) AppendEntityText(node, out, 0);
  }
}

template <class Out>
void XmlReaderContext::ReadContentInto(Out& out) {
  ParseStep step(*this);
  const XmlQName name = GetQName();
  const int depth = xmlTextReaderDepth(m_reader);
  for (;;) {
    if (xmlTextReaderDepth(m_reader) == depth && IsEndElement() && CheckNode(name)) break;
    bool more;
    int type = kNodeNone;
    do {
      more = Read();
      if (!more) break;
      type = xmlTextReaderNodeType(m_reader);
      AppendNodeText(out, type);
    } while (type != kNodeElement && type != kNodeEndElement);
    if (!more) break;
  }
  EnsureEndElement(name);
}

std::string XmlReaderContext::ReadElementContent() {
  std::string content;
  ReadContentInto(content);
  return content;
}

void XmlReaderContext::ReadElementContent(WritableRawBuffer<unsigned char, unsigned int>& buffer) {
  ReadContentInto(buffer);
}

XmlQName XmlReaderContext::ReadElementContentAsQname() { return DecodeQName(ReadElementContent()); }

std::string XmlReaderContext::ReadElement() {
  xmlNodePtr node;
  {
    ParseStep step(*this);
    node = m_reader != nullptr ? xmlTextReaderExpand(m_reader) : nullptr;
  }
  ThrowStageFailure();
  if (node == nullptr) {
    QZ_LOG_THROW(this, "can't read element", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  // Straight into the string: no second copy of a large subtree on the way.
  std::string text;
  xmlOutputBufferPtr output =
      xmlOutputBufferCreateIO(XmlOutputWriteToStringCallback, XmlOutputCloseStringCallback, &text, nullptr);
  if (output == nullptr) {
    QZ_LOG_THROW(this, "can't create output buffer for string", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  xmlNodeDumpOutput(output, node->doc, node, 0, 0, nullptr);
  const bool failed = output->error != 0;
  if (xmlOutputBufferClose(output) < 0 || failed) {
    QZ_LOG_THROW(this, "can't read element", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
  return text;
}

// ---- Attributes

bool XmlReaderContext::FindAttribute(const XmlQName& name, std::string& value) const {
  const xmlNode* node = CurrentNode();
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
  const std::string& local = name.GetLocalName();
  const std::string& uri = name.GetNsUri();
  for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    if (attribute->name == nullptr || local.compare(Text(attribute->name)) != 0) continue;
    if (uri.empty() ? attribute->ns != nullptr : !SameNamespace(attribute->ns, uri)) continue;
    value.clear();
    const xmlNode* child = attribute->children;
    if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE) {
      if (child->content != nullptr) value = Text(child->content);
      return true;
    }
    // Entity references kept by the parser: expanded within the budget.
    for (; child != nullptr; child = child->next) {
      if (child->type == XML_TEXT_NODE && child->content != nullptr) {
        value += Text(child->content);
      } else if (child->type == XML_ENTITY_REF_NODE) {
        AppendEntityText(child, value, 0);
      }
    }
    return true;
  }
  return false;
}

bool XmlReaderContext::HasAttribute(const XmlQName& name) const {
  std::string value;
  return FindAttribute(name, value);
}

std::string XmlReaderContext::ReadAttribute(const XmlQName& name, const std::string& defaultValue) const {
  std::string value;
  if (!FindAttribute(name, value)) return defaultValue;
  return value;
}

std::string XmlReaderContext::ReadRequiredAttribute(const XmlQName& name) const {
  std::string value;
  if (!FindAttribute(name, value) || value.empty()) {
    QZ_LOG_THROW(this, "can't read required attribute", Error) {
      log["file"] = m_file_uri;
      log["line"] = UnsignedText(GetParserLineNumber());
      log["column"] = UnsignedText(GetParserColumnNumber());
      log["attribute_local_name"] = name.GetLocalName();
      log["attribute_ns_uri"] = name.GetNsUri();
    }
  }
  return value;
}

namespace {

bool ConvertBool(const std::string& text, bool& value) { return ParseBooleanFromStringNoThrow(text, value); }
template <class T>
bool ConvertNumber(const std::string& text, T& value) {
  return FromStringNoThrow(text.c_str(), value);
}

}  // namespace

// The typed reads: the default when absent, the converted text, or the two
// messages of a failed conversion.
template <class T, class Convert>
T XmlReaderContext::ReadTypedAttribute(const XmlQName& name, const T& defaultValue, const char* typeName,
                                       Convert convert) const {
  std::string text;
  if (!FindAttribute(name, text)) return defaultValue;
  T value{};
  if (convert(text, value)) return value;
  try {
    ThrowFromStringError(typeName, text.c_str());
  } catch (ExceptionType& exception) {
    ThrowAttributeError(exception, name, text);
  }
}

bool XmlReaderContext::ReadBoolAttribute(const XmlQName& name, bool defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "bool", ConvertBool);
}

int XmlReaderContext::ReadInt32Attribute(const XmlQName& name, int defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "int32", ConvertNumber<int>);
}

unsigned int XmlReaderContext::ReadUint32Attribute(const XmlQName& name, unsigned int defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "uint32", ConvertNumber<unsigned int>);
}

long long XmlReaderContext::ReadInt64Attribute(const XmlQName& name, long long defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "int64", ConvertNumber<long long>);
}

unsigned long long XmlReaderContext::ReadUint64Attribute(const XmlQName& name,
                                                         unsigned long long defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "uint64", ConvertNumber<unsigned long long>);
}

double XmlReaderContext::ReadFloat64Attribute(const XmlQName& name, double defaultValue) const {
  return ReadTypedAttribute(name, defaultValue, "float64", ConvertNumber<double>);
}

XmlQName XmlReaderContext::ReadQNameAttribute(const XmlQName& name) const {
  QZ_TRACE_FUNCTION(this) {}
  return DecodeQName(ReadAttribute(name, std::string()));
}

XmlQName XmlReaderContext::DecodeQName(const std::string& text) const {
  if (text.empty()) return XmlQName();
  const size_t colon = text.find(':');
  std::string prefix = colon == std::string::npos ? std::string() : text.substr(0, colon);
  std::string local = colon == std::string::npos ? text : text.substr(colon + 1);
  std::string uri;
  if (xmlNodePtr node = CurrentNode()) {
    if (const xmlNs* ns = xmlSearchNs(node->doc, node, prefix.empty() ? nullptr : XmlText(prefix))) {
      if (ns->href != nullptr) uri = Text(ns->href);
    }
  }
  return XmlQName(local, uri, std::string());
}

XmlQName XmlReaderContext::ReadXsiType() const {
  return ReadQNameAttribute(XmlQName("type", kXmlSchemaInstanceNsUri, "xsi"));
}

XmlQName XmlReaderContext::ReadRequiredXsiType() const {
  XmlQName type = ReadXsiType();
  if (type.GetLocalName().empty()) {
    QZ_LOG_THROW(this, "can't get xsi:type", Error) {
      log["file"] = m_file_uri;
      log["line"] = UnsignedText(GetParserLineNumber());
      log["column"] = UnsignedText(GetParserColumnNumber());
    }
  }
  return type;
}

// ---- Typed content and the error helpers

void XmlReaderContext::ThrowAttributeError(ExceptionType& exception, const XmlQName& name,
                                           const std::string& value) const {
  QZ_LOG_THROW_MORE(this, "Invalid element attribute value", Error, exception, true) {
    log["file"] = m_file_uri;
    log["line"] = UnsignedText(GetParserLineNumber());
    log["column"] = UnsignedText(GetParserColumnNumber());
    log["name"] = name.ToString();
    log["value"] = value;
  }
  throw exception;
}

void XmlReaderContext::ThrowContentError(ExceptionType& exception, const std::string& value) const {
  QZ_LOG_THROW_MORE(this, "Invalid element content value", Error, exception, true) {
    log["file"] = m_file_uri;
    log["line"] = UnsignedText(GetParserLineNumber());
    log["column"] = UnsignedText(GetParserColumnNumber());
    log["value"] = value;
  }
  throw exception;
}

namespace {

template <class T, class Convert>
void ConvertTypedContent(const XmlReaderContext& context, const std::string& text, T& value, const char* typeName,
                         Convert convert) {
  if (convert(text, value)) return;
  try {
    ThrowFromStringError(typeName, text.c_str());
  } catch (ExceptionType& exception) {
    context.ThrowContentError(exception, text);
  }
}

bool ConvertPointer(const std::string& text, void*& value) { return FromStringNoThrow(text.c_str(), value); }

}  // namespace

void XmlReaderContext::ConvertContent(const std::string& text, bool& value) const {
  ConvertTypedContent(*this, text, value, "bool", ConvertBool);
}
void XmlReaderContext::ConvertContent(const std::string& text, int& value) const {
  ConvertTypedContent(*this, text, value, "int32", ConvertNumber<int>);
}
void XmlReaderContext::ConvertContent(const std::string& text, unsigned int& value) const {
  ConvertTypedContent(*this, text, value, "uint32", ConvertNumber<unsigned int>);
}
void XmlReaderContext::ConvertContent(const std::string& text, long long& value) const {
  ConvertTypedContent(*this, text, value, "int64", ConvertNumber<long long>);
}
void XmlReaderContext::ConvertContent(const std::string& text, unsigned long long& value) const {
  ConvertTypedContent(*this, text, value, "uint64", ConvertNumber<unsigned long long>);
}
void XmlReaderContext::ConvertContent(const std::string& text, double& value) const {
  ConvertTypedContent(*this, text, value, "float64", ConvertNumber<double>);
}
void XmlReaderContext::ConvertContent(const std::string& text, void*& value) const {
  ConvertTypedContent(*this, text, value, "void*", ConvertPointer);
}

}  // namespace qz
