#include "qz_system/qz_net_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "qz_system/qz_factory.h"

QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBufferPool, std::string>), qzi::NetBufferPool_Basic, "BASIC")
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBufferPool, std::string>), qzi::NetBufferPool_Raw, "RAW")

namespace {

// Content is counted in 32 bits: growing past that is an allocation failure.
void CheckGrowth(unsigned int size, uint64_t count) {
  if (uint64_t(size) + count > std::numeric_limits<unsigned int>::max()) {
    qz::QZMemoryObject::ReportAllocationError(static_cast<size_t>(count));
  }
}

// True when [first, first + count) overlaps [base, base + length): bytes of a
// buffer's own storage, which may move while the buffer grows.
bool Overlaps(const unsigned char* base, size_t length, const unsigned char* first, size_t count) {
  if (base == nullptr || length == 0 || first == nullptr || count == 0) return false;
  std::less<const unsigned char*> less;
  return less(first, base + length) && less(base, first + count);
}

}  // namespace

namespace qz {

// ---- NetBuffer ---------------------------------------------------------------

void NetBuffer::Append(const void* bytes, unsigned int count) {
  if (count == 0) return;
  const unsigned char* source = static_cast<const unsigned char*>(bytes);
  const unsigned int oldSize = GetSize();
  CheckGrowth(oldSize, count);
  const ConstProxy view = std::as_const(*this).UnsafeCast();
  if (Overlaps(view.m_data, view.m_capacity, source, count)) {
    const std::vector<unsigned char> copy(source, source + count);
    Append(copy.data(), count);
    return;
  }
  Resize(oldSize + count);
  std::memcpy(UnsafeCast().m_data + oldSize, source, count);
}

void NetBuffer::Append(const std::string& text) {
  if (text.empty()) return;
  CheckGrowth(GetSize(), text.size());
  Append(text.data(), static_cast<unsigned int>(text.size()));
}

void NetBuffer::Append(PtrView<const NetBuffer> other) {
  if (!other || other->GetSize() == 0) return;
  const ConstProxy view = other->UnsafeCast();
  Append(view.m_data, view.m_size);
}

std::string NetBuffer::String(unsigned int start) const { return String(start, GetSize()); }

std::string NetBuffer::String(unsigned int start, unsigned int end) const {
  const ConstProxy view = UnsafeCast();
  end = std::min(end, view.m_size);
  if (start >= end) return std::string();
  return std::string(reinterpret_cast<const char*>(view.m_data) + start, end - start);
}

void NetBufferNotifierListener::WriteNotify(unsigned int) {}

Ptr<NetBufferPool> NetBufferPool::Get(const std::string& name) {
  auto* factory = Factory<NetBufferPool, std::string>::Get();
  return Ptr<NetBufferPool>(factory ? factory->Create(name) : nullptr);
}

}  // namespace qz

namespace qzi {

using qz::NetBuffer;
using qz::Ptr;

// ---- NetBuffer_Basic ---------------------------------------------------------

NetBuffer::ConstProxy NetBuffer_Basic::DoUnsafeCast() const {
  if (m_head >= m_bytes.size()) return {};
  return {m_bytes.data() + m_head, m_size, static_cast<unsigned int>(m_bytes.size() - m_head)};
}

NetBuffer::Proxy NetBuffer_Basic::DoUnsafeCast() {
  if (m_head >= m_bytes.size()) return {};
  return {m_bytes.data() + m_head, m_size, static_cast<unsigned int>(m_bytes.size() - m_head)};
}

void NetBuffer_Basic::Reserve(unsigned int n) {
  if (n == 0) {
    m_head = 0;
    m_size = 0;
    return;
  }
  m_bytes.resize(size_t(m_head) + n);
  if (n < m_size) m_size = n;
}

void NetBuffer_Basic::Clear() {
  m_size = 0;
  m_head = 0;
  m_bytes.clear();
}

void NetBuffer_Basic::Resize(unsigned int n) {
  if (n == 0) {
    Clear();
    return;
  }
  if (m_bytes.size() < size_t(m_head) + n) m_bytes.resize(size_t(m_head) + n);
  m_size = n;
}

Ptr<NetBuffer> NetBuffer_Basic::Clone() const {
  Ptr<NetBuffer_Basic> copy(new NetBuffer_Basic());
  if (m_size != 0) {
    copy->m_bytes.assign(m_bytes.begin() + m_head, m_bytes.begin() + m_head + m_size);
    copy->m_size = m_size;
  }
  return Ptr<NetBuffer>(copy.Get());
}

Ptr<NetBuffer> NetBuffer_Basic::Extract(unsigned int position, unsigned int length) {
  position = std::min(position, m_size);
  length = std::min(length, m_size - position);
  Ptr<NetBuffer_Basic> part(new NetBuffer_Basic());
  if (length != 0) {
    const auto first = m_bytes.begin() + m_head + position;
    part->m_bytes.assign(first, first + length);
    part->m_size = length;
  }
  Erase(position, length);
  return Ptr<NetBuffer>(part.Get());
}

void NetBuffer_Basic::Erase(unsigned int position, unsigned int length) {
  if (position == 0 && length <= m_size) {
    // Consumed from the front: the bytes become free room, nothing moves.
    m_head += length;
    m_size -= length;
    return;
  }
  if (uint64_t(position) + length >= m_size) {
    m_size = std::min(position, m_size);
    return;
  }
  const auto content = m_bytes.begin() + m_head;
  std::vector<unsigned char> fresh;
  fresh.reserve(m_size - length);
  fresh.insert(fresh.end(), content, content + position);
  fresh.insert(fresh.end(), content + position + length, content + m_size);
  m_bytes.swap(fresh);
  m_head = 0;
  m_size = static_cast<unsigned int>(m_bytes.size());
}

void NetBuffer_Basic::Insert(unsigned int position, const unsigned char* first, const unsigned char* last) {
  if (first == nullptr || last <= first) return;
  const size_t count = size_t(last - first);
  CheckGrowth(m_size, count);
  if (Overlaps(m_bytes.data(), m_bytes.size(), first, count)) {
    const std::vector<unsigned char> copy(first, last);
    InsertBytes(position, static_cast<unsigned int>(count), copy.data());
    return;
  }
  InsertBytes(position, static_cast<unsigned int>(count), first);
}

void NetBuffer_Basic::InsertGap(unsigned int position, unsigned int count) {
  CheckGrowth(m_size, count);
  InsertBytes(position, count, nullptr);
}

void NetBuffer_Basic::InsertBytes(unsigned int position, unsigned int count, const unsigned char* source) {
  if (count == 0) return;
  position = std::min(position, m_size);
  if (position == 0) {
    if (m_head >= count) {
      // The whole insertion fits the free room in front.
      m_head -= count;
      m_size += count;
      if (source != nullptr) std::memcpy(m_bytes.data() + m_head, source, count);
      return;
    }
    // The free room takes the first bytes; the rest goes in behind them.
    const unsigned int joined = m_head;
    if (source != nullptr && joined != 0) {
      std::memcpy(m_bytes.data(), source, joined);
      source += joined;
    }
    m_size += joined;
    count -= joined;
    position = joined;
    m_head = 0;
  }
  if (m_head < count || position >= m_size / 2) {
    m_bytes.resize(size_t(m_head) + m_size);
    const auto at = m_bytes.begin() + m_head + position;
    if (source != nullptr) {
      m_bytes.insert(at, source, source + count);
    } else {
      m_bytes.insert(at, count, 0);
    }
  } else {
    // Room enough in front and a position in the front half: move the bytes
    // before the position down instead of those after it up.
    unsigned char* base = m_bytes.data();
    std::memmove(base + m_head - count, base + m_head, position);
    if (source != nullptr) std::memcpy(base + m_head - count + position, source, count);
    m_head -= count;
  }
  m_size += count;
}

void NetBuffer_Basic::ZeroFill(unsigned int position, unsigned int count) {
  position = std::min(position, m_size);
  count = std::min(count, m_size - position);
  if (count != 0) std::memset(m_bytes.data() + m_head + position, 0, count);
}

// ---- NetBuffer_Raw -----------------------------------------------------------

NetBuffer_Raw::NetBuffer_Raw(const unsigned char* bytes, unsigned int count) {
  if (count == 0) return;
  m_storage.Reserve(count);
  std::memcpy(m_storage.GetData(), bytes, count);
  m_storage.Resize(count);
}

NetBuffer::ConstProxy NetBuffer_Raw::DoUnsafeCast() const {
  return {m_storage.GetData(), m_storage.GetSize(), m_storage.GetCapacity()};
}

NetBuffer::Proxy NetBuffer_Raw::DoUnsafeCast() {
  return {m_storage.GetData(), m_storage.GetSize(), m_storage.GetCapacity()};
}

void NetBuffer_Raw::Reserve(unsigned int n) { m_storage.SetCapacity(n); }

Ptr<NetBuffer> NetBuffer_Raw::Clone() const {
  return Ptr<NetBuffer>(new NetBuffer_Raw(m_storage.GetData(), m_storage.GetSize()));
}

Ptr<NetBuffer> NetBuffer_Raw::Extract(unsigned int position, unsigned int length) {
  const unsigned int size = m_storage.GetSize();
  position = std::min(position, size);
  length = std::min(length, size - position);
  Ptr<NetBuffer> part(new NetBuffer_Raw(m_storage.GetData() + position, length));
  Erase(position, length);
  return part;
}

void NetBuffer_Raw::Erase(unsigned int position, unsigned int length) {
  const unsigned int size = m_storage.GetSize();
  if (uint64_t(position) + length < size) {
    unsigned char* data = m_storage.GetData();
    std::memmove(data + position, data + position + length, size - position - length);
    m_storage.Resize(size - length);
  } else {
    m_storage.Resize(std::min(position, size));
  }
}

void NetBuffer_Raw::Insert(unsigned int position, const unsigned char* first, const unsigned char* last) {
  if (first == nullptr || last <= first) return;
  const size_t count = size_t(last - first);
  if (Overlaps(m_storage.GetData(), m_storage.GetCapacity(), first, count)) {
    const std::vector<unsigned char> copy(first, last);
    Insert(position, copy.data(), copy.data() + copy.size());
    return;
  }
  CheckGrowth(m_storage.GetSize(), count);
  position = std::min(position, m_storage.GetSize());
  InsertGap(position, static_cast<unsigned int>(count));
  std::memcpy(m_storage.GetData() + position, first, count);
}

void NetBuffer_Raw::InsertGap(unsigned int position, unsigned int count) {
  if (count == 0) return;
  const unsigned int size = m_storage.GetSize();
  CheckGrowth(size, count);
  position = std::min(position, size);
  m_storage.Reserve(size + count);
  unsigned char* data = m_storage.GetData();
  std::memmove(data + position + count, data + position, size - position);
  m_storage.Resize(size + count);
}

void NetBuffer_Raw::ZeroFill(unsigned int position, unsigned int count) {
  const unsigned int size = m_storage.GetSize();
  position = std::min(position, size);
  count = std::min(count, size - position);
  if (count != 0) std::memset(m_storage.GetData() + position, 0, count);
}

// ---- Pools -------------------------------------------------------------------

Ptr<NetBuffer> NetBufferPool_Basic::GetBuffer() { return Ptr<NetBuffer>(new NetBuffer_Basic()); }

Ptr<NetBuffer> NetBufferPool_Raw::GetBuffer() { return Ptr<NetBuffer>(new NetBuffer_Raw()); }

}  // namespace qzi
