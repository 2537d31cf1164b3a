// Name-value lists (XmlReadValueMap, XmlWriteValueMap), which the documents
// of this library use for options and parameters: the map's order decides
// which keys are one, and every value comes back as written.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "common/qz_test_util.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_xml_object.h"

namespace {

using qz::ValueType;
using qz::XmlQName;
using ByteMap = std::map<std::string, ValueType>;
using CaselessMap = std::map<std::string, ValueType, qz::LessIgnoreCase>;

const XmlQName kEntry("Param", "urn:test", "");
const XmlQName kKey("Name", "", "");

// Reads the entries of `<List>` (namespace urn:test) into the map; the
// reader's own element is left where the value map stopped.
template <class Map>
std::string ReadInto(Map& map, const std::string& entries) {
  const std::string text = "<List xmlns=\"urn:test\">" + entries + "<End/></List>";
  qz::XmlReaderContext context(text.c_str(), static_cast<unsigned int>(text.size()));
  context.FindNextElement();
  context.FindNextElement();
  EXPECT_FALSE(qz::XmlReadValueMap(map, context, kEntry, kKey));
  return context.GetQName().GetLocalName();
}

template <class Map>
std::string Written(const Map& map) {
  std::string text;
  {
    qz::XmlWriterContext context(text, "test");
    context.WriteStartElement(XmlQName("List", "urn:test", ""));
    qz::XmlWriteValueMap(map, context, kEntry, kKey);
    context.WriteEndElement(std::string());
  }
  return text;
}

std::string Failure(const std::function<void()>& call) { return qz_test::FirstText(qz_test::Thrown(call)); }

ValueType Value(const std::string& text) {
  ValueType value;
  value.SetValue(text);
  return value;
}

TEST(XmlValueMap, TheMapsOrderDecidesWhichKeysAreOne) {
  const std::string entries =
      "<Param Name=\"b\">1</Param><Param Name=\"A\">2</Param><Param Name=\"a\">3</Param><Param Name=\"b\"/>";
  ByteMap bytes;
  EXPECT_EQ(ReadInto(bytes, entries), "End");
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes["A"].GetString(), "2");
  EXPECT_EQ(bytes["a"].GetString(), "3");
  EXPECT_EQ(bytes["b"].GetString(), "");

  CaselessMap caseless;
  ReadInto(caseless, entries);
  ASSERT_EQ(caseless.size(), 2u);
  EXPECT_EQ(caseless.begin()->first, "A");  // the first spelling stays
  EXPECT_EQ(caseless.begin()->second.GetString(), "3");

  // Written in the map's order, one element per entry.
  EXPECT_EQ(Written(bytes),
            "<List xmlns=\"urn:test\"><Param Name=\"A\">2</Param><Param Name=\"a\">3</Param><Param Name=\"b\"/></List>");
  EXPECT_EQ(Written(caseless), "<List xmlns=\"urn:test\"><Param Name=\"A\">3</Param><Param Name=\"b\"/></List>");
}

TEST(XmlValueMap, ValuesAndKeysComeBackAsWritten) {
  ByteMap map;
  std::string key = "k";
  for (const char* text : {"", " ", " \t\r\n ", " a ", "x\r\ny\rz", "<&>\"'", "]]>", "\xC3\xA9"}) {
    key += '+';
    map[key] = Value(text);
  }
  map["\t<key>\r\n \""] = Value("v");
  ByteMap back;
  const std::string text = Written(map);
  qz::XmlReaderContext context(text.c_str(), static_cast<unsigned int>(text.size()));
  context.FindNextElement();
  context.FindNextElement();
  qz::XmlReadValueMap(back, context, kEntry, kKey);
  EXPECT_EQ(back, map) << text;
}

TEST(XmlValueMap, KeysAreRequired) {
  ByteMap map;
  EXPECT_EQ(Failure([&] { ReadInto(map, "<Param Name=\"a\">1</Param><Param>2</Param>"); }),
            "can't read required attribute");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(Failure([&] { ReadInto(map, "<Param Name=\"\">2</Param>"); }),
            "can't read required attribute");
  EXPECT_EQ(Failure([&] { Written(ByteMap{{"", Value("v")}}); }), "can't write required attribute");
}

}  // namespace
