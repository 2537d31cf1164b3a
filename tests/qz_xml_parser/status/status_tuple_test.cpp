// Status messages as tuples of the status stream schema.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_clock.h"
#include "qz_xml_parser/status/qz_status_info.h"
#include "qz_xml_parser/status/status_test_util.h"

namespace {

using qz::Ptr;
using qz::StatusInfoMetadata;
using qz::StatusMessage;

using qz_status_test::Text;

// A string field's stored bytes: the length word, then the text and its NUL.
std::string StoredBytes(const qz::CpxTuple& tuple, const char* field) {
  unsigned int size = 0;
  const unsigned char* value = tuple.GetFieldValue(tuple.GetTupleFieldObjectPos(field), size);
  return value ? std::string(reinterpret_cast<const char*>(value), size) : std::string("<null>");
}

std::string Prefixed(const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size() + 5);
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  return bytes + text + '\0';
}

TEST(StatusInfoMetadata, DescribesTheStatusStream) {
  const StatusInfoMetadata& metadata = StatusInfoMetadata::Get();
  qz::PtrView<qz::CpxTupleDescriptor> descriptor = metadata.GetStatusStreamTD();
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->GetName(), "StatusStreamTuple");
  const std::vector<std::pair<std::string, qz::_QZ_TYPES>> fields = {
      {"SourceTimestamp", qz::QZ_TYPE_TIME}, {"ObjectID", qz::QZ_TYPE_STRING},    {"ObjectID2", qz::QZ_TYPE_STRING},
      {"MessageGroup", qz::QZ_TYPE_STRING},  {"MessageName", qz::QZ_TYPE_STRING}, {"Value", qz::QZ_TYPE_STRING},
  };
  ASSERT_EQ(descriptor->GetFieldsNumber(), fields.size());
  for (unsigned int i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(descriptor->GetFieldNameByPos(i), fields[i].first);
    EXPECT_EQ(descriptor->GetTupleFieldObject(i)->GetTypeCode(), fields[i].second);
    EXPECT_EQ(descriptor->GetTupleFieldObject(i)->GetParent(), descriptor.Get());
  }

  StatusInfoMetadata& shared = StatusInfoMetadata::Get();
  EXPECT_FALSE(shared.IsExtendedZqxInfoEnabled());
  shared.SetReportExtendedZqxInfo(true);
  EXPECT_TRUE(StatusInfoMetadata::Get().IsExtendedZqxInfoEnabled());
  shared.SetReportExtendedZqxInfo(false);
}

TEST(StatusMessageTuple, HoldsEveryFieldAsStored) {
  const std::string cut("a\0b", 3);
  Ptr<StatusMessage> message(
      new StatusMessage("Group", "http://h:1/ws", "", "State", Text(cut), 1234, qz::Alias<qz::StatusInfo>()));
  const int64_t before = qz::QZ_Now();
  Ptr<qz::CpxTuple> tuple = message->CreateTuple();
  const int64_t after = qz::QZ_Now();

  // The tuple is made now; the message keeps its own time in a field.
  EXPECT_GE(tuple->GetTimestamp(), before);
  EXPECT_LE(tuple->GetTimestamp(), after);
  EXPECT_EQ(qz::CpxTupleField_Time::GetValue(tuple, tuple->GetTupleFieldObjectPos("SourceTimestamp")), 1234);
  EXPECT_EQ(StoredBytes(*tuple, "ObjectID"), Prefixed("http://h:1/ws"));
  EXPECT_EQ(StoredBytes(*tuple, "ObjectID2"), Prefixed(""));  // present, 5 bytes
  EXPECT_EQ(StoredBytes(*tuple, "ObjectID2").size(), 5u);
  EXPECT_EQ(StoredBytes(*tuple, "MessageGroup"), Prefixed("Group"));
  EXPECT_EQ(StoredBytes(*tuple, "MessageName"), Prefixed("State"));
  EXPECT_EQ(StoredBytes(*tuple, "Value"), Prefixed("a"));  // cut at the NUL
  for (unsigned int i = 0; i < tuple->GetFieldsNumber(); ++i) EXPECT_TRUE(tuple->HasFieldValue(i));
}

// Exposes WriteTuple, which reads the clock again for the tuple it is given.
class TupleWriter : public StatusMessage {
 public:
  TupleWriter() : StatusMessage("G", "o", "o2", "n", Text("v"), 7, qz::Alias<qz::StatusInfo>()) {}
  void Write(Ptr<qz::CpxTuple> tuple) const { WriteTuple(tuple, std::string()); }
};

TEST(StatusMessageTuple, WriteTupleStampsAgainAndNeedsEveryField) {
  Ptr<TupleWriter> writer(new TupleWriter());
  Ptr<qz::CpxTuple> tuple(qz::CpxTuple_Writable::Create(StatusInfoMetadata::Get().GetStatusStreamTD(), 5, 0));
  const int64_t before = qz::QZ_Now();
  writer->Write(tuple);
  EXPECT_GE(tuple->GetTimestamp(), before);
  EXPECT_EQ(StoredBytes(*tuple, "ObjectID2"), Prefixed("o2"));

  // A schema without "Value": the fields before it are set, then the lookup fails.
  Ptr<qz::CpxTupleDescriptor> partial(new qz::CpxTupleDescriptor("Partial"));
  const qz::Alias<qz::CpxTupleDescriptor> parent(partial.Get());
  Ptr<qz::CpxTupleField> field(
      new qz::CpxTupleField_Time("SourceTimestamp", parent, qz::CpxTupleFieldTypes::TimeFieldType()));
  partial->AddTupleField(field);
  for (const char* name : {"ObjectID", "ObjectID2", "MessageGroup", "MessageName"}) {
    field = new qz::CpxTupleField_String(name, parent, qz::CpxTupleFieldTypes::StringFieldType());
    partial->AddTupleField(field);
  }
  Ptr<qz::CpxTuple> short_tuple(qz::CpxTuple_Writable::Create(partial, 5, 0));
  const qz::ExceptionType e = qz_test::Thrown([&] { writer->Write(short_tuple); });
  EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "Value");
  EXPECT_EQ(StoredBytes(*short_tuple, "MessageName"), Prefixed("n"));
}

}  // namespace
