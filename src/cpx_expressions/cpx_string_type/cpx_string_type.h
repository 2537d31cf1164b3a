#ifndef CPX_EXPRESSIONS_CPX_STRING_TYPE_CPX_STRING_TYPE_H
#define CPX_EXPRESSIONS_CPX_STRING_TYPE_CPX_STRING_TYPE_H

// The string operators, registered in the operator factory from start-up
// (level -499) to shutdown under "EqualString", "ConcatenateString" and so on.
// Texts compare byte by byte as unsigned values, a proper prefix first, with
// no locale or case folding; a text ends at its first NUL. Undefined inputs
// make the output undefined except where a class says otherwise. Execute is
// const, keeps nothing and writes only output 0: one evaluator per thread.
// Validation failures are logged at level Error and thrown as
// qz::ExceptionType; too few inputs throw "Input parameters have less than
// the required minimun".

#include <string>

#include "cpx_expressions/cpx_expression_operators/cpx_expression_operators.h"
#include "qz_xml_parser/expression/cpx_expression_operator_types.h"

namespace qz {

// What the string classes share: reading texts where they lie and writing a
// text that may lie in the output's own tuple.
class QZ_EXPRESSIONS_EXPORT CpxStringOperator_Engine : public CpxTypedOperator_Engine {
 public:
  using CpxTypedOperator_Engine::CpxTypedOperator_Engine;

 protected:
  ~CpxStringOperator_Engine() override = default;

  // The validation message a class reports.
  enum class Message { kOneInput, kTwoOrMore, kOneOrMore };
  // The input-equals-output check, then inputs [inputMin, inputMax] (-1: no
  // bound) of the string type and one output of outputType; reports message
  // with "input_type" and "output_type" as given.
  void InsureStringBounds(int inputMin, int inputMax, const XmlQName& outputType, Message message,
                          const std::string& inputText, const std::string& outputText) const;
  // Input `index` up to its first NUL; false for an undefined field. The
  // text lives in its tuple until that tuple is written.
  bool ReadText(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index, const char*& text,
                unsigned int& length) const;
  // Input 0 as ReadText, then input 1 (integer); false when either is
  // undefined (input 1 unread after an undefined input 0).
  bool ReadTextAndInteger(PtrView<CpxExpressionEvaluator_Engine> evaluator, const char*& text,
                          unsigned int& length, int& value) const;
  // Writes `length` bytes of text read from input `index` as output 0,
  // copying them first when that input lies in the output's tuple (the
  // allocation may move every value of it).
  void WriteText(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                 const CpxOperatorOutput& output, const char* text, unsigned int length) const;
  // Characters start to end - 1 (0-based, clamped to the text) of a text read
  // from input `index` as output 0, copied first as WriteText does; an
  // undefined output for a text that is not valid UTF-8.
  void WriteSubString(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                      const CpxOperatorOutput& output, const char* text, int start, int end) const;

  // The checks of the substring and position operators: inputs [inputMin,
  // inputMax], the first `strings` of them strings and the others integers,
  // one output of outputType. Mid and Substr report a wrong output without a
  // type; Left and Right with the mismatch message.
  enum class OutputReport { kWrongType, kWrongTypeNamed, kWrongTypeString, kMismatch, kOneInput };
  void InsurePieceParameters(unsigned int inputMin, unsigned int inputMax, unsigned int strings,
                             const XmlQName& outputType, OutputReport report) const;
};

}  // namespace qz

#define QZ_STRING_CLASS_(Kind, TypeGetter)                                                                  \
  class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_String_##Kind##_Engine                                  \
      : public ::qz::CpxStringOperator_Engine {                                                             \
   public:                                                                                                  \
    CpxExpressionOperator_String_##Kind##_Engine(const std::string& name,                                   \
                                                 const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent, \
                                                 const ::qz::XmlQName& type)                                \
        : ::qz::CpxStringOperator_Engine(name, parent, type) {}                                             \
    CpxExpressionOperator_String_##Kind##_Engine(const CpxExpressionOperator_String_##Kind##_Engine&) =     \
        default;                                                                                            \
    CpxExpressionOperator_String_##Kind##_Engine& operator=(                                                \
        const CpxExpressionOperator_String_##Kind##_Engine&) = default;                                     \
    static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::TypeGetter(); }      \
    void InsureValidParameters() const override;                                                            \
    void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator,                              \
                 unsigned int position) const override;                                                     \
                                                                                                            \
   protected:                                                                                               \
    ~CpxExpressionOperator_String_##Kind##_Engine() override = default;                                     \
  };

// Boolean: input 0 against each later input, stopping at the first that
// fails (false) or is undefined (undefined); two or more inputs.
QZ_STRING_CLASS_(Equal, EqualStringOperatorType)
QZ_STRING_CLASS_(Greater, GreaterStringOperatorType)
QZ_STRING_CLASS_(GreaterOrEqual, GreaterOrEqualStringOperatorType)
QZ_STRING_CLASS_(Less, LessStringOperatorType)
QZ_STRING_CLASS_(LessOrEqual, LessOrEqualStringOperatorType)
// Boolean: whether the two inputs differ; exactly two inputs.
QZ_STRING_CLASS_(NotEqual, NotEqualStringOperatorType)
// Integer: the UTF-8 characters of input 0; undefined for malformed UTF-8.
QZ_STRING_CLASS_(Length, LengthStringOperatorType)
// String: the defined inputs one after the other (the empty text when none
// is defined); undefined past 2^32 - 6 bytes.
QZ_STRING_CLASS_(Concatenate, ConcatenateStringOperatorType)
// Boolean, never undefined: whether input 0 equals a later input; an
// undefined input 0 matches an undefined entry.
QZ_STRING_CLASS_(InList, InListStringOperatorType)
// String: the greatest (least) input; equal texts leave the later input.
QZ_STRING_CLASS_(Max, MaxStringOperatorType)
QZ_STRING_CLASS_(Min, MinStringOperatorType)
QZ_STRING_CLASS_(MaxDistinct, MaxDistinctStringOperatorType)
QZ_STRING_CLASS_(MinDistinct, MinDistinctStringOperatorType)
// String: the first (last) count characters of input 0; empty for a count
// of 0 or below, the whole text past its end.
QZ_STRING_CLASS_(Left, LeftStringOperatorType)
QZ_STRING_CLASS_(Right, RightStringOperatorType)
// String: the characters from position input 1 to position input 2 (1-based,
// both included; the end without it). Undefined for a first position below 1
// or past the text's byte length, or a last position below 1.
QZ_STRING_CLASS_(Mid, MidStringOperatorType)
// String: input 2 characters from position input 1, cut to the text (the end
// without input 2); undefined for a negative length.
QZ_STRING_CLASS_(Substr, SubstrStringOperatorType)
// Integer: the 1-based byte position of occurrence input 3 (default 1) of
// input 1 in input 0, searched from character position input 2 (default 1;
// negative: counted from the end, searching backwards); 0 when there is
// none. Linear in the text's length.
QZ_STRING_CLASS_(Instr, InstrStringOperatorType)
// String: input 0 without its leading, trailing or both blanks (space, tab,
// line feed, carriage return); undefined for malformed UTF-8 among the
// characters decoded (LeftTrim stops at the first non-blank).
QZ_STRING_CLASS_(LeftTrim, LeftTrimStringOperatorType)
QZ_STRING_CLASS_(RightTrim, RightTrimStringOperatorType)
QZ_STRING_CLASS_(Trim, TrimStringOperatorType)
// String: input 0 with the ASCII letters made upper (lower) case; every other
// byte unchanged.
QZ_STRING_CLASS_(Upper, UpperStringOperatorType)
QZ_STRING_CLASS_(Lower, LowerStringOperatorType)
// String: input 0 with every occurrence of input 1 replaced by input 2, left
// to right, the search resuming after each inserted replacement. An
// undefined or empty input 1 leaves the text as it is; an undefined input 2
// deletes. Undefined past 2^32 - 6 bytes.
QZ_STRING_CLASS_(Replace, ReplaceStringOperatorType)
#undef QZ_STRING_CLASS_

// "GetUsernameString": no inputs; the user name of the credentials the
// context's host gives, undefined without credentials or with an unset or
// empty user name. "parent object is not set" (thrown) without context or
// host. Validation: 3010 for any input, 3020 unless one output, 3180
// ("type_name" "string") for an output of another type.
class QZ_EXPRESSIONS_EXPORT CpxExpressionOperator_GetUsername_Engine : public ::qz::CpxStringOperator_Engine {
 public:
  CpxExpressionOperator_GetUsername_Engine(const std::string& name,
                                           const ::qz::Alias<::qz::CpxExpressionContext_Engine>& parent,
                                           const ::qz::XmlQName& type)
      : ::qz::CpxStringOperator_Engine(name, parent, type) {}
  CpxExpressionOperator_GetUsername_Engine(const CpxExpressionOperator_GetUsername_Engine&) = default;
  CpxExpressionOperator_GetUsername_Engine& operator=(const CpxExpressionOperator_GetUsername_Engine&) = default;
  static ::qz::XmlQName GetOperatorType() { return ::qz::CpxExpressionOperatorTypes::GetUsernameStringOperatorType(); }
  void InsureValidParameters() const override;
  void Execute(::qz::PtrView<::qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override;

 protected:
  ~CpxExpressionOperator_GetUsername_Engine() override = default;
};

#endif
