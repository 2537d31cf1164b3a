#include "qz_system/qz_msg_envelope.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"

namespace qz {

namespace {

constexpr unsigned int kTimestampBodySize = 8;
constexpr unsigned int kTracerFixedSize = 28;
constexpr uint64_t kMaxBufferSize = std::numeric_limits<unsigned int>::max();

std::atomic<unsigned int> g_max_message_size{4194304};

RawBuffer<unsigned char, unsigned int> RangeOf(NetBuffer& buffer) {
  NetBuffer::Proxy view = buffer.UnsafeCast();
  return {view.GetData(), view.GetSize(), view.GetCapacity()};
}

// Fails (as an allocation failure, like any buffer beyond 4 GiB) when `count`
// more bytes after `start` do not fit an unsigned 32-bit size.
void EnsureFits(unsigned int start, uint64_t count) {
  if (start + count > kMaxBufferSize) QZMemoryObject::ReportAllocationError(count);
}

}  // namespace

// ---- Limits

// Reads "MaxMessageSize" once at start-up. Its level is one above the
// preference loader's, so the preference files are read first whatever the
// order of equal levels.
class MaxMsgSizeInitializer {
 public:
  MaxMsgSizeInitializer() {
    Preference<unsigned int> setting("Velmor/Networking", "MaxMessageSize", 4194304);
    Message::SetMaxMessageSize(setting.Get());
  }
};

namespace {
StaticObject<MaxMsgSizeInitializer> g_max_message_size_reader(1);
}  // namespace

void Message::SetMaxMessageSize(unsigned int bytes) { g_max_message_size.store(bytes, std::memory_order_relaxed); }

unsigned int Message::GetMaxMessageSize() { return g_max_message_size.load(std::memory_order_relaxed); }

void Message::CheckEnvelopeLength(unsigned int length) {
  if (length < kEnvelopeOverhead) {
    QZ_LOG_THROW(nullptr, "invalid envelope: too short", Error) { log["length"] = length; }
  }
  const unsigned int maximum = GetMaxMessageSize();
  if (maximum != 0 && length - kEnvelopeOverhead > maximum) {
    QZ_LOG_THROW(nullptr, "invalid envelope: too long", Error) {
      log["length"] = length;
      log["maxlength"] = maximum;
    }
  }
}

// ---- Writing

unsigned char* Message::GetBodyTarget(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                      unsigned int size) {
  if (uint64_t(offset) + size > buffer.GetSize()) {
    QZ_LOG_THROW(nullptr, QZ_GENERIC_BUFFER_IS_TOO_SMALL, Error) { log["Size"] = buffer.GetSize(); }
  }
  return buffer.GetData() + offset;
}

void Message::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                            unsigned int) const {
  WriteBigEndian64(GetBodyTarget(buffer, offset, kTimestampBodySize), static_cast<uint64_t>(GetTimestamp()));
}

unsigned int Message::GetRequiredBufferSize() const { return kTimestampBodySize; }

void Message::MakeEnvelope(PtrView<NetBuffer> buffer, const unsigned int& size) const {
  const unsigned int start = buffer->GetSize();
  const unsigned int n = size != 0 ? size : GetRequiredBufferSize();
  EnsureFits(start, uint64_t(n) + kEnvelopeOverhead);
  const unsigned int magic = GetMagicNumber();
  buffer->Reserve(start + n + kEnvelopeOverhead);
  try {
    buffer->SetSize(start + kEnvelopeHeaderSize);
    RawBuffer<unsigned char, unsigned int> range = RangeOf(*buffer);
    WriteBigEndian32(range.GetData() + start, magic);
    WriteBigEndian32(range.GetData() + start + 4, 0);

    buffer->SetSize(start + kEnvelopeHeaderSize + n);
    range = RangeOf(*buffer);
    SerializeBody(range, start + kEnvelopeHeaderSize, n);

    buffer->SetSize(start + n + kEnvelopeOverhead);
    range = RangeOf(*buffer);
    WriteBigEndian32(range.GetData() + range.GetSize() - 4, magic);
    WriteBigEndian32(range.GetData() + start + 4, range.GetSize() - start);
  } catch (...) {
    buffer->SetSize(start);  // no partial envelope stays behind
    throw;
  }
}

void Message::SerializeBody(PtrView<NetBuffer> buffer, const unsigned int& size) const {
  const unsigned int start = buffer->GetSize();
  const unsigned int n = size != 0 ? size : GetRequiredBufferSize();
  EnsureFits(start, n);
  buffer->SetSize(start + n);
  try {
    RawBuffer<unsigned char, unsigned int> range = RangeOf(*buffer);
    SerializeBody(range, start, n);
  } catch (...) {
    buffer->SetSize(start);
    throw;
  }
}

void Message::SerializeBody(WritableRawBuffer<unsigned char, unsigned int>& buffer, const unsigned int& size) const {
  const unsigned int start = buffer.GetSize();
  const unsigned int n = size != 0 ? size : GetRequiredBufferSize();
  EnsureFits(start, n);
  buffer.Resize(start + n);
  try {
    RawBuffer<unsigned char, unsigned int> range = buffer.GetRange();
    SerializeBody(range, start, n);
  } catch (...) {
    buffer.Resize(start);
    throw;
  }
}

// ---- Reading

bool Message::ReadFromEnvelope(const unsigned char* data, unsigned int size, unsigned int& consumed,
                               unsigned int& needed) {
  consumed = 0;
  needed = 0;
  if (size < kEnvelopeHeaderSize) {
    needed = kEnvelopeHeaderSize;
    return false;
  }
  const unsigned int length = ReadBigEndian32(data + 4);
  // Completeness first: a caller still gathering bytes learns the length.
  if (size < length) {
    needed = length;
    return false;
  }
  CheckEnvelopeLength(length);
  if (std::memcmp(data, data + length - 4, 4) != 0) {
    QZ_LOG_THROW(this, "invalid envelope: magic numbers don't match", Error) {}
  }
  if (ReadBigEndian32(data) != GetMagicNumber()) {
    QZ_LOG_THROW(this, "invalid envelope: invalid magic number", Error) {}
  }
  DeserializeBody(data + kEnvelopeHeaderSize, length - kEnvelopeOverhead);
  consumed = length;
  return true;
}

void Message::DeserializeBody(const unsigned char* data, unsigned int size) {
  if (size < kTimestampBodySize) {
    QZ_LOG_THROW(this, "wrong length: no timestamp", Error) { log["length"] = size; }
  }
  SetTimestamp(static_cast<int64_t>(ReadBigEndian64(data)));
  if (size != kTimestampBodySize) {
    QZ_LOG_THROW(this, "wrong length: unexpected data received", Error) { log["length"] = size; }
  }
}

// ---- The tracer body

unsigned int ControlMessage_Tracer::GetRequiredBufferSize() const {
  return kTracerFixedSize + static_cast<unsigned int>(m_creation_uri.size());
}

void ControlMessage_Tracer::SerializeBody(RawBuffer<unsigned char, unsigned int>& buffer, unsigned int offset,
                                          unsigned int) const {
  const unsigned int uriSize = static_cast<unsigned int>(m_creation_uri.size());
  unsigned char* to = GetBodyTarget(buffer, offset, kTracerFixedSize + uriSize);
  WriteBigEndian64(to, static_cast<uint64_t>(GetTimestamp()));
  WriteBigEndian64(to + 8, static_cast<uint64_t>(m_creation_time));
  WriteBigEndian64(to + 16, static_cast<uint64_t>(m_creation_frequency));
  WriteBigEndian32(to + 24, uriSize);
  if (uriSize != 0) std::memcpy(to + kTracerFixedSize, m_creation_uri.data(), uriSize);
}

void ControlMessage_Tracer::DeserializeBody(const unsigned char* data, unsigned int size) {
  if (size < 8) {
    QZ_LOG_THROW(this, "wrong length: no timestamp", Error) { log["length"] = size; }
  }
  SetTimestamp(static_cast<int64_t>(ReadBigEndian64(data)));
  if (size < 16) {
    QZ_LOG_THROW(this, "wrong length: no creation timestamp", Error) { log["length"] = size; }
  }
  m_creation_time = static_cast<int64_t>(ReadBigEndian64(data + 8));
  if (size < 24) {
    QZ_LOG_THROW(this, "wrong length: no creation frequency", Error) { log["length"] = size; }
  }
  m_creation_frequency = static_cast<int64_t>(ReadBigEndian64(data + 16));
  if (size < kTracerFixedSize) {
    QZ_LOG_THROW(this, "Wrong length: missing creation uri length", Error) { log["length"] = size; }
  }
  const unsigned int uriSize = ReadBigEndian32(data + 24);
  if (uriSize > size - kTracerFixedSize) {
    QZ_LOG_THROW(this, "Wrong length: missing creation URI", Error) { log["length"] = size; }
  }
  m_creation_uri.assign(reinterpret_cast<const char*>(data + kTracerFixedSize), uriSize);
}

}  // namespace qz
