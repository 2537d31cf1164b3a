// "udf": a user-defined function metadata document.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/udf/cpx_udf.h"

namespace {
const qz_doc_tool::KindRegistrar kUdf("udf", [] { return qz::Ptr<qz::XmlPtrObject>(new qz::UserDefinedFunctions()); });
}  // namespace
