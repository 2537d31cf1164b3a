#include "qz_system/qz_xml_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_log_message.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/xml_test_util.h"
#include "common/qz_test_util.h"

namespace {

using qz::XmlQName;
using qz::XmlReaderContext;
using qz::XmlWriterContext;
using qz_test::Thrown;
using qz_xml_test::Texts;
using qz_xml_test::ValueOf;
using testing::ElementsAre;

const char* const kNs = "urn:test";

// Keeps the default content: empty or text only.
class Leaf : public qz::XmlPtrObject {
 public:
  Leaf() = default;
  explicit Leaf(std::string value) : m_value(std::move(value)) {}
  XmlQName GetXmlElementName() const override { return XmlQName("leaf", kNs, "t"); }
  const std::string& Value() const { return m_value; }

 protected:
  void DoReadAttributes(XmlReaderContext& context) override { m_value = context.ReadAttribute(XmlQName("v", "", ""), ""); }
  void DoWriteAttributes(XmlWriterContext& context) const override {
    context.WriteOptionalAttribute(XmlQName("v", "", ""), m_value);
    if (context.HasOption("TupleFormatExtended")) context.WriteAttribute(XmlQName("extended", "", ""), "yes");
  }

 private:
  std::string m_value;
};

// Children of its own: leaves and nested nodes.
class Node : public qz::XmlPtrObject {
 public:
  XmlQName GetXmlElementName() const override { return XmlQName("node", kNs, "t"); }
  std::vector<qz::Ptr<Leaf>> m_leaves;
  std::vector<qz::Ptr<Node>> m_nodes;

 protected:
  void DoReadContent(XmlReaderContext& context) override {
    XmlObject::DoReadContent(context);
    for (;;) {
      if (context.IsStartElement(Leaf().GetXmlElementName())) {
        qz::Ptr<Leaf> leaf(new Leaf);
        leaf->XmlRead(context);
        m_leaves.push_back(leaf);
      } else if (context.IsStartElement(GetXmlElementName())) {
        qz::Ptr<Node> node(new Node);
        node->XmlRead(context);
        m_nodes.push_back(node);
      } else {
        return;
      }
    }
  }
  void DoWriteContent(XmlWriterContext& context) const override {
    for (const auto& leaf : m_leaves) leaf->XmlWrite(context);
    for (const auto& node : m_nodes) node->XmlWrite(context);
  }
};

TEST(XmlObject, DefaultContentAcceptsEmptyOrTextOnly) {
  for (const char* text : {"<t:leaf xmlns:t='urn:test' v='1'/>", "<leaf xmlns='urn:test' v='2'></leaf>",
                           "<leaf xmlns='urn:test' v='3'>some <!--x--> text</leaf>"}) {
    qz::Ptr<Leaf> leaf(new Leaf);
    leaf->XmlReadFromBuffer(text, "mem");
    EXPECT_FALSE(leaf->Value().empty()) << text;
  }
  qz::Ptr<Leaf> leaf(new Leaf);
  auto e = Thrown([&] { leaf->XmlReadFromBuffer("<leaf xmlns='urn:test'>x<child/></leaf>", "mem"); });
  EXPECT_THAT(Texts(e), ElementsAre("expected end element is not found"));
  EXPECT_EQ(ValueOf(e, 0, "observed_local_name"), "child");
  EXPECT_EQ(ValueOf(e, 0, "file"), "mem");
}

TEST(XmlObject, WholeDocumentsFromFilesStreamsAndText) {
  qz_xml_test::TempFolder folder;
  const std::string file = folder / "node.xml";
  qz_xml_test::WriteFile(file,
                         "<?xml version='1.0'?>\n<!--before--><node xmlns='urn:test'>\n  <leaf v='a'/>\n"
                         "  <node><leaf v='b'>text</leaf></node>\n</node>\n<!--after-->\n<?pi after?>\n");
  qz::Ptr<Node> node(new Node);
  node->XmlReadFromFile(file);
  ASSERT_EQ(node->m_leaves.size(), 1u);
  EXPECT_EQ(node->m_leaves[0]->Value(), "a");
  ASSERT_EQ(node->m_nodes.size(), 1u);
  EXPECT_EQ(node->m_nodes[0]->m_leaves[0]->Value(), "b");

  std::istringstream stream(qz_xml_test::ReadFile(file));
  qz::Ptr<Node> fromStream(new Node);
  fromStream->XmlReadFromStream(stream, "stream");
  EXPECT_EQ(fromStream->m_nodes.size(), 1u);

  auto e = Thrown([&] { qz::Ptr<Leaf>(new Leaf)->XmlReadFromFile(file); });
  EXPECT_THAT(Texts(e), ElementsAre("expected start element is not found"));
  EXPECT_EQ(ValueOf(e, 0, "observed_local_name"), "node");
  EXPECT_EQ(ValueOf(e, 0, "file"), file);

  e = Thrown([&] { qz::Ptr<Leaf>(new Leaf)->XmlReadFromBuffer("<leaf xmlns='urn:test'/><leaf xmlns='urn:test'/>", "two"); });
  EXPECT_THAT(Texts(e), ElementsAre("can't read from xmlReader"));  // a second root is malformed

  e = Thrown([&] { qz::Ptr<Leaf>(new Leaf)->XmlReadFromFile(folder / "missing.xml"); });
  EXPECT_THAT(Texts(e), ElementsAre("File '{Filename}' does not exist"));
}

TEST(XmlObject, WritingWithAndWithoutIndentation) {
  qz::Ptr<Node> node(new Node);
  node->m_leaves.emplace_back(new Leaf("a"));
  node->m_nodes.emplace_back(new Node);
  node->m_nodes[0]->m_leaves.emplace_back(new Leaf("b"));

  EXPECT_EQ(node->XmlWriteToBuffer(false, "plain"),
            "<t:node xmlns:t=\"urn:test\"><t:leaf v=\"a\"/><t:node><t:leaf v=\"b\"/></t:node></t:node>");
  EXPECT_EQ(node->XmlWriteToBuffer(true, "indented"),
            "<t:node xmlns:t=\"urn:test\">\n <t:leaf v=\"a\"/>\n <t:node>\n  <t:leaf v=\"b\"/>\n </t:node>\n"
            "</t:node>\n");
  EXPECT_EQ(node->XmlWriteToBuffer(0u, "extended", true),
            "<t:node xmlns:t=\"urn:test\"><t:leaf v=\"a\" extended=\"yes\"/><t:node><t:leaf v=\"b\" extended=\"yes\"/>"
            "</t:node></t:node>");

  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  buffer.Append(reinterpret_cast<const unsigned char*>("x"), 1);
  node->m_leaves[0]->XmlWriteToBuffer(buffer, 0, "buffer", false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData())), "x<t:leaf xmlns:t=\"urn:test\" v=\"a\"/>");

  std::ostringstream stream;
  node->XmlWriteToStream(stream, true, "stream");
  EXPECT_EQ(stream.str(), node->XmlWriteToBuffer(true, "indented"));

  // What is written reads back.
  qz_xml_test::TempFolder folder;
  const std::string file = folder / "out.xml";
  node->XmlWriteToFile(file, true);
  qz::Ptr<Node> back(new Node);
  back->XmlReadFromFile(file);
  ASSERT_EQ(back->m_nodes.size(), 1u);
  EXPECT_EQ(back->m_nodes[0]->m_leaves[0]->Value(), "b");
  if (qz_xml_test::HaveTool("xmllint")) {
    EXPECT_TRUE(qz_xml_test::WellFormed(node->XmlWriteToBuffer(true, "x"), folder));
  }
}

// Hook exceptions pass through unchanged; the context is released.
TEST(XmlObject, HookFailuresPassThrough) {
  struct Failing : public Leaf {
   protected:
    void DoReadAttributes(XmlReaderContext& context) override {
      context.ReadRequiredAttribute(XmlQName("required", "", ""));
    }
    void DoWriteContent(XmlWriterContext&) const override { throw qz::ExceptionType("hook"); }
  };
  qz::Ptr<Failing> failing(new Failing);
  auto e = Thrown([&] { failing->XmlReadFromBuffer("<leaf xmlns='urn:test'/>", "mem"); });
  EXPECT_THAT(Texts(e), ElementsAre("can't read required attribute"));
  e = Thrown([&] { failing->XmlWriteToBuffer(false, "mem"); });
  EXPECT_EQ(e.GetMessageW(), "hook");
}

TEST(XmlObject, CountedObjects) {
  qz::Ptr<Leaf> first(new Leaf("v"));
  EXPECT_TRUE(first->IsRefCountOne());
  qz::Ptr<Leaf> second = first;
  EXPECT_FALSE(first->IsRefCountOne());
  qz::Ptr<Leaf> copy(new Leaf(*first));  // a copy starts with no owners of its own
  EXPECT_TRUE(copy->IsRefCountOne());
  EXPECT_EQ(copy->Value(), "v");
  EXPECT_EQ(std::string(qz::XmlObject::msg_expected_end_element_not_found), "expected end element is not found");
  EXPECT_EQ(std::string(qz::XmlObject::msg_cant_read_required_attribute), "can't read required attribute");
}

// ---- Simple child elements in any order

// <record> holding A (required) and B (optional) in any order, inside <doc>
// and followed by <C/>; what follows the run is left for the caller.
struct RecordRun {
  std::string a = "-", b = "-";
  std::vector<std::string> logged;
  std::string after;  // where the reader stands when the run is over

  explicit RecordRun(const std::string& children, const char* stop = "record") {
    const std::string text = "<doc xmlns='urn:test'><record>" + children + "</record><C/></doc>";
    qz::LogMessagesCollector collector(qz::LogMessageLevel::Error);
    XmlReaderContext context(text.data(), static_cast<unsigned int>(text.size()));
    context.FindNextElement();  // doc
    context.FindNextElement();  // record
    context.FindNextElement();  // into the record, as XmlObject::DoReadContent does
    qz::XmlElementItems items;
    items[XmlQName("A", kNs, "")] = qz::XmlElementItem(true, &a);
    items[XmlQName("B", kNs, "")] = qz::XmlElementItem(false, &b);
    qz::LoadXmlElementsInRandomOrder(context, items).LoadXmlElements(XmlQName(stop, kNs, ""));
    logged = Texts(collector);
    after = (context.IsEndElement() && !context.IsStartElement() ? "/" : "") + context.GetQName().GetLocalName();
  }
};

const char* const kRequired = "Required tag \"{elt}\" is NOT present! File: \"{file}\". Before line {line}.";
const char* const kBecause = "Because of the above errors, this element will not be processed";
const char* const kUnknown1 = "Unknown tag \"{elt}\" in file {file}, line {line}";
const char* const kUnknown2 = "Unknown Start Tag: \"{tag}\",File:{file}, line {line}";
const char* const kDuplicate = "Duplicate tag \"{elt}\" found. File:{file}, line {line}";

TEST(LoadXmlElementsInRandomOrder, AnyOrder) {
  RecordRun run("<B>b</B><A>a<x>y</x></A>");
  EXPECT_EQ(run.a, "ay");
  EXPECT_EQ(run.b, "b");
  EXPECT_TRUE(run.logged.empty());
  EXPECT_EQ(run.after, "/record");
}

TEST(LoadXmlElementsInRandomOrder, MissingRequiredElementIsLogged) {
  RecordRun run("<B>b</B>");
  EXPECT_EQ(run.b, "b");
  EXPECT_EQ(run.a, "-");
  EXPECT_THAT(run.logged, ElementsAre(kRequired, kBecause));
  EXPECT_EQ(run.after, "/record");
}

TEST(LoadXmlElementsInRandomOrder, UnknownAndDuplicateElements) {
  {
    RecordRun run("<U/><A>a</A><B/>");  // an unknown empty element is skipped
    EXPECT_EQ(run.a, "a");
    EXPECT_EQ(run.b, "");
    EXPECT_THAT(run.logged, ElementsAre(kUnknown1, kUnknown2, kBecause));
    EXPECT_EQ(run.after, "/record");
  }
  {
    RecordRun run("<A>a</A><U>text</U><B>b</B>");  // unknown with content ends the run on its end tag
    EXPECT_EQ(run.b, "-");
    EXPECT_THAT(run.logged, ElementsAre(kUnknown1, kUnknown2, kBecause));
    EXPECT_EQ(run.after, "/U");
  }
  {
    RecordRun run("<A>a</A><A>second</A>");  // start and end tag of the duplicate
    EXPECT_EQ(run.a, "a");
    EXPECT_THAT(run.logged, ElementsAre(kDuplicate, kDuplicate, kBecause));
  }
  {
    RecordRun run("<A>a</A><A/>");
    EXPECT_THAT(run.logged, ElementsAre(kDuplicate, kBecause));
  }
  {
    RecordRun run("");  // the run stops at once on its own end
    EXPECT_THAT(run.logged, ElementsAre(kRequired, kBecause));
    EXPECT_EQ(run.after, "/record");
  }
  {
    // Stopping at what follows: with no child at all, the parent's end tag is
    // taken for an unknown element and passed.
    RecordRun run("", "C");
    EXPECT_THAT(run.logged, ElementsAre(kUnknown1, kUnknown2, kRequired, kBecause));
    EXPECT_EQ(run.after, "C");
  }
}

}  // namespace
