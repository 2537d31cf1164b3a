// "module": a CPL module definition.
#include "qz_xml_parser/cpl/cpl_parser_basic.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kModule("module", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CplDefineModule<qz::CplParserTypes_Basic>());
});
}  // namespace
