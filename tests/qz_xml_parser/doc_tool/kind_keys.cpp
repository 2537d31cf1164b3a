// "keys": a test document that is its own objects locator, holding a
// descriptor list and the tuple keys that name its descriptors.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {
const qz_doc_tool::KindRegistrar kKeys("keys", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz_expression_test::TupleKeysDocument());
});
}  // namespace
