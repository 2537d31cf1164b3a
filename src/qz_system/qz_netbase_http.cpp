#include "qz_system/qz_netbase_http.h"

#include <prtime.h>

#include <array>
#include <climits>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <utility>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_preferences.h"

QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_HTTP,
                         (qz::NetFactoryKey::Of<qz::HTTP_Address, qz::HTTP_ConnectParameters>()))
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_HTTP,
                         (qz::NetFactoryKey::Of<qz::HTTP_Address, qz::HTTP_ListenParameters>()))
QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::NetBase, qz::NetFactoryKey>), qzi::NetBase_HTTP,
                         (qz::NetFactoryKey::Of<qz::HTTP_Address>()))

namespace qz {

// ---- Message heads

namespace {

// Byte classes, one table lookup per byte.
enum : unsigned char { kSeparator = 1, kNotInValue = 2, kNotInName = 4 };

constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> classes{};
  for (unsigned char c : {' ', '"', '(', ')', ',', '/', ':', ';', '<', '=', '>', '?', '@', '[', '\\', ']', '{', '}'}) {
    classes[c] |= kSeparator | kNotInName;
  }
  for (unsigned char c : {'\0', '\r', '\n'}) classes[c] |= kNotInValue;
  // A line end inside a name is a line without ":", not part of a name
  // that runs on into the next line.
  for (unsigned char c : {'\r', '\n'}) classes[c] |= kNotInName;
  return classes;
}
constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

constexpr bool IsSeparator(unsigned char c) { return (kClasses[c] & kSeparator) != 0; }

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Step { Ok, Error, More };

// One pass over a head; `pos` is the caller's headerLength.
class HeadReader {
 public:
  HeadReader(const unsigned char* buffer, uint32_t length, uint32_t& pos)
      : m_buffer(buffer), m_length(length), m_pos(pos) {}

  Step Expect(unsigned char c) {
    if (m_pos == m_length) return Step::More;
    if (m_buffer[m_pos] != c) return Step::Error;
    ++m_pos;
    return Step::Ok;
  }
  Step ExpectText(const char* text) {
    for (; *text != '\0'; ++text) {
      const Step step = Expect(static_cast<unsigned char>(*text));
      if (step != Step::Ok) return step;
    }
    return Step::Ok;
  }
  Step Digit(int& out) {
    if (m_pos == m_length) return Step::More;
    if (!IsDigit(m_buffer[m_pos])) return Step::Error;
    out = m_buffer[m_pos++] - '0';
    return Step::Ok;
  }
  // "HTTP/d.d"
  Step Version(int& major, int& minor) {
    Step step = ExpectText("HTTP/");
    if (step == Step::Ok) step = Digit(major);
    if (step == Step::Ok) step = Expect('.');
    if (step == Step::Ok) step = Digit(minor);
    return step;
  }
  Step LineEnd() {
    const Step step = Expect('\r');
    return step == Step::Ok ? Expect('\n') : step;
  }

  Step Method(std::string& method) {
    const uint32_t start = m_pos;
    while (m_pos < m_length && m_buffer[m_pos] >= 'A' && m_buffer[m_pos] <= 'Z') ++m_pos;
    if (m_pos == m_length) return Step::More;
    if (m_pos == start || m_buffer[m_pos] != ' ') return Step::Error;
    method.assign(reinterpret_cast<const char*>(m_buffer + start), m_pos - start);
    ++m_pos;
    return Step::Ok;
  }

  // The path, percent-decoded, and the one blank after it.
  Step Path(std::string& path, std::string& token) {
    if (m_pos == m_length) return Step::More;
    if (m_buffer[m_pos] != '/') return Step::Error;
    token.clear();
    while (true) {
      if (m_pos == m_length) return Step::More;
      const unsigned char c = m_buffer[m_pos];
      if (c == ' ') break;
      if (c == '\0' || c == '\r' || c == '\n') return Step::Error;
      if (c != '%') {
        token += static_cast<char>(c);
        ++m_pos;
        continue;
      }
      // A "%" that starts no escape stays, with what follows it, literally.
      if (m_length - m_pos < 2) return Step::More;
      const unsigned char first = m_buffer[m_pos + 1];
      if (HexValue(first) < 0) {
        token += '%';
        token += static_cast<char>(first);
        m_pos += 2;
        continue;
      }
      if (m_length - m_pos < 3) return Step::More;
      const unsigned char second = m_buffer[m_pos + 2];
      if (HexValue(second) < 0) {
        token += '%';
        token += static_cast<char>(first);
        token += static_cast<char>(second);
      } else {
        token += static_cast<char>(HexValue(first) * 16 + HexValue(second));
      }
      m_pos += 3;
    }
    path = token;
    ++m_pos;
    return Step::Ok;
  }

  // A code of "1"-"9" and further digits, then one blank.
  Step StatusCode(int& code) {
    if (m_pos == m_length) return Step::More;
    if (m_buffer[m_pos] < '1' || m_buffer[m_pos] > '9') return Step::Error;
    long long value = 0;
    while (m_pos < m_length && IsDigit(m_buffer[m_pos])) {
      value = value * 10 + (m_buffer[m_pos] - '0');
      // A code that does not fit an int is no code.
      if (value > INT_MAX) return Step::Error;
      ++m_pos;
    }
    if (m_pos == m_length) return Step::More;
    if (m_buffer[m_pos] != ' ') return Step::Error;
    code = static_cast<int>(value);
    ++m_pos;
    return Step::Ok;
  }

  Step Reason(std::string& reason) {
    const uint32_t start = m_pos;
    while (m_pos < m_length && m_buffer[m_pos] != '\r') {
      if (m_buffer[m_pos] == '\n') return Step::Error;
      ++m_pos;
    }
    if (m_pos == m_length) return Step::More;
    reason.assign(reinterpret_cast<const char*>(m_buffer + start), m_pos - start);
    return LineEnd();
  }

  // Header lines up to and including the empty line.
  Step Headers(HeaderMap& headers, std::string& token) {
    while (true) {
      if (m_pos == m_length) return Step::More;
      if (m_buffer[m_pos] == '\r') {
        ++m_pos;
        return Expect('\n');
      }
      if (IsSeparator(m_buffer[m_pos])) return Step::Error;
      const uint32_t nameStart = m_pos;
      while (m_pos < m_length && (kClasses[m_buffer[m_pos]] & kNotInName) == 0) ++m_pos;
      if (m_pos == m_length) return Step::More;
      if (!IsSeparator(m_buffer[m_pos])) return Step::Error;
      const uint32_t nameEnd = m_pos;
      if (m_buffer[m_pos] == ' ') {
        while (m_pos < m_length && (m_buffer[m_pos] == ' ' || m_buffer[m_pos] == '\t')) ++m_pos;
        if (m_pos == m_length) return Step::More;
      }
      if (m_buffer[m_pos] != ':') return Step::Error;
      ++m_pos;
      while (m_pos < m_length && (m_buffer[m_pos] == ' ' || m_buffer[m_pos] == '\t')) ++m_pos;
      const uint32_t valueStart = m_pos;
      while (m_pos < m_length && (kClasses[m_buffer[m_pos]] & kNotInValue) == 0) ++m_pos;
      if (m_pos == m_length) return Step::More;
      if (m_buffer[m_pos] != '\r') return Step::Error;
      const uint32_t valueEnd = m_pos;
      ++m_pos;
      const Step step = Expect('\n');
      if (step != Step::Ok) return step;
      token.assign(reinterpret_cast<const char*>(m_buffer + nameStart), nameEnd - nameStart);
      const char* value = reinterpret_cast<const char*>(m_buffer + valueStart);
      const size_t valueLength = valueEnd - valueStart;
      // One look-up whether the name is new or not.
      auto found = headers.lower_bound(token);
      if (found == headers.end() || headers.key_comp()(token, found->first)) {
        headers.emplace_hint(found, token, std::string(value, valueLength));
        continue;
      }
      if (found->second.compare(0, std::string::npos, value, valueLength) == 0) continue;
      // Two lengths that disagree leave the body's end open to either reading.
      if (CaseInsensitiveEqual(token, HTTPKeys::CONTENT_LENGTH)) {
        m_pos = valueStart;
        return Step::Error;
      }
      found->second.assign(value, valueLength);
    }
  }

 private:
  const unsigned char* m_buffer;
  uint32_t m_length;
  uint32_t& m_pos;
};

void Finish(Step step, uint32_t length, bool& complete, bool& error, uint32_t& headerLength) {
  complete = step == Step::Ok;
  error = step == Step::Error;
  if (step == Step::More) headerLength = length;
}

}  // namespace

void ParseHttpRequest(const unsigned char* buffer, uint32_t length, bool& complete, bool& error,
                      uint32_t& headerLength, std::string& method, std::string& path, int& versionMajor,
                      int& versionMinor, HeaderMap& headers) {
  complete = false;
  error = false;
  headerLength = 0;
  HeadReader reader(buffer, length, headerLength);
  std::string token;
  Step step = reader.Method(method);
  if (step == Step::Ok) step = reader.Path(path, token);
  if (step == Step::Ok) step = reader.Version(versionMajor, versionMinor);
  if (step == Step::Ok) step = reader.LineEnd();
  if (step == Step::Ok) step = reader.Headers(headers, token);
  Finish(step, length, complete, error, headerLength);
}

void ParseHttpResponse(const unsigned char* buffer, uint32_t length, bool& complete, bool& error,
                       uint32_t& headerLength, int& versionMajor, int& versionMinor, int& statusCode,
                       std::string& reason, HeaderMap& headers) {
  complete = false;
  error = false;
  headerLength = 0;
  HeadReader reader(buffer, length, headerLength);
  std::string token;
  Step step = reader.Version(versionMajor, versionMinor);
  if (step == Step::Ok) step = reader.Expect(' ');
  if (step == Step::Ok) step = reader.StatusCode(statusCode);
  if (step == Step::Ok) step = reader.Reason(reason);
  if (step == Step::Ok) step = reader.Headers(headers, token);
  Finish(step, length, complete, error, headerLength);
}

bool ParseContentLength(const std::string& text, uint64_t& length) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!IsDigit(static_cast<unsigned char>(c))) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  length = value;
  return true;
}

ContentLengthState LookupContentLength(const HeaderMap& headers, uint64_t& length) {
  auto found = headers.find(HTTPKeys::CONTENT_LENGTH);
  if (found == headers.end()) return ContentLengthState::Absent;
  return ParseContentLength(found->second, length) ? ContentLengthState::Known : ContentLengthState::Invalid;
}

void WriteHeaders(std::ostream& out, const HeaderMap& headers) {
  static const std::string kLineBreakers("\r\n\0", 3);
  for (const auto& [name, value] : headers) {
    // A line end or NUL would end the head early or start a header of the
    // peer's choosing: such an entry is not written.
    if (name.find_first_of(kLineBreakers) != std::string::npos ||
        value.find_first_of(kLineBreakers) != std::string::npos) {
      QZ_LOG(nullptr, "HTTP header dropped: its name or value holds a line end or NUL", Error) {
        log["name"] = name.substr(0, name.find_first_of(kLineBreakers));
      }
      continue;
    }
    out << name << ": " << value << "\r\n";
  }
}

namespace {
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

void TrimWhitespaceInPlace(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsTrimmed(text[start])) ++start;
  text.erase(end);
  text.erase(0, start);
}

std::string TrimWhitespace(const std::string& text) {
  std::string copy(text);
  TrimWhitespaceInPlace(copy);
  return copy;
}

bool HeaderValueEquals(const HeaderMap& headers, const std::string& name, const std::string& text) {
  auto found = headers.find(name);
  return found != headers.end() && CaseInsensitiveEqual(TrimWhitespace(found->second), text);
}

std::string HTTPCommon::GetReason(int code) {
  static const std::map<int, const char*> kReasons = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Time-out"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Large"},
      {415, "Unsupported Media Type"},
      {416, "Requested range not satisfiable"},
      {417, "Expectation Failed"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Time-out"},
      {505, "HTTP Version not supported"},
  };
  auto found = kReasons.find(code);
  return found != kReasons.end() ? found->second : "Return code " + std::to_string(code);
}

std::string HTTPCommon::FormatTimeRFC822(int64_t time) {
  PRExplodedTime exploded;
  PR_ExplodeTime(time, PR_GMTParameters, &exploded);
  char text[32];
  PR_FormatTimeUSEnglish(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &exploded);
  return text;
}

namespace {
[[noreturn]] void CouldNotParseTime(const std::string& text) {
  QZ_LOG_THROW(nullptr, "Could not parse time", Error) { log["timestr"] = text; }
  QZ_UNREACHABLE();
}
}  // namespace

int64_t HTTPCommon::ParseTime(const std::string& text) {
  PRTime time = 0;
  if (PR_ParseTimeString(text.c_str(), PR_TRUE, &time) != PR_SUCCESS) CouldNotParseTime(text);
  return time;
}

int64_t HTTPCommon::ParseTimeISO8601(const std::string& text) {
  short year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, offsetHours = 0, offsetMinutes = 0;
  double seconds = 0;
  char sign = 0;
  int offset = 0;
  if (std::sscanf(text.c_str(), "%04hd-%02d-%02dT%02d:%02d:%lf%c%02d:%02d", &year, &month, &day, &hour, &minute,
                  &seconds, &sign, &offsetHours, &offsetMinutes) == 9 &&
      (sign == '+' || sign == '-')) {
    offset = offsetHours * 3600 + offsetMinutes * 60;
    if (sign == '-') offset = -offset;
  } else if (std::sscanf(text.c_str(), "%04hd-%02d-%02dT%02d:%02d:%lfZ", &year, &month, &day, &hour, &minute,
                         &seconds) != 6) {
    CouldNotParseTime(text);
  }
  PRExplodedTime exploded{};
  exploded.tm_usec = 0;
  exploded.tm_sec = static_cast<PRInt32>(seconds);
  exploded.tm_min = minute;
  exploded.tm_hour = hour;
  exploded.tm_mday = day;
  exploded.tm_month = month - 1;
  exploded.tm_year = year;
  exploded.tm_params.tp_gmt_offset = offset;
  exploded.tm_params.tp_dst_offset = 0;
  PR_NormalizeTime(&exploded, PR_GMTParameters);
  return PR_ImplodeTime(&exploded);
}

// The head's header map as a connection property.
template class NetAnyWrapper<HeaderMap>;

// ---- Addresses and parameters

namespace {

// Counted values ordered as the transports order them: null first, then by
// the values' own order, then by type.
template <class T>
int ComparePointers(const Ptr<T>& a, const Ptr<T>& b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  if (a->LessThanOperatorBody(*b)) return -1;
  if (b->LessThanOperatorBody(*a)) return 1;
  return 0;
}

template <class T>
int CompareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

NetAny::LessThanType Less(int comparison) { return {comparison < 0, true}; }

template <class T>
const T* SameKind(const NetAny& other) {
  return other.GetType() == typeid(T) ? static_cast<const T*>(other.GetDerived()) : nullptr;
}

const char* Flag(bool value) { return value ? "1" : "0"; }

}  // namespace

HTTP_Address::HTTP_Address(const std::string& url) : Address(typeid(HTTP_Address)), uri(url, true) {
  const std::string scheme = uri.GetScheme();
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    QZ_LOG_THROW(nullptr, "Unsupported URL scheme '{Scheme}'", Error) {
      log["URL"] = url;
      log["Scheme"] = scheme;
    }
  }
  int32_t port = uri.GetUriPort();
  if (port > 65535) {
    QZ_LOG_THROW(nullptr, "Invalid URL port", Error) {
      log["URL"] = url;
      log["port"] = std::to_string(port);
    }
  }
  if (port <= 0) port = scheme == "https" ? 443 : 80;
  const std::string host = uri.GetHostname();
  ipv4Address = new IPV4_Address(host.empty() ? std::string("0.0.0.0") : host, static_cast<unsigned short>(port));
  path = uri.HasPath() ? uri.GetPath() : "/";
  if (path.empty()) path = "/";
  valid = true;
}

HTTP_Address::HTTP_Address(const HTTP_Address& other)
    : Address(other), ipv4Address(other.ipv4Address), valid(other.valid), uri(other.uri), path(other.path) {}

bool HTTP_Address::IsSameHostPort(const Ptr<Address>& other) const {
  const HTTP_Address* that = other ? SameKind<HTTP_Address>(*other) : nullptr;
  return that != nullptr && GetHostname() == that->GetHostname() && GetUriPort() == that->GetUriPort();
}

NetAny::LessThanType HTTP_Address::LessThan(const NetAny& other) const {
  const HTTP_Address* that = SameKind<HTTP_Address>(other);
  if (that == nullptr) return {};
  int c = ComparePointers(ipv4Address, that->ipv4Address);
  if (c == 0) c = CompareValues(path, that->path);
  return Less(c);
}

std::string HTTP_Address::ToString() const { return uri.GetUri(); }

HTTP_ConnectParameters::HTTP_ConnectParameters() : ConnectParameters(typeid(HTTP_ConnectParameters)) {}

HTTP_ConnectParameters::HTTP_ConnectParameters(const HTTP_ConnectParameters& other)
    : ConnectParameters(other),
      transportParameters(other.transportParameters),
      method(other.method),
      versionMajor(other.versionMajor),
      versionMinor(other.versionMinor),
      keepAlive(other.keepAlive),
      credentials(other.credentials),
      headers(other.headers) {}

NetAny::LessThanType HTTP_ConnectParameters::LessThan(const NetAny& other) const {
  const HTTP_ConnectParameters* that = SameKind<HTTP_ConnectParameters>(other);
  if (that == nullptr) return {};
  int c = ComparePointers(transportParameters, that->transportParameters);
  if (c == 0) c = CompareValues(method, that->method);
  if (c == 0) c = CompareValues(versionMajor, that->versionMajor);
  if (c == 0) c = CompareValues(versionMinor, that->versionMinor);
  if (c == 0) c = CompareValues(keepAlive, that->keepAlive);
  if (c == 0) {
    // Entry by entry, name then value, bytes; a prefix first.
    auto a = headers.begin();
    auto b = that->headers.begin();
    for (; c == 0 && a != headers.end() && b != that->headers.end(); ++a, ++b) {
      c = CompareValues(a->first, b->first);
      if (c == 0) c = CompareValues(a->second, b->second);
    }
    if (c == 0) c = CompareValues(a != headers.end(), b != that->headers.end());
  }
  return Less(c);
}

std::string HTTP_ConnectParameters::ToString() const {
  std::string text = method + "," + std::to_string(versionMajor) + "," + std::to_string(versionMinor) + "," +
                     Flag(keepAlive) + ",";
  for (const auto& [name, value] : headers) text += name + "->" + value + ",";
  if (headers.empty()) text += ",";
  text += transportParameters ? transportParameters->ToString() : "NULL";
  return text;
}

HTTP_ListenParameters::HTTP_ListenParameters() : ListenParameters(typeid(HTTP_ListenParameters)) {}

HTTP_ListenParameters::HTTP_ListenParameters(const HTTP_ListenParameters& other)
    : ListenParameters(other),
      transportParameters(other.transportParameters),
      useTimeouts(other.useTimeouts),
      allowKeepAlive(other.allowKeepAlive) {}

NetAny::LessThanType HTTP_ListenParameters::LessThan(const NetAny& other) const {
  const HTTP_ListenParameters* that = SameKind<HTTP_ListenParameters>(other);
  if (that == nullptr) return {};
  int c = CompareValues(useTimeouts, that->useTimeouts);
  if (c == 0) c = CompareValues(allowKeepAlive, that->allowKeepAlive);
  if (c == 0) c = ComparePointers(transportParameters, that->transportParameters);
  return Less(c);
}

std::string HTTP_ListenParameters::ToString() const {
  return std::string("HTTP LISTEN: ") + Flag(useTimeouts) + "," + Flag(allowKeepAlive) + "," +
         (transportParameters ? transportParameters->ToString() : "NULL");
}

}  // namespace qz

namespace qzi {

using qz::NetFailureStatus;
using qz::Ptr;

// ---- Keep-alive cache

const std::string KeepAliveCache::LAST_USED = "_QZ_CACHE_LAST_USED";
const std::string KeepAliveCache::TIMES_USED = "_QZ_CACHE_TIMES_USED";

KeepAliveKey::KeepAliveKey(Ptr<qz::IPV4_Address> address, bool useSSL, const qz::QZAuthenticationToken* credentials)
    : Address(typeid(KeepAliveKey)), m_address(std::move(address)), m_ssl(useSSL) {
  if (credentials != nullptr) {
    m_user = credentials->GetUser();
    m_password = credentials->GetPassword();
    m_secret = credentials->GetSharedSecret();
  }
}

qz::NetAny::LessThanType KeepAliveKey::LessThan(const qz::NetAny& other) const {
  const KeepAliveKey* that = qz::SameKind<KeepAliveKey>(other);
  if (that == nullptr) return {};
  int c = qz::ComparePointers(m_address, that->m_address);
  if (c == 0) c = qz::CompareValues(m_ssl, that->m_ssl);
  if (c == 0) c = qz::CompareValues(m_user, that->m_user);
  if (c == 0) c = qz::CompareValues(m_password, that->m_password);
  if (c == 0) c = qz::CompareValues(m_secret, that->m_secret);
  return qz::Less(c);
}

std::string KeepAliveKey::ToString() const {
  std::string text = (m_ssl ? "https://" : "http://") + (m_address ? m_address->ToString() : std::string("NULL"));
  // Never the credentials themselves: the text goes into logs.
  if (m_user || m_password || m_secret) text += "+credentials";
  return text;
}

HTTPCachedClientConnection::~HTTPCachedClientConnection() { Drop(); }

void HTTPCachedClientConnection::SetConnection(Ptr<qz::Connection> connection) {
  {
    qz::Lock<qz::SpinLock> lock(m_lock);
    m_connection = connection;
  }
  if (connection) connection->SetStatusListener(this);
}

Ptr<qz::Connection> HTTPCachedClientConnection::GetConnection() {
  qz::Lock<qz::SpinLock> lock(m_lock);
  return m_connection;
}

Ptr<qz::Connection> HTTPCachedClientConnection::TakeConnection() {
  qz::Lock<qz::SpinLock> lock(m_lock);
  return std::exchange(m_connection, Ptr<qz::Connection>());
}

void HTTPCachedClientConnection::Drop() {
  Unlink();
  // Released outside the lock: closing may call back into this entry.
  Ptr<qz::Connection> released = TakeConnection();
}

KeepAliveCache::KeepAliveCache(Clock clock) : m_clock(clock != nullptr ? clock : &qz::QZ_Now) {}

KeepAliveCache::~KeepAliveCache() { Clear(); }

bool KeepAliveCache::KeyLess::operator()(const Ptr<qz::Address>& a, const Ptr<qz::Address>& b) const {
  return qz::ComparePointers(a, b) < 0;
}

void KeepAliveCache::Put(Ptr<qz::Address> key, Ptr<qz::Connection> connection) {
  Ptr<HTTPCachedClientConnection> entry(new HTTPCachedClientConnection());
  entry->SetConnection(std::move(connection));
  Ptr<qz::Connection> held = entry->GetConnection();
  if (!held) return;
  unsigned int times = 0;
  const qz::PtrView<qz::NetAny> used = held->GetProperty(TIMES_USED);
  if (!used || !used->GetValue(times)) times = 0;
  held->SetProperty(TIMES_USED, qz::NetAnyWrapper<unsigned int>::Create(times + 1), false);
  held->SetProperty(LAST_USED, qz::NetAnyWrapper<long long>::Create(m_clock()), false);
  Queue& queue = m_entries[key];
  queue.push_back(entry);
  while (queue.size() > kMaxPerAddress) queue.pop_front();
}

Ptr<qz::Connection> KeepAliveCache::Take(const Ptr<qz::Address>& key) {
  auto found = m_entries.find(key);
  if (found == m_entries.end()) return Ptr<qz::Connection>();
  while (true) {
    Ptr<HTTPCachedClientConnection> entry = found->second.front();
    found->second.pop_front();
    const bool last = found->second.empty();
    if (last) m_entries.erase(found);
    Ptr<qz::Connection> connection = entry->TakeConnection();
    if (connection) {
      long long lastUsed = 0;
      unsigned int times = 0;
      const qz::PtrView<qz::NetAny> lastValue = connection->GetProperty(LAST_USED);
      if (!lastValue || !lastValue->GetValue(lastUsed)) lastUsed = 0;
      const qz::PtrView<qz::NetAny> timesValue = connection->GetProperty(TIMES_USED);
      if (!timesValue || !timesValue->GetValue(times)) times = 0;
      const int64_t now = m_clock();
      if (times < kMaxUses && now >= lastUsed && now - lastUsed <= kMaxIdle) {
        // The entry stops watching before the caller takes the connection over.
        entry->Unlink();
        return connection;
      }
    }
    if (last) return Ptr<qz::Connection>();
  }
}

void KeepAliveCache::Clear() {
  for (auto& [key, queue] : m_entries) {
    for (const Ptr<HTTPCachedClientConnection>& entry : queue) entry->Drop();
  }
  m_entries.clear();
}

size_t KeepAliveCache::GetEntryCount(const Ptr<qz::Address>& key) const {
  auto found = m_entries.find(key);
  return found == m_entries.end() ? 0 : found->second.size();
}

// ---- Connections

Connection_HTTPBase::Connection_HTTPBase(Ptr<qz::NetBuffer> leftover, Ptr<qz::NetBuffer> outgoingHead,
                                         Ptr<qz::Connection> connection)
    : ConnectionWithProperties<ConnectionHolder>(connection),
      m_leftover(std::move(leftover)),
      m_outgoing_head(std::move(outgoingHead)) {
  if (connection) {
    m_remote = connection->GetRemoteAddress();
    m_local = connection->GetLocalAddress();
    m_access = connection->GetAccessControlContext();
  }
}

Connection_HTTPBase::~Connection_HTTPBase() {
  TcpSide::Unlink();
  UserSide::Unlink();
}

qz::ConnectStatusListener* Connection_HTTPBase::User() const { return UserSide::GetPeer(); }

void Connection_HTTPBase::ReadContentLength() {
  m_length_checked = true;
  const qz::PtrView<qz::NetAny> value = GetProperty(GetHeadersKey());
  qz::HeaderMap headers;
  if (!value || !value->GetValue(headers)) return;
  uint64_t length = 0;
  if (qz::LookupContentLength(headers, length) == qz::ContentLengthState::Known) {
    m_remaining = length;
    m_length_known = true;
  }
}

unsigned long Connection_HTTPBase::Receive(Ptr<qz::NetBuffer> buffer, const unsigned long& max) {
  if (!m_length_checked) ReadContentLength();
  if (!m_held) return 0;
  if (max == 0) return m_held->Receive(Ptr<qz::NetBuffer>(), 0);
  uint64_t n = max;
  if (m_length_known && m_remaining < n) n = m_remaining;
  unsigned long d = 0;
  if (m_leftover && n > 0) {
    const unsigned int size = m_leftover->GetSize();
    if (n < size) {
      d = static_cast<unsigned int>(n);
      buffer->Append(m_leftover->UnsafeCast().GetData(), static_cast<unsigned int>(d));
      m_leftover->Erase(0, static_cast<unsigned int>(d));
    } else {
      buffer->Append(qz::PtrView<const qz::NetBuffer>(m_leftover.Get()));
      m_leftover.Reset();
      d = size;
    }
  }
  // A call that took bytes from the leftover does not read the connection too.
  if (d == 0 && n > 0 && !m_end_of_body && !m_read_error) {
    d = m_held->Receive(buffer, static_cast<unsigned long>(n));
  }
  if (m_length_known) {
    m_remaining -= d;
    if (m_remaining == 0) m_end_of_body = true;
  }
  // The end is told as soon as nothing more can come, also by the call that
  // delivered the last bytes: a reader that got fewer bytes than it asked for
  // waits for a DataReady that would never come.
  const bool drained = !m_leftover || (m_length_known && m_remaining == 0);
  if (d != 0 && !drained) return d;
  if (m_end_of_body && m_length_known && m_remaining > 0) {
    // The connection ended short of the announced length.
    m_read_error = true;
    m_end_of_body = false;
  }
  if (m_end_of_body) {
    if (m_length_known) OnBodyComplete();
    m_read_status = &NetFailureStatus::s_EndOfStream;
    ReportRead(NetFailureStatus::s_EndOfStream);
  } else if (m_read_error) {
    m_read_status = &NetFailureStatus::s_ReadError;
    ReportRead(NetFailureStatus::s_ReadError);
  }
  return d;
}

bool Connection_HTTPBase::GetUnreadBody(uint64_t& remaining) {
  if (!m_length_checked) ReadContentLength();
  if (!m_length_known) return false;
  remaining = m_remaining;
  return true;
}

void Connection_HTTPBase::ReportRead(const NetFailureStatus& status) {
  Ptr<Connection_HTTPBase> hold(this);
  if (qz::ConnectStatusListener* user = User()) user->ReadErrorReport(status);
  UserSide::Unlink();
}

void Connection_HTTPBase::SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>* listener) {
  Ptr<Connection_HTTPBase> hold(this);
  UserSide::Link(listener);
  if (m_head_received) {
    if (User() != nullptr) User()->ValuesChanged();
    if (User() != nullptr) User()->ValuesFinalized();
    if (User() != nullptr) User()->DataReady();
  }
  if (User() == nullptr) return;
  if (m_end_of_body) {
    ReportRead(NetFailureStatus::s_EndOfStream);
  } else if (*m_read_status != NetFailureStatus::s_StatusNoStatus) {
    ReportRead(*m_read_status);
  }
}

void Connection_HTTPBase::PropertiesChanged() {
  if (User() != nullptr) User()->ValuesChanged();
}

void Connection_HTTPBase::DataReady() {
  if (User() != nullptr) User()->DataReady();
}

void Connection_HTTPBase::ValuesChanged() {
  if (User() != nullptr) User()->ValuesChanged();
}

void Connection_HTTPBase::ValuesFinalized() {
  if (User() != nullptr) User()->ValuesFinalized();
}

void Connection_HTTPBase::WriteErrorReport(const NetFailureStatus& status) {
  Ptr<Connection_HTTPBase> hold(this);
  if (User() != nullptr) User()->WriteErrorReport(status);
}

void Connection_HTTPBase::ReadErrorReport(const NetFailureStatus& status) {
  // The connection ending before the announced length is a failed body, not
  // a complete one.
  if (!m_length_checked && m_head_received) ReadContentLength();
  const bool cut = status == NetFailureStatus::s_EndOfStream && m_length_known && m_remaining > 0;
  const NetFailureStatus& reported = cut ? NetFailureStatus::s_ReadError : status;
  if (reported == NetFailureStatus::s_EndOfStream) {
    m_end_of_body = true;
  } else {
    m_read_error = true;
  }
  m_read_status = &reported;
  ReportRead(reported);
}

void Connection_HTTPBase::OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectStatusListener>*) { TcpSide::Unlink(); }

Connection_HTTPClient::Connection_HTTPClient(Ptr<qz::NetBuffer> leftover, Ptr<qz::Connection> connection,
                                             Ptr<qz::Address> key, Ptr<KeepAliveCache> cache)
    : Connection_HTTPBase(std::move(leftover), Ptr<qz::NetBuffer>(), std::move(connection)),
      m_key(std::move(key)),
      m_cache(std::move(cache)) {}

void Connection_HTTPClient::Send(Ptr<const qz::NetBufferNotifier> notifier) {
  if (m_held) {
    m_held->Send(std::move(notifier));
  } else if (notifier) {
    notifier->NotifyWrite(0);
  }
}

unsigned long Connection_HTTPClient::Receive(Ptr<qz::NetBuffer> buffer, const unsigned long& max) {
  if (!IsHeadReceived()) return 0;
  return Connection_HTTPBase::Receive(std::move(buffer), max);
}

void Connection_HTTPClient::OnBodyComplete() {
  const Ptr<KeepAliveCache> cache = std::exchange(m_cache, Ptr<KeepAliveCache>());
  if (!cache) return;
  auto found = GetHeaders().find(CONNECTION);
  if (found == GetHeaders().end() || !qz::CaseInsensitiveEqual(found->second, "Keep-Alive")) return;
  Ptr<qz::Connection> tcp = std::exchange(m_held, Ptr<qz::Connection>());
  if (tcp && m_key) cache->Put(m_key, std::move(tcp));
}

// ---- Transport

namespace {

bool IsLoopback(const qz::IPV4_Address& address) {
  if (address.IsResolved()) return (address.GetAddress() >> 24) == 127;
  return qz::CaseInsensitiveEqual(address.GetHostname(), "localhost");
}

// What the head reader on the other end would refuse or read otherwise:
// these are refused before anything is written.
bool IsWritableValue(const std::string& value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return value.empty() || (value.front() != ' ' && value.front() != '\t');
}

bool IsWritablePath(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find_first_of(std::string(" \r\n\0", 4)) == std::string::npos;
}

bool IsWritableRequest(const std::string& method, const qz::HeaderMap& headers) {
  if (method.empty()) return false;
  for (char c : method) {
    if (c < 'A' || c > 'Z') return false;
  }
  for (const auto& [name, value] : headers) {
    if (name.empty() || !IsWritableValue(value)) return false;
    for (char c : name) {
      if ((qz::kClasses[static_cast<unsigned char>(c)] & qz::kNotInName) != 0) return false;
    }
  }
  return true;
}

}  // namespace

NetBase_HTTP::NetBase_HTTP()
    : m_pool(qz::NetBufferPool::Get("BASIC")),
      m_cache(new KeepAliveCache()),
      m_client_id(qz::Preference<std::string>("Velmor/Networking", "ClientID", "").Get()) {}

NetBase_HTTP::~NetBase_HTTP() {
  StopPorts();
  m_cache->Clear();
}

void NetBase_HTTP::Shutdown() {
  StopPorts();
  m_cache->Clear();
  m_cache = new KeepAliveCache();
}

void NetBase_HTTP::WakeUp() {
  if (m_selector != nullptr) m_selector->WakeUp();
}

bool NetBase_HTTP::IsEventThread() { return m_selector != nullptr && m_selector->IsEventThread(); }

void NetBase_HTTP::AttachToSelector(qz::NetBase* selector, RouteTable& routes, bool& takesControl) {
  m_selector = selector;
  takesControl = false;
  const Ptr<qz::NetBase> self(this);
  routes[qz::NetFactoryKey::Of<qz::HTTP_Address, qz::HTTP_ConnectParameters>()] = self;
  routes[qz::NetFactoryKey::Of<qz::HTTP_Address, qz::HTTP_ListenParameters>()] = self;
  routes[qz::NetFactoryKey::Of<qz::HTTP_Address>()] = self;
}

Ptr<qz::NetBuffer> NetBase_HTTP::GetBuffer() { return m_pool->GetBuffer(); }

void NetBase_HTTP::Connect(qz::ListenerTwin<qz::ConnectListener>* listener, Ptr<qz::Address> address,
                           Ptr<qz::ConnectParameters> parameters) {
  Ptr<HTTPRequestOut> request(new HTTPRequestOut(*this));
  request->Link(listener);
  QZ_TRACE_FUNCTION(request.Get());
  QZ_LOG(nullptr, "HTTP connection requested to ", Debug) {
    log["destination"] = address ? address->ToString() : std::string("Unknown address");
  }
  Ptr<qz::HTTP_Address> http = qz::NetAnyCast<qz::HTTP_Address>(address.Get());
  if (!http || !http->ipv4Address) {
    request->OnConnectFailure(NetFailureStatus::s_InvalidAddress);
    return;
  }
  Ptr<qz::HTTP_ConnectParameters> httpParameters;
  if (parameters) {
    httpParameters = qz::NetAnyCast<qz::HTTP_ConnectParameters>(parameters.Get());
    if (!httpParameters) {
      request->OnConnectFailure(NetFailureStatus::s_InvalidParameters);
      return;
    }
  }
  Ptr<qz::IPV4_ConnectParameters> tcpParameters;
  if (httpParameters && httpParameters->transportParameters) {
    tcpParameters = new qz::IPV4_ConnectParameters(*httpParameters->transportParameters);
  }
  if (http->GetScheme() == "https") {
    if (!tcpParameters) tcpParameters = new qz::IPV4_ConnectParameters();
    tcpParameters->useSSL = true;
  }
  request->Prepare(http, parameters, m_client_id);
  if (!IsWritablePath(request->GetPath()) || !IsWritableValue(http->GetHostname())) {
    request->FailBeforeStart(NetFailureStatus::s_InvalidAddress);
    return;
  }
  if (!IsWritableRequest(request->GetMethod(), request->GetHeaders())) {
    request->FailBeforeStart(NetFailureStatus::s_InvalidParameters);
    return;
  }
  const bool ssl = tcpParameters && tcpParameters->useSSL;
  if (!ssl) WarnOfPlainSecret(*http->ipv4Address, request->GetHeaders());
  const qz::QZAuthenticationToken* credentials =
      httpParameters && httpParameters->credentials ? httpParameters->credentials.Get() : nullptr;
  Ptr<qz::Address> key(new KeepAliveKey(http->ipv4Address, ssl, credentials));
  request->Start(m_selector, tcpParameters, !httpParameters || httpParameters->keepAlive, key);
}

void NetBase_HTTP::WarnOfPlainSecret(const qz::IPV4_Address& address, const qz::HeaderMap& headers) {
  if (headers.count(qz::HTTPKeys::X_QZ_PASSWORD) == 0 && headers.count(qz::HTTPKeys::X_QZ_SHAREDSECRET) == 0) return;
  if (IsLoopback(address)) return;
  const std::string destination = address.ToString();
  if (!m_warned.insert(destination).second) return;
  QZ_LOG(nullptr, "Credentials sent without encryption to {destination}", Warning) {
    log["destination"] = destination;
  }
}

// ---- Client requests

HTTPRequestOut::HTTPRequestOut(NetBase_HTTP& transport)
    : m_response(transport.GetBuffer()), m_request(transport.GetBuffer()), m_cache(transport.GetKeepAliveCache()) {}

HTTPRequestOut::~HTTPRequestOut() = default;

std::string HTTPRequestOut::Destination() const { return m_address ? m_address->ToString() : "Unknown address"; }

void HTTPRequestOut::Prepare(Ptr<qz::HTTP_Address> address, Ptr<qz::ConnectParameters> parameters,
                             const std::string& clientId) {
  m_self_until_done = this;
  m_self_while_caller_linked = this;
  m_parameters = parameters;
  m_address = address;
  m_headers[USER_AGENT] = "QZ::NetBase_HTTP";
  if (!clientId.empty()) m_headers.emplace(X_QZ_CLIENTID, clientId);
  m_path = address->GetPath();
  if (!address->GetHostname().empty()) m_headers[HOST] = address->GetHostname();
  if (const auto* http = static_cast<const qz::HTTP_ConnectParameters*>(
          parameters && parameters->GetType() == typeid(qz::HTTP_ConnectParameters) ? parameters->GetDerived()
                                                                                      : nullptr)) {
    m_method = http->method;
    m_version_major = http->versionMajor;
    m_version_minor = http->versionMinor;
    if (const qz::QZAuthenticationToken* token = http->credentials.Get()) {
      if (token->GetUser() && !token->GetUser()->empty()) {
        m_headers.emplace(X_QZ_USERNAME, *token->GetUser());
        if (token->GetPassword()) m_headers.emplace(X_QZ_PASSWORD, *token->GetPassword());
      } else if (token->GetSharedSecret()) {
        m_headers.emplace(X_QZ_SHAREDSECRET, *token->GetSharedSecret());
      }
    }
    for (const auto& [name, value] : http->headers) m_headers[name] = value;
    if (m_headers.count(CONTENT_LENGTH) == 0) m_headers[CONNECTION] = "Keep-Alive";
  }
  // A body of unknown length ends where the connection ends.
  const bool get = qz::CaseInsensitiveEqual(m_method, "GET");
  if (!get && m_headers.count(CONTENT_LENGTH) == 0) {
    m_headers[CONNECTION] = "close";
  } else {
    m_headers.emplace(CONNECTION, "Keep-Alive");
    if (get) m_headers.erase(CONTENT_LENGTH);
  }
}

std::string HTTPRequestOut::HeadText() const {
  std::ostringstream head;
  head << m_method << ' ' << m_path << " HTTP/" << m_version_major << '.' << m_version_minor << "\r\n";
  qz::WriteHeaders(head, m_headers);
  head << "\r\n";
  return head.str();
}

void HTTPRequestOut::FailBeforeStart(const NetFailureStatus& status) {
  Ptr<HTTPRequestOut> hold(this);
  OnConnectFailure(status);
  UnlinkAll();
  m_self_until_done.Reset();
  m_self_while_caller_linked.Reset();
}

void HTTPRequestOut::Start(qz::NetBase* selector, Ptr<qz::IPV4_ConnectParameters> tcpParameters, bool mayReuse,
                           Ptr<qz::Address> cacheKey) {
  Ptr<HTTPRequestOut> hold(this);
  m_tcp_address = new qz::IPV4_Address(*m_address->ipv4Address);
  m_cache_key = std::move(cacheKey);
  if (mayReuse && m_cache) {
    if (Ptr<qz::Connection> kept = m_cache->Take(m_cache_key)) {
      Established(kept);
      // No connect link will break to let go of this reference, as after a
      // TCP connect: from here on the status link keeps the request.
      m_self_until_done.Reset();
      return;
    }
  }
  if (selector == nullptr) {
    FailBeforeStart(NetFailureStatus::s_InternalError);
    return;
  }
  selector->Connect(static_cast<HTTPRequestOutConnectListener*>(this), m_tcp_address, tcpParameters);
}

void HTTPRequestOut::Established(Ptr<qz::Connection> connection) {
  QZ_TRACE_FUNCTION(this);
  Ptr<HTTPRequestOut> hold(this);
  int number = 0;
  const qz::PtrView<qz::NetAny> numberValue = connection->GetProperty("X-QZ-Connection-Number");
  if (numberValue && numberValue->GetValue(number)) m_connection_number = number;
  QZ_LOG(nullptr, "Connection established ", Debug) {
    log["destination"] = Destination();
    log["conn #"] = std::to_string(m_connection_number);
  }
  m_self_while_reading = this;
  m_connection = connection;
  connection->SetStatusListener(static_cast<HTTPRequestOutConnectStatusListener*>(this));
  m_request->Append(HeadText());
  connection->Send(new qz::NetBufferNotifier_Basic(m_request));
  // A write that failed at once has told the caller already.
  if (!m_connection) return;
  m_client = new Connection_HTTPClient(m_response, connection, m_cache_key, m_cache);
  m_cache.Reset();
  m_client->Activate();
  if (Caller::IsLinked()) {
    static_cast<qz::ConnectListener*>(Caller::GetPeer())->Established(Ptr<qz::Connection>(m_client.Get()));
    Caller::Unlink();
    ReadResponseHead();
    return;
  }
  QZ_LOG(nullptr, "Connection cancelled ", Info) {
    log["destination"] = Destination();
    log["conn #"] = std::to_string(m_connection_number);
  }
  m_connection.Reset();
  m_client.Reset();
  UnlinkAll();
}

void HTTPRequestOut::Failure(const NetFailureStatus& status) { OnConnectFailure(status); }

void HTTPRequestOut::OnConnectFailure(const NetFailureStatus& status) {
  QZ_TRACE_FUNCTION(this);
  Ptr<HTTPRequestOut> hold(this);
  if (Caller::IsLinked()) static_cast<qz::ConnectListener*>(Caller::GetPeer())->Failure(status);
  QZ_LOG(nullptr, "Could not connect to \"{destination}\": {reason}", Error) {
    log["destination"] = Destination();
    log["reason"] = status.GetText();
    if (m_connection_number != 0) log["conn #"] = std::to_string(m_connection_number);
  }
}

void HTTPRequestOut::ReadResponseHead() {
  if (m_busy || !m_client || !m_connection) return;
  m_busy = true;
  Ptr<HTTPRequestOut> hold(this);
  if (m_response->GetSize() > kMaxHeadLength) {
    Fail(NetFailureStatus::s_InvalidResponse);
  } else {
    while (m_client && !m_client->IsEndOfBody() && !m_client->HasReadError()) {
      // The room is measured before every read, so one burst cannot grow the
      // head past the limit.
      const unsigned int size = m_response->GetSize();
      if (size > kMaxHeadLength) break;
      unsigned long got = 0;
      try {
        got = m_connection->Receive(m_response, kMaxHeadLength + 1 - size);
      } catch (const std::exception&) {
        m_client->SetEndOfBody();
        break;
      }
      if (got == 0) break;
    }
    if (!m_client) {
      // Failed from inside a read.
    } else if (m_client->HasReadError()) {
      Fail(NetFailureStatus::s_InvalidResponse);
    } else if (m_response->GetSize() > 0) {
      ParseResponseHead(m_client->IsEndOfBody());
    } else if (m_client->IsEndOfBody()) {
      Fail(NetFailureStatus::s_InvalidResponse);
    }
  }
  m_busy = false;
}

void HTTPRequestOut::ParseResponseHead(bool end) {
  bool complete = false;
  bool error = false;
  uint32_t headerLength = 0;
  int major = 0, minor = 0, code = 0;
  std::string reason;
  qz::HeaderMap headers;
  const qz::NetBuffer::ConstProxy bytes = static_cast<const qz::NetBuffer&>(*m_response).UnsafeCast();
  qz::ParseHttpResponse(bytes.GetData(), bytes.GetSize(), complete, error, headerLength, major, minor, code, reason,
                        headers);
  if (error) {
    Fail(NetFailureStatus::s_InvalidResponse);
    return;
  }
  if (!complete) {
    if (end || m_response->GetSize() > kMaxHeadLength) Fail(NetFailureStatus::s_InvalidResponse);
    return;
  }
  // HTTP/1.0 framing only: no interim responses (nothing sends Expect), no
  // transfer codings, one readable length or none.
  uint64_t length = 0;
  if ((code >= 100 && code < 200) || headers.count("Transfer-Encoding") != 0 ||
      qz::LookupContentLength(headers, length) == qz::ContentLengthState::Invalid) {
    Fail(NetFailureStatus::s_InvalidResponse);
    return;
  }
  Ptr<HTTPRequestOut> hold(this);
  const std::string headText = m_response->String(0, headerLength);
  m_response->Erase(0, headerLength);
  Ptr<Connection_HTTPClient> client = m_client;
  client->SetProperty(HTTP_VERSION_MAJOR, qz::NetAnyWrapper<int>::Create(major), true);
  client->SetProperty(HTTP_VERSION_MINOR, qz::NetAnyWrapper<int>::Create(minor), true);
  client->SetProperty(RSP_CODE, qz::NetAnyWrapper<int>::Create(code), true);
  client->SetProperty(RSP_REASON, qz::NetAnyWrapper<std::string>::Create(reason), true);
  client->SetProperty(RSP_HEADERS, qz::NetAnyWrapper<qz::HeaderMap>::Create(headers), true);
  client->SetProperty(RSP_HEADER_TEXT, qz::NetAnyWrapper<std::string>::Create(headText), true);
  client->SetHeadReceived(headers);
  client->PropertiesChanged();
  client->ValuesFinalized();
  // From now on the TCP connection reports to the client connection.
  if (m_connection) m_connection->SetStatusListener(static_cast<Connection_HTTPBase::TcpSide*>(client.Get()));
  client->DataReady();
  m_client.Reset();
  m_connection.Reset();
  HTTPRequestOutConnectListener::Unlink();
  m_self_until_done.Reset();
}

void HTTPRequestOut::Fail(const NetFailureStatus& status) {
  Ptr<HTTPRequestOut> hold(this);
  OnConnectFailure(status);
  if (Ptr<Connection_HTTPClient> client = std::exchange(m_client, Ptr<Connection_HTTPClient>())) {
    client->SetReadError();
    client->ReportRead(status);
  }
  m_connection.Reset();
  UnlinkAll();
  m_self_until_done.Reset();
  m_self_while_reading.Reset();
}

void HTTPRequestOut::UnlinkAll() {
  Ptr<HTTPRequestOut> hold(this);
  Caller::Unlink();
  HTTPRequestOutConnectListener::Unlink();
  HTTPRequestOutConnectStatusListener::Unlink();
}

void HTTPRequestOut::DataReady() {
  if (m_client && m_client->IsHeadReceived()) {
    m_client->DataReady();
  } else {
    ReadResponseHead();
  }
}

void HTTPRequestOut::WriteErrorReport(const NetFailureStatus& status) {
  if (m_client) {
    m_client->WriteErrorReport(status);
    return;
  }
  Ptr<HTTPRequestOut> hold(this);
  m_connection.Reset();
  OnConnectFailure(status);
  UnlinkAll();
}

void HTTPRequestOut::ReadErrorReport(const NetFailureStatus& status) {
  if (m_client) {
    if (status == NetFailureStatus::s_EndOfStream) {
      m_client->SetEndOfBody();
    } else {
      m_client->SetReadError();
    }
    ReadResponseHead();
    return;
  }
  Ptr<HTTPRequestOut> hold(this);
  m_connection.Reset();
  OnConnectFailure(status);
  UnlinkAll();
}

void HTTPRequestOut::OnConnectTwinUnlink() {
  Ptr<HTTPRequestOut> drop = std::exchange(m_self_until_done, Ptr<HTTPRequestOut>());
  Caller::Unlink();
}

void HTTPRequestOut::OnStatusTwinUnlink() {
  Ptr<HTTPRequestOut> drop = std::exchange(m_self_while_reading, Ptr<HTTPRequestOut>());
}

void HTTPRequestOut::OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectListener>*) {
  Ptr<HTTPRequestOut> drop = std::exchange(m_self_while_caller_linked, Ptr<HTTPRequestOut>());
}

}  // namespace qzi
