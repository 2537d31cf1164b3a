// "suite": an expression test suite, its program and its tests; the suite is
// the host of its program.
#include "cpx_expressions/cpx_expression_engine_test/cpx_expression_engine_test.h"
#include "qz_xml_parser/doc_tool/doc_kinds.h"

namespace {

const qz_doc_tool::KindRegistrar kSuite("suite", [] {
  return qz::Ptr<qz::XmlPtrObject>(new qz::CpxExpressionContext_TestSuite());
});

}  // namespace
