#ifndef QZ_MUX_QZ_STORAGE_H
#define QZ_MUX_QZ_STORAGE_H

// Persistent storage: the block record every stored key and value is made of,
// the storage messages, the back-end interface with its registry, the
// processors that take a storage read apart, and the storage manager with
// its worker thread, batches and token manager.
//
// Record format: zero or more blocks, each a 4-byte little-endian body length
// followed by the body; a 0-length block is the null value. A key's block 0 is
// a name (text with its zero byte) or an 8-byte token; later blocks narrow the
// key down, so a key made of whole blocks that is a byte prefix of another
// names a group of records.
//
// Buffers, keys and messages are used by one thread at a time; a message is
// handed to another thread whole, after MakeThreadSafe. Failures are logged at
// level Error and thrown as qz::ExceptionType; messages about a block carry
// its number as the named value "BlockNum". Running out of memory, or a
// record that would pass 4 GiB, throws the memory-limit message.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "qz_mux/qz_mux_export.h"
#include "qz_mux/qz_queue_mgr.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_locks.h"
#include "qz_system/qz_message.h"
#include "qz_system/qz_msg_processor.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"

struct PRThread;

namespace qz {

// ---- Block records

class CpxPersistentStorageMessage_Put;
class CpxPersistentStorageMessage_Del;
class CpxPersistentStorageMessage_DelAll;

// The bytes live in storage of the buffer's own, or in storage lent by the
// storage message that holds the buffer (see the messages' Create): a buffer
// that grows past lent storage, is swapped or hands out GetWritableBuffer
// moves its bytes to storage of its own first.
class QZ_MUX_EXPORT WritableBlocksBuffer {
 public:
  // Where a block lies. `data` points into the buffer and is valid until the
  // buffer next changes.
  struct Block {
    unsigned char* data = nullptr;
    unsigned int header_pos = 0;
    unsigned int body_pos = 0;
    unsigned int size = 0;
  };

  WritableBlocksBuffer() = default;
  // Empty; reserves max(capacity, 16) bytes unless capacity is 0.
  explicit WritableBlocksBuffer(unsigned int capacity);
  // A copy of other's bytes with room for `extra` more.
  WritableBlocksBuffer(const WritableBlocksBuffer& other, unsigned int extra);
  WritableBlocksBuffer(const WritableBlocksBuffer& other) : WritableBlocksBuffer(other, 0) {}
  // Throws "bad key value format" unless the bytes are a valid record.
  WritableBlocksBuffer(const unsigned char* bytes, unsigned int size);
  // On failure the target is unchanged.
  WritableBlocksBuffer& operator=(const WritableBlocksBuffer& other);
  ~WritableBlocksBuffer() = default;

  // Exchanges a and b; this buffer plays no part.
  void Swap(WritableBlocksBuffer& a, WritableBlocksBuffer& b) const;

  // Replaces the record by a copy of the bytes (which may lie in this buffer).
  // Throws "bad key value format", leaving the buffer unchanged, unless they
  // are a valid record.
  void SetBuffer(const unsigned char* bytes, unsigned int size);
  // Throws "key is not valid" unless the record is valid.
  void EnsureValid() const;
  // Empties the record; the storage is kept.
  void RemoveAll() {
    if (m_lent.m_data != nullptr) {
      m_lent.m_size = 0;
    } else {
      m_buffer.Clear();
    }
  }

  static unsigned int GetRealBlockHeaderSize() { return 4; }
  static unsigned int GetRealBlockBodySize(unsigned int size) { return size; }
  static unsigned int GetRealBlockSize(unsigned int size) { return size + 4; }

  // Walks blocks 0 to n; false when block n or one before it is missing or
  // claims more bytes than remain. Never throws.
  bool FindBlock(unsigned int n, Block& block) const;
  static bool FindBlock(const unsigned char* data, unsigned int size, unsigned int n, Block& block);
  // The block whose header starts at `pos`; false as FindBlock.
  static bool GetBlockFromPos(const unsigned char* data, unsigned int size, unsigned int pos, Block& block);
  // The number of whole blocks from the start, up to the first bad one.
  static unsigned int GetBlocksNumber(const unsigned char* data, unsigned int size);
  unsigned int GetValuesNumber() const;
  // Whole blocks that end exactly at the last byte (an empty range is valid).
  static bool ValidateBlocks(const unsigned char* data, unsigned int size);
  bool IsValid() const;

  bool IsEmpty() const { return Used() == 0; }
  RawBuffer<unsigned char, unsigned int> GetBuffer() const {
    return m_lent.m_data != nullptr ? m_lent : m_buffer.GetRange();
  }
  WritableRawBuffer<unsigned char, unsigned int>& GetWritableBuffer() {
    if (m_lent.m_data != nullptr) Own(m_lent.m_capacity);
    return m_buffer;
  }
  const unsigned char* GetData() const { return Bytes(); }
  unsigned int GetSize() const { return Used(); }

  // The record is exactly these bytes.
  bool Match(const unsigned char* bytes, unsigned int size) const;
  // The record begins with these bytes (size 0 always matches).
  bool MatchPartial(const unsigned char* bytes, unsigned int size) const;

  // Makes block n a zero-filled block of `size` bytes: an existing block n is
  // replaced in place (later blocks keep their numbers and content); behind
  // the end, null blocks fill the gap. Throws "incorrect block format",
  // changing nothing, when a malformed block or trailing bytes lie before it.
  void InsertBlock(unsigned int n, unsigned int size, Block& block);
  // Appends a zero-filled block of `size` bytes, also behind trailing bytes.
  void AppendBlock(unsigned int size, Block& block);
  // InsertBlock, then copies `size` bytes into the body (unless bytes is null).
  void InsertValue(unsigned int n, const unsigned char* bytes, unsigned int size);

  // Appends a block holding the bytes (zeros when bytes is null).
  void AppendRawValue(const unsigned char* bytes, unsigned int size) {
    unsigned char* body = AppendUninitialised(size);
    if (bytes != nullptr) {
      if (size != 0) std::memcpy(body, bytes, size);
    } else if (size != 0) {
      std::memset(body, 0, size);
    }
  }
  // Block n's body, inside the buffer and valid until it next changes; for a
  // null value the address behind its header. Throws "The block {BlockNum}
  // is not found in persistent storage key".
  const unsigned char* GetRawValue(unsigned int n) const {
    uint32_t length;
    const unsigned char* body = Walk(Bytes(), Used(), n, length);
    if (body == nullptr) ThrowBlockNotFound(n);
    return body;
  }
  // Block n's body length; 0 when it is missing. Never throws.
  unsigned int GetRawValueSize(unsigned int n) const {
    uint32_t length = 0;
    return Walk(Bytes(), Used(), n, length) ? length : 0;
  }
  // Throws as GetRawValue when block n is missing.
  bool HasNullValue(unsigned int n) const;
  void InsertNullValue(unsigned int n);
  void AppendNullValue();

  // Typed values: one block holding the value's little-endian image (bool and
  // unsigned char 1 byte, int, unsigned int and 4-byte enumerations 4, long
  // long, unsigned long long and double 8); `const char*` is the text with its
  // zero byte, a null pointer the null value. Reading throws "The block
  // {BlockNum} has incorrect size in persistent storage key" for a body of
  // another length, "... has incorrect string ..." for a text without its zero
  // byte, and the not-found message. A `const char*` read points into the
  // buffer.
  template <class T>
  T GetTypedValue(unsigned int n) const;
  template <class T>
  void AppendTypedValue(const T& value);

 protected:
  // Block n's body, or null when it is missing.
  const unsigned char* GetValue(unsigned int n) const;
  void AppendValue(const unsigned char* bytes, unsigned int size);

  // Block n's body and length, walking from the start; null when block n or
  // one before it is missing or longer than what remains.
  static const unsigned char* Walk(const unsigned char* data, uint32_t size, unsigned int n, uint32_t& length) {
    uint32_t pos = 0;
    for (;;) {
      if (size - pos < 4) return nullptr;  // pos never passes size
      const uint32_t body = LoadLength(data + pos);
      if (body > size - pos - 4) return nullptr;
      if (n-- == 0) {
        length = body;
        return data + pos + 4;
      }
      pos += 4 + body;
    }
  }
  static uint32_t LoadLength(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Appends a block of `size` bytes whose body the caller fills; returns it.
  unsigned char* AppendUninitialised(unsigned int size) {
    const uint32_t pos = Used();
    const uint64_t end = uint64_t(pos) + 4 + size;
    if (end > Room()) Grow(end);
    unsigned char* header = Bytes() + pos;
    header[0] = static_cast<unsigned char>(size);
    header[1] = static_cast<unsigned char>(size >> 8);
    header[2] = static_cast<unsigned char>(size >> 16);
    header[3] = static_cast<unsigned char>(size >> 24);
    SetUsed(static_cast<uint32_t>(end));
    return header + 4;
  }
  // The bytes, their count and the room for them, wherever they live.
  unsigned char* Bytes() const { return m_lent.m_data != nullptr ? m_lent.m_data : m_buffer.GetData(); }
  uint32_t Used() const { return m_lent.m_data != nullptr ? m_lent.m_size : m_buffer.GetSize(); }
  uint32_t Room() const { return m_lent.m_data != nullptr ? m_lent.m_capacity : m_buffer.GetCapacity(); }
  // A size within Room().
  void SetUsed(uint32_t size) {
    if (m_lent.m_data != nullptr) {
      m_lent.m_size = size;
    } else {
      m_buffer.Resize(size);
    }
  }
  [[noreturn]] void ThrowBlockNotFound(unsigned int n) const;
  [[noreturn]] void ThrowBlockSize(unsigned int n) const;
  [[noreturn]] void ThrowAppendedSize() const;

 private:
  // Grows the storage to hold `needed` bytes by the growth rule (the largest
  // of needed, 16 and twice the capacity); past 4 GiB an allocation error.
  void Grow(uint64_t needed);
  // Block n's body, checked to be `size` bytes long.
  const unsigned char* GetFixedValue(unsigned int n, unsigned int size) const {
    uint32_t length;
    const unsigned char* body = Walk(Bytes(), Used(), n, length);
    if (body == nullptr) ThrowBlockNotFound(n);
    if (length != size) ThrowBlockSize(n);
    return body;
  }
  const char* GetStringValue(unsigned int n) const;
  void AppendStringValue(const char* text);

  // The messages lend their buffers storage inside their own allocation.
  friend class CpxPersistentStorageMessage_Put;
  friend class CpxPersistentStorageMessage_Del;
  friend class CpxPersistentStorageMessage_DelAll;
  // Makes `capacity` bytes at `storage`, which the caller keeps for the
  // buffer's life, the room of this empty buffer that holds no storage.
  void Lend(unsigned char* storage, unsigned int capacity) {
    if (capacity != 0) m_lent = RawBuffer<unsigned char, unsigned int>{storage, 0, capacity};
  }
  // Moves lent bytes to storage of the buffer's own with room for `capacity`.
  void Own(uint64_t capacity);

  // Set while the bytes live in lent storage; m_buffer then holds none.
  RawBuffer<unsigned char, unsigned int> m_lent;
  WritableRawBuffer<unsigned char, unsigned int> m_buffer;
};

namespace detail {

template <class T>
inline constexpr bool kStorableValue =
    (std::is_integral_v<T> || std::is_enum_v<T> || std::is_floating_point_v<T>) &&
    (sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8);

template <size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using type = uint8_t;
};
template <>
struct UnsignedOfSize<4> {
  using type = uint32_t;
};
template <>
struct UnsignedOfSize<8> {
  using type = uint64_t;
};

}  // namespace detail

template <class T>
T WritableBlocksBuffer::GetTypedValue(unsigned int n) const {
  if constexpr (std::is_same_v<T, const char*>) {
    return GetStringValue(n);
  } else {
    static_assert(detail::kStorableValue<T>, "no stored form for this type");
    using U = typename detail::UnsignedOfSize<sizeof(T)>::type;
    const unsigned char* body = GetFixedValue(n, sizeof(T));
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= U(body[i]) << (8 * i);
    if constexpr (std::is_same_v<T, bool>) {
      return bits != 0;
    } else {
      return std::bit_cast<T>(bits);
    }
  }
}

template <class T>
void WritableBlocksBuffer::AppendTypedValue(const T& value) {
  if constexpr (std::is_convertible_v<const T&, const char*> && !std::is_arithmetic_v<T>) {
    AppendStringValue(value);
  } else {
    static_assert(detail::kStorableValue<T>, "no stored form for this type");
    using U = typename detail::UnsignedOfSize<sizeof(T)>::type;
    U bits;
    if constexpr (std::is_same_v<T, bool>) {
      bits = value ? 1 : 0;
    } else {
      bits = std::bit_cast<U>(value);
    }
    unsigned char* body = AppendUninitialised(sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) body[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// A key: block 0 names the stored object, by name or by token (nothing tells
// the two apart: a seven-character name is also 8 bytes long).
class QZ_MUX_EXPORT CpxPersistentStorageKey : public WritableBlocksBuffer {
 public:
  CpxPersistentStorageKey() = default;
  CpxPersistentStorageKey(const CpxPersistentStorageKey& other, unsigned int extra)
      : WritableBlocksBuffer(other, extra) {}
  CpxPersistentStorageKey(const CpxPersistentStorageKey& other) : WritableBlocksBuffer(other, 0) {}
  // Block 0 is the name with its zero byte (a null name is the empty name);
  // room is reserved for `extra` more bytes.
  CpxPersistentStorageKey(const char* name, unsigned int extra);
  // Throws "bad key value format" unless the bytes are a valid record.
  CpxPersistentStorageKey(const unsigned char* bytes, unsigned int size) : WritableBlocksBuffer(bytes, size) {}
  CpxPersistentStorageKey& operator=(const CpxPersistentStorageKey& other) {
    WritableBlocksBuffer::operator=(other);
    return *this;
  }
  ~CpxPersistentStorageKey() = default;

  // Block 0 as text when it ends with a zero byte; otherwise null.
  const char* GetKeyName() const {
    uint32_t length = 0;
    const unsigned char* body = Walk(GetData(), GetSize(), 0, length);
    return body != nullptr && length != 0 && body[length - 1] == 0 ? reinterpret_cast<const char*>(body) : nullptr;
  }
  // Replaces block 0 by the name; later blocks stay.
  void SetKeyName(const char* name) {
    const char* text = name != nullptr ? name : "";
    const size_t size = std::strlen(text) + 1;
    if (IsEmpty() && size < 0xFFFFFFF0u) {
      std::memcpy(AppendUninitialised(static_cast<unsigned int>(size)), text, size);
    } else {
      ReplaceName(text, size);
    }
  }
  // Block 0 as a little-endian 64-bit number when it is 8 bytes; otherwise 0.
  unsigned long long GetKeyToken() const;
  // Replaces block 0 by the token's 8 bytes; later blocks stay.
  void SetKeyToken(unsigned long long token);

 private:
  void ReplaceName(const char* text, size_t size);
};

// ---- Storage messages
//
// In-process only: magic number 0, no element name, the base message's body.
// None equals another (EquivalentTo is always false).

class QZ_MUX_EXPORT CpxPersistentStorageMessage : public Message {
 public:
  CpxPersistentStorageMessage();  // timestamp 0
  ~CpxPersistentStorageMessage() override = default;

  unsigned int GetMagicNumber() const override { return 0; }
  bool EquivalentTo(PtrView<const Message>) const override { return false; }
  XmlQName GetXmlElementName() const override;

 protected:
  CpxPersistentStorageMessage(const CpxPersistentStorageMessage& other) : Message(other) {}
  CpxPersistentStorageMessage& operator=(const CpxPersistentStorageMessage& other) {
    Message::operator=(other);
    return *this;
  }
};

// Told once, on the storage worker thread, that the batch it came with has
// been committed. Implementations must be safe against the writer's threads.
class QZ_MUX_EXPORT CpxPersistentStorageCommitListener : public PtrTarget_MT {
 public:
  CpxPersistentStorageCommitListener() = default;
  CpxPersistentStorageCommitListener(const CpxPersistentStorageCommitListener&) : PtrTarget_MT() {}
  CpxPersistentStorageCommitListener& operator=(const CpxPersistentStorageCommitListener&) { return *this; }
  ~CpxPersistentStorageCommitListener() override = default;
  virtual void OnCommit() = 0;
};

// Writes key -> value, replacing a record with the same key; in the answer to
// a read, one record found.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_Put : public CpxPersistentStorageMessage {
 public:
  CpxPersistentStorageMessage_Put() = default;
  // The key with room for `keyExtra` more bytes; an empty value with
  // `valueCapacity` bytes reserved.
  CpxPersistentStorageMessage_Put(const CpxPersistentStorageKey& key, unsigned int keyExtra,
                                  unsigned int valueCapacity);
  // Throws "bad key value format" unless both are valid records.
  CpxPersistentStorageMessage_Put(const unsigned char* keyBytes, unsigned int keySize,
                                  const unsigned char* valueBytes, unsigned int valueSize);
  CpxPersistentStorageMessage_Put(const CpxPersistentStorageMessage_Put& other) = default;
  // On failure the target is unchanged.
  CpxPersistentStorageMessage_Put& operator=(const CpxPersistentStorageMessage_Put& other);
  // As the constructors of the same arguments, with the message, the key's
  // room and the value's in one allocation.
  static Ptr<CpxPersistentStorageMessage_Put> Create(const CpxPersistentStorageKey& key, unsigned int keyExtra,
                                                     unsigned int valueCapacity);
  static Ptr<CpxPersistentStorageMessage_Put> Create(const unsigned char* keyBytes, unsigned int keySize,
                                                     const unsigned char* valueBytes, unsigned int valueSize);
  ~CpxPersistentStorageMessage_Put() override = default;

  CpxPersistentStorageKey& GetKey() { return m_key; }
  const CpxPersistentStorageKey& GetKey() const { return m_key; }
  WritableBlocksBuffer& GetValue() { return m_value; }
  const WritableBlocksBuffer& GetValue() const { return m_value; }

  // Appends a block holding the message's body (its serialised form without
  // envelope; whoever reads it must know its class). `size` 0 means exactly
  // the body's size; a smaller size than the body is refused. On failure the
  // value is unchanged.
  void AppendMessage(PtrView<const Message> message, unsigned int size);
  // Has the message read its body from block n of the value. Throws "The
  // block {BlockNum} is not found in persistent storage value", or as the
  // message's DeserializeBody.
  void GetMessageW(unsigned int n, PtrView<Message> message) const;

  Ptr<Message> Copy(unsigned int n) const override;  // a deep copy
  bool ProcessMessage(MessageProcessor* processor) override;

 private:
  CpxPersistentStorageKey m_key;
  WritableBlocksBuffer m_value;
};

// Asks for every record whose key begins with the key; the answer carries
// the same sequence number.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_Get : public CpxPersistentStorageMessage {
 public:
  CpxPersistentStorageMessage_Get(unsigned long long sqn, const CpxPersistentStorageKey& key, unsigned int keyExtra);
  CpxPersistentStorageMessage_Get(const CpxPersistentStorageMessage_Get& other) = default;
  CpxPersistentStorageMessage_Get& operator=(const CpxPersistentStorageMessage_Get& other);
  ~CpxPersistentStorageMessage_Get() override = default;

  CpxPersistentStorageKey& GetKey() { return m_key; }
  const CpxPersistentStorageKey& GetKey() const { return m_key; }
  unsigned long long GetSQN() const { return m_sqn; }

  Ptr<Message> Copy(unsigned int n) const override;
  bool ProcessMessage(MessageProcessor* processor) override;

 private:
  CpxPersistentStorageKey m_key;
  unsigned long long m_sqn = 0;
};

// The three constructors of a message made of one key.
#define QZ_STORAGE_KEY_MESSAGE_MEMBERS_(Class)                                   \
 public:                                                                        \
  Class() = default;                                                            \
  Class(const CpxPersistentStorageKey& key, unsigned int keyExtra);             \
  /* Throws "bad key value format" unless the bytes are a valid record. */      \
  Class(const unsigned char* keyBytes, unsigned int keySize);                   \
  Class(const Class& other) = default;                                          \
  Class& operator=(const Class& other);                                         \
  /* As the first constructor, the message and the key's room in one block. */ \
  static Ptr<Class> Create(const CpxPersistentStorageKey& key,                  \
                           unsigned int keyExtra);                              \
  ~Class() override = default;                                                  \
  CpxPersistentStorageKey& GetKey() { return m_key; }                           \
  const CpxPersistentStorageKey& GetKey() const { return m_key; }               \
  Ptr<Message> Copy(unsigned int n) const override;                             \
  bool ProcessMessage(MessageProcessor* processor) override;                    \
                                                                                \
 private:                                                                       \
  CpxPersistentStorageKey m_key;

// Deletes the record whose key is exactly the key.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_Del : public CpxPersistentStorageMessage {
  QZ_STORAGE_KEY_MESSAGE_MEMBERS_(CpxPersistentStorageMessage_Del)
};

// Deletes every record whose key begins with the key.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_DelAll : public CpxPersistentStorageMessage {
  QZ_STORAGE_KEY_MESSAGE_MEMBERS_(CpxPersistentStorageMessage_DelAll)
};

#undef QZ_STORAGE_KEY_MESSAGE_MEMBERS_

// A group of writes begins (sequence number 0), or the answer to the read
// with this sequence number.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_StartBatch : public CpxPersistentStorageMessage {
 public:
  explicit CpxPersistentStorageMessage_StartBatch(unsigned long long sqn) : m_sqn(sqn) {}
  CpxPersistentStorageMessage_StartBatch(const CpxPersistentStorageMessage_StartBatch& other) = default;
  CpxPersistentStorageMessage_StartBatch& operator=(const CpxPersistentStorageMessage_StartBatch& other) = default;
  ~CpxPersistentStorageMessage_StartBatch() override = default;

  unsigned long long GetSQN() const { return m_sqn; }

  Ptr<Message> Copy(unsigned int n) const override;
  bool ProcessMessage(MessageProcessor* processor) override;

 private:
  unsigned long long m_sqn;
};

// A group of writes ends, its listener (if any) to be told of the commit; or
// the answer to the read with this sequence number ends.
class QZ_MUX_EXPORT CpxPersistentStorageMessage_EndBatch : public CpxPersistentStorageMessage {
 public:
  explicit CpxPersistentStorageMessage_EndBatch(unsigned long long sqn) : m_sqn(sqn) {}
  // Takes a counted reference to the listener.
  CpxPersistentStorageMessage_EndBatch(unsigned long long sqn, PtrView<CpxPersistentStorageCommitListener> listener)
      : m_listener(listener), m_sqn(sqn) {}
  CpxPersistentStorageMessage_EndBatch(const CpxPersistentStorageMessage_EndBatch& other) = default;
  CpxPersistentStorageMessage_EndBatch& operator=(const CpxPersistentStorageMessage_EndBatch& other) = default;
  ~CpxPersistentStorageMessage_EndBatch() override = default;

  unsigned long long GetSQN() const { return m_sqn; }
  bool HasListener() const { return bool(m_listener); }
  Ptr<CpxPersistentStorageCommitListener> GetListener() const { return m_listener; }

  Ptr<Message> Copy(unsigned int n) const override;
  bool ProcessMessage(MessageProcessor* processor) override;

 private:
  Ptr<CpxPersistentStorageCommitListener> m_listener;
  unsigned long long m_sqn;
};

// ---- Back ends

// A store of records keyed by byte strings, created by type name from
// Factory_0<CpxPersistentStorage, std::string> and used by the storage
// worker thread alone (no locks). Keys and values are stored and returned
// byte for byte. Every operation reports failure by throwing
// qz::ExceptionType.
class QZ_MUX_EXPORT CpxPersistentStorage : public PtrTarget_Basic {
 public:
  enum InitializeAction : int32_t {
    InitializeAction_Open = 0,    // offer the records committed before
    InitializeAction_Create = 1,  // start without records
  };

  CpxPersistentStorage() = default;
  CpxPersistentStorage(const CpxPersistentStorage&) : PtrTarget_Basic() {}
  CpxPersistentStorage& operator=(const CpxPersistentStorage&) { return *this; }
  ~CpxPersistentStorage() override = default;

  // Opens or creates the store in `folder` (an existing absolute path).
  // `parameter` means what the back end says.
  virtual void Open(const std::string& folder, const std::string& parameter, InitializeAction action) = 0;
  // Closes the store; a transaction still open is not committed.
  virtual void Close() = 0;
  // Opens a write transaction; Put, Del and DelAll come only inside one.
  virtual void Begin() = 0;
  // Makes everything since Begin durable.
  virtual void Commit() = 0;
  // Publishes through the endpoint, in order: StartBatch(sqn), one Put per
  // record whose key begins with the key bytes (ascending byte order of the
  // keys), EndBatch(sqn). Called only while no transaction is open.
  virtual void Get(Ptr<QPublisherSubscriber> endpoint, unsigned long long sqn, const unsigned char* keyBytes,
                   unsigned int keySize) = 0;
  // Stores the record, replacing one with the same key bytes.
  virtual void Put(const unsigned char* keyBytes, unsigned int keySize, const unsigned char* valueBytes,
                   unsigned int valueSize) = 0;
  // Removes the record whose key is exactly these bytes.
  virtual void Del(const unsigned char* keyBytes, unsigned int keySize) = 0;
  // Removes every record whose key begins with these bytes.
  virtual void DelAll(const unsigned char* keyBytes, unsigned int keySize) = 0;
};

using CpxPersistentStorageFactory = Factory_0<CpxPersistentStorage, std::string>;

// ---- Processors of a storage read

// Base of the processors handed to a read; the read sets the sequence
// number of its request (0: any answer) before the first message. Accepts
// every message. Used by the reading thread alone.
class QZ_MUX_EXPORT MessageProcessor_PersistentStorage : public MessageProcessor {
 public:
  MessageProcessor_PersistentStorage() = default;

  unsigned long long GetSQN() const { return m_sqn; }
  void SetSQN(unsigned long long sqn) { m_sqn = sqn; }

 protected:
  unsigned long long m_sqn = 0;
};

// Hands the records of its own answer, those between the StartBatch and the
// EndBatch carrying its sequence number, to T::RestoreFromPersistentStorage
// (which returns false to stop), and stops at that EndBatch. What the target
// throws passes to the reader. One processor serves one read.
template <class T>
class MessageProcessor_PersistentStorage_Restore : public MessageProcessor_PersistentStorage {
 public:
  explicit MessageProcessor_PersistentStorage_Restore(T* target) : m_target(target) {}
  MessageProcessor_PersistentStorage_Restore(const MessageProcessor_PersistentStorage_Restore&) = delete;
  MessageProcessor_PersistentStorage_Restore& operator=(const MessageProcessor_PersistentStorage_Restore&) = delete;

  using MessageProcessor::Process;
  bool Process(PtrView<CpxPersistentStorageMessage_DelAll>) override { return true; }
  bool Process(PtrView<CpxPersistentStorageMessage_Del>) override { return true; }
  bool Process(PtrView<CpxPersistentStorageMessage_Put> put) override {
    if (!m_active) return true;
    return m_target->RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put>(put));
  }
  bool Process(PtrView<CpxPersistentStorageMessage_Get>) override { return true; }
  bool Process(PtrView<CpxPersistentStorageMessage_EndBatch> end) override {
    if (!m_active) return true;
    return !(m_sqn == 0 || m_sqn == end->GetSQN());
  }
  bool Process(PtrView<CpxPersistentStorageMessage_StartBatch> start) override {
    if (m_sqn == 0 || m_sqn == start->GetSQN()) m_active = true;
    return true;
  }

  bool IsActive() const { return m_active; }

 private:
  Ptr<T> m_target;
  bool m_active = false;
};

// ---- The storage manager, batches and tokens

class CpxPersistentStorageBatch;
class CpxPersistentStorageTokenManager;
class MuxEvent_Subscriber_CpxPersistentStorageManager;
class Thread_CpxPersistentStorageManager;

// The one door to a store. Callers on any thread hand it batches of Put, Del
// and DelAll messages and ask it for records; only its worker thread
// ("CpxPersistentStorageManager - " + name) touches the back end. Batches and
// reads travel through the queue "/PersistentStorage/" + name of the queue
// manager it was built with.
//
// Thread-safe. Failures are logged and thrown as qz::ExceptionType; calls
// that need the worker throw "persistent storage thread is not running" when
// it does not run. A read's processor runs under the manager's lock: it (and
// what it calls) may use the manager's getters only; any other call from it
// throws instead of waiting for itself. Commit listeners run on the worker:
// they may write, but not read.
class QZ_MUX_EXPORT CpxPersistentStorageManager : public PtrTarget_MT {
 public:
  // Keeps a reference to the queue manager; opens nothing yet.
  explicit CpxPersistentStorageManager(PtrView<QueueManager> queueManager);
  CpxPersistentStorageManager(const CpxPersistentStorageManager&) = delete;
  CpxPersistentStorageManager& operator=(const CpxPersistentStorageManager&) = delete;
  // Shutdown(true). Run on the worker (a listener held the last reference)
  // it stops the worker without waiting for it.
  ~CpxPersistentStorageManager() override;

  // Creates the store's queue and starts the worker, which opens the back
  // end of `type` in the folder `name` under `location` (made with mode
  // 0700); returns when the worker runs. `name` must be one plain path part
  // ([A-Za-z0-9._-]+, not "." or ".."), else QZ_GENERIC_INVALID_VALUE and
  // nothing is made. Does nothing while a worker runs; a worker that failed
  // is cleaned up and started again. Throws "can not start persistent
  // storage thread" when the worker fails to start (it logged why), and the
  // queue manager's "Queue '{QueueName}' already exists." when another
  // manager holds the name.
  void Initialize(const std::string& type, const std::string& location, const std::string& name,
                  const std::string& parameters, CpxPersistentStorage::InitializeAction action);
  // Leaves the queue and stops the worker: true lets it apply the batches
  // already handed over, false drops those it has not started. Releases the
  // token manager. Nothing happens without a worker.
  void Shutdown(bool finishPending);

  // A worker exists and runs.
  bool IsRunning() const;
  // A worker exists and messages wait for it.
  bool IsBusy() const;
  // The worker's counts since it started (0 without a worker): messages
  // applied, batches ended, commits, and messages handed over and not yet
  // taken.
  uint64_t GetDbWrittenMessagesNum() const;
  uint64_t GetDbBatchesNum() const;
  uint64_t GetDbTransactionsNum() const;
  int32_t GetDbPendingMessagesNum() const;
  // The manager's counts: messages handed to PutMessages, and its calls.
  uint64_t GetManagerWrittenMessagesNum() const { return m_written_messages_num.load(std::memory_order_relaxed); }
  uint64_t GetManagerBatchesNum() const { return m_batches_num.load(std::memory_order_relaxed); }

  // Microseconds the worker lets batches gather before it commits; 0 (the
  // start value) commits each batch. Takes effect at the worker's next wake.
  int64_t GetCommitInterval() const;
  void SetCommitInterval(int64_t microseconds);

  // The message as a batch of its own.
  void PutMessage(PtrView<CpxPersistentStorageMessage> message,
                  Ptr<CpxPersistentStorageCommitListener> listener = Ptr<CpxPersistentStorageCommitListener>());
  // The list as one batch, applied in one transaction; the listener (may be
  // empty) is told on the worker once it is committed. The list is empty
  // afterwards; on failure it is unchanged. An empty list sends nothing and
  // never tells its listener.
  void PutMessages(MessageList& messages,
                   Ptr<CpxPersistentStorageCommitListener> listener = Ptr<CpxPersistentStorageCommitListener>());
  // Hands every committed record whose key begins with `key` to the
  // processor, on this thread, and returns when it has taken the whole
  // answer. One read runs at a time; a second waits for the first. What the
  // processor throws passes through.
  void GetMessages(MessageProcessor_PersistentStorage* processor, const CpxPersistentStorageKey& key);

  // A new batch bound to this manager; the worker need not run.
  Ptr<CpxPersistentStorageBatch> GetStorageBatch();
  // The manager's token manager, made and read from the store on the first
  // call (which needs the worker, and fails on it; a failed first read
  // leaves none, so the next call tries again). Valid until Shutdown.
  PtrView<CpxPersistentStorageTokenManager> GetStorageTokenManager();

 private:
  friend class MuxEvent_Subscriber_CpxPersistentStorageManager;
  class CallLock;

  // Called by the manager's event: an answer waits at its endpoint.
  void SetSubscriberHasMessages();
  // Takes the worker and its queue ends out of the manager; the caller stops
  // and releases them outside the lock.
  struct Detached;
  void DetachUnderLock(Detached& detached);
  static void StopDetached(Detached& detached, bool finishPending);
  void RequireRunningUnderLock() const;
  bool IsWorkerThread() const;
  // A value of the worker, or T() without one.
  template <class T>
  T FromWorker(T (Thread_CpxPersistentStorageManager::*get)() const) const;

  Ptr<QueueManager> m_queue_manager;
  Ptr<MessageQueue> m_queue;                                      // under m_cond
  Ptr<QPublisherSubscriber> m_endpoint;                           // under m_cond
  Ptr<MuxEvent_Subscriber_CpxPersistentStorageManager> m_event;  // under m_cond
  Ptr<Thread_CpxPersistentStorageManager> m_thread;               // under m_cond
  Ptr<CpxPersistentStorageMessage_StartBatch> m_start_batch;
  Ptr<CpxPersistentStorageMessage_EndBatch> m_end_batch;
  Ptr<Message> m_start_batch_message;  // m_start_batch, as a list holds it
  Ptr<CpxPersistentStorageTokenManager> m_token_manager;  // under m_mutex
  // The token manager once read whole; read without m_mutex.
  std::atomic<CpxPersistentStorageTokenManager*> m_token_view{nullptr};
  ConditionalVariable m_cond;
  Mutex m_mutex;
  std::atomic<uint64_t> m_batches_num{0};
  std::atomic<uint64_t> m_written_messages_num{0};
  unsigned long long m_last_sqn = 0;  // under m_cond
  bool m_reading = false;             // under m_cond
  // The thread inside GetMessages, which holds m_cond while its processor runs.
  std::atomic<PRThread*> m_reading_thread{nullptr};
};

// A writer's batch: messages collected over several calls and handed to the
// manager in one piece. Writing calls (StartBatch, AddStorageMessage,
// EndBatch, destruction) come from one thread at a time; IsBusy and
// IsInsideBatch from any.
class QZ_MUX_EXPORT CpxPersistentStorageBatch : public SingleThreadObject, public PtrTarget_MT {
 public:
  CpxPersistentStorageBatch(const CpxPersistentStorageBatch&) = delete;
  CpxPersistentStorageBatch& operator=(const CpxPersistentStorageBatch&) = delete;
  // Sends an open batch (without listener); a failure is logged, never thrown.
  ~CpxPersistentStorageBatch() override;

  void StartBatch();
  // Keeps a reference to the message.
  void AddStorageMessage(PtrView<CpxPersistentStorageMessage> message);
  // Sends what was added since the last end as one batch (nothing when
  // nothing was added), then closes the batch. Throws as PutMessages, the
  // messages and flags then staying as they were.
  void EndBatch(Ptr<CpxPersistentStorageCommitListener> listener);
  // Messages were added since the last end.
  bool IsBusy() const;
  bool IsInsideBatch() const;
  // Drops what was added; from now on the batch takes and sends nothing.
  void SetIgnoreBatch();

 protected:
  friend class CpxPersistentStorageManager;
  explicit CpxPersistentStorageBatch(PtrView<CpxPersistentStorageManager> manager);
  // What was added since the last end, for derived batches that look.
  const MessageList& GetStorageMessages() const { return m_messages; }

 private:
  Ptr<CpxPersistentStorageManager> m_manager;
  bool m_inside_batch = false;  // under m_mutex
  MessageList m_messages;       // the writer's thread
  // Held for a few instructions at a time, once per message added.
  mutable SpinLock m_mutex;
  bool m_busy = false;    // under m_mutex
  bool m_ignore = false;  // under m_mutex
};

// Maps key names to 64-bit tokens (from 1; 0 is the empty name) and back,
// remembers which names depend on which, and keeps both in the store under
// "qz_persist_token", so a restarted process finds the same tokens. Made by
// the storage manager on demand. Thread-safe; its writes go out as batches
// of their own and need the worker. A restore target running inside a read
// of the same manager may call GetKey, and GetToken for known names only.
class QZ_MUX_EXPORT CpxPersistentStorageTokenManager : public PtrTarget_MT {
 public:
  // The name of the token 0.
  static const std::string empty_string;

  CpxPersistentStorageTokenManager();
  CpxPersistentStorageTokenManager(const CpxPersistentStorageTokenManager&) = delete;
  CpxPersistentStorageTokenManager& operator=(const CpxPersistentStorageTokenManager&) = delete;
  ~CpxPersistentStorageTokenManager() override;

  // Keeps the manager and reads every token and dependency record back.
  // Throws what the read throws; records read before a failure stay.
  void Initialize(PtrView<CpxPersistentStorageManager> manager);
  // The name's token; a new name gets the next token, which is stored. 0 for
  // the empty name. A name holding a zero byte is refused (the store keeps
  // names as texts).
  unsigned long long GetToken(const std::string& name);
  // The name of the token; empty_string for 0. Throws "Internal error:
  // Persistent token not found" for an unknown token. The reference is valid
  // until the token is removed or this object destroyed.
  const std::string& GetKey(unsigned long long token);
  // Records that `dependant` depends on `name`; nothing happens when either
  // is empty or has no token, or the dependency is known.
  void AddDependancy(const std::string& dependant, const std::string& name);
  // Forgets the name and every name depending on it, directly or through
  // others, with their records.
  void RemoveToken(const std::string& name);
  // Takes one stored record during Initialize. Throws "Unexpected persistent
  // storage message type {Type}." for an unknown record kind.
  bool RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);

 private:
  struct TokenEntry {
    unsigned long long token = 0;
    std::vector<std::string> dependants;  // in the order added
  };
  using NameSet = std::set<std::string>;

  bool AddDependancyToCache(const std::string& dependant, const std::string& name);
  void GenerateRemoveLists(const std::string& name, NameSet& tokens, NameSet& dependencies);
  void SaveTokenToStore(const std::string& name, unsigned long long token);
  void SaveDependancyToStore(const std::string& dependant, const std::string& name);
  void DeleteTokenFromStore(const std::string& name);
  void DeleteDependancyFromStore(const std::string& dependant);
  void RestoreTokenFromStore(const CpxPersistentStorageMessage_Put& record);
  void RestoreDependancyFromStore(const CpxPersistentStorageMessage_Put& record);
  // The base key followed by the record kind and the name.
  CpxPersistentStorageKey RecordKey(int32_t kind, const std::string& name) const;
  void CheckName(const std::string& name) const;

  Mutex m_mutex;
  Ptr<CpxPersistentStorageManager> m_storage_manager;        // under m_mutex
  CpxPersistentStorageKey m_key;                             // under m_mutex
  std::map<std::string, TokenEntry> m_tokens;                // under m_mutex
  std::map<unsigned long long, std::string> m_keys;          // under m_mutex
  unsigned long long m_last_token = 0;                       // under m_mutex
};

}  // namespace qz

#endif
