// "project": a CPL project.
#include "qz_xml_parser/cpl/cpl_parser_basic.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kProject("project", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CplProject<qz::CplParserTypes_Basic>());
});
}  // namespace
