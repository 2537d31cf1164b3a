#ifndef QZ_TESTS_QZ_SYSTEM_NET_TEST_UTIL_H
#define QZ_TESTS_QZ_SYSTEM_NET_TEST_UTIL_H

// A transport that does nothing but count itself and its wake-ups, for the
// tests of what transports are made of.

#include <atomic>
#include <functional>

#include "qz_system/qz_nbio.h"

namespace qz_test {

class IdleTransport : public qz::NetBase {
 public:
  IdleTransport() { ++s_made; }
  void Shutdown() override {}
  void Restart() override {}
  // Any thread.
  void WakeUp() override {
    if (onWakeUp) onWakeUp();
    wakeUps.fetch_add(1);
  }
  void AttachToSelector(NetBase*, RouteTable&, bool& takesControl) override { takesControl = false; }
  void Connect(qz::ListenerTwin<qz::ConnectListener>*, qz::Ptr<qz::Address>, qz::Ptr<qz::ConnectParameters>) override {}
  void Listen(qz::ListenerTwin<qz::ConnectListener>*, qz::Ptr<qz::Address>, qz::Ptr<qz::ListenParameters>) override {}
  using NetBase::StartTimer;
  void StartTimer(qz::ListenerTwin<qz::TimerListener>*, long long, long long) override {}
  void ConsumeEvents() override {}
  bool IsEventThread() override { return true; }

  std::function<void()> onWakeUp;  // runs on the waking thread
  std::atomic<int> wakeUps{0};
  static inline int s_made = 0;
};

}  // namespace qz_test

#endif
