// "XPathString": the first value of an XPath expression over XML text in a
// string field, which comes from stream data.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/qz_log_message.h"

namespace {

using namespace qz_operators_test;
using qz_engine_test::Op;
using qz_engine_test::Ref;
using qz_test::Thrown;

// The document in In.S, the expression in In.P, the result in Out.S.
class XPath : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    Read(Op("x", "XPathString", Ref("Input", "In", "S") + Ref("Input", "In", "P"), Ref("Output", "Out", "S")));
  }
  std::string Evaluate(const char* document, const char* expression) {
    input->RemoveAllFields();
    if (document) input->SetFieldValue(3u, document);
    if (expression) input->SetFieldValue(7u, expression);
    Run();
    return OutText("S");
  }
};

TEST_F(XPath, GivesTheFirstValueOfEachKindOfResult) {
  const struct {
    const char* document;
    const char* expression;
    const char* result;
  } cases[] = {
      {"<r><c>x</c><c>y</c></r>", "/r/c", "x"},
      {"<r><c>x</c><c>y</c></r>", "count(/r/c)", "2"},
      {"<r><c>x</c><c>y</c></r>", "count(/r/c) = 2", "true"},
      {"<r><c>x</c><c>y</c></r>", "count(/r/c) = 3", "false"},
      {"<r><c>x</c></r>", "/r/d", "null"},
      {"<r/>", "1 div 0", "null"},
      {"<r/>", "/r/[", "null"},  // does not compile
      {"", "/r", "null"},
  };
  qz_test::QuietStderr quiet;  // the logged second value and compile error
  for (const auto& c : cases) EXPECT_EQ(Evaluate(c.document, c.expression), c.result) << c.expression;
}

TEST_F(XPath, SeveralValuesLogTheExpression) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  qz_test::QuietStderr quiet;
  EXPECT_EQ(Evaluate("<r><c>x</c><c>y</c></r>", "/r/c"), "x");
  bool logged = false;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (qz_test::TextOf(message) == "More than one node was returned for XPath expression '{XPathExpr}'") {
      logged = true;
      EXPECT_EQ(qz_test::ValueOf(message, "XPathExpr"), "/r/c");
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(XPath, StoresTheStringLayout) {
  Evaluate("<r>abc</r>", "/r");
  unsigned int size = 0;
  const unsigned char* stored = Out()->GetFieldValue(3, size);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), size), std::string("\x08\0\0\0abc\0", 8));
}

TEST_F(XPath, FailuresLeaveTheOutputAsItWas) {
  EXPECT_EQ(Evaluate("<r>old</r>", "/r"), "old");
  qz_test::QuietStderr quiet;
  const struct {
    const char* document;
    const char* expression;
    const char* failure;
    const char* values;
  } cases[] = {
      {"<r><open></r>", "/r", "<plain text>", ""},
      {nullptr, "/r", "QZ_SERVER_EXPRESSION_FIELD_NOT_SET", "type=String"},
      {"<r/>", nullptr, "QZ_SERVER_EXPRESSION_FIELD_NOT_SET", "type=String"},
  };
  for (const auto& c : cases) {
    // The evaluator keeps its output tuple across the failed run.
    Ptr<qz::CpxExpressionEvaluator_Engine> kept = evaluator;
    input->RemoveAllFields();
    if (c.document) input->SetFieldValue(3u, c.document);
    if (c.expression) input->SetFieldValue(7u, c.expression);
    kept->Reset();
    // Reset puts the output defaults back: put the old value again.
    qz::CpxTupleField_String::SetValue(kept->GetOutputTuples()->GetObjectByPos(0), 3, "old");
    const qz::ExceptionType e = Thrown([&] { kept->Execute(now, inputs); });
    EXPECT_EQ(MessageName(e), c.failure);
    if (c.document && std::strcmp(c.document, "<r><open></r>") == 0) {
      EXPECT_EQ(qz_test::FirstText(e), "Can not parse XML");
    } else {
      EXPECT_EQ(MessageValues(e), c.values);
    }
    EXPECT_EQ(OutText("S"), "old");
  }
}

TEST_F(XPath, AnExternalEntityIsNotRead) {
  qz_test::TempFolder folder;
  const std::string secret = folder / "secret.txt";
  std::ofstream(secret) << "SECRET-TEXT";
  const std::string document = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>";
  qz_test::QuietStderr quiet;
  std::string result;
  try {
    result = Evaluate(document.c_str(), "/r");
  } catch (const qz::ExceptionType& e) {
    result = e.what();
  }
  EXPECT_EQ(result.find("SECRET"), std::string::npos) << result;
}

TEST_F(XPath, CopiesShareTheStatusBlock) {
  Ptr<qz::CpxExpressionOperator_Engine> op = qz::CpxExpressionOperator_Engine::CreateFromFactory(
      "x", {}, qz_engine_test::CpxName("XPathString"));
  auto* xpath = dynamic_cast<qzi::CpxExpressionOperator_XPath_Engine*>(op.Get());
  ASSERT_NE(xpath, nullptr);
  Ptr<qzi::CpxExpressionOperator_XPath_Engine> copy(new qzi::CpxExpressionOperator_XPath_Engine(*xpath));
  qz::Ptr<qz::XmlLogStatusBlock> block(copy->GetStatusBlock().Get());
  EXPECT_EQ(xpath->GetStatusBlock().Get(), block.Get());
  EXPECT_EQ(block->GetDelay(), qz::XmlLogStatusBlock::DEFAULT_DELAY);
  op.Reset();
  EXPECT_FALSE(block->IsRefCountOne());  // the copy still holds it
}

TEST_F(XPath, ValidationNeedsTwoStringsAndOneString) {
  const std::string s = Ref("Input", "In", "S");
  const std::string n = Ref("Input", "In", "N");
  const std::string out = Ref("Output", "Out", "S");
  const std::map<std::string, std::string> strings = {
      {"input_type1", "string"}, {"input_type2", "string"}, {"output_type", "string"}};
  const struct {
    std::string inputs;
    std::string outputs;
  } cases[] = {{s + s + s, out}, {s + n, out}, {s + s, ""}, {s + s, Ref("Output", "Out", "N")}};
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const qz::ExceptionType e = Thrown([&] { Read(Op("op", "XPathString", c.inputs, c.outputs)); });
    EXPECT_EQ(MessageName(e), "QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_2_INPUT_1_OUTPUT");
    std::map<std::string, std::string> values = strings;
    values["last_err_str"] = qz_test::FirstValue(e, "last_err_str");
    EXPECT_NE(values["last_err_str"], "");
    EXPECT_EQ(MessageValues(e), ValidationValues("XPathString", c.inputs, c.outputs, values));
  }
  const qz::ExceptionType e = Thrown([&] { Read(Op("op", "XPathString", s, out)); });
  EXPECT_EQ(qz_test::FirstText(e), "Input parameters have less than the required minimun");
}

}  // namespace
