// The transport selector: one stack per "BASIC", routing by the kinds of
// address and parameters, transports made on first use, the loop operations
// on the controller, and its end.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "net_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using qz::Ptr;
using qzi::NetBase_Selector;

constexpr unsigned int kLoopback = 0x7F000001;

// What the recording transports did, in order.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// A controller that records its shutdowns and its end.
class RecordingController : public qz_test::IdleTransport {
 public:
  ~RecordingController() override { Events().push_back("controller released"); }
  void Shutdown() override { Events().push_back("controller shut down"); }
  void StartTimer(qz::ListenerTwin<qz::TimerListener>*, long long delay, long long period) override {
    Events().push_back("timer " + std::to_string(delay) + "/" + std::to_string(period));
  }
  bool IsEventThread() override { return false; }
};

using qz_test::OtherAddress;

// Serves OtherAddress without parameters; may ask to take control.
template <bool kTakesControl>
class KindTransport : public qz_test::IdleTransport {
 public:
  ~KindTransport() override { Events().push_back("kind released"); }
  void AttachToSelector(NetBase*, RouteTable& routes, bool& takesControl) override {
    routes[qz::NetFactoryKey::Of<OtherAddress>()] = Ptr<qz::NetBase>(this);
    takesControl = kTakesControl;
  }
  void Listen(qz::ListenerTwin<qz::ConnectListener>*, Ptr<qz::Address>, Ptr<qz::ListenParameters>) override {
    Events().push_back("kind listen");
  }
};

using qz_test::ScopedRegistration;

class Waiter : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  void Established(Ptr<qz::Connection> connection) override { connections.push_back(connection); }
  void Failure(const qz::NetFailureStatus& status) override { failures.push_back(status.GetText()); }
  std::vector<Ptr<qz::Connection>> connections;
  std::vector<std::string> failures;
};

Ptr<NetBase_Selector> Basic() {
  Ptr<qz::NetBase> made = qz::NetBase::Get(std::string("BASIC"));
  auto* selector = dynamic_cast<NetBase_Selector*>(made.Get());
  EXPECT_NE(selector, nullptr);
  return Ptr<NetBase_Selector>(selector);
}

TEST(NetSelector, EachBasicIsAStackOfItsOwnWithTheTcpTransportInControl) {
  Ptr<NetBase_Selector> first = Basic();
  Ptr<NetBase_Selector> second = Basic();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->GetController().Get(), second->GetController().Get());
  EXPECT_EQ(typeid(*first->GetController()), typeid(qzi::NetBase_TCP4));
  // The controller entered itself under the three IPv4 kinds.
  ASSERT_EQ(first->GetRoutes().size(), 3u);
  for (const auto& route : first->GetRoutes()) EXPECT_EQ(route.second.Get(), first->GetController().Get());
  first->Shutdown();
  second->Shutdown();
}

TEST(NetSelector, AnUnservedKindThrowsAndIPv4StillConnectsThroughTheController) {
  Ptr<NetBase_Selector> selector = Basic();
  ASSERT_TRUE(selector);
  ASSERT_TRUE(selector->IsEventThread());
  Waiter nobody;
  const qz::ExceptionType e = qz_test::Thrown([&] {
    qz_test::QuietStderr quiet;
    selector->Connect(&nobody, new OtherAddress(), Ptr<qz::ConnectParameters>());
  });
  EXPECT_EQ(qz_test::FirstText(e), "Fail search for NetBase factory");
  EXPECT_NE(qz_test::FirstValue(e, "address_type").find("Other<qz::Address>"), std::string::npos);
  EXPECT_EQ(qz_test::FirstValue(e, "parameter_type"), "void");
  EXPECT_TRUE(nobody.failures.empty() && nobody.connections.empty());
  EXPECT_EQ(selector->GetRoutes().size(), 3u);

  // Listen and connect over loopback, driven through the selector alone.
  Waiter server;
  Waiter client;
  Ptr<qz::ListenParameters> listen(new qz::IPV4_ListenParameters());
  selector->Listen(&server, new qz::IPV4_Address(kLoopback, 0), listen);
  auto* tcp = dynamic_cast<qzi::NetBase_TCP4*>(selector->GetController().Get());
  ASSERT_NE(tcp, nullptr);
  Ptr<qz::IPV4_Address> address = tcp->GetListenAddress(&server);
  ASSERT_TRUE(address);
  selector->Connect(&client, address, new qz::IPV4_ConnectParameters());
  const int64_t end = qz::QZ_Now() + 5000000;
  while ((client.connections.empty() || server.connections.empty()) && qz::QZ_Now() < end) selector->ConsumeEvents();
  EXPECT_EQ(client.connections.size(), 1u);
  EXPECT_EQ(server.connections.size(), 1u);
  EXPECT_EQ(selector->GetRoutes().size(), 3u);  // nothing new was made
  selector->Shutdown();
}

TEST(NetSelector, LoopOperationsReachTheControllerAndItsEndComesFirst) {
  ScopedRegistration<std::string, RecordingController> controller("CONTROLLER");
  Events().clear();
  {
    Ptr<NetBase_Selector> selector = Basic();
    ASSERT_TRUE(selector);
    EXPECT_EQ(typeid(*selector->GetController()), typeid(RecordingController));
    qz::ListenerTwin<qz::TimerListener> timer;
    selector->StartTimer(&timer, 5, 7);
    selector->StartTimer(&timer, 9);
    EXPECT_FALSE(selector->IsEventThread());  // the controller's answer
  }
  EXPECT_EQ(Events(), (std::vector<std::string>{"timer 5/7", "timer 9/0", "controller shut down", "controller released"}));
}

TEST(NetSelector, ANewKindsTransportIsMadeOnceAndMayTakeControl) {
  using Key = qz::NetFactoryKey;
  {
    ScopedRegistration<Key, KindTransport<false>> kind(Key::Of<OtherAddress>());
    Ptr<NetBase_Selector> selector = Basic();
    ASSERT_TRUE(selector);
    Ptr<qz::NetBase> controller = selector->GetController();
    const int made = qz_test::IdleTransport::s_made;
    Waiter waiter;
    selector->Listen(&waiter, new OtherAddress(), Ptr<qz::ListenParameters>());
    selector->Listen(&waiter, new OtherAddress(), Ptr<qz::ListenParameters>());
    EXPECT_EQ(qz_test::IdleTransport::s_made, made + 1);
    EXPECT_EQ(selector->GetRoutes().size(), 4u);
    EXPECT_EQ(selector->GetController().Get(), controller.Get());
    selector->Shutdown();
  }
  {
    ScopedRegistration<Key, KindTransport<true>> kind(Key::Of<OtherAddress>());
    Ptr<NetBase_Selector> selector = Basic();
    ASSERT_TRUE(selector);
    Ptr<qz::NetBase> tcp = selector->GetController();
    Waiter waiter;
    selector->Listen(&waiter, new OtherAddress(), Ptr<qz::ListenParameters>());
    EXPECT_EQ(typeid(*selector->GetController()), typeid(KindTransport<true>));
    // The old controller still serves its kinds.
    EXPECT_EQ(selector->GetRoutes().at(Key::Of<qz::IPV4_Address>()).Get(), tcp.Get());
    tcp->Shutdown();
  }
}

TEST(NetSelector, WithoutAControllerNoStackIsBuilt) {
  ScopedRegistration<std::string, RecordingController> placeholder("CONTROLLER");
  ASSERT_TRUE((qz::Factory_0<qz::NetBase, std::string>::Get()->Unregister("CONTROLLER")));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = qz_test::Thrown([] { qz::NetBase::Get(std::string("BASIC")); });
  EXPECT_EQ(qz_test::FirstText(e), "Failed controller search for NetBase factory");
  EXPECT_EQ(qz_test::FirstValue(e, "key name"), "CONTROLLER");
}

}  // namespace
