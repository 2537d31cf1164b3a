// Resolved fields: the typed access that skips virtual calls on writable
// tuples gives the values, nulls and bytes the field classes give, and a
// program reads its inputs the same whatever the class of the input tuple.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "qz_system/cpx_tuple_kinds.h"

namespace {

using namespace qz_engine_test;
using qz::CpxResolvedField;
using qz::CpxTuple_Rewritable;
using qz::CpxTuple_Writable;

// The stored bytes of field 0; "null" for a null field.
std::string Bytes(PtrView<const CpxTuple> tuple) {
  unsigned int size = 0;
  const unsigned char* bytes = tuple->GetFieldValue(0, size);
  if (bytes == nullptr) return "null";
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Each value written through the typed access into a writable tuple (the
// fast path) and into a rewritable one (the field class), read back both
// ways from both; then the field cleared. Values compare by their bytes, so
// NaN and -0 count.
template <class Field, class T>
void ExpectSameAsTheFieldClass(const char* type, const std::vector<T>& values) {
  SCOPED_TRACE(type);
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("D", {{"f", type}});
  Ptr<CpxTuple> writable = descriptor->CreateDefaultTuple();
  Ptr<CpxTuple> rewritable(new CpxTuple_Rewritable(PtrView<const qz::ControlMessage>(descriptor), 0));
  ASSERT_NE(qz::CpxExactWritable(writable.Get()), nullptr);
  ASSERT_EQ(qz::CpxExactWritable(rewritable.Get()), nullptr);
  const CpxResolvedField fast{writable.Get(), qz::CpxExactWritable(writable.Get()), 0};
  const CpxResolvedField slow{rewritable.Get(), nullptr, 0};
  for (const T value : values) {
    qz::CpxWriteField<Field>(fast, value);
    qz::CpxWriteField<Field>(slow, value);
    EXPECT_EQ(Bytes(writable), Bytes(rewritable));
    T expected{};
    ASSERT_TRUE(Field::GetValue(PtrView<const CpxTuple>(writable), 0, expected));
    for (const CpxResolvedField& f : {fast, slow}) {
      T read{};
      ASSERT_TRUE(qz::CpxReadField<Field>(f, read));
      EXPECT_EQ(std::memcmp(&read, &expected, sizeof(T)), 0);
    }
  }
  const T first = values.front();
  for (const CpxResolvedField& f : {fast, slow}) {
    qz::CpxClearField(f);
    T untouched = first;
    EXPECT_FALSE(qz::CpxReadField<Field>(f, untouched));
    EXPECT_EQ(std::memcmp(&untouched, &first, sizeof(T)), 0);
  }
}

// Values of variable size always go through their field class.
static_assert(std::is_void_v<qz::CpxPlainStoredType<qz::CpxTupleField_String>>);
static_assert(std::is_void_v<qz::CpxPlainStoredType<qz::CpxTupleField_Xml>>);

TEST(ResolvedFields, TypedAccessGivesWhatTheFieldClassesGive) {
  using Int = std::numeric_limits<int>;
  using Long = std::numeric_limits<long long>;
  ExpectSameAsTheFieldClass<qz::CpxTupleField_Integer, int>("IntegerFieldType", {Int::min(), -1, 0, 7, Int::max()});
  ExpectSameAsTheFieldClass<qz::CpxTupleField_Long, long long>("LongFieldType", {Long::min(), -1, 0, Long::max()});
  ExpectSameAsTheFieldClass<qz::CpxTupleField_Float, double>(
      "FloatFieldType", {-0.0, 1.5, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()});
  ExpectSameAsTheFieldClass<qz::CpxTupleField_Boolean, bool>("BooleanFieldType", {true, false});
  ExpectSameAsTheFieldClass<qz::CpxTupleField_Time, long long>("TimeFieldType", {Long::min(), 0, 1234567});
  ExpectSameAsTheFieldClass<qz::CpxTupleField_IntervalD2S, long long>("IntervalD2SFieldType", {-86400000000LL, 0});
}

TEST(ResolvedFields, ABooleanByteOtherThanOneReadsFalseOnBothPaths) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor("D", {{"f", "BooleanFieldType"}});
  for (const char* byte : {"\x02", "\xff", "\x01"}) {
    Ptr<CpxTuple> tuple = TupleOfBytes(descriptor, "BooleanFieldType", byte);
    bool fast = false;
    bool slow = false;
    ASSERT_TRUE(qz::CpxReadField<qz::CpxTupleField_Boolean>(
        CpxResolvedField{tuple.Get(), qz::CpxExactWritable(tuple.Get()), 0}, fast));
    ASSERT_TRUE(qz::CpxTupleField_Boolean::GetValue(tuple, 0, slow));
    EXPECT_EQ(fast, slow);
    EXPECT_EQ(fast, byte[0] == 1);
  }
}

// ((a + k) * b, a - k, and the second input's s + k) through the integer
// operators, over input tuples of each class.
class ResolvedPrograms : public testing::Test {
 protected:
  void SetUp() override {
    context = ReadContext(
        &host,
        "<InputTuples><TupleDescriptor Name=\"In\"><Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
        "<Field Name=\"b\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
        "<TupleDescriptor Name=\"Second\"><Field Name=\"s\" xsi:type=\"IntegerFieldType\"/></TupleDescriptor>"
        "</InputTuples>"
        "<OutputTuples><TupleDescriptor Name=\"Out\"><Field Name=\"x\" xsi:type=\"IntegerFieldType\"/>"
        "<Field Name=\"y\" xsi:type=\"IntegerFieldType\"/><Field Name=\"z\" xsi:type=\"IntegerFieldType\"/>"
        "<Field Name=\"less\" xsi:type=\"BooleanFieldType\"/></TupleDescriptor></OutputTuples>"
        "<ConstantTuples><TupleDescriptor Name=\"K\"><Field Name=\"k\" xsi:type=\"IntegerFieldType\">"
        "<Value>7</Value></Field></TupleDescriptor></ConstantTuples>"
        "<TemporaryTuples><TupleDescriptor Name=\"T\"><Field Name=\"t\" xsi:type=\"IntegerFieldType\"/>"
        "</TupleDescriptor></TemporaryTuples><Operators>" +
            Op("add", "AddInteger", Ref("Input", "In", "a") + Ref("Constant", "K", "k"), Ref("Temporary", "T", "t")) +
            Op("multiply", "MultiplyInteger", Ref("Temporary", "T", "t") + Ref("Input", "In", "b"),
               Ref("Output", "Out", "x")) +
            Op("subtract", "SubtractInteger", Ref("Input", "In", "a") + Ref("Constant", "K", "k"),
               Ref("Output", "Out", "y")) +
            Op("less", "LessInteger", Ref("Output", "Out", "y") + Ref("Temporary", "T", "t"),
               Ref("Output", "Out", "less")) +
            Op("second", "AddInteger", Ref("Input", "Second", "s") + Ref("Constant", "K", "k"),
               Ref("Output", "Out", "z")) +
            "</Operators>");
    context->InitializeEvaluators(nullptr);
  }
  void TearDown() override { context->ShutdownEvaluators(); }

  // x y z less after a run over the list; "failed" when the run throws.
  std::string Run(PtrView<const qz::CpxTuplesList> inputs) {
    Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(nullptr);
    evaluator->Reset();
    try {
      evaluator->Execute(1, inputs);
    } catch (const qz::ExceptionType&) {
      context->ResetEvaluators();
      return "failed";
    }
    PtrView<CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    bool less = false;
    const std::string lessText =
        qz::CpxTupleField_Boolean::GetValue(out, 3, less) ? (less ? "true" : "false") : "null";
    return IntegerText(out, 0) + " " + IntegerText(out, 1) + " " + IntegerText(out, 2) + " " + lessText;
  }

  // The input tuple of the texts as a tuple of the class.
  Ptr<CpxTuple> Input(const std::string& kind, std::initializer_list<const char*> texts) {
    Ptr<CpxTuple> writable = MakeTuple(context->GetConstInputTupleDescriptors().GetObjectByPos(0), texts);
    if (kind == "writable") return writable;
    if (kind == "negative") return Ptr<CpxTuple>(new qz::CpxTuple_Negative(writable, 5));
    Ptr<CpxTuple> rewritable(new CpxTuple_Rewritable(writable->GetControlMessage(), 0));
    for (unsigned int i = 0; i < writable->GetFieldsNumber(); ++i) {
      unsigned int size = 0;
      if (const unsigned char* bytes = writable->GetFieldValue(i, size)) rewritable->SetFieldValue(i, size, bytes);
    }
    return rewritable;
  }

  TestHost host;
  Ptr<CpxExpressionContext_Engine> context;
};

TEST_F(ResolvedPrograms, EveryInputTupleClassGivesTheSameOutputs) {
  const Ptr<CpxTupleDescriptor> second = context->GetConstInputTupleDescriptors().GetObjectByPos(1);
  for (const char* kind : {"writable", "rewritable", "negative"}) {
    SCOPED_TRACE(kind);
    // One tuple: input 1 is past the list, so the run fails at "second".
    Ptr<qz::CpxTuplesList_Vector> one(new qz::CpxTuplesList_Vector());
    one->AddObject(Input(kind, {"3", "-2"}));
    EXPECT_EQ(Run(one), "failed");
    // Two tuples, then a null b.
    Ptr<qz::CpxTuplesList_Vector> two(new qz::CpxTuplesList_Vector());
    two->AddObject(Input(kind, {"3", "-2"}));
    two->AddObject(MakeTuple(second, {"100"}));
    EXPECT_EQ(Run(two), "-20 -4 107 true");
    Ptr<qz::CpxTuplesList_Vector> nullB(new qz::CpxTuplesList_Vector());
    nullB->AddObject(Input(kind, {"2147483647", nullptr}));
    nullB->AddObject(MakeTuple(second, {nullptr}));
    EXPECT_EQ(Run(nullB), "null 2147483640 null false");
  }
}

}  // namespace
