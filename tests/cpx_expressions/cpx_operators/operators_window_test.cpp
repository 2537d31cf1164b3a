// "First", "Last" and their timestamps over a window the host lends, and the
// constant string parameters they read.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "cpx_expressions/cpx_string_type/cpx_string_constant.h"

namespace {

using namespace qz_operators_test;
using qz_engine_test::MakeDescriptor;
using qz_engine_test::MakeTuple;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::Thrown;

// Window "w" of tuples (price integer, doc xml) with timestamps 100, 200, 300.
class Window : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    storage = new VectorStorage(MakeDescriptor("Trade", {{"price", "IntegerFieldType"}, {"doc", "XmlFieldType"}}));
    for (const char* price : {"10", "20", static_cast<const char*>(nullptr)}) {
      Ptr<CpxTuple> tuple = MakeTuple(storage->descriptor, {price, "<d/>"});
      tuple->SetTimestamp(100 * static_cast<int64_t>(storage->tuples.size() + 1));
      storage->tuples.push_back(tuple);
    }
    host.storages["w"] = storage;
  }
  // The operator's inputs: window, field (constants), index In.N, row In.S.
  static std::string Inputs(const char* field = "Field") {
    return Ref("Constant", "Const", "Window") + Ref("Constant", "Const", field) + Ref("Input", "In", "N") +
           Ref("Input", "In", "S");
  }
  static std::string StampInputs() {
    return Ref("Constant", "Const", "Window") + Ref("Input", "In", "N") + Ref("Input", "In", "S");
  }
  std::string RunAt(const char* index, const char* output) {
    input->RemoveAllFields();
    if (index) input->SetFieldValue(1u, index);
    Run();
    return OutText(output);
  }

  Ptr<VectorStorage> storage;
};

TEST_F(Window, FirstAndLastCopyTheNamedFieldWhateverItsCase) {
  // The constant field name is "PRICE", the stored field "price".
  Read(Op("first", "First", Inputs(), Ref("Output", "Out", "N")) +
       Op("last", "Last", Inputs(), Ref("Output", "Out", "p")));
  const struct {
    const char* index;
    const char* first;
    const char* last;
  } cases[] = {
      {"0", "10", "null"},  // the last tuple's price is null
      {"1", "20", "20"},
      {"2", "null", "10"},
      {"3", "null", "null"},  // outside the store
      {"-1", "null", "null"},
      {nullptr, "null", "null"},  // no index: the store is not asked
  };
  for (const auto& c : cases) {
    const std::string first = RunAt(c.index, "N");
    EXPECT_EQ(first + " " + OutText("p"), std::string(c.first) + " " + c.last) << (c.index ? c.index : "null");
  }
  storage->asked.clear();
  RunAt("-1", "N");
  EXPECT_EQ(storage->asked, (std::vector<int>{-1, -1}));  // passed on as it is
}

TEST_F(Window, AnXmlFieldIsCopiedDeeply) {
  Read(Op("first", "First", Inputs("DocField"), Ref("Output", "Out", "X")));
  EXPECT_EQ(RunAt("0", "X"), "<d/>");
  // The output holds its own document, not the stored one.
  unsigned int size = 0;
  const unsigned char* stored = storage->tuples[0]->GetFieldValue(1, size);
  const unsigned char* copied = Out()->GetFieldValue(Out()->GetTupleFieldObjectPos("X"));
  EXPECT_NE(std::memcmp(stored, copied, size), 0);
  Out()->ClearFieldValue(Out()->GetTupleFieldObjectPos("X"));
  EXPECT_EQ(storage->tuples[0]->GetStringFieldValue(1), "<d/>");
}

TEST_F(Window, TimestampsOfTheFoundTuple) {
  Read(Op("first", "GetFirstTimestamp", StampInputs(), Ref("Output", "Out", "T")));
  auto stamp = [&](const char* index) {
    input->RemoveAllFields();
    if (index) input->SetFieldValue(1u, index);
    Run();
    const unsigned char* value = Out()->GetFieldValue(Out()->GetTupleFieldObjectPos("T"));
    if (value == nullptr) return std::string("null");
    int64_t time = 0;
    std::memcpy(&time, value, sizeof time);
    return std::to_string(time);
  };
  EXPECT_EQ(stamp("0"), "100");
  EXPECT_EQ(stamp("2"), "300");
  EXPECT_EQ(stamp("3"), "null");
  EXPECT_EQ(stamp(nullptr), "null");
  storage->asked.clear();
  EXPECT_EQ(stamp("-1"), "null");
  EXPECT_TRUE(storage->asked.empty());  // a negative index asks nothing

  Read(Op("last", "GetLastTimestamp", StampInputs(), Ref("Output", "Out", "T")));
  EXPECT_EQ(stamp("0"), "300");
}

TEST_F(Window, ValidationFindsTheStorageAgainEachTime) {
  Read(Op("first", "First", Inputs(), Ref("Output", "Out", "N")));
  EXPECT_EQ(RunAt("0", "N"), "10");
  // The host drops the window: validation fails and the operator writes null.
  host.storages.clear();
  const auto& op = context->GetConstOperators().GetObjectByPos(0);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { op->EnsureValid(); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_CANT_FIND_TUPLES_STORAGE");
  EXPECT_EQ(MessageValues(e), "class_name=class qzi::CpxExpressionOperator_First_Engine");
  EXPECT_EQ(RunAt("0", "N"), "null");
}

TEST_F(Window, ValidationFailuresSetTheirOwnValues) {
  const std::string out = Ref("Output", "Out", "N");
  const std::string time = Ref("Output", "Out", "T");
  const std::string cls = "class_name=class qzi::CpxExpressionOperator_";
  const struct {
    const char* type;
    std::string inputs;
    std::string outputs;
    const char* message;
    std::string values;
  } cases[] = {
      {"First", Inputs() + Inputs(), out, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_INPUT_PARAMETERS",
       ValidationValues("First", Inputs() + Inputs(), out)},
      {"Last",
       Ref("Constant", "Const", "Empty") + Ref("Constant", "Const", "Field") + Ref("Input", "In", "N") +
           Ref("Input", "In", "S"),
       out, "QZ_SERVER_EXPRESSION_CANT_GET_WINDOW_NAME", cls + "Last_Engine"},
      {"First", Inputs("Empty"), out, "QZ_SERVER_EXPRESSION_CANT_GET_FIELD_NAME", cls + "First_Engine"},
      {"First", Inputs("Window"), out, "QZ_SERVER_EXPRESSION_CANT_FIND_FIELD",
       cls + "First_Engine; field_name=w; field_pos=0; operation_name=op; window_name=w"},
      {"First",
       Ref("Constant", "Const", "Window") + Ref("Constant", "Const", "Field") + Ref("Input", "In", "L") +
           Ref("Input", "In", "S"),
       out, "QZ_SERVER_EXPRESSION_CANT_GET_INTEGER_INDEX", cls + "First_Engine"},
      {"First", Inputs(), Ref("Output", "Out", "F"), "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE",
       ValidationValues("First", Inputs(), Ref("Output", "Out", "F"),
                        {{"type_name", qz_engine_test::CpxName("IntegerFieldType").ToString()}})},
      {"GetFirstTimestamp", StampInputs(), time + time, "QZ_SERVER_EXPRESSION_INVALID_WRONG_NUMBER_OUTPUT_PARAMETERS",
       ValidationValues("GetFirstTimestamp", StampInputs(), time + time)},
      {"GetLastTimestamp", StampInputs(), out, "QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE",
       ValidationValues("GetLastTimestamp", StampInputs(), out, {{"type_name", "time"}})},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("op", c.type, c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), c.message) << c.type;
    EXPECT_EQ(MessageValues(e), c.values) << c.type;
  }
  // Two outputs pass for "First": only output 0 is written.
  Read(Op("op", "First", Inputs(), out + Ref("Output", "Out", "p")));
}

TEST(ConstantStrings, OnlyStringConstantsGiveTheirText) {
  qz_engine_test::TestHost host;
  Ptr<qz::CpxExpressionContext_Engine> context = qz_engine_test::ReadContext(
      &host, Descriptors() + "<Operators>" +
                 Op("op", "Noop", "", "") + "</Operators>");
  // References made by hand, with the context's operator as parent.
  auto reference = [&](const char* kind, const char* tuple, const char* field) {
    Ptr<qz::CpxTupleFieldRef_Engine> ref = qz::CpxTupleFieldRef_Engine::CreateFromFactory(
        context->GetConstOperators().GetObjectByPos(0).Get(), qz_engine_test::CpxName((std::string(kind) +
                                                                                        "TupleFieldRefType").c_str()));
    ref->SetTupleFieldRef(tuple, field);
    return ref;
  };
  EXPECT_EQ(qz::GetConstantStringFieldValue(reference("Constant", "Const", "Field")), "PRICE");
  EXPECT_EQ(qz::GetConstantStringFieldValue(reference("Constant", "Const", "Empty")), "");
  qz_test::QuietStderr quiet;
  qz::ExceptionType e = Thrown([&] { qz::GetConstantStringFieldValue(reference("Input", "In", "S")); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_CONSTANT_FIELD_EXPECTED");
  EXPECT_EQ(MessageValues(e), "field_ref_type=InputTupleFieldRefType; type=String");
  e = Thrown([&] { qz::GetConstantStringFieldValue(reference("Constant", "Const", "Zero")); });
  EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_INCORRECT_FIELD_TYPE_FOUND");
  EXPECT_EQ(MessageValues(e), "actual_type=IntegerFieldType; expected_type=String");
  context->ShutdownEvaluators();
}

}  // namespace
