// The XML operators' registrations, the reports their rows cause and the
// error policy of their evaluation. Values are in suites/xml_*.xml;
// validation failures in the document tool's golden cases (ectx/*xml*).

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "cpx_expressions/cpx_xml_type/cpx_xml_operators.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Op;
using qz_engine_test::Ptr;
using qz_engine_test::Ref;

// The type names registered so far, in registration order, with their classes.
const struct {
  const char* type;
  const char* class_text;
} kOperators[] = {
    {"ToXmlString", "class CpxExpressionOperator_ToXmlString_Engine"},
    {"ToStringXml", "class CpxExpressionOperator_ToStringXml_Engine"},
};

TEST(XmlOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  for (const auto& entry : kOperators) {
    SCOPED_TRACE(entry.type);
    const qz::XmlQName name = CpxName(entry.type);
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    ASSERT_TRUE(first);
    EXPECT_EQ(qz::GetOperatorClassText(typeid(*first)), entry.class_text);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(first->GetXsiType(), name);
  }
}

TEST(XmlOperatorRegistrations, NamesResolveOnlyWhileTheApplicationRuns) {
  std::vector<std::string> types;
  for (const auto& entry : kOperators) types.push_back(entry.type);
  qz_operators_test::ExpectResolvedOnlyWhileRunning(types);
}

class XmlConversionProgram : public qz_operators_test::Program {
 protected:
  // The "Error" messages collected while `rows` run with S set to each text.
  std::vector<std::string> RunRows(const std::vector<const char*>& rows, std::vector<std::string>* outputs) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    qz_test::QuietStderr quiet;
    for (const char* text : rows) {
      input->SetFieldValue("S", text);
      Run();
      outputs->push_back(OutText("X") + " | " + OutText("S"));
    }
    std::vector<std::string> reports;
    for (const qz::LogMessage& message : *collector.GetLogMessages())
      reports.push_back(message.WriteMessage(qz::LogMessageDetailsLevel::Brief));
    return reports;
  }
};

// ToXmlString parses S into Out.X; ToStringXml, after it, writes In.X to Out.S.
const std::string kParseThenWrite =
    Op("parse", "ToXmlString", Ref("Input", "In", "S"), Ref("Output", "Out", "X")) +
    Op("write", "ToStringXml", Ref("Input", "In", "X"), Ref("Output", "Out", "S"));

TEST_F(XmlConversionProgram, AnEmptyTextIsNullWithoutReportAndABadTextIsReported) {
  Read(kParseThenWrite);
  input->SetFieldValue("X", "<kept/>");
  std::vector<std::string> outputs;
  const std::vector<std::string> reports = RunRows({"", "<a x='1'/>", "<a/><b/>", "   "}, &outputs);
  // The failed parse leaves its output null; the next operator still runs.
  EXPECT_EQ(outputs, (std::vector<std::string>{"null | <kept/>", "<a x=\"1\"/> | <kept/>", "null | <kept/>",
                                               "null | <kept/>"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"Error: Can not parse XML", "Error: Can not parse XML"}));
}

TEST_F(XmlConversionProgram, ParseFailuresAreReportedForTheFirstNineRowsOnly) {
  Read(kParseThenWrite);
  std::vector<const char*> rows(12, "<a>");
  rows.push_back("<b/>");
  std::vector<std::string> outputs;
  const std::vector<std::string> reports = RunRows(rows, &outputs);
  EXPECT_EQ(reports.size(), qz::CpxReportLimiter::kWritten);
  EXPECT_EQ(outputs.back(), "<b/> | null");
}

TEST_F(XmlConversionProgram, WritingLeavesTheInputDocumentAlone) {
  Read(kParseThenWrite);
  input->SetFieldValue("X", "<a><b>t</b></a>");
  const unsigned int x = input->GetTupleFieldObjectPos("X");
  const unsigned char* before = input->GetFieldValue(x);
  const std::string stored(reinterpret_cast<const char*>(before), qz::CpxTupleField_Xml::kHandleSize);
  Run();
  EXPECT_EQ(OutText("S"), "<a><b>t</b></a>");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(input->GetFieldValue(x)), qz::CpxTupleField_Xml::kHandleSize),
            stored);
  EXPECT_EQ(input->GetStringFieldValue(x), "<a><b>t</b></a>");
}

}  // namespace
