// "adl": an adapter definition.
#include "qz_xml_parser/adl/cpx_adl.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kAdl("adl", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::AdapterDefinition()); });
}  // namespace
