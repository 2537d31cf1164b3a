// The integer operators' registrations and what their classes are called in
// messages. Values are in suites/integer_*.xml; validation failures in the
// document tool's golden cases (ectx/*integer*).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Ptr;

const char* const kOperations[] = {"Equal", "NotEqual", "Greater", "GreaterOrEqual", "Less", "LessOrEqual",
                                   "Add", "Subtract", "Multiply", "Divide", "Modulo", "Sqrt",
                                   "Abs", "Negative", "Min", "Max", "Average", "Sign",
                                   "Power", "FromFloat", "ToFloat", "FromString", "ToString", "InList",
                                   "Distance", "Distance3D", "DistanceSquared", "Distance3DSquared"};

TEST(IntegerOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  for (const char* operation : kOperations) {
    const std::string type = std::string(operation) + "Integer";
    const qz::XmlQName name = CpxName(type.c_str());
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    EXPECT_EQ(qz::GetOperatorClassName(*first), std::string("Integer_") + operation + "_Engine") << type;
    EXPECT_NE(first.Get(), second.Get()) << type;
    EXPECT_EQ(first->GetXsiType(), name);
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

}  // namespace
