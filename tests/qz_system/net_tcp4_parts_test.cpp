// The parts the TCP transport is built from: socket settings, timers, name
// look-ups and their thread, and the machine's host name.

#include <gtest/gtest.h>
#include <prio.h>
#include <prnetdb.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/qz_test_process.h"
#include "net_test_util.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using qz::Ptr;
using qzi::TCP4Settings;
using qzi::TimerList;

// ---- Socket settings

struct SocketOptions {
  bool keepAlive;
  bool noDelay;
  unsigned int receiveBuffer;
  unsigned int sendBuffer;
  bool lingerOn;
  PRIntervalTime lingerTime;
};

SocketOptions ReadOptions(PRFileDesc* socket) {
  SocketOptions options{};
  PRSocketOptionData data;
  data.option = PR_SockOpt_Keepalive;
  EXPECT_EQ(PR_GetSocketOption(socket, &data), PR_SUCCESS);
  options.keepAlive = data.value.keep_alive;
  data.option = PR_SockOpt_NoDelay;
  if (PR_GetSocketOption(socket, &data) == PR_SUCCESS) options.noDelay = data.value.no_delay;
  data.option = PR_SockOpt_RecvBufferSize;
  EXPECT_EQ(PR_GetSocketOption(socket, &data), PR_SUCCESS);
  options.receiveBuffer = static_cast<unsigned int>(data.value.recv_buffer_size);
  data.option = PR_SockOpt_SendBufferSize;
  EXPECT_EQ(PR_GetSocketOption(socket, &data), PR_SUCCESS);
  options.sendBuffer = static_cast<unsigned int>(data.value.send_buffer_size);
  data.option = PR_SockOpt_Linger;
  EXPECT_EQ(PR_GetSocketOption(socket, &data), PR_SUCCESS);
  options.lingerOn = data.value.linger.polarity;
  options.lingerTime = data.value.linger.polarity ? data.value.linger.linger : 0;
  return options;
}

struct Socket {
  explicit Socket(PRFileDesc* fd) : fd(fd) {}
  ~Socket() {
    if (fd != nullptr) PR_Close(fd);
  }
  PRFileDesc* fd;
};

TEST(TCP4Settings, DefaultsComeFromTheNetworkSettings) {
  const TCP4Settings settings;
  EXPECT_EQ(settings.connectTimeoutMs, qz::NetBase::m_default_connect_timeout_ms);
  EXPECT_EQ(settings.readTimeoutMs, qz::NetBase::m_default_read_timeout_ms);
  EXPECT_EQ(settings.configuredReadTimeoutMs, qz::NetBase::m_default_read_timeout_ms);
  EXPECT_EQ(settings.writeTimeoutMs, qz::NetBase::m_default_write_timeout_ms);
  EXPECT_EQ(settings.configuredWriteTimeoutMs, qz::NetBase::m_default_write_timeout_ms);
  EXPECT_EQ(settings.backlog, qz::NetBase::m_default_backlog);
  EXPECT_TRUE(settings.keepAlive);
  EXPECT_TRUE(settings.noDelay);
  EXPECT_FALSE(settings.lingerSet);
}

TEST(TCP4Settings, FilledFromParametersKeepsAddressBacklogAndHost) {
  Ptr<qz::IPV4_ConnectParameters> parameters(new qz::IPV4_ConnectParameters());
  parameters->connectTimeoutMs = 11;
  parameters->readTimeoutMs = 22;
  parameters->writeTimeoutMs = 33;
  parameters->keepAlive = false;
  parameters->receiveBufferSize = 4096;
  parameters->setLinger = true;
  parameters->lingerTime = 9;
  parameters->spareFlag2 = true;
  parameters->useSSL = true;
  TCP4Settings settings;
  settings.hostname = "kept.test";
  settings.backlog = 5;
  settings.address.inet.port = PR_htons(8080);
  settings.FillFromTCPCommon(*parameters);
  EXPECT_EQ(settings.connectTimeoutMs, 11u);
  EXPECT_EQ(settings.readTimeoutMs, 22u);
  EXPECT_EQ(settings.configuredReadTimeoutMs, 22u);
  EXPECT_EQ(settings.writeTimeoutMs, 33u);
  EXPECT_EQ(settings.configuredWriteTimeoutMs, 33u);
  EXPECT_FALSE(settings.keepAlive);
  EXPECT_EQ(settings.receiveBufferSize, 4096u);
  EXPECT_TRUE(settings.lingerSet);
  EXPECT_EQ(settings.lingerTime, 9u);
  EXPECT_FALSE(settings.extraFlag1);
  EXPECT_TRUE(settings.extraFlag2);
  EXPECT_TRUE(settings.useSSL);
  EXPECT_EQ(settings.hostname, "kept.test");
  EXPECT_EQ(settings.backlog, 5u);
  EXPECT_EQ(PR_ntohs(settings.address.inet.port), 8080);
}

TEST(TCP4Settings, AppliedOptionsReadBackFromTheSocket) {
  struct Row {
    const char* name;
    bool keepAlive, noDelay;
    unsigned int receive, send;
    bool lingerSet, lingerOn;
    PRIntervalTime lingerTime;
  };
  const Row rows[] = {
      {"defaults", true, true, 0, 0, false, false, 0},
      {"everything set", false, false, 65536, 32768, true, true, PR_SecondsToInterval(3)},
      {"linger ignored unless set", true, false, 0, 65536, false, true, PR_SecondsToInterval(7)},
      {"linger set off", true, true, 0, 0, true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Socket socket(PR_NewTCPSocket());
    ASSERT_NE(socket.fd, nullptr);
    const SocketOptions fresh = ReadOptions(socket.fd);
    TCP4Settings settings;
    settings.keepAlive = row.keepAlive;
    settings.noDelay = row.noDelay;
    settings.receiveBufferSize = row.receive;
    settings.sendBufferSize = row.send;
    settings.lingerSet = row.lingerSet;
    settings.lingerOn = row.lingerOn;
    settings.lingerTime = row.lingerTime;
    ASSERT_TRUE(settings.ApplyToSocket(socket.fd));
    const SocketOptions read = ReadOptions(socket.fd);
    EXPECT_EQ(read.keepAlive, row.keepAlive);
    EXPECT_EQ(read.noDelay, row.noDelay);
    // Linux reports twice the size asked for (it counts its own bookkeeping);
    // 0 leaves the socket's own size.
    EXPECT_EQ(read.receiveBuffer, row.receive == 0 ? fresh.receiveBuffer : 2 * row.receive);
    EXPECT_EQ(read.sendBuffer, row.send == 0 ? fresh.sendBuffer : 2 * row.send);
    const bool lingers = row.lingerSet && row.lingerOn;
    EXPECT_EQ(read.lingerOn, lingers);
    // The platform keeps whole seconds.
    EXPECT_EQ(read.lingerTime, lingers ? row.lingerTime : 0);
  }
}

TEST(TCP4Settings, TheFirstRefusedOptionStopsTheRest) {
  // A datagram socket takes keep-alive but refuses no-delay.
  Socket socket(PR_NewUDPSocket());
  ASSERT_NE(socket.fd, nullptr);
  const SocketOptions fresh = ReadOptions(socket.fd);
  TCP4Settings settings;
  settings.keepAlive = true;
  settings.receiveBufferSize = 65536;
  EXPECT_FALSE(settings.ApplyToSocket(socket.fd));
  const SocketOptions read = ReadOptions(socket.fd);
  EXPECT_TRUE(read.keepAlive);
  EXPECT_EQ(read.receiveBuffer, fresh.receiveBuffer);
}

// ---- Timers

int64_t g_now = 1000000000;
int64_t FakeNow() { return g_now; }

class RecordingTimer : public qz::ListenerTwin<qz::TimerListener> {
 public:
  RecordingTimer(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) {}
  void TimerNotify() override {
    m_calls.push_back(m_name);
    // A copy: the listener may delete itself, and the function with it.
    if (auto notify = onNotify) notify(*this);
  }
  void OnListenerTwinUnlink(ListenerTwin*) override { ++unlinks; }
  // The timer's number, while linked.
  int Number() const { return dynamic_cast<const qzi::TimerNotifier&>(*GetPeer()).GetNumber(); }

  std::function<void(RecordingTimer&)> onNotify;
  int unlinks = 0;

 private:
  std::string m_name;
  std::vector<std::string>& m_calls;
};

class Timers : public testing::Test {
 protected:
  Timers() : list(transport.Get(), &FakeNow) {}
  void TearDown() override { list.Clear(); }

  // One pass at the fake time; returns the poll wait it left.
  PRIntervalTime Pass(bool expectFired) {
    PRIntervalTime wait = PR_INTERVAL_NO_TIMEOUT;
    EXPECT_EQ(list.ProcessTimers(0, wait), expectFired);
    return wait;
  }

  Ptr<qz_test::IdleTransport> transport{new qz_test::IdleTransport()};
  TimerList list;
  std::vector<std::string> calls;
};

TEST_F(Timers, DueWithinTheSlackFiresNowLaterSetsThePollWait) {
  struct Row {
    const char* name;
    int64_t delay, period;
    bool firesInPass;
    PRIntervalTime wait;  // after the pass
    size_t listed;        // after the pass
  };
  const Row rows[] = {
      {"due in 30 ms", 30000, 0, true, PR_INTERVAL_NO_TIMEOUT, 0},
      {"due in 49.999 ms", 49999, 0, true, PR_INTERVAL_NO_TIMEOUT, 0},
      {"due in 50 ms", 50000, 0, false, PR_MicrosecondsToInterval(50000), 1},
      {"due in 60 ms", 60000, 0, false, PR_MicrosecondsToInterval(60000), 1},
      {"periodic, due in 60 ms", 60000, 200000, false, PR_MicrosecondsToInterval(60000), 1},
      {"periodic, due in 10 ms", 10000, 200000, true, PR_MicrosecondsToInterval(200000), 1},
      {"already late", -5000, 0, true, PR_INTERVAL_NO_TIMEOUT, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls.clear();
    RecordingTimer timer("T", calls);
    list.AddTimer(&timer, row.delay, row.period);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Pass(row.firesInPass), row.wait);
    EXPECT_EQ(calls.size(), row.firesInPass ? 1u : 0u);
    EXPECT_EQ(list.GetListedCount(), row.listed);
    // A one-shot that fired is unlinked and deleted at the next pass.
    EXPECT_EQ(timer.IsLinked(), row.listed == 1);
    Pass(false);
    EXPECT_EQ(list.GetReleasedCount(), 0u);
    list.Clear();
  }
}

TEST_F(Timers, AOneShotFiresOnceAndLeavesTheList) {
  RecordingTimer timer("T", calls);
  list.AddTimer(&timer, 60000, 0);
  Pass(false);
  g_now += 60000;
  Pass(true);
  EXPECT_EQ(list.GetListedCount(), 0u);
  EXPECT_EQ(list.GetReleasedCount(), 1u);
  EXPECT_FALSE(timer.IsLinked());
  EXPECT_EQ(timer.unlinks, 1);
  g_now += 1000000;
  Pass(false);
  EXPECT_EQ(list.GetReleasedCount(), 0u);
  EXPECT_EQ(calls, std::vector<std::string>{"T"});
}

TEST_F(Timers, ImmediateAndPeriodicStarts) {
  // Delay and period 0: at once, nothing kept.
  RecordingTimer once("once", calls);
  list.AddTimer(&once, 0, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"once"});
  EXPECT_FALSE(once.IsLinked());
  EXPECT_EQ(list.GetListedCount(), 0u);
  EXPECT_EQ(list.GetReleasedCount(), 0u);

  // Delay 0 with a period: at once, then every period.
  calls.clear();
  RecordingTimer every("every", calls);
  list.AddTimer(&every, 0, 100000);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(Pass(false), PR_MicrosecondsToInterval(100000));
  for (int i = 0; i < 3; ++i) {
    g_now += 100000;
    EXPECT_EQ(Pass(true), PR_MicrosecondsToInterval(100000));
  }
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_TRUE(every.IsLinked());
}

TEST_F(Timers, TiesFireInNumberOrder) {
  RecordingTimer c("c", calls), a("a", calls), b("b", calls);
  for (RecordingTimer* timer : {&c, &a, &b}) list.AddTimer(timer, 70000, 0);
  EXPECT_LT(c.Number(), a.Number());
  EXPECT_LT(a.Number(), b.Number());
  g_now += 70000;
  Pass(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(Timers, UnlinkingOrDestroyingTheListenerCancels) {
  RecordingTimer kept("kept", calls);
  RecordingTimer unlinked("unlinked", calls);
  auto* destroyed = new RecordingTimer("destroyed", calls);
  auto* selfDestroying = new RecordingTimer("self", calls);
  selfDestroying->onNotify = [](RecordingTimer& me) { delete &me; };
  list.AddTimer(&kept, 100000, 100000);
  list.AddTimer(&unlinked, 100000, 100000);
  list.AddTimer(destroyed, 100000, 100000);
  list.AddTimer(selfDestroying, 100000, 100000);
  unlinked.Unlink();
  delete destroyed;
  // Cancelled notifiers stay listed until the next pass deletes them.
  EXPECT_EQ(list.GetListedCount(), 4u);
  EXPECT_EQ(list.GetReleasedCount(), 2u);
  g_now += 100000;
  Pass(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"kept", "self"}));
  EXPECT_EQ(list.GetListedCount(), 2u);
  EXPECT_EQ(list.GetReleasedCount(), 1u);
  g_now += 100000;
  Pass(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"kept", "self", "kept"}));
  EXPECT_EQ(list.GetListedCount(), 1u);
  EXPECT_EQ(list.GetReleasedCount(), 0u);
}

TEST_F(Timers, ATimerStartedByAListenerWaitsForTheNextPass) {
  RecordingTimer late("late", calls);
  RecordingTimer starter("starter", calls);
  starter.onNotify = [&](RecordingTimer&) { list.AddTimer(&late, 0, 20000); };
  list.AddTimer(&starter, 60000, 0);
  g_now += 60000;
  Pass(true);
  // The new periodic timer fired once when started, not again in that pass.
  EXPECT_EQ(calls, (std::vector<std::string>{"starter", "late"}));
  g_now += 20000;
  Pass(true);
  EXPECT_EQ(calls.back(), "late");
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Timers, ClearingFromInsideATimerEndsThePass) {
  RecordingTimer first("first", calls), stopper("stopper", calls), last("last", calls);
  stopper.onNotify = [&](RecordingTimer&) { list.Clear(); };
  for (RecordingTimer* timer : {&first, &stopper, &last}) list.AddTimer(timer, 60000, 60000);
  g_now += 60000;
  Pass(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "stopper"}));
  EXPECT_EQ(list.GetListedCount(), 0u);
  EXPECT_EQ(list.GetReleasedCount(), 0u);
  for (RecordingTimer* timer : {&first, &stopper, &last}) EXPECT_FALSE(timer->IsLinked());
  EXPECT_TRUE(transport->IsRefCountOne());
}

TEST_F(Timers, NotifiersHoldTheTransportUntilClear) {
  RecordingTimer a("a", calls), b("b", calls);
  list.AddTimer(&a, 60000, 0);
  list.AddTimer(&b, 0, 60000);
  EXPECT_FALSE(transport->IsRefCountOne());
  list.Clear();
  EXPECT_TRUE(transport->IsRefCountOne());
  EXPECT_EQ(list.GetListedCount(), 0u);
  EXPECT_EQ(list.GetReleasedCount(), 0u);
  EXPECT_FALSE(a.IsLinked());
  EXPECT_FALSE(b.IsLinked());
  EXPECT_EQ(a.unlinks, 1);
  EXPECT_EQ(b.unlinks, 1);
}

TEST_F(Timers, RescheduleCountsFromTheClockWhenGivenNoTime) {
  RecordingTimer timer("t", calls);
  list.AddTimer(&timer, 500000, 100000);
  auto& notifier = dynamic_cast<qzi::TimerNotifier&>(*timer.GetPeer());
  EXPECT_EQ(notifier.GetDueTime(), g_now + 500000);
  notifier.Reschedule(0, false);
  EXPECT_EQ(notifier.GetDueTime(), g_now + 100000);
  notifier.Reschedule(7, true);
  EXPECT_EQ(notifier.GetDueTime(), 7 + 500000);
}

// ---- Name look-ups

constexpr unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Answers from tables; may hold a look-up until the test lets it go.
class TableResolver : public qzi::DNSResolver {
 public:
  std::map<std::string, std::vector<unsigned int>> names;
  std::map<unsigned int, std::vector<std::string>> addresses;

  bool LookupName(const std::string& host, unsigned int& first, std::list<unsigned int>& out) const override {
    Called("name " + host);
    auto it = names.find(host);
    if (it == names.end()) return false;
    out.insert(out.end(), it->second.begin(), it->second.end());
    first = it->second.front();
    return true;
  }
  bool LookupAddress(unsigned int address, std::list<std::string>& out) const override {
    Called("address " + qz::NetBase::FormatIPAddress(address));
    auto it = addresses.find(address);
    if (it == addresses.end()) return false;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return true;
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
  }
  // Waits until `count` look-ups have begun.
  bool WaitForCalls(size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_calls.size() >= count; });
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  void Called(const std::string& what) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(what);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_hold; });
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  mutable std::vector<std::string> m_calls;
  bool m_hold = false;
};

void Fill(TableResolver& r) {
  r.names["trusted.test"] = {Ip(127, 0, 0, 2)};
  r.names["other.test"] = {Ip(127, 0, 0, 9)};
  r.names["alias.test"] = {Ip(127, 0, 0, 4)};
  r.names["multi.test"] = {Ip(127, 0, 0, 7), Ip(127, 0, 0, 5)};
  r.names["multi-alias.test"] = {Ip(127, 0, 0, 5)};
  r.addresses[Ip(127, 0, 0, 2)] = {"trusted.test"};
  // Whoever controls this reverse record claims a name that is not theirs.
  r.addresses[Ip(127, 0, 0, 3)] = {"trusted.test"};
  r.addresses[Ip(127, 0, 0, 4)] = {"other.test", "alias.test"};
  r.addresses[Ip(127, 0, 0, 5)] = {"multi.test", "multi-alias.test"};
  r.addresses[Ip(127, 0, 0, 6)] = {"nosuch.test"};
}

TableResolver& Resolver() {
  static TableResolver resolver;
  static const bool filled = (Fill(resolver), true);
  (void)filled;
  return resolver;
}

TEST(DNSLookupMethods, ByNameWritesTheAddressAndKeepsThePort) {
  struct Row {
    const char* host;
    bool found;
    unsigned int address;
  };
  const Row rows[] = {
      {"trusted.test", true, Ip(127, 0, 0, 2)},
      {"multi.test", true, Ip(127, 0, 0, 7)},
      {"nosuch.test", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    Ptr<qzi::DNSLookupMethod_ByName> method(new qzi::DNSLookupMethod_ByName(row.host, &Resolver()));
    TCP4Settings settings;
    settings.address.inet.port = PR_htons(8080);
    // Nothing to apply before the look-up ran.
    EXPECT_FALSE(method->IsDone());
    EXPECT_FALSE(method->Apply(settings));
    EXPECT_EQ(settings.address.raw.family, 0);

    EXPECT_EQ(method->Lookup(), row.found);
    EXPECT_TRUE(method->IsDone());
    EXPECT_EQ(method->IsFailed(), !row.found);
    EXPECT_EQ(method->GetResult(), row.address);
    EXPECT_EQ(method->Apply(settings), row.found);
    EXPECT_EQ(settings.address.raw.family, row.found ? PR_AF_INET : 0);
    EXPECT_EQ(PR_ntohl(settings.address.inet.ip), row.address);
    EXPECT_EQ(PR_ntohs(settings.address.inet.port), 8080);
  }
}

TEST(DNSLookupMethods, ByAddressKeepsOnlyForwardConfirmedNames) {
  struct Row {
    const char* name;
    unsigned int address;
    std::string hostname;  // empty: none
  };
  const Row rows[] = {
      {"confirmed", Ip(127, 0, 0, 2), "trusted.test"},
      {"another's name", Ip(127, 0, 0, 3), ""},
      {"official name unconfirmed, alias confirmed", Ip(127, 0, 0, 4), "alias.test"},
      {"official name among several addresses", Ip(127, 0, 0, 5), "multi.test"},
      {"name that does not resolve", Ip(127, 0, 0, 6), ""},
      {"no reverse record", Ip(127, 0, 0, 8), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ptr<qzi::DNSLookupMethod_ByAddr> method(new qzi::DNSLookupMethod_ByAddr(row.address, &Resolver()));
    TCP4Settings settings;
    EXPECT_FALSE(method->Apply(settings));
    EXPECT_EQ(method->Lookup(), !row.hostname.empty());
    EXPECT_TRUE(method->IsDone());
    EXPECT_EQ(method->IsFailed(), row.hostname.empty());
    EXPECT_EQ(method->Apply(settings), !row.hostname.empty());
    EXPECT_EQ(settings.hostname, row.hostname);
  }
}

// Which of the methods were done at each wake-up of the owner.
struct WakeRecorder {
  std::mutex mutex;
  std::condition_variable woken;
  std::vector<std::string> seen;
  std::vector<Ptr<qzi::DNSLookupMethod>> methods;

  void Attach(qz_test::IdleTransport& owner) {
    owner.onWakeUp = [this] {
      std::string done;
      for (const auto& method : methods) done += method->IsDone() ? (method->IsFailed() ? "F" : "D") : "-";
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(done);
      woken.notify_all();
    };
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return woken.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() >= count; });
  }
};

TEST(DNSLookupThread, RunsLookUpsInSubmissionOrderAndWakesTheOwnerAfterEach) {
  Ptr<qz_test::IdleTransport> owner(new qz_test::IdleTransport());
  WakeRecorder recorder;
  recorder.methods = {new qzi::DNSLookupMethod_ByName("trusted.test", &Resolver()),
                      new qzi::DNSLookupMethod_ByName("nosuch.test", &Resolver()),
                      new qzi::DNSLookupMethod_ByAddr(Ip(127, 0, 0, 2), &Resolver())};
  recorder.Attach(*owner);
  qzi::DNSLookupThread thread(owner.Get());
  EXPECT_EQ(thread.GetThreadName(), "DNSLookupThread");
  thread.Start();
  for (const auto& method : recorder.methods) thread.Submit(method);
  ASSERT_TRUE(recorder.WaitFor(3));
  thread.Stop();
  thread.WaitForExit();
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"D--", "DF-", "DFD"}));
  EXPECT_EQ(owner->wakeUps.load(), 3);
  // The thread let go of every method it ran.
  for (const auto& method : recorder.methods) EXPECT_TRUE(method->IsRefCountOne());
}

TEST(DNSLookupThread, StopEndsAnIdleThreadPromptly) {
  Ptr<qz_test::IdleTransport> owner(new qz_test::IdleTransport());
  const auto start = std::chrono::steady_clock::now();
  {
    qzi::DNSLookupThread thread(owner.Get());
    thread.Start();
    thread.Stop();
    thread.WaitForExit();
  }
  {
    // Destroying a running thread stops and joins it.
    qzi::DNSLookupThread thread(owner.Get());
    thread.Start();
  }
  // Far below the 60 s the idle thread sleeps between looks at its flag.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(owner->wakeUps.load(), 0);
}

TEST(DNSLookupThread, StopLetsTheRunningLookUpFinishAndReleasesTheOthersUnrun) {
  Ptr<qz_test::IdleTransport> owner(new qz_test::IdleTransport());
  TableResolver resolver;
  resolver.names["a.test"] = {Ip(10, 0, 0, 1)};
  resolver.Hold();
  std::vector<Ptr<qzi::DNSLookupMethod>> methods = {new qzi::DNSLookupMethod_ByName("a.test", &resolver),
                                                    new qzi::DNSLookupMethod_ByName("b.test", &resolver),
                                                    new qzi::DNSLookupMethod_ByName("c.test", &resolver)};
  qzi::DNSLookupThread thread(owner.Get());
  thread.Start();
  for (const auto& method : methods) thread.Submit(method);
  ASSERT_TRUE(resolver.WaitForCalls(1));
  thread.Stop();
  resolver.Release();
  thread.WaitForExit();
  EXPECT_TRUE(methods[0]->IsDone());
  EXPECT_FALSE(methods[0]->IsFailed());
  for (const auto& method : methods) EXPECT_TRUE(method->IsRefCountOne());
  EXPECT_FALSE(methods[1]->IsDone());
  EXPECT_FALSE(methods[2]->IsDone());
  EXPECT_EQ(resolver.Calls(), std::vector<std::string>{"name a.test"});
  EXPECT_EQ(owner->wakeUps.load(), 1);
}

// The system resolver reads a hosts file of the test's own: the probe runs
// with the resolver wrapper preloaded, so nothing leaves the machine.
TEST(NameLookups, ThroughAHostsFile) {
  ASSERT_STRNE(QZ_NSS_WRAPPER_PATH, "") << "libnss_wrapper is missing: run scripts/install-deps";
  char hosts[] = "/tmp/qz_net_hosts_XXXXXX";
  const int fd = mkstemp(hosts);
  ASSERT_GE(fd, 0);
  const std::string table = "127.0.0.2 trusted.test\n127.0.0.9 other.test\n";
  ASSERT_EQ(write(fd, table.data(), table.size()), static_cast<ssize_t>(table.size()));
  close(fd);

  qz_test::ChildOptions options;
  options.ownEnvironment = true;
  // The wrapper comes before a sanitizer's run-time in the load order.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  std::string tsan = std::string("TSAN_OPTIONS=suppressions=") + QZ_NSS_WRAPPER_TSAN_SUPPRESSIONS;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("NSS_WRAPPER_", 0) == 0) continue;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry + ":verify_asan_link_order=0";
    } else if (entry.rfind("TSAN_OPTIONS=", 0) == 0) {
      tsan = entry + ":suppressions=" + QZ_NSS_WRAPPER_TSAN_SUPPRESSIONS;
    } else {
      options.environment.push_back(entry);
    }
  }
  options.environment.push_back(asan);
  options.environment.push_back(tsan);
  options.environment.push_back(std::string("LD_PRELOAD=") + QZ_NSS_WRAPPER_PATH);
  options.environment.push_back(std::string("NSS_WRAPPER_HOSTS=") + hosts);
  qz_test::ChildProcess probe({QZ_NET_LOOKUP_PROBE_PATH}, options);
  ASSERT_TRUE(probe.Started());
  probe.ReadUntil("");
  const int exitCode = probe.ExitCode();
  unlink(hosts);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(probe.Output(),
            "name trusted.test 127.0.0.2\n"
            "name nosuch.test failed\n"
            "wake +--\n"
            "wake ++-\n"
            "wake +++\n"
            "by name trusted.test: 127.0.0.2\n"
            "by name nosuch.test: failed\n"
            "by address 127.0.0.2: trusted.test\n");
}

// ---- Host name

TEST(NetBaseHostName, TheMachinesNameWithoutItsDomain) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
  std::string expected(name);
  expected = expected.substr(0, expected.find('.'));
  if (expected.empty()) expected = "localhost";
  EXPECT_EQ(qz::NetBase::GetHostName(), expected);
}

}  // namespace
