// The previous-value operators: what a tuple sees of the ones before it, the
// index read once per group, the records of every change and the history
// rebuilt from them in whatever order they come back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_storage_backends.h"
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
using PrevState = qzi::CpxExpressionOperator_Prev_Engine::CpxExpressionOperatorState_Engine_Accumulator_Prev;
using StampState =
    qzi::CpxExpressionOperator_GetPrevTimestamp_Engine::CpxExpressionOperatorState_Engine_Accumulator_GetPrevTimestamp;

// "Prev" of S into S (or "GetPrevTimestamp" into T) with the index from the
// constant or input field given.
std::string PrevOp(const char* type, const std::string& index) {
  const bool stamp = std::string(type) == "GetPrevTimestamp";
  return Op("prev", type, Ref("Input", "In", "S") + index, Ref("Output", "Out", stamp ? "T" : "S"));
}
std::string Const(const char* name) { return Ref("Constant", "Const", name); }

// Tuples written "+a" / "-a" (kind and S), "+_" for a null S; each run feeds a
// tuple of its own (the history keeps references to them), stamped 100 * i.
class Previous : public Program {
 protected:
  std::string Feed(const std::string& tuple, const char* index = nullptr) {
    input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    input->RemoveAllFields();
    if (tuple.size() > 1 && tuple[1] != '_') input->SetFieldValue(3u, tuple.substr(1).c_str());
    if (index != nullptr) input->SetFieldValue(1u, index);
    input->SetTupleType(tuple[0] == '-' ? qz::Message::TupleType_Negative : qz::Message::TupleType_Positive);
    input->SetTimestamp(100 * ++fed);
    inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(input));
    Run();
    return stamp ? OutStamp() : OutText("S");
  }
  std::vector<std::string> FeedAll(const std::vector<std::string>& tuples) {
    std::vector<std::string> outputs;
    for (const std::string& t : tuples) outputs.push_back(Feed(t));
    return outputs;
  }
  // The time output as microseconds, "null" without value.
  std::string OutStamp() const {
    long long value = 0;
    return qz::CpxTupleField_Time::GetValue(Out(), 4, value) ? std::to_string(value) : "null";
  }
  void ReadOp(const char* type, const std::string& index) {
    stamp = std::string(type) == "GetPrevTimestamp";
    fed = 0;
    Read(PrevOp(type, index));
  }
  void WithBatch() {
    context->ShutdownEvaluators();
    batch = new CollectingBatch();
    context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("ctx", 0), nullptr, nullptr);
  }

  bool stamp = false;
  int fed = 0;
  Ptr<CollectingBatch> batch;
};

TEST_F(Previous, EachTupleSeesTheNthPositiveTupleBeforeIt) {
  const struct {
    const char* index;
    std::vector<std::string> tuples;
    std::vector<std::string> outputs;
  } cases[] = {
      {"One", {"+a", "+b", "+c"}, {"null", "a", "b"}},
      {"Two", {"+a", "+b", "+c", "+d"}, {"null", "null", "a", "b"}},
      {"Zero", {"+a", "+b", "-c"}, {"a", "b", "c"}},
      // A retraction is answered and never becomes a previous value.
      {"One", {"+a", "-x", "+b", "+c"}, {"null", "a", "a", "b"}},
      // The earlier tuple's null comes out as null.
      {"One", {"+_", "+b", "+c"}, {"null", "null", "b"}},
  };
  for (const auto& c : cases) {
    ReadOp("Prev", Const(c.index));
    EXPECT_EQ(FeedAll(c.tuples), c.outputs) << c.index;
  }
  // The history holds the n newest: d and c after index 2 over a, b, c, d.
  ReadOp("Prev", Const("Two"));
  FeedAll({"+a", "+b", "+c", "+d"});
  Ptr<PrevState> state = evaluator->GetOperatorState<PrevState>(0);
  ASSERT_EQ(state->GetHistory().size(), 2u);
  EXPECT_EQ(state->GetHistory()[0].m_value->GetStringFieldValue(3), "d");
  EXPECT_EQ(state->GetHistory()[1].m_value->GetStringFieldValue(3), "c");
  EXPECT_EQ(state->GetHistory()[0].m_sequence, 4u);
}

TEST_F(Previous, AnXmlValueComesOutAsADocumentOfTheOutputsOwn) {
  Read(Op("prev", "Prev", Ref("Input", "In", "X") + Const("One"), Ref("Output", "Out", "X")));
  std::vector<Ptr<CpxTuple>> fedTuples;
  for (const char* text : {"<a>1</a>", "<b>2</b>"}) {
    input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    input->RemoveAllFields();
    input->SetFieldValue(5u, text);
    inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(input));
    fedTuples.push_back(input);
    Run();
  }
  EXPECT_EQ(OutText("X"), "<a>1</a>");
  // The output's document is its own: clearing it leaves the earlier tuple's.
  Out()->ClearFieldValue(5);
  EXPECT_EQ(fedTuples[0]->GetStringFieldValue(5), "<a>1</a>");
}

TEST_F(Previous, TimestampsOfTheNthPositiveTupleBeforeAndIndexZeroAnswersAsOne) {
  const struct {
    const char* index;
    std::vector<std::string> tuples;
    std::vector<std::string> outputs;
  } cases[] = {
      {"One", {"+a", "+b", "+c"}, {"null", "100", "200"}},
      {"Two", {"+a", "+b", "+c"}, {"null", "null", "100"}},
      // Index 0 with nothing recorded yet has no answer: null.
      {"Zero", {"+a", "+b", "+c"}, {"null", "100", "200"}},
      {"One", {"+a", "-b", "+c", "+d"}, {"null", "100", "100", "300"}},
  };
  for (bool withBatch : {false, true}) {
    for (const auto& c : cases) {
      ReadOp("GetPrevTimestamp", Const(c.index));
      if (withBatch) WithBatch();
      EXPECT_EQ(FeedAll(c.tuples), c.outputs) << c.index << " batch " << withBatch;
    }
  }
}

TEST_F(Previous, TheIndexIsReadOncePerGroupWhenItHasAValueAndNeverNegative) {
  qz_test::QuietStderr quiet;
  for (const char* type : {"Prev", "GetPrevTimestamp"}) {
    // From input N: null first (output null, nothing recorded), then 1; a
    // later change of N does not reach the state.
    ReadOp(type, Ref("Input", "In", "N"));
    std::vector<std::string> outputs;
    outputs.push_back(Feed("+a"));
    outputs.push_back(Feed("+b", "1"));
    outputs.push_back(Feed("+c", "2"));
    outputs.push_back(Feed("+d"));
    if (stamp) {
      EXPECT_EQ(outputs, (std::vector<std::string>{"null", "null", "200", "300"}));
    } else {
      EXPECT_EQ(outputs, (std::vector<std::string>{"null", "null", "b", "c"}));
    }

    // A negative index fails at every execution, leaving the output alone.
    ReadOp(type, Const("Minus"));
    const std::string text = stamp ? "Constant index in GetPrevTimstampStack() is < 0! MUST be non-negative!"
                                   : "Constant index in Prev() is < 0! MUST be non-negative!";
    for (int i = 0; i < 2; ++i) {
      const qz::ExceptionType e = Thrown([&] { Feed("+a"); });
      EXPECT_EQ(FirstText(e), text);
      EXPECT_EQ(MessageValues(e), "");
      EXPECT_EQ(stamp ? OutStamp() : OutText("S"), "null");
    }
  }
}

TEST_F(Previous, TimestampRecordsAreOneEntryAndTheLastSequencePerTuple) {
  ReadOp("GetPrevTimestamp", Const("One"));
  WithBatch();
  Feed("+a");
  Feed("-b");  // writes nothing
  Feed("+c");
  std::vector<std::string> lines;
  for (const auto& message : batch->Messages()) lines.push_back(qz_engine_test::Line(*message, 0));
  // Under the state key ctx|1|0: value id 0 + sequence -> timestamp; value
  // id 1 -> the last sequence number.
  EXPECT_EQ(lines, (std::vector<std::string>{"put ctx||1|0|0|1 = 100", "put ctx||1|0|1 = 1", "del ctx||1|0|0|1",
                                             "put ctx||1|0|0|2 = 300", "put ctx||1|0|1 = 2"}));
}

// The previous values on a store: records through the message cache, and the
// history rebuilt after a restart whatever order the store answers in.
class PreviousStored : public testing::Test {
 protected:
  void SetUp() override { qz_engine_test::RegisterTestOperators(); }
  void TearDown() override { qz_test::SetMemoryStorageReorder({}); }

  // The index from input N, which every tuple fed sets to 2 unless given.
  static std::string Program(const char* type) {
    return Descriptors() + "<Operators>" + PrevOp(type, Ref("Input", "In", "N")) + "</Operators>";
  }
  // Reads the program into the fixture's context, bound to its batch.
  static void Bind(qz_engine_test::Program& p, const std::string& program) {
    p.context->ShutdownEvaluators();
    p.context = qz_engine_test::ReadContext(&p.host, program);
    p.context->InitializeEvaluators(nullptr, p.batch, qz::CpxPersistentStorageKey("ctx", 0), p.cache,
                                    p.store.manager);
  }
  // One positive tuple with S = text (and the timestamp) in a batch of the
  // store unless the fixture's batch collects; the output's text.
  static std::string Feed(qz_engine_test::Program& p, const std::string& text, bool collecting, int64_t stamp = 0,
                          const char* index = "2") {
    Ptr<CpxTuple> tuple = p.context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    tuple->RemoveAllFields();
    tuple->SetFieldValue(3u, text.c_str());
    tuple->SetFieldValue(1u, index);
    tuple->SetTimestamp(stamp);
    if (!collecting) p.batch->StartBatch();
    Ptr<qz::CpxExpressionEvaluator_Engine> evaluator = p.context->GetEvaluator(tuple);
    evaluator->Reset();
    evaluator->Execute(5, Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(tuple)));
    PtrView<CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    const std::string result = out->HasFieldValue(3) ? out->GetStringFieldValue(3) : "null";
    if (!collecting) p.batch->EndBatch(nullptr);
    return result;
  }
  static Ptr<PrevState> State(qz_engine_test::Program& p) {
    return p.context->GetEvaluator(PtrView<CpxTuple>())->GetOperatorState<PrevState>(0);
  }
};

TEST_F(PreviousStored, AFullHistoryDropsTheOldestRecordBeforeItPutsTheNewOne) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  qz_engine_test::Program p("MEMORY", false, batch);
  Bind(p, Program("Prev"));
  const unsigned long long token = p.CacheToken();
  std::vector<std::string> outputs;
  for (const char* text : {"a", "b", "c"}) outputs.push_back(Feed(p, text, true));
  EXPECT_EQ(outputs, (std::vector<std::string>{"null", "null", "a"}));
  std::vector<std::string> lines;
  for (const auto& message : batch->Messages()) {
    const std::string line = qz_engine_test::Line(*message, token);
    if (line.rfind("cache put 4/", 0) != 0) lines.push_back(line);  // the cache's descriptor
  }
  // Key ctx|1|0 (the state), value id 1, the sequence big-endian; the value
  // is the cache's id of the tuple.
  EXPECT_EQ(lines, (std::vector<std::string>{"cache put 7/2", "put ctx||1|0|1|72057594037927936 = 2", "cache put 7/3",
                                             "put ctx||1|0|1|144115188075855872 = 3", "cache del 7/2",
                                             "del ctx||1|0|1|72057594037927936", "cache put 7/4",
                                             "put ctx||1|0|1|216172782113783808 = 4"}));
  const qz::CpxPersistentStorageKey& del = qz_engine_test::KeyOf(*batch->Messages()[batch->Messages().size() - 3]);
  EXPECT_EQ(qz_engine_test::Hex(del, del.GetSize() - 12), "08 00 00 00 00 00 00 00 00 00 00 01");
}

TEST_F(PreviousStored, RecordsReplayedInAnyOrderRebuildTheSameHistory) {
  qz_engine_test::LoadStorageBackEndsOnce();
  // Every answer shuffled (the same shuffle each time, not the store's order).
  qz_test::SetMemoryStorageReorder([](std::vector<std::pair<std::string, std::string>>& records) {
    // The context's records only (the message cache reads its own first).
    if (records.empty() || records[0].first.find("ctx") == std::string::npos) return;
    std::reverse(records.begin(), records.end());
    if (records.size() > 2) std::rotate(records.begin(), records.begin() + 1, records.end());
  });
  for (const char* type : {"Prev", "GetPrevTimestamp"}) {
    qz_engine_test::Program p("MEMORY", false);
    Bind(p, Program(type));
    std::vector<std::string> before;
    for (int i = 1; i <= 5; ++i) Feed(p, std::string(1, char('a' + i - 1)), false, 100 * i, "3");
    if (std::string(type) == "Prev") {
      for (const auto& e : State(p)->GetHistory()) before.push_back(std::to_string(e.m_sequence));
    }
    p.Restart();
    Bind(p, Program(type));
    p.Restore();
    if (std::string(type) == "Prev") {
      Ptr<PrevState> state = State(p);
      std::vector<std::string> after, values;
      for (const auto& e : state->GetHistory()) {
        after.push_back(std::to_string(e.m_sequence));
        values.push_back(e.m_value->GetStringFieldValue(3));
      }
      EXPECT_EQ(after, before);
      EXPECT_EQ(after, (std::vector<std::string>{"5", "4", "3"}));
      EXPECT_EQ(values, (std::vector<std::string>{"e", "d", "c"}));
      EXPECT_EQ(state->GetLastSequence(), 5u);
      // Numbering resumes after the largest and the answers go on.
      EXPECT_EQ(Feed(p, "f", false, 0, "3"), "c");
      EXPECT_EQ(Feed(p, "g", false, 0, "3"), "d");
      EXPECT_EQ(State(p)->GetHistory().front().m_sequence, 7u);
    } else {
      Ptr<StampState> state =
          p.context->GetEvaluator(PtrView<CpxTuple>())->GetOperatorState<StampState>(0);
      std::vector<std::string> entries;
      for (const auto& [sequence, stamp] : state->GetHistory()) {
        entries.push_back(std::to_string(sequence) + ":" + std::to_string(stamp));
      }
      EXPECT_EQ(entries, (std::vector<std::string>{"3:300", "4:400", "5:500"}));
      EXPECT_EQ(state->GetLastSequence(), 5u);
    }
  }
}

TEST_F(Previous, RestoredTimestampRecordsOfSequenceZeroOrAnotherValueIdFail) {
  qz_test::QuietStderr quiet;
  ReadOp("GetPrevTimestamp", Const("One"));
  Feed("+a");
  Ptr<StampState> state = evaluator->GetOperatorState<StampState>(0);
  const auto record = [](unsigned char id, unsigned char sequence) {
    return qz_engine_test::Record(qz::CpxPersistentStorageKey(), {{id, 0, 0, 0}, {sequence, 0, 0, 0, 0, 0, 0, 0}},
                                  {{0x10, 0x27, 0, 0, 0, 0, 0, 0}});
  };
  const struct {
    unsigned char id;
    unsigned char sequence;
    const char* values;
  } cases[] = {
      {0, 0, "Operator=GetPrevTimestamp; Type=SquenceNumber; value=0"},
      {2, 1, "Operator=GetPrevTimestamp; Type=2"},
  };
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { state->RestoreFromPersistentStorage(record(c.id, c.sequence), 0); });
    EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE");
    EXPECT_EQ(MessageValues(e), c.values);
    EXPECT_EQ(state->GetHistory().size(), 1u);
    EXPECT_EQ(state->GetLastSequence(), 1u);
  }
  EXPECT_TRUE(state->RestoreFromPersistentStorage(record(0, 9), 0));
  EXPECT_EQ(state->GetHistory().rbegin()->first, 9u);
  EXPECT_EQ(state->GetHistory().rbegin()->second, 10000);
}

TEST_F(Previous, ValidationWantsTwoInputsAnIntegerIndexAndTheMatchingOutput) {
  qz_test::QuietStderr quiet;
  const std::string s = Ref("Input", "In", "S"), two = Const("Two");
  const struct {
    const char* type;
    std::string inputs;
    std::string outputs;
    const char* message;
    std::map<std::string, std::string> extra;
  } cases[] = {
      {"Prev", s + two + two, Ref("Output", "Out", "S"), "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS",
       {}},
      {"GetPrevTimestamp", s, Ref("Output", "Out", "T"),
       "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {"Prev", s + Const("Window"), Ref("Output", "Out", "S"), "QZ_SERVER_EXPRESSION_CANT_GET_INTEGER_INDEX", {}},
      {"Prev", s + two, Ref("Output", "Out", "N"), "QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE",
       {{"type_name", qz_engine_test::CpxName("StringFieldType").ToString()}}},
      {"GetPrevTimestamp", s + two, Ref("Output", "Out", "S"),
       "QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE",
       {{"type_name", qz_engine_test::CpxName("TimeFieldType").ToString()}}},
  };
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("op", c.type, c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), c.message) << c.type << " " << c.inputs << c.outputs;
    if (std::string(c.message).find("INTEGER_INDEX") != std::string::npos) {
      EXPECT_EQ(MessageValues(e), std::string("class_name=class qzi::CpxExpressionOperator_") + c.type + "_Engine");
    } else {
      EXPECT_EQ(MessageValues(e), ValidationValues(c.type, c.inputs, c.outputs, c.extra)) << c.type;
    }
  }
  // A wrong count is first written to the log as a plain text of its own.
  for (const char* type : {"Prev", "GetPrevTimestamp"}) {
    testing::internal::CaptureStderr();
    Thrown([&] { Read(Op("op", type, s + two + two, Ref("Output", "Out", "T"))); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string(type) + "(): Expected 2 parameters got 3 parameters"), std::string::npos) << log;
  }
  // Without an output the type check finds no parameter.
  const qz::ExceptionType e = Thrown([&] { Read(Op("op", "Prev", s + two, "")); });
  EXPECT_EQ(FirstText(e), "index out of range");
  // Any field type goes through Prev, an XML value as a copy of its own.
  Read(Op("op", "Prev", Ref("Input", "In", "X") + Const("Zero"), Ref("Output", "Out", "X")));
}

}  // namespace
