// "manager": a manager state document (directory, workspace definitions,
// workspaces with programs and modules, containers).
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/manager/cpx_manager.h"

namespace {
const qz_doc_tool::KindRegistrar kManager("manager", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxManager_Basic());
});
}  // namespace
