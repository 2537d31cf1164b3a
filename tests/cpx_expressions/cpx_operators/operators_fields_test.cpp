// Definedness, tuple identity, copies, tuple kinds and timestamps.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using namespace qz_operators_test;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::Thrown;

class Fields : public Program {};

TEST_F(Fields, DefinednessLooksAtPresenceOnlyAndUndefineTakesTheValueAway) {
  const std::string s = Ref("Input", "In", "S");
  const std::string b = Ref("Output", "Out", "B");
  const struct {
    const char* type;
    const char* value;  // of S; nullptr: null
    bool undefineFirst;
    const char* byte;
  } cases[] = {
      {"IsDefined", "", false, "1"},
      {"IsDefined", nullptr, false, "0"},
      {"IsDefined", "", true, "0"},
      {"IsUndefined", "", false, "0"},
      {"IsUndefined", nullptr, false, "1"},
      {"IsUndefined", "", true, "1"},
  };
  for (const auto& c : cases) {
    Read((c.undefineFirst ? Op("clear", "Undefine", "", Ref("Input", "In", "S")) : "") + Op("test", c.type, s, b));
    input->RemoveAllFields();
    if (c.value) input->SetFieldValue(3u, c.value);
    Run();
    EXPECT_EQ(OutByte(), c.byte) << c.type << " " << (c.value ? "\"\"" : "null") << c.undefineFirst;
  }
  // Undefine of a null field changes nothing and fails nothing.
  Read(Op("clear", "Undefine", "", Ref("Output", "Out", "S")));
  Run();
  EXPECT_EQ(OutText("S"), "null");
}

TEST_F(Fields, TuplesAreEqualOnlyAsTheSameObject) {
  const std::string b = Ref("Output", "Out", "B");
  const struct {
    std::string first;
    std::string second;
    const char* byte;
  } cases[] = {
      {Ref("Input", "In", "N"), Ref("Input", "In", "S"), "1"},            // two fields of one tuple
      {Ref("Input", "In", "N"), Ref("Temporary", "Temp", "t"), "0"},      // two tuples
      {Ref("Input", "Again", "N"), Ref("Input", "Again", "N"), "1"},      // no tuple on both sides
  };
  for (const auto& c : cases) {
    Read(Op("same", "IsEqualTuples", c.first + c.second, b));
    Run();
    EXPECT_EQ(OutByte(), c.byte) << c.first << c.second;
  }
}

TEST_F(Fields, EqualValuesInDistinctTuplesAreNotTheSameTuple) {
  Read(Op("same", "IsEqualTuples", Ref("Input", "In", "N") + Ref("Input", "Again", "N"), Ref("Output", "Out", "B")));
  input->SetFieldValue(1u, "3");
  Ptr<CpxTuple> copy(static_cast<CpxTuple*>(input->Copy(0).Get()));
  Ptr<qz::CpxTuplesList_Vector> two(new qz::CpxTuplesList_Vector());
  two->AddObject(input);
  two->AddObject(copy);
  inputs = Ptr<qz::CpxTuplesList>(two.Get());
  Run();
  EXPECT_EQ(OutByte(), "0");
  two->ReplaceObject(1, input);
  Run();
  EXPECT_EQ(OutByte(), "1");
}

TEST_F(Fields, CopyByRefCopiesValuesAndXmlDeeply) {
  Read(Op("copyN", "CopyByRef", Ref("Input", "In", "N"), Ref("Output", "Out", "N")) +
       Op("copyX", "CopyByRef", Ref("Input", "In", "X"), Ref("Output", "Out", "X")));
  input->SetFieldValue(1u, "42");
  input->SetFieldValue(5u, "<a>1</a>");
  Run();
  EXPECT_EQ(OutText("N"), "42");
  EXPECT_EQ(OutText("X"), "<a>1</a>");
  // The output's document is its own: clearing it leaves the input's.
  Out()->ClearFieldValue(Out()->GetTupleFieldObjectPos("X"));
  EXPECT_EQ(input->GetStringFieldValue(5), "<a>1</a>");

  // A null input makes a defined output null.
  Read(Op("set", "TestCopy", Ref("Constant", "Const", "Two"), Ref("Output", "Out", "N")) +
       Op("copy", "CopyByRef", Ref("Input", "In", "N"), Ref("Output", "Out", "N")));
  input->RemoveAllFields();
  Run();
  EXPECT_EQ(OutText("N"), "null");
}

TEST_F(Fields, CopyTupleTypeAndTimestamps) {
  Read(Op("kind", "CopyTupleType", Ref("Input", "In", "N"), Ref("Output", "Out", "p")) +
       Op("get", "GetTimestamp", Ref("Input", "In", "S"), Ref("Output", "Out", "T")) +
       Op("set", "SetTimestamp", Ref("Input", "In", "T"), Ref("Output", "Out", "p")));
  input->SetTimestamp(1234567);
  input->SetTupleType(qz::Message::TupleType_Negative);
  evaluator = context->GetEvaluator(input);
  evaluator->Reset();
  const int64_t before = Out()->GetTimestamp();
  evaluator->Execute(now, inputs);
  EXPECT_EQ(Out()->GetTupleType(), qz::Message::TupleType_Negative);
  // The input field S is null: the timestamp is written all the same.
  const unsigned char* stamp = Out()->GetFieldValue(Out()->GetTupleFieldObjectPos("T"));
  ASSERT_NE(stamp, nullptr);
  int64_t written = 0;
  std::memcpy(&written, stamp, sizeof written);
  EXPECT_EQ(written, 1234567);
  // A null time leaves the output's timestamp as it was.
  EXPECT_EQ(Out()->GetTimestamp(), before);

  input->SetTupleType(qz::Message::TupleType_Positive);
  const int64_t time = 99;
  input->SetFieldValue(4u, sizeof time, reinterpret_cast<const unsigned char*>(&time));
  Run();
  EXPECT_EQ(Out()->GetTimestamp(), 99);
  EXPECT_EQ(Out()->GetTupleType(), qz::Message::TupleType_Positive);
}

TEST_F(Fields, AnOutputWithoutTupleFails) {
  Read(Op("clear", "Undefine", "", Ref("Input", "Again", "N")));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { Run(); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_COULD_NOT_OBTAIN_TUPLE");
  EXPECT_EQ(MessageValues(e), "class_name=class qzi::CpxExpressionOperator_Undefine_Engine");
}

TEST_F(Fields, ValidationReportsTheFirstFailingCheck) {
  const std::string n = Ref("Input", "In", "N");
  const std::string s = Ref("Input", "In", "S");
  const std::string b = Ref("Output", "Out", "B");
  const std::string out = Ref("Output", "Out", "N");
  const std::string t = Ref("Output", "Out", "T");
  const struct {
    const char* type;
    std::string inputs;
    std::string outputs;
    const char* message;
    std::map<std::string, std::string> values;
  } cases[] = {
      {"Undefine", n, out, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {"Undefine", "", "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
      {"IsDefined", "", "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {"IsUndefined", s, b + b, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
      {"IsDefined", s, out, "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE", {{"type_name", "boolean"}}},
      {"IsEqualTuples", n + n + n, b, "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_INPUT_1_OUTPUT",
       {{"input_type1", "any"}, {"input_type2", "any"}, {"output_type", "boolean"}}},
      {"IsEqualTuples", n + n, b + b, "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_INPUT_1_OUTPUT",
       {{"input_type1", "any"}, {"input_type2", "any"}, {"output_type", "boolean"}}},
      {"IsEqualTuples", n + n, out, "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE", {{"type_name", "boolean"}}},
      {"CopyByRef", n + n, "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS", {}},
      {"CopyByRef", n, Ref("Output", "Out", "F"), "QZ_SERVER_EXPRESSION_INPUT_TYPE_DOES_NOT_MATCH_OUTPUT_TYPE",
       {{"type_name", qz_engine_test::CpxName("IntegerFieldType").ToString()}}},
      {"CopyTupleType", n, "", "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
      {"GetTimestamp", n, out, "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE", {{"type_name", "time"}}},
      {"SetTimestamp", n, t + out, "QZ_SERVER_EXPRESSION_FIRST_INPUT_WRONG_TYPE", {{"type_name", "time"}}},
      {"SetTimestamp", Ref("Input", "In", "T"), t + out,
       "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS", {}},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("op", c.type, c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), c.message) << c.type;
    EXPECT_EQ(MessageValues(e), ValidationValues(c.type, c.inputs, c.outputs, c.values)) << c.type;
  }
  // Any input type with a boolean output in another tuple passes.
  Read(Op("op", "IsDefined", Ref("Input", "In", "X"), Ref("Temporary", "Temp", "b")) +
       Op("op2", "Undefine", "", Ref("Output", "Out", "X")));
}

}  // namespace
