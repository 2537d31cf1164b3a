// The operator and reference factories of the expression documents: their
// entries while the frame runs and their departure at shutdown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::CpxExpressionOperatorFactory;
using qz::Ptr;
using qz::XmlQName;
using qz_expression_test::Basic;
using qz_expression_test::Context;
using qz_expression_test::CpxName;
using qz_expression_test::FieldRef;
using qz_expression_test::Operator;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

using ReferenceFactory = qz::CpxTupleFieldRefFactory<Basic>;

const char* const kOther = "urn:other";

TEST(ExpressionFactories, OperatorsAreMadeByTypeAndNeverRefused) {
  ASSERT_NE(CpxExpressionOperatorFactory::Get(), nullptr);
  EXPECT_EQ((qz::Factory<Operator, XmlQName>::Get()), CpxExpressionOperatorFactory::Get());
  Ptr<Context> context(new Context("c"));
  const struct {
    XmlQName type;
    const std::type_info* made;
  } cases[] = {
      {CpxName("GotoLabel"), &typeid(qz::CpxExpressionOperator_GotoLabel<Basic>)},
      {CpxName("IfTrueGotoLabel"), &typeid(qz::CpxExpressionOperator_IfTrueGotoLabel<Basic>)},
      {CpxName("IfFalseGotoLabel"), &typeid(qz::CpxExpressionOperator_IfFalseGotoLabel<Basic>)},
      {CpxName("IfTrueOrNullGotoLabel"), &typeid(qz::CpxExpressionOperator_IfTrueOrNullGotoLabel<Basic>)},
      {CpxName("IfFalseOrNullGotoLabel"), &typeid(qz::CpxExpressionOperator_IfFalseOrNullGotoLabel<Basic>)},
      {CpxName("IfDefinedGotoLabel"), &typeid(qz::CpxExpressionOperator_IfDefinedGotoLabel<Basic>)},
      {CpxName("IfUndefinedGotoLabel"), &typeid(qz::CpxExpressionOperator_IfUndefinedGotoLabel<Basic>)},
      // Keys compare namespace and local name byte for byte.
      {XmlQName("IfTrueGotoLabel", kOther, ""), &typeid(Operator)},
      {CpxName("gotolabel"), &typeid(Operator)},
      {CpxName("AddInteger"), &typeid(Operator)},
      {XmlQName(), &typeid(Operator)},
  };
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Debug2);
  for (const auto& c : cases) {
    Ptr<Operator> op = Operator::CreateFromFactory("op", context.Get(), c.type);
    EXPECT_EQ(typeid(*op), *c.made) << c.type.ToString();
    EXPECT_EQ(op->GetXsiType(), c.type) << c.type.ToString();
    EXPECT_EQ(op->GetName(), "op");
    EXPECT_EQ(op->GetParent(), context.Get());
  }
  EXPECT_TRUE(collector.GetLogMessages()->empty());
  EXPECT_FALSE(CpxExpressionOperatorFactory::Get()->Find(CpxName("gotolabel")));
}

TEST(ExpressionFactories, ReferencesOfAnUnregisteredTypeAreRefused) {
  ASSERT_NE(ReferenceFactory::Get(), nullptr);
  EXPECT_EQ((qz::Factory<FieldRef, XmlQName>::Get()), ReferenceFactory::Get());
  Ptr<Context> context(new Context("c"));
  Ptr<Operator> op(new Operator("op", context.Get(), CpxName("AddInteger")));
  for (const char* kind : {"InputTupleFieldRefType", "OutputTupleFieldRefType", "ConstantTupleFieldRefType",
                           "TemporaryTupleFieldRefType", "VariableTupleFieldRefType"}) {
    Ptr<FieldRef> reference = FieldRef::CreateFromFactory(op.Get(), CpxName(kind));
    EXPECT_EQ(reference->GetXsiType(), CpxName(kind));
    EXPECT_EQ(reference->GetParent(), op.Get());
  }
  EXPECT_NE(dynamic_cast<qz::CpxTemporaryTupleFieldRef<Basic>*>(
                FieldRef::CreateFromFactory(op.Get(), CpxName("TemporaryTupleFieldRefType")).Get()),
            nullptr);

  qz_test::QuietStderr quiet;
  for (const XmlQName& type :
       {XmlQName("InputTupleFieldRefType", kOther, ""), CpxName("inputtuplefieldreftype"), CpxName("AddInteger")}) {
    const qz::ExceptionType e = Thrown([&] { FieldRef::CreateFromFactory(op.Get(), type); });
    EXPECT_EQ(FirstText(e), "can't create object with given xsi type");
    EXPECT_EQ(FirstValue(e, "ns_uri"), type.GetNsUri());
    EXPECT_EQ(FirstValue(e, "local_name"), type.GetLocalName());
  }
}

// An operator class put under "GotoLabel" in place of the library's.
using GotoLabel = qz::CpxExpressionOperator_GotoLabel<Basic>;
class Replacement : public GotoLabel {
 public:
  using GotoLabel::GotoLabel;
};

TEST(ExpressionFactories, AnotherRegistrationReplacesTheEntry) {
  CpxExpressionOperatorFactory* factory = CpxExpressionOperatorFactory::Get();
  const XmlQName key = qz::CpxExpressionOperator_GotoLabel<Basic>::GetOperatorType();
  factory->Register(key, CpxExpressionOperatorFactory::MakeConstructor<Replacement>());
  Ptr<Operator> replaced = Operator::CreateFromFactory("op", nullptr, key);
  // Put the library's class back for the other tests of the process.
  factory->Register(key, CpxExpressionOperatorFactory::MakeConstructor<qz::CpxExpressionOperator_GotoLabel<Basic>>());
  EXPECT_EQ(typeid(*replaced), typeid(Replacement));
  EXPECT_EQ(typeid(*Operator::CreateFromFactory("op", nullptr, key)),
            typeid(qz::CpxExpressionOperator_GotoLabel<Basic>));
}

// Records when a constructor object is released.
std::vector<std::string>& Released() {
  static std::vector<std::string> released;
  return released;
}
class RecordingConstructor : public qz::FactoryObjectConstructor_Impl<Operator, Operator, const std::string&,
                                                                      const qz::Alias<Context>&, const XmlQName&> {
 public:
  explicit RecordingConstructor(std::string name) : m_name(std::move(name)) {}
  ~RecordingConstructor() override { Released().push_back(m_name); }

 private:
  std::string m_name;
};

// Shutdown removes the twelve entries before the factories go: a constructor
// under "GotoLabel" is released by its registration, one under a key of no
// registration only with the factory. Runs in a child process, since it takes
// the process's static objects down.
TEST(ExpressionFactoriesShutdown, EntriesLeaveBeforeTheFactories) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    CpxExpressionOperatorFactory* factory = CpxExpressionOperatorFactory::Get();
    factory->Register(CpxName("GotoLabel"), Ptr<RecordingConstructor>(new RecordingConstructor("registered")));
    factory->Register(CpxName("Unregistered"), Ptr<RecordingConstructor>(new RecordingConstructor("other")));
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    std::string events;
    for (const std::string& name : Released()) events += " " + name;
    const bool gone = CpxExpressionOperatorFactory::Get() == nullptr && ReferenceFactory::Get() == nullptr;
    std::fprintf(stderr, "released:%s; factories %s.\n", events.c_str(), gone ? "gone" : "left");
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "released: registered other; factories gone[.]");
}

}  // namespace
