#ifndef QZ_SYSTEM_QZ_NETBASE_HTTP_H
#define QZ_SYSTEM_QZ_NETBASE_HTTP_H

// HTTP/1.0 over the TCP transport: the wire format of message heads (parsing,
// writing, reason phrases, dates), the "http"/"https" address kind and its
// parameters, and the client side.
//
// The head functions are stateless and reentrant: any thread may call them.
// Addresses and parameters are values (see qz_nbio.h): filled by their owner,
// then only read.

#include <cstdint>
#include <cstring>
#include <deque>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "qz_system/qz_access_control.h"
#include "qz_system/qz_http_keys.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_netbase_tcp4.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

// ---- Message heads

// Header names without regard to ASCII letter case: the order of
// CaseInsensitiveLess (bytes up to the first NUL, "a"-"z" folded to "A"-"Z"),
// inline, since every header of every head is looked up with it.
struct LowerCaseComparator {
  bool operator()(const std::string& a, const std::string& b) const {
    const auto* x = reinterpret_cast<const unsigned char*>(a.c_str());
    const auto* y = reinterpret_cast<const unsigned char*>(b.c_str());
    // Equal runs fold equally: skip them eight bytes at a time (names often
    // share a long prefix), up to a NUL, which ends the comparison.
    const size_t shorter = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i + 8 <= shorter; i += 8) {
      uint64_t u, v;
      std::memcpy(&u, x, 8);
      std::memcpy(&v, y, 8);
      if (u != v) break;
      if (((u - 0x0101010101010101ull) & ~u & 0x8080808080808080ull) != 0) return false;
      x += 8;
      y += 8;
    }
    while (true) {
      const int fx = *x >= 'a' && *x <= 'z' ? *x - 32 : *x;
      const int fy = *y >= 'a' && *y <= 'z' ? *y - 32 : *y;
      if (fx != fy) return fx < fy;
      if (fx == 0) return false;
      ++x;
      ++y;
    }
  }
};

// Header name to value. A name is found whatever its letter case; storing a
// name again (in any case) through operator[] replaces the value and keeps
// the first spelling.
using HeaderMap = std::map<std::string, std::string, LowerCaseComparator>;

// The head parsers. Each call starts at byte 0 of `buffer` and ends in one of
// three ways:
//  - complete: `headerLength` is the offset just past the head's empty line
//    (the body starts there);
//  - error: `headerLength` is the offset of the first byte that breaks the
//    grammar;
//  - neither: the buffer ended inside the head; `headerLength` == `length`.
//    Call again with the longer buffer: nothing of a call is remembered.
// The other outputs are filled part by part as they are read, and `headers`
// is never cleared: use them only when complete. A "Content-Length" repeated
// with another value is an error (at the first byte of the second value).
// Never throw, never log.
QZ_SYSTEM_EXPORT void ParseHttpRequest(const unsigned char* buffer, uint32_t length, bool& complete, bool& error,
                                       uint32_t& headerLength, std::string& method, std::string& path,
                                       int& versionMajor, int& versionMinor, HeaderMap& headers);
QZ_SYSTEM_EXPORT void ParseHttpResponse(const unsigned char* buffer, uint32_t length, bool& complete, bool& error,
                                        uint32_t& headerLength, int& versionMajor, int& versionMinor,
                                        int& statusCode, std::string& reason, HeaderMap& headers);

// A "Content-Length" value: decimal digits only (no sign, no blanks, no
// other text), at most 2^63 - 1. False, `length` untouched, otherwise.
QZ_SYSTEM_EXPORT bool ParseContentLength(const std::string& text, uint64_t& length);

// What the head says of its body: absent (no "Content-Length"), a length, or
// a protocol error (a value ParseContentLength refuses).
enum class ContentLengthState { Absent, Known, Invalid };
QZ_SYSTEM_EXPORT ContentLengthState LookupContentLength(const HeaderMap& headers, uint64_t& length);

// Every entry as "name: value" CR LF, in map order; an entry whose name or
// value holds CR, LF or NUL is left out and logged (Error).
QZ_SYSTEM_EXPORT void WriteHeaders(std::ostream& out, const HeaderMap& headers);
// Whether the name is present and its value, trimmed, equals `text` without
// regard to case.
QZ_SYSTEM_EXPORT bool HeaderValueEquals(const HeaderMap& headers, const std::string& name, const std::string& text);
// Without leading and trailing space, tab, CR and LF.
QZ_SYSTEM_EXPORT std::string TrimWhitespace(const std::string& text);
QZ_SYSTEM_EXPORT void TrimWhitespaceInPlace(std::string& text);

// Reason phrases and dates of the wire.
class QZ_SYSTEM_EXPORT HTTPCommon {
 public:
  HTTPCommon& operator=(const HTTPCommon&) { return *this; }

  // The fixed phrase of a known code, else "Return code <code>".
  static std::string GetReason(int code);
  // "Sun, 06 Nov 1994 08:49:37 GMT" of microseconds since the epoch.
  static std::string FormatTimeRFC822(int64_t time);
  // Any date form NSPR's parser accepts (a text naming no zone is GMT), in
  // microseconds. Logs "Could not parse time" and throws qz::ExceptionType
  // when it accepts none.
  static int64_t ParseTime(const std::string& text);
  // "YYYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)" (a missing zone is UTC; the
  // fraction is dropped), in microseconds. Fails as ParseTime does.
  static int64_t ParseTimeISO8601(const std::string& text);
  // Writes the body of one GET of `url` (at most `maxSize` bytes, within
  // `timeout` microseconds clamped to 1 s - 24 h) to `output` on the calling
  // thread: qz_http_common.cpp. Logs and throws qz::ExceptionType on failure.
  static void GetUrl(const UriParser& url, std::ostream& output, const HeaderMap& headers, int64_t timeout,
                     uint32_t maxSize);
};

// ---- Addresses and parameters

// An "http" or "https" URL (or a bare path). The fields are public and set by
// the constructor; copies share ipv4Address.
class QZ_SYSTEM_EXPORT HTTP_Address : public Address {
 public:
  // Throws qz::ExceptionType (logged) for a scheme other than exactly "http"
  // or "https" ("Unsupported URL scheme '{Scheme}'"), a port above 65535
  // ("Invalid URL port") or a text the URI parser refuses. Without a port the
  // port is 443 for "https", else 80; without a host, "0.0.0.0"; without a
  // path, "/".
  explicit HTTP_Address(const std::string& url);
  HTTP_Address(const HTTP_Address& other);
  HTTP_Address& operator=(const HTTP_Address&) = delete;

  std::string GetScheme() const { return uri.GetScheme(); }
  std::string GetHostname() const { return uri.GetHostname(); }
  // The port as written, 0 when none (the effective port is ipv4Address's).
  int32_t GetUriPort() const { return uri.GetUriPort(); }
  const std::string& GetPath() const { return path; }
  bool IsValid() const { return valid; }
  // Same host name (bytes) and same written port; false for null or another kind.
  bool IsSameHostPort(const Ptr<Address>& other) const;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // By ipv4Address, then path; the scheme takes no part.
  LessThanType LessThan(const NetAny& other) const override;
  // The URL text.
  std::string ToString() const override;

  Ptr<IPV4_Address> ipv4Address;
  bool valid = false;
  UriParser uri;
  std::string path;

 protected:
  ~HTTP_Address() override = default;
};

// One outgoing request's shape. Public fields, set by the user before the
// object is handed to a transport.
class QZ_SYSTEM_EXPORT HTTP_ConnectParameters : public ConnectParameters {
 public:
  HTTP_ConnectParameters();
  // Shares the counted fields, copies the headers.
  HTTP_ConnectParameters(const HTTP_ConnectParameters& other);
  HTTP_ConnectParameters& operator=(const HTTP_ConnectParameters&) = delete;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // By transportParameters, method (bytes), version, keepAlive, headers;
  // credentials take no part.
  LessThanType LessThan(const NetAny& other) const override;
  // "GET,1,0,0,,NULL": method, version, keepAlive, each header as
  // "name->value," (a lone "," when none), then the TCP parameters or "NULL".
  std::string ToString() const override;

  Ptr<IPV4_ConnectParameters> transportParameters;
  std::string method = "GET";
  int versionMajor = 1;
  int versionMinor = 0;
  // Whether the request may ride a kept connection (a request without any
  // parameters does too).
  bool keepAlive = false;
  Ptr<QZAuthenticationToken> credentials;
  // Extra request headers, set over the ones the client writes itself.
  HeaderMap headers;

 protected:
  ~HTTP_ConnectParameters() override = default;
};

class QZ_SYSTEM_EXPORT HTTP_ListenParameters : public ListenParameters {
 public:
  HTTP_ListenParameters();
  HTTP_ListenParameters(const HTTP_ListenParameters& other);
  HTTP_ListenParameters& operator=(const HTTP_ListenParameters&) = delete;

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  // By useTimeouts, allowKeepAlive, then transportParameters.
  LessThanType LessThan(const NetAny& other) const override;
  // "HTTP LISTEN: 1,1,NULL".
  std::string ToString() const override;

  Ptr<IPV4_ListenParameters> transportParameters;
  bool useTimeouts = true;
  bool allowKeepAlive = true;

 protected:
  ~HTTP_ListenParameters() override = default;
};

}  // namespace qz

namespace qzi {

class HTTPDPort;

// ---- Keep-alive cache

// What a kept connection may be reused for: the TCP address (address, port
// and the host name its certificate was checked against), whether it speaks
// TLS, and the credentials its requests carried. A request rides only a
// connection made for the same key.
class QZ_SYSTEM_EXPORT KeepAliveKey : public qz::Address {
 public:
  KeepAliveKey(qz::Ptr<qz::IPV4_Address> address, bool useSSL, const qz::QZAuthenticationToken* credentials);

  void* GetDerived() override { return this; }
  const void* GetDerived() const override { return this; }
  LessThanType LessThan(const qz::NetAny& other) const override;
  // "https://<address>" or "http://<address>", with "+credentials" when any.
  std::string ToString() const override;

 private:
  ~KeepAliveKey() override = default;

  qz::Ptr<qz::IPV4_Address> m_address;
  bool m_ssl;
  std::optional<std::string> m_user;
  std::optional<std::string> m_password;
  std::optional<std::string> m_secret;
};

// Watches one idle kept connection as its status listener, and lets it go at
// the first thing that happens on it.
class QZ_SYSTEM_EXPORT HTTPCachedClientConnection : public qz::ListenerTwin<qz::ConnectStatusListener>,
                                                    public qz::PtrTarget_MT {
 public:
  HTTPCachedClientConnection() = default;

  // Stores the connection, then becomes its status listener.
  void SetConnection(qz::Ptr<qz::Connection> connection);
  // The connection, or null once taken or dropped. Thread-safe.
  qz::Ptr<qz::Connection> GetConnection();
  // Takes the connection out (null afterwards). Thread-safe.
  qz::Ptr<qz::Connection> TakeConnection();
  // Stops listening and releases the connection.
  void Drop();

  void DataReady() override { Drop(); }
  void WriteErrorReport(const qz::NetFailureStatus&) override { Drop(); }
  void ReadErrorReport(const qz::NetFailureStatus&) override { Drop(); }
  void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectStatusListener>*) override { Drop(); }

 private:
  ~HTTPCachedClientConnection() override;

  qz::SpinLock m_lock;
  qz::Ptr<qz::Connection> m_connection;  // under m_lock
};

// Idle TCP connections of finished requests, by key, oldest first. No lock
// of its own: Put, Take and Clear run on the transport's event thread.
class QZ_SYSTEM_EXPORT KeepAliveCache : public qz::PtrTarget_MT {
 public:
  using Clock = int64_t (*)();
  static constexpr size_t kMaxPerAddress = 5;
  static constexpr unsigned int kMaxUses = 100;
  static constexpr int64_t kMaxIdle = 60000000;  // microseconds
  // Properties of a kept connection: how often it was put in (unsigned int)
  // and when last (long long, microseconds).
  static const std::string TIMES_USED;
  static const std::string LAST_USED;

  // `clock` gives microseconds (qz::QZ_Now when null).
  explicit KeepAliveCache(Clock clock = nullptr);
  KeepAliveCache(const KeepAliveCache&) = delete;
  KeepAliveCache& operator=(const KeepAliveCache&) = delete;

  // Keeps the connection (it gets a watcher as its status listener); the
  // sixth connection of a key pushes the oldest out.
  void Put(qz::Ptr<qz::Address> key, qz::Ptr<qz::Connection> connection);
  // The oldest usable connection of the key (put fewer than 100 times, idle
  // at most 60 s, nothing seen while idle), removed; null when none. Those
  // found unusable are released.
  qz::Ptr<qz::Connection> Take(const qz::Ptr<qz::Address>& key);
  // Drops every connection.
  void Clear();
  size_t GetEntryCount(const qz::Ptr<qz::Address>& key) const;

 private:
  ~KeepAliveCache() override;

  struct KeyLess {
    bool operator()(const qz::Ptr<qz::Address>& a, const qz::Ptr<qz::Address>& b) const;
  };
  using Queue = std::deque<qz::Ptr<HTTPCachedClientConnection>>;

  Clock m_clock;
  std::map<qz::Ptr<qz::Address>, Queue, KeyLess> m_entries;
};

// ---- Connections

// Holds the connection underneath (null once given away).
class QZ_SYSTEM_EXPORT ConnectionHolder : public qz::Connection {
 public:
  explicit ConnectionHolder(qz::Ptr<qz::Connection> connection) : m_held(std::move(connection)) {}
  // The held connection's transport, null when none is held.
  qz::Ptr<qz::NetBase> GetNetBase() override { return m_held ? m_held->GetNetBase() : qz::Ptr<qz::NetBase>(); }

 protected:
  ~ConnectionHolder() override = default;
  qz::Ptr<qz::Connection> m_held;
};

// What the user of one HTTP exchange holds: publishes the incoming head as
// properties (keys of qz::HTTPKeys), delivers the body through Receive (the
// bytes that came with the head first, never past "Content-Length"), passes
// the TCP connection's status events on and replays to a late listener what
// already happened. Event thread only.
class QZ_SYSTEM_EXPORT Connection_HTTPBase : public ConnectionWithProperties<ConnectionHolder>,
                                             public qz::NotifierTwin<qz::ConnectStatusListener>,
                                             public qz::ListenerTwin<qz::ConnectStatusListener>,
                                             public qz::HTTPKeys {
 public:
  using UserSide = qz::NotifierTwin<qz::ConnectStatusListener>;
  using TcpSide = qz::ListenerTwin<qz::ConnectStatusListener>;

  Connection_HTTPBase(qz::Ptr<qz::NetBuffer> leftover, qz::Ptr<qz::NetBuffer> outgoingHead,
                      qz::Ptr<qz::Connection> connection);

  // Appends at most `max` body bytes; 0 when none are waiting. At the end of
  // the body (or on a read failure) the next Receive that yields nothing tells
  // the listener ReadErrorReport and unlinks it. Throws what the TCP
  // connection's Receive throws.
  unsigned long Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) override;
  // Links the listener and replays the head, then the end, when already known.
  void SetStatusListener(qz::ListenerTwin<qz::ConnectStatusListener>* listener) override;
  qz::Ptr<qz::Address> GetRemoteAddress() override { return m_remote; }
  qz::Ptr<qz::Address> GetLocalAddress() override { return m_local; }
  qz::Ptr<qz::QZAccessControlContext> GetAccessControlContext() override { return m_access; }
  void PropertiesChanged() override;
  virtual void Activate() {}
  // The property holding the head's HeaderMap.
  virtual const std::string& GetHeadersKey() const = 0;
  virtual void OnBodyComplete() {}
  // Body bytes announced by the head and not yet delivered by Receive; false
  // when the head announced no usable length.
  bool GetUnreadBody(uint64_t& remaining);

  // From the TCP connection.
  void DataReady() override;
  void ValuesChanged() override;
  void ValuesFinalized() override;
  void WriteErrorReport(const qz::NetFailureStatus& status) override;
  void ReadErrorReport(const qz::NetFailureStatus& status) override;
  // The user's listener went.
  void OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectStatusListener>*) override;

  // Set by whoever reads the head.
  void SetEndOfBody() { m_end_of_body = true; }
  void SetReadError() { m_read_error = true; }
  bool IsEndOfBody() const { return m_end_of_body; }
  bool HasReadError() const { return m_read_error; }
  void SetHeadReceived(const qz::HeaderMap& headers) {
    m_headers = headers;
    m_head_received = true;
  }
  bool IsHeadReceived() const { return m_head_received; }
  const qz::HeaderMap& GetHeaders() const { return m_headers; }
  // Passes a report on to the user's listener and unlinks it.
  void ReportRead(const qz::NetFailureStatus& status);

 protected:
  ~Connection_HTTPBase() override;

  qz::Ptr<qz::NetBuffer> m_leftover;
  qz::Ptr<qz::NetBuffer> m_outgoing_head;

 private:
  void ReadContentLength();
  qz::ConnectStatusListener* User() const;

  bool m_end_of_body = false;
  bool m_read_error = false;
  const qz::NetFailureStatus* m_read_status = &qz::NetFailureStatus::s_StatusNoStatus;
  bool m_head_received = false;
  qz::HeaderMap m_headers;
  bool m_length_checked = false;
  bool m_length_known = false;
  uint64_t m_remaining = 0;
  qz::Ptr<qz::Address> m_remote;
  qz::Ptr<qz::Address> m_local;
  qz::Ptr<qz::QZAccessControlContext> m_access;
};

// The client end: made by the request when its TCP connection is up; the
// response head is published into it later.
class QZ_SYSTEM_EXPORT Connection_HTTPClient : public Connection_HTTPBase {
 public:
  // `key` is where the TCP connection goes back into `cache` after a complete
  // response that asked to keep it.
  Connection_HTTPClient(qz::Ptr<qz::NetBuffer> leftover, qz::Ptr<qz::Connection> connection,
                        qz::Ptr<qz::Address> key, qz::Ptr<KeepAliveCache> cache);

  // With no TCP connection held, tells the notifier 0 bytes at once.
  void Send(qz::Ptr<const qz::NetBufferNotifier> notifier) override;
  // 0, buffer untouched, until the head is in.
  unsigned long Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) override;
  const std::string& GetHeadersKey() const override { return RSP_HEADERS; }
  // Hands the TCP connection to the cache once, when the response said
  // "Connection: Keep-Alive".
  void OnBodyComplete() override;

 private:
  ~Connection_HTTPClient() override = default;

  qz::Ptr<qz::Address> m_key;
  qz::Ptr<KeepAliveCache> m_cache;
};

// ---- Transport

// HTTP/1.0 over the stack's TCP transport, made by the selector for HTTP
// addresses. Takes no lock: event thread, like the transport below it
// (WakeUp and IsEventThread are forwarded to it).
class QZ_SYSTEM_EXPORT NetBase_HTTP : public qz::NetBase {
 public:
  // Reads "ClientID" from "Velmor/Networking" (empty: none is sent).
  NetBase_HTTP();
  ~NetBase_HTTP() override;

  // Stops every listening port, drops the kept connections and starts a
  // new, empty cache.
  void Shutdown() override;
  void Restart() override { Shutdown(); }
  void WakeUp() override;
  void AttachToSelector(qz::NetBase* selector, RouteTable& routes, bool& takesControl) override;
  // One request: the listener hears Established with a Connection_HTTPClient
  // whose head is already queued, or Failure. Invalid addresses and
  // parameters, and a kept connection, are told before Connect returns.
  void Connect(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
               qz::Ptr<qz::ConnectParameters> parameters) override;
  // Registers a service under the address's path on the port of its IPv4
  // address (one TCP listen per address and port, shared by its services).
  // The listener hears Failure (the address is not an HTTP address, the
  // parameters are not HTTP listen parameters, the path is taken), or
  // Established once per request routed to it, with a Connection_HTTPServer.
  // It stops listening when it unlinks.
  void Listen(qz::ListenerTwin<qz::ConnectListener>* listener, qz::Ptr<qz::Address> address,
              qz::Ptr<qz::ListenParameters> parameters) override;
  using qz::NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>*, long long, long long) override {}
  void ConsumeEvents() override {}
  bool IsEventThread() override;

  qz::Ptr<qz::NetBuffer> GetBuffer();
  const qz::Ptr<KeepAliveCache>& GetKeepAliveCache() const { return m_cache; }
  // The "X-QZ-ClientID" sent with each request; empty sends none.
  void SetClientId(const std::string& clientId) { m_client_id = clientId; }
  // Test seam: the transport below, when not attached to a selector.
  void SetSelector(qz::NetBase* selector) { m_selector = selector; }
  qz::NetBase* GetSelector() const { return m_selector; }

  // Listening ports by (numeric IPv4 address, TCP port). The table does not
  // own them: each port leaves it when destroyed.
  using PortKey = std::pair<uint32_t, uint16_t>;
  static PortKey KeyOf(const qz::IPV4_Address& address) { return {address.GetAddress(), address.GetPort()}; }
  HTTPDPort* FindPort(const PortKey& key) const;
  void AddPort(const PortKey& key, HTTPDPort* port) { m_ports[key] = port; }
  void RemovePort(const PortKey& key, const HTTPDPort* port);
  size_t GetPortCount() const { return m_ports.size(); }

 private:
  void StopPorts();

  // A password or shared secret in `headers` going over plain TCP to an
  // address that is not loopback: one Warning per destination.
  void WarnOfPlainSecret(const qz::IPV4_Address& address, const qz::HeaderMap& headers);

  qz::NetBase* m_selector = nullptr;
  qz::Ptr<qz::NetBufferPool> m_pool;
  qz::Ptr<KeepAliveCache> m_cache;
  std::string m_client_id;
  std::set<std::string> m_warned;
  std::map<PortKey, HTTPDPort*> m_ports;
};

// ---- Client requests

class QZ_SYSTEM_EXPORT HTTPRequestOutBase {
 public:
  virtual void OnConnectTwinUnlink() = 0;
  virtual void OnStatusTwinUnlink() = 0;

 protected:
  virtual ~HTTPRequestOutBase() = default;
};

class QZ_SYSTEM_EXPORT HTTPRequestOutConnectListener : public virtual HTTPRequestOutBase,
                                                       public qz::ListenerTwin<qz::ConnectListener> {
 public:
  void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectListener>*) override { OnConnectTwinUnlink(); }
};

class QZ_SYSTEM_EXPORT HTTPRequestOutConnectStatusListener : public virtual HTTPRequestOutBase,
                                                             public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectStatusListener>*) override { OnStatusTwinUnlink(); }
};

// One request from Connect until its response head is handed to the client
// connection (or it fails). It keeps itself alive through three references,
// each dropped when the matching link breaks: to the caller, to the TCP
// transport's connect notifier, to the TCP connection's status notifier.
class QZ_SYSTEM_EXPORT HTTPRequestOut : public qz::NotifierTwin<qz::ConnectListener>,
                                        public HTTPRequestOutConnectListener,
                                        public HTTPRequestOutConnectStatusListener,
                                        public qz::PtrTarget_MT,
                                        public qz::HTTPKeys {
 public:
  using Caller = qz::NotifierTwin<qz::ConnectListener>;
  // A response head may be at most this long.
  static constexpr uint32_t kMaxHeadLength = 10240;

  explicit HTTPRequestOut(NetBase_HTTP& transport);

  // Fills method, version, path and the request headers.
  void Prepare(qz::Ptr<qz::HTTP_Address> address, qz::Ptr<qz::ConnectParameters> parameters,
               const std::string& clientId);
  // Starts: a kept connection (when `mayReuse`) or a TCP connect through `selector`.
  void Start(qz::NetBase* selector, qz::Ptr<qz::IPV4_ConnectParameters> tcpParameters, bool mayReuse,
             qz::Ptr<qz::Address> cacheKey);
  // The request head as it goes on the wire.
  std::string HeadText() const;

  // qz::ConnectListener, from the TCP transport.
  void Established(qz::Ptr<qz::Connection> connection) override;
  void Failure(const qz::NetFailureStatus& status) override;
  // qz::ConnectStatusListener, from the TCP connection.
  void DataReady() override;
  void WriteErrorReport(const qz::NetFailureStatus& status) override;
  void ReadErrorReport(const qz::NetFailureStatus& status) override;
  void OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectListener>*) override;
  void OnConnectTwinUnlink() override;
  void OnStatusTwinUnlink() override;

  // Tells the caller (when linked) and logs.
  void OnConnectFailure(const qz::NetFailureStatus& status);
  // Fails a prepared request that never started.
  void FailBeforeStart(const qz::NetFailureStatus& status);

  const std::string& GetMethod() const { return m_method; }
  const std::string& GetPath() const { return m_path; }
  const qz::HeaderMap& GetHeaders() const { return m_headers; }

 private:
  ~HTTPRequestOut() override;

  void ReadResponseHead();
  void ParseResponseHead(bool end);
  void Fail(const qz::NetFailureStatus& status);
  void UnlinkAll();
  std::string Destination() const;

  qz::Ptr<HTTPRequestOut> m_self_until_done;
  qz::Ptr<HTTPRequestOut> m_self_while_caller_linked;
  qz::Ptr<HTTPRequestOut> m_self_while_reading;
  qz::Ptr<qz::HTTP_Address> m_address;
  qz::Ptr<qz::IPV4_Address> m_tcp_address;
  qz::Ptr<qz::Address> m_cache_key;
  qz::Ptr<qz::ConnectParameters> m_parameters;
  qz::Ptr<qz::Connection> m_connection;
  qz::Ptr<Connection_HTTPClient> m_client;
  qz::Ptr<qz::NetBuffer> m_response;
  qz::Ptr<qz::NetBuffer> m_request;
  qz::Ptr<KeepAliveCache> m_cache;
  bool m_busy = false;
  std::string m_method = "GET";
  int m_version_major = 1;
  int m_version_minor = 0;
  std::string m_path = "/";
  qz::HeaderMap m_headers;
  int m_connection_number = 0;
};

}  // namespace qzi

#endif
