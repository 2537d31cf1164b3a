#include "qz_system/qz_plugins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_app.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_log_manager.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_uri_parser.h"

// The test plug-in modules report what runs in them here ("<module>:<event>").
std::vector<std::string>& PluginEvents() {
  static std::vector<std::string> events;
  return events;
}

extern "C" __attribute__((visibility("default"))) void qz_test_plugin_record(const char* library, const char* event) {
  PluginEvents().push_back(std::string(library) + ":" + event);
}

namespace {

namespace fs = std::filesystem;

using qz::DllManager;
using qz::LogMessageDetailsLevel;
using qz::LogMessageLevel;
using qz_test::Thrown;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

const std::string kFolder = QZ_TEST_PLUGINS_FOLDER;

std::string ModulePath(const std::string& name) { return kFolder + "/lib" + name + ".so"; }

std::string Loaded(const std::string& name, const std::string& path) {
  return "Info: Loaded library '" + name + "' with path '" + path + "'.";
}
std::string Aborted(const std::string& name) {
  return "Error: Initialization function for library '" + name + "' with path '" + ModulePath(name) +
         "' failed. Library load aborted.";
}
std::string InitThrew(const std::string& name) {
  return "Error: Initialization function for library '" + name + "' with path '" + ModulePath(name) +
         "' generated an exception.";
}

// The brief texts of the messages collected so far.
std::vector<std::string> Lines(const qz::LogMessagesCollector& collector) {
  std::vector<std::string> lines;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    lines.push_back(message.WriteMessage(LogMessageDetailsLevel::Brief));
  }
  return lines;
}

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qz_plugins_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

class PluginsTest : public testing::Test {
 protected:
  void SetUp() override {
    DllManager::Initialize();
    PluginEvents().clear();
  }
  void TearDown() override { DllManager::Shutdown(); }

  DllManager& Manager() { return DllManager::Get(); }

  qz_test::QuietStderr m_quiet;  // the Error lines are checked through collectors
  qz::LogMessagesCollector m_log{LogMessageLevel::Info};
};

TEST_F(PluginsTest, LoadCreatesTheLibrarysSingletonsBeforeInitialisingAndUnloadUndoesBoth) {
  const std::string name = "qz_test_plugin_ok";
  Manager().LoadLibraryW(name, kFolder, false);
  EXPECT_THAT(PluginEvents(), ElementsAre(name + ":created", name + ":initialize"));
  EXPECT_THAT(Lines(m_log), ElementsAre(Loaded(name, ModulePath(name))));
  EXPECT_TRUE(Manager().IsLibraryLoaded("QZ_Test_Plugin_OK"));

  // The same name in another case is the same library: no search, no line.
  Manager().LoadLibraryW("QZ_TEST_PLUGIN_OK", "/no/such/folder", false);
  EXPECT_EQ(PluginEvents().size(), 2u);
  EXPECT_EQ(Lines(m_log).size(), 1u);

  // The singleton carries the library's name: unloading the library destroys it.
  Manager().UnloadLibrary("Qz_Test_Plugin_Ok");
  EXPECT_THAT(PluginEvents(),
              ElementsAre(name + ":created", name + ":initialize", name + ":shutdown", name + ":destroyed"));
  EXPECT_FALSE(Manager().IsLibraryLoaded(name));
  Manager().UnloadLibrary(name);  // no longer there: nothing runs
  EXPECT_EQ(PluginEvents().size(), 4u);
}

TEST_F(PluginsTest, InitialiseResultDecidesWhetherTheLibraryStays) {
  struct Case {
    std::string name;
    bool stays;
    std::vector<std::string> events;  // without the "<name>:" prefix
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"qz_test_plugin_zero",
       true,
       {"created", "initialize"},
       {Loaded("qz_test_plugin_zero", ModulePath("qz_test_plugin_zero"))}},
      {"qz_test_plugin_fails", false, {"created", "initialize", "shutdown", "destroyed"}, {Aborted("qz_test_plugin_fails")}},
      {"qz_test_plugin_throws",
       false,
       {"created", "initialize", "shutdown", "destroyed"},
       {InitThrew("qz_test_plugin_throws"), Aborted("qz_test_plugin_throws")}},
      {"qz_test_plugin_bare", true, {}, {Loaded("qz_test_plugin_bare", ModulePath("qz_test_plugin_bare"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginEvents().clear();
    m_log.Clear();
    EXPECT_EQ(qz_test::FailureOf([&] { Manager().LoadLibraryW(c.name, kFolder, false); }), "no failure");
    std::vector<std::string> expected;
    for (const std::string& event : c.events) expected.push_back(c.name + ":" + event);
    EXPECT_THAT(PluginEvents(), ElementsAreArray(expected));
    EXPECT_THAT(Lines(m_log), ElementsAreArray(c.lines));
    EXPECT_EQ(Manager().IsLibraryLoaded(c.name), c.stays);
  }
}

TEST_F(PluginsTest, LoadAfterAFailedInitialisationRunsItAgain) {
  const std::string name = "qz_test_plugin_fails";
  Manager().LoadLibraryW(name, kFolder, false);
  PluginEvents().clear();
  Manager().LoadLibraryW(name, kFolder, false);
  // The module stayed mapped, so its singleton registered once and is gone.
  EXPECT_THAT(PluginEvents(), ElementsAre(name + ":initialize", name + ":shutdown"));
  EXPECT_FALSE(Manager().IsLibraryLoaded(name));
}

TEST_F(PluginsTest, ShutdownEntryExceptionIsLoggedAndTheSingletonsStillGo) {
  const std::string name = "qz_test_plugin_shutdown_throws";
  Manager().LoadLibraryW(name, kFolder, false);
  m_log.Clear();
  EXPECT_EQ(qz_test::FailureOf([&] { Manager().UnloadLibrary(name); }), "no failure");
  EXPECT_THAT(PluginEvents(),
              ElementsAre(name + ":created", name + ":initialize", name + ":shutdown", name + ":destroyed"));
  EXPECT_THAT(Lines(m_log),
              ElementsAre("Error: Shutdown function for library '" + name + "' generated an exception."));
  EXPECT_FALSE(Manager().IsLibraryLoaded(name));
}

// The application frame's order: the static objects go first (the libraries'
// singletons with them), then the libraries' shutdown entries by name, letter
// case ignored, neither in loading order nor in byte order. Runs in a child
// process, since it takes the process's static objects down.
TEST(PluginsShutdownTest, ShutdownEntriesRunByNameAfterTheSingletonsAreGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    DllManager::Initialize();
    for (const char* name : {"qz_test_plugin_Zeta", "qz_test_plugin_ok", "qz_test_plugin_alpha"}) {
      DllManager::Get().LoadLibraryW(name, kFolder, false);
    }
    PluginEvents().clear();
    qz::LogManager::Get().Shutdown();
    qz::StaticObjectManager::Shutdown();
    PluginEvents().push_back("|");
    DllManager::Shutdown();
    std::string events;
    for (const std::string& event : PluginEvents()) events += " " + event;
    std::fprintf(stderr, "events:%s.\n", events.c_str());
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0),
              "events: qz_test_plugin_ok:destroyed [|] qz_test_plugin_alpha:shutdown qz_test_plugin_ok:shutdown "
              "qz_test_plugin_Zeta:shutdown[.]");
}

TEST_F(PluginsTest, UnloadAllLibrariesGoesByNameIgnoringCase) {
  Manager().LoadLibraryW("qz_test_plugin_Zeta", kFolder, false);
  Manager().LoadLibraryW("qz_test_plugin_alpha", kFolder, false);
  PluginEvents().clear();
  Manager().UnloadAllLibraries();
  EXPECT_THAT(PluginEvents(), ElementsAre("qz_test_plugin_alpha:shutdown", "qz_test_plugin_Zeta:shutdown"));
  EXPECT_FALSE(Manager().IsLibraryLoaded("qz_test_plugin_alpha"));
  EXPECT_FALSE(Manager().IsLibraryLoaded("qz_test_plugin_Zeta"));
}

TEST_F(PluginsTest, InitialiseEntryMayUseTheManagerOnTheSameThread) {
  // Held across the call, as a caller grouping several calls would.
  qz::Lock<const DllManager> hold(Manager());
  Manager().LoadLibraryW("qz_test_plugin_nested", kFolder, false);
  EXPECT_TRUE(Manager().IsLibraryLoaded("qz_test_plugin_bare"));
  EXPECT_TRUE(Manager().IsLibraryLoaded("qz_test_plugin_nested"));
  EXPECT_THAT(Lines(m_log), ElementsAre(Loaded("qz_test_plugin_bare", ModulePath("qz_test_plugin_bare")),
                                        Loaded("qz_test_plugin_nested", ModulePath("qz_test_plugin_nested"))));
}

TEST_F(PluginsTest, MissingLibraryIsLoggedWhenOptionalAndThrownOtherwise) {
  TempDir search;
  Manager().SetDefaultPath(search.Path());
  EXPECT_EQ(Manager().GetDefaultPath(), search.Path());
  const std::string tried = search / "libqz_test_plugin_nowhere.so";  // the last name tried
  const std::string text = "\nCan not load library 'qz_test_plugin_nowhere' with path '" + tried + "'.\n";

  EXPECT_EQ(qz_test::FailureOf([&] { Manager().LoadLibraryW("qz_test_plugin_nowhere", "", true); }), "no failure");
  EXPECT_THAT(Lines(m_log), ElementsAre("Info: " + text));

  m_log.Clear();
  qz::ExceptionType e = Thrown([&] { Manager().LoadLibraryW("qz_test_plugin_nowhere", "", false); });
  EXPECT_THAT(e.what(), HasSubstr(text));
  EXPECT_EQ(qz_test::Value(e, "Path"), tried);
  EXPECT_NE(qz_test::Value(e, "Reason"), "<missing>");
  EXPECT_THAT(Lines(m_log), ElementsAre("Error: " + text));
  EXPECT_FALSE(Manager().IsLibraryLoaded("qz_test_plugin_nowhere"));
}

TEST_F(PluginsTest, EmptyPathFallsBackToTheDefaultPath) {
  TempDir search;  // a name no other test loads: the platform's search cannot find it
  fs::copy_file(QZ_TEST_PLUGIN_BARE_PATH, search / "libqz_test_plugin_fallback.so");
  Manager().SetDefaultPath(search.Path());
  Manager().LoadLibraryW("qz_test_plugin_fallback", "", false);
  EXPECT_THAT(Lines(m_log), ElementsAre(Loaded("qz_test_plugin_fallback", search / "libqz_test_plugin_fallback.so")));
}

TEST_F(PluginsTest, FindSymbolLoadsTheLibraryAndGivesNullForAMissingSymbol) {
  Manager().SetDefaultPath(kFolder);
  void* answer = Manager().FindSymbol("qz_test_plugin_ok", "qz_test_plugin_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  EXPECT_TRUE(Manager().IsLibraryLoaded("qz_test_plugin_ok"));
  EXPECT_EQ(Manager().FindSymbol("QZ_TEST_PLUGIN_OK", "qz_test_plugin_no_such_symbol"), nullptr);

  struct Case {
    const char* library;
    const char* failure;
  } failures[] = {
      {"qz_test_plugin_fails", "library should have been loaded"},
      {"qz_test_plugin_nowhere", "Can not load library 'qz_test_plugin_nowhere'"},
  };
  for (const Case& c : failures) {
    EXPECT_THAT(qz_test::FailureOf([&] { Manager().FindSymbol(c.library, "qz_test_plugin_answer"); }),
                HasSubstr(c.failure))
        << c.library;
  }
}

TEST_F(PluginsTest, FolderScanLoadsOnlyFilesWithTheExactLibrarySuffix) {
  TempDir folder;
  for (const char* file : {"libqz_scan_a.so", "libqz_scan_b.SO", ".so", "c.txt", "libqz_scan_d.so.1"}) {
    fs::copy_file(QZ_TEST_PLUGIN_BARE_PATH, folder / file);
  }
  // Not optional: a file taken for a library by mistake would fail the walk.
  EXPECT_EQ(qz_test::FailureOf([&] { Manager().LoadLibrariesFromFolder(folder.Path(), false); }), "no failure");
  EXPECT_THAT(Lines(m_log), ElementsAre(Loaded("qz_scan_a", folder / "libqz_scan_a.so")));
  EXPECT_TRUE(Manager().IsLibraryLoaded("qz_scan_a"));
}

TEST_F(PluginsTest, StandardModulesAreEachTriedOptionally) {
  Manager().SetDefaultPath(kFolder);
  EXPECT_EQ(qz_test::FailureOf([] { qz::PluginsManager::LoadStandardPluginModules(); }), "no failure");
  std::vector<std::string> tried;
  for (const qz::LogMessage& message : *m_log.GetLogMessages()) {
    EXPECT_EQ(message.GetLevel(), LogMessageLevel::Info);
    tried.push_back(message.GetValues().find("Name")->second.str());
  }
  EXPECT_THAT(tried, ElementsAre("qz_query_processor_lib", "qz_sdk_server_lib", "qz_adapters_lib",
                                 "qz_server_plugins_lib", "qz_server_plugin_auth_ldap_lib",
                                 "qz_remote_call_service_db_lib", "qz_remote_call_service_rpc_lib",
                                 "qz_storage_sqlite_lib", "qz_db_driver_oracle_lib", "qz_db_driver_odbc_lib",
                                 "qz_rpc_http_soap_lib"));
}

// ---- Plug-in folders

class PluginsFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_root.Path().empty());
    m_saved_cwd = qz::GetCurrentFolder();
    setenv("HOME", (m_root / "home").c_str(), 1);
    unsetenv("QZ_PLUGINS_FOLDER");
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "work");
    qz::SetCurrentFolder(m_root / "work");
    m_was_sdk = qz::App::m_is_sdk;
    qz::App::m_is_sdk = false;
  }
  void TearDown() override {
    qz::App::m_is_sdk = m_was_sdk;
    qz::SetCurrentFolder(m_saved_cwd);
    if (qz::PreferenceManager::Get() != nullptr) qz::PreferenceManager::Get()->Clear();
  }

  std::string Make(const std::string& relative) {
    fs::create_directories(m_root / relative);
    return m_root / relative;
  }
  void SetPluginsFolderPreference(const std::string& folder) {
    qz::PreferenceManager* store = qz::PreferenceManager::Get();
    store->Clear();
    store->Register(new qz::PreferenceProvider_String(
        "<preferences xmlns='" QZ_NAMESPACE_URI_BASE "/preference/2004/05'><section name='Velmor'>"
        "<section name='General'><preference name='PluginsFolder' value='" +
            folder + "'/></section></section></preferences>",
        "test"));
    store->Apply();
  }
  std::list<std::string> Folders(std::list<std::string> folders = {}) {
    qz::GetPluginsFolders(folders);
    return folders;
  }

  TempDir m_root;
  std::string m_saved_cwd;
  bool m_was_sdk = false;
  const std::string m_user_plugins = m_root / "home/Velmor Repository/5.1/plugins";
};

TEST_F(PluginsFoldersTest, ExistingCandidatesInSearchOrder) {
  EXPECT_THAT(Folders(), IsEmpty());

  const std::string configured = Make("configured");
  const std::string here = Make("work/plugins");
  const std::string above = Make("plugins");
  const std::string from_env = Make("env");
  Make("home/Velmor Repository/5.1/plugins");
  SetPluginsFolderPreference(configured);
  setenv("QZ_PLUGINS_FOLDER", from_env.c_str(), 1);
  EXPECT_THAT(Folders(), ElementsAre(configured, here, above, from_env, m_user_plugins));
}

TEST_F(PluginsFoldersTest, SdkModeLeavesOutAllButThePreferenceAndTheUsersFolder) {
  Make("work/plugins");
  setenv("QZ_PLUGINS_FOLDER", Make("env").c_str(), 1);
  qz::App::m_is_sdk = true;
  EXPECT_THAT(Folders({"kept"}), ElementsAre("kept"));

  const std::string configured = Make("configured");
  SetPluginsFolderPreference(configured);
  Make("home/Velmor Repository/5.1/plugins");
  EXPECT_THAT(Folders(), ElementsAre(configured, m_user_plugins));
}

TEST_F(PluginsFoldersTest, EachFolderOnceLetterCaseIgnoredAlsoAgainstEarlierEntries) {
  const std::string here = Make("work/plugins");
  const std::string above = Make("plugins");
  SetPluginsFolderPreference(here);
  setenv("QZ_PLUGINS_FOLDER", above.c_str(), 1);
  EXPECT_THAT(Folders(), ElementsAre(here, above));

  std::string shouted = here;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THAT(Folders({shouted}), ElementsAre(shouted, above));
}

TEST_F(PluginsFoldersTest, VariableAndPreferenceAreTakenAsTheyStand) {
  struct Case {
    std::string value;
    bool added;
  } cases[] = {
      {Make("a") + ";" + Make("b"), false},  // one path, not a list
      {m_root / "missing", false},
      {m_root / "./a/", true},  // not normalised
  };
  for (const Case& c : cases) {
    setenv("QZ_PLUGINS_FOLDER", c.value.c_str(), 1);
    EXPECT_EQ(Folders(), c.added ? std::list<std::string>{c.value} : std::list<std::string>{}) << c.value;
    unsetenv("QZ_PLUGINS_FOLDER");
    SetPluginsFolderPreference(c.value);
    EXPECT_EQ(Folders(), c.added ? std::list<std::string>{c.value} : std::list<std::string>{}) << c.value;
    SetPluginsFolderPreference("");
  }
}

TEST_F(PluginsFoldersTest, UserPluginsFolderEnsuresOnlyTheRepositoryFolder) {
  const std::string repository = m_root / "home/Velmor Repository/5.1";
  EXPECT_EQ(qz::GetUserPluginsFolders(false), m_user_plugins);
  EXPECT_FALSE(fs::exists(repository));
  EXPECT_EQ(qz::GetUserPluginsFolders(true), m_user_plugins);
  EXPECT_TRUE(fs::is_directory(repository));
  EXPECT_FALSE(fs::exists(m_user_plugins));
}

}  // namespace
