// "context": one expression context, read without a host; its operators and
// references are made by the library's factories.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/expression/cpx_expression.h"

namespace {
const qz_doc_tool::KindRegistrar kContext("context", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxExpressionContext<qz::CpxExpressionTypes_Basic>());
});
}  // namespace
