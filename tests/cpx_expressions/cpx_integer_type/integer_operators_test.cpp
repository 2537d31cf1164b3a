// The integer operators' registrations and what their classes are called in
// messages. Values are in suites/integer_*.xml; validation failures in the
// document tool's golden cases (ectx/*integer*).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_integer_type/cpx_integer_operators.h"
#include "cpx_expressions/cpx_integer_type/cpx_integer_random.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/cpx_tuple_kinds.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Ptr;

// The 48 type names in registration order, with the class each makes.
const struct {
  const char* type;
  const char* class_name;
} kOperators[] = {
    {"RandomInteger", "Random"},
    {"EqualInteger", "Equal"},
    {"NotEqualInteger", "NotEqual"},
    {"GreaterInteger", "Greater"},
    {"GreaterOrEqualInteger", "GreaterOrEqual"},
    {"LessInteger", "Less"},
    {"LessOrEqualInteger", "LessOrEqual"},
    {"AddInteger", "Add"},
    {"SubtractInteger", "Subtract"},
    {"MultiplyInteger", "Multiply"},
    {"DivideInteger", "Divide"},
    {"ModuloInteger", "Modulo"},
    {"PowerInteger", "Power"},
    {"SqrtInteger", "Sqrt"},
    {"AbsInteger", "Abs"},
    {"NegativeInteger", "Negative"},
    {"MinInteger", "Min"},
    {"MaxInteger", "Max"},
    {"AverageInteger", "Average"},
    {"FromFloatInteger", "FromFloat"},
    {"ToFloatInteger", "ToFloat"},
    {"FromStringInteger", "FromString"},
    {"ToStringInteger", "ToString"},
    {"LastAccumulatorInteger", "Accumulator_Last"},
    {"MinAccumulatorInteger", "Accumulator_Min"},
    {"MinDistinctAccumulatorInteger", "Accumulator_MinDistinct"},
    {"MaxAccumulatorInteger", "Accumulator_Max"},
    {"MaxDistinctAccumulatorInteger", "Accumulator_MaxDistinct"},
    {"SumAccumulatorInteger", "Accumulator_Sum"},
    {"SumDistinctAccumulatorInteger", "Accumulator_SumDistinct"},
    {"AvgAccumulatorInteger", "Accumulator_Avg"},
    {"AvgDistinctAccumulatorInteger", "Accumulator_AvgDistinct"},
    {"MeanDeviationAccumulatorInteger", "Accumulator_MeanDeviation"},
    {"MeanDeviationDistinctAccumulatorInteger", "Accumulator_MeanDeviationDistinct"},
    {"StandardDeviationAccumulatorInteger", "Accumulator_StandardDeviation"},
    {"StandardDeviationDistinctAccumulatorInteger", "Accumulator_StandardDeviationDistinct"},
    {"MedianAccumulatorInteger", "Accumulator_Median"},
    {"MedianDistinctAccumulatorInteger", "Accumulator_MedianDistinct"},
    {"SignInteger", "Sign"},
    {"InListInteger", "InList"},
    {"CountDistinctAccumulatorInteger", "Accumulator_CountDistinct"},
    {"DistanceInteger", "Distance"},
    {"Distance3DInteger", "Distance3D"},
    {"DistanceSquaredInteger", "DistanceSquared"},
    {"Distance3DSquaredInteger", "Distance3DSquared"},
    {"ThresholdInteger", "Threshold"},
    {"GetIntegerColumnByName", "GetIntegerColumnByName"},
    {"GetPreferenceInteger", "GetPreference"},
};

TEST(IntegerOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  ASSERT_EQ(std::size(kOperators), 48u);
  for (const auto& entry : kOperators) {
    const qz::XmlQName name = CpxName(entry.type);
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    EXPECT_EQ(qz::GetOperatorClassName(*first), std::string("Integer_") + entry.class_name + "_Engine") << entry.type;
    EXPECT_NE(first.Get(), second.Get()) << entry.type;
    EXPECT_EQ(first->GetXsiType(), name);
  }
}

TEST(IntegerOperatorRegistrations, NamesResolveOnlyWhileTheApplicationRuns) {
  std::vector<std::string> types;
  for (const auto& entry : kOperators) types.push_back(entry.type);
  qz_operators_test::ExpectResolvedOnlyWhileRunning(types);
}

// In a child process, since it takes the process's static objects down.
TEST(IntegerOperatorRegistrations, NoNameResolvesAfterShutdown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    bool refused = false;
    try {
      CpxExpressionOperator_Engine::CreateFromFactory("op", {}, CpxName("AddInteger"));
    } catch (const qz::ExceptionType&) {
      refused = true;
    }
    std::fprintf(stderr, refused ? "refused\n" : "created\n");
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "refused");
}

class IntegerRandomProgram : public qz_operators_test::Program {};

TEST(IntegerRandom, DrawsFollowTheFixedSequenceAndStayWithinTheBound) {
  uint32_t seed = 12345;
  EXPECT_EQ(qz::CpxRandomDraw(seed, 100), 65);
  EXPECT_EQ(qz::CpxRandomDraw(seed, 100), 30);
  const struct {
    int bound, low, high;
  } cases[] = {{1, 0, 0}, {0, -1, -1}, {-5, -4, 0}, {2147483647, 0, 2147483646}, {-2147483648, -2147483647, 0}};
  for (const auto& c : cases) {
    for (int draw = 0; draw < 1000; ++draw) {
      const int value = qz::CpxRandomDraw(seed, c.bound);
      ASSERT_GE(value, c.low) << c.bound;
      ASSERT_LE(value, c.high) << c.bound;
    }
  }
}

class IntegerConversions : public qz_operators_test::Program {};

TEST_F(IntegerConversions, ANaNBecomesTheSmallestValue) {
  using qz_engine_test::Op;
  using qz_engine_test::Ref;
  Read(Op("from", "FromFloatInteger", Ref("Input", "In", "D"), Ref("Output", "Out", "N")));
  const double nan = std::nan("");
  input->SetFieldValue(input->GetTupleFieldObjectPos("D"), sizeof nan, reinterpret_cast<const unsigned char*>(&nan));
  Run();
  EXPECT_EQ(OutText("N"), "-2147483648");
}

TEST_F(IntegerConversions, TheTextOfZeroIsStoredWithItsSizeWordAndZeroByte) {
  using qz_engine_test::Op;
  using qz_engine_test::Ref;
  Read(Op("text", "ToStringInteger", Ref("Constant", "Const", "Zero"), Ref("Output", "Out", "S")));
  Run();
  unsigned int size = 0;
  const unsigned char* value = Out()->GetFieldValue(Out()->GetTupleFieldObjectPos("S"), size);
  ASSERT_NE(value, nullptr);
  const unsigned char expected[] = {0x06, 0x00, 0x00, 0x00, 0x30, 0x00};
  ASSERT_EQ(size, sizeof expected);
  EXPECT_EQ(std::memcmp(value, expected, sizeof expected), 0);
}

// Eight threads draw through evaluators of their own: each draw takes exactly
// one step of the process's sequence, whatever the interleaving.
TEST_F(IntegerRandomProgram, EightThreadsTakeOneStepPerDraw) {
  using qz_engine_test::Op;
  using qz_engine_test::Ref;
  Read(Op("draw", "RandomInteger", Ref("Input", "In", "N"), Ref("Output", "Out", "N")));
  constexpr int kThreads = 8;
  constexpr int kDraws = 1000;
  constexpr int kBound = 1000000;
  struct Worker {
    Ptr<qz::CpxExpressionEvaluator_Engine> evaluator;
    Ptr<qz_engine_test::CpxTuple> input;
    Ptr<qz::CpxTuplesList> inputs;
    std::vector<int> values;
  };
  std::vector<Worker> workers(kThreads);
  for (Worker& worker : workers) {
    worker.evaluator = Ptr<qz::CpxExpressionEvaluator_Engine>(new qz::CpxExpressionEvaluator_Engine(context));
    worker.evaluator->Prepare();
    worker.input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    worker.input->RemoveAllFields();
    worker.input->SetFieldValue("N", std::to_string(kBound));
    worker.inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(worker.input));
  }
  const uint32_t start = qz::CpxRandomSeed();
  std::vector<std::thread> threads;
  for (Worker& worker : workers)
    threads.emplace_back([&worker, this] {
      const qz::PtrView<qz_engine_test::CpxTuple> out = worker.evaluator->GetOutputTuples()->GetObjectByPos(0);
      const unsigned int field = out->GetTupleFieldObjectPos("N");
      for (int draw = 0; draw < kDraws; ++draw) {
        worker.evaluator->Reset();
        worker.evaluator->Execute(now, worker.inputs);
        worker.values.push_back(qz::CpxTupleField_Integer::GetValue(out, field));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (Worker& worker : workers) worker.evaluator.Reset();

  std::vector<int> drawn;
  for (const Worker& worker : workers) drawn.insert(drawn.end(), worker.values.begin(), worker.values.end());
  uint32_t seed = start;
  std::vector<int> sequence;
  for (size_t n = 0; n < drawn.size(); ++n) sequence.push_back(qz::CpxRandomDraw(seed, kBound));
  EXPECT_EQ(qz::CpxRandomSeed(), seed);
  std::sort(drawn.begin(), drawn.end());
  std::sort(sequence.begin(), sequence.end());
  EXPECT_EQ(drawn, sequence);
  EXPECT_GE(drawn.front(), 0);
  EXPECT_LT(drawn.back(), kBound);
}

// A tuple whose every store fails, as when memory runs out.
class FailingTuple : public qz::CpxTuple_Rewritable {
 public:
  using qz::CpxTuple_Rewritable::CpxTuple_Rewritable;
  using qz::CpxTuple_Rewritable::SetFieldValue;
  void SetFieldValue(unsigned int, unsigned int, const unsigned char*) override { throw std::bad_alloc(); }
};

TEST(IntegerConversionReports, AFailingStoreOverTwentyRowsIsReportedNineTimes) {
  using qz_engine_test::Op;
  using qz_engine_test::Ref;
  qz_engine_test::RegisterTestOperators();
  qz_engine_test::TestHost host;
  Ptr<qz::CpxExpressionContext_Engine> context = qz_engine_test::ReadContext(
      &host,
      "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
      "</TupleDescriptor></InputTuples>"
      "<VariableTuples><TupleDescriptor Name=\"Var\"><Field Name=\"F\" xsi:type=\"FloatFieldType\"/>"
      "</TupleDescriptor></VariableTuples><Operators>" +
          Op("tofloat", "ToFloatInteger", Ref("Input", "In", "N"), Ref("Variable", "Var", "F")) + "</Operators>");
  Ptr<qz_engine_test::CpxTuple> failing(
      new FailingTuple(context->GetConstVariableTupleDescriptors().GetObjectByPos(0), 0));
  context->InitializeEvaluators(Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(failing)));
  Ptr<qz_engine_test::CpxTuple> input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
  Ptr<qz::CpxTuplesList> inputs(new qz::CpxTuplesList_OneTuple(input));

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  qz_test::QuietStderr quiet;
  Ptr<qz::CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(input);
  for (int row = 0; row < 20; ++row) {
    input->SetFieldValue("N", std::to_string(row));
    evaluator->Reset();
    evaluator->Execute(5, inputs);
    EXPECT_FALSE(failing->HasFieldValue(0)) << row;
  }
  std::vector<std::string> reports;
  for (const qz::LogMessage& message : *collector.GetLogMessages())
    reports.push_back(message.WriteMessage(qz::LogMessageDetailsLevel::Brief));
  ASSERT_EQ(reports.size(), 9u);
  EXPECT_EQ(reports.front(),
            "Error: Conversion error! Attempting to convert \"int\" of value \"0\" to type \"double\". "
            "Result set to NULL.");
  evaluator.Reset();
  context->ShutdownEvaluators();
}

// The setting "w"/"PRICE" (the constants Const.Window and Const.Field) with
// In.N as default when given.
class IntegerPreference : public qz_operators_test::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    store = qz::PreferenceManager::Get();
    ASSERT_NE(store, nullptr);
    store->Clear();
  }
  void TearDown() override {
    store->Clear();
    store->Apply();
    Program::TearDown();
  }
  void Store(const std::string& value) {
    store->Clear();
    store->Register(new qz::PreferenceProvider_String(
        "<preferences xmlns='http://www.velmor.com/preference/2004/05'><section name='w'>"
        "<preference name='PRICE' value='" + value + "'/></section></preferences>",
        "test"));
    store->Apply();
  }
  void ReadWithDefault(bool withDefault) {
    using qz_engine_test::Op;
    using qz_engine_test::Ref;
    Read(Op("pref", "GetPreferenceInteger",
            Ref("Constant", "Const", "Window") + Ref("Constant", "Const", "Field") +
                (withDefault ? Ref("Input", "In", "N") : std::string()),
            Ref("Output", "Out", "N")));
  }
  qz::PreferenceManager* store = nullptr;
};

TEST_F(IntegerPreference, TheStoredValueTheDefaultOrNull) {
  const struct {
    const char* stored;  // nullptr: none
    bool withDefault;
    const char* fallback;  // nullptr: null
    const char* result;
  } cases[] = {
      {nullptr, false, nullptr, "0"}, {nullptr, true, "7", "7"},   {"42", true, "7", "42"},
      {"42", true, nullptr, "null"},  {"42", false, nullptr, "42"}, {"-2147483648", false, nullptr, "-2147483648"},
      {"abc", false, nullptr, "null"},
  };
  qz_test::QuietStderr quiet;  // the service logs a value that does not parse
  for (const auto& c : cases) {
    if (c.stored != nullptr) {
      Store(c.stored);
    } else {
      store->Clear();
      store->Apply();
    }
    ReadWithDefault(c.withDefault);
    if (c.fallback != nullptr) input->SetFieldValue("N", c.fallback);
    Run();
    EXPECT_EQ(OutText("N"), c.result) << (c.stored ? c.stored : "none") << " " << c.withDefault;
  }
}

TEST_F(IntegerPreference, AChangedSettingIsSeenByTheNextTuple) {
  Store("1");
  ReadWithDefault(false);
  Run();
  EXPECT_EQ(OutText("N"), "1");
  Store("2");
  Run();
  EXPECT_EQ(OutText("N"), "2");
}

// Column by name: the name in In.S, input 0 In.N (unqualified).
class IntegerColumnByName : public qz_operators_test::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    using qz_engine_test::Op;
    using qz_engine_test::Ref;
    Read(Op("col", "GetIntegerColumnByName", Ref("Input", "In", "N") + Ref("Input", "In", "S"),
            Ref("Output", "Out", "N")));
  }
  // Runs with the name (nullptr: null) and gives the result.
  std::string Look(const char* name) {
    input->RemoveAllFields();
    if (name != nullptr) input->SetFieldValue("S", name);
    input->SetFieldValue("N", "11");
    Run();
    return OutText("N");
  }
  // The messages collected so far, named "<code>" or by their text, cleared.
  std::vector<std::string> Taken() {
    std::vector<std::string> taken;
    for (const qz::LogMessage& message : *collector.GetLogMessages())
      taken.push_back(message.HasErrorCode() ? "QZ_SERVER_" + message.GetSite()->GetDefinition()->GetName()
                                             : message.WriteMessage(qz::LogMessageDetailsLevel::Brief));
    collector.Clear();
    return taken;
  }
  qz::LogMessagesCollector collector{qz::LogMessageLevel::Warning};
  qz_test::QuietStderr quiet;
};

TEST_F(IntegerColumnByName, FindsTheColumnIgnoringCaseAndNullWithoutMessage) {
  EXPECT_EQ(Look("n"), "11");
  EXPECT_EQ(Look("N"), "11");
  EXPECT_EQ(Look(nullptr), "null");
  EXPECT_EQ(Look("M"), "null");  // a null column is no miss
  EXPECT_TRUE(Taken().empty());
}

TEST_F(IntegerColumnByName, MissesAreWarnedNineTimesAndAWrongTypeIsAnErrorEachTime) {
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Look("Absent"), "null");
  std::vector<std::string> taken = Taken();
  ASSERT_EQ(taken.size(), 6u);
  EXPECT_EQ(taken.front(), "QZ_SERVER_EXPRESSION_CANT_FIND_FIELD");
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Look("d"), "null");  // D is a float column
  taken = Taken();
  const std::string wrongType = "Error: Invalid field type for name \"d\", expected type IntegerFieldType.";
  const std::vector<std::string> expected = {wrongType, "QZ_SERVER_EXPRESSION_CANT_FIND_FIELD",
                                             wrongType, "QZ_SERVER_EXPRESSION_CANT_FIND_FIELD",
                                             wrongType, "QZ_SERVER_EXPRESSION_CANT_FIND_FIELD",
                                             wrongType, wrongType, wrongType};
  EXPECT_EQ(taken, expected);
}

TEST_F(IntegerColumnByName, AFoundColumnCountsNoMissAndACopyKeepsTheCount) {
  using Column = CpxExpressionOperator_Integer_GetIntegerColumnByName_Engine;
  auto* op = dynamic_cast<Column*>(context->GetOperators().GetObjectByPos(0).Get());
  ASSERT_NE(op, nullptr);
  for (const char* name : {"Absent", "n", "d", "M", static_cast<const char*>(nullptr)}) Look(name);
  EXPECT_EQ(op->GetMissCount(), 2u);
  Ptr<Column> copy(new Column(*op));
  EXPECT_EQ(copy->GetMissCount(), 2u);
}

TEST_F(IntegerColumnByName, TheWarningNamesTheGivenTextAndPositionMinusOne) {
  Look("Absent");
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  const qz::LogMessage& message = collector.GetLogMessages()->front();
  EXPECT_EQ(qz_test::ValueOf(message, "field_name"), "Absent");
  EXPECT_EQ(qz_test::ValueOf(message, "field_pos"), "-1");
  EXPECT_EQ(qz_test::ValueOf(message, "class_name"), "Integer_GetIntegerColumnByName_Engine");
  EXPECT_EQ(qz_test::ValueOf(message, "operation_name"), "col");
}

}  // namespace
