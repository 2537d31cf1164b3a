// Modules, adapters, streams and connections in memory: the module factory,
// the name rule, the adapter's parameters and its one stream, copies, and
// reading a connection outside a plan. Documents: golden/program/.
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx/cpx_test_util.h"

namespace {

using namespace qz_cpx_test;
using qz::Ptr;
using qz::PtrView;
using qz::ValueType;

TEST(ModuleFactory, MakesAdaptersOfBothTypesAndNothingElse) {
  Ptr<Program> program(new Program("P"));
  for (const qz::XmlQName& type : {Adapter::GetAdapterXsiType(), Adapter::GetJavaAdapterXsiType()}) {
    Ptr<Module> module = Module::CreateFromFactory("A", program.Get(), type);
    ASSERT_TRUE(dynamic_cast<Adapter*>(module.Get()) != nullptr) << type.ToString();
    EXPECT_EQ(module->GetXsiType(), type);
    EXPECT_EQ(module->GetName(), "A");
    EXPECT_EQ(module->GetParent(), program.Get());
  }
  EXPECT_EQ(Adapter::GetAdapterXsiType(), qz::GetCpxAdapterXsiType());
  EXPECT_EQ(Adapter::GetJavaAdapterXsiType().GetLocalName(), "JavaAdapterType");

  for (const qz::XmlQName& type : {qz::XmlQName("AdapterType", "urn:other", ""),
                                   qz::XmlQName("Module", qz::GetCpxNamespaceUri(), ""), qz::XmlQName()}) {
    qz::ExceptionType e = qz_test::Thrown([&] { Module::CreateFromFactory("A", program.Get(), type); });
    EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
    EXPECT_EQ(qz_test::FirstValue(e, "local_name"), type.GetLocalName());
  }
}

TEST(ModuleNames, FollowTheirOwnRuleWhateverTheLocale) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"", true},      {"M", true},      {"_2nd", true},  {"~m", true},   {":x", true},
               {"a:b-c.d", true}, {"a~b", true},  {"2nd", false},  {"-a", false},  {".a", false},
               {"a b", false},  {"a/b", false},  {"\xc3\xa9t\xc3\xa9", false}, {"a\xe9", false}};
  for (const Case& c : cases) EXPECT_EQ(qz::CpxNameTraits::IsNameValid(c.name), c.valid) << c.name;
  EXPECT_TRUE(qz::CpxNameTraits::NameLess("Mod", "mod"));
  EXPECT_FALSE(qz::CpxNameTraits::NameLess("mod", "Mod"));
}

TEST(Module, DefaultsAndCopies) {
  SmallPlan plan;
  Ptr<Module> bare(new Module());
  EXPECT_EQ(bare->GetName(), "");
  EXPECT_FALSE(bare->HasParent());
  EXPECT_EQ(bare->GetNumberOfInstances(), 1u);
  EXPECT_FALSE(bare->GetAutoRestartOnFailure());
  EXPECT_FALSE(bare->IsPersistent());
  EXPECT_TRUE(bare->CanProvideStatusInfo());

  plan.adapter->SetNumberOfInstances(3);
  plan.adapter->SetAutoRestartOnFailure(true);
  qz::PersistenceParams persistence;
  persistence.SetPersistent(true);
  plan.adapter->SetPersistenceParams(persistence);
  plan.adapter->SetConfigParam("Host", Text("alpha"));
  Ptr<Adapter> copy(new Adapter(*plan.adapter));
  EXPECT_EQ(copy->GetXsiType(), Adapter::GetAdapterXsiType());
  EXPECT_EQ(copy->GetParent(), plan.program.Get());
  EXPECT_EQ(copy->GetNumberOfInstances(), 3u);
  EXPECT_TRUE(copy->GetAutoRestartOnFailure());
  EXPECT_TRUE(copy->IsPersistent());
  EXPECT_EQ(copy->GetAdapterType(), "csv");
  EXPECT_EQ(copy->GetModuleStream().Get(), plan.stream.Get());
  EXPECT_EQ(plan.stream->GetParent(), static_cast<Module*>(plan.adapter.Get()));
  copy->SetConfigParam("host", Text("beta"));
  ValueType value;
  ASSERT_TRUE(plan.adapter->GetConfigParam("HOST", value));
  EXPECT_EQ(value.GetString(), "alpha");
  EXPECT_EQ(plan.program->GetConstModules().GetSize(), 1u);

  // A copied stream shares its connections; its list is its own.
  Ptr<Stream> stream(new Stream(*plan.stream));
  EXPECT_EQ(stream->GetTupleDescriptor().Get(), plan.descriptor.Get());
  stream->GetStreamConnections().RemoveObjectByName("IN1");
  EXPECT_EQ(plan.stream->GetConstStreamConnections().GetSize(), 1u);
  EXPECT_EQ(plan.connection->GetParent(), plan.stream.Get());
}

TEST(Adapter, ParametersIgnoreCaseAndKeepTheirFirstSpelling) {
  SmallPlan plan;
  plan.adapter->SetConfigParam("Host", Text("alpha"));
  plan.adapter->SetConfigParam("HOST", Text("beta"));
  const Adapter::ConfigParams params = plan.adapter->GetConfigParams();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params.begin()->first, "Host");
  EXPECT_EQ(params.begin()->second.GetString(), "beta");
  ValueType value = Text("untouched");
  EXPECT_FALSE(plan.adapter->GetConfigParam("Port", value));
  EXPECT_EQ(value.GetString(), "untouched");
  EXPECT_TRUE(plan.adapter->GetConfigParam("host", value));
  EXPECT_EQ(value.GetString(), "beta");

  // Reading adds to the parameters held.
  plan.adapter->SetConfigParam("Kept", Text("1"));
  Ptr<Program> back(new Program());
  back->XmlReadFromBuffer(plan.program->XmlWriteToBuffer(false, "out"), "p.zqx");
  const Adapter* read = dynamic_cast<const Adapter*>(back->GetModule("M").Get());
  ASSERT_TRUE(read != nullptr);
  EXPECT_EQ(read->GetConfigParams().size(), 2u);
}

TEST(Adapter, HasExactlyOneStreamAndAType) {
  SmallPlan plan;
  EXPECT_EQ(plan.adapter->GetTupleDescriptor().Get(), plan.descriptor.Get());
  plan.adapter->EnsureValid();

  plan.adapter->SetAdapterType("");
  EXPECT_EQ(Messages(qz_test::Thrown([&] { plan.adapter->EnsureValid(); })),
            (std::vector<std::string>{"Adapter type is not specified.", "Adapter 'ws1/P/M' is not valid."}));

  // No stream, or two: the stream message, also when the type is missing.
  for (int streams : {0, 2}) {
    SmallPlan other;
    other.adapter->SetAdapterType("");
    if (streams == 0) {
      other.adapter->GetStreams().RemoveAllObjects();
    } else {
      Ptr<Stream> second(new Stream("T", other.adapter.Get()));
      second->SetTupleDescriptor(PtrView<const Descriptor>(other.descriptor.Get()));
      other.adapter->GetStreams().AddObject(second);
    }
    EXPECT_EQ(Messages(qz_test::Thrown([&] { other.adapter->EnsureValid(); })),
              (std::vector<std::string>{"Exactly one stream is required for an adapter.",
                                        "Adapter 'ws1/P/M' is not valid."}));
    for (auto call : {std::function<void()>([&] { other.adapter->GetModuleStream(); }),
                      std::function<void()>([&] { other.adapter->GetTupleDescriptor(); })}) {
      qz::ExceptionType e = qz_test::Thrown(call);
      EXPECT_EQ(qz_test::FirstText(e), "adapter must have exactly one stream");
      EXPECT_EQ(qz_test::FirstValue(e, "name"), "M");
    }
  }
}

TEST(Connection, DefaultsAndReadingOutsideAPlan) {
  Ptr<Stream> stream(new Stream("S"));
  Ptr<Connection> connection(new Connection("c", stream.Get()));
  EXPECT_EQ(connection->GetConnectionURI(), "");
  EXPECT_EQ(connection->GetConnectionDirection(), Connection::Direction_Input);
  EXPECT_EQ(connection->GetConnectionType(), Connection::Type_Master);
  Ptr<qz::StatusInfo> status(new qz::StatusInfo());
  connection->GetStatusInfo(PtrView<qz::StatusInfo>(status.Get()), true);
  EXPECT_TRUE(status->IsEmpty());

  const std::string ns = qz::GetCpxNamespaceUri();
  connection->XmlReadFromBuffer("<Connection xmlns=\"" + ns + "\" Name=\"c\" URI=\"u\" Direction=\"Output\"/>", "c");
  EXPECT_EQ(connection->GetConnectionDirection(), Connection::Direction_Output);
  EXPECT_EQ(connection->XmlWriteToBuffer(false, "out"),
            "<Connection xmlns=\"" + ns + "\" Name=\"c\" URI=\"u\" Direction=\"Output\" Type=\"Master\"/>");

  // The message of a bad value names the connection, which needs the plan.
  qz::ExceptionType e = qz_test::Thrown([&] {
    connection->XmlReadFromBuffer(
        "<Connection xmlns=\"" + ns + "\" Name=\"c\" URI=\"v\" Direction=\"Input\" Type=\"slave\"/>", "c");
  });
  EXPECT_EQ(qz_test::FirstText(e), "parent object is not set");
  EXPECT_EQ(connection->GetConnectionURI(), "v");
  EXPECT_EQ(connection->GetConnectionDirection(), Connection::Direction_Input);

  SmallPlan plan;
  e = qz_test::Thrown([&] {
    plan.connection->XmlReadFromBuffer(
        "<Connection xmlns=\"" + ns + "\" Name=\"in1\" URI=\"v\" Direction=\"Input\" Type=\"slave\"/>", "c");
  });
  EXPECT_EQ(qz_test::FirstText(e), "unknown attribute value");
  EXPECT_EQ(qz_test::FirstValue(e, "stream"), "ws1/P/M/S/in1");
  EXPECT_EQ(qz_test::FirstValue(e, "attribute_name"), "Type");
  EXPECT_EQ(qz_test::FirstValue(e, "attribute_value"), "slave");
}

TEST(Stream, DefaultsAndFlags) {
  SmallPlan plan;
  Ptr<Stream> stream(new Stream("T", plan.adapter.Get()));
  EXPECT_FALSE(stream->IsReliable());
  EXPECT_FALSE(stream->IsSetServerTimestamp());
  EXPECT_FALSE(stream->IsOutOfOrder());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { stream->GetTupleDescriptor(); })),
            "stream tuple descriptor is not set");
  stream->SetOutOfOrderDelay(-5);
  EXPECT_FALSE(stream->IsOutOfOrder());
  stream->SetOutOfOrderDelay(1);
  EXPECT_TRUE(stream->IsOutOfOrder());
  qz::ReliabilityParams reliability;
  reliability.SetReliable(true);
  stream->SetReliabilityParams(reliability);
  EXPECT_TRUE(stream->IsReliable());

  // Two connections whose names differ in case cannot share a stream.
  Ptr<Connection> upper(new Connection("IN1", plan.stream.Get()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.stream->GetStreamConnections().AddObject(upper); })),
            "Duplicate object: '{name}' at line {line} in file {file}");
}

}  // namespace
