// "container": workspaces of programs, the programs' modules made by the
// library's module factory.
#include "qz_xml_parser/cpx/cpx_adapter.h"
#include "qz_xml_parser/cpx/cpx_workspace.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kContainer("container", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxContainer<qz::CpxParserTypes_Basic>());
});
}  // namespace
