// The count accumulators: what a tuple adds or takes away, the faults that
// leave the count alone, the records of every change and their restore.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators_stateful.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using namespace qz_operators_test;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::CollectingBatch;
using qz_test::FirstText;
using qz_test::Thrown;
using CountState = qzi::CpxCounterState_Engine;

// A counter over input field S into output N, run with or without a batch.
class Counts : public Program {
 protected:
  void ReadCounter(const char* type, bool withBatch) {
    Read(Op("count", type, Ref("Input", "In", "S"), Ref("Output", "Out", "N")));
    if (withBatch) {
      context->ShutdownEvaluators();
      batch = new CollectingBatch();
      context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("ctx", 0), nullptr, nullptr);
    }
  }
  // One tuple: S defined or not, positive or negative; the output N.
  std::string Count(bool defined, bool negative) {
    input->RemoveAllFields();
    if (defined) input->SetFieldValue(3u, "x");
    input->SetTupleType(negative ? qz::Message::TupleType_Negative : qz::Message::TupleType_Positive);
    Run();
    return OutText("N");
  }
  Ptr<CountState> State() { return context->GetEvaluator(input)->GetOperatorState<CountState>(0); }
  // The values of the batch's records, as ints.
  std::vector<int> Saved() const {
    std::vector<int> values;
    for (const auto& message : batch->Messages()) {
      const auto& put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put&>(*message);
      EXPECT_EQ(put.GetKey().GetTypedValue<int>(put.GetKey().GetValuesNumber() - 1), 0);  // value id 0
      values.push_back(put.GetValue().GetTypedValue<int>(0));
    }
    return values;
  }

  Ptr<CollectingBatch> batch;
};

TEST_F(Counts, PositiveTuplesCountUpNegativeOnesDownAndUndefinedValuesOnlyForRows) {
  // Tuples as "+" / "-" with "x" (value) or "_" (null); the outputs after each.
  const struct {
    const char* type;
    std::vector<std::string> tuples;
    std::vector<std::string> outputs;
  } cases[] = {
      {"CountAccumulator", {"+x", "+x", "-x"}, {"1", "2", "1"}},
      {"CountAccumulator", {"+_", "+x", "+_", "-_", "-x"}, {"0", "1", "1", "1", "0"}},
      {"CountRowsAccumulator", {"+_", "+x", "-_", "+_"}, {"1", "2", "1", "2"}},
  };
  for (bool withBatch : {false, true}) {
    for (const auto& c : cases) {
      ReadCounter(c.type, withBatch);
      std::vector<std::string> outputs;
      for (const std::string& t : c.tuples) outputs.push_back(Count(t[1] == 'x', t[0] == '-'));
      EXPECT_EQ(outputs, c.outputs) << c.type << " batch " << withBatch;
    }
  }
}

TEST_F(Counts, EveryChangeIsSavedAsValueZeroAndNothingElse) {
  ReadCounter("CountAccumulator", true);
  Count(true, false);
  Count(true, false);
  Count(false, false);  // changes nothing, saves nothing
  Count(true, true);
  EXPECT_EQ(Saved(), (std::vector<int>{1, 2, 1}));
  const auto& put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put&>(*batch->Messages()[0]);
  EXPECT_EQ(qz_engine_test::Hex(put.GetValue()), "04 00 00 00 01 00 00 00");

  ReadCounter("CountRowsAccumulator", true);
  Count(false, false);
  Count(false, true);
  EXPECT_EQ(Saved(), (std::vector<int>{1, 0}));
}

TEST_F(Counts, ACountThatWouldGoNegativeOrOverflowFailsAndChangesNothing) {
  qz_test::QuietStderr quiet;
  const struct {
    const char* type;
    int start;
    bool negative;
    const char* text;
    const char* values;
  } cases[] = {
      {"CountAccumulator", 0, true, "Negative count should never happen!", "m_counter=0; method=Accumulator_Count"},
      {"CountRowsAccumulator", 0, true, "Negative count should never happen!",
       "m_counter=0; method=Accumulator_CountRows"},
      {"CountAccumulator", INT_MAX, false, "Count overflow should never happen!",
       "m_counter=2147483647; method=Accumulator_Count"},
      {"CountRowsAccumulator", INT_MAX, false, "Count overflow should never happen!",
       "m_counter=2147483647; method=Accumulator_CountRows"},
  };
  for (const auto& c : cases) {
    ReadCounter(c.type, true);
    if (c.start != 0) {
      // The start count as a restart brings it.
      State()->RestoreFromPersistentStorage(
          qz_engine_test::Record(qz::CpxPersistentStorageKey(), {{0, 0, 0, 0}}, {{0xff, 0xff, 0xff, 0x7f}}),
          0);
    }
    input->RemoveAllFields();
    input->SetFieldValue(3u, "x");
    input->SetTupleType(c.negative ? qz::Message::TupleType_Negative : qz::Message::TupleType_Positive);
    evaluator = context->GetEvaluator(input);
    evaluator->Reset();
    const qz::ExceptionType e = Thrown([&] { evaluator->Execute(now, inputs); });
    EXPECT_EQ(FirstText(e), c.text) << c.type;
    EXPECT_EQ(MessageValues(e), c.values) << c.type;
    EXPECT_EQ(State()->GetCounter(), c.start) << c.type;
    EXPECT_EQ(OutText("N"), "null") << c.type;
    EXPECT_TRUE(batch->Messages().empty()) << c.type;
  }
}

TEST_F(Counts, ARestoredRecordSetsTheCountAndAnotherValueIdFails) {
  qz_test::QuietStderr quiet;
  for (const char* type : {"CountAccumulator", "CountRowsAccumulator"}) {
    ReadCounter(type, false);
    Ptr<CountState> state = State();
    // Key: the value id block at position 1; value: the count 7.
    const auto record = [](unsigned char id) {
      return qz_engine_test::Record(qz::CpxPersistentStorageKey(), {{1}, {id, 0, 0, 0}}, {{7, 0, 0, 0}});
    };
    EXPECT_TRUE(state->RestoreFromPersistentStorage(record(0), 1));
    EXPECT_EQ(state->GetCounter(), 7);
    const qz::ExceptionType e = Thrown([&] { state->RestoreFromPersistentStorage(record(1), 1); });
    EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE");
    EXPECT_EQ(MessageValues(e), std::string("Operator=") + (type[5] == 'R' ? "CountRows" : "Count") + "; Type=1");
    EXPECT_EQ(state->GetCounter(), 7);
    EXPECT_EQ(Count(true, false), "8");
    state->Clear();
    EXPECT_EQ(Count(true, false), "1");
  }
}

TEST_F(Counts, ValidationWantsOneInputAndOneIntegerOutput) {
  qz_test::QuietStderr quiet;
  const std::string s = Ref("Input", "In", "S"), n = Ref("Output", "Out", "N");
  const struct {
    std::string inputs;
    std::string outputs;
    const char* message;
    std::map<std::string, std::string> extra;
  } cases[] = {
      {"", n, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {s + Ref("Input", "In", "N"), n, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {s, "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
      {s, Ref("Output", "Out", "F"), "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE", {{"type_name", "integer"}}},
      {s, Ref("Output", "Out", "S"), "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE", {{"type_name", "integer"}}},
  };
  for (const char* type : {"CountAccumulator", "CountRowsAccumulator"}) {
    for (const auto& c : cases) {
      const qz::ExceptionType e = Thrown([&] { Read(Op("op", type, c.inputs, c.outputs)); });
      EXPECT_EQ(MessageName(e), c.message) << type << " " << c.inputs << c.outputs;
      const std::string cls = type[5] == 'R' ? "Accumulator_CountRows" : "Accumulator_Count";
      EXPECT_EQ(MessageValues(e), ValidationValues(cls, c.inputs, c.outputs, c.extra)) << type;
    }
    // Any input type will do.
    Read(Op("op", type, Ref("Input", "In", "X"), n));
  }
}

}  // namespace
