#include "qz_system/qz_msg_bundle.h"

#include <limits>
#include <typeinfo>
#include <utility>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

// ---- MessageList

MessageList::MessageList(const Ptr<Message>& message) { push_back(message); }

MessageList::MessageList(const Ptr<Message>* first, const Ptr<Message>* last)
    : SmartMemoryContainer<QZMemoryVector<Ptr<Message>>>(first, last) {}

bool MessageList::Equals(const MessageList& other) const {
  if (this == &other) return true;
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    const Ptr<Message>& mine = (*this)[i];
    const Ptr<Message>& theirs = other[i];
    if (!mine || !theirs) {
      if (mine || theirs) return false;
      continue;
    }
    if (!mine->EquivalentTo(theirs)) return false;
  }
  return true;
}

void MessageList::MakeThreadSafe() const {
  for (const Ptr<Message>& message : *this) {
    if (message) message->MakeThreadSafe();
  }
}

void MessageList::MakeThreadUnSafe() const {
  for (const Ptr<Message>& message : *this) {
    if (message) message->MakeThreadUnSafe();
  }
}

void MessageList::AppendToMessageDequeAndClear(QZMemoryDeque<Ptr<Message>>& deque) {
  if (empty()) return;
  const size_t first = deque.size();
  deque.insert(deque.end(), size(), Ptr<Message>());
  for (size_t i = 0; i < size(); ++i) std::swap(deque[first + i], (*this)[i]);
  clear();
}

void MessageList::PrependToMessageDequeAndClear(QZMemoryDeque<Ptr<Message>>& deque) {
  if (empty()) return;
  deque.insert(deque.begin(), size(), Ptr<Message>());
  for (size_t i = 0; i < size(); ++i) std::swap(deque[i], (*this)[i]);
  clear();
}

// ---- ControlMessage_CompositeBundle

namespace {

// How deeply composite bodies are being read on this thread.
thread_local unsigned int t_nesting_depth = 0;

class NestingGuard {
 public:
  NestingGuard() { ++t_nesting_depth; }
  ~NestingGuard() { --t_nesting_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

constexpr unsigned int kCompositeHeaderSize = 12;

}  // namespace

ControlMessage_CompositeBundle::ControlMessage_CompositeBundle() : ControlMessage_CompositeBundle(QZ_Now()) {}

ControlMessage_CompositeBundle::ControlMessage_CompositeBundle(const int64_t& timestamp) : Message(timestamp) {}

ControlMessage_CompositeBundle::ControlMessage_CompositeBundle(PtrView<const ControlMessage> control,
                                                               const int64_t& timestamp)
    : Message(timestamp), m_control(control) {}

ControlMessage_CompositeBundle::ControlMessage_CompositeBundle(const ControlMessage_CompositeBundle& other)
    : MultyThreadObject(), Message(other) {
  if (other.m_control) {
    Ptr<Message> control = other.m_control->Copy(0);
    m_control = dynamic_cast<const ControlMessage*>(control.Get());
  }
  m_messages.reserve(other.m_messages.size());
  for (const Ptr<Message>& member : other.m_messages) m_messages.push_back(member->Copy(0));
}

ControlMessage_CompositeBundle& ControlMessage_CompositeBundle::operator=(const ControlMessage_CompositeBundle& other) {
  Message::operator=(other);
  m_messages = other.m_messages;
  m_control = other.m_control;
  return *this;
}

ControlMessage_CompositeBundle::~ControlMessage_CompositeBundle() {
  m_control.Reset();
  m_messages.clear();
}

const XmlQName& ControlMessage_CompositeBundle::GetElementName() {
  static const XmlQName name("CompositeBundle", GetCpxNamespaceUri(), "");
  return name;
}

Ptr<Message> ControlMessage_CompositeBundle::Copy(unsigned int) const {
  return Ptr<Message>(new ControlMessage_CompositeBundle(*this));
}

void ControlMessage_CompositeBundle::AddMessage(PtrView<Message> message) {
  if (!message) {
    QZ_LOG_THROW(this, "Invalid bundle: empty message", Error) {
      log["message_position"] = m_messages.size() + 1;
    }
  }
  m_messages.push_back(Ptr<Message>(message));
}

void ControlMessage_CompositeBundle::MakeThreadSafe() {
  Message::MakeThreadSafe();
  for (const Ptr<Message>& member : m_messages) member->MakeThreadSafe();
}

void ControlMessage_CompositeBundle::MakeThreadUnSafe() {
  Message::MakeThreadUnSafe();
  if (IsThreadSafe()) return;  // still shared
  for (const Ptr<Message>& member : m_messages) member->MakeThreadUnSafe();
}

bool ControlMessage_CompositeBundle::CanSetTimestamp() const {
  for (const Ptr<Message>& member : m_messages) {
    if (!member->IsRefCountOne()) return false;
  }
  return true;
}

void ControlMessage_CompositeBundle::SetTimestamp(const int64_t& timestamp) {
  Message::SetTimestamp(timestamp);
  for (const Ptr<Message>& member : m_messages) member->SetTimestamp(timestamp);
}

bool ControlMessage_CompositeBundle::ProcessMessage(MessageProcessor* processor) {
  return processor->Process(PtrView<ControlMessage_CompositeBundle>(this));
}

bool ControlMessage_CompositeBundle::EquivalentTo(PtrView<const Message> other) const {
  if (!other || typeid(*other.Get()) != typeid(*this)) return false;
  const auto& bundle = static_cast<const ControlMessage_CompositeBundle&>(*other.Get());
  if (bundle.GetTimestamp() != GetTimestamp() || bundle.m_messages.size() != m_messages.size()) return false;
  for (size_t i = 0; i < m_messages.size(); ++i) {
    if (!m_messages[i]->EquivalentTo(bundle.m_messages[i])) return false;
  }
  return true;
}

unsigned int ControlMessage_CompositeBundle::GetRequiredBufferSize() const {
  uint64_t total = kCompositeHeaderSize;
  for (const Ptr<Message>& member : m_messages) total += kEnvelopeOverhead + uint64_t(member->GetRequiredBufferSize());
  // A body must leave room for its own envelope within 4 GiB.
  if (total > uint64_t(std::numeric_limits<unsigned int>::max()) - kEnvelopeOverhead) {
    QZ_LOG_THROW(this, "Invalid bundle: body of {size} bytes is too large", Error) { log["size"] = total; }
  }
  return static_cast<unsigned int>(total);
}

void ControlMessage_CompositeBundle::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                                   unsigned int) const {
  unsigned char* header = GetBodyTarget(buffer, offset, kCompositeHeaderSize);
  WriteBigEndian64(header, static_cast<uint64_t>(GetTimestamp()));
  WriteBigEndian32(header + 8, static_cast<uint32_t>(m_messages.size()));
  unsigned int at = offset + kCompositeHeaderSize;
  for (const Ptr<Message>& member : m_messages) {
    const unsigned int bodySize = member->GetRequiredBufferSize();
    const unsigned int magic = member->GetMagicNumber();
    unsigned char* envelope = GetBodyTarget(buffer, at, kEnvelopeOverhead + bodySize);
    WriteBigEndian32(envelope, magic);
    WriteBigEndian32(envelope + 4, kEnvelopeOverhead + bodySize);
    member->SerializeBody(buffer, at + kEnvelopeHeaderSize, bodySize);
    WriteBigEndian32(buffer.GetData() + at + kEnvelopeHeaderSize + bodySize, magic);
    at += kEnvelopeOverhead + bodySize;
  }
}

void ControlMessage_CompositeBundle::DeserializeBody(const unsigned char* data, unsigned int size) {
  if (size < 8) {
    QZ_LOG_THROW(this, "wrong length: no timestamp", Error) { log["length"] = size; }
  }
  SetTimestamp(static_cast<int64_t>(ReadBigEndian64(data)));
  if (size < kCompositeHeaderSize) {
    QZ_LOG_THROW(this, "Wrong length: missing number of messages. Length {length}", Error) { log["length"] = size; }
  }
  NestingGuard nesting;
  if (t_nesting_depth > MAX_NESTING_DEPTH) {
    QZ_LOG_THROW(this, "Invalid message: composite bundles nested deeper than {max_depth} levels", Error) {
      log["max_depth"] = MAX_NESTING_DEPTH;
    }
  }
  const unsigned int count = ReadBigEndian32(data + 8);
  m_messages.clear();
  // Every member takes at least an envelope's fixed bytes: the count from the
  // wire never reserves more than the body can hold.
  const unsigned int room = (size - kCompositeHeaderSize) / kEnvelopeOverhead;
  m_messages.reserve(count < room ? count : room);

  uint64_t offset = kCompositeHeaderSize;
  for (unsigned int i = 0; i < count; ++i) {
    if (offset + 4 > size) {
      QZ_LOG_THROW(this, "Wrong length: missing magic number. Length {length}", Error) { log["length"] = size; }
    }
    const unsigned int magic = ReadBigEndian32(data + offset);
    if (offset + 8 > size) {
      QZ_LOG_THROW(this, "Wrong length: missing body size. Length {length}", Error) { log["length"] = size; }
    }
    const uint64_t length = ReadBigEndian32(data + offset + 4);
    Ptr<Message> member = Message::Get(magic, m_control, QZ_Now());
    if (!member) {
      QZ_LOG_THROW(this, "No factory found for message with magic number: {magic_number}", Error) {
        log["magic_number"] = magic;
      }
    }
    // A member shorter than its own framing, or one running past the body.
    if (length < kEnvelopeOverhead || offset + length - 4 > size) {
      QZ_LOG_THROW(this, "Wrong length: incorrect body size. Length {length}", Error) {
        log["length"] = size;
        log["member_length"] = length;
      }
    }
    member->DeserializeBody(data + offset + kEnvelopeHeaderSize, static_cast<unsigned int>(length - kEnvelopeOverhead));
    if (offset + length > size) {
      QZ_LOG_THROW(this, "Wrong length: missing trailing magic number. Length {length}", Error) {
        log["length"] = size;
      }
    }
    const unsigned int trailing = ReadBigEndian32(data + offset + length - 4);
    if (trailing != magic) {
      QZ_LOG_THROW(this, "Invalid message: magic numbers do not match", Error) {
        log["magic_number_1"] = magic;
        log["magic_number_2"] = trailing;
      }
    }
    m_messages.push_back(std::move(member));
    offset += length;
  }
}

// ---- MessageBundleUtils

namespace {

[[noreturn]] void FailTimestamps(int64_t bundleTimestamp, int64_t messageTimestamp, size_t position) {
  QZ_LOG_THROW(nullptr, "Invalid bundle: timestamps don't match", Error) {
    log["bundle_timestamp"] = bundleTimestamp;
    log["message_timestamp"] = messageTimestamp;
    log["message_position"] = position;
  }
  QZ_UNREACHABLE();
}

}  // namespace

Ptr<ControlMessage_CompositeBundle> MessageBundleUtils::CreateBundleFromList(const MessageList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]) {
      QZ_LOG_THROW(nullptr, "Invalid bundle: empty message", Error) { log["message_position"] = i + 1; }
    }
  }
  if (list.empty()) return Ptr<ControlMessage_CompositeBundle>(new ControlMessage_CompositeBundle());

  const int64_t timestamp = list[0]->GetTimestamp();
  PtrView<const ControlMessage> control;
  for (const Ptr<Message>& message : list) {
    control = message->GetControlMessage();
    if (control) break;
  }
  Ptr<ControlMessage_CompositeBundle> bundle(new ControlMessage_CompositeBundle(control, timestamp));
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->GetTimestamp() != timestamp) FailTimestamps(timestamp, list[i]->GetTimestamp(), i + 1);
    bundle->AddMessage(list[i]);
  }
  return bundle;
}

void MessageBundleUtils::ExtractMessagesFromBundle(PtrView<ControlMessage_CompositeBundle> bundle, MessageList& list) {
  const int64_t timestamp = bundle->GetTimestamp();
  list.push_back(Ptr<Message>(new ControlMessage_StartBundle(timestamp)));
  const unsigned int count = bundle->GetNumMessages();
  for (unsigned int i = 0; i < count; ++i) {
    PtrView<Message> member = bundle->GetMessageAtPos(i);
    if (member->GetTimestamp() != timestamp) FailTimestamps(timestamp, member->GetTimestamp(), i + 1);
    list.push_back(Ptr<Message>(member));
  }
  list.push_back(Ptr<Message>(new ControlMessage_EndBundle(timestamp)));
}

// ---- MessageProcessor_BundleExpander

bool MessageProcessor_BundleExpander::Process(PtrView<CpxTuple> message) {
  ++m_processed;
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_Reset> message) {
  ++m_processed;
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_Heartbeat> message) {
  ++m_processed;
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_StartWindowDump> message) {
  ++m_processed;
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_EndWindowDump> message) {
  ++m_processed;
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_Tracer> message) {
  return m_processor->Process(message);
}

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_StartBundle>) { return true; }

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_EndBundle>) { return true; }

bool MessageProcessor_BundleExpander::Process(PtrView<ControlMessage_CompositeBundle> message) {
  MessageList run;
  MessageBundleUtils::ExtractMessagesFromBundle(message, run);
  m_processed += static_cast<uint32_t>(run.size() - 2);
  for (const Ptr<Message>& item : run) {
    if (!item->ProcessMessage(m_processor)) break;
  }
  return true;
}

}  // namespace qz
