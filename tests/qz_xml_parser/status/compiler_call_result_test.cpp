// The compiler call result in memory (the file round trips are golden cases
// under golden/ccr/).

#include <gtest/gtest.h>

#include <string>

#include "common/qz_test_util.h"
#include "qz_xml_parser/status/cpx_compiler_call_result.h"

namespace {

using qz::CompilerCallResult;
using qz::Ptr;

const std::string kNs = "http://www.velmor.com/cpx/2004/03/";

std::string Document(const std::string& children) {
  return "<CompilerCallResult xmlns='" + kNs + "'>" + children + "</CompilerCallResult>";
}

TEST(CompilerCallResult, NewDocumentWritesFalseAndThreeEmptyElements) {
  Ptr<CompilerCallResult> result(new CompilerCallResult());
  EXPECT_FALSE(result->GetCallResult());
  EXPECT_EQ(result->XmlWriteToBuffer(false, "r"),
            "<CompilerCallResult xmlns=\"" + kNs +
                "\"><Result>false</Result><Warnings/><Errors/><CpxProgram/></CompilerCallResult>");
}

TEST(CompilerCallResult, TextsReadBackByteForByte) {
  const std::string plan = "<Program xmlns=\"" + kNs + "\" Name='a&b'>\r\n  <![CDATA[x]]>\t</Program>";
  Ptr<CompilerCallResult> result(new CompilerCallResult());
  result->SetCallResult(true);
  result->SetWarnings(" \n ");  // blanks only
  result->SetErrors("line 1: \"x\" < y & z");
  result->SetCpxProgram(plan);
  const std::string text = result->XmlWriteToBuffer(true, "r");
  EXPECT_EQ(text.find("<Program"), std::string::npos) << "the plan must travel escaped";
  EXPECT_EQ(text.find("<![CDATA["), std::string::npos);

  Ptr<CompilerCallResult> back(new CompilerCallResult());
  back->XmlReadFromBuffer(text, "r");
  EXPECT_TRUE(back->GetCallResult());
  EXPECT_EQ(back->GetWarnings(), " \n ");
  EXPECT_EQ(back->GetErrors(), "line 1: \"x\" < y & z");
  EXPECT_EQ(back->GetCpxProgram(), plan);
}

TEST(CompilerCallResult, ReadsWhatIsPresentAndKeepsTheRest) {
  const struct {
    const char* children;
    bool initial;
    bool expected;
  } results[] = {
      {"<Result>true</Result>", false, true},   {"<Result> true</Result>", true, false},
      {"<Result>True</Result>", true, false},   {"<Result>1</Result>", true, false},
      {"<Result/>", true, false},               {"<Errors>e</Errors>", true, true},
      {"<Errors>e</Errors>", false, false},
  };
  for (const auto& row : results) {
    SCOPED_TRACE(row.children);
    Ptr<CompilerCallResult> result(new CompilerCallResult());
    result->SetCallResult(row.initial);
    result->SetWarnings("w0");
    result->XmlReadFromBuffer(Document(row.children), "r");
    EXPECT_EQ(result->GetCallResult(), row.expected);
    EXPECT_EQ(result->GetWarnings(), "w0");
  }
}

TEST(CompilerCallResult, FailedReadKeepsWhatItRead) {
  Ptr<CompilerCallResult> result(new CompilerCallResult());
  result->SetErrors("e0");
  const qz::ExceptionType e = qz_test::Thrown([&] {
    result->XmlReadFromBuffer(Document("<Warnings>w</Warnings><Result>true</Result><Errors>e</Errors>"), "r");
  });
  EXPECT_EQ(qz_test::FirstText(e), "expected end element is not found");
  EXPECT_EQ(result->GetWarnings(), "w");
  EXPECT_FALSE(result->GetCallResult());
  EXPECT_EQ(result->GetErrors(), "e0");
}

TEST(CompilerCallResult, CopiesCarryEveryField) {
  Ptr<CompilerCallResult> owner(new CompilerCallResult());
  Ptr<CompilerCallResult> result(new CompilerCallResult(qz::Alias<qz::AliasTarget>(owner.Get())));
  result->SetCallResult(true);
  result->SetCpxProgram("p");
  result->SetComment("c");
  Ptr<CompilerCallResult> copy(new CompilerCallResult(*result));
  EXPECT_TRUE(copy->GetCallResult());
  EXPECT_EQ(copy->GetCpxProgram(), "p");
  EXPECT_EQ(copy->GetComment(), "c");
  EXPECT_EQ(copy->GetParent(), owner.Get());
  EXPECT_EQ(qz_test::FirstText(qz_test::Thrown([] { Ptr<CompilerCallResult>(new CompilerCallResult())->GetParent(); })),
            "parent object is not set");
}

}  // namespace
