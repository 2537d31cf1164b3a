// Operator states and their records: the key a state gets, the bytes of each
// record shape, reading them back, and the failures of malformed records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// An ungrouped context keyed "ctx" whose evaluator writes into a collecting
// batch.
class StateRecords : public testing::Test {
 protected:
  void SetUp() override {
    RegisterPersistenceTestOperators();
    context = ReadContext(&host, PersistentProgram());
    batch = new CollectingBatch();
    context->InitializeEvaluators(nullptr, batch, CpxPersistentStorageKey("ctx", 0), nullptr, nullptr);
    evaluator = context->GetEvaluator(nullptr);
    state = evaluator->GetOperatorState<SumState>(0);
  }
  void TearDown() override { context->ShutdownEvaluators(); }

  // The last message of the batch.
  qz::Message& Last() { return *batch->Messages().back(); }
  PtrView<CpxPersistentStorageMessage_Put> LastPut() {
    return PtrView<CpxPersistentStorageMessage_Put>(dynamic_cast<CpxPersistentStorageMessage_Put*>(&Last()));
  }

  TestHost host;
  Ptr<CpxExpressionContext_Engine> context;
  Ptr<CollectingBatch> batch;
  Ptr<CpxExpressionEvaluator_Engine> evaluator;
  Ptr<SumState> state;
};

TEST_F(StateRecords, AStateIsKeyedOnlyWhenItsEvaluatorHadABatchWhenItWasMade) {
  // The context key: "ctx" and the grouped flag false; the state adds the
  // int 1 and its position.
  EXPECT_EQ(Hex(context->GetPersistentKey()), "04 00 00 00 63 74 78 00 01 00 00 00 00");
  EXPECT_EQ(Hex(evaluator->GetPersistentKey()), Hex(context->GetPersistentKey()));
  const CpxPersistentStorageKey& key = state->GetPersistentKey();
  ASSERT_EQ(key.GetValuesNumber(), 4u);
  EXPECT_EQ(Hex(key, context->GetPersistentKey().GetSize()), "04 00 00 00 01 00 00 00 04 00 00 00 00 00 00 00");
  EXPECT_EQ(evaluator->GetOperatorState<SumState>(0), state);

  // Without batch: no key, also once the evaluator has one.
  context->ShutdownEvaluators();
  context->InitializeEvaluators(nullptr);
  Ptr<CpxExpressionEvaluator_Engine> plain = context->GetEvaluator(nullptr);
  Ptr<SumState> unkeyed = plain->GetOperatorState<SumState>(0);
  plain->SetPersistentKey(batch, context->GetPersistentKey());
  EXPECT_TRUE(plain->GetOperatorState<SumState>(0)->GetPersistentKey().IsEmpty());
  EXPECT_TRUE(plain->GetPersistentBatch());

  // No state, no operator.
  EXPECT_FALSE(plain->GetOperatorState(1));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { plain->GetOperatorState(3); });
  EXPECT_EQ(FirstText(e), "index out of range");
  EXPECT_EQ(FirstValue(e, "index"), "3");
}

TEST_F(StateRecords, EachRecordShapeHasItsBytesAndReadsBack) {
  const unsigned char blob[] = {1, 2, 0xff};
  const unsigned char ab[] = {'a', 'b'};
  qz::WritableRawBuffer<unsigned char, unsigned int> raw;
  raw.Append(ab, 2);
  const qz::WritableRawBuffer<unsigned char, unsigned int> none;
  const qz::RawBuffer<unsigned char, unsigned int> blobView{const_cast<unsigned char*>(blob), 3, 3};
  const char* abc = "abc";
  const char* null = nullptr;
  const char* empty = "";
  auto pos = [&] { return state->GetPersistentKey().GetValuesNumber(); };
  const struct Case {
    const char* name;
    std::function<void()> write;
    const char* verb;        // put, del
    const char* key;         // after the state key
    const char* value;       // of a put
    std::function<std::string(PtrView<CpxPersistentStorageMessage_Put>)> read;
  } cases[] = {
      {"bool", [&] { state->SaveValue<bool>(batch, 2, true); }, "put", "04 00 00 00 02 00 00 00", "01 00 00 00 01",
       [&](auto r) { return std::to_string(state->LoadValue<bool>(r, pos(), 2)); }},
      {"int", [&] { state->SaveValue<int>(batch, 0, 7); }, "put", "04 00 00 00 00 00 00 00", "04 00 00 00 07 00 00 00",
       [&](auto r) { return std::to_string(state->LoadValue<int>(r, pos(), 0)); }},
      {"double", [&] { state->SaveValue<double>(batch, 3, 1.5); }, "put", "04 00 00 00 03 00 00 00",
       "08 00 00 00 00 00 00 00 00 00 f8 3f", [&](auto r) { return std::to_string(state->LoadValue<double>(r, pos(), 3)); }},
      {"unsigned long long", [&] { state->SaveValue<unsigned long long>(batch, 1, 5); }, "put",
       "04 00 00 00 01 00 00 00", "08 00 00 00 05 00 00 00 00 00 00 00",
       [&](auto r) { return std::to_string(state->LoadValue<unsigned long long>(r, pos(), 1)); }},
      {"raw", [&] { state->SaveRawBuffer(batch, 4, raw); }, "put", "04 00 00 00 04 00 00 00", "02 00 00 00 61 62",
       [&](auto r) {
         qz::WritableRawBuffer<unsigned char, unsigned int> out;
         out.Append(blob, 3);  // replaced
         state->LoadRawBuffer(r, pos(), 4, out);
         return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
       }},
      {"empty raw", [&] { state->SaveRawBuffer(batch, 4, none); }, "put", "04 00 00 00 04 00 00 00", "00 00 00 00",
       [&](auto r) {
         qz::WritableRawBuffer<unsigned char, unsigned int> out;
         state->LoadRawBuffer(r, pos(), 4, out);
         return std::to_string(out.GetSize());
       }},
      {"counted long long", [&] { state->SaveCountValue<long long>(batch, 5, -2, 9); }, "put",
       "04 00 00 00 05 00 00 00 08 00 00 00 fe ff ff ff ff ff ff ff", "04 00 00 00 09 00 00 00",
       [&](auto r) {
         unsigned int count = 0;
         const long long value = state->LoadCountValue<long long>(r, pos(), 5, count);
         return std::to_string(value) + " x" + std::to_string(count);
       }},
      {"counted string", [&] { state->SaveCountStringValue(batch, 1, abc, 3); }, "put",
       "04 00 00 00 01 00 00 00 04 00 00 00 61 62 63 00", "04 00 00 00 03 00 00 00",
       [&](auto r) {
         unsigned int count = 0;
         const char* text = state->LoadCountStringValue(r, pos(), 1, count);
         return std::string(text) + " x" + std::to_string(count);
       }},
      {"null string", [&] { state->SaveCountStringValue(batch, 1, null, 1); }, "put",
       "04 00 00 00 01 00 00 00 00 00 00 00", "04 00 00 00 01 00 00 00",
       [&](auto r) {
         unsigned int count = 0;
         return std::string(state->LoadCountStringValue(r, pos(), 1, count) == nullptr ? "null" : "not null");
       }},
      {"empty string", [&] { state->SaveCountStringValue(batch, 1, empty, 2); }, "put",
       "04 00 00 00 01 00 00 00 01 00 00 00 00", "04 00 00 00 02 00 00 00",
       [&](auto r) {
         unsigned int count = 0;
         const char* text = state->LoadCountStringValue(r, pos(), 1, count);
         return text == nullptr ? std::string("null") : std::string("'") + text + "'";
       }},
      {"counted blob", [&] { state->SaveCountBlobValue(batch, 6, blobView, 4); }, "put",
       "04 00 00 00 06 00 00 00 03 00 00 00 01 02 ff", "04 00 00 00 04 00 00 00",
       [&](auto r) {
         unsigned int count = 0;
         qz::WritableRawBuffer<unsigned char, unsigned int> out;
         state->LoadCountBlobValue(r, pos(), 6, count, out);
         return Hex(out.GetData(), out.GetSize()) + " x" + std::to_string(count);
       }},
      {"keyed", [&] { state->SaveKeyedValue(batch, 0, 42, 1); }, "put",
       "04 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 00 00 00 00", "08 00 00 00 2a 00 00 00 00 00 00 00",
       [&](auto r) {
         unsigned long long subKey = 0;
         const long long value = state->LoadKeyedValue(r, pos(), 0, subKey);
         return std::to_string(value) + " at " + std::to_string(subKey);
       }},
      {"erase counted string", [&] { state->EraseCountStringValue(batch, 1, abc); }, "del",
       "04 00 00 00 01 00 00 00 04 00 00 00 61 62 63 00", nullptr, nullptr},
      {"erase counted int", [&] { state->EraseCountValue<int>(batch, 7, 3); }, "del",
       "04 00 00 00 07 00 00 00 04 00 00 00 03 00 00 00", nullptr, nullptr},
      {"erase counted blob", [&] { state->EraseCountBlobValue(batch, 6, blobView); }, "del",
       "04 00 00 00 06 00 00 00 03 00 00 00 01 02 ff", nullptr, nullptr},
      {"erase keyed", [&] { state->EraseKeyedValue(batch, 0, 1); }, "del",
       "04 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 00 00 00 00", nullptr, nullptr},
  };
  const std::vector<std::string> readBack = {"1",      "7",       "1.500000",  "5",     "ab",
                                             "0",      "-2 x9",   "abc x3",    "null",  "''",
                                             "01 02 ff x4", "42 at 1"};
  const unsigned int stateKeySize = state->GetPersistentKey().GetSize();
  size_t reads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = batch->Messages().size();
    c.write();
    ASSERT_EQ(batch->Messages().size(), before + 1);
    const CpxPersistentStorageKey& key = KeyOf(Last());
    EXPECT_EQ(Hex(key.GetData(), stateKeySize), Hex(state->GetPersistentKey()));
    EXPECT_EQ(Hex(key, stateKeySize), c.key);
    // The key was made with room for exactly what was appended.
    EXPECT_EQ(key.GetBuffer().GetCapacity(), std::max(16u, key.GetSize()));
    if (std::string(c.verb) == "del") {
      EXPECT_TRUE(dynamic_cast<qz::CpxPersistentStorageMessage_Del*>(&Last()));
      continue;
    }
    ASSERT_TRUE(LastPut());
    EXPECT_EQ(Hex(LastPut()->GetValue()), c.value);
    EXPECT_EQ(state->GetValueType(LastPut(), pos()), LastPut()->GetKey().GetTypedValue<int>(pos()));
    EXPECT_EQ(c.read(LastPut()), readBack[reads++]);
  }
}

TEST_F(StateRecords, MalformedRecordsFailNamingTheirBlock) {
  const CpxPersistentStorageKey& stateKey = state->GetPersistentKey();
  const unsigned int pos = stateKey.GetValuesNumber();
  const std::vector<unsigned char> id0 = {0, 0, 0, 0}, id9 = {9, 0, 0, 0}, four = {7, 0, 0, 0};
  const std::vector<unsigned char> eight(8, 1);
  const struct {
    const char* name;
    Ptr<CpxPersistentStorageMessage_Put> record;
    std::function<void(PtrView<CpxPersistentStorageMessage_Put>)> read;
    const char* text;
    unsigned int block;
  } cases[] = {
      {"int from 8 bytes", Record(stateKey, {id0}, {eight}), [&](auto r) { state->LoadValue<int>(r, pos, 0); },
       "The block {BlockNum} has incorrect size in persistent storage key", 0},
      {"no value block", Record(stateKey, {id0}, {}), [&](auto r) { state->LoadValue<int>(r, pos, 0); },
       "The block {BlockNum} is not found in persistent storage key", 0},
      {"no value-id block", Record(stateKey, {}, {four}), [&](auto r) { state->GetValueType(r, pos); },
       "The block {BlockNum} is not found in persistent storage key", pos},
      {"string without its zero", Record(stateKey, {id0, {'a', 'b'}}, {four}),
       [&](auto r) {
         unsigned int count;
         state->LoadCountStringValue(r, pos, 0, count);
       },
       "The block {BlockNum} has incorrect string in persistent storage key", pos + 1},
      {"keyed without sub-key", Record(stateKey, {id0}, {eight}),
       [&](auto r) {
         unsigned long long subKey;
         state->LoadKeyedValue(r, pos, 0, subKey);
       },
       "The block {BlockNum} is not found in persistent storage key", pos + 1},
      {"unknown value id", Record(stateKey, {id9}, {four}), [&](auto r) { state->RestoreFromPersistentStorage(r, pos); },
       "Wrong value type '{Type}' restored from persistence storage for operator '{Operator}'.", 0},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qz::ExceptionType e = Thrown([&] { c.read(c.record); });
    EXPECT_EQ(FirstText(e), c.text);
    if (std::string(c.name) == "unknown value id") {
      EXPECT_EQ(FirstValue(e, "Type"), "9");
      EXPECT_EQ(FirstValue(e, "Operator"), "TestSum");
    } else {
      EXPECT_EQ(FirstValue(e, "BlockNum"), std::to_string(c.block));
    }
  }
  // The id is the caller's to test: another id with a 4-byte value loads.
  EXPECT_EQ(state->LoadValue<int>(Record(stateKey, {id9}, {four}), pos, 0), 7);
}

}  // namespace
