// The TCP transport's event loop: 64-byte ping-pong over one loopback TCP
// pair, both ends adopted by one transport and driven by ConsumeEvents, with
// 0, 100, 1,000 and 5,000 idle adopted connections in the poll set (each
// waiting for data that never comes); beside a hand-written poll(2) loop
// over the same descriptors (the limit).
//
// Both poll sets hold the pair ahead of the idle connections: the kernel's
// poll(2) registers a wait on every descriptor it passes before the first
// ready one, so the order alone can double a pass at 1,000 descriptors.
//
// One round trip: the client end writes 64 bytes, the echo end reads them
// and writes them back, the client end reads them. The users reuse one
// buffer each way, as a careful user does; allocations are counted on the
// event thread (operator new and the shared allocator) over a warm run.
//
// Goals: at 0 idle >= 60 % of the hand loop's round trips/s; at 1,000 idle
// >= 50 % of the 0-idle rate; 0 allocations per round trip.
//
// Arguments: round trips per run at 0 idle (default 20,000; with n idle
// connections a run makes 100/(100 + n) of them, at least 200), then
// optionally one idle count to run alone. Each figure is the median of five
// runs.
#include <dlfcn.h>
#include <poll.h>
#include <prio.h>
#include <prnetdb.h>
#include <private/pprio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_netbase_tcp4.h"
#include "qz_system/qz_static_object.h"

#include "bench_allocations.h"
#include "qz_system/net_test_util.h"

namespace {

using qz::Ptr;
constexpr unsigned int kMessage = 64;
constexpr unsigned int kRead = 4 * kMessage;

// A loopback pair with Nagle off at both ends.
bool LoopbackPair(PRFileDesc*& first, PRFileDesc*& second) {
  if (!qz_test::MakeLoopbackPair(first, second)) return false;
  PRSocketOptionData option;
  option.option = PR_SockOpt_NoDelay;
  option.value.no_delay = PR_TRUE;
  return PR_SetSocketOption(first, &option) == PR_SUCCESS && PR_SetSocketOption(second, &option) == PR_SUCCESS;
}

// A buffer sent again and again: its notifier tells nobody.
class Message : public qz::NetBufferNotifier {
 public:
  Message() : m_buffer(new qzi::NetBuffer_Basic()) {
    m_buffer->Resize(kMessage);
    std::memset(m_buffer->UnsafeCast().GetData(), 'p', kMessage);
  }
  void RegisterNotifyClient(qz::ListenerTwin<qz::NetBufferNotifierListener>*) override {}
  void NotifyWrite(unsigned int) const override {}
  Ptr<const qz::NetBuffer> GetNetBuffer() const override { return Ptr<const qz::NetBuffer>(m_buffer.Get()); }

 private:
  Ptr<qz::NetBuffer> m_buffer;
};

// One end: takes its connection, reads into one reused buffer and, each time
// a whole message has arrived, answers (the echo end) or counts it (the
// client end, which then sends the next).
class End : public qz::ListenerTwin<qz::ConnectListener>, public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  End() : m_in(new qzi::NetBuffer_Basic()), m_out(new Message()) { m_in->Reserve(2 * kRead); }
  void Established(Ptr<qz::Connection> connection) override {
    m_connection = connection;
    m_connection->SetStatusListener(this);
  }
  void Failure(const qz::NetFailureStatus&) override { failed = true; }
  void DataReady() override { Read(); }
  void ReadErrorReport(const qz::NetFailureStatus&) override { failed = true; }
  void WriteErrorReport(const qz::NetFailureStatus&) override { failed = true; }
  void Read() {
    for (;;) {
      // Room for more than a message: a short read ends the round.
      const unsigned long got = m_connection->Receive(m_in, kRead);
      if (m_in->GetSize() >= kMessage) {
        m_in->Resize(0);
        ++messages;
        if (echo || messages < target) Send();
      }
      if (got < kRead) return;
    }
  }
  void Send() { m_connection->Send(m_out); }

  bool echo = false;
  bool failed = false;
  uint64_t messages = 0;
  uint64_t target = 0;

 private:
  Ptr<qz::Connection> m_connection;
  Ptr<qz::NetBuffer> m_in;
  Ptr<const qz::NetBufferNotifier> m_out;
};

// An adopted connection waiting for data that never comes.
class Idle : public qz::ListenerTwin<qz::ConnectListener>, public qz::ListenerTwin<qz::ConnectStatusListener> {
 public:
  void Established(Ptr<qz::Connection> connection) override {
    m_connection = connection;
    m_connection->SetStatusListener(this);
    Ptr<qz::NetBuffer> nothing(new qzi::NetBuffer_Basic());
    m_connection->Receive(nothing, 1);  // wants a read notice from now on
  }
  void Failure(const qz::NetFailureStatus&) override {}
  void DataReady() override {}

 private:
  Ptr<qz::Connection> m_connection;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
  double tripsPerSecond = 0;
  double allocationsPerTrip = 0;
  double passesPerTrip = 0;
};

// Through the transport.
Figures LoopRun(qzi::NetBase_TCP4& transport, End& client, uint64_t trips) {
  Figures figures;
  std::vector<double> rates;
  for (int run = 0; run < 6; ++run) {
    const bool counted = run == 5;  // the last run, warm, counts allocations
    client.messages = 0;
    client.target = trips;
    g_allocations = 0;
    g_counting = counted;
    const auto start = std::chrono::steady_clock::now();
    client.Send();
    uint64_t passes = 0;
    for (; client.messages < trips && !client.failed; ++passes) transport.ConsumeEvents();
    const double took = Seconds(start);
    g_counting = false;
    if (counted) {
      figures.allocationsPerTrip = static_cast<double>(g_allocations.load()) / static_cast<double>(trips);
      figures.passesPerTrip = static_cast<double>(passes) / static_cast<double>(trips);
    } else {
      rates.push_back(static_cast<double>(trips) / took);
    }
  }
  figures.tripsPerSecond = Median(rates);
  return figures;
}

// Waits in poll(2) over every descriptor until `fd` is readable, then reads
// one message from it.
bool HandWait(std::vector<pollfd>& set, size_t index, char* buffer) {
  for (;;) {
    if (poll(set.data(), set.size(), 60000) <= 0) return false;
    if ((set[index].revents & POLLIN) == 0) continue;
    size_t have = 0;
    while (have < kMessage) {
      const ssize_t n = read(set[index].fd, buffer + have, kMessage - have);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  }
}

double HandRun(int a, int b, const std::vector<int>& idle, uint64_t trips) {
  std::vector<pollfd> set;
  set.push_back(pollfd{a, POLLIN, 0});
  set.push_back(pollfd{b, POLLIN, 0});
  for (int fd : idle) set.push_back(pollfd{fd, POLLIN, 0});
  char out[kMessage];
  char in[kMessage];
  std::memset(out, 'p', sizeof out);
  std::vector<double> rates;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < trips; ++i) {
      if (write(a, out, kMessage) != static_cast<ssize_t>(kMessage) || !HandWait(set, 1, in) ||
          write(b, in, kMessage) != static_cast<ssize_t>(kMessage) || !HandWait(set, 0, in)) {
        std::fprintf(stderr, "hand loop failed\n");
        std::exit(1);
      }
    }
    rates.push_back(static_cast<double>(trips) / Seconds(start));
  }
  return Median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t trips = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("bench_tcp_loop: 64-byte round trips over loopback, %llu per run at 0 idle, medians of 5 runs\n",
              static_cast<unsigned long long>(trips));
  std::printf("%8s %14s %14s %9s %10s %12s %12s\n", "idle", "loop trips/s", "hand trips/s", "/hand", "/0 idle",
              "allocs/trip", "passes/trip");
  double zeroIdle = 0;
  std::vector<size_t> idleCounts = {0, 100, 1000, 5000};
  if (argc > 2) idleCounts = {static_cast<size_t>(std::strtoull(argv[2], nullptr, 10))};
  for (size_t idleCount : idleCounts) {
    const uint64_t runTrips = std::max<uint64_t>(200, trips * 100 / (100 + idleCount));
    if (idleCount * 2 + 64 > files.rlim_cur) {
      std::printf("%8zu %14s (descriptor limit %llu too low)\n", idleCount, "-",
                  static_cast<unsigned long long>(files.rlim_cur));
      continue;
    }
    Ptr<qzi::NetBase_TCP4> transport(new qzi::NetBase_TCP4());
    transport->IsEventThread();
    PRFileDesc* a = nullptr;
    PRFileDesc* b = nullptr;
    if (!LoopbackPair(a, b)) {
      std::fprintf(stderr, "no loopback pair\n");
      return 1;
    }
    const int fdA = PR_FileDesc2NativeHandle(a);
    const int fdB = PR_FileDesc2NativeHandle(b);
    End client;
    End echo;
    echo.echo = true;
    std::vector<Idle> idle(idleCount);
    std::vector<PRFileDesc*> nearEnds;
    std::vector<PRFileDesc*> farEnds;
    std::vector<int> idleFds;
    for (size_t i = 0; i < idleCount; ++i) {
      PRFileDesc* near = nullptr;
      PRFileDesc* far = nullptr;
      if (!LoopbackPair(near, far)) {
        std::fprintf(stderr, "no loopback pair for an idle connection\n");
        return 1;
      }
      idleFds.push_back(PR_FileDesc2NativeHandle(near));
      nearEnds.push_back(near);
      farEnds.push_back(far);
    }

    // The hand loop first, over the same descriptors, blocking; then the
    // transport, with the pair ahead of the idle connections as in the hand
    // loop's set.
    const double hand = HandRun(fdA, fdB, idleFds, runTrips);
    transport->AdoptConnectedSocket(a, &client);
    transport->AdoptConnectedSocket(b, &echo);
    for (size_t i = 0; i < idleCount; ++i) transport->AdoptConnectedSocket(nearEnds[i], &idle[i]);
    client.Read();  // both ends want read notices from now on
    echo.Read();
    const Figures loop = LoopRun(*transport, client, runTrips);
    if (client.failed || echo.failed) {
      std::fprintf(stderr, "a connection failed\n");
      return 1;
    }
    if (idleCount == 0 || zeroIdle == 0) zeroIdle = loop.tripsPerSecond;
    std::printf("%8zu %14.0f %14.0f %8.0f%% %9.0f%% %12.2f %12.2f\n", idleCount, loop.tripsPerSecond, hand,
                100.0 * loop.tripsPerSecond / hand, 100.0 * loop.tripsPerSecond / zeroIdle, loop.allocationsPerTrip,
                loop.passesPerTrip);
    transport->Shutdown();
    for (PRFileDesc* far : farEnds) PR_Close(far);
  }
  std::printf("goals: >= 60%% of the hand loop at 0 idle; >= 50%% of the 0-idle rate at 1,000 idle; 0 allocs/trip\n");
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
