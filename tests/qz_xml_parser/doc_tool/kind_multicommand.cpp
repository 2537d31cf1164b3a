// "multicommand": commands for several workspaces (a container's state update).
#include "qz_xml_parser/cpx/cpx_adapter.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/manager/cpx_command.h"

namespace {
const qz_doc_tool::KindRegistrar kMultiCommand("multicommand", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxMultiCommand_Basic());
});
}  // namespace
