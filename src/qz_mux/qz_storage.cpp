#include "qz_mux/qz_storage.h"

#include <limits>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"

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
  }
  return *this;
}

void WritableBlocksBuffer::Swap(WritableBlocksBuffer& a, WritableBlocksBuffer& b) const { a.m_buffer.Swap(b.m_buffer); }

void WritableBlocksBuffer::Grow(uint64_t needed) {
  const uint64_t capacity = m_buffer.GetCapacity();
  if (needed <= capacity) return;
  if (needed > kMaxRecordSize) QZMemoryObject::ReportAllocationError(needed - capacity);
  uint64_t grown = needed;
  if (grown < 16) grown = 16;
  if (grown < 2 * capacity) grown = 2 * capacity;
  if (grown > kMaxRecordSize) grown = kMaxRecordSize;
  m_buffer.Reserve(static_cast<unsigned int>(grown));
}

void WritableBlocksBuffer::SetBuffer(const unsigned char* bytes, unsigned int size) {
  if (!ValidateBlocks(bytes, size)) {
    QZ_LOG_THROW(this, "bad key value format", Error) {}
  }
  if (bytes == m_buffer.GetData() && size == m_buffer.GetSize()) return;
  if (size > m_buffer.GetCapacity()) {
    // Bytes inside this buffer never exceed its capacity, so these lie outside.
    Grow(size);
    std::memcpy(m_buffer.GetData(), bytes, size);
  } else if (size != 0) {
    std::memmove(m_buffer.GetData(), bytes, size);
  }
  m_buffer.Resize(size);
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
  return FindBlock(m_buffer.GetData(), m_buffer.GetSize(), n, block);
}

unsigned int WritableBlocksBuffer::GetBlocksNumber(const unsigned char* data, unsigned int size) {
  uint32_t count;
  WalkAll(data, size, count);
  return count;
}

unsigned int WritableBlocksBuffer::GetValuesNumber() const {
  return GetBlocksNumber(m_buffer.GetData(), m_buffer.GetSize());
}

bool WritableBlocksBuffer::ValidateBlocks(const unsigned char* data, unsigned int size) {
  uint32_t count;
  return WalkAll(data, size, count) == size;
}

bool WritableBlocksBuffer::IsValid() const { return ValidateBlocks(m_buffer.GetData(), m_buffer.GetSize()); }

bool WritableBlocksBuffer::Match(const unsigned char* bytes, unsigned int size) const {
  return m_buffer.GetSize() == size && (size == 0 || std::memcmp(m_buffer.GetData(), bytes, size) == 0);
}

bool WritableBlocksBuffer::MatchPartial(const unsigned char* bytes, unsigned int size) const {
  return m_buffer.GetSize() >= size && (size == 0 || std::memcmp(m_buffer.GetData(), bytes, size) == 0);
}

const unsigned char* WritableBlocksBuffer::GetValue(unsigned int n) const {
  Block block;
  return FindBlock(n, block) ? block.data : nullptr;
}

void WritableBlocksBuffer::InsertBlock(unsigned int n, unsigned int size, Block& block) {
  const uint32_t total = m_buffer.GetSize();
  uint32_t pos = 0;
  uint32_t passed = 0;
  Block existing;
  while (passed < n && GetBlockFromPos(m_buffer.GetData(), total, pos, existing)) {
    pos = existing.body_pos + existing.size;
    ++passed;
  }
  if (passed == n && GetBlockFromPos(m_buffer.GetData(), total, pos, existing)) {
    const uint32_t old = existing.size;
    const uint32_t body = existing.body_pos;
    if (size > old) {
      Grow(uint64_t(total) + (size - old));
      unsigned char* data = m_buffer.GetData();
      std::memmove(data + body + (size - old), data + body, total - body);
      m_buffer.Resize(total + (size - old));
    } else if (size < old) {
      unsigned char* data = m_buffer.GetData();
      std::memmove(data + body, data + body + (old - size), total - body - (old - size));
      m_buffer.Resize(total - (old - size));
    }
    std::memset(m_buffer.GetData() + pos, 0, uint64_t(size) + kHeaderSize);
  } else if (pos == total) {
    const uint64_t gap = uint64_t(n - passed) * kHeaderSize;
    const uint64_t added = gap + size + kHeaderSize;
    Grow(total + added);
    std::memset(m_buffer.GetData() + total, 0, added);
    m_buffer.Resize(static_cast<uint32_t>(total + added));
    pos = static_cast<uint32_t>(total + gap);
  } else {
    QZ_LOG_THROW(this, "incorrect block format", Error) {}
  }
  WriteLength(m_buffer.GetData() + pos, size);
  if (!GetBlockFromPos(m_buffer.GetData(), m_buffer.GetSize(), pos, block)) {
    QZ_LOG_THROW(this, "insert block failed", Error) {}
  }
}

void WritableBlocksBuffer::AppendBlock(unsigned int size, Block& block) {
  unsigned char* body = AppendUninitialised(size);
  if (size != 0) std::memset(body, 0, size);
  if (!GetBlockFromPos(m_buffer.GetData(), m_buffer.GetSize(), static_cast<uint32_t>(body - m_buffer.GetData()) - 4,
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
  const unsigned char* body = Walk(m_buffer.GetData(), m_buffer.GetSize(), n, length);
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
  RawBuffer<unsigned char, unsigned int> target{m_value.GetWritableBuffer().GetData(), block.body_pos + size,
                                                block.body_pos + size};
  try {
    message->SerializeBody(target, block.body_pos, size);
  } catch (...) {
    m_value.GetWritableBuffer().Resize(before);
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

}  // namespace qz
