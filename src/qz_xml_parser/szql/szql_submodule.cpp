#include "qz_xml_parser/szql/szql_submodule.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace qz::szql {

Submodule::Submodule(const std::string& name, const Alias<Module>& parent) : XmlNamedObject(name, parent) {}
Submodule::Submodule(const std::string& name, Module* parent) : XmlNamedObject(name, parent) {}
Submodule::Submodule(const Submodule& other) = default;
Submodule& Submodule::operator=(const Submodule& other) = default;
Submodule::~Submodule() = default;

XmlQName Submodule::GetElementName() { return MakeSzqlQName("SubModule"); }
XmlQName Submodule::GetInputStreamBindingListElementName() { return MakeSzqlQName("InputStreamBindings"); }
XmlQName Submodule::GetOutputStreamBindingListElementName() { return MakeSzqlQName("OutputStreamBindings"); }
XmlQName Submodule::GetParameterBindingListElementName() { return MakeSzqlQName("ParameterBindings"); }

Ptr<const Module> Submodule::GetModule() const { return m_module; }
Ptr<Module> Submodule::GetModule() { return m_module; }
void Submodule::SetModule(Ptr<Module> module) { m_module = module; }

void Submodule::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadContent(context);
  ReadOptionalList(context, m_input_stream_bindings, this, GetInputStreamBindingListElementName());
  ReadOptionalList(context, m_output_stream_bindings, this, GetOutputStreamBindingListElementName());
  ReadOptionalList(context, m_parameter_bindings, this, GetParameterBindingListElementName());
}

void Submodule::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteContent(context);
  WriteListIfAny(context, m_input_stream_bindings, GetInputStreamBindingListElementName());
  WriteListIfAny(context, m_output_stream_bindings, GetOutputStreamBindingListElementName());
  WriteListIfAny(context, m_parameter_bindings, GetParameterBindingListElementName());
}

}  // namespace qz::szql

QZ_SZQL_NAMED_LIST(, qz::szql::NamedValue, qz::szql::Submodule)
