// The fixed-size field classes (integer, long, float, boolean, time,
// interval), the numeric text forms and the registrations of all nine field
// classes. String, blob and XML are in cpx_tuple_descriptor_fields_data.cpp.

#include "qz_system/cpx_tuple_descriptor_fields.h"

#include <algorithm>
#include <prtime.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_interval.h"
#include "qz_system/qz_lock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_numeric_fmt.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_time.h"
#include "qz_system/qz_time_counters.h"

namespace qz {

// ---- The shared fixed-size part

template <class T>
unsigned int CpxTupleFieldFixedSize<T>::SerializeTupleField(RawBuffer<unsigned char, unsigned int>& buffer,
                                                            unsigned int position, const unsigned char* value) const {
  std::memcpy(buffer.m_data + position, value, kSize);
  return kSize;
}

template <class T>
CpxTupleField::FieldSizeInfo CpxTupleFieldFixedSize<T>::GetDeserializeSizeInfo(const unsigned char*,
                                                                               unsigned int available,
                                                                               bool) const {
  if (available < kSize) ThrowBadSize(m_size_info_name, available, kSize);
  return FieldSizeInfo(kSize, kSize);
}

template <class T>
CpxTupleField::FieldSizeInfo CpxTupleFieldFixedSize<T>::DeserializeTupleField(
    const unsigned char* data, unsigned int available, RawBuffer<unsigned char, unsigned int>& buffer,
    unsigned int position, bool swap) const {
  if (available < kSize) ThrowBadSerializedSize(m_size_name, available, kSize);
  if (uint64_t(position) + kSize > buffer.m_size) ThrowBadTupleRoom(m_size_name, buffer.m_size, position, kSize);
  unsigned char* to = buffer.m_data + position;
  std::memcpy(to, data, kSize);
  if (swap) ReverseBytes(to, kSize);
  return FieldSizeInfo(kSize, kSize);
}

template <class T>
unsigned int CpxTupleFieldFixedSize<T>::FixupTupleBufferValue(unsigned char* value, unsigned int available,
                                                              bool swap) const {
  if (available < kSize) ThrowBadSize(m_size_name, available, kSize);
  if (swap) ReverseBytes(value, kSize);
  return kSize;
}

template class CpxTupleFieldFixedSize<int32_t>;
template class CpxTupleFieldFixedSize<int64_t>;
template class CpxTupleFieldFixedSize<double>;
template class CpxTupleFieldFixedSize<unsigned char>;

namespace {

// ---- printf-style formats, checked and applied without the C library, so
// that a format from a query can only ever format the one value (no "%s",
// "%n", "*" or second conversion) and no locale changes the text.

enum class ConversionKind { Integer, Floating };

constexpr int kMaxFormatWidth = 340;

struct Conversion {
  std::string prefix;  // literal text before the conversion ("%%" resolved)
  std::string suffix;  // literal text after it
  bool left = false;   // "-"
  bool plus = false;   // "+"
  bool space = false;  // " "
  bool alternate = false;  // "#"
  bool zero = false;   // "0"
  int width = 0;
  int precision = -1;  // -1: none
  char conversion = 0;
};

// Reads a decimal number of at most kMaxFormatWidth; false beyond it.
bool ReadFormatNumber(const char*& p, int& value) {
  value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > kMaxFormatWidth) return false;
  }
  return true;
}

// True when the format holds exactly one conversion of the kind.
bool ParseConversion(const char* format, ConversionKind kind, Conversion& out) {
  if (format == nullptr) return false;
  bool found = false;
  std::string* literal = &out.prefix;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      literal->push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      literal->push_back('%');
      p += 2;
      continue;
    }
    if (found) return false;
    ++p;
    for (bool flags = true; flags;) {
      switch (*p) {
        case '-': out.left = true; ++p; break;
        case '+': out.plus = true; ++p; break;
        case ' ': out.space = true; ++p; break;
        case '#': out.alternate = true; ++p; break;
        case '0': out.zero = true; ++p; break;
        default: flags = false;
      }
    }
    if (!ReadFormatNumber(p, out.width)) return false;
    if (*p == '.') {
      ++p;
      if (!ReadFormatNumber(p, out.precision)) return false;
    }
    if (kind == ConversionKind::Integer) {
      if (p[0] == 'l' && p[1] == 'l') {
        p += 2;
      } else if (p[0] == 'l') {
        ++p;
      }
      if (std::strchr("diouxX", *p) == nullptr || *p == '\0') return false;
    } else {
      if (*p == 'l' || *p == 'L') ++p;
      if (std::strchr("fFeEgG", *p) == nullptr || *p == '\0') return false;
    }
    out.conversion = *p++;
    found = true;
    literal = &out.suffix;
  }
  return found;
}

// Pads `body` (sign and radix prefix first, `lead` characters of it) to the
// width.
std::string Pad(const Conversion& c, const std::string& body, size_t lead, bool zeroAllowed) {
  if (static_cast<int>(body.size()) >= c.width) return body;
  const size_t fill = size_t(c.width) - body.size();
  if (c.left) return body + std::string(fill, ' ');
  if (c.zero && zeroAllowed) return body.substr(0, lead) + std::string(fill, '0') + body.substr(lead);
  return std::string(fill, ' ') + body;
}

std::string FormatInteger(const Conversion& c, long long value, bool narrow) {
  const char conv = c.conversion;
  const bool isSigned = conv == 'd' || conv == 'i';
  unsigned long long magnitude;
  bool negative = false;
  if (isSigned) {
    negative = value < 0;
    magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  } else {
    magnitude = narrow ? static_cast<unsigned long long>(static_cast<uint32_t>(value))
                       : static_cast<unsigned long long>(value);
  }
  const int base = conv == 'o' ? 8 : ((conv == 'x' || conv == 'X') ? 16 : 10);
  char digits[72];
  char* end = std::to_chars(digits, digits + sizeof(digits), magnitude, base).ptr;
  std::string text(digits, end);
  if (conv == 'X') {
    for (char& ch : text) {
      if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  if (c.precision == 0 && magnitude == 0) text.clear();
  if (c.precision > static_cast<int>(text.size())) text.insert(0, size_t(c.precision) - text.size(), '0');
  if (conv == 'o' && c.alternate && (text.empty() || text[0] != '0')) text.insert(0, "0");
  std::string lead;
  if (negative) {
    lead = "-";
  } else if (isSigned && c.plus) {
    lead = "+";
  } else if (isSigned && c.space) {
    lead = " ";
  }
  if ((conv == 'x' || conv == 'X') && c.alternate && magnitude != 0) lead += conv == 'x' ? "0x" : "0X";
  return c.prefix + Pad(c, lead + text, lead.size(), c.precision < 0) + c.suffix;
}

// The exponent of x's scientific form with `precision` decimals.
int DecimalExponent(double magnitude, int precision) {
  char buffer[512];
  char* end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific, precision).ptr;
  const char* e = static_cast<const char*>(std::memchr(buffer, 'e', size_t(end - buffer)));
  int exponent = 0;
  if (e != nullptr) std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
  return exponent;
}

std::string FormatDouble(const Conversion& c, double value) {
  const char conv = c.conversion;
  const bool upper = conv == 'F' || conv == 'E' || conv == 'G';
  const char lowerConv = static_cast<char>(upper ? conv - 'A' + 'a' : conv);
  std::string lead;
  if (std::signbit(value)) {
    lead = "-";
  } else if (c.plus) {
    lead = "+";
  } else if (c.space) {
    lead = " ";
  }
  const double magnitude = std::fabs(value);
  std::string text;
  bool finite = std::isfinite(value);
  if (!finite) {
    text = std::isnan(value) ? "nan" : "inf";
  } else {
    int precision = c.precision < 0 ? 6 : c.precision;
    char buffer[1024];
    char* end = buffer;
    if (lowerConv == 'f') {
      end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::fixed, precision).ptr;
      text.assign(buffer, end);
      if (c.alternate && precision == 0) text += '.';
    } else if (lowerConv == 'e') {
      end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific, precision).ptr;
      text.assign(buffer, end);
      if (c.alternate && precision == 0) text.insert(text.find('e'), ".");
    } else {
      if (precision == 0) precision = 1;
      const int exponent = DecimalExponent(magnitude, precision - 1);
      const bool fixed = exponent < precision && exponent >= -4;
      if (fixed) {
        end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::fixed,
                            precision - 1 - exponent)
                  .ptr;
      } else {
        end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific, precision - 1)
                  .ptr;
      }
      text.assign(buffer, end);
      if (!c.alternate) {
        // Trailing zeros of the fraction go, and a point left alone.
        const size_t e = text.find('e');
        std::string mantissa = text.substr(0, e);
        const std::string exponentText = e == std::string::npos ? std::string() : text.substr(e);
        if (mantissa.find('.') != std::string::npos) {
          while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
          if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
        }
        text = mantissa + exponentText;
      } else if (text.find('.') == std::string::npos) {
        const size_t e = text.find('e');
        text.insert(e == std::string::npos ? text.size() : e, ".");
      }
    }
  }
  if (upper) {
    for (char& ch : text) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  return c.prefix + Pad(c, lead + text, lead.size(), finite) + c.suffix;
}

// ---- The float's scaled form

struct ScaledRow {
  double threshold;
  const char* format;
  int width;
  int precision;
  char conversion;
};

const ScaledRow kScaledRows[] = {
    {1e-8, "%17.16lg", 17, 16, 'g'},  {1e-7, "%24.22lf", 24, 22, 'f'},  {1e-6, "%23.21lf", 23, 21, 'f'},
    {1e-5, "%22.20lf", 22, 20, 'f'},  {1e-4, "%21.19lf", 21, 19, 'f'},  {1e-3, "%20.18lf", 20, 18, 'f'},
    {1e-2, "%19.17lf", 19, 17, 'f'},  {1e-1, "%18.16lf", 18, 16, 'f'},  {1, "%17.15lf", 17, 15, 'f'},
    {10, "%16.14lf", 16, 14, 'f'},    {100, "%16.13lf", 16, 13, 'f'},   {1e3, "%16.12lf", 16, 12, 'f'},
    {1e4, "%16.11lf", 16, 11, 'f'},   {1e5, "%16.10lf", 16, 10, 'f'},   {1e6, "%16.09lf", 16, 9, 'f'},
    {1e7, "%16.08lf", 16, 8, 'f'},    {1e8, "%16.07lf", 16, 7, 'f'},    {1e9, "%16.06lf", 16, 6, 'f'},
    {1e10, "%16.05lf", 16, 5, 'f'},   {1e11, "%16.04lf", 16, 4, 'f'},   {1e12, "%16.03lf", 16, 3, 'f'},
    {1e13, "%16.02lf", 16, 2, 'f'},   {1e14, "%16.01lf", 16, 1, 'f'},   {1e15, "%16.01lf", 16, 1, 'f'},
    {1e16, "%17.01lf", 17, 1, 'f'},   {1e308, "%17.16lg", 17, 16, 'g'},
};
constexpr size_t kScaledRowCount = sizeof(kScaledRows) / sizeof(kScaledRows[0]);

// An exponent printed with three digits and a leading zero loses that zero.
void NormalizeExponent(std::string& text) {
  const size_t e = text.find('e');
  if (e == std::string::npos) return;
  if (text.size() - e - 1 != 3 && e + 2 < text.size() && text[e + 2] == '0') text.erase(e + 2, 1);
}

std::string ScaledText(double x, const char*& rowFormat) {
  rowFormat = kScaledRows[kScaledRowCount - 1].format;
  // The texts the reader accepts for the values no digits can show.
  if (std::isnan(x)) return std::signbit(x) ? "-1.#IND00" : "1.#IND00";
  if (std::isinf(x)) return x < 0 ? "-1.#INF00" : "1.#INF00";
  const double magnitude = std::fabs(x);
  const ScaledRow* row = &kScaledRows[kScaledRowCount - 1];
  for (const ScaledRow& candidate : kScaledRows) {
    if (candidate.threshold >= magnitude) {
      row = &candidate;
      break;
    }
  }
  rowFormat = row->format;
  Conversion c;
  c.width = row->width;
  c.precision = row->precision;
  c.conversion = row->conversion;
  std::string text = FormatDouble(c, x);
  text.erase(0, text.find_first_not_of(' '));
  NormalizeExponent(text);
  double back = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
  if (parsed.ec != std::errc() || back != x || std::signbit(back) != std::signbit(x)) {
    // The row's digits would not give x back: the shortest that do.
    char buffer[512];
    char* end = std::to_chars(buffer, buffer + sizeof(buffer), x,
                              row->conversion == 'g' ? std::chars_format::scientific : std::chars_format::fixed)
                    .ptr;
    text.assign(buffer, end);
    NormalizeExponent(text);
  }
  return text;
}

[[noreturn]] void ThrowCouldNotWrite(const char* type, const std::string& value, unsigned int size,
                                     const char* format) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_COULD_NOT_WRITE, Error) {
    log["type"] = type;
    log["value"] = value;
    log["buf_size"] = size;
    log["format"] = format ? format : "";
  }
  QZ_UNREACHABLE();
}

// The text cut to size - 1 characters and terminated, as the buffer forms'
// callers expect (they size the buffer); nothing written at all is the
// could-not-write failure.
char* WriteText(char* buffer, unsigned int size, const std::string& text, const char* type,
                const std::string& value, const char* format) {
  if (text.empty() || size < 2) ThrowCouldNotWrite(type, value, size, format);
  const size_t length = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return buffer;
}

std::string DecimalText(long long value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

std::string IntegerText(long long value, const char* format, bool narrow, const char* type, unsigned int size) {
  Conversion c;
  if (!ParseConversion(format, ConversionKind::Integer, c)) ThrowCouldNotWrite(type, DecimalText(value), size, format);
  return FormatInteger(c, value, narrow);
}

std::string FloatText(double value, const char* format, const char*& reportedFormat, unsigned int size) {
  reportedFormat = format;
  if (format == nullptr) ThrowCouldNotWrite("float", ToStringInternal(value), size, format);
  if (std::strcmp(format, "%17.16le") == 0) return ScaledText(value, reportedFormat);
  if (std::strchr(format, '%') != nullptr) {
    Conversion c;
    if (!ParseConversion(format, ConversionKind::Floating, c)) {
      ThrowCouldNotWrite("float", ToStringInternal(value), size, format);
    }
    return FormatDouble(c, value);
  }
  return NumberToString(value, format);
}

[[noreturn]] void ThrowInvalidValue(const char* type, const std::string& text) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_INVALID_VALUE, Error) {
    log["type"] = type;
    log["value"] = text;
  }
  QZ_UNREACHABLE();
}

// Blanks as the text readers know them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

char* ScaledFloat(double x, char* buffer, unsigned int size) {
  const char* rowFormat = nullptr;
  const std::string text = ScaledText(x, rowFormat);
  return WriteText(buffer, size, text, "float", ToStringInternal(x), rowFormat);
}

// ---- Constructors, copies and the members every class shares

#define QZ_DEFINE_FIXED_FIELD_(Class, T, SizeInfoName, SizeName, Code, TypeGetter)                                 \
  Class::Class(const std::string& name, const Alias<CpxTupleDescriptor>& parent, const XmlQName& type)              \
      : CpxTupleFieldFixedSize<T>(name, parent, type, SizeInfoName, SizeName) {}                                    \
  Class::~Class() = default;                                                                                        \
  XmlQName Class::GetTupleFieldType() { return CpxTupleFieldTypes::TypeGetter(); }                                  \
  _QZ_TYPES Class::GetTypeCode() const { return Code; }                                                             \
  Ptr<CpxTupleField> Class::Copy() const { return Ptr<CpxTupleField>(new Class(*this)); }

QZ_DEFINE_FIXED_FIELD_(CpxTupleField_Integer, int32_t, "Integer", "Integer", QZ_TYPE_INTEGER, IntegerFieldType)
QZ_DEFINE_FIXED_FIELD_(CpxTupleField_Long, int64_t, "Long", "Long", QZ_TYPE_LONG, LongFieldType)
QZ_DEFINE_FIXED_FIELD_(CpxTupleField_Float, double, "Float", "Float", QZ_TYPE_FLOAT, FloatFieldType)
QZ_DEFINE_FIXED_FIELD_(CpxTupleField_Boolean, unsigned char, "Boolean", "Boolean", QZ_TYPE_BOOLEAN, BooleanFieldType)
QZ_DEFINE_FIXED_FIELD_(CpxTupleField_Time, int64_t, "Time", "Time", QZ_TYPE_TIME, TimeFieldType)
QZ_DEFINE_FIXED_FIELD_(CpxTupleField_IntervalD2S, int64_t, "Interval", "IntervalD2S", QZ_TYPE_INTERVALD2S,
                       IntervalD2SFieldType)

#undef QZ_DEFINE_FIXED_FIELD_

#define QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_(Class, T)  \
  Class& Class::operator=(const Class& other) {      \
    CpxTupleFieldFixedSize<T>::operator=(other);     \
    m_default = other.m_default;                     \
    return *this;                                    \
  }

QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_(CpxTupleField_Integer, int32_t)
QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_(CpxTupleField_Long, int64_t)
QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_(CpxTupleField_Float, double)
QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_(CpxTupleField_Boolean, unsigned char)

#undef QZ_DEFINE_FIXED_FIELD_ASSIGNMENT_

CpxTupleField_Integer::CpxTupleField_Integer(const CpxTupleField_Integer& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<int32_t>(other),
      m_default(other.m_default) {}
CpxTupleField_Long::CpxTupleField_Long(const CpxTupleField_Long& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<int64_t>(other),
      m_default(other.m_default) {}
CpxTupleField_Float::CpxTupleField_Float(const CpxTupleField_Float& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<double>(other),
      m_default(other.m_default) {}
CpxTupleField_Boolean::CpxTupleField_Boolean(const CpxTupleField_Boolean& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<unsigned char>(other),
      m_default(other.m_default) {}
// The format is taken afresh by the copy.
CpxTupleField_Time::CpxTupleField_Time(const CpxTupleField_Time& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<int64_t>(other),
      m_default(other.m_default) {}
// The default's text is made afresh by the copy.
CpxTupleField_IntervalD2S::CpxTupleField_IntervalD2S(const CpxTupleField_IntervalD2S& other)
    : MultyThreadObject(), PtrTarget_MT(), AliasTarget(), CpxTupleFieldFixedSize<int64_t>(other),
      m_default(other.m_default) {}

namespace {

template <class T>
int CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---- Integer

char* CpxTupleField_Integer::ToString(char* buffer, unsigned int size, int value, const char* format) {
  return WriteText(buffer, size, IntegerText(value, format, true, "Integer", size), "Integer", DecimalText(value),
                   format);
}

std::string CpxTupleField_Integer::ToString(int value, const char* format) {
  std::string text = IntegerText(value, format, true, "Integer", 32);
  if (text.empty()) ThrowCouldNotWrite("Integer", DecimalText(value), 32, format);
  return text;
}

bool CpxTupleField_Integer::FromString(int& value, const char* text) { return FromStringNoThrow(text, value); }

int CpxTupleField_Integer::FromString(const std::string& text) {
  int value = 0;
  if (text.c_str()[0] == '\0' || !FromStringNoThrow(text.c_str(), value)) ThrowInvalidValue("Integer", text.c_str());
  return value;
}

int CpxTupleField_Integer::CompareValue(PtrView<const CpxTuple> first, unsigned int i,
                                        PtrView<const CpxTuple> second, unsigned int j) const {
  const int a = GetValue(first, i);
  return CompareNumbers(a, GetValue(second, j));
}

void CpxTupleField_Integer::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_Integer::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, std::rand() % 100);
}

std::string CpxTupleField_Integer::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return DecimalText(GetValue(tuple, i));
}

void CpxTupleField_Integer::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  // Read in place: a copy of the text costs more than the number.
  int value = 0;
  if (!FromStringNoThrow(text, value)) ThrowInvalidValue("Integer", text);
  SetValue(tuple, i, value);
}

void CpxTupleField_Integer::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent());
  SetHasDefaultValue(true);
}

void CpxTupleField_Integer::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(DecimalText(m_default));
}

// ---- Long

char* CpxTupleField_Long::ToString(char* buffer, unsigned int size, long long value, const char* format) {
  return WriteText(buffer, size, IntegerText(value, format, false, "Long", size), "Long", DecimalText(value),
                   format);
}

std::string CpxTupleField_Long::ToString(long long value, const char* format) {
  std::string text = IntegerText(value, format, false, "Long", 32);
  if (text.empty()) ThrowCouldNotWrite("Long", DecimalText(value), 32, format);
  return text;
}

bool CpxTupleField_Long::FromString(long long& value, const char* text) { return FromStringNoThrow(text, value); }

long long CpxTupleField_Long::FromString(const std::string& text) {
  long long value = 0;
  if (text.c_str()[0] == '\0' || !FromStringNoThrow(text.c_str(), value)) ThrowInvalidValue("Long", text.c_str());
  return value;
}

int CpxTupleField_Long::CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                                     unsigned int j) const {
  const long long a = GetValue(first, i);
  return CompareNumbers(a, GetValue(second, j));
}

void CpxTupleField_Long::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_Long::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, static_cast<long long>(std::rand() % 100));
}

std::string CpxTupleField_Long::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return DecimalText(GetValue(tuple, i));
}

void CpxTupleField_Long::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  // Read in place: a copy of the text costs more than the number.
  long long value = 0;
  if (!FromStringNoThrow(text, value)) ThrowInvalidValue("Long", text);
  SetValue(tuple, i, value);
}

void CpxTupleField_Long::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent());
  SetHasDefaultValue(true);
}

void CpxTupleField_Long::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(DecimalText(m_default));
}

// ---- Float

std::atomic<double> CpxTupleField_Float::m_epsilon{0.0};
std::atomic<bool> CpxTupleField_Float::m_has_epsilon{false};

void CpxTupleField_Float::SetEpsilon(double tolerance) {
  m_epsilon.store(std::fabs(tolerance), std::memory_order_relaxed);
  m_has_epsilon.store(true, std::memory_order_release);
}

char* CpxTupleField_Float::ToString(char* buffer, unsigned int size, double value, const char* format) {
  const char* reported = format;
  const std::string text = FloatText(value, format, reported, size);
  return WriteText(buffer, size, text, "float", ToStringInternal(value), reported);
}

std::string CpxTupleField_Float::ToString(double value, const char* format) {
  const char* reported = format;
  std::string text = FloatText(value, format, reported, 340);
  if (text.empty()) ThrowCouldNotWrite("float", ToStringInternal(value), 340, reported);
  return text;
}

bool CpxTupleField_Float::FromString(double& value, const char* text) { return FromStringNoThrow(text, value); }

double CpxTupleField_Float::FromString(const std::string& text) {
  double value = 0;
  if (text.c_str()[0] == '\0' || !FromStringNoThrow(text.c_str(), value)) ThrowInvalidValue("Float", text.c_str());
  return value;
}

int CpxTupleField_Float::CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                                      unsigned int j) const {
  const double a = GetValue(first, i);
  const double b = GetValue(second, j);
  // NaN sorts after every number and equals NaN, so sorting stays defined.
  const bool nanA = std::isnan(a);
  const bool nanB = std::isnan(b);
  if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
  if (m_has_epsilon.load(std::memory_order_acquire) &&
      std::fabs(a - b) <= std::fabs(a) * m_epsilon.load(std::memory_order_relaxed)) {
    return 0;
  }
  return CompareNumbers(a, b);
}

void CpxTupleField_Float::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_Float::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, static_cast<double>(std::rand()) / 100000.0);
}

std::string CpxTupleField_Float::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  const char* rowFormat = nullptr;
  return ScaledText(GetValue(tuple, i), rowFormat);
}

void CpxTupleField_Float::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  // Read in place: a copy of the text costs more than the number.
  double value = 0;
  if (!FromStringNoThrow(text, value)) ThrowInvalidValue("Float", text);
  SetValue(tuple, i, value);
}

void CpxTupleField_Float::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent());
  SetHasDefaultValue(true);
}

void CpxTupleField_Float::DoWriteDefaultValue(XmlWriterContext& context) const {
  const char* rowFormat = nullptr;
  if (HasDefaultValue()) context.WriteElementContent(ScaledText(m_default, rowFormat));
}

// ---- Boolean

char* CpxTupleField_Boolean::ToString(char* buffer, unsigned int size, bool value, const char* format) {
  const std::string text = value ? "true" : "false";
  return WriteText(buffer, size, text, "Boolean", text, format);
}

std::string CpxTupleField_Boolean::ToString(bool value, const char*) { return value ? "true" : "false"; }

bool CpxTupleField_Boolean::FromString(bool& value, const char* text) {
  return text != nullptr && ParseBooleanFromStringNoThrow(text, value);
}

bool CpxTupleField_Boolean::FromString(const std::string& text) {
  bool value = false;
  if (!ParseBooleanFromStringNoThrow(text.c_str(), value)) {
    QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_INVALID_VALUE, Error) {
      log["type"] = "Boolean";
      log["value"] = text.c_str();
      log["format"] = "true|false|yes|no|1|0";
    }
  }
  return value;
}

int CpxTupleField_Boolean::CompareValue(PtrView<const CpxTuple> first, unsigned int i,
                                        PtrView<const CpxTuple> second, unsigned int j) const {
  const bool a = GetValue(first, i);
  return CompareNumbers(int(a), int(GetValue(second, j)));
}

void CpxTupleField_Boolean::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_Boolean::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, (std::rand() & 1) != 0);
}

std::string CpxTupleField_Boolean::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return GetValue(tuple, i) ? "true" : "false";
}

void CpxTupleField_Boolean::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  SetValue(tuple, i, FromString(std::string(text)));
}

void CpxTupleField_Boolean::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent());
  SetHasDefaultValue(true);
}

void CpxTupleField_Boolean::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(m_default ? "true" : "false");
}

// ---- Time

const std::string& CpxTupleField_Time::GetTimeFormatW() const {
  if (!m_format_taken.load(std::memory_order_acquire)) {
    Lock<SpinLock> lock(m_format_lock);
    if (!m_format_taken.load(std::memory_order_relaxed)) {
      ValueType format;
      if (GetConfigParam("Format", format)) m_format = format.GetString();
      m_format_taken.store(true, std::memory_order_release);
    }
  }
  return m_format;
}

std::string CpxTupleField_Time::ToString(long long value, const char* format, const char* timeZone) {
  if (format == nullptr || *format == '\0') return DecimalText(value);
  return TimeToString(value, format, static_cast<unsigned int>(std::strlen(format)), PR_LocalTimeParameters,
                      timeZone ? timeZone : "", timeZone ? static_cast<unsigned int>(std::strlen(timeZone)) : 0);
}

bool CpxTupleField_Time::FromString(long long& value, const char* text, const char* format, const char* timeZone) {
  const char* begin = text ? text : "";
  const char* end = begin + std::strlen(begin);
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin == end) {
    if (TimeErrorCounts::PrintError()) {
      QZ_LOG(nullptr, "Zero length value is invalid.", Error) {
        log["type"] = "Timestamp";
        log["format"] = format ? format : "";
        log["tz"] = timeZone ? timeZone : "";
      }
    }
    return false;
  }
  const char* mask = format ? format : "";
  const char* zone = timeZone ? timeZone : "";
  int64_t result = 0;
  if (!TimeFromString(begin, static_cast<unsigned int>(end - begin), mask, static_cast<unsigned int>(std::strlen(mask)),
                      PR_LocalTimeParameters, result, zone, static_cast<unsigned int>(std::strlen(zone)))) {
    return false;
  }
  value = result;
  return true;
}

long long CpxTupleField_Time::FromString(const std::string& text, const std::string& format,
                                         const std::string& timeZone) {
  long long value = 0;
  if (!FromString(value, text.c_str(), format.c_str(), timeZone.c_str())) {
    QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_INVALID_CONVERSION_VALUE, Error) {
      log["value"] = text;
      log["format"] = format;
      log["tz"] = timeZone;
    }
  }
  return value;
}

CpxTupleField_Time& CpxTupleField_Time::operator=(const CpxTupleField_Time& other) {
  if (this == &other) return *this;
  CpxTupleFieldFixedSize<int64_t>::operator=(other);
  m_default = other.m_default;
  std::string format;
  bool taken;
  {
    Lock<SpinLock> lock(other.m_format_lock);
    format = other.m_format;
    taken = other.m_format_taken.load(std::memory_order_relaxed);
  }
  Lock<SpinLock> lock(m_format_lock);
  m_format = format;
  m_format_taken.store(taken, std::memory_order_release);
  return *this;
}

int CpxTupleField_Time::CompareValue(PtrView<const CpxTuple> first, unsigned int i, PtrView<const CpxTuple> second,
                                     unsigned int j) const {
  const long long a = GetValue(first, i);
  return CompareNumbers(a, GetValue(second, j));
}

void CpxTupleField_Time::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_Time::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, static_cast<long long>(QZ_Now()));
}

std::string CpxTupleField_Time::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return ToString(GetValue(tuple, i), GetTimeFormatW().c_str(), nullptr);
}

void CpxTupleField_Time::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  SetValue(tuple, i, FromString(std::string(text), GetTimeFormatW(), std::string()));
}

void CpxTupleField_Time::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent(), GetTimeFormatW(), std::string());
  SetHasDefaultValue(true);
}

void CpxTupleField_Time::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(ToString(m_default, GetTimeFormatW().c_str(), nullptr));
}

// ---- Interval

std::string CpxTupleField_IntervalD2S::ToString(long long value) { return IntervalD2SToString(value); }

bool CpxTupleField_IntervalD2S::FromString(long long& value, const char* text) {
  if (text == nullptr || *text == '\0') {
    QZ_LOG(nullptr, QZ_SERVER_EXPRESSION_INVALID_VALUE, Error) {
      log["type"] = "IntervalD2S";
      log["value"] = "";
    }
    return false;
  }
  long long parsed = 0;
  if (!IntervalD2SFromString(text, parsed)) return false;
  value = parsed;
  return true;
}

long long CpxTupleField_IntervalD2S::FromString(const std::string& text) {
  long long value = 0;
  if (!IntervalD2SFromString(text.c_str(), value)) {
    QZ_LOG_THROW(nullptr, "Invalid interval D2S string: {interval_str}", Error) { log["interval_str"] = text; }
  }
  return value;
}

std::string CpxTupleField_IntervalD2S::GetInterval() const { return ToString(m_default); }

const std::string& CpxTupleField_IntervalD2S::GetString() const {
  if (!m_default_text_made.load(std::memory_order_acquire)) {
    Lock<SpinLock> lock(m_default_text_lock);
    if (!m_default_text_made.load(std::memory_order_relaxed)) {
      m_default_text = ToString(m_default);
      m_default_text_made.store(true, std::memory_order_release);
    }
  }
  return m_default_text;
}

CpxTupleField_IntervalD2S& CpxTupleField_IntervalD2S::operator=(const CpxTupleField_IntervalD2S& other) {
  if (this == &other) return *this;
  CpxTupleFieldFixedSize<int64_t>::operator=(other);
  m_default = other.m_default;
  std::string text;
  bool made;
  {
    Lock<SpinLock> lock(other.m_default_text_lock);
    text = other.m_default_text;
    made = other.m_default_text_made.load(std::memory_order_relaxed);
  }
  Lock<SpinLock> lock(m_default_text_lock);
  m_default_text = text;
  m_default_text_made.store(made, std::memory_order_release);
  return *this;
}

int CpxTupleField_IntervalD2S::CompareValue(PtrView<const CpxTuple> first, unsigned int i,
                                            PtrView<const CpxTuple> second, unsigned int j) const {
  const long long a = GetValue(first, i);
  return CompareNumbers(a, GetValue(second, j));
}

void CpxTupleField_IntervalD2S::SetDefaultValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  if (HasDefaultValue()) SetValue(tuple, i, m_default);
}

void CpxTupleField_IntervalD2S::SetRandomValue(PtrView<CpxTuple> tuple, unsigned int i) const {
  SetValue(tuple, i, static_cast<long long>(QZ_Now()));
}

std::string CpxTupleField_IntervalD2S::GetStringValue(PtrView<const CpxTuple> tuple, unsigned int i) const {
  return ToString(GetValue(tuple, i));
}

void CpxTupleField_IntervalD2S::SetStringValue(const char* text, PtrView<CpxTuple> tuple, unsigned int i) const {
  if (text == nullptr || *text == '\0') {
    tuple->ClearFieldValue(i);
    return;
  }
  SetValue(tuple, i, FromString(std::string(text)));
}

void CpxTupleField_IntervalD2S::DoReadDefaultValue(XmlReaderContext& context) {
  m_default = FromString(context.ReadElementContent());
  SetHasDefaultValue(true);
}

void CpxTupleField_IntervalD2S::DoWriteDefaultValue(XmlWriterContext& context) const {
  if (HasDefaultValue()) context.WriteElementContent(ToString(m_default));
}

}  // namespace qz

// ---- The field factory's entries, one per class.
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Blob,
                         ::qz::CpxTupleFieldTypes::BlobFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Boolean,
                         ::qz::CpxTupleFieldTypes::BooleanFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Float,
                         ::qz::CpxTupleFieldTypes::FloatFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Integer,
                         ::qz::CpxTupleFieldTypes::IntegerFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_IntervalD2S,
                         ::qz::CpxTupleFieldTypes::IntervalD2SFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Long,
                         ::qz::CpxTupleFieldTypes::LongFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_String,
                         ::qz::CpxTupleFieldTypes::StringFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Time,
                         ::qz::CpxTupleFieldTypes::TimeFieldType())
QZ_FACTORY_AUTO_REGISTER((::qz::CpxTupleFieldFactory), ::qz::CpxTupleField_Xml,
                         ::qz::CpxTupleFieldTypes::XmlFieldType())
