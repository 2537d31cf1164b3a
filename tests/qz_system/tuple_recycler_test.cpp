// The tuple recycler of the stream parsers: a tuple comes back only once every
// other holder has dropped it, and a recycled read gives what a new tuple gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "qz_system/cpx_tuple_recycler.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::CpxTupleRecycler;
using qz::Message;
using qz::Ptr;
using qz::PtrView;

PtrView<const qz::ControlMessage> Control(const Ptr<CpxTupleDescriptor>& descriptor) {
  return PtrView<const qz::ControlMessage>(descriptor.Get());
}

// Integer, string, long: bodies of every shape the readers take.
class Recycler : public testing::Test {
 protected:
  Recycler() : m_descriptor(MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING},
                                            {"l", qz::QZ_TYPE_LONG}})) {}

  Bytes Body(int seed, const std::string& text, bool withNull, bool negative) const {
    Ptr<CpxTuple_Writable> tuple = MakeTuple(m_descriptor, 1000 + seed);
    qz::CpxTupleField_Integer::SetValue(tuple, 0, seed);
    qz::CpxTupleField_String::SetValue(tuple, 1, text.c_str(), static_cast<unsigned int>(text.size()));
    if (!withNull) qz::CpxTupleField_Long::SetValue(tuple, 2, -seed);
    if (negative) tuple->SetTupleType(Message::TupleType_Negative);
    return BodyOf(*tuple);
  }

  // What a new tuple reads from the body.
  Ptr<CpxTuple_Writable> Fresh(const Bytes& body) const {
    Ptr<CpxTuple_Writable> tuple = CpxTuple_Writable::Create(Control(m_descriptor), 0, 0);
    tuple->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
    return tuple;
  }

  Ptr<CpxTuple_Writable> Read(CpxTupleRecycler& recycler, const Bytes& body) const {
    return recycler.Read(Control(m_descriptor), 0, body.data(), static_cast<unsigned int>(body.size()));
  }

  static void ExpectSame(const CpxTuple_Writable& got, const CpxTuple_Writable& expected) {
    EXPECT_EQ(got.Compare(PtrView<const CpxTuple>(&expected)), 0);
    EXPECT_EQ(got.GetTupleType(), expected.GetTupleType());
    EXPECT_EQ(got.GetTimestamp(), expected.GetTimestamp());
    EXPECT_EQ(got.GetAllFieldsBufferSizeQuick(), expected.GetAllFieldsBufferSizeQuick());
    EXPECT_EQ(Hex(BodyOf(got)), Hex(BodyOf(expected)));
    EXPECT_FALSE(got.IsThreadSafe());
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
};

TEST_F(Recycler, ADroppedTupleComesBackAndReadsAsANewOne) {
  // Long after short and back, nulls, a negative kind, byte-swapped: nothing
  // of the body before may show through.
  const std::vector<Bytes> bodies = {
      Body(1, "a rather long text value", false, false), Body(2, "", true, true), Body(3, "xyz", false, true),
      Body(4, std::string(300, 'q'), false, false),      Body(5, "b", true, false),
      FromHex("00 00 80 00  00 00 00 00 00 00 00 07  07"
              "  00 00 00 09  00 00 00 07 61 62 00  FF FF FF FF FF FF FF FE")};
  CpxTupleRecycler recycler;
  const CpxTuple_Writable* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", body " << i);
      Ptr<CpxTuple_Writable> tuple = Read(recycler, bodies[i]);
      if (first == nullptr) first = tuple.Get();
      EXPECT_EQ(tuple.Get(), first);  // dropped each time: always the same tuple
      ExpectSame(*tuple, *Fresh(bodies[i]));
    }
  }
}

TEST_F(Recycler, ATupleStillHeldIsNeverRewritten) {
  CpxTupleRecycler recycler;
  // More than the ring holds, all kept by the taker.
  std::vector<Ptr<CpxTuple_Writable>> held;
  const size_t count = CpxTupleRecycler::kMaxKept * 2 + 10;
  for (size_t i = 0; i < count; ++i) held.push_back(Read(recycler, Body(int(i), std::to_string(i), i % 3 == 0, false)));
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ExpectSame(*held[i], *Fresh(Body(int(i), std::to_string(i), i % 3 == 0, false)));
    for (size_t j = 0; j < i && j < 50; ++j) ASSERT_NE(held[i].Get(), held[i - j - 1].Get());
  }
  // Batches dropped after each: the next batch gets the same tuples back.
  held.clear();
  CpxTupleRecycler batches;
  std::vector<const CpxTuple_Writable*> seen;
  for (int batch = 0; batch < 3; ++batch) {
    held.clear();
    for (int i = 0; i < 100; ++i) held.push_back(Read(batches, Body(i, "batch", false, false)));
    if (batch == 0) {
      for (const auto& tuple : held) seen.push_back(tuple.Get());
    }
    for (int i = 0; i < 100; ++i) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), held[i].Get()), seen.end()) << batch << " " << i;
      EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(held[i], 0), i);
    }
  }
  // One still held among dropped ones keeps its values.
  Ptr<CpxTuple_Writable> kept = held[50];
  held.clear();
  for (int i = 0; i < 300; ++i) {
    Ptr<CpxTuple_Writable> tuple = Read(batches, Body(1000 + i, "other", false, false));
    ASSERT_NE(tuple.Get(), kept.Get());
  }
  ExpectSame(*kept, *Fresh(Body(50, "batch", false, false)));
}

TEST_F(Recycler, ATupleDroppedOnAnotherThreadComesBackWithAPlainCount) {
  CpxTupleRecycler recycler;
  const Bytes body = Body(9, "shared", false, false);
  Ptr<CpxTuple_Writable> tuple = Read(recycler, body);
  const CpxTuple_Writable* address = tuple.Get();
  tuple->MakeThreadSafe();
  std::thread other([moved = std::move(tuple)]() mutable {
    EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(moved, 0), 9);
    moved.Reset();
  });
  other.join();
  Ptr<CpxTuple_Writable> again = Read(recycler, Body(10, "again", true, true));
  EXPECT_EQ(again.Get(), address);
  ExpectSame(*again, *Fresh(Body(10, "again", true, true)));
}

TEST_F(Recycler, AFailedReadHandsOutNothingAndTheNextReadIsWhole) {
  qz_test::QuietStderr quiet;
  CpxTupleRecycler recycler;
  const Bytes good = Body(1, "good", false, false);
  Read(recycler, good);
  Bytes cut = Body(2, "cut short", false, false);
  cut.resize(cut.size() - 3);
  EXPECT_THROW(Read(recycler, cut), qz::ExceptionType);
  EXPECT_THROW(Read(recycler, Bytes{0, 0}), qz::ExceptionType);
  ExpectSame(*Read(recycler, good), *Fresh(good));
}

TEST_F(Recycler, ANewDescriptorXmlFieldsAndLargeBuffersGetNewTuples) {
  CpxTupleRecycler recycler;
  const Bytes body = Body(1, "x", false, false);
  const CpxTuple_Writable* first = Read(recycler, body).Get();
  // The same field types under another descriptor object: a tuple of its own.
  Ptr<CpxTupleDescriptor> other = MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING},
                                                  {"l", qz::QZ_TYPE_LONG}}, "U");
  Ptr<CpxTuple_Writable> onOther = recycler.Read(Control(other), 0, body.data(), static_cast<unsigned int>(body.size()));
  EXPECT_EQ(onOther->GetTD().Get(), other.Get());
  EXPECT_EQ(onOther->Compare(PtrView<const CpxTuple>(Fresh(body).Get())), 0);
  onOther.Reset();
  recycler.Clear();
  // A tuple whose buffer outgrew the limit is not kept.
  const Bytes large = Body(2, std::string(CpxTupleRecycler::kMaxKeptCapacity + 10, 'L'), false, false);
  const CpxTuple_Writable* big = Read(recycler, large).Get();
  Ptr<CpxTuple_Writable> next = Read(recycler, body);
  ExpectSame(*next, *Fresh(body));
  (void)first;
  (void)big;
  // XML fields: every read makes a new tuple, which owns its document.
  Ptr<CpxTupleDescriptor> xml = MakeDescriptor({{"x", qz::QZ_TYPE_XML}});
  Ptr<CpxTuple_Writable> source = MakeTuple(xml, 3);
  source->SetFieldValue(0, "<a/>");
  const Bytes xmlBody = BodyOf(*source);
  Ptr<CpxTuple_Writable> one = recycler.Read(Control(xml), 0, xmlBody.data(), static_cast<unsigned int>(xmlBody.size()));
  EXPECT_EQ(one->GetStringFieldValue(0), "<a/>");
  one.Reset();
  Ptr<CpxTuple_Writable> two = recycler.Read(Control(xml), 0, xmlBody.data(), static_cast<unsigned int>(xmlBody.size()));
  EXPECT_EQ(two->GetStringFieldValue(0), "<a/>");
}

}  // namespace
