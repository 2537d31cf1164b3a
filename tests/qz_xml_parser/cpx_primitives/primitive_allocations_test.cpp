// Checking a valid plan allocates nothing while tracing is off. The counter
// sees the shared allocator (QZMemoryFuncMalloc and QZMemoryFuncRealloc,
// which document objects use through their own operator new) and the global
// operator new: this binary replaces all three, passing every call on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "qz_malloc/qz_malloc.h"
#include "qz_xml_parser/cpx_primitive_joiner/cpx_primitive_joiner.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_primitive_window_control.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"
#include "qz_xml_parser/cpx_primitives/window_test_util.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_shared_allocations{0};  // those of the shared allocator alone

void Count() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void CountShared() {
  if (g_counting.load(std::memory_order_relaxed)) g_shared_allocations.fetch_add(1, std::memory_order_relaxed);
  Count();
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void* QZMemoryFuncMalloc(size_t size) {
  static const auto next = Next<void* (*)(size_t)>("QZMemoryFuncMalloc");
  CountShared();
  return next(size);
}

extern "C" void* QZMemoryFuncRealloc(void* block, size_t size) {
  static const auto next = Next<void* (*)(void*, size_t)>("QZMemoryFuncRealloc");
  CountShared();
  return next(block, size);
}

void* operator new(size_t size) {
  Count();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Not inlined: the compiler would take the free of a block from operator new
// for a mismatch.
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

using namespace qz_primitive_test;  // NOLINT

// Allocations made by the call.
template <class Call>
long AllocationsOf(Call&& call) {
  g_allocations.store(0);
  g_shared_allocations.store(0);
  g_counting.store(true);
  call();
  g_counting.store(false);
  return g_allocations.load();
}

// Each primitive of the list, checked once (so that log sites and the like
// are prepared), then checked again counting: nothing may be allocated.
template <class List>
void ExpectCheckingAllocatesNothing(const List& list) {
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    const Primitive& primitive = *list.GetObjectByPos(i);
    SCOPED_TRACE(primitive.GetName());
    primitive.EnsureValid();
    EXPECT_EQ(AllocationsOf([&] { primitive.EnsureValid(); }), 0);
  }
}

TEST(PrimitiveAllocations, TheCounterSeesEveryAllocator) {
  EXPECT_EQ(AllocationsOf([] {
              int* volatile block = new int(1);
              delete block;
            }),
            1);
  // The reallocation may call the allocation again inside the allocator.
  EXPECT_GE(AllocationsOf([] { QZMemoryFuncFree(QZMemoryFuncRealloc(QZMemoryFuncMalloc(8), 4000)); }), 2);
  // The libraries' document objects come from the shared allocator, through
  // calls the counter sees too.
  AllocationsOf([] { ReadPlan(PlanText("<Primitive Name=\"N\" xsi:type=\"NoopPrimitiveType\"/>")); });
  EXPECT_GT(g_shared_allocations.load(), 0);
}

TEST(PrimitiveAllocations, CheckingValidPrimitivesOfEveryKindAllocatesNothing) {
  const char* const ctx = "<ExpressionContext Name=\"expression_context\"><OutputTuples>";
  const std::string key = "<Key TupleDescriptorRef=\"In\"><FieldRef Name=\"Symbol\"/></Key>";
  const std::string one = Slots({"In"}, {"In"});
  const std::string primitives =
      "<Primitive Name=\"F\" xsi:type=\"FilterPrimitiveType\">" + one + "<GroupBy>" + key + "</GroupBy>" + ctx +
      "<TupleDescriptor Name=\"r\"><Field Name=\"B\" xsi:type=\"BooleanFieldType\"/></TupleDescriptor>"
      "</OutputTuples></ExpressionContext></Primitive>"
      "<Primitive Name=\"W\" xsi:type=\"SwitchPrimitiveType\">" + Slots({"In"}, {"In", "In"}) + ctx +
      "<TupleDescriptor Name=\"r\"><Field Name=\"I\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
      "</OutputTuples></ExpressionContext></Primitive>"
      "<Primitive Name=\"T\" xsi:type=\"TransformerPrimitiveType\" HasAggregators=\"true\" "
      "HasStatefulOperators=\"true\" ConsumeNegativeTuples=\"true\">" + Slots({"In"}, {"Other"}) + "<GroupBy>" + key +
      "</GroupBy><ExpressionContext Name=\"expression_context\"/></Primitive>"
      "<Primitive Name=\"N\" xsi:type=\"NoopPrimitiveType\">" + one + "</Primitive>"
      "<Primitive Name=\"O\" xsi:type=\"OrderByPrimitiveType\">" + one + "<OrderBy>" + key + "</OrderBy></Primitive>"
      "<Primitive Name=\"r1\" xsi:type=\"RateLimiterByTimePrimitiveType\" IntervalSize=\"1\">" + one + "<GroupBy>" +
      key + "</GroupBy></Primitive>"
      "<Primitive Name=\"r2\" xsi:type=\"RateLimiterByRowsPrimitiveType\" IntervalSize=\"1\">" + one + "</Primitive>"
      "<Primitive Name=\"s1\" xsi:type=\"RateStabilizerByTimePrimitiveType\" IntervalSize=\"1\">" + one +
      "</Primitive>"
      "<Primitive Name=\"s2\" xsi:type=\"RateStabilizerByRowsPrimitiveType\" IntervalSize=\"1\">" + one +
      "</Primitive>"
      "<Primitive Name=\"in1\" xsi:type=\"StreamPrimitiveType\" StreamRef=\"S\" StreamUsage=\"Input\">" + one +
      "</Primitive>"
      "<Primitive Name=\"y\" xsi:type=\"SynchronizerPrimitiveType\">" + Slots({"In", "Other"}, {"In", "Other"}) +
      "</Primitive>"
      "<Primitive Name=\"d1\" xsi:type=\"TimeDelayByTimePrimitiveType\" DelaySize=\"1\">" + one + "</Primitive>"
      "<Primitive Name=\"d2\" xsi:type=\"TimeDelayByRowsPrimitiveType\" DelaySize=\"1\">" + one + "</Primitive>"
      "<Primitive Name=\"d3\" xsi:type=\"TimeDelayByFieldPrimitiveType\" DelayField=\"Wait\">" + one +
      "</Primitive>";
  qz::Ptr<Program> program = ReadPlan(PlanText(primitives));
  const auto& list = Qp(program)->GetConstPrimitives();
  ASSERT_EQ(list.GetSize(), 14u);
  ExpectCheckingAllocatesNothing(list);
}

// The window family: windows of every interval kind (grouped and indexed,
// but for the by-field one), a joiner with a default and a per-slot context holding a
// query, a deleter whose condition holds a query.
TEST(PrimitiveAllocations, CheckingValidWindowsJoinersAndDeletersAllocatesNothing) {
  using namespace qz_window_test;  // NOLINT
  const std::string indexes = "<Indexes>" + IndexXml("BySymbol", KeyXml("L", "Symbol")) + "</Indexes>";
  const std::string intervals[] = {
      IntervalXml("DynamicView"),
      "<Interval xsi:type=\"SlidingByRowsWindowIntervalType\" IntervalSize=\"5\" Sorted=\"true\">" +
          KeyXml("L", "Size") + "</Interval>",
      IntervalXml("SlidingByTime", "IntervalSize=\"5\""),
      IntervalXml("FixedByTime", "IntervalSize=\"5\" IntervalStart=\"2\""),
      IntervalXml("FixedByRows", "IntervalSize=\"5\""),
      IntervalXml("SlidingByTimeByRows", "IntervalSize=\"5\" RowsSize=\"2\""),
  };
  std::string primitives;
  for (size_t i = 0; i < std::size(intervals); ++i) {
    std::string name("W");
    name += std::to_string(i);
    primitives += WindowXml(name, "L", "<GroupBy>" + KeyXml("L", "Symbol") + "</GroupBy>" + intervals[i] + indexes);
  }
  primitives += WindowXml("WR", "R",
                          IntervalXml("DynamicView") + "<Indexes>" + IndexXml("ByKey", KeyXml("R", "Symbol")) +
                              "</Indexes>");
  primitives += WindowXml("WF", "In", "<Interval xsi:type=\"SlidingByFieldIntervalType\" IntervalField=\"Wait\"/>");
  primitives +=
      "<Primitive Name=\"J\" xsi:type=\"JoinerPrimitiveType\"><InputSlots>"
      "<Slot Name=\"a\" TupleDescriptorRef=\"L\" WindowRef=\"W0\"/><Slot Name=\"b\" TupleDescriptorRef=\"R\" "
      "WindowRef=\"WR\" WindowType=\"Outer\"/></InputSlots><OutputSlots><Slot Name=\"o\" "
      "TupleDescriptorRef=\"J5\"/></OutputSlots><ConditionExpressionContexts><ExpressionContext Name=\"d\"/>"
      "<ExpressionContext Name=\"c\" SlotRef=\"a\"><IndexQueries><IndexQuery SlotRef=\"b\" IndexRef=\"bykey\">" +
      KeyXml("L", "Symbol") +
      "</IndexQuery></IndexQueries></ExpressionContext></ConditionExpressionContexts></Primitive>"
      "<Primitive Name=\"D\" xsi:type=\"WindowDeleterPrimitiveType\" WindowRef=\"w2\"><InputSlots><Slot "
      "Name=\"i\" TupleDescriptorRef=\"L\"/></InputSlots><ExpressionContext Name=\"c\"><IndexQuery "
      "IndexRef=\"BySymbol\">" +
      KeyXml("L", "Symbol") + "</IndexQuery></ExpressionContext></Primitive>";
  Plan plan(primitives);
  const auto& list = plan.Qp()->GetConstPrimitives();
  ASSERT_EQ(list.GetSize(), std::size(intervals) + 4);
  ExpectCheckingAllocatesNothing(list);
}

// The projector (with a map from no input field) and the shredder with its
// XML context.
TEST(PrimitiveAllocations, CheckingValidProjectorsAndShreddersAllocatesNothing) {
  const std::string text = ShredderPlanText(
      "<Primitive Name=\"R\" xsi:type=\"ProjectorPrimitiveType\">" +
      Slots({"In"}, {"Out"}) +
      "<FieldMapList><FieldMap InputTupleFieldRef=\"Id\" OutputTupleFieldRef=\"Id\"/>"
      "<FieldMap OutputTupleFieldRef=\"Item\"/></FieldMapList></Primitive>"
      "<Primitive Name=\"S\" xsi:type=\"ShredderPrimitiveType\" ProduceNegativeTuples=\"true\" "
      "OutputReset=\"true\">" +
      Slots({"In"}, {"Out"}) +
      "<ShredderContext xsi:type=\"XmlShredderContextType\"><FieldRef>Doc</FieldRef><XPath>/a</XPath>"
      "</ShredderContext><ExpressionContext Name=\"expression_context\"/></Primitive>");
  qz::Ptr<Program> program = ReadPlan(text);
  const auto& list = Qp(program)->GetConstPrimitives();
  ASSERT_EQ(list.GetSize(), 2u);
  ExpectCheckingAllocatesNothing(list);
}

}  // namespace

namespace {

TEST(PrimitiveAllocations, CheckingValidRemoteProcedureAndDatabaseJoinersAllocatesNothing) {
  const std::string parameters =
      "<InputParameters><InputParameter Name=\"id\" TupleFieldRef=\"id\"/></InputParameters>";
  const std::string text = ShredderPlanText(
      "<Primitive Name=\"R\" xsi:type=\"RpcJoinerPrimitiveType\" ServiceName=\"s\" Synchronous=\"true\">" +
      Slots({"In"}, {"In"}) + parameters +
      "</Primitive>"
      "<Primitive Name=\"D\" xsi:type=\"DBJoinerPrimitiveType\" ServiceName=\"s\">" +
      Slots({"In"}, {}) + parameters +
      "<SQLStatement><SQLChunks><SQLChunk xsi:type=\"TextDBJoinerSQLChunkType\" Text=\"SELECT 1 WHERE id = \"/>"
      "<SQLChunk xsi:type=\"FieldBindVarDBJoinerSQLChunkType\" VarName=\"v\" FieldRef=\"ID\"/>"
      "</SQLChunks></SQLStatement></Primitive>");
  qz::Ptr<Program> program = ReadPlan(text);
  const auto& list = Qp(program)->GetConstPrimitives();
  ASSERT_EQ(list.GetSize(), 2u);
  ExpectCheckingAllocatesNothing(list);
}

}  // namespace
