#ifndef QZ_TESTS_QZ_SYSTEM_NET_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_NET_TEST_UTIL_H

// A transport that does nothing but count itself and its wake-ups, for the
// tests of what transports are made of.

#include <prio.h>
#include <prnetdb.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>
#include <string>
#include <typeinfo>
#include <utility>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace qz_test {

// A new folder "/tmp/<prefix>_XXXXXX" holding "noise": 2 KiB of random bytes
// for certutil's key generation. Empty when the folder cannot be made.
inline std::string MakeCertStoreFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::ofstream noise(pattern + "/noise", std::ios::binary);
  std::vector<char> bytes(2048);
  random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  noise.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return pattern;
}

class IdleTransport : public qz::NetBase {
 public:
  IdleTransport() { ++s_made; }
  void Shutdown() override {}
  void Restart() override {}
  // Any thread.
  void WakeUp() override {
    if (onWakeUp) onWakeUp();
    wakeUps.fetch_add(1);
  }
  void AttachToSelector(NetBase*, RouteTable&, bool& takesControl) override { takesControl = false; }
  void Connect(qz::ListenerTwin<qz::ConnectListener>*, qz::Ptr<qz::Address>, qz::Ptr<qz::ConnectParameters>) override {}
  void Listen(qz::ListenerTwin<qz::ConnectListener>*, qz::Ptr<qz::Address>, qz::Ptr<qz::ListenParameters>) override {}
  using NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>*, long long, long long) override {}
  void ConsumeEvents() override {}
  bool IsEventThread() override { return true; }

  std::function<void()> onWakeUp;  // runs on the waking thread
  std::atomic<int> wakeUps{0};
  static inline int s_made = 0;
};

// Registers C under a key for the test's duration and puts back whatever
// was registered there before.
template <class Key, class C>
class ScopedRegistration {
 public:
  using Factory = qz::Factory_0<qz::NetBase, Key>;
  explicit ScopedRegistration(Key key) : m_key(std::move(key)) {
    m_before = Factory::Get()->Find(m_key);
    Factory::Get()->Register(m_key, Factory::template MakeConstructor<C>());
  }
  ~ScopedRegistration() {
    if (m_before) {
      Factory::Get()->Register(m_key, m_before);
    } else {
      Factory::Get()->Unregister(m_key);
    }
  }

 private:
  Key m_key;
  qz::Ptr<typename Factory::ConstructorType> m_before;
};

// A kind of address or parameters no transport of the system serves.
template <class Base>
class Other : public Base {
 public:
  Other() : Base(typeid(Other)) {}
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  qz::NetAny::LessThanType LessThan(const qz::NetAny&) const override { return qz::NetAny::LessThanType(); }
  std::string ToString() const override { return "other"; }
};
using OtherAddress = Other<qz::Address>;
using OtherConnectParameters = Other<qz::ConnectParameters>;

// Two ends of a real loopback TCP connection (a reset needs TCP, which a
// local socket pair is not), both blocking. False when the system refuses.
inline bool MakeLoopbackPair(PRFileDesc*& first, PRFileDesc*& second) {
  first = second = nullptr;
  PRFileDesc* listener = PR_NewTCPSocket();
  if (listener == nullptr) return false;
  PRNetAddr address{};
  PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &address);
  bool ok = PR_Bind(listener, &address) == PR_SUCCESS && PR_Listen(listener, 1) == PR_SUCCESS &&
            PR_GetSockName(listener, &address) == PR_SUCCESS;
  if (ok) {
    first = PR_NewTCPSocket();
    ok = first != nullptr && PR_Connect(first, &address, PR_SecondsToInterval(5)) == PR_SUCCESS;
  }
  if (ok) {
    second = PR_Accept(listener, nullptr, PR_SecondsToInterval(5));
    ok = second != nullptr;
  }
  PR_Close(listener);
  if (!ok && first != nullptr) PR_Close(first);
  if (!ok) first = nullptr;
  return ok;
}

// Closes the socket so that the peer sees a reset, not an orderly end.
inline bool CloseWithReset(PRFileDesc* socket) {
  PRSocketOptionData linger;
  linger.option = PR_SockOpt_Linger;
  linger.value.linger.polarity = PR_TRUE;
  linger.value.linger.linger = 0;
  bool ok = PR_SetSocketOption(socket, &linger) == PR_SUCCESS;
  PR_Close(socket);
  return ok;
}

// How a peer goes away, and the status text its connection reports.
struct PeerEnd {
  bool reset;
  const char* report;
};
inline const PeerEnd kPeerEnds[] = {{false, "End of stream reached"}, {true, "Read error"}};

// ---- Users of a TCP transport

inline qz::Ptr<const qz::NetBufferNotifier> Bytes(const std::string& text) {
  qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
  buffer->Append(text);
  return qz::Ptr<const qz::NetBufferNotifier>(new qz::NetBufferNotifier_Basic(buffer));
}

// Reads everything that arrives on one connection, echoing it when asked.
class Reader : public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  Reader(qz::Ptr<qz::Connection> c, bool echo) : connection(std::move(c)), m_echo(echo) {
    connection->SetStatusListener(this);
    ReadAll();
  }
  void DataReady() override { ReadAll(); }
  void ReadErrorReport(const qz::NetFailureStatus& status) override { reports.push_back(status.GetText()); }
  void WriteErrorReport(const qz::NetFailureStatus& status) override { reports.push_back(status.GetText()); }
  void ReadAll() {
    for (;;) {
      qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
      const unsigned long got = connection->Receive(buffer, 256);
      const std::string text = buffer->String(0);
      received += text;
      if (got > 0 && m_echo) connection->Send(Bytes(text));
      if (got < 256 || !IsLinked()) return;
    }
  }

  qz::Ptr<qz::Connection> connection;
  std::string received;
  std::vector<std::string> reports;

 private:
  bool m_echo;
};

// A connect or listen listener: keeps each connection it is handed, with a
// reader, and the failures it hears; counts calls off the event thread.
class Listener : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  explicit Listener(qzi::NetBase_TCP4& transport, bool echo = false) : m_transport(transport), m_echo(echo) {}
  void Established(qz::Ptr<qz::Connection> connection) override {
    offThread += !m_transport.IsEventThread();
    readers.push_back(std::make_unique<Reader>(connection, m_echo));
  }
  void Failure(const qz::NetFailureStatus& status) override {
    offThread += !m_transport.IsEventThread();
    failures.push_back(status.GetText());
  }
  Reader& Last() { return *readers.back(); }

  std::vector<std::unique_ptr<Reader>> readers;
  std::vector<std::string> failures;
  int offThread = 0;

 private:
  qzi::NetBase_TCP4& m_transport;
  bool m_echo;
};

}  // namespace qz_test

#endif
