// Throughput of the CSV reader on a 100 MB file of 10 columns (numbers, words,
// timestamps and a quoted text with commas and doubled quotes), beside a plain
// memchr scan for the field delimiter over the same bytes, which bounds what
// any reader can do. Bytes processed are the file's bytes. After the runs, the
// reader / scan time ratio is printed from interleaved runs (goal: at most 3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qz_system/qz_csvio.h"
#include "qz_system/qz_static_object.h"

namespace {

constexpr size_t kTargetSize = 100u << 20;
constexpr unsigned int kChunk = 65536;

// Counts what a consumer of the reader would look at: rows, fields, bytes.
class CountingParser : public qz::CsvParser {
 public:
  CountingParser() : qz::CsvParser(qz::CsvParser::Parameters()) {}
  uint64_t rows = 0;
  uint64_t fields = 0;
  uint64_t bytes = 0;

 protected:
  void OnStartRow() override {}
  void OnField(const char*, unsigned int length, bool) override {
    ++fields;
    bytes += length;
  }
  void OnEndRow() override { ++rows; }
};

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

// The file, written once into a fresh temporary folder and kept in memory too.
class Data {
 public:
  Data() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz_bench_csv_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    folder = name.data();
    file = folder + "/data.csv";
    text.reserve(kTargetSize + 256);
    unsigned int seed = 12345;
    for (uint64_t row = 0; text.size() < kTargetSize; ++row) {
      seed = seed * 1103515245u + 12345u;
      const char* word = kWords[(seed >> 16) % 8];
      text += std::to_string(row);
      text += ',';
      text += word;
      text += ',';
      text += std::to_string((seed >> 8) % 100000);
      text += '.';
      text += std::to_string(seed % 100);
      text += ',';
      text += std::to_string(seed % 997);
      text += ",2024-06-";
      text += std::to_string(10 + row % 20);
      text += " 12:34:56.789,";
      text += kWords[(seed >> 20) % 8];
      text += ' ';
      text += kWords[(seed >> 24) % 8];
      text += ",\"";
      text += word;
      text += ", said \"\"";
      text += kWords[(seed >> 12) % 8];
      text += "\"\"\", ";
      text += std::to_string(seed % 2);
      text += ",-";
      text += std::to_string(seed % 77777);
      text += ',';
      text += std::to_string(seed);
      text += "\r\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.good()) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      std::exit(1);
    }
  }
  ~Data() {
    std::remove(file.c_str());
    rmdir(folder.c_str());
  }

  std::string folder;
  std::string file;
  std::string text;
};

Data& TheData() {
  static Data data;
  return data;
}

uint64_t ScanDelimiters(const std::string& text) {
  uint64_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while ((at = static_cast<const char*>(std::memchr(at, ',', static_cast<size_t>(end - at)))) != nullptr) {
    ++count;
    ++at;
  }
  return count;
}

void ParseMemory(const std::string& text, CountingParser& parser) {
  for (size_t at = 0; at < text.size(); at += kChunk) {
    const unsigned int piece = static_cast<unsigned int>(std::min<size_t>(kChunk, text.size() - at));
    parser.ParseChunk(text.data() + at, piece);
  }
  parser.FlushParser();
}

void BM_MemchrScan(benchmark::State& state) {
  const std::string& text = TheData().text;
  for (auto _ : state) benchmark::DoNotOptimize(ScanDelimiters(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CsvParseMemory(benchmark::State& state) {
  const std::string& text = TheData().text;
  for (auto _ : state) {
    CountingParser parser;
    ParseMemory(text, parser);
    benchmark::DoNotOptimize(parser.fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_CsvParseFile(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    CountingParser parser;
    parser.ParseFile(data.file);
    benchmark::DoNotOptimize(parser.fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.text.size()));
}

BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CsvParseMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CsvParseFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Best of interleaved runs, so both sides see the same machine state.
void PrintRatio(size_t bytes) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = TheData().text;
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < 15; ++round) {
    for (int which = 0; which < 2; ++which) {
      const auto start = Clock::now();
      if (which == 0) {
        benchmark::DoNotOptimize(ScanDelimiters(text));
      } else {
        CountingParser parser;
        ParseMemory(text, parser);
        benchmark::DoNotOptimize(parser.fields);
      }
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::printf("CSV reader %.1f MB/s, memchr scan %.1f MB/s, time ratio reader/scan %.2f (goal <= 3)\n",
              bytes / best[1] / 1e6, bytes / best[0] / 1e6, best[1] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  {
    // The reader must see every row and field that was written.
    CountingParser parser;
    ParseMemory(TheData().text, parser);
    const uint64_t commas = ScanDelimiters(TheData().text);
    // Each row: 10 fields and 10 commas, one of them inside the quoted text.
    if (parser.fields != parser.rows * 10 || commas != parser.rows * 10) {
      std::fprintf(stderr, "the reader disagrees with the file: %llu rows, %llu fields, %llu commas\n",
                   static_cast<unsigned long long>(parser.rows), static_cast<unsigned long long>(parser.fields),
                   static_cast<unsigned long long>(commas));
      return 1;
    }
    std::printf("file: %zu bytes, %llu rows of 10 fields\n", TheData().text.size(),
                static_cast<unsigned long long>(parser.rows));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatio(TheData().text.size());
  benchmark::Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
