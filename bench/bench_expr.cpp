// Expression runtime: programs run as a host runs them, beside SQLite over an
// in-memory table of the same rows and a hand-written C++ loop (the limit).
//
// Rows i < N (N = 10^7 unless given as the first argument):
//   a = (i*7919 mod 1000) - 500, b = (i*104729 mod 100) - 50,
//   g = i*2654435761 mod G (G = 1,000 and 100,000), v = i*31 mod 100.
//
// W1, expr/filter.xml: a*2+b > 10 (MultiplyInteger, AddInteger,
//   GreaterInteger through constants and temporaries) per row; counts the rows
//   that pass. SQLite: SELECT count(*) ... WHERE a*2+b > 10.
// S1, expr/integer_chain.xml: eight integer operators chained, max(abs(a*3+b-7)
//   % 1000, b) / 2 < 250 (Multiply, Add, Subtract, Abs, Modulo, Max, Divide,
//   Less) over 10^6 rows; counts the rows that pass, and gives ns per
//   operator. SQLite: the same WHERE in one SELECT count(*) over the table;
//   goals <= 1.0x SQLite, <= 15 ns per operator, 0 allocations per tuple.
// S1L, expr/long_chain.xml: S1 over long fields with the multiplier
//   4294967311 (past 2^32), max(abs(a*4294967311+b-7) % 1000, b) / 2 < 250;
//   SQLite's integers are 64-bit, so the same WHERE; the same goals.
// W2, expr/running_sum.xml: SUM(v) per group of g (the host's group-by key)
//   through SumAccumulatorLong, one output per row; sums the outputs. SQLite:
//   INSERT ... ON CONFLICT(g) DO UPDATE SET s = s + excluded.s RETURNING s per
//   row.
//
// W2P: W2 with 1,000 groups, persistent: a storage batch, the message cache
//   and the "MEMORY" test store, the running sum saved at every row; beside
//   the same rows without persistence (the limit). Batches of one row and of
//   1,000 rows; the time includes the storage worker's (same core), waited
//   for at the end of each pass; records are the storage messages handed to
//   the manager per row. At most 10^6 rows.
//
// W3: a sliding window over one accumulator of integers (ungrouped), values
//   from D distinct ones (value of tuple i = (i*2654435761 mod 2^32) mod D,
//   the window D tuples long, so about 0.63 D values held and entries come
//   and go): per tuple one positive tuple enters and the one D tuples older
//   leaves. Sum, Min, CountDistinct, Avg, StandardDeviation at D = 10^3
//   and 10^5 beside a hand std::map loop making the same updates (the limit),
//   goal within 1.5x; Median and MeanDeviation (linear in D per tuple) as a
//   curve over D = 10^2 to 10^5 (MeanDeviation to 10^4). Records per tuple: the storage messages the
//   states put into a batch; allocations per tuple on a further pass.
// B1: K = 1, 8, 64 "Noop" operators per evaluation beside a loop of K virtual
//   calls (the limit); per evaluation, goal within 2x of the loop.
// B2, expr/definedness.xml: IsDefined(a), IfFalseGotoLabel, CopyByRef(a),
//   GetTimestamp, IsUndefined(b) per tuple, a null every 7th row and b every
//   5th; beside SQLite running the same expressions as one statement prepared
//   once, bound and stepped per tuple, and a hand loop; goal <= 0.3x SQLite
//   and 0 allocations per tuple.
//
// X1, expr/xml_round_trip.xml, xml_extract.xml, xml_transform.xml: an
//   800-byte order document through ToXmlString then ToStringXml, through
//   XmlExtractValue of one price, and through XmlTransform by a summary
//   stylesheet (compiled on every evaluation, as the operator does); beside
//   libxml2 and libxslt called directly for the same steps (the limit); goal
//   within 1.2x of the limit. 10^5 evaluations (10^4 for the transform).
//
// A second argument "w1", "s1", "s1l", "w2", "w2p", "w3", "b1", "b2" or "x1" runs that workload alone;
// a third, "engine", runs the runtime alone (for profiles).
//
// Each measure is the median of five runs on one core. Allocations per tuple
// are counted on a second pass over the rows once every group exists (the
// host releasing each output before the next row); bytes per group are the
// shared allocator's growth while the groups are made. The host refills its
// input tuple in place only while it holds the only reference (the group it
// starts keeps it otherwise).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_storage_backends.h"
#include "cpx_expressions/cpx_expression_engine/cpx_expression_engine.h"
#include "qz_malloc/qz_malloc.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_uri_parser.h"

#include "bench_allocations.h"

namespace {

using qz::CpxExpressionContext_Engine;
using qz::CpxExpressionEvaluator_Engine;
using qz::CpxExpressionOperator_Engine;
using qz::CpxTuple;
using qz::CpxTupleField_Boolean;
using qz::CpxTupleField_Float;
using qz::CpxTupleField_Integer;
using qz::CpxTupleField_Long;
using qz::Ptr;
using qz::PtrView;
using qz::XmlQName;

// ---- The host: no storages, sequences or credentials; a group-by key when set.

class BenchHost : public qz::CpxExpressionContextParent_Engine {
 public:
  Ptr<qz::CpxTupleKey_Engine> key;
  PtrView<qz::CpxTupleDescriptor> FindTupleDescriptor(const std::string&) const override { return {}; }
  Ptr<const qz::CpxTuplesStorage> FindTuplesStorage(const std::string&) override { return {}; }
  PtrView<const qz::CpxTupleKey_Engine> GetContextGroupByKey() const override {
    return PtrView<const qz::CpxTupleKey_Engine>(key.Get());
  }
  bool CheckWorkingThread() const override { return true; }
  PtrView<qz::CpxNextvalStorage> GetNextvalStorage() const override { return {}; }
  PtrView<const qz::QZAuthenticationToken> GetExpressionAuthenticationToken() const override { return {}; }
};

// ---- Rows

struct Rows {
  std::vector<int32_t> a, b, g1k, g100k, v;
  explicit Rows(uint64_t n) : a(n), b(n), g1k(n), g100k(n), v(n) {
    for (uint64_t i = 0; i < n; ++i) {
      a[i] = static_cast<int32_t>(i * 7919 % 1000) - 500;
      b[i] = static_cast<int32_t>(i * 104729 % 100) - 50;
      g1k[i] = static_cast<int32_t>(i * 2654435761ULL % 1000);
      g100k[i] = static_cast<int32_t>(i * 2654435761ULL % 100000);
      v[i] = static_cast<int32_t>(i * 31 % 100);
    }
  }
  uint64_t Size() const { return a.size(); }
};

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of five runs of `run`, in ns per row; `check` gets each run's result.
double MedianNsPerRow(uint64_t rows, const std::function<int64_t()>& run, int64_t& result) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) times.push_back(Seconds([&] { result = run(); }) * 1e9 / static_cast<double>(rows));
  std::sort(times.begin(), times.end());
  return times[2];
}

void Check(int sqliteCode, sqlite3* db, const char* what) {
  if (sqliteCode != SQLITE_OK && sqliteCode != SQLITE_DONE && sqliteCode != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// ---- The engine as a host drives it

struct EngineRun {
  Ptr<CpxExpressionContext_Engine> context;
  Ptr<CpxTuple> input;
  Ptr<qz::CpxTuplesList_OneTuple> inputs;
};

Ptr<CpxExpressionContext_Engine> ReadContext(BenchHost* host, const char* file) {
  Ptr<CpxExpressionContext_Engine> context(new CpxExpressionContext_Engine("", host));
  context->XmlReadFromFile(std::string(QZ_BENCH_EXPR_DIR) + "/" + file);
  context->EnsureValid();
  context->InitializeEvaluators(nullptr);
  return context;
}

// One row through the context; `fill` sets the input's fields.
template <class Fill>
inline PtrView<CpxTuple> RunRow(EngineRun& run, const PtrView<const qz::CpxTupleDescriptor>& descriptor, int64_t now,
                                const Fill& fill) {
  if (!run.input->IsRefCountOne()) {
    run.input = descriptor->CreateDefaultTuple();
    run.inputs->SetTuple(run.input);
  }
  run.input->RemoveAllFields();
  fill(run.input);
  Ptr<CpxExpressionEvaluator_Engine> evaluator = run.context->GetEvaluator(run.input);
  evaluator->Reset();
  evaluator->Execute(now, run.inputs);
  return evaluator->GetOutputTuples()->GetObjectByPos(0);
}

struct Result {
  double ns = 0;
  double allocations = -1;  // per tuple; < 0: not measured
  double bytesPerGroup = -1;
  int64_t checksum = 0;
};

// The median time of the pass, then its allocations on one more pass; the
// context's evaluators are shut down afterwards.
Result Measure(uint64_t rows, CpxExpressionContext_Engine& context, const std::function<int64_t()>& pass) {
  Result result;
  result.ns = MedianNsPerRow(rows, pass, result.checksum);
  g_allocations = 0;
  g_counting = true;
  pass();
  g_counting = false;
  result.allocations = static_cast<double>(g_allocations.load()) / static_cast<double>(rows);
  context.ShutdownEvaluators();
  return result;
}

// The rows (a, b) through the program of the file, into fields of the class;
// counts the true outputs.
template <class Field = CpxTupleField_Integer>
Result EngineCount(const Rows& rows, const char* file) {
  BenchHost host;
  Ptr<CpxExpressionContext_Engine> context = ReadContext(&host, file);
  PtrView<const qz::CpxTupleDescriptor> descriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  EngineRun run{context, descriptor->CreateDefaultTuple(), nullptr};
  run.inputs = new qz::CpxTuplesList_OneTuple(run.input);
  auto pass = [&] {
    int64_t count = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      PtrView<CpxTuple> out = RunRow(run, descriptor, static_cast<int64_t>(i), [&](const Ptr<CpxTuple>& t) {
        Field::SetValue(t, 0, rows.a[i]);
        Field::SetValue(t, 1, rows.b[i]);
      });
      bool value = false;
      if (CpxTupleField_Boolean::GetValue(out, 0, value) && value) ++count;
    }
    return count;
  };
  return Measure(rows.Size(), *context, pass);
}

// The running sum grouped by g, read for the host.
EngineRun GroupedRunningSum(BenchHost& host) {
  Ptr<CpxExpressionContext_Engine> context = ReadContext(&host, "running_sum.xml");
  PtrView<const qz::CpxTupleDescriptor> descriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  host.key = new qz::CpxTupleKey_Engine();
  host.key->SetTupleDescriptor(descriptor);
  host.key->AddField("g", true);
  EngineRun run{context, descriptor->CreateDefaultTuple(), nullptr};
  run.inputs = new qz::CpxTuplesList_OneTuple(run.input);
  return run;
}

// Row i through the running sum; its output, 0 for null.
inline long long SumRow(EngineRun& run, const Rows& rows, const std::vector<int32_t>& groups, uint64_t i) {
  PtrView<const qz::CpxTupleDescriptor> descriptor(run.context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  PtrView<CpxTuple> out = RunRow(run, descriptor, static_cast<int64_t>(i), [&](const Ptr<CpxTuple>& t) {
    CpxTupleField_Integer::SetValue(t, 0, groups[i]);
    CpxTupleField_Long::SetValue(t, 1, rows.v[i]);
  });
  long long value = 0;
  return CpxTupleField_Long::GetValue(out, 0, value) ? value : 0;
}

Result EngineRunningSum(const Rows& rows, const std::vector<int32_t>& groups, unsigned int groupCount) {
  BenchHost host;
  EngineRun run = GroupedRunningSum(host);
  const Ptr<CpxExpressionContext_Engine>& context = run.context;
  auto pass = [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) checksum += SumRow(run, rows, groups, i);
    return checksum;
  };
  Result result;
  std::vector<double> times;
  for (int r = 0; r < 5; ++r) {
    context->ResetEvaluators();
    const int64_t before = QZMemoryFuncGetCurUsage();
    times.push_back(Seconds([&] { result.checksum = pass(); }) * 1e9 / static_cast<double>(rows.Size()));
    result.bytesPerGroup = static_cast<double>(QZMemoryFuncGetCurUsage() - before) / groupCount;
  }
  std::sort(times.begin(), times.end());
  result.ns = times[2];
  // Every group exists now: a further pass makes none.
  g_allocations = 0;
  g_counting = true;
  pass();
  g_counting = false;
  result.allocations = static_cast<double>(g_allocations.load()) / static_cast<double>(rows.Size());
  context->ShutdownEvaluators();
  return result;
}

// W2 with persistence on the "MEMORY" store, batches of `batchRows` rows;
// `records` gets the storage messages per row.
Result EnginePersistentRunningSum(const Rows& rows, uint64_t n, const std::vector<int32_t>& groups,
                                  unsigned int batchRows, double& records) {
  char folder[] = "/tmp/bench_expr_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  Ptr<qz::CpxPersistentStorageManager> manager(new qz::CpxPersistentStorageManager(qz::QueueManager::Get("BASIC")));
  manager->Initialize("MEMORY", folder, "bench_expr", "", qz::CpxPersistentStorage::InitializeAction_Create);
  Ptr<qz::CpxPersistentMessageCache> cache(new qz::CpxPersistentMessageCache());
  cache->Initialize(manager);
  Ptr<qz::CpxPersistentStorageBatch> batch = manager->GetStorageBatch();
  BenchHost host;
  EngineRun run = GroupedRunningSum(host);
  const Ptr<CpxExpressionContext_Engine>& context = run.context;
  context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("bench", 0), cache, manager);
  auto pass = [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (i % batchRows == 0) batch->StartBatch();
      checksum += SumRow(run, rows, groups, i);
      if ((i + 1) % batchRows == 0 || i + 1 == n) batch->EndBatch(nullptr);
    }
    while (manager->IsBusy()) sched_yield();
    return checksum;
  };
  Result result;
  std::vector<double> times;
  const uint64_t written = manager->GetManagerWrittenMessagesNum();
  for (int r = 0; r < 5; ++r) {
    batch->StartBatch();
    context->ResetEvaluators();
    batch->EndBatch(nullptr);
    times.push_back(Seconds([&] { result.checksum = pass(); }) * 1e9 / static_cast<double>(n));
  }
  records = static_cast<double>(manager->GetManagerWrittenMessagesNum() - written) / (5.0 * static_cast<double>(n));
  std::sort(times.begin(), times.end());
  result.ns = times[2];
  context->ShutdownEvaluators();
  cache->Shutdown();
  manager->Shutdown(true);
  rmdir(folder);
  return result;
}

// ---- W3: a sliding window over one accumulator

// The value of tuple i, one of `distinct` values, spread so that values
// enter and leave the window's set.
inline int WindowValue(uint64_t i, unsigned int distinct) {
  return static_cast<int>(i * 2654435761ULL % 4294967296ULL % distinct);
}

// One accumulator of the type over an integer input, its result into r.
std::string WindowProgram(const std::string& type, bool floatResult) {
  return "<ExpressionContext xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"window\">"
         "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"v\" xsi:type=\"IntegerFieldType\"/>"
         "</TupleDescriptor></InputTuples><OutputTuples><TupleDescriptor Name=\"Out\"><Field Name=\"r\" xsi:type=\"" +
         (floatResult ? "FloatFieldType" : "IntegerFieldType") +
         "\"/></TupleDescriptor></OutputTuples><Operators><Operator Name=\"a\" xsi:type=\"" + type +
         "AccumulatorInteger\"><InputParameters><TupleFieldRef xsi:type=\"InputTupleFieldRefType\" TupleRef=\"In\" "
         "FieldRef=\"v\"/></InputParameters><OutputParameters><TupleFieldRef xsi:type=\"OutputTupleFieldRefType\" "
         "TupleRef=\"Out\" FieldRef=\"r\"/></OutputParameters></Operator></Operators></ExpressionContext>";
}

// The accumulator over `tuples` window steps (an add and a removal each)
// once `distinct` values are held; `records` gets the storage messages per
// step with a collecting batch.
Result EngineWindow(const std::string& type, bool floatResult, unsigned int distinct, uint64_t tuples,
                    double& records) {
  BenchHost host;
  Ptr<CpxExpressionContext_Engine> context(new CpxExpressionContext_Engine("", &host));
  context->XmlReadFromBuffer(WindowProgram(type, floatResult), "window.xml");
  context->EnsureValid();
  PtrView<const qz::CpxTupleDescriptor> descriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  EngineRun run{context, descriptor->CreateDefaultTuple(), nullptr};
  run.inputs = new qz::CpxTuplesList_OneTuple(run.input);
  uint64_t next = 0;  // the next tuple to enter
  auto step = [&](uint64_t i, bool negative) {
    PtrView<CpxTuple> out = RunRow(run, descriptor, 0, [&](const Ptr<CpxTuple>& t) {
      t->SetTupleType(negative ? qz::Message::TupleType_Negative : qz::Message::TupleType_Positive);
      CpxTupleField_Integer::SetValue(t, 0, WindowValue(i, distinct));
    });
    if (floatResult) {
      double value = 0;
      return CpxTupleField_Float::GetValue(out, 0, value) ? static_cast<int64_t>(value) : 0;
    }
    int value = 0;
    return CpxTupleField_Integer::GetValue(out, 0, value) ? static_cast<int64_t>(value) : 0;
  };
  auto fill = [&] {
    next = 0;
    for (; next < distinct; ++next) step(next, false);
  };
  auto pass = [&] {
    int64_t checksum = 0;
    for (uint64_t end = next + tuples; next < end; ++next) {
      checksum += step(next, false);
      checksum += step(next - distinct, true);
    }
    return checksum;
  };
  // Records: a fresh window with a collecting batch, a short pass.
  {
    Ptr<qz_test::CollectingBatch> batch(new qz_test::CollectingBatch());
    context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("bench", 0), nullptr, nullptr);
    fill();
    const size_t before = batch->Messages().size();
    const uint64_t steps = std::min<uint64_t>(tuples, 10000);
    const uint64_t end = next + steps;
    for (; next < end; ++next) {
      step(next, false);
      step(next - distinct, true);
    }
    records = static_cast<double>(batch->Messages().size() - before) / static_cast<double>(steps);
    context->ShutdownEvaluators();
  }
  context->InitializeEvaluators(nullptr);
  fill();
  return Measure(tuples, *context, pass);
}

// The limit: a std::map of counts with a running sum, sum of squares and
// count, the same adds and removals; the checksum takes the sum.
Result LoopWindow(unsigned int distinct, uint64_t tuples) {
  std::map<int, unsigned int> counts;
  long long sum = 0;
  double squares = 0;
  unsigned int count = 0;
  uint64_t next = 0;
  auto add = [&](int value) {
    ++counts[value];
    sum += value;
    squares += static_cast<double>(value) * value;
    ++count;
  };
  auto remove = [&](int value) {
    auto entry = counts.find(value);
    if (entry == counts.end()) std::abort();
    if (--entry->second == 0) counts.erase(entry);
    sum -= value;
    squares -= static_cast<double>(value) * value;
    --count;
  };
  for (; next < distinct; ++next) add(WindowValue(next, distinct));
  Result result;
  result.ns = MedianNsPerRow(tuples, [&] {
    int64_t checksum = 0;
    for (uint64_t end = next + tuples; next < end; ++next) {
      add(WindowValue(next, distinct));
      checksum += sum + counts.begin()->first + static_cast<int64_t>(counts.size()) + static_cast<int64_t>(squares) / count;
      remove(WindowValue(next - distinct, distinct));
      checksum += sum;
    }
    return checksum;
  }, result.checksum);
  return result;
}

// A context of K "Noop" operators over a one-field input.
std::string NoopProgram(unsigned int k) {
  std::string text = "<ExpressionContext xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) +
                     "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"noops\">"
                     "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
                     "</TupleDescriptor></InputTuples><Operators>";
  for (unsigned int i = 0; i < k; ++i) text += "<Operator Name=\"n" + std::to_string(i) + "\" xsi:type=\"Noop\"/>";
  return text + "</Operators></ExpressionContext>";
}

Result EngineNoops(const Rows& rows, unsigned int k) {
  BenchHost host;
  Ptr<CpxExpressionContext_Engine> context(new CpxExpressionContext_Engine("", &host));
  context->XmlReadFromBuffer(NoopProgram(k), "noops.xml");
  context->EnsureValid();
  context->InitializeEvaluators(nullptr);
  PtrView<const qz::CpxTupleDescriptor> descriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  EngineRun run{context, descriptor->CreateDefaultTuple(), nullptr};
  run.inputs = new qz::CpxTuplesList_OneTuple(run.input);
  auto pass = [&] {
    int64_t count = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      Ptr<CpxExpressionEvaluator_Engine> evaluator = run.context->GetEvaluator(run.input);
      evaluator->Reset();
      evaluator->Execute(static_cast<int64_t>(i), run.inputs);
      count += evaluator->GetNextOperator();
    }
    return count;
  };
  return Measure(rows.Size(), *context, pass);
}

// The limit of B1: K calls through a virtual function that does nothing.
struct Step {
  virtual ~Step() = default;
  virtual void Run(int64_t& count) const = 0;
};
struct NoStep : Step {
  __attribute__((noinline)) void Run(int64_t& count) const override { asm volatile("" : "+r"(count)); }
};

Result LoopNoops(const Rows& rows, unsigned int k) {
  std::vector<std::unique_ptr<Step>> steps;
  for (unsigned int i = 0; i < k; ++i) steps.emplace_back(new NoStep());
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    int64_t count = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      for (const auto& step : steps) step->Run(count);
      count += k;
    }
    return count;
  }, result.checksum);
  return result;
}

// B2's rows: a null every 7th row, b every 5th.
inline bool HasA(uint64_t i) { return i % 7 != 0; }
inline bool HasB(uint64_t i) { return i % 5 != 0; }

Result EngineDefinedness(const Rows& rows) {
  BenchHost host;
  Ptr<CpxExpressionContext_Engine> context = ReadContext(&host, "definedness.xml");
  PtrView<const qz::CpxTupleDescriptor> descriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0).Get());
  EngineRun run{context, descriptor->CreateDefaultTuple(), nullptr};
  run.inputs = new qz::CpxTuplesList_OneTuple(run.input);
  auto pass = [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      PtrView<CpxTuple> out = RunRow(run, descriptor, static_cast<int64_t>(i), [&](const Ptr<CpxTuple>& t) {
        t->SetTimestamp(static_cast<int64_t>(i));
        if (HasA(i)) CpxTupleField_Integer::SetValue(t, 0, rows.a[i]);
        if (HasB(i)) CpxTupleField_Integer::SetValue(t, 1, rows.b[i]);
      });
      int a = 0;
      if (CpxTupleField_Integer::GetValue(out, 0, a)) checksum += a;
      long long time = 0;
      if (qz::CpxTupleField_Time::GetValue(out, 1, time)) checksum += time;
      bool undefined = false;
      if (CpxTupleField_Boolean::GetValue(out, 2, undefined) && undefined) ++checksum;
    }
    return checksum;
  };
  return Measure(rows.Size(), *context, pass);
}

// ---- SQLite

Result SqliteDefinedness(const Rows& rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  sqlite3_stmt* query = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT CASE WHEN ?1 IS NOT NULL THEN ?1 END, CASE WHEN ?1 IS NOT NULL THEN ?3 END, "
                           "?2 IS NULL",
                           -1, &query, nullptr),
        db, "prepare");
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      if (HasA(i)) {
        sqlite3_bind_int(query, 1, rows.a[i]);
      } else {
        sqlite3_bind_null(query, 1);
      }
      if (HasB(i)) {
        sqlite3_bind_int(query, 2, rows.b[i]);
      } else {
        sqlite3_bind_null(query, 2);
      }
      sqlite3_bind_int64(query, 3, static_cast<int64_t>(i));
      Check(sqlite3_step(query), db, "select");
      if (sqlite3_column_type(query, 0) != SQLITE_NULL) checksum += sqlite3_column_int(query, 0);
      if (sqlite3_column_type(query, 1) != SQLITE_NULL) checksum += sqlite3_column_int64(query, 1);
      checksum += sqlite3_column_int(query, 2);
      sqlite3_reset(query);
    }
    return checksum;
  }, result.checksum);
  sqlite3_finalize(query);
  sqlite3_close(db);
  return result;
}

// SELECT count(*) over the rows (a, b) WHERE the condition.
Result SqliteCount(const Rows& rows, const std::string& condition) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Check(sqlite3_exec(db, "CREATE TABLE rows(a INTEGER, b INTEGER); BEGIN", nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO rows(a, b) VALUES(?1, ?2)", -1, &insert, nullptr), db, "prepare");
  for (uint64_t i = 0; i < rows.Size(); ++i) {
    sqlite3_bind_int(insert, 1, rows.a[i]);
    sqlite3_bind_int(insert, 2, rows.b[i]);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_stmt* query = nullptr;
  Check(sqlite3_prepare_v2(db, ("SELECT count(*) FROM rows WHERE " + condition).c_str(), -1, &query, nullptr), db,
        "prepare");
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    Check(sqlite3_step(query), db, "select");
    const int64_t count = sqlite3_column_int64(query, 0);
    sqlite3_reset(query);
    return count;
  }, result.checksum);
  sqlite3_finalize(query);
  sqlite3_close(db);
  return result;
}

Result SqliteRunningSum(const Rows& rows, const std::vector<int32_t>& groups) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Check(sqlite3_exec(db, "CREATE TABLE sums(g INTEGER PRIMARY KEY, s INTEGER)", nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* upsert = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO sums(g, s) VALUES(?1, ?2) ON CONFLICT(g) DO UPDATE SET s = s + excluded.s "
                           "RETURNING s",
                           -1, &upsert, nullptr),
        db, "prepare");
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    Check(sqlite3_exec(db, "DELETE FROM sums; BEGIN", nullptr, nullptr, nullptr), db, "begin");
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      sqlite3_bind_int(upsert, 1, groups[i]);
      sqlite3_bind_int(upsert, 2, rows.v[i]);
      int code = sqlite3_step(upsert);
      Check(code, db, "upsert");
      if (code == SQLITE_ROW) checksum += sqlite3_column_int64(upsert, 0);
      while (code == SQLITE_ROW) code = sqlite3_step(upsert);
      sqlite3_reset(upsert);
    }
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    return checksum;
  }, result.checksum);
  sqlite3_finalize(upsert);
  sqlite3_close(db);
  return result;
}

// ---- The limit

// Counts the rows (a, b) for which the condition holds.
template <class Condition>
Result LoopCount(const Rows& rows, const Condition& condition) {
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    int64_t count = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) count += condition(rows.a[i], rows.b[i]);
    return count;
  }, result.checksum);
  return result;
}

Result LoopRunningSum(const Rows& rows, const std::vector<int32_t>& groups, unsigned int groupCount) {
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    std::vector<int64_t> sums(groupCount);
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) checksum += sums[static_cast<size_t>(groups[i])] += rows.v[i];
    return checksum;
  }, result.checksum);
  return result;
}

Result LoopDefinedness(const Rows& rows) {
  Result result;
  result.ns = MedianNsPerRow(rows.Size(), [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < rows.Size(); ++i) {
      if (HasA(i)) checksum += rows.a[i] + static_cast<int64_t>(i);
      checksum += !HasB(i);
    }
    return checksum;
  }, result.checksum);
  return result;
}

void Print(const char* workload, const char* impl, const Result& r, const Result& sqlite) {
  char allocations[32] = "-";
  char bytes[32] = "-";
  if (r.allocations >= 0) std::snprintf(allocations, sizeof allocations, "%.4f", r.allocations);
  if (r.bytesPerGroup >= 0) std::snprintf(bytes, sizeof bytes, "%.0f", r.bytesPerGroup);
  std::printf("%-22s %-7s %10.2f %8.3fx %12s %12s %18lld\n", workload, impl, r.ns, r.ns / sqlite.ns, allocations, bytes,
              static_cast<long long>(r.checksum));
}

// ---- X1: the XML operators beside libxml2 and libxslt

const char kOrder[] =
    "<order id=\"A-20481\" date=\"2026-12-18\" currency=\"EUR\">"
    "<customer id=\"C-7731\"><name>Ada Lindqvist</name><email>ada.lindqvist@example.org</email>"
    "<address><street>Ringvagen 12</street><city>Uppsala</city><zip>75320</zip><country>SE</country></address>"
    "</customer><items>"
    "<item sku=\"K-100\"><title>Keyboard, mechanical</title><quantity>1</quantity><price>89.90</price></item>"
    "<item sku=\"M-220\"><title>Mouse, wireless</title><quantity>2</quantity><price>24.50</price></item>"
    "<item sku=\"C-031\"><title>USB-C cable, 2 m</title><quantity>3</quantity><price>9.99</price></item>"
    "<item sku=\"S-900\"><title>Monitor stand</title><quantity>1</quantity><price>39.00</price></item>"
    "</items><shipping method=\"standard\"><cost>4.90</cost><eta>2026-12-22</eta></shipping>"
    "<notes>Leave at the front desk; call on arrival.</notes><total>222.27</total></order>";
const char kOrderXPath[] = "/order/items/item[2]/price";
const char kSummary[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/order\"><summary id=\"{@id}\" items=\"{count(items/item)}\">"
    "<xsl:for-each select=\"items/item\"><line sku=\"{@sku}\"><xsl:value-of select=\"quantity * price\"/></line>"
    "</xsl:for-each><total><xsl:value-of select=\"total\"/></total></summary></xsl:template></xsl:stylesheet>";

xmlDoc* ParseDirect(const char* text) {
  return xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NODICT);
}

// The program of the file run n times over one input tuple that `fill` sets
// once; `score` reads the output into the checksum.
template <class Fill, class Score>
Result EngineXml(const char* file, uint64_t n, const Fill& fill, const Score& score) {
  BenchHost host;
  Ptr<CpxExpressionContext_Engine> context = ReadContext(&host, file);
  Ptr<CpxTuple> input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
  input->RemoveAllFields();
  fill(input);
  Ptr<qz::CpxTuplesList_OneTuple> inputs(new qz::CpxTuplesList_OneTuple(input));
  Result result;
  result.ns = MedianNsPerRow(n, [&] {
    int64_t checksum = 0;
    for (uint64_t i = 0; i < n; ++i) {
      Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(input);
      evaluator->Reset();
      evaluator->Execute(static_cast<int64_t>(i), inputs);
      checksum += score(evaluator->GetOutputTuples()->GetObjectByPos(0));
    }
    return checksum;
  }, result.checksum);
  context->ShutdownEvaluators();
  return result;
}

int64_t TextLength(PtrView<CpxTuple> out) {
  const char* text = nullptr;
  return qz::CpxTupleField_String::GetValue(out, 0, text) ? static_cast<int64_t>(std::strlen(text)) : -1;
}

// The limit: parse, then write every top node without declaration.
int64_t DirectRoundTrip(uint64_t n) {
  int64_t checksum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    xmlDoc* document = ParseDirect(kOrder);
    xmlBuffer* buffer = xmlBufferCreate();
    for (xmlNode* node = document->children; node != nullptr; node = node->next) xmlNodeDump(buffer, document, node, 0, 0);
    checksum += xmlBufferLength(buffer);
    xmlBufferFree(buffer);
    xmlFreeDoc(document);
  }
  return checksum;
}

// The limit: a compiled XPath context per evaluation, the first node's text.
int64_t DirectExtract(uint64_t n, xmlDoc* document) {
  int64_t checksum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    xmlXPathContext* context = xmlXPathNewContext(document);
    context->node = xmlDocGetRootElement(document);
    xmlXPathObject* result = xmlXPathEvalExpression(BAD_CAST kOrderXPath, context);
    if (result != nullptr && result->nodesetval != nullptr && result->nodesetval->nodeNr > 0) {
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
      checksum += xmlStrlen(text);
      xmlFree(text);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
  }
  return checksum;
}

// The limit: the stylesheet compiled from a copy and applied per evaluation.
int64_t DirectTransform(uint64_t n, xmlDoc* document, xmlDoc* stylesheet) {
  int64_t checksum = 0;
  for (uint64_t i = 0; i < n; ++i) {
    xsltStylesheet* compiled = xsltParseStylesheetDoc(xmlCopyDoc(stylesheet, 1));
    xmlDoc* result = xsltApplyStylesheet(compiled, document, nullptr);
    checksum += result != nullptr;
    xmlFreeDoc(result);
    xsltFreeStylesheet(compiled);
  }
  return checksum;
}

void XmlWorkloads(bool engineOnly) {
  const uint64_t n = 100000;
  const uint64_t transforms = 10000;
  xmlDoc* document = ParseDirect(kOrder);
  xmlDoc* stylesheet = ParseDirect(kSummary);
  const auto fillXml = [](const Ptr<CpxTuple>& t) {
    t->SetFieldValue(0u, kOrder);
    if (t->GetFieldsNumber() > 1) t->SetFieldValue(1u, kSummary);
  };
  const struct {
    const char* name;
    Result engine;
    std::function<int64_t()> limit;
    uint64_t rows;
  } workloads[] = {
      {"X1 round trip",
       EngineXml("xml_round_trip.xml", n, [](const Ptr<CpxTuple>& t) { t->SetFieldValue(0u, kOrder); }, TextLength),
       [&] { return DirectRoundTrip(n); }, n},
      {"X1 XmlExtractValue", EngineXml("xml_extract.xml", n, fillXml, TextLength),
       [&] { return DirectExtract(n, document); }, n},
      {"X1 XmlTransform",
       EngineXml("xml_transform.xml", transforms, fillXml,
                 [](PtrView<CpxTuple> out) { return int64_t(out->HasFieldValue(0)); }),
       [&] { return DirectTransform(transforms, document, stylesheet); }, transforms},
  };
  for (const auto& w : workloads) {
    Result limit;
    if (!engineOnly) limit.ns = MedianNsPerRow(w.rows, w.limit, limit.checksum);
    // Against the limit: the "/sqlite" column holds engine / libxml2 here.
    Print(w.name, "engine", w.engine, engineOnly ? w.engine : limit);
    if (!engineOnly) Print(w.name, "libxml2", limit, limit);
  }
  xmlFreeDoc(stylesheet);
  xmlFreeDoc(document);
}

}  // namespace

// S1 and S1L: the chain of eight operators of the file over the first 10^6
// rows (fields of the class) beside SQLite's WHERE and the hand loop, with
// ns per operator.
template <class Field, class Condition>
void Chain(const Rows& rows, bool engineOnly, const char* name, const char* file, const char* where,
           const Condition& condition) {
  const Rows first(std::min<uint64_t>(rows.Size(), 1000000));
  const Result sqlite = engineOnly ? Result() : SqliteCount(first, where);
  const Result engine = EngineCount<Field>(first, file);
  Print(name, "engine", engine, sqlite);
  Result loop;
  if (!engineOnly) {
    Print(name, "sqlite", sqlite, sqlite);
    loop = LoopCount(first, condition);
    Print(name, "loop", loop, sqlite);
  }
  std::printf("%-22s ns per operator: engine %.2f, sqlite %.2f, loop %.2f (goals: <= 15, engine <= 1.0x sqlite)\n",
              name, engine.ns / 8, sqlite.ns / 8, loop.ns / 8);
}

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ULL;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool engineOnly = argc > 3 && std::string(argv[3]) == "engine";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(std::max(0, sched_getcpu()), &one);
  sched_setaffinity(0, sizeof one, &one);
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);

  qz::StaticObjectManager::Initialize();
  qz::LogManager::Get().Initialize();
  qz_test::RegisterMemoryStorage();

  const Rows rows(n);
  std::printf("bench_expr: %llu rows, medians of 5 runs on one core\n", static_cast<unsigned long long>(n));
  std::printf("%-22s %-7s %10s %9s %12s %12s %18s\n", "workload", "impl", "ns/tuple", "/sqlite", "allocs/tuple",
              "bytes/group", "result");
  if (only.empty() || only == "w1") {
    const Result sqlite = engineOnly ? Result() : SqliteCount(rows, "a*2+b > 10");
    Print("W1 a*2+b > 10", "engine", EngineCount(rows, "filter.xml"), sqlite);
    if (!engineOnly) {
      Print("W1 a*2+b > 10", "sqlite", sqlite, sqlite);
      Print("W1 a*2+b > 10", "loop", LoopCount(rows, [](int a, int b) { return a * 2 + b > 10; }), sqlite);
    }
  }
  if (only.empty() || only == "s1") {
    Chain<CpxTupleField_Integer>(rows, engineOnly, "S1 8 integer ops", "integer_chain.xml",
                                 "max(abs(a*3+b-7) % 1000, b) / 2 < 250",
                                 [](int a, int b) { return std::max(std::abs(a * 3 + b - 7) % 1000, b) / 2 < 250; });
  }
  if (only.empty() || only == "s1l") {
    Chain<CpxTupleField_Long>(rows, engineOnly, "S1L 8 long ops", "long_chain.xml",
                              "max(abs(a*4294967311+b-7) % 1000, b) / 2 < 250", [](long long a, long long b) {
                                return std::max(std::llabs(a * 4294967311LL + b - 7) % 1000, b) / 2 < 250;
                              });
  }
  const struct {
    const char* name;
    const std::vector<int32_t>& groups;
    unsigned int count;
  } sums[] = {{"W2 SUM(v) 1,000 g", rows.g1k, 1000}, {"W2 SUM(v) 100,000 g", rows.g100k, 100000}};
  for (const auto& w : sums) {
    if (!only.empty() && only != "w2") break;
    const Result sqlite = engineOnly ? Result() : SqliteRunningSum(rows, w.groups);
    Print(w.name, "engine", EngineRunningSum(rows, w.groups, w.count), sqlite);
    if (!engineOnly) {
      Print(w.name, "sqlite", sqlite, sqlite);
      Print(w.name, "loop", LoopRunningSum(rows, w.groups, w.count), sqlite);
    }
  }
  if (only.empty() || only == "w2p") {
    // The limit: the same rows, no persistence.
    const uint64_t np = std::min<uint64_t>(n, 1000000);
    const Rows first(np);
    const Result limit = EngineRunningSum(first, first.g1k, 1000);
    std::printf("%-22s %-7s %10.2f %9s %12s %12s %18lld  (the /sqlite column: against this limit)\n",
                "W2P SUM(v) 1,000 g", "limit", limit.ns, "1.000x", "-", "-", static_cast<long long>(limit.checksum));
    for (unsigned int batchRows : {1000u, 1u}) {
      double records = 0;
      const Result persistent = EnginePersistentRunningSum(first, np, first.g1k, batchRows, records);
      char impl[32];
      std::snprintf(impl, sizeof impl, "batch %u", batchRows);
      std::printf("%-22s %-7s %10.2f %8.3fx %12s %12s %18lld  records/tuple %.3f\n", "W2P SUM(v) 1,000 g", impl,
                  persistent.ns, persistent.ns / limit.ns, "-", "-", static_cast<long long>(persistent.checksum),
                  records);
    }
  }
  if (only.empty() || only == "w3") {
    const uint64_t tuples = std::min<uint64_t>(n, 1000000);
    for (unsigned int distinct : {1000u, 100000u}) {
      const Result limit = LoopWindow(distinct, tuples);
      const std::string label = "W3 window " + std::to_string(distinct);
      Print(label.c_str(), "map", limit, limit);
      for (const char* type : {"Sum", "Min", "CountDistinct", "Avg", "StandardDeviation"}) {
        double records = 0;
        const bool floatResult = std::string(type) == "Avg" || std::string(type) == "StandardDeviation";
        const Result r = EngineWindow(type, floatResult, distinct, tuples, records);
        const std::string name = label + " " + type;
        Print(name.c_str(), "engine", r, limit);
        std::printf("%-22s records/tuple %.3f (goal: within 1.5x of the map)\n", name.c_str(), records);
      }
    }
    // MeanDeviation walks every value held at each execution, filling too:
    // its curve stops at 10^4 (10^5 takes minutes).
    for (const char* type : {"Median", "MeanDeviation"}) {
      for (unsigned int distinct : {100u, 1000u, 10000u, 100000u}) {
        if (distinct > 10000 && std::string(type) == "MeanDeviation") break;
        double records = 0;
        const uint64_t steps = std::max<uint64_t>(1000, std::min<uint64_t>(tuples, 200000000ULL / distinct / 10));
        const Result r = EngineWindow(type, true, distinct, steps, records);
        const std::string name = std::string("W3 ") + type + " " + std::to_string(distinct);
        Print(name.c_str(), "engine", r, r);
        std::printf("%-22s records/tuple %.3f\n", name.c_str(), records);
      }
    }
  }
  if (only.empty() || only == "b1") {
    for (unsigned int k : {1u, 8u, 64u}) {
      const Result loop = LoopNoops(rows, k);
      const std::string name = "B1 " + std::to_string(k) + " Noops";
      // Against the loop: the "/sqlite" column holds engine / loop here.
      Print(name.c_str(), "engine", EngineNoops(rows, k), loop);
      Print(name.c_str(), "loop", loop, loop);
    }
  }
  if (only.empty() || only == "b2") {
    const Result sqlite = engineOnly ? Result() : SqliteDefinedness(rows);
    Print("B2 definedness", "engine", EngineDefinedness(rows), sqlite);
    if (!engineOnly) {
      Print("B2 definedness", "sqlite", sqlite, sqlite);
      Print("B2 definedness", "loop", LoopDefinedness(rows), sqlite);
    }
  }
  if (only.empty() || only == "x1") XmlWorkloads(engineOnly);
  if (n == 10000000ULL) {
    std::printf("expected results: W1 4930000; W2 2475247500000 (1,000 g), 24997500000 (100,000 g)\n");
  }
  qz::LogManager::Get().Shutdown();
  qz::StaticObjectManager::Shutdown();
  return 0;
}
