// The persistence and reliability settings: defaults, what each write mode
// leaves out, and that what is written reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/qz_test_util.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/cpl/cpl_persistence_params.h"

namespace {

using qz::PersistenceParams;
using qz::ReliabilityParams;

// The set written as the attributes of an element "e".
template <class P>
std::string Written(const P& params, bool writeAll) {
  std::string text;
  {
    qz::XmlWriterContext writer(text, "t");
    writer.WriteStartElement(qz::XmlQName("e", "", ""));
    params.WriteAttributes(writer, writeAll);
    writer.WriteEndElement(std::string());
  }
  return text;
}

// The set read from an element "e" carrying `attributes`, into `params`.
template <class P>
P Read(const std::string& attributes, P params = P()) {
  const std::string text = "<e " + attributes + "/>";
  qz::XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  reader.FindNextElement();
  params.ReadAttributes(reader);
  return params;
}

template <class P>
P ReadBack(const P& params) {
  const std::string text = Written(params, true);
  qz::XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
  reader.FindNextElement();
  P read;
  read.ReadAttributes(reader);
  return read;
}

TEST(ReliabilityParams, DefaultsAreTheDocumentedOnes) {
  const ReliabilityParams p;
  EXPECT_FALSE(p.IsReliable());
  EXPECT_TRUE(p.IsReliableWithPersistence());
  EXPECT_EQ(p.GetReliableQueueRowCount(), 0u);
  EXPECT_EQ(p.GetReliableQueueDuration(), 600000000);
  EXPECT_EQ(p.GetReliableIntervalBetweenCleanups(), 5000000);
  EXPECT_EQ(p.GetReliableMessageCountBetweenCleanups(), 1000u);
  EXPECT_EQ(p.GetReliableTimePerBatch(), 2000000);
  EXPECT_EQ(p.GetReliableMessagesPerBatch(), 4294967295u);
  const PersistenceParams q;
  EXPECT_FALSE(q.IsPersistent());
  EXPECT_EQ(q.GetStorageType(), "");
  EXPECT_EQ(q.GetCommitInterval(), 1000000);
}

TEST(ReliabilityParams, WritesOnlyWhatDiffersFromTheDefaults) {
  struct Case {
    const char* what;
    void (*change)(ReliabilityParams&);
    bool writeAll;
    const char* expected;
  };
  const Case cases[] = {
      {"defaults, write-all", [](ReliabilityParams&) {}, true, "<e/>"},
      {"defaults", [](ReliabilityParams&) {}, false, "<e/>"},
      {"reliable alone", [](ReliabilityParams& p) { p.SetReliable(true); }, false, "<e Reliable=\"true\"/>"},
      {"reliable, no persistence",
       [](ReliabilityParams& p) {
         p.SetReliable(true);
         p.SetReliableWithPersistence(false);
       },
       false, "<e Reliable=\"true\" ReliableWithPersistence=\"false\"/>"},
      {"not reliable: nothing unless write-all", [](ReliabilityParams& p) { p.SetReliableQueueRowCount(5); }, false,
       "<e/>"},
      {"not reliable, write-all", [](ReliabilityParams& p) { p.SetReliableQueueRowCount(5); }, true,
       "<e ReliableQueueRowCount=\"5\"/>"},
      {"messages per batch 0", [](ReliabilityParams& p) { p.SetReliableMessagesPerBatch(0); }, true,
       "<e ReliableQueueMessagesPerBatch=\"0\"/>"},
      {"every field, in order",
       [](ReliabilityParams& p) {
         p.SetReliable(true);
         p.SetReliableWithPersistence(false);
         p.SetReliableQueueRowCount(1);
         p.SetReliableQueueDuration(-2);
         p.SetReliableIntervalBetweenCleanups(3);
         p.SetReliableMessageCountBetweenCleanups(4);
         p.SetReliableTimePerBatch(5);
         p.SetReliableMessagesPerBatch(6);
       },
       false,
       "<e Reliable=\"true\" ReliableWithPersistence=\"false\" ReliableQueueRowCount=\"1\" "
       "ReliableQueueDuration=\"-2\" ReliableQueueIntervalBetweenCleanups=\"3\" "
       "ReliableQueueMessagesBetweenCleanups=\"4\" ReliableQueueTimePerBatch=\"5\" "
       "ReliableQueueMessagesPerBatch=\"6\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReliabilityParams p;
    c.change(p);
    EXPECT_EQ(Written(p, c.writeAll), c.expected);
    if (c.writeAll || p.IsReliable()) {
      EXPECT_TRUE(ReadBack(p) == p);
    }
  }
}

TEST(PersistenceParams, WritesOnlyWhatDiffersFromTheDefaults) {
  PersistenceParams p;
  EXPECT_EQ(Written(p, true), "<e/>");
  EXPECT_EQ(Written(p, false), "<e/>");
  p.SetStorageType("SQLITE");
  EXPECT_EQ(Written(p, true), "<e PersistentStorageType=\"SQLITE\"/>");
  EXPECT_EQ(Written(p, false), "<e/>");
  p.SetCommitInterval(1000001);
  p.SetPersistent(true);
  EXPECT_EQ(Written(p, false),
            "<e Persistent=\"true\" PersistentStorageType=\"SQLITE\" PersistentCommitInterval=\"1000001\"/>");
  EXPECT_TRUE(ReadBack(p) == p);
}

// The commit interval is signed in memory and unsigned in documents: its bits
// travel unchanged.
TEST(PersistenceParams, NegativeCommitIntervalTravelsAsItsUnsignedBits) {
  PersistenceParams p;
  p.SetCommitInterval(-1);
  EXPECT_EQ(Written(p, true), "<e PersistentCommitInterval=\"18446744073709551615\"/>");
  EXPECT_EQ(ReadBack(p).GetCommitInterval(), -1);
  const qz::ExceptionType e = qz_test::Thrown([] { Read<PersistenceParams>("PersistentCommitInterval=\"-1\""); });
  EXPECT_EQ(qz_test::FirstValue(e, "Type"), "uint64");
}

TEST(ReliabilityParams, ReadingReplacesEveryField) {
  ReliabilityParams held;
  held.SetReliable(true);
  held.SetReliableQueueRowCount(5);
  held.SetReliableTimePerBatch(7);
  EXPECT_TRUE(Read("", held) == ReliabilityParams());
  PersistenceParams persistent;
  persistent.SetPersistent(true);
  persistent.SetStorageType("X");
  EXPECT_TRUE(Read("", persistent) == PersistenceParams());
  EXPECT_EQ(Read<PersistenceParams>("PersistentStorageType=\" Mixed Case \"").GetStorageType(), " Mixed Case ");
}

// A failing attribute leaves the fields before it read and those after it as
// they were.
TEST(ReliabilityParams, FailedReadKeepsEarlierFields) {
  ReliabilityParams p;
  p.SetReliableTimePerBatch(9);
  const qz::ExceptionType e = qz_test::Thrown([&] {
    const std::string text = "<e Reliable=\"yes\" ReliableQueueDuration=\"soon\" ReliableQueueTimePerBatch=\"1\"/>";
    qz::XmlReaderContext reader(text.data(), static_cast<unsigned int>(text.size()));
    reader.FindNextElement();
    p.ReadAttributes(reader);
  });
  EXPECT_EQ(qz_test::FirstValue(e, "Type"), "int64");
  EXPECT_TRUE(p.IsReliable());
  EXPECT_EQ(p.GetReliableTimePerBatch(), 9);
}

TEST(ReliabilityParams, EqualityLooksAtEveryFieldAndSwapExchangesThem) {
  ReliabilityParams a;
  ReliabilityParams b;
  EXPECT_TRUE(a == b);
  b.SetReliableTimePerBatch(1);
  EXPECT_TRUE(a != b);
  a.swap(b);
  EXPECT_EQ(a.GetReliableTimePerBatch(), 1);
  EXPECT_EQ(b.GetReliableTimePerBatch(), 2000000);

  PersistenceParams x;
  PersistenceParams y;
  x.SetStorageType("sqlite");
  y.SetStorageType("SQLITE");
  EXPECT_TRUE(x != y);
  x.swap(y);
  EXPECT_EQ(x.GetStorageType(), "SQLITE");
}

}  // namespace
