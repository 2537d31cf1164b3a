#include "qz_system/qz_xml_qname.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using qz::XmlQName;

TEST(XmlQName, OrdersByNamespaceThenLocalNameIgnoringPrefix) {
  struct Case {
    XmlQName a;
    XmlQName b;
    bool less;   // a < b
    bool equal;  // a == b
  } cases[] = {
      {{"b", "a", ""}, {"a", "b", ""}, true, false},   // the namespace decides first
      {{"a", "", ""}, {"a", "x", ""}, true, false},    // no namespace sorts first
      {{"a", "n", "p"}, {"a", "n", "q"}, false, true},  // the prefix plays no part
      {{"a", "n", ""}, {"b", "n", ""}, true, false},
      {{"B", "n", ""}, {"a", "n", ""}, true, false},    // byte-wise, case counts
      {{"ab", "n", ""}, {"abc", "n", ""}, true, false},
      {{"a", "n", "x"}, {"a", "N", "x"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.b > c.a, c.less);
    EXPECT_FALSE(c.less && c.b < c.a);  // asymmetric
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    if (c.equal) {
      EXPECT_FALSE(c.a < c.b || c.b < c.a || c.a > c.b);
    }
  }
}

TEST(XmlQName, MapKeyedByNamesMergesPrefixesAndKeepsNamespacesApart) {
  std::map<XmlQName, int> map;
  map[XmlQName("Tuple", "urn:a", "a")] = 1;
  map[XmlQName("Tuple", "urn:a", "other")] = 2;  // same key
  map[XmlQName("Tuple", "urn:b", "a")] = 3;
  map[XmlQName("Tuple", "", "")] = 4;
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.begin()->second, 4);
  EXPECT_EQ(map.at(XmlQName("Tuple", "urn:a", "")), 2);
  EXPECT_EQ(map.begin()->first.GetPrefix(), "");
}

TEST(XmlQName, ToStringAndValidity) {
  EXPECT_EQ(XmlQName("x", "", "").ToString(), "x {}");
  EXPECT_EQ(XmlQName("Tuple", "http://n/cpx", "cpx").ToString(), "Tuple {http://n/cpx}");
  EXPECT_FALSE(XmlQName().IsValid());
  EXPECT_EQ(XmlQName().ToString(), " {}");
  EXPECT_FALSE(XmlQName("", "urn:x", "p").IsValid());
  EXPECT_TRUE(XmlQName("x", "", "").IsValid());
}

TEST(XmlQName, NullPartsOfCStringsAreEmpty) {
  XmlQName fromNulls("name", static_cast<const char*>(nullptr), nullptr);
  XmlQName fromEmpty(std::string("name"), std::string(), std::string());
  EXPECT_EQ(fromNulls, fromEmpty);
  EXPECT_EQ(fromNulls.GetNsUri(), "");
  EXPECT_EQ(fromNulls.GetPrefix(), "");
  XmlQName nullLocal(static_cast<const char*>(nullptr), "urn:x", "p");
  EXPECT_FALSE(nullLocal.IsValid());
}

}  // namespace
