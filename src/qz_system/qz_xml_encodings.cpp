#include "qz_system/qz_xml_encodings.h"

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

#include "qz_system/qz_logging.h"
#include "qz_system/qz_xml_setup.h"

namespace qz {

namespace {

// Sources are topped up in steps of this size whenever they hold less.
constexpr int kRefillSize = 1024;
// Base64 text decoded per step, so the decoder's 32-bit bound never overflows.
constexpr size_t kMaxDecodeStep = size_t(1) << 20;
constexpr unsigned int kBase64LineLength = 64;

std::atomic<uint64_t> g_default_max_decompressed{uint64_t(256) << 20};

size_t Available(const xmlParserInputBuffer* source) {
  return source != nullptr && source->buffer != nullptr ? xmlBufUse(source->buffer) : 0;
}

const unsigned char* Content(const xmlParserInputBuffer* source) {
  return reinterpret_cast<const unsigned char*>(xmlBufContent(source->buffer));
}

// XORs the bytes with the key's stream: byte i of the whole text gets
// key[i mod L] + (i div L), modulo 256. Position and pass count carry the
// stream over from one call to the next.
void ApplyKeystream(const unsigned char* in, unsigned char* out, size_t count, const std::string& key,
                    uint32_t keyLength, uint32_t& passCount, uint32_t& keyPosition) {
  for (size_t i = 0; i < count; ++i) {
    if (keyPosition >= keyLength) {
      ++passCount;
      keyPosition = 0;
    }
    const unsigned char mask = static_cast<unsigned char>(static_cast<unsigned char>(key[keyPosition]) + passCount);
    out[i] = static_cast<unsigned char>(in[i] ^ mask);
    ++keyPosition;
  }
}

uint32_t CheckedKeyLength(const void* stage, const std::string& key) {
  if (key.empty()) {
    QZ_LOG_THROW(stage, "The scramble key is empty", Error) {}
  }
  if (key.size() > std::numeric_limits<uint32_t>::max()) {
    QZ_LOG_THROW(stage, "The scramble key is too long", Error) {}
  }
  return static_cast<uint32_t>(key.size());
}

// Removes `count` consumed bytes from the front of the source's buffer.
void ShrinkSource(const void* stage, xmlParserInputBuffer* source, size_t count) {
  if (xmlBufShrink(source->buffer, count) != count) {
    QZ_LOG_THROW(stage, "Can not shrink the buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

void WriteToNext(const void* stage, xmlOutputBuffer* next, const unsigned char* data, unsigned int count) {
  if (xmlOutputBufferWrite(next, static_cast<int>(count), reinterpret_cast<const char*>(data)) < 0) {
    QZ_LOG_THROW(stage, "Can not write to the output buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

// Closes the next buffer, which writes out what it still holds; a failure
// there is the failure of the close that caused it.
void CloseNext(const void* stage, xmlOutputBuffer*& next) {
  if (next == nullptr) return;
  if (xmlOutputBufferClose(std::exchange(next, nullptr)) < 0) {
    QZ_LOG_THROW(stage, "Can not close the next output buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
  }
}

// Closes the next buffer after a failure, which goes on to the caller.
void CloseNextQuietly(xmlOutputBuffer*& next) {
  if (next != nullptr) xmlOutputBufferClose(std::exchange(next, nullptr));
}

void CompressedToNext(const void* stage, xmlOutputBuffer* next, const unsigned char* data, unsigned int count) {
  if (xmlOutputBufferWrite(next, static_cast<int>(count), reinterpret_cast<const char*>(data)) < 0) {
    QZ_LOG_THROW(stage, "Can not write to the next output buffer", Error) {}
  }
}

}  // namespace

// ---- Base64EncodeOutputBuffer ------------------------------------------------

Base64EncodeOutputBuffer::Base64EncodeOutputBuffer(xmlOutputBuffer* next)
    : m_next(next), m_encoder(kBase64LineLength) {}

Base64EncodeOutputBuffer::~Base64EncodeOutputBuffer() {
  try {
    Close();
  } catch (...) {
    // Logged where it failed; a destructor cannot report more.
  }
}

int Base64EncodeOutputBuffer::Write(const char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  const unsigned int count = static_cast<unsigned int>(length);
  m_text.Clear();
  m_text.Reserve(Base64Encoder::GetOutputLength(count, kBase64LineLength));
  const unsigned int made = m_encoder.Write(reinterpret_cast<const unsigned char*>(data), count,
                                            reinterpret_cast<char*>(m_text.GetData()), m_text.GetCapacity());
  m_text.Resize(made);
  if (made > 0) WriteToNext(this, m_next, m_text.GetData(), made);
  return length;
}

void Base64EncodeOutputBuffer::Close() {
  m_text.Clear();
  if (m_next == nullptr) return;
  try {
    m_text.Reserve(16);
    const unsigned int made = m_encoder.Flush(reinterpret_cast<char*>(m_text.GetData()), m_text.GetCapacity());
    if (made > 0) WriteToNext(this, m_next, m_text.GetData(), made);
  } catch (...) {
    m_text.Clear();
    CloseNextQuietly(m_next);
    throw;
  }
  m_text.Clear();
  CloseNext(this, m_next);
}

// ---- ScrambleOutputBuffer ----------------------------------------------------

ScrambleOutputBuffer::ScrambleOutputBuffer(xmlOutputBuffer* next, const std::string& key)
    : m_next(next), m_key(key), m_key_length(CheckedKeyLength(this, key)) {}

ScrambleOutputBuffer::~ScrambleOutputBuffer() { CloseNextQuietly(m_next); }

int ScrambleOutputBuffer::Write(const char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  const unsigned int count = static_cast<unsigned int>(length);
  m_work.Resize(count);
  ApplyKeystream(reinterpret_cast<const unsigned char*>(data), m_work.GetData(), count, m_key, m_key_length,
                 m_pass_count, m_key_position);
  WriteToNext(this, m_next, m_work.GetData(), count);
  return length;
}

void ScrambleOutputBuffer::Close() {
  m_work.Clear();
  m_key_position = 0;
  m_pass_count = 0;
  CloseNext(this, m_next);
}

// ---- CompressionOutputBuffer -------------------------------------------------

CompressionOutputBuffer::CompressionOutputBuffer(xmlOutputBuffer* next, int level)
    : m_next(next), m_compressor(level) {}

CompressionOutputBuffer::~CompressionOutputBuffer() {
  try {
    Close();
  } catch (...) {
    // Logged where it failed.
  }
}

int CompressionOutputBuffer::Write(const char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  const unsigned char* input = reinterpret_cast<const unsigned char*>(data);
  unsigned int remaining = static_cast<unsigned int>(length);
  while (remaining > 0) {
    unsigned int used = 0;
    unsigned int made = 0;
    m_compressor.Write(input, remaining, used, m_chunk, kChunkSize, made);
    // No progress at all would repeat forever (a finished stream takes nothing).
    if (used == 0 && made == 0) {
      QZ_LOG_THROW(this, "Can not compress, output buffer is too small", Error) {}
    }
    if (made > 0) CompressedToNext(this, m_next, m_chunk, made);
    input += used;
    remaining -= used;
  }
  return length;
}

void CompressionOutputBuffer::Close() {
  if (m_next == nullptr) return;
  try {
    for (;;) {
      unsigned int made = 0;
      const bool complete = m_compressor.Flush(m_chunk, kChunkSize, made);
      if (!complete && made == 0) {
        QZ_LOG_THROW(this, "Can not flush compressor, output buffer is too small", Error) {}
      }
      if (made > 0) CompressedToNext(this, m_next, m_chunk, made);
      if (complete) break;
    }
  } catch (...) {
    CloseNextQuietly(m_next);
    throw;
  }
  CloseNext(this, m_next);
}

// ---- Base64DecodeInputBuffer -------------------------------------------------

Base64DecodeInputBuffer::Base64DecodeInputBuffer(xmlParserInputBuffer* source) : m_source(source) {}

Base64DecodeInputBuffer::~Base64DecodeInputBuffer() = default;

int Base64DecodeInputBuffer::Read(char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  // A step may decode nothing (white space, a partial group): go on until
  // bytes are pending or the source has ended, as 0 would read as the end.
  while (m_pending.GetSize() == 0 && !m_end_of_input) {
    if (Available(m_source) < size_t(kRefillSize)) {
      const int read = xmlParserInputBufferRead(m_source, kRefillSize);
      if (read < 0) {
        QZ_LOG_THROW(this, "Can not read from the input buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
      }
      if (read == 0) m_end_of_input = true;
    }
    const size_t available = std::min(Available(m_source), kMaxDecodeStep);
    if (available > 0) {
      const unsigned int count = static_cast<unsigned int>(available);
      m_pending.Reserve(Base64Decoder::GetOutputLength(count));
      const unsigned int made = m_decoder.Write(reinterpret_cast<const char*>(Content(m_source)), count,
                                                m_pending.GetData(), m_pending.GetCapacity());
      m_pending.Resize(made);
      ShrinkSource(this, m_source, available);
    }
    if (m_end_of_input) {
      const unsigned int size = m_pending.GetSize();
      m_pending.Reserve(size + 16);
      const unsigned int made = m_decoder.Flush(m_pending.GetData() + size, m_pending.GetCapacity() - size);
      m_pending.Resize(size + made);
    }
  }
  const unsigned int count = std::min(static_cast<unsigned int>(length), m_pending.GetSize());
  if (count == 0) return 0;
  unsigned char* pending = m_pending.GetData();
  std::memcpy(data, pending, count);
  std::memmove(pending, pending + count, m_pending.GetSize() - count);
  m_pending.Resize(m_pending.GetSize() - count);
  return static_cast<int>(count);
}

// ---- ScrambleInputBuffer -----------------------------------------------------

ScrambleInputBuffer::ScrambleInputBuffer(xmlParserInputBuffer* source, const std::string& key)
    : m_source(source), m_key(key), m_key_length(CheckedKeyLength(this, key)) {}

ScrambleInputBuffer::~ScrambleInputBuffer() = default;

int ScrambleInputBuffer::Read(char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  if (Available(m_source) < size_t(kRefillSize)) {
    if (xmlParserInputBufferRead(m_source, kRefillSize) < 0) {
      QZ_LOG_THROW(this, "Can not read from input buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
    }
  }
  const size_t count = std::min(static_cast<size_t>(length), Available(m_source));
  if (count == 0) return 0;
  ApplyKeystream(Content(m_source), reinterpret_cast<unsigned char*>(data), count, m_key, m_key_length,
                 m_pass_count, m_key_position);
  ShrinkSource(this, m_source, count);
  return static_cast<int>(count);
}

// ---- DecompressionInputBuffer ------------------------------------------------

DecompressionInputBuffer::DecompressionInputBuffer(xmlParserInputBuffer* source, uint64_t maxOutput)
    : m_source(source), m_max_output(maxOutput) {}

DecompressionInputBuffer::~DecompressionInputBuffer() = default;

uint64_t DecompressionInputBuffer::GetDefaultMaxOutput() {
  return g_default_max_decompressed.load(std::memory_order_relaxed);
}

void DecompressionInputBuffer::SetDefaultMaxOutput(uint64_t maxOutput) {
  g_default_max_decompressed.store(maxOutput, std::memory_order_relaxed);
}

int DecompressionInputBuffer::Read(char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  const unsigned int room = static_cast<unsigned int>(length);
  // zlib may take input (its header, say) without producing anything; that is
  // not the end, so go on until bytes come out or the stream is complete.
  while (!m_complete) {
    if (!m_end_of_input && Available(m_source) < size_t(kRefillSize)) {
      const int read = xmlParserInputBufferRead(m_source, kRefillSize);
      if (read < 0) {
        QZ_LOG_THROW(this, "Can not read from input buffer", Error) { AddXmlErrorValues(log, xmlGetLastError()); }
      }
      if (read == 0) m_end_of_input = true;
    }
    unsigned int made = 0;
    const size_t available = Available(m_source);
    if (available > 0) {
      const unsigned int count =
          static_cast<unsigned int>(std::min<size_t>(available, std::numeric_limits<unsigned int>::max()));
      unsigned int used = 0;
      m_complete = m_decompressor.Write(Content(m_source), count, used, out, room, made);
      if (!m_complete && used == 0 && made == 0) {
        QZ_LOG_THROW(this, "Can not decompress, output buffer is too small", Error) {}
      }
      ShrinkSource(this, m_source, used);
    } else {
      m_complete = m_decompressor.Flush(out, room, made);
      if (!m_complete && made == 0) {
        QZ_LOG_THROW(this, "Can not finish decompression, output buffer is too small", Error) {}
      }
    }
    m_total_output += made;
    if (m_total_output > m_max_output) {
      QZ_LOG_THROW(this, "Decompressed content exceeds the limit of {Limit} bytes", Error) {
        log["Limit"] = static_cast<unsigned long long>(m_max_output);
      }
    }
    if (made > 0) return static_cast<int>(made);
  }
  return 0;
}

// ---- libxml2 callbacks -------------------------------------------------------

namespace {

int NullOutput() {
  try {
    QZ_LOG(nullptr, "the output buffer is 0", Error) {}
  } catch (...) {
  }
  return -1;
}

int NullInput() {
  try {
    QZ_LOG(nullptr, "the input buffer is 0", Error) {}
  } catch (...) {
  }
  return -1;
}

int NullStream() {
  try {
    QZ_LOG(nullptr, "the stream is 0", Error) {}
  } catch (...) {
  }
  return -1;
}

// Runs a stage operation for libxml2: its failure was logged where it was
// thrown, so the exception only becomes libxml2's -1.
template <class Work>
int Guarded(Work work) {
  try {
    return work();
  } catch (...) {
    return -1;
  }
}

// The same for a read, keeping the exception with the stage for its reader.
template <class Work>
int GuardedRead(XmlInputStage* stage, Work work) {
  try {
    return work();
  } catch (...) {
    stage->SetFailure(std::current_exception());
    return -1;
  }
}

}  // namespace

extern "C" {

int XmlOutputWriteToBase64EncodeCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] { return static_cast<Base64EncodeOutputBuffer*>(context)->Write(data, length); });
}

int XmlOutputCloseBase64EncodeCallback(void* context) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] {
    static_cast<Base64EncodeOutputBuffer*>(context)->Close();
    return 0;
  });
}

int XmlOutputWriteToScrambleCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] { return static_cast<ScrambleOutputBuffer*>(context)->Write(data, length); });
}

int XmlOutputCloseScrambleCallback(void* context) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] {
    static_cast<ScrambleOutputBuffer*>(context)->Close();
    return 0;
  });
}

int XmlOutputWriteToCompressionCallback(void* context, const char* data, int length) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] { return static_cast<CompressionOutputBuffer*>(context)->Write(data, length); });
}

int XmlOutputCloseCompressionCallback(void* context) {
  if (context == nullptr) return NullOutput();
  return Guarded([&] {
    static_cast<CompressionOutputBuffer*>(context)->Close();
    return 0;
  });
}

int XmlInputReadFromBase64DecodeCallback(void* context, char* data, int length) {
  if (context == nullptr) return NullInput();
  auto* stage = static_cast<Base64DecodeInputBuffer*>(context);
  return GuardedRead(stage, [&] { return stage->Read(data, length); });
}

int XmlInputCloseBase64DecodeCallback(void* context) {
  if (context == nullptr) return NullInput();
  static_cast<Base64DecodeInputBuffer*>(context)->DropPending();
  return 0;
}

int XmlInputReadFromScrambleCallback(void* context, char* data, int length) {
  if (context == nullptr) return NullInput();
  auto* stage = static_cast<ScrambleInputBuffer*>(context);
  return GuardedRead(stage, [&] { return stage->Read(data, length); });
}

int XmlInputCloseScrambleCallback(void* context) {
  if (context == nullptr) return NullInput();
  static_cast<ScrambleInputBuffer*>(context)->Reset();
  return 0;
}

int XmlInputReadFromDecompressionCallback(void* context, char* data, int length) {
  if (context == nullptr) return NullInput();
  auto* stage = static_cast<DecompressionInputBuffer*>(context);
  return GuardedRead(stage, [&] { return stage->Read(data, length); });
}

int XmlInputCloseDecompressionCallback(void* context) {
  if (context == nullptr) return NullInput();
  return 0;
}

int XmlInputReadFromStreamCallback(void* context, char* data, int length) {
  if (context == nullptr) return NullStream();
  if (data == nullptr || length <= 0) return 0;
  return Guarded([&] {
    std::istream* stream = static_cast<std::istream*>(context);
    stream->read(data, length);
    return static_cast<int>(stream->gcount());
  });
}

int XmlInputCloseStreamCallback(void* context) {
  if (context == nullptr) return NullStream();
  return Guarded([&] {
    // The buffer's own sync: std::istream::sync refuses a stream whose reads
    // reached its end, which every stream read to the end has.
    std::streambuf* buffer = static_cast<std::istream*>(context)->rdbuf();
    if (buffer != nullptr && buffer->pubsync() == 0) return 0;
    QZ_LOG(nullptr, "can't sync the stream", Error) {}
    return -1;
  });
}

}  // extern "C"

}  // namespace qz
