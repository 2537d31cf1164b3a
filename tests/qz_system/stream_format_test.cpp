// Stream-format interfaces: option strings, lookup by name, the network-buffer
// entry point of parsers and the one-message entry point of serializers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "message_test.h"
#include "qz_system/qz_stream_format.h"

namespace {

using namespace qz_msg_test;
using qz::Message;
using qz::MessageList;
using qz::MessageStreamParser;
using qz::MessageStreamSerializer;
using qz::Ptr;
using qz::PtrView;
using Options = std::map<std::string, std::string>;

// ---- Option strings

struct OptionCase {
  const char* name;
  const char* text;
  Options expected;  // added to {"Before": "kept"}
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class StreamFormatOptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(StreamFormatOptionsTest, ParsesWithTheCsvRules) {
  const OptionCase& c = GetParam();
  Options options{{"Before", "kept"}};
  qz::ParseStreamFormatOptions(c.text, options);
  Options expected = c.expected;
  expected.emplace("Before", "kept");
  EXPECT_EQ(options, expected);
}

const OptionCase kOptionCases[] = {
    {"Empty", "", {}},
    {"KeyAndValue", "TitleRow=true", {{"TitleRow", "true"}}},
    {"BlanksDropped", "  a = 1 ,\tb\t=\t2  ", {{"a", "1"}, {"b", "2"}}},
    {"KeyAloneAndEmptyValue", "flag, other=", {{"flag", ""}, {"other", ""}}},
    {"QuotedValuesKeepSeparators", "d=\"a,b=c\", s='x, y'", {{"d", "a,b=c"}, {"s", "x, y"}}},
    {"EscapedSeparators", "e=a\\,b\\=c", {{"e", "a,b=c"}}},
    {"LaterWins", "k=1,k=2", {{"k", "2"}}},
    {"OverwritesEarlierEntry", "Before=new", {{"Before", "new"}}},
    {"EmptyItemsSkipped", ",a=1,,b=2,", {{"a", "1"}, {"b", "2"}}},
    {"CaseMatters", "Key=1,key=2", {{"Key", "1"}, {"key", "2"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StreamFormatOptionsTest, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(StreamFormatOptions, BadItemsFailAndKeepWhatWasSetBefore) {
  const struct {
    const char* text;
    const char* failure;
    const char* setBefore;  // a key set by an earlier item, or ""
  } cases[] = {
      {"a=1,b=2=3,c=4", "Invalid option string: too many equal signs", "a"},
      {"a=1,=3", "Invalid option string: key is empty", "a"},
      {"=x", "Invalid option string: key is empty", ""},
  };
  for (const auto& c : cases) {
    Options options;
    qz::ExceptionType e;
    EXPECT_EQ(FailureText([&] { qz::ParseStreamFormatOptions(c.text, options); }, &e), c.failure) << c.text;
    EXPECT_EQ(ValueOf(e, "string"), c.text);
    if (*c.setBefore) {
      EXPECT_EQ(options.count(c.setBefore), 1u) << c.text;
    }
    EXPECT_EQ(options.count("c"), 0u);
  }
  Options options;
  qz::ParseStreamFormatOptions("a='2=3'", options);  // a quoted equal sign is a value
  EXPECT_EQ(options["a"], "2=3");
}

// ---- Formats by name

// A format of native envelopes, enough to drive the base class: keeps an
// incomplete envelope until its rest arrives.
class EnvelopeParser : public MessageStreamParser {
 public:
  void Open(const Options&, PtrView<const qz::ControlMessage>, PtrView<qz::NetBufferPool>) override {}
  void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                               qz::MessageAndPositionList& out) override {
    MessageAndPositionListStorage storage(out, *this);
    Run(data, count, storage);
  }
  void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) override {
    MessageListStorage storage(out);
    Run(data, count, storage);
  }
  void FlushWithPositions(qz::MessageAndPositionList&) override { m_pending.clear(); }
  void Flush(MessageList&) override { m_pending.clear(); }
  void Reset(const Status& status) override {
    m_pending.clear();
    m_status = status;
  }
  Status GetStatus() const override { return m_status; }
  bool IsReady() const override { return true; }

 private:
  template <class Storage>
  void Run(const unsigned char* data, unsigned int count, Storage& out) {
    for (unsigned int i = 0; i < count; ++i) {
      m_pending.push_back(data[i]);
      ++m_status.m_offset;
      if (m_pending.size() < 4) continue;
      Ptr<Message> message = Message::Get(qz::ReadBigEndian32(m_pending.data()), {}, 0);
      unsigned int consumed = 0, needed = 0;
      if (message && message->ReadFromEnvelope(m_pending.data(), static_cast<unsigned int>(m_pending.size()),
                                               consumed, needed)) {
        m_pending.clear();
        out.Append(message);
      }
    }
  }

  Bytes m_pending;
  Status m_status;
};

// Writes envelopes while the budget lasts, the first one always.
class EnvelopeSerializer : public MessageStreamSerializer {
 public:
  void Open(const Options&) override {}
  unsigned int SerializeMessages(Ptr<Message>*& first, Ptr<Message>* last, unsigned int budget,
                                 Ptr<qz::NetBuffer> buffer) override {
    s_budgets.push_back(budget);
    unsigned int written = 0, bytes = 0;
    for (; first != last && (written == 0 || bytes < budget); ++first, ++written) {
      bytes += (*first)->GetRequiredBufferSize() + 12;
      (*first)->MakeEnvelope(buffer, 0);
    }
    return written;
  }
  static std::vector<unsigned int> s_budgets;
};
std::vector<unsigned int> EnvelopeSerializer::s_budgets;

// Registers the two test formats for one test.
class StreamFormatFactoryTest : public testing::Test {
 protected:
  void SetUp() override {
    qz::Factory<MessageStreamParser, std::string>::Get()->Register(
        "TEST", qz::Factory_0<MessageStreamParser, std::string>::MakeConstructor<EnvelopeParser>());
    qz::Factory<MessageStreamSerializer, std::string>::Get()->Register(
        "TEST", qz::Factory_0<MessageStreamSerializer, std::string>::MakeConstructor<EnvelopeSerializer>());
  }
  void TearDown() override {
    qz::Factory<MessageStreamParser, std::string>::Get()->Unregister("TEST");
    qz::Factory<MessageStreamSerializer, std::string>::Get()->Unregister("TEST");
  }
};

TEST_F(StreamFormatFactoryTest, NamesAreExactAndEachGetMakesANewObject) {
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("TEST");
  ASSERT_TRUE(parser);
  EXPECT_TRUE(parser->IsRefCountOne());
  EXPECT_NE(parser.Get(), MessageStreamParser::Get("TEST").Get());
  EXPECT_FALSE(MessageStreamParser::Get("test"));
  EXPECT_FALSE(MessageStreamParser::Get("NO_SUCH_FORMAT"));
  EXPECT_TRUE(MessageStreamSerializer::Get("TEST"));
  EXPECT_FALSE(MessageStreamSerializer::Get("REGEX"));
}

TEST_F(StreamFormatFactoryTest, ParseConsumesTheWholeBufferAndTheParserKeepsTheTail) {
  Bytes stream;
  for (const Bytes& envelope : {EnvelopeOf(qz::ControlMessage_Heartbeat(1)), EnvelopeOf(qz::ControlMessage_Reset(2)),
                                EnvelopeOf(qz::ControlMessage_Heartbeat(3))}) {
    stream.insert(stream.end(), envelope.begin(), envelope.end());
  }
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("TEST");
  Ptr<qz::NetBuffer> buffer = NewBuffer();
  buffer->Append(stream.data(), 50);  // two and a half envelopes
  MessageList out;
  parser->Parse(buffer, out);
  EXPECT_EQ(buffer->GetSize(), 0u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]->GetTimestamp(), 2);
  EXPECT_EQ(parser->GetStatus().m_offset, 50u);

  buffer->Append(stream.data() + 50, 10);
  parser->Parse(buffer, out);
  EXPECT_EQ(buffer->GetSize(), 0u);
  ASSERT_EQ(out.size(), 3u);  // what the list held stays in front
  EXPECT_EQ(out[2]->GetTimestamp(), 3);

  // With positions: each message with the status right after it.
  Ptr<MessageStreamParser> positioned = MessageStreamParser::Get("TEST");
  qz::MessageAndPositionList withPositions;
  positioned->ParseBytesWithPositions(stream.data(), 45, withPositions);
  ASSERT_EQ(withPositions.size(), 2u);
  EXPECT_EQ(withPositions[0].m_status.m_offset, 20u);
  EXPECT_EQ(withPositions[1].m_status.m_offset, 40u);
  positioned->FlushWithPositions(withPositions);  // drops the partial third
  positioned->ParseBytesWithPositions(stream.data() + 40, 20, withPositions);
  EXPECT_EQ(withPositions.size(), 3u);
}

TEST_F(StreamFormatFactoryTest, SerializeMessageWritesOneMessageWithBudgetOne) {
  Ptr<MessageStreamSerializer> serializer = MessageStreamSerializer::Get("TEST");
  Ptr<qz::NetBuffer> buffer = NewBuffer();
  Ptr<Message> heartbeat(new qz::ControlMessage_Heartbeat(1));
  EnvelopeSerializer::s_budgets.clear();
  EXPECT_TRUE(serializer->SerializeMessage(heartbeat, buffer));
  EXPECT_EQ(EnvelopeSerializer::s_budgets, std::vector<unsigned int>{1});
  EXPECT_EQ(Hex(BytesOf(*buffer)), "a1a1a1a1" "00000014" "0000000000000001" "a1a1a1a1");
  EXPECT_EQ(heartbeat->IsRefCountOne(), true);  // the temporary list let go
}

}  // namespace
