#ifndef QZ_SYSTEM_QZ_RAW_BUFFER_H
#define QZ_SYSTEM_QZ_RAW_BUFFER_H

// Byte buffers: RawBuffer is a range that owns nothing; WritableRawBuffer owns
// growable storage from the shared allocator. Neither is synchronised.

#include <cstring>
#include <utility>

#include "qz_system/qz_memory.h"

namespace qz {

template <class T, class SizeT>
struct RawBuffer {
  T* m_data = nullptr;
  SizeT m_size = 0;
  SizeT m_capacity = 0;

  T* GetData() const { return m_data; }
  SizeT GetSize() const { return m_size; }
  SizeT GetCapacity() const { return m_capacity; }
};

template <class T, class SizeT>
class WritableRawBuffer {
 public:
  WritableRawBuffer() = default;
  // Holds `size` elements of storage (at least 16).
  explicit WritableRawBuffer(SizeT size) {
    Reserve(size);
    m_size = size;
  }
  WritableRawBuffer(const WritableRawBuffer&) = delete;
  WritableRawBuffer& operator=(const WritableRawBuffer&) = delete;
  WritableRawBuffer(WritableRawBuffer&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)) {}
  WritableRawBuffer& operator=(WritableRawBuffer&& other) noexcept {
    WritableRawBuffer(std::move(other)).Swap(*this);
    return *this;
  }
  ~WritableRawBuffer() { QZMemoryFuncFree(m_data); }

  T* GetData() const { return m_data; }
  SizeT GetSize() const { return m_size; }
  SizeT GetCapacity() const { return m_capacity; }
  RawBuffer<T, SizeT> GetRange() const { return {m_data, m_size, m_capacity}; }

  // Cuts the size to `capacity` when larger, then grows the storage to hold it.
  void SetCapacity(SizeT capacity) {
    if (m_size > capacity) m_size = capacity;
    Reserve(capacity);
  }
  // Grows as needed, then sets the size; the capacity never shrinks.
  void Resize(SizeT size) {
    Reserve(size);
    m_size = size;
  }
  void Append(const T* data, SizeT count) {
    Reserve(m_size + count);
    if (count) std::memcpy(m_data + m_size, data, count * sizeof(T));
    m_size += count;
  }
  void Clear() { m_size = 0; }
  void Swap(WritableRawBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

  // Grows to the largest of `needed`, 16 and twice the capacity; a failure is
  // reported with the growth in bytes and thrown. Growing keeps the size.
  void Reserve(SizeT needed) {
    if (needed <= m_capacity) return;
    SizeT grown = needed;
    if (grown < 16) grown = 16;
    if (grown < 2 * m_capacity) grown = 2 * m_capacity;
    void* fresh = QZMemoryFuncRealloc(m_data, size_t(grown) * sizeof(T));
    if (fresh == nullptr) QZMemoryObject::ReportAllocationError(size_t(grown - m_capacity) * sizeof(T));
    m_data = static_cast<T*>(fresh);
    m_capacity = grown;
  }

 private:
  T* m_data = nullptr;
  SizeT m_size = 0;
  SizeT m_capacity = 0;
};

}  // namespace qz

#endif
