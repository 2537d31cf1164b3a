#ifndef QZ_SYSTEM_QZ_TIME_H
#define QZ_SYSTEM_QZ_TIME_H

// Times and day-to-second intervals as text, described by format masks such
// as "YYYY/MM/DD HH24:MI:SS.FF" or "Dy, DD Mon YYYY HH:MI:SS am". A time is a
// signed count of microseconds since 1970-01-01 00:00:00 GMT, an interval a
// signed count of microseconds. An empty mask means the plain decimal count.
//
// Mask tokens (letters in any case): AM PM D DD DDD DAY DY HH HH12 HH24 MI
// MIC MM MON MONTH MS RM Q SS SE FF SSSSS TZD TZH TZM TZR W WW RR RRRR Y YY
// YYY YYYY, for intervals DAYS HOURS MINUTES SECONDS; FM toggles fill mode
// (no padding), FX exact mode (parse the text exactly as the mask says).
// Double quotes enclose literal text; any other character is a literal.
//
// Time zones come from the process-wide time-zone map (qz_tzdb.h). An unknown
// zone name is logged at level Error and thrown as qz::ExceptionType; text
// that does not match a mask only makes parsing return false, and a value the
// mask cannot show formats as the empty string.
//
// All functions are thread-safe: each call works on its own parser and only
// reads the time-zone map and constant tables; each thread keeps the scanned
// form of its recent masks (a mask is scanned once, not on every call).

#include <prtime.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qz_system/qz_ptr.h"
#include "qz_system/qz_system_export.h"
#include "qz_system/qz_tzdb.h"

namespace qz {

// Parses `text` under `format` with the wall-clock time read through
// `params` (PR_LocalTimeParameters or PR_GMTParameters, or a zone named in the
// text). True with `result` set on success; false with `result` untouched for
// text that does not match, except that a mask with TZD whose text names no
// zone stores 0. A null or empty format reads a plain decimal count. `zone` is
// accepted and not consulted. A zone abbreviation in the text is its own
// fixed offset ("EST" five hours west, "EDT" four, whatever the date); a
// region follows the zone's daylight-saving rules. Throws for a zone name in
// the text that the time-zone map does not know.
QZ_SYSTEM_EXPORT bool TimeFromString(const char* text, unsigned int textLength, const char* format,
                                     unsigned int formatLength, PRTimeParamFn params, int64_t& result,
                                     const char* zone, unsigned int zoneLength);
QZ_SYSTEM_EXPORT bool TimeFromString(const std::string& text, const std::string& format, PRTimeParamFn params,
                                     int64_t& result, const std::string& zone);

// Parses a non-negative interval; the contract of TimeFromString, without
// dates, meridians or offsets (a TZR region is still looked up, and an
// unknown one throws).
QZ_SYSTEM_EXPORT bool IntervalFromString(const std::string& text, const std::string& format, int64_t& result);
QZ_SYSTEM_EXPORT bool IntervalFromString(const char* text, unsigned int textLength, const char* format,
                                         unsigned int formatLength, int64_t& result);

// `time` as text under `format`, in the named zone of the time-zone map;
// with an empty zone in the local zone when the map knows it, else through
// `params`. The empty string when the mask does not fit (a token unsupported
// here, an unclosed quote). An empty or null format gives the decimal count;
// a null zone is the empty zone. TZD names the offset the wall clock was made
// with (the repeated hour after the clocks go back is daylight time on its
// first pass), so the text reads back. Throws for an unknown zone name.
QZ_SYSTEM_EXPORT std::string TimeToString(int64_t time, const std::string& format, PRTimeParamFn params,
                                          const std::string& zone);
QZ_SYSTEM_EXPORT std::string TimeToString(int64_t time, const char* format, unsigned int formatLength,
                                          PRTimeParamFn params, const char* zone, unsigned int zoneLength);

// `interval` as text under `format`; the empty string for a negative interval
// or a mask with date, meridian or year tokens. `params` is not used.
QZ_SYSTEM_EXPORT std::string IntervalToString(int64_t interval, const std::string& format, PRTimeParamFn params);
QZ_SYSTEM_EXPORT std::string IntervalToString(int64_t interval, const char* format, unsigned int formatLength,
                                              PRTimeParamFn params);

// The mask scanner shared by parsing and formatting: it walks the mask once
// and calls one handler per token or literal character (tokens by longest
// match, letters in any case; "MONT" is MON then a literal "T"). Handlers
// clear the ok flag to stop the scan. One scanner per conversion, used by
// one thread, scanning once.
class QZ_SYSTEM_EXPORT TimeFormatParser {
 public:
  // Scans the mask. True when every handler succeeded, the mask did not end
  // inside quoted text and IsParseComplete() agrees. The zone is not read.
  bool ParseFormat(const char* format, unsigned int formatLength, const char* zone, unsigned int zoneLength);

  bool IsFillMode() const { return m_fill_mode != 0; }
  bool IsExactMode() const { return m_exact_mode != 0; }
  bool IsOk() const { return m_ok; }

 protected:
  TimeFormatParser() = default;
  ~TimeFormatParser() = default;

  void ToggleExactMode() { m_exact_mode ^= 1; }
  void ClearOk() { m_ok = false; }

  // The case form of AM, PM, DAY, DY, MON, MONTH and RM: 1 when the token
  // was written in upper case, 2 in lower case, 0 otherwise (capitalised).
  virtual void OnFieldFM() { m_fill_mode ^= 1; }
  virtual bool IsParseComplete() = 0;
  virtual void OnLiteral(char c) = 0;
  virtual void OnFieldAM(int caseForm) = 0;
  virtual void OnFieldPM(int caseForm) = 0;
  virtual void OnFieldD() = 0;
  virtual void OnFieldDD() = 0;
  virtual void OnFieldDDD() = 0;
  virtual void OnFieldDAY(int caseForm) = 0;
  virtual void OnFieldDY(int caseForm) = 0;
  virtual void OnFieldHH() = 0;
  virtual void OnFieldHH12() = 0;
  virtual void OnFieldHH24() = 0;
  virtual void OnFieldMI() = 0;
  virtual void OnFieldMIC() = 0;
  virtual void OnFieldMM() = 0;
  virtual void OnFieldMON(int caseForm) = 0;
  virtual void OnFieldMONTH(int caseForm) = 0;
  virtual void OnFieldMS() = 0;
  virtual void OnFieldRM(int caseForm) = 0;
  virtual void OnFieldQ() = 0;
  virtual void OnFieldSS() = 0;
  virtual void OnFieldSE() = 0;
  virtual void OnFieldFF() = 0;
  virtual void OnFieldSSSSS() = 0;
  virtual void OnFieldTZD() = 0;
  virtual void OnFieldTZH() = 0;
  virtual void OnFieldTZM() = 0;
  virtual void OnFieldTZR() = 0;
  virtual void OnFieldW() = 0;
  virtual void OnFieldWW() = 0;
  virtual void OnFieldRR() = 0;
  virtual void OnFieldRRRR() = 0;
  virtual void OnFieldY() = 0;
  virtual void OnFieldYY() = 0;
  virtual void OnFieldYYY() = 0;
  virtual void OnFieldYYYY() = 0;
  virtual void OnFieldDAYS() = 0;
  virtual void OnFieldHOURS() = 0;
  virtual void OnFieldMINUTES() = 0;
  virtual void OnFieldSECONDS() = 0;
  virtual void OnEndOfFormat() = 0;

 protected:
  // ParseFormat's work: the handler calls of `format` run on `handler`, whose
  // static type (a final class) lets them be called directly. The mask is
  // scanned once per text and thread, then replayed.
  template <class Handler>
  static bool Replay(Handler& handler, const char* format, unsigned int formatLength);

 private:
  int m_fill_mode = 0;
  int m_exact_mode = 0;
  bool m_ok = true;
};

// The parse side: reads a time or an interval from text while the scanner
// walks the mask. Used once: construct, ParseFormat, Assemble.
class QZ_SYSTEM_EXPORT TimeFormatParser_FromString final : public TimeFormatParser {
 public:
  // `text` is borrowed and must outlive the parser.
  TimeFormatParser_FromString(bool intervalMode, const char* text, unsigned int textLength, PRTimeParamFn params);
  TimeFormatParser_FromString(const TimeFormatParser_FromString&) = delete;
  TimeFormatParser_FromString& operator=(const TimeFormatParser_FromString&) = delete;
  ~TimeFormatParser_FromString() = default;

  // The base's ParseFormat, with no virtual call per token.
  bool ParseFormat(const char* format, unsigned int formatLength, const char* zone, unsigned int zoneLength);

  // After a successful ParseFormat of `format`: the interval, or the time.
  // Clears `success` (and returns 0) when the mask has TZD and the text named
  // no zone.
  int64_t Assemble(const char* format, unsigned int formatLength, bool& success);

  // The year of the two digits `rr` (0..99) read by RR during `currentYear`.
  static int ApplyRRRule(int rr, int currentYear);

 private:
  friend class TimeFormatParser;
  bool IsParseComplete() override;
  void OnLiteral(char c) override;
  void OnFieldAM(int caseForm) override;
  void OnFieldPM(int caseForm) override;
  void OnFieldD() override;
  void OnFieldDD() override;
  void OnFieldDDD() override;
  void OnFieldDAY(int caseForm) override;
  void OnFieldDY(int caseForm) override;
  void OnFieldHH() override;
  void OnFieldHH12() override;
  void OnFieldHH24() override;
  void OnFieldMI() override;
  void OnFieldMIC() override;
  void OnFieldMM() override;
  void OnFieldMON(int caseForm) override;
  void OnFieldMONTH(int caseForm) override;
  void OnFieldMS() override;
  void OnFieldRM(int caseForm) override;
  void OnFieldQ() override;
  void OnFieldSS() override;
  void OnFieldSE() override;
  void OnFieldFF() override;
  void OnFieldSSSSS() override;
  void OnFieldTZD() override;
  void OnFieldTZH() override;
  void OnFieldTZM() override;
  void OnFieldTZR() override;
  void OnFieldW() override;
  void OnFieldWW() override;
  void OnFieldRR() override;
  void OnFieldRRRR() override;
  void OnFieldY() override;
  void OnFieldYY() override;
  void OnFieldYYY() override;
  void OnFieldYYYY() override;
  void OnFieldDAYS() override;
  void OnFieldHOURS() override;
  void OnFieldMINUTES() override;
  void OnFieldSECONDS() override;
  void OnEndOfFormat() override;

  bool AtEnd() const { return m_pos >= m_length; }
  void SkipBlanks();
  // Skips blanks and tells whether there is text left to read; fails a time
  // only handler in interval mode.
  bool Enter(bool timeOnly);
  bool Blocked() const { return m_mic_read || m_se_read || m_ms_read; }
  // Consumes up to `width` digits; -1 when no digit is there.
  long long ReadDigits(int width, int& count);
  // ReadDigits with the exact-mode width check and the optional right pad.
  long long ReadNumber(int width, bool pad);
  // ReadNumber into `value`; fails the handler outside [low, high].
  bool ReadRanged(int width, long long low, long long high, long long& value);
  bool ReadUnsigned64(int width, uint64_t& value);
  bool ReadSigned64(int width, int64_t& value, bool& negative);
  // The index of the longest name of `table` at the position, consumed; -1.
  int MatchName(const std::string_view* table, int count, bool ignoreCase);
  // Full names, then abbreviations, ignoring case.
  int MatchAnyCase(const std::string_view* names, const std::string_view* abbrevs, int count);
  int ReadMeridian();
  void StoreHour24(int hour);
  int Hour24() const;
  int CurrentYear();
  void ReadYearDigits(int digits);
  void ReadRR();
  // Whether SE or MS may still be read: no date or time field was.
  bool EpochFieldsFree() const;
  void SetEpochFields();
  void ReadTotal(long long& total, int width);
  void ReadZoneName(bool region);

  bool m_interval;
  const char* m_text;
  unsigned int m_length;
  unsigned int m_pos = 0;
  PRTimeParamFn m_params;
  int m_year = -1;
  int m_month = -1;
  int m_day = -1;
  int m_weekday = -1;
  int m_meridian = 0;
  int m_hour = -1;
  int m_minute = -1;
  int m_second = -1;
  uint64_t m_epoch_seconds = 0;
  int64_t m_epoch_milliseconds = 0;
  int m_fraction = -1;
  uint64_t m_epoch_microseconds = 0;
  bool m_mic_read = false;
  bool m_se_read = false;
  bool m_ms_read = false;
  // MS read a "-", also of "-0".
  bool m_ms_negative = false;
  bool m_zone_read = false;
  bool m_zone_hours_read = false;
  bool m_zone_minutes_read = false;
  // TZH read a "-": TZM then moves away from zero even after "-00".
  bool m_zone_negative = false;
  int64_t m_interval_result = 0;
  bool m_result_ready = false;
  // 64-bit: SECONDS takes up to 10 digits.
  long long m_total_seconds = -1;
  long long m_total_minutes = -1;
  long long m_total_hours = -1;
  long long m_total_days = -1;
  Ptr<QZTimezoneEntry> m_zone;
  // The text named the zone by an abbreviation: its own fixed offset holds,
  // standard or daylight, whatever the date.
  enum class ZoneAbbrev { None, Standard, Daylight };
  ZoneAbbrev m_zone_abbrev = ZoneAbbrev::None;
  int m_zone_offset = 0;
  int m_current_year = -1;
};

// The format side: builds the text of a time or an interval while the
// scanner walks the mask. Used once: construct, ParseFormat, GetOutput.
class QZ_SYSTEM_EXPORT TimeFormatParser_ToString final : public TimeFormatParser {
 public:
  // `time` is borrowed. In time mode an empty `zone` means the local zone of
  // the time-zone map, and with none that `params`; throws for a zone name
  // the map does not know. A negative interval fails every mask.
  TimeFormatParser_ToString(bool intervalMode, const int64_t& time, PRTimeParamFn params, unsigned int reserve,
                            const std::string& zone);
  TimeFormatParser_ToString(const TimeFormatParser_ToString&) = delete;
  TimeFormatParser_ToString& operator=(const TimeFormatParser_ToString&) = delete;
  ~TimeFormatParser_ToString() = default;

  // The base's ParseFormat, with no virtual call per token.
  bool ParseFormat(const char* format, unsigned int formatLength, const char* zone, unsigned int zoneLength);

  // The text built so far; complete after a successful ParseFormat.
  std::string& GetOutput() { return m_output; }

 private:
  friend class TimeFormatParser;
  bool IsParseComplete() override { return true; }
  void OnLiteral(char c) override { m_output.push_back(c); }
  void OnFieldAM(int caseForm) override;
  void OnFieldPM(int caseForm) override;
  void OnFieldD() override;
  void OnFieldDD() override;
  void OnFieldDDD() override;
  void OnFieldDAY(int caseForm) override;
  void OnFieldDY(int caseForm) override;
  void OnFieldHH() override;
  void OnFieldHH12() override;
  void OnFieldHH24() override;
  void OnFieldMI() override;
  void OnFieldMIC() override;
  void OnFieldMM() override;
  void OnFieldMON(int caseForm) override;
  void OnFieldMONTH(int caseForm) override;
  void OnFieldMS() override;
  void OnFieldRM(int caseForm) override;
  void OnFieldQ() override;
  void OnFieldSS() override;
  void OnFieldSE() override;
  void OnFieldFF() override;
  void OnFieldSSSSS() override;
  void OnFieldTZD() override;
  void OnFieldTZH() override;
  void OnFieldTZM() override;
  void OnFieldTZR() override;
  void OnFieldW() override;
  void OnFieldWW() override;
  void OnFieldRR() override { ClearOk(); }
  void OnFieldRRRR() override { ClearOk(); }
  void OnFieldY() override;
  void OnFieldYY() override;
  void OnFieldYYY() override;
  void OnFieldYYYY() override;
  void OnFieldDAYS() override;
  void OnFieldHOURS() override;
  void OnFieldMINUTES() override;
  void OnFieldSECONDS() override;
  void OnEndOfFormat() override {}

  // Fails the handler in interval mode.
  bool TimeOnly();
  // `value` zero-filled to `width` as printf "%0*lld" does.
  void AppendNumber(long long value, int width);
  // AppendNumber, unpadded in fill mode.
  void AppendField(long long value, int width) { AppendNumber(value, IsFillMode() ? 1 : width); }
  // `text` right-aligned in `width` characters, or as it is in fill mode.
  void AppendName(std::string_view text, int width);
  void AppendHour12();
  void AppendTotal(long long divisor);

  const int64_t& m_time;
  PRExplodedTime m_exploded{};
  std::string m_output;
  bool m_interval;
  // 64-bit, so that intervals of any length split without wrapping.
  long long m_days = 0;
  long long m_total_hours = 0;
  long long m_total_minutes = 0;
  long long m_total_seconds = 0;
  long long m_microseconds = 0;
  std::string m_zone_name;
  Ptr<QZTimezoneEntry> m_zone;
  int m_zone_offset = 0;
  int m_dst_adjustment = 0;
  // The daylight decision the wall clock was made with (TZD prints it).
  bool m_in_daylight = false;
  bool m_millisecond_fraction = false;
  // The wall-clock microseconds that MS printed in milliseconds.
  int64_t m_ms_wall = 0;
};

}  // namespace qz

#endif
