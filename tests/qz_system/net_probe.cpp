// One network stack in a program of its own, driven by the scripts of the
// network tests:
//   qz_net_probe tcp-echo [--ssl] [--host=ADDR] [--port=N] [--prebind]
//                [--needs-hostname] [--print-peers] [--prefs=FILE]...
//     Listens (port 0: the system picks one), prints PORT=<n> and echoes every
//     byte each client sends until standard input closes; then prints
//     accepted=<count> and ends with 0. A listen that fails prints
//     "Failure: <status>" and ends with 1.
//   qz_net_probe tcp-connect [--ssl] HOST:PORT [--send=TEXT] [--read=N]
//                [--timeout=SECONDS] [--prefs=FILE]...
//     Prints "Established" or "Failure: <status>"; once established sends
//     TEXT and a line end, then prints "Received: <text>" after N bytes, or
//     "Read error: <status>" / "Write error: <status>", or "Timeout".
//   qz_net_probe http-get URL [--user=U]... [--password=P] [--repeat=N]
//                [--timeout=SECONDS] [--prefs=FILE]...
//     N GET requests one after another through one stack (so kept
//     connections are reused); request i goes as the i-th --user, round
//     robin ("--user=" goes without credentials). Prints per request
//     "Response: <code> <body bytes>" and "Body: <body>" (line ends as \n),
//     or "Failure: <status>", "Read error: <status>", "Write error: <status>"
//     or "Timeout", and stops at the first that is not a response.
//   qz_net_probe http-serve [--ssl] [--host=ADDR] [--port=N] --path=P...
//                [--no-read] [--pad=N] [--prefs=FILE]...
//     One HTTP service per path on one port (port 0: the system picks one);
//     prints PORT=<n>, then answers every request 200 with a length and the
//     body "user=<context user> path=<decoded path>" until standard input
//     closes. A POST's body is read first, unless --no-read. --pad=N fills
//     the body up to N bytes with '.' (for benchmarks).
// All take their settings from the preference files (network settings, SSL
// settings, the certificate store; without one, the store beside the
// programs). Warnings and errors are logged to standard error.

#include <nss.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/qz_test_process.h"
#include "qz_system/qz_access_control.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_command_line.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_crypto.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_os.h"
#include "qz_system/qz_netbase_http.h"
#include "qz_system/qz_netbase_http_server.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using qz::Ptr;

constexpr unsigned long kChunk = 65536;

struct Options {
  std::string command;
  std::vector<std::string> prefs;
  std::string target;  // HOST:PORT of tcp-connect
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  bool ssl = false;
  bool prebind = false;
  bool needsHostname = false;
  bool printPeers = false;
  std::string send;
  bool sendGiven = false;
  unsigned long read = 0;
  int timeoutSeconds = 30;
  std::vector<std::string> users;
  std::string password;
  bool passwordGiven = false;
  int repeat = 1;
  std::vector<std::string> paths;
  bool noRead = false;
  size_t pad = 0;
  unsigned long max = 1048576;
  std::string cryptAction;
};

bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
  const size_t n = std::strlen(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  rest = text.substr(n);
  return true;
}

bool ParsePort(const std::string& text, unsigned short& port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--ssl") {
      options.ssl = true;
    } else if (arg == "--no-read") {
      options.noRead = true;
    } else if (StartsWith(arg, "--pad=", value)) {
      options.pad = std::strtoul(value.c_str(), nullptr, 10);
    } else if (StartsWith(arg, "--path=", value)) {
      options.paths.push_back(value);
    } else if (arg == "--prebind") {
      options.prebind = true;
    } else if (arg == "--needs-hostname") {
      options.needsHostname = true;
    } else if (arg == "--print-peers") {
      options.printPeers = true;
    } else if (StartsWith(arg, "--prefs=", value)) {
      options.prefs.push_back(value);
    } else if (StartsWith(arg, "--host=", value)) {
      options.host = value;
    } else if (StartsWith(arg, "--port=", value)) {
      if (!ParsePort(value, options.port)) return false;
    } else if (StartsWith(arg, "--send=", value)) {
      options.send = value;
      options.sendGiven = true;
    } else if (StartsWith(arg, "--read=", value)) {
      options.read = std::strtoul(value.c_str(), nullptr, 10);
    } else if (StartsWith(arg, "--user=", value)) {
      options.users.push_back(value);
    } else if (StartsWith(arg, "--password=", value)) {
      options.password = value;
      options.passwordGiven = true;
    } else if (StartsWith(arg, "--repeat=", value)) {
      options.repeat = std::atoi(value.c_str());
    } else if (StartsWith(arg, "--max=", value)) {
      options.max = std::strtoul(value.c_str(), nullptr, 10);
    } else if (StartsWith(arg, "--timeout=", value)) {
      options.timeoutSeconds = std::atoi(value.c_str());
    } else if (options.command == "crypt" && arg.rfind("--", 0) != 0 && options.cryptAction.empty()) {
      options.cryptAction = arg;
    } else if (arg.rfind("--", 0) != 0 && options.target.empty()) {
      options.target = arg;
    } else {
      return false;
    }
  }
  return options.command == "tcp-echo" || (options.command == "http-serve" && !options.paths.empty()) ||
         ((options.command == "tcp-connect" || options.command == "http-get" || options.command == "fetch" ||
           options.command == "crypt") &&
          !options.target.empty());
}

void Print(const std::string& line) { std::cout << line << std::endl; }

int NoStack() {
  Print("no network stack");
  return 5;
}

// The port the endpoint of `listener` got (the system chooses for port 0),
// 0 when it listens with none: asked of the stack's TCP transport.
unsigned short ListeningPort(const Ptr<qz::NetBase>& net, qz::ListenerTwin<qz::ConnectListener>* listener) {
  const auto* selector = dynamic_cast<const qzi::NetBase_Selector*>(net.Get());
  const auto* tcp = selector != nullptr ? dynamic_cast<const qzi::NetBase_TCP4*>(selector->GetController().Get())
                                        : nullptr;
  const Ptr<qz::IPV4_Address> bound = tcp != nullptr ? tcp->GetListenAddress(listener) : Ptr<qz::IPV4_Address>();
  return bound ? bound->GetPort() : 0;
}

// The event loop on the calling thread until Stop (from any thread).
class Loop {
 public:
  explicit Loop(Ptr<qz::NetBase> net) : m_net(std::move(net)) {}

  void Run() {
    while (!m_stop.load(std::memory_order_acquire)) {
      m_net->ConsumeEvents();
      m_retired.clear();
    }
  }
  void Stop() {
    m_stop.store(true, std::memory_order_release);
    m_net->WakeUp();
  }
  // Keeps an object a listener call is running on alive until the pass ends.
  void Retire(Ptr<qz::PtrTarget_MT> object) { m_retired.push_back(std::move(object)); }
  qz::NetBase& Net() { return *m_net; }

 private:
  Ptr<qz::NetBase> m_net;
  std::atomic<bool> m_stop{false};
  std::vector<Ptr<qz::PtrTarget_MT>> m_retired;
};

// Runs the loop until standard input closes.
void RunUntilInputCloses(Loop& loop) {
  std::thread input([&loop] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    loop.Stop();
  });
  loop.Run();
  input.join();
}

// ---- tcp-echo

class EchoServer;

// Sends back what arrives on one accepted connection.
class EchoConnection : public qz::ListenerTwin<qz::ConnectStatusListener>, public qz::PtrTarget_MT {
 public:
  EchoConnection(EchoServer& server, Ptr<qz::Connection> connection)
      : m_server(server), m_connection(std::move(connection)), m_pool(qz::NetBufferPool::Get("BASIC")) {}

  void Start() {
    m_connection->SetStatusListener(this);
    Pump();
  }
  void Close();

  void DataReady() override { Pump(); }
  void ReadErrorReport(const qz::NetFailureStatus&) override { Close(); }
  void WriteErrorReport(const qz::NetFailureStatus&) override { Close(); }

 private:
  // Reads until the socket has nothing more (a full read leaves reading to
  // the next call), sending each piece back as it came. Reads go into one
  // kept buffer; each piece is sent in a buffer of its own size.
  void Pump() {
    Ptr<EchoConnection> hold(this);
    while (m_connection) {
      m_scratch->Clear();
      const unsigned long received = m_connection->Receive(m_scratch, kChunk);
      if (received > 0 && m_connection) {
        Ptr<qz::NetBuffer> piece = m_pool->GetBuffer();
        piece->Append(m_scratch);
        m_connection->Send(new qz::NetBufferNotifier_Basic(piece));
      }
      if (received < kChunk) break;
    }
  }

  EchoServer& m_server;
  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBufferPool> m_pool;
  Ptr<qz::NetBuffer> m_scratch = m_pool->GetBuffer();
};

class EchoServer : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  EchoServer(Loop& loop, const Options& options) : m_loop(loop), m_options(options) {}

  void Established(Ptr<qz::Connection> connection) override {
    ++m_accepted;
    if (m_options.printPeers) PrintPeer(*connection);
    Ptr<EchoConnection> echo(new EchoConnection(*this, connection));
    m_open[echo.Get()] = echo;
    echo->Start();
  }
  void Failure(const qz::NetFailureStatus& status) override {
    m_failure = &status;
    Print(std::string("Failure: ") + status.GetText());
    m_loop.Stop();
  }

  void Forget(EchoConnection* echo) {
    auto found = m_open.find(echo);
    if (found == m_open.end()) return;
    m_loop.Retire(Ptr<qz::PtrTarget_MT>(found->second.Get()));
    m_open.erase(found);
  }
  void CloseAll() {
    while (!m_open.empty()) m_open.begin()->second->Close();
  }
  const qz::NetFailureStatus* GetFailure() const { return m_failure; }
  int GetAccepted() const { return m_accepted; }

 private:
  static void PrintPeer(qz::Connection& connection) {
    const Ptr<qz::QZAccessControlContext> context = connection.GetAccessControlContext();
    std::string line = "PEER ";
    line += context && context->GetIP() ? qz::NetBase::FormatIPAddress(*context->GetIP()) : "?";
    line += ' ';
    line += context && context->GetHostname() ? *context->GetHostname() : "-";
    Print(line);
  }

  Loop& m_loop;
  const Options& m_options;
  std::map<EchoConnection*, Ptr<EchoConnection>> m_open;
  const qz::NetFailureStatus* m_failure = nullptr;
  int m_accepted = 0;
};

void EchoConnection::Close() {
  Unlink();
  m_connection.Reset();
  m_server.Forget(this);
}

int TcpEcho(const Options& options) {
  if (options.needsHostname) qz::AccessControlManager::Get().SetHostnameNeededForTesting(true);
  Ptr<qz::NetBase> net = qz::NetBase::Get("BASIC");
  if (!net) return NoStack();
  Loop loop(net);
  EchoServer server(loop, options);
  Ptr<qz::IPV4_Address> address(new qz::IPV4_Address(options.host, options.port));
  if (options.prebind) qz::NetBase::PreBindAddress(address);
  Ptr<qz::IPV4_ListenParameters> parameters(new qz::IPV4_ListenParameters());
  parameters->useSSL = options.ssl;
  net->Listen(&server, address, parameters);
  if (server.GetFailure() != nullptr) return 1;
  if (options.prebind) {
    // Listening must have taken the socket out of the map.
    PRFileDesc* left = qzi::PreboundSocketsMap::Get()->TakeSocket(*address);
    Print(left == nullptr ? "PREBOUND=taken" : "PREBOUND=left");
    if (left != nullptr) PR_Close(left);
  }
  Print("PORT=" + std::to_string(ListeningPort(net, &server)));

  RunUntilInputCloses(loop);
  server.CloseAll();
  server.Unlink();
  net->Shutdown();
  Print("accepted=" + std::to_string(server.GetAccepted()));
  return server.GetFailure() != nullptr ? 1 : 0;
}

// ---- http-serve

// One request: reads a POST's body (unless told not to), then answers.
class ServedRequest : public qz::ListenerTwin<qz::ConnectStatusListener>, public qz::PtrTarget_MT {
 public:
  ServedRequest(Loop& loop, Ptr<qz::Connection> connection, size_t pad)
      : m_loop(loop),
        m_connection(std::move(connection)),
        m_body(qz::NetBufferPool::Get("BASIC")->GetBuffer()),
        m_pad(pad) {}

  void Start(bool readBody) {
    Ptr<ServedRequest> hold(this);
    std::string method;
    if (const qz::PtrView<qz::NetAny> value = m_connection->GetProperty(qz::HTTPKeys::REQ_METHOD)) {
      value->GetValue(method);
    }
    if (!readBody || method != "POST") {
      Answer();
      return;
    }
    m_self = this;
    m_connection->SetStatusListener(this);
  }
  void DataReady() override {
    Ptr<ServedRequest> hold(this);
    while (m_connection && m_connection->Receive(m_body, kChunk) == kChunk) {
    }
  }
  void ReadErrorReport(const qz::NetFailureStatus& status) override {
    Ptr<ServedRequest> hold(this);
    if (status == qz::NetFailureStatus::s_EndOfStream) Answer();
    Done();
  }
  void WriteErrorReport(const qz::NetFailureStatus&) override { Done(); }

 private:
  void Answer() {
    if (!m_connection) return;
    std::string user;
    if (const Ptr<qz::QZAccessControlContext> access = m_connection->GetAccessControlContext()) {
      if (access->GetCredentials() && access->GetCredentials()->GetUser()) user = *access->GetCredentials()->GetUser();
    }
    std::string path;
    if (const qz::PtrView<qz::NetAny> value = m_connection->GetProperty(qz::HTTPKeys::REQ_PATH)) value->GetValue(path);
    std::string body = "user=" + user + " path=" + path;
    if (body.size() < m_pad) body.append(m_pad - body.size(), '.');
    qz::HeaderMap headers;
    headers[qz::HTTPKeys::CONTENT_LENGTH] = std::to_string(body.size());
    m_connection->SetProperty(qz::HTTPKeys::RSP_HEADERS, qz::NetAnyWrapper<qz::HeaderMap>::Create(headers), false);
    Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    buffer->Append(body);
    m_connection->Send(new qz::NetBufferNotifier_Basic(buffer));
    Done();
  }
  void Done() {
    Unlink();
    m_connection.Reset();
    if (m_self) m_loop.Retire(Ptr<qz::PtrTarget_MT>(std::exchange(m_self, Ptr<ServedRequest>()).Get()));
  }

  Loop& m_loop;
  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBuffer> m_body;
  size_t m_pad;
  Ptr<ServedRequest> m_self;
};

class HttpService : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  HttpService(Loop& loop, const Options& options) : m_loop(loop), m_options(options) {}

  void Established(Ptr<qz::Connection> connection) override {
    Ptr<ServedRequest> request(new ServedRequest(m_loop, std::move(connection), m_options.pad));
    request->Start(!m_options.noRead);
  }
  void Failure(const qz::NetFailureStatus& status) override {
    m_failed = true;
    Print(std::string("Failure: ") + status.GetText());
  }
  bool Failed() const { return m_failed; }

 private:
  Loop& m_loop;
  const Options& m_options;
  bool m_failed = false;
};

int HttpServe(const Options& options) {
  Ptr<qz::NetBase> net = qz::NetBase::Get("BASIC");
  if (!net) return NoStack();
  Loop loop(net);
  std::vector<std::unique_ptr<HttpService>> services;
  const std::string origin =
      std::string(options.ssl ? "https://" : "http://") + options.host + ":" + std::to_string(options.port);
  for (const std::string& path : options.paths) {
    services.push_back(std::make_unique<HttpService>(loop, options));
    Ptr<qz::HTTP_Address> address(new qz::HTTP_Address(origin + path));
    // A URL without a port means 80: port 0 (the system picks) is set below it.
    address->ipv4Address = new qz::IPV4_Address(options.host, options.port);
    net->Listen(services.back().get(), address, Ptr<qz::ListenParameters>(new qz::HTTP_ListenParameters()));
    if (services.back()->Failed()) return 1;
  }
  // The shared port is the TCP transport's listener.
  const auto* selector = dynamic_cast<const qzi::NetBase_Selector*>(net.Get());
  const auto* http = dynamic_cast<const qzi::NetBase_HTTP*>(
      selector->GetRoutes().at(qz::NetFactoryKey::Of<qz::HTTP_Address, qz::HTTP_ListenParameters>()).Get());
  const Ptr<qz::IPV4_Address> listened(new qz::IPV4_Address(options.host, options.port));
  qzi::HTTPDPort* port = http->FindPort(qzi::NetBase_HTTP::KeyOf(*listened));
  Print("PORT=" + std::to_string(port != nullptr ? ListeningPort(net, port) : 0));

  RunUntilInputCloses(loop);
  services.clear();
  net->Shutdown();
  return 0;
}

// ---- tcp-connect

// What both clients share: one connection, its status listener, and the
// outcome (a line and the exit code).
class ClientBase : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  explicit ClientBase(Loop& loop) : m_loop(loop), m_status(*this) {}

  void Failure(const qz::NetFailureStatus& status) override { Finish(std::string("Failure: ") + status.GetText(), 1); }

  // The first outcome only; an empty line prints nothing.
  void Finish(const std::string& line, int code) {
    if (m_code >= 0) return;
    if (!line.empty()) Print(line);
    m_code = code;
    m_loop.Stop();
  }
  int GetCode() const { return m_code; }
  void Close() {
    m_status.Unlink();
    Unlink();
    m_connection.Reset();
  }

 protected:
  // Reads what has arrived.
  virtual void Pump() = 0;
  virtual void Ended(const qz::NetFailureStatus& status) {
    Finish(std::string("Read error: ") + status.GetText(), 3);
  }
  void Listen(Ptr<qz::Connection> connection) {
    m_connection = std::move(connection);
    m_connection->SetStatusListener(&m_status);
  }

  class Status : public qz::ListenerTwin<qz::ConnectStatusListener> {
   public:
    explicit Status(ClientBase& client) : m_client(client) {}
    void DataReady() override { m_client.Pump(); }
    void ReadErrorReport(const qz::NetFailureStatus& status) override { m_client.Ended(status); }
    void WriteErrorReport(const qz::NetFailureStatus& status) override {
      m_client.Finish(std::string("Write error: ") + status.GetText(), 3);
    }

   private:
    ClientBase& m_client;
  };

  Loop& m_loop;
  Status m_status;
  Ptr<qz::Connection> m_connection;
  int m_code = -1;
};

class Client : public ClientBase {
 public:
  Client(Loop& loop, const Options& options) : ClientBase(loop), m_options(options) {}

  void Established(Ptr<qz::Connection> connection) override {
    Print("Established");
    Listen(connection);
    if (m_options.sendGiven) {
      Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
      buffer->Append(m_options.send + "\n");
      m_connection->Send(new qz::NetBufferNotifier_Basic(buffer));
    }
    Pump();
  }

 private:
  void Pump() override {
    if (!m_received) m_received = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    while (m_connection && m_code < 0) {
      const unsigned long got = m_connection->Receive(m_received, kChunk);
      if (m_options.read > 0 && m_received->GetSize() >= m_options.read) {
        std::string text = m_received->String(0, static_cast<unsigned int>(m_options.read));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        Finish("Received: " + text, 0);
      }
      if (got < kChunk) break;
    }
  }

  const Options& m_options;
  Ptr<qz::NetBuffer> m_received;
};

class Deadline : public qz::ListenerTwin<qz::TimerListener> {
 public:
  explicit Deadline(ClientBase& client) : m_client(client) {}
  void TimerNotify() override { m_client.Finish("Timeout", 4); }

 private:
  ClientBase& m_client;
};

int TcpConnect(const Options& options) {
  const size_t colon = options.target.rfind(':');
  unsigned short port = 0;
  if (colon == std::string::npos || !ParsePort(options.target.substr(colon + 1), port)) {
    Print("bad target " + options.target);
    return 2;
  }
  Ptr<qz::NetBase> net = qz::NetBase::Get("BASIC");
  if (!net) return NoStack();
  Loop loop(net);
  Client client(loop, options);
  Deadline deadline(client);
  net->StartTimer(&deadline, static_cast<long long>(options.timeoutSeconds) * 1000000);
  Ptr<qz::IPV4_ConnectParameters> parameters(new qz::IPV4_ConnectParameters());
  parameters->useSSL = options.ssl;
  net->Connect(&client, new qz::IPV4_Address(options.target.substr(0, colon), port), parameters);
  if (client.GetCode() < 0) loop.Run();
  deadline.Unlink();
  client.Close();
  net->Shutdown();
  return client.GetCode();
}

// ---- http-get

class HttpGet : public ClientBase {
 public:
  HttpGet(Loop& loop, const Options& options) : ClientBase(loop), m_options(options) {}

  // The next request, or the end when all are done.
  void Next() {
    if (m_done == m_options.repeat) {
      Finish("", 0);
      return;
    }
    Ptr<qz::HTTP_ConnectParameters> parameters(new qz::HTTP_ConnectParameters());
    parameters->keepAlive = true;
    if (!m_options.users.empty()) {
      const std::string& user = m_options.users[m_done % m_options.users.size()];
      if (!user.empty()) {
        parameters->credentials = new qz::QZAuthenticationToken();
        parameters->credentials->SetUser(user);
        if (m_options.passwordGiven) parameters->credentials->SetPassword(m_options.password);
      }
    }
    m_body = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    m_loop.Net().Connect(this, new qz::HTTP_Address(m_options.target), parameters);
  }

  void Established(Ptr<qz::Connection> connection) override { Listen(connection); }

 private:
  void Pump() override {
    while (m_connection && m_code < 0) {
      const unsigned long got = m_connection->Receive(m_body, kChunk);
      if (got < kChunk) break;
    }
  }
  // The end of a response: its status and body, then the next request.
  void Ended(const qz::NetFailureStatus& status) override {
    if (status != qz::NetFailureStatus::s_EndOfStream) {
      ClientBase::Ended(status);
      return;
    }
    int code = 0;
    if (const qz::PtrView<qz::NetAny> value = m_connection->GetProperty(qz::HTTPKeys::RSP_CODE)) value->GetValue(code);
    const std::string body = m_body->String(0);
    std::string shown;
    for (char c : body) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    Print("Response: " + std::to_string(code) + " " + std::to_string(body.size()));
    Print("Body: " + shown);
    m_connection.Reset();
    ++m_done;
    Next();
  }

  const Options& m_options;
  Ptr<qz::NetBuffer> m_body;
  int m_done = 0;
};

int HttpGetCommand(const Options& options) {
  Ptr<qz::NetBase> net = qz::NetBase::Get("BASIC");
  if (!net) return NoStack();
  Loop loop(net);
  HttpGet get(loop, options);
  Deadline deadline(get);
  net->StartTimer(&deadline, static_cast<long long>(options.timeoutSeconds) * 1000000);
  get.Next();
  if (get.GetCode() < 0) loop.Run();
  deadline.Unlink();
  get.Close();
  net->Shutdown();
  return get.GetCode();
}

// One blocking GET: the body on standard output; exit 1 with the message.
int FetchCommand(const Options& options) {
  try {
    qz::HTTPCommon::GetUrl(qz::UriParser(options.target), std::cout, qz::HeaderMap(),
                           static_cast<int64_t>(options.timeoutSeconds) * 1000000, static_cast<uint32_t>(options.max));
  } catch (const qz::ExceptionType& e) {
    std::cout.flush();
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::cout.flush();
  return 0;
}

// crypt init|enc|dec DIR: makes (init) or uses the key certificate of the
// NSS store in DIR, created with owner-only files when missing; enc turns
// standard input into hexadecimal text, dec turns it back.
int CryptCommand(const Options& options) {
  if (options.cryptAction != "init" && options.cryptAction != "enc" && options.cryptAction != "dec") return 2;
  if (NSS_IsInitialized()) {
    qz::SSLManager::Get().Shutdown();
    if (NSS_Shutdown() != SECSuccess) return 3;
  }
  umask(077);
  mkdir(options.target.c_str(), 0700);
  if (NSS_InitReadWrite(("sql:" + options.target).c_str()) != SECSuccess) {
    std::cerr << "cannot open the store: " << qz::GetNsprErrorText() << std::endl;
    return 1;
  }
  int code = 0;
  try {
    qz::CryptoManager::Get().Initialize();
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string output;
    const qz::QZDecrypter& crypter = *qz::CryptoManager::Get().GetAuthCrypter();
    if (options.cryptAction == "enc" && crypter.EncryptToHex(input, output)) {
      std::cout << output << std::endl;
    } else if (options.cryptAction == "dec" && crypter.DecryptFromHex(qz::TrimWhitespace(input), output)) {
      std::cout << output;
    } else if (options.cryptAction != "init") {
      std::cerr << "failed" << std::endl;
      code = 1;
    }
  } catch (const qz::ExceptionType& e) {
    std::cerr << e.what() << std::endl;
    code = 1;
  }
  qz::CryptoManager::Get().SetAuthCrypter({});
  NSS_Shutdown();
  return code;
}

std::vector<std::wstring> Widen(const char* program) {
  return {std::wstring(program, program + std::strlen(program))};
}

}  // namespace

int main(int argc, char** argv) {
  qz_test::EndWithParent();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: qz_net_probe tcp-echo|tcp-connect|http-get|http-serve|fetch|crypt ... (see the source)"
              << std::endl;
    return 2;
  }
  int code = 0;
  try {
    std::vector<std::wstring> wide = Widen(argv[0]);
    std::vector<wchar_t*> pointers = {wide[0].data()};
    qz::CommandLine command_line;
    command_line.Parse(1, pointers.data());
    qz::App::InitializeAndLoadPrefs(command_line, options.prefs);
    if (options.command == "tcp-echo") {
      code = TcpEcho(options);
    } else if (options.command == "tcp-connect") {
      code = TcpConnect(options);
    } else if (options.command == "http-serve") {
      code = HttpServe(options);
    } else if (options.command == "fetch") {
      code = FetchCommand(options);
    } else if (options.command == "crypt") {
      code = CryptCommand(options);
    } else {
      code = HttpGetCommand(options);
    }
  } catch (const std::exception& e) {
    Print(std::string("failed: ") + e.what());
    code = 6;
  }
  qz::App::Shutdown();
  return code;
}
