// The message cache after a restart: every kind comes back equal under its
// id from both stores, in any order of the records (descriptors first), the
// window settles counts and deletes what nobody claimed, and records that
// cannot be rebuilt end the restore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qz_mux/persistence_cache_test_util.h"

namespace {

using qz::CpxPersistentMessageCache;
using qz::Ptr;
using qz::PtrView;
using qz_cache_test::CacheFixture;
using qz_cache_test::Graph;
using qz_cache_test::LE;
using qz_cache_test::NewBatch;
using qz_cache_test::Shape;
using qz_cache_test::Summary;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Adds every message of the list into one committed batch; their ids.
std::vector<unsigned long long> AddAll(CacheFixture& f, const std::vector<Ptr<const qz::Message>>& messages) {
  Ptr<qz_test::CollectingBatch> batch = NewBatch();
  std::vector<unsigned long long> ids;
  for (const Ptr<const qz::Message>& message : messages) ids.push_back(f.cache->AddMessage(message, batch));
  f.Commit(*batch);
  return ids;
}

std::vector<std::string> Shapes(const CpxPersistentMessageCache& cache,
                                const std::vector<PtrView<const qz::Message>>& messages) {
  std::vector<std::string> shapes;
  for (PtrView<const qz::Message> message : messages) shapes.push_back(Shape(cache, message));
  return shapes;
}

TEST(PersistenceCacheRestoreTest, EveryKindComesBackEqualUnderItsId) {
  for (const char* type : {"MEMORY", "SQLITE"}) {
    SCOPED_TRACE(type);
    CacheFixture f(type);
    Graph g;
    const std::vector<Ptr<const qz::Message>> all = g.All();
    const std::vector<unsigned long long> ids = AddAll(f, all);
    std::vector<PtrView<const qz::Message>> originals(all.begin(), all.end());
    const std::vector<std::string> shapes = Shapes(*f.cache, originals);

    f.Restart();
    f.cache->RestoreMessages();
    std::vector<PtrView<const qz::Message>> restored;
    for (unsigned long long id : ids) restored.push_back(f.cache->AddRestoredMessage(id));
    EXPECT_EQ(Shapes(*f.cache, restored), shapes);
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(shapes[i]);
      EXPECT_NE(restored[i].Get(), all[i].Get());
      EXPECT_EQ(restored[i]->GetMessageType(), all[i]->GetMessageType());
      EXPECT_TRUE(restored[i]->EquivalentTo(all[i]));
      EXPECT_EQ(restored[i]->GetTimestamp(), all[i]->GetTimestamp());
    }
    // What equivalence does not compare.
    const auto& descriptor = dynamic_cast<const qz::CpxTupleDescriptor&>(*restored[0]);
    EXPECT_EQ(descriptor.GetName(), "T");
    EXPECT_EQ(descriptor.GetFieldNameByPos(1), "s");
    EXPECT_THAT(dynamic_cast<const qz::CpxTupleDescriptor_Mapped&>(*restored[1]).GetFieldMap(), ElementsAre(3, 0, 2));
    EXPECT_EQ(dynamic_cast<const qz::CpxTuple&>(*restored[4]).GetTupleType(), qz::Message::TupleType_Negative);
    EXPECT_EQ(dynamic_cast<const qz::CpxTuple&>(*restored[6]).GetStringFieldValue(1), "1");
    EXPECT_EQ(dynamic_cast<const qz::CpxTuple&>(*restored[7]).GetDepth(), 2u);
    const auto& tracer = dynamic_cast<const qz::ControlMessage_Tracer&>(*restored[13]);
    EXPECT_EQ(tracer.GetCreationUri(), "cpx://here/there");
    EXPECT_EQ(tracer.GetCreationFrequency(), 6);

    // Everything was claimed: nothing to delete.
    Ptr<qz_test::CollectingBatch> batch = NewBatch();
    f.cache->RestoreMessagesFinalize(batch);
    EXPECT_THAT(Summary(*batch), IsEmpty());
    EXPECT_EQ(f.cache->GetNumEntries(), all.size());
  }
}

// Chains of fix-ups: a sparse tuple over a negative tuple over a cross
// product embedding another cross product, a negative tuple over a sparse
// tuple, bundles holding all of them.
struct Chains {
  Chains() {
    Graph& g = graph;
    struct List {
      std::vector<Ptr<const qz::CpxTuple>> tuples;
      size_t size() const { return tuples.size(); }
      const Ptr<const qz::CpxTuple>& operator[](size_t i) const { return tuples[i]; }
    };
    wide = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING},
                                          {"l", qz::QZ_TYPE_LONG}, {"f", qz::QZ_TYPE_FLOAT},
                                          {"i2", qz::QZ_TYPE_INTEGER}, {"s2", qz::QZ_TYPE_STRING},
                                          {"l2", qz::QZ_TYPE_LONG}, {"f2", qz::QZ_TYPE_FLOAT},
                                          {"i3", qz::QZ_TYPE_INTEGER}, {"s3", qz::QZ_TYPE_STRING},
                                          {"l3", qz::QZ_TYPE_LONG}, {"f3", qz::QZ_TYPE_FLOAT}},
                                         "W");
    outer = qz::CpxTuple_CrossProduct::Create(wide, List{{g.product, g.rewritable}}, 200);
    negative = new qz::CpxTuple_Negative(outer, 210);
    sparse = new qz::CpxTuple_Sparse(g.mapped, negative, 220);
    over_sparse = new qz::CpxTuple_Negative(g.sparse, 230);
    bundle = new qz::ControlMessage_CompositeBundle(PtrView<const qz::ControlMessage>(g.mapped.Get()), 240);
    for (const Ptr<qz::Message>& member :
         std::vector<Ptr<qz::Message>>{sparse, over_sparse, g.bundle, g.end, outer, g.tracer}) {
      bundle->AddMessage(member);
    }
  }
  std::vector<Ptr<const qz::Message>> Tops() const {
    std::vector<Ptr<const qz::Message>> tops = graph.All();
    for (const Ptr<const qz::Message>& more : std::vector<Ptr<const qz::Message>>{wide, outer, negative, sparse,
                                                                                  over_sparse, bundle}) {
      tops.push_back(more);
    }
    return tops;
  }

  Graph graph;
  Ptr<qz::CpxTupleDescriptor> wide;
  Ptr<qz::CpxTuple_CrossProduct> outer;
  Ptr<qz::CpxTuple_Negative> negative;
  Ptr<qz::CpxTuple_Sparse> sparse;
  Ptr<qz::CpxTuple_Negative> over_sparse;
  Ptr<qz::ControlMessage_CompositeBundle> bundle;
};

bool IsDescriptorRecord(const std::string& key) {
  // Block 1 (the kind) starts at byte 16 of every cache key.
  return key.size() == 32 && (key[16] == 4 || key[16] == 5);
}

TEST(PersistenceCacheRestoreTest, ShuffledRecordsRebuildTheSameGraph) {
  CacheFixture f;
  Chains chains;
  const std::vector<Ptr<const qz::Message>> tops = chains.Tops();
  const std::vector<unsigned long long> ids = AddAll(f, tops);
  const std::vector<std::string> shapes = Shapes(*f.cache, std::vector<PtrView<const qz::Message>>(tops.begin(), tops.end()));

  for (unsigned int seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    qz_test::SetMemoryStorageReorder([seed](std::vector<std::pair<std::string, std::string>>& records) {
      std::mt19937 random(seed);
      std::shuffle(records.begin(), records.end(), random);
      std::stable_partition(records.begin(), records.end(),
                            [](const std::pair<std::string, std::string>& r) { return IsDescriptorRecord(r.first); });
    });
    f.Restart();
    f.cache->RestoreMessages();
    qz_test::SetMemoryStorageReorder(nullptr);
    std::vector<PtrView<const qz::Message>> restored;
    for (unsigned long long id : ids) restored.push_back(f.cache->AddRestoredMessage(id));
    EXPECT_EQ(Shapes(*f.cache, restored), shapes);
    for (size_t i = 0; i < tops.size(); ++i) EXPECT_TRUE(restored[i]->EquivalentTo(tops[i])) << shapes[i];
    Ptr<qz_test::CollectingBatch> batch = NewBatch();
    f.cache->RestoreMessagesFinalize(batch);
    EXPECT_THAT(Summary(*batch), IsEmpty());
  }
  qz_test::SetMemoryStorageReorder(nullptr);
}

TEST(PersistenceCacheRestoreTest, UnresolvableReferencesEndTheRestore) {
  Graph g;
  struct Case {
    const char* name;
    int32_t deleted_kind;   // a record removed from the store
    int32_t deleted_index;  // its message in Graph::All()
    bool descending;
    const char* text;
  } cases[] = {
      {"a tuple read before its descriptor", -1, -1, true, "cannot find message_id"},
      {"a negative tuple without its positive", 7, 3, false, "Cannot fixup tuple references on restore"},
      {"a cross product without an embedded tuple", 8, 4, false, "Cannot fixup tuple references on restore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f;
    const std::vector<unsigned long long> ids = AddAll(f, g.All());
    if (c.deleted_kind >= 0) f.DeleteRecord(c.deleted_kind, ids[c.deleted_index]);
    f.Restart();
    if (c.descending) qz_test::SetMemoryStorageGetOrder(qz_test::MemoryStorageOrder::Descending);
    qz::ExceptionType e = qz_test::Thrown([&] { f.cache->RestoreMessages(); });
    qz_test::SetMemoryStorageGetOrder(qz_test::MemoryStorageOrder::Ascending);
    EXPECT_EQ(qz_test::FirstText(e), c.text);
    // The cache stays in the window until Shutdown.
    EXPECT_TRUE(f.cache->IsRestoring());
    f.cache->Shutdown();
    EXPECT_FALSE(f.cache->IsRestoring());
    EXPECT_EQ(f.cache->GetNumEntries(), 0u);
  }
}

TEST(PersistenceCacheRestoreTest, FinalizeKeepsWhatOwnersClaimAndDeletesTheRest) {
  CacheFixture f;
  Ptr<qz::CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}});
  Ptr<qz::CpxTuple_Writable> first = qz_tuple_test::MakeTuple(descriptor, 1);
  Ptr<qz::CpxTuple_Writable> second = qz_tuple_test::MakeTuple(descriptor, 2);
  Ptr<qz::CpxTuple_Writable> unclaimed = qz_tuple_test::MakeTuple(descriptor, 3);
  Ptr<qz::CpxTuple_Negative> negative(new qz::CpxTuple_Negative(first, 4));
  // Ids: descriptor 1, first 2, second 3, unclaimed 4, negative 5.
  AddAll(f, {first, second, unclaimed, negative});
  first.Reset();
  second.Reset();
  unclaimed.Reset();
  negative.Reset();
  descriptor.Reset();

  f.Restart();
  f.cache->RestoreMessages();
  EXPECT_EQ(f.cache->GetNumEntries(), 5u);
  PtrView<const qz::CpxTuple> claimedNegative = f.cache->AddRestoredTuple(5);
  PtrView<const qz::CpxTuple> claimedSecond = f.cache->AddRestoredTuple(3);
  f.cache->AddRestoredTuple(3);
  // A message new in the window takes an id past every stored one; its
  // record waits for the window to close.
  Ptr<qz::CpxTuple_Writable> fresh = qz_tuple_test::MakeTuple(
      Ptr<qz::CpxTupleDescriptor>(const_cast<qz::CpxTupleDescriptor*>(claimedSecond->GetTD().Get())), 9);
  EXPECT_EQ(f.cache->AddMessage(fresh, PtrView<qz::CpxPersistentStorageBatch>()), 6u);

  Ptr<qz_test::CollectingBatch> batch = NewBatch();
  f.cache->RestoreMessagesFinalize(batch);
  EXPECT_FALSE(f.cache->IsRestoring());
  EXPECT_THAT(Summary(*batch), ElementsAre("del 7/4", "put 7/6"));
  EXPECT_EQ(f.cache->GetNumEntries(), 5u);
  f.Commit(*batch);
  EXPECT_THAT(f.StoredRecords(), UnorderedElementsAre("4/1", "7/2", "7/3", "9/5", "7/6"));

  // The counts are the owners' references: each removal deletes exactly when
  // the last one goes.
  Ptr<qz_test::CollectingBatch> removal = NewBatch();
  qz_cache_test::ExpectRemovals(*f.cache, *removal,
                                {
                                    {claimedNegative, {"del 7/2", "del 9/5"}},
                                    {claimedSecond, {}},
                                    {claimedSecond, {"del 7/3"}},
                                    {fresh, {"del 4/1", "del 7/6"}},
                                });
  EXPECT_EQ(f.cache->GetNumEntries(), 0u);
  f.Commit(*removal);

  // Restored again: nothing is left.
  f.Restart();
  f.cache->RestoreMessages();
  EXPECT_EQ(f.cache->GetNumEntries(), 0u);
  f.cache->RestoreMessagesFinalize(PtrView<qz::CpxPersistentStorageBatch>());
  EXPECT_THAT(f.StoredRecords(), IsEmpty());
}

TEST(PersistenceCacheRestoreTest, RecordsThatCannotBeRebuiltEndTheRestore) {
  using Blocks = std::vector<std::vector<unsigned char>>;
  const auto bytes = [](std::initializer_list<unsigned char> list) { return std::vector<unsigned char>(list); };
  // Stored first: descriptor 1 (i int), tuple 2 on it, descriptor 3 (i int,
  // s string), mapped descriptor 4 (one int field, map [5]).
  struct Case {
    const char* name;
    int32_t kind;
    Blocks value;
    const char* text;
    const char* value_name;
    const char* named;
  } cases[] = {
      {"an unknown kind", 13, {}, "Unexpected persistent storage message type {Type}.", "Type", "13"},
      {"a descriptor id nobody stored", 7, {LE<uint64_t>(42)}, "cannot find message_id", "message_id", "42"},
      {"a descriptor id naming a tuple", 7, {LE<uint64_t>(2)}, "cannot cast address to correct type", "", ""},
      {"a tuple record without its body", 7, {LE<uint64_t>(1)},
       "The block {BlockNum} is not found in persistent storage value", "BlockNum", "1"},
      {"a negative timestamp of 4 bytes", 9, {LE<uint32_t>(1), LE<uint64_t>(2)},
       "The block {BlockNum} has incorrect size in persistent storage key", "BlockNum", "0"},
      {"a cross product count of 8 bytes", 10, {LE<int64_t>(1), LE<uint64_t>(1), LE<uint64_t>(1), LE<uint64_t>(2)},
       "The block {BlockNum} has incorrect size in persistent storage key", "BlockNum", "2"},
      {"a cross product short of ids", 10, {LE<int64_t>(1), LE<uint64_t>(1), LE<uint32_t>(3), LE<uint64_t>(2),
                                            LE<uint64_t>(2)},
       "The block {BlockNum} is not found in persistent storage key", "BlockNum", "5"},
      {"a cross product claiming 2^32 - 1 ids", 10, {LE<int64_t>(1), LE<uint64_t>(1), LE<uint32_t>(0xFFFFFFFFu)},
       "The block {BlockNum} is not found in persistent storage key", "BlockNum", "3"},
      {"a cross product with more fields than its descriptor", 10,
       {LE<int64_t>(1), LE<uint64_t>(1), LE<uint32_t>(2), LE<uint64_t>(2), LE<uint64_t>(2)},
       "too many fields in the tuples", "ii", "1"},
      {"a cross product reading a string from an integer", 10,
       {LE<int64_t>(1), LE<uint64_t>(3), LE<uint32_t>(2), LE<uint64_t>(2), LE<uint64_t>(2)},
       "cross product field {field} has another type than its embedded field", "field", "1"},
      {"a sparse map entry past its base's fields", 11, {LE<int64_t>(1), LE<uint64_t>(4), LE<uint64_t>(2)},
       "sparse tuple field map does not fit its base tuple", "base_field", "5"},
      {"a mapped descriptor record without its body", 5, {bytes({0, 0, 0, 0})},
       "The block {BlockNum} is not found in persistent storage value", "BlockNum", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheFixture f;
    Ptr<qz::CpxTupleDescriptor> one = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}});
    Ptr<qz::CpxTupleDescriptor> two =
        qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}});
    Ptr<qz::CpxTupleDescriptor_Mapped> mapped(new qz::CpxTupleDescriptor_Mapped(*one, {5}));
    AddAll(f, {one, qz_tuple_test::MakeTuple(one, 1), two, mapped});
    f.PutRecord(c.kind, 9, c.value);
    f.Restart();
    qz::ExceptionType e = qz_test::Thrown([&] { f.cache->RestoreMessages(); });
    EXPECT_EQ(qz_test::FirstText(e), c.text);
    if (*c.value_name != 0) {
      EXPECT_EQ(qz_test::Value(e, c.value_name), c.named);
    }
  }
}

}  // namespace
