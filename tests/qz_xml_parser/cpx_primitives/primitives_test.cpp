// The stream primitive kinds: their registrations, the validity rules with
// the whole message chain, interval and delay sizes, graph labels, the
// tuple-descriptor getters, shared children of copies, the stream and
// synchronizer accessors, and tracing of a failing read.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_manager.h"
#include "qz_xml_parser/cpx_primitive_filter/cpx_primitive_filter.h"
#include "qz_xml_parser/cpx_primitive_noop/cpx_primitive_noop.h"
#include "qz_xml_parser/cpx_primitive_orderby/cpx_primitive_orderby.h"
#include "qz_xml_parser/cpx_primitive_rate_limiter/cpx_primitive_rate_limiter.h"
#include "qz_xml_parser/cpx_primitive_rate_stabilizer/cpx_primitive_rate_stabilizer.h"
#include "qz_xml_parser/cpx_primitive_stream/cpx_primitive_stream.h"
#include "qz_xml_parser/cpx_primitive_switch/cpx_primitive_switch.h"
#include "qz_xml_parser/cpx_primitive_synchronizer/cpx_primitive_synchronizer.h"
#include "qz_xml_parser/cpx_primitive_time_delay/cpx_primitive_time_delay.h"
#include "qz_xml_parser/cpx_primitive_transformer/cpx_primitive_transformer.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace {

using namespace qz_primitive_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using Filter = qz::CpxPrimitive_Filter<QpTypes>;
using Switch = qz::CpxPrimitive_Switch<QpTypes>;
using Transformer = qz::CpxPrimitive_Transformer<QpTypes>;
using Noop = qz::CpxPrimitive_Noop<QpTypes>;
using OrderBy = qz::CpxPrimitive_OrderBy<QpTypes>;
using LimiterByTime = qz::CpxPrimitive_RateLimiterByTime<QpTypes>;
using LimiterByRows = qz::CpxPrimitive_RateLimiterByRows<QpTypes>;
using StabilizerByTime = qz::CpxPrimitive_RateStabilizerByTime<QpTypes>;
using StabilizerByRows = qz::CpxPrimitive_RateStabilizerByRows<QpTypes>;
using Stream = qz::CpxPrimitive_Stream<QpTypes>;
using Synchronizer = qz::CpxPrimitive_Synchronizer<QpTypes>;
using DelayByTime = qz::CpxPrimitive_TimeDelayByTime<QpTypes>;
using DelayByRows = qz::CpxPrimitive_TimeDelayByRows<QpTypes>;
using DelayByField = qz::CpxPrimitive_TimeDelayByField<QpTypes>;

const char kNs[] = "http://www.velmor.com/cpx/2004/03/";

std::string Open(const std::string& name, const std::string& type, const std::string& attributes = "") {
  return "<Primitive Name=\"" + name + "\" xsi:type=\"" + type + "\"" + (attributes.empty() ? "" : " ") + attributes +
         ">";
}

const char kBoolResult[] = "<TupleDescriptor Name=\"r\"><Field Name=\"B\" xsi:type=\"BooleanFieldType\"/></TupleDescriptor>";
const char kIntResult[] = "<TupleDescriptor Name=\"r\"><Field Name=\"I\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>";
const char kEmptyContext[] = "<ExpressionContext Name=\"expression_context\"/>";
const char kKeyOnIn[] = "<GroupBy><Key TupleDescriptorRef=\"In\"><FieldRef Name=\"Symbol\"/></Key></GroupBy>";
const char kKeyOnOther[] = "<GroupBy><Key TupleDescriptorRef=\"Other\"><FieldRef Name=\"N\"/></Key></GroupBy>";

// The primitive of a one-primitive plan, with the plan kept alive.
struct OnePrimitive {
  Ptr<Program> program;
  PtrView<Primitive> primitive;
  explicit OnePrimitive(const std::string& xml) : program(ReadPlan(PlanText(xml))) {
    primitive = Qp(program)->GetConstPrimitives().GetObjectByPos(0);
  }
};

// ---- Registrations

template <class Kind>
bool IsKind(const Primitive* primitive) {
  return dynamic_cast<const Kind*>(primitive) != nullptr;
}

TEST(PrimitiveKinds, EachKindIsMadeByTheRegistryUnderItsType) {
  struct Row {
    qz::XmlQName type;
    const char* local;
    bool (*isKind)(const Primitive*);
  };
  const Row rows[] = {
      {Noop::GetNoopType(), "NoopPrimitiveType", &IsKind<Noop>},
      {Filter::GetFilterType(), "FilterPrimitiveType", &IsKind<Filter>},
      {OrderBy::GetOrderByType(), "OrderByPrimitiveType", &IsKind<OrderBy>},
      {LimiterByTime::GetRateLimiterType(), "RateLimiterByTimePrimitiveType",
       &IsKind<LimiterByTime>},
      {LimiterByRows::GetRateLimiterType(), "RateLimiterByRowsPrimitiveType",
       &IsKind<LimiterByRows>},
      {StabilizerByTime::GetRateStabilizerType(), "RateStabilizerByTimePrimitiveType",
       &IsKind<StabilizerByTime>},
      {StabilizerByRows::GetRateStabilizerType(), "RateStabilizerByRowsPrimitiveType",
       &IsKind<StabilizerByRows>},
      {Stream::GetStreamType(), "StreamPrimitiveType", &IsKind<Stream>},
      {Switch::GetSwitchType(), "SwitchPrimitiveType", &IsKind<Switch>},
      {Synchronizer::GetSynchronizerType(), "SynchronizerPrimitiveType", &IsKind<Synchronizer>},
      {DelayByTime::GetTimeDelayType(), "TimeDelayByTimePrimitiveType", &IsKind<DelayByTime>},
      {DelayByRows::GetTimeDelayType(), "TimeDelayByRowsPrimitiveType", &IsKind<DelayByRows>},
      {DelayByField::GetTimeDelayType(), "TimeDelayByFieldPrimitiveType",
       &IsKind<DelayByField>},
      {Transformer::GetTransformerType(), "TransformerPrimitiveType", &IsKind<Transformer>},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.local);
    EXPECT_EQ(row.type.GetLocalName(), row.local);
    EXPECT_EQ(row.type.GetNsUri(), kNs);
    EXPECT_EQ(row.type.GetPrefix(), "");
    Ptr<Primitive> made = Primitive::CreateFromFactory("p", qz::Alias<QueryProcessor>(), row.type);
    ASSERT_TRUE(made.Get() != nullptr);
    EXPECT_TRUE(row.isKind(made.Get()));
    EXPECT_EQ(made->GetXsiType().GetLocalName(), row.local);
    EXPECT_EQ(made->GetName(), "p");
  }
  EXPECT_EQ(Filter::GetGroupByName().GetLocalName(), "GroupBy");
  EXPECT_EQ(OrderBy::GetOrderByName().GetLocalName(), "OrderBy");
  EXPECT_EQ(LimiterByRows::GetGroupByName().GetNsUri(), kNs);
}

// ---- Validity: the whole chain, innermost first, the kind's message last

TEST(PrimitiveValidity, EachKindReportsItsFirstFailingRuleWithTheWholeChain) {
  struct Row {
    const char* what;
    std::string xml;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::string ns = kNs;
  const std::vector<Row> rows = {
      {"filter computing an integer",
       Open("F", "FilterPrimitiveType") + Slots({"In"}, {"In"}) + Context(kIntResult) + "</Primitive>",
       {"2212 Incorrect type(s) of expression context's output tuples fields (expected: Boolean Field Type, actual: "
        "IntegerFieldType {" + ns + "}).",
        "2202 Filter Primitive 'ws1/P/Q/F' is not valid."},
       {}},
      {"filter with two inputs",
       Open("F", "FilterPrimitiveType") + Slots({"In", "In"}, {"Other"}) + kEmptyContext + "</Primitive>",
       {"2207 Primitive 'ws1/P/Q/F' has incorrect number of input tuples (expected: 1, actual: 2).",
        "2202 Filter Primitive 'ws1/P/Q/F' is not valid."},
       {{"ExpectedNumber", "1"}, {"ActualNumber", "2"}}},
      {"switch selecting by a boolean",
       Open("W", "SwitchPrimitiveType") + Slots({"In"}, {"In", "In"}) + Context(kBoolResult) + "</Primitive>",
       {"2212 Incorrect type(s) of expression context's output tuples fields (expected: Integer Field Type, actual: "
        "BooleanFieldType {" + ns + "}).",
        "2202 Switch Primitive 'ws1/P/Q/W' is not valid."},
       {}},
      {"switch with an output of another tuple",
       Open("W", "SwitchPrimitiveType") + Slots({"In"}, {"In", "Other"}) + Context(kIntResult) + "</Primitive>",
       {"2213 Primitive's 'W' input tuple(s) do not match output tuple(s).",
        "2202 Switch Primitive 'ws1/P/Q/W' is not valid."},
       {}},
      {"transformer with aggregators and no state",
       Open("T", "TransformerPrimitiveType", "HasAggregators=\"true\"") + Slots({"In"}, {"Other"}) + kEmptyContext +
           "</Primitive>",
       {"2245 Aggregator does not have Stateful attribute.", "2202 Transformer Primitive 'ws1/P/Q/T' is not valid."},
       {}},
      {"transformer with state and no negative tuples",
       Open("T", "TransformerPrimitiveType", "HasAggregators=\"true\" HasStatefulOperators=\"true\"") +
           Slots({"In"}, {"Other"}) + kEmptyContext + "</Primitive>",
       {"2236 The Negative Tuple configuration is invalid.", "2202 Transformer Primitive 'ws1/P/Q/T' is not valid."},
       {}},
      {"transformer grouping without state",
       Open("T", "TransformerPrimitiveType") + Slots({"In"}, {"Other"}) + kKeyOnIn + kEmptyContext + "</Primitive>",
       {"2246 Projection with GROUP BY is meaningless.", "2202 Transformer Primitive 'ws1/P/Q/T' is not valid."},
       {}},
      {"transformer whose output slot is not the context's output",
       Open("T", "TransformerPrimitiveType") + Slots({"In"}, {"Other"}) + Context(kBoolResult) + "</Primitive>",
       {"2215 Primitive's output tuple(s) do not match expression context output tuple(s).",
        "2202 Transformer Primitive 'ws1/P/Q/T' is not valid."},
       {}},
      {"no-op between two tuples",
       Open("N", "NoopPrimitiveType") + Slots({"In"}, {"Other"}) + "</Primitive>",
       {"2213 Primitive's 'N' input tuple(s) do not match output tuple(s).",
        "2202 Noop Primitive 'ws1/P/Q/N' is not valid."},
       {}},
      {"order-by with an empty key",
       Open("O", "OrderByPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>",
       {"2230 OrderBy Key is empty in primitive 'O'.", "2202 OrderBy Primitive 'ws1/P/Q/O' is not valid."},
       {}},
      {"order-by keyed on another tuple",
       Open("O", "OrderByPrimitiveType") + Slots({"In"}, {"In"}) +
           "<OrderBy><Key TupleDescriptorRef=\"Other\"><FieldRef Name=\"N\"/></Key></OrderBy></Primitive>",
       {"2231 OrderBy Key does not match primitive's input tuple in primitive 'O'.",
        "2202 OrderBy Primitive 'ws1/P/Q/O' is not valid."},
       {}},
      {"rate limiter grouping on another tuple",
       Open("r", "RateLimiterByRowsPrimitiveType", "IntervalSize=\"10\"") + Slots({"In"}, {"In"}) + kKeyOnOther +
           "</Primitive>",
       {"2216 GroupBy Key does not match primitive's input tuple.",
        "2202 Rate Limiter Primitive 'ws1/P/Q/r' is not valid."},
       {}},
      {"rate stabilizer with two outputs and size 0",
       Open("s", "RateStabilizerByRowsPrimitiveType", "IntervalSize=\"0\"") + Slots({"In"}, {"In", "In"}) +
           "</Primitive>",
       {"2208 Incorrect number primitive's output tuples (expected: 1, actual: 2).",
        "2202 Rate Stabilizer Primitive 'ws1/P/Q/s' is not valid."},
       {{"PrimitiveName", "<missing>"}}},
      {"input stream without maximum delay",
       Open("in1", "StreamPrimitiveType", "StreamRef=\"Z\" StreamUsage=\"Input\"") + Slots({"In"}, {"In"}) +
           "</Primitive>",
       {"2244 MaxDelay value of zero is illegal on stream 'Z'", "2202 Stream Primitive 'ws1/P/Q/in1' is not valid."},
       {{"StreamName", "Z"}, {"PrimitiveName", "ws1/P/Q/in1"}}},
      {"input stream stamped by the server with an out-of-order delay",
       Open("in1", "StreamPrimitiveType", "StreamRef=\"T\" StreamUsage=\"Input\"") + Slots({"In"}, {"In"}) +
           "</Primitive>",
       {"2247 Max Delay is illegal if Set Server Timestamp is specified.",
        "2202 Stream Primitive 'ws1/P/Q/in1' is not valid."},
       {{"StreamName", "T"}, {"PrimitiveName", "ws1/P/Q/in1"}}},
      {"stream whose slots carry another tuple",
       Open("out1", "StreamPrimitiveType", "StreamRef=\"S\"") + Slots({"Other"}, {"Other"}) + "</Primitive>",
       {"2221 Module stream tuples do not match primitive input tuples.",
        "2202 Stream Primitive 'ws1/P/Q/out1' is not valid."},
       {}},
      {"synchronizer of three inputs and two outputs",
       Open("y", "SynchronizerPrimitiveType") + Slots({"In", "Other", "Int"}, {"In", "Other"}) + "</Primitive>",
       {"2208 Incorrect number primitive's output tuples (expected: 3, actual: 2).",
        "2202 Synchronizer Primitive 'ws1/P/Q/y' is not valid."},
       {}},
      {"synchronizer with swapped outputs",
       Open("y", "SynchronizerPrimitiveType") + Slots({"In", "Other"}, {"Other", "In"}) + "</Primitive>",
       {"2213 Primitive's 'y' input tuple(s) do not match output tuple(s).",
        "2202 Synchronizer Primitive 'ws1/P/Q/y' is not valid."},
       {}},
      {"delay by a long field",
       Open("d", "TimeDelayByFieldPrimitiveType", "DelayField=\"Size\"") + Slots({"In"}, {"In"}) + "</Primitive>",
       {"2242 Invalid field name 'Size' specified in primitive d.",
        "2202 TimeDelayer Primitive 'ws1/P/Q/d' is not valid."},
       {{"ExpectedType", "6"}, {"GotType", "2"}, {"PrimitiveName", "d"}}},
      {"delay by a field the input lacks",
       Open("d", "TimeDelayByFieldPrimitiveType", "DelayField=\"Nope\"") + Slots({"In"}, {"In"}) + "</Primitive>",
       {"2242 Invalid field name 'Nope' specified in primitive d.",
        "2202 TimeDelayer Primitive 'ws1/P/Q/d' is not valid."},
       {{"ExpectedType", "<missing>"}, {"GotType", "<missing>"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OnePrimitive plan(row.xml);
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.primitive->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) {
      EXPECT_EQ(qz_test::ValueOf(e.GetMessageList()->front(), name), value) << name;
    }
  }
}

TEST(PrimitiveValidity, ValidPrimitivesOfEveryKindPass) {
  const std::string valid[] = {
      Open("F", "FilterPrimitiveType") + Slots({"In"}, {"In"}) + kKeyOnIn + Context(kBoolResult) + "</Primitive>",
      Open("W", "SwitchPrimitiveType") + Slots({"In"}, {}) + Context(kIntResult) + "</Primitive>",
      Open("T", "TransformerPrimitiveType", "HasStatefulOperators=\"true\"") + Slots({"In"}, {"Other"}) + kKeyOnIn +
          kEmptyContext + "</Primitive>",
      Open("T", "TransformerPrimitiveType",
           "HasAggregators=\"true\" HasStatefulOperators=\"true\" ConsumeNegativeTuples=\"true\"") +
          Slots({"In"}, {"Other"}) + kEmptyContext + "</Primitive>",
      Open("N", "NoopPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>",
      Open("O", "OrderByPrimitiveType") + Slots({"In"}, {"In"}) +
          "<OrderBy><Key TupleDescriptorRef=\"In\"><FieldRef Name=\"Size\" Order=\"DESC\"/></Key></OrderBy>"
          "</Primitive>",
      Open("r", "RateLimiterByTimePrimitiveType", "IntervalSize=\"1\"") + Slots({"In"}, {"In"}) + kKeyOnIn +
          "</Primitive>",
      Open("s", "RateStabilizerByTimePrimitiveType", "IntervalSize=\"5\" IntervalStart=\"3\"") +
          Slots({"In"}, {"In"}) + "</Primitive>",
      Open("in1", "StreamPrimitiveType", "StreamRef=\"S\" StreamUsage=\"Input\"") + Slots({"In"}, {"In"}) +
          "</Primitive>",
      Open("z", "StreamPrimitiveType", "StreamRef=\"Z\"") + Slots({"In"}, {"In"}) + "</Primitive>",
      Open("y", "SynchronizerPrimitiveType") + "</Primitive>",
      Open("y", "SynchronizerPrimitiveType") + Slots({"In", "Other"}, {"In", "Other"}) + "</Primitive>",
      Open("d", "TimeDelayByRowsPrimitiveType", "DelaySize=\"1\"") + Slots({"In"}, {"In"}) + "</Primitive>",
      Open("d", "TimeDelayByFieldPrimitiveType", "DelayField=\"wait\"") + Slots({"In"}, {"In"}) + "</Primitive>",
  };
  for (const std::string& xml : valid) {
    SCOPED_TRACE(xml);
    OnePrimitive plan(xml);
    EXPECT_EQ(qz_test::FailureOf([&] { plan.primitive->EnsureValid(); }), "no failure");
  }
}

// A failure of the base check (here: a slot without descriptor) passes
// through the base's message before the kind's.
TEST(PrimitiveValidity, BaseCheckFailuresEndWithTheKindsMessage) {
  OnePrimitive plan(Open("N", "NoopPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>");
  plan.primitive->GetInputSlot(0u)->SetSlotTupleDescriptor(PtrView<const qz::CpxTupleDescriptor_Basic>());
  const qz::ExceptionType e = qz_test::Thrown([&] { plan.primitive->EnsureValid(); });
  const std::vector<std::string> chain = Chain(e);
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain.front(), "2203 Tuple Descriptor is not specified.");
  EXPECT_EQ(chain[chain.size() - 2], "2202 Primitive 'ws1/P/Q/N' is not valid.");
  EXPECT_EQ(chain.back(), "2202 Noop Primitive 'ws1/P/Q/N' is not valid.");
}

// ---- Sizes of the rate limiters, rate stabilizers and time delays

// A primitive of the same kind, built in memory beside the one read: the
// same slots, no size given.
Ptr<Primitive> BuiltLike(const Primitive& read) {
  Ptr<Primitive> made = Primitive::CreateFromFactory("m", qz::Alias<QueryProcessor>(read.GetParent()), read.GetXsiType());
  made->SetInputSlots(read.GetConstInputSlots());
  made->SetOutputSlots(read.GetConstOutputSlots());
  return made;
}

TEST(PrimitiveSizes, AbsentSizesReadAsGivenZerosAndBigOnesWrapOrFail) {
  struct Row {
    const char* type;
    const char* attribute;  // null: absent
    const char* failure;    // the first message of the check; "" when it passes
  };
  const Row rows[] = {
      {"RateLimiterByTimePrimitiveType", nullptr,
       "2250 '0' is not a valid rate limiter interval size. The value must be greater than zero."},
      {"RateLimiterByTimePrimitiveType", "IntervalSize=\"9223372036854775808\"",
       "2250 '-9223372036854775808' is not a valid rate limiter interval size. The value must be greater than zero."},
      {"RateLimiterByTimePrimitiveType", "IntervalSize=\"18446744073709551615\"",
       "2250 '-1' is not a valid rate limiter interval size. The value must be greater than zero."},
      {"RateLimiterByTimePrimitiveType", "IntervalSize=\"9223372036854775807\"", ""},
      {"RateLimiterByRowsPrimitiveType", "IntervalSize=\"4294967295\"", ""},
      {"RateLimiterByRowsPrimitiveType", "IntervalSize=\"0\"",
       "2250 '0' is not a valid rate limiter interval size. The value must be greater than zero."},
      {"RateStabilizerByTimePrimitiveType", nullptr,
       "2249 '0' is not a valid rate stabilizer interval size. The value must be greater than zero."},
      {"RateStabilizerByRowsPrimitiveType", "IntervalSize=\"1\"", ""},
      {"TimeDelayByTimePrimitiveType", nullptr,
       "2251 '0' is not a valid time delay size. The value must be greater than zero."},
      {"TimeDelayByTimePrimitiveType", "DelaySize=\"9223372036854775808\"",
       "2251 '-9223372036854775808' is not a valid time delay size. The value must be greater than zero."},
      {"TimeDelayByRowsPrimitiveType", "DelaySize=\"1\"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + (row.attribute ? row.attribute : "(absent)"));
    OnePrimitive plan(Open("p", row.type, row.attribute ? row.attribute : "") + Slots({"In"}, {"In"}) + "</Primitive>");
    if (*row.failure == '\0') {
      EXPECT_EQ(qz_test::FailureOf([&] { plan.primitive->EnsureValid(); }), "no failure");
    } else {
      const qz::ExceptionType e = qz_test::Thrown([&] { plan.primitive->EnsureValid(); });
      EXPECT_EQ(Chain(e).front(), row.failure);
    }
  }
}

TEST(PrimitiveSizes, RowCountsAboveThirtyTwoBitsAreAttributeErrors) {
  for (const char* xml : {"<Primitive Name=\"p\" xsi:type=\"RateLimiterByRowsPrimitiveType\" IntervalSize=\"4294967296\"/>",
                          "<Primitive Name=\"p\" xsi:type=\"RateStabilizerByRowsPrimitiveType\" IntervalSize=\"-1\"/>",
                          "<Primitive Name=\"p\" xsi:type=\"TimeDelayByRowsPrimitiveType\" DelaySize=\"4294967296\"/>"}) {
    SCOPED_TRACE(xml);
    const qz::ExceptionType e = qz_test::Thrown([&] { ReadPlan(PlanText(xml)); });
    EXPECT_EQ(Chain(e).back(), "Invalid element attribute value");
  }
}

TEST(PrimitiveSizes, SizesNeverGivenInMemoryAreNotSpecified) {
  {
    OnePrimitive plan(Open("r", "RateLimiterByTimePrimitiveType", "IntervalSize=\"5\"") + Slots({"In"}, {"In"}) +
                      "</Primitive>");
    Ptr<Primitive> made = BuiltLike(*plan.primitive);
    auto* limiter = dynamic_cast<LimiterByTime*>(made.Get());
    ASSERT_TRUE(limiter != nullptr);
    EXPECT_EQ(Chain(qz_test::Thrown([&] { made->EnsureValid(); })),
              (std::vector<std::string>{"2203 Interval Size is not specified.",
                                        "2202 Rate Limiter Primitive 'ws1/P/Q/m' is not valid."}));
    limiter->SetIntervalSize(0);
    EXPECT_EQ(Chain(qz_test::Thrown([&] { made->EnsureValid(); })).front(),
              "2250 '0' is not a valid rate limiter interval size. The value must be greater than zero.");
    limiter->SetIntervalSize(1);
    made->EnsureValid();
  }
  {
    OnePrimitive plan(Open("d", "TimeDelayByTimePrimitiveType", "DelaySize=\"5\"") + Slots({"In"}, {"In"}) +
                      "</Primitive>");
    Ptr<Primitive> made = BuiltLike(*plan.primitive);
    auto* delay = dynamic_cast<DelayByTime*>(made.Get());
    ASSERT_TRUE(delay != nullptr);
    EXPECT_EQ(Chain(qz_test::Thrown([&] { made->EnsureValid(); })),
              (std::vector<std::string>{"2203 Delay is not specified.",
                                        "2202 TimeDelayer Primitive 'ws1/P/Q/m' is not valid."}));
    delay->SetDelaySize(-1);
    EXPECT_EQ(Chain(qz_test::Thrown([&] { made->EnsureValid(); })).front(),
              "2251 '-1' is not a valid time delay size. The value must be greater than zero.");
    // A copy keeps the size given.
    Ptr<Primitive> copy(new DelayByTime(*delay));
    EXPECT_EQ(Chain(qz_test::Thrown([&] { copy->EnsureValid(); })).front(),
              "2251 '-1' is not a valid time delay size. The value must be greater than zero.");
  }
}

// Threads that check primitives of their own at once share only the log
// sites: each gets its own whole chain.
TEST(PrimitiveValidity, ThreadsCheckingAtOnceEachGetTheirChain) {
  const std::string xml = Open("W", "SwitchPrimitiveType") + Slots({"In"}, {"In"}) +
                          Context("<TupleDescriptor Name=\"r\"/>") + "</Primitive>";
  const std::vector<std::string> expected = {
      "2211 Incorrect number of expression context's output tuples fields (expected: 1, actual: 0).",
      "2202 Switch Primitive 'ws1/P/Q/W' is not valid."};
  std::vector<OnePrimitive> plans;
  for (int i = 0; i < 8; ++i) plans.emplace_back(xml);
  std::vector<std::vector<std::string>> chains(plans.size());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < plans.size(); ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(plans.size())) std::this_thread::yield();
      try {
        plans[i].primitive->EnsureValid();
      } catch (const qz::ExceptionType& e) {
        chains[i] = Chain(e);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& chain : chains) EXPECT_EQ(chain, expected);
}

// ---- Graph labels

TEST(PrimitiveLabels, NameThenDotLineBreaksAndTheKindsShape) {
  struct Row {
    std::string xml;
    const char* label;
    const char* attributes;
  };
  const std::vector<Row> rows = {
      {Open("T1", "TransformerPrimitiveType", "HasAggregators=\"true\" HasStatefulOperators=\"true\"") +
           Slots({"In"}, {"Other"}) + kKeyOnIn + kEmptyContext + "</Primitive>",
       "T1\\nGrouped Aggregator", "shape=box"},
      {Open("T1", "TransformerPrimitiveType", "HasAggregators=\"true\"") + kEmptyContext + "</Primitive>",
       "T1\\nAggregator", "shape=box"},
      {Open("T1", "TransformerPrimitiveType", "HasStatefulOperators=\"true\"") + kEmptyContext + "</Primitive>",
       "T1\\nStateful", "shape=box"},
      {Open("T1", "TransformerPrimitiveType", "HasStatefulOperators=\"true\"") + Slots({"In"}, {}) + kKeyOnIn +
           kEmptyContext + "</Primitive>",
       "T1\\nGrouped Stateful", "shape=box"},
      {Open("T1", "TransformerPrimitiveType") + kEmptyContext + "</Primitive>", "T1", "shape=box"},
      {Open("r1", "RateLimiterByTimePrimitiveType", "IntervalSize=\"1000000\"") + "</Primitive>", "r1\\nTime=1000000",
       "shape=hexagon"},
      {Open("r2", "RateLimiterByRowsPrimitiveType", "IntervalSize=\"10\"") + "</Primitive>", "r2\\nRows=10",
       "shape=hexagon"},
      {Open("s1", "RateStabilizerByTimePrimitiveType", "IntervalSize=\"5000000\" IntervalStart=\"7\"") +
           "</Primitive>",
       "s1\\nTime=5000000", "shape=hexagon"},
      {Open("d1", "TimeDelayByTimePrimitiveType", "DelaySize=\"9223372036854775808\"") + "</Primitive>",
       "d1\\nTime=-9223372036854775808", "shape=hexagon"},
      {Open("d2", "TimeDelayByRowsPrimitiveType", "DelaySize=\"10\"") + "</Primitive>", "d2\\nRows=10",
       "shape=hexagon"},
      {Open("d3", "TimeDelayByFieldPrimitiveType", "DelayField=\"f\"") + "</Primitive>", "d3\\nField=f",
       "shape=hexagon"},
      {Open("in1", "StreamPrimitiveType", "StreamRef=\"S\" StreamUsage=\"Input\"") + "</Primitive>", "in1\\nInput",
       "shape=ellipse"},
      {Open("F", "FilterPrimitiveType") + kEmptyContext + "</Primitive>", "F", "shape=diamond"},
      {Open("W", "SwitchPrimitiveType") + kEmptyContext + "</Primitive>", "W", "shape=diamond"},
      {Open("N", "NoopPrimitiveType") + "</Primitive>", "N", "shape=polygon,sides=10"},
      {Open("O", "OrderByPrimitiveType") + "</Primitive>", "O", "shape=ellipse"},
      {Open("y", "SynchronizerPrimitiveType") + "</Primitive>", "y", "shape=doubleoctagon"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    OnePrimitive plan(row.xml);
    std::string label = "old";
    std::string attributes = "old";
    plan.primitive->GetDotRepresentation(label, attributes);
    EXPECT_EQ(label, row.label);
    EXPECT_EQ(attributes, row.attributes);
    EXPECT_EQ(label.find('\n'), std::string::npos);
  }
}

// ---- Tuple-descriptor getters: the catalogue and the plain-text forms

TEST(PrimitiveGetters, WrongSlotCountsReportInTheKindsForm) {
  OnePrimitive none(Open("F", "FilterPrimitiveType") + kEmptyContext + "</Primitive>");
  auto* filter = dynamic_cast<Filter*>(none.primitive.Get());
  ASSERT_TRUE(filter != nullptr);
  qz::ExceptionType e = qz_test::Thrown([&] { filter->GetInputTupleDescriptor(); });
  EXPECT_EQ(Chain(e), (std::vector<std::string>{
                          "2207 Primitive 'ws1/P/Q/F' has incorrect number of input tuples (expected: 1, actual: 0)."}));

  OnePrimitive two(Open("T", "TransformerPrimitiveType") + Slots({"In"}, {"Other", "Int"}) + kEmptyContext +
                   "</Primitive>");
  auto* transformer = dynamic_cast<Transformer*>(two.primitive.Get());
  ASSERT_TRUE(transformer != nullptr);
  EXPECT_EQ(transformer->GetInputTupleDescriptor()->GetName(), "In");
  e = qz_test::Thrown([&] { transformer->GetOutputTupleDescriptor(); });
  EXPECT_EQ(Chain(e).front(), "2208 Incorrect number primitive's output tuples (expected: 1, actual: 2).");
  EXPECT_EQ(qz_test::ValueOf(e.GetMessageList()->front(), "PrimitiveName"), "ws1/P/Q/T");

  for (const char* type : {"RateLimiterByTimePrimitiveType", "RateStabilizerByRowsPrimitiveType",
                           "TimeDelayByFieldPrimitiveType"}) {
    SCOPED_TRACE(type);
    OnePrimitive plain(Open("p", type, "DelayField=\"f\"") + Slots({"In", "In"}, {}) + "</Primitive>");
    e = qz_test::Thrown([&] {
      if (auto* limiter = dynamic_cast<LimiterByTime*>(plain.primitive.Get())) limiter->GetInputTupleDescriptor();
      if (auto* stabilizer = dynamic_cast<StabilizerByRows*>(plain.primitive.Get()))
        stabilizer->GetInputTupleDescriptor();
      if (auto* delay = dynamic_cast<DelayByField*>(plain.primitive.Get())) delay->GetInputTupleDescriptor();
    });
    EXPECT_EQ(Chain(e), (std::vector<std::string>{"exactly one input slot is expected"}));
  }

  // A slot without descriptor is the slot's failure, not a count.
  OnePrimitive unresolved(Open("O", "OrderByPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>");
  unresolved.primitive->GetInputSlot(0u)->SetSlotTupleDescriptor(PtrView<const qz::CpxTupleDescriptor_Basic>());
  e = qz_test::Thrown([&] { dynamic_cast<OrderBy*>(unresolved.primitive.Get())->GetInputTupleDescriptor(); });
  EXPECT_EQ(Chain(e), (std::vector<std::string>{"slot tuple descriptor is not set"}));

  OnePrimitive sync(Open("y", "SynchronizerPrimitiveType") + Slots({"In", "Other"}, {"In", "Other"}) +
                    "</Primitive>");
  auto* synchronizer = dynamic_cast<Synchronizer*>(sync.primitive.Get());
  ASSERT_TRUE(synchronizer != nullptr);
  EXPECT_EQ(synchronizer->GetInputTupleDescriptor(1)->GetName(), "Other");
  e = qz_test::Thrown([&] { synchronizer->GetInputTupleDescriptor(2); });
  EXPECT_EQ(Chain(e), (std::vector<std::string>{"nonexistant slot"}));
}

// ---- Reading fills the contexts from the slots; copies share children

TEST(PrimitiveContexts, ReadingCopiesTheSlotDescriptorsTheKindAsksFor) {
  OnePrimitive transformer(Open("T", "TransformerPrimitiveType") + Slots({"In"}, {"Other"}) + kEmptyContext +
                           "</Primitive>");
  auto context = dynamic_cast<Transformer*>(transformer.primitive.Get())->GetExpressionContext();
  ASSERT_EQ(context->GetConstInputTupleDescriptors().GetSize(), 1u);
  EXPECT_EQ(context->GetConstInputTupleDescriptors().GetObjectByPos(0)->GetName(), "i0");
  ASSERT_EQ(context->GetConstOutputTupleDescriptors().GetSize(), 1u);
  EXPECT_EQ(context->GetConstOutputTupleDescriptors().GetObjectByPos(0)->GetName(), "o0");
  EXPECT_EQ(context->GetConstOutputTupleDescriptors().GetObjectByPos(0)->GetConstFields().GetSize(), 1u);

  OnePrimitive selector(Open("W", "SwitchPrimitiveType") + Slots({"In"}, {"In"}) + kEmptyContext + "</Primitive>");
  auto switchContext = dynamic_cast<Switch*>(selector.primitive.Get())->GetExpressionContext();
  EXPECT_EQ(switchContext->GetConstInputTupleDescriptors().GetSize(), 1u);
  EXPECT_EQ(switchContext->GetConstOutputTupleDescriptors().GetSize(), 0u);
  EXPECT_EQ(switchContext->GetName(), "expression_context");
}

TEST(PrimitiveCopies, CopiesShareTheirContextsAndKeysAndCopyTheirValues) {
  OnePrimitive filterPlan(Open("F", "FilterPrimitiveType") + Slots({"In"}, {"In"}) + Context(kBoolResult) +
                          "</Primitive>");
  auto* filter = dynamic_cast<Filter*>(filterPlan.primitive.Get());
  Ptr<Filter> filterCopy(new Filter(*filter));
  EXPECT_EQ(filterCopy->GetExpressionContext().Get(), filter->GetExpressionContext().Get());
  EXPECT_EQ(filterCopy->GetGroupByKey().Get(), filter->GetGroupByKey().Get());
  EXPECT_FALSE(filter->HasGroupByKey());
  filterCopy->GetGroupByKey()->SetTupleDescriptor(filter->GetInputTupleDescriptor());
  filterCopy->GetGroupByKey()->AddField("symbol", true);
  EXPECT_TRUE(filter->HasGroupByKey());
  filter->EnsureValid();

  OnePrimitive orderPlan(Open("O", "OrderByPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>");
  auto* orderBy = dynamic_cast<OrderBy*>(orderPlan.primitive.Get());
  Ptr<OrderBy> assigned(new OrderBy("X", qz::Alias<QueryProcessor>(), OrderBy::GetOrderByType()));
  *assigned = *orderBy;
  EXPECT_EQ(assigned->GetName(), "O");
  assigned->GetOrderByKey()->SetTupleDescriptor(orderBy->GetInputTupleDescriptor());
  assigned->GetOrderByKey()->AddField("Size", false);
  EXPECT_FALSE(orderBy->GetOrderByKey()->IsEmpty());
  orderBy->EnsureValid();

  OnePrimitive transformerPlan(Open("T", "TransformerPrimitiveType", "HasStatefulOperators=\"true\"") +
                               Slots({"In"}, {"Other"}) + kEmptyContext + "</Primitive>");
  auto* transformer = dynamic_cast<Transformer*>(transformerPlan.primitive.Get());
  Ptr<Transformer> transformerCopy(new Transformer(*transformer));
  EXPECT_TRUE(transformerCopy->HasStatefulOperators());
  EXPECT_FALSE(transformerCopy->HasAggregators());
  transformerCopy->SetHasAggregators(true);
  EXPECT_FALSE(transformer->HasAggregators());

  OnePrimitive streamPlan(Open("in1", "StreamPrimitiveType", "StreamRef=\"s\" PerfTestInput=\"false\"") +
                          "</Primitive>");
  auto* stream = dynamic_cast<Stream*>(streamPlan.primitive.Get());
  Ptr<Stream> streamCopy(new Stream(*stream));
  EXPECT_EQ(streamCopy->GetModuleStream().Get(), stream->GetModuleStream().Get());
  EXPECT_FALSE(streamCopy->IsPerfTestInput());
}

// ---- The stream primitive

TEST(StreamPrimitive, UsageTextsAndTheModuleStream) {
  OnePrimitive plan(Open("in1", "StreamPrimitiveType", "StreamRef=\"s\" StreamUsage=\"input\"") + "</Primitive>");
  auto* stream = dynamic_cast<Stream*>(plan.primitive.Get());
  ASSERT_TRUE(stream != nullptr);
  // Lower case is no usage: the usage stays Local; the reference ignores case.
  EXPECT_TRUE(stream->IsLocalStream());
  EXPECT_EQ(stream->GetModuleStream()->GetName(), "S");
  EXPECT_EQ(stream->GetStreamFullName(), "ws1/P/Q/S");
  EXPECT_FALSE(stream->GetExternalHeartbeats());
  EXPECT_TRUE(stream->IsPerfTestInput());
  struct Row {
    const char* text;
    bool (Stream::*test)() const;
  };
  for (const Row& row : {Row{"Input", &Stream::IsInputStream}, Row{"Output", &Stream::IsOutputStream},
                         Row{"Local", &Stream::IsLocalStream}, Row{"Debug", &Stream::IsDebugStream}}) {
    stream->SetStreamUsageFromString(row.text);
    EXPECT_TRUE((stream->*row.test)()) << row.text;
    EXPECT_EQ(stream->GetStreamUsageAsString(), row.text);
  }
  stream->SetStreamUsage(Stream::Input);
  stream->SetStreamUsageFromString("DEBUG");
  EXPECT_TRUE(stream->IsInputStream());
  stream->SetStreamUsage(static_cast<Stream::CpxStreamUsage>(7));
  EXPECT_EQ(stream->GetStreamUsageAsString(), "");
  EXPECT_FALSE(stream->IsInputStream() || stream->IsOutputStream() || stream->IsLocalStream() ||
               stream->IsDebugStream());
  // Written, such a usage would read back as Local.
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.program->XmlWriteToBuffer(false, "out"); })).front(),
            "stream usage has no text");

  stream->SetStreamUsage(Stream::Output);
  stream->SetModuleStream(PtrView<Stream::ModuleStream>());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { stream->GetModuleStream(); })),
            (std::vector<std::string>{"stream tuple descriptor is not set"}));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { stream->EnsureValid(); })),
            (std::vector<std::string>{"2207 Primitive 'ws1/P/Q/in1' has incorrect number of input tuples "
                                      "(expected: 1, actual: 0).",
                                      "2202 Stream Primitive 'ws1/P/Q/in1' is not valid."}));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.program->XmlWriteToBuffer(false, "out"); })).front(),
            "stream tuple descriptor is not set");
}

TEST(StreamPrimitive, MissingStreamAndDescriptorAreNotSpecified) {
  OnePrimitive plan(Open("in1", "StreamPrimitiveType", "StreamRef=\"S\"") + Slots({"In"}, {"In"}) + "</Primitive>");
  auto* stream = dynamic_cast<Stream*>(plan.primitive.Get());
  Ptr<Stream::ModuleStream> bare(new Stream::ModuleStream("Bare"));
  stream->SetModuleStream(PtrView<Stream::ModuleStream>(bare.Get()));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { stream->EnsureValid(); })).front(),
            "2203 Module Stream Tuple Descriptor is not specified.");
  stream->SetModuleStream(PtrView<Stream::ModuleStream>());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { stream->EnsureValid(); })),
            (std::vector<std::string>{"2203 Module Stream is not specified.",
                                      "2202 Stream Primitive 'ws1/P/Q/in1' is not valid."}));
}

// ---- Tracing

// Counts the trace lines of one kind's member.
size_t CountTraces(const qz::LogMessagesCollector& collector, const std::string& text, const std::string& function) {
  size_t count = 0;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (Line(message) == text && message.GetSite()->GetFunction().find(function) != std::string::npos) ++count;
  }
  return count;
}

TEST(PrimitiveTracing, AFailingReadStillWritesItsExit) {
  const std::string plan = PlanText(Open("F", "FilterPrimitiveType") + Slots({"In"}, {"In"}) + "</Primitive>");
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  // No expression context: the filter's content reading fails.
  const qz::ExceptionType e = qz_test::Thrown([&] { ReadPlan(plan); });
  EXPECT_EQ(Chain(e).back(), "expected start element is not found");
  EXPECT_EQ(CountTraces(collector, "TRACING_IN", "CpxPrimitive_Filter"), 1u);
  EXPECT_EQ(CountTraces(collector, "TRACING_OUT", "CpxPrimitive_Filter"), 1u);
}

}  // namespace
