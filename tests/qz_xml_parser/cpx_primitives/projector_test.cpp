// The projector and its field maps: positions resolved from names, the map
// by output position, the validity chain, the places that refuse rather than
// assume, and copies sharing their maps. Round trips and read failures are
// golden cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_projector/cpx_primitive_projector.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace {

using namespace qz_primitive_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using Projector = qz::CpxPrimitive_Projector<qz::CpxProjectorPrimitiveTypes_Basic>;
using FieldMap = qz::CpxPrimitiveFieldMap<qz::CpxProjectorPrimitiveTypes_Basic>;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Descriptors ABC (a int, b string, c long), XY (x long, y string) and XYZ
// (x, y, z int), None without fields, and the primitives given.
std::string ProjectorPlanText(const std::string& primitives) {
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo><TupleDescriptors>"
         "<TupleDescriptor Name=\"ABC\"><Field Name=\"a\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"b\" xsi:type=\"StringFieldType\"/><Field Name=\"c\" xsi:type=\"LongFieldType\"/>"
         "</TupleDescriptor>"
         "<TupleDescriptor Name=\"XY\"><Field Name=\"x\" xsi:type=\"LongFieldType\"/>"
         "<Field Name=\"y\" xsi:type=\"StringFieldType\"/></TupleDescriptor>"
         "<TupleDescriptor Name=\"XYZ\"><Field Name=\"x\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"y\" xsi:type=\"IntegerFieldType\"/><Field Name=\"z\" xsi:type=\"IntegerFieldType\"/>"
         "</TupleDescriptor><TupleDescriptor Name=\"None\"/>"
         "</TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\"><Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

std::string ProjectorXml(const std::string& slots, const std::string& content = "") {
  return "<Primitive Name=\"R\" xsi:type=\"ProjectorPrimitiveType\">" + slots + content + "</Primitive>";
}

// A read plan and its projector R.
struct OneProjector {
  Ptr<Program> program;
  Projector* projector = nullptr;
  explicit OneProjector(const std::string& xml) : program(ReadPlan(ProjectorPlanText(xml))) {
    projector = dynamic_cast<Projector*>(Qp(program)->GetPrimitive("R").Get());
    EXPECT_NE(projector, nullptr);
  }
};

struct MapCase {
  const char* input;
  const char* output;
};

TEST(ProjectorKind, IsMadeByTheRegistryUnderItsType) {
  const qz::XmlQName type = Projector::GetProjectorType();
  EXPECT_EQ(type.GetLocalName(), "ProjectorPrimitiveType");
  EXPECT_EQ(type.GetNsUri(), "http://www.velmor.com/cpx/2004/03/");
  EXPECT_EQ(Projector::GetFieldMapListName().GetLocalName(), "FieldMapList");
  EXPECT_EQ(FieldMap::GetElementName().GetLocalName(), "FieldMap");
  Ptr<Primitive> made = Primitive::CreateFromFactory("p", qz::Alias<QueryProcessor>(), type);
  ASSERT_TRUE(made.Get() != nullptr);
  EXPECT_NE(dynamic_cast<Projector*>(made.Get()), nullptr);
  std::string label, attributes;
  made->GetDotRepresentation(label, attributes);
  EXPECT_EQ(label, "p");
  EXPECT_EQ(attributes, "shape=box");
}

TEST(ProjectorMap, FollowsOutputPositionsNotListOrder) {
  struct Row {
    const char* what;
    std::string in, out;
    std::vector<MapCase> maps;
    std::vector<uint32_t> positions;  // input, output of each map in list order
    std::vector<uint32_t> map;
  };
  const std::vector<Row> rows = {
      {"c to x, none to y", "ABC", "XY", {{"c", "x"}, {"", "y"}}, {2, 0, kNone, 1}, {2, kNone}},
      {"b to y, then a to x", "ABC", "XY", {{"b", "y"}, {"a", "x"}}, {1, 1, 0, 0}, {0, 1}},
      {"one input to two outputs", "ABC", "XY", {{"a", "x"}, {"a", "y"}}, {0, 0, 0, 1}, {0, 0}},
      {"names in another case", "ABC", "XY", {{"C", "Y"}, {"B", "X"}}, {2, 1, 1, 0}, {1, 2}},
      {"no output fields, no maps", "ABC", "None", {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneProjector plan(ProjectorXml(Slots({row.in}, {row.out})));
    for (const MapCase& map : row.maps) plan.projector->AddFieldMap(map.input, map.output);
    std::vector<uint32_t> positions;
    const auto& list = plan.projector->GetFieldMapList();
    for (unsigned int i = 0; i < list.GetSize(); ++i) {
      positions.push_back(list.GetObjectByPos(i)->GetInputTupleFieldPos());
      positions.push_back(list.GetObjectByPos(i)->GetOutputTupleFieldPos());
    }
    EXPECT_EQ(positions, row.positions);
    EXPECT_EQ(qz_test::FailureOf([&] { plan.projector->EnsureValid(); }), "no failure");
    EXPECT_EQ(plan.projector->GetMap(), row.map);
  }
}

TEST(ProjectorMap, AnOutputPositionPastTheMapsIsRefusedNotWrittenPast) {
  // x and z of three output fields with two maps: z is position 2 of a
  // vector of two.
  OneProjector plan(ProjectorXml(Slots({"ABC"}, {"XYZ"})));
  plan.projector->AddFieldMap("a", "x");
  plan.projector->AddFieldMap("b", "z");
  const qz::ExceptionType e = qz_test::Thrown([&] { plan.projector->GetMap(); });
  EXPECT_EQ(qz_test::FirstText(e), "index out of range");
  EXPECT_EQ(qz_test::Value(e, "index"), "2");
}

TEST(ProjectorValidity, ReportsTheFirstFailingRuleWithTheWholeChain) {
  const std::string last = "2202 Projection Primitive 'ws1/P/Q/R' is not valid.";
  struct Row {
    const char* what;
    std::string slots;
    std::vector<MapCase> maps;
    std::vector<std::string> chain;
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::vector<Row> rows = {
      {"three output fields, two maps", Slots({"ABC"}, {"XYZ"}), {{"a", "x"}, {"b", "y"}},
       {"2234 The output tuple has 3 fields, but there are 2 mappings defined for 'ws1/P/Q/R'. Each output field "
        "must have exactly one mapping.",
        last},
       {{"OutputFieldCount", "3"}, {"MappingsCount", "2"}}},
      {"two maps on one output field", Slots({"ABC"}, {"XY"}), {{"a", "y"}, {"", "Y"}},
       {"2235 A field mapping already exists for output field 'y'. Only one mapping allowed for each output field.",
        last},
       {{"FieldType", "output"}, {"FieldName", "y"}}},
      {"two inputs", Slots({"ABC", "ABC"}, {"XY"}), {},
       {"2207 Primitive 'ws1/P/Q/R' has incorrect number of input tuples (expected: 1, actual: 2).", last},
       {{"ExpectedNumber", "1"}, {"ActualNumber", "2"}}},
      {"no output", Slots({"ABC"}, {}), {},
       {"2208 Incorrect number primitive's output tuples (expected: 1, actual: 0).", last},
       {{"PrimitiveName", "ws1/P/Q/R"}, {"ActualNumber", "0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneProjector plan(ProjectorXml(row.slots));
    for (const MapCase& map : row.maps) plan.projector->AddFieldMap(map.input, map.output);
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.projector->EnsureValid(); });
    EXPECT_EQ(Chain(e), row.chain);
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
}

TEST(ProjectorFieldMaps, AFailedAddLeavesTheListAndNamesTheMissingField) {
  struct Row {
    const char* what;
    std::string slots;
    MapCase map;
    const char* text;
    const char* name;
  };
  const std::vector<Row> rows = {
      {"input name unknown", Slots({"ABC"}, {"XY"}), {"q", "x"}, "can't find named object", "q"},
      {"an input name only the output has", Slots({"ABC"}, {"XY"}), {"x", "x"}, "can't find named object", "x"},
      {"output name unknown", Slots({"ABC"}, {"XY"}), {"a", "a"}, "can't find named object", "a"},
      {"an input name without input slot", Slots({}, {"XY"}), {"a", "x"},
       "Primitive '{PrimitiveName}' has incorrect number of input tuples (expected: {ExpectedNumber}, actual: "
       "{ActualNumber}).",
       "<missing>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneProjector plan(ProjectorXml(row.slots));
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.projector->AddFieldMap(row.map.input, row.map.output); });
    EXPECT_EQ(qz_test::FirstText(e), row.text);
    EXPECT_EQ(qz_test::FirstValue(e, "name"), row.name);
    EXPECT_EQ(plan.projector->GetFieldMapList().GetSize(), 0u);
  }
  // An empty input name needs no input slot.
  OneProjector plan(ProjectorXml(Slots({}, {"XY"})));
  plan.projector->AddFieldMap("", "y");
  EXPECT_EQ(plan.projector->GetFieldMapList().GetObjectByPos(0)->GetInputTupleFieldPos(), kNone);
}

TEST(ProjectorFieldMaps, AMapWithoutProjectorHasNoFieldsToName) {
  Ptr<FieldMap> map(new FieldMap());
  EXPECT_EQ(map->GetInputTupleFieldPos(), kNone);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { map->SetFieldMap("a", "x"); })), "parent object is not set");
  // A map outliving its projector loses its parent.
  {
    OneProjector plan(ProjectorXml(Slots({"ABC"}, {"XY"})));
    plan.projector->AddFieldMap("a", "x");
    map = plan.projector->GetFieldMapList().GetObjectByPos(0);
  }
  EXPECT_EQ(map->GetInputTupleFieldPos(), 0u);
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { map->SetFieldMap("", "y"); })), "parent object is not set");
}

TEST(ProjectorCopies, ShareTheirFieldMaps) {
  OneProjector plan(ProjectorXml(Slots({"ABC"}, {"XY"})));
  plan.projector->AddFieldMap("c", "x");
  plan.projector->AddFieldMap("", "y");
  Ptr<Projector> copy(new Projector(*plan.projector));
  ASSERT_EQ(copy->GetFieldMapList().GetSize(), 2u);
  EXPECT_EQ(copy->GetFieldMapList().Compare(plan.projector->GetFieldMapList()), 0);
  EXPECT_EQ(copy->GetMap(), (std::vector<uint32_t>{2, kNone}));
}

}  // namespace
