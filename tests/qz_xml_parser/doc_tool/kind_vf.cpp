// "vf": a visual flow document.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/visualflow/cpl_visualflow.h"

namespace {
const qz_doc_tool::KindRegistrar kVf("vf", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CplFlowGraph<qz::CplVisualFlowTypes_Basic>());
});
}  // namespace
