// Expression contexts in memory: labels, copies, reading into a filled
// context and what writing refuses (their documents are golden cases under
// golden/context/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_xml_parser/expression/expression_test_documents.h"

namespace {

using qz::Ptr;
using qz_expression_test::AddOperator;
using qz_expression_test::Context;
using qz_expression_test::CpxName;
using qz_expression_test::MakeContext;
using qz_expression_test::MakeDescriptor;
using qz_expression_test::Operator;
using qz_test::FirstText;
using qz_test::FirstValue;
using qz_test::Thrown;

const char* const kNotFound = "can't find named object";

// start, Loop, end; labels "a" and "B" on end, "b" on start.
class Labels : public testing::Test {
 protected:
  void SetUp() override {
    context = MakeContext({});
    start = AddOperator(*context, "start", CpxName("AddInteger"));
    loop = AddOperator(*context, "Loop", CpxName("AddInteger"));
    end = AddOperator(*context, "end", CpxName("AddInteger"));
    context->AddOperatorLabel("a", end);
    context->AddOperatorLabel("B", "END");
    context->AddOperatorLabel("b", start);
  }

  Ptr<Context> context;
  Ptr<Operator> start, loop, end;
};

TEST_F(Labels, ResolveThroughTheLabelTableThenOperatorNamesIgnoringCase) {
  const struct {
    const char* label;
    int position;  // -1: no position
    const Operator* op;
  } cases[] = {
      {"a", 2, end.Get()},
      {"B", 2, end.Get()},
      {"b", 0, start.Get()},
      // Labels keep their case, and no operator is named "A".
      {"A", -1, nullptr},
      // No such label: an operator's name, in any case.
      {"LOOP", 1, loop.Get()},
      {"missing", -1, nullptr},
  };
  qz_test::QuietStderr quiet;
  for (const auto& c : cases) {
    unsigned int position = 99;
    EXPECT_EQ(context->FindOperatorPosByLabel(c.label, position), c.position >= 0) << c.label;
    EXPECT_EQ(context->FindOperatorByLabel(c.label).Get(), c.op) << c.label;
    if (c.position >= 0) {
      EXPECT_EQ(position, static_cast<unsigned int>(c.position)) << c.label;
      EXPECT_EQ(context->GetOperatorPosByLabel(c.label), position) << c.label;
      EXPECT_EQ(context->GetOperatorByLabel(c.label).Get(), c.op) << c.label;
    } else {
      EXPECT_EQ(position, 99u) << c.label;
      const qz::ExceptionType e = Thrown([&] { context->GetOperatorPosByLabel(c.label); });
      EXPECT_EQ(FirstText(e), kNotFound);
      EXPECT_EQ(FirstValue(e, "name"), c.label);
      EXPECT_EQ(FirstValue(Thrown([&] { context->GetOperatorByLabel(c.label); }), "name"), c.label);
    }
  }
  // A label is added by an operator's name only when the list has one.
  const qz::ExceptionType e = Thrown([&] { context->AddOperatorLabel("x", "nowhere"); });
  EXPECT_EQ(FirstValue(e, "name"), "nowhere");
  EXPECT_EQ(context->GetLabels().count("x"), 0u);
}

TEST_F(Labels, AreWrittenInByteOrder) {
  const std::string text = context->XmlWriteToBuffer(false, "c.xml");
  EXPECT_THAT(text, testing::HasSubstr("<Labels><Label Name=\"B\">end</Label><Label Name=\"a\">end</Label>"
                                       "<Label Name=\"b\">start</Label></Labels>"));
  context->RemoveOperatorLabel("B");
  context->RemoveOperatorLabel("never there");
  EXPECT_EQ(context->GetLabels().size(), 2u);
}

TEST_F(Labels, OfARemovedOperatorResolveToNoPositionAndAreNotWritten) {
  context->GetOperators().RemoveObjectByName("END");
  // The label keeps its operator...
  EXPECT_EQ(context->FindOperatorByLabel("a").Get(), end.Get());
  // ...which has no position any more, and the label text is not tried.
  unsigned int position = 99;
  EXPECT_FALSE(context->FindOperatorPosByLabel("a", position));
  EXPECT_EQ(position, 99u);
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] { context->GetOperatorPosByLabel("a"); });
  EXPECT_EQ(FirstText(e), kNotFound);
  EXPECT_EQ(FirstValue(e, "name"), "end");

  // Written, "a" would name no operator of the document (or another one
  // called "end"): refused.
  for (const char* name : {"", "end"}) {
    if (*name != '\0') AddOperator(*context, name, CpxName("AddInteger"));
    const qz::ExceptionType refused = Thrown([&] { context->XmlWriteToBuffer(false, "c.xml"); });
    EXPECT_EQ(FirstText(refused), "labelled operator is not in the context");
    EXPECT_EQ(FirstValue(refused, "label"), "B");
    EXPECT_EQ(FirstValue(refused, "name"), "end");
  }
}

TEST(ExpressionContext, CopiesShareDescriptorsOperatorsAndLabels) {
  Ptr<Context> source = MakeContext({MakeDescriptor("In", {{"N", "IntegerFieldType"}})});
  Ptr<Operator> op = AddOperator(*source, "op", CpxName("AddInteger"));
  source->AddOperatorLabel("l", op);
  source->SetComment("kept");
  Ptr<Context> copy(new Context(*source));
  EXPECT_EQ(copy->GetName(), "c");
  EXPECT_EQ(copy->GetComment(), "kept");
  EXPECT_EQ(copy->GetInputTupleDescriptors().GetObjectByPos(0).Get(),
            source->GetInputTupleDescriptors().GetObjectByPos(0).Get());
  EXPECT_EQ(copy->GetOperators().GetObjectByName("OP").Get(), op.Get());
  EXPECT_EQ(copy->GetOperatorByLabel("l").Get(), op.Get());
  EXPECT_EQ(op->GetParent(), source.Get());

  op->SetComment("seen by both");
  EXPECT_EQ(copy->GetOperators().GetObjectByPos(0)->GetComment(), "seen by both");

  // The lists are the copy's own: adding to one leaves the other.
  AddOperator(*copy, "more", CpxName("AddInteger"));
  EXPECT_EQ(source->GetOperators().GetSize(), 1u);
  Ptr<Context> assigned(new Context());
  EXPECT_FALSE(assigned->HasOperators());
  *assigned = *copy;
  EXPECT_EQ(assigned->GetOperators().GetSize(), 2u);
}

TEST(ExpressionContext, ReadingReplacesInputsAndOutputsAndAddsToTheRest) {
  Ptr<Context> context =
      MakeContext({MakeDescriptor("OldIn", {})}, {MakeDescriptor("OldOut", {})}, {MakeDescriptor("OldVar", {})});
  AddOperator(*context, "old", CpxName("AddInteger"));
  const std::string ns =
      "xmlns=\"" + std::string(qz::GetCpxNamespaceUri()) + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  context->XmlReadFromBuffer("<ExpressionContext " + ns +
                                 " Name=\"read\">"
                                 "<InputTuples><TupleDescriptor Name=\"NewIn\"/></InputTuples>"
                                 "<VariableTuples><TupleDescriptor Name=\"NewVar\"/></VariableTuples>"
                                 "<Operators><Operator Name=\"new\" xsi:type=\"AddInteger\"/></Operators>"
                                 "</ExpressionContext>",
                             "read.xml");
  auto names = [](const Context::TupleDescriptorList& list) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < list.GetSize(); ++i) out.push_back(list.GetObjectByPos(i)->GetName());
    return out;
  };
  EXPECT_EQ(context->GetName(), "read");
  EXPECT_EQ(context->GetSourceFileUri(), "read.xml");
  EXPECT_EQ(names(context->GetConstInputTupleDescriptors()), std::vector<std::string>{"NewIn"});
  // No "OutputTuples": the outputs stay.
  EXPECT_EQ(names(context->GetConstOutputTupleDescriptors()), std::vector<std::string>{"OldOut"});
  EXPECT_EQ(names(context->GetConstVariableTupleDescriptors()), (std::vector<std::string>{"OldVar", "NewVar"}));
  ASSERT_EQ(context->GetConstOperators().GetSize(), 2u);
  EXPECT_EQ(context->GetConstOperators().GetObjectByPos(1)->GetParent(), context.Get());

  // A variable descriptor already there is refused by the list.
  qz_test::QuietStderr quiet;
  const qz::ExceptionType e = Thrown([&] {
    context->XmlReadFromBuffer("<ExpressionContext " + ns +
                                   " Name=\"again\"><VariableTuples><TupleDescriptor Name=\"OLDVAR\"/>"
                                   "</VariableTuples></ExpressionContext>",
                               "again.xml");
  });
  EXPECT_EQ(FirstText(e), "Duplicate object: '{name}' at line {line} in file {file}");
  EXPECT_EQ(FirstValue(e, "file"), "again.xml");
}

TEST(ExpressionContext, WritingRefusesNamesItsReaderRefuses) {
  qz_test::QuietStderr quiet;
  const struct {
    const char* name;
    const char* failure;
  } cases[] = {
      {"", "can't write required attribute"},
      {"1st", "malformed name"},
      {"two words", "malformed name"},
  };
  for (const auto& c : cases) {
    Ptr<Context> context = MakeContext({});
    context->SetName(c.name);  // not checked here
    EXPECT_EQ(FirstText(Thrown([&] { context->XmlWriteToBuffer(false, "c.xml"); })), c.failure) << c.name;
  }
  // Nothing but the name: no list element is written.
  Ptr<Context> empty = MakeContext({});
  EXPECT_THAT(empty->XmlWriteToBuffer(false, "c.xml"), testing::HasSubstr("Name=\"c\"/>"));
}

}  // namespace
