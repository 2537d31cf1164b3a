// Tuple lists (one borrowed tuple, an owning vector with per-entry memory
// estimates) and the XPath status block's ten-minute warning period.

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "qz_system/cpx_tuple_list.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_xml_status.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTuplesList_OneTuple;
using qz::CpxTuplesList_Vector;
using qz::Ptr;
using qz::PtrView;
using qz::XmlLogStatusBlock;

Ptr<CpxTuple> NewTuple() {
  static const Ptr<qz::CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}});
  return Ptr<CpxTuple>(MakeTuple(descriptor).Get());
}

TEST(CpxTuplesListOneTuple, AlwaysOneEntryThatIsTheTupleOrNull) {
  Ptr<CpxTuple> tuple = NewTuple();
  CpxTuplesList_OneTuple list{PtrView<CpxTuple>(tuple)};
  EXPECT_EQ(list.GetSize(), 1u);
  EXPECT_EQ(list.GetObjectByPos(0).Get(), tuple.Get());
  EXPECT_EQ(list.GetObjectByPos(7).Get(), tuple.Get());
  EXPECT_TRUE(tuple->IsRefCountOne());  // borrowed, not held

  CpxTuplesList_OneTuple copy(list);
  list.ClearTuple();
  EXPECT_EQ(list.GetSize(), 1u);
  EXPECT_EQ(list.GetObjectByPos(0).Get(), nullptr);
  EXPECT_EQ(copy.GetObjectByPos(0).Get(), tuple.Get());
}

TEST(CpxTuplesListVector, HoldsItsOwnReferencesAndCopiesShareTheTuples) {
  Ptr<CpxTuple> first = NewTuple();
  Ptr<CpxTuple> second = NewTuple();
  CpxTuplesList_Vector copy;
  {
    CpxTuplesList_Vector list;
    list.Reserve(100);
    EXPECT_EQ(list.GetSize(), 0u);
    list.AddObject(first);
    list.AddObject(second);
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_EQ(list.GetObjectByPos(1).Get(), second.Get());
    EXPECT_FALSE(first->IsRefCountOne());
    copy = list;
  }
  // The first list is gone; the copy still holds both.
  ASSERT_EQ(copy.GetSize(), 2u);
  EXPECT_EQ(copy.GetObjectByPos(0).Get(), first.Get());
  EXPECT_FALSE(first->IsRefCountOne());

  copy.ReplaceObject(0, second);
  EXPECT_TRUE(first->IsRefCountOne());
  EXPECT_EQ(copy.GetObjectByPos(0).Get(), second.Get());

  copy.RemoveAllObjects();
  EXPECT_EQ(copy.GetSize(), 0u);
  EXPECT_TRUE(second->IsRefCountOne());
}

TEST(CpxTuplesListVector, MemoryEstimatePerEntryGoesOnAcrossReplace) {
  const Ptr<qz::CpxTupleDescriptor> descriptor = MakeDescriptor(
      {{"a", qz::QZ_TYPE_LONG}, {"b", qz::QZ_TYPE_LONG}, {"c", qz::QZ_TYPE_LONG}, {"d", qz::QZ_TYPE_LONG},
       {"e", qz::QZ_TYPE_LONG}});
  Ptr<qz::CpxTuple_Writable> full = MakeTuple(descriptor);
  for (unsigned int i = 0; i < 5; ++i) full->SetFieldValue(i, "1");
  ASSERT_EQ(full->GetAllFieldsBufferSizeQuick(), 40u);
  Ptr<qz::CpxTuple_Writable> empty = MakeTuple(descriptor);
  ASSERT_EQ(empty->GetAllFieldsBufferSizeQuick(), 0u);

  CpxTuplesList_Vector list;
  list.AddObject(Ptr<CpxTuple>(full.Get()));
  list.AddObject(Ptr<CpxTuple>());
  list.AddObject(Ptr<CpxTuple>(empty.Get()));
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(list.GetMemoryUsageEstimate(0), 44u);
    EXPECT_EQ(list.GetMemoryUsageEstimate(1), 0u);  // never fed
    EXPECT_EQ(list.GetMemoryUsageEstimate(2), 8u);
  }
  // Entry 0 keeps its history: the average of 40s drops to 39 with the new 0,
  // so the guess is the last value, 0 (a fresh estimate of 0 gives 8).
  list.ReplaceObject(0, Ptr<CpxTuple>(empty.Get()));
  EXPECT_EQ(list.GetMemoryUsageEstimate(0), 4u);
  // A copy carries the estimates as they stand.
  CpxTuplesList_Vector copy(list);
  EXPECT_EQ(copy.GetMemoryUsageEstimate(2), 8u);
}

// ---- Status block

class XmlStatusBlockWarning : public testing::Test {
 protected:
  XmlStatusBlockWarning() {
    const std::string text = "<a>" + std::string(5000, 'x') + "</a>";
    m_document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t", nullptr, 0);
  }
  ~XmlStatusBlockWarning() override { xmlFreeDoc(m_document); }

  xmlNode* TextNode() const { return xmlDocGetRootElement(m_document)->children; }

  size_t Warn(const Ptr<XmlLogStatusBlock>& block) {
    XmlLogStatusBlock::DetectedNonElementNodeWarning("//text()", TextNode(), block);
    return m_collector.GetLogMessages()->size();
  }

  xmlDoc* m_document = nullptr;
  qz_test::QuietStderr m_quiet;
  qz::LogMessagesCollector m_collector{qz::LogMessageLevel::Warning};
};

TEST_F(XmlStatusBlockWarning, OncePerTenMinutesPerBlock) {
  Ptr<XmlLogStatusBlock> block(new XmlLogStatusBlock(XmlLogStatusBlock::DEFAULT_DELAY));
  Ptr<XmlLogStatusBlock> other(new XmlLogStatusBlock(XmlLogStatusBlock::DEFAULT_DELAY));
  EXPECT_EQ(Warn(block), 1u);
  EXPECT_EQ(Warn(block), 1u);
  EXPECT_EQ(Warn(other), 2u);  // blocks count apart

  block->SetLastWarningTime(qz::QZ_Now() - 599000000);
  EXPECT_EQ(Warn(block), 2u);
  block->SetLastWarningTime(qz::QZ_Now() - 600000001);
  EXPECT_EQ(Warn(block), 3u);
  // A period that starts ahead of the clock logs nothing.
  block->SetLastWarningTime(qz::QZ_Now() + 3600000000LL);
  EXPECT_EQ(Warn(block), 3u);
  // A null block logs nothing either.
  EXPECT_EQ(Warn(Ptr<XmlLogStatusBlock>()), 3u);

  const qz::LogMessage& message = m_collector.GetLogMessages()->front();
  EXPECT_EQ(qz_test::TextOf(message),
            "XPath detected non-element nodes. XPath={xpath}\nXML={xml}\n"
            "Other errors from this XPath operator will not be logged again for 10 minutes.");
  EXPECT_EQ(qz_test::ValueOf(message, "xpath"), "//text()");
  const std::string xml = qz_test::ValueOf(message, "xml");
  EXPECT_EQ(xml.size(), 1024u);
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
  EXPECT_EQ(xml.back(), 'x');
}

}  // namespace
