// The message stream serializers: what each writes for tuples, descriptors,
// control messages and composite bundles, the soft byte budget, failures
// (where `first` stands, what reaches the buffer) and round trips through the
// parser of the same format.

#include <gtest/gtest.h>

#include <gmock/gmock.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "message_test.h"
#include "qz_system/cpx_tuple_forms.h"
#include "qz_system/cpx_tuple_kinds.h"
#include "qz_system/cpx_tuple_serializers.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/xml_test_util.h"
#include "tuple_test_util.h"

namespace {

using namespace qz_tuple_test;
using qz::ControlMessage_CompositeBundle;
using qz::ControlMessage_Heartbeat;
using qz::CpxTuple;
using qz::CpxTuple_Writable;
using qz::CpxTupleDescriptor;
using qz::Message;
using qz::MessageStreamSerializer;
using qz::NetBuffer;
using qz::Ptr;
using qz::PtrView;
using qz_msg_test::BytesOf;
using qz_msg_test::EnvelopeOf;
using qz_msg_test::NewBuffer;
using qz_test::QuietStderr;
using Options = std::map<std::string, std::string>;
using Messages = std::vector<Ptr<Message>>;

std::string Text(const NetBuffer& buffer) {
  const Bytes bytes = BytesOf(buffer);
  return std::string(bytes.begin(), bytes.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Ptr<MessageStreamSerializer> Open(const std::string& format, const Options& options = Options()) {
  Ptr<MessageStreamSerializer> serializer = MessageStreamSerializer::Get(format);
  EXPECT_TRUE(serializer) << format;
  if (serializer) serializer->Open(options);
  return serializer;
}

// Serializes messages[from, to) in one call; returns the count and the number
// of messages `first` moved over.
struct CallResult {
  unsigned int count;
  long advanced;
};
CallResult Serialize(MessageStreamSerializer& serializer, Messages& messages, unsigned int budget,
                     const Ptr<NetBuffer>& buffer, size_t from = 0) {
  Ptr<Message>* first = messages.data() + from;
  Ptr<Message>* const start = first;
  const unsigned int count = serializer.SerializeMessages(first, messages.data() + messages.size(), budget, buffer);
  return {count, first - start};
}

// Two fields a (string) and b (integer).
class Streams : public testing::Test {
 protected:
  Ptr<Message> Tuple(int64_t timestamp, const char* a, const char* b) {
    Ptr<CpxTuple_Writable> tuple = MakeTuple(descriptor, timestamp);
    if (a) tuple->SetFieldValue(0, a);
    if (b) tuple->SetFieldValue(1, b);
    return Ptr<Message>(tuple.Get());
  }
  Ptr<Message> Heartbeat(int64_t timestamp) { return Ptr<Message>(new ControlMessage_Heartbeat(timestamp)); }
  Ptr<Message> Bundle(int64_t timestamp, const Messages& members) {
    Ptr<ControlMessage_CompositeBundle> bundle(
        new ControlMessage_CompositeBundle(PtrView<const qz::ControlMessage>(descriptor.Get()), timestamp));
    for (const Ptr<Message>& member : members) bundle->AddMessage(PtrView<Message>(member));
    return Ptr<Message>(bundle.Get());
  }

  Ptr<CpxTupleDescriptor> descriptor = MakeDescriptor({{"a", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_INTEGER}});
  Ptr<NetBuffer> buffer = NewBuffer();
};

// A tuple that fails while it writes its CSV row or its XML element, after
// having written part of it.
class FailingTuple : public CpxTuple_Writable {
 public:
  explicit FailingTuple(PtrView<const CpxTupleDescriptor> descriptor)
      : CpxTuple_Writable(PtrView<const qz::ControlMessage>(descriptor.Get()), 5) {}
  void WriteCsvContent(qz::CsvWriterContext& context) const override {
    context.AddField("partial", false);
    throw qz::ExceptionType(std::string("row failed"));
  }
  void XmlWrite(qz::XmlWriterContext& context) const override {
    context.WriteStartElement(GetElementName());
    context.WriteAttribute(qz::XmlQName("Partial", "", ""), "1");
    throw qz::ExceptionType(std::string("element failed"));
  }
};

// A tuple whose control message is not a tuple descriptor.
class OddTuple : public CpxTuple_Writable {
 public:
  explicit OddTuple(PtrView<const CpxTupleDescriptor> descriptor)
      : CpxTuple_Writable(PtrView<const qz::ControlMessage>(descriptor.Get()), 5),
        m_control(new qz_msg_test::TestDescriptor()) {}
  PtrView<const qz::ControlMessage> GetControlMessage() const override { return m_control; }

 private:
  Ptr<qz::ControlMessage> m_control;
};

// ---- Common

TEST(Serializers, FactoryNamesAreExact) {
  EXPECT_TRUE(dynamic_cast<qz::MessageStreamSerializer_Native*>(MessageStreamSerializer::Get("NATIVE").Get()));
  EXPECT_TRUE(dynamic_cast<qz::MessageStreamSerializer_CSV*>(MessageStreamSerializer::Get("CSV").Get()));
  EXPECT_TRUE(dynamic_cast<qz::MessageStreamSerializer_XML*>(MessageStreamSerializer::Get("XML").Get()));
  for (const char* name : {"native", "Csv", "REGEX", ""}) EXPECT_FALSE(MessageStreamSerializer::Get(name)) << name;
}

TEST_F(Streams, EmptyBatchWritesNothingAndOneMessageCallsAnswerTrue) {
  for (const char* format : {"NATIVE", "CSV", "XML"}) {
    SCOPED_TRACE(format);
    Ptr<MessageStreamSerializer> serializer = Open(format);
    Ptr<NetBuffer> out = NewBuffer();
    out->Append(std::string("kept"));
    Messages none;
    Ptr<Message>* first = none.data();
    EXPECT_EQ(serializer->SerializeMessages(first, first, 0, out), 0u);
    EXPECT_EQ(first, none.data());
    EXPECT_EQ(Text(*out), "kept");
    // Also for a message that the CSV stream does not show.
    EXPECT_TRUE(serializer->SerializeMessage(PtrView<Message>(Heartbeat(1)), out));
    EXPECT_TRUE(serializer->SerializeMessage(PtrView<Message>(Tuple(2, "x", "1")), out));
  }
}

// ---- Native

TEST_F(Streams, NativeInsertsTheDescriptorOnceAheadOfTheFirstTuple) {
  Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
  Messages batch = {Heartbeat(1), Tuple(2, "x", "1"), Tuple(3, nullptr, "2")};
  const CallResult first = Serialize(*serializer, batch, 0, buffer);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(first.advanced, 3);
  EXPECT_EQ(Hex(BytesOf(*buffer)), Hex(Concat({EnvelopeOf(*batch[0]), EnvelopeOf(*descriptor),
                                              EnvelopeOf(*batch[1]), EnvelopeOf(*batch[2])})));

  Ptr<NetBuffer> second = NewBuffer();
  Messages more = {Tuple(4, "y", nullptr), Tuple(5, "z", "3")};
  EXPECT_EQ(Serialize(*serializer, more, 0, second).count, 2u);
  EXPECT_EQ(Hex(BytesOf(*second)), Hex(Concat({EnvelopeOf(*more[0]), EnvelopeOf(*more[1])})));
}

TEST_F(Streams, NativeCompositeBundleAlsoBringsTheDescriptor) {
  Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
  Messages batch = {Bundle(7, {Tuple(7, "x", "1")}), Tuple(8, "y", "2")};
  Serialize(*serializer, batch, 0, buffer);
  EXPECT_EQ(Hex(BytesOf(*buffer)),
            Hex(Concat({EnvelopeOf(*descriptor), EnvelopeOf(*batch[0]), EnvelopeOf(*batch[1])})));
}

TEST_F(Streams, NativeWritesOneDescriptorWhateverDescriptorMessagesItIsGiven) {
  Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
  Messages batch = {Ptr<Message>(descriptor.Get()), Tuple(2, "x", "1"), Ptr<Message>(descriptor.Get()),
                    Tuple(3, "y", "2")};
  EXPECT_EQ(Serialize(*serializer, batch, 0, buffer).count, 4u);
  EXPECT_EQ(Hex(BytesOf(*buffer)),
            Hex(Concat({EnvelopeOf(*descriptor), EnvelopeOf(*batch[1]), EnvelopeOf(*batch[3])})));

  // The native parser reads the whole stream back.
  Ptr<qz::MessageStreamParser> parser = qz::MessageStreamParser::Get("NATIVE");
  parser->Open(Options(), PtrView<const qz::ControlMessage>(), qz::NetBufferPool::Get("BASIC"));
  qz::MessageList out;
  parser->Parse(buffer, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0]->EquivalentTo(batch[1]));
  EXPECT_TRUE(out[1]->EquivalentTo(batch[3]));
  EXPECT_EQ(parser->GetState(), 1);
}

// The reader reads every tuple with the stream's one descriptor: a message of
// another is refused where it stands, and the stream holds exactly what was
// taken before it.
TEST_F(Streams, NativeRefusesMessagesOfAnotherDescriptor) {
  Ptr<CpxTupleDescriptor> other = MakeDescriptor({{"a", qz::QZ_TYPE_FLOAT}, {"b", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTupleDescriptor> equal = MakeDescriptor({{"a", qz::QZ_TYPE_STRING}, {"b", qz::QZ_TYPE_INTEGER}});
  Ptr<CpxTuple_Writable> ofEqual = MakeTuple(equal, 3);
  ofEqual->SetFieldValue(0, "e");
  Ptr<CpxTuple_Writable> ofOther = MakeTuple(other, 4);
  ofOther->SetFieldValue(0, "1.5");
  ofOther->SetFieldValue(1, "7");
  const std::string refused =
      "The native stream carries one tuple descriptor; a message of another descriptor can not be written to it "
      "(magic number {magic_number})";

  Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
  Messages batch = {Tuple(1, "x", "1"), Ptr<Message>(equal.Get()), Ptr<Message>(ofEqual.Get()),
                    Ptr<Message>(ofOther.Get()), Tuple(5, "y", "2")};
  QuietStderr quiet;
  Ptr<Message>* first = batch.data();
  EXPECT_EQ(FailureText([&] { serializer->SerializeMessages(first, batch.data() + batch.size(), 0, buffer); }),
            refused);
  EXPECT_EQ(first, batch.data() + 3);
  // A descriptor message of another schema is refused too; the stream goes on.
  Messages more = {Ptr<Message>(other.Get()), Tuple(6, "z", "3")};
  first = more.data();
  EXPECT_EQ(FailureText([&] { serializer->SerializeMessages(first, more.data() + 2, 0, buffer); }), refused);
  EXPECT_EQ(first, more.data());
  EXPECT_EQ(Serialize(*serializer, more, 0, buffer, 1).count, 1u);

  Ptr<qz::MessageStreamParser> parser = qz::MessageStreamParser::Get("NATIVE");
  parser->Open(Options(), PtrView<const qz::ControlMessage>(), qz::NetBufferPool::Get("BASIC"));
  qz::MessageList out;
  parser->Parse(buffer, out);
  EXPECT_EQ(parser->GetState(), 1);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0]->EquivalentTo(batch[0]));
  EXPECT_TRUE(out[1]->EquivalentTo(batch[2]));
  EXPECT_TRUE(out[2]->EquivalentTo(more[1]));
}

TEST_F(Streams, NativeBudgetIsSoftAndCheckedFromTheSecondMessageOn) {
  Messages batch = {Heartbeat(1), Heartbeat(2), Heartbeat(3), Heartbeat(4)};
  const unsigned int envelope = static_cast<unsigned int>(EnvelopeOf(*batch[0]).size());
  const struct {
    unsigned int budget;
    unsigned int taken;
  } cases[] = {{0, 4}, {1, 2}, {envelope, 2}, {2 * envelope, 3}, {2 * envelope + 1, 3}, {3 * envelope, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
    Ptr<NetBuffer> out = NewBuffer();
    const CallResult result = Serialize(*serializer, batch, c.budget, out);
    EXPECT_EQ(result.count, c.taken);
    EXPECT_EQ(result.advanced, static_cast<long>(c.taken));
    EXPECT_EQ(out->GetSize(), c.taken * envelope);
  }
}

TEST_F(Streams, NativeMissingControlMessageStopsAtTheFailingEntry) {
  Ptr<MessageStreamSerializer> serializer = Open("NATIVE");
  Messages batch = {Heartbeat(1), Ptr<Message>(new ControlMessage_CompositeBundle(5)), Tuple(2, "x", "1")};
  CallResult result{0, 0};
  Ptr<Message>* first = batch.data();
  {
    QuietStderr quiet;
    const qz::ExceptionType e =
        Thrown([&] { serializer->SerializeMessages(first, batch.data() + batch.size(), 0, buffer); });
    EXPECT_EQ(TextOf(e), "Missing control message");
  }
  result.advanced = first - batch.data();
  EXPECT_EQ(result.advanced, 1);
  EXPECT_EQ(Hex(BytesOf(*buffer)), Hex(EnvelopeOf(*batch[0])));
  // Nothing was decided: the next tuple still brings the descriptor.
  Ptr<NetBuffer> next = NewBuffer();
  Serialize(*serializer, batch, 0, next, 2);
  EXPECT_EQ(Hex(BytesOf(*next)), Hex(Concat({EnvelopeOf(*descriptor), EnvelopeOf(*batch[2])})));
}

// ---- CSV

TEST_F(Streams, CsvTitleRowThenOneRowPerTuple) {
  Ptr<MessageStreamSerializer> serializer = Open("CSV");
  Messages batch = {Ptr<Message>(descriptor.Get()), Heartbeat(1), Tuple(1000, "x", "1"),
                    Bundle(2000, {Tuple(2000, "p", "2"), Heartbeat(2000), Tuple(2000, nullptr, "3")}),
                    Tuple(3000, "", nullptr)};
  const CallResult result = Serialize(*serializer, batch, 0, buffer);
  EXPECT_EQ(result.count, 5u);
  EXPECT_EQ(result.advanced, 5);
  EXPECT_EQ(Text(*buffer), "Timestamp,a,b\r\n1000,x,1\r\n2000,p,2\r\n2000,,3\r\n3000,\"\",\r\n");

  // The title row comes once per serializer.
  Ptr<NetBuffer> next = NewBuffer();
  Messages more = {Tuple(4000, "q", "4")};
  Serialize(*serializer, more, 0, next);
  EXPECT_EQ(Text(*next), "4000,q,4\r\n");
}

struct CsvOptionsCase {
  const char* name;
  Options options;
  const char* text;
};

class CsvOptions : public Streams, public testing::WithParamInterface<CsvOptionsCase> {};

TEST_P(CsvOptions, ChooseTitleRowAndTimestampColumn) {
  Ptr<MessageStreamSerializer> serializer = Open("CSV", GetParam().options);
  Ptr<CpxTupleDescriptor> timed = MakeDescriptor({{"t", qz::QZ_TYPE_TIME}});
  Ptr<CpxTuple_Writable> tuple = MakeTuple(timed, 61000000);
  tuple->SetFieldValue(0, "0");
  Messages batch = {Ptr<Message>(tuple.Get())};
  Serialize(*serializer, batch, 0, buffer);
  const std::string own = tuple->GetStringFieldValue(0);
  std::string expected = GetParam().text;
  const size_t at = expected.find('@');
  if (at != std::string::npos) expected.replace(at, 1, own);
  EXPECT_EQ(Text(*buffer), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvOptions,
    testing::Values(
        CsvOptionsCase{"Defaults", {}, "Timestamp,t\r\n61000000,@\r\n"},
        CsvOptionsCase{"TitleRowWins", {{"TitleRow", "false"}, {"HaveTitleRow", "true"}}, "61000000,@\r\n"},
        CsvOptionsCase{"HaveTitleRowAlone", {{"HaveTitleRow", "no"}}, "61000000,@\r\n"},
        CsvOptionsCase{"TimestampColumnWins",
                       {{"TimestampColumn", " 1 "}, {"HaveTimestampColumn", "off"}},
                       "Timestamp,t\r\n61000000,@\r\n"},
        CsvOptionsCase{"NoTimestampColumn", {{"HaveTimestampColumn", "OFF"}}, "t\r\n@\r\n"},
        // The format applies to the timestamp column only; seconds do not
        // depend on the local zone.
        CsvOptionsCase{"TimestampFormat", {{"TimestampColumnFormat", "SS"}}, "Timestamp,t\r\n01,@\r\n"},
        CsvOptionsCase{"OtherNamesIgnored", {{"titlerow", "false"}, {"Parser_Source", "x"}},
                       "Timestamp,t\r\n61000000,@\r\n"}),
    [](const testing::TestParamInfo<CsvOptionsCase>& info) { return info.param.name; });

TEST(CsvSerializerOpen, ValueThatIsNoBooleanFails) {
  Ptr<MessageStreamSerializer> serializer = MessageStreamSerializer::Get("CSV");
  QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { serializer->Open({{"HaveTimestampColumn", "maybe"}}); });
  EXPECT_EQ(TextOf(e), "Error reading parser parameter. Name {name}, Value {value}, Reason {reason}.");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "HaveTimestampColumn");
  EXPECT_EQ(qz_test::FirstValue(e, "value"), "maybe");
}

TEST_F(Streams, CsvBudgetEndsTheCallAfterTheMessageThatPassesIt) {
  Ptr<MessageStreamSerializer> serializer = Open("CSV", {{"TitleRow", "false"}});
  Messages batch = {Tuple(1, "x", "1"), Heartbeat(2), Tuple(3, "y", "2"), Tuple(4, "z", "3")};
  // "1,x,1\r\n" is 7 bytes.
  const CallResult result = Serialize(*serializer, batch, 7, buffer);
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(result.advanced, 3);
  EXPECT_EQ(Text(*buffer), "1,x,1\r\n3,y,2\r\n");
}

TEST_F(Streams, CsvFailureKeepsTheRowsBeforeItAndTheTitleRow) {
  Ptr<MessageStreamSerializer> serializer = Open("CSV");
  Messages batch = {Heartbeat(1), Ptr<Message>(new FailingTuple(descriptor)), Tuple(2, "x", "1")};
  Ptr<Message>* first = batch.data();
  EXPECT_EQ(FailureText([&] { serializer->SerializeMessages(first, batch.data() + 3, 0, buffer); }), "row failed");
  EXPECT_EQ(first, batch.data() + 1);
  EXPECT_EQ(Text(*buffer), "Timestamp,a,b\r\n");

  Messages good = {Tuple(1, "x", "1"), Ptr<Message>(new FailingTuple(descriptor))};
  first = good.data();
  EXPECT_EQ(FailureText([&] { serializer->SerializeMessages(first, good.data() + 2, 0, buffer); }), "row failed");
  EXPECT_EQ(first, good.data() + 1);
  EXPECT_EQ(Text(*buffer), "Timestamp,a,b\r\n1,x,1\r\n");
}

TEST_F(Streams, CsvHeaderNeedsATupleDescriptor) {
  Ptr<MessageStreamSerializer> serializer = Open("CSV");
  Messages batch = {Heartbeat(1), Ptr<Message>(new OddTuple(descriptor))};
  Ptr<Message>* first = batch.data();
  {
    QuietStderr quiet;
    EXPECT_EQ(FailureText([&] { serializer->SerializeMessages(first, batch.data() + 2, 0, buffer); }),
              "Can't make header row");
  }
  EXPECT_EQ(first, batch.data() + 1);
  EXPECT_EQ(buffer->GetSize(), 0u);
  // Without a title row the same tuple is written.
  Ptr<MessageStreamSerializer> untitled = Open("CSV", {{"TitleRow", "false"}});
  EXPECT_EQ(Serialize(*untitled, batch, 0, buffer).count, 2u);
  EXPECT_EQ(Text(*buffer), "5,,\r\n");
}

// ---- XML

TEST_F(Streams, XmlWritesEachMessageAsItsOwnExtendedDocument) {
  Ptr<MessageStreamSerializer> serializer = Open("XML");
  Messages batch = {Tuple(1, "x", nullptr), Tuple(2, "<&>", "5")};
  EXPECT_EQ(Serialize(*serializer, batch, 0, buffer).count, 2u);
  // Indentation 2 switches the writer's indentation on: one blank per level.
  const std::string ns = qz::GetCpxNamespaceUri();
  EXPECT_EQ(Text(*buffer),
            "<Tuple xmlns=\"" + ns +
                "\" Timestamp=\"1\">\n"
                " <Field Name=\"a\">x</Field>\n"
                " <Field Name=\"b\" State=\"NA\"/>\n"
                "</Tuple>\n"
                "<Tuple xmlns=\"" +
                ns +
                "\" Timestamp=\"2\">\n"
                " <Field Name=\"a\">&lt;&amp;&gt;</Field>\n"
                " <Field Name=\"b\">5</Field>\n"
                "</Tuple>\n");
}

TEST_F(Streams, XmlWritesControlMessagesAndGivenDescriptorsAsTheirElements) {
  Ptr<MessageStreamSerializer> serializer = Open("XML");
  Messages batch = {Ptr<Message>(descriptor.Get()), Heartbeat(9)};
  Serialize(*serializer, batch, 0, buffer);
  const std::string text = Text(*buffer);
  EXPECT_EQ(text.find("<TupleDescriptor"), 0u) << text;
  const size_t heartbeat = text.find("<Heartbeat");
  ASSERT_NE(heartbeat, std::string::npos) << text;
  EXPECT_EQ(text.substr(heartbeat), "<Heartbeat xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) +
                                        "\" Timestamp=\"9\"/>\n");
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
}

TEST_F(Streams, XmlBudgetAndFailureLeaveOnlyWholeDocuments) {
  Ptr<MessageStreamSerializer> serializer = Open("XML");
  Messages batch = {Heartbeat(1), Heartbeat(2), Heartbeat(3)};
  const CallResult result = Serialize(*serializer, batch, 1, buffer);
  EXPECT_EQ(result.count, 1u);
  EXPECT_EQ(result.advanced, 1);
  const size_t one = buffer->GetSize();

  Messages failing = {Heartbeat(4), Ptr<Message>(new FailingTuple(descriptor)), Heartbeat(5)};
  Ptr<Message>* first = failing.data();
  // The tuple's own failure, and the report that names the tuple.
  const qz::ExceptionType e = Thrown([&] { serializer->SerializeMessages(first, failing.data() + 3, 0, buffer); });
  EXPECT_EQ(e.GetMessageW(), "element failed");
  EXPECT_EQ(TextOf(e), "The tuple {Tuple} can not be written to the XML stream");
  EXPECT_EQ(first, failing.data() + 1);
  EXPECT_EQ(buffer->GetSize(), 2 * one);
  EXPECT_EQ(Text(*buffer).find("Partial"), std::string::npos);
}

// ---- Text XML cannot carry

// The messages a parser of `format` reads from the whole stream.
qz::MessageList ParseAll(const std::string& format, const Ptr<CpxTupleDescriptor>& descriptor,
                         const Ptr<NetBuffer>& stream) {
  Ptr<qz::MessageStreamParser> parser = qz::MessageStreamParser::Get(format);
  parser->Open(Options(), PtrView<const qz::ControlMessage>(descriptor.Get()), qz::NetBufferPool::Get("BASIC"));
  qz::MessageList out;
  parser->Parse(stream, out);
  parser->Flush(out);
  return out;
}

// A string XML 1.0 cannot carry: the XML serializer writes the tuples before
// it, refuses its tuple naming it, and never writes what the XML parser would
// refuse; the CSV and native streams carry the string and read it back.
TEST_F(Streams, TextXmlCannotCarryIsRefusedByXmlAndCarriedByCsvAndNative) {
  const char* const texts[] = {"\x01",         "bell\x07",     "\x0B\x0C",     "x\x1F",         "\xEF\xBF\xBE",
                               "\xEF\xBF\xBF", "caf\xE9 au lait", "cut \xC3", "\xED\xA0\x80", "\xFF"};
  QuietStderr quiet;
  for (const char* text : texts) {
    SCOPED_TRACE(Hex(Bytes(text, text + std::strlen(text))));
    Messages batch = {Tuple(7, "fine", "1"), Tuple(8, text, "2")};

    Ptr<NetBuffer> xml = NewBuffer();
    Ptr<MessageStreamSerializer> serializer = Open("XML");
    Ptr<Message>* first = batch.data();
    const qz::ExceptionType e = Thrown([&] { serializer->SerializeMessages(first, batch.data() + 2, 0, xml); });
    EXPECT_EQ(first, batch.data() + 1);
    EXPECT_THAT(qz_xml_test::Texts(e), testing::ElementsAre("can't write element content",
                                                            "The tuple {Tuple} can not be written to the XML stream"));
    EXPECT_EQ(qz_xml_test::ValueOf(e, 0, "element"), "Field");
    EXPECT_EQ(qz_xml_test::ValueOf(e, 1, "Timestamp"), "8");
    EXPECT_EQ(qz_xml_test::ValueOf(e, 1, "Tuple").substr(0, 2), "8,");
    const qz::MessageList readXml = ParseAll("XML", descriptor, xml);
    ASSERT_EQ(readXml.size(), 1u);
    EXPECT_TRUE(readXml[0]->EquivalentTo(batch[0]));

    for (const char* format : {"CSV", "NATIVE"}) {
      SCOPED_TRACE(format);
      Ptr<NetBuffer> out = NewBuffer();
      EXPECT_EQ(Serialize(*Open(format), batch, 0, out).count, 2u);
      const qz::MessageList read = ParseAll(format, descriptor, out);
      ASSERT_EQ(read.size(), 2u);
      const auto* tuple = dynamic_cast<const CpxTuple*>(read[1].Get());
      ASSERT_NE(tuple, nullptr);
      EXPECT_EQ(tuple->GetTimestamp(), 8);
      EXPECT_EQ(tuple->GetStringFieldValue(0), text);
      EXPECT_EQ(tuple->GetStringFieldValue(1), "2");
    }
  }
}

void CountingErrorHandler(void* context, xmlErrorPtr) { ++*static_cast<int*>(context); }

TEST_F(Streams, XmlLeavesTheThreadsErrorHandlerAsItFoundIt) {
  int calls = 0;
  xmlSetStructuredErrorFunc(&calls, CountingErrorHandler);
  Ptr<MessageStreamSerializer> serializer = Open("XML");
  Messages batch = {Tuple(1, "x", "1")};
  Serialize(*serializer, batch, 0, buffer);
  EXPECT_EQ(xmlStructuredError, &CountingErrorHandler);
  EXPECT_EQ(xmlStructuredErrorContext, &calls);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace

// ---- Round trips through the parsers

// Every field type, with the texts a CSV or XML stream must carry unchanged.
class RoundTrip : public testing::Test {
 protected:
  RoundTrip() {
    const char* const kTexts[] = {"plain", "",     "a,b",   "say \"hi\"", "  lead and trail  ", "tab\there",
                                  "back\\slash", "NULL", "null", "line\nfeed", "\xC3\xA9t\xC3\xA9", "^caret",
                                  "'quote"};
    int64_t timestamp = -5;
    unsigned int k = 0;
    for (const char* text : kTexts) {
      Ptr<CpxTuple> tuple = descriptor->CreateRandomTuple();
      tuple->SetTimestamp(timestamp += 1000001);
      tuple->SetFieldValue(3, text);
      tuple->ClearFieldValue(++k % 8 == 3 ? 0 : k % 8);
      messages.push_back(Ptr<Message>(tuple.Get()));
    }
    Ptr<CpxTuple> nulls = MakeTuple(descriptor, 42);
    messages.push_back(Ptr<Message>(nulls.Get()));
  }

  // The parser's tuples against the messages written: timestamps, values, nulls.
  void ExpectSameTuples(const qz::MessageList& out, bool withTimestamps) {
    ASSERT_EQ(out.size(), messages.size());
    for (size_t k = 0; k < out.size(); ++k) {
      SCOPED_TRACE(k);
      const CpxTuple* written = dynamic_cast<const CpxTuple*>(messages[k].Get());
      const CpxTuple* read = dynamic_cast<const CpxTuple*>(out[k].Get());
      ASSERT_NE(read, nullptr);
      if (withTimestamps) {
        EXPECT_EQ(read->GetTimestamp(), written->GetTimestamp());
      }
      for (unsigned int i = 0; i < descriptor->GetFieldsNumber(); ++i) {
        SCOPED_TRACE(descriptor->GetFieldNameByPos(i));
        ASSERT_EQ(read->HasFieldValue(i), written->HasFieldValue(i));
        if (written->HasFieldValue(i)) {
          EXPECT_EQ(read->GetStringFieldValue(i), written->GetStringFieldValue(i));
        }
      }
    }
  }

  Ptr<CpxTupleDescriptor> descriptor =
      MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER}, {"l", qz::QZ_TYPE_LONG},    {"f", qz::QZ_TYPE_FLOAT},
                      {"s", qz::QZ_TYPE_STRING},  {"t", qz::QZ_TYPE_TIME},    {"d", qz::QZ_TYPE_INTERVALD2S},
                      {"b", qz::QZ_TYPE_BOOLEAN}, {"o", qz::QZ_TYPE_BLOB}});
  Messages messages;
  Ptr<NetBuffer> buffer = NewBuffer();
};

TEST_F(RoundTrip, CsvParserReadsBackWhatTheCsvSerializerWrites) {
  for (const Options& options :
       {Options(), Options{{"TitleRow", "false"}, {"TimestampColumn", "false"}}, Options{{"TitleRow", "false"}}}) {
    SCOPED_TRACE(options.size());
    Ptr<NetBuffer> out = NewBuffer();
    Ptr<MessageStreamSerializer> serializer = Open("CSV", options);
    EXPECT_EQ(Serialize(*serializer, messages, 0, out).count, messages.size());
    const std::string text = Text(*out);

    Ptr<qz::MessageStreamParser> parser = qz::MessageStreamParser::Get("CSV");
    parser->Open(options, PtrView<const qz::ControlMessage>(descriptor.Get()), qz::NetBufferPool::Get("BASIC"));
    qz::MessageList read;
    parser->Parse(out, read);
    parser->Flush(read);
    ExpectSameTuples(read, options.count("TimestampColumn") == 0);
    if (HasFailure()) {
      ADD_FAILURE() << text;
      return;
    }
  }
}

// Bundle brackets, tuples (negative, nulls, text that needs escaping), a
// composite bundle, control messages and a descriptor message.
class XmlRoundTrip : public Streams {
 protected:
  XmlRoundTrip() {
    Ptr<Message> first = Tuple(10, "a <b> & \"c\"", nullptr);
    Ptr<Message> negative(new qz::CpxTuple_Negative(PtrView<const CpxTuple>(dynamic_cast<CpxTuple*>(first.Get())), 10));
    Ptr<Message> inner1 = Tuple(30, "", "1");
    Ptr<Message> inner2 = Tuple(30, "\xC3\xA9", "-2");
    written = {Ptr<Message>(new qz::ControlMessage_StartBundle(10)),
               first,
               negative,
               Ptr<Message>(new qz::ControlMessage_EndBundle(10)),
               Ptr<Message>(descriptor.Get()),
               Heartbeat(20),
               Bundle(30, {inner1, inner2}),
               Ptr<Message>(new qz::ControlMessage_Reset(40))};
    expected = {written[0], first, negative, written[3], written[5],
                Ptr<Message>(new qz::ControlMessage_StartBundle(30)), inner1, inner2,
                Ptr<Message>(new qz::ControlMessage_EndBundle(30)), written[7]};
    Ptr<MessageStreamSerializer> serializer = Open("XML");
    EXPECT_EQ(Serialize(*serializer, written, 0, buffer).count, written.size());
    const Bytes bytes = BytesOf(*buffer);
    stream.assign(bytes.begin(), bytes.end());
  }

  // The messages read from the stream cut at the given offsets.
  qz::MessageList Parse(const std::vector<size_t>& cuts) {
    Ptr<qz::MessageStreamParser> parser = qz::MessageStreamParser::Get("XML");
    qz::MessageList out;
    if (!parser) {
      ADD_FAILURE() << "no XML parser";
      return out;
    }
    parser->Open(Options(), PtrView<const qz::ControlMessage>(descriptor.Get()), qz::NetBufferPool::Get("BASIC"));
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
      const unsigned int count = static_cast<unsigned int>(end - from);
      parser->ParseBytes(reinterpret_cast<const unsigned char*>(stream.data()) + from, count, out);
      from = end;
    }
    parser->Flush(out);
    return out;
  }

  void ExpectExpected(const qz::MessageList& out) {
    ASSERT_EQ(out.size(), expected.size()) << stream;
    for (size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k]->GetTupleType(), expected[k]->GetTupleType()) << k;
      EXPECT_TRUE(out[k]->EquivalentTo(expected[k]) || expected[k]->EquivalentTo(out[k])) << k;
    }
  }

  Messages written;
  Messages expected;
  std::string stream;
};

TEST_F(XmlRoundTrip, OneChunk) { ExpectExpected(Parse({})); }

TEST_F(XmlRoundTrip, OneByteAtATime) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stream.size(); ++i) cuts.push_back(i);
  ExpectExpected(Parse(cuts));
}

TEST_F(XmlRoundTrip, SplitAtEveryOffset) {
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ExpectExpected(Parse({cut}));
    if (HasFailure()) return;
  }
}
