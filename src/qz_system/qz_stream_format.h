#ifndef QZ_SYSTEM_QZ_STREAM_FORMAT_H
#define QZ_SYSTEM_QZ_STREAM_FORMAT_H

// The interfaces of message stream formats: a parser turns received bytes into
// messages, a serializer appends messages to a network buffer. Both are made
// by format name ("NATIVE", "CSV", "REGEX", "XML"; exact, case-sensitive) from
// factories filled during start-up (no lock), and configured from an option
// string such as `Key=Value, Other="a,b"`.
//
// Calling order for a parser: Get, Open once, ParseBytes/Parse as bytes
// arrive (any chunking), Flush at the end, Reset to resume at a recorded
// Status. A serializer: Get, Open once, SerializeMessages per batch.
//
// Parsers and serializers belong to one stream and are used by one thread at a
// time (plain count). Failures are logged at level Error and thrown as
// qz::ExceptionType.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class NetBuffer;
class NetBufferPool;

class QZ_SYSTEM_EXPORT MessageStreamParser : public PtrTarget_Basic {
 public:
  // A parser's position. The offset is the byte count since Open or the last
  // Reset (plus the offset given to Reset); line and column are the format's
  // (CSV: its reader's line and column; 0 where a format keeps none).
  struct Status {
    uint64_t m_offset = 0;
    uint64_t m_line = 0;
    uint64_t m_column = 0;

    bool operator==(const Status& other) const = default;
  };

  // A message and the parser's status right after it.
  struct MessageAndPosition {
    Ptr<Message> m_message;
    Status m_status;
  };
  using MessageAndPositionList = QZMemoryVector<MessageAndPosition>;

  MessageStreamParser() = default;
  MessageStreamParser(const MessageStreamParser&) = default;
  MessageStreamParser& operator=(const MessageStreamParser&) = default;
  ~MessageStreamParser() override = default;

  // Configures the parser before its first byte: the format's option keys and
  // "Parser_Source" (the source named in its errors), the tuple descriptor to
  // read tuples with until the stream supplies one (may be empty), and the
  // pool of its working buffers. Clears the position.
  virtual void Open(const std::map<std::string, std::string>& options, PtrView<const ControlMessage> descriptor,
                    PtrView<NetBufferPool> pool) = 0;
  // Consume all `count` bytes: append each message they complete, with the
  // status right after it; an incomplete tail stays inside the parser.
  virtual void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                                       MessageAndPositionList& out) = 0;
  virtual void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) = 0;
  // The input has ended: complete what the format can, drop the rest.
  virtual void FlushWithPositions(MessageAndPositionList& out) = 0;
  virtual void Flush(MessageList& out) = 0;
  // Start over at `status`, dropping incomplete data.
  virtual void Reset(const Status& status) = 0;
  // The status after the bytes consumed so far.
  virtual Status GetStatus() const = 0;
  // Whether the parser has settled how it reads its stream (the native format
  // after its first envelope, CSV after its title row when it expects one).
  virtual bool IsReady() const = 0;
  // 0 while the stream's schema is not yet known, 1 when ready; the native
  // format also gives 2 once its stream is dead.
  virtual int GetState() const { return IsReady() ? 1 : 0; }

  // Parses every byte of the buffer into `out`, then removes those bytes from
  // it. When the format throws, the buffer is left as it was.
  void Parse(PtrView<NetBuffer> buffer, MessageList& out);

  // A new parser of the format, not yet opened; empty for an unknown name.
  static Ptr<MessageStreamParser> Get(const std::string& format);

  // Output adapters, so that a format writes its parsing routine once as a
  // template over the storage and serves both entry points.
  class MessageListStorage {
   public:
    explicit MessageListStorage(MessageList& list) : m_list(list) {}
    size_t GetSize() const { return m_list.size(); }
    void Reserve(size_t count) { m_list.reserve(count); }
    void Append(const Ptr<Message>& message) { m_list.push_back(message); }
    void Append(Ptr<Message>&& message) { m_list.push_back(std::move(message)); }

   private:
    MessageList& m_list;
  };

  class MessageAndPositionListStorage {
   public:
    MessageAndPositionListStorage(MessageAndPositionList& list, const MessageStreamParser& parser)
        : m_list(list), m_parser(parser) {}
    size_t GetSize() const { return m_list.size(); }
    void Reserve(size_t count) { m_list.reserve(count); }
    // Records the parser's status at the moment the message is appended.
    void Append(const Ptr<Message>& message) { m_list.push_back({message, m_parser.GetStatus()}); }
    void Append(Ptr<Message>&& message) { m_list.push_back({std::move(message), m_parser.GetStatus()}); }

   private:
    MessageAndPositionList& m_list;
    const MessageStreamParser& m_parser;
  };
};

using MessageAndPosition = MessageStreamParser::MessageAndPosition;
using MessageAndPositionList = MessageStreamParser::MessageAndPositionList;

class QZ_SYSTEM_EXPORT MessageStreamSerializer : public PtrTarget_Basic {
 public:
  MessageStreamSerializer() = default;
  MessageStreamSerializer(const MessageStreamSerializer&) = default;
  MessageStreamSerializer& operator=(const MessageStreamSerializer&) = default;
  ~MessageStreamSerializer() override = default;

  // Reads the format's option keys.
  virtual void Open(const std::map<std::string, std::string>& options) = 0;
  // Appends messages from `first` up to `last` to the buffer while `budget`
  // bytes allow, always writing the first; advances `first` past what was
  // written and returns how many were written.
  virtual unsigned int SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last, unsigned int budget,
                                         Ptr<NetBuffer> buffer) = 0;
  // Writes the one message; true when it was written.
  virtual bool SerializeMessage(PtrView<Message> message, Ptr<NetBuffer> buffer);

  // A new serializer of the format; empty for an unknown name.
  static Ptr<MessageStreamSerializer> Get(const std::string& format);
};

// Adds the options of a comma-separated list of `key` or `key=value` items to
// `options` (later items overwrite earlier entries). Quotes (' or ") and the
// backslash protect commas and equal signs; blanks around keys and values are
// dropped; empty items are skipped. Fails with "Invalid option string: too
// many equal signs" or "Invalid option string: key is empty"; entries set
// before the failing item stay.
QZ_SYSTEM_EXPORT void ParseStreamFormatOptions(const std::string& text, std::map<std::string, std::string>& options);

}  // namespace qz

#endif
