#ifndef QZ_SYSTEM_QZ_MSG_PARSER_BIN_H
#define QZ_SYSTEM_QZ_MSG_PARSER_BIN_H

// The pieces every message stream parser shares (the parameter reader and the
// adaptive size estimate) and the parser of the native stream, registered as
// "NATIVE": a plain sequence of message envelopes (qz_msg_envelope.h) with
// nothing before, between or after them.
//
// The native stream starts with the envelope of its tuple descriptor; control
// messages may come before it. A tuple before any descriptor, a second
// descriptor, a descriptor of another schema than the one held, or an
// envelope of an unknown kind kills the stream (GetState() 2) until Reset to
// offset 0. The reader never searches for the next envelope after a bad one.
//
// Parsers are used by one thread at a time; failures are logged at level
// Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <map>
#include <string>

#include "qz_system/cpx_tuple_recycler.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class NetBuffer;
class NetBufferPool;

// Reads one parser or serializer parameter from a map of texts (names
// compared exactly). Absent: returns false and leaves `value` as it was, so
// the caller's default stays. Present: converts and returns true; a text that
// does not convert fails with "Error reading parser parameter. Name {name},
// Value {value}, Reason {reason}.". Stateless.
class QZ_SYSTEM_EXPORT ParamReader {
 public:
  using Params = std::map<std::string, std::string>;

  // Copies the text up to its first NUL.
  static bool ReadParam(const Params& params, const std::string& name, std::string& value);
  // true/yes/on/1 or false/no/off/0 in any case, blanks around allowed.
  static bool ReadParam(const Params& params, const std::string& name, bool& value);
};

// Predicts a size (message count, tuple buffer bytes) from the sizes seen so
// far: a running average over about 100 samples and the last sample. Used by
// one thread at a time.
class QZ_SYSTEM_EXPORT SizeEstimator {
 public:
  // In line: the parsers add a sample per tuple.
  void AddValue(uint32_t value) {
    if (!m_has_value) {
      m_average = value;
      m_has_value = true;
    } else {
      // 64-bit intermediate: 99 times a large average must not wrap.
      m_average = static_cast<uint32_t>((uint64_t(kPeriod - 1) * m_average + value) / kPeriod);
    }
    m_last = value;
    m_guess = uint64_t(m_last) < 2 * uint64_t(m_average) ? m_last : m_average + 4;
  }
  // 0 before the first sample; the guess plus 4 afterwards.
  uint32_t GetEstimate() const { return m_has_value ? m_guess + 4 : 0; }

 private:
  static constexpr uint32_t kPeriod = 100;

  uint32_t m_average = 0;
  uint32_t m_last = 0;
  uint32_t m_guess = 0;
  bool m_has_value = false;
};

class QZ_SYSTEM_EXPORT MessageStreamParser_Native : public MessageStreamParser, public ParamReader {
 public:
  enum StreamState : int { State_AwaitingDescriptor = 0, State_Running = 1, State_Dead = 2 };

  MessageStreamParser_Native();
  MessageStreamParser_Native(const MessageStreamParser_Native&) = delete;
  MessageStreamParser_Native& operator=(const MessageStreamParser_Native&) = delete;
  ~MessageStreamParser_Native() override;

  // Once only (later calls do nothing): reads "Parser_Source", keeps the pool
  // and takes the buffer for bodies that arrive in pieces from it, holds the
  // descriptor (may be empty) as the schema the stream's descriptor must
  // match. The state is not changed.
  void Open(const std::map<std::string, std::string>& options, PtrView<const ControlMessage> descriptor,
            PtrView<NetBufferPool> pool) override;
  // Envelopes may be split at any byte; every byte counts in the offset.
  // Messages completed before a failure stay in `out`.
  void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                               MessageAndPositionList& out) override;
  void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) override;
  // Drops a partly received envelope; emits nothing; the offset stays. After
  // a framing failure, every later chunk is refused with the same exception
  // (logged once) until Flush or Reset, which log how many were refused.
  void FlushWithPositions(MessageAndPositionList& out) override;
  void Flush(MessageList& out) override;
  // Takes the offset (line and column are not kept) and drops a partial
  // envelope; offset 0 restarts the stream: a descriptor is awaited again and
  // must match the one held.
  void Reset(const Status& status) override;
  // The bytes consumed; line and column 0.
  Status GetStatus() const override;
  bool IsReady() const override { return m_state == State_Running; }
  int GetState() const override { return m_state; }

  // The schema held: from Open, then from the stream. May be empty.
  PtrView<const ControlMessage> GetDescriptor() const { return PtrView<const ControlMessage>(m_descriptor); }

 private:
  // A framing failure that the next parse call repeats (the stream cannot be
  // read on from the middle of a bad envelope).
  enum class Broken { None, TooShort, TooLong, MagicMismatch };

  template <class Storage>
  void ParseInternal(const unsigned char* data, unsigned int count, Storage& out);
  // Reads the whole tuple envelopes at `data` while the stream runs (the
  // common case, without the field buffers and the dispatch); stops at the
  // first envelope of another kind, not whole in the chunk or bad, which the
  // general path then takes.
  // `maximum` is the body size limit (0: none). True when it read one or more.
  template <class Storage>
  bool ReadWholeTuples(const unsigned char*& data, unsigned int& count, unsigned int maximum, Storage& out);
  // Reads one tuple body into a tuple from the recycler and appends it.
  template <class Storage>
  void ReadTuple(const unsigned char* body, uint32_t length, Storage& out);
  // Hands one complete envelope to its reader and appends what it yields.
  template <class Storage>
  void Dispatch(uint32_t magic, const unsigned char* body, uint32_t length, Storage& out);
  // Takes up to the rest of a 4-byte field; true when it is complete.
  bool FillField(unsigned char* field, unsigned int& fill, const unsigned char*& data, unsigned int& count);
  // Checks the length field just completed; fails on a bad length.
  void TakeLength(uint32_t length);
  void ClearEnvelope();
  // Logs and throws the framing failure, keeping what it throws.
  [[noreturn]] void ThrowBroken();
  [[noreturn]] void LogBroken();
  // Throws the kept failure again, unlogged, and counts the refusal.
  [[noreturn]] void RefuseAgain();
  // Logs the count of refusals since the failure was logged, once.
  void ReportRefusals();

  std::string m_source;
  bool m_opened = false;
  Ptr<const ControlMessage> m_descriptor;
  Ptr<NetBufferPool> m_pool;
  Ptr<NetBuffer> m_body;

  unsigned char m_magic[4] = {};
  unsigned char m_length[4] = {};
  unsigned char m_end_magic[4] = {};
  unsigned int m_magic_fill = 0;
  unsigned int m_length_fill = 0;
  unsigned int m_end_fill = 0;
  uint32_t m_body_length = 0;
  uint32_t m_body_fill = 0;

  uint64_t m_position = 0;
  int m_state = State_AwaitingDescriptor;
  Broken m_broken = Broken::None;
  uint32_t m_broken_length = 0;
  // A broken or dead stream is logged once: later chunks get the same
  // exception again, unlogged, and only their count is logged (at Flush or
  // Reset), so one bad peer cannot flood the log.
  ExceptionType m_refusal;
  uint64_t m_refusals = 0;
  bool m_dead_logged = false;

  SizeEstimator m_count_estimator;
  SizeEstimator m_tuple_estimator;
  // The tuples handed out, reused once their takers drop them.
  CpxTupleRecycler m_tuples;
};

}  // namespace qz

#endif
