// The TCP transport's event loop over adopted loopback connections: data and
// timers progressing together, wake-ups from another thread, time-outs and
// ends reported through the loop, shutdown.

#include <gtest/gtest.h>
#include <prio.h>
#include <prthread.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_named_values.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using qzi::Connection_TCP4;
using qzi::NetBase_TCP4;

class SendNotice : public qz::NetBufferNotifier {
 public:
  explicit SendNotice(const std::string& text) : m_buffer(new qzi::NetBuffer_Basic()) {
    m_buffer->Resize(static_cast<unsigned int>(text.size()));
    std::copy(text.begin(), text.end(), m_buffer->UnsafeCast().GetData());
  }
  void RegisterNotifyClient(qz::ListenerTwin<qz::NetBufferNotifierListener>*) override {}
  void NotifyWrite(unsigned int) const override {}
  qz::Ptr<const qz::NetBuffer> GetNetBuffer() const override { return qz::Ptr<const qz::NetBuffer>(m_buffer.Get()); }

 private:
  qz::Ptr<qz::NetBuffer> m_buffer;
};

// One side of a conversation: takes the connection it is handed, reads what
// arrives and, as an echo, sends it back. Every call checks the thread.
class Side : public qz::ListenerTwin<qz::ConnectListener>, public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  Side(NetBase_TCP4& transport, bool echo) : m_transport(transport), m_echo(echo) {}
  void Established(qz::Ptr<qz::Connection> c) override {
    offThread += !m_transport.IsEventThread();
    connection = c;
    connection->SetStatusListener(this);
  }
  void Failure(const qz::NetFailureStatus& status) override { reports.push_back(status.GetText()); }
  void DataReady() override {
    offThread += !m_transport.IsEventThread();
    ++dataReady;
    ReadAll();
  }
  void ReadErrorReport(const qz::NetFailureStatus& status) override {
    offThread += !m_transport.IsEventThread();
    reports.push_back(status.GetText());
  }
  void ReadAll() {
    for (;;) {
      qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
      unsigned long got = connection->Receive(buffer, 64);
      received += got;
      if (got > 0 && m_echo) {
        std::string text(reinterpret_cast<const char*>(buffer->UnsafeCast().GetData()), got);
        connection->Send(qz::Ptr<const qz::NetBufferNotifier>(new SendNotice(text)));
      }
      if (got < 64 || !connection) return;
    }
  }
  void Say(const std::string& text) { connection->Send(qz::Ptr<const qz::NetBufferNotifier>(new SendNotice(text))); }

  qz::Ptr<qz::Connection> connection;
  std::vector<std::string> reports;
  size_t received = 0;
  int dataReady = 0;
  int offThread = 0;

 private:
  NetBase_TCP4& m_transport;
  bool m_echo;
};

class Ticker : public qz::ListenerTwin<qz::TimerListener> {
 public:
  void TimerNotify() override {
    ++ticks;
    thread = PR_GetCurrentThread();
  }
  int ticks = 0;
  PRThread* thread = nullptr;
};

class TCP4Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    transport = new NetBase_TCP4();
    ASSERT_TRUE(transport->IsEventThread());
  }
  void TearDown() override {
    transport->Shutdown();
    transport.Reset();
    for (PRFileDesc* peer : peers) PR_Close(peer);
  }
  // Adopts one end of a new loopback pair for the side; the other end is
  // adopted too when other is given, else kept by the test.
  PRFileDesc* Adopt(Side& side, Side* other = nullptr) {
    PRFileDesc* a = nullptr;
    PRFileDesc* b = nullptr;
    EXPECT_TRUE(qz_test::MakeLoopbackPair(a, b));
    transport->AdoptConnectedSocket(a, &side);
    if (other != nullptr) {
      transport->AdoptConnectedSocket(b, other);
      return nullptr;
    }
    peers.push_back(b);
    return b;
  }
  // Runs passes until done() or about five seconds have gone.
  template <class Done>
  bool RunUntil(Done done) {
    int64_t end = qz::QZ_Now() + 5000000;
    while (!done() && qz::QZ_Now() < end) transport->ConsumeEvents();
    return done();
  }

  qz::Ptr<NetBase_TCP4> transport;
  std::vector<PRFileDesc*> peers;
};

TEST_F(TCP4Loop, PingPongAndAShortPeriodicTimerBothProgress) {
  Side client(*transport, false);
  Side server(*transport, true);
  Adopt(client, &server);
  ASSERT_TRUE(client.connection && server.connection);
  Ticker ticker;
  transport->StartTimer(&ticker, 10000, 10000);
  server.ReadAll();  // a new connection is read only once its user asked
  client.ReadAll();
  const std::string ping(64, 'p');
  size_t trips = 0;
  EXPECT_TRUE(RunUntil([&] {
    if (client.received == trips * 64) {
      ++trips;
      client.Say(ping);
    }
    return trips > 50 && ticker.ticks >= 5;
  }));
  EXPECT_GE(ticker.ticks, 5);
  EXPECT_GT(trips, 50u);
  EXPECT_EQ(client.offThread + server.offThread, 0);
  EXPECT_EQ(ticker.thread, PR_GetCurrentThread());
}

TEST_F(TCP4Loop, ANewConnectionIsPolledForReadingOnlyAfterItsFirstReceive) {
  Side side(*transport, false);
  PRFileDesc* peer = Adopt(side);
  ASSERT_EQ(PR_Write(peer, "abc", 3), 3);
  transport->WakeUp();
  transport->ConsumeEvents();
  EXPECT_EQ(transport->GetLastPollSize(), 1u);
  EXPECT_EQ(side.dataReady, 0);
  side.ReadAll();
  EXPECT_EQ(side.received, 3u);
  ASSERT_EQ(PR_Write(peer, "de", 2), 2);
  EXPECT_TRUE(RunUntil([&] { return side.received == 5; }));
  EXPECT_EQ(side.dataReady, 1);
}

TEST_F(TCP4Loop, PeerEndsAreReportedThroughTheLoop) {
  for (const qz_test::PeerEnd& row : qz_test::kPeerEnds) {
    SCOPED_TRACE(row.report);
    Side side(*transport, false);
    PRFileDesc* peer = Adopt(side);
    side.ReadAll();
    if (row.reset) {
      EXPECT_TRUE(qz_test::CloseWithReset(peer));
    } else {
      PR_Close(peer);
    }
    peers.pop_back();
    EXPECT_TRUE(RunUntil([&] { return !side.reports.empty(); }));
    EXPECT_EQ(side.reports, std::vector<std::string>{row.report});
    EXPECT_EQ(side.offThread, 0);
  }
  EXPECT_TRUE(transport->Lists().connections.empty());
}

TEST_F(TCP4Loop, ASilentPeerTimesOutAndTheSwitchRestoresTheTimeOut) {
  Side side(*transport, false);
  Adopt(side);
  auto* connection = dynamic_cast<Connection_TCP4*>(side.connection.Get());
  ASSERT_NE(connection, nullptr);
  connection->Settings().readTimeoutMs = 200;
  auto flag = [&](bool on) { side.connection->SetProperty("_NO_TIMEOUT", qz::NetAnyWrapper<bool>::Create(on), false); };
  flag(true);
  flag(true);
  side.ReadAll();
  // Switched off: 300 ms of silence end nothing.
  int64_t end = qz::QZ_Now() + 300000;
  while (qz::QZ_Now() < end) {
    Ticker bound;
    transport->StartTimer(&bound, 50000);
    transport->ConsumeEvents();
  }
  EXPECT_TRUE(side.reports.empty());
  flag(false);
  side.ReadAll();
  int64_t start = qz::QZ_Now();
  EXPECT_TRUE(RunUntil([&] { return !side.reports.empty(); }));
  EXPECT_EQ(side.reports, std::vector<std::string>{"Status timeout"});
  EXPECT_GE(qz::QZ_Now() - start, 150000);
}

TEST_F(TCP4Loop, TimersFireOnceAtOnceOrCancelWhenUnlinked) {
  Ticker now;
  transport->StartTimer(&now, 0, 0);
  EXPECT_EQ(now.ticks, 1);
  EXPECT_EQ(transport->GetTimerCount(), 0u);

  Ticker cancelled;
  Ticker oneShot;
  transport->StartTimer(&cancelled, 20000);
  transport->StartTimer(&oneShot, 20000);
  cancelled.Unlink();
  EXPECT_TRUE(RunUntil([&] { return oneShot.ticks == 1; }));
  Ticker bound;  // keeps the passes short
  transport->StartTimer(&bound, 60000, 60000);
  int64_t end = qz::QZ_Now() + 60000;
  while (qz::QZ_Now() < end) transport->ConsumeEvents();
  EXPECT_EQ(cancelled.ticks, 0);
  EXPECT_EQ(oneShot.ticks, 1);
}

TEST_F(TCP4Loop, WakeUpFromAnotherThreadEndsAnIdlePass) {
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    while (!stop.load()) {
      transport->WakeUp();
      PR_Sleep(PR_MillisecondsToInterval(20));
    }
  });
  int64_t start = qz::QZ_Now();
  transport->ConsumeEvents();  // nothing else to wait for: 60 s without the wake-up
  int64_t took = qz::QZ_Now() - start;
  stop.store(true);
  waker.join();
  EXPECT_LT(took, 5000000);
  std::thread other([&] { EXPECT_FALSE(transport->IsEventThread()); });
  other.join();
}

TEST_F(TCP4Loop, ShutdownRunsOnceAndEndsTheConnectionsAndTimers) {
  Side side(*transport, false);
  Adopt(side);
  Ticker ticker;
  transport->StartTimer(&ticker, 1000000, 1000000);
  transport->Shutdown();
  transport->Shutdown();
  EXPECT_EQ(side.reports, std::vector<std::string>{"Connection broken"});
  EXPECT_FALSE(ticker.IsLinked());
  EXPECT_TRUE(transport->Lists().connections.empty());
  EXPECT_THROW(transport->ConsumeEvents(), qz::ExceptionType);
  transport->Restart();
  EXPECT_TRUE(transport->IsUp());
  std::thread other([&] { EXPECT_TRUE(transport->IsEventThread()); });  // forgotten by the restart
  other.join();
  EXPECT_FALSE(transport->IsEventThread());
}

TEST_F(TCP4Loop, ConnectionsAreNumberedAndTheirNumberIsAProperty) {
  Side side(*transport, false);
  Adopt(side);
  int number = 0;
  ASSERT_TRUE(side.connection->GetProperty("X-QZ-Connection-Number")->GetValue(number));
  EXPECT_EQ(number, Connection_TCP4::GetTotalConnectionsUsed());
}

}  // namespace
