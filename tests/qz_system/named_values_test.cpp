#include "qz_system/qz_named_values.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using qz::NameValuePair;
using qz::NameValueSet;
using qz::NetAny;
using qz::NetAnyWrapper;
using qz::Ptr;
using qz::PtrView;
using qz::ValueIterator;

// An integer value that counts its destructions.
class TrackedInt : public NetAnyWrapper<int> {
 public:
  TrackedInt(int value, int* deaths) : NetAnyWrapper<int>(value), m_deaths(deaths) {}
  ~TrackedInt() override { ++*m_deaths; }

 private:
  int* m_deaths;
};

// A set that records its destruction.
class TrackedSet : public NameValueSet {
 public:
  explicit TrackedSet(bool* destroyed) : m_destroyed(destroyed) {}
  ~TrackedSet() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

Ptr<NetAny> Int(int v) { return Ptr<NetAny>(new NetAnyWrapper<int>(v)); }
Ptr<NetAny> Str(const std::string& v) { return Ptr<NetAny>(new NetAnyWrapper<std::string>(v)); }

int IntOf(const Ptr<NetAny>& value) {
  PtrView<NetAnyWrapper<int>> typed = value.DynamicCast<NetAnyWrapper<int>>();
  EXPECT_TRUE(typed);
  return typed ? typed->GetValue() : -1;
}

std::vector<std::string> NamesInIterationOrder(const Ptr<ValueIterator>& it) {
  std::vector<std::string> names;
  for (; !it->IsEnd(); it->Next()) names.push_back(it->GetPair()->GetName());
  return names;
}

// ---- Values ----------------------------------------------------------------

TEST(NetAny, SameTypeComparesByValue) {
  Ptr<NetAny> one = Int(1), two = Int(2), otherOne = Int(1);
  EXPECT_TRUE(*one < *two);
  EXPECT_FALSE(*two < *one);
  EXPECT_FALSE(*one < *otherOne);
  EXPECT_FALSE(*otherOne < *one);

  NetAny::LessThanType answer = one->LessThan(*two);
  EXPECT_TRUE(answer.m_valid);
  EXPECT_TRUE(answer.m_less);

  EXPECT_TRUE(*Str("apple") < *Str("banana"));
  EXPECT_FALSE(*Str("banana") < *Str("apple"));
}

TEST(NetAny, DifferentTypesOrderByTypeOnly) {
  Ptr<NetAny> smallInt = Int(0), bigInt = Int(1000000);
  Ptr<NetAny> smallStr = Str(""), bigStr = Str("zzz");

  NetAny::LessThanType answer = smallInt->LessThan(*bigStr);
  EXPECT_FALSE(answer.m_valid) << "values of different types cannot be compared by value";
  EXPECT_FALSE(answer.m_less);

  const bool intFirst = typeid(int).before(typeid(std::string));
  // Exactly one direction holds, and the values play no part.
  for (const Ptr<NetAny>& i : {smallInt, bigInt}) {
    for (const Ptr<NetAny>& s : {smallStr, bigStr}) {
      EXPECT_EQ(*i < *s, intFirst);
      EXPECT_EQ(*s < *i, !intFirst);
    }
  }
  // Other integer types are other types.
  Ptr<NetAny> wide(new NetAnyWrapper<long long>(5));
  EXPECT_FALSE(Int(5)->LessThan(*wide).m_valid);
  EXPECT_NE(*Int(5) < *wide, *wide < *Int(5));
}

TEST(NetAny, KnowsItsType) {
  EXPECT_EQ(Int(3)->GetType(), typeid(int));
  EXPECT_EQ(Str("x")->GetType(), typeid(std::string));
}

// ---- Pairs -----------------------------------------------------------------

TEST(NameValuePair, OrdersByNameBytesOnly) {
  NameValuePair a("a", Int(9)), b("b", Int(1)), upper("B", Int(0));
  EXPECT_TRUE(a < b) << "the values play no part";
  EXPECT_TRUE(upper < a) << "byte order: upper case first";
  EXPECT_FALSE(NameValuePair("a", Int(1)) < NameValuePair("a", Int(2)));
  EXPECT_FALSE(NameValuePair("a", Int(2)) < NameValuePair("a", Int(1)));
  // Bytes compare unsigned: a non-ASCII lead byte sorts after ASCII.
  EXPECT_TRUE(NameValuePair("z", Int(0)) < NameValuePair("\xC3\xA9", Int(0)));
  EXPECT_TRUE(NameValuePair("ab", Int(0)) < NameValuePair("abc", Int(0))) << "a prefix comes first";
}

TEST(NameValuePair, CopiesShareTheValue) {
  int deaths = 0;
  {
    NameValuePair original("n", Ptr<NetAny>(new TrackedInt(4, &deaths)));
    {
      NameValuePair copy(original);
      EXPECT_EQ(copy.GetName(), "n");
      EXPECT_EQ(copy.GetValue().Get(), original.GetValue().Get());
    }
    EXPECT_EQ(deaths, 0) << "the copy held its own reference";
  }
  EXPECT_EQ(deaths, 1);
}

// ---- Sets ------------------------------------------------------------------

TEST(NameValueSet, AddValueReturnsTheReplacedValue) {
  Ptr<NameValueSet> set(new NameValueSet);
  Ptr<NetAny> first = Int(1), second = Int(2);

  PtrView<NetAny> replaced = set->AddValue(NameValuePair("Key", first));
  EXPECT_FALSE(replaced) << "a new name replaces nothing";
  EXPECT_EQ(set->GetValue("Key").Get(), first.Get());

  replaced = set->AddValue(NameValuePair("Key", second));
  EXPECT_EQ(replaced.Get(), first.Get());
  EXPECT_EQ(set->GetValue("Key").Get(), second.Get());
  EXPECT_EQ(IntOf(set->GetValue("Key")), 2);
  EXPECT_EQ(set->GetPairs().size(), 1u) << "one pair per name";
}

TEST(NameValueSet, ReplacingDropsTheSetsReference) {
  int deaths = 0;
  Ptr<NameValueSet> set(new NameValueSet);
  Ptr<NetAny> old(new TrackedInt(1, &deaths));
  set->AddValue(NameValuePair("k", old));
  set->AddValue(NameValuePair("k", Ptr<NetAny>(new TrackedInt(2, &deaths))));
  EXPECT_EQ(deaths, 0);
  old.Reset();
  EXPECT_EQ(deaths, 1) << "the set no longer holds the replaced value";
  set.Reset();
  EXPECT_EQ(deaths, 2) << "destroying the set releases its values";
}

TEST(NameValueSet, GetValueMatchesNamesExactly) {
  Ptr<NameValueSet> set(new NameValueSet);
  set->AddValue(NameValuePair("Reason", Int(1)));
  EXPECT_TRUE(set->GetValue("Reason"));
  for (const char* miss : {"reason", "REASON", "Reaso", "Reasons", ""}) EXPECT_FALSE(set->GetValue(miss)) << miss;
}

TEST(NameValueSet, IteratesInByteOrderOfNames) {
  Ptr<NameValueSet> set(new NameValueSet);
  for (const char* name : {"b", "\xC3\xA9", "a", "ab", "B", "", "A b"}) set->AddValue(NameValuePair(name, Int(0)));
  EXPECT_EQ(NamesInIterationOrder(set->GetIterator()),
            (std::vector<std::string>{"", "A b", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(NameValueSet, CopySharesValuesAndAssignmentReplacesContent) {
  int deaths = 0;
  Ptr<NameValueSet> source(new NameValueSet);
  source->AddValue(NameValuePair("a", Ptr<NetAny>(new TrackedInt(1, &deaths))));
  source->AddValue(NameValuePair("b", Int(2)));

  Ptr<NameValueSet> copy(new NameValueSet(*source));
  EXPECT_EQ(copy->GetValue("a").Get(), source->GetValue("a").Get());
  copy->AddValue(NameValuePair("c", Int(3)));
  EXPECT_FALSE(source->GetValue("c")) << "the copy has its own pairs";

  Ptr<NameValueSet> target(new NameValueSet);
  target->AddValue(NameValuePair("z", Int(26)));
  *target = *source;
  EXPECT_FALSE(target->GetValue("z")) << "assignment empties the set first";
  EXPECT_EQ(NamesInIterationOrder(target->GetIterator()), (std::vector<std::string>{"a", "b"}));

  source.Reset();
  copy.Reset();
  EXPECT_EQ(deaths, 0) << "target still holds the shared value";
  EXPECT_EQ(IntOf(target->GetValue("a")), 1);
  target.Reset();
  EXPECT_EQ(deaths, 1);
}

// ---- Iterators -------------------------------------------------------------

TEST(ValueIterator, EmptySet) {
  Ptr<NameValueSet> set(new NameValueSet);
  Ptr<ValueIterator> it = set->GetIterator();
  EXPECT_TRUE(it->IsEnd());
  EXPECT_FALSE(it->First());
  EXPECT_FALSE(it->Next());
  EXPECT_TRUE(it->IsEnd());
}

TEST(ValueIterator, WalksRewindsAndClones) {
  Ptr<NameValueSet> set(new NameValueSet);
  set->AddValue(NameValuePair("one", Int(1)));
  set->AddValue(NameValuePair("three", Int(3)));
  set->AddValue(NameValuePair("two", Int(2)));

  Ptr<ValueIterator> it = set->GetIterator();
  ASSERT_FALSE(it->IsEnd());
  EXPECT_EQ(it->GetPair()->GetName(), "one");
  EXPECT_TRUE(it->Next());
  EXPECT_EQ(it->GetPair()->GetName(), "three");

  Ptr<ValueIterator> clone = it->Clone();
  EXPECT_EQ(clone->GetPair()->GetName(), "three") << "a clone starts where its source is";
  EXPECT_EQ(clone->GetSet().Get(), set.Get());

  EXPECT_TRUE(it->Next());
  EXPECT_EQ(it->GetPair()->GetName(), "two");
  EXPECT_FALSE(it->Next());
  EXPECT_TRUE(it->IsEnd());
  EXPECT_FALSE(it->Next()) << "Next at the end stays at the end";
  EXPECT_TRUE(it->IsEnd());
  EXPECT_EQ(clone->GetPair()->GetName(), "three") << "the clone moves on its own";

  // GetValue looks the name up, wherever the iterator stands.
  EXPECT_EQ(IntOf(it->GetValue("one")), 1);
  EXPECT_FALSE(it->GetValue("four"));

  EXPECT_TRUE(it->First());
  EXPECT_EQ(it->GetPair()->GetName(), "one");
  EXPECT_EQ(IntOf(Ptr<NetAny>(it->GetPair()->GetValue())), 1);
  EXPECT_EQ(it->GetSet().Get(), set.Get());
}

TEST(ValueIterator, KeepsItsSetAlive) {
  bool destroyed = false;
  Ptr<NameValueSet> set(new TrackedSet(&destroyed));
  set->AddValue(NameValuePair("a", Int(1)));
  set->AddValue(NameValuePair("b", Int(2)));
  Ptr<ValueIterator> it = set->GetIterator();
  Ptr<ValueIterator> clone = it->Clone();

  set.Reset();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(NamesInIterationOrder(it), (std::vector<std::string>{"a", "b"}));

  it.Reset();
  EXPECT_FALSE(destroyed) << "the clone holds the set too";
  EXPECT_EQ(IntOf(clone->GetValue("b")), 2);
  clone.Reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
