#ifndef QZ_XML_PARSER_CPL_CPL_LOAD_H
#define QZ_XML_PARSER_CPL_CPL_LOAD_H

// The modules and adapters a module definition loads:
//
//   <LoadModule Name="m1" Enabled="false" ExternalName="lib/m.cpl">
//     <InputValues>...</InputValues>        each list optional, in this order,
//     <OutputValues>...</OutputValues>      written only when not empty
//     <ParamValues>...</ParamValues>
//   </LoadModule>
//   <LoadAdapter Name="a1" AdapterType="csv" ModuleType="ns1:AdapterType"
//                xmlns:ns1="...cpx namespace...">...</LoadAdapter>
//
// "Enabled" is written only as "false"; "ExternalName" and "AdapterType"
// always, also when empty. "ModuleType" is a qualified name; a new adapter's
// is the plan adapter's type ("AdapterType" in the CPX namespace), and reading
// an absent or empty one (or one with an empty local part) keeps the type
// held. Writing refuses a module type without local name or namespace, which
// would read back as another type: "Module type '{type}' of loaded adapter
// '{name}' has no {part}".
//
// A loaded object accepts any non-empty name, also one that breaks the CPL
// rule; its value lists refuse such names. Reading never empties a value
// list: values read are appended, and a name the list already holds (in any
// case) fails with "Duplicate object: '{name}' at line {line} in file {file}".
// A value list out of order fails at the loaded object's end check.
//
// Copies share the value objects (whose parent links stay on the source) and
// keep their own enabled flag, external name and types. Reading sets the
// enabled flag through the virtual SetIsEnabled. Threads: as CplBase.

#include <string>

#include "qz_system/qz_xml_lists.h"
#include "qz_xml_parser/common/cpx_adapter_type.h"
#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

template <class Types>
class CplLoadBase : public Types::Base {
 public:
  template <class V>
  using ValuesList = XmlNamedObjectsList<V, CplLoadBase<Types>, XmlPtrObject,
                                         XmlNamedObjectsList_Traits<V, CplLoadBase<Types>, XmlPtrObject>>;
  using InputValuesList = ValuesList<typename Types::InputValue>;
  using OutputValuesList = ValuesList<typename Types::OutputValue>;
  using ParamValuesList = ValuesList<typename Types::ParamValue>;

  CplLoadBase(const std::string& name, const Alias<AliasTarget>& parent) : Types::Base(name, parent) {}
  CplLoadBase(const CplLoadBase&) = default;
  CplLoadBase& operator=(const CplLoadBase&) = default;

  // "InputValues", "OutputValues", "ParamValues" in the CPL namespace.
  static XmlQName GetInputStreamsValuesListName() { return CplElementName("InputValues"); }
  static XmlQName GetOutputStreamsValuesListName() { return CplElementName("OutputValues"); }
  static XmlQName GetParamValuesListName() { return CplElementName("ParamValues"); }

  InputValuesList& GetInputStreamsValuesList() { return m_input_values; }
  const InputValuesList& GetInputStreamsValuesList() const { return m_input_values; }
  OutputValuesList& GetOutputStreamsValuesList() { return m_output_values; }
  const OutputValuesList& GetOutputStreamsValuesList() const { return m_output_values; }
  ParamValuesList& GetParamValuesList() { return m_param_values; }
  const ParamValuesList& GetParamValuesList() const { return m_param_values; }
  // The list then shares the given list's items and name index.
  void SetInputStreamsValuesList(const InputValuesList& list) { m_input_values = list; }
  void SetOutputStreamsValuesList(const OutputValuesList& list) { m_output_values = list; }
  void SetParamValuesList(const ParamValuesList& list) { m_param_values = list; }

  bool IsEnabled() const { return m_enabled; }
  virtual void SetIsEnabled(bool enabled) { m_enabled = enabled; }

 protected:
  ~CplLoadBase() override = default;

  // Any name is accepted.
  void OnNameNotValidForObj(const std::string& /*name*/) override {}

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadAttributes(context);
    SetIsEnabled(context.ReadBoolAttribute(CplAttributeName("Enabled"), true));
  }
  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadContent(context);
    cpl_detail::ReadListIfPresent(context, m_input_values, this, GetInputStreamsValuesListName());
    cpl_detail::ReadListIfPresent(context, m_output_values, this, GetOutputStreamsValuesListName());
    cpl_detail::ReadListIfPresent(context, m_param_values, this, GetParamValuesListName());
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteAttributes(context);
    if (!m_enabled) context.WriteBoolAttribute(CplAttributeName("Enabled"), false);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteContent(context);
    cpl_detail::WriteListIfAny(context, m_input_values, GetInputStreamsValuesListName());
    cpl_detail::WriteListIfAny(context, m_output_values, GetOutputStreamsValuesListName());
    cpl_detail::WriteListIfAny(context, m_param_values, GetParamValuesListName());
  }

 private:
  InputValuesList m_input_values;
  OutputValuesList m_output_values;
  ParamValuesList m_param_values;
  bool m_enabled = true;
};

// ---- "LoadModule"

template <class Types>
class CplLoadModule : public Types::LoadBase {
 public:
  CplLoadModule(const std::string& name, const Alias<AliasTarget>& parent) : Types::LoadBase(name, parent) {}
  CplLoadModule(const CplLoadModule&) = default;
  CplLoadModule& operator=(const CplLoadModule&) = default;

  // "LoadModule" in the CPL namespace, both.
  static XmlQName GetElementName() { return CplElementName("LoadModule"); }
  static XmlQName GetLoadModuleType() { return GetElementName(); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // The loaded module's file, kept as given.
  const std::string& GetExternalName() const { return m_external_name; }
  void SetExternalName(const std::string& name) { m_external_name = name; }

 protected:
  ~CplLoadModule() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::LoadBase::DoReadAttributes(context);
    m_external_name = context.ReadAttribute(CplAttributeName("ExternalName"), std::string());
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::LoadBase::DoWriteAttributes(context);
    context.WriteAttribute(CplAttributeName("ExternalName"), m_external_name);
  }

 private:
  std::string m_external_name;
};

// ---- "LoadAdapter"

template <class Types>
class CplLoadAdapter : public Types::LoadBase {
 public:
  CplLoadAdapter(const std::string& name, const Alias<AliasTarget>& parent)
      : Types::LoadBase(name, parent), m_module_type(GetCpxAdapterXsiType()) {}
  CplLoadAdapter(const CplLoadAdapter&) = default;
  CplLoadAdapter& operator=(const CplLoadAdapter&) = default;

  // "LoadAdapter" in the CPL namespace, both.
  static XmlQName GetElementName() { return CplElementName("LoadAdapter"); }
  static XmlQName GetLoadAdapterType() { return GetElementName(); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  const std::string& GetAdapterType() const { return m_adapter_type; }
  void SetAdapterType(const std::string& type) { m_adapter_type = type; }
  // The plan module type the adapter becomes; all three parts are kept.
  const XmlQName& GetModuleType() const { return m_module_type; }
  void SetModuleType(const XmlQName& type) { m_module_type = type; }

 protected:
  ~CplLoadAdapter() override = default;

  void DoReadAttributes(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::LoadBase::DoReadAttributes(context);
    m_adapter_type = context.ReadAttribute(CplAttributeName("AdapterType"), std::string());
    const XmlQName moduleType = context.ReadQNameAttribute(CplAttributeName("ModuleType"));
    if (!moduleType.GetLocalName().empty()) SetModuleType(moduleType);
  }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::LoadBase::DoWriteAttributes(context);
    context.WriteAttribute(CplAttributeName("AdapterType"), m_adapter_type);
    // Without a local name it would read back as the type held.
    if (const char* missing = cpl_detail::MissingQNamePart(m_module_type)) {
      QZ_LOG_THROW(this, "Module type '{type}' of loaded adapter '{name}' has no {part}", Error) {
        log["type"] = m_module_type.ToString();
        log["name"] = this->GetName();
        log["part"] = missing;
      }
    }
    context.WriteQNameAttribute(CplAttributeName("ModuleType"), m_module_type);
  }

 private:
  std::string m_adapter_type;
  XmlQName m_module_type;
};

}  // namespace qz

#endif
