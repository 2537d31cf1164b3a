#include "qz_xml_parser/service/qz_service_configuration.h"

#include <exception>
#include <sstream>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_io.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_static_object.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_to_string.h"
#include "qz_system/qz_uri_parser.h"  // QZ_NAMESPACE_URI_BASE
#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/common/qz_xml_text.h"

namespace qz {

namespace {

XmlQName ServiceName(const char* localName) {
  return XmlQName(localName, ServiceConfiguration::GetNamespaceUri(), "");
}
XmlQName AttributeName(const char* localName) { return XmlQName(localName, "", ""); }

StaticPtrObject<ServiceConfiguration, ServiceConfiguration> g_service_configuration(-1);

}  // namespace

// ---- ServiceConfigurationItem

ServiceConfigurationItem::ServiceConfigurationItem(const std::string& name, const Alias<AliasTarget>& parent)
    : XmlNamedObject(name, parent) {}

ServiceConfigurationItem::ServiceConfigurationItem(const ServiceConfigurationItem& other) = default;

ServiceConfigurationItem& ServiceConfigurationItem::operator=(const ServiceConfigurationItem& other) {
  XmlNamedObject::operator=(other);
  m_description = other.m_description;
  m_service_type = other.m_service_type;
  m_params = other.m_params;
  return *this;
}

ServiceConfigurationItem::~ServiceConfigurationItem() = default;

XmlQName ServiceConfigurationItem::GetElementName() { return ServiceName("Service"); }
XmlQName ServiceConfigurationItem::GetDescriptionElementName() { return ServiceName("Description"); }
XmlQName ServiceConfigurationItem::GetParamElementName() { return ServiceName("Param"); }

std::string ServiceConfigurationItem::GetDBServiceType() { return "DATABASE"; }
std::string ServiceConfigurationItem::GetRPCServiceType() { return "REMOTESERVICE"; }
std::string ServiceConfigurationItem::GetSMTPServiceType() { return "SMTP"; }

std::string ServiceConfigurationItem::ServiceTypeToString(ServiceType type) {
  QZ_TRACE_FUNCTION(nullptr) {}
  switch (type) {
    case DBServiceType:
      return GetDBServiceType();
    case RPCServiceType:
      return GetRPCServiceType();
    case SMTPServiceType:
      return GetSMTPServiceType();
    default:
      break;
  }
  QZ_LOG_THROW(nullptr, QZ_GENERIC_SERVICE_CONFIG_BAD_TYPE, Error) {
    log["ServiceType"] = ToString(static_cast<int>(type));
  }
  QZ_UNREACHABLE();
}

ServiceConfigurationItem::ServiceType ServiceConfigurationItem::ParseServiceType(const std::string& text) {
  QZ_TRACE_FUNCTION(nullptr) {}
  if (text == GetDBServiceType()) return DBServiceType;
  if (text == GetRPCServiceType()) return RPCServiceType;
  if (text == GetSMTPServiceType()) return SMTPServiceType;
  QZ_LOG_THROW(nullptr, QZ_GENERIC_SERVICE_CONFIG_BAD_TYPE, Error) { log["ServiceType"] = text; }
  QZ_UNREACHABLE();
}

void ServiceConfigurationItem::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_service_type = ParseServiceType(context.ReadRequiredAttribute(AttributeName("Type")));
}

void ServiceConfigurationItem::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  m_description = context.ReadElementValue<std::string>(GetDescriptionElementName(), m_description);
  XmlReadValueMap(m_params, context, GetParamElementName(), AttributeName("Name"));
}

void ServiceConfigurationItem::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteRequiredAttribute(AttributeName("Type"), ServiceTypeToString(m_service_type));
}

void ServiceConfigurationItem::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteTextElement(context, GetDescriptionElementName(), m_description);
  // Refuse what would not read back before anything of the list is written.
  for (const auto& [name, value] : m_params) {
    RequireXmlCharData(GetParamElementName(), name);
    RequireXmlCharData(GetParamElementName(), value.GetString());
  }
  XmlWriteValueMap(m_params, context, GetParamElementName(), AttributeName("Name"));
}

void ServiceConfigurationItem::CheckServiceType(const std::string& name, ServiceType type) const {
  if (type == AnyServiceType || type == m_service_type) return;
  QZ_LOG_THROW(this, QZ_GENERIC_SERVICE_CONFIG_PARAM_NOT_SUPPORTED, Error) {
    log["ParamName"] = name;
    log["ServiceName"] = GetName();
    log["ServiceType"] = ServiceTypeToString(m_service_type);
    log["ExpectedType"] = ServiceTypeToString(type);
  }
}

bool ServiceConfigurationItem::HasParamValue(const std::string& name, ServiceType type) const {
  CheckServiceType(name, type);
  return m_params.count(name) != 0;
}

bool ServiceConfigurationItem::FindParamValue(const std::string& name, std::string& value, ServiceType type) const {
  CheckServiceType(name, type);
  auto entry = m_params.find(name);
  if (entry == m_params.end()) return false;
  value = entry->second.GetString();
  return true;
}

const std::string& ServiceConfigurationItem::GetParamValue(const std::string& name, ServiceType type) const {
  CheckServiceType(name, type);
  auto entry = m_params.find(name);
  if (entry == m_params.end()) {
    QZ_LOG_THROW(this, QZ_GENERIC_SERVICE_CONFIG_PARAM_NOT_FOUND, Error) {
      log["ServiceName"] = GetName();
      log["ParamName"] = name;
    }
  }
  return entry->second.GetString();
}

std::string ServiceConfigurationItem::FindText(const char* name, ServiceType type) const {
  std::string value;
  FindParamValue(name, value, type);
  return value;
}

void ServiceConfigurationItem::ThrowBadValue(const std::string& name, const char* range,
                                             const std::string* given) const {
  QZ_LOG_THROW(this, QZ_GENERIC_SERVICE_CONFIG_PARAM_BAD_VALUE, Error) {
    log["ServiceName"] = GetName();
    log["ParamName"] = name;
    log["SupportedValues"] = range;
    if (given != nullptr) log["GivenValue"] = *given;
  }
  QZ_UNREACHABLE();
}

uint32_t ServiceConfigurationItem::GetUInt32(const char* name, ServiceType type, uint32_t defaultValue,
                                             uint32_t minimum, uint32_t maximum, const char* range) const {
  std::string text;
  if (!FindParamValue(name, text, type)) return defaultValue;
  unsigned int number = 0;
  if (!FromStringNoThrow(text.c_str(), number)) ThrowFromStringError("uint32", text.c_str());
  if (number < minimum || number > maximum) ThrowBadValue(name, range, nullptr);
  return number;
}

bool ServiceConfigurationItem::GetBool(const char* name, ServiceType type, bool defaultValue) const {
  std::string text;
  if (!FindParamValue(name, text, type)) return defaultValue;
  bool value = false;
  if (!ParseBooleanFromStringNoThrow(text, value)) ThrowFromStringError("bool", text.c_str());
  return value;
}

std::string ServiceConfigurationItem::GetUsername() const { return FindText("Username", AnyServiceType); }
std::string ServiceConfigurationItem::GetPassword() const { return FindText("Password", AnyServiceType); }
std::string ServiceConfigurationItem::GetTimezone() const { return FindText("Timezone", AnyServiceType); }
std::string ServiceConfigurationItem::GetServerAddress() const { return FindText("Server", AnyServiceType); }
std::string ServiceConfigurationItem::GetPortNumber() const { return FindText("Port", AnyServiceType); }

uint32_t ServiceConfigurationItem::GetMaxPoolSize() const {
  return GetUInt32("MaxPoolSize", AnyServiceType, 0, 0, 1024, "[0,1024]");
}
uint32_t ServiceConfigurationItem::GetMaxParallelInvocationsPerCall() const {
  return GetUInt32("MaxParallelInvocationsPerCall", AnyServiceType, 1, 1, 1024, "[1,1024]");
}
uint32_t ServiceConfigurationItem::GetDBWriteMaxBatchSize() const {
  return GetUInt32("DBWriteMaxBatchSize", DBServiceType, 1, 1, 65536, "[1,65536]");
}
uint32_t ServiceConfigurationItem::GetCacheMaximumSize() const {
  return GetUInt32("CacheMaximumSizeBytes", AnyServiceType, 0, 0, 0xFFFFFFFFu, "");
}
uint32_t ServiceConfigurationItem::GetDBDriverCharBufferSize() const {
  return GetUInt32("DBDriverCharBufferSize", DBServiceType, 4096, 1, 65536, "[1,65536]");
}

int64_t ServiceConfigurationItem::GetMaxCallExecutionTime() const {
  static const char* const kName = "MaxCallExecutionTimeSeconds";
  std::string text;
  if (!FindParamValue(kName, text, AnyServiceType)) return 0;
  long long seconds = 0;
  if (!FromStringNoThrow(text.c_str(), seconds)) ThrowFromStringError("int64", text.c_str());
  if (seconds < -1 || seconds > 2592000) {
    const std::string given = ToString(seconds);
    ThrowBadValue(kName, "[-1,2592000]", &given);
  }
  return seconds == -1 ? 0 : seconds * 1000000;
}

int64_t ServiceConfigurationItem::ParseCacheTTL(const std::string& name, const std::string& replacingName) const {
  std::string text;
  if (!FindParamValue(name, text, AnyServiceType)) return 0;
  if (!replacingName.empty()) {
    QZ_LOG(this, "Using deprecated preference in Velmor Services configuration file.", Warning) {
      log["DeprecatedName"] = name;
      log["NewName"] = replacingName;
    }
  }
  long long seconds = 0;
  if (!FromStringNoThrow(text.c_str(), seconds)) ThrowFromStringError("int64", text.c_str());
  if (seconds == -1) return -1;
  if (seconds < 0 || seconds > 3153600000LL) {
    const std::string given = ToString(seconds);
    ThrowBadValue(name, "[-1,3153600000]", &given);
  }
  return seconds * 1000000;
}

int64_t ServiceConfigurationItem::GetCacheTTL() const {
  int64_t ttl = ParseCacheTTL("CacheTTLSeconds", std::string());
  if (ttl == 0) ttl = ParseCacheTTL("DBReadTTLSeconds", "CacheTTLSeconds");
  if (ttl == 0) ttl = ParseCacheTTL("DBOnDemandTTLSeconds", "CacheTTLSeconds");
  return ttl;
}

bool ServiceConfigurationItem::GetDBReadNoCommit() const { return GetBool("DBReadNoCommit", DBServiceType, false); }
bool ServiceConfigurationItem::GetDisableAbort() const { return GetBool("DisableAbort", AnyServiceType, false); }
bool ServiceConfigurationItem::GetIgnoreErrors() const { return GetBool("IgnoreErrors", AnyServiceType, false); }
bool ServiceConfigurationItem::GetEnableTracing() const { return GetBool("EnableTracing", AnyServiceType, false); }
bool ServiceConfigurationItem::DoesDBDriverSupportBigint() const {
  return !GetBool("DBDriverNoBigintSupport", DBServiceType, false);
}
bool ServiceConfigurationItem::DoesDBDriverUseBigintForTimeType() const {
  return GetBool("DBDriverUseBigintForTimeType", DBServiceType, false);
}

std::string ServiceConfigurationItem::GetDBDriverType() const { return GetParamValue("DBDriverType", DBServiceType); }
std::string ServiceConfigurationItem::GetDBDriverConnectString() const {
  return GetParamValue("DBDriverConnectString", DBServiceType);
}

// ---- ServiceConfiguration

ServiceConfiguration::ServiceConfiguration() = default;
ServiceConfiguration::ServiceConfiguration(const ServiceConfiguration& other) = default;

ServiceConfiguration& ServiceConfiguration::operator=(const ServiceConfiguration& other) {
  XmlSimpleObject::operator=(other);
  m_items = other.m_items;
  return *this;
}

ServiceConfiguration::~ServiceConfiguration() = default;

std::string ServiceConfiguration::GetNamespaceUri() { return QZ_NAMESPACE_URI_BASE "/service_config/2005/04/"; }
XmlQName ServiceConfiguration::GetElementName() { return ServiceName("ServiceConfiguration"); }

Ptr<const ServiceConfiguration> ServiceConfiguration::GetServiceConfiguration() {
  return Ptr<const ServiceConfiguration>(g_service_configuration.Get());
}

void ServiceConfiguration::ReadServiceConfiguration(const std::string& fileName) {
  QZ_TRACE_FUNCTION(nullptr) {}
  ServiceConfiguration* configuration = g_service_configuration.Get();
  if (configuration == nullptr) {
    QZ_LOG(nullptr, QZ_GENERIC_CANT_READ_FILE, Error) {
      log["Filename"] = fileName;
      log["Reason"] = "The application is not initialised.";
    }
    return;
  }
  if (!FD::Exists(fileName)) {
    QZ_LOG(nullptr, QZ_GENERIC_CANT_READ_FILE, Info) {
      log["Filename"] = fileName;
      log["Reason"] = "File not found.";
    }
    return;
  }
  std::string reason;
  try {
    configuration->RemoveAllServiceConfigurationItems();
    configuration->XmlReadFromFile(fileName);
    return;
  } catch (const ExceptionType& e) {
    reason = e.what();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  QZ_LOG(nullptr, QZ_GENERIC_CANT_READ_FILE, Error) {
    log["Filename"] = fileName;
    log["Reason"] = reason;
    log["Component"] = GetElementName().ToString();
  }
}

PtrView<ServiceConfigurationItem> ServiceConfiguration::FindServiceConfigurationItem(const std::string& name) const {
  return m_items.FindObjectByName(name);
}

PtrView<ServiceConfigurationItem> ServiceConfiguration::GetServiceConfigurationItem(const std::string& name) const {
  PtrView<ServiceConfigurationItem> item = FindServiceConfigurationItem(name);
  if (!item) {
    QZ_LOG_THROW(this, QZ_GENERIC_SERVICE_CONFIG_NOT_FOUND, Error) { log["ServiceName"] = name; }
  }
  return item;
}

void ServiceConfiguration::AddServiceConfigurationItem(PtrView<ServiceConfigurationItem> item) {
  if (FindServiceConfigurationItem(item->GetName())) {
    QZ_LOG_THROW(this, QZ_GENERIC_SERVICE_CONFIG_DUPLICATE_ITEM, Error) { log["ServiceName"] = item->GetName(); }
  }
  m_items.AddObject(Ptr<ServiceConfigurationItem>(item));
}

void ServiceConfiguration::ReplaceServiceConfigurationItem(PtrView<ServiceConfigurationItem> item) {
  m_items.ReplaceObject(m_items.GetObjectPosByName(item->GetName()), item);
}

void ServiceConfiguration::RemoveServiceConfigurationItem(const std::string& name) {
  m_items.RemoveObjectByName(name);
}

void ServiceConfiguration::RemoveAllServiceConfigurationItems() { m_items.RemoveAllObjects(); }

Ptr<ServiceConfiguration> ServiceConfiguration::Copy() const {
  QZ_TRACE_FUNCTION(this) {}
  std::ostringstream stream;
  {
    XmlWriterContext context(stream, std::string());
    context.SetIndent(2);
    XmlWrite(context);
    context.Flush();
  }
  Ptr<ServiceConfiguration> copy(new ServiceConfiguration());
  copy->XmlReadFromBuffer(stream.str(), std::string());
  return copy;
}

void ServiceConfiguration::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoReadContent(context);
  if (context.IsStartElement(ServiceConfigurationItem::GetElementName())) m_items.ReadList(context, this);
}

void ServiceConfiguration::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlSimpleObject::DoWriteContent(context);
  m_items.WriteList(context);
}

}  // namespace qz
