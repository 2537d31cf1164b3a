// The long operators' registrations, the bound on ToIntegerLong's reports and
// NextVal over a host's sequence storage. Values are in suites/long_*.xml;
// validation failures in the document tool's golden cases (ectx/*long*,
// ectx/next_val_*).

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_preferences.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Op;
using qz_engine_test::Ptr;
using qz_engine_test::Ref;

// Type names and the class each makes (without "CpxExpressionOperator_").
const std::pair<const char*, const char*> kRegistered[] = {
    {"EqualLong", "Long_Equal_Engine"},
    {"NotEqualLong", "Long_NotEqual_Engine"},
    {"GreaterLong", "Long_Greater_Engine"},
    {"GreaterOrEqualLong", "Long_GreaterOrEqual_Engine"},
    {"LessLong", "Long_Less_Engine"},
    {"LessOrEqualLong", "Long_LessOrEqual_Engine"},
    {"AddLong", "Long_Add_Engine"},
    {"SubtractLong", "Long_Subtract_Engine"},
    {"MultiplyLong", "Long_Multiply_Engine"},
    {"DivideLong", "Long_Divide_Engine"},
    {"ModuloLong", "Long_Modulo_Engine"},
    {"PowerLong", "Long_Power_Engine"},
    {"SqrtLong", "Long_Sqrt_Engine"},
    {"AbsLong", "Long_Abs_Engine"},
    {"NegativeLong", "Long_Negative_Engine"},
    {"MinLong", "Long_Min_Engine"},
    {"MaxLong", "Long_Max_Engine"},
    {"AverageLong", "Long_Average_Engine"},
    {"FromIntegerLong", "Long_FromInteger_Engine"},
    {"ToIntegerLong", "Long_ToInteger_Engine"},
    {"FromFloatLong", "Long_FromFloat_Engine"},
    {"ToFloatLong", "Long_ToFloat_Engine"},
    {"FromStringLong", "Long_FromString_Engine"},
    {"ToStringLong", "Long_ToString_Engine"},
    {"SignLong", "Long_Sign_Engine"},
    {"InListLong", "Long_InList_Engine"},
    {"DistanceLong", "Long_Distance_Engine"},
    {"Distance3DLong", "Long_Distance3D_Engine"},
    {"DistanceSquaredLong", "Long_DistanceSquared_Engine"},
    {"Distance3DSquaredLong", "Long_Distance3DSquared_Engine"},
    {"LastAccumulatorLong", "Long_Accumulator_Last_Engine"},
    {"MinAccumulatorLong", "Long_Accumulator_Min_Engine"},
    {"MinDistinctAccumulatorLong", "Long_Accumulator_MinDistinct_Engine"},
    {"MaxAccumulatorLong", "Long_Accumulator_Max_Engine"},
    {"MaxDistinctAccumulatorLong", "Long_Accumulator_MaxDistinct_Engine"},
    {"SumAccumulatorLong", "Long_Accumulator_Sum_Engine"},
    {"SumDistinctAccumulatorLong", "Long_Accumulator_SumDistinct_Engine"},
    {"AvgAccumulatorLong", "Long_Accumulator_Avg_Engine"},
    {"AvgDistinctAccumulatorLong", "Long_Accumulator_AvgDistinct_Engine"},
    {"MeanDeviationAccumulatorLong", "Long_Accumulator_MeanDeviation_Engine"},
    {"MeanDeviationDistinctAccumulatorLong", "Long_Accumulator_MeanDeviationDistinct_Engine"},
    {"StandardDeviationAccumulatorLong", "Long_Accumulator_StandardDeviation_Engine"},
    {"StandardDeviationDistinctAccumulatorLong", "Long_Accumulator_StandardDeviationDistinct_Engine"},
    {"MedianAccumulatorLong", "Long_Accumulator_Median_Engine"},
    {"MedianDistinctAccumulatorLong", "Long_Accumulator_MedianDistinct_Engine"},
    {"CountDistinctAccumulatorLong", "Long_Accumulator_CountDistinct_Engine"},
    {"ThresholdLong", "Long_Threshold_Engine"},
    {"NextVal", "NextVal_Engine"},
    {"GetLongColumnByName", "Long_GetLongColumnByName_Engine"},
    {"GetPreferenceLong", "Long_GetPreference_Engine"},
};

TEST(LongOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  ASSERT_EQ(std::size(kRegistered), 50u);
  for (const auto& [type, className] : kRegistered) {
    const qz::XmlQName name = CpxName(type);
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    EXPECT_EQ(qz::GetOperatorClassName(*first), className) << type;
    EXPECT_NE(first.Get(), second.Get()) << type;
    EXPECT_EQ(first->GetXsiType(), name) << type;
    EXPECT_EQ(first->GetName(), "op") << type;
  }
}

// Through qz_expr_eval, a process of its own that starts the application
// after asking and shuts it down before asking again.
TEST(LongOperatorRegistrations, NamesResolveOnlyWhileTheApplicationRuns) {
  qz_test::TempFolder folder;
  std::string command = std::string("'") + QZ_EXPR_EVAL_PATH + "' types";
  std::string expected;
  for (const auto& [type, className] : kRegistered) {
    command += std::string(" ") + type;
    expected += std::string(type) + " before=0 running=1 after=0\n";
  }
  const std::string out = folder / "types.txt";
  ASSERT_EQ(qz_test::Run(command + " >" + out + " 2>/dev/null"), 0);
  EXPECT_EQ(qz_test::ReadFile(out), expected);
}

class LongConversions : public qz_operators_test::Program {};

// Twenty rows out of the integer range: every result null, nine reports.
TEST_F(LongConversions, ANarrowingOutOfRangeIsNullAndReportedNineTimes) {
  Read(Op("narrow", "ToIntegerLong", Ref("Input", "In", "L"), Ref("Output", "Out", "N")));
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const unsigned int field = input->GetTupleFieldObjectPos("L");
  for (int row = 0; row < 20; ++row) {
    input->SetFieldValue(field, row % 2 == 0 ? "2147483648" : "-2147483649");
    Run();
    ASSERT_EQ(OutText("N"), "null") << row;
  }
  std::vector<const qz::LogMessage*> reports;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (qz_test::TextOf(message).rfind("Conversion error!", 0) == 0) reports.push_back(&message);
  }
  ASSERT_EQ(reports.size(), 9u);
  EXPECT_EQ(qz_test::ValueOf(*reports[0], "from_type"), "long long");
  EXPECT_EQ(qz_test::ValueOf(*reports[0], "from_value"), "2147483648");
  EXPECT_EQ(qz_test::ValueOf(*reports[1], "from_value"), "-2147483649");
  EXPECT_EQ(qz_test::ValueOf(*reports[0], "to_type"), "int");
}

// The text of the smallest long: 20 characters in a value of 25 bytes (size
// word, text, zero byte).
TEST_F(LongConversions, TheTextOfTheSmallestValueIsStoredWithItsSizeWord) {
  Read(Op("text", "ToStringLong", Ref("Input", "In", "L"), Ref("Output", "Out", "S")));
  input->SetFieldValue(input->GetTupleFieldObjectPos("L"), "-9223372036854775808");
  Run();
  unsigned int size = 0;
  const unsigned char* value = Out()->GetFieldValue(Out()->GetTupleFieldObjectPos("S"), size);
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(size, 25u);
  uint32_t word = 0;
  std::memcpy(&word, value, sizeof word);
  EXPECT_EQ(word, 25u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value) + 4, 21), std::string("-9223372036854775808", 21));
}

// ---- NextVal

// Hands out the values given, in order, then fails.
class ListedSequence : public qz::CpxNextvalStorage {
 public:
  explicit ListedSequence(std::vector<int> values) : m_values(std::move(values)) {}
  int GetNextValue() override {
    if (m_next == m_values.size()) throw std::runtime_error("sequence exhausted");
    return m_values[m_next++];
  }

 private:
  std::vector<int> m_values;
  size_t m_next = 0;
};

class SequenceHost : public qz_engine_test::TestHost {
 public:
  Ptr<qz::CpxNextvalStorage> storage;
  qz::PtrView<qz::CpxNextvalStorage> GetNextvalStorage() const override {
    return qz::PtrView<qz::CpxNextvalStorage>(storage.Get());
  }
};

// A program of the operators given over In (N integer, L long), Out (First,
// Second: long) and Const (Section "w", Name "PRICE"), run by a host that may
// lend a sequence storage.
class LongProgram : public testing::Test {
 protected:
  void TearDown() override {
    if (context) context->ShutdownEvaluators();
  }

  void Read(const std::string& operators) {
    if (context) context->ShutdownEvaluators();
    context = qz_engine_test::ReadContext(
        &host,
        "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
        "<Field Name=\"L\" xsi:type=\"LongFieldType\"/></TupleDescriptor></InputTuples>"
        "<OutputTuples><TupleDescriptor Name=\"Out\"><Field Name=\"First\" xsi:type=\"LongFieldType\"/>"
        "<Field Name=\"Second\" xsi:type=\"LongFieldType\"/></TupleDescriptor></OutputTuples>"
        "<ConstantTuples><TupleDescriptor Name=\"Const\">"
        "<Field Name=\"Section\" xsi:type=\"StringFieldType\"><Value>w</Value></Field>"
        "<Field Name=\"Name\" xsi:type=\"StringFieldType\"><Value>PRICE</Value></Field>"
        "</TupleDescriptor></ConstantTuples><Operators>" +
            operators + "</Operators>");
    input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    input->RemoveAllFields();
    inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(input));
    context->InitializeEvaluators(nullptr);
    evaluator = context->GetEvaluator(input);
  }

  // One run: the texts of First and Second ("null" without value).
  std::string Run() {
    evaluator->Reset();
    evaluator->Execute(5, inputs);
    qz::PtrView<qz::CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    auto text = [&](unsigned int i) { return out->HasFieldValue(i) ? out->GetStringFieldValue(i) : "null"; };
    return text(0) + " " + text(1);
  }

  SequenceHost host;
  Ptr<qz::CpxExpressionContext_Engine> context;
  Ptr<qz::CpxExpressionEvaluator_Engine> evaluator;
  Ptr<qz::CpxTuple> input;
  Ptr<qz::CpxTuplesList> inputs;
};

// Two NextVal operators, into First and Second.
class NextVal : public LongProgram {
 protected:
  void SetUp() override {
    Read(Op("first", "NextVal", "", Ref("Output", "Out", "First")) +
         Op("second", "NextVal", "", Ref("Output", "Out", "Second")));
  }
};

TEST_F(NextVal, DrawsOneValuePerExecutionInOrderAndSignExtends) {
  host.storage = Ptr<qz::CpxNextvalStorage>(new ListedSequence({1, 2, 3, -1, INT_MAX, INT_MIN}));
  EXPECT_EQ(Run(), "1 2");
  EXPECT_EQ(Run(), "3 -1");
  EXPECT_EQ(Run(), "2147483647 -2147483648");
}

TEST_F(NextVal, AsksTheHostAtEveryExecution) {
  host.storage = Ptr<qz::CpxNextvalStorage>(new ListedSequence({1, 2}));
  EXPECT_EQ(Run(), "1 2");
  host.storage = Ptr<qz::CpxNextvalStorage>(new ListedSequence({7, 8}));
  EXPECT_EQ(Run(), "7 8");
}

TEST_F(NextVal, AHostWithoutStorageFailsTheRunWithItsText) {
  const qz::ExceptionType e = qz_test::Thrown([&] { Run(); });
  EXPECT_EQ(qz_test::FirstText(e), "Expression context has no sequence storage for NextVal");
  host.storage = Ptr<qz::CpxNextvalStorage>(new ListedSequence({4, 5}));
  EXPECT_EQ(Run(), "4 5");
}

TEST_F(NextVal, WhatTheStorageThrowsPassesThrough) {
  host.storage = Ptr<qz::CpxNextvalStorage>(new ListedSequence({9}));
  EXPECT_THROW(Run(), std::runtime_error);
}

// ---- GetPreferenceLong: the setting "w"/"PRICE" into First; with In.L as
// default into Second.

class LongPreference : public LongProgram {
 protected:
  void SetUp() override {
    store = qz::PreferenceManager::Get();
    ASSERT_NE(store, nullptr);
    Stored(nullptr);
    Read(Op("plain", "GetPreferenceLong", Ref("Constant", "Const", "Section") + Ref("Constant", "Const", "Name"),
            Ref("Output", "Out", "First")) +
         Op("fallback", "GetPreferenceLong",
            Ref("Constant", "Const", "Section") + Ref("Constant", "Const", "Name") + Ref("Input", "In", "L"),
            Ref("Output", "Out", "Second")));
  }
  void TearDown() override {
    Stored(nullptr);
    LongProgram::TearDown();
  }
  // The stored text of the setting (nullptr: none).
  void Stored(const char* value) {
    store->Clear();
    if (value != nullptr)
      store->Register(new qz::PreferenceProvider_String(
          "<preferences xmlns='http://www.velmor.com/preference/2004/05'><section name='w'>"
          "<preference name='PRICE' value='" + std::string(value) + "'/></section></preferences>",
          "test"));
    store->Apply();
  }
  qz::PreferenceManager* store = nullptr;
};

TEST_F(LongPreference, TheStoredValueTheDefaultOrNull) {
  const struct {
    const char* stored;    // nullptr: none
    const char* fallback;  // nullptr: null
    const char* result;    // plain, then with the default
  } cases[] = {
      {nullptr, "42", "0 42"},
      {nullptr, nullptr, "0 null"},
      {"9000000000", "42", "9000000000 9000000000"},
      {"-9223372036854775808", "1", "-9223372036854775808 -9223372036854775808"},
      {"9223372036854775807", nullptr, "9223372036854775807 null"},
      {"", "42", "0 0"},
      {"abc", "42", "null null"},
      {"9223372036854775808", "42", "null null"},
  };
  qz_test::QuietStderr quiet;  // the service logs a value that does not parse
  for (const auto& c : cases) {
    Stored(c.stored);
    input->RemoveAllFields();
    if (c.fallback != nullptr) input->SetFieldValue("L", c.fallback);
    EXPECT_EQ(Run(), c.result) << (c.stored ? c.stored : "none");
  }
}

TEST_F(LongPreference, AChangedSettingIsSeenByTheNextTuple) {
  Stored("1");
  EXPECT_EQ(Run(), "1 null");
  Stored("5000000000");
  EXPECT_EQ(Run(), "5000000000 null");
}

}  // namespace
