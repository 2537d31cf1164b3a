#include <gtest/gtest.h>
#include <prio.h>
#include <prnetdb.h>

#include <sstream>
#include <string>
#include <thread>

#include "common/qz_test_util.h"
#include "qz_system/qz_netbase_http.h"
#include "qz_system/qz_uri_parser.h"

namespace {

// Answers one connection on a loopback port of its own: reads the request
// head, sends `answer`, then closes.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : m_answer(std::move(answer)) {
    m_listener = PR_NewTCPSocket();
    PRNetAddr address;
    PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &address);
    EXPECT_EQ(PR_Bind(m_listener, &address), PR_SUCCESS);
    EXPECT_EQ(PR_Listen(m_listener, 1), PR_SUCCESS);
    EXPECT_EQ(PR_GetSockName(m_listener, &address), PR_SUCCESS);
    m_port = PR_ntohs(address.inet.port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    m_thread.join();
    PR_Close(m_listener);
  }
  uint16_t GetPort() const { return m_port; }
  const std::string& GetRequest() const { return m_request; }

 private:
  void Serve() {
    PRFileDesc* peer = PR_Accept(m_listener, nullptr, PR_SecondsToInterval(20));
    if (peer == nullptr) return;
    char buffer[1024];
    while (m_request.find("\r\n\r\n") == std::string::npos) {
      const PRInt32 n = PR_Recv(peer, buffer, sizeof(buffer), 0, PR_SecondsToInterval(20));
      if (n <= 0) break;
      m_request.append(buffer, static_cast<size_t>(n));
    }
    for (size_t sent = 0; sent < m_answer.size();) {
      const PRInt32 n = PR_Send(peer, m_answer.data() + sent, static_cast<PRInt32>(m_answer.size() - sent), 0,
                                PR_SecondsToInterval(20));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    PR_Shutdown(peer, PR_SHUTDOWN_SEND);
    while (PR_Recv(peer, buffer, sizeof(buffer), 0, PR_SecondsToInterval(5)) > 0) {
    }
    PR_Close(peer);
  }

  std::string m_answer;
  std::string m_request;
  PRFileDesc* m_listener = nullptr;
  uint16_t m_port = 0;
  std::thread m_thread;
};

const int64_t kTimeout = 10 * 1000000LL;

TEST(HttpGetUrl, AnswersOfTheServer) {
  const std::string body5000(5000, 'b');
  struct Case {
    const char* name;
    std::string answer;
    uint32_t maxSize;
    std::string body;     // when it succeeds
    std::string failure;  // else the first message's text
  };
  const Case cases[] = {
      {"length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100, "hello", ""},
      {"length, more sent", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello world", 100, "hello", ""},
      {"length at the limit", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5, "hello", ""},
      {"length over the limit", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nhello!", 5, "", "Response too big"},
      {"no length, cut at the limit", "HTTP/1.0 200 OK\r\n\r\n" + body5000, 1000, std::string(1000, 'b'), ""},
      {"no length, close ends it", "HTTP/1.0 200 OK\r\n\r\nshort", 1000, "short", ""},
      {"length not reached", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x'), 2000, "",
       "Incomplete response from host '{hostname}'"},
      {"endless head", "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'h'), 1000, "", "Could not parse HTTP response"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 1000, "",
       "Could not parse HTTP response"},
      {"continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx", 1000, "",
       "Could not parse HTTP response"},
      {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello", 1000, "", "Could not parse HTTP response"},
      {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", 1000, "",
       "Error receiving data from host '{hostname}'. Error code is {code}, reason is {reason}."},
      {"no head at all", "", 1000, "", "Could not parse HTTP response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.answer);
    qz::UriParser url("http://127.0.0.1:" + std::to_string(server.GetPort()) + "/a/b?c=1");
    qz::HeaderMap headers;
    headers["X-Test"] = "yes";
    std::ostringstream out;
    try {
      qz::HTTPCommon::GetUrl(url, out, headers, kTimeout, c.maxSize);
      EXPECT_EQ(c.failure, "");
      EXPECT_EQ(out.str(), c.body);
    } catch (const qz::ExceptionType& e) {
      EXPECT_EQ(qz_test::FirstText(e), c.failure);
      if (c.failure.find("{hostname}") != std::string::npos) {
        EXPECT_EQ(qz_test::FirstValue(e, "hostname"), "127.0.0.1");
      }
      if (c.failure.find("{code}") != std::string::npos) {
        EXPECT_EQ(qz_test::FirstValue(e, "code"), "404");
      }
    }
    if (std::string(c.name) == "length") {
      EXPECT_EQ(server.GetRequest(), "GET /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.GetPort()) +
                                         "\r\nX-Test: yes\r\n\r\n");
    }
  }
}

TEST(HttpGetUrl, ConnectAndLookupFailures) {
  // A port nobody listens on: bound and closed again.
  PRFileDesc* probe = PR_NewTCPSocket();
  PRNetAddr address;
  PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &address);
  ASSERT_EQ(PR_Bind(probe, &address), PR_SUCCESS);
  ASSERT_EQ(PR_GetSockName(probe, &address), PR_SUCCESS);
  PR_Close(probe);
  std::ostringstream out;
  const qz::HeaderMap none;
  qz::ExceptionType e = qz_test::Thrown([&] {
    qz::HTTPCommon::GetUrl(qz::UriParser("http://127.0.0.1:" + std::to_string(PR_ntohs(address.inet.port)) + "/"),
                           out, none, kTimeout, 100);
  });
  EXPECT_EQ(qz_test::FirstText(e), "Could not connect to host '{hostname}'");
  e = qz_test::Thrown([&] { qz::HTTPCommon::GetUrl(qz::UriParser("http://nosuch.invalid/"), out, none, kTimeout, 100); });
  EXPECT_EQ(qz_test::FirstText(e), "Could not resolve hostname: '{hostname}'");
  EXPECT_EQ(qz_test::FirstValue(e, "hostname"), "nosuch.invalid");
}

}  // namespace
