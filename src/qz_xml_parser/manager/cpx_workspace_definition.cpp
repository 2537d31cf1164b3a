#include "qz_xml_parser/manager/cpx_workspace_definition.h"

#include "qz_system/qz_logging.h"
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/cpx/cpx_parser_types.h"

namespace qz {

// ---- CpxWorkspaceDefinition

CpxWorkspaceDefinition::CpxWorkspaceDefinition(const std::string& name, const Alias<AliasTarget>& parent)
    : Named(name, parent) {}

CpxWorkspaceDefinition::CpxWorkspaceDefinition(const std::string& name, AliasTarget* parent) : Named(name, parent) {}

CpxWorkspaceDefinition::~CpxWorkspaceDefinition() = default;

XmlQName CpxWorkspaceDefinition::GetElementName() { return CpxElementName("WorkspaceDefinition"); }

XmlQName CpxWorkspaceDefinition::GetDescriptionElementName() { return CpxElementName("Description"); }

void CpxWorkspaceDefinition::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadContent(context);
  if (context.IsStartElement(GetDescriptionElementName())) {
    m_description = context.ReadElementContent();
    context.FindNextElement();
  }
}

void CpxWorkspaceDefinition::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The empty name is left to the writer's required-attribute failure.
  if (!GetName().empty()) EnsureNameValid(GetName());
  Named::DoWriteAttributes(context);
}

void CpxWorkspaceDefinition::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoWriteContent(context);
  WriteTextElement(context, GetDescriptionElementName(), m_description);
}

// ---- CpxWorkspaceDefinitionsList

CpxWorkspaceDefinitionsList::CpxWorkspaceDefinitionsList(const Alias<AliasTarget>& parent) : Simple(parent) {}

CpxWorkspaceDefinitionsList::~CpxWorkspaceDefinitionsList() = default;

XmlQName CpxWorkspaceDefinitionsList::GetElementName() { return CpxElementName("WorkspaceDefinitionsList"); }

XmlQName CpxWorkspaceDefinitionsList::GetWorkspaceDefinitionsListName() {
  return CpxElementName("WorkspaceDefinitions");
}

Ptr<CpxWorkspaceDefinitionsList> CpxWorkspaceDefinitionsList::Copy() const {
  Ptr<CpxWorkspaceDefinitionsList> copy(new CpxWorkspaceDefinitionsList());
  copy->XmlReadFromBuffer(XmlWriteToBuffer(0, std::string(), false), std::string());
  return copy;
}

void CpxWorkspaceDefinitionsList::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoReadContent(context);
  if (context.IsStartElement(GetWorkspaceDefinitionsListName())) {
    m_definitions.XmlRead(context, nullptr, GetWorkspaceDefinitionsListName());
  }
}

void CpxWorkspaceDefinitionsList::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  Simple::DoWriteContent(context);
  if (m_definitions.GetSize() > 0) m_definitions.XmlWrite(context, GetWorkspaceDefinitionsListName());
}

}  // namespace qz
