#ifndef QZ_SYSTEM_QZ_XML_ENCODINGS_H
#define QZ_SYSTEM_QZ_XML_ENCODINGS_H

// The layers of encoded XML content and the libxml2 callbacks that drive them.
// Writing, the text passes compression (one zlib stream), scrambling and Base64
// (lines of 64 characters) in that order, each layer optional; reading undoes
// them from the outside in. Each stage is the context of one libxml2 output
// buffer (writer side) or parser input buffer (reader side) and passes bytes on
// to the next buffer toward the sink, or pulls them from the previous one toward
// the source. The writer and reader contexts make, chain and own the stages.
//
// Scrambling XORs the bytes with a keystream derived from the key. It hides the
// text from casual reading only; it is not encryption and protects nothing from
// anyone who has the algorithm. An empty key is refused.
//
// Stage operations log and throw qz::ExceptionType on failure; the callbacks
// catch everything and answer libxml2 with -1, so no exception crosses libxml2.
// A stage belongs to one context and one thread; nothing here takes a lock.

#include <libxml/xmlIO.h>

#include <cstdint>
#include <exception>
#include <istream>
#include <string>

#include "qz_system/qz_base64.h"
#include "qz_system/qz_compression.h"
#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// ---- Writer side: each Write takes all `length` bytes (0 for null data or a
// zero length) and passes what it produced to `next`. Close passes the rest on,
// then closes `next` (xmlOutputBufferClose) and forgets it; closing again, and
// the destructor after a close, do nothing more. The destructor closes what is
// still open and never throws.

class QZ_SYSTEM_EXPORT Base64EncodeOutputBuffer {
 public:
  explicit Base64EncodeOutputBuffer(xmlOutputBuffer* next);
  Base64EncodeOutputBuffer(const Base64EncodeOutputBuffer&) = delete;
  Base64EncodeOutputBuffer& operator=(const Base64EncodeOutputBuffer&) = delete;
  virtual ~Base64EncodeOutputBuffer();

  int Write(const char* data, int length);
  // Writes the last group with its padding.
  void Close();

 private:
  xmlOutputBuffer* m_next;
  Base64Encoder m_encoder;
  WritableRawBuffer<unsigned char, unsigned int> m_text;
};

class QZ_SYSTEM_EXPORT ScrambleOutputBuffer {
 public:
  // Throws when the key is empty; `next` then stays the caller's to close.
  ScrambleOutputBuffer(xmlOutputBuffer* next, const std::string& key);
  ScrambleOutputBuffer(const ScrambleOutputBuffer&) = delete;
  ScrambleOutputBuffer& operator=(const ScrambleOutputBuffer&) = delete;
  virtual ~ScrambleOutputBuffer();

  // Scrambles a copy; the caller's bytes stay as they are. The keystream goes
  // on across calls, so any split of the text gives the same bytes.
  int Write(const char* data, int length);
  // Also starts the keystream over.
  void Close();

 private:
  xmlOutputBuffer* m_next;
  std::string m_key;
  uint32_t m_key_length;
  uint32_t m_pass_count = 0;
  uint32_t m_key_position = 0;
  WritableRawBuffer<unsigned char, unsigned int> m_work;
};

class QZ_SYSTEM_EXPORT CompressionOutputBuffer {
 public:
  // level: zlib's level; one it refuses makes the first Write fail.
  CompressionOutputBuffer(xmlOutputBuffer* next, int level);
  CompressionOutputBuffer(const CompressionOutputBuffer&) = delete;
  CompressionOutputBuffer& operator=(const CompressionOutputBuffer&) = delete;
  virtual ~CompressionOutputBuffer();

  // zlib may hold bytes back until its buffers fill or Close.
  int Write(const char* data, int length);
  // Finishes the zlib stream.
  void Close();

 private:
  static constexpr unsigned int kChunkSize = 1024;

  xmlOutputBuffer* m_next;
  Compressor m_compressor;
  unsigned char m_chunk[kChunkSize];
};

// ---- Reader side: Read puts at most `length` bytes into `data` and returns
// how many, 0 only at the end of the content (or for null data or a zero
// length). The source is not owned: the reader context frees it.
//
// libxml2 sees a failing read only as -1 (and may go on to report a syntax
// error of its own), so the read callbacks keep what the stage threw; the
// reader context throws that instead.
class QZ_SYSTEM_EXPORT XmlInputStage {
 public:
  virtual ~XmlInputStage() = default;
  // The exception of the first failed read through a callback; null if none.
  std::exception_ptr GetFailure() const { return m_failure; }
  void SetFailure(std::exception_ptr failure) {
    if (!m_failure) m_failure = failure;
  }

 private:
  std::exception_ptr m_failure;
};

class QZ_SYSTEM_EXPORT Base64DecodeInputBuffer : public XmlInputStage {
 public:
  explicit Base64DecodeInputBuffer(xmlParserInputBuffer* source);
  Base64DecodeInputBuffer(const Base64DecodeInputBuffer&) = delete;
  Base64DecodeInputBuffer& operator=(const Base64DecodeInputBuffer&) = delete;
  ~Base64DecodeInputBuffer() override;

  // Tab, line feed, carriage return and space between characters are ignored;
  // any other character outside the alphabet, or an incomplete last group, fails.
  int Read(char* data, int length);
  // Drops the decoded bytes not handed out yet.
  void DropPending() { m_pending.Clear(); }

 private:
  xmlParserInputBuffer* m_source;
  Base64Decoder m_decoder;
  bool m_end_of_input = false;
  WritableRawBuffer<unsigned char, unsigned int> m_pending;
};

class QZ_SYSTEM_EXPORT ScrambleInputBuffer : public XmlInputStage {
 public:
  // Throws when the key is empty.
  ScrambleInputBuffer(xmlParserInputBuffer* source, const std::string& key);
  ScrambleInputBuffer(const ScrambleInputBuffer&) = delete;
  ScrambleInputBuffer& operator=(const ScrambleInputBuffer&) = delete;
  ~ScrambleInputBuffer() override;

  int Read(char* data, int length);
  // Starts the keystream over.
  void Reset() { m_pass_count = m_key_position = 0; }

 private:
  xmlParserInputBuffer* m_source;
  std::string m_key;
  uint32_t m_key_length;
  uint32_t m_pass_count = 0;
  uint32_t m_key_position = 0;
};

class QZ_SYSTEM_EXPORT DecompressionInputBuffer : public XmlInputStage {
 public:
  // Decompressed content larger than `maxOutput` bytes fails, so that a small
  // compressed document cannot expand without bound.
  explicit DecompressionInputBuffer(xmlParserInputBuffer* source, uint64_t maxOutput = GetDefaultMaxOutput());
  DecompressionInputBuffer(const DecompressionInputBuffer&) = delete;
  DecompressionInputBuffer& operator=(const DecompressionInputBuffer&) = delete;
  ~DecompressionInputBuffer() override;

  // Fails on corrupt or truncated data and past the output limit; bytes after
  // the end of the zlib stream are ignored.
  int Read(char* data, int length);

  // The limit of stages made without one: 256 MiB unless a program sets
  // another. Any thread may read or set it.
  static uint64_t GetDefaultMaxOutput();
  static void SetDefaultMaxOutput(uint64_t maxOutput);

 private:
  xmlParserInputBuffer* m_source;
  Decompressor m_decompressor;
  bool m_end_of_input = false;
  bool m_complete = false;
  uint64_t m_max_output;
  uint64_t m_total_output = 0;
};

// ---- libxml2 callbacks. The context is the stage (for the stream callbacks a
// std::istream). A write callback returns the bytes taken, a read callback the
// bytes read (0 at the end), a close callback 0; each returns -1 on failure,
// after the failure was logged. A null context is logged and answered with -1.

extern "C" {
QZ_SYSTEM_EXPORT int XmlOutputWriteToBase64EncodeCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseBase64EncodeCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToScrambleCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseScrambleCallback(void* context);
QZ_SYSTEM_EXPORT int XmlOutputWriteToCompressionCallback(void* context, const char* data, int length);
QZ_SYSTEM_EXPORT int XmlOutputCloseCompressionCallback(void* context);

QZ_SYSTEM_EXPORT int XmlInputReadFromBase64DecodeCallback(void* context, char* data, int length);
QZ_SYSTEM_EXPORT int XmlInputCloseBase64DecodeCallback(void* context);
QZ_SYSTEM_EXPORT int XmlInputReadFromScrambleCallback(void* context, char* data, int length);
QZ_SYSTEM_EXPORT int XmlInputCloseScrambleCallback(void* context);
QZ_SYSTEM_EXPORT int XmlInputReadFromDecompressionCallback(void* context, char* data, int length);
QZ_SYSTEM_EXPORT int XmlInputCloseDecompressionCallback(void* context);

// Reads from a std::istream: up to `length` bytes, fewer at its end, then 0.
QZ_SYSTEM_EXPORT int XmlInputReadFromStreamCallback(void* context, char* data, int length);
// Syncs the stream; logs "can't sync the stream" and returns -1 when that fails.
QZ_SYSTEM_EXPORT int XmlInputCloseStreamCallback(void* context);
}

}  // namespace qz

#endif
