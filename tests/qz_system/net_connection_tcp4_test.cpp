// The TCP connection over a connected loopback pair: chunked sending and its
// write notices, the read-wanted protocol, end-of-stream versus reset, the
// time-outs and their switch, the ends of a connection's life.

#include <gtest/gtest.h>
#include <prerror.h>
#include <prio.h>
#include <prthread.h>

#include <csignal>
#include <string>
#include <vector>

#include "qz_system/qz_netbase_tcp4.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_named_values.h"
#include "net_test_util.h"

namespace {

using qzi::Connection_TCP4;

// Records every NotifyWrite of one buffer.
class RecordingNotifier : public qz::NetBufferNotifier {
 public:
  explicit RecordingNotifier(unsigned int size) : m_buffer(new qzi::NetBuffer_Basic()) {
    m_buffer->Resize(size);
    unsigned char* data = m_buffer->UnsafeCast().GetData();
    for (unsigned int i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7);
  }
  void RegisterNotifyClient(qz::ListenerTwin<qz::NetBufferNotifierListener>*) override {}
  void NotifyWrite(unsigned int written) const override { writes.push_back(written); }
  qz::Ptr<const qz::NetBuffer> GetNetBuffer() const override { return qz::Ptr<const qz::NetBuffer>(m_buffer.Get()); }

  mutable std::vector<unsigned int> writes;

 private:
  qz::Ptr<qz::NetBuffer> m_buffer;
};

class StatusRecorder : public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  void DataReady() override { ++dataReady; }
  void ReadErrorReport(const qz::NetFailureStatus& status) override { reports.push_back(std::string("read:") + status.GetText()); }
  void WriteErrorReport(const qz::NetFailureStatus& status) override { reports.push_back(std::string("write:") + status.GetText()); }
  int dataReady = 0;
  std::vector<std::string> reports;
};

class ConnectRecorder : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  void Established(qz::Ptr<qz::Connection> connection) override { established.push_back(connection); }
  void Failure(const qz::NetFailureStatus& status) override { failures.push_back(status.GetText()); }
  std::vector<qz::Ptr<qz::Connection>> established;
  std::vector<std::string> failures;
};

// A connection adopting one end of a loopback TCP connection; the test keeps the other.
class ConnectionTCP4 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    PRFileDesc* pair[2];
    ASSERT_TRUE(qz_test::MakeLoopbackPair(pair[0], pair[1]));
    peer = pair[1];
    PRSocketOptionData option;
    option.option = PR_SockOpt_Nonblocking;
    option.value.non_blocking = PR_TRUE;
    PR_SetSocketOption(peer, &option);
    connection = new Connection_TCP4(&lists);
    connection->AdoptSocket(pair[0]);
    connection->SetState(Connection_TCP4::Established);
    connection->UpdateAddresses();
    connection->SetStatusListener(&status);
    saved_limit = qz::NetBase::m_max_send_buffer_size;
  }
  void TearDown() override {
    qz::NetBase::m_max_send_buffer_size = saved_limit;
    connection.Reset();
    if (peer != nullptr) PR_Close(peer);
  }

  // Everything waiting on the peer's side now.
  size_t DrainPeer() {
    size_t total = 0;
    char chunk[65536];
    for (;;) {
      int32_t r = PR_Read(peer, chunk, sizeof chunk);
      if (r <= 0) return total;
      total += static_cast<size_t>(r);
    }
  }
  void PeerWrite(size_t n) {
    std::string bytes(n, 'x');
    ASSERT_EQ(PR_Write(peer, bytes.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
    PR_Sleep(PR_MillisecondsToInterval(5));  // loopback delivers at once; leave it a moment
  }
  void ResetPeer() {
    ASSERT_TRUE(qz_test::CloseWithReset(peer));
    peer = nullptr;
    PR_Sleep(PR_MillisecondsToInterval(5));
  }

  qzi::TCP4ConnectionLists lists;
  StatusRecorder status;
  qz::Ptr<Connection_TCP4> connection;
  PRFileDesc* peer = nullptr;
  unsigned int saved_limit = 0;
};

TEST_F(ConnectionTCP4, SendGoesOutInChunksOfTheLimitAndIsToldOnceWhole) {
  struct Row {
    unsigned int limit;
    unsigned int size;
    std::vector<size_t> chunks;  // what the peer finds after the send, then after each continuation
  };
  const Row rows[] = {
      {16384, 40000, {16384, 16384, 7232}},
      {0, 40000, {40000}},
      {16384, 16384, {16384}},
      {16384, 0, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.limit) + "/" + std::to_string(row.size));
    qz::NetBase::m_max_send_buffer_size = row.limit;
    qz::Ptr<RecordingNotifier> buffer(new RecordingNotifier(row.size));
    connection->Send(qz::Ptr<const qz::NetBufferNotifier>(buffer.Get()));
    for (size_t i = 0; i < row.chunks.size(); ++i) {
      if (i > 0) {
        EXPECT_TRUE(buffer->writes.empty());
        EXPECT_TRUE(connection->IsWriteTimerArmed());
        connection->PrivateSend(nullptr);  // the socket is writable
      }
      EXPECT_EQ(DrainPeer(), row.chunks[i]) << "step " << i;
    }
    EXPECT_EQ(buffer->writes, std::vector<unsigned int>{row.size});
    EXPECT_FALSE(connection->HasQueuedOutput());
    EXPECT_FALSE(connection->IsWriteTimerArmed());
  }
}

TEST_F(ConnectionTCP4, QueuedBuffersAreEachToldOnceWhenThePeerResets) {
  qz::NetBase::m_max_send_buffer_size = 16384;
  std::vector<qz::Ptr<RecordingNotifier>> buffers;
  for (unsigned int size : {40000u, 100u, 200u}) {
    buffers.emplace_back(new RecordingNotifier(size));
    connection->Send(qz::Ptr<const qz::NetBufferNotifier>(buffers.back().Get()));
  }
  EXPECT_EQ(connection->GetQueueLength(), 3u);
  ResetPeer();
  connection->PrivateSend(nullptr);
  connection->PrivateSend(nullptr);
  for (const auto& buffer : buffers) EXPECT_EQ(buffer->writes, std::vector<unsigned int>{0});
  EXPECT_EQ(status.reports, std::vector<std::string>{"write:Write error"});
  EXPECT_EQ(connection->GetState(), Connection_TCP4::Closed);
  EXPECT_EQ(connection->GetSocket(), nullptr);

  // Closed: a later buffer is dropped untold.
  qz::Ptr<RecordingNotifier> late(new RecordingNotifier(10));
  connection->Send(qz::Ptr<const qz::NetBufferNotifier>(late.Get()));
  EXPECT_TRUE(late->writes.empty());
}

TEST_F(ConnectionTCP4, EveryFourThousandNinetySixthQueuedBufferSaysTheQueueIsGettingFull) {
  qz::NetBase::m_max_send_buffer_size = 1;  // the first buffer stays unfinished
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Debug);
  std::vector<qz::Ptr<RecordingNotifier>> buffers;
  for (int i = 0; i < 1 + 2 * 4096 + 10; ++i) {
    buffers.emplace_back(new RecordingNotifier(2));
    connection->Send(qz::Ptr<const qz::NetBufferNotifier>(buffers.back().Get()));
  }
  std::vector<std::string> lengths;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (message.GetSite()->GetDefinition()->GetMessageText() != "Output queue getting full ") continue;
    for (const auto& value : message.GetValues()) {
      if (value.first == "buffers in queue") lengths.push_back(value.second.str());
    }
  }
  EXPECT_EQ(lengths, (std::vector<std::string>{"4097", "8193"}));
  connection.Reset();  // dropped: every buffer told 0 once
  for (const auto& buffer : buffers) ASSERT_EQ(buffer->writes, std::vector<unsigned int>{0});
}

TEST_F(ConnectionTCP4, ReceiveWantsReadOnlyAfterAShortRead) {
  PeerWrite(25);
  qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
  struct Step {
    unsigned long got;
    bool wantsRead;
    unsigned int size;
  };
  const Step steps[] = {{10, false, 10}, {10, false, 20}, {5, true, 25}, {0, true, 25}};
  for (const Step& step : steps) {
    EXPECT_EQ(connection->Receive(buffer, 10), step.got);
    EXPECT_EQ(connection->WantsRead(), step.wantsRead);
    EXPECT_EQ(connection->IsReadTimerArmed(), step.wantsRead);
    EXPECT_EQ(buffer->GetSize(), step.size);
  }
  connection->ClearReadWanted();
  EXPECT_EQ(connection->Receive(buffer, 0), 0u);
  EXPECT_FALSE(connection->IsReadTimerArmed());
  PeerWrite(3);
  EXPECT_EQ(connection->Receive(buffer, 10), 3u);
  EXPECT_EQ(buffer->GetSize(), 28u);
  EXPECT_TRUE(status.reports.empty());
}

TEST_F(ConnectionTCP4, OnlyAnOrderlyCloseIsTheEndOfTheStream) {
  for (const qz_test::PeerEnd& row : qz_test::kPeerEnds) {
    SCOPED_TRACE(row.report);
    if (row.reset) {
      TearDown();
      SetUp();
      ResetPeer();
    } else {
      PR_Shutdown(peer, PR_SHUTDOWN_SEND);
      PR_Sleep(PR_MillisecondsToInterval(5));
    }
    qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
    EXPECT_EQ(connection->Receive(buffer, 10), 0u);
    EXPECT_EQ(status.reports, std::vector<std::string>{std::string("read:") + row.report});
    EXPECT_EQ(connection->GetState(), Connection_TCP4::Closed);
    status.reports.clear();

    qz::LogMessagesCollector collector(qz::LogMessageLevel::Debug);
    EXPECT_THROW(connection->Receive(buffer, 10), qz::ExceptionType);
    bool logged = false;
    for (const qz::LogMessage& message : *collector.GetLogMessages()) {
      logged |= message.GetSite()->GetDefinition()->GetMessageText() == "Attempt to read from a closed connection";
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(ConnectionTCP4, TimeLeftCountsFromTheArmingAcrossTheWrapAndTheSwitchRestoresIt) {
  qzi::TCP4Settings& settings = connection->Settings();
  settings.readTimeoutMs = 200;
  settings.writeTimeoutMs = 0;  // none
  lists.inPass = true;
  const PRIntervalTime limit = PR_MillisecondsToInterval(200);
  for (PRIntervalTime start : {PRIntervalTime{1000}, PRIntervalTime{0xFFFFFFF0u}}) {
    lists.passTime = start;
    qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
    EXPECT_EQ(connection->Receive(buffer, 10), 0u);  // nothing waiting: read timer armed
    EXPECT_EQ(connection->TimeLeft(start), limit);
    EXPECT_EQ(connection->TimeLeft(start + limit / 2), limit - limit / 2);
    EXPECT_EQ(connection->TimeLeft(start + limit), 0u);
    EXPECT_EQ(connection->TimeLeft(start + limit + 5), 0u);
  }
  auto set = [&](qz::Ptr<qz::NetAny> value) { connection->SetProperty("_NO_TIMEOUT", value, false); };
  set(qz::NetAnyWrapper<bool>::Create(true));
  set(qz::NetAnyWrapper<bool>::Create(true));  // a second "on" keeps what the first saved
  EXPECT_EQ(connection->TimeLeft(lists.passTime + limit * 10), Connection_TCP4::kNoLimit);
  set(qz::NetAnyWrapper<int>::Create(0));  // another type changes nothing
  EXPECT_EQ(settings.readTimeoutMs, 0u);
  set(qz::NetAnyWrapper<bool>::Create(false));
  EXPECT_EQ(settings.readTimeoutMs, 200u);
  qz::Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
  connection->Receive(buffer, 10);
  EXPECT_EQ(connection->TimeLeft(lists.passTime + limit), 0u);
  set(qz::NetAnyWrapper<bool>::Create(true));
  set(qz::Ptr<qz::NetAny>());  // no value is off
  EXPECT_EQ(settings.readTimeoutMs, 200u);
  bool stored = true;
  ASSERT_TRUE(connection->GetProperty("_NO_TIMEOUT").Get() == nullptr);
  connection->SetProperty("_NO_TIMEOUT", qz::NetAnyWrapper<bool>::Create(false), false);
  ASSERT_TRUE(connection->GetProperty("_NO_TIMEOUT")->GetValue(stored));
  EXPECT_FALSE(stored);
}

TEST_F(ConnectionTCP4, NumbersCountUpAndAreCarriedAsAProperty) {
  qz::Ptr<Connection_TCP4> next(new Connection_TCP4(nullptr));
  EXPECT_EQ(next->GetNumber(), connection->GetNumber() + 1);
  EXPECT_EQ(Connection_TCP4::GetTotalConnectionsUsed(), next->GetNumber());
  int number = 0;
  ASSERT_TRUE(next->GetProperty("X-QZ-Connection-Number")->GetValue(number));
  EXPECT_EQ(number, next->GetNumber());
  EXPECT_GE(connection->GetNumber(), 1);
}

TEST_F(ConnectionTCP4, AddressesAreThePairsEndsAndLocalOnlyWhileEstablished) {
  ASSERT_TRUE(connection->GetLocalAddress());
  ASSERT_TRUE(connection->GetRemoteAddress());
  EXPECT_EQ(connection->GetLocalAddress()->ToString().rfind("127.0.0.1", 0), 0u);
  qz::Ptr<Connection_TCP4> fresh(new Connection_TCP4(nullptr));
  EXPECT_FALSE(fresh->GetLocalAddress());
  EXPECT_FALSE(fresh->GetRemoteAddress());
}

TEST_F(ConnectionTCP4, EndsLeaveTheListsAndTellListenersOnce) {
  struct Row {
    const char* name;
    Connection_TCP4::State state;
    int how;  // 0 unlink the connect listener, 1 connect failure, 2 cleanup, 3 last reference goes
    std::vector<std::string> failures;
    std::vector<std::string> reports;
  };
  const Row rows[] = {
      {"unlink before established", Connection_TCP4::Connecting, 0, {}, {}},
      {"unlink after established", Connection_TCP4::Established, 0, {}, {}},
      {"connect failure", Connection_TCP4::Connecting, 1, {"Connection refused"}, {}},
      {"cleanup while connecting", Connection_TCP4::Connecting, 2, {"Connection broken"}, {}},
      {"cleanup while established", Connection_TCP4::Established, 2, {}, {"read:Connection broken"}},
      {"last reference", Connection_TCP4::Established, 3, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qzi::TCP4ConnectionLists own;
    ConnectRecorder connect;
    StatusRecorder watch;
    qz::Ptr<Connection_TCP4> c(new Connection_TCP4(&own));
    c->m_connections_pos = own.connections.insert(own.connections.end(), c.Get());
    c->m_in_connections = true;
    // The pending list holds what is still connecting; an established
    // connection lives by its users' references alone.
    const bool pending = row.state != Connection_TCP4::Established;
    if (pending) {
      c->m_pending_connect_pos = own.pendingConnects.insert(own.pendingConnects.end(), c);
      c->m_in_pending_connects = true;
    }
    c->Connection_TCP4_ConnectNotifier::Link(&connect);
    c->SetStatusListener(&watch);
    c->SetState(row.state);
    switch (row.how) {
      case 0: connect.Unlink(); break;
      case 1: c->NotifyConnectFailed(qz::NetFailureStatus::s_StatusConnectionRefused); break;
      case 2: c->Cleanup(); break;
      case 3: c.Reset(); break;
    }
    EXPECT_EQ(connect.failures, row.failures);
    EXPECT_EQ(watch.reports, row.reports);
    EXPECT_FALSE(connect.IsLinked());
    bool stays = row.how == 0 && row.state == Connection_TCP4::Established;
    EXPECT_EQ(watch.IsLinked(), stays);
    EXPECT_EQ(own.connections.size(), stays ? 1u : 0u);
    EXPECT_TRUE(own.pendingConnects.empty());
    if (c) {
      EXPECT_EQ(c->GetState(), stays ? Connection_TCP4::Established : Connection_TCP4::Closed);
    }
    if (stays) c.Reset();
    EXPECT_TRUE(own.connections.empty());
  }
}

TEST_F(ConnectionTCP4, EstablishedHandsTheConnectionOverAndUnlinksOnlyWhenAsked) {
  ConnectRecorder connect;
  connection->Connection_TCP4_ConnectNotifier::Link(&connect);
  connection->NotifyEstablished(connection.Get(), false, true);
  connection->NotifyEstablished(connection.Get(), true, false);
  ASSERT_EQ(connect.established.size(), 2u);
  EXPECT_EQ(connect.established[0].Get(), static_cast<qz::Connection*>(connection.Get()));
  EXPECT_FALSE(connect.IsLinked());
  EXPECT_EQ(connection->GetState(), Connection_TCP4::Established);
}

}  // namespace
