#ifndef QZ_SYSTEM_QZ_TZDB_H
#define QZ_SYSTEM_QZ_TZDB_H

// Named time zones: each entry holds a zone's region, abbreviations, offset
// from GMT and its yearly daylight-saving rules; the map finds entries by
// region or abbreviation, ignoring ASCII case. One process-wide map is loaded
// from "qz_timezones.csv" in the plug-in folders when the static objects are
// created, and only read afterwards, so lookups take no lock.
//
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <prtime.h>

#include <iosfwd>
#include <map>
#include <string>

#include "qz_system/qz_interval.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// One yearly transition day: the nth (1..5, or -1 for the last) weekday
// (0 Sunday .. 6 Saturday) of a month (1..12). A plain value.
class QZ_SYSTEM_EXPORT DaylightRule {
 public:
  DaylightRule() = default;
  DaylightRule(int nth, int startDay, int month) : m_nth(nth), m_start_day(startDay), m_month(month) {}
  DaylightRule(const DaylightRule&) = default;
  DaylightRule& operator=(const DaylightRule&) = default;

  int GetNth() const { return m_nth; }
  int GetStartDay() const { return m_start_day; }
  int GetMonth() const { return m_month; }

 private:
  int m_nth = 0;
  int m_start_day = 0;
  int m_month = 0;
};

// The day daylight saving time starts and the day it ends. A plain value.
class QZ_SYSTEM_EXPORT StartEndDaylightRule {
 public:
  StartEndDaylightRule() = default;
  StartEndDaylightRule(const DaylightRule& start, const DaylightRule& end) : m_start(start), m_end(end) {}
  StartEndDaylightRule(const StartEndDaylightRule&) = default;
  StartEndDaylightRule& operator=(const StartEndDaylightRule&) = default;
  ~StartEndDaylightRule() {}

  const DaylightRule& GetDaylightStartRule() const { return m_start; }
  const DaylightRule& GetDaylightEndRule() const { return m_end; }

 private:
  DaylightRule m_start;
  DaylightRule m_end;
};

// A pair of offsets in seconds; a plain record that nothing here reads.
struct QZ_SYSTEM_EXPORT TimezoneOffsets {
  TimezoneOffsets() = default;
  TimezoneOffsets(int gmtOffset, int dstOffset) : m_gmt_offset(gmtOffset), m_dst_offset(dstOffset) {}
  TimezoneOffsets& operator=(const TimezoneOffsets&) = default;

  int m_gmt_offset = 0;
  int m_dst_offset = 0;
};

// A signed length of time read from "(+|-)hh:mm[:ss]" (seconds may carry a
// fraction; blanks between the parts); the empty text is zero. Other text is
// logged and thrown.
class QZ_SYSTEM_EXPORT LengthOfTime : public IntervalD2S {
 public:
  explicit LengthOfTime(const std::string& text);
};

// One zone, built and checked from the 11 fields of a database row. Complete
// when its constructor returns, read-only afterwards; shared between threads
// through Ptr.
class QZ_SYSTEM_EXPORT QZTimezoneEntry : public PtrTarget_MT {
 public:
  // Fields: region, standard abbreviation, standard name, daylight
  // abbreviation, daylight name, GMT offset, DST adjustment, DST start rule,
  // DST start time, DST end rule, DST end time. Logs every fault found and
  // throws when the entry is not usable. Abbreviations are kept upper-cased.
  explicit QZTimezoneEntry(const QZMemoryVector<std::string>& fields);
  virtual ~QZTimezoneEntry() = default;

  const std::string& GetRegion() const { return m_region; }
  const std::string& GetStandardAbbrev() const { return m_std_abbrev; }
  const std::string& GetStandardName() const { return m_std_name; }
  const std::string& GetDaylightAbbrev() const { return m_dst_abbrev; }
  const std::string& GetDaylightName() const { return m_dst_name; }
  bool HasDaylightSavingsTime() const { return !m_dst_abbrev.empty(); }

  // Local standard time minus GMT (negative west of Greenwich).
  IntervalD2S GetGMTOffset() const { return IntervalD2S(m_gmt_offset.GetInterval()); }
  IntervalD2S GetDSTAdjustment() const { return m_dst_adjustment; }
  IntervalD2S GetDSTStartTime() const { return m_dst_start_time; }
  IntervalD2S GetDSTEndTime() const { return m_dst_end_time; }
  StartEndDaylightRule& GetDSTStartRule() { return m_rules; }

  // Whole seconds, half a second and more rounding up (negatives truncate).
  // These and the other int getters throw a boost numeric-conversion error for
  // a value beyond int.
  int GetGMTTotalSecondsOffset() const;
  int GetDSTAdjustmentTotalSeconds() const;
  int GetGMTTotalMinutesOffset() const;
  // Hour (0..23) and minute (0..59) of the offset's magnitude, without sign.
  int GetGMTHoursOffset() const;
  int GetGMTMinutesOffset() const;

  // nth for 1..5 and -1, otherwise 5.
  int GetWeekNum(int nth) const;
  // ASCII letters, "_" and "/": the characters of a region name.
  static bool IsValidRegionChar(char c);
  // Reads "nth;weekday;month" (empty pieces dropped); logs and throws on too
  // few or too many pieces or a piece that is not an int.
  void SplitRuleSpec(int& nth, int& weekday, int& month, std::string rule) const;
  // Both rule texts into the rules; nothing is stored when either throws.
  void ParseRules(const std::string& start, const std::string& end);

  // Whether the calendar fields of `time`, read as local wall-clock time
  // (its offsets are ignored), fall in the zone's daylight saving period, in
  // either hemisphere. The hour the clocks skip counts as daylight time, the
  // hour they repeat as standard time; standard time is read exactly. False
  // for a zone without daylight saving time.
  bool IsInDaylightSavingTime(const PRExplodedTime& time) const;

 private:
  std::string m_region;
  std::string m_std_abbrev;
  std::string m_std_name;
  std::string m_dst_abbrev;
  std::string m_dst_name;
  IntervalD2S m_gmt_offset;
  IntervalD2S m_dst_adjustment;
  IntervalD2S m_dst_start_time;
  IntervalD2S m_dst_end_time;
  StartEndDaylightRule m_rules;
};

// Zones by region, standard or daylight abbreviation, all in one key space
// that ignores ASCII case. Copies share the entries. Not synchronised: load
// before other threads read.
class QZ_SYSTEM_EXPORT QZTimezoneMap {
 public:
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using EntryMap = QZMemoryMap<std::string, Ptr<QZTimezoneEntry>, KeyLess>;

  QZTimezoneMap() = default;
  // Loads `path`; when loading throws the map is emptied and the exception
  // passes on.
  explicit QZTimezoneMap(const std::string& path);
  QZTimezoneMap(const QZTimezoneMap&) = default;
  QZTimezoneMap& operator=(const QZTimezoneMap&) = default;
  virtual ~QZTimezoneMap() = default;

  // Fills an empty map from the CSV file at `path` (a title row, then zones);
  // bad rows are logged and dropped. On a map already holding zones it only
  // logs at Info. A file that cannot be opened adds nothing. CSV reader
  // exceptions pass on.
  void LoadDatabase(const std::string& path);
  // The entry under `name` (region or abbreviation, any case); null if none.
  Ptr<QZTimezoneEntry> GetTimezoneEntry(const std::string& name) const;
  // The standard abbreviation of the zone with this standard offset, counting
  // an entry once per key it is stored under; empty unless exactly one key
  // matched.
  const std::string GetTimezone(int gmtOffsetSeconds) const;
  // Every key and its entry, one line each, in key order.
  void PrintTimezoneMap(std::ostream& out) const;
  bool IsEmpty() const { return m_map.empty(); }

  // The process-wide map; valid once the static objects have been created.
  static const QZTimezoneMap& GetTimezoneMap();
  // The name of the database zone whose standard offset is the host's, worked
  // out on the first call (thread-safe) and kept; may be empty.
  static std::string& GetLocalTimezone();
  // Sets the local zone name from the host's current standard offset.
  static void SetupLocalTimezone();
  // The host's standard GMT offset and its current daylight-saving offset,
  // in seconds, now.
  static int GetLocalGMTOffsetSeconds();
  static int GetLocalDSTAdjustmentSeconds();

  static std::string m_local_us_tz;

 private:
  EntryMap m_map;
};

// Holder of the process-wide map: created by a static object at level -301;
// its constructor loads the first "qz_timezones.csv" of the plug-in folders
// and never throws.
class QZ_SYSTEM_EXPORT Initializer_QZTimezoneMap {
 public:
  Initializer_QZTimezoneMap();
  virtual ~Initializer_QZTimezoneMap() = default;

  const QZTimezoneMap& GetMap() const { return m_map; }

 private:
  QZTimezoneMap m_map;
};

}  // namespace qz

#endif
