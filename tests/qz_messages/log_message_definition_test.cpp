#include "qz_messages/qz_log_message_definition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qz_messages/qz_messages.h"

namespace {

using qz::LogMessageDefinition;
using Part = LogMessageDefinition::MessagePart;
using Parts = std::vector<Part>;

Part Lit(const char* text) { return {text, false}; }
Part Par(const char* name) { return {name, true}; }

Parts PartsOf(const LogMessageDefinition& def) {
  return Parts(def.GetMessageParts().begin(), def.GetMessageParts().end());
}

// The parts put back together: a placeholder is its name between braces.
std::string Rejoin(const LogMessageDefinition& def) {
  std::string text;
  for (const auto& [piece, isParam] : def.GetMessageParts()) text += isParam ? "{" + piece + "}" : piece;
  return text;
}

// Builds a definition from `text`, returning what it wrote to standard error.
std::string BuildCapturingStderr(const char* text, LogMessageDefinition* out, const char* component = "QZ_T",
                                 unsigned int code = 7) {
  testing::internal::CaptureStderr();
  *out = LogMessageDefinition(component, code, "N", text, "", "", "Info");
  return testing::internal::GetCapturedStderr();
}

// ---- Placeholder parser -------------------------------------------------------

struct ParseCase {
  const char* label;
  const char* text;
  Parts parts;
  std::set<std::string> params;
  bool malformed;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class PlaceholderParser : public testing::TestWithParam<ParseCase> {};

TEST_P(PlaceholderParser, CutsTextIntoPartsAndNames) {
  const ParseCase& c = GetParam();
  LogMessageDefinition def;
  std::string err = BuildCapturingStderr(c.text, &def);

  EXPECT_EQ(PartsOf(def), c.parts);
  EXPECT_EQ(def.GetParams(), c.params);
  EXPECT_EQ(!err.empty(), c.malformed) << "stderr: " << err;
  EXPECT_EQ(def.GetMessageText(), c.text) << "the text is kept unchanged";

  // Invariants: no empty part, no two literals in a row, every name in the set
  // has a part and every parameter part is in the set.
  std::set<std::string> named;
  bool previousLiteral = false;
  for (const auto& [piece, isParam] : def.GetMessageParts()) {
    EXPECT_FALSE(piece.empty());
    EXPECT_FALSE(!isParam && previousLiteral) << "two literal parts in a row";
    previousLiteral = !isParam;
    if (isParam) {
      named.insert(piece);
      EXPECT_TRUE(def.HasParam(piece)) << piece;
    }
  }
  EXPECT_EQ(named, def.GetParams());
  if (!c.malformed) {
    EXPECT_EQ(Rejoin(def), c.text);
  }
}

const ParseCase kParseCases[] = {
    {"OnePlaceholder", "Aborting: '{Reason}'.", {Lit("Aborting: '"), Par("Reason"), Lit("'.")}, {"Reason"}, false},
    {"NoBraces", "Protocol is not defined.", {Lit("Protocol is not defined.")}, {}, false},
    {"Empty", "", {}, {}, false},
    {"TwoPlaceholders",
     "Can not reallocate memory block of size {OldSize} bytes to size {NewSize} bytes.",
     {Lit("Can not reallocate memory block of size "), Par("OldSize"), Lit(" bytes to size "), Par("NewSize"),
      Lit(" bytes.")},
     {"OldSize", "NewSize"},
     false},
    {"AdjacentPlaceholders", "{A}{B}", {Par("A"), Par("B")}, {"A", "B"}, false},
    {"PlaceholderAtStartAndEnd", "{A} x {B}", {Par("A"), Lit(" x "), Par("B")}, {"A", "B"}, false},
    {"EscapedBracesStayInLiteral",
     "Test: '{Value1}', '{Value2}' and escaped \\{Value1\\}.",
     {Lit("Test: '"), Par("Value1"), Lit("', '"), Par("Value2"), Lit("' and escaped \\{Value1\\}.")},
     {"Value1", "Value2"},
     false},
    {"EscapeAtTextStart", "\\{x}", {Lit("\\{x}")}, {}, false},
    {"EscapedThenPlaceholder", "\\{A}{B}", {Lit("\\{A}"), Par("B")}, {"B"}, false},
    {"DoubleBackslashStillEscapes", "a\\\\{x}b", {Lit("a\\\\{x}b")}, {}, false},
    {"EscapedEmptyBracesAreText", "a\\{}", {Lit("a\\{}")}, {}, false},
    {"ClosingBracesAreText", "a}b\\} c", {Lit("a}b\\} c")}, {}, false},
    {"RepeatedName", "{N} and {N}", {Par("N"), Lit(" and "), Par("N")}, {"N"}, false},
    {"NameWithBlank", "x {a name} y", {Lit("x "), Par("a name"), Lit(" y")}, {"a name"}, false},
    {"NoNesting", "{a{b}c}", {Par("a{b"), Lit("c}")}, {"a{b"}, false},
    {"NameWithBackslash", "{a\\b}", {Par("a\\b")}, {"a\\b"}, false},
    {"CaseDistinctNames", "{Name}{name}", {Par("Name"), Par("name")}, {"Name", "name"}, false},
    {"Unclosed", "before {unclosed", {Lit("before ")}, {}, true},
    {"UnclosedAtEnd", "trailing {", {Lit("trailing ")}, {}, true},
    {"OnlyEmptyBraces", "{}", {}, {}, true},
    {"GoodThenEmpty", "{A} then {} and {B}", {Par("A"), Lit(" then ")}, {"A"}, true},
    {"EscapedLiteralBeforeFault", "{A} \\{B} {C", {Par("A"), Lit(" \\{B} ")}, {"A"}, true},
};

INSTANTIATE_TEST_SUITE_P(Texts, PlaceholderParser, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

TEST(LogMessageDefinition, MalformedTextWritesOneExactLine) {
  LogMessageDefinition def;
  // A code above the signed range shows that the line prints it unsigned.
  std::string err = BuildCapturingStderr("bad {x", &def, "QZ_SOME", 4294967295u);
  EXPECT_EQ(err, "Mailformed error message string \"bad {x\", component: \"QZ_SOME\", code: 4294967295\n");
  // Construction still completes with every value.
  EXPECT_EQ(def.GetComponent(), "QZ_SOME");
  EXPECT_EQ(def.GetName(), "N");
  EXPECT_EQ(def.GetSeverity(), "Info");
}

TEST(LogMessageDefinition, HasParamIsExactAndCaseSensitive) {
  LogMessageDefinition def("QZ_T", 1, "N", "Aborting: '{Reason}' at {Where}.", "", "", "");
  EXPECT_TRUE(def.HasParam("Reason"));
  EXPECT_TRUE(def.HasParam("Where"));
  for (const char* miss : {"reason", "REASON", "Reaso", "Reasons", "", "{Reason}", "Aborting: '"}) {
    EXPECT_FALSE(def.HasParam(miss)) << miss;
  }
}

// ---- Construction, copy, assignment, swap --------------------------------------

TEST(LogMessageDefinition, DefaultConstructedIsEmpty) {
  LogMessageDefinition def;
  EXPECT_EQ(def.GetComponent(), "");
  EXPECT_EQ(def.GetMessageCode(), 0);
  EXPECT_EQ(def.GetName(), "");
  EXPECT_EQ(def.GetMessageText(), "");
  EXPECT_EQ(def.GetDescription(), "");
  EXPECT_EQ(def.GetHelp(), "");
  EXPECT_EQ(def.GetSeverity(), "");
  EXPECT_TRUE(def.GetMessageParts().empty());
  EXPECT_TRUE(def.GetParams().empty());
}

TEST(LogMessageDefinition, KeepsAllSevenValues) {
  LogMessageDefinition def("QZ_SERVER", 3220, "EXPRESSION_COULD_NOT_WRITE", "Could not write '{value}'.",
                           "A description.", "Some help.", "default severity");
  EXPECT_EQ(def.GetComponent(), "QZ_SERVER");
  EXPECT_EQ(def.GetMessageCode(), 3220);
  EXPECT_EQ(def.GetName(), "EXPRESSION_COULD_NOT_WRITE");
  EXPECT_EQ(def.GetMessageText(), "Could not write '{value}'.");
  EXPECT_EQ(def.GetDescription(), "A description.");
  EXPECT_EQ(def.GetHelp(), "Some help.");
  EXPECT_EQ(def.GetSeverity(), "default severity");
}

TEST(LogMessageDefinition, CodeReadsBackAsSigned32Bit) {
  LogMessageDefinition def("QZ_T", 0x80000000u, "N", "", "", "", "");
  EXPECT_EQ(def.GetMessageCode(), INT32_MIN);
}

void ExpectSameRecord(const LogMessageDefinition& a, const LogMessageDefinition& b) {
  EXPECT_EQ(a.GetComponent(), b.GetComponent());
  EXPECT_EQ(a.GetMessageCode(), b.GetMessageCode());
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetMessageText(), b.GetMessageText());
  EXPECT_EQ(a.GetDescription(), b.GetDescription());
  EXPECT_EQ(a.GetHelp(), b.GetHelp());
  EXPECT_EQ(a.GetSeverity(), b.GetSeverity());
  EXPECT_EQ(PartsOf(a), PartsOf(b));
  EXPECT_EQ(a.GetParams(), b.GetParams());
}

LogMessageDefinition MakeA() { return {"QZ_A", 1, "AA", "a {X} b {Y}", "da", "ha", "Warn"}; }
LogMessageDefinition MakeB() { return {"QZ_B", 2, "BB", "{Z}!", "db", "hb", "Fatal"}; }

TEST(LogMessageDefinition, CopyDoesNotReparseOrReport) {
  LogMessageDefinition bad;
  BuildCapturingStderr("{A} {oops", &bad);
  testing::internal::CaptureStderr();
  LogMessageDefinition copy(bad);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ExpectSameRecord(copy, bad);
}

TEST(LogMessageDefinition, AssignmentCopiesEverythingAndLeavesSourceAlone) {
  LogMessageDefinition a = MakeA();
  const LogMessageDefinition b = MakeB();
  a = b;
  ExpectSameRecord(a, b);
  ExpectSameRecord(b, MakeB());
  EXPECT_FALSE(a.HasParam("X")) << "old parameters must not survive assignment";
  EXPECT_TRUE(a.HasParam("Z"));

  const LogMessageDefinition& self = a;
  a = self;  // self-assignment keeps the record
  ExpectSameRecord(a, MakeB());
}

TEST(LogMessageDefinition, SwapExchangesEveryField) {
  LogMessageDefinition a = MakeA();
  LogMessageDefinition b = MakeB();
  a.Swap(b);
  ExpectSameRecord(a, MakeB());
  ExpectSameRecord(b, MakeA());
}

// ---- The catalogue -------------------------------------------------------------

struct CatalogueEntry {
  const LogMessageDefinition& (*getter)();
  const char* getterName;
  const char* component;
  unsigned int code;
  const char* name;
  const char* severity;
  const char* text;
  const char* description;
  const char* help;
};

const CatalogueEntry kCatalogue[] = {
#define QZ_MESSAGE(component, code, name, severity, text, description, help) \
  {&QZ_##component##_##name, "QZ_" #component "_" #name, "QZ_" #component, code, #name, severity, text, description, help},
#include "qz_messages/qz_messages.def"
#undef QZ_MESSAGE
};

TEST(MessageCatalogue, GettersReturnTheirEntry) {
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.getterName);
    const LogMessageDefinition& def = e.getter();
    EXPECT_EQ(&def, &e.getter()) << "a getter returns the same record every time";
    EXPECT_EQ(def.GetComponent(), e.component);
    EXPECT_EQ(def.GetMessageCode(), static_cast<int>(e.code));
    EXPECT_EQ(def.GetName(), e.name);
    EXPECT_EQ(def.GetSeverity(), e.severity);
    EXPECT_EQ(def.GetMessageText(), e.text);
    EXPECT_EQ(def.GetDescription(), e.description);
    EXPECT_EQ(def.GetHelp(), e.help);
    EXPECT_EQ(e.getterName, def.GetComponent() + "_" + def.GetName());
  }
}

TEST(MessageCatalogue, EveryTextParsesCleanly) {
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.getterName);
    const LogMessageDefinition& def = e.getter();
    // The library's records were built at load time; building the same entry
    // again shows whether the parser has anything to complain about.
    testing::internal::CaptureStderr();
    LogMessageDefinition again(e.component, e.code, e.name, e.text, e.description, e.help, e.severity);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PartsOf(again), PartsOf(def));
    EXPECT_EQ(Rejoin(def), def.GetMessageText()) << "the parts must cover the whole text";
  }
}

TEST(MessageCatalogue, CodesAreUniqueWithinAComponent) {
  std::set<std::pair<std::string, unsigned int>> seen;
  for (const CatalogueEntry& e : kCatalogue) {
    EXPECT_TRUE(seen.emplace(e.component, e.code).second) << e.getterName;
  }
}

TEST(MessageCatalogue, TestEntry) {
  const LogMessageDefinition& def = QZ_GENERIC_TEST();
  EXPECT_EQ(def.GetComponent(), "QZ_GENERIC");
  EXPECT_EQ(def.GetMessageCode(), 9999);
  EXPECT_EQ(def.GetName(), "TEST");
  EXPECT_EQ(def.GetSeverity(), "default severity");
  EXPECT_EQ(def.GetMessageText(), "Test: '{Value1}', '{Value2}' and escaped \\{Value1\\}.");
  EXPECT_EQ(PartsOf(def), (Parts{Lit("Test: '"), Par("Value1"), Lit("', '"), Par("Value2"),
                                 Lit("' and escaped \\{Value1\\}.")}));
  EXPECT_EQ(def.GetParams(), (std::set<std::string>{"Value1", "Value2"}));
}

TEST(MessageCatalogue, EntriesWithSeveralPlaceholders) {
  const LogMessageDefinition& limit = QZ_GENERIC_MEMORY_LIMIT_REACHED();
  EXPECT_EQ(limit.GetMessageCode(), 1005);
  EXPECT_EQ(limit.GetHelp(), "Please contact Velmor.");
  EXPECT_EQ(limit.GetParams(), (std::set<std::string>{"Size", "Limit", "CurrentSize"}));

  const LogMessageDefinition& move = QZ_GENERIC_CANT_MOVE_FILE();
  EXPECT_EQ(move.GetMessageCode(), 1113);
  std::vector<std::string> order;
  for (const auto& [piece, isParam] : move.GetMessageParts())
    if (isParam) order.push_back(piece);
  EXPECT_EQ(order, (std::vector<std::string>{"OldFilename", "NewFilename", "Reason"}));
}

}  // namespace
