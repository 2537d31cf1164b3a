#include "qz_system/qz_compression.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_logging.h"

// The stream calls used here (checked initialisation, deflateBound) exist from
// zlib 1.2.3 on; the checked initialisation refuses a run-time zlib of another
// major version or stream layout than these headers.
static_assert(ZLIB_VERNUM >= 0x1230, "zlib 1.2.3 or later is required");

namespace qz {

namespace {

voidpf AllocateForZlib(voidpf, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<size_t>::max() / size) return Z_NULL;
  return QZMemoryFuncMalloc(size_t(items) * size);
}

void FreeForZlib(voidpf, voidpf block) { QZMemoryFuncFree(block); }

void PrepareStream(z_stream& stream) {
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = AllocateForZlib;
  stream.zfree = FreeForZlib;
  stream.opaque = Z_NULL;
}

const char* ZlibMessage(const z_stream& stream) { return stream.msg != nullptr ? stream.msg : "unknown error"; }

// zlib's fields are named for non-const input it never writes to.
Bytef* InputPointer(const unsigned char* input) { return const_cast<Bytef*>(input); }

// One deflate or inflate step over the given buffers; reports what it took
// and gave and returns zlib's code.
int Step(z_stream& stream, int (*step)(z_streamp, int), int flush, const unsigned char* input,
         unsigned int inputLength, unsigned int& consumed, unsigned char* output, unsigned int outputLength,
         unsigned int& produced) {
  const uLong totalIn = stream.total_in;
  const uLong totalOut = stream.total_out;
  stream.next_in = input ? InputPointer(input) : Z_NULL;
  stream.avail_in = inputLength;
  stream.next_out = output;
  stream.avail_out = outputLength;
  const int result = step(&stream, flush);
  consumed = static_cast<unsigned int>(stream.total_in - totalIn);
  produced = static_cast<unsigned int>(stream.total_out - totalOut);
  return result;
}

bool Failed(int result) { return result != Z_OK && result != Z_STREAM_END; }

}  // namespace

Compressor::~Compressor() { Shutdown(); }

void Compressor::Initialize() {
  if (m_open) return;
  PrepareStream(m_stream);
  if (deflateInit_(&m_stream, m_level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    QZ_LOG_THROW(this, "Can not initialize zlib for compression: '{msg}'", Error) { log["msg"] = ZlibMessage(m_stream); }
  }
  m_open = true;
}

void Compressor::Shutdown() {
  if (!m_open) return;
  deflateEnd(&m_stream);
  m_open = false;
}

bool Compressor::Write(const unsigned char* input, unsigned int inputLength, unsigned int& consumed,
                       unsigned char* output, unsigned int outputLength, unsigned int& produced) {
  Initialize();
  const int result = Step(m_stream, deflate, Z_NO_FLUSH, input, inputLength, consumed, output, outputLength, produced);
  if (Failed(result)) {
    QZ_LOG_THROW(this, "Can not compress: '{msg}'", Error) { log["msg"] = ZlibMessage(m_stream); }
  }
  return result == Z_STREAM_END;
}

bool Compressor::Flush(unsigned char* output, unsigned int outputLength, unsigned int& produced) {
  Initialize();
  unsigned int consumed = 0;
  const int result = Step(m_stream, deflate, Z_FINISH, nullptr, 0, consumed, output, outputLength, produced);
  if (Failed(result)) {
    QZ_LOG_THROW(this, "Can not flush compression buffers: '{msg}'", Error) { log["msg"] = ZlibMessage(m_stream); }
  }
  return result == Z_STREAM_END;
}

unsigned int Compressor::GetOutputLength(unsigned int inputLength) {
  Initialize();
  const uLong bound = deflateBound(&m_stream, inputLength);
  return bound > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                          : static_cast<unsigned int>(bound);
}

Decompressor::~Decompressor() { Shutdown(); }

void Decompressor::Initialize() {
  if (m_open) return;
  PrepareStream(m_stream);
  if (inflateInit_(&m_stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    QZ_LOG_THROW(this, "Can not initialize zlib for decompression: '{msg}'", Error) {
      log["msg"] = ZlibMessage(m_stream);
    }
  }
  m_open = true;
}

void Decompressor::Shutdown() {
  if (!m_open) return;
  inflateEnd(&m_stream);
  m_open = false;
}

bool Decompressor::Write(const unsigned char* input, unsigned int inputLength, unsigned int& consumed,
                         unsigned char* output, unsigned int outputLength, unsigned int& produced) {
  Initialize();
  const int result = Step(m_stream, inflate, Z_NO_FLUSH, input, inputLength, consumed, output, outputLength, produced);
  if (Failed(result)) {
    QZ_LOG_THROW(this, "Can not decompress: '{msg}'", Error) { log["msg"] = ZlibMessage(m_stream); }
  }
  return result == Z_STREAM_END;
}

bool Decompressor::Flush(unsigned char* output, unsigned int outputLength, unsigned int& produced) {
  Initialize();
  unsigned int consumed = 0;
  const int result = Step(m_stream, inflate, Z_FINISH, nullptr, 0, consumed, output, outputLength, produced);
  if (Failed(result)) {
    QZ_LOG_THROW(this, "Can not flush decompression buffers: '{msg}'", Error) { log["msg"] = ZlibMessage(m_stream); }
  }
  return result == Z_STREAM_END;
}

}  // namespace qz
