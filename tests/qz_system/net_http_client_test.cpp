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

}  // namespace
