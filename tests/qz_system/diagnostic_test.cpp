#include "qz_system/qz_diagnostic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::CodeLoc;
using qz::CodeLoc_set;
using qz::Diagnostic;
using qz::DiagnosticDefinition;
using qz::DiagnosticHelper;
using qz::Ptr;
using qz::ZQL_Location;
using qz_test::Thrown;
using qz_xml_test::Texts;
using testing::ElementsAre;
using Level = qz::Diagnostic::Level;
using Values = qz::Diagnostic::Values;

const std::string kDiagNs = "http://www.velmor.com/schema/diagnostic/2004/12";

// Definitions in the compiler's style (component "ZQLC"; errors are Fatal).
struct Definitions {
  DiagnosticDefinition columnNotFound{"ZQLC", "RATE_STABILIZER_COLUMN_UNDEFINED", "2037", Level::Fatal,
                                      "OUTPUT EVERY column '{ColumnName}' not found.", ""};
  DiagnosticDefinition unusedStream{"ZQLC", "UNUSED_STREAM", "3001", Level::Warn, "Stream '{Stream}' is never read.",
                                    ""};
  DiagnosticDefinition definedHere{"ZQLC", "DEFINED_HERE", "4001", Level::Info, "'{Name}' is defined here.", ""};
  DiagnosticDefinition plainError{"ZQLC", "PLAIN_ERROR", "1001", Level::Error, "Something is wrong.", ""};
};

// Exposes the substitution for direct tests.
class DiagnosticProbe : public Diagnostic {
 public:
  static std::string Substitute(const std::string& text, const std::map<std::string, std::string>& values) {
    std::ostringstream out;
    AppendText(out, text, values);
    return out.str();
  }
};

Ptr<Diagnostic> Make(const DiagnosticDefinition& definition, const Values& pairs) {
  Ptr<Diagnostic> d(new Diagnostic(&definition));
  for (const auto& [name, value] : pairs) d->Add(name, value);
  return d;
}

TEST(DiagnosticDefinition, PlaceholderNames) {
  struct Case {
    const char* text;
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {"Name {Name} in |{braces|}", {"Name"}},
      {"{A}{A}", {"A"}},
      {"{A} and {B}", {"A", "B"}},
      {"empty {} name", {""}},
      {"|{A} escaped", {}},
      {"||{A}", {"A"}},          // an escaped "|", then a placeholder
      {"{A} then {B", {"A"}},    // unclosed: the scan stops
      {"x|", {}},
      {"no placeholders", {}},
  };
  for (const Case& c : cases) {
    DiagnosticDefinition definition("C", "N", "1", Level::Info, c.text, "");
    EXPECT_EQ(definition.GetVariables(), c.names) << c.text;
  }
}

TEST(DiagnosticDefinition, LevelsAndPrefixes) {
  struct Case {
    Level level;
    const char* name;
    const char* prefix;
  };
  const std::vector<Case> cases = {{Level::Info, "Information", ""},
                                   {Level::Warn, "Warning", "Warning: "},
                                   {Level::Error, "Error", "Error: "},
                                   {Level::Fatal, "Fatal Error", "Error: "},
                                   {Level(), "", ""}};
  for (const Case& c : cases) {
    DiagnosticDefinition definition("ZQLC", "N", "12", c.level, "t {X}", "why");
    EXPECT_EQ(c.level.GetName(), c.name);
    EXPECT_EQ(definition.GetLevelPrefix(), c.prefix) << c.name;
    EXPECT_TRUE(definition.GetLevel() == c.level);
    EXPECT_EQ(definition.GetTextForLog(), "ZQLC12:t {X}");
    EXPECT_EQ(definition.GetDescription(), "why");
  }
  EXPECT_TRUE(Level::Warn != Level::Error);
}

TEST(Diagnostic, Substitution) {
  const std::map<std::string, std::string> values = {{"A", "1"}, {"Column", "7"}, {"", "empty"}};
  struct Case {
    const char* text;
    const char* rendered;
  };
  const std::vector<Case> cases = {
      {"{A}{A}", "11"},
      {"a |{A|} b {A}", "a {A} b 1"},
      {"||", "|"},
      {"x|", "x|"},
      {"|", "|"},
      {"|x|y", "xy"},
      {"{Missing} here", "unknown Missing here"},
      {"col {Column", "col {Column"},
      {"{A} {B", "1 {B"},
      {"{}", "empty"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DiagnosticProbe::Substitute(c.text, values), c.rendered) << c.text;
}

TEST(Diagnostic, RendersTheFiveLineExample) {
  Definitions defs;
  const std::string source = "OUTPUT EVERY 5 SECONDS BY price;";
  Ptr<Diagnostic> d =
      Make(defs.columnNotFound,
           {{"ZqlName", "m1"}, {"Line", "4"}, {"Column", "7"}, {"ColumnName", "price"}, {"Hint", "x"}, {"Text", source}});
  EXPECT_EQ(d->Text(true),
            "In Module \"m1\" line 4 col 7\n"
            "ZQLC2037: Error: OUTPUT EVERY column 'price' not found.\n"
            "          Hint = \"x\"\n"
            "\"OUTPUT EVERY 5 SECONDS BY price;\"\n"
            "       ^\n");
  const std::string& converted = *d;
  EXPECT_EQ(&converted, &d->Text(false));  // the cached text, by reference
  EXPECT_STREQ(static_cast<const char*>(*d), converted.c_str());
}

TEST(Diagnostic, XmlFormIsInTheDiagnosticNamespace) {
  Definitions defs;
  EXPECT_EQ(std::string(Diagnostic::NameSpaceURI), kDiagNs);
  EXPECT_EQ(std::string(qz::GetDiagnosticNamespaceUri()), kDiagNs);
  EXPECT_EQ(Diagnostic::GetElementName(), qz::XmlQName("Diagnostic", kDiagNs, ""));
  // Every exported name is in the namespace; the attribute still goes out
  // unprefixed.
  EXPECT_EQ(Diagnostic::GetNameAttributeName(), qz::XmlQName("Name", kDiagNs, ""));
  EXPECT_EQ(Diagnostic::NameQName.GetNsUri(), kDiagNs);
  // Each thread's log stack is made with the preference loader and the managers.
  EXPECT_EQ(Diagnostic::m_log_stack.GetInitLevel(), 0);

  Ptr<Diagnostic> d = Make(defs.columnNotFound, {{"ZqlName", "m1"}, {"Line", "4"}, {"Column", "7"},
                                                 {"ColumnName", "price"}, {"Hint", "x"}, {"Text", "a < b"}});
  EXPECT_EQ(d->XmlWriteToBuffer(false, "d.xml"),
            "<Diagnostic xmlns=\"" + kDiagNs +
                "\"><Definition>ZQLC2037</Definition><Values>"
                "<Value Name=\"ZqlName\">m1</Value><Value Name=\"Line\">4</Value><Value Name=\"Column\">7</Value>"
                "<Value Name=\"ColumnName\">price</Value><Value Name=\"Hint\">x</Value>"
                "<Value Name=\"Text\">a &lt; b</Value></Values></Diagnostic>");
}

TEST(Diagnostic, XmlValuesDuplicatesSubDiagnosticsAndComment) {
  Definitions defs;
  Ptr<Diagnostic> bare(new Diagnostic(&defs.plainError));
  EXPECT_EQ(bare->XmlWriteToBuffer(false, "d.xml"),
            "<Diagnostic xmlns=\"" + kDiagNs + "\"><Definition>ZQLC1001</Definition><Values/></Diagnostic>");

  Ptr<Diagnostic> d = Make(defs.unusedStream, {{"Stream", "s1"}, {"Stream", "s2"}});
  Ptr<Diagnostic> note = Make(defs.definedHere, {{"Name", "s"}});
  Ptr<Diagnostic> inner = Make(defs.definedHere, {{"Name", "t"}});
  note->Add(inner);
  d->Add(note);
  d->SetComment("why");
  EXPECT_EQ(d->XmlWriteToBuffer(false, "d.xml"),
            "<!--why--><Diagnostic xmlns=\"" + kDiagNs +
                "\"><Definition>ZQLC3001</Definition><Values><Value Name=\"Stream\">s1</Value>"
                "<Value Name=\"Stream\">s2</Value></Values><MoreInfo><Diagnostic><Definition>ZQLC4001</Definition>"
                "<Values><Value Name=\"Name\">s</Value></Values><MoreInfo><Diagnostic><Definition>ZQLC4001"
                "</Definition><Values><Value Name=\"Name\">t</Value></Values></Diagnostic></MoreInfo></Diagnostic>"
                "</MoreInfo></Diagnostic>");
  // The later value is rendered.
  EXPECT_THAT(d->Text(true), testing::HasSubstr("Stream 's2' is never read."));
}

TEST(Diagnostic, LocationHeaderVariants) {
  Definitions defs;
  struct Case {
    Values values;
    const char* header;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"ZqlName", "p/m1"}, {"Line", "4"}, {"Column", "7"}, {"Workspace", "ws"}}, "In Module \"p/m1\" line 4 col 7 in ws"},
      {{{"Line", "4"}, {"Column", "7"}, {"Workspace", "ws"}}, " line 4 col 7 in ws"},
      {{{"Workspace", "ws"}}, " in ws"},
      {{{"Column", "2"}}, " col 2"},
  };
  for (const Case& c : cases) {
    const std::string text = Make(defs.plainError, c.values)->Text(true);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.header);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "ZQLC1001: Error: Something is wrong.\n");
  }
}

TEST(Diagnostic, AddOneValueAndAddListDiffer) {
  Definitions defs;
  Ptr<Diagnostic> single = Make(defs.unusedStream, {{"ZqlName", "m1"}, {"Stream", "a"}, {"Stream", "b"}});
  EXPECT_EQ(single->Text(true), "In Module \"m1\"\nZQLC3001: Warning: Stream 'b' is never read.\n");
  EXPECT_TRUE(single->GetExtraValues().empty());

  Ptr<Diagnostic> list(new Diagnostic(&defs.unusedStream, Values{{"ZqlName", "m1"}, {"Stream", "a"}, {"Stream", "b"}}));
  EXPECT_EQ(list->Text(true),
            "\n"
            "ZQLC3001: Warning: Stream 'a' is never read.\n"
            "          ZqlName = \"m1\"\n");
  EXPECT_EQ(list->GetValues().size(), 3u);
  EXPECT_EQ(list->FindValue("ZqlName"), "");
  EXPECT_EQ(list->FindValue("Stream"), "a");

  // A list does not replace what a single Add set.
  Ptr<Diagnostic> mixed = Make(defs.unusedStream, {{"Stream", "first"}});
  mixed->Add(Values{{"Stream", "second"}});
  EXPECT_EQ(mixed->FindValue("Stream"), "first");
  EXPECT_EQ(mixed->GetValues().size(), 2u);
}

TEST(Diagnostic, SetValuesAndClearValues) {
  Definitions defs;
  Ptr<Diagnostic> d = Make(defs.unusedStream, {{"Stream", "a"}, {"Extra", "1"}});
  d->SetValues(Values{{"Stream", "b"}, {"More", "2"}});
  EXPECT_THAT(d->GetValues(), ElementsAre(std::pair<std::string, std::string>("Stream", "b"),
                                          std::pair<std::string, std::string>("More", "2")));
  EXPECT_EQ(d->FindValue("Stream"), "a");  // the earlier definition value stays
  EXPECT_EQ(d->GetExtraValues().size(), 2u);

  const std::string rendered = d->Text(true);
  d->ClearValues();
  EXPECT_TRUE(d->GetValues().empty());
  EXPECT_TRUE(d->GetDefinitionValues().empty());
  EXPECT_TRUE(d->GetExtraValues().empty());
  EXPECT_EQ(d->Text(true), rendered);  // the rendering is kept
  d->Add("Stream", "c");
  EXPECT_EQ(d->Text(true), "\nZQLC3001: Warning: Stream 'c' is never read.\n");
}

TEST(Diagnostic, SourceLineAndCaret) {
  Definitions defs;
  struct Case {
    const char* what;
    std::string text;
    const char* column;  // nullptr: no Column value
    bool showCaret;
    std::string tail;  // what follows the prefix line
  };
  const std::vector<Case> cases = {
      {"tab at start", "\tab", "3", true, "\"        ab\"\n   ^\n"},
      {"tab mid-line", "ab\tc", "9", true, "\"ab      c\"\n         ^\n"},
      {"trailing CRs removed", "abc\r\r", "3", true, "\"abc\"\n   ^\n"},
      {"last character", "abc", "3", true, "\"abc\"\n   ^\n"},
      {"column 0", "abc", "0", true, "\"abc\"\n"},
      {"beyond the line", "abc", "4", true, "\"abc\"\n"},
      {"not a number", "abc", "x2", true, "\"abc\"\n"},
      {"caret off", "abc", "2", false, "\"abc\"\n"},
      {"no column", "abc", nullptr, true, "\"abc\"\n"},
  };
  for (const Case& c : cases) {
    Values values{{"Text", c.text}};
    if (c.column) values.emplace_back("Column", c.column);
    const std::string text = Make(defs.plainError, values)->Text(c.showCaret);
    const std::string prefixLine = "ZQLC1001: Error: Something is wrong.\n";
    ASSERT_NE(text.find(prefixLine), std::string::npos) << c.what;
    EXPECT_EQ(text.substr(text.find(prefixLine) + prefixLine.size()), c.tail) << c.what;
  }
}

TEST(Diagnostic, RenderingIsCachedUntilValuesChange) {
  Definitions defs;
  Ptr<Diagnostic> d = Make(defs.plainError, {{"Text", "abc"}, {"Column", "2"}});
  const std::string withoutCaret = d->Text(false);
  EXPECT_EQ(d->Text(true), withoutCaret);
  d->Add(Make(defs.definedHere, {{"Name", "x"}}));  // a sub-diagnostic keeps the cache
  EXPECT_EQ(d->Text(true), withoutCaret);
  d->Add("Other", "1");
  EXPECT_THAT(d->Text(true), testing::HasSubstr("  ^\n"));
  EXPECT_THAT(d->Text(true), testing::HasSubstr("'x' is defined here."));
}

TEST(Diagnostic, SubDiagnosticsRenderTheirPlaceOnly) {
  Definitions defs;
  Ptr<Diagnostic> d = Make(defs.columnNotFound, {{"ColumnName", "c"}, {"Line", "1"}, {"Column", "1"}});
  d->Add(Make(defs.definedHere, {{"Name", "a"}, {"Line", "9"}}));
  d->Add(Make(defs.definedHere, {{"Name", "b"}}));
  Ptr<Diagnostic> full = Make(defs.unusedStream, {{"ZqlName", "m2"}, {"Line", "3"}, {"Column", "5"},
                                                  {"Workspace", "ws"}, {"Stream", "s"}, {"Why", "w"}, {"Text", "q"}});
  full->Add(Make(defs.definedHere, {{"Name", "hidden"}}));
  d->Add(full);
  EXPECT_EQ(d->Text(true),
            " line 1 col 1\n"
            "ZQLC2037: Error: OUTPUT EVERY column 'c' not found.\n"
            "          line 9: 'a' is defined here.\n"
            "          'b' is defined here.\n"
            "          \"m2\", line 3, column 5: Warning: Stream 's' is never read.\n"
            "          Why = \"w\"\n");
}

TEST(Diagnostic, CopyAndAssignment) {
  Definitions defs;
  Ptr<Diagnostic> original = Make(defs.unusedStream, {{"Stream", "s"}, {"Extra", "e"}});
  Ptr<Diagnostic> note = Make(defs.definedHere, {{"Name", "n"}});
  original->Add(note);
  original->SetComment("c");
  original->SetSourceFileUri("file.xml");
  original->SetLineColCheck(true);

  Ptr<Diagnostic> copy(new Diagnostic(*original));
  EXPECT_EQ(copy->GetComment(), "");
  EXPECT_EQ(copy->GetSourceFileUri(), "");
  EXPECT_EQ(copy->GetDefinition(), &defs.unusedStream);
  ASSERT_EQ(copy->GetSubDiagnostics().size(), 1u);
  EXPECT_EQ(copy->GetSubDiagnostics()[0].Get(), note.Get());  // shared, not cloned
  EXPECT_TRUE(copy->SetLineColCheck(false));
  EXPECT_EQ(copy->Text(true), original->Text(true));

  Ptr<Diagnostic> target(new Diagnostic());
  target->SetComment("kept");
  *target = *original;
  EXPECT_EQ(target->GetComment(), "kept");
  EXPECT_EQ(target->GetValues(), original->GetValues());
  EXPECT_EQ(target->GetExtraValues(), original->GetExtraValues());
  EXPECT_TRUE(target->HasSubDiagnostics());
  EXPECT_EQ(target->GetSubDiagnostics()[0].Get(), note.Get());
}

TEST(Diagnostic, WithoutDefinitionOnlyAssignmentWorks) {
  Ptr<Diagnostic> d(new Diagnostic());
  EXPECT_FALSE(d->SetLineColCheck(true));
  for (auto call : std::vector<std::function<void()>>{[&] { d->Text(true); }, [&] { d->Add("A", "1"); },
                                                       [&] { d->Add(Values{{"A", "1"}}); },
                                                       [&] { d->XmlWriteToBuffer(false, "d.xml"); }}) {
    EXPECT_THAT(Texts(Thrown(call)), ElementsAre("The diagnostic has no definition"));
  }
}

// ---- Logs and helpers

// One report through a helper, delivered to the current log.
void Report(const DiagnosticDefinition& definition, const Values& values) {
  for (DiagnosticHelper d(&definition, true); d.first(); d.next()) {
    for (const auto& [name, value] : values) d[name] = value;
  }
}

TEST(DiagnosticLog, CountsStoresAndStopsAtTheFatal) {
  Definitions defs;
  std::string text;
  qz::DiagnosticLog<std::string> log(text, true);
  Diagnostic::LogHelper scope(&log);
  for (const char* stream : {"a", "b", "c"}) Report(defs.unusedStream, {{"Stream", stream}});
  Report(defs.definedHere, {{"Name", "a"}});
  EXPECT_EQ(log.GetWarnCount(), 3u);
  EXPECT_EQ(log.GetErrorCount(), 0u);

  qz::ExceptionType e = Thrown([&] {
    Report(defs.columnNotFound, {{"ColumnName", "price"}, {"Column", "2"}, {"Text", "xyz"}});
    ADD_FAILURE() << "the fatal diagnostic did not stop the work";
  });
  EXPECT_STREQ(e.what(), "Fatal Diagnostic");
  EXPECT_EQ(log.GetWarnCount(), 3u);
  EXPECT_EQ(log.GetErrorCount(), 1u);
  EXPECT_EQ(text,
            "\nZQLC3001: Warning: Stream 'a' is never read.\n\n"
            "\nZQLC3001: Warning: Stream 'b' is never read.\n\n"
            "\nZQLC3001: Warning: Stream 'c' is never read.\n\n"
            "\nZQLC4001: 'a' is defined here.\n\n"
            " col 2\nZQLC2037: Error: OUTPUT EVERY column 'price' not found.\n\"xyz\"\n  ^\n\n");

  // An error-level definition is counted but does not stop the work.
  Report(defs.plainError, {});
  EXPECT_EQ(log.GetErrorCount(), 2u);

  log.Clear();
  EXPECT_EQ(text, "");
  EXPECT_EQ(log.GetWarnCount() + log.GetErrorCount(), 0u);
}

TEST(DiagnosticLog, NestedHelpersRouteToTheInnermostLog) {
  Definitions defs;
  std::string outerText, innerText;
  qz::DiagnosticLog<std::string> outer(outerText);
  Diagnostic::LogHelper outerScope(&outer);
  {
    qz::DiagnosticLog<std::string> inner(innerText);
    Diagnostic::LogHelper innerScope(&inner);
    Report(defs.unusedStream, {{"Stream", "in"}});
    EXPECT_EQ(inner.GetWarnCount(), 1u);
    EXPECT_EQ(outer.GetWarnCount(), 0u);
  }
  Report(defs.unusedStream, {{"Stream", "out"}});
  EXPECT_EQ(outer.GetWarnCount(), 1u);
  EXPECT_THAT(innerText, testing::HasSubstr("'in'"));
  EXPECT_THAT(outerText, testing::HasSubstr("'out'"));
  EXPECT_THAT(outerText, testing::Not(testing::HasSubstr("'in'")));
}

TEST(DiagnosticLog, EachThreadHasItsOwnStack) {
  Definitions defs;
  std::string mainText, workerText;
  qz::DiagnosticLog<std::string> mainLog(mainText);
  Diagnostic::LogHelper scope(&mainLog);
  std::thread worker([&] {
    qz::DiagnosticLog<std::string> workerLog(workerText);
    Diagnostic::LogHelper workerScope(&workerLog);
    Report(defs.unusedStream, {{"Stream", "w"}});
  });
  worker.join();
  EXPECT_THAT(workerText, testing::HasSubstr("'w'"));
  EXPECT_EQ(mainLog.GetWarnCount(), 0u);
  // A thread without a log of its own has nowhere to report.
  std::string failure;
  std::thread lonely([&] { failure = qz_test::FailureOf([&] { Report(defs.unusedStream, {{"Stream", "x"}}); }); });
  lonely.join();
  EXPECT_THAT(failure, testing::HasSubstr("There is no diagnostic log on this thread"));
}

TEST(DiagnosticLog, NotesAttachedToAnotherReport) {
  Definitions defs;
  std::string text;
  qz::DiagnosticLog<std::string> log(text);
  Diagnostic::LogHelper scope(&log);
  for (DiagnosticHelper d(&defs.unusedStream, true); d.first(); d.next()) {
    d["Stream"] = "s";
    for (DiagnosticHelper note(&defs.definedHere, false); note.first(); note.next()) {
      note["Name"] = "s";
      note["Line"] = "2";
      d.Add(note.Get());
    }
    EXPECT_EQ(text, "") << "a note built without add-to-log is not delivered";
  }
  EXPECT_EQ(text, "\nZQLC3001: Warning: Stream 's' is never read.\n          line 2: 's' is defined here.\n\n");
  EXPECT_EQ(log.GetWarnCount(), 1u);
}

TEST(DiagnosticLog, ABodyThatThrowsDeliversNothing) {
  Definitions defs;
  std::string text;
  qz::DiagnosticLog<std::string> log(text);
  Diagnostic::LogHelper scope(&log);
  EXPECT_THROW(
      {
        for (DiagnosticHelper d(&defs.unusedStream, true); d.first(); d.next()) {
          d["Stream"] = "s";
          throw qz::ExceptionType("body failed");
        }
      },
      qz::ExceptionType);
  EXPECT_EQ(text, "");
  EXPECT_EQ(log.GetWarnCount(), 0u);
}

TEST(DiagnosticLog, StreamTargetAndCaretFlag) {
  Definitions defs;
  std::ostringstream stream;
  qz::DiagnosticLog<std::ostream> log(stream, false);
  Diagnostic::LogHelper scope(&log);
  Report(defs.plainError, {{"Text", "abc"}, {"Column", "2"}});
  EXPECT_EQ(stream.str(), " col 2\nZQLC1001: Error: Something is wrong.\n\"abc\"\n\n");
  log.Clear();
  EXPECT_EQ(static_cast<long>(stream.tellp()), 0);
  EXPECT_EQ(log.GetErrorCount(), 0u);
  Report(defs.definedHere, {{"Name", "n"}});
  const std::string rewritten = "\nZQLC4001: 'n' is defined here.\n\n";
  EXPECT_EQ(stream.str().substr(0, rewritten.size()), rewritten);
}

TEST(DiagnosticLog, WriteToLogAndCopies) {
  Definitions defs;
  std::string text;
  qz::DiagnosticLog<std::string> log(text);
  Diagnostic::LogHelper scope(&log);
  Ptr<Diagnostic> d = Make(defs.unusedStream, {{"Stream", "s"}});
  d->WriteToLog();
  log.Add(Ptr<const Diagnostic>(d.Get()));
  log.Add(d);
  EXPECT_EQ(log.GetWarnCount(), 3u);
  EXPECT_TRUE(d->IsRefCountOne());

  qz::DiagnosticLog<std::string> copy(log);
  EXPECT_EQ(copy.GetWarnCount(), 3u);
}

TEST(DiagnosticHelper, LocationValues) {
  Definitions defs;
  struct Case {
    const char* what;
    CodeLoc location;
    Values expected;
  };
  const std::vector<Case> cases = {
      {"all", CodeLoc(4, 7, 3, 2, 1, "p/m1", "ws", "/os"),
       {{"ZqlName", "p/m1"}, {"Workspace", "ws"}, {"Line", "4"}, {"Column", "7"}}},
      {"column 0", CodeLoc(12, 0, 0, 0, 1, "m", "ws", ""), {{"ZqlName", "m"}, {"Workspace", "ws"}}},
      {"no path", CodeLoc(1, 2, 0, 0, 1, "", "ws", "/os"), {{"Workspace", "ws"}, {"Line", "1"}, {"Column", "2"}}},
      {"empty", CodeLoc(), {}},
  };
  for (const Case& c : cases) {
    DiagnosticHelper helper(&defs.plainError, false);
    helper.AddLocationInfo(c.location);
    EXPECT_EQ(helper.Get()->GetValues(), c.expected) << c.what;
  }

  DiagnosticHelper fromSet(&defs.plainError, false);
  fromSet.AddLocationInfo(CodeLoc_set());
  EXPECT_TRUE(fromSet.Get()->GetValues().empty());
  CodeLoc_set set;
  set.Insert(CodeLoc(0, 0, 0, 0, 1, "a", "ws", ""));
  set.Insert(CodeLoc(5, 6, 0, 0, 1, "b", "ws", ""));
  fromSet.AddLocationInfo(set);
  EXPECT_EQ(fromSet.FindValue("ZqlName"), "b");
  EXPECT_EQ(fromSet.FindValue("Line"), "5");

  DiagnosticHelper checked(&defs.plainError, false);
  EXPECT_TRUE(checked.SetLineColCheck(false));
  EXPECT_FALSE(checked.SetLineColCheck(true));
}

// ---- The location line parser

TEST(ZqlLocation, ReadsBackRenderedHeaders) {
  Definitions defs;
  struct Case {
    Values values;
    const char* subType;
    const char* subTypeName;
    const char* line;
    const char* col;
    const char* workspace;
  };
  const std::vector<Case> cases = {
      {{{"ZqlName", "p/m1"}, {"Line", "4"}, {"Column", "7"}, {"Workspace", "my ws"}}, "Module", "p/m1", "4", "7",
       "my ws"},
      {{{"Line", "12"}, {"Column", "3"}, {"Workspace", "ws"}}, "", "", "12", "3", "ws"},
      {{{"ZqlName", "m"}, {"Line", "2"}}, "Module", "m", "2", "", ""},
  };
  for (const Case& c : cases) {
    const std::string rendered = Make(defs.columnNotFound, c.values)->Text(true);
    Ptr<ZQL_Location> location(new ZQL_Location(rendered));
    EXPECT_EQ(location->getsubType(), c.subType) << rendered;
    EXPECT_EQ(location->getsubTypeName(), c.subTypeName) << rendered;
    EXPECT_EQ(location->getLine(), c.line) << rendered;
    EXPECT_EQ(location->getCol(), c.col) << rendered;
    EXPECT_EQ(location->getWorkspace(), c.workspace) << rendered;
  }
}

TEST(ZqlLocation, ParsesLinesByTheRules) {
  struct Case {
    std::string text;
    const char* subType;
    const char* subTypeName;
    const char* line;
    const char* col;
    const char* workspace;
  };
  const std::vector<Case> cases = {
      {"In Stream \"s1\" line 5 col 1 in w", "Stream", "s1", "5", "1", "w"},
      {"In Module NOSUCHMODULE line 3", "Module", "", "3", "", ""},
      {"line 7 col 2", "", "", "7", "2", ""},
      {"In Module", "", "", "", "", ""},
      {"In Module \"m\" line 9", "Module", "m", "9", "", ""},
      {"In Module \"unclosed line 4", "Module", "unclosed line 4", "", "", ""},
      {"In Module \"m\" line 1 col 2 in ws\nsecond line 8", "Module", "m", "1", "2", "ws"},
      // The carriage return ends the line, not the earlier line feed.
      {"In Module \"m\" line 1\ncol 3\r in ws", "Module", "m", "1\ncol", "", ""},
      {"line 1 col 2 in a\r\nb", "", "", "1", "2", "a"},
      {"  line 1", "", "", "", "", ""},  // two blanks: not near the start
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    ZQL_Location location(c.text);
    EXPECT_EQ(location.getsubType(), c.subType) << c.text;
    EXPECT_EQ(location.getsubTypeName(), c.subTypeName) << c.text;
    EXPECT_EQ(location.getLine(), c.line) << c.text;
    EXPECT_EQ(location.getCol(), c.col) << c.text;
    EXPECT_EQ(location.getWorkspace(), c.workspace) << c.text;
  }
  ZQL_Location original("In Module \"m\" line 1 col 2 in ws");
  ZQL_Location copy(original);
  EXPECT_EQ(copy.getWorkspace(), "ws");
  EXPECT_EQ(copy.getsubTypeName(), "m");
}

}  // namespace
