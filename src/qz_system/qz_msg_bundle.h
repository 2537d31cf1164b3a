#ifndef QZ_SYSTEM_QZ_MSG_BUNDLE_H
#define QZ_SYSTEM_QZ_MSG_BUNDLE_H

// Bundles: messages that share one timestamp and travel as a unit, either as a
// bracketed run (start bundle, members, end bundle) or as one composite bundle
// holding its members. Also the message list that parsers fill and queues pass
// around, the conversions between the two bundle forms and the processor that
// unpacks composite bundles for a consumer.
//
// Nothing here takes a lock. Make messages thread-safe (on the message, the
// bundle or the whole list) before handing them to another thread; a bundle
// passes the switch on to its members. Failures are logged at level Error and
// thrown as qz::ExceptionType.

#include <cstdint>

#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_msg_processor.h"

namespace qz {

// A vector whose clear() keeps its storage between batches and keeps a running
// average of the counts it cleared; it gives the storage back only after a
// batch of more than 102,400 elements that is also more than four times the
// average. Clear() (capitalised) empties without touching the average.
template <class Container>
class SmartMemoryContainer : public Container {
 public:
  using value_type = typename Container::value_type;

  SmartMemoryContainer() = default;
  SmartMemoryContainer(const value_type* first, const value_type* last) : Container(first, last) {}
  SmartMemoryContainer(const SmartMemoryContainer&) = default;
  SmartMemoryContainer& operator=(const SmartMemoryContainer&) = default;
  ~SmartMemoryContainer() override = default;

  void clear() {
    const uint64_t count = this->size();
    Container::clear();
    if (m_average_known) {
      m_average = static_cast<uint32_t>((count + uint64_t(m_weight - 1) * m_average) / m_weight);
    } else {
      m_average = static_cast<uint32_t>(count);
      m_average_known = true;
    }
    if (count > kLargeBatch && count > 4 * uint64_t(m_average)) {
      Container().swap(*this);
      this->reserve(m_average);
    }
  }

  uint32_t GetAverage() const { return m_average; }

 private:
  static constexpr uint64_t kLargeBatch = 102400;
  uint32_t m_weight = 100;
  uint32_t m_average = 0;
  bool m_average_known = false;
};

// Counted messages in order; shares its messages. Empty pointers are allowed
// and skipped by MakeThreadSafe/MakeThreadUnSafe.
class QZ_SYSTEM_EXPORT MessageList : public SmartMemoryContainer<QZMemoryVector<Ptr<Message>>> {
 public:
  MessageList() = default;
  explicit MessageList(const Ptr<Message>& message);
  MessageList(const Ptr<Message>* first, const Ptr<Message>* last);
  MessageList(const MessageList&) = default;
  MessageList& operator=(const MessageList&) = default;
  ~MessageList() override = default;

  // Position by position by EquivalentTo; an empty pointer equals only an
  // empty pointer. A list equals itself without comparing messages.
  bool Equals(const MessageList& other) const;
  void MakeThreadSafe() const;
  void MakeThreadUnSafe() const;
  // Moves the messages (no count changes) to the deque's end or front, in list
  // order, then clear()s the list.
  void AppendToMessageDequeAndClear(QZMemoryDeque<Ptr<Message>>& deque);
  void PrependToMessageDequeAndClear(QZMemoryDeque<Ptr<Message>>& deque);

 private:
  // A message list offers no insertion or removal at its front.
  void push_front(const Ptr<Message>&) {}
  void pop_front() {}
};

// One message holding other messages (members) and the control message with
// which member tuples are made when its body is read. Its XML form is the
// element with its timestamp only.
class QZ_SYSTEM_EXPORT ControlMessage_CompositeBundle : public Message {
 public:
  static constexpr uint32_t MAGIC_NUMBER = 0xCBCBCBCBu;
  // Bodies read with more nested bundles than this fail instead of exhausting
  // the stack.
  static constexpr unsigned int MAX_NESTING_DEPTH = 1000;

  ControlMessage_CompositeBundle();  // now
  explicit ControlMessage_CompositeBundle(const int64_t& timestamp);
  ControlMessage_CompositeBundle(PtrView<const ControlMessage> control, const int64_t& timestamp);
  // Deep: copies of the control message and of every member.
  ControlMessage_CompositeBundle(const ControlMessage_CompositeBundle& other);
  // Shallow: shares the source's members and control message.
  ControlMessage_CompositeBundle& operator=(const ControlMessage_CompositeBundle& other);
  ~ControlMessage_CompositeBundle() override;

  static const XmlQName& GetElementName();
  XmlQName GetXmlElementName() const override { return GetElementName(); }
  unsigned int GetMagicNumber() const override { return MAGIC_NUMBER; }
  MessageType GetMessageType() const override { return MessageType_CompositeBundle; }

  Ptr<Message> Copy(unsigned int n) const override;
  // Shares the message; its timestamp is not checked. An empty view fails.
  void AddMessage(PtrView<Message> message);
  unsigned int GetNumMessages() const { return static_cast<unsigned int>(m_messages.size()); }
  // `position` < GetNumMessages().
  PtrView<Message> GetMessageAtPos(unsigned int position) const { return m_messages[position]; }
  PtrView<const ControlMessage> GetControlMessage() const override { return m_control; }

  // Also on every member.
  void MakeThreadSafe() override;
  // Goes back for the sole holder only; then also every member.
  void MakeThreadUnSafe() override;
  // True when the bundle is the only holder of every member.
  bool CanSetTimestamp() const override;
  // Stamps the bundle and every member (nested bundles pass it on).
  void SetTimestamp(const int64_t& timestamp) override;
  bool ProcessMessage(MessageProcessor* processor) override;
  // Same class, timestamp and member count, members equivalent in order; the
  // control messages are not compared.
  bool EquivalentTo(PtrView<const Message> other) const override;

  // Body: timestamp (8), member count (4), then each member's envelope.
  using Message::SerializeBody;
  void SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                     unsigned int size) const override;
  unsigned int GetRequiredBufferSize() const override;
  // Drops the members held, then reads the members of the body (made through
  // the factory by magic number with this bundle's control message). On
  // failure the members read so far stay.
  void DeserializeBody(const unsigned char* data, unsigned int size) override;

 private:
  QZMemoryVector<Ptr<Message>> m_messages;
  Ptr<const ControlMessage> m_control;
};

// Conversions between a message list and a composite bundle.
class QZ_SYSTEM_EXPORT MessageBundleUtils {
 public:
  // A bundle sharing the list's messages, stamped with the first message's
  // timestamp and holding the first non-empty GetControlMessage of the list.
  // An empty list gives an empty bundle stamped now. Fails with "Invalid
  // bundle: timestamps don't match" when a message has another timestamp.
  static Ptr<ControlMessage_CompositeBundle> CreateBundleFromList(const MessageList& list);
  // Appends start bracket, the members (shared; nested bundles whole) and end
  // bracket to the list. A member with another timestamp fails; what was
  // appended stays.
  static void ExtractMessagesFromBundle(PtrView<ControlMessage_CompositeBundle> bundle, MessageList& list);
};

// Hands a wrapped processor every composite bundle as a bracketed run and
// drops brackets that arrive on their own. Counts the tuples, resets,
// heartbeats and window-dump brackets it forwards (bundle members included).
// Does not own the wrapped processor.
class QZ_SYSTEM_EXPORT MessageProcessor_BundleExpander : public MessageProcessor {
 public:
  explicit MessageProcessor_BundleExpander(MessageProcessor* processor) : m_processor(processor) {}
  MessageProcessor_BundleExpander(const MessageProcessor_BundleExpander&) = default;
  MessageProcessor_BundleExpander& operator=(const MessageProcessor_BundleExpander&) = default;

  unsigned int GetMsgsProcessed() const { return m_processed; }

  using MessageProcessor::Process;
  bool Process(PtrView<CpxTuple> message) override;
  bool Process(PtrView<ControlMessage_Reset> message) override;
  bool Process(PtrView<ControlMessage_Heartbeat> message) override;
  bool Process(PtrView<ControlMessage_StartWindowDump> message) override;
  bool Process(PtrView<ControlMessage_EndWindowDump> message) override;
  bool Process(PtrView<ControlMessage_Tracer> message) override;
  bool Process(PtrView<ControlMessage_StartBundle> message) override;
  bool Process(PtrView<ControlMessage_EndBundle> message) override;
  // Forwards the bracketed run, stopping at the first false; returns true.
  bool Process(PtrView<ControlMessage_CompositeBundle> message) override;

 private:
  MessageProcessor* m_processor;
  uint32_t m_processed = 0;
};

}  // namespace qz

#endif
