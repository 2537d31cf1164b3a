// Keyed tuple containers, the single-tuple cursor and the runtime's frame:
// factories, the operator base's parameter access and the build functions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "qz_expressions_build_info.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_static_object.h"

namespace {

using namespace qz_engine_test;
using qz::XmlQName;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

class Containers : public testing::Test {
 protected:
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"g", "IntegerFieldType"}, {"v", "IntegerFieldType"}});
  Ptr<CpxTupleKey_Engine> key = [this] {
    Ptr<CpxTupleKey_Engine> k(new CpxTupleKey_Engine());
    k->SetTupleDescriptor(descriptor);
    k->AddField("g", true);
    return k;
  }();
};

TEST_F(Containers, TheCountingHashSetCountsWhatItHolds) {
  qz::CpxTuple_HashSetWithSize_Engine set(key, 4);
  Ptr<CpxTuple> one = MakeTuple(descriptor, {"1", "10"});
  EXPECT_TRUE(set.insert(one).second);
  EXPECT_TRUE(set.insert(MakeTuple(descriptor, {"2", "20"})).second);
  // The same key value: the element already there, nothing changed.
  auto again = set.insert(MakeTuple(descriptor, {"1", "99"}));
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first->Get(), one.Get());
  EXPECT_EQ(set.size(), 2u);
  EXPECT_NE(set.find(MakeTuple(descriptor, {"2", "0"})), set.end());

  qz::CpxTuple_HashSetWithSize_Engine copy(set);
  EXPECT_EQ(copy.size(), 2u);
  set.erase(set.find(one));
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(copy.size(), 2u);
  const size_t buckets = set.bucket_count();
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.bucket_count(), buckets);
  EXPECT_TRUE(set.insert(one).second);
  EXPECT_EQ(set.size(), 1u);
}

TEST_F(Containers, ContainersHoldTheirTuplesAndTheirKey) {
  Ptr<CpxTuple> tuple = MakeTuple(descriptor, {"1", "10"});
  {
    qz::CpxTuple_HashMultiSet_Engine multi(key, 8);
    multi.insert(tuple);
    multi.insert(MakeTuple(descriptor, {"1", "11"}));
    EXPECT_EQ(multi.count(tuple), 2u);
    qz::CpxTuple_Set_WithKey set(key);
    set.insert(tuple);
    EXPECT_FALSE(set.insert(MakeTuple(descriptor, {"1", "11"})).second);
    qz::CpxTuple_MultiSet_WithKey ordered(key);
    ordered.insert(MakeTuple(descriptor, {"3", "0"}));
    ordered.insert(tuple);
    EXPECT_EQ(qz_engine_test::IntegerText(*ordered.begin(), 0), "1");
    qz::CpxTuple_HashMap_Engine<int> map(key, 8);
    map[tuple] = 5;
    EXPECT_EQ(map[MakeTuple(descriptor, {"1", "0"})], 5);
    key.Reset();  // the containers keep it
    EXPECT_EQ(map.size(), 1u);
    EXPECT_FALSE(tuple->IsRefCountOne());
  }
  EXPECT_TRUE(tuple->IsRefCountOne());
}

TEST(TupleCursor, OneTupleIsWalkedOnce) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"v", "IntegerFieldType"}});
  Ptr<CpxTuple> tuple = MakeTuple(descriptor, {"1"});
  Ptr<qz::CpxTuplesStorageCursor> cursor(new qz::CpxTuplesStorageCursor_OneTuple(tuple));
  EXPECT_TRUE(cursor->HasCurrentTuple());
  EXPECT_TRUE(cursor->HasTuples());
  EXPECT_FALSE(cursor->RemoveCurrentTuple());
  EXPECT_FALSE(cursor->MoveToNextTuple());
  EXPECT_FALSE(cursor->HasCurrentTuple());
  EXPECT_EQ(cursor->GetCurrentTuple().GetTuple().Get(), tuple.Get());
  EXPECT_EQ(cursor->GetCurrentTuple().GetNumber(), 0u);
  EXPECT_FALSE(cursor->RemoveCurrentTuple());
  EXPECT_TRUE(cursor->MoveToFirstTuple());

  qz::CpxTuplesStorageCursor_OneTuple none(nullptr);
  EXPECT_FALSE(none.HasTuples());
  EXPECT_TRUE(none.HasCurrentTuple());
  EXPECT_TRUE(none.MoveToFirstTuple());
}

// ---- The frame

const char* const kKinds[] = {"ConstantTupleFieldRefType", "InputTupleFieldRefType", "OutputTupleFieldRefType",
                              "TemporaryTupleFieldRefType", "VariableTupleFieldRefType"};

TEST(EngineFactories, TheFiveReferenceKindsAreRegisteredByTheirTypes) {
  qz::CpxTupleFieldRefFactory_Engine* factory = qz::CpxTupleFieldRefFactory_Engine::Get();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ((qz::Factory<qz::CpxTupleFieldRef_Engine, XmlQName>::Get()), factory);
  std::vector<XmlQName> expected;
  for (const char* kind : kKinds) expected.push_back(CpxName(kind));
  EXPECT_EQ(factory->GetKeys(), expected);

  RegisterTestOperators();
  Ptr<CpxExpressionOperator_Engine> op =
      CpxExpressionOperator_Engine::CreateFromFactory("op", nullptr, CopyOperator::GetOperatorType());
  EXPECT_EQ(typeid(*op), typeid(CopyOperator));
  const std::type_info* classes[] = {&typeid(qz::CpxConstantTupleFieldRef_Engine), &typeid(qz::CpxInputTupleFieldRef_Engine),
                                     &typeid(qz::CpxOutputTupleFieldRef_Engine),
                                     &typeid(qz::CpxTemporaryTupleFieldRef_Engine),
                                     &typeid(qz::CpxVariableTupleFieldRef_Engine)};
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    Ptr<qz::CpxTupleFieldRef_Engine> reference = qz::CpxTupleFieldRef_Engine::CreateFromFactory(op.Get(), CpxName(kKinds[i]));
    EXPECT_EQ(typeid(*reference), *classes[i]) << kKinds[i];
    EXPECT_EQ(reference->GetXsiType(), CpxName(kKinds[i]));
    EXPECT_EQ(reference->GetParent(), op.Get());
  }

  // Types compare by namespace and local name, exactly.
  qz_test::QuietStderr quiet;
  for (const XmlQName& type : {XmlQName("InputTupleFieldRefType", "urn:other", ""), CpxName("inputtuplefieldreftype")}) {
    const qz::ExceptionType e = Thrown([&] { qz::CpxTupleFieldRef_Engine::CreateFromFactory(op.Get(), type); });
    EXPECT_EQ(FirstText(e), "can't create object with given xsi type");
    EXPECT_EQ(FirstValue(e, "ns_uri"), type.GetNsUri());
    EXPECT_EQ(FirstValue(e, "local_name"), type.GetLocalName());
  }
  const qz::ExceptionType e =
      Thrown([&] { CpxExpressionOperator_Engine::CreateFromFactory("op", nullptr, CpxName("NoSuchOperator")); });
  EXPECT_EQ(FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(FirstValue(e, "local_name"), "NoSuchOperator");
}

TEST(EngineFactories, AReferenceInAnotherNamespaceFailsTheRead) {
  RegisterTestOperators();
  TestHost host;
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] {
    ReadContext(&host,
                "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
                "</TupleDescriptor></InputTuples><Operators><Operator Name=\"op\" xsi:type=\"TestJump\">"
                "<InputParameters><TupleFieldRef xmlns:o=\"urn:other\" xsi:type=\"o:InputTupleFieldRefType\" "
                "TupleRef=\"In\" FieldRef=\"a\"/></InputParameters></Operator></Operators>");
  });
  EXPECT_EQ(FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(FirstValue(e, "ns_uri"), "urn:other");
  EXPECT_EQ(FirstValue(e, "local_name"), "InputTupleFieldRefType");
}

TEST(EngineOperators, ParametersGiveTheirTupleAndFieldOrFailPastTheList) {
  RegisterTestOperators();
  TestHost host;
  Ptr<CpxExpressionContext_Engine> context = ReadContext(
      &host,
      "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
      "<Field Name=\"b\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor></InputTuples>"
      "<OutputTuples><TupleDescriptor Name=\"Out\"><Field Name=\"x\" xsi:type=\"IntegerFieldType\"/>"
      "</TupleDescriptor></OutputTuples><Operators>" +
          Op("copy", "TestCopy", Ref("Input", "In", "b") + Ref("Input", "In", "a"), Ref("Output", "Out", "x")) +
          "</Operators>");
  Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(nullptr);
  const auto& op = context->GetConstOperators().GetObjectByPos(0);
  EXPECT_EQ(op->GetParent(), context.Get());
  EXPECT_TRUE(CpxExpressionOperator_Engine::CheckAllFieldsAvailable(evaluator, op->GetConstOutputParameters()) ==
              false);  // the output tuple's field has no value yet
  Ptr<CpxTuple> input = MakeTuple(context->GetConstInputTupleDescriptors().GetObjectByPos(0), {"1", nullptr});
  Ptr<qz::CpxTuplesList_OneTuple> inputs(new qz::CpxTuplesList_OneTuple(input));
  evaluator->Reset();
  evaluator->Execute(5, inputs);
  EXPECT_EQ(IntegerText(evaluator->GetOutputTuples()->GetObjectByPos(0), 0), "null");
  EXPECT_TRUE(CpxExpressionOperator_Engine::CheckAllFieldsAvailable(evaluator, qz::CpxExpressionOperator_Engine::ParameterList()));

  // A parameter index past the list.
  class Probe : public CpxExpressionOperator_Engine {
   public:
    using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
    void Execute(PtrView<CpxExpressionEvaluator_Engine>, unsigned int) const override {}
    using CpxExpressionOperator_Engine::GetInputTupleField;
  };
  Ptr<Probe> probe(new Probe("probe", context.Get(), CpxName("TestCopy")));
  probe->SetInputParameters(op->GetConstInputParameters());
  unsigned int field = 0;
  EXPECT_FALSE(probe->GetInputTupleField(evaluator, 1, field));  // no run: no input tuple
  EXPECT_EQ(field, 0u);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { probe->GetInputTupleField(evaluator, 2, field); });
  EXPECT_EQ(FirstText(e), "index out of range");
  EXPECT_EQ(FirstValue(e, "index"), "2");
  context->ShutdownEvaluators();
}

// Records when a constructor object is released.
std::string& Released() {
  static std::string released;
  return released;
}
class RecordingConstructor
    : public qz::FactoryObjectConstructor_Impl<qz::CpxInputTupleFieldRef_Engine, qz::CpxTupleFieldRef_Engine,
                                               const qz::Alias<CpxExpressionOperator_Engine>&, const XmlQName&> {
 public:
  explicit RecordingConstructor(std::string name) : m_name(std::move(name)) {}
  ~RecordingConstructor() override { Released() += " " + m_name; }

 private:
  std::string m_name;
};

// At shutdown the five kinds leave before the factory goes: a constructor put
// under a kind's type is released by that kind's registration, one under a
// key of no registration only with the factory. In a child process, since it
// takes the process's static objects down.
TEST(EngineFactoriesShutdown, TheKindsLeaveBeforeTheFactory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    qz::CpxTupleFieldRefFactory_Engine* factory = qz::CpxTupleFieldRefFactory_Engine::Get();
    const size_t kinds = factory->GetKeys().size();
    factory->Register(CpxName("InputTupleFieldRefType"), Ptr<RecordingConstructor>(new RecordingConstructor("kind")));
    factory->Register(CpxName("Unregistered"), Ptr<RecordingConstructor>(new RecordingConstructor("other")));
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    std::fprintf(stderr, "kinds %zu; released:%s; factory %s.\n", kinds, Released().c_str(),
                 qz::CpxTupleFieldRefFactory_Engine::Get() == nullptr ? "gone" : "left");
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "kinds 5; released: kind other; factory gone[.]");
}

TEST(EngineBuild, TheLibraryTellsItsBuild) {
  EXPECT_STREQ(qz_expressions_get_build_module(), "qz_expressions");
  EXPECT_EQ(std::string(qz_expressions_get_full_build_version_string()),
            std::string(qz_expressions_get_build_version_string()) + " (" + qz_expressions_get_build_id() + ")");
}

}  // namespace
