// Text blocks, sources, streams and adapters.
#include "qz_xml_parser/common/qz_xml_text.h"
#include "qz_xml_parser/visualflow/cpl_visualflow.h"
#include "qz_xml_parser/visualflow/cpl_visualflow_checks.h"

namespace qz {

// ---- Text blocks

template <class B>
CplFlowTextBlockBase<B>::CplFlowTextBlockBase(const std::string& name, const Alias<Statement>& parent)
    : Typed(name, parent) {}

template <class B>
CplFlowTextBlockBase<B>::CplFlowTextBlockBase(const std::string& name, const Alias<Statement>& parent,
                                              const XmlQName& type)
    : Typed(name, parent, type) {}

template <class B>
CplFlowTextBlockBase<B>::~CplFlowTextBlockBase() = default;

template <class B>
Ptr<CplFlowTextBlockBase<B>> CplFlowTextBlockBase<B>::CreateFromFactory(const std::string& name,
                                                                        const Alias<Statement>& parent,
                                                                        const XmlQName& type) {
  return vf_detail::CreateKind<CplFlowTextBlockBase>(name, parent, type);
}

template <class B>
void CplFlowTextBlockBase<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  // The type was read by the list, which chose the kind from it.
  Typed::DoReadAttributes(context);
  m_start_offset = context.ReadAttribute(VfQNameFor::GetStartOffsetAttribute(), std::string());
  m_start_line_number = context.ReadAttribute(VfQNameFor::GetStartLineNumberAttribute(), std::string());
}

template <class B>
void CplFlowTextBlockBase<B>::DoReadContent(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  m_text = context.ReadElementContent();
}

template <class B>
void CplFlowTextBlockBase<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  vf_detail::EnsureWritableKind<CplFlowTextBlockBase>(*this);
  Typed::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetStartOffsetAttribute(), m_start_offset);
  context.WriteAttribute(VfQNameFor::GetStartLineNumberAttribute(), m_start_line_number);
}

template <class B>
void CplFlowTextBlockBase<B>::DoWriteContent(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  // A text of blanks alone gets xml:space="preserve", without which the
  // reader would drop it.
  WriteElementText(context, m_text);
}

// ---- Sources

template <class B>
CplFlowSource<B>::CplFlowSource(const std::string& name, const Alias<Statement>& parent)
    : Named(name, parent), m_source_type("StreamOrWindow") {}

template <class B>
CplFlowSource<B>::~CplFlowSource() = default;

template <class B>
void CplFlowSource<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadAttributes(context);
  m_source_type = context.ReadAttribute(VfQNameFor::GetSourceTypeAttribute(), std::string());
}

template <class B>
void CplFlowSource<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  Named::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetSourceTypeAttribute(), m_source_type);
}

// ---- Streams

template <class B>
CplFlowStreamBase<B>::CplFlowStreamBase(const std::string& name, const Alias<Graph>& parent) : Typed(name, parent) {}

template <class B>
CplFlowStreamBase<B>::CplFlowStreamBase(const std::string& name, const Alias<Graph>& parent, const XmlQName& type)
    : Typed(name, parent, type) {}

template <class B>
CplFlowStreamBase<B>::~CplFlowStreamBase() = default;

template <class B>
Ptr<CplFlowStreamBase<B>> CplFlowStreamBase<B>::CreateFromFactory(const std::string& name, const Alias<Graph>& parent,
                                                                  const XmlQName& type) {
  return vf_detail::CreateKind<CplFlowStreamBase>(name, parent, type);
}

template <class B>
void CplFlowStreamBase<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  vf_detail::EnsureWritableKind<CplFlowStreamBase>(*this);
  Typed::DoWriteAttributes(context);
}

// ---- Adapters

template <class B>
CplFlowAdapter<B>::CplFlowAdapter(const std::string& name, const Alias<Graph>& parent) : Named(name, parent) {}

template <class B>
CplFlowAdapter<B>::~CplFlowAdapter() = default;

template <class B>
void CplFlowAdapter<B>::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  Named::DoReadAttributes(context);
  m_direction = context.ReadAttribute(VfQNameFor::GetDirectionAttribute(), std::string());
  m_stream_name = context.ReadAttribute(VfQNameFor::GetStreamNameAttribute(), std::string());
  m_enabled = context.ReadBoolAttribute(VfQNameFor::GetEnabledAttribute(), true);
}

template <class B>
void CplFlowAdapter<B>::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  vf_detail::EnsureWritableName(this, this->GetName());
  Named::DoWriteAttributes(context);
  context.WriteAttribute(VfQNameFor::GetDirectionAttribute(), m_direction);
  context.WriteAttribute(VfQNameFor::GetStreamNameAttribute(), m_stream_name);
  if (!m_enabled) context.WriteBoolAttribute(VfQNameFor::GetEnabledAttribute(), false);
}

#define QZ_VF_INSTANCE(Class) template class Class<CplVisualFlowTypes_Basic>;
QZ_VF_INSTANCE(CplFlowTextBlockBase)
QZ_VF_INSTANCE(CplFlowTextBlockQuery)
QZ_VF_INSTANCE(CplFlowTextBlockDefn)
QZ_VF_INSTANCE(CplFlowTextBlockLeadComment)
QZ_VF_INSTANCE(CplFlowTextBlockTrailComment)
QZ_VF_INSTANCE(CplFlowTextBlockDelete)
QZ_VF_INSTANCE(CplFlowTextBlockSetVariable)
QZ_VF_INSTANCE(CplFlowTextBlockExecDB)
QZ_VF_INSTANCE(CplFlowSource)
QZ_VF_INSTANCE(CplFlowStreamBase)
QZ_VF_INSTANCE(CplFlowStreamInput)
QZ_VF_INSTANCE(CplFlowStreamOutput)
QZ_VF_INSTANCE(CplFlowStreamLocal)
QZ_VF_INSTANCE(CplFlowAdapter)
#undef QZ_VF_INSTANCE

}  // namespace qz
