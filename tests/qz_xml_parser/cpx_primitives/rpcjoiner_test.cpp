// The remote-procedure joiner: its validity rules (the input closing the
// output, parameters naming input fields whatever the output count), the
// call's mapped descriptor, labels and shared parameters. Round trips and
// read failures are golden cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/cpx_primitive_rpcjoiner/cpx_primitive_rpcjoiner.h"
#include "qz_xml_parser/cpx_primitives/primitives_test_util.h"

namespace {

using namespace qz_primitive_test;  // NOLINT
using qz::Ptr;
using qz::PtrView;
using RpcJoiner = qz::CpxPrimitive_RpcJoiner<qz::CpxRpcJoinerPrimitiveTypes_Basic>;
using Parameter = qz::CpxRpcJoinerInputParameter<qz::CpxRpcJoinerPrimitiveTypes_Basic>;

// Descriptors In (a int, b string), Out (x float, a int, b string), Renamed
// (x float, p int, q string), Bad (a int, b int), A (a int) and ABC (a int,
// b string, c long), and the primitives given.
std::string JoinerPlanText(const std::string& primitives) {
  auto field = [](const char* name, const char* type) {
    return std::string("<Field Name=\"") + name + "\" xsi:type=\"" + type + "FieldType\"/>";
  };
  return "<Program xmlns=\"http://www.velmor.com/cpx/2004/03/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Name=\"P\">"
         "<CompilerInfo><Item Name=\"Workspace\">ws1</Item></CompilerInfo><TupleDescriptors>"
         "<TupleDescriptor Name=\"In\">" +
         field("a", "Integer") + field("b", "String") + "</TupleDescriptor><TupleDescriptor Name=\"Out\">" +
         field("x", "Float") + field("a", "Integer") + field("b", "String") +
         "</TupleDescriptor><TupleDescriptor Name=\"Renamed\">" + field("x", "Float") + field("p", "Integer") +
         field("q", "String") + "</TupleDescriptor><TupleDescriptor Name=\"Bad\">" + field("a", "Integer") +
         field("b", "Integer") + "</TupleDescriptor><TupleDescriptor Name=\"A\">" + field("a", "Integer") +
         "</TupleDescriptor><TupleDescriptor Name=\"ABC\">" + field("a", "Integer") + field("b", "String") +
         field("c", "Long") +
         "</TupleDescriptor></TupleDescriptors><Modules><Module Name=\"Q\" xsi:type=\"QueryProcessorType\">"
         "<Primitives>" +
         primitives + "</Primitives></Module></Modules></Program>";
}

std::string RpcXml(const std::string& slots, const std::string& parameters = "") {
  return "<Primitive Name=\"R\" xsi:type=\"RpcJoinerPrimitiveType\" ServiceName=\"quotes\">" + slots +
         (parameters.empty() ? "" : "<InputParameters>" + parameters + "</InputParameters>") + "</Primitive>";
}

std::string Param(const char* name, const char* field) {
  return std::string("<InputParameter Name=\"") + name + "\" TupleFieldRef=\"" + field + "\"/>";
}

// Opens the protected call descriptor to the tests.
class OpenRpcJoiner : public RpcJoiner {
 public:
  using RpcJoiner::CreateMappedTD;
};

// A read plan and its joiner R.
struct OneJoiner {
  Ptr<Program> program;
  RpcJoiner* joiner = nullptr;
  explicit OneJoiner(const std::string& xml) : program(ReadPlan(JoinerPlanText(xml))) {
    joiner = dynamic_cast<RpcJoiner*>(Qp(program)->GetPrimitive("R").Get());
    EXPECT_NE(joiner, nullptr);
  }
  Ptr<qz::CpxTupleDescriptor_Mapped> Mapped() const { return static_cast<OpenRpcJoiner*>(joiner)->CreateMappedTD(); }
};

TEST(RpcJoinerKind, IsMadeByTheRegistryAndDrawnByItsOutputAndCallMode) {
  const qz::XmlQName type = RpcJoiner::GetRpcJoinerType();
  EXPECT_EQ(type.GetLocalName(), "RpcJoinerPrimitiveType");
  EXPECT_EQ(type.GetNsUri(), "http://www.velmor.com/cpx/2004/03/");
  EXPECT_EQ(RpcJoiner::GetInputParameterListName().GetLocalName(), "InputParameters");
  EXPECT_EQ(Parameter::GetElementName().GetLocalName(), "InputParameter");
  Ptr<Primitive> made = Primitive::CreateFromFactory("j1", qz::Alias<QueryProcessor>(), type);
  ASSERT_NE(dynamic_cast<RpcJoiner*>(made.Get()), nullptr);
  RpcJoiner* joiner = dynamic_cast<RpcJoiner*>(made.Get());
  EXPECT_TRUE(joiner->GetServiceName().empty());
  EXPECT_FALSE(joiner->IsOuter());
  EXPECT_FALSE(joiner->IsSynchronous());

  struct Row {
    const char* slots;
    bool synchronous;
    const char* label;
    const char* attributes;
  };
  const std::vector<Row> rows = {
      {"out", true, "R\\nSynchronous", "shape=invhouse"},
      {"none", true, "R\\nSynchronous", "shape=invtrapezium"},
      {"out", false, "R", "shape=invhouse"},
      {"none", false, "R", "shape=invtrapezium"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.slots) + (row.synchronous ? " sync" : " async"));
    OneJoiner plan(RpcXml(std::string(row.slots) == "out" ? Slots({"In"}, {"Out"}) : Slots({"In"}, {})));
    plan.joiner->SetSynchronous(row.synchronous);
    std::string label, attributes;
    plan.joiner->GetDotRepresentation(label, attributes);
    EXPECT_EQ(label, row.label);
    EXPECT_EQ(attributes, row.attributes);
    EXPECT_EQ(label.find('\n'), std::string::npos);
  }
}

TEST(RpcJoinerValidity, TheInputClosesTheOutputAndParametersNameInputFields) {
  const std::string last = "2202 RpcJoiner Primitive 'ws1/P/Q/R' is not valid.";
  const std::string invalidField = "Invalid field in expected DBJoiner output .";
  struct Row {
    const char* what;
    std::string xml;
    std::vector<std::string> chain;  // empty: valid
    std::vector<std::pair<std::string, std::string>> firstValues;
  };
  const std::vector<Row> rows = {
      {"result then the input fields", RpcXml(Slots({"In"}, {"Out"}), Param("p", "a")), {}, {}},
      {"only types compared", RpcXml(Slots({"In"}, {"Renamed"}), Param("p", "B")), {}, {}},
      {"no output, parameters naming input fields", RpcXml(Slots({"In"}, {}), Param("p", "a")), {}, {}},
      {"the output's last field of another type", RpcXml(Slots({"In"}, {"Bad"})),
       {invalidField, last},
       {{"ExpectedField", "b"},
        {"ActualField", "b"},
        {"Reason", "Output tuple does not contain the required input tuple column!"}}},
      {"an output shorter than the input", RpcXml(Slots({"In"}, {"A"})),
       {invalidField, last},
       {{"ExpectedField", "a"}, {"ActualField", ""}}},
      {"a parameter naming no input field, no output", RpcXml(Slots({"In"}, {}), Param("p", "a") + Param("q", "z")),
       {"2248 The 'z' field is referenced as an input parameter to an RPC query, but it does not appear in the "
        "input tuple descriptor.",
        last},
       {{"FieldRef", "z"}}},
      {"a parameter naming no input field, one output", RpcXml(Slots({"In"}, {"Out"}), Param("q", "x")),
       {"2248 The 'x' field is referenced as an input parameter to an RPC query, but it does not appear in the "
        "input tuple descriptor.",
        last},
       {{"FieldRef", "x"}}},
      {"two outputs", RpcXml(Slots({"In"}, {"Out", "Out"})),
       {"2208 Incorrect number primitive's output tuples (expected: 1, actual: 2).", last},
       {{"PrimitiveName", "<missing>"}, {"ActualNumber", "2"}}},
      {"two inputs before two outputs", RpcXml(Slots({"In", "In"}, {"Out", "Out"})),
       {"2207 Primitive 'ws1/P/Q/R' has incorrect number of input tuples (expected: 1, actual: 2).", last},
       {{"ActualNumber", "2"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneJoiner plan(row.xml);
    const qz::ExceptionType e = ExpectChain([&] { plan.joiner->EnsureValid(); }, row.chain);
    if (row.chain.empty()) continue;
    for (const auto& [name, value] : row.firstValues) EXPECT_EQ(qz_test::FirstValue(e, name), value) << name;
  }
  // An empty service name can only be set in memory; it is the last rule.
  OneJoiner plan(RpcXml(Slots({"In"}, {"Out"})));
  plan.joiner->SetServiceName("");
  ExpectChain([&] { plan.joiner->EnsureValid(); }, {"Service Name is not specified", last});
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.program->XmlWriteToBuffer(false, "plan.zqx"); })),
            "can't write required attribute");
}

TEST(RpcJoinerInput, IsTheOneInputSlotsDescriptor) {
  OneJoiner one(RpcXml(Slots({"In"}, {"Out"})));
  EXPECT_EQ(one.joiner->GetInputTupleDescriptor()->GetFieldsNumber(), 2u);
  for (const std::string& slots : {Slots({}, {"Out"}), Slots({"In", "In"}, {"Out"})}) {
    OneJoiner plan(RpcXml(slots));
    const qz::ExceptionType e = qz_test::Thrown([&] { plan.joiner->GetInputTupleDescriptor(); });
    EXPECT_EQ(qz_test::FirstText(e), "exactly one input slot is expected");
  }
}

TEST(RpcJoinerCall, DescribesTheParametersTypedLikeTheirFields) {
  OneJoiner plan(RpcXml(Slots({"ABC"}, {}), Param("p1", "c") + Param("p2", "A")));
  Ptr<qz::CpxTupleDescriptor_Mapped> mapped = plan.Mapped();
  const auto input = plan.joiner->GetInputTupleDescriptor();
  ASSERT_EQ(mapped->GetFieldsNumber(), 2u);
  EXPECT_EQ(mapped->GetFieldNameByPos(0), "p1");
  EXPECT_EQ(mapped->GetFieldNameByPos(1), "p2");
  auto field = [&](unsigned int position) {
    return PtrView<const qz::CpxTupleField>(input->GetTupleFieldObject(position).Get());
  };
  EXPECT_EQ(mapped->GetTupleFieldObject(0)->Compare(field(2)), 0);
  EXPECT_EQ(mapped->GetTupleFieldObject(1)->Compare(field(0)), 0);
  EXPECT_EQ(mapped->GetFieldMap(), (std::vector<uint32_t>{2, 0}));
  // The input's fields are copied, not renamed.
  EXPECT_EQ(input->GetFieldNameByPos(2), "c");
  EXPECT_NE(mapped->GetTupleFieldObject(0).Get(), input->GetTupleFieldObject(2).Get());

  OneJoiner none(RpcXml(Slots({"ABC"}, {})));
  EXPECT_EQ(none.Mapped()->GetFieldsNumber(), 0u);

  OneJoiner unknown(RpcXml(Slots({"ABC"}, {}), Param("p1", "z")));
  qz::ExceptionType e = qz_test::Thrown([&] { unknown.Mapped(); });
  EXPECT_EQ(qz_test::FirstText(e), "can't find named object");
  EXPECT_EQ(qz_test::FirstValue(e, "name"), "z");

  OneJoiner noInput(RpcXml(Slots({}, {}), Param("p1", "a")));
  e = qz_test::Thrown([&] { noInput.Mapped(); });
  EXPECT_EQ(qz_test::FirstText(e), "index out of range");
}

TEST(RpcJoinerParameters, AreSharedByCopiesAndRefusedWhenTheyWouldNotReadBack) {
  OneJoiner plan(RpcXml(Slots({"In"}, {"Out"}), Param("p", "a")));
  Ptr<RpcJoiner> copy(new RpcJoiner(*plan.joiner));
  copy->GetInputParametersList().GetObjectByName("P")->SetFieldRef("b");
  EXPECT_EQ(plan.joiner->GetConstInputParametersList().GetObjectByPos(0)->GetFieldRef(), "b");
  EXPECT_EQ(copy->GetConstInputParametersList().GetObjectByPos(0)->GetParent(), plan.joiner);
  EXPECT_EQ(copy->GetServiceName(), "quotes");

  // A second name differing only in case is refused by the list.
  Ptr<Parameter> twin(new Parameter("P", qz::Alias<RpcJoiner>(plan.joiner), "a"));
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([&] { plan.joiner->GetInputParametersList().AddObject(twin); })),
            "Duplicate object: '{name}' at line {line} in file {file}");

  struct Row {
    const char* what;
    const char* name;
    const char* field;
    const char* failure;
  };
  const std::vector<Row> rows = {
      {"a name the reader would refuse", "1p", "a", "malformed name"},
      {"an empty name", "", "a", "can't write required attribute"},
      {"an empty field reference", "q", "", "can't write required attribute"},
      {"a field reference XML cannot carry", "q", "a\x01",
       "{what} '{name}': its {part} holds a character XML cannot carry at byte {offset}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OneJoiner other(RpcXml(Slots({"In"}, {"Out"})));
    Ptr<Parameter> parameter(new Parameter("q", qz::Alias<RpcJoiner>(other.joiner), row.field));
    parameter->SetName(row.name);
    other.joiner->GetInputParametersList().AddObject(parameter);
    const qz::ExceptionType e = qz_test::Thrown([&] { other.program->XmlWriteToBuffer(false, "plan.zqx"); });
    EXPECT_EQ(qz_test::FirstText(e), row.failure);
  }
}

}  // namespace
