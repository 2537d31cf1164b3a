#include "cpx_expressions/cpx_string_type/cpx_string_type.h"

#include <libxml/xmlstring.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cpx_expressions/cpx_expression_engine/cpx_expression_context_parent_engine.h"
#include "qz_messages/qz_messages.h"
#include "qz_system/qz_access_control.h"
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

bool CpxStringOperator_Engine::ReadTextAndInteger(PtrView<CpxExpressionEvaluator_Engine> evaluator,
                                                  const char*& text, unsigned int& length, int& value) const {
  return ReadText(evaluator, 0, text, length) && ReadInput<CpxTupleField_Integer>(evaluator, 1, value);
}

void CpxStringOperator_Engine::WriteSubString(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int index,
                                              const CpxOperatorOutput& output, const char* text, int start,
                                              int end) const {
  bool written;
  if (ResolveInputField(evaluator, index).tuple != output.tuple.Get()) {
    written = CpxTupleField_String::SetUTF8SubString(output.tuple, output.field, text, start, end);
  } else {
    const std::string copy(text);
    written = CpxTupleField_String::SetUTF8SubString(output.tuple, output.field, copy.c_str(), start, end);
  }
  if (!written) output.Clear();
}

void CpxStringOperator_Engine::InsurePieceParameters(unsigned int inputMin, unsigned int inputMax,
                                                     unsigned int strings, const XmlQName& outputType,
                                                     OutputReport report) const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  const ParameterList& inputs = GetConstInputParameters();
  if (inputs.GetSize() < inputMin || inputs.GetSize() > inputMax) ThrowWrongInputCount();
  for (unsigned int i = 0; i < inputs.GetSize(); ++i) {
    const bool text = i < strings;
    if (CheckFieldType(inputs, i, text ? CpxTupleField_String::GetTupleFieldType()
                                       : CpxTupleField_Integer::GetTupleFieldType()))
      continue;
    const char* name = text ? "string" : "integer";
    if (i == 3) {
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_FOURTH_INPUT_WRONG_TYPE) {
        log["type_name"] = name;
        log["input_type"] = name;
      }
    }
    // "input_type" too: the texts name the expected type by it.
    ThrowWrongType(i == 0 ? Slot::kFirstInput : (i == 1 ? Slot::kSecondInput : Slot::kThirdInput), name);
  }
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (CheckFieldType(GetConstOutputParameters(), 0, outputType)) return;
  switch (report) {
    case OutputReport::kWrongType:
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_OUTPUT_WRONG_TYPE) { log["input_type"] = "string"; }
      break;
    case OutputReport::kWrongTypeNamed:
      ThrowWrongType(Slot::kOutput, "integer");
    case OutputReport::kWrongTypeString:
      ThrowWrongType(Slot::kOutput, "string");
    case OutputReport::kOneInput:
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_INVALID_PARAMETERS_1_INPUT_1_OUTPUT) {
        log["input_type"] = "string";
        log["output_type"] = "string";
      }
      break;
    case OutputReport::kMismatch:
      QZ_OPERATOR_INVALID(QZ_SERVER_EXPRESSION_PARAMETER_OUTPUT_TYPE_MISMATCH) { log["type_name"] = "string"; }
      break;
  }
}

}  // namespace qz

namespace {

using qz::CpxTupleField_Boolean;
using qz::CpxTupleField_Integer;
using qz::CpxTupleField_String;

// The longest text a value's 32-bit size word holds (size = length + 5).
constexpr uint64_t kLargestText = UINT32_MAX - 5ull;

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
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const unsigned int count = GetConstInputParameters().GetSize();
  uint64_t total = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const qz::CpxResolvedField f = ResolveInputField(evaluator, i);
    if (f.tuple == nullptr) [[unlikely]] ThrowNoTuple();
    if (f.tuple->HasFieldValue(f.field)) total += CpxTupleField_String::GetBytesLength(f.tuple, f.field);
  }
  if (total > kLargestText) return output.Clear();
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

void CpxExpressionOperator_String_Left_Engine::InsureValidParameters() const {
  InsurePieceParameters(2, 2, 1, CpxTupleField_String::GetTupleFieldType(), OutputReport::kMismatch);
}

void CpxExpressionOperator_String_Left_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                       unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  int count = 0;
  if (!ReadTextAndInteger(evaluator, text, length, count)) return output.Clear();
  WriteSubString(evaluator, 0, output, text, 0, count);
}

void CpxExpressionOperator_String_Right_Engine::InsureValidParameters() const {
  InsurePieceParameters(2, 2, 1, CpxTupleField_String::GetTupleFieldType(), OutputReport::kMismatch);
}

void CpxExpressionOperator_String_Right_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                        unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  int count = 0;
  if (!ReadTextAndInteger(evaluator, text, length, count)) return output.Clear();
  const int characters = xmlUTF8Strlen(reinterpret_cast<const xmlChar*>(text));
  if (characters < 0) return output.Clear();
  // characters - count without overflow: a count at or below 0 starts at the end.
  const long long start = static_cast<long long>(characters) - (count > 0 ? count : 0);
  WriteSubString(evaluator, 0, output, text, start < 0 ? 0 : static_cast<int>(start), characters);
}

void CpxExpressionOperator_String_Mid_Engine::InsureValidParameters() const {
  InsurePieceParameters(2, 3, 1, CpxTupleField_String::GetTupleFieldType(), OutputReport::kWrongType);
}

void CpxExpressionOperator_String_Mid_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                      unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  int first = 0;
  if (!ReadTextAndInteger(evaluator, text, length, first)) return output.Clear();
  // Against the byte length, as positions past the characters but within
  // the bytes give the empty text.
  if (first < 1 || static_cast<unsigned int>(first) > length) return output.Clear();
  int last = 0;
  if (GetConstInputParameters().GetSize() == 3) {
    if (!ReadInput<CpxTupleField_Integer>(evaluator, 2, last) || last < 1) return output.Clear();
  } else {
    last = xmlUTF8Strlen(reinterpret_cast<const xmlChar*>(text));
    if (last < 0) return output.Clear();
  }
  WriteSubString(evaluator, 0, output, text, first - 1, last);
}

void CpxExpressionOperator_String_Substr_Engine::InsureValidParameters() const {
  InsurePieceParameters(2, 3, 1, CpxTupleField_String::GetTupleFieldType(), OutputReport::kWrongType);
}

void CpxExpressionOperator_String_Substr_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                         unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  int start = 0;
  if (!ReadTextAndInteger(evaluator, text, length, start)) return output.Clear();
  int count = INT32_MAX;
  if (GetConstInputParameters().GetSize() == 3 && !ReadInput<CpxTupleField_Integer>(evaluator, 2, count)) {
    return output.Clear();
  }
  const long long characters = xmlUTF8Strlen(reinterpret_cast<const xmlChar*>(text));
  // The first position after the wanted characters.
  const long long end = count == INT32_MAX ? std::max<long long>(characters + 1, start)
                                           : static_cast<long long>(start) + count;
  if (end < start) return output.Clear();
  if (start > characters || end < 1) return output.Set<CpxTupleField_String>(std::string());
  const long long from = std::max<long long>(start, 1);
  const long long to = std::min(characters + 1, end);
  WriteSubString(evaluator, 0, output, text, static_cast<int>(from - 1), static_cast<int>(to - 1));
}

void CpxExpressionOperator_String_Instr_Engine::InsureValidParameters() const {
  InsurePieceParameters(2, 4, 2, CpxTupleField_Integer::GetTupleFieldType(), OutputReport::kWrongTypeNamed);
}

namespace {

// The place after the first character at place; null at the end of the text.
const xmlChar* NextCharacter(const xmlChar* place) { return *place == 0 ? nullptr : xmlUTF8Strpos(place, 1); }

}  // namespace

void CpxExpressionOperator_String_Instr_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                        unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  const char* searched = nullptr;
  unsigned int length = 0, searchedLength = 0;
  if (!ReadText(evaluator, 0, text, length) || !ReadText(evaluator, 1, searched, searchedLength)) {
    return output.Clear();
  }
  const unsigned int count = GetConstInputParameters().GetSize();
  int start = 1;
  int occurrence = 1;
  if (count >= 3) {
    if (!ReadInput<CpxTupleField_Integer>(evaluator, 2, start) || start == 0) return output.Clear();
    if (start > 0 && static_cast<unsigned int>(start) > length) return output.Set<CpxTupleField_Integer>(0);
  }
  if (count == 4 && (!ReadInput<CpxTupleField_Integer>(evaluator, 3, occurrence) || occurrence < 1)) {
    return output.Clear();
  }
  const auto* whole = reinterpret_cast<const xmlChar*>(text);
  const auto* wanted = reinterpret_cast<const xmlChar*>(searched);
  const xmlChar* found = nullptr;
  if (start > 0) {
    int counted = 0;
    for (const xmlChar* point = xmlUTF8Strpos(whole, start - 1); point != nullptr && counted < occurrence;) {
      const xmlChar* match = xmlStrstr(point, wanted);
      if (match == nullptr) break;
      ++counted;
      found = match;
      point = NextCharacter(match);
    }
    if (counted != occurrence) found = nullptr;
  } else {
    // Stepping a start point back one character at a time finds the first
    // match at or after the starting character, then every earlier match
    // nearest first: the matches of one forward search up to that first one.
    const int characters = xmlUTF8Strlen(whole);
    const xmlChar* from = characters + start < 0 ? nullptr : xmlUTF8Strpos(whole, characters + start);
    if (from != nullptr) {
      std::vector<const xmlChar*> matches;
      for (const xmlChar* point = whole; point != nullptr;) {
        const xmlChar* match = xmlStrstr(point, wanted);
        if (match == nullptr) break;
        matches.push_back(match);
        if (match >= from) break;
        point = NextCharacter(match);
      }
      // Counted from the last found backwards, whether or not it lies at or
      // after `from`.
      if (static_cast<size_t>(occurrence) <= matches.size()) found = matches[matches.size() - occurrence];
    }
  }
  if (found == nullptr) return output.Set<CpxTupleField_Integer>(0);
  const std::ptrdiff_t offset = found - whole;
  if (offset >= INT32_MAX) throw std::out_of_range("size_type_cast conversion failed");
  output.Set<CpxTupleField_Integer>(static_cast<int>(offset + 1));
}

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of the first byte after the leading blanks; false for a
// malformed character among those decoded.
bool SkipLeadingBlanks(const char* text, unsigned int length, unsigned int& offset) {
  offset = 0;
  while (offset < length) {
    int size = static_cast<int>(length - offset);
    const int c = xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(text + offset), &size);
    if (c < 0) return false;
    if (!IsBlank(c)) return true;
    offset += static_cast<unsigned int>(size);
  }
  return true;
}

// The end of text[offset, length) without its trailing blanks; false for a
// malformed character anywhere in it.
bool TrailingBlanksStart(const char* text, unsigned int length, unsigned int offset, unsigned int& end) {
  end = length;
  bool inRun = false;
  while (offset < length) {
    int size = static_cast<int>(length - offset);
    const int c = xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(text + offset), &size);
    if (c < 0) return false;
    if (IsBlank(c)) {
      if (!inRun) end = offset;
      inRun = true;
    } else {
      inRun = false;
    }
    offset += static_cast<unsigned int>(size);
  }
  if (!inRun) end = length;
  return true;
}

}  // namespace

#define QZ_STRING_TRIM_(Kind, Report, Leading, Trailing)                                                   \
  void CpxExpressionOperator_String_##Kind##_Engine::InsureValidParameters() const {                     \
    InsurePieceParameters(1, 1, 1, CpxTupleField_String::GetTupleFieldType(), OutputReport::Report);     \
  }                                                                                                      \
  void CpxExpressionOperator_String_##Kind##_Engine::Execute(                                            \
      qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {                    \
    const qz::CpxOperatorOutput output = ResolveOutput(evaluator);                                       \
    const char* text = nullptr;                                                                          \
    unsigned int length = 0;                                                                             \
    if (!ReadText(evaluator, 0, text, length)) return output.Clear();                                    \
    unsigned int begin = 0;                                                                              \
    unsigned int end = length;                                                                           \
    if ((Leading && !SkipLeadingBlanks(text, length, begin)) ||                                          \
        (Trailing && !TrailingBlanksStart(text, length, begin, end))) {                                  \
      return output.Clear();                                                                             \
    }                                                                                                    \
    WriteText(evaluator, 0, output, text + begin, end - begin);                                          \
  }

QZ_STRING_TRIM_(LeftTrim, kOneInput, true, false)
QZ_STRING_TRIM_(RightTrim, kWrongTypeString, false, true)
QZ_STRING_TRIM_(Trim, kWrongTypeString, true, true)
#undef QZ_STRING_TRIM_

#define QZ_STRING_CASE_(Kind, Convert)                                                                    \
  void CpxExpressionOperator_String_##Kind##_Engine::InsureValidParameters() const {                    \
    InsureStringBounds(1, 1, CpxTupleField_String::GetTupleFieldType(), Message::kOneInput, "string",   \
                       "string");                                                                       \
  }                                                                                                     \
  void CpxExpressionOperator_String_##Kind##_Engine::Execute(                                           \
      qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator, unsigned int) const {                   \
    const qz::CpxOperatorOutput output = ResolveOutput(evaluator);                                      \
    const char* text = nullptr;                                                                         \
    unsigned int length = 0;                                                                            \
    if (!ReadText(evaluator, 0, text, length)) return output.Clear();                                   \
    /* A copy of our own, converted, then stored: no alias can arise. */                                \
    std::string converted(text, length);                                                                \
    for (char& c : converted) c = Convert(c);                                                           \
    CpxTupleField_String::SetValue(output.tuple, output.field, converted.data(), length);               \
  }

namespace {
// The classic C locale's mappings: ASCII letters only.
char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

QZ_STRING_CASE_(Upper, ToUpperAscii)
QZ_STRING_CASE_(Lower, ToLowerAscii)
#undef QZ_STRING_CASE_

void CpxExpressionOperator_String_Replace_Engine::InsureValidParameters() const {
  InsurePieceParameters(3, 3, 3, CpxTupleField_String::GetTupleFieldType(), OutputReport::kWrongTypeString);
}

void CpxExpressionOperator_String_Replace_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                          unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const char* text = nullptr;
  unsigned int length = 0;
  if (!ReadText(evaluator, 0, text, length)) return output.Clear();
  const char* searched = nullptr;
  unsigned int searchedLength = 0;
  if (!ReadText(evaluator, 1, searched, searchedLength) || searchedLength == 0) {
    // Nothing to replace (an empty search string would match everywhere
    // without end).
    return WriteText(evaluator, 0, output, text, length);
  }
  const char* replacement = "";
  unsigned int replacementLength = 0;
  if (!ReadText(evaluator, 2, replacement, replacementLength)) replacement = "";
  // One forward search; the pieces are appended, never shifted.
  const std::string_view source(text, length);
  const std::string_view search(searched, searchedLength);
  std::string result;
  size_t from = 0;
  for (size_t at = source.find(search); at != std::string_view::npos; at = source.find(search, from)) {
    result.append(source.substr(from, at - from)).append(replacement, replacementLength);
    from = at + searchedLength;
    if (result.size() > kLargestText) return output.Clear();
  }
  result.append(source.substr(from));
  if (result.size() > kLargestText) return output.Clear();
  CpxTupleField_String::SetValue(output.tuple, output.field, result.data(), static_cast<unsigned int>(result.size()));
}

void CpxExpressionOperator_GetUsername_Engine::InsureValidParameters() const {
  CpxExpressionOperator_Engine::InsureValidParameters();
  if (GetConstInputParameters().GetSize() != 0) ThrowWrongInputCount();
  if (GetConstOutputParameters().GetSize() != 1) ThrowWrongOutputCount();
  if (!CheckFieldType(GetConstOutputParameters(), 0, CpxTupleField_String::GetTupleFieldType()))
    ThrowWrongType(Slot::kOutput, "string");
}

void CpxExpressionOperator_GetUsername_Engine::Execute(qz::PtrView<qz::CpxExpressionEvaluator_Engine> evaluator,
                                                       unsigned int) const {
  const qz::CpxOperatorOutput output = ResolveOutput(evaluator);
  const qz::PtrView<const qz::QZAuthenticationToken> token =
      GetParent()->GetParent()->GetExpressionAuthenticationToken();
  if (!token || !token->GetUser() || token->GetUser()->empty()) return output.Clear();
  const std::string& user = *token->GetUser();
  CpxTupleField_String::SetValue(output.tuple, output.field, user.data(), static_cast<unsigned int>(user.size()));
}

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
QZ_STRING_REGISTER(CpxExpressionOperator_String_Mid_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Left_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Right_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_LeftTrim_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_RightTrim_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Trim_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Concatenate_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Substr_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Instr_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Replace_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Upper_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Lower_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_InList_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Max_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_Min_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_MaxDistinct_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_String_MinDistinct_Engine)
QZ_STRING_REGISTER(CpxExpressionOperator_GetUsername_Engine)
