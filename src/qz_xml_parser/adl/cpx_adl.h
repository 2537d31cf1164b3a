#ifndef QZ_XML_PARSER_ADL_CPX_ADL_H
#define QZ_XML_PARSER_ADL_CPX_ADL_H

// Adapter definitions: one ".adl" document per kind of adapter that a query
// can attach, with the instance parameters a query binds when it creates an
// adapter of that kind, and the process-wide list of every definition found
// in the plug-in folders at start-up. The compiler checks adapter statements
// against them; the studio builds its adapter panels from them.
//
//   <AdapterDefinition xmlns="<adl namespace>" xmlns:c="<plan namespace>"
//       xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
//       Name="CsvReader" Type="c:AdapterType" Direction="Input"
//       SupportsAcceleratedPlayback="true">           optional; absent: false
//     <ScreenName/> <Vendor/> <Version/>              required, any order
//     <Description/> <Documentation/>                 required
//     <Enabled/> <LibraryName/> <InitializeFunction/>
//     <ExecuteFunction/> <ShutdownFunction/>          optional
//     <InstanceParameterDefinitions>                  optional, last
//       <Parameter Name="Rate" xsi:type="xsi:integer">
//         <Default>10</Default> <Description/> <Required>no</Required>
//         <ScreenName/> <Documentation/> <MultiLine>1</MultiLine>
//         <Min>1</Min> <Max>100</Max>                 any order
//         <AllowedValues>                             last; string parameters
//           <AllowedValue Name="Fast"><ScreenName/><Documentation/></AllowedValue>
//         </AllowedValues>
//       </Parameter>
//     </InstanceParameterDefinitions>
//   </AdapterDefinition>
//
// Names (definitions, parameters, allowed values) start with an ASCII letter
// and go on with letters, digits or "_"; lists compare them without regard to
// ASCII case. The any-order children are read by the element loader, which
// only logs (level Error) an unknown, repeated or missing child: a definition
// without "ScreenName" still loads.
//
// Writing refuses, before the element is written, what its reader would
// refuse: a malformed name, an unsupported type, a value that is not of its
// type, a default beyond a bound or outside the allowed values, text XML
// cannot carry. It leaves out, by design, the bounds of non-numeric
// parameters and the allowed values of non-string ones.
//
// Every failure is logged at level Error and thrown as qz::ExceptionType.
// Objects are shared through Ptr and take no lock: a definition is read or
// changed by one thread at a time and may be read by many once loaded.

#include <list>
#include <map>
#include <string>

#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/common/cpl_name_traits.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class AdapterDefinition;
class AdapterDefinitionInstanceParamDef;

// One value a string parameter may take: its name is the value itself.
class QZ_XML_PARSER_EXPORT AdapterDefinitionParameterAllowedValue
    : public XmlNamedObject<AdapterDefinitionParameterAllowedValue, AdapterDefinitionInstanceParamDef, XmlPtrObject,
                            CplNameTraits> {
 public:
  // Empty screen name and documentation; the name is not checked.
  AdapterDefinitionParameterAllowedValue(const std::string& name,
                                         const Alias<AdapterDefinitionInstanceParamDef>& parent);
  AdapterDefinitionParameterAllowedValue(const std::string& name, AdapterDefinitionInstanceParamDef* parent);
  AdapterDefinitionParameterAllowedValue(const std::string& name,
                                         const Alias<AdapterDefinitionInstanceParamDef>& parent,
                                         const std::string& documentation, const std::string& screenName);
  AdapterDefinitionParameterAllowedValue(const AdapterDefinitionParameterAllowedValue& other);
  AdapterDefinitionParameterAllowedValue& operator=(const AdapterDefinitionParameterAllowedValue& other);

  // "AllowedValue", "ScreenName", "Documentation" in the adapter-definition
  // namespace.
  static XmlQName GetElementName();
  static XmlQName GetScreenNameElementName();
  static XmlQName GetDocumentationElementName();

  const std::string& GetScreenName() const { return m_screen_name; }
  const std::string& GetDocumentation() const { return m_documentation; }

 protected:
  ~AdapterDefinitionParameterAllowedValue() override;

  void DoWriteAttributes(XmlWriterContext& context) const override;
  // "ScreenName" then "Documentation", both required in this order; otherwise
  // "Error parser AdapterDefinition: " (values reason, member).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_documentation;
  std::string m_screen_name;
};

// One instance parameter of an adapter: type, default, bounds, whether a
// query must bind it, the texts an editor shows, and for string parameters the
// values it may take.
class QZ_XML_PARSER_EXPORT AdapterDefinitionInstanceParamDef
    : public XmlNamedObject<AdapterDefinitionInstanceParamDef, AdapterDefinition, XmlPtrObject, CplNameTraits> {
 public:
  using AllowedValuesList =
      XmlNamedObjectsList<AdapterDefinitionParameterAllowedValue, AdapterDefinitionInstanceParamDef, XmlPtrObject,
                          XmlNamedObjectsList_Traits<AdapterDefinitionParameterAllowedValue,
                                                     AdapterDefinitionInstanceParamDef, XmlPtrObject>>;

  // No type, no default or bounds, not required, one line, no allowed values.
  AdapterDefinitionInstanceParamDef(const std::string& name, const Alias<AdapterDefinition>& parent);
  AdapterDefinitionInstanceParamDef(const std::string& name, AdapterDefinition* parent);
  // Every field as given, unchecked; no allowed values.
  AdapterDefinitionInstanceParamDef(const std::string& name, const Alias<AdapterDefinition>& parent,
                                    const XmlQName& type, const std::string& defaultValue,
                                    const std::string& minimum, const std::string& maximum,
                                    const std::string& description, const std::string& documentation,
                                    const std::string& screenName, bool required, unsigned int multiLineCount);
  // Every field; the copy shares the allowed-value objects.
  AdapterDefinitionInstanceParamDef(const AdapterDefinitionInstanceParamDef& other);
  AdapterDefinitionInstanceParamDef& operator=(const AdapterDefinitionInstanceParamDef& other);

  // "Parameter" and its children in the adapter-definition namespace.
  static XmlQName GetElementName();
  static XmlQName GetDescriptionElementName();
  static XmlQName GetDefaultElementName();
  static XmlQName GetRequiredElementName();
  static XmlQName GetDocumentationElementName();
  static XmlQName GetScreenNameElementName();
  static XmlQName GetMultiLineElementName();
  static XmlQName GetMinElementName();
  static XmlQName GetMaxElementName();
  static XmlQName GetAllowedValuesElementName();

  // One of the xsi type names of AdapterDefinition (GetIntegerXsiType, ...).
  const XmlQName& GetType() const { return m_type; }
  // Empty when there is none.
  ValueType GetDefault() const { return m_default; }
  ValueType GetMinimumValue() const { return m_minimum; }
  ValueType GetMaximumValue() const { return m_maximum; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetDocumentation() const { return m_documentation; }
  const std::string& GetScreenName() const { return m_screen_name; }
  bool IsRequired() const { return m_required; }
  // Text lines an editor of the value offers.
  unsigned int GetMultiLineCount() const { return m_multi_line_count; }
  // "integer", "double", "long", "timestamp" or "interval".
  bool IsNumeric() const;

  const AllowedValuesList& GetAllowedValues() const { return m_allowed_values; }
  // Letter case ignored; throws "can't find named object" (value "name").
  Ptr<const AdapterDefinitionParameterAllowedValue> GetAllowedValue(const std::string& name) const;
  // Appends, leaving the value's parent link as it is; a name already present
  // (letter case ignored) throws "Duplicate object: ...".
  void AddAllowedValue(Ptr<AdapterDefinitionParameterAllowedValue> value);

 protected:
  ~AdapterDefinitionInstanceParamDef() override;

  // Name, then xsi:type, which must be a supported type.
  void DoReadAttributes(XmlReaderContext& context) override;
  // The children in any order, "AllowedValues" last; then the flags, the
  // bounds and the default are checked (see the source for the messages).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  // The checks of a read definition's bounds and default against its type,
  // its bounds and its allowed values; `file` names the document. With
  // `asWritten` only what writing keeps is checked.
  void CheckValues(const std::string& file, bool asWritten) const;

  XmlQName m_type;
  ValueType m_default;
  ValueType m_minimum;
  ValueType m_maximum;
  std::string m_description;
  std::string m_documentation;
  std::string m_screen_name;
  bool m_required = false;
  unsigned int m_multi_line_count = 1;
  AllowedValuesList m_allowed_values;
};

// One kind of adapter: the root of an ".adl" document.
class QZ_XML_PARSER_EXPORT AdapterDefinition
    : public XmlNamedObject<AdapterDefinition, AliasTarget, XmlPtrObject, CplNameTraits> {
 public:
  enum AdapterType { Native = 0, Java = 1 };
  enum AdapterDirection { Input = 0, Output = 1 };

  using InstanceParameterDefinitions =
      XmlNamedObjectsList<AdapterDefinitionInstanceParamDef, AdapterDefinition, XmlPtrObject,
                          XmlNamedObjectsList_Traits<AdapterDefinitionInstanceParamDef, AdapterDefinition,
                                                     XmlPtrObject>>;
  // Bound values by parameter name (letter case matters).
  using ParameterValues = std::map<std::string, ValueType>;

  // Enabled, native, input, accelerated playback supported, no parameters.
  explicit AdapterDefinition(const std::string& name = std::string(),
                             const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Every text as given, unchecked; enabled, no parameters.
  AdapterDefinition(const std::string& name, const std::string& screenName, const std::string& vendor,
                    const std::string& version, const std::string& description, const std::string& documentation,
                    const std::string& libraryName, const std::string& initializeFunctionName,
                    const std::string& executeFunctionName, const std::string& shutdownFunctionName,
                    AdapterType type, AdapterDirection direction, bool supportsAcceleratedPlayback,
                    const Alias<AliasTarget>& parent = Alias<AliasTarget>());
  // Every field; the copy shares the parameter objects, whose parent stays
  // the definition they were read into.
  AdapterDefinition(const AdapterDefinition& other);
  AdapterDefinition& operator=(const AdapterDefinition& other);

  // The root and its children in the adapter-definition namespace.
  static XmlQName GetElementName();
  static XmlQName GetScreenNameElementName();
  static XmlQName GetVendorElementName();
  static XmlQName GetVersionElementName();
  static XmlQName GetEnabledElementName();
  static XmlQName GetDescriptionElementName();
  static XmlQName GetDocumentationElementName();
  static XmlQName GetLibraryNameElementName();
  static XmlQName GetInitializeFunctionElementName();
  static XmlQName GetExecuteFunctionElementName();
  static XmlQName GetShutdownFunctionElementName();
  static XmlQName GetInstanceParameterDefinitionsElementName();
  // "Type", "Direction", "SupportsAcceleratedPlayback", in no namespace.
  static XmlQName GetTypeAttributeName();
  static XmlQName GetDirectionAttributeName();
  static XmlQName GetSupportsAcceleratedPlaybackAttributeName();
  // "AdapterType" and "JavaAdapterType" in the plan namespace.
  static XmlQName GetNativeAdapterType();
  static XmlQName GetJavaAdapterType();
  // The parameter types, in the XML Schema instance namespace. Every one but
  // "blob_base64" is supported.
  static XmlQName GetIntegerXsiType();
  static XmlQName GetBooleanXsiType();
  static XmlQName GetStringXsiType();
  static XmlQName GetDoubleXsiType();
  static XmlQName GetLongXsiType();
  static XmlQName GetTimestampXsiType();
  static XmlQName GetIntervalXsiType();
  static XmlQName GetBlobXsiType();
  static XmlQName GetBlobBase64XsiType();
  static XmlQName GetFilenamePathXsiType();

  // Conversions; anything else throws "Unknown adapter type: ", "Invalid
  // adapter type: ", "Unknown adapter direction: " or "Invalid adapter
  // direction: " (value "passed"). Directions are exact-case.
  static AdapterType ParseAdapterType(const XmlQName& name);
  static XmlQName AdapterType2QName(AdapterType type);
  static AdapterDirection ParseAdapterDirection(const std::string& text);
  static std::string AdapterDirection2String(AdapterDirection direction);

  const std::string& GetScreenName() const { return m_screen_name; }
  void SetScreenName(const std::string& text) { m_screen_name = text; }
  const std::string& GetVendor() const { return m_vendor; }
  void SetVendor(const std::string& text) { m_vendor = text; }
  const std::string& GetVersion() const { return m_version; }
  void SetVersion(const std::string& text) { m_version = text; }
  bool GetEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  const std::string& GetDescription() const { return m_description; }
  void SetDescription(const std::string& text) { m_description = text; }
  const std::string& GetDocumentation() const { return m_documentation; }
  void SetDocumentation(const std::string& text) { m_documentation = text; }
  const std::string& GetLibraryName() const { return m_library_name; }
  void SetLibraryName(const std::string& text) { m_library_name = text; }
  const std::string& GetInitializeFunctionName() const { return m_initialize_function; }
  void SetInitializeFunctionName(const std::string& text) { m_initialize_function = text; }
  const std::string& GetExecuteFunctionName() const { return m_execute_function; }
  void SetExecuteFunctionName(const std::string& text) { m_execute_function = text; }
  const std::string& GetShutdownFunctionName() const { return m_shutdown_function; }
  void SetShutdownFunctionName(const std::string& text) { m_shutdown_function = text; }
  AdapterType GetType() const { return m_type; }
  void SetType(AdapterType type) { m_type = type; }
  AdapterDirection GetDirection() const { return m_direction; }
  void SetDirection(AdapterDirection direction) { m_direction = direction; }
  // True for an output adapter whatever the flag holds; otherwise the flag.
  bool GetSupportsAcceleratedPlayback() const { return m_direction == Output || m_supports_accelerated_playback; }
  void SetSupportsAcceleratedPlayback(bool supported) { m_supports_accelerated_playback = supported; }

  const InstanceParameterDefinitions& GetInstanceParameterDefinitions() const { return m_parameters; }
  // Appends without setting the parameter's parent; a name already present
  // (letter case ignored) throws "Duplicate object: ...".
  void AddParamDefinition(Ptr<AdapterDefinitionInstanceParamDef> parameter);
  // Letter case ignored; throws "can't find named object" (value "name").
  Ptr<const AdapterDefinitionInstanceParamDef> GetInstanceParamDef(const std::string& name) const;

  // The full set of values of an instance that binds `bound`: for every
  // parameter in order, the bound value or else its default. Names no
  // parameter has are dropped; non-empty values are checked against their
  // type (bounds and allowed values are not). Throws "Missing required ADL
  // parameter: ..." for an unbound required parameter and "Adapter parameter
  // value invalid: ..." for a value of the wrong type, at the first failure.
  ParameterValues InsureValidParameters(const ParameterValues& bound) const;

 protected:
  ~AdapterDefinition() override;

  void DoReadAttributes(XmlReaderContext& context) override;
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteAttributes(XmlWriterContext& context) const override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  std::string m_screen_name;
  std::string m_vendor;
  std::string m_version;
  bool m_enabled = true;
  std::string m_description;
  std::string m_documentation;
  std::string m_library_name;
  std::string m_initialize_function;
  std::string m_execute_function;
  std::string m_shutdown_function;
  AdapterType m_type = Native;
  AdapterDirection m_direction = Input;
  bool m_supports_accelerated_playback = true;
  InstanceParameterDefinitions m_parameters;
};

// The adapter definitions of the process, by name (letter case ignored) and
// by position. Made empty by a static object of level -1 and filled by
// Initializer_AdapterDefinitionsList at level 1, after the preferences; read
// afterwards. No lock: loads run on the thread that starts the program; a load
// while other threads read is not supported.
class QZ_XML_PARSER_EXPORT AdapterDefinitionsList
    : public XmlNamedObjectsList<AdapterDefinition, AliasTarget, XmlPtrObject,
                                 XmlNamedObjectsList_Traits<AdapterDefinition, AliasTarget, XmlPtrObject>> {
 public:
  AdapterDefinitionsList() = default;
  AdapterDefinitionsList(const AdapterDefinitionsList&) = default;
  AdapterDefinitionsList& operator=(const AdapterDefinitionsList&) = default;
  ~AdapterDefinitionsList() override = default;

  // The process's list; valid between the creation and the destruction of the
  // static objects of level -1.
  static AdapterDefinitionsList& Get();

  // LoadSingleFiles for every entry of the folder whose name ends in ".adl"
  // (letter case ignored) and is longer than that. Appends to `errors` the
  // texts of each file, or of the folder listing, that fails, and goes on;
  // never throws for them. A missing folder is logged at level Error only.
  void LoadFolder(std::list<std::string>& errors, const std::string& folder);
  // Reads one definition and appends it, first removing a definition of the
  // same name (letter case ignored); replacing one read from another file is
  // logged at level Warning with both files. A failed read throws and leaves
  // the list unchanged.
  void LoadSingleFiles(const std::string& filename);
};

// Loads the ".adl" files of every plug-in folder into the process's list,
// dropping the failure texts (each failure was logged where it arose).
class QZ_XML_PARSER_EXPORT Initializer_AdapterDefinitionsList {
 public:
  Initializer_AdapterDefinitionsList();
};

}  // namespace qz

#endif
