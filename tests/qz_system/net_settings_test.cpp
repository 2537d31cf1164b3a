#include <gtest/gtest.h>
#include <prio.h>
#include <prnetdb.h>

#include <list>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_netbase_tcp4.h"
#include "qz_system/qz_preferences.h"

namespace {

using qz::IPV4_Address;
using qz::IPV4_ConnectParameters;
using qz::IPV4_ListenParameters;
using qz::NetAny;
using qz::NetBase;
using qz::Ptr;
using qzi::PreboundSocketsMap;

constexpr unsigned int kLoopback = 0x7F000001;

// A label longer than DNS allows: the lookup fails before any query leaves the
// machine.
const std::string kUnresolvable(70, 'a');

std::string Document(const std::string& body) {
  return "<preferences xmlns='http://www.velmor.com/preference/2004/05'>" + body + "</preferences>";
}

std::string Pref(const std::string& name, const std::string& value) {
  return "<preference name=\"Velmor/Networking/" + name + "\" value=\"" + value + "\"/>";
}

using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::TextOf;
using qz_test::ValueOf;

unsigned int Ip(unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// ---- Settings

class NetSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_saved = {NetBase::m_default_connect_timeout_ms, NetBase::m_default_read_timeout_ms,
               NetBase::m_default_write_timeout_ms, NetBase::m_default_backlog, NetBase::m_max_send_buffer_size};
    qz::PreferenceManager::Get()->Clear();
  }
  void TearDown() override {
    qz::PreferenceManager::Get()->Clear();
    NetBase::m_default_connect_timeout_ms = m_saved[0];
    NetBase::m_default_read_timeout_ms = m_saved[1];
    NetBase::m_default_write_timeout_ms = m_saved[2];
    NetBase::m_default_backlog = m_saved[3];
    NetBase::m_max_send_buffer_size = m_saved[4];
  }

  static std::vector<unsigned int> Settings() {
    return {NetBase::m_default_connect_timeout_ms, NetBase::m_default_read_timeout_ms,
            NetBase::m_default_write_timeout_ms, NetBase::m_default_backlog, NetBase::m_max_send_buffer_size};
  }

  std::vector<unsigned int> m_saved;
};

TEST_F(NetSettingsTest, StartsWithTheDefaults) {
  EXPECT_EQ(m_saved, (std::vector<unsigned int>{60000, 600000, 600000, 1000, 0}));
}

TEST_F(NetSettingsTest, LoadPrefsReadsTheNetworkingSection) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<unsigned int> settings;
  };
  const Case cases[] = {
      {"no entries", "", {60000, 600000, 600000, 1000, 0}},
      {"all set",
       Pref("ConnectTimeoutMilliseconds", "1500") + Pref("ReadTimeoutMilliseconds", "2500") +
           Pref("WriteTimeoutMilliseconds", "3500") + Pref("ServerBacklog", "50") + Pref("MaxSendBufferSize", "65536"),
       {1500, 2500, 3500, 50, 65536}},
      {"zero time-outs become 1, zero backlog stays",
       Pref("ConnectTimeoutMilliseconds", "0") + Pref("ReadTimeoutMilliseconds", "0") +
           Pref("WriteTimeoutMilliseconds", "0") + Pref("ServerBacklog", "0"),
       {1, 1, 1, 0, 0}},
      {"other sections do not count",
       "<preference name=\"Velmor/General/ServerBacklog\" value=\"7\"/>" + Pref("ReadTimeoutMilliseconds", "9"),
       {60000, 9, 600000, 1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qz::PreferenceManager::Get()->Clear();
    qz::PreferenceManager::Get()->Register(new qz::PreferenceProvider_String(Document(c.body), "test"));
    qz::PreferenceManager::Get()->Apply();
    NetBase::LoadPrefs();
    EXPECT_EQ(Settings(), c.settings);
  }
}

TEST_F(NetSettingsTest, ParametersTakeTheTimeOutsLoadedWhenTheyAreMade) {
  Ptr<IPV4_ConnectParameters> before(new IPV4_ConnectParameters());
  qz::PreferenceManager::Get()->Register(new qz::PreferenceProvider_String(
      Document(Pref("ConnectTimeoutMilliseconds", "5") + Pref("ReadTimeoutMilliseconds", "6") +
               Pref("WriteTimeoutMilliseconds", "0")),
      "test"));
  qz::PreferenceManager::Get()->Apply();
  NetBase::LoadPrefs();
  Ptr<IPV4_ConnectParameters> after(new IPV4_ConnectParameters());
  Ptr<IPV4_ListenParameters> listen(new IPV4_ListenParameters());

  EXPECT_EQ(before->ToString(), "60000,600000,600000,1,1,0,0,0,0,0,0,0,0");
  EXPECT_EQ(after->ToString(), "5,6,1,1,1,0,0,0,0,0,0,0,0");
  EXPECT_EQ(listen->connectTimeoutMs, 5u);
  EXPECT_EQ(listen->writeTimeoutMs, 1u);
}

// ---- IP ranges and address texts

TEST(NetIPRangeTest, ParsesMasksAndRanges) {
  struct Case {
    const char* text;
    bool ok;
    unsigned int low;
    unsigned int high;
  };
  const Case cases[] = {
      {"10.1.2.3/24", true, Ip(10, 1, 2, 0), Ip(10, 1, 2, 255)},
      {"10.1.2.3/32", true, Ip(10, 1, 2, 3), Ip(10, 1, 2, 3)},
      {"10.1.2.3/0", true, Ip(10, 1, 2, 3), Ip(10, 1, 2, 3)},  // 0 is the single address
      {"192.168.1.1/1", true, Ip(128, 0, 0, 0), Ip(255, 255, 255, 255)},
      {"172.16.5.4/12", true, Ip(172, 16, 0, 0), Ip(172, 31, 255, 255)},
      {"10.0.0.1-10.0.0.9", true, Ip(10, 0, 0, 1), Ip(10, 0, 0, 9)},
      {"10.0.0.9 - 10.0.0.1", true, Ip(10, 0, 0, 1), Ip(10, 0, 0, 9)},  // ends swapped
      {"10.0.0.1 -\t10.0.0.5\r\n", true, Ip(10, 0, 0, 1), Ip(10, 0, 0, 5)},
      {"10.0.0.4-10.0.0.4", true, Ip(10, 0, 0, 4), Ip(10, 0, 0, 4)},
  };
  for (const Case& c : cases) {
    unsigned int low = 1;
    unsigned int high = 2;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    EXPECT_EQ(NetBase::ParseIPRangeString(c.text, low, high), c.ok) << c.text;
    EXPECT_EQ(NetBase::FormatIPAddress(low), NetBase::FormatIPAddress(c.low)) << c.text;
    EXPECT_EQ(NetBase::FormatIPAddress(high), NetBase::FormatIPAddress(c.high)) << c.text;
    EXPECT_TRUE(collector.GetLogMessages()->empty()) << c.text;
  }
}

TEST(NetIPRangeTest, RejectsBadTextsWithTheirReason) {
  const std::string octet = QZ_GENERIC_INVALID_IP_ADDRESS_OCTET().GetMessageText();
  const std::string mask = QZ_GENERIC_INVALID_IP_ADDRESS_MASK_SIZE().GetMessageText();
  const std::string range = QZ_GENERIC_INVALID_IP_ADDRESS_RANGE().GetMessageText();
  struct Case {
    const char* text;
    std::string message;  // empty: none
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"10.1.2.3/33", mask, "iprange", "10.1.2.3/33"},
      {"10.0.0.1/65568", mask, "iprange", "10.0.0.1/65568"},  // would wrap to 32 in 16 bits
      {"10.0.0.1-10.0.0.300", octet, "ip", "10.0.0.300"},
      {"10.0.0.1 - 0.0.0.3 ", octet, "ip", "0.0.0.3"},
      {"0.1.2.3/8", octet, "ip", "0.1.2.3/8"},
      {"256.1.1.1/8", octet, "ip", "256.1.1.1/8"},
      {"65537.1.1.1/8", octet, "ip", "65537.1.1.1/8"},  // would wrap to 1 in 16 bits
      {"10.0.0.1", range, "input", "10.0.0.1"},
      {"10.0.0.1-", range, "input", "10.0.0.1-"},
      {"10.0.0.1/", range, "input", "10.0.0.1/"},
      {"10.0.0.1-1", range, "input", "10.0.0.1-1"},  // fewer than two characters after "-"
      {"10.0.0.1-10.0.0", range, "input", "10.0.0.1-10.0.0"},
      {"", "", "", ""},
      {"localhost", "", "", ""},
      {"10.0.0", "", "", ""},
      {"10.0.0.x/8", "", "", ""},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    unsigned int low = 1;
    unsigned int high = 2;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    EXPECT_FALSE(NetBase::ParseIPRangeString(c.text, low, high)) << c.text;
    EXPECT_EQ(high, 2u) << c.text;
    if (c.message.empty()) {
      EXPECT_TRUE(collector.GetLogMessages()->empty()) << c.text;
      EXPECT_EQ(low, 1u) << c.text;
      continue;
    }
    ASSERT_EQ(collector.GetLogMessages()->size(), 1u) << c.text;
    const qz::LogMessage& message = collector.GetLogMessages()->front();
    EXPECT_EQ(TextOf(message), c.message) << c.text;
    EXPECT_EQ(message.GetLevel(), qz::LogMessageLevel::Error) << c.text;
    EXPECT_EQ(ValueOf(message, c.name), c.value) << c.text;
  }
}

TEST(NetIPRangeTest, FormatsDottedDecimal) {
  const std::pair<unsigned int, const char*> cases[] = {
      {0, "0.0.0.0"},
      {0xFFFFFFFFu, "255.255.255.255"},
      {Ip(192, 168, 0, 1), "192.168.0.1"},
      {Ip(10, 0, 100, 7), "10.0.100.7"},
  };
  for (const auto& [address, text] : cases) {
    EXPECT_EQ(NetBase::FormatIPAddress(address), text);
    EXPECT_EQ(IPV4_Address::FormatIPAddress(address), text);
  }
}

// ---- IPv4 addresses and parameters

TEST(IPV4AddressTest, MadeFromTextsAndNumbers) {
  struct Case {
    Ptr<IPV4_Address> address;
    bool resolved;
    unsigned int value;
    const char* text;
  };
  const Case cases[] = {
      {new IPV4_Address("10.1.2.3", 8080), true, Ip(10, 1, 2, 3), "10.1.2.3:8080"},
      {new IPV4_Address(Ip(10, 0, 0, 1), 80), true, Ip(10, 0, 0, 1), "10.0.0.1:80"},
      {new IPV4_Address("localhost", 80), false, 0, "localhost(UNRESOLVED):80"},
      {new IPV4_Address("10.1", 80), true, Ip(10, 0, 0, 1), "10.1(10.0.0.1):80"},
      {new IPV4_Address("::1", 443), false, 0, "::1(UNRESOLVED):443"},  // IPv6 is not an IPv4 address
      {new IPV4_Address("", 1), false, 0, "UNRESOLVED:1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.address->IsResolved(), c.resolved) << c.text;
    EXPECT_EQ(c.address->GetAddress(), c.value) << c.text;
    EXPECT_EQ(c.address->ToString(), c.text);
    Ptr<IPV4_Address> copy(new IPV4_Address(*c.address));
    EXPECT_EQ(copy->GetType(), typeid(IPV4_Address));
    EXPECT_EQ(copy->ToString(), c.text);
    EXPECT_FALSE(*copy < *c.address || *c.address < *copy) << c.text;
  }
}

TEST(IPV4AddressTest, OrdersUnresolvedFirstThenByAddressNameAndPort) {
  struct Case {
    Ptr<IPV4_Address> left;
    Ptr<IPV4_Address> right;
  };
  // Each left orders strictly before its right.
  const Case cases[] = {
      {new IPV4_Address("zzz", 9), new IPV4_Address(Ip(0, 0, 0, 1), 1)},
      {new IPV4_Address("hosta", 99), new IPV4_Address("hostb", 1)},
      {new IPV4_Address("hosta", 1), new IPV4_Address("hosta", 2)},
      {new IPV4_Address(Ip(10, 0, 0, 1), 99), new IPV4_Address(Ip(10, 0, 0, 2), 1)},
      {new IPV4_Address(Ip(1, 0, 0, 0), 1), new IPV4_Address(Ip(200, 0, 0, 0), 1)},  // unsigned order
      {new IPV4_Address(Ip(10, 0, 0, 1), 9), new IPV4_Address("10.0.0.1", 1)},       // "" before the text
      {new IPV4_Address("10.0.0.1", 1), new IPV4_Address("10.0.0.1", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(*c.left < *c.right) << c.left->ToString() << " < " << c.right->ToString();
    EXPECT_FALSE(*c.right < *c.left) << c.right->ToString() << " < " << c.left->ToString();
    EXPECT_TRUE(c.left->LessThan(*c.right).m_valid);
  }
}

TEST(IPV4ParametersTest, PrintDefaultsAndFields) {
  Ptr<IPV4_ConnectParameters> connect(new IPV4_ConnectParameters());
  EXPECT_EQ(connect->ToString(), "60000,600000,600000,1,1,0,0,0,0,0,0,0,0");
  connect->keepAlive = false;
  connect->receiveBufferSize = 4096;
  connect->setLinger = true;
  connect->lingerTime = 7;
  connect->spareFlag2 = true;
  connect->useSSL = true;
  EXPECT_EQ(connect->ToString(), "60000,600000,600000,0,1,4096,0,1,0,7,0,1,1");

  Ptr<IPV4_ListenParameters> listen(new IPV4_ListenParameters());
  EXPECT_EQ(listen->backlog, 10);
  EXPECT_EQ(listen->ToString(), "IPV4 LISTEN: 10");
  listen->backlog = -3;
  EXPECT_EQ(listen->ToString(), "IPV4 LISTEN: -3");

  Ptr<IPV4_ConnectParameters> copy(new IPV4_ConnectParameters(*connect));
  EXPECT_EQ(copy->GetType(), typeid(IPV4_ConnectParameters));
  EXPECT_EQ(copy->ToString(), connect->ToString());
}

TEST(IPV4ParametersTest, ConnectParametersOrderFieldByField) {
  using Setter = void (*)(IPV4_ConnectParameters&);
  // Each setter makes a record that orders after the default one.
  const std::pair<const char*, Setter> cases[] = {
      {"connect", [](IPV4_ConnectParameters& p) { p.connectTimeoutMs = 60001; }},
      {"write", [](IPV4_ConnectParameters& p) { p.writeTimeoutMs = 600001; }},
      {"receive", [](IPV4_ConnectParameters& p) { p.receiveBufferSize = 1; }},
      {"linger", [](IPV4_ConnectParameters& p) { p.lingerOn = true; }},
      {"spare", [](IPV4_ConnectParameters& p) { p.spareFlag1 = true; }},
      {"ssl", [](IPV4_ConnectParameters& p) { p.useSSL = true; }},
  };
  for (const auto& [what, set] : cases) {
    Ptr<IPV4_ConnectParameters> base(new IPV4_ConnectParameters());
    Ptr<IPV4_ConnectParameters> changed(new IPV4_ConnectParameters());
    set(*changed);
    EXPECT_TRUE(*base < *changed) << what;
    EXPECT_FALSE(*changed < *base) << what;
  }
  // An earlier field decides before a later one: false keepAlive sorts first
  // even when the later useSSL says otherwise.
  Ptr<IPV4_ConnectParameters> a(new IPV4_ConnectParameters());
  Ptr<IPV4_ConnectParameters> b(new IPV4_ConnectParameters());
  a->keepAlive = false;
  a->useSSL = true;
  EXPECT_TRUE(*a < *b);
  EXPECT_FALSE(*b < *a);
  Ptr<IPV4_ConnectParameters> same(new IPV4_ConnectParameters());
  EXPECT_FALSE(*b < *same);
  EXPECT_FALSE(*same < *b);
}

TEST(IPV4ParametersTest, ListenParametersOrderByBacklogFirst) {
  Ptr<IPV4_ListenParameters> five(new IPV4_ListenParameters());
  Ptr<IPV4_ListenParameters> ten(new IPV4_ListenParameters());
  five->backlog = 5;
  five->connectTimeoutMs = 999999;  // would order it last if the TCP fields came first
  EXPECT_TRUE(*five < *ten);
  EXPECT_FALSE(*ten < *five);

  Ptr<IPV4_ListenParameters> negative(new IPV4_ListenParameters());
  negative->backlog = -1;
  EXPECT_TRUE(*negative < *five);  // signed comparison

  Ptr<IPV4_ListenParameters> tenSsl(new IPV4_ListenParameters());
  tenSsl->useSSL = true;
  EXPECT_TRUE(*ten < *tenSsl);
}

TEST(IPV4ParametersTest, DifferentKindsFollowTheTypeOrder) {
  Ptr<IPV4_ConnectParameters> connect(new IPV4_ConnectParameters());
  Ptr<IPV4_ListenParameters> listen(new IPV4_ListenParameters());
  Ptr<IPV4_Address> address(new IPV4_Address(kLoopback, 1));
  const std::pair<const NetAny*, const NetAny*> pairs[] = {
      {connect.Get(), listen.Get()}, {connect.Get(), address.Get()}, {listen.Get(), address.Get()}};
  for (const auto& [a, b] : pairs) {
    EXPECT_FALSE(a->LessThan(*b).m_valid);
    EXPECT_FALSE(b->LessThan(*a).m_valid);
    EXPECT_NE(*a < *b, *b < *a);  // exactly one order holds
    EXPECT_EQ(*a < *b, a->GetType().before(b->GetType()));
  }
}

TEST(IPV4ParametersTest, TypedAccessMatchesOnlyTheExactKind) {
  Ptr<IPV4_ConnectParameters> connect(new IPV4_ConnectParameters());
  connect->noDelay = false;
  const NetAny* any = connect.Get();
  Ptr<const IPV4_ConnectParameters> same = qz::NetAnyCast<IPV4_ConnectParameters>(any);
  ASSERT_TRUE(same);
  EXPECT_EQ(same.Get(), connect.Get());
  EXPECT_FALSE(same->noDelay);
  EXPECT_FALSE(qz::NetAnyCast<IPV4_ListenParameters>(any));
  EXPECT_FALSE(qz::NetAnyCast<qz::ConnectParameters>(any));  // no conversion along inheritance
  EXPECT_FALSE(qz::NetAnyCast<IPV4_Address>(static_cast<const NetAny*>(nullptr)));
}

// ---- Pre-binding

// An address kind other than IPv4.
class OtherAddress : public qz::Address {
 public:
  OtherAddress() : Address(typeid(OtherAddress)) {}
  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const NetAny&) const override { return LessThanType(); }
  std::string ToString() const override { return "other"; }
};

// A loopback socket bound to a free port, closed at the end.
class BoundSocket {
 public:
  BoundSocket() : m_socket(PR_NewTCPSocket()) {
    PRNetAddr address;
    PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &address);
    if (m_socket == nullptr || PR_Bind(m_socket, &address) != PR_SUCCESS ||
        PR_GetSockName(m_socket, &address) != PR_SUCCESS) {
      ADD_FAILURE() << "cannot bind a loopback socket";
      return;
    }
    m_port = PR_ntohs(address.inet.port);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  ~BoundSocket() { Close(); }

  unsigned short Port() const { return m_port; }
  void Close() {
    if (m_socket) PR_Close(m_socket);
    m_socket = nullptr;
  }

 private:
  PRFileDesc* m_socket;
  unsigned short m_port = 0;
};

unsigned short LocalPort(PRFileDesc* socket) {
  PRNetAddr address;
  if (PR_GetSockName(socket, &address) != PR_SUCCESS) return 0;
  return PR_ntohs(address.inet.port);
}

PRFileDesc* Take(unsigned int address, unsigned short port) {
  Ptr<IPV4_Address> key(new IPV4_Address(address, port));
  return PreboundSocketsMap::Get()->TakeSocket(*key);
}

class PreBindTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(PreboundSocketsMap::Get(), nullptr); }
  qz_test::QuietStderr m_quiet;
};

TEST_F(PreBindTest, TakeSocketHandsOverTheBoundSocketOnce) {
  // A port that was free a moment ago, bound through the host name.
  BoundSocket probe;
  const unsigned short port = probe.Port();
  probe.Close();
  NetBase::PreBindAddress(new IPV4_Address("localhost", port));

  Ptr<IPV4_Address> wanted(new IPV4_Address(kLoopback, port));
  EXPECT_EQ(Take(kLoopback, static_cast<unsigned short>(port + 1)), nullptr);
  PRFileDesc* socket = PreboundSocketsMap::Get()->TakeSocket(*wanted);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(LocalPort(socket), port);
  EXPECT_EQ(PR_Listen(socket, 1), PR_SUCCESS);  // usable without binding again
  PR_Close(socket);
  EXPECT_EQ(PreboundSocketsMap::Get()->TakeSocket(*wanted), nullptr);
}

TEST_F(PreBindTest, SecondBindOfTheSameKeyFailsAndKeepsTheFirst) {
  // Port 0 binds twice at the system (two ephemeral ports) but is one key.
  NetBase::PreBindAddress(new IPV4_Address(kLoopback, 0));
  qz::ExceptionType e = qz_test::Thrown([] { NetBase::PreBindAddress(new IPV4_Address(kLoopback, 0)); });
  EXPECT_EQ(FirstText(e), "Binding");
  EXPECT_EQ(FirstValue(e, "reason"), "Socket already bound!");

  PRFileDesc* first = Take(kLoopback, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(LocalPort(first), 0);
  PR_Close(first);
  EXPECT_EQ(Take(kLoopback, 0), nullptr);
}

TEST_F(PreBindTest, PortInUseSuggestsHowToFindItsHolder) {
  BoundSocket holder;
  const unsigned short port = holder.Port();
  qz::ExceptionType e = qz_test::Thrown([port] { NetBase::PreBindAddress(new IPV4_Address(kLoopback, port)); });
  EXPECT_EQ(FirstText(e), "Cannot bind to local address.");
  EXPECT_EQ(FirstValue(e, "Port"), std::to_string(port));
  EXPECT_NE(FirstValue(e, "Reason").find("(-5982,"), std::string::npos) << FirstValue(e, "Reason");
  EXPECT_EQ(FirstValue(e, "Suggestion"), "Run 'ss -ltnp' to determine which program is using the port");
  EXPECT_EQ(Take(kLoopback, port), nullptr);
}

TEST_F(PreBindTest, RefusesWhatItCannotBind) {
  struct Case {
    Ptr<const qz::Address> address;
    const char* text;
  };
  const Case cases[] = {
      {new OtherAddress(), "Only IPV4 addresses supported"},
      {new IPV4_Address(kUnresolvable, 1), "Unresolved/Invalid address passed"},
      // Not a local address: the bind itself fails, without the suggestion.
      {new IPV4_Address(Ip(192, 0, 2, 1), 1), "Cannot bind to local address."},
  };
  for (const Case& c : cases) {
    qz::ExceptionType e = qz_test::Thrown([&c] { NetBase::PreBindAddress(c.address); });
    EXPECT_EQ(FirstText(e), c.text);
    EXPECT_EQ(FirstValue(e, "Suggestion"), "<missing>") << c.text;
  }
}

// ---- Blocking lookups

TEST(NetLookupTest, ResolvesLocalhostAndAppends) {
  std::list<unsigned int> addresses{42};
  unsigned int first = 0;
  ASSERT_TRUE(NetBase::BlockingDNSLookup("localhost", first, addresses));
  EXPECT_EQ(first, kLoopback);
  ASSERT_GE(addresses.size(), 2u);
  EXPECT_EQ(addresses.front(), 42u);
  EXPECT_EQ(*std::next(addresses.begin()), kLoopback);

  first = 7;
  EXPECT_FALSE(NetBase::BlockingDNSLookup(kUnresolvable, first));
  EXPECT_EQ(first, 7u);
}

TEST(NetLookupTest, ReverseLookupAppendsNamesOrLeavesTheListAlone) {
  std::list<std::string> names{"kept"};
  EXPECT_FALSE(NetBase::BlockingReverseDNSLookup("not an address", names));
  EXPECT_EQ(names, std::list<std::string>{"kept"});

  ASSERT_TRUE(NetBase::BlockingReverseDNSLookup("127.0.0.1", names));
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "kept");
  EXPECT_FALSE(names.back().empty());

  std::list<std::string> numeric;
  ASSERT_TRUE(NetBase::BlockingReverseDNSLookup(kLoopback, numeric));
  EXPECT_EQ(numeric, std::list<std::string>(std::next(names.begin()), names.end()));
}

}  // namespace
