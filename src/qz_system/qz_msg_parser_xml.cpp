#include "qz_system/qz_msg_parser_xml.h"

#include <libxml/globals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstring>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_setup.h"

namespace qz {

namespace {

// Frees a parsed document.
class DocumentHolder {
 public:
  explicit DocumentHolder(xmlDocPtr document) : m_document(document) {}
  ~DocumentHolder() {
    if (m_document != nullptr) xmlFreeDoc(m_document);
  }
  DocumentHolder(const DocumentHolder&) = delete;
  DocumentHolder& operator=(const DocumentHolder&) = delete;
  xmlDocPtr Get() const { return m_document; }

 private:
  xmlDocPtr m_document;
};

bool IsXmlBlank(unsigned char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

const char kCDataOpen[] = "[CDATA[";
const char kCommentOpen[] = "<!--";

}  // namespace

MessageStreamParser_XML::MessageStreamParser_XML() = default;

MessageStreamParser_XML::~MessageStreamParser_XML() {
  if (m_context == nullptr) return;
  XmlStructuredErrorScope quiet(XmlIgnoreError);
  // A reset that fails must not keep the context from being freed.
  xmlCtxtResetPush(m_context, nullptr, 0, "chunks", nullptr);
  xmlFreeParserCtxt(m_context);
}

void MessageStreamParser_XML::Open(const std::map<std::string, std::string>& options,
                                   PtrView<const ControlMessage> descriptor, PtrView<NetBufferPool> pool) {
  if (m_opened) return;
  std::string source;
  ReadParam(options, "Parser_Source", source);
  m_source = source;
  m_pool = Ptr<NetBufferPool>(pool);
  const auto* tupleDescriptor = dynamic_cast<const CpxTupleDescriptor*>(descriptor.Get());
  if (tupleDescriptor == nullptr) {
    QZ_LOG_THROW(this, "Can't create tuple: no tuple descriptor specified for '{filename}'", Error) {
      log["filename"] = m_source;
    }
  }
  m_descriptor = Ptr<const CpxTupleDescriptor>(tupleDescriptor);
  {
    XmlStructuredErrorScope quiet(XmlIgnoreError);
    m_context = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "StreamParser");
  }
  if (m_context == nullptr) {
    QZ_LOG_THROW(this, "Could not allocate parsing context for '{filename}'", Error) { log["filename"] = m_source; }
  }
  m_opened = true;
}

void MessageStreamParser_XML::ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                                                      MessageAndPositionList& out) {
  MessageAndPositionListStorage storage(out, *this);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_XML::ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) {
  MessageListStorage storage(out);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_XML::FlushWithPositions(MessageAndPositionList&) { ResetScanner(); }

void MessageStreamParser_XML::Flush(MessageList&) { ResetScanner(); }

void MessageStreamParser_XML::Reset(const Status& status) {
  m_position = status.m_offset;
  m_pending = 0;
  ResetScanner();
}

MessageStreamParser::Status MessageStreamParser_XML::GetStatus() const {
  Status status;
  status.m_offset = m_position;
  return status;
}

void MessageStreamParser_XML::ResetScanner() {
  m_document.clear();
  m_scan = Scan::Between;
  m_depth = 0;
  m_root_seen = false;
  m_has_declaration = false;
  m_first_document = true;
  m_broken = false;
}

void MessageStreamParser_XML::ResetParser() {
  if (m_context == nullptr) return;
  if (xmlCtxtResetPush(m_context, nullptr, 0, "chunks", nullptr) != 0) {
    QZ_LOG_THROW(this, "Failed resetting XML context  for '{filename}'", Error) { log["filename"] = m_source; }
  }
  xmlCtxtUseOptions(m_context, XML_PARSE_NONET | kXmlParseBigLines);
  xmlResetLastError();
}

void MessageStreamParser_XML::ThrowBroken(const char* reason) {
  m_broken = true;
  m_broken_reason = reason;
  if (m_broken_reason == "long") {
    QZ_LOG_THROW(this, "XML document longer than the maximum message size {maxlength} for '{filename}'", Error) {
      log["maxlength"] = Message::GetMaxMessageSize();
      log["filename"] = m_source;
    }
  }
  QZ_LOG_THROW(this, "Unexpected error parsing stream for '{filename}'", Error) { log["filename"] = m_source; }
  QZ_UNREACHABLE();
}

void MessageStreamParser_XML::EnterDeclaration() {
  m_scan = Scan::Declaration;
  m_quote = 0;
  m_subset = 0;
  m_run = 0;
  m_subset_comment = false;
}

bool MessageStreamParser_XML::Step(unsigned char ch) {
  switch (m_scan) {
    case Scan::Between:  // handled by the caller
      break;
    case Scan::Text:
      if (ch == '<') m_scan = Scan::Lt;
      break;
    case Scan::Lt: {
      const bool atStart = m_at_document_start;
      m_at_document_start = false;
      if (ch == '/') {
        m_scan = Scan::EndTag;
      } else if (ch == '?') {
        m_scan = Scan::Pi;
        m_pi_target.clear();
        m_run = 0;
        // Only a declaration can open a document with "<?xml ".
        if (atStart) m_pi_target.push_back('\x01');
      } else if (ch == '!') {
        m_scan = Scan::Bang;
      } else {
        m_scan = Scan::StartTag;
        m_slash = false;
        m_root_seen = true;
      }
      break;
    }
    case Scan::StartTag:
      if (ch == '"' || ch == '\'') {
        m_quote = ch;
        m_scan = Scan::AttrValue;
        m_slash = false;
      } else if (ch == '>') {
        m_scan = Scan::Text;
        if (m_slash) return m_depth == 0;  // an empty element
        ++m_depth;
      } else {
        m_slash = ch == '/';
      }
      break;
    case Scan::AttrValue:
      if (ch == m_quote) m_scan = Scan::StartTag;
      break;
    case Scan::EndTag:
      if (ch == '>') {
        if (m_depth == 0) ThrowBroken("end");
        m_scan = Scan::Text;
        return --m_depth == 0;
      }
      break;
    case Scan::Pi:
      if (m_pi_target.size() < 5 && !m_pi_target.empty() && m_pi_target[0] == '\x01') {
        m_pi_target.push_back(static_cast<char>(ch));
        if (m_pi_target.size() == 5 && m_pi_target.compare(1, 3, "xml") == 0 && IsXmlBlank(m_pi_target[4])) {
          m_has_declaration = true;
        }
      }
      if (ch == '>' && m_run != 0) {
        m_scan = Scan::Text;
      }
      m_run = ch == '?' ? 1 : 0;
      break;
    case Scan::Bang:
      if (ch == '-') {
        m_scan = Scan::BangDash;
      } else if (ch == '[') {
        m_scan = Scan::CDataOpen;
        m_run = 1;
      } else {
        EnterDeclaration();
      }
      break;
    case Scan::BangDash:
      if (ch == '-') {
        m_scan = Scan::Comment;
        m_run = 0;
      } else {
        EnterDeclaration();  // not well-formed; libxml2 says so
      }
      break;
    case Scan::Comment:
      if (ch == '-') {
        ++m_run;
      } else {
        if (ch == '>' && m_run >= 2) m_scan = Scan::Text;
        m_run = 0;
      }
      break;
    case Scan::CDataOpen:
      if (static_cast<char>(ch) == kCDataOpen[m_run]) {
        if (++m_run == sizeof(kCDataOpen) - 1) {
          m_scan = Scan::CData;
          m_run = 0;
        }
      } else {
        EnterDeclaration();
      }
      break;
    case Scan::CData:
      if (ch == ']') {
        ++m_run;
      } else {
        if (ch == '>' && m_run >= 2) m_scan = Scan::Text;
        m_run = 0;
      }
      break;
    case Scan::Declaration:
      if (m_subset_comment) {
        if (ch == '-') {
          ++m_run;
        } else {
          if (ch == '>' && m_run >= 2) m_subset_comment = false;
          m_run = 0;
        }
      } else if (m_quote != 0) {
        if (ch == m_quote) m_quote = 0;
      } else if (m_subset != 0 && static_cast<char>(ch) == kCommentOpen[m_run]) {
        if (++m_run == sizeof(kCommentOpen) - 1) {
          m_subset_comment = true;
          m_run = 0;
        }
      } else {
        m_run = ch == '<' ? 1 : 0;
        if (ch == '"' || ch == '\'') {
          m_quote = ch;
        } else if (ch == '[') {
          ++m_subset;
        } else if (ch == ']') {
          if (m_subset != 0) --m_subset;
        } else if (ch == '>' && m_subset == 0) {
          m_scan = Scan::Text;
        }
      }
      break;
  }
  return false;
}

template <class Storage>
void MessageStreamParser_XML::ParseInternal(const unsigned char* data, unsigned int count, Storage& out) {
  if (count == 0) return;
  if (!m_opened) {
    QZ_LOG_THROW(this, "The XML message stream parser is not open for '{filename}'", Error) {
      log["filename"] = m_source;
    }
  }
  if (m_broken) ThrowBroken(m_broken_reason.c_str());
  XmlStructuredErrorScope quiet(XmlIgnoreError);
  const unsigned int maximum = Message::GetMaxMessageSize();
  const char* const text = reinterpret_cast<const char*>(data);
  // Offsets in this chunk: the current document's first byte, and the first
  // byte after the last finished document.
  size_t start = m_scan == Scan::Between ? count : 0;
  size_t done = 0;
  bool failed = false;
  ExceptionType failure;

  for (size_t i = 0; i < count; ++i) {
    const unsigned char ch = data[i];
    if (m_scan == Scan::Between) {
      if (IsXmlBlank(ch)) continue;
      if (ch != '<') ThrowBroken("text");
      m_scan = Scan::Lt;
      m_at_document_start = true;
      m_has_declaration = false;
      m_root_seen = false;
      m_depth = 0;
      start = i;
      continue;
    }
    if (!Step(ch) || !m_root_seen) continue;

    // A whole document: in place when it lies in this chunk.
    const char* document = text + start;
    size_t length = i + 1 - start;
    if (!m_document.empty()) {
      m_document.append(text + start, length);
      document = m_document.data();
      length = m_document.size();
    }
    if (maximum != 0 && length > maximum) ThrowBroken("long");
    m_position += m_pending + (i + 1 - done);
    m_pending = 0;
    done = i + 1;
    try {
      HandleDocument(document, length, out);
    } catch (const ExceptionType& e) {
      // Logged where it was raised; the documents after it are still read.
      if (!failed) failure = e;
      failed = true;
    }
    m_document.clear();
    m_scan = Scan::Between;
    m_first_document = false;
    start = count;
  }

  if (m_scan != Scan::Between && start < count) {
    if (maximum != 0 && m_document.size() + (count - start) > maximum) ThrowBroken("long");
    m_document.append(text + start, count - start);
  }
  // Bytes after the last document count when the next one ends.
  m_pending += count - done;
  if (failed) throw failure;
}

template <class Storage>
void MessageStreamParser_XML::HandleDocument(const char* data, size_t length, Storage& out) {
  if (m_has_declaration && !m_first_document) {
    QZ_LOG_THROW(this, "Unexpected error parsing stream for '{filename}'", Error) { log["filename"] = m_source; }
  }
  ResetParser();
  int result;
  {
    XmlNoExternalLoadScope noLoads;
    result = xmlParseChunk(m_context, data, static_cast<int>(length), 1);
  }
  DocumentHolder document(m_context->myDoc);
  m_context->myDoc = nullptr;
  if (result != 0 || !m_context->wellFormed) {
    QZ_LOG_THROW(this, "Unexpected error parsing stream for '{filename}'", Error) { log["filename"] = m_source; }
  }
  const xmlNode* root = document.Get() != nullptr ? xmlDocGetRootElement(document.Get()) : nullptr;
  if (root == nullptr || root->type != XML_ELEMENT_NODE || root->name == nullptr) {
    QZ_LOG_THROW(this, "Failed getting XML document for '{filename}'", Error) { log["filename"] = m_source; }
  }
  Ptr<Message> message = CreateMessage(reinterpret_cast<const char*>(root->name));
  if (!message) return;
  {
    XmlReaderContext reader(document.Get(), true);
    reader.FindNextElement();
    message->XmlRead(reader);
  }
  out.Append(message);
}

Ptr<Message> MessageStreamParser_XML::CreateMessage(const std::string& name) {
  const int64_t now = QZ_Now();
  const PtrView<const ControlMessage> control(m_descriptor.Get());
  if (name == "Tuple") return Ptr<Message>(CpxTuple_Writable::Create(control, now, 0).Get());
  if (name == "TupleDescriptor") return Ptr<Message>();
  if (name == "StartBundle") return Ptr<Message>(new ControlMessage_StartBundle(control, now));
  if (name == "EndBundle") return Ptr<Message>(new ControlMessage_EndBundle(control, now));
  if (name == "Reset") return Ptr<Message>(new ControlMessage_Reset(control, now));
  if (name == "Heartbeat") return Ptr<Message>(new ControlMessage_Heartbeat(control, now));
  Ptr<Message> message = Message::Get(name, control, now);
  if (!message) {
    QZ_LOG_THROW(this, "Don't know how to deserialize element {name} for '{filename}'", Error) {
      log["name"] = name;
      log["filename"] = m_source;
    }
  }
  return message;
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamParser, std::string>), ::qz::MessageStreamParser_XML,
                         std::string("XML"))
