#ifndef QZ_XML_PARSER_SERVICE_QZ_SERVICE_CONFIGURATION_H
#define QZ_XML_PARSER_SERVICE_QZ_SERVICE_CONFIGURATION_H

// The services that server-side modules run (databases, remote services, mail)
// and their settings, read from a file of this form:
//
//   <ServiceConfiguration xmlns="...">
//     <Service Name="Orders" Type="DATABASE">
//       <Description>...</Description>
//       <Param Name="MaxPoolSize">16</Param>
//     </Service>
//   </ServiceConfiguration>
//
// Service names and parameter names compare without regard to ASCII case.
// Failures are logged at level Error and thrown as qz::ExceptionType; the
// messages never print a parameter's value (passwords and connect strings are
// kept in clear text, as the servers read them), only the numbers a range
// check quotes. No lock: the process-wide configuration is filled while the
// application frame starts and only read afterwards.

#include <cstdint>
#include <map>
#include <string>

#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

// One "Service" element. Copies are full copies of the item's own fields.
class QZ_XML_PARSER_EXPORT ServiceConfigurationItem
    : public XmlNamedObject<ServiceConfigurationItem, AliasTarget, XmlPtrObject, XsdNameTraits,
                            XmlSimpleObject<ServiceConfigurationItem, AliasTarget, XmlPtrObject>> {
 public:
  enum ServiceType { AnyServiceType = -1, DBServiceType = 0, RPCServiceType = 1, SMTPServiceType = 2 };
  using Params = std::map<std::string, ValueType, LessIgnoreCase>;

  // The name is not checked here (reading checks it). A new item is of type
  // DBServiceType until told otherwise.
  explicit ServiceConfigurationItem(const std::string& name = std::string(),
                                    const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  ServiceConfigurationItem(const ServiceConfigurationItem& other);
  ServiceConfigurationItem& operator=(const ServiceConfigurationItem& other);

  static XmlQName GetElementName();
  static XmlQName GetDescriptionElementName();
  static XmlQName GetParamElementName();

  ServiceType GetServiceType() const { return m_service_type; }
  void SetServiceType(ServiceType type) { m_service_type = type; }
  const std::string& GetDescription() const { return m_description; }
  void SetDescription(const std::string& text) { m_description = text; }
  // The parameters in their case-insensitive order; setting one replaces the
  // value of a name that differs only in case.
  const Params& GetParams() const { return m_params; }
  void SetParamValue(const std::string& name, const std::string& value) { m_params[name].SetValue(value); }

  // "DATABASE", "REMOTESERVICE" or "SMTP"; any other value (AnyServiceType
  // too) throws QZ_GENERIC_SERVICE_CONFIG_BAD_TYPE with the number.
  static std::string ServiceTypeToString(ServiceType type);

  // ---- Parameter queries. `type` is the kind of service the caller takes
  // this item to be: unless it is AnyServiceType or the item's own type, each
  // throws QZ_GENERIC_SERVICE_CONFIG_PARAM_NOT_SUPPORTED before any lookup.
  bool HasParamValue(const std::string& name, ServiceType type) const;
  // False, `value` untouched, when the parameter is absent.
  bool FindParamValue(const std::string& name, std::string& value, ServiceType type) const;
  // Throws QZ_GENERIC_SERVICE_CONFIG_PARAM_NOT_FOUND when absent. The
  // reference lives while the parameter is not changed.
  const std::string& GetParamValue(const std::string& name, ServiceType type) const;

  // ---- Typed getters: the default when absent; a text that is not a number
  // (or boolean) throws "The value '...' is not expected for type '...'", a
  // number out of range QZ_GENERIC_SERVICE_CONFIG_PARAM_BAD_VALUE. Durations
  // are in microseconds. The DB ones fail on items of other types.
  std::string GetUsername() const;
  std::string GetPassword() const;
  std::string GetTimezone() const;
  uint32_t GetMaxPoolSize() const;                    // [0,1024], default 0
  uint32_t GetMaxParallelInvocationsPerCall() const;  // [1,1024], default 1
  int64_t GetMaxCallExecutionTime() const;            // seconds in [-1,2592000]; -1 gives 0
  bool GetDBReadNoCommit() const;
  bool GetDisableAbort() const;
  uint32_t GetDBWriteMaxBatchSize() const;  // [1,65536], default 1
  std::string GetDBDriverType() const;      // required
  std::string GetDBDriverConnectString() const;  // required
  // "CacheTTLSeconds", else the deprecated "DBReadTTLSeconds", else the
  // deprecated "DBOnDemandTTLSeconds" (each logs a warning when present);
  // seconds in [-1,3153600000]; -1 stays -1; absent gives 0.
  int64_t GetCacheTTL() const;
  uint32_t GetCacheMaximumSize() const;
  bool GetIgnoreErrors() const;
  bool GetEnableTracing() const;
  uint32_t GetDBDriverCharBufferSize() const;  // [1,65536], default 4096
  bool DoesDBDriverSupportBigint() const;      // not "DBDriverNoBigintSupport"
  bool DoesDBDriverUseBigintForTimeType() const;
  std::string GetServerAddress() const;
  std::string GetPortNumber() const;

 protected:
  ~ServiceConfigurationItem() override;

  // Exact match of the three texts; throws QZ_GENERIC_SERVICE_CONFIG_BAD_TYPE.
  static ServiceType ParseServiceType(const std::string& text);
  static std::string GetDBServiceType();
  static std::string GetRPCServiceType();
  static std::string GetSMTPServiceType();

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  void CheckServiceType(const std::string& name, ServiceType type) const;
  std::string FindText(const char* name, ServiceType type) const;
  uint32_t GetUInt32(const char* name, ServiceType type, uint32_t defaultValue, uint32_t minimum, uint32_t maximum,
                     const char* range) const;
  bool GetBool(const char* name, ServiceType type, bool defaultValue) const;
  int64_t ParseCacheTTL(const std::string& name, const std::string& replacingName) const;
  [[noreturn]] void ThrowBadValue(const std::string& name, const char* range, const std::string* given) const;

  std::string m_description;
  ServiceType m_service_type = DBServiceType;
  Params m_params;
};

// The root. Copies share the items (counted pointers); Copy() is deep.
class QZ_XML_PARSER_EXPORT ServiceConfiguration
    : public XmlSimpleObject<ServiceConfiguration, AliasTarget, XmlPtrObject> {
 public:
  using Items = XmlNamedObjectsList<ServiceConfigurationItem, AliasTarget, XmlPtrObject,
                                    XmlNamedObjectsList_Traits<ServiceConfigurationItem, AliasTarget, XmlPtrObject>>;

  ServiceConfiguration();
  ServiceConfiguration(const ServiceConfiguration& other);
  ServiceConfiguration& operator=(const ServiceConfiguration& other);

  static std::string GetNamespaceUri();
  static XmlQName GetElementName();

  // The process-wide configuration: empty before the static objects are
  // created and after shutdown.
  static Ptr<const ServiceConfiguration> GetServiceConfiguration();
  // Fills the process-wide configuration from a file. A missing file logs
  // QZ_GENERIC_CANT_READ_FILE at Info and leaves the items; otherwise the
  // items are replaced by the file's, and a failing read logs
  // QZ_GENERIC_CANT_READ_FILE at Error and keeps what was read. Never throws.
  static void ReadServiceConfiguration(const std::string& fileName);

  // Throws QZ_GENERIC_SERVICE_CONFIG_NOT_FOUND when absent.
  PtrView<ServiceConfigurationItem> GetServiceConfigurationItem(const std::string& name) const;
  // An empty view when absent.
  PtrView<ServiceConfigurationItem> FindServiceConfigurationItem(const std::string& name) const;
  // Throws QZ_GENERIC_SERVICE_CONFIG_DUPLICATE_ITEM when the name is present.
  // The item's parent link is left as it is.
  void AddServiceConfigurationItem(PtrView<ServiceConfigurationItem> item);
  // Puts the item in the place of the one of its name; throws "can't find
  // named object" when there is none.
  void ReplaceServiceConfigurationItem(PtrView<ServiceConfigurationItem> item);
  // Throws "can't find named object" when absent.
  void RemoveServiceConfigurationItem(const std::string& name);
  void RemoveAllServiceConfigurationItems();
  const Items& GetConstServiceConfigurationItems() const { return m_items; }

  // An independent copy, made by writing and reading back; throws what the
  // writer or the reader throws. The caller owns the result.
  Ptr<ServiceConfiguration> Copy() const;

 protected:
  ~ServiceConfiguration() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  Items m_items;
};

}  // namespace qz

#endif
