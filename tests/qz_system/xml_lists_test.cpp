#include "qz_system/qz_xml_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_system/xml_test_util.h"

namespace {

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
using testing::ElementsAreArray;

const char* const kNs = "urn:lists";

class Holder;

template <class Traits>
class BasicNode : public qz::XmlNamedObject<BasicNode<Traits>, Holder, XmlPtrObject, Traits> {
 public:
  BasicNode(const std::string& name, Holder* parent)
      : qz::XmlNamedObject<BasicNode<Traits>, Holder, XmlPtrObject, Traits>(name, parent) {}
  static XmlQName GetElementName() { return XmlQName("node", kNs, ""); }
};
using Node = BasicNode<qz::XmlCisNameTraits>;
using ExactNode = BasicNode<qz::XmlStringNameTraits>;
using Nodes = qz::XmlNamedObjectsList<Node, Holder, XmlPtrObject>;
using ExactNodes = qz::XmlNamedObjectsList<ExactNode, Holder, XmlPtrObject>;

class Leaf : public qz::XmlSimpleObject<Leaf, Holder, XmlPtrObject> {
 public:
  explicit Leaf(Holder* parent) : XmlSimpleObject(parent) {}
  static XmlQName GetElementName() { return XmlQName("leaf", kNs, ""); }
};
using Leaves = qz::XmlPtrObjectsList<Leaf, Holder, XmlPtrObject>;

// Items of two classes chosen by xsi:type.
class Shape : public qz::XmlTypedObject<Shape, Holder, XmlPtrObject, qz::XsdNameTraits> {
 public:
  Shape(const std::string& name, Holder* parent, const XmlQName& type) : XmlTypedObject(name, parent, type) {}
  static XmlQName GetElementName() { return XmlQName("shape", kNs, ""); }
  static Ptr<Shape> CreateFromFactory(const std::string& name, Holder* parent, const XmlQName& type);
  virtual int Corners() const = 0;
};
class Square : public Shape {
 public:
  using Shape::Shape;
  int Corners() const override { return 4; }
};
class Triangle : public Shape {
 public:
  using Shape::Shape;
  int Corners() const override { return 3; }
};
Ptr<Shape> Shape::CreateFromFactory(const std::string& name, Holder* parent, const XmlQName& type) {
  if (type == XmlQName("Square", kNs, "")) return Ptr<Shape>(new Square(name, parent, type));
  if (type == XmlQName("Triangle", kNs, "")) return Ptr<Shape>(new Triangle(name, parent, type));
  QZ_LOG_THROW(nullptr, qz::XmlObject::msg_cant_create_obj_of_type, Error) { log["type"] = type.ToString(); }
  QZ_UNREACHABLE();
}
using Shapes = qz::XmlTypedObjectsList<Shape, Holder, XmlPtrObject>;

// Any element; its name selects the class.
class Anything : public qz::XmlSimpleObject<Anything, Holder, XmlPtrObject> {
 public:
  Anything(Holder* parent, XmlQName name) : XmlSimpleObject(parent), m_name(std::move(name)) {}
  static XmlQName GetElementName() { return XmlQName("anything", kNs, ""); }
  XmlQName GetXmlElementName() const override { return m_name; }
  static Ptr<Anything> CreateFromFactory(const XmlQName& name, Holder* parent) {
    return Ptr<Anything>(new Anything(parent, name));
  }

 private:
  XmlQName m_name;
};
using Anythings =
    qz::XmlPtrObjectsList<Anything, Holder, XmlPtrObject, qz::XmlElementQNameTypedObjectsList_Traits<Anything, Holder, XmlPtrObject>>;

// <holder> <leaves>leaf*</leaves> <shapes>shape*</shapes> node* </holder>:
// the unwrapped node list comes last.
class Holder : public qz::XmlSimpleObject<Holder, AliasTarget, XmlPtrObject> {
 public:
  static XmlQName GetElementName() { return XmlQName("holder", kNs, ""); }
  Leaves m_leaves;
  Shapes m_shapes;
  Nodes m_nodes;

 protected:
  void DoReadContent(XmlReaderContext& context) override {
    if (context.IsEndElement()) return;  // an empty holder
    XmlObject::DoReadContent(context);
    if (context.IsStartElement(XmlQName("leaves", kNs, ""))) m_leaves.XmlRead(context, this, XmlQName("leaves", kNs, ""));
    if (context.IsStartElement(XmlQName("shapes", kNs, ""))) m_shapes.XmlRead(context, this, XmlQName("shapes", kNs, ""));
    m_nodes.ReadList(context, this);
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    m_leaves.XmlWrite(context, XmlQName("leaves", kNs, ""));
    m_shapes.XmlWrite(context, XmlQName("shapes", kNs, ""));
    m_nodes.WriteList(context);
  }
};

Ptr<Node> MakeNode(const std::string& name, const std::string& file = "", unsigned long long line = 0) {
  Ptr<Node> node(new Node(name, nullptr));
  node->SetSourceFileUri(file);
  node->SetSourceFileLine(line);
  return node;
}

template <class List>
std::vector<std::string> Names(const List& list) {
  std::vector<std::string> names;
  for (unsigned int i = 0; i < list.GetSize(); ++i) names.push_back(list.GetObjectByPos(i)->GetName());
  return names;
}

// Every item is found at its own position under its name.
template <class List>
void ExpectIndexInStep(const List& list) {
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    unsigned int at = 99;
    EXPECT_TRUE(list.FindObjectPosByName(list.GetObjectByPos(i)->GetName(), at)) << i;
    EXPECT_EQ(at, i) << list.GetObjectByPos(i)->GetName();
  }
}

Nodes ListOf(const std::vector<std::string>& names) {
  Nodes list;
  for (const std::string& name : names) list.AddObject(MakeNode(name));
  return list;
}

TEST(XmlNamedObjectsList, OperationsKeepNamesUniqueAndTheIndexInStep) {
  struct Case {
    const char* what;
    std::vector<std::string> start;
    std::function<void(Nodes&)> act;
    std::vector<std::string> expected;
    const char* failure;  // null: none
  };
  const Case cases[] = {
      {"add a name that differs only in case", {"Alpha"}, [](Nodes& l) { l.AddObject(MakeNode("ALPHA", "f.xml", 7)); },
       {"Alpha"}, "Duplicate object: '{name}' at line {line} in file {file}"},
      {"insert at the front renumbers", {"a", "b"}, [](Nodes& l) { l.InsertObject(0, MakeNode("x")); },
       {"x", "a", "b"}, nullptr},
      {"insert in the middle", {"a", "b"}, [](Nodes& l) { l.InsertObject(1, MakeNode("x")); }, {"a", "x", "b"},
       nullptr},
      {"insert at the end", {"a", "b"}, [](Nodes& l) { l.InsertObject(2, MakeNode("x")); }, {"a", "b", "x"}, nullptr},
      {"insert past the end", {"a"}, [](Nodes& l) { l.InsertObject(2, MakeNode("x")); }, {"a"}, "index out of range"},
      {"insert a duplicate", {"a", "b"}, [](Nodes& l) { l.InsertObject(0, MakeNode("B")); }, {"a", "b"},
       "Duplicate object: '{name}' at line {line} in file {file}"},
      {"remove the first renumbers", {"x", "a", "b"}, [](Nodes& l) { l.RemoveObject(0); }, {"a", "b"}, nullptr},
      {"remove past the end", {"a"}, [](Nodes& l) { l.RemoveObject(1); }, {"a"}, "index out of range"},
      {"remove by name, any case", {"a", "b", "c"}, [](Nodes& l) { l.RemoveObjectByName("B"); }, {"a", "c"}, nullptr},
      {"remove an unknown name", {"a"}, [](Nodes& l) { l.RemoveObjectByName("z"); }, {"a"}, "can't find named object"},
      {"replace keeps the place", {"a", "b", "c"},
       [](Nodes& l) { EXPECT_EQ(l.ReplaceObject(1, MakeNode("y"))->GetName(), "b"); }, {"a", "y", "c"}, nullptr},
      {"replace with the same name in another case", {"a", "b"}, [](Nodes& l) { l.ReplaceObject(1, MakeNode("B")); },
       {"a", "B"}, nullptr},
      {"replace with a name held elsewhere", {"a", "b"}, [](Nodes& l) { l.ReplaceObject(1, MakeNode("A")); },
       {"a", "b"}, "Duplicate object: '{name}' at line {line} in file {file}"},
      {"swap first and last", {"a", "b", "c"},
       [](Nodes& l) { l.SwapObjects(l.GetObjectByPos(0), l.GetObjectByPos(2)); }, {"c", "b", "a"}, nullptr},
      {"swap with itself", {"a", "b"}, [](Nodes& l) { l.SwapObjects(l.GetObjectByPos(0), l.GetObjectByPos(0)); },
       {"a", "b"}, nullptr},
      {"swap with an object not in the list", {"a", "b"},
       [](Nodes& l) { l.SwapObjects(l.GetObjectByPos(0), MakeNode("b")); }, {"a", "b"}, "can't find named object"},
      {"rename after SetName", {"a", "old", "c"},
       [](Nodes& l) {
         l.GetObjectByPos(1)->SetName("new");
         l.RenameObject("old", "new");
       },
       {"a", "new", "c"}, nullptr},
      {"rename to another case of the same name", {"a", "old"},
       [](Nodes& l) {
         l.GetObjectByPos(1)->SetName("OLD");
         l.RenameObject("old", "OLD");
       },
       {"a", "OLD"}, nullptr},
      {"rename without SetName", {"a", "old"}, [](Nodes& l) { l.RenameObject("old", "new"); }, {"a", "old"},
       "object does not carry the new name"},
      {"rename onto a name held elsewhere", {"a", "old"},
       [](Nodes& l) {
         l.GetObjectByPos(1)->SetName("A");
         l.RenameObject("old", "A");
       },
       {"a", "A"}, "Duplicate object: '{name}' at line {line} in file {file}"},
      {"rename an unknown name", {"a"}, [](Nodes& l) { l.RenameObject("z", "y"); }, {"a"}, "can't find named object"},
      {"remove all", {"a", "b"}, [](Nodes& l) { l.RemoveAllObjects(); }, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Nodes list = ListOf(c.start);
    if (c.failure) {
      EXPECT_THAT(Texts(Thrown([&] { c.act(list); })), ElementsAre(c.failure));
    } else {
      c.act(list);
    }
    EXPECT_EQ(Names(list), c.expected);
    if (std::string(c.what) == "rename onto a name held elsewhere") {
      // The refused item was renamed by its owner, but the index still has it
      // under its old name.
      EXPECT_EQ(list.GetObjectPosByName("old"), 1u);
      EXPECT_EQ(list.GetObjectPosByName("a"), 0u);
    } else {
      ExpectIndexInStep(list);
    }
    unsigned int ignored = 0;
    EXPECT_EQ(list.FindObjectPosByName("zz", ignored), false);
  }
}

TEST(XmlNamedObjectsList, DuplicateNamesTheNewItemAndItsPlace) {
  Nodes list = ListOf({"Alpha"});
  auto e = Thrown([&] { list.AddObject(MakeNode("ALPHA", "f.xml", 7)); });
  EXPECT_EQ(ValueOf(e, 0, "name"), "ALPHA");
  EXPECT_EQ(ValueOf(e, 0, "line"), "7");
  EXPECT_EQ(ValueOf(e, 0, "file"), "f.xml");
  EXPECT_EQ(list.GetSize(), 1u);
  EXPECT_EQ(list.GetObjectPosByName("alpha"), 0u);

  // Read from a document: the element that repeats the name.
  Ptr<Holder> holder(new Holder);
  e = Thrown([&] {
    holder->XmlReadFromBuffer("<holder xmlns='urn:lists'>\n <node Name='x'/>\n <node Name='X'/>\n</holder>", "doc.xml");
  });
  EXPECT_THAT(Texts(e), ElementsAre("Duplicate object: '{name}' at line {line} in file {file}"));
  EXPECT_EQ(ValueOf(e, 0, "name"), "X");
  EXPECT_EQ(ValueOf(e, 0, "line"), "3");
  EXPECT_EQ(ValueOf(e, 0, "file"), "doc.xml");
  EXPECT_THAT(Names(holder->m_nodes), ElementsAre("x"));  // the first stays
}

TEST(XmlNamedObjectsList, LookupsByName) {
  Nodes list = ListOf({"b", "a", "c"});
  unsigned int at = 42;
  EXPECT_FALSE(list.FindObjectPosByName("d", at));
  EXPECT_EQ(at, 42u);
  EXPECT_TRUE(list.FindObjectPosByNameCaseInsensitive("A", at));
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(list.FindObjectByName("C").Get(), list.GetObjectByPos(2).Get());
  EXPECT_EQ(list.FindObjectByName("d").Get(), nullptr);
  EXPECT_EQ(list.GetObjectByName("B").Get(), list.GetObjectByPos(0).Get());
  auto e = Thrown([&] { list.GetObjectByName("d"); });
  EXPECT_THAT(Texts(e), ElementsAre("can't find named object"));
  EXPECT_EQ(ValueOf(e, 0, "name"), "d");
  e = Thrown([&] { list.GetObjectPosByName("d"); });
  EXPECT_EQ(ValueOf(e, 0, "name"), "d");
  e = Thrown([&] { list.GetObjectByPos(3); });
  EXPECT_THAT(Texts(e), ElementsAre("index out of range"));
  EXPECT_EQ(ValueOf(e, 0, "index"), "3");
}

TEST(XmlNamedObjectsList, ExactNamesKeepEveryCaseApart) {
  ExactNodes list;
  list.AddObject(Ptr<ExactNode>(new ExactNode("a", nullptr)));
  list.AddObject(Ptr<ExactNode>(new ExactNode("A", nullptr)));
  EXPECT_THAT(Names(list), ElementsAre("a", "A"));
  EXPECT_EQ(list.GetObjectPosByName("A"), 1u);
  EXPECT_EQ(list.GetObjectPosByName("a"), 0u);
  unsigned int at = 0;
  EXPECT_TRUE(list.FindObjectPosByNameCaseInsensitive("a", at));
  EXPECT_EQ(at, 1u);  // "A" comes first in byte order
  EXPECT_THAT(Texts(Thrown([&] { list.AddObject(Ptr<ExactNode>(new ExactNode("a", nullptr))); })),
              ElementsAre("Duplicate object: '{name}' at line {line} in file {file}"));
  list.RemoveObjectByName("a");
  EXPECT_THAT(Names(list), ElementsAre("A"));
  EXPECT_EQ(list.GetObjectPosByName("A"), 0u);
}

TEST(XmlNamedObjectsList, CopiesShareItemsButNotTheIndex) {
  Nodes list = ListOf({"a", "b"});
  Nodes copy(list);
  EXPECT_EQ(list.Compare(copy), 0);
  copy.RemoveObject(0);
  EXPECT_EQ(list.GetObjectPosByName("b"), 1u);
  EXPECT_EQ(copy.GetObjectPosByName("b"), 0u);
  EXPECT_EQ(copy.GetObjectByPos(0).Get(), list.GetObjectByPos(1).Get());
  Nodes assigned;
  assigned = list;
  EXPECT_EQ(assigned.Compare(list), 0);
  EXPECT_EQ(assigned.GetObjectPosByName("B"), 1u);
}

TEST(XmlPtrObjectsList, CompareByLengthThenAddresses) {
  Ptr<Leaf> a(new Leaf(nullptr)), b(new Leaf(nullptr));
  Ptr<Leaf> low = a.Get() < b.Get() ? a : b;
  Ptr<Leaf> high = a.Get() < b.Get() ? b : a;
  Leaves one, two, lowFirst, highFirst;
  one.AddObject(a);
  two.AddObject(a);
  two.AddObject(b);
  lowFirst.AddObject(low);
  highFirst.AddObject(high);
  EXPECT_EQ(one.Compare(two), 1);
  EXPECT_EQ(two.Compare(one), -1);
  EXPECT_EQ(two.Compare(Leaves(two)), 0);
  EXPECT_EQ(lowFirst.Compare(highFirst), 1);
  EXPECT_EQ(highFirst.Compare(lowFirst), -1);

  EXPECT_EQ(two.ReplaceObject(0, b).Get(), a.Get());
  EXPECT_EQ(two.GetObjectByPos(0).Get(), b.Get());
  EXPECT_THAT(Texts(Thrown([&] { two.ReplaceObject(2, a); })), ElementsAre("index out of range"));
  two.InsertObject(0, a);
  EXPECT_EQ(two.GetSize(), 3u);
  two.RemoveObject(2);
  EXPECT_EQ(two.GetObjectByPos(1).Get(), b.Get());
}

TEST(XmlObjectsLists, ReadingAndWritingADocument) {
  const std::string text =
      "<holder xmlns='urn:lists' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:l='urn:lists'>"
      "<leaves><leaf/><leaf></leaf></leaves>"
      "<shapes><shape xsi:type='l:Square' Name='s'/><shape xsi:type='l:Triangle' Name='t'/></shapes>"
      "<node Name='n1'/><node Name='n2'>text</node>"
      "</holder>";
  Ptr<Holder> holder(new Holder);
  holder->XmlReadFromBuffer(text, "doc.xml");
  EXPECT_EQ(holder->m_leaves.GetSize(), 2u);
  EXPECT_EQ(holder->m_leaves.GetObjectByPos(1)->GetParent(), holder.Get());
  ASSERT_EQ(holder->m_shapes.GetSize(), 2u);
  EXPECT_EQ(holder->m_shapes.GetObjectByName("S")->Corners(), 4);
  EXPECT_EQ(holder->m_shapes.GetObjectByName("t")->Corners(), 3);
  EXPECT_EQ(holder->m_shapes.GetObjectByPos(0)->GetParent(), holder.Get());
  EXPECT_THAT(Names(holder->m_nodes), ElementsAre("n1", "n2"));
  EXPECT_EQ(holder->m_nodes.GetObjectByPos(1)->GetParent(), holder.Get());

  const std::string written = holder->XmlWriteToBuffer(false, "out");
  EXPECT_EQ(written,
            "<holder xmlns=\"urn:lists\"><leaves><leaf/><leaf/></leaves><shapes><shape Name=\"s\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"Square\"/><shape Name=\"t\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"Triangle\"/></shapes>"
            "<node Name=\"n1\"/><node Name=\"n2\"/></holder>");
  Ptr<Holder> again(new Holder);
  again->XmlReadFromBuffer(written, "out");
  EXPECT_EQ(again->m_shapes.GetObjectByName("t")->Corners(), 3);

  // Empty wrapper elements, in either form, leave the lists as they are.
  for (const char* empty : {"<holder xmlns='urn:lists'><leaves/><shapes></shapes></holder>", "<holder xmlns='urn:lists'/>"}) {
    Ptr<Holder> h(new Holder);
    h->XmlReadFromBuffer(empty, "e");
    EXPECT_EQ(h->m_leaves.GetSize() + h->m_shapes.GetSize() + h->m_nodes.GetSize(), 0u) << empty;
  }
}

TEST(XmlObjectsLists, WrappedReadLeavesTheReaderOnTheNextElement) {
  std::istringstream in("<r xmlns='urn:lists'><leaves/><after/></r>");
  XmlReaderContext context(true);
  context.Open(in, "r");
  context.FindNextElement();  // <r>
  context.FindNextElement();  // <leaves/>
  Leaves leaves;
  leaves.AddObject(Ptr<Leaf>(new Leaf(nullptr)));
  leaves.XmlRead(context, nullptr, XmlQName("leaves", kNs, ""));
  EXPECT_EQ(leaves.GetSize(), 1u);  // reading appends; nothing was there
  EXPECT_TRUE(context.IsStartElement(XmlQName("after", kNs, "")));
}

TEST(XmlObjectsLists, ReadFailuresComeFromTheTraitsInTheirOrder) {
  struct Case {
    const char* document;
    const char* failure;
  };
  const Case cases[] = {
      // The type is read before the name.
      {"<holder xmlns='urn:lists'><shapes><shape/></shapes></holder>", "can't get xsi:type"},
      {"<holder xmlns='urn:lists' xmlns:l='urn:lists' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
       "<shapes><shape xsi:type='l:Square'/></shapes></holder>",
       "can't read required attribute"},
      {"<holder xmlns='urn:lists' xmlns:l='urn:lists' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
       "<shapes><shape xsi:type='l:Circle' Name='c'/></shapes></holder>",
       "can't create object with given xsi type"},
      {"<holder xmlns='urn:lists'><leaves><leaf/><node Name='x'/></leaves></holder>",
       "expected start element is not found"},
      // The unwrapped list takes every element up to the end of its owner.
      {"<holder xmlns='urn:lists'><node Name='x'/><leaves/></holder>", "expected start element is not found"},
      {"<holder xmlns='urn:lists'><node/></holder>", "can't read required attribute"},
  };
  for (const Case& c : cases) {
    Ptr<Holder> holder(new Holder);
    EXPECT_THAT(Texts(Thrown([&] { holder->XmlReadFromBuffer(c.document, "d"); })), ElementsAre(c.failure))
        << c.document;
  }
}

TEST(XmlObjectsLists, ElementNamesSelectTheClass) {
  std::istringstream in("<r xmlns='urn:lists'><p/><q>x</q></r>");
  XmlReaderContext context(true);
  context.Open(in, "r");
  context.FindNextElement();
  Anythings list;
  list.XmlRead(context, nullptr, XmlQName("r", kNs, ""));
  ASSERT_EQ(list.GetSize(), 2u);
  EXPECT_EQ(list.GetObjectByPos(0)->GetXmlElementName(), XmlQName("p", kNs, ""));
  EXPECT_EQ(list.GetObjectByPos(1)->GetXmlElementName(), XmlQName("q", kNs, ""));
  EXPECT_TRUE(context.IsEOF());
}

}  // namespace
