#ifndef QZ_SYSTEM_QZ_NET_BUFFER_H
#define QZ_SYSTEM_QZ_NET_BUFFER_H

// The bytes the network layer sends and receives: counted, growable byte
// buffers, the pools that make them (found by name: "BASIC" and "RAW") and the
// notifiers through which a buffer is handed to a connection's Send.
//
// Buffers, pools and notifiers take no lock: a buffer is used by one thread at
// a time (filled by its user, then sent on the transport's event thread). Their
// counts are atomic, so any thread may release them. Positions count from the
// first content byte; positions beyond the size are outside the contract (they
// are clamped to the content, never read or written out of bounds).

#include <string>
#include <utility>
#include <vector>

#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// The listener side of a twin over interface X; defined with the transport
// interfaces.
template <class X>
class ListenerTwin;

class QZ_SYSTEM_EXPORT NetBuffer : public PtrTarget_MT, public QZMemoryObject {
 public:
  // A view of the content: data points at position 0 (null without storage),
  // capacity counts the bytes addressable from data (at least size). Valid
  // until the buffer next changes.
  template <class T, class SizeT>
  struct UnsafeCastProxy {
    T* m_data = nullptr;
    SizeT m_size = 0;
    SizeT m_capacity = 0;

    T* GetData() const { return m_data; }
    SizeT GetSize() const { return m_size; }
    SizeT GetCapacity() const { return m_capacity; }
  };
  using ConstProxy = UnsafeCastProxy<const unsigned char, unsigned int>;
  using Proxy = UnsafeCastProxy<unsigned char, unsigned int>;

  NetBuffer() = default;
  NetBuffer(const NetBuffer&) : PtrTarget_MT(), QZMemoryObject() {}
  NetBuffer& operator=(const NetBuffer&) { return *this; }
  virtual ~NetBuffer() = default;

  virtual ConstProxy DoUnsafeCast() const = 0;
  virtual Proxy DoUnsafeCast() = 0;
  // Room for n content bytes without changing the content; a smaller n cuts
  // the content to n bytes, 0 empties the buffer.
  virtual void Reserve(unsigned int n) = 0;
  // Empties the buffer; the storage stays allocated.
  virtual void Clear() = 0;
  // Makes the content n bytes long; bytes added have unspecified values.
  virtual void Resize(unsigned int n) = 0;
  virtual unsigned int GetSize() const = 0;
  // A new buffer of the same kind holding a copy of the content.
  virtual Ptr<NetBuffer> Clone() const = 0;
  // A new buffer of the same kind holding the `length` bytes at `position`,
  // which are then erased here.
  virtual Ptr<NetBuffer> Extract(unsigned int position, unsigned int length) = 0;
  // Removes `length` bytes at `position`; a range past the end removes
  // everything from `position` on.
  virtual void Erase(unsigned int position, unsigned int length) = 0;
  // Inserts the bytes [first, last) at `position`; they may lie in this buffer.
  virtual void Insert(unsigned int position, const unsigned char* first, const unsigned char* last) = 0;
  // Inserts `count` bytes of unspecified value at `position`.
  virtual void InsertGap(unsigned int position, unsigned int count) = 0;
  // Sets the `count` bytes at `position` to 0.
  virtual void ZeroFill(unsigned int position, unsigned int count) = 0;

  ConstProxy UnsafeCast() const { return DoUnsafeCast(); }
  Proxy UnsafeCast() { return DoUnsafeCast(); }

  // The same as Resize, under the name the XML contexts use.
  void SetSize(unsigned int n) { Resize(n); }

  // Append grows the content by the bytes given (which may lie in this buffer).
  // Content beyond 4 GiB fails as an allocation error.
  void Append(const void* bytes, unsigned int count);
  void Append(const std::string& text);
  void Append(PtrView<const NetBuffer> other);

  // The content from `start` (to `end`) as a string; empty when the range is.
  std::string String(unsigned int start) const;
  std::string String(unsigned int start, unsigned int end) const;
};

// The listener told when a notifier's buffer has been written.
class QZ_SYSTEM_EXPORT NetBufferNotifierListener {
 public:
  virtual ~NetBufferNotifierListener() = default;
  // `written`: the bytes written, 0 when the connection dropped the buffer.
  virtual void WriteNotify(unsigned int written);
};

// A pool of buffers, made by name. Pools keep no buffers and hold no state.
class QZ_SYSTEM_EXPORT NetBufferPool : public PtrTarget_MT, public QZMemoryObject {
 public:
  NetBufferPool() = default;
  NetBufferPool(const NetBufferPool&) : PtrTarget_MT(), QZMemoryObject() {}
  NetBufferPool& operator=(const NetBufferPool&) { return *this; }
  virtual ~NetBufferPool() = default;

  // A new, empty buffer of the pool's kind.
  virtual Ptr<NetBuffer> GetBuffer() = 0;

  // A new pool of the kind registered under the name ("BASIC", "RAW"), or null.
  // Logs nothing.
  static Ptr<NetBufferPool> Get(const std::string& name);
};

// What a connection's Send takes: a buffer and someone to tell when it is out.
class QZ_SYSTEM_EXPORT NetBufferNotifier : public PtrTarget_MT, public QZMemoryObject {
 public:
  NetBufferNotifier() = default;
  NetBufferNotifier(const NetBufferNotifier&) : PtrTarget_MT(), QZMemoryObject() {}
  NetBufferNotifier& operator=(const NetBufferNotifier&) { return *this; }
  virtual ~NetBufferNotifier() = default;

  // A notifier may keep the listener and tell it about writes.
  virtual void RegisterNotifyClient(ListenerTwin<NetBufferNotifierListener>* listener) = 0;
  // Called once by the sending connection: the bytes written, or 0 when the
  // buffer was dropped.
  virtual void NotifyWrite(unsigned int written) const = 0;
  // The bytes to send; their size when the connection takes them is what goes out.
  virtual Ptr<const NetBuffer> GetNetBuffer() const = 0;
};

// Sends a buffer without telling anyone: keeps the buffer alive until the
// notifier goes.
class QZ_SYSTEM_EXPORT NetBufferNotifier_Basic : public NetBufferNotifier {
 public:
  explicit NetBufferNotifier_Basic(Ptr<NetBuffer> buffer) : m_buffer(std::move(buffer)) {}

  void RegisterNotifyClient(ListenerTwin<NetBufferNotifierListener>*) override {}
  void NotifyWrite(unsigned int) const override {}
  Ptr<const NetBuffer> GetNetBuffer() const override { return Ptr<const NetBuffer>(m_buffer.Get()); }

 private:
  Ptr<NetBuffer> m_buffer;
};

}  // namespace qz

namespace qzi {

// Keeps free room in front of the content (the head), so consuming bytes from
// the front and inserting short headers there move nothing. Its array comes
// from the C++ heap: running out of memory throws std::bad_alloc.
class QZ_SYSTEM_EXPORT NetBuffer_Basic : public qz::NetBuffer {
 public:
  NetBuffer_Basic() = default;

  ConstProxy DoUnsafeCast() const override;
  Proxy DoUnsafeCast() override;
  void Reserve(unsigned int n) override;
  void Clear() override;
  void Resize(unsigned int n) override;
  unsigned int GetSize() const override { return m_size; }
  qz::Ptr<qz::NetBuffer> Clone() const override;
  qz::Ptr<qz::NetBuffer> Extract(unsigned int position, unsigned int length) override;
  void Erase(unsigned int position, unsigned int length) override;
  void Insert(unsigned int position, const unsigned char* first, const unsigned char* last) override;
  void InsertGap(unsigned int position, unsigned int count) override;
  void ZeroFill(unsigned int position, unsigned int count) override;

  // Index of position 0 in the array (the free room in front of the content).
  unsigned int GetHead() const { return m_head; }

 private:
  // Inserts `count` bytes at `position`: copies of `source`, or a gap when it is
  // null. `source` must not point into this buffer.
  void InsertBytes(unsigned int position, unsigned int count, const unsigned char* source);

  std::vector<unsigned char> m_bytes;
  unsigned int m_size = 0;
  unsigned int m_head = 0;
};

// A plain array from the shared allocator, doubling as it grows (16 bytes at
// least). A failed growth is reported as an allocation error and thrown; the
// buffer is then unchanged.
class QZ_SYSTEM_EXPORT NetBuffer_Raw : public qz::NetBuffer {
 public:
  NetBuffer_Raw() = default;
  // A copy of `count` bytes, with capacity `count` (at least 16; none for 0).
  NetBuffer_Raw(const unsigned char* bytes, unsigned int count);

  ConstProxy DoUnsafeCast() const override;
  Proxy DoUnsafeCast() override;
  void Reserve(unsigned int n) override;
  void Clear() override { m_storage.Clear(); }
  void Resize(unsigned int n) override { m_storage.Resize(n); }
  unsigned int GetSize() const override { return m_storage.GetSize(); }
  qz::Ptr<qz::NetBuffer> Clone() const override;
  qz::Ptr<qz::NetBuffer> Extract(unsigned int position, unsigned int length) override;
  void Erase(unsigned int position, unsigned int length) override;
  void Insert(unsigned int position, const unsigned char* first, const unsigned char* last) override;
  void InsertGap(unsigned int position, unsigned int count) override;
  void ZeroFill(unsigned int position, unsigned int count) override;

 private:
  qz::WritableRawBuffer<unsigned char, unsigned int> m_storage;
};

// Registered as "BASIC": each GetBuffer is a new NetBuffer_Basic.
class QZ_SYSTEM_EXPORT NetBufferPool_Basic : public qz::NetBufferPool {
 public:
  qz::Ptr<qz::NetBuffer> GetBuffer() override;
};

// Registered as "RAW": each GetBuffer is a new NetBuffer_Raw.
class QZ_SYSTEM_EXPORT NetBufferPool_Raw : public qz::NetBufferPool {
 public:
  qz::Ptr<qz::NetBuffer> GetBuffer() override;
};

}  // namespace qzi

#endif
