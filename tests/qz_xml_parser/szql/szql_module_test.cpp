// Structured ZQL documents as a whole: stable rewriting, lookups across the
// lists, shared items of copies, appending reads, write refusals and what the
// log sees. Reading and writing item by item is in the golden cases under
// golden/szql/.

#include "qz_xml_parser/szql/szql_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/qz_test_files.h"
#include "common/qz_test_util.h"
#include "qz_system/qz_log_message.h"

namespace {

using qz::Ptr;
using qz::szql::Module;

const std::string kNs = "http://www.velmor.com/szql/2007/04/";
const std::string kFixture = std::string(QZ_GOLDEN_DIR) + "/szql/full_module.xml";

Ptr<Module> Read(const std::string& text) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer(text, "doc.xml");
  return module;
}

std::string Document(const std::string& content) {
  return "<ZqlFile xmlns='" + kNs + "' Name='m'>" + content + "</ZqlFile>";
}

TEST(SzqlModule, RewritingAWrittenDocumentChangesNoByte) {
  Ptr<Module> first(new Module());
  first->XmlReadFromFile(kFixture);
  const std::string once = first->XmlWriteToBuffer(true, "once.xml");
  const std::string twice = Read(once)->XmlWriteToBuffer(true, "twice.xml");
  EXPECT_EQ(once, twice);
  // Every list made it through.
  Ptr<Module> back = Read(once);
  EXPECT_EQ(back->GetModuleParameters().GetSize(), 2u);
  EXPECT_EQ(back->GetNamedWindows().GetSize(), 2u);
  EXPECT_EQ(back->GetImportedModules().GetSize(), 2u);
  EXPECT_EQ(back->GetSubmodule("averager")->GetParameterBindings().GetObjectByName("label")->GetValue(), " spaced ");
}

TEST(SzqlModule, LookupsIgnoreCaseAndSearchDataSourcesInOrder) {
  Ptr<Module> module = Read(Document(
      "<ModuleParameters><Parameter Name='Limit'><Origin>XmlFile</Origin><Type>untyped</Type></Parameter>"
      "</ModuleParameters>"
      "<LocalStreams><Stream Name='X' Type='Local'><Origin>XmlFile</Origin></Stream></LocalStreams>"
      "<NamedWindows><NamedWindow Name='X'><Policy/></NamedWindow><NamedWindow Name='W'><Policy/></NamedWindow>"
      "</NamedWindows>"
      "<DbServices><DbService Name='Inventory'/><DbService Name='W'/></DbServices>"
      "<RpcServices><RpcService Name='Inventory'/></RpcServices>"));

  ASSERT_TRUE(module->GetModuleParameter("LIMIT"));
  EXPECT_EQ(module->GetModuleParameter("LIMIT")->GetName(), "Limit");
  EXPECT_FALSE(module->GetModuleParameter("Limits"));

  // A name several lists hold: streams first, then windows, then services.
  ASSERT_TRUE(module->GetDataSource("x"));
  EXPECT_TRUE(module->GetDataSource("x")->IsLocalStream());
  EXPECT_TRUE(module->GetDataSource("w")->IsNamedWindow());
  EXPECT_TRUE(module->GetDataSource("inventory")->IsDbService());
  const Module& constModule = *module;
  EXPECT_EQ(constModule.GetDataSource("X").Get(), module->GetLocalStream("x").Get());
  EXPECT_FALSE(constModule.GetDataSource("nothing"));

  // Found without case, the first spelling kept; created once.
  Ptr<qz::szql::NamedDataSource_DbService> found = module->MakeDbService("inventory");
  EXPECT_EQ(found.Get(), module->GetDbService("Inventory").Get());
  EXPECT_EQ(module->GetDbServices().GetSize(), 2u);
  EXPECT_EQ(found->GetName(), "Inventory");
  Ptr<qz::szql::NamedDataSource_RpcService> made = module->MakeRpcService("Quotes");
  EXPECT_EQ(made.Get(), module->MakeRpcService("QUOTES").Get());
  EXPECT_EQ(module->GetRpcServices().GetSize(), 2u);
  EXPECT_EQ(made->GetParent(), module.Get());
  EXPECT_TRUE(made->IsRpcService());

  EXPECT_EQ(&module->GetStreamList(qz::szql::StreamEnums::StreamLocal), &module->GetLocalStreams());
  for (unsigned int type : {0u, 4u}) {
    const qz::ExceptionType e =
        qz_test::Thrown([&] { module->GetStreamList(static_cast<qz::szql::StreamEnums::StreamType>(type)); });
    EXPECT_STREQ(e.what(), "invalid stream type");
    EXPECT_TRUE(e.GetMessageList()->empty()) << "thrown, not logged";
  }
}

TEST(SzqlModule, CopiesShareItemsThatOutliveTheirModuleWithoutParent) {
  Ptr<Module> source =
      Read(Document("<Variables><Variable Name='Counter'><Type>IntegerColumnType</Type></Variable></Variables>"
                    "<Adapters><Adapter Name='Feed'><Origin>XmlFile</Origin><AdapterType>CSV</AdapterType>"
                    "<Direction>Input</Direction><Stream>s</Stream></Adapter></Adapters>"));
  Ptr<Module> copy(new Module(*source));
  Ptr<Module> assigned(new Module("other"));
  *assigned = *source;
  EXPECT_EQ(assigned->GetName(), "m");

  // One object seen through all three modules; lists are the modules' own.
  copy->GetVariable("counter")->SetInitialValue("7");
  EXPECT_EQ(source->GetVariable("Counter")->GetInitialValue(), "7");
  EXPECT_EQ(assigned->GetVariable("Counter").Get(), source->GetVariable("Counter").Get());
  copy->GetVariables().AddObject(Ptr<qz::szql::Variable>(new qz::szql::Variable("Extra", copy.Get())));
  EXPECT_EQ(source->GetVariables().GetSize(), 1u);
  EXPECT_EQ(copy->GetVariables().Compare(source->GetVariables()), -1);

  // The items keep naming the source; once it is gone they have no parent.
  Ptr<qz::szql::Adapter> adapter = copy->GetAdapter("feed");
  EXPECT_EQ(adapter->GetParent(), source.Get());
  source = nullptr;
  assigned = nullptr;
  EXPECT_FALSE(adapter->HasParent());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { adapter->GetParent(); })), "parent object is not set");
  EXPECT_EQ(copy->GetAdapter("FEED").Get(), adapter.Get());
}

TEST(SzqlModule, ReadingAppendsToWhatTheModuleHolds) {
  const std::string parameters = Document(
      "<ModuleParameters><Parameter Name='Limit'><Origin>XmlFile</Origin><Type>untyped</Type></Parameter>"
      "</ModuleParameters>");
  Ptr<Module> module(new Module());
  module->GetModuleParameters().AddObject(
      Ptr<qz::szql::ModuleParameter>(new qz::szql::ModuleParameter("Region", module.Get())));
  module->XmlReadFromBuffer(parameters, "first.xml");
  ASSERT_EQ(module->GetModuleParameters().GetSize(), 2u);
  EXPECT_EQ(module->GetModuleParameters().GetObjectByPos(1)->GetName(), "Limit");
  EXPECT_EQ(module->GetModuleParameter("limit")->GetSourceFileUri(), "first.xml");

  const qz::ExceptionType e = qz_test::Thrown([&] { module->XmlReadFromBuffer(parameters, "second.xml"); });
  EXPECT_EQ(qz_test::FirstText(e), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "Limit");
  EXPECT_EQ(qz_test::FirstValue(e, "file"), "second.xml");
  EXPECT_EQ(qz_test::FirstValue(e, "line"), "1");
  EXPECT_EQ(module->GetModuleParameters().GetSize(), 2u);
}

TEST(SzqlModule, RefusesToWriteWhatCouldNotBeReadBack) {
  const struct {
    const char* what;
    std::function<void(Module&)> fill;
  } cases[] = {
      {"module without name", [](Module& m) { m.SetName(""); }},
      {"adapter without name",
       [](Module& m) { m.GetAdapters().AddObject(Ptr<qz::szql::Adapter>(new qz::szql::Adapter("", &m))); }},
      {"column without name",
       [](Module& m) {
         Ptr<qz::szql::NamedDataSource_Window> window(new qz::szql::NamedDataSource_Window("w", &m));
         Ptr<qz::szql::Schema> schema(new qz::szql::Schema());
         schema->GetColumns().AddObject(Ptr<qz::szql::Column>(new qz::szql::Column("", schema.Get())));
         window->SetSchema(schema);
         m.GetNamedWindows().AddObject(window);
       }},
      {"binding without name",
       [](Module& m) {
         Ptr<qz::szql::Submodule> submodule(new qz::szql::Submodule("s", &m));
         submodule->GetParameterBindings().AddObject(Ptr<qz::szql::NamedValue>(new qz::szql::NamedValue("")));
         m.GetSubmodules().AddObject(submodule);
       }},
  };
  for (const auto& c : cases) {
    Ptr<Module> module(new Module("m"));
    c.fill(*module);
    EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); })),
              "can't write required attribute")
        << c.what;
  }
}

TEST(SzqlModule, RefusesTextsAReaderWouldRefuseWithoutLoggingThem) {
  const std::string secret = "pw-9f2";
  const std::string texts[] = {"\xFF\xFE" + secret, secret + "\x01", std::string("\0", 1) + secret};
  for (const std::string& text : texts) {
    Ptr<Module> module(new Module("m"));
    Ptr<qz::szql::Adapter> adapter(new qz::szql::Adapter("Feed", module.Get()));
    Ptr<qz::szql::NamedValue> password(new qz::szql::NamedValue("Password"));
    password->SetValue(text);
    adapter->GetParameters().AddObject(password);
    module->GetAdapters().AddObject(adapter);
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
    const qz::ExceptionType e = qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); });
    EXPECT_EQ(qz_test::FirstText(e), "text is not XML character data");
    EXPECT_EQ(qz_test::FirstValue(e, "element"), "Value");
    EXPECT_EQ(qz_test::FirstValue(e, "name"), "Password");
    for (const qz::LogMessage& message : *collector.GetLogMessages()) {
      for (const auto& [name, value] : message.GetValues()) EXPECT_EQ(value.str().find(secret), std::string::npos);
    }

    // Element texts of other items are held to the same rule.
    password->SetValue("ok \xC3\xA9");
    adapter->SetStreamBinding(text);
    const qz::ExceptionType stream = qz_test::Thrown([&] { module->XmlWriteToBuffer(false, "out.xml"); });
    EXPECT_EQ(qz_test::FirstValue(stream, "element"), "Stream");
  }
}

TEST(SzqlModule, TraceOfReadingAndWritingCarriesNoAdapterParameterValue) {
  const std::string secret = "s3cr3t-pw";
  ASSERT_NE(qz_test::ReadFile(kFixture).find(secret), std::string::npos);
  qz::LogMessagesCollector collector(qz::LogMessageLevel::Trace);
  Ptr<Module> module(new Module());
  module->XmlReadFromFile(kFixture);
  const std::string written = module->XmlWriteToBuffer(true, "out.xml");
  ASSERT_NE(written.find(secret), std::string::npos);

  const qz::LogMessageList& messages = *collector.GetLogMessages();
  EXPECT_GT(messages.size(), 100u) << "reading and writing are traced";
  for (const qz::LogMessage& message : messages) {
    for (const auto& [name, value] : message.GetValues()) {
      EXPECT_EQ(value.str().find(secret), std::string::npos) << qz_test::TextOf(message) << " " << name;
    }
  }
}

}  // namespace
