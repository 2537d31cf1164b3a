#include "qz_system/qz_csvio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"

namespace {

using qz::CsvParser;
using qz::CsvParser_Rows;
using qz::CsvParser_RowsWithTitle;
using qz::CsvWriterContext;
using qz::CsvWriterParameters;
using Table = std::vector<std::vector<std::string>>;

Table ToTable(const CsvParser_Rows::Rows& rows) {
  Table table;
  for (const auto& row : rows) table.emplace_back(row.begin(), row.end());
  return table;
}

// The texts (placeholders unfilled) of the collected messages.
std::vector<std::string> Texts(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> texts;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    texts.push_back(message.GetSite()->GetDefinition()->GetMessageText());
  }
  return texts;
}

// The text of the exception's first message.
std::string FirstText(const qz::ExceptionType& e) {
  auto list = e.GetMessageList();
  return list->empty() ? std::string("<none>") : list->front().GetSite()->GetDefinition()->GetMessageText();
}

std::string ValueOf(const qz::LogMessage& message, const std::string& name) {
  auto it = message.GetValues().find(name);
  return it == message.GetValues().end() ? "<missing>" : it->second.str();
}

const char* const kUnexpectedAtEnd =
    "Unexpected characters at the end of field '{field}'in '{file_name}' at offset {file_offset} on line "
    "{file_line}, col {file_col}";
const char* const kNotTerminated =
    "Quoted field '{field}' is not properly terminated in '{file_name}' at offset {file_offset} on line "
    "{file_line}, col {file_col}";
const char* const kAfterContinuation =
    "Unexpected character {ch} after line continuation in '{file_name}' at offset {file_offset} on line "
    "{file_line}, col {file_col}";
const char* const kEndAfterEscape =
    "End of parsing after escape character in '{file_name}' at offset {file_offset} on line {file_line}, col "
    "{file_col}";
const char* const kEndAfterContinuation =
    "End of parsing after line continuation in '{file_name}' at offset {file_offset} on line {file_line}, col "
    "{file_col}";
const char* const kSuppressed = "CSV parser errors were reported {count} times and will be suppressed";

// ---------------------------------------------------------------- the state machine

struct ParseCase {
  const char* name;
  std::string input;
  Table rows;
  std::vector<std::string> reports;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class CsvParseTable : public testing::TestWithParam<ParseCase> {};

// Parses whole, then again one byte per chunk: the state must survive every
// chunk boundary.
TEST_P(CsvParseTable, GivesRowsAndReports) {
  const ParseCase& c = GetParam();
  for (bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "byte by byte" : "whole");
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    CsvParser_Rows parser{CsvParser::Parameters()};
    if (bytewise) {
      for (char ch : c.input) parser.ParseChunk(&ch, 1u);
    } else {
      parser.ParseChunk(c.input.data(), static_cast<unsigned int>(c.input.size()));
    }
    parser.FlushParser();
    EXPECT_EQ(ToTable(parser.GetRows()), c.rows);
    EXPECT_EQ(Texts(collector), c.reports);
  }
}

const std::string kCut = kUnexpectedAtEnd;

INSTANTIATE_TEST_SUITE_P(
    DefaultParameters, CsvParseTable,
    testing::Values(
        ParseCase{"CrLf", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {}},
        ParseCase{"LfOnlyAndFinalNewline", "a\nb\n", {{"a"}, {"b"}}, {}},
        ParseCase{"EmptyAndBlankLinesGiveNoRow", "\r\n\r\n  \t \r\na\r\n\n", {{"a"}}, {}},
        ParseCase{"LoneCommaGivesTwoEmptyFields", ",\r\n", {{"", ""}}, {}},
        ParseCase{"TrailingCommaAtEnd", "a,", {{"a", ""}}, {}},
        ParseCase{"TrailingBlanksAfterComma", "a,  ", {{"a", ""}}, {}},
        ParseCase{"DoubleQuotedKeepsSpecials", "\"x,y\r\nz'w\",b", {{"x,y\r\nz'w", "b"}}, {}},
        ParseCase{"DoubledQuoteIsOne", "\"a\"\"b\",\"\"\"\"", {{"a\"b", "\""}}, {}},
        ParseCase{"EmptyQuoted", "\"\",''", {{"", ""}}, {}},
        ParseCase{"SingleQuoteQuotes", "'a\"b,c'", {{"a\"b,c"}}, {}},
        ParseCase{"BlanksTrimmedOutsideKeptInside", "  a b  ,\t\"c \" \t,d", {{"a b", "c ", "d"}}, {}},
        ParseCase{"QuoteAfterTrimmedBlanksOpensField", "a,   \"x,y\"  ", {{"a", "x,y"}}, {}},
        ParseCase{"QuoteInsideValueIsOrdinary", "a\"b,c'd", {{"a\"b", "c'd"}}, {}},
        ParseCase{"BackslashEscapes", "a\\,b,\\\"q,c\\\nd,\\\\", {{"a,b", "\"q", "c\nd", "\\"}}, {}},
        ParseCase{"EscapeInsideQuotes", "\"a\\\"b\"", {{"a\"b"}}, {}},
        ParseCase{"EscapedQuoteIsNotAClosingQuote", "\"ab\\\"\",x", {{"ab\"", "x"}}, {}},
        ParseCase{"TextAfterClosingQuoteDropped", "\"ab\"x y,c", {{"ab", "c"}}, {kCut, kCut}},
        ParseCase{"CaretLfContinuesField", "a^\nb,c", {{"ab", "c"}}, {}},
        ParseCase{"CaretCrLfEndsRowAtLf", "a^\r\nb,c", {{"a"}, {"b", "c"}}, {}},
        ParseCase{"CaretWithBlanksBeforeLf", "a^  \nb", {{"ab"}}, {}},
        ParseCase{"CaretThenJunk", "a^x\nb", {{"ab"}}, {kAfterContinuation}},
        ParseCase{"CaretInsideQuotesIsText", "\"a^\nb\"", {{"a^\nb"}}, {}},
        ParseCase{"UnterminatedQuote", "a,\"b,c\r\nd", {{"a", "b,c\r\nd"}}, {kNotTerminated}},
        ParseCase{"UnterminatedAfterDoubledQuote", "\"ab\"\"", {{"ab\""}}, {kNotTerminated}},
        ParseCase{"EndAfterBackslash", "a,b\\", {{"a", "b"}}, {kEndAfterEscape}},
        ParseCase{"EndAfterCaret", "a,b^", {{"a", "b"}}, {kEndAfterContinuation}},
        ParseCase{"EndAfterCaretOnEmptyLine", "a\r\n^", {{"a"}, {""}}, {kEndAfterContinuation}},
        ParseCase{"NulIsOrdinaryText", std::string("a\0b,\"c\0\"", 8), {{std::string("a\0b", 3), std::string("c\0", 2)}},
                  {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct ParamsCase {
  const char* name;
  CsvParser::Parameters params;
  std::string input;
  Table rows;
};

void PrintTo(const ParamsCase& c, std::ostream* out) { *out << c.name; }

CsvParser::Parameters NoTrim() {
  CsvParser::Parameters p;
  p.TrimWhitespaces = false;
  return p;
}

CsvParser::Parameters TabSeparated() {
  CsvParser::Parameters p;
  p.FieldDelimeterChars = "\t";
  p.WhitespaceChars = " \t";
  return p;
}

// The option-string form: key=value pairs separated by commas.
CsvParser::Parameters Options() {
  CsvParser::Parameters p;
  p.FieldDelimeterChars = "=";
  p.LineDelimeterChars = ",";
  p.WhitespaceChars = " \t\r\n";
  return p;
}

CsvParser::Parameters NoEscapeNoQuotes() {
  CsvParser::Parameters p;
  p.EscapeChars = "";
  p.QuoteChars = "";
  p.LineContinuationChars = "";
  return p;
}

class CsvParamsTable : public testing::TestWithParam<ParamsCase> {};

TEST_P(CsvParamsTable, GivesRows) {
  const ParamsCase& c = GetParam();
  CsvParser_Rows parser(c.params);
  parser.ParseString(c.input.c_str());
  EXPECT_EQ(ToTable(parser.GetRows()), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    OtherParameters, CsvParamsTable,
    testing::Values(ParamsCase{"NoTrimKeepsBlanks", NoTrim(), " a , b \n", {{" a ", " b "}}},
                    ParamsCase{"NoTrimQuoteAfterBlankIsText", NoTrim(), " \"a,b\"", {{" \"a", "b\""}}},
                    ParamsCase{"TabBothBlankAndDelimiter", TabSeparated(), "a\t\tb\t c\n\td", {{"a", "b", "c"}, {"d"}}},
                    ParamsCase{"OptionString", Options(), " Key = v1 ,\r\n other='x,y' ", {{"Key", "v1"}, {"other", "x,y"}}},
                    ParamsCase{"EmptySetsHaveNoMembers", NoEscapeNoQuotes(), "a\\b,'c'^d", {{"a\\b", "'c'^d"}}}),
    [](const testing::TestParamInfo<ParamsCase>& info) { return std::string(info.param.name); });

TEST(CsvParser, ReportsCarryPositionAndSource) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CsvParser::Parameters params;
  params.Source = "input.csv";
  CsvParser_Rows parser(params);
  parser.ParseString("a\n\"b\"x");
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  const qz::LogMessage& report = collector.GetLogMessages()->front();
  EXPECT_EQ(report.GetLevel(), qz::LogMessageLevel::Warning);
  EXPECT_EQ(ValueOf(report, "file_name"), "input.csv");
  EXPECT_EQ(ValueOf(report, "file_offset"), "5");  // the x
  EXPECT_EQ(ValueOf(report, "file_line"), "2");
  EXPECT_EQ(ValueOf(report, "file_col"), "4");  // 1 at the row start, +1 per byte
  EXPECT_EQ(ValueOf(report, "field"), "b\"");
}

TEST(CsvParser, ReportLimitSuppressesAfterTheTenth) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CsvParser_Rows parser{CsvParser::Parameters()};
  parser.ParseString("\"a\"bcdefghijklm");  // 12 unexpected characters
  std::vector<std::string> expected(9, kUnexpectedAtEnd);
  expected.push_back(kSuppressed);
  EXPECT_EQ(Texts(collector), expected);
  EXPECT_EQ(ValueOf(collector.GetLogMessages()->back(), "count"), "10");
  // The limit covers the parser's whole life, across Reset.
  parser.Reset(CsvParser::Status());
  parser.ParseString("\"a\"b");
  EXPECT_EQ(collector.GetLogMessages()->size(), 10u);
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"a"}}));
}

TEST(CsvParser, ZeroReportLimitReportsEverything) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CsvParser::Parameters params;
  params.MaxReportedErrors = 0;
  CsvParser_Rows parser(params);
  parser.ParseString("\"a\"bcdefghijklm");
  EXPECT_EQ(Texts(collector), std::vector<std::string>(12, kUnexpectedAtEnd));
}

TEST(CsvParser, StatusCountsAndResetStartsFromGivenPosition) {
  CsvParser_Rows parser{CsvParser::Parameters()};
  parser.ParseString("a,b\r\n\r\nc");
  EXPECT_EQ(parser.GetStatus().Offset, 8u);
  EXPECT_EQ(parser.GetStatus().Line, 2u);
  EXPECT_EQ(parser.GetStatus().Column, 2u);

  CsvParser::Status from;
  from.Offset = 100;
  from.Line = 7;
  from.Column = 3;
  parser.Reset(from);
  EXPECT_TRUE(parser.GetRows().empty());
  parser.ParseString("x\ny");
  EXPECT_EQ(parser.GetStatus().Offset, 103u);
  EXPECT_EQ(parser.GetStatus().Line, 9u);
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"x"}, {"y"}}));
}

TEST(CsvParser, ResetDropsAPartialField) {
  CsvParser_Rows parser{CsvParser::Parameters()};
  parser.ParseChunk("a,\"unfinished");
  parser.Reset(CsvParser::Status());
  parser.ParseString("b");
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"b"}}));
}

TEST(CsvParser, KeepsItsOwnCopyOfTheParameters) {
  CsvParser::Parameters params;
  params.Source = "first";
  CsvParser_Rows parser(params);
  params.Source = "changed";
  params.FieldDelimeterChars = ";";
  EXPECT_EQ(parser.GetParams().Source, "first");
  parser.ParseString("a;b,c");
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"a;b", "c"}}));
}

// ---------------------------------------------------------------- callbacks

class Recorder : public CsvParser {
 public:
  Recorder() : CsvParser(CsvParser::Parameters()) {}
  std::string events;
  std::string throwOnField;
  bool throwOnStart = false;
  bool throwOnEnd = false;

 protected:
  void OnStartRow() override {
    events += "[";
    if (throwOnStart) throw std::runtime_error("start");
  }
  void OnField(const char* data, unsigned int length, bool quoted) override {
    EXPECT_EQ(data[length], '\0');
    if (std::string(data, length) == throwOnField) throw std::runtime_error("field");
    events += (quoted ? "q:" : "") + std::string(data, length) + ";";
  }
  void OnEndRow() override {
    events += "]";
    if (throwOnEnd) throw qz::ExceptionType();
  }
};

TEST(CsvParserCallbacks, OrderAndQuotedFlag) {
  Recorder r;
  r.ParseString("a,'b'\n\"c\"");
  EXPECT_EQ(r.events, "[a;q:b;][q:c;]");
}

TEST(CsvParserCallbacks, FieldExceptionIsReportedAndParsingGoesOn) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  Recorder r;
  r.throwOnField = "bad";
  r.ParseString("a,bad,c\nd");
  EXPECT_EQ(r.events, "[a;c;][d;]");
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  EXPECT_EQ(Texts(collector)[0],
            "Invalid field value '{field}' in '{file_name}' at offset {file_offset} on line {file_line}, col "
            "{file_col}");
  EXPECT_EQ(ValueOf(collector.GetLogMessages()->front(), "field"), "bad");
}

TEST(CsvParserCallbacks, RowExceptionsPropagate) {
  Recorder start;
  start.throwOnStart = true;
  EXPECT_THROW(start.ParseString("a"), std::runtime_error);

  Recorder end;
  end.throwOnEnd = true;
  EXPECT_THROW(end.ParseString("a\nb"), qz::ExceptionType);
  EXPECT_EQ(end.events, "[a;]");
  // After a Reset the same object parses on.
  end.throwOnEnd = false;
  end.Reset(CsvParser::Status());
  end.ParseString("x");
  EXPECT_EQ(end.events, "[a;][x;]");
}

TEST(CsvParserCallbacks, EveryEndRowHasItsStartRow) {
  for (const char* input : {"^", "a\n^", "a,\\", "\"x", " ,", "a^\n"}) {
    Recorder r;
    r.ParseString(input);
    int depth = 0;
    for (char ch : r.events) {
      if (ch == '[') {
        EXPECT_EQ(++depth, 1) << input;
      }
      if (ch == ']') {
        EXPECT_EQ(depth--, 1) << input;
      }
    }
    EXPECT_EQ(depth, 0) << input;
  }
}

// Whatever the input, cutting it into chunks changes nothing: not the
// callbacks, not the reports, not the final position. Long runs of text cross
// the reader's internal copy windows.
TEST(CsvParser, ChunkingNeverChangesTheResult) {
  struct Run {
    std::string events;
    std::vector<std::string> reports;
    uint64_t offset = 0, line = 0, column = 0;
    bool operator==(const Run& o) const {
      return events == o.events && reports == o.reports && offset == o.offset && line == o.line &&
             column == o.column;
    }
  };
  class Events : public CsvParser {
   public:
    explicit Events(const Parameters& p) : CsvParser(p) {}
    std::string events;

   protected:
    void OnStartRow() override { events += "[" + std::to_string(GetStatus().Offset) + ":"; }
    void OnField(const char* data, unsigned int length, bool quoted) override {
      events += (quoted ? "q" : "u") + std::to_string(GetStatus().Column) + "<" + std::string(data, length) + ">";
    }
    void OnEndRow() override { events += "]"; }
  };
  auto parse = [](const CsvParser::Parameters& params, const std::string& input, std::mt19937* cut) {
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    Events parser(params);
    for (size_t at = 0; at < input.size();) {
      size_t piece = input.size() - at;
      if (cut != nullptr) piece = std::min<size_t>(piece, 1 + (*cut)() % ((*cut)() % 2 ? 3 : 300));
      parser.ParseChunk(input.data() + at, static_cast<unsigned int>(piece));
      at += piece;
    }
    parser.FlushParser();
    Run run;
    run.events = parser.events;
    run.reports = Texts(collector);
    run.offset = parser.GetStatus().Offset;
    run.line = parser.GetStatus().Line;
    run.column = parser.GetStatus().Column;
    return run;
  };
  CsvParser::Parameters defaults;
  defaults.MaxReportedErrors = 0;
  CsvParser::Parameters untrimmed = NoTrim();
  untrimmed.MaxReportedErrors = 0;
  CsvParser::Parameters tabs = TabSeparated();
  tabs.MaxReportedErrors = 0;
  CsvParser::Parameters cut = defaults;
  cut.MaxFieldLength = 40;
  const std::string alphabet = "\\^'\" \t\r\n,x";
  std::mt19937 random(7);
  qz_test::QuietStderr quiet;  // the reports are compared through the collector
  for (int round = 0; round < 100; ++round) {
    std::string input;
    const int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
      if (random() % 8 == 0) {
        input.append(random() % 5000, 'a');
      } else {
        input.push_back(alphabet[random() % alphabet.size()]);
      }
    }
    for (const CsvParser::Parameters* params : {&defaults, &untrimmed, &tabs, &cut}) {
      const Run whole = parse(*params, input, nullptr);
      ASSERT_TRUE(parse(*params, input, &random) == whole) << testing::PrintToString(input);
    }
  }
}

// ---------------------------------------------------------------- bounds

TEST(CsvParser, UnterminatedQuoteOnAStreamIsBounded) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CsvParser::Parameters params;
  params.MaxFieldLength = 1000;
  CsvParser_Rows parser(params);
  parser.ParseChunk("a,\"");
  const std::string block(4096, 'x');
  for (int i = 0; i < 256; ++i) parser.ParseChunk(block.data(), static_cast<unsigned int>(block.size()));
  // The field ends after all; the next rows are whole again.
  parser.ParseString("\",b\nc,d");
  const Table rows = ToTable(parser.GetRows());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "a");
  EXPECT_EQ(rows[0][1], std::string(1000, 'x'));
  EXPECT_EQ(rows[0][2], "b");
  EXPECT_EQ(rows[1], std::vector<std::string>({"c", "d"}));
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);  // once per field
  EXPECT_EQ(ValueOf(collector.GetLogMessages()->front(), "max_length"), "1000");
  EXPECT_EQ(parser.GetStatus().Offset, 3u + 256u * 4096u + 7u);
}

TEST(CsvParser, FieldBoundAppliesToUnquotedAndEscapedBytesAndKeepsTheClosingQuoteRule) {
  CsvParser::Parameters params;
  params.MaxFieldLength = 3;
  params.MaxReportedErrors = 0;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  CsvParser_Rows parser(params);
  parser.ParseString("abcdef,ab\\cd,\"abc\",\"abcd\"\"e\",xy");
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"abc", "abc", "abc", "abc", "xy"}}));
  EXPECT_EQ(collector.GetLogMessages()->size(), 3u);  // the fitting quoted field is not cut
  EXPECT_EQ(CsvParser::Parameters().MaxFieldLength, CsvParser::Parameters::kDefaultMaxFieldLength);
}

// ---------------------------------------------------------------- files

class CsvFiles : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz_csv_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    m_folder = name.data();
  }
  void TearDown() override {
    if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
  }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_folder;
};

TEST_F(CsvFiles, ParseFileReadsAcrossChunkBoundaries) {
  // Fields straddle the 64 KiB reads.
  std::string content;
  Table expected;
  for (int i = 0; content.size() < 200000; ++i) {
    std::string quoted = "q";
    quoted += std::to_string(i);
    quoted += ",\r\nx";
    content += std::to_string(i) + ",\"" + quoted + "\"\r\n";
    expected.push_back({std::to_string(i), quoted});
  }
  Write(Path("big.csv"), content);
  CsvParser_Rows parser{CsvParser::Parameters()};
  parser.ParseFile(Path("big.csv"));
  EXPECT_EQ(ToTable(parser.GetRows()), expected);
  EXPECT_EQ(parser.GetStatus().Offset, content.size());
}

TEST_F(CsvFiles, FileThatCannotBeOpenedOrReadIsAnError) {
  CsvParser_Rows parser{CsvParser::Parameters()};
  qz::ExceptionType missing = qz_test::Thrown([&] { parser.ParseFile(Path("missing.csv")); });
  EXPECT_EQ(qz_test::Value(missing, "Filename"), Path("missing.csv"));
  EXPECT_NE(std::string(missing.what()).find("Can not open file"), std::string::npos) << missing.what();

  qz::ExceptionType folder = qz_test::Thrown([&] { parser.ParseFile(m_folder); });
  EXPECT_NE(std::string(folder.what()).find("Can not read from file"), std::string::npos) << folder.what();
  EXPECT_TRUE(parser.GetRows().empty());

  Write(Path("empty.csv"), "");
  parser.ParseFile(Path("empty.csv"));
  EXPECT_TRUE(parser.GetRows().empty());
}

TEST_F(CsvFiles, RowsWithTitle) {
  Write(Path("t.csv"), "name,value,name\r\nx,1\r\ny,2,z\r\n");
  CsvParser_RowsWithTitle parser{CsvParser::Parameters()};
  EXPECT_EQ(parser.GetFieldByName("value", "d"), "d");  // no title row yet
  parser.ParseFile(Path("t.csv"));
  ASSERT_TRUE(parser.HasTitleRow());
  EXPECT_EQ(parser.GetTitleRow().at("value"), 1u);
  EXPECT_EQ(parser.GetTitleRow().at("name"), 2u);  // a repeated title keeps the last column
  EXPECT_EQ(ToTable(parser.GetRows()), Table({{"x", "1"}, {"y", "2", "z"}}));
  EXPECT_EQ(parser.GetFieldByName("value", "d"), "1");
  EXPECT_EQ(parser.GetFieldByName("other", "d"), "d");
  EXPECT_EQ(parser.GetFieldByName("Value", "d"), "d");  // titles are case-sensitive
  EXPECT_EQ(parser.GetFieldByName("name", "d"), "d");   // the first row has no third field
  EXPECT_EQ(parser.GetFieldByName("name", parser.GetRows()[1], "d"), "z");

  parser.Reset(CsvParser::Status());
  EXPECT_FALSE(parser.HasTitleRow());
  EXPECT_TRUE(parser.GetTitleRow().empty());
  parser.ParseString("only\r\n");
  EXPECT_TRUE(parser.HasTitleRow());
  EXPECT_TRUE(parser.GetRows().empty());
  EXPECT_EQ(parser.GetFieldByName("only", "d"), "d");
}

// ---------------------------------------------------------------- the writer

std::string WriteRow(const std::vector<std::pair<std::string, bool>>& fields) {
  std::string out;
  CsvWriterContext writer(out, CsvWriterParameters());
  writer.StartRow();
  for (const auto& [value, isNull] : fields) writer.AddField(value, isNull);
  writer.EndRow("");
  return out;
}

struct WriteCase {
  const char* name;
  std::string value;
  std::string written;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class CsvWriteTable : public testing::TestWithParam<WriteCase> {};

TEST_P(CsvWriteTable, WritesField) {
  EXPECT_EQ(WriteRow({{GetParam().value, false}}), GetParam().written + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, CsvWriteTable,
    testing::Values(WriteCase{"Plain", "abc", "abc"}, WriteCase{"InnerBlank", "a b", "a b"},
                    WriteCase{"Empty", "", "\"\""}, WriteCase{"Blanks", "  ", "\"  \""},
                    WriteCase{"EdgeBlank", " a", "\" a\""}, WriteCase{"TrailingBlank", "a ", "\"a \""},
                    WriteCase{"Tab", "a\tb", "\"a\tb\""}, WriteCase{"Comma", "x,y", "\"x,y\""},
                    WriteCase{"OneQuote", "\"", "\"\"\"\""}, WriteCase{"QuoteAtEnd", "ab\"", "\"ab\"\"\""},
                    WriteCase{"TwoQuotes", "\"\"", "\"\"\"\"\"\""}, WriteCase{"Backslash", "a\\b", "\"a\\\\b\""},
                    WriteCase{"Caret", "a^", "\"a^\""}, WriteCase{"LeadingApostrophe", "'a", "\"'a\""},
                    WriteCase{"InnerApostrophe", "a'b", "a'b"}, WriteCase{"CrLf", "a\r\nb", "\"a\r\nb\""},
                    WriteCase{"NonAscii", "\xc3\xa9", "\"\xc3\xa9\""}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(CsvWriter, RowOfMixedFields) {
  EXPECT_EQ(WriteRow({{"a", false}, {"", false}, {"ignored", true}, {"x,y", false}}), "a,\"\",,\"x,y\"\r\n");
}

TEST(CsvWriter, FieldCountMismatchIsLoggedAndWritten) {
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
  std::string out;
  CsvWriterContext writer(out, CsvWriterParameters());
  for (int fields : {2, 3, 2}) {
    writer.StartRow();
    for (int i = 0; i < fields; ++i) writer.AddField("v", false);
    writer.EndRow("out.csv");
  }
  EXPECT_EQ(out, "v,v\r\nv,v,v\r\nv,v\r\n");
  ASSERT_EQ(collector.GetLogMessages()->size(), 1u);
  const qz::LogMessage& message = collector.GetLogMessages()->front();
  EXPECT_EQ(message.GetSite()->GetDefinition()->GetMessageText(), "Invalid number of fields");
  EXPECT_EQ(message.GetLevel(), qz::LogMessageLevel::Error);
  EXPECT_EQ(ValueOf(message, "Row #"), "2");
  EXPECT_EQ(ValueOf(message, "Fields in row"), "3");
  EXPECT_EQ(ValueOf(message, "Actual field count"), "3");
  EXPECT_EQ(ValueOf(message, "Expected field count"), "2");
  EXPECT_EQ(ValueOf(message, "filename"), "out.csv");
}

TEST(CsvWriter, TitleRowAndSettings) {
  CsvWriterParameters params;
  params.TimestampColumn = false;
  params.TimestampColumnFormat = "%Y";
  std::string out = "old";
  CsvWriterContext writer(params);
  EXPECT_FALSE(writer.IsOpened());
  EXPECT_EQ(writer.GetCurrentSize(), 0u);
  writer.Open(out);
  EXPECT_TRUE(writer.HaveTitleRow());
  EXPECT_FALSE(writer.HaveTimestampColumn());
  EXPECT_EQ(writer.GetTimestampColumnFormat(), "%Y");
  writer.GetTupleTypes()->push_back(static_cast<qz::_QZ_TYPES>(5));
  writer.StartRow();
  EXPECT_FALSE(writer.HaveTitleRow());
  writer.AddField("t", false);
  writer.EndRow("");
  EXPECT_EQ(writer.GetCurrentSize(), 6u);  // the text that was there counts too
  writer.Open(out);                        // a new Open starts counting rows again
  EXPECT_TRUE(writer.HaveTitleRow());
  EXPECT_EQ(writer.GetTupleTypes()->size(), 1u);
  params.TitleRow = false;
  writer.SetParameters(params);
  EXPECT_FALSE(writer.HaveTitleRow());
  EXPECT_TRUE(writer.GetTupleTypes()->empty());
  writer.SetFilename("f.csv");
  EXPECT_EQ(writer.GetFilename(), "f.csv");
}

TEST(CsvWriter, ClosedContextRefusesRows) {
  CsvWriterContext writer;
  EXPECT_THROW(writer.StartRow(), qz::ExceptionType);
  EXPECT_THROW(writer.AddField("a", false), qz::ExceptionType);
  EXPECT_THROW(writer.EndRow(""), qz::ExceptionType);
  writer.Flush();  // nothing to flush
}

TEST(CsvWriter, StreamFailureIsAnError) {
  std::ostringstream good;
  CsvWriterContext ok(good, CsvWriterParameters());
  ok.StartRow();
  ok.AddField("abc", false);
  EXPECT_EQ(ok.GetCurrentSize(), 3u);
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  CsvWriterContext writer(broken, CsvWriterParameters());
  writer.StartRow();
  qz::ExceptionType e = qz_test::Thrown([&] { writer.AddField("a", false); });
  EXPECT_EQ(FirstText(e), "I/O error");
  EXPECT_EQ(writer.GetCurrentSize(), 0u);
}

// Counts its own destruction, to show who deletes a writer.
class CountingWriter : public qz::CsvWriter {
 public:
  explicit CountingWriter(int& deleted) : m_deleted(deleted) {}
  ~CountingWriter() override { ++m_deleted; }
  void Output(const char* data, unsigned int length) override { text.append(data, length); }
  void Flush() override { ++flushes; }
  unsigned int GetCurrentSize() override { return static_cast<unsigned int>(text.size()); }
  std::string text;
  int flushes = 0;

 private:
  int& m_deleted;
};

TEST(CsvWriter, CallersWriterIsFlushedNotDeleted) {
  int deleted = 0;
  {
    CountingWriter sink(deleted);
    {
      CsvWriterContext writer(&sink, CsvWriterParameters());
      writer.StartRow();
      writer.AddField("a", false);
      writer.EndRow("");
      CsvWriterContext copy(writer);
      CsvWriterContext assigned;
      assigned = writer;
      copy.Close();
      EXPECT_TRUE(writer.IsOpened());
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_GE(sink.flushes, 2);
    EXPECT_EQ(sink.text, "a\r\n");
  }
  EXPECT_EQ(deleted, 1);
}

TEST(CsvWriter, CopiesNeverDeleteTheOwnersWriter) {
  std::string out;
  CsvWriterContext owner(out, CsvWriterParameters());
  {
    CsvWriterContext copy(owner);
    CsvWriterContext assigned;
    assigned = owner;
    copy.Close();
  }
  // The owner's writer is still alive and writes.
  owner.StartRow();
  owner.AddField("still", false);
  owner.EndRow("");
  EXPECT_EQ(out, "still\r\n");
  // Assigning over an owning context lets its own writer go first.
  std::string other;
  CsvWriterContext second(other, CsvWriterParameters());
  second = owner;
  second.StartRow();
  second.AddField("b", false);
  EXPECT_EQ(out, "still\r\nb");
  EXPECT_EQ(other, "");
}

TEST_F(CsvFiles, FileSinkCreatesAppendsAndFails) {
  const std::string name = Path("out.csv");
  Write(name, "old\r\n");
  {
    CsvWriterContext writer(name.c_str(), CsvWriterParameters());
    writer.StartRow();
    writer.AddField("a\nb", false);
    writer.EndRow(name);
  }
  EXPECT_EQ(Read(name), "\"a\nb\"\r\n");  // emptied, written byte for byte
  {
    CsvWriterContext writer(("+" + name).c_str(), CsvWriterParameters());
    EXPECT_EQ(writer.GetCurrentSize(), 7u);
    writer.StartRow();
    writer.AddField("c", false);
    writer.EndRow(name);
  }
  EXPECT_EQ(Read(name), "\"a\nb\"\r\nc\r\n");

  const std::string bad = Path("no/such/folder.csv");
  CsvWriterContext writer;
  qz::ExceptionType e = qz_test::Thrown([&] { writer.Open(("+" + bad).c_str()); });
  EXPECT_EQ(FirstText(e), "Could not open file");
  EXPECT_EQ(qz_test::Value(e, "filename"), "+" + bad);
  EXPECT_FALSE(writer.IsOpened());
}

TEST(CsvWriter, FullDiskIsAnError) {
  std::ifstream probe("/dev/full");
  if (!probe.good()) GTEST_SKIP() << "no /dev/full";
  CsvWriterContext writer("/dev/full", CsvWriterParameters());
  // The bytes fail when they reach the device: at the write or at the flush.
  qz::ExceptionType e = qz_test::Thrown([&] {
    writer.StartRow();
    writer.AddField(std::string(1 << 16, 'x'), false);
    writer.EndRow("");
    writer.Close();
  });
  EXPECT_EQ(FirstText(e), "Error writing file");
  EXPECT_EQ(qz_test::Value(e, "filename"), "/dev/full");
}

// ---------------------------------------------------------------- round trip

// Whatever the writer writes, the reader gives back unchanged, however the
// text is cut into chunks.
TEST(CsvRoundTrip, RandomFieldsReadBackUnchanged) {
  const std::string alphabet = std::string("\\^'\" \t\r\n,ab=;") + std::string(1, '\0') + "\xc3\xff";
  std::mt19937 random(20240917);
  for (int round = 0; round < 300; ++round) {
    Table table;
    const int columns = 1 + static_cast<int>(random() % 5);
    const int rows = 1 + static_cast<int>(random() % 6);
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) {
        std::string value;
        const int length = static_cast<int>(random() % 9);
        for (int i = 0; i < length; ++i) value.push_back(alphabet[random() % alphabet.size()]);
        if (random() % 10 == 0) value = "\"\"";
        row.push_back(value);
      }
      table.push_back(row);
    }
    std::string text;
    {
      CsvWriterContext writer(text, CsvWriterParameters());
      for (const auto& row : table) {
        writer.StartRow();
        for (const auto& value : row) writer.AddField(value, false);
        writer.EndRow("");
      }
    }
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
    CsvParser_Rows parser{CsvParser::Parameters()};
    for (size_t at = 0; at < text.size();) {
      const unsigned int piece = std::min<unsigned int>(1 + random() % 7, static_cast<unsigned int>(text.size() - at));
      parser.ParseChunk(text.data() + at, piece);
      at += piece;
    }
    parser.FlushParser();
    ASSERT_EQ(ToTable(parser.GetRows()), table) << "text: " << text;
    ASSERT_TRUE(collector.GetLogMessages()->empty()) << "text: " << text;
  }
}

}  // namespace
