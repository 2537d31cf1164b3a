// Manager commands: emptiness, the credentials their programs write, the
// register command built from modules and the names a loader command
// concerns. Reading and writing whole documents are golden cases
// (golden/command/, golden/multicommand/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"
#include "qz_xml_parser/manager/cpx_command.h"
#include "qz_xml_parser/manager/manager_test_util.h"
#include "qz_xml_parser/qz_test_crypter.h"

namespace {

using namespace qz_cpx_test;
using qz::Ptr;
using qz::PtrView;
using Command = qz::CpxCommand_Basic;
using MultiCommand = qz::CpxMultiCommand_Basic;
using Token = Ptr<const qz::QZAuthenticationToken>;
using Names = std::vector<std::string>;
using qz_manager_test::FirstMessage;

const std::string kCpx = qz::GetCpxNamespaceUri();
const char kDifferentPrograms[] =
    "Could not execute register command on container ''. Trying to register modules belonging to different "
    "programs!.";

Ptr<Program> NewProgram(const std::string& name, const std::string& workspace, const std::string& version) {
  Ptr<Program> program(new Program(name));
  program->SetWorkspaceName(workspace);
  if (!version.empty()) program->SetVersionString(version);
  return program;
}

Ptr<Adapter> NewModule(const std::string& name, Program* program) {
  Ptr<Adapter> module(new Adapter(name, program, Adapter::GetAdapterXsiType()));
  module->SetAdapterType("csv");
  if (program != nullptr) program->AddModule(PtrView<Module>(module.Get()));
  return module;
}

Token BobsToken() { return Token(new qz::QZAuthenticationToken("bob", "pa55")); }

PtrView<Module> View(const Ptr<Adapter>& module) { return PtrView<Module>(module.Get()); }

Names ModuleNames(const Program& program) {
  Names names;
  for (unsigned int i = 0; i < program.GetConstModules().GetSize(); ++i) {
    names.push_back(program.GetConstModules().GetObjectByPos(i)->GetName());
  }
  return names;
}

// Writes the objects one after the other inside a "Doc" element on one
// writer that starts with the given options (set to "v").
template <class... Objects>
std::string WriteAll(const std::vector<const char*>& options, const Objects&... objects) {
  std::string text;
  {
    qz::XmlWriterContext writer(text, "out");
    for (const char* option : options) writer.SetOption(option, "v");
    writer.WriteStartElement(qz::XmlQName("Doc", "", ""));
    (objects.XmlWrite(writer), ...);
    writer.WriteEndElement("");
    writer.Close();
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ManagerCommand, NewCommandIsOneEmptyElementAndStaysEmptyWithAWorkspaceName) {
  Ptr<Command> command(new Command());
  EXPECT_TRUE(command->IsEmpty());
  EXPECT_EQ(command->XmlWriteToBuffer(false, ""), "<CpxCommand xmlns=\"" + kCpx + "\"/>");
  command->SetWorkspaceName("ws1");
  EXPECT_TRUE(command->IsEmpty());

  Ptr<Command> back(new Command());
  back->XmlReadFromBuffer("<CpxCommand xmlns=\"" + kCpx + "\"/>", "c.xml");
  EXPECT_TRUE(back->IsEmpty());
  EXPECT_EQ(back->GetWorkspaceName(), "");
  EXPECT_FALSE(back->HasParent());

  // Any one list makes it non-empty.
  using Fill = void (*)(Command&);
  const Fill fills[] = {
      [](Command& c) { c.GetLoadList().AddObject(NewProgram("P", "ws1", "")); },
      [](Command& c) { c.GetRegisterList().AddObject(NewProgram("P", "ws1", "")); },
      [](Command& c) { c.GetUnloadList().push_back("P"); },
      [](Command& c) { c.GetUnregisterList().push_back("P"); },
      [](Command& c) { c.GetStartProgramsList().push_back("P"); },
      [](Command& c) { c.GetStopProgramsList().push_back("P"); },
      [](Command& c) { c.GetStartModulesList().push_back("M"); },
      [](Command& c) { c.GetStopModulesList().push_back("M"); },
  };
  for (Fill fill : fills) {
    Ptr<Command> filled(new Command());
    fill(*filled);
    EXPECT_FALSE(filled->IsEmpty());
  }
}

// The program's credentials go out in clear text inside a command only: the
// same program alone, or after the command on the same writer, carries none,
// and an option the writer had keeps its value.
TEST(ManagerCommand, ProgramsInsideACommandWriteClearTextCredentials) {
  Ptr<Program> program = NewProgram("P", "ws1", "");
  program->SetCredentials(PtrView<const qz::QZAuthenticationToken>(BobsToken()));
  Ptr<Command> command(new Command());
  command->SetWorkspaceName("ws1");
  command->GetRegisterList().AddObject(program);

  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  const std::string text = WriteAll({}, *program, *command, *program);
  EXPECT_EQ(Count(text, "<CTToken>^QZUC:bob:pa55:QZUC$</CTToken>"), 1u);
  const size_t commandStart = text.find("<CpxCommand");
  const size_t commandEnd = text.find("</CpxCommand>");
  const size_t token = text.find("<CTToken>");
  EXPECT_TRUE(commandStart < token && token < commandEnd) << text;
  EXPECT_EQ(Count(text, "CRToken"), 0u);
  EXPECT_FALSE(collector.GetLogMessages()->empty());  // traced, so the check below sees something
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    const std::string logged = message.WriteMessageAndValues(qz::LogMessageDetailsLevel::Full, false);
    EXPECT_EQ(logged.find("pa55"), std::string::npos) << logged;
  }

  std::string scratch;
  std::string afterwards;
  {
    qz::XmlWriterContext writer(scratch, "out");
    writer.SetOption("WriteCredentialsNonEncrypted", "mine");
    command->XmlWrite(writer);
    writer.FindOption("WriteCredentialsNonEncrypted", afterwards);
  }
  EXPECT_EQ(afterwards, "mine");

  // Every command of a multiple command.
  Ptr<Command> second(new Command(*command));
  Ptr<MultiCommand> multi(new MultiCommand());
  multi->AddCommand("ws1", PtrView<Command>(command));
  multi->AddCommand("ws2", PtrView<Command>(second));
  EXPECT_EQ(Count(WriteAll({}, *multi, *program), "<CTToken>"), 2u);
}

TEST(ManagerCommand, AWriterAskingForEncryptionGetsTheEncryptedToken) {
  Ptr<const qz::QZDecrypter> crypter(new qz_test::TestCrypter());
  qz_test::ScopedAuthCrypter installed{PtrView<const qz::QZDecrypter>(crypter)};
  Ptr<Program> program = NewProgram("P", "ws1", "5.1");
  program->SetCredentials(PtrView<const qz::QZAuthenticationToken>(BobsToken()));
  Ptr<Command> command(new Command());
  command->GetLoadList().AddObject(program);

  const std::string text = WriteAll({"WriteCredentialsEncrypted"}, *command);
  EXPECT_EQ(Count(text, "<CRToken>"), 1u);
  EXPECT_EQ(Count(text, "CTToken"), 0u);
  EXPECT_EQ(text.find("pa55"), std::string::npos);

  // And it reads back into a command as the same user.
  const size_t from = text.find("<CpxCommand");
  const std::string alone = text.substr(from, text.find("</CpxCommand>") + 13 - from);
  Ptr<Command> back(new Command());
  back->XmlReadFromBuffer(alone, "c.xml");
  PtrView<const qz::QZAuthenticationToken> token = back->GetLoadList().GetObjectByName("p")->GetCredentials();
  ASSERT_NE(token.Get(), nullptr);
  EXPECT_EQ(token->GetUser(), std::optional<std::string>("bob"));
  EXPECT_FALSE(back->GetLoadList().GetObjectByName("P")->HasParent());
}

TEST(ManagerCommand, AddRegisterModuleGathersModulesUnderOneCopyOfTheirProgram) {
  Ptr<Program> program = NewProgram("P", "ws1", "5.1");
  program->SetLoadSavedState(false);
  Ptr<Adapter> m1 = NewModule("M1", program.Get());
  Ptr<Adapter> m2 = NewModule("M2", program.Get());
  NewModule("M3", program.Get());

  for (bool withoutLoaderInfo : {false, true}) {
    Ptr<Command> command(new Command());
    command->AddRegisterModule(View(m1), withoutLoaderInfo);
    command->AddRegisterModule(View(m2), withoutLoaderInfo);
    ASSERT_EQ(command->GetRegisterList().GetSize(), 1u);
    PtrView<Program> copy = command->GetRegisterList().GetObjectByName("p");
    EXPECT_NE(copy.Get(), program.Get());
    EXPECT_FALSE(copy->HasParent());
    EXPECT_EQ(ModuleNames(*copy), (Names{"M1", "M2"}));
    EXPECT_EQ(copy->GetModule("M1").Get(), m1.Get());  // the module itself, not a copy
    EXPECT_EQ(m1->GetParent(), program.Get());         // and its program link untouched
    EXPECT_EQ(copy->GetFullName(), "ws1/P");
    EXPECT_EQ(copy->GetLoaderInfo().empty(), withoutLoaderInfo);
    EXPECT_EQ(ModuleNames(*program), (Names{"M1", "M2", "M3"}));
  }
}

// Each failure leaves the register list as it was: one program copy holding M.
TEST(ManagerCommand, AddRegisterModuleFailuresLeaveTheRegisterListAsItWas) {
  struct Case {
    const char* what;
    const char* program;    // the failing module's program
    const char* workspace;
    const char* version;
    const char* module;
    const char* message;
  } cases[] = {
      {"another version", "P", "ws1", "5.2", "N", kDifferentPrograms},
      {"no version", "P", "ws1", "", "N", kDifferentPrograms},
      {"name in another case", "p", "ws1", "5.1", "N", kDifferentPrograms},
      {"another workspace", "P", "ws2", "5.1", "N", kDifferentPrograms},
      {"a second module of one name", "P", "ws1", "5.1", "M", "Duplicate object: 'M' at line 0 in file "},
      {"no program", nullptr, nullptr, nullptr, "N", "parent object is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<Program> program = NewProgram("P", "ws1", "5.1");
    Ptr<Adapter> m = NewModule("M", program.Get());
    Ptr<Command> command(new Command());
    command->AddRegisterModule(View(m), false);
    PtrView<Program> copy = command->GetRegisterList().GetObjectByPos(0);

    Ptr<Program> other = c.program == nullptr ? Ptr<Program>() : NewProgram(c.program, c.workspace, c.version);
    Ptr<Adapter> failing = NewModule(c.module, other.Get());
    qz_test::QuietStderr quiet;
    EXPECT_EQ(FirstMessage([&] { command->AddRegisterModule(View(failing), false); }), c.message);
    ASSERT_EQ(command->GetRegisterList().GetSize(), 1u);
    EXPECT_EQ(command->GetRegisterList().GetObjectByPos(0).Get(), copy.Get());
    EXPECT_EQ(ModuleNames(*copy), (Names{"M"}));
  }
}

TEST(ManagerCommand, LoaderCommandProgramNamesAreSortedByteWiseOnce) {
  Ptr<Command> command(new Command());
  command->GetRegisterList().AddObject(NewProgram("b", "ws1", ""));
  command->GetRegisterList().AddObject(NewProgram("A", "ws1", ""));
  command->GetUnregisterList().push_back("b");
  command->GetStartProgramsList().push_back("a");
  EXPECT_EQ(command->GetAllLoaderCommandProgramNames(), (Names{"A", "a", "b"}));
  command->GetStopProgramsList() = {"c", "A"};
  EXPECT_EQ(command->GetAllLoaderCommandProgramNames(), (Names{"A", "a", "b", "c"}));

  // The load, unload and module lists do not count.
  Ptr<Command> other(new Command());
  other->GetLoadList().AddObject(NewProgram("L", "ws1", ""));
  other->GetUnloadList().push_back("U");
  other->GetStartModulesList().push_back("M");
  other->GetStopModulesList().push_back("N");
  EXPECT_TRUE(other->GetAllLoaderCommandProgramNames().empty());
}

TEST(ManagerCommand, ListsRefuseWhatCannotBeReadBack) {
  Ptr<Command> command(new Command());
  command->GetLoadList().AddObject(NewProgram("Prog", "ws1", ""));
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstMessage([&] { command->GetLoadList().AddObject(NewProgram("PROG", "ws1", "")); }),
            "Duplicate object: 'PROG' at line 0 in file ");
  EXPECT_EQ(command->GetLoadList().GetSize(), 1u);

  command->GetStopModulesList() = {"M", ""};
  EXPECT_EQ(FirstMessage([&] { command->XmlWriteToBuffer(false, ""); }),
            "can't write required attribute");
}

TEST(ManagerCommand, CopiesShareProgramsAndCopyNames) {
  Ptr<Command> command(new Command());
  command->SetWorkspaceName("ws1");
  command->GetRegisterList().AddObject(NewProgram("P", "ws1", ""));
  command->GetStartProgramsList().push_back("P");
  Ptr<Command> copy(new Command(*command));
  EXPECT_EQ(copy->GetWorkspaceName(), "ws1");
  EXPECT_EQ(copy->GetRegisterList().GetObjectByPos(0).Get(), command->GetRegisterList().GetObjectByPos(0).Get());
  copy->GetStartProgramsList().push_back("Q");
  copy->GetRegisterList().AddObject(NewProgram("Q", "ws1", ""));
  EXPECT_EQ(command->GetStartProgramsList(), (Names{"P"}));
  EXPECT_EQ(command->GetRegisterList().GetSize(), 1u);
}

TEST(ManagerMultiCommand, AddCommandRenamesAndHoldsTheSameCommand) {
  Ptr<MultiCommand> multi(new MultiCommand());
  EXPECT_TRUE(multi->IsEmpty());
  EXPECT_EQ(multi->XmlWriteToBuffer(false, ""), "<CpxMultiCommand xmlns=\"" + kCpx + "\"/>");
  Ptr<Command> command(new Command());
  command->SetWorkspaceName("old");
  multi->AddCommand("ws2", PtrView<Command>(command));
  EXPECT_FALSE(multi->IsEmpty());
  EXPECT_EQ(command->GetWorkspaceName(), "ws2");
  EXPECT_EQ(multi->GetCommandsList().GetObjectByPos(0).Get(), command.Get());

  Ptr<MultiCommand> back(new MultiCommand());
  back->XmlReadFromBuffer(multi->XmlWriteToBuffer(false, ""), "m.xml");
  ASSERT_EQ(back->GetCommandsList().GetSize(), 1u);
  EXPECT_EQ(back->GetCommandsList().GetObjectByPos(0)->GetWorkspaceName(), "ws2");
  EXPECT_FALSE(back->GetCommandsList().GetObjectByPos(0)->HasParent());
}

}  // namespace
