#ifndef QZ_SYSTEM_QZ_MSG_PARSER_XML_H
#define QZ_SYSTEM_QZ_MSG_PARSER_XML_H

// The XML message stream, registered as "XML": consecutive XML documents, one
// message each, white space allowed between them, no enclosing element. The
// root element's local name picks the kind: "Tuple" (a tuple of the Open
// descriptor, in the plain or the extended form), "StartBundle", "EndBundle",
// "Reset", "Heartbeat", or any other name the message factory knows;
// "TupleDescriptor" documents are skipped (the descriptor comes from Open
// only). Only the first document after Open, Flush or Reset may begin with an
// XML declaration.
//
// Documents may be split anywhere across calls and a call may hold any number
// of them. The parser finds each document's end itself (element nesting,
// comments, CDATA, processing instructions, declarations) and hands the whole
// document to libxml2, which checks it; nothing is loaded from outside. A
// document is bounded by the maximum message size.
//
// A document that fails (malformed, an unknown kind, a value its message
// refuses) is logged and the rest of the call's documents are still read; the
// call then throws the first failure. Text that cannot start a document, or a
// document beyond the size limit, breaks the stream: the call throws at once
// and so does every later call until Flush or Reset.
//
// Each call saves and restores the calling thread's libxml2 structured-error
// handler. Used by one thread at a time. Failures are logged at level Error
// and thrown as qz::ExceptionType.

#include <libxml/parser.h>

#include <cstdint>
#include <map>
#include <string>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT MessageStreamParser_XML : public MessageStreamParser, public ParamReader {
 public:
  MessageStreamParser_XML();
  MessageStreamParser_XML(const MessageStreamParser_XML&) = delete;
  MessageStreamParser_XML& operator=(const MessageStreamParser_XML&) = delete;
  ~MessageStreamParser_XML() override;

  // Once (later calls do nothing). Reads "Parser_Source", keeps the pool and
  // the descriptor, which must be a tuple descriptor ("Can't create tuple: no
  // tuple descriptor specified for '{filename}'"), and makes the libxml2
  // parsing context.
  void Open(const std::map<std::string, std::string>& options, PtrView<const ControlMessage> descriptor,
            PtrView<NetBufferPool> pool) override;
  // A message's position is the offset just past its document's last byte.
  void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                               MessageAndPositionList& out) override;
  void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) override;
  // Drops an unfinished document silently; emits nothing.
  void FlushWithPositions(MessageAndPositionList& out) override;
  void Flush(MessageList& out) override;
  // Takes the offset (line and column are not kept) and drops an unfinished
  // document.
  void Reset(const Status& status) override;
  // The bytes up to the end of the last finished document; line, column 0.
  Status GetStatus() const override;
  // A descriptor is held.
  bool IsReady() const override { return static_cast<bool>(m_descriptor); }

 private:
  // Where the scanner stands in the byte stream.
  enum class Scan {
    Between,     // white space between documents
    Text,        // character data or prolog white space
    Lt,          // after '<'
    StartTag,    // inside a start tag
    AttrValue,   // inside a quoted attribute value
    EndTag,      // inside an end tag
    Pi,          // inside a processing instruction
    Bang,        // after "<!"
    BangDash,    // after "<!-"
    Comment,     // inside a comment
    CDataOpen,   // reading "[CDATA[" after "<!"
    CData,       // inside a CDATA section
    Declaration  // inside <!DOCTYPE ...> (with its internal subset)
  };

  template <class Storage>
  void ParseInternal(const unsigned char* data, unsigned int count, Storage& out);
  // Moves the scanner over one byte; true when it ended a document.
  bool Step(unsigned char ch);
  // A "<!" construct other than a comment or CDATA: scanned to its ">".
  void EnterDeclaration();
  // Parses one whole document and appends its message.
  template <class Storage>
  void HandleDocument(const char* data, size_t length, Storage& out);
  // Creates the message for the root element's local name; null for a
  // document that yields none.
  Ptr<Message> CreateMessage(const std::string& name);
  void ResetParser();
  void ResetScanner();
  [[noreturn]] void ThrowBroken(const char* reason);

  Ptr<NetBufferPool> m_pool;
  Ptr<const CpxTupleDescriptor> m_descriptor;
  std::string m_source;
  bool m_opened = false;
  xmlParserCtxtPtr m_context = nullptr;

  uint64_t m_position = 0;
  // Bytes read since the last finished document (a dropped one included).
  uint64_t m_pending = 0;
  // The bytes of the unfinished document when it spans calls.
  std::string m_document;

  Scan m_scan = Scan::Between;
  unsigned int m_depth = 0;
  bool m_root_seen = false;
  bool m_slash = false;           // the last start-tag byte was '/'
  unsigned char m_quote = 0;      // of the attribute value or declaration literal
  unsigned int m_run = 0;         // consecutive '-' / ']' / '?' bytes, or bytes matched of "[CDATA["
  unsigned int m_subset = 0;      // '[' depth inside a declaration
  bool m_subset_comment = false;  // inside a comment of the internal subset
  std::string m_pi_target;        // the first bytes of a processing instruction
  bool m_at_document_start = false;
  bool m_has_declaration = false;
  bool m_first_document = true;
  bool m_broken = false;
  std::string m_broken_reason;
};

}  // namespace qz

#endif
