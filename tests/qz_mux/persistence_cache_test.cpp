// The message cache while it writes: record keys and values of every kind,
// referenced records first, counts per reference, rewritten and updated
// rewritable tuples, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz_mux/persistence_cache_test_util.h"
#include "qz_mux/storage_test_util.h"

namespace {

using qz::CpxPersistentMessageCache;
using qz::Ptr;
using qz::PtrView;
using qz_cache_test::CacheFixture;
using qz_cache_test::Graph;
using qz_cache_test::NewBatch;
using qz_cache_test::PutOf;
using qz_cache_test::Summary;
using qz_storage_test::Bytes;
using qz_storage_test::BytesOf;
using qz_storage_test::FailureText;
using qz_storage_test::Hex;
using testing::ElementsAre;
using testing::IsEmpty;

std::string HexOfToken(unsigned long long token) {
  Bytes bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(token >> (8 * i)));
  return Hex(bytes);
}

TEST(PersistenceCacheTest, NegativeTupleRecordByteForByte) {
  CacheFixture f;
  Ptr<qz::CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}});
  Ptr<qz::CpxTuple_Writable> positive = qz_tuple_test::MakeTuple(descriptor, 7);
  Ptr<qz::CpxTuple_Negative> negative(new qz::CpxTuple_Negative(positive, 1));
  Ptr<qz_test::CollectingBatch> batch = NewBatch();

  EXPECT_EQ(f.cache->AddMessage(negative, batch), 3u);
  EXPECT_EQ(f.cache->FindMessage(descriptor), 1u);
  EXPECT_EQ(f.cache->FindMessage(positive), 2u);
  EXPECT_THAT(Summary(*batch), ElementsAre("put 4/1", "put 7/2", "put 9/3"));
  PtrView<qz::CpxPersistentStorageMessage_Put> put = PutOf(*batch, 9, 3);
  ASSERT_TRUE(put);
  EXPECT_EQ(Hex(BytesOf(put->GetKey())),
            "08 00 00 00 " + HexOfToken(f.Token()) + " 04 00 00 00 09 00 00 00 08 00 00 00 03 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(BytesOf(put->GetValue())),
            "08 00 00 00 01 00 00 00 00 00 00 00 08 00 00 00 02 00 00 00 00 00 00 00");
}

TEST(PersistenceCacheTest, RecordsOfEveryKindNameWhatTheyReferToById) {
  CacheFixture f;
  Graph g;
  Ptr<qz_test::CollectingBatch> batch = NewBatch();
  for (const Ptr<const qz::Message>& message : g.All()) f.cache->AddMessage(message, batch);

  // Referenced records come first; the rewritable tuple is written again
  // when the cross product adds it.
  EXPECT_THAT(Summary(*batch),
              ElementsAre("put 4/1", "put 5/2", "put 4/3", "put 7/4", "put 8/5", "put 9/6", "put 11/7", "put 8/5",
                          "put 10/8", "put 12/9", "put 0/10", "put 1/11", "put 2/12", "put 3/13", "put 6/14",
                          "put 12/15"));
  for (const Ptr<qz::Message>& message : batch->Messages()) {
    const auto* put = static_cast<const qz::CpxPersistentStorageMessage_Put*>(message.Get());
    EXPECT_EQ(put->GetKey().GetSize(), 32u);
  }
  const auto value = [&](int32_t kind, unsigned long long id) -> const qz::WritableBlocksBuffer& {
    return PutOf(*batch, kind, id)->GetValue();
  };
  using qz_storage_test::BlocksText;
  // Writable and rewritable: descriptor id, then the tuple body.
  EXPECT_EQ(value(7, 4).GetTypedValue<unsigned long long>(0), 1u);
  EXPECT_EQ(Bytes(value(7, 4).GetRawValue(1), value(7, 4).GetRawValue(1) + value(7, 4).GetRawValueSize(1)),
            qz_tuple_test::BodyOf(*g.writable));
  EXPECT_EQ(value(8, 5).GetTypedValue<unsigned long long>(0), 1u);
  EXPECT_EQ(value(8, 5).GetRawValueSize(1), g.rewritable->GetRequiredBufferSize());
  // Sparse: timestamp, mapped descriptor id, base id: 36 bytes.
  EXPECT_EQ(BlocksText(value(11, 7)), "130|2|4");
  EXPECT_EQ(value(11, 7).GetSize(), 36u);
  // Cross product and bundles: timestamp, descriptor or control id, n, ids.
  EXPECT_EQ(BlocksText(value(10, 8)), "140|3|2|4|5");
  EXPECT_EQ(BlocksText(value(12, 9)), "150|1|2|4|6");
  EXPECT_EQ(BlocksText(value(12, 15)), "170|0|2|10|14");
  // Mapped descriptor: the map [3, 0, 2] in 16 bytes, then the body.
  EXPECT_EQ(Hex(value(5, 2).GetRawValue(0), value(5, 2).GetRawValueSize(0)),
            "03 00 00 00 03 00 00 00 00 00 00 00 02 00 00 00");
  EXPECT_EQ(value(5, 2).GetRawValueSize(1), g.mapped->GetRequiredBufferSize());
  // Control messages: their own body, the big-endian timestamp.
  EXPECT_EQ(Hex(BytesOf(value(0, 10))), "08 00 00 00 00 00 00 00 00 00 00 a0");
  EXPECT_EQ(value(6, 14).GetRawValueSize(0), g.tracer->GetRequiredBufferSize());

  // Adding them all again raises counts and writes the rewritable tuple only.
  Ptr<qz_test::CollectingBatch> again = NewBatch();
  for (const Ptr<const qz::Message>& message : g.All()) f.cache->AddMessage(message, again);
  EXPECT_THAT(Summary(*again), ElementsAre("put 8/5", "put 8/5"));
  EXPECT_EQ(f.cache->GetNumEntries(), 15u);
}

TEST(PersistenceCacheTest, RecordsGoWithTheLastReference) {
  CacheFixture f;
  Ptr<qz::CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}});
  Ptr<qz::CpxTuple_Writable> first = qz_tuple_test::MakeTuple(descriptor, 1);
  Ptr<qz::CpxTuple_Writable> second = qz_tuple_test::MakeTuple(descriptor, 2);
  Ptr<qz::CpxTuple_Negative> negative(new qz::CpxTuple_Negative(first, 3));
  Ptr<qz_test::CollectingBatch> batch = NewBatch();

  // The same object twice: one record, one id. A second tuple shares the
  // descriptor's record.
  EXPECT_EQ(f.cache->AddMessage(first, batch), 2u);
  EXPECT_EQ(f.cache->AddMessage(first, batch), 2u);
  EXPECT_EQ(f.cache->AddMessage(second, batch), 3u);
  EXPECT_EQ(f.cache->AddMessage(negative, batch), 4u);
  EXPECT_THAT(Summary(*batch), ElementsAre("put 4/1", "put 7/2", "put 7/3", "put 9/4"));

  // Each removal takes back one add, with what it referred to.
  qz_cache_test::ExpectRemovals(*f.cache, *NewBatch(),
                                {
                                    {first, {}},
                                    {negative, {"del 9/4"}},
                                    {first, {"del 7/2"}},
                                    {second, {"del 4/1", "del 7/3"}},  // the descriptor's Del first
                                });
  EXPECT_EQ(f.cache->GetNumEntries(), 0u);
  EXPECT_EQ(FailureText([&] { f.cache->RemoveMessage(first, NewBatch()); }),
            "RemoveMessage called on message before AddMessage");

  // After Shutdown ids start again from 1.
  f.cache->AddMessage(first, NewBatch());
  f.cache->Shutdown();
  EXPECT_EQ(f.cache->GetNumEntries(), 0u);
  f.cache->Initialize(f.store.manager);
  EXPECT_EQ(f.cache->AddMessage(second, NewBatch()), 2u);
}

TEST(PersistenceCacheTest, RewritableTuplesAreWrittenAgain) {
  CacheFixture f;
  Ptr<qz::CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor({{"s", qz::QZ_TYPE_STRING}});
  Ptr<qz::CpxTuple_Rewritable> tuple(new qz::CpxTuple_Rewritable(descriptor, 1));
  Ptr<qz_test::CollectingBatch> batch = NewBatch();
  tuple->SetFieldValue(0u, "first");
  f.cache->AddMessage(tuple, batch);
  tuple->SetFieldValue(0u, "second");
  f.cache->AddMessage(tuple, batch);
  tuple->SetFieldValue(0u, "third");
  EXPECT_EQ(f.cache->UpdateMessage(tuple, batch), 2u);
  EXPECT_THAT(Summary(*batch), ElementsAre("put 4/1", "put 8/2", "put 8/2", "put 8/2"));
  f.Commit(*batch);

  // The update counted nothing: the second removal deletes (not sent).
  Ptr<qz_test::CollectingBatch> removal = NewBatch();
  f.cache->RemoveMessage(tuple, removal);
  EXPECT_THAT(Summary(*removal), IsEmpty());
  f.cache->RemoveMessage(tuple, removal);
  EXPECT_THAT(Summary(*removal), ElementsAre("del 4/1", "del 8/2"));

  // The store keeps the last write.
  EXPECT_THAT(f.StoredRecords(), ElementsAre("4/1", "8/2"));
  f.Restart();
  f.cache->RestoreMessages();
  EXPECT_EQ(f.cache->AddRestoredTuple(2)->GetStringFieldValue(0), "third");
  f.cache->RestoreMessagesFinalize(NewBatch());
}

TEST(PersistenceCacheTest, RefusalsChangeNothing) {
  CacheFixture f;
  Ptr<qz::CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}});
  Ptr<qz::CpxTuple_Writable> writable = qz_tuple_test::MakeTuple(descriptor, 1);
  Ptr<qz::CpxTuple_Rewritable> rewritable(new qz::CpxTuple_Rewritable(descriptor, 1));
  Ptr<qz::ControlMessage_Marker> marker(new qz::ControlMessage_Marker());
  Ptr<qz::ControlMessage_CompositeBundle> bundle(
      new qz::ControlMessage_CompositeBundle(PtrView<const qz::ControlMessage>(descriptor.Get()), 1));
  bundle->AddMessage(writable);
  bundle->AddMessage(Ptr<qz::Message>(new qz::ControlMessage_StartWindowDump(1)));
  Ptr<qz_test::CollectingBatch> batch = NewBatch();

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
    const char* type;
  } cases[] = {
      {"a marker", [&] { f.cache->AddMessage(marker, batch); }, "cannot add messages of type {Type}", "0"},
      {"a bundle holding a window-dump start", [&] { f.cache->AddMessage(bundle, batch); },
       "cannot add messages of type {Type}", "10"},
      {"an update of an uncached tuple", [&] { f.cache->UpdateMessage(rewritable, batch); },
       "UpdateMessage called on message before AddMessage", "<missing>"},
      {"an add without a batch", [&] { f.cache->AddMessage(writable, PtrView<qz::CpxPersistentStorageBatch>()); },
       "persistent message cache has no storage batch to write to", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qz::ExceptionType e = qz_test::Thrown(c.call);
    EXPECT_EQ(qz_test::FirstText(e), c.text);
    EXPECT_EQ(qz_test::Value(e, "Type"), c.type);
    EXPECT_EQ(f.cache->GetNumEntries(), 0u);
    EXPECT_THAT(batch->Messages(), IsEmpty());
  }

  // An update of a cached tuple that is not rewritable.
  f.cache->AddMessage(writable, batch);
  qz::ExceptionType e = qz_test::Thrown([&] { f.cache->UpdateMessage(writable, batch); });
  EXPECT_EQ(qz_test::FirstText(e), "cannot update messages of type {Type}");
  EXPECT_EQ(qz_test::Value(e, "Type"), "1");
  EXPECT_EQ(batch->Messages().size(), 2u);
}

}  // namespace
