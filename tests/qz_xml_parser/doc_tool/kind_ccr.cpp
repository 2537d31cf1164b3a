// "ccr": the result of a remote compilation.
#include "qz_xml_parser/doc_tool/doc_kinds.h"
#include "qz_xml_parser/status/cpx_compiler_call_result.h"

namespace {
const qz_doc_tool::KindRegistrar kCcr("ccr",
                                      [] { return qz::Ptr<qz::XmlPtrObject>(new qz::CompilerCallResult()); });
}  // namespace
