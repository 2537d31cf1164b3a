#ifndef QZ_TESTS_QZ_XML_PARSER_VISUALFLOW_VF_TEST_TYPES_H
#define QZ_TESTS_QZ_XML_PARSER_VISUALFLOW_VF_TEST_TYPES_H

// Short names of the library's visual flow instances, for the tests.

#include "qz_xml_parser/visualflow/cpl_visualflow.h"

namespace vf_test {

using Basic = qz::CplVisualFlowTypes_Basic;
using Graph = qz::CplFlowGraph<Basic>;
using Statement = qz::CplFlowStatementBase<Basic>;
using TextBlock = qz::CplFlowTextBlockBase<Basic>;
using Stream = qz::CplFlowStreamBase<Basic>;
using Source = qz::CplFlowSource<Basic>;
using Adapter = qz::CplFlowAdapter<Basic>;

}  // namespace vf_test

#endif
