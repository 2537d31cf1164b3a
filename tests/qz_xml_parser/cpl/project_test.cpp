// The project: its top module (always there, shared by copies, read into),
// its options (byte-wise names, replaced by every read) and what writing
// refuses.
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;
using qz::ValueType;
using Project = qz::CplProject<Types>;
using Options = qz::CplOptions<Types>;

ValueType Value(const char* text) {
  ValueType value;
  value.SetValue(text);
  return value;
}

std::string ProjectDoc(const std::string& content) {
  return "<CplProject xmlns=\"" + CplNs() + "\" Name=\"p\">" + content + "</CplProject>";
}

TEST(Project, NewProjectHoldsItsTopModuleAndWritesNoOptions) {
  Ptr<Project> project(new Project("p"));
  Ptr<LoadModule> top = project->GetLoadModule();
  ASSERT_TRUE(top.Get() != nullptr);
  EXPECT_EQ(top->GetName(), "load_module");
  EXPECT_EQ(top->GetParent(), static_cast<qz::AliasTarget*>(project.Get()));
  EXPECT_EQ(Written(*project), ProjectDoc("<LoadModule Name=\"load_module\" ExternalName=\"\"/>"));

  project->SetLoadModule(qz::PtrView<LoadModule>());
  EXPECT_EQ(project->GetLoadModule().Get(), top.Get());
}

TEST(Project, CopiesShareTheTopModuleAndKeepTheirOwnOptions) {
  Ptr<Project> source(new Project("p"));
  source->GetOptions().SetOption("a", Value("1"));
  Ptr<Project> copy(new Project(*source));
  EXPECT_EQ(copy->GetLoadModule().Get(), source->GetLoadModule().Get());
  EXPECT_EQ(copy->GetLoadModule()->GetParent(), static_cast<qz::AliasTarget*>(source.Get()));
  copy->GetOptions().SetOption("a", Value("2"));
  EXPECT_EQ(source->GetConstOptions().GetOption("a", ValueType()).GetString(), "1");

  // Reading goes into the module the copies share, and drops the options
  // held before when the document has none.
  copy->XmlReadFromBuffer(ProjectDoc("<LoadModule Name=\"top\" ExternalName=\"t.cpl\"/>"), "p.cpl");
  EXPECT_EQ(source->GetLoadModule()->GetExternalName(), "t.cpl");
  EXPECT_TRUE(copy->GetConstOptions().GetOptionsMap().empty());

  // A module made elsewhere keeps its parent.
  Ptr<Project> other(new Project("q"));
  copy->SetLoadModule(other->GetLoadModule());
  EXPECT_EQ(copy->GetLoadModule()->GetParent(), static_cast<qz::AliasTarget*>(other.Get()));
}

TEST(ProjectOptions, NamesAreByteWiseAndGetOptionGivesTheDefaultItself) {
  Options options;
  options.SetOption("Trace", Value("on"));
  options.SetOption("trace", Value("off"));
  options.SetOption("Trace", Value("full"));
  EXPECT_EQ(options.GetConstOptionsMap().size(), 2u);
  const ValueType fallback = Value("none");
  EXPECT_EQ(&options.GetOption("TRACE", fallback), &fallback);
  EXPECT_EQ(options.GetOption("Trace", fallback).GetString(), "full");
  EXPECT_TRUE(options.HasOption("trace"));
  EXPECT_FALSE(options.MissingOption("trace"));
  EXPECT_TRUE(options.MissingOption("TRACE"));

  options.AddOptions({{"x", Value("1")}, {"trace", Value("again")}});
  options.AddOptions({});
  EXPECT_EQ(options.GetConstOptionsMap().size(), 3u);
  EXPECT_EQ(options.GetOption("trace", fallback).GetString(), "again");
  options.ClearOption("x");
  options.ClearOption("x");
  EXPECT_EQ(options.GetConstOptionsMap().size(), 2u);
  options.SetOptionsMap({});
  EXPECT_TRUE(options.GetConstOptionsMap().empty());
}

TEST(ProjectOptions, WritingRefusesWhatWouldNotReadBack) {
  struct Case {
    std::string name;
    std::string value;
    const char* failure;
  };
  const Case cases[] = {
      {"", "v", "can't write required attribute"},
      {"a", std::string("x\0y", 3), "Option 'a': its value holds a character XML cannot carry at byte 1"},
      {"b\x7F\x1F", "v", "Option 'b\x7F\x1F': its name holds a character XML cannot carry at byte 2"},
      {"c", "\xC3", "Option 'c': its value holds a character XML cannot carry at byte 0"},
  };
  for (const Case& c : cases) {
    Ptr<Project> project(new Project("p"));
    ValueType value;
    value.SetValue(c.value);
    project->GetOptions().SetOption(c.name, value);
    EXPECT_EQ(FailureText([&] { Written(*project); }), c.failure) << c.name;
  }
}

}  // namespace
