#include "cpx_expressions/cpx_string_type/cpx_string_type.h"

#include <libxml/xmlstring.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "qz_messages/qz_messages.h"
#include "qz_system/cpx_tuple_types.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"

namespace qz {

void CpxStringOperator_Engine::InsureStringBounds(int inputMin, int inputMax, const XmlQName& outputType,
                                                  Message message, const std::string& inputText,
                                                  const std::string& outputText) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (DoInsureValidParameters(CpxTupleField_String::GetTupleFieldType(), inputMin, inputMax, outputType, 1, 1))
    return;
  switch (message) {
    case Message::kOneInput:
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_1_OUTPUT) {
        log["input_type"] = inputText;
        log["output_type"] = outputText;
      }
      break;
    case Message::kOneOrMore:
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_MANY_SAME_INPUT_1_OUTPUT) {
        log["input_type"] = inputText;
        log["output_type"] = outputText;
      }
      break;
    case Message::kTwoOrMore:
      break;
  }
  QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_TWO_OR_MORE_INPUT_1_OUTPUT) {
    log["input_type"] = inputText;
    log["output_type"] = outputText;
  }
}

bool CpxStringOperator_Engine::ReadText(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                        const char*& text, unsigned int& length) const {
  const CpxResolvedField f = ResolveInputField(evaluator, index);
  if (f.tuple == nullptr) [[unlikely]] ThrowNoTuple();
  if (!CpxTupleField_String::GetValue(PtrView<const CpxTuple>(f.tuple), f.field, text, length)) return false;
  length = static_cast<unsigned int>(strnlen(text, length));
  return true;
}

void CpxStringOperator_Engine::WriteText(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                         const CpxOperatorOutput& output, const char* text,
                                         unsigned int length) const {
  if (ResolveInputField(evaluator, index).tuple != output.tuple.Get()) {
    return CpxTupleField_String::SetValue(output.tuple, output.field, text, length);
  }
  const std::string copy(text, length);
  CpxTupleField_String::SetValue(output.tuple, output.field, copy.data(), length);
}

}  // namespace qz

namespace {

using qz::CpxTupleField_Boolean;
using qz::CpxTupleField_Integer;
using qz::CpxTupleField_String;

std::string_view View(const char* text, unsigned int length) { return std::string_view(text, length); }

// Input 0 against each later input; Holds(reference, other).
template <class Holds>
void Compare(const qz::CpxOperatorOutput& output, unsigned int count, Holds holds, auto read) {
  const char* first = nullptr;
  unsigned int firstLength = 0;
  if (!read(0u, first, firstLength)) return output.Clear();
  for (unsigned int i = 1; i < count; ++i) {
    const char* other = nullptr;
    unsigned int otherLength = 0;
    if (!read(i, other, otherLength)) return output.Clear();
    if (!holds(View(first, firstLength).compare(View(other, otherLength)))) {
      return output.Set<CpxTupleField_Boolean>(false);
    }
  }
  output.Set<CpxTupleField_Boolean>(true);
}

}  // namespace

#define QZ_STRING_READER_                                                                               \
  [this, evaluator](unsigned int i, const char*& text, unsigned int& length) {                        \
    return ReadText(evaluator, i, text, length);                                                      \
  }

#define QZ_STRING_COMPARISON_(Kind, Test)                                                                        \
  void CpxExpressionOperator_String_##Kind##_Engine::InsureValidParameters() const {                           \
    InsureStringBounds(2, -1, qz::CpxTupleField_Boolean::GetTupleFieldType(), Message::kTwoOrMore, "string",   \
                       "boolean");                                                                             \
  }                                                                                                            \
  void CpxExpressionOperator_String_##Kind##_Engine::Execute(                                                  \
      qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {                          \
    Compare(ResolveOutput(evaluator), GetConstInputParameters().GetSize(), [](int c) { return Test; },  \
            QZ_STRING_READER_);                                                                                \
  }

QZ_STRING_COMPARISON_(Equal, c == 0)
QZ_STRING_COMPARISON_(Greater, c > 0)
QZ_STRING_COMPARISON_(GreaterOrEqual, c >= 0)
QZ_STRING_COMPARISON_(Less, c < 0)
QZ_STRING_COMPARISON_(LessOrEqual, c <= 0)
#undef QZ_STRING_COMPARISON_

void CpxExpressionOperator_String_NotEqual_Engine::InsureValidParameters() const {
  InsureStringBounds(2, 2, CpxTupleField_Boolean::GetTupleFieldType(), Message::kTwoOrMore, "string", "boolean");
}

void CpxExpressionOperator_String_NotEqual_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                           unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* a = nullptr;
  const char* b = nullptr;
  unsigned int aLength = 0, bLength = 0;
  if (!ReadText(evaluator, 0, a, aLength) || !ReadText(evaluator, 1, b, bLength)) return output.Clear();
  output.Set<CpxTupleField_Boolean>(View(a, aLength) != View(b, bLength));
}

void CpxExpressionOperator_String_Length_Engine::InsureValidParameters() const {
  InsureStringBounds(1, 1, CpxTupleField_Integer::GetTupleFieldType(), Message::kOneInput, "string", "integer");
}

void CpxExpressionOperator_String_Length_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                         unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  if (!ReadText(evaluator, 0, text, length)) return output.Clear();
  const int count = xmlUTF8Strlen(reinterpret_cast<const xmlChar*>(text));
  if (count < 0) return output.Clear();
  output.Set<CpxTupleField_Integer>(count);
}

void CpxExpressionOperator_String_Concatenate_Engine::InsureValidParameters() const {
  InsureStringBounds(2, -1, CpxTupleField_String::GetTupleFieldType(), Message::kOneOrMore, "string", "string");
}

void CpxExpressionOperator_String_Concatenate_Engine::Execute(
    qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {
  // The largest text a value's 32-bit size word holds (size = length + 5).
  constexpr uint64_t kLargest = UINT32_MAX - 5ull;
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const unsigned int count = GetConstInputParameters().GetSize();
  uint64_t total = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const qz::CpxResolvedField f = ResolveInputField(evaluator, i);
    if (f.tuple == nullptr) [[unlikely]] ThrowNoTuple();
    if (f.tuple->HasFieldValue(f.field)) total += CpxTupleField_String::GetBytesLength(f.tuple, f.field);
  }
  if (total > kLargest) return output.Clear();
  unsigned int* prefix = nullptr;
  char* out = CpxTupleField_String::AllocateValue(output.tuple, output.field, static_cast<unsigned int>(total),
                                                   &prefix);
  out[0] = '\0';
  if (total == 0) return;
  // Read again after the allocation: inputs of the output's tuple may have
  // moved, and the output's own storage may have too.
  for (unsigned int i = 0; i < count; ++i) {
    const qz::CpxResolvedField f = ResolveInputField(evaluator, i);
    const char* text = nullptr;
    unsigned int length = 0;
    if (!CpxTupleField_String::GetValue(qz::PtrView<const qz::CpxTuple>(f.tuple), f.field, text, length)) continue;
    std::memcpy(out, text, length);
    out += length;
  }
  *out = '\0';
}

void CpxExpressionOperator_String_InList_Engine::InsureValidParameters() const {
  InsureStringBounds(2, -1, CpxTupleField_Boolean::GetTupleFieldType(), Message::kTwoOrMore,
                     CpxTupleField_String::GetTupleFieldType().GetLocalName(),
                     CpxTupleField_Boolean::GetTupleFieldType().ToString());
}

void CpxExpressionOperator_String_InList_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                         unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const unsigned int count = GetConstInputParameters().GetSize();
  const char* tested = nullptr;
  unsigned int testedLength = 0;
  const bool testedDefined = ReadText(evaluator, 0, tested, testedLength);
  bool found = false;
  for (unsigned int i = 1; i < count && !found; ++i) {
    const char* entry = nullptr;
    unsigned int entryLength = 0;
    if (ReadText(evaluator, i, entry, entryLength)) {
      found = testedDefined && View(tested, testedLength) == View(entry, entryLength);
    } else {
      found = !testedDefined;
    }
  }
  output.Set<CpxTupleField_Boolean>(found);
}

namespace {

// The greatest (greater) or least input; undefined when any input is.
template <bool Greatest>
void Extreme(const qz::CpxOperatorOutput& output, unsigned int count, auto read, auto write) {
  unsigned int winnerIndex = 0;
  const char* winner = nullptr;
  unsigned int winnerLength = 0;
  if (!read(0u, winner, winnerLength)) return output.Clear();
  for (unsigned int i = 1; i < count; ++i) {
    const char* text = nullptr;
    unsigned int length = 0;
    if (!read(i, text, length)) return output.Clear();
    const int c = View(winner, winnerLength).compare(View(text, length));
    if (Greatest ? c <= 0 : c >= 0) {
      winnerIndex = i;
      winner = text;
      winnerLength = length;
    }
  }
  write(winnerIndex, output, winner, winnerLength);
}

}  // namespace

#define QZ_STRING_EXTREME_(Kind, Greatest)                                                                      \
  void CpxExpressionOperator_String_##Kind##_Engine::InsureValidParameters() const {                          \
    InsureStringBounds(2, -1, CpxTupleField_String::GetTupleFieldType(), Message::kTwoOrMore, "string",       \
                       "string");                                                                             \
  }                                                                                                           \
  void CpxExpressionOperator_String_##Kind##_Engine::Execute(                                                 \
      qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {                         \
    Extreme<Greatest>(ResolveOutput(evaluator), GetConstInputParameters().GetSize(), QZ_STRING_READER_,       \
                      [this, evaluator](unsigned int i, const qz::CpxOperatorOutput& out, const char* text,   \
                                        unsigned int length) { WriteText(evaluator, i, out, text, length); });  \
  }

QZ_STRING_EXTREME_(Max, true)
QZ_STRING_EXTREME_(Min, false)
QZ_STRING_EXTREME_(MaxDistinct, true)
QZ_STRING_EXTREME_(MinDistinct, false)
#undef QZ_STRING_EXTREME_
#undef QZ_STRING_READER_

// In the order of the operator table.
#define QZ_STRING_REGISTER(Class) \
  QZ_FACTORY_AUTO_REGISTER((::qz::CpxExpressionOperatorFactory_Engine), ::Class, ::Class::GetOperatorType())

QZ_STRING_REGISTER(CpxExpressionOperator_String_Equal_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_NotEqual_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Greater_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_GreaterOrEqual_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Less_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_LessOrEqual_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Length_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Concatenate_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_InList_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Max_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Min_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_MaxDistinct_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_MinDistinct_Engine)
