// A suite's tests compared with actual outputs, and runs of suites whose
// programs fail, store their results or meet no tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"

namespace {

using qz::CpxTuple;
using qz::Ptr;
using qz::PtrView;
using qz_engine_test::MakeTuple;
using qz_engine_test::Namespaces;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using Suite = qz::CpxExpressionContext_TestSuite;
using SuiteTest = qz::CpxExpressionContext_Test;

// In (Flag boolean, S string), Out (S string, N integer), Var (N integer);
// operators: "count" (TestCount, executions of this evaluator into Out.N),
// "copy" (In.S into Out.S), "stop" unless Flag, then "fail" (TestFail).
std::string Program() {
  const std::string ref = "<TupleFieldRef xsi:type=\"";
  return "<ExpressionContext Name=\"c\">"
         "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"Flag\" xsi:type=\"BooleanFieldType\"/>"
         "<Field Name=\"S\" xsi:type=\"StringFieldType\"/></TupleDescriptor></InputTuples>"
         "<OutputTuples><TupleDescriptor Name=\"Out\"><Field Name=\"S\" xsi:type=\"StringFieldType\"/>"
         "<Field Name=\"N\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor></OutputTuples>"
         "<VariableTuples><TupleDescriptor Name=\"Var\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
         "</TupleDescriptor></VariableTuples>"
         "<Operators>" +
         qz_engine_test::Op("count", "TestCount", "", qz_engine_test::Ref("Output", "Out", "N")) +
         qz_engine_test::Op("copy", "CopyByRef", qz_engine_test::Ref("Input", "In", "S"),
                            qz_engine_test::Ref("Output", "Out", "S")) +
         qz_engine_test::Op("stop", "IfFalseStop", qz_engine_test::Ref("Input", "In", "Flag"), "") +
         qz_engine_test::Op("fail", "TestFail", "", "") + "</Operators></ExpressionContext>";
}

// A suite of the program with the tests' XML.
Ptr<Suite> MakeSuite(const std::string& tests) {
  qz_engine_test::RegisterTestOperators();
  Ptr<Suite> suite(new Suite());
  suite->XmlReadFromBuffer("<TestSuite " + Namespaces() + " Name=\"s\">" + Program() + "<Tests>" + tests +
                               "</Tests></TestSuite>",
                           "suite.xml");
  return suite;
}

// One test: the input (flag, S), the expected output (S, N).
std::string TestXml(const char* name, const char* flag, const char* s, const char* outS, const char* outN) {
  return std::string("<Test Name=\"") + name + "\"><InputTuples><Tuple><Field>" + flag + "</Field><Field>" + s +
         "</Field></Tuple></InputTuples><OutputTuples><Tuple><Field>" + outS + "</Field><Field>" + outN +
         "</Field></Tuple></OutputTuples></Test>";
}

class Comparison : public testing::Test {
 protected:
  void SetUp() override {
    suite = MakeSuite("<Test Name=\"t\"><InputTuples/></Test>");
    test = suite->GetTests().GetObjectByPos(0);
  }
  PtrView<const qz::CpxTupleDescriptor> Out() const {
    return suite->GetContext()->GetConstOutputTupleDescriptors().GetObjectByPos(0);
  }
  PtrView<const qz::CpxTupleDescriptor> Var() const {
    return suite->GetContext()->GetConstVariableTupleDescriptors().GetObjectByPos(0);
  }
  // Output tuples "S:N" ("-" before: negative; "_": null).
  static Ptr<CpxTuple> Tuple(PtrView<const qz::CpxTupleDescriptor> d, const std::string& text) {
    const bool negative = text[0] == '-';
    const std::string body = negative ? text.substr(1) : text;
    std::vector<std::string> parts;
    for (size_t at = 0, next; at <= body.size(); at = next + 1) {
      next = body.find(':', at);
      if (next == std::string::npos) next = body.size();
      parts.push_back(body.substr(at, next - at));
    }
    Ptr<CpxTuple> tuple = d->CreateDefaultTuple();
    tuple->RemoveAllFields();
    for (unsigned int i = 0; i < parts.size(); ++i) {
      if (parts[i] != "_") tuple->SetFieldValue(i, parts[i].c_str());
    }
    if (negative) tuple->SetTupleType(qz::Message::TupleType_Negative);
    return tuple;
  }
  Ptr<qz::CpxTuplesList_Vector> Actual(const std::vector<std::string>& tuples) const {
    Ptr<qz::CpxTuplesList_Vector> list(new qz::CpxTuplesList_Vector());
    for (const std::string& t : tuples) list->AddObject(Tuple(Out(), t));
    return list;
  }
  void Expect(const std::vector<std::string>& outputs, const std::vector<std::string>& variables = {},
              const std::vector<std::string>& results = {}) {
    test->GetOutputTuples().RemoveAllObjects();
    test->GetVariableTuples().RemoveAllObjects();
    test->GetVariableResultTuples().RemoveAllObjects();
    for (const std::string& t : outputs) test->GetOutputTuples().AddObject(Tuple(Out(), t));
    for (const std::string& t : variables) test->GetVariableTuples().AddObject(Tuple(Var(), t));
    for (const std::string& t : results) test->GetVariableResultTuples().AddObject(Tuple(Var(), t));
  }

  Ptr<Suite> suite;
  Ptr<SuiteTest> test;
};

TEST_F(Comparison, OutputsAndVariablesAgreeTupleByTupleOrTheFirstDifferenceIsReported) {
  qz_test::QuietStderr quiet;
  const struct {
    std::vector<std::string> expected, actual, variables, results;
    const char* failure;  // of CompareResults; nullptr: it returns
    const char* value;    // "pos" or "index" of the failure
    unsigned int differing;
  } cases[] = {
      {{}, {}, {}, {}, nullptr, "", 0},
      {{"a:1", "b:2"}, {"b:2", "a:1"}, {}, {}, "tuples do not match", "0", 2},
      {{"a:1", "b:2"}, {"a:1", "b:3"}, {}, {}, "tuples do not match", "1", 1},
      {{"a:1"}, {"-a:1"}, {}, {}, "tuples do not match", "0", 1},
      {{"_:1"}, {"a:1"}, {}, {}, "tuples do not match", "0", 1},
      {{"a:1"}, {"a:1"}, {"1", "2", "3"}, {"1", "2"}, "index out of range", "2", 0},
      {{"a:1"}, {"a:1"}, {"1"}, {"1", "9"}, nullptr, "", 0},
      {{"a:1"}, {"a:1"}, {"1", "2"}, {"1", "5"}, "variable tuples do not match", "1", 0},
  };
  for (const auto& c : cases) {
    Expect(c.expected, c.variables, c.results);
    Ptr<qz::CpxTuplesList_Vector> actual = Actual(c.actual);
    testing::internal::CaptureStdout();
    const std::string failure = qz_test::FailureOf([&] { test->CompareResults(actual); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(test->CompareNegativeResults(actual), c.differing) << c.value;
    if (c.failure == nullptr) {
      EXPECT_EQ(failure, "no failure") << c.expected.size();
      continue;
    }
    const qz::ExceptionType e = Thrown([&] {
      testing::internal::CaptureStdout();
      try {
        test->CompareResults(actual);
      } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
      }
    });
    EXPECT_EQ(FirstText(e), c.failure);
    const bool positional = std::string(c.failure) != "index out of range";
    EXPECT_EQ(FirstValue(e, positional ? "pos" : "index"), c.value) << c.failure;
    if (positional) {
      EXPECT_EQ(FirstValue(e, "test_name"), "t");
      const std::string kind = std::string(c.failure).rfind("variable", 0) == 0 ? "variable tuple" : "tuple";
      const std::string head = " (test t, pos " + std::string(c.value) + "):\n";
      EXPECT_EQ(printed.find("Expected " + kind + head), 0u) << printed;
      EXPECT_NE(printed.find("Actual " + kind + head), std::string::npos) << printed;
    }
  }
}

TEST_F(Comparison, DifferentSizesFailBothComparisonsWithoutPrinting) {
  qz_test::QuietStderr quiet;
  Expect({"a:1", "b:2"});
  Ptr<qz::CpxTuplesList_Vector> actual = Actual({"a:1", "b:2", "c:3"});
  testing::internal::CaptureStdout();
  for (const auto& compare : std::vector<std::function<void()>>{[&] { test->CompareResults(actual); },
                                                                [&] { test->CompareNegativeResults(actual); }}) {
    const qz::ExceptionType e = Thrown(compare);
    EXPECT_EQ(qz_operators_test::MessageName(e), "QZ_SERVER_EXPRESSION_OUTPUT_RESULT_SIZES_DO_NOT_MATCH");
    EXPECT_EQ(qz_operators_test::MessageValues(e), "actual_size=3; expected_size=2; test_name=t");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Comparison, StoredResultsAreTheActualTuplesThemselves) {
  Expect({"a:1"});
  test->StoreResults(Actual({}));
  EXPECT_EQ(test->GetOutputTuples().GetSize(), 0u);
  Ptr<qz::CpxTuplesList_Vector> actual = Actual({"x:1", "-y:2"});
  test->StoreResults(actual);
  ASSERT_EQ(test->GetOutputTuples().GetSize(), 2u);
  EXPECT_EQ(test->GetOutputTuples().GetObjectByPos(1).Get(), actual->GetObjectByPos(1).Get());
  EXPECT_NO_THROW(test->CompareResults(actual));
  EXPECT_EQ(test->CompareNegativeResults(actual), 0u);
}

TEST(SuiteViews, TheViewsPresentTheTestsListsAndRefusePositionsPastThem) {
  qz_test::QuietStderr quiet;
  Ptr<Suite> suite = MakeSuite(TestXml("t", "1", "a", "a", "1"));
  Ptr<SuiteTest> test = suite->GetTests().GetObjectByPos(0);
  qz::CpxTuplesList_TestInputTuples inputs(test);
  qz::CpxTuplesList_TestVariableTuples variables(test);
  EXPECT_EQ(inputs.GetSize(), 1u);
  EXPECT_EQ(inputs.GetObjectByPos(0).Get(), test->GetInputTuples().GetObjectByPos(0).Get());
  EXPECT_EQ(variables.GetSize(), 0u);
  const qz::ExceptionType e = Thrown([&] { inputs.GetObjectByPos(1); });
  EXPECT_EQ(FirstText(e), "index out of range");
  EXPECT_EQ(FirstValue(e, "index"), "1");
  // A copied test shares its tuples.
  Ptr<SuiteTest> copy(new SuiteTest(*test));
  copy->GetInputTuples().GetObjectByPos(0)->SetFieldValue(1u, "changed");
  EXPECT_EQ(test->GetInputTuples().GetObjectByPos(0)->GetStringFieldValue(1), "changed");
}

TEST(SuiteRuns, EvaluationFailuresCountSilentlyAndTheNextTestGoesOn) {
  qz_test::QuietStderr quiet;
  // Flag 1 runs into "fail". The third test runs with a new evaluator of the
  // same context.
  Ptr<Suite> suite =
      MakeSuite(TestXml("one", "0", "a", "a", "1") + TestXml("throws", "1", "b", "b", "2") +
                TestXml("after", "0", "c", "c", "1"));
  testing::internal::CaptureStdout();
  const qz::ExceptionType e = Thrown([&] { suite->Execute(Suite::PostExecute_Compare, true); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(FirstText(e), "\tPositive TESTS FAILED");
  // Negative: the failure is the error it expects.
  const qz::ExceptionType n = Thrown([&] { suite->Execute(Suite::PostExecute_None, false); });
  EXPECT_EQ(FirstText(n), "\tNegative test succeeded - there was an error.");

  // Storing: the failed test keeps what it expected, the others take theirs.
  const qz::ExceptionType s = Thrown([&] { suite->Execute(Suite::PostExecute_Store, true); });
  EXPECT_EQ(FirstText(s), "\tPositive TESTS FAILED");
  EXPECT_EQ(suite->GetTests().GetObjectByPos(1)->GetOutputTuples().GetObjectByPos(0)->GetStringFieldValue(1), "2");
}

TEST(SuiteRuns, ComparisonFailuresPrintTheBannerAndRunsWithoutTestsOrErrorsGiveTheirVerdicts) {
  qz_test::QuietStderr quiet;
  Ptr<Suite> suite = MakeSuite(TestXml("one", "0", "a", "a", "1") + TestXml("two", "0", "b", "b", "9") +
                               TestXml("three", "0", "c", "c", "3"));
  testing::internal::CaptureStdout();
  const qz::ExceptionType e = Thrown([&] { suite->Execute(Suite::PostExecute_Compare, true); });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(FirstText(e), "\tPositive TESTS FAILED");
  // One banner; the third test still counted 3 in the same evaluator.
  const std::string banner = "\n=================\n\tFAILED test\n=================\n";
  EXPECT_NE(printed.find(banner), std::string::npos) << printed;
  EXPECT_EQ(printed.find(banner), printed.rfind(banner)) << printed;
  EXPECT_NE(printed.find("Expected tuple (test two, pos 0):"), std::string::npos);
  EXPECT_EQ(printed.find("(test three"), std::string::npos);

  const qz::ExceptionType none = Thrown([&] { suite->Execute(Suite::PostExecute_None, false); });
  EXPECT_EQ(FirstText(none), "\tNegative TESTS FAILED");

  Ptr<Suite> empty = MakeSuite("");
  EXPECT_NO_THROW(empty->Execute(Suite::PostExecute_Compare, true));
  EXPECT_EQ(FirstText(Thrown([&] { empty->Execute(Suite::PostExecute_Compare, false); })), "\tNegative TESTS FAILED");
  EXPECT_NO_THROW(empty->PersistenceShutdown());
}

// Writes S (as given) and a count of calls into N; records what it found.
class EchoNative : public qz::CpxExpressionContext_NativeTest {
 public:
  void RunTest(PtrView<const qz::CpxTuplesList> inputs, PtrView<qz::CpxTuplesList_Vector> outputs) override {
    PtrView<CpxTuple> out = outputs->GetObjectByPos(0);
    found.push_back(out->HasFieldValue(0) || out->HasFieldValue(1));
    lists.push_back(outputs.Get());
    out->SetFieldValue(0u, inputs->GetObjectByPos(0)->GetStringFieldValue(1).c_str());
    qz::CpxTupleField_Integer::SetValue(out, 1, static_cast<int>(found.size()));
  }
  std::vector<bool> found;
  std::vector<const void*> lists;
};

TEST(SuiteRuns, NativeRunsReuseOneOutputListWithItsFieldsAbsentAtEveryTest) {
  Ptr<Suite> suite = MakeSuite(TestXml("one", "0", "a", "a", "1") + TestXml("two", "1", "b", "b", "2"));
  Ptr<EchoNative> native(new EchoNative());
  suite->Execute(native, Suite::PostExecute_Compare);
  EXPECT_EQ(native->found, (std::vector<bool>{false, false}));
  EXPECT_EQ(native->lists[0], native->lists[1]);
  // Stored, then compared by a second body.
  Ptr<EchoNative> again(new EchoNative());
  suite->Execute(again, Suite::PostExecute_Store);
  EXPECT_EQ(suite->GetTests().GetObjectByPos(1)->GetOutputTuples().GetObjectByPos(0)->GetStringFieldValue(0), "b");
  Ptr<Suite> empty = MakeSuite("");
  EXPECT_NO_THROW(empty->Execute(native, Suite::PostExecute_Compare));
}

}  // namespace
