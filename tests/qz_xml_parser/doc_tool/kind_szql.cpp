// "szql": a structured ZQL document (one module).
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/szql/szql_module.h"

namespace {
const qz_doc_tool::KindRegistrar kSzql("szql", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::szql::Module()); });
}  // namespace
