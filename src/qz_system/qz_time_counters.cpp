#include "qz_system/qz_time_counters.h"

#include <atomic>
#include <cmath>
#include <locale>
#include <map>
#include <ostream>
#include <sstream>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"

namespace qz {

namespace {

constexpr double kMicrosPerSecond = 1000000.0;

const XmlQName kNumberAttribute("Number", "", "");
const XmlQName kTotalTimeAttribute("TotalTimeSec", "", "");
const XmlQName kMaxTimeAttribute("MaxTimeSec", "", "");
const XmlQName kMinTimeAttribute("MinTimeSec", "", "");
const XmlQName kAvgTimeAttribute("AvgTimeSec", "", "");

double Seconds(int64_t micros) { return static_cast<double>(micros) / kMicrosPerSecond; }

// The stream's default floating-point form, in the classic locale whatever
// the target stream or the process uses.
std::string DefaultFormat(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// Seconds read from an attribute, in microseconds truncated toward zero; a
// value with no 64-bit microsecond count throws as a malformed attribute.
int64_t ReadMicrosAttribute(XmlReaderContext& context, const XmlQName& name) {
  const double micros = context.ReadFloat64Attribute(name, 0.0) * kMicrosPerSecond;
  // 2^63 is exact as a double; the range test also refuses NaN.
  if (!(micros > -9223372036854775808.0 && micros < 9223372036854775808.0)) {
    const std::string text = context.ReadAttribute(name, std::string());
    try {
      ThrowFromStringError("int64 microseconds", text.c_str());
    } catch (ExceptionType& exception) {
      context.ThrowAttributeError(exception, name, text);
    }
  }
  return static_cast<int64_t>(micros);
}

std::atomic<uint32_t> g_max_error_count{0};
std::atomic<uint32_t> g_current_error_count{0};

struct UnitLess {
  bool operator()(const std::string& a, const std::string& b) const { return CaseInsensitiveLess(a, b); }
};

const std::map<std::string, long long, UnitLess>& UnitTable() {
  static const std::map<std::string, long long, UnitLess> table = {
      {"microseconds", 1LL},          {"microsecond", 1LL},
      {"milliseconds", 1000LL},       {"millisecond", 1000LL},
      {"seconds", 1000000LL},         {"second", 1000000LL},
      {"minutes", 60000000LL},        {"minute", 60000000LL},
      {"hours", 3600000000LL},        {"hour", 3600000000LL},
      {"days", 86400000000LL},        {"day", 86400000000LL},
      {"weeks", 604800000000LL},      {"week", 604800000000LL},
  };
  return table;
}

// Filled while the library loads, before any caller can race on it.
[[maybe_unused]] const auto& g_unit_table_loaded = UnitTable();

long long UnitMicros(const std::string& unit) {
  const auto& table = UnitTable();
  auto it = table.find(unit);
  return it == table.end() ? 0 : it->second;
}

[[noreturn]] void ThrowIntervalOverflow(const std::string& count, const std::string& unit) {
  QZ_LOG_THROW(nullptr, "Interval of {Count} {Unit} does not fit in 64 bits of microseconds", Error) {
    log["Count"] = count;
    log["Unit"] = unit;
  }
  QZ_UNREACHABLE();
}

}  // namespace

// ---------------------------------------------------------------------------

int64_t TimeCounter::NowMicros() { return QZ_Now(); }

void TimeCounter::WriteToStream(std::ostream& out) const {
  out << std::endl
      << "TimeCounter stats:" << " name=" << GetName() << " number=" << m_number
      << " total_time_sec=" << DefaultFormat(Seconds(m_total_time))
      << " max_time_sec=" << DefaultFormat(Seconds(m_max_time))
      << " min_time_sec=" << DefaultFormat(Seconds(m_min_time));
  if (m_number != 0) {
    out << " avg_time_sec=" << DefaultFormat(static_cast<double>(m_total_time) / (m_number * kMicrosPerSecond));
  }
  out << std::endl;
}

void TimeCounter::WriteToLog() const {
  QZ_LOG(this, "TimeCounter stats", Info) {
    log["name"] = GetName();
    log["number"] = m_number;
    log["total_time_sec"] = Seconds(m_total_time);
    log["max_time_sec"] = Seconds(m_max_time);
    log["min_time_sec"] = Seconds(m_min_time);
    if (m_number != 0) log["avg_time_sec"] = static_cast<double>(m_total_time) / (m_number * kMicrosPerSecond);
  }
}

void TimeCounter::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  TimeCounterNamedBase::DoWriteAttributes(context);
  context.WriteUint32Attribute(kNumberAttribute, m_number);
  context.WriteFloat64Attribute(kTotalTimeAttribute, Seconds(m_total_time));
  context.WriteFloat64Attribute(kMaxTimeAttribute, Seconds(m_max_time));
  context.WriteFloat64Attribute(kMinTimeAttribute, Seconds(m_min_time));
  if (m_number != 0) {
    context.WriteFloat64Attribute(kAvgTimeAttribute,
                                  static_cast<double>(m_total_time) / (m_number * kMicrosPerSecond));
  }
}

void TimeCounter::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  TimeCounterNamedBase::DoReadAttributes(context);
  m_number = context.ReadUint32Attribute(kNumberAttribute, 0);
  m_total_time = ReadMicrosAttribute(context, kTotalTimeAttribute);
  m_max_time = ReadMicrosAttribute(context, kMaxTimeAttribute);
  m_min_time = ReadMicrosAttribute(context, kMinTimeAttribute);
}

// ---------------------------------------------------------------------------

void TimeErrorCounts::SetMaxErrorCount(unsigned int count) { g_max_error_count.store(count); }

unsigned int TimeErrorCounts::IncCurrentErrorCount() { return g_current_error_count.fetch_add(1) + 1; }

void TimeErrorCounts::ClearCurrentErrorCount() { g_current_error_count.store(0); }

bool TimeErrorCounts::PrintError() {
  const uint32_t max = g_max_error_count.load();
  if (max == 0) return true;
  return IncCurrentErrorCount() < max;
}

// ---------------------------------------------------------------------------

long long UnitsToInterval(int count, const std::string& unit) {
  return UnitsToInterval(static_cast<long long>(count), unit);
}

long long UnitsToInterval(long long count, const std::string& unit) {
  long long result = 0;
  if (__builtin_mul_overflow(count, UnitMicros(unit), &result)) ThrowIntervalOverflow(ToStringInternal(count), unit);
  return result;
}

long long UnitsToInterval(double count, const std::string& unit) {
  const long long unitMicros = UnitMicros(unit);
  if (unitMicros == 0) return 0;
  const double micros = count * static_cast<double>(unitMicros);
  if (!(micros > -9223372036854775808.0 && micros < 9223372036854775808.0)) {
    ThrowIntervalOverflow(ToStringInternal(count), unit);
  }
  return static_cast<long long>(micros);
}

}  // namespace qz
