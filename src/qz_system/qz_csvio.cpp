#include "qz_system/qz_csvio.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qz_messages/qz_messages.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_os.h"

namespace qz {

// ---------------------------------------------------------------- parameters

CsvParser::Parameters::Parameters()
    : LineDelimeterChars("\r\n"),
      LineContinuationChars("^"),
      FieldDelimeterChars(","),
      QuoteChars("'\""),
      EscapeChars("\\"),
      WhitespaceChars(" \t") {}

CsvParser::Parameters::Parameters(const Parameters&) = default;
CsvParser::Parameters& CsvParser::Parameters::operator=(const Parameters&) = default;
CsvParser::Parameters::~Parameters() = default;

CsvParser::Status::~Status() = default;

// ---------------------------------------------------------------- the engine

namespace {

enum class CsvState : uint8_t {
  Start,
  AfterLineEnd,
  BlanksBeforeField,
  BlanksAfterField,
  InField,
  AfterQuote,
  AfterEscape,
  AfterSeparator,
  AfterContinuation,
  ContinuedLine,
};

// Character classes, one bit per set; a byte may be in several.
enum : uint8_t {
  kLine = 1,
  kContinuation = 2,
  kFieldDelimiter = 4,
  kQuote = 8,
  kEscape = 16,
  kBlank = 32,
};

// The bytes that interrupt a run of an unquoted field's text.
constexpr uint8_t kUnquotedStop = kLine | kContinuation | kFieldDelimiter | kEscape;

// The bytes that end a run of field text. With a few of them the run is found
// 16 bytes at a time.
struct CsvStops {
  static constexpr int kMaxVector = 8;

  void Build(const uint8_t* classes, uint8_t mask, int extra) {
    count = 0;
    for (int byte = 0; byte < 256; ++byte) {
      table[byte] = (classes[byte] & mask) != 0 || byte == extra;
      if (table[byte] && count <= kMaxVector) {
        if (count < kMaxVector) std::memset(vectors[count], byte, sizeof vectors[count]);
        ++count;
      }
    }
  }

  bool table[256] = {};
  char vectors[kMaxVector][16] = {};  // each stop byte 16 times
  int count = 0;  // above kMaxVector: the table alone
};

#if defined(__SSE2__)
// The vector part of CopyRun for a set of N bytes, which stay in registers:
// true with `at` on a stop byte, false with less than a vector left.
template <int N>
bool CopyRunVector(const char*& at, const char* const stop, char*& out, const CsvStops& stops) {
  __m128i wanted[N];
  for (int i = 0; i < N; ++i) wanted[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stops.vectors[i]));
  while (stop - at >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit = _mm_cmpeq_epi8(block, wanted[0]);
    for (int i = 1; i < N; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, wanted[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      at += __builtin_ctz(mask);
      return true;
    }
    at += 16;
    out += 16;
  }
  return false;
}
#endif

// Copies the bytes of [at, stop) up to the first stop byte to `out` and
// returns where it stopped. `out` must have 16 bytes of room past the copy.
inline const char* CopyRun(const char* at, const char* const stop, char* out, const CsvStops& stops) {
#if defined(__SSE2__)
  if (stop - at >= 16) {
    bool found = false;
    switch (stops.count) {
      case 1: found = CopyRunVector<1>(at, stop, out, stops); break;
      case 2: found = CopyRunVector<2>(at, stop, out, stops); break;
      case 3: found = CopyRunVector<3>(at, stop, out, stops); break;
      case 4: found = CopyRunVector<4>(at, stop, out, stops); break;
      case 5: found = CopyRunVector<5>(at, stop, out, stops); break;
      case 6: found = CopyRunVector<6>(at, stop, out, stops); break;
      case 7: found = CopyRunVector<7>(at, stop, out, stops); break;
      case 8: found = CopyRunVector<8>(at, stop, out, stops); break;
      default: break;
    }
    if (found) return at;
  }
#endif
  while (at < stop && !stops.table[static_cast<unsigned char>(*at)]) *out++ = *at++;
  return at;
}

}  // namespace

// Hidden, so the hot steps below inline within the library.
class __attribute__((visibility("hidden"))) CsvParserImpl : public QZMemoryObject {
 public:
  CsvParserImpl(CsvParser& owner, const CsvParser::Parameters& params)
      : m_owner(owner), m_params(params), m_maxField(std::clamp<uint32_t>(params.MaxFieldLength, 1, kLargestField)) {
    // Every byte is tested against several sets: one table lookup answers all.
    AddClass(m_params.LineDelimeterChars, kLine);
    AddClass(m_params.LineContinuationChars, kContinuation);
    AddClass(m_params.FieldDelimeterChars, kFieldDelimiter);
    AddClass(m_params.QuoteChars, kQuote);
    AddClass(m_params.EscapeChars, kEscape);
    AddClass(m_params.WhitespaceChars, kBlank);
    m_unquotedStops.Build(m_class, kUnquotedStop, -1);
  }
  CsvParserImpl(const CsvParserImpl&) = delete;
  CsvParserImpl& operator=(const CsvParserImpl&) = delete;
  virtual ~CsvParserImpl() { QZMemoryFuncFree(m_buffer); }

  void Parse(const char* data, unsigned int length);
  void Flush();
  void Reset(const CsvParser::Status& status);
  bool CanReport();
  uint64_t ReportsWritten() const { return m_reportsWritten; }

  const CsvParser::Parameters& Params() const { return m_params; }
  const CsvParser::Status& GetStatus() const { return m_status; }

 private:
  // The buffer keeps a NUL and a vector store's slack after the longest field.
  static constexpr uint32_t kLargestField = std::numeric_limits<uint32_t>::max() - 64;
  // The most bytes reserved ahead of a scan, and the slack of its stores.
  static constexpr size_t kWindow = 4096;
  static constexpr uint32_t kSlack = 16;

  const CsvStops& QuotedStops() {
    if (m_quotedStopsFor != m_quoteChar) {
      m_quotedStops.Build(m_class, kEscape, static_cast<unsigned char>(m_quoteChar));
      m_quotedStopsFor = m_quoteChar;
    }
    return m_quotedStops;
  }

  void AddClass(const StringWithLength& set, uint8_t bit) {
    for (unsigned int i = 0; i < set.length(); ++i) m_class[static_cast<unsigned char>(set[i])] |= bit;
  }
  bool Is(char ch, uint8_t bit) const { return (m_class[static_cast<unsigned char>(ch)] & bit) != 0; }

  void Step(char ch);
  // Before a field, a byte of no class starts (or, after a continuation,
  // continues) the field's text; the run copy of Parse takes it.
  void StartPlainField() {
    if (!m_rowOpen) BeginRow();
    m_state = CsvState::InField;
  }
  void BeforeFieldStep(char ch);
  void AfterFieldStep(char ch);
  void OnInLineChar(char ch, bool fieldCharAllowed);
  void FieldCharStep(char ch);
  void BeginRow();
  // EndField for an unquoted field, the common case, kept inline.
  void EndUnquotedField() {
    uint32_t length = m_length;
    if (m_params.TrimWhitespaces) {
      while (length > 0 && Is(m_buffer[length - 1], kBlank)) --length;
    }
    if (length + 1 > m_capacity) Reserve(length + 1);
    m_buffer[length] = '\0';
    m_length = 0;
    m_closingQuote = false;
    m_closingQuoteStored = false;
    m_truncated = false;
    try {
      m_owner.OnField(m_buffer, length, false);
    } catch (...) {
      InvalidField(length);
    }
  }
  // Reports the field of `length` bytes in the buffer that OnField refused.
  void InvalidField(uint32_t length);
  void EndRow();
  void EndField();

  // Appends up to the field limit; reports the first byte dropped. Returns
  // whether every byte was kept.
  bool Append(const char* data, uint32_t count);
  bool AppendByte(char ch) {
    if (m_length >= m_maxField) return Append(&ch, 1);
    if (m_length + 1 > m_capacity) Reserve(m_length + 1);
    m_buffer[m_length++] = ch;
    return true;
  }
  void Reserve(uint32_t needed);

  void ReportUnexpectedAfterContinuation(char ch);
  void ReportUnexpectedAtFieldEnd();
  void ReportNotTerminated();
  void ReportInvalidField();
  void ReportFieldTooLong();
  void ReportEndAfterEscape();
  void ReportEndAfterContinuation();
  void FillPosition(LogAction_Log& log) const;
  std::string FieldText() const { return std::string(m_buffer ? m_buffer : "", m_length); }

  CsvParser& m_owner;
  const CsvParser::Parameters m_params;
  const uint32_t m_maxField;
  uint8_t m_class[256] = {};
  CsvStops m_unquotedStops;
  CsvStops m_quotedStops;
  char m_quotedStopsFor = '\0';  // the quote character m_quotedStops was built for

  CsvState m_state = CsvState::Start;
  bool m_rowOpen = false;
  bool m_quoted = false;
  // The last field byte read was the field's quote (closing, or the first of
  // a doubled pair), and whether it went into the buffer (a cut field drops
  // it).
  bool m_closingQuote = false;
  bool m_closingQuoteStored = false;
  bool m_truncated = false;
  char m_quoteChar = '\0';
  char* m_buffer = nullptr;
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;
  CsvParser::Status m_status;
  uint32_t m_errorCount = 0;
  uint64_t m_reportsWritten = 0;
};

void CsvParserImpl::Parse(const char* data, unsigned int length) {
  if (data == nullptr || length == 0) return;
  const char* at = data;
  const char* const end = data + length;
  // Offset and Column advance together, so the bytes since `counted` are
  // added only before something may look at the status (every callback and
  // report runs after a sync) and at the end.
  const char* counted = data;
  auto sync = [&] {
    const uint64_t bytes = static_cast<uint64_t>(at - counted);
    m_status.Offset += bytes;
    m_status.Column += bytes;
    counted = at;
  };
  while (at < end) {
    // Shortcuts for the common bytes; each does what Step would do.
    uint8_t cls = m_class[static_cast<unsigned char>(*at)];
    switch (m_state) {
      case CsvState::InField: {
        // Field after field of a plain row stays in this loop.
        bool step = false;
        for (;;) {
          const bool stops = m_quoted ? (*at == m_quoteChar || (cls & kEscape) != 0) : (cls & kUnquotedStop) != 0;
          if (!stops) {
            if (m_length >= m_maxField) {
              step = true;  // Step drops and reports
              break;
            }
            // The body of a field is copied as one run up to the next byte
            // that can change the state, in windows that keep the buffer's
            // growth bounded.
            const CsvStops& set = m_quoted ? QuotedStops() : m_unquotedStops;
            const size_t window = std::min<size_t>({static_cast<size_t>(end - at), kWindow, m_maxField - m_length});
            Reserve(m_length + static_cast<uint32_t>(window) + kSlack);
            const char* const run = CopyRun(at, at + window, m_buffer + m_length, set);
            m_length += static_cast<uint32_t>(run - at);
            m_closingQuote = false;
            at = run;
            if (at == end || m_quoted) break;
            cls = m_class[static_cast<unsigned char>(*at)];
            if ((cls & kUnquotedStop) == 0) break;  // the window ended
          }
          if (m_quoted) {
            if (*at != m_quoteChar || (cls & kEscape) != 0 || m_length >= m_maxField) {
              step = true;
              break;
            }
            // The closing quote, or the first of a doubled pair: stored, and
            // the second of a pair makes it text.
            AppendByte(*at);
            m_closingQuote = true;
            m_closingQuoteStored = true;
            m_state = CsvState::AfterQuote;
            ++at;
            if (at == end || *at != m_quoteChar) break;
            m_closingQuote = false;
            m_state = CsvState::InField;
            ++at;
            if (at == end) break;
            cls = m_class[static_cast<unsigned char>(*at)];
            continue;
          }
          if ((cls & (kFieldDelimiter | kLine)) == 0) {
            step = true;
            break;
          }
          // The end of an unquoted field (its row is open).
          const bool rowEnds = (cls & kFieldDelimiter) == 0;
          m_state = rowEnds ? CsvState::AfterLineEnd : CsvState::AfterSeparator;
          sync();
          EndUnquotedField();
          if (rowEnds) EndRow();
          ++at;
          if (at == end) break;
          cls = m_class[static_cast<unsigned char>(*at)];
          if (cls != 0) break;
          sync();
          StartPlainField();
        }
        if (step) break;
        continue;
      }
      case CsvState::Start:
      case CsvState::AfterLineEnd:
      case CsvState::BlanksBeforeField:
      case CsvState::AfterSeparator:
      case CsvState::ContinuedLine:
        if (cls == 0) {
          sync();
          StartPlainField();
          continue;
        }
        if (cls == kQuote && m_length == 0 && !m_quoted) {
          // The opening quote of a field.
          sync();
          if (!m_rowOpen) BeginRow();
          m_quoted = true;
          m_quoteChar = *at;
          m_state = CsvState::InField;
        } else if (cls == kLine && !m_rowOpen) {
          // The LF of CR LF, or an empty line.
          m_state = CsvState::AfterLineEnd;
        } else {
          break;
        }
        ++at;
        continue;
      case CsvState::AfterQuote:
        if (*at != m_quoteChar && (cls & (kFieldDelimiter | kLine)) != 0 && (cls & kBlank) == 0) {
          // The end of a quoted field.
          const bool rowEnds = (cls & kFieldDelimiter) == 0;
          m_state = rowEnds ? CsvState::AfterLineEnd : CsvState::AfterSeparator;
          sync();
          EndField();
          if (rowEnds) EndRow();
          ++at;
          continue;
        }
        break;
      default:
        break;
    }
    sync();
    Step(*at);
    ++at;
  }
  sync();
}

void CsvParserImpl::Step(char ch) {
  switch (m_state) {
    case CsvState::Start:
    case CsvState::AfterLineEnd:
    case CsvState::BlanksBeforeField:
    case CsvState::AfterSeparator:
    case CsvState::ContinuedLine:
      BeforeFieldStep(ch);
      break;
    case CsvState::BlanksAfterField:
      AfterFieldStep(ch);
      break;
    case CsvState::InField:
      if (m_quoted) {
        FieldCharStep(ch);
      } else {
        OnInLineChar(ch, true);
      }
      break;
    case CsvState::AfterQuote:
      if (ch == m_quoteChar) {
        // A doubled quote: the one already stored stays as a literal quote.
        if (!m_closingQuoteStored && !m_truncated) {
          m_truncated = true;
          ReportFieldTooLong();
        }
        m_closingQuote = false;
        m_state = CsvState::InField;
      } else {
        AfterFieldStep(ch);
      }
      break;
    case CsvState::AfterEscape:
      AppendByte(ch);
      m_closingQuote = false;
      m_state = CsvState::InField;
      break;
    case CsvState::AfterContinuation:
      if (Is(ch, kLine)) {
        m_state = CsvState::ContinuedLine;
      } else if (!Is(ch, kBlank)) {
        ReportUnexpectedAfterContinuation(ch);
      }
      break;
  }
}

void CsvParserImpl::BeforeFieldStep(char ch) {
  if (m_params.TrimWhitespaces && Is(ch, kBlank)) {
    m_state = CsvState::BlanksBeforeField;
  } else {
    OnInLineChar(ch, true);
  }
}

void CsvParserImpl::AfterFieldStep(char ch) {
  if (m_params.TrimWhitespaces && Is(ch, kBlank)) {
    m_state = CsvState::BlanksAfterField;
  } else {
    OnInLineChar(ch, false);
  }
}

void CsvParserImpl::OnInLineChar(char ch, bool fieldCharAllowed) {
  if (Is(ch, kFieldDelimiter)) {
    if (!m_rowOpen) BeginRow();
    m_state = CsvState::AfterSeparator;
    EndField();
  } else if (Is(ch, kLine)) {
    m_state = CsvState::AfterLineEnd;
    if (m_rowOpen) {
      EndField();
      EndRow();
    }
  } else if (Is(ch, kContinuation)) {
    m_state = CsvState::AfterContinuation;
  } else if (fieldCharAllowed) {
    if (!m_rowOpen) BeginRow();
    FieldCharStep(ch);
  } else {
    ReportUnexpectedAtFieldEnd();
  }
}

void CsvParserImpl::FieldCharStep(char ch) {
  if (m_length == 0 && !m_quoted && Is(ch, kQuote)) {
    m_quoted = true;
    m_quoteChar = ch;
    m_state = CsvState::InField;
  } else if (Is(ch, kEscape)) {
    m_state = CsvState::AfterEscape;
  } else if (m_quoted && ch == m_quoteChar) {
    // Closing, or the first of a doubled pair: only the pair's quote is text,
    // so a field that fits ends without a report even when the buffer is full.
    m_closingQuote = true;
    m_closingQuoteStored = m_length < m_maxField && AppendByte(ch);
    m_state = CsvState::AfterQuote;
  } else {
    // An unquoted field has no quote character (a NUL byte is ordinary text).
    AppendByte(ch);
    m_closingQuote = false;
    m_state = CsvState::InField;
  }
}

void CsvParserImpl::BeginRow() {
  ++m_status.Line;
  m_status.Column = 1;
  m_rowOpen = true;
  m_owner.OnStartRow();
}

void CsvParserImpl::EndRow() {
  // Closed first, so that a throwing callback leaves no half-open row behind.
  m_rowOpen = false;
  m_owner.OnEndRow();
}

void CsvParserImpl::EndField() {
  uint32_t length = m_length;
  if (m_quoted) {
    // Only a quote that was read as a quote closes the field: an escaped or
    // doubled one at the end is text.
    if (m_closingQuote) {
      if (m_closingQuoteStored) --length;
    } else {
      ReportNotTerminated();
    }
  } else if (m_params.TrimWhitespaces) {
    while (length > 0 && Is(m_buffer[length - 1], kBlank)) --length;
  }
  Reserve(length + 1);
  m_buffer[length] = '\0';
  const bool quoted = m_quoted;
  m_length = 0;
  m_quoted = false;
  m_closingQuote = false;
  m_closingQuoteStored = false;
  m_truncated = false;
  m_quoteChar = '\0';
  try {
    m_owner.OnField(m_buffer, length, quoted);
  } catch (...) {
    InvalidField(length);
  }
}

void CsvParserImpl::InvalidField(uint32_t length) {
  // The failure was logged where it was thrown; the field is skipped.
  m_length = length;
  ReportInvalidField();
  m_length = 0;
}

bool CsvParserImpl::Append(const char* data, uint32_t count) {
  bool all = true;
  if (count > m_maxField - m_length) {
    count = m_maxField - m_length;
    all = false;
    if (!m_truncated) {
      m_truncated = true;
      ReportFieldTooLong();
    }
  }
  if (count == 0) return all;
  Reserve(m_length + count);
  std::memcpy(m_buffer + m_length, data, count);
  m_length += count;
  return all;
}

void CsvParserImpl::Reserve(uint32_t needed) {
  if (needed <= m_capacity) return;
  uint64_t capacity = std::max<uint64_t>({needed, 16, uint64_t{m_capacity} * 2});
  capacity = std::min<uint64_t>(capacity, std::numeric_limits<uint32_t>::max());
  void* grown = QZMemoryFuncRealloc(m_buffer, capacity);
  if (grown == nullptr) QZMemoryObject::ReportAllocationError(capacity - m_capacity);
  m_buffer = static_cast<char*>(grown);
  m_capacity = static_cast<uint32_t>(capacity);
}

void CsvParserImpl::Flush() {
  switch (m_state) {
    case CsvState::Start:
    case CsvState::AfterLineEnd:
      return;
    case CsvState::BlanksBeforeField:
    case CsvState::BlanksAfterField:
      if (!m_rowOpen) return;
      break;
    case CsvState::InField:
    case CsvState::AfterQuote:
    case CsvState::AfterSeparator:
      break;
    case CsvState::AfterEscape:
      ReportEndAfterEscape();
      break;
    case CsvState::AfterContinuation:
    case CsvState::ContinuedLine:
      ReportEndAfterContinuation();
      // A caret on an empty line still makes a row: start it, so every
      // OnEndRow has its OnStartRow.
      if (!m_rowOpen) BeginRow();
      break;
  }
  EndField();
  EndRow();
}

void CsvParserImpl::Reset(const CsvParser::Status& status) {
  m_state = CsvState::Start;
  m_rowOpen = false;
  m_length = 0;
  m_quoted = false;
  m_closingQuote = false;
  m_closingQuoteStored = false;
  m_truncated = false;
  m_quoteChar = '\0';
  m_status = status;
}

bool CsvParserImpl::CanReport() {
  if (m_params.MaxReportedErrors == 0) {
    ++m_reportsWritten;
    return true;
  }
  if (m_errorCount >= m_params.MaxReportedErrors) return false;
  ++m_errorCount;
  if (m_errorCount < m_params.MaxReportedErrors) {
    ++m_reportsWritten;
    return true;
  }
  QZ_LOG(&m_owner, "CSV parser errors were reported {count} times and will be suppressed", Warning) {
    log["count"] = m_errorCount;
  }
  return false;
}

void CsvParserImpl::FillPosition(LogAction_Log& log) const {
  log["file_name"] = m_params.Source;
  log["file_offset"] = m_status.Offset;
  log["file_line"] = m_status.Line;
  log["file_col"] = m_status.Column;
}

void CsvParserImpl::ReportUnexpectedAfterContinuation(char ch) {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "Unexpected character {ch} after line continuation in '{file_name}' at offset {file_offset} on line "
         "{file_line}, col {file_col}",
         Warning) {
    log["ch"] = ch;
    FillPosition(log);
  }
}

void CsvParserImpl::ReportUnexpectedAtFieldEnd() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "Unexpected characters at the end of field '{field}'in '{file_name}' at offset {file_offset} on line "
         "{file_line}, col {file_col}",
         Warning) {
    log["field"] = FieldText();
    FillPosition(log);
  }
}

void CsvParserImpl::ReportNotTerminated() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "Quoted field '{field}' is not properly terminated in '{file_name}' at offset {file_offset} on line "
         "{file_line}, col {file_col}",
         Warning) {
    log["field"] = FieldText();
    FillPosition(log);
  }
}

void CsvParserImpl::ReportInvalidField() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "Invalid field value '{field}' in '{file_name}' at offset {file_offset} on line {file_line}, col {file_col}",
         Warning) {
    log["field"] = FieldText();
    FillPosition(log);
  }
}

void CsvParserImpl::ReportFieldTooLong() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "Field longer than {max_length} bytes is cut in '{file_name}' at offset {file_offset} on line {file_line}, "
         "col {file_col}",
         Warning) {
    log["max_length"] = m_maxField;
    FillPosition(log);
  }
}

void CsvParserImpl::ReportEndAfterEscape() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "End of parsing after escape character in '{file_name}' at offset {file_offset} on line {file_line}, col "
         "{file_col}",
         Warning) {
    FillPosition(log);
  }
}

void CsvParserImpl::ReportEndAfterContinuation() {
  if (!CanReport()) return;
  QZ_LOG(&m_owner,
         "End of parsing after line continuation in '{file_name}' at offset {file_offset} on line {file_line}, col "
         "{file_col}",
         Warning) {
    FillPosition(log);
  }
}

// ---------------------------------------------------------------- CsvParser

CsvParser::CsvParser(const Parameters& params) : m_impl(new CsvParserImpl(*this, params)) {}

CsvParser::~CsvParser() { delete m_impl; }

void CsvParser::ParseFile(const std::string& name) {
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const std::string reason = GetSystemErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_OPEN_FILE, Error) {
      log["Filename"] = name;
      log["Reason"] = reason;
    }
  }
  static constexpr std::streamsize kChunk = 65536;
  std::vector<char> chunk(kChunk);
  while (in.good()) {
    in.read(chunk.data(), kChunk);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    m_impl->Parse(chunk.data(), static_cast<unsigned int>(got));
  }
  if (in.bad()) {
    // A folder opens but cannot be read; so can a failing disk.
    const std::string reason = GetSystemErrorText();
    QZ_LOG_THROW(this, QZ_GENERIC_CANT_READ_FILE, Error) {
      log["Filename"] = name;
      log["Reason"] = reason;
    }
  }
  m_impl->Flush();
}

void CsvParser::ParseString(const char* text) {
  ParseChunk(text);
  FlushParser();
}

void CsvParser::ParseChunk(const char* text) {
  if (text == nullptr) return;
  m_impl->Parse(text, static_cast<unsigned int>(std::strlen(text)));
}

void CsvParser::ParseChunk(const char* data, const unsigned int& length) { m_impl->Parse(data, length); }

void CsvParser::FlushParser() { m_impl->Flush(); }

void CsvParser::Reset(const Status& status) { m_impl->Reset(status); }

const CsvParser::Status& CsvParser::GetStatus() const { return m_impl->GetStatus(); }

const CsvParser::Parameters& CsvParser::GetParams() const { return m_impl->Params(); }

bool CsvParser::CanReportCsvError() { return m_impl->CanReport(); }

uint64_t CsvParser::GetCsvReportCount() const { return m_impl->ReportsWritten(); }

// ---------------------------------------------------------------- collectors

CsvParser_Rows::CsvParser_Rows(const Parameters& params) : CsvParser(params) {}

CsvParser_Rows::~CsvParser_Rows() = default;

void CsvParser_Rows::Reset(const Status& status) {
  m_rows.Clear();
  m_current.Clear();
  CsvParser::Reset(status);
}

void CsvParser_Rows::OnStartRow() {}

void CsvParser_Rows::OnField(const char* data, unsigned int length, bool) {
  // The whole value, NUL bytes included, so that written text reads back.
  m_current.PushBack(std::string(data, length));
}

void CsvParser_Rows::OnEndRow() {
  m_rows.emplace_back();
  m_rows.back().swap(m_current);
}

CsvParser_RowsWithTitle::CsvParser_RowsWithTitle(const Parameters& params) : CsvParser_Rows(params) {}

CsvParser_RowsWithTitle::~CsvParser_RowsWithTitle() = default;

void CsvParser_RowsWithTitle::Reset(const Status& status) {
  m_hasTitleRow = false;
  m_titles.clear();
  CsvParser_Rows::Reset(status);
}

void CsvParser_RowsWithTitle::OnEndRow() {
  if (m_hasTitleRow) {
    CsvParser_Rows::OnEndRow();
    return;
  }
  // The title row goes through the collector and is taken back out, so the
  // current row is emptied the same way as for every other row.
  CsvParser_Rows::OnEndRow();
  Rows& rows = GetRows();
  const Row& titles = rows.back();
  for (uint32_t column = 0; column < titles.size(); ++column) m_titles[titles[column]] = column;
  rows.pop_back();
  m_hasTitleRow = true;
}

const std::string& CsvParser_RowsWithTitle::GetFieldByName(const std::string& name, const Row& row,
                                                           const std::string& defaultValue) const {
  if (!m_hasTitleRow) return defaultValue;
  auto title = m_titles.find(name);
  if (title == m_titles.end() || title->second >= row.size()) return defaultValue;
  return row[title->second];
}

const std::string& CsvParser_RowsWithTitle::GetFieldByName(const std::string& name,
                                                           const std::string& defaultValue) const {
  if (GetRows().empty()) return defaultValue;
  return GetFieldByName(name, GetRows().front(), defaultValue);
}

// ---------------------------------------------------------------- sinks

CsvWriter::~CsvWriter() = default;

void CsvWriter_String::Output(const char* data, unsigned int length) {
  if (length != 0) m_target.append(data, length);
}

void CsvWriter_ostream::Output(const char* data, unsigned int length) {
  m_target.write(data, length);
  if (m_target.bad() || m_target.fail()) {
    QZ_LOG_THROW(this, "I/O error", Error) {}
  }
}

void CsvWriter_ostream::Flush() { m_target.flush(); }

unsigned int CsvWriter_ostream::GetCurrentSize() {
  const std::streampos position = m_target.tellp();
  return position < 0 ? 0 : static_cast<unsigned int>(position);
}

CsvWriter_File::CsvWriter_File(const char* fileName) : m_name(fileName ? fileName : "") {
  if (!m_name.empty() && m_name[0] == '+') {
    m_file.open(m_name.substr(1), std::ios::out | std::ios::app | std::ios::binary);
    if (m_file.is_open()) m_file.seekp(0, std::ios::end);
  } else if (!m_name.empty()) {
    m_file.open(m_name, std::ios::out | std::ios::trunc | std::ios::binary);
  }
  if (!m_file.is_open()) {
    QZ_LOG_THROW(this, "Could not open file", Error) { log["filename"] = m_name; }
  }
}

CsvWriter_File::~CsvWriter_File() = default;

void CsvWriter_File::Output(const char* data, unsigned int length) {
  if (length == 0) return;
  m_file.write(data, length);
  if (m_file.bad() || m_file.fail()) {
    QZ_LOG_THROW(this, "Error writing file", Error) { log["filename"] = m_name; }
  }
}

void CsvWriter_File::Flush() {
  m_file.flush();
  if (m_file.bad() || m_file.fail()) {
    QZ_LOG_THROW(this, "Error writing file", Error) { log["filename"] = m_name; }
  }
}

unsigned int CsvWriter_File::GetCurrentSize() {
  const std::streampos position = m_file.tellp();
  return position < 0 ? 0 : static_cast<unsigned int>(position);
}

// ---------------------------------------------------------------- the writer

CsvWriterContext::CsvWriterContext() = default;

CsvWriterContext::CsvWriterContext(const CsvWriterParameters& params) : m_params(params) {}

CsvWriterContext::CsvWriterContext(std::string& target, const CsvWriterParameters& params) : m_params(params) {
  Open(target);
}

CsvWriterContext::CsvWriterContext(std::ostream& target, const CsvWriterParameters& params) : m_params(params) {
  Open(target);
}

CsvWriterContext::CsvWriterContext(const char* fileName, const CsvWriterParameters& params) : m_params(params) {
  Open(fileName);
}

CsvWriterContext::CsvWriterContext(CsvWriter* writer, const CsvWriterParameters& params) : m_params(params) {
  Open(writer);
}

CsvWriterContext::CsvWriterContext(const CsvWriterContext& other)
    : m_writer(other.m_writer),
      m_ownsWriter(false),
      m_rowCount(other.m_rowCount),
      m_fieldCount(other.m_fieldCount),
      m_expectedFieldCount(other.m_expectedFieldCount),
      m_fileName(other.m_fileName),
      m_params(other.m_params) {}

CsvWriterContext& CsvWriterContext::operator=(const CsvWriterContext& other) {
  if (this == &other) return *this;
  if (m_writer != other.m_writer) {
    LetWriterGo();
    m_writer = other.m_writer;
    m_ownsWriter = false;
  }
  m_rowCount = other.m_rowCount;
  m_fieldCount = other.m_fieldCount;
  m_expectedFieldCount = other.m_expectedFieldCount;
  m_fileName = other.m_fileName;
  m_params = other.m_params;
  return *this;
}

CsvWriterContext::~CsvWriterContext() {
  try {
    LetWriterGo();
  } catch (...) {
    // Logged where it was thrown; a destructor cannot pass it on.
  }
}

void CsvWriterContext::LetWriterGo() {
  CsvWriter* writer = m_writer;
  const bool owns = m_ownsWriter;
  m_writer = nullptr;
  m_ownsWriter = false;
  m_rowCount = 0;
  if (writer == nullptr) return;
  try {
    writer->Flush();
  } catch (...) {
    if (owns) delete writer;
    throw;
  }
  if (owns) delete writer;
}

void CsvWriterContext::Adopt(CsvWriter* writer, bool owns) {
  m_writer = writer;
  m_ownsWriter = owns && writer != nullptr;
}

void CsvWriterContext::Open(std::string& target) {
  LetWriterGo();
  Adopt(new CsvWriter_String(target), true);
}

void CsvWriterContext::Open(std::ostream& target) {
  LetWriterGo();
  Adopt(new CsvWriter_ostream(target), true);
}

void CsvWriterContext::Open(const char* fileName) {
  LetWriterGo();
  Adopt(new CsvWriter_File(fileName), true);
}

void CsvWriterContext::Open(CsvWriter* writer) {
  LetWriterGo();
  Adopt(writer, false);
}

void CsvWriterContext::Close() { LetWriterGo(); }

void CsvWriterContext::Flush() {
  if (m_writer != nullptr) m_writer->Flush();
}

unsigned int CsvWriterContext::GetCurrentSize() { return m_writer != nullptr ? m_writer->GetCurrentSize() : 0; }

void CsvWriterContext::CheckOpen() const {
  if (m_writer == nullptr) {
    QZ_LOG_THROW(this, "The CSV writer context is not open", Error) {}
  }
}

void CsvWriterContext::StartRow() {
  CheckOpen();
  ++m_rowCount;
  m_fieldCount = 0;
}

namespace {

// Whether the reader with its default parameters would change the value
// written bare: separators, quotes, escapes, continuations, blanks it trims
// and bytes a line or a log would mangle; also the message reader's default
// null marker, which it reads as null only when bare.
bool NeedsQuotes(const std::string& value) {
  if (value.empty() || value == "NULL") return true;
  if (value.front() == ' ' || value.back() == ' ' || value.front() == '\'') return true;
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || c == '"' || c == ',' || c == '\\' || c == '^') return true;
  }
  return false;
}

}  // namespace

void CsvWriterContext::AddField(const std::string& value, bool isNull) {
  CheckOpen();
  if (++m_fieldCount > 1) m_writer->Output(",", 1);
  if (isNull) return;
  if (!NeedsQuotes(value)) {
    m_writer->Output(value.data(), static_cast<unsigned int>(value.size()));
    return;
  }
  std::string quoted;
  quoted.reserve(value.size() + value.size() / 8 + 2);
  quoted.push_back('"');
  for (const char c : value) {
    if (c == '"') {
      quoted.push_back('"');
    } else if (c == '\\') {
      quoted.push_back('\\');
    }
    quoted.push_back(c);
  }
  quoted.push_back('"');
  m_writer->Output(quoted.data(), static_cast<unsigned int>(quoted.size()));
}

void CsvWriterContext::EndRow(const std::string& fileName) {
  CheckOpen();
  if (m_rowCount == 1) {
    m_expectedFieldCount = m_fieldCount;
  } else if (m_fieldCount != m_expectedFieldCount) {
    QZ_LOG(this, "Invalid number of fields", Error) {
      log["Fields in row"] = m_fieldCount;
      log["Expected field count"] = m_expectedFieldCount;
      log["Actual field count"] = m_fieldCount;
      log["Row #"] = m_rowCount;
      log["filename"] = fileName;
    }
  }
  m_writer->Output("\r\n", 2);
}

}  // namespace qz
