#include "qz_system/qz_interval.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using qz::IntervalD2S;

constexpr long long kSec = 1000000LL;
constexpr long long kMin = 60 * kSec;
constexpr long long kHour = 60 * kMin;
constexpr long long kDay = 24 * kHour;

// ---------------------------------------------------------------------------
// The value: split fields, text form, rounding, unit words.

TEST(IntervalD2STest, SplitsTheCountAndPrintsTheTextForm) {
  struct Row {
    long long interval;
    long long day, hour, minute, second, fract;
    int sign;
    const char* text;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, 0, 0, 0, 1, "+0 00:00:00"},
      {93784500000, 1, 2, 3, 4, 500000, 1, "+1 02:03:04.500000"},
      {-1, 0, 0, 0, 0, 1, -1, "-0 00:00:00.000001"},
      {86400000000000, 1000, 0, 0, 0, 0, 1, "+1000 00:00:00"},
      {90061000001, 1, 1, 1, 1, 1, 1, "+1 01:01:01.000001"},
      {-1500000, 0, 0, 0, 1, 500000, -1, "-0 00:00:01.500000"},
      {-(2 * kDay + 3 * kHour), 2, 3, 0, 0, 0, -1, "-2 03:00:00"},
      // A century: its seconds no longer fit 32 bits, the day count must not wrap.
      {36525 * kDay + 7 * kSec, 36525, 0, 0, 7, 0, 1, "+36525 00:00:07"},
      {LLONG_MAX, 106751991, 4, 0, 54, 775807, 1, "+106751991 04:00:54.775807"},
      // The most negative count has no 64-bit magnitude; it is split as unsigned.
      {LLONG_MIN, 106751991, 4, 0, 54, 775808, -1, "-106751991 04:00:54.775808"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.interval);
    IntervalD2S value(row.interval);
    EXPECT_TRUE(value.IsValid());
    EXPECT_EQ(value.GetInterval(), row.interval);
    EXPECT_EQ(value.GetDays(), row.day);
    EXPECT_EQ(value.GetHours(), row.hour);
    EXPECT_EQ(value.GetMinutes(), row.minute);
    EXPECT_EQ(value.GetSeconds(), row.second);
    EXPECT_EQ(value.GetMicroseconds(), row.fract);
    EXPECT_EQ(value.Sign(), row.sign);
    EXPECT_EQ(value.ToString(), row.text);
    EXPECT_EQ(qz::IntervalD2SToString(row.interval), row.text);
  }
}

TEST(IntervalD2STest, NegativeOneMicrosecondPrintsWithMinusZeroDays) {
  EXPECT_EQ(IntervalD2S(-1).ToString(), "-0 00:00:00.000001");
}

TEST(IntervalD2STest, DefaultValueIsNotValid) {
  IntervalD2S value;
  EXPECT_FALSE(value.IsValid());
  EXPECT_EQ(value.GetInterval(), 0);
  EXPECT_EQ(value.ToString(), "+0 00:00:00");
  long long out = 42;
  for (const char* word : {"day", "hours", "minute", "seconds", "microsecond"}) {
    EXPECT_FALSE(value.Extract(word, out)) << word;
  }
  EXPECT_EQ(out, 42);
}

TEST(IntervalD2STest, TotalsRoundHalfUpAndNegativesTowardZero) {
  struct Row {
    long long interval;
    long long seconds;
    long long minutes;
  };
  const std::vector<Row> rows = {
      {0, 0, 0},
      {1500000, 2, 0},
      {1499999, 1, 0},
      {-1700000, -1, 0},
      {-1500000, -1, 0},
      {90000000, 90, 2},
      {89000000, 89, 1},
      {29999999, 30, 1},  // the seconds round to 30 first
      {29499999, 29, 0},
      {-90000000, -90, -1},
      {-150000000, -150, -2},
      {LLONG_MAX, 9223372036855, 153722867281},
  };
  for (const Row& row : rows) {
    IntervalD2S value(row.interval);
    EXPECT_EQ(value.GetTotalSeconds(), row.seconds) << row.interval;
    EXPECT_EQ(value.GetTotalMinutes(), row.minutes) << row.interval;
  }
}

TEST(IntervalD2STest, UnitAmountsAreSixtyFourBit) {
  EXPECT_EQ(IntervalD2S::Hours(-2), -7200000000LL);
  EXPECT_EQ(IntervalD2S::Hours(INT_MAX), 2147483647LL * kHour);
  EXPECT_EQ(IntervalD2S::Minutes(INT_MIN), -2147483648LL * kMin);
  EXPECT_EQ(IntervalD2S::Seconds(3000), 3000 * kSec);
}

TEST(IntervalD2STest, ExtractGivesOneFieldWithTheSign) {
  struct Row {
    long long interval;
    const char* word;
    bool found;
    long long out;
  };
  const std::vector<Row> rows = {
      {-1500000, "SECONDS", true, -1},
      {-1500000, "microsecond", true, -500000},
      {-1500000, "Microseconds", true, -500000},
      {-93600000000, "day", true, -1},
      {-93600000000, "Hours", true, -2},
      {-93600000000, "minute", true, 0},
      {93784500000, "DAYS", true, 1},
      {93784500000, "hour", true, 2},
      {93784500000, "Minutes", true, 3},
      {93784500000, "second", true, 4},
      {93784500000, "week", false, 0},
      {93784500000, " day", false, 0},  // nothing is trimmed
      {93784500000, "sec", false, 0},   // no abbreviation
      {93784500000, "", false, 0},
  };
  for (const Row& row : rows) {
    IntervalD2S value(row.interval);
    long long out = 777;
    EXPECT_EQ(value.Extract(row.word, out), row.found) << row.interval << " " << row.word;
    EXPECT_EQ(out, row.found ? row.out : 777) << row.interval << " " << row.word;
  }
}

TEST(IntervalD2STest, AmountOfAUnitBecomesTheValue) {
  struct Row {
    double amount;
    const char* word;
    bool ok;
    long long interval;
  };
  const std::vector<Row> rows = {
      {1.5, "Hours", true, 5400000000},
      {-2, "DAYS", true, -172800000000},
      {2.5, "second", true, 2500000},
      {90, "minutes", true, 5400000000},
      {0.0000015, "seconds", true, 1},  // parts of a microsecond are dropped
      {1.25, "day", true, kDay + 6 * kHour},
      {-0.5, "minute", true, -30 * kSec},
      {106751991, "days", true, 106751991 * kDay},
      {1, "microsecond", false, 0},
      {1, "week", false, 0},
      // Beyond the 64-bit total, beyond a 32-bit day count, not a number.
      {106751992, "days", false, 0},
      {3e9, "day", false, 0},
      {std::numeric_limits<double>::infinity(), "hour", false, 0},
      {std::numeric_limits<double>::quiet_NaN(), "second", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.amount) + " " + row.word);
    IntervalD2S value;
    EXPECT_EQ(value.intd2s_parser_numtods_interval(row.amount, row.word), row.ok);
    EXPECT_EQ(value.IsValid(), row.ok);
    if (row.ok) {
      EXPECT_EQ(value.GetInterval(), row.interval);
      EXPECT_EQ(value.ToString(), IntervalD2S(row.interval).ToString());  // canonical
    }
  }
  IntervalD2S hours;
  ASSERT_TRUE(hours.intd2s_parser_numtods_interval(1.5, "Hours"));
  EXPECT_EQ(hours.GetHours(), 1);
  EXPECT_EQ(hours.GetMinutes(), 30);
}

TEST(IntervalD2STest, AmountConversionOnAUsedValue) {
  // The sign and the fraction of an earlier parse do not leak into the amount.
  IntervalD2S value;
  ASSERT_TRUE(value.intd2s_parser_second("-0.5"));
  ASSERT_TRUE(value.intd2s_parser_numtods_interval(1, "second"));
  EXPECT_EQ(value.GetInterval(), kSec);
  EXPECT_EQ(value.ToString(), "+0 00:00:01");

  // A failed conversion never reports success through a value left valid.
  IntervalD2S valid(5 * kSec);
  EXPECT_FALSE(valid.intd2s_parser_numtods_interval(1, "fortnight"));
  EXPECT_FALSE(valid.IsValid());
}

TEST(IntervalD2STest, DumpWritesEveryFieldOnOneLine) {
  testing::internal::CaptureStdout();
  IntervalD2S(93784500000).dump();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "isNeg:0 day:1 hour:2 minute:3 second:4 fract:500000 fract1:0 fract2:0 fract3:0 fract4:0 fract5:0 "
            "fract6:0 interval:93784500000");

  IntervalD2S parsed;
  ASSERT_TRUE(parsed.intd2s_parser("-0 25:0:1.05"));
  testing::internal::CaptureStdout();
  parsed.dump();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "isNeg:1 day:0 hour:25 minute:0 second:1 fract:50000 fract1:0 fract2:5 fract3:0 fract4:0 fract5:0 "
            "fract6:0 interval:-90001050000");
}

// ---------------------------------------------------------------------------
// The text grammar.

using Entry = bool (IntervalD2S::*)(const char*);

struct GrammarRow {
  Entry entry;
  const char* entryName;
  const char* text;
  bool accepted;
  long long total;
};

#define QZ_ENTRY(name) &IntervalD2S::name, #name

TEST(IntervalGrammarTest, EveryEntryReadsItsForms) {
  const long long kRefused = 0;
  const std::vector<GrammarRow> rows = {
      // day to second, and the microsecond count
      {QZ_ENTRY(intd2s_parser), "1 02:03:04.5", true, 93784500000},
      {QZ_ENTRY(intd2s_parser), "-1 02:03:04", true, -93784000000},
      {QZ_ENTRY(intd2s_parser), "  1   2 :  3 :\t4 \n", true, 93784000000},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4.", true, 93784000000},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4.1234567", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4.123456", true, 93784123456},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4.000001", true, 93784000001},
      {QZ_ENTRY(intd2s_parser), "0 25:61:61", true, 93721000000},
      {QZ_ENTRY(intd2s_parser), "+0 0:0:0. 5", true, 500000},
      {QZ_ENTRY(intd2s_parser), "90000000", true, 90000000},
      {QZ_ENTRY(intd2s_parser), "-5", true, -5},
      {QZ_ENTRY(intd2s_parser), "\t-5\r\n", true, -5},
      {QZ_ENTRY(intd2s_parser), "12L", true, 12},
      {QZ_ENTRY(intd2s_parser), "-9223372036854775808", true, LLONG_MIN},
      {QZ_ENTRY(intd2s_parser), "9223372036854775808", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "5 ", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "1 2", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "1 2:3", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4 x", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "1 2:3:4.5.6", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "12:3:4", false, kRefused},
      {QZ_ENTRY(intd2s_parser), "106751991 0:0:0", true, 106751991 * kDay},
      {QZ_ENTRY(intd2s_parser), "106751992 0:0:0", false, kRefused},  // beyond 64 bits
      {QZ_ENTRY(intd2s_parser_day2second), "1 02:03:04.5", true, 93784500000},
      {QZ_ENTRY(intd2s_parser_day2second), "42", true, 42},
      // day
      {QZ_ENTRY(intd2s_parser_day), "3", true, 259200000000},
      {QZ_ENTRY(intd2s_parser_day), "3 4:30", true, 275400000000},
      {QZ_ENTRY(intd2s_parser_day), "3 4", true, 3 * kDay + 4 * kHour},
      {QZ_ENTRY(intd2s_parser_day), "-3 4:30:15.5", true, -(3 * kDay + 4 * kHour + 30 * kMin + 15500000)},
      {QZ_ENTRY(intd2s_parser_day), "3:30", false, kRefused},
      {QZ_ENTRY(intd2s_parser_day), "3 4:", false, kRefused},
      {QZ_ENTRY(intd2s_parser_day), "3 99999999999", false, kRefused},
      // day to hour, day to minute
      {QZ_ENTRY(intd2s_parser_day2hour), "3", false, kRefused},
      {QZ_ENTRY(intd2s_parser_day2hour), "3 4", true, 3 * kDay + 4 * kHour},
      {QZ_ENTRY(intd2s_parser_day2hour), "3 4:30:1.25", true, 3 * kDay + 4 * kHour + 30 * kMin + 1250000},
      {QZ_ENTRY(intd2s_parser_day2minute), "3 4:30", true, 275400000000},
      {QZ_ENTRY(intd2s_parser_day2minute), "3", false, kRefused},
      // hour
      {QZ_ENTRY(intd2s_parser_hour), "25", true, 90000000000},
      {QZ_ENTRY(intd2s_parser_hour), "1 : 2", true, kHour + 2 * kMin},
      {QZ_ENTRY(intd2s_parser_hour), "4294967296", false, kRefused},
      {QZ_ENTRY(intd2s_parser_hour), "4294967295", false, kRefused},  // fits 32 bits, not the total
      {QZ_ENTRY(intd2s_parser_hour), "2562047788", true, 2562047788 * kHour},
      {QZ_ENTRY(intd2s_parser_hour), "1 2", false, kRefused},
      // hour to minute, hour to second
      {QZ_ENTRY(intd2s_parser_hour2minute), "1:30", true, 5400000000},
      {QZ_ENTRY(intd2s_parser_hour2minute), "1:30:15.25", true, 5415250000},
      {QZ_ENTRY(intd2s_parser_hour2minute), "1", false, kRefused},
      {QZ_ENTRY(intd2s_parser_hour2second), "1:30", true, 5400000000},
      {QZ_ENTRY(intd2s_parser_hour2second), "-1:30:15.25", true, -5415250000},
      {QZ_ENTRY(intd2s_parser_hour2second), "1", false, kRefused},
      // minute, minute to second
      {QZ_ENTRY(intd2s_parser_minute), "90", true, 5400000000},
      {QZ_ENTRY(intd2s_parser_minute), "1:2.5", true, 62500000},
      {QZ_ENTRY(intd2s_parser_minute), "1:2:3", false, kRefused},
      {QZ_ENTRY(intd2s_parser_minute2second), "-2:30", true, -150000000},
      {QZ_ENTRY(intd2s_parser_minute2second), "2", false, kRefused},
      // second
      {QZ_ENTRY(intd2s_parser_second), "- 5", true, -5000000},
      {QZ_ENTRY(intd2s_parser_second), "+5", true, 5000000},
      {QZ_ENTRY(intd2s_parser_second), "5. 25", true, 5250000},
      {QZ_ENTRY(intd2s_parser_second), "\v5\f", true, 5000000},
      {QZ_ENTRY(intd2s_parser_second), ".5", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), "0.05", true, 50000},
      {QZ_ENTRY(intd2s_parser_second), "0.123", true, 123000},
      {QZ_ENTRY(intd2s_parser_second), "0.12345", true, 123450},
      {QZ_ENTRY(intd2s_parser_second), "0.1234567", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), "5 .5", true, 5500000},
      {QZ_ENTRY(intd2s_parser_second), "5.-5", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), "--5", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), "", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), "   ", false, kRefused},
      {QZ_ENTRY(intd2s_parser_second), nullptr, false, kRefused},
  };
  for (const GrammarRow& row : rows) {
    SCOPED_TRACE(std::string(row.entryName) + " \"" + (row.text ? row.text : "(null)") + "\"");
    IntervalD2S value;
    EXPECT_EQ((value.*row.entry)(row.text), row.accepted);
    EXPECT_EQ(value.IsValid(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(value.GetInterval(), row.total);
    }
  }
}

#undef QZ_ENTRY

TEST(IntervalGrammarTest, DayToSecondKeepsTheFieldsAsWritten) {
  IntervalD2S value;
  ASSERT_TRUE(value.intd2s_parser("0 25:61:61"));
  EXPECT_EQ(value.GetHours(), 25);
  EXPECT_EQ(value.ToString(), "+0 25:61:61");

  IntervalD2S made("0 25:61:61");  // the constructor canonicalises
  EXPECT_TRUE(made.IsValid());
  EXPECT_EQ(made.GetInterval(), 93721000000);
  EXPECT_EQ(made.ToString(), "+1 02:02:01");

  IntervalD2S hours;
  ASSERT_TRUE(hours.intd2s_parser_hour("25"));
  EXPECT_EQ(hours.ToString(), "+1 01:00:00");
}

TEST(IntervalGrammarTest, MinusZeroKeepsItsSign) {
  IntervalD2S negativeZero("-0 00:00:00");
  EXPECT_TRUE(negativeZero.IsValid());
  EXPECT_EQ(negativeZero.GetInterval(), 0);
  EXPECT_EQ(negativeZero.Sign(), -1);
  EXPECT_EQ(negativeZero.ToString(), "-0 00:00:00");
  EXPECT_EQ(IntervalD2S(0).ToString(), "+0 00:00:00");
}

TEST(IntervalGrammarTest, ParsingIntoAHeldValueWritesOnlyTheGivenFields) {
  // How zone lengths of time are re-checked: the day count and the fields the
  // text leaves out keep what they held; the fraction comes from the text.
  IntervalD2S value(2 * kDay + 5 * kHour + 7 * kSec + 250000);
  ASSERT_TRUE(value.intd2s_parser_hour2second("1:30"));
  EXPECT_EQ(value.GetInterval(), 2 * kDay + kHour + 30 * kMin + 7 * kSec);

  // Without a sign in the text the held sign stays; a sign replaces it.
  IntervalD2S negative(-5 * kHour);
  ASSERT_TRUE(negative.intd2s_parser_hour2second("2:00"));
  EXPECT_EQ(negative.GetInterval(), -2 * kHour);
  ASSERT_TRUE(negative.intd2s_parser_hour2second("+3:00"));
  EXPECT_EQ(negative.GetInterval(), 3 * kHour);
  EXPECT_EQ(negative.Sign(), 1);
}

TEST(IntervalGrammarTest, RefusedTextLeavesTheValueNotValid) {
  IntervalD2S value(5 * kSec);
  EXPECT_FALSE(value.intd2s_parser_second("five"));
  EXPECT_FALSE(value.IsValid());
  long long out = 0;
  EXPECT_FALSE(value.Extract("second", out));

  IntervalD2S made("1 2");
  EXPECT_FALSE(made.IsValid());
}

TEST(IntervalGrammarTest, FromStringStoresTheTotalOrZero) {
  struct Row {
    const char* text;
    bool accepted;
    long long out;
  };
  const std::vector<Row> rows = {
      {"1 02:03:04.5", true, 93784500000},
      {"-7", true, -7},
      {"-0 00:00:00", true, 0},
      {"1 2", false, 0},
      {"bogus", false, 0},
      {nullptr, false, 0},
  };
  for (const Row& row : rows) {
    long long out = 99;
    EXPECT_EQ(qz::IntervalD2SFromString(row.text, out), row.accepted) << (row.text ? row.text : "(null)");
    EXPECT_EQ(out, row.out) << (row.text ? row.text : "(null)");
  }
}

}  // namespace
