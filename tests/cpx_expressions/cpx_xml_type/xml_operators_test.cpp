// The XML operators' registrations, the reports their rows cause and the
// error policy of their evaluation. Values are in suites/xml_*.xml;
// validation failures in the document tool's golden cases (ectx/*xml*).

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"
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

// The type names, in registration order, with their classes.
const struct {
  const char* type;
  const char* class_text;
} kOperators[] = {
    {"ToXmlString", "class CpxExpressionOperator_ToXmlString_Engine"},
    {"ToStringXml", "class CpxExpressionOperator_ToStringXml_Engine"},
    {"XmlAddNodes", "class CpxExpressionOperator_XmlAddNodes_Engine"},
    {"XmlAddElementNode", "class CpxExpressionOperator_XmlAddElementNode_Engine"},
    {"XmlAddAttributeNode", "class CpxExpressionOperator_XmlAddAttributeNode_Engine"},
    {"XmlAddChildTextNode", "class CpxExpressionOperator_XmlAddChildTextNode_Engine"},
    {"XmlAddChildCommentNode", "class CpxExpressionOperator_XmlAddChildCommentNode_Engine"},
    {"XmlAddChildPINode", "class CpxExpressionOperator_XmlAddChildPINode_Engine"},
    {"XmlAddChildrenNodes", "class CpxExpressionOperator_XmlAddChildrenNodes_Engine"},
    {"XmlAddNamespaceNode", "class CpxExpressionOperator_XmlAddNamespaceNode_Engine"},
    {"XmlExtractValue", "class CpxExpressionOperator_XmlExtractValue_Engine"},
    {"XmlExtract", "class CpxExpressionOperator_XmlExtract_Engine"},
    {"XmlExists", "class CpxExpressionOperator_XmlExists_Engine"},
    {"XmlTransform", "class CpxExpressionOperator_XmlTransform_Engine"},
    {"XmlAggAccumulatorXml", "class CpxExpressionOperator_XmlAggAccumulator_Engine"},
    {"XmlDeleteXml", "class CpxExpressionOperator_XmlDeleteXml_Engine"},
    {"XmlUpdateXml", "class CpxExpressionOperator_XmlUpdateXml_Engine"},
    {"XmlInsertXml", "class CpxExpressionOperator_XmlInsertXml_Engine"},
    {"GetXmlColumnByName", "class CpxExpressionOperator_Xml_GetXmlColumnByName_Engine"},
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

TEST(XmlOperatorRegistrations, TheShredderNameHasNoClass) {
  qz_test::QuietStderr quiet;
  EXPECT_THROW(CpxExpressionOperator_Engine::CreateFromFactory("op", {}, CpxName("XmlShredder")), qz::ExceptionType);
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

// ---- Building in place

class XmlProgram : public qz_operators_test::Program {
 protected:
  // The messages of at least `level` collected while the program runs once.
  std::vector<std::string> RunCollecting(qz::LogMessageLevel level = qz::LogMessageLevel::Warning) {
    qz::LogMessagesCollector collector(level);
    qz_test::QuietStderr quiet;
    Run();
    std::vector<std::string> reports;
    for (const qz::LogMessage& message : *collector.GetLogMessages())
      reports.push_back(message.WriteMessage(qz::LogMessageDetailsLevel::Brief));
    return reports;
  }
  // The 8-byte handle stored in In.X.
  std::string InputHandle() const {
    const unsigned char* value = input->GetFieldValue(input->GetTupleFieldObjectPos("X"));
    return value == nullptr ? "null" : std::string(reinterpret_cast<const char*>(value), qz::CpxTupleField_Xml::kHandleSize);
  }
  std::string InText(const char* name) const {
    const unsigned int i = input->GetTupleFieldObjectPos(name);
    return input->HasFieldValue(i) ? input->GetStringFieldValue(i) : "null";
  }
};

TEST_F(XmlProgram, OnTheTargetsOwnFieldTheStoredDocumentIsChangedWhereItLies) {
  const struct {
    const char* type;
    std::string moreInputs;
    const char* after;
  } cases[] = {
      {"XmlAddChildTextNode", Ref("Input", "In", "S"), "<a>t</a>"},
      {"XmlAddChildCommentNode", Ref("Input", "In", "S"), "<a><!--t--></a>"},
      {"XmlAddChildPINode", Ref("Input", "In", "S"), "<a><?t ?></a>"},
      {"XmlAddElementNode", Ref("Input", "In", "S"), "<a/><t/>"},
      {"XmlAddAttributeNode", Ref("Input", "In", "S") + Ref("Input", "In", "P"), "<a t=\"v\"/>"},
      {"XmlAddNamespaceNode", Ref("Input", "In", "P") + Ref("Input", "In", "S"), "<a xmlns:t=\"v\"/>"},
      {"XmlAddNodes", Ref("Input", "In", "Flag") + Ref("Input", "In", "X"), "<a/><a/>"},
      {"XmlAddChildrenNodes", Ref("Input", "In", "Flag") + Ref("Input", "In", "X"), "<a><a/></a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Read(Op("op", c.type, Ref("Input", "In", "X") + c.moreInputs, Ref("Input", "In", "X")));
    input->SetFieldValue("X", "<a/>");
    input->SetFieldValue("S", "t");
    input->SetFieldValue("P", "v");
    input->SetFieldValue("Flag", "true");
    const std::string before = InputHandle();
    Run();
    EXPECT_EQ(InputHandle(), before);  // the same document, no copy stored
    EXPECT_EQ(InText("X"), c.after);
  }
}

TEST_F(XmlProgram, ElsewhereTheTargetStaysAsItWas) {
  Read(Op("op", "XmlAddElementNode", Ref("Input", "In", "X") + Ref("Input", "In", "S"), Ref("Output", "Out", "X")));
  input->SetFieldValue("X", "<a/>");
  input->SetFieldValue("S", "e");
  const std::string before = InputHandle();
  Run();
  EXPECT_EQ(OutText("X"), "<a/><e/>");
  EXPECT_EQ(InputHandle(), before);
  EXPECT_EQ(InText("X"), "<a/>");
}

TEST_F(XmlProgram, AnEmptyValueBuiltOnInPlaceKeepsTheBuiltDocument) {
  Read(Op("op", "XmlAddElementNode", Ref("Input", "In", "X") + Ref("Input", "In", "S"), Ref("Input", "In", "X")));
  input->SetFieldValue("X", "");
  input->SetFieldValue("S", "e");
  ASSERT_EQ(InText("X"), "");
  Run();
  EXPECT_EQ(InText("X"), "<e/>");
}

TEST_F(XmlProgram, ATargetWithoutOneTopNodeIsReportedForTheFirstRowsOnly) {
  // Out.X holds a forest of two elements, built by the first operator.
  Read(Op("pair", "XmlAddNodes", Ref("Input", "In", "X") + Ref("Input", "In", "Flag") + Ref("Input", "In", "X"),
          Ref("Output", "Out", "X")) +
       Op("child", "XmlAddChildTextNode", Ref("Output", "Out", "X") + Ref("Input", "In", "S"),
          Ref("Output", "Out", "X")));
  input->SetFieldValue("X", "<a/>");
  input->SetFieldValue("S", "t");
  input->SetFieldValue("Flag", "true");
  EXPECT_EQ(RunCollecting(), (std::vector<std::string>{
                                 "Warning: XmlAddChildTextNode: Exactly one top level element node is expected for child"}));
  EXPECT_EQ(OutText("X"), "null");
  size_t reports = 1;
  for (int row = 0; row < 12; ++row) reports += RunCollecting().size();
  EXPECT_EQ(reports, qz::CpxReportLimiter::kWritten);
}

TEST_F(XmlProgram, ARefusedAttributeKeepsTheElementAndIsReportedForTheFirstRowsOnly) {
  const struct {
    const char* name;
    const char* report;
  } cases[] = {
      {"k", "Error: Cannot create duplicate attribute nodes.\nattribute node name k"},
      {"q:k", "Error: Unknown namespace q for attribute :k."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read(Op("op", "XmlAddAttributeNode",
            Ref("Input", "In", "X") + Ref("Input", "In", "P") + Ref("Input", "In", "S"), Ref("Output", "Out", "X")));
    input->SetFieldValue("X", "<a k=\"1\"/>");
    input->SetFieldValue("P", c.name);
    input->SetFieldValue("S", "2");
    EXPECT_EQ(RunCollecting(qz::LogMessageLevel::Error), std::vector<std::string>{c.report});
    EXPECT_EQ(OutText("X"), "<a k=\"1\"/>");
    size_t reports = 1;
    for (int row = 0; row < 12; ++row) reports += RunCollecting(qz::LogMessageLevel::Error).size();
    EXPECT_EQ(reports, qz::CpxReportLimiter::kWritten);
  }
}

// The reports the DOM writes because of a row's data pass the operator's
// limiter too (the libraries' own lines are not written).
TEST_F(XmlProgram, ReportsTheDomWritesForARowAreWrittenForTheFirstRowsOnly) {
  const std::string extract =
      Op("value", "XmlExtractValue", Ref("Input", "In", "X") + Ref("Input", "In", "S"), Ref("Output", "Out", "S"));
  // Out.X holds a forest of two elements, built by the first operator.
  const std::string extractFromPair =
      Op("pair", "XmlAddNodes", Ref("Input", "In", "X") + Ref("Input", "In", "Flag") + Ref("Input", "In", "X"),
         Ref("Output", "Out", "X")) +
      Op("value", "XmlExtractValue", Ref("Output", "Out", "X") + Ref("Input", "In", "S"), Ref("Output", "Out", "S"));
  const std::string transform =
      Op("op", "XmlTransform", Ref("Input", "In", "X") + Ref("Input", "In", "X"), Ref("Output", "Out", "X"));
  const std::string warned = "<xsl:stylesheet version=\"2.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                             "<xsl:template match=\"/\"><r/></xsl:template></xsl:stylesheet>";
  const struct {
    const char* what;
    const std::string& program;
    std::string x;
    const char* s;
    const char* output;  // Out.S for the XPath rows, Out.X for the transforms
    const char* report;
  } cases[] = {
      {"two values in one top node", extract, "<r><b>1</b><b>2</b></r>", "//b", "1",
       "Warning: More than one node was returned for XPath expression '//b'"},
      {"a value from two top nodes", extractFromPair, "<b>1</b>", "/b", "1",
       "Error: More than one node was returned for XPath expression '/b'"},
      {"no stylesheet", transform, "<a/>", "", "null", "Error: Can not apply stylesheet"},
      {"a stylesheet with a warning", transform, warned, "", "null",
       "Error: Invalid stylesheet. Errors:0, Warnings:1"},
      {"no top node", transform, "", "", "null", "Error: Can not find tree at position 0 (number of trees 0)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Read(c.program);
    input->SetFieldValue("X", c.x);
    input->SetFieldValue("S", c.s);
    input->SetFieldValue("Flag", "true");
    EXPECT_EQ(RunCollecting(), std::vector<std::string>{c.report});
    EXPECT_EQ(OutText(c.program == transform ? "X" : "S"), c.output);
    size_t reports = 1;
    for (int row = 0; row < 12; ++row) reports += RunCollecting().size();
    EXPECT_EQ(reports, qz::CpxReportLimiter::kWritten);
    EXPECT_EQ(OutText(c.program == transform ? "X" : "S"), c.output);
  }
}

TEST_F(XmlProgram, ATextXmlCannotCarryIsRefusedBeforeItIsAdded) {
  for (const char* type : {"XmlAddChildTextNode", "XmlAddChildCommentNode", "XmlAddAttributeNode"}) {
    SCOPED_TRACE(type);
    const bool attribute = std::string(type) == "XmlAddAttributeNode";
    Read(Op("op", type, Ref("Input", "In", "X") + (attribute ? Ref("Input", "In", "P") : "") + Ref("Input", "In", "S"),
            Ref("Output", "Out", "X")));
    input->SetFieldValue("X", "<a/>");
    input->SetFieldValue("P", "k");
    input->SetFieldValue("S", "x\x01y");
    const std::vector<std::string> reports = RunCollecting(qz::LogMessageLevel::Error);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Error: XML node text holds a character XML cannot carry at byte 1");
    // The attribute operator still writes the element without the attribute.
    EXPECT_EQ(OutText("X"), attribute ? "<a/>" : "null");
  }
}

// ---- XPath over the document a host walks

TEST_F(XmlProgram, TheContextFormNeedsTheHostsTwoNodes) {
  const struct {
    const char* type;
    const char* output;
    const char* text;
  } cases[] = {
      {"XmlExtractValue", "S", "Error: XmlExtractValue() Shredder: Bad context information"},
      {"XmlExtract", "X", "Error: XmlExtract() Shredder: Bad context information"},
      {"XmlExists", "B", "Error: XmlExtract() Shredder: Bad context information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Read(Op("op", c.type, Ref("Input", "In", "S"), Ref("Output", "Out", c.output)));
    input->SetFieldValue("S", "b");
    EXPECT_EQ(RunCollecting(), std::vector<std::string>{c.text});
    EXPECT_EQ(OutText(c.output), "null");
    EXPECT_EQ(RunCollecting().size(), 1u);  // every evaluation
  }
}

TEST_F(XmlProgram, TheContextFormSearchesFromTheHostsCurrentNode) {
  qz::XmlDomForest document;
  const std::string text = "<r xmlns:p=\"u\"><c><b>1</b></c><b>2</b><p:x>3</p:x></r>";
  document.Read(text.data(), static_cast<int>(text.size()));
  xmlNode* root = document.GetTopElement(0);
  xmlNode* current = root->children;  // c
  const struct {
    const char* xpath;
    const char* value;
    const char* exists;
  } cases[] = {{"b", "1", "true"}, {"/r/b", "2", "true"}, {"/r/p:x", "3", "true"}, {"x", "null", "false"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    Read(Op("value", "XmlExtractValue", Ref("Input", "In", "S"), Ref("Output", "Out", "S")) +
         Op("exists", "XmlExists", Ref("Input", "In", "S"), Ref("Output", "Out", "B")));
    input->SetFieldValue("S", c.xpath);
    evaluator = context->GetEvaluator(input);
    evaluator->Reset();
    evaluator->SetOperatorContext({root, current});
    evaluator->Execute(now, inputs);
    EXPECT_EQ(OutText("S"), c.value);
    EXPECT_EQ(OutText("B"), c.exists);
  }
}

TEST_F(XmlProgram, ADefaultNamespaceIsEvaluatedWithoutAReport) {
  Read(Op("value", "XmlExtractValue", Ref("Input", "In", "X") + Ref("Input", "In", "S"), Ref("Output", "Out", "S")));
  input->SetFieldValue("X", "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><x>1</x><p:y>2</p:y></r>");
  input->SetFieldValue("S", "/*/p:y");
  EXPECT_EQ(RunCollecting(), std::vector<std::string>{});
  EXPECT_EQ(OutText("S"), "2");
}

// ---- The aggregate's records

class XmlAggregate : public XmlProgram {
 protected:
  void ReadAggregate() {
    Read(Op("agg", "XmlAggAccumulatorXml", Ref("Input", "In", "Flag") + Ref("Input", "In", "X"),
            Ref("Output", "Out", "X")));
    context->ShutdownEvaluators();
    batch = new qz_test::CollectingBatch();
    context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("ctx", 0), nullptr, nullptr);
  }
  // One tuple ("+" or "-" then the text); the aggregate after it.
  std::string Step(const std::string& tuple) {
    input->SetFieldValue("Flag", "true");
    input->SetFieldValue("X", tuple.substr(1));
    input->SetTupleType(tuple[0] == '-' ? qz::Message::TupleType_Negative : qz::Message::TupleType_Positive);
    Run();
    return OutText("X");
  }
  // The records as "put SEQ TEXT" / "del SEQ", with the value type checked.
  std::vector<std::string> Records() const {
    std::vector<std::string> lines;
    for (const auto& message : batch->Messages()) {
      const qz::CpxPersistentStorageKey& key = qz_engine_test::KeyOf(*message);
      const unsigned int n = key.GetValuesNumber();
      EXPECT_EQ(key.GetTypedValue<int>(n - 2), 0);  // value type
      const std::string sequence = std::to_string(key.GetTypedValue<unsigned long long>(n - 1));
      if (const auto* put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put*>(message.Get())) {
        const char* text = put->GetValue().GetTypedValue<const char*>(0);
        lines.push_back("put " + sequence + " " + (text != nullptr ? text : "(none)"));
      } else {
        lines.push_back("del " + sequence);
      }
    }
    return lines;
  }
  qz::Ptr<qz::CpxExpressionOperatorState_Engine> State() {
    return context->GetEvaluator(input)->GetOperatorState<qz::CpxExpressionOperatorState_Engine>(0);
  }
  // A record as the store gives it back: value type, sequence, text.
  static qz::Ptr<qz::CpxPersistentStorageMessage_Put> Record(int type, unsigned long long sequence,
                                                           const std::string& text) {
    std::vector<unsigned char> typeBlock(4), sequenceBlock(8);
    for (int i = 0; i < 4; ++i) typeBlock[i] = static_cast<unsigned char>(type >> (8 * i));
    for (int i = 0; i < 8; ++i) sequenceBlock[i] = static_cast<unsigned char>(sequence >> (8 * i));
    std::vector<unsigned char> value(text.begin(), text.end());
    value.push_back(0);
    return qz_engine_test::Record(qz::CpxPersistentStorageKey(), {typeBlock, sequenceBlock}, {value});
  }

  qz::Ptr<qz_test::CollectingBatch> batch;
};

TEST_F(XmlAggregate, EveryValueAddedOrTakenBackIsARecordOfItsOwnNumber) {
  ReadAggregate();
  EXPECT_EQ(Step("+<b/>"), "<b/>");
  EXPECT_EQ(Step("+<a k=\"1\"/>"), "<b/><a k=\"1\"/>");  // ordered by hash, not arrival
  EXPECT_EQ(Step("+<c/>"), "<b/><c/><a k=\"1\"/>");
  EXPECT_EQ(Step("-<a k=\"1\"/>"), "<b/><c/>");
  EXPECT_EQ(Records(), (std::vector<std::string>{"put 1 <b/>", "put 2 <a k=\"1\"/>", "put 3 <c/>", "del 2"}));
}

TEST_F(XmlAggregate, RestoredRecordsComeBackInHashOrderAndTheNextNumberFollowsTheHighest) {
  ReadAggregate();
  State()->RestoreFromPersistentStorage(Record(0, 3, "<c/>"), 0);
  State()->RestoreFromPersistentStorage(Record(0, 1, "<x/><y/>"), 0);  // two top elements
  State()->RestoreFromPersistentStorage(Record(0, 2, "<b/>"), 0);
  EXPECT_EQ(Step("+<a/>"), "<a/><b/><c/><x/><y/>");
  EXPECT_EQ(Step("-<b/>"), "<a/><c/><x/><y/>");
  EXPECT_EQ(Records(), (std::vector<std::string>{"put 4 <a/>", "del 2"}));
}

TEST_F(XmlAggregate, ARecordOfAnotherValueTypeOrBadTextIsRefused) {
  qz_test::QuietStderr quiet;
  ReadAggregate();
  qz::ExceptionType e = qz_test::Thrown([&] { State()->RestoreFromPersistentStorage(Record(1, 1, "<a/>"), 0); });
  EXPECT_EQ(qz_operators_test::MessageName(e), "QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE");
  EXPECT_EQ(qz_operators_test::MessageValues(e), "Operator=XmlAggAccumulatorAgg; Type=1");
  e = qz_test::Thrown([&] { State()->RestoreFromPersistentStorage(Record(0, 1, "<a>"), 0); });
  EXPECT_EQ(qz_test::FirstText(e), "Can not parse XML");
  EXPECT_EQ(Step("+<b/>"), "<b/>");
  EXPECT_EQ(Records(), (std::vector<std::string>{"put 1 <b/>"}));
}

// ---- What data cannot reach

class XmlSecurity : public XmlProgram {
 protected:
  void SetUp() override {
    XmlProgram::SetUp();
    qz_test::WriteFile(secret, "TOPSECRET");
    qz_test::WriteFile(imported,
                       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:template match=\"/\"><got>TOPSECRET</got></xsl:template></xsl:stylesheet>");
  }
  static std::string Stylesheet(const std::string& body, const char* version = "1.0") {
    return std::string("<xsl:stylesheet version=\"") + version +
           "\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + body + "</xsl:stylesheet>";
  }

  qz_test::TempFolder folder;
  const std::string secret = folder / "secret.txt";
  const std::string imported = folder / "imported.xsl";
  const std::string target = folder / "made.xml";
};

TEST_F(XmlSecurity, AStylesheetReadsAndWritesNoFile) {
  const std::string stylesheets[] = {
      Stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('file://" + imported +
                 "')\"/></r></xsl:template>"),
      Stylesheet("<xsl:template match=\"/\"><xsl:document href=\"" + target +
                     "\"><r>written</r></xsl:document><r/></xsl:template>",
                 "1.1"),
      Stylesheet("<xsl:import href=\"" + imported + "\"/>"),
      Stylesheet("<xsl:include href=\"" + imported + "\"/>"),
  };
  Read(Op("op", "XmlTransform", Ref("Input", "In", "X") + Ref("Input", "In", "X"), Ref("Output", "Out", "X")));
  for (const std::string& stylesheet : stylesheets) {
    SCOPED_TRACE(stylesheet);
    // The document is its own stylesheet here: In.X holds it.
    input->SetFieldValue("X", stylesheet);
    RunCollecting();
    EXPECT_EQ(OutText("X").find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(OutText("X"), "null");
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(XmlSecurity, ParsingExpandsNoExternalEntityAndRefusesRunawayExpansion) {
  Read(Op("parse", "ToXmlString", Ref("Input", "In", "S"), Ref("Output", "Out", "X")));
  input->SetFieldValue("S", "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret + "\">]><a>&s;</a>");
  RunCollecting();
  EXPECT_EQ(OutText("X").find("TOPSECRET"), std::string::npos) << OutText("X");
  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><l>&l10;</l>";
  input->SetFieldValue("S", laughs);
  RunCollecting();
  EXPECT_EQ(OutText("X"), "null");
}

}  // namespace
