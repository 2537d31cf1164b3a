#include "qz_system/cpl_cpx_uris.h"

#include <gtest/gtest.h>
#include <nss.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_net_ssl.h"
#include "qz_system/qz_preferences.h"

namespace {

using qz::CplCpxUri;
using qz_test::FailureOf;
using qz_test::QuietStderr;
using Names = CplCpxUri::StringsList;

const Names kTradesFilter = {"Trades", "Filter"};

std::string Joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += "[" + name + "]";
  return text;
}

// ---- The worked examples, written out: what each call gives, beside the text
// it must give.

struct Golden {
  const char* what;
  std::function<std::string()> call;
  const char* expected;
};

qz::CplModuleUri TradesFilter(int port) { return qz::CplModuleUri("alpha", port, "Default", kTradesFilter); }

qz::CpxModuleStreamUri PlanStream() { return qz::CpxModuleStreamUri("alpha", 700, "Default", "Trades", "Filter", "Out"); }

TEST(ObjectUriExamples, WrittenFormsMatchTheGoldenTexts) {
  const std::vector<Golden> table = {
      {"module full name", [] { return TradesFilter(700).GetFullName(); }, "Default/Trades/Filter"},
      {"module path", [] { return TradesFilter(700).GetPath(); }, "/Module/Default/Trades/Filter"},
      {"module uri", [] { return TradesFilter(700).GetCplUri(); }, "zql://alpha:700/Module/Default/Trades/Filter"},
      {"module uri, default port", [] { return TradesFilter(80).GetCplUri(); },
       "zql://alpha/Module/Default/Trades/Filter"},
      {"module uri, unset port", [] { return TradesFilter(-1).GetCplUri(); },
       "zql://alpha/Module/Default/Trades/Filter"},
      {"module uri, port 0 is set but not printed", [] { return TradesFilter(0).GetCplUri(); },
       "zql://alpha/Module/Default/Trades/Filter"},
      {"module uri, 443 is no default without SSL", [] { return TradesFilter(443).GetCplUri(); },
       "zql://alpha:443/Module/Default/Trades/Filter"},
      {"module uri, empty host", [] { return qz::CplModuleUri("", 700, "Default", kTradesFilter).GetCplUri(); },
       "zql:///Module/Default/Trades/Filter"},
      {"module name without workspace", [] { return TradesFilter(700).GetFullNameWithoutWorkspace(); },
       "/Trades/Filter"},
      {"module without modules", [] { return qz::CplModuleUri("alpha", 700, "Default", {}).GetFullName(); },
       "Default/"},
      {"project of a module", [] { return TradesFilter(700).GetProjectName(); }, "Trades"},
      {"module of a module", [] { return TradesFilter(700).GetModuleName(); }, "Filter"},

      {"stream full name", [] { return qz::CplStreamUri(TradesFilter(700), "Out").GetFullName(); },
       "Default/Trades/Filter/Out"},
      {"stream name without workspace", [] { return qz::CplStreamUri(TradesFilter(700), "Out").GetNameNoWorkspace(); },
       "Trades/Filter/Out"},
      {"stream uri", [] { return qz::CplStreamUri(TradesFilter(700), "Out").GetCplUri(); },
       "zql://alpha:700/Stream/Default/Trades/Filter/Out"},
      {"workspace stream full name", [] { return qz::CplStreamUri("alpha", 700, "Default", {}, "Out").GetFullName(); },
       "Default/Out"},
      {"workspace stream uri", [] { return qz::CplStreamUri("alpha", 700, "Default", {}, "Out").GetCplUri(); },
       "zql://alpha:700/Stream/Default/Out"},

      {"plan stream full name", [] { return PlanStream().GetFullName(); }, "Default/Trades/Filter/Out"},
      {"plan stream module name", [] { return PlanStream().GetFullModuleName(); }, "Default/Trades/Filter"},
      {"plan stream program name", [] { return PlanStream().GetFullProgramName(); }, "Default/Trades"},
      {"plan stream uri", [] { return PlanStream().GetCpxUri(); },
       "zqx://alpha:700/Stream/Default/Trades/Filter/Out"},
      {"plan stream http uri", [] { return PlanStream().GetHttpUri(); },
       "http://alpha:700/Stream/Default/Trades/Filter/Out"},
      {"plan stream's module uri", [] { return PlanStream().GetModuleUri().GetCpxUri(); },
       "zqx://alpha:700/Module/Default/Trades/Filter"},

      {"statement full name",
       [] { return qz::CplStatementUri("alpha", 700, "Default", kTradesFilter, 17).GetFullName(); },
       "Default/Trades/Filter/17"},
      {"statement uri", [] { return qz::CplStatementUri("alpha", 700, "Default", kTradesFilter, 17).GetCplUri(); },
       "zql://alpha:700/Statement/Default/Trades/Filter/17"},
      {"statement name without workspace",
       [] { return qz::CplStatementUri("alpha", 700, "Default", {}, 18446744073709551615ull).GetNameNoWorkspace(); },
       "18446744073709551615"},
      {"statement module list",
       [] { return qz::CplStatementUri("alpha", 700, "Default", kTradesFilter, 1).GetStringModuleNamesList(); },
       "Trades/Filter"},

      {"workspace uri", [] { return qz::WorkspaceUri("alpha", 700, "Default").GetZqxUri(); },
       "zqx://alpha:700/Workspace/Default"},
      {"program uri", [] { return qz::CpxProgramUri("alpha", 700, "Default", "Trades").GetCpxUri(); },
       "zqx://alpha:700/Program/Default/Trades"},
      {"plan module uri", [] { return qz::CpxModuleUri("alpha", 700, "Default", "Trades", "Filter").GetHttpUri(); },
       "http://alpha:700/Module/Default/Trades/Filter"},
      {"primitive uri",
       [] { return qz::CpxPrimitiveUri("alpha", 700, "Default", "Trades", "Filter", "Join1").GetCpxUri(); },
       "zqx://alpha:700/Primitive/Default/Trades/Filter/Join1"},
      {"primitive slot uri",
       [] { return qz::CpxPrimitiveSlotUri("alpha", 700, "Default", "Trades", "Filter", "Join1", "In0").GetCpxUri(); },
       "zqx://alpha:700/PrimitiveSlot/Default/Trades/Filter/Join1/In0"},
      {"primitive slot's primitive uri",
       [] {
         return qz::CpxPrimitiveSlotUri("alpha", 700, "Default", "Trades", "Filter", "Join1", "In0")
             .GetPrimitiveUri()
             .GetCpxUri();
       },
       "zqx://alpha:700/Primitive/Default/Trades/Filter/Join1"},
      {"status stream uri", [] { return qz::StatusStreamUri("alpha", 700, "Sys", "Load").GetCplUri(); },
       "zql://alpha:700/Status/Sys/Load"},
      {"status stream http uri", [] { return qz::StatusStreamUri("alpha", 80, "Sys", "Load").GetHttpUri(); },
       "http://alpha/Status/Sys/Load"},

      {"host and port", [] { return PlanStream().GetHostnameAndPort(); }, "alpha:700"},
      {"host and unset port", [] { return qz::CpxModuleStreamUri().GetHostnameAndPort(); }, ":-1"},
      {"default object uri", [] { return qz::CpxModuleUri().GetCpxUri(); }, "zqx:///Module///"},
  };
  for (const Golden& row : table) EXPECT_EQ(row.call(), row.expected) << row.what;
}

// Reading failures, with the exact texts that reach the caller.
TEST(ObjectUriExamples, ReadingFailuresMatchTheGoldenTexts) {
  const auto cplModule = [](const std::string& text) { qz::CplModuleUri().SetCplUri(text); };
  const auto cplStatement = [](const std::string& text) { qz::CplStatementUri().SetCplUri(text); };
  const auto planStream = [](const std::string& text) { qz::CpxModuleStreamUri().SetCpxUri(text); };
  struct Row {
    std::function<void(const std::string&)> read;
    const char* text;
    const char* expected;
  };
  const std::vector<Row> table = {
      {cplModule, "zqx://alpha/Module/Default/Trades/Filter",
       "Error Q1203: Protocol 'zqx' does not match expected protocol 'zql'."},
      {cplModule, "ZQL://alpha/Module/Default/Trades/Filter",
       "Error Q1203: Protocol 'ZQL' does not match expected protocol 'zql'."},
      {cplModule, "/Stream/Default/Trades",
       "Error Q1215: Object type 'Stream' does not match expected object type 'Module'. "
       "(Uri='/Stream/Default/Trades')"},
      {cplModule, "/Module/Default", "Error Q1217: ZQL Module has invalid or unknown name 'Default'."},
      {cplModule, "/Module", "Error Q1217: ZQL Module has invalid or unknown name ''."},
      {cplModule, "/", "Error Q1215: Object type '' does not match expected object type 'Module'. (Uri='/')"},
      {cplModule, "", "Error Q1210: Path is not defined."},
      {cplModule, "zql://alpha:/Module/Default/Trades", "Error: Invalid hostname:port format 'alpha:'"},
      {cplModule, "zql://alpha:7x/Module/Default/Trades", "Error: The value '7x' is not expected for type 'int32'"},
      {planStream, "zqx://alpha/Stream/Default/Trades/Filter",
       "Error Q1217: CPX Module Stream has invalid or unknown name 'Default/Trades/Filter'."},
      {planStream, "zqx://alpha/Stream/Default/Trades/Filter/Out/More",
       "Error Q1217: CPX Module Stream has invalid or unknown name 'Default/Trades/Filter/Out/More'."},
      {cplStatement, "/Statement", "Error: The value '' is not expected for type 'uint64'"},
      {cplStatement, "/Statement/Default/Trades/-1", "Error: The value '-1' is not expected for type 'uint64'"},
      {cplStatement, "/Statement/Default/Trades/x", "Error: The value 'x' is not expected for type 'uint64'"},
  };
  QuietStderr quiet;
  for (const Row& row : table) EXPECT_EQ(FailureOf([&] { row.read(row.text); }), row.expected) << row.text;
}

// ---- Reading URIs.

TEST(ObjectUriReading, HostPortAndNamesComeFromTheText) {
  struct Row {
    const char* text;
    const char* host;
    int port;
    const char* fullName;
  };
  // The object starts as beta:5 with other names.
  const std::vector<Row> table = {
      {"zql://alpha:700/Module/Default/Trades/Filter", "alpha", 700, "Default/Trades/Filter"},
      {"zql://alpha/Module/Default/Trades/Filter", "alpha", 80, "Default/Trades/Filter"},
      // Without a host the scheme is not compared and host and port stay.
      {"zqx:///Module/Default/Trades/Filter", "beta", 5, "Default/Trades/Filter"},
      {"/Module/Default/Trades/Filter", "beta", 5, "Default/Trades/Filter"},
      // The path is split at both separators and normalised.
      {"zql://alpha/Module/Default\\Trades\\Filter", "alpha", 80, "Default/Trades/Filter"},
      {"zql://alpha/Module/Default/./Trades/Old/../Filter//", "alpha", 80, "Default/Trades/Filter"},
      {"zql://alpha//Module/Default/Trades/Filter", "alpha", 80, "Default/Trades/Filter"},
  };
  for (const Row& row : table) {
    qz::CplModuleUri uri("beta", 5, "Other", {"X"});
    uri.SetCplUri(row.text);
    EXPECT_EQ(uri.GetHostname(), row.host) << row.text;
    EXPECT_EQ(uri.GetUriPort(), row.port) << row.text;
    EXPECT_EQ(uri.GetFullName(), row.fullName) << row.text;
  }
  qz::CplModuleUri uri;
  uri.SetCplUri("zql://alpha/Module/Default/Trades/Filter");
  EXPECT_EQ(uri.GetWorkspaceName(), "Default");
  EXPECT_EQ(Joined(uri.GetConstModuleNamesList()), "[Trades][Filter]");
}

TEST(ObjectUriReading, EveryClassReadsBackWhatItWrites) {
  using Maker = std::function<std::unique_ptr<CplCpxUri>()>;
  // Each class: an object with names, and an empty one to read into.
  const std::vector<std::pair<Maker, Maker>> makers = {
      {[] { return std::make_unique<qz::StatusStreamUri>("alpha", 700, "Sys", "Load"); },
       [] { return std::make_unique<qz::StatusStreamUri>(); }},
      {[] { return std::make_unique<qz::WorkspaceUri>("alpha", 700, "Default"); },
       [] { return std::make_unique<qz::WorkspaceUri>(); }},
      {[] { return std::make_unique<qz::CpxProgramUri>("alpha", 700, "Default", "Trades"); },
       [] { return std::make_unique<qz::CpxProgramUri>(); }},
      {[] { return std::make_unique<qz::CpxModuleUri>("alpha", 700, "Default", "Trades", "Filter"); },
       [] { return std::make_unique<qz::CpxModuleUri>(); }},
      {[] { return std::make_unique<qz::CpxModuleStreamUri>(PlanStream()); },
       [] { return std::make_unique<qz::CpxModuleStreamUri>(); }},
      {[] { return std::make_unique<qz::CpxPrimitiveUri>("alpha", 700, "Default", "Trades", "Filter", "Join1"); },
       [] { return std::make_unique<qz::CpxPrimitiveUri>(); }},
      {[] {
         return std::make_unique<qz::CpxPrimitiveSlotUri>("alpha", 700, "Default", "Trades", "Filter", "Join1", "In0");
       },
       [] { return std::make_unique<qz::CpxPrimitiveSlotUri>(); }},
      {[] { return std::make_unique<qz::CplModuleUri>(TradesFilter(700)); },
       [] { return std::make_unique<qz::CplModuleUri>(); }},
      {[] { return std::make_unique<qz::CplStreamUri>(TradesFilter(700), "Out"); },
       [] { return std::make_unique<qz::CplStreamUri>(); }},
      {[] { return std::make_unique<qz::CplStreamUri>("alpha", 700, "Default", Names{}, "Out"); },
       [] { return std::make_unique<qz::CplStreamUri>(); }},
      {[] { return std::make_unique<qz::CplStatementUri>("alpha", 700, "Default", kTradesFilter, 17); },
       [] { return std::make_unique<qz::CplStatementUri>(); }},
  };
  for (const auto& [make, makeEmpty] : makers) {
    const std::unique_ptr<CplCpxUri> written = make();
    const std::string text = written->GetUri("qz");
    const std::unique_ptr<CplCpxUri> read = makeEmpty();
    read->SetUri("qz", text.c_str());
    EXPECT_EQ(read->GetFullName(), written->GetFullName()) << text;
    EXPECT_EQ(read->GetHostnameAndPort(), "alpha:700") << text;
    EXPECT_EQ(read->GetUri("qz"), text);
  }
}

TEST(ObjectUriReading, FailuresKeepWhatTheyMust) {
  QuietStderr quiet;
  // A scheme or host failure changes nothing.
  qz::CplModuleUri module("beta", 5, "Other", {"X"});
  EXPECT_NE(FailureOf([&] { module.SetCplUri("zqx://alpha/Module/Default/Trades"); }), "no failure");
  EXPECT_NE(FailureOf([&] { module.SetHostnameAndPort("alpha:700", "zql"); }), "no failure");
  EXPECT_EQ(module.GetHostnameAndPort(), "beta:5");
  EXPECT_EQ(module.GetFullName(), "Other/X");
  // A wrong object type comes after host and port were taken.
  EXPECT_NE(FailureOf([&] { module.SetCplUri("zql://alpha:9/Stream/Default/Trades"); }), "no failure");
  EXPECT_EQ(module.GetHostnameAndPort(), "alpha:9");
  EXPECT_EQ(module.GetFullName(), "Other/X");
  // A bad name keeps what was read before the failure.
  EXPECT_NE(FailureOf([&] { module.SetFullName("Default"); }), "no failure");
  EXPECT_EQ(module.GetWorkspaceName(), "Default");
  EXPECT_TRUE(module.GetConstModuleNamesList().empty());

  qz::CplStatementUri statement("beta", 5, "Other", {"X"}, 3);
  EXPECT_NE(FailureOf([&] { statement.SetFullName("Default/Trades/x"); }), "no failure");
  EXPECT_EQ(statement.GetWorkspaceName(), "Default");
  EXPECT_TRUE(statement.GetConstModuleNamesList().empty());
  EXPECT_EQ(statement.GetStatementNumber(), 0u);

  qz::CpxModuleStreamUri stream = PlanStream();
  EXPECT_NE(FailureOf([&] { stream.SetFullName("W/P/M"); }), "no failure");
  EXPECT_EQ(stream.GetModuleName(), "M");
  EXPECT_EQ(stream.GetStreamName(), "");
}

TEST(ObjectUriReading, ErrorsCarryTheirNamedValues) {
  QuietStderr quiet;
  qz::CplModuleUri module;
  qz::ExceptionType e = qz_test::Thrown([&] { module.SetPath("/Stream/Default/Trades"); });
  EXPECT_EQ(qz_test::Value(e, "Uri"), "/Stream/Default/Trades");
  EXPECT_EQ(qz_test::Value(e, "ActualObjectType"), "Stream");
  EXPECT_EQ(qz_test::Value(e, "ExpectedObjectType"), "Module");
  e = qz_test::Thrown([&] { module.SetPath("/Module/Default"); });
  EXPECT_EQ(qz_test::Value(e, "ObjectType"), "ZQL Module");
  EXPECT_EQ(qz_test::Value(e, "ObjectName"), "Default");
  EXPECT_EQ(e.GetErrorCode(), 1217u);
  e = qz_test::Thrown([&] { module.SetHostnameAndPort("http://alpha", "zql"); });
  EXPECT_EQ(qz_test::Value(e, "ActualProtocol"), "http");
  EXPECT_EQ(qz_test::Value(e, "ExpectedProtocol"), "zql");
  EXPECT_EQ(e.GetErrorCode(), 1203u);
  // A bare host is read as a path.
  EXPECT_EQ(qz_test::Thrown([&] { module.SetHostnameAndPort("alpha:700", ""); }).GetErrorCode(), 1204u);
}

TEST(ObjectUriReading, AnEmptyExpectedSchemeAcceptsAny) {
  qz::CpxModuleUri module;
  module.SetHostnameAndPort("ftp://alpha:21", "");
  EXPECT_EQ(module.GetHostnameAndPort(), "alpha:21");
  module.SetHostnameAndPort(qz::UriParser("zqx://gamma", true), "zqx");
  EXPECT_EQ(module.GetHostnameAndPort(), "gamma:80");
}

// ---- Full names.

struct FullNameCase {
  std::function<std::unique_ptr<CplCpxUri>()> make;
  const char* text;
  const char* fullName;  // nullptr: refused
};

TEST(ObjectFullNames, ReadingAcceptsOrRefuses) {
  const auto program = [] { return std::make_unique<qz::CpxProgramUri>(); };
  const auto slot = [] { return std::make_unique<qz::CpxPrimitiveSlotUri>(); };
  const auto status = [] { return std::make_unique<qz::StatusStreamUri>(); };
  const auto workspace = [] { return std::make_unique<qz::WorkspaceUri>(); };
  const auto module = [] { return std::make_unique<qz::CplModuleUri>(); };
  const auto stream = [] { return std::make_unique<qz::CplStreamUri>(); };
  const auto statement = [] { return std::make_unique<qz::CplStatementUri>(); };
  const std::vector<FullNameCase> table = {
      {program, "ws/prog", "ws/prog"},
      {program, "ws//prog", "ws/prog"},
      {program, "/ws/prog/", "ws/prog"},
      {program, "ws/prog//", nullptr},
      {program, "ws/prog/x", nullptr},
      {program, "ws", nullptr},
      {slot, "W/P/M/J/S", "W/P/M/J/S"},
      {slot, "W/P/M/J", nullptr},
      {status, "Sys/Load", "Sys/Load"},
      {status, "Sys", nullptr},
      {workspace, "Default", "Default"},
      {workspace, "Default/", "Default"},
      {workspace, "", nullptr},
      {module, "Default/Trades", "Default/Trades"},
      {module, "Default//Trades///Filter", "Default/Trades/Filter"},
      {module, "Default", nullptr},
      {module, "Default/", nullptr},
      {module, "/Trades", nullptr},
      {stream, "Default/Out", "Default/Out"},
      {stream, "Default/Trades/Out/", "Default/Trades/Out"},
      {stream, "Default", nullptr},
      {stream, "", nullptr},
      {statement, "Default/Trades/0017", "Default/Trades/17"},
      {statement, "Default/ 17L ", "Default/17"},
      {statement, "Default/18446744073709551616", nullptr},
      {statement, "/17", nullptr},
  };
  QuietStderr quiet;
  for (const FullNameCase& row : table) {
    const std::unique_ptr<CplCpxUri> uri = row.make();
    const std::string failure = FailureOf([&] { uri->SetFullName(row.text); });
    if (row.fullName == nullptr) {
      EXPECT_NE(failure, "no failure") << uri->GetObjectType() << " " << row.text;
    } else {
      EXPECT_EQ(failure, "no failure") << row.text;
      EXPECT_EQ(uri->GetFullName(), row.fullName) << row.text;
    }
  }
}

TEST(ObjectFullNames, ChainsSplitIntoWorkspaceModulesAndLastName) {
  qz::CplStreamUri stream;
  stream.SetFullName("Default/Trades/Filter/Out");
  EXPECT_EQ(stream.GetWorkspaceName(), "Default");
  EXPECT_EQ(Joined(stream.GetConstModuleNamesList()), "[Trades][Filter]");
  EXPECT_EQ(stream.GetStreamName(), "Out");
  EXPECT_EQ(stream.GetProjectName(), "Trades");

  qz::CplStatementUri statement;
  statement.SetFullName("Default/Trades/Filter/17");
  EXPECT_EQ(statement.GetStatementNumber(), 17u);
  EXPECT_EQ(Joined(statement.GetConstModuleNamesList()), "[Trades][Filter]");
  statement.SetModuleNamesList("/A//B/");
  EXPECT_EQ(Joined(statement.GetConstModuleNamesList()), "[A][B]");
  EXPECT_EQ(statement.GetNameNoWorkspace(), "A/B/17");

  qz::CplModuleUri module("alpha", 700, "Default", {});
  EXPECT_EQ(module.GetProjectName(), "");
  EXPECT_EQ(module.GetModuleName(), "");
  module.GetModuleNamesList().push_back("Trades");
  EXPECT_EQ(module.GetFullName(), "Default/Trades");
}

TEST(ObjectFullNames, SlashInsideANameStaysInTheFullName) {
  // The full name keeps it; a URI of it would read back as other names.
  qz::CplModuleUri module("alpha", 700, "Default", {"a/b"});
  EXPECT_EQ(module.GetFullName(), "Default/a/b");
  QuietStderr quiet;
  EXPECT_NE(FailureOf([&] { module.GetCplUri(); }), "no failure");
  qz::CpxProgramUri program("alpha", 700, "Default", "a/b");
  EXPECT_EQ(program.GetFullName(), "Default/a/b");
  EXPECT_NE(FailureOf([&] { qz::CpxProgramUri().SetFullName(program.GetFullName()); }), "no failure");
}

// ---- Names that would read back as another object are not written.

TEST(ObjectUriSafety, NamesThatWouldReadBackAsAnotherObjectAreRefused) {
  struct Row {
    std::function<std::string()> write;
    const char* expected;
  };
  const std::vector<Row> table = {
      // Would read as the stream Trades of the workspace Default.
      {[] { return qz::CplStreamUri("alpha", 700, "Default", {"Trades", "Filter"}, "..").GetCplUri(); },
       "Error: Stream name 'Default/Trades/Filter/..' can not be written into a URI: its part '..' would not read back as "
       "written."},
      {[] { return qz::CplModuleUri("alpha", 700, "Default", {"Trades", "."}).GetCplUri(); },
       "Error: Module name 'Default/Trades/.' can not be written into a URI: its part '.' would not read back as written."},
      // A module name holding "\" (or a "/" with "..") slips into the next level.
      {[] { return qz::CplModuleUri("alpha", 700, "Default", {"Trades\\Filter"}).GetCplUri(); },
       "Error: Module name 'Default/Trades\\Filter' can not be written into a URI: its part 'Trades\\Filter' would not read "
       "back as written."},
      {[] { return qz::CplStreamUri("alpha", 700, "Default", {"x/.."}, "Out").GetCplUri(); },
       "Error: Stream name 'Default/x/../Out' can not be written into a URI: its part '..' would not read back as written."},
      {[] { return qz::CpxModuleStreamUri("alpha", 700, "..", "Trades", "Filter", "Out").GetCpxUri(); },
       "Error: Stream name '../Trades/Filter/Out' can not be written into a URI: its part '..' would not read back as "
       "written."},
      {[] { return qz::WorkspaceUri("alpha/Workspace/Other", 700, "Default").GetZqxUri(); },
       "Error: Host name 'alpha/Workspace/Other' can not be written into a URI: it holds a '/'."},
      // An empty name beside a "/" inside another: read back, the names shift
      // into other objects (program p, module m, stream s; program p, module
      // m, stream s; module a, stream b).
      {[] { return qz::CpxModuleStreamUri("alpha", 700, "ws", "p", "", "m/s").GetCpxUri(); },
       "Error: Stream name 'ws/p//m/s' can not be written into a URI: its part '' would not read back as written."},
      {[] { return qz::CpxModuleStreamUri("alpha", 700, "ws", "p/m", "s", "").GetCpxUri(); },
       "Error: Stream name 'ws/p/m/s/' can not be written into a URI: its part 'p/m' would not read back as written."},
      {[] { return qz::CplStreamUri("alpha", 700, "ws", {"a/b"}, "").GetCplUri(); },
       "Error: Stream name 'ws/a/b/' can not be written into a URI: its part 'a/b' would not read back as written."},
      // Alone, each no longer reads back as its object either.
      {[] { return qz::CpxModuleStreamUri("alpha", 700, "Default", "", "Filter", "Out").GetCpxUri(); },
       "Error: Stream name 'Default//Filter/Out' can not be written into a URI: its part '' would not read back as "
       "written."},
      {[] { return qz::CplModuleUri("alpha", 700, "Default", {}).GetCplUri(); },
       "Error: Module name 'Default/' can not be written into a URI: its part '' would not read back as written."},
      {[] { return qz::CpxProgramUri("alpha", 700, "Default", "a/b").GetCpxUri(); },
       "Error: Program name 'Default/a/b' can not be written into a URI: its part 'a/b' would not read back as "
       "written."},
  };
  QuietStderr quiet;
  for (const Row& row : table) EXPECT_EQ(FailureOf([&] { row.write(); }), row.expected);
  // The getters stay available for such names.
  EXPECT_EQ(qz::CplStreamUri("alpha", 700, "Default", {"Trades"}, "..").GetFullName(), "Default/Trades/..");
}

TEST(ObjectUriSafety, UnusualButHarmlessNamesAreStillWritten) {
  // Dots that are not a whole part, and an object without any name.
  EXPECT_EQ(qz::CplStreamUri("alpha", 700, "Default", {"..x", ".y."}, "...").GetCplUri(),
            "zql://alpha:700/Stream/Default/..x/.y./...");
  EXPECT_EQ(qz::CpxModuleStreamUri().GetCpxUri(), "zqx:///Stream////");
}

// Every URI that is written reads back as the object that wrote it.
TEST(ObjectUriSafety, WrittenUrisReadBackAsTheirObjects) {
  const std::vector<std::string> names = {"a", "b.c", "x y", "a/b", ""};
  QuietStderr quiet;
  for (const std::string& p : names) {
    for (const std::string& m : names) {
      for (const std::string& st : names) {
        const qz::CpxModuleStreamUri written("alpha", 700, "ws", p, m, st);
        std::string uri;
        if (FailureOf([&] { uri = written.GetCpxUri(); }) != "no failure") continue;
        qz::CpxModuleStreamUri read;
        read.SetCpxUri(uri);
        EXPECT_EQ(read.GetProgramName() + "|" + read.GetModuleName() + "|" + read.GetStreamName(), p + "|" + m + "|" + st)
            << uri;
      }
    }
  }
}

// ---- Path helpers.

TEST(ObjectPaths, TypeAndNameOfAPath) {
  struct Row {
    const char* path;
    const char* type;
    const char* name;
  };
  const std::vector<Row> table = {
      {"/Module/Default/Trades", "Module", "Default/Trades"},
      {"///Module///Default/", "Module", "Default/"},
      {"Module", "Module", ""},
      {"/Module/", "Module", ""},
      {"/", "", ""},
      {"", "", ""},
  };
  for (const Row& row : table) {
    EXPECT_EQ(CplCpxUri::GetObjectType(row.path), row.type) << row.path;
    EXPECT_EQ(CplCpxUri::GetFullName(std::string(row.path)), row.name) << row.path;
  }
  EXPECT_EQ(CplCpxUri::GetObjectPath("Stream", "a/b"), "/Stream/a/b");
  // The derived classes reach the static forms too.
  EXPECT_EQ(qz::CplModuleUri::GetFullName(std::string("/Module/x")), "x");
}

TEST(ObjectPaths, FirstAndLastPartsSkipSeparatorRuns) {
  struct Row {
    const char* text;
    const char* first;
    const char* afterFirst;
    const char* last;
    const char* beforeLast;
  };
  const std::vector<Row> table = {
      {"a/b/c", "a", "b/c", "c", "a/b"},
      {"//a//b//", "a", "/b//", "b", "//a/"},
      {"abc", "abc", "", "abc", ""},
      {"///", "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Row& row : table) {
    std::string s = row.text;
    EXPECT_EQ(CplCpxUri::GetFirstPathPart(s), row.first) << row.text;
    EXPECT_EQ(s, row.afterFirst) << row.text;
    s = row.text;
    EXPECT_EQ(CplCpxUri::GetLastPathPart(s), row.last) << row.text;
    EXPECT_EQ(s, row.beforeLast) << row.text;
  }
}

// ---- Lists and flat names.

TEST(ObjectNameLists, JoiningAndSplitting) {
  EXPECT_EQ(CplCpxUri::GetStringFromList({"", "a"}, '/', nullptr), "a");
  EXPECT_EQ(CplCpxUri::GetStringFromList({"a", "", "b"}, '/', nullptr), "a//b");
  EXPECT_EQ(CplCpxUri::GetStringFromList({}, '/', nullptr), "");
  const CplCpxUri::StringConverter_EncodeCharacter dots('.');
  EXPECT_EQ(CplCpxUri::GetStringFromList({"a.b", "c"}, '.', &dots), "a..b.c");

  Names list = {"kept"};
  CplCpxUri::GetListFromString("//a//b/", list, '/', nullptr);
  EXPECT_EQ(Joined(list), "[kept][a][b]");
  list.clear();
  CplCpxUri::GetListFromString("x.y", list, '.', &dots);
  EXPECT_EQ(Joined(list), "[x][y]");
}

TEST(ObjectNameLists, SeparatorRunsGrowAndShrinkByOne) {
  struct Row {
    const char* plain;
    const char* encoded;
  };
  const std::vector<Row> table = {
      {"a/b", "a//b"}, {"a//b", "a///b"}, {"/", "//"}, {"/a/", "//a//"}, {"abc", "abc"}, {"", ""},
  };
  for (const Row& row : table) {
    EXPECT_EQ(CplCpxUri::EncodeCharacter(row.plain, '/'), row.encoded) << row.plain;
    EXPECT_EQ(CplCpxUri::DecodeCharacter(row.encoded, '/'), row.plain) << row.plain;
  }
}

TEST(ObjectNameLists, FlatNamesReadBackAsTheirNames) {
  const Names names = {"ws", "a/b", "c", "d//e"};
  const std::string flat = CplCpxUri::GetFlatNameFromList(names, '/');
  EXPECT_EQ(flat, "ws/a//b/c/d///e");
  Names read;
  CplCpxUri::GetListFromFlatName(flat, read, '/');
  EXPECT_EQ(Joined(read), Joined(names));

  struct Row {
    const char* flat;
    const char* names;
  };
  const std::vector<Row> table = {
      {"", ""}, {"/", "[]"}, {"a/", "[a]"}, {"a//", "[a/]"}, {"a/b", "[a][b]"},
  };
  for (const Row& row : table) {
    Names list;
    CplCpxUri::GetListFromFlatName(row.flat, list, '/');
    EXPECT_EQ(Joined(list), row.names) << row.flat;
  }

  EXPECT_EQ(CplCpxUri::GetFlatNameFromString("P/M.x/S", '/', '.'), "P.M..x.S");
  EXPECT_EQ(CplCpxUri::GetStringFromFlatName("P.M..x.S", '.', '/'), "P/M.x/S");
}

TEST(ObjectNameLists, FlatNamesRefuseWhatCannotReadBack) {
  QuietStderr quiet;
  for (const char* bad : {"/a", "a/", "/"}) {
    EXPECT_EQ(FailureOf([&] { CplCpxUri::GetFlatNameFromList({"ws", bad}, '/'); }),
              "Error Q1219: nable to encode string '" + std::string(bad) +
                  "' that starts or ends with encoded character '/'.")
        << bad;
  }
  // An empty name would read back as part of its neighbour ("a//b" is a/b).
  for (const Names& names : {Names{"a", "", "b"}, Names{""}}) {
    EXPECT_EQ(FailureOf([&] { CplCpxUri::GetFlatNameFromList(names, '/'); }),
              "Error: Unable to encode an empty name into a flat name with separator '/'.")
        << Joined(names);
  }
  EXPECT_NE(FailureOf([&] { CplCpxUri::GetFlatNameFromString("P/.x/S", '/', '.'); }), "no failure");
}

// ---- Copies and the secure flag.

TEST(ObjectUriCopies, CopyAndAssignmentTakeEverything) {
  qz::CplStatementUri a("alpha", 700, "Default", kTradesFilter, 17);
  qz::CplStatementUri b;
  b = a;
  EXPECT_EQ(b.GetCplUri(), a.GetCplUri());
  qz::CplStatementUri c(a);
  EXPECT_EQ(c.GetCplUri(), a.GetCplUri());
  EXPECT_FALSE(c.IsSecure());
  EXPECT_EQ(c.GetDefaultPort(), 80);
}

// Turns SSL on through the setting the SSL manager reads at start-up.
class ObjectUriSecure : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(NSS_NoDB_Init(nullptr), SECSuccess); }
  static void TearDownTestSuite() { EXPECT_EQ(NSS_Shutdown(), SECSuccess); }

  void TearDown() override {
    qz::SSLManager::Get().Shutdown();
    qz::PreferenceManager::Get()->Clear();
  }

  static void EnableSsl() {
    qz::PreferenceManager* store = qz::PreferenceManager::Get();
    store->Clear();
    store->Register(new qz::PreferenceProvider_String(
        "<preferences xmlns='http://www.velmor.com/preference/2004/05'>"
        "<preference name=\"Velmor/Security/SSL/EnableSSL\" value=\"true\"/></preferences>",
        "uri test"));
    store->Apply();
    qz::SSLManager::Get().Initialize();
    ASSERT_TRUE(qz::SSLManager::Get().IsEnableSSL());
  }
};

TEST_F(ObjectUriSecure, SecureObjectsUseHttpsAndLeaveOut443) {
  EnableSsl();
  qz::CpxModuleStreamUri stream("alpha", 443, "Default", "Trades", "Filter", "Out");
  EXPECT_TRUE(stream.IsSecure());
  EXPECT_EQ(stream.GetDefaultPort(), 443);
  EXPECT_EQ(stream.GetHttpUri(), "https://alpha/Stream/Default/Trades/Filter/Out");
  stream.SetUriPort(80);
  EXPECT_EQ(stream.GetHttpUri(), "https://alpha:80/Stream/Default/Trades/Filter/Out");

  // Reading expects https and fills in 443.
  stream.SetHttpUri("https://beta/Stream/W/P/M/S");
  EXPECT_EQ(stream.GetHostnameAndPort(), "beta:443");
  QuietStderr quiet;
  EXPECT_EQ(FailureOf([&] { stream.SetHttpUri("http://beta/Stream/W/P/M/S"); }),
            "Error Q1203: Protocol 'http' does not match expected protocol 'https'.");
}

TEST_F(ObjectUriSecure, TheFlagIsFixedWhenAnObjectIsMade) {
  const qz::CpxModuleStreamUri before = PlanStream();
  const qz::CplModuleUri moduleBefore = TradesFilter(443);
  EnableSsl();
  EXPECT_FALSE(before.IsSecure());
  EXPECT_EQ(before.GetHttpUri(), "http://alpha:700/Stream/Default/Trades/Filter/Out");
  // Copies keep it; derived module and primitive URIs take it afresh.
  EXPECT_FALSE(qz::CpxModuleStreamUri(before).IsSecure());
  EXPECT_EQ(before.GetModuleUri().GetHttpUri(), "https://alpha:700/Module/Default/Trades/Filter");
  qz::CpxModuleStreamUri assigned = PlanStream();
  EXPECT_TRUE(assigned.IsSecure());
  assigned = before;
  EXPECT_FALSE(assigned.IsSecure());
  // A stream made from a module copies the module's flag.
  EXPECT_FALSE(qz::CplStreamUri(moduleBefore, "Out").IsSecure());
  EXPECT_EQ(qz::CplStreamUri(moduleBefore, "Out").GetCplUri(), "zql://alpha:443/Stream/Default/Trades/Filter/Out");
  const qz::CplModuleUri moduleAfter = TradesFilter(443);
  EXPECT_EQ(moduleAfter.GetCplUri(), "zql://alpha/Module/Default/Trades/Filter");

  qz::SSLManager::Get().Shutdown();
  EXPECT_FALSE(PlanStream().IsSecure());
  EXPECT_TRUE(qz::CplStreamUri(moduleAfter, "Out").IsSecure());
}

}  // namespace
