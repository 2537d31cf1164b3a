#include "qz_system/qz_tzdb.h"

#include <prtime.h>

#include <atomic>
#include <boost/numeric/conversion/cast.hpp>
#include <cstdint>
#include <list>
#include <ostream>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_csvio.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"

namespace qz {

namespace {

constexpr int kFieldCount = 11;
constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;
const char* const kDatabaseFileName = "qz_timezones.csv";

// A proleptic Gregorian date; day 1 is Monday, January 1 of year 1, so that
// a day number modulo 7 is its weekday (0 Sunday).
struct CalendarDate {
  int year = 1;
  int month = 1;
  int day = 1;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  if (month == 2) return IsLeapYear(year) ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

// 64-bit so that odd month numbers from a rule cannot overflow the sum.
int64_t DayNumber(const CalendarDate& date) {
  int64_t n = date.day;
  for (int m = 1; m < date.month; ++m) n += DaysInMonth(m, date.year);
  const int64_t y = static_cast<int64_t>(date.year) - 1;
  return n + 365 * y + y / 4 - y / 100 + y / 400;
}

CalendarDate DateOfDayNumber(int64_t n) {
  CalendarDate date;
  date.year = static_cast<int>(n / 366);
  while (n >= DayNumber({date.year + 1, 1, 1})) ++date.year;
  date.month = 1;
  while (date.month < 12 && DayNumber({date.year, date.month, DaysInMonth(date.month, date.year)}) < n) ++date.month;
  date.day = static_cast<int>(n - DayNumber({date.year, date.month, 1}) + 1);
  return date;
}

// The nth (1..5 forward from `day`, or 0/-1.. backward) weekday of the month;
// day 0 counts from the month's first (forward) or last (backward) day.
CalendarDate NthWeekdayOfMonth(int nth, int weekday, int month, int year, int day) {
  int64_t result = 0;
  if (nth > 0) {
    const int64_t f = DayNumber({year, month, day == 0 ? 1 : day});
    result = 7LL * nth + f - 1 - ((f + 6 - weekday) % 7);
  } else {
    const int64_t f = DayNumber({year, month, day == 0 ? DaysInMonth(month, year) : day});
    result = 7LL * (nth + 1) + f - ((f - weekday) % 7);
  }
  return DateOfDayNumber(result);
}

int64_t EpochDayNumber() {
  static const int64_t epoch = DayNumber({1970, 1, 1});
  return epoch;
}

// The instant, on the wall clock read as GMT, of a rule's day at `timeOfDay`.
int64_t TransitionInstant(const DaylightRule& rule, int year, int64_t timeOfDay) {
  const CalendarDate date = NthWeekdayOfMonth(rule.GetNth(), rule.GetStartDay(), rule.GetMonth(), year, 0);
  return (DayNumber(date) - EpochDayNumber()) * kMicrosPerDay + timeOfDay;
}

// Whole seconds: truncated, plus one for a remainder of half a second or more.
int WholeSeconds(int64_t micros) {
  int64_t seconds = micros / 1000000;
  if (micros % 1000000 >= 500000) ++seconds;
  return boost::numeric_cast<int>(seconds);
}

const std::string& FieldOrEmpty(const QZMemoryVector<std::string>& fields, size_t index) {
  static const std::string empty;
  return index < fields.size() ? fields[index] : empty;
}

std::string JoinFields(const QZMemoryVector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ',';
    line += fields[i];
  }
  return line;
}

StaticObject<Initializer_QZTimezoneMap, Initializer_QZTimezoneMap> g_timezone_map(-301);

std::atomic<int32_t> g_local_timezone_once{0};

}  // namespace

// ---------------------------------------------------------------------------

LengthOfTime::LengthOfTime(const std::string& text) : IntervalD2S(0LL) {
  if (text.empty()) return;
  if (!intd2s_parser_hour2second(text.c_str())) {
    QZ_LOG_THROW(this, "Invalid length of time. Format should be like \"(+|-)hh:mm[:ss]\", found \"{lot}\"", Error) {
      log["lot"] = text;
    }
  }
}

// ---------------------------------------------------------------------------

QZTimezoneEntry::QZTimezoneEntry(const QZMemoryVector<std::string>& fields) {
  bool invalid = false;
  if (fields.size() != kFieldCount) {
    QZ_LOG(this, "Expected 11 fields in time zone database, found {num}", Error) { log["num"] = fields.size(); }
    invalid = true;
  }
  // A short row reads its missing fields as empty; the invalid mark makes
  // it fail below.
  auto field = [&fields](int number) -> const std::string& { return FieldOrEmpty(fields, number - 1); };

  m_region = field(1);
  m_std_abbrev = ToUpper(field(2));
  m_std_name = field(3);
  m_dst_abbrev = ToUpper(field(4));
  m_dst_name = field(5);

  if (m_region.empty()) {
    QZ_LOG(this, "Missing region name for entry.", Error) {}
    invalid = true;
  }
  for (char c : m_region) {
    if (!IsValidRegionChar(c)) {
      QZ_LOG(this, "Invalid char in region: '{char}', region name:\"{region}\"", Error) {
        log["char"] = std::string(1, c);
        log["region"] = m_region;
      }
      invalid = true;
      break;
    }
  }
  if (m_std_abbrev.empty()) {
    QZ_LOG(this, "Missing standard time zone code for entry.", Error) {}
    invalid = true;
  }

  if (!m_dst_abbrev.empty()) {
    bool missing = false;
    if (m_dst_name.empty()) {
      QZ_LOG(this, "Daylight abbreviation entered with no daylight savings name", Error) {}
      missing = true;
    }
    if (field(7).empty()) {
      QZ_LOG(this, "Daylight abbreviation entered with no daylight adjustment.", Error) {}
      missing = true;
    }
    if (field(9).empty()) {
      QZ_LOG(this, "Daylight abbreviation entered with no daylight start time.", Error) {}
      missing = true;
    }
    if (field(11).empty()) {
      QZ_LOG(this, "Daylight abbreviation entered with no daylight end time.", Error) {}
      missing = true;
    }
    try {
      ParseRules(field(8), field(10));
    } catch (...) {
      QZ_LOG(this, "Invalid start/end daylight savings time rules: start=\"{start}\", end=\"{end}\"", Error) {
        log["start"] = field(8);
        log["end"] = field(10);
      }
      missing = true;
    }
    if (missing) {
      QZ_LOG_THROW(this, "Invalid daylight saving time specifications: Missing fields for daylight savings time.",
                   Error) {}
    }
  } else {
    bool present = false;
    if (!m_dst_name.empty()) {
      QZ_LOG(this, "No Daylight abbreviation entered and daylight savings name present.", Error) {}
      present = true;
    }
    if (!field(7).empty()) {
      QZ_LOG(this, "No Daylight abbreviation entered with daylight adjustment present.", Error) {}
      present = true;
    }
    if (!field(9).empty()) {
      QZ_LOG(this, "No Daylight abbreviation entered with daylight start time present.", Error) {}
      present = true;
    }
    if (!field(11).empty()) {
      QZ_LOG(this, "No Daylight abbreviation entered with daylight end time present.", Error) {}
      present = true;
    }
    if (present) {
      QZ_LOG_THROW(this,
                   "Invalid daylight saving time specifications: daylight abbreviation not present and daylight "
                   "fields present.",
                   Error) {}
    }
  }

  m_gmt_offset = IntervalD2S(LengthOfTime(field(6)).GetInterval());
  m_dst_adjustment = IntervalD2S(LengthOfTime(field(7)).GetInterval());
  m_dst_start_time = IntervalD2S(LengthOfTime(field(9)).GetInterval());
  m_dst_end_time = IntervalD2S(LengthOfTime(field(11)).GetInterval());

  // The texts must also read as hour-to-second intervals (this rejects an
  // empty GMT offset). The check parses into a scratch copy: parsing into the
  // stored value would keep its day count and double a length of 24 hours or
  // more, such as a transition at 26:00.
  struct Check {
    const char* error;
    int field;
    const IntervalD2S& stored;
  };
  const Check checks[] = {{"Invalid GMT Offset", 6, m_gmt_offset},
                          {"Invalid Daylight saving time adjustment", 7, m_dst_adjustment},
                          {"Invalid Daylight saving time start time", 9, m_dst_start_time},
                          {"Invalid Daylight saving time end time", 11, m_dst_end_time}};
  for (const Check& check : checks) {
    if (check.field != 6 && m_dst_abbrev.empty()) break;
    IntervalD2S scratch = check.stored;
    if (!scratch.intd2s_parser_hour2second(field(check.field).c_str())) {
      QZ_LOG(this, "{err}: {value}", Error) {
        log["err"] = check.error;
        log["value"] = field(check.field);
      }
      invalid = true;
      break;
    }
  }

  if (invalid) {
    QZ_LOG_THROW(this, "Invalid timezone specifications:\"{line}\"", Error) { log["line"] = JoinFields(fields); }
  }
}

int QZTimezoneEntry::GetGMTTotalSecondsOffset() const { return WholeSeconds(m_gmt_offset.GetInterval()); }

int QZTimezoneEntry::GetDSTAdjustmentTotalSeconds() const { return WholeSeconds(m_dst_adjustment.GetInterval()); }

int QZTimezoneEntry::GetGMTTotalMinutesOffset() const {
  return boost::numeric_cast<int>(m_gmt_offset.GetTotalMinutes());
}

int QZTimezoneEntry::GetGMTHoursOffset() const { return boost::numeric_cast<int>(m_gmt_offset.GetHours()); }

int QZTimezoneEntry::GetGMTMinutesOffset() const { return boost::numeric_cast<int>(m_gmt_offset.GetMinutes()); }

int QZTimezoneEntry::GetWeekNum(int nth) const { return (nth >= 1 && nth <= 5) || nth == -1 ? nth : 5; }

bool QZTimezoneEntry::IsValidRegionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '/';
}

void QZTimezoneEntry::SplitRuleSpec(int& nth, int& weekday, int& month, std::string rule) const {
  QZMemoryVector<std::string> pieces;
  size_t begin = 0;
  while (begin <= rule.size()) {
    size_t end = rule.find(';', begin);
    if (end == std::string::npos) end = rule.size();
    if (end > begin) pieces.push_back(rule.substr(begin, end - begin));
    begin = end + 1;
  }
  int* const targets[3] = {&nth, &weekday, &month};
  for (size_t i = 0; i < 3; ++i) {
    if (i >= pieces.size()) {
      QZ_LOG_THROW(this, "Invalid rule formatting: Not enough tokens. \"{rule}\"", Error) { log["rule"] = rule; }
    }
    if (!FromStringNoThrow(pieces[i].c_str(), *targets[i])) {
      QZ_LOG_THROW(this, "Invalid rule formatting: \"{rule}\"", Error) { log["rule"] = rule; }
    }
  }
  if (pieces.size() > 3) {
    QZ_LOG_THROW(this, "Invalid rule formatting: Too many tokens. \"{rule}\"", Error) { log["rule"] = rule; }
  }
}

void QZTimezoneEntry::ParseRules(const std::string& start, const std::string& end) {
  int startNth = 0, startDay = 0, startMonth = 0;
  int endNth = 0, endDay = 0, endMonth = 0;
  SplitRuleSpec(startNth, startDay, startMonth, start);
  SplitRuleSpec(endNth, endDay, endMonth, end);
  m_rules = StartEndDaylightRule(DaylightRule(GetWeekNum(startNth), startDay, startMonth),
                                 DaylightRule(GetWeekNum(endNth), endDay, endMonth));
}

bool QZTimezoneEntry::IsInDaylightSavingTime(const PRExplodedTime& time) const {
  if (m_dst_abbrev.empty()) return false;

  PRExplodedTime work = time;
  work.tm_params.tp_gmt_offset = 0;
  work.tm_params.tp_dst_offset = 0;
  const int year = time.tm_year;

  // Start and end times are read on the clock in effect before each change:
  // standard time at the start, daylight time at the end. Taking the
  // adjustment off the end puts both on standard time, so the hour the clocks
  // repeat counts as standard time and the hour they skip as daylight time,
  // whichever half of the year daylight saving time spans.
  const int64_t start = TransitionInstant(m_rules.GetDaylightStartRule(), year, m_dst_start_time.GetInterval());
  const int64_t end = TransitionInstant(m_rules.GetDaylightEndRule(), year, m_dst_end_time.GetInterval()) -
                      m_dst_adjustment.GetInterval();
  const int64_t t = PR_ImplodeTime(&work);
  if (start <= end) return start <= t && t < end;
  // Daylight saving time spans the turn of the year.
  return t >= start || t < end;
}

// ---------------------------------------------------------------------------

std::string QZTimezoneMap::m_local_us_tz;

bool QZTimezoneMap::KeyLess::operator()(const std::string& a, const std::string& b) const {
  return CaseInsensitiveLess(a, b);
}

QZTimezoneMap::QZTimezoneMap(const std::string& path) {
  try {
    LoadDatabase(path);
  } catch (...) {
    m_map.clear();
    throw;
  }
}

void QZTimezoneMap::LoadDatabase(const std::string& path) {
  if (!m_map.empty()) {
    QZ_LOG(this,
           "Multiple load attempts for timezone information.\n    Attemping to load file '{file}' ignored.",
           Info) {
      log["file"] = path;
    }
    return;
  }
  // A file that cannot be opened yields no rows.
  if (!FD::Exists(path)) return;

  CsvParser::Parameters params;
  CsvParser_RowsWithTitle reader(params);
  reader.ParseFile(path);
  CsvParser_Rows::Rows& rows = reader.GetRows();

  for (int64_t line = 1; !rows.empty(); ++line) {
    const QZMemoryVector<std::string> row = rows.front();
    rows.pop_front();
    if (row.empty()) continue;
    if (!row[0].empty() && row[0][0] == '#') continue;
    if (row.size() != kFieldCount) {
      QZ_LOG(this, "Expected {exp_num_cols} columns in timezone database, got {num_cols}, line {line_number}",
             Error) {
        log["exp_num_cols"] = kFieldCount;
        log["num_cols"] = row.size();
        log["line_number"] = line;
      }
      continue;
    }
    try {
      Ptr<QZTimezoneEntry> entry = new QZTimezoneEntry(row);
      const bool duplicate = m_map.count(entry->GetStandardAbbrev()) != 0 ||
                             (!entry->GetDaylightAbbrev().empty() && m_map.count(entry->GetDaylightAbbrev()) != 0) ||
                             m_map.count(entry->GetRegion()) != 0;
      if (duplicate) {
        QZ_LOG_THROW(this,
                     "Duplicate timezone codes! standard:\"{std}\", daylight savings:\"{dst}\", region=\"{region}\"",
                     Error) {
          log["std"] = entry->GetStandardAbbrev();
          log["dst"] = entry->GetDaylightAbbrev();
          log["region"] = entry->GetRegion();
        }
      }
      m_map.emplace(entry->GetStandardAbbrev(), entry);
      m_map.emplace(entry->GetRegion(), entry);
      if (!entry->GetDaylightAbbrev().empty()) m_map.emplace(entry->GetDaylightAbbrev(), entry);
    } catch (...) {
      QZ_LOG(this, "Invalid timezone entry on line #{line_number}", Error) { log["line_number"] = line; }
    }
  }
}

Ptr<QZTimezoneEntry> QZTimezoneMap::GetTimezoneEntry(const std::string& name) const {
  auto it = m_map.find(name);
  return it == m_map.end() ? Ptr<QZTimezoneEntry>() : it->second;
}

const std::string QZTimezoneMap::GetTimezone(int gmtOffsetSeconds) const {
  int count = 0;
  std::string name;
  for (const auto& [key, entry] : m_map) {
    if (entry->GetGMTTotalSecondsOffset() == gmtOffsetSeconds) {
      name = entry->GetStandardAbbrev();
      ++count;
    }
  }
  return count == 1 ? name : std::string();
}

void QZTimezoneMap::PrintTimezoneMap(std::ostream& out) const {
  for (const auto& [key, entry] : m_map) {
    out << '[' << key << "]=" << "region:\"" << entry->GetRegion() << "\" std abbrev:\"" << entry->GetStandardAbbrev()
        << "\" std name:\"" << entry->GetStandardName() << "\" dst abbrev:\"" << entry->GetDaylightAbbrev()
        << "\" dst name:\"" << entry->GetDaylightName() << "\" gmt offset:" << entry->GetGMTOffset().ToString()
        << " dst adjust:" << entry->GetDSTAdjustment().ToString()
        << " start time:" << entry->GetDSTStartTime().ToString()
        << " end time:" << entry->GetDSTEndTime().ToString() << std::endl;
  }
}

const QZTimezoneMap& QZTimezoneMap::GetTimezoneMap() {
  // Before the static objects exist (or after they are gone) lookups find
  // nothing rather than crash.
  static const QZTimezoneMap* const empty = new QZTimezoneMap();
  const Initializer_QZTimezoneMap* holder = g_timezone_map.Get();
  return holder != nullptr ? holder->GetMap() : *empty;
}

std::string& QZTimezoneMap::GetLocalTimezone() {
  if (!OnceGuard::IsDone(g_local_timezone_once)) {
    OnceGuard guard(g_local_timezone_once);
    if (guard.IsArmed()) SetupLocalTimezone();
  }
  return m_local_us_tz;
}

void QZTimezoneMap::SetupLocalTimezone() { m_local_us_tz = GetTimezoneMap().GetTimezone(GetLocalGMTOffsetSeconds()); }

int QZTimezoneMap::GetLocalGMTOffsetSeconds() {
  PRExplodedTime now;
  PR_ExplodeTime(QZ_Now(), PR_LocalTimeParameters, &now);
  return now.tm_params.tp_gmt_offset;
}

int QZTimezoneMap::GetLocalDSTAdjustmentSeconds() {
  PRExplodedTime now;
  PR_ExplodeTime(QZ_Now(), PR_LocalTimeParameters, &now);
  return now.tm_params.tp_dst_offset;
}

// ---------------------------------------------------------------------------

Initializer_QZTimezoneMap::Initializer_QZTimezoneMap() {
  try {
    std::list<std::string> folders;
    GetPluginsFolders(folders);
    for (const std::string& folder : folders) {
      const std::string path = GetAbsoluteFilename(folder, kDatabaseFileName);
      if (FD::Exists(path)) m_map.LoadDatabase(path);
    }
  } catch (...) {
    // The database never stops the application: it keeps what loaded so far.
  }
}

}  // namespace qz
