// The program: construction, information entries, lookups, names, writer
// options, copies (member-wise and deep), the directory, validation chains and
// status reports. Round trips of documents and their reading failures are
// golden cases (golden/program/).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_clock.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"

namespace {

using namespace qz_cpx_test;
using qz::Ptr;
using qz::PtrView;
using qz::ValueType;

const std::string kNs = qz::GetCpxNamespaceUri();

Ptr<Program> Read(const std::string& text) {
  Ptr<Program> program(new Program());
  program->XmlReadFromBuffer(text, "p.zqx");
  return program;
}

TEST(Program, NewProgramWritesItsNameAlone) {
  const int64_t before = qz::QZ_Now();
  Ptr<Program> program(new Program("P"));
  EXPECT_GE(program->GetCreationTime(), before);
  EXPECT_EQ(program->GetPlaybackRate(), 1.0);
  ASSERT_TRUE(program->GetDirectory().Get() != nullptr);
  EXPECT_TRUE(program->GetDirectory()->IsEmpty());
  EXPECT_FALSE(program->HasParent());
  EXPECT_EQ(program->XmlWriteToBuffer(false, "out"),
            "<Program xmlns=\"" + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\"/>");

  program->SetPlaybackRate(2.5);
  Ptr<Program> back = Read(program->XmlWriteToBuffer(false, "out"));
  EXPECT_EQ(back->GetName(), "P");
  EXPECT_EQ(back->GetPlaybackRate(), 2.5);
  EXPECT_EQ(back->GetConstModules().GetSize(), 0u);
}

TEST(Program, InformationEntries) {
  Ptr<Program> program(new Program("P"));
  program->SetWorkspaceName("ws1");
  program->SetCplName("top");
  program->SetCplFile("top.zql");
  program->SetCpxFile("top.zqx");
  program->SetVersionString("5.1");
  EXPECT_EQ(program->GetWorkspaceName(), "ws1");
  EXPECT_EQ(program->GetCplName(), "top");
  EXPECT_EQ(program->GetCplFile(), "top.zql");
  EXPECT_EQ(program->GetCpxFile(), "top.zqx");
  EXPECT_EQ(program->GetVersionString(), "5.1");
  EXPECT_EQ(program->GetCompilerInfo().size(), 5u);

  // The default object itself comes back for an absent key.
  const ValueType fallback = Text("none");
  EXPECT_EQ(&program->GetCompilerInfo("workspace", fallback), &fallback);
  EXPECT_EQ(program->GetCompilerInfo("Workspace", fallback).GetString(), "ws1");
  ValueType found = Text("kept");
  EXPECT_FALSE(program->FindCompilerInfo("WORKSPACE", found));
  EXPECT_EQ(found.GetString(), "kept");
  EXPECT_TRUE(program->FindCompilerInfo("ZqlName", found));
  EXPECT_EQ(found.GetString(), "top");

  program->DelCompilerInfo("absent");
  EXPECT_EQ(program->GetCompilerInfo().size(), 5u);
  program->DelCompilerInfo("ZqlFile");
  EXPECT_EQ(program->GetCompilerInfo().size(), 4u);
  EXPECT_EQ(program->GetCplFile(), "");

  program->SetLoaderInfo("Loader", Text("x"));
  EXPECT_TRUE(program->FindLoaderInfo("Loader", found));
  EXPECT_FALSE(program->FindCompilerInfo("Loader", found));
  program->DelLoaderInfo("Loader");
  EXPECT_TRUE(program->GetLoaderInfo().empty());
}

TEST(Program, LoadSavedStateIsTrueUnlessTheEntrySaysOtherwise) {
  Ptr<Program> program(new Program("P"));
  EXPECT_TRUE(program->IsLoadSavedState());
  program->SetLoadSavedState(false);
  EXPECT_FALSE(program->IsLoadSavedState());
  EXPECT_EQ(program->GetLoaderInfo("IsLoadSavedState", ValueType()).GetString(), "false");
  program->SetLoadSavedState(true);
  EXPECT_TRUE(program->IsLoadSavedState());

  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"", true}, {"no", false}, {" Yes ", true}, {"0", false}};
  for (const Case& c : cases) {
    program->SetLoaderInfo("IsLoadSavedState", Text(c.text));
    EXPECT_EQ(program->IsLoadSavedState(), c.expected) << c.text;
  }
  program->SetLoaderInfo("IsLoadSavedState", Text("maybe"));
  qz::ExceptionType e = qz_test::Thrown([&] { program->IsLoadSavedState(); });
  EXPECT_NE(std::string(e.what()).find("maybe"), std::string::npos) << e.what();
}

TEST(Program, DescriptorsIgnoreCaseModulesDoNot) {
  SmallPlan plan;
  EXPECT_EQ(plan.program->FindTupleDescriptor("SCHEMA1").Get(), plan.descriptor.Get());
  EXPECT_EQ(plan.adapter->FindTupleDescriptor("schema1").Get(), plan.descriptor.Get());
  EXPECT_EQ(plan.program->FindModule("M").Get(), static_cast<Module*>(plan.adapter.Get()));
  EXPECT_EQ(plan.program->FindModule("m").Get(), nullptr);
  qz::ExceptionType e = qz_test::Thrown([&] { plan.program->GetModule("m"); });
  EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "m");

  // "m" is another module; a second "M" is not.
  Ptr<Module> lower(new Adapter("m", plan.program.Get(), Adapter::GetAdapterXsiType()));
  plan.program->AddModule(PtrView<Module>(lower.Get()));
  EXPECT_EQ(plan.program->GetModule("m").Get(), lower.Get());
  Ptr<Module> again(new Adapter("M", plan.program.Get(), Adapter::GetAdapterXsiType()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->AddModule(PtrView<Module>(again.Get())); })),
            "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(plan.program->GetConstModules().GetSize(), 2u);

  plan.program->RemoveModule("m");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->RemoveModule("m"); })), "can't find named object");
  plan.program->RemoveAllModules();
  EXPECT_EQ(plan.program->GetConstModules().GetSize(), 0u);
  EXPECT_EQ(plan.program->FindModule("M").Get(), nullptr);
}

TEST(Program, FullNamesFollowTheParentLinks) {
  SmallPlan plan;
  EXPECT_EQ(plan.program->GetFullName(), "ws1/P");
  EXPECT_EQ(plan.program->GetFullPath(), "/Program/ws1/P");
  EXPECT_EQ(plan.adapter->GetFullName(), "ws1/P/M");
  EXPECT_EQ(plan.adapter->GetFullPath(), "/Module/ws1/P/M");
  EXPECT_EQ(plan.stream->GetStreamHttpPath(), "/Stream/ws1/P/M/S");
  EXPECT_EQ(plan.connection->GetFullName(), "ws1/P/M/S/in1");
  plan.program->SetPlaybackRate(4);
  EXPECT_EQ(plan.stream->GetPlaybackRate(), 4);

  // Without the program, nothing below it can be named; the lookups give
  // nothing instead of failing.
  Ptr<Adapter> orphan(new Adapter("O", qz::Alias<Program>(), Adapter::GetAdapterXsiType()));
  Ptr<Stream> stream(new Stream("S", orphan.Get()));
  Ptr<Connection> connection(new Connection("c", stream.Get()));
  for (auto call : std::vector<std::function<void()>>{[&] { orphan->GetFullName(); },
                                                      [&] { orphan->GetPlaybackRate(); },
                                                      [&] { stream->GetStreamHttpPath(); },
                                                      [&] { connection->GetFullName(); }}) {
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown(call)), "parent object is not set");
  }
  EXPECT_EQ(orphan->FindTupleDescriptor("Schema1").Get(), nullptr);

  // Links empty once the program is gone.
  Ptr<Module> module(plan.adapter);
  plan.program = Ptr<Program>();
  EXPECT_FALSE(module->HasParent());
}

TEST(Program, WriterOptionsLeaveOutLoaderInformationAndModules) {
  SmallPlan plan;
  plan.program->SetLoadSavedState(false);
  const std::string all = WrittenWith(*plan.program, {});
  EXPECT_NE(all.find("<LoaderInfo>"), std::string::npos);
  EXPECT_NE(all.find("<Modules>"), std::string::npos);
  const std::string noLoader = WrittenWith(*plan.program, {"CpxProgramFormatNoLoaderInfo"});
  EXPECT_EQ(noLoader.find("<LoaderInfo>"), std::string::npos);
  EXPECT_NE(noLoader.find("<Modules>"), std::string::npos);
  const std::string noModules = WrittenWith(*plan.program, {"CpxProgramFormatNoModuleInfo"});
  EXPECT_NE(noModules.find("<LoaderInfo>"), std::string::npos);
  EXPECT_EQ(noModules.find("<Modules>"), std::string::npos);
  EXPECT_NE(noModules.find("<CompilerInfo>"), std::string::npos);
  EXPECT_NE(noModules.find("<TupleDescriptors>"), std::string::npos);
}

// Every plan object reachable from the program.
std::vector<const void*> Objects(const Program& program) {
  std::vector<const void*> objects{&program, program.GetDirectory().Get()};
  for (unsigned int i = 0; i < program.GetConstTupleDescriptors().GetSize(); ++i) {
    objects.push_back(program.GetConstTupleDescriptors().GetObjectByPos(i).Get());
  }
  for (unsigned int i = 0; i < program.GetConstModules().GetSize(); ++i) {
    const Module& module = *program.GetConstModules().GetObjectByPos(i);
    objects.push_back(&module);
    for (unsigned int j = 0; j < module.GetConstStreams().GetSize(); ++j) {
      const Stream& stream = *module.GetConstStreams().GetObjectByPos(j);
      objects.push_back(&stream);
      objects.push_back(stream.GetTupleDescriptor().Get());
      for (unsigned int k = 0; k < stream.GetConstStreamConnections().GetSize(); ++k) {
        objects.push_back(stream.GetConstStreamConnections().GetObjectByPos(k).Get());
      }
    }
  }
  return objects;
}

TEST(Program, CopySharesNothing) {
  SmallPlan plan;
  plan.program->SetLoadSavedState(false);
  plan.program->SetPlaybackRate(0.5);
  plan.program->GetDirectory()->Add("Section", "a", "b");
  plan.adapter->SetConfigParam("Host", Text("alpha"));
  plan.adapter->SetNumberOfInstances(3);
  plan.stream->SetMaxDelay(7);
  plan.connection->SetConnectionType(Connection::Type_Slave);
  Ptr<Program> holder(new Program("holder"));
  Ptr<Program> child(new Program(*plan.program));
  child->SetParent(qz::Alias<qz::AliasTarget>(holder.Get()));

  Ptr<Program> copy = child->Copy(true, true);
  EXPECT_FALSE(copy->HasParent());
  EXPECT_EQ(copy->GetName(), "P");
  EXPECT_EQ(copy->GetPlaybackRate(), 0.5);
  EXPECT_EQ(copy->GetCompilerInfo(), plan.program->GetCompilerInfo());
  EXPECT_EQ(copy->GetLoaderInfo(), plan.program->GetLoaderInfo());
  EXPECT_EQ(copy->XmlWriteToBuffer(false, "out"), plan.program->XmlWriteToBuffer(false, "out"));
  const std::vector<const void*> source = Objects(*plan.program);
  const std::vector<const void*> copied = Objects(*copy);
  ASSERT_EQ(copied.size(), source.size());
  for (const void* object : copied) {
    EXPECT_EQ(std::find(source.begin(), source.end(), object), source.end());
  }
  PtrView<Module> module = copy->GetModule("M");
  EXPECT_EQ(module->GetParent(), copy.Get());
  EXPECT_EQ(module->GetStream("s")->GetTupleDescriptor().Get(), copy->FindTupleDescriptor("Schema1").Get());
  EXPECT_TRUE(dynamic_cast<Adapter*>(module.Get()) != nullptr);
}

TEST(Program, CopyWithoutModulesAndLoaderInformation) {
  SmallPlan plan;
  plan.program->SetLoadSavedState(false);
  plan.program->GetDirectory()->Add("Section", "a", "b");
  Ptr<Program> copy = plan.program->Copy(false, false);
  EXPECT_EQ(copy->GetConstModules().GetSize(), 0u);
  EXPECT_TRUE(copy->GetLoaderInfo().empty());
  EXPECT_EQ(copy->GetWorkspaceName(), "ws1");
  EXPECT_EQ(copy->GetConstTupleDescriptors().GetSize(), 1u);
  ASSERT_TRUE(copy->GetDirectory()->Has("Section", "a"));

  copy->SetWorkspaceName("ws2");
  copy->GetDirectory()->Clear();
  EXPECT_EQ(plan.program->GetWorkspaceName(), "ws1");
  EXPECT_TRUE(plan.program->GetDirectory()->Has("Section", "a"));
  EXPECT_EQ(plan.program->GetConstModules().GetSize(), 1u);

  // A program that cannot be written cannot be copied.
  Ptr<Program> unnamed(new Program());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { unnamed->Copy(true, true); })),
            "can't write required attribute");
}

TEST(Program, MemberwiseCopiesShareTheirParts) {
  SmallPlan plan;
  Ptr<Program> copy(new Program(*plan.program));
  EXPECT_EQ(copy->GetDirectory().Get(), plan.program->GetDirectory().Get());
  EXPECT_EQ(copy->FindTupleDescriptor("Schema1").Get(), plan.descriptor.Get());
  EXPECT_EQ(copy->GetCreationTime(), plan.program->GetCreationTime());
  copy->RemoveModule("M");
  EXPECT_EQ(plan.program->FindModule("M").Get(), static_cast<Module*>(plan.adapter.Get()));
  EXPECT_EQ(plan.adapter->GetParent(), plan.program.Get());

  Ptr<Program> other(new Program("Q"));
  other->SetTupleDescriptors(plan.program->GetConstTupleDescriptors());
  EXPECT_EQ(other->FindTupleDescriptor("schema1").Get(), plan.descriptor.Get());
}

TEST(Program, WithoutDirectoryItWritesNoneAndReadingMakesOne) {
  SmallPlan plan;
  plan.program->SetDirectory(PtrView<qz::CplCpxDirectory>());
  EXPECT_EQ(plan.program->GetDirectory().Get(), nullptr);
  const std::string text = plan.program->XmlWriteToBuffer(false, "out");
  EXPECT_EQ(text.find("Directory"), std::string::npos);
  EXPECT_EQ(Read(text)->XmlWriteToBuffer(false, "out"), text);

  Ptr<Program> empty(new Program("P"));
  empty->SetDirectory(PtrView<qz::CplCpxDirectory>());
  empty->XmlReadFromBuffer("<Program xmlns=\"" + kNs + "\" Name=\"P\"><Directory><Section Name=\"s\">" +
                               "<Value Name=\"a\">b</Value></Section></Directory></Program>",
                           "p.zqx");
  ASSERT_TRUE(empty->GetDirectory().Get() != nullptr);
  EXPECT_TRUE(empty->GetDirectory()->Has("s", "a"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->EnsureValid(); })),
            "{ObjectType} is not specified.");
}

TEST(Program, ValidationReportsFromTheInsideOut) {
  SmallPlan plan;
  plan.program->EnsureValid();
  plan.program->SetPlaybackRate(0.001);
  plan.program->EnsureValid();

  struct Case {
    double rate;
    const char* text;
  } rates[] = {{0, "0.000000"},
               {-1, "-1.000000"},
               {std::numeric_limits<double>::quiet_NaN(), "1.#IND00"},
               {std::numeric_limits<double>::infinity(), "1.#INF00"}};
  for (const Case& c : rates) {
    plan.program->SetPlaybackRate(c.rate);
    qz::ExceptionType e = qz_test::Thrown([&] { plan.program->EnsureValid(); });
    EXPECT_EQ(Messages(e), (std::vector<std::string>{std::string("'") + c.text +
                                                         "' is not a valid accelerated playback rate. The value must "
                                                         "be greater than zero.",
                                                     "Program 'ws1/P' is not valid."}));
  }
  plan.program->SetPlaybackRate(1);

  // A stream without descriptor: every level adds its message.
  plan.stream->SetTupleDescriptor(PtrView<const Descriptor>());
  qz::ExceptionType e = qz_test::Thrown([&] { plan.program->EnsureValid(); });
  EXPECT_EQ(Messages(e), (std::vector<std::string>{"Tuple Descriptor is not specified.",
                                                   "Module Stream '/Stream/ws1/P/M/S' is not valid.",
                                                   "Module 'ws1/P/M' is not valid.", "Adapter 'ws1/P/M' is not valid.",
                                                   "Program 'ws1/P' is not valid."}));

  // Outside a program the stream's message cannot be made.
  Ptr<Stream> lone(new Stream("S"));
  EXPECT_EQ(Messages(qz_test::Thrown([&] { lone->EnsureValid(); })),
            (std::vector<std::string>{"parent object is not set"}));
}

TEST(Program, StatusReportsTheProgramItsModulesAndTheirTypes) {
  SmallPlan plan;
  plan.program->SetVersionString("5.1");
  plan.program->SetLoadSavedState(false);
  Ptr<qz::StatusInfo> status(new qz::StatusInfo());
  plan.program->GetStatusInfo(PtrView<qz::StatusInfo>(status.Get()), false);
  EXPECT_EQ(status->GetValue("ZqlApplicationInfo", "ws1/P", "", "VersionString", "none"), "5.1");
  EXPECT_EQ(status->GetValue("ZqlApplicationInfo", "ws1/P", "", "IsLoadSavedState", "none"), "false");
  EXPECT_EQ(status->GetValue("ZqlCompilerInfo", "ws1/P", "", "Workspace", "none"), "ws1");
  EXPECT_FALSE(status->HasGroup("ZqxModuleInfo"));

  plan.program->GetStatusInfo(PtrView<qz::StatusInfo>(status.Get()), true);
  EXPECT_EQ(status->GetValue("ZqxModuleInfo", "ws1/P/M", "", "ModuleType", "none"), "AdapterType");
}

TEST(Program, WritingRefusesWhatWouldNotReadBack) {
  struct Case {
    const char* name;
    std::function<void(SmallPlan&)> change;
    const char* failure;
  } cases[] = {
      {"program name", [](SmallPlan& p) { p.program->SetName("a b"); }, "malformed name"},
      {"empty program name", [](SmallPlan& p) { p.program->SetName(""); }, "can't write required attribute"},
      {"module name", [](SmallPlan& p) { p.adapter->SetName("2nd"); }, "malformed name"},
      {"stream name", [](SmallPlan& p) { p.stream->SetName("a b"); }, "malformed name"},
      {"connection name", [](SmallPlan& p) { p.connection->SetName("1c"); }, "malformed name"},
      {"empty URI", [](SmallPlan& p) { p.connection->SetConnectionURI(""); }, "can't write required attribute"},
      {"URI", [](SmallPlan& p) { p.connection->SetConnectionURI("a\x01"); },
       "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"},
      {"direction", [](SmallPlan& p) { p.connection->SetConnectionDirection(Connection::ConnectionDirection(2)); },
       "can't write required attribute"},
      {"connection type", [](SmallPlan& p) { p.connection->SetConnectionType(Connection::ConnectionType(7)); },
       "can't write required attribute"},
      {"no descriptor", [](SmallPlan& p) { p.stream->SetTupleDescriptor(PtrView<const Descriptor>()); },
       "stream tuple descriptor is not set"},
      {"descriptor not in the program",
       [](SmallPlan& p) { p.program->GetTupleDescriptors().RemoveObjectByName("Schema1"); },
       "can't find tuple descriptor"},
      {"empty adapter type", [](SmallPlan& p) { p.adapter->SetAdapterType(""); }, "can't write required attribute"},
      {"adapter type", [](SmallPlan& p) { p.adapter->SetAdapterType("a\x7f\xff"); },
       "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"},
      {"parameter name", [](SmallPlan& p) { p.adapter->SetConfigParam("", Text("v")); },
       "can't write required attribute"},
      {"parameter value", [](SmallPlan& p) { p.adapter->SetConfigParam("k", Text("\x02")); },
       "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"},
      {"information key", [](SmallPlan& p) { p.program->SetCompilerInfo("", Text("v")); },
       "can't write required attribute"},
      {"information value", [](SmallPlan& p) { p.program->SetLoaderInfo("k", Text("a\x1b")); },
       "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"},
  };
  for (const Case& c : cases) {
    SmallPlan plan;
    c.change(plan);
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->XmlWriteToBuffer(false, "out"); })), c.failure)
        << c.name;
  }

  // A module without type, or whose type has no namespace.
  SmallPlan plan;
  Ptr<Module> untyped(new Module("U", plan.program.Get()));
  EXPECT_EQ(qz_test::FirstValue(qz_test::Thrown([&] { untyped->XmlWriteToBuffer(false, "out"); }), "part"),
            "local name");
  Ptr<Module> local(new Module("L", plan.program.Get(), qz::XmlQName("AdapterType", "", "")));
  EXPECT_EQ(qz_test::FirstValue(qz_test::Thrown([&] { local->XmlWriteToBuffer(false, "out"); }), "part"),
            "namespace");
}

TEST(Program, TextsRoundTrip) {
  SmallPlan plan;
  plan.connection->SetConnectionURI("a\tb\nc\r d&<\"'>");
  plan.adapter->SetAdapterType(" x\ty ");
  plan.adapter->SetConfigParam("a<b", Text("\n"));
  plan.program->SetCompilerInfo("k&", Text(" \t"));
  Ptr<Program> back = Read(plan.program->XmlWriteToBuffer(true, "out"));
  PtrView<Module> module = back->GetModule("M");
  const Adapter* adapter = dynamic_cast<const Adapter*>(module.Get());
  ASSERT_TRUE(adapter != nullptr);
  EXPECT_EQ(adapter->GetAdapterType(), " x\ty ");
  ValueType value;
  ASSERT_TRUE(adapter->GetConfigParam("A<B", value));
  EXPECT_EQ(value.GetString(), "\n");
  EXPECT_EQ(module->GetStream("S")->GetConstStreamConnections().GetObjectByName("IN1")->GetConnectionURI(),
            "a\tb\nc\r d&<\"'>");
  EXPECT_EQ(back->GetCompilerInfo("k&", ValueType()).GetString(), " \t");
}

}  // namespace
