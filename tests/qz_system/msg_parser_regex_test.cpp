// The regular-expression message stream parser: lines and their ends, the
// column map, timestamps, mismatches and their reports, positions.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "message_test.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_msg_parser_regex.h"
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

const char* const kMismatch =
    "Error parsing line {line_number}:\"{line}\", regex:\"{regex}\", reason: {reason}, filename: {filename}";

std::string Text(const CpxTuple& tuple, unsigned int i) {
  return tuple.HasFieldValue(i) ? tuple.GetStringFieldValue(i) : "<null>";
}

const CpxTuple& TupleAt(const MessageList& list, size_t i) { return dynamic_cast<const CpxTuple&>(*list.at(i)); }

// "line_number|reason" of each mismatch report.
std::vector<std::string> Mismatches(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> reports;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (qz_test::TextOf(message) != kMismatch) continue;
    reports.push_back(qz_test::ValueOf(message, "line_number") + "|" + qz_test::ValueOf(message, "reason"));
  }
  return reports;
}

class RegexParserTest : public testing::Test {
 protected:
  RegexParserTest()
      : m_descriptor(qz_tuple_test::MakeDescriptor({{"Name", qz::QZ_TYPE_STRING}, {"Count", qz::QZ_TYPE_INTEGER}})) {}

  Ptr<MessageStreamParser> Open(const Options& options, PtrView<const CpxTupleDescriptor> descriptor = {}) {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("REGEX");
    EXPECT_TRUE(parser);
    Options all = options;
    all.emplace("Parser_Source", "feed.log");
    parser->Open(all, PtrView<const qz::ControlMessage>(descriptor ? descriptor.Get() : m_descriptor.Get()), {});
    return parser;
  }

  static void Feed(MessageStreamParser& parser, const std::string& text, MessageList& out) {
    parser.ParseBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), out);
  }

  MessageList ParseAll(const Options& options, const std::string& text,
                       PtrView<const CpxTupleDescriptor> descriptor = {}) {
    Ptr<MessageStreamParser> parser = Open(options, descriptor);
    MessageList out;
    Feed(*parser, text, out);
    parser->Flush(out);
    return out;
  }

  Ptr<CpxTupleDescriptor> m_descriptor;
  qz_test::QuietStderr m_quiet;
};

TEST_F(RegexParserTest, WorkedExample) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const MessageList out = ParseAll({{"RegEx", "(\\d+) (\\w+) (\\d+)"}, {"Fields", "Timestamp,Name,Count"}},
                                   "1000000 abc 42\n  no digits here \n");
  ASSERT_EQ(out.size(), 1u);
  const CpxTuple& tuple = TupleAt(out, 0);
  EXPECT_EQ(Text(tuple, 0), "abc");
  EXPECT_EQ(Text(tuple, 1), "42");
  EXPECT_EQ(tuple.GetTimestamp(), 1000000);

  ASSERT_EQ(Mismatches(collector), std::vector<std::string>{"2|line didn't match regular expression"});
  const qz::LogMessage& report = collector.GetLogMessages()->back();
  EXPECT_EQ(qz_test::ValueOf(report, "line"), "no digits here");  // trimmed
  EXPECT_EQ(qz_test::ValueOf(report, "regex"), "(\\d+) (\\w+) (\\d+)");
  EXPECT_EQ(qz_test::ValueOf(report, "filename"), "feed.log");
}

TEST_F(RegexParserTest, LineEndsAreLfCrAndCrLf) {
  const std::string text = "a 1\rb 2\nc 3\r\nd 4\n\re 5\r\r\n";
  // Lines: a, b, c, d, "", e, "" — the empty lines do not match.
  const Options options{{"RegEx", "(\\w) (\\d)"}};
  MessageAndPositionList reference;
  std::vector<std::string> expected;
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Ptr<MessageStreamParser> parser = Open(options);
    MessageAndPositionList out;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    parser->ParseBytesWithPositions(data, static_cast<unsigned int>(cut), out);
    parser->ParseBytesWithPositions(data + cut, static_cast<unsigned int>(text.size() - cut), out);
    std::vector<std::string> seen;
    for (const auto& entry : out) {
      seen.push_back(Text(dynamic_cast<const CpxTuple&>(*entry.m_message), 0) + "@" +
                     std::to_string(entry.m_status.m_offset) + ":" + std::to_string(entry.m_status.m_line));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a@3:1", "b@7:2", "c@11:3", "d@16:4", "e@21:6"})) << cut;
    EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{text.size(), 7, 0})) << cut;
  }
}

TEST_F(RegexParserTest, SevenBytesThreeLines) {
  Ptr<MessageStreamParser> parser = Open({{"RegEx", "."}});
  MessageList out;
  Feed(*parser, std::string("a\rb\nc\r\n"), out);
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{7, 3, 0}));
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(RegexParserTest, ALineNeedsItsLineEnd) {
  Ptr<MessageStreamParser> parser = Open({{"RegEx", "(\\w+)"}});
  MessageList out;
  Feed(*parser, "first\nlast", out);
  EXPECT_EQ(out.size(), 1u);
  parser->Flush(out);
  EXPECT_EQ(out.size(), 1u);
  // The flushed text is gone: the next line starts afresh.
  Feed(*parser, "next\n", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(TupleAt(out, 1), 0), "next");
}

TEST_F(RegexParserTest, ColumnsAndFields) {
  Ptr<CpxTupleDescriptor> three =
      qz_tuple_test::MakeDescriptor({{"A", qz::QZ_TYPE_STRING}, {"B", qz::QZ_TYPE_STRING}, {"C", qz::QZ_TYPE_STRING}});
  Ptr<CpxTupleDescriptor> two = qz_tuple_test::MakeDescriptor({{"A", qz::QZ_TYPE_STRING}, {"B", qz::QZ_TYPE_STRING}});
  Ptr<CpxTupleDescriptor> stampField =
      qz_tuple_test::MakeDescriptor({{"Timestamp", qz::QZ_TYPE_STRING}, {"A", qz::QZ_TYPE_STRING}});
  const struct {
    const char* name;
    Options options;
    Ptr<CpxTupleDescriptor> descriptor;
    const char* line;
    const char* fields;  // field texts joined by "|", or "" for no tuple
    int64_t timestamp;   // -1: the time of reading
    const char* reason;  // of the mismatch, or ""
  } cases[] = {
      // Only the second group takes part: it fills field 0.
      {"OnlyParticipatingColumnsCount", {{"RegEx", "(x)?(\\w+)"}}, three, "abc", "abc|<null>|<null>", -1, ""},
      {"InOrderWithoutList", {{"RegEx", "(\\w+),(\\w+)"}}, three, "p,q", "p|q|<null>", -1, ""},
      {"ListReorders", {{"RegEx", "(\\w+),(\\w+)"}, {"Fields", "B,A"}}, two, "p,q", "q|p", -1, ""},
      {"ListWithTimestamp",
       {{"RegEx", "(\\d+) (\\w+) (\\w+)"}, {"Fields", "Timestamp,A,B"}},
       two,
       "5 p q",
       "p|q",
       5,
       ""},
      // Three columns take part, the descriptor has three fields, two are set.
      {"ThirdFieldUnfilled",
       {{"RegEx", "(\\d+) (\\w+) (\\w+)"}, {"Fields", "Timestamp,A,B"}},
       three,
       "5 p q",
       "",
       0,
       ""},
      // The name marks the time: the field of that name stays unset, so two
      // taking part against two fields is a mismatch.
      {"TimestampNameAlwaysMarksTheTime",
       {{"RegEx", "(\\d+) (\\w+)"}, {"Fields", "Timestamp,A"}},
       stampField,
       "9 p",
       "",
       0,
       ""},
      {"TimestampNameWithOneField",
       {{"RegEx", "(\\d+) (\\w+)"}, {"Fields", "Timestamp,A"}},
       qz_tuple_test::MakeDescriptor({{"A", qz::QZ_TYPE_STRING}}),
       "9 p",
       "p",
       9,
       ""},
      {"MoreColumnsThanListed",
       {{"RegEx", "(\\w+),(\\w+)"}, {"Fields", "A"}},
       two,
       "p,q",
       "",
       0,
       "Got more columns than expected: Invalid parameter?"},
      {"NoGroups", {{"RegEx", "x+"}}, two, "axxb", "<null>|<null>", -1, ""},
      {"QuotedListNames", {{"RegEx", "(\\w+)"}, {"Fields", "\"B\""}}, two, "z", "<null>|z", -1, ""},
  };
  for (const auto& c : cases) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    const int64_t before = qz::QZ_Now();
    const MessageList out = ParseAll(c.options, std::string(c.line) + "\n", c.descriptor);
    if (*c.fields == '\0') {
      EXPECT_TRUE(out.empty()) << c.name;
      const std::vector<std::string> reports = Mismatches(collector);
      ASSERT_EQ(reports.size(), 1u) << c.name;
      EXPECT_EQ(reports[0], std::string("1|") + c.reason) << c.name;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.name;
    const CpxTuple& tuple = TupleAt(out, 0);
    std::string fields;
    for (unsigned int i = 0; i < tuple.GetFieldsNumber(); ++i) fields += (i ? "|" : "") + Text(tuple, i);
    EXPECT_EQ(fields, c.fields) << c.name;
    if (c.timestamp < 0) {
      EXPECT_GE(tuple.GetTimestamp(), before) << c.name;
    } else {
      EXPECT_EQ(tuple.GetTimestamp(), c.timestamp) << c.name;
    }
    EXPECT_TRUE(Mismatches(collector).empty()) << c.name;
  }
}

// A timestamp that does not read drops its line (a tuple at the epoch would
// be a wrong value), reported once with its line and offset; the lines around
// it are read.
TEST_F(RegexParserTest, BadTimestampDropsTheLineAndReportsItsPlace) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const MessageList out = ParseAll({{"RegEx", "(\\S+) (\\w+) (\\d+)"}, {"Fields", "Timestamp,Name,Count"}},
                                   "1 a 1\nsoon abc 3\n2 b 2\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(TupleAt(out, 0).GetTimestamp(), 1);
  EXPECT_EQ(TupleAt(out, 1).GetTimestamp(), 2);
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  const qz::LogMessage& report = collector.GetLogMessages()->front();
  EXPECT_EQ(qz_test::TextOf(report),
            "Incorrect timestamp specification '{Timestamp}' for format '{Format}' Filename '{Filename}'.");
  EXPECT_EQ(qz_test::ValueOf(report, "Timestamp"), "soon");
  EXPECT_EQ(qz_test::ValueOf(report, "Format"), "%lld");
  EXPECT_EQ(qz_test::ValueOf(report, "Filename"), "feed.log");
  EXPECT_EQ(qz_test::ValueOf(report, "line_number"), "2");
  EXPECT_EQ(qz_test::ValueOf(report, "file_offset"), "16");  // the line's end
}

TEST_F(RegexParserTest, RefusedValueMakesAMismatchNamingFieldAndText) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  const MessageList out = ParseAll({{"RegEx", "(\\w+) (\\w+)"}}, "abc def\n");
  EXPECT_TRUE(out.empty());
  const std::vector<std::string> reports = Mismatches(collector);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("1|Could not set field `Count' with value `def' :", 0), 0u) << reports[0];
}

TEST_F(RegexParserTest, EveryMismatchIsReportedAndLaterLinesStillRead) {
  const struct {
    const char* name;
    Options options;
    std::vector<std::string> reports;
  } cases[] = {
      {"Default", {}, {"2|line didn't match regular expression", "4|line didn't match regular expression"}},
      {"IgnoreAndLog",
       {{"IgnoreMismatch", "true"}},
       {"2|line didn't match regular expression", "4|line didn't match regular expression"}},
      {"IgnoreSilently", {{"IgnoreMismatch", "yes"}, {"LogMismatch", "off"}}, {}},
  };
  for (const auto& c : cases) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    Options options = c.options;
    options["RegEx"] = "(\\w+) (\\d+)";
    // A mismatch after a tuple of the same chunk does not end the chunk.
    const MessageList out = ParseAll(options, "a 1\n??\nb 2\n\nc 3\n");
    ASSERT_EQ(out.size(), 3u) << c.name;
    EXPECT_EQ(Text(TupleAt(out, 2), 0), "c") << c.name;
    EXPECT_EQ(Mismatches(collector), c.reports) << c.name;
  }
}

TEST_F(RegexParserTest, LineBeyondTheMaximumMessageSizeIsNotKept) {
  const unsigned int saved = Message::GetMaxMessageSize();
  Message::SetMaxMessageSize(8);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  Ptr<MessageStreamParser> parser = Open({{"RegEx", "(\\w+) (\\d+)"}});
  MessageList out;
  Feed(*parser, "a 1\nlongword", out);
  Feed(*parser, "longword 2\n", out);          // too long only once its pieces are joined
  Feed(*parser, "toolongtext 3\nb 2\n", out);  // too long within one chunk
  Message::SetMaxMessageSize(saved);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(TupleAt(out, 1), 0), "b");
  EXPECT_EQ(Mismatches(collector), (std::vector<std::string>{"2|line longer than the maximum message size 8 bytes",
                                                             "3|line longer than the maximum message size 8 bytes"}));
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{4 + 19 + 18, 4, 0}));
}

TEST_F(RegexParserTest, ResetTakesOffsetAndLine) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  Ptr<MessageStreamParser> parser = Open({{"RegEx", "(\\w+) (\\d+)"}});
  MessageAndPositionList out;
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>("partial"), 7, out);
  parser->Reset({10, 2, 99});
  EXPECT_EQ(parser->GetStatus(), (MessageStreamParser::Status{10, 2, 0}));
  parser->ParseBytesWithPositions(reinterpret_cast<const unsigned char*>("z 5\n"), 4, out);
  ASSERT_EQ(out.size(), 1u);  // the partial text was dropped
  EXPECT_EQ(Text(dynamic_cast<const CpxTuple&>(*out[0].m_message), 0), "z");
  EXPECT_EQ(out[0].m_status, (MessageStreamParser::Status{13, 3, 0}));
}

TEST_F(RegexParserTest, OpenFailures) {
  const struct {
    const char* name;
    Options options;
    bool withDescriptor;
    const char* failure;
    const char* valueName;
    const char* value;
  } cases[] = {
      {"BadExpression",
       {{"RegEx", "(ab"}},
       true,
       "Invalid Regular Expression passed: \"{regex}\", {reason}. Filename {filename}",
       "regex",
       "(ab"},
      {"NoDescriptor", {{"RegEx", "a"}}, false, "No tuple descriptor passed", "", ""},
      {"UnknownColumnName",
       {{"RegEx", "(a)(b)"}, {"Fields", "Name,Nope"}},
       true,
       "Field {field} not found. Fields: {fields}. Filename {filename}",
       "field",
       "Nope"},
      {"BadBoolean",
       {{"RegEx", "a"}, {"IgnoreMismatch", "perhaps"}},
       true,
       "Error reading parser parameter. Name {name}, Value {value}, Reason {reason}.",
       "name",
       "IgnoreMismatch"},
  };
  for (const auto& c : cases) {
    Ptr<MessageStreamParser> parser = MessageStreamParser::Get("REGEX");
    Options options = c.options;
    options["Parser_Source"] = "src";
    qz::ExceptionType e;
    EXPECT_EQ(FailureText(
                  [&] {
                    parser->Open(options,
                                 c.withDescriptor ? PtrView<const qz::ControlMessage>(m_descriptor.Get())
                                                  : PtrView<const qz::ControlMessage>(),
                                 {});
                  },
                  &e),
              c.failure)
        << c.name;
    if (*c.valueName) {
      EXPECT_EQ(ValueOf(e, c.valueName), c.value) << c.name;
    }
    EXPECT_EQ(parser->GetState(), 0) << c.name;
    // A failed Open can be repeated with good settings.
    parser->Open({{"RegEx", "(\\w+) (\\d+)"}}, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
    EXPECT_EQ(parser->GetState(), 1) << c.name;
  }
}

TEST_F(RegexParserTest, SecondOpenChangesNothing) {
  Ptr<MessageStreamParser> parser = Open({{"RegEx", "(\\w+) (\\d+)"}});
  parser->Open({{"RegEx", "(\\d+)"}}, PtrView<const qz::ControlMessage>(m_descriptor.Get()), {});
  MessageList out;
  Feed(*parser, "abc 7\n", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(TupleAt(out, 0), 1), "7");
}

}  // namespace
