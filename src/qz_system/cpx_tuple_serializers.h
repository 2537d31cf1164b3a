#ifndef QZ_SYSTEM_CPX_TUPLE_SERIALIZERS_H
#define QZ_SYSTEM_CPX_TUPLE_SERIALIZERS_H

// The writers of message streams, made by format name through
// MessageStreamSerializer::Get (qz_stream_format.h): "NATIVE", "CSV" and
// "XML" (exact, case-sensitive). Each writes one stream: what it has written
// (descriptor, title row) carries over from call to call, so every output
// stream needs its own serializer. Whatever a serializer writes, the parser
// of the same name reads back.
//
//   NATIVE  every message as one envelope (qz_msg_envelope.h); once, ahead of
//           the first tuple or composite bundle, the envelope of its tuple
//           descriptor. A descriptor handed in as a message before that is
//           written as that one descriptor. The stream carries one descriptor
//           (the native parser kills the stream at a second and reads every
//           tuple with the first): a later descriptor message equivalent to
//           it is taken and counted without a second envelope; a descriptor,
//           tuple or composite bundle (or a tuple in one) of a descriptor not
//           equivalent to it is refused.
//   CSV     a tuple as one row (cpx_tuple_forms.h), each tuple of a composite
//           bundle as one row, nothing for other messages (they are still
//           taken); once, ahead of the first tuple, the title row when on.
//           Options: "TitleRow" (wins over "HaveTitleRow"), "TimestampColumn"
//           (wins over "HaveTimestampColumn"), booleans, default true;
//           "TimestampColumnFormat" (empty: decimal microseconds).
//   XML     every message as its own root element, no XML declaration,
//           indented by 2, tuples in the extended format; no descriptor is
//           added (the reader has its own). A tuple holding text XML cannot
//           carry (qz_xml_writer.h) is refused, and the writer's exception
//           gets a second message naming the tuple (its CSV row); the CSV and
//           native streams carry such text unchanged. A composite bundle,
//           whose element would not carry its members, goes out as the
//           documents of its bracketed run: start of bundle, the members, end
//           of bundle (all stamped with the bundle's time).
//
// SerializeMessages takes messages from `first` while the bytes it appended in
// this call stay within `budget` (0: no limit): the message that passes the
// budget is still written whole, and the native serializer always takes at
// least two when there are two. It advances `first` past what it took and
// returns their count. On a failure, `first` stands on the failing message,
// the output of the messages before it stays in the buffer and nothing of the
// failing one does; the error is logged at level Error and thrown as
// qz::ExceptionType.
//
// A serializer is used by one thread at a time (plain count, no lock).

#include <cstdint>
#include <map>
#include <string>

#include "qz_system/qz_csvio.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT MessageStreamSerializer_Native : public MessageStreamSerializer, public ParamReader {
 public:
  // A message of the batch (borrowed from the caller's list) and its body size.
  struct MessageWithCachedSize {
    Message* m_message;
    unsigned int m_size;
  };

  MessageStreamSerializer_Native() = default;
  MessageStreamSerializer_Native(const MessageStreamSerializer_Native&) = delete;
  MessageStreamSerializer_Native& operator=(const MessageStreamSerializer_Native&) = delete;
  ~MessageStreamSerializer_Native() override = default;

  // The native stream has no options.
  void Open(const std::map<std::string, std::string>& options) override;
  // Fails with "Missing control message" when the first tuple or composite
  // bundle has no descriptor, and with "The native stream carries one tuple
  // descriptor; ..." for a message of a descriptor not equivalent to the one
  // written (`first` stands on it; nothing of it is written).
  unsigned int SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last, unsigned int budget,
                                 Ptr<NetBuffer> buffer) override;

  // Whether the stream's descriptor has been written.
  bool IsDescriptorWritten() const { return static_cast<bool>(m_descriptor); }

 private:
  // Whether `descriptor` is the written one or equivalent to it (the last
  // equivalent one is remembered, so steady streams compare pointers only).
  bool IsWrittenDescriptor(PtrView<const ControlMessage> descriptor);
  // Throws unless the message (a descriptor, tuple or composite bundle) and
  // a bundle's tuples are of the written descriptor.
  void CheckDescriptor(const Message& message);

  // Kept between calls so that steady batches reuse its storage.
  SmartMemoryContainer<QZMemoryVector<MessageWithCachedSize>> m_cache;
  // The descriptor the stream carries, once written.
  Ptr<const ControlMessage> m_descriptor;
  Ptr<const ControlMessage> m_equivalent;
};

class QZ_SYSTEM_EXPORT MessageStreamSerializer_CSV : public MessageStreamSerializer, public ParamReader {
 public:
  MessageStreamSerializer_CSV() = default;
  MessageStreamSerializer_CSV(const MessageStreamSerializer_CSV&) = delete;
  MessageStreamSerializer_CSV& operator=(const MessageStreamSerializer_CSV&) = delete;
  ~MessageStreamSerializer_CSV() override = default;

  // Reads the options above; a value that does not convert fails with "Error
  // reading parser parameter...". Absent options keep the current values.
  void Open(const std::map<std::string, std::string>& options) override;
  // Fails with "Can't make header row" when the title row is on and the first
  // tuple's control message is not a tuple descriptor.
  unsigned int SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last, unsigned int budget,
                                 Ptr<NetBuffer> buffer) override;

  const CsvWriterParameters& GetParameters() const { return m_params; }
  // True until the first tuple is written.
  bool IsHeaderPending() const { return m_header_pending; }

 private:
  // The title row when still pending, then the tuple's row into the
  // context's `text`; `done` moves past a title row once it is written.
  void SerializeTuple(CsvWriterContext& context, const CpxTuple& tuple, const std::string& text, size_t& done);

  bool m_header_pending = true;
  CsvWriterParameters m_params;
};

class QZ_SYSTEM_EXPORT MessageStreamSerializer_XML : public MessageStreamSerializer, public ParamReader {
 public:
  MessageStreamSerializer_XML() = default;
  MessageStreamSerializer_XML(const MessageStreamSerializer_XML&) = delete;
  MessageStreamSerializer_XML& operator=(const MessageStreamSerializer_XML&) = delete;
  ~MessageStreamSerializer_XML() override = default;

  // The XML stream has no options.
  void Open(const std::map<std::string, std::string>& options) override;
  // Leaves the thread's libxml2 structured-error handler as it found it.
  unsigned int SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last, unsigned int budget,
                                 Ptr<NetBuffer> buffer) override;
};

}  // namespace qz

#endif
