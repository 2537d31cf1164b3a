// The time-zone entries with their daylight-saving rules, the map that loads
// them from the CSV database, and the shipped database file.
#include <gtest/gtest.h>
#include <prtime.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_tzdb.h"

namespace {

// The process-wide map reads the plug-in folders when the static objects start,
// before any test; the build's folder is one of them only through this
// variable, which CTest sets and a direct run of the program may not.
[[maybe_unused]] const bool kPluginsFolderKnown = [] {
  std::string folder = QZ_TIMEZONES_CSV_PATH;
  folder.erase(folder.rfind('/'));
  return setenv("QZ_PLUGINS_FOLDER", folder.c_str(), 0) == 0;
}();

using qz::Ptr;
using qz::QZTimezoneEntry;
using qz::QZTimezoneMap;
using Fields = std::vector<std::string>;

qz::QZMemoryVector<std::string> Row(const Fields& fields) {
  return qz::QZMemoryVector<std::string>(fields.begin(), fields.end());
}

std::string Join(const Fields& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line;
}

const Fields kNewYork = {"America/New_York", "est", "Eastern Standard Time", "edt", "Eastern Daylight Time",
                         "-05:00", "01:00", "2;0;3", "02:00", "1;0;11", "02:00"};
const Fields kSydney = {"Australia/Sydney", "AEST", "", "AEDT", "Australian Eastern Daylight Time",
                        "+10:00", "01:00", "1;0;10", "02:00", "1;0;4", "03:00"};
const Fields kTokyo = {"Asia/Tokyo", "JST", "Japan Standard Time", "", "", "+09:00", "", "", "", "", ""};

Ptr<QZTimezoneEntry> Entry(const Fields& fields) { return new QZTimezoneEntry(Row(fields)); }

// A local wall-clock time; its offsets are set to show that they are ignored.
PRExplodedTime Wall(int year, int month, int day, int hour, int minute, int second) {
  PRExplodedTime time{};
  time.tm_year = static_cast<PRInt16>(year);
  time.tm_month = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  time.tm_params.tp_gmt_offset = -5 * 3600;
  time.tm_params.tp_dst_offset = 3600;
  return time;
}

// The wall-clock second before `time`.
PRExplodedTime SecondBefore(PRExplodedTime time) {
  time.tm_params.tp_gmt_offset = 0;
  time.tm_params.tp_dst_offset = 0;
  PRExplodedTime before;
  PR_ExplodeTime(PR_ImplodeTime(&time) - PR_USEC_PER_SEC, PR_GMTParameters, &before);
  return before;
}

// The message as written, without its level prefix.
std::string Filled(const qz::LogMessage& message) {
  std::string text = message.WriteMessage(qz::LogMessageDetailsLevel::Brief);
  return text.substr(text.find(": ") + 2);
}

std::vector<std::string> Texts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) texts.push_back(Filled(message));
  return texts;
}

// ---- Entries ----------------------------------------------------------------

TEST(TimezoneEntry, KeepsNamesAndUpperCasesAbbreviations) {
  auto entry = Entry(kNewYork);
  EXPECT_EQ(entry->GetRegion(), "America/New_York");
  EXPECT_EQ(entry->GetStandardAbbrev(), "EST");
  EXPECT_EQ(entry->GetDaylightAbbrev(), "EDT");
  EXPECT_EQ(entry->GetStandardName(), "Eastern Standard Time");
  EXPECT_EQ(entry->GetDaylightName(), "Eastern Daylight Time");
  EXPECT_TRUE(entry->HasDaylightSavingsTime());
  EXPECT_EQ(entry->GetDSTAdjustmentTotalSeconds(), 3600);
  EXPECT_EQ(entry->GetDSTStartTime().GetInterval(), 2 * 3600 * 1000000LL);
  const qz::DaylightRule& start = entry->GetDSTStartRule().GetDaylightStartRule();
  const qz::DaylightRule& end = entry->GetDSTStartRule().GetDaylightEndRule();
  EXPECT_EQ((std::vector<int>{start.GetNth(), start.GetStartDay(), start.GetMonth()}), (std::vector<int>{2, 0, 3}));
  EXPECT_EQ((std::vector<int>{end.GetNth(), end.GetStartDay(), end.GetMonth()}), (std::vector<int>{1, 0, 11}));
}

struct OffsetCase {
  const char* text;
  int seconds;
  int minutes;
  int hours;
  int minuteComponent;
};

TEST(TimezoneEntry, GmtOffsetInWholeUnits) {
  const OffsetCase cases[] = {
      {"+05:30", 19800, 330, 5, 30},
      {"-03:30", -12600, -210, 3, 30},
      {"-05:00", -18000, -300, 5, 0},
      {"+12:45", 45900, 765, 12, 45},
      // Half a second rounds up; a negative remainder never changes the count.
      {"+00:00:00.5", 1, 0, 0, 0},
      {"-00:00:00.5", 0, 0, 0, 0},
      {"-00:00:01.7", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Fields fields = kTokyo;
    fields[5] = c.text;
    auto entry = Entry(fields);
    EXPECT_EQ(entry->GetGMTTotalSecondsOffset(), c.seconds) << c.text;
    EXPECT_EQ(entry->GetGMTTotalMinutesOffset(), c.minutes) << c.text;
    EXPECT_EQ(entry->GetGMTHoursOffset(), c.hours) << c.text;
    EXPECT_EQ(entry->GetGMTMinutesOffset(), c.minuteComponent) << c.text;
  }
}

struct DstCase {
  PRExplodedTime time;
  bool inDst;
  const char* what;
};

void ExpectDst(const Fields& fields, const std::vector<DstCase>& cases) {
  auto entry = Entry(fields);
  for (const auto& c : cases) {
    PRExplodedTime time = c.time;
    EXPECT_EQ(entry->IsInDaylightSavingTime(time), c.inDst) << fields[0] << ": " << c.what;
  }
}

TEST(TimezoneEntry, NorthernDaylightSavingTransitions) {
  ExpectDst(kNewYork, {
                          {Wall(2007, 3, 11, 1, 59, 59), false, "before the spring change"},
                          {Wall(2007, 3, 11, 2, 0, 0), true, "the skipped hour"},
                          {Wall(2007, 7, 1, 12, 0, 0), true, "summer"},
                          {Wall(2007, 11, 4, 0, 59, 59), true, "before the repeated hour"},
                          {Wall(2007, 11, 4, 1, 0, 0), false, "the repeated hour counts as standard"},
                          {Wall(2007, 12, 31, 23, 59, 59), false, "winter"},
                          // Past 2038 (32-bit time_t) and a century year that is not a leap year.
                          {Wall(2100, 3, 14, 1, 59, 59), false, "2100 before the change"},
                          {Wall(2100, 3, 14, 2, 0, 0), true, "2100 second Sunday of March"},
                          {Wall(2400, 11, 5, 0, 59, 59), true, "2400 before the change"},
                          {Wall(2400, 11, 5, 1, 0, 0), false, "2400 first Sunday of November"},
                      });
}

// Daylight saving time spanning the turn of the year: on at 02:00 standard
// time on the first Sunday of October (2007-10-07), off at 03:00 daylight time
// on the first Sunday of April (2007-04-01), when 02:00-03:00 repeats.
TEST(TimezoneEntry, SouthernDaylightSavingTransitions) {
  ExpectDst(kSydney, {
                         {Wall(2007, 1, 15, 12, 0, 0), true, "January"},
                         {Wall(2007, 4, 1, 1, 59, 59), true, "before the repeated hour"},
                         {Wall(2007, 4, 1, 2, 0, 0), false, "the repeated hour counts as standard"},
                         {Wall(2007, 4, 1, 3, 0, 0), false, "after the autumn change"},
                         {Wall(2007, 7, 1, 12, 0, 0), false, "July"},
                         {Wall(2007, 10, 7, 0, 59, 59), false, "an hour and more before the spring change"},
                         {Wall(2007, 10, 7, 1, 0, 0), false, "the last standard hour"},
                         {Wall(2007, 10, 7, 1, 59, 59), false, "just before the spring change"},
                         {Wall(2007, 10, 7, 2, 0, 0), true, "the skipped hour"},
                         {Wall(2007, 12, 31, 23, 59, 59), true, "New Year's Eve"},
                     });
}

// Where a rule lands: daylight time starts at 00:00 of that day and lasts
// until December.
TEST(TimezoneEntry, RuleNamesItsDay) {
  struct Case {
    const char* rule;
    int year, month, day;
  };
  const Case cases[] = {
      {"-1;0;10", 2007, 10, 28},  // last Sunday of October
      {"5;0;3", 2007, 4, 1},      // no fifth Sunday in March 2007: it runs into April
      {"7;0;3", 2007, 4, 1},      // out of range: read as 5
      {";2;;0;3;", 2007, 3, 11},  // empty pieces dropped
      {"1;1;1", 2007, 1, 1},      // January 1, 2007 is a Monday
      {"-1;3;2", 2008, 2, 27},    // last Wednesday of a leap February
      {"2;6;2", 2000, 2, 12},     // second Saturday, year 2000
  };
  for (const auto& c : cases) {
    Fields fields = kNewYork;
    fields[7] = c.rule;
    fields[8] = "00:00";
    fields[9] = "2;0;12";
    fields[10] = "00:00";
    fields[6] = "00:30";
    auto entry = Entry(fields);
    PRExplodedTime on = Wall(c.year, c.month, c.day, 0, 0, 0);
    PRExplodedTime before = SecondBefore(on);
    EXPECT_FALSE(entry->IsInDaylightSavingTime(before)) << c.rule;
    EXPECT_TRUE(entry->IsInDaylightSavingTime(on)) << c.rule;
  }
}

TEST(TimezoneEntry, ZoneWithoutDaylightTimeIsNeverInIt) {
  auto entry = Entry(kTokyo);
  EXPECT_FALSE(entry->HasDaylightSavingsTime());
  for (int month = 1; month <= 12; ++month) {
    PRExplodedTime time = Wall(2007, month, 15, 12, 0, 0);
    EXPECT_FALSE(entry->IsInDaylightSavingTime(time)) << month;
  }
}

// Transitions such as "26:00" (two in the morning of the next day) keep
// their length.
TEST(TimezoneEntry, TransitionTimesOfADayOrMore) {
  Fields fields = kNewYork;
  fields[8] = "26:00";
  fields[10] = "-01:00";
  auto entry = Entry(fields);
  EXPECT_EQ(entry->GetDSTStartTime().GetInterval(), 26LL * 3600 * 1000000);
  EXPECT_EQ(entry->GetDSTEndTime().GetInterval(), -3600LL * 1000000);
  PRExplodedTime before = Wall(2007, 3, 12, 1, 59, 59);
  PRExplodedTime after = Wall(2007, 3, 12, 2, 0, 0);
  EXPECT_FALSE(entry->IsInDaylightSavingTime(before));
  EXPECT_TRUE(entry->IsInDaylightSavingTime(after));
}

TEST(TimezoneEntry, LengthOfTime) {
  EXPECT_EQ(qz::LengthOfTime("").GetInterval(), 0);
  EXPECT_EQ(qz::LengthOfTime("-01:30").GetInterval(), -5400LL * 1000000);
  EXPECT_EQ(qz::LengthOfTime(" + 02 : 00 : 30 ").GetInterval(), 7230LL * 1000000);
  qz_test::QuietStderr quiet;
  for (const char* bad : {"1", "01:00 x", "one:00", "01:00:00:00"}) {
    qz::ExceptionType e = qz_test::Thrown([&] { qz::LengthOfTime{bad}; });
    ASSERT_TRUE(e.GetMessageList());
    EXPECT_EQ(Filled(e.GetMessageList()->back()),
              std::string("Invalid length of time. Format should be like \"(+|-)hh:mm[:ss]\", found \"") + bad + "\"");
  }
}

struct BadEntryCase {
  const char* what;
  Fields fields;
  std::vector<std::string> messages;  // "{line}" stands for the joined fields
};

Fields With(Fields fields, size_t index, const std::string& value) {
  fields[index] = value;
  return fields;
}

TEST(TimezoneEntry, RejectsBadFields) {
  const char* kInvalidEntry = "Invalid timezone specifications:\"{line}\"";
  const char* kMissing = "Invalid daylight saving time specifications: Missing fields for daylight savings time.";
  const std::vector<BadEntryCase> cases = {
      {"digit in region", With(kTokyo, 0, "Etc/GMT5"),
       {"Invalid char in region: '5', region name:\"Etc/GMT5\"", kInvalidEntry}},
      {"dash in region, only the first bad char", With(kTokyo, 0, "Port-au-Prince-2"),
       {"Invalid char in region: '-', region name:\"Port-au-Prince-2\"", kInvalidEntry}},
      {"no region, no standard abbreviation", With(With(kTokyo, 0, ""), 1, ""),
       {"Missing region name for entry.", "Missing standard time zone code for entry.", kInvalidEntry}},
      {"daylight name without abbreviation", With(kTokyo, 4, "Japan Daylight Time"),
       {"No Daylight abbreviation entered and daylight savings name present.",
        "Invalid daylight saving time specifications: daylight abbreviation not present and daylight fields "
        "present."}},
      {"daylight times without abbreviation", With(With(kTokyo, 6, "01:00"), 10, "02:00"),
       {"No Daylight abbreviation entered with daylight adjustment present.",
        "No Daylight abbreviation entered with daylight end time present.",
        "Invalid daylight saving time specifications: daylight abbreviation not present and daylight fields "
        "present."}},
      {"daylight abbreviation without adjustment and end time", With(With(kNewYork, 6, ""), 10, ""),
       {"Daylight abbreviation entered with no daylight adjustment.",
        "Daylight abbreviation entered with no daylight end time.", kMissing}},
      {"daylight abbreviation without name", With(kNewYork, 4, ""),
       {"Daylight abbreviation entered with no daylight savings name", kMissing}},
      {"start rule too short", With(kNewYork, 7, "2;0"),
       {"Invalid rule formatting: Not enough tokens. \"2;0\"",
        "Invalid start/end daylight savings time rules: start=\"2;0\", end=\"1;0;11\"", kMissing}},
      {"end rule too long", With(kNewYork, 9, "1;0;11;1"),
       {"Invalid rule formatting: Too many tokens. \"1;0;11;1\"",
        "Invalid start/end daylight savings time rules: start=\"2;0;3\", end=\"1;0;11;1\"", kMissing}},
      {"rule piece not a number", With(kNewYork, 7, "2;Sun;3"),
       {"Invalid rule formatting: \"2;Sun;3\"",
        "Invalid start/end daylight savings time rules: start=\"2;Sun;3\", end=\"1;0;11\"", kMissing}},
      {"empty GMT offset", With(kTokyo, 5, ""), {"Invalid GMT Offset: ", kInvalidEntry}},
      {"malformed GMT offset", With(kTokyo, 5, "9 hours"),
       {"Invalid length of time. Format should be like \"(+|-)hh:mm[:ss]\", found \"9 hours\""}},
      {"malformed start time", With(kNewYork, 8, "2am"),
       {"Invalid length of time. Format should be like \"(+|-)hh:mm[:ss]\", found \"2am\""}},
      {"ten fields", Fields(kTokyo.begin(), kTokyo.end() - 1),
       {"Expected 11 fields in time zone database, found 10", kInvalidEntry}},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    qz::ExceptionType e = qz_test::Thrown([&] { QZTimezoneEntry entry(Row(c.fields)); });
    std::vector<std::string> expected;
    for (std::string text : c.messages) {
      if (auto at = text.find("{line}"); at != std::string::npos) text.replace(at, 6, Join(c.fields));
      expected.push_back(text);
    }
    EXPECT_EQ(Texts(collector), expected) << c.what;
    ASSERT_TRUE(e.GetMessageList()) << c.what;
    EXPECT_EQ(Filled(e.GetMessageList()->back()), expected.back()) << c.what;
  }
}

// ---- The map ----------------------------------------------------------------

const char* const kTitle = "Region,StdAbbrev,StdName,DstAbbrev,DstName,Offset,Adjust,Start,StartTime,End,EndTime\n";

class TimezoneMapFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz_tzdb_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    for (const auto& path : m_files) std::remove(path.c_str());
    rmdir(m_dir.c_str());
  }

  // A database file of the title row and `rows`.
  std::string Write(const std::string& name, const std::vector<std::string>& rows) {
    std::string path = m_dir + "/" + name;
    std::ofstream out(path);
    out << kTitle;
    for (const auto& row : rows) out << row << "\n";
    m_files.push_back(path);
    return path;
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST(TimezoneMap, EmptyMapFindsNothing) {
  QZTimezoneMap map;
  EXPECT_FALSE(map.GetTimezoneEntry("EST"));
  EXPECT_FALSE(map.GetTimezoneEntry(""));
  EXPECT_EQ(map.GetTimezone(0), "");
  std::ostringstream out;
  map.PrintTimezoneMap(out);
  EXPECT_EQ(out.str(), "");
}

TEST_F(TimezoneMapFile, FindsZonesByAnyKeyIgnoringCase) {
  QZTimezoneMap map(Write("zones.csv", {Join(kNewYork), Join(kTokyo)}));
  auto entry = map.GetTimezoneEntry("EST");
  ASSERT_TRUE(entry);
  for (const char* key : {"est", "EDT", "edt", "america/new_york", "AMERICA/NEW_YORK"}) {
    EXPECT_EQ(map.GetTimezoneEntry(key).Get(), entry.Get()) << key;
  }
  EXPECT_EQ(map.GetTimezoneEntry("asia/tokyo").Get(), map.GetTimezoneEntry("jst").Get());
  EXPECT_FALSE(map.GetTimezoneEntry("America/New"));
  EXPECT_FALSE(map.GetTimezoneEntry("PST"));
}

TEST_F(TimezoneMapFile, BadRowsAreReportedAndSkipped) {
  const std::string path =
      Write("zones.csv", {
                             "# comment row: counted",                   // 1
                             Join(kNewYork),                             // 2
                             "Asia/Tokyo,JST,,,,+09:00,,,,",             // 3: ten fields
                             "Bad-Region,BRT,,,,+01:00,,,,,",            // 4
                             Join(kSydney),                              // 5
                             "Somewhere/Else,edt,,,,+01:00,,,,,",        // 6: EDT taken
                             "Japan,JST,,,,+09:00,,,,,",                 // 7
                             "Asia/Osaka,japan,,,,+09:00,,,,,",          // 8: "Japan" taken
                             ",,",                                       // 9: three empty fields
                             "Asia/Kolkata,IST,,,,+05:30,,,,,",          // 10
                         });
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  QZTimezoneMap map(path);
  const std::vector<std::string> texts = Texts(collector);
  const std::vector<std::string> expected = {
      "Expected 11 columns in timezone database, got 10, line 3",
      "Invalid char in region: '-', region name:\"Bad-Region\"",
      "Invalid timezone specifications:\"Bad-Region,BRT,,,,+01:00,,,,,\"",
      "Invalid timezone entry on line #4",
      "Duplicate timezone codes! standard:\"EDT\", daylight savings:\"\", region=\"Somewhere/Else\"",
      "Invalid timezone entry on line #6",
      "Duplicate timezone codes! standard:\"JAPAN\", daylight savings:\"\", region=\"Asia/Osaka\"",
      "Invalid timezone entry on line #8",
      "Expected 11 columns in timezone database, got 3, line 9",
  };
  EXPECT_EQ(texts, expected);
  for (const char* loaded : {"EST", "AEDT", "Japan", "IST"}) EXPECT_TRUE(map.GetTimezoneEntry(loaded)) << loaded;
  for (const char* dropped : {"BRT", "Bad-Region", "Somewhere/Else", "Asia/Osaka", "Asia/Tokyo"}) {
    EXPECT_FALSE(map.GetTimezoneEntry(dropped)) << dropped;
  }
  EXPECT_EQ(map.GetTimezoneEntry("EDT")->GetRegion(), "America/New_York");
}

// Offsets are matched per key: only a zone held under a single key, with an
// offset no other zone has, is named.
TEST_F(TimezoneMapFile, ZoneByStandardOffset) {
  QZTimezoneMap map(Write("zones.csv", {"utc,UTC,,,,+00:00,,,,,", Join(kNewYork), Join(kTokyo),
                                        "Asia/Seoul,KST,,,,+09:00,,,,,", "CAT,cat,,,,+02:00,,,,,",
                                        "Africa/Maputo,CAST,,,,+02:00,,,,,"}));
  EXPECT_EQ(map.GetTimezone(0), "UTC");
  EXPECT_EQ(map.GetTimezone(-5 * 3600), "");  // EST, EDT and the region: three keys
  EXPECT_EQ(map.GetTimezone(9 * 3600), "");   // two zones
  EXPECT_EQ(map.GetTimezone(2 * 3600), "");   // a single-key zone and another zone
  EXPECT_EQ(map.GetTimezone(3600), "");
}

TEST_F(TimezoneMapFile, PrintsEveryKey) {
  QZTimezoneMap map(Write("zones.csv", {Join(kNewYork), "UTC,utc,Universal,,,+00:00,,,,,"}));
  std::ostringstream out;
  map.PrintTimezoneMap(out);
  const std::string newYork =
      "region:\"America/New_York\" std abbrev:\"EST\" std name:\"Eastern Standard Time\" dst abbrev:\"EDT\" "
      "dst name:\"Eastern Daylight Time\" gmt offset:-0 05:00:00 dst adjust:+0 01:00:00 start time:+0 02:00:00 "
      "end time:+0 02:00:00\n";
  const std::string utc =
      "region:\"UTC\" std abbrev:\"UTC\" std name:\"Universal\" dst abbrev:\"\" dst name:\"\" gmt offset:+0 "
      "00:00:00 dst adjust:+0 00:00:00 start time:+0 00:00:00 end time:+0 00:00:00\n";
  EXPECT_EQ(out.str(), "[America/New_York]=" + newYork + "[EDT]=" + newYork + "[EST]=" + newYork + "[UTC]=" + utc);
}

TEST_F(TimezoneMapFile, LoadsOnlyIntoAnEmptyMap) {
  const std::string first = Write("first.csv", {Join(kNewYork)});
  const std::string second = Write("second.csv", {Join(kTokyo)});
  const std::string noZones = Write("none.csv", {"# nothing here", "Bad-Region,X,,,,+01:00,,,,,"});

  qz_test::QuietStderr quiet;
  QZTimezoneMap map;
  map.LoadDatabase(noZones);
  EXPECT_FALSE(map.GetTimezoneEntry("X"));
  map.LoadDatabase(first);
  EXPECT_TRUE(map.GetTimezoneEntry("EST"));

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  map.LoadDatabase(second);
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  const qz::LogMessage& message = collector.GetLogMessages()->front();
  EXPECT_EQ(message.GetLevel(), qz::LogMessageLevel::Info);
  EXPECT_EQ(Filled(message), "Multiple load attempts for timezone information.\n    Attemping to load file '" + second +
                                 "' ignored.");
  EXPECT_FALSE(map.GetTimezoneEntry("JST"));
}

TEST_F(TimezoneMapFile, MissingFileLoadsNothing) {
  QZTimezoneMap map(m_dir + "/absent.csv");
  EXPECT_FALSE(map.GetTimezoneEntry("EST"));
}

// Copies share entries, and an entry outlives the map it came from.
TEST_F(TimezoneMapFile, EntriesAreShared) {
  Ptr<QZTimezoneEntry> kept;
  {
    QZTimezoneMap map(Write("zones.csv", {Join(kNewYork)}));
    QZTimezoneMap copy = map;
    EXPECT_EQ(copy.GetTimezoneEntry("EST").Get(), map.GetTimezoneEntry("EST").Get());
    kept = map.GetTimezoneEntry("EST");
  }
  EXPECT_EQ(kept->GetRegion(), "America/New_York");
}

// ---- The shipped database -----------------------------------------------------

TEST(ShippedTimezones, LoadsWithoutComplaint) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  QZTimezoneMap map(QZ_TIMEZONES_CSV_PATH);
  EXPECT_EQ(Texts(collector), std::vector<std::string>());

  auto newYork = map.GetTimezoneEntry("EST");
  ASSERT_TRUE(newYork);
  for (const char* key : {"est", "EDT", "america/new_york"}) EXPECT_EQ(map.GetTimezoneEntry(key).Get(), newYork.Get());
  EXPECT_EQ(newYork->GetGMTTotalSecondsOffset(), -5 * 3600);

  auto sydney = map.GetTimezoneEntry("Australia/Sydney");
  ASSERT_TRUE(sydney);
  EXPECT_EQ(map.GetTimezoneEntry("AEDT").Get(), sydney.Get());
  PRExplodedTime april = Wall(2024, 4, 7, 1, 59, 59);
  PRExplodedTime october = Wall(2024, 10, 6, 2, 0, 0);
  PRExplodedTime july = Wall(2024, 7, 1, 12, 0, 0);
  EXPECT_TRUE(sydney->IsInDaylightSavingTime(april));
  EXPECT_TRUE(sydney->IsInDaylightSavingTime(october));
  EXPECT_FALSE(sydney->IsInDaylightSavingTime(july));

  // US rule of the shipped file.
  for (const auto& c : std::vector<DstCase>{{Wall(2007, 3, 11, 1, 59, 59), false, "spring before"},
                                            {Wall(2007, 3, 11, 2, 0, 0), true, "spring after"},
                                            {Wall(2007, 11, 4, 0, 59, 59), true, "autumn before"},
                                            {Wall(2007, 11, 4, 1, 0, 0), false, "autumn after"}}) {
    PRExplodedTime time = c.time;
    EXPECT_EQ(newYork->IsInDaylightSavingTime(time), c.inDst) << c.what;
  }
}

// The process-wide map finds the database in the plug-in folder beside the
// test program.
TEST(ShippedTimezones, ProcessWideMapIsLoaded) {
  const QZTimezoneMap& map = QZTimezoneMap::GetTimezoneMap();
  ASSERT_TRUE(map.GetTimezoneEntry("EST"));
  EXPECT_EQ(map.GetTimezoneEntry("pst")->GetRegion(), "America/Los_Angeles");
}

}  // namespace
