// Operators and their parameters in memory: the count and type checks, the
// output-equals-input check, tuple field references by name and position,
// parameter lists read into filled lists (documents: golden/context/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::CpxTupleFieldTypes;
using qz::Ptr;
using qz::XmlQName;
using qz_expression_test::AddOperator;
using qz_expression_test::AddReference;
using qz_expression_test::Basic;
using qz_expression_test::Context;
using qz_expression_test::CpxName;
using qz_expression_test::FieldRef;
using qz_expression_test::MakeContext;
using qz_expression_test::MakeDescriptor;
using qz_expression_test::Operator;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

template <class T>
using Input = qz::CpxInputTupleFieldRef<T>;
template <class T>
using Output = qz::CpxOutputTupleFieldRef<T>;
template <class T>
using Variable = qz::CpxVariableTupleFieldRef<T>;

// Opens the protected checks.
class CheckedOperator : public Operator {
 public:
  explicit CheckedOperator(Context* context) : Operator("checked", context, CpxName("AddInteger")) {}
  using Operator::DoInsureValidParameters;
  using Operator::GetLastInsureValidParameterErrorString;
};

std::string Text(const XmlQName& type) { return type.ToString(); }

// In: B boolean, N integer, S string. Out: N integer, S string, X xml.
class Parameters : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // A new context and operator, without parameters.
  void Reset() {
    context = MakeContext(
        {MakeDescriptor("In", {{"B", "BooleanFieldType"}, {"N", "IntegerFieldType"}, {"S", "StringFieldType"}})},
        {MakeDescriptor("Out", {{"N", "IntegerFieldType"}, {"S", "StringFieldType"}, {"X", "XmlFieldType"}})});
    op = new CheckedOperator(context.Get());
    context->GetOperators().AddObject(op);
  }
  void In(std::initializer_list<const char*> fields) {
    for (const char* f : fields) AddReference<Input>(*op, op->GetInputParameters(), "In", f);
  }
  void Out(std::initializer_list<const char*> fields) {
    for (const char* f : fields) AddReference<Output>(*op, op->GetOutputParameters(), "Out", f);
  }

  Ptr<Context> context;
  Ptr<CheckedOperator> op;
};

TEST_F(Parameters, CountsAndTypesLeaveAComposedMessage) {
  const XmlQName integer = CpxTupleFieldTypes::IntegerFieldType();
  const XmlQName string = CpxTupleFieldTypes::StringFieldType();
  const struct {
    const char* what;
    std::initializer_list<const char*> inputs, outputs;
    int inMin, inMax, outMin, outMax;
    bool valid;
    std::string message;
  } cases[] = {
      // clang-format off
      {"no limits, one type", {"N", "N"}, {"S"}, -1, -1, -1, -1, true, ""},
      {"one input too many", {"N"}, {}, -1, 0, -1, -1, false,
       "Type " + Text(integer) + " with 0 input parameters have more than the required maximum of  with 1 parameters."},
      {"mixed input types", {"N", "S"}, {}, 1, 2, -1, -1, false,
       Text(integer) + ": All types for input are not all the same type."},
      {"too few outputs", {"N"}, {}, 1, 1, 1, 1, false,
       "Type " + Text(string) + " with 1 output parameters have less than the required minimun of  with 0 parameters."},
      {"too many outputs", {}, {"S", "S"}, -1, -1, 0, 1, false,
       "Type " + Text(string) + " with 1 output parameters have more than the required maximun of  with 2 parameters."},
      {"wrong output type", {}, {"N"}, -1, -1, -1, -1, false,
       Text(string) + ": All types for output are not all the same type."},
      // The type step comes before the output counts.
      {"types before output counts", {"S"}, {}, -1, -1, 5, -1, false,
       Text(integer) + ": All types for input are not all the same type."},
      // clang-format on
  };
  for (const auto& c : cases) {
    Reset();
    In(c.inputs);
    Out(c.outputs);
    EXPECT_EQ(op->DoInsureValidParameters(integer, c.inMin, c.inMax, string, c.outMin, c.outMax), c.valid) << c.what;
    EXPECT_EQ(op->GetLastInsureValidParameterErrorString(), c.message) << c.what;
  }
  // A passing check leaves the last message as it was (the last case's).
  const std::string before = op->GetLastInsureValidParameterErrorString();
  EXPECT_FALSE(before.empty());
  EXPECT_TRUE(op->DoInsureValidParameters(string, -1, -1, string, -1, -1));
  EXPECT_EQ(op->GetLastInsureValidParameterErrorString(), before);
}

TEST_F(Parameters, TooFewInputsThrow) {
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e =
      Thrown([&] { op->DoInsureValidParameters(CpxTupleFieldTypes::BooleanFieldType(), 1, 1, XmlQName(), 0, 0); });
  EXPECT_EQ(FirstText(e), "Input parameters have less than the required minimun");
  EXPECT_EQ(FirstValue(e, "input_type"), Text(CpxTupleFieldTypes::BooleanFieldType()));
  EXPECT_EQ(FirstValue(e, "min_input"), "1");
  EXPECT_EQ(FirstValue(e, "size_type"), "0");
  EXPECT_EQ(op->GetLastInsureValidParameterErrorString(), "");
}

TEST_F(Parameters, FieldTypeLookupsFailOnPositionsAndMissingParents) {
  In({"B", "N"});
  EXPECT_TRUE(Operator::CheckFieldType(op->GetConstInputParameters(), 0, CpxTupleFieldTypes::BooleanFieldType()));
  EXPECT_FALSE(Operator::CheckFieldType(op->GetConstInputParameters(), 1, CpxTupleFieldTypes::BooleanFieldType()));
  // The prefix takes no part.
  EXPECT_TRUE(Operator::CheckFieldType(op->GetConstInputParameters(), 1,
                                       XmlQName("IntegerFieldType", qz::GetCpxNamespaceUri(), "cpx")));
  EXPECT_TRUE(Operator::CheckFieldsType(Operator::ParameterList(), XmlQName()));

  qz_test::QuietStderr quiet;
  auto failure = [&](unsigned int position) {
    const qz::ExceptionType e = Thrown([&] {
      Operator::CheckFieldType(op->GetConstInputParameters(), position, CpxTupleFieldTypes::BooleanFieldType());
    });
    return FirstText(e) + " " + FirstValue(e, "index");
  };
  EXPECT_EQ(failure(2), "index out of range 2");
  op->GetInputParameters().GetObjectByPos(0)->SetTupleFieldRef(7, 0);
  EXPECT_EQ(failure(0), "index out of range 7");
  op->GetInputParameters().GetObjectByPos(0)->SetTupleFieldRef(0, 9);
  EXPECT_EQ(failure(0), "index out of range 9");

  // A reference built without operator, or an operator outside a context.
  Operator::ParameterList orphans;
  orphans.AddObject(Ptr<FieldRef>(new Input<Basic>()));
  EXPECT_EQ(FirstText(Thrown([&] { Operator::CheckFieldsType(orphans, XmlQName()); })), "parent object is not set");
  // Without outputs nothing is looked up.
  op->SetParent(qz::Alias<Context>());
  op->EnsureValid();
  op->GetOutputParameters().AddObject(Ptr<FieldRef>(new Output<Basic>(op.Get())));
  EXPECT_EQ(FirstText(Thrown([&] { op->EnsureValid(); })), "parent object is not set");
}

// The output-equals-input check. The operator reads In.N and then the
// input under test, and writes to Out (output or variable tuples).
TEST(OutputEqualsInput, OnlyTheFirstOutputAgainstInputsAtTuplePositionZero) {
  auto descriptor = [](const char* name) {
    return MakeDescriptor(name, {{"N", "IntegerFieldType"}, {"X", "XmlFieldType"}});
  };
  const struct {
    const char* what;
    const char* first;    // the input descriptors: first, then the other of In and Out
    const char* outputs;  // 'o': output Out.N, 'v': variable Out.N, 'x': output Out.X
    const char* inputTuple;
    const char* inputField;
    bool conflict;  // at input position 1
  } cases[] = {
      {"same names at tuple position 0", "Out", "o", "Out", "N", true},
      {"same names at tuple position 1", "In", "o", "Out", "N", false},
      {"names compared with their case", "OUT", "o", "OUT", "N", false},
      {"a variable output", "Out", "v", "Out", "N", false},
      {"an XML output field", "Out", "x", "Out", "X", false},
      {"only the first output counts", "Out", "xo", "Out", "N", false},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    const bool inFirst = std::string(c.first) == "In";
    Ptr<Context> context = MakeContext({descriptor(c.first), descriptor(inFirst ? "Out" : "In")}, {descriptor("Out")},
                                       {descriptor("Out")});
    Ptr<Operator> op = AddOperator(*context, "op", CpxName("CopyInteger"));
    AddReference<Input>(*op, op->GetInputParameters(), "In", "N");
    AddReference<Input>(*op, op->GetInputParameters(), c.inputTuple, c.inputField);
    for (const char* o = c.outputs; *o != '\0'; ++o) {
      if (*o == 'v') AddReference<Variable>(*op, op->GetOutputParameters(), "Out", "N");
      if (*o == 'o') AddReference<Output>(*op, op->GetOutputParameters(), "Out", "N");
      if (*o == 'x') AddReference<Output>(*op, op->GetOutputParameters(), "Out", "X");
    }
    if (!c.conflict) {
      op->EnsureValid();
      continue;
    }
    const qz::ExceptionType e = Thrown([&] { op->EnsureValid(); });
    EXPECT_EQ(FirstValue(e, "pos"), "1") << c.what;
    EXPECT_EQ(FirstValue(e, "type"), "OutputTupleFieldRefType");
    EXPECT_EQ(FirstValue(e, "tuple_ref"), "Out");
    EXPECT_EQ(FirstValue(e, "tuple_field_ref"), "N");
    const std::string outType = Text(Output<Basic>::GetOutputTupleFieldRefType());
    EXPECT_EQ(FirstValue(e, "out_xsi_type"), outType);
    EXPECT_EQ(FirstValue(e, "out_field_ref_xsi_type"), outType);
    EXPECT_EQ(FirstValue(e, "out_xsi_type_local_name"), "IntegerFieldType");
    EXPECT_EQ(FirstValue(e, "variable_xsi_type"), Text(Variable<Basic>::GetVariableTupleFieldRefType()));
    // Every placeholder is filled.
    EXPECT_THAT(e.what(), testing::HasSubstr("ZQX Error: Output field == Input field, position 1, "
                                             "type=OutputTupleFieldRefType, \nout_xsi type=" +
                                             outType + ",\ntuple_ref=Out, tuple_field_ref=N\n"));
  }
}

// In: Quotes(Symbol, Price), Trades(Id). Out: Orders(Id).
class References : public testing::Test {
 protected:
  void SetUp() override {
    context = MakeContext({MakeDescriptor("Quotes", {{"Symbol", "StringFieldType"}, {"Price", "FloatFieldType"}}),
                           MakeDescriptor("Trades", {{"Id", "IntegerFieldType"}})},
                          {MakeDescriptor("Orders", {{"Id", "IntegerFieldType"}})});
    op = AddOperator(*context, "op", CpxName("AddFloat"));
  }
  // The reference written alone, without namespace declarations.
  static std::string Written(const FieldRef& reference) {
    std::string text = reference.XmlWriteToBuffer(false, "r.xml");
    return text.substr(text.find("xsi:type="));
  }

  Ptr<Context> context;
  Ptr<Operator> op;
};

TEST_F(References, ResolveNamesIgnoringCaseAndWriteTheDeclaredSpelling) {
  Ptr<FieldRef> reference = AddReference<Input>(*op, op->GetInputParameters(), "QUOTES", "price");
  EXPECT_EQ(reference->GetTuplePos(), 0u);
  EXPECT_EQ(reference->GetTupleFieldPos(), 1u);
  EXPECT_EQ(reference->GetContext().Get(), context.Get());
  EXPECT_EQ(Written(*reference), "xsi:type=\"InputTupleFieldRefType\" TupleRef=\"Quotes\" FieldRef=\"Price\"/>");

  // Failures keep the positions; the name that failed is reported.
  qz_test::QuietStderr quiet;
  const struct {
    const char* tuple;
    const char* field;
    const char* name;
  } failures[] = {{"Orders", "Id", "Orders"}, {"Trades", "Price", "Price"}, {"", "Id", ""}};
  for (const auto& f : failures) {
    const qz::ExceptionType e = Thrown([&] { reference->SetTupleFieldRef(f.tuple, f.field); });
    EXPECT_EQ(FirstText(e), "can't find named object");
    EXPECT_EQ(FirstValue(e, "name"), f.name);
    EXPECT_EQ(reference->GetTuplePos(), 0u);
    EXPECT_EQ(reference->GetTupleFieldPos(), 1u);
  }
  // The output kind finds what the input kind did not.
  EXPECT_EQ(AddReference<Output>(*op, op->GetOutputParameters(), "orders", "ID")->GetTuplePos(), 0u);
}

TEST_F(References, PositionsAreCheckedOnlyWhenNamesAreAskedFor) {
  qz_test::QuietStderr quiet;
  const struct {
    uint32_t tuple, field;
    const char* result;  // names, or failure text and value
  } cases[] = {
      {1, 0, "Trades.Id"},
      {7, 9, "can't find descriptor pos=7 size=2"},
      {2, 0, "can't find descriptor pos=2 size=2"},
      {1, 9, "index out of range index=9 tuple=Trades"},
  };
  for (const auto& c : cases) {
    Ptr<FieldRef> reference(new Input<Basic>(op.Get()));
    reference->SetTupleFieldRef(c.tuple, c.field);
    std::string tuple, field;
    std::string result;
    try {
      reference->GetTupleFieldPos(tuple, field);
      result = tuple + "." + field;
    } catch (const qz::ExceptionType& e) {
      result = FirstText(e);
      if (FirstValue(e, "pos") != "<missing>")
        result += " pos=" + FirstValue(e, "pos") + " size=" + FirstValue(e, "size");
      if (FirstValue(e, "index") != "<missing>") result += " index=" + FirstValue(e, "index") + " tuple=" + tuple;
    }
    EXPECT_EQ(result, c.result) << c.tuple << "," << c.field;
  }
}

TEST_F(References, ANeverSetReferenceNamesTheFirstFieldOfTheFirstTuple) {
  Ptr<FieldRef> input(new Input<Basic>(op.Get()));
  EXPECT_EQ(Written(*input), "xsi:type=\"InputTupleFieldRefType\" TupleRef=\"Quotes\" FieldRef=\"Symbol\"/>");
  // The constant list is empty.
  Ptr<FieldRef> constant(new qz::CpxConstantTupleFieldRef<Basic>(op.Get()));
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { constant->XmlWriteToBuffer(false, "r.xml"); });
  EXPECT_EQ(FirstText(e), "can't find descriptor");
  EXPECT_EQ(FirstValue(e, "pos"), "0");
  EXPECT_EQ(FirstValue(e, "size"), "0");
}

TEST_F(References, KindsCarryTheirTypeAndNeedAnOperatorInAContext) {
  const struct {
    Ptr<FieldRef> reference;
    const char* type;
  } kinds[] = {
      {new Input<Basic>(), "InputTupleFieldRefType"},
      {new Output<Basic>(), "OutputTupleFieldRefType"},
      {new qz::CpxConstantTupleFieldRef<Basic>(), "ConstantTupleFieldRefType"},
      {new qz::CpxTemporaryTupleFieldRef<Basic>(), "TemporaryTupleFieldRefType"},
      {new Variable<Basic>(), "VariableTupleFieldRefType"},
  };
  qz_test::QuietStderr quiet;
  for (const auto& k : kinds) {
    EXPECT_EQ(k.reference->GetXsiType(), CpxName(k.type));
    EXPECT_FALSE(k.reference->HasParent());
    EXPECT_EQ(k.reference->GetTuplePos(), 0u);
    EXPECT_EQ(FirstText(Thrown([&] { k.reference->SetTupleFieldRef("Quotes", "Price"); })), "parent object is not set");
  }
  // An operator that has lost its context.
  Ptr<FieldRef> reference = AddReference<Input>(*op, op->GetInputParameters(), "Quotes", "Price");
  context.Reset();
  EXPECT_FALSE(op->HasParent());
  std::string tuple, field;
  EXPECT_EQ(FirstText(Thrown([&] { reference->GetTupleFieldPos(tuple, field); })), "parent object is not set");
}

TEST_F(References, ParameterListsAppendWhatTheyRead) {
  AddReference<Input>(*op, op->GetInputParameters(), "Quotes", "Symbol");
  const std::string ns =
      "xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  op->XmlReadFromBuffer("<Operator " + ns +
                            " Name=\"op\" xsi:type=\"Ignored\"><InputParameters>"
                            "<TupleFieldRef xsi:type=\"InputTupleFieldRefType\" TupleRef=\"trades\" FieldRef=\"id\"/>"
                            "</InputParameters><OutputParameters/></Operator>",
                        "op.xml");
  const Operator::ParameterList& inputs = op->GetConstInputParameters();
  ASSERT_EQ(inputs.GetSize(), 2u);
  EXPECT_EQ(inputs.GetObjectByPos(0)->GetTuplePos(), 0u);
  EXPECT_EQ(inputs.GetObjectByPos(1)->GetTuplePos(), 1u);
  EXPECT_EQ(inputs.GetObjectByPos(1)->GetParent(), op.Get());
  EXPECT_EQ(inputs.GetObjectByPos(1)->GetSourceFileUri(), "op.xml");
  EXPECT_EQ(op->GetConstOutputParameters().GetSize(), 0u);
  // The type stays the one the operator was made with.
  EXPECT_EQ(op->GetXsiType(), CpxName("AddFloat"));

  // Copies share the references.
  Ptr<Operator> copy(new Operator(*op));
  copy->GetInputParameters().GetObjectByPos(0)->SetTupleFieldRef(0, 1);
  EXPECT_EQ(op->GetConstInputParameters().GetObjectByPos(0)->GetTupleFieldPos(), 1u);
  EXPECT_EQ(copy->GetConstInputParameters().GetObjectByPos(0)->GetParent(), op.Get());
}

TEST_F(References, AnOperatorIsWrittenOnlyWithANameAndAType) {
  const std::string written = op->XmlWriteToBuffer(false, "op.xml");
  EXPECT_THAT(written, testing::HasSubstr(" Name=\"op\""));
  EXPECT_THAT(written, testing::EndsWith(" xsi:type=\"AddFloat\"/>"));
  qz_test::QuietStderr quiet;
  Ptr<Operator> untyped(new Operator("untyped", context.Get()));
  const qz::ExceptionType e = Thrown([&] { untyped->XmlWriteToBuffer(false, "op.xml"); });
  EXPECT_EQ(FirstText(e), "operator type is not set");
  EXPECT_EQ(FirstValue(e, "operator_name"), "untyped");
  op->SetName("");
  EXPECT_EQ(FirstText(Thrown([&] { op->XmlWriteToBuffer(false, "op.xml"); })), "can't write required attribute");
  op->SetName("a b");
  EXPECT_EQ(FirstText(Thrown([&] { op->XmlWriteToBuffer(false, "op.xml"); })), "malformed name");
}

}  // namespace
