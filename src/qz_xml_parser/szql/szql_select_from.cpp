#include "qz_xml_parser/szql/szql_select_from.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace qz::szql {

// ---- SelectFrom

SelectFrom::SelectFrom(const std::string& name, const Alias<Select>& parent, const XmlQName& type)
    : Typed(name, parent, type) {}
SelectFrom::SelectFrom(const SelectFrom& other) = default;
SelectFrom& SelectFrom::operator=(const SelectFrom& other) = default;
SelectFrom::~SelectFrom() = default;

XmlQName SelectFrom::GetElementName() { return MakeSzqlQName("DataSource"); }

Ptr<SelectFrom> SelectFrom::CreateFromFactory(const std::string& name, const Alias<Select>& parent,
                                              const XmlQName& type) {
  SelectFromFactory* factory = SelectFromFactory::Get();
  SelectFrom* made = factory != nullptr ? factory->Create(type, name, parent, type) : nullptr;
  if (made == nullptr) ThrowCantCreateOfType(type);
  return Ptr<SelectFrom>(made);
}

void SelectFrom::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The empty name is left to the writer's own refusal.
  if (!GetName().empty()) EnsureNameValid(GetName());
  Typed::DoWriteAttributes(context);
}

// ---- Named

SelectFrom_Named::SelectFrom_Named(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom(name, parent, GetSelectInputType()) {}
SelectFrom_Named::SelectFrom_Named(const SelectFrom_Named& other) = default;
SelectFrom_Named& SelectFrom_Named::operator=(const SelectFrom_Named& other) = default;
SelectFrom_Named::~SelectFrom_Named() = default;

XmlQName SelectFrom_Named::GetSelectInputType() { return MakeSzqlQName("NamedDataSource"); }

void SelectFrom_Named::SetDataSource(Ptr<NamedDataSource> source) {
  if (!source) {
    QZ_LOG_THROW(this, "data source is required", Error) { log["name"] = GetName(); }
  }
  m_data_source_name = source->GetName();
}

Ptr<NamedDataSource> SelectFrom_Named::GetDataSource() const {
  Ptr<Module> module = GetParent()->GetParentModule();
  return module ? module->GetDataSource(m_data_source_name) : Ptr<NamedDataSource>();
}

LocalDataSourceEndpoint::DataSources SelectFrom_Named::GetLocalDataSources() const {
  DataSources sources;
  if (Ptr<NamedDataSource> source = GetDataSource()) sources.insert(source);
  return sources;
}

void SelectFrom_Named::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  m_data_source_name = context.ReadElementContent();
}

void SelectFrom_Named::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoWriteContent(context);
  EnsureXmlCharData(GetElementName(), GetName(), m_data_source_name);
  WriteElementText(context, m_data_source_name);
}

// ---- Indirect

SelectFrom_Indirect::SelectFrom_Indirect(const std::string& name, const Alias<Select>& parent, const XmlQName& type)
    : SelectFrom(name, parent, type) {}
SelectFrom_Indirect::SelectFrom_Indirect(const SelectFrom_Indirect& other) = default;
SelectFrom_Indirect& SelectFrom_Indirect::operator=(const SelectFrom_Indirect& other) = default;
SelectFrom_Indirect::~SelectFrom_Indirect() { SelectFrom_Indirect::SetModifyMode(true); }

LocalDataSourceEndpoint::DataSources SelectFrom_Indirect::GetLocalDataSources() const {
  return m_inner ? m_inner->GetLocalDataSources() : DataSources();
}

void SelectFrom_Indirect::SetModifyMode(bool flag) const {
  if (m_inner) m_inner->SetModifyMode(flag);
}

void SelectFrom_Indirect::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Select* select = GetParent();
  SelectFrom::DoReadContent(context);
  context.EnsureStartElement(GetElementName());
  // The inner element names itself when it reads its attributes.
  m_inner = CreateFromFactory(std::string(), select, context.ReadRequiredXsiType());
  m_inner->XmlRead(context);
}

void SelectFrom_Indirect::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoWriteContent(context);
  RequiredPart(m_inner, this, GetName()).XmlWrite(context);
}

// ---- Keep

SelectFrom_Keep::SelectFrom_Keep(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom_Indirect(name, parent, GetSelectInputType()) {}
SelectFrom_Keep::SelectFrom_Keep(const SelectFrom_Keep& other) = default;
SelectFrom_Keep& SelectFrom_Keep::operator=(const SelectFrom_Keep& other) = default;
SelectFrom_Keep::~SelectFrom_Keep() = default;

XmlQName SelectFrom_Keep::GetSelectInputType() { return MakeSzqlQName("Keep"); }
XmlQName SelectFrom_Keep::GetPolicyElementName() { return MakeSzqlQName("Policy"); }

void SelectFrom_Keep::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom_Indirect::DoReadContent(context);
  m_policy = context.ReadRequiredElementValue<std::string>(GetPolicyElementName());
}

void SelectFrom_Keep::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom_Indirect::DoWriteContent(context);
  WriteExactTextChild(context, GetPolicyElementName(), m_policy);
}

// ---- XmlShred

SelectFrom_XmlShred::SelectFrom_XmlShred(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom_Indirect(name, parent, GetSelectInputType()) {}
SelectFrom_XmlShred::SelectFrom_XmlShred(const SelectFrom_XmlShred& other) = default;
SelectFrom_XmlShred& SelectFrom_XmlShred::operator=(const SelectFrom_XmlShred& other) = default;
SelectFrom_XmlShred::~SelectFrom_XmlShred() = default;

XmlQName SelectFrom_XmlShred::GetSelectInputType() { return MakeSzqlQName("XmlShred"); }

// ---- Subquery

SelectFrom_Subquery::SelectFrom_Subquery(const std::string& name, const Alias<Select>& parent, const XmlQName&)
    : SelectFrom(name, parent, GetSelectInputType()) {}
SelectFrom_Subquery::SelectFrom_Subquery(const SelectFrom_Subquery& other) = default;
SelectFrom_Subquery& SelectFrom_Subquery::operator=(const SelectFrom_Subquery& other) = default;
SelectFrom_Subquery::~SelectFrom_Subquery() { SelectFrom_Subquery::SetModifyMode(true); }

XmlQName SelectFrom_Subquery::GetSelectInputType() { return MakeSzqlQName("Subquery"); }

LocalDataSourceEndpoint::DataSources SelectFrom_Subquery::GetLocalDataSources() const {
  return GetSelectedSources(*this);
}

void SelectFrom_Subquery::SetModifyMode(bool flag) const {
  if (Ptr<const Select> select = GetSelect()) select->SetModifyMode(flag);
}

void SelectFrom_Subquery::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoReadContent(context);
  Ptr<Select> select(new Select(this));
  SetSelect(select);
  select->XmlRead(context);
}

void SelectFrom_Subquery::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  SelectFrom::DoWriteContent(context);
  RequiredPart(GetSelect(), this, GetName()).XmlWrite(context);
}

}  // namespace qz::szql

QZ_SZQL_TYPED_LIST(, qz::szql::SelectFrom, qz::szql::Select)

// Each kind in the selector factory, under its kind (the query kinds register
// from their own file).
QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_Named,
                         ::qz::szql::SelectFrom_Named::GetSelectInputType())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_Keep,
                         ::qz::szql::SelectFrom_Keep::GetSelectInputType())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_XmlShred,
                         ::qz::szql::SelectFrom_XmlShred::GetSelectInputType())
QZ_FACTORY_AUTO_REGISTER((::qz::szql::SelectFromFactory), ::qz::szql::SelectFrom_Subquery,
                         ::qz::szql::SelectFrom_Subquery::GetSelectInputType())
