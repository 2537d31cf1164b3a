// The operator type names: the whole table, its irregular names, and how a
// name read from a plan compares with the table's.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_uri_parser.h"
#include "qz_xml_parser/common/xsi_type_test_util.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace {

using qz::CpxExpressionOperatorTypes;
using qz::XmlQName;

struct Row {
  const char* function;
  const char* family;
  XmlQName (*get)();
};

// Wrappers, since the functions return const values.
#define QZ_OPERATOR_TYPE(function, localName, family) \
  {#function, #family, [] { return XmlQName(CpxExpressionOperatorTypes::function()); }},
const std::vector<Row> kRows = {
#include "qz_xml_parser/expression/cpx_expression_operator_types.def"
};
#undef QZ_OPERATOR_TYPE

// Taken while the test binary loads, before any static object exists.
const XmlQName kBeforeStartup = CpxExpressionOperatorTypes::NoopOperatorType();

const std::string kCpx = qz::GetCpxNamespaceUri();

TEST(OperatorTypes, TableHas418DistinctNamesInTheCpxNamespaceByFamily) {
  ASSERT_EQ(kRows.size(), 418u);
  std::set<std::string, qz::LessIgnoreCase> names;
  std::map<std::string, int> families;
  int irregular = 0;
  for (const Row& row : kRows) {
    const XmlQName name = row.get();
    EXPECT_TRUE(name.IsValid()) << row.function;
    EXPECT_EQ(name.GetNsUri(), kCpx) << row.function;
    EXPECT_EQ(name.GetPrefix(), "") << row.function;
    for (char c : name.GetLocalName()) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << row.function;
    EXPECT_TRUE(names.insert(name.GetLocalName()).second) << name.GetLocalName() << " twice, ignoring case";
    ++families[row.family];
    if (name.GetLocalName() + "OperatorType" != row.function) ++irregular;
  }
  const std::map<std::string, int> expected = {
      {"TypeIndependent", 33}, {"Integer", 48}, {"Long", 50}, {"Float", 65}, {"String", 41}, {"Time", 64},
      {"Interval", 66},        {"Boolean", 14}, {"Blob", 16}, {"Xml", 20},   {"None", 1},
  };
  EXPECT_EQ(families, expected);
  // The 18 float functions without their type word and the two regular-
  // expression searches are the only functions not named after their value.
  EXPECT_EQ(irregular, 20);
}

TEST(OperatorTypes, IrregularFunctionsReturnTheEngineNames) {
  const struct {
    XmlQName value;
    const char* local;
  } cases[] = {
      {CpxExpressionOperatorTypes::RegexLastSearchBoostStringOperatorType(), "RegexLstSearchBoostString"},
      {CpxExpressionOperatorTypes::RegexNthSearchBoostStringOperatorType(), "RegexNthSearchMatchBoostString"},
      {CpxExpressionOperatorTypes::Log10FloatOperatorType(), "Log10"},
      {CpxExpressionOperatorTypes::ACosFloatOperatorType(), "ACos"},
      {CpxExpressionOperatorTypes::TanhFloatOperatorType(), "Tanh"},
      {CpxExpressionOperatorTypes::EqualBooleanOperatorType(), "EqualBoolean"},
      {CpxExpressionOperatorTypes::CountDistinctAccumulatorOperatorType(), "CountDistinctAccumulator"},
      {CpxExpressionOperatorTypes::GetTimestampColumnByNameOperatorType(), "GetTimestampColumnByName"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.GetLocalName(), c.local);
}

TEST(OperatorTypes, EachCallGivesAFreshValueAlsoBeforeStartUp) {
  XmlQName first = CpxExpressionOperatorTypes::NoopOperatorType();
  first = XmlQName("changed", "urn:other", "p");
  EXPECT_EQ(CpxExpressionOperatorTypes::NoopOperatorType(), XmlQName("Noop", kCpx, ""));
  EXPECT_EQ(kBeforeStartup, CpxExpressionOperatorTypes::NoopOperatorType());
}

TEST(OperatorTypes, ANameReadUnderAnyCpxPrefixIsTheTablesName) {
  const XmlQName equal = CpxExpressionOperatorTypes::EqualBooleanOperatorType();
  const std::string bindCpx = "xmlns:p='" + kCpx + "'";
  const struct {
    const char* type;
    std::string bindings;
    bool same;
  } cases[] = {
      {"p:EqualBoolean", bindCpx, true},
      {"cpx:EqualBoolean", "xmlns:cpx='" + kCpx + "'", true},
      {"EqualBoolean", "xmlns='" + kCpx + "'", true},
      {"p:equalboolean", bindCpx, false},
      {"p:EQUALBOOLEAN", bindCpx, false},
      {"p:EqualBoolean", "xmlns:p='urn:other'", false},
      {"EqualBoolean", "", false},
  };
  for (const auto& c : cases) {
    const XmlQName read = qz_test::ReadRootXsiType(qz_test::ElementOfType(c.type, c.bindings));
    EXPECT_EQ(read == equal, c.same) << c.type << " with " << c.bindings;
    EXPECT_EQ(read < equal || equal < read, !c.same) << c.type << " with " << c.bindings;
  }
}

}  // namespace
