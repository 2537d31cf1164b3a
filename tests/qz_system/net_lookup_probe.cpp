// Name look-ups through the system's resolver, run in a process of its own so
// that the test can hand it a hosts file of its own (through the resolver
// wrapper preloaded by the test):
//   net_lookup_probe
// Prints one line per look-up; exits 0 when every look-up ran.

#include <prnetdb.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/qz_test_process.h"
#include "net_test_util.h"
#include "qz_system/qz_netbase_tcp4.h"
#include "qz_system/qz_static_object.h"

namespace {

std::string Name(const std::string& host) {
  unsigned int first = 0;
  std::list<unsigned int> all;
  std::string line = "name ";
  line += host;
  if (!qz::NetBase::BlockingDNSLookup(host, first, all)) return line + " failed";
  for (unsigned int address : all) {
    line += ' ';
    line += qz::NetBase::FormatIPAddress(address);
  }
  return line;
}

std::string Result(const qz::Ptr<qzi::DNSLookupMethod>& method) {
  if (!method->IsDone()) return "not run";
  qzi::TCP4Settings settings;
  if (!method->Apply(settings)) return "failed";
  if (!settings.hostname.empty()) return settings.hostname;
  return qz::NetBase::FormatIPAddress(PR_ntohl(settings.address.inet.ip));
}

int Run() {
  std::cout << Name("trusted.test") << "\n" << Name("nosuch.test") << "\n";

  // Three look-ups on the thread: each wake-up lists which are done.
  qz::Ptr<qz_test::IdleTransport> owner(new qz_test::IdleTransport());
  const std::vector<qz::Ptr<qzi::DNSLookupMethod>> methods = {
      new qzi::DNSLookupMethod_ByName("trusted.test"), new qzi::DNSLookupMethod_ByName("nosuch.test"),
      new qzi::DNSLookupMethod_ByAddr(0x7F000002)};
  std::mutex mutex;
  std::condition_variable woken;
  std::vector<std::string> wakes;
  owner->onWakeUp = [&] {
    std::string done;
    for (const auto& method : methods) done += method->IsDone() ? "+" : "-";
    std::lock_guard<std::mutex> lock(mutex);
    wakes.push_back(done);
    woken.notify_all();
  };
  bool allWoke = false;
  {
    qzi::DNSLookupThread thread(owner.Get());
    thread.Start();
    for (const auto& method : methods) thread.Submit(method);
    std::unique_lock<std::mutex> lock(mutex);
    allWoke = woken.wait_for(lock, std::chrono::seconds(30), [&] { return wakes.size() >= 3; });
  }
  for (const std::string& wake : wakes) std::cout << "wake " << wake << "\n";
  std::cout << "by name trusted.test: " << Result(methods[0]) << "\n"
            << "by name nosuch.test: " << Result(methods[1]) << "\n"
            << "by address 127.0.0.2: " << Result(methods[2]) << "\n";
  return allWoke ? 0 : 1;
}

}  // namespace

int main() {
  qz_test::EndWithParent();
  qz::StaticObjectManager::Initialize();
  const int status = Run();
  std::cout.flush();
  qz::StaticObjectManager::Shutdown();
  return status;
}
