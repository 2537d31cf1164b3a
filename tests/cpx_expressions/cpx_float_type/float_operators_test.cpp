// The float operators' registrations. Values are in suites/float_*.xml.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Ptr;

// Type names and the class each makes (without "CpxExpressionOperator_").
const std::pair<const char*, const char*> kRegistered[] = {
    {"EqualFloat", "Float_Equal_Engine"},
    {"NotEqualFloat", "Float_NotEqual_Engine"},
    {"GreaterFloat", "Float_Greater_Engine"},
    {"GreaterOrEqualFloat", "Float_GreaterOrEqual_Engine"},
    {"LessFloat", "Float_Less_Engine"},
    {"LessOrEqualFloat", "Float_LessOrEqual_Engine"},
    {"AddFloat", "Float_Add_Engine"},
    {"SubtractFloat", "Float_Subtract_Engine"},
    {"MultiplyFloat", "Float_Multiply_Engine"},
    {"DivideFloat", "Float_Divide_Engine"},
    {"AbsFloat", "Float_Abs_Engine"},
    {"NegativeFloat", "Float_Negative_Engine"},
    {"MinFloat", "Float_Min_Engine"},
    {"MaxFloat", "Float_Max_Engine"},
    {"AverageFloat", "Float_Average_Engine"},
    {"PowerFloat", "Float_Power_Engine"},
    {"SqrtFloat", "Float_Sqrt_Engine"},
    {"FloorFloat", "Float_Floor_Engine"},
    {"CeilingFloat", "Float_Ceiling_Engine"},
    {"RoundFloat", "Float_Round_Engine"},
    {"SignFloat", "Float_Sign_Engine"},
    {"InListFloat", "Float_InList_Engine"},
    {"DistanceFloat", "Float_Distance_Engine"},
    {"Distance3DFloat", "Float_Distance3D_Engine"},
    {"DistanceSquaredFloat", "Float_DistanceSquared_Engine"},
    {"Distance3DSquaredFloat", "Float_Distance3DSquared_Engine"},
};

TEST(FloatOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  for (const auto& [type, className] : kRegistered) {
    const qz::XmlQName name = CpxName(type);
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    EXPECT_EQ(qz::GetOperatorClassName(*first), className) << type;
    EXPECT_NE(first.Get(), second.Get()) << type;
    EXPECT_EQ(first->GetXsiType(), name) << type;
  }
}

TEST(FloatOperatorRegistrations, NamesResolveOnlyWhileTheApplicationRuns) {
  std::vector<std::string> types;
  for (const auto& entry : kRegistered) types.emplace_back(entry.first);
  qz_operators_test::ExpectResolvedOnlyWhileRunning(types);
}

}  // namespace
