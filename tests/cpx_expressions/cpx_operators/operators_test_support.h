#ifndef QZ_TESTS_CPX_EXPRESSIONS_CPX_OPERATORS_OPERATORS_TEST_SUPPORT_H
#define QZ_TESTS_CPX_EXPRESSIONS_CPX_OPERATORS_OPERATORS_TEST_SUPPORT_H

// What the operator tests share: a window storage over a vector of tuples, a
// host that lends it, and the named values of a thrown message.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "qz_messages/qz_log_message_definition.h"

namespace qz_operators_test {

using qz_engine_test::CpxTuple;
using qz_engine_test::Ptr;
using qz_engine_test::PtrView;

// Tuples of one descriptor, counted from 0 from the first or from the last;
// null outside. Records each lookup's index.
class VectorStorage : public qz::CpxTuplesStorage {
 public:
  explicit VectorStorage(Ptr<const qz::CpxTupleDescriptor> descriptor) : descriptor(descriptor) {}

  Ptr<const qz::CpxTupleDescriptor> descriptor;
  std::vector<Ptr<CpxTuple>> tuples;
  mutable std::vector<int> asked;

  Ptr<const qz::CpxTupleDescriptor> GetTupleDescriptor() const override { return descriptor; }
  int GetTuplesNumber(PtrView<CpxTuple>) const override { return static_cast<int>(tuples.size()); }
  Ptr<qz::CpxTuplesStorageCursor> CreateCursor(PtrView<CpxTuple>) const override { return {}; }
  Ptr<CpxTuple> GetFirstTuple(PtrView<CpxTuple>, int n) const override {
    asked.push_back(n);
    return n >= 0 && n < static_cast<int>(tuples.size()) ? tuples[n] : Ptr<CpxTuple>();
  }
  Ptr<CpxTuple> GetLastTuple(PtrView<CpxTuple>, int n) const override {
    asked.push_back(n);
    return n >= 0 && n < static_cast<int>(tuples.size()) ? tuples[tuples.size() - 1 - n] : Ptr<CpxTuple>();
  }
};

// The test host, lending its storages by window name (exact).
class StorageHost : public qz_engine_test::TestHost {
 public:
  std::map<std::string, Ptr<VectorStorage>> storages;

  Ptr<const qz::CpxTuplesStorage> FindTuplesStorage(const std::string& name) override {
    auto found = storages.find(name);
    return found == storages.end() ? Ptr<const qz::CpxTuplesStorage>()
                                   : Ptr<const qz::CpxTuplesStorage>(found->second.Get());
  }
};

// The catalogue name of the first message, as the code names it
// ("QZ_SERVER_..."); "<plain text>" for a text without one.
inline std::string MessageName(const qz::ExceptionType& e) {
  if (e.GetMessageList()->empty()) return "<none>";
  const qz::LogMessage& message = e.GetMessageList()->front();
  if (!message.HasErrorCode()) return "<plain text>";
  const qz::LogMessageDefinition* definition = message.GetSite()->GetDefinition();
  return definition->GetComponent() + "_" + definition->GetName();
}

// The first message's named values, "name=value" joined by "; ".
inline std::string MessageValues(const qz::ExceptionType& e) {
  std::string text;
  if (e.GetMessageList()->empty()) return text;
  for (const auto& [name, value] : e.GetMessageList()->front().GetValues()) {
    if (!text.empty()) text += "; ";
    text += name + "=" + value.str();
  }
  return text;
}

// The values a validation message of operator `op` of the type carries: the
// five common ones (the class from the type, the counts from the parameter
// texts, no last error) with the extra ones, joined as MessageValues joins.
inline std::string ValidationValues(const std::string& type, const std::string& inputs, const std::string& outputs,
                                    std::map<std::string, std::string> extra = {}) {
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find("<TupleFieldRef", at)) != std::string::npos; ++at) ++n;
    return std::to_string(n);
  };
  extra.emplace("class_name",
                "class qzi::CpxExpressionOperator_" + (type == "XPathString" ? "XPath" : type) + "_Engine");
  extra.emplace("last_err_str", "");
  extra.emplace("number_input_params", count(inputs));
  extra.emplace("number_output_params", count(outputs));
  extra.emplace("operation", "op");
  std::string text;
  for (const auto& [name, value] : extra) {
    if (!text.empty()) text += "; ";
    text += name + "=" + value;
  }
  return text;
}

// The operator element with the attribute added.
inline std::string WithAttribute(std::string op, const std::string& attribute) {
  return op.insert(op.find('>'), " " + attribute);
}

// In: Flag (boolean), N, M (integer), S (string), T (time), X (xml), L (long),
// P (string);
// Again: N (a second input, for references to input position 1).
// Out: B (boolean), N (integer), F (float), S (string), T (time), X (xml),
// p, q (integer). Const: Window "w", Field "PRICE", Empty "", DocField "Doc", Zero 0, One 1, Two 2,
// Minus -1. Temp: t (integer), b (boolean).
inline const std::string& Descriptors() {
  static const std::string text =
      "<InputTuples><TupleDescriptor Name=\"In\">"
      "<Field Name=\"Flag\" xsi:type=\"BooleanFieldType\"/><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
      "<Field Name=\"M\" xsi:type=\"IntegerFieldType\"/><Field Name=\"S\" xsi:type=\"StringFieldType\"/>"
      "<Field Name=\"T\" xsi:type=\"TimeFieldType\"/><Field Name=\"X\" xsi:type=\"XmlFieldType\"/>"
      "<Field Name=\"L\" xsi:type=\"LongFieldType\"/><Field Name=\"P\" xsi:type=\"StringFieldType\"/>"
      "<Field Name=\"D\" xsi:type=\"FloatFieldType\"/>"
      "</TupleDescriptor>"
      "<TupleDescriptor Name=\"Again\"><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
      "</InputTuples>"
      "<OutputTuples><TupleDescriptor Name=\"Out\">"
      "<Field Name=\"B\" xsi:type=\"BooleanFieldType\"/><Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>"
      "<Field Name=\"F\" xsi:type=\"FloatFieldType\"/><Field Name=\"S\" xsi:type=\"StringFieldType\"/>"
      "<Field Name=\"T\" xsi:type=\"TimeFieldType\"/><Field Name=\"X\" xsi:type=\"XmlFieldType\"/>"
      "<Field Name=\"p\" xsi:type=\"IntegerFieldType\"/><Field Name=\"q\" xsi:type=\"IntegerFieldType\"/>"
      "</TupleDescriptor></OutputTuples>"
      "<ConstantTuples><TupleDescriptor Name=\"Const\">"
      "<Field Name=\"Window\" xsi:type=\"StringFieldType\"><Value>w</Value></Field>"
      "<Field Name=\"Field\" xsi:type=\"StringFieldType\"><Value>PRICE</Value></Field>"
      "<Field Name=\"Empty\" xsi:type=\"StringFieldType\"/>"
      "<Field Name=\"DocField\" xsi:type=\"StringFieldType\"><Value>Doc</Value></Field>"
      "<Field Name=\"Zero\" xsi:type=\"IntegerFieldType\"><Value>0</Value></Field>"
      "<Field Name=\"One\" xsi:type=\"IntegerFieldType\"><Value>1</Value></Field>"
      "<Field Name=\"Two\" xsi:type=\"IntegerFieldType\"><Value>2</Value></Field>"
      "<Field Name=\"Minus\" xsi:type=\"IntegerFieldType\"><Value>-1</Value></Field>"
      "</TupleDescriptor></ConstantTuples>"
      "<TemporaryTuples><TupleDescriptor Name=\"Temp\">"
      "<Field Name=\"t\" xsi:type=\"IntegerFieldType\"/><Field Name=\"b\" xsi:type=\"BooleanFieldType\"/>"
      "</TupleDescriptor></TemporaryTuples>";
  return text;
}

// Through qz_expr_eval, a process of its own that starts the application
// after asking and shuts it down before asking again: each type name resolves
// only while the application runs.
inline void ExpectResolvedOnlyWhileRunning(const std::vector<std::string>& types) {
  qz_test::TempFolder folder;
  std::string command = std::string("'") + QZ_EXPR_EVAL_PATH + "' types";
  std::string expected;
  for (const std::string& type : types) {
    command += " " + type;
    expected += type + " before=0 running=1 after=0\n";
  }
  const std::string out = folder / "types.txt";
  ASSERT_EQ(qz_test::Run(command + " >" + out + " 2>/dev/null"), 0);
  EXPECT_EQ(qz_test::ReadFile(out), expected);
}

// A program over the descriptors above, run with one input tuple "In" (all
// null until a test sets it) under the storage host.
class Program : public testing::Test {
 protected:
  void SetUp() override { qz_engine_test::RegisterTestOperators(); }
  void TearDown() override {
    if (context) context->ShutdownEvaluators();
  }

  // Reads and validates the context; throws what validation throws.
  void Read(const std::string& operators) {
    if (context) context->ShutdownEvaluators();
    context = qz_engine_test::ReadContext(&host, Descriptors() + "<Operators>" + operators + "</Operators>");
    input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    input->RemoveAllFields();
    inputs = Ptr<qz::CpxTuplesList>(new qz::CpxTuplesList_OneTuple(input));
    context->InitializeEvaluators(nullptr);
  }
  // Reset and one run; the evaluator afterwards.
  Ptr<qz::CpxExpressionEvaluator_Engine> Run() {
    evaluator = context->GetEvaluator(input);
    evaluator->Reset();
    evaluator->Execute(now, inputs);
    return evaluator;
  }
  PtrView<CpxTuple> Out() const { return evaluator->GetOutputTuples()->GetObjectByPos(0); }
  // The text of output field `name`, "null" without value.
  std::string OutText(const char* name) const {
    const unsigned int i = Out()->GetTupleFieldObjectPos(name);
    return Out()->HasFieldValue(i) ? Out()->GetStringFieldValue(i) : "null";
  }
  // The stored boolean byte of output field B, "null" without value.
  std::string OutByte() const {
    const unsigned char* value = Out()->GetFieldValue(0);
    return value == nullptr ? "null" : std::to_string(*value);
  }

  StorageHost host;
  Ptr<qz::CpxExpressionContext_Engine> context;
  Ptr<qz::CpxExpressionEvaluator_Engine> evaluator;
  Ptr<CpxTuple> input;
  Ptr<qz::CpxTuplesList> inputs;
  int64_t now = 5;
};

}  // namespace qz_operators_test

#endif
