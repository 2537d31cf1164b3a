// Tuples per second for a 10-field tuple (four integers, four floats, a short
// string and a time): building it, writing its binary body, and reading the
// body back, into a new tuple (made with room for the body, as a reader that
// knows the body length makes it), through a recycler as the stream parsers
// read (a new tuple, or one handed out before that its taker has dropped),
// and into a reused one, also for a body with two null fields. Beside them a plain memcpy of the same body bytes, the
// limit of any reader, and the same copy into a freshly allocated block, the
// limit of a reader that makes a new tuple. After the runs, the reader /
// memcpy time ratios are printed from interleaved runs (goals: the parsers'
// path within 6x, reading into a reused tuple within 5x); run with --benchmark_repetitions for medians on a loaded machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_tuple_util.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_recycler.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::CpxTupleFieldTypes;
using qz::Ptr;
using qz::PtrView;

using qz_bench::MakeDescriptor;

Ptr<CpxTuple_Writable> Build(const Ptr<CpxTupleDescriptor>& descriptor, int seed) {
  Ptr<CpxTuple_Writable> tuple =
      CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(descriptor.Get()), 1700000000000000LL + seed, 0);
  for (unsigned int i = 0; i < 4; ++i) qz::CpxTupleField_Integer::SetValue(tuple, i, seed + int(i));
  for (unsigned int i = 4; i < 8; ++i) qz::CpxTupleField_Float::SetValue(tuple, i, seed * 0.25 + i);
  qz::CpxTupleField_String::SetValue(tuple, 8, "IBM.N", 5);
  qz::CpxTupleField_Time::SetValue(tuple, 9, 1700000000000000LL + seed);
  return tuple;
}

std::vector<unsigned char> BodyOf(const CpxTuple_Writable& tuple) {
  qz::WritableRawBuffer<unsigned char, unsigned int> out;
  tuple.SerializeBody(out, 0u);
  return std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetSize());
}

struct Data {
  Data() : descriptor(MakeDescriptor()), tuple(Build(descriptor, 7)), withNulls(Build(descriptor, 8)) {
    withNulls->ClearFieldValue(2);
    withNulls->ClearFieldValue(5);
    body = BodyOf(*tuple);
    nullsBody = BodyOf(*withNulls);
  }
  Ptr<CpxTupleDescriptor> descriptor;
  Ptr<CpxTuple_Writable> tuple;
  Ptr<CpxTuple_Writable> withNulls;
  std::vector<unsigned char> body;
  std::vector<unsigned char> nullsBody;
};

// Made after the static objects exist and freed before they go.
Data* g_data = nullptr;

Data& TheData() { return *g_data; }

// A reader knows the body's length: the tuple is made with room for it.
void ReadFresh(const Data& data) {
  Ptr<CpxTuple_Writable> tuple = CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(data.descriptor.Get()),
                                                           0, static_cast<unsigned int>(data.body.size()));
  tuple->DeserializeBody(data.body.data(), static_cast<unsigned int>(data.body.size()));
  benchmark::DoNotOptimize(tuple->GetFieldValue(9));
}

// The stream parsers' path: the taker drops the tuple before the next read.
void ReadRecycled(const Data& data, qz::CpxTupleRecycler& recycler) {
  Ptr<CpxTuple_Writable> tuple =
      recycler.Read(PtrView<const qz::ControlMessage>(data.descriptor.Get()),
                    static_cast<unsigned int>(data.body.size()), data.body.data(),
                    static_cast<unsigned int>(data.body.size()));
  benchmark::DoNotOptimize(tuple->GetFieldValue(9));
}

void ReadInto(const std::vector<unsigned char>& body, CpxTuple_Writable& tuple) {
  tuple.DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  benchmark::DoNotOptimize(tuple.GetFieldValue(9));
}

void Copy(const Data& data, unsigned char* to) {
  std::memcpy(to, data.body.data(), data.body.size());
  benchmark::DoNotOptimize(to);
  benchmark::ClobberMemory();
}

void MallocCopy(const Data& data) {
  auto* to = static_cast<unsigned char*>(QZMemoryFuncMalloc(data.body.size()));
  Copy(data, to);
  QZMemoryFuncFree(to);
}

void BM_Build(benchmark::State& state) {
  const Data& data = TheData();
  int seed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Build(data.descriptor, ++seed).Get());
  state.SetItemsProcessed(state.iterations());
}

void BM_Serialize(benchmark::State& state) {
  const Data& data = TheData();
  std::vector<unsigned char> out(data.body.size());
  qz::RawBuffer<unsigned char, unsigned int> range{out.data(), static_cast<unsigned int>(out.size()),
                                                   static_cast<unsigned int>(out.size())};
  for (auto _ : state) {
    const unsigned int size = data.tuple->GetRequiredBufferSize();
    data.tuple->SerializeBody(range, 0, size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

void BM_DeserializeFresh(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) ReadFresh(data);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

void BM_DeserializeRecycled(benchmark::State& state) {
  const Data& data = TheData();
  qz::CpxTupleRecycler recycler;
  for (auto _ : state) ReadRecycled(data, recycler);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

void BM_DeserializeReused(benchmark::State& state) {
  const Data& data = TheData();
  Ptr<CpxTuple_Writable> tuple =
      CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(data.descriptor.Get()), 0, 0);
  for (auto _ : state) ReadInto(data.body, *tuple);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

void BM_DeserializeReusedWithNulls(benchmark::State& state) {
  const Data& data = TheData();
  Ptr<CpxTuple_Writable> tuple =
      CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(data.descriptor.Get()), 0, 0);
  for (auto _ : state) ReadInto(data.nullsBody, *tuple);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.nullsBody.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const Data& data = TheData();
  std::vector<unsigned char> out(data.body.size());
  for (auto _ : state) Copy(data, out.data());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

void BM_MallocMemcpy(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) MallocCopy(data);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.body.size()));
}

BENCHMARK(BM_Build);
BENCHMARK(BM_Serialize);
BENCHMARK(BM_DeserializeFresh);
BENCHMARK(BM_DeserializeRecycled);
BENCHMARK(BM_DeserializeReused);
BENCHMARK(BM_DeserializeReusedWithNulls);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MallocMemcpy);

// Best of interleaved batches, so every side sees the same machine state.
void PrintRatios() {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 200000;
  constexpr int kSides = 6;
  const Data& data = TheData();
  std::vector<unsigned char> out(data.body.size());
  Ptr<CpxTuple_Writable> reused =
      CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(data.descriptor.Get()), 0, 0);
  qz::CpxTupleRecycler recycler;
  double best[kSides];
  for (double& side : best) side = 1e30;
  for (int round = 0; round < 15; ++round) {
    for (int which = 0; which < kSides; ++which) {
      const auto start = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        switch (which) {
          case 0: Copy(data, out.data()); break;
          case 1: ReadInto(data.body, *reused); break;
          case 2: ReadInto(data.nullsBody, *reused); break;
          case 3: MallocCopy(data); break;
          case 4: ReadFresh(data); break;
          default: ReadRecycled(data, recycler); break;
        }
      }
      best[which] = std::min(best[which], std::chrono::duration<double>(Clock::now() - start).count() / kBatch);
    }
  }
  std::printf("body %zu bytes: memcpy %.1f ns; read into a reused tuple %.1f ns (ratio %.2f), with two nulls "
              "%.1f ns (ratio %.2f); malloc+memcpy %.1f ns; read into a new tuple %.1f ns (ratio %.2f to memcpy, "
              "%.2f to malloc+memcpy); the parsers' path (recycled) %.1f ns (ratio %.2f); goals: parsers' path <= 6, "
              "reused <= 5\n",
              data.body.size(), best[0] * 1e9, best[1] * 1e9, best[1] / best[0], best[2] * 1e9, best[2] / best[0],
              best[3] * 1e9, best[4] * 1e9, best[4] / best[0], best[4] / best[3], best[5] * 1e9, best[5] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  g_data = new Data();
  int status = 0;
  {
    // The reader must give back the tuples that were written.
    const Data& data = TheData();
    Ptr<CpxTuple_Writable> back =
        CpxTuple_Writable::Create(PtrView<const qz::ControlMessage>(data.descriptor.Get()), 0, 0);
    back->DeserializeBody(data.body.data(), static_cast<unsigned int>(data.body.size()));
    const bool same = back->Compare(data.tuple) == 0;
    back->DeserializeBody(data.nullsBody.data(), static_cast<unsigned int>(data.nullsBody.size()));
    if (!same || back->Compare(data.withNulls) != 0) {
      std::fprintf(stderr, "a body does not read back as the tuple written\n");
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
