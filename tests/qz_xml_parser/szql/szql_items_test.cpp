// The items of structured ZQL documents in memory: enumeration names, kinds
// of data sources, schemas held by their owners, exact texts, attached
// modules and the renaming protocol.

#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {

using qz::Ptr;
using namespace qz::szql;

const std::string kNs = "http://www.velmor.com/szql/2007/04/";

Ptr<Module> Read(const std::string& content) {
  Ptr<Module> module(new Module());
  module->XmlReadFromBuffer("<ZqlFile xmlns='" + kNs + "' Name='m'>" + content + "</ZqlFile>", "doc.xml");
  return module;
}

Ptr<Module> RoundTrip(const Module& module) {
  Ptr<Module> back(new Module());
  back->XmlReadFromBuffer(module.XmlWriteToBuffer(true, "out.xml"), "out.xml");
  return back;
}

TEST(SzqlEnums, NamesReadWithoutCaseAndWrittenUnderOne) {
  // Each row: a name read (no trimming here: the readers trim first), the
  // value it gives, and the name that value is written under.
  struct Row {
    const char* table;
    const char* read;
    unsigned int value;
    const char* written;
  };
  const Row rows[] = {
      {"parameter origin", "xmlfile", 1, "XmlFile"},
      {"parameter origin", "CREATEPARAMETER", 2, "CreateParameter"},
      {"parameter origin", "Unknown", 0, "Unknown"},
      {"parameter origin", " XmlFile", 0, "Unknown"},
      {"column type", "UNTYPED", 10, "untyped"},
      {"column type", "timestampcolumntype", 7, "TimestampColumnType"},
      {"column type", "UnknownColumnType", 0, "UnknownColumnType"},
      {"column type", "", 0, "UnknownColumnType"},
      {"stream type", "LOCAL", 3, "Local"},
      {"stream type", "Inputs", 0, "Unknown"},
      {"stream origin", "createstream", 1, "CreateStream"},
      {"stream origin", "XMLFILE", 2, "XmlFile"},
      {"schema origin", "inferred", 4, "Inferred"},
      {"schema origin", "Unknown", 0, "Unknown"},
      {"adapter origin", "attachadapter", 2, "AttachAdapter"},
      {"adapter direction", "output", 2, "Output"},
      {"adapter direction", "In", 0, "Unknown"},
  };
  for (const Row& row : rows) {
    const std::string table = row.table;
    unsigned int value = 99;
    std::string written;
    if (table == "parameter origin") {
      value = ModuleParameter::GetOriginTypeFromName(row.read);
      written = ModuleParameter::GetNameFromOriginType(static_cast<ModuleParameter::OriginType>(value));
    } else if (table == "column type") {
      value = GetColumnTypeFromName(row.read);
      written = GetNameFromColumnType(static_cast<ColumnType>(value));
    } else if (table == "stream type") {
      value = GetStreamTypeFromName(row.read);
      written = GetNameFromStreamType(static_cast<StreamEnums::StreamType>(value));
    } else if (table == "stream origin") {
      value = NamedDataSource_Stream::GetOriginTypeFromName(row.read);
      written = NamedDataSource_Stream::GetNameFromOriginType(static_cast<StreamEnums::OriginType>(value));
    } else if (table == "schema origin") {
      value = Schema::GetOriginTypeFromName(row.read);
      written = Schema::GetNameFromOriginType(static_cast<Schema::OriginType>(value));
    } else if (table == "adapter origin") {
      value = Adapter::GetOriginTypeFromName(row.read);
      written = Adapter::GetNameFromOriginType(static_cast<Adapter::OriginType>(value));
    } else if (table == "adapter direction") {
      value = Adapter::GetDirectionTypeFromName(row.read);
      written = Adapter::GetNameFromDirectionType(static_cast<Adapter::DirectionType>(value));
    }
    EXPECT_EQ(value, row.value) << row.table << " '" << row.read << "'";
    EXPECT_EQ(written, row.written) << row.table << " '" << row.read << "'";
  }
}

TEST(SzqlEnums, ValuesPastTheTablesAreWrittenUnknown) {
  // Two tables have no name past their end; writing falls back to "Unknown",
  // which reads back as 0.
  EXPECT_EQ(Schema::GetNameFromOriginType(static_cast<Schema::OriginType>(9)), nullptr);
  EXPECT_EQ(NamedDataSource_Stream::GetNameFromOriginType(static_cast<StreamEnums::OriginType>(7)), nullptr);
  EXPECT_STREQ(GetNameFromColumnType(static_cast<ColumnType>(11)), "UnknownColumnType");
  EXPECT_STREQ(Adapter::GetNameFromDirectionType(static_cast<Adapter::DirectionType>(3)), "Unknown");

  Ptr<Module> module(new Module("m"));
  Ptr<NamedDataSource_Stream> stream(new NamedDataSource_Stream("s", module.Get()));
  stream->SetOrigin(static_cast<StreamEnums::OriginType>(7));
  stream->SetStreamType(static_cast<StreamEnums::StreamType>(5));
  Ptr<Schema> schema(new Schema());
  schema->SetOrigin(static_cast<Schema::OriginType>(9));
  schema->SetName("NotWritten");
  stream->SetSchema(schema);
  module->GetLocalStreams().AddObject(stream);
  const std::string text = module->XmlWriteToBuffer(false, "out.xml");
  EXPECT_NE(text.find("<Stream Name=\"s\" Type=\"Unknown\"><Schema><Origin>Unknown</Origin><Columns/></Schema>"
                      "<Origin>Unknown</Origin></Stream>"),
            std::string::npos)
      << text;
  Ptr<NamedDataSource_Stream> back = RoundTrip(*module)->GetLocalStream("s");
  EXPECT_EQ(back->GetOrigin(), StreamEnums::OriginUnknown);
  EXPECT_EQ(back->GetSchema()->GetOrigin(), Schema::OriginUnknown);
}

TEST(SzqlDataSources, KindsAndStreamTypesGiveTheirSourceTypes) {
  Ptr<Module> module(new Module("m"));
  const struct {
    Ptr<NamedDataSource> source;
    NamedDataSource::SourceType type;
    bool stream;
  } rows[] = {
      {new NamedDataSource_Stream("unset", module.Get()), NamedDataSource::SourceUnknownStream, true},
      {new NamedDataSource_Window("w", module.Get()), NamedDataSource::SourceNamedWindow, false},
      {new NamedDataSource_DbService("d", module.Get()), NamedDataSource::SourceDbService, true},
      {new NamedDataSource_RpcService("r", module.Get()), NamedDataSource::SourceRpcService, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.source->GetSourceType(), row.type) << row.source->GetName();
    EXPECT_EQ(row.source->IsStream(), row.stream) << row.source->GetName();
    EXPECT_FALSE(row.source->IsInputStream() || row.source->IsOutputStream() || row.source->IsLocalStream());
    EXPECT_EQ(row.source->IsDbService(), row.type == NamedDataSource::SourceDbService);
    EXPECT_EQ(row.source->IsRpcService(), row.type == NamedDataSource::SourceRpcService);
  }
  Ptr<NamedDataSource_Stream> stream(new NamedDataSource_Stream("s", module.Get()));
  const NamedDataSource::SourceType byType[] = {
      NamedDataSource::SourceUnknownStream, NamedDataSource::SourceInputStream, NamedDataSource::SourceOutputStream,
      NamedDataSource::SourceLocalStream, NamedDataSource::SourceUnknownStream};
  for (unsigned int type = 0; type < 5; ++type) {
    stream->SetStreamType(static_cast<StreamEnums::StreamType>(type));
    EXPECT_EQ(stream->GetSourceType(), byType[type]) << type;
  }
  EXPECT_EQ(stream->GetXmlElementName().GetLocalName(), "Stream");
  EXPECT_EQ(NamedDataSource::GetElementName().GetLocalName(), "DataSource");
}

TEST(SzqlDataSources, OwnersShareTheSchemaTheyHold) {
  Ptr<Module> module = Read(
      "<DbServices><DbService Name='Inventory'><Schema Name='Stock'><Origin>File</Origin><Filename>s.xsd</Filename>"
      "<Columns><Column Name='Sku' Type='StringColumnType'/></Columns></Schema></DbService></DbServices>");
  Ptr<NamedDataSource_DbService> service = module->GetDbService("inventory");
  ASSERT_TRUE(service->HasSchema());
  EXPECT_EQ(service->GetSchema()->GetParent(), static_cast<qz::AliasTarget*>(service.Get()));
  EXPECT_EQ(service->GetSchemaName(), "Stock");
  EXPECT_TRUE(service->GetSchema()->HasName());

  // A copy holds the same schema, whose parent stays the first owner.
  Ptr<NamedDataSource_DbService> copy(new NamedDataSource_DbService(*service));
  copy->GetSchema()->GetColumns().GetObjectByName("SKU")->SetType(IntegerColumnType);
  EXPECT_EQ(service->GetSchema()->GetColumns().GetObjectByPos(0)->GetType(), IntegerColumnType);
  EXPECT_EQ(copy->GetSchema()->GetParent(), static_cast<qz::AliasTarget*>(service.Get()));

  // Handing the schema to another owner moves its parent; null clears.
  Ptr<Schema> schema = service->GetSchema();
  Ptr<NamedDataSource_Window> window(new NamedDataSource_Window("w", module.Get()));
  window->SetSchema(schema);
  EXPECT_EQ(schema->GetParent(), static_cast<qz::AliasTarget*>(window.Get()));
  service->SetSchema(nullptr);
  EXPECT_FALSE(service->HasSchema());
  EXPECT_EQ(service->GetSchemaName(), "");

  // A column made from another takes its name and type only.
  Ptr<Schema> other(new Schema());
  Ptr<Column> column(new Column(qz::PtrView<const Column>(schema->GetColumns().GetObjectByPos(0)), other.Get()));
  EXPECT_EQ(column->GetName(), "Sku");
  EXPECT_EQ(column->GetType(), IntegerColumnType);
  EXPECT_EQ(column->GetParent(), other.Get());
  EXPECT_EQ(column->GetSourceFileUri(), "");

  EXPECT_EQ(Schema::CreateInferredSchema(qz::Alias<qz::AliasTarget>())->GetOrigin(), Schema::OriginInferred);
}

TEST(SzqlItems, TextsNotTrimmedComeBackExactly) {
  // Values, initial values and imported file names keep every blank, also
  // when they are nothing but blanks; the trimmed texts lose them.
  Ptr<Module> module(new Module("m"));
  Ptr<Variable> variable(new Variable("v", module.Get()));
  variable->SetInitialValue(" \n ");
  module->GetVariables().AddObject(variable);
  Ptr<Submodule> submodule(new Submodule("s", module.Get()));
  const char* values[] = {" ", " a < b & c ", "\t", ""};
  for (const char* value : values) {
    Ptr<NamedValue> binding(new NamedValue("p" + std::to_string(submodule->GetParameterBindings().GetSize())));
    binding->SetValue(value);
    submodule->GetParameterBindings().AddObject(binding);
  }
  module->GetSubmodules().AddObject(submodule);
  Ptr<ImportedModule> imported(new ImportedModule(module.Get()));
  imported->SetFilename("  ");
  module->GetImportedModules().AddObject(imported);
  Ptr<ModuleParameter> parameter(new ModuleParameter("Limit", module.Get()));
  parameter->SetDefaultValue(" 5 ");
  parameter->SetActualValue("   ");
  module->GetModuleParameters().AddObject(parameter);

  Ptr<Module> back = RoundTrip(*module);
  EXPECT_EQ(back->GetVariable("v")->GetInitialValue(), " \n ");
  for (unsigned int i = 0; i < 4; ++i) {
    EXPECT_EQ(back->GetSubmodule("s")->GetParameterBindings().GetObjectByPos(i)->GetValue(), values[i]) << i;
  }
  EXPECT_EQ(back->GetImportedModules().GetObjectByPos(0)->GetFilename(), "  ");
  EXPECT_EQ(back->GetModuleParameter("limit")->GetDefaultValue(), "5");
  EXPECT_EQ(back->GetModuleParameter("limit")->GetActualValue(), "");
}

TEST(SzqlItems, SubmodulesCarryTheirModuleInMemoryOnly) {
  Ptr<Module> module(new Module("m"));
  Ptr<Submodule> submodule(new Submodule("Pricer", module.Get()));
  Ptr<Module> loaded(new Module("Loaded"));
  submodule->SetModule(loaded);
  module->GetSubmodules().AddObject(submodule);
  Ptr<Submodule> copy(new Submodule(*submodule));
  EXPECT_EQ(copy->GetModule().Get(), loaded.Get());

  const std::string text = module->XmlWriteToBuffer(false, "out.xml");
  EXPECT_NE(text.find("<SubModule Name=\"Pricer\"/>"), std::string::npos) << text;
  EXPECT_EQ(text.find("Loaded"), std::string::npos) << text;
  EXPECT_FALSE(RoundTrip(*module)->GetSubmodule("pricer")->GetModule());
  submodule->SetModule(nullptr);
  EXPECT_FALSE(submodule->GetModule());
}

TEST(SzqlItems, RenamingTakesTheNameThenTheListsIndex) {
  Ptr<Module> module = Read(
      "<Adapters><Adapter Name='Feed'><Origin>XmlFile</Origin><AdapterType>CSV</AdapterType>"
      "<Direction>Input</Direction><Stream>s</Stream></Adapter></Adapters>");
  Ptr<Adapter> adapter = module->GetAdapter("Feed");
  adapter->SetName("Source");
  EXPECT_FALSE(module->GetAdapter("source")) << "the index still knows the old name";
  EXPECT_EQ(module->GetAdapter("feed").Get(), adapter.Get());
  module->GetAdapters().RenameObject("Feed", "Source");
  EXPECT_EQ(module->GetAdapter("SOURCE").Get(), adapter.Get());
  EXPECT_FALSE(module->GetAdapter("Feed"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { module->GetAdapters().RenameObject("Feed", "Other"); })),
            "can't find named object");
  EXPECT_NE(module->XmlWriteToBuffer(false, "out.xml").find("<Adapter Name=\"Source\""), std::string::npos);
}

}  // namespace
