#ifndef QZ_SYSTEM_QZ_BASE64_H
#define QZ_SYSTEM_QZ_BASE64_H

// Base64 (RFC 4648 alphabet, "=" padding) as a stream or in one call, with
// optional line breaks of a single line feed. Output goes into the caller's
// buffer; running out of room is logged and thrown as qz::ExceptionType, never
// truncated, and what was written before the failure stays. Every writing call
// needs one byte free behind what it writes (where the encoder's NUL goes).
//
// An object serves one text and one thread; the static forms use a local
// object and may run on many threads at once.

#include <string>

#include "qz_system/qz_raw_buffer.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT Base64Encoder {
 public:
  // lineLength: characters per line, 0 for one line. A line feed comes before
  // the first character of each further line, never at the end of the text.
  explicit Base64Encoder(unsigned int lineLength = 0) : m_line_length(lineLength) {}
  virtual ~Base64Encoder() = default;

  // Encodes the complete groups of three bytes (the rest stays pending) at the
  // start of `output`; returns the characters written, without a NUL.
  unsigned int Write(const unsigned char* data, unsigned int length, char* output, unsigned int outputLength);
  // Encodes the pending bytes with padding, then writes a NUL; returns the
  // characters written before the NUL. The current line goes on after a Flush.
  unsigned int Flush(char* output, unsigned int outputLength);

  // A size, NUL included, with which encoding `length` bytes in one go has room.
  // 32-bit arithmetic: inputs of 1 GiB and more give too small a size (the
  // encoding then fails rather than overrun).
  static unsigned int GetOutputLength(unsigned int length, unsigned int lineLength);
  // Write and Flush of a local encoder; the text is NUL-terminated. Returns its length.
  static unsigned int Encode(const unsigned char* data, unsigned int length, char* output, unsigned int outputLength,
                             unsigned int lineLength);
  static std::string Encode(const unsigned char* data, unsigned int length, unsigned int lineLength);

 private:
  unsigned int m_line_length;
  unsigned char m_pending[3] = {};
  unsigned int m_pending_count = 0;
  unsigned int m_line_count = 0;
};

class QZ_SYSTEM_EXPORT Base64Decoder {
 public:
  Base64Decoder() = default;
  virtual ~Base64Decoder() = default;

  // Decodes the text at the start of `output`, skipping tabs, line feeds,
  // carriage returns and spaces; returns the bytes written. Up to three
  // characters of an incomplete group stay pending. After "=" only one more "="
  // and white space are accepted: a decoder reads one Base64 text.
  unsigned int Write(const char* text, unsigned int length, unsigned char* output, unsigned int outputLength);
  // Returns 0; fails when an incomplete group is pending (the message's String
  // is that group's characters).
  unsigned int Flush(unsigned char* output, unsigned int outputLength);

  // A size with which decoding `length` characters has room (32-bit arithmetic).
  static unsigned int GetOutputLength(unsigned int length);
  // Decodes a NUL-terminated text; returns the bytes written.
  static unsigned int Decode(const char* text, unsigned char* output, unsigned int outputLength);
  // Append the decoded bytes to `buffer`, growing it first by
  // GetOutputLength(text length); the size grows by the bytes decoded. A
  // failure leaves the size as it was. The string form stops at an embedded NUL.
  static void Decode(const char* text, WritableRawBuffer<unsigned char, unsigned int>& buffer);
  static void Decode(const std::string& text, WritableRawBuffer<unsigned char, unsigned int>& buffer);

 private:
  unsigned char m_pending[4] = {};
  unsigned int m_pending_count = 0;
  unsigned int m_padding_count = 0;
};

}  // namespace qz

#endif
