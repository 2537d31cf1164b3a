#ifndef QZ_TESTS_QZ_SYSTEM_NET_HTTP_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_NET_HTTP_TEST_UTIL_H

// A connection without a socket for the HTTP tests: what is sent is kept as
// text, what Receive hands out is scripted, and its status listener can be
// told anything.

#include <memory>
#include <string>

#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"

namespace qz_test {

class ScriptedConnectionBase : public qz::Connection, public qz::NotifierTwin<qz::ConnectStatusListener> {
 public:
  explicit ScriptedConnectionBase(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) { *m_alive = true; }

  void Send(qz::Ptr<const qz::NetBufferNotifier> notifier) override {
    const qz::Ptr<const qz::NetBuffer> buffer = notifier->GetNetBuffer();
    sent += buffer->String(0);
    notifier->NotifyWrite(buffer->GetSize());
  }
  // Hands out the scripted bytes; at their end, ends the stream when asked.
  unsigned long Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) override {
    ++receives;
    if (max == 0) return 0;
    const size_t n = std::min<size_t>(max, incoming.size());
    if (n > 0) {
      buffer->Append(incoming.data(), static_cast<unsigned int>(n));
      incoming.erase(0, n);
      return n;
    }
    if (endAfterIncoming) {
      endAfterIncoming = false;
      Tell().ReadErrorReport(qz::NetFailureStatus::s_EndOfStream);
    }
    return 0;
  }
  void SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>* listener) override { Link(listener); }
  qz::Ptr<qz::Address> GetRemoteAddress() override { return remote; }
  qz::Ptr<qz::Address> GetLocalAddress() override { return qz::Ptr<qz::Address>(); }
  qz::Ptr<qz::QZAccessControlContext> GetAccessControlContext() override { return access; }
  qz::Ptr<qz::NetBase> GetNetBase() override { return qz::Ptr<qz::NetBase>(); }

  // The status listener, or a sink when none is linked.
  qz::ConnectStatusListener& Tell() {
    static struct Sink : qz::ConnectStatusListener {
      void DataReady() override {}
    } sink;
    if (auto* peer = GetPeer()) return *peer;
    return sink;
  }

  std::string sent;
  std::string incoming;
  bool endAfterIncoming = false;
  int receives = 0;
  qz::Ptr<qz::Address> remote;  // none unless a test sets one
  qz::Ptr<qz::QZAccessControlContext> access{new qz::QZAccessControlContext()};

 protected:
  ~ScriptedConnectionBase() override { *m_alive = false; }

 private:
  std::shared_ptr<bool> m_alive;
};

using ScriptedConnection = qzi::ConnectionWithProperties<ScriptedConnectionBase>;

// A new scripted connection; *alive says whether it still exists.
inline qz::Ptr<ScriptedConnection> MakeScripted(std::shared_ptr<bool>& alive) {
  alive = std::make_shared<bool>(false);
  return qz::Ptr<ScriptedConnection>(new ScriptedConnection(alive));
}

}  // namespace qz_test

#endif
