// "command": a manager command, its programs' modules made by the library's
// module factory.
#include "qz_xml_parser/cpx/cpx_adapter.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/manager/cpx_command.h"

namespace {
const qz_doc_tool::KindRegistrar kCommand("command", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxCommand_Basic());
});
}  // namespace
