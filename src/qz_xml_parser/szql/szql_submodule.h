#ifndef QZ_XML_PARSER_SZQL_SZQL_SUBMODULE_H
#define QZ_XML_PARSER_SZQL_SZQL_SUBMODULE_H

// One module that a module loads under an instance name, with its bindings:
// the loaded module's input and output streams to streams of the loading
// module, and its parameters to values.
//
//   <SubModule Name="Pricer">
//     <InputStreamBindings><Value Name="In">Trades</Value></InputStreamBindings>
//     <OutputStreamBindings><Value Name="Out">Prices</Value></OutputStreamBindings>
//     <ParameterBindings><Value Name="Limit">10</Value></ParameterBindings>
//   </SubModule>
//
// Each binding list is written only when not empty and read when present, in
// this order. The compiler may attach the loaded module's own document
// (SetModule); it stays in memory and is never written, so a submodule read
// from XML has none.
//
// Shared through Ptr; copies share the bindings and the attached module. No
// lock. Failures are logged at level Error and thrown as qz::ExceptionType.

#include <string>

#include "qz_system/qz_xml_document.h"
#include "qz_xml_parser/qz_xml_parser_export.h"
#include "qz_xml_parser/szql/szql_named_value.h"
#include "qz_xml_parser/szql/szql_names.h"

namespace qz::szql {

class Module;

class QZ_XML_PARSER_EXPORT Submodule : public XmlNamedObject<Submodule, Module, XmlPtrObject, XmlCisNameTraits,
                                                             XmlSimpleObject<Submodule, Module, XmlPtrObject>> {
 public:
  using BindingList = NamedValueList<Submodule>;

  // The name as given (not checked); no bindings, no attached module.
  Submodule(const std::string& name, const Alias<Module>& parent);
  Submodule(const std::string& name, Module* parent);
  // Every field, the parent link included; bindings and module are shared.
  Submodule(const Submodule& other);
  Submodule& operator=(const Submodule& other);

  // "SubModule", "InputStreamBindings", "OutputStreamBindings",
  // "ParameterBindings" in the szql namespace.
  static XmlQName GetElementName();
  static XmlQName GetInputStreamBindingListElementName();
  static XmlQName GetOutputStreamBindingListElementName();
  static XmlQName GetParameterBindingListElementName();

  const BindingList& GetInputStreamBindings() const { return m_input_stream_bindings; }
  BindingList& GetInputStreamBindings() { return m_input_stream_bindings; }
  const BindingList& GetOutputStreamBindings() const { return m_output_stream_bindings; }
  BindingList& GetOutputStreamBindings() { return m_output_stream_bindings; }
  const BindingList& GetParameterBindings() const { return m_parameter_bindings; }
  BindingList& GetParameterBindings() { return m_parameter_bindings; }

  // The attached module; null when none is.
  Ptr<const Module> GetModule() const;
  Ptr<Module> GetModule();
  // Attaches `module` (null detaches), releasing the one attached before.
  void SetModule(Ptr<Module> module);

  virtual void SetModifyMode(bool) const {}

 protected:
  ~Submodule() override;

  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  BindingList m_input_stream_bindings;
  BindingList m_output_stream_bindings;
  BindingList m_parameter_bindings;
  Ptr<Module> m_module;
};

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(extern, qz::szql::NamedValue, qz::szql::Submodule)

// Parent links need the whole module class: it comes last, once this header's
// classes are complete (szql_module.h includes them first itself).
#include "qz_xml_parser/szql/szql_module.h"

#endif
