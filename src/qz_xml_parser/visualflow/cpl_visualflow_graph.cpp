// The flow graph and the twenty kind registrations.
#include "qz_xml_parser/visualflow/cpl_visualflow.h"
#include "qz_xml_parser/visualflow/cpl_visualflow_checks.h"

namespace qz {

template <class B>
CplFlowGraph<B>::CplFlowGraph(const std::string& name, const Alias<AliasTarget>& parent) : Named(name, parent) {}

template <class B>
CplFlowGraph<B>::~CplFlowGraph() = default;

template <class B>
void CplFlowGraph<B>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // A self-closing root leaves the reader on itself: "Statements" is then
  // reported missing.
  if (!context.IsEndElement()) context.FindNextElement();
  m_statements.XmlRead(context, this, VfQNameFor::GetStatementsList());
  m_streams.XmlRead(context, this, VfQNameFor::GetStreamsList());
  m_adapters.XmlRead(context, this, VfQNameFor::GetAdaptersList());
}

template <class B>
void CplFlowGraph<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  Named::DoWriteAttributes(context);
  context.WriteXsiNamespace("xsi");
}

template <class B>
void CplFlowGraph<B>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureUniqueNames(m_statements);
  m_statements.XmlWrite(context, VfQNameFor::GetStatementsList());
  vf_detail::EnsureUniqueNames(m_streams);
  m_streams.XmlWrite(context, VfQNameFor::GetStreamsList());
  vf_detail::EnsureUniqueNames(m_adapters);
  m_adapters.XmlWrite(context, VfQNameFor::GetAdaptersList());
}

template class CplFlowGraph<CplVisualFlowTypes_Basic>;

// ---- The registrations: one static object per kind, at level -499, after
// the factories (-500). Each key is a vocabulary name, built at load.

using StatementFactory = CplFlowStatementFactory<CplVisualFlowTypes_Basic>;
using TextBlockFactory = CplFlowTextBlockFactory<CplVisualFlowTypes_Basic>;
using StreamFactory = CplFlowStreamFactory<CplVisualFlowTypes_Basic>;
using Basic = CplVisualFlowTypes_Basic;

QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementQuery<Basic>, VfQNameFor::StatementQueryType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementCreateWindow<Basic>,
                         VfQNameFor::StatementCreateWindowType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementCreateSchema<Basic>,
                         VfQNameFor::StatementCreateSchemaType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementCreateStream<Basic>,
                         VfQNameFor::StatementCreateStreamType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementCreateAdapter<Basic>,
                         VfQNameFor::StatementCreateAdapterType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementCreateParameter<Basic>,
                         VfQNameFor::StatementCreateParameterType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementComment<Basic>, VfQNameFor::StatementCommentType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementDelete<Basic>, VfQNameFor::StatementDeleteType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementSetVariable<Basic>,
                         VfQNameFor::StatementSetVariableType)
QZ_FACTORY_AUTO_REGISTER((StatementFactory), CplFlowStatementExecDB<Basic>, VfQNameFor::StatementExecDBType)

QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockQuery<Basic>, VfQNameFor::TextBlockQueryType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockDefn<Basic>, VfQNameFor::TextBlockDefinitionType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockLeadComment<Basic>,
                         VfQNameFor::TextBlockLeadCommentType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockTrailComment<Basic>,
                         VfQNameFor::TextBlockTrailCommentType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockDelete<Basic>, VfQNameFor::TextBlockDeleteType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockSetVariable<Basic>,
                         VfQNameFor::TextBlockSetVariableType)
QZ_FACTORY_AUTO_REGISTER((TextBlockFactory), CplFlowTextBlockExecDB<Basic>, VfQNameFor::TextBlockExecDBType)

QZ_FACTORY_AUTO_REGISTER((StreamFactory), CplFlowStreamInput<Basic>, VfQNameFor::StreamInputType)
QZ_FACTORY_AUTO_REGISTER((StreamFactory), CplFlowStreamOutput<Basic>, VfQNameFor::StreamOutputType)
QZ_FACTORY_AUTO_REGISTER((StreamFactory), CplFlowStreamLocal<Basic>, VfQNameFor::StreamLocalType)

}  // namespace qz
