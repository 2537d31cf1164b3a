#include "qz_system/qz_xml_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_system/xml_test_util.h"

namespace {

using qz::Alias;
using qz::AliasTarget;
using qz::Ptr;
using qz::XmlPtrObject;
using qz::XmlQName;
using qz::XmlReaderContext;
using qz::XmlWriterContext;
using qz_test::Thrown;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using testing::ElementsAre;

const char* const kNs = "urn:doc";

// An owner at the top of a document.
class Owner : public qz::XmlSimpleObject<Owner, AliasTarget, XmlPtrObject> {
 public:
  static XmlQName GetElementName() { return XmlQName("owner", kNs, "d"); }
};

template <class Traits>
class Item : public qz::XmlNamedObject<Item<Traits>, Owner, XmlPtrObject, Traits> {
 public:
  using Named = qz::XmlNamedObject<Item<Traits>, Owner, XmlPtrObject, Traits>;
  explicit Item(const std::string& name = std::string(), const Alias<Owner>& parent = Alias<Owner>())
      : Named(name, parent) {}
  static XmlQName GetElementName() { return XmlQName("item", kNs, "d"); }
};
using XsdItem = Item<qz::XsdNameTraits>;
using CisItem = Item<qz::XmlCisNameTraits>;

// A family base between the simple layer and the name: it has an attribute of
// its own, which comes before the name.
template <class T>
class Family : public qz::XmlSimpleObject<T, AliasTarget, XmlPtrObject> {
 public:
  explicit Family(const Alias<AliasTarget>& parent) : qz::XmlSimpleObject<T, AliasTarget, XmlPtrObject>(parent) {}

 protected:
  void DoWriteAttributes(XmlWriterContext& context) const override {
    context.WriteAttribute(XmlQName("lower", "", ""), "1");
  }
};

class Typed
    : public qz::XmlTypedObject<Typed, AliasTarget, XmlPtrObject, qz::XsdNameTraits,
                                qz::XmlNamedObject<Typed, AliasTarget, XmlPtrObject, qz::XsdNameTraits, Family<Typed>>> {
 public:
  Typed(const std::string& name, const XmlQName& type) : XmlTypedObject(name, Alias<AliasTarget>(), type) {}
  static XmlQName GetElementName() { return XmlQName("typed", kNs, "d"); }
  // The class keeps its name in another attribute.
  static std::string GetNameAttribute() { return "Id"; }
};

TEST(XmlDocumentObject, ReadingRecordsNameAndSourcePosition) {
  Ptr<XsdItem> item(new XsdItem);
  item->SetSourceFileColumn(7);
  item->XmlReadFromBuffer("<?xml version='1.0'?>\n<!-- before -->\n\n<item xmlns='urn:doc' Name='a'/>", "mem.xml");
  EXPECT_EQ(item->GetName(), "a");
  EXPECT_EQ(item->GetSourceFileUri(), "mem.xml");
  EXPECT_EQ(item->GetSourceFileLine(), 4u);
  EXPECT_EQ(item->GetSourceFileColumn(), 7u);  // reading leaves it
  EXPECT_TRUE(item->GetComment().empty());
}

TEST(XmlDocumentObject, SourcePositionIsRecordedBeforeTheElementCheck) {
  Ptr<XsdItem> item(new XsdItem("old"));
  auto e = Thrown([&] { item->XmlReadFromBuffer("\n\n<other xmlns='urn:doc' Name='a'/>", "wrong.xml"); });
  EXPECT_THAT(Texts(e), ElementsAre("expected start element is not found"));
  EXPECT_EQ(item->GetSourceFileUri(), "wrong.xml");
  EXPECT_EQ(item->GetSourceFileLine(), 3u);
  EXPECT_EQ(item->GetName(), "old");
}

// Whether each traits class accepts a name read from a document; a rejected
// name stays stored.
TEST(XmlDocumentObject, NameRulesOfTheTraits) {
  struct Case {
    const char* name;
    bool xsd;
    bool cis;
  };
  const Case cases[] = {
      {"a", true, true},      {"1abc", false, true}, {"a b", false, true},     {"_x-1.2", true, true},
      {"p:q", true, true},    {"-a", false, true},   {"\xc3\xa9t\xc3\xa9", true, true},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string("<item xmlns='urn:doc' Name='") + c.name + "'/>";
    Ptr<XsdItem> xsd(new XsdItem);
    if (c.xsd) {
      xsd->XmlReadFromBuffer(doc, "m");
    } else {
      auto e = Thrown([&] { xsd->XmlReadFromBuffer(doc, "m"); });
      EXPECT_THAT(Texts(e), ElementsAre("malformed name")) << c.name;
      EXPECT_EQ(ValueOf(e, 0, "name"), c.name);
    }
    EXPECT_EQ(xsd->GetName(), c.name);
    EXPECT_EQ(XsdItem::IsNameValid(c.name), c.xsd) << c.name;
    Ptr<CisItem> cis(new CisItem);
    cis->XmlReadFromBuffer(doc, "m");
    EXPECT_EQ(cis->GetName(), c.name);
    EXPECT_EQ(CisItem::IsNameValid(c.name), c.cis) << c.name;
  }
  EXPECT_TRUE(XsdItem::IsNameValid(""));
  EXPECT_FALSE(CisItem::IsNameValid(""));
  EXPECT_THAT(Texts(Thrown([] { XsdItem::EnsureNameValid("1abc"); })), ElementsAre("malformed name"));
  XsdItem::EnsureNameValid("");
}

TEST(XmlDocumentObject, MissingOrEmptyNameFailsInTheReaderAndKeepsTheOldName) {
  for (const char* doc : {"<item xmlns='urn:doc'/>", "<item xmlns='urn:doc' Name=''/>"}) {
    Ptr<XsdItem> xsd(new XsdItem("kept"));
    EXPECT_THAT(Texts(Thrown([&] { xsd->XmlReadFromBuffer(doc, "m"); })), ElementsAre("can't read required attribute"));
    EXPECT_EQ(xsd->GetName(), "kept");
    Ptr<CisItem> cis(new CisItem("kept"));
    EXPECT_THAT(Texts(Thrown([&] { cis->XmlReadFromBuffer(doc, "m"); })), ElementsAre("can't read required attribute"));
    EXPECT_EQ(cis->GetName(), "kept");
  }
}

TEST(XmlDocumentObject, WritingNamesCommentsAndReadingBack) {
  Ptr<XsdItem> item(new XsdItem("1abc"));  // not checked when set or written
  EXPECT_EQ(item->XmlWriteToBuffer(false, "w"), "<d:item xmlns:d=\"urn:doc\" Name=\"1abc\"/>");

  item->SetName("a");
  item->SetComment("note");
  const std::string text = item->XmlWriteToBuffer(false, "w");
  EXPECT_EQ(text, "<!--note--><d:item xmlns:d=\"urn:doc\" Name=\"a\"/>");
  Ptr<XsdItem> back(new XsdItem);
  back->XmlReadFromBuffer(text, "w");
  EXPECT_EQ(back->GetName(), "a");
  EXPECT_TRUE(back->GetComment().empty());

  item->SetName("");
  EXPECT_THAT(Texts(Thrown([&] { item->XmlWriteToBuffer(false, "w"); })),
              ElementsAre("can't write required attribute"));
}

TEST(XmlDocumentObject, TypedObjectWritesLowerAttributesThenNameThenType) {
  Ptr<Typed> typed(new Typed("t1", XmlQName("Kind", "urn:types", "k")));
  EXPECT_EQ(typed->XmlWriteToBuffer(false, "w"),
            "<d:typed xmlns:d=\"urn:doc\" lower=\"1\" Id=\"t1\" xmlns:k=\"urn:types\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"k:Kind\"/>");
  EXPECT_EQ(typed->GetXsiType(), XmlQName("Kind", "urn:types", ""));
  // The class's own attribute name is the one read.
  Ptr<Typed> read(new Typed("", XmlQName()));
  read->XmlReadFromBuffer("<typed xmlns='urn:doc' Id='x' Name='y'/>", "m");
  EXPECT_EQ(read->GetName(), "x");
  EXPECT_FALSE(read->GetXsiType().IsValid());
}

TEST(XmlDocumentObject, ParentLinksFollowTheParentsLife) {
  Ptr<XsdItem> orphan(new XsdItem);
  EXPECT_FALSE(orphan->HasParent());
  auto e = Thrown([&] { orphan->GetParent(); });
  EXPECT_THAT(Texts(e), ElementsAre("parent object is not set"));

  Ptr<Owner> owner(new Owner);
  Ptr<XsdItem> child(new XsdItem("c", owner.Get()));
  child->SetComment("x");
  child->SetSourceFileUri("f");
  child->SetSourceFileLine(9);
  child->SetSourceFileColumn(3);
  Ptr<XsdItem> copy(new XsdItem(*child));
  EXPECT_EQ(copy->GetParent(), owner.Get());
  EXPECT_EQ(copy->GetName(), "c");
  EXPECT_EQ(copy->GetComment(), "x");
  EXPECT_EQ(copy->GetSourceFileUri(), "f");
  EXPECT_EQ(copy->GetSourceFileLine(), 9u);
  EXPECT_EQ(copy->GetSourceFileColumn(), 3u);

  Ptr<XsdItem> assigned(new XsdItem);
  *assigned = *child;
  EXPECT_EQ(assigned->GetParent(), owner.Get());

  // Re-parenting leaves the old parent.
  Ptr<Owner> other(new Owner);
  assigned->SetParent(other.Get());
  EXPECT_EQ(assigned->GetParent(), other.Get());

  owner.Reset();
  EXPECT_FALSE(child->HasParent());
  EXPECT_FALSE(copy->HasParent());
  EXPECT_TRUE(assigned->HasParent());
  EXPECT_THAT(Texts(Thrown([&] { child->GetParent(); })), ElementsAre("parent object is not set"));
  other.Reset();
  EXPECT_FALSE(assigned->HasParent());
}

TEST(XmlDocumentObject, DestroyedChildrenLeaveTheParentsAliasList) {
  Ptr<Owner> owner(new Owner);
  Ptr<XsdItem> a(new XsdItem("a", owner.Get()));
  Ptr<XsdItem> b(new XsdItem("b", owner.Get()));
  Ptr<XsdItem> c(new XsdItem("c", owner.Get()));
  b.Reset();  // unlinks from the middle of the owner's list
  a.Reset();
  owner.Reset();
  EXPECT_FALSE(c->HasParent());
}

}  // namespace
