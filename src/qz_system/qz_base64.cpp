#include "qz_system/qz_base64.h"

#include <array>
#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding table: the 6-bit value, or one of these marks.
constexpr signed char kInvalid = -1;
constexpr signed char kSpace = -2;
constexpr signed char kPad = -3;

constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  table['\t'] = table['\n'] = table['\r'] = table[' '] = kSpace;
  table['='] = kPad;
  return table;
}
constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();

// Writes one character (after a line feed when the line is full), keeping a
// byte free behind it; returns the position after it.
unsigned int PutChar(const Base64Encoder* encoder, char* output, unsigned int outputLength, unsigned int position,
                     char c, unsigned int lineLength, unsigned int& lineCount) {
  if (lineLength != 0 && lineCount >= lineLength) {
    if (position + 1 >= outputLength) {
      QZ_LOG_THROW(encoder, "Output buffer is too small", Error) {}
    }
    output[position++] = '\n';
    lineCount = 0;
  }
  if (position + 1 >= outputLength) {
    QZ_LOG_THROW(encoder, "Output buffer is too small", Error) {}
  }
  output[position++] = c;
  ++lineCount;
  return position;
}

unsigned int PutByte(const Base64Decoder* decoder, unsigned char* output, unsigned int outputLength,
                     unsigned int position, unsigned char byte) {
  if (position + 1 >= outputLength) {
    QZ_LOG_THROW(decoder, "Base64 decode output buffer is too small", Error) {}
  }
  output[position] = byte;
  return position + 1;
}

}  // namespace

unsigned int Base64Encoder::Write(const unsigned char* data, unsigned int length, char* output,
                                  unsigned int outputLength) {
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  unsigned int position = 0;
  const auto encodePending = [&] {
    const unsigned char b0 = m_pending[0], b1 = m_pending[1], b2 = m_pending[2];
    const char chars[4] = {kAlphabet[b0 >> 2], kAlphabet[((b0 & 3) << 4) | (b1 >> 4)],
                           kAlphabet[((b1 & 15) << 2) | (b2 >> 6)], kAlphabet[b2 & 63]};
    for (char c : chars) position = PutChar(this, output, outputLength, position, c, m_line_length, m_line_count);
    m_pending_count = 0;
  };

  if (m_pending_count != 0) {
    while (m_pending_count < 3 && p != end) m_pending[m_pending_count++] = *p++;
    if (m_pending_count == 3) encodePending();
  }
  while (end - p >= 3) {
    // Whole groups that fit the line and the buffer go straight out; the others
    // take the character-by-character path with its line breaks and checks.
    const bool lineFits = m_line_length == 0 || m_line_count + 4 <= m_line_length;
    if (lineFits && position + 4 < outputLength) {
      const unsigned char b0 = p[0], b1 = p[1], b2 = p[2];
      char* out = output + position;
      out[0] = kAlphabet[b0 >> 2];
      out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
      out[2] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
      out[3] = kAlphabet[b2 & 63];
      position += 4;
      m_line_count += 4;
      p += 3;
      continue;
    }
    m_pending[0] = *p++;
    m_pending[1] = *p++;
    m_pending[2] = *p++;
    m_pending_count = 3;
    encodePending();
  }
  while (p != end && m_pending_count < 3) m_pending[m_pending_count++] = *p++;
  return position;
}

unsigned int Base64Encoder::Flush(char* output, unsigned int outputLength) {
  unsigned int position = 0;
  if (m_pending_count != 0) {
    const unsigned char b0 = m_pending[0];
    const unsigned char b1 = m_pending_count == 2 ? m_pending[1] : 0;
    const char chars[4] = {kAlphabet[b0 >> 2], kAlphabet[((b0 & 3) << 4) | (b1 >> 4)],
                           m_pending_count == 2 ? kAlphabet[(b1 & 15) << 2] : '=', '='};
    for (char c : chars) position = PutChar(this, output, outputLength, position, c, m_line_length, m_line_count);
    m_pending_count = 0;
  }
  if (outputLength < position + 1) {
    QZ_LOG_THROW(this, QZ_GENERIC_BUFFER_IS_TOO_SMALL, Error) { log["Size"] = outputLength; }
  }
  output[position] = '\0';
  return position;
}

unsigned int Base64Encoder::GetOutputLength(unsigned int length, unsigned int lineLength) {
  if (lineLength == 0) return (4 * length) / 3 + 5;
  return (4 * length) / 3 + 2 * (length / lineLength) + 7;
}

unsigned int Base64Encoder::Encode(const unsigned char* data, unsigned int length, char* output,
                                   unsigned int outputLength, unsigned int lineLength) {
  Base64Encoder encoder(lineLength);
  const unsigned int written = encoder.Write(data, length, output, outputLength);
  return written + encoder.Flush(output + written, outputLength - written);
}

std::string Base64Encoder::Encode(const unsigned char* data, unsigned int length, unsigned int lineLength) {
  const unsigned int size = GetOutputLength(length, lineLength);
  std::string text(size, '\0');  // the string keeps its own byte for the NUL
  text.resize(Encode(data, length, text.data(), size, lineLength));
  return text;
}

unsigned int Base64Decoder::Write(const char* text, unsigned int length, unsigned char* output,
                                  unsigned int outputLength) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  unsigned int position = 0;
  unsigned int i = 0;
  while (i < length) {
    // Whole groups of four alphabet characters decode straight into the output
    // while there is room; anything else goes one character at a time.
    if (m_pending_count == 0 && m_padding_count == 0) {
      while (length - i >= 4 && position + 3 < outputLength) {
        const int s0 = kDecode[in[i]], s1 = kDecode[in[i + 1]], s2 = kDecode[in[i + 2]], s3 = kDecode[in[i + 3]];
        if ((s0 | s1 | s2 | s3) < 0) break;
        output[position] = static_cast<unsigned char>((s0 << 2) | (s1 >> 4));
        output[position + 1] = static_cast<unsigned char>((s1 << 4) | (s2 >> 2));
        output[position + 2] = static_cast<unsigned char>((s2 << 6) | s3);
        position += 3;
        i += 4;
      }
      if (i == length) break;
    }

    const unsigned char c = in[i];
    const signed char value = kDecode[c];
    if (value == kSpace) {
      ++i;
      continue;
    }
    if (m_padding_count < 2 && value == kPad) {
      m_pending[m_pending_count++] = 0;
      ++m_padding_count;
    } else if (m_padding_count > 0) {
      QZ_LOG_THROW(this, "Bad character '{Char}' found in base64 string at position '{Pos}'.", Error) {
        log["Char"] = static_cast<char>(c);
        log["Pos"] = i;
      }
    } else if (value < 0) {
      QZ_LOG_THROW(this, "Bad character '{Char}' in base64 input", Error) { log["Char"] = static_cast<char>(c); }
    } else {
      m_pending[m_pending_count++] = static_cast<unsigned char>(value);
    }
    ++i;

    if (m_pending_count == 4) {
      const unsigned char s0 = m_pending[0], s1 = m_pending[1], s2 = m_pending[2], s3 = m_pending[3];
      const unsigned char bytes[3] = {static_cast<unsigned char>((s0 << 2) | (s1 >> 4)),
                                      static_cast<unsigned char>((s1 << 4) | (s2 >> 2)),
                                      static_cast<unsigned char>((s2 << 6) | s3)};
      // A padded group holds one byte per "=" less than a full one.
      const unsigned int count = 3 - m_padding_count;
      for (unsigned int k = 0; k < count; ++k) position = PutByte(this, output, outputLength, position, bytes[k]);
      m_pending_count = 0;
    }
  }
  return position;
}

unsigned int Base64Decoder::Flush(unsigned char*, unsigned int) {
  if (m_pending_count == 0) return 0;
  // The characters of the incomplete group; any "=" among them are its last ones.
  const unsigned int pads = m_padding_count < m_pending_count ? m_padding_count : m_pending_count;
  std::string group;
  for (unsigned int k = 0; k < m_pending_count; ++k) group += k < m_pending_count - pads ? kAlphabet[m_pending[k]] : '=';
  QZ_LOG_THROW(this, "Bad base64 string '{String}'.", Error) { log["String"] = group; }
  QZ_UNREACHABLE();
}

unsigned int Base64Decoder::GetOutputLength(unsigned int length) { return (3 * length) / 4 + 8; }

unsigned int Base64Decoder::Decode(const char* text, unsigned char* output, unsigned int outputLength) {
  Base64Decoder decoder;
  const unsigned int written =
      decoder.Write(text, static_cast<unsigned int>(std::strlen(text)), output, outputLength);
  return written + decoder.Flush(output + written, outputLength - written);
}

void Base64Decoder::Decode(const char* text, WritableRawBuffer<unsigned char, unsigned int>& buffer) {
  const auto length = static_cast<unsigned int>(std::strlen(text));
  const unsigned int need = GetOutputLength(length);
  const unsigned int size = buffer.GetSize();
  if (size + need < size) {  // beyond what a 32-bit buffer can hold
    QZ_LOG_THROW(nullptr, "Base64 decode output buffer is too small", Error) {}
  }
  buffer.Reserve(size + need);
  Base64Decoder decoder;
  unsigned char* output = buffer.GetData() + size;
  const unsigned int written = decoder.Write(text, length, output, need);
  decoder.Flush(output + written, need - written);
  buffer.Resize(size + written);
}

void Base64Decoder::Decode(const std::string& text, WritableRawBuffer<unsigned char, unsigned int>& buffer) {
  Decode(text.c_str(), buffer);
}

}  // namespace qz
