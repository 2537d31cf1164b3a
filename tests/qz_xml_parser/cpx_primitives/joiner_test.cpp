// The joiner, its condition contexts and their index queries: the field
// pairing of the check, the placing rules, the named values of the query
// failures, graph labels, the places that are checked rather than assumed,
// and shared contexts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_joiner/cpx_primitive_joiner.h"
#include "qz_xml_parser/cpx_primitives/window_test_util.h"

namespace {

using namespace qz_window_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using qz_primitive_test::Chain;
using Joiner = qz::CpxPrimitive_Joiner<qz::CpxJoinerPrimitiveTypes_Basic>;
using JoinerCondition = qz::CpxExpressionContext_JoinerCondition<qz::CpxJoinerPrimitiveTypes_Basic>;
using JoinerQuery = qz::CpxWindowIndexQuery_Joiner<qz::CpxJoinerPrimitiveTypes_Basic>;

// WL over L with the index BySymbol, WR over R with the index ByKey.
std::string Windows() {
  return WindowXml("WL", "L",
                   IntervalXml("DynamicView") + "<Indexes>" + IndexXml("BySymbol", KeyXml("L", "Symbol")) +
                       "</Indexes>") +
         WindowXml("WR", "R",
                   IntervalXml("DynamicView") + "<Indexes>" + IndexXml("ByKey", KeyXml("R", "Symbol")) + "</Indexes>");
}

// A joiner J; each input is "name:descriptor[:attributes]".
std::string JoinerXml(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                      const std::string& content = "") {
  std::string text = "<Primitive Name=\"J\" xsi:type=\"JoinerPrimitiveType\"><InputSlots>";
  for (const std::string& input : inputs) {
    const size_t colon = input.find(':');
    const size_t second = input.find(':', colon + 1);
    text += "<Slot Name=\"" + input.substr(0, colon) + "\" TupleDescriptorRef=\"" +
            input.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1) + "\" " +
            (second == std::string::npos ? "" : input.substr(second + 1)) + "/>";
  }
  text += "</InputSlots>";
  if (!outputs.empty()) {
    text += "<OutputSlots>";
    for (size_t i = 0; i < outputs.size(); ++i) {
      text += "<Slot Name=\"o" + std::to_string(i) + "\" TupleDescriptorRef=\"" + outputs[i] + "\"/>";
    }
    text += "</OutputSlots>";
  }
  return text + content + "</Primitive>";
}

const char kLeft[] = "Left:L:WindowRef=\"WL\"";
const char kRight[] = "Right:R:WindowRef=\"WR\"";

std::string Contexts(const std::string& contexts) {
  return "<ConditionExpressionContexts>" + contexts + "</ConditionExpressionContexts>";
}
std::string QueryXml(const std::string& slot, const std::string& index, const std::string& key) {
  return "<IndexQuery SlotRef=\"" + slot + "\" IndexRef=\"" + index + "\">" + key + "</IndexQuery>";
}
std::string LeftContext(const std::string& queries) {
  return "<ExpressionContext Name=\"c\" SlotRef=\"Left\"><IndexQueries>" + queries +
         "</IndexQueries></ExpressionContext>";
}

struct OneJoiner : Plan {
  Joiner* joiner;
  explicit OneJoiner(const std::string& joinerXml) : Plan(Windows() + joinerXml), joiner(Get<Joiner>("J")) {}
};

// ---- Validity

TEST(JoinerValidity, ReportsTheFirstFailingRuleWithTheWholeChain) {
  const std::string last = "2202 Joiner Primitive 'ws1/P/Q/J' is not valid.";
  const std::string contextLast = "2202 Joiner Expression Context 'c' is not valid.";
  struct Row {
    const char* what;
    std::string xml;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::vector<Row> rows = {
      {"one input", JoinerXml({kLeft}, {"L"}),
       {"2207 Primitive 'ws1/P/Q/J' has incorrect number of input tuples (expected: 2 or more, actual: 1).", last},
       {{"ExpectedNumber", "2 or more"}, {"ActualNumber", "1"}}},
      {"two outputs", JoinerXml({kLeft, kRight}, {"J5", "J5"}),
       {"2208 Incorrect number primitive's output tuples (expected: 1, actual: 2).", last},
       {{"PrimitiveName", "<missing>"}}},
      {"inputs of 2 and 3 fields, output of 6", JoinerXml({kLeft, kRight}, {"J6"}),
       {"2211 Incorrect number of expression context's output tuples fields (expected: 6, actual: 5).", last},
       {}},
      {"inputs of 2 and 3 fields, output of 2", JoinerXml({kLeft, kRight}, {"L"}),
       {"2211 Incorrect number of expression context's output tuples fields (expected: 2, actual: 1).", last},
       {}},
      {"a field of another type", JoinerXml({kLeft, kRight}, {"JX"}),
       {"2206 Joiner Input Slot Tuple Field do(es) not match Joiner Output Slot Tuple Field.", last},
       {{"InputSlotName", "Right"},
        {"InputSlotPosition", "1"},
        {"InputSlotFieldName", "Symbol"},
        {"InputSlotFieldPosition", "0"},
        {"OutputSlotFieldName", "Symbol2"},
        {"OutputSlotFieldPosition", "2"}}},
      {"a default context holding a query",
       JoinerXml({kLeft, kRight}, {"J5"},
                 Contexts("<ExpressionContext Name=\"d\"><IndexQueries>" +
                          QueryXml("Right", "ByKey", KeyXml("L", "Symbol")) + "</IndexQueries></ExpressionContext>")),
       {"2204 Default Expression Context Query is already specified.",
        "2202 Joiner Expression Context 'd' is not valid.", last},
       {{"QueryPos", "1"}, {"SlotName", ""}}},
      {"a query key longer than the index key",
       JoinerXml({kLeft, kRight}, {"J5"},
                 Contexts(LeftContext(QueryXml("Right", "ByKey", KeyXml("L", "Symbol,Size"))))),
       {"2206 Query Key do(es) not match Index Key.", "2201 Window Index Query is not valid.", contextLast, last},
       {}},
      {"a query key over another tuple than its slot's",
       JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(QueryXml("Right", "ByKey", KeyXml("R", "Symbol"))))),
       {"2206 Query Key Tuple do(es) not match Slot Tuple.", contextLast, last},
       {{"SlotName", "Left"}, {"QueryPos", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneJoiner plan(row.xml);
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.joiner->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(JoinerValidity, ValidJoinersPass) {
  const std::string valid[] = {
      JoinerXml({kLeft, kRight}, {"J5"}),
      JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(QueryXml("right", "bykey", KeyXml("L", "Symbol"))))),
      JoinerXml({kLeft, "Right:R"}, {"J5"}),
      // Fields of the last input past the output's are not reported.
      JoinerXml({kLeft, kRight}, {"J4"}),
  };
  for (const std::string& xml : valid) {
    OneJoiner plan(xml);
    EXPECT_EQ(qz_test::FailureOf([&] { plan.joiner->EnsureValid(); }), "no failure") << xml;
  }
}

// ---- Reading: the queries' references and the contexts' places

TEST(JoinerRead, QueryReferencesFailWithTheirNamedValues) {
  struct Row {
    const char* what;
    std::string right;
    std::string query;
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const std::vector<Row> rows = {
      {"a slot without window", "Right:R", QueryXml("right", "ByKey", KeyXml("L", "Symbol")),
       "2219 Joiner primitive 'ws1/P/Q/J' has an input slot 'Right' without an associated window and is not an 'Inner' "
       "slot.",
       {{"QuerySlotName", "right"}, {"QuerySlotPos", "1"}, {"SlotName", "Right"}}},
      {"an index the window lacks", kRight, QueryXml("Right", "BySymbol", KeyXml("L", "Symbol")),
       "index is not found",
       {{"primitive", "ws1/P/Q/J"},
        {"query_slot_name", "Right"},
        {"query_slot_pos", "1"},
        {"window_name", "ws1/P/Q/WR"},
        {"index_name", "BySymbol"}}},
      {"a slot the joiner lacks", kRight, QueryXml("Middle", "ByKey", KeyXml("L", "Symbol")),
       "can't find named object",
       {{"name", "Middle"}}},
      {"no index reference", kRight, "<IndexQuery SlotRef=\"Nowhere\"><Key TupleDescriptorRef=\"L\"/></IndexQuery>",
       "can't read required attribute",
       {}},
      {"two queries into one slot", kRight,
       QueryXml("Right", "ByKey", KeyXml("L", "Symbol")) + QueryXml("right", "bykey", KeyXml("L", "Symbol")),
       "slot already has a query",
       {{"primitive", "ws1/P/Q/J"}, {"expression_context", "c"}, {"slot_name", "Left"}, {"query_slot_pos", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const qz::ExceptionType e =
        qz_test::Thrown([&] { OneJoiner(JoinerXml({kLeft, row.right}, {"J5"}, Contexts(LeftContext(row.query)))); });
    EXPECT_EQ(Chain(e).front(), row.text);
    for (const auto& [name, value] : row.values) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(JoinerRead, ContextsArePlacedOncePerPlace) {
  struct Row {
    const char* what;
    std::string contexts;
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const std::vector<Row> rows = {
      {"two defaults", "<ExpressionContext Name=\"a\" SlotRef=\"\"/><ExpressionContext Name=\"b\"/>",
       "default expression context is already set",
       {{"primitive", "ws1/P/Q/J"}}},
      {"two of one slot", "<ExpressionContext Name=\"a\" SlotRef=\"Right\"/><ExpressionContext Name=\"b\" SlotRef=\"RIGHT\"/>",
       "slot expression context is already set",
       {{"primitive", "ws1/P/Q/J"}, {"slot_name", "RIGHT"}, {"slot_pos", "1"}}},
      {"an unknown slot", "<ExpressionContext Name=\"a\" SlotRef=\"Middle\"/>", "can't find named object",
       {{"name", "Middle"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const qz::ExceptionType e =
        qz_test::Thrown([&] { OneJoiner(JoinerXml({kLeft, kRight}, {"J5"}, Contexts(row.contexts))); });
    EXPECT_EQ(qz_test::FirstText(e), row.text);
    for (const auto& [name, value] : row.values) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(JoinerRead, QueriesKeepTheSpellingTheyWereReadWith) {
  OneJoiner plan(JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(QueryXml("right", "bykey", KeyXml("L", "Symbol"))))));
  PtrView<JoinerCondition> left = plan.joiner->GetSlotConditionExpressionContext(0);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->GetSlotName(), "Left");
  ASSERT_EQ(left->GetQueryCount(), 2u);
  EXPECT_FALSE(left->GetQuery(0));
  PtrView<JoinerQuery> query = left->GetQuery(1);
  EXPECT_EQ(query->GetSlotRef(), "right");
  EXPECT_EQ(query->GetIndexRef(), "bykey");
  EXPECT_EQ(query->GetIndex().Get(), plan.Get<Window>("WR")->FindWindowIndex("ByKey").Get());
  const std::string written = plan.Plain();
  EXPECT_NE(written.find("SlotRef=\"right\" IndexRef=\"bykey\""), std::string::npos) << written;
  // No default was read; the right slot has no context of its own.
  EXPECT_FALSE(plan.joiner->GetDefaultConditionExpressionContext());
  EXPECT_FALSE(plan.joiner->GetSlotConditionExpressionContext(1));
  // The context was given the slots' descriptors before it read.
  EXPECT_EQ(left->GetConstInputTupleDescriptors().GetSize(), 2u);
  EXPECT_EQ(left->GetConstInputTupleDescriptors().GetObjectByPos(1)->GetName(), "Right");
}

TEST(JoinerRead, AJoinerWithoutContextsGainsTheDefaultOne) {
  OneJoiner plan(JoinerXml({kLeft, kRight, "Third:L"}, {"J5"}));
  PtrView<JoinerCondition> context = plan.joiner->GetDefaultConditionExpressionContext();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->GetName(), "default");
  EXPECT_FALSE(context->HasSlotName());
  EXPECT_FALSE(context->HasOperators());
  EXPECT_EQ(context->GetConstInputTupleDescriptors().GetSize(), 3u);
  EXPECT_EQ(plan.joiner->GetSlotConditionExpressionContextCount(), 3u);
  EXPECT_EQ(plan.joiner->GetSlotConditionExpressionContext(2).Get(), context.Get());
  const std::string written = plan.Plain();
  EXPECT_NE(written.find("<ExpressionContext Name=\"default\" SlotRef=\"\">"), std::string::npos) << written;
}

// ---- Places the caller used to have to guarantee

TEST(JoinerPlaces, PositionsBeyondTheVectorsAreOutOfRange) {
  OneJoiner plan(JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(""))));
  Joiner* j = plan.joiner;
  auto outOfRange = [](const std::function<void()>& call, const std::string& index) {
    const qz::ExceptionType e = qz_test::Thrown(call);
    EXPECT_EQ(qz_test::FirstText(e), "index out of range");
    EXPECT_EQ(qz_test::FirstValue(e, "index"), index);
  };
  outOfRange([&] { j->GetSlotConditionExpressionContext(2); }, "2");
  PtrView<JoinerCondition> left = j->GetSlotConditionExpressionContext(0);
  outOfRange([&] { left->GetQuery(2); }, "2");
  // A slot added after the context was made has no place in its vector.
  Ptr<qz::CpxPrimitiveInputSlot<qz::CpxQueryProcessorTypes_Basic>> third(
      new qz::CpxPrimitiveInputSlot<qz::CpxQueryProcessorTypes_Basic>("Third", j));
  third->SetWindow(plan.Get<Window>("WL"));
  j->GetInputSlots().AddObject(third);
  Ptr<JoinerQuery> query(new JoinerQuery(j, "Third", "bysymbol"));
  EXPECT_EQ(query->GetSlotRef(), "Third");
  outOfRange([&] { left->AddQuery(query); }, "2");
  outOfRange([&] { left->SetQuery(query); }, "2");

  Ptr<JoinerQuery> orphan(new JoinerQuery(nullptr));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->SetIndex("Right", "ByKey"); })), "parent object is not set");
  Ptr<JoinerCondition> unowned(new JoinerCondition("x", nullptr));
  EXPECT_EQ(unowned->GetQueryCount(), 0u);
  EXPECT_EQ(Chain(qz_test::Thrown([&] { unowned->GetJoiner(); })),
            (std::vector<std::string>{"2203 Joiner is not specified."}));
}

TEST(JoinerPlaces, AFailedResolutionChangesNothing) {
  OneJoiner plan(JoinerXml({kLeft, kRight}, {"J5"}));
  Ptr<JoinerQuery> query(new JoinerQuery(plan.joiner, "Right", "ByKey"));
  PtrView<Index> index = query->GetIndex();
  qz_test::Thrown([&] { query->SetIndex("Left", "Nope"); });
  qz_test::Thrown([&] { query->SetIndex("Middle", "ByKey"); });
  EXPECT_EQ(query->GetSlotRef(), "Right");
  EXPECT_EQ(query->GetIndexRef(), "ByKey");
  EXPECT_EQ(query->GetIndex().Get(), index.Get());
  // Built with empty references: no index, and nothing to write.
  Ptr<JoinerQuery> empty(new JoinerQuery(plan.joiner));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { empty->GetIndex(); })), "index is not set");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { empty->XmlWriteToBuffer(false, "q.xml"); })),
            "can't write required attribute");
}

// Reading resolves a query's references again: one whose index has left its
// window is not written.
TEST(JoinerPlaces, AQueryWhoseIndexLeftItsWindowIsNotWritten) {
  OneJoiner plan(JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(QueryXml("Right", "ByKey", KeyXml("L", "Symbol"))))));
  plan.Get<Window>("WR")->GetIndexes().RemoveObject(0);
  const qz::ExceptionType e = qz_test::Thrown([&] { plan.Plain(); });
  EXPECT_EQ(qz_test::FirstText(e), "index is not found");
  EXPECT_EQ(qz_test::FirstValue(e, "index_name"), "ByKey");
  // The query still holds its index.
  EXPECT_TRUE(plan.joiner->GetSlotConditionExpressionContext(0)->GetQuery(1)->HasIndex());
}

TEST(JoinerPlaces, SetReplacesWhereAddRefuses) {
  OneJoiner plan(JoinerXml({kLeft, kRight}, {"J5"}, Contexts(LeftContext(""))));
  Joiner* j = plan.joiner;
  PtrView<JoinerCondition> old = j->GetSlotConditionExpressionContext(0);
  Ptr<JoinerCondition> replacement(new JoinerCondition("n", j));
  replacement->SetSlotName("left");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { j->AddConditionExpressionContext(replacement); })),
            "slot expression context is already set");
  EXPECT_EQ(j->GetSlotConditionExpressionContext(0).Get(), old.Get());
  j->SetConditionExpressionContext(replacement);
  EXPECT_EQ(j->GetSlotConditionExpressionContext(0).Get(), replacement.Get());

  Ptr<JoinerQuery> query(new JoinerQuery(j, "Right", "ByKey"));
  replacement->AddQuery(query);
  Ptr<JoinerQuery> second(new JoinerQuery(j, "right", "bykey"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { replacement->AddQuery(second); })), "slot already has a query");
  replacement->SetQuery(second);
  EXPECT_EQ(replacement->GetQuery(1).Get(), second.Get());

  // Copies share the contexts.
  Ptr<Primitive> copy(new Joiner(*j));
  EXPECT_EQ(dynamic_cast<Joiner*>(copy.Get())->GetSlotConditionExpressionContext(0)->GetQuery(1).Get(), second.Get());
}

// ---- Labels

TEST(JoinerLabels, WindowsOuterAndStreams) {
  struct Row {
    std::vector<std::string> inputs;
    const char* label;
  };
  const Row rows[] = {
      {{kLeft, kRight}, "J\\nWindow / Window"},
      {{kLeft, "Right:R:WindowRef=\"WR\" WindowType=\"Outer\""}, "J\\nWindow / Window\\nOuter"},
      {{"Left:L:WindowType=\"Outer\" WindowRef=\"WL\"", "Right:R"}, "J\\nStream / Window"},
  };
  for (const Row& row : rows) {
    OneJoiner plan(JoinerXml(row.inputs, {"J5"}));
    std::string label;
    std::string attributes;
    plan.joiner->GetDotRepresentation(label, attributes);
    EXPECT_EQ(label, row.label);
    EXPECT_EQ(attributes, "shape=invtriangle");
  }
  Ptr<Primitive> bare = Primitive::CreateFromFactory("J", qz::Alias<QueryProcessor>(), Joiner::GetJoinerType());
  std::string label;
  std::string attributes;
  bare->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "J\\nWindow / Window");
  EXPECT_EQ(Joiner::GetConditionExpressionContextsName().GetLocalName(), "ConditionExpressionContexts");
  EXPECT_EQ(JoinerCondition::GetIndexQueriesListElement().GetLocalName(), "IndexQueries");
  EXPECT_EQ(JoinerQuery::GetElementName().GetLocalName(), "IndexQuery");
}

}  // namespace
