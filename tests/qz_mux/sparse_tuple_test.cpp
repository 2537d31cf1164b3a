// The sparse tuple: fields read through the map (unmapped ones null), the
// kind taken from the base, depth, refused changes, copies sharing the base,
// and maps that do not fit the base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qz_mux/qz_persistence_cache.h"
#include "qz_system/tuple_test_util.h"

namespace {

using qz::CpxTuple;
using qz::CpxTuple_Sparse;
using qz::CpxTupleDescriptor_Mapped;
using qz::Ptr;
using qz::PtrView;
using qz_tuple_test::BodyOf;
using qz_tuple_test::FailureText;
using qz_tuple_test::MakeDescriptor;
using qz_tuple_test::MakeTuple;

constexpr uint32_t kNone = CpxTupleDescriptor_Mapped::NO_FIELD;
const char kRefused[] = "can not modify sparse tuple";
const char kMisfit[] = "sparse tuple field map does not fit its base tuple";

// i int, s string, l long, f float.
Ptr<qz::CpxTupleDescriptor> BaseDescriptor() {
  return MakeDescriptor(
      {{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}, {"l", qz::QZ_TYPE_LONG}, {"f", qz::QZ_TYPE_FLOAT}});
}

// A mapped descriptor of the given fields and map.
Ptr<CpxTupleDescriptor_Mapped> Mapped(std::initializer_list<qz_tuple_test::FieldSpec> fields,
                                      const std::vector<uint32_t>& map) {
  return Ptr<CpxTupleDescriptor_Mapped>(new CpxTupleDescriptor_Mapped(*MakeDescriptor(fields, "M"), map));
}

// l -> 2, x (no source), s -> 1, i -> 0.
Ptr<CpxTupleDescriptor_Mapped> StandardMap() {
  return Mapped({{"l", qz::QZ_TYPE_LONG}, {"x", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}, {"i", qz::QZ_TYPE_INTEGER}},
                {2, kNone, 1, 0});
}

Ptr<qz::CpxTuple_Writable> FilledBase(const Ptr<qz::CpxTupleDescriptor>& descriptor) {
  Ptr<qz::CpxTuple_Writable> base = MakeTuple(descriptor, 1000);
  base->SetFieldValue(0u, "7");
  base->SetFieldValue(1u, "seven");
  base->SetFieldValue(2u, "77");  // field 3 stays null
  return base;
}

TEST(SparseTupleTest, FieldsReadThroughTheMap) {
  Ptr<qz::CpxTupleDescriptor> descriptor = BaseDescriptor();
  Ptr<qz::CpxTuple_Writable> base = FilledBase(descriptor);
  Ptr<CpxTupleDescriptor_Mapped> mapped = StandardMap();
  Ptr<CpxTuple_Sparse> sparse(new CpxTuple_Sparse(mapped, base, 2000));

  EXPECT_EQ(sparse->GetFieldsNumber(), 4u);
  EXPECT_EQ(sparse->GetTD().Get(), mapped.Get());
  EXPECT_EQ(sparse->GetMessageType(), qz::Message::MessageType_SparseTuple);
  // Mapped fields give the base's very bytes.
  for (auto [field, from] : {std::pair{0u, 2u}, {2u, 1u}, {3u, 0u}}) {
    SCOPED_TRACE(field);
    unsigned int size = 0, baseSize = 0;
    EXPECT_TRUE(sparse->HasFieldValue(field));
    EXPECT_EQ(sparse->GetFieldValue(field, size), base->GetFieldValue(from, baseSize));
    EXPECT_EQ(size, baseSize);
    EXPECT_EQ(sparse->GetFieldValue(field), base->GetFieldValue(from));
    EXPECT_EQ(sparse->GetFieldSerializeSize(field), base->GetFieldSerializeSize(from));
  }
  EXPECT_EQ(sparse->GetStringFieldValue(2), "seven");
  // The unmapped field is null and leaves the size alone.
  unsigned int size = 12345;
  EXPECT_FALSE(sparse->HasFieldValue(1));
  EXPECT_EQ(sparse->GetFieldValue(1, size), nullptr);
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(sparse->GetFieldValue(1), nullptr);
  EXPECT_EQ(sparse->GetFieldSerializeSize(1), 0u);

  // Its body is that of a flat tuple of the mapped descriptor, with its own
  // timestamp.
  Ptr<qz::CpxTuple_Writable> flat = MakeTuple(Ptr<qz::CpxTupleDescriptor>(mapped.Get()), 2000);
  flat->SetFieldValue(0u, "77");
  flat->SetFieldValue(2u, "seven");
  flat->SetFieldValue(3u, "7");
  EXPECT_EQ(BodyOf(*sparse), BodyOf(*flat));
  EXPECT_EQ(sparse->GetRequiredBufferSize(), flat->GetRequiredBufferSize());

  // SetTimestamp moves its own timestamp only.
  sparse->SetTimestamp(3000);
  EXPECT_EQ(sparse->GetTimestamp(), 3000);
  EXPECT_EQ(base->GetTimestamp(), 1000);
}

TEST(SparseTupleTest, KindAndDepthFollowTheBase) {
  Ptr<qz::CpxTupleDescriptor> descriptor = BaseDescriptor();
  Ptr<qz::CpxTuple_Writable> base = FilledBase(descriptor);
  Ptr<CpxTupleDescriptor_Mapped> mapped = StandardMap();
  Ptr<CpxTuple_Sparse> overWritable(new CpxTuple_Sparse(mapped, base, 1));
  Ptr<CpxTuple_Sparse> overSparse(new CpxTuple_Sparse(
      Mapped({{"s", qz::QZ_TYPE_STRING}}, {2}), PtrView<const CpxTuple>(overWritable.Get()), 2));
  Ptr<qz::CpxTuple_Negative> negative(new qz::CpxTuple_Negative(base, 3));
  Ptr<CpxTuple_Sparse> overNegative(new CpxTuple_Sparse(mapped, PtrView<const CpxTuple>(negative.Get()), 4));

  EXPECT_EQ(overWritable->GetDepth(), 2u);
  EXPECT_EQ(overSparse->GetDepth(), 3u);
  EXPECT_EQ(overNegative->GetDepth(), 3u);
  EXPECT_EQ(overSparse->GetStringFieldValue(0), "seven");
  EXPECT_EQ(overWritable->GetTupleType(), qz::Message::TupleType_Positive);
  EXPECT_EQ(overNegative->GetTupleType(), qz::Message::TupleType_Negative);
  EXPECT_EQ(overNegative->GetPositiveTuple().Get(), overNegative.Get());
  EXPECT_EQ(BodyOf(*overNegative)[3], 1);  // the negative bit of the flags
}

TEST(SparseTupleTest, ChangesAreRefusedAndChangeNothing) {
  Ptr<qz::CpxTupleDescriptor> descriptor = BaseDescriptor();
  Ptr<qz::CpxTuple_Writable> base = FilledBase(descriptor);
  Ptr<CpxTuple_Sparse> sparse(new CpxTuple_Sparse(StandardMap(), base, 1));
  const std::vector<unsigned char> body = BodyOf(*sparse);
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"AllocateFieldValue", [&] { sparse->AllocateFieldValue(0, 8); }},
      {"AllocateBuffer", [&] { sparse->AllocateBuffer(64); }},
      {"SetFieldValue", [&] { sparse->SetFieldValue(0, 8, bytes); }},
      {"ClearFieldValue", [&] { sparse->ClearFieldValue(0); }},
      {"RemoveAllFields", [&] { sparse->RemoveAllFields(); }},
      {"SetTupleType", [&] { sparse->SetTupleType(qz::Message::TupleType_Negative); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureText(call), kRefused);
    EXPECT_EQ(BodyOf(*sparse), body);
    EXPECT_EQ(sparse->GetTupleType(), qz::Message::TupleType_Positive);
  }
}

TEST(SparseTupleTest, CopiesShareTheBase) {
  Ptr<qz::CpxTupleDescriptor> descriptor = BaseDescriptor();
  Ptr<qz::CpxTuple_Writable> base = FilledBase(descriptor);
  Ptr<CpxTuple_Sparse> sparse(new CpxTuple_Sparse(StandardMap(), base, 5));
  Ptr<qz::Message> copy = sparse->Copy(0);
  const std::vector<unsigned char> body = BodyOf(*sparse);
  sparse.Reset();

  auto* copied = dynamic_cast<CpxTuple_Sparse*>(copy.Get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetBaseTuple().Get(), base.Get());
  EXPECT_EQ(copied->GetDepth(), 2u);
  EXPECT_EQ(BodyOf(*copied), body);
  EXPECT_FALSE(base->IsRefCountOne());
  copy.Reset();
  EXPECT_TRUE(base->IsRefCountOne());

  // Made thread-safe, it makes its base thread-safe as well.
  Ptr<CpxTuple_Sparse> shared(new CpxTuple_Sparse(StandardMap(), base, 5));
  shared->MakeThreadSafe();
  EXPECT_TRUE(base->IsThreadSafe());
  shared->MakeThreadUnSafe();
  EXPECT_FALSE(shared->IsThreadSafe());
  EXPECT_TRUE(base->IsThreadSafe());  // the base has other holders
}

TEST(SparseTupleTest, MapsThatDoNotFitTheBaseAreRefused) {
  Ptr<qz::CpxTupleDescriptor> descriptor = BaseDescriptor();
  Ptr<qz::CpxTuple_Writable> base = FilledBase(descriptor);
  struct Case {
    const char* name;
    Ptr<CpxTupleDescriptor_Mapped> mapped;
    const char* field;
  } cases[] = {
      {"entry past the base's fields", Mapped({{"i", qz::QZ_TYPE_INTEGER}, {"j", qz::QZ_TYPE_INTEGER}}, {0, 4}), "1"},
      {"string read from an integer", Mapped({{"s", qz::QZ_TYPE_STRING}}, {0}), "0"},
      {"fewer entries than fields", Mapped({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}}, {0}), "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qz::ExceptionType e = qz_test::Thrown([&] { Ptr<CpxTuple_Sparse> sparse(new CpxTuple_Sparse(c.mapped, base, 1)); });
    EXPECT_EQ(qz_tuple_test::TextOf(e), kMisfit);
    EXPECT_EQ(qz_test::Value(e, "field"), c.field);
    EXPECT_EQ(qz_test::Value(e, "base_fields_number"), "4");
  }
  EXPECT_TRUE(base->IsRefCountOne());
}

}  // namespace
