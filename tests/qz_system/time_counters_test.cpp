// Time counters, the limiter of time complaints, unit conversion, and rates
// over running time windows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_rate.h"
#include "qz_system/qz_time_counters.h"

namespace {

using qz::Ptr;
using qz::TimeCounter;

constexpr int64_t kSecond = 1000000;

// Runs of 2, 0 and 5 seconds: the zero run counts, but not for the minimum.
Ptr<TimeCounter> ThreeRuns() {
  Ptr<TimeCounter> counter = new TimeCounter("parse");
  for (int64_t run : {2 * kSecond, int64_t{0}, 5 * kSecond}) counter->Record(run);
  return counter;
}

std::string Attribute(const std::string& xml, const std::string& name) {
  const std::string key = " " + name + "=\"";
  size_t at = xml.find(key);
  if (at == std::string::npos) return "<absent>";
  at += key.size();
  return xml.substr(at, xml.find('"', at) - at);
}

TEST(TimeCounter, RecordsRuns) {
  auto counter = ThreeRuns();
  EXPECT_EQ(counter->GetNumber(), 3u);
  EXPECT_EQ(counter->GetTotalTime(), 7 * kSecond);
  EXPECT_EQ(counter->GetMaxTime(), 5 * kSecond);
  EXPECT_EQ(counter->GetMinTime(), 2 * kSecond);
  EXPECT_FALSE(counter->Empty());
  EXPECT_TRUE(TimeCounter("idle").Empty());
}

TEST(TimeCounter, OnlyTheOutermostRunIsMeasured) {
  TimeCounter counter("nested");
  counter.Start();
  counter.Start();
  counter.End();
  EXPECT_EQ(counter.GetNumber(), 0u);
  counter.End();
  EXPECT_EQ(counter.GetNumber(), 1u);
  EXPECT_EQ(counter.GetDepth(), 0);
  EXPECT_GE(counter.GetTotalTime(), 0);

  // An End without a Start records nothing.
  counter.End();
  EXPECT_EQ(counter.GetNumber(), 1u);
  EXPECT_EQ(counter.GetDepth(), -1);
}

TEST(TimeCounter, WrapperStartsAndEndsWhenAsked) {
  TimeCounter counter("scoped");
  {
    qz::TimeCounterWrapper wrapper(&counter, true);
    EXPECT_EQ(counter.GetDepth(), 1);
  }
  EXPECT_EQ(counter.GetNumber(), 1u);
  { qz::TimeCounterWrapper idle(&counter, false); }
  EXPECT_EQ(counter.GetNumber(), 1u);
  EXPECT_EQ(counter.GetDepth(), 0);
}

TEST(TimeCounter, CopiesTakeValuesAndCopyValuesKeepsTheName) {
  auto source = ThreeRuns();
  source->Start();
  TimeCounter copy(*source);
  EXPECT_EQ(copy.GetName(), "parse");
  EXPECT_EQ(copy.GetTotalTime(), 7 * kSecond);
  EXPECT_EQ(copy.GetDepth(), 1);

  TimeCounter other("other");
  other.CopyValues(source);
  EXPECT_EQ(other.GetName(), "other");
  EXPECT_EQ(other.GetNumber(), 3u);
  EXPECT_EQ(other.GetMinTime(), 2 * kSecond);

  TimeCounter assigned("assigned");
  assigned = *source;
  EXPECT_EQ(assigned.GetName(), "parse");
  EXPECT_EQ(assigned.GetMaxTime(), 5 * kSecond);
}

TEST(TimeCounter, WritesAttributesInSeconds) {
  const std::string xml = ThreeRuns()->XmlWriteToBuffer(false, "counter.xml");
  EXPECT_EQ(xml.rfind("<TimeCounter ", 0), 0u) << xml;
  EXPECT_EQ(Attribute(xml, "Name"), "parse");
  EXPECT_EQ(Attribute(xml, "Number"), "3");
  EXPECT_EQ(Attribute(xml, "TotalTimeSec"), "7.000000");
  EXPECT_EQ(Attribute(xml, "MaxTimeSec"), "5.000000");
  EXPECT_EQ(Attribute(xml, "MinTimeSec"), "2.000000");
  EXPECT_NEAR(std::stod(Attribute(xml, "AvgTimeSec")), 7.0 / 3, 1e-12);

  Ptr<TimeCounter> idle = new TimeCounter("idle");
  const std::string idleXml = idle->XmlWriteToBuffer(false, "idle.xml");
  EXPECT_EQ(Attribute(idleXml, "MinTimeSec"), "0.000000");
  EXPECT_EQ(Attribute(idleXml, "AvgTimeSec"), "<absent>");
}

TEST(TimeCounter, ReadsAttributesKeepingOpenRuns) {
  Ptr<TimeCounter> counter = new TimeCounter("before");
  counter->Start();
  counter->XmlReadFromBuffer(
      "<TimeCounter Name=\"read\" Number=\"4\" TotalTimeSec=\"1.5\" MinTimeSec=\"0.25\" AvgTimeSec=\"99\"/>",
      "read.xml");
  EXPECT_EQ(counter->GetName(), "read");
  EXPECT_EQ(counter->GetNumber(), 4u);
  EXPECT_EQ(counter->GetTotalTime(), 1500000);
  EXPECT_EQ(counter->GetMinTime(), 250000);
  EXPECT_EQ(counter->GetMaxTime(), 0);
  EXPECT_EQ(counter->GetDepth(), 1);

  // Written and read back, the statistics are the same.
  Ptr<TimeCounter> copy = new TimeCounter("copy");
  copy->XmlReadFromBuffer(ThreeRuns()->XmlWriteToBuffer(false, "x.xml"), "x.xml");
  EXPECT_EQ(copy->GetName(), "parse");
  EXPECT_EQ(copy->GetNumber(), 3u);
  EXPECT_EQ(copy->GetTotalTime(), 7 * kSecond);
  EXPECT_EQ(copy->GetMinTime(), 2 * kSecond);
}

TEST(TimeCounter, RejectsMalformedAttributes) {
  qz_test::QuietStderr quiet;
  for (const char* xml : {"<TimeCounter Name=\"c\" Number=\"many\"/>", "<TimeCounter Name=\"c\" MaxTimeSec=\"x\"/>",
                          "<TimeCounter Name=\"c\" TotalTimeSec=\"1e300\"/>",
                          "<TimeCounter Name=\"c\" MinTimeSec=\"-1e14\"/>", "<TimeCounter Number=\"1\"/>"}) {
    Ptr<TimeCounter> counter = new TimeCounter("c");
    EXPECT_NE(qz_test::FailureOf([&] { counter->XmlReadFromBuffer(xml, "bad.xml"); }), "no failure") << xml;
  }
}

// A decimal comma to show that the output does not follow the stream's locale.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(TimeCounter, WritesOneStatisticsLine) {
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new CommaPunct));
  ThreeRuns()->WriteToStream(out);
  EXPECT_EQ(out.str(),
            "\nTimeCounter stats: name=parse number=3 total_time_sec=7 max_time_sec=5 min_time_sec=2 "
            "avg_time_sec=2.33333\n");

  std::ostringstream idle;
  TimeCounter("idle").WriteToStream(idle);
  EXPECT_EQ(idle.str(), "\nTimeCounter stats: name=idle number=0 total_time_sec=0 max_time_sec=0 min_time_sec=0\n");
}

TEST(TimeCounter, LogsStatistics) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  ThreeRuns()->WriteToLog();
  TimeCounter("idle").WriteToLog();
  ASSERT_EQ(collector.GetLogMessages()->size(), 2u);
  const qz::LogMessage& busy = collector.GetLogMessages()->front();
  EXPECT_EQ(busy.GetLevel(), qz::LogMessageLevel::Info);
  EXPECT_EQ(busy.GetSite()->GetDefinition()->GetMessageText(), "TimeCounter stats");
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& [name, value] : busy.GetValues()) values.emplace_back(name, value.str());
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"avg_time_sec", "2.333333"},
                                                                       {"max_time_sec", "5.000000"},
                                                                       {"min_time_sec", "2.000000"},
                                                                       {"name", "parse"},
                                                                       {"number", "3"},
                                                                       {"total_time_sec", "7.000000"}}));
  EXPECT_EQ(collector.GetLogMessages()->back().GetValues().count("avg_time_sec"), 0u);
}

// ---- Complaint limiter --------------------------------------------------------

class TimeErrorCountsTest : public testing::Test {
 protected:
  void TearDown() override {
    qz::TimeErrorCounts::SetMaxErrorCount(0);
    qz::TimeErrorCounts::ClearCurrentErrorCount();
  }
};

TEST_F(TimeErrorCountsTest, LetsTheFirstComplaintsThrough) {
  struct Case {
    unsigned max;
    std::vector<bool> answers;
  };
  const Case cases[] = {
      {3, {true, true, false, false}},
      {1, {false, false, false}},
      {0, {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    qz::TimeErrorCounts::SetMaxErrorCount(c.max);
    qz::TimeErrorCounts::ClearCurrentErrorCount();
    std::vector<bool> answers;
    for (size_t i = 0; i < c.answers.size(); ++i) answers.push_back(qz::TimeErrorCounts::PrintError());
    EXPECT_EQ(answers, c.answers) << "max " << c.max;
  }
  // A clear starts over; without a limit the count is left alone.
  qz::TimeErrorCounts::SetMaxErrorCount(3);
  qz::TimeErrorCounts::ClearCurrentErrorCount();
  EXPECT_TRUE(qz::TimeErrorCounts::PrintError());
  qz::TimeErrorCounts::SetMaxErrorCount(0);
  EXPECT_TRUE(qz::TimeErrorCounts::PrintError());
  EXPECT_EQ(qz::TimeErrorCounts::IncCurrentErrorCount(), 2u);
}

// ---- Units --------------------------------------------------------------------

TEST(UnitsToInterval, ConvertsNamedUnits) {
  EXPECT_EQ(qz::UnitsToInterval(5, "Minutes"), 300000000);
  EXPECT_EQ(qz::UnitsToInterval(-1, "week"), -604800000000);
  EXPECT_EQ(qz::UnitsToInterval(7, "MICROSECONDS"), 7);
  EXPECT_EQ(qz::UnitsToInterval(3, "millisecond"), 3000);
  EXPECT_EQ(qz::UnitsToInterval(1, "Second"), 1000000);
  EXPECT_EQ(qz::UnitsToInterval(2, "hours"), 7200000000);
  EXPECT_EQ(qz::UnitsToInterval(100000LL, "days"), 8640000000000000);
  EXPECT_EQ(qz::UnitsToInterval(1.5, "hour"), 5400000000);
  EXPECT_EQ(qz::UnitsToInterval(-2.75, "seconds"), -2750000);
  // Truncated toward zero.
  EXPECT_EQ(qz::UnitsToInterval(0.0000019, "second"), 1);
  EXPECT_EQ(qz::UnitsToInterval(-0.0000019, "second"), -1);
  // Only the table's spellings.
  for (const char* unknown : {"fortnight", "", " second", "secs", "ms", "minutes "}) {
    EXPECT_EQ(qz::UnitsToInterval(2, unknown), 0) << unknown;
    EXPECT_EQ(qz::UnitsToInterval(2.5, unknown), 0) << unknown;
  }
  EXPECT_EQ(qz::UnitsToInterval(std::nan(""), "parsec"), 0);
}

TEST(UnitsToInterval, RefusesResultsBeyond64Bits) {
  qz_test::QuietStderr quiet;
  EXPECT_EQ(qz::UnitsToInterval(LLONG_MAX, "microseconds"), LLONG_MAX);
  for (auto call : std::vector<std::function<void()>>{
           [] { qz::UnitsToInterval(LLONG_MAX / 1000, "weeks"); },
           [] { qz::UnitsToInterval(LLONG_MIN, "millisecond"); },
           [] { qz::UnitsToInterval(1e300, "day"); },
           [] { qz::UnitsToInterval(std::numeric_limits<double>::infinity(), "second"); },
           [] { qz::UnitsToInterval(std::nan(""), "second"); },
       }) {
    EXPECT_NE(qz_test::FailureOf(call), "no failure");
  }
}

// ---- Rates --------------------------------------------------------------------

TEST(RateCalculator, RateFromOldestAndNewestSample) {
  qz::RateCalculator empty;
  EXPECT_FALSE(empty.HasValidRate());
  EXPECT_EQ(empty.GetRate(kSecond), 0.0);
  EXPECT_EQ(empty.GetFirstValue(), 0u);
  EXPECT_EQ(empty.GetLastValue(), 0u);
  EXPECT_EQ(empty.GetFirstTimestamp(), 0);
  EXPECT_EQ(empty.GetLastTimestamp(), 0);

  qz::RateCalculator rate;
  rate.AddValue(0, 100);
  EXPECT_FALSE(rate.HasValidRate());
  EXPECT_EQ(rate.GetRate(kSecond), 0.0);
  rate.AddValue(400000, 150);  // readings in between do not count
  rate.AddValue(1000000, 600);
  EXPECT_TRUE(rate.HasValidRate());
  EXPECT_DOUBLE_EQ(rate.GetRate(kSecond), 500.0);
  EXPECT_DOUBLE_EQ(rate.GetRate(1), 0.0005);
}

TEST(RateCalculator, NoRateWithoutProgress) {
  struct Case {
    long long t1;
    unsigned long long v1;
    long long t2;
    unsigned long long v2;
  };
  const Case cases[] = {
      {5, 10, 5, 20},   // same timestamp
      {0, 20, 10, 20},  // counter stood still
      {0, 20, 10, 5},   // counter went backwards
  };
  for (const auto& c : cases) {
    qz::RateCalculator rate;
    rate.AddValue(c.t1, c.v1);
    rate.AddValue(c.t2, c.v2);
    EXPECT_FALSE(rate.HasValidRate());
    EXPECT_EQ(rate.GetRate(kSecond), 0.0);
  }
}

// Counts the hook calls and keeps the running sum of the window.
class SummingWindow : public qz::RunningTimeWindow<unsigned long long> {
 public:
  explicit SummingWindow(int* destroyedCalls = nullptr) : m_destroyed_calls(destroyedCalls) {}
  ~SummingWindow() override {
    if (m_destroyed_calls) *m_destroyed_calls = added + removed;
  }
  int added = 0;
  int removed = 0;
  unsigned long long sum = 0;

 protected:
  void OnValueAdded(const unsigned long long& value) override {
    ++added;
    sum += value;
  }
  void OnValueRemoved(const unsigned long long& value) override {
    ++removed;
    sum -= value;
  }

 private:
  int* m_destroyed_calls;
};

TEST(RunningTimeWindow, KeepsOneWindowLengthOfSamples) {
  SummingWindow window;
  window.AddValue(0, 1);
  window.AddValue(10000000, 2);
  window.AddValue(30000000, 4);  // exactly one window after the first: it stays
  EXPECT_EQ(window.GetFirstTimestamp(), 0);
  EXPECT_EQ(window.removed, 0);
  window.AddValue(30000001, 8);
  EXPECT_EQ(window.GetFirstTimestamp(), 10000000);
  EXPECT_EQ(window.GetFirstValue(), 2u);
  EXPECT_EQ(window.GetLastValue(), 8u);
  EXPECT_EQ(window.removed, 1);
  EXPECT_EQ(window.sum, 14u);

  // Only the front is examined: a late, older sample waits behind newer ones.
  window.AddValue(5000000, 16);
  EXPECT_EQ(window.GetLastTimestamp(), 5000000);
  window.AddValue(70000000, 32);
  EXPECT_EQ(window.GetFirstTimestamp(), 70000000);
  EXPECT_EQ(window.sum, 32u);

  window.Reset();
  EXPECT_TRUE(window.IsEmpty());
  EXPECT_EQ(window.added, 6);
  EXPECT_EQ(window.removed, 6);
  EXPECT_EQ(window.sum, 0u);
}

TEST(RunningTimeWindow, DestructionCallsNoHook) {
  int calls = -1;
  {
    SummingWindow window(&calls);
    window.AddValue(1, 1);
    window.AddValue(2, 2);
  }
  EXPECT_EQ(calls, 2);  // the two adds, no removal

  // Copies take the samples and the window length.
  qz::RateCalculator rate(10);
  rate.AddValue(0, 0);
  qz::RateCalculator copy(rate);
  copy.AddValue(10, 50);
  copy.AddValue(11, 55);
  EXPECT_EQ(copy.GetFirstTimestamp(), 10);
  EXPECT_EQ(rate.GetLastTimestamp(), 0);
}

}  // namespace
