// The shredder and its XML context: the registry, labels, the validity chain
// from memory, the field reference's resolution (and the descriptor it keeps
// alive), writing without a context, and copies sharing their contexts.
// Round trips and read failures are golden cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_shredder/cpx_primitive_shredder.h"
#include "qz_xml_parser/expression/cpx_tuple_descriptor_basic.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace {

using namespace qz_primitive_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using Types = qz::CpxShredderPrimitiveTypes_Basic;
using Shredder = qz::CpxPrimitive_Shredder<Types>;
using Context = qz::CpxShredderContext<Types>;
using XmlContext = qz::CpxShredderContext_Xml<Types>;

// S1 with the attributes and content after its slots.
std::string ShredderXml(const std::string& attributes, const std::string& slots, const std::string& content) {
  return "<Primitive Name=\"S1\" xsi:type=\"ShredderPrimitiveType\"" + attributes + ">" + slots + content +
         "</Primitive>";
}
std::string ContextXml(const std::string& field, const std::string& xpath) {
  return "<ShredderContext xsi:type=\"XmlShredderContextType\"><FieldRef>" + field + "</FieldRef><XPath>" + xpath +
         "</XPath></ShredderContext><ExpressionContext Name=\"expression_context\"/>";
}

struct OneShredder {
  Ptr<Program> program;
  Shredder* shredder = nullptr;
  explicit OneShredder(const std::string& xml) : program(ReadPlan(ShredderPlanText(xml))) {
    shredder = dynamic_cast<Shredder*>(Qp(program)->GetPrimitive("S1").Get());
    EXPECT_NE(shredder, nullptr);
  }
  std::string Plain() const {
    std::string text;  // outlives the context, which may flush into it when it closes
    qz::XmlWriterContext context;
    context.SetOption("PlainText", "true");
    context.Open(text, "plan.zqx");
    Qp(program)->XmlWrite(context);
    context.Flush();
    context.Close();
    return text;
  }
};

const std::string kSlots = Slots({"In"}, {"Out"});

TEST(ShredderKind, IsMadeByTheRegistriesUnderItsTypes) {
  EXPECT_EQ(Shredder::GetShredderType().GetLocalName(), "ShredderPrimitiveType");
  EXPECT_EQ(Context::GetElementName().GetLocalName(), "ShredderContext");
  EXPECT_EQ(Context::GetFieldRefName().GetLocalName(), "FieldRef");
  EXPECT_EQ(XmlContext::GetXPathName().GetLocalName(), "XPath");
  Ptr<Primitive> made = Primitive::CreateFromFactory("s", qz::Alias<QueryProcessor>(), Shredder::GetShredderType());
  Shredder* shredder = dynamic_cast<Shredder*>(made.Get());
  ASSERT_NE(shredder, nullptr);
  EXPECT_EQ(shredder->GetExpressionContext()->GetName(), "expression_context");
  EXPECT_FALSE(shredder->HasShredderContext());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { shredder->GetShredderContext(); })),
            "shredder context is not set");
  Ptr<Context> context = Context::CreateFromFactory(shredder, XmlContext::GetShredderContextType());
  EXPECT_NE(dynamic_cast<XmlContext*>(context.Get()), nullptr);
  EXPECT_EQ(context->GetXsiType().GetLocalName(), "XmlShredderContextType");
  const qz::ExceptionType e =
      qz_test::Thrown([&] { Context::CreateFromFactory(shredder, qz::CpxElementName("JsonShredderContextType")); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(qz_test::Value(e, "local_name"), "JsonShredderContextType");
  // Built without arguments: no parent; the XML kind carries its own type.
  Ptr<Context> plain(new Context());
  Ptr<XmlContext> xml(new XmlContext());
  EXPECT_FALSE(plain->HasParent());
  EXPECT_TRUE(plain->GetXsiType().GetLocalName().empty());
  EXPECT_FALSE(xml->HasParent());
  EXPECT_EQ(xml->GetXsiType().GetLocalName(), "XmlShredderContextType");
}

TEST(ShredderLabels, ResetAddsALineOfItsOwn) {
  OneShredder plan(ShredderXml(" ProduceNegativeTuples=\"true\"", kSlots, ContextXml("Doc", "/a")));
  std::string label, attributes;
  plan.shredder->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "S1");
  EXPECT_EQ(attributes, "shape=box");
  plan.shredder->SetOutputReset(true);
  plan.shredder->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "S1\\nReset Aggregators");
}

TEST(ShredderValidity, NegativeTupleFlagsWithOutputReset) {
  struct Row {
    bool consume, produce, reset;
    const char* first;  // "" when valid
  };
  const std::string last = "2202 Shredder Primitive 'ws1/P/Q/S1' is not valid.";
  const char* invalid = "2236 The Negative Tuple configuration is invalid.";
  const char* reset = "2237 OutputReset can not be specified when Negative Tuple propogation is enabled.";
  const Row rows[] = {
      {true, false, false, invalid}, {true, false, true, invalid}, {true, true, true, reset},
      {true, true, false, ""},       {false, false, true, invalid}, {false, false, false, ""},
      {false, true, true, ""},       {false, true, false, ""},
  };
  OneShredder plan(ShredderXml("", kSlots, ContextXml("Doc", "/a")));
  for (const Row& row : rows) {
    SCOPED_TRACE((std::string{row.consume ? '1' : '0', row.produce ? '1' : '0', row.reset ? '1' : '0'}));
    plan.shredder->SetConsumeNegativeTuples(row.consume);
    plan.shredder->SetProduceNegativeTuples(row.produce);
    plan.shredder->SetOutputReset(row.reset);
    if (*row.first == '\0') {
      EXPECT_EQ(qz_test::FailureOf([&] { plan.shredder->EnsureValid(); }), "no failure");
    } else {
      EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.shredder->EnsureValid(); })),
                (std::vector<std::string>{row.first, last}));
    }
  }
}

TEST(ShredderValidity, ReportsTheFirstFailingRuleWithTheWholeChain) {
  const std::string last = "2202 Shredder Primitive 'ws1/P/Q/S1' is not valid.";
  OneShredder twoInputs(ShredderXml("", Slots({"In", "In"}, {"Out"}), ContextXml("Doc", "/a")));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { twoInputs.shredder->EnsureValid(); })),
            (std::vector<std::string>{
                "2207 Primitive 'ws1/P/Q/S1' has incorrect number of input tuples (expected: 1, actual: 2).", last}));
  // The getter gives the same message alone.
  EXPECT_EQ(Chain(qz_test::Thrown([&] { twoInputs.shredder->GetInputTupleDescriptor(); })),
            (std::vector<std::string>{
                "2207 Primitive 'ws1/P/Q/S1' has incorrect number of input tuples (expected: 1, actual: 2)."}));

  OneShredder plan(ShredderXml("", kSlots, ContextXml("Doc", "/a")));
  plan.shredder->SetShredderContext(PtrView<Context>());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.shredder->EnsureValid(); })),
            (std::vector<std::string>{"2203 Shredder Context is not specified.", last}));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.Plain(); })), "shredder context is not set");

  // A context made in memory and never given a field.
  Ptr<Context> empty(new XmlContext(plan.shredder, XmlContext::GetShredderContextType()));
  plan.shredder->SetShredderContext(empty);
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.shredder->EnsureValid(); })),
            (std::vector<std::string>{"2201 Shredder Context is not valid.", last}));
}

TEST(ShredderContexts, AFieldRefThatFailsKeepsItsNameAndResolvesNothing) {
  OneShredder plan(ShredderXml("", kSlots, ContextXml("Doc", "/a")));
  PtrView<Context> context = plan.shredder->GetShredderContext();
  EXPECT_EQ(context->GetTupleFieldPos(), 1u);
  EXPECT_EQ(context->GetTupleField()->GetName(), "Doc");
  const qz::ExceptionType e = qz_test::Thrown([&] { context->SetFieldRef("Body"); });
  EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  EXPECT_EQ(qz_test::Value(e, "name"), "Body");
  EXPECT_EQ(context->GetFieldRef(), "Body");
  EXPECT_EQ(context->GetTupleField().Get(), nullptr);
  // What cannot be read back is not written.
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.Plain(); })), "can't find named object");

  Ptr<Context> orphan(new XmlContext(qz::Alias<Shredder>(), XmlContext::GetShredderContextType()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->SetFieldRef("Doc"); })), "parent object is not set");
  plan.shredder->GetInputSlots().RemoveAllObjects();
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { context->SetFieldRef("Doc"); })), "index out of range");
}

TEST(ShredderContexts, TheResolvedFieldOutlivesTheSlotsDescriptor) {
  OneShredder plan(ShredderXml("", kSlots, ContextXml("Doc", "/a")));
  PtrView<Context> context = plan.shredder->GetShredderContext();
  // Replace the input slot's descriptor by a fresh copy without the old one
  // held anywhere else but the program's list.
  Ptr<qz::CpxTupleDescriptor_Basic> other(new qz::CpxTupleDescriptor_Basic("Other"));
  plan.shredder->GetInputSlot(0u)->SetSlotTupleDescriptor(other);
  plan.program->GetTupleDescriptors().RemoveAllObjects();
  EXPECT_EQ(context->GetTupleField()->GetName(), "Doc");
  EXPECT_EQ(context->GetTupleField()->GetXsiType().GetLocalName(), "XmlFieldType");
}

TEST(ShredderCopies, ShareTheirContexts) {
  OneShredder plan(ShredderXml(" OutputReset=\"true\" ProduceNegativeTuples=\"true\"", kSlots,
                               ContextXml("Doc", "/a")));
  Ptr<Shredder> copy(new Shredder(*plan.shredder));
  EXPECT_TRUE(copy->GetOutputReset());
  EXPECT_EQ(copy->GetExpressionContext().Get(), plan.shredder->GetExpressionContext().Get());
  dynamic_cast<XmlContext&>(*copy->GetShredderContext()).SetXPath("/b");
  EXPECT_EQ(dynamic_cast<XmlContext&>(*plan.shredder->GetShredderContext()).GetXPath(), "/b");
}

}  // namespace
