// The window deleter, its condition and its index query: the validity rules
// with their named values, the window found by name, an index query into a
// window that stands after the deleter, and failed resolutions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_window_control/cpx_primitive_window_control.h"
#include "qz_xml_parser/cpx_primitives/window_test_util.h"

namespace {

using namespace qz_window_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using qz_primitive_test::Chain;
using Deleter = qz::CpxPrimitive_WindowDeleter<qz::CpxWindowControlPrimitiveTypes_Basic>;
using DeleterCondition = qz::CpxExpressionContext_DeleterCondition<qz::CpxWindowControlPrimitiveTypes_Basic>;
using DeleterQuery = qz::CpxWindowIndexQuery_Deleter<qz::CpxWindowControlPrimitiveTypes_Basic>;

// The window W over L with the indexes BySymbol and BySize.
std::string WindowW() {
  return WindowXml("W", "L",
                   IntervalXml("DynamicView") + "<Indexes>" + IndexXml("BySymbol", KeyXml("L", "Symbol")) +
                       IndexXml("BySize", KeyXml("L", "Size")) + "</Indexes>");
}

std::string DeleterXml(const std::string& name, const std::string& reference, const std::string& slots,
                       const std::string& content = "") {
  return "<Primitive Name=\"" + name + "\" xsi:type=\"WindowDeleterPrimitiveType\" WindowRef=\"" + reference + "\">" +
         slots + content + "</Primitive>";
}

const char kOneInput[] = "<InputSlots><Slot Name=\"i\" TupleDescriptorRef=\"L\"/></InputSlots>";

std::string Condition(const std::string& index) {
  return "<ExpressionContext Name=\"c\"><IndexQuery IndexRef=\"" + index + "\">" + KeyXml("L", "Symbol") +
         "</IndexQuery></ExpressionContext>";
}

TEST(DeleterValidity, ReportsTheFirstFailingRuleWithTheWholeChain) {
  const std::string last = "2202 Window Primitive 'ws1/P/Q/D' is not valid.";
  const std::string noop = "<Primitive Name=\"N\" xsi:type=\"NoopPrimitiveType\">" + SameSlots("L") + "</Primitive>";
  struct Row {
    const char* what;
    std::string primitives;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::vector<Row> rows = {
      {"two inputs",
       WindowW() + DeleterXml("D", "W",
                              "<InputSlots><Slot Name=\"a\" TupleDescriptorRef=\"L\"/><Slot Name=\"b\" "
                              "TupleDescriptorRef=\"L\"/></InputSlots>"),
       {"2207 Primitive 'ws1/P/Q/D' has incorrect number of input tuples (expected: 1, actual: 2).", last},
       {{"ExpectedNumber", "1"}, {"ActualNumber", "2"}}},
      {"two outputs", WindowW() + DeleterXml("D", "W",
                                                   std::string(kOneInput) +
                                                       "<OutputSlots><Slot Name=\"o\" TupleDescriptorRef=\"L\"/>"
                                                       "<Slot Name=\"p\" TupleDescriptorRef=\"L\"/></OutputSlots>"),
       {"2208 Incorrect number primitive's output tuples (expected: <=1, actual: 2).", last},
       {{"ExpectedNumber", "<=1"}, {"ActualNumber", "2"}, {"PrimitiveName", "<missing>"}}},
      {"a reference to a no-op", noop + DeleterXml("D", "n", kOneInput),
       {"2202 Window Reference 'n' is not valid.", last},
       {{"ObjectType", "Window Reference"}, {"ObjectName", "n"}}},
      {"a reference to no primitive", WindowW() + DeleterXml("D", "V", kOneInput),
       {"2202 Window Reference 'V' is not valid.", last},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Plan plan(row.primitives);
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.Get<Deleter>("D")->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(DeleterValidity, FindsItsWindowByNameInAnyCase) {
  Plan plan(WindowW() + DeleterXml("D", "w", kOneInput, Condition("BYSYMBOL")) +
            DeleterXml("E", "W", SameSlots("L")));
  Deleter* d = plan.Get<Deleter>("D");
  EXPECT_EQ(d->GetWindow().Get(), plan.Get<Window>("W"));
  EXPECT_EQ(qz_test::FailureOf([&] { d->EnsureValid(); }), "no failure");
  EXPECT_EQ(qz_test::FailureOf([&] { plan.Get<Deleter>("E")->EnsureValid(); }), "no failure");
  PtrView<DeleterQuery> query = d->GetConditionExpression()->GetIndexQuery();
  EXPECT_EQ(query->GetIndexRef(), "BYSYMBOL");
  EXPECT_EQ(query->GetIndex().Get(), plan.Get<Window>("W")->FindWindowIndex("BySymbol").Get());
  EXPECT_NE(plan.Plain().find("IndexRef=\"BYSYMBOL\""), std::string::npos);
  EXPECT_EQ(d->GetConditionExpression()->GetConstInputTupleDescriptors().GetSize(), 1u);

  std::string label;
  std::string attributes;
  d->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "D");
  EXPECT_EQ(attributes, "shape=ellipse");
  EXPECT_EQ(Deleter::GetWindowType().GetLocalName(), "WindowDeleterPrimitiveType");
  Ptr<Primitive> copy(new Deleter(*d));
  EXPECT_EQ(dynamic_cast<Deleter*>(copy.Get())->GetConditionExpression().Get(), d->GetConditionExpression().Get());
}

// An index query is resolved while the deleter is read, before the primitives
// after it exist: a plan whose window comes later would not read back, so
// the check and the writer refuse it.
TEST(DeleterValidity, AnIndexQueryIntoALaterWindowIsRefused) {
  Plan plan(WindowW() + DeleterXml("D", "W", kOneInput, Condition("BySymbol")));
  Deleter* d = plan.Get<Deleter>("D");
  auto& primitives = plan.Qp()->GetPrimitives();
  Ptr<Primitive> window = primitives.GetObjectByPos(0);
  primitives.RemoveObject(0);
  primitives.AddObject(window);
  const std::vector<std::string> expected = {"2202 Window Reference 'W' is not valid.",
                                             "2202 Window Primitive 'ws1/P/Q/D' is not valid."};
  EXPECT_EQ(Chain(qz_test::Thrown([&] { d->EnsureValid(); })), expected);
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.Plain(); })).front(), expected.front());
  // Without the query the order does not matter.
  d->GetConditionExpression()->SetIndexQuery(PtrView<DeleterQuery>());
  EXPECT_EQ(qz_test::FailureOf([&] { d->EnsureValid(); }), "no failure");
}

TEST(DeleterQueries, AFailedResolutionChangesNothing) {
  Plan plan(WindowW() + DeleterXml("D", "W", kOneInput, Condition("BySymbol")));
  Deleter* d = plan.Get<Deleter>("D");
  PtrView<DeleterQuery> query = d->GetConditionExpression()->GetIndexQuery();
  PtrView<Index> index = query->GetIndex();

  const qz::ExceptionType unknown = qz_test::Thrown([&] { query->SetIndex("Nope"); });
  EXPECT_EQ(qz_test::FirstText(unknown), "index is not found");
  EXPECT_EQ(qz_test::FirstValue(unknown, "primitive"), "ws1/P/Q/D");
  EXPECT_EQ(qz_test::FirstValue(unknown, "window_name"), "W");
  EXPECT_EQ(qz_test::FirstValue(unknown, "index_name"), "Nope");

  d->SetWindowRef("N");
  EXPECT_EQ(Chain(qz_test::Thrown([&] { query->SetIndex("BySize"); })),
            (std::vector<std::string>{"2202 Window Reference 'N' is not valid."}));
  EXPECT_EQ(query->GetIndexRef(), "BySymbol");
  EXPECT_EQ(query->GetIndex().Get(), index.Get());
  d->SetWindowRef("w");
  query->SetIndex("bysize");
  EXPECT_EQ(query->GetIndex().Get(), plan.Get<Window>("W")->FindWindowIndex("BySize").Get());

  // Reading resolves the reference again: an index that left its window is
  // not written.
  plan.Get<Window>("W")->GetIndexes().RemoveObject(1);
  const qz::ExceptionType dropped = qz_test::Thrown([&] { plan.Plain(); });
  EXPECT_EQ(qz_test::FirstText(dropped), "index is not found");
  EXPECT_EQ(qz_test::FirstValue(dropped, "index_name"), "bysize");

  Ptr<DeleterQuery> orphan(new DeleterQuery(nullptr));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->SetIndex("BySize"); })), "parent object is not set");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->XmlWriteToBuffer(false, "q.xml"); })),
            "can't write required attribute");
}

TEST(DeleterConditions, NeedTheirDeleter) {
  Ptr<DeleterCondition> unowned(new DeleterCondition("c", nullptr));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { unowned->GetWindowDeleter(); })),
            (std::vector<std::string>{"2203 Deleter is not specified."}));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { unowned->EnsureValid(); })),
            (std::vector<std::string>{"2203 WindowDeleter is not specified.",
                                      "2202 Deleter Expression Context 'c' is not valid."}));
  Ptr<Primitive> deleter = Primitive::CreateFromFactory("D", qz::Alias<QueryProcessor>(), Deleter::GetWindowType());
  Deleter* d = dynamic_cast<Deleter*>(deleter.Get());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->GetWindow());
  EXPECT_FALSE(d->GetConditionExpression());
  d->SetWindowRef("W");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { d->GetWindow(); })), "parent object is not set");
  Ptr<DeleterCondition> owned(new DeleterCondition("c", d));
  EXPECT_EQ(owned->GetWindowDeleter().Get(), d);
  deleter = Ptr<Primitive>();
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { owned->GetWindowDeleter(); })), "{ObjectType} is not specified.");
}

}  // namespace
