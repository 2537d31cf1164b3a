// Jump-label operators in memory: their validation and the resolution of
// their targets (documents: golden/context/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::Ptr;
using qz_expression_test::AddOperator;
using qz_expression_test::AddReference;
using qz_expression_test::Basic;
using qz_expression_test::Context;
using qz_expression_test::CpxName;
using qz_expression_test::MakeContext;
using qz_expression_test::MakeDescriptor;
using qz_expression_test::Operator;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

using GotoBase = qz::CpxExpressionOperator_GotoLabelBase<Basic>;
template <class T>
using Input = qz::CpxInputTupleFieldRef<T>;
template <class T>
using Output = qz::CpxOutputTupleFieldRef<T>;

const char* const kBooleanText = "one boolean input parameters and zero output parameter expected";
const char* const kOneInputText = "one input parameter and zero output parameters expected";

// Inputs In(B boolean, B2 boolean, N integer, S string), outputs Out(B boolean);
// operators first, target, jump.
class JumpLabels : public testing::Test {
 protected:
  void SetUp() override {
    context = MakeContext({MakeDescriptor("In", {{"B", "BooleanFieldType"},
                                                 {"B2", "BooleanFieldType"},
                                                 {"N", "IntegerFieldType"},
                                                 {"S", "StringFieldType"}})},
                          {MakeDescriptor("Out", {{"B", "BooleanFieldType"}})});
    AddOperator(*context, "first", CpxName("AddInteger"));
    AddOperator(*context, "target", CpxName("AddInteger"));
  }

  // A jump of the type to `label`, with inputs from In and outputs to Out.
  Ptr<GotoBase> Jump(const char* type, const std::string& label, std::initializer_list<const char*> inputs = {},
                     std::initializer_list<const char*> outputs = {}) {
    Ptr<Operator> op = AddOperator(*context, "jump" + std::to_string(context->GetOperators().GetSize()), CpxName(type));
    for (const char* f : inputs) AddReference<Input>(*op, op->GetInputParameters(), "In", f);
    for (const char* f : outputs) AddReference<Output>(*op, op->GetOutputParameters(), "Out", f);
    Ptr<GotoBase> jump(dynamic_cast<GotoBase*>(op.Get()));
    EXPECT_TRUE(jump) << type;
    if (jump) jump->SetGotoLabel(label);
    return jump;
  }
  // What validation throws ("" when it passes), and its operator_name.
  static std::string Validation(const Ptr<GotoBase>& jump) {
    try {
      jump->EnsureValid();
    } catch (const qz::ExceptionType& e) {
      const std::string name = FirstValue(e, "operator_name");
      return FirstText(e) + (name == "<missing>" ? "" : " [" + name + "]");
    }
    return "";
  }

  Ptr<Context> context;
};

TEST_F(JumpLabels, KindsCheckTheirParametersAfterTheLabel) {
  const struct {
    const char* type;
    const char* label;
    std::initializer_list<const char*> inputs, outputs;
    std::string failure;  // without the operator name
  } cases[] = {
      {"GotoLabel", "target", {}, {}, ""},
      {"GotoLabel", "target", {"B"}, {}, "zero input parameters and zero output parameter expected"},
      {"GotoLabel", "", {"B"}, {}, "goto label is not set"},
      {"GotoLabel", "nowhere", {}, {}, "goto label does not match any operator"},
      {"IfTrueGotoLabel", "TARGET", {"B"}, {}, ""},
      {"IfFalseGotoLabel", "target", {"B", "B2"}, {}, kBooleanText},
      {"IfTrueOrNullGotoLabel", "target", {"N"}, {}, kBooleanText},
      {"IfFalseOrNullGotoLabel", "target", {"B"}, {"B"}, kBooleanText},
      {"IfTrueGotoLabel", "target", {}, {}, "Input parameters have less than the required minimun"},
      {"IfDefinedGotoLabel", "target", {"S"}, {}, ""},
      {"IfUndefinedGotoLabel", "target", {}, {}, kOneInputText},
      {"IfDefinedGotoLabel", "target", {"S", "N"}, {}, kOneInputText},
      {"IfUndefinedGotoLabel", "target", {"N"}, {"B"}, kOneInputText},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    Ptr<GotoBase> jump = Jump(c.type, c.label, c.inputs, c.outputs);
    const bool named = c.failure.rfind("Input", 0) != 0 && !c.failure.empty();
    EXPECT_EQ(Validation(jump), c.failure + (named ? " [" + jump->GetName() + "]" : "")) << c.type << " " << c.label;
    context->GetOperators().RemoveObjectByName(jump->GetName());
  }
}

TEST_F(JumpLabels, TheContextValidatesEveryJump) {
  Jump("GotoLabel", "target");
  context->EnsureValid();
  Ptr<GotoBase> bad = Jump("GotoLabel", "");
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { context->EnsureValid(); });
  EXPECT_EQ(FirstText(e), "goto label is not set");
  EXPECT_EQ(FirstValue(e, "operator_name"), bad->GetName());
  // An empty label is not written either.
  EXPECT_EQ(FirstText(Thrown([&] { bad->XmlWriteToBuffer(false, "j.xml"); })), "can't write required attribute");
}

TEST_F(JumpLabels, TheTargetFollowsTheLabelAndTheParent) {
  Ptr<GotoBase> jump = Jump("GotoLabel", "target");
  EXPECT_EQ(jump->GetGotoOperatorPos(), 1u);
  jump->SetGotoLabel("first");
  EXPECT_EQ(jump->GetGotoOperatorPos(), 0u);
  // A label of the context wins over an operator of that name.
  context->AddOperatorLabel("first", "target");
  EXPECT_EQ(Jump("GotoLabel", "first")->GetGotoOperatorPos(), 1u);
  jump->SetGotoLabel("JUMP2");
  EXPECT_EQ(jump->GetGotoOperatorPos(), 2u);

  // A copy keeps what was resolved.
  Ptr<GotoBase> copy(new qz::CpxExpressionOperator_GotoLabel<Basic>(
      dynamic_cast<const qz::CpxExpressionOperator_GotoLabel<Basic>&>(*jump)));
  EXPECT_EQ(copy->GetGotoLabel(), "JUMP2");
  EXPECT_EQ(copy->GetGotoOperatorPos(), 2u);

  // Another context: resolved there.
  Ptr<Context> other = MakeContext({});
  AddOperator(*other, "x", CpxName("AddInteger"));
  AddOperator(*other, "jump2", CpxName("AddInteger"));
  jump->SetParent(other.Get());
  EXPECT_EQ(jump->GetGotoOperatorPos(), 1u);
  EXPECT_EQ(copy->GetGotoOperatorPos(), 2u);

  // No context: fails, then resolves once it has one.
  Ptr<GotoBase> loose(new qz::CpxExpressionOperator_IfTrueGotoLabel<Basic>("loose", qz::Alias<Context>()));
  loose->SetGotoLabel("target");
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstText(Thrown([&] { loose->GetGotoOperatorPos(); })), "parent object is not set");
  EXPECT_EQ(Validation(loose), "parent object is not set");
  loose->SetParent(context.Get());
  EXPECT_EQ(loose->GetGotoOperatorPos(), 1u);
}

TEST_F(JumpLabels, ALabelWhoseOperatorLeftTheListFailsValidationAndResolution) {
  context->AddOperatorLabel("there", "target");
  Ptr<GotoBase> jump = Jump("GotoLabel", "there");
  EXPECT_EQ(Validation(jump), "");
  context->GetOperators().RemoveObjectByName("target");
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { jump->EnsureValid(); });
  EXPECT_EQ(FirstText(e), "can't find named object");
  EXPECT_EQ(FirstValue(e, "name"), "target");
  EXPECT_EQ(FirstValue(Thrown([&] { jump->GetGotoOperatorPos(); }), "name"), "target");
}

}  // namespace
