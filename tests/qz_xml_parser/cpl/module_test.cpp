// The module definition: its version, settings, sections and lists, the
// failures of reading, copies, and reading over a derived bundle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;

TEST(ModuleDefinition, VersionIsOneWhenAbsentTwoWhenNewAndAlwaysWritten) {
  Ptr<Module> created(new Module("m"));
  EXPECT_EQ(created->GetCplVersionNumber(), 2u);
  EXPECT_EQ(Written(*created),
            "<DefineCPLModule xmlns=\"" + CplNs() + "\" Name=\"m\" CplVersion=\"2\"><Interface/><Body/></DefineCPLModule>");

  Ptr<Module> old = ReadModule(Sections(""));
  EXPECT_EQ(old->GetCplVersionNumber(), 1u);
  EXPECT_NE(Written(*old).find("CplVersion=\"1\""), std::string::npos);
  EXPECT_EQ(ReadModule(ModuleDoc("<Interface/><Body/>", "CplVersion=\"7\""))->GetCplVersionNumber(), 7u);
}

TEST(ModuleDefinition, SettingsWriteOnlyWhatDiffersFromTheirDefaults) {
  Ptr<Module> module(new Module("m"));
  module->SetNumberOfInstances(0);
  module->SetAutoRestartOnFailure(false);
  qz::ReliabilityParams reliability;
  reliability.SetReliableQueueRowCount(3);
  module->SetReliabilityParams(reliability);
  module->SetPersistentFromParent(false);
  const std::string text = Written(*module);
  EXPECT_NE(text.find("Name=\"m\" CplVersion=\"2\" PersistentFromParent=\"false\" ReliableQueueRowCount=\"3\" "
                      "NumberOfInstances=\"0\">"),
            std::string::npos)
      << text;
  Ptr<Module> read = ReadModule(text);
  EXPECT_EQ(read->GetNumberOfInstances(), 0u);
  EXPECT_FALSE(read->IsPersistentFromParent());
  EXPECT_TRUE(read->IsReliableFromParent());
  EXPECT_TRUE(read->GetReliabilityParams() == reliability);
  EXPECT_FALSE(read->IsReliable());
}

TEST(ModuleDefinition, EmptyContainersReadAsEmptyListsAndAreNotWritten) {
  Ptr<Module> module = ReadModule(ModuleDoc(
      "<Interface><Inputs/><Outputs></Outputs><Params/></Interface>"
      "<Body><Streams/><Queries/><LoadModules/><LoadAdapters/></Body><FlowGraphLayout/>"));
  EXPECT_EQ(module->GetInputStreamsList().GetSize(), 0u);
  EXPECT_EQ(module->GetFlowGraphObjectsList().GetSize(), 0u);
  EXPECT_EQ(Written(*module).find("Inputs"), std::string::npos);
  EXPECT_EQ(ReadModule(Sections("<Params><Param Name=\"p\" xsi:type=\"Untyped\"/></Params>"))->GetParamsList().GetSize(),
            1u);
}

// Each failing document, with the first and last message the exception
// carries and their values.
TEST(ModuleDefinition, ReadFailuresCarryTheirTextsAndValues) {
  struct Case {
    const char* what;
    std::string document;
    const char* first;
    std::vector<std::pair<const char*, std::string>> firstValues;
    const char* last = nullptr;
    std::vector<std::pair<const char*, std::string>> lastValues = {};
  };
  const Case cases[] = {
      {"an input named like an earlier one but for case",
       Sections("<Inputs>\n<Input Name=\"In1\"/>\n<Input Name=\"in1\"/></Inputs>"),
       "Duplicate object: '{name}' at line {line} in file {file}",
       {{"name", "in1"}, {"line", "4"}, {"file", "m.cpl"}}},
      {"a name against the CPL rule", Sections("<Outputs><Output Name=\"1a\"/></Outputs>"), "malformed name",
       {{"name", "1a"}}},
      {"a statement block named against the rule",
       Sections("", "<Queries><Query Name=\"a-b\"><QueryText/></Query></Queries>"), "malformed name",
       {{"name", "a-b"}}},
      {"Outputs before Inputs", Sections("<Outputs/><Inputs/>"), "expected end element is not found",
       {{"observed_local_name", "Inputs"}}},
      {"a parameter without xsi:type", Sections("<Params><Param Name=\"p\"/></Params>"), "can't get xsi:type", {}},
      {"a parameter without anything", Sections("<Params><Param/></Params>"), "can't get xsi:type", {}},
      {"an input without Name", Sections("<Inputs><Input StreamSchema=\"s\"/></Inputs>"),
       "can't read required attribute", {{"attribute_local_name", "Name"}}},
      {"a negative max delay", Sections("<Inputs><Input Name=\"i\" MaxDelay=\"-1\"/></Inputs>"),
       "The value '{Value}' is not expected for type '{Type}'",
       {{"Value", "-1"}, {"Type", "uint64"}},
       "Invalid element attribute value",
       {{"name", "MaxDelay {}"}, {"value", "-1"}}},
      {"a stream's out-of-order delay with a sign",
       Sections("", "<Streams><Stream Name=\"s\" OutOfOrderDelay=\"+5\"/></Streams>"),
       "The value '{Value}' is not expected for type '{Type}'", {{"Type", "uint64"}}},
      {"no Body", ModuleDoc("<Interface/>"), "expected start element is not found",
       {{"expected_local_name", "Body"}}},
      {"the layout before Body", ModuleDoc("<Interface/><FlowGraphLayout/><Body/>"),
       "expected start element is not found", {{"expected_local_name", "Body"}}},
      {"something after the layout", ModuleDoc("<Interface/><Body/><FlowGraphLayout/><Body/>"),
       "expected end element is not found", {{"expected_local_name", "DefineCPLModule"}}},
      {"a block without text", Sections("", "<Queries><Query Name=\"q\"/></Queries>"),
       "expected start element is not found", {{"expected_local_name", "QueryText"}}},
      {"a block with two texts", Sections("", "<Queries><Query Name=\"q\"><QueryText/><QueryText/></Query></Queries>"),
       "expected end element is not found", {{"expected_local_name", "Query"}}},
      {"a layout object with a child", ModuleDoc("<Interface/><Body/><FlowGraphLayout><FlowGraphObj Name=\"o\"><x/>"
                                                 "</FlowGraphObj></FlowGraphLayout>"),
       "expected end element is not found", {{"expected_local_name", "FlowGraphObj"}}},
      {"a layout coordinate that is not a number",
       ModuleDoc("<Interface/><Body/><FlowGraphLayout><FlowGraphObj Name=\"o\" x=\"1.5q\"/></FlowGraphLayout>"),
       "The value '{Value}' is not expected for type '{Type}'", {{"Type", "float64"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qz::ExceptionType e = qz_test::Thrown([&] { ReadModule(c.document); });
    ASSERT_FALSE(e.GetMessageList()->empty());
    const qz::LogMessage& first = e.GetMessageList()->front();
    EXPECT_EQ(qz_test::TextOf(first), c.first);
    for (const auto& [name, value] : c.firstValues) EXPECT_EQ(qz_test::ValueOf(first, name), value) << name;
    if (c.last != nullptr) {
      const qz::LogMessage& last = e.GetMessageList()->back();
      EXPECT_EQ(qz_test::TextOf(last), c.last);
      for (const auto& [name, value] : c.lastValues) EXPECT_EQ(qz_test::ValueOf(last, name), value) << name;
    }
  }
}

TEST(ModuleDefinition, FailedReadKeepsWhatWasReadAndNeverEmptiesAList) {
  Ptr<Module> module(new Module());
  const std::string text = Sections("<Inputs><Input Name=\"a\"/><Input Name=\"b\"/><Input Name=\"A\"/></Inputs>");
  qz_test::Thrown([&] { module->XmlReadFromBuffer(text, "m.cpl"); });
  EXPECT_EQ(module->GetInputStreamsList().GetSize(), 2u);
  // Read again: the items already held make the first one a duplicate.
  const qz::ExceptionType e = qz_test::Thrown([&] { module->XmlReadFromBuffer(Sections("<Inputs><Input Name=\"B\"/></Inputs>"), "again"); });
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "B");
  EXPECT_EQ(module->GetInputStreamsList().GetSize(), 2u);
}

// Lists of one module are separate, and every CPL list ignores case in
// lookups while the layout list tells case apart.
TEST(ModuleDefinition, NameIndexesFollowTheirItemsRules) {
  Ptr<Module> module = ReadModule(
      Sections("<Inputs><Input Name=\"In1\"/></Inputs>",
               "<Streams><Stream Name=\"In1\"/></Streams><Queries><Query Name=\"Q\"><QueryText/></Query></Queries>"));
  EXPECT_EQ(module->GetInputStreamsList().GetObjectByName("IN1")->GetName(), "In1");
  EXPECT_EQ(module->GetStatementBlocksList().GetObjectByName("q")->GetName(), "Q");
  Ptr<Module> layout = ReadModule(ModuleDoc("<Interface/><Body/><FlowGraphLayout><FlowGraphObj Name=\"trades\"/>"
                                            "<FlowGraphObj Name=\"Trades\"/></FlowGraphLayout>"));
  ASSERT_EQ(layout->GetFlowGraphObjectsList().GetSize(), 2u);
  EXPECT_FALSE(layout->GetFlowGraphObjectsList().FindObjectByName("TRADES"));
  const qz::ExceptionType e = qz_test::Thrown([] {
    ReadModule(ModuleDoc("<Interface/><Body/><FlowGraphLayout>\n<FlowGraphObj Name=\"a b\"/>\n"
                         "<FlowGraphObj Name=\"a b\"/></FlowGraphLayout>"));
  });
  EXPECT_EQ(qz_test::FirstValue(e, "line"), "4");
}

TEST(ModuleDefinition, CopiesShareTheirItemsWhoseParentStaysTheSource) {
  Ptr<Module> module = ReadModule(Sections("<Inputs><Input Name=\"i\"/></Inputs>",
                                           "<LoadModules><LoadModule Name=\"l\"/></LoadModules>"));
  module->SetNumberOfInstances(4);
  Ptr<Module> copy(new Module(*module));
  EXPECT_EQ(copy->GetNumberOfInstances(), 4u);
  copy->GetInputStreamsList().GetObjectByName("i")->SetStreamSchemaFile("changed.ssd");
  EXPECT_EQ(module->GetInputStreamsList().GetObjectByName("i")->GetStreamSchemaFile(), "changed.ssd");
  EXPECT_EQ(copy->GetLoadModulesList().GetObjectByPos(0)->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  EXPECT_EQ(copy->GetLoadModulesList().Compare(module->GetLoadModulesList()), 0);
  // The copy's own settings and lists are its own.
  copy->SetNumberOfInstances(1);
  copy->GetInputStreamsList().RemoveAllObjects();
  EXPECT_EQ(module->GetNumberOfInstances(), 4u);
  EXPECT_EQ(module->GetInputStreamsList().GetSize(), 1u);
  // Items outlive the module, with their parent link cleared.
  Ptr<Input> input(module->GetInputStreamsList().GetObjectByPos(0));
  module.Reset();
  copy.Reset();
  EXPECT_FALSE(input->HasParent());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { input->GetParent(); })), "parent object is not set");
}

// ---- The same templates over a bundle whose module and input record what
// reading hands to their setters.

class RecordingModule;
class RecordingInput;
class TestParam;

struct TestTypes
    : qz::CplParserTypes<qz::CplBase<TestTypes>, qz::CplStreamBase<TestTypes>, qz::CplProject<TestTypes>,
                         qz::CplOptions<TestTypes>, RecordingModule, qz::CplModuleStreamBase<TestTypes>, RecordingInput,
                         qz::CplModuleOutput<TestTypes>, TestParam, qz::CplLoadBase<TestTypes>,
                         qz::CplLoadModule<TestTypes>, qz::CplLoadAdapter<TestTypes>, qz::CplStream<TestTypes>,
                         qz::CplStatements<TestTypes>, qz::CplValueBase<TestTypes>, qz::CplInputValue<TestTypes>,
                         qz::CplOutputValue<TestTypes>, qz::CplParamValue<TestTypes>, qz::CplStreamSchema<TestTypes>,
                         void> {};

std::vector<std::string> g_calls;

class TestParam : public qz::CplModuleParam<TestTypes> {
 public:
  using CplModuleParam::CplModuleParam;
  static Ptr<TestParam> CreateFromFactory(const std::string& name,
                                          const qz::Alias<qz::CplDefineModule<TestTypes>>& parent,
                                          const qz::XmlQName& type) {
    g_calls.push_back("param " + name + " " + type.GetLocalName());
    return Ptr<TestParam>(new TestParam(name, parent, type));
  }
};

class RecordingInput : public qz::CplModuleInput<TestTypes> {
 public:
  using CplModuleInput::CplModuleInput;
  // The out-of-order default comes from this getter, not the field.
  int64_t GetMaxDelay() const override { return CplModuleInput::GetMaxDelay() * 2; }
  void SetMaxDelay(int64_t delay) override {
    g_calls.push_back("MaxDelay " + std::to_string(delay));
    CplModuleInput::SetMaxDelay(delay);
  }
  void SetOutOfOrderDelay(int64_t delay) override {
    g_calls.push_back("OutOfOrderDelay " + std::to_string(delay));
    CplModuleInput::SetOutOfOrderDelay(delay);
  }
  void SetReliabilityParams(const qz::ReliabilityParams& params) override {
    g_calls.push_back("input reliability " + std::to_string(params.GetReliableQueueRowCount()));
    CplModuleInput::SetReliabilityParams(params);
  }
};

class RecordingModule : public qz::CplDefineModule<TestTypes> {
 public:
  void SetPersistenceParams(const qz::PersistenceParams& params) override {
    g_calls.push_back("PersistenceParams");
    CplDefineModule::SetPersistenceParams(params);
  }
  void SetReliableFromParent(bool fromParent) override {
    g_calls.push_back(std::string("ReliableFromParent ") + (fromParent ? "true" : "false"));
    CplDefineModule::SetReliableFromParent(fromParent);
  }
  void SetReliabilityParams(const qz::ReliabilityParams& params) override {
    g_calls.push_back("ReliabilityParams");
    CplDefineModule::SetReliabilityParams(params);
  }
  void SetNumberOfInstances(unsigned int count) override {
    g_calls.push_back("NumberOfInstances " + std::to_string(count));
    CplDefineModule::SetNumberOfInstances(count);
  }
  unsigned int GetNumberOfInstances() const override { return 9; }
  void SetAutoRestartOnFailure(bool restart) override {
    g_calls.push_back(std::string("AutoRestartOnFailure ") + (restart ? "true" : "false"));
    CplDefineModule::SetAutoRestartOnFailure(restart);
  }
};

TEST(ModuleDefinition, ReadingHandsValuesToTheSettersOfADerivedBundle) {
  g_calls.clear();
  Ptr<RecordingModule> module(new RecordingModule());
  module->XmlReadFromBuffer(
      Sections("<Inputs><Input Name=\"i\" ReliableQueueRowCount=\"2\" MaxDelay=\"10\" OutOfOrder=\"true\"/></Inputs>"
               "<Params><Param Name=\"p\" xsi:type=\"Untyped\"/></Params>"),
      "m.cpl");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"ReliableFromParent true", "NumberOfInstances 1",
                                               "AutoRestartOnFailure false", "input reliability 2", "MaxDelay 10",
                                               "OutOfOrderDelay 20", "param p Untyped"}));
  EXPECT_EQ(module->GetCplVersionNumber(), 1u);
  EXPECT_EQ(module->GetParamsList().GetObjectByPos(0)->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  // Writing takes the number of instances through the getter.
  EXPECT_NE(Written(*module).find("NumberOfInstances=\"9\""), std::string::npos);
}

}  // namespace
