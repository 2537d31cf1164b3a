// Loopback TCP through the library's network stack beside what the machine
// allows, with the peers started here:
//  - bulk: 1 GiB through one connection in 64 KiB buffers, our client to our
//    listener (two stacks, each on its own event thread), beside iperf3's
//    single stream (goal: at least 70 % of its bytes/s);
//  - ping-pong: 64-byte round trips, our client to qz_net_probe tcp-echo,
//    beside a client and an echo written by hand over poll(2), one thread
//    each (goal: at least 60 % of its rate);
//  - TLS: full handshakes per second against qz_net_probe tcp-echo --ssl
//    beside openssl s_server, both measured by openssl s_time -new (goal: at
//    least 50 %).
// A missing reference tool (scripts/install-bench-deps) skips its line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_process.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_nbio.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_netbase_tcp4.h"

namespace {

using Clock = std::chrono::steady_clock;
using qz::Ptr;

constexpr unsigned long long kBulkBytes = 1ull << 30;
constexpr unsigned int kBulkBuffer = 64u << 10;
constexpr int kBulkInFlight = 16;
constexpr int kRoundTrips = 50000;
constexpr int kMessage = 64;
constexpr int kTlsSeconds = 5;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz_bench_tcp_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return name.data();
}

bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A port nobody listens on right now (another program may still take it
// before we do; a benchmark can live with that).
unsigned short FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Runs a stack's event loop on a thread of its own until Stop.
class EventThread {
 public:
  EventThread() : m_net(qz::NetBase::Get("BASIC")) {
    if (!m_net) {
      std::fprintf(stderr, "no network stack\n");
      std::exit(1);
    }
  }
  ~EventThread() { Stop(); }
  qz::NetBase& Net() { return *m_net; }
  void Start() {
    m_thread = std::thread([this] {
      while (!m_stop.load(std::memory_order_acquire)) m_net->ConsumeEvents();
    });
  }
  void Stop() {
    if (!m_thread.joinable()) return;
    m_stop.store(true, std::memory_order_release);
    m_net->WakeUp();
    m_thread.join();
    m_net->Shutdown();
  }

 private:
  Ptr<qz::NetBase> m_net;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// Waits until `done` or the time is up.
bool WaitFor(const std::atomic<bool>& done, int seconds) {
  const auto limit = Clock::now() + std::chrono::seconds(seconds);
  while (!done.load(std::memory_order_acquire)) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- Bulk

// Reads and drops everything; marks the time the last byte came.
class Sink : public qz::ListenerTwin<qz::ConnectListener>, public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  void Established(Ptr<qz::Connection> connection) override {
    m_connection = connection;
    m_connection->SetStatusListener(this);
    DataReady();
  }
  void Failure(const qz::NetFailureStatus& status) override { std::fprintf(stderr, "listen: %s\n", status.GetText()); }
  void DataReady() override {
    while (m_connection) {
      m_buffer->Clear();
      const unsigned long got = m_connection->Receive(m_buffer, kBulkBuffer);
      m_received += got;
      if (m_received >= kBulkBytes && !done.load()) {
        end = Clock::now();
        done.store(true, std::memory_order_release);
      }
      if (got < kBulkBuffer) break;
    }
  }
  void ReadErrorReport(const qz::NetFailureStatus&) override { Drop(); }
  void Drop() {
    qz::ListenerTwin<qz::ConnectStatusListener>::Unlink();
    qz::ListenerTwin<qz::ConnectListener>::Unlink();
    m_connection.Reset();
  }

  std::atomic<bool> done{false};
  Clock::time_point end;

 private:
  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBuffer> m_buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
  unsigned long long m_received = 0;
};

class Source;

// Tells the source each time one of its buffers is out.
class SourceNotifier : public qz::NetBufferNotifier {
 public:
  SourceNotifier(Source& source, Ptr<qz::NetBuffer> buffer) : m_source(source), m_buffer(std::move(buffer)) {}
  void RegisterNotifyClient(qz::ListenerTwin<qz::NetBufferNotifierListener>*) override {}
  void NotifyWrite(unsigned int written) const override;
  Ptr<const qz::NetBuffer> GetNetBuffer() const override { return Ptr<const qz::NetBuffer>(m_buffer.Get()); }

 private:
  Source& m_source;
  Ptr<qz::NetBuffer> m_buffer;
};

// Keeps a few buffers queued until the whole amount is handed over.
class Source : public qz::ListenerTwin<qz::ConnectListener> {
 public:
  Source() {
    m_buffer = qz::NetBufferPool::Get("BASIC")->GetBuffer();
    std::string bytes(kBulkBuffer, 'x');
    m_buffer->Append(bytes);
  }
  void Established(Ptr<qz::Connection> connection) override {
    start = Clock::now();
    m_connection = connection;
    Refill();
  }
  void Failure(const qz::NetFailureStatus& status) override { std::fprintf(stderr, "connect: %s\n", status.GetText()); }
  // A write may finish inside Send: the outer Refill goes on queueing.
  void Written(unsigned int written) {
    --m_in_flight;
    if (written == 0) m_failed = true;
    Refill();
  }
  void Drop() {
    Unlink();
    m_connection.Reset();
  }

  Clock::time_point start;

 private:
  void Refill() {
    if (m_filling) return;
    m_filling = true;
    while (m_connection && !m_failed && m_in_flight < kBulkInFlight && m_queued < kBulkBytes) {
      ++m_in_flight;
      m_queued += kBulkBuffer;
      m_connection->Send(new SourceNotifier(*this, m_buffer));
    }
    m_filling = false;
  }

  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBuffer> m_buffer;
  unsigned long long m_queued = 0;
  int m_in_flight = 0;
  bool m_filling = false;
  bool m_failed = false;
};

void SourceNotifier::NotifyWrite(unsigned int written) const { m_source.Written(written); }

double BulkOurs() {
  const unsigned short port = FreePort();
  EventThread receiver;
  EventThread sender;
  Sink sink;
  Source source;
  receiver.Net().Listen(&sink, new qz::IPV4_Address(0x7F000001u, port), nullptr);
  sender.Net().Connect(&source, new qz::IPV4_Address(0x7F000001u, port), nullptr);
  receiver.Start();
  sender.Start();
  const bool done = WaitFor(sink.done, 120);
  sender.Stop();
  receiver.Stop();
  source.Drop();
  sink.Drop();
  if (!done) return 0;
  return static_cast<double>(kBulkBytes) / Seconds(source.start, sink.end);
}

double BulkIperf() {
  const unsigned short port = FreePort();
  qz_test::ChildOptions quiet;
  quiet.captureOutput = false;
  quiet.outputFile = "/dev/null";
  qz_test::ChildProcess server({"iperf3", "-s", "-1", "-p", std::to_string(port)}, quiet);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qz_test::ChildProcess client({"iperf3", "-c", "127.0.0.1", "-p", std::to_string(port), "-n", "1G", "-l", "64K", "-f",
                                "m"});
  client.ReadUntil("");
  server.Wait(10);
  // The receiver's summary line: "... 1.00 GBytes  25000 Mbits/sec  receiver".
  const std::regex line(R"(([0-9.]+) Mbits/sec\s+receiver)");
  std::smatch match;
  const std::string& output = client.Output();
  if (!std::regex_search(output, match, line)) {
    std::fprintf(stderr, "iperf3 said:\n%s\n", output.c_str());
    return 0;
  }
  return std::stod(match[1]) * 1e6 / 8;
}

// ---- Ping-pong

class PingPong : public qz::ListenerTwin<qz::ConnectListener>, public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  void Established(Ptr<qz::Connection> connection) override {
    m_connection = connection;
    m_connection->SetStatusListener(this);
    start = Clock::now();
    SendOne();
    DataReady();
  }
  void Failure(const qz::NetFailureStatus& status) override {
    std::fprintf(stderr, "connect: %s\n", status.GetText());
    done.store(true);
  }
  void DataReady() override {
    while (m_connection && !done.load(std::memory_order_relaxed)) {
      const unsigned long got = m_connection->Receive(m_reply, kMessage);
      if (m_reply->GetSize() >= static_cast<unsigned int>(kMessage)) {
        m_reply->Clear();
        if (++roundTrips == kRoundTrips) {
          end = Clock::now();
          done.store(true, std::memory_order_release);
          return;
        }
        SendOne();
      }
      if (got == 0) break;
    }
  }
  void ReadErrorReport(const qz::NetFailureStatus& status) override {
    if (done.exchange(true)) return;
    std::fprintf(stderr, "ping-pong: %s\n", status.GetText());
  }
  void Drop() {
    qz::ListenerTwin<qz::ConnectStatusListener>::Unlink();
    qz::ListenerTwin<qz::ConnectListener>::Unlink();
    m_connection.Reset();
  }

  std::atomic<bool> done{false};
  int roundTrips = 0;
  Clock::time_point start;
  Clock::time_point end;

 private:
  void SendOne() {
    Ptr<qz::NetBuffer> message = m_pool->GetBuffer();
    message->Append(std::string(kMessage, 'p'));
    m_connection->Send(new qz::NetBufferNotifier_Basic(message));
  }

  Ptr<qz::NetBufferPool> m_pool = qz::NetBufferPool::Get("BASIC");
  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBuffer> m_reply = qz::NetBufferPool::Get("BASIC")->GetBuffer();
};

double PingPongOurs() {
  qz_test::ChildOptions options;
  options.pipeInput = true;
  options.errorFile = "/dev/null";
  qz_test::ChildProcess probe({QZ_NET_PROBE_PATH, "tcp-echo", "--port=0"}, options);
  const std::string line = probe.Line(30);
  if (line.rfind("PORT=", 0) != 0) {
    std::fprintf(stderr, "the probe did not start: %s\n", line.c_str());
    return 0;
  }
  const unsigned short port = static_cast<unsigned short>(std::atoi(line.c_str() + 5));
  EventThread client;
  PingPong pingPong;
  client.Net().Connect(&pingPong, new qz::IPV4_Address(0x7F000001u, port), nullptr);
  client.Start();
  WaitFor(pingPong.done, 120);
  client.Stop();
  pingPong.Drop();
  probe.CloseInput();
  probe.Wait(30);
  if (pingPong.roundTrips != kRoundTrips) return 0;
  return kRoundTrips / Seconds(pingPong.start, pingPong.end);
}

bool ReadFully(int fd, char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) return false;
    const ssize_t got = read(fd, data + done, length - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The same exchange over plain sockets and poll(2): what any loop can reach.
double PingPongByHand() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 0;
  }
  std::thread echo([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    fcntl(peer, F_SETFL, O_NONBLOCK);
    char data[4096];
    for (;;) {
      pollfd ready{peer, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      const ssize_t got = read(peer, data, sizeof(data));
      if (got <= 0) break;
      if (write(peer, data, static_cast<size_t>(got)) != got) break;
    }
    close(peer);
  });
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  double rate = 0;
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    char message[kMessage];
    std::memset(message, 'p', sizeof(message));
    const auto start = Clock::now();
    int trips = 0;
    for (; trips < kRoundTrips; ++trips) {
      if (write(client, message, sizeof(message)) != kMessage || !ReadFully(client, message, sizeof(message))) break;
    }
    if (trips == kRoundTrips) rate = trips / Seconds(start, Clock::now());
  }
  close(client);
  echo.join();
  close(listener);
  return rate;
}

// ---- TLS handshakes

// Full handshakes per second that openssl s_time -new makes against the port.
double HandshakeRate(unsigned short port) {
  qz_test::ChildOptions options;
  options.errorFile = "/dev/null";
  qz_test::ChildProcess timer({"openssl", "s_time", "-connect", "127.0.0.1:" + std::to_string(port), "-new", "-time",
                               std::to_string(kTlsSeconds)},
                              options);
  timer.ReadUntil("", kTlsSeconds + 30);
  const std::regex line(R"((\d+) connections in ([0-9.]+) real seconds)");
  std::smatch match;
  const std::string& output = timer.Output();
  if (!std::regex_search(output, match, line) || std::stod(match[2]) <= 0) {
    std::fprintf(stderr, "s_time said:\n%s\n", output.c_str());
    return 0;
  }
  return std::stod(match[1]) / std::stod(match[2]);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void TlsRates(double& ours, double& theirs) {
  ours = theirs = 0;
  const std::string folder = TempFolder();
  const std::string certs = folder + "/certs";
  const std::string command = std::string("bash '") + QZ_NET_CERTS_SCRIPT + "' '" + certs + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the certificates could not be made\n");
    return;
  }
  const std::string prefs = folder + "/prefs.xml";
  std::ofstream(prefs) << "<?xml version=\"1.0\"?>\n<preferences xmlns=\"http://www.velmor.com/preference/2004/05\">"
                          "<section name=\"Velmor\"><section name=\"General\"><preference name=\"NSSFolder\">sql:"
                       << certs
                       << "/nss</preference></section><section name=\"Security\"><section name=\"SSL\">"
                          "<preference name=\"EnableSSL\">true</preference>"
                          "<preference name=\"ServerCertificate\">server</preference>"
                          "</section></section></section></preferences>\n";
  {
    qz_test::ChildOptions options;
    options.pipeInput = true;
    options.errorFile = "/dev/null";
    qz_test::ChildProcess probe({QZ_NET_PROBE_PATH, "tcp-echo", "--ssl", "--port=0", "--prefs=" + prefs}, options);
    const std::string line = probe.Line(30);
    if (line.rfind("PORT=", 0) == 0) ours = HandshakeRate(static_cast<unsigned short>(std::atoi(line.c_str() + 5)));
    probe.CloseInput();
    probe.Wait(30);
  }
  {
    const unsigned short port = FreePort();
    qz_test::ChildOptions options;
    options.captureOutput = false;
    options.outputFile = folder + "/s_server.out";
    options.errorFile = "/dev/null";
    qz_test::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                  certs + "/server.pem", "-key", certs + "/server.key", "-quiet"},
                                 options);
    for (int i = 0; i < 200 && ReadFile(options.outputFile).find("ACCEPT") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    theirs = HandshakeRate(port);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

void Report(const char* what, double ours, const char* theirsName, double theirs, const char* unit, double scale,
            int goal) {
  if (ours <= 0) {
    std::printf("%-34s ours: failed\n", what);
    return;
  }
  if (theirs <= 0) {
    std::printf("%-34s ours %10.1f %s; %s not measured\n", what, ours / scale, unit, theirsName);
    return;
  }
  std::printf("%-34s ours %10.1f %s, %s %10.1f %s: %3.0f %% (goal >= %d %%)\n", what, ours / scale, unit, theirsName,
              theirs / scale, unit, 100 * ours / theirs, goal);
}

}  // namespace

int main(int argc, char** argv) {
  qz::App::SetSDK();
  std::vector<std::wstring> wide = {std::wstring(argv[0], argv[0] + std::strlen(argv[0]))};
  std::vector<wchar_t*> pointers = {wide[0].data()};
  qz::CommandLine commandLine;
  commandLine.Parse(argc > 0 ? 1 : 0, pointers.data());
  qz::App::InitializeAndLoadPrefs(commandLine, std::vector<std::string>());

  const bool iperf = HaveTool("iperf3");
  const bool openssl = HaveTool("openssl");
  if (!iperf || !openssl) std::printf("(reference tools missing: run scripts/install-bench-deps)\n");

  Report("bulk 1 GiB, 64 KiB buffers", BulkOurs(), "iperf3", iperf ? BulkIperf() : 0, "MB/s", 1e6, 70);
  Report("ping-pong 64 B round trips", PingPongOurs(), "poll(2) pair", PingPongByHand(), "/s", 1, 60);
  double ours = 0;
  double theirs = 0;
  if (openssl) TlsRates(ours, theirs);
  Report("TLS full handshakes", ours, "s_server", theirs, "/s", 1, 50);

  qz::App::Shutdown();
  return 0;
}
