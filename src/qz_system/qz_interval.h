#ifndef QZ_SYSTEM_QZ_INTERVAL_H
#define QZ_SYSTEM_QZ_INTERVAL_H

// A day-to-second interval: a signed count of microseconds, split into days,
// hours, minutes, seconds and microseconds, printed in one text form and read
// from text in every span from day to second. Users compare and add intervals
// as plain 64-bit counts; this class only converts.
//
// A plain value, copied field by field, owning nothing. One value is used by
// one thread at a time. Nothing here throws or logs: failures return false
// and leave the value not valid.

#include <string>
#include <type_traits>

#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT IntervalD2S {
 public:
  // Every field zero; not valid.
  IntervalD2S();
  // Valid and canonical: the fields are the split of `interval`.
  explicit IntervalD2S(long long interval);
  // Any other integer is a count too, so that a literal 0 is not a null text.
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  explicit IntervalD2S(T interval) : IntervalD2S(static_cast<long long>(interval)) {}
  // Every field zero, then intd2s_parser(text), then canon(); IsValid() tells
  // whether the text was accepted. A null text is refused.
  explicit IntervalD2S(const char* text);
  IntervalD2S(const IntervalD2S&) = default;
  IntervalD2S& operator=(const IntervalD2S&) = default;
  ~IntervalD2S() = default;

  long long GetInterval() const { return interval; }
  bool IsValid() const { return isValid; }
  // The split fields as they stand: magnitudes on a canonical value.
  long long GetDays() const { return day; }
  long long GetHours() const { return hour; }
  long long GetMinutes() const { return minute; }
  long long GetSeconds() const { return second; }
  long long GetMicroseconds() const { return fract; }
  // -1 when the value is marked negative, else 1 (also for a "-0" value).
  int Sign() const { return isNeg ? -1 : 1; }

  // The total rounded to whole seconds / minutes: half up for non-negative
  // totals, truncated toward zero for negative ones.
  long long GetTotalSeconds() const;
  long long GetTotalMinutes() const;

  // n hours, minutes or seconds in microseconds, in 64-bit arithmetic.
  static long long Hours(int n);
  static long long Minutes(int n);
  static long long Seconds(int n);

  // Split fields from the total. The sign mark is set for a negative total and
  // otherwise kept, so a parsed "-0 00:00:00" stays marked.
  void canon();
  // Total from the split fields and the fraction slots; fields out of their
  // canonical range are carried. A total beyond the signed 64-bit range makes
  // the value not valid and leaves the total as it was.
  void normalize();

  // "+D HH:MM:SS" or "-D HH:MM:SS", with ".ffffff" when the microseconds are
  // not zero; the fields are printed as they stand, in full 64 bits.
  std::string ToString() const;
  // Every field on one line to standard output, without a line end.
  void dump() const;

  // Canonicalises, then gives the field named by `unit` ("day(s)", "hour(s)",
  // "minute(s)", "second(s)", "microsecond(s)", any letter case) with the
  // interval's sign. False, with `out` untouched, for an unknown word or a
  // value that is not valid.
  bool Extract(const std::string& unit, long long& out);
  // The value from `amount` days, hours, minutes or seconds (same words, any
  // case); parts of a microsecond are dropped. Returns IsValid(). An unknown
  // word, a non-finite amount or a total beyond the 64-bit range returns false
  // and leaves the value not valid.
  bool intd2s_parser_numtods_interval(double amount, const std::string& unit);

  // Parse entries, one per span. Each takes a NUL-terminated text (null is
  // refused), writes the fields the text names (others keep their value),
  // and returns whether the whole text was accepted; IsValid() is the same
  // afterwards. Accepted values are canonical, except after intd2s_parser /
  // intd2s_parser_day2second, which form the total but keep the fields as
  // written. Refused texts may leave partly written fields.
  bool intd2s_parser_day(const char* text);          // [sign] D [H [:M [:S [.[F]]]]]
  bool intd2s_parser_day2hour(const char* text);     // [sign] D H [:M [:S [.[F]]]]
  bool intd2s_parser_day2minute(const char* text);   // as day2hour
  bool intd2s_parser_day2second(const char* text);   // as intd2s_parser
  // [sign] D H:M:S [.[F]], or, for a text without space, ":" and ".", a
  // signed decimal count of microseconds.
  bool intd2s_parser(const char* text);
  bool intd2s_parser_hour(const char* text);          // [sign] H [:M [:S [.[F]]]]
  bool intd2s_parser_hour2minute(const char* text);   // [sign] H:M [:S [.[F]]]
  bool intd2s_parser_hour2second(const char* text);   // as hour2minute
  bool intd2s_parser_minute(const char* text);        // [sign] M [:S [.[F]]]
  bool intd2s_parser_minute2second(const char* text); // [sign] M:S [.[F]]
  bool intd2s_parser_second(const char* text);        // [sign] S [.[F]]

 private:
  // The text forms the grammar knows; see the parse entries above.
  enum class Form { Day, DayToHour, DayToSecond, Hour, HourToMinute, Minute, MinuteToSecond, Second };
  // Matches `text` against `form`, then derives the total and, when
  // `canonical`, the split fields.
  bool ParseForm(const char* text, Form form, bool canonical);

  bool isNeg = false;
  bool isValid = false;
  long long day = 0;
  long long hour = 0;
  long long minute = 0;
  long long second = 0;
  long long fract = 0;
  long long interval = 0;
  // Slot N holds a fraction written with exactly N digits, worth
  // value x 10^(6 - N) microseconds.
  long long fract1 = 0;
  long long fract2 = 0;
  long long fract3 = 0;
  long long fract4 = 0;
  long long fract5 = 0;
  long long fract6 = 0;
};

// IntervalD2S(interval).ToString().
QZ_SYSTEM_EXPORT std::string IntervalD2SToString(const long long& interval);
// Reads `text` as IntervalD2S(text) does; stores the total in `out` (0 when
// the text is refused) and returns whether it was accepted.
QZ_SYSTEM_EXPORT bool IntervalD2SFromString(const char* text, long long& out);

}  // namespace qz

#endif
