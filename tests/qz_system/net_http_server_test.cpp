// Serving HTTP over scripted TCP connections: ports shared by path, the
// request reader's checks and refusals, credentials per request, responses,
// and kept connections handed back for the next request.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "net_http_test_util.h"
#include "qz_system/qz_netbase_http_server.h"

namespace {

using namespace std::string_literals;
using qz::Ptr;
using qz_test::MakeScripted;
using qz_test::ScriptedConnection;

// The TCP transport below: each listen becomes an endpoint the test accepts
// connections on; timers are kept for the test to fire.
class FakeListenTcp : public qz::NetBase {
 public:
  struct Endpoint : qz::NotifierTwin<qz::ConnectListener> {
    Ptr<qz::Address> address;
    void Accept(Ptr<qz::Connection> connection) {
      if (GetPeer() != nullptr) GetPeer()->Established(connection);
    }
  };
  struct Timer : qz::NotifierTwin<qz::TimerListener> {
    long long delay = 0;
    // One tick of a periodic timer.
    void Notify() {
      if (GetPeer() != nullptr) GetPeer()->TimerNotify();
    }
  };

  void Shutdown() override {}
  void Restart() override {}
  void WakeUp() override {}
  void AttachToSelector(NetBase*, RouteTable&, bool&) override {}
  void Connect(qz::ListenerTwin<qz::ConnectListener>*, Ptr<qz::Address>, Ptr<qz::ConnectParameters>) override {}
  void Listen(qz::ListenerTwin<qz::ConnectListener>* listener, Ptr<qz::Address> address,
              Ptr<qz::ListenParameters>) override {
    endpoints.push_back(std::make_unique<Endpoint>());
    endpoints.back()->address = address;
    endpoints.back()->Link(listener);
  }
  using NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>* listener, long long delay, long long) override {
    timers.push_back(std::make_unique<Timer>());
    timers.back()->delay = delay;
    timers.back()->Link(listener);
  }
  void ConsumeEvents() override {}
  bool IsEventThread() override { return true; }

  std::vector<std::unique_ptr<Endpoint>> endpoints;
  std::vector<std::unique_ptr<Timer>> timers;
};

std::string Text(const qz::PtrView<qz::NetAny>& value) {
  std::string text;
  if (value) value->GetValue(text);
  return text;
}

// One HTTP service: answers each request with `user=<context user>
// path=<path>` and a Content-Length, unless `answer` says otherwise.
struct Service : qz::ListenerTwin<qz::ConnectListener> {
  void Established(Ptr<qz::Connection> connection) override {
    ++requests;
    last = connection;
    if (answer) {
      answer(*connection);
      return;
    }
    if (read) {
      Ptr<qz::NetBuffer> body = qz::NetBufferPool::Get("BASIC")->GetBuffer();
      while (connection->Receive(body, 4096) != 0) {
      }
      bodies.push_back(body->String(0));
    }
    Reply(*connection, DefaultBody(*connection));
  }
  void Failure(const qz::NetFailureStatus& status) override { failures.push_back(status.GetText()); }

  static std::string DefaultBody(qz::Connection& connection) {
    std::string user;
    if (Ptr<qz::QZAccessControlContext> access = connection.GetAccessControlContext()) {
      if (access->GetCredentials() && access->GetCredentials()->GetUser()) user = *access->GetCredentials()->GetUser();
    }
    return "user=" + user + " path=" + Text(connection.GetProperty(qz::HTTPKeys::REQ_PATH));
  }
  static void Reply(qz::Connection& connection, const std::string& body) {
    qz::HeaderMap headers;
    headers[qz::HTTPKeys::CONTENT_LENGTH] = std::to_string(body.size());
    connection.SetProperty(qz::HTTPKeys::RSP_HEADERS, qz::NetAnyWrapper<qz::HeaderMap>::Create(headers), false);
    Send(connection, body);
  }
  static void Send(qz::Connection& connection, const std::string& bytes) {
    Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    buffer->Append(bytes);
    connection.Send(Ptr<const qz::NetBufferNotifier>(new qz::NetBufferNotifier_Basic(buffer)));
  }

  bool read = true;
  std::function<void(qz::Connection&)> answer;
  int requests = 0;
  Ptr<qz::Connection> last;
  std::vector<std::string> bodies;
  std::vector<std::string> failures;
};

// Status lines and bodies of the responses in what a connection was sent.
std::vector<std::string> Responses(const std::string& sent) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < sent.size()) {
    const size_t line = sent.find("\r\n", at);
    const size_t end = sent.find("\r\n\r\n", at);
    if (line == std::string::npos || end == std::string::npos) break;
    std::string status = sent.substr(at, line - at);
    size_t next = end + 4;
    const std::string head = sent.substr(at, end - at);
    const size_t cl = head.find("Content-Length: ");
    if (cl != std::string::npos) {
      const size_t length = std::stoul(head.substr(cl + 16));
      status += " | " + sent.substr(next, length);
      next += length;
    }
    out.push_back(status);
    at = next;
  }
  return out;
}

struct ServerTest : ::testing::Test {
  Ptr<FakeListenTcp> tcp{new FakeListenTcp()};
  Ptr<qzi::NetBase_HTTP> http{new qzi::NetBase_HTTP()};
  std::vector<std::unique_ptr<Service>> services;
  std::vector<Ptr<ScriptedConnection>> made;
  qz_test::QuietStderr quiet;

  void SetUp() override { http->SetSelector(tcp.Get()); }
  void TearDown() override {
    http->Shutdown();
    for (const Ptr<ScriptedConnection>& connection : made) {
      static_cast<qz::NotifierTwin<qz::ConnectStatusListener>&>(*connection).Unlink();
    }
    services.clear();
  }

  Service& Serve(const std::string& path, Ptr<qz::ListenParameters> parameters = Ptr<qz::ListenParameters>()) {
    services.push_back(std::make_unique<Service>());
    http->Listen(services.back().get(), new qz::HTTP_Address("http://127.0.0.1:8080" + path), parameters);
    return *services.back();
  }
  // A new connection accepted on the first endpoint, `bytes` already waiting.
  Ptr<ScriptedConnection> Open(const std::string& bytes, std::shared_ptr<bool>* alive = nullptr) {
    std::shared_ptr<bool> flag;
    Ptr<ScriptedConnection> connection = MakeScripted(flag);
    connection->remote = new qz::IPV4_Address("127.0.0.1", 40000);
    connection->incoming = bytes;
    made.push_back(connection);
    if (alive != nullptr) *alive = flag;
    tcp->endpoints.front()->Accept(connection);
    return connection;
  }
  static void Arrive(ScriptedConnection& connection, const std::string& bytes) {
    connection.incoming += bytes;
    connection.Tell().DataReady();
  }
};

TEST_F(ServerTest, ServicesShareOnePortAndAreRoutedByPath) {
  Serve("/");
  Serve("/a");
  Serve("/rpc");
  ASSERT_EQ(tcp->endpoints.size(), 1u);
  EXPECT_EQ(http->GetPortCount(), 1u);
  struct Row {
    const char* path;
    const char* response;
  };
  const Row rows[] = {
      {"/a/x", "HTTP/1.0 200 OK | user= path=/a/x"},
      {"/rpcx", "HTTP/1.0 200 OK | user= path=/rpcx"},
      {"/rpc/x", "HTTP/1.0 200 OK | user= path=/rpc/x"},
      {"/0x", "HTTP/1.0 200 OK | user= path=/0x"},
      // The greatest path not above "/other" is "/a": no shorter one is tried.
      {"/other", "HTTP/1.0 404 Not found"},
      {"/rpd", "HTTP/1.0 404 Not found"},
      {"/a%20b", "HTTP/1.0 200 OK | user= path=/a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Ptr<ScriptedConnection> connection = Open(std::string("GET ") + row.path + " HTTP/1.0\r\n\r\n");
    const std::vector<std::string> responses = Responses(connection->sent);
    ASSERT_EQ(responses.size(), 1u) << connection->sent;
    EXPECT_EQ(responses[0], row.response);
  }
  EXPECT_EQ(services[0]->requests, 1);
  EXPECT_EQ(services[1]->requests, 2);
  EXPECT_EQ(services[2]->requests, 2);
}

TEST_F(ServerTest, RefusedRequestsGetAShortResponseAndNeverReachTheService) {
  Service& service = Serve("/a");
  struct Row {
    std::string request;
    const char* status;
  };
  const Row rows[] = {
      {"get /a HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"PUT /a HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Forbidden"},
      {"GET http://h/a HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET * HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.10\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.0\r\nFoo: 1\r\n Folded\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.0\nFoo: 1\n\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.0\r\nFoo: a\0b\r\n\r\n"s, "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.0\r\nContent-Length\0x: 5\r\n\r\n"s, "HTTP/1.0 403 Invalid request"},
      {"GET  /a HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a HTTP/1.0\r\nFoo\r\nBar: 1\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"POST /a HTTP/1.0\r\nContent-Length: 5abc\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"POST /a HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"POST /a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"GET /a%00b HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a%0D%0AX:%20y HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a%7F HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a/../rpc HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a/./b HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a//b HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /a/%2e%2e/x HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Invalid request"},
      {"GET /b HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    std::shared_ptr<bool> alive;
    Ptr<ScriptedConnection> connection = Open(row.request, &alive);
    const std::string& sent = connection->sent;
    const std::string expected = std::string(row.status) + "\r\nConnection: close\r\nDate: ";
    EXPECT_EQ(sent.substr(0, expected.size()), expected);
    EXPECT_EQ(sent.find("\r\n\r\n"), sent.size() - 4) << "no body";
    EXPECT_FALSE(connection->IsLinked());
    if (std::string(row.status).find("404") == std::string::npos) {
      EXPECT_FALSE(connection->access->GetHttpPath()) << "context filled before the refusal";
    }
    made.pop_back();
    connection.Reset();
    EXPECT_FALSE(*alive) << "the connection is let go";
  }
  // A peer that is not an IPv4 address.
  std::shared_ptr<bool> alive;
  Ptr<ScriptedConnection> other = MakeScripted(alive);
  other->incoming = "GET /a HTTP/1.0\r\n\r\n";
  made.push_back(other);
  tcp->endpoints.front()->Accept(other);
  EXPECT_EQ(other->sent.substr(0, 24), "HTTP/1.0 403 Forbidden\r\n");
  EXPECT_EQ(service.requests, 0);
}

TEST_F(ServerTest, HeadLimitHoldsWithinOneBurstAndADribbledHeadIsServed) {
  Serve("/a");
  const std::string big = "GET /a HTTP/1.0\r\nX: " + std::string(11 * 1024, 'x') + "\r\n\r\n";
  Ptr<ScriptedConnection> flood = Open(big);
  const std::string refused = "HTTP/1.0 406 Invalid request: Header too long.\r\n";
  EXPECT_EQ(flood->sent.substr(0, refused.size()), refused);
  EXPECT_EQ(flood->incoming.size(), big.size() - qzi::HTTPRequestIn::kHeadLimit) << "read no further than the limit";

  // A thousand short headers fit.
  std::string many = "GET /a HTTP/1.0\r\n";
  for (int i = 0; many.size() < 10000 && i < 5000; ++i) {
    many += 'H';
    many += std::to_string(i);
    many += ": v\r\n";
  }
  many += "\r\n";
  EXPECT_EQ(Responses(Open(many)->sent).front(), "HTTP/1.0 200 OK | user= path=/a");

  // A 10 KB head, one byte per arrival.
  const std::string head = "GET /a HTTP/1.0\r\nX: " + std::string(10 * 1024 - 30, 'y') + "\r\n\r\n";
  Ptr<ScriptedConnection> slow = Open(head.substr(0, 1));
  for (size_t i = 1; i < head.size(); ++i) Arrive(*slow, head.substr(i, 1));
  EXPECT_EQ(Responses(slow->sent).front(), "HTTP/1.0 200 OK | user= path=/a");
}

TEST_F(ServerTest, CredentialsBelongToOneRequestOnly) {
  Service& service = Serve("/a");
  Ptr<ScriptedConnection> connection =
      Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\nX-QZ-Username: alice\r\nX-QZ-Password: pw\r\n\r\n");
  ASSERT_TRUE(connection->access->GetCredentials());
  EXPECT_EQ(*connection->access->GetCredentials()->GetPassword(), "pw");
  Arrive(*connection, "GET /a/2 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  Arrive(*connection, "GET /a/3 HTTP/1.0\r\nX-QZ-SharedSecret: s\r\n\r\n");
  EXPECT_EQ(service.requests, 3);
  const std::vector<std::string> expected = {"HTTP/1.0 200 OK | user=alice path=/a", "HTTP/1.0 200 OK | user= path=/a/2",
                                             "HTTP/1.0 200 OK | user= path=/a/3"};
  EXPECT_EQ(Responses(connection->sent), expected);
  ASSERT_TRUE(connection->access->GetCredentials());
  EXPECT_FALSE(connection->access->GetCredentials()->GetUser());
  EXPECT_EQ(*connection->access->GetCredentials()->GetSharedSecret(), "s");
  EXPECT_EQ(*connection->access->GetHttpPath(), "/a/3");
}

TEST_F(ServerTest, KeptConnectionSkipsTheUnreadBodyAndServesPipelinedRequests) {
  Service& service = Serve("/a");
  service.read = false;
  const std::string body(100, 'b');
  // Body with the head, then a GET in the same burst.
  Ptr<ScriptedConnection> together =
      Open("POST /a HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 100\r\n\r\n" + body +
           "GET /a/next HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  std::vector<std::string> expected = {"HTTP/1.0 200 OK | user= path=/a", "HTTP/1.0 200 OK | user= path=/a/next"};
  EXPECT_EQ(Responses(together->sent), expected);
  // The body comes after the response, in pieces.
  Ptr<ScriptedConnection> later = Open("POST /a HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 100\r\n\r\n");
  Arrive(*later, body.substr(0, 30));
  Arrive(*later, body.substr(30) + "GET /a/next HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Responses(later->sent), expected);
  // A GET's announced body is skipped too; a POST of unknown length is never kept.
  Ptr<ScriptedConnection> get =
      Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nxyzGET /a/next HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Responses(get->sent), expected);
  Ptr<ScriptedConnection> unknown = Open("POST /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /a/next HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Responses(unknown->sent).size(), 1u);
  EXPECT_NE(unknown->sent.find("Connection: close"), std::string::npos);
}

TEST_F(ServerTest, ManyPipelinedRequestsDoNotNestWithoutBound) {
  Serve("/a");
  std::string requests;
  for (int i = 0; i < 100; ++i) {
    requests += "GET /a/";
    requests += std::to_string(i);
    requests += " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  }
  Ptr<ScriptedConnection> connection = Open(requests);
  const size_t first = Responses(connection->sent).size();
  EXPECT_GE(first, 2u);
  EXPECT_LT(first, 20u) << "the rest waits for the event loop";
  ASSERT_FALSE(tcp->timers.empty());
  for (int pass = 0; pass < 100 && Responses(connection->sent).size() < 100; ++pass) {
    for (size_t i = 0; i < tcp->timers.size(); ++i) {
      if (tcp->timers[i]->IsLinked() && tcp->timers[i]->delay == 1) tcp->timers[i]->Notify();
    }
  }
  const std::vector<std::string> responses = Responses(connection->sent);
  ASSERT_EQ(responses.size(), 100u);
  EXPECT_EQ(responses[99], "HTTP/1.0 200 OK | user= path=/a/99");
}

TEST_F(ServerTest, ResponseHeads) {
  Service& service = Serve("/a");
  struct Row {
    std::function<void(qz::Connection&)> answer;
    const char* head;  // up to the Date header
    const char* rest;  // what follows the Date line
    bool kept;
  };
  auto set = [](qz::Connection& c, const std::string& key, Ptr<qz::NetAny> value) { c.SetProperty(key, value, false); };
  auto headers = [](std::initializer_list<std::pair<const std::string, std::string>> list) {
    return qz::NetAnyWrapper<qz::HeaderMap>::Create(qz::HeaderMap(list));
  };
  const Row rows[] = {
      {[](qz::Connection& c) { Service::Send(c, "hello"); }, "HTTP/1.0 200 OK\r\nConnection: close\r\n", "\r\nhello",
       false},
      {[&](qz::Connection& c) {
         set(c, qz::HTTPKeys::RSP_CODE, qz::NetAnyWrapper<int>::Create(404));
         Service::Send(c, "");
       },
       "HTTP/1.0 404 Not Found\r\nConnection: close\r\n", "\r\n", false},
      {[&](qz::Connection& c) {
         set(c, qz::HTTPKeys::RSP_REASON, qz::NetAnyWrapper<std::string>::Create("Bad\r\nX: injected"));
         set(c, qz::HTTPKeys::RSP_HEADERS, headers({{"Content-Length", "2"}, {"X-Evil", "a\r\nSet-Cookie: b"}}));
         Service::Send(c, "ok");
       },
       "HTTP/1.0 200 Bad\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n", "\r\nok", true},
      {[&](qz::Connection& c) {
         set(c, qz::HTTPKeys::RSP_HEADERS, headers({{"Content-Length", "2"}, {"Connection", "CLOSE"}}));
         Service::Send(c, "ok");
       },
       "HTTP/1.0 200 OK\r\nConnection: CLOSE\r\nContent-Length: 2\r\n", "\r\nok", false},
      {[&](qz::Connection& c) {
         set(c, qz::HTTPKeys::RSP_HEADERS, headers({{"Content-Length", "ten"}}));
         Service::Send(c, "ok");
       },
       "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: ten\r\n", "\r\nok", false},
  };
  for (const Row& row : rows) {
    service.answer = row.answer;
    Ptr<ScriptedConnection> connection = Open("GET /a HTTP/1.1\r\nConnection: Keep-Alive \r\n\r\n");
    const std::string& sent = connection->sent;
    SCOPED_TRACE(sent);
    const std::string head = row.head;
    EXPECT_EQ(sent.substr(0, head.size()), head);
    ASSERT_EQ(sent.compare(head.size(), 6, "Date: "), 0);
    const size_t dateEnd = sent.find("\r\n", head.size());
    EXPECT_EQ(sent.substr(dateEnd + 2), row.rest);
    Arrive(*connection, "GET /a HTTP/1.0\r\n\r\n");
    size_t dates = 0;
    for (size_t at = sent.find("\r\nDate: "); at != std::string::npos; at = sent.find("\r\nDate: ", at + 1)) ++dates;
    EXPECT_EQ(dates, row.kept ? 2u : 1u) << "a kept connection serves the next request";
  }
  // A head given whole is written as it is, and the connection is not kept.
  service.answer = [&](qz::Connection& c) {
    set(c, qz::HTTPKeys::RSP_HEADER_TEXT, qz::NetAnyWrapper<std::string>::Create("HTTP/1.0 204 X\r\n\r\n"));
    Service::Send(c, "");
  };
  EXPECT_EQ(Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")->sent, "HTTP/1.0 204 X\r\n\r\n");
}

TEST_F(ServerTest, ResponseNeverGoesPastItsDeclaredLength) {
  Service& service = Serve("/a");
  std::vector<unsigned int> told;
  struct Told : qz::NetBufferNotifier_Basic {
    Told(Ptr<qz::NetBuffer> b, std::vector<unsigned int>& t) : NetBufferNotifier_Basic(std::move(b)), told(t) {}
    void NotifyWrite(unsigned int n) const override { told.push_back(n); }
    std::vector<unsigned int>& told;
  };
  auto send = [&](qz::Connection& c, const std::string& bytes) {
    Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    buffer->Append(bytes);
    c.Send(Ptr<const qz::NetBufferNotifier>(new Told(buffer, told)));
  };
  auto declare10 = [](qz::Connection& c) {
    qz::HeaderMap h{{"Content-Length", "10"}};
    c.SetProperty(qz::HTTPKeys::RSP_HEADERS, qz::NetAnyWrapper<qz::HeaderMap>::Create(h), false);
  };
  service.answer = [&](qz::Connection& c) {
    declare10(c);
    send(c, "0123456789AB");
  };
  std::shared_ptr<bool> alive;
  Ptr<ScriptedConnection> over = Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", &alive);
  EXPECT_EQ(over->sent.substr(over->sent.size() - 14), "\r\n\r\n0123456789");
  EXPECT_EQ(told, std::vector<unsigned int>{10});
  EXPECT_FALSE(over->IsLinked());
  service.last.Reset();
  made.pop_back();
  over.Reset();
  EXPECT_FALSE(*alive) << "closed";

  told.clear();
  service.answer = [&](qz::Connection& c) {
    declare10(c);
    send(c, "0123");
    send(c, "456789");
    send(c, "late");
  };
  Ptr<ScriptedConnection> exact = Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(exact->sent.substr(exact->sent.size() - 14), "\r\n\r\n0123456789");
  EXPECT_EQ(told, (std::vector<unsigned int>{4, 6, 0})) << "a send after the hand-back is refused";
  EXPECT_TRUE(exact->IsLinked()) << "kept";
}

TEST_F(ServerTest, PortLifecycleAndListenFailures) {
  Service& a = Serve("/a");
  Service& busy = Serve("/a");
  EXPECT_EQ(busy.failures, std::vector<std::string>{"Invalid Busy"});
  Service& b = Serve("/b");
  EXPECT_EQ(tcp->endpoints.size(), 1u);
  services.push_back(std::make_unique<Service>());
  http->Listen(services.back().get(), new qz::IPV4_Address("127.0.0.1", 8080), Ptr<qz::ListenParameters>());
  EXPECT_EQ(services.back()->failures, std::vector<std::string>{"Invalid Address"});
  services.push_back(std::make_unique<Service>());
  http->Listen(services.back().get(), new qz::HTTP_Address("http://127.0.0.1:8080/c"),
               new qz::IPV4_ListenParameters());
  EXPECT_EQ(services.back()->failures, std::vector<std::string>{"Invalid Parameters"});

  EXPECT_EQ(Responses(Open("GET /a HTTP/1.0\r\n\r\n")->sent).front(), "HTTP/1.0 200 OK | user= path=/a");
  a.last.Reset();
  a.Unlink();
  EXPECT_EQ(Responses(Open("GET /a HTTP/1.0\r\n\r\n")->sent).front(), "HTTP/1.0 404 Not found");
  b.last.Reset();
  b.Unlink();
  busy.Unlink();
  EXPECT_EQ(http->GetPortCount(), 0u) << "the last service leaving closes the port";
  EXPECT_FALSE(tcp->endpoints.front()->IsLinked());
  Serve("/a");
  EXPECT_EQ(tcp->endpoints.size(), 2u) << "listened on again";
}

TEST_F(ServerTest, ListenParametersTurnKeepAliveAndTimeOutsOff) {
  Ptr<qz::HTTP_ListenParameters> parameters(new qz::HTTP_ListenParameters());
  parameters->useTimeouts = false;
  Serve("/a", parameters);
  auto noTimeout = [](ScriptedConnection& c) {
    bool value = false;
    if (const qz::PtrView<qz::NetAny> v = c.GetProperty("_NO_TIMEOUT")) v->GetValue(value);
    return value;
  };
  Ptr<ScriptedConnection> get = Open("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_TRUE(get->IsLinked());
  EXPECT_FALSE(noTimeout(*get)) << "given back to the port with time-outs on";
  Ptr<ScriptedConnection> post = Open("POST /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_TRUE(noTimeout(*post));
  EXPECT_NE(post->sent.find("Connection: close"), std::string::npos);

  Ptr<qz::HTTP_ListenParameters> closing(new qz::HTTP_ListenParameters());
  closing->allowKeepAlive = false;
  Service& service = Serve("/b", closing);
  Ptr<ScriptedConnection> b = Open("GET /b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_NE(b->sent.find("Connection: close"), std::string::npos);
  service.last.Reset();
  EXPECT_FALSE(b->IsLinked()) << "let go with its request";
}

TEST_F(ServerTest, HeadDeadlineAndConnectionCap) {
  struct Settings {
    unsigned int cap = qz::NetBase::m_max_connections_per_port;
    unsigned int timeout = qz::NetBase::m_request_head_timeout_ms;
    ~Settings() {
      qz::NetBase::m_max_connections_per_port = cap;
      qz::NetBase::m_request_head_timeout_ms = timeout;
    }
  } saved;
  qz::NetBase::m_max_connections_per_port = 2;
  qz::NetBase::m_request_head_timeout_ms = 200;
  Service& service = Serve("/a");
  std::shared_ptr<bool> firstAlive, secondAlive, thirdAlive;
  Ptr<ScriptedConnection> first = Open("GET /a HTTP/1.0\r\n", &firstAlive);
  ASSERT_EQ(tcp->timers.size(), 1u) << "one sweep per port";
  EXPECT_EQ(tcp->timers[0]->delay, 40000) << "a fifth of the deadline";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Ptr<ScriptedConnection> second = Open("GET /a HT", &secondAlive);
  made.clear();
  Ptr<ScriptedConnection> third = Open("GET /a HTTP/1.0\r\n\r\n", &thirdAlive);
  made.clear();
  EXPECT_EQ(third->sent, "") << "past the cap: let go unread";
  third.Reset();
  EXPECT_FALSE(*thirdAlive);

  tcp->timers[0]->Notify();
  EXPECT_EQ(first->sent, "") << "nothing is answered to a head that never came";
  first.Reset();
  EXPECT_FALSE(*firstAlive) << "overdue: let go";
  EXPECT_TRUE(second->IsLinked()) << "not yet due";
  // Room again: a new connection is served.
  EXPECT_EQ(Responses(Open("GET /a HTTP/1.0\r\n\r\n")->sent).front(), "HTTP/1.0 200 OK | user= path=/a");
  Arrive(*second, "TP/1.0\r\n\r\n");
  EXPECT_EQ(Responses(second->sent).front(), "HTTP/1.0 200 OK | user= path=/a");
  EXPECT_EQ(service.requests, 2);
  tcp->timers[0]->Notify();
  EXPECT_FALSE(tcp->timers[0]->IsLinked()) << "the sweep rests while nobody waits";
}

TEST(HttpHeads, WriteHeadersLeavesOutLineBreakers) {
  qz_test::QuietStderr quiet;
  const qz::HeaderMap headers{{"A", "1"}, {"B", "x\r\nInjected: 1"}, {std::string("C\0", 2), "2"},
                              {"D", std::string("y\0z", 3)}, {"E", "ok"}};
  std::ostringstream out;
  qz::WriteHeaders(out, headers);
  EXPECT_EQ(out.str(), "A: 1\r\nE: ok\r\n");
}

}  // namespace
