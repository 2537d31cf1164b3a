#ifndef QZ_XML_PARSER_CPL_CPL_PROJECT_H
#define QZ_XML_PARSER_CPL_CPL_PROJECT_H

// A CPL project: the top module to load, with its bindings, and the project's
// options:
//
//   <CplProject Name="p">
//     <LoadModule Name="load_module" ExternalName="top.cpl">...</LoadModule>
//     <Options>                          written only when there is an option,
//       <Option Name="a">1</Option>      in byte-wise name order
//     </Options>
//   </CplProject>
//
// The project always holds a top module: the constructor makes one named
// "load_module" whose parent is the project, and SetLoadModule ignores an
// empty view. Reading reads into the module held (which copies of the project
// share) and always replaces the options, by those of "Options" or by none;
// a later "Option" of a name read before replaces its value. Anything else in
// "CplProject" or "Options" fails at their end checks ("expected end element
// is not found"); a missing "LoadModule" fails as "expected start element is
// not found".
//
// Writing refuses an option whose name or value holds a character XML cannot
// carry ("Option '{name}': its {part} holds a character XML cannot carry at
// byte {offset}") before anything of the options is written; an empty name
// fails in the writer ("can't write required attribute").
//
// Names, failures and threads: as CplBase. A copy shares the top module and
// has options of its own.

#include <map>
#include <string>

#include "qz_system/qz_optional_value.h"
#include "qz_system/qz_xml_object.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpl/cpl_base.h"

namespace qz {

// The options of a project: names (compared byte for byte: "Trace" and
// "trace" are two options) to text values. A plain value.
template <class Types>
class CplOptions {
 public:
  using OptionsMap = std::map<std::string, ValueType>;

  CplOptions() = default;
  explicit CplOptions(const OptionsMap& options) : m_options(options) {}

  OptionsMap& GetOptionsMap() { return m_options; }
  const OptionsMap& GetOptionsMap() const { return m_options; }
  const OptionsMap& GetConstOptionsMap() const { return m_options; }
  void SetOptionsMap(const OptionsMap& options) { m_options = options; }
  // Sets every option of the map, in its order; other options stay.
  void AddOptions(const OptionsMap& options) {
    for (const auto& [name, value] : options) SetOption(name, value);
  }

  // Adds the option or replaces its value.
  void SetOption(const std::string& name, const ValueType& value) { m_options[name] = value; }
  // Nothing when absent.
  void ClearOption(const std::string& name) { m_options.erase(name); }
  bool HasOption(const std::string& name) const { return m_options.find(name) != m_options.end(); }
  bool MissingOption(const std::string& name) const { return !HasOption(name); }
  // The stored value, or `defaultValue` itself when absent: the reference
  // lives as long as the option, or as the caller's object.
  const ValueType& GetOption(const std::string& name, const ValueType& defaultValue) const {
    auto it = m_options.find(name);
    return it == m_options.end() ? defaultValue : it->second;
  }

 private:
  OptionsMap m_options;
};

template <class Types>
class CplProject : public Types::Base {
 public:
  using LoadModule = typename Types::LoadModule;
  using Options = typename Types::Options;

  explicit CplProject(const std::string& name = std::string(), const Alias<AliasTarget>& parent = Alias<AliasTarget>())
      : Types::Base(name, parent), m_load_module(new LoadModule("load_module", this)) {}
  // Shares the other project's top module (whose parent stays the other
  // project) and copies its options.
  CplProject(const CplProject&) = default;
  CplProject& operator=(const CplProject&) = default;

  // "CplProject", "Options" and "Option" in the CPL namespace.
  static XmlQName GetElementName() { return CplElementName("CplProject"); }
  static XmlQName GetOptionsListName() { return CplElementName("Options"); }
  static XmlQName GetOptionItemName() { return CplElementName("Option"); }
  XmlQName GetXmlElementName() const override { return GetElementName(); }

  // Never null.
  Ptr<LoadModule> GetLoadModule() const { return m_load_module; }
  // Holds the given module (its parent link stays as it is); an empty view
  // changes nothing.
  void SetLoadModule(PtrView<LoadModule> module) {
    if (module.Get() != nullptr) m_load_module = Ptr<LoadModule>(module);
  }

  Options& GetOptions() { return m_options; }
  const Options& GetConstOptions() const { return m_options; }
  void SetOptions(const Options& options) { m_options = options; }

 protected:
  ~CplProject() override = default;

  void DoReadContent(XmlReaderContext& context) override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoReadContent(context);
    m_load_module->XmlRead(context);
    typename Options::OptionsMap options;
    if (context.IsStartElement(GetOptionsListName())) {
      if (!context.IsEndElement()) {
        context.FindNextElement();
        XmlReadValueMap(options, context, GetOptionItemName(), OptionNameAttribute());
        context.EnsureEndElement(GetOptionsListName());
      }
      context.FindNextElement();
    }
    m_options.SetOptionsMap(options);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    QZ_TRACE_FUNCTION(this) {}
    Types::Base::DoWriteContent(context);
    m_load_module->XmlWrite(context);
    const typename Options::OptionsMap& options = m_options.GetConstOptionsMap();
    if (options.empty()) return;
    for (const auto& [name, value] : options) {
      EnsureXmlText(name, "name", name);
      EnsureXmlText(name, "value", value.GetString());
    }
    context.WriteStartElement(GetOptionsListName());
    XmlWriteValueMap(options, context, GetOptionItemName(), OptionNameAttribute());
    context.WriteEndElement(std::string());
  }

 private:
  static XmlQName OptionNameAttribute() { return CplAttributeName("Name"); }

  void EnsureXmlText(const std::string& name, const char* part, const std::string& text) const {
    const size_t offset = FindCharacterNotInXml(text);
    if (offset == std::string::npos) return;
    QZ_LOG_THROW(this, "Option '{name}': its {part} holds a character XML cannot carry at byte {offset}", Error) {
      log["name"] = name;
      log["part"] = part;
      log["offset"] = std::to_string(offset);
    }
  }

  Ptr<LoadModule> m_load_module;
  Options m_options;
};

}  // namespace qz

#endif
