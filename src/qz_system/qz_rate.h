#ifndef QZ_SYSTEM_QZ_RATE_H
#define QZ_SYSTEM_QZ_RATE_H

// A running time window of timestamped samples, and the rate of increase of a
// counter read over such a window (events per second, bytes per second).
//
// No lock: one thread uses a window at a time, or its owner serialises calls.

#include <deque>
#include <utility>

#include "qz_system/qz_system_export.h"

namespace qz {

// Keeps the samples whose timestamps lie within `windowLength` of the newest
// one, oldest first, telling derived classes of every sample that enters or
// leaves. Timestamps are in any unit (microseconds from the clock).
template <class T>
class QZ_SYSTEM_EXPORT RunningTimeWindow {
 public:
  explicit RunningTimeWindow(long long windowLength = 30000000) : m_window_length(windowLength) {}
  RunningTimeWindow(const RunningTimeWindow&) = default;
  RunningTimeWindow& operator=(const RunningTimeWindow&) = default;
  // Frees the samples without calling the hooks.
  virtual ~RunningTimeWindow() = default;

  // Appends at the back, calls OnValueAdded, then Purge.
  void AddValue(long long timestamp, const T& value) {
    m_samples.emplace_back(timestamp, value);
    OnValueAdded(value);
    Purge();
  }
  // Drops samples from the front while the oldest is more than the window
  // length older than the newest (one exactly a window length older stays).
  // Only the front is examined.
  void Purge() {
    while (!m_samples.empty() && Expired(m_samples.front().first, m_samples.back().first)) {
      OnValueRemoved(m_samples.front().second);
      m_samples.pop_front();
    }
  }
  // Removes every sample, oldest first, calling OnValueRemoved for each.
  void Reset() {
    while (!m_samples.empty()) {
      OnValueRemoved(m_samples.front().second);
      m_samples.pop_front();
    }
  }

  bool IsEmpty() const { return m_samples.empty(); }
  // The oldest / newest sample; 0 (T()) when the window is empty.
  T GetFirstValue() const { return m_samples.empty() ? T() : m_samples.front().second; }
  long long GetFirstTimestamp() const { return m_samples.empty() ? 0 : m_samples.front().first; }
  T GetLastValue() const { return m_samples.empty() ? T() : m_samples.back().second; }
  long long GetLastTimestamp() const { return m_samples.empty() ? 0 : m_samples.back().first; }

 protected:
  // After a sample has been appended.
  virtual void OnValueAdded(const T&) {}
  // Just before a sample is dropped.
  virtual void OnValueRemoved(const T&) {}

 private:
  // oldest + window length < newest, without overflowing at the range ends.
  bool Expired(long long oldest, long long newest) const {
    long long limit = 0;
    if (__builtin_add_overflow(oldest, m_window_length, &limit)) return m_window_length < 0;
    return limit < newest;
  }

  std::deque<std::pair<long long, T>> m_samples;
  long long m_window_length;
};

extern template class RunningTimeWindow<unsigned long long>;

// The rate of increase of an ever-growing counter from the oldest and newest
// readings of its window.
class QZ_SYSTEM_EXPORT RateCalculator : public RunningTimeWindow<unsigned long long> {
 public:
  explicit RateCalculator(long long windowLength = 30000000) : RunningTimeWindow(windowLength) {}
  RateCalculator(const RateCalculator&) = default;
  RateCalculator& operator=(const RateCalculator&) = default;
  ~RateCalculator() override = default;

  // Not empty, the oldest timestamp earlier than the newest and the oldest
  // value smaller than the newest.
  bool HasValidRate() const;
  // (newest - oldest value) x per / (newest - oldest timestamp), in floating
  // point; 0 when HasValidRate() is false (so a counter that went backwards
  // gives 0, never a negative rate).
  double GetRate(long long per) const;
};

}  // namespace qz

#endif
