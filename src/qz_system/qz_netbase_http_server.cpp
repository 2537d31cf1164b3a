#include "qz_system/qz_netbase_http_server.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"

namespace qzi {

using qz::NetFailureStatus;
using qz::Ptr;

namespace {

const char* const kNoTimeout = "_NO_TIMEOUT";
// Readers started inside one another (a kept connection handed back while
// the previous request on it is still being dispatched) before the next one
// waits for the event loop.
constexpr int kMaxAcceptDepth = 8;

std::string AddressText(const Ptr<qz::Address>& address) { return address ? address->ToString() : "UNKNOWN"; }

// A path a service may be asked for: no control bytes, no "." or ".."
// segment and no empty segment (a trailing "/" is allowed), so that what the
// service sees cannot name something above or beside it.
bool IsServablePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (segment == "." || segment == "..") return false;
    if (segment.empty() && end != path.size()) return false;
    start = end + 1;
  }
  return true;
}

// Header names are tokens: the parser lets bytes through (a NUL among them)
// that would make one name read as another.
bool IsTokenName(const std::string& name) {
  static const std::string_view kSeparators("()<>@,;:\\\"/[]?={}");
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || kSeparators.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

std::string HeaderValue(const qz::HeaderMap& headers, const std::string& name) {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

void SetNoTimeout(qz::Connection& connection, bool off) {
  connection.SetProperty(kNoTimeout, qz::NetAnyWrapper<bool>::Create(off), false);
}

}  // namespace

// ---- Transport

HTTPDPort* NetBase_HTTP::FindPort(const PortKey& key) const {
  auto found = m_ports.find(key);
  return found == m_ports.end() ? nullptr : found->second;
}

void NetBase_HTTP::RemovePort(const PortKey& key, const HTTPDPort* port) {
  auto found = m_ports.find(key);
  if (found != m_ports.end() && found->second == port) m_ports.erase(found);
}

void NetBase_HTTP::StopPorts() {
  // A port may go while it stops: walk a counted snapshot.
  std::vector<Ptr<HTTPDPort>> ports;
  for (const auto& entry : m_ports) ports.emplace_back(entry.second);
  for (const Ptr<HTTPDPort>& port : ports) {
    if (port->IsLinked()) port->Unlink();
  }
}

void NetBase_HTTP::Listen(qz::ListenerTwin<qz::ConnectListener>* listener, Ptr<qz::Address> address,
                          Ptr<qz::ListenParameters> parameters) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "HTTP Service requested", Info) { log["address"] = address ? address->ToString() : "NULL"; }
  Ptr<qz::HTTP_ListenParameters> httpParameters;
  if (parameters) httpParameters = qz::NetAnyCast<qz::HTTP_ListenParameters>(parameters.Get());
  Ptr<HTTPContext> context(new HTTPContext(httpParameters));
  context->Link(listener);
  Ptr<qz::HTTP_Address> http = qz::NetAnyCast<qz::HTTP_Address>(address.Get());
  if (!http || !http->ipv4Address) {
    context->NotifyFailure(NetFailureStatus::s_InvalidAddress, address);
    return;
  }
  context->Register(http);
  if (parameters && !httpParameters) {
    context->NotifyFailure(NetFailureStatus::s_InvalidParameters, address);
    return;
  }
  Ptr<qz::IPV4_ListenParameters> tcpParameters;
  if (httpParameters && httpParameters->transportParameters) {
    tcpParameters = new qz::IPV4_ListenParameters(*httpParameters->transportParameters);
  }
  if (http->GetScheme() == "https") {
    if (!tcpParameters) tcpParameters = new qz::IPV4_ListenParameters();
    tcpParameters->useSSL = true;
  }
  const PortKey key = KeyOf(*http->ipv4Address);
  Ptr<qz::IPV4_Address> tcpAddress(new qz::IPV4_Address(*http->ipv4Address));
  Ptr<HTTPDPort> port(FindPort(key));
  const bool fresh = !port;
  if (fresh) {
    port = new HTTPDPort(Ptr<NetBase_HTTP>(this), tcpAddress);
    AddPort(key, port.Get());
  }
  if (!port->AddContext(http->GetPath(), context.Get())) {
    context->NotifyFailure(NetFailureStatus::s_AddressBusy, address);
    return;
  }
  context->SetPort(port);
  if (!fresh) return;
  if (m_selector == nullptr) {
    port->Failure(NetFailureStatus::s_InternalError);
    return;
  }
  m_selector->Listen(port.Get(), Ptr<qz::Address>(new qz::IPV4_Address(*tcpAddress)), tcpParameters);
}

// ---- Ports

HTTPDPort::HTTPDPort(Ptr<NetBase_HTTP> owner, Ptr<qz::IPV4_Address> address)
    : m_owner(std::move(owner)), m_address(std::move(address)) {}

HTTPDPort::~HTTPDPort() { m_owner->RemovePort(NetBase_HTTP::KeyOf(*m_address), this); }

void HTTPDPort::Established(Ptr<qz::Connection> connection) {
  const unsigned int cap = qz::NetBase::m_max_connections_per_port;
  if (cap != 0 && m_open >= static_cast<int>(cap)) {
    // Let go at once, which closes it: a flood of idle connections must not
    // take the port from the requests that come.
    QZ_LOG(nullptr, "Too many connections on HTTP port: new connection closed", Debug) {
      log["address"] = m_address->ToString();
      log["open"] = std::to_string(m_open);
    }
    return;
  }
  Accept(std::move(connection), Ptr<qz::NetBuffer>());
}

void HTTPDPort::Accept(Ptr<qz::Connection> connection, Ptr<qz::NetBuffer> buffer, uint64_t skip) {
  Ptr<HTTPDPort> hold(this);
  SetNoTimeout(*connection, false);
  if (!buffer) buffer = m_owner->GetBuffer();
  Ptr<HTTPRequestIn> request(new HTTPRequestIn(this, connection, buffer, m_owner->GetBuffer()));
  request->SetSkip(skip);
  connection->SetStatusListener(request.Get());
  if (!request->IsWaiting()) return;
  if (m_accept_depth >= kMaxAcceptDepth) {
    m_deferred.push_back(request);
    qz::NetBase* selector = m_owner->GetSelector();
    if (!m_kick.IsLinked() && selector != nullptr) selector->StartTimer(&m_kick, 1, 0);
    return;
  }
  ++m_accept_depth;
  request->Start();
  --m_accept_depth;
}

void HTTPDPort::StartDeferred() {
  Ptr<HTTPDPort> hold(this);
  m_kick.Unlink();
  std::vector<Ptr<HTTPRequestIn>> deferred = std::move(m_deferred);
  m_deferred.clear();
  for (const Ptr<HTTPRequestIn>& request : deferred) {
    if (!request->IsWaiting()) continue;
    ++m_accept_depth;
    request->Start();
    --m_accept_depth;
  }
}

HTTPContext* HTTPDPort::Find(const std::string& path) const {
  // Descending order: the first entry not above the path is the greatest
  // registered path not above it. Shorter paths are not tried after it.
  auto found = m_contexts.lower_bound(path);
  if (found == m_contexts.end() || path.compare(0, found->first.size(), found->first) != 0) return nullptr;
  return found->second;
}

bool HTTPDPort::AddContext(const std::string& path, HTTPContext* context) {
  return m_contexts.emplace(path, context).second;
}

void HTTPDPort::RemoveContext(const std::string& path, HTTPContext* context) {
  auto found = m_contexts.find(path);
  if (found != m_contexts.end() && found->second == context) m_contexts.erase(found);
}

std::list<HTTPRequestIn*>::iterator HTTPDPort::AddRequest(HTTPRequestIn* request) {
  m_requests.push_front(request);
  return m_requests.begin();
}

void HTTPDPort::WatchDeadlines() {
  if (m_sweep.IsLinked()) return;
  qz::NetBase* selector = m_owner->GetSelector();
  if (selector == nullptr) return;
  const long long period = std::max<long long>(10000, qz::NetBase::m_request_head_timeout_ms * 200LL);
  selector->StartTimer(&m_sweep, period, period);
}

void HTTPDPort::SweepDeadlines() {
  Ptr<HTTPDPort> hold(this);
  if (m_requests.empty()) {
    // Nobody waits: the timer rests until the next reader.
    m_sweep.Unlink();
    return;
  }
  const int64_t due = qz::QZ_Now() - qz::NetBase::m_request_head_timeout_ms * 1000LL;
  std::vector<Ptr<HTTPRequestIn>> overdue;
  for (HTTPRequestIn* request : m_requests) {
    if (request->IsWaiting() && request->GetStarted() <= due) overdue.emplace_back(request);
  }
  for (const Ptr<HTTPRequestIn>& request : overdue) request->OnHeadDeadline();
}

void HTTPDPort::RemoveRequest(std::list<HTTPRequestIn*>::iterator position) { m_requests.erase(position); }

void HTTPDPort::Dispatch(HTTPRequestIn& request) {
  Ptr<HTTPDPort> hold(this);
  HTTPRequestInData& data = *request.GetData();
  Ptr<HTTPContext> context(Find(data.path));
  if (!context) {
    request.Abort(404, "Not found");
    return;
  }
  const Ptr<qz::HTTP_ListenParameters>& parameters = context->GetListenParameters();
  if (request.GetConnection() && parameters) {
    if (!parameters->useTimeouts) {
      if (data.method == "GET") {
        SetNoTimeout(*request.GetConnection(), true);
      } else if (data.hasContentLength == 0) {
        SetNoTimeout(*request.GetConnection(), true);
        data.keepAlive = false;
      }
    }
    if (!parameters->allowKeepAlive) data.keepAlive = false;
  }
  Ptr<Connection_HTTPServer> server(new Connection_HTTPServer(request, this));
  server->Activate();
  context->Deliver(Ptr<qz::Connection>(server.Get()));
}

void HTTPDPort::Failure(const NetFailureStatus& status) {
  QZ_TRACE_FUNCTION(this);
  if (status != NetFailureStatus::s_StatusNoStatus && status != NetFailureStatus::s_OperationComplete) {
    QZ_LOG(nullptr, "Failed to listen on HTTP port", Error) {
      log["address"] = m_address->ToString();
      log["error"] = status.GetText();
    }
  }
  Stop();
}

void HTTPDPort::OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectListener>*) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "HTTP port released", Info) { log["address"] = m_address->ToString(); }
  Stop();
}

void HTTPDPort::Stop() {
  Ptr<HTTPDPort> hold(this);
  std::vector<Ptr<HTTPContext>> contexts;
  for (const auto& entry : m_contexts) contexts.emplace_back(entry.second);
  for (const Ptr<HTTPContext>& context : contexts) context->Remove();
  contexts.clear();
  m_contexts.clear();
  std::vector<Ptr<HTTPRequestIn>> requests;
  for (HTTPRequestIn* request : m_requests) {
    request->MarkNotInList();
    requests.emplace_back(request);
  }
  m_requests.clear();
  for (const Ptr<HTTPRequestIn>& request : requests) request->Abort(-1, std::string());
  for (const Ptr<HTTPRequestIn>& request : std::exchange(m_deferred, {})) request->Abort(-1, std::string());
  m_kick.Unlink();
  m_sweep.Unlink();
  if (IsLinked()) Unlink();
}

// ---- Services

HTTPContext::~HTTPContext() {
  if (m_port && m_address) m_port->RemoveContext(m_address->GetPath(), this);
}

void HTTPContext::NotifyFailure(const NetFailureStatus& status, const Ptr<qz::Address>& address) {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "Could not create context", Error) {
    log["address"] = address ? address->ToString() : "NULL";
    log["reason"] = status.GetText();
  }
  if (auto* peer = GetPeer()) static_cast<qz::ConnectListener*>(peer)->Failure(status);
}

void HTTPContext::Remove() {
  QZ_TRACE_FUNCTION(this);
  Ptr<HTTPContext> hold(this);
  QZ_LOG(nullptr, "Stopping HTTP service ", Info) { log["address"] = AddressText(); }
  Unlink();
}

void HTTPContext::Deliver(Ptr<qz::Connection> connection) {
  if (auto* peer = GetPeer()) static_cast<qz::ConnectListener*>(peer)->Established(std::move(connection));
}

void HTTPContext::OnNotifierTwinUnlink(qz::NotifierTwin<qz::ConnectListener>*) {
  Ptr<HTTPContext> drop = std::exchange(m_self, Ptr<HTTPContext>());
}

// ---- Incoming requests

HTTPRequestIn::HTTPRequestIn(Ptr<HTTPDPort> port, Ptr<qz::Connection> connection, Ptr<qz::NetBuffer> readBuffer,
                             Ptr<qz::NetBuffer> writeBuffer)
    : m_port(std::move(port)),
      m_connection(std::move(connection)),
      m_read(std::move(readBuffer)),
      m_write(std::move(writeBuffer)),
      m_data(new HTTPRequestInData()) {
  QZ_TRACE_FUNCTION(this);
  m_port->CountConnection(1);
  if (const qz::PtrView<qz::NetAny> number = m_connection->GetProperty("X-QZ-Connection-Number")) {
    int value = 0;
    if (number->GetValue(value)) {
      m_connection_number = value;
      m_has_connection_number = true;
    }
  }
  if (const qz::PtrView<qz::NetAny> id = m_connection->GetProperty(X_QZ_CLIENTID)) id->GetValue(m_client_id);
  QZ_LOG(nullptr, "Incoming HTTP connection", Debug) {
    if (m_has_connection_number) log["conn #"] = std::to_string(m_connection_number);
    if (!m_client_id.empty()) log["client id"] = m_client_id;
    log["local"] = AddressText(m_connection->GetLocalAddress());
    log["remote"] = AddressText(m_connection->GetRemoteAddress());
  }
  m_self = this;
}

HTTPRequestIn::~HTTPRequestIn() {
  if (m_in_list) m_port->RemoveRequest(m_position);
  m_port->CountConnection(-1);
}

void HTTPRequestIn::Start() {
  Ptr<HTTPRequestIn> hold(this);
  m_position = m_port->AddRequest(this);
  m_in_list = true;
  m_started = qz::QZ_Now();
  m_port->WatchDeadlines();
  ReadHead();
}

void HTTPRequestIn::OnHeadDeadline() {
  Ptr<HTTPRequestIn> hold(this);
  if (!m_self) return;
  QZ_LOG(nullptr, "Request head not complete in time", Info) {
    log["conn #"] = std::to_string(m_connection_number);
    log["milliseconds"] = std::to_string(qz::NetBase::m_request_head_timeout_ms);
  }
  Abort(-1, std::string());
}

void HTTPRequestIn::ReadErrorReport(const NetFailureStatus&) { Abort(-1, std::string()); }

void HTTPRequestIn::OnListenerTwinUnlink(qz::ListenerTwin<qz::ConnectStatusListener>*) {
  Ptr<HTTPRequestIn> drop = std::exchange(m_self, Ptr<HTTPRequestIn>());
}

void HTTPRequestIn::ReadHead() {
  if (m_busy || !m_self || !m_connection) return;
  Ptr<HTTPRequestIn> hold(this);
  m_busy = true;
  bool failed = false;
  auto dropSkipped = [this] {
    if (m_skip == 0) return;
    const uint64_t n = std::min<uint64_t>(m_skip, m_read->GetSize());
    m_read->Erase(0, static_cast<unsigned int>(n));
    m_skip -= n;
  };
  dropSkipped();
  // The room is measured before every read, so one burst cannot carry the
  // head past the limit.
  while (m_self && m_connection) {
    const unsigned int held = m_read->GetSize();
    if (held >= kHeadLimit) break;
    unsigned long got = 0;
    try {
      got = m_connection->Receive(m_read, kHeadLimit - held);
    } catch (const std::exception&) {
      failed = true;
      break;
    }
    if (got == 0) break;
    dropSkipped();
  }
  m_busy = false;
  if (!m_self) return;
  if (failed) {
    Abort(-1, std::string());
  } else if (m_skip == 0 && m_read->GetSize() > 0) {
    Parse();
  }
}

void HTTPRequestIn::FillAccessContext(const qz::HeaderMap& headers, const std::string& path) {
  const std::string user = HeaderValue(headers, X_QZ_USERNAME);
  m_data->username = user;
  Ptr<qz::QZAccessControlContext> access = m_connection->GetAccessControlContext();
  if (!access) return;
  const std::string secret = HeaderValue(headers, X_QZ_SHAREDSECRET);
  if (!user.empty()) {
    access->SetCredentials(Ptr<const qz::QZAuthenticationToken>(
        new qz::QZAuthenticationToken(user, HeaderValue(headers, X_QZ_PASSWORD))));
  } else if (!secret.empty()) {
    Ptr<qz::QZAuthenticationToken> token(new qz::QZAuthenticationToken());
    token->SetSharedSecret(secret);
    access->SetCredentials(token);
  } else {
    // The context outlives the request on a kept connection: what the last
    // request presented must not speak for this one.
    access->SetCredentials(Ptr<const qz::QZAuthenticationToken>());
  }
  access->SetHttpPath(path);
}

void HTTPRequestIn::Parse() {
  bool complete = false;
  bool error = false;
  uint32_t headLength = 0;
  std::string method;
  std::string path;
  int major = -1;
  int minor = -1;
  qz::HeaderMap headers;
  {
    const qz::NetBuffer::ConstProxy bytes = static_cast<const qz::NetBuffer&>(*m_read).UnsafeCast();
    qz::ParseHttpRequest(bytes.GetData(), bytes.GetSize(), complete, error, headLength, method, path, major, minor,
                         headers);
  }
  if (!complete && !error) {
    if (m_read->GetSize() >= kHeadLimit) Abort(406, "Invalid request: Header too long.");
    return;
  }
  if (error) {
    Abort(403, "Invalid request");
    return;
  }
  for (const auto& entry : headers) {
    if (!IsTokenName(entry.first)) error = true;
  }
  if (error) {
    Abort(403, "Invalid request");
    return;
  }
  if (method != "GET" && method != "POST") {
    Abort(405, "Forbidden");
    return;
  }
  // HTTP/1.0 framing only: a transfer coding would leave the body's end to a
  // reading the server does not make.
  if (headers.count("Transfer-Encoding") != 0) {
    Abort(501, "Not Implemented");
    return;
  }
  uint64_t length = 0;
  const qz::ContentLengthState lengthState = qz::LookupContentLength(headers, length);
  if (lengthState == qz::ContentLengthState::Invalid || !IsServablePath(path)) {
    Abort(403, "Invalid request");
    return;
  }
  if (!qz::NetAnyCast<qz::IPV4_Address>(m_connection->GetRemoteAddress().Get())) {
    Abort(403, "Forbidden");
    return;
  }
  FillAccessContext(headers, path);
  try {
    // Stops the read time-out that ran while the head was awaited.
    m_connection->Receive(Ptr<qz::NetBuffer>(), 0);
  } catch (const std::exception&) {
  }
  HTTPRequestInData& data = *m_data;
  data.method = method;
  data.path = path;
  data.versionMajor = major;
  data.versionMinor = minor;
  data.headerText = m_read->String(0, headLength);
  m_read->Erase(0, headLength);
  if (lengthState == qz::ContentLengthState::Known) {
    data.bodyLengthKnown = true;
    data.bodyLength = length;
  }
  const bool get = method == "GET";
  if (get) {
    headers.erase(CONTENT_LENGTH);
  } else if (data.bodyLengthKnown) {
    data.hasContentLength = 1;
    data.contentLength = length;
  }
  data.keepAlive = qz::HeaderValueEquals(headers, CONNECTION, "keep-alive") && (get || data.hasContentLength == 1);
  data.headers = std::move(headers);
  QZ_LOG(nullptr, "Accepted HTTP Connection", Debug) {
    log["method"] = data.method;
    log["path"] = data.path;
    const std::string id = HeaderValue(data.headers, X_QZ_CLIENTID);
    if (!id.empty()) log["client id"] = id;
  }
  m_port->Dispatch(*this);
}

void HTTPRequestIn::Abort(int32_t code, const std::string& reason) {
  QZ_TRACE_FUNCTION(this);
  Ptr<HTTPRequestIn> hold(this);
  if (code != -1 && m_connection) {
    std::string text = "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\nConnection: close\r\nDate: " +
                       qz::HTTPCommon::FormatTimeRFC822(qz::QZ_Now()) + "\r\n\r\n";
    Ptr<qz::NetBuffer> buffer = m_port->GetOwner().GetBuffer();
    buffer->Append(text);
    m_connection->Send(Ptr<const qz::NetBufferNotifier>(new qz::NetBufferNotifier_Basic(buffer)));
    QZ_LOG(nullptr, "Incoming request denied", Error) {
      log["conn #"] = std::to_string(m_connection_number);
      log["local"] = AddressText(m_connection->GetLocalAddress());
      log["remote"] = AddressText(m_connection->GetRemoteAddress());
      log["code"] = std::to_string(code);
      log["reason"] = reason;
    }
  } else {
    QZ_LOG(nullptr, "Incoming request aborted", Info) { log["conn #"] = std::to_string(m_connection_number); }
  }
  Unlink();
  m_self.Reset();
  // Let go of the connection: it closes once nothing holds it.
  m_connection.Reset();
}

// ---- Server connection

Connection_HTTPServer::Connection_HTTPServer(HTTPRequestIn& request, Ptr<HTTPDPort> port)
    : Connection_HTTPBase(request.GetReadBuffer(), request.GetWriteBuffer(), request.GetConnection()),
      m_request(request.GetData()),
      m_connection_number(request.GetConnectionNumber()),
      m_client_id(request.GetClientId()),
      m_port(std::move(port)) {
  m_local_text = AddressText(GetLocalAddress());
  m_remote_text = AddressText(GetRemoteAddress());
  const HTTPRequestInData& data = *m_request;
  SetProperty(HTTP_VERSION_MAJOR, qz::NetAnyWrapper<int>::Create(data.versionMajor), false);
  SetProperty(HTTP_VERSION_MINOR, qz::NetAnyWrapper<int>::Create(data.versionMinor), false);
  SetProperty(REQ_METHOD, qz::NetAnyWrapper<std::string>::Create(data.method), false);
  SetProperty(REQ_PATH, qz::NetAnyWrapper<std::string>::Create(data.path), false);
  SetProperty(REQ_HEADERS, qz::NetAnyWrapper<qz::HeaderMap>::Create(data.headers), false);
  SetProperty(REQ_HEADER_TEXT, qz::NetAnyWrapper<std::string>::Create(data.headerText), false);
  SetHeadReceived(data.headers);
  if (m_held) {
    m_port->CountConnection(1);
    m_counted = true;
  }
}

Connection_HTTPServer::~Connection_HTTPServer() {
  QZ_TRACE_FUNCTION(this);
  QZ_LOG(nullptr, "Request complete", Debug) {
    if (m_connection_number > 0) log["conn #"] = std::to_string(m_connection_number);
    if (!m_client_id.empty()) log["client id"] = m_client_id;
    log["local"] = m_local_text;
    log["remote"] = m_remote_text;
    log["size"] = std::to_string(m_bytes_sent);
    log["code"] = std::to_string(m_status_code);
    log["reason"] = m_reason;
    log["method"] = m_request->method;
    if (!m_request->username.empty()) log["username"] = m_request->username;
  }
  if (m_counted) m_port->CountConnection(-1);
}

unsigned long Connection_HTTPServer::Receive(Ptr<qz::NetBuffer> buffer, const unsigned long& max) {
  if (m_request->method != "GET" || max == 0) return Connection_HTTPBase::Receive(std::move(buffer), max);
  if (!IsEndOfBody()) {
    SetEndOfBody();
    ReportRead(NetFailureStatus::s_EndOfStream);
  }
  return 0;
}

void Connection_HTTPServer::Activate() {
  if (m_held) m_held->SetStatusListener(static_cast<TcpSide*>(this));
}

void Connection_HTTPServer::WriteHead() {
  std::string head;
  if (const qz::PtrView<qz::NetAny> whole = GetProperty(RSP_HEADER_TEXT)) {
    whole->GetValue(head);
  } else {
    m_status_code = 200;
    if (const qz::PtrView<qz::NetAny> code = GetProperty(RSP_CODE)) {
      int value = 0;
      if (code->GetValue(value)) m_status_code = value;
    }
    const qz::PtrView<qz::NetAny> reason = GetProperty(RSP_REASON);
    if (!reason || !reason->GetValue(m_reason)) m_reason = qz::HTTPCommon::GetReason(m_status_code);
    m_reason = m_reason.substr(0, m_reason.find_first_of("\r\n"));
    qz::HeaderMap headers;
    if (const qz::PtrView<qz::NetAny> given = GetProperty(RSP_HEADERS)) given->GetValue(headers);
    m_keep_alive = m_request->keepAlive;
    if (qz::LookupContentLength(headers, m_content_length) == qz::ContentLengthState::Known) {
      m_has_content_length = true;
    } else {
      m_keep_alive = false;
    }
    auto connection = headers.find(CONNECTION);
    if (connection != headers.end() && qz::CaseInsensitiveEqual(connection->second, "close")) {
      m_keep_alive = false;
    } else {
      headers[CONNECTION] = m_keep_alive ? "Keep-Alive" : "close";
    }
    headers[DATE] = qz::HTTPCommon::FormatTimeRFC822(qz::QZ_Now());
    std::ostringstream out;
    out << "HTTP/1.0 " << m_status_code << " " << m_reason << "\r\n";
    qz::WriteHeaders(out, headers);
    out << "\r\n";
    head = out.str();
  }
  m_outgoing_head->Clear();
  m_outgoing_head->Append(head);
  m_bytes_sent = head.size();
  m_held->Send(Ptr<const qz::NetBufferNotifier>(new qz::NetBufferNotifier_Basic(m_outgoing_head)));
  m_head_written = true;
}

void Connection_HTTPServer::Send(Ptr<const qz::NetBufferNotifier> notifier) {
  if (!m_held) {
    if (notifier) notifier->NotifyWrite(0);
    return;
  }
  Ptr<Connection_HTTPServer> hold(this);
  if (!m_head_written) WriteHead();
  if (!notifier) return;
  const Ptr<const qz::NetBuffer> body = notifier->GetNetBuffer();
  const uint64_t size = body ? body->GetSize() : 0;
  if (m_has_content_length && m_body_bytes_sent + size > m_content_length) {
    // Bytes past the declared length would be read as the start of a next
    // response: only the declared part goes, and the connection closes.
    const uint64_t room = m_content_length - m_body_bytes_sent;
    QZ_LOG(nullptr, "HTTP response longer than its Content-Length: the rest is not sent", Error) {
      if (m_connection_number > 0) log["conn #"] = std::to_string(m_connection_number);
      log["Content-Length"] = std::to_string(m_content_length);
      log["size"] = std::to_string(m_body_bytes_sent + size);
    }
    if (room > 0) {
      Ptr<qz::NetBuffer> part = m_port->GetOwner().GetBuffer();
      part->Append(body->UnsafeCast().GetData(), static_cast<unsigned int>(room));
      m_held->Send(Ptr<const qz::NetBufferNotifier>(new qz::NetBufferNotifier_Basic(part)));
    }
    m_bytes_sent += room;
    m_body_bytes_sent += room;
    m_keep_alive = false;
    notifier->NotifyWrite(static_cast<unsigned int>(room));
    DropConnection();
    return;
  }
  m_bytes_sent += size;
  m_held->Send(notifier);
  if (!m_has_content_length) return;
  m_body_bytes_sent += size;
  if (m_body_bytes_sent >= m_content_length && m_keep_alive) HandBack();
}

bool Connection_HTTPServer::HandBack() {
  uint64_t unread = 0;
  if (m_request->method == "GET") {
    // Nobody reads a GET's body: all of it is skipped.
    if (m_request->bodyLengthKnown) unread = m_request->bodyLength;
  } else if (!GetUnreadBody(unread)) {
    return false;
  }
  Ptr<qz::Connection> tcp = std::exchange(m_held, Ptr<qz::Connection>());
  Ptr<qz::NetBuffer> rest = std::exchange(m_leftover, Ptr<qz::NetBuffer>());
  TcpSide::Unlink();
  if (m_counted) {
    m_port->CountConnection(-1);
    m_counted = false;
  }
  m_port->Accept(std::move(tcp), std::move(rest), unread);
  return true;
}

void Connection_HTTPServer::DropConnection() {
  TcpSide::Unlink();
  m_held.Reset();
  if (m_counted) {
    m_port->CountConnection(-1);
    m_counted = false;
  }
}

}  // namespace qzi
