// Statements and their kinds.
#include "qz_xml_parser/common/trim_string.h"
#include "qz_xml_parser/visualflow/cpl_visualflow.h"
#include "qz_xml_parser/visualflow/cpl_visualflow_checks.h"

namespace qz {

// ---- The base

template <class B>
CplFlowStatementBase<B>::CplFlowStatementBase(const std::string& name, const Alias<Graph>& parent)
    : Typed(name, parent) {}

template <class B>
CplFlowStatementBase<B>::CplFlowStatementBase(const std::string& name, const Alias<Graph>& parent,
                                              const XmlQName& type)
    : Typed(name, parent, type) {}

template <class B>
CplFlowStatementBase<B>::~CplFlowStatementBase() = default;

template <class B>
Ptr<CplFlowStatementBase<B>> CplFlowStatementBase<B>::CreateFromFactory(const std::string& name,
                                                                        const Alias<Graph>& parent,
                                                                        const XmlQName& type) {
  return vf_detail::CreateKind<CplFlowStatementBase>(name, parent, type);
}

template <class B>
void CplFlowStatementBase<B>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // An empty "Statement" leaves the reader on itself, so "TextBlocks" is
  // reported missing.
  if (!context.IsEndElement()) context.FindNextElement();
  m_text_blocks.XmlRead(context, this, VfQNameFor::GetTextBlocksList());
}

template <class B>
void CplFlowStatementBase<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  vf_detail::EnsureWritableKind<CplFlowStatementBase>(*this);
  Typed::DoWriteAttributes(context);
}

template <class B>
void CplFlowStatementBase<B>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureUniqueNames(m_text_blocks);
  m_text_blocks.XmlWrite(context, VfQNameFor::GetTextBlocksList());
}

// ---- Query

template <class B>
CplFlowStatementQuery<B>::~CplFlowStatementQuery() = default;

template <class B>
void CplFlowStatementQuery<B>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadContent(context);
  m_sources.XmlRead(context, this, VfQNameFor::GetSourcesList());
  const XmlQName& sinks = VfQNameFor::GetSinksList();
  context.EnsureStartElement(sinks);
  if (!context.IsEndElement()) {
    context.FindNextElement();
    while (context.IsStartElement(VfQNameFor::GetSink())) {
      // Leaves the reader on the end of "Sink".
      m_sinks.push_back(TrimString(context.ReadElementContent()));
      context.FindNextElement();
    }
    context.EnsureEndElement(sinks);
  }
  context.FindNextElement();
}

template <class B>
void CplFlowStatementQuery<B>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // The reader trims sink texts: a name with blanks around it would come back
  // as another name.
  for (const std::string& sink : m_sinks) {
    if (TrimString(sink) != sink) {
      QZ_LOG_THROW(this, "sink name has leading or trailing blanks", Error) { log["name"] = sink; }
    }
  }
  CplFlowStatementBase<B>::DoWriteContent(context);
  vf_detail::EnsureUniqueNames(m_sources);
  m_sources.XmlWrite(context, VfQNameFor::GetSourcesList());
  context.WriteStartElement(VfQNameFor::GetSinksList());
  for (const std::string& sink : m_sinks) {
    context.WriteStartElement(VfQNameFor::GetSink());
    context.WriteEndElement(sink);
  }
  context.WriteEndElement(std::string());
}

// ---- Create window

template <class B>
CplFlowStatementCreateWindow<B>::~CplFlowStatementCreateWindow() = default;

template <class B>
void CplFlowStatementCreateWindow<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadAttributes(context);
  m_schema_name = context.ReadAttribute(VfQNameFor::GetSchemaNameAttribute(), std::string());
  m_policy_start_offset = context.ReadAttribute(VfQNameFor::GetPolicyStartOffsetAttribute(), std::string());
  m_policy_start_line_number = context.ReadAttribute(VfQNameFor::GetPolicyStartLineNumberAttribute(), std::string());
}

template <class B>
void CplFlowStatementCreateWindow<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetSchemaNameAttribute(), m_schema_name);
  context.WriteAttribute(VfQNameFor::GetPolicyStartOffsetAttribute(), m_policy_start_offset);
  context.WriteAttribute(VfQNameFor::GetPolicyStartLineNumberAttribute(), m_policy_start_line_number);
}

// ---- Delete

template <class B>
CplFlowStatementDelete<B>::~CplFlowStatementDelete() = default;

template <class B>
void CplFlowStatementDelete<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadAttributes(context);
  m_stream_name = context.ReadAttribute(VfQNameFor::GetStreamNameAttribute(), std::string());
  m_window_name = context.ReadAttribute(VfQNameFor::GetWindowNameAttribute(), std::string());
}

template <class B>
void CplFlowStatementDelete<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetStreamNameAttribute(), m_stream_name);
  context.WriteAttribute(VfQNameFor::GetWindowNameAttribute(), m_window_name);
}

// ---- Set variable

template <class B>
CplFlowStatementSetVariable<B>::~CplFlowStatementSetVariable() = default;

template <class B>
void CplFlowStatementSetVariable<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadAttributes(context);
  m_stream_name = context.ReadAttribute(VfQNameFor::GetStreamNameAttribute(), std::string());
}

template <class B>
void CplFlowStatementSetVariable<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetStreamNameAttribute(), m_stream_name);
}

// ---- Database statement

template <class B>
CplFlowStatementExecDB<B>::~CplFlowStatementExecDB() = default;

template <class B>
void CplFlowStatementExecDB<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadAttributes(context);
  m_service_name = context.ReadAttribute(VfQNameFor::GetServiceNameAttribute(), std::string());
}

template <class B>
void CplFlowStatementExecDB<B>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoReadContent(context);
  m_sources.XmlRead(context, this, VfQNameFor::GetSourcesList());
}

template <class B>
void CplFlowStatementExecDB<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetServiceNameAttribute(), m_service_name);
}

template <class B>
void CplFlowStatementExecDB<B>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  CplFlowStatementBase<B>::DoWriteContent(context);
  vf_detail::EnsureUniqueNames(m_sources);
  m_sources.XmlWrite(context, VfQNameFor::GetSourcesList());
}

#define QZ_VF_INSTANCE(Class) template class Class<CplVisualFlowTypes_Basic>;
QZ_VF_INSTANCE(CplFlowStatementBase)
QZ_VF_INSTANCE(CplFlowStatementQuery)
QZ_VF_INSTANCE(CplFlowStatementCreateWindow)
QZ_VF_INSTANCE(CplFlowStatementCreateSchema)
QZ_VF_INSTANCE(CplFlowStatementCreateStream)
QZ_VF_INSTANCE(CplFlowStatementCreateAdapter)
QZ_VF_INSTANCE(CplFlowStatementCreateParameter)
QZ_VF_INSTANCE(CplFlowStatementComment)
QZ_VF_INSTANCE(CplFlowStatementDelete)
QZ_VF_INSTANCE(CplFlowStatementSetVariable)
QZ_VF_INSTANCE(CplFlowStatementExecDB)
#undef QZ_VF_INSTANCE

}  // namespace qz
