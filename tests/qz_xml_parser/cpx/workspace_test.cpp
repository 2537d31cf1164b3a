// Workspaces and containers: the name-keyed lists (case ignored), sharing of
// items, lookups through the levels, EnsureWorkspace, names, validation and
// status. Documents and their reading failures are golden cases
// (golden/container/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/cpx/cpx_workspace.h"

namespace {

using namespace qz_cpx_test;
using qz::Ptr;
using qz::PtrView;
using Workspace = qz::CpxWorkspace<Types>;
using Container = qz::CpxContainer<Types>;

Ptr<Program> NewProgram(const std::string& name, const std::string& workspace = "ws1") {
  Ptr<Program> program(new Program(name));
  program->SetWorkspaceName(workspace);
  return program;
}

TEST(Workspace, ProgramsByNameIgnoringCase) {
  Ptr<Workspace> workspace(new Workspace("ws1"));
  EXPECT_FALSE(workspace->HasPrograms());
  Ptr<Program> upper = NewProgram("PROG1");
  workspace->AddProgram(PtrView<Program>(upper));
  EXPECT_TRUE(workspace->HasPrograms());
  EXPECT_FALSE(upper->HasParent());

  qz_test::QuietStderr quiet;
  const qz::ExceptionType duplicate = qz_test::Thrown([&] { workspace->AddProgram(NewProgram("Prog1").Get()); });
  EXPECT_EQ(qz_test::FirstText(duplicate), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(qz_test::Value(duplicate, "name"), "Prog1");
  EXPECT_EQ(qz_test::Value(duplicate, "line"), "0");
  EXPECT_EQ(qz_test::Value(duplicate, "file"), "");
  EXPECT_EQ(workspace->GetConstPrograms().GetSize(), 1u);

  EXPECT_EQ(workspace->FindProgram("prog1").Get(), upper.Get());
  EXPECT_EQ(workspace->GetProgram("Prog1").Get(), upper.Get());
  EXPECT_EQ(workspace->FindProgram("other").Get(), nullptr);
  for (auto call : {+[](Workspace& w) { w.GetProgram("other"); }, +[](Workspace& w) { w.RemoveProgram("other"); }}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { call(*workspace); });
    EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
    EXPECT_EQ(qz_test::Value(e, "name"), "other");
  }
  EXPECT_EQ(workspace->GetConstPrograms().GetSize(), 1u);

  workspace->RemoveProgram("prog1");
  EXPECT_FALSE(workspace->HasPrograms());
  workspace->RemoveAllPrograms();  // on an empty list: nothing
  workspace->AddProgram(PtrView<Program>(upper));
  workspace->RemoveAllPrograms();
  EXPECT_FALSE(workspace->HasPrograms());
}

TEST(Workspace, OneProgramInTwoWorkspacesIsOneObject) {
  Ptr<Workspace> first(new Workspace("a"));
  Ptr<Workspace> second(new Workspace("b"));
  Ptr<Program> program = NewProgram("P");
  first->AddProgram(PtrView<Program>(program));
  second->AddProgram(PtrView<Program>(program));
  first->GetProgram("P")->SetPlaybackRate(3.0);
  EXPECT_EQ(second->GetProgram("p")->GetPlaybackRate(), 3.0);
  first->RemoveProgram("P");
  EXPECT_EQ(second->FindProgram("P").Get(), program.Get());

  // A copy of a workspace holds the same programs.
  Ptr<Workspace> copy(new Workspace(*second));
  EXPECT_EQ(copy->FindProgram("P").Get(), program.Get());
  EXPECT_EQ(copy->GetName(), "b");
}

TEST(Workspace, NamesAndPaths) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {{"Sales", "/Workspace/Sales"}, {"", "/Workspace/"}};
  for (const Case& c : cases) {
    Ptr<Workspace> workspace(new Workspace(c.name));
    EXPECT_EQ(workspace->GetFullName(), c.name);
    EXPECT_EQ(workspace->GetFullPath(), c.path);
  }
  Ptr<Container> container(new Container("C"));
  EXPECT_EQ(container->GetFullName(), "C");
}

TEST(Workspace, EmptyNameIsValidButCannotBeWritten) {
  Ptr<Workspace> workspace(new Workspace(""));
  workspace->EnsureValid();
  qz_test::QuietStderr quiet;
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { workspace->XmlWriteToBuffer(false, "out"); })), "can't write required attribute");
}

TEST(Container, EnsureWorkspaceFindsOrAppends) {
  Ptr<Container> container(new Container("C"));
  EXPECT_FALSE(container->HasWorkspaces());
  PtrView<Workspace> made = container->EnsureWorkspace("ws");
  ASSERT_TRUE(made.Get() != nullptr);
  EXPECT_EQ(made->GetName(), "ws");
  EXPECT_FALSE(made->HasPrograms());
  EXPECT_FALSE(made->HasParent());
  EXPECT_TRUE(container->HasWorkspaces());

  EXPECT_EQ(container->EnsureWorkspace("WS").Get(), made.Get());
  EXPECT_EQ(container->GetWorkspace("wS").Get(), made.Get());
  container->EnsureWorkspace("other");
  container->RemoveWorkspace("OTHER");
  EXPECT_EQ(container->FindWorkspace("other").Get(), nullptr);

  qz_test::QuietStderr quiet;
  Ptr<Workspace> again(new Workspace("Ws"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { container->AddWorkspace(PtrView<Workspace>(again)); })),
            "Duplicate object: '{name}' at line {line} in file {file}");
  container->RemoveAllWorkspaces();
  EXPECT_FALSE(container->HasWorkspaces());
}

TEST(Container, LookupsThroughTheLevels) {
  SmallPlan plan;  // ws1/P with the module M
  Ptr<Container> container(new Container("C"));
  container->EnsureWorkspace("ws1")->AddProgram(PtrView<Program>(plan.program));

  EXPECT_EQ(container->GetProgram("WS1", "p").Get(), plan.program.Get());
  EXPECT_EQ(container->GetModule("ws1", "P", "M").Get(), plan.adapter.Get());
  EXPECT_EQ(container->FindModule("ws1", "P", "M").Get(), plan.adapter.Get());
  EXPECT_EQ(container->GetWorkspace("ws1")->FindModule("P", "M").Get(), plan.adapter.Get());

  // Find* never fail, at any level; module names are exact.
  const std::vector<std::vector<std::string>> absent = {{"x", "P", "M"}, {"ws1", "x", "M"}, {"ws1", "P", "m"}};
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  for (const auto& names : absent) {
    EXPECT_EQ(container->FindModule(names[0], names[1], names[2]).Get(), nullptr);
  }
  EXPECT_EQ(container->FindProgram("x", "P").Get(), nullptr);
  EXPECT_EQ(container->FindProgram("ws1", "x").Get(), nullptr);
  EXPECT_TRUE(collector.GetLogMessages()->empty());

  qz_test::QuietStderr quiet;
  for (const auto& names : absent) {
    SCOPED_TRACE(names[0] + "/" + names[1] + "/" + names[2]);
    const qz::ExceptionType e = qz_test::Thrown([&] { container->GetModule(names[0], names[1], names[2]); });
    EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  }
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { container->GetProgram("ws1", "x"); })), "can't find named object");
}

TEST(Container, ValidationNamesEveryLevel) {
  Ptr<Container> container(new Container("C"));
  PtrView<Workspace> workspace = container->EnsureWorkspace("W");
  workspace->AddProgram(NewProgram("ok", "W").Get());
  container->EnsureValid();

  workspace->AddProgram(NewProgram("bad", "W").Get());
  workspace->GetProgram("bad")->SetPlaybackRate(0);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = qz_test::Thrown([&] { container->EnsureValid(); });
  EXPECT_EQ(Messages(e), (std::vector<std::string>{
                             "'0.000000' is not a valid accelerated playback rate. The value must be greater than "
                             "zero.",
                             "Program 'W/bad' is not valid.", "Workspace 'W' is not valid.",
                             "Container 'C' is not valid."}));
}

TEST(Container, StatusOfEveryProgramWithTheCallersFlag) {
  Ptr<Container> container(new Container("C"));
  std::vector<SmallPlan> plans(4);
  struct Entry {
    const char* workspace;
    const char* name;
    const char* version;
  } entries[] = {{"wa", "P0", "v0"}, {"wa", "P1", "v1"}, {"wb", "P2", "v2"}, {"wb", "P3", "v3"}};
  for (size_t i = 0; i < plans.size(); ++i) {
    plans[i].program->SetName(entries[i].name);
    plans[i].program->SetWorkspaceName(entries[i].workspace);
    plans[i].program->SetVersionString(entries[i].version);
    container->EnsureWorkspace(entries[i].workspace)->AddProgram(PtrView<Program>(plans[i].program));
  }
  Ptr<qz::StatusInfo> status(new qz::StatusInfo());
  container->GetStatusInfo(PtrView<qz::StatusInfo>(status.Get()), false);
  for (const Entry& e : entries) {
    const std::string fullName = std::string(e.workspace) + "/" + e.name;
    EXPECT_EQ(status->GetValue("ZqlApplicationInfo", fullName, "", "VersionString", "none"), e.version);
  }
  EXPECT_FALSE(status->HasGroup("ZqxModuleInfo"));
  container->GetStatusInfo(PtrView<qz::StatusInfo>(status.Get()), true);
  EXPECT_EQ(status->GetValue("ZqxModuleInfo", "wb/P3/M", "", "ModuleType", "none"), "AdapterType");
}

TEST(Container, ReadItemsHaveNoParentAndNameWithSpaceDoesNotReadBack) {
  Ptr<Container> container(new Container("C"));
  container->AddWorkspace(Ptr<Workspace>(new Workspace("my ws")));
  const std::string xml = container->XmlWriteToBuffer(false, "out");

  Ptr<Container> good(new Container());
  good->XmlReadFromBuffer(
      std::string("<Container xmlns=\"") + qz::GetCpxNamespaceUri() + "\" Name=\"C\"><Workspace Name=\"ws\"><Program Name=\"P\"/>"
      "</Workspace></Container>",
      "c.xml");
  EXPECT_FALSE(good->GetWorkspace("ws")->HasParent());
  EXPECT_FALSE(good->GetProgram("ws", "P")->HasParent());

  qz_test::QuietStderr quiet;
  Ptr<Container> back(new Container());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { back->XmlReadFromBuffer(xml, "c.xml"); })), "malformed name");
}

}  // namespace
