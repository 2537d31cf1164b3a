// The window primitive, its seven interval kinds and its indexes: the
// registrations, the validity rules with the whole message chain and their
// named values, graph labels, what may not be written, and shared children.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitives/window_test_util.h"
#include "qz_xml_parser/manager/cpx_window_index_types.h"

namespace {

using namespace qz_window_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using qz_primitive_test::Chain;

using DynamicView = qz::CpxWindowInterval_DynamicView<WindowTypes>;
using SlidingByRows = qz::CpxWindowInterval_SlidingByRows<WindowTypes>;
using SlidingByTime = qz::CpxWindowInterval_SlidingByTime<WindowTypes>;
using FixedByTime = qz::CpxWindowInterval_FixedByTime<WindowTypes>;
using FixedByRows = qz::CpxWindowInterval_FixedByRows<WindowTypes>;
using SlidingByTimeByRows = qz::CpxWindowInterval_SlidingByTimeByRows<WindowTypes>;
using SlidingByField = qz::CpxWindowInterval_SlidingByField<WindowTypes>;

const char kNs[] = "http://www.velmor.com/cpx/2004/03/";

// The by-field kind's type has no "Window" in it.
std::string FieldIntervalXml(const std::string& field) {
  return "<Interval xsi:type=\"SlidingByFieldIntervalType\" IntervalField=\"" + field + "\"/>";
}

template <class Kind>
Ptr<Kind> Make(Window* window) {
  return Ptr<Kind>(new Kind(window, Kind::GetIntervalType()));
}

// A window W over In with a dynamic view, and the windows' registry.
struct OneWindow : Plan {
  Window* window;
  explicit OneWindow(const std::string& content = IntervalXml("DynamicView"), const std::string& descriptor = "In")
      : Plan(WindowXml("W", descriptor, content)), window(Get<Window>("W")) {}
};

// ---- Registrations

TEST(WindowRegistry, MakesTheWindowAndEachIntervalKindUnderItsType) {
  Ptr<Primitive> window = Primitive::CreateFromFactory("W", qz::Alias<QueryProcessor>(), Window::GetWindowType());
  EXPECT_NE(dynamic_cast<Window*>(window.Get()), nullptr);
  EXPECT_EQ(Window::GetWindowType().GetLocalName(), "WindowPrimitiveType");
  EXPECT_EQ(Window::GetGroupByName().GetLocalName(), "GroupBy");
  EXPECT_EQ(Window::GetIndexesListName().GetLocalName(), "Indexes");
  EXPECT_EQ(Interval::GetElementName().GetLocalName(), "Interval");

  struct Row {
    qz::XmlQName type;
    const char* local;
    bool dropsGroupBy;
    bool dropsTuples;
  };
  const Row rows[] = {
      {DynamicView::GetIntervalType(), "DynamicViewWindowIntervalType", true, true},
      {SlidingByRows::GetIntervalType(), "SlidingByRowsWindowIntervalType", false, false},
      {SlidingByTime::GetIntervalType(), "SlidingByTimeWindowIntervalType", true, false},
      {FixedByTime::GetIntervalType(), "FixedByTimeWindowIntervalType", true, true},
      {FixedByRows::GetIntervalType(), "FixedByRowsWindowIntervalType", false, true},
      {SlidingByTimeByRows::GetIntervalType(), "SlidingByTimeByRowsWindowIntervalType", false, false},
      {SlidingByField::GetIntervalType(), "SlidingByFieldIntervalType", true, false},
  };
  EXPECT_EQ(qz::GetCpxWindowIntervalRegistry()->GetKeys().size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.local);
    EXPECT_EQ(row.type.GetLocalName(), row.local);
    EXPECT_EQ(row.type.GetNsUri(), kNs);
    Ptr<Interval> made = Interval::CreateFromFactory(dynamic_cast<Window*>(window.Get()), row.type);
    EXPECT_EQ(made->GetXsiType(), row.type);
    EXPECT_EQ(made->GetParent(), window.Get());
    EXPECT_TRUE(made->GetKeepWindowData());
    EXPECT_EQ(made->CanDropGroupBy(), row.dropsGroupBy);
    EXPECT_EQ(made->CanDropTuples(), row.dropsTuples);
  }
  const qz::ExceptionType e = qz_test::Thrown([] { Interval::CreateFromFactory(nullptr, qz::CpxElementName("Nope")); });
  EXPECT_EQ(qz_test::FirstText(e), "can't create object with given xsi type");
  EXPECT_EQ(qz_test::FirstValue(e, "local_name"), "Nope");
}

// The index registry stays empty: any type gives a plain index keeping it.
TEST(WindowRegistry, AnyIndexTypeMakesAPlainIndexKeepingTheType) {
  EXPECT_EQ(qz::GetCpxWindowIndexRegistry()->GetKeys().size(), 0u);
  for (const qz::XmlQName& type : {qz::CpxWindowIndexTypes::EqualWindowIndexType(), qz::CpxElementName("Anything"),
                                   qz::XmlQName("x", "urn:other", "")}) {
    Ptr<Index> index = Index::CreateFromFactory("i", nullptr, type);
    ASSERT_NE(index.Get(), nullptr);
    EXPECT_EQ(index->GetXsiType(), type);
    EXPECT_EQ(index->GetName(), "i");
    EXPECT_FALSE(index->HasIndexKey());
    EXPECT_FALSE(index->IsPreserveEntranceOrder());
  }
}

// ---- Interval checks, by themselves: the step's message, then the kind's

TEST(WindowIntervals, EachKindReportsItsFirstFailingRule) {
  OneWindow plan;
  Window* w = plan.window;
  auto keyOn = [w](const char* descriptor, const char* field) {
    Ptr<Key> key(new Key(w));
    key->SetTupleDescriptor(w->FindTupleDescriptor(descriptor));
    if (field != nullptr) key->AddField(field, true);
    return key;
  };
  struct Row {
    const char* what;
    Ptr<Interval> interval;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  std::vector<Row> rows;
  rows.push_back({"rows never sized", Make<SlidingByRows>(w),
                  {"2203 Interval Size is not specified.", "2201 Rows Sliding Window Interval is not valid."}, {}});
  rows.push_back({"time never sized", Make<SlidingByTime>(w),
                  {"2203 Interval Size is not specified.", "2201 Time Sliding Window Interval is not valid."}, {}});
  {
    auto fixed = Make<FixedByTime>(w);
    fixed->SetIntervalSize(-5);
    rows.push_back({"fixed time of a negative size", fixed,
                    {"2252 '-5' is not a valid window interval size. The value must be greater than zero.",
                     "2201 Time Fixed Window Interval is not valid."},
                    {{"Value", "-5"}}});
  }
  {
    auto fixed = Make<FixedByRows>(w);
    fixed->SetIntervalSize(0);
    rows.push_back({"fixed rows of size 0", fixed,
                    {"2252 '0' is not a valid window interval size. The value must be greater than zero.",
                     "2201 Rows Fixed Window Interval is not valid."}, {}});
  }
  {
    auto both = Make<SlidingByTimeByRows>(w);
    both->SetIntervalSize(5);
    rows.push_back({"time and rows without rows", both,
                    {"2203 Rows Size is not specified.", "2201 Time Sliding Window Interval is not valid."}, {}});
  }
  {
    auto both = Make<SlidingByTimeByRows>(w);
    both->SetIntervalSize(5);
    both->SetRowsSize(0);
    rows.push_back({"time and rows of 0 rows", both,
                    {"2252 '0' is not a valid window interval size. The value must be greater than zero.",
                     "2201 Time Sliding Window Interval is not valid."},
                    {{"Value", "0"}}});
  }
  {
    auto sorted = Make<SlidingByRows>(w);
    sorted->SetIntervalSize(3);
    sorted->SetSortByKey(keyOn("In", nullptr));
    rows.push_back({"sorted by a key without fields", sorted,
                    {"2203 Interval Sort Key is not specified.", "2201 Rows Sliding Window Interval is not valid."}, {}});
  }
  {
    auto sorted = Make<SlidingByRows>(w);
    sorted->SetIntervalSize(3);
    sorted->SetSortByKey(keyOn("Other", "N"));
    rows.push_back({"sorted on another tuple", sorted,
                    {"2206 Interval Sort Key do(es) not match Input Window Tuple.",
                     "2201 Rows Sliding Window Interval is not valid."}, {}});
  }
  {
    auto unsorted = Make<SlidingByRows>(w);
    unsorted->SetIntervalSize(3);
    unsorted->GetSortByKey()->SetTupleDescriptor(w->FindTupleDescriptor("In"));
    unsorted->GetSortByKey()->AddField("Size", false);
    unsorted->SetDistinct(true);
    rows.push_back({"unsorted with a key and distinct", unsorted,
                    {"2203 Sorting Flag is not specified.", "2201 Rows Sliding Window Interval is not valid."},
                    {{"Reason", "Sort Key is set"}}});
  }
  {
    auto unsorted = Make<SlidingByRows>(w);
    unsorted->SetIntervalSize(3);
    unsorted->SetDistinct(true);
    rows.push_back({"unsorted and distinct", unsorted,
                    {"2203 Sorting Flag is not specified.", "2201 Rows Sliding Window Interval is not valid."},
                    {{"Reason", "Distinct Sorting Flag is set"}}});
  }
  {
    auto field = Make<SlidingByField>(w);
    field->SetIntervalFieldName("At");
    rows.push_back({"by a time field", field,
                    {"2242 Invalid field name 'At' specified in primitive W.",
                     "2201 Field Sliding Window Interval is not valid."},
                    {{"ExpectedType", "6"}, {"GotType", "5"}, {"PrimitiveName", "W"}}});
  }
  rows.push_back({"by the empty field name", Make<SlidingByField>(w),
                  {"2242 Invalid field name '' specified in primitive W.",
                   "2201 Field Sliding Window Interval is not valid."},
                  {{"ExpectedType", "<missing>"}}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const qz::ExceptionType e = qz_test::Thrown([&] { row.interval->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(WindowIntervals, ValidKindsPassAndTheDynamicViewAcceptsEverything) {
  OneWindow plan;
  Window* w = plan.window;
  auto sorted = Make<SlidingByRows>(w);
  sorted->SetIntervalSize(1);
  sorted->GetSortByKey()->SetTupleDescriptor(w->FindTupleDescriptor("In"));
  sorted->GetSortByKey()->AddField("Symbol", true);
  sorted->SetSorted(true);
  sorted->SetReverse(true);
  auto field = Make<SlidingByField>(w);
  field->SetIntervalFieldName("Wait");
  auto fixed = Make<FixedByTime>(w);
  fixed->SetIntervalSize(1);
  fixed->SetIntervalStart(-7);  // the start is never checked
  for (Interval* interval : std::vector<Interval*>{sorted.Get(), field.Get(), fixed.Get()}) {
    EXPECT_EQ(qz_test::FailureOf([&] { interval->EnsureValid(); }), "no failure");
  }
  Ptr<DynamicView> orphan(new DynamicView(nullptr, DynamicView::GetIntervalType()));
  EXPECT_EQ(qz_test::FailureOf([&] { orphan->EnsureValid(); }), "no failure");
}

TEST(WindowIntervals, ThoseThatAskTheWindowNeedOne) {
  Ptr<SlidingByField> field(new SlidingByField(nullptr, SlidingByField::GetIntervalType()));
  Ptr<SlidingByRows> sorted(new SlidingByRows(nullptr, SlidingByRows::GetIntervalType()));
  sorted->SetIntervalSize(1);
  OneWindow plan;
  Ptr<Key> key(new Key(plan.window));
  key->SetTupleDescriptor(plan.window->FindTupleDescriptor("In"));
  key->AddField("Size", true);
  sorted->SetSortByKey(key);
  for (Interval* interval : std::vector<Interval*>{field.Get(), sorted.Get()}) {
    const qz::ExceptionType e = qz_test::Thrown([&] { interval->EnsureValid(); });
    ASSERT_EQ(e.GetMessageList()->size(), 2u);
    EXPECT_EQ(qz_test::FirstText(e), "parent object is not set");
  }
}

// ---- The window's check: the interval's messages, then the window's

TEST(WindowValidity, ReportsTheFirstFailingRuleWithTheWholeChain) {
  struct Row {
    const char* what;
    std::string content;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::string last = "2202 Window Primitive 'ws1/P/Q/W' is not valid.";
  const std::vector<Row> rows = {
      {"unsorted rows that reverse", IntervalXml("SlidingByRows", "IntervalSize=\"10\" Reverse=\"true\""),
       {"2203 Sorting Flag is not specified.", "2201 Rows Sliding Window Interval is not valid.", last},
       {{"ObjectType", "Sorting Flag"}, {"Reason", "Reverse Sorting Flag is set"}}},
      {"sliding by a time field", FieldIntervalXml("At"),
       {"2242 Invalid field name 'At' specified in primitive W.", "2201 Field Sliding Window Interval is not valid.",
        last},
       {{"FieldName", "At"}, {"ExpectedType", "6"}, {"GotType", "5"}}},
      {"sorted without key", IntervalXml("SlidingByRows", "IntervalSize=\"10\" Sorted=\"true\""),
       {"2203 Interval Sort Key is not specified.", "2201 Rows Sliding Window Interval is not valid.", last},
       {}},
      {"index key over another tuple",
       IntervalXml("DynamicView") + "<Indexes>" + IndexXml("x", KeyXml("Other", "N")) + "</Indexes>",
       {"2222 Window input tuples do not match index tuple.", "2202 Window Index 'x' is not valid.", last},
       {}},
      {"group-by key over another tuple", "<GroupBy>" + KeyXml("Other", "N") + "</GroupBy>" + IntervalXml("DynamicView"),
       {"2216 GroupBy Key does not match primitive's input tuple.", last},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneWindow plan(row.content);
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.window->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(WindowValidity, SlotsAreCountedAfterTheInterval) {
  // No input slot: the by-field interval asks for the input first.
  Plan plan("<Primitive Name=\"W\" xsi:type=\"WindowPrimitiveType\">"
            "<OutputSlots><Slot Name=\"o\" TupleDescriptorRef=\"In\"/></OutputSlots>" +
            FieldIntervalXml("Wait") + "</Primitive>" +
            WindowXml("V", "In", IntervalXml("DynamicView")));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { plan.Get<Window>("W")->EnsureValid(); })),
            (std::vector<std::string>{"exactly one input slot is expected",
                                      "2201 Field Sliding Window Interval is not valid.",
                                      "2202 Window Primitive 'ws1/P/Q/W' is not valid."}));
  Window* v = plan.Get<Window>("V");
  v->SetInterval(PtrView<Interval>());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { v->EnsureValid(); })),
            (std::vector<std::string>{"2203 Window Interval is not specified.",
                                      "2202 Window Primitive 'ws1/P/Q/V' is not valid."}));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { v->GetInterval(); })), "interval is not set");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.Plain(); })), "interval is not set");
}

TEST(WindowValidity, OutputOfAnotherTupleIsReportedWithTheOwnName) {
  Plan plan("<Primitive Name=\"W\" xsi:type=\"WindowPrimitiveType\"><InputSlots><Slot Name=\"i\" "
            "TupleDescriptorRef=\"In\"/></InputSlots><OutputSlots><Slot Name=\"o\" TupleDescriptorRef=\"Other\"/>"
            "</OutputSlots>" +
            IntervalXml("DynamicView") + "<Indexes>" + IndexXml("x", KeyXml("Other", "N")) + "</Indexes></Primitive>");
  const qz::ExceptionType e = qz_test::Thrown([&] { plan.Get<Window>("W")->EnsureValid(); });
  EXPECT_EQ(Chain(e), (std::vector<std::string>{"2213 Primitive's 'W' input tuple(s) do not match output tuple(s).",
                                                "2202 Window Primitive 'ws1/P/Q/W' is not valid."}));
}

// ---- Labels: the interval's line before the window's own

TEST(WindowLabels, IntervalLineThenIndexedAndGrouped) {
  const std::string groupBy = "<GroupBy>" + KeyXml("In", "Symbol") + "</GroupBy>";
  const std::string indexes =
      "<Indexes>" + IndexXml("a", KeyXml("In", "Symbol")) + IndexXml("b", KeyXml("In", "Size")) + "</Indexes>";
  struct Row {
    std::string content;
    std::string label;
  };
  const Row rows[] = {
      {groupBy + IntervalXml("SlidingByRows", "IntervalSize=\"10\"") + indexes,
       "W\\nSlidingRows=10\\nIndexed Grouped"},
      {IntervalXml("SlidingByRows", "IntervalSize=\"5\" Sorted=\"true\"") + indexes, "W\\nSlidingRows=5Sorted\\nIndexed"},
      {groupBy + IntervalXml("DynamicView"), "W\\nDynamic View\\nNon-Indexed Grouped"},
      {IntervalXml("SlidingByTime", "IntervalSize=\"9223372036854775808\""),
       "W\\nSlidingTime=-9223372036854775808\\nNon-Indexed"},
      {IntervalXml("FixedByTime", "IntervalSize=\"60\" IntervalStart=\"30\""), "W\\nJumpingTime=60\\nNon-Indexed"},
      {IntervalXml("FixedByRows", "IntervalSize=\"4294967295\""), "W\\nJumpingRows=4294967295\\nNon-Indexed"},
      {IntervalXml("SlidingByTimeByRows", "IntervalSize=\"7\" RowsSize=\"3\""),
       "W\\nSlidingTimeRows=7,3\\nNon-Indexed"},
      {FieldIntervalXml("Wait"), "W\\nSlidingField=Wait\\nNon-Indexed"},
  };
  for (const Row& row : rows) {
    OneWindow plan(row.content);
    std::string label;
    std::string attributes;
    plan.window->GetDotRepresentation(label, attributes);
    EXPECT_EQ(label, row.label);
    EXPECT_EQ(attributes, "shape=polygon,sides=4,skew=.4");
    EXPECT_EQ(label.find('\n'), std::string::npos);
  }
}

TEST(WindowLabels, AKeyWithFieldsButNoDescriptorIsNotGrouping) {
  OneWindow plan;
  Ptr<Key> key(new Key(plan.window));
  key->SetTupleDescriptor(plan.window->FindTupleDescriptor("In"));
  key->AddField("Size", true);
  key->SetTupleDescriptor(PtrView<const qz::CpxTupleDescriptor_Basic>());
  plan.window->SetGroupByKey(key);
  EXPECT_FALSE(plan.window->HasGroupByKey());
  std::string label;
  std::string attributes;
  plan.window->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "W\\nDynamic View\\nNon-Indexed");
  EXPECT_EQ(qz_test::FailureOf([&] { plan.window->EnsureValid(); }), "no failure");
  EXPECT_EQ(plan.Plain().find("GroupBy"), std::string::npos);
}

// ---- Indexes

TEST(WindowIndexes, FoundByNameInAnyCaseAndSharedByCopies) {
  OneWindow plan(IntervalXml("DynamicView") + "<Indexes>" + IndexXml("BySymbol", KeyXml("In", "Symbol")) +
                 "</Indexes>");
  Window* w = plan.window;
  EXPECT_TRUE(w->HasIndexes());
  EXPECT_EQ(w->FindWindowIndex("bysymbol").Get(), w->GetWindowIndex("BYSYMBOL").Get());
  EXPECT_EQ(w->FindWindowIndex("nope").Get(), nullptr);
  const qz::ExceptionType e = qz_test::Thrown([&] { w->GetWindowIndex("nope"); });
  EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "nope");

  PtrView<Index> index = w->FindWindowIndex("BySymbol");
  Ptr<Index> copy(new Index(*index));
  EXPECT_EQ(copy->GetConstIndexKey().Get(), index->GetConstIndexKey().Get());
  copy->GetIndexKey()->AddField("Size", false);
  EXPECT_EQ(index->GetConstIndexKey()->GetFieldsSize(), 2u);
  EXPECT_EQ(copy->GetParent(), w);

  Ptr<Primitive> windowCopy(new Window(*w));
  Window* wc = dynamic_cast<Window*>(windowCopy.Get());
  EXPECT_EQ(wc->GetInterval().Get(), w->GetInterval().Get());
  EXPECT_EQ(wc->GetGroupByKey().Get(), w->GetGroupByKey().Get());
  EXPECT_EQ(wc->FindWindowIndex("bysymbol").Get(), index.Get());
}

TEST(WindowIndexes, AnIndexWithoutKeyWindowOrInputFailsItsCheck) {
  OneWindow plan;
  Ptr<Index> keyless(new Index("x", plan.window, qz::CpxWindowIndexTypes::LessWindowIndexType()));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { keyless->EnsureValid(); })),
            (std::vector<std::string>{"2203 Indx Key is not specified.", "2202 Window Index 'x' is not valid."}));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { keyless->GetConstIndexKey(); })), "index key is null");
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { keyless->XmlWriteToBuffer(false, "i.xml"); })), "index key is null");
  // Writing an index with a key but without a type would give an element
  // the reader cannot make an index of.
  Ptr<Index> typeless(new Index("y", plan.window));
  typeless->GetIndexKey()->SetTupleDescriptor(plan.window->FindTupleDescriptor("In"));
  typeless->GetIndexKey()->AddField("Symbol", true);
  const qz::ExceptionType untyped = qz_test::Thrown([&] { typeless->XmlWriteToBuffer(false, "i.xml"); });
  EXPECT_EQ(qz_test::FirstText(untyped), "window index type is not set");
  EXPECT_EQ(qz_test::FirstValue(untyped, "name"), "y");

  Ptr<Index> orphan(new Index("z", nullptr, qz::CpxWindowIndexTypes::EqualWindowIndexType()));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { orphan->GetIndexKey(); })), "parent object is not set");
  orphan->SetIndexKey(typeless->GetIndexKey());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { orphan->EnsureValid(); })),
            (std::vector<std::string>{"parent object is not set", "2202 Window Index 'z' is not valid."}));

  Plan noInput("<Primitive Name=\"W\" xsi:type=\"WindowPrimitiveType\">" + IntervalXml("DynamicView") +
               "<Indexes>" + IndexXml("x", KeyXml("In", "Symbol")) + "</Indexes></Primitive>");
  const qz::ExceptionType e =
      qz_test::Thrown([&] { noInput.Get<Window>("W")->FindWindowIndex("x")->EnsureValid(); });
  EXPECT_EQ(Chain(e), (std::vector<std::string>{"index out of range", "2202 Window Index 'x' is not valid."}));
  EXPECT_EQ(qz_test::FirstValue(e, "index"), "0");
}

// ---- Plain index queries

TEST(WindowIndexQueries, CheckTheIndexTheKeyAndTheirShapes) {
  using Query = qz::CpxWindowIndexQuery<WindowTypes>;
  OneWindow plan(IntervalXml("DynamicView") + "<Indexes>" + IndexXml("x", KeyXml("In", "Symbol")) +
                 IndexXml("bad", KeyXml("Other", "N")) + "</Indexes>");
  Window* w = plan.window;
  auto query = [w](const char* index, const char* fields) {
    Ptr<Query> made(new Query(w));
    if (index != nullptr) made->SetIndex(w->FindWindowIndex(index));
    made->GetIndexQueryKey()->SetTupleDescriptor(w->FindTupleDescriptor("In"));
    std::string names = fields;
    for (size_t start = 0; start < names.size();) {
      size_t end = names.find(',', start);
      if (end == std::string::npos) end = names.size();
      made->GetIndexQueryKey()->AddField(names.substr(start, end - start), names[start] != '-');
      start = end + 1;
    }
    return made;
  };
  const std::string last = "2201 Window Index Query is not valid.";
  struct Row {
    const char* what;
    Ptr<Query> query;
    std::vector<std::string> chain;
  };
  const Row rows[] = {
      {"no index", query(nullptr, "Symbol"), {"2203 Index is not specified.", last}},
      {"an invalid index", query("bad", "Symbol"),
       {"2222 Window input tuples do not match index tuple.", "2202 Window Index 'bad' is not valid.", last}},
      {"a longer key", query("x", "Symbol,Size"), {"2206 Query Key do(es) not match Index Key.", last}},
      {"another field type", query("x", "Size"), {"2206 Query Key do(es) not match Index Key.", last}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Chain(qz_test::Thrown([&] { row.query->EnsureValid(); })), row.chain);
  }
  Ptr<Query> descending(new Query(w));
  descending->SetIndex(w->FindWindowIndex("x"));
  descending->GetIndexQueryKey()->SetTupleDescriptor(w->FindTupleDescriptor("In"));
  descending->GetIndexQueryKey()->AddField("Symbol", false);
  EXPECT_EQ(Chain(qz_test::Thrown([&] { descending->EnsureValid(); })),
            (std::vector<std::string>{"2206 Query Key do(es) not match Index Key.", last}));

  Ptr<Query> good = query("x", "Symbol");
  EXPECT_EQ(qz_test::FailureOf([&] { good->EnsureValid(); }), "no failure");
  Ptr<Query> copy(new Query(*good));
  EXPECT_EQ(copy->GetIndex().Get(), good->GetIndex().Get());
  EXPECT_EQ(copy->GetIndexQueryKey().Get(), good->GetIndexQueryKey().Get());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { Ptr<Query>(new Query(w))->GetIndex(); })), "index is not set");

  // A key set null is reported, never followed.
  good->SetIndexQueryKey(PtrView<Key>());
  EXPECT_EQ(Chain(qz_test::Thrown([&] { good->EnsureValid(); })),
            (std::vector<std::string>{"2203 Index Query Key is not specified.", last}));
  EXPECT_EQ(Chain(qz_test::Thrown([&] { good->XmlWriteToBuffer(false, "q.xml"); })),
            (std::vector<std::string>{"2203 Index Query Key is not specified."}));
  EXPECT_EQ(Chain(qz_test::Thrown([&] {
              good->XmlReadFromBuffer("<IndexQuery xmlns=\"http://www.velmor.com/cpx/2004/03/\"><Key "
                                      "TupleDescriptorRef=\"In\"/></IndexQuery>",
                                      "q.xml");
            })),
            (std::vector<std::string>{"2203 Index Query Key is not specified."}));
}

}  // namespace
