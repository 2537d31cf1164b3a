#include "qz_system/qz_msg_parser_csv.h"

#include <prtime.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "qz_system/cpx_tuple_descriptor_fields.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_string.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_time.h"

namespace qz {

namespace {

// Reads an escaped character set into `target` when the parameter is present.
bool ReadCharSet(const std::map<std::string, std::string>& params, const std::string& name, StringWithLength& target) {
  std::string text;
  if (!ParamReader::ReadParam(params, name, text)) return false;
  target = ParseStringWithSlashes(text.c_str());
  return true;
}

MessageStreamParser::Status ToStreamStatus(const CsvParser::Status& status) {
  MessageStreamParser::Status result;
  result.m_offset = status.Offset;
  result.m_line = status.Line;
  result.m_column = status.Column;
  return result;
}

}  // namespace

// ---- Parameters

CsvParser_Messages::Parameters::Parameters() { LineContinuationChars = ""; }

CsvParser_Messages::Parameters::Parameters(const Parameters&) = default;
CsvParser_Messages::Parameters& CsvParser_Messages::Parameters::operator=(const Parameters&) = default;
CsvParser_Messages::Parameters::~Parameters() = default;

void CsvParser_Messages::Parameters::Read(const std::map<std::string, std::string>& params) {
  ParamReader::ReadParam(params, "Parser_Source", Source);
  if (!ParamReader::ReadParam(params, "TitleRow", HaveTitleRow)) {
    ParamReader::ReadParam(params, "HaveTitleRow", HaveTitleRow);
  }
  if (!ParamReader::ReadParam(params, "TimestampColumn", HaveTimestampColumn)) {
    ParamReader::ReadParam(params, "HaveTimestampColumn", HaveTimestampColumn);
  }
  ParamReader::ReadParam(params, "TimestampColumnFormat", TimestampColumnFormat);
  ParamReader::ReadParam(params, "NullColumnValue", NullColumnValue);
  if (ReadCharSet(params, "LineDelimeterChars", LineDelimeterChars)) {
    // A line feed alone would leave the CR of CR LF files in the last cell.
    const std::string set(LineDelimeterChars.c_str() ? LineDelimeterChars.c_str() : "", LineDelimeterChars.length());
    if (set.find('\n') != std::string::npos && set.find('\r') == std::string::npos) LineDelimeterChars = set + "\r";
  }
  ReadCharSet(params, "LineContinuationChars", LineContinuationChars);
  ReadCharSet(params, "FieldDelimeterChars", FieldDelimeterChars);
  ReadCharSet(params, "QuoteChars", QuoteChars);
  ReadCharSet(params, "EscapeChars", EscapeChars);
  ReadCharSet(params, "WhitespaceChars", WhitespaceChars);
  ParamReader::ReadParam(params, "TrimWhitespaces", TrimWhitespaces);
}

// ---- CsvParser_Messages

CsvParser::Parameters CsvParser_Messages::ReaderParams(const Parameters& params) {
  CsvParser::Parameters reader = params;
  // One byte more than the longest cell accepted: a longer cell shows up as
  // too long instead of arriving cut.
  const unsigned int maximum = Message::GetMaxMessageSize();
  const uint32_t limit = maximum != 0 ? maximum : CsvParser::Parameters::kDefaultMaxFieldLength;
  reader.MaxFieldLength = limit < std::numeric_limits<uint32_t>::max() ? limit + 1 : limit;
  return reader;
}

CsvParser_Messages::CsvParser_Messages(PtrView<const CpxTupleDescriptor> descriptor, const Parameters& params)
    : CsvParser(ReaderParams(params)),
      m_params(params),
      m_descriptor(descriptor),
      m_field_limit(Message::GetMaxMessageSize() != 0 ? Message::GetMaxMessageSize()
                                                      : CsvParser::Parameters::kDefaultMaxFieldLength),
      m_row_limit(Message::GetMaxMessageSize()) {
  if (!m_descriptor) {
    QZ_LOG_THROW(this, "Tuple descriptor is not specified", Error) {}
  }
}

CsvParser_Messages::~CsvParser_Messages() = default;

void CsvParser_Messages::Reset(const Status& status) {
  ReportUnreportedDrops();
  CsvParser::Reset(status);
  m_tuple = Ptr<CpxTuple_Writable>();
  m_in_title = false;
  m_column = 0;
  m_problem = RowProblem::None;
  m_row_bytes = 0;
  if (status.Offset == 0) {
    m_map.clear();
    m_map_ready = false;
  }
}

void CsvParser_Messages::AddTupleFieldMap(unsigned int column, unsigned int field) {
  PtrView<CpxTupleField> object = m_descriptor->GetTupleFieldObject(field);
  if (!object) {
    QZ_LOG(this, "Tuple field '{tuple_field_pos}' is NULL in the provided tuple descriptor.", Error) {
      log["tuple_field_pos"] = field;
    }
    return;
  }
  if (m_map.size() <= column) m_map.resize(column + 1);
  FieldMapEntry& entry = m_map[column];
  entry.m_mapped = true;
  entry.m_field = Ptr<CpxTupleField>(object);
  entry.m_index = field;
  // Beside the timestamps, only the classes whose text reading ReadNumber
  // repeats.
  const std::type_info& type = typeid(*object.Get());
  entry.m_reader = object->GetTypeCode() == QZ_TYPE_TIME     ? CellReader::Time
                   : type == typeid(CpxTupleField_Integer) ? CellReader::Integer
                   : type == typeid(CpxTupleField_Long)    ? CellReader::Long
                   : type == typeid(CpxTupleField_Float)   ? CellReader::Float
                                                           : CellReader::Field;
}

void CsvParser_Messages::MapWithoutTitle() {
  const unsigned int offset = m_params.HaveTimestampColumn ? 1 : 0;
  const unsigned int n = m_descriptor->GetFieldsNumber();
  m_map.assign(n + offset, FieldMapEntry());
  for (unsigned int i = 0; i < n; ++i) AddTupleFieldMap(i + offset, i);
  m_map_ready = true;
}

void CsvParser_Messages::AddTupleFieldName(const char* name, unsigned int column) {
  if (column == 0 && m_params.HaveTimestampColumn) return;
  if (m_map.size() <= column) m_map.resize(column + 1);
  const unsigned int n = m_descriptor->GetFieldsNumber();
  for (unsigned int i = 0; i < n; ++i) {
    if (CaseInsensitiveCompare(name, m_descriptor->GetFieldNameByPos(i)) == 0) {
      AddTupleFieldMap(column, i);
      return;
    }
  }
  const Status& status = GetStatus();
  QZ_LOG(this,
         "In CSV Title Row, field '{field_name}' does not match any schema\nfield while reading file "
         "'{file_name}'\nin '{file_name}' at offset {file_offset} on line {file_line}, col {file_col}",
         Warning) {
    log["field_name"] = name;
    log["file_name"] = m_params.Source;
    log["file_offset"] = status.Offset;
    log["file_line"] = status.Line;
    log["file_col"] = status.Column;
  }
}

int64_t CsvParser_Messages::GetTimestampValue(const char* text, unsigned int length) {
  int64_t value = 0;
  bool read = false;
  try {
    read = TimeFromString(text, length, m_params.TimestampColumnFormat.c_str(),
                          static_cast<unsigned int>(m_params.TimestampColumnFormat.size()), PR_LocalTimeParameters,
                          value, nullptr, 0);
  } catch (const ExceptionType&) {
    read = false;  // a zone the text names but the zone map lacks
  }
  if (read) return value;
  if (CanReportCsvError()) {
    const Status& status = GetStatus();
    QZ_LOG_THROW(this,
                 "Incorrect timestamp specification '{Timestamp}' for format '{Format}' in '{file_name}' at offset "
                 "{file_offset} on line {file_line}, col {file_col}",
                 Error) {
      log["Timestamp"] = std::string(text, length);
      log["Format"] = m_params.TimestampColumnFormat;
      log["file_name"] = m_params.Source;
      log["file_offset"] = status.Offset;
      log["file_line"] = status.Line;
      log["file_col"] = status.Column;
    }
  }
  throw ExceptionType("Cannot parse. Bad Timestamp");
}

namespace {

// Adds the leading digits of the `length` bytes at `text` to `total` (each
// digit: sum * 10 + digit, wrapping past 19 digits); returns how many there
// were. Eight at a time while eight bytes remain, which is where the long
// texts of times and floats spend their bytes.
unsigned int SumLeadingDigits(const char* text, unsigned int length, uint64_t& total) {
  uint64_t sum = total;  // a local: the text's bytes could otherwise alias it
  unsigned int at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    constexpr uint64_t kZeros = 0x3030303030303030u;
    for (; length - at >= 8; at += 8) {
      uint64_t word;
      std::memcpy(&word, text + at, 8);
      // Each byte 0x30..0x39: its high half 3, also after adding 6.
      if ((word & kHigh) != kZeros || ((word + 0x0606060606060606u) & kHigh) != kZeros) break;
      // The first byte is the lowest: pairs, then fours, then all eight.
      word -= kZeros;
      word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
      word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
      word = (word * 10000 + (word >> 32)) & 0xFFFFFFFFu;
      sum = sum * 100000000u + word;
    }
  }
  for (; at < length; ++at) {
    const unsigned int digit = static_cast<unsigned int>(static_cast<unsigned char>(text[at])) - '0';
    if (digit > 9) break;
    sum = sum * 10 + digit;
  }
  total = sum;
  return at;
}

// An optional "-" and 1 to `maxDigits` (at most 18) digits, nothing else: the
// value every reader of integers gives such a text, which cannot overflow.
// False, `value` untouched, for any other text.
bool ReadPlainDecimal(const char* text, unsigned int length, unsigned int maxDigits, int64_t& value) {
  const unsigned int first = length != 0 && text[0] == '-' ? 1 : 0;
  if (length == first || length - first > maxDigits) return false;
  uint64_t sum = 0;
  if (SumLeadingDigits(text + first, length - first, sum) != length - first) return false;
  value = first != 0 ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
  return true;
}

// The powers of ten that are exact doubles.
constexpr std::array<double, 23> kExactPowers = [] {
  std::array<double, 23> powers{};
  double power = 1;
  for (double& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// An optional "-", digits with at most one point among or after them (1 to 19
// digits in all, worth at most 2^53, at most 22 after the point), nothing
// else: the double the float reader gives such a text, by the same single
// rounded division. False, `value` untouched, for any other text.
bool ReadPlainFloat(const char* text, unsigned int length, double& value) {
  const unsigned int first = length != 0 && text[0] == '-' ? 1 : 0;
  uint64_t mantissa = 0;
  const unsigned int whole = SumLeadingDigits(text + first, length - first, mantissa);
  unsigned int at = first + whole;
  unsigned int fraction = 0;
  if (at < length && text[at] == '.') {
    fraction = SumLeadingDigits(text + at + 1, length - at - 1, mantissa);
    at += 1 + fraction;
  }
  const unsigned int count = whole + fraction;
  if (at != length || count == 0 || count > 19 || fraction > 22 || mantissa > (uint64_t{1} << 53)) return false;
  const double magnitude = static_cast<double>(mantissa) / kExactPowers[fraction];
  value = first != 0 ? -magnitude : magnitude;
  return true;
}

template <class T>
void StoreNumber(CpxTuple_Writable& tuple, unsigned int i, T value) {
  std::memcpy(tuple.CpxTuple_Writable::AllocateFieldValue(i, sizeof value), &value, sizeof value);
}

}  // namespace

int64_t CsvParser_Messages::ReadCellTime(const char* text, unsigned int length) {
  // A count of plain digits read where it lies; everything else (blanks, a
  // "+", an "L", a mask), failures included, as GetTimestampValue reads and
  // reports it.
  int64_t value = 0;
  if (m_params.TimestampColumnFormat.empty() && ReadPlainDecimal(text, length, 18, value)) return value;
  return GetTimestampValue(text, length);
}

bool CsvParser_Messages::ReadNumber(const FieldMapEntry& entry, const char* text, unsigned int length) {
  // Any other text (an empty one too) is left to the field's own reader.
  CpxTuple_Writable& tuple = *m_tuple;
  switch (entry.m_reader) {
    case CellReader::Integer: {
      int64_t plain = 0;
      if (!ReadPlainDecimal(text, length, 9, plain)) return false;
      StoreNumber<int32_t>(tuple, entry.m_index, static_cast<int32_t>(plain));
      return true;
    }
    case CellReader::Long: {
      int64_t plain = 0;
      if (!ReadPlainDecimal(text, length, 18, plain)) return false;
      StoreNumber<int64_t>(tuple, entry.m_index, plain);
      return true;
    }
    case CellReader::Float: {
      double value = 0;
      if (!ReadPlainFloat(text, length, value)) return false;
      StoreNumber<double>(tuple, entry.m_index, value);
      return true;
    }
    case CellReader::Time:
    case CellReader::Field:
      break;
  }
  return false;
}

void CsvParser_Messages::OnStartRow() {
  m_row_reports = GetCsvReportCount();
  m_tuple = Ptr<CpxTuple_Writable>();
  m_column = 0;
  m_problem = RowProblem::None;
  m_row_bytes = 0;
  if (!m_map_ready && m_params.HaveTitleRow) {
    m_in_title = true;
    return;
  }
  m_in_title = false;
  if (!m_map_ready) MapWithoutTitle();
  // Without a timestamp column a row is stamped with the time it is read.
  const int64_t timestamp = m_params.HaveTimestampColumn ? 0 : QZ_NowCached();
  m_tuple = m_recycler.Take(PtrView<const ControlMessage>(m_descriptor.Get()), timestamp, m_estimator.GetEstimate());
}

void CsvParser_Messages::OnField(const char* data, unsigned int length, bool quoted) {
  const unsigned int column = m_column++;
  if (m_problem == RowProblem::TooLong) return;
  m_row_bytes += length;
  if (length > m_field_limit || (m_row_limit != 0 && m_row_bytes > m_row_limit)) {
    m_problem = RowProblem::TooLong;
    m_tuple = Ptr<CpxTuple_Writable>();
    return;
  }
  if (m_in_title) {
    AddTupleFieldName(data, column);
    return;
  }
  if (!m_tuple) return;  // the row already failed

  try {
    if (column == 0 && m_params.HaveTimestampColumn) {
      m_tuple->Message::SetTimestamp(ReadCellTime(data, length));
      return;
    }
    if (column >= m_map.size() || !m_map[column].m_mapped) return;
    const FieldMapEntry& entry = m_map[column];
    if (!quoted) {
      const std::string& null = m_params.NullColumnValue;
      if (length == 0 || (!null.empty() && length == null.size() && std::memcmp(data, null.data(), length) == 0)) {
        m_tuple->ClearFieldValue(entry.m_index);
        return;
      }
    }
    if (entry.m_reader == CellReader::Time) {
      CpxTupleField_Time::SetValue(PtrView<CpxTuple>(m_tuple.Get()), entry.m_index, ReadCellTime(data, length));
    } else if (entry.m_reader == CellReader::Field || !ReadNumber(entry, data, length)) {
      // Also what the number readers refused: the field reads it again and
      // reports it as it always does.
      entry.m_field->SetStringValue(data, PtrView<CpxTuple>(m_tuple.Get()), entry.m_index);
    }
  } catch (...) {
    // No tuple with a value missing: the row is dropped. The reader reports
    // the cell with its position.
    m_problem = RowProblem::BadValue;
    m_tuple = Ptr<CpxTuple_Writable>();
    throw;
  }
}

void CsvParser_Messages::ReportTooLong() {
  if (!CanReportCsvError()) return;
  const Status& status = GetStatus();
  QZ_LOG(this,
         "CSV row longer than the maximum message size {maxlength} is dropped in '{file_name}' at offset "
         "{file_offset} on line {file_line}, col {file_col}",
         Error) {
    log["maxlength"] = m_row_limit != 0 ? m_row_limit : m_field_limit;
    log["file_name"] = m_params.Source;
    log["file_offset"] = status.Offset;
    log["file_line"] = status.Line;
    log["file_col"] = status.Column;
  }
}

void CsvParser_Messages::OnEndRow() {
  if (m_problem == RowProblem::TooLong) ReportTooLong();
  if (m_in_title) {
    m_in_title = false;
    const bool any = std::any_of(m_map.begin(), m_map.end(), [](const FieldMapEntry& e) { return e.m_mapped; });
    if (!any) {
      m_map.clear();
      const Status& status = GetStatus();
      QZ_LOG_THROW(this,
                   "No fields in CSV source match that in Message Descriptor in '{file_name}' at offset {file_offset} "
                   "on line {file_line}, col {file_col}",
                   Error) {
        log["file_name"] = m_params.Source;
        log["file_offset"] = status.Offset;
        log["file_line"] = status.Line;
        log["file_col"] = status.Column;
      }
    }
    m_map_ready = true;
    return;
  }

  Ptr<CpxTuple_Writable> tuple = std::move(m_tuple);
  m_tuple = Ptr<CpxTuple_Writable>();
  if (!tuple) {
    // Dropped, and reported while the allowance lasted; counted after that.
    if (GetCsvReportCount() == m_row_reports) ++m_unreported_drops;
    return;
  }

  if (m_column != m_map.size() && CanReportCsvError()) {
    const Status& status = GetStatus();
    QZ_LOG(this,
           "Found {cur_num} fields in CSV source when {exp_num} fields were expected in '{file_name}' at offset "
           "{file_offset} on line {file_line}, col {file_col}",
           Warning) {
      log["cur_num"] = m_column;
      log["exp_num"] = static_cast<unsigned int>(m_map.size());
      log["file_name"] = m_params.Source;
      log["file_offset"] = status.Offset;
      log["file_line"] = status.Line;
      log["file_col"] = status.Column;
    }
  }
  m_estimator.AddValue(tuple->GetAllFieldsBufferSizeQuick());
  if (m_position_list != nullptr) {
    m_position_list->push_back({Ptr<Message>(std::move(tuple)), ToStreamStatus(GetStatus())});
  } else if (m_list != nullptr) {
    m_list->push_back(Ptr<Message>(std::move(tuple)));
  }
}

void CsvParser_Messages::ReportUnreportedDrops() {
  if (m_unreported_drops == 0) return;
  const uint64_t count = m_unreported_drops;
  m_unreported_drops = 0;
  QZ_LOG(this, "{count} more CSV rows were dropped without a report in '{file_name}'", Error) {
    log["count"] = count;
    log["file_name"] = m_params.Source;
  }
}

// ---- MessageStreamParser_CSV

namespace {

// Points the reader at the caller's list for one call.
template <class List>
class OutputScope {
 public:
  OutputScope(CsvParser_Messages& parser, List& list) : m_parser(parser) { m_parser.SetOutput(&list); }
  ~OutputScope() { m_parser.SetOutput(static_cast<MessageList*>(nullptr)); }
  OutputScope(const OutputScope&) = delete;
  OutputScope& operator=(const OutputScope&) = delete;

 private:
  CsvParser_Messages& m_parser;
};

}  // namespace

MessageStreamParser_CSV::MessageStreamParser_CSV() = default;

MessageStreamParser_CSV::~MessageStreamParser_CSV() = default;

void MessageStreamParser_CSV::Open(const std::map<std::string, std::string>& options,
                                   PtrView<const ControlMessage> descriptor, PtrView<NetBufferPool>) {
  CsvParser_Messages::Parameters params;
  params.Read(options);
  if (!descriptor) {
    QZ_LOG_THROW(this, "No message descriptor for '{filename}'", Error) { log["filename"] = params.Source; }
  }
  const auto* tupleDescriptor = dynamic_cast<const CpxTupleDescriptor*>(descriptor.Get());
  if (tupleDescriptor == nullptr) {
    QZ_LOG_THROW(this, "ControlMessage not a message descriptor for '{filename}'", Error) {
      log["filename"] = params.Source;
    }
  }
  m_parser = std::make_unique<CsvParser_Messages>(PtrView<const CpxTupleDescriptor>(tupleDescriptor), params);
}

void MessageStreamParser_CSV::CheckOpen() const {
  if (!m_parser) {
    QZ_LOG_THROW(this, "The CSV message stream parser is not open", Error) {}
  }
}

void MessageStreamParser_CSV::ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                                                      MessageAndPositionList& out) {
  CheckOpen();
  OutputScope<MessageAndPositionList> scope(*m_parser, out);
  m_parser->ParseChunk(reinterpret_cast<const char*>(data), count);
}

void MessageStreamParser_CSV::ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) {
  CheckOpen();
  OutputScope<MessageList> scope(*m_parser, out);
  m_parser->ParseChunk(reinterpret_cast<const char*>(data), count);
}

void MessageStreamParser_CSV::FlushWithPositions(MessageAndPositionList& out) {
  CheckOpen();
  OutputScope<MessageAndPositionList> scope(*m_parser, out);
  m_parser->FlushParser();
  m_parser->ReportUnreportedDrops();
}

void MessageStreamParser_CSV::Flush(MessageList& out) {
  CheckOpen();
  OutputScope<MessageList> scope(*m_parser, out);
  m_parser->FlushParser();
  m_parser->ReportUnreportedDrops();
}

void MessageStreamParser_CSV::Reset(const Status& status) {
  CheckOpen();
  CsvParser::Status position;
  position.Offset = status.m_offset;
  position.Line = status.m_line;
  position.Column = status.m_column;
  m_parser->Reset(position);
}

MessageStreamParser::Status MessageStreamParser_CSV::GetStatus() const {
  return m_parser ? ToStreamStatus(m_parser->GetStatus()) : Status();
}

bool MessageStreamParser_CSV::IsReady() const {
  return m_parser && (!m_parser->GetMessageParams().HaveTitleRow || m_parser->IsMapReady());
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamParser, std::string>), ::qz::MessageStreamParser_CSV,
                         std::string("CSV"))
