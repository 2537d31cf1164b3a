#ifndef QZ_SYSTEM_QZ_NETBASE_HTTP_SERVER_H
#define QZ_SYSTEM_QZ_NETBASE_HTTP_SERVER_H

// The serving half of the HTTP transport: one TCP listening port per address
// shared by the services listening there (routed by URL path), the reader of
// incoming request heads, and the connection a service answers through.
//
// Nothing here takes a lock: everything runs on the transport's event thread,
// as the TCP transport's callbacks do. Reference counts are atomic.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "qz_system/qz_netbase_http.h"

namespace qzi {

class HTTPContext;
class HTTPRequestIn;

// One listening IPv4 address and TCP port of the HTTP transport, shared by
// every service listening there. Lives while a service, a request reader or a
// server connection holds it; its transport's table does not own it.
class QZ_SYSTEM_EXPORT HTTPDPort : public qz::ListenerTwin<qz::ConnectListener>, public qz::PtrTarget_MT {
 public:
  HTTPDPort(qz::Ptr<NetBase_HTTP> owner, qz::Ptr<qz::IPV4_Address> address);

  // The TCP transport accepted a connection: Accept(connection, null), unless
  // the port already has MaxConnectionsPerPort open ones (then the new one is
  // let go at once, which closes it).
  void Established(qz::Ptr<qz::Connection> connection) override;
  // Starts a request reader on the connection; `buffer`, when given, holds
  // bytes already read from it (a kept connection handed back), of which the
  // first `skip` bytes that come (the unread rest of the last request's
  // body) are dropped. A hand-back from within a request that was itself
  // handed back starts its reader from the event loop a little later, so
  // pipelined requests cannot nest calls without bound.
  void Accept(qz::Ptr<qz::Connection> connection, qz::Ptr<qz::NetBuffer> buffer, uint64_t skip = 0);
  // Routes a parsed request to its service, or answers 404.
  void Dispatch(HTTPRequestIn& request);
  // The TCP listen failed: logs (unless the status says nothing) and stops.
  void Failure(const qz::NetFailureStatus& status) override;
  void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectListener>*) override;
  // Ends every service (their listeners are unlinked, not told Failure) and
  // every waiting request of the port, and stops listening.
  void Stop();

  // The service whose path is the greatest registered one not above `path`
  // and a prefix of it; null when none.
  HTTPContext* Find(const std::string& path) const;
  // False when the path is taken.
  bool AddContext(const std::string& path, HTTPContext* context);
  void RemoveContext(const std::string& path, HTTPContext* context);
  // Reader list, kept by the readers themselves.
  std::list<HTTPRequestIn*>::iterator AddRequest(HTTPRequestIn* request);
  void RemoveRequest(std::list<HTTPRequestIn*>::iterator position);
  // Starts the deadline sweep when it is not running: every fifth of the
  // head deadline (10 ms at least), readers whose head is overdue are ended.
  // One timer per port rather than one per request.
  void WatchDeadlines();
  void SweepDeadlines();
  // Connections held by this port's readers and server connections.
  void CountConnection(int delta) { m_open += delta; }
  int GetOpenConnections() const { return m_open; }

  NetBase_HTTP& GetOwner() const { return *m_owner; }
  const qz::Ptr<qz::IPV4_Address>& GetAddress() const { return m_address; }

 private:
  ~HTTPDPort() override;

  qz::Ptr<NetBase_HTTP> m_owner;
  qz::Ptr<qz::IPV4_Address> m_address;
  std::map<std::string, HTTPContext*, std::greater<std::string>> m_contexts;
  std::list<HTTPRequestIn*> m_requests;
  int m_open = 0;

  void StartDeferred();

  // A timer of the port that runs one of its operations.
  class Timer : public qz::ListenerTwin<qz::TimerListener> {
   public:
    Timer(HTTPDPort& owner, void (HTTPDPort::*call)()) : m_owner(owner), m_call(call) {}
    void TimerNotify() override { (m_owner.*m_call)(); }

   private:
    HTTPDPort& m_owner;
    void (HTTPDPort::*m_call)();
  };
  int m_accept_depth = 0;
  std::vector<qz::Ptr<HTTPRequestIn>> m_deferred;
  Timer m_sweep{*this, &HTTPDPort::SweepDeadlines};
  Timer m_kick{*this, &HTTPDPort::StartDeferred};
};

// One listening service: the twin of the service's listener. Owns itself
// while the service listens, and its port.
class QZ_SYSTEM_EXPORT HTTPContext : public qz::NotifierTwin<qz::ConnectListener>, public qz::PtrTarget_MT {
 public:
  explicit HTTPContext(qz::Ptr<qz::HTTP_ListenParameters> parameters) : m_parameters(std::move(parameters)) {}

  // Logs "Could not create context" and tells the listener Failure.
  void NotifyFailure(const qz::NetFailureStatus& status, const qz::Ptr<qz::Address>& address);
  // The port stops: logs and unlinks the service's listener.
  void Remove();
  // Hands a server connection to the service (dropped when none listens).
  void Deliver(qz::Ptr<qz::Connection> connection);
  // The service stopped listening: drops the self reference.
  void OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectListener>*) override;

  void Register(qz::Ptr<qz::HTTP_Address> address) {
    m_address = std::move(address);
    m_self = this;
  }
  void SetPort(qz::Ptr<HTTPDPort> port) { m_port = std::move(port); }
  const qz::Ptr<qz::HTTP_ListenParameters>& GetListenParameters() const { return m_parameters; }

 private:
  ~HTTPContext() override;
  std::string AddressText() const { return m_address ? m_address->ToString() : std::string(); }

  qz::Ptr<qz::HTTP_Address> m_address;
  qz::Ptr<HTTPDPort> m_port;
  qz::Ptr<HTTPContext> m_self;
  qz::Ptr<qz::HTTP_ListenParameters> m_parameters;
};

// The head of one incoming request, handed from its reader to its server
// connection.
struct QZ_SYSTEM_EXPORT HTTPRequestInData : public qz::PtrTarget_MT {
  std::string method;
  std::string path;  // percent-decoded
  int32_t versionMajor = -1;
  int32_t versionMinor = -1;
  bool keepAlive = false;
  qz::HeaderMap headers;
  std::string headerText;  // request line through the empty line, as received
  std::string username;
  int32_t hasContentLength = 0;
  uint64_t contentLength = 0;
  // The body length the head announced (also of a GET, whose body nobody
  // reads): what a kept connection skips of it before the next request.
  bool bodyLengthKnown = false;
  uint64_t bodyLength = 0;
};

// Waits on one connection of a port until a request head is complete, then
// checks it, refuses what is not served (a short error response, then the
// connection is let go), fills the connection's access-control context and
// has the port route it. Keeps itself alive while it waits.
class QZ_SYSTEM_EXPORT HTTPRequestIn : public qz::ListenerTwin<qz::ConnectStatusListener>,
                                       public qz::HTTPKeys,
                                       public qz::PtrTarget_MT {
 public:
  // A head may hold at most this many bytes less one.
  static constexpr uint32_t kHeadLimit = 10241;

  HTTPRequestIn(qz::Ptr<HTTPDPort> port, qz::Ptr<qz::Connection> connection, qz::Ptr<qz::NetBuffer> readBuffer,
                qz::Ptr<qz::NetBuffer> writeBuffer);

  // Puts the reader in its port's list (whose sweep ends it when its head is
  // overdue) and reads what is already there. Called once by the port.
  void Start();
  void DataReady() override { ReadHead(); }
  void ReadErrorReport(const qz::NetFailureStatus& status) override;
  void OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectStatusListener>*) override;
  // Sends "HTTP/1.0 <code> <reason>" with "Connection: close" and a "Date"
  // (nothing when code is -1), then lets go of the connection.
  void Abort(int32_t code, const std::string& reason);
  // The head took too long.
  void OnHeadDeadline();

  bool IsWaiting() const { return static_cast<bool>(m_self); }
  // When the reader started waiting (microseconds).
  int64_t GetStarted() const { return m_started; }
  const qz::Ptr<qz::Connection>& GetConnection() const { return m_connection; }
  const qz::Ptr<HTTPRequestInData>& GetData() const { return m_data; }
  const qz::Ptr<qz::NetBuffer>& GetReadBuffer() const { return m_read; }
  const qz::Ptr<qz::NetBuffer>& GetWriteBuffer() const { return m_write; }
  int32_t GetConnectionNumber() const { return m_connection_number; }
  const std::string& GetClientId() const { return m_client_id; }
  void MarkNotInList() { m_in_list = false; }
  void SetSkip(uint64_t skip) { m_skip = skip; }

 private:
  ~HTTPRequestIn() override;

  void ReadHead();
  void Parse();
  // What the credential headers give: per request, never kept from the last.
  void FillAccessContext(const qz::HeaderMap& headers, const std::string& path);

  qz::Ptr<HTTPDPort> m_port;
  qz::Ptr<qz::Connection> m_connection;
  qz::Ptr<qz::NetBuffer> m_read;
  qz::Ptr<qz::NetBuffer> m_write;
  int32_t m_connection_number = 0;
  bool m_has_connection_number = false;
  std::string m_client_id;
  bool m_in_list = false;
  std::list<HTTPRequestIn*>::iterator m_position;
  qz::Ptr<HTTPRequestInData> m_data;
  qz::Ptr<HTTPRequestIn> m_self;
  bool m_busy = false;
  uint64_t m_skip = 0;
  int64_t m_started = 0;
};

// What a service answers one request through. The request is in the
// properties (REQ_* keys of qz::HTTPKeys) and Receive; the response is set as
// RSP_* properties before the first Send, which writes the HTTP/1.0 head.
// A response that reaches its Content-Length on a kept connection gives the
// TCP connection back to the port for the next request. Event thread only.
class QZ_SYSTEM_EXPORT Connection_HTTPServer : public Connection_HTTPBase {
 public:
  Connection_HTTPServer(HTTPRequestIn& request, qz::Ptr<HTTPDPort> port);

  // Without a TCP connection (handed back or gone) tells the notifier 0 at
  // once. Never sends past the response's Content-Length: the part up to it
  // is sent, an Error logged, and the connection closed.
  void Send(qz::Ptr<const qz::NetBufferNotifier> notifier) override;
  // A GET has no body: the first Receive tells the end at once (what
  // follows its head is the next request, kept for the next reader).
  unsigned long Receive(qz::Ptr<qz::NetBuffer> buffer, const unsigned long& max) override;
  // Becomes the TCP connection's status listener.
  void Activate() override;
  const std::string& GetHeadersKey() const override { return REQ_HEADERS; }

  int32_t GetStatusCode() const { return m_status_code; }
  bool IsKeepAlive() const { return m_keep_alive; }

 private:
  ~Connection_HTTPServer() override;

  void WriteHead();
  // Gives the TCP connection and what was read past this request back to
  // the port; false (nothing given) when the rest of the body cannot be skipped.
  bool HandBack();
  void DropConnection();

  bool m_head_written = false;
  uint64_t m_bytes_sent = 0;
  uint64_t m_content_length = 0;
  uint64_t m_body_bytes_sent = 0;
  bool m_has_content_length = false;
  bool m_keep_alive = false;
  int32_t m_status_code = 0;
  std::string m_reason;
  std::string m_local_text;
  std::string m_remote_text;
  qz::Ptr<HTTPRequestInData> m_request;
  int32_t m_connection_number = 0;
  std::string m_client_id;
  qz::Ptr<HTTPDPort> m_port;
  bool m_counted = false;
};

}  // namespace qzi

#endif
