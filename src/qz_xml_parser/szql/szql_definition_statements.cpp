#include "qz_xml_parser/szql/szql_definition_statements.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

namespace {

// The module of a statement, for the const lookups.
const Module* ConstParent(const Statement& statement) { return statement.GetParent(); }

}  // namespace

// ---- CREATE STREAM

Statement_CreateStream::Statement_CreateStream(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_CreateStream::Statement_CreateStream(const Statement_CreateStream& other) = default;
Statement_CreateStream& Statement_CreateStream::operator=(const Statement_CreateStream& other) = default;
Statement_CreateStream::~Statement_CreateStream() = default;

XmlQName Statement_CreateStream::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateStream"); }
XmlQName Statement_CreateStream::GetTypeElementName() { return MakeSzqlQName("Type"); }
XmlQName Statement_CreateStream::GetNameElementName() { return MakeSzqlQName("Name"); }

void Statement_CreateStream::SetStream(PtrView<const NamedDataSource_Stream> stream, StreamEnums::StreamType type) {
  m_stream_name = stream->GetName();
  m_stream_type = type;
}

Ptr<const NamedDataSource_Stream> Statement_CreateStream::GetStream() const {
  return Ptr<const NamedDataSource_Stream>(
      ConstParent(*this)->GetStreamList(m_stream_type).FindObjectByName(m_stream_name).Get());
}

Ptr<NamedDataSource_Stream> Statement_CreateStream::GetStream() {
  return Ptr<NamedDataSource_Stream>(GetParent()->GetStreamList(m_stream_type).FindObjectByName(m_stream_name).Get());
}

void Statement_CreateStream::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_stream_type = GetStreamTypeFromName(ReadTrimmedText(context, GetTypeElementName()));
  m_stream_name = ReadTrimmedText(context, GetNameElementName());
}

void Statement_CreateStream::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteTextChild(context, GetTypeElementName(), GetNameFromStreamType(m_stream_type));
  WriteTextChild(context, GetNameElementName(), m_stream_name);
}

// ---- CREATE WINDOW

Statement_CreateWindow::Statement_CreateWindow(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_NamesObject(name, parent) {}
Statement_CreateWindow::Statement_CreateWindow(const Statement_CreateWindow& other) = default;
Statement_CreateWindow& Statement_CreateWindow::operator=(const Statement_CreateWindow& other) = default;
Statement_CreateWindow::~Statement_CreateWindow() = default;

XmlQName Statement_CreateWindow::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateWindow"); }

Ptr<const NamedDataSource_Window> Statement_CreateWindow::GetNamedWindow() const {
  return ConstParent(*this)->GetNamedWindow(GetObjectName());
}
Ptr<NamedDataSource_Window> Statement_CreateWindow::GetNamedWindow() { return GetParent()->GetNamedWindow(GetObjectName()); }

// ---- ATTACH ADAPTER

Statement_AttachAdapter::Statement_AttachAdapter(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_NamesObject(name, parent) {}
Statement_AttachAdapter::Statement_AttachAdapter(const Statement_AttachAdapter& other) = default;
Statement_AttachAdapter& Statement_AttachAdapter::operator=(const Statement_AttachAdapter& other) = default;
Statement_AttachAdapter::~Statement_AttachAdapter() = default;

XmlQName Statement_AttachAdapter::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateAdapter"); }

Ptr<const Adapter> Statement_AttachAdapter::GetAdapter() const {
  return ConstParent(*this)->GetAdapter(GetObjectName());
}
Ptr<Adapter> Statement_AttachAdapter::GetAdapter() { return GetParent()->GetAdapter(GetObjectName()); }

// ---- CREATE PARAMETER

Statement_CreateParameter::Statement_CreateParameter(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_NamesObject(name, parent) {}
Statement_CreateParameter::Statement_CreateParameter(const Statement_CreateParameter& other) = default;
Statement_CreateParameter& Statement_CreateParameter::operator=(const Statement_CreateParameter& other) = default;
Statement_CreateParameter::~Statement_CreateParameter() = default;

XmlQName Statement_CreateParameter::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateParameter"); }

Ptr<const ModuleParameter> Statement_CreateParameter::GetParameter() const {
  return ConstParent(*this)->GetModuleParameter(GetObjectName());
}
Ptr<ModuleParameter> Statement_CreateParameter::GetParameter() { return GetParent()->GetModuleParameter(GetObjectName()); }

// ---- CREATE VARIABLE

Statement_CreateVariable::Statement_CreateVariable(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_NamesObject(name, parent) {}
Statement_CreateVariable::Statement_CreateVariable(const Statement_CreateVariable& other) = default;
Statement_CreateVariable& Statement_CreateVariable::operator=(const Statement_CreateVariable& other) = default;
Statement_CreateVariable::~Statement_CreateVariable() = default;

XmlQName Statement_CreateVariable::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateVariable"); }

Ptr<const Variable> Statement_CreateVariable::GetVariable() const {
  return ConstParent(*this)->GetVariable(GetObjectName());
}
Ptr<Variable> Statement_CreateVariable::GetVariable() { return GetParent()->GetVariable(GetObjectName()); }

// ---- IMPORT

Statement_Import::Statement_Import(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_Import::Statement_Import(const Statement_Import& other) = default;
Statement_Import& Statement_Import::operator=(const Statement_Import& other) = default;
Statement_Import::~Statement_Import() = default;

XmlQName Statement_Import::GetStatementTypeAttributeName() { return MakeSzqlQName("Import"); }
XmlQName Statement_Import::GetFilenameElementName() { return MakeSzqlQName("Filename"); }

void Statement_Import::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_filename = context.ReadRequiredElementValue<std::string>(GetFilenameElementName());
}

void Statement_Import::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  WriteExactTextChild(context, GetFilenameElementName(), m_filename);
}

// ---- CREATE SCHEMA

Statement_CreateSchema::Statement_CreateSchema(const std::string& name, const Alias<Module>& parent, const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()) {}
Statement_CreateSchema::Statement_CreateSchema(const Statement_CreateSchema& other) = default;
Statement_CreateSchema& Statement_CreateSchema::operator=(const Statement_CreateSchema& other) = default;
Statement_CreateSchema::~Statement_CreateSchema() = default;

XmlQName Statement_CreateSchema::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateSchema"); }
XmlQName Statement_CreateSchema::GetNameElementName() { return MakeSzqlQName("Name"); }
XmlQName Statement_CreateSchema::GetColumnListElementName() { return Schema::GetColumnListElementName(); }

void Statement_CreateSchema::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  if (Ptr<const Schema> schema = GetSchema()) schema->SetModifyMode(flag);
}

void Statement_CreateSchema::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  Ptr<Schema> schema(new Schema(Alias<AliasTarget>(this)));
  schema->SetOrigin(SchemaEnums::OriginCreateSchema);
  schema->SetName(context.ReadRequiredElementValue<std::string>(GetNameElementName()));
  // The schema's own Name attribute and Origin replace both.
  schema->XmlRead(context);
  SetSchema(schema);
}

void Statement_CreateSchema::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  Ptr<const Schema> schema = GetSchema();
  if (!schema) ThrowRequiredObjectMissing(this, GetName(), Schema::GetElementName());
  WriteExactTextChild(context, GetNameElementName(), schema->GetName());
  schema->XmlWrite(context);
}

// ---- CREATE FUNCTION

Statement_CreateFunction::Statement_CreateFunction(const std::string& name, const Alias<Module>& parent,
                                                   const XmlQName&)
    : Statement_Impl(name, parent, GetStatementTypeAttributeName()), m_function(new Function(std::string(), this)) {}
Statement_CreateFunction::Statement_CreateFunction(const Statement_CreateFunction& other) = default;
Statement_CreateFunction& Statement_CreateFunction::operator=(const Statement_CreateFunction& other) = default;
Statement_CreateFunction::~Statement_CreateFunction() = default;

XmlQName Statement_CreateFunction::GetStatementTypeAttributeName() { return MakeSzqlQName("CreateFunction"); }

void Statement_CreateFunction::SetModifyMode(bool flag) const {
  Statement_Impl::SetModifyMode(flag);
  m_function->SetModifyMode(flag);
}

void Statement_CreateFunction::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoReadContent(context);
  m_function = Ptr<Function>(new Function(std::string(), this));
  m_function->XmlRead(context);
}

void Statement_CreateFunction::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Statement_Impl::DoWriteContent(context);
  m_function->XmlWrite(context);
}

}  // namespace qz::szql

// Each kind in the statement factory, under its type.
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateStream,
                         ::qz::szql::Statement_CreateStream::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateWindow,
                         ::qz::szql::Statement_CreateWindow::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_AttachAdapter,
                         ::qz::szql::Statement_AttachAdapter::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateParameter,
                         ::qz::szql::Statement_CreateParameter::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateVariable,
                         ::qz::szql::Statement_CreateVariable::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_Import,
                         ::qz::szql::Statement_Import::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateSchema,
                         ::qz::szql::Statement_CreateSchema::GetStatementTypeAttributeName())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::StatementFactory), ::qz::szql::Statement_CreateFunction,
                         ::qz::szql::Statement_CreateFunction::GetStatementTypeAttributeName())
