// The library's tuple descriptor, its generic field and the descriptor list
// (their document round trips are golden cases under golden/descriptor/ and
// golden/keys/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::CpxTupleDescriptor;
using qz::CpxTupleDescriptor_Basic;
using qz::CpxTupleDescriptorList;
using qz::CpxTupleField;
using qz::CpxTupleField_Basic;
using qz::Ptr;
using qz::PtrView;
using qz::XmlQName;
using qz_expression_test::CpxName;
using qz_expression_test::MakeDescriptor;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

const std::string kCpx = qz::GetCpxNamespaceUri();
const XmlQName kSpecial("Special", "urn:adapter", "");

// "n" integer with default 7, "g" of the adapter's own type with default abc
// and a parameter, "s" string.
const std::string kMixed = "<TupleDescriptor xmlns='" + kCpx +
                           "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:a='urn:adapter' Name='T'>"
                           "<Field Name='n' xsi:type='IntegerFieldType'><Value>7</Value></Field>"
                           "<Field Name='g' xsi:type='a:Special'><Params><Param Name='width'>3</Param></Params>"
                           "<Value>abc</Value></Field>"
                           "<Field Name='s' xsi:type='StringFieldType'/></TupleDescriptor>";

Ptr<CpxTupleDescriptor_Basic> ReadMixed() {
  Ptr<CpxTupleDescriptor_Basic> descriptor(new CpxTupleDescriptor_Basic());
  descriptor->XmlReadFromBuffer(kMixed, "mixed.xml");
  return descriptor;
}

const CpxTupleField_Basic* Generic(PtrView<const CpxTupleField> field) {
  return dynamic_cast<const CpxTupleField_Basic*>(field.Get());
}

std::string Body(const qz::Message& message) {
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  message.SerializeBody(buffer, 0u);
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

TEST(TupleDescriptorBasic, UnregisteredTypesBecomeGenericFieldsWhereThePlainDescriptorFails) {
  Ptr<CpxTupleDescriptor_Basic> descriptor = ReadMixed();
  ASSERT_EQ(descriptor->GetFieldsNumber(), 3u);
  EXPECT_NE(dynamic_cast<const qz::CpxTupleField_Integer*>(descriptor->GetTupleFieldObject(0).Get()), nullptr);
  EXPECT_NE(dynamic_cast<const qz::CpxTupleField_String*>(descriptor->GetTupleFieldObject(2).Get()), nullptr);
  const CpxTupleField_Basic* generic = Generic(descriptor->GetTupleFieldObject(1));
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->GetXsiType(), kSpecial);
  EXPECT_EQ(generic->GetName(), "g");
  EXPECT_TRUE(generic->HasDefaultValue());
  EXPECT_EQ(generic->GetDefaultValue(), "abc");
  qz::ValueType width;
  EXPECT_TRUE(generic->GetConfigParam("width", width));
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(descriptor->GetTupleFieldObject(i)->GetParent(), descriptor.Get()) << i;
  }

  // Made directly too, for any type, never failing.
  Ptr<CpxTupleField> made = descriptor->CreateTupleField("x", XmlQName("whatever", "", ""));
  EXPECT_NE(Generic(made), nullptr);
  EXPECT_EQ(made->GetXsiType(), XmlQName("whatever", "", ""));
  EXPECT_EQ(descriptor->GetFieldsNumber(), 3u) << "a made field is not added";

  qz_test::QuietStderr quiet;
  Ptr<CpxTupleDescriptor> plain(new CpxTupleDescriptor());
  const qz::ExceptionType e = Thrown([&] { plain->XmlReadFromBuffer(kMixed, "mixed.xml"); });
  EXPECT_EQ(FirstText(e), "Can not create tuple field '{Name}' of type '{Type}' in tuple descriptor '{TdName}'.");
  EXPECT_EQ(FirstValue(e, "Name"), "g");
}

TEST(TupleDescriptorBasic, GenericFieldDoesNoValueWork) {
  Ptr<CpxTupleDescriptor_Basic> descriptor = ReadMixed();
  const CpxTupleField_Basic* generic = Generic(descriptor->GetTupleFieldObject(1));
  ASSERT_NE(generic, nullptr);

  // A default tuple: the typed fields take their defaults, the generic stays null.
  Ptr<qz::CpxTuple> tuple = descriptor->CreateDefaultTuple();
  EXPECT_EQ(qz::CpxTupleField_Integer::GetValue(tuple, 0), 7);
  EXPECT_FALSE(tuple->HasFieldValue(1));
  qz::CpxTupleField_String::SetValue(tuple, 2, "x");
  for (const char* text : {"abc", ""}) generic->SetStringValue(text, tuple, 1);
  generic->SetDefaultValue(tuple, 1);
  generic->SetRandomValue(tuple, 1);
  EXPECT_FALSE(tuple->HasFieldValue(1));
  EXPECT_EQ(generic->GetStringValue(tuple, 1), "");

  // It serialises, and reads back with the same descriptor.
  const std::string body = Body(*tuple);
  Ptr<qz::CpxTuple> back = qz::CpxTuple_Writable::Create(qz::PtrView<const qz::ControlMessage>(descriptor.Get()), 0, 0);
  back->DeserializeBody(reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned int>(body.size()));
  EXPECT_EQ(back->CompareFields(tuple), 0);
  EXPECT_STREQ(qz::CpxTupleField_String::GetValue(back, 2), "x");
  EXPECT_FALSE(back->HasFieldValue(1));

  // Every value equals every other; nothing has a size.
  Ptr<qz::CpxTuple> other = descriptor->CreateRandomTuple();
  EXPECT_EQ(generic->CompareValue(tuple, 0, other, 2), 0);
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(generic->GetTupleFieldSize(bytes), 0u);
  EXPECT_EQ(generic->GetTupleFieldSerializeSize(bytes), 0u);
  const CpxTupleField::FieldSizeInfo info = generic->GetDeserializeSizeInfo(bytes, 8, false);
  EXPECT_EQ(info.m_serialized_size, 0u);
  EXPECT_EQ(info.m_tuple_size, 0u);
}

TEST(TupleDescriptorBasic, CopiesKeepEachFieldsKind) {
  Ptr<CpxTupleDescriptor_Basic> descriptor = ReadMixed();

  Ptr<CpxTupleField> copy = descriptor->GetTupleFieldObject(1)->Copy();
  const CpxTupleField_Basic* generic = Generic(copy);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->GetName(), "g");
  EXPECT_EQ(generic->GetXsiType(), kSpecial);
  EXPECT_TRUE(generic->HasDefaultValue());
  EXPECT_EQ(generic->GetDefaultValue(), "abc");

  const Ptr<CpxTupleDescriptor_Basic> copies[] = {
      Ptr<CpxTupleDescriptor_Basic>(new CpxTupleDescriptor_Basic(*descriptor)),
      Ptr<CpxTupleDescriptor_Basic>(new CpxTupleDescriptor_Basic(static_cast<const CpxTupleDescriptor&>(*descriptor))),
  };
  for (const auto& d : copies) {
    ASSERT_EQ(d->GetFieldsNumber(), 3u);
    EXPECT_EQ(d->Compare(descriptor), 0);
    EXPECT_NE(d->GetTupleFieldObject(1).Get(), descriptor->GetTupleFieldObject(1).Get());
    EXPECT_EQ(d->GetTupleFieldObject(1)->GetParent(), d.Get());
    EXPECT_NE(dynamic_cast<const qz::CpxTupleField_Integer*>(d->GetTupleFieldObject(0).Get()), nullptr);
    ASSERT_NE(Generic(d->GetTupleFieldObject(1)), nullptr);
    EXPECT_EQ(Generic(d->GetTupleFieldObject(1))->GetDefaultValue(), "abc");
  }

  // A generic field made from a typed one keeps name and type but neither
  // the default text nor the typed value layout.
  Ptr<CpxTupleField_Basic> converted(new CpxTupleField_Basic(*descriptor->GetTupleFieldObject(0)));
  EXPECT_EQ(converted->GetName(), "n");
  EXPECT_EQ(converted->GetXsiType(), CpxName("IntegerFieldType"));
  EXPECT_EQ(converted->GetDefaultValue(), "");
  EXPECT_EQ(converted->GetFixedSize(), 0u);
  Ptr<CpxTupleDescriptor_Basic> holder(new CpxTupleDescriptor_Basic("H"));
  holder->AddTupleField(Ptr<CpxTupleField>(converted.Get()));
  Ptr<qz::CpxTuple> tuple = holder->CreateDefaultTuple();
  EXPECT_FALSE(tuple->HasFieldValue(0));
  EXPECT_EQ(Body(*tuple), Body(*holder->CreateDefaultTuple()));
}

TEST(TupleDescriptorBasic, DefaultTextsReadBackAsWritten) {
  for (const std::string text : {"", "abc", "  ", "a < b & \"c\"", "\n"}) {
    Ptr<CpxTupleDescriptor_Basic> descriptor(new CpxTupleDescriptor_Basic("T"));
    Ptr<CpxTupleField_Basic> field(new CpxTupleField_Basic("g", descriptor.Get(), kSpecial));
    field->SetDefaultValue(text);
    EXPECT_TRUE(field->HasDefaultValue());
    descriptor->AddTupleField(Ptr<CpxTupleField>(field.Get()));
    const std::string written = descriptor->XmlWriteToBuffer(false, "t.xml");

    Ptr<CpxTupleDescriptor_Basic> back(new CpxTupleDescriptor_Basic());
    back->XmlReadFromBuffer(written, "t.xml");
    const CpxTupleField_Basic* read = Generic(back->GetTupleFieldObject(0));
    ASSERT_NE(read, nullptr) << written;
    EXPECT_TRUE(read->HasDefaultValue()) << written;
    EXPECT_EQ(read->GetDefaultValue(), text) << written;
  }
  // Without the flag no "Value" is written.
  Ptr<CpxTupleDescriptor_Basic> descriptor(new CpxTupleDescriptor_Basic("T"));
  descriptor->AddTupleField(descriptor->CreateTupleField("g", kSpecial));
  EXPECT_EQ(descriptor->XmlWriteToBuffer(false, "t.xml").find("Value"), std::string::npos);
}

// ---- The descriptor list

TEST(TupleDescriptorList, NamesIgnoreCaseAndDuplicatesNameTheNewDescriptorsSource) {
  CpxTupleDescriptorList list;
  list.AddObject(MakeDescriptor("ORDERS", {}));
  EXPECT_EQ(list.FindObjectByName("orders").Get(), list.GetObjectByPos(0).Get());

  Ptr<CpxTupleDescriptor_Basic> orders = MakeDescriptor("Orders", {});
  orders->SetSourceFileUri("plan.xml");
  orders->SetSourceFileLine(12);
  qz_test::QuietStderr quiet;
  for (auto change : std::vector<std::function<void()>>{
           [&] { list.AddObject(orders); },
           [&] { list.InsertObject(0, orders); },
       }) {
    const qz::ExceptionType e = Thrown(change);
    EXPECT_THAT(e.what(), testing::EndsWith("Duplicate object: 'Orders' at line 12 in file plan.xml"));
    EXPECT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.GetObjectByPos(0)->GetName(), "ORDERS");
  }
}

TEST(TupleDescriptorList, RemovingRenumbersTheNameIndex) {
  CpxTupleDescriptorList list;
  for (const char* name : {"A", "B", "C"}) list.AddObject(MakeDescriptor(name, {}));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { list.GetObjectByPos(3); });
  EXPECT_EQ(FirstText(e), "index out of range");
  EXPECT_EQ(FirstValue(e, "index"), "3");

  list.RemoveObject(0);
  ASSERT_EQ(list.GetSize(), 2u);
  EXPECT_EQ(list.GetObjectByPos(0)->GetName(), "B");
  EXPECT_EQ(list.GetObjectPosByName("b"), 0u);
  EXPECT_EQ(list.GetObjectPosByName("c"), 1u);
  EXPECT_FALSE(list.FindObjectByName("a"));
  EXPECT_EQ(FirstText(Thrown([&] { list.GetObjectByName("a"); })), "can't find named object");
}

TEST(TupleDescriptorList, ComparesByIdentityAndReadsAndWritesEmptyLists) {
  CpxTupleDescriptorList list;
  list.AddObject(MakeDescriptor("A", {{"id", "IntegerFieldType"}}));
  CpxTupleDescriptorList shared(list);
  CpxTupleDescriptorList copied;
  copied.AddObject(Ptr<CpxTupleDescriptor_Basic>(new CpxTupleDescriptor_Basic(*list.GetObjectByPos(0))));
  EXPECT_EQ(list.Compare(shared), 0);
  EXPECT_NE(list.Compare(copied), 0);
  EXPECT_EQ(list.Compare(copied), -copied.Compare(list));

  const std::string empty = "<TupleDescriptors xmlns=\"" + kCpx + "\"/>";
  const XmlQName listName = CpxName("TupleDescriptors");
  qz::XmlReaderContext reader(empty.data(), static_cast<unsigned int>(empty.size()));
  reader.FindNextElement();
  CpxTupleDescriptorList read;
  read.XmlRead(reader, nullptr, listName);
  EXPECT_EQ(read.GetSize(), 0u);
  std::string out;
  {
    qz::XmlWriterContext writer(out, "w");
    read.XmlWrite(writer, listName);
    writer.Close();
  }
  EXPECT_EQ(out, empty);
}

}  // namespace
