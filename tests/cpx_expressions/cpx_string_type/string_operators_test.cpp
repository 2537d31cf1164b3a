// The string operators' registrations and what the suites cannot write: a
// malformed UTF-8 text and a text with a NUL inside. Values are in
// suites/string_*.xml; validation failures in the document tool's golden
// cases (ectx/*_string_*).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "cpx_expressions/cpx_operators/cpx_operators.h"
#include "cpx_expressions/cpx_operators/operators_test_support.h"
#include "qz_system/qz_access_control.h"

namespace {

using qz::CpxExpressionOperator_Engine;
using qz_engine_test::CpxName;
using qz_engine_test::Op;
using qz_engine_test::Ptr;
using qz_engine_test::Ref;
using qz::PtrView;

// Type names and the class each makes (without "CpxExpressionOperator_").
const std::pair<const char*, const char*> kRegistered[] = {
    {"EqualString", "String_Equal_Engine"},
    {"NotEqualString", "String_NotEqual_Engine"},
    {"GreaterString", "String_Greater_Engine"},
    {"GreaterOrEqualString", "String_GreaterOrEqual_Engine"},
    {"LessString", "String_Less_Engine"},
    {"LessOrEqualString", "String_LessOrEqual_Engine"},
    {"LengthString", "String_Length_Engine"},
    {"MidString", "String_Mid_Engine"},
    {"LeftString", "String_Left_Engine"},
    {"RightString", "String_Right_Engine"},
    {"LeftTrimString", "String_LeftTrim_Engine"},
    {"RightTrimString", "String_RightTrim_Engine"},
    {"TrimString", "String_Trim_Engine"},
    {"ConcatenateString", "String_Concatenate_Engine"},
    {"SubstrString", "String_Substr_Engine"},
    {"InstrString", "String_Instr_Engine"},
    {"ReplaceString", "String_Replace_Engine"},
    {"UpperString", "String_Upper_Engine"},
    {"LowerString", "String_Lower_Engine"},
    {"InListString", "String_InList_Engine"},
    {"MaxString", "String_Max_Engine"},
    {"MinString", "String_Min_Engine"},
    {"MaxDistinctString", "String_MaxDistinct_Engine"},
    {"MinDistinctString", "String_MinDistinct_Engine"},
    {"GetUsernameString", "GetUsername_Engine"},
};

TEST(StringOperatorRegistrations, EachTypeNameMakesItsOwnClass) {
  for (const auto& [type, className] : kRegistered) {
    SCOPED_TRACE(type);
    const qz::XmlQName name = CpxName(type);
    Ptr<CpxExpressionOperator_Engine> first = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    Ptr<CpxExpressionOperator_Engine> second = CpxExpressionOperator_Engine::CreateFromFactory("op", {}, name);
    ASSERT_TRUE(first);
    EXPECT_EQ(qz::GetOperatorClassName(*first), className);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(first->GetXsiType(), name);
  }
}

TEST(StringOperatorRegistrations, NamesResolveOnlyWhileTheApplicationRuns) {
  std::vector<std::string> types;
  for (const auto& entry : kRegistered) types.push_back(entry.first);
  qz_operators_test::ExpectResolvedOnlyWhileRunning(types);
}

class StringTexts : public qz_operators_test::Program {
 protected:
  void SetText(const char* field, const std::string& bytes) {
    input->SetFieldValue(input->GetTupleFieldObjectPos(field), static_cast<unsigned int>(bytes.size() + 5),
                         Stored(bytes).data());
  }
  // A string value as a tuple stores it: size word (length + 5), bytes, NUL.
  static std::vector<unsigned char> Stored(const std::string& bytes) {
    std::vector<unsigned char> value(bytes.size() + 5);
    const uint32_t size = static_cast<uint32_t>(bytes.size() + 5);
    std::memcpy(value.data(), &size, sizeof size);
    std::memcpy(value.data() + 4, bytes.data(), bytes.size());
    return value;
  }
};

TEST_F(StringTexts, MalformedUtf8HasNoLength) {
  Read(Op("len", "LengthString", Ref("Input", "In", "S"), Ref("Output", "Out", "N")));
  const struct {
    std::string bytes;
    const char* length;
  } kCases[] = {
      {"h\xc3\xa9llo", "5"},
      {"\xc3(", "null"},
      {"abc\xff", "null"},
      {"", "0"},
      {std::string("ab\0cd", 5), "2"},  // counted up to the NUL
  };
  for (const auto& c : kCases) {
    SetText("S", c.bytes);
    Run();
    EXPECT_EQ(OutText("N"), c.length) << c.bytes;
  }
}

// Comparisons and the scalar extremes see a text up to its first NUL.
TEST_F(StringTexts, ATextEndsAtItsFirstNul) {
  Read(Op("eq", "EqualString", Ref("Input", "In", "S") + Ref("Input", "In", "P"), Ref("Output", "Out", "B")) +
       Op("max", "MaxString", Ref("Input", "In", "S") + Ref("Input", "In", "P"), Ref("Output", "Out", "S")));
  SetText("S", std::string("ab\0x", 4));
  SetText("P", "ab");
  Run();
  EXPECT_EQ(OutText("B"), "true");
  EXPECT_EQ(OutText("S"), "ab");
}

// Trimming decodes only what it must: LeftTrim stops at the first non-blank,
// RightTrim and Trim decode the whole text. A form feed is no blank.
TEST_F(StringTexts, TrimmingDecodesOnlyWhatItMust) {
  const struct {
    const char* type;
    std::string bytes;
    const char* result;
  } kCases[] = {
      {"LeftTrimString", "  a\xff", "a\xff"},
      {"RightTrimString", "  a\xff", "null"},
      {"TrimString", "  a\xff", "null"},
      {"LeftTrimString", "\f a ", "\f a "},
      {"TrimString", "\f a ", "\f a"},
      {"TrimString", " \xc3\xa9 ", "\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    Read(Op("trim", c.type, Ref("Input", "In", "S"), Ref("Output", "Out", "S")));
    SetText("S", c.bytes);
    Run();
    EXPECT_EQ(OutText("S"), c.result) << c.type << " " << c.bytes;
  }
}

// A host that hands out the credentials it holds, if any.
class CredentialsHost : public qz_operators_test::StorageHost {
 public:
  Ptr<qz::QZAuthenticationToken> token;
  PtrView<const qz::QZAuthenticationToken> GetExpressionAuthenticationToken() const override {
    return PtrView<const qz::QZAuthenticationToken>(token.Get());
  }
};

TEST(GetUsernameString, TheHostsUserOrUndefined) {
  qz_engine_test::RegisterTestOperators();
  CredentialsHost host;
  const std::string program = qz_operators_test::Descriptors() + "<Operators>" +
                              Op("user", "GetUsernameString", "", Ref("Output", "Out", "S")) + "</Operators>";
  const struct {
    const char* user;  // null: no credentials
    const char* result;
  } kCases[] = {{nullptr, "null"}, {"ann", "ann"}, {"", "null"}};
  for (const auto& c : kCases) {
    host.token = c.user == nullptr ? Ptr<qz::QZAuthenticationToken>()
                                   : Ptr<qz::QZAuthenticationToken>(new qz::QZAuthenticationToken(c.user, "pw"));
    Ptr<qz::CpxExpressionContext_Engine> context = qz_engine_test::ReadContext(&host, program);
    Ptr<qz::CpxTuple> input = context->GetConstInputTupleDescriptors().GetObjectByPos(0)->CreateDefaultTuple();
    Ptr<qz::CpxTuplesList> inputs(new qz::CpxTuplesList_OneTuple(input));
    context->InitializeEvaluators(nullptr);
    Ptr<qz::CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(input);
    evaluator->Reset();
    evaluator->Execute(5, inputs);
    PtrView<qz::CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
    const unsigned int i = out->GetTupleFieldObjectPos("S");
    EXPECT_EQ(out->HasFieldValue(i) ? out->GetStringFieldValue(i) : "null", c.result) << (c.user ? c.user : "none");
    context->ShutdownEvaluators();
  }
}

}  // namespace
