// Cost of holding shared objects: copying a counted pointer is one increment
// (atomic for thread-shared objects, plain for the others).
#include <benchmark/benchmark.h>

#include <memory>

#include "qz_system/qz_ptr.h"

namespace {

struct SharedObject : qz::PtrTarget_MT {};
struct LocalObject : qz::PtrTarget_Basic {};
struct SmartObject : qz::PtrTarget_Smart {};

template <class T>
void BM_CopyAndRelease(benchmark::State& state) {
  qz::Ptr<T> held(new T);
  for (auto _ : state) {
    qz::Ptr<T> copy = held;
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK_TEMPLATE(BM_CopyAndRelease, SharedObject)->ThreadRange(1, 8);
BENCHMARK_TEMPLATE(BM_CopyAndRelease, LocalObject);
BENCHMARK_TEMPLATE(BM_CopyAndRelease, SmartObject);

// The standard shared pointer, for comparison.
void BM_SharedPtrCopy(benchmark::State& state) {
  auto held = std::make_shared<int>(1);
  for (auto _ : state) {
    std::shared_ptr<int> copy = held;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopy)->ThreadRange(1, 8);

}  // namespace

BENCHMARK_MAIN();
