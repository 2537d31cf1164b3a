// Tuple descriptors: the field objects' element, parameters and factory, the
// field list and its name index, the descriptor's XML form and message body,
// look-ups, comparison, default and random tuples, and the mapped descriptor.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qz_system/qz_factory.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_uri_parser.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTupleDescriptor;
using qz::CpxTupleDescriptor_Mapped;
using qz::CpxTupleField;
using qz::CpxTupleFieldTypes;
using qz::Message;
using qz::Ptr;
using qz::PtrView;
using qz::XmlQName;
using qz_test::QuietStderr;

const std::string kNs = qz::GetCpxNamespaceUri();
const std::string kXsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

std::string WriteXml(const qz::XmlObject& object) { return object.XmlWriteToBuffer(0u, std::string(), false); }

Ptr<CpxTupleDescriptor> ReadDescriptor(const std::string& xml) {
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor());
  descriptor->XmlReadFromBuffer(xml, "test.xml");
  return descriptor;
}

// A descriptor document around the given fields.
std::string DescriptorXml(const std::string& fields, const std::string& name = "T") {
  return "<TupleDescriptor xmlns=\"" + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"" +
         name + "\">" + fields + "</TupleDescriptor>";
}

// ---- The XML form

TEST(TupleDescriptorXml, AllNineTypesWithParametersAndDefaultsRoundTrip) {
  const std::string xml = DescriptorXml(
      "<Field Name=\"I\" xsi:type=\"IntegerFieldType\"><Params><Param Name=\"Unit\">pcs</Param></Params>"
      "<Value>5</Value></Field>"
      "<Field Name=\"L\" xsi:type=\"LongFieldType\"><Value>-9000000000</Value></Field>"
      "<Field Name=\"F\" xsi:type=\"FloatFieldType\"><Value>0.1</Value></Field>"
      "<Field Name=\"S\" xsi:type=\"StringFieldType\"><Value> a &lt;b&gt; </Value></Field>"
      "<Field Name=\"T\" xsi:type=\"TimeFieldType\"><Value>1000000</Value></Field>"
      "<Field Name=\"D\" xsi:type=\"IntervalD2SFieldType\"><Value>+1 01:01:01.000001</Value></Field>"
      "<Field Name=\"B\" xsi:type=\"BooleanFieldType\"><Value>yes</Value></Field>"
      "<Field Name=\"Bl\" xsi:type=\"BlobFieldType\"><Value>01abff</Value></Field>"
      "<Field Name=\"X\" xsi:type=\"XmlFieldType\"><Value>&lt;a x=\"1\"/&gt;</Value></Field>"
      "<Field Name=\"N\" xsi:type=\"IntegerFieldType\"/>",
      "Trades");
  Ptr<CpxTupleDescriptor> descriptor = ReadDescriptor(xml);
  EXPECT_EQ(descriptor->GetName(), "Trades");
  ASSERT_EQ(descriptor->GetFieldsNumber(), 10u);
  EXPECT_EQ(descriptor->GetDynamicFieldList(), std::vector<uint32_t>{8});
  qz::ValueType unit;
  ASSERT_TRUE(descriptor->GetTupleFieldObject(0)->GetConfigParam("Unit", unit));
  EXPECT_EQ(unit.GetString(), "pcs");
  EXPECT_EQ(descriptor->GetTupleFieldObject(0)->GetParent(), descriptor.Get());
  EXPECT_EQ(descriptor->GetTupleFieldObject(0)->GetSourceFileUri(), "test.xml");

  Ptr<CpxTuple> defaults = descriptor->CreateDefaultTuple();
  const char* const kTexts[] = {"5",  "-9000000000", "0.1000000000000000", " a <b> ", "1000000",
                                "+1 01:01:01.000001", "true", "01ABFF", "<a x=\"1\"/>"};
  for (unsigned int i = 0; i < 9; ++i) EXPECT_EQ(defaults->GetStringFieldValue(i), kTexts[i]) << i;
  EXPECT_FALSE(defaults->HasFieldValue(9));

  // Written back in the canonical forms, read again to the same text.
  const std::string written = WriteXml(*descriptor);
  EXPECT_NE(written.find("<Value>0.1000000000000000</Value>"), std::string::npos) << written;
  EXPECT_NE(written.find("<Value>true</Value>"), std::string::npos);
  EXPECT_NE(written.find("<Value>01ABFF</Value>"), std::string::npos);
  EXPECT_NE(written.find("<Field Name=\"N\"" + kXsi + " xsi:type=\"IntegerFieldType\"/>"), std::string::npos)
      << written;
  Ptr<CpxTupleDescriptor> again = ReadDescriptor(written);
  EXPECT_EQ(WriteXml(*again), written);
  EXPECT_EQ(again->Compare(descriptor), 0);
  EXPECT_EQ(again->CreateDefaultTuple()->CompareFields(defaults), 0);
}

TEST(TupleDescriptorXml, EmptyDescriptorAndEmptyNames) {
  Ptr<CpxTupleDescriptor> empty(new CpxTupleDescriptor(""));
  const std::string written = WriteXml(*empty);
  EXPECT_EQ(written, "<TupleDescriptor xmlns=\"" + kNs + "\" Name=\"\"/>");
  Ptr<CpxTupleDescriptor> back = ReadDescriptor(written);
  EXPECT_EQ(back->GetName(), "");
  EXPECT_EQ(back->GetFieldsNumber(), 0u);
  EXPECT_EQ(back->GetTupleMinimumSize(), 0u);
  EXPECT_FALSE(back->HasDynamicFields());

  // A field with the empty name reads and writes.
  Ptr<CpxTupleDescriptor> unnamed = ReadDescriptor(DescriptorXml("<Field Name=\"\" xsi:type=\"StringFieldType\"/>"));
  ASSERT_EQ(unnamed->GetFieldsNumber(), 1u);
  EXPECT_EQ(unnamed->GetFieldNameByPos(0), "");
  EXPECT_NE(WriteXml(*unnamed).find("<Field Name=\"\"" + kXsi), std::string::npos);
}

struct BadDocument {
  const char* name;
  std::string xml;
  const char* text;
};

void PrintTo(const BadDocument& c, std::ostream* os) { *os << c.name; }

class TupleDescriptorBadXml : public testing::TestWithParam<BadDocument> {};

TEST_P(TupleDescriptorBadXml, FailsWithItsText) {
  QuietStderr quiet;
  EXPECT_EQ(FailureText([&] { ReadDescriptor(GetParam().xml); }), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    TupleDescriptor, TupleDescriptorBadXml,
    testing::Values(
        BadDocument{"malformed_name", DescriptorXml("<Field Name=\"1abc\" xsi:type=\"IntegerFieldType\"/>"),
                    "malformed name"},
        BadDocument{"name_with_a_blank", DescriptorXml("<Field Name=\"a b\" xsi:type=\"IntegerFieldType\"/>"),
                    "malformed name"},
        BadDocument{"duplicate_ignoring_case",
                    DescriptorXml("<Field Name=\"Time\" xsi:type=\"TimeFieldType\"/>"
                                  "<Field Name=\"TIME\" xsi:type=\"TimeFieldType\"/>"),
                    "Duplicate object: '{name}' at line {line} in file {file}"},
        BadDocument{"unknown_type", DescriptorXml("<Field Name=\"a\" xsi:type=\"DecimalFieldType\"/>"),
                    "Can not create tuple field '{Name}' of type '{Type}' in tuple descriptor '{TdName}'."},
        BadDocument{"missing_type", DescriptorXml("<Field Name=\"a\"/>"), "can't get xsi:type"},
        BadDocument{"missing_name", DescriptorXml("<Field xsi:type=\"IntegerFieldType\"/>"),
                    "can't read required attribute"},
        BadDocument{"value_before_params",
                    DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value>1</Value>"
                                  "<Params/></Field>"),
                    "expected end element is not found"},
        BadDocument{"bad_default", DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value>abc</Value></Field>"),
                    "Value '{value}' is invalid for type '{type}'."},
        BadDocument{"empty_integer_default",
                    DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value/></Field>"),
                    "Value '{value}' is invalid for type '{type}'."},
        BadDocument{"other_element", DescriptorXml("<Column Name=\"a\" xsi:type=\"IntegerFieldType\"/>"),
                    "expected end element is not found"}),
    [](const testing::TestParamInfo<BadDocument>& info) { return std::string(info.param.name); });

TEST(TupleDescriptorXml, FailuresNameWhatWasWrong) {
  QuietStderr quiet;
  const qz::ExceptionType unknown = Thrown([] {
    ReadDescriptor(DescriptorXml("<Field Name=\"a\" xsi:type=\"DecimalFieldType\"/>", "Quotes"));
  });
  EXPECT_EQ(Value(unknown, "Name"), "a");
  EXPECT_EQ(Value(unknown, "Type"), "DecimalFieldType");
  EXPECT_EQ(Value(unknown, "TdName"), "Quotes");
  const qz::ExceptionType malformed =
      Thrown([] { ReadDescriptor(DescriptorXml("<Field Name=\"1abc\" xsi:type=\"IntegerFieldType\"/>")); });
  EXPECT_EQ(Value(malformed, "name"), "1abc");
  const qz::ExceptionType bad =
      Thrown([] { ReadDescriptor(DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value>abc</Value></Field>")); });
  EXPECT_EQ(Value(bad, "type"), "Integer");
  EXPECT_EQ(Value(bad, "value"), "abc");
}

TEST(TupleDescriptorXml, FieldParametersCommentsAndTheirOrder) {
  Ptr<CpxTupleDescriptor> descriptor = ReadDescriptor(DescriptorXml(
      "<Field Name=\"a\" xsi:type=\"StringFieldType\"><Params><Param Name=\"a\">1</Param>"
      "<Param Name=\"B\">2</Param><Param Name=\"a\">3</Param></Params></Field>"
      "<Field Name=\"b\" xsi:type=\"StringFieldType\"><Params/></Field>"));
  PtrView<CpxTupleField> field = descriptor->GetTupleFieldObject(0);
  field->SetComment("the symbol");
  const std::string written = WriteXml(*descriptor);
  // The later text wins; names in byte order; no Params for a field without any.
  EXPECT_NE(written.find("<!--the symbol--><Field Name=\"a\"" + kXsi +
                         " xsi:type=\"StringFieldType\"><Params>"
                         "<Param Name=\"B\">2</Param><Param Name=\"a\">3</Param></Params></Field>"
                         "<Field Name=\"b\"" + kXsi + " xsi:type=\"StringFieldType\"/>"),
            std::string::npos)
      << written;

  qz::ValueType value;
  value.SetValue("kept");
  EXPECT_FALSE(field->GetConfigParam("A", value));  // names keep their case
  EXPECT_EQ(value.GetString(), "kept");
  value.SetValue("4");
  field->SetConfigParam("a", value);
  ASSERT_TRUE(field->GetConfigParam("a", value));
  EXPECT_EQ(value.GetString(), "4");
}

// ---- The descriptor as a message

TEST(TupleDescriptorMessage, BodyIsTheXmlTextAndReadsBack) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"Symbol", qz::QZ_TYPE_STRING}, {"Price", qz::QZ_TYPE_FLOAT}}, "Trades");
  const Bytes body = BodyOf(*descriptor);
  EXPECT_EQ(std::string(body.begin(), body.end()), WriteXml(*descriptor));
  EXPECT_EQ(descriptor->GetRequiredBufferSize(), body.size());
  EXPECT_EQ(descriptor->GetMagicNumber(), 0x67676767u);
  EXPECT_EQ(descriptor->GetMessageType(), Message::MessageType_TupleDescriptor);
  EXPECT_EQ(descriptor->GetControlMessage().Get(), descriptor.Get());
  EXPECT_TRUE(descriptor->IsThreadSafe());
  descriptor->MakeThreadUnSafe();
  EXPECT_TRUE(descriptor->IsThreadSafe());

  // A receiver makes an empty descriptor by magic number and reads the body.
  auto* factory = qz::Factory<qz::ControlMessage, unsigned int>::Get();
  ASSERT_NE(factory, nullptr);
  Ptr<qz::ControlMessage> received(factory->Create(0x67676767u));
  ASSERT_TRUE(received);
  received->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  auto* back = dynamic_cast<CpxTupleDescriptor*>(received.Get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetName(), "Trades");
  EXPECT_EQ(back->Compare(descriptor), 0);
  EXPECT_EQ(back->GetFieldNameByPos(1), "Price");

  QuietStderr quiet;
  const std::string twice = WriteXml(*descriptor) + WriteXml(*descriptor);
  Ptr<CpxTupleDescriptor> fresh(new CpxTupleDescriptor());
  EXPECT_NE(FailureText([&] {
              fresh->DeserializeBody(reinterpret_cast<const unsigned char*>(twice.data()),
                                     static_cast<unsigned int>(twice.size()));
            }),
            "no failure");
}

// ---- Fields and look-ups

TEST(TupleDescriptorFields, NamesAreUniqueAndFoundWithoutRegardToCase) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"Price", qz::QZ_TYPE_FLOAT}, {"Qty", qz::QZ_TYPE_INTEGER}});
  const qz::ExceptionType duplicate = Thrown(
      [&] { descriptor->AddTupleField(descriptor->CreateTupleField("price", CpxTupleFieldTypes::FloatFieldType())); });
  EXPECT_EQ(TextOf(duplicate), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(Value(duplicate, "name"), "price");
  EXPECT_EQ(Value(duplicate, "line"), "0");
  EXPECT_EQ(Value(duplicate, "file"), "");
  EXPECT_EQ(descriptor->GetFieldsNumber(), 2u);

  EXPECT_EQ(descriptor->FindFieldByName("PRICE").Get(), descriptor->GetTupleFieldObject(0).Get());
  EXPECT_EQ(descriptor->GetTupleFieldObjectPos("qTY"), 1u);
  unsigned int position = 7;
  EXPECT_TRUE(descriptor->FindTupleFieldObjectPos("qty", position));
  EXPECT_EQ(position, 1u);
  EXPECT_FALSE(descriptor->FindTupleFieldObjectPos("Volume", position));
  EXPECT_EQ(position, 0u);
  EXPECT_FALSE(descriptor->FindFieldByName("Volume"));
  position = 7;
  EXPECT_TRUE(descriptor->FindTupleFieldObjectPosCaseInsensitive("QTY", position));
  EXPECT_EQ(position, 1u);
  position = 7;
  EXPECT_FALSE(descriptor->FindTupleFieldObjectPosCaseInsensitive("Volume", position));
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(descriptor->FindFieldByNameCaseInsensitive("pRiCe").Get(), descriptor->GetTupleFieldObject(0).Get());
  EXPECT_FALSE(descriptor->FindFieldByNameCaseInsensitive("Volume"));

  const qz::ExceptionType unknown = Thrown([&] { descriptor->GetTupleFieldObjectPos("Volume"); });
  EXPECT_EQ(TextOf(unknown), "can't find named object");
  EXPECT_EQ(Value(unknown, "name"), "Volume");
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { descriptor->GetFieldNameByPos(2); }, [&] { descriptor->GetTupleFieldObject(2); }}) {
    const qz::ExceptionType e = Thrown(call);
    EXPECT_EQ(TextOf(e), "index out of range");
    EXPECT_EQ(Value(e, "index"), "2");
  }
}

TEST(TupleDescriptorFields, FieldListKeepsItsIndexInStep) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor> owner = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}});
  qz::CpxTupleFieldList list = owner->GetConstFields();
  auto field = [&](const char* name) { return owner->CreateTupleField(name, CpxTupleFieldTypes::LongFieldType()); };
  auto names = [&] {
    std::string text;
    for (unsigned int i = 0; i < list.GetSize(); ++i) text += list.GetObjectByPos(i)->GetName();
    return text;
  };
  list.InsertObject(0, field("new"));
  EXPECT_EQ(names(), "newab");
  EXPECT_EQ(list.GetObjectPosByName("a"), 1u);
  EXPECT_EQ(list.GetObjectPosByName("B"), 2u);
  list.RemoveObject(0);
  EXPECT_EQ(list.GetObjectPosByName("a"), 0u);
  EXPECT_EQ(list.GetObjectPosByName("b"), 1u);

  Ptr<CpxTupleField> old = list.ReplaceObject(1, field("B"));
  EXPECT_EQ(old->GetName(), "b");
  EXPECT_EQ(FailureText([&] { list.ReplaceObject(1, field("A")); }),
            "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(names(), "aB");

  list.AddObject(field("c"));
  list.SwapObjects(list.GetObjectByPos(0), list.GetObjectByPos(1));
  EXPECT_EQ(names(), "Bac");
  EXPECT_EQ(list.GetObjectPosByName("a"), 1u);
  EXPECT_EQ(list.GetObjectPosByName("b"), 0u);

  // Identity, not content.
  qz::CpxTupleFieldList same = list;
  EXPECT_EQ(same.Compare(list), 0);
  Ptr<CpxTupleDescriptor> equal = MakeDescriptor({{"B", qz::QZ_TYPE_LONG}, {"a", qz::QZ_TYPE_INTEGER},
                                                  {"c", qz::QZ_TYPE_LONG}});
  EXPECT_NE(equal->GetConstFields().Compare(list), 0);
}

TEST(TupleDescriptorFields, CopiesAreDeepAndAssignmentIsShallow) {
  Ptr<CpxTupleDescriptor> source = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"x", qz::QZ_TYPE_XML}});
  qz::ValueType unit;
  unit.SetValue("m");
  source->GetTupleFieldObject(0)->SetConfigParam("Unit", unit);

  Ptr<CpxTupleDescriptor> copy(new CpxTupleDescriptor(*source));
  EXPECT_NE(copy->GetTupleFieldObject(0).Get(), source->GetTupleFieldObject(0).Get());
  EXPECT_EQ(copy->GetTupleFieldObject(0)->GetParent(), copy.Get());
  EXPECT_EQ(copy->GetDynamicFieldList(), std::vector<uint32_t>{1});
  qz::ValueType copied;
  ASSERT_TRUE(copy->GetTupleFieldObject(0)->GetConfigParam("Unit", copied));
  EXPECT_EQ(copied.GetString(), "m");

  Ptr<CpxTupleDescriptor> assigned(new CpxTupleDescriptor("other"));
  *assigned = *source;
  EXPECT_EQ(assigned->GetTupleFieldObject(0).Get(), source->GetTupleFieldObject(0).Get());
  EXPECT_EQ(assigned->GetTupleFieldObject(0)->GetParent(), source.Get());
  EXPECT_EQ(assigned->GetName(), "T");
  EXPECT_TRUE(assigned->HasDynamicFields());

  // A field copy has no parent until a descriptor adopts it; the parent link
  // empties when its descriptor goes.
  Ptr<CpxTupleField> loose = source->GetTupleFieldObject(0)->Copy();
  EXPECT_FALSE(loose->HasParent());
  ASSERT_TRUE(loose->GetConfigParam("Unit", copied));
  Ptr<CpxTupleField> survivor(copy->GetTupleFieldObject(0));
  copy.Reset();
  EXPECT_FALSE(survivor->HasParent());
  QuietStderr quiet;
  EXPECT_EQ(FailureText([&] { survivor->GetParent(); }), "parent object is not set");
}

TEST(TupleDescriptorFields, MinimumSizeAndDynamicList) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}, {"x", qz::QZ_TYPE_XML}});
  // An XML value is held as an 8-byte document handle.
  EXPECT_EQ(descriptor->CalculateTupleMinimumSize(), 17u);
  EXPECT_EQ(descriptor->GetTupleMinimumSize(), 17u);
  EXPECT_EQ(descriptor->GetDynamicFieldList(), std::vector<uint32_t>{2});
  Ptr<CpxTupleDescriptor> all = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_LONG},
                                                {"c", qz::QZ_TYPE_FLOAT}, {"d", qz::QZ_TYPE_STRING},
                                                {"e", qz::QZ_TYPE_TIME}, {"f", qz::QZ_TYPE_INTERVALD2S},
                                                {"g", qz::QZ_TYPE_BOOLEAN}, {"h", qz::QZ_TYPE_BLOB}});
  EXPECT_EQ(all->GetTupleMinimumSize(), 4u + 8 + 8 + 5 + 8 + 8 + 1 + 4);
}

// ---- Comparison

TEST(TupleDescriptorCompare, FieldTypesInOrderDecide) {
  auto make = [](std::initializer_list<FieldSpec> fields, const char* name) { return MakeDescriptor(fields, name); };
  const struct {
    const char* name;
    Ptr<CpxTupleDescriptor> a;
    Ptr<CpxTupleDescriptor> b;
    int compare;
  } kCases[] = {
      {"fewer fields", make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}}, "A"),
       make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_INTEGER}}, "B"), 1},
      {"more fields", make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_INTEGER}}, "A"),
       make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}}, "B"), -1},
      {"names ignored", make({{"a", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_BLOB}}, "A"),
       make({{"x", qz::QZ_TYPE_STRING}, {"y", qz::QZ_TYPE_BLOB}}, "B"), 0},
      {"float sorts before integer", make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_FLOAT}}, "A"),
       make({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER}}, "B"), 1},
      {"integer after float", make({{"a", qz::QZ_TYPE_INTEGER}}, "A"), make({{"a", qz::QZ_TYPE_FLOAT}}, "B"), -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->Compare(c.b), c.compare);
    EXPECT_EQ(c.a->EquivalentTo(c.b), c.compare == 0);
  }
  Ptr<CpxTupleDescriptor> one = make({{"a", qz::QZ_TYPE_INTEGER}}, "A");
  EXPECT_FALSE(one->EquivalentTo(MakeTuple(one)));
  EXPECT_EQ(one->Compare(one), 0);
  // A mapped descriptor compares like a plain one.
  Ptr<CpxTupleDescriptor_Mapped> mapped(new CpxTupleDescriptor_Mapped(*one, {3}));
  EXPECT_TRUE(one->EquivalentTo(mapped));
  EXPECT_TRUE(mapped->EquivalentTo(one));
}

// ---- Default and random tuples

TEST(TupleDescriptorTuples, DefaultTuplesAreFreshCopiesOfAPrivateOne) {
  Ptr<CpxTupleDescriptor> descriptor = ReadDescriptor(
      DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value>3</Value></Field>"
                    "<Field Name=\"b\" xsi:type=\"StringFieldType\"/>"));
  Ptr<CpxTuple> first = descriptor->CreateDefaultTuple();
  Ptr<CpxTuple> second = descriptor->CreateDefaultTuple(100);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(first->CompareFields(second), 0);
  EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(first, 0), 3);
  EXPECT_FALSE(first->HasFieldValue(1));
  // Built on a private copy: the descriptor does not hold itself through it.
  EXPECT_NE(first->GetTD().Get(), descriptor.Get());
  EXPECT_TRUE(descriptor->IsRefCountOne());
  qz::CpxTupleField_Integer::SetValue(first, 0, 4);
  EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(descriptor->CreateDefaultTuple(), 0), 3);
  descriptor.Reset();  // releases the kept tuple and its descriptor copy
  EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(second, 0), 3);
}

TEST(TupleDescriptorTuples, DefaultTuplesCanBeMadeFromManyThreadsAtOnce) {
  Ptr<CpxTupleDescriptor> descriptor = ReadDescriptor(
      DescriptorXml("<Field Name=\"a\" xsi:type=\"IntegerFieldType\"><Value>3</Value></Field>"
                    "<Field Name=\"t\" xsi:type=\"TimeFieldType\"><Params><Param Name=\"Format\">"
                    "YYYY</Param></Params></Field>"));
  std::vector<std::thread> threads;
  std::vector<int> values(8, 0);
  std::vector<std::string> texts(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        Ptr<CpxTuple> tuple = descriptor->CreateDefaultTuple();
        values[t] = qz::CpxTupleField_Integer::GetValue(tuple, 0);
        qz::CpxTupleField_Time::SetValue(tuple, 1, 0LL);
        texts[t] = tuple->GetStringFieldValue(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(values[t], 3);
    EXPECT_FALSE(texts[t].empty());
  }
}

TEST(TupleDescriptorTuples, RandomTuplesFillEveryFieldButXml) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor(
      {{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_LONG}, {"c", qz::QZ_TYPE_FLOAT}, {"d", qz::QZ_TYPE_STRING},
       {"e", qz::QZ_TYPE_TIME}, {"f", qz::QZ_TYPE_INTERVALD2S}, {"g", qz::QZ_TYPE_BOOLEAN}, {"h", qz::QZ_TYPE_BLOB},
       {"i", qz::QZ_TYPE_XML}});
  Ptr<CpxTuple> tuple = descriptor->CreateRandomTuple();
  EXPECT_EQ(tuple->GetTD().Get(), descriptor.Get());
  for (unsigned int i = 0; i < 8; ++i) EXPECT_TRUE(tuple->HasFieldValue(i)) << i;
  EXPECT_FALSE(tuple->HasFieldValue(8));
}

// ---- The field factory

class OtherInteger : public qz::CpxTupleField_Integer {
 public:
  OtherInteger(const std::string& name, const qz::Alias<CpxTupleDescriptor>& parent, const XmlQName& type)
      : CpxTupleField_Integer(name, parent, type) {}
};

TEST(TupleFieldFactory, TheLastRegistrationWins) {
  qz::CpxTupleFieldFactory* factory = qz::Factory<CpxTupleField, XmlQName>::Get();
  ASSERT_NE(factory, nullptr);
  const XmlQName key = CpxTupleFieldTypes::IntegerFieldType();
  factory->Register(key, qz::CpxTupleFieldFactory::MakeConstructor<OtherInteger>());
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor());
  Ptr<CpxTupleField> field = descriptor->CreateTupleField("a", key);
  factory->Register(key, qz::CpxTupleFieldFactory::MakeConstructor<qz::CpxTupleField_Integer>());
  EXPECT_NE(dynamic_cast<OtherInteger*>(field.Get()), nullptr);
  EXPECT_EQ(dynamic_cast<OtherInteger*>(descriptor->CreateTupleField("b", key).Get()), nullptr);
}

TEST(TupleFieldFactory, EachTypeNameMakesItsClass) {
  Ptr<CpxTupleDescriptor> descriptor(new CpxTupleDescriptor());
  for (int code = qz::QZ_TYPE_INTEGER; code <= qz::QZ_TYPE_XML; ++code) {
    const XmlQName type = CpxTupleFieldTypes::GetType(static_cast<qz::_QZ_TYPES>(code));
    Ptr<CpxTupleField> field = descriptor->CreateTupleField("f", type);
    EXPECT_EQ(field->GetTypeCode(), code);
    EXPECT_EQ(field->GetXsiType(), type);
    EXPECT_EQ(field->GetParent(), descriptor.Get());
    EXPECT_EQ(field->IsDynamicallyAllocatedField(), code == qz::QZ_TYPE_XML);
    EXPECT_EQ(field->Copy()->GetTypeCode(), code);
  }
}

TEST(TupleFieldCompare, OrdersByTypeNameOnly) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_INTEGER},
                                                       {"c", qz::QZ_TYPE_FLOAT}});
  PtrView<CpxTupleField> a = descriptor->GetTupleFieldObject(0);
  PtrView<CpxTupleField> b = descriptor->GetTupleFieldObject(1);
  PtrView<CpxTupleField> c = descriptor->GetTupleFieldObject(2);
  EXPECT_EQ(a->Compare(b), 0);
  EXPECT_EQ(a->Compare(c), -1);
  EXPECT_EQ(c->Compare(a), 1);
}

// ---- The mapped descriptor

struct MapCase {
  const char* name;
  std::vector<uint32_t> map;
  const char* hex;
};

TEST(MappedDescriptor, MapFormatRoundTrips) {
  const MapCase kCases[] = {
      {"empty", {}, "00 00 00 00"},
      {"three", {2, 0, 0xFFFFFFFFu}, "03 00 00 00 02 00 00 00 00 00 00 00 FF FF FF FF"},
  };
  for (const MapCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Ptr<CpxTupleDescriptor_Mapped> mapped(new CpxTupleDescriptor_Mapped());
    mapped->SetFieldMap(c.map);
    Bytes bytes(mapped->GetRequiredMapBufferSize(), 0xEE);
    mapped->SerializeMap(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_EQ(Hex(bytes), Hex(FromHex(c.hex)));
    Ptr<CpxTupleDescriptor_Mapped> back(new CpxTupleDescriptor_Mapped());
    EXPECT_EQ(back->DeserializeMap(bytes.data(), static_cast<unsigned int>(bytes.size())), bytes.size());
    EXPECT_EQ(back->GetFieldMap(), c.map);
  }
  // Bytes after the map are ignored.
  Ptr<CpxTupleDescriptor_Mapped> longer(new CpxTupleDescriptor_Mapped());
  const Bytes twenty = FromHex("02 00 00 00 05 00 00 00 06 00 00 00 01 01 01 01 01 01 01 01");
  EXPECT_EQ(longer->DeserializeMap(twenty.data(), 20), 12u);
  EXPECT_EQ(longer->GetFieldMap(), (std::vector<uint32_t>{5, 6}));
}

TEST(MappedDescriptor, ShortBuffersFailWithTheRemainingLength) {
  QuietStderr quiet;
  Ptr<CpxTupleDescriptor_Mapped> mapped(new CpxTupleDescriptor_Mapped());
  mapped->SetFieldMap({1, 2, 3});
  Bytes bytes(12, 0);
  const qz::ExceptionType cut = Thrown([&] { mapped->SerializeMap(bytes.data(), 12); });
  EXPECT_EQ(TextOf(cut), "Invalid field map length buffer.");
  EXPECT_EQ(Value(cut, "map_length"), "0");
  EXPECT_EQ(Hex(bytes), "03 00 00 00 01 00 00 00 02 00 00 00");
  const qz::ExceptionType tiny = Thrown([&] { mapped->SerializeMap(bytes.data(), 3); });
  EXPECT_EQ(Value(tiny, "map_length"), "3");

  const Bytes ten = FromHex("03 00 00 00 01 00 00 00 02 00");
  const qz::ExceptionType truncated = Thrown([&] { mapped->DeserializeMap(ten.data(), 10); });
  EXPECT_EQ(TextOf(truncated), "Invalid field map length restored from persistent storage");
  EXPECT_EQ(Value(truncated, "map_length"), "2");
  const qz::ExceptionType shortest = Thrown([&] { mapped->DeserializeMap(ten.data(), 3); });
  EXPECT_EQ(TextOf(shortest), "Invalid field map length restored from persistent storage.");
  EXPECT_EQ(Value(shortest, "map_length"), "3");
  EXPECT_EQ(mapped->GetFieldMap(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(MappedDescriptor, RestoresFromItsTwoBlocksButTravelsAsAPlainDescriptor) {
  Ptr<CpxTupleDescriptor> base = MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"b", qz::QZ_TYPE_STRING}}, "M");
  Ptr<CpxTupleDescriptor_Mapped> mapped(new CpxTupleDescriptor_Mapped(*base, {4, 0xFFFFFFFFu}));
  EXPECT_EQ(mapped->GetMessageType(), Message::MessageType_MappedTupleDescriptor);
  EXPECT_EQ(mapped->GetMagicNumber(), 0x67676767u);
  Bytes map(mapped->GetRequiredMapBufferSize());
  mapped->SerializeMap(map.data(), static_cast<unsigned int>(map.size()));
  const Bytes body = BodyOf(*mapped);
  EXPECT_EQ(body, BodyOf(*base));

  Ptr<CpxTupleDescriptor_Mapped> restored(new CpxTupleDescriptor_Mapped());
  restored->DeserializeMap(map.data(), static_cast<unsigned int>(map.size()));
  restored->DeserializeBody(body.data(), static_cast<unsigned int>(body.size()));
  EXPECT_EQ(restored->GetFieldMap(), mapped->GetFieldMap());
  EXPECT_EQ(restored->Compare(base), 0);
  EXPECT_EQ(restored->GetFieldNameByPos(1), "b");

  Ptr<Message> copy = mapped->Copy(0);
  EXPECT_EQ(static_cast<CpxTupleDescriptor_Mapped*>(copy.Get())->GetFieldMap(), mapped->GetFieldMap());

  Ptr<qz::NetBuffer> buffer(new qzi::NetBuffer_Basic());
  mapped->MakeEnvelope(buffer, 0);
  Ptr<qz::ControlMessage> received(qz::Factory<qz::ControlMessage, unsigned int>::Get()->Create(0x67676767u));
  unsigned int consumed = 0;
  unsigned int needed = 0;
  qz::NetBuffer::Proxy view = buffer->UnsafeCast();
  ASSERT_TRUE(received->ReadFromEnvelope(view.GetData(), view.GetSize(), consumed, needed));
  EXPECT_EQ(received->GetMessageType(), Message::MessageType_TupleDescriptor);
  EXPECT_TRUE(received->EquivalentTo(mapped));
}

}  // namespace
