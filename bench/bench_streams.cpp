// Message streams of one million 10-field tuples (four integers, four floats,
// a short string and a time): parsing the native and the CSV stream in 64 KiB
// chunks (bytes/s and tuples/s), beside two memchr scans of the same bytes in
// the same chunks: one that stops at every byte that may start a record (the
// least a reader that finds its records must do), and a plain one for the
// byte the stream holds least often (about one pass at memory speed); and
// writing the same tuples with the native and the CSV serializers in batches
// of 1000. The CSV stream is also read with six-field tuples (two integers,
// two floats, the string and the time). After the runs, the parse / scan time
// ratios are printed from interleaved runs (goals: native parsing within 4x of
// the scan; six-field CSV rows at 5 M tuples/s or more and within 15x of the
// newline scan).
//
// Options: the usual Google Benchmark flags; QZ_BENCH_TUPLES in the
// environment changes the tuple count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_tuple_util.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_stream_format.h"

namespace {

using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::CpxTupleFieldTypes;
using qz::Message;
using qz::MessageList;
using qz::MessageStreamParser;
using qz::MessageStreamSerializer;
using qz::Ptr;
using qz::PtrView;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kBatch = 1000;
// Distinct tuples; the stream repeats them.
constexpr size_t kDistinct = 4096;

using qz_bench::MakeDescriptor;

// Integers, then floats, then the string and the time, however many of the
// first two the descriptor has.
Ptr<CpxTuple_Writable> Build(const Ptr<CpxTupleDescriptor>& descriptor, int seed) {
  Ptr<CpxTuple_Writable> tuple =
      CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(descriptor.Get()), 1700000000000000LL + seed, 0);
  const unsigned int numbers = (descriptor->GetFieldsNumber() - 2) / 2;
  for (unsigned int i = 0; i < numbers; ++i) qz::CpxTupleField_Integer::SetValue(tuple, i, seed * 3 + int(i));
  for (unsigned int i = numbers; i < 2 * numbers; ++i) qz::CpxTupleField_Float::SetValue(tuple, i, seed * 0.25 + i);
  qz::CpxTupleField_String::SetValue(tuple, 2 * numbers, "IBM.N", 5);
  qz::CpxTupleField_Time::SetValue(tuple, 2 * numbers + 1, 1700000000000000LL + seed);
  return tuple;
}

struct Data {
  explicit Data(size_t count) : descriptor(MakeDescriptor()), sixDescriptor(MakeDescriptor(2)) {
    for (size_t i = 0; i < kDistinct; ++i) distinct.push_back(Build(descriptor, static_cast<int>(i)));
    messages.reserve(count);
    for (size_t i = 0; i < count; ++i) messages.push_back(Ptr<Message>(distinct[i % kDistinct].Get()));
    native = Write("NATIVE", messages);
    csv = Write("CSV", messages);
    std::vector<Ptr<Message>> six;
    for (size_t i = 0; i < kDistinct; ++i) six.push_back(Ptr<Message>(Build(sixDescriptor, static_cast<int>(i)).Get()));
    std::vector<Ptr<Message>> sixMessages;
    sixMessages.reserve(count);
    for (size_t i = 0; i < count; ++i) sixMessages.push_back(six[i % kDistinct]);
    sixCsv = Write("CSV", sixMessages);
  }

  static std::string Write(const char* format, const std::vector<Ptr<Message>>& messages) {
    Ptr<MessageStreamSerializer> serializer = MessageStreamSerializer::Get(format);
    serializer->Open({});
    Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("RAW")->GetBuffer();
    std::string text;
    MessageList list(messages.data(), messages.data() + messages.size());
    Ptr<Message>* first = list.data();
    Ptr<Message>* const last = first + list.size();
    while (first != last) {
      serializer->SerializeMessages(first, std::min(first + kBatch, last), 0, buffer);
      text.append(buffer->String(0));
      buffer->Clear();
    }
    return text;
  }

  Ptr<CpxTupleDescriptor> descriptor;
  Ptr<CpxTupleDescriptor> sixDescriptor;
  std::vector<Ptr<CpxTuple_Writable>> distinct;
  std::vector<Ptr<Message>> messages;
  std::string native;
  std::string csv;
  std::string sixCsv;  // the same count of six-field tuples
};

// Made after the static objects exist and freed before they go.
Data* g_data = nullptr;

Data& TheData() { return *g_data; }

Ptr<MessageStreamParser> OpenParser(const char* format, const Ptr<CpxTupleDescriptor>& descriptor) {
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get(format);
  parser->Open({}, PtrView<const qz::ControlMessage>(descriptor.Get()), qz::NetBufferPool::Get("RAW"));
  return parser;
}

// Parses the stream chunk by chunk; the consumer takes each chunk's messages.
size_t ParseAll(const std::string& stream, const char* format, const Ptr<CpxTupleDescriptor>& descriptor) {
  Ptr<MessageStreamParser> parser = OpenParser(format, descriptor);
  MessageList out;
  size_t tuples = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    const unsigned int count = static_cast<unsigned int>(std::min(kChunk, stream.size() - at));
    parser->ParseBytes(data + at, count, out);
    tuples += out.size();
    out.clear();
  }
  parser->Flush(out);
  return tuples + out.size();
}

size_t ParseAll(const std::string& stream, const char* format) {
  return ParseAll(stream, format, TheData().descriptor);
}

// The same chunks, every byte passed by memchr: counts the bytes that can
// start a record (a tuple envelope's magic byte, a line feed).
size_t Scan(const std::string& stream, char mark) {
  size_t found = 0;
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    const char* from = stream.data() + at;
    const char* const end = from + std::min(kChunk, stream.size() - at);
    while (from < end) {
      const void* hit = std::memchr(from, mark, static_cast<size_t>(end - from));
      if (hit == nullptr) break;
      ++found;
      from = static_cast<const char*>(hit) + 1;
    }
  }
  benchmark::DoNotOptimize(found);
  return found;
}

constexpr char kNativeMark = 0x57;  // the tuple magic's byte
constexpr char kCsvMark = '\n';

// The byte the stream holds least often (a binary stream may hold every
// value), so memchr runs through the chunks almost without stopping.
char RarestByte(const std::string& stream) {
  size_t counts[256] = {};
  for (unsigned char c : stream) ++counts[c];
  int rarest = 0;
  for (int c = 1; c < 256; ++c) {
    if (counts[c] < counts[rarest]) rarest = c;
  }
  return static_cast<char>(rarest);
}

size_t WriteAll(const char* format) {
  Data& data = TheData();
  Ptr<MessageStreamSerializer> serializer = MessageStreamSerializer::Get(format);
  serializer->Open({});
  Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("RAW")->GetBuffer();
  Ptr<Message>* first = data.messages.data();
  Ptr<Message>* const last = first + data.messages.size();
  size_t bytes = 0;
  while (first != last) {
    serializer->SerializeMessages(first, std::min(first + kBatch, last), 0, buffer);
    bytes += buffer->GetSize();
    buffer->Clear();
  }
  return bytes;
}

void Report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * TheData().messages.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_NativeParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseAll(TheData().native, "NATIVE"));
  Report(state, TheData().native.size());
}

void BM_NativeScan(benchmark::State& state) {
  for (auto _ : state) Scan(TheData().native, kNativeMark);
  Report(state, TheData().native.size());
}

void BM_NativePlainScan(benchmark::State& state) {
  const char rarest = RarestByte(TheData().native);
  for (auto _ : state) Scan(TheData().native, rarest);
  Report(state, TheData().native.size());
}

void BM_CsvParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseAll(TheData().csv, "CSV"));
  Report(state, TheData().csv.size());
}

void BM_CsvScan(benchmark::State& state) {
  for (auto _ : state) Scan(TheData().csv, kCsvMark);
  Report(state, TheData().csv.size());
}

void BM_CsvParseSixFields(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseAll(TheData().sixCsv, "CSV", TheData().sixDescriptor));
  Report(state, TheData().sixCsv.size());
}

void BM_CsvScanSixFields(benchmark::State& state) {
  for (auto _ : state) Scan(TheData().sixCsv, kCsvMark);
  Report(state, TheData().sixCsv.size());
}

void BM_NativeSerialize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WriteAll("NATIVE"));
  Report(state, TheData().native.size());
}

void BM_CsvSerialize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WriteAll("CSV"));
  Report(state, TheData().csv.size());
}

BENCHMARK(BM_NativeParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativePlainScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvParseSixFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvScanSixFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSerialize)->Unit(benchmark::kMillisecond);

// Best of interleaved runs, so every side sees the same machine state.
void PrintRatios() {
  using Clock = std::chrono::steady_clock;
  const Data& data = TheData();
  const char rarest = RarestByte(data.native);
  const size_t rareStops = Scan(data.native, rarest);
  double best[7] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < 3; ++round) {
    for (int which = 0; which < 7; ++which) {
      const auto start = Clock::now();
      switch (which) {
        case 0:
          Scan(data.native, kNativeMark);
          break;
        case 1:
          ParseAll(data.native, "NATIVE");
          break;
        case 2:
          Scan(data.csv, kCsvMark);
          break;
        case 4:
          Scan(data.native, rarest);
          break;
        case 5:
          Scan(data.sixCsv, kCsvMark);
          break;
        case 6:
          ParseAll(data.sixCsv, "CSV", data.sixDescriptor);
          break;
        default:
          ParseAll(data.csv, "CSV");
          break;
      }
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  const double tuples = static_cast<double>(data.messages.size());
  std::printf(
      "%zu tuples. native %zu bytes: scan %.1f ms, parse %.1f ms (%.0f MB/s, %.2f M tuples/s), ratio %.2f "
      "(goal <= 4); plain memchr %.1f ms (%zu stops), ratio %.2f. csv %zu bytes: scan %.1f ms, parse %.1f ms (%.0f MB/s, "
      "%.2f M tuples/s), ratio %.2f. csv six fields %zu bytes: scan %.1f ms, parse %.1f ms (%.0f MB/s, %.2f M "
      "tuples/s, goal >= 5), ratio %.2f (goal <= 15)\n",
      data.messages.size(), data.native.size(), best[0] * 1e3, best[1] * 1e3, data.native.size() / best[1] / 1e6,
      tuples / best[1] / 1e6, best[1] / best[0], best[4] * 1e3, rareStops, best[1] / best[4], data.csv.size(), best[2] * 1e3,
      best[3] * 1e3, data.csv.size() / best[3] / 1e6, tuples / best[3] / 1e6, best[3] / best[2], data.sixCsv.size(),
      best[5] * 1e3, best[6] * 1e3, data.sixCsv.size() / best[6] / 1e6, tuples / best[6] / 1e6, best[6] / best[5]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  size_t count = 1000000;
  if (const char* text = std::getenv("QZ_BENCH_TUPLES")) count = std::max<size_t>(1, std::strtoull(text, nullptr, 10));
  g_data = new Data(count);
  int status = 0;
  // Each stream must read back as the tuples written.
  struct Stream {
    const std::string* text;
    const char* format;
    const Ptr<CpxTupleDescriptor>* descriptor;
  };
  for (const Stream& stream : {Stream{&g_data->native, "NATIVE", &g_data->descriptor},
                               Stream{&g_data->csv, "CSV", &g_data->descriptor},
                               Stream{&g_data->sixCsv, "CSV", &g_data->sixDescriptor}}) {
    const char* const format = stream.format;
    const size_t read = ParseAll(*stream.text, format, *stream.descriptor);
    if (read != count) {
      std::fprintf(stderr, "the %s stream reads back %zu tuples, not %zu\n", format, read, count);
      status = 1;
    }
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
