#include "qz_system/qz_clock.h"

#include <prtime.h>

#include <atomic>

namespace qz {

namespace {
std::atomic<int64_t> g_last_now{0};
}  // namespace

int64_t QZ_Now() {
  int64_t now = PR_Now();
  int64_t last = g_last_now.load(std::memory_order_relaxed);
  while (now > last) {
    if (g_last_now.compare_exchange_weak(last, now, std::memory_order_relaxed)) return now;
  }
  return last > now ? last : now;
}

}  // namespace qz
