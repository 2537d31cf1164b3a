#ifndef QZ_TESTS_QZ_MUX_STORAGE_TEST_UTIL_H
#define QZ_TESTS_QZ_MUX_STORAGE_TEST_UTIL_H

// Helpers of the persistent-storage tests: records written as byte lists, and
// an endpoint that keeps what a back end publishes.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "qz_mux/qz_queue_mgr.h"
#include "qz_mux/qz_storage.h"

namespace qz_storage_test {

using Bytes = std::vector<unsigned char>;

inline Bytes BytesOf(const qz::WritableBlocksBuffer& buffer) {
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// A record made of the given block bodies (each as text, without a zero byte).
inline Bytes Record(std::initializer_list<std::string> bodies) {
  std::string out;
  for (const std::string& body : bodies) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    out += body;
  }
  return Bytes(out.begin(), out.end());
}

inline std::string Hex(const unsigned char* data, size_t size) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : " %02x", data[i]);
    out += digits;
  }
  return out;
}
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

// Keeps every message published to it, in order; gives them back on request.
class CollectingEndpoint : public qz::QPublisherSubscriber {
 public:
  void Publish(const qz::MessageList& messages) override {
    for (const qz::Ptr<qz::Message>& message : messages) m_messages.push_back(message);
  }
  bool GetMessages(qz::MessageList& messages) override {
    messages.clear();
    messages.swap(m_messages);
    return !messages.empty();
  }

 private:
  qz::MessageList m_messages;
};

// The collected messages as lines: "start <sqn>", "put <key> = <value>" (hex)
// and "end <sqn>".
inline std::vector<std::string> Lines(qz::QPublisherSubscriber& endpoint) {
  struct Printer : qz::MessageProcessor {
    using qz::MessageProcessor::Process;
    bool Process(qz::PtrView<qz::CpxPersistentStorageMessage_StartBatch> m) override {
      lines.push_back("start " + std::to_string(m->GetSQN()));
      return true;
    }
    bool Process(qz::PtrView<qz::CpxPersistentStorageMessage_EndBatch> m) override {
      lines.push_back("end " + std::to_string(m->GetSQN()));
      return true;
    }
    bool Process(qz::PtrView<qz::CpxPersistentStorageMessage_Put> m) override {
      lines.push_back("put " + Hex(BytesOf(m->GetKey())) + " = " + Hex(BytesOf(m->GetValue())));
      return true;
    }
    std::vector<std::string> lines;
  } printer;
  qz::MessageList messages;
  endpoint.GetMessages(messages);
  for (const qz::Ptr<qz::Message>& message : messages) message->ProcessMessage(&printer);
  return printer.lines;
}

}  // namespace qz_storage_test

#endif
