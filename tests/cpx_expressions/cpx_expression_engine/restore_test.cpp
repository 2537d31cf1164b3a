// Persistent groups: what a run writes, what a group's end and a reset
// delete, and the restore after a restart, in any order of the records, from
// both stores; the failures of records that do not fit the context.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"

namespace {

using namespace qz_engine_test;
using qz::CpxPersistentStorageKey;
using qz::CpxPersistentStorageMessage_Put;
using qz_test::CollectingBatch;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The lines of the batch's messages from `from` on.
std::vector<std::string> LinesFrom(const CollectingBatch& batch, size_t from, unsigned long long token) {
  std::vector<std::string> lines;
  for (size_t i = from; i < batch.Messages().size(); ++i) lines.push_back(Line(*batch.Messages()[i], token));
  return lines;
}

TEST(PersistentGroups, AGroupWritesItsCountAndStatesAndItsEndDeletesThem) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  Program p("MEMORY", true, batch);
  const unsigned long long token = p.CacheToken();
  EXPECT_EQ(qz_storage_test::BlocksText(p.context->GetPersistentKey()), "ctx|01");

  // A new group: its key tuple (and descriptor) enter the cache, the count
  // and the state's values follow under the group's key.
  EXPECT_EQ(p.Run(7, 10), "10 1 7 1");
  EXPECT_THAT(LinesFrom(*batch, 0, token),
              ElementsAre("cache put 4/1", "cache put 7/2", "put ctx|01|2|0 = 1", "put ctx|01|2|1|0|0 = 10",
                          "put ctx|01|2|1|0|1 = 1"));
  // The count is written at every lookup, changed or not.
  size_t mark = batch->Messages().size();
  EXPECT_EQ(p.Group(7), "1 10 1 | ctx|01|2");
  EXPECT_THAT(LinesFrom(*batch, mark, token), ElementsAre("put ctx|01|2|0 = 1"));

  // Its last tuple goes: the cache lets its key tuple go, and its records go
  // with the evaluator's last reference.
  mark = batch->Messages().size();
  EXPECT_EQ(p.Run(7, 10, true), "0 0 7 2");
  EXPECT_THAT(LinesFrom(*batch, mark, token),
              ElementsAre("put ctx|01|2|0 = 0", "cache del 4/1", "cache del 7/2", "put ctx|01|2|1|0|0 = 0",
                          "put ctx|01|2|1|0|1 = 0", "delall ctx|01|2"));
  EXPECT_EQ(p.context->GetGroupBySize(), 0u);
  EXPECT_EQ(p.cache->GetNumEntries(), 0u);

  // A reset: every key tuple leaves the cache, one DelAll of the context.
  p.Run(1, 1);
  p.Run(2, 2);
  p.Run(2, 3);
  mark = batch->Messages().size();
  p.context->ResetEvaluators();
  EXPECT_THAT(LinesFrom(*batch, mark, token),
              UnorderedElementsAre("cache del 7/4", "cache del 7/5", "cache del 4/3", "delall ctx|01"));
  EXPECT_EQ(LinesFrom(*batch, mark, token).back(), "delall ctx|01");
  EXPECT_EQ(p.context->GetGroupBySize(), 1u);
  EXPECT_EQ(p.cache->GetNumEntries(), 0u);
}

TEST(PersistentGroups, AnUngroupedContextWritesNoCountAndNoCache) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  Program p("MEMORY", false, batch);
  EXPECT_EQ(p.Run(7, 10), "10 1 7 1");
  EXPECT_THAT(LinesFrom(*batch, 0, p.CacheToken()),
              ElementsAre("put ctx||1|0|0 = 10", "put ctx||1|0|1 = 1"));
  const size_t mark = batch->Messages().size();
  p.context->ResetEvaluators();
  EXPECT_THAT(LinesFrom(*batch, mark, p.CacheToken()), ElementsAre("delall ctx|"));
}

// The records in an order: as the store gave them, reversed, shuffled.
using Order = std::function<void(std::vector<Ptr<CpxPersistentStorageMessage_Put>>&)>;

TEST(PersistentGroups, ARestartRebuildsEqualGroupsInAnyOrderFromBothStores) {
  // g 1: +10 +7 -7 -> count 1, sum 10; g 2: +5 +1 -> count 2, sum 6; g 3
  // comes and goes.
  const struct Row {
    int g, v;
    bool negative;
  } before[] = {{1, 10, false}, {2, 5, false}, {3, 4, false}, {1, 7, false},
                {2, 1, false},  {3, 4, true},  {1, 7, true}},
    after[] = {{1, 100, false}, {2, 200, false}, {2, 200, true}, {2, 5, true}, {2, 1, true}, {1, 3, false}};

  // The run without restart.
  Program plain("MEMORY", true);
  for (const Row& r : before) plain.Run(r.g, r.v, r.negative);
  const std::vector<std::string> groups = {plain.Group(1), plain.Group(2)};
  // x y z: c counts runs in a state that is not stored.
  auto stored = [](const std::string& outputs) { return outputs.substr(0, outputs.rfind(' ')); };
  std::vector<std::string> expected;
  for (const Row& r : after) expected.push_back(stored(plain.Run(r.g, r.v, r.negative)));

  const struct {
    const char* name;
    Order order;  // null: restored inside the manager's read
  } orders[] = {
      {"inside the read", nullptr},
      {"key order", [](auto&) {}},
      {"reverse", [](auto& records) { std::reverse(records.begin(), records.end()); }},
      {"shuffled", [](auto& records) { std::shuffle(records.begin(), records.end(), std::mt19937(43)); }},
  };
  for (const char* type : {"MEMORY", "SQLITE"}) {
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(type) + ", " + order.name);
      Program p(type, true);
      for (const Row& r : before) p.Run(r.g, r.v, r.negative);
      ASSERT_EQ(std::vector<std::string>({p.Group(1), p.Group(2)}), groups);
      const unsigned int cached = p.cache->GetNumEntries();

      p.Restart();
      if (!order.order) {
        p.Restore();
      } else {
        p.cache->RestoreMessages();
        std::vector<Ptr<CpxPersistentStorageMessage_Put>> records = p.Records(p.context->GetPersistentKey());
        EXPECT_EQ(records.size(), 6u);  // per group: count, sum, rows
        order.order(records);
        for (const auto& record : records) EXPECT_TRUE(p.context->RestoreFromPersistentStorage(record));
        p.Finalize();
      }
      EXPECT_EQ(p.context->GetGroupBySize(), 2u);
      EXPECT_EQ(p.cache->GetNumEntries(), cached);  // each group's key tuple counted once
      EXPECT_EQ(std::vector<std::string>({p.Group(1), p.Group(2)}), groups);
      std::vector<std::string> outputs;
      for (const Row& r : after) outputs.push_back(stored(p.Run(r.g, r.v, r.negative)));
      EXPECT_EQ(outputs, expected);

      // Group 2 ended after the restart: its records and its key tuple are
      // gone from the store, group 1's stay.
      std::vector<std::string> records = p.StoredLines(p.context->GetPersistentKey());
      for (std::string& line : records) line = line.substr(0, line.find(" = "));
      const std::string one = p.Group(1).substr(p.Group(1).find("| ") + 2);
      EXPECT_THAT(records, UnorderedElementsAre("put " + one + "|0", "put " + one + "|1|0|0", "put " + one + "|1|0|1"));
      EXPECT_EQ(p.StoredLines(p.CacheKey()).size(), 2u);  // descriptor and group 1's tuple
    }
  }
}

std::vector<unsigned char> U32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }
std::vector<unsigned char> U64(uint64_t n) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(n >> (8 * i)));
  return bytes;
}

TEST(PersistentGroups, RecordsApplyToTheirEvaluatorAndStateWithoutWriting) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  Program p("MEMORY", false, batch);
  const CpxPersistentStorageKey host("ctx", 0);
  const std::vector<unsigned char> no = {0};
  // A tuple count, replaced by a second; a state value; a record under
  // another host key is applied the same.
  EXPECT_TRUE(p.context->RestoreFromPersistentStorage(Record(host, {no, U32(0)}, {U32(5)})));
  Ptr<CpxExpressionEvaluator_Engine> single = p.context->GetEvaluator(nullptr);
  EXPECT_EQ(single->GetTuplesCount(), 5u);
  EXPECT_EQ(qz_storage_test::BlocksText(single->GetPersistentKey()), "ctx|");
  EXPECT_TRUE(p.context->RestoreFromPersistentStorage(
      Record(CpxPersistentStorageKey("other", 0), {no, U32(0)}, {U32(3)})));
  EXPECT_EQ(single->GetTuplesCount(), 3u);
  EXPECT_TRUE(p.context->RestoreFromPersistentStorage(Record(host, {no, U32(1), U32(0), U32(0)}, {U64(42)})));
  EXPECT_EQ(single->GetOperatorState<SumState>(0)->sum, 42);
  // A state that does not take its record ends the restore.
  EXPECT_FALSE(p.context->RestoreFromPersistentStorage(Record(host, {no, U32(1), U32(2), U32(0)}, {U32(1)})));
  EXPECT_EQ(batch->Messages().size(), 0u);

  // Without batch the single evaluator is keyed all the same.
  Program q("MEMORY", false, batch);
  q.context->ShutdownEvaluators();
  q.context->InitializeEvaluators(nullptr, Ptr<qz::CpxPersistentStorageBatch>(), host, nullptr, nullptr);
  EXPECT_TRUE(q.context->RestoreFromPersistentStorage(Record(host, {no, U32(0)}, {U32(2)})));
  EXPECT_EQ(qz_storage_test::BlocksText(q.context->GetEvaluator(nullptr)->GetPersistentKey()), "ctx|");
  EXPECT_EQ(q.context->GetEvaluator(nullptr)->GetTuplesCount(), 2u);
}

TEST(PersistentGroups, RecordsThatDoNotFitTheContextFail) {
  const std::vector<unsigned char> yes = {1}, no = {0}, none = {};
  const CpxPersistentStorageKey host("ctx", 0);
  const struct {
    const char* name;
    bool grouped;
    Ptr<CpxPersistentStorageMessage_Put> record;
    const char* text;
    const char* value;     // named value: name=text
  } cases[] = {
      {"flag false, grouped context", true, Record(host, {no, U32(0)}, {U32(1)}),
       "Persistent data have no group by key but expression context '{Name}' does have it.", "Name=test"},
      {"flag true, ungrouped context", false, Record(host, {yes, U64(1), U32(0)}, {U32(1)}),
       "Persistent data have group by key but expression context '{Name}' does not have it.", "Name=test"},
      {"flag block empty", false, Record(host, {none, U32(0)}, {U32(1)}),
       "The block {BlockNum} has incorrect size in persistent storage key", "BlockNum=1"},
      {"kind 2", false, Record(host, {no, U32(2)}, {U32(1)}),
       "Wrong value type '{Type}' restored from persistence storage for operator '{Operator}'.", "Type=2"},
      {"kind -1", false, Record(host, {no, U32(0xffffffff)}, {U32(1)}),
       "Wrong value type '{Type}' restored from persistence storage for operator '{Operator}'.", "Type=-1"},
      {"operator past the last", false, Record(host, {no, U32(1), U32(3), U32(0)}, {U32(1)}),
       "Persistent storage data have operator number greater than exist in expression context '{Name}'.",
       "Name=test"},
      {"operator without state", false, Record(host, {no, U32(1), U32(1), U32(0)}, {U32(1)}),
       "Wrong value type '{Type}' restored from persistence storage for operator '{Operator}'.", "Operator=copy"},
      {"count without value", false, Record(host, {no, U32(0)}, {}),
       "The block {BlockNum} is not found in persistent storage key", "BlockNum=0"},
      {"unknown cache id", true, Record(host, {yes, U64(99), U32(0)}, {U32(1)}), "cannot find message_id",
       "message_id=99"},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<CollectingBatch> batch(new CollectingBatch());
    Program p("MEMORY", c.grouped, batch);
    p.cache->RestoreMessages();
    const qz::ExceptionType e = Thrown([&] { p.context->RestoreFromPersistentStorage(c.record); });
    EXPECT_EQ(FirstText(e), c.text);
    const std::string value = c.value;
    const std::string name = value.substr(0, value.find('='));
    EXPECT_EQ(name + "=" + FirstValue(e, name), value);
    EXPECT_EQ(batch->Messages().size(), 0u);
  }
  EXPECT_EQ(FirstValue(Thrown([&] {
              Program p("MEMORY", false, Ptr<CollectingBatch>(new CollectingBatch()));
              p.context->RestoreFromPersistentStorage(cases[3].record);
            }),
                       "Operator"),
            "Unknown");

  // An unknown id, or no cache or restore window to look it up in, makes
  // nothing.
  for (int setup = 0; setup < 3; ++setup) {
    SCOPED_TRACE(setup);
    Program p("MEMORY", true, Ptr<CollectingBatch>(new CollectingBatch()));
    if (setup == 0) p.cache->RestoreMessages();
    if (setup == 2) {
      p.context->InitializeEvaluators(nullptr, p.batch, host, nullptr, p.store.manager);
    }
    EXPECT_EQ(FirstText(Thrown([&] { p.context->RestoreFromPersistentStorage(std::end(cases)[-1].record); })),
              "cannot find message_id");
    EXPECT_EQ(p.context->GetGroupBySize(), 1u);  // no evaluators hash
  }
}

}  // namespace
