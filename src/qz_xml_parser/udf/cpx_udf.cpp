#include "qz_xml_parser/udf/cpx_udf.h"

#include <exception>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_preferences.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_xml_parser/common/qz_plugin_files.h"
#include "qz_xml_parser/common/qz_value_text.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

namespace {

XmlQName UdfName(const char* localName) { return XmlQName(localName, GetUdfNamespaceUri(), ""); }
XmlQName AttributeName(const char* localName) { return XmlQName(localName, "", ""); }

// How a default value text of a type is checked.
enum class ValueKind { Text, TextOrEmpty, Int32, Int64, Double };

struct TypeName {
  const char* name;
  _QZ_TYPES code;
  ValueKind kind;
};

// In the order names are tried.
constexpr TypeName kTypeNames[] = {
    {"QZInt", QZ_TYPE_INTEGER, ValueKind::Int32},        {"QZLong", QZ_TYPE_LONG, ValueKind::Int64},
    {"QZCharPtr", QZ_TYPE_STRING, ValueKind::TextOrEmpty}, {"QZFloat", QZ_TYPE_FLOAT, ValueKind::Double},
    {"QZTimestamp", QZ_TYPE_TIME, ValueKind::Int64},     {"QZInterval", QZ_TYPE_INTERVALD2S, ValueKind::Int64},
    {"QZBool", QZ_TYPE_BOOLEAN, ValueKind::Int32},       {"QZBlob", QZ_TYPE_BLOB, ValueKind::Text},
    {"QZXml", QZ_TYPE_XML, ValueKind::Text},
};

// Null for a text that is no type name (exact text, letter case included).
const TypeName* FindTypeName(const std::string& type) {
  for (const TypeName& entry : kTypeNames) {
    if (type == entry.name) return &entry;
  }
  return nullptr;
}

// The "Name" and "Type" attributes of an input or output parameter; a type
// that is no type name gets the parameter's own report on the same exception.
void ReadParameterAttributes(const void* object, XmlReaderContext& context, unsigned long long line,
                             const char* inputOrOutput, std::string& param, std::string& type) {
  param = context.ReadAttribute(AttributeName("Name"), std::string());
  type = context.ReadAttribute(AttributeName("Type"), std::string());
  try {
    UserDefinedFunctionTypes::VerifyType(type, nullptr);
  } catch (ExceptionType& e) {
    QZ_LOG_THROW_MORE(object, QZ_SERVER_INVALID_USER_DEFINED_TYPE, Error, e, true) {
      log["input_or_output"] = inputOrOutput;
      log["type"] = type;
      log["filename"] = context.GetFileUri();
      log["line"] = ToString(line);
    }
  }
}

// "Type" (the text itself, as a qualified name without namespace) and the
// "xsi" declaration. A type the reader would refuse is not written.
void WriteParameterAttributes(const void* object, XmlWriterContext& context, const char* inputOrOutput,
                              const std::string& type) {
  try {
    UserDefinedFunctionTypes::VerifyType(type, nullptr);
  } catch (ExceptionType& e) {
    QZ_LOG_THROW_MORE(object, "An {input_or_output} parameter of type '{type}' is not written: it would not read back",
                      Error, e, true) {
      log["input_or_output"] = inputOrOutput;
      log["type"] = type;
    }
  }
  context.WriteQNameAttribute(AttributeName("Type"), XmlQName(type, std::string(), std::string()));
  context.WriteXsiNamespace("xsi");
}

// Refuses to write an object whose name its reader would refuse; an empty
// name is left to the writer's "can't write required attribute".
void RequireWritableName(const std::string& name) {
  if (!XsdNameTraits::IsNameValid(name)) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_malformed_name, Error) { log["name"] = name; }
  }
}

// An attribute that reads back as written; the empty text is written too.
void WriteTextAttribute(XmlWriterContext& context, const XmlQName& name, const std::string& text) {
  RequireXmlCharData(name, text);
  context.WriteAttribute(name, text);
}

}  // namespace

// ---- UserDefinedFunctionTypes

const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZInt() { return "QZInt"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZLong() { return "QZLong"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZCharPtr() { return "QZCharPtr"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZFloat() { return "QZFloat"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZTimestamp() { return "QZTimestamp"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZInterval() { return "QZInterval"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZBool() { return "QZBool"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZBlob() { return "QZBlob"; }
const std::string UserDefinedFunctionTypes::UserDefinedFunctionType_QZXml() { return "QZXml"; }

_QZ_TYPES UserDefinedFunctionTypes::GetQZTypeEnum(const char* type) {
  const TypeName* entry = FindTypeName(type);
  return entry != nullptr ? entry->code : QZ_TYPE_NONE;
}

void UserDefinedFunctionTypes::VerifyType(const std::string& type, const std::string* defaultValue) {
  QZ_TRACE_FUNCTION(nullptr) {}
  const TypeName* entry = FindTypeName(type);
  if (entry == nullptr) {
    QZ_LOG_THROW(nullptr, QZ_SERVER_USER_DEFINED_TYPE_NOT_SUPPORTED, Error) { log["type"] = type; }
  }
  if (defaultValue == nullptr) return;
  if (defaultValue->empty() && entry->kind != ValueKind::TextOrEmpty) {
    QZ_LOG_THROW(nullptr, "Reading User Defined Function Def Instance Parameter: default value not specified",
                 Error) {
      log["type"] = type;
    }
  }
  try {
    switch (entry->kind) {
      case ValueKind::Int32:
        ValueFromText<int>(*defaultValue);
        break;
      case ValueKind::Int64:
        ValueFromText<long long>(*defaultValue);
        break;
      case ValueKind::Double:
        ValueFromText<double>(*defaultValue);
        break;
      case ValueKind::Text:
      case ValueKind::TextOrEmpty:
        break;
    }
  } catch (const ExceptionType& e) {
    QZ_LOG_THROW(nullptr, "Reading User Defined Function Def Instance Parameter: invalid default value", Error) {
      log["type"] = type;
      log["value"] = *defaultValue;
      log["error"] = e.what();
    }
  }
}

// ---- UDFInputParamDef

UDFInputParamDef::UDFInputParamDef(const std::string& name, const Alias<UserDefinedFunction>& parent)
    : UDFParamDefBase(std::string(), std::string(), name, parent) {}
UDFInputParamDef::UDFInputParamDef(const std::string& name, const Alias<UserDefinedFunction>& parent,
                                   const std::string& param, const std::string& type)
    : UDFParamDefBase(param, type, name, parent) {}
UDFInputParamDef::UDFInputParamDef(const UDFInputParamDef& other)
    : PtrTarget_MT(), AliasTarget(), UDFParamDefBase(other.m_param, other.m_type, other.GetName(), other.GetParent()) {}
UDFInputParamDef& UDFInputParamDef::operator=(const UDFInputParamDef& other) = default;
UDFInputParamDef::~UDFInputParamDef() = default;

void UDFInputParamDef::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  UDFParamDefBase::DoReadAttributes(context);
  ReadParameterAttributes(this, context, GetSourceFileLine(), "input", m_param, m_type);
}

void UDFInputParamDef::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  RequireWritableName(GetName());
  UDFParamDefBase::DoWriteAttributes(context);
  WriteParameterAttributes(this, context, "input", m_type);
}

// ---- UDFOutputParamDef

UDFOutputParamDef::UDFOutputParamDef(const Alias<UserDefinedFunction>& parent)
    : UDFParamDefBase(std::string(), std::string(), parent) {}
UDFOutputParamDef::UDFOutputParamDef(const Alias<UserDefinedFunction>& parent, const std::string& param,
                                     const std::string& type)
    : UDFParamDefBase(param, type, parent) {}
UDFOutputParamDef::UDFOutputParamDef(const UDFOutputParamDef& other)
    : PtrTarget_MT(), AliasTarget(), UDFParamDefBase(other.m_param, other.m_type, other.GetParent()) {}
UDFOutputParamDef& UDFOutputParamDef::operator=(const UDFOutputParamDef& other) = default;
UDFOutputParamDef::~UDFOutputParamDef() = default;

void UDFOutputParamDef::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  UDFParamDefBase::DoReadAttributes(context);
  ReadParameterAttributes(this, context, GetSourceFileLine(), "output", m_param, m_type);
}

void UDFOutputParamDef::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  UDFParamDefBase::DoWriteAttributes(context);
  WriteParameterAttributes(this, context, "output", m_type);
}

// ---- UserDefinedFunction

UserDefinedFunction::UserDefinedFunction(const std::string& name, const Alias<UserDefinedFunctions>& parent)
    : XmlNamedObject(name, parent) {}
UserDefinedFunction::UserDefinedFunction(const std::string& name, const Alias<UserDefinedFunctions>& parent,
                                         const std::string& description, const std::string& nameAttr,
                                         const std::string& library, const std::string& zqlName, bool isAggregator)
    : XmlNamedObject(name, parent),
      m_description(description),
      m_name_attr(nameAttr),
      m_library(library),
      m_zql_name(zqlName),
      m_is_aggregator(isAggregator) {}
// The context meta is copied with the rest: a copy holding the parameters
// describes them.
UserDefinedFunction::UserDefinedFunction(const UserDefinedFunction& other)
    : PtrTarget_MT(),
      AliasTarget(),
      XmlNamedObject(other.GetName(), other.GetParent()),
      m_description(other.m_description),
      m_name_attr(other.m_name_attr),
      m_library(other.m_library),
      m_zql_name(other.m_zql_name),
      m_is_aggregator(other.m_is_aggregator),
      m_context_meta(other.m_context_meta),
      m_inputs(other.m_inputs),
      m_outputs(other.m_outputs) {}
UserDefinedFunction& UserDefinedFunction::operator=(const UserDefinedFunction& other) = default;
UserDefinedFunction::~UserDefinedFunction() = default;

Ptr<UserDefinedFunction> UserDefinedFunction::Copy() const {
  return Ptr<UserDefinedFunction>(new UserDefinedFunction(*this));
}

XmlQName UserDefinedFunction::GetElementName() { return UdfName("Function"); }
XmlQName UserDefinedFunction::GetDescriptionElementName() { return UdfName("Description"); }
XmlQName UserDefinedFunction::GetInputElementName() { return UdfName("Input"); }
XmlQName UserDefinedFunction::GetOutputElementName() { return UdfName("Output"); }
XmlQName UserDefinedFunction::GetInputParameterElementName() { return UdfName("Parameter"); }
XmlQName UserDefinedFunction::GetOutputParameterElementName() { return UdfName("Parameter"); }
XmlQName UserDefinedFunction::GetNameAttributeName() { return AttributeName("Name"); }
XmlQName UserDefinedFunction::GetLibraryAttributeName() { return AttributeName("Library"); }
XmlQName UserDefinedFunction::GetZqlNameAttributeName() { return AttributeName("ZqlName"); }
XmlQName UserDefinedFunction::GetIsAggregatorAttributeName() { return AttributeName("IsAggregator"); }

const XmlQName UserDefinedFunction::GetCpxName() { return XmlQName(m_name_attr, GetCpxNamespaceUri(), ""); }

void UserDefinedFunction::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_name_attr = context.ReadAttribute(GetNameAttributeName(), std::string());
  m_library = context.ReadAttribute(GetLibraryAttributeName(), std::string());
  m_zql_name = context.ReadAttribute(GetZqlNameAttributeName(), std::string());
  m_is_aggregator = context.ReadBoolAttribute(GetIsAggregatorAttributeName(), false);
}

void UserDefinedFunction::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  if (context.IsStartElement(GetDescriptionElementName())) {
    m_description = context.ReadElementContent();
    context.FindNextElement();
  }
  if (context.IsStartElement(GetInputElementName())) m_inputs.XmlRead(context, this, GetInputElementName());
  if (context.IsStartElement(GetOutputElementName())) m_outputs.XmlRead(context, this, GetOutputElementName());

  m_context_meta.SetUDFFunctionName(m_name_attr);
  m_context_meta.SetUDFLibraryName(m_library);
  m_context_meta.SetUDFNumberInputParameters(m_inputs.GetSize());
  for (unsigned int position = 0; position < m_inputs.GetSize(); ++position) {
    const Ptr<UDFInputParamDef>& input = m_inputs.GetObjectByPos(position);
    const std::string& type = input->GetParamDefTypeAttribute();
    m_context_meta.SetUDFInputEnumType(position, UserDefinedFunctionTypes::GetQZTypeEnum(type.c_str()));
    m_context_meta.SetUDFInputType(position, type);
    m_context_meta.SetUDFInputName(position, input->GetParamDefParamAttribute());
  }
  // The first output is the result; a function without one cannot be called
  // ("index out of range", index 0).
  const Ptr<UDFOutputParamDef>& output = m_outputs.GetObjectByPos(0);
  const std::string& type = output->GetParamDefTypeAttribute();
  m_context_meta.SetUDFOutputEnumType(UserDefinedFunctionTypes::GetQZTypeEnum(type.c_str()));
  m_context_meta.SetUDFOutputName(std::string());
  m_context_meta.SetUDFOutputType(type);
}

void UserDefinedFunction::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  RequireWritableName(GetName());
  if (m_outputs.GetSize() == 0) {
    QZ_LOG_THROW(this, "User-defined function '{name}' is not written: without an output it would not read back",
                 Error) {
      log["name"] = GetName();
    }
  }
  XmlNamedObject::DoWriteAttributes(context);
  WriteTextAttribute(context, GetLibraryAttributeName(), m_library);
  WriteTextAttribute(context, GetZqlNameAttributeName(), m_zql_name);
  context.WriteBoolAttribute(GetIsAggregatorAttributeName(), m_is_aggregator);
}

void UserDefinedFunction::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetDescriptionElementName(), m_description);
  if (m_inputs.GetSize() != 0) m_inputs.XmlWrite(context, GetInputElementName());
  if (m_outputs.GetSize() != 0) m_outputs.XmlWrite(context, GetOutputElementName());
}

// ---- UserDefinedFunctions

UserDefinedFunctions::UserDefinedFunctions(const std::string& name, const Alias<AliasTarget>& parent)
    : XmlNamedObject(name, parent) {}
UserDefinedFunctions::UserDefinedFunctions(const std::string& name, const std::string& vendor,
                                           const std::string& version, const std::string& description,
                                           const std::string& nameAttr, const Alias<AliasTarget>& parent)
    : XmlNamedObject(name, parent),
      m_description(description),
      m_vendor(vendor),
      m_version(version),
      m_name_attr(nameAttr) {}
// The type is copied with the other texts.
UserDefinedFunctions::UserDefinedFunctions(const UserDefinedFunctions& other)
    : PtrTarget_MT(),
      AliasTarget(),
      XmlNamedObject(other.GetName(), other.GetParent()),
      m_description(other.m_description),
      m_vendor(other.m_vendor),
      m_version(other.m_version),
      m_name_attr(other.m_name_attr),
      m_type(other.m_type),
      m_functions(other.m_functions) {}
UserDefinedFunctions& UserDefinedFunctions::operator=(const UserDefinedFunctions& other) = default;
UserDefinedFunctions::~UserDefinedFunctions() = default;

Ptr<UserDefinedFunctions> UserDefinedFunctions::Copy() const {
  return Ptr<UserDefinedFunctions>(new UserDefinedFunctions(*this));
}

XmlQName UserDefinedFunctions::GetElementName() { return UdfName("UserDefinedFunctions"); }
XmlQName UserDefinedFunctions::GetDescriptionElementName() { return UdfName("Description"); }
XmlQName UserDefinedFunctions::GetVendorElementName() { return UdfName("Vendor"); }
XmlQName UserDefinedFunctions::GetVersionElementName() { return UdfName("Version"); }
XmlQName UserDefinedFunctions::GetFunctionsElementName() { return UdfName("Functions"); }
XmlQName UserDefinedFunctions::GetNameAttributeName() { return AttributeName("Name"); }
XmlQName UserDefinedFunctions::GetTypeAttributeName() { return AttributeName("Type"); }

Ptr<const UserDefinedFunction> UserDefinedFunctions::GetUserDefinedFunctionDef(const std::string& name) const {
  return Ptr<const UserDefinedFunction>(m_functions.GetObjectByName(name).Get());
}

Ptr<const UserDefinedFunction> UserDefinedFunctions::GetUserDefinedFunctionDefByNdx(int index) const {
  return Ptr<const UserDefinedFunction>(m_functions.GetObjectByPos(static_cast<unsigned int>(index)).Get());
}

void UserDefinedFunctions::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_name_attr = context.ReadAttribute(GetNameAttributeName(), std::string());
  m_type = context.ReadAttribute(GetTypeAttributeName(), std::string());
}

void UserDefinedFunctions::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  XmlElementItems items;
  items[GetVendorElementName()] = XmlElementItem(true, &m_vendor);
  items[GetVersionElementName()] = XmlElementItem(true, &m_version);
  items[GetDescriptionElementName()] = XmlElementItem(true, &m_description);
  LoadXmlElementsInRandomOrder(context, items).LoadXmlElements(GetFunctionsElementName());
  m_functions.RemoveAllObjects();
  if (context.IsStartElement(GetFunctionsElementName())) m_functions.XmlRead(context, this, GetFunctionsElementName());
}

void UserDefinedFunctions::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  RequireWritableName(GetName());
  RequireXmlCharData(GetTypeAttributeName(), m_type);
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteQNameAttribute(GetTypeAttributeName(), XmlQName(m_type, std::string(), std::string()));
  context.WriteXsiNamespace("xsi");
}

void UserDefinedFunctions::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetDescriptionElementName(), m_description);
  WriteTextElement(context, GetVendorElementName(), m_vendor);
  WriteTextElement(context, GetVersionElementName(), m_version);
  m_functions.XmlWrite(context, GetFunctionsElementName());
}

// ---- UserDefinedFunctionsList

namespace {
StaticObject<UserDefinedFunctionList> g_udf_functions(0);
StaticObject<UserDefinedFunctionsFileList> g_udf_files(0);
// After both lists, before the compiler's operator table (level 100).
StaticObject<Initializer_UserDefinedFunctionsList_Engine> g_udf_initializer(1);

// Puts `item` in the place of the same-named entry of `list`, or appends it.
template <class List, class T>
void Register(List& list, const Ptr<T>& item, const char* what) {
  unsigned int position = 0;
  if (!list.FindObjectPosByName(item->GetName(), position)) {
    list.AddObject(item);
    return;
  }
  LogPluginReplacement(&list, what, item->GetName(), item->GetSourceFileUri(),
                       list.GetObjectByPos(position)->GetSourceFileUri());
  list.ReplaceObject(position, item);
}
}  // namespace

UserDefinedFunctionList& UserDefinedFunctionsList::GetUserDefinedFunctionsList() { return *g_udf_functions.Get(); }

UserDefinedFunctionsFileList& UserDefinedFunctionsList::GetUserDefinedFunctionsFileList() {
  return *g_udf_files.Get();
}

Ptr<UserDefinedFunction> UserDefinedFunctionsList::GetFunctionDefinitionByName(const char* name) {
  return Ptr<UserDefinedFunction>(GetUserDefinedFunctionsList().GetObjectByName(name));
}

void UserDefinedFunctionsList::ReadUserDefinedFunctions(const std::string& folder) {
  QZ_TRACE_FUNCTION(nullptr) {}
  std::string directory = folder;
  if (directory.empty()) {
    directory = Preference<std::string>("Velmor/Plugins", "UserDefinedFunctionsDirectory", ".").Get();
  }
  UserDefinedFunctionList& functions = GetUserDefinedFunctionsList();
  UserDefinedFunctionsFileList& files = GetUserDefinedFunctionsFileList();
  unsigned int fileCount = 0;
  unsigned int functionCount = 0;
  Dir listing(directory);
  std::string entry;
  while (listing.NextChild(entry)) {
    if (!IsPluginFileName(entry, ".udf")) continue;
    const std::string path = GetAbsoluteFilename(directory, entry);
    Ptr<UserDefinedFunctions> document(new UserDefinedFunctions());
    try {
      document->XmlReadFromFile(path);
    } catch (const std::exception&) {
      QZ_LOG(nullptr, QZ_SERVER_USER_DEFINED_FUNCTION_FILE_NOT_PARSED, Error) { log["file"] = path; }
      continue;
    }
    ++fileCount;
    QZ_LOG(nullptr, "Loading UDF file '{Filename}'.", Info) { log["Filename"] = path; }
    Register(files, document, "UDF document");
    UserDefinedFunctionList& defined = document->GetUserDefinedFunctionsList();
    for (unsigned int position = 0; position < defined.GetSize(); ++position) {
      const Ptr<UserDefinedFunction>& function = defined.GetObjectByPos(position);
      QZ_LOG(nullptr, "Registering function '{FuncName}'.", Info) { log["FuncName"] = function->GetFunctionName(); }
      Register(functions, function, "User-defined function");
      ++functionCount;
    }
  }
  QZ_LOG(nullptr, "Loaded {FilesCount} UDF files and {FuncCount} UDF functions.", Info) {
    log["FilesCount"] = ToString(fileCount);
    log["FuncCount"] = ToString(functionCount);
  }
}

Initializer_UserDefinedFunctionsList_Engine::Initializer_UserDefinedFunctionsList_Engine() {
  std::list<std::string> folders;
  GetPluginsFolders(folders);
  for (const std::string& folder : folders) {
    try {
      UserDefinedFunctionsList::ReadUserDefinedFunctions(folder);
    } catch (const std::exception&) {
      // The folder could not be opened or listed (already logged): the other
      // folders still load.
    }
  }
}

}  // namespace qz
