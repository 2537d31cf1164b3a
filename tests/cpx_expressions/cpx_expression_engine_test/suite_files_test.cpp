// The expression test suites of suites/: each passes as written, in process
// and through qz_expr_eval; the stateful ones give the same outputs when the
// context restarts from either store between every two tuples; a native test
// passes the count suite; and the command line reports what fails.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/qz_storage_backends.h"
#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"

namespace {

namespace fs = std::filesystem;
using qz::CpxExpressionContext_TestSuite;
using qz::Ptr;
using qz::PtrView;
using qz_test::FirstText;
using qz_test::Thrown;
using Suite = CpxExpressionContext_TestSuite;

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(QZ_EXPRESSION_SUITES_DIR)) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Ptr<Suite> ReadSuite(const std::string& file) {
  Ptr<Suite> suite(new Suite());
  suite->XmlReadFromFile(file);
  return suite;
}

// Runs in a fresh temporary folder (the stores' "storage" goes there) and
// goes back at the end.
class InTempFolder : public testing::Test {
 protected:
  void SetUp() override {
    qz_engine_test::LoadStorageBackEndsOnce();
    m_before = fs::current_path();
    fs::current_path(m_folder.Path());
  }
  void TearDown() override { fs::current_path(m_before); }

  const qz_test::TempFolder& Folder() const { return m_folder; }

 private:
  qz_test::TempFolder m_folder;
  fs::path m_before;
};

using SuiteFiles_ = InTempFolder;

TEST_F(SuiteFiles_, EverySuitePassesAndFindsNoErrorsInANegativeRun) {
  qz_test::QuietStderr quiet;
  const std::vector<std::string> files = SuiteFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::string& file : files) {
    Ptr<Suite> suite = ReadSuite(file);
    EXPECT_NO_THROW(suite->Execute(Suite::PostExecute_Compare, true)) << file;
    // The same suite expected to fail finds nothing to fail on. (Read again:
    // a run leaves in the variable tuples what the program wrote.)
    suite = ReadSuite(file);
    const qz::ExceptionType e = Thrown([&] { suite->Execute(Suite::PostExecute_Compare, false); });
    EXPECT_EQ(FirstText(e), "\tNegative TESTS FAILED") << file;
  }
}

// The stateful suites without restarts, run again with the context reloaded
// (the store closed, reopened and restored) before every test but the first.
TEST_F(SuiteFiles_, RestartsBetweenTuplesGiveTheOutputsOfOneContextOnBothStores) {
  qz_test::QuietStderr quiet;
  // (Not prev_index_from_input: an index read from the input is read again
  // after a restart.)
  for (const char* name : {"count", "prev", "get_prev_timestamp"}) {
    for (const char* store : {"MEMORY", "SQLITE"}) {
      Ptr<Suite> suite = ReadSuite(std::string(QZ_EXPRESSION_SUITES_DIR) + "/" + name + ".xml");
      ASSERT_TRUE(suite->GetPersistentStorageType().empty()) << name;
      suite->SetPersistentStorageType(store);
      for (unsigned int i = 0; i < suite->GetTests().GetSize(); ++i) {
        ASSERT_FALSE(suite->GetTests().GetObjectByPos(i)->IsReloadContext()) << name;
        suite->GetTests().GetObjectByPos(i)->SetReloadContext(i != 0);
      }
      EXPECT_NO_THROW(suite->Execute(Suite::PostExecute_Compare, true)) << name << " on " << store;
      // A second run starts from an empty store again.
      EXPECT_NO_THROW(suite->Execute(Suite::PostExecute_Compare, true)) << name << " on " << store << ", again";
    }
  }
}

// The count suite's outputs computed in code.
class NativeCount : public qz::CpxExpressionContext_NativeTest {
 public:
  void RunTest(PtrView<const qz::CpxTuplesList> inputs, PtrView<qz::CpxTuplesList_Vector> outputs) override {
    PtrView<qz::CpxTuple> input = inputs->GetObjectByPos(0);
    const int step = input->GetTupleType() == qz::Message::TupleType_Negative ? -1 : 1;
    if (input->HasFieldValue(0)) m_values += step;
    m_rows += step;
    qz::CpxTupleField_Integer::SetValue(outputs->GetObjectByPos(0), 0, m_values);
    qz::CpxTupleField_Integer::SetValue(outputs->GetObjectByPos(0), 1, m_rows);
  }

 private:
  int m_values = 0;
  int m_rows = 0;
};

QZ_FACTORY_AUTO_REGISTER((qz::Factory_0<qz::CpxExpressionContext_NativeTest, std::string, qz::Mutex>), NativeCount,
                         "count")

TEST(NativeTests, ARegisteredNativeTestPassesTheSameSuite) {
  EXPECT_FALSE(qz::CpxExpressionContext_NativeTest::Get("no such test"));
  Ptr<qz::CpxExpressionContext_NativeTest> native = qz::CpxExpressionContext_NativeTest::Get("count");
  ASSERT_TRUE(native);
  EXPECT_NE(native.Get(), qz::CpxExpressionContext_NativeTest::Get("count").Get());
  Ptr<Suite> suite = ReadSuite(std::string(QZ_EXPRESSION_SUITES_DIR) + "/count.xml");
  EXPECT_NO_THROW(suite->Execute(native, Suite::PostExecute_Compare));
  // A body that gets a count wrong fails at that test.
  Ptr<qz::CpxExpressionContext_NativeTest> fresh = qz::CpxExpressionContext_NativeTest::Get("count");
  suite->GetTests().RemoveObject(0);
  qz_test::QuietStderr quiet;
  testing::internal::CaptureStdout();
  const qz::ExceptionType e = Thrown([&] { suite->Execute(fresh, Suite::PostExecute_Compare); });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(FirstText(e), "tuples do not match");
  EXPECT_EQ(qz_test::FirstValue(e, "test_name"), "null counts as a row only");
  EXPECT_NE(printed.find("Expected tuple (test null counts as a row only, pos 0):"), std::string::npos) << printed;
}

// ---- Through the command line

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class CommandLine : public InTempFolder {
 protected:
  Outcome Eval(const std::string& arguments) {
    const std::string out = Folder() / "stdout.txt", err = Folder() / "stderr.txt";
    const int status = ExitStatus(
        qz_test::Run(std::string("'") + QZ_EXPR_EVAL_PATH + "' suite " + arguments + " >" + out + " 2>" + err));
    return {status, qz_test::ReadFile(out), qz_test::ReadFile(err)};
  }
  // A copy of the suite file in the folder with one text replaced.
  std::string Edited(const char* name, const std::string& from, const std::string& to) {
    std::string text = qz_test::ReadFile(std::string(QZ_EXPRESSION_SUITES_DIR) + "/" + name);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const std::string file = Folder() / name;
    qz_test::WriteFile(file, text);
    return file;
  }
};

TEST_F(CommandLine, TheProjectSuitesPassAndANegativeRunOfThemFails) {
  std::string all;
  for (const std::string& file : SuiteFiles()) all += " '" + file + "'";
  Outcome o = Eval(all);
  EXPECT_EQ(o.status, 0) << o.err;
  o = Eval("--negative '" + std::string(QZ_EXPRESSION_SUITES_DIR) + "/count.xml'");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(EndsWith(o.err, "\tNegative TESTS FAILED\n")) << o.err;
  EXPECT_EQ(Eval("").status, 2);
  EXPECT_EQ(Eval("--quiet x.xml").status, 2);
}

TEST_F(CommandLine, AnEditedExpectedTuplePrintsBothTuplesTheBannerAndTheVerdict) {
  const std::string file = Edited("count.xml", "<Field>2</Field><Field>3</Field>", "<Field>2</Field><Field>4</Field>");
  const Outcome o = Eval("'" + file + "'");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Expected tuple (test second value, pos 0):\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Actual tuple (test second value, pos 0):\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("<Field>4</Field>"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("<Field>3</Field>"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n=================\n\tFAILED test\n=================\n"), std::string::npos) << o.out;
  EXPECT_TRUE(EndsWith(o.err, "\tPositive TESTS FAILED\n")) << o.err;
  // The same file run as a negative one finds its error.
  const Outcome negative = Eval("--negative '" + file + "'");
  EXPECT_EQ(negative.status, 1);
  EXPECT_TRUE(EndsWith(negative.err, "\tNegative test succeeded - there was an error.\n")) << negative.err;
}

TEST_F(CommandLine, TwoExpectedTuplesAgainstThreeActualOnesFailOnTheSizes) {
  // A second output descriptor: the program gives three tuples, the test
  // expects two.
  std::string file = Edited("count.xml", "    </OutputTuples>",
                            "      <TupleDescriptor Name=\"Out2\"/>\n      <TupleDescriptor Name=\"Out3\"/>\n"
                            "    </OutputTuples>");
  std::string text = qz_test::ReadFile(file);
  const std::string first = "<OutputTuples><Tuple><Field>1</Field><Field>1</Field></Tuple></OutputTuples>";
  text.replace(text.find(first), first.size(),
               "<OutputTuples><Tuple><Field>1</Field><Field>1</Field></Tuple><Tuple/></OutputTuples>");
  qz_test::WriteFile(file, text);
  const Outcome o = Eval("'" + file + "'");
  EXPECT_EQ(o.status, 1);
  // Logged, not printed: the banner only, no tuples.
  EXPECT_NE(o.err.find("Test 'first value' produced an incorrect number of output tuples (expected: 2, actual: 3)."),
            std::string::npos)
      << o.err;
  EXPECT_TRUE(EndsWith(o.err, "\tPositive TESTS FAILED\n")) << o.err;
  EXPECT_NE(o.out.find("\tFAILED test"), std::string::npos);
  EXPECT_EQ(o.out.find("Expected tuple"), std::string::npos) << o.out;
}

TEST_F(CommandLine, StoringWritesTheActualOutputsBackIntoTheFile) {
  const std::string file = Edited("prev.xml", "<Field>b</Field><Field>a</Field><Field>c</Field>",
                                  "<Field>wrong</Field><Field>a</Field><Field>c</Field>");
  EXPECT_EQ(Eval("'" + file + "'").status, 1);
  const Outcome stored = Eval("--store '" + file + "'");
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(qz_test::ReadFile(file).find("wrong"), std::string::npos);
  const Outcome again = Eval("'" + file + "'");
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
