#ifndef QZ_SYSTEM_QZ_COMPRESSION_H
#define QZ_SYSTEM_QZ_COMPRESSION_H

// zlib streams (zlib header, deflate data, checksum) compressed and
// decompressed in pieces between the caller's buffers. Each call reports how
// much input it consumed and output it produced; zlib reads and writes the
// caller's memory directly. The stream opens on first use and stays open until
// the object is destroyed. A zlib failure is logged and thrown as
// qz::ExceptionType with zlib's message as "msg"; the counts are then not set.
//
// One object serves one stream and one thread at a time. Not copyable.

#include <zlib.h>

#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT Compressor {
 public:
  // level: zlib's 0 to 9 or -1; a level zlib refuses fails on first use.
  explicit Compressor(int level = 6) : m_level(level) {}
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  virtual ~Compressor();

  // Compresses as much of the input as the output space takes; the caller
  // passes the rest again with new space. Returns true at the end of the stream.
  bool Write(const unsigned char* input, unsigned int inputLength, unsigned int& consumed, unsigned char* output,
             unsigned int outputLength, unsigned int& produced);
  // Finishes the stream; false when the output space ran out first (call again
  // with new space), true once the stream is complete.
  bool Flush(unsigned char* output, unsigned int outputLength, unsigned int& produced);
  // zlib's bound of the compressed size of `inputLength` bytes (at most
  // 0xFFFFFFFF); opens the stream.
  unsigned int GetOutputLength(unsigned int inputLength);

 private:
  void Initialize();
  void Shutdown();

  z_stream m_stream{};
  int m_level;
  bool m_open = false;
};

class QZ_SYSTEM_EXPORT Decompressor {
 public:
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  virtual ~Decompressor();

  // Decompresses as much as the output space takes; returns true with the call
  // that reaches the end of the compressed data (bytes after it are left
  // unconsumed). Corrupt data fails.
  bool Write(const unsigned char* input, unsigned int inputLength, unsigned int& consumed, unsigned char* output,
             unsigned int outputLength, unsigned int& produced);
  // True when the end of the compressed data has been reached; fails before it.
  bool Flush(unsigned char* output, unsigned int outputLength, unsigned int& produced);

 private:
  void Initialize();
  void Shutdown();

  z_stream m_stream{};
  bool m_open = false;
};

}  // namespace qz

#endif
