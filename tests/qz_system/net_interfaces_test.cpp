// The transport vocabulary: twins, failure statuses, registry keys, the
// transport registries and the property operations of connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_netbase_tcp4.h"
#include "net_test_util.h"

namespace {

using qz::NetFailureStatus;
using qz::Ptr;

// ---- Twins

using Events = std::vector<std::string>;

// Every hook writes "<name><sign>" and checks that both sides agree at the
// moment it runs ("!" marks a disagreement).
template <class Side>
std::string Mark(const std::string& name, const char* sign, const Side& side, bool linked) {
  const bool agrees = linked ? side.GetPeer() != nullptr && side.GetPeer()->GetPeer() == &side
                             : side.GetPeer() == nullptr;
  return name + sign + (agrees ? "" : "!");
}

template <class X>
class Notifier : public qz::NotifierTwin<X> {
 public:
  Notifier(std::string name, Events& events) : m_name(std::move(name)), m_events(events) {}
  void OnNotifierTwinLink(qz::NotifierTwin<X>*) override { m_events.push_back(Mark(m_name, "+", *this, true)); }
  void OnNotifierTwinUnlink(qz::NotifierTwin<X>*) override { m_events.push_back(Mark(m_name, "-", *this, false)); }

 private:
  std::string m_name;
  Events& m_events;
};

// A listener that may delete itself inside its callback.
template <class X>
class Listener : public qz::ListenerTwin<X> {
 public:
  Listener(std::string name, Events& events) : m_name(std::move(name)), m_events(events) {}
  void OnListenerTwinLink(qz::ListenerTwin<X>*) override { m_events.push_back(Mark(m_name, "+", *this, true)); }
  void OnListenerTwinUnlink(qz::ListenerTwin<X>*) override { m_events.push_back(Mark(m_name, "-", *this, false)); }

  bool m_delete_in_callback = false;

 protected:
  void Called() {
    m_events.push_back(m_name + " called");
    if (m_delete_in_callback) delete this;
  }

 private:
  std::string m_name;
  Events& m_events;
};

class TimerListener : public Listener<qz::TimerListener> {
 public:
  using Listener::Listener;
  void TimerNotify() override { Called(); }
};

class StatusListener : public Listener<qz::ConnectStatusListener> {
 public:
  using Listener::Listener;
  void DataReady() override { Called(); }
};

struct TwinWorld {
  Events events;
  Notifier<qz::TimerListener>* n1 = new Notifier<qz::TimerListener>("N1", events);
  Notifier<qz::TimerListener>* n2 = new Notifier<qz::TimerListener>("N2", events);
  TimerListener* a = new TimerListener("A", events);
  TimerListener* b = new TimerListener("B", events);
  Notifier<qz::ConnectStatusListener>* s = new Notifier<qz::ConnectStatusListener>("S", events);
  StatusListener* c = new StatusListener("C", events);

  ~TwinWorld() {
    delete n1;
    delete n2;
    delete a;
    delete b;
    delete s;
    delete c;
  }
  void FireTimer(Notifier<qz::TimerListener>* n) {
    if (auto* peer = n->GetPeer()) peer->TimerNotify();
  }
};

struct TwinCase {
  const char* name;
  std::function<void(TwinWorld&)> setup;  // its events are not recorded
  std::function<void(TwinWorld&)> act;
  Events expected;
  // Who is linked with whom afterwards: "N1-B" means N1 and B; the others
  // are unlinked.
  std::vector<std::string> links;
};

// The links of the world as "notifier-listener" pairs, checking that each
// side agrees with the other.
std::vector<std::string> Links(const TwinWorld& w) {
  std::vector<std::string> links;
  const std::pair<const char*, const qz::Twin<qz::TwinNullInterface, qz::TimerListener>*> notifiers[] = {
      {"N1", w.n1}, {"N2", w.n2}};
  const std::pair<const char*, const qz::Twin<qz::TimerListener, qz::TwinNullInterface>*> listeners[] = {
      {"A", w.a}, {"B", w.b}};
  for (const auto& n : notifiers) {
    if (n.second == nullptr) continue;
    for (const auto& l : listeners) {
      if (l.second == nullptr) continue;
      const bool forward = n.second->GetPeer() == l.second;
      const bool backward = l.second->GetPeer() == n.second;
      if (forward != backward) links.push_back(std::string("disagree ") + n.first + "-" + l.first);
      if (forward && backward) links.push_back(std::string(n.first) + "-" + l.first);
    }
  }
  if (w.s != nullptr && w.c != nullptr) {
    if ((w.s->GetPeer() == w.c) != (w.c->GetPeer() == w.s)) links.push_back("disagree S-C");
    if (w.s->GetPeer() == w.c) links.push_back("S-C");
  }
  return links;
}

TEST(Twins, LinkUnlinkAndDestructionRunTheHooksInOrderAndKeepBothSidesAgreeing) {
  auto none = [](TwinWorld&) {};
  auto n1b = [](TwinWorld& w) { w.n1->Link(w.b); };
  const TwinCase cases[] = {
      {"link", none, n1b, {"B+", "N1+"}, {"N1-B"}},
      {"relink B from N2 to N1", [](TwinWorld& w) { w.n2->Link(w.b); }, n1b, {"N2-", "B-", "B+", "N1+"}, {"N1-B"}},
      {"link another listener to a linked notifier", n1b, [](TwinWorld& w) { w.n1->Link(w.a); },
       {"B-", "N1-", "A+", "N1+"}, {"N1-A"}},
      {"link the same pair again", n1b, n1b, {"B-", "N1-", "B+", "N1+"}, {"N1-B"}},
      {"link null", n1b, [](TwinWorld& w) { w.n1->Link(nullptr); }, {"B-", "N1-"}, {}},
      {"unlink the notifier", n1b, [](TwinWorld& w) { w.n1->Unlink(); }, {"B-", "N1-"}, {}},
      {"unlink the listener", n1b, [](TwinWorld& w) { w.b->Unlink(); }, {"N1-", "B-"}, {}},
      {"unlink an unlinked listener", none, [](TwinWorld& w) { w.b->Unlink(); }, {}, {}},
      // The dying side's own hook is the base's: only the peer hears it.
      {"destroy the listener", n1b, [](TwinWorld& w) { delete std::exchange(w.b, nullptr); }, {"N1-"}, {}},
      {"destroy the notifier", n1b, [](TwinWorld& w) { delete std::exchange(w.n1, nullptr); }, {"B-"}, {}},
      {"listener destroyed inside TimerNotify",
       [](TwinWorld& w) {
         w.n1->Link(w.b);
         w.b->m_delete_in_callback = true;
       },
       [](TwinWorld& w) {
         w.b = nullptr;  // gone once called
         w.FireTimer(w.n1);
         w.FireTimer(w.n1);  // finds no peer
       },
       {"B called", "N1-"},
       {}},
      {"listener destroyed inside DataReady",
       [](TwinWorld& w) {
         w.s->Link(w.c);
         w.c->m_delete_in_callback = true;
       },
       [](TwinWorld& w) {
         w.c = nullptr;
         for (int i = 0; i < 2; ++i) {
           if (auto* peer = w.s->GetPeer()) peer->DataReady();
         }
       },
       {"C called", "S-"},
       {}},
      {"a status twin links like the others", none, [](TwinWorld& w) { w.s->Link(w.c); }, {"C+", "S+"}, {"S-C"}},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwinWorld world;
    c.setup(world);
    world.events.clear();
    c.act(world);
    EXPECT_EQ(world.events, c.expected);
    EXPECT_EQ(Links(world), c.links);
    if (world.s != nullptr && world.c == nullptr) {
      EXPECT_FALSE(world.s->IsLinked());
    }
  }
}

TEST(Twins, ACopyStartsUnlinked) {
  Events events;
  Notifier<qz::TimerListener> notifier("N", events);
  TimerListener listener("L", events);
  notifier.Link(&listener);
  TimerListener copy(listener);
  EXPECT_FALSE(copy.IsLinked());
  EXPECT_EQ(notifier.GetPeer(), &listener);
}

// ---- Failure statuses

struct StatusRow {
  const NetFailureStatus& status;
  const char* text;
};

const StatusRow kStatuses[] = {
    {NetFailureStatus::s_StatusNoStatus, "No status available"},
    {NetFailureStatus::s_OperationComplete, "Operation completed"},
    {NetFailureStatus::s_StatusConnectionRefused, "Connection refused"},
    {NetFailureStatus::s_BindFailure, "Bind failure"},
    {NetFailureStatus::s_ListenFailure, "Listen failure"},
    {NetFailureStatus::s_SocketOptionFailure, "Could not set socket option"},
    {NetFailureStatus::s_StatusTimeout, "Status timeout"},
    {NetFailureStatus::s_InvalidAddress, "Invalid Address"},
    {NetFailureStatus::s_InvalidParameters, "Invalid Parameters"},
    {NetFailureStatus::s_AddressBusy, "Invalid Busy"},
    {NetFailureStatus::s_SocketCreationError, "Could not create socket"},
    {NetFailureStatus::s_EndOfStream, "End of stream reached"},
    {NetFailureStatus::s_ConnectionBroken, "Connection broken"},
    {NetFailureStatus::s_WriteError, "Write error"},
    {NetFailureStatus::s_ReadError, "Read error"},
    {NetFailureStatus::s_DNSLookupFailure, "Host Lookup Failure"},
    {NetFailureStatus::s_InvalidResponse, "Protocol Error"},
    {NetFailureStatus::s_InternalError, "Internal Error"},
};

TEST(NetFailureStatuses, EighteenDistinctObjectsWithTheirTexts) {
  ASSERT_EQ(std::size(kStatuses), 18u);
  for (size_t i = 0; i < std::size(kStatuses); ++i) {
    SCOPED_TRACE(kStatuses[i].text);
    EXPECT_STREQ(kStatuses[i].status.GetText(), kStatuses[i].text);
    for (size_t j = 0; j < std::size(kStatuses); ++j) {
      EXPECT_EQ(kStatuses[i].status == kStatuses[j].status, i == j);
      EXPECT_EQ(kStatuses[i].status != kStatuses[j].status, i != j);
      // Ordered by text, never before itself.
      EXPECT_EQ(kStatuses[i].status < kStatuses[j].status, std::strcmp(kStatuses[i].text, kStatuses[j].text) < 0);
    }
  }
  EXPECT_STREQ(NetFailureStatus::s_AddressBusy.GetText(), "Invalid Busy");
}

TEST(NetFailureStatuses, TwoObjectsWithOneTextAreNeitherEqualNorOrdered) {
  const qzi::NetFailureStatus_Basic first("Read error");
  const qzi::NetFailureStatus_Basic second("Read error");
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(first != second);
  EXPECT_FALSE(first < second);
  EXPECT_FALSE(second < first);
  EXPECT_FALSE(first == NetFailureStatus::s_ReadError);
  EXPECT_TRUE(first == first);
  // A sorted set of statuses holds one of the two only.
  std::vector<const NetFailureStatus*> sorted = {&second, &NetFailureStatus::s_BindFailure, &first};
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return *a < *b; });
  EXPECT_EQ(sorted.front(), &NetFailureStatus::s_BindFailure);
}

TEST(NetFailureStatuses, TheTransportNamesAreTheSameObjects) {
  const std::pair<const NetFailureStatus*, const NetFailureStatus*> names[] = {
      {&qzi::NetStatus::NoStatus, &NetFailureStatus::s_StatusNoStatus},
      {&qzi::NetStatus::OperationCompleted, &NetFailureStatus::s_OperationComplete},
      {&qzi::NetStatus::ConnectionRefused, &NetFailureStatus::s_StatusConnectionRefused},
      {&qzi::NetStatus::BindFailure, &NetFailureStatus::s_BindFailure},
      {&qzi::NetStatus::ListenFailure, &NetFailureStatus::s_ListenFailure},
      {&qzi::NetStatus::SocketOptionFailure, &NetFailureStatus::s_SocketOptionFailure},
      {&qzi::NetStatus::StatusTimeout, &NetFailureStatus::s_StatusTimeout},
      {&qzi::NetStatus::InvalidAddress, &NetFailureStatus::s_InvalidAddress},
      {&qzi::NetStatus::InvalidParameters, &NetFailureStatus::s_InvalidParameters},
      {&qzi::NetStatus::InvalidBusy, &NetFailureStatus::s_AddressBusy},
      {&qzi::NetStatus::SocketCreateFailure, &NetFailureStatus::s_SocketCreationError},
      {&qzi::NetStatus::EndOfStream, &NetFailureStatus::s_EndOfStream},
      {&qzi::NetStatus::ConnectionBroken, &NetFailureStatus::s_ConnectionBroken},
      {&qzi::NetStatus::WriteError, &NetFailureStatus::s_WriteError},
      {&qzi::NetStatus::ReadError, &NetFailureStatus::s_ReadError},
      {&qzi::NetStatus::HostLookupFailure, &NetFailureStatus::s_DNSLookupFailure},
      {&qzi::NetStatus::ProtocolError, &NetFailureStatus::s_InvalidResponse},
  };
  for (const auto& name : names) EXPECT_EQ(name.first, name.second) << name.second->GetText();
}

// ---- Registries

using qz_test::IdleTransport;

class OtherTransport : public IdleTransport {};

using qz_test::ScopedRegistration;

TEST(NetBaseRegistry, AnUnknownNameGivesNullAndLogsNothing) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  EXPECT_FALSE(qz::NetBase::Get("NOPE"));
  EXPECT_FALSE(qz::NetBase::Get(qz::NetFactoryKey::Of<qz::IPV4_Address, int>()));
  EXPECT_TRUE(collector.GetLogMessages()->empty());
}

TEST(NetBaseRegistry, EveryGetMakesANewTransport) {
  ScopedRegistration<std::string, IdleTransport> basic("BASIC");
  const int before = IdleTransport::s_made;
  Ptr<qz::NetBase> first = qz::NetBase::Get("BASIC");
  Ptr<qz::NetBase> second = qz::NetBase::Get("BASIC");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(IdleTransport::s_made, before + 2);
}

TEST(NetBaseRegistry, AKeyWithoutParametersFindsOnlyItsOwnEntry) {
  using Key = qz::NetFactoryKey;
  ScopedRegistration<Key, IdleTransport> bare(Key::Of<qz::IPV4_Address>());
  ScopedRegistration<Key, OtherTransport> connect(Key::Of<qz::IPV4_Address, qz::IPV4_ConnectParameters>());
  Ptr<qz::NetBase> found = qz::NetBase::Get(Key::Of<qz::IPV4_Address, void>());
  ASSERT_TRUE(found);
  EXPECT_EQ(typeid(*found), typeid(IdleTransport));
  Ptr<qz::NetBase> withParameters = qz::NetBase::Get(Key(typeid(qz::IPV4_Address), typeid(qz::IPV4_ConnectParameters)));
  ASSERT_TRUE(withParameters);
  EXPECT_EQ(typeid(*withParameters), typeid(OtherTransport));
  EXPECT_FALSE(qz::NetBase::Get(Key::Of<qz::IPV4_Address, qz::IPV4_ListenParameters_UDP>()));
}

TEST(NetFactoryKeys, OrderByAddressTypeThenParametersType) {
  using Key = qz::NetFactoryKey;
  const std::type_info* types[] = {&typeid(qz::IPV4_Address), &typeid(qz::IPV4_ConnectParameters),
                                   &typeid(qz::IPV4_ListenParameters), &typeid(void)};
  for (const auto* a1 : types) {
    for (const auto* p1 : types) {
      for (const auto* a2 : types) {
        for (const auto* p2 : types) {
          const Key left(*a1, *p1);
          const Key right(*a2, *p2);
          const bool expected = *a1 != *a2 ? a1->before(*a2) : p1->before(*p2);
          EXPECT_EQ(left < right, expected) << a1->name() << p1->name() << " " << a2->name() << p2->name();
          EXPECT_EQ(left == right, *a1 == *a2 && *p1 == *p2);
        }
      }
    }
  }
}

// ---- Connection properties

class PropertiesHolder : public qz::Connection {
 public:
  void Send(Ptr<const qz::NetBufferNotifier>) override {}
  unsigned long Receive(Ptr<qz::NetBuffer>, const unsigned long&) override { return 0; }
  void SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>*) override {}
  Ptr<qz::Address> GetRemoteAddress() override { return Ptr<qz::Address>(); }
  Ptr<qz::Address> GetLocalAddress() override { return Ptr<qz::Address>(); }
  Ptr<qz::QZAccessControlContext> GetAccessControlContext() override { return Ptr<qz::QZAccessControlContext>(); }
  Ptr<qz::NetAny> SetProperty(const std::string&, Ptr<qz::NetAny>, bool) override { return Ptr<qz::NetAny>(); }
  Ptr<qz::NetBase> GetNetBase() override { return Ptr<qz::NetBase>(); }
};

class CountingConnection : public qzi::ConnectionWithProperties<PropertiesHolder> {
 public:
  void PropertiesChanged() override { ++changes; }
  int changes = 0;
};

std::string StringOf(qz::PtrView<qz::NetAny> value) {
  std::string text = "(none)";
  if (value) value->GetValue(text);
  return text;
}

TEST(ConnectionProperties, ReplacedValuesComeBackAndIteratorsSeeASnapshot) {
  Ptr<CountingConnection> connection(new CountingConnection());
  EXPECT_FALSE(connection->GetProperty("Host"));
  EXPECT_FALSE(connection->SetProperty("Host", qz::NetAnyWrapper<std::string>::Create("first"), true));
  EXPECT_EQ(connection->changes, 1);
  Ptr<qz::ValueIterator> snapshot = connection->GetIterator();

  Ptr<qz::NetAny> replaced = connection->SetProperty("Host", qz::NetAnyWrapper<std::string>::Create("second"), false);
  EXPECT_EQ(StringOf(replaced), "first");
  EXPECT_EQ(connection->changes, 1);
  EXPECT_EQ(StringOf(connection->GetProperty("Host")), "second");
  ASSERT_TRUE(snapshot->First());
  EXPECT_EQ(StringOf(snapshot->GetPair()->GetValue()), "first");
  EXPECT_FALSE(snapshot->Next());

  // The plain connection has no properties.
  PropertiesHolder* plain = new PropertiesHolder();
  Ptr<qz::Connection> hold(plain);
  EXPECT_FALSE(plain->GetProperty("Host"));
  EXPECT_FALSE(plain->GetIterator());
}

TEST(ConnectionProperties, NumbersReadOnlyAsTheirExactType) {
  Ptr<qz::NetAny> count = qz::NetAnyWrapper<unsigned int>::Create(7);
  Ptr<qz::NetAny> big = qz::NetAnyWrapper<long long>::Create(1LL << 40);
  unsigned int u = 0;
  long long ll = 0;
  int i = -1;
  EXPECT_TRUE(count->GetValue(u));
  EXPECT_EQ(u, 7u);
  EXPECT_FALSE(count->GetValue(i));
  EXPECT_EQ(i, -1);
  EXPECT_TRUE(big->GetValue(ll));
  EXPECT_EQ(ll, 1LL << 40);
  EXPECT_FALSE(big->GetValue(u));
  EXPECT_EQ(u, 7u);
}

}  // namespace
