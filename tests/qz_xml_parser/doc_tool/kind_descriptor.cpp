// "descriptor": one tuple descriptor, its fields of unregistered types kept
// as generic fields.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {
const qz_doc_tool::KindRegistrar kDescriptor("descriptor", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz_expression_test::DescriptorDocument());
});
}  // namespace
