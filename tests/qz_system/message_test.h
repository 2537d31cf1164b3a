#ifndef QZ_TESTS_QZ_SYSTEM_MESSAGE_TEST_H
#define QZ_TESTS_QZ_SYSTEM_MESSAGE_TEST_H

// Helpers of the message, bundle and stream-format tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_net_buffer.h"

namespace qz_msg_test {

using Bytes = std::vector<unsigned char>;

inline qz::Ptr<qz::NetBuffer> NewBuffer() { return qz::Ptr<qz::NetBuffer>(new qzi::NetBuffer_Basic()); }

inline Bytes BytesOf(const qz::NetBuffer& buffer) {
  qz::NetBuffer::ConstProxy view = buffer.UnsafeCast();
  return Bytes(view.GetData(), view.GetData() + view.GetSize());
}

inline Bytes EnvelopeOf(const qz::Message& message) {
  qz::Ptr<qz::NetBuffer> buffer = NewBuffer();
  message.MakeEnvelope(buffer, 0);
  return BytesOf(*buffer);
}

inline std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (unsigned char byte : bytes) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

inline void Put32(Bytes& to, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<unsigned char>(value >> shift));
}

inline void Put64(Bytes& to, uint64_t value) {
  Put32(to, static_cast<uint32_t>(value >> 32));
  Put32(to, static_cast<uint32_t>(value));
}

// An envelope around a body, with explicit magics.
inline Bytes Envelope(uint32_t magic, const Bytes& body, uint32_t trailing) {
  Bytes out;
  Put32(out, magic);
  Put32(out, static_cast<uint32_t>(body.size() + 12));
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, trailing);
  return out;
}
inline Bytes Envelope(uint32_t magic, const Bytes& body) { return Envelope(magic, body, magic); }

inline Bytes TimestampBody(int64_t timestamp) {
  Bytes body;
  Put64(body, static_cast<uint64_t>(timestamp));
  return body;
}

// The text (placeholders unfilled) of the first message of an exception.
inline std::string TextOf(const qz::ExceptionType& e) {
  qz::PtrView<qz::LogMessageList> list = e.GetMessageList();
  if (!list || list->empty()) return "<no message>";
  return list->front().GetSite()->GetDefinition()->GetMessageText();
}

// A named value of the first message of an exception, or "<missing>".
inline std::string ValueOf(const qz::ExceptionType& e, const std::string& name) {
  qz::PtrView<qz::LogMessageList> list = e.GetMessageList();
  if (!list || list->empty()) return "<missing>";
  auto it = list->front().GetValues().find(name);
  return it == list->front().GetValues().end() ? "<missing>" : it->second.str();
}

// The exception a call throws, as "text" (or "no failure").
template <class F>
std::string FailureText(F&& call, qz::ExceptionType* caught = nullptr) {
  try {
    call();
  } catch (const qz::ExceptionType& e) {
    if (caught) *caught = e;
    return TextOf(e);
  }
  return "no failure";
}

// Records which overload each message reached; answers `answer`.
class RecordingProcessor : public qz::MessageProcessor {
 public:
  explicit RecordingProcessor(bool answer = true) : m_answer(answer) {}
  using qz::MessageProcessor::Process;
  bool Process(qz::PtrView<qz::ControlMessage>) override { return Record("ControlMessage"); }
  bool Process(qz::PtrView<qz::ControlMessage_Tracer>) override { return Record("Tracer"); }
  bool Process(qz::PtrView<qz::ControlMessage_EndWindowDump>) override { return Record("EndWindowDump"); }
  bool Process(qz::PtrView<qz::ControlMessage_StartWindowDump>) override { return Record("StartWindowDump"); }
  bool Process(qz::PtrView<qz::ControlMessage_CompositeBundle>) override { return Record("CompositeBundle"); }
  bool Process(qz::PtrView<qz::ControlMessage_Heartbeat>) override { return Record("Heartbeat"); }
  bool Process(qz::PtrView<qz::ControlMessage_Reset>) override { return Record("Reset"); }
  bool Process(qz::PtrView<qz::ControlMessage_EndBundle>) override { return Record("EndBundle"); }
  bool Process(qz::PtrView<qz::ControlMessage_StartBundle>) override { return Record("StartBundle"); }

  std::vector<std::string> m_seen;
  bool m_answer;

 private:
  bool Record(const char* name) {
    m_seen.push_back(name);
    return m_answer;
  }
};

// A schema-like control message (as a tuple descriptor is): reports itself as
// its control message.
class TestDescriptor : public qz::ControlMessage {
 public:
  explicit TestDescriptor(int id = 0) : m_id(id) {}
  qz::Ptr<qz::Message> Copy(unsigned int) const override { return qz::Ptr<qz::Message>(new TestDescriptor(*this)); }
  bool ProcessMessage(qz::MessageProcessor* processor) override {
    return processor->Process(qz::PtrView<qz::ControlMessage>(this));
  }
  unsigned int GetMagicNumber() const override { return 0x67676767u; }
  bool EquivalentTo(qz::PtrView<const qz::Message> other) const override {
    auto* descriptor = dynamic_cast<const TestDescriptor*>(other.Get());
    return descriptor != nullptr && descriptor->m_id == m_id;
  }
  qz::PtrView<const qz::ControlMessage> GetControlMessage() const override { return this; }
  qz::XmlQName GetXmlElementName() const override { return qz::XmlQName("Descriptor", "urn:test", ""); }

  int m_id;
};

}  // namespace qz_msg_test

#endif
