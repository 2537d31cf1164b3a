#ifndef QZ_SYSTEM_QZ_MESSAGE_H
#define QZ_SYSTEM_QZ_MESSAGE_H

// Messages: everything that travels on a stream, through a queue or into
// persistent storage. A message is a counted object (plain count until
// MakeThreadSafe), an XML object (one element with a "Timestamp" attribute)
// and a binary body framed by an envelope (qz_msg_envelope.h).
//
// Also the control messages that mark places in a stream (bundle brackets,
// reset, heartbeat, window-dump brackets, tracer, marker) and the two message
// factories, keyed by magic number and by XML element name. The factories take
// no lock: they are filled during start-up and only read afterwards.
//
// A message is used by one thread until MakeThreadSafe; failures are logged at
// level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <string>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_object.h"

namespace qz {

class ControlMessage;
class MessageProcessor;
class NetBuffer;

class QZ_SYSTEM_EXPORT Message : public PtrTarget_Smart, public XmlObject {
 public:
  enum MessageType : int32_t {
    MessageType_Message = 0,
    MessageType_WritableTuple = 1,
    MessageType_NegativeTuple = 2,
    MessageType_CrossProductTuple = 3,
    MessageType_Reset = 4,
    MessageType_Heartbeat = 5,
    MessageType_StartBundle = 6,
    MessageType_EndBundle = 7,
    MessageType_TupleDescriptor = 8,
    MessageType_CompositeBundle = 9,
    MessageType_StartWindowDump = 10,
    MessageType_EndWindowDump = 11,
    MessageType_SparseTuple = 12,
    MessageType_MappedTupleDescriptor = 13,
    MessageType_RewritableTuple = 14,
    MessageType_Tracer = 15,
  };
  enum TupleType : int32_t {
    TupleType_Positive = 0,
    TupleType_Negative = 1,
    TupleType_NotATuple = 16,
  };

  // `timestamp`: microseconds since the epoch (the clock of QZ_Now).
  explicit Message(const int64_t& timestamp);
  Message& operator=(const Message& other);  // copies the timestamp
  ~Message() override = default;

  // ---- The counted side (slot order after MakeThreadSafe/MakeThreadUnSafe)

  // A new message of the same class equal to this one, held only by the
  // result. `n`: the least number of fields a tuple copy must hold room for.
  virtual Ptr<Message> Copy(unsigned int n) const = 0;
  // Calls the processor's overload for this class; returns its answer.
  virtual bool ProcessMessage(MessageProcessor* processor) = 0;
  // Writes the body (GetRequiredBufferSize bytes) at buffer data + offset.
  // `size` is that body size as the caller computed it. Fails, writing
  // nothing, when the buffer's size does not hold the body at that offset.
  virtual void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                             unsigned int size) const;
  // The body size in bytes: 8 for the timestamp body.
  virtual unsigned int GetRequiredBufferSize() const;
  // Reads a body of `size` bytes. On failure the message keeps what was read.
  virtual void DeserializeBody(const unsigned char* data, unsigned int size);
  // The tuple descriptor a tuple is read with; empty here.
  virtual PtrView<const ControlMessage> GetControlMessage() const;
  virtual unsigned int GetMagicNumber() const = 0;
  // Whether `other` is a message of exactly this class with the same content.
  virtual bool EquivalentTo(PtrView<const Message> other) const = 0;
  virtual bool CanSetTimestamp() const;
  // In line, so a caller that knows the class stores the time directly.
  virtual void SetTimestamp(const int64_t& timestamp) { m_timestamp = timestamp; }
  virtual TupleType GetTupleType() const;
  virtual MessageType GetMessageType() const;

  int64_t GetTimestamp() const { return m_timestamp; }

  // ---- The envelope (see qz_msg_envelope.h for the format)

  // Appends this message's envelope to the buffer. `size`: the body size if
  // already known, else 0 (then computed once here).
  void MakeEnvelope(PtrView<NetBuffer> buffer, const unsigned int& size) const;
  // Append the bare body (no magic, no length) to the buffer.
  void SerializeBody(PtrView<NetBuffer> buffer, const unsigned int& size) const;
  void SerializeBody(WritableRawBuffer<unsigned char, unsigned int>& buffer, const unsigned int& size) const;
  // Reads one envelope of this message's kind from the start of `data`.
  // True: `consumed` is the envelope length. False: nothing was read and
  // `needed` is the byte count to have before calling again. A caller that
  // buffers incoming bytes must pass `needed` to CheckEnvelopeLength before it
  // gathers that many. Throws on an invalid envelope or body.
  bool ReadFromEnvelope(const unsigned char* data, unsigned int size, unsigned int& consumed,
                        unsigned int& needed);
  // Throws "invalid envelope: too short" below 12 bytes and "invalid envelope:
  // too long" when the body (length - 12) exceeds GetMaxMessageSize().
  static void CheckEnvelopeLength(unsigned int length);
  // The largest body an envelope reader accepts, in bytes; 0 turns the limit
  // off. Default 4194304. Set it during start-up, before messages are read.
  static void SetMaxMessageSize(unsigned int bytes);
  static unsigned int GetMaxMessageSize();

  // ---- The factories

  // A new message of the kind registered under the magic number or element
  // local name (exact match), made from control and timestamp; empty when no
  // kind is registered. Nothing is logged.
  static Ptr<Message> Get(unsigned int magic, PtrView<const ControlMessage> control, const int64_t& timestamp);
  static Ptr<Message> Get(const std::string& name, PtrView<const ControlMessage> control,
                          const int64_t& timestamp);

 protected:
  Message(const Message& other);

  // Reads "Timestamp" (the current timestamp is the default).
  void DoReadAttributes(XmlReaderContext& context) override;
  // Writes "Timestamp" unless this is a ControlMessage.
  void DoWriteAttributes(XmlWriterContext& context) const override;

  // For body writers: fails unless `size` bytes fit at `offset`.
  static unsigned char* GetBodyTarget(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                      unsigned int size);

 private:
  int64_t m_timestamp;
};

// Base of messages that govern how later messages are read (the tuple
// descriptor); abstract, adds nothing, writes no "Timestamp" attribute.
class QZ_SYSTEM_EXPORT ControlMessage : public Message {
 public:
  ControlMessage();  // timestamp 0
  ControlMessage(const ControlMessage& other);
  ControlMessage& operator=(const ControlMessage& other);
  ~ControlMessage() override = default;
};

// The factories by magic number and by element local name; the constructors
// take a control message (ignored by control messages) and a timestamp.
using MessageFactoryByMagic = Factory_2<Message, unsigned int, PtrView<const ControlMessage>, const int64_t&>;
using MessageFactoryByName = Factory_2<Message, std::string, PtrView<const ControlMessage>, const int64_t&>;

template <>
struct FactoryOf<Message, unsigned int> {
  using type = MessageFactoryByMagic;
};
template <>
struct FactoryOf<Message, std::string> {
  using type = MessageFactoryByName;
};

// The members every control message kind declares. Without a timestamp the
// current time (QZ_Now) is used; the control message is neither used nor kept.
#define QZ_CONTROL_MESSAGE_MEMBERS_(Class)                                              \
 public:                                                                                \
  Class();                                                                              \
  explicit Class(const int64_t& timestamp);                                             \
  Class(PtrView<const ControlMessage> control, const int64_t& timestamp);               \
  Class(const Class& other);                                                            \
  Class& operator=(const Class& other);                                                 \
  ~Class() override = default;                                                          \
  static const XmlQName& GetElementName();                                              \
  XmlQName GetXmlElementName() const override { return GetElementName(); }              \
  unsigned int GetMagicNumber() const override { return MAGIC_NUMBER; }                 \
  Ptr<Message> Copy(unsigned int n) const override;                                     \
  bool EquivalentTo(PtrView<const Message> other) const override;                       \
  bool ProcessMessage(MessageProcessor* processor) override;

class QZ_SYSTEM_EXPORT ControlMessage_StartBundle : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x85858585u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_StartBundle)
  MessageType GetMessageType() const override { return MessageType_StartBundle; }
};

class QZ_SYSTEM_EXPORT ControlMessage_EndBundle : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x87878787u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_EndBundle)
  MessageType GetMessageType() const override { return MessageType_EndBundle; }
};

class QZ_SYSTEM_EXPORT ControlMessage_Reset : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x97979797u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_Reset)
  MessageType GetMessageType() const override { return MessageType_Reset; }
};

class QZ_SYSTEM_EXPORT ControlMessage_Heartbeat : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0xA1A1A1A1u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_Heartbeat)
  MessageType GetMessageType() const override { return MessageType_Heartbeat; }
};

class QZ_SYSTEM_EXPORT ControlMessage_StartWindowDump : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x12121212u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_StartWindowDump)
  MessageType GetMessageType() const override { return MessageType_StartWindowDump; }
};

class QZ_SYSTEM_EXPORT ControlMessage_EndWindowDump : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x21212121u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_EndWindowDump)
  MessageType GetMessageType() const override { return MessageType_EndWindowDump; }
};

// Constructing a marker from a timestamp logs "Marker: " at level Info with
// the time it was made ("when"); copies log nothing. Reaches no processor.
class QZ_SYSTEM_EXPORT ControlMessage_Marker : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x95959595u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_Marker)
};

// Carries where and how often it was made; the system only passes these on.
class QZ_SYSTEM_EXPORT ControlMessage_Tracer : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0x69696969u;
  QZ_CONTROL_MESSAGE_MEMBERS_(ControlMessage_Tracer)
  MessageType GetMessageType() const override { return MessageType_Tracer; }

  int64_t GetCreationTime() const { return m_creation_time; }
  void SetCreationTime(int64_t value) { m_creation_time = value; }
  int64_t GetCreationFrequency() const { return m_creation_frequency; }
  void SetCreationFrequency(int64_t value) { m_creation_frequency = value; }
  const std::string& GetCreationUri() const { return m_creation_uri; }
  void SetCreationUri(const std::string& value) { m_creation_uri = value; }

  // Body: timestamp, creation time, creation frequency, URI length, URI.
  using Message::SerializeBody;
  void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                     unsigned int size) const override;
  unsigned int GetRequiredBufferSize() const override;
  void DeserializeBody(const unsigned char* data, unsigned int size) override;

 protected:
  void DoReadAttributes(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;

 private:
  int64_t m_creation_time = 0;
  int64_t m_creation_frequency = 0;
  std::string m_creation_uri;
};

}  // namespace qz

#undef QZ_CONTROL_MESSAGE_MEMBERS_

#endif
