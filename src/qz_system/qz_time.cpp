#include "qz_system/qz_time.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_to_string.h"

namespace qz {
namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kUsPerMinute = 60 * kUsPerSecond;
constexpr int64_t kUsPerHour = 60 * kUsPerMinute;
constexpr int64_t kUsPerDay = 24 * kUsPerHour;

// Character classes of the C locale, whatever locale the process runs under.
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsPunct(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
         (u >= 0x7B && u <= 0x7E);
}
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Name tables, indexed first by case form: 0 capitalised, 1 upper, 2 lower.
constexpr std::string_view kDayNames[3][7] = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"},
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"}};
constexpr std::string_view kDayAbbrevs[3][7] = {{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                                                {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"},
                                                {"sun", "mon", "tue", "wed", "thu", "fri", "sat"}};
constexpr std::string_view kMonthNames[3][12] = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER",
     "DECEMBER"},
    {"january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
     "december"}};
constexpr std::string_view kMonthAbbrevs[3][12] = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}};
constexpr std::string_view kRomanMonths[3][12] = {
    {"I", "Ii", "Iii", "Iv", "V", "Vi", "Vii", "Viii", "Ix", "X", "Xi", "Xii"},
    {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"},
    {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii"}};

inline int CaseForm(const char* token, const char* upper, const char* lower, size_t length) {
  if (std::memcmp(token, upper, length) == 0) return 1;
  if (std::memcmp(token, lower, length) == 0) return 2;
  return 0;
}

// Whether the mask holds "tzd" in any letter case; no copy of the mask.
bool ContainsTzd(const char* format, unsigned int length) {
  for (unsigned int i = 0; i + 3 <= length; ++i) {
    if (UpperAscii(format[i]) == 'T' && UpperAscii(format[i + 1]) == 'Z' && UpperAscii(format[i + 2]) == 'D') {
      return true;
    }
  }
  return false;
}

bool ParsePlainCount(const char* text, unsigned int length, int64_t& result) {
  if (text == nullptr) length = 0;
  // The reader stops at a NUL; a count with one inside is not a count.
  if (length != 0 && std::memchr(text, '\0', length) != nullptr) return false;
  // The reader needs a terminated text; counts are short, so the copy is
  // made on the stack.
  char small[64];
  std::string large;
  const char* terminated = small;
  if (length < sizeof small) {
    if (length != 0) std::memcpy(small, text, length);
    small[length] = '\0';
  } else {
    large.assign(text, length);
    terminated = large.c_str();
  }
  long long value = 0;
  if (!FromStringNoThrow(terminated, value)) return false;
  result = value;
  return true;
}

std::string FormatValue(bool intervalMode, int64_t value, const char* format, unsigned int formatLength,
                        PRTimeParamFn params, const std::string& zone) {
  if (format == nullptr || formatLength == 0) return ToStringInternal(static_cast<long long>(value));
  TimeFormatParser_ToString parser(intervalMode, value, params, formatLength + 1, zone);
  if (!parser.ParseFormat(format, formatLength, zone.data(), static_cast<unsigned int>(zone.size()))) {
    return std::string();
  }
  return std::move(parser.GetOutput());
}

}  // namespace

// ---------------------------------------------------------------------------
// Scanner

namespace {

// The scanner: a mask is turned once into the list of handler calls it
// makes, kept per thread by its text (a list never changes once made), and
// every conversion replays the list.

// One handler call of a mask; `arg` is the literal character or the case form.
enum class MaskOp : unsigned char {
  kAM, kD, kDAY, kDAYS, kDD, kDDD, kDY, kFF, kFM, kFX, kHH, kHH12, kHH24, kHOURS, kLiteral, kMI, kMIC, kMINUTES, kMM, kMON, kMONTH, kMS, kPM, kQ, kRM, kRR, kRRRR, kSE, kSECONDS, kSS, kSSSSS, kTZD, kTZH, kTZM, kTZR, kW, kWW, kY, kYY, kYYY, kYYYY
};

struct MaskStep {
  MaskOp op;
  char arg;
};

struct CompiledMask {
  std::string text;
  std::vector<MaskStep> steps;
  bool closed = true;  // false when a quote is left open
};

std::unique_ptr<const CompiledMask> CompileMask(const char* format, unsigned int formatLength) {
  auto mask = std::make_unique<CompiledMask>();
  mask->text.assign(format != nullptr ? format : "", format != nullptr ? formatLength : 0);
  std::vector<MaskStep>& steps = mask->steps;
  auto emit = [&steps](MaskOp op, int arg = 0) { steps.push_back(MaskStep{op, static_cast<char>(arg)}); };
  bool quoted = false;
  const char* const f = format;
  const unsigned int n = format != nullptr ? formatLength : 0;
  // The mask character at i in upper case; NUL past the end.
  auto at = [f, n](unsigned int i) -> char { return i < n ? UpperAscii(f[i]) : '\0'; };
  auto follows = [&at](unsigned int i, const char* word) {
    for (; *word != '\0'; ++word, ++i) {
      if (at(i) != *word) return false;
    }
    return true;
  };

  unsigned int p = 0;
  while (p < n) {
    const char c = f[p];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        emit(MaskOp::kLiteral, c);
      }
      ++p;
      continue;
    }
    switch (UpperAscii(c)) {
      case '"':
        quoted = true;
        ++p;
        break;
      case '\0':
        ++p;
        break;
      case 'A':
        if (at(p + 1) == 'M') {
          emit(MaskOp::kAM, CaseForm(f + p, "AM", "am", 2));
          p += 2;
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'D':
        if (at(p + 1) == 'A' && at(p + 2) == 'Y') {
          if (at(p + 3) == 'S') {
            emit(MaskOp::kDAYS);
            p += 4;
          } else {
            emit(MaskOp::kDAY, CaseForm(f + p, "DAY", "day", 3));
            p += 3;
          }
        } else if (at(p + 1) == 'D') {
          if (at(p + 2) == 'D') {
            emit(MaskOp::kDDD);
            p += 3;
          } else {
            emit(MaskOp::kDD);
            p += 2;
          }
        } else if (at(p + 1) == 'Y') {
          emit(MaskOp::kDY, CaseForm(f + p, "DY", "dy", 2));
          p += 2;
        } else {
          // Also "DA" without "Y": D, then the "A" is scanned again.
          emit(MaskOp::kD);
          ++p;
        }
        break;
      case 'F':
        if (at(p + 1) == 'F') {
          emit(MaskOp::kFF);
          p += 2;
        } else if (at(p + 1) == 'M') {
          emit(MaskOp::kFM);
          p += 2;
        } else if (at(p + 1) == 'X') {
          emit(MaskOp::kFX);
          p += 2;
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'H':
        if (at(p + 1) == 'H') {
          if (at(p + 2) == '1' && at(p + 3) == '2') {
            emit(MaskOp::kHH12);
            p += 4;
          } else if (at(p + 2) == '2' && at(p + 3) == '4') {
            emit(MaskOp::kHH24);
            p += 4;
          } else {
            emit(MaskOp::kHH);
            p += 2;
          }
        } else if (follows(p + 1, "OURS")) {
          emit(MaskOp::kHOURS);
          p += 5;
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'M':
        if (at(p + 1) == 'I') {
          if (at(p + 2) == 'C') {
            emit(MaskOp::kMIC);
            p += 3;
          } else if (follows(p + 2, "NUTES")) {
            emit(MaskOp::kMINUTES);
            p += 7;
          } else {
            emit(MaskOp::kMI);
            p += 2;
          }
        } else if (at(p + 1) == 'M') {
          emit(MaskOp::kMM);
          p += 2;
        } else if (at(p + 1) == 'O' && at(p + 2) == 'N') {
          if (at(p + 3) == 'T' && at(p + 4) == 'H') {
            emit(MaskOp::kMONTH, CaseForm(f + p, "MONTH", "month", 5));
            p += 5;
          } else {
            // Also "MONT" without "H": MON, then the "T" is scanned again.
            emit(MaskOp::kMON, CaseForm(f + p, "MON", "mon", 3));
            p += 3;
          }
        } else if (at(p + 1) == 'S') {
          emit(MaskOp::kMS);
          p += 2;
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'P':
        if (at(p + 1) == 'M') {
          emit(MaskOp::kPM, CaseForm(f + p, "PM", "pm", 2));
          p += 2;
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'Q':
        emit(MaskOp::kQ);
        ++p;
        break;
      case 'R':
        if (at(p + 1) == 'M') {
          emit(MaskOp::kRM, CaseForm(f + p, "RM", "rm", 2));
          p += 2;
        } else if (at(p + 1) == 'R') {
          if (at(p + 2) == 'R' && at(p + 3) == 'R') {
            emit(MaskOp::kRRRR);
            p += 4;
          } else {
            // Also "RRR" without a fourth "R": RR, then the third "R" again.
            emit(MaskOp::kRR);
            p += 2;
          }
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'S':
        if (at(p + 1) == 'E') {
          if (at(p + 2) != 'C') {
            emit(MaskOp::kSE);
            p += 2;
          } else if (follows(p + 3, "ONDS")) {
            emit(MaskOp::kSECONDS);
            p += 7;
          } else {
            emit(MaskOp::kLiteral, c);
            ++p;
          }
        } else if (at(p + 1) == 'S') {
          if (at(p + 2) == 'S' && at(p + 3) == 'S') {
            if (at(p + 4) == 'S') {
              emit(MaskOp::kSSSSS);
              p += 5;
            } else {
              emit(MaskOp::kSS);
              emit(MaskOp::kSS);
              p += 4;
            }
          } else {
            // Also "SSS": SS, then the third "S" again.
            emit(MaskOp::kSS);
            p += 2;
          }
        } else {
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'T':
        if (at(p + 1) == 'Z' && at(p + 2) == 'D') {
          emit(MaskOp::kTZD);
          p += 3;
        } else if (at(p + 1) == 'Z' && at(p + 2) == 'H') {
          emit(MaskOp::kTZH);
          p += 3;
        } else if (at(p + 1) == 'Z' && at(p + 2) == 'M') {
          emit(MaskOp::kTZM);
          p += 3;
        } else if (at(p + 1) == 'Z' && at(p + 2) == 'R') {
          emit(MaskOp::kTZR);
          p += 3;
        } else {
          // Also "TZ" without D, H, M or R: the "T" is a literal like the "Z".
          emit(MaskOp::kLiteral, c);
          ++p;
        }
        break;
      case 'W':
        if (at(p + 1) == 'W') {
          emit(MaskOp::kWW);
          p += 2;
        } else {
          emit(MaskOp::kW);
          ++p;
        }
        break;
      case 'Y':
        if (at(p + 1) != 'Y') {
          emit(MaskOp::kY);
          ++p;
        } else if (at(p + 2) != 'Y') {
          emit(MaskOp::kYY);
          p += 2;
        } else if (at(p + 3) != 'Y') {
          emit(MaskOp::kYYY);
          p += 3;
        } else {
          emit(MaskOp::kYYYY);
          p += 4;
        }
        break;
      default:
        emit(MaskOp::kLiteral, c);
        ++p;
        break;
    }
  }
  mask->closed = !quoted;
  return std::unique_ptr<const CompiledMask>(std::move(mask));
}


// The calling thread's recent masks, and how many replays run on it: while
// one does (a handler may convert another time, for a log line say), no entry
// is replaced, so the list it walks stays put.
struct MaskCache {
  static constexpr size_t kEntries = 16;
  std::array<std::unique_ptr<const CompiledMask>, kEntries> entries;
  size_t next = 0;
  int replaying = 0;
};
thread_local MaskCache t_masks;  // one record: one look-up of the thread's storage

// The list of `format`: a cached one, or a new one that is cached when no
// replay runs, else owned by `made`.
const CompiledMask& MaskFor(MaskCache& cache, const char* format, unsigned int formatLength,
                            std::unique_ptr<const CompiledMask>& made) {
  const std::string_view text(format != nullptr ? format : "", format != nullptr ? formatLength : 0);
  for (const auto& entry : cache.entries) {
    if (entry && entry->text == text) return *entry;
  }
  made = CompileMask(format, formatLength);
  if (cache.replaying > 0) return *made;
  std::unique_ptr<const CompiledMask>& slot = cache.entries[cache.next];
  cache.next = (cache.next + 1) % MaskCache::kEntries;
  slot = std::move(made);
  return *slot;
}

struct ReplayScope {
  explicit ReplayScope(MaskCache& cache) : m_cache(cache) { ++m_cache.replaying; }
  ~ReplayScope() { --m_cache.replaying; }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;

 private:
  MaskCache& m_cache;
};

}  // namespace

template <class Handler>
bool TimeFormatParser::Replay(Handler& h, const char* format, unsigned int formatLength) {
  MaskCache& cache = t_masks;
  std::unique_ptr<const CompiledMask> made;
  const CompiledMask& mask = MaskFor(cache, format, formatLength, made);
  ReplayScope scope(cache);
  for (const MaskStep& step : mask.steps) {
    if (!h.IsOk()) return false;
    switch (step.op) {
      case MaskOp::kAM: h.OnFieldAM(step.arg); break;
      case MaskOp::kD: h.OnFieldD(); break;
      case MaskOp::kDAY: h.OnFieldDAY(step.arg); break;
      case MaskOp::kDAYS: h.OnFieldDAYS(); break;
      case MaskOp::kDD: h.OnFieldDD(); break;
      case MaskOp::kDDD: h.OnFieldDDD(); break;
      case MaskOp::kDY: h.OnFieldDY(step.arg); break;
      case MaskOp::kFF: h.OnFieldFF(); break;
      case MaskOp::kFM: h.OnFieldFM(); break;
      case MaskOp::kFX: h.ToggleExactMode(); break;
      case MaskOp::kHH: h.OnFieldHH(); break;
      case MaskOp::kHH12: h.OnFieldHH12(); break;
      case MaskOp::kHH24: h.OnFieldHH24(); break;
      case MaskOp::kHOURS: h.OnFieldHOURS(); break;
      case MaskOp::kLiteral: h.OnLiteral(step.arg); break;
      case MaskOp::kMI: h.OnFieldMI(); break;
      case MaskOp::kMIC: h.OnFieldMIC(); break;
      case MaskOp::kMINUTES: h.OnFieldMINUTES(); break;
      case MaskOp::kMM: h.OnFieldMM(); break;
      case MaskOp::kMON: h.OnFieldMON(step.arg); break;
      case MaskOp::kMONTH: h.OnFieldMONTH(step.arg); break;
      case MaskOp::kMS: h.OnFieldMS(); break;
      case MaskOp::kPM: h.OnFieldPM(step.arg); break;
      case MaskOp::kQ: h.OnFieldQ(); break;
      case MaskOp::kRM: h.OnFieldRM(step.arg); break;
      case MaskOp::kRR: h.OnFieldRR(); break;
      case MaskOp::kRRRR: h.OnFieldRRRR(); break;
      case MaskOp::kSE: h.OnFieldSE(); break;
      case MaskOp::kSECONDS: h.OnFieldSECONDS(); break;
      case MaskOp::kSS: h.OnFieldSS(); break;
      case MaskOp::kSSSSS: h.OnFieldSSSSS(); break;
      case MaskOp::kTZD: h.OnFieldTZD(); break;
      case MaskOp::kTZH: h.OnFieldTZH(); break;
      case MaskOp::kTZM: h.OnFieldTZM(); break;
      case MaskOp::kTZR: h.OnFieldTZR(); break;
      case MaskOp::kW: h.OnFieldW(); break;
      case MaskOp::kWW: h.OnFieldWW(); break;
      case MaskOp::kY: h.OnFieldY(); break;
      case MaskOp::kYY: h.OnFieldYY(); break;
      case MaskOp::kYYY: h.OnFieldYYY(); break;
      case MaskOp::kYYYY: h.OnFieldYYYY(); break;
    }
  }
  if (!h.IsOk()) return false;
  h.OnEndOfFormat();
  return h.IsOk() && mask.closed && h.IsParseComplete() && h.IsOk();
}

bool TimeFormatParser::ParseFormat(const char* format, unsigned int formatLength, const char* /*zone*/,
                                   unsigned int /*zoneLength*/) {
  return Replay(*this, format, formatLength);
}

bool TimeFormatParser_FromString::ParseFormat(const char* format, unsigned int formatLength, const char* /*zone*/,
                                              unsigned int /*zoneLength*/) {
  return Replay(*this, format, formatLength);
}

bool TimeFormatParser_ToString::ParseFormat(const char* format, unsigned int formatLength, const char* /*zone*/,
                                            unsigned int /*zoneLength*/) {
  return Replay(*this, format, formatLength);
}

// ---------------------------------------------------------------------------
// Parse side

TimeFormatParser_FromString::TimeFormatParser_FromString(bool intervalMode, const char* text,
                                                         unsigned int textLength, PRTimeParamFn params)
    : m_interval(intervalMode),
      m_text(text != nullptr ? text : ""),
      m_length(text != nullptr ? textLength : 0),
      m_params(params) {}

int TimeFormatParser_FromString::ApplyRRRule(int rr, int currentYear) {
  const int century = currentYear - currentYear % 100;
  const int k = currentYear % 100;
  if ((rr < 50) == (k < 50)) return century + rr;
  if (rr >= 50) return century - 100 + rr;
  return century + 100 + rr;
}

inline void TimeFormatParser_FromString::SkipBlanks() {
  if (IsExactMode()) return;
  while (m_pos < m_length && IsBlank(m_text[m_pos])) ++m_pos;
}

inline bool TimeFormatParser_FromString::Enter(bool timeOnly) {
  if (timeOnly && m_interval) {
    ClearOk();
    return false;
  }
  SkipBlanks();
  // Text that ended early leaves the remaining fields at their defaults.
  return !AtEnd();
}

inline long long TimeFormatParser_FromString::ReadDigits(int width, int& count) {
  count = 0;
  if (AtEnd() || !IsDigit(m_text[m_pos])) return -1;
  long long value = 0;
  while (m_pos < m_length && count < width && IsDigit(m_text[m_pos])) {
    value = value * 10 + (m_text[m_pos] - '0');
    ++m_pos;
    ++count;
  }
  return value;
}

inline long long TimeFormatParser_FromString::ReadNumber(int width, bool pad) {
  int count = 0;
  long long value = ReadDigits(width, count);
  if (value < 0) return -1;
  if (count < width) {
    if (IsExactMode() && !IsFillMode()) {
      ClearOk();
      return value;
    }
    if (pad) {
      for (; count < width; ++count) value *= 10;
    }
  }
  return value;
}

inline bool TimeFormatParser_FromString::ReadRanged(int width, long long low, long long high, long long& value) {
  value = ReadNumber(width, false);
  if (!IsOk()) return false;
  if (value < low || value > high) {
    ClearOk();
    return false;
  }
  return true;
}

inline bool TimeFormatParser_FromString::ReadUnsigned64(int width, uint64_t& value) {
  if (AtEnd() || !IsDigit(m_text[m_pos])) return false;
  uint64_t v = 0;
  int count = 0;
  while (m_pos < m_length && count < width && IsDigit(m_text[m_pos])) {
    const uint64_t digit = static_cast<uint64_t>(m_text[m_pos] - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++m_pos;
    ++count;
  }
  if (count < width && IsExactMode() && !IsFillMode()) return false;
  value = v;
  return true;
}

bool TimeFormatParser_FromString::ReadSigned64(int width, int64_t& value, bool& negative) {
  negative = false;
  if (m_pos < m_length && m_text[m_pos] == '-') {
    negative = true;
    ++m_pos;
  }
  uint64_t magnitude = 0;
  if (!ReadUnsigned64(width, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

inline int TimeFormatParser_FromString::MatchName(const std::string_view* table, int count, bool ignoreCase) {
  const size_t left = AtEnd() ? 0 : m_length - m_pos;
  const char* at = m_text + m_pos;
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < count; ++i) {
    const std::string_view name = table[i];
    // On equal lengths the first in table order wins.
    if (name.size() > left || name.size() <= bestLength) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) {
      same = ignoreCase ? UpperAscii(at[k]) == UpperAscii(name[k]) : at[k] == name[k];
    }
    if (same) {
      best = i;
      bestLength = name.size();
    }
  }
  if (best >= 0) m_pos += static_cast<unsigned int>(bestLength);
  return best;
}

int TimeFormatParser_FromString::MatchAnyCase(const std::string_view* names, const std::string_view* abbrevs,
                                              int count) {
  int index = MatchName(names, count, true);
  if (index < 0) index = MatchName(abbrevs, count, true);
  return index;
}

int TimeFormatParser_FromString::ReadMeridian() {
  if (m_pos + 2 > m_length || UpperAscii(m_text[m_pos + 1]) != 'M') return 0;
  const char first = UpperAscii(m_text[m_pos]);
  const int meridian = first == 'A' ? 1 : first == 'P' ? 2 : 0;
  if (meridian != 0) m_pos += 2;
  return meridian;
}

inline void TimeFormatParser_FromString::StoreHour24(int hour) {
  m_hour = (hour == 0 || hour == 12) ? 12 : hour % 12;
  m_meridian = hour < 12 ? 1 : 2;
}

inline int TimeFormatParser_FromString::Hour24() const {
  if (m_meridian == 2) return (m_hour <= 0 || m_hour == 12) ? 12 : m_hour + 12;
  return (m_hour <= 0 || m_hour == 12) ? 0 : m_hour;
}

int TimeFormatParser_FromString::CurrentYear() {
  if (m_current_year < 0) {
    PRExplodedTime now;
    PR_ExplodeTime(QZ_Now(), PR_LocalTimeParameters, &now);
    m_current_year = now.tm_year;
  }
  return m_current_year;
}

bool TimeFormatParser_FromString::IsParseComplete() {
  // Only blanks may follow, and none in exact mode.
  SkipBlanks();
  return AtEnd();
}

void TimeFormatParser_FromString::OnLiteral(char c) {
  if (IsBlank(c)) {
    if (!AtEnd() && IsBlank(m_text[m_pos])) {
      ++m_pos;
    } else if (IsExactMode()) {
      ClearOk();
    } else {
      // A mask blank stands for any one separator; past the end it is a no-op
      // for the fields that follow.
      ++m_pos;
    }
    return;
  }
  SkipBlanks();
  if (AtEnd()) return;
  const char t = m_text[m_pos];
  if (t == c || (!IsExactMode() && IsPunct(c) && IsPunct(t))) {
    ++m_pos;
    return;
  }
  ClearOk();
}

void TimeFormatParser_FromString::OnFieldAM(int /*caseForm*/) {
  if (!Enter(true)) return;
  if (m_meridian != 0 || Blocked()) return ClearOk();
  // Either token accepts either word.
  const int meridian = ReadMeridian();
  if (meridian == 0) return ClearOk();
  m_meridian = meridian;
}

void TimeFormatParser_FromString::OnFieldPM(int caseForm) { OnFieldAM(caseForm); }

// Day of week, day of year, quarter and weeks do not determine a time.
void TimeFormatParser_FromString::OnFieldD() { ClearOk(); }
void TimeFormatParser_FromString::OnFieldDDD() { ClearOk(); }
void TimeFormatParser_FromString::OnFieldQ() { ClearOk(); }
void TimeFormatParser_FromString::OnFieldW() { ClearOk(); }
void TimeFormatParser_FromString::OnFieldWW() { ClearOk(); }

void TimeFormatParser_FromString::OnFieldDD() {
  if (!Enter(true)) return;
  if (m_day != -1 || Blocked()) return ClearOk();
  long long value = 0;
  if (ReadRanged(2, 1, 31, value)) m_day = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldDAY(int caseForm) {
  if (!Enter(true)) return;
  if (m_weekday != -1 || Blocked()) return ClearOk();
  const int index = IsExactMode() ? MatchName(kDayNames[caseForm], 7, false) : MatchAnyCase(kDayNames[1], kDayAbbrevs[1], 7);
  if (index < 0) return ClearOk();
  m_weekday = index;
}

void TimeFormatParser_FromString::OnFieldDY(int caseForm) {
  if (!Enter(true)) return;
  if (m_weekday != -1 || m_day != -1 || Blocked()) return ClearOk();
  const int index =
      IsExactMode() ? MatchName(kDayAbbrevs[caseForm], 7, false) : MatchAnyCase(kDayNames[1], kDayAbbrevs[1], 7);
  if (index < 0) return ClearOk();
  m_weekday = index;
}

void TimeFormatParser_FromString::OnFieldHH() {
  // An interval has no meridian: HH counts 0 to 23.
  if (m_interval) return OnFieldHH24();
  OnFieldHH12();
}

void TimeFormatParser_FromString::OnFieldHH12() {
  if (!Enter(true)) return;
  if (m_hour != -1 || Blocked()) return ClearOk();
  long long value = 0;
  if (ReadRanged(2, 1, 12, value)) m_hour = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldHH24() {
  if (!Enter(false)) return;
  if (m_hour != -1 || m_meridian != 0 || Blocked()) return ClearOk();
  long long value = 0;
  if (ReadRanged(2, 0, 23, value)) StoreHour24(static_cast<int>(value));
}

void TimeFormatParser_FromString::OnFieldMI() {
  if (!Enter(false)) return;
  if (m_minute != -1 || Blocked()) return ClearOk();
  long long value = 0;
  if (ReadRanged(2, 0, 59, value)) m_minute = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldSS() {
  if (!Enter(false)) return;
  if (m_second != -1 || Blocked()) return ClearOk();
  long long value = 0;
  if (ReadRanged(2, 0, 59, value)) m_second = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldSSSSS() {
  if (!Enter(false)) return;
  if (m_meridian != 0 || m_hour != -1 || m_minute != -1 || m_second != -1 || Blocked()) return ClearOk();
  long long value = 0;
  if (!ReadRanged(5, 0, 86399, value)) return;
  const int seconds = static_cast<int>(value);
  m_second = seconds % 60;
  m_minute = (seconds / 60) % 60;
  StoreHour24(seconds / 3600);
}

void TimeFormatParser_FromString::OnFieldFF() {
  if (!Enter(false)) return;
  if (m_fraction != -1 || m_mic_read) return ClearOk();
  // "5" is half a second.
  const long long value = ReadNumber(6, true);
  if (!IsOk()) return;
  if (value < 0) return ClearOk();
  int extra = 0;
  while (m_pos < m_length && extra < 100 && IsDigit(m_text[m_pos])) {
    ++m_pos;
    ++extra;
  }
  if (extra > 0 && IsExactMode() && !IsFillMode()) return ClearOk();
  m_fraction = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldMM() {
  if (!Enter(true)) return;
  if (m_month != -1 || Blocked()) return ClearOk();
  if (IsDigit(m_text[m_pos]) || IsExactMode()) {
    long long value = 0;
    if (ReadRanged(2, 1, 12, value)) m_month = static_cast<int>(value) - 1;
    return;
  }
  const int index = MatchAnyCase(kMonthNames[1], kMonthAbbrevs[1], 12);
  if (index < 0) return ClearOk();
  m_month = index;
}

void TimeFormatParser_FromString::OnFieldMON(int caseForm) {
  if (!Enter(true)) return;
  if (m_month != -1 || Blocked()) return ClearOk();
  const int index = IsExactMode() ? MatchName(kMonthAbbrevs[caseForm], 12, false)
                                  : MatchAnyCase(kMonthNames[1], kMonthAbbrevs[1], 12);
  if (index < 0) return ClearOk();
  m_month = index;
}

void TimeFormatParser_FromString::OnFieldMONTH(int caseForm) {
  if (!Enter(true)) return;
  if (m_month != -1 || Blocked()) return ClearOk();
  const int index = IsExactMode() ? MatchName(kMonthNames[caseForm], 12, false)
                                  : MatchAnyCase(kMonthNames[1], kMonthAbbrevs[1], 12);
  if (index < 0) return ClearOk();
  m_month = index;
}

void TimeFormatParser_FromString::OnFieldRM(int caseForm) {
  if (!Enter(true)) return;
  if (m_month != -1 || Blocked()) return ClearOk();
  // Longest match: "VIII" before "V".
  const int index =
      IsExactMode() ? MatchName(kRomanMonths[caseForm], 12, false) : MatchName(kRomanMonths[1], 12, true);
  if (index < 0) return ClearOk();
  m_month = index;
}

void TimeFormatParser_FromString::ReadYearDigits(int digits) {
  if (!Enter(true)) return;
  if (m_year != -1 || Blocked()) return ClearOk();
  const long long value = ReadNumber(digits, false);
  if (!IsOk()) return;
  if (value < 0) return ClearOk();
  int scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  const int year = CurrentYear();
  m_year = year - year % scale + static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldY() { ReadYearDigits(1); }
void TimeFormatParser_FromString::OnFieldYY() { ReadYearDigits(2); }
void TimeFormatParser_FromString::OnFieldYYY() { ReadYearDigits(3); }

void TimeFormatParser_FromString::OnFieldYYYY() {
  if (!Enter(true)) return;
  if (m_year != -1 || Blocked()) return ClearOk();
  const long long value = ReadNumber(4, false);
  if (!IsOk()) return;
  if (value < 0) return ClearOk();
  m_year = static_cast<int>(value);
}

void TimeFormatParser_FromString::ReadRR() {
  const long long value = ReadNumber(2, false);
  if (!IsOk()) return;
  if (value < 0) return ClearOk();
  // An interval has no year: the digits are read and dropped.
  if (!m_interval) m_year = ApplyRRRule(static_cast<int>(value), CurrentYear());
}

void TimeFormatParser_FromString::OnFieldRR() {
  if (!Enter(false)) return;
  if (m_year != -1 || Blocked()) return ClearOk();
  ReadRR();
}

void TimeFormatParser_FromString::OnFieldRRRR() {
  if (!Enter(false)) return;
  if (m_year != -1 || Blocked()) return ClearOk();
  const unsigned int start = m_pos;
  int count = 0;
  const long long value = ReadDigits(4, count);
  if (value < 0) return ClearOk();
  if (count <= 2) {
    m_pos = start;
    return ReadRR();
  }
  if (count < 4 && IsExactMode() && !IsFillMode()) return ClearOk();
  if (!m_interval) m_year = static_cast<int>(value);
}

void TimeFormatParser_FromString::OnFieldMIC() {
  if (!Enter(false)) return;
  if (Blocked()) return ClearOk();
  uint64_t value = 0;
  if (!ReadUnsigned64(16, value)) return ClearOk();
  m_epoch_microseconds = value;
  m_mic_read = true;
}

inline bool TimeFormatParser_FromString::EpochFieldsFree() const {
  return !Blocked() && m_year == -1 && m_month == -1 && m_day == -1 && m_hour == -1 && m_minute == -1 &&
         m_second == -1;
}

void TimeFormatParser_FromString::SetEpochFields() {
  m_day = 0;
  m_month = 0;
  m_hour = 0;
  m_minute = 0;
  m_second = 0;
  m_weekday = 0;
  m_year = 1970;
}

void TimeFormatParser_FromString::OnFieldSE() {
  if (!Enter(false)) return;
  if (!EpochFieldsFree()) return ClearOk();
  uint64_t value = 0;
  // Refuse what the microsecond count cannot hold rather than wrap.
  if (!ReadUnsigned64(20, value) || value > static_cast<uint64_t>((INT64_MAX - 999999) / kUsPerSecond)) {
    return ClearOk();
  }
  m_epoch_seconds = value;
  m_se_read = true;
  SetEpochFields();
}

void TimeFormatParser_FromString::OnFieldMS() {
  if (!Enter(false)) return;
  if (!EpochFieldsFree()) return ClearOk();
  int64_t value = 0;
  constexpr int64_t kLimit = (INT64_MAX - 999) / 1000;
  bool negative = false;
  if (!ReadSigned64(20, value, negative) || value > kLimit || value < -kLimit) return ClearOk();
  m_epoch_milliseconds = value;
  m_ms_negative = negative;
  m_ms_read = true;
  SetEpochFields();
}

void TimeFormatParser_FromString::ReadZoneName(bool region) {
  const unsigned int start = m_pos;
  while (m_pos < m_length &&
         (region ? QZTimezoneEntry::IsValidRegionChar(m_text[m_pos]) : IsAsciiLetter(m_text[m_pos]))) {
    ++m_pos;
  }
  if (m_pos == start) return;
  const std::string name(m_text + start, m_pos - start);
  m_zone = QZTimezoneMap::GetTimezoneMap().GetTimezoneEntry(name);
  if (m_zone) {
    if (CaseInsensitiveCompare(name, m_zone->GetStandardAbbrev()) == 0) {
      m_zone_abbrev = ZoneAbbrev::Standard;
    } else if (m_zone->HasDaylightSavingsTime() && CaseInsensitiveCompare(name, m_zone->GetDaylightAbbrev()) == 0) {
      m_zone_abbrev = ZoneAbbrev::Daylight;
    }
    return;
  }
  if (region) {
    QZ_LOG_THROW(this, "Invalid timezone region: \"{tz}\" in \"{str}\"", Error) {
      log["tz"] = name;
      log["str"] = std::string(m_text, m_length);
    }
  } else {
    QZ_LOG_THROW(this, "Invalid timezone: \"{tz}\" in \"{str}\"", Error) {
      log["tz"] = name;
      log["str"] = std::string(m_text, m_length);
    }
  }
}

void TimeFormatParser_FromString::OnFieldTZD() {
  if (!Enter(true)) return;
  if (m_zone_read || m_zone_hours_read || m_zone_minutes_read) return ClearOk();
  m_zone_read = true;
  ReadZoneName(false);
}

void TimeFormatParser_FromString::OnFieldTZR() {
  if (!Enter(false)) return;
  if (m_zone_read || m_zone_minutes_read) return ClearOk();
  m_zone_read = true;
  m_zone_minutes_read = true;
  ReadZoneName(true);
}

void TimeFormatParser_FromString::OnFieldTZH() {
  if (!Enter(true)) return;
  if (m_zone_read || m_zone_hours_read) return ClearOk();
  int sign = 1;
  if (m_text[m_pos] == '+' || m_text[m_pos] == '-') {
    sign = m_text[m_pos] == '-' ? -1 : 1;
    ++m_pos;
  }
  const long long hours = ReadNumber(2, false);
  if (!IsOk()) return;
  if (hours < 0) return ClearOk();
  m_zone_offset += sign * static_cast<int>(hours) * 3600;
  m_zone_negative = sign < 0;
  m_zone_hours_read = true;
}

void TimeFormatParser_FromString::OnFieldTZM() {
  if (!Enter(true)) return;
  if (m_zone_read || m_zone_minutes_read) return ClearOk();
  const long long minutes = ReadNumber(2, false);
  if (!IsOk()) return;
  if (minutes < 0) return ClearOk();
  // Minutes move away from zero, also after "-00".
  if (m_zone_offset < 0 || m_zone_negative) {
    m_zone_offset -= static_cast<int>(minutes) * 60;
  } else {
    m_zone_offset += static_cast<int>(minutes) * 60;
  }
  m_zone_minutes_read = true;
}

void TimeFormatParser_FromString::ReadTotal(long long& total, int width) {
  if (!m_interval || AtEnd()) return ClearOk();
  if (m_mic_read || m_total_days != -1 || m_total_hours != -1 || m_total_minutes != -1 || m_total_seconds != -1) {
    return ClearOk();
  }
  const long long value = ReadNumber(width, false);
  if (!IsOk()) return;
  if (value < 0) return ClearOk();
  total = value;
}

void TimeFormatParser_FromString::OnFieldDAYS() { ReadTotal(m_total_days, 5); }
void TimeFormatParser_FromString::OnFieldHOURS() { ReadTotal(m_total_hours, 7); }
void TimeFormatParser_FromString::OnFieldMINUTES() { ReadTotal(m_total_minutes, 8); }
void TimeFormatParser_FromString::OnFieldSECONDS() { ReadTotal(m_total_seconds, 10); }

void TimeFormatParser_FromString::OnEndOfFormat() {
  if (!m_interval) return;
  const bool hourRead = m_hour != -1;
  const bool minuteRead = m_minute != -1;
  const bool secondRead = m_second != -1;
  const bool fractionRead = m_fraction != -1;
  // A total and a smaller field of the same span would count twice.
  int count = 0;
  if (m_total_days != -1) count += 1;
  if (m_total_hours != -1) count += 1 + (hourRead ? 1 : 0);
  if (m_total_minutes != -1) count += 1 + (hourRead || minuteRead ? 1 : 0);
  if (m_total_seconds != -1) count += 1 + (hourRead || minuteRead || secondRead || fractionRead ? 1 : 0);
  if (m_mic_read) count += 1;
  if (count > 1) return ClearOk();

  int64_t base = 0;
  if (m_total_days != -1) base = m_total_days * kUsPerDay;
  if (m_total_hours != -1) base = m_total_hours * kUsPerHour;
  if (m_total_minutes != -1) base = m_total_minutes * kUsPerMinute;
  if (m_total_seconds != -1) base = m_total_seconds * kUsPerSecond;
  if (m_mic_read) base = static_cast<int64_t>(m_epoch_microseconds);
  m_interval_result = base + (hourRead ? Hour24() : 0) * kUsPerHour +
                      (minuteRead ? m_minute : 0) * kUsPerMinute + (secondRead ? m_second : 0) * kUsPerSecond +
                      (fractionRead ? m_fraction : 0);
  m_result_ready = true;
}

int64_t TimeFormatParser_FromString::Assemble(const char* format, unsigned int formatLength, bool& success) {
  if (m_interval) return m_interval_result;
  // Microseconds since the epoch are a time already, in no zone.
  if (m_mic_read) return static_cast<int64_t>(m_epoch_microseconds);
  if (!m_zone_read && ContainsTzd(format, format != nullptr ? formatLength : 0)) {
    success = false;
    return 0;
  }
  if (m_se_read || m_ms_read) {
    int64_t t = 0;
    const int fraction = m_fraction >= 0 ? m_fraction : 0;
    if (m_se_read) {
      t = static_cast<int64_t>(m_epoch_seconds) * kUsPerSecond + fraction;
    } else {
      // The digits after MS are parts of a millisecond, away from zero.
      // "-0.5" is half a millisecond before the epoch.
      t = m_epoch_milliseconds * 1000;
      t += (t < 0 || m_ms_negative) ? fraction / -1000 : fraction / 1000;
    }
    // The count is read as wall-clock time in the zone chosen below.
    PRExplodedTime split;
    PR_ExplodeTime(t, PR_GMTParameters, &split);
    m_year = split.tm_year;
    m_month = split.tm_month;
    m_day = split.tm_mday;
    m_meridian = 0;
    StoreHour24(split.tm_hour);
    m_minute = split.tm_min;
    m_second = split.tm_sec;
    m_fraction = split.tm_usec;
  }

  PRExplodedTime exploded{};
  exploded.tm_year = static_cast<PRInt16>(m_year >= 0 ? m_year : 0);
  exploded.tm_month = m_month >= 0 ? m_month : 0;
  exploded.tm_mday = m_day >= 1 ? m_day : 1;
  exploded.tm_yday = 0;
  exploded.tm_hour = Hour24();
  exploded.tm_min = m_minute >= 0 ? m_minute : 0;
  exploded.tm_sec = m_second >= 0 ? m_second : 0;
  exploded.tm_usec = m_fraction >= 0 ? m_fraction : 0;

  if (m_zone) {
    exploded.tm_params.tp_gmt_offset = m_zone->GetGMTTotalSecondsOffset();
    // "EDT" is four hours west whatever the date; "America/New_York" follows
    // the zone's rules (the repeated hour reads as standard time).
    const bool daylight = m_zone_abbrev == ZoneAbbrev::None ? m_zone->IsInDaylightSavingTime(exploded)
                                                            : m_zone_abbrev == ZoneAbbrev::Daylight;
    exploded.tm_params.tp_dst_offset = daylight ? m_zone->GetDSTAdjustmentTotalSeconds() : 0;
  } else if (m_zone_hours_read || m_zone_minutes_read) {
    exploded.tm_params.tp_gmt_offset = m_zone_offset;
    exploded.tm_params.tp_dst_offset = 0;
  } else if (m_params != PR_GMTParameters) {
    // Rolls over out-of-range days such as February 30 first. GMT has no
    // offsets to look up, and PR_ImplodeTime rolls over by itself.
    PR_NormalizeTime(&exploded, PR_GMTParameters);
    exploded.tm_params = m_params(&exploded);
  }
  return PR_ImplodeTime(&exploded);
}

// ---------------------------------------------------------------------------
// Format side

TimeFormatParser_ToString::TimeFormatParser_ToString(bool intervalMode, const int64_t& time, PRTimeParamFn params,
                                                     unsigned int reserve, const std::string& zone)
    : m_time(time), m_interval(intervalMode) {
  m_output.reserve(reserve);
  if (m_interval) {
    if (time < 0) {
      ClearOk();
      return;
    }
    m_days = time / kUsPerDay;
    m_total_hours = time / kUsPerHour;
    m_total_minutes = time / kUsPerMinute;
    m_total_seconds = time / kUsPerSecond;
    m_microseconds = time % kUsPerSecond;
    return;
  }

  m_zone_name = zone.empty() ? QZTimezoneMap::GetLocalTimezone() : zone;
  if (m_zone_name.empty()) {
    PR_ExplodeTime(time, params, &m_exploded);
    return;
  }
  m_zone = QZTimezoneMap::GetTimezoneMap().GetTimezoneEntry(m_zone_name);
  if (!m_zone) {
    QZ_LOG_THROW(this, "Invalid timezone: \"{tz}\"", Error) { log["tz"] = m_zone_name; }
  }
  // Whole minutes of the offsets move the wall clock; seconds are dropped.
  m_zone_offset = m_zone->GetGMTTotalSecondsOffset();
  PR_ExplodeTime(time, PR_GMTParameters, &m_exploded);
  m_exploded.tm_hour += m_zone_offset / 3600;
  m_exploded.tm_min += (m_zone_offset / 60) % 60;
  PR_NormalizeTime(&m_exploded, PR_GMTParameters);
  if (m_zone->IsInDaylightSavingTime(m_exploded)) {
    m_in_daylight = true;
    m_dst_adjustment = m_zone->GetDSTAdjustmentTotalSeconds();
    m_exploded.tm_hour += m_dst_adjustment / 3600;
    m_exploded.tm_min += (m_dst_adjustment / 60) % 60;
    PR_NormalizeTime(&m_exploded, PR_GMTParameters);
  }
  m_exploded.tm_params.tp_gmt_offset = m_zone_offset;
  m_exploded.tm_params.tp_dst_offset = m_dst_adjustment;
}

inline bool TimeFormatParser_ToString::TimeOnly() {
  if (!m_interval) return true;
  ClearOk();
  return false;
}

inline void TimeFormatParser_ToString::AppendNumber(long long value, int width) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Built backwards in a scratch buffer and appended at once; widths stay
  // far below its size.
  char scratch[64];
  char* const end = scratch + sizeof scratch;
  char* p = end;
  const bool negative = value < 0;
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  while (magnitude >= 100) {
    const unsigned int pair = static_cast<unsigned int>(magnitude % 100) * 2;
    magnitude /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (magnitude >= 10) {
    const unsigned int pair = static_cast<unsigned int>(magnitude) * 2;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  // As printf "%0*lld": the sign counts in the width and precedes the zeros.
  for (long used = (end - p) + (negative ? 1 : 0); used < width && p > scratch + 1; ++used) *--p = '0';
  if (negative) *--p = '-';
  m_output.append(p, static_cast<size_t>(end - p));
}

inline void TimeFormatParser_ToString::AppendName(std::string_view text, int width) {
  if (!IsFillMode() && static_cast<int>(text.size()) < width) {
    m_output.append(static_cast<size_t>(width) - text.size(), ' ');
  }
  m_output.append(text);
}

void TimeFormatParser_ToString::OnFieldAM(int caseForm) {
  if (!TimeOnly()) return;
  static constexpr std::string_view kWords[3][2] = {{"Am", "Pm"}, {"AM", "PM"}, {"am", "pm"}};
  m_output.append(kWords[caseForm][m_exploded.tm_hour < 12 ? 0 : 1]);
}

void TimeFormatParser_ToString::OnFieldPM(int caseForm) { OnFieldAM(caseForm); }

void TimeFormatParser_ToString::OnFieldD() {
  if (TimeOnly()) AppendField(m_exploded.tm_wday + 1, 1);
}

void TimeFormatParser_ToString::OnFieldDD() {
  if (TimeOnly()) AppendField(m_exploded.tm_mday, 2);
}

void TimeFormatParser_ToString::OnFieldDDD() {
  if (TimeOnly()) AppendField(m_exploded.tm_yday + 1, 3);
}

void TimeFormatParser_ToString::OnFieldDAY(int caseForm) {
  if (TimeOnly()) m_output.append(kDayNames[caseForm][m_exploded.tm_wday]);
}

void TimeFormatParser_ToString::OnFieldDY(int caseForm) {
  if (TimeOnly()) AppendName(kDayAbbrevs[caseForm][m_exploded.tm_wday], 3);
}

inline void TimeFormatParser_ToString::AppendHour12() {
  const int hour = m_exploded.tm_hour;
  AppendField((hour == 0 || hour == 12) ? 12 : hour % 12, 2);
}

void TimeFormatParser_ToString::OnFieldHH() {
  if (m_interval) return OnFieldHH24();
  AppendHour12();
}

void TimeFormatParser_ToString::OnFieldHH12() {
  if (TimeOnly()) AppendHour12();
}

void TimeFormatParser_ToString::OnFieldHH24() {
  AppendField(m_interval ? m_total_hours % 24 : m_exploded.tm_hour, 2);
}

void TimeFormatParser_ToString::OnFieldMI() { AppendField(m_interval ? m_total_minutes % 60 : m_exploded.tm_min, 2); }

void TimeFormatParser_ToString::OnFieldSS() { AppendField(m_interval ? m_total_seconds % 60 : m_exploded.tm_sec, 2); }

void TimeFormatParser_ToString::OnFieldSSSSS() {
  AppendField(m_interval ? m_total_seconds % 86400
                          : m_exploded.tm_sec + 60 * m_exploded.tm_min + 3600 * m_exploded.tm_hour,
               5);
}

void TimeFormatParser_ToString::OnFieldFF() {
  long long value = m_interval ? m_microseconds : m_exploded.tm_usec;
  int digits = 6;
  if (m_millisecond_fraction) {
    // The rest of the millisecond count of MS, away from zero as the parse
    // side reads it (the split time's microseconds are not, before 1970).
    value = m_ms_wall % 1000;
    if (value < 0) value = -value;
    digits = 3;
  }
  // Always zero-filled: the digits are a fraction. Fill mode then drops the
  // trailing zeros, keeping a fraction of zeros whole.
  const size_t start = m_output.size();
  AppendNumber(value, digits);
  if (IsFillMode() && value != 0) {
    size_t last = m_output.size();
    while (last > start && m_output[last - 1] == '0') --last;
    m_output.resize(last);
  }
}

void TimeFormatParser_ToString::OnFieldMM() {
  if (TimeOnly()) AppendField(m_exploded.tm_month + 1, 2);
}

void TimeFormatParser_ToString::OnFieldMON(int caseForm) {
  if (TimeOnly()) m_output.append(kMonthAbbrevs[caseForm][m_exploded.tm_month]);
}

void TimeFormatParser_ToString::OnFieldMONTH(int caseForm) {
  if (TimeOnly()) AppendName(kMonthNames[caseForm][m_exploded.tm_month], 9);
}

void TimeFormatParser_ToString::OnFieldRM(int caseForm) {
  if (TimeOnly()) m_output.append(kRomanMonths[caseForm][m_exploded.tm_month]);
}

void TimeFormatParser_ToString::OnFieldQ() {
  if (TimeOnly()) AppendField(m_exploded.tm_month / 3 + 1, 1);
}

void TimeFormatParser_ToString::OnFieldW() {
  if (TimeOnly()) AppendField((m_exploded.tm_mday - 1) / 7 + 1, 1);
}

void TimeFormatParser_ToString::OnFieldWW() {
  if (TimeOnly()) AppendField(m_exploded.tm_yday / 7 + 1, 2);
}

void TimeFormatParser_ToString::OnFieldY() {
  if (TimeOnly()) AppendField(m_exploded.tm_year % 10, 1);
}

void TimeFormatParser_ToString::OnFieldYY() {
  if (TimeOnly()) AppendField(m_exploded.tm_year % 100, 2);
}

void TimeFormatParser_ToString::OnFieldYYY() {
  if (TimeOnly()) AppendField(m_exploded.tm_year % 1000, 3);
}

void TimeFormatParser_ToString::OnFieldYYYY() {
  if (TimeOnly()) AppendField(m_exploded.tm_year, 4);
}

void TimeFormatParser_ToString::OnFieldMIC() { AppendField(m_time, 16); }

void TimeFormatParser_ToString::OnFieldSE() {
  // Seconds of the wall clock; the offsets are 0 in interval mode.
  AppendNumber(m_time / kUsPerSecond + m_exploded.tm_params.tp_gmt_offset + m_exploded.tm_params.tp_dst_offset, 1);
}

void TimeFormatParser_ToString::OnFieldMS() {
  // Milliseconds of the wall clock, truncated toward zero; computed from the
  // whole count so that the offsets cannot borrow across zero.
  const int64_t offset =
      static_cast<int64_t>(m_exploded.tm_params.tp_gmt_offset + m_exploded.tm_params.tp_dst_offset) * kUsPerSecond;
  int64_t wall = 0;
  if (__builtin_add_overflow(m_time, offset, &wall)) return ClearOk();
  // "-0" keeps the sign of a value under a millisecond before the epoch.
  if (wall < 0 && wall > -1000) m_output.push_back('-');
  AppendNumber(wall / 1000, 1);
  m_ms_wall = wall;
  m_millisecond_fraction = true;
}

void TimeFormatParser_ToString::OnFieldTZD() {
  if (m_zone_name.empty()) return;
  // Asked again of the adjusted wall clock, the repeated hour after the
  // clocks go back would read as standard time although it is not.
  m_output.append(m_in_daylight ? m_zone->GetDaylightAbbrev() : m_zone->GetStandardAbbrev());
}

void TimeFormatParser_ToString::OnFieldTZR() {
  if (m_zone_name.empty()) return;
  m_output.append(m_zone->GetRegion());
}

void TimeFormatParser_ToString::OnFieldTZH() {
  int hours = 0;
  bool negative = false;
  if (m_zone_name.empty()) {
    const int offset = m_exploded.tm_params.tp_gmt_offset;
    hours = offset / 3600;
    negative = offset < 0;
  } else {
    hours = m_zone->GetGMTHoursOffset();
    negative = m_zone->GetGMTOffset().GetInterval() < 0;
  }
  // The sign also when the offset is under an hour ("-00" with "30").
  if (negative) m_output.push_back('-');
  AppendField(hours < 0 ? -hours : hours, 2);
}

void TimeFormatParser_ToString::OnFieldTZM() {
  if (m_zone_name.empty()) {
    const int offset = m_exploded.tm_params.tp_gmt_offset;
    AppendField(((offset < 0 ? -offset : offset) / 60) % 60, 2);
  } else {
    AppendField(m_zone->GetGMTMinutesOffset(), 2);
  }
}

void TimeFormatParser_ToString::AppendTotal(long long divisor) {
  if (!m_interval) return ClearOk();
  AppendNumber(m_time / divisor, 1);
}

void TimeFormatParser_ToString::OnFieldDAYS() { AppendTotal(kUsPerDay); }
void TimeFormatParser_ToString::OnFieldHOURS() { AppendTotal(kUsPerHour); }
void TimeFormatParser_ToString::OnFieldMINUTES() { AppendTotal(kUsPerMinute); }
void TimeFormatParser_ToString::OnFieldSECONDS() { AppendTotal(kUsPerSecond); }

// ---------------------------------------------------------------------------
// Public functions

bool TimeFromString(const char* text, unsigned int textLength, const char* format, unsigned int formatLength,
                    PRTimeParamFn params, int64_t& result, const char* zone, unsigned int zoneLength) {
  if (format == nullptr || formatLength == 0) return ParsePlainCount(text, textLength, result);
  // A mask that names its zone reads the wall clock of that zone, not the host's.
  if (params == PR_LocalTimeParameters && ContainsTzd(format, formatLength)) params = PR_GMTParameters;
  TimeFormatParser_FromString parser(false, text, textLength, params);
  if (!parser.ParseFormat(format, formatLength, zone, zoneLength)) return false;
  bool success = true;
  result = parser.Assemble(format, formatLength, success);
  return success;
}

bool TimeFromString(const std::string& text, const std::string& format, PRTimeParamFn params, int64_t& result,
                    const std::string& zone) {
  return TimeFromString(text.data(), static_cast<unsigned int>(text.size()), format.data(),
                        static_cast<unsigned int>(format.size()), params, result, zone.data(),
                        static_cast<unsigned int>(zone.size()));
}

bool IntervalFromString(const char* text, unsigned int textLength, const char* format, unsigned int formatLength,
                        int64_t& result) {
  if (format == nullptr || formatLength == 0) return ParsePlainCount(text, textLength, result);
  TimeFormatParser_FromString parser(true, text, textLength, PR_GMTParameters);
  if (!parser.ParseFormat(format, formatLength, nullptr, 0)) return false;
  bool success = true;
  result = parser.Assemble(format, formatLength, success);
  return success;
}

bool IntervalFromString(const std::string& text, const std::string& format, int64_t& result) {
  return IntervalFromString(text.data(), static_cast<unsigned int>(text.size()), format.data(),
                            static_cast<unsigned int>(format.size()), result);
}

std::string TimeToString(int64_t time, const std::string& format, PRTimeParamFn params, const std::string& zone) {
  return FormatValue(false, time, format.data(), static_cast<unsigned int>(format.size()), params, zone);
}

std::string TimeToString(int64_t time, const char* format, unsigned int formatLength, PRTimeParamFn params,
                         const char* zone, unsigned int zoneLength) {
  const std::string zoneName = zone != nullptr ? std::string(zone, zoneLength) : std::string();
  return FormatValue(false, time, format, formatLength, params, zoneName);
}

std::string IntervalToString(int64_t interval, const std::string& format, PRTimeParamFn params) {
  return FormatValue(true, interval, format.data(), static_cast<unsigned int>(format.size()), params, std::string());
}

std::string IntervalToString(int64_t interval, const char* format, unsigned int formatLength, PRTimeParamFn params) {
  return FormatValue(true, interval, format, formatLength, params, std::string());
}

}  // namespace qz
