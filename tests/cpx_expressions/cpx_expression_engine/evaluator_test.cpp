// Contexts and evaluators: running a program, its jumps and their bound,
// resetting the working tuples, groups and their counts, operator states.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"

namespace {

using namespace qz_engine_test;
using qz::CpxTuplesList_OneTuple;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

// In: target (a jump position), a, b.  Out: x, y, z.  Const: k = 7.  Temp: t.
const std::string kDescriptors =
    "<InputTuples><TupleDescriptor Name=\"In\">"
    "<Field Name=\"target\" xsi:type=\"IntegerFieldType\"/>"
    "<Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
    "<Field Name=\"b\" xsi:type=\"IntegerFieldType\"/>"
    "</TupleDescriptor>"
    "<TupleDescriptor Name=\"Second\"><Field Name=\"s\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
    "</InputTuples>"
    "<OutputTuples><TupleDescriptor Name=\"Out\">"
    "<Field Name=\"x\" xsi:type=\"IntegerFieldType\"/>"
    "<Field Name=\"y\" xsi:type=\"IntegerFieldType\"/>"
    "<Field Name=\"z\" xsi:type=\"IntegerFieldType\"><Value>-1</Value></Field>"
    "</TupleDescriptor></OutputTuples>"
    "<ConstantTuples><TupleDescriptor Name=\"Const\">"
    "<Field Name=\"k\" xsi:type=\"IntegerFieldType\"><Value>7</Value></Field>"
    "<Field Name=\"zero\" xsi:type=\"IntegerFieldType\"><Value>0</Value></Field>"
    "</TupleDescriptor></ConstantTuples>"
    "<TemporaryTuples><TupleDescriptor Name=\"Temp\">"
    "<Field Name=\"t\" xsi:type=\"IntegerFieldType\"/>"
    "</TupleDescriptor></TemporaryTuples>";

class Evaluators : public testing::Test {
 protected:
  void SetUp() override { RegisterTestOperators(); }
  void TearDown() override {
    if (context) context->ShutdownEvaluators();
  }

  // A context of the descriptors above and the operators.
  void Read(const std::string& operators) {
    context = ReadContext(&host, kDescriptors + "<Operators>" + operators + "</Operators>");
    input = MakeTuple(context->GetConstInputTupleDescriptors().GetObjectByPos(0), {"0", "10", "20"});
    inputs = new CpxTuplesList_OneTuple(input);
    context->InitializeEvaluators(nullptr);
  }
  Ptr<CpxExpressionEvaluator_Engine> Run() {
    Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(input);
    evaluator->Reset();
    evaluator->Execute(now, inputs);
    return evaluator;
  }
  // x, y and z of the output.
  std::string Outputs(const Ptr<CpxExpressionEvaluator_Engine>& evaluator) {
    PtrView<CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    return IntegerText(out, 0) + " " + IntegerText(out, 1) + " " + IntegerText(out, 2);
  }

  TestHost host;
  Ptr<CpxExpressionContext_Engine> context;
  Ptr<CpxTuple> input;
  Ptr<CpxTuplesList_OneTuple> inputs;
  int64_t now = 1234;
};

TEST_F(Evaluators, ARunGoesInOrderOnceUntilReset) {
  Read(Op("copy", "TestCopy", Ref("Input", "In", "a"), Ref("Output", "Out", "x")) +
       Op("count", "TestCount", "", Ref("Output", "Out", "y")));
  Ptr<CpxExpressionEvaluator_Engine> evaluator = Run();
  EXPECT_EQ(Outputs(evaluator), "10 1 -1");
  EXPECT_EQ(evaluator->GetNextOperator(), 2u);
  EXPECT_EQ(evaluator->GetNow(), 0);
  EXPECT_FALSE(evaluator->GetInputTuples());
  EXPECT_EQ(inputs->IsRefCountOne(), true);

  // Without Reset the next run starts past the last operator: nothing runs.
  evaluator->Execute(now, inputs);
  EXPECT_EQ(Outputs(evaluator), "10 1 -1");
  // Reset puts the defaults back and starts over; the state goes on.
  evaluator->Reset();
  EXPECT_EQ(Outputs(evaluator), "null null -1");
  evaluator->Execute(now, inputs);
  EXPECT_EQ(Outputs(evaluator), "10 2 -1");
  EXPECT_EQ(context->GetEvaluator(nullptr), evaluator);
}

TEST_F(Evaluators, JumpsTakeTheirTargetFromTheDataAndAJumpToItselfGoesOn) {
  // 0 jump to In.target; 1 count -> x; 2 count -> y.
  Read(Op("jump", "TestJump", Ref("Input", "In", "target"), "") +
       Op("skipped", "TestCount", "", Ref("Output", "Out", "x")) +
       Op("landing", "TestCount", "", Ref("Output", "Out", "y")));
  const struct {
    const char* target;
    const char* outputs;
  } cases[] = {
      {"0", "1 1 -1"},          // its own position: no jump
      {"2", "null 2 -1"},       // over operator 1
      {"3", "null null -1"},    // past the end: the run ends
      {"1000", "null null -1"},
      {nullptr, "2 3 -1"},      // no value: no jump
  };
  for (const auto& c : cases) {
    input->RemoveAllFields();
    input->SetFieldValue(0u, c.target);
    EXPECT_EQ(Outputs(Run()), c.outputs) << (c.target ? c.target : "null");
  }
}

TEST_F(Evaluators, ALoopOfJumpsStopsAtTheBound) {
  // Operator 0 jumps to the position in the constant "zero": itself, so on to
  // 1, which jumps back to 0.
  Read(Op("first", "TestJump", Ref("Input", "In", "target"), "") +
       Op("back", "TestJump", Ref("Constant", "Const", "zero"), ""));
  EXPECT_EQ(CpxExpressionEvaluator_Engine::GetMaxOperatorExecutions(), 100000000u);
  CpxExpressionEvaluator_Engine::SetMaxOperatorExecutions(1000);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { Run(); });
  CpxExpressionEvaluator_Engine::SetMaxOperatorExecutions(100000000);
  EXPECT_EQ(FirstText(e),
            "Expression context '{Name}' was stopped after {Count} operator executions at operator {Position}: more "
            "than the preference MaxOperatorExecutions allows.");
  EXPECT_EQ(FirstValue(e, "Name"), "test");
  EXPECT_EQ(FirstValue(e, "Count"), "1000");
  EXPECT_EQ(FirstValue(e, "Position"), "0");
}

TEST_F(Evaluators, AFailingOperatorEndsTheRunAndResetEvaluatorsStartsAfresh) {
  Read(Op("count", "TestCount", "", Ref("Output", "Out", "x")) + Op("fail", "TestFail", "", ""));
  qz_test::QuietStderr quiet;
  Ptr<CpxExpressionEvaluator_Engine> failed = context->GetEvaluator(nullptr);
  failed->Reset();
  EXPECT_EQ(FirstText(Thrown([&] { failed->Execute(now, inputs); })), "test operator failed");
  // The run's input and time stay set.
  EXPECT_EQ(failed->GetNow(), now);
  EXPECT_EQ(failed->GetInputTuples().Get(), inputs.Get());
  context->ResetEvaluators();
  Ptr<CpxExpressionEvaluator_Engine> fresh = context->GetEvaluator(nullptr);
  EXPECT_NE(fresh, failed);
  fresh->Reset();
  EXPECT_THROW(fresh->Execute(now, inputs), qz::ExceptionType);
  EXPECT_EQ(Outputs(fresh), "1 null -1");
}

TEST_F(Evaluators, ResetReusesAReleasedOutputAndReplacesAKeptOne) {
  Read(Op("copy", "TestCopy", Ref("Input", "In", "a"), Ref("Output", "Out", "x")) +
       Op("keep", "TestCopy", Ref("Constant", "Const", "k"), Ref("Temporary", "Temp", "t")));
  Ptr<CpxExpressionEvaluator_Engine> evaluator = Run();
  PtrView<CpxTuple> constant = evaluator->GetConstantTuples()->GetObjectByPos(0);
  PtrView<CpxTuple> temporary = evaluator->GetTemporaryTuples()->GetObjectByPos(0);
  EXPECT_EQ(IntegerText(temporary, 0), "7");
  const CpxTuple* first = evaluator->GetOutputTuples()->GetObjectByPos(0).Get();
  evaluator->GetOutputTuples()->GetObjectByPos(0)->SetTupleType(qz::Message::TupleType_Negative);

  // Released: the same tuple, positive again, with its defaults.
  evaluator->Reset();
  EXPECT_EQ(evaluator->GetOutputTuples()->GetObjectByPos(0).Get(), first);
  EXPECT_EQ(first->GetTupleType(), qz::Message::TupleType_Positive);
  EXPECT_EQ(Outputs(evaluator), "null null -1");
  EXPECT_EQ(IntegerText(temporary, 0), "null");
  EXPECT_EQ(IntegerText(constant, 0), "7");

  // Kept by the host: the host's tuple stays as it is, the evaluator takes a new one.
  evaluator->Execute(now, inputs);
  Ptr<CpxTuple> kept(evaluator->GetOutputTuples()->GetObjectByPos(0));
  evaluator->Reset();
  EXPECT_NE(evaluator->GetOutputTuples()->GetObjectByPos(0).Get(), kept.Get());
  EXPECT_EQ(IntegerText(kept, 0), "10");
  EXPECT_EQ(Outputs(evaluator), "null null -1");
  // A clean evaluator is not reset again.
  evaluator->GetOutputTuples()->GetObjectByPos(0)->SetFieldValue(0u, "5");
  evaluator->Reset();
  EXPECT_EQ(Outputs(evaluator), "5 null -1");
}

TEST_F(Evaluators, PositionsPastAListGiveNoTuple) {
  // Input position 1 ("Second") of a one-tuple list, a variable position past
  // the host's list, and the input outside a run.
  Read(Op("second", "TestCopy", Ref("Input", "Second", "s"), Ref("Output", "Out", "x")) +
       Op("first", "TestCopy", Ref("Input", "In", "a"), Ref("Output", "Out", "y")));
  EXPECT_EQ(Outputs(Run()), "null 10 -1");

  Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(nullptr);
  const auto& reference = context->GetConstOperators().GetObjectByPos(1)->GetConstInputParameters().GetObjectByPos(0);
  unsigned int field = 99;
  EXPECT_FALSE(reference->GetTupleField(evaluator, field));
  EXPECT_EQ(field, 1u);
  EXPECT_FALSE(evaluator->GetVariableTuple(0));
  EXPECT_FALSE(evaluator->GetOutputTuple(1));
  EXPECT_TRUE(evaluator->GetOutputTuple(0));
}

TEST_F(Evaluators, VariableTuplesAreTheHostsUntilShutdown) {
  const std::string variables =
      "<VariableTuples><TupleDescriptor Name=\"Var\"><Field Name=\"v\" xsi:type=\"IntegerFieldType\"/>"
      "</TupleDescriptor></VariableTuples>";
  context = ReadContext(&host, kDescriptors.substr(0, kDescriptors.find("<ConstantTuples>")) + variables +
                                   kDescriptors.substr(kDescriptors.find("<ConstantTuples>")) + "<Operators>" +
                                   Op("var", "TestCopy", Ref("Variable", "Var", "v"), Ref("Output", "Out", "x")) +
                                   "</Operators>");
  Ptr<CpxTuple> variable = MakeTuple(context->GetConstVariableTupleDescriptors().GetObjectByPos(0), {"42"});
  Ptr<qz::CpxTuplesList_Vector> list(new qz::CpxTuplesList_Vector());
  list->AddObject(variable);
  context->InitializeEvaluators(list);
  input = MakeTuple(context->GetConstInputTupleDescriptors().GetObjectByPos(0), {"0", "1", "2"});
  inputs = new CpxTuplesList_OneTuple(input);
  EXPECT_EQ(Outputs(Run()), "42 null -1");
  EXPECT_EQ(context->GetVariableTuples().Get(), list.Get());
  context->ShutdownEvaluators();
  EXPECT_FALSE(context->GetVariableTuples());
  EXPECT_TRUE(list->IsRefCountOne());
}

TEST_F(Evaluators, AnOperatorStateIsMadeOnceAndOnlyForAnOperatorInTheList) {
  Read(Op("count", "TestCount", "", Ref("Output", "Out", "x")) +
       Op("copy", "TestCopy", Ref("Input", "In", "a"), Ref("Output", "Out", "y")));
  Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(nullptr);
  const int made = CountOperator::StatesMade();
  Ptr<CountState> state = evaluator->GetOperatorState<CountState>(0);
  ASSERT_TRUE(state);
  EXPECT_EQ(evaluator->GetOperatorState<CountState>(0), state);
  evaluator->Reset();
  evaluator->Execute(now, inputs);
  EXPECT_EQ(state->count, 1);
  EXPECT_EQ(CountOperator::StatesMade(), made + 1);
  // An operator without state, and no operator at all.
  EXPECT_FALSE(evaluator->GetOperatorState(1));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { evaluator->GetOperatorState(2); });
  EXPECT_EQ(FirstText(e), "index out of range");
  EXPECT_EQ(FirstValue(e, "index"), "2");
}

// ---- Groups

class Groups : public Evaluators {
 protected:
  // Groups by the named field of "In"; the count runs per group into x.
  void ReadGrouped(const std::string& field) {
    Read(Op("count", "TestCount", "", Ref("Output", "Out", "x")));
    host.key = new CpxTupleKey_Engine();
    host.key->SetTupleDescriptor(context->GetConstInputTupleDescriptors().GetObjectByPos(0));
    if (!field.empty()) host.key->AddField(field, true);
  }
  Ptr<CpxTuple> Tuple(const char* a, qz::Message::TupleType type = qz::Message::TupleType_Positive) {
    Ptr<CpxTuple> tuple = MakeTuple(context->GetConstInputTupleDescriptors().GetObjectByPos(0), {"0", a, "0"});
    tuple->SetTupleType(type);
    return tuple;
  }
  // The group's count after one more run with this tuple.
  std::string RunWith(const Ptr<CpxTuple>& tuple) {
    Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(tuple);
    evaluator->Reset();
    inputs->SetTuple(tuple);
    evaluator->Execute(now, inputs);
    return IntegerText(evaluator->GetOutputTuples()->GetObjectByPos(0), 0);
  }
};

TEST_F(Groups, EachKeyValueHasItsEvaluatorUntilItsCountIsBackToZero) {
  ReadGrouped("a");
  EXPECT_EQ(context->GetGroupBySize(), 1u);  // no group yet
  EXPECT_EQ(RunWith(Tuple("1")), "1");
  EXPECT_EQ(RunWith(Tuple("2")), "1");
  EXPECT_EQ(RunWith(Tuple("1")), "2");
  EXPECT_EQ(context->GetGroupBySize(), 2u);

  // A negative tuple of a group counts it down; at 0 the group goes, and the
  // caller holds its evaluator, marked for clean-up.
  Ptr<CpxExpressionEvaluator_Engine> one = context->GetEvaluator(Tuple("1"));
  EXPECT_EQ(one->GetTuplesCount(), 3u);
  Ptr<CpxExpressionEvaluator_Engine> last;
  for (int i = 0; i < 3; ++i) last = context->GetEvaluator(Tuple("1", qz::Message::TupleType_Negative));
  EXPECT_EQ(last, one);
  EXPECT_EQ(one->GetTuplesCount(), 0u);
  EXPECT_TRUE(one->GetCleanupOnExit());
  EXPECT_EQ(context->GetGroupBySize(), 1u);
  // The key value comes back with a fresh evaluator and fresh state.
  EXPECT_EQ(RunWith(Tuple("1")), "1");
  EXPECT_NE(context->GetEvaluator(Tuple("1")), one);
}

TEST_F(Groups, APositiveThenANegativeTupleLeaveNoGroup) {
  ReadGrouped("a");
  EXPECT_EQ(RunWith(Tuple("5")), "1");
  Ptr<CpxExpressionEvaluator_Engine> erased = context->GetEvaluator(Tuple("5", qz::Message::TupleType_Negative));
  EXPECT_EQ(context->GetGroupBySize(), 0u);
  EXPECT_TRUE(erased->GetCleanupOnExit());
  EXPECT_EQ(RunWith(Tuple("5")), "1");
  EXPECT_EQ(context->GetGroupBySize(), 1u);
}

TEST_F(Groups, AFirstNegativeTupleWrapsTheCount) {
  ReadGrouped("a");
  Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(Tuple("9", qz::Message::TupleType_Negative));
  EXPECT_EQ(evaluator->GetTuplesCount(), 4294967295u);
  EXPECT_EQ(context->GetGroupBySize(), 1u);
  EXPECT_EQ(context->GetEvaluator(Tuple("9")), evaluator);
  EXPECT_EQ(evaluator->GetTuplesCount(), 0u);
  EXPECT_EQ(context->GetGroupBySize(), 0u);
}

TEST_F(Groups, AKeyWithoutFieldsLeavesTheContextUngrouped) {
  ReadGrouped("");
  Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(Tuple("1"));
  EXPECT_EQ(context->GetEvaluator(Tuple("2")), evaluator);
  EXPECT_EQ(context->GetEvaluator(nullptr), evaluator);
  EXPECT_EQ(context->GetGroupBySize(), 1u);
  EXPECT_EQ(evaluator->GetTuplesCount(), 0u);
}

TEST_F(Groups, AGroupedLookupNeedsATupleAndEveryLookupAHost) {
  ReadGrouped("a");
  qz_test::QuietStderr quiet;
  qz::ExceptionType e = Thrown([&] { context->GetEvaluator(nullptr); });
  EXPECT_EQ(FirstText(e), "{ObjectType} is not specified.");
  EXPECT_EQ(FirstValue(e, "ObjectType"), "Tuple");

  Ptr<CpxExpressionContext_Engine> orphan(new CpxExpressionContext_Engine("orphan"));
  EXPECT_EQ(FirstText(Thrown([&] { orphan->GetEvaluator(nullptr); })), "parent object is not set");
  EXPECT_EQ(FirstText(Thrown([&] { orphan->GetGroupByKey(); })), "parent object is not set");
}

// Values that compare equal are one group, whatever their bytes.
TEST_F(Groups, EqualKeyValuesAreOneGroup) {
  const struct {
    const char* type;
    std::string first;
    std::string second;
  } cases[] = {
      {"FloatFieldType", "-0.0", "0.0"},
      {"BooleanFieldType", std::string(1, '\0'), std::string(1, '\2')},
      {"StringFieldType", std::string("ab\0x", 4), "ab"},
  };
  RegisterTestOperators();
  for (const auto& c : cases) {
    const std::string descriptors = std::string("<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"g\" xsi:type=\"") +
                                    c.type +
                                    "\"/></TupleDescriptor></InputTuples>"
                                    "<OutputTuples><TupleDescriptor Name=\"Out\">"
                                    "<Field Name=\"x\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor></OutputTuples>";
    Ptr<CpxExpressionContext_Engine> grouped = ReadContext(
        &host, descriptors + "<Operators>" + Op("count", "TestCount", "", Ref("Output", "Out", "x")) + "</Operators>");
    PtrView<CpxTupleDescriptor> descriptor = grouped->GetInputTupleDescriptors().GetObjectByPos(0);
    host.key = new CpxTupleKey_Engine();
    host.key->SetTupleDescriptor(descriptor);
    host.key->AddField("g", true);
    Ptr<CpxTuple> first = TupleOfBytes(descriptor, c.type, c.first);
    Ptr<CpxTuple> second = TupleOfBytes(descriptor, c.type, c.second);
    ASSERT_EQ(CpxTuple::CompareOneField(first, 0, second, 0, CpxTuple::NullCompare_NullLast), 0) << c.type;
    Ptr<CpxExpressionEvaluator_Engine> evaluator = grouped->GetEvaluator(first);
    EXPECT_EQ(grouped->GetEvaluator(second), evaluator) << c.type;
    EXPECT_EQ(grouped->GetGroupBySize(), 1u) << c.type;
    EXPECT_EQ(evaluator->GetTuplesCount(), 2u) << c.type;
    grouped->ShutdownEvaluators();
  }
}

}  // namespace
