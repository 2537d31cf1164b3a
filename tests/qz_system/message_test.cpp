// Messages and control messages: kinds, factories, dispatch, equivalence, the
// XML form and the binary envelope.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "message_test.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_envelope.h"
#include "qz_system/qz_uri_parser.h"

namespace {

using namespace qz_msg_test;
using qz::ControlMessage;
using qz::Message;
using qz::Ptr;
using qz::PtrView;

// ---- The kinds

struct Kind {
  const char* element;
  uint32_t magic;
  int messageType;
  const char* overload;  // what a processor sees; "" for none
};

const Kind kKinds[] = {
    {"StartBundle", 0x85858585u, 6, "StartBundle"},
    {"EndBundle", 0x87878787u, 7, "EndBundle"},
    {"CompositeBundle", 0xCBCBCBCBu, 9, "CompositeBundle"},
    {"Reset", 0x97979797u, 4, "Reset"},
    {"Heartbeat", 0xA1A1A1A1u, 5, "Heartbeat"},
    {"Marker", 0x95959595u, 0, ""},
    {"StartWindowDump", 0x12121212u, 10, "StartWindowDump"},
    {"EndWindowDump", 0x21212121u, 11, "EndWindowDump"},
    {"Tracer", 0x69696969u, 15, "Tracer"},
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.element; }

class MessageKindTest : public testing::TestWithParam<Kind> {};

TEST_P(MessageKindTest, FactoriesMakeTheKindThatDescribesItselfAndDispatches) {
  const Kind& kind = GetParam();
  const int64_t t = 1234567;
  Ptr<Message> byMagic = Message::Get(kind.magic, PtrView<const ControlMessage>(), t);
  ASSERT_TRUE(byMagic);
  Ptr<Message> byName = Message::Get(std::string(kind.element), PtrView<const ControlMessage>(), t);
  ASSERT_TRUE(byName);
  EXPECT_EQ(typeid(*byMagic), typeid(*byName));

  EXPECT_EQ(byMagic->GetTimestamp(), t);
  EXPECT_EQ(byMagic->GetMagicNumber(), kind.magic);
  EXPECT_EQ(int(byMagic->GetMessageType()), kind.messageType);
  EXPECT_EQ(byMagic->GetTupleType(), Message::TupleType_NotATuple);
  EXPECT_EQ(byMagic->GetXmlElementName(), qz::XmlQName(kind.element, qz::GetCpxNamespaceUri(), ""));
  EXPECT_FALSE(byMagic->GetControlMessage());
  EXPECT_TRUE(byMagic->EquivalentTo(byName));

  RecordingProcessor processor(false);
  const bool answer = byMagic->ProcessMessage(&processor);
  if (*kind.overload == '\0') {
    EXPECT_TRUE(answer);  // reaches nothing, always goes on
    EXPECT_TRUE(processor.m_seen.empty());
  } else {
    EXPECT_FALSE(answer);  // the overload's answer, unchanged
    EXPECT_EQ(processor.m_seen, std::vector<std::string>{kind.overload});
  }

  Ptr<Message> copy = byMagic->Copy(0);
  EXPECT_NE(copy.Get(), byMagic.Get());
  EXPECT_TRUE(copy->EquivalentTo(byMagic));
  EXPECT_TRUE(copy->IsRefCountOne());

  // The envelope round trip through a fresh message of the kind.
  const Bytes envelope = EnvelopeOf(*byMagic);
  Ptr<Message> back = Message::Get(kind.magic, PtrView<const ControlMessage>(), 0);
  unsigned int consumed = 0, needed = 0;
  ASSERT_TRUE(back->ReadFromEnvelope(envelope.data(), static_cast<unsigned int>(envelope.size()), consumed, needed));
  EXPECT_EQ(consumed, envelope.size());
  EXPECT_TRUE(back->EquivalentTo(byMagic));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MessageKindTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.element); });

TEST(MessageFactory, UnknownKeysGiveEmptyPointersAndNamesAreCaseSensitive) {
  EXPECT_FALSE(Message::Get(0u, PtrView<const ControlMessage>(), 5));
  EXPECT_FALSE(Message::Get(std::string("reset"), PtrView<const ControlMessage>(), 5));
  EXPECT_FALSE(Message::Get(0x67676767u, PtrView<const ControlMessage>(), 5));  // descriptors are not members
  Ptr<Message> reset = Message::Get(0x97979797u, PtrView<const ControlMessage>(), 42);
  ASSERT_TRUE(reset);
  EXPECT_NE(dynamic_cast<qz::ControlMessage_Reset*>(reset.Get()), nullptr);
  EXPECT_EQ(reset->GetTimestamp(), 42);
}

TEST(ControlMessageKinds, DefaultTimestampIsNowAndTracerFieldsStartEmpty) {
  const int64_t before = qz::QZ_Now();
  qz::ControlMessage_Heartbeat heartbeat;
  EXPECT_GE(heartbeat.GetTimestamp(), before);
  EXPECT_LE(heartbeat.GetTimestamp(), qz::QZ_Now());

  qz::ControlMessage_Tracer tracer(7);
  EXPECT_EQ(tracer.GetCreationTime(), 0);
  EXPECT_EQ(tracer.GetCreationFrequency(), 0);
  EXPECT_EQ(tracer.GetCreationUri(), "");
  EXPECT_EQ(tracer.GetRequiredBufferSize(), 28u);
  EXPECT_EQ(EnvelopeOf(tracer).size(), 40u);
}

// ---- Equivalence

class HeartbeatSubclass : public qz::ControlMessage_Heartbeat {
 public:
  using qz::ControlMessage_Heartbeat::ControlMessage_Heartbeat;
};

qz::ControlMessage_Tracer MakeTracer(int64_t t, int64_t time, int64_t frequency, const std::string& uri) {
  qz::ControlMessage_Tracer tracer(t);
  tracer.SetCreationTime(time);
  tracer.SetCreationFrequency(frequency);
  tracer.SetCreationUri(uri);
  return tracer;
}

TEST(MessageEquivalence, NeedsTheSameClassTimestampAndTracerFields) {
  Ptr<Message> start1(new qz::ControlMessage_StartBundle(5));
  Ptr<TestDescriptor> descriptor(new TestDescriptor());
  Ptr<Message> start2(new qz::ControlMessage_StartBundle(descriptor, 5));  // control message ignored
  Ptr<Message> end(new qz::ControlMessage_EndBundle(5));
  Ptr<Message> later(new qz::ControlMessage_StartBundle(6));
  EXPECT_TRUE(start1->EquivalentTo(start2));
  EXPECT_FALSE(start1->EquivalentTo(end));
  EXPECT_FALSE(start1->EquivalentTo(later));
  EXPECT_FALSE(start1->EquivalentTo(PtrView<const Message>()));

  // A subclass is another class, in either direction.
  Ptr<Message> heartbeat(new qz::ControlMessage_Heartbeat(5));
  Ptr<Message> derived(new HeartbeatSubclass(5));
  EXPECT_FALSE(heartbeat->EquivalentTo(derived));
  EXPECT_FALSE(derived->EquivalentTo(heartbeat));

  const auto base = MakeTracer(1, 2, 3, "uri");
  struct Case {
    qz::ControlMessage_Tracer other;
    bool equivalent;
  } cases[] = {{MakeTracer(1, 2, 3, "uri"), true},
               {MakeTracer(1, 2, 4, "uri"), false},
               {MakeTracer(1, 9, 3, "uri"), false},
               {MakeTracer(1, 2, 3, "urI"), false},
               {MakeTracer(0, 2, 3, "uri"), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(base.EquivalentTo(&c.other), c.equivalent) << c.other.GetCreationFrequency();
  }
}

TEST(MessageCopy, CopiesTimestampAndTracerFieldsButNotTheCount) {
  Ptr<qz::ControlMessage_Tracer> tracer(new qz::ControlMessage_Tracer(MakeTracer(1, 2, 3, "x")));
  Ptr<qz::ControlMessage_Tracer> extra = tracer;  // count 2
  tracer->MakeThreadSafe();
  qz::ControlMessage_Tracer copy(*tracer);
  EXPECT_FALSE(copy.IsThreadSafe());
  Ptr<Message> copied = tracer->Copy(0);
  EXPECT_TRUE(copied->IsRefCountOne());
  EXPECT_FALSE(copied->IsThreadSafe());
  EXPECT_TRUE(copied->EquivalentTo(tracer));

  qz::ControlMessage_Tracer assigned(99);
  assigned = *tracer;
  EXPECT_TRUE(assigned.EquivalentTo(tracer));
}

// ---- Markers

size_t MarkerLines(const qz::LogMessagesCollector& collector) {
  size_t lines = 0;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (message.GetSite()->GetDefinition()->GetMessageText() == std::string("Marker: ")) {
      EXPECT_NE(message.GetValues().find("when"), message.GetValues().end());
      ++lines;
    }
  }
  return lines;
}

TEST(Marker, LogsWhenMadeFromATimestampButNotWhenCopied) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  Ptr<Message> marker(new qz::ControlMessage_Marker(5));
  EXPECT_EQ(MarkerLines(collector), 1u);
  Ptr<Message> made = Message::Get(0x95959595u, PtrView<const ControlMessage>(), 6);
  EXPECT_EQ(MarkerLines(collector), 2u);

  Ptr<Message> copy = marker->Copy(0);
  qz::ControlMessage_Marker copied(static_cast<const qz::ControlMessage_Marker&>(*marker));
  EXPECT_EQ(MarkerLines(collector), 2u);
  EXPECT_EQ(copy->GetTimestamp(), 5);
  EXPECT_EQ(copy->GetMessageType(), Message::MessageType_Message);
}

// ---- Processors

TEST(MessageProcessor, BaseAcceptsEverythingAndARunStopsAtTheFirstFalse) {
  Ptr<Message> run[] = {Ptr<Message>(new qz::ControlMessage_Reset(1)),
                        Ptr<Message>(new qz::ControlMessage_Heartbeat(1)),
                        Ptr<Message>(new qz::ControlMessage_Tracer(1)),
                        Ptr<Message>(new qz::ControlMessage_Heartbeat(2)),
                        Ptr<Message>(new TestDescriptor())};
  qz::MessageProcessor plain;
  for (const Ptr<Message>& message : run) EXPECT_TRUE(message->ProcessMessage(&plain));

  class StopAtHeartbeat : public RecordingProcessor {
   public:
    using RecordingProcessor::Process;
    bool Process(PtrView<qz::ControlMessage_Heartbeat> message) override {
      RecordingProcessor::Process(message);
      return false;
    }
  } stop;
  for (const Ptr<Message>& message : run) {
    if (!message->ProcessMessage(&stop)) break;
  }
  EXPECT_EQ(stop.m_seen, (std::vector<std::string>{"Reset", "Heartbeat"}));

  RecordingProcessor record;
  run[4]->ProcessMessage(&record);  // a descriptor reaches the ControlMessage overload
  EXPECT_EQ(record.m_seen, std::vector<std::string>{"ControlMessage"});
}

// ---- XML

TEST(MessageXml, TimestampAttributeIsWrittenExceptByControlMessagesAndAlwaysRead) {
  const std::string ns = qz::GetCpxNamespaceUri();
  qz::ControlMessage_Reset reset(77);
  reset.XmlReadFromBuffer("<Reset xmlns='" + ns + "'/>", "test");
  EXPECT_EQ(reset.GetTimestamp(), 77);  // no attribute: kept
  reset.XmlReadFromBuffer("<Reset xmlns='" + ns + "' Timestamp='-12'/>", "test");
  EXPECT_EQ(reset.GetTimestamp(), -12);

  qz::ControlMessage_Heartbeat heartbeat(1234567890123LL);
  const std::string text = heartbeat.XmlWriteToBuffer(false, "test");
  EXPECT_NE(text.find("Timestamp=\"1234567890123\""), std::string::npos) << text;
  qz::ControlMessage_Heartbeat back(0);
  back.XmlReadFromBuffer(text, "test");
  EXPECT_TRUE(back.EquivalentTo(&heartbeat));

  TestDescriptor descriptor;
  descriptor.SetTimestamp(55);
  EXPECT_EQ(descriptor.XmlWriteToBuffer(false, "test").find("Timestamp"), std::string::npos);
  descriptor.XmlReadFromBuffer("<Descriptor xmlns='urn:test' Timestamp='9'/>", "test");
  EXPECT_EQ(descriptor.GetTimestamp(), 9);
}

TEST(MessageXml, TracerWritesAndReadsItsThreeAttributes) {
  qz::ControlMessage_Tracer empty(3);
  const std::string emptyText = empty.XmlWriteToBuffer(false, "test");
  for (const char* attribute : {"CreationUri=\"\"", "CreationTime=\"0\"", "CreationFrequency=\"0\""}) {
    EXPECT_NE(emptyText.find(attribute), std::string::npos) << emptyText;
  }
  const auto tracer = MakeTracer(1, -2, 3, "qz://a b/\"c\"");
  qz::ControlMessage_Tracer back(0);
  back.XmlReadFromBuffer(tracer.XmlWriteToBuffer(true, "test"), "test");
  EXPECT_TRUE(back.EquivalentTo(&tracer));

  back.XmlReadFromBuffer("<Tracer xmlns='" + std::string(qz::GetCpxNamespaceUri()) + "'/>", "test");
  EXPECT_EQ(back.GetCreationUri(), "");
  EXPECT_EQ(back.GetCreationTime(), 0);
  EXPECT_EQ(back.GetTimestamp(), 1);  // kept
}

// ---- The envelope

TEST(Envelope, HeartbeatBytesAreExactAndBigEndian) {
  qz::ControlMessage_Heartbeat heartbeat(1);
  EXPECT_EQ(Hex(EnvelopeOf(heartbeat)), "a1a1a1a1" "00000014" "0000000000000001" "a1a1a1a1");

  // Appended after what the buffer holds; a negative timestamp is two's complement.
  Ptr<qz::NetBuffer> buffer = NewBuffer();
  buffer->Append("xy", 2);
  qz::ControlMessage_Reset(-2).MakeEnvelope(buffer, 0);
  EXPECT_EQ(Hex(BytesOf(*buffer)), "7879" "97979797" "00000014" "fffffffffffffffe" "97979797");

  // The bare body, to a network buffer and to a raw buffer.
  Ptr<qz::NetBuffer> bodies = NewBuffer();
  heartbeat.SerializeBody(PtrView<qz::NetBuffer>(bodies), 0);
  EXPECT_EQ(Hex(BytesOf(*bodies)), "0000000000000001");
  qz::WritableRawBuffer<unsigned char, unsigned int> raw;
  raw.Append(reinterpret_cast<const unsigned char*>("z"), 1);
  heartbeat.SerializeBody(raw, 8);
  ASSERT_EQ(raw.GetSize(), 9u);
  EXPECT_EQ(Hex(Bytes(raw.GetData(), raw.GetData() + 9)), "7a0000000000000001");
}

TEST(Envelope, TracerBodyLayout) {
  const auto tracer = MakeTracer(1, 2, 3, "ab");
  EXPECT_EQ(Hex(EnvelopeOf(tracer)),
            "69696969" "0000002a" "0000000000000001" "0000000000000002" "0000000000000003" "00000002" "6162"
            "69696969");
}

TEST(Envelope, BodyWritersNeverWritePastTheBuffer) {
  const auto tracer = MakeTracer(1, 2, 3, "abcdef");
  unsigned char storage[40] = {};
  qz::RawBuffer<unsigned char, unsigned int> range{storage, 30, 40};  // 34 needed
  EXPECT_EQ(FailureText([&] { tracer.SerializeBody(range, 0, 30); }), "Buffer size {Size} bytes is too small.");
  for (unsigned char byte : storage) EXPECT_EQ(byte, 0);

  // A stale size from the caller fails instead of overrunning; nothing stays.
  Ptr<qz::NetBuffer> buffer = NewBuffer();
  EXPECT_NE(FailureText([&] { tracer.MakeEnvelope(buffer, 28); }), "no failure");
  EXPECT_EQ(buffer->GetSize(), 0u);
}

struct ReadCase {
  const char* name;
  Bytes input;
  bool read;
  unsigned int needed;
  const char* failure;  // "" for none
};

Bytes WithLength(uint32_t length, size_t present) {
  Bytes out;
  Put32(out, 0xA1A1A1A1u);
  Put32(out, length);
  out.resize(present, 0);
  return out;
}

TEST(Envelope, ReadingChecksCompletenessBeforeLimitsThenMagics) {
  const Bytes good = Envelope(0xA1A1A1A1u, TimestampBody(9));
  const ReadCase cases[] = {
      {"seven bytes", Bytes(good.begin(), good.begin() + 7), false, 8, ""},
      {"header of 20, 15 present", Bytes(good.begin(), good.begin() + 15), false, 20, ""},
      {"huge announced, 8 present", WithLength(0xFFFFFFF0u, 8), false, 0xFFFFFFF0u, ""},
      {"length 11", WithLength(11, 16), false, 0, "invalid envelope: too short"},
      {"length 4", WithLength(4, 8), false, 0, "invalid envelope: too short"},
      {"trailing magic differs", Envelope(0xA1A1A1A1u, TimestampBody(9), 0xA1A1A1A2u), false, 0,
       "invalid envelope: magic numbers don't match"},
      {"another kind", Envelope(0x97979797u, TimestampBody(9)), false, 0, "invalid envelope: invalid magic number"},
      {"long timestamp body", Envelope(0xA1A1A1A1u, Bytes(9, 0)), false, 0,
       "wrong length: unexpected data received"},
      {"short timestamp body", Envelope(0xA1A1A1A1u, Bytes(7, 0)), false, 0, "wrong length: no timestamp"},
      {"good", good, true, 0, ""},
  };
  for (const ReadCase& c : cases) {
    qz::ControlMessage_Heartbeat heartbeat(1);
    unsigned int consumed = 77, needed = 77;
    bool result = false;
    const std::string failure = FailureText([&] {
      result = heartbeat.ReadFromEnvelope(c.input.data(), static_cast<unsigned int>(c.input.size()), consumed, needed);
    });
    if (*c.failure != '\0') {
      EXPECT_EQ(failure, c.failure) << c.name;
      continue;
    }
    EXPECT_EQ(failure, "no failure") << c.name;
    EXPECT_EQ(result, c.read) << c.name;
    EXPECT_EQ(needed, c.needed) << c.name;
    EXPECT_EQ(consumed, c.read ? c.input.size() : 0u) << c.name;
    EXPECT_EQ(heartbeat.GetTimestamp(), c.read ? 9 : 1) << c.name;  // false changes nothing
  }
}

TEST(Envelope, TimestampOfAnOverlongBodyIsSetBeforeTheFailure) {
  qz::ControlMessage_Heartbeat heartbeat(1);
  Bytes body = TimestampBody(33);
  body.push_back(0);
  EXPECT_EQ(FailureText([&] { heartbeat.DeserializeBody(body.data(), 9); }),
            "wrong length: unexpected data received");
  EXPECT_EQ(heartbeat.GetTimestamp(), 33);
}

// Restores the process-wide maximum after a test.
class MaxMessageSizeTest : public testing::Test {
 protected:
  void TearDown() override { Message::SetMaxMessageSize(m_saved); }
  unsigned int m_saved = Message::GetMaxMessageSize();
};

TEST_F(MaxMessageSizeTest, DefaultIsFourMebibytesOfBody) {
  EXPECT_EQ(Message::GetMaxMessageSize(), 4194304u);
  // Callers gathering bytes check an announced length before buffering it.
  qz::ExceptionType e;
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(4194304u + 12); }), "no failure");
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(4194305u + 12); }, &e), "invalid envelope: too long");
  EXPECT_EQ(ValueOf(e, "length"), "4194317");
  EXPECT_EQ(ValueOf(e, "maxlength"), "4194304");
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(11); }, &e), "invalid envelope: too short");
  EXPECT_EQ(ValueOf(e, "length"), "11");

  // The limit passes a body of exactly the maximum (which then fails as a body).
  Bytes at = Envelope(0xA1A1A1A1u, Bytes(4194304u, 0));
  Bytes over = Envelope(0xA1A1A1A1u, Bytes(4194305u, 0));
  qz::ControlMessage_Heartbeat heartbeat(1);
  unsigned int consumed = 0, needed = 0;
  EXPECT_EQ(FailureText([&] {
              heartbeat.ReadFromEnvelope(at.data(), static_cast<unsigned int>(at.size()), consumed, needed);
            }),
            "wrong length: unexpected data received");
  EXPECT_EQ(FailureText([&] {
              heartbeat.ReadFromEnvelope(over.data(), static_cast<unsigned int>(over.size()), consumed, needed);
            }),
            "invalid envelope: too long");
}

TEST_F(MaxMessageSizeTest, IsConfigurableAndZeroTurnsItOff) {
  Message::SetMaxMessageSize(8);
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(20); }), "no failure");
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(21); }), "invalid envelope: too long");
  const auto tracer = MakeTracer(1, 2, 3, "");
  const Bytes envelope = EnvelopeOf(tracer);  // writing is not limited
  qz::ControlMessage_Tracer back(0);
  unsigned int consumed = 0, needed = 0;
  EXPECT_EQ(FailureText([&] {
              back.ReadFromEnvelope(envelope.data(), static_cast<unsigned int>(envelope.size()), consumed, needed);
            }),
            "invalid envelope: too long");
  Message::SetMaxMessageSize(0);
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(0xFFFFFFFFu); }), "no failure");
  EXPECT_EQ(FailureText([] { Message::CheckEnvelopeLength(11); }), "invalid envelope: too short");
}

// ---- Tracer bodies

TEST(TracerBody, RoundTripsAndReportsEachMissingField) {
  const auto tracer = MakeTracer(-1, 1700000000000000LL, 250, std::string("qz://w/m\0x", 10));
  qz::WritableRawBuffer<unsigned char, unsigned int> body;
  tracer.SerializeBody(body, 0);
  ASSERT_EQ(body.GetSize(), 38u);
  Bytes bytes(body.GetData(), body.GetData() + body.GetSize());

  qz::ControlMessage_Tracer back(0);
  back.DeserializeBody(bytes.data(), 38);
  EXPECT_TRUE(back.EquivalentTo(&tracer));
  bytes.push_back(0xEE);  // bytes after the URI are ignored
  back.DeserializeBody(bytes.data(), 39);
  EXPECT_TRUE(back.EquivalentTo(&tracer));

  const struct {
    unsigned int size;
    const char* failure;
  } cases[] = {{7, "wrong length: no timestamp"},
               {15, "wrong length: no creation timestamp"},
               {23, "wrong length: no creation frequency"},
               {27, "Wrong length: missing creation uri length"},
               {37, "Wrong length: missing creation URI"}};
  for (const auto& c : cases) {
    qz::ControlMessage_Tracer partial(0);
    qz::ExceptionType e;
    EXPECT_EQ(FailureText([&] { partial.DeserializeBody(bytes.data(), c.size); }, &e), c.failure) << c.size;
    EXPECT_EQ(ValueOf(e, "length"), std::to_string(c.size));
    if (c.size >= 8) {
      EXPECT_EQ(partial.GetTimestamp(), -1);  // what was read stays
    }
  }

  // A URI length near 2^32 must not wrap the bounds test.
  Bytes hostile = bytes;
  qz::WriteBigEndian32(hostile.data() + 24, 0xFFFFFFFFu);
  qz::ControlMessage_Tracer victim(0);
  EXPECT_EQ(FailureText([&] { victim.DeserializeBody(hostile.data(), 38); }), "Wrong length: missing creation URI");
}

}  // namespace
