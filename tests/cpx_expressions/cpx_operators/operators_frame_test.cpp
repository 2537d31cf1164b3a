// The operator frame: registrations, class names in messages, the operator
// factory's map operations and the no-operation operator.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

using namespace qz_operators_test;
using qz::CpxExpressionOperator_Engine;
using qz::CpxExpressionOperatorFactory_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::Thrown;

// Type name and the class the factory makes for it, in registration order.
const struct {
  const char* type;
  const char* cls;
} kOperators[] = {
    {"Noop", "Noop"},
    {"Goto", "Goto"},
    {"GotoLabel", "GotoLabel"},
    {"IfTrueGoto", "IfTrueGoto"},
    {"IfFalseGoto", "IfFalseGoto"},
    {"IfTrueGotoLabel", "IfTrueGotoLabel"},
    {"IfFalseGotoLabel", "IfFalseGotoLabel"},
    {"IfTrueStop", "IfTrueStop"},
    {"IfFalseStop", "IfFalseStop"},
    {"IsEqualTuples", "IsEqualTuples"},
    {"Undefine", "Undefine"},
    {"IsDefined", "IsDefined"},
    {"IsUndefined", "IsUndefined"},
    {"IfDefinedGotoLabel", "IfDefinedGotoLabel"},
    {"IfUndefinedGotoLabel", "IfUndefinedGotoLabel"},
    {"CopyByRef", "CopyByRef"},
    {"CopyTupleType", "CopyTupleType"},
    {"CountAccumulator", "Accumulator_Count"},
    {"CountRowsAccumulator", "Accumulator_CountRows"},
    {"GetTimestamp", "GetTimestamp"},
    {"SetTimestamp", "SetTimestamp"},
    {"XPathString", "XPath"},
    {"Prev", "Prev"},
    {"GetPrevTimestamp", "GetPrevTimestamp"},
    {"First", "First"},
    {"GetFirstTimestamp", "GetFirstTimestamp"},
    {"Last", "Last"},
    {"GetLastTimestamp", "GetLastTimestamp"},
    {"IfTrueOrNullGoto", "IfTrueOrNullGoto"},
    {"IfFalseOrNullGoto", "IfFalseOrNullGoto"},
    {"IfTrueOrNullGotoLabel", "IfTrueOrNullGotoLabel"},
    {"IfFalseOrNullGotoLabel", "IfFalseOrNullGotoLabel"},
};

TEST(OperatorRegistrations, EachTypeNameMakesItsClass) {
  EXPECT_EQ(std::size(kOperators), 32u);
  for (const auto& row : kOperators) {
    Ptr<CpxExpressionOperator_Engine> op = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, CpxName(row.type));
    EXPECT_EQ(qz::GetOperatorClassText(typeid(*op)),
              std::string("class qzi::CpxExpressionOperator_") + row.cls + "_Engine");
    EXPECT_EQ(op->GetXsiType(), CpxName(row.type));
    EXPECT_EQ(op->GetName(), "op");
  }
}

TEST(OperatorClassNames, OnlyTheFirstPrefixGoes) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {nullptr, "<none>"},
      {"class CpxExpressionOperator_ToBlobString_Engine", "ToBlobString_Engine"},
      {"class CpxExpressionOperator_A class CpxExpressionOperator_B", "A class CpxExpressionOperator_B"},
      {"class qzi::CpxExpressionOperator_Noop_Engine", "class qzi::CpxExpressionOperator_Noop_Engine"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qz::GetOperatorClassName(c.text), c.name) << (c.text ? c.text : "null");
}

// A constructor that says when it goes.
std::string& Released() {
  static std::string released;
  return released;
}
class RecordingConstructor : public CpxExpressionOperatorFactory_Engine::ConstructorType {
 public:
  explicit RecordingConstructor(std::string name) : m_name(std::move(name)) {}
  ~RecordingConstructor() override { Released() += " " + m_name; }
  CpxExpressionOperator_Engine* Create(const std::string&, const qz::Alias<qz::CpxExpressionContext_Engine>&,
                                       const qz::XmlQName&) const override {
    return nullptr;
  }

 private:
  std::string m_name;
};

TEST(OperatorFactoryMap, SubscriptInsertsAnEmptyEntryThatCreatesNothingAndEraseCounts) {
  CpxExpressionOperatorFactory_Engine* factory = CpxExpressionOperatorFactory_Engine::Get();
  const qz::XmlQName name = CpxName("NoSuchOperator");
  const size_t before = factory->GetKeys().size();
  factory->Lock();
  const bool empty = !(*factory)[name];
  factory->Unlock();
  EXPECT_TRUE(empty);
  EXPECT_EQ(factory->GetKeys().size(), before + 1);
  EXPECT_FALSE(factory->Find(name));
  {
    qz_test::QuietStderr quiet;
    EXPECT_EQ(qz_test::FirstText(Thrown([&] { CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name); })),
              "can't create object with given xsi type");
  }
  EXPECT_EQ(factory->Unregister(name), 1u);
  EXPECT_EQ(factory->Unregister(name), 0u);
  EXPECT_EQ(factory->GetKeys().size(), before);
}

// At shutdown each registration erases its type name, even where a later
// registration put another constructor, before the factory goes. In a child
// process, since it takes the process's static objects down.
TEST(OperatorFactoryMap, RegistrationsLeaveBeforeTheFactory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    CpxExpressionOperatorFactory_Engine* factory = CpxExpressionOperatorFactory_Engine::Get();
    factory->Register(CpxName("Noop"), Ptr<RecordingConstructor>(new RecordingConstructor("noop")));
    factory->Register(CpxName("Unregistered"), Ptr<RecordingConstructor>(new RecordingConstructor("other")));
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    std::fprintf(stderr, "released:%s; factory %s.\n", Released().c_str(),
                 CpxExpressionOperatorFactory_Engine::Get() == nullptr ? "gone" : "left");
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "released: noop other; factory gone[.]");
}

class Noop : public Program {};

TEST_F(Noop, RunsAsNothingAndTheNextOperatorFollows) {
  Read(Op("nothing", "Noop", "", "") + Op("count", "TestCount", "", Ref("Output", "Out", "p")));
  Run();
  EXPECT_EQ(OutText("p"), "1");
  EXPECT_EQ(evaluator->GetNextOperator(), 2u);
}

TEST_F(Noop, ParametersFailOneMessageWithTheCounts) {
  qz_test::QuietStderr quiet;
  const struct {
    std::string inputs;
    std::string outputs;
    const char* values;
  } cases[] = {
      {Ref("Input", "In", "N"), "", "1; number_output_params=0"},
      {"", Ref("Output", "Out", "N"), "0; number_output_params=1"},
      {Ref("Input", "In", "N"), Ref("Output", "Out", "N"), "1; number_output_params=1"},
  };
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("nothing", "Noop", c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_0_INPUT_0_OUTPUT");
    EXPECT_EQ(MessageValues(e), std::string("class_name=class qzi::CpxExpressionOperator_Noop_Engine; "
                                            "last_err_str=; number_input_params=") +
                                    c.values + "; operation=nothing");
  }
}

}  // namespace
