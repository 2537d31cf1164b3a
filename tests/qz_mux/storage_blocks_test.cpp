// Block records and storage keys: the byte layout, typed values, block
// replacement, malformed records and the growth limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "common/qz_test_util.h"
#include "qz_mux/qz_storage.h"
#include "qz_mux/storage_test_util.h"

namespace {

using qz::CpxPersistentStorageKey;
using qz::WritableBlocksBuffer;
using qz_storage_test::Bytes;
using qz_storage_test::BytesOf;
using qz_storage_test::Record;
using qz_test::FirstText;
using qz_test::Thrown;

const char* const kNotFound = "The block {BlockNum} is not found in persistent storage key";
const char* const kBadSize = "The block {BlockNum} has incorrect size in persistent storage key";
const char* const kBadString = "The block {BlockNum} has incorrect string in persistent storage key";

WritableBlocksBuffer BufferOf(const Bytes& bytes) {
  return WritableBlocksBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// A buffer holding any bytes, malformed ones too (SetBuffer refuses those).
WritableBlocksBuffer RawBufferOf(const Bytes& bytes) {
  WritableBlocksBuffer buffer;
  buffer.GetWritableBuffer().Append(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return buffer;
}

enum class Colour : int32_t { Red = 3, Blue = -2 };

TEST(BlockRecord, KeysAndTypedValuesHaveTheirByteLayout) {
  EXPECT_EQ(BytesOf(CpxPersistentStorageKey("abc", 0)), (Bytes{0x04, 0, 0, 0, 'a', 'b', 'c', 0}));
  CpxPersistentStorageKey token;
  token.SetKeyToken(1);
  EXPECT_EQ(BytesOf(token), (Bytes{0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BytesOf(CpxPersistentStorageKey(static_cast<const char*>(nullptr), 0)), (Bytes{1, 0, 0, 0, 0}));

  WritableBlocksBuffer record;
  record.AppendTypedValue<int>(1);
  record.AppendTypedValue<const char*>(nullptr);
  record.AppendTypedValue<const char*>("x");
  EXPECT_EQ(BytesOf(record), (Bytes{4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'x', 0}));
  EXPECT_EQ(record.GetValuesNumber(), 3u);
  EXPECT_EQ(record.GetTypedValue<const char*>(1), nullptr);
  EXPECT_TRUE(record.HasNullValue(1));
  EXPECT_FALSE(record.HasNullValue(0));
  EXPECT_STREQ(record.GetTypedValue<const char*>(2), "x");
  qz::ExceptionType e = Thrown([&] { record.GetTypedValue<int>(2); });
  EXPECT_EQ(FirstText(e), kBadSize);
  EXPECT_EQ(qz_test::Value(e, "BlockNum"), "2");
  record.AppendRawValue(reinterpret_cast<const unsigned char*>("ab"), 2);  // no zero byte at its end
  e = Thrown([&] { record.GetTypedValue<const char*>(3); });
  EXPECT_EQ(FirstText(e), kBadString);
  EXPECT_EQ(qz_test::Value(e, "BlockNum"), "3");
  e = Thrown([&] { record.GetTypedValue<int>(4); });
  EXPECT_EQ(FirstText(e), kNotFound);
  EXPECT_EQ(qz_test::Value(e, "BlockNum"), "4");
}

TEST(BlockRecord, TypedValuesAreLittleEndianImagesAndReadBack) {
  WritableBlocksBuffer record;
  record.AppendTypedValue(true);
  record.AppendTypedValue<unsigned char>(0xAB);
  record.AppendTypedValue<int>(-2);
  record.AppendTypedValue<unsigned int>(0x01020304u);
  record.AppendTypedValue(Colour::Blue);
  record.AppendTypedValue<long long>(std::numeric_limits<long long>::min());
  record.AppendTypedValue<unsigned long long>(0x0102030405060708ull);
  record.AppendTypedValue(1.0);
  const Bytes expected = {
      1, 0, 0, 0, 1,                                         // bool
      1, 0, 0, 0, 0xAB,                                      // unsigned char
      4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,                    // int
      4, 0, 0, 0, 4, 3, 2, 1,                                // unsigned int
      4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,                    // enumeration
      8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80,                 // long long
      8, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1,                    // unsigned long long
      8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,              // double
  };
  EXPECT_EQ(BytesOf(record), expected);
  EXPECT_TRUE(record.GetTypedValue<bool>(0));
  EXPECT_EQ(record.GetTypedValue<unsigned char>(1), 0xAB);
  EXPECT_EQ(record.GetTypedValue<int>(2), -2);
  EXPECT_EQ(record.GetTypedValue<unsigned int>(3), 0x01020304u);
  EXPECT_EQ(record.GetTypedValue<Colour>(4), Colour::Blue);
  EXPECT_EQ(record.GetTypedValue<long long>(5), std::numeric_limits<long long>::min());
  EXPECT_EQ(record.GetTypedValue<unsigned long long>(6), 0x0102030405060708ull);
  EXPECT_EQ(record.GetTypedValue<double>(7), 1.0);
  // Each type checks the length of what it reads.
  EXPECT_EQ(FirstText(Thrown([&] { record.GetTypedValue<long long>(2); })), kBadSize);
  EXPECT_EQ(FirstText(Thrown([&] { record.GetTypedValue<bool>(2); })), kBadSize);
  EXPECT_EQ(FirstText(Thrown([&] { record.GetTypedValue<double>(3); })), kBadSize);
}

TEST(BlockRecord, EmptyRecordIsValidAndHasNoBlocks) {
  WritableBlocksBuffer record;
  EXPECT_TRUE(record.IsEmpty());
  EXPECT_TRUE(record.IsValid());
  EXPECT_EQ(record.GetValuesNumber(), 0u);
  EXPECT_EQ(record.GetRawValueSize(0), 0u);
  qz::ExceptionType e = Thrown([&] { record.HasNullValue(0); });
  EXPECT_EQ(FirstText(e), kNotFound);
  EXPECT_EQ(qz_test::Value(e, "BlockNum"), "0");
  EXPECT_EQ(FirstText(Thrown([&] { record.GetRawValue(0); })), kNotFound);
  EXPECT_TRUE(record.MatchPartial(nullptr, 0));
}

TEST(BlockRecord, InsertBlockReplacesInPlaceOrFillsTheGap) {
  // One block: blocks 1 to 3 appear as null values.
  WritableBlocksBuffer record = BufferOf(Record({"ab"}));
  record.InsertNullValue(3);
  EXPECT_EQ(BytesOf(record), (Bytes{2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(record.GetValuesNumber(), 4u);

  // Shrinking block 0 keeps block 1.
  record = BufferOf(Record({"hello", "xyz"}));
  WritableBlocksBuffer::Block block;
  record.InsertBlock(0, 2, block);
  EXPECT_EQ(BytesOf(record), (Bytes{2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'}));
  EXPECT_EQ(block.header_pos, 0u);
  EXPECT_EQ(block.body_pos, 4u);
  EXPECT_EQ(block.size, 2u);

  // Growing a middle block keeps the blocks after it and their numbers.
  record = BufferOf(Record({"a", "bc", "d"}));
  record.InsertValue(1, reinterpret_cast<const unsigned char*>("12345"), 5);
  EXPECT_EQ(BytesOf(record), Record({"a", "12345", "d"}));
  // A null byte source leaves the new body zero.
  record.InsertValue(2, nullptr, 2);
  EXPECT_EQ(BytesOf(record), Record({"a", "12345", std::string(2, '\0')}));

  // A key's name or token replaces block 0 alone.
  CpxPersistentStorageKey key;
  key.SetKeyToken(0x1122334455667788ull);
  key.AppendTypedValue<int>(1);
  key.AppendTypedValue<unsigned int>(7);
  key.SetKeyName("q");
  EXPECT_STREQ(key.GetKeyName(), "q");
  EXPECT_EQ(key.GetKeyToken(), 0u);
  EXPECT_EQ(key.GetTypedValue<int>(1), 1);
  EXPECT_EQ(key.GetTypedValue<unsigned int>(2), 7u);
  key.SetKeyToken(5);
  EXPECT_EQ(key.GetKeyToken(), 5u);
  EXPECT_EQ(key.GetValuesNumber(), 3u);
}

TEST(BlockRecord, SevenCharacterNameAlsoReadsAsToken) {
  CpxPersistentStorageKey key("abcdefg", 0);
  EXPECT_STREQ(key.GetKeyName(), "abcdefg");
  EXPECT_EQ(key.GetKeyToken(), 0x0067666564636261ull);
  CpxPersistentStorageKey token;
  token.SetKeyToken(0x0067666564636261ull);
  EXPECT_STREQ(token.GetKeyName(), "abcdefg");
  EXPECT_EQ(CpxPersistentStorageKey("abc", 0).GetKeyToken(), 0u);
  EXPECT_EQ(CpxPersistentStorageKey().GetKeyName(), nullptr);
}

TEST(BlockRecord, MalformedRecordsAreRefusedWhileEarlierBlocksAreFound) {
  Bytes torn = Record({"key", "v"});
  torn.insert(torn.end(), {9, 0, 0, 0, 'a', 'b'});  // claims 9 bytes, 2 remain
  WritableBlocksBuffer record = RawBufferOf(torn);
  EXPECT_FALSE(record.IsValid());
  EXPECT_EQ(record.GetValuesNumber(), 2u);
  EXPECT_EQ(record.GetRawValueSize(1), 1u);
  EXPECT_EQ(record.GetRawValueSize(2), 0u);
  WritableBlocksBuffer::Block block;
  EXPECT_TRUE(record.FindBlock(1, block));
  EXPECT_FALSE(record.FindBlock(2, block));
  EXPECT_EQ(FirstText(Thrown([&] { record.EnsureValid(); })), "key is not valid");
  EXPECT_EQ(FirstText(Thrown([&] { record.InsertBlock(2, 1, block); })), "incorrect block format");
  EXPECT_EQ(FirstText(Thrown([&] { record.InsertNullValue(5); })), "incorrect block format");
  EXPECT_EQ(BytesOf(record), torn);  // a refused insert changes nothing
  record.InsertValue(1, reinterpret_cast<const unsigned char*>("w"), 1);  // before the damage
  EXPECT_EQ(record.GetTypedValue<unsigned char>(1), 'w');

  WritableBlocksBuffer good = BufferOf(Record({"keep"}));
  qz::ExceptionType e = Thrown([&] { good.SetBuffer(torn.data(), static_cast<unsigned int>(torn.size())); });
  EXPECT_EQ(FirstText(e), "bad key value format");
  EXPECT_EQ(BytesOf(good), Record({"keep"}));
  EXPECT_EQ(FirstText(Thrown([&] { CpxPersistentStorageKey(torn.data(), static_cast<unsigned int>(torn.size())); })),
            "bad key value format");

  // A length near 4 GiB at the start: no block, and no walk runs away.
  const Bytes huge = {0xFC, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  record = RawBufferOf(huge);
  EXPECT_FALSE(record.IsValid());
  EXPECT_FALSE(record.FindBlock(0, block));
  EXPECT_EQ(record.GetValuesNumber(), 0u);

  // Trailing bytes: invalid, yet appending goes behind them.
  for (unsigned int extra = 1; extra <= 3; ++extra) {
    Bytes trailing = Record({"a"});
    trailing.insert(trailing.end(), extra, 0);
    record = RawBufferOf(trailing);
    EXPECT_FALSE(record.IsValid()) << extra;
    record.AppendBlock(1, block);
    EXPECT_EQ(block.header_pos, trailing.size()) << extra;
    EXPECT_EQ(record.GetSize(), trailing.size() + 5) << extra;
  }
}

TEST(BlockRecord, CopiesAssignmentSwapAndSelfReferencingSetBuffer) {
  WritableBlocksBuffer source = BufferOf(Record({"one", "two"}));
  WritableBlocksBuffer copy(source, 100);
  EXPECT_EQ(BytesOf(copy), BytesOf(source));
  EXPECT_GE(copy.GetBuffer().GetCapacity(), source.GetSize() + 100);
  copy.AppendTypedValue<int>(3);
  EXPECT_EQ(source.GetValuesNumber(), 2u);

  WritableBlocksBuffer a = BufferOf(Record({"a"}));
  WritableBlocksBuffer b = BufferOf(Record({"bb"}));
  WritableBlocksBuffer third = BufferOf(Record({"third"}));
  third.Swap(a, b);
  EXPECT_EQ(BytesOf(a), Record({"bb"}));
  EXPECT_EQ(BytesOf(b), Record({"a"}));
  EXPECT_EQ(BytesOf(third), Record({"third"}));

  a = third;
  EXPECT_EQ(BytesOf(a), Record({"third"}));
  a = a;
  EXPECT_EQ(BytesOf(a), Record({"third"}));
  EXPECT_TRUE(a.Match(third.GetData(), third.GetSize()));
  EXPECT_TRUE(a.MatchPartial(third.GetData(), 4));
  EXPECT_FALSE(a.Match(third.GetData(), 4));

  // The tail of a record set from its own bytes.
  WritableBlocksBuffer self = BufferOf(Record({"first", "second"}));
  self.SetBuffer(self.GetData() + 9, self.GetSize() - 9);
  EXPECT_EQ(BytesOf(self), Record({"second"}));
  self.SetBuffer(self.GetData(), self.GetSize());
  EXPECT_EQ(BytesOf(self), Record({"second"}));
  self.RemoveAll();
  EXPECT_TRUE(self.IsEmpty());
  EXPECT_GE(self.GetBuffer().GetCapacity(), 16u);
}

TEST(BlockRecord, GrowthPastFourGigabytesIsAnAllocationError) {
  WritableBlocksBuffer record = BufferOf(Record({"a"}));
  const Bytes before = BytesOf(record);
  WritableBlocksBuffer::Block block;
  // Each needs just over 4 GiB: refused before anything is allocated.
  EXPECT_NE(FirstText(Thrown([&] { record.AppendBlock(0xFFFFFFFFu, block); })), "<none>");
  EXPECT_NE(FirstText(Thrown([&] { record.InsertNullValue(0x40000000u); })), "<none>");
  EXPECT_NE(FirstText(Thrown([&] { record.InsertBlock(0, 0xFFFFFFFCu, block); })), "<none>");
  EXPECT_NE(FirstText(Thrown([&] { WritableBlocksBuffer(record, 0xFFFFFFFFu); })), "<none>");
  EXPECT_EQ(BytesOf(record), before);
}

// Random bytes through every walk: nothing reads outside the record (the
// address-sanitizer build checks), and the walks agree with each other.
TEST(BlockRecord, RandomBytesThroughEveryWalk) {
  std::mt19937 random(38);
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes(random() % 40);
    for (unsigned char& byte : bytes) {
      // Mostly small lengths, so that several blocks chain.
      const unsigned pick = random() % 8;
      byte = static_cast<unsigned char>(pick < 5 ? random() % 6 : random());
    }
    const unsigned int size = static_cast<unsigned int>(bytes.size());
    const unsigned int count = WritableBlocksBuffer::GetBlocksNumber(bytes.data(), size);
    WritableBlocksBuffer::Block block;
    for (unsigned int n = 0; n <= count + 1; ++n) {
      ASSERT_EQ(WritableBlocksBuffer::FindBlock(bytes.data(), size, n, block), n < count);
      if (n < count) {
        ASSERT_LE(uint64_t(block.body_pos) + block.size, size);
        for (unsigned int pos = 0; pos <= size; ++pos) WritableBlocksBuffer::GetBlockFromPos(bytes.data(), size, pos, block);
      }
    }
    const bool valid = WritableBlocksBuffer::ValidateBlocks(bytes.data(), size);
    WritableBlocksBuffer record = RawBufferOf(bytes);
    ASSERT_EQ(record.IsValid(), valid);
    for (unsigned int n = 0; n <= count; ++n) {
      record.GetRawValueSize(n);
      try {
        record.GetTypedValue<const char*>(n);
      } catch (const qz::ExceptionType&) {
      }
      try {
        record.GetTypedValue<long long>(n);
      } catch (const qz::ExceptionType&) {
      }
    }
    CpxPersistentStorageKey key;
    key.GetWritableBuffer().Append(bytes.data(), size);
    key.GetKeyName();
    key.GetKeyToken();
    try {
      CpxPersistentStorageKey parsed(bytes.data(), size);
      ASSERT_TRUE(valid);
      ASSERT_EQ(BytesOf(parsed), bytes);
    } catch (const qz::ExceptionType&) {
      ASSERT_FALSE(valid);
    }
    for (unsigned int n : {0u, count, count + 2}) {
      WritableBlocksBuffer target = RawBufferOf(bytes);
      try {
        target.InsertBlock(n, random() % 9, block);
        ASSERT_TRUE(target.FindBlock(n, block));
        ASSERT_EQ(target.GetValuesNumber(), std::max(count, n + 1));
      } catch (const qz::ExceptionType& e) {
        ASSERT_EQ(FirstText(e), "incorrect block format");
        ASSERT_FALSE(valid);
        ASSERT_EQ(BytesOf(target), bytes);
      }
    }
  }
}

}  // namespace
