// Loaded modules and adapters, the values they bind, and module parameters.
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;

TEST(LoadModule, NameAloneReadsAsEnabledWithNothingBound) {
  Ptr<LoadModule> load = ReadItem<LoadModule>(Element("LoadModule", "Name=\"l\" Enabled=\"true\""));
  EXPECT_TRUE(load->IsEnabled());
  EXPECT_EQ(load->GetExternalName(), "");
  EXPECT_EQ(load->GetInputStreamsValuesList().GetSize() + load->GetOutputStreamsValuesList().GetSize() +
                load->GetParamValuesList().GetSize(),
            0u);
  EXPECT_EQ(Written(*load), "<LoadModule xmlns=\"" + CplNs() + "\" Name=\"l\" ExternalName=\"\"/>");
  load->SetIsEnabled(false);
  EXPECT_EQ(Written(*load), "<LoadModule xmlns=\"" + CplNs() + "\" Name=\"l\" Enabled=\"false\" ExternalName=\"\"/>");
  // An absent external name empties the one held.
  load->SetExternalName("x.cpl");
  load->XmlReadFromBuffer(Element("LoadModule", "Name=\"l\""), "again");
  EXPECT_EQ(load->GetExternalName(), "");
  EXPECT_EQ(LoadModule::GetLoadModuleType(), LoadModule::GetElementName());
  EXPECT_EQ(LoadAdapter::GetLoadAdapterType(), LoadAdapter::GetElementName());
}

// The module type defaults to the plan adapter's type and is written as a
// qualified name whose namespace the writer declares.
TEST(LoadAdapter, ModuleTypeDefaultsToThePlanAdapterType) {
  const qz::XmlQName adapterType("AdapterType", CpxNs(), "");
  const struct {
    const char* attributes;
    qz::XmlQName expected;
  } cases[] = {
      {"", adapterType},
      {"ModuleType=\"\"", adapterType},
      {"ModuleType=\"cpx:\"", adapterType},
      {"ModuleType=\"cpx:JavaAdapterType\"", qz::XmlQName("JavaAdapterType", CpxNs(), "")},
      {"ModuleType=\"Local\"", qz::XmlQName("Local", CplNs(), "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    Ptr<LoadAdapter> adapter = ReadItem<LoadAdapter>(Element("LoadAdapter", std::string("Name=\"a\" ") + c.attributes));
    EXPECT_EQ(adapter->GetModuleType(), c.expected);
    EXPECT_EQ(adapter->GetModuleType().GetPrefix(), "");
    Ptr<LoadAdapter> again = ReadItem<LoadAdapter>(Written(*adapter));
    EXPECT_EQ(again->GetModuleType(), c.expected);
  }
  Ptr<LoadAdapter> created(new LoadAdapter("a", qz::Alias<qz::AliasTarget>()));
  EXPECT_EQ(Written(*created), "<LoadAdapter xmlns=\"" + CplNs() + "\" Name=\"a\" AdapterType=\"\" xmlns:ns1=\"" +
                                   CpxNs() + "\" ModuleType=\"ns1:AdapterType\"/>");
}

// A module type that would read back as another type is refused.
TEST(LoadAdapter, RefusesToWriteAModuleTypeThatWouldNotReadBack) {
  Ptr<LoadAdapter> adapter = ReadItem<LoadAdapter>(Element("LoadAdapter", "Name=\"a\" ModuleType=\"undeclared:X\""));
  EXPECT_EQ(adapter->GetModuleType(), qz::XmlQName("X", "", ""));
  const qz::ExceptionType e = qz_test::Thrown([&] { Written(*adapter); });
  EXPECT_EQ(qz_test::FirstText(e), "Module type '{type}' of loaded adapter '{name}' has no {part}");
  EXPECT_EQ(qz_test::FirstValue(e, "part"), "namespace");
  adapter->SetModuleType(qz::XmlQName());
  EXPECT_EQ(qz_test::FirstValue(qz_test::Thrown([&] { Written(*adapter); }), "part"), "local name");
}

TEST(LoadedObjects, AcceptAnyNameWhileTheirValuesFollowTheCplRule) {
  Ptr<Module> module = ReadModule(Sections(
      "", "<LoadModules><LoadModule Name=\"1st-module\"/></LoadModules>"
          "<LoadAdapters><LoadAdapter Name=\"1st-module\"/><LoadAdapter Name=\"feed.csv\"/></LoadAdapters>"));
  EXPECT_EQ(module->GetLoadModulesList().GetObjectByPos(0)->GetName(), "1st-module");
  EXPECT_EQ(module->GetLoadAdaptersList().GetSize(), 2u);
  const qz::ExceptionType e = qz_test::Thrown(
      [] { ReadItem<LoadModule>(Element("LoadModule", "Name=\"l\"", "<InputValues><InputValue Name=\"1a\"/></InputValues>")); });
  EXPECT_EQ(qz_test::FirstText(e), "malformed name");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "1a");
  const qz::ExceptionType twice = qz_test::Thrown([] {
    ReadModule(Sections("", "<LoadModules><LoadModule Name=\"Sub\"/><LoadModule Name=\"SUB\"/></LoadModules>"));
  });
  EXPECT_EQ(qz_test::FirstValue(twice, "name"), "SUB");
}

// The three value lists, in their order; reading appends to what a list holds.
TEST(LoadedObjects, ValueListsKeepTheirOrderAndAreNeverEmptiedByReading) {
  const std::string element = Element(
      "LoadModule", "Name=\"l\"",
      "<InputValues><InputValue Name=\"b\" Value=\"s2\"/><InputValue Name=\"a\" Value=\"s1\" "
      "Other=\"x\"/></InputValues><OutputValues/><ParamValues><ParamValue Name=\"a\" IsDefault=\"false\"/>"
      "<ParamValue Name=\"p\" IsDefault=\"true\" Value=\"\"/></ParamValues>");
  Ptr<LoadModule> load = ReadItem<LoadModule>(element);
  ASSERT_EQ(load->GetInputStreamsValuesList().GetSize(), 2u);
  EXPECT_EQ(load->GetInputStreamsValuesList().GetObjectByPos(0)->GetName(), "b");
  EXPECT_EQ(load->GetInputStreamsValuesList().GetObjectByName("A")->GetValue(), "s1");
  EXPECT_TRUE(load->GetParamValuesList().GetObjectByName("p")->IsDefaultValue());
  EXPECT_EQ(Written(*load), "<LoadModule xmlns=\"" + CplNs() +
                                "\" Name=\"l\" ExternalName=\"\"><InputValues><InputValue Name=\"b\" Value=\"s2\"/>"
                                "<InputValue Name=\"a\" Value=\"s1\"/></InputValues><ParamValues>"
                                "<ParamValue Name=\"a\" Value=\"\"/><ParamValue Name=\"p\" IsDefault=\"true\" "
                                "Value=\"\"/></ParamValues></LoadModule>");

  const qz::ExceptionType e = qz_test::Thrown([&] { load->XmlReadFromBuffer(element, "again"); });
  EXPECT_EQ(qz_test::FirstText(e), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "b");
  EXPECT_EQ(qz_test::FirstValue(e, "file"), "again");
  EXPECT_EQ(load->GetInputStreamsValuesList().GetSize(), 2u);

  const qz::ExceptionType order = qz_test::Thrown([] {
    ReadItem<LoadModule>(Element("LoadModule", "Name=\"l\"", "<OutputValues/><InputValues/>"));
  });
  EXPECT_EQ(qz_test::FirstText(order), "expected end element is not found");
}

TEST(LoadedObjects, CopiesShareTheirValuesButNotTheirSettings) {
  Ptr<LoadModule> load(new LoadModule("l", qz::Alias<qz::AliasTarget>()));
  Ptr<InputValue> value(new InputValue("in", load.Get()));
  load->GetInputStreamsValuesList().AddObject(value);
  load->SetExternalName("a.cpl");
  Ptr<LoadModule> copy(new LoadModule(*load));
  copy->GetInputStreamsValuesList().GetObjectByName("in")->SetValue("changed");
  copy->SetIsEnabled(false);
  copy->SetExternalName("b.cpl");
  EXPECT_EQ(value->GetValue(), "changed");
  EXPECT_EQ(value->GetParent(), static_cast<qz::AliasTarget*>(load.Get()));
  EXPECT_TRUE(load->IsEnabled());
  EXPECT_EQ(load->GetExternalName(), "a.cpl");

  Ptr<LoadAdapter> adapter(new LoadAdapter("a", qz::Alias<qz::AliasTarget>()));
  adapter->SetInputStreamsValuesList(load->GetInputStreamsValuesList());
  EXPECT_EQ(adapter->GetInputStreamsValuesList().GetObjectByName("IN").Get(), value.Get());
  adapter->SetModuleType(qz::XmlQName("T", "urn:x", "p"));
  Ptr<LoadAdapter> adapterCopy(new LoadAdapter(*adapter));
  EXPECT_EQ(adapterCopy->GetModuleType().GetPrefix(), "p");
}

TEST(BoundValues, StreamAndParameterValuesWriteTheSameAttributes) {
  Ptr<InputValue> input(new InputValue("n", qz::Alias<qz::AliasTarget>()));
  Ptr<ParamValue> param(new ParamValue("n", qz::Alias<qz::AliasTarget>()));
  EXPECT_EQ(Written(*input), "<InputValue xmlns=\"" + CplNs() + "\" Name=\"n\" Value=\"\"/>");
  EXPECT_EQ(Written(*param), "<ParamValue xmlns=\"" + CplNs() + "\" Name=\"n\" Value=\"\"/>");
  input->SetIsDefaultValue(true);
  input->SetValue("v");
  *param = *ReadItem<ParamValue>(Element("ParamValue", "Name=\"n\" IsDefault=\"yes\" Value=\"v\""));
  EXPECT_EQ(Written(*input), "<InputValue xmlns=\"" + CplNs() + "\" Name=\"n\" IsDefault=\"true\" Value=\"v\"/>");
  EXPECT_EQ(Written(*param), "<ParamValue xmlns=\"" + CplNs() + "\" Name=\"n\" IsDefault=\"true\" Value=\"v\"/>");
  const qz::ExceptionType e = qz_test::Thrown([] { ReadItem<OutputValue>(Element("OutputValue", "Name=\"o\" IsDefault=\"\"")); });
  EXPECT_EQ(qz_test::TextOf(e.GetMessageList()->back()), "Invalid element attribute value");
}

// ---- Parameters

TEST(ModuleParam, DefaultValueIsWrittenWheneverThereIsOne) {
  Ptr<Module> module = ReadModule(Sections("<Params><Param Name=\"Rate\" xsi:type=\"IntegerColumnType\" DefaultValue=\"\"/>"
                                           "<Param Name=\"Other\" xsi:type=\"cpx:Custom\"/></Params>"));
  auto& params = module->GetParamsList();
  Ptr<Param> rate(params.GetObjectByName("RATE"));
  EXPECT_TRUE(rate->HasDefaultValue());
  EXPECT_EQ(rate->GetDefaultValue(), "");
  EXPECT_EQ(rate->GetXsiType(), qz::XmlQName("IntegerColumnType", CplNs(), ""));
  EXPECT_EQ(params.GetObjectByName("Other")->GetXsiType(), qz::XmlQName("Custom", CpxNs(), ""));
  const std::string text = Written(*module);
  EXPECT_NE(text.find("<Param Name=\"Rate\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:type=\"IntegerColumnType\" DefaultValue=\"\"/>"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadModule(text)->GetParamsList().GetObjectByName("Other")->GetXsiType(),
            qz::XmlQName("Custom", CpxNs(), ""));

  rate->UnsetDefaultValue();
  EXPECT_EQ(Written(*module).find("DefaultValue"), std::string::npos);
  // XmlRead on an existing parameter reads name and default value, not the type.
  rate->XmlReadFromBuffer(Element("Param", "Name=\"Renamed\" xsi:type=\"StringColumnType\" DefaultValue=\"d\""), "p");
  EXPECT_EQ(rate->GetName(), "Renamed");
  EXPECT_EQ(rate->GetDefaultValue(), "d");
  EXPECT_EQ(rate->GetXsiType().GetLocalName(), "IntegerColumnType");
  rate->XmlReadFromBuffer(Element("Param", "Name=\"Renamed\""), "p");
  EXPECT_FALSE(rate->HasDefaultValue());

  const qz::ExceptionType e = qz_test::Thrown([] {
    ReadModule(Sections("<Params><Param Name=\"Rate\" xsi:type=\"Untyped\"/><Param Name=\"RATE\" xsi:type=\"Untyped\"/></Params>"));
  });
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "RATE");
}

class SpecialParam : public Param {
 public:
  using Param::Param;
};

// The factory is empty, so every parameter is a plain one; a registered
// constructor makes the parameters of its type.
TEST(ModuleParam, FactoryMakesRegisteredTypesAndFallsBackToThePlainClass) {
  const qz::XmlQName special("Special", CplNs(), "");
  qz::CplModuleParamFactory* factory = qz::Factory<Param, qz::XmlQName>::Get();
  ASSERT_NE(factory, nullptr);
  EXPECT_FALSE(factory->Find(special));
  factory->Register(special, qz::CplModuleParamFactory::MakeConstructor<SpecialParam>());
  Ptr<Module> module = ReadModule(
      Sections("<Params><Param Name=\"a\" xsi:type=\"Special\"/><Param Name=\"b\" xsi:type=\"Untyped\"/></Params>"));
  factory->Unregister(special);
  EXPECT_NE(dynamic_cast<SpecialParam*>(module->GetParamsList().GetObjectByName("a").Get()), nullptr);
  EXPECT_EQ(dynamic_cast<SpecialParam*>(module->GetParamsList().GetObjectByName("b").Get()), nullptr);
  EXPECT_EQ(module->GetParamsList().GetObjectByName("a")->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  EXPECT_EQ(dynamic_cast<SpecialParam*>(Param::CreateFromFactory("c", module.Get(), special).Get()), nullptr);
}

}  // namespace
