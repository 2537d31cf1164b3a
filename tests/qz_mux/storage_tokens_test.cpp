// The token manager: tokens in request order, kept in the store and read
// back by a restarted manager, dependencies and their removal, and records
// it cannot read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_mux/storage_manager_test_util.h"

namespace {

using qz::CpxPersistentStorageTokenManager;
using qz::PtrView;
using qz_storage_test::FailureText;
using qz_storage_test::Journal;
using qz_storage_test::ReadAll;
using qz_storage_test::StoreFixture;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::IsEmpty;

const char kTokenKey[] = "qz_persist_token";
const char kNotFound[] = "Internal error: Persistent token not found";

// Restarts the store under the same name; the token manager is read anew.
PtrView<CpxPersistentStorageTokenManager> Restart(StoreFixture& store) {
  store.manager->Shutdown(true);
  store.Start();
  return store.manager->GetStorageTokenManager();
}

TEST(StorageTokensTest, TokensComeInRequestOrderAndSurviveARestart) {
  for (auto order : {qz_test::MemoryStorageOrder::Ascending, qz_test::MemoryStorageOrder::Descending}) {
    SCOPED_TRACE(order == qz_test::MemoryStorageOrder::Ascending ? "ascending" : "descending");
    Journal journal;
    StoreFixture store;
    store.Start();
    PtrView<CpxPersistentStorageTokenManager> tokens = store.manager->GetStorageTokenManager();
    EXPECT_EQ(store.manager->GetStorageTokenManager().Get(), tokens.Get());
    EXPECT_EQ(tokens->GetToken("queue/b"), 1u);
    EXPECT_EQ(tokens->GetToken("queue/a"), 2u);
    EXPECT_EQ(tokens->GetToken("c"), 3u);
    EXPECT_EQ(tokens->GetToken("queue/b"), 1u);
    EXPECT_EQ(tokens->GetToken(""), 0u);
    EXPECT_EQ(tokens->GetKey(2), "queue/a");
    EXPECT_EQ(tokens->GetKey(0), "");
    EXPECT_EQ(FailureText([&] { tokens->GetKey(4); }), kNotFound);
    EXPECT_EQ(FailureText([&] { tokens->GetToken(std::string("a\0b", 3)); }),
              "Persistent token name '{Name}' holds a zero byte");
    // Each new name wrote one record; asking again wrote nothing.
    EXPECT_THAT(ReadAll(*store.manager, kTokenKey),
                ElementsAre("qz_persist_token|0|c = 3", "qz_persist_token|0|queue/a = 2",
                            "qz_persist_token|0|queue/b = 1"));
    EXPECT_EQ(journal.Lines("put").size(), 3u);

    // Numbering goes on after the highest token, in whatever order the
    // records come back.
    qz_test::SetMemoryStorageGetOrder(order);
    tokens = Restart(store);
    qz_test::SetMemoryStorageGetOrder(qz_test::MemoryStorageOrder::Ascending);
    EXPECT_EQ(tokens->GetKey(1), "queue/b");
    EXPECT_EQ(tokens->GetKey(3), "c");
    EXPECT_EQ(tokens->GetToken("queue/a"), 2u);
    EXPECT_EQ(tokens->GetToken("d"), 4u);
    EXPECT_EQ(ReadAll(*store.manager, kTokenKey).size(), 4u);
    EXPECT_EQ(journal.Lines("put").size(), 4u);
  }
}

TEST(StorageTokensTest, RemovingANameRemovesItsDependants) {
  Journal journal;
  StoreFixture store;
  store.Start();
  PtrView<CpxPersistentStorageTokenManager> tokens = store.manager->GetStorageTokenManager();
  for (const char* name : {"a", "b", "c", "d", "e"}) tokens->GetToken(name);
  tokens->AddDependancy("b", "a");
  tokens->AddDependancy("c", "b");
  tokens->AddDependancy("e", "d");
  // Nothing to record: a repeat, unknown names, empty names.
  tokens->AddDependancy("b", "a");
  tokens->AddDependancy("x", "a");
  tokens->AddDependancy("b", "x");
  tokens->AddDependancy("", "a");
  tokens->AddDependancy("b", "");
  EXPECT_THAT(ReadAll(*store.manager, kTokenKey),
              ElementsAre("qz_persist_token|0|a = 1", "qz_persist_token|0|b = 2", "qz_persist_token|0|c = 3",
                          "qz_persist_token|0|d = 4", "qz_persist_token|0|e = 5", "qz_persist_token|1|b = a",
                          "qz_persist_token|1|c = b", "qz_persist_token|1|e = d"));
  EXPECT_EQ(journal.Lines("put").size(), 8u);

  tokens->RemoveToken("a");
  tokens->RemoveToken("never known");
  for (unsigned long long gone : {1u, 2u, 3u}) EXPECT_EQ(FailureText([&] { tokens->GetKey(gone); }), kNotFound);
  EXPECT_EQ(tokens->GetKey(4), "d");
  EXPECT_THAT(ReadAll(*store.manager, kTokenKey),
              ElementsAre("qz_persist_token|0|d = 4", "qz_persist_token|0|e = 5", "qz_persist_token|1|e = d"));
  EXPECT_THAT(journal.Lines("del"),
              ElementsAre("del qz_persist_token|1|b", "del qz_persist_token|1|c", "del qz_persist_token|0|a",
                          "del qz_persist_token|0|b", "del qz_persist_token|0|c"));

  // After a restart the dependency of e on d still holds.
  tokens = Restart(store);
  EXPECT_EQ(FailureText([&] { tokens->GetKey(1); }), kNotFound);
  tokens->RemoveToken("d");
  EXPECT_THAT(ReadAll(*store.manager, kTokenKey), IsEmpty());

  // The highest token, removed, is handed out again after a restart.
  tokens = Restart(store);
  EXPECT_EQ(tokens->GetToken("f"), 1u);
}

TEST(StorageTokensTest, UnknownRecordKindFailsTheRead) {
  StoreFixture store;
  store.Start();
  qz::Ptr<qz::CpxPersistentStorageMessage_Put> odd(
      new qz::CpxPersistentStorageMessage_Put(qz::CpxPersistentStorageKey(kTokenKey, 16), 0, 8));
  odd->GetKey().AppendTypedValue<int32_t>(2);
  odd->GetKey().AppendTypedValue("odd");
  odd->GetValue().AppendTypedValue<unsigned long long>(7);
  store.manager->PutMessage(odd.Get());

  for (int attempt = 0; attempt < 2; ++attempt) {  // a failed read leaves no token manager
    qz::ExceptionType e = Thrown([&] { store.manager->GetStorageTokenManager(); });
    EXPECT_EQ(FirstText(e), "Unexpected persistent storage message type {Type}.");
    EXPECT_EQ(FirstValue(e, "Type"), "2");
  }
  store.manager->PutMessage(new qz::CpxPersistentStorageMessage_Del(odd->GetKey(), 0));
  EXPECT_EQ(store.manager->GetStorageTokenManager()->GetToken("a"), 1u);
}

}  // namespace
