// The type names of window indexes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/xsi_type_test_util.h"
#include "qz_xml_parser/manager/cpx_window_index_types.h"

namespace {

using qz::CpxWindowIndexTypes;
using qz::XmlQName;

const std::string kCpx = qz::GetCpxNamespaceUri();

TEST(WindowIndexTypes, SixDistinctNamesInTheCpxNamespace) {
  const std::vector<XmlQName> names = {
      CpxWindowIndexTypes::LessWindowIndexType(),           CpxWindowIndexTypes::LessOrEqualWindowIndexType(),
      CpxWindowIndexTypes::EqualWindowIndexType(),          CpxWindowIndexTypes::EqualFromGroupByWindowIndexType(),
      CpxWindowIndexTypes::GreaterOrEqualWindowIndexType(), CpxWindowIndexTypes::GreaterWindowIndexType(),
  };
  const char* const locals[] = {"LessWindowIndexType",           "LessOrEqualWindowIndexType",
                                "EqualWindowIndexType",          "EqualFromGroupByWindowIndexType",
                                "GreaterOrEqualWindowIndexType", "GreaterWindowIndexType"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].GetLocalName(), locals[i]);
    EXPECT_EQ(names[i].GetNsUri(), kCpx);
    EXPECT_EQ(names[i].GetPrefix(), "");
    // EqualWindowIndexType and EqualFromGroupByWindowIndexType among them:
    // the same namespace, so the local name alone tells them apart.
    for (size_t j = 0; j < names.size(); ++j) EXPECT_EQ(names[i] == names[j], i == j) << i << " " << j;
  }
}

TEST(WindowIndexTypes, ATypeReadUnderAnyPrefixIsTheSameType) {
  const XmlQName equal = CpxWindowIndexTypes::EqualWindowIndexType();
  EXPECT_EQ(qz_test::ReadRootXsiType(qz_test::ElementOfType("w:EqualWindowIndexType", "xmlns:w='" + kCpx + "'")),
            equal);
  EXPECT_EQ(qz_test::ReadRootXsiType(qz_test::ElementOfType("EqualWindowIndexType", "xmlns='" + kCpx + "'")), equal);
  EXPECT_NE(qz_test::ReadRootXsiType(qz_test::ElementOfType("w:EqualWindowIndexType", "xmlns:w='urn:x'")), equal);
}

}  // namespace
