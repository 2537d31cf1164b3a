// The XML message stream parser: documents found wherever the stream is cut,
// the kinds of root element, failures that leave the other documents of a
// call readable, positions, and the round trip through the XML serializer.

#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <map>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "message_test.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_msg_bundle.h"
#include "qz_system/qz_msg_parser_xml.h"
#include "qz_system/qz_net_buffer.h"
#include "qz_system/qz_uri_parser.h"
#include "tuple_test_util.h"

namespace {

using qz::CpxTuple;
using qz::CpxTupleDescriptor;
using qz::Message;
using qz::MessageAndPositionList;
using qz::MessageList;
using qz::MessageStreamParser;
using qz::Ptr;
using qz::PtrView;
using qz_msg_test::FailureText;
using qz_msg_test::ValueOf;
using Options = std::map<std::string, std::string>;

const std::string kNs = qz::GetCpxNamespaceUri();

std::string Text(const CpxTuple& tuple, unsigned int i) {
  return tuple.HasFieldValue(i) ? tuple.GetStringFieldValue(i) : "<null>";
}

// One line per message: kind, timestamp for control messages, field texts for
// tuples.
std::string Describe(const Message& message) {
  if (const auto* tuple = dynamic_cast<const CpxTuple*>(&message)) {
    std::string text = "Tuple " + std::to_string(tuple->GetTimestamp());
    for (unsigned int i = 0; i < tuple->GetFieldsNumber(); ++i) {
      text += ' ';
      text += Text(*tuple, i);
    }
    if (tuple->GetTupleType() == Message::TupleType_Negative) text += " negative";
    return text;
  }
  std::string text = message.GetXmlElementName().GetLocalName();
  text += ' ';
  text += std::to_string(message.GetTimestamp());
  return text;
}

std::vector<std::string> Describe(const MessageList& list) {
  std::vector<std::string> lines;
  for (const Ptr<Message>& message : list) lines.push_back(Describe(*message));
  return lines;
}

std::vector<std::string> Describe(const MessageAndPositionList& list) {
  std::vector<std::string> lines;
  for (const auto& entry : list)
    lines.push_back(Describe(*entry.m_message) + " @" + std::to_string(entry.m_status.m_offset));
  return lines;
}

std::string Element(const std::string& name, const std::string& attributes = "", const std::string& content = "") {
  std::string text = "<" + name + " xmlns=\"" + kNs + "\"" + attributes;
  return content.empty() ? text + "/>" : text + ">" + content + "</" + name + ">";
}

// Descriptor: Symbol (string), Qty (integer).
class XmlParserTest : public testing::Test {
 protected:
  XmlParserTest()
      : m_descriptor(qz_tuple_test::MakeDescriptor({{"Symbol", qz::QZ_TYPE_STRING}, {"Qty", qz::QZ_TYPE_INTEGER}})) {}

  Ptr<MessageStreamParser> Open(const Options& options = {{"Parser_Source", "feed.xml"}}) {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("XML");
    EXPECT_TRUE(parser);
    parser->Open(options, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
    return parser;
  }

  static void Feed(MessageStreamParser& parser, const std::string& text, MessageList& out) {
    parser.ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), out);
  }

  // Every way of cutting the text in two, and byte by byte, gives `expected`.
  void ExpectSameWhereverCut(const std::string& text, const std::vector<std::string>& expected) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      Ptr<MessageStreamParser> parser = Open();
      MessageAndPositionList out;
      parser->ParseBytesWithPositions(data, static_cast<unsigned int>(cut), out);
      parser->ParseBytesWithPositions(data + cut, static_cast<unsigned int>(text.size() - cut), out);
      ASSERT_EQ(Describe(out), expected) << "cut at " << cut;
    }
    Ptr<MessageStreamParser> parser = Open();
    MessageAndPositionList out;
    for (size_t i = 0; i < text.size(); ++i) parser->ParseBytesWithPositions(data + i, 1, out);
    EXPECT_EQ(Describe(out), expected) << "byte by byte";
  }

  std::string TupleDocument(const std::string& symbol, const std::string& qty, int64_t timestamp) {
    return Element("Tuple", " Timestamp=\"" + std::to_string(timestamp) + "\"",
                   "<Field>" + symbol + "</Field><Field>" + qty + "</Field>");
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  qz_test::QuietStderr m_quiet;
};

TEST_F(XmlParserTest, WorkedExampleWhereverTheStreamIsCut) {
  // A descriptor of other fields: it is skipped, the Open descriptor reads.
  Ptr<CpxTupleDescriptor> other = qz_tuple_test::MakeDescriptor({{"X", qz::QZ_TYPE_BLOB}});
  const std::string descriptor = other->XmlWriteToBuffer(0, "", false);
  const std::string start = Element("StartBundle", " Timestamp=\"77\"");
  const std::string first = TupleDocument("IBM", "10", 1000);
  const std::string second = TupleDocument("HPQ", "20", 2000);
  const std::string end = Element("EndBundle", " Timestamp=\"88\"");
  const std::string text = descriptor + "\n" + start + "\n" + first + "\n" + second + "\n" + end + "\n";
  size_t offset = descriptor.size() + 1 + start.size();
  const std::string atStart = std::to_string(offset);
  offset += 1 + first.size();
  const std::string atFirst = std::to_string(offset);
  offset += 1 + second.size();
  const std::string atSecond = std::to_string(offset);
  offset += 1 + end.size();
  ExpectSameWhereverCut(text, {"StartBundle 77 @" + atStart, "Tuple 1000 IBM 10 @" + atFirst,
                               "Tuple 2000 HPQ 20 @" + atSecond, "EndBundle 88 @" + std::to_string(offset)});
}

TEST_F(XmlParserTest, MarkupThatLooksLikeADocumentEndIsNotOne) {
  // An end tag inside an attribute, a comment, CDATA, a processing
  // instruction and a declaration's internal subset; a declaration first.
  const std::string first =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <Tuple> -->\n" +
      Element("Tuple", " Timestamp=\"5\" Note=\"/> &lt;/Tuple> >\"",
              "<Field><![CDATA[a</Tuple>]]]></Field><!-- </Tuple> --><?pi </Tuple> ?><Field>1</Field>");
  const std::string second =
      "\t\r\n<!DOCTYPE Heartbeat [ <!ENTITY e \"]>\"> <!-- ]> --> ]>" + Element("Heartbeat", " Timestamp='6'");
  const std::string third = Element("Tuple", " Timestamp=\"7\"", "<Field Name=\"Qty\">3</Field>");
  ExpectSameWhereverCut(first + second + third,
                        {"Tuple 5 a</Tuple>] 1 @" + std::to_string(first.size()),
                         "Heartbeat 6 @" + std::to_string(first.size() + second.size()),
                         "Tuple 7 <null> 3 @" + std::to_string(first.size() + second.size() + third.size())});
}

TEST_F(XmlParserTest, KindsOfRootElement) {
  const std::string text =
      Element("Reset", " Timestamp=\"1\"") + Element("Heartbeat", " Timestamp=\"2\"") +
      Element("StartWindowDump", " Timestamp=\"3\"") + Element("EndWindowDump", " Timestamp=\"4\"") +
      Element("Tuple", " Timestamp=\"5\" Type=\"Negative\"", "<Field State=\"NA\"/><Field>9</Field>") +
      Element("TupleDescriptor", " Name=\"Ignored\"");
  Ptr<MessageStreamParser> parser = Open();
  MessageList out;
  Feed(*parser, text, out);
  EXPECT_EQ(Describe(out), (std::vector<std::string>{"Reset 1", "Heartbeat 2", "StartWindowDump 3", "EndWindowDump 4",
                                                     "Tuple 5 <null> 9 negative"}));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(dynamic_cast<const CpxTuple&>(*out[4]).GetTD().Get(), m_descriptor.Get());
  EXPECT_EQ(parser->GetStatus().m_offset, text.size());
}

TEST_F(XmlParserTest, ControlMessageWithoutTimestampIsStampedWhenRead) {
  const int64_t before = qz::QZ_Now();
  Ptr<MessageStreamParser> parser = Open();
  MessageList out;
  Feed(*parser, Element("Heartbeat"), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0]->GetTimestamp(), before);
}

struct FailingDocumentCase {
  const char* name;
  std::string document;
  const char* failure;
  const char* valueName;
  const char* value;
};

TEST_F(XmlParserTest, FailingDocumentIsReportedAndTheOthersOfTheCallAreRead) {
  const FailingDocumentCase cases[] = {
      {"UnknownKind", Element("Foo"), "Don't know how to deserialize element {name} for '{filename}'", "name", "Foo"},
      {"MismatchedEndTag", "<Heartbeat xmlns=\"" + kNs + "\"></Other>",
       "Unexpected error parsing stream for '{filename}'", "filename", "feed.xml"},
      {"UndeclaredEntity", Element("Heartbeat", "", "&nope;"), "Unexpected error parsing stream for '{filename}'",
       "filename", "feed.xml"},
      {"LaterDeclaration", "<?xml version=\"1.0\"?>" + Element("Heartbeat"),
       "Unexpected error parsing stream for '{filename}'", "filename", "feed.xml"},
      {"RefusedValue", TupleDocument("IBM", "ten", 1), "", "", ""},
      {"WrongNamespace", "<Heartbeat xmlns=\"urn:other\"/>", "expected start element is not found", "", ""},
  };
  for (const FailingDocumentCase& c : cases) {
    Ptr<MessageStreamParser> parser = Open();
    MessageAndPositionList out;
    const std::string before = Element("Heartbeat", " Timestamp=\"1\"");
    const std::string after = Element("Heartbeat", " Timestamp=\"2\"");
    const std::string text = before + c.document + after;
    qz::ExceptionType e;
    const std::string failure = FailureText(
        [&] {
          parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<unsigned int>(text.size()), out);
        },
        &e);
    if (*c.failure) {
      EXPECT_EQ(failure, c.failure) << c.name;
    } else {
      EXPECT_NE(failure, "no failure") << c.name;
    }
    if (*c.valueName) {
      EXPECT_EQ(ValueOf(e, c.valueName), c.value) << c.name;
    }
    EXPECT_EQ(Describe(out), (std::vector<std::string>{"Heartbeat 1 @" + std::to_string(before.size()),
                                                       "Heartbeat 2 @" + std::to_string(text.size())}))
        << c.name;
    // The stream goes on.
    MessageList more;
    Feed(*parser, after, more);
    EXPECT_EQ(more.size(), 1u) << c.name;
  }
}

TEST_F(XmlParserTest, DeclarationOnlyAtTheStartOfAStream) {
  const std::string declared = "<?xml version=\"1.0\"?>\n" + Element("Heartbeat", " Timestamp=\"1\"");
  Ptr<MessageStreamParser> parser = Open();
  MessageList out;
  Feed(*parser, declared, out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(FailureText([&] { Feed(*parser, declared, out); }), "Unexpected error parsing stream for '{filename}'");
  parser->Flush(out);  // a new stream may begin with one again
  Feed(*parser, declared, out);
  parser->Reset({});
  Feed(*parser, declared, out);
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(XmlParserTest, TextOutsideADocumentBreaksTheStreamUntilFlush) {
  Ptr<MessageStreamParser> parser = Open();
  MessageList out;
  const std::string text = Element("Heartbeat", " Timestamp=\"1\"") + " junk " + Element("Heartbeat");
  EXPECT_EQ(FailureText([&] { Feed(*parser, text, out); }), "Unexpected error parsing stream for '{filename}'");
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(FailureText([&] { Feed(*parser, Element("Heartbeat"), out); }),
            "Unexpected error parsing stream for '{filename}'");
  EXPECT_EQ(FailureText([&] { Feed(*parser, "</Heartbeat>", out); }),
            "Unexpected error parsing stream for '{filename}'");
  parser->Flush(out);
  Feed(*parser, Element("Heartbeat"), out);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(XmlParserTest, DocumentBeyondTheMaximumMessageSizeBreaksTheStream) {
  const unsigned int saved = Message::GetMaxMessageSize();
  Message::SetMaxMessageSize(200);
  const std::string big = TupleDocument(std::string(300, 'x'), "1", 1);
  for (size_t cut : {size_t(0), size_t(100), size_t(250)}) {
    Ptr<MessageStreamParser> parser = Open();
    MessageList out;
    std::string failure = "no failure";
    if (cut != 0) failure = FailureText([&] { Feed(*parser, big.substr(0, cut), out); });
    if (failure == "no failure") failure = FailureText([&] { Feed(*parser, big.substr(cut), out); });
    EXPECT_EQ(failure, "XML document longer than the maximum message size {maxlength} for '{filename}'") << cut;
    EXPECT_TRUE(out.empty());
  }
  Message::SetMaxMessageSize(saved);
}

TEST_F(XmlParserTest, FlushDropsAnUnfinishedDocument) {
  Ptr<MessageStreamParser> parser = Open();
  MessageAndPositionList out;
  const std::string whole = Element("Heartbeat", " Timestamp=\"1\"");
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(whole.data()), 10, out);
  parser->FlushWithPositions(out);
  EXPECT_TRUE(out.empty());
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(whole.data()),
                                  static_cast<unsigned int>(whole.size()), out);
  ASSERT_EQ(out.size(), 1u);
  // The dropped bytes were part of the stream.
  EXPECT_EQ(out[0].m_status.m_offset, 10 + whole.size());
}

TEST_F(XmlParserTest, ResetSetsTheOffset) {
  Ptr<MessageStreamParser> parser = Open();
  MessageAndPositionList out;
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>("<Heart"), 6, out);
  parser->Reset({1000, 4, 5});
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{1000, 0, 0}));
  const std::string text = "  " + Element("Heartbeat");
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned int>(text.size()), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_status.m_offset, 1000 + text.size());
}

TEST_F(XmlParserTest, OpenAndState) {
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("XML");
  EXPECT_EQ(parser->GetState(), 0);
  MessageList out;
  EXPECT_EQ(FailureText([&] { Feed(*parser, Element("Heartbeat"), out); }),
            "The XML message stream parser is not open for '{filename}'");
  qz::ExceptionType e;
  EXPECT_EQ(FailureText(
                [&] {
                  parser->Open({{"Parser_Source", "s"}}, {}, {});
                },
                &e),
            "Can't create tuple: no tuple descriptor specified for '{filename}'");
  EXPECT_EQ(ValueOf(e, "filename"), "s");
  Ptr<Message> notATupleDescriptor(new qz_msg_test::TestDescriptor(1));
  EXPECT_EQ(FailureText([&] {
              parser->Open(
                  {},
                  PtrView<const qz::ControlMessage>(static_cast<const qz::ControlMessage*>(notATupleDescriptor.Get())),
                  {});
            }),
            "Can't create tuple: no tuple descriptor specified for '{filename}'");
  EXPECT_EQ(parser->GetState(), 0);

  parser->Open({}, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
  EXPECT_EQ(parser->GetState(), 1);
  EXPECT_EQ(FailureText([&] { Feed(*parser, Element("Foo"), out); }, &e),
            "Don't know how to deserialize element {name} for '{filename}'");
  EXPECT_EQ(ValueOf(e, "filename"), "");
}

TEST_F(XmlParserTest, LeavesTheThreadsErrorHandlerAsItFoundIt) {
  static int calls = 0;
  xmlStructuredErrorFunc mine = [](void*, xmlErrorPtr) { ++calls; };
  int tag = 0;
  xmlSetStructuredErrorFunc(&tag, mine);
  Ptr<MessageStreamParser> parser = Open();
  MessageList out;
  Feed(*parser, TupleDocument("A", "1", 1), out);
  FailureText([&] { Feed(*parser, "<Heartbeat xmlns=\"" + kNs + "\"></Other>", out); });
  FailureText([&] { Feed(*parser, TupleDocument("A", "bad", 1), out); });
  EXPECT_EQ(xmlStructuredError, mine);
  EXPECT_EQ(xmlStructuredErrorContext, &tag);
  EXPECT_EQ(calls, 0);  // libxml2's own reports stay silent
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// ---- Round trip through the XML serializer

TEST_F(XmlParserTest, SerializedMessagesReadBackWhereverCut) {
  Ptr<qz::MessageStreamSerializer> serializer = qz::MessageStreamSerializer::Get("XML");
  ASSERT_TRUE(serializer);
  serializer->Open({});

  MessageList messages;
  messages.push_back(Ptr<Message>(new qz::ControlMessage_StartBundle(int64_t{11})));
  for (int i = 0; i < 3; ++i) {
    Ptr<qz::CpxTuple_Writable> tuple = qz_tuple_test::MakeTuple(m_descriptor, 100 + i);
    tuple->SetFieldValue(0u, i == 1 ? "<&\"'>" : "S" + std::to_string(i));
    if (i != 2) tuple->SetFieldValue(1u, std::to_string(i * 7));
    if (i == 2) tuple->SetTupleType(Message::TupleType_Negative);
    messages.push_back(Ptr<Message>(tuple.Get()));
  }
  messages.push_back(Ptr<Message>(new qz::ControlMessage_EndBundle(int64_t{12})));
  messages.push_back(Ptr<Message>(new qz::ControlMessage_Heartbeat(int64_t{13})));

  Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("RAW")->GetBuffer();
  Ptr<Message>* first = messages.data();
  ASSERT_EQ(serializer->SerializeMessages(first, messages.data() + messages.size(), 0, buffer), messages.size());
  const std::string text = buffer->String(0);

  // Each message's position: just past its root's end, found from the
  // document the serializer writes for it alone.
  std::vector<std::string> expected;
  size_t written = 0;
  for (const Ptr<Message>& message : messages) {
    Ptr<qz::MessageStreamSerializer> single = qz::MessageStreamSerializer::Get("XML");
    Ptr<qz::NetBuffer> alone = qz::NetBufferPool::Get("RAW")->GetBuffer();
    ASSERT_TRUE(single->SerializeMessage(message, alone));
    const std::string document = alone->String(0);
    expected.push_back(Describe(*message) + " @" + std::to_string(written + document.find_last_of('>') + 1));
    written += document.size();
  }
  ASSERT_EQ(written, text.size());
  ExpectSameWhereverCut(text, expected);
}

}  // namespace
