// Stream schemas and columns beyond the golden cases: shared columns of
// copies, types that would not read back, and the column factory.
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpl/cpl_test_util.h"

namespace {

using namespace qz_cpl_test;
using qz::Ptr;
using qz::XmlQName;
using Schema = qz::CplStreamSchema<Types>;
using Column = qz::CplColumn_Basic;

Ptr<Column> NewColumn(Schema* schema, const std::string& name, const XmlQName& type) {
  Ptr<Column> column(new Column(name, schema, type));
  schema->GetColumnsList().AddObject(column);
  return column;
}

TEST(StreamSchema, CopiesShareTheirColumns) {
  Ptr<Schema> source(new Schema("s"));
  Ptr<Column> price = NewColumn(source.Get(), "Price", Column::GetFloatColumnType());
  NewColumn(source.Get(), "Qty", Column::GetIntegerColumnType());

  Ptr<Schema> copy(new Schema(*source));
  copy->GetColumnsList().RemoveObjectByName("QTY");
  EXPECT_EQ(source->GetColumnsList().GetSize(), 2u);
  copy->GetColumnsList().GetObjectByName("price")->SetComment("shared");
  EXPECT_EQ(price->GetComment(), "shared");
  EXPECT_EQ(price->GetParent(), source.Get());

  // The column outlives the schema it was made for, without a parent.
  source.Reset();
  EXPECT_FALSE(price->HasParent());
  EXPECT_EQ(copy->GetColumnsList().GetObjectByPos(0).Get(), price.Get());
}

TEST(StreamSchema, ColumnTypesThatWouldNotReadBackAreRefused) {
  Ptr<Schema> schema(new Schema("s"));
  NewColumn(schema.Get(), "a", XmlQName());
  EXPECT_EQ(FailureText([&] { Written(*schema); }), "Type ' {}' of column 'a' has no local name");
  schema->GetColumnsList().RemoveAllObjects();
  NewColumn(schema.Get(), "b", XmlQName("Money", "", ""));
  EXPECT_EQ(FailureText([&] { Written(*schema); }), "Type 'Money {}' of column 'b' has no namespace");
}

TEST(StreamSchema, ReadingAnExistingColumnKeepsItsType) {
  Ptr<Column> column(new Column("old", nullptr, Column::GetBlobColumnType()));
  column->XmlReadFromBuffer(Element("Column", "Name=\"fresh\" xsi:type=\"XmlColumnType\""), "c.xml");
  EXPECT_EQ(column->GetName(), "fresh");
  EXPECT_TRUE(column->GetXsiType() == Column::GetBlobColumnType());
}

// No class registers in the factory; when one does, reading makes its class.
class MoneyColumn : public Column {
 public:
  MoneyColumn(const std::string& name, const qz::Alias<Schema>& parent, const XmlQName& type)
      : Column(name, parent, type) {}
};

TEST(StreamSchema, ReadingMakesColumnsThroughTheFactory) {
  const XmlQName money("Money", "urn:example:types", "");
  const std::string document = Element(
      "StreamSchema", "xmlns:x=\"urn:example:types\" Name=\"s\"",
      "<Columns><Column Name=\"a\" xsi:type=\"x:Money\"/><Column Name=\"b\" xsi:type=\"FloatColumnType\"/></Columns>");
  qz::CplColumnFactory* factory = qz::Factory<Column, XmlQName>::Get();
  ASSERT_TRUE(factory != nullptr);

  Ptr<Schema> plain(new Schema());
  plain->XmlReadFromBuffer(document, "s.xml");
  EXPECT_TRUE(dynamic_cast<MoneyColumn*>(plain->GetColumnsList().GetObjectByName("a").Get()) == nullptr);
  EXPECT_TRUE(plain->GetColumnsList().GetObjectByName("a")->GetXsiType() == money);

  factory->Register(money, qz::CplColumnFactory::MakeConstructor<MoneyColumn>());
  Ptr<Schema> schema(new Schema());
  schema->XmlReadFromBuffer(document, "s.xml");
  factory->Unregister(money);
  EXPECT_TRUE(dynamic_cast<MoneyColumn*>(schema->GetColumnsList().GetObjectByName("a").Get()) != nullptr);
  EXPECT_TRUE(dynamic_cast<MoneyColumn*>(schema->GetColumnsList().GetObjectByName("b").Get()) == nullptr);
  EXPECT_EQ(schema->GetColumnsList().GetObjectByName("a")->GetParent(), schema.Get());
}

}  // namespace
