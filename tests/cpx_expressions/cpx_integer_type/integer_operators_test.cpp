// The integer operators' registrations and what their classes are called in
// messages. Values are in suites/integer_*.xml; validation failures in the
// document tool's golden cases (ectx/*integer*).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_integer_type/cpx_integer_random.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Ptr;

const char* const kOperations[] = {"Equal", "NotEqual", "Greater", "GreaterOrEqual", "Less", "LessOrEqual",
                                   "Add", "Subtract", "Multiply", "Divide", "Modulo", "Sqrt",
                                   "Abs", "Negative", "Min", "Max", "Average", "Sign",
                                   "Power", "FromFloat", "ToFloat", "FromString", "ToString", "InList",
                                   "Distance", "Distance3D", "DistanceSquared", "Distance3DSquared", "Random"};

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

}  // namespace
