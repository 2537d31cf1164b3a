// Storage batches: what reaches the manager, when listeners are told, and
// what happens to a batch whose manager no longer runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_mux/storage_manager_test_util.h"

namespace {

using qz::CpxPersistentStorageBatch;
using qz::Ptr;
using qz_storage_test::CapturedStderr;
using qz_storage_test::FailureText;
using qz_storage_test::Journal;
using qz_storage_test::Listener;
using qz_storage_test::PutOf;
using qz_storage_test::ReadAll;
using qz_storage_test::StoreFixture;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// Each case drives a batch, drops it, and reads what the store got.
TEST(StorageBatchTest, WhatABatchSends) {
  struct Case {
    const char* name;
    std::function<void(CpxPersistentStorageBatch&, Journal&)> drive;
    bool busy, inside;  // after driving
    std::vector<std::string> records;
    std::vector<std::string> told;
  };
  std::vector<std::string> none;
  const Case cases[] = {
      {"nothing added", [](CpxPersistentStorageBatch& b, Journal& j) {
         b.StartBatch();
         b.EndBatch(Listener(j, "L"));
       }, false, false, none, none},
      {"three added", [](CpxPersistentStorageBatch& b, Journal& j) {
         b.StartBatch();
         for (int i = 1; i <= 3; ++i) b.AddStorageMessage(PutOf("b", i, "v").Get());
         EXPECT_TRUE(b.IsBusy());
         b.EndBatch(Listener(j, "L"));
       }, false, false, {"b|1 = v", "b|2 = v", "b|3 = v"}, {"told L"}},
      {"two batches, one commit", [](CpxPersistentStorageBatch& b, Journal& j) {
         b.StartBatch();
         b.AddStorageMessage(PutOf("b", 1, "v").Get());
         b.EndBatch(Listener(j, "A"));
         b.StartBatch();
         b.AddStorageMessage(PutOf("b", 2, "v").Get());
         b.EndBatch(Listener(j, "B"));
       }, false, false, {"b|1 = v", "b|2 = v"}, {"told A", "told B"}},
      {"added without start, dropped", [](CpxPersistentStorageBatch& b, Journal&) {
         b.AddStorageMessage(PutOf("b", 1, "v").Get());
       }, true, false, none, none},
      {"added without start, ended", [](CpxPersistentStorageBatch& b, Journal& j) {
         b.AddStorageMessage(PutOf("b", 1, "v").Get());
         b.EndBatch(Listener(j, "L"));
       }, false, false, {"b|1 = v"}, {"told L"}},
      {"open batch, dropped", [](CpxPersistentStorageBatch& b, Journal&) {
         b.StartBatch();
         b.AddStorageMessage(PutOf("b", 1, "v").Get());
       }, true, true, {"b|1 = v"}, none},
      {"ignored", [](CpxPersistentStorageBatch& b, Journal& j) {
         b.StartBatch();
         b.AddStorageMessage(PutOf("b", 1, "v").Get());
         b.SetIgnoreBatch();
         b.StartBatch();
         b.AddStorageMessage(PutOf("b", 2, "v").Get());
         b.EndBatch(Listener(j, "L"));
       }, false, false, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    StoreFixture store;
    store.Start();
    store.manager->SetCommitInterval(1000000000000);  // one commit, at the read
    {
      Ptr<CpxPersistentStorageBatch> batch = store.manager->GetStorageBatch();
      c.drive(*batch, journal);
      EXPECT_EQ(batch->IsBusy(), c.busy);
      EXPECT_EQ(batch->IsInsideBatch(), c.inside);
    }
    EXPECT_THAT(ReadAll(*store.manager, "b"), ElementsAreArray(c.records));
    EXPECT_EQ(journal.Count("commit"), c.records.empty() ? 0u : 1u);
    EXPECT_THAT(journal.Lines("told"), ElementsAreArray(c.told));
    if (!c.told.empty()) {
      std::vector<std::string> lines = journal.Lines();
      EXPECT_LT(std::find(lines.begin(), lines.end(), "commit"), std::find(lines.begin(), lines.end(), c.told[0]));
    }
  }
}

TEST(StorageBatchTest, BatchOfAStoppedManager) {
  Journal journal;
  StoreFixture store;
  store.Start();
  Ptr<CpxPersistentStorageBatch> batch = store.manager->GetStorageBatch();
  store.manager->Shutdown(true);

  // Ending fails and keeps the batch as it was, to be sent later.
  batch->StartBatch();
  batch->AddStorageMessage(PutOf("b", 1, "kept").Get());
  EXPECT_EQ(FailureText([&] { batch->EndBatch(Listener(journal, "L")); }), "persistent storage thread is not running");
  EXPECT_TRUE(batch->IsBusy());
  EXPECT_TRUE(batch->IsInsideBatch());
  store.Start();
  batch->EndBatch(Listener(journal, "L"));
  EXPECT_FALSE(batch->IsBusy());
  EXPECT_THAT(ReadAll(*store.manager, "b"), ElementsAre("b|1 = kept"));
  EXPECT_EQ(journal.Count("told L"), 1u);

  // Dropping an open batch of a stopped manager logs and goes on.
  store.manager->Shutdown(true);
  batch->StartBatch();
  batch->AddStorageMessage(PutOf("b", 2, "lost").Get());
  CapturedStderr err;
  batch.Reset();
  EXPECT_THAT(err.Text(), HasSubstr("exception caught"));
  EXPECT_THAT(err.Text(), HasSubstr("persistent storage thread is not running"));
}

}  // namespace
