// Status documents of 100,000 messages over 1,000 objects (four groups, 100
// names per object): SetValue with keep-newer over a full document, lookups by
// the four keys, and a walk by positions over every message (as the SDK reads
// them), beside a std::map keyed by the four strings doing the same (the
// limit; its walk is plain iteration). After the runs, the document / map time
// ratios are printed from interleaved runs, and the time per message of a
// walk by positions over one object of 1,000 and of 10,000 messages (equal
// when the walk is linear, 10 times apart when quadratic). Run with
// --benchmark_repetitions for medians on a loaded machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace {

using qz::Ptr;
using qz::StatusInfo;

constexpr unsigned int kObjects = 1000;
constexpr unsigned int kNames = 100;
constexpr unsigned int kGroups = 4;

using Key = std::tuple<std::string, std::string, std::string, std::string>;

struct Entry {
  std::string value;
  int64_t timestamp;
};
using Limit = std::map<Key, Entry>;

struct Message {
  Key key;
  qz::ValueType value;
  int64_t timestamp;
};

struct Data {
  Data() {
    const char* groups[kGroups] = {"ContainerInfo", "ModuleInfo", "QueryInfo", "StreamInfo"};
    for (unsigned int object = 0; object < kObjects; ++object) {
      const std::string id = "http://host:9000/ws/p" + std::to_string(object) + "/m";
      for (unsigned int name = 0; name < kNames; ++name) {
        Message message{Key(groups[object % kGroups], id, "", "Metric" + std::to_string(name)), {}, 1000 + name};
        message.value.SetValue("value " + std::to_string(name));
        messages.push_back(message);
      }
    }
    std::shuffle(messages.begin(), messages.end(), std::mt19937(7));
    document = new StatusInfo(1000);
    for (const Message& m : messages) {
      document->SetValue(std::get<0>(m.key), std::get<1>(m.key), std::get<2>(m.key), std::get<3>(m.key), m.value,
                         m.timestamp, false);
      limit[m.key] = Entry{m.value.GetString(), m.timestamp};
    }
  }
  std::vector<Message> messages;
  Ptr<StatusInfo> document;
  Limit limit;
};

Data* g_data = nullptr;

Data& TheData() { return *g_data; }

// Every message again, one microsecond newer.
void SetAll(Data& data, int64_t step) {
  for (const Message& m : data.messages) {
    data.document->SetValue(std::get<0>(m.key), std::get<1>(m.key), std::get<2>(m.key), std::get<3>(m.key), m.value,
                            m.timestamp + step, true);
  }
}

void SetAllLimit(Data& data, int64_t step) {
  for (const Message& m : data.messages) {
    auto found = data.limit.find(m.key);
    if (found != data.limit.end() && found->second.timestamp > m.timestamp + step) continue;
    Entry& entry = found != data.limit.end() ? found->second : data.limit[m.key];
    entry.value = m.value.GetString();
    entry.timestamp = m.timestamp + step;
  }
}

void FindAll(const Data& data) {
  for (const Message& m : data.messages) {
    benchmark::DoNotOptimize(
        data.document->FindMessage(std::get<0>(m.key), std::get<1>(m.key), std::get<2>(m.key), std::get<3>(m.key))
            .Get());
  }
}

void FindAllLimit(const Data& data) {
  for (const Message& m : data.messages) benchmark::DoNotOptimize(data.limit.find(m.key));
}

// Every message by positions, level by level, as the SDK walks a document.
size_t WalkByPositions(const StatusInfo& document) {
  size_t count = 0;
  const unsigned int groups = static_cast<unsigned int>(document.GetConstMessageGroups().size());
  for (unsigned int g = 0; g < groups; ++g) {
    for (unsigned int o = 0; document.FindMessage(g, o, 0u, 0u); ++o) {
      for (unsigned int n = 0;; ++n) {
        qz::PtrView<qz::StatusMessage> message = document.FindMessage(g, o, 0u, n);
        if (!message) break;
        benchmark::DoNotOptimize(message.Get());
        ++count;
      }
    }
  }
  return count;
}

size_t WalkLimit(const Limit& limit) {
  size_t count = 0;
  for (const auto& entry : limit) {
    benchmark::DoNotOptimize(&entry.second);
    ++count;
  }
  return count;
}

Ptr<StatusInfo> OneObject(unsigned int messages) {
  Ptr<StatusInfo> document(new StatusInfo(1));
  qz::ValueType value;
  value.SetValue("v");
  for (unsigned int name = 0; name < messages; ++name) {
    document->SetValue("G", "o", "", "Metric" + std::to_string(name), value, 1, false);
  }
  return document;
}

void BM_SetValueKeepNewer(benchmark::State& state) {
  int64_t step = 0;
  for (auto _ : state) SetAll(TheData(), ++step);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_LimitSetKeepNewer(benchmark::State& state) {
  int64_t step = 0;
  for (auto _ : state) SetAllLimit(TheData(), ++step);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_FindByKeys(benchmark::State& state) {
  for (auto _ : state) FindAll(TheData());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_LimitFind(benchmark::State& state) {
  for (auto _ : state) FindAllLimit(TheData());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_WalkByPositions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkByPositions(*TheData().document));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_LimitWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkLimit(TheData().limit));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
}

void BM_WalkOneObject(benchmark::State& state) {
  Ptr<StatusInfo> document = OneObject(static_cast<unsigned int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(WalkByPositions(*document));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SetValueKeepNewer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitSetKeepNewer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkByPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkOneObject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Best of interleaved rounds, so both sides see the same machine state.
void PrintRatios() {
  using Clock = std::chrono::steady_clock;
  constexpr int kSides = 6;
  Data& data = TheData();
  double best[kSides];
  for (double& side : best) side = 1e30;
  int64_t step = 1000000;
  for (int round = 0; round < 5; ++round) {
    for (int which = 0; which < kSides; ++which) {
      const auto start = Clock::now();
      switch (which) {
        case 0: SetAll(data, ++step); break;
        case 1: SetAllLimit(data, step); break;
        case 2: FindAll(data); break;
        case 3: FindAllLimit(data); break;
        case 4: WalkByPositions(*data.document); break;
        default: WalkLimit(data.limit); break;
      }
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  const double perMessage = 1e9 / static_cast<double>(data.messages.size());
  std::printf("%zu messages: SetValue keep-newer %.0f ns (map %.0f ns, ratio %.2f); find by keys %.0f ns (map %.0f "
              "ns, ratio %.2f); walk by positions %.1f ns (map iteration %.1f ns, ratio %.2f)\n",
              data.messages.size(), best[0] * perMessage, best[1] * perMessage, best[0] / best[1],
              best[2] * perMessage, best[3] * perMessage, best[2] / best[3], best[4] * perMessage,
              best[5] * perMessage, best[4] / best[5]);

  double walk[2] = {1e30, 1e30};
  const unsigned int sizes[2] = {1000, 10000};
  for (int which = 0; which < 2; ++which) {
    Ptr<StatusInfo> document = OneObject(sizes[which]);
    for (int round = 0; round < 20; ++round) {
      const auto start = Clock::now();
      WalkByPositions(*document);
      walk[which] = std::min(walk[which], std::chrono::duration<double>(Clock::now() - start).count() / sizes[which]);
    }
  }
  std::printf("walk by positions over one object: %.1f ns per message at 1,000, %.1f ns at 10,000 (ratio %.2f; "
              "linear near 1, quadratic near 10)\n",
              walk[0] * 1e9, walk[1] * 1e9, walk[1] / walk[0]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  g_data = new Data();
  int status = 0;
  if (WalkByPositions(*g_data->document) != g_data->messages.size()) {
    std::fprintf(stderr, "the walk by positions does not reach every message\n");
    status = 1;
  }
  if (status == 0) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
  }
  delete g_data;
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return status;
}
