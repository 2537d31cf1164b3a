// Inputs, outputs and local streams: defaults, the delay rules, attribute
// order and what reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;

template <class S>
Ptr<S> ReadBack(const S& stream) {
  return ReadItem<S>(Written(stream));
}

// The out-of-order delay defaults to the max delay just read, for an
// out-of-order stream only; inputs and local streams share the rule.
template <class S>
void CheckDelayDefaults(const char* element) {
  struct Case {
    const char* attributes;
    int64_t maxDelay;
    bool outOfOrder;
    int64_t outOfOrderDelay;
    int64_t readBackDelay;  // after writing and reading again
  };
  const Case cases[] = {
      {"", 1000000, false, 0, 0},
      {"OutOfOrder=\"true\"", 1000000, true, 1000000, 1000000},
      {"OutOfOrder=\"1\" MaxDelay=\"250\"", 250, true, 250, 250},
      {"MaxDelay=\"250\" OutOfOrder=\"on\" OutOfOrderDelay=\"7\"", 250, true, 7, 7},
      // An out-of-order delay of 0 is not written: it comes back as the max delay.
      {"OutOfOrder=\"true\" MaxDelay=\"250\" OutOfOrderDelay=\"0\"", 250, true, 0, 250},
      // Not out of order: the delay is kept in memory but not written.
      {"OutOfOrderDelay=\"40\"", 1000000, false, 40, 0},
      {"MaxDelay=\" 0 \"", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(element) + " " + c.attributes);
    Ptr<S> stream = ReadItem<S>(Element(element, std::string("Name=\"s\" ") + c.attributes));
    EXPECT_EQ(stream->GetMaxDelay(), c.maxDelay);
    EXPECT_EQ(stream->IsOutOfOrder(), c.outOfOrder);
    EXPECT_EQ(stream->GetOutOfOrderDelay(), c.outOfOrderDelay);
    Ptr<S> again = ReadBack(*stream);
    EXPECT_EQ(again->GetMaxDelay(), c.maxDelay);
    EXPECT_EQ(again->GetOutOfOrderDelay(), c.readBackDelay);
  }
}

TEST(StreamDelays, OutOfOrderDelayDefaultsToTheMaxDelayJustRead) {
  CheckDelayDefaults<Input>("Input");
  CheckDelayDefaults<Stream>("Stream");
}

TEST(StreamDelays, NegativeDelaysTravelAsTheirUnsignedBits) {
  Ptr<Input> input(new Input("i", qz::Alias<qz::AliasTarget>()));
  input->SetMaxDelay(-1);
  input->SetOutOfOrder(true);
  input->SetOutOfOrderDelay(-2);
  const std::string text = Written(*input);
  EXPECT_NE(text.find("MaxDelay=\"18446744073709551615\" OutOfOrder=\"true\" OutOfOrderDelay=\"18446744073709551614\""),
            std::string::npos)
      << text;
  Ptr<Input> again = ReadBack(*input);
  EXPECT_EQ(again->GetMaxDelay(), -1);
  EXPECT_EQ(again->GetOutOfOrderDelay(), -2);
  Ptr<Stream> stream(new Stream("s", qz::Alias<qz::AliasTarget>()));
  stream->SetMaxDelay(INT64_MIN);
  EXPECT_EQ(ReadBack(*stream)->GetMaxDelay(), INT64_MIN);
}

TEST(ModuleInput, NameAloneReadsAsTheDefaults) {
  Ptr<Input> input = ReadItem<Input>(Element("Input", "Name=\"i\""));
  EXPECT_EQ(input->GetName(), "i");
  EXPECT_EQ(input->GetStreamSchemaFile(), "");
  EXPECT_FALSE(input->HasDefaultValue());
  EXPECT_TRUE(input->IsReliableFromParent());
  EXPECT_TRUE(input->GetReliabilityParams() == qz::ReliabilityParams());
  EXPECT_FALSE(input->GetIsSetServerTimestamp());
  EXPECT_EQ(input->GetSourceFileUri(), "item.cpl");
  EXPECT_EQ(input->GetSourceFileLine(), 1u);
  EXPECT_EQ(Written(*input), "<Input xmlns=\"" + CplNs() + "\" Name=\"i\" StreamSchema=\"\"/>");
}

// Every setting away from its default, in each element's own order: inputs
// write reliability before the delays, local streams after them.
TEST(ModuleStreams, WriteTheirAttributesInTheirOwnOrder) {
  qz::ReliabilityParams reliability;
  reliability.SetReliable(true);
  reliability.SetReliableQueueRowCount(3);

  Ptr<Input> input(new Input("i", qz::Alias<qz::AliasTarget>()));
  input->SetStreamSchemaFile("s.ssd");
  input->SetDefaultValue("");
  input->SetReliableFromParent(false);
  input->SetReliabilityParams(reliability);
  input->SetMaxDelay(5);
  input->SetOutOfOrder(true);
  input->SetOutOfOrderDelay(6);
  input->SetIsSetServerTimestamp(true);
  EXPECT_EQ(Written(*input), "<Input xmlns=\"" + CplNs() +
                                 "\" Name=\"i\" StreamSchema=\"s.ssd\" DefaultValue=\"\" ReliableFromParent=\"false\" "
                                 "Reliable=\"true\" ReliableQueueRowCount=\"3\" MaxDelay=\"5\" OutOfOrder=\"true\" "
                                 "OutOfOrderDelay=\"6\" SetServerTimestamp=\"true\"/>");
  Ptr<Input> again = ReadBack(*input);
  EXPECT_TRUE(again->HasDefaultValue());
  EXPECT_EQ(again->GetDefaultValue(), "");
  EXPECT_FALSE(again->IsReliableFromParent());
  EXPECT_TRUE(again->IsReliable());
  EXPECT_TRUE(again->GetIsSetServerTimestamp());

  Ptr<Stream> stream(new Stream("s", qz::Alias<qz::AliasTarget>()));
  stream->SetExternal(true);
  stream->SetReliableFromParent(false);
  stream->SetReliabilityParams(reliability);
  stream->SetMaxDelay(5);
  stream->SetIsSetServerTimestamp(true);
  EXPECT_EQ(Written(*stream), "<Stream xmlns=\"" + CplNs() +
                                  "\" Name=\"s\" StreamSchema=\"\" External=\"true\" MaxDelay=\"5\" "
                                  "SetServerTimestamp=\"true\" ReliableFromParent=\"false\" Reliable=\"true\" "
                                  "ReliableQueueRowCount=\"3\"/>");
  Ptr<Stream> streamAgain = ReadBack(*stream);
  EXPECT_TRUE(streamAgain->IsExternal());
  EXPECT_TRUE(streamAgain->GetReliabilityParams() == reliability);

  // A reliability record that differs from its defaults is written also for
  // a stream that takes its reliability from its module.
  Ptr<Output> output(new Output("o", qz::Alias<qz::AliasTarget>()));
  reliability.SetReliable(false);
  output->SetReliabilityParams(reliability);
  EXPECT_EQ(Written(*output), "<Output xmlns=\"" + CplNs() + "\" Name=\"o\" StreamSchema=\"\" ReliableQueueRowCount=\"3\"/>");
}

TEST(ModuleOutput, IgnoresTheAttributesOfInputsAndStreams) {
  Ptr<Output> output = ReadItem<Output>(Element(
      "Output", "Name=\"o\" MaxDelay=\"x\" OutOfOrder=\"maybe\" External=\"true\" SetServerTimestamp=\"true\""));
  EXPECT_EQ(Written(*output), "<Output xmlns=\"" + CplNs() + "\" Name=\"o\" StreamSchema=\"\"/>");
  // Reading an element without a default value drops the one held.
  output->SetDefaultValue("v");
  output->XmlReadFromBuffer(Element("Output", "Name=\"o\""), "again");
  EXPECT_FALSE(output->HasDefaultValue());
}

TEST(ModuleStreams, CopyAttributesFromTakesOnlyTheReliabilitySettings) {
  Ptr<Stream> local(new Stream("local", qz::Alias<qz::AliasTarget>()));
  local->SetReliableFromParent(false);
  qz::ReliabilityParams reliability;
  reliability.SetReliable(true);
  local->SetReliabilityParams(reliability);
  local->SetStreamSchemaFile("local.ssd");
  local->SetMaxDelay(3);

  Ptr<Input> input(new Input("i", qz::Alias<qz::AliasTarget>()));
  input->SetStreamSchemaFile("i.ssd");
  input->CopyAttributesFrom(local);
  EXPECT_FALSE(input->IsReliableFromParent());
  EXPECT_TRUE(input->IsReliable());
  EXPECT_EQ(input->GetName(), "i");
  EXPECT_EQ(input->GetStreamSchemaFile(), "i.ssd");
  EXPECT_EQ(input->GetMaxDelay(), 1000000);
}

TEST(ModuleStreams, CopiesTakeEveryFieldAndTheSameParent) {
  Ptr<Module> module(new Module("m"));
  Ptr<Input> input(new Input("i", module.Get()));
  input->SetComment("note");
  input->SetMaxDelay(8);
  input->SetDefaultValue("d");
  Ptr<Input> copy(new Input(*input));
  EXPECT_EQ(copy->GetName(), "i");
  EXPECT_EQ(copy->GetComment(), "note");
  EXPECT_EQ(copy->GetMaxDelay(), 8);
  EXPECT_EQ(copy->GetDefaultValue(), "d");
  EXPECT_EQ(copy->GetParent(), static_cast<qz::AliasTarget*>(module.Get()));
  module.Reset();
  EXPECT_FALSE(copy->HasParent());
  EXPECT_FALSE(input->HasParent());
}

}  // namespace
