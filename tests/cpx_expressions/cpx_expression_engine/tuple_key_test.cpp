// Tuple keys of the runtime: hashes that agree with equality, comparison by
// key, the orders of the function objects and the check of a key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"

namespace {

using namespace qz_engine_test;
using qz::CpxStoredTuple;
using qz_test::Thrown;

using KeyView = PtrView<const CpxTupleKey_Engine>;

Ptr<CpxTupleKey_Engine> MakeKey(PtrView<const CpxTupleDescriptor> descriptor,
                                std::initializer_list<std::pair<const char*, bool>> fields) {
  Ptr<CpxTupleKey_Engine> key(new CpxTupleKey_Engine());
  key->SetTupleDescriptor(descriptor);
  for (const auto& [name, ascending] : fields) key->AddField(name, ascending);
  return key;
}

TEST(TupleKeyHash, FoldsTheComparedBytesFieldAfterField) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"s", "StringFieldType"}, {"b", "BlobFieldType"}});
  Ptr<CpxTuple> tuple = descriptor->CreateDefaultTuple();
  qz::CpxTupleField_String::SetValue(tuple, 0, "\x01\x02", 2);
  const unsigned char three = 3;
  qz::CpxTupleField_Blob::SetValue(tuple, 1, &three, 1);
  // ((1 x 5) + 2) x 5 + 3: neither length prefix nor terminator counts.
  EXPECT_EQ(CpxTupleKey_Engine::GetHash(tuple, MakeKey(descriptor, {{"s", true}, {"b", false}})), 38u);
  EXPECT_EQ(CpxTupleKey_Engine::GetHash(CpxStoredTuple(tuple, 9), MakeKey(descriptor, {{"s", true}})), 7u);
  // No fields, or only nulls: 0.
  EXPECT_EQ(CpxTupleKey_Engine::GetHash(tuple, MakeKey(descriptor, {})), 0u);
  tuple->RemoveAllFields();
  EXPECT_EQ(CpxTupleKey_Engine::GetHash(tuple, MakeKey(descriptor, {{"s", true}, {"b", true}})), 0u);
}

// Pairs of values that compare equal in a one-field key: both hashes agree.
TEST(TupleKeyHash, ValuesThatCompareEqualHashAlike) {
  const struct {
    const char* type;
    std::string first;
    std::string second;
  } cases[] = {
      {"FloatFieldType", "-0.0", "0.0"},
      {"FloatFieldType", "1.#IND00", "-1.#IND00"},  // two NaNs
      {"BooleanFieldType", std::string(1, '\0'), std::string(1, '\2')},
      {"BooleanFieldType", std::string(1, '\3'), std::string(1, '\0')},
      {"StringFieldType", std::string("ab\0x", 4), "ab"},
      {"XmlFieldType", "<a x=\"1\"/>", "<a x=\"1\"/>"},
      {"IntegerFieldType", "17", "17"},
  };
  for (const auto& c : cases) {
    Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"f", c.type}});
    Ptr<CpxTuple> first = TupleOfBytes(descriptor, c.type, c.first);
    Ptr<CpxTuple> second = TupleOfBytes(descriptor, c.type, c.second);
    Ptr<CpxTupleKey_Engine> key = MakeKey(descriptor, {{"f", true}});
    ASSERT_EQ(CpxTupleKey_Engine::CompareByKey(first, key, second, key, CpxTuple::NullCompare_NullLast), 0) << c.type;
    EXPECT_EQ(CpxTupleKey_Engine::GetHash(first, key), CpxTupleKey_Engine::GetHash(second, key)) << c.type;
    EXPECT_EQ(qz::Hash_Tuple_WithKey(key)(first), qz::Hash_Tuple_WithKey(key)(second)) << c.type;
    EXPECT_TRUE(qz::Equal_Tuple_WithKey(key)(first, second)) << c.type;
  }
}

// Once a tolerance is set, floats near each other are equal: no float bytes
// are hashed. In a child process, since the tolerance cannot be taken back.
TEST(TupleKeyHashTolerance, FloatsWithinTheToleranceHashAlike) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"f", "FloatFieldType"}, {"i", "IntegerFieldType"}});
    Ptr<CpxTupleKey_Engine> key = MakeKey(descriptor, {{"f", true}, {"i", true}});
    Ptr<CpxTuple> a = MakeTuple(descriptor, {"1.0", "4"});
    Ptr<CpxTuple> b = MakeTuple(descriptor, {"1.001", "4"});
    qz::CpxTupleField_Float::SetEpsilon(0.01);
    const bool equal = CpxTupleKey_Engine::CompareByKey(a, key, b, key, CpxTuple::NullCompare_NullLast) == 0;
    const bool alike = qz::Hash_Tuple_WithKey(key)(a) == qz::Hash_Tuple_WithKey(key)(b) &&
                       CpxTupleKey_Engine::GetHash(a, key) == CpxTupleKey_Engine::GetHash(b, key);
    std::_Exit(equal && alike ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(TupleKeyCompare, ReadsTheCommonFieldsWithTheFirstKeysDirections) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor("T", {{"x", "IntegerFieldType"}, {"y", "IntegerFieldType"}, {"z", "IntegerFieldType"}});
  Ptr<CpxTuple> a = MakeTuple(descriptor, {"1", "5", "0"});
  Ptr<CpxTuple> b = MakeTuple(descriptor, {"1", "7", "9"});
  Ptr<CpxTupleKey_Engine> twoAscending = MakeKey(descriptor, {{"x", true}, {"y", true}});
  Ptr<CpxTupleKey_Engine> threeDescending = MakeKey(descriptor, {{"x", false}, {"y", false}, {"z", false}});
  Ptr<CpxTupleKey_Engine> byZ = MakeKey(descriptor, {{"z", true}});
  using qz::CpxTuple;
  const auto last = CpxTuple::NullCompare_NullLast;
  EXPECT_LT(CpxTupleKey_Engine::CompareByKey(a, twoAscending, b, threeDescending, last), 0);
  EXPECT_GT(CpxTupleKey_Engine::CompareByKey(a, threeDescending, b, twoAscending, last), 0);
  // Field 0 of a's key is z, of b's key x: 0 against 1.
  EXPECT_LT(CpxTupleKey_Engine::CompareByKey(a, byZ, b, twoAscending, last), 0);
  // Equal on the common field x although z differs.
  EXPECT_EQ(CpxTupleKey_Engine::CompareByKey(a, MakeKey(descriptor, {{"x", true}}), b, threeDescending, last), 0);
  EXPECT_EQ(CpxTupleKey_Engine::CompareByKey(a, twoAscending, a, twoAscending, last), 0);
}

// The stored-tuple sets: nulls in both orders, and equal key values with
// numbers 5 and 7.
class StoredTupleOrders : public testing::Test {
 protected:
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("T", {{"v", "IntegerFieldType"}});

  CpxStoredTuple Stored(const char* value, uint64_t number) {
    return CpxStoredTuple(MakeTuple(descriptor, {value}), number);
  }
  template <class Set>
  std::string Order(bool ascending, std::initializer_list<std::pair<const char*, uint64_t>> items) {
    Set set(MakeKey(descriptor, {{"v", ascending}}));
    for (const auto& [value, number] : items) set.insert(Stored(value, number));
    std::string out;
    for (const CpxStoredTuple& item : set) {
      out += (out.empty() ? "" : " ") + IntegerText(item.GetTuple(), 0) + "#" + std::to_string(item.GetNumber());
    }
    return out;
  }
};

TEST_F(StoredTupleOrders, NullsStayWhereTheForwardOrderPutsThem) {
  const std::initializer_list<std::pair<const char*, uint64_t>> items = {{"2", 1}, {nullptr, 2}, {"1", 3}};
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey>(true, items), "null#2 1#3 2#1");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey>(false, items), "2#1 1#3 null#2");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_Reverse>(true, items), "null#2 2#1 1#3");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_Reverse>(false, items), "1#3 2#1 null#2");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_ByValue>(true, items), "null#2 1#3 2#1");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_ByValue_Reverse>(true, items), "null#2 2#1 1#3");
}

TEST_F(StoredTupleOrders, EqualValuesGoByNumberOrOnlyTheFirstStays) {
  const std::initializer_list<std::pair<const char*, uint64_t>> items = {{"4", 7}, {"4", 5}};
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey>(true, items), "4#5 4#7");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_Reverse>(true, items), "4#5 4#7");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_ByValue>(true, items), "4#7");
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey_ByValue_Reverse>(true, items), "4#7");
  // Numbers compare unsigned: the top bit sorts last.
  EXPECT_EQ(Order<qz::CpxStoredTuple_Set_WithKey>(true, {{"4", 0x8000000000000000ULL}, {"4", 1}}),
            "4#1 4#9223372036854775808");
}

TEST_F(StoredTupleOrders, AByValueSetIsSearchedWithATupleOfAnotherLayout) {
  qz::CpxStoredTuple_Set_WithKey_ByValue set(MakeKey(descriptor, {{"v", true}}));
  set.insert(Stored("3", 1));
  set.insert(Stored("8", 2));
  Ptr<CpxTupleDescriptor> other = MakeDescriptor("U", {{"name", "StringFieldType"}, {"w", "IntegerFieldType"}});
  Ptr<const CpxTupleKey_Engine> otherKey = MakeKey(other, {{"w", true}});
  auto found = set.find(qz::CpxStoredTupleWithKey(CpxStoredTuple(MakeTuple(other, {"x", "8"}), 99), otherKey));
  ASSERT_NE(found, set.end());
  EXPECT_EQ(found->GetNumber(), 2u);
  EXPECT_EQ(set.find(qz::CpxStoredTupleWithKey(CpxStoredTuple(MakeTuple(other, {"x", "5"}), 0), otherKey)), set.end());
}

TEST(TupleKeyCheck, AKeyWithoutDescriptorIsNotValidInOneException) {
  Ptr<CpxTupleKey_Engine> key(new CpxTupleKey_Engine());
  EXPECT_TRUE(key->IsEmpty());
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { key->EnsureValid(); });
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *e.GetMessageList()) {
    texts.push_back(qz_test::TextOf(message) + " " + qz_test::ValueOf(message, "ObjectType"));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"{ObjectType} is not specified. Tuple Descriptor",
                                             "{ObjectType} is not valid. Tuple Key"}));
  // A descriptor without key fields is valid, though the key is still empty.
  key->SetTupleDescriptor(MakeDescriptor("T", {{"v", "IntegerFieldType"}}));
  key->EnsureValid();
  EXPECT_TRUE(key->IsEmpty());
}

TEST(TupleKeyRead, TheHostFindsTheDescriptor) {
  TestHost host;
  host.descriptors.push_back(MakeDescriptor("Orders", {{"Id", "IntegerFieldType"}, {"Price", "FloatFieldType"}}));
  Ptr<CpxTupleKey_Engine> key(new CpxTupleKey_Engine(&host));
  key->XmlReadFromBuffer("<Key " + Namespaces() +
                             " TupleDescriptorRef=\"orders\"><FieldRef Name=\"price\" Order=\"descending\"/>"
                             "<FieldRef Name=\"ID\"/></Key>",
                         "key.xml");
  ASSERT_EQ(key->GetFieldsSize(), 2u);
  EXPECT_EQ(key->GetConstFields()[0], (CpxTupleKey_Engine::KeyField(1, false)));
  EXPECT_EQ(key->GetConstFields()[1], (CpxTupleKey_Engine::KeyField(0, true)));
  EXPECT_EQ(key->GetTupleDescriptor().Get(), host.descriptors[0].Get());

  qz_test::QuietStderr quiet;
  Ptr<CpxTupleKey_Engine> unknown(new CpxTupleKey_Engine(&host));
  const qz::ExceptionType e = Thrown([&] {
    unknown->XmlReadFromBuffer("<Key " + Namespaces() + " TupleDescriptorRef=\"Trades\"/>", "key.xml");
  });
  EXPECT_EQ(qz_test::FirstText(e), "can't find tuple descriptor");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "Trades");
}

}  // namespace
