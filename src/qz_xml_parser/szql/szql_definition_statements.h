#ifndef QZ_XML_PARSER_SZQL_SZQL_DEFINITION_STATEMENTS_H
#define QZ_XML_PARSER_SZQL_SZQL_DEFINITION_STATEMENTS_H

// The statements that declare something in a module or bring something into
// it. After the frame of every statement (szql_statement.h) each writes, and
// requires on reading, its own children:
//
//   CreateStream      <Type>Input</Type><Name>Trades</Name>      Type: "Input", "Output", "Local", "Unknown"
//   CreateWindow      <Name>Recent</Name>
//   CreateAdapter     <Name>Feed</Name>                          (Statement_AttachAdapter)
//   CreateParameter   <Name>Limit</Name>
//   CreateVariable    <Name>Counter</Name>
//   Import            <Filename>common.zql</Filename>
//   CreateSchema      <Name>Trade</Name><Schema>...</Schema>
//   CreateFunction    <Function Name="Spread"/>
//
// The "Type" and "Name" texts are read trimmed of blanks (a stream type
// without regard to ASCII case; one that names none is 0, written back
// "Unknown"); "Filename" and the create-schema "Name" are kept exactly.
//
// The stream, window, adapter, parameter and variable statements hold only
// the name of their object and look it up in their module on each call (ASCII
// case ignored; null when the module has none; "parent object is not set"
// without a module). The create-schema statement owns its schema, whose name
// is the one of the "Schema" element's Name attribute (empty without it); the
// create-function statement owns its function, which reading replaces.
//
// Shared through Ptr; copies share the schema and the function. No lock.
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_adapter.h"
#include "qz_xml_parser/szql/szql_expression.h"
#include "qz_xml_parser/szql/szql_module_parameter.h"
#include "qz_xml_parser/szql/szql_schema.h"
#include "qz_xml_parser/szql/szql_statement.h"
#include "qz_xml_parser/szql/szql_stream.h"
#include "qz_xml_parser/szql/szql_variable.h"

namespace qz::szql {

class QZ_XML_PARSER_EXPORT Statement_CreateStream : public Statement_Impl<Statement_CreateStream> {
 public:
  static constexpr bool kIsDeclaration = true;

  // Stream type 0, no stream name. The type argument is not read.
  Statement_CreateStream(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_CreateStream(const Statement_CreateStream& other);
  Statement_CreateStream& operator=(const Statement_CreateStream& other);

  // "CreateStream", "Type", "Name" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetTypeElementName();
  static XmlQName GetNameElementName();

  StreamEnums::StreamType GetType() const { return m_stream_type; }
  const std::string& GetStreamName() const { return m_stream_name; }
  // Stores the stream's name and `type`; `stream` must not be null.
  void SetStream(PtrView<const NamedDataSource_Stream> stream, StreamEnums::StreamType type);
  // The stream of that name in the module's list of the stored type. Throws
  // "parent object is not set", then qz::ExceptionType "invalid stream type"
  // (not logged) for a type other than 1 to 3.
  Ptr<const NamedDataSource_Stream> GetStream() const;
  Ptr<NamedDataSource_Stream> GetStream();

 protected:
  ~Statement_CreateStream() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  StreamEnums::StreamType m_stream_type = StreamEnums::StreamUnknown;
  std::string m_stream_name;
};

// The base of the kinds that name one object of their module in a "Name"
// child (trimmed when read) and find it there on request.
template <class Kind>
class Statement_NamesObject : public Statement_Impl<Kind> {
 public:
  // "Name" in the szql namespace.
  static XmlQName GetNameElementName() { return MakeSzqlQName("Name"); }

 protected:
  Statement_NamesObject(const std::string& name, const Alias<Module>& parent)
      : Statement_Impl<Kind>(name, parent, Kind::GetStatementTypeAttributeName()) {}
  Statement_NamesObject(const Statement_NamesObject& other) = default;
  Statement_NamesObject& operator=(const Statement_NamesObject& other) = default;
  ~Statement_NamesObject() override = default;

  const std::string& GetObjectName() const { return m_object_name; }
  void SetObjectName(const std::string& name) { m_object_name = name; }

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Statement_Impl<Kind>::DoReadContent(context);
    m_object_name = ReadTrimmedText(context, GetNameElementName());
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Statement_Impl<Kind>::DoWriteContent(context);
    WriteTextChild(context, GetNameElementName(), m_object_name);
  }

 private:
  std::string m_object_name;
};

class QZ_XML_PARSER_EXPORT Statement_CreateWindow : public Statement_NamesObject<Statement_CreateWindow> {
 public:
  static constexpr bool kIsDeclaration = true;

  // No window name. The type argument is not read.
  Statement_CreateWindow(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_CreateWindow(const Statement_CreateWindow& other);
  Statement_CreateWindow& operator=(const Statement_CreateWindow& other);

  static XmlQName GetStatementTypeAttributeName();

  const std::string& GetWindowName() const { return GetObjectName(); }
  // Stores the name only; the argument must not be null.
  void SetNamedWindow(PtrView<const NamedDataSource_Window> window) { SetObjectName(window->GetName()); }
  // Throws "parent object is not set" without a module.
  Ptr<const NamedDataSource_Window> GetNamedWindow() const;
  Ptr<NamedDataSource_Window> GetNamedWindow();

 protected:
  ~Statement_CreateWindow() override;
};

// ATTACH ADAPTER; its type is "CreateAdapter".
class QZ_XML_PARSER_EXPORT Statement_AttachAdapter : public Statement_NamesObject<Statement_AttachAdapter> {
 public:
  static constexpr bool kIsDeclaration = true;

  // No adapter name. The type argument is not read.
  Statement_AttachAdapter(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_AttachAdapter(const Statement_AttachAdapter& other);
  Statement_AttachAdapter& operator=(const Statement_AttachAdapter& other);

  static XmlQName GetStatementTypeAttributeName();

  const std::string& GetAdapterName() const { return GetObjectName(); }
  // Stores the name only; the argument must not be null.
  void SetAdapter(PtrView<const Adapter> adapter) { SetObjectName(adapter->GetName()); }
  // Throws "parent object is not set" without a module.
  Ptr<const Adapter> GetAdapter() const;
  Ptr<Adapter> GetAdapter();

 protected:
  ~Statement_AttachAdapter() override;
};

class QZ_XML_PARSER_EXPORT Statement_CreateParameter : public Statement_NamesObject<Statement_CreateParameter> {
 public:
  static constexpr bool kIsDeclaration = true;

  // No parameter name. The type argument is not read.
  Statement_CreateParameter(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_CreateParameter(const Statement_CreateParameter& other);
  Statement_CreateParameter& operator=(const Statement_CreateParameter& other);

  static XmlQName GetStatementTypeAttributeName();

  const std::string& GetParameterName() const { return GetObjectName(); }
  // Stores the name only; the argument must not be null.
  void SetParameter(Ptr<const ModuleParameter> parameter) { SetObjectName(parameter->GetName()); }
  // Throws "parent object is not set" without a module.
  Ptr<const ModuleParameter> GetParameter() const;
  Ptr<ModuleParameter> GetParameter();

 protected:
  ~Statement_CreateParameter() override;
};

class QZ_XML_PARSER_EXPORT Statement_CreateVariable : public Statement_NamesObject<Statement_CreateVariable> {
 public:
  static constexpr bool kIsDeclaration = true;

  // No variable name. The type argument is not read.
  Statement_CreateVariable(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_CreateVariable(const Statement_CreateVariable& other);
  Statement_CreateVariable& operator=(const Statement_CreateVariable& other);

  static XmlQName GetStatementTypeAttributeName();

  const std::string& GetVariableName() const { return GetObjectName(); }
  // Stores the name only; the argument must not be null.
  void SetVariable(Ptr<const Variable> variable) { SetObjectName(variable->GetName()); }
  // Throws "parent object is not set" without a module.
  Ptr<const Variable> GetVariable() const;
  Ptr<Variable> GetVariable();

 protected:
  ~Statement_CreateVariable() override;
};

class QZ_XML_PARSER_EXPORT Statement_Import : public Statement_Impl<Statement_Import> {
 public:
  static constexpr bool kIsDeclaration = false;

  Statement_Import(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  Statement_Import(const Statement_Import& other);
  Statement_Import& operator=(const Statement_Import& other);

  // "Import", "Filename" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetFilenameElementName();

  // The imported file as the statement wrote it.
  const std::string& GetFilename() const { return m_filename; }
  void SetFilename(const std::string& filename) { m_filename = filename; }

 protected:
  ~Statement_Import() override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_filename;
};

class QZ_XML_PARSER_EXPORT Statement_CreateSchema : public Statement_Impl<Statement_CreateSchema>,
                                                     public Schematized<Statement_CreateSchema> {
 public:
  static constexpr bool kIsDeclaration = true;

  // No schema.
  Statement_CreateSchema(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the schema is shared.
  Statement_CreateSchema(const Statement_CreateSchema& other);
  Statement_CreateSchema& operator=(const Statement_CreateSchema& other);

  // "CreateSchema", "Name", "Columns" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();
  static XmlQName GetNameElementName();
  static XmlQName GetColumnListElementName();

  // Passed on to the schema too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_CreateSchema() override;
  // A new schema of origin CreateSchema with this statement as parent, named
  // by "Name" until the "Schema" element gives its own name and origin.
  void DoReadContent(XmlReaderContext& context) override;
  // Without a schema throws "required object is missing" (value "element":
  // "Schema").
  void DoWriteContent(XmlWriterContext& context) const override;
};

class QZ_XML_PARSER_EXPORT Statement_CreateFunction : public Statement_Impl<Statement_CreateFunction> {
 public:
  static constexpr bool kIsDeclaration = true;

  // A function with an empty name and this statement as parent.
  Statement_CreateFunction(const std::string& name, const Alias<Module>& parent, const XmlQName& type = XmlQName());
  // Every field; the function is shared.
  Statement_CreateFunction(const Statement_CreateFunction& other);
  Statement_CreateFunction& operator=(const Statement_CreateFunction& other);

  // "CreateFunction" in the szql namespace.
  static XmlQName GetStatementTypeAttributeName();

  // Never null.
  Ptr<const Function> GetFunction() const { return m_function; }
  Ptr<Function> GetFunction() { return m_function; }

  // Passed on to the function too.
  void SetModifyMode(bool flag) const override;

 protected:
  ~Statement_CreateFunction() override;
  // A new function with this statement as parent replaces the one held, then
  // reads itself.
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Ptr<Function> m_function;
};

}  // namespace qz::szql

#endif
