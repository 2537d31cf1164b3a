// The CSV message stream parser: the column map (title row or positions),
// nulls, timestamps, per-row problems and their reports, chunking, and the
// parameters.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "message_test.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_parser_csv.h"
#include "qz_system/qz_net_buffer.h"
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

const char* const kCountMismatch =
    "Found {cur_num} fields in CSV source when {exp_num} fields were expected in '{file_name}' at offset "
    "{file_offset} on line {file_line}, col {file_col}";
const char* const kTitleMismatch =
    "In CSV Title Row, field '{field_name}' does not match any schema\nfield while reading file '{file_name}'\nin "
    "'{file_name}' at offset {file_offset} on line {file_line}, col {file_col}";
const char* const kBadTimestamp =
    "Incorrect timestamp specification '{Timestamp}' for format '{Format}' in '{file_name}' at offset {file_offset} "
    "on line {file_line}, col {file_col}";
const char* const kInvalidField =
    "Invalid field value '{field}' in '{file_name}' at offset {file_offset} on line {file_line}, col {file_col}";

std::vector<std::string> Texts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) texts.push_back(qz_test::TextOf(message));
  return texts;
}

// The first collected message with the text, or null.
const qz::LogMessage* Find(const qz::LogMessagesCollector& collector, const std::string& text) {
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (qz_test::TextOf(message) == text) return &message;
  }
  return nullptr;
}

const CpxTuple& TupleAt(const MessageList& list, size_t i) { return dynamic_cast<const CpxTuple&>(*list.at(i)); }

// A field's text, or "<null>".
std::string Text(const CpxTuple& tuple, unsigned int i) {
  return tuple.HasFieldValue(i) ? tuple.GetStringFieldValue(i) : "<null>";
}

// Descriptor: Name (string), Count (integer), When (time).
class CsvParserTest : public testing::Test {
 protected:
  CsvParserTest()
      : m_descriptor(qz_tuple_test::MakeDescriptor(
            {{"Name", qz::QZ_TYPE_STRING}, {"Count", qz::QZ_TYPE_INTEGER}, {"When", qz::QZ_TYPE_TIME}})) {}

  Ptr<MessageStreamParser> Open(const Options& options) {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
    EXPECT_TRUE(parser);
    Options all = options;
    all.emplace("Parser_Source", "quotes.csv");
    parser->Open(all, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
    return parser;
  }

  // Parses the whole text and flushes.
  MessageList ParseAll(const Options& options, const std::string& text) {
    Ptr<MessageStreamParser> parser = Open(options);
    MessageList out;
    parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()),
                       out);
    parser->Flush(out);
    return out;
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  qz_test::QuietStderr m_quiet;  // the per-row warnings are checked through collectors
};

TEST_F(CsvParserTest, TitleRowNamesTheColumnsAndTheFirstColumnIsTheTimestamp) {
  const std::string text = "Stamp,count,NAME\r\n1000000,42,abc\r\n2000000,7,\"d,e\"\r\n";
  Ptr<MessageStreamParser> parser = Open({});
  EXPECT_FALSE(parser->IsReady());
  MessageAndPositionList out;
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()), 18, out);
  EXPECT_TRUE(out.empty());  // the title row yields no tuple
  EXPECT_TRUE(parser->IsReady());
  EXPECT_EQ(parser->GetState(), 1);
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()) + 18,
                                  static_cast<unsigned int>(text.size() - 18), out);
  ASSERT_EQ(out.size(), 2u);
  const auto& first = dynamic_cast<const CpxTuple&>(*out[0].m_message);
  EXPECT_EQ(first.GetTimestamp(), 1000000);
  EXPECT_EQ(Text(first, 0), "abc");
  EXPECT_EQ(Text(first, 1), "42");
  EXPECT_EQ(Text(first, 2), "<null>");  // no column names it
  const auto& second = dynamic_cast<const CpxTuple&>(*out[1].m_message);
  EXPECT_EQ(Text(second, 0), "d,e");
  EXPECT_EQ(second.GetTimestamp(), 2000000);
  // Each tuple carries the reader's position at its row end.
  EXPECT_EQ(out[0].m_status.m_line, 2u);
  EXPECT_EQ(out[1].m_status.m_line, 3u);
  EXPECT_LT(out[0].m_status.m_offset, out[1].m_status.m_offset);
  EXPECT_EQ(parser->GetStatus().m_offset, text.size());
}

TEST_F(CsvParserTest, TitleColumnsMatchByNameIgnoringCase) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  const MessageList out = ParseAll({{"TimestampColumn", "false"}}, "count,Other,name,NAME\n1,x,first,second\n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(TupleAt(out, 0), 1), "1");
  EXPECT_EQ(Text(TupleAt(out, 0), 0), "second");  // two columns of one field: the later wins
  EXPECT_EQ(Texts(collector), std::vector<std::string>{kTitleMismatch});
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->front(), "field_name"), "Other");
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->front(), "file_name"), "quotes.csv");
}

TEST_F(CsvParserTest, TitleRowWithoutAnyKnownNameFails) {
  Ptr<MessageStreamParser> parser = Open({});
  MessageList out;
  const std::string text = "Timestamp,Count2,Other\r\n";
  qz::ExceptionType e;
  EXPECT_EQ(FailureText(
                [&] {
                  parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<unsigned int>(text.size()), out);
                },
                &e),
            "No fields in CSV source match that in Message Descriptor in '{file_name}' at offset {file_offset} on "
            "line {file_line}, col {file_col}");
  EXPECT_EQ(ValueOf(e, "file_name"), "quotes.csv");
  EXPECT_EQ(ValueOf(e, "file_line"), "1");
  EXPECT_FALSE(parser->IsReady());
}

TEST_F(CsvParserTest, WithoutTitleColumnsFeedFieldsInOrder) {
  const int64_t before = qz::QZ_Now();
  const struct {
    const char* name;
    Options options;
    const char* text;
    bool stampedNow;
  } cases[] = {
      {"NoTitleNoTimestamp", {{"TitleRow", "false"}, {"TimestampColumn", "false"}}, "abc,5,77\n", true},
      {"NoTitleWithTimestamp", {{"HaveTitleRow", "no"}}, "123,abc,5,77\n", false},
      // A title row sets the columns, not the time: rows are stamped when read.
      {"TitleNoTimestamp", {{"HaveTimestampColumn", "0"}}, "Name,Count,When\nabc,5,77\n", true},
  };
  for (const auto& c : cases) {
    const MessageList out = ParseAll(c.options, c.text);
    ASSERT_EQ(out.size(), 1u) << c.name;
    const CpxTuple& tuple = TupleAt(out, 0);
    EXPECT_EQ(Text(tuple, 0), "abc") << c.name;
    EXPECT_EQ(Text(tuple, 1), "5") << c.name;
    EXPECT_EQ(qz::CpxTupleField_Time::GetValue(PtrView<const CpxTuple>(&tuple), 2), 77) << c.name;
    if (c.stampedNow) {
      EXPECT_GE(tuple.GetTimestamp(), before) << c.name;
    } else {
      EXPECT_EQ(tuple.GetTimestamp(), 123) << c.name;
    }
  }
}

TEST_F(CsvParserTest, UnquotedNullTextAndEmptyCellsAreNull) {
  const struct {
    const char* name;
    Options options;
    const char* row;  // Name, Count
    const char* name0;
    const char* count;
  } cases[] = {
      {"NullWord", {}, "NULL,NULL", "<null>", "<null>"},
      {"QuotedNullWordIsText", {}, "\"NULL\",1", "NULL", "1"},
      {"EmptyCell", {}, ",", "<null>", "<null>"},
      {"QuotedEmptyIsEmptyText", {}, "\"\",2", "", "2"},
      {"NullWordIsCaseSensitive", {}, "null,3", "null", "3"},
      {"NullComparisonOff", {{"NullColumnValue", ""}}, "NULL,", "NULL", "<null>"},
      {"OtherNullWord", {{"NullColumnValue", "-"}}, "-,NULL", "<null>", "<fails>"},
  };
  for (const auto& c : cases) {
    Options options = c.options;
    options["TitleRow"] = "false";
    options["TimestampColumn"] = "false";
    const MessageList out = ParseAll(options, std::string(c.row) + ",5\n");
    if (std::string(c.count) == "<fails>") {
      EXPECT_TRUE(out.empty()) << c.name;  // NULL is then a bad integer
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(Text(TupleAt(out, 0), 0), c.name0) << c.name;
    EXPECT_EQ(Text(TupleAt(out, 0), 1), c.count) << c.name;
  }
}

TEST_F(CsvParserTest, RowWithAnotherCellCountIsKeptWithAWarning) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  const MessageList out = ParseAll({}, "Timestamp,Name,Count,When\n1,short\n2,a,3,4,extra\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(TupleAt(out, 0), 0), "short");
  EXPECT_EQ(Text(TupleAt(out, 0), 1), "<null>");
  EXPECT_EQ(Text(TupleAt(out, 0), 2), "<null>");
  EXPECT_EQ(Text(TupleAt(out, 1), 2), "4");
  ASSERT_EQ(Texts(collector), (std::vector<std::string>{kCountMismatch, kCountMismatch}));
  const auto& first = collector.GetLogMessages()->front();
  EXPECT_EQ(qz_test::ValueOf(first, "cur_num"), "2");
  EXPECT_EQ(qz_test::ValueOf(first, "exp_num"), "4");
  EXPECT_EQ(qz_test::ValueOf(first, "file_line"), "2");
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->back(), "cur_num"), "5");
}

TEST_F(CsvParserTest, BadCellDropsItsRowReportsItAndTheChunkGoesOn) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  const MessageList out =
      ParseAll({}, "Timestamp,Name,Count\n1,a,1\n2,b,notanumber\n3,c,3\nnot-a-time,d,4\n\"\",e,5\n,f,6\n7,g,7\n");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Text(TupleAt(out, 0), 0), "a");
  EXPECT_EQ(Text(TupleAt(out, 1), 0), "c");
  EXPECT_EQ(Text(TupleAt(out, 2), 0), "g");

  const qz::LogMessage* badCell = Find(collector, kInvalidField);
  ASSERT_NE(badCell, nullptr);
  EXPECT_EQ(qz_test::ValueOf(*badCell, "field"), "notanumber");
  EXPECT_EQ(qz_test::ValueOf(*badCell, "file_line"), "3");
  // The timestamp column: a bad text, and an empty cell quoted or not.
  std::vector<std::string> stamps;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (qz_test::TextOf(message) == kBadTimestamp) {
      stamps.push_back(qz_test::ValueOf(message, "Timestamp") + "@" + qz_test::ValueOf(message, "file_line"));
    }
  }
  EXPECT_EQ(stamps, (std::vector<std::string>{"not-a-time@5", "@6", "@7"}));
}

TEST_F(CsvParserTest, ReportsStopAtTheAllowance) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  std::string text = "Timestamp,Name\n";
  for (int i = 0; i < 12; ++i) text += "1,short,extra\n";  // one cell too many
  text += "bad,x\n2,kept\n";
  const MessageList out = ParseAll({}, text);
  ASSERT_EQ(out.size(), 13u);  // the mismatched rows are kept; the bad time is not
  EXPECT_EQ(Text(TupleAt(out, 12), 0), "kept");
  std::vector<std::string> expected(9, kCountMismatch);
  expected.push_back("CSV parser errors were reported {count} times and will be suppressed");
  // The row with the bad time went after the allowance: counted, and the
  // count reported at the end of the stream.
  expected.push_back("{count} more CSV rows were dropped without a report in '{file_name}'");
  EXPECT_EQ(Texts(collector), expected);
  const qz::LogMessage& last = collector.GetLogMessages()->back();
  EXPECT_EQ(qz_test::ValueOf(last, "count"), "1");
  EXPECT_EQ(qz_test::ValueOf(last, "file_name"), "quotes.csv");
}

// Once reports are used up, no dropped row goes without a word: the count
// comes at the end of the stream (or when the reader starts over), once.
TEST_F(CsvParserTest, RowsDroppedAfterTheAllowanceAreCountedAtTheEnd) {
  const std::string kDropped = "{count} more CSV rows were dropped without a report in '{file_name}'";
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const auto counts = [&] {
    std::vector<std::string> found;
    for (const qz::LogMessage& message : *collector.GetLogMessages()) {
      if (qz_test::TextOf(message) == kDropped) found.push_back(qz_test::ValueOf(message, "count"));
    }
    return found;
  };
  Ptr<MessageStreamParser> parser = Open({{"TitleRow", "false"}});
  std::string text;
  for (int i = 0; i < 25; ++i) text += "never,n,1\n";  // a timestamp that does not read
  text += "99,ok,1\n";
  MessageList out;
  parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), out);
  EXPECT_TRUE(counts().empty());
  parser->Flush(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(qz_test::TextOf(collector.GetLogMessages()->back()), kDropped);
  EXPECT_EQ(qz_test::ValueOf(collector.GetLogMessages()->back(), "file_name"), "quotes.csv");
  // A bad time costs two reports (the time, the refused cell): five rows
  // were reported before the allowance of ten ran out, twenty were not.
  EXPECT_EQ(counts(), std::vector<std::string>{"20"});
  // Said once: a second flush adds nothing; a reset reports what came since.
  parser->Flush(out);
  EXPECT_EQ(counts(), std::vector<std::string>{"20"});
  const std::string more = "never,n,1\nnever,n,2\n";
  parser->ParseBytes(reinterpret_cast<const unsigned char*>(more.data()), static_cast<unsigned int>(more.size()), out);
  parser->Reset(MessageStreamParser::Status());
  EXPECT_EQ(counts(), (std::vector<std::string>{"20", "2"}));
}

TEST_F(CsvParserTest, TimeFieldsUseTheTimestampFormat) {
  const MessageList out = ParseAll({{"TimestampColumnFormat", "yyyy-mm-dd hh24:mi:ss"}, {"TitleRow", "false"}},
                                   "1970-01-01 00:00:01,x,1,1970-01-01 00:00:02\n");
  ASSERT_EQ(out.size(), 1u);
  const CpxTuple& tuple = TupleAt(out, 0);
  // Local time both: the difference is the one second between the texts.
  EXPECT_EQ(qz::CpxTupleField_Time::GetValue(PtrView<const CpxTuple>(&tuple), 2) - tuple.GetTimestamp(), 1000000);
}

TEST_F(CsvParserTest, CharacterSetsAreEscapedParameters) {
  const struct {
    const char* name;
    Options options;
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      // "\n" brings "\r" with it: both end rows.
      {"LineFeedDelimiter", {{"LineDelimeterChars", "\\n"}}, "a,1\rb,2\nc,3", {"a", "b", "c"}},
      {"OnlyTheGivenDelimiter", {{"LineDelimeterChars", ";"}}, "a,1;b\n,2", {"a", "b\n"}},
      {"TabSeparated", {{"FieldDelimeterChars", "\\t"}}, "a b\t1\n", {"a b"}},
      {"HexEscape", {{"FieldDelimeterChars", "\\x7c"}}, "a,b|1\n", {"a,b"}},
      // No continuation character unless one is given.
      {"CaretIsText", {}, "a^\n", {"a^"}},
      {"CaretContinues", {{"LineContinuationChars", "^"}}, "a^\nb,1\n", {"ab"}},
      {"NoTrim", {{"TrimWhitespaces", "false"}}, " a ,1\n", {" a "}},
      {"Trim", {}, " a ,1\n", {"a"}},
      {"OtherQuote", {{"QuoteChars", "|"}}, "|a,b|,1\n", {"a,b"}},
  };
  for (const auto& c : cases) {
    Options options = c.options;
    options["TitleRow"] = "false";
    options["TimestampColumn"] = "false";
    const MessageList out = ParseAll(options, c.text);
    std::vector<std::string> names;
    for (size_t i = 0; i < out.size(); ++i) names.push_back(Text(TupleAt(out, i), 0));
    EXPECT_EQ(names, c.names) << c.name;
  }
}

TEST_F(CsvParserTest, SameTuplesWhereverTheTextIsCut) {
  const std::string text = "Timestamp,Name,Count\r\n10,\"a \"\"q\"\" b\",1\r\n20,NULL,2\r\n30,\"x\r\ny\",3\r\n";
  std::vector<std::string> expected;
  MessageAndPositionList reference;
  {
    Ptr<MessageStreamParser> parser = Open({});
    parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned int>(text.size()), reference);
    ASSERT_EQ(reference.size(), 3u);
  }
  auto describe = [](const MessageAndPositionList& list) {
    std::vector<std::string> rows;
    for (const auto& entry : list) {
      const auto& tuple = dynamic_cast<const CpxTuple&>(*entry.m_message);
      rows.push_back(std::to_string(tuple.GetTimestamp()) + "|" + Text(tuple, 0) + "|" + Text(tuple, 1) + "@" +
                     std::to_string(entry.m_status.m_offset) + ":" + std::to_string(entry.m_status.m_line));
    }
    return rows;
  };
  EXPECT_EQ(describe(reference)[0], "10|a \"q\" b|1@38:2");
  EXPECT_EQ(describe(reference)[2], "30|x\r\ny|3@62:4");
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    for (const bool byteByByte : {false, true}) {
      Ptr<MessageStreamParser> parser = Open({});
      MessageAndPositionList out;
      const auto* data = reinterpret_cast<const unsigned char*>(text.data());
      if (byteByByte) {
        for (size_t i = 0; i < text.size(); ++i) parser->ParseBytesWithPositions(data + i, 1, out);
      } else {
        parser->ParseBytesWithPositions(data, static_cast<unsigned int>(cut), out);
        parser->ParseBytesWithPositions(data + cut, static_cast<unsigned int>(text.size() - cut), out);
      }
      ASSERT_EQ(describe(out), describe(reference)) << cut << (byteByByte ? " byte by byte" : "");
      if (byteByByte && cut > 0) break;
    }
  }
}

TEST_F(CsvParserTest, FlushCompletesTheLastRow) {
  Ptr<MessageStreamParser> parser = Open({{"TitleRow", "false"}});
  MessageAndPositionList out;
  const std::string text = "1,a,2";
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned int>(text.size()), out);
  EXPECT_TRUE(out.empty());
  parser->FlushWithPositions(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(dynamic_cast<const CpxTuple&>(*out[0].m_message), 0), "a");
}

TEST_F(CsvParserTest, ResetToTheStartReadsTheTitleRowAgain) {
  Ptr<MessageStreamParser> parser = Open({});
  MessageList out;
  auto feed = [&](const std::string& text) {
    parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()),
                       out);
  };
  feed("Timestamp,Name\n1,a\n2,partial");
  ASSERT_EQ(out.size(), 1u);
  parser->Reset({100, 7, 3});  // elsewhere: the map stays, the open row goes
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{100, 7, 3}));
  EXPECT_TRUE(parser->IsReady());
  feed("\n3,b\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(TupleAt(out, 1), 0), "b");

  parser->Reset({});
  EXPECT_FALSE(parser->IsReady());
  EXPECT_EQ(parser->GetState(), 0);
  feed("Timestamp,Count\n4,9\n");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Text(TupleAt(out, 2), 0), "<null>");
  EXPECT_EQ(Text(TupleAt(out, 2), 1), "9");
}

TEST_F(CsvParserTest, SecondOpenUsesOnlyTheNewSettings) {
  Ptr<MessageStreamParser> parser = Open({{"TitleRow", "false"}});
  MessageList out;
  parser->ParseBytes(reinterpret_cast<const unsigned char*>("1,half"), 6, out);
  Ptr<CpxTupleDescriptor> other = qz_tuple_test::MakeDescriptor({{"Only", qz::QZ_TYPE_LONG}});
  parser->Open({{"TimestampColumn", "false"}, {"TitleRow", "false"}}, PtrView<const qz::ControlMessage>(other.Get()),
               {});
  EXPECT_EQ(parser->GetStatus().m_offset, 0u);
  parser->ParseBytes(reinterpret_cast<const unsigned char*>("99\n"), 3, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(TupleAt(out, 0).GetFieldsNumber(), 1u);
  EXPECT_EQ(Text(TupleAt(out, 0), 0), "99");
}

TEST_F(CsvParserTest, OpenFailures) {
  Ptr<Message> heartbeat(new qz::ControlMessage_Heartbeat(int64_t{1}));
  const struct {
    const char* name;
    Options options;
    PtrView<const qz::ControlMessage> descriptor;
    const char* failure;
  } cases[] = {
      {"NoDescriptor", {{"Parser_Source", "s.csv"}}, {}, "No message descriptor for '{filename}'"},
      {"BadBoolean",
       {{"TitleRow", "sometimes"}},
       PtrView<const qz::ControlMessage>(m_descriptor.Get()),
       "Error reading parser parameter. Name {name}, Value {value}, Reason {reason}."},
      {"BadEscape",
       {{"QuoteChars", "\\q"}},
       PtrView<const qz::ControlMessage>(m_descriptor.Get()),
       "Invalid escape sequence '{Backslash}{ch}' in '{str}'"},
  };
  for (const auto& c : cases) {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
    qz::ExceptionType e;
    EXPECT_EQ(FailureText([&] { parser->Open(c.options, c.descriptor, {}); }, &e), c.failure) << c.name;
    EXPECT_FALSE(parser->IsReady()) << c.name;
    EXPECT_EQ(parser->GetState(), 0) << c.name;
  }

  // A control message that is not a tuple descriptor.
  auto* testDescriptor = new qz_msg_test::TestDescriptor(1);
  Ptr<Message> holder(testDescriptor);
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
  qz::ExceptionType e;
  EXPECT_EQ(FailureText(
                [&] {
                  parser->Open({{"Parser_Source", "s.csv"}}, PtrView<const qz::ControlMessage>(testDescriptor), {});
                },
                &e),
            "ControlMessage not a message descriptor for '{filename}'");
  EXPECT_EQ(ValueOf(e, "filename"), "s.csv");
}

TEST_F(CsvParserTest, RowBeyondTheMaximumMessageSizeIsDropped) {
  const unsigned int saved = Message::GetMaxMessageSize();
  Message::SetMaxMessageSize(16);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  const std::string longCell(40, 'x');
  const MessageList out = ParseAll({{"TitleRow", "false"}, {"TimestampColumn", "false"}},
                                   "a,1,2\n" + longCell + ",2,3\nb,3,4\n0123456789,1234567,1\nc,4,5\n");
  Message::SetMaxMessageSize(saved);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Text(TupleAt(out, 1), 0), "b");
  EXPECT_EQ(Text(TupleAt(out, 2), 0), "c");
  const char* const tooLong =
      "CSV row longer than the maximum message size {maxlength} is dropped in '{file_name}' at offset "
      "{file_offset} on line {file_line}, col {file_col}";
  // The reader keeps one byte more than the limit of the long cell, never
  // the whole of it; the row is dropped rather than read with a cut value.
  EXPECT_EQ(Texts(collector),
            (std::vector<std::string>{
                "Field longer than {max_length} bytes is cut in '{file_name}' at offset {file_offset} on line "
                "{file_line}, col {file_col}",
                tooLong, tooLong}));
  const qz::LogMessage* first = Find(collector, tooLong);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qz_test::ValueOf(*first, "file_line"), "2");
  EXPECT_EQ(qz_test::ValueOf(*first, "maxlength"), "16");
}

TEST_F(CsvParserTest, StateBeforeAndAfterOpen) {
  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
  EXPECT_EQ(parser->GetState(), 0);
  EXPECT_EQ(parser->GetStatus(), MessageStreamParser::Status());
  parser->Open({{"TitleRow", "false"}}, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
  EXPECT_EQ(parser->GetState(), 1);
}

TEST_F(CsvParserTest, NumberAndTimeCellsReadAsTheirFieldsReadThem) {
  // The parser reads number cells itself; each cell must give what its
  // field's own text reader gives, and fail where that one fails.
  Ptr<CpxTupleDescriptor> descriptor = qz_tuple_test::MakeDescriptor(
      {{"Int", qz::QZ_TYPE_INTEGER}, {"Long", qz::QZ_TYPE_LONG}, {"Float", qz::QZ_TYPE_FLOAT}});
  std::vector<std::string> cells{"0",         "-17",        " +42 ",      "12L",        "2147483647",
                                       "2147483648", "1.5",        "-1.#INF00",  "1.#IND00",   "-1.#IND00",
                                       "1.#INF",     "1.#INF00x",  "1e308",      "1e309",      "-2.5e-3",
                                       ".5",         "1.",         "+",          "x",          "9223372036854775807L",
                                       "9223372036854775808", "-0", "-", "0000000000000000000012", "999999999", "1000000000",
                                       "999999999999999999", "-999999999999999999", "1000000000000000000", "٣",
                                       std::string("7\0" "9", 3), std::string("\0" "5", 2)};
  // Generated plain numbers of every length up to 24 digits (the readers
  // take eight digits at a time), a point anywhere or nowhere, a sign or
  // not, and bytes next to the digits ('/' and ':') put in.
  uint32_t random = 2024;
  auto next = [&](uint32_t below) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % below;
  };
  for (int i = 0; i < 400; ++i) {
    std::string cell = i % 3 == 0 ? "-" : "";
    const unsigned int digits = 1 + next(24);
    for (unsigned int d = 0; d < digits; ++d) cell += static_cast<char>('0' + next(10));
    if (i % 4 != 0) cell.insert(cell.size() - next(digits + 1), 1, '.');
    if (i % 9 == 0) cell[next(static_cast<uint32_t>(cell.size()))] = i % 2 == 0 ? '/' : ':';
    cells.push_back(cell);
  }
  for (unsigned int field = 0; field < 3; ++field) {
    for (const std::string& cell : cells) {
      Ptr<qz::CpxTuple_Writable> expected = qz_tuple_test::MakeTuple(descriptor, 0);
      bool refused = false;
      try {
        expected->SetFieldValue(field, cell.c_str());
      } catch (const qz::ExceptionType&) {
        refused = true;
      }
      std::string row(field, ',');
      row += "\"" + cell + "\"" + std::string(2 - field, ',') + "\n";  // quoted: never a null word
      Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
      parser->Open({{"TitleRow", "false"}, {"TimestampColumn", "false"}},
                   PtrView<const qz::ControlMessage>(descriptor.Get()), {});
      MessageList out;
      parser->ParseBytes(reinterpret_cast<const unsigned char*>(row.data()), static_cast<unsigned int>(row.size()),
                         out);
      const std::string name = "field " + std::to_string(field) + " cell '" + cell + "'";
      if (refused) {
        EXPECT_TRUE(out.empty()) << name;
        continue;
      }
      ASSERT_EQ(out.size(), 1u) << name;
      const CpxTuple& read = TupleAt(out, 0);
      for (unsigned int f = 0; f < 3; ++f) {
        EXPECT_EQ(Text(read, f), Text(*expected, f)) << name << " field " << f;
        // Bit for bit: the text of two NaNs does not tell their signs apart.
        unsigned int size = 0;
        unsigned int expectedSize = 0;
        const unsigned char* bytes = read.GetFieldValue(f, size);
        const unsigned char* expectedBytes = expected->GetFieldValue(f, expectedSize);
        ASSERT_EQ(size, expectedSize) << name << " field " << f;
        if (size != 0) {
          EXPECT_EQ(std::memcmp(bytes, expectedBytes, size), 0) << name << " field " << f;
        }
      }
    }
  }

  // Times read as counts: the timestamp column and a time field.
  const struct {
    std::string cell;
    bool read;
    int64_t value;
  } times[] = {{"77", true, 77},          {" -5 ", true, -5},  {"+12", true, 12},
               {"1700000000000000L", true, 1700000000000000}, {"5x", false, 0},
               {std::string("5\0" "9", 3), false, 0},        {std::string("\0", 1), false, 0},
               {"9223372036854775808", false, 0},
               {"-0", true, 0},       {"999999999999999999", true, 999999999999999999},
               {"-1000000000000000000", true, -1000000000000000000}, {"-", false, 0}};
  // Generated counts of 1 to 20 digits, a sign or not, one byte next to the
  // digits put in now and then: the timestamp column reads them as a time
  // field's own reader does.
  Ptr<CpxTupleDescriptor> timed = qz_tuple_test::MakeDescriptor({{"When", qz::QZ_TYPE_TIME}});
  for (int i = 0; i < 300; ++i) {
    std::string cell = i % 4 == 0 ? "-" : "";
    const unsigned int digits = 1 + next(20);
    for (unsigned int d = 0; d < digits; ++d) cell += static_cast<char>('0' + next(10));
    if (i % 7 == 0) cell[next(static_cast<uint32_t>(cell.size()))] = i % 2 == 0 ? '/' : ':';
    Ptr<qz::CpxTuple_Writable> expected = qz_tuple_test::MakeTuple(timed, 0);
    bool refused = false;
    try {
      expected->SetFieldValue(0u, cell.c_str());
    } catch (const qz::ExceptionType&) {
      refused = true;
    }
    const MessageList out = ParseAll({{"TitleRow", "false"}}, cell + ",n,1,2\n");
    ASSERT_EQ(out.size(), refused ? 0u : 1u) << cell;
    if (!refused) {
      EXPECT_EQ(TupleAt(out, 0).GetTimestamp(),
                qz::CpxTupleField_Time::GetValue(PtrView<const CpxTuple>(expected.Get()), 0))
          << cell;
    }
  }
  for (const auto& t : times) {
    for (const bool column : {true, false}) {
      const std::string quoted = "\"" + t.cell + "\"";
      const std::string row = column ? quoted + ",n,1,2\n" : "1,n,1," + quoted + "\n";
      const MessageList out = ParseAll({{"TitleRow", "false"}}, row);
      const std::string name = "'" + t.cell + (column ? "' in the timestamp column" : "' in a time field");
      ASSERT_EQ(out.size(), t.read ? 1u : 0u) << name;
      if (!t.read) continue;
      if (column) {
        EXPECT_EQ(TupleAt(out, 0).GetTimestamp(), t.value) << name;
      } else {
        EXPECT_EQ(qz::CpxTupleField_Time::GetValue(PtrView<const CpxTuple>(&TupleAt(out, 0)), 2), t.value) << name;
      }
    }
  }
}

TEST_F(CsvParserTest, ReusedRowTuplesKeepNothingOfTheirLastRow) {
  // Rows read one chunk at a time, each tuple changed by its taker and dropped
  // before the next: the parser reads the next row into the same tuple, which
  // must then equal the tuple a parser that reuses nothing reads.
  const std::vector<std::string> rows{"10,full,1,100\n",  "20,short\n",      "30,NULL,2,\n",  "40,bad,x,1\n",
                                      "50,after bad\n",  "60,,3,300,extra\n", "\"\",no time,4,4\n", "70,last,5,500\n"};
  std::string all = "Timestamp,Name,Count,When\n";
  for (const std::string& row : rows) all += row;
  const MessageList reference = ParseAll({}, all);  // every tuple kept: no reuse
  ASSERT_EQ(reference.size(), 6u);

  auto describe = [](const CpxTuple& tuple) {
    return std::to_string(tuple.GetTimestamp()) + "|" + std::to_string(int(tuple.GetTupleType())) + "|" +
           Text(tuple, 0) + "|" + Text(tuple, 1) + "|" + Text(tuple, 2);
  };
  Ptr<MessageStreamParser> parser = Open({});
  MessageList out;
  const std::string title = "Timestamp,Name,Count,When\n";
  parser->ParseBytes(reinterpret_cast<const unsigned char*>(title.data()), static_cast<unsigned int>(title.size()),
                     out);
  const Message* last = nullptr;
  size_t next = 0;
  size_t reused = 0;
  for (const std::string& row : rows) {
    parser->ParseBytes(reinterpret_cast<const unsigned char*>(row.data()), static_cast<unsigned int>(row.size()),
                       out);
    if (out.empty()) continue;  // a dropped row
    ASSERT_EQ(out.size(), 1u) << row;
    ASSERT_LT(next, reference.size()) << row;
    EXPECT_EQ(describe(TupleAt(out, 0)), describe(TupleAt(reference, next++))) << row;
    if (out[0].Get() == last) ++reused;
    last = out[0].Get();
    // What a taker may do to its tuple before it drops it.
    auto& tuple = dynamic_cast<qz::CpxTuple_Writable&>(*out[0]);
    tuple.SetTupleType(Message::TupleType_Negative);
    tuple.SetFieldValue(0, "stale");
    tuple.SetFieldValue(1, "99");
    tuple.SetFieldValue(2, "999");
    tuple.MakeThreadSafe();
    out.clear();
  }
  EXPECT_EQ(next, reference.size());
  EXPECT_GE(reused, 4u);  // the dropped tuples did come back
}

// ---- Round trip through the CSV serializer

class CsvRoundTripTest : public testing::Test {
 protected:
  CsvRoundTripTest()
      : m_descriptor(qz_tuple_test::MakeDescriptor({{"Text", qz::QZ_TYPE_STRING},
                                                    {"Int", qz::QZ_TYPE_INTEGER},
                                                    {"Float", qz::QZ_TYPE_FLOAT},
                                                    {"When", qz::QZ_TYPE_TIME},
                                                    {"Flag", qz::QZ_TYPE_BOOLEAN},
                                                    {"Span", qz::QZ_TYPE_INTERVALD2S},
                                                    {"Bytes", qz::QZ_TYPE_BLOB}})) {}

  Ptr<qz::CpxTuple_Writable> Make(int64_t timestamp, const std::vector<const char*>& texts) {
    Ptr<qz::CpxTuple_Writable> tuple = qz_tuple_test::MakeTuple(m_descriptor, timestamp);
    for (unsigned int i = 0; i < texts.size(); ++i) tuple->SetFieldValue(i, texts[i]);  // null text: null field
    return tuple;
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  qz_test::QuietStderr m_quiet;
};

TEST_F(CsvRoundTripTest, WhatTheSerializerWritesReadsBackEqual) {
  const std::vector<Ptr<qz::CpxTuple_Writable>> tuples{
      Make(1000, {"IBM", "42", "2.5", "1700000000000000", "true", "+1 02:03:04", "00FF10"}),
      Make(2000, {"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),  // empty text, all else null
      Make(3000, {"a,b \"q\" c\\d", "-7", "0", "0", "false", "-0 00:00:00.000001", ""}),
      Make(4000, {"line\r\nbreak", "1", "-1.25", "5", "1", "+0 00:00:01", "AB"}),
      Make(5000, {"  blanks  ", "2", "1e+100", "6", "0", "+3 00:00:00", "01"}),
      Make(6000, {"NULL", "3", "3", "7", "1", "+0 00:00:00", "02"}),
      Make(7000, {"^caret'quote", "4", "4", "8", "0", "+0 00:00:00", "03"}),
  };
  MessageList messages;
  for (const auto& tuple : tuples) messages.push_back(Ptr<Message>(tuple.Get()));
  messages.push_back(Ptr<Message>(new qz::ControlMessage_Heartbeat(int64_t{1})));  // writes nothing

  for (const Options& options : {Options{}, Options{{"TitleRow", "false"}}}) {
    Ptr<qz::MessageStreamSerializer> serializer = qz::MessageStreamSerializer::Get("CSV");
    ASSERT_TRUE(serializer);
    serializer->Open(options);
    Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("RAW")->GetBuffer();
    Ptr<Message>* first = messages.data();
    ASSERT_EQ(serializer->SerializeMessages(first, messages.data() + messages.size(), 0, buffer), messages.size());
    const std::string text = buffer->String(0);

    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
    parser->Open(options, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
    MessageList out;
    for (size_t cut : {size_t(0), text.size() / 3, text.size() - 1}) {
      out.clear();
      parser->Reset({});
      parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(cut), out);
      parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()) + cut,
                         static_cast<unsigned int>(text.size() - cut), out);
      parser->Flush(out);
      ASSERT_EQ(out.size(), tuples.size()) << text;
      for (size_t i = 0; i < tuples.size(); ++i) {
        const CpxTuple& read = TupleAt(out, i);
        EXPECT_EQ(read.CompareFieldsAndTimestamp(PtrView<const CpxTuple>(tuples[i].Get())), 0)
            << "tuple " << i << " in\n"
            << text;
        for (unsigned int f = 0; f < read.GetFieldsNumber(); ++f) {
          EXPECT_EQ(Text(read, f), Text(*tuples[i], f)) << "tuple " << i << " field " << f;
        }
      }
    }
  }
}

TEST_F(CsvRoundTripTest, FormattedTimestampColumnReadsBack) {
  const Options options{{"TimestampColumnFormat", "YYYY-MM-DD HH24:MI:SS.FF"}};
  Ptr<qz::MessageStreamSerializer> serializer = qz::MessageStreamSerializer::Get("CSV");
  serializer->Open(options);
  Ptr<qz::CpxTuple_Writable> tuple = Make(1700000000123456, {"x", "1"});
  Ptr<qz::NetBuffer> buffer = qz::NetBufferPool::Get("RAW")->GetBuffer();
  ASSERT_TRUE(serializer->SerializeMessage(Ptr<Message>(tuple.Get()), buffer));
  const std::string text = buffer->String(0);

  Ptr<MessageStreamParser> parser = MessageStreamParser::Get("CSV");
  parser->Open(options, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
  MessageList out;
  parser->ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), out);
  ASSERT_EQ(out.size(), 1u) << text;
  EXPECT_EQ(TupleAt(out, 0).GetTimestamp(), 1700000000123456) << text;
  EXPECT_EQ(Text(TupleAt(out, 0), 0), "x");
}

}  // namespace
