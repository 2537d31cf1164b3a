// The XML element and the CSV row of a tuple: exact output of both formats,
// round trips over every field type, the reader's format detection and its
// failures, and the cells of the CSV row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz_system/cpx_tuple_forms.h"
#include "qz_system/cpx_tuple_kinds.h"
#include "qz_system/qz_csvio.h"
#include "qz_system/qz_uri_parser.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::CpxTuple;
using qz::CpxTuple_Negative;
using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::Ptr;
using qz::PtrView;
using qz_test::QuietStderr;

const std::string kNs = qz::GetCpxNamespaceUri();

// The worked example: Symbol "IBM", Price null, timestamp 1000.
class ExampleTuple : public testing::Test {
 protected:
  ExampleTuple() {
    tuple->SetFieldValue(0, "IBM");
    tuple->ClearFieldValue(1);
  }

  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"Symbol", qz::QZ_TYPE_STRING}, {"Price", qz::QZ_TYPE_FLOAT}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 1000);
};

TEST_F(ExampleTuple, WritesThePlainAndTheExtendedElement) {
  EXPECT_EQ(tuple->XmlWriteToBuffer(0, "t", false),
            "<Tuple xmlns=\"" + kNs + "\" Timestamp=\"1000\"><Field>IBM</Field><Field State=\"NA\"/></Tuple>");
  EXPECT_EQ(tuple->XmlWriteToBuffer(0, "t", true),
            "<Tuple xmlns=\"" + kNs +
                "\" Timestamp=\"1000\"><Field Name=\"Symbol\">IBM</Field><Field Name=\"Price\" State=\"NA\"/></Tuple>");
  // Only the option's presence counts, not its value.
  std::string text;
  {
    qz::XmlWriterContext context(text, "t");
    context.SetOption(qz::kTupleFormatExtendedOption, "false");
    tuple->XmlWrite(context);
  }
  EXPECT_NE(text.find("Name=\"Symbol\""), std::string::npos) << text;
}

TEST_F(ExampleTuple, NegativeTupleCarriesTypeBehindTimestamp) {
  Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(PtrView<const CpxTuple>(tuple.Get()), 1000));
  EXPECT_EQ(negative->XmlWriteToBuffer(0, "t", false),
            "<Tuple xmlns=\"" + kNs +
                "\" Timestamp=\"1000\" Type=\"Negative\"><Field>IBM</Field><Field State=\"NA\"/></Tuple>");
}

TEST_F(ExampleTuple, CsvRowAndTitleRow) {
  std::string text;
  qz::CsvWriterParameters params;
  qz::CsvWriterContext context(text, params);
  qz::WriteCsvTitleRow(context, *descriptor, "");
  context.StartRow();
  tuple->WriteCsvContent(context);
  context.EndRow("");
  EXPECT_EQ(text, "Timestamp,Symbol,Price\r\n1000,IBM,\r\n");
}

// ---- Round trips over every type

struct RoundTripCase {
  const char* name;
  bool extended;
  bool negative;
};

class TupleXmlRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(TupleXmlRoundTrip, ReadsBackValuesNullsTimestampAndType) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER},   {"l", qz::QZ_TYPE_LONG},   {"f", qz::QZ_TYPE_FLOAT},
                      {"s", qz::QZ_TYPE_STRING},    {"t", qz::QZ_TYPE_TIME},   {"d", qz::QZ_TYPE_INTERVALD2S},
                      {"b", qz::QZ_TYPE_BOOLEAN},   {"o", qz::QZ_TYPE_BLOB},   {"x", qz::QZ_TYPE_XML},
                      {"empty", qz::QZ_TYPE_STRING}, {"nul", qz::QZ_TYPE_STRING}, {"nuli", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple> source = descriptor->CreateRandomTuple();
  source->SetTimestamp(-123456789);
  source->SetFieldValue(3, "a <b> & \"c\" 'd'");
  source->SetFieldValue(8, "<r a=\"1\"><c>t</c></r>");
  source->SetFieldValue(9, "");
  source->ClearFieldValue(10);
  source->ClearFieldValue(11);
  if (GetParam().negative) {
    source = Ptr<CpxTuple>(new CpxTuple_Negative(PtrView<const CpxTuple>(source.Get()), -123456789));
  }

  const std::string xml = source->XmlWriteToBuffer(2, "t", GetParam().extended);
  Ptr<CpxTuple_Writable> read = MakeTuple(descriptor, 5);
  read->XmlReadFromBuffer(xml, "t");

  EXPECT_EQ(read->GetTimestamp(), -123456789);
  EXPECT_EQ(read->GetTupleType(), source->GetTupleType());
  for (unsigned int i = 0; i < descriptor->GetFieldsNumber(); ++i) {
    SCOPED_TRACE(descriptor->GetFieldNameByPos(i));
    ASSERT_EQ(read->HasFieldValue(i), source->HasFieldValue(i));
    if (source->HasFieldValue(i)) {
      EXPECT_EQ(read->GetStringFieldValue(i), source->GetStringFieldValue(i));
    }
  }
  EXPECT_TRUE(read->HasFieldValue(9));
  EXPECT_EQ(read->GetStringFieldValue(9), "");
  EXPECT_EQ(read->XmlWriteToBuffer(2, "t", GetParam().extended), xml);
}

INSTANTIATE_TEST_SUITE_P(Formats, TupleXmlRoundTrip,
                         testing::Values(RoundTripCase{"Plain", false, false}, RoundTripCase{"Extended", true, false},
                                         RoundTripCase{"PlainNegative", false, true},
                                         RoundTripCase{"ExtendedNegative", true, true}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// ---- Reading

class TupleXmlRead : public testing::Test {
 protected:
  std::string Element(const std::string& attributes, const std::string& fields) const {
    return "<Tuple xmlns=\"" + kNs + "\"" + attributes + ">" + fields + "</Tuple>";
  }

  // Field a, b, c read as text ("-" for null).
  std::string Values() const {
    std::string out;
    for (unsigned int i = 0; i < 3; ++i) {
      if (i) out += ',';
      out += tuple->HasFieldValue(i) ? tuple->GetStringFieldValue(i) : "-";
    }
    return out;
  }

  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"a", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_STRING}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 77);
};

TEST_F(TupleXmlRead, ExtendedFieldsInAnyOrderLeaveMissingOnesNull) {
  tuple->SetFieldValue(0, "old a");
  tuple->SetFieldValue(1, "1");
  tuple->SetFieldValue(2, "old c");
  tuple->XmlReadFromBuffer(Element("", "<Field Name=\"C\">new c</Field><Field Name=\"b\">2</Field>"), "t");
  EXPECT_EQ(Values(), "-,2,new c");
  // No Timestamp attribute: the tuple keeps its own.
  EXPECT_EQ(tuple->GetTimestamp(), 77);
}

TEST_F(TupleXmlRead, ExtendedFieldNamedTwiceKeepsTheLastValue) {
  tuple->XmlReadFromBuffer(Element("", "<Field Name=\"a\">1</Field><Field Name=\"a\" State=\"NA\"/>"
                                       "<Field Name=\"c\">x</Field><Field Name=\"c\">y</Field>"),
                           "t");
  EXPECT_EQ(Values(), "-,-,y");
}

TEST_F(TupleXmlRead, TypeAttributeAndStateAreCaseSensitive) {
  tuple->XmlReadFromBuffer(
      Element(" Type=\"Negative\"", "<Field State=\"na\">na</Field><Field>3</Field><Field/>"), "t");
  EXPECT_EQ(tuple->GetTupleType(), qz::Message::TupleType_Negative);
  EXPECT_EQ(Values(), "na,3,");

  tuple->XmlReadFromBuffer(Element(" Timestamp=\"9\"", "<Field/><Field State=\"NA\"/><Field>z</Field>"), "t");
  EXPECT_EQ(tuple->GetTupleType(), qz::Message::TupleType_Positive);
  EXPECT_EQ(tuple->GetTimestamp(), 9);
  EXPECT_EQ(Values(), ",-,z");
}

struct ReadFailureCase {
  const char* name;
  const char* attributes;
  const char* fields;
  const char* text;
  const char* value_name;
  const char* value;
  const char* left;  // Values() after the failure
};

class TupleXmlReadFailure : public TupleXmlRead, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(TupleXmlReadFailure, FailsWithTheMessageAndKeepsWhatWasRead) {
  const ReadFailureCase& c = GetParam();
  tuple->SetFieldValue(0, "0");
  tuple->SetFieldValue(1, "0");
  tuple->SetFieldValue(2, "0");
  QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { tuple->XmlReadFromBuffer(Element(c.attributes, c.fields), "t"); });
  EXPECT_EQ(TextOf(e), c.text);
  if (c.value_name[0] != '\0') {
    EXPECT_EQ(qz_test::FirstValue(e, c.value_name), c.value);
  }
  EXPECT_EQ(Values(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TupleXmlReadFailure,
    testing::Values(
        ReadFailureCase{"LowerCaseType", " Type=\"positive\"", "", "Wrong message type. Type:{type}", "type",
                        "positive", "0,0,0"},
        ReadFailureCase{"ExtendedThenUnnamed", "", "<Field Name=\"c\">x</Field><Field>1</Field>",
                        "'Name' attribute expected", "", "", "-,-,x"},
        ReadFailureCase{"ExtendedThenEmptyName", "", "<Field Name=\"c\">x</Field><Field Name=\"\">1</Field>",
                        "'Name' attribute expected", "", "", "-,-,x"},
        ReadFailureCase{"PlainThenNamed", "", "<Field>x</Field><Field Name=\"b\">1</Field>",
                        "Unexpected 'Name' attribute", "", "", "x,0,0"},
        ReadFailureCase{"EmptyNameIsPlain", "", "<Field Name=\"\">x</Field><Field Name=\"b\">1</Field>",
                        "Unexpected 'Name' attribute", "", "", "x,0,0"},
        ReadFailureCase{"UnknownName", "", "<Field Name=\"zz\">1</Field>", "can't find named object", "", "",
                        "-,-,-"},
        ReadFailureCase{"PlainTooFewFields", "", "<Field>x</Field><Field>5</Field>",
                        "expected start element is not found", "", "", "x,5,0"},
        ReadFailureCase{"PlainTooManyFields", "", "<Field>x</Field><Field>5</Field><Field>y</Field><Field>q</Field>",
                        "expected end element is not found", "", "", "x,5,y"},
        ReadFailureCase{"BadValue", "", "<Field>x</Field><Field>five</Field><Field>y</Field>",
                        "Value '{value}' is invalid for type '{type}'.", "", "", "x,0,0"},
        ReadFailureCase{"EmptyTuple", "", "", "expected start element is not found", "", "", "0,0,0"}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) { return info.param.name; });

TEST(TupleXmlNoFields, EmptyElementBothWays) {
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 3);
  for (bool extended : {false, true}) {
    const std::string xml = tuple->XmlWriteToBuffer(0, "t", extended);
    EXPECT_EQ(xml, "<Tuple xmlns=\"" + kNs + "\" Timestamp=\"3\"/>");
    Ptr<CpxTuple_Writable> read = MakeTuple(descriptor, 0);
    read->XmlReadFromBuffer(xml, "t");
    EXPECT_EQ(read->GetTimestamp(), 3);
  }
  std::string text;
  qz::CsvWriterContext context(text, qz::CsvWriterParameters());
  context.StartRow();
  tuple->WriteCsvContent(context);
  context.EndRow("");
  EXPECT_EQ(text, "3\r\n");
}

// ---- The CSV row

struct CsvRowCase {
  const char* name;
  bool timestamp_column;
  std::vector<const char*> values;  // nullptr: null
  const char* row;
};

class TupleCsvRow : public testing::TestWithParam<CsvRowCase> {};

TEST_P(TupleCsvRow, WritesTheCells) {
  const CsvRowCase& c = GetParam();
  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({});
  static const char* const kNames[] = {"f0", "f1", "f2", "f3"};
  for (size_t i = 0; i < c.values.size(); ++i) {
    descriptor->AddTupleField(descriptor->CreateTupleField(kNames[i], qz::CpxTupleFieldTypes::StringFieldType()));
  }
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 1234567);
  for (unsigned int i = 0; i < c.values.size(); ++i) {
    if (c.values[i] != nullptr) tuple->SetFieldValue(i, c.values[i]);
  }
  qz::CsvWriterParameters params;
  params.TimestampColumn = c.timestamp_column;
  std::string text;
  qz::CsvWriterContext context(text, params);
  context.StartRow();
  tuple->WriteCsvContent(context);
  context.EndRow("");
  EXPECT_EQ(text, std::string(c.row) + "\r\n");

  // The row does not show the tuple type.
  Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(PtrView<const CpxTuple>(tuple.Get()), 1234567));
  std::string negativeText;
  qz::CsvWriterContext negativeContext(negativeText, params);
  negativeContext.StartRow();
  negative->WriteCsvContent(negativeContext);
  negativeContext.EndRow("");
  EXPECT_EQ(negativeText, text);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, TupleCsvRow,
    testing::Values(CsvRowCase{"NullAndEmpty", true, {nullptr, "", "x"}, "1234567,,\"\",x"},
                    CsvRowCase{"NoTimestampColumn", false, {"a", nullptr}, "a,"},
                    CsvRowCase{"CommaAndQuote", false, {"a,b", "say \"hi\""}, "\"a,b\",\"say \"\"hi\"\"\""},
                    CsvRowCase{"BlanksAndControl", false, {"  ", "a\tb", "\xC3\xA9"}, "\"  \",\"a\tb\",\"\xC3\xA9\""},
                    CsvRowCase{"NoFields", false, {}, ""}),
    [](const testing::TestParamInfo<CsvRowCase>& info) { return info.param.name; });

TEST(TupleCsvTimes, TimeColumnsFollowTheTimestampFormatOnlyWhenMarkedAndFormatted) {
  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"t", qz::QZ_TYPE_TIME}, {"i", qz::QZ_TYPE_LONG}, {"u", qz::QZ_TYPE_TIME}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, 61000000);  // 61 s after the epoch
  tuple->SetFieldValue(0, "1000000");
  tuple->SetFieldValue(1, "2");
  tuple->ClearFieldValue(2);
  const std::string ownText = tuple->GetStringFieldValue(0);

  struct {
    const char* format;
    std::vector<qz::_QZ_TYPES> types;
    std::string row;
  } cases[] = {
      // Seconds do not depend on the local zone.
      {"SS", {qz::QZ_TYPE_TIME, qz::QZ_TYPE_LONG, qz::QZ_TYPE_TIME}, "01,01,2,"},
      {"", {qz::QZ_TYPE_TIME}, "61000000," + ownText + ",2,"},
      {"SS", {}, "01," + ownText + ",2,"},
      // A column marked as time that holds no time shows its own text.
      {"SS", {qz::QZ_TYPE_INTEGER, qz::QZ_TYPE_TIME}, "01," + ownText + ",2,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    qz::CsvWriterParameters params;
    params.TimestampColumnFormat = c.format;
    params.TupleTypes = c.types;
    std::string text;
    qz::CsvWriterContext context(text, params);
    context.StartRow();
    tuple->WriteCsvContent(context);
    context.EndRow("");
    EXPECT_EQ(text, c.row + "\r\n");
  }
}

}  // namespace
