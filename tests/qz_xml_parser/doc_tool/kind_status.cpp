// "status": a status document.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/status/qz_status_info.h"

namespace {
const qz_doc_tool::KindRegistrar kStatus("status", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::StatusInfo()); });
}  // namespace
