// Workspace definitions and their list: names ignoring case, copies, and the
// names the writer refuses because the reader would. Whole documents are
// golden cases (golden/wsdefs/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/manager/cpx_workspace_definition.h"
#include "qz_xml_parser/manager/manager_test_util.h"

namespace {

using qz::CpxWorkspaceDefinition;
using qz::CpxWorkspaceDefinitionsList;
using qz::Ptr;
using qz::PtrView;
using qz_cpx_test::Messages;
using qz_manager_test::FirstMessage;
using Definition = Ptr<CpxWorkspaceDefinition>;

Definition NewDefinition(const std::string& name, const std::string& description) {
  Definition definition(new CpxWorkspaceDefinition(name));
  definition->SetDescription(description);
  return definition;
}

TEST(WorkspaceDefinitions, NamesIgnoreCaseInTheList) {
  Ptr<CpxWorkspaceDefinitionsList> list(new CpxWorkspaceDefinitionsList());
  CpxWorkspaceDefinitionsList::DefinitionsList& definitions = list->GetWorkspaceDefinitions();
  definitions.AddObject(NewDefinition("Prod", "live"));
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] { definitions.AddObject(NewDefinition("prod", "")); }),
            "Duplicate object: 'prod' at line 0 in file ");
  EXPECT_EQ(FirstMessage([&] { definitions.InsertObject(0, NewDefinition("PROD", "")); }),
            "Duplicate object: 'PROD' at line 0 in file ");
  ASSERT_EQ(definitions.GetSize(), 1u);
  EXPECT_EQ(definitions.GetObjectByName("PROD")->GetDescription(), "live");
  EXPECT_EQ(definitions.FindObjectByName("Test").Get(), nullptr);
  EXPECT_EQ(FirstMessage([&] { definitions.GetObjectByName("Test"); }), "can't find named object");
  EXPECT_EQ(FirstMessage([&] { definitions.GetObjectByPos(1); }), "index out of range");

  definitions.InsertObject(0, NewDefinition("Test", ""));
  EXPECT_EQ(definitions.GetObjectPosByName("prod"), 1u);
  definitions.RemoveObjectByName("TEST");
  EXPECT_EQ(definitions.GetObjectPosByName("prod"), 0u);
}

// Copy makes new definitions without parents; the copy constructor shares them.
TEST(WorkspaceDefinitions, CopyIsIndependentTheCopyConstructorShares) {
  Ptr<CpxWorkspaceDefinitionsList> list(new CpxWorkspaceDefinitionsList());
  Definition prod(new CpxWorkspaceDefinition("Prod", qz::Alias<qz::AliasTarget>(list.Get())));
  prod->SetDescription("live");
  prod->SetComment("not copied");
  list->GetWorkspaceDefinitions().AddObject(prod);
  list->GetWorkspaceDefinitions().AddObject(NewDefinition("Test", ""));

  Ptr<CpxWorkspaceDefinitionsList> copy = list->Copy();
  const CpxWorkspaceDefinitionsList::DefinitionsList& copied = copy->GetConstWorkspaceDefinitions();
  ASSERT_EQ(copied.GetSize(), 2u);
  EXPECT_NE(copied.GetObjectByPos(0).Get(), prod.Get());
  EXPECT_EQ(copied.GetObjectByPos(0)->GetName(), "Prod");
  EXPECT_EQ(copied.GetObjectByPos(0)->GetDescription(), "live");
  EXPECT_EQ(copied.GetObjectByPos(0)->GetComment(), "");
  EXPECT_EQ(copied.GetObjectByPos(1)->GetName(), "Test");
  EXPECT_TRUE(prod->HasParent());
  EXPECT_FALSE(copied.GetObjectByPos(0)->HasParent());
  EXPECT_FALSE(copy->HasParent());
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] { copied.GetObjectByPos(0)->GetParent(); }), "parent object is not set");

  copied.GetObjectByPos(0)->SetDescription("changed");
  EXPECT_EQ(prod->GetDescription(), "live");

  Ptr<CpxWorkspaceDefinitionsList> shared(new CpxWorkspaceDefinitionsList(*list));
  EXPECT_EQ(shared->GetConstWorkspaceDefinitions().GetObjectByName("prod").Get(), prod.Get());
  shared->GetWorkspaceDefinitions().AddObject(NewDefinition("Other", ""));
  EXPECT_EQ(list->GetConstWorkspaceDefinitions().GetSize(), 2u);
}

// Constructors and SetName take any name; writing and Copy refuse the ones
// reading would, before anything is written.
TEST(WorkspaceDefinitions, NamesTheReaderRefusesAreNotWritten) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"9ws", "malformed name"},   {"a-b", "malformed name"},
      {"caf\xc3\xa9", "malformed name"}, {"a b", "malformed name"},
      {"", "can't write required attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Definition definition(new CpxWorkspaceDefinition("ok"));
    definition->SetName(c.name);
    EXPECT_EQ(definition->GetName(), c.name);
    Ptr<CpxWorkspaceDefinitionsList> list(new CpxWorkspaceDefinitionsList());
    list->GetWorkspaceDefinitions().AddObject(definition);
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstMessage([&] { definition->XmlWriteToBuffer(false, ""); }), c.message);
    EXPECT_EQ(FirstMessage([&] { list->Copy(); }), c.message);
  }
  for (const char* name : {"a", "Z9", "ws_1"}) {
    Definition definition(new CpxWorkspaceDefinition(name));
    Definition back(new CpxWorkspaceDefinition());
    back->XmlReadFromBuffer(definition->XmlWriteToBuffer(false, ""), "d.xml");
    EXPECT_EQ(back->GetName(), name);
  }
}

TEST(WorkspaceDefinitions, DescriptionsReadBackAsWritten) {
  for (const std::string description : {"", " ", "\t\n", "a < b & c", "two\nlines", "\xe2\x82\xac"}) {
    Definition definition = NewDefinition("ws", description);
    const std::string xml = definition->XmlWriteToBuffer(false, "");
    EXPECT_NE(xml.find("Description"), std::string::npos);
    Definition back(new CpxWorkspaceDefinition());
    back->XmlReadFromBuffer(xml, "d.xml");
    EXPECT_EQ(back->GetDescription(), description) << xml;
  }
  qz_test::QuietStderr quiet;
  EXPECT_NE(FirstMessage([] { NewDefinition("ws", "bell\x07")->XmlWriteToBuffer(false, ""); }), "<nothing thrown>");
}

TEST(WorkspaceDefinitions, ReadingAppendsToTheList) {
  Ptr<CpxWorkspaceDefinitionsList> source(new CpxWorkspaceDefinitionsList());
  source->GetWorkspaceDefinitions().AddObject(NewDefinition("b", "2"));
  Ptr<CpxWorkspaceDefinitionsList> list(new CpxWorkspaceDefinitionsList());
  list->GetWorkspaceDefinitions().AddObject(NewDefinition("a", "1"));
  list->XmlReadFromBuffer(source->XmlWriteToBuffer(false, ""), "l.xml");
  ASSERT_EQ(list->GetConstWorkspaceDefinitions().GetSize(), 2u);
  EXPECT_EQ(list->GetConstWorkspaceDefinitions().GetObjectByPos(1)->GetName(), "b");
  EXPECT_EQ(list->GetConstWorkspaceDefinitions().GetObjectByPos(1)->GetSourceFileUri(), "l.xml");

  // Again: "b" is held already; "a" stays, and so does the first "b".
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] { list->XmlReadFromBuffer(source->XmlWriteToBuffer(false, ""), "l.xml"); }),
            "Duplicate object: 'b' at line 1 in file l.xml");
  EXPECT_EQ(list->GetConstWorkspaceDefinitions().GetSize(), 2u);
}

}  // namespace
