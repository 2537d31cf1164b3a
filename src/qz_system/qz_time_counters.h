#ifndef QZ_SYSTEM_QZ_TIME_COUNTERS_H
#define QZ_SYSTEM_QZ_TIME_COUNTERS_H

// Timing statistics of a piece of work (TimeCounter, with a scoped starter),
// a process-wide limiter of repeated complaints about time values
// (TimeErrorCounts), and the conversion of a count of named time units into
// microseconds (UnitsToInterval).

#include <cstdint>
#include <iosfwd>
#include <string>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"

namespace qz {

class TimeCounter;
using TimeCounterNamedBase =
    XmlNamedObject<TimeCounter, AliasTarget, XmlPtrObject, XsdNameTraits,
                   XmlSimpleObject<TimeCounter, AliasTarget, XmlPtrObject>>;

// How long runs of some work take: count, total, longest and shortest
// (non-zero) run, in microseconds of qz::QZ_Now. Runs may nest; only the
// outermost is measured. Element "TimeCounter" (no namespace), name in the
// "Name" attribute. No lock: one thread starts and ends runs (a shared counter
// needs the caller's lock).
class QZ_SYSTEM_EXPORT TimeCounter : public TimeCounterNamedBase {
 public:
  explicit TimeCounter(const std::string& name) : TimeCounterNamedBase(name) {}
  // The other's name (no parent) and its six values.
  TimeCounter(const TimeCounter& other)
      : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), TimeCounterNamedBase(other.GetName()) {
    CopyValues(&other);
  }
  // The XML layers (name included) and the six values.
  TimeCounter& operator=(const TimeCounter& other) {
    TimeCounterNamedBase::operator=(other);
    CopyValues(&other);
    return *this;
  }
  ~TimeCounter() override = default;

  // Opens a run; the outermost open takes the start time.
  void Start() const {
    if (m_depth == 0) m_start = NowMicros();
    ++m_depth;
  }
  // Closes a run; closing the outermost one records it. An End without a
  // Start records nothing and leaves the depth negative.
  void End() const {
    if (--m_depth == 0) Record(NowMicros() - m_start);
  }
  bool Empty() const { return m_number == 0; }
  // Copies max, min, total, number, start and depth; not the name.
  void CopyValues(PtrView<const TimeCounter> other) const {
    m_max_time = other->m_max_time;
    m_min_time = other->m_min_time;
    m_total_time = other->m_total_time;
    m_number = other->m_number;
    m_start = other->m_start;
    m_depth = other->m_depth;
  }

  int64_t GetMaxTime() const { return m_max_time; }
  int64_t GetMinTime() const { return m_min_time; }
  int64_t GetTotalTime() const { return m_total_time; }
  uint32_t GetNumber() const { return m_number; }
  int GetDepth() const { return m_depth; }

  // Adds one run of `length` microseconds to the statistics.
  void Record(int64_t length) const {
    if (length > m_max_time) m_max_time = length;
    if (length > 0 && (m_min_time == 0 || length < m_min_time)) m_min_time = length;
    m_total_time += length;
    ++m_number;
  }

  // A blank line, then "TimeCounter stats: name=... number=... total_time_sec=
  // ... max_time_sec=... min_time_sec=..." and " avg_time_sec=..." when there
  // were runs, then a line end. Numbers do not depend on the locale.
  void WriteToStream(std::ostream& out) const;
  // Logs "TimeCounter stats" at Info with the same values.
  void WriteToLog() const;

  static XmlQName GetElementName() { return XmlQName("TimeCounter", "", ""); }

 protected:
  // "Name", then "Number", "TotalTimeSec", "MaxTimeSec", "MinTimeSec" and,
  // when there were runs, "AvgTimeSec" (seconds, as 64-bit floats).
  void DoWriteAttributes(XmlWriterContext& context) const override;
  // "Name", then "Number" and the three times (absent: 0); "AvgTimeSec" is
  // not read, start and depth are kept. A time that does not fit the
  // microsecond field throws an attribute error.
  void DoReadAttributes(XmlReaderContext& context) override;

 private:
  static int64_t NowMicros();

  mutable int64_t m_max_time = 0;
  mutable int64_t m_min_time = 0;
  mutable int64_t m_total_time = 0;
  mutable uint32_t m_number = 0;
  mutable int64_t m_start = 0;
  mutable int m_depth = 0;
};

// Starts the counter on construction and ends it on destruction when `start`
// is true. The counter must outlive the wrapper.
class QZ_SYSTEM_EXPORT TimeCounterWrapper {
 public:
  TimeCounterWrapper(PtrView<TimeCounter> counter, bool start) : m_counter(counter), m_start(start) {
    if (m_start) m_counter->Start();
  }
  ~TimeCounterWrapper() {
    if (m_start) m_counter->End();
  }
  TimeCounterWrapper& operator=(const TimeCounterWrapper& other) {
    m_counter = other.m_counter;
    m_start = other.m_start;
    return *this;
  }

 private:
  PtrView<TimeCounter> m_counter;
  bool m_start;
};

// Lets callers log only the first complaints of a flood. Process-wide
// counters; safe to call from any thread (a race can only make the count
// inexact).
class QZ_SYSTEM_EXPORT TimeErrorCounts {
 public:
  TimeErrorCounts& operator=(const TimeErrorCounts&) { return *this; }

  // 0 (the default) means no limit.
  static void SetMaxErrorCount(unsigned int count);
  // Adds one to the current count and returns the new count.
  static unsigned int IncCurrentErrorCount();
  static void ClearCurrentErrorCount();
  // True without limit; with a maximum N, counts the call and is true only
  // for the first N - 1 calls after a clear.
  static bool PrintError();
};

// `count` units of `unit` in microseconds. Units ("microsecond(s)",
// "millisecond(s)", "second(s)", "minute(s)", "hour(s)", "day(s)", "week(s)")
// ignore ASCII case; an unknown unit counts as 0. A result beyond the signed
// 64-bit range (or a non-finite count) is logged and thrown. The double form
// truncates toward zero. Thread-safe.
QZ_SYSTEM_EXPORT long long UnitsToInterval(int count, const std::string& unit);
QZ_SYSTEM_EXPORT long long UnitsToInterval(long long count, const std::string& unit);
QZ_SYSTEM_EXPORT long long UnitsToInterval(double count, const std::string& unit);

}  // namespace qz

#endif
