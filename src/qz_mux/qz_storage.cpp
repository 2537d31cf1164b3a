#include "qz_mux/qz_storage.h"

#include <algorithm>
#include <limits>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_jobs.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_threads.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

constexpr unsigned int kHeaderSize = 4;
constexpr uint64_t kMaxRecordSize = std::numeric_limits<uint32_t>::max();

inline void WriteLength(unsigned char* p, uint32_t length) {
  p[0] = static_cast<unsigned char>(length);
  p[1] = static_cast<unsigned char>(length >> 8);
  p[2] = static_cast<unsigned char>(length >> 16);
  p[3] = static_cast<unsigned char>(length >> 24);
}

// The end of the last whole block, walking from the start; `count` blocks.
inline uint32_t WalkAll(const unsigned char* data, uint32_t size, uint32_t& count) {
  uint32_t pos = 0;
  count = 0;
  WritableBlocksBuffer::Block block;
  while (WritableBlocksBuffer::GetBlockFromPos(data, size, pos, block)) {
    pos = block.body_pos + block.size;
    ++count;
  }
  return pos;
}

}  // namespace

// ---- WritableBlocksBuffer

void WritableBlocksBuffer::ThrowBlockNotFound(unsigned int n) const {
  QZ_LOG_THROW(this, "The block {BlockNum} is not found in persistent storage key", Error) { log["BlockNum"] = n; }
  QZ_UNREACHABLE();
}

void WritableBlocksBuffer::ThrowBlockSize(unsigned int n) const {
  QZ_LOG_THROW(this, "The block {BlockNum} has incorrect size in persistent storage key", Error) { log["BlockNum"] = n; }
  QZ_UNREACHABLE();
}

void WritableBlocksBuffer::ThrowAppendedSize() const {
  QZ_LOG_THROW(this, "The appended block has incorrect size in persistent storage key", Error) {}
  QZ_UNREACHABLE();
}

WritableBlocksBuffer::WritableBlocksBuffer(unsigned int capacity) {
  if (capacity != 0) m_buffer.Reserve(capacity);
}

WritableBlocksBuffer::WritableBlocksBuffer(const WritableBlocksBuffer& other, unsigned int extra) {
  const uint64_t capacity = uint64_t(other.GetSize()) + extra;
  if (capacity != 0) Grow(capacity);
  if (other.GetSize() != 0) m_buffer.Append(other.GetData(), other.GetSize());
}

WritableBlocksBuffer::WritableBlocksBuffer(const unsigned char* bytes, unsigned int size) { SetBuffer(bytes, size); }

WritableBlocksBuffer& WritableBlocksBuffer::operator=(const WritableBlocksBuffer& other) {
  if (this != &other) {
    WritableBlocksBuffer copy(other, 0);
    m_buffer.Swap(copy.m_buffer);
    m_lent = RawBuffer<unsigned char, unsigned int>();  // the holder keeps lent storage
  }
  return *this;
}

void WritableBlocksBuffer::Swap(WritableBlocksBuffer& a, WritableBlocksBuffer& b) const {
  // Lent storage stays with the message that lent it.
  if (a.m_lent.m_data != nullptr) a.Own(a.m_lent.m_capacity);
  if (b.m_lent.m_data != nullptr) b.Own(b.m_lent.m_capacity);
  a.m_buffer.Swap(b.m_buffer);
}

void WritableBlocksBuffer::Own(uint64_t capacity) {
  const uint32_t size = m_lent.m_size;
  if (capacity < size) capacity = size;
  WritableRawBuffer<unsigned char, unsigned int> owned;
  if (capacity != 0) owned.Reserve(static_cast<unsigned int>(capacity));
  if (size != 0) owned.Append(m_lent.m_data, size);
  m_buffer.Swap(owned);
  m_lent = RawBuffer<unsigned char, unsigned int>();
}

void WritableBlocksBuffer::Grow(uint64_t needed) {
  const uint64_t capacity = Room();
  if (needed <= capacity) return;
  if (needed > kMaxRecordSize) QZMemoryObject::ReportAllocationError(needed - capacity);
  uint64_t grown = needed;
  if (grown < 16) grown = 16;
  if (grown < 2 * capacity) grown = 2 * capacity;
  if (grown > kMaxRecordSize) grown = kMaxRecordSize;
  if (m_lent.m_data != nullptr) {
    Own(grown);
  } else {
    m_buffer.Reserve(static_cast<unsigned int>(grown));
  }
}

void WritableBlocksBuffer::SetBuffer(const unsigned char* bytes, unsigned int size) {
  if (!ValidateBlocks(bytes, size)) {
    QZ_LOG_THROW(this, "bad key value format", Error) {}
  }
  if (bytes == Bytes() && size == Used()) return;
  if (size > Room()) {
    // Bytes inside this buffer never exceed its capacity, so these lie outside.
    Grow(size);
    std::memcpy(Bytes(), bytes, size);
  } else if (size != 0) {
    std::memmove(Bytes(), bytes, size);
  }
  SetUsed(size);
}

void WritableBlocksBuffer::EnsureValid() const {
  if (!IsValid()) {
    QZ_LOG_THROW(this, "key is not valid", Error) {}
  }
}

bool WritableBlocksBuffer::GetBlockFromPos(const unsigned char* data, unsigned int size, unsigned int pos,
                                           Block& block) {
  if (pos > size || size - pos < kHeaderSize) return false;
  const uint32_t length = LoadLength(data + pos);
  if (length > size - pos - kHeaderSize) return false;
  block.data = const_cast<unsigned char*>(data) + pos + kHeaderSize;
  block.header_pos = pos;
  block.body_pos = pos + kHeaderSize;
  block.size = length;
  return true;
}

bool WritableBlocksBuffer::FindBlock(const unsigned char* data, unsigned int size, unsigned int n, Block& block) {
  uint32_t pos = 0;
  for (unsigned int i = 0;; ++i) {
    if (!GetBlockFromPos(data, size, pos, block)) return false;
    if (i == n) return true;
    pos = block.body_pos + block.size;
  }
}

bool WritableBlocksBuffer::FindBlock(unsigned int n, Block& block) const {
  return FindBlock(Bytes(), Used(), n, block);
}

unsigned int WritableBlocksBuffer::GetBlocksNumber(const unsigned char* data, unsigned int size) {
  uint32_t count;
  WalkAll(data, size, count);
  return count;
}

unsigned int WritableBlocksBuffer::GetValuesNumber() const {
  return GetBlocksNumber(Bytes(), Used());
}

bool WritableBlocksBuffer::ValidateBlocks(const unsigned char* data, unsigned int size) {
  uint32_t count;
  return WalkAll(data, size, count) == size;
}

bool WritableBlocksBuffer::IsValid() const { return ValidateBlocks(Bytes(), Used()); }

bool WritableBlocksBuffer::Match(const unsigned char* bytes, unsigned int size) const {
  return Used() == size && (size == 0 || std::memcmp(Bytes(), bytes, size) == 0);
}

bool WritableBlocksBuffer::MatchPartial(const unsigned char* bytes, unsigned int size) const {
  return Used() >= size && (size == 0 || std::memcmp(Bytes(), bytes, size) == 0);
}

const unsigned char* WritableBlocksBuffer::GetValue(unsigned int n) const {
  Block block;
  return FindBlock(n, block) ? block.data : nullptr;
}

void WritableBlocksBuffer::InsertBlock(unsigned int n, unsigned int size, Block& block) {
  const uint32_t total = Used();
  uint32_t pos = 0;
  uint32_t passed = 0;
  Block existing;
  while (passed < n && GetBlockFromPos(Bytes(), total, pos, existing)) {
    pos = existing.body_pos + existing.size;
    ++passed;
  }
  if (passed == n && GetBlockFromPos(Bytes(), total, pos, existing)) {
    const uint32_t old = existing.size;
    const uint32_t body = existing.body_pos;
    if (size > old) {
      Grow(uint64_t(total) + (size - old));
      unsigned char* data = Bytes();
      std::memmove(data + body + (size - old), data + body, total - body);
      SetUsed(total + (size - old));
    } else if (size < old) {
      unsigned char* data = Bytes();
      std::memmove(data + body, data + body + (old - size), total - body - (old - size));
      SetUsed(total - (old - size));
    }
    std::memset(Bytes() + pos, 0, uint64_t(size) + kHeaderSize);
  } else if (pos == total) {
    const uint64_t gap = uint64_t(n - passed) * kHeaderSize;
    const uint64_t added = gap + size + kHeaderSize;
    Grow(total + added);
    std::memset(Bytes() + total, 0, added);
    SetUsed(static_cast<uint32_t>(total + added));
    pos = static_cast<uint32_t>(total + gap);
  } else {
    QZ_LOG_THROW(this, "incorrect block format", Error) {}
  }
  WriteLength(Bytes() + pos, size);
  if (!GetBlockFromPos(Bytes(), Used(), pos, block)) {
    QZ_LOG_THROW(this, "insert block failed", Error) {}
  }
}

void WritableBlocksBuffer::AppendBlock(unsigned int size, Block& block) {
  unsigned char* body = AppendUninitialised(size);
  if (size != 0) std::memset(body, 0, size);
  if (!GetBlockFromPos(Bytes(), Used(), static_cast<uint32_t>(body - Bytes()) - 4,
                       block)) {
    QZ_LOG_THROW(this, "append block failed", Error) {}
  }
}

void WritableBlocksBuffer::InsertValue(unsigned int n, const unsigned char* bytes, unsigned int size) {
  Block block;
  InsertBlock(n, size, block);
  if (bytes != nullptr && size != 0) std::memcpy(block.data, bytes, size);
}

void WritableBlocksBuffer::AppendValue(const unsigned char* bytes, unsigned int size) {
  Block block;
  AppendBlock(size, block);
  if (bytes != nullptr && size != 0) std::memcpy(block.data, bytes, size);
}

bool WritableBlocksBuffer::HasNullValue(unsigned int n) const {
  Block block;
  if (!FindBlock(n, block)) ThrowBlockNotFound(n);
  return block.size == 0;
}

void WritableBlocksBuffer::InsertNullValue(unsigned int n) {
  Block block;
  InsertBlock(n, 0, block);
  if (block.size != 0) {
    QZ_LOG_THROW(this, "The inserted block has incorrect size in persistent storage key", Error) {}
  }
}

void WritableBlocksBuffer::AppendNullValue() {
  Block block;
  AppendBlock(0, block);
  if (block.size != 0) ThrowAppendedSize();
}

const char* WritableBlocksBuffer::GetStringValue(unsigned int n) const {
  uint32_t length;
  const unsigned char* body = Walk(Bytes(), Used(), n, length);
  if (body == nullptr) ThrowBlockNotFound(n);
  if (length == 0) return nullptr;
  if (body[length - 1] != 0) {
    QZ_LOG_THROW(this, "The block {BlockNum} has incorrect string in persistent storage key", Error) {
      log["BlockNum"] = n;
    }
  }
  return reinterpret_cast<const char*>(body);
}

void WritableBlocksBuffer::AppendStringValue(const char* text) {
  if (text == nullptr) {
    AppendNullValue();
    return;
  }
  const size_t length = std::strlen(text);
  if (length >= kMaxRecordSize) QZMemoryObject::ReportAllocationError(length + 1);
  AppendRawValue(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(length + 1));
}

// ---- CpxPersistentStorageKey

namespace {

unsigned int NameSize(const char* name) {
  const size_t length = name == nullptr ? 0 : std::strlen(name);
  if (length >= kMaxRecordSize) QZMemoryObject::ReportAllocationError(length + 1);
  return static_cast<unsigned int>(length + 1);
}

}  // namespace

CpxPersistentStorageKey::CpxPersistentStorageKey(const char* name, unsigned int extra)
    : WritableBlocksBuffer() {
  const unsigned int size = NameSize(name);
  if (uint64_t(size) + extra + kHeaderSize > kMaxRecordSize) {
    QZMemoryObject::ReportAllocationError(uint64_t(size) + extra + kHeaderSize);
  }
  GetWritableBuffer().Reserve(size + extra + kHeaderSize);
  SetKeyName(name);
}

void CpxPersistentStorageKey::ReplaceName(const char* text, size_t size) {
  if (size > kMaxRecordSize) QZMemoryObject::ReportAllocationError(size);
  InsertValue(0, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(size));
}

unsigned long long CpxPersistentStorageKey::GetKeyToken() const {
  Block block;
  if (!FindBlock(0, block) || block.size != 8) return 0;
  unsigned long long token = 0;
  for (int i = 0; i < 8; ++i) token |= static_cast<unsigned long long>(block.data[i]) << (8 * i);
  return token;
}

void CpxPersistentStorageKey::SetKeyToken(unsigned long long token) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(token >> (8 * i));
  InsertValue(0, bytes, sizeof bytes);
}

// ---- Storage messages

CpxPersistentStorageMessage::CpxPersistentStorageMessage() : Message(0) {}

XmlQName CpxPersistentStorageMessage::GetXmlElementName() const { return XmlQName(); }

CpxPersistentStorageMessage_Put::CpxPersistentStorageMessage_Put(const CpxPersistentStorageKey& key,
                                                                 unsigned int keyExtra, unsigned int valueCapacity)
    : m_key(key, keyExtra), m_value(valueCapacity) {}

CpxPersistentStorageMessage_Put::CpxPersistentStorageMessage_Put(const unsigned char* keyBytes, unsigned int keySize,
                                                                 const unsigned char* valueBytes,
                                                                 unsigned int valueSize)
    : m_key(keyBytes, keySize), m_value(valueBytes, valueSize) {}

namespace {

// A default-made message with `room` bytes behind it in the same block, which
// its operator delete frees whole.
template <class T>
T* NewWithRoom(uint64_t room, unsigned char*& storage) {
  constexpr size_t offset = (sizeof(T) + 15) & ~size_t(15);
  void* block = QZMemoryObject::allocate(offset + size_t(room));
  T* message;
  try {
    message = new (block) T();
  } catch (...) {
    QZMemoryFuncFree(block);
    throw;
  }
  storage = static_cast<unsigned char*>(block) + offset;
  return message;
}

// The room of a key copy: as the copy constructor's growth would give it.
uint64_t KeyRoom(const CpxPersistentStorageKey& key, unsigned int extra) {
  const uint64_t room = uint64_t(key.GetSize()) + extra;
  if (room > kMaxRecordSize) QZMemoryObject::ReportAllocationError(room);
  return room;
}

}  // namespace

Ptr<CpxPersistentStorageMessage_Put> CpxPersistentStorageMessage_Put::Create(const CpxPersistentStorageKey& key,
                                                                             unsigned int keyExtra,
                                                                             unsigned int valueCapacity) {
  const uint64_t keyRoom = KeyRoom(key, keyExtra);
  unsigned char* storage = nullptr;
  Ptr<CpxPersistentStorageMessage_Put> put(NewWithRoom<CpxPersistentStorageMessage_Put>(keyRoom + valueCapacity,
                                                                                         storage));
  put->m_key.Lend(storage, static_cast<unsigned int>(keyRoom));
  put->m_value.Lend(storage + keyRoom, valueCapacity);
  if (key.GetSize() != 0) {
    std::memcpy(storage, key.GetData(), key.GetSize());
    put->m_key.SetUsed(key.GetSize());
  }
  return put;
}

Ptr<CpxPersistentStorageMessage_Put> CpxPersistentStorageMessage_Put::Create(const unsigned char* keyBytes,
                                                                             unsigned int keySize,
                                                                             const unsigned char* valueBytes,
                                                                             unsigned int valueSize) {
  unsigned char* storage = nullptr;
  Ptr<CpxPersistentStorageMessage_Put> put(
      NewWithRoom<CpxPersistentStorageMessage_Put>(uint64_t(keySize) + valueSize, storage));
  put->m_key.Lend(storage, keySize);
  put->m_value.Lend(storage + keySize, valueSize);
  // Each checks its record as the constructor does.
  put->m_key.SetBuffer(keyBytes, keySize);
  put->m_value.SetBuffer(valueBytes, valueSize);
  return put;
}

CpxPersistentStorageMessage_Put& CpxPersistentStorageMessage_Put::operator=(
    const CpxPersistentStorageMessage_Put& other) {
  if (this != &other) {
    CpxPersistentStorageKey key(other.m_key);
    WritableBlocksBuffer value(other.m_value);
    CpxPersistentStorageMessage::operator=(other);
    key.Swap(key, m_key);
    value.Swap(value, m_value);
  }
  return *this;
}

void CpxPersistentStorageMessage_Put::AppendMessage(PtrView<const Message> message, unsigned int size) {
  const unsigned int required = message->GetRequiredBufferSize();
  if (size == 0) size = required;
  if (size < required) {
    QZ_LOG_THROW(this, "The block of {Size} bytes can not hold a message body of {Required} bytes", Error) {
      log["Size"] = size;
      log["Required"] = required;
    }
  }
  const unsigned int before = m_value.GetSize();
  WritableBlocksBuffer::Block block;
  m_value.AppendBlock(size, block);
  // The message sees its block only, so it cannot write past it.
  RawBuffer<unsigned char, unsigned int> target{m_value.Bytes(), block.body_pos + size, block.body_pos + size};
  try {
    message->SerializeBody(target, block.body_pos, size);
  } catch (...) {
    m_value.SetUsed(before);
    throw;
  }
}

void CpxPersistentStorageMessage_Put::GetMessageW(unsigned int n, PtrView<Message> message) const {
  WritableBlocksBuffer::Block block;
  if (!m_value.FindBlock(n, block)) {
    QZ_LOG_THROW(this, "The block {BlockNum} is not found in persistent storage value", Error) {
      log["BlockNum"] = n;
    }
  }
  message->DeserializeBody(block.data, block.size);
}

CpxPersistentStorageMessage_Get::CpxPersistentStorageMessage_Get(unsigned long long sqn,
                                                                 const CpxPersistentStorageKey& key,
                                                                 unsigned int keyExtra)
    : m_key(key, keyExtra), m_sqn(sqn) {}

CpxPersistentStorageMessage_Get& CpxPersistentStorageMessage_Get::operator=(
    const CpxPersistentStorageMessage_Get& other) {
  if (this != &other) {
    CpxPersistentStorageKey key(other.m_key);
    CpxPersistentStorageMessage::operator=(other);
    key.Swap(key, m_key);
    m_sqn = other.m_sqn;
  }
  return *this;
}

#define QZ_STORAGE_KEY_MESSAGE_DEFINE_(Class)                                                              \
  Class::Class(const CpxPersistentStorageKey& key, unsigned int keyExtra) : m_key(key, keyExtra) {}          \
  Ptr<Class> Class::Create(const CpxPersistentStorageKey& key, unsigned int keyExtra) {                      \
    const uint64_t room = KeyRoom(key, keyExtra);                                                            \
    unsigned char* storage = nullptr;                                                                        \
    Ptr<Class> message(NewWithRoom<Class>(room, storage));                                                   \
    message->m_key.Lend(storage, static_cast<unsigned int>(room));                                           \
    if (key.GetSize() != 0) {                                                                                \
      std::memcpy(storage, key.GetData(), key.GetSize());                                                    \
      message->m_key.SetUsed(key.GetSize());                                                                 \
    }                                                                                                        \
    return message;                                                                                          \
  }                                                                                                          \
  Class::Class(const unsigned char* keyBytes, unsigned int keySize) : m_key(keyBytes, keySize) {}            \
  Class& Class::operator=(const Class& other) {                                                              \
    if (this != &other) {                                                                                    \
      CpxPersistentStorageKey key(other.m_key);                                                              \
      CpxPersistentStorageMessage::operator=(other);                                                         \
      key.Swap(key, m_key);                                                                                  \
    }                                                                                                        \
    return *this;                                                                                            \
  }

QZ_STORAGE_KEY_MESSAGE_DEFINE_(CpxPersistentStorageMessage_Del)
QZ_STORAGE_KEY_MESSAGE_DEFINE_(CpxPersistentStorageMessage_DelAll)

#undef QZ_STORAGE_KEY_MESSAGE_DEFINE_

#define QZ_STORAGE_MESSAGE_DISPATCH_(Class)                                                                 \
  Ptr<Message> Class::Copy(unsigned int) const { return Ptr<Message>(new Class(*this)); }                    \
  bool Class::ProcessMessage(MessageProcessor* processor) { return processor->Process(PtrView<Class>(this)); }

QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_Put)
QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_Get)
QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_Del)
QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_DelAll)
QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_StartBatch)
QZ_STORAGE_MESSAGE_DISPATCH_(CpxPersistentStorageMessage_EndBatch)

#undef QZ_STORAGE_MESSAGE_DISPATCH_

// ---- The worker

namespace {

// Worker states.
constexpr int32_t kCreated = 0;
constexpr int32_t kStarting = 1;
constexpr int32_t kRunning = 2;
constexpr int32_t kStopFinishing = 3;  // apply what waits, then stop
constexpr int32_t kStopDropping = 4;   // drop the batches not yet started
constexpr int32_t kStopped = 5;
constexpr int32_t kFailed = 6;

constexpr int64_t kStateWait = 1000000;  // one wait for a state change
constexpr int64_t kIdleWait = 1000;      // the worker's wait with interval 0, a reader's wait
constexpr char kQueuePrefix[] = "/PersistentStorage/";
constexpr char kThreadPrefix[] = "CpxPersistentStorageManager - ";

[[noreturn]] void ThrowNotRunning(const void* object) {
  QZ_LOG_THROW(object, "persistent storage thread is not running", Error) {}
  QZ_UNREACHABLE();
}

[[noreturn]] void ThrowReadOnWorker(const void* object) {
  QZ_LOG_THROW(object, "persistent storage can not be read from its own worker thread", Error) {}
  QZ_UNREACHABLE();
}

// One plain path part: nothing a path or URI parser reads as more.
bool IsPlainStoreName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

class Thread_CpxPersistentStorageManager : public Thread, public PtrTarget_MT {
 public:
  // The subscriber event of the worker's endpoint, and the worker's state.
  class MuxEvent_Subscriber_Thread_CpxPersistentStorageManager : public MessageQueueSubscriberEvent {
   public:
    void Set() override {
      Lock<ConditionalVariable> lock(m_cond);
      m_has_messages = true;
      m_cond.Notify(ConditionalVariable::NotifyAll);
    }
    void SetState(int32_t state) {
      Lock<ConditionalVariable> lock(m_cond);
      m_state.store(state, std::memory_order_release);
      m_cond.Notify(ConditionalVariable::NotifyAll);
    }
    // Moves a running worker to a stop state; false when it no longer runs.
    bool RequestStop(int32_t state) {
      Lock<ConditionalVariable> lock(m_cond);
      if (m_state.load(std::memory_order_relaxed) != kRunning) return false;
      m_state.store(state, std::memory_order_release);
      m_cond.Notify(ConditionalVariable::NotifyAll);
      return true;
    }
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    void WaitWhileState(int32_t state, int64_t timeout) {
      Lock<ConditionalVariable> lock(m_cond);
      while (m_state.load(std::memory_order_relaxed) == state) m_cond.Wait(timeout);
    }
    // False once the state is no longer `expected`; true when messages wait
    // (or the wait ended while still in that state).
    bool WaitForMessages(int32_t expected, int64_t timeout) {
      Lock<ConditionalVariable> lock(m_cond);
      if (m_state.load(std::memory_order_relaxed) != expected) return false;
      if (m_has_messages) {
        m_has_messages = false;
        return true;
      }
      m_cond.Wait(timeout);
      return m_state.load(std::memory_order_relaxed) == expected;
    }

   private:
    ConditionalVariable m_cond;
    std::atomic<int32_t> m_state{kCreated};  // written under m_cond
    bool m_has_messages = false;             // under m_cond
  };

  Thread_CpxPersistentStorageManager(PtrView<MessageQueue> queue, const std::string& type, const std::string& location,
                                     const std::string& name, const std::string& parameters,
                                     CpxPersistentStorage::InitializeAction action)
      : Thread(kThreadPrefix + name),
        m_queue(queue),
        m_type(type),
        m_location(location),
        m_name(name),
        m_parameters(parameters),
        m_action(action),
        m_last_commit_time(QZ_Now()),
        m_event(new MuxEvent_Subscriber_Thread_CpxPersistentStorageManager()) {}

  // Starts the thread and waits until it runs or has failed.
  void StartAndWait() {
    m_event->SetState(kStarting);
    try {
      Start();
    } catch (...) {
      m_event->SetState(kFailed);
      throw;
    }
    m_event->WaitWhileState(kStarting, kStateWait);
    if (m_event->GetState() != kRunning) {
      QZ_LOG_THROW(this, "can not start persistent storage thread", Error) {}
    }
  }
  // Asks a running worker to stop, waits for it and joins it. Not on the
  // worker itself.
  void StopAndWait(bool finishPending) {
    const int32_t state = finishPending ? kStopFinishing : kStopDropping;
    if (m_event->RequestStop(state)) m_event->WaitWhileState(state, kStateWait);
    WaitForExit();
    const int32_t final_state = m_event->GetState();
    if (final_state != kStopped && final_state != kFailed) {
      QZ_LOG_THROW(this, "can not stop persistent storage thread", Error) {}
    }
  }
  // The stop request alone, for a caller on the worker itself: the worker
  // ends after the pass it is in.
  void RequestStop(bool finishPending) { m_event->RequestStop(finishPending ? kStopFinishing : kStopDropping); }

  bool IsCurrentThread() const { return GetThreadID() == Thread::GetCurrentThreadID(); }
  int32_t GetState() const { return m_event->GetState(); }
  void AddPendingMessages(int32_t count) { m_pending_messages_num.fetch_add(count, std::memory_order_relaxed); }
  int32_t GetPendingMessagesNum() const { return m_pending_messages_num.load(std::memory_order_relaxed); }
  uint64_t GetWrittenMessagesNum() const { return m_db_written_messages_num.load(std::memory_order_relaxed); }
  uint64_t GetBatchesNum() const { return m_db_batches_num.load(std::memory_order_relaxed); }
  uint64_t GetTransactionsNum() const { return m_db_transactions_num.load(std::memory_order_relaxed); }
  int64_t GetCommitInterval() const { return m_commit_interval.load(std::memory_order_relaxed); }
  void SetCommitInterval(int64_t interval) { m_commit_interval.store(interval, std::memory_order_relaxed); }

 protected:
  void Execute() override;

 private:
  // Applies what a pass takes from the worker's endpoint.
  class MessageProcessor_Thread_CpxPersistentStorageManager : public MessageProcessor {
   public:
    MessageProcessor_Thread_CpxPersistentStorageManager(Thread_CpxPersistentStorageManager* thread,
                                                        PtrView<CpxPersistentStorage> storage,
                                                        PtrView<QPublisherSubscriber> endpoint)
        : m_thread(thread), m_storage(storage), m_endpoint(endpoint) {}

    using MessageProcessor::Process;
    bool Process(PtrView<CpxPersistentStorageMessage_DelAll> message) override {
      const CpxPersistentStorageKey& key = message->GetKey();
      m_storage->DelAll(key.GetData(), key.GetSize());
      m_thread->m_db_written_messages_num.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    bool Process(PtrView<CpxPersistentStorageMessage_Del> message) override {
      const CpxPersistentStorageKey& key = message->GetKey();
      m_storage->Del(key.GetData(), key.GetSize());
      m_thread->m_db_written_messages_num.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    bool Process(PtrView<CpxPersistentStorageMessage_Put> message) override {
      const CpxPersistentStorageKey& key = message->GetKey();
      const WritableBlocksBuffer& value = message->GetValue();
      m_storage->Put(key.GetData(), key.GetSize(), value.GetData(), value.GetSize());
      m_thread->m_db_written_messages_num.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    bool Process(PtrView<CpxPersistentStorageMessage_Get> message) override {
      // A read sees committed records only.
      if (m_thread->m_in_transaction) {
        m_thread->CommitNow(*m_storage);
        // Writes of a batch still open go on in a transaction of their own.
        if (m_thread->m_inside_batch) m_thread->BeginTransaction(*m_storage);
      }
      const CpxPersistentStorageKey& key = message->GetKey();
      m_storage->Get(Ptr<QPublisherSubscriber>(m_endpoint), message->GetSQN(), key.GetData(), key.GetSize());
      return true;
    }
    bool Process(PtrView<CpxPersistentStorageMessage_EndBatch> message) override {
      if (message->HasListener()) m_thread->m_commit_listeners.push_back(message->GetListener());
      m_thread->m_inside_batch = false;
      m_thread->m_db_batches_num.fetch_add(1, std::memory_order_relaxed);
      m_thread->CommitIfDue(*m_storage);
      return true;
    }
    bool Process(PtrView<CpxPersistentStorageMessage_StartBatch>) override {
      const int32_t state = m_thread->GetState();
      if (state != kRunning && state != kStopFinishing) return false;
      m_thread->CommitIfDue(*m_storage);
      if (!m_thread->m_in_transaction) m_thread->BeginTransaction(*m_storage);
      m_thread->m_inside_batch = true;
      return true;
    }

   private:
    Thread_CpxPersistentStorageManager* m_thread;
    PtrView<CpxPersistentStorage> m_storage;
    PtrView<QPublisherSubscriber> m_endpoint;
  };

  void MainLoop(CpxPersistentStorage& storage, QPublisherSubscriber& endpoint);
  void ProcessMessages(CpxPersistentStorage& storage, QPublisherSubscriber& endpoint);
  void BeginTransaction(CpxPersistentStorage& storage) {
    storage.Begin();
    m_in_transaction = true;
  }
  void CommitIfDue(CpxPersistentStorage& storage) {
    if (m_in_transaction && !m_inside_batch &&
        QZ_Now() >= m_last_commit_time + m_commit_interval.load(std::memory_order_relaxed)) {
      CommitNow(storage);
    }
  }
  void CommitNow(CpxPersistentStorage& storage) {
    storage.Commit();
    m_in_transaction = false;
    m_db_transactions_num.fetch_add(1, std::memory_order_relaxed);
    m_last_commit_time = QZ_Now();
    // Oldest first; each goes once told.
    while (!m_commit_listeners.empty()) {
      Ptr<CpxPersistentStorageCommitListener> listener = std::move(m_commit_listeners.front());
      m_commit_listeners.pop_front();
      listener->OnCommit();
    }
  }
  std::string StoreFolder() const;

  Ptr<MessageQueue> m_queue;
  const std::string m_type;
  const std::string m_location;
  const std::string m_name;
  const std::string m_parameters;
  const CpxPersistentStorage::InitializeAction m_action;
  bool m_inside_batch = false;    // the worker's
  bool m_in_transaction = false;  // the worker's
  std::atomic<int64_t> m_commit_interval{0};
  int64_t m_last_commit_time;  // the worker's
  Ptr<MuxEvent_Subscriber_Thread_CpxPersistentStorageManager> m_event;
  // Written by writers and the worker: kept off the worker's own lines.
  alignas(64) std::atomic<int32_t> m_pending_messages_num{0};
  alignas(64) std::atomic<uint64_t> m_db_written_messages_num{0};
  std::atomic<uint64_t> m_db_batches_num{0};
  std::atomic<uint64_t> m_db_transactions_num{0};
  QZMemoryDeque<Ptr<CpxPersistentStorageCommitListener>> m_commit_listeners;  // the worker's
  MessageList m_taken;  // the worker's: what one pass took
};

std::string Thread_CpxPersistentStorageManager::StoreFolder() const {
  const std::string folder = GetAbsoluteFilename(m_location, "./" + m_name);
  // The name is one plain part (Initialize checked it); the folder must lie
  // directly under the location, however that is written.
  const bool under = IsPlainStoreName(m_name) && GetParentFolderPath(folder) == GetAbsoluteFilename(m_location, ".") &&
                     folder.size() >= m_name.size() &&
                     folder.compare(folder.size() - m_name.size(), m_name.size(), m_name) == 0;
  if (!under) {
    QZ_LOG_THROW(this, QZ_GENERIC_INVALID_VALUE, Error) { log["Value"] = m_name; }
  }
  return folder;
}

void Thread_CpxPersistentStorageManager::Execute() {
  try {
    m_db_written_messages_num.store(0, std::memory_order_relaxed);
    m_db_batches_num.store(0, std::memory_order_relaxed);
    CpxPersistentStorageFactory* factory = CpxPersistentStorageFactory::Get();
    Ptr<CpxPersistentStorage> storage(factory != nullptr ? factory->Create(m_type) : nullptr);
    if (!storage) {
      QZ_LOG_THROW(this, "Can not create persistent storage '{Type}'", Error) { log["Type"] = m_type; }
    }
    const std::string folder = StoreFolder();
    Dir::Ensure(folder);
    storage->Open(folder, m_parameters, m_action);
    Ptr<QPublisherSubscriber> endpoint;
    try {
      m_queue->CreatePublisherSubscriber(endpoint, PtrView<MessageQueuePublisherEvent>(),
                                         PtrView<MessageQueueSubscriberEvent>(m_event.Get()));
    } catch (...) {
      storage->Close();  // opened: never left so
      throw;
    }
    m_event->SetState(kRunning);
    MainLoop(*storage, *endpoint);
  } catch (...) {
    QZ_LOG(this, "unhandled exception in persistent storage thread", Error) {}
    m_event->SetState(kFailed);
  }
}

void Thread_CpxPersistentStorageManager::MainLoop(CpxPersistentStorage& storage, QPublisherSubscriber& endpoint) {
  int32_t final_state = kStopped;
  try {
    for (;;) {
      const int64_t interval = m_commit_interval.load(std::memory_order_relaxed);
      if (!m_event->WaitForMessages(kRunning, interval != 0 ? interval / 2 : kIdleWait)) break;
      ProcessMessages(storage, endpoint);
      CommitIfDue(storage);
    }
    ProcessMessages(storage, endpoint);
    if (m_in_transaction) CommitNow(storage);
  } catch (const ExceptionType& e) {
    QZ_LOG(this, "Exception in persistence thread.", Error) { log["message"] = e.what(); }
    final_state = kFailed;
  } catch (...) {
    QZ_LOG(this, "Unexpected exception in persistence thread.", Error) {}
    final_state = kFailed;
  }
  storage.Close();
  m_event->SetState(final_state);
}

void Thread_CpxPersistentStorageManager::ProcessMessages(CpxPersistentStorage& storage,
                                                         QPublisherSubscriber& endpoint) {
  // The list is exchanged with the endpoint's: reusing it hands the
  // endpoint storage that has grown to the usual pass already.
  MessageList& messages = m_taken;
  messages.clear();
  endpoint.GetMessages(messages);
  if (messages.empty()) return;
  struct Taken {
    ~Taken() { thread->AddPendingMessages(-static_cast<int32_t>(count)); }
    Thread_CpxPersistentStorageManager* thread;
    size_t count;
  } taken{this, messages.size()};
  MessageProcessor_Thread_CpxPersistentStorageManager processor(this, &storage, &endpoint);
  for (const Ptr<Message>& message : messages) {
    if (!message->ProcessMessage(&processor)) break;  // the rest is dropped
  }
  messages.clear();
}

// ---- The manager

// Tells the manager that an answer waits at its endpoint. Holds a plain
// pointer, which the manager clears before it lets go of the event: a queue
// may set an event it collected just before the endpoint left.
class MuxEvent_Subscriber_CpxPersistentStorageManager : public MessageQueueSubscriberEvent {
 public:
  explicit MuxEvent_Subscriber_CpxPersistentStorageManager(CpxPersistentStorageManager* manager)
      : m_manager(manager) {}
  void Set() override {
    Lock<Mutex> lock(m_mutex);
    if (m_manager != nullptr) m_manager->SetSubscriberHasMessages();
  }
  void Detach() {
    Lock<Mutex> lock(m_mutex);
    m_manager = nullptr;
  }

 private:
  Mutex m_mutex;
  CpxPersistentStorageManager* m_manager;  // under m_mutex
};

// Takes the manager's lock for a call, unless the calling thread holds it
// already because the call comes from a processor inside one of its reads:
// then only calls that change nothing may go on; others fail rather than
// wait for themselves.
class CpxPersistentStorageManager::CallLock {
 public:
  CallLock(const CpxPersistentStorageManager& manager, bool readOnly) : m_cond(manager.m_cond) {
    if (manager.m_reading_thread.load(std::memory_order_relaxed) == Thread::GetCurrentThreadID()) {
      if (!readOnly) {
        QZ_LOG_THROW(&manager, "persistent storage can not be used from inside one of its reads", Error) {}
      }
      return;
    }
    m_cond.Lock();
    m_locked = true;
  }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  ~CallLock() {
    if (m_locked) m_cond.Unlock();
  }

 private:
  const ConditionalVariable& m_cond;
  bool m_locked = false;
};

struct CpxPersistentStorageManager::Detached {
  Ptr<Thread_CpxPersistentStorageManager> thread;
  Ptr<QPublisherSubscriber> endpoint;
  Ptr<MessageQueue> queue;
  Ptr<MuxEvent_Subscriber_CpxPersistentStorageManager> event;
};

namespace {

// Joins a worker whose manager went away on the worker itself, and then
// releases it, which no thread may do to itself.
class Job_JoinPersistentStorageThread : public Job {
 public:
  explicit Job_JoinPersistentStorageThread(Ptr<Thread_CpxPersistentStorageManager> thread)
      : m_thread(std::move(thread)) {}
  void Execute() override {
    m_thread->WaitForExit();
    m_thread.Reset();
  }
  void OnCancel() override {}
  // Lets the worker end alone, never released.
  void Abandon() { m_thread.Detach(); }

 private:
  Ptr<Thread_CpxPersistentStorageManager> m_thread;
};

}  // namespace

CpxPersistentStorageManager::CpxPersistentStorageManager(PtrView<QueueManager> queueManager)
    : m_queue_manager(queueManager),
      m_start_batch(new CpxPersistentStorageMessage_StartBatch(0)),
      m_end_batch(new CpxPersistentStorageMessage_EndBatch(0)) {
  // Published again and again while the worker still holds earlier copies.
  m_start_batch->MakeThreadSafe();
  m_end_batch->MakeThreadSafe();
  m_start_batch_message = m_start_batch.Get();
}

CpxPersistentStorageManager::~CpxPersistentStorageManager() {
  try {
    Shutdown(true);
  } catch (const ExceptionType& e) {
    QZ_LOG(this, "exception caught", Error) { log["message"] = e.what(); }
  } catch (...) {
    QZ_LOG(this, "unknown exception caught", Error) {}
  }
}

void CpxPersistentStorageManager::RequireRunningUnderLock() const {
  if (!m_thread || m_thread->GetState() != kRunning) ThrowNotRunning(this);
}

void CpxPersistentStorageManager::DetachUnderLock(Detached& detached) {
  detached.thread = std::move(m_thread);
  detached.endpoint = std::move(m_endpoint);
  detached.queue = std::move(m_queue);
  detached.event = std::move(m_event);
}

void CpxPersistentStorageManager::StopDetached(Detached& detached, bool finishPending) {
  if (detached.event) detached.event->Detach();
  detached.endpoint.Reset();
  detached.queue.Reset();
  detached.event.Reset();
  if (!detached.thread) return;
  if (detached.thread->IsCurrentThread()) {
    // A listener let the manager go on the worker: the worker ends after
    // its pass, and another thread joins it.
    detached.thread->RequestStop(finishPending);
    Ptr<Job_JoinPersistentStorageThread> job(new Job_JoinPersistentStorageThread(std::move(detached.thread)));
    try {
      if (NsprThreadPool* pool = NsprThreadPool::Get()) {
        pool->DoJobAndDestroy(job.Get());
        return;
      }
    } catch (...) {
    }
    // Without a pool (the process is ending) the worker ends alone.
    job->Abandon();
    return;
  }
  detached.thread->StopAndWait(finishPending);
  detached.thread.Reset();
}

void CpxPersistentStorageManager::Initialize(const std::string& type, const std::string& location,
                                             const std::string& name, const std::string& parameters,
                                             CpxPersistentStorage::InitializeAction action) {
  if (!IsPlainStoreName(name)) {
    QZ_LOG_THROW(this, QZ_GENERIC_INVALID_VALUE, Error) { log["Value"] = name; }
  }
  Detached failed;
  {
    CallLock lock(*this, false);
    if (m_thread && m_thread->GetState() != kFailed) return;
    if (m_thread || m_endpoint || m_queue || m_event) DetachUnderLock(failed);
  }
  StopDetached(failed, false);

  CallLock lock(*this, false);
  if (m_thread || m_endpoint) return;  // another caller was quicker
  m_event = new MuxEvent_Subscriber_CpxPersistentStorageManager(this);
  m_queue = m_queue_manager->CreateQueue(kQueuePrefix + name, std::string(), false,
                                         PtrView<CpxPersistentStorageManager>(), std::string(),
                                         MessageQueueOptions());
  m_queue->CreatePublisherSubscriber(m_endpoint, PtrView<MessageQueuePublisherEvent>(),
                                     PtrView<MessageQueueSubscriberEvent>(m_event.Get()));
  m_thread = new Thread_CpxPersistentStorageManager(m_queue, type, location, name, parameters, action);
  m_thread->StartAndWait();
}

void CpxPersistentStorageManager::Shutdown(bool finishPending) {
  Detached detached;
  {
    CallLock lock(*this, false);
    DetachUnderLock(detached);
  }
  StopDetached(detached, finishPending);
  Ptr<CpxPersistentStorageTokenManager> tokens;
  {
    Lock<Mutex> lock(m_mutex);
    m_token_view.store(nullptr, std::memory_order_release);
    tokens = std::move(m_token_manager);
  }
}

bool CpxPersistentStorageManager::IsRunning() const {
  CallLock lock(*this, true);
  return m_thread && m_thread->GetState() == kRunning;
}

template <class T>
T CpxPersistentStorageManager::FromWorker(T (Thread_CpxPersistentStorageManager::*get)() const) const {
  CallLock lock(*this, true);
  return m_thread ? (*m_thread.*get)() : T();
}

bool CpxPersistentStorageManager::IsBusy() const {
  return FromWorker(&Thread_CpxPersistentStorageManager::GetPendingMessagesNum) != 0;
}

uint64_t CpxPersistentStorageManager::GetDbWrittenMessagesNum() const {
  return FromWorker(&Thread_CpxPersistentStorageManager::GetWrittenMessagesNum);
}

uint64_t CpxPersistentStorageManager::GetDbBatchesNum() const {
  return FromWorker(&Thread_CpxPersistentStorageManager::GetBatchesNum);
}

uint64_t CpxPersistentStorageManager::GetDbTransactionsNum() const {
  return FromWorker(&Thread_CpxPersistentStorageManager::GetTransactionsNum);
}

int32_t CpxPersistentStorageManager::GetDbPendingMessagesNum() const {
  return FromWorker(&Thread_CpxPersistentStorageManager::GetPendingMessagesNum);
}

int64_t CpxPersistentStorageManager::GetCommitInterval() const {
  CallLock lock(*this, true);
  RequireRunningUnderLock();
  return m_thread->GetCommitInterval();
}

void CpxPersistentStorageManager::SetCommitInterval(int64_t microseconds) {
  CallLock lock(*this, false);
  RequireRunningUnderLock();
  m_thread->SetCommitInterval(microseconds);
}

void CpxPersistentStorageManager::PutMessage(PtrView<CpxPersistentStorageMessage> message,
                                             Ptr<CpxPersistentStorageCommitListener> listener) {
  MessageList messages(Ptr<Message>(message.Get()));
  PutMessages(messages, std::move(listener));
}

void CpxPersistentStorageManager::PutMessages(MessageList& messages,
                                              Ptr<CpxPersistentStorageCommitListener> listener) {
  CallLock lock(*this, false);
  RequireRunningUnderLock();
  if (!messages.empty()) {
    const size_t count = messages.size();
    if (listener) {
      messages.push_back(Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(0, listener)));
    } else {
      messages.push_back(Ptr<Message>(m_end_batch.Get()));
    }
    // One publish of the start, the messages and the end: the list is
    // the caller's to empty anyway, and one trip through the queue costs
    // less than two.
    messages.insert(messages.begin(), m_start_batch_message);
    const int32_t pending = static_cast<int32_t>(count + 2);
    m_thread->AddPendingMessages(pending);
    try {
      m_endpoint->PublishAndClear(messages);
    } catch (...) {
      m_thread->AddPendingMessages(-pending);
      messages.pop_back();
      messages.erase(messages.begin());
      throw;
    }
    m_written_messages_num.fetch_add(count, std::memory_order_relaxed);
  }
  messages.clear();
  m_batches_num.fetch_add(1, std::memory_order_relaxed);
}

void CpxPersistentStorageManager::GetMessages(MessageProcessor_PersistentStorage* processor,
                                              const CpxPersistentStorageKey& key) {
  CallLock lock(*this, false);
  RequireRunningUnderLock();
  if (m_thread->IsCurrentThread()) ThrowReadOnWorker(this);
  // One read at a time: all answers arrive at the one endpoint.
  while (m_reading) {
    m_cond.Wait(kIdleWait);
    RequireRunningUnderLock();
  }
  struct Reading {
    explicit Reading(CpxPersistentStorageManager& m) : manager(m) {
      manager.m_reading = true;
      manager.m_reading_thread.store(Thread::GetCurrentThreadID(), std::memory_order_relaxed);
    }
    ~Reading() {
      manager.m_reading_thread.store(nullptr, std::memory_order_relaxed);
      manager.m_reading = false;
      manager.m_cond.Notify(ConditionalVariable::NotifyAll);
    }
    CpxPersistentStorageManager& manager;
  } reading(*this);

  const unsigned long long sqn = ++m_last_sqn;
  MessageList request(Ptr<Message>(new CpxPersistentStorageMessage_Get(sqn, key, 0)));
  processor->SetSQN(sqn);
  m_thread->AddPendingMessages(1);
  try {
    m_endpoint->Publish(request);
  } catch (...) {
    m_thread->AddPendingMessages(-1);
    throw;
  }
  MessageList answer;
  for (;;) {
    RequireRunningUnderLock();
    answer.clear();
    m_endpoint->GetMessages(answer);
    size_t done = 0;
    while (done < answer.size() && answer[done]->ProcessMessage(processor)) ++done;
    if (done + 1 == answer.size()) return;  // the processor took its answer's end
    if (done < answer.size()) {
      QZ_LOG_THROW(this, "Can not process messages from persistent storage", Error) {}
    }
    m_cond.Wait(kIdleWait);
  }
}

void CpxPersistentStorageManager::SetSubscriberHasMessages() {
  Lock<ConditionalVariable> lock(m_cond);
  m_cond.Notify(ConditionalVariable::NotifyAll);
}

Ptr<CpxPersistentStorageBatch> CpxPersistentStorageManager::GetStorageBatch() {
  return Ptr<CpxPersistentStorageBatch>(new CpxPersistentStorageBatch(this));
}

bool CpxPersistentStorageManager::IsWorkerThread() const {
  CallLock lock(*this, true);
  return m_thread && m_thread->IsCurrentThread();
}

PtrView<CpxPersistentStorageTokenManager> CpxPersistentStorageManager::GetStorageTokenManager() {
  if (CpxPersistentStorageTokenManager* tokens = m_token_view.load(std::memory_order_acquire)) return tokens;
  // The first call reads, which the worker cannot do for itself; nor may it
  // wait for a thread that is reading.
  if (IsWorkerThread()) ThrowReadOnWorker(this);
  Lock<Mutex> lock(m_mutex);
  if (!m_token_manager) {
    // Kept only once read whole, so a failed read is tried again.
    Ptr<CpxPersistentStorageTokenManager> tokens(new CpxPersistentStorageTokenManager());
    tokens->Initialize(this);
    m_token_manager = std::move(tokens);
    m_token_view.store(m_token_manager.Get(), std::memory_order_release);
  }
  return m_token_manager;
}

// ---- Batches

CpxPersistentStorageBatch::CpxPersistentStorageBatch(PtrView<CpxPersistentStorageManager> manager)
    : m_manager(manager) {}

CpxPersistentStorageBatch::~CpxPersistentStorageBatch() {
  if (IsInsideBatch()) {
    try {
      EndBatch(Ptr<CpxPersistentStorageCommitListener>());
    } catch (const ExceptionType& e) {
      QZ_LOG(this, "exception caught", Error) { log["message"] = e.what(); }
    } catch (...) {
      QZ_LOG(this, "unknown exception caught", Error) {}
    }
  }
}

void CpxPersistentStorageBatch::StartBatch() {
  Lock<SpinLock> lock(m_mutex);
  if (!m_ignore) m_inside_batch = true;
}

void CpxPersistentStorageBatch::AddStorageMessage(PtrView<CpxPersistentStorageMessage> message) {
  Lock<SpinLock> lock(m_mutex);
  if (m_ignore) return;
  m_messages.push_back(Ptr<Message>(message.Get()));
  m_busy = true;
}

void CpxPersistentStorageBatch::EndBatch(Ptr<CpxPersistentStorageCommitListener> listener) {
  {
    Lock<SpinLock> lock(m_mutex);
    if (m_ignore) return;
  }
  if (!m_messages.empty()) m_manager->PutMessages(m_messages, std::move(listener));
  Lock<SpinLock> lock(m_mutex);
  m_inside_batch = false;
  m_busy = false;
}

bool CpxPersistentStorageBatch::IsBusy() const {
  Lock<SpinLock> lock(m_mutex);
  return m_busy;
}

bool CpxPersistentStorageBatch::IsInsideBatch() const {
  Lock<SpinLock> lock(m_mutex);
  return m_inside_batch;
}

void CpxPersistentStorageBatch::SetIgnoreBatch() {
  Lock<SpinLock> lock(m_mutex);
  m_ignore = true;
  m_messages.clear();
  m_busy = false;
  m_inside_batch = false;
}

// ---- Tokens

namespace {

constexpr char kTokenKeyName[] = "qz_persist_token";
constexpr int32_t kTokenRecord = 0;
constexpr int32_t kDependencyRecord = 1;

// A text block read back; a null value is the empty name.
std::string TextOf(const WritableBlocksBuffer& buffer, unsigned int n) {
  const char* text = buffer.GetTypedValue<const char*>(n);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

const std::string CpxPersistentStorageTokenManager::empty_string;

CpxPersistentStorageTokenManager::CpxPersistentStorageTokenManager() = default;

CpxPersistentStorageTokenManager::~CpxPersistentStorageTokenManager() = default;

void CpxPersistentStorageTokenManager::Initialize(PtrView<CpxPersistentStorageManager> manager) {
  Lock<Mutex> lock(m_mutex);
  m_storage_manager = manager;
  m_key.SetKeyName(kTokenKeyName);
  MessageProcessor_PersistentStorage_Restore<CpxPersistentStorageTokenManager> processor(this);
  m_storage_manager->GetMessages(&processor, m_key);
}

bool CpxPersistentStorageTokenManager::RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  const int32_t kind = record->GetKey().GetTypedValue<int32_t>(1);
  switch (kind) {
    case kTokenRecord: RestoreTokenFromStore(*record); break;
    case kDependencyRecord: RestoreDependancyFromStore(*record); break;
    default:
      QZ_LOG_THROW(this, "Unexpected persistent storage message type {Type}.", Error) { log["Type"] = kind; }
  }
  return true;
}

void CpxPersistentStorageTokenManager::RestoreTokenFromStore(const CpxPersistentStorageMessage_Put& record) {
  const std::string name = TextOf(record.GetKey(), 2);
  const unsigned long long token = record.GetValue().GetTypedValue<unsigned long long>(0);
  if (token > m_last_token) m_last_token = token;
  m_tokens.emplace(name, TokenEntry{token, {}});
  m_keys.emplace(token, name);
}

void CpxPersistentStorageTokenManager::RestoreDependancyFromStore(const CpxPersistentStorageMessage_Put& record) {
  AddDependancyToCache(TextOf(record.GetKey(), 2), TextOf(record.GetValue(), 0));
}

void CpxPersistentStorageTokenManager::CheckName(const std::string& name) const {
  if (name.find('\0') != std::string::npos) {
    QZ_LOG_THROW(this, "Persistent token name '{Name}' holds a zero byte", Error) { log["Name"] = name.c_str(); }
  }
}

unsigned long long CpxPersistentStorageTokenManager::GetToken(const std::string& name) {
  if (name.empty()) return 0;
  CheckName(name);
  Lock<Mutex> lock(m_mutex);
  auto found = m_tokens.find(name);
  if (found != m_tokens.end()) return found->second.token;
  const unsigned long long token = ++m_last_token;
  m_tokens.emplace(name, TokenEntry{token, {}});
  m_keys.emplace(token, name);
  SaveTokenToStore(name, token);
  return token;
}

const std::string& CpxPersistentStorageTokenManager::GetKey(unsigned long long token) {
  if (token == 0) return empty_string;
  Lock<Mutex> lock(m_mutex);
  auto found = m_keys.find(token);
  if (found == m_keys.end()) {
    QZ_LOG_THROW(this, "Internal error: Persistent token not found", Error) {}
  }
  return found->second;
}

void CpxPersistentStorageTokenManager::AddDependancy(const std::string& dependant, const std::string& name) {
  Lock<Mutex> lock(m_mutex);
  if (AddDependancyToCache(dependant, name)) SaveDependancyToStore(dependant, name);
}

bool CpxPersistentStorageTokenManager::AddDependancyToCache(const std::string& dependant, const std::string& name) {
  if (dependant.empty() || name.empty() || m_tokens.count(dependant) == 0) return false;
  auto found = m_tokens.find(name);
  if (found == m_tokens.end()) return false;
  std::vector<std::string>& dependants = found->second.dependants;
  if (std::find(dependants.begin(), dependants.end(), dependant) != dependants.end()) return false;
  dependants.push_back(dependant);
  return true;
}

void CpxPersistentStorageTokenManager::RemoveToken(const std::string& name) {
  Lock<Mutex> lock(m_mutex);
  NameSet tokens;
  NameSet dependencies;
  GenerateRemoveLists(name, tokens, dependencies);
  for (const std::string& dependant : dependencies) DeleteDependancyFromStore(dependant);
  for (const std::string& removed : tokens) {
    auto found = m_tokens.find(removed);
    m_keys.erase(found->second.token);
    m_tokens.erase(found);
    DeleteTokenFromStore(removed);
  }
}

void CpxPersistentStorageTokenManager::GenerateRemoveLists(const std::string& name, NameSet& tokens,
                                                           NameSet& dependencies) {
  auto found = m_tokens.find(name);
  if (found == m_tokens.end() || !tokens.insert(name).second) return;
  for (const std::string& dependant : found->second.dependants) {
    if (dependencies.insert(dependant).second) GenerateRemoveLists(dependant, tokens, dependencies);
  }
}

CpxPersistentStorageKey CpxPersistentStorageTokenManager::RecordKey(int32_t kind, const std::string& name) const {
  CpxPersistentStorageKey key(m_key, static_cast<unsigned int>(name.size()) + 21);
  key.AppendTypedValue<int32_t>(kind);
  key.AppendTypedValue(name.c_str());
  return key;
}

void CpxPersistentStorageTokenManager::SaveTokenToStore(const std::string& name, unsigned long long token) {
  Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(RecordKey(kTokenRecord, name), 0, 12));
  put->GetValue().AppendTypedValue<unsigned long long>(token);
  m_storage_manager->PutMessage(put.Get());
}

void CpxPersistentStorageTokenManager::SaveDependancyToStore(const std::string& dependant, const std::string& name) {
  Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(
      RecordKey(kDependencyRecord, dependant), 0, static_cast<unsigned int>(name.size()) + 13));
  put->GetValue().AppendTypedValue(name.c_str());
  m_storage_manager->PutMessage(put.Get());
}

void CpxPersistentStorageTokenManager::DeleteTokenFromStore(const std::string& name) {
  Ptr<CpxPersistentStorageMessage_Del> del(new CpxPersistentStorageMessage_Del(RecordKey(kTokenRecord, name), 0));
  m_storage_manager->PutMessage(del.Get());
}

void CpxPersistentStorageTokenManager::DeleteDependancyFromStore(const std::string& dependant) {
  Ptr<CpxPersistentStorageMessage_Del> del(
      new CpxPersistentStorageMessage_Del(RecordKey(kDependencyRecord, dependant), 0));
  m_storage_manager->PutMessage(del.Get());
}

}  // namespace qz
