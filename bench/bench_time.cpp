// Time masks against glibc: one million formats and one million parses of
// "YYYY/MM/DD HH24:MI:SS.FF" in GMT, beside gmtime_r + strftime and strptime +
// timegm on the same values (the glibc side adds the six fraction digits by
// hand, since its formats have none, and builds a std::string as the mask
// functions return one). After the runs, the mask / glibc time ratio of each
// pair is printed from interleaved runs.
#include <benchmark/benchmark.h>
#include <prtime.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qz_system/qz_static_object.h"
#include "qz_system/qz_time.h"
#include "qz_system/qz_tzdb.h"

namespace {

constexpr int64_t kCalls = 1000000;
constexpr size_t kValues = 1 << 16;
const std::string kMask = "YYYY/MM/DD HH24:MI:SS.FF";

// Times spread over 1970 to 2100 with every microsecond digit in play, and
// their text.
struct Data {
  std::vector<int64_t> times;
  std::vector<std::string> texts;
};

std::string GlibcFormat(int64_t time) {
  const time_t seconds = static_cast<time_t>(time / 1000000);
  std::tm tm;
  gmtime_r(&seconds, &tm);
  char buffer[40];
  size_t length = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &tm);
  buffer[length++] = '.';
  int fraction = static_cast<int>(time % 1000000);
  for (int i = 5; i >= 0; --i) {
    buffer[length + i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return std::string(buffer, length + 6);
}

bool GlibcParse(const std::string& text, int64_t& result) {
  std::tm tm{};
  const char* rest = strptime(text.c_str(), "%Y/%m/%d %H:%M:%S", &tm);
  if (rest == nullptr || *rest != '.') return false;
  int fraction = 0;
  int digits = 0;
  for (++rest; *rest >= '0' && *rest <= '9' && digits < 6; ++rest, ++digits) fraction = fraction * 10 + (*rest - '0');
  for (; digits < 6; ++digits) fraction *= 10;
  if (*rest != '\0') return false;
  result = static_cast<int64_t>(timegm(&tm)) * 1000000 + fraction;
  return true;
}

const Data& TheData() {
  static const Data data = [] {
    Data d;
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    const uint64_t span = 4102444800ULL * 1000000;  // up to 2100-01-01
    for (size_t i = 0; i < kValues; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const int64_t t = static_cast<int64_t>((state >> 11) % span);
      d.times.push_back(t);
      d.texts.push_back(GlibcFormat(t));
    }
    return d;
  }();
  return data;
}

void BM_MaskFormat(benchmark::State& state) {
  const Data& data = TheData();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qz::TimeToString(data.times[i++ & (kValues - 1)], kMask, PR_GMTParameters, ""));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StrftimeFormat(benchmark::State& state) {
  const Data& data = TheData();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(GlibcFormat(data.times[i++ & (kValues - 1)]));
  state.SetItemsProcessed(state.iterations());
}

void BM_MaskParse(benchmark::State& state) {
  const Data& data = TheData();
  size_t i = 0;
  int64_t result = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qz::TimeFromString(data.texts[i++ & (kValues - 1)], kMask, PR_GMTParameters, result, ""));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StrptimeParse(benchmark::State& state) {
  const Data& data = TheData();
  size_t i = 0;
  int64_t result = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GlibcParse(data.texts[i++ & (kValues - 1)], result));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MaskFormat)->Iterations(kCalls);
BENCHMARK(BM_StrftimeFormat)->Iterations(kCalls);
BENCHMARK(BM_MaskParse)->Iterations(kCalls);
BENCHMARK(BM_StrptimeParse)->Iterations(kCalls);

// Seconds for one million calls of `call`.
template <class Call>
double Time(Call call) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int64_t k = 0; k < kCalls; ++k) call(static_cast<size_t>(k) & (kValues - 1));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of interleaved runs, so both sides see the same machine state.
template <class Mask, class Glibc>
void PrintRatio(const char* what, Mask mask, Glibc glibc) {
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < 7; ++round) {
    best[0] = std::min(best[0], Time(mask));
    best[1] = std::min(best[1], Time(glibc));
  }
  std::printf("%s: masks %.1f ns/call, glibc %.1f ns/call, time ratio masks/glibc %.2f\n", what, best[0] * 1e3,
              best[1] * 1e3, best[0] / best[1]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  // GMT on both sides: a local zone known to the time-zone database would
  // otherwise take over the empty zone.
  qz::QZTimezoneMap::GetLocalTimezone().clear();
  {
    // Both sides must agree on every value before their speed means anything.
    const Data& data = TheData();
    for (size_t i = 0; i < kValues; ++i) {
      int64_t parsed = 0;
      int64_t reference = 0;
      const std::string text = qz::TimeToString(data.times[i], kMask, PR_GMTParameters, "");
      if (text != data.texts[i] || !qz::TimeFromString(text, kMask, PR_GMTParameters, parsed, "") ||
          parsed != data.times[i] || !GlibcParse(text, reference) || reference != data.times[i]) {
        std::fprintf(stderr, "mismatch at %lld: '%s' vs '%s'\n", static_cast<long long>(data.times[i]),
                     text.c_str(), data.texts[i].c_str());
        return 1;
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  const Data& data = TheData();
  int64_t sink = 0;
  PrintRatio(
      "format",
      [&](size_t i) {
        benchmark::DoNotOptimize(qz::TimeToString(data.times[i], kMask, PR_GMTParameters, ""));
      },
      [&](size_t i) { benchmark::DoNotOptimize(GlibcFormat(data.times[i])); });
  PrintRatio(
      "parse",
      [&](size_t i) {
        benchmark::DoNotOptimize(qz::TimeFromString(data.texts[i], kMask, PR_GMTParameters, sink, ""));
      },
      [&](size_t i) { benchmark::DoNotOptimize(GlibcParse(data.texts[i], sink)); });
  benchmark::Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
