// The manager state documents: module and program states and their texts,
// the workspace and program lookups and their failures, the containers
// (choosing a passive one, the encrypted shared secret) and how copies share.
// Whole documents and reading errors are golden cases (golden/manager/).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_log_manager.h"
#include "qz_xml_parser/manager/cpx_manager.h"
#include "qz_xml_parser/manager/manager_test_util.h"
#include "qz_xml_parser/qz_test_crypter.h"

namespace {

using qz::CpxModuleStates;
using qz::Ptr;
using qz::PtrView;
using qz_manager_test::FirstMessage;
using Manager = qz::CpxManager_Basic;
using StateManager = qz::CpxWorkspaceStateManager_Basic;
using ProgramInfo = qz::CpxProgramInfo_Basic;
using ModuleInfo = qz::CpxModuleInfo_Basic;
using Container = qz::CpxContainerInfo_Basic;
using Program = qz::CpxProgram<qz::CpxParserTypes_Basic>;
using State = CpxModuleStates::ModuleState;

Ptr<Program> NewProgram(const std::string& name, const std::string& workspace) {
  Ptr<Program> program(new Program(name));
  program->SetWorkspaceName(workspace);
  return program;
}

// prefix + n (appending avoids a false -Wrestrict of GCC 12 on "c" + string).
std::string Numbered(const char* prefix, size_t n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// The texts of the logged messages, in order.
std::vector<std::string> Logged(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (message.GetLevel() <= qz::LogMessageLevel::Info) {
      texts.push_back(message.WriteMessageAndValues(qz::LogMessageDetailsLevel::Brief, false));
    }
  }
  return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(ModuleStates, TextsBothWaysAndRefusals) {
  const char* texts[] = {"Registering", "Registered",  "RegisterFailed", "Starting",      "Started",  "StartFailed",
                         "Stopping",    "StopFailed",  "Unregistering",  "Unregistered", "Unloaded"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(CpxModuleStates::ModuleStateToString(static_cast<State>(i)), texts[i]);
    EXPECT_EQ(CpxModuleStates::ModuleStateFromString(texts[i]), static_cast<State>(i));
  }
  qz_test::QuietStderr quiet;
  const struct {
    std::string text;
    std::string message;
  } bad[] = {{"started", "Bad Module State: started!"},
             {"Started ", "Bad Module State: Started !"},
             {"", "Bad Module State: !"},
             {"Active", "Bad Module State: Active!"}};
  for (const auto& c : bad) {
    EXPECT_EQ(FirstMessage([&] { CpxModuleStates::ModuleStateFromString(c.text); }), c.message) << c.text;
  }
  EXPECT_EQ(FirstMessage([] { CpxModuleStates::ModuleStateToString(static_cast<State>(11)); }),
            "Bad Module State: 11!");
  EXPECT_EQ(FirstMessage([] { CpxModuleStates::ModuleStateToString(static_cast<State>(-1)); }),
            "Bad Module State: 4294967295!");
}

// A record without parent names itself in its messages; with Info off no
// name is needed at all. The lookups that need the parent still fail.
TEST(ProgramInfo, SettersWithoutParentSucceedWithInfoOnAndOff) {
  struct Hooked : ProgramInfo {
    explicit Hooked(const std::string& name) : ProgramInfo(name) {}
    void OnDesiredStateChange() override { ++desired; }
    void OnCurrentStateChange() override { ++current; }
    int desired = 0;
    int current = 0;
  };
  for (bool infoOn : {false, true}) {
    Ptr<Hooked> program(new Hooked("p1"));
    std::vector<std::string> logged;
    {
      qz::LogMessagesCollector collector(infoOn ? qz::LogMessageLevel::Info : qz::LogMessageLevel::Error);
      program->SetDesiredState(CpxModuleStates::Registered, 42, true);
      program->SetCurrentState(CpxModuleStates::StopFailed, 43, true);
      logged = Logged(collector);
    }
    EXPECT_EQ(program->GetDesiredState(), CpxModuleStates::Registered);
    EXPECT_EQ(program->GetDesiredStateChangeTime(), 42);
    EXPECT_EQ(program->GetCurrentState(), CpxModuleStates::StopFailed);
    EXPECT_EQ(program->desired, 1);
    EXPECT_EQ(program->current, 1);
    EXPECT_EQ(Contains(logged, "Desired State for program p1 set to Registered"), infoOn);
    EXPECT_EQ(Contains(logged, "Current State for program p1 set to StopFailed"), infoOn);
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstMessage([&] { program->GetFullName(); }), "parent object is not set");
    EXPECT_EQ(FirstMessage([&] { program->Copy(); }), "parent object is not set");
  }
  Ptr<ModuleInfo> module(new ModuleInfo("m1"));
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  module->SetCurrentState(CpxModuleStates::Started, 7);
  module->SetContainerUri("tcp://c1");
  module->ClearContainerUri();
  EXPECT_EQ(module->GetContainerUri(), "");
  const std::vector<std::string> logged = Logged(collector);
  EXPECT_TRUE(Contains(logged, "Current State for module m1 set to Started")) << logged.size();
  EXPECT_TRUE(Contains(logged, "Container Uri for module m1 set to tcp://c1"));
  EXPECT_TRUE(Contains(logged, "Container Uri Cleared for module m1"));
}

TEST(ProgramInfo, DesiredStateRefusesTransientStatesAndKeepsTheOld) {
  Ptr<ProgramInfo> program(new ProgramInfo("p1"));
  program->SetDesiredState(CpxModuleStates::Started, 5, false);
  qz_test::QuietStderr quiet;
  for (State state : {CpxModuleStates::Starting, CpxModuleStates::Stopping, CpxModuleStates::Unloaded,
                      CpxModuleStates::RegisterFailed}) {
    EXPECT_EQ(FirstMessage([&] { program->SetDesiredState(state, 9, false); }),
              "Bad Desired State: " + CpxModuleStates::ModuleStateToString(state) + "!");
  }
  EXPECT_EQ(FirstMessage([&] { program->SetDesiredState(static_cast<State>(12), 9, false); }),
            "Bad Module State: 12!");
  EXPECT_EQ(program->GetDesiredState(), CpxModuleStates::Started);
  EXPECT_EQ(program->GetDesiredStateChangeTime(), 5);
}

TEST(ProgramInfo, BodySequenceNumbersWrap) {
  const struct {
    unsigned int n, next, prev;
  } cases[] = {{0, 1, 999999}, {1, 2, 999999}, {2, 3, 1}, {999998, 999999, 999997}, {999999, 1, 999998},
               {1000000, 1, 999999}};
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramInfo::GetNextBodyChangeSQN(c.n), c.next) << c.n;
    EXPECT_EQ(ProgramInfo::GetPrevBodyChangeSQN(c.n), c.prev) << c.n;
  }
  Ptr<ProgramInfo> info(new ProgramInfo("p1"));
  EXPECT_EQ(info->GetBodyChangeSQN(), 0u);
  Ptr<Program> body = NewProgram("p1", "ws");
  for (int i = 0; i < 3; ++i) info->SetBody(PtrView<Program>(body), true);
  EXPECT_EQ(info->GetBodyChangeSQN(), 3u);
  EXPECT_EQ(info->GetBody().Get(), body.Get());
  info->SetBodyChangeSQN(999999);
  info->SetBody(PtrView<Program>(body), false);
  EXPECT_EQ(info->GetBodyChangeSQN(), 1u);
  info->SetBody(PtrView<Program>(), false);
  EXPECT_EQ(info->GetBody().Get(), nullptr);
}

// Negative times are written in their unsigned form; "NoProgramBody" leaves
// the body out, whatever its value; reading without "BodyChangeTime" takes
// the time of reading.
TEST(ProgramInfo, WrittenTimesAndTheBodyOption) {
  Ptr<StateManager> states(new StateManager());
  auto program = states->EnsureWorkspaceInfo("ws")->AddProgramInfo(PtrView<Program>(NewProgram("p1", "ws")));
  program->SetCurrentState(CpxModuleStates::Started, -1, false);
  program->AddModuleInfo("m1")->SetCurrentState(CpxModuleStates::Stopping, -2);
  const std::string text = program->XmlWriteToBuffer(0, std::string(), false);
  EXPECT_NE(text.find("CurrentStateChangeTime=\"18446744073709551615\""), std::string::npos) << text;
  EXPECT_NE(text.find("CurrentStateChangeTime=\"18446744073709551614\""), std::string::npos) << text;
  EXPECT_NE(text.find("<Program "), std::string::npos) << text;
  std::string bodiless;
  {
    qz::XmlWriterContext writer(bodiless, std::string());
    writer.SetOption("NoProgramBody", "false");
    program->XmlWrite(writer);
    writer.Flush();
    writer.Close();
  }
  EXPECT_EQ(bodiless.find("<Program "), std::string::npos) << bodiless;
  EXPECT_NE(bodiless.find("<ModulesInfo>"), std::string::npos) << bodiless;

  const int64_t before = qz::QZ_Now();
  Ptr<ProgramInfo> read(new ProgramInfo("x", program->GetWorkspaceInfo().Get()));
  read->XmlReadFromBuffer(
      "<ProgramInfo xmlns=\"http://www.velmor.com/cpx/2004/03/\" Name=\"p2\" DesiredState=\"Registered\" "
      "CurrentState=\"Unloaded\" CurrentStateChangeTime=\"7\"/>",
      std::string());
  EXPECT_EQ(read->GetName(), "p2");
  EXPECT_GE(read->GetDesiredStateChangeTime(), before);
  EXPECT_GE(read->GetBodyChangeTime(), before);
  EXPECT_EQ(read->GetBodyChangeSQN(), 0u);
  EXPECT_EQ(read->GetCurrentState(), CpxModuleStates::Unloaded);
  EXPECT_EQ(read->GetCurrentStateChangeTime(), 7);
}

// Workspaces and programs ignore case, modules do not; every failure leaves
// the lists as they were.
TEST(WorkspaceStateManager, LookupsAndTheirFailures) {
  Ptr<StateManager> states(new StateManager());
  auto prod = states->EnsureWorkspaceInfo("Prod");
  EXPECT_EQ(states->EnsureWorkspaceInfo("prod").Get(), prod.Get());
  EXPECT_EQ(prod->GetName(), "Prod");
  auto program = prod->AddProgramInfo(PtrView<Program>(NewProgram("p1", "Prod")));
  EXPECT_EQ(program->GetBodyChangeSQN(), 1u);
  EXPECT_EQ(states->FindProgramInfo("PROD", "P1").Get(), program.Get());
  EXPECT_EQ(program->GetFullName(), "Prod/p1");
  EXPECT_EQ(program->GetFullPath(), "/Program/Prod/p1");
  auto m1 = program->AddModuleInfo("M1");
  auto m1Lower = program->AddModuleInfo("m1");
  EXPECT_NE(m1.Get(), m1Lower.Get());
  EXPECT_EQ(program->FindModuleInfo("m1").Get(), m1Lower.Get());
  EXPECT_EQ(program->FindModuleInfo("M2").Get(), nullptr);
  EXPECT_EQ(m1->GetFullName(), "Prod/p1/M1");
  EXPECT_EQ(m1->GetFullPath(), "/Module/Prod/p1/M1");
  EXPECT_EQ(states->GetModulesNumber(), 2u);

  qz_test::QuietStderr quiet;
  const struct {
    const char* what;
    std::function<void()> call;
    std::string message;
  } failures[] = {
      {"remove unknown", [&] { states->RemoveWorkspaceInfo("x"); },
       "Unable to remove Workspace 'x'. Workspace not found."},
      {"empty workspace", [&] { states->EnsureWorkspaceInfo(""); },
       "Unable to create Workspace ''. Workspace name is empty."},
      {"workspace no name", [&] { states->EnsureWorkspaceInfo("a b"); }, "malformed name"},
      {"program twice", [&] { prod->AddProgramInfo(PtrView<Program>(NewProgram("p1", "Prod"))); },
       "Program Info with name 'p1' already exists."},
      {"program other case", [&] { prod->AddProgramInfo(PtrView<Program>(NewProgram("P1", "Prod"))); },
       "Program Info with name 'P1' already exists."},
      {"program no name", [&] { prod->AddProgramInfo(PtrView<Program>(NewProgram("a b", "Prod"))); },
       "malformed name"},
      {"program empty", [&] { prod->AddProgramInfo(PtrView<Program>(NewProgram("", "Prod"))); },
       "Unable to create Program Info ''. Program name is empty."},
      {"workspace case", [&] { prod->AddProgramInfo(PtrView<Program>(NewProgram("p2", "prod"))); },
       "Incorrect workspace specified for program"},
      {"module twice", [&] { program->AddModuleInfo("M1"); }, "Duplicate object: 'M1' at line 0 in file "},
      {"get module", [&] { program->GetModuleInfo("M2"); }, "can't find named object"},
      {"get program", [&] { states->GetProgramInfo("nope", "p1"); }, "can't find named object"},
      {"remove program", [&] { prod->RemoveProgramInfo("p9"); }, "can't find named object"},
  };
  for (const auto& f : failures) EXPECT_EQ(FirstMessage(f.call), f.message) << f.what;
  EXPECT_EQ(states->GetWorkspacesNumber(), 1u);
  EXPECT_EQ(states->GetProgramsNumber(), 1u);
  EXPECT_EQ(states->GetModulesNumber(), 2u);
  EXPECT_EQ(states->FindProgramInfo("nope", "p1").Get(), nullptr);

  states->RemoveWorkspaceInfo("PROD");
  EXPECT_EQ(states->GetWorkspacesNumber(), 0u);
}

TEST(WorkspaceStateManager, AModuleNameTheReaderRefusesIsNotWritten) {
  Ptr<StateManager> states(new StateManager());
  auto program = states->EnsureWorkspaceInfo("Prod")->AddProgramInfo(PtrView<Program>(NewProgram("p1", "Prod")));
  program->AddModuleInfo("a b");
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] { states->XmlWriteToBuffer(0, std::string(), false); }), "malformed name");
}

// Names are stored unchecked; whichever level holds one its reader refuses,
// the document is not written.
TEST(WorkspaceStateManager, AProgramOrWorkspaceNameTheReaderRefusesIsNotWritten) {
  for (const char* level : {"program", "workspace"}) {
    Ptr<StateManager> states(new StateManager());
    auto workspace = states->EnsureWorkspaceInfo("Prod");
    auto program = workspace->AddProgramInfo(PtrView<Program>(NewProgram("p1", "Prod")));
    if (std::string(level) == "program") {
      program->SetName("a b");
    } else {
      workspace->SetName("a b");
    }
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstMessage([&] { states->XmlWriteToBuffer(0, std::string(), false); }), "malformed name") << level;
  }
}

Ptr<Manager> ManagerWithPassive(const std::vector<unsigned int>& limits, bool firstActive = false) {
  Ptr<Manager> manager(new Manager());
  if (firstActive) manager->AddContainerInfo("active", true, 0, 0, 3, Ptr<const qz::QZAuthenticationToken>());
  for (size_t i = 0; i < limits.size(); ++i) {
    manager->AddContainerInfo(Numbered("c", i), false, 0, 0, limits[i], Ptr<const qz::QZAuthenticationToken>());
  }
  return manager;
}

TEST(Manager, FindMatchingPassiveContainer) {
  const struct {
    std::vector<unsigned int> limits;
    const char* expected;  // null: none
  } cases[] = {{{5, 0, 4}, "c2"}, {{5, 0}, "c0"}, {{0, 5}, "c1"}, {{0, 3, 2}, "c1"},
               {{0, 0}, "c1"},    {{2, 1}, nullptr}, {{}, nullptr}};
  for (bool firstActive : {false, true}) {
    for (const auto& c : cases) {
      Ptr<Manager> manager = ManagerWithPassive(c.limits, firstActive);
      auto found = manager->FindMatchingPassiveContainer(3);
      if (c.expected == nullptr) {
        EXPECT_EQ(found.Get(), nullptr) << c.limits.size();
      } else {
        ASSERT_NE(found.Get(), nullptr) << c.expected;
        EXPECT_EQ(found->GetUri(), c.expected);
      }
    }
  }
  Ptr<Manager> manager = ManagerWithPassive({0, 7});
  EXPECT_EQ(manager->FindMatchingPassiveContainer(0)->GetUri(), "c0");
  EXPECT_EQ(ManagerWithPassive({4}, true)->FindPassiveContainer()->GetUri(), "c0");
  EXPECT_EQ(ManagerWithPassive({}, true)->FindPassiveContainer().Get(), nullptr);
}

TEST(Manager, ContainersAddRemoveAndRoom) {
  Ptr<Manager> manager(new Manager());
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  manager->AddContainerInfo("tcp://h:1/C", false, 5, 6, 10, Ptr<const qz::QZAuthenticationToken>());
  manager->AddContainerInfo("tcp://h:1/c", true, 0, 0, 0, Ptr<const qz::QZAuthenticationToken>());
  EXPECT_EQ(manager->GetContainersNumber(), 2u);
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] {
              manager->AddContainerInfo("tcp://h:1/C", true, 0, 0, 0, Ptr<const qz::QZAuthenticationToken>());
            }),
            "Container with name 'tcp://h:1/C' already exists.");
  EXPECT_EQ(FirstMessage([&] { manager->RemoveContainerInfo("tcp://h:1/X"); }), "can't find named object");
  EXPECT_TRUE(Contains(Logged(collector), "added container"));
  EXPECT_FALSE(Contains(Logged(collector), "removed container"));

  auto container = manager->GetContainerInfo("tcp://h:1/C");
  for (int i = 0; i < 8; ++i) container->AddModule(Numbered("m", i));
  EXPECT_TRUE(container->HasRoomFor(2));
  EXPECT_FALSE(container->HasRoomFor(3));
  EXPECT_TRUE(manager->GetContainerInfo("tcp://h:1/c")->HasRoomFor(1000));
  EXPECT_TRUE(container->HasModule("M0"));
  EXPECT_EQ(FirstMessage([&] { container->AddModule("M0"); }),
            "Container Module Association with name 'M0' already exists.");
  EXPECT_EQ(FirstMessage([&] { container->RemoveModule("x"); }),
            "Container Module Association 'x' cannot be found.");
  EXPECT_EQ(FirstMessage([&] { Container::ContainerStateFromString("active"); }), "Bad Container State: active!");
  EXPECT_EQ(FirstMessage([&] { Container::ContainerStateToString(static_cast<Container::ContainerState>(2)); }),
            "Bad Container State: 2!");
  container->SetActive();
  EXPECT_EQ(FirstMessage([&] { container->SetPassive(); }), "Unable to make container passive!");
  EXPECT_TRUE(container->IsActive());
  EXPECT_EQ(manager->GetActiveContainers().GetSize(), 2u);

  manager->RemoveContainerInfo("tcp://h:1/C");
  EXPECT_TRUE(Contains(Logged(collector), "removed container"));
  EXPECT_EQ(manager->GetContainersNumber(), 1u);
}

Ptr<const qz::QZAuthenticationToken> Secret(const std::string& secret) {
  Ptr<qz::QZAuthenticationToken> token(new qz::QZAuthenticationToken());
  token->SetSharedSecret(secret);
  return Ptr<const qz::QZAuthenticationToken>(token.Get());
}

// The shared secret travels only encrypted; without a working crypter it is
// dropped with a logged message, and everything else is kept.
TEST(Manager, SharedTokenNeedsTheCrypter) {
  Ptr<Manager> manager(new Manager());
  manager->AddContainerInfo("c1", false, 1, 2, 3, Secret("s3cr3t"));
  Ptr<qz_test::TestCrypter> crypter(new qz_test::TestCrypter());
  std::string withCrypter;
  {
    qz_test::ScopedAuthCrypter scoped{PtrView<const qz::QZDecrypter>(crypter)};
    withCrypter = manager->XmlWriteToBuffer(0, std::string(), false);
    EXPECT_EQ(withCrypter.find("s3cr3t"), std::string::npos);
    EXPECT_NE(withCrypter.find("SharedToken="), std::string::npos);
    Ptr<Manager> back(new Manager());
    back->XmlReadFromBuffer(withCrypter, std::string());
    auto credentials = back->GetContainerInfo("c1")->GetCredentials();
    ASSERT_NE(credentials.Get(), nullptr);
    EXPECT_EQ(credentials->GetSharedSecret().value_or("<none>"), "s3cr3t");
    EXPECT_FALSE(credentials->GetUser().has_value());
    EXPECT_EQ(back->XmlWriteToBuffer(0, std::string(), false), withCrypter);
  }
  for (bool failing : {false, true}) {
    crypter->SetFailing(true);
    qz_test::ScopedAuthCrypter scoped{failing ? PtrView<const qz::QZDecrypter>(crypter)
                                              : PtrView<const qz::QZDecrypter>()};
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    qz_test::QuietStderr quiet;
    const std::string written = manager->XmlWriteToBuffer(0, std::string(), false);
    EXPECT_EQ(written.find("SharedToken"), std::string::npos);
    EXPECT_EQ(written.find("s3cr3t"), std::string::npos);
    EXPECT_TRUE(Contains(Logged(collector), "Unable to dump container token.  Encryption failed."));
    Ptr<Manager> back(new Manager());
    back->XmlReadFromBuffer(withCrypter, std::string());
    EXPECT_TRUE(Contains(Logged(collector), "Unable to parse container token.  Decryption failed."));
    EXPECT_EQ(back->GetContainerInfo("c1")->GetCredentials().Get(), nullptr);
    EXPECT_EQ(back->GetContainerInfo("c1")->GetLoadLimit(), 3u);
  }
}

// Copy constructors share the children; Copy and the definitions object do not.
TEST(Manager, CopiesShareOrNot) {
  Ptr<Manager> manager(new Manager());
  manager->EnsureWorkspaceInfo("ws")->AddProgramInfo(PtrView<Program>(NewProgram("p1", "ws")));
  Ptr<Manager> shared(new Manager(*manager));
  Ptr<Manager> deep = manager->Copy();
  Ptr<qz::CpxWorkspaceDefinitionsList> definitions = manager->GetWorkspaceDefinitionsObject();
  definitions->GetWorkspaceDefinitions().AddObject(Ptr<qz::CpxWorkspaceDefinition>(new qz::CpxWorkspaceDefinition("A")));
  EXPECT_EQ(manager->GetConstWorkspaceDefinitions().GetSize(), 0u);

  manager->EnsureWorkspaceInfo("ws2");
  EXPECT_EQ(shared->GetWorkspacesNumber(), 2u);
  EXPECT_EQ(deep->GetWorkspacesNumber(), 1u);
  EXPECT_EQ(deep->GetProgramsNumber(), 1u);
  EXPECT_NE(deep->FindProgramInfo("ws", "p1").Get(), manager->FindProgramInfo("ws", "p1").Get());
  EXPECT_EQ(deep->FindProgramInfo("ws", "p1")->GetBody()->GetName(), "p1");

  auto program = manager->FindProgramInfo("ws", "p1");
  program->AddModuleInfo("m1");
  EXPECT_EQ(manager->FindModuleInfo(qz::CpxModuleUri("", -1, "WS", "P1", "m1")).Get(),
            program->FindModuleInfo("m1").Get());
  EXPECT_EQ(manager->FindModuleInfo("ws", "p1", "M1").Get(), nullptr);
  EXPECT_EQ(manager->FindModuleInfo("nope", "p1", "m1").Get(), nullptr);
  Ptr<ProgramInfo> copy = program->Copy();
  EXPECT_EQ(copy->GetWorkspaceInfo().Get(), program->GetWorkspaceInfo().Get());
  EXPECT_EQ(copy->GetModulesNumber(), 1u);
  EXPECT_NE(copy->FindModuleInfo("m1").Get(), program->FindModuleInfo("m1").Get());
  EXPECT_NE(copy->GetBody().Get(), program->GetBody().Get());
  EXPECT_EQ(manager->GetProgramsNumber(), 1u);
}

}  // namespace

namespace {

// The status report: the state with its change time, the start time as GMT
// text, the heartbeat period in seconds and the load limit.
TEST(ContainerInfo, StatusReport) {
  Ptr<Manager> manager(new Manager());
  manager->AddContainerInfo("c1", false, 86400000000LL + 1500000, 90000000, 12, Ptr<const qz::QZAuthenticationToken>());
  auto container = manager->GetContainerInfo("c1");
  Ptr<qz::StatusInfo> status(new qz::StatusInfo());
  container->GetStatusInfo(status, false);
  int64_t stamp = 0;
  EXPECT_EQ(status->GetValue("ContainerInfo", "c1", "", "State", stamp, "<none>"), "Passive");
  EXPECT_EQ(stamp, container->GetStateChangeTime());
  EXPECT_EQ(status->GetValue("ContainerInfo", "c1", "", "StartTime", "<none>"), "1970-01-02 00:00:01.500000");
  EXPECT_EQ(status->GetValue("ContainerInfo", "c1", "", "HeartbeatPeriod", "<none>"), "90");
  EXPECT_EQ(status->GetValue("ContainerInfo", "c1", "", "LoadLimit", "<none>"), "12");
}

}  // namespace

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The full golden document: with the crypter every part comes back and a
// second pass is byte-identical; without one only the shared secret is lost.
TEST(Manager, FullDocumentWithAndWithoutTheCrypter) {
  const std::string input = ReadFile(std::string(QZ_GOLDEN_DIR) + "/manager/full.xml");
  ASSERT_FALSE(input.empty());
  Ptr<qz_test::TestCrypter> crypter(new qz_test::TestCrypter());
  std::string first;
  {
    qz_test::ScopedAuthCrypter scoped{PtrView<const qz::QZDecrypter>(crypter)};
    Ptr<Manager> manager(new Manager());
    manager->XmlReadFromBuffer(input, "full.xml");
    EXPECT_EQ(manager->GetWorkspacesNumber(), 2u);
    EXPECT_EQ(manager->GetProgramsNumber(), 3u);
    EXPECT_EQ(manager->GetModulesNumber(), 5u);
    EXPECT_EQ(manager->GetContainersNumber(), 2u);
    EXPECT_EQ(manager->GetConstWorkspaceDefinitions().GetSize(), 2u);
    EXPECT_FALSE(manager->GetDirectory()->IsEmpty());
    EXPECT_EQ(manager->GetContainerInfo("tcp://h2:7000/C2")->GetCredentials()->GetSharedSecret().value_or(""),
              "s3cr3t");
    first = manager->XmlWriteToBuffer(0, std::string(), false);
    EXPECT_NE(first.find(" SharedToken=\"29693928692E2F\""), std::string::npos) << first;
    Ptr<Manager> again(new Manager());
    again->XmlReadFromBuffer(first, std::string());
    EXPECT_EQ(again->XmlWriteToBuffer(0, std::string(), false), first);
  }
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  qz_test::QuietStderr quiet;
  Ptr<Manager> manager(new Manager());
  manager->XmlReadFromBuffer(input, "full.xml");
  std::string expected = first;
  expected.erase(expected.find(" SharedToken=\"29693928692E2F\""), std::string(" SharedToken=\"29693928692E2F\"").size());
  EXPECT_EQ(manager->XmlWriteToBuffer(0, std::string(), false), expected);
  EXPECT_TRUE(Contains(Logged(collector), "Unable to parse container token.  Decryption failed."));
}

}  // namespace
