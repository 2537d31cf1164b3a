// Tuples kept by an operator state as references into the message cache:
// the bytes of their records, their deletion, and reading them back after a
// restart from both stores.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/persistence_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operator_state_persistence.h"

namespace {

using namespace qz_engine_test;
using qz::CpxPersistentStorageKey;
using qz::CpxPersistentStorageMessage_Put;
using qz::StoredElementsPersistence;
using qz_test::CollectingBatch;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;
using testing::ElementsAre;

using Element = StoredElementsPersistence::Element;

// A state's prefix: "kept", the value id 1.
CpxPersistentStorageKey Prefix() {
  CpxPersistentStorageKey prefix("kept", 8);
  prefix.AppendTypedValue<int>(1);
  return prefix;
}

std::string Lines(const CollectingBatch& batch, size_t from, unsigned long long token) {
  std::string text;
  for (size_t i = from; i < batch.Messages().size(); ++i) {
    if (i != from) text += "; ";
    text += Line(*batch.Messages()[i], token);
  }
  return text;
}

TEST(StoredElements, EachElementIsOneRecordOfItsSequenceAndCacheId) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  Program p("MEMORY", true, batch);
  const unsigned long long token = p.CacheToken();
  StoredElementsPersistence unbound;
  EXPECT_FALSE(unbound.IsBound());
  const StoredElementsPersistence binding(Prefix(), batch, p.cache);
  ASSERT_TRUE(binding.IsBound());
  const unsigned int prefixSize = Prefix().GetSize();

  const Element first(MakeTuple(p.In(), {"1", "10"}), 1), second(MakeTuple(p.In(), {"2", "20"}), 0x0102);
  binding.SaveElement(first);
  binding.SaveElement(second);
  ASSERT_EQ(batch->Messages().size(), 5u);
  EXPECT_EQ(Lines(*batch, 0, token), "cache put 4/1; cache put 7/2; put kept|1|72057594037927936 = 2; cache put 7/3; "
            "put kept|1|144396663052566528 = 3");
  // The sequence number most significant byte first, the id little-endian.
  const auto& put = dynamic_cast<const CpxPersistentStorageMessage_Put&>(*batch->Messages()[4]);
  EXPECT_EQ(Hex(put.GetKey(), prefixSize), "08 00 00 00 00 00 00 00 00 00 01 02");
  EXPECT_EQ(Hex(put.GetValue()), "08 00 00 00 03 00 00 00 00 00 00 00");
  EXPECT_EQ(put.GetKey().GetBuffer().GetCapacity(), put.GetKey().GetSize());

  // One element; a range; an empty range is one DelAll all the same.
  size_t mark = batch->Messages().size();
  binding.EraseElement(first);
  EXPECT_EQ(Lines(*batch, mark, token), "cache del 7/2; del kept|1|72057594037927936");
  StoredElementsPersistence::Elements kept;
  kept.push_back(second);
  mark = batch->Messages().size();
  binding.EraseAll(kept.begin(), kept.end());
  EXPECT_EQ(Lines(*batch, mark, token), "cache del 4/1; cache del 7/3; delall kept|1");
  mark = batch->Messages().size();
  binding.EraseAll(kept.end(), kept.end());
  EXPECT_EQ(Lines(*batch, mark, token), "delall kept|1");

  // Copies share the batch and the cache and copy the prefix.
  StoredElementsPersistence copy;
  copy = binding;
  EXPECT_EQ(copy.GetBatch().Get(), batch.Get());
  EXPECT_EQ(Hex(copy.GetPrefix()), Hex(Prefix()));
  qz_test::QuietStderr quiet;
  EXPECT_EQ(FirstText(Thrown([&] { unbound.SaveElement(first); })), "persistent binding of kept tuples is not bound");
}

TEST(StoredElements, ElementsComeBackInSequenceOrderAfterARestart) {
  for (const char* type : {"MEMORY", "SQLITE"}) {
    SCOPED_TRACE(type);
    Program p(type, true);
    {
      const StoredElementsPersistence binding(Prefix(), p.batch, p.cache);
      p.batch->StartBatch();
      // Saved out of order; 256 sorts after 2 only big-endian.
      for (unsigned long long sequence : {256ull, 2ull, 1ull}) {
        binding.SaveElement(Element(MakeTuple(p.In(), {std::to_string(sequence).c_str(), "5"}), sequence));
      }
      p.batch->EndBatch(nullptr);
    }
    p.Restart();
    p.cache->RestoreMessages();
    StoredElementsPersistence binding(Prefix(), p.batch, p.cache);
    std::vector<std::string> elements;
    for (const auto& record : p.Records(Prefix())) {
      const Element element = binding.LoadElement(record);
      elements.push_back(std::to_string(element.m_sequence) + ":" + IntegerText(element.m_value, 0));
    }
    EXPECT_THAT(elements, ElementsAre("1:1", "2:2", "256:256"));
    p.Finalize();
    EXPECT_EQ(p.cache->GetNumEntries(), 4u);  // the three tuples, claimed, and their descriptor
  }
}

TEST(StoredElements, MalformedRecordsFailNamingTheirBlock) {
  Ptr<CollectingBatch> batch(new CollectingBatch());
  Program p("MEMORY", true, batch);
  p.cache->RestoreMessages();
  const StoredElementsPersistence binding(Prefix(), batch, p.cache);
  auto record = [](std::vector<unsigned char> sequence, std::vector<unsigned char> id, bool hasSequence, bool hasId) {
    Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(Prefix(), 12, 12));
    if (hasSequence) put->GetKey().AppendRawValue(sequence.data(), static_cast<unsigned int>(sequence.size()));
    if (hasId) put->GetValue().AppendRawValue(id.data(), static_cast<unsigned int>(id.size()));
    return put;
  };
  const std::vector<unsigned char> eight(8, 0), four(4, 0);
  const struct {
    const char* name;
    Ptr<CpxPersistentStorageMessage_Put> record;
    const char* text;
    const char* block;
  } cases[] = {
      {"no sequence", record(eight, eight, false, true), "The block {BlockNum} is not found in persistent storage key",
       "2"},
      {"short sequence", record(four, eight, true, true),
       "The block {BlockNum} has incorrect size in persistent storage key", "2"},
      {"no id", record(eight, eight, true, false), "The block {BlockNum} is not found in persistent storage key", "0"},
      {"short id", record(eight, four, true, true), "The block {BlockNum} has incorrect size in persistent storage key",
       "0"},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qz::ExceptionType e = Thrown([&] { binding.LoadElement(c.record); });
    EXPECT_EQ(FirstText(e), c.text);
    EXPECT_EQ(FirstValue(e, "BlockNum"), c.block);
  }
  const qz::ExceptionType e = Thrown([&] { binding.LoadElement(record(eight, {9, 0, 0, 0, 0, 0, 0, 0}, true, true)); });
  EXPECT_EQ(FirstText(e), "cannot find message_id");
  EXPECT_EQ(FirstValue(e, "message_id"), "9");
}

}  // namespace
