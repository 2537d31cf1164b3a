#include "qz_xml_parser/cpl/flow_graph_obj.h"

#include "qz_xml_parser/cpl/cpl_types.h"

namespace qz {

FlowGraphObj::FlowGraphObj(const std::string& name, const Alias<AliasTarget>& parent) : XmlNamedObject(name, parent) {}
FlowGraphObj::~FlowGraphObj() = default;

XmlQName FlowGraphObj::GetElementName() { return CplElementName("FlowGraphObj"); }

void FlowGraphObj::DoReadAttributes(XmlReaderContext& context) {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoReadAttributes(context);
  m_x = context.ReadFloat64Attribute(CplAttributeName("x"), 0);
  m_y = context.ReadFloat64Attribute(CplAttributeName("y"), 0);
}

void FlowGraphObj::DoWriteAttributes(XmlWriterContext& context) const {
  QZ_TRACE_FUNCTION(this) {}
  XmlNamedObject::DoWriteAttributes(context);
  context.WriteFloat64Attribute(CplAttributeName("x"), m_x);
  context.WriteFloat64Attribute(CplAttributeName("y"), m_y);
}

}  // namespace qz
