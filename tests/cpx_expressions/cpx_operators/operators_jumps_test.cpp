// Jumps by position and by label, conditional stops: where the run goes on.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using namespace qz_operators_test;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::Thrown;

class Jumps : public Program {
 protected:
  // Operator 0 is the jump under test; 1 sets p to 1, 2 ("landing") q to 1.
  void ReadJump(const std::string& jump) {
    Read(jump + Op("skipped", "TestCopy", Ref("Constant", "Const", "One"), Ref("Output", "Out", "p")) +
         Op("landing", "TestCopy", Ref("Constant", "Const", "One"), Ref("Output", "Out", "q")));
  }
  // p and q after a run with the flag's stored byte (nullptr: null).
  std::string RunWithFlag(const char* byte) {
    input->RemoveAllFields();
    if (byte != nullptr) input->SetFieldValue(0, 1, reinterpret_cast<const unsigned char*>(byte));
    Run();
    return OutText("p") + " " + OutText("q");
  }
};

// Over a null condition and the stored bytes 1, 0 and 2: "jump" (to the
// landing), "on" (no effect) or "stop" (nothing more runs).
TEST_F(Jumps, TheConditionalOperatorsDecideByTheStoredByte) {
  const std::string flag = Ref("Input", "In", "Flag");
  const std::string position = Ref("Constant", "Const", "Two");
  const struct {
    const char* type;
    bool byLabel;
    const char* decisions;  // null, 1, 0, 2
  } cases[] = {
      {"IfTrueGoto", false, "on jump on on"},
      {"IfFalseGoto", false, "on on jump jump"},
      {"IfTrueOrNullGoto", false, "jump jump on on"},
      {"IfFalseOrNullGoto", false, "jump on jump jump"},
      {"IfTrueStop", false, "on stop on on"},
      {"IfFalseStop", false, "on on stop stop"},
      {"IfTrueGotoLabel", true, "on jump on on"},
      {"IfFalseGotoLabel", true, "on on jump jump"},
      {"IfTrueOrNullGotoLabel", true, "jump jump on on"},
      {"IfFalseOrNullGotoLabel", true, "jump on jump jump"},
      {"IfDefinedGotoLabel", true, "on jump jump jump"},
      {"IfUndefinedGotoLabel", true, "jump on on on"},
  };
  for (const auto& c : cases) {
    const bool stop = std::string(c.type).find("Stop") != std::string::npos;
    const std::string jump = Op("jump", c.type, flag + (c.byLabel || stop ? "" : position), "");
    ReadJump(c.byLabel ? WithAttribute(jump, "GotoLabel=\"landing\"") : jump);
    std::string decisions;
    for (const char* byte : {static_cast<const char*>(nullptr), "\x01", "\x00", "\x02"}) {
      const std::string outputs = RunWithFlag(byte);
      const char* decision = outputs == "1 1" ? "on" : outputs == "null 1" ? "jump" : outputs == "null null" ? "stop"
                                                                                                             : "?";
      if (!decisions.empty()) decisions += ' ';
      decisions += decision;
    }
    EXPECT_EQ(decisions, c.decisions) << c.type;
  }
}

TEST_F(Jumps, AStopStoresTheCountPlusOneAndKeepsWhatRan) {
  Read(Op("count", "TestCount", "", Ref("Output", "Out", "p")) +
       Op("stop", "IfTrueStop", Ref("Input", "In", "Flag"), "") +
       Op("after", "TestCount", "", Ref("Output", "Out", "q")));
  EXPECT_EQ(RunWithFlag("\x01"), "1 null");
  EXPECT_EQ(evaluator->GetNextOperator(), 4u);
}

TEST_F(Jumps, GotoTakesItsPositionFromAnyTupleAndPastTheEndOrNegativeEndsTheRun) {
  const struct {
    const char* reference;
    const char* value;
    const char* outputs;
  } cases[] = {
      {"In", "0", "1 1"},       // its own position: no jump
      {"In", "2", "null 1"},    // over operator 1
      {"In", "3", "null null"},  // the number of operators
      {"In", "-1", "null null"},
      {"Const", nullptr, "null 1"},  // the constant 2
  };
  for (const auto& c : cases) {
    const std::string ref = c.value ? Ref("Input", "In", "N") : Ref("Constant", "Const", "Two");
    ReadJump(Op("jump", "Goto", ref, ""));
    input->RemoveAllFields();
    if (c.value) input->SetFieldValue(1u, c.value);
    Run();
    EXPECT_EQ(OutText("p") + " " + OutText("q"), c.outputs) << c.reference << " " << (c.value ? c.value : "");
  }
}

TEST_F(Jumps, APositionIsReadOnlyWhenTheJumpIsTaken) {
  ReadJump(Op("jump", "IfTrueGoto", Ref("Input", "In", "Flag") + Ref("Input", "In", "N"), ""));
  EXPECT_EQ(RunWithFlag("\x00"), "1 1");
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { RunWithFlag("\x01"); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_FIELD_NOT_SET");
  EXPECT_EQ(MessageValues(e), "type=Integer");
}

TEST_F(Jumps, ALabelOnItselfGoesOnAndOneOnAnEarlierOperatorRunsItAgain) {
  // Operator names ignore letter case.
  ReadJump(WithAttribute(Op("jump", "GotoLabel", "", ""), "GotoLabel=\"JUMP\""));
  EXPECT_EQ(RunWithFlag(nullptr), "1 1");

  // 0 counts; 1 b = t is null; 2 t = N; 3 back to 0 while b: twice in all.
  Read(Op("again", "TestCount", "", Ref("Output", "Out", "p")) +
       Op("test", "IsUndefined", Ref("Temporary", "Temp", "t"), Ref("Temporary", "Temp", "b")) +
       Op("set", "CopyByRef", Ref("Input", "In", "N"), Ref("Temporary", "Temp", "t")) +
       WithAttribute(Op("loop", "IfTrueGotoLabel", Ref("Temporary", "Temp", "b"), ""), "GotoLabel=\"again\""));
  input->SetFieldValue(1u, "7");
  Run();
  EXPECT_EQ(OutText("p"), "2");
  Run();
  EXPECT_EQ(OutText("p"), "4");
}

TEST_F(Jumps, AConditionWithoutTupleFails) {
  Read(Op("jump", "IfTrueStop", Ref("Input", "In", "Flag"), ""));
  evaluator = context->GetEvaluator(input);
  evaluator->Reset();
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { evaluator->Execute(now, nullptr); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_COULD_NOT_OBTAIN_TUPLE");
  EXPECT_EQ(MessageValues(e), "class_name=class qzi::CpxExpressionOperator_IfTrueStop_Engine");
}

// Validation: the first failing check, its message and exactly its values.
TEST_F(Jumps, ValidationReportsTheFirstFailingCheck) {
  const std::string flag = Ref("Input", "In", "Flag");
  const std::string n = Ref("Input", "In", "N");
  const std::string out = Ref("Output", "Out", "N");
  const struct {
    const char* type;
    std::string inputs;
    std::string outputs;
    const char* message;
    std::map<std::string, std::string> values;  // besides the five common ones
  } cases[] = {
      {"Goto", n + n, "", "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_0_OUTPUT", {}},
      {"Goto", n, out, "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_0_OUTPUT", {}},
      {"Goto", flag, "", "QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE", {{"type_name", "integer"}}},
      {"Goto", Ref("Input", "In", "L"), "", "QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE", {{"type_name", "integer"}}},
      {"IfTrueGoto", flag, "", "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_INPUT_0_OUTPUT",
       {{"input_type1", "boolean"}, {"input_type2", "integer"}, {"output_type", ""}}},
      {"IfFalseOrNullGoto", n + flag, "", "QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE", {{"type_name", "boolean"}}},
      {"IfTrueGoto", flag + flag, "", "QZ_SERVER_EXPRESSION_SECOND_INPUT_WRONG_TYPE", {{"type_name", "integer"}}},
      {"IfTrueGoto", flag + n, out, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
      {"IfTrueStop", "", "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {"IfFalseStop", n, "", "QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE", {{"type_name", "boolean"}}},
      {"IfFalseStop", flag, out, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("op", c.type, c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), c.message) << c.type;
    EXPECT_EQ(MessageValues(e), ValidationValues(c.type, c.inputs, c.outputs, c.values)) << c.type;
  }
}

TEST_F(Jumps, LabelValidationReportsPlainTexts) {
  const struct {
    const char* type;
    const char* label;
    std::string inputs;
    const char* text;
  } cases[] = {
      {"GotoLabel", "op", Ref("Input", "In", "N"), "zero input parameters and zero output parameter expected"},
      {"IfTrueGotoLabel", "op", Ref("Input", "In", "N"),
       "one boolean input parameters and zero output parameter expected"},
      {"IfDefinedGotoLabel", "op", Ref("Input", "In", "N") + Ref("Input", "In", "M"),
       "one input parameter and zero output parameters expected"},
      {"GotoLabel", "nowhere", "", "goto label does not match any operator"},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const std::string op = WithAttribute(Op("op", c.type, c.inputs, ""), std::string("GotoLabel=\"") + c.label + "\"");
    const qz::ExceptionType e = Thrown([&] { Read(op); });
    EXPECT_EQ(qz_test::FirstText(e), c.text) << c.type;
    EXPECT_EQ(MessageValues(e), "operator_name=op") << c.type;
  }
}

}  // namespace
