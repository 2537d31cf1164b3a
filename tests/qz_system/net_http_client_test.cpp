// HTTP addresses and parameters, the keep-alive cache, the client connection
// and client requests over scripted TCP connections.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "net_http_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_netbase_http.h"

namespace {

using qz::Ptr;
using qz_test::MakeScripted;
using qz_test::ScriptedConnection;

// ---- Addresses and parameters

TEST(HttpAddress, UrlsTable) {
  struct Row {
    const char* url;
    const char* scheme;
    const char* host;
    int uriPort;
    unsigned short port;
    const char* path;
    const char* tcpHost;
  };
  const Row rows[] = {
      {"http://h:8080/a", "http", "h", 8080, 8080, "/a", "h"},
      {"https://h/a", "https", "h", 0, 443, "/a", "h"},
      {"http://host/a/b", "http", "host", 0, 80, "/a/b", "host"},
      {"https://host", "https", "host", 0, 443, "/", "host"},
      {"http://h:0/x", "http", "h", 0, 80, "/x", "h"},
      {"/only/a/path", "", "", 0, 80, "/only/a/path", "0.0.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    Ptr<qz::HTTP_Address> address(new qz::HTTP_Address(row.url));
    EXPECT_TRUE(address->IsValid());
    EXPECT_EQ(address->GetScheme(), row.scheme);
    EXPECT_EQ(address->GetHostname(), row.host);
    EXPECT_EQ(address->GetUriPort(), row.uriPort);
    EXPECT_EQ(address->ipv4Address->GetPort(), row.port);
    EXPECT_EQ(address->GetPath(), row.path);
    const std::string tcpHost = address->ipv4Address->IsResolved()
                                    ? qz::IPV4_Address::FormatIPAddress(address->ipv4Address->GetAddress())
                                    : address->ipv4Address->GetHostname();
    EXPECT_EQ(tcpHost, row.tcpHost);
  }
  EXPECT_EQ(Ptr<qz::HTTP_Address>(new qz::HTTP_Address("http://h:8080/a"))->ToString(), "http://h:8080/a");
}

TEST(HttpAddress, RefusedUrls) {
  struct Row {
    const char* url;
    const char* message;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {"ftp://h/a", "Unsupported URL scheme '{Scheme}'", "Scheme", "ftp"},
      {"HTTPS://h/a", "Unsupported URL scheme '{Scheme}'", "Scheme", "HTTPS"},
      {"http://h:70000/a", "Invalid URL port", "port", "70000"},
  };
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const qz::ExceptionType e = qz_test::Thrown([&] { Ptr<qz::HTTP_Address> a(new qz::HTTP_Address(row.url)); });
    EXPECT_EQ(qz_test::FirstText(e), row.message);
    EXPECT_EQ(qz_test::FirstValue(e, row.name), row.value);
    EXPECT_EQ(qz_test::FirstValue(e, "URL"), row.url);
  }
}

bool Less(const qz::NetAny& a, const qz::NetAny& b) { return a.LessThanOperatorBody(b); }
bool Same(const qz::NetAny& a, const qz::NetAny& b) { return !Less(a, b) && !Less(b, a); }

TEST(HttpAddress, OrderAndHostPort) {
  Ptr<qz::HTTP_Address> plain(new qz::HTTP_Address("http://h/x"));
  Ptr<qz::HTTP_Address> tls80(new qz::HTTP_Address("https://h:80/x"));
  Ptr<qz::HTTP_Address> port80(new qz::HTTP_Address("http://h:80/x"));
  Ptr<qz::HTTP_Address> otherPath(new qz::HTTP_Address("http://h/y"));
  EXPECT_TRUE(Same(*plain, *tls80));  // the scheme takes no part
  EXPECT_TRUE(Less(*plain, *otherPath));
  EXPECT_FALSE(plain->IsSameHostPort(port80));  // written ports 0 and 80
  EXPECT_TRUE(Ptr<qz::HTTP_Address>(new qz::HTTP_Address("http://h:8080/a"))
                  ->IsSameHostPort(new qz::HTTP_Address("https://h:8080/b")));
  EXPECT_FALSE(plain->IsSameHostPort(Ptr<qz::Address>()));
  EXPECT_FALSE(plain->IsSameHostPort(new qz::IPV4_Address("h", 80)));

  Ptr<qz::HTTP_Address> copy(new qz::HTTP_Address(*plain));
  EXPECT_EQ(copy->ipv4Address.Get(), plain->ipv4Address.Get());
  EXPECT_EQ(copy->ToString(), plain->ToString());
}

TEST(HttpParameters, OrderAndText) {
  Ptr<qz::HTTP_ConnectParameters> a(new qz::HTTP_ConnectParameters());
  Ptr<qz::HTTP_ConnectParameters> b(new qz::HTTP_ConnectParameters());
  EXPECT_TRUE(Same(*a, *b));
  EXPECT_EQ(a->ToString(), "GET,1,0,0,,NULL");
  b->credentials = new qz::QZAuthenticationToken("u", "p");
  EXPECT_TRUE(Same(*a, *b));  // credentials take no part
  Ptr<qz::HTTP_ConnectParameters> post(new qz::HTTP_ConnectParameters());
  post->method = "POST";
  Ptr<qz::HTTP_ConnectParameters> lower(new qz::HTTP_ConnectParameters());
  lower->method = "get";
  EXPECT_TRUE(Less(*post, *lower));
  b->headers["X"] = "1";
  EXPECT_TRUE(Less(*a, *b));
  post->keepAlive = true;
  post->headers["Content-Length"] = "10";
  EXPECT_EQ(post->ToString(), "POST,1,0,1,Content-Length->10,NULL");
  Ptr<qz::HTTP_ConnectParameters> copy(new qz::HTTP_ConnectParameters(*post));
  EXPECT_TRUE(Same(*copy, *post));
  EXPECT_FALSE(post->LessThan(*Ptr<qz::IPV4_ConnectParameters>(new qz::IPV4_ConnectParameters())).m_valid);

  Ptr<qz::HTTP_ListenParameters> listen(new qz::HTTP_ListenParameters());
  EXPECT_EQ(listen->ToString(), "HTTP LISTEN: 1,1,NULL");
  Ptr<qz::HTTP_ListenParameters> noKeep(new qz::HTTP_ListenParameters());
  noKeep->allowKeepAlive = false;
  EXPECT_TRUE(Less(*noKeep, *listen));
}

// ---- Keep-alive cache

int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

Ptr<qz::Address> Key(const char* host, unsigned short port, bool ssl = false,
                     const qz::QZAuthenticationToken* credentials = nullptr) {
  return Ptr<qz::Address>(new qzi::KeepAliveKey(new qz::IPV4_Address(host, port), ssl, credentials));
}

struct CacheTest : ::testing::Test {
  Ptr<qzi::KeepAliveCache> cache{new qzi::KeepAliveCache(&FakeNow)};
  Ptr<qz::Address> key = Key("h", 80);
  void SetUp() override { g_now = 1000000000; }
};

TEST_F(CacheTest, IdleLimitIsSixtySecondsToTheMicrosecond) {
  for (int64_t idle : {int64_t{60000000}, int64_t{60000001}, int64_t{-1}}) {
    SCOPED_TRACE(idle);
    std::shared_ptr<bool> alive;
    {
      Ptr<qz::Connection> connection = MakeScripted(alive);
      g_now = 1000000000;
      cache->Put(key, connection);
    }
    g_now += idle;
    Ptr<qz::Connection> taken = cache->Take(key);
    EXPECT_EQ(bool(taken), idle == 60000000);
    EXPECT_EQ(cache->GetEntryCount(key), 0u);
    taken.Reset();
    EXPECT_FALSE(*alive);  // an unusable connection is released
  }
}

TEST_F(CacheTest, AConnectionPutAHundredTimesIsReleased) {
  for (unsigned int puts : {99u, 100u}) {
    SCOPED_TRACE(puts);
    std::shared_ptr<bool> alive;
    Ptr<qz::Connection> connection = MakeScripted(alive);
    for (unsigned int i = 1; i < puts; ++i) {
      cache->Put(key, connection);
      ASSERT_EQ(cache->Take(key).Get(), connection.Get());
    }
    cache->Put(key, connection);
    unsigned int times = 0;
    ASSERT_TRUE(connection->GetProperty(qzi::KeepAliveCache::TIMES_USED)->GetValue(times));
    EXPECT_EQ(times, puts);
    connection.Reset();
    Ptr<qz::Connection> taken = cache->Take(key);
    EXPECT_EQ(bool(taken), puts == 99);
    taken.Reset();
    EXPECT_FALSE(*alive);
  }
}

TEST_F(CacheTest, SixPutsKeepTheLastFive) {
  std::vector<std::shared_ptr<bool>> alive(6);
  std::vector<ScriptedConnection*> made;
  for (auto& flag : alive) {
    Ptr<ScriptedConnection> connection = MakeScripted(flag);
    made.push_back(connection.Get());
    cache->Put(key, connection);
  }
  EXPECT_EQ(cache->GetEntryCount(key), 5u);
  EXPECT_FALSE(*alive[0]);
  for (size_t i = 1; i < 6; ++i) {
    Ptr<qz::Connection> taken = cache->Take(key);
    EXPECT_EQ(taken.Get(), static_cast<qz::Connection*>(made[i])) << i;  // oldest first
  }
  EXPECT_FALSE(cache->Take(key));
}

TEST_F(CacheTest, AnythingSeenWhileIdleDropsTheConnection) {
  using Event = void (*)(qz::ConnectStatusListener&);
  const Event events[] = {
      [](qz::ConnectStatusListener& l) { l.DataReady(); },
      [](qz::ConnectStatusListener& l) { l.ReadErrorReport(qz::NetFailureStatus::s_EndOfStream); },
      [](qz::ConnectStatusListener& l) { l.WriteErrorReport(qz::NetFailureStatus::s_WriteError); },
  };
  for (Event event : events) {
    std::shared_ptr<bool> first, second;
    Ptr<ScriptedConnection> a = MakeScripted(first);
    Ptr<ScriptedConnection> b = MakeScripted(second);
    cache->Put(key, a);
    cache->Put(key, b);
    ScriptedConnection* rawA = a.Get();
    ScriptedConnection* rawB = b.Get();
    a.Reset();
    b.Reset();
    event(rawA->Tell());
    EXPECT_FALSE(*first);
    event(rawB->Tell());
    EXPECT_FALSE(*second);
    EXPECT_EQ(cache->GetEntryCount(key), 2u);  // empty entries wait for Take
    EXPECT_FALSE(cache->Take(key));
    EXPECT_EQ(cache->GetEntryCount(key), 0u);
  }
  // Another status listener taking the connection over drops it too.
  std::shared_ptr<bool> alive;
  Ptr<ScriptedConnection> c = MakeScripted(alive);
  cache->Put(key, c);
  struct Other : qz::ListenerTwin<qz::ConnectStatusListener> {
    void DataReady() override {}
  } other;
  c->SetStatusListener(&other);
  EXPECT_FALSE(cache->Take(key));
  EXPECT_TRUE(*alive);  // still ours
}

TEST_F(CacheTest, KeysTellSchemeAddressPortAndCredentialsApart) {
  Ptr<qz::QZAuthenticationToken> alice(new qz::QZAuthenticationToken("alice", "pw"));
  Ptr<qz::QZAuthenticationToken> bob(new qz::QZAuthenticationToken("bob", "pw"));
  Ptr<qz::QZAuthenticationToken> alice2(new qz::QZAuthenticationToken("alice", "other"));
  const std::pair<Ptr<qz::Address>, Ptr<qz::Address>> different[] = {
      {Key("h", 80), Key("h", 81)},
      {Key("h", 443), Key("h", 443, true)},
      {Key("h", 80, false, alice.Get()), Key("h", 80, false, bob.Get())},
      {Key("h", 80, false, alice.Get()), Key("h", 80, false, alice2.Get())},
      {Key("h", 80, false, alice.Get()), Key("h", 80)},
      {Key("h", 80), Key("g", 80)},
      {Key("127.0.0.1", 80), Key("localhost", 80)},
  };
  for (const auto& [a, b] : different) {
    SCOPED_TRACE(a->ToString() + " vs " + b->ToString());
    EXPECT_FALSE(Same(*a, *b));
    std::shared_ptr<bool> alive;
    cache->Put(a, MakeScripted(alive));
    EXPECT_FALSE(cache->Take(b));
    EXPECT_TRUE(cache->Take(a));
  }
  EXPECT_TRUE(Same(*Key("h", 80, false, alice.Get()),
                   *Key("h", 80, false, Ptr<qz::QZAuthenticationToken>(new qz::QZAuthenticationToken("alice", "pw"))
                                             .Get())));
  EXPECT_EQ(Key("h", 80, true, alice.Get())->ToString().find("pw"), std::string::npos);
}

TEST_F(CacheTest, ClearDropsEverything) {
  std::shared_ptr<bool> first, second;
  cache->Put(key, MakeScripted(first));
  cache->Put(Key("g", 80), MakeScripted(second));
  cache->Clear();
  EXPECT_FALSE(*first);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(cache->Take(key));
}

// ---- Client requests over scripted TCP connections

// The transport below: keeps each connect pending until the test decides.
class FakeTcp : public qz::NetBase {
 public:
  struct Pending : qz::NotifierTwin<qz::ConnectListener> {
    Ptr<qz::Address> address;
    Ptr<qz::ConnectParameters> parameters;
    void Establish(Ptr<qz::Connection> connection) {
      if (GetPeer() != nullptr) GetPeer()->Established(connection);
      Unlink();  // as the TCP transport does after Established
    }
    void Fail(const qz::NetFailureStatus& status) {
      if (GetPeer() != nullptr) GetPeer()->Failure(status);
      Unlink();
    }
  };

  void Shutdown() override {}
  void Restart() override {}
  void WakeUp() override {}
  void AttachToSelector(NetBase*, RouteTable&, bool&) override {}
  void Connect(qz::ListenerTwin<qz::ConnectListener>* listener, Ptr<qz::Address> address,
               Ptr<qz::ConnectParameters> parameters) override {
    pending.push_back(std::make_unique<Pending>());
    pending.back()->address = address;
    pending.back()->parameters = parameters;
    pending.back()->Link(listener);
  }
  void Listen(qz::ListenerTwin<qz::ConnectListener>*, Ptr<qz::Address>, Ptr<qz::ListenParameters>) override {}
  using NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>*, long long, long long) override {}
  void ConsumeEvents() override {}
  bool IsEventThread() override { return true; }

  std::vector<std::unique_ptr<Pending>> pending;
};

// Hears the request's outcome and then everything on the connection, as
// one line of text per event.
struct Caller : qz::ListenerTwin<qz::ConnectListener> {
  // The status listener goes before the record of what it heard.
  ~Caller() override { status.Unlink(); }

  struct Status : qz::ListenerTwin<qz::ConnectStatusListener> {
    explicit Status(Caller& c) : caller(c) {}
    void DataReady() override {
      caller.events.push_back("DataReady");
      if (caller.readOnData) caller.Read();
    }
    void ValuesChanged() override { caller.events.push_back("ValuesChanged"); }
    void ValuesFinalized() override { caller.events.push_back("ValuesFinalized"); }
    void ReadErrorReport(const qz::NetFailureStatus& s) override {
      caller.events.push_back(std::string("ReadError: ") + s.GetText());
    }
    void WriteErrorReport(const qz::NetFailureStatus& s) override {
      caller.events.push_back(std::string("WriteError: ") + s.GetText());
    }
    void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectStatusListener>*) override {
      caller.events.push_back("unlinked");
    }
    Caller& caller;
  };

  void Established(Ptr<qz::Connection> c) override {
    events.push_back("Established");
    connection = c;
    if (listenAtOnce) connection->SetStatusListener(&status);
  }
  void Failure(const qz::NetFailureStatus& s) override { events.push_back(std::string("Failure: ") + s.GetText()); }

  // Receives until a call comes back short.
  void Read(unsigned long chunk = 4096) {
    while (connection) {
      const unsigned long got = connection->Receive(body, chunk);
      if (got < chunk) break;
    }
  }
  std::string Events() const {
    std::string text;
    for (const std::string& e : events) text += (text.empty() ? "" : ", ") + e;
    return text;
  }
  int Code() const {
    int code = -1;
    if (const qz::PtrView<qz::NetAny> v = connection->GetProperty(qz::HTTPKeys::RSP_CODE)) v->GetValue(code);
    return code;
  }

  bool listenAtOnce = true;
  bool readOnData = true;
  Status status{*this};
  Ptr<qz::Connection> connection;
  Ptr<qz::NetBuffer> body = qz::NetBufferPool::Get("BASIC")->GetBuffer();
  std::vector<std::string> events;
};

struct RequestTest : ::testing::Test {
  Ptr<FakeTcp> tcp{new FakeTcp()};
  Ptr<qzi::NetBase_HTTP> http{new qzi::NetBase_HTTP()};
  void SetUp() override { http->SetSelector(tcp.Get()); }
  // As a transport that shuts down: every connection lets its status
  // listener go, so requests still waiting for a head end.
  void TearDown() override {
    http->Shutdown();
    for (const Ptr<ScriptedConnection>& connection : made) {
      static_cast<qz::NotifierTwin<qz::ConnectStatusListener>&>(*connection).Unlink();
    }
  }

  // Connects and establishes over a new scripted connection.
  Ptr<ScriptedConnection> Exchange(Caller& caller, const std::string& url,
                                   Ptr<qz::HTTP_ConnectParameters> parameters = Ptr<qz::HTTP_ConnectParameters>()) {
    http->Connect(&caller, new qz::HTTP_Address(url), parameters);
    std::shared_ptr<bool> alive;
    Ptr<ScriptedConnection> connection = MakeScripted(alive);
    made.push_back(connection);
    if (!tcp->pending.empty()) tcp->pending.back()->Establish(connection);
    return connection;
  }

  std::vector<Ptr<ScriptedConnection>> made;
};

Ptr<qz::HTTP_ConnectParameters> Params(const char* method = "GET") {
  Ptr<qz::HTTP_ConnectParameters> p(new qz::HTTP_ConnectParameters());
  p->method = method;
  return p;
}

TEST_F(RequestTest, ExactRequestHeads) {
  struct Row {
    const char* name;
    const char* clientId;
    Ptr<qz::HTTP_ConnectParameters> parameters;
    std::string head;
  };
  auto withCredentials = [](qz::QZAuthenticationToken* token) {
    Ptr<qz::HTTP_ConnectParameters> p = Params();
    p->credentials = token;
    return p;
  };
  auto emptyUserAndSecret = [] {
    auto* token = new qz::QZAuthenticationToken();
    token->SetUser("");
    token->SetSharedSecret("s3");
    return token;
  };
  auto userOnly = [] {
    auto* token = new qz::QZAuthenticationToken();
    token->SetUser("bob");
    return token;
  };
  auto withHeaders = [](const char* method, qz::HeaderMap headers) {
    Ptr<qz::HTTP_ConnectParameters> p = Params(method);
    p->headers = std::move(headers);
    return p;
  };
  const std::string base = "Host: h\r\nUser-Agent: QZ::NetBase_HTTP\r\n";
  const Row rows[] = {
      {"default GET", "", nullptr, "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "\r\n"},
      {"client id", "c1", nullptr,
       "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "X-QZ-ClientID: c1\r\n\r\n"},
      {"user and empty password", "", withCredentials(new qz::QZAuthenticationToken("alice", "")),
       "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "X-QZ-Password: \r\nX-QZ-Username: alice\r\n\r\n"},
      {"empty user and shared secret", "", withCredentials(emptyUserAndSecret()),
       "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "X-QZ-SharedSecret: s3\r\n\r\n"},
      {"user without password", "", withCredentials(userOnly()),
       "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "X-QZ-Username: bob\r\n\r\n"},
      {"POST without length", "", Params("POST"), "POST /a HTTP/1.0\r\nConnection: close\r\n" + base + "\r\n"},
      {"POST with length", "", withHeaders("POST", {{"Content-Length", "5"}}),
       "POST /a HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 5\r\n" + base + "\r\n"},
      {"POST with length asking to close", "", withHeaders("POST", {{"Content-Length", "5"}, {"connection", "close"}}),
       "POST /a HTTP/1.0\r\nconnection: close\r\nContent-Length: 5\r\n" + base + "\r\n"},
      {"GET drops a length", "", withHeaders("GET", {{"Content-Length", "5"}}),
       "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n" + base + "\r\n"},
  };
  qz_test::QuietStderr quiet;  // the credentials rows warn
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    http->SetClientId(row.clientId);
    Caller caller;
    Ptr<ScriptedConnection> connection = Exchange(caller, "http://h:8080/a", row.parameters);
    EXPECT_EQ(connection->sent, row.head);
    EXPECT_EQ(caller.Events(), "Established");
  }
}

TEST_F(RequestTest, HttpsSwitchesTlsOnAndHttpLeavesTheGivenTcpParameters) {
  Caller a, b, c;
  http->Connect(&a, new qz::HTTP_Address("https://h/a"), Ptr<qz::ConnectParameters>());
  Ptr<qz::HTTP_ConnectParameters> given = Params();
  given->transportParameters = new qz::IPV4_ConnectParameters();
  given->transportParameters->connectTimeoutMs = 1234;
  http->Connect(&b, new qz::HTTP_Address("http://h/a"), given);
  http->Connect(&c, new qz::HTTP_Address("https://h/a"), given);
  ASSERT_EQ(tcp->pending.size(), 3u);
  auto tcpParameters = [&](size_t i) { return qz::NetAnyCast<qz::IPV4_ConnectParameters>(tcp->pending[i]->parameters.Get()); };
  ASSERT_TRUE(tcpParameters(0));
  EXPECT_TRUE(tcpParameters(0)->useSSL);
  EXPECT_FALSE(tcpParameters(1)->useSSL);
  EXPECT_EQ(tcpParameters(1)->connectTimeoutMs, 1234u);
  EXPECT_TRUE(tcpParameters(2)->useSSL);
  EXPECT_FALSE(given->transportParameters->useSSL);  // a copy was switched
  EXPECT_EQ(qz::NetAnyCast<qz::IPV4_Address>(tcp->pending[0]->address.Get())->GetPort(), 443);
}

TEST_F(RequestTest, RefusedBeforeAnyConnect) {
  struct Row {
    const char* name;
    Ptr<qz::Address> address;
    Ptr<qz::ConnectParameters> parameters;
    const char* failure;
  };
  Ptr<qz::HTTP_ConnectParameters> badHeader = Params();
  badHeader->headers["X-Note"] = "a\r\nInjected: 1";
  const Row rows[] = {
      {"no address", nullptr, nullptr, "Failure: Invalid Address"},
      {"TCP address", new qz::IPV4_Address("h", 80), nullptr, "Failure: Invalid Address"},
      {"TCP parameters", new qz::HTTP_Address("http://h/"), new qz::IPV4_ConnectParameters(),
       "Failure: Invalid Parameters"},
      {"method the server cannot read", new qz::HTTP_Address("http://h/"), Params("get"), "Failure: Invalid Parameters"},
      {"header value with a line end", new qz::HTTP_Address("http://h/"), badHeader, "Failure: Invalid Parameters"},
      {"path with a blank", new qz::HTTP_Address("http://h/a b"), nullptr, "Failure: Invalid Address"},
  };
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Caller caller;
    http->Connect(&caller, row.address, row.parameters);
    EXPECT_EQ(caller.Events(), row.failure);
    EXPECT_FALSE(caller.IsLinked());
    ASSERT_FALSE(collector.GetLogMessages()->empty());
    EXPECT_EQ(qz_test::TextOf(collector.GetLogMessages()->back()), "Could not connect to \"{destination}\": {reason}");
  }
  EXPECT_TRUE(tcp->pending.empty());
}

TEST_F(RequestTest, ResponseWithLengthThenTheConnectionIsKeptAndReused) {
  Caller first;
  Ptr<ScriptedConnection> connection = Exchange(first, "http://h/a");
  // The head in two pieces: parsed again from its first byte, handed over once.
  connection->incoming = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConn";
  connection->Tell().DataReady();
  EXPECT_EQ(first.Events(), "Established");
  connection->incoming += "ection: Keep-Alive\r\n\r\nhel";
  connection->Tell().DataReady();
  connection->incoming = "lo";
  connection->Tell().DataReady();
  EXPECT_EQ(first.body->String(0), "hello");
  EXPECT_EQ(first.Code(), 200);
  EXPECT_EQ(first.Events(),
            "Established, ValuesChanged, ValuesChanged, ValuesChanged, ValuesChanged, ValuesChanged, ValuesChanged, "
            "ValuesChanged, ValuesFinalized, DataReady, DataReady, ReadError: End of stream reached, unlinked");
  std::string headText;
  ASSERT_TRUE(first.connection->GetProperty(qz::HTTPKeys::RSP_HEADER_TEXT)->GetValue(headText));
  EXPECT_EQ(headText, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n\r\n");

  // The next request to the same place rides the kept connection.
  const size_t connects = tcp->pending.size();
  Caller second;
  http->Connect(&second, new qz::HTTP_Address("http://h/b"), Ptr<qz::ConnectParameters>());
  EXPECT_EQ(tcp->pending.size(), connects);
  EXPECT_EQ(second.Events(), "Established");
  EXPECT_NE(connection->sent.find("GET /b HTTP/1.0\r\n"), std::string::npos);
  // ... but one with keepAlive false, or other credentials, does not.
  Caller third;
  http->Connect(&third, new qz::HTTP_Address("http://h/b"), Params());
  EXPECT_EQ(tcp->pending.size(), connects + 1);
}

// A kept connection the server closed while it was idle is not retried: the
// request may not be idempotent.
TEST_F(RequestTest, NoRetryOnAKeptConnectionTheServerClosed) {
  qz_test::QuietStderr quiet;
  Caller first;
  Ptr<ScriptedConnection> connection = Exchange(first, "http://h/a");
  connection->incoming = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n\r\n";
  connection->Tell().DataReady();
  ASSERT_EQ(http->GetKeepAliveCache()->GetEntryCount(Key("h", 80)), 1u);
  const size_t connects = tcp->pending.size();
  Caller second;
  http->Connect(&second, new qz::HTTP_Address("http://h/b"), Ptr<qz::ConnectParameters>());
  connection->endAfterIncoming = true;
  connection->Tell().DataReady();
  EXPECT_EQ(second.Events(), "Established, ReadError: Protocol Error, unlinked");
  EXPECT_EQ(tcp->pending.size(), connects);
}

TEST_F(RequestTest, ProtocolErrors) {
  struct Row {
    const char* name;
    std::string response;
    bool endAfter;
  };
  const Row rows[] = {
      {"head longer than 10,240 bytes", "HTTP/1.0 200 OK\r\nX: " + std::string(10300, 'a'), false},
      {"chunked", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false},
      {"interim response", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", false},
      {"unreadable length", "HTTP/1.0 200 OK\r\nContent-Length: 5abc\r\n\r\nhello", false},
      {"malformed", "ICY 200 OK\r\n\r\n", false},
      {"ends inside the head", "HTTP/1.0 200 OK\r\n", true},
      {"ends before anything", "", true},
  };
  qz_test::QuietStderr quiet;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Caller caller;
    Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
    connection->incoming = row.response;
    connection->endAfterIncoming = row.endAfter;
    connection->Tell().DataReady();
    EXPECT_EQ(caller.Events(), "Established, ReadError: Protocol Error, unlinked");
    EXPECT_LE(connection->incoming.size() + 10241, row.response.size() + 10241);
    bool logged = false;
    for (const qz::LogMessage& m : *collector.GetLogMessages()) {
      logged |= qz_test::ValueOf(m, "reason") == "Protocol Error";
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(RequestTest, TheHeadLimitHoldsWithinOneBurst) {
  qz_test::QuietStderr quiet;
  Caller caller;
  Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
  connection->incoming = "HTTP/1.0 200 OK\r\nX: " + std::string(100000, 'a');
  connection->Tell().DataReady();
  EXPECT_EQ(caller.Events(), "Established, ReadError: Protocol Error, unlinked");
  EXPECT_EQ(connection->incoming.size(), 100000u + 20u - 10241u);  // never read more than the limit
}

TEST_F(RequestTest, BodyEndsTooEarlyOrWithoutLength) {
  {
    Caller caller;
    Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
    connection->incoming = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\nConnection: Keep-Alive\r\n\r\nabc";
    connection->endAfterIncoming = true;
    connection->Tell().DataReady();
    connection->Tell().DataReady();  // the end makes the socket readable
    EXPECT_EQ(caller.body->String(0), "abc");
    // The stream ended 7 bytes short of the length: a failed body.
    EXPECT_EQ(caller.events.back(), "unlinked");
    EXPECT_EQ(caller.events[caller.events.size() - 2], "ReadError: Read error");
    EXPECT_EQ(http->GetKeepAliveCache()->GetEntryCount(Key("h", 80)), 0u);
  }
  {
    Caller caller;
    Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
    connection->incoming = "HTTP/1.0 200 OK\r\n\r\nall of it";
    connection->endAfterIncoming = true;
    connection->Tell().DataReady();
    connection->Tell().DataReady();
    EXPECT_EQ(caller.body->String(0), "all of it");
    EXPECT_EQ(caller.events.back(), "unlinked");
    EXPECT_EQ(caller.events[caller.events.size() - 2], "ReadError: End of stream reached");
  }
  {
    // The end reported by the connection before anything was read.
    Caller caller;
    caller.readOnData = false;
    Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
    connection->incoming = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    connection->Tell().DataReady();
    connection->Tell().ReadErrorReport(qz::NetFailureStatus::s_EndOfStream);
    EXPECT_EQ(caller.events.back(), "unlinked");
    EXPECT_EQ(caller.events[caller.events.size() - 2], "ReadError: Read error");
  }
}

TEST_F(RequestTest, NonOkStatusIsDeliveredLikeAnyOther) {
  Caller caller;
  Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
  connection->incoming = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  connection->Tell().DataReady();
  EXPECT_EQ(caller.Code(), 404);
  EXPECT_EQ(caller.events.back(), "unlinked");
  EXPECT_EQ(caller.events[caller.events.size() - 2], "ReadError: End of stream reached");
  // No "Connection: Keep-Alive": the connection is not kept.
  EXPECT_EQ(http->GetKeepAliveCache()->GetEntryCount(Key("h", 80)), 0u);
}

TEST_F(RequestTest, ACallerThatLeftEarlyOnlyLogsTheCancel) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  std::shared_ptr<bool> alive;
  {
    Caller caller;
    http->Connect(&caller, new qz::HTTP_Address("http://h/a"), Ptr<qz::ConnectParameters>());
    caller.Unlink();
    Ptr<ScriptedConnection> connection = MakeScripted(alive);
    tcp->pending.back()->Establish(connection);
    EXPECT_EQ(caller.Events(), "");
    EXPECT_EQ(connection->sent.rfind("GET /a HTTP/1.0\r\n", 0), 0u);  // the head was queued all the same
  }
  EXPECT_FALSE(*alive);  // nothing holds the connection or the request
  bool logged = false;
  for (const qz::LogMessage& m : *collector.GetLogMessages()) logged |= qz_test::TextOf(m) == "Connection cancelled ";
  EXPECT_TRUE(logged);
}

TEST_F(RequestTest, TcpConnectFailureReachesTheCaller) {
  qz_test::QuietStderr quiet;
  Caller caller;
  http->Connect(&caller, new qz::HTTP_Address("http://h/a"), Ptr<qz::ConnectParameters>());
  tcp->pending.back()->Fail(qz::NetFailureStatus::s_StatusConnectionRefused);
  EXPECT_EQ(caller.Events(), "Failure: Connection refused");
  EXPECT_FALSE(caller.IsLinked());
}

TEST_F(RequestTest, ClientConnectionDeliversLeftoverFirstAndReplaysToALateListener) {
  Caller caller;
  caller.listenAtOnce = false;
  Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
  EXPECT_EQ(caller.connection->Receive(caller.body, 100), 0u);  // no head yet
  // The head arrives while nobody listens: the request still reads it.
  connection->incoming = "HTTP/1.0 200 OK\r\n\r\n0123456789";
  connection->Tell().DataReady();
  EXPECT_EQ(caller.body->GetSize(), 0u);
  caller.readOnData = false;
  caller.connection->SetStatusListener(&caller.status);
  EXPECT_EQ(caller.Events(), "Established, ValuesChanged, ValuesFinalized, DataReady");
  const int before = connection->receives;
  EXPECT_EQ(caller.connection->Receive(caller.body, 4), 4u);
  EXPECT_EQ(caller.connection->Receive(caller.body, 100), 6u);
  EXPECT_EQ(connection->receives, before);  // the leftover is delivered without reading
  EXPECT_EQ(caller.connection->Receive(caller.body, 100), 0u);
  EXPECT_EQ(connection->receives, before + 1);
  EXPECT_EQ(caller.body->String(0), "0123456789");
}

TEST_F(RequestTest, SendAfterTheHandOffWritesNothing) {
  Caller caller;
  Ptr<ScriptedConnection> connection = Exchange(caller, "http://h/a");
  connection->incoming = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
  connection->Tell().DataReady();
  EXPECT_EQ(http->GetKeepAliveCache()->GetEntryCount(Key("h", 80)), 1u);
  struct Notifier : qz::NetBufferNotifier_Basic {
    using NetBufferNotifier_Basic::NetBufferNotifier_Basic;
    void NotifyWrite(unsigned int n) const override { written = static_cast<int>(n); }
    mutable int written = -1;
  };
  Ptr<Notifier> notifier(new Notifier(qz::NetBufferPool::Get("BASIC")->GetBuffer()));
  const size_t sent = connection->sent.size();
  caller.connection->Send(Ptr<const qz::NetBufferNotifier>(notifier.Get()));
  EXPECT_EQ(notifier->written, 0);
  EXPECT_EQ(connection->sent.size(), sent);
}

TEST_F(RequestTest, PlainPasswordToAnotherMachineWarnsOncePerDestination) {
  auto params = [] {
    Ptr<qz::HTTP_ConnectParameters> p = Params();
    p->credentials = new qz::QZAuthenticationToken("alice", "pw");
    return p;
  };
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  for (const char* url : {"http://h/a", "http://h/b", "http://g/a", "http://127.0.0.1/a", "http://localhost/a",
                          "https://h2/a"}) {
    Caller caller;
    http->Connect(&caller, new qz::HTTP_Address(url), params());
  }
  std::vector<std::string> warned;
  for (const qz::LogMessage& m : *collector.GetLogMessages()) {
    if (m.GetLevel() == qz::LogMessageLevel::Warning) warned.push_back(qz_test::ValueOf(m, "destination"));
  }
  EXPECT_EQ(warned, (std::vector<std::string>{"h(UNRESOLVED):80", "g(UNRESOLVED):80"}));
  for (const qz::LogMessage& m : *collector.GetLogMessages()) {
    EXPECT_EQ(qz_test::TextOf(m).find("pw"), std::string::npos);
  }
}

}  // namespace
