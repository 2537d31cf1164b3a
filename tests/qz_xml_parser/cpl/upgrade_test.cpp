// CplDefineModule::Upgrade in memory: which local streams move where, what
// they carry along, and a failed upgrade.
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;

template <class L>
std::string Names(const L& list) {
  std::string names;
  for (unsigned int i = 0; i < list.GetSize(); ++i) names += (i == 0 ? "" : " ") + list.GetObjectByPos(i)->GetName();
  return names;
}

// Adapters "a1" (feeds "toAdapter" and "Both", fills "feed" and "both") and
// the disabled "a2" (fills "lateOut"); a loaded module fills "viaModule".
const std::string kLoads =
    "<LoadModules><LoadModule Name=\"lm\" ExternalName=\"x.cpl\">"
    "<OutputValues><OutputValue Name=\"o\" Value=\"viaModule\"/></OutputValues></LoadModule></LoadModules>"
    "<LoadAdapters>"
    "<LoadAdapter Name=\"a1\" AdapterType=\"csv\">"
    "<InputValues><InputValue Name=\"i\" Value=\"toAdapter\"/><InputValue Name=\"j\" Value=\"Both\"/></InputValues>"
    "<OutputValues><OutputValue Name=\"o\" Value=\"feed\"/><OutputValue Name=\"p\" Value=\"both\"/></OutputValues>"
    "</LoadAdapter>"
    "<LoadAdapter Name=\"a2\" Enabled=\"false\" AdapterType=\"csv\">"
    "<OutputValues><OutputValue Name=\"o\" Value=\"lateOut\"/></OutputValues></LoadAdapter>"
    "</LoadAdapters>";

TEST(ModuleUpgrade, MovesAdapterAndExternalStreamsIntoTheInterface) {
  Ptr<Module> module = ReadModule(Sections(
      "<Inputs><Input Name=\"in0\"/></Inputs><Outputs><Output Name=\"out0\"/></Outputs>",
      "<Streams>"
      "<Stream Name=\"ext\" External=\"true\" StreamSchema=\"e.xml\" MaxDelay=\"5\" OutOfOrder=\"true\" "
      "OutOfOrderDelay=\"3\" SetServerTimestamp=\"true\" ReliableFromParent=\"false\" Reliable=\"true\" "
      "ReliableQueueRowCount=\"7\"/>"
      "<Stream Name=\"ext2\" External=\"true\"/>"
      "<Stream Name=\"FEED\" MaxDelay=\"9\"/>"
      "<Stream Name=\"local1\"/>"
      "<Stream Name=\"toAdapter\" StreamSchema=\"t.xml\" ReliableFromParent=\"false\" MaxDelay=\"4\"/>"
      "<Stream Name=\"both\"/>"
      "<Stream Name=\"viaModule\"/>"
      "<Stream Name=\"local2\"/>"
      "<Stream Name=\"lateOut\"/>"
      "</Streams>" +
          kLoads));
  ASSERT_EQ(module->GetCplVersionNumber(), 1u);
  module->Upgrade();

  EXPECT_EQ(module->GetCplVersionNumber(), 2u);
  EXPECT_EQ(Names(module->GetInputStreamsList()), "in0 ext ext2 FEED both lateOut");
  EXPECT_EQ(Names(module->GetOutputStreamsList()), "out0 toAdapter");
  EXPECT_EQ(Names(module->GetLocalStreamsList()), "local1 viaModule local2");

  const auto& inputs = module->GetInputStreamsList();
  const auto& ext = inputs.GetObjectByName("ext");
  EXPECT_EQ(ext->GetStreamSchemaFile(), "e.xml");
  EXPECT_EQ(ext->GetMaxDelay(), 5);
  EXPECT_TRUE(ext->IsOutOfOrder());
  EXPECT_EQ(ext->GetOutOfOrderDelay(), 3);
  EXPECT_TRUE(ext->GetIsSetServerTimestamp());
  EXPECT_FALSE(ext->IsReliableFromParent());
  EXPECT_TRUE(ext->IsReliable());
  EXPECT_EQ(ext->GetReliabilityParams().GetReliableQueueRowCount(), 7u);
  EXPECT_EQ(ext->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  EXPECT_EQ(ext->GetSourceFileLine(), 0u);
  EXPECT_EQ(inputs.GetObjectByName("feed")->GetMaxDelay(), 9);
  EXPECT_EQ(inputs.GetObjectByName("ext2")->GetMaxDelay(), 1000000);

  const auto& toAdapter = module->GetOutputStreamsList().GetObjectByName("toAdapter");
  EXPECT_EQ(toAdapter->GetStreamSchemaFile(), "t.xml");
  EXPECT_FALSE(toAdapter->IsReliableFromParent());
}

TEST(ModuleUpgrade, LeavesOtherVersionsAlone) {
  for (const char* version : {"2", "7"}) {
    Ptr<Module> module = ReadModule(
        ModuleDoc("<Interface/><Body><Streams><Stream Name=\"e\" External=\"true\"/></Streams></Body>",
                  std::string("CplVersion=\"") + version + "\""));
    const std::string before = Written(*module);
    module->Upgrade();
    EXPECT_EQ(Written(*module), before) << version;
  }
  Ptr<Module> nothingMoves = ReadModule(Sections("", "<Streams><Stream Name=\"s\"/></Streams>"));
  nothingMoves->Upgrade();
  EXPECT_EQ(nothingMoves->GetCplVersionNumber(), 2u);
  EXPECT_EQ(Names(nothingMoves->GetLocalStreamsList()), "s");
}

// A name the interface already holds (in any case): the streams before it
// have moved, the failing one and those after stay, the version stays 1.
TEST(ModuleUpgrade, ADuplicateStopsItHalfWay) {
  Ptr<Module> module = ReadModule(
      Sections("<Inputs><Input Name=\"Taken\"/></Inputs>",
               "<Streams><Stream Name=\"first\" External=\"true\"/><Stream Name=\"taken\" External=\"true\"/>"
               "<Stream Name=\"last\" External=\"true\"/></Streams>"));
  EXPECT_EQ(FailureText([&] { module->Upgrade(); }), "Duplicate object: 'taken' at line 0 in file ");
  EXPECT_EQ(module->GetCplVersionNumber(), 1u);
  EXPECT_EQ(Names(module->GetInputStreamsList()), "Taken first");
  EXPECT_EQ(Names(module->GetLocalStreamsList()), "taken last");
}

}  // namespace
