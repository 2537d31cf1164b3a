#include "qz_system/qz_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <prtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_tzdb.h"

namespace {

using qz_test::FailureOf;
using qz_test::QuietStderr;

// Microseconds of a GMT wall-clock time, through glibc rather than NSPR.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm)) * 1000000 + micro;
}

// A time on 1 January of year 0, the date of a text without one. NSPR's
// calendar puts that day one day after glibc's proleptic Gregorian one, so
// NSPR is the reference here.
int64_t Year0(int hour, int minute, int second = 0, int micro = 0) {
  PRExplodedTime e{};
  e.tm_year = 0;
  e.tm_mday = 1;
  e.tm_hour = hour;
  e.tm_min = minute;
  e.tm_sec = second;
  e.tm_usec = micro;
  return PR_ImplodeTime(&e);
}

constexpr int64_t kHour = 3600LL * 1000000;
constexpr int64_t kDay = 24 * kHour;

std::string Format(int64_t time, const std::string& mask, const std::string& zone = "",
                   PRTimeParamFn params = PR_GMTParameters) {
  return qz::TimeToString(time, mask, params, zone);
}

using qz_test::TzGuard;

// Fixed offsets as a caller's time-parameters function would give them.
PRTimeParameters MinusHalfHour(const PRExplodedTime*) { return PRTimeParameters{-1800, 0}; }
PRTimeParameters PlusFiveThirty(const PRExplodedTime*) { return PRTimeParameters{19800, 0}; }

// The process-wide time-zone map holds the zones below while the suite runs
// (the original map is put back afterwards), and the local zone name is
// empty, so times without a zone go through the caller's parameters.
class TimeFormatTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char folder[] = "/tmp/qz_time_format_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/qz_timezones.csv";
    {
      std::ofstream out(path);
      out << "Region,Std,StdName,Dst,DstName,GmtOffset,DstAdjust,StartRule,StartTime,EndRule,EndTime\n"
             "America/New_York,est,Eastern Standard Time,edt,Eastern Daylight Time,-05:00,01:00,2;0;3,02:00,"
             "1;0;11,02:00\n"
             "Asia/Kolkata,IST,India Standard Time,,,+05:30,,,,,\n"
             "Etc/Zero,ZT,Zero Time,,,+00:00,,,,,\n";
    }
    s_saved_local = qz::QZTimezoneMap::GetLocalTimezone();
    qz::QZTimezoneMap& map = const_cast<qz::QZTimezoneMap&>(qz::QZTimezoneMap::GetTimezoneMap());
    s_saved_map = new qz::QZTimezoneMap(map);
    map = qz::QZTimezoneMap(path);
    qz::QZTimezoneMap::GetLocalTimezone() = "";
    std::remove(path.c_str());
    rmdir(folder);
  }

  static void TearDownTestSuite() {
    const_cast<qz::QZTimezoneMap&>(qz::QZTimezoneMap::GetTimezoneMap()) = *s_saved_map;
    delete s_saved_map;
    s_saved_map = nullptr;
    qz::QZTimezoneMap::GetLocalTimezone() = s_saved_local;
  }

  void SetUp() override {
    ASSERT_TRUE(qz::QZTimezoneMap::GetTimezoneMap().GetTimezoneEntry("America/New_York"));
    ASSERT_TRUE(qz::QZTimezoneMap::GetTimezoneMap().GetTimezoneEntry("ZT"));
  }

  static qz::QZTimezoneMap* s_saved_map;
  static std::string s_saved_local;
};

qz::QZTimezoneMap* TimeFormatTest::s_saved_map = nullptr;
std::string TimeFormatTest::s_saved_local;

// ---------------------------------------------------------------------------
// The mask scanner, seen through a recorder of its handler calls.

class Recorder final : public qz::TimeFormatParser {
 public:
  explicit Recorder(std::string failOn = "") : m_fail_on(std::move(failOn)) {}
  bool Scan(const std::string& mask) {
    return ParseFormat(mask.data(), static_cast<unsigned int>(mask.size()), nullptr, 0);
  }
  std::string trace;

 private:
  void Add(const std::string& name, int caseForm = -1) {
    if (!trace.empty()) trace += ' ';
    trace += name;
    if (caseForm >= 0) trace += ":" + std::to_string(caseForm);
    if (IsFillMode()) trace += "/fm";
    if (IsExactMode()) trace += "/fx";
    if (name == m_fail_on) ClearOk();
  }

#define QZ_RECORD(Name) \
  void OnField##Name() override { Add(#Name); }
#define QZ_RECORD_CASE(Name) \
  void OnField##Name(int caseForm) override { Add(#Name, caseForm); }
  void OnFieldFM() override {
    TimeFormatParser::OnFieldFM();
    Add("FM");
  }
  bool IsParseComplete() override { return true; }
  void OnLiteral(char c) override { Add(std::string("'") + c + "'"); }
  void OnEndOfFormat() override { Add("END"); }
  QZ_RECORD_CASE(AM)
  QZ_RECORD_CASE(PM)
  QZ_RECORD(D)
  QZ_RECORD(DD)
  QZ_RECORD(DDD)
  QZ_RECORD_CASE(DAY)
  QZ_RECORD_CASE(DY)
  QZ_RECORD(HH)
  QZ_RECORD(HH12)
  QZ_RECORD(HH24)
  QZ_RECORD(MI)
  QZ_RECORD(MIC)
  QZ_RECORD(MM)
  QZ_RECORD_CASE(MON)
  QZ_RECORD_CASE(MONTH)
  QZ_RECORD(MS)
  QZ_RECORD_CASE(RM)
  QZ_RECORD(Q)
  QZ_RECORD(SS)
  QZ_RECORD(SE)
  QZ_RECORD(FF)
  QZ_RECORD(SSSSS)
  QZ_RECORD(TZD)
  QZ_RECORD(TZH)
  QZ_RECORD(TZM)
  QZ_RECORD(TZR)
  QZ_RECORD(W)
  QZ_RECORD(WW)
  QZ_RECORD(RR)
  QZ_RECORD(RRRR)
  QZ_RECORD(Y)
  QZ_RECORD(YY)
  QZ_RECORD(YYY)
  QZ_RECORD(YYYY)
  QZ_RECORD(DAYS)
  QZ_RECORD(HOURS)
  QZ_RECORD(MINUTES)
  QZ_RECORD(SECONDS)
#undef QZ_RECORD
#undef QZ_RECORD_CASE

  std::string m_fail_on;
};

struct ScanCase {
  const char* mask;
  const char* trace;
  bool ok;
  const char* failOn;
};

TEST(TimeMaskScanner, TokensFallbacksCaseFormsAndModes) {
  const std::vector<ScanCase> cases = {
      {"YYYY/MM/DD HH24:MI:SS.FF", "YYYY '/' MM '/' DD ' ' HH24 ':' MI ':' SS '.' FF END", true, ""},
      {"yyyy Yyy", "YYYY ' ' YYY END", true, ""},
      {"YYYYY YY Y", "YYYY Y ' ' YY ' ' Y END", true, ""},
      // Longest match with the documented fallbacks.
      {"MONT", "MON:1 'T' END", true, ""},
      {"MONTH Month month mONTH Mon", "MONTH:1 ' ' MONTH:0 ' ' MONTH:2 ' ' MONTH:0 ' ' MON:0 END", true, ""},
      {"MO", "'M' 'O' END", true, ""},
      {"SSSS", "SS SS END", true, ""},
      {"SSS", "SS 'S' END", true, ""},
      {"SSSSS SSSSSS", "SSSSS ' ' SSSSS 'S' END", true, ""},
      {"HOU", "'H' 'O' 'U' END", true, ""},
      {"HOURS Hours", "HOURS ' ' HOURS END", true, ""},
      {"HH1x HH2 HH12HH24", "HH '1' 'x' ' ' HH '2' ' ' HH12 HH24 END", true, ""},
      {"MINUTE", "MI 'N' 'U' 'T' 'E' END", true, ""},
      {"MINUTES MIC MS MM M", "MINUTES ' ' MIC ' ' MS ' ' MM ' ' 'M' END", true, ""},
      {"SECOND", "'S' 'E' 'C' 'O' 'N' D END", true, ""},
      {"SECONDS SE", "SECONDS ' ' SE END", true, ""},
      {"DAX", "D 'A' 'X' END", true, ""},
      {"DAYS DAY Dy DDD DDDD", "DAYS ' ' DAY:1 ' ' DY:0 ' ' DDD ' ' DDD D END", true, ""},
      {"AM am Am aM A", "AM:1 ' ' AM:2 ' ' AM:0 ' ' AM:0 ' ' 'A' END", true, ""},
      {"pm P", "PM:2 ' ' 'P' END", true, ""},
      {"RM rm Rm RR RRRR R", "RM:1 ' ' RM:2 ' ' RM:0 ' ' RR ' ' RRRR ' ' 'R' END", true, ""},
      {"TZD TZH TZM TZR TZ", "TZD ' ' TZH ' ' TZM ' ' TZR ' ' 'T' 'Z' END", true, ""},
      {"Q W WW WWW", "Q ' ' W ' ' WW ' ' WW W END", true, ""},
      {"F-x", "'F' '-' 'x' END", true, ""},
      // Quoted text goes out as written, tokens and all; the quotes do not.
      {"\"Day: \"DD", "'D' 'a' 'y' ':' ' ' DD END", true, ""},
      {"\"\"DD", "DD END", true, ""},
      {"DD \"abc", "DD ' ' 'a' 'b' 'c' END", false, ""},
      // FM and FX act from their place on; a second one switches back.
      {"FMDD FXMM FMDD FXFF", "FM/fm DD/fm ' '/fm MM/fm/fx ' '/fm/fx FM/fx DD/fx ' '/fx FF END", true, ""},
      // A failing handler ends the scan.
      {"DD-MM-YYYY", "DD '-' MM", false, "MM"},
      {"", "END", true, ""},
  };
  for (const ScanCase& c : cases) {
    Recorder recorder(c.failOn);
    EXPECT_EQ(recorder.Scan(c.mask), c.ok) << c.mask;
    EXPECT_EQ(recorder.trace, c.trace) << c.mask;
  }
}

// ---------------------------------------------------------------------------
// Parsing

struct ParseCase {
  std::string text;
  std::string mask;
  bool ok;
  int64_t expected;
};

void ExpectParses(const std::vector<ParseCase>& cases, PRTimeParamFn params) {
  for (const ParseCase& c : cases) {
    const int64_t untouched = 777;
    int64_t result = untouched;
    EXPECT_EQ(qz::TimeFromString(c.text, c.mask, params, result, ""), c.ok) << "'" << c.text << "' / " << c.mask;
    EXPECT_EQ(result, c.ok ? c.expected : untouched) << "'" << c.text << "' / " << c.mask;
  }
}

TEST_F(TimeFormatTest, ParsesTextUnderMasks) {
  const std::vector<ParseCase> cases = {
      {"2024/05/17 13:45:30.25", "YYYY/MM/DD HH24:MI:SS.FF", true, Utc(2024, 5, 17, 13, 45, 30, 250000)},
      {"17-MAY-2024", "DD-Mon-YYYY", true, Utc(2024, 5, 17)},
      {"17-may-2024", "DD-Mon-YYYY", true, Utc(2024, 5, 17)},
      {"17-May-2024", "DD-Mon-YYYY", true, Utc(2024, 5, 17)},
      {"17-September-2024", "DD-Mon-YYYY", true, Utc(2024, 9, 17)},
      {"17-May-2024", "FXDD-Mon-YYYY", true, Utc(2024, 5, 17)},
      {"17-MAY-2024", "FXDD-Mon-YYYY", false, 0},
      {"7-May-2024", "FXDD-Mon-YYYY", false, 0},
      {"7-May-2024", "FXFMDD-Mon-YYYY", true, Utc(2024, 5, 7)},
      {"2024-05-17", "YYYY/MM/DD", true, Utc(2024, 5, 17)},
      {"2024-05-17", "FXYYYY/MM/DD", false, 0},
      {"2024x05", "YYYY MM", true, Utc(2024, 5, 1)},
      {"2024x05", "FXYYYY MM", false, 0},
      {"2024/05", "YYYY/MM/DD HH24:MI", true, Utc(2024, 5, 1)},
      {"2024/05/17 extra", "YYYY/MM/DD", false, 0},
      {"2024/05/17   ", "YYYY/MM/DD", true, Utc(2024, 5, 17)},
      {"2024/05/17 ", "FXYYYY/MM/DD", false, 0},
      {"12:30", "HH24:MI", true, Year0(12, 30)},
      {"1:05 pm", "HH:MI AM", true, Year0(13, 5)},
      {"12:05 AM", "HH:MI AM", true, Year0(0, 5)},
      {"12:05 PM", "HH:MI PM", true, Year0(12, 5)},
      {"13:05 PM", "HH24:MI AM", false, 0},
      {"13:05", "HH24:MI AM", true, Year0(13, 5)},
      {"13:05", "HH:MI", false, 0},
      {"24:00", "HH24:MI", false, 0},
      {"10:60", "HH24:MI", false, 0},
      {"45030", "SSSSS", true, Year0(12, 30, 30)},
      {"86400", "SSSSS", false, 0},
      {"Fri, 17 May 2024 01:05:09 pm", "Dy, DD Mon YYYY HH:MI:SS am", true, Utc(2024, 5, 17, 13, 5, 9)},
      {"Friday 17 May 2024", "DAY DD MONTH YYYY", true, Utc(2024, 5, 17)},
      {"Friday 17 May 2024", "FXDay DD Month YYYY", true, Utc(2024, 5, 17)},
      {"FRIDAY 17 May 2024", "FXDay DD Month YYYY", false, 0},
      {"2024 Aug", "YYYY MM", true, Utc(2024, 8, 1)},
      {"2024 Aug", "FXYYYY MM", false, 0},
      {"VIII 2024", "RM YYYY", true, Utc(2024, 8, 1)},
      {"viii 2024", "RM YYYY", true, Utc(2024, 8, 1)},
      {"viii 2024", "FXRM YYYY", false, 0},
      {"viii 2024", "FXrm YYYY", true, Utc(2024, 8, 1)},
      {"2024/02/30", "YYYY/MM/DD", true, Utc(2024, 3, 1)},
      {"2024/13/01", "YYYY/MM/DD", false, 0},
      {"2024/00/01", "YYYY/MM/DD", false, 0},
      {"2024/01/32", "YYYY/MM/DD", false, 0},
      {"2024 2025", "YYYY YYYY", false, 0},
      {"Year 2024", "\"Year\" YYYY", true, Utc(2024, 1, 1)},
      {"2024", "YYYY\"x", false, 0},
      {"1995", "RRRR", true, Utc(1995, 1, 1)},
      // Seven fraction digits: the seventh is dropped, or refused in exact mode.
      {"30.1234567", "SS.FF", true, Year0(0, 0, 30, 123456)},
      {"30.1234567", "FXSS.FF", false, 0},
      {"30.123456", "FXSS.FF", true, Year0(0, 0, 30, 123456)},
      {"30.05", "SS.FF", true, Year0(0, 0, 30, 50000)},
      // Counts since the epoch.
      {"1715953530.5", "SE.FF", true, 1715953530500000},
      {"1715953530500000", "MIC", true, 1715953530500000},
      {"-1500", "MS", true, -1500000},
      {"1715953530123.456", "MS.FF", true, 1715953530123456},
      {"-1500.5", "MS.FF", true, -1500500},
      {"-0.5", "MS.FF", true, -500},
      {"2024 1715953530", "YYYY SE", false, 0},
      {"1715953530 17", "SE DD", false, 0},
      {"99999999999999999999", "SE", false, 0},
      {"-9999999999999999999", "MS", false, 0},
      // Offsets in the text.
      {"10:00 +05:30", "HH24:MI TZH:TZM", true, Year0(4, 30)},
      {"10:00 -05:30", "HH24:MI TZH:TZM", true, Year0(15, 30)},
      {"10:00 -00:30", "HH24:MI TZH:TZM", true, Year0(10, 30)},
      {"10:00 +", "HH24:MI TZH", false, 0},
      // Tokens that cannot make a time.
      {"5", "D", false, 0},
      {"138", "DDD", false, 0},
      {"2", "Q", false, 0},
      {"3", "W", false, 0},
      {"20", "WW", false, 0},
      {"1", "DAYS", false, 0},
      // The empty mask reads a plain count.
      {"-1500000", "", true, -1500000},
      {" 42 ", "", true, 42},
      {"12x", "", false, 0},
  };
  ExpectParses(cases, PR_GMTParameters);
  EXPECT_EQ(Format(Year0(12, 30), "YYYY-MM-DD HH24:MI"), "0000-01-01 12:30");

  // The character form reads only the given lengths.
  int64_t result = 0;
  ASSERT_TRUE(qz::TimeFromString("2024xx", 4, "YYYY-MM", 4, PR_GMTParameters, result, nullptr, 0));
  EXPECT_EQ(result, Utc(2024, 1, 1));
  ASSERT_TRUE(qz::TimeFromString("-15xx", 3, nullptr, 0, PR_GMTParameters, result, nullptr, 0));
  EXPECT_EQ(result, -15);
}

TEST_F(TimeFormatTest, ParsesWallClockOfTheHostZoneWithLocalParameters) {
  const std::string text = "2024/05/17 13:45:30.25";
  const std::string mask = "YYYY/MM/DD HH24:MI:SS.FF";
  const int64_t asGmt = Utc(2024, 5, 17, 13, 45, 30, 250000);
  struct Case {
    const char* tz;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {"UTC0", asGmt},
      {"IST-5:30", asGmt - 5 * kHour - kHour / 2},
      {"EST5EDT,M3.2.0,M11.1.0", asGmt + 4 * kHour},  // daylight saving in May
  };
  for (const Case& c : cases) {
    TzGuard tz(c.tz);
    int64_t result = 0;
    ASSERT_TRUE(qz::TimeFromString(text, mask, PR_LocalTimeParameters, result, "")) << c.tz;
    EXPECT_EQ(result, c.expected) << c.tz;
  }
}

TEST_F(TimeFormatTest, ParsesZonesNamedInTheText) {
  const std::vector<ParseCase> cases = {
      {"2024-01-17 10:00 EST", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 1, 17, 15, 0)},
      {"2024-01-17 10:00 est", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 1, 17, 15, 0)},
      // An abbreviation is its own fixed offset, whatever the date; a region
      // follows the zone's rules.
      {"2024-07-17 10:00 EST", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 7, 17, 15, 0)},
      {"2024-07-17 10:00 EDT", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 7, 17, 14, 0)},
      {"2024-01-17 10:00 EDT", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 1, 17, 14, 0)},
      {"2024-07-01 12:00:00 EST", "YYYY-MM-DD HH24:MI:SS TZD", true, Utc(2024, 7, 1, 17, 0)},
      {"2024-07-01 12:00:00 edt", "YYYY-MM-DD HH24:MI:SS TZD", true, Utc(2024, 7, 1, 16, 0)},
      {"2024-07-17 10:00 America/New_York", "YYYY-MM-DD HH24:MI TZR", true, Utc(2024, 7, 17, 14, 0)},
      // The hour the clocks repeat: EDT and EST tell its two passes apart; the
      // region alone reads it as standard time.
      {"2024-11-03 01:30:00 EDT", "YYYY-MM-DD HH24:MI:SS TZD", true, Utc(2024, 11, 3, 5, 30)},
      {"2024-11-03 01:30:00 EST", "YYYY-MM-DD HH24:MI:SS TZD", true, Utc(2024, 11, 3, 6, 30)},
      {"2024-11-03 01:30:00 America/New_York", "YYYY-MM-DD HH24:MI:SS TZR", true, Utc(2024, 11, 3, 6, 30)},
      {"2024-07-17 10:00 IST", "YYYY-MM-DD HH24:MI TZD", true, Utc(2024, 7, 17, 4, 30)},
      {"2024-01-17 10:00 America/New_York", "YYYY-MM-DD HH24:MI TZR", true, Utc(2024, 1, 17, 15, 0)},
      {"2024-01-17 10:00 Asia/Kolkata", "YYYY-MM-DD HH24:MI TZR", true, Utc(2024, 1, 17, 4, 30)},
      // Microseconds since the epoch are a time in no zone.
      {"1715953530500000 EST", "MIC TZD", true, 1715953530500000},
      {"2024-01-17 10:00 EST +01", "YYYY-MM-DD HH24:MI TZD TZH", false, 0},
  };
  ExpectParses(cases, PR_GMTParameters);
  ExpectParses(cases, PR_LocalTimeParameters);

  // A mask with TZD and a text without a zone: false, and the result is 0.
  int64_t result = 777;
  EXPECT_FALSE(qz::TimeFromString("2024-05-17 10:00", "YYYY-MM-DD HH24:MI TZD", PR_GMTParameters, result, ""));
  EXPECT_EQ(result, 0);
}

TEST_F(TimeFormatTest, UnknownZoneInTheTextThrows) {
  QuietStderr quiet;
  int64_t result = 0;
  EXPECT_EQ(FailureOf([&] {
              qz::TimeFromString("2024-05-17 10:00 XYZ", "YYYY-MM-DD HH24:MI TZD", PR_GMTParameters, result, "");
            }),
            "Error: Invalid timezone: \"XYZ\" in \"2024-05-17 10:00 XYZ\"");
  EXPECT_EQ(FailureOf([&] {
              qz::TimeFromString("10:00 Mars/Base", "HH24:MI TZR", PR_GMTParameters, result, "");
            }),
            "Error: Invalid timezone region: \"Mars/Base\" in \"10:00 Mars/Base\"");
  int64_t interval = 0;
  EXPECT_EQ(FailureOf([&] { qz::IntervalFromString("01:00 Mars", "HH24:MI TZR", interval); }),
            "Error: Invalid timezone region: \"Mars\" in \"01:00 Mars\"");
}

TEST(TimeYearDigits, RRRuleFollowsTheCurrentCentury) {
  struct Case {
    int rr;
    int current;
    int year;
  };
  const std::vector<Case> cases = {
      {95, 2024, 1995}, {5, 2024, 2005}, {5, 2060, 2105}, {95, 2060, 2095},
      {49, 2049, 2049}, {50, 2049, 1950}, {50, 2050, 2050}, {49, 2050, 2149},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qz::TimeFormatParser_FromString::ApplyRRRule(c.rr, c.current), c.year) << c.rr << " in " << c.current;
  }
}

TEST(TimeYearDigits, ShortYearsTakeTheirCenturyFromTheCurrentYear) {
  PRExplodedTime now;
  PR_ExplodeTime(PR_Now(), PR_LocalTimeParameters, &now);
  const int century = now.tm_year - now.tm_year % 100;
  int64_t yy = 0;
  ASSERT_TRUE(qz::TimeFromString("24", "YY", PR_GMTParameters, yy, ""));
  EXPECT_EQ(yy, Utc(century + 24, 1, 1));
  // RRRR with two digits is RR.
  int64_t rr = 0;
  int64_t rrrr = 1;
  ASSERT_TRUE(qz::TimeFromString("95", "RR", PR_GMTParameters, rr, ""));
  ASSERT_TRUE(qz::TimeFromString("95", "RRRR", PR_GMTParameters, rrrr, ""));
  EXPECT_EQ(rr, rrrr);
  EXPECT_EQ(rr, Utc(qz::TimeFormatParser_FromString::ApplyRRRule(95, now.tm_year), 1, 1));
}

TEST(IntervalParse, ReadsIntervalsUnderMasks) {
  struct Case {
    std::string text;
    std::string mask;
    bool ok;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {"1 02:03:04.5", "DAYS HH24:MI:SS.FF", true, 93784500000},
      {"26:30", "HOURS:MI", true, 95400000000},
      {"26 03", "HOURS HH24", false, 0},
      {"", "DAYS", false, 0},
      {"", "HH24:MI", true, 0},
      {"02:03", "HH:MI", true, 2 * kHour + 180000000},
      {"14:00", "HH:MI", true, 14 * kHour},
      // Ten digits of seconds, beyond 32 bits.
      {"3155760001", "SECONDS", true, 3155760001000000},
      {"1563:04", "MINUTES:SS", true, 93784000000},
      {"93784500000", "MIC", true, 93784500000},
      {"2024", "YYYY", false, 0},
      {"12", "HH12", false, 0},
      {"10 AM", "HH AM", false, 0},
      {"1 2", "DAYS HOURS", false, 0},
      {"-1500000", "", true, -1500000},
  };
  for (const Case& c : cases) {
    int64_t result = 777;
    EXPECT_EQ(qz::IntervalFromString(c.text, c.mask, result), c.ok) << "'" << c.text << "' / " << c.mask;
    EXPECT_EQ(result, c.ok ? c.expected : 777) << "'" << c.text << "' / " << c.mask;
  }
  // The character form reads only the given lengths.
  int64_t result = 0;
  ASSERT_TRUE(qz::IntervalFromString("26:30xx", 5, "HOURS:MIxx", 8, result));
  EXPECT_EQ(result, 95400000000);
}

// ---------------------------------------------------------------------------
// Formatting

struct FormatCase {
  int64_t time;
  std::string mask;
  std::string expected;
};

TEST_F(TimeFormatTest, FormatsTimesUnderMasks) {
  const int64_t may17 = Utc(2024, 5, 17, 13, 45, 30, 250000);
  const int64_t fri = Utc(2024, 5, 17, 13, 5, 9);
  const int64_t stamp = 1715953530123456;
  const std::vector<FormatCase> cases = {
      {may17, "YYYY/MM/DD HH24:MI:SS.FF", "2024/05/17 13:45:30.250000"},
      {may17, "FMYYYY/MM/DD HH24:MI:SS.FF", "2024/5/17 13:45:30.25"},
      {may17, "FMYYYY/FMMM/DD", "2024/05/17"},
      {fri, "Dy, DD Mon YYYY HH:MI:SS am", "Fri, 17 May 2024 01:05:09 pm"},
      {fri, "DAY Day day", "FRIDAY Friday friday"},
      {fri, "DY dy MON mon", "FRI fri MAY may"},
      {fri, "MONTH|Month|FMMONTH", "      MAY|      May|MAY"},
      {fri, "AM PM Am", "PM PM Pm"},
      {Utc(2024, 5, 17, 0, 30), "HH HH12 HH24 AM", "12 12 00 AM"},
      {Utc(2024, 5, 17, 12, 30), "HH HH12 HH24 AM", "12 12 12 PM"},
      {Utc(2024, 5, 17, 9, 5, 7), "FMHH:MI:SS", "9:5:7"},
      {Utc(2024, 8, 1), "RM rm Rm", "VIII viii Viii"},
      {fri, "D DDD Q W WW", "6 138 2 3 20"},
      {Utc(2024, 1, 1, 0, 0, 5), "SSSSS DDD", "00005 001"},
      {fri, "SSSSS", "47109"},
      {Utc(2024, 1, 1), "Y YY YYY YYYY", "4 24 024 2024"},
      {Utc(12, 3, 4), "YYYY|FMYYYY", "0012|12"},
      {stamp, "MS.FF", "1715953530123.456"},
      {stamp, "SE", "1715953530"},
      {stamp, "MIC", "1715953530123456"},
      {42, "MIC|FMMIC", "0000000000000042|42"},
      {-1500001, "MS.FF", "-1500.001"},
      {-1, "MS.FF", "-0.001"},
      {Utc(2024, 5, 17, 0, 0, 30, 50000), "FMSS.FF", "30.05"},
      {Utc(2024, 5, 17, 0, 0, 30), "FMSS.FF|SS.FF", "30.000000|30.000000"},
      {fri, "\"Date:\" YYYY \"YYYY\"", "Date: 2024 YYYY"},
      {fri, "TZH:TZM|TZD|TZR", "00:00||"},
      // What formatting cannot show gives the empty string.
      {fri, "YYYY \"open", ""},
      {fri, "RR", ""},
      {fri, "RRRR", ""},
      {fri, "DAYS", ""},
      {fri, "HOURS", ""},
      // The empty mask gives the count.
      {-1500000, "", "-1500000"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(Format(c.time, c.mask), c.expected) << c.mask;
  }
  // A database zone at offset 0 without daylight saving time shows the same.
  EXPECT_EQ(Format(may17, "YYYY/MM/DD HH24:MI:SS.FF", "ZT"), "2024/05/17 13:45:30.250000");
  EXPECT_EQ(Format(stamp, "MS.FF|SE", "ZT"), "1715953530123.456|1715953530");
  // The character form: a null zone is the empty zone, a null mask the count.
  EXPECT_EQ(qz::TimeToString(fri, "YYYYxx", 4, PR_GMTParameters, nullptr, 0), "2024");
  EXPECT_EQ(qz::TimeToString(fri, nullptr, 0, PR_GMTParameters, nullptr, 0), std::to_string(fri));
}

TEST_F(TimeFormatTest, FormatsOffsetsOfTheCallersParameters) {
  const int64_t t = Utc(2024, 5, 17, 12, 0);
  EXPECT_EQ(Format(t, "HH24:MI TZH:TZM", "", PlusFiveThirty), "17:30 05:30");
  // An offset under an hour west of GMT keeps its sign.
  EXPECT_EQ(Format(t, "HH24:MI TZH:TZM", "", MinusHalfHour), "11:30 -00:30");
  // SE and MS count the wall clock of the offset.
  EXPECT_EQ(Format(t, "SE", "", PlusFiveThirty), std::to_string(t / 1000000 + 19800));
  // Just before the epoch, the wall clock east of GMT is just before 05:30.
  const std::string text = Format(-500, "MS.FF", "", PlusFiveThirty);
  EXPECT_EQ(text, "19799999.500");
  int64_t back = 0;
  ASSERT_TRUE(qz::TimeFromString(text, "MS.FF", PlusFiveThirty, back, ""));
  EXPECT_EQ(back, -500);
  {
    TzGuard tz("EST5EDT,M3.2.0,M11.1.0");
    // TZH shows the standard offset also in daylight saving time.
    EXPECT_EQ(Format(t, "HH24:MI TZH:TZM", "", PR_LocalTimeParameters), "08:00 -05:00");
  }
}

TEST_F(TimeFormatTest, FormatsInNamedZones) {
  const int64_t winter = Utc(2024, 1, 17, 15, 0);
  const int64_t summer = Utc(2024, 7, 17, 14, 0);
  const std::string mask = "YYYY-MM-DD HH24:MI TZD TZH:TZM TZR";
  const std::vector<std::pair<std::string, std::string>> zoneAndTime = {
      {"EST", Format(winter, mask, "EST")},
      {"est", Format(winter, mask, "est")},
      {"America/New_York", Format(winter, mask, "America/New_York")},
  };
  for (const auto& [zone, text] : zoneAndTime) {
    EXPECT_EQ(text, "2024-01-17 10:00 EST -05:00 America/New_York") << zone;
  }
  // Daylight saving time moves the clock and the abbreviation, not TZH.
  EXPECT_EQ(Format(summer, mask, "EST"), "2024-07-17 10:00 EDT -05:00 America/New_York");
  EXPECT_EQ(Format(summer, mask, "EDT"), "2024-07-17 10:00 EDT -05:00 America/New_York");
  EXPECT_EQ(Format(summer, mask, "IST"), "2024-07-17 19:30 IST 05:30 Asia/Kolkata");
  // The caller's parameters do not count once a zone is named.
  EXPECT_EQ(Format(winter, mask, "EST", PlusFiveThirty), "2024-01-17 10:00 EST -05:00 America/New_York");
  EXPECT_EQ(Format(winter, "SE", "EST"), std::to_string(winter / 1000000 - 5 * 3600));
}

// TZD names the offset the wall clock was made with: the repeated hour after
// the clocks go back is still daylight time on its first pass. Every instant
// reads back from its text.
TEST_F(TimeFormatTest, DaylightAbbreviationAcrossTheRepeatedHour) {
  const std::string mask = "YYYY-MM-DD HH24:MI:SS TZD";
  for (int64_t t = Utc(2024, 11, 3, 4, 0); t <= Utc(2024, 11, 3, 7, 0); t += 15 * 60 * 1000000LL) {
    const std::string text = Format(t, mask, "America/New_York");
    const bool daylight = t < Utc(2024, 11, 3, 6, 0);
    EXPECT_EQ(text.substr(text.size() - 3), daylight ? "EDT" : "EST") << text;
    int64_t back = 0;
    EXPECT_TRUE(qz::TimeFromString(text, mask, PR_GMTParameters, back, "")) << text;
    EXPECT_EQ(back, t) << text;
  }
  EXPECT_EQ(Format(Utc(2024, 11, 3, 5, 30), mask, "America/New_York"), "2024-11-03 01:30:00 EDT");
  EXPECT_EQ(Format(Utc(2024, 11, 3, 6, 30), mask, "America/New_York"), "2024-11-03 01:30:00 EST");
}

TEST_F(TimeFormatTest, EmptyZoneUsesTheLocalZoneOfTheDatabaseWhenKnown) {
  const int64_t t = Utc(2024, 1, 17, 15, 0);
  qz::QZTimezoneMap::GetLocalTimezone() = "IST";
  const std::string inLocalZone = Format(t, "HH24:MI TZD", "", PR_GMTParameters);
  qz::QZTimezoneMap::GetLocalTimezone() = "";
  EXPECT_EQ(inLocalZone, "20:30 IST");
  EXPECT_EQ(Format(t, "HH24:MI TZD", "", PR_GMTParameters), "15:00 ");
}

TEST_F(TimeFormatTest, UnknownZoneThrows) {
  QuietStderr quiet;
  EXPECT_EQ(FailureOf([] { Format(0, "YYYY", "XYZ"); }), "Error: Invalid timezone: \"XYZ\"");
}

TEST(IntervalFormat, FormatsIntervalsUnderMasks) {
  const int64_t v = 93784500000;  // 1 day 02:03:04.5
  const int64_t century = 36525 * kDay + 1000000;
  const std::vector<FormatCase> cases = {
      {v, "DAYS HH24:MI:SS.FF", "1 02:03:04.500000"},
      {v, "HOURS:MI", "26:03"},
      {v, "FMSS.FF", "4.5"},
      {v, "HH:MI SSSSS", "02:03 07384"},
      {v, "MINUTES|SECONDS.FF|MIC|MS", "1563|93784.500000|0000093784500000|93784500"},
      {v, "TZH:TZM|TZD|TZR", "00:00||"},
      // No wrap after 68 years: every part is 64-bit.
      {century, "DAYS HH24:MI:SS", "36525 00:00:01"},
      {century, "SECONDS|HOURS", "3155760001|876600"},
      {-1, "HH24:MI", ""},
      {v, "YYYY", ""},
      {v, "HH12", ""},
      {v, "AM", ""},
      {v, "DD", ""},
      {v, "RR", ""},
      {-1500000, "", "-1500000"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(qz::IntervalToString(c.time, c.mask, PR_GMTParameters), c.expected) << c.mask;
  }
  EXPECT_EQ(qz::IntervalToString(v, "HOURS:MIxx", 8, PR_GMTParameters), "26:03");
}

// ---------------------------------------------------------------------------
// Both ways

TEST_F(TimeFormatTest, FormattedTimesParseBack) {
  const std::vector<int64_t> times = {
      0,
      Utc(2024, 2, 29, 23, 59, 59, 999999),
      Utc(2024, 5, 17, 0, 30, 0, 50000),
      Utc(2024, 5, 17, 12, 30, 0, 1),
      Utc(1969, 12, 31, 23, 59, 58, 500001),
      Utc(1, 1, 1),
      Utc(9999, 12, 31, 23, 59, 59, 999999),
  };
  const std::vector<std::string> masks = {
      "YYYY-MM-DD HH24:MI:SS.FF", "DD Mon YYYY HH:MI:SS.FF AM", "FMYYYY/MM/DD HH24:MI:SS.FF",
      "Day, DD Month YYYY HH24:MI:SS.FF", "YYYY RM DD SSSSS.FF", "MS.FF",
  };
  for (int64_t t : times) {
    for (const std::string& mask : masks) {
      const std::string text = Format(t, mask);
      int64_t back = 0;
      EXPECT_TRUE(qz::TimeFromString(text, mask, PR_GMTParameters, back, "")) << text << " / " << mask;
      EXPECT_EQ(back, t) << text << " / " << mask;
    }
  }
  // Negative counts with parts of a millisecond.
  for (int64_t t : {-1500001LL, -1499999LL, -1000LL, -999LL, -1LL}) {
    const std::string text = Format(t, "MS.FF");
    int64_t back = 0;
    EXPECT_TRUE(qz::TimeFromString(text, "MS.FF", PR_GMTParameters, back, "")) << text;
    EXPECT_EQ(back, t) << text;
  }
  // Through a named zone, in and out of daylight saving time.
  for (int64_t t : {Utc(2024, 1, 17, 15, 0, 1), Utc(2024, 7, 17, 14, 0, 2), Utc(2024, 7, 17, 3, 59, 59)}) {
    for (const std::string zone : {"EST", "IST", "ZT"}) {
      const std::string mask = "YYYY-MM-DD HH24:MI:SS TZD";
      const std::string text = Format(t, mask, zone);
      int64_t back = 0;
      EXPECT_TRUE(qz::TimeFromString(text, mask, PR_LocalTimeParameters, back, "")) << text;
      EXPECT_EQ(back, t) << text;
    }
  }
}

TEST(IntervalFormat, FormattedIntervalsParseBack) {
  const std::vector<int64_t> intervals = {0, 1, 999999, 93784500000, 36525 * kDay + 1, 99999 * kDay - 1};
  const std::vector<std::string> masks = {"DAYS HH24:MI:SS.FF", "FMDAYS HH24:MI:SS.FF", "MIC"};
  for (int64_t v : intervals) {
    for (const std::string& mask : masks) {
      const std::string text = qz::IntervalToString(v, mask, PR_GMTParameters);
      int64_t back = -1;
      EXPECT_TRUE(qz::IntervalFromString(text, mask, back)) << text << " / " << mask;
      EXPECT_EQ(back, v) << text << " / " << mask;
    }
  }
}

// A mask is scanned once per thread and then replayed: the result of a mask,
// good or bad, is the same on its first use, on later ones, after many other
// masks pushed it out of the thread's cache, and on other threads at once.
TEST_F(TimeFormatTest, MasksGiveTheSameResultOnEveryUse) {
  const int64_t t = Utc(2024, 5, 17, 13, 45, 30, 250000);
  const std::vector<std::string> masks = {"YYYY/MM/DD HH24:MI:SS.FF", "Dy, DD Mon YYYY HH:MI:SS am TZD",
                                          "\"unclosed DD",             "FMDD FXMM \"x\"YYYY",
                                          "HH24:MI:SS.FF",              ""};
  auto results = [&](int64_t time) {
    std::vector<std::string> out;
    for (const std::string& mask : masks) {
      const std::string text = qz::TimeToString(time, mask, PR_GMTParameters, "America/New_York");
      int64_t back = -1;
      const bool parsed = qz::TimeFromString(text, mask, PR_GMTParameters, back, "");
      out.push_back(text + (parsed ? " -> " + std::to_string(back) : " -> refused"));
    }
    return out;
  };
  const std::vector<std::string> first = results(t);
  EXPECT_EQ(first[2], " -> refused") << "an unclosed quote fails formatting and parsing";
  EXPECT_EQ(results(t), first) << "replayed from the cache";
  for (int i = 0; i < 40; ++i) qz::TimeToString(t, "YYYY" + std::string(static_cast<size_t>(i), '-'), PR_GMTParameters, "");
  EXPECT_EQ(results(t), first) << "scanned again after being pushed out";

  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        if (results(t) != first) ++mismatches[i];
        qz::TimeToString(t, "DD" + std::string(static_cast<size_t>((k + i) % 24), ' '), PR_GMTParameters, "");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(TimeFormatTest, ConcurrentCallsAgree) {
  const int64_t base = Utc(2024, 5, 17, 13, 45, 30, 250000);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 2000; ++k) {
        const int64_t t = base + static_cast<int64_t>(k) * 7777777 + i;
        const std::string text = qz::TimeToString(t, "YYYY/MM/DD HH24:MI:SS.FF TZD", PR_GMTParameters, "EST");
        int64_t back = 0;
        if (!qz::TimeFromString(text, "YYYY/MM/DD HH24:MI:SS.FF TZD", PR_GMTParameters, back, "") || back != t) {
          ++mismatches[i];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
