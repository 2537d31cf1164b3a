// Adapter definitions and their instance parameters: reading, the checks of
// flags, types, bounds and allowed values, writing, copies and the check of
// the values a query binds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/adl/cpx_adl.h"

namespace {

using qz::AdapterDefinition;
using qz::Ptr;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::HasSubstr;
using Param = qz::AdapterDefinitionInstanceParamDef;
using AllowedValue = qz::AdapterDefinitionParameterAllowedValue;

const char* const kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// The simple children of a definition, every required one present.
const char* const kChildren =
    "<ScreenName>Screen</ScreenName><Vendor>V</Vendor><Version>1</Version>"
    "<Description>D</Description><Documentation>Doc</Documentation>";

// A definition "A" with `attributes` (Type and Direction by default), the
// `children` and, when not empty, `parameters` inside the parameter list.
std::string Definition(const std::string& parameters, const std::string& attributes = "",
                       const std::string& children = kChildren) {
  return std::string("<AdapterDefinition xmlns='") + qz::GetAdlNamespaceUri() + "' xmlns:c='" +
         qz::GetCpxNamespaceUri() + "' xmlns:xsi='" + kXsiNs + "' Name='A' " +
         (attributes.empty() ? "Type='c:AdapterType' Direction='Input'" : attributes) + ">\n" + children +
         (parameters.empty() ? "" : "\n<InstanceParameterDefinitions>\n" + parameters +
                                        "\n</InstanceParameterDefinitions>") +
         "\n</AdapterDefinition>";
}

// A parameter "p" of the type (the local name of an xsi type) holding
// `content`; `Basics` gives the three required children.
std::string Parameter(const std::string& type, const std::string& content, const std::string& name = "p") {
  return "<Parameter Name='" + name + "' xsi:type='xsi:" + type + "'>" + content + "</Parameter>";
}
std::string Basics(const std::string& defaultValue, const std::string& required = "false") {
  return "<Default>" + defaultValue + "</Default><Description>about p</Description><Required>" + required +
         "</Required>";
}

Ptr<AdapterDefinition> Read(const std::string& text) {
  Ptr<AdapterDefinition> definition(new AdapterDefinition());
  definition->XmlReadFromBuffer(text, "test.adl");
  return definition;
}

// The one parameter of a definition holding `parameter`.
Ptr<const Param> ReadParameter(const std::string& parameter) {
  return Read(Definition(parameter))->GetInstanceParamDef("p");
}

std::string Written(const qz::XmlObject& object) { return object.XmlWriteToBuffer(false, "out.adl"); }

// Written and read back.
Ptr<AdapterDefinition> RoundTrip(const AdapterDefinition& definition) { return Read(Written(definition)); }

std::vector<std::string> Texts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) texts.push_back(qz_test::TextOf(message));
  return texts;
}

// ---- Instance parameters

TEST(AdlParameter, MultiLineIsACountOrABoolean) {
  const struct {
    const char* element;  // nullptr: absent
    unsigned int count;
  } cases[] = {{nullptr, 1}, {"", 1}, {"3", 3}, {"0", 0}, {"1", 1}, {"true", 5}, {" On ", 5}, {"false", 1}};
  for (const auto& c : cases) {
    const std::string multiLine = c.element ? std::string("<MultiLine>") + c.element + "</MultiLine>" : "";
    EXPECT_EQ(ReadParameter(Parameter("string", Basics("x") + multiLine))->GetMultiLineCount(), c.count)
        << (c.element ? c.element : "absent");
  }
  for (const char* refused : {"-1", "maybe", "4294967296"}) {
    const qz::ExceptionType e = Thrown([&] {
      ReadParameter(Parameter("string", Basics("x") + "<MultiLine>" + refused + "</MultiLine>"));
    });
    EXPECT_EQ(FirstText(e),
              "Reading Adapter Definition Instance Parameter: invalid integer|boolean value for MultiLine\n"
              "    Multiline value: '{value}', file '{adapter_file}'");
    EXPECT_EQ(FirstValue(e, "value"), refused);
    EXPECT_EQ(FirstValue(e, "adapter_file"), "test.adl");
  }
}

TEST(AdlParameter, RequiredIsABoolean) {
  EXPECT_TRUE(ReadParameter(Parameter("string", Basics("x", " YES ")))->IsRequired());
  EXPECT_FALSE(ReadParameter(Parameter("string", Basics("x", "off")))->IsRequired());
  const std::string withoutRequired = "<Default>x</Default><Description>d</Description>";
  for (const std::string& content : {Basics("x", "sometimes"), withoutRequired}) {
    qz_test::QuietStderr quiet;
    const qz::ExceptionType e = Thrown([&] { ReadParameter(Parameter("string", content)); });
    EXPECT_EQ(FirstText(e),
              "Reading Adapter Definition Instance Parameter: invalid boolean value for Required field: "
              "'{value}', file '{adapter_file}'\n");
  }
}

TEST(AdlParameter, DefaultWithinItsBounds) {
  const struct {
    const char* type;
    const char* min;  // "" for none
    const char* max;
    const char* defaultValue;
    const char* bound;  // "" when the default passes; else "minimum" or "maximum"
    const char* typeText;
    const char* valueText;
    const char* boundText;
  } cases[] = {
      {"integer", "1", "10", "10", "", "", "", ""},
      {"integer", "1", "10", "1", "", "", "", ""},
      {"integer", "1", "10", "11", "maximum", "integer", "11", "10"},
      {"integer", "1", "10", " 0 ", "minimum", "integer", "0", "1"},
      {"integer", "", "10", "-2147483648", "", "", "", ""},
      {"long", "", "5", "6L", "maximum", "long", "6", "5"},
      {"timestamp", "", "1000", "1001", "maximum", "long", "1001", "1000"},
      {"interval", "-5", "", "-6", "minimum", "long", "-6", "-5"},
      {"double", "0", "2", "2.5", "maximum", "double", "2.500000", "2.000000"},
      {"double", "0", "2", "1.#IND00", "", "", "", ""},
      {"double", "0", "2", "-1.#INF00", "minimum", "double", "-1.#INF00", "0.000000"},
      // Empty defaults are never checked.
      {"integer", "1", "10", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string content = Basics(c.defaultValue);
    if (*c.min) content += std::string("<Min>") + c.min + "</Min>";
    if (*c.max) content += std::string("<Max>") + c.max + "</Max>";
    const std::string parameter = Parameter(c.type, content);
    const std::string label = std::string(c.type) + " default '" + c.defaultValue + "'";
    if (*c.bound == '\0') {
      EXPECT_EQ(ReadParameter(parameter)->GetDefault().GetString(), c.defaultValue) << label;
      continue;
    }
    const qz::ExceptionType e = Thrown([&] { ReadParameter(parameter); });
    EXPECT_EQ(FirstText(e), "Reading Adapter Definition Instance Parameter: default {type} value out of range\n")
        << label;
    EXPECT_EQ(FirstValue(e, "type"), c.typeText) << label;
    EXPECT_EQ(FirstValue(e, "value"), c.valueText) << label;
    EXPECT_EQ(FirstValue(e, c.bound), c.boundText) << label;
    EXPECT_EQ(FirstValue(e, "adapter_file"), "test.adl") << label;
  }
}

TEST(AdlParameter, TypesAndValueTexts) {
  const std::string xsi = std::string(" {") + kXsiNs + "}";
  const struct {
    std::string parameter;
    const char* text;  // the exception's only message
    std::string type;
  } cases[] = {
      {"<Parameter Name='p'>" + Basics("1") + "</Parameter>",
       "Reading Adapter Definition Instance Parameter: not supported", " {}"},
      {"<Parameter Name='p' xsi:type='integer'>" + Basics("1") + "</Parameter>",
       "Reading Adapter Definition Instance Parameter: not supported",
       std::string("integer {") + qz::GetAdlNamespaceUri() + "}"},
      {Parameter("blob_base64", Basics("QQ==")), "Reading Adapter Definition Instance Parameter: not supported",
       "blob_base64" + xsi},
      {Parameter("Integer", Basics("1")), "Reading Adapter Definition Instance Parameter: not supported",
       "Integer" + xsi},
      {Parameter("integer", Basics("") + "<Min>abc</Min>"),
       "Reading Adapter Definition Instance Parameter: invalid default value", "integer" + xsi},
      {Parameter("integer", Basics("4294967296")), "Reading Adapter Definition Instance Parameter: invalid default value",
       "integer" + xsi},
      {Parameter("boolean", Basics("maybe")), "Reading Adapter Definition Instance Parameter: invalid default value",
       "boolean" + xsi},
      {Parameter("double", Basics("1e999")), "Reading Adapter Definition Instance Parameter: invalid default value",
       "double" + xsi},
      {Parameter("boolean", Basics("") + "<Max></Max><Min>2</Min>"),
       "Reading Adapter Definition Instance Parameter: invalid default value", "boolean" + xsi},
  };
  for (const auto& c : cases) {
    qz_test::QuietStderr quiet;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    const qz::ExceptionType e = Thrown([&] { ReadParameter(c.parameter); });
    EXPECT_EQ(FirstText(e), c.text) << c.parameter;
    EXPECT_EQ(FirstValue(e, "type"), c.type) << c.parameter;
    EXPECT_EQ(e.GetMessageList()->size(), 1u) << c.parameter;
  }
  // The conversion's own message is logged before the one thrown.
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const qz::ExceptionType e = Thrown([&] { ReadParameter(Parameter("integer", Basics("") + "<Min>abc</Min>")); });
  EXPECT_EQ(FirstValue(e, "value"), "abc");
  EXPECT_THAT(FirstValue(e, "error"), HasSubstr("'int32'"));
  EXPECT_THAT(Texts(collector), ElementsAre("The value '{Value}' is not expected for type '{Type}'",
                                            "Reading Adapter Definition Instance Parameter: invalid default value"));
  // Text types take any default, blob and file names a non-empty one.
  for (const char* type : {"string", "blob", "filename_path"}) {
    EXPECT_EQ(ReadParameter(Parameter(type, Basics(" any text ")))->GetDefault().GetString(), " any text ");
  }
}

TEST(AdlParameter, AllowedValues) {
  const std::string values =
      "<AllowedValues><AllowedValue Name='Fast'><ScreenName>F</ScreenName><Documentation>quick</Documentation>"
      "</AllowedValue><AllowedValue Name='Slow'><ScreenName>S</ScreenName><Documentation/></AllowedValue>"
      "</AllowedValues>";
  Ptr<const Param> parameter = ReadParameter(Parameter("string", Basics("FAST") + values));
  ASSERT_EQ(parameter->GetAllowedValues().GetSize(), 2u);
  EXPECT_EQ(parameter->GetAllowedValues().GetObjectByPos(1)->GetName(), "Slow");
  EXPECT_EQ(parameter->GetAllowedValue("fast")->GetScreenName(), "F");
  EXPECT_EQ(parameter->GetAllowedValue("fast")->GetDocumentation(), "quick");
  EXPECT_EQ(ReadParameter(Parameter("string", Basics("") + values))->GetDefault().GetString(), "");
  // Other types keep their values unchecked.
  EXPECT_EQ(ReadParameter(Parameter("integer", Basics("3") + values))->GetAllowedValues().GetSize(), 2u);

  const struct {
    std::string parameter;
    const char* text;
    const char* name;
    const char* value;
  } failures[] = {
      {Parameter("string", Basics("Medium") + values),
       "Reading Adapter Definition Instance Parameter: default value not in the list of allowed values\n"
       "    Value '{value}', file '{file}'",
       "value", "Medium"},
      {Parameter("string", Basics("") +
                               "<AllowedValues><AllowedValue Name='a'><Documentation/><ScreenName/></AllowedValue>"
                               "</AllowedValues>"),
       "Error parser AdapterDefinition: ", "member", "m_screen_name"},
      {Parameter("string", Basics("") + "<AllowedValues><AllowedValue Name='a'><ScreenName/></AllowedValue>"
                                        "</AllowedValues>"),
       "Error parser AdapterDefinition: ", "member", "m_documentation"},
      {Parameter("string", Basics("") +
                               "<AllowedValues><AllowedValue Name='On'><ScreenName/><Documentation/></AllowedValue>"
                               "<AllowedValue Name='ON'><ScreenName/><Documentation/></AllowedValue>"
                               "</AllowedValues>"),
       "Duplicate object: '{name}' at line {line} in file {file}", "name", "ON"},
      {Parameter("string", Basics("") + "<AllowedValues><AllowedValue Name='9a'><ScreenName/><Documentation/>"
                                        "</AllowedValue></AllowedValues>"),
       "malformed name", "name", "9a"},
  };
  for (const auto& c : failures) {
    qz_test::QuietStderr quiet;
    const qz::ExceptionType e = Thrown([&] { ReadParameter(c.parameter); });
    EXPECT_EQ(FirstText(e), c.text) << c.parameter;
    EXPECT_EQ(FirstValue(e, c.name), c.value) << c.parameter;
  }
  const qz::ExceptionType e = Thrown([&] { ReadParameter(failures[1].parameter); });
  EXPECT_EQ(FirstValue(e, "reason"),
            std::string("ScreenName {") + qz::GetAdlNamespaceUri() + "} element expected");
}

TEST(AdlParameter, ScreenNameAndDocumentationDefaultToNameAndDescription) {
  Ptr<const Param> bare = ReadParameter(Parameter("string", Basics("x")));
  EXPECT_EQ(bare->GetScreenName(), "p");
  EXPECT_EQ(bare->GetDocumentation(), "about p");
  Ptr<const Param> full = ReadParameter(
      Parameter("string", "<Documentation>long</Documentation>" + Basics("x") + "<ScreenName>Shown</ScreenName>"));
  EXPECT_EQ(full->GetScreenName(), "Shown");
  EXPECT_EQ(full->GetDocumentation(), "long");
}

TEST(AdlParameter, WritingKeepsWhatItsTypeUses) {
  Ptr<AdapterDefinition> definition(new AdapterDefinition("A"));
  Ptr<Param> count(new Param("Count", definition.Get(), AdapterDefinition::GetIntegerXsiType(), "5", "1", "9",
                             "how many", "", "", true, 3));
  Ptr<Param> flag(new Param("Flag", definition.Get(), AdapterDefinition::GetBooleanXsiType(), "yes", "0", "1", "on?",
                            "", "", false, 1));
  Ptr<Param> mode(new Param("Mode", definition.Get(), AdapterDefinition::GetStringXsiType(), "fast", "", "", "mode",
                            "", "", false, 1));
  mode->AddAllowedValue(new AllowedValue("Fast", mode.Get(), "quick", "F"));
  count->AddAllowedValue(new AllowedValue("Five", count.Get(), "", ""));
  for (const auto& parameter : {count, flag, mode}) definition->AddParamDefinition(parameter);

  Ptr<AdapterDefinition> back = RoundTrip(*definition);
  Ptr<const Param> countBack = back->GetInstanceParamDef("count");
  EXPECT_EQ(countBack->GetType(), AdapterDefinition::GetIntegerXsiType());
  EXPECT_EQ(countBack->GetMinimumValue().GetString(), "1");
  EXPECT_EQ(countBack->GetMaximumValue().GetString(), "9");
  EXPECT_TRUE(countBack->IsRequired());
  EXPECT_EQ(countBack->GetMultiLineCount(), 3u);
  EXPECT_EQ(countBack->GetScreenName(), "Count");     // filled from the name
  EXPECT_EQ(countBack->GetDocumentation(), "how many");  // and from the description
  EXPECT_EQ(countBack->GetAllowedValues().GetSize(), 0u);
  Ptr<const Param> flagBack = back->GetInstanceParamDef("Flag");
  EXPECT_TRUE(flagBack->GetMinimumValue().IsEmpty());
  EXPECT_TRUE(flagBack->GetMaximumValue().IsEmpty());
  EXPECT_EQ(flagBack->GetDefault().GetString(), "yes");
  Ptr<const Param> modeBack = back->GetInstanceParamDef("Mode");
  ASSERT_EQ(modeBack->GetAllowedValues().GetSize(), 1u);
  EXPECT_EQ(modeBack->GetAllowedValue("FAST")->GetScreenName(), "F");
  EXPECT_EQ(modeBack->GetAllowedValue("FAST")->GetDocumentation(), "quick");
}

TEST(AdlParameter, CopySharesTheAllowedValues) {
  Ptr<Param> source(new Param("p", qz::Alias<AdapterDefinition>()));
  source->AddAllowedValue(new AllowedValue("a", source.Get()));
  Ptr<Param> copy(new Param(*source));
  EXPECT_EQ(copy->GetAllowedValues().GetObjectByPos(0).Get(), source->GetAllowedValues().GetObjectByPos(0).Get());
  copy->AddAllowedValue(new AllowedValue("b", copy.Get()));
  EXPECT_EQ(source->GetAllowedValues().GetSize(), 1u);
  EXPECT_EQ(FirstText(Thrown([&] { copy->AddAllowedValue(new AllowedValue("A", copy.Get())); })),
            "Duplicate object: '{name}' at line {line} in file {file}");
}

// ---- Definitions

TEST(AdlDefinition, ReadsEveryField) {
  const std::string children =
      "<Vendor>Velmor</Vendor><ShutdownFunction>Stop</ShutdownFunction><ScreenName>CSV reader</ScreenName>"
      "<Enabled> No </Enabled><Version>2.1</Version><LibraryName>csv</LibraryName><Documentation>long</Documentation>"
      "<InitializeFunction>Init</InitializeFunction><Description>reads</Description><ExecuteFunction>Run"
      "</ExecuteFunction>";
  Ptr<AdapterDefinition> definition =
      Read(Definition(Parameter("string", Basics("x")) + Parameter("integer", Basics("1"), "q"),
                      "Direction='Output' Type='c:JavaAdapterType'", children));
  EXPECT_EQ(definition->GetName(), "A");
  EXPECT_EQ(definition->GetScreenName(), "CSV reader");
  EXPECT_EQ(definition->GetVendor(), "Velmor");
  EXPECT_EQ(definition->GetVersion(), "2.1");
  EXPECT_FALSE(definition->GetEnabled());
  EXPECT_EQ(definition->GetDescription(), "reads");
  EXPECT_EQ(definition->GetDocumentation(), "long");
  EXPECT_EQ(definition->GetLibraryName(), "csv");
  EXPECT_EQ(definition->GetInitializeFunctionName(), "Init");
  EXPECT_EQ(definition->GetExecuteFunctionName(), "Run");
  EXPECT_EQ(definition->GetShutdownFunctionName(), "Stop");
  EXPECT_EQ(definition->GetType(), AdapterDefinition::Java);
  EXPECT_EQ(definition->GetDirection(), AdapterDefinition::Output);
  ASSERT_EQ(definition->GetInstanceParameterDefinitions().GetSize(), 2u);
  EXPECT_EQ(definition->GetInstanceParameterDefinitions().GetObjectByPos(1)->GetName(), "q");
  EXPECT_EQ(definition->GetInstanceParamDef("Q")->GetParent(), definition.Get());
  EXPECT_EQ(FirstText(Thrown([&] { definition->GetInstanceParamDef("r"); })), "can't find named object");
}

TEST(AdlDefinition, AttributesAndFlags) {
  // The accelerated-playback flag: true when built, false when a document
  // leaves it out; always answered true for an output adapter.
  EXPECT_TRUE(Ptr<AdapterDefinition>(new AdapterDefinition("B"))->GetSupportsAcceleratedPlayback());
  Ptr<AdapterDefinition> input = Read(Definition(""));
  EXPECT_FALSE(input->GetSupportsAcceleratedPlayback());
  EXPECT_TRUE(input->GetEnabled());
  EXPECT_TRUE(Read(Definition("", "Type='c:AdapterType' Direction='Output'"))->GetSupportsAcceleratedPlayback());
  EXPECT_TRUE(Read(Definition("", "Type='c:AdapterType' Direction='Input' SupportsAcceleratedPlayback='1'"))
                  ->GetSupportsAcceleratedPlayback());
  // Any prefix bound to the plan namespace will do.
  const std::string other = std::string("xmlns:p='") + qz::GetCpxNamespaceUri() + "' Type='p:AdapterType' Direction='Input'";
  EXPECT_EQ(Read(Definition("", other))->GetType(), AdapterDefinition::Native);
  // A flag written false is left out and reads back false.
  Ptr<AdapterDefinition> built(new AdapterDefinition("B"));
  built->SetSupportsAcceleratedPlayback(false);
  EXPECT_THAT(Written(*built), testing::Not(HasSubstr("SupportsAcceleratedPlayback")));
  EXPECT_FALSE(RoundTrip(*built)->GetSupportsAcceleratedPlayback());

  const struct {
    std::string attributes;
    std::string children;
    const char* text;
    const char* passed;  // nullptr: not checked
  } failures[] = {
      {"Type='c:AdapterType' Direction='input'", kChildren, "Unknown adapter direction: ", "input"},
      {"Type='c:AdapterType'", kChildren, "Unknown adapter direction: ", ""},
      {"Direction='Input'", kChildren, "Unknown adapter type: ", " {}"},
      {"xmlns:x='urn:other' Type='x:AdapterType' Direction='Input'", kChildren, "Unknown adapter type: ",
       "AdapterType {urn:other}"},
      {"Type='c:AdapterType' Direction='Input' SupportsAcceleratedPlayback='often'", kChildren,
       "The value '{Value}' is not expected for type '{Type}'", nullptr},
      {"", std::string(kChildren) + "<Enabled>maybe</Enabled>",
       "Reading Adapter Definition Instance Parameter: invalid boolean value for Enabled\n", nullptr},
  };
  for (const auto& c : failures) {
    const qz::ExceptionType e = Thrown([&] { Read(Definition("", c.attributes, c.children)); });
    EXPECT_EQ(FirstText(e), c.text) << c.attributes << c.children;
    if (c.passed != nullptr) {
      EXPECT_EQ(FirstValue(e, "passed"), c.passed) << c.attributes;
    }
  }
}

TEST(AdlDefinition, ChildrenInAnyOrderAreOnlyLoggedWhenWrong) {
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  // An unknown element (empty, so the loader can step over it), Vendor twice,
  // no ScreenName: logged, and still loaded.
  Ptr<AdapterDefinition> definition = Read(Definition(
      "", "", "<Extra/><Version>1</Version><Vendor>V1</Vendor><Vendor/><Description/><Documentation/>"));
  EXPECT_EQ(definition->GetScreenName(), "");
  EXPECT_EQ(definition->GetVendor(), "V1");
  EXPECT_THAT(Texts(collector),
              ElementsAre("Unknown tag \"{elt}\" in file {file}, line {line}",
                          "Unknown Start Tag: \"{tag}\",File:{file}, line {line}",
                          "Duplicate tag \"{elt}\" found. File:{file}, line {line}",
                          "Required tag \"{elt}\" is NOT present! File: \"{file}\". Before line {line}.",
                          "Because of the above errors, this element will not be processed"));
  // The parameter list comes last.
  const std::string after = Definition(Parameter("string", Basics("x")));
  const std::string late = after.substr(0, after.rfind("</AdapterDefinition>")) + "<Vendor/></AdapterDefinition>";
  EXPECT_EQ(FirstText(Thrown([&] { Read(late); })), "expected end element is not found");
}

TEST(AdlDefinition, InsureValidParameters) {
  Ptr<AdapterDefinition> definition = Read(Definition(
      Parameter("integer", Basics("10")) + Parameter("string", Basics("", "true"), "Path") +
      Parameter("boolean", Basics(""), "Flag") + Parameter("double", Basics("0.5") + "<Max>1</Max>", "Ratio")));
  using Values = AdapterDefinition::ParameterValues;
  auto value = [](const char* text) {
    qz::ValueType v;
    v.SetValue(text);
    return v;
  };
  // Defaults fill in; unknown names are dropped; bounds are not checked here.
  Values result = definition->InsureValidParameters({{"Path", value("/tmp")}, {"Other", value("x")},
                                                      {"Ratio", value("7")}});
  EXPECT_EQ(result.size(), 4u);
  EXPECT_EQ(result["p"].GetString(), "10");
  EXPECT_EQ(result["Path"].GetString(), "/tmp");
  EXPECT_TRUE(result["Flag"].IsEmpty());
  EXPECT_EQ(result["Ratio"].GetString(), "7");
  EXPECT_EQ(result.count("Other"), 0u);
  // A required parameter bound to an empty text passes unchecked.
  EXPECT_TRUE(definition->InsureValidParameters({{"Path", value("")}})["Path"].IsEmpty());

  const qz::ExceptionType missing = Thrown([&] { definition->InsureValidParameters({{"path", value("/tmp")}}); });
  EXPECT_EQ(FirstText(missing),
            "Missing required ADL parameter: \n    Adapter '{adapter_id}', Screen name '{adapter_name}', required: "
            "{required}");
  EXPECT_EQ(FirstValue(missing, "adapter_id"), "A");
  EXPECT_EQ(FirstValue(missing, "adapter_name"), "Screen");
  EXPECT_EQ(FirstValue(missing, "required"), "Path");

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const qz::ExceptionType invalid =
      Thrown([&] { definition->InsureValidParameters({{"Path", value("/tmp")}, {"p", value("abc")}}); });
  EXPECT_EQ(invalid.GetMessageList()->size(), 1u);
  EXPECT_EQ(FirstText(invalid),
            "Adapter parameter value invalid: \n    Adapter '{adapter_id}', Screen name '{adapter_name}', parameter "
            "'{parameter}'\n            value '{value}', type '{type}'");
  EXPECT_EQ(FirstValue(invalid, "parameter"), "p");
  EXPECT_EQ(FirstValue(invalid, "value"), "abc");
  EXPECT_EQ(FirstValue(invalid, "type"), std::string("integer {") + kXsiNs + "}");
  EXPECT_THAT(invalid.GetMessageList()->front().WriteMessage(qz::LogMessageDetailsLevel::Brief),
              testing::EndsWith(std::string("Adapter parameter value invalid: \n"
                                            "    Adapter 'A', Screen name 'Screen', parameter 'p'\n"
                                            "            value 'abc', type 'integer {") +
                                kXsiNs + "}'"));
  // The type check's own failure was logged first.
  EXPECT_THAT(Texts(collector), ElementsAre("The value '{Value}' is not expected for type '{Type}'",
                                            "Reading Adapter Definition Instance Parameter: invalid default value",
                                            testing::StartsWith("Adapter parameter value invalid: ")));
}

TEST(AdlDefinition, CopySharesItsParameters) {
  Ptr<AdapterDefinition> source = Read(Definition(Parameter("string", Basics("x"))));
  source->SetComment("note");
  Ptr<AdapterDefinition> copy(new AdapterDefinition(*source));
  EXPECT_EQ(copy->GetScreenName(), "Screen");
  EXPECT_EQ(copy->GetComment(), "note");
  EXPECT_EQ(copy->GetSourceFileUri(), "test.adl");
  EXPECT_EQ(copy->GetInstanceParamDef("p").Get(), source->GetInstanceParamDef("p").Get());
  EXPECT_EQ(copy->GetInstanceParamDef("p")->GetParent(), source.Get());
  copy->AddParamDefinition(new Param("q", copy.Get()));
  EXPECT_EQ(source->GetInstanceParameterDefinitions().GetSize(), 1u);
}

TEST(AdlDefinition, ConversionsRefuseOtherValues) {
  EXPECT_EQ(AdapterDefinition::AdapterType2QName(AdapterDefinition::Java), AdapterDefinition::GetJavaAdapterType());
  EXPECT_EQ(AdapterDefinition::ParseAdapterDirection("Output"), AdapterDefinition::Output);
  const qz::ExceptionType type =
      Thrown([] { AdapterDefinition::AdapterType2QName(static_cast<AdapterDefinition::AdapterType>(7)); });
  EXPECT_EQ(FirstText(type), "Invalid adapter type: ");
  EXPECT_EQ(FirstValue(type, "passed"), "7");
  const qz::ExceptionType direction =
      Thrown([] { AdapterDefinition::AdapterDirection2String(static_cast<AdapterDefinition::AdapterDirection>(-1)); });
  EXPECT_EQ(FirstText(direction), "Invalid adapter direction: ");
  EXPECT_EQ(FirstValue(direction, "passed"), "-1");
}

// What its reader would refuse is not written.
TEST(AdlDefinition, WritingRefusesWhatCannotBeReadBack) {
  auto withParameter = [](const qz::XmlQName& type, const char* defaultValue, const char* min, const char* max) {
    Ptr<AdapterDefinition> definition(new AdapterDefinition("A"));
    definition->AddParamDefinition(
        new Param("p", definition.Get(), type, defaultValue, min, max, "", "", "", false, 1));
    return definition;
  };
  Ptr<AdapterDefinition> allowed = withParameter(AdapterDefinition::GetStringXsiType(), "Slow", "", "");
  Ptr<Param> mode = allowed->GetInstanceParameterDefinitions().GetObjectByPos(0);
  mode->AddAllowedValue(new AllowedValue("Fast", mode.Get()));
  Ptr<AdapterDefinition> badValueName = withParameter(AdapterDefinition::GetStringXsiType(), "", "", "");
  Ptr<Param> named = badValueName->GetInstanceParameterDefinitions().GetObjectByPos(0);
  named->AddAllowedValue(new AllowedValue("a b", named.Get()));
  Ptr<AdapterDefinition> badText(new AdapterDefinition("A"));
  badText->SetVendor("bell\x07");

  const struct {
    const char* label;
    Ptr<AdapterDefinition> definition;
    const char* first;  // the first message; a parameter's failures carry a second one
  } cases[] = {
      {"name", new AdapterDefinition("9lives"), "malformed name"},
      {"type", withParameter(AdapterDefinition::GetBlobBase64XsiType(), "", "", ""),
       "Reading Adapter Definition Instance Parameter: not supported"},
      {"value", withParameter(AdapterDefinition::GetIntegerXsiType(), "ten", "", ""),
       "Reading Adapter Definition Instance Parameter: invalid default value"},
      {"bound", withParameter(AdapterDefinition::GetLongXsiType(), "11", "", "10"),
       "Reading Adapter Definition Instance Parameter: default {type} value out of range\n"},
      {"allowed", allowed,
       "Reading Adapter Definition Instance Parameter: default value not in the list of allowed values\n"
       "    Value '{value}', file '{file}'"},
      {"allowed value name", badValueName, "malformed name"},
      {"text", badText, "Text of '{element}' holds a character XML cannot carry at byte {offset}"},
  };
  for (const auto& c : cases) {
    qz_test::QuietStderr quiet;
    const qz::ExceptionType e = Thrown([&] { Written(*c.definition); });
    EXPECT_EQ(FirstText(e), c.first) << c.label;
  }
  const qz::ExceptionType e = Thrown([&] { Written(*cases[2].definition); });
  ASSERT_EQ(e.GetMessageList()->size(), 2u);
  EXPECT_EQ(qz_test::TextOf(e.GetMessageList()->back()),
            "Adapter parameter '{name}' is not written: it would not read back");
  // What is dropped by design does not stop the writing.
  EXPECT_NO_THROW(RoundTrip(*withParameter(AdapterDefinition::GetBooleanXsiType(), "true", "x", "y")));
  EXPECT_EQ(FirstText(Thrown([] { Written(*Ptr<AdapterDefinition>(new AdapterDefinition())); })),
            "can't write required attribute");
}

}  // namespace
