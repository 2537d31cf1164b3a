#include "qz_system/qz_msg_parser_bin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

// Bodies up to this size get their whole room at once; larger ones (possible
// only with the size limit turned off) grow as their bytes arrive.
constexpr uint32_t kMaxBodyReserve = 64u << 20;

// A magic as the little-endian number of its four bytes (the form the
// messages show; every magic of the system reads the same either way).
uint32_t MagicOf(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// The length of the envelope at `at` when all of it lies within `left` bytes
// (at least the overhead), keeps within `maximum` (0: no limit) and ends with
// its magic; 0 otherwise.
inline uint32_t WholeEnvelopeLength(const unsigned char* at, unsigned int left, unsigned int maximum) {
  const uint32_t length = ReadBigEndian32(at + 4);
  if (length >= kEnvelopeOverhead && length <= left && (maximum == 0 || length - kEnvelopeOverhead <= maximum) &&
      std::memcmp(at, at + length - 4, 4) == 0) {
    return length;
  }
  return 0;
}

[[noreturn]] void ThrowBadParam(const std::string& name, const std::string& value, const std::string& reason) {
  QZ_LOG_THROW(nullptr, "Error reading parser parameter. Name {name}, Value {value}, Reason {reason}.", Error) {
    log["name"] = name;
    log["value"] = value;
    log["reason"] = reason;
  }
  QZ_UNREACHABLE();
}

}  // namespace

// ---- ParamReader

bool ParamReader::ReadParam(const Params& params, const std::string& name, std::string& value) {
  auto it = params.find(name);
  if (it == params.end()) return false;
  value.assign(it->second.c_str());  // up to the first NUL
  return true;
}

bool ParamReader::ReadParam(const Params& params, const std::string& name, bool& value) {
  auto it = params.find(name);
  if (it == params.end()) return false;
  if (!ParseBooleanFromStringNoThrow(it->second, value)) {
    ThrowBadParam(name, it->second,
                  "The value '" + std::string(it->second.c_str()) + "' is not expected for type 'bool'");
  }
  return true;
}

// ---- MessageStreamParser_Native

MessageStreamParser_Native::MessageStreamParser_Native() = default;

MessageStreamParser_Native::~MessageStreamParser_Native() = default;

void MessageStreamParser_Native::Open(const std::map<std::string, std::string>& options,
                                      PtrView<const ControlMessage> descriptor, PtrView<NetBufferPool> pool) {
  if (m_opened) return;
  std::string source;
  ReadParam(options, "Parser_Source", source);
  m_source = source;
  m_pool = Ptr<NetBufferPool>(pool);
  if (m_pool) m_body = m_pool->GetBuffer();
  m_descriptor = Ptr<const ControlMessage>(descriptor);
  m_position = 0;
  ClearEnvelope();
  m_broken = Broken::None;
  m_opened = true;
}

void MessageStreamParser_Native::ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                                                         MessageAndPositionList& out) {
  MessageAndPositionListStorage storage(out, *this);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_Native::ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) {
  MessageListStorage storage(out);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_Native::FlushWithPositions(MessageAndPositionList&) {
  ReportRefusals();
  ClearEnvelope();
  m_broken = Broken::None;
}

void MessageStreamParser_Native::Flush(MessageList&) {
  ReportRefusals();
  ClearEnvelope();
  m_broken = Broken::None;
}

void MessageStreamParser_Native::Reset(const Status& status) {
  ReportRefusals();
  m_position = status.m_offset;
  ClearEnvelope();
  m_broken = Broken::None;
  if (status.m_offset == 0) {
    m_state = State_AwaitingDescriptor;
    m_dead_logged = false;
  }
}

void MessageStreamParser_Native::RefuseAgain() {
  ++m_refusals;
  throw m_refusal;
}

void MessageStreamParser_Native::ReportRefusals() {
  if (m_refusals == 0) return;
  const uint64_t count = m_refusals;
  m_refusals = 0;
  QZ_LOG(this, "{count} more chunks of the broken stream '{source}' were refused", Error) {
    log["count"] = count;
    log["source"] = m_source;
  }
}

MessageStreamParser::Status MessageStreamParser_Native::GetStatus() const {
  Status status;
  status.m_offset = m_position;
  return status;
}

void MessageStreamParser_Native::ClearEnvelope() {
  m_magic_fill = 0;
  m_length_fill = 0;
  m_end_fill = 0;
  m_body_length = 0;
  m_body_fill = 0;
  if (m_body) m_body->Clear();
}

bool MessageStreamParser_Native::FillField(unsigned char* field, unsigned int& fill, const unsigned char*& data,
                                           unsigned int& count) {
  const unsigned int take = std::min(4 - fill, count);
  std::memcpy(field + fill, data, take);
  fill += take;
  data += take;
  count -= take;
  m_position += take;
  return fill == 4;
}

void MessageStreamParser_Native::TakeLength(uint32_t length) {
  m_body_length = length - kEnvelopeOverhead;  // wraps below 12: caught as too long
  const unsigned int maximum = Message::GetMaxMessageSize();
  if (maximum != 0 && m_body_length > maximum) {
    m_broken = Broken::TooLong;
    m_broken_length = m_body_length;
    ThrowBroken();
  }
  if (length < kEnvelopeOverhead) {
    m_broken = Broken::TooShort;
    m_broken_length = length;
    ThrowBroken();
  }
}

void MessageStreamParser_Native::ThrowBroken() {
  try {
    LogBroken();
  } catch (const ExceptionType& e) {
    // Thrown again, unlogged, for every chunk until Flush or Reset.
    m_refusal = e;
    throw;
  }
}

void MessageStreamParser_Native::LogBroken() {
  switch (m_broken) {
    case Broken::TooLong:
      QZ_LOG_THROW(
          this, "Invalid envelope: too long. Length is {length}, maximum allowed length is {maxlength} for '{source}'",
          Error) {
        log["length"] = m_broken_length;
        log["maxlength"] = Message::GetMaxMessageSize();
        log["source"] = m_source;
      }
      break;
    case Broken::TooShort:
      QZ_LOG_THROW(this, "Invalid envelope: too short. Length is {length}, minimum allowed length is 12 for '{source}'",
                   Error) {
        log["length"] = m_broken_length;
        log["source"] = m_source;
      }
      break;
    case Broken::MagicMismatch:
    case Broken::None:
      break;
  }
  QZ_LOG_THROW(this, "Invalid envelope: magic numbers don't match for '{source}'", Error) { log["source"] = m_source; }
  QZ_UNREACHABLE();
}

template <class Storage>
void MessageStreamParser_Native::ParseInternal(const unsigned char* data, unsigned int count, Storage& out) {
  out.Reserve(size_t(m_count_estimator.GetEstimate()) + 4);
  if (count != 0 && m_broken != Broken::None) RefuseAgain();
  const unsigned int maximum = Message::GetMaxMessageSize();

  while (count != 0) {
    // Whole envelopes are read in place, without touching the field buffers.
    if (m_magic_fill == 0 && count >= kEnvelopeOverhead) {
      if (m_state == State_Running && ReadWholeTuples(data, count, maximum, out)) continue;
      if (const uint32_t length = WholeEnvelopeLength(data, count, maximum)) {
        m_position += length;
        Dispatch(MagicOf(data), data + kEnvelopeHeaderSize, length - kEnvelopeOverhead, out);
        data += length;
        count -= length;
        continue;
      }
    }

    // An envelope split across calls (or a bad one): field by field.
    if (!FillField(m_magic, m_magic_fill, data, count)) break;
    if (m_length_fill < 4) {
      if (!FillField(m_length, m_length_fill, data, count)) break;
      TakeLength(ReadBigEndian32(m_length));
    }
    const unsigned char* body = nullptr;
    if (m_end_fill == 0 && m_body_fill < m_body_length) {
      const uint64_t rest = uint64_t(m_body_length) + 4;
      if (m_body_fill == 0 && count >= rest) {
        body = data;
        data += m_body_length;
        count -= m_body_length;
        m_position += m_body_length;
      } else {
        if (!m_body) m_body = Ptr<NetBuffer>(new qzi::NetBuffer_Raw());
        const unsigned int take = std::min(m_body_length - m_body_fill, count);
        try {
          if (m_body_fill == 0) {
            m_body->Clear();
            m_body->Reserve(std::min(m_body_length, kMaxBodyReserve));
          }
          m_body->Append(data, take);
        } catch (const std::bad_alloc&) {
          QZMemoryObject::ReportAllocationError(m_body_fill + take);
        }
        m_body_fill += take;
        data += take;
        count -= take;
        m_position += take;
        if (m_body_fill < m_body_length) break;
      }
    }
    if (!FillField(m_end_magic, m_end_fill, data, count)) break;
    if (std::memcmp(m_magic, m_end_magic, 4) != 0) {
      m_broken = Broken::MagicMismatch;
      ThrowBroken();
    }
    if (body == nullptr && m_body_length != 0) body = m_body->UnsafeCast().GetData();
    const uint32_t magic = MagicOf(m_magic);
    const uint32_t bodyLength = m_body_length;
    // The envelope is consumed whatever its reader says of it.
    m_magic_fill = 0;
    m_length_fill = 0;
    m_end_fill = 0;
    m_body_length = 0;
    m_body_fill = 0;
    Dispatch(magic, body, bodyLength, out);
  }

  m_count_estimator.AddValue(static_cast<uint32_t>(out.GetSize()));
}

// In line in the loop over whole envelopes, which then pays no call per tuple
// but the body read.
template <class Storage>
[[gnu::always_inline]] inline void MessageStreamParser_Native::ReadTuple(const unsigned char* body, uint32_t length,
                                                                         Storage& out) {
  Ptr<CpxTuple_Writable> tuple =
      m_tuples.Read(PtrView<const ControlMessage>(m_descriptor), m_tuple_estimator.GetEstimate(), body, length);
  // The recycler makes writable tuples of exactly this class.
  m_tuple_estimator.AddValue(tuple->CpxTuple_Writable::GetAllFieldsBufferSizeQuick());
  out.Append(Ptr<Message>(std::move(tuple)));
}

template <class Storage>
bool MessageStreamParser_Native::ReadWholeTuples(const unsigned char*& data, unsigned int& count,
                                                 unsigned int maximum, Storage& out) {
  // Locals while the loop runs: the reads in between cannot change them.
  const unsigned char* at = data;
  unsigned int left = count;
  while (left >= kEnvelopeOverhead && MagicOf(at) == CpxTuple::MAGIC_NUMBER) {
    const uint32_t length = WholeEnvelopeLength(at, left, maximum);
    if (length == 0) break;
    // The envelope is consumed whatever its reader says of it.
    m_position += length;
    const unsigned char* const body = at + kEnvelopeHeaderSize;
    at += length;
    left -= length;
    ReadTuple(body, length - kEnvelopeOverhead, out);
  }
  const bool read = at != data;
  data = at;
  count = left;
  return read;
}

template <class Storage>
void MessageStreamParser_Native::Dispatch(uint32_t magic, const unsigned char* body, uint32_t length, Storage& out) {
  int state = m_state;
  if (state == State_AwaitingDescriptor && magic != CpxTuple::MAGIC_NUMBER &&
      magic != CpxTupleDescriptor::MAGIC_NUMBER) {
    state = State_Running;  // control messages may come ahead of the descriptor
  }

  switch (state) {
    case State_AwaitingDescriptor: {
      auto* factory = Factory<ControlMessage, unsigned int>::Get();
      Ptr<ControlMessage> descriptor(factory ? factory->Create(magic) : nullptr);
      if (!descriptor) {
        m_state = State_Dead;
        QZ_LOG_THROW(this, "Protocol error: invalid control message for '{source}'. Magic Number {magic_number}",
                     Error) {
          log["source"] = m_source;
          log["magic_number"] = magic;
        }
      }
      descriptor->DeserializeBody(body, length);
      if (m_descriptor && !m_descriptor->EquivalentTo(PtrView<const Message>(descriptor.Get()))) {
        m_state = State_Dead;
        QZ_LOG_THROW(this, "Protocol error: Unexpected schema received from '{source}'.", Error) {
          log["source"] = m_source;
        }
      }
      m_descriptor = Ptr<const ControlMessage>(descriptor.Get());
      m_tuples.Clear();
      m_state = State_Running;
      return;
    }
    case State_Running: {
      if (magic == CpxTuple::MAGIC_NUMBER) {
        ReadTuple(body, length, out);
        return;
      }
      Ptr<Message> message = Message::Get(magic, PtrView<const ControlMessage>(m_descriptor), QZ_Now());
      if (!message) {
        m_state = State_Dead;
        QZ_LOG_THROW(this, "No factory found for message with this key:{key}  for '{source}'", Error) {
          log["key"] = magic;
          log["source"] = m_source;
        }
      }
      message->DeserializeBody(body, length);
      out.Append(message);
      return;
    }
    default:
      if (m_dead_logged) RefuseAgain();
      try {
        QZ_LOG_THROW(this, "Attempting to deserialize an already dead stream for '{source}'", Error) {
          log["source"] = m_source;
        }
      } catch (const ExceptionType& e) {
        m_refusal = e;
        m_dead_logged = true;
        throw;
      }
  }
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamParser, std::string>), ::qz::MessageStreamParser_Native,
                         std::string("NATIVE"))
