// The TCP transport opening connections: connecting by address and by name,
// listening (also on pre-bound sockets), accepting with and without a
// reverse look-up, the failures of each step, accepts that run out of
// descriptors, and shutdown with work still pending. Real loopback sockets.

#include <dirent.h>
#include <gtest/gtest.h>
#include <prerror.h>
#include <prio.h>
#include <prthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "net_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using qz::Ptr;
using qzi::Connection_TCP4;
using qzi::NetBase_TCP4;
using qz_test::TextOf;
using qz_test::ValueOf;

constexpr unsigned int kLoopback = 0x7F000001;

using qz_test::Bytes;
using qz_test::Listener;

// Names and reverse records of the test's own; a reverse look-up waits while
// `hold` is set.
class TableResolver : public qzi::DNSResolver {
 public:
  bool LookupName(const std::string& host, unsigned int& first, std::list<unsigned int>& addresses) const override {
    auto it = names.find(host);
    if (it == names.end()) return false;
    first = it->second;
    addresses.push_back(first);
    return true;
  }
  bool LookupAddress(unsigned int address, std::list<std::string>& found) const override {
    while (hold.load()) PR_Sleep(PR_MillisecondsToInterval(1));
    auto it = reverse.find(address);
    if (it == reverse.end()) return false;
    found.push_back(it->second);
    return true;
  }

  std::map<std::string, unsigned int> names;
  std::map<unsigned int, std::string> reverse;
  mutable std::atomic<bool> hold{false};
};

using qz_test::OtherAddress;
using OtherParameters = qz_test::OtherConnectParameters;

// Access control asks for client host names while this lives.
class HostnamesNeeded {
 public:
  HostnamesNeeded() { qz::AccessControlManager::Get().SetHostnameNeededForTesting(true); }
  HostnamesNeeded(const HostnamesNeeded&) = delete;
  HostnamesNeeded& operator=(const HostnamesNeeded&) = delete;
  ~HostnamesNeeded() { qz::AccessControlManager::Get().SetHostnameNeededForTesting(false); }
};

class TCP4Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    transport = new NetBase_TCP4();
    transport->SetResolver(&resolver);
    ASSERT_TRUE(transport->IsEventThread());
  }
  void TearDown() override {
    transport->Shutdown();
    transport.Reset();
  }
  // Listens on loopback, port chosen by the system; returns the address.
  Ptr<qz::IPV4_Address> Listen(Listener& listener) {
    transport->Listen(&listener, new qz::IPV4_Address(kLoopback, 0), Ptr<qz::ListenParameters>());
    Ptr<qz::IPV4_Address> address = transport->GetListenAddress(&listener);
    EXPECT_TRUE(address);
    return address;
  }
  void Connect(Listener& listener, Ptr<qz::Address> address,
               Ptr<qz::ConnectParameters> parameters = Ptr<qz::ConnectParameters>()) {
    transport->Connect(&listener, std::move(address), std::move(parameters));
  }
  // Runs passes until done() or about five seconds have gone.
  template <class Done>
  bool RunUntil(Done done) {
    const int64_t end = qz::QZ_Now() + 5000000;
    while (!done() && qz::QZ_Now() < end) transport->ConsumeEvents();
    return done();
  }
  // Runs passes for the given time, kept short by a timer.
  void RunFor(int64_t microseconds) {
    const int64_t end = qz::QZ_Now() + microseconds;
    while (qz::QZ_Now() < end) {
      Ticker bound;
      transport->StartTimer(&bound, 20000);
      transport->ConsumeEvents();
    }
  }

  class Ticker : public qz::ListenerTwin<qz::TimerListener> {};

  TableResolver resolver;  // outlives the transport's look-up thread
  Ptr<NetBase_TCP4> transport;
};

TEST_F(TCP4Connect, ClientsConnectByAddressAndByNameAndTalkToTheListener) {
  Listener server(*transport, true);
  Ptr<qz::IPV4_Address> address = Listen(server);
  ASSERT_TRUE(server.failures.empty());
  resolver.names["peer.test"] = kLoopback;

  Listener byAddress(*transport);
  Listener byName(*transport);
  Connect(byAddress, new qz::IPV4_Address(kLoopback, address->GetPort()));
  // Numbers connect at once: connecting already, or even established.
  const auto& pending = transport->Lists().pendingConnects;
  EXPECT_TRUE(byAddress.readers.size() == 1 || (pending.size() == 2 && pending.back()->GetState() ==
                                                                             Connection_TCP4::Connecting));
  Connect(byName, new qz::IPV4_Address("peer.test", address->GetPort()));
  EXPECT_TRUE(byName.readers.empty());  // the name is looked up by the loop
  EXPECT_EQ(pending.back()->GetState(), Connection_TCP4::LookupPending);
  ASSERT_TRUE(RunUntil([&] { return byAddress.readers.size() == 1 && byName.readers.size() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return server.readers.size() == 2; }));

  byAddress.Last().connection->Send(Bytes("first"));
  byName.Last().connection->Send(Bytes("second"));
  EXPECT_TRUE(RunUntil([&] { return byAddress.Last().received == "first" && byName.Last().received == "second"; }));

  // The listener stays linked for more clients; each accepted connection
  // knows its client's address, and no host name was asked for.
  EXPECT_TRUE(server.IsLinked());
  for (const auto& reader : server.readers) {
    Ptr<qz::QZAccessControlContext> context = reader->connection->GetAccessControlContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetIP(), std::optional<unsigned int>(kLoopback));
    EXPECT_FALSE(context->GetHostname().has_value());
  }
  EXPECT_EQ(byName.Last().connection->GetRemoteAddress()->ToString(), address->ToString());
  EXPECT_EQ(server.offThread + byAddress.offThread + byName.offThread, 0);
  EXPECT_TRUE(byAddress.failures.empty() && byName.failures.empty());
}

TEST_F(TCP4Connect, EachConnectFailureReachesTheListenerOnce) {
  struct Row {
    const char* name;
    Ptr<qz::Address> address;
    Ptr<qz::ConnectParameters> parameters;
    const char* failure;
    bool beforeReturn;  // told while Connect runs
  };
  const Row rows[] = {
      {"not an IPv4 address", new OtherAddress(), nullptr, "Invalid Address", true},
      {"parameters of another kind", new qz::IPV4_Address(kLoopback, 1), new OtherParameters(), "Invalid Parameters",
       true},
      {"nobody listening", new qz::IPV4_Address(kLoopback, 1), nullptr, "Connection refused", false},
      {"an unknown name", new qz::IPV4_Address("nosuch.test", 80), nullptr, "Host Lookup Failure", false},
  };
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Listener client(*transport);
    Connect(client, row.address, row.parameters);
    if (row.beforeReturn) {
      EXPECT_EQ(client.failures, std::vector<std::string>{row.failure});
    }
    // A refused connect may be known at once; a name never is.
    if (std::string(row.failure) == "Host Lookup Failure") {
      EXPECT_TRUE(client.failures.empty());
    }
    EXPECT_TRUE(RunUntil([&] { return !client.failures.empty(); }));
    RunFor(20000);
    EXPECT_EQ(client.failures, std::vector<std::string>{row.failure});
    EXPECT_TRUE(client.readers.empty());
    EXPECT_FALSE(client.IsLinked());
    EXPECT_EQ(client.offThread, 0);
  }
  EXPECT_TRUE(transport->Lists().connections.empty());
  EXPECT_TRUE(transport->Lists().pendingConnects.empty());
}

TEST_F(TCP4Connect, ListenFailuresAndTheBindAdvice) {
  Listener holder(*transport);
  Ptr<qz::IPV4_Address> taken = Listen(holder);
  struct Row {
    const char* name;
    Ptr<qz::Address> address;
    const char* failure;
    const char* suggestion;
  };
  const Row rows[] = {
      {"not an IPv4 address", new OtherAddress(), "Invalid Address", nullptr},
      {"port in use", taken, "Bind failure", "Run 'ss -ltnp' to determine which program is using the port"},
      // An address of the documentation range is on no interface here.
      {"address not on this machine", new qz::IPV4_Address("192.0.2.1", 0), "Bind failure", "<missing>"},
  };
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Listener listener(*transport);
    transport->Listen(&listener, row.address, Ptr<qz::ListenParameters>());
    EXPECT_EQ(listener.failures, std::vector<std::string>{row.failure});
    EXPECT_FALSE(transport->GetListenAddress(&listener));
    if (row.suggestion != nullptr) {
      bool logged = false;
      for (const qz::LogMessage& message : *collector.GetLogMessages()) {
        if (TextOf(message) != "Cannot bind to local address.") continue;
        logged = true;
        EXPECT_EQ(ValueOf(message, "Suggestion"), row.suggestion);
        EXPECT_EQ(ValueOf(message, "Port"), std::to_string(Ptr<qz::IPV4_Address>(
                                                               static_cast<qz::IPV4_Address*>(row.address.Get()))
                                                               ->GetPort()));
      }
      EXPECT_TRUE(logged);
    }
  }
  EXPECT_TRUE(holder.failures.empty());
  EXPECT_TRUE(holder.IsLinked());
}

TEST_F(TCP4Connect, AListenOnAHostNameResolvesItAtOnce) {
  Listener server(*transport);
  transport->Listen(&server, new qz::IPV4_Address("localhost", 0), Ptr<qz::ListenParameters>());
  EXPECT_TRUE(server.failures.empty());
  Ptr<qz::IPV4_Address> address = transport->GetListenAddress(&server);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->GetAddress(), kLoopback);
  EXPECT_NE(address->GetPort(), 0);
}

TEST_F(TCP4Connect, APreBoundPortIsListenedOnWithoutBindingAgain) {
  // A port free a moment ago.
  PRFileDesc* probe = PR_NewTCPSocket();
  PRNetAddr local{};
  PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &local);
  ASSERT_EQ(PR_Bind(probe, &local), PR_SUCCESS);
  ASSERT_EQ(PR_GetSockName(probe, &local), PR_SUCCESS);
  PR_Close(probe);
  const unsigned short port = PR_ntohs(local.inet.port);
  qz::NetBase::PreBindAddress(new qz::IPV4_Address(kLoopback, port));

  // Binding again would fail: the pre-bound socket holds the port.
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  Listener server(*transport, true);
  transport->Listen(&server, new qz::IPV4_Address(kLoopback, port), Ptr<qz::ListenParameters>());
  EXPECT_TRUE(server.failures.empty());
  EXPECT_TRUE(collector.GetLogMessages()->empty());
  ASSERT_TRUE(transport->GetListenAddress(&server));
  EXPECT_EQ(transport->GetListenAddress(&server)->GetPort(), port);

  Listener client(*transport);
  Connect(client, new qz::IPV4_Address(kLoopback, port));
  ASSERT_TRUE(RunUntil([&] { return client.readers.size() == 1; }));
  client.Last().connection->Send(Bytes("ping"));
  EXPECT_TRUE(RunUntil([&] { return client.Last().received == "ping"; }));
  // Taken: a second listen there binds for itself and finds the port busy.
  qz_test::QuietStderr quiet;
  Listener second(*transport);
  transport->Listen(&second, new qz::IPV4_Address(kLoopback, port), Ptr<qz::ListenParameters>());
  EXPECT_EQ(second.failures, std::vector<std::string>{"Bind failure"});
}

TEST_F(TCP4Connect, WithHostNamesNeededAClientIsAnnouncedAfterItsReverseLookUp) {
  struct Row {
    const char* name;
    const char* reverse;        // the reverse record of 127.0.0.1, or none
    unsigned int forward;       // what that name resolves to
    const char* hostname;       // in the access-control context, or none
  };
  const Row rows[] = {
      {"confirmed name", "trusted.test", kLoopback, "trusted.test"},
      {"name that does not resolve back", "liar.test", 0x0A000009, nullptr},
      {"no reverse record", nullptr, 0, nullptr},
  };
  HostnamesNeeded needed;
  Listener server(*transport);
  Ptr<qz::IPV4_Address> address = Listen(server);
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resolver.reverse.clear();
    resolver.names.clear();
    if (row.reverse != nullptr) {
      resolver.reverse[kLoopback] = row.reverse;
      resolver.names[row.reverse] = row.forward;
    }
    const size_t before = server.readers.size();
    Listener client(*transport);
    Connect(client, new qz::IPV4_Address(kLoopback, address->GetPort()));
    ASSERT_TRUE(RunUntil([&] { return server.readers.size() == before + 1; }));
    Ptr<qz::QZAccessControlContext> context = server.Last().connection->GetAccessControlContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetIP(), std::optional<unsigned int>(kLoopback));
    if (row.hostname != nullptr) {
      EXPECT_EQ(context->GetHostname(), std::optional<std::string>(row.hostname));
    } else {
      EXPECT_FALSE(context->GetHostname().has_value());
    }
  }
  EXPECT_TRUE(transport->Lists().pendingAccepts.empty());
}

TEST_F(TCP4Connect, AClientWhoseListenerWentAwayDuringTheLookUpIsNotAnnounced) {
  HostnamesNeeded needed;
  auto server = std::make_unique<Listener>(*transport);
  Ptr<qz::IPV4_Address> address = Listen(*server);
  resolver.hold.store(true);
  Listener client(*transport);
  Connect(client, new qz::IPV4_Address(kLoopback, address->GetPort()));
  ASSERT_TRUE(RunUntil([&] { return !transport->Lists().pendingAccepts.empty(); }));
  server.reset();  // closes the endpoint
  EXPECT_TRUE(transport->Lists().pendingAccepts.empty());
  resolver.hold.store(false);
  // The client learns that nobody took it.
  ASSERT_TRUE(RunUntil([&] { return client.readers.size() == 1 && !client.Last().reports.empty(); }));
  EXPECT_EQ(client.Last().reports.size(), 1u);
  RunFor(20000);
  EXPECT_TRUE(transport->Lists().pendingConnects.empty());
}

// The descriptors this process has open.
std::vector<int> OpenDescriptors() {
  std::vector<int> found;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') found.push_back(std::atoi(entry->d_name));
    }
    closedir(folder);
  }
  return found;
}

TEST_F(TCP4Connect, AnAcceptWithoutDescriptorsIsSkippedAndTheEndpointRestsThenGoesOn) {
  Listener server(*transport);
  Ptr<qz::IPV4_Address> address = Listen(server);
  // The client's handshake completes in the kernel while nothing accepts.
  std::unique_ptr<PRFileDesc, PRStatus (*)(PRFileDesc*)> client(PR_NewTCPSocket(), PR_Close);
  PRNetAddr peer{};
  PR_InitializeNetAddr(PR_IpAddrLoopback, address->GetPort(), &peer);
  ASSERT_EQ(PR_Connect(client.get(), &peer, PR_SecondsToInterval(5)), PR_SUCCESS);

  qz_test::QuietStderr quiet;
  // Fill the descriptor table under a lowered limit.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (int fd : OpenDescriptors()) highest = std::max(highest, fd);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
  // A tool that keeps descriptors of its own at the top (valgrind) refuses.
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) GTEST_SKIP() << "the descriptor limit cannot be lowered here";
  std::vector<int> filler;
  for (int fd = dup(0); fd >= 0; fd = dup(0)) filler.push_back(fd);

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  transport->ConsumeEvents();
  const size_t pollWhileFull = transport->GetLastPollSize();
  transport->WakeUp();
  transport->ConsumeEvents();  // resting: the endpoint is not polled
  const size_t pollResting = transport->GetLastPollSize();
  for (int fd : filler) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(pollWhileFull, 2u);
  EXPECT_EQ(pollResting, 1u);
  bool acceptFailed = false;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    acceptFailed |= TextOf(message) == "Accept failed";
  }
  EXPECT_TRUE(acceptFailed);
  EXPECT_TRUE(server.failures.empty());
  // Back after the rest: the waiting client is accepted.
  EXPECT_TRUE(RunUntil([&] { return server.readers.size() == 1; }));
  EXPECT_TRUE(server.IsLinked());
}

TEST_F(TCP4Connect, ShutdownFailsWhatIsStillPendingOnce) {
  Listener server(*transport);
  Ptr<qz::IPV4_Address> address = Listen(server);
  resolver.names["peer.test"] = kLoopback;
  Listener byName(*transport);
  Connect(byName, new qz::IPV4_Address("peer.test", address->GetPort()));
  transport->Shutdown();
  transport->Shutdown();
  EXPECT_EQ(server.failures, std::vector<std::string>{"Operation completed"});
  EXPECT_EQ(byName.failures, std::vector<std::string>{"Connection broken"});
  EXPECT_FALSE(server.IsLinked());
  EXPECT_FALSE(byName.IsLinked());
  EXPECT_TRUE(transport->Lists().pendingConnects.empty());
  EXPECT_TRUE(transport->Lists().connections.empty());
}

// An I/O layer whose writes fail as an aborted connection does.
PRInt32 AbortedWrite(PRFileDesc*, const void*, PRInt32) {
  PR_SetError(PR_CONNECT_ABORTED_ERROR, 0);
  return -1;
}

TEST_F(TCP4Connect, AnAbortedWriteAdvisesASmallerSendBufferAndReportsAWriteError) {
  PRFileDesc* mine = nullptr;
  PRFileDesc* theirs = nullptr;
  ASSERT_TRUE(qz_test::MakeLoopbackPair(mine, theirs));
  static PRIOMethods methods = *PR_GetDefaultIOMethods();
  methods.write = AbortedWrite;
  PRFileDesc* layer = PR_CreateIOLayerStub(PR_GetUniqueIdentity("qz-test-aborted-write"), &methods);
  ASSERT_EQ(PR_PushIOLayer(mine, PR_TOP_IO_LAYER, layer), PR_SUCCESS);
  Listener side(*transport);
  transport->AdoptConnectedSocket(mine, &side);
  ASSERT_EQ(side.readers.size(), 1u);

  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  side.Last().connection->Send(Bytes("lost"));
  EXPECT_EQ(side.Last().reports, std::vector<std::string>{"Write error"});
  ASSERT_FALSE(collector.GetLogMessages()->empty());
  const std::string advice = TextOf(collector.GetLogMessages()->front());
  EXPECT_NE(advice.find("MaxSendBufferSize"), std::string::npos);
  EXPECT_NE(advice.find("support@qz.invalid"), std::string::npos);
  PR_Close(theirs);
}

}  // namespace

namespace {

// Run in a process of its own, where nothing made a connection before.
TEST(TCP4ConnectionNumbers, TheFirstConnectionOfAProcessIsNumberOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Ptr<Connection_TCP4> first(new Connection_TCP4(nullptr));
        int number = 0;
        const bool read = first->GetProperty("X-QZ-Connection-Number")->GetValue(number);
        std::_Exit(read && number == 1 && Connection_TCP4::GetTotalConnectionsUsed() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
