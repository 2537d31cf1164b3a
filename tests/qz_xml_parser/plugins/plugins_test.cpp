// Adapter definitions and user-defined functions loaded from the plug-in
// folders: the file choice, failures, replacements, the start-up objects and
// what qz_doc_tool lists after start-up. The lists are the process's own and
// other folders may add to them, so each test uses names of its own and looks
// only at its own folder's lines and items.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/adl/cpx_adl.h"
#include "qz_xml_parser/udf/cpx_udf.h"

namespace {

namespace fs = std::filesystem;

using qz::AdapterDefinitionsList;
using qz::UserDefinedFunctionsList;
using qz_test::TempFolder;
using qz_test::TextOf;
using qz_test::ValueOf;
using qz_test::WriteFile;
using testing::HasSubstr;

std::string AdlFile(const std::string& name) {
  return std::string("<AdapterDefinition xmlns='") + qz::GetAdlNamespaceUri() + "' xmlns:c='" +
         qz::GetCpxNamespaceUri() + "' Name='" + name +
         "' Type='c:AdapterType' Direction='Input'><ScreenName/><Vendor/><Version/><Description/><Documentation/>"
         "</AdapterDefinition>";
}

// A document with one function per name, each returning an integer.
std::string UdfFile(const std::string& name, const std::vector<std::string>& functions) {
  std::string text = std::string("<UserDefinedFunctions xmlns='") + qz::GetUdfNamespaceUri() + "' Name='" + name +
                     "'><Description/><Vendor/><Version/><Functions>";
  for (const std::string& function : functions) {
    text += "<Function Name='" + function + "' ZqlName='" + qz::ToLower(function) +
            "'><Output><Parameter Type='QZInt'/></Output></Function>";
  }
  return text + "</Functions></UserDefinedFunctions>";
}

std::string MakeFolder(const TempFolder& temp, const std::string& name) {
  fs::create_directories(temp / name);
  return temp / name;
}

// The messages of a collector with the text `text`.
std::vector<qz::LogMessage> WithText(const qz::LogMessagesCollector& collector, const std::string& text) {
  std::vector<qz::LogMessage> found;
  for (const qz::LogMessage& message : *collector.GetLogMessages()) {
    if (TextOf(message) == text) found.push_back(message);
  }
  return found;
}

// The value `name` of each message of `collector` with the text `text`.
std::vector<std::string> ValuesOf(const qz::LogMessagesCollector& collector, const std::string& text,
                                  const std::string& name) {
  std::vector<std::string> values;
  for (const qz::LogMessage& message : WithText(collector, text)) values.push_back(ValueOf(message, name));
  return values;
}

const char* const kReplaces = "{what} '{name}' of file '{file}' replaces the one of file '{replaced_file}'";
const char* const kLoaded = "Loaded {FilesCount} UDF files and {FuncCount} UDF functions.";

class PluginFolders : public testing::Test {
 protected:
  void TearDown() override {
    if (qz::PreferenceManager::Get() != nullptr) qz::PreferenceManager::Get()->Clear();
  }
  // Preferences from `sections`, the inside of the "Velmor" section.
  static void SetPreferences(const std::string& sections) {
    qz::PreferenceManager* store = qz::PreferenceManager::Get();
    store->Clear();
    store->Register(new qz::PreferenceProvider_String(PreferenceDocument(sections), "test"));
    store->Apply();
  }
  static std::string PreferenceDocument(const std::string& sections) {
    return "<preferences xmlns='" QZ_NAMESPACE_URI_BASE "/preference/2004/05'><section name='Velmor'>" + sections +
           "</section></preferences>";
  }
  static std::string PluginsFolderSection(const std::string& folder) {
    return "<section name='General'><preference name='PluginsFolder' value='" + folder + "'/></section>";
  }

  TempFolder m_temp;
};

// ---- Adapter definitions

TEST_F(PluginFolders, AdapterFolderLoadsDefinitionFilesOnly) {
  const std::string folder = MakeFolder(m_temp, "adl");
  WriteFile(folder + "/a.adl", AdlFile("FilesA"));
  WriteFile(folder + "/b.ADL", AdlFile("FilesB"));
  WriteFile(folder + "/c.xml", AdlFile("FilesC"));
  WriteFile(folder + "/.adl", AdlFile("FilesDot"));
  WriteFile(folder + "/x.adl", "<AdapterDefinition Name='FilesX'");
  AdapterDefinitionsList& list = AdapterDefinitionsList::Get();
  std::list<std::string> errors;
  {
    qz_test::QuietStderr quiet;
    list.LoadFolder(errors, folder);
  }
  ASSERT_TRUE(list.FindObjectByName("FilesA"));
  EXPECT_EQ(list.FindObjectByName("filesa")->GetSourceFileUri(), folder + "/a.adl");
  EXPECT_TRUE(list.FindObjectByName("FilesB"));
  EXPECT_FALSE(list.FindObjectByName("FilesC"));
  EXPECT_FALSE(list.FindObjectByName("FilesDot"));
  EXPECT_FALSE(list.FindObjectByName("FilesX"));
  ASSERT_FALSE(errors.empty());
  for (const std::string& error : errors) EXPECT_THAT(error, HasSubstr("x.adl"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { list.GetObjectByName("FilesC"); })), "can't find named object");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { list.GetObjectByPos(list.GetSize()); })), "index out of range");
}

TEST_F(PluginFolders, LaterAdapterDefinitionReplacesTheEarlierAtTheEnd) {
  const std::string first = MakeFolder(m_temp, "first");
  const std::string second = MakeFolder(m_temp, "second");
  WriteFile(first + "/one.adl", AdlFile("MyAdapter"));
  WriteFile(first + "/other.adl", AdlFile("ReplaceOther"));
  WriteFile(second + "/two.adl", AdlFile("myadapter"));
  AdapterDefinitionsList& list = AdapterDefinitionsList::Get();
  std::list<std::string> errors;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Warning);
  list.LoadFolder(errors, first);
  list.LoadFolder(errors, second);
  EXPECT_TRUE(errors.empty());
  unsigned int position = 0;
  ASSERT_TRUE(list.FindObjectPosByName("MYADAPTER", position));
  EXPECT_EQ(position, list.GetSize() - 1);
  EXPECT_EQ(list.GetObjectByPos(position)->GetName(), "myadapter");
  EXPECT_TRUE(list.FindObjectByName("ReplaceOther"));
  const std::vector<qz::LogMessage> warnings = WithText(collector, kReplaces);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].GetLevel(), qz::LogMessageLevel::Warning);
  EXPECT_EQ(ValueOf(warnings[0], "name"), "myadapter");
  EXPECT_EQ(ValueOf(warnings[0], "file"), second + "/two.adl");
  EXPECT_EQ(ValueOf(warnings[0], "replaced_file"), first + "/one.adl");
  // Loading the same folder again, as a second library's start-up does,
  // replaces silently.
  list.LoadFolder(errors, second);
  EXPECT_EQ(WithText(collector, kReplaces).size(), 1u);
}

TEST_F(PluginFolders, MissingAdapterFolderIsLoggedOnly) {
  const std::string missing = m_temp / "missing";
  std::list<std::string> errors;
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  AdapterDefinitionsList::Get().LoadFolder(errors, missing);
  EXPECT_TRUE(errors.empty());
  EXPECT_THAT(ValuesOf(collector, "Reading adapter definitions from \"{folder}\"", "folder"),
              testing::ElementsAre(missing));
  EXPECT_THAT(
      ValuesOf(collector, "Adapter ADL definitions folder \"{folder}\" does NOT exist! Cannot read definitions!",
               "folder"),
      testing::ElementsAre(missing));
}

// ---- User-defined functions

TEST_F(PluginFolders, UdfFolderReadsMetadataFilesOnly) {
  const std::string folder = MakeFolder(m_temp, "udf");
  WriteFile(folder + "/a.udf", UdfFile("FilesDocA", {"FilesFnA1", "FilesFnA2"}));
  WriteFile(folder + "/B.UDF", UdfFile("FilesDocB", {"FilesFnB"}));
  WriteFile(folder + "/c.Udf", UdfFile("FilesDocC", {"FilesFnC"}));
  WriteFile(folder + "/.udf", UdfFile("FilesDocDot", {"FilesFnDot"}));
  WriteFile(folder + "/d.udfx", UdfFile("FilesDocD", {"FilesFnD"}));
  WriteFile(folder + "/bad.udf", "<UserDefinedFunctions");
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  UserDefinedFunctionsList::ReadUserDefinedFunctions(folder);

  const qz::UserDefinedFunctionsFileList& files = UserDefinedFunctionsList::GetUserDefinedFunctionsFileList();
  for (const char* name : {"FilesDocA", "FilesDocB", "FilesDocC"}) EXPECT_TRUE(files.FindObjectByName(name)) << name;
  EXPECT_FALSE(files.FindObjectByName("FilesDocDot"));
  EXPECT_FALSE(files.FindObjectByName("FilesDocD"));
  const qz::UserDefinedFunctionList& functions = UserDefinedFunctionsList::GetUserDefinedFunctionsList();
  EXPECT_TRUE(functions.FindObjectByName("FilesFnA2"));
  EXPECT_FALSE(functions.FindObjectByName("FilesFnD"));

  const std::vector<qz::LogMessage> unparsed = WithText(collector, "Could not parse UDF file {file}.");
  ASSERT_EQ(unparsed.size(), 1u);
  EXPECT_EQ(unparsed[0].GetLevel(), qz::LogMessageLevel::Error);
  EXPECT_TRUE(unparsed[0].HasErrorCode());
  EXPECT_EQ(ValueOf(unparsed[0], "file"), folder + "/bad.udf");
  EXPECT_EQ(ValuesOf(collector, "Loading UDF file '{Filename}'.", "Filename").size(), 3u);
  EXPECT_EQ(ValuesOf(collector, "Registering function '{FuncName}'.", "FuncName").size(), 4u);
  EXPECT_THAT(ValuesOf(collector, kLoaded, "FilesCount"), testing::ElementsAre("3"));
  EXPECT_THAT(ValuesOf(collector, kLoaded, "FuncCount"), testing::ElementsAre("4"));
}

TEST_F(PluginFolders, LaterUdfDocumentsAndFunctionsReplaceInPlace) {
  const std::string first = MakeFolder(m_temp, "first");
  const std::string second = MakeFolder(m_temp, "second");
  WriteFile(first + "/math.udf", UdfFile("PlaceMath", {"PlaceF", "PlaceG"}));
  WriteFile(second + "/math2.udf", UdfFile("PLACEMATH", {"PLACEF"}));
  qz_test::QuietStderr quiet;
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  UserDefinedFunctionsList::ReadUserDefinedFunctions(first);
  const qz::UserDefinedFunctionsFileList& files = UserDefinedFunctionsList::GetUserDefinedFunctionsFileList();
  const qz::UserDefinedFunctionList& functions = UserDefinedFunctionsList::GetUserDefinedFunctionsList();
  unsigned int documentAt = 0;
  unsigned int functionAt = 0;
  ASSERT_TRUE(files.FindObjectPosByName("PlaceMath", documentAt));
  ASSERT_TRUE(functions.FindObjectPosByName("PlaceF", functionAt));

  UserDefinedFunctionsList::ReadUserDefinedFunctions(second);
  EXPECT_EQ(files.GetObjectByPos(documentAt)->GetName(), "PLACEMATH");
  EXPECT_EQ(functions.GetObjectByPos(functionAt)->GetName(), "PLACEF");
  // The replaced document's other function stays, without its document.
  ASSERT_TRUE(functions.FindObjectByName("PlaceG"));
  EXPECT_FALSE(functions.FindObjectByName("PlaceG")->HasParent());
  EXPECT_THAT(ValuesOf(collector, kLoaded, "FuncCount"), testing::ElementsAre("2", "1"));
  EXPECT_THAT(ValuesOf(collector, kReplaces, "what"), testing::ElementsAre("UDF document", "User-defined function"));
  EXPECT_THAT(ValuesOf(collector, kReplaces, "replaced_file"),
              testing::ElementsAre(first + "/math.udf", first + "/math.udf"));
  UserDefinedFunctionsList::ReadUserDefinedFunctions(second);
  EXPECT_EQ(WithText(collector, kReplaces).size(), 2u);

  qz::Ptr<qz::UserDefinedFunction> found = UserDefinedFunctionsList::GetFunctionDefinitionByName("placef");
  EXPECT_EQ(found->GetSourceFileUri(), second + "/math2.udf");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([] { UserDefinedFunctionsList::GetFunctionDefinitionByName("PlaceH"); })),
            "can't find named object");
}

TEST_F(PluginFolders, UdfFolderByDefaultIsThePreference) {
  const std::string folder = MakeFolder(m_temp, "udf");
  WriteFile(folder + "/p.udf", UdfFile("PreferredDoc", {"PreferredFn"}));
  SetPreferences("<section name='Plugins'><preference name='UserDefinedFunctionsDirectory' value='" + folder +
                 "'/></section>");
  UserDefinedFunctionsList::ReadUserDefinedFunctions("");
  EXPECT_TRUE(UserDefinedFunctionsList::GetUserDefinedFunctionsList().FindObjectByName("PreferredFn"));
  // Unset, it is the current folder, which holds no metadata files.
  SetPreferences("");
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  UserDefinedFunctionsList::ReadUserDefinedFunctions("");
  EXPECT_THAT(ValuesOf(collector, kLoaded, "FilesCount"), testing::ElementsAre("0"));
}

// ---- Start-up

TEST_F(PluginFolders, StartUpReadsTheConfiguredFolder) {
  const std::string folder = MakeFolder(m_temp, "configured");
  WriteFile(folder + "/s.adl", AdlFile("StartUpAdapter"));
  WriteFile(folder + "/s.udf", UdfFile("StartUpDoc", {"StartUpFn"}));
  SetPreferences(PluginsFolderSection(folder));
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Info);
  qz::Initializer_AdapterDefinitionsList adapters;
  qz::Initializer_UserDefinedFunctionsList_Engine functions;
  EXPECT_THAT(ValuesOf(collector, "Reading adapter definitions from \"{folder}\"", "folder"),
              testing::Contains(folder));
  EXPECT_THAT(ValuesOf(collector, "Loading UDF file '{Filename}'.", "Filename"), testing::Contains(folder + "/s.udf"));
  EXPECT_TRUE(AdapterDefinitionsList::Get().FindObjectByName("StartUpAdapter"));
  EXPECT_TRUE(UserDefinedFunctionsList::GetUserDefinedFunctionsList().FindObjectByName("StartUpFn"));
}

// A plug-in folder that exists but cannot be opened costs its own files only.
TEST_F(PluginFolders, StartUpGoesOnPastAFolderThatCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any folder";
  const std::string locked = MakeFolder(m_temp, "locked");
  const std::string good = MakeFolder(m_temp, "good");
  WriteFile(good + "/g.adl", AdlFile("LockedGoodAdapter"));
  WriteFile(good + "/g.udf", UdfFile("LockedGoodDoc", {"LockedGoodFn"}));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const char* saved = std::getenv("QZ_PLUGINS_FOLDER");
  const std::string savedValue = saved ? saved : "";
  setenv("QZ_PLUGINS_FOLDER", good.c_str(), 1);
  SetPreferences(PluginsFolderSection(locked));
  std::list<std::string> errors;
  std::vector<std::string> unopened;
  {
    qz_test::QuietStderr quiet;
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    qz::Initializer_AdapterDefinitionsList adapters;
    qz::Initializer_UserDefinedFunctionsList_Engine functions;
    AdapterDefinitionsList::Get().LoadFolder(errors, locked);
    unopened = ValuesOf(collector, "Can not open folder '{Folder}' ('{Reason}').", "Folder");
  }
  chmod(locked.c_str(), 0700);
  if (saved) {
    setenv("QZ_PLUGINS_FOLDER", savedValue.c_str(), 1);
  } else {
    unsetenv("QZ_PLUGINS_FOLDER");
  }
  EXPECT_THAT(unopened, testing::ElementsAre(locked, locked, locked));
  EXPECT_TRUE(AdapterDefinitionsList::Get().FindObjectByName("LockedGoodAdapter"));
  EXPECT_TRUE(UserDefinedFunctionsList::GetUserDefinedFunctionsList().FindObjectByName("LockedGoodFn"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors.front(), HasSubstr("Can not open folder '" + locked + "'"));
}

// ---- qz_doc_tool

int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST_F(PluginFolders, DocToolListsWhatStartUpLoaded) {
  const std::string folder = MakeFolder(m_temp, "tool");
  WriteFile(folder + "/t.adl", AdlFile("ToolAdapter"));
  WriteFile(folder + "/t.udf", UdfFile("ToolDoc", {"ToolFn"}));
  // The certificate store too is the test's own: the tool starts NSS.
  const std::string secure = MakeFolder(m_temp, "secure");
  const std::string preferences = m_temp / "preferences.xml";
  WriteFile(preferences, PreferenceDocument("<section name='General'><preference name='PluginsFolder' value='" + folder +
                                            "'/><preference name='NSSFolder' value='" + secure +
                                            "'/></section>"));
  // A folder that cannot be opened, later in the search, is reported and
  // start-up goes on.
  const bool locking = geteuid() != 0;
  const std::string locked = MakeFolder(m_temp, "locked");
  if (locking) {
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  }
  const std::string out = m_temp / "out.txt";
  const std::string err = m_temp / "err.txt";
  const int status = ExitStatus(qz_test::Run("QZ_PLUGINS_FOLDER=" + Quoted(locked) + " " + Quoted(QZ_DOC_TOOL_PATH) +
                                             " plugins " + Quoted(preferences) + " >" + Quoted(out) + " 2>" +
                                             Quoted(err)));
  chmod(locked.c_str(), 0700);
  const std::string listing = qz_test::ReadFile(out);
  ASSERT_EQ(status, 0) << qz_test::ReadFile(err);
  EXPECT_THAT(listing, HasSubstr("adapter ToolAdapter Input " + folder + "/t.adl\n"));
  EXPECT_THAT(listing, HasSubstr("udf-file ToolDoc " + folder + "/t.udf\n"));
  EXPECT_THAT(listing, HasSubstr("udf-function ToolFn toolfn " + folder + "/t.udf\n"));
  if (locking) {
    EXPECT_THAT(qz_test::ReadFile(err), HasSubstr("Can not open folder '" + locked + "'"));
  }
}

// Reading what qz_doc_tool wrote gives the same text again.
TEST(PluginDocuments, RoundTripsAreIdempotent) {
  if (!qz_test::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  size_t cases = 0;
  for (const char* kind : {"adl", "udf"}) {
    for (const auto& file : fs::directory_iterator(fs::path(QZ_GOLDEN_DIR) / kind)) {
      const std::string name = file.path().filename().string();
      const std::string stem = name.substr(0, name.find('.'));
      if (name != stem + ".xml" || fs::exists(file.path().parent_path() / (stem + ".err"))) continue;
      TempFolder temp;
      const std::string tool = Quoted(QZ_DOC_TOOL_PATH) + " rt " + kind + " ";
      ASSERT_EQ(ExitStatus(qz_test::Run(tool + Quoted(file.path().string()) + " " + Quoted(temp / "1.xml") +
                                        " 2>/dev/null")),
                0)
          << name;
      ASSERT_EQ(ExitStatus(qz_test::Run(tool + Quoted(temp / "1.xml") + " " + Quoted(temp / "2.xml") + " 2>/dev/null")),
                0)
          << name;
      EXPECT_EQ(qz_test::ReadFile(temp / "2.xml"), qz_test::ReadFile(temp / "1.xml")) << kind << "/" << name;
      ++cases;
    }
  }
  EXPECT_GE(cases, 4u);
}

}  // namespace
