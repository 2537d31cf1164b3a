// HTTP head parsing: ParseHttpRequest and ParseHttpResponse over a 350-byte
// SOAP POST head (and its response) and over 4 KB heads, in MB/s, beside the
// http-parser library on the same bytes in the same run. Our parsers also
// build the header map, the reference only reports spans; ours are timed
// with a map kept from call to call (a head parsed again stores into the
// entries it has). Allocations per call are counted with a new map (its
// nodes) and with the kept one (goal: none per header).
//
// Goal: our MB/s at least half the reference's on every head.

#include <http_parser.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "bench_allocations.h"
#include "qz_system/qz_netbase_http.h"

namespace {

std::string SoapRequest() {
  return "POST /qz/soap/Manager HTTP/1.0\r\n"
         "Connection: Keep-Alive\r\n"
         "Content-Length: 1234\r\n"
         "Content-Type: text/xml; charset=utf-8\r\n"
         "Host: manager.example.com\r\n"
         "SOAPAction: \"http://www.velmor.com/qz/2004/03/Manager#GetStatus\"\r\n"
         "User-Agent: QZ::NetBase_HTTP\r\n"
         "X-QZ-ClientID: client-0001\r\n"
         "X-QZ-Password: secret-password\r\n"
         "X-QZ-Username: operator\r\n"
         "\r\n";
}

std::string SoapResponse() {
  return "HTTP/1.0 200 OK\r\n"
         "Connection: Keep-Alive\r\n"
         "Content-Length: 1234\r\n"
         "Content-Type: text/xml; charset=utf-8\r\n"
         "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Server: QZ::NetBase_HTTP\r\n"
         "X-QZRQ-Cookie: 0123456789abcdef0123456789abcdef\r\n"
         "X-QZRQ-FirstAvailable: 1000\r\n"
         "X-QZRQ-MessageCount: 25\r\n"
         "X-QZRQ-SourceID: source-0001\r\n"
         "\r\n";
}

// A head of about 4 KB: the first line and many headers.
std::string Large(const std::string& firstLine) {
  std::string head = firstLine;
  for (int i = 0; head.size() < 4000; ++i) {
    head += "X-QZRQ-Header-" + std::to_string(i) + ": value " + std::to_string(i * 7919) + " of the large head\r\n";
  }
  return head + "\r\n";
}

bool g_sink = false;

struct Ours {
  explicit Ours(bool isRequest) : request(isRequest) {}
  bool request;
  qz::HeaderMap headers;
  std::string method, path, reason;
  int major = 0, minor = 0, code = 0;

  size_t Parse(const std::string& head) {
    bool complete = false, error = false;
    uint32_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (request) {
      qz::ParseHttpRequest(bytes, static_cast<uint32_t>(head.size()), complete, error, length, method, path, major,
                           minor, headers);
    } else {
      qz::ParseHttpResponse(bytes, static_cast<uint32_t>(head.size()), complete, error, length, major, minor, code,
                            reason, headers);
    }
    g_sink ^= complete;
    return length;
  }
};

struct Reference {
  bool request;
  http_parser parser;
  http_parser_settings settings;
  size_t spans = 0;

  explicit Reference(bool isRequest) : request(isRequest) {
    http_parser_settings_init(&settings);
    settings.on_header_field = [](http_parser* p, const char*, size_t) {
      ++static_cast<Reference*>(p->data)->spans;
      return 0;
    };
    settings.on_header_value = settings.on_header_field;
    settings.on_headers_complete = [](http_parser*) { return 1; };  // the head only
  }
  size_t Parse(const std::string& head) {
    http_parser_init(&parser, request ? HTTP_REQUEST : HTTP_RESPONSE);
    parser.data = this;
    const size_t done = http_parser_execute(&parser, &settings, head.data(), head.size());
    g_sink ^= done == 0;
    return done;
  }
};

// MB/s of one run of about 0.1 s.
template <class P>
double OneRun(P& parser, const std::string& head) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t bytes = 0;
  double seconds = 0;
  do {
    for (int i = 0; i < 1000; ++i) bytes += parser.Parse(head);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.1);
  return bytes / seconds / 1e6;
}

// The best of nine runs of each, interleaved, so that both see the same
// machine (others' work on it comes and goes).
template <class A, class B>
std::pair<double, double> Compare(A& a, B& b, const std::string& head) {
  double bestA = 0, bestB = 0;
  for (int run = 0; run < 9; ++run) {
    bestA = std::max(bestA, OneRun(a, head));
    bestB = std::max(bestB, OneRun(b, head));
  }
  return {bestA, bestB};
}

uint64_t AllocationsPerCall(bool request, const std::string& head, bool newMap) {
  Ours parser(request);
  parser.Parse(head);  // grows the strings once
  constexpr int kCalls = 1000;
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < kCalls; ++i) {
    if (newMap) parser.headers = qz::HeaderMap();
    parser.Parse(head);
  }
  g_counting = false;
  return g_allocations / kCalls;
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    bool request;
    std::string head;
  };
  const Case cases[] = {
      {"SOAP POST request", true, SoapRequest()},
      {"SOAP response", false, SoapResponse()},
      {"4 KB request", true, Large("POST /qz/rq/queue HTTP/1.0\r\n")},
      {"4 KB response", false, Large("HTTP/1.0 200 OK\r\n")},
  };
  std::printf("%-18s %6s %8s %10s %10s %6s %10s %10s\n", "head", "bytes", "headers", "ours MB/s", "ref MB/s",
              "ratio", "allocs new", "allocs kept");
  bool met = true;
  for (const Case& c : cases) {
    Ours ours(c.request);
    Reference reference(c.request);
    if (ours.Parse(c.head) != c.head.size() || reference.Parse(c.head) != c.head.size()) {
      std::printf("%s: a parser did not read the whole head\n", c.name);
      return 1;
    }
    const auto [mine, theirs] = Compare(ours, reference, c.head);
    const double ratio = mine / theirs;
    met = met && ratio >= 0.5;
    std::printf("%-18s %6zu %8zu %10.0f %10.0f %6.2f %10llu %10llu\n", c.name, c.head.size(), ours.headers.size(),
                mine, theirs, ratio, static_cast<unsigned long long>(AllocationsPerCall(c.request, c.head, true)),
                static_cast<unsigned long long>(AllocationsPerCall(c.request, c.head, false)));
  }
  std::printf("goal (ours at least half the reference's MB/s on every head): %s\n", met ? "met" : "not met");
  return g_sink ? 0 : 0;
}
