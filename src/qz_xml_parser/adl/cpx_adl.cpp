#include "qz_xml_parser/adl/cpx_adl.h"

#include <exception>

#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_plugins.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_system/qz_xml_reader.h"
#include "qz_xml_parser/common/qz_plugin_files.h"
#include "qz_xml_parser/common/qz_value_text.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace {

using qz::XmlQName;

XmlQName AdlName(const char* localName) { return XmlQName(localName, qz::GetAdlNamespaceUri(), ""); }
XmlQName AttributeName(const char* localName) { return XmlQName(localName, "", ""); }
XmlQName XsiTypeName(const char* localName) { return XmlQName(localName, qz::kXmlSchemaInstanceNsUri, ""); }

// How a value text of a supported parameter type is checked.
enum class ValueKind { Text, Int32, Int64, Double, Bool };

struct SupportedType {
  const char* name;
  ValueKind kind;
  bool numeric;
};

// "blob_base64" is left out: no reader of its values exists.
constexpr SupportedType kSupportedTypes[] = {
    {"integer", ValueKind::Int32, true},  {"string", ValueKind::Text, false},  {"boolean", ValueKind::Bool, false},
    {"long", ValueKind::Int64, true},     {"timestamp", ValueKind::Int64, true}, {"interval", ValueKind::Int64, true},
    {"blob", ValueKind::Text, false},     {"double", ValueKind::Double, true}, {"filename_path", ValueKind::Text, false},
};

// Null for a type that is not supported (another namespace included).
const SupportedType* FindSupportedType(const XmlQName& type) {
  if (type.GetNsUri() != qz::kXmlSchemaInstanceNsUri) return nullptr;
  for (const SupportedType& supported : kSupportedTypes) {
    if (type.GetLocalName() == supported.name) return &supported;
  }
  return nullptr;
}

// The texts of the failure being handled, for a list of errors: every message
// a qz::ExceptionType carries with its values, else its description; for
// other exceptions `prefix`, ": " and the description. Call in a catch block.
void AppendCurrentFailure(std::list<std::string>& errors, const std::string& prefix) {
  try {
    throw;
  } catch (const qz::ExceptionType& e) {
    const qz::PtrView<qz::LogMessageList> messages = e.GetMessageList();
    if (!messages->empty()) {
      for (const qz::LogMessage& message : *messages) {
        errors.push_back(message.WriteMessageAndValues(qz::LogMessageDetailsLevel::Full, false));
      }
    } else if (*e.what() != '\0') {
      errors.push_back(e.what());
    }
  } catch (const std::exception& e) {
    errors.push_back(prefix + ": " + e.what());
  } catch (...) {
    errors.push_back(prefix + ": unhandled generic exception");
  }
}

}  // namespace

// Throws unless `type` is a supported parameter type and, when `value` is
// given, its text is a value of the type: any text for "string", any
// non-empty text for "blob" and "filename_path". A text that does not convert
// leaves the conversion's own message in the log; the exception carries only
// "invalid default value".
static void VerifyType(const qz::XmlQName& type, const std::string* value) {
  QZ_TRACE_FUNCTION(nullptr) {}
  const SupportedType* supported = FindSupportedType(type);
  if (supported == nullptr) {
    QZ_LOG_THROW(nullptr, "Reading Adapter Definition Instance Parameter: not supported", Error) {
      log["type"] = type.ToString();
    }
  }
  if (value == nullptr) return;
  if (value->empty() && type.GetLocalName() != "string") {
    QZ_LOG_THROW(nullptr, "Reading Adapter Definition Instance Parameter: default value not specified", Error) {
      log["type"] = type.ToString();
    }
  }
  try {
    switch (supported->kind) {
      case ValueKind::Int32:
        qz::ValueFromText<int>(*value);
        break;
      case ValueKind::Int64:
        qz::ValueFromText<long long>(*value);
        break;
      case ValueKind::Double:
        qz::ValueFromText<double>(*value);
        break;
      case ValueKind::Bool:
        qz::ValueFromText<bool>(*value);
        break;
      case ValueKind::Text:
        break;
    }
  } catch (const qz::ExceptionType& e) {
    QZ_LOG_THROW(nullptr, "Reading Adapter Definition Instance Parameter: invalid default value", Error) {
      log["type"] = type.ToString();
      log["value"] = *value;
      log["error"] = e.what();
    }
  }
}

namespace qz {

namespace {

// Throws "default {type} value out of range" when the default lies above the
// maximum (or below the minimum), both taken as T; equal values and a default
// that is not a number pass. Both texts are valid values of T.
template <class T>
void CheckBound(const void* object, const char* typeText, const ValueType& value, const ValueType& bound,
                bool maximum, const std::string& file) {
  if (bound.IsEmpty()) return;
  const T number = ValueFromText<T>(value.GetString());
  const T limit = ValueFromText<T>(bound.GetString());
  if (maximum ? !(number > limit) : !(number < limit)) return;
  QZ_LOG_THROW(object, "Reading Adapter Definition Instance Parameter: default {type} value out of range\n", Error) {
    log["type"] = typeText;
    log["value"] = ToString(number);
    log[maximum ? "maximum" : "minimum"] = ToString(limit);
    log["adapter_file"] = file;
  }
}

template <class T>
void CheckBounds(const void* object, const char* typeText, const ValueType& value, const ValueType& minimum,
                 const ValueType& maximum, const std::string& file) {
  CheckBound<T>(object, typeText, value, maximum, true, file);
  CheckBound<T>(object, typeText, value, minimum, false, file);
}

// The text of an "AllowedValue" child that must stand here; the reader moves
// past it.
std::string ReadAllowedValueChild(const void* object, XmlReaderContext& context, const XmlQName& name,
                                  const char* member) {
  if (!context.IsStartElement(name)) {
    QZ_LOG_THROW(object, "Error parser AdapterDefinition: ", Error) {
      log["reason"] = name.ToString() + " element expected";
      log["member"] = member;
    }
  }
  std::string text = context.ReadElementContent();
  context.FindNextElement();
  return text;
}

// Refuses to write an object whose name its reader would refuse; an empty
// name is left to the writer's "can't write required attribute".
void RequireWritableName(const std::string& name) {
  if (!name.empty() && !CplNameTraits::IsNameValid(name)) {
    QZ_LOG_THROW(nullptr, XmlObject::msg_malformed_name, Error) { log["name"] = name; }
  }
}

}  // namespace

// ---- AdapterDefinitionParameterAllowedValue

AdapterDefinitionParameterAllowedValue::AdapterDefinitionParameterAllowedValue(
    const std::string& name, const Alias<AdapterDefinitionInstanceParamDef>& parent)
    : XmlNamedObject(name, parent) {}
AdapterDefinitionParameterAllowedValue::AdapterDefinitionParameterAllowedValue(
    const std::string& name, AdapterDefinitionInstanceParamDef* parent)
    : XmlNamedObject(name, parent) {}
AdapterDefinitionParameterAllowedValue::AdapterDefinitionParameterAllowedValue(
    const std::string& name, const Alias<AdapterDefinitionInstanceParamDef>& parent, const std::string& documentation,
    const std::string& screenName)
    : XmlNamedObject(name, parent), m_documentation(documentation), m_screen_name(screenName) {}
AdapterDefinitionParameterAllowedValue::AdapterDefinitionParameterAllowedValue(
    const AdapterDefinitionParameterAllowedValue& other) = default;
AdapterDefinitionParameterAllowedValue& AdapterDefinitionParameterAllowedValue::operator=(
    const AdapterDefinitionParameterAllowedValue& other) = default;
AdapterDefinitionParameterAllowedValue::~AdapterDefinitionParameterAllowedValue() = default;

XmlQName AdapterDefinitionParameterAllowedValue::GetElementName() { return AdlName("AllowedValue"); }
XmlQName AdapterDefinitionParameterAllowedValue::GetScreenNameElementName() { return AdlName("ScreenName"); }
XmlQName AdapterDefinitionParameterAllowedValue::GetDocumentationElementName() { return AdlName("Documentation"); }

void AdapterDefinitionParameterAllowedValue::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  RequireWritableName(GetName());
  XmlNamedObject::DoWriteAttributes(context);
}

void AdapterDefinitionParameterAllowedValue::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  m_screen_name = ReadAllowedValueChild(this, context, GetScreenNameElementName(), "m_screen_name");
  m_documentation = ReadAllowedValueChild(this, context, GetDocumentationElementName(), "m_documentation");
}

void AdapterDefinitionParameterAllowedValue::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetScreenNameElementName(), m_screen_name);
  WriteTextElement(context, GetDocumentationElementName(), m_documentation);
}

// ---- AdapterDefinitionInstanceParamDef

AdapterDefinitionInstanceParamDef::AdapterDefinitionInstanceParamDef(const std::string& name,
                                                                     const Alias<AdapterDefinition>& parent)
    : XmlNamedObject(name, parent) {}
AdapterDefinitionInstanceParamDef::AdapterDefinitionInstanceParamDef(const std::string& name,
                                                                     AdapterDefinition* parent)
    : XmlNamedObject(name, parent) {}
AdapterDefinitionInstanceParamDef::AdapterDefinitionInstanceParamDef(
    const std::string& name, const Alias<AdapterDefinition>& parent, const XmlQName& type,
    const std::string& defaultValue, const std::string& minimum, const std::string& maximum,
    const std::string& description, const std::string& documentation, const std::string& screenName, bool required,
    unsigned int multiLineCount)
    : XmlNamedObject(name, parent),
      m_type(type),
      m_description(description),
      m_documentation(documentation),
      m_screen_name(screenName),
      m_required(required),
      m_multi_line_count(multiLineCount) {
  m_default.SetValue(defaultValue);
  m_minimum.SetValue(minimum);
  m_maximum.SetValue(maximum);
}
AdapterDefinitionInstanceParamDef::AdapterDefinitionInstanceParamDef(const AdapterDefinitionInstanceParamDef& other) =
    default;
AdapterDefinitionInstanceParamDef& AdapterDefinitionInstanceParamDef::operator=(
    const AdapterDefinitionInstanceParamDef& other) = default;
AdapterDefinitionInstanceParamDef::~AdapterDefinitionInstanceParamDef() = default;

XmlQName AdapterDefinitionInstanceParamDef::GetElementName() { return AdlName("Parameter"); }
XmlQName AdapterDefinitionInstanceParamDef::GetDescriptionElementName() { return AdlName("Description"); }
XmlQName AdapterDefinitionInstanceParamDef::GetDefaultElementName() { return AdlName("Default"); }
XmlQName AdapterDefinitionInstanceParamDef::GetRequiredElementName() { return AdlName("Required"); }
XmlQName AdapterDefinitionInstanceParamDef::GetDocumentationElementName() { return AdlName("Documentation"); }
XmlQName AdapterDefinitionInstanceParamDef::GetScreenNameElementName() { return AdlName("ScreenName"); }
XmlQName AdapterDefinitionInstanceParamDef::GetMultiLineElementName() { return AdlName("MultiLine"); }
XmlQName AdapterDefinitionInstanceParamDef::GetMinElementName() { return AdlName("Min"); }
XmlQName AdapterDefinitionInstanceParamDef::GetMaxElementName() { return AdlName("Max"); }
XmlQName AdapterDefinitionInstanceParamDef::GetAllowedValuesElementName() { return AdlName("AllowedValues"); }

bool AdapterDefinitionInstanceParamDef::IsNumeric() const {
  const SupportedType* supported = FindSupportedType(m_type);
  return supported != nullptr && supported->numeric;
}

Ptr<const AdapterDefinitionParameterAllowedValue> AdapterDefinitionInstanceParamDef::GetAllowedValue(
    const std::string& name) const {
  return Ptr<const AdapterDefinitionParameterAllowedValue>(m_allowed_values.GetObjectByName(name).Get());
}

void AdapterDefinitionInstanceParamDef::AddAllowedValue(Ptr<AdapterDefinitionParameterAllowedValue> value) {
  m_allowed_values.AddObject(value);
}

void AdapterDefinitionInstanceParamDef::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_type = context.ReadXsiType();
  VerifyType(m_type, nullptr);
}

void AdapterDefinitionInstanceParamDef::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  std::string defaultText;
  std::string requiredText;
  std::string multiLineText;
  std::string minimumText;
  std::string maximumText;
  XmlElementItems items;
  items[GetDefaultElementName()] = XmlElementItem(true, &defaultText);
  items[GetDescriptionElementName()] = XmlElementItem(true, &m_description);
  items[GetRequiredElementName()] = XmlElementItem(true, &requiredText);
  items[GetScreenNameElementName()] = XmlElementItem(false, &m_screen_name);
  items[GetDocumentationElementName()] = XmlElementItem(false, &m_documentation);
  items[GetMultiLineElementName()] = XmlElementItem(false, &multiLineText);
  items[GetMinElementName()] = XmlElementItem(false, &minimumText);
  items[GetMaxElementName()] = XmlElementItem(false, &maximumText);
  LoadXmlElementsInRandomOrder(context, items).LoadXmlElements(GetAllowedValuesElementName());

  const std::string file = context.GetFileUri();
  if (!ParseBooleanFromStringNoThrow(requiredText, m_required)) {
    QZ_LOG_THROW(this,
                 "Reading Adapter Definition Instance Parameter: invalid boolean value for Required field: "
                 "'{value}', file '{adapter_file}'\n",
                 Error) {
      log["value"] = requiredText;
      log["adapter_file"] = file;
    }
  }
  // A count first ("1" is one line, not true), then a boolean: true asks for
  // a text box of five lines.
  unsigned int count = 0;
  bool multiLine = false;
  if (multiLineText.empty()) {
    m_multi_line_count = 1;
  } else if (FromStringNoThrow(multiLineText.c_str(), count)) {
    m_multi_line_count = count;
  } else if (ParseBooleanFromStringNoThrow(multiLineText, multiLine)) {
    m_multi_line_count = multiLine ? 5 : 1;
  } else {
    QZ_LOG_THROW(this,
                 "Reading Adapter Definition Instance Parameter: invalid integer|boolean value for MultiLine\n"
                 "    Multiline value: '{value}', file '{adapter_file}'",
                 Error) {
      log["value"] = multiLineText;
      log["adapter_file"] = file;
    }
  }
  m_minimum.SetValue(minimumText);
  m_maximum.SetValue(maximumText);
  m_allowed_values.RemoveAllObjects();
  if (context.IsStartElement(GetAllowedValuesElementName())) {
    m_allowed_values.XmlRead(context, this, GetAllowedValuesElementName());
  }
  m_default.SetValue(defaultText);
  CheckValues(file, false);
  if (m_documentation.empty()) m_documentation = m_description;
  if (m_screen_name.empty()) m_screen_name = GetName();
}

void AdapterDefinitionInstanceParamDef::CheckValues(const std::string& file, bool asWritten) const {
  const SupportedType* supported = FindSupportedType(m_type);
  const bool numeric = supported != nullptr && supported->numeric;
  if (numeric || !asWritten) {
    if (!m_minimum.IsEmpty()) VerifyType(m_type, &m_minimum.GetString());
    if (!m_maximum.IsEmpty()) VerifyType(m_type, &m_maximum.GetString());
  }
  if (m_default.IsEmpty()) return;
  VerifyType(m_type, &m_default.GetString());
  if (numeric) {
    switch (supported->kind) {
      case ValueKind::Int32:
        CheckBounds<int>(this, "integer", m_default, m_minimum, m_maximum, file);
        break;
      case ValueKind::Int64:
        CheckBounds<long long>(this, "long", m_default, m_minimum, m_maximum, file);
        break;
      default:
        CheckBounds<double>(this, "double", m_default, m_minimum, m_maximum, file);
        break;
    }
  } else if (m_type == AdapterDefinition::GetStringXsiType() && m_allowed_values.GetSize() != 0) {
    try {
      GetAllowedValue(m_default.GetString());
    } catch (const ExceptionType&) {
      QZ_LOG_THROW(this,
                   "Reading Adapter Definition Instance Parameter: default value not in the list of allowed values\n"
                   "    Value '{value}', file '{file}'",
                   Error) {
        log["value"] = m_default.GetString();
        log["file"] = file;
      }
    }
  }
}

void AdapterDefinitionInstanceParamDef::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // What the reader would refuse is not written: the same checks, before the
  // first attribute.
  try {
    RequireWritableName(GetName());
    VerifyType(m_type, nullptr);
    CheckValues(context.GetFileUri(), true);
  } catch (ExceptionType& e) {
    QZ_LOG_THROW_MORE(this, "Adapter parameter '{name}' is not written: it would not read back", Error, e, true) {
      log["name"] = GetName();
    }
  }
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteXsiType(m_type);
}

void AdapterDefinitionInstanceParamDef::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetDefaultElementName(), m_default.GetString());
  WriteTextElement(context, GetDescriptionElementName(), m_description);
  WriteTextElement(context, GetRequiredElementName(), m_required ? "true" : "false");
  WriteTextElement(context, GetScreenNameElementName(), m_screen_name);
  WriteTextElement(context, GetDocumentationElementName(), m_documentation);
  WriteTextElement(context, GetMultiLineElementName(), ToString(m_multi_line_count));
  if (IsNumeric()) {
    if (!m_minimum.IsEmpty()) WriteTextElement(context, GetMinElementName(), m_minimum.GetString());
    if (!m_maximum.IsEmpty()) WriteTextElement(context, GetMaxElementName(), m_maximum.GetString());
  } else if (m_type == AdapterDefinition::GetStringXsiType() && m_allowed_values.GetSize() != 0) {
    m_allowed_values.XmlWrite(context, GetAllowedValuesElementName());
  }
}

// ---- AdapterDefinition

AdapterDefinition::AdapterDefinition(const std::string& name, const Alias<AliasTarget>& parent)
    : XmlNamedObject(name, parent) {}
AdapterDefinition::AdapterDefinition(const std::string& name, const std::string& screenName,
                                     const std::string& vendor, const std::string& version,
                                     const std::string& description, const std::string& documentation,
                                     const std::string& libraryName, const std::string& initializeFunctionName,
                                     const std::string& executeFunctionName, const std::string& shutdownFunctionName,
                                     AdapterType type, AdapterDirection direction, bool supportsAcceleratedPlayback,
                                     const Alias<AliasTarget>& parent)
    : XmlNamedObject(name, parent),
      m_screen_name(screenName),
      m_vendor(vendor),
      m_version(version),
      m_description(description),
      m_documentation(documentation),
      m_library_name(libraryName),
      m_initialize_function(initializeFunctionName),
      m_execute_function(executeFunctionName),
      m_shutdown_function(shutdownFunctionName),
      m_type(type),
      m_direction(direction),
      m_supports_accelerated_playback(supportsAcceleratedPlayback) {}
AdapterDefinition::AdapterDefinition(const AdapterDefinition& other) = default;
AdapterDefinition& AdapterDefinition::operator=(const AdapterDefinition& other) = default;
AdapterDefinition::~AdapterDefinition() = default;

XmlQName AdapterDefinition::GetElementName() { return AdlName("AdapterDefinition"); }
XmlQName AdapterDefinition::GetScreenNameElementName() { return AdlName("ScreenName"); }
XmlQName AdapterDefinition::GetVendorElementName() { return AdlName("Vendor"); }
XmlQName AdapterDefinition::GetVersionElementName() { return AdlName("Version"); }
XmlQName AdapterDefinition::GetEnabledElementName() { return AdlName("Enabled"); }
XmlQName AdapterDefinition::GetDescriptionElementName() { return AdlName("Description"); }
XmlQName AdapterDefinition::GetDocumentationElementName() { return AdlName("Documentation"); }
XmlQName AdapterDefinition::GetLibraryNameElementName() { return AdlName("LibraryName"); }
XmlQName AdapterDefinition::GetInitializeFunctionElementName() { return AdlName("InitializeFunction"); }
XmlQName AdapterDefinition::GetExecuteFunctionElementName() { return AdlName("ExecuteFunction"); }
XmlQName AdapterDefinition::GetShutdownFunctionElementName() { return AdlName("ShutdownFunction"); }
XmlQName AdapterDefinition::GetInstanceParameterDefinitionsElementName() {
  return AdlName("InstanceParameterDefinitions");
}
XmlQName AdapterDefinition::GetTypeAttributeName() { return AttributeName("Type"); }
XmlQName AdapterDefinition::GetDirectionAttributeName() { return AttributeName("Direction"); }
XmlQName AdapterDefinition::GetSupportsAcceleratedPlaybackAttributeName() {
  return AttributeName("SupportsAcceleratedPlayback");
}
XmlQName AdapterDefinition::GetNativeAdapterType() { return XmlQName("AdapterType", GetCpxNamespaceUri(), ""); }
XmlQName AdapterDefinition::GetJavaAdapterType() { return XmlQName("JavaAdapterType", GetCpxNamespaceUri(), ""); }
XmlQName AdapterDefinition::GetIntegerXsiType() { return XsiTypeName("integer"); }
XmlQName AdapterDefinition::GetBooleanXsiType() { return XsiTypeName("boolean"); }
XmlQName AdapterDefinition::GetStringXsiType() { return XsiTypeName("string"); }
XmlQName AdapterDefinition::GetDoubleXsiType() { return XsiTypeName("double"); }
XmlQName AdapterDefinition::GetLongXsiType() { return XsiTypeName("long"); }
XmlQName AdapterDefinition::GetTimestampXsiType() { return XsiTypeName("timestamp"); }
XmlQName AdapterDefinition::GetIntervalXsiType() { return XsiTypeName("interval"); }
XmlQName AdapterDefinition::GetBlobXsiType() { return XsiTypeName("blob"); }
XmlQName AdapterDefinition::GetBlobBase64XsiType() { return XsiTypeName("blob_base64"); }
XmlQName AdapterDefinition::GetFilenamePathXsiType() { return XsiTypeName("filename_path"); }

AdapterDefinition::AdapterType AdapterDefinition::ParseAdapterType(const XmlQName& name) {
  if (name == GetNativeAdapterType()) return Native;
  if (name == GetJavaAdapterType()) return Java;
  QZ_LOG_THROW(nullptr, "Unknown adapter type: ", Error) { log["passed"] = name.ToString(); }
  QZ_UNREACHABLE();
}

XmlQName AdapterDefinition::AdapterType2QName(AdapterType type) {
  if (type == Native) return GetNativeAdapterType();
  if (type == Java) return GetJavaAdapterType();
  QZ_LOG_THROW(nullptr, "Invalid adapter type: ", Error) { log["passed"] = ToString(static_cast<int>(type)); }
  QZ_UNREACHABLE();
}

AdapterDefinition::AdapterDirection AdapterDefinition::ParseAdapterDirection(const std::string& text) {
  if (text == "Input") return Input;
  if (text == "Output") return Output;
  QZ_LOG_THROW(nullptr, "Unknown adapter direction: ", Error) { log["passed"] = text; }
  QZ_UNREACHABLE();
}

std::string AdapterDefinition::AdapterDirection2String(AdapterDirection direction) {
  if (direction == Input) return "Input";
  if (direction == Output) return "Output";
  QZ_LOG_THROW(nullptr, "Invalid adapter direction: ", Error) {
    log["passed"] = ToString(static_cast<int>(direction));
  }
  QZ_UNREACHABLE();
}

void AdapterDefinition::AddParamDefinition(Ptr<AdapterDefinitionInstanceParamDef> parameter) {
  m_parameters.AddObject(parameter);
}

Ptr<const AdapterDefinitionInstanceParamDef> AdapterDefinition::GetInstanceParamDef(const std::string& name) const {
  return Ptr<const AdapterDefinitionInstanceParamDef>(m_parameters.GetObjectByName(name).Get());
}

AdapterDefinition::ParameterValues AdapterDefinition::InsureValidParameters(const ParameterValues& bound) const {
  QZ_TRACE_FUNCTION(this) {}
  ParameterValues result;
  for (unsigned int position = 0; position < m_parameters.GetSize(); ++position) {
    const Ptr<AdapterDefinitionInstanceParamDef>& parameter = m_parameters.GetObjectByPos(position);
    const std::string& name = parameter->GetName();
    auto found = bound.find(name);
    if (found == bound.end() && parameter->IsRequired()) {
      QZ_LOG_THROW(this,
                   "Missing required ADL parameter: \n"
                   "    Adapter '{adapter_id}', Screen name '{adapter_name}', required: {required}",
                   Error) {
        log["adapter_id"] = GetName();
        log["adapter_name"] = m_screen_name;
        log["required"] = name;
      }
    }
    const ValueType value = found != bound.end() ? found->second : parameter->GetDefault();
    // An empty value means "not set" and is not checked, even when required.
    if (!value.IsEmpty()) {
      try {
        VerifyType(parameter->GetType(), &value.GetString());
      } catch (const ExceptionType&) {
        QZ_LOG_THROW(this,
                     "Adapter parameter value invalid: \n"
                     "    Adapter '{adapter_id}', Screen name '{adapter_name}', parameter '{parameter}'\n"
                     "            value '{value}', type '{type}'",
                     Error) {
          log["adapter_id"] = GetName();
          log["adapter_name"] = m_screen_name;
          log["parameter"] = name;
          log["value"] = value.GetString();
          log["type"] = parameter->GetType().ToString();
        }
      }
    }
    result[name] = value;
  }
  return result;
}

void AdapterDefinition::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_type = ParseAdapterType(context.ReadQNameAttribute(GetTypeAttributeName()));
  m_direction = ParseAdapterDirection(context.ReadAttribute(GetDirectionAttributeName(), std::string()));
  m_supports_accelerated_playback = context.ReadBoolAttribute(GetSupportsAcceleratedPlaybackAttributeName(), false);
}

void AdapterDefinition::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  std::string enabled;
  XmlElementItems items;
  items[GetScreenNameElementName()] = XmlElementItem(true, &m_screen_name);
  items[GetVendorElementName()] = XmlElementItem(true, &m_vendor);
  items[GetVersionElementName()] = XmlElementItem(true, &m_version);
  items[GetDescriptionElementName()] = XmlElementItem(true, &m_description);
  items[GetDocumentationElementName()] = XmlElementItem(true, &m_documentation);
  items[GetEnabledElementName()] = XmlElementItem(false, &enabled);
  items[GetLibraryNameElementName()] = XmlElementItem(false, &m_library_name);
  items[GetInitializeFunctionElementName()] = XmlElementItem(false, &m_initialize_function);
  items[GetExecuteFunctionElementName()] = XmlElementItem(false, &m_execute_function);
  items[GetShutdownFunctionElementName()] = XmlElementItem(false, &m_shutdown_function);
  LoadXmlElementsInRandomOrder(context, items).LoadXmlElements(GetInstanceParameterDefinitionsElementName());
  if (enabled.empty()) enabled = "true";
  if (!ParseBooleanFromStringNoThrow(enabled, m_enabled)) {
    QZ_LOG_THROW(this, "Reading Adapter Definition Instance Parameter: invalid boolean value for Enabled\n", Error) {
      log["value"] = enabled;
    }
  }
  m_parameters.RemoveAllObjects();
  if (context.IsStartElement(GetInstanceParameterDefinitionsElementName())) {
    m_parameters.XmlRead(context, this, GetInstanceParameterDefinitionsElementName());
  }
}

void AdapterDefinition::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  RequireWritableName(GetName());
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteQNameAttribute(GetTypeAttributeName(), AdapterType2QName(m_type));
  context.WriteAttribute(GetDirectionAttributeName(), AdapterDirection2String(m_direction));
  if (m_supports_accelerated_playback) context.WriteBoolAttribute(GetSupportsAcceleratedPlaybackAttributeName(), true);
  context.WriteXsiNamespace("xsi");
}

void AdapterDefinition::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetScreenNameElementName(), m_screen_name);
  WriteTextElement(context, GetVendorElementName(), m_vendor);
  WriteTextElement(context, GetVersionElementName(), m_version);
  WriteTextElement(context, GetEnabledElementName(), m_enabled ? "true" : "false");
  WriteTextElement(context, GetDescriptionElementName(), m_description);
  WriteTextElement(context, GetDocumentationElementName(), m_documentation);
  WriteTextElement(context, GetLibraryNameElementName(), m_library_name);
  WriteTextElement(context, GetInitializeFunctionElementName(), m_initialize_function);
  WriteTextElement(context, GetExecuteFunctionElementName(), m_execute_function);
  WriteTextElement(context, GetShutdownFunctionElementName(), m_shutdown_function);
  m_parameters.XmlWrite(context, GetInstanceParameterDefinitionsElementName());
}

// ---- AdapterDefinitionsList

namespace {
StaticObject<AdapterDefinitionsList> g_adapter_definitions(-1);
// After the preferences (level 0), which name the plug-in folders.
StaticObject<Initializer_AdapterDefinitionsList> g_adapter_definitions_initializer(1);
}  // namespace

AdapterDefinitionsList& AdapterDefinitionsList::Get() { return *g_adapter_definitions.Get(); }

void AdapterDefinitionsList::LoadFolder(std::list<std::string>& errors, const std::string& folder) {
  QZ_TRACE_FUNCTION(this) {}
  QZ_LOG(this, "Reading adapter definitions from \"{folder}\"", Info) { log["folder"] = folder; }
  if (!Dir::Exist(folder)) {
    QZ_LOG(this, "Adapter ADL definitions folder \"{folder}\" does NOT exist! Cannot read definitions!", Error) {
      log["folder"] = folder;
    }
    return;
  }
  try {
    Dir listing(folder);
    std::string entry;
    while (listing.NextChild(entry)) {
      if (!IsPluginFileName(entry, ".adl")) continue;
      const std::string path = GetAbsoluteFilename(folder, entry);
      try {
        LoadSingleFiles(path);
      } catch (...) {
        AppendCurrentFailure(errors, "Error reading file " + path);
      }
    }
  } catch (...) {
    // The folder could not be opened or listed (already logged): its files
    // are skipped and the other folders still load.
    AppendCurrentFailure(errors, "Error reading folder " + folder);
  }
}

void AdapterDefinitionsList::LoadSingleFiles(const std::string& filename) {
  QZ_TRACE_FUNCTION(this) {}
  Ptr<AdapterDefinition> definition(new AdapterDefinition());
  definition->XmlReadFromFile(filename);
  unsigned int position = 0;
  if (FindObjectPosByName(definition->GetName(), position)) {
    LogPluginReplacement(this, "Adapter definition", definition->GetName(), definition->GetSourceFileUri(),
                         GetObjectByPos(position)->GetSourceFileUri());
    RemoveObject(position);
  }
  AddObject(definition);
}

Initializer_AdapterDefinitionsList::Initializer_AdapterDefinitionsList() {
  std::list<std::string> folders;
  GetPluginsFolders(folders);
  std::list<std::string> errors;
  for (const std::string& folder : folders) AdapterDefinitionsList::Get().LoadFolder(errors, folder);
}

}  // namespace qz
