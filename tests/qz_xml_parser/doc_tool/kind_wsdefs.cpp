// "wsdefs": a list of workspace definitions.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/manager/cpx_workspace_definition.h"

namespace {
const qz_doc_tool::KindRegistrar kWorkspaceDefinitions("wsdefs", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxWorkspaceDefinitionsList());
});
}  // namespace
