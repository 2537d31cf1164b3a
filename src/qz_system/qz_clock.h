#ifndef QZ_SYSTEM_QZ_CLOCK_H
#define QZ_SYSTEM_QZ_CLOCK_H

// The system's clock: 64-bit signed microseconds since the epoch. Once the
// application frame is initialised, no reading handed out by QZ_Now or
// QZ_HighResolutionNow, on any thread, is earlier than one handed out before
// it (a clock set back makes the readings stand still until it catches up).
// Before initialisation and after shutdown they return the system clock as
// it is. All functions are thread-safe and take no lock.

#include <atomic>
#include <cstdint>

#include "qz_system/qz_system_export.h"

namespace qz {

QZ_SYSTEM_EXPORT int64_t QZ_Now();
// Interpolates between system-clock readings with the monotonic counter for
// finer steps; shares the latest reading with QZ_Now.
QZ_SYSTEM_EXPORT int64_t QZ_HighResolutionNow();
// The latest reading handed out, without reading a clock (0 until the first
// reading after initialisation).
QZ_SYSTEM_EXPORT int64_t QZ_NowCached();

// The latest reading handed out; a singleton of the static-object manager.
class QZ_SYSTEM_EXPORT CachedTime {
 public:
  // Raises the latest reading to `reading` unless it is already later;
  // returns the latest reading afterwards.
  int64_t Advance(int64_t reading);
  int64_t Get() const { return m_latest.load(std::memory_order_acquire); }

 private:
  std::atomic<int64_t> m_latest{0};
};

// The high-resolution clock: CLOCK_MONOTONIC as the counter, one record per
// reading thread (deleted when the thread ends), each anchored to a system
// clock reading at most half a second of counter time old.
class QZ_SYSTEM_EXPORT HighResolutionTime {
 public:
  struct TlsData {
    virtual ~TlsData() = default;
    bool enabled = false;
    int64_t frequency = 0;
    int64_t span = 0;
    int64_t base_time = 0;
    int64_t base_counter = 0;
  };

  HighResolutionTime();
  HighResolutionTime(const HighResolutionTime&) = delete;
  HighResolutionTime& operator=(const HighResolutionTime&) = delete;
  // Frees the thread slot; records of threads still running are not deleted.
  ~HighResolutionTime();

  // The interpolated reading on the calling thread, or the system clock when
  // the counter fails or no thread slot could be had.
  int64_t Read();
  int64_t GetFrequency() const { return m_frequency; }

 private:
  int64_t m_frequency = 0;
  int64_t m_span = 0;
  unsigned int m_slot = ~0u;
  bool m_has_slot = false;
};

}  // namespace qz

#endif
