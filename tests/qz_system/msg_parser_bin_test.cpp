// The native stream parser and the pieces every parser shares (parameter
// reader, size estimator): envelopes split anywhere, the stream states, the
// size limit and the failures with their texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "message_test.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/xml_test_util.h"
#include "tuple_test_util.h"

namespace {

using qz::CpxTupleDescriptor;
using qz::Message;
using qz::MessageAndPositionList;
using qz::MessageList;
using qz::MessageStreamParser;
using qz::MessageStreamParser_Native;
using qz::Ptr;
using qz::PtrView;
using qz_msg_test::Bytes;
using qz_msg_test::Envelope;
using qz_msg_test::EnvelopeOf;
using qz_msg_test::FailureText;
using qz_msg_test::Put32;
using qz_msg_test::TimestampBody;
using qz_msg_test::ValueOf;
using qz_xml_test::Texts;
using Options = std::map<std::string, std::string>;

constexpr uint32_t kTupleMagic = 0x57575757u;
constexpr uint32_t kDescriptorMagic = 0x67676767u;
constexpr uint32_t kHeartbeatMagic = 0xA1A1A1A1u;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Sets the process-wide size limit for one test.
class MaxMessageSize {
 public:
  explicit MaxMessageSize(unsigned int bytes) : m_saved(Message::GetMaxMessageSize()) {
    Message::SetMaxMessageSize(bytes);
  }
  ~MaxMessageSize() { Message::SetMaxMessageSize(m_saved); }

 private:
  unsigned int m_saved;
};

// A stream of a descriptor (a: integer, s: string), a tuple and a heartbeat.
class NativeParserTest : public testing::Test {
 protected:
  NativeParserTest()
      : m_descriptor(qz_tuple_test::MakeDescriptor({{"a", qz::QZ_TYPE_INTEGER}, {"s", qz::QZ_TYPE_STRING}})),
        m_tuple(qz_tuple_test::MakeTuple(m_descriptor, 1234567)),
        m_heartbeat(new qz::ControlMessage_Heartbeat(7654321)),
        m_pool(new qzi::NetBufferPool_Raw()) {
    m_tuple->SetFieldValue(0u, "42");
    m_tuple->SetFieldValue(1u, "text");
    m_descriptor_envelope = EnvelopeOf(*m_descriptor);
    m_tuple_envelope = EnvelopeOf(*m_tuple);
    m_heartbeat_envelope = EnvelopeOf(*m_heartbeat);
  }

  Ptr<MessageStreamParser> NewParser(PtrView<const qz::ControlMessage> descriptor = {},
                                     const std::string& source = "peer:1") {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("NATIVE");
    EXPECT_TRUE(parser);
    parser->Open({{"Parser_Source", source}}, descriptor, m_pool);
    return parser;
  }

  Bytes Stream() const { return Join({m_descriptor_envelope, m_tuple_envelope, m_heartbeat_envelope}); }

  // Feeds the bytes cut at the given offsets (ascending).
  static void Feed(MessageStreamParser& parser, const Bytes& bytes, const std::vector<size_t>& cuts,
                   MessageAndPositionList& out) {
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      const size_t to = i < cuts.size() ? cuts[i] : bytes.size();
      parser.ParseBytesWithPositions(bytes.data() + from, static_cast<unsigned int>(to - from), out);
      from = to;
    }
  }

  void ExpectTupleAndHeartbeat(const MessageAndPositionList& out, const std::string& how) {
    ASSERT_EQ(out.size(), 2u) << how;
    const auto* tuple = dynamic_cast<const qz::CpxTuple*>(out[0].m_message.Get());
    ASSERT_NE(tuple, nullptr) << how;
    EXPECT_EQ(tuple->Compare(PtrView<const qz::CpxTuple>(m_tuple.Get())), 0) << how;
    EXPECT_EQ(tuple->GetTimestamp(), 1234567) << how;
    EXPECT_EQ(out[0].m_status.m_offset, m_descriptor_envelope.size() + m_tuple_envelope.size()) << how;
    EXPECT_EQ(out[0].m_status.m_line, 0u) << how;
    const auto* heartbeat = dynamic_cast<const qz::ControlMessage_Heartbeat*>(out[1].m_message.Get());
    ASSERT_NE(heartbeat, nullptr) << how;
    EXPECT_EQ(heartbeat->GetTimestamp(), 7654321) << how;
    EXPECT_EQ(out[1].m_status.m_offset, Stream().size()) << how;
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  Ptr<qz::CpxTuple_Writable> m_tuple;
  Ptr<Message> m_heartbeat;
  Ptr<qz::NetBufferPool> m_pool;
  Bytes m_descriptor_envelope;
  Bytes m_tuple_envelope;
  Bytes m_heartbeat_envelope;
  qz_test::QuietStderr m_quiet;  // the failures are checked through their exceptions
};

TEST_F(NativeParserTest, ReadsTheStreamWhereverItIsCut) {
  const Bytes stream = Stream();
  std::vector<std::pair<std::string, std::vector<size_t>>> cuttings{{"one chunk", {}}};
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
  cuttings.emplace_back("one byte at a time", everyByte);
  for (size_t i = 1; i < stream.size(); ++i)
    cuttings.emplace_back("cut at " + std::to_string(i), std::vector<size_t>{i});

  for (const auto& [how, cuts] : cuttings) {
    Ptr<MessageStreamParser> parser = NewParser();
    MessageAndPositionList out;
    Feed(*parser, stream, cuts, out);
    ExpectTupleAndHeartbeat(out, how);
    EXPECT_EQ(parser->GetStatus().m_offset, stream.size()) << how;
    EXPECT_EQ(parser->GetState(), 1) << how;
    EXPECT_TRUE(parser->IsReady()) << how;
  }
}

TEST_F(NativeParserTest, PlainListGetsTheSameMessages) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageList out;
  out.push_back(m_heartbeat);  // what the list held before stays
  const Bytes stream = Stream();
  parser->ParseBytes(stream.data(), static_cast<unsigned int>(stream.size()), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Get(), m_heartbeat.Get());
  EXPECT_EQ(out[1]->GetMagicNumber(), kTupleMagic);
  EXPECT_EQ(out[2]->GetMagicNumber(), kHeartbeatMagic);
  EXPECT_EQ(dynamic_cast<const qz::CpxTuple&>(*out[1]).GetTD().Get()->GetFieldNameByPos(1), "s");
}

TEST_F(NativeParserTest, ControlMessagesPassAheadOfTheDescriptor) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageAndPositionList out;
  parser->ParseBytesWithPositions(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()),
                                  out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_message->GetMagicNumber(), kHeartbeatMagic);
  EXPECT_EQ(parser->GetState(), 0);
  EXPECT_FALSE(parser->IsReady());

  // The descriptor envelope itself yields nothing.
  parser->ParseBytesWithPositions(m_descriptor_envelope.data(), static_cast<unsigned int>(m_descriptor_envelope.size()),
                                  out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(parser->GetState(), 1);
}

struct StreamFailureCase {
  const char* name;
  std::vector<Bytes> before;  // envelopes read without failure
  Bytes failing;
  const char* text;
  const char* valueName;  // "" when none
  const char* value;
  int state;
};

TEST_F(NativeParserTest, ProtocolFailuresKillTheStream) {
  const Bytes unknown = Envelope(0x11111111u, TimestampBody(1));
  const StreamFailureCase cases[] = {
      {"TupleFirst",
       {},
       m_tuple_envelope,
       "Protocol error: invalid control message for '{source}'. Magic Number {magic_number}",
       "magic_number",
       "1465341783",
       2},
      {"SecondDescriptor",
       {m_descriptor_envelope, m_tuple_envelope},
       m_descriptor_envelope,
       "No factory found for message with this key:{key}  for '{source}'",
       "key",
       "1734829927",
       2},
      {"UnknownKind",
       {m_descriptor_envelope},
       unknown,
       "No factory found for message with this key:{key}  for '{source}'",
       "key",
       "286331153",
       2},
      {"EndMagicDiffers",
       {m_descriptor_envelope},
       Envelope(kHeartbeatMagic, TimestampBody(1), 0xA1A1A1A2u),
       "Invalid envelope: magic numbers don't match for '{source}'",
       "",
       "",
       1},
  };
  for (const StreamFailureCase& c : cases) {
    Ptr<MessageStreamParser> parser = NewParser();
    MessageAndPositionList out;
    for (const Bytes& envelope : c.before) {
      parser->ParseBytesWithPositions(envelope.data(), static_cast<unsigned int>(envelope.size()), out);
    }
    const size_t kept = out.size();
    qz::ExceptionType e;
    EXPECT_EQ(FailureText(
                  [&] {
                    parser->ParseBytesWithPositions(c.failing.data(), static_cast<unsigned int>(c.failing.size()), out);
                  },
                  &e),
              c.text)
        << c.name;
    EXPECT_EQ(ValueOf(e, "source"), "peer:1") << c.name;
    if (*c.valueName) {
      EXPECT_EQ(ValueOf(e, c.valueName), c.value) << c.name;
    }
    EXPECT_EQ(parser->GetState(), c.state) << c.name;
    EXPECT_EQ(out.size(), kept) << c.name;
  }
}

TEST_F(NativeParserTest, DeadStreamRefusesEveryLaterEnvelope) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageList out;
  EXPECT_NE(FailureText([&] {
              parser->ParseBytes(m_tuple_envelope.data(), static_cast<unsigned int>(m_tuple_envelope.size()), out);
            }),
            "no failure");
  for (const Bytes& envelope : {m_descriptor_envelope, m_heartbeat_envelope, m_tuple_envelope}) {
    EXPECT_EQ(
        FailureText([&] { parser->ParseBytes(envelope.data(), static_cast<unsigned int>(envelope.size()), out); }),
        "Attempting to deserialize an already dead stream for '{source}'");
    EXPECT_EQ(parser->GetState(), 2);
  }
  EXPECT_TRUE(out.empty());
}

// One slow peer of a broken stream must not flood the log: the break is
// logged once, every later chunk is refused with the same exception, and the
// count of refusals is logged once at Flush or Reset.
TEST_F(NativeParserTest, BrokenStreamIsLoggedOnceAndItsRefusalsCounted) {
  const std::string kMismatch = "Invalid envelope: magic numbers don't match for '{source}'";
  const std::string kDead = "Attempting to deserialize an already dead stream for '{source}'";
  const std::string kCount = "{count} more chunks of the broken stream '{source}' were refused";
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  Ptr<MessageStreamParser> parser = NewParser();
  Bytes bad = m_heartbeat_envelope;
  bad.back() ^= 0xFF;
  MessageList out;
  EXPECT_EQ(FailureText([&] { parser->ParseBytes(bad.data(), static_cast<unsigned int>(bad.size()), out); }),
            kMismatch);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(FailureText([&] {
                parser->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()),
                                   out);
              }),
              kMismatch);
  }
  EXPECT_EQ(Texts(collector), std::vector<std::string>{kMismatch});
  parser->Flush(out);
  EXPECT_EQ(Texts(collector), (std::vector<std::string>{kMismatch, kCount}));
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->back(), "count"), "5");
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->back(), "source"), "peer:1");
  // Flush ends the break: the stream reads on, and a second flush says nothing.
  parser->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()), out);
  EXPECT_EQ(out.size(), 1u);
  parser->Flush(out);
  EXPECT_EQ(collector.GetLogMessages()->size(), 2u);

  // A dead stream: its first refusal logged, the rest counted until Reset.
  Ptr<MessageStreamParser> dead = NewParser();
  EXPECT_NE(FailureText([&] {
              dead->ParseBytes(m_tuple_envelope.data(), static_cast<unsigned int>(m_tuple_envelope.size()), out);
            }),
            "no failure");
  const size_t before = collector.GetLogMessages()->size();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FailureText([&] {
                dead->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()),
                                 out);
              }),
              kDead);
  }
  dead->Reset(MessageStreamParser::Status());
  const std::vector<std::string> texts = Texts(collector);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), (std::vector<std::string>{kDead, kCount}));
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->back(), "count"), "2");
}

TEST_F(NativeParserTest, MessagesBeforeAFailureInTheSameChunkStay) {
  Ptr<MessageStreamParser> parser = NewParser();
  const Bytes stream = Join({m_descriptor_envelope, m_tuple_envelope, m_descriptor_envelope, m_heartbeat_envelope});
  MessageAndPositionList out;
  EXPECT_EQ(FailureText(
                [&] { parser->ParseBytesWithPositions(stream.data(), static_cast<unsigned int>(stream.size()), out); }),
            "No factory found for message with this key:{key}  for '{source}'");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_message->GetMagicNumber(), kTupleMagic);
  // The bytes of the failing envelope were consumed; nothing after it.
  EXPECT_EQ(parser->GetStatus().m_offset, 2 * m_descriptor_envelope.size() + m_tuple_envelope.size());
}

TEST_F(NativeParserTest, TooLongHeaderFailsBeforeAnyBodyByte) {
  const struct {
    unsigned int maximum;
    uint32_t lengthField;
    const char* failure;  // "no failure": the header is accepted
    const char* length;
  } cases[] = {
      {4194304, 4194304 + 12, "no failure", ""},
      {4194304, 4194305 + 12,
       "Invalid envelope: too long. Length is {length}, maximum allowed length is {maxlength} for '{source}'",
       "4194305"},
      {4194304, 8,
       "Invalid envelope: too long. Length is {length}, maximum allowed length is {maxlength} for '{source}'",
       "4294967292"},
      {100, 113, "Invalid envelope: too long. Length is {length}, maximum allowed length is {maxlength} for '{source}'",
       "101"},
      {0, 8, "Invalid envelope: too short. Length is {length}, minimum allowed length is 12 for '{source}'", "8"},
      {0, 0xFFFFFFFFu, "no failure", ""},
  };
  for (const auto& c : cases) {
    MaxMessageSize limit(c.maximum);
    Ptr<MessageStreamParser> parser = NewParser();
    Bytes header;
    Put32(header, kHeartbeatMagic);
    Put32(header, c.lengthField);
    MessageList out;
    qz::ExceptionType e;
    // Only the header is given: the check cannot wait for the body.
    EXPECT_EQ(FailureText([&] { parser->ParseBytes(header.data(), 8, out); }, &e), c.failure) << c.lengthField;
    EXPECT_EQ(parser->GetStatus().m_offset, 8u);
    if (std::string(c.failure) == "no failure") continue;
    EXPECT_EQ(ValueOf(e, "length"), c.length);
    if (c.maximum != 0) {
      EXPECT_EQ(ValueOf(e, "maxlength"), std::to_string(c.maximum));
    }
    EXPECT_EQ(parser->GetState(), 0);
    // The stream cannot be read on past a bad header: later bytes fail the same way.
    EXPECT_EQ(FailureText([&] {
                parser->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()),
                                   out);
              }),
              c.failure);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(NativeParserTest, TooLongHeaderSplitAnywhereFailsWhenTheLengthCompletes) {
  Bytes header;
  Put32(header, kHeartbeatMagic);
  Put32(header, 4194305 + 12);
  header.resize(header.size() + 100, 0);  // body bytes that must never be needed
  for (size_t cut = 1; cut < 8; ++cut) {
    Ptr<MessageStreamParser> parser = NewParser();
    MessageList out;
    EXPECT_EQ(FailureText([&] { parser->ParseBytes(header.data(), static_cast<unsigned int>(cut), out); }),
              "no failure");
    EXPECT_NE(FailureText([&] { parser->ParseBytes(header.data() + cut, static_cast<unsigned int>(8 - cut), out); }),
              "no failure")
        << cut;
  }
}

TEST_F(NativeParserTest, EmptyBodyIsHandedToItsReader) {
  Ptr<MessageStreamParser> parser = NewParser();
  const Bytes empty = Envelope(kHeartbeatMagic, {});
  ASSERT_EQ(empty.size(), 12u);
  MessageList out;
  // The heartbeat's reader wants its timestamp: the body reached it.
  EXPECT_EQ(FailureText([&] { parser->ParseBytes(empty.data(), 12, out); }), "wrong length: no timestamp");
  // The envelope was well framed: the next one is read normally.
  parser->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->GetTimestamp(), 7654321);
}

TEST_F(NativeParserTest, FlushDropsAPartialEnvelope) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageList out;
  parser->ParseBytes(m_descriptor_envelope.data(), static_cast<unsigned int>(m_descriptor_envelope.size()), out);
  parser->ParseBytes(m_tuple_envelope.data(), 10, out);
  const uint64_t offset = parser->GetStatus().m_offset;
  parser->Flush(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(parser->GetStatus().m_offset, offset);
  parser->ParseBytes(m_heartbeat_envelope.data(), static_cast<unsigned int>(m_heartbeat_envelope.size()), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->GetMagicNumber(), kHeartbeatMagic);
}

TEST_F(NativeParserTest, RestartAtOffsetZeroAwaitsAnEquivalentDescriptor) {
  // Same types under other names: equivalent. Another type: not.
  Ptr<CpxTupleDescriptor> renamed =
      qz_tuple_test::MakeDescriptor({{"x", qz::QZ_TYPE_INTEGER}, {"y", qz::QZ_TYPE_STRING}}, "Other");
  Ptr<CpxTupleDescriptor> different =
      qz_tuple_test::MakeDescriptor({{"a", qz::QZ_TYPE_LONG}, {"s", qz::QZ_TYPE_STRING}});
  const struct {
    const char* name;
    Bytes descriptor;
    int state;
  } cases[] = {
      {"Same", m_descriptor_envelope, 1},
      {"Renamed", EnvelopeOf(*renamed), 1},
      {"OtherTypes", EnvelopeOf(*different), 2},
  };
  for (const auto& c : cases) {
    Ptr<MessageStreamParser> parser = NewParser();
    MessageList out;
    const Bytes stream = Stream();
    parser->ParseBytes(stream.data(), static_cast<unsigned int>(stream.size()), out);
    parser->ParseBytes(m_tuple_envelope.data(), 5, out);  // a partial envelope, dropped by the restart
    parser->Reset({});
    EXPECT_EQ(parser->GetState(), 0) << c.name;
    EXPECT_EQ(parser->GetStatus().m_offset, 0u) << c.name;
    const std::string failure = FailureText(
        [&] { parser->ParseBytes(c.descriptor.data(), static_cast<unsigned int>(c.descriptor.size()), out); });
    EXPECT_EQ(failure, c.state == 1 ? "no failure" : "Protocol error: Unexpected schema received from '{source}'.")
        << c.name;
    EXPECT_EQ(parser->GetState(), c.state) << c.name;
  }
}

TEST_F(NativeParserTest, DescriptorFromOpenMustMatchTheStream) {
  Ptr<CpxTupleDescriptor> different = qz_tuple_test::MakeDescriptor({{"a", qz::QZ_TYPE_FLOAT}});
  Ptr<MessageStreamParser> parser = NewParser(PtrView<const qz::ControlMessage>(different.Get()));
  MessageList out;
  EXPECT_EQ(parser->GetState(), 0);
  EXPECT_EQ(FailureText([&] {
              parser->ParseBytes(m_descriptor_envelope.data(), static_cast<unsigned int>(m_descriptor_envelope.size()),
                                 out);
            }),
            "Protocol error: Unexpected schema received from '{source}'.");
  EXPECT_EQ(parser->GetState(), 2);
}

TEST_F(NativeParserTest, ResetElsewhereKeepsTheStreamRunning) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageAndPositionList out;
  const Bytes stream = Stream();
  parser->ParseBytesWithPositions(stream.data(), static_cast<unsigned int>(stream.size()), out);
  parser->ParseBytesWithPositions(m_tuple_envelope.data(), 3, out);
  parser->Reset({1000, 5, 6});
  EXPECT_EQ(parser->GetState(), 1);
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{1000, 0, 0}));
  parser->ParseBytesWithPositions(m_tuple_envelope.data(), static_cast<unsigned int>(m_tuple_envelope.size()), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].m_status.m_offset, 1000 + m_tuple_envelope.size());
}

TEST_F(NativeParserTest, SecondOpenChangesNothing) {
  Ptr<MessageStreamParser> parser = NewParser({}, "first");
  Ptr<CpxTupleDescriptor> other = qz_tuple_test::MakeDescriptor({{"z", qz::QZ_TYPE_BLOB}});
  parser->Open({{"Parser_Source", "second"}}, PtrView<const qz::ControlMessage>(other.Get()), m_pool);
  MessageList out;
  // No descriptor was held, so the stream's own one is accepted.
  parser->ParseBytes(m_descriptor_envelope.data(), static_cast<unsigned int>(m_descriptor_envelope.size()), out);
  EXPECT_EQ(parser->GetState(), 1);
  qz::ExceptionType e;
  const Bytes bad = Envelope(kHeartbeatMagic, TimestampBody(1), 0);
  FailureText([&] { parser->ParseBytes(bad.data(), static_cast<unsigned int>(bad.size()), out); }, &e);
  EXPECT_EQ(ValueOf(e, "source"), "first");
}

TEST_F(NativeParserTest, ZeroLengthChunkDoesNothing) {
  Ptr<MessageStreamParser> parser = NewParser();
  MessageAndPositionList out;
  parser->ParseBytesWithPositions(nullptr, 0, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(parser->GetStatus().m_offset, 0u);
}

TEST_F(NativeParserTest, NetworkBufferEntryPointConsumesEverything) {
  Ptr<MessageStreamParser> parser = NewParser();
  Ptr<qz::NetBuffer> buffer = m_pool->GetBuffer();
  const Bytes stream = Stream();
  buffer->Append(stream.data(), static_cast<unsigned int>(stream.size() - 3));
  MessageList out;
  parser->Parse(buffer, out);
  EXPECT_EQ(buffer->GetSize(), 0u);
  EXPECT_EQ(out.size(), 1u);
  buffer->Append(stream.data() + stream.size() - 3, 3);
  parser->Parse(buffer, out);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(NativeParserTest, ManyEnvelopesInOneChunk) {
  Ptr<MessageStreamParser> parser = NewParser();
  Bytes stream = m_descriptor_envelope;
  for (int i = 0; i < 500; ++i) {
    const Bytes& next = (i % 5 == 4) ? m_heartbeat_envelope : m_tuple_envelope;
    stream.insert(stream.end(), next.begin(), next.end());
  }
  MessageList out;
  for (int round = 0; round < 3; ++round) {
    parser->Reset({});
    out.clear();
    parser->ParseBytes(stream.data(), static_cast<unsigned int>(stream.size()), out);
    ASSERT_EQ(out.size(), 500u);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i]->GetMagicNumber(), i % 5 == 4 ? kHeartbeatMagic : kTupleMagic) << i;
    }
  }
  EXPECT_EQ(
      qz::CpxTupleField_Integer::GetValue(PtrView<const qz::CpxTuple>(dynamic_cast<qz::CpxTuple*>(out[0].Get())), 0),
      42);
}

// The parser reuses a tuple only after its taker has dropped it: tuples kept
// across calls keep their values, dropped ones come back for later envelopes.
TEST_F(NativeParserTest, KeptTuplesKeepTheirValuesAndDroppedOnesAreReused) {
  Ptr<MessageStreamParser> parser = NewParser();
  parser->ParseBytes(m_descriptor_envelope.data(), static_cast<unsigned int>(m_descriptor_envelope.size()),
                     *std::make_unique<MessageList>());
  auto tupleWith = [&](int value) {
    Ptr<qz::CpxTuple_Writable> tuple = qz_tuple_test::MakeTuple(m_descriptor, value);
    qz::CpxTupleField_Integer::SetValue(tuple, 0, value);
    tuple->SetFieldValue(1u, std::string(static_cast<size_t>(value % 7), 'v'));
    return EnvelopeOf(*tuple);
  };
  auto valueOf = [](const Ptr<Message>& message) {
    return qz::CpxTupleField_Integer::GetValue(PtrView<const qz::CpxTuple>(dynamic_cast<qz::CpxTuple*>(message.Get())),
                                               0);
  };
  MessageList kept;
  std::vector<const Message*> dropped;
  for (int round = 0; round < 20; ++round) {
    Bytes chunk;
    for (int i = 0; i < 10; ++i) {
      const Bytes next = tupleWith(round * 10 + i);
      chunk.insert(chunk.end(), next.begin(), next.end());
    }
    MessageList out;
    parser->ParseBytes(chunk.data(), static_cast<unsigned int>(chunk.size()), out);
    ASSERT_EQ(out.size(), 10u);
    // Every other round is kept; the rest are dropped after a look.
    if (round % 2 == 0) {
      for (const Ptr<Message>& message : out) kept.push_back(message);
    } else {
      for (const Ptr<Message>& message : out) dropped.push_back(message.Get());
    }
    for (int i = 0; i < 10; ++i) ASSERT_EQ(valueOf(out[i]), round * 10 + i);
  }
  ASSERT_EQ(kept.size(), 100u);
  for (size_t i = 0; i < kept.size(); ++i) {
    const int value = int(i / 10) * 20 + int(i % 10);
    EXPECT_EQ(valueOf(kept[i]), value) << i;
    EXPECT_EQ(kept[i]->GetTimestamp(), value) << i;
  }
  // Dropped tuples came back (the parser kept them).
  std::sort(dropped.begin(), dropped.end());
  EXPECT_LT(std::unique(dropped.begin(), dropped.end()) - dropped.begin(), 100);
}

// Runs of whole tuple envelopes in one chunk take a quicker loop than
// envelopes that arrive a byte at a time; both must give the same messages,
// offsets, failure and state, also where a run meets another kind of
// envelope, a bad body, a bad trailing magic or the size limit.
TEST_F(NativeParserTest, RunsOfWholeTuplesReadAsTheyDoByteByByte) {
  auto tupleWith = [&](int i) {
    Ptr<qz::CpxTuple_Writable> tuple = qz_tuple_test::MakeTuple(m_descriptor, 1000 + i);
    if (i % 3 != 0) qz::CpxTupleField_Integer::SetValue(tuple, 0, i * 7 - 20);
    if (i % 4 != 1) tuple->SetFieldValue(1u, std::string(static_cast<size_t>(i % 9), char('a' + i % 26)));
    if (i % 5 == 2) tuple->SetTupleType(Message::TupleType_Negative);
    return EnvelopeOf(*tuple);
  };
  auto run = [&](int from, int count) {
    Bytes bytes;
    for (int i = from; i < from + count; ++i) {
      const Bytes next = tupleWith(i);
      bytes.insert(bytes.end(), next.begin(), next.end());
    }
    return bytes;
  };
  Bytes badTrailer = tupleWith(99);
  badTrailer.back() ^= 1;
  const Bytes shortBody = Envelope(kTupleMagic, Bytes{0, 0});
  Ptr<qz::CpxTuple_Writable> longOne = qz_tuple_test::MakeTuple(m_descriptor, 5);
  longOne->SetFieldValue(1u, std::string(400, 'l'));
  const Bytes longTuple = EnvelopeOf(*longOne);
  Bytes badString = tupleWith(98);
  badString[badString.size() - 5] = 'x';  // the string's NUL
  const struct {
    const char* name;
    Bytes stream;
    unsigned int maximum;
  } cases[] = {
      {"Tuples", Join({m_descriptor_envelope, run(0, 40)}), 0},
      {"HeartbeatsBetween", Join({m_descriptor_envelope, run(0, 7), m_heartbeat_envelope, run(7, 9),
                                  m_heartbeat_envelope, m_heartbeat_envelope, run(16, 3)}),
       0},
      {"BadTrailer", Join({m_descriptor_envelope, run(0, 5), badTrailer, run(5, 3)}), 0},
      {"ShortBody", Join({m_descriptor_envelope, run(0, 6), shortBody, run(6, 3)}), 0},
      {"BadString", Join({m_descriptor_envelope, run(0, 4), badString, run(4, 3)}), 0},
      // The long tuple's body is one byte over the limit.
      {"TooLong", Join({m_descriptor_envelope, run(0, 5), longTuple, run(5, 2)}),
       static_cast<unsigned int>(longTuple.size() - 12 - 1)},
      {"SecondDescriptor", Join({m_descriptor_envelope, run(0, 3), m_descriptor_envelope, run(3, 2)}), 0},
  };
  for (const auto& c : cases) {
    MaxMessageSize limit(c.maximum);
    struct Outcome {
      MessageAndPositionList out;
      std::string failure = "no failure";
      uint64_t offset = 0;
      int state = 0;
    } whole, bytewise;
    {
      Ptr<MessageStreamParser> parser = NewParser();
      whole.failure = FailureText([&] {
        parser->ParseBytesWithPositions(c.stream.data(), static_cast<unsigned int>(c.stream.size()), whole.out);
      });
      whole.offset = parser->GetStatus().m_offset;
      whole.state = parser->GetState();
    }
    {
      Ptr<MessageStreamParser> parser = NewParser();
      for (size_t at = 0; at < c.stream.size() && bytewise.failure == "no failure"; ++at) {
        bytewise.failure =
            FailureText([&] { parser->ParseBytesWithPositions(c.stream.data() + at, 1u, bytewise.out); });
      }
      bytewise.offset = parser->GetStatus().m_offset;
      bytewise.state = parser->GetState();
    }
    EXPECT_EQ(whole.failure, bytewise.failure) << c.name;
    EXPECT_EQ(whole.offset, bytewise.offset) << c.name;
    EXPECT_EQ(whole.state, bytewise.state) << c.name;
    ASSERT_EQ(whole.out.size(), bytewise.out.size()) << c.name;
    EXPECT_GE(whole.out.size(), 3u) << c.name;
    for (size_t i = 0; i < whole.out.size(); ++i) {
      const Message& a = *whole.out[i].m_message;
      const Message& b = *bytewise.out[i].m_message;
      EXPECT_TRUE(a.EquivalentTo(PtrView<const Message>(&b))) << c.name << " " << i;
      EXPECT_EQ(a.GetTimestamp(), b.GetTimestamp()) << c.name << " " << i;
      EXPECT_EQ(a.GetTupleType(), b.GetTupleType()) << c.name << " " << i;
      EXPECT_EQ(whole.out[i].m_status.m_offset, bytewise.out[i].m_status.m_offset) << c.name << " " << i;
    }
  }
}

// ---- Round trip through the native serializer

TEST_F(NativeParserTest, SerializerOutputReadsBack) {
  Ptr<qz::CpxTuple_Writable> second = qz_tuple_test::MakeTuple(m_descriptor, 99);
  second->SetFieldValue(1u, "other");  // field 0 null
  const struct {
    const char* name;
    std::vector<Ptr<Message>> batch1;
    std::vector<Ptr<Message>> batch2;
  } cases[] = {
      {"HeartbeatFirst", {m_heartbeat, Ptr<Message>(m_tuple.Get())}, {Ptr<Message>(second.Get())}},
      // A descriptor handed in ahead of the tuples: still one in the stream.
      {"DescriptorGiven",
       {Ptr<Message>(m_descriptor.Get()), Ptr<Message>(m_tuple.Get())},
       {Ptr<Message>(m_descriptor.Get()), Ptr<Message>(second.Get())}},
  };
  for (const auto& c : cases) {
    Ptr<qz::MessageStreamSerializer> serializer = qz::MessageStreamSerializer::Get("NATIVE");
    ASSERT_TRUE(serializer) << c.name;
    serializer->Open({});
    Ptr<qz::NetBuffer> buffer = m_pool->GetBuffer();
    for (const auto* batch : {&c.batch1, &c.batch2}) {
      MessageList list;
      for (const auto& message : *batch) list.push_back(message);
      Ptr<Message>* first = list.data();
      EXPECT_EQ(serializer->SerializeMessages(first, list.data() + list.size(), 0, buffer), list.size()) << c.name;
    }
    const Bytes stream = qz_msg_test::BytesOf(*buffer);

    // The tuple envelopes are the tuples' own; one descriptor envelope.
    size_t descriptors = 0;
    std::vector<Bytes> tuples;
    for (size_t at = 0; at + 8 <= stream.size();) {
      const uint32_t length = qz::ReadBigEndian32(stream.data() + at + 4);
      const Bytes envelope(stream.begin() + at, stream.begin() + at + length);
      const uint32_t magic = qz::ReadBigEndian32(envelope.data());
      if (magic == kDescriptorMagic) ++descriptors;
      if (magic == kTupleMagic) tuples.push_back(envelope);
      at += length;
    }
    EXPECT_EQ(descriptors, 1u) << c.name;
    ASSERT_EQ(tuples.size(), 2u) << c.name;
    EXPECT_EQ(tuples[0], m_tuple_envelope) << c.name;
    EXPECT_EQ(tuples[1], EnvelopeOf(*second)) << c.name;

    for (size_t cut = 0; cut <= stream.size(); cut += 7) {
      Ptr<MessageStreamParser> parser = NewParser();
      MessageList out;
      parser->ParseBytes(stream.data(), static_cast<unsigned int>(cut), out);
      parser->ParseBytes(stream.data() + cut, static_cast<unsigned int>(stream.size() - cut), out);
      std::vector<Ptr<Message>> expected;
      for (const auto* batch : {&c.batch1, &c.batch2}) {
        for (const auto& message : *batch) {
          if (message->GetMagicNumber() != kDescriptorMagic) expected.push_back(message);
        }
      }
      ASSERT_EQ(out.size(), expected.size()) << c.name << " cut " << cut;
      for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(expected[i]->EquivalentTo(PtrView<const Message>(out[i].Get())) &&
                    expected[i]->GetTimestamp() == out[i]->GetTimestamp())
            << c.name << " message " << i;
      }
    }
  }
}

TEST(MessageStreamParserFactory, NamesAreExact) {
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("NATIVE");
  EXPECT_NE(dynamic_cast<MessageStreamParser_Native*>(parser.Get()), nullptr);
  EXPECT_FALSE(MessageStreamParser::Get("native"));
  EXPECT_EQ(parser->GetState(), 0);
}

// ---- Parameters

TEST(ParamReader, ReadsTextAndBooleans) {
  const Options params{{"Text", std::string("ab\0cd", 5)}, {"Yes", " Yes "}, {"Off", "OFF"}, {"One", "1"}};
  std::string text = "default";
  EXPECT_FALSE(qz::ParamReader::ReadParam(params, "Missing", text));
  EXPECT_EQ(text, "default");
  EXPECT_TRUE(qz::ParamReader::ReadParam(params, "Text", text));
  EXPECT_EQ(text, "ab");
  EXPECT_FALSE(qz::ParamReader::ReadParam(params, "text", text));  // names are exact

  const struct {
    const char* name;
    bool initial;
    bool found;
    bool value;
  } cases[] = {{"Yes", false, true, true},
               {"Off", true, true, false},
               {"One", false, true, true},
               {"Missing", true, false, true},
               {"Missing", false, false, false}};
  for (const auto& c : cases) {
    bool value = c.initial;
    EXPECT_EQ(qz::ParamReader::ReadParam(params, c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(ParamReader, ValueThatDoesNotConvertFails) {
  for (const char* text : {"", "maybe", "2", "true false"}) {
    bool value = true;
    qz::ExceptionType e;
    EXPECT_EQ(FailureText(
                  [&] {
                    qz::ParamReader::ReadParam({{"TitleRow", text}}, "TitleRow", value);
                  },
                  &e),
              "Error reading parser parameter. Name {name}, Value {value}, Reason {reason}.");
    EXPECT_EQ(ValueOf(e, "name"), "TitleRow");
    EXPECT_EQ(ValueOf(e, "value"), text);
    EXPECT_EQ(ValueOf(e, "reason"), std::string("The value '") + text + "' is not expected for type 'bool'");
    EXPECT_TRUE(value);
  }
}

// ---- SizeEstimator

TEST(SizeEstimator, FollowsTheAverageAndTheLastValue) {
  const struct {
    const char* name;
    std::vector<uint32_t> values;
    uint32_t estimate;
  } cases[] = {
      {"Empty", {}, 0},
      {"FirstSample", {100}, 104},
      {"Steady", {100, 100, 100}, 104},
      // average (99*100+150)/100 = 100; 150 < 200: the last value
      {"ModestRise", {100, 150}, 154},
      // average (99*100+1000)/100 = 109; 1000 >= 218: average + 4
      {"Spike", {100, 1000}, 117},
      // 0 is not below twice the average 0: average + 4
      {"Zero", {0}, 8},
      // no 32-bit wrap of 99 times a large average
      {"Large", {4000000000u, 4000000000u}, 4000000004u},
  };
  for (const auto& c : cases) {
    qz::SizeEstimator estimator;
    for (uint32_t value : c.values) estimator.AddValue(value);
    EXPECT_EQ(estimator.GetEstimate(), c.estimate) << c.name;
  }
}

}  // namespace
