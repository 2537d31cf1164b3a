#ifndef QZ_SYSTEM_QZ_MSG_ENVELOPE_H
#define QZ_SYSTEM_QZ_MSG_ENVELOPE_H

// The binary envelope in which a message crosses a process boundary:
//
//   offset 0           4 bytes  magic number of the kind (four equal bytes)
//   offset 4           4 bytes  length of the whole envelope, 12 + body size
//   offset 8           body     written and read by the message kind itself
//   offset length - 4  4 bytes  the magic number again
//
// Every number in envelopes and bodies is big-endian. Envelopes follow each
// other without separators. A reader accepts lengths from 12 up to 12 plus
// Message::GetMaxMessageSize(). The operations are Message::MakeEnvelope,
// Message::ReadFromEnvelope and the SerializeBody/DeserializeBody family
// (qz_message.h); this header adds the byte-order helpers and brings in the
// message, bundle and processor declarations.

#include <cstdint>

#include "qz_system/qz_message.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_msg_processor.h"

namespace qz {

// Byte-order helpers for unaligned big-endian fields. The caller guarantees
// the bytes exist.
inline void WriteBigEndian32(unsigned char* to, uint32_t value) {
  to[0] = static_cast<unsigned char>(value >> 24);
  to[1] = static_cast<unsigned char>(value >> 16);
  to[2] = static_cast<unsigned char>(value >> 8);
  to[3] = static_cast<unsigned char>(value);
}
inline void WriteBigEndian64(unsigned char* to, uint64_t value) {
  WriteBigEndian32(to, static_cast<uint32_t>(value >> 32));
  WriteBigEndian32(to + 4, static_cast<uint32_t>(value));
}
inline uint32_t ReadBigEndian32(const unsigned char* from) {
  return (uint32_t(from[0]) << 24) | (uint32_t(from[1]) << 16) | (uint32_t(from[2]) << 8) | uint32_t(from[3]);
}
inline uint64_t ReadBigEndian64(const unsigned char* from) {
  return (uint64_t(ReadBigEndian32(from)) << 32) | ReadBigEndian32(from + 4);
}

// The length field's offset and the fixed bytes around a body.
constexpr unsigned int kEnvelopeHeaderSize = 8;
constexpr unsigned int kEnvelopeOverhead = 12;

}  // namespace qz

#endif
