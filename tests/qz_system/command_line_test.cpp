#include "qz_system/qz_command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::CommandLine;
using qz_test::FailureOf;
using qz_xml_test::TempFolder;
using qz_xml_test::Texts;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

using Option = CommandLine::Option;

CommandLine Parsed(std::vector<std::string> args) {
  CommandLine line;
  line.Parse(std::move(args));
  return line;
}

// The options as (name, has value, value), in the command line's order.
struct Opt {
  std::string name;
  bool has_value;
  std::string value;
  bool operator==(const Opt& o) const { return name == o.name && has_value == o.has_value && value == o.value; }
};
void PrintTo(const Opt& o, std::ostream* os) { *os << o.name << "(" << o.has_value << ",'" << o.value << "')"; }

std::vector<Opt> OptionsOf(const CommandLine& line) {
  std::vector<Opt> out;
  for (const auto& [name, option] : line.GetOptions()) out.push_back({name, option.first, option.second});
  return out;
}

// Wide arguments for Parse(argc, argv).
class WideArgs {
 public:
  explicit WideArgs(std::vector<std::wstring> args) : m_args(std::move(args)) {
    for (std::wstring& arg : m_args) m_pointers.push_back(arg.data());
    m_pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(m_args.size()); }
  wchar_t** argv() { return m_pointers.data(); }

 private:
  std::vector<std::wstring> m_args;
  std::vector<wchar_t*> m_pointers;
};

TEST(CommandLineTest, RecognisesOptions) {
  struct Case {
    const char* arg;
    bool is_option;
    Opt option;
  };
  const Case cases[] = {
      {"--a=1", true, {"a", true, "1"}},
      {"-b", true, {"b", false, ""}},
      {"--name=a=b", true, {"name", true, "a=b"}},  // later "=" belong to the value
      {"--name=", true, {"name", true, ""}},        // a value that is empty
      {"-x=", true, {"x", true, ""}},
      {"---x", true, {"-x", false, ""}},            // "--" is tried first
      {"--a b", true, {"a b", false, ""}},
      {"-", false, {}},
      {"--", false, {}},
      {"--=v", false, {}},
      {"-=v", false, {}},
      {"x", false, {}},
      {"", false, {}},
      {"x--a", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string name = "untouched";
    bool has_value = true;
    std::string value = "untouched";
    ASSERT_EQ(CommandLine::ParseOption(c.arg, name, has_value, value), c.is_option);
    if (c.is_option) {
      EXPECT_EQ((Opt{name, has_value, value}), c.option);
    }
  }
}

TEST(CommandLineTest, OptionsStopAtTheFirstParameter) {
  WideArgs args({L"prog", L"--a=1", L"-b", L"x", L"--c=2", L"-", L"y"});
  CommandLine line;
  EXPECT_TRUE(line.Parse(args.argc(), args.argv()));
  EXPECT_EQ(line.GetApp(), "prog");
  EXPECT_THAT(OptionsOf(line), ElementsAre(Opt{"a", true, "1"}, Opt{"b", false, ""}));
  EXPECT_THAT(line.GetParams(), ElementsAre("x", "--c=2", "-", "y"));
  EXPECT_TRUE(line.HasParam("--c=2"));
  EXPECT_FALSE(line.HasParam("c"));
  EXPECT_FALSE(line.HasOption("c"));
  // HasParam records nothing; HasOption does.
  EXPECT_THAT(line.GetUnusedOptionsList(), ElementsAre("a", "b"));
}

TEST(CommandLineTest, RepeatedNamesKeepCommandLineOrderAndNamesSortBytewise) {
  CommandLine line = Parsed({"--b=2", "--B=x", "--a=1", "--b", "--b=3"});
  EXPECT_EQ(line.GetApp(), "");
  EXPECT_THAT(OptionsOf(line), ElementsAre(Opt{"B", true, "x"}, Opt{"a", true, "1"}, Opt{"b", true, "2"},
                                           Opt{"b", false, ""}, Opt{"b", true, "3"}));
}

TEST(CommandLineTest, WideArgumentsBecomeUtf8) {
  WideArgs args({L"/opt/pr\u00f6g", L"--n\u00e4me=\u20ac\U0001F600", L"\u00fc"});
  CommandLine line;
  line.Parse(args.argc(), args.argv());
  EXPECT_EQ(line.GetApp(), "/opt/pr\xC3\xB6g");
  EXPECT_THAT(OptionsOf(line), ElementsAre(Opt{"n\xC3\xA4me", true, "\xE2\x82\xAC\xF0\x9F\x98\x80"}));
  EXPECT_THAT(line.GetParams(), ElementsAre("\xC3\xBC"));
  EXPECT_EQ(CommandLine::ConvertArgvParam(L"a\u00e9"), "a\xC3\xA9");
  EXPECT_EQ(CommandLine::ConvertArgvParam(nullptr), "");
}

TEST(CommandLineTest, ParseReplacesEverythingAndToleratesMissingArguments) {
  WideArgs args({L"prog", L"--a"});
  WideArgs no_app({L"--a"});
  no_app.argv()[0] = nullptr;
  struct Case {
    const char* what;
    std::function<void(CommandLine&)> parse;
    std::string app;
    size_t options;
  };
  const Case cases[] = {
      {"count 0", [&](CommandLine& l) { l.Parse(0, args.argv()); }, "", 0},
      {"null vector", [&](CommandLine& l) { l.Parse(2, nullptr); }, "", 0},
      {"null argument 0", [&](CommandLine& l) { l.Parse(1, no_app.argv()); }, "", 0},
      {"explicit path, count 0", [&](CommandLine& l) { l.Parse("given", 0, args.argv()); }, "given", 0},
      {"explicit path", [&](CommandLine& l) { l.Parse("given", 2, args.argv()); }, "given", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLine line = Parsed({"--old", "param"});
    EXPECT_TRUE(line.HasOption("old"));
    c.parse(line);
    EXPECT_EQ(line.GetApp(), c.app);
    EXPECT_EQ(line.GetOptions().size(), c.options);
    EXPECT_THAT(line.GetParams(), IsEmpty());
    EXPECT_FALSE(line.HasOption("old"));
    // The used names were cleared too: only what was asked since counts.
    EXPECT_THAT(line.GetUnusedOptionsList(), c.options == 0 ? std::list<std::string>{}
                                                            : std::list<std::string>{"a"});
  }
}

TEST(CommandLineTest, GettersReturnValuesOrFail) {
  const CommandLine line = Parsed({"--v=1", "--flag", "--empty=", "--multi=1", "--multi=2", "p"});
  EXPECT_EQ(line.GetOption("v"), Option(true, "1"));
  EXPECT_EQ(line.GetOption("flag"), Option(false, ""));
  EXPECT_EQ(line.GetOption("empty"), Option(true, ""));
  EXPECT_EQ(line.GetOptionString("v"), "1");
  EXPECT_EQ(line.GetRequiredOption("v"), Option(true, "1"));
  EXPECT_EQ(line.GetRequiredOptionString("v"), "1");

  struct Failure {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const Failure failures[] = {
      {"absent", [&] { line.GetOption("none"); }, "Command line option 'none' is not found."},
      {"absent string", [&] { line.GetOptionString("none"); }, "Command line option 'none' is not found."},
      {"absent required", [&] { line.GetRequiredOption("none"); }, "Command line option 'none' is not found."},
      {"no value", [&] { line.GetRequiredOption("flag"); }, "Command line option 'flag' must have a value."},
      {"empty value", [&] { line.GetRequiredOptionString("empty"); },
       "Command line option 'empty' must have a value."},
      {"absent list", [&] { line.GetOptionsList("none"); }, "Command line option 'none' is not found."},
      {"absent strings", [&] { line.GetOptionsStringsList("none"); }, "Command line option 'none' is not found."},
  };
  qz_test::QuietStderr quiet;
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    EXPECT_THAT(FailureOf(f.call), HasSubstr(f.text));
  }
}

TEST(CommandLineTest, RepeatedOptionGivesTheLastAndANotice) {
  const CommandLine line = Parsed({"--x=1", "--x=2", "--y=1"});
  qz::LogMessagesCollector notices(qz::LogMessageLevel::Status);
  EXPECT_EQ(line.GetOptionString("x"), "2");
  EXPECT_EQ(line.GetRequiredOption("x"), Option(true, "2"));
  EXPECT_EQ(line.GetOptionString("y"), "1");  // given once: no notice
  EXPECT_THAT(Texts(notices), ElementsAre("Command line option '{Name}' was given more than once.",
                                          "Command line option '{Name}' was given more than once."));
}

TEST(CommandLineTest, IfExistsGettersLeaveTheOutputAloneWhenAbsent) {
  const CommandLine line = Parsed({"--v=1", "--flag"});
  Option option(true, "keep");
  std::string text = "keep";
  line.GetOptionIfExists("none", option);
  line.GetRequiredOptionIfExists("none", option);
  line.GetOptionStringIfExists("none", text);
  line.GetRequiredOptionStringIfExists("none", text);
  EXPECT_EQ(option, Option(true, "keep"));
  EXPECT_EQ(text, "keep");

  line.GetOptionIfExists("flag", option);
  EXPECT_EQ(option, Option(false, ""));
  line.GetRequiredOptionStringIfExists("v", text);
  EXPECT_EQ(text, "1");
  line.GetOptionStringIfExists("flag", text);
  EXPECT_EQ(text, "");
  // Present but without a value: the required form still fails.
  qz_test::QuietStderr quiet;
  EXPECT_THAT(FailureOf([&] { line.GetRequiredOptionIfExists("flag", option); }),
              HasSubstr("Command line option 'flag' must have a value."));
  // Every asked name counts as used, absent ones included.
  EXPECT_THAT(line.GetUnusedOptionsList(), IsEmpty());
}

TEST(CommandLineTest, BooleanOptions) {
  struct Case {
    std::vector<std::string> args;
    bool found;
    bool value;        // when found and not failing
    const char* fails;  // the bad value, or null
  };
  const Case cases[] = {
      {{}, false, true, nullptr},  // absent: output unchanged (starts true)
      {{"--v"}, true, true, nullptr},
      {{"--v", "--v=no"}, true, false, nullptr},  // the last occurrence decides
      {{"--v=no", "--v"}, true, true, nullptr},
      {{"--v=YES"}, true, true, nullptr},
      {{"--v=True"}, true, true, nullptr},
      {{"--v=1"}, true, true, nullptr},
      {{"--v=0"}, true, false, nullptr},
      {{"--v=FALSE"}, true, false, nullptr},
      {{"--v=No"}, true, false, nullptr},
      {{"--v=maybe", "--v"}, true, false, "maybe"},  // a bad value anywhere fails
      {{"--v", "--v=2"}, true, false, "2"},
      {{"--v="}, true, false, ""},  // empty is no word
      {{"--v=on"}, true, false, "on"},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = Parsed(c.args);
    bool out = true;
    if (c.fails != nullptr) {
      EXPECT_THAT(FailureOf([&] { line.GetBooleanOption("v", out); }),
                  HasSubstr(std::string("Unrecognized or empty value '") + c.fails + "' for boolean option 'v'."));
      EXPECT_TRUE(out) << "a failing option changed the output";
    } else {
      EXPECT_EQ(line.GetBooleanOption("v", out), c.found);
      EXPECT_EQ(out, c.value);
    }
    EXPECT_THAT(line.GetUnusedOptionsList(), IsEmpty());
  }
}

TEST(CommandLineTest, ListsAppendOrReplace) {
  const CommandLine line = Parsed({"--i=a", "--j=z", "--i", "--i=c"});

  CommandLine::OptionsList pairs = {{true, "old1"}, {false, "old2"}};
  line.GetOptionsList("i", pairs);
  EXPECT_THAT(pairs, ElementsAre(Option(true, "old1"), Option(false, "old2"), Option(true, "a"), Option(false, ""),
                                 Option(true, "c")));
  EXPECT_THAT(line.GetOptionsList("j"), ElementsAre(Option(true, "z")));

  CommandLine::StringsList strings = {"old1", "old2", "old3", "old4"};
  line.GetOptionsStringsList("i", strings);
  EXPECT_THAT(strings, ElementsAre("a", "", "c"));
  EXPECT_THAT(line.GetOptionsStringsList("j"), ElementsAre("z"));

  CommandLine::OptionsList kept_pairs = {{true, "keep"}};
  CommandLine::StringsList kept_strings = {"keep"};
  line.GetOptionsListIfExists("none", kept_pairs);
  line.GetOptionsStringsListIfExists("none", kept_strings);
  EXPECT_THAT(kept_pairs, ElementsAre(Option(true, "keep")));
  EXPECT_THAT(kept_strings, ElementsAre("keep"));
  line.GetOptionsListIfExists("j", kept_pairs);
  line.GetOptionsStringsListIfExists("j", kept_strings);
  EXPECT_THAT(kept_pairs, ElementsAre(Option(true, "keep"), Option(true, "z")));
  EXPECT_THAT(kept_strings, ElementsAre("z"));
}

TEST(CommandLineTest, EnsureAllOptionsUsedNamesEveryUnaskedOccurrence) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> asked;
    std::vector<std::string> unused;
  };
  const Case cases[] = {
      {{"--a", "--zz", "--zz"}, {"a"}, {"zz", "zz"}},
      {{"--b=1", "-a", "--c", "p", "--d"}, {}, {"a", "b", "c"}},  // "--d" is a parameter
      {{"--a", "--b"}, {"a", "b"}, {}},
      {{"--A"}, {"a"}, {"A"}},  // names are case-sensitive
      {{}, {}, {}},
  };
  qz_test::QuietStderr quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = Parsed(c.args);
    for (const std::string& name : c.asked) line.HasOption(name);
    EXPECT_THAT(line.GetUnusedOptionsList(), ElementsAreArray(c.unused));
    std::string joined;
    for (const std::string& name : c.unused) joined += (joined.empty() ? "" : ",") + name;
    const std::string failure = FailureOf([&] { line.EnsureAllOptionsUsed(); });
    if (c.unused.empty()) {
      EXPECT_EQ(failure, "no failure");
    } else {
      EXPECT_THAT(failure, HasSubstr("Unknown or duplicate command line option(s) '" + joined + "'."));
    }
  }
}

TEST(CommandLineTest, FailingGettersStillRecordTheName) {
  const CommandLine line = Parsed({"--a", "--b=x"});
  qz_test::QuietStderr quiet;
  bool out = false;
  FailureOf([&] { line.GetRequiredOption("a"); });
  FailureOf([&] { line.GetBooleanOption("b", out); });
  EXPECT_EQ(FailureOf([&] { line.EnsureAllOptionsUsed(); }), "no failure");
}

TEST(CommandLineTest, CopiesCarryTheUsedNames) {
  CommandLine line = Parsed({"--a", "--b", "p"});
  line.HasOption("a");
  const CommandLine copy(line);
  CommandLine assigned;
  assigned = line;
  for (const CommandLine* c : {&copy, static_cast<const CommandLine*>(&assigned)}) {
    EXPECT_THAT(c->GetUnusedOptionsList(), ElementsAre("b"));
    EXPECT_THAT(c->GetParams(), ElementsAre("p"));
  }
  // Independent afterwards.
  copy.HasOption("b");
  EXPECT_THAT(line.GetUnusedOptionsList(), ElementsAre("b"));
}

TEST(CommandLineTest, AppFolderResolvesAgainstTheFolderCurrentAtParseTime) {
  TempFolder folder;
  const std::string before = qz::GetCurrentFolder();
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  const std::string parse_folder = qz::GetCurrentFolder();
  CommandLine relative;
  CommandLine absolute;
  CommandLine bare;
  relative.Parse("bin/tool", 0, nullptr);
  absolute.Parse("/opt/velmor/bin/tool", 0, nullptr);
  bare.Parse("tool", 0, nullptr);
  ASSERT_EQ(chdir(before.c_str()), 0);

  EXPECT_EQ(relative.GetAppFolder(), parse_folder + "/bin");
  EXPECT_EQ(absolute.GetAppFolder(), "/opt/velmor/bin");
  EXPECT_EQ(bare.GetAppFolder(), parse_folder);
}

TEST(CommandLineTest, ScopedLockSerialisesWithOtherThreads) {
  // One thread iterates the options under the lock while another parses the
  // same command line again and again: the walk must see whole states only.
  CommandLine line = Parsed({"--a=1", "--b=2", "--c=3"});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) line.Parse(i % 2 ? std::vector<std::string>{"--x"}
                                                      : std::vector<std::string>{"--a=1", "--b=2", "--c=3"});
    stop = true;
  });
  int walks = 0;
  do {
    qz::Lock<const CommandLine> lock(line);
    size_t count = 0;
    for (const auto& entry : line.GetOptions()) {
      static_cast<void>(entry);
      ++count;
    }
    ASSERT_TRUE(count == 1 || count == 3) << count;
    ++walks;
  } while (!stop);
  writer.join();
  EXPECT_GT(walks, 0);
}

}  // namespace
