#include "qz_system/qz_interval.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qz_system/qz_string_conv.h"

namespace qz {

namespace {

constexpr long long kSecond = 1000000LL;
constexpr long long kMinute = 60 * kSecond;
constexpr long long kHour = 60 * kMinute;
constexpr long long kDay = 24 * kHour;

void AppendDecimal(std::string& out, long long value, int width = 0) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof(digits), value);
  int length = static_cast<int>(result.ptr - digits);
  if (value >= 0 && length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(digits, result.ptr);
}

// acc = acc * factor + add; false when the result leaves the 64-bit range.
bool MulAdd(long long& acc, long long factor, long long add) {
  long long product = 0;
  return !__builtin_mul_overflow(acc, factor, &product) && !__builtin_add_overflow(product, add, &acc);
}

// The unit words that name a field.
enum class Unit { Day, Hour, Minute, Second, Microsecond, Unknown };

// ASCII letters only, so that no locale changes which words match.
Unit LookUpUnit(const std::string& word) {
  const std::string lower = ToLower(word);
  if (lower == "day" || lower == "days") return Unit::Day;
  if (lower == "hour" || lower == "hours") return Unit::Hour;
  if (lower == "minute" || lower == "minutes") return Unit::Minute;
  if (lower == "second" || lower == "seconds") return Unit::Second;
  if (lower == "microsecond" || lower == "microseconds") return Unit::Microsecond;
  return Unit::Unknown;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A position in the text being matched. Every token skips white space before
// it and moves the position only when it matches, so a failed token needs no
// undoing; a failed optional sequence restores the position it began at.
class Cursor {
 public:
  explicit Cursor(const char* text) : m_at(text) {}

  const char* Position() const { return m_at; }
  void Restore(const char* at) { m_at = at; }
  // True when only white space remains.
  bool AtEndAfterSpace() const { return *Skip(m_at) == '\0'; }

  // An optional "+" (clears the mark) or "-" (sets it).
  void Sign(bool& isNeg) {
    const char* p = Skip(m_at);
    if (*p == '+' || *p == '-') {
      isNeg = *p == '-';
      m_at = p + 1;
    }
  }

  bool Literal(char c) {
    const char* p = Skip(m_at);
    if (*p != c) return false;
    m_at = p + 1;
    return true;
  }

  // Every digit in a row; fails beyond the unsigned 32-bit range.
  bool Number(long long& field) {
    const char* p = Skip(m_at);
    if (!IsDigit(*p)) return false;
    unsigned long long value = 0;
    bool tooLarge = false;
    for (; IsDigit(*p); ++p) {
      if (!tooLarge) value = value * 10 + static_cast<unsigned>(*p - '0');
      tooLarge = tooLarge || value > 0xFFFFFFFFULL;
    }
    if (tooLarge) return false;
    field = static_cast<long long>(value);
    m_at = p;
    return true;
  }

  // The first one to six digits go into the slot of their count; digits past
  // the sixth stay in the text.
  bool Fraction(long long* const (&slots)[6]) {
    const char* p = Skip(m_at);
    long long value = 0;
    int count = 0;
    for (; count < 6 && IsDigit(p[count]); ++count) value = value * 10 + (p[count] - '0');
    if (count == 0) return false;
    *slots[count - 1] = value;
    m_at = p + count;
    return true;
  }

 private:
  static const char* Skip(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
  }

  const char* m_at;
};

}  // namespace

IntervalD2S::IntervalD2S() = default;

IntervalD2S::IntervalD2S(long long total) : isValid(true), interval(total) { canon(); }

IntervalD2S::IntervalD2S(const char* text) {
  intd2s_parser(text);
  canon();
}

long long IntervalD2S::GetTotalSeconds() const {
  long long q = interval / kSecond;
  return interval % kSecond >= kSecond / 2 ? q + 1 : q;
}

long long IntervalD2S::GetTotalMinutes() const {
  long long s = GetTotalSeconds();
  return s % 60 >= 30 ? s / 60 + 1 : s / 60;
}

long long IntervalD2S::Hours(int n) { return n * kHour; }
long long IntervalD2S::Minutes(int n) { return n * kMinute; }
long long IntervalD2S::Seconds(int n) { return n * kSecond; }

void IntervalD2S::canon() {
  if (interval < 0) isNeg = true;
  // Unsigned, so that the most negative count has a magnitude too.
  unsigned long long m = interval < 0 ? 0ULL - static_cast<unsigned long long>(interval)
                                      : static_cast<unsigned long long>(interval);
  fract = static_cast<long long>(m % kSecond);
  second = static_cast<long long>(m / kSecond % 60);
  minute = static_cast<long long>(m / kMinute % 60);
  hour = static_cast<long long>(m / kHour % 24);
  day = static_cast<long long>(m / kDay);
}

void IntervalD2S::normalize() {
  long long f = 0;
  bool fits = true;
  for (long long slot : {fract1, fract2, fract3, fract4, fract5, fract6}) fits = fits && MulAdd(f, 10, slot);
  fract = f;
  long long total = day;
  fits = fits && MulAdd(total, 24, hour) && MulAdd(total, 60, minute) && MulAdd(total, 60, second) &&
         MulAdd(total, kSecond, fract);
  if (!fits) {
    // A wrapped total would be a plainly wrong value: refuse it instead.
    isValid = false;
    return;
  }
  interval = isNeg ? -total : total;
}

std::string IntervalD2S::ToString() const {
  std::string text;
  text.reserve(32);
  text += isNeg || interval < 0 ? '-' : '+';
  AppendDecimal(text, day);
  text += ' ';
  AppendDecimal(text, hour, 2);
  text += ':';
  AppendDecimal(text, minute, 2);
  text += ':';
  AppendDecimal(text, second, 2);
  if (fract != 0) {
    text += '.';
    AppendDecimal(text, fract, 6);
  }
  return text;
}

void IntervalD2S::dump() const {
  std::string line = "isNeg:";
  line += isNeg ? '1' : '0';
  const struct {
    const char* name;
    long long value;
  } fields[] = {{" day:", day},         {" hour:", hour},     {" minute:", minute},     {" second:", second},
                {" fract:", fract},     {" fract1:", fract1}, {" fract2:", fract2},     {" fract3:", fract3},
                {" fract4:", fract4},   {" fract5:", fract5}, {" fract6:", fract6},     {" interval:", interval}};
  for (const auto& field : fields) {
    line += field.name;
    AppendDecimal(line, field.value);
  }
  std::fputs(line.c_str(), stdout);
}

bool IntervalD2S::Extract(const std::string& unit, long long& out) {
  canon();
  if (!isValid) return false;
  long long field = 0;
  switch (LookUpUnit(unit)) {
    case Unit::Day: field = day; break;
    case Unit::Hour: field = hour; break;
    case Unit::Minute: field = minute; break;
    case Unit::Second: field = second; break;
    case Unit::Microsecond: field = fract; break;
    case Unit::Unknown: return false;
  }
  out = isNeg ? -field : field;
  return true;
}

bool IntervalD2S::intd2s_parser_numtods_interval(double amount, const std::string& unit) {
  double factor = 0;
  switch (LookUpUnit(unit)) {
    case Unit::Day: factor = 86400; break;
    case Unit::Hour: factor = 3600; break;
    case Unit::Minute: factor = 60; break;
    case Unit::Second: factor = 1; break;
    case Unit::Microsecond:
    case Unit::Unknown:
      // A value left valid from before would report this failure as success.
      isValid = false;
      return false;
  }
  const bool negative = amount < 0;
  double seconds = (negative ? -amount : amount) * factor;
  double days = std::trunc(seconds / 86400);
  // Each whole number is stored through a 32-bit int; larger or non-finite
  // amounts have no such value.
  if (!(days < 2147483648.0)) {
    isValid = false;
    return false;
  }
  day = static_cast<int>(days);
  double rest = seconds - static_cast<double>(day) * 86400;
  hour = static_cast<int>(rest / 3600);
  rest -= static_cast<double>(hour) * 3600;
  minute = static_cast<int>(rest / 60);
  rest -= static_cast<double>(minute) * 60;
  second = static_cast<int>(rest);
  // The value comes from the amount alone: no sign or fraction slot of an
  // earlier parse may leak into it.
  fract1 = fract2 = fract3 = fract4 = fract5 = 0;
  fract6 = static_cast<int>((rest - static_cast<double>(second)) * 1000000);
  isNeg = negative;
  isValid = true;
  normalize();
  if (isValid) canon();
  return isValid;
}

bool IntervalD2S::ParseForm(const char* text, Form form, bool canonical) {
  if (text == nullptr) {
    isValid = false;
    return false;
  }
  Cursor c(text);
  long long* const slots[6] = {&fract1, &fract2, &fract3, &fract4, &fract5, &fract6};
  // The optional tails: [ . [F] ], [ : S ... ], [ : M ... ], [ H ... ].
  auto fractionTail = [&] {
    if (c.Literal('.')) c.Fraction(slots);
  };
  auto secondTail = [&] {
    const char* at = c.Position();
    if (c.Literal(':') && c.Number(second)) {
      fractionTail();
    } else {
      c.Restore(at);
    }
  };
  auto minuteTail = [&] {
    const char* at = c.Position();
    if (c.Literal(':') && c.Number(minute)) {
      secondTail();
    } else {
      c.Restore(at);
    }
  };

  c.Sign(isNeg);
  bool matched = false;
  switch (form) {
    case Form::Day:
      if ((matched = c.Number(day)) && c.Number(hour)) minuteTail();
      break;
    case Form::DayToHour:
      if ((matched = c.Number(day) && c.Number(hour))) minuteTail();
      break;
    case Form::DayToSecond:
      matched = c.Number(day) && c.Number(hour) && c.Literal(':') && c.Number(minute) && c.Literal(':') &&
                c.Number(second);
      if (matched) fractionTail();
      break;
    case Form::Hour:
      if ((matched = c.Number(hour))) minuteTail();
      break;
    case Form::HourToMinute:
      if ((matched = c.Number(hour) && c.Literal(':') && c.Number(minute))) secondTail();
      break;
    case Form::Minute:
      if ((matched = c.Number(minute))) secondTail();
      break;
    case Form::MinuteToSecond:
      if ((matched = c.Number(minute) && c.Literal(':') && c.Number(second))) fractionTail();
      break;
    case Form::Second:
      if ((matched = c.Number(second))) fractionTail();
      break;
  }
  isValid = matched && c.AtEndAfterSpace();
  if (isValid) normalize();
  if (isValid && canonical) canon();
  return isValid;
}

bool IntervalD2S::intd2s_parser_day(const char* text) { return ParseForm(text, Form::Day, true); }
bool IntervalD2S::intd2s_parser_day2hour(const char* text) { return ParseForm(text, Form::DayToHour, true); }
bool IntervalD2S::intd2s_parser_day2minute(const char* text) { return ParseForm(text, Form::DayToHour, true); }
bool IntervalD2S::intd2s_parser_day2second(const char* text) { return intd2s_parser(text); }

bool IntervalD2S::intd2s_parser(const char* text) {
  if (text != nullptr && std::strpbrk(text, " :.") == nullptr) {
    long long count = 0;
    isValid = FromStringNoThrow(text, count);
    if (isValid) {
      interval = count;
      isNeg = count < 0;
    }
    return isValid;
  }
  return ParseForm(text, Form::DayToSecond, false);
}

bool IntervalD2S::intd2s_parser_hour(const char* text) { return ParseForm(text, Form::Hour, true); }
bool IntervalD2S::intd2s_parser_hour2minute(const char* text) { return ParseForm(text, Form::HourToMinute, true); }
bool IntervalD2S::intd2s_parser_hour2second(const char* text) { return ParseForm(text, Form::HourToMinute, true); }
bool IntervalD2S::intd2s_parser_minute(const char* text) { return ParseForm(text, Form::Minute, true); }
bool IntervalD2S::intd2s_parser_minute2second(const char* text) {
  return ParseForm(text, Form::MinuteToSecond, true);
}
bool IntervalD2S::intd2s_parser_second(const char* text) { return ParseForm(text, Form::Second, true); }

std::string IntervalD2SToString(const long long& interval) { return IntervalD2S(interval).ToString(); }

bool IntervalD2SFromString(const char* text, long long& out) {
  IntervalD2S value(text);
  out = value.IsValid() ? value.GetInterval() : 0;
  return value.IsValid();
}

}  // namespace qz
