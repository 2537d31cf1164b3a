// User-defined function metadata: type names and their checks, the context
// meta, parameters, functions and documents, read, written and copied.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/udf/cpx_udf.h"

namespace {

using qz::Ptr;
using qz::QZUDFContextMeta;
using qz::UserDefinedFunction;
using qz::UserDefinedFunctions;
using qz::UserDefinedFunctionTypes;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::TextOf;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::HasSubstr;

// A document "Lib" holding `functions` inside "Functions".
std::string Document(const std::string& functions, const std::string& head = "<Description>d</Description>"
                                                                           "<Vendor>v</Vendor><Version>1</Version>") {
  return std::string("<UserDefinedFunctions xmlns='") + qz::GetUdfNamespaceUri() + "' Name='Lib' Type='t'>\n" +
         head + "\n<Functions>\n" + functions + "\n</Functions>\n</UserDefinedFunctions>";
}

// A function "f" holding `content`.
std::string Function(const std::string& content, const std::string& attributes = "Name='f'") {
  return "<Function " + attributes + ">" + content + "</Function>";
}
std::string Input(const std::string& name, const std::string& type) {
  return "<Parameter Name='" + name + "' Type='" + type + "'/>";
}
std::string Output(const std::string& type) { return "<Parameter Type='" + type + "'/>"; }
const char* const kFloatOutput = "<Output><Parameter Type='QZFloat'/></Output>";

Ptr<UserDefinedFunctions> Read(const std::string& text, const std::string& uri = "test.udf") {
  Ptr<UserDefinedFunctions> document(new UserDefinedFunctions());
  document->XmlReadFromBuffer(text, uri);
  return document;
}

// The first function of a document holding `function`.
Ptr<UserDefinedFunction> ReadFunction(const std::string& function) {
  return Read(Document(function))->GetUserDefinedFunctionsList().GetObjectByPos(0);
}

std::string Written(const qz::XmlObject& object) { return object.XmlWriteToBuffer(false, "out.udf"); }

std::vector<std::string> Texts(const qz::ExceptionType& e) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) texts.push_back(TextOf(message));
  return texts;
}

// ---- Type names

TEST(UdfTypes, NamesAndCodes) {
  const struct {
    std::string name;
    qz::_QZ_TYPES code;
  } cases[] = {
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZInt(), qz::QZ_TYPE_INTEGER},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZLong(), qz::QZ_TYPE_LONG},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZCharPtr(), qz::QZ_TYPE_STRING},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZFloat(), qz::QZ_TYPE_FLOAT},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZTimestamp(), qz::QZ_TYPE_TIME},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZInterval(), qz::QZ_TYPE_INTERVALD2S},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZBool(), qz::QZ_TYPE_BOOLEAN},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZBlob(), qz::QZ_TYPE_BLOB},
      {UserDefinedFunctionTypes::UserDefinedFunctionType_QZXml(), qz::QZ_TYPE_XML},
      {"qzint", qz::QZ_TYPE_NONE},
      {" QZInt", qz::QZ_TYPE_NONE},
      {"QZInt ", qz::QZ_TYPE_NONE},
      {"Int", qz::QZ_TYPE_NONE},
      {"", qz::QZ_TYPE_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(UserDefinedFunctionTypes::GetQZTypeEnum(c.name.c_str()), c.code) << c.name;
  EXPECT_EQ(cases[0].name, "QZInt");
  EXPECT_EQ(cases[5].name, "QZInterval");
  EXPECT_EQ(cases[8].name, "QZXml");
}

TEST(UdfTypes, VerifyTypeWithDefaultValues) {
  const std::string notSupported = "An invalid user defined type is not supported: {type}.";
  const std::string notSpecified = "Reading User Defined Function Def Instance Parameter: default value not specified";
  const std::string invalid = "Reading User Defined Function Def Instance Parameter: invalid default value";
  const struct {
    const char* type;
    const char* value;  // nullptr: no default value
    std::string text;   // "" when it passes
  } cases[] = {
      {"QZXml", nullptr, ""},
      {"QZInt", "-7", ""},
      {"QZBool", "1", ""},
      {"QZBool", "true", invalid},
      {"QZInt", "4294967296", invalid},
      {"QZLong", "4294967296", ""},
      {"QZTimestamp", "1700000000000000", ""},
      {"QZTimestamp", "2024-01-01 00:00:00", invalid},
      {"QZInterval", "5L", ""},
      {"QZFloat", "1.#INF00", ""},
      {"QZFloat", "x", invalid},
      {"QZCharPtr", "", ""},
      {"QZBlob", "", notSpecified},
      {"QZXml", "", notSpecified},
      {"QZInt", "", notSpecified},
      {"QZBlob", "anything", ""},
      {"qzint", nullptr, notSupported},
      {"Int", "1", notSupported},
      {"", nullptr, notSupported},
  };
  for (const auto& c : cases) {
    const std::string value = c.value ? c.value : "";
    const std::string label = std::string(c.type) + (c.value ? " '" + value + "'" : " (none)");
    auto verify = [&] { UserDefinedFunctionTypes::VerifyType(c.type, c.value ? &value : nullptr); };
    if (c.text.empty()) {
      EXPECT_NO_THROW(verify()) << label;
      continue;
    }
    const qz::ExceptionType e = Thrown(verify);
    EXPECT_THAT(Texts(e), ElementsAre(c.text)) << label;
    EXPECT_EQ(FirstValue(e, "type"), c.type) << label;
  }
  const std::string text = "true";
  const qz::ExceptionType e = Thrown([&] { UserDefinedFunctionTypes::VerifyType("QZBool", &text); });
  EXPECT_EQ(FirstValue(e, "value"), "true");
  EXPECT_THAT(FirstValue(e, "error"), HasSubstr("'int32'"));
}

// ---- Context meta

TEST(UdfContextMeta, InputsByPosition) {
  QZUDFContextMeta meta;
  EXPECT_EQ(meta.GetUDFNumberInputParameters(), 0u);
  EXPECT_EQ(meta.GetUDFOutputEnumType(), qz::QZ_TYPE_NONE);
  const qz::ExceptionType empty = Thrown([&] { meta.GetUDFInputName(0); });
  EXPECT_EQ(FirstText(empty), "Invalid index: given {ndx} range: 0..{max}");
  EXPECT_EQ(FirstValue(empty, "ndx"), "0");
  EXPECT_EQ(FirstValue(empty, "max"), "4294967295");

  meta.SetUDFNumberInputParameters(3);
  for (unsigned int i = 0; i < 3; ++i) {
    meta.SetUDFInputName(i, "in" + std::to_string(i));
    meta.SetUDFInputType(i, "QZInt");
    EXPECT_EQ(meta.GetUDFInputEnumType(i), qz::QZ_TYPE_NONE);
    meta.SetUDFInputEnumType(i, qz::QZ_TYPE_INTEGER);
  }
  const qz::ExceptionType beyond = Thrown([&] { meta.GetUDFInputType(3); });
  EXPECT_EQ(FirstValue(beyond, "ndx"), "3");
  EXPECT_EQ(FirstValue(beyond, "max"), "2");
  Thrown([&] { meta.SetUDFInputName(3, "x"); });
  Thrown([&] { meta.SetUDFInputEnumType(3, qz::QZ_TYPE_LONG); });

  // Shrinking and growing keeps the texts that stay; every code goes to 0.
  meta.SetUDFNumberInputParameters(2);
  meta.SetUDFNumberInputParameters(3);
  EXPECT_EQ(meta.GetUDFInputName(1), "in1");
  EXPECT_EQ(meta.GetUDFInputType(1), "QZInt");
  EXPECT_EQ(meta.GetUDFInputName(2), "");
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(meta.GetUDFInputEnumType(i), qz::QZ_TYPE_NONE) << i;

  QZUDFContextMeta copy(meta);
  QZUDFContextMeta assigned;
  assigned = meta;
  meta.SetUDFInputName(0, "changed");
  meta.SetUDFNumberInputParameters(0);
  EXPECT_EQ(copy.GetUDFInputName(0), "in0");
  EXPECT_EQ(assigned.GetUDFNumberInputParameters(), 3u);
}

// ---- Parameters and functions

TEST(UdfFunction, ReadFillsTheContextMeta) {
  Ptr<UserDefinedFunction> function = ReadFunction(
      Function("<Description>clamps</Description><Input>" + Input("x", "QZInt") + Input("label", "QZCharPtr") +
                   "</Input><Output><Parameter Name='result' Type='QZFloat'/>" + Output("QZBool") + "</Output>",
               "Name='Clamp' Library='mathlib' ZqlName='clamp' IsAggregator=' YES '"));
  EXPECT_EQ(function->GetName(), "Clamp");
  EXPECT_EQ(function->GetFunctionName(), "Clamp");
  EXPECT_EQ(function->GetLibraryAttribute(), "mathlib");
  EXPECT_EQ(function->GetZqlNameAttribute(), "clamp");
  EXPECT_TRUE(function->GetIsAggregatorAttr());
  EXPECT_EQ(function->GetDescription(), "clamps");
  EXPECT_EQ(function->GetOutputParams().GetSize(), 2u);
  EXPECT_EQ(function->GetOutputParams().GetObjectByPos(0)->GetParamDefParamAttribute(), "result");
  EXPECT_EQ(function->GetCpxName(), qz::XmlQName("Clamp", qz::GetCpxNamespaceUri(), ""));

  QZUDFContextMeta* meta = function->GetContextMeta();
  EXPECT_EQ(meta->GetUDFFunctionName(), "Clamp");
  EXPECT_EQ(meta->GetUDFLibraryName(), "mathlib");
  ASSERT_EQ(meta->GetUDFNumberInputParameters(), 2u);
  EXPECT_EQ(meta->GetUDFInputName(0), "x");
  EXPECT_EQ(meta->GetUDFInputType(1), "QZCharPtr");
  EXPECT_EQ(meta->GetUDFInputEnumType(0), qz::QZ_TYPE_INTEGER);
  EXPECT_EQ(meta->GetUDFInputEnumType(1), qz::QZ_TYPE_STRING);
  EXPECT_EQ(meta->GetUDFOutputType(), "QZFloat");
  EXPECT_EQ(meta->GetUDFOutputEnumType(), qz::QZ_TYPE_FLOAT);
  EXPECT_EQ(meta->GetUDFOutputName(), "");  // the first output's name is not taken

  // Without the optional attributes.
  Ptr<UserDefinedFunction> plain = ReadFunction(Function(kFloatOutput));
  EXPECT_EQ(plain->GetLibraryAttribute(), "");
  EXPECT_FALSE(plain->GetIsAggregatorAttr());
  EXPECT_EQ(plain->GetContextMeta()->GetUDFNumberInputParameters(), 0u);
  EXPECT_EQ(ReadFunction(Function(std::string("<Input/>") + kFloatOutput))->GetInputParams().GetSize(), 0u);
  EXPECT_EQ(ReadFunction(Function(std::string("<Input></Input>") + kFloatOutput))->GetInputParams().GetSize(), 0u);
}

TEST(UdfFunction, ReadingFailures) {
  const std::string in = "<Input>" + Input("x", "QZInt") + "</Input>";
  const struct {
    const char* label;
    std::string function;
    std::vector<std::string> texts;
  } cases[] = {
      {"no output", Function(in), {"index out of range"}},
      {"empty output", Function(in + "<Output/>"), {"index out of range"}},
      {"input after output", Function(std::string(kFloatOutput) + in), {"expected end element is not found"}},
      {"second description", Function("<Description/><Description/>" + in + kFloatOutput), {"index out of range"}},
      {"other child", Function(std::string("<Extra/>") + kFloatOutput), {"index out of range"}},
      {"child of a parameter", Function("<Output><Parameter Type='QZInt'><x/></Parameter></Output>"),
       {"expected end element is not found"}},
      {"no name", Function(kFloatOutput, "Library='l'"), {"can't read required attribute"}},
      {"malformed name", Function(kFloatOutput, "Name='1abc'"), {"malformed name"}},
      {"bad aggregator", Function(kFloatOutput, "Name='f' IsAggregator='often'"),
       {"The value '{Value}' is not expected for type '{Type}'", "Invalid element attribute value"}},
      {"input without name", Function("<Input><Parameter Type='QZInt'/></Input>" + std::string(kFloatOutput)),
       {"can't read required attribute"}},
      {"input named badly", Function("<Input>" + Input("a b", "QZInt") + "</Input>" + kFloatOutput),
       {"malformed name"}},
      {"duplicate input", Function("<Input>" + Input("x", "QZInt") + Input("X", "QZLong") + "</Input>" + kFloatOutput),
       {"Duplicate object: '{name}' at line {line} in file {file}"}},
      {"output without type", Function("<Output><Parameter Name='r'/></Output>"),
       {"An invalid user defined type is not supported: {type}.",
        "An invalid {input_or_output} parameter type {type} detected, file:{filename}, line:{line}."}},
  };
  for (const auto& c : cases) {
    qz_test::QuietStderr quiet;
    EXPECT_EQ(Texts(Thrown([&] { ReadFunction(c.function); })), c.texts) << c.label;
  }
  // Text inside a parameter is skipped; outputs need no names and may repeat.
  Ptr<UserDefinedFunction> loose =
      ReadFunction(Function("<Output><Parameter Type='QZInt'> text </Parameter>" + Output("QZInt") + "</Output>"));
  EXPECT_EQ(loose->GetOutputParams().GetSize(), 2u);
}

TEST(UdfFunction, TypeReportsCarryBothMessages) {
  const std::string document = Document(
      Function(kFloatOutput, "Name='ok'") + "\n" +
      Function("<Input>\n" + Input("x", "qzint") + "</Input>" + kFloatOutput));
  const qz::ExceptionType input = Thrown([&] { Read(document, "lib.udf"); });
  ASSERT_EQ(input.GetMessageList()->size(), 2u);
  const qz::LogMessage& second = input.GetMessageList()->back();
  EXPECT_EQ(qz_test::ValueOf(input.GetMessageList()->front(), "type"), "qzint");
  EXPECT_EQ(qz_test::ValueOf(second, "input_or_output"), "input");
  EXPECT_EQ(qz_test::ValueOf(second, "type"), "qzint");
  EXPECT_EQ(qz_test::ValueOf(second, "filename"), "lib.udf");
  EXPECT_EQ(qz_test::ValueOf(second, "line"), "6");
  EXPECT_TRUE(second.HasErrorCode());

  const qz::ExceptionType output = Thrown([&] { ReadFunction(Function("<Output>" + Output("float") + "</Output>")); });
  EXPECT_EQ(qz_test::ValueOf(output.GetMessageList()->back(), "input_or_output"), "output");
}

TEST(UdfFunction, CopiesShareParametersAndKeepTheMeta) {
  Ptr<UserDefinedFunctions> document =
      Read(Document(Function("<Input>" + Input("a", "QZLong") + "</Input>" + kFloatOutput)));
  Ptr<UserDefinedFunction> source = document->GetUserDefinedFunctionsList().GetObjectByPos(0);
  source->SetComment("note");
  Ptr<UserDefinedFunction> copy = source->Copy();
  EXPECT_EQ(copy->GetParent(), document.Get());
  EXPECT_EQ(copy->GetComment(), "");
  EXPECT_EQ(copy->GetSourceFileUri(), "");
  EXPECT_EQ(copy->GetSourceFileLine(), 0u);
  EXPECT_EQ(copy->GetInputParams().GetObjectByPos(0).Get(), source->GetInputParams().GetObjectByPos(0).Get());
  EXPECT_EQ(copy->GetInputParams().GetObjectByPos(0)->GetParent(), source.Get());
  // The copy describes the inputs it holds.
  ASSERT_EQ(copy->GetContextMeta()->GetUDFNumberInputParameters(), 1u);
  EXPECT_EQ(copy->GetContextMeta()->GetUDFInputName(0), "a");
  EXPECT_EQ(copy->GetContextMeta()->GetUDFInputEnumType(0), qz::QZ_TYPE_LONG);
  EXPECT_EQ(copy->GetContextMeta()->GetUDFOutputEnumType(), qz::QZ_TYPE_FLOAT);

  Ptr<UserDefinedFunction> assigned(new UserDefinedFunction("g", qz::Alias<UserDefinedFunctions>()));
  *assigned = *source;
  EXPECT_EQ(assigned->GetName(), "f");
  EXPECT_EQ(assigned->GetComment(), "note");
  EXPECT_EQ(assigned->GetContextMeta()->GetUDFInputName(0), "a");

  // Parameters copy with their function as parent, which they need.
  Ptr<qz::UDFInputParamDef> input = source->GetInputParams().GetObjectByPos(0)->Copy();
  EXPECT_EQ(input->GetParamDefTypeAttribute(), "QZLong");
  EXPECT_EQ(input->GetSourceFileLine(), 0u);
  Ptr<qz::UDFOutputParamDef> output = source->GetOutputParams().GetObjectByPos(0)->Copy();
  EXPECT_EQ(output->GetParent(), source.Get());

  document = nullptr;
  source = nullptr;
  EXPECT_EQ(FirstText(Thrown([&] { copy->Copy(); })), "parent object is not set");
  EXPECT_EQ(FirstText(Thrown([&] { copy->GetInputParams().GetObjectByPos(0)->Copy(); })), "parent object is not set");
}

// ---- Documents

TEST(UdfDocument, ReadsTextsAndFunctions) {
  Ptr<UserDefinedFunctions> document =
      Read(Document(Function(kFloatOutput, "Name='Calc'") + Function(kFloatOutput, "Name='Sum'"),
                    "<Version>2</Version><Description>math</Description><Vendor>Velmor</Vendor>"));
  EXPECT_EQ(document->GetName(), "Lib");
  EXPECT_EQ(document->GetNameAttr(), "Lib");
  EXPECT_EQ(document->GetType(), "t");
  EXPECT_EQ(document->GetDescription(), "math");
  EXPECT_EQ(document->GetVendor(), "Velmor");
  EXPECT_EQ(document->GetVersion(), "2");
  EXPECT_EQ(document->GetUserDefinedFunctionDef("calc")->GetName(), "Calc");
  EXPECT_EQ(document->GetUserDefinedFunctionDefByNdx(1)->GetName(), "Sum");
  EXPECT_EQ(document->GetUserDefinedFunctionDef("SUM")->GetParent(), document.Get());
  EXPECT_EQ(FirstText(Thrown([&] { document->GetUserDefinedFunctionDef("avg"); })), "can't find named object");
  for (int index : {-1, 2}) {
    EXPECT_EQ(FirstText(Thrown([&] { document->GetUserDefinedFunctionDefByNdx(index); })), "index out of range");
  }
  // No "Functions": no functions.
  EXPECT_EQ(Read(std::string("<UserDefinedFunctions xmlns='") + qz::GetUdfNamespaceUri() +
                 "' Name='L'><Description/><Vendor/><Version/></UserDefinedFunctions>")
                ->GetUserDefinedFunctionsList()
                .GetSize(),
            0u);

  // A missing text is logged and left empty.
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  EXPECT_EQ(Read(Document("", "<Description/><Version/>"))->GetVendor(), "");
  ASSERT_EQ(collector.GetLogMessages()->size(), 2u);
  EXPECT_EQ(TextOf(collector.GetLogMessages()->back()),
            "Because of the above errors, this element will not be processed");
}

TEST(UdfDocument, ReadingFailures) {
  const std::string ns = qz::GetUdfNamespaceUri();
  const struct {
    const char* label;
    std::string document;
    const char* text;
  } cases[] = {
      {"empty name", "<UserDefinedFunctions xmlns='" + ns + "' Name=''/>", "can't read required attribute"},
      {"malformed name", "<UserDefinedFunctions xmlns='" + ns + "' Name='1abc'/>", "malformed name"},
      {"empty root", "<UserDefinedFunctions xmlns='" + ns + "' Name='L'/>", "can't read node local name"},
      {"description after functions",
       "<UserDefinedFunctions xmlns='" + ns +
           "' Name='L'><Vendor/><Version/><Functions/><Description/></UserDefinedFunctions>",
       "expected end element is not found"},
      {"duplicate functions", Document(Function(kFloatOutput, "Name='Calc'") + Function(kFloatOutput, "Name='CALC'")),
       "Duplicate object: '{name}' at line {line} in file {file}"},
  };
  for (const auto& c : cases) {
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstText(Thrown([&] { Read(c.document); })), c.text) << c.label;
  }
}

TEST(UdfDocument, WritesWhatItReads) {
  Ptr<UserDefinedFunctions> document = Read(Document(
      Function("<Input>" + Input("x", "QZInt") + "</Input><Output><Parameter Name='r' Type='QZFloat'/></Output>",
               "Name='f' Library='lib &amp; co' ZqlName=' tab&#9;line&#10;end '")));
  document->SetNameAttr("Other");  // never written: the name is
  const std::string text = Written(*document);
  EXPECT_THAT(text, testing::Not(HasSubstr("Name=\"r\"")));
  Ptr<UserDefinedFunctions> back = Read(text);
  EXPECT_EQ(back->GetNameAttr(), "Lib");
  EXPECT_EQ(back->GetType(), "t");
  EXPECT_EQ(back->GetVendor(), "v");
  Ptr<const UserDefinedFunction> function = back->GetUserDefinedFunctionDef("f");
  EXPECT_EQ(function->GetLibraryAttribute(), "lib & co");
  EXPECT_EQ(function->GetZqlNameAttribute(), " tab\tline\nend ");
  EXPECT_EQ(function->GetInputParams().GetObjectByPos(0)->GetParamDefParamAttribute(), "x");
  EXPECT_EQ(function->GetOutputParams().GetObjectByPos(0)->GetParamDefParamAttribute(), "");

  // Built in code: the empty type and function list are written too.
  Ptr<UserDefinedFunctions> built(new UserDefinedFunctions("B", "v", "1", "", "other"));
  const std::string written = Written(*built);
  EXPECT_THAT(written, HasSubstr("Type=\"\""));
  Ptr<UserDefinedFunctions> builtBack = Read(written);
  EXPECT_EQ(builtBack->GetNameAttr(), "B");
  EXPECT_EQ(builtBack->GetVersion(), "1");
  EXPECT_EQ(builtBack->GetUserDefinedFunctionsList().GetSize(), 0u);
}

TEST(UdfDocument, CopyAndAssignment) {
  Ptr<UserDefinedFunctions> read = Read(Document(Function(kFloatOutput)));
  EXPECT_EQ(FirstText(Thrown([&] { read->Copy(); })), "parent object is not set");

  Ptr<UserDefinedFunctions> owner(new UserDefinedFunctions("Owner"));
  Ptr<UserDefinedFunctions> source(new UserDefinedFunctions("S", "v", "1", "d", "S", owner.Get()));
  *source = *read;  // every field, the parent link cleared (read has none)
  EXPECT_FALSE(source->HasParent());
  EXPECT_EQ(source->GetType(), "t");
  EXPECT_EQ(source->GetSourceFileUri(), "test.udf");
  source->SetParent(owner.Get());
  Ptr<UserDefinedFunctions> copy = source->Copy();
  EXPECT_EQ(copy->GetName(), "Lib");
  EXPECT_EQ(copy->GetParent(), owner.Get());
  EXPECT_EQ(copy->GetVendor(), "v");
  EXPECT_EQ(copy->GetType(), "t");
  EXPECT_EQ(copy->GetSourceFileUri(), "");
  EXPECT_EQ(copy->GetUserDefinedFunctionDefByNdx(0).Get(), read->GetUserDefinedFunctionDefByNdx(0).Get());
}

// What its reader would refuse is not written.
TEST(UdfDocument, WritingRefusesWhatCannotBeReadBack) {
  Ptr<UserDefinedFunctions> root(new UserDefinedFunctions("L"));
  root->GetUserDefinedFunctionsList().AddObject(new UserDefinedFunction("f", root.Get(), "", "f", "", "", false));
  Ptr<UserDefinedFunctions> badName(new UserDefinedFunctions("a b"));
  Ptr<UserDefinedFunctions> badVendor(new UserDefinedFunctions("L", "\x01", "", "", ""));
  Ptr<qz::UDFInputParamDef> badInputName(new qz::UDFInputParamDef("a b", nullptr, "a b", "QZInt"));
  Ptr<qz::UDFInputParamDef> badInputType(new qz::UDFInputParamDef("x", nullptr, "x", "qzint"));
  Ptr<qz::UDFOutputParamDef> badOutputType(new qz::UDFOutputParamDef(nullptr, "", "float"));
  const struct {
    const char* label;
    const qz::XmlObject* object;
    std::vector<std::string> texts;
  } cases[] = {
      {"no output", root.Get(),
       {"User-defined function '{name}' is not written: without an output it would not read back"}},
      {"document name", badName.Get(), {"malformed name"}},
      {"vendor", badVendor.Get(), {"Text of '{element}' holds a character XML cannot carry at byte {offset}"}},
      {"input name", badInputName.Get(), {"malformed name"}},
      {"input type", badInputType.Get(),
       {"An invalid user defined type is not supported: {type}.",
        "An {input_or_output} parameter of type '{type}' is not written: it would not read back"}},
      {"output type", badOutputType.Get(),
       {"An invalid user defined type is not supported: {type}.",
        "An {input_or_output} parameter of type '{type}' is not written: it would not read back"}},
  };
  for (const auto& c : cases) {
    qz_test::QuietStderr quiet;
    EXPECT_EQ(Texts(Thrown([&] { Written(*c.object); })), c.texts) << c.label;
  }
}

}  // namespace
