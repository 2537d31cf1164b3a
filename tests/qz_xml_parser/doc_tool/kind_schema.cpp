// "schema": a CPL stream schema.
#include "qz_xml_parser/cpl/cpl_parser_basic.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {
const qz_doc_tool::KindRegistrar kSchema("schema", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CplStreamSchema<qz::CplParserTypes_Basic>());
});
}  // namespace
