// HTTP message heads: the two parsers, the length reader, header writing,
// reason phrases and dates.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_netbase_http.h"

namespace {

using qz::HeaderMap;

struct Parsed {
  bool complete = false;
  bool error = false;
  uint32_t headerLength = 99999;
  std::string method, path, reason;
  int major = -1, minor = -1, code = -1;
  HeaderMap headers;
};

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

Parsed Request(const std::string& text) {
  Parsed p;
  qz::ParseHttpRequest(Bytes(text), static_cast<uint32_t>(text.size()), p.complete, p.error, p.headerLength, p.method,
                       p.path, p.major, p.minor, p.headers);
  return p;
}

Parsed Response(const std::string& text) {
  Parsed p;
  qz::ParseHttpResponse(Bytes(text), static_cast<uint32_t>(text.size()), p.complete, p.error, p.headerLength,
                        p.major, p.minor, p.code, p.reason, p.headers);
  return p;
}

std::string Headers(const HeaderMap& headers) {
  std::string text;
  for (const auto& [name, value] : headers) text += "[" + name + "=" + value + "]";
  return text;
}

// Outcome: "complete", "incomplete" or "error@<offset>".
std::string Outcome(const Parsed& p, size_t length) {
  if (p.complete && !p.error) return "complete";
  if (!p.complete && !p.error) return p.headerLength == length ? "incomplete" : "incomplete with a wrong length";
  if (p.error && !p.complete) return "error@" + std::to_string(p.headerLength);
  return "complete and error";
}

struct HeadRow {
  const char* name;
  std::string text;
  std::string outcome;
  std::string first;    // method or version+code
  std::string second;   // path or reason
  std::string headers;  // when complete
};

TEST(HttpHeads, RequestTable) {
  const HeadRow rows[] = {
      {"decoded path", "GET /a%20b HTTP/1.0\r\n\r\n", "complete", "GET", "/a b", ""},
      {"headers", "POST /rpc HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "complete", "POST", "/rpc",
       "[Content-Length=5][Host=h]"},
      {"no blank after colon, trailing blanks kept", "GET / HTTP/1.0\r\nA:text/xml\r\nB :  x  \r\n\r\n", "complete",
       "GET", "/", "[A=text/xml][B=x  ]"},
      {"tab ends a name", "GET / HTTP/1.0\r\nX\t:1\r\n\r\n", "complete", "GET", "/", "[X\t=1]"},
      {"repeated name keeps first spelling", "GET / HTTP/1.0\r\nFoo: 1\r\nFOO: 2\r\n\r\n", "complete", "GET", "/",
       "[Foo=2]"},
      {"empty value", "GET / HTTP/1.0\r\nA:\r\n\r\n", "complete", "GET", "/", "[A=]"},
      {"same length twice", "PUT / HTTP/1.0\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", "complete", "PUT",
       "/", "[Content-Length=5]"},
      {"percent with one hex digit", "GET /%4z HTTP/1.0\r\n\r\n", "complete", "GET", "/%4z", ""},
      {"percent before a blank", "GET /a% b HTTP/1.0\r\n\r\n", "complete", "GET", "/a% b", ""},
      {"escaped NUL", "GET /%00 HTTP/1.0\r\n\r\n", "complete", "GET", std::string("/\0", 2), ""},
      {"lower-case method", "get /a HTTP/1.0\r\n\r\n", "error@0", "", "", ""},
      {"two blanks", "GET  / HTTP/1.0\r\n\r\n", "error@4", "", "", ""},
      {"absolute URL", "GET http://h/ HTTP/1.0\r\n\r\n", "error@4", "", "", ""},
      {"no method", " / HTTP/1.0\r\n\r\n", "error@0", "", "", ""},
      {"digit in method", "GE1 / HTTP/1.0\r\n\r\n", "error@2", "", "", ""},
      {"two-digit minor", "GET / HTTP/1.10\r\n\r\n", "error@14", "", "", ""},
      {"lower-case http", "GET / http/1.0\r\n\r\n", "error@6", "", "", ""},
      {"LF-only line ends", "GET / HTTP/1.0\n\n", "error@14", "", "", ""},
      {"LF-only header line", "GET / HTTP/1.0\r\nA: b\n\r\n", "error@20", "", "", ""},
      {"folded line", "GET / HTTP/1.0\r\nA: b\r\n c\r\n\r\n", "error@22", "", "", ""},
      {"NUL in a value", std::string("GET / HTTP/1.0\r\nA: b\0c\r\n\r\n", 26), "error@20", "", "", ""},
      {"line without colon", "GET / HTTP/1.0\r\nNoColon\r\n\r\n", "error@23", "", "", ""},
      {"at sign in a name", "GET / HTTP/1.0\r\nA@b: 1\r\n\r\n", "error@17", "", "", ""},
      {"blank then not a colon", "GET / HTTP/1.0\r\nA b: 1\r\n\r\n", "error@18", "", "", ""},
      {"CR not followed by LF", "GET / HTTP/1.0\r\nA: 1\rX\r\n\r\n", "error@21", "", "", ""},
      {"differing lengths", "PUT / HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "error@51", "", "",
       ""},
      {"NUL in the path", std::string("GET /\0 HTTP/1.0\r\n\r\n", 19), "error@5", "", "", ""},
      {"empty", "", "incomplete", "", "", ""},
      {"inside a header line", "GET / HTTP/1.0\r\nHost: h", "incomplete", "", "", ""},
      {"after a percent", "GET /%", "incomplete", "", "", ""},
      {"before the last LF", "GET / HTTP/1.0\r\n\r", "incomplete", "", "", ""},
  };
  for (const HeadRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Parsed p = Request(row.text);
    ASSERT_EQ(Outcome(p, row.text.size()), row.outcome);
    if (!p.complete) continue;
    EXPECT_EQ(p.method, row.first);
    EXPECT_EQ(p.path, row.second);
    EXPECT_EQ(Headers(p.headers), row.headers);
    EXPECT_EQ(p.headerLength, row.text.find("\r\n\r\n") + 4);
  }
}

TEST(HttpHeads, ResponseTable) {
  const HeadRow rows[] = {
      {"1.1 OK", "HTTP/1.1 200 OK\r\n\r\n", "complete", "1.1 200", "OK", ""},
      {"blanks stay in the reason", "HTTP/1.0 200  Fine\r\n\r\n", "complete", "1.0 200", " Fine", ""},
      {"empty reason", "HTTP/1.0 404 \r\nA: 1\r\n\r\nbody", "complete", "1.0 404", "", "[A=1]"},
      {"NUL in the reason", std::string("HTTP/1.0 200 O\0K\r\n\r\n", 20), "complete", "1.0 200", std::string("O\0K", 3),
       ""},
      {"code without reason", "HTTP/1.0 200\r\n\r\n", "error@12", "", "", ""},
      {"code starting with 0", "HTTP/1.0 099 X\r\n\r\n", "error@9", "", "", ""},
      {"not HTTP", "ICY 200 OK\r\n\r\n", "error@0", "", "", ""},
      {"LF-only line ends", "HTTP/1.0 200 OK\n\n", "error@15", "", "", ""},
      {"folded with a tab", "HTTP/1.0 200 OK\r\nA: 1\r\n\t2\r\n\r\n", "error@25", "", "", ""},
      {"folded with a blank", "HTTP/1.0 200 OK\r\nA: 1\r\n 2\r\n\r\n", "error@23", "", "", ""},
      {"NUL in a value", std::string("HTTP/1.0 200 OK\r\nA: \0\r\n\r\n", 25), "error@20", "", "", ""},
      {"line without colon", "HTTP/1.0 200 OK\r\nAbc\r\n\r\n", "error@20", "", "", ""},
      {"two blanks before the code", "HTTP/1.0  200 OK\r\n\r\n", "error@9", "", "", ""},
      {"code too large", "HTTP/1.0 99999999999 OK\r\n\r\n", "error@18", "", "", ""},
      {"incomplete status line", "HTTP/1.0 200 O", "incomplete", "", "", ""},
      {"incomplete header", "HTTP/1.0 200 OK\r\nContent-Le", "incomplete", "", "", ""},
  };
  for (const HeadRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Parsed p = Response(row.text);
    ASSERT_EQ(Outcome(p, row.text.size()), row.outcome);
    if (!p.complete) continue;
    EXPECT_EQ(std::to_string(p.major) + "." + std::to_string(p.minor) + " " + std::to_string(p.code), row.first);
    EXPECT_EQ(p.reason, row.second);
    EXPECT_EQ(Headers(p.headers), row.headers);
    EXPECT_EQ(p.headerLength, row.text.find("\r\n\r\n") + 4);
  }
}

// A head read in pieces is parsed again from byte 0 each time: every prefix
// is incomplete (never an error) and the whole gives what one call gives.
TEST(HttpHeads, EveryPrefixOfAGoodHeadIsIncomplete) {
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nConnection: Keep-Alive\r\n\r\n";
  for (size_t n = 0; n < head.size(); ++n) {
    SCOPED_TRACE(n);
    const Parsed p = Response(head.substr(0, n));
    EXPECT_EQ(Outcome(p, n), "incomplete");
  }
  const Parsed whole = Response(head + "abc");
  EXPECT_EQ(Outcome(whole, 0), "complete");
  EXPECT_EQ(whole.headerLength, head.size());
  EXPECT_EQ(Headers(whole.headers), "[Connection=Keep-Alive][Content-Length=3]");
}

TEST(HttpHeads, AnIncompleteHeadStoresNoPartialHeaderAndTheMapIsNeverCleared) {
  const Parsed cut = Request("GET / HTTP/1.0\r\nHost: h");
  EXPECT_EQ(cut.headers.count("Host"), 0u);
  EXPECT_EQ(cut.method, "GET");  // parts are stored as they are read

  Parsed p;
  p.headers["Old"] = "x";
  const std::string text = "GET / HTTP/1.0\r\nNew: y\r\n\r\n";
  qz::ParseHttpRequest(Bytes(text), static_cast<uint32_t>(text.size()), p.complete, p.error, p.headerLength, p.method,
                       p.path, p.major, p.minor, p.headers);
  EXPECT_EQ(Headers(p.headers), "[New=y][Old=x]");
}

TEST(HttpHeads, ContentLengthTable) {
  struct Row {
    const char* text;
    bool ok;
    uint64_t value;
  };
  const Row rows[] = {
      {"5", true, 5},
      {"0", true, 0},
      {"9223372036854775807", true, 9223372036854775807ull},
      {"9223372036854775808", false, 0},
      {"99999999999999999999", false, 0},
      {"-1", false, 0},
      {"+5", false, 0},
      {"5abc", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
      {"", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    uint64_t length = 77;
    EXPECT_EQ(qz::ParseContentLength(row.text, length), row.ok);
    EXPECT_EQ(length, row.ok ? row.value : 77u);
  }
  HeaderMap headers;
  uint64_t length = 0;
  EXPECT_EQ(qz::LookupContentLength(headers, length), qz::ContentLengthState::Absent);
  headers["content-length"] = "12";
  EXPECT_EQ(qz::LookupContentLength(headers, length), qz::ContentLengthState::Known);
  EXPECT_EQ(length, 12u);
  headers["CONTENT-LENGTH"] = "12abc";
  EXPECT_EQ(qz::LookupContentLength(headers, length), qz::ContentLengthState::Invalid);
}

// The map's comparator gives the order of CaseInsensitiveLess, also past
// eight equal bytes, across a NUL and for bytes above 0x7F.
TEST(HttpHeads, HeaderOrderIsTheCaseInsensitiveOrder) {
  const std::vector<std::string> names = {
      "", "a", "A", "b", "_", "@", "[", "`", "{", "\xE9", "\xC9", "Content-Length", "content-length",
      "CONTENT-LENGTH-X", "Content-Lengti", "X-QZRQ-Header-10", "x-qzrq-header-9", "X-QZRQ-Header-1",
      std::string("X-QZRQ-H\0ader", 14), std::string("X-QZRQ-H\0zzzz", 14), std::string("ab\0c", 4), "ab",
      "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgh_", "abcdefgHz"};
  const qz::LowerCaseComparator less;
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(less(a, b), qz::CaseInsensitiveLess(a, b)) << "'" << a << "' < '" << b << "'";
    }
  }
}

TEST(HttpHeads, WritingAndComparingHeaders) {
  HeaderMap headers;
  headers["User-Agent"] = "a";
  headers["connection"] = "close";
  headers["Host"] = "h";
  headers["CONNECTION"] = "Keep-Alive";  // replaces, keeps the first spelling
  std::ostringstream out;
  qz::WriteHeaders(out, headers);
  EXPECT_EQ(out.str(), "connection: Keep-Alive\r\nHost: h\r\nUser-Agent: a\r\n");

  headers["Connection"] = " keep-alive\t";
  EXPECT_TRUE(qz::HeaderValueEquals(headers, "CONNECTION", "Keep-Alive"));
  EXPECT_FALSE(qz::HeaderValueEquals(headers, "Host", "g"));
  EXPECT_FALSE(qz::HeaderValueEquals(headers, "Missing", ""));
  EXPECT_EQ(qz::TrimWhitespace("\r\n a b \t"), "a b");
  EXPECT_EQ(qz::TrimWhitespace(" \t"), "");
}

TEST(HttpHeads, ReasonPhrases) {
  const std::pair<int, const char*> rows[] = {
      {100, "Continue"},        {200, "OK"},
      {206, "Partial Content"}, {307, "Temporary Redirect"},
      {404, "Not Found"},       {408, "Request Time-out"},
      {416, "Requested range not satisfiable"}, {505, "HTTP Version not supported"},
      {306, "Return code 306"}, {299, "Return code 299"},
      {-1, "Return code -1"},
  };
  for (const auto& [code, reason] : rows) EXPECT_EQ(qz::HTTPCommon::GetReason(code), reason) << code;
}

TEST(HttpHeads, Dates) {
  EXPECT_EQ(qz::HTTPCommon::FormatTimeRFC822(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // The three date forms of HTTP name one time.
  const int64_t expected = 784111777LL * 1000000;
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(qz::HTTPCommon::ParseTime(text), expected) << text;
  }
  for (int64_t time : {int64_t{0}, expected, int64_t{1798761599} * 1000000}) {
    EXPECT_EQ(qz::HTTPCommon::ParseTime(qz::HTTPCommon::FormatTimeRFC822(time)), time);
  }
  // Microseconds are not written.
  EXPECT_EQ(qz::HTTPCommon::ParseTime(qz::HTTPCommon::FormatTimeRFC822(expected + 999999)), expected);
}

TEST(HttpHeads, IsoTimes) {
  const std::pair<const char*, int64_t> rows[] = {
      {"1970-01-01T00:00:01.9Z", 1000000},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00:00-01:30", 5400LL * 1000000},
      {"1970-01-01T00:00:00", 0},
      {"1970-01-01T00:75:00Z", 4500LL * 1000000},
      {"2007-05-01T12:00:00+02:00", 1178013600LL * 1000000},
  };
  for (const auto& [text, time] : rows) EXPECT_EQ(qz::HTTPCommon::ParseTimeISO8601(text), time) << text;
  qz_test::QuietStderr quiet;

  for (const char* bad : {"1970-01-01", "yesterday"}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { qz::HTTPCommon::ParseTimeISO8601(bad); });
    EXPECT_EQ(qz_test::FirstText(e), "Could not parse time");
    EXPECT_EQ(qz_test::FirstValue(e, "timestr"), bad);
  }
  const qz::ExceptionType e = qz_test::Thrown([] { qz::HTTPCommon::ParseTime("not a date"); });
  EXPECT_EQ(qz_test::FirstText(e), "Could not parse time");
}

}  // namespace
