#include "qz_system/qz_msg_parser_regex.h"

#include <prtime.h>

#include <algorithm>
#include <boost/regex.hpp>
#include <cstring>
#include <exception>

#include "qz_system/qz_clock.h"
#include "qz_system/qz_csvio.h"
#include "qz_system/qz_exception.h"
#include "qz_system/qz_factory.h"
#include "qz_system/qz_logging.h"
#include "qz_system/qz_time.h"

namespace qz {

namespace {

const char* const kTimestampColumnName = "Timestamp";

std::string Trim(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

struct MessageStreamParser_Regex::Expression {
  boost::regex m_regex;
};

MessageStreamParser_Regex::MessageStreamParser_Regex() = default;

MessageStreamParser_Regex::~MessageStreamParser_Regex() = default;

void MessageStreamParser_Regex::Open(const std::map<std::string, std::string>& options,
                                     PtrView<const ControlMessage> descriptor, PtrView<NetBufferPool> pool) {
  if (m_opened) return;
  m_pool = Ptr<NetBufferPool>(pool);
  ReadParam(options, "Parser_Source", m_source);

  m_regex_text.clear();
  ReadParam(options, "RegEx", m_regex_text);
  try {
    auto expression = std::make_unique<Expression>();
    expression->m_regex.assign(m_regex_text);
    m_expression = std::move(expression);
  } catch (const boost::regex_error& e) {
    const std::string reason = e.what();
    QZ_LOG_THROW(this, "Invalid Regular Expression passed: \"{regex}\", {reason}. Filename {filename}", Error) {
      log["regex"] = m_regex_text;
      log["reason"] = reason;
      log["filename"] = m_source;
    }
  }

  m_fields_text.clear();
  m_columns.clear();
  if (ReadParam(options, "Fields", m_fields_text) && !m_fields_text.empty()) {
    try {
      CsvParser_Rows reader{CsvParser::Parameters()};
      reader.ParseString(m_fields_text.c_str());
      if (!reader.GetRows().empty()) {
        const CsvParser_Rows::Row& row = reader.GetRows().front();
        m_columns.assign(row.begin(), row.end());
      }
    } catch (const ExceptionType& e) {
      const std::string reason = e.what();
      QZ_LOG(this, "Error parsing list of fields \"{fields}\", reason: {reason}. Filename {filename}", Error) {
        log["fields"] = m_fields_text;
        log["reason"] = reason;
        log["filename"] = m_source;
      }
      m_columns.clear();
    }
  }

  m_time_format.clear();
  ReadParam(options, "TimestampColumnFormat", m_time_format);
  ReadParam(options, "IgnoreMismatch", m_ignore_mismatch);
  ReadParam(options, "LogMismatch", m_log_mismatch);

  const auto* tupleDescriptor = dynamic_cast<const CpxTupleDescriptor*>(descriptor.Get());
  if (tupleDescriptor == nullptr) {
    QZ_LOG_THROW(this, "No tuple descriptor passed", Error) {}
  }

  // A column must name a field: filling some other field in its place would
  // put its text where it does not belong.
  std::vector<unsigned int> map;
  bool hasTimestamp = false;
  unsigned int timestampColumn = 0;
  for (unsigned int i = 0; i < m_columns.size(); ++i) {
    unsigned int position = 0;
    if (m_columns[i] == kTimestampColumnName) {
      hasTimestamp = true;
      timestampColumn = i;
    } else if (!tupleDescriptor->FindTupleFieldObjectPos(m_columns[i], position)) {
      QZ_LOG_THROW(this, "Field {field} not found. Fields: {fields}. Filename {filename}", Error) {
        log["field"] = m_columns[i];
        log["fields"] = m_fields_text;
        log["filename"] = m_source;
      }
    }
    map.push_back(position);
  }

  m_descriptor = Ptr<const CpxTupleDescriptor>(tupleDescriptor);
  m_field_count = tupleDescriptor->GetFieldsNumber();
  m_column_map = std::move(map);
  m_has_timestamp_column = hasTimestamp;
  m_timestamp_column = timestampColumn;
  m_opened = true;
  ResetLine();
  m_line_state = 0;
}

void MessageStreamParser_Regex::ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                                                        MessageAndPositionList& out) {
  MessageAndPositionListStorage storage(out, *this);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_Regex::ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) {
  MessageListStorage storage(out);
  ParseInternal(data, count, storage);
}

void MessageStreamParser_Regex::FlushWithPositions(MessageAndPositionList&) {
  ResetLine();
  m_line_state = 0;
}

void MessageStreamParser_Regex::Flush(MessageList&) {
  ResetLine();
  m_line_state = 0;
}

void MessageStreamParser_Regex::Reset(const Status& status) {
  m_position = status.m_offset;
  m_line_count = status.m_line;
  ResetLine();
  m_line_state = 0;
}

MessageStreamParser::Status MessageStreamParser_Regex::GetStatus() const {
  Status status;
  status.m_offset = m_position;
  status.m_line = m_line_count;
  return status;
}

void MessageStreamParser_Regex::ResetLine() {
  m_line.clear();
  m_line_too_long = false;
}

void MessageStreamParser_Regex::AppendToLine(const char* text, size_t length) {
  if (m_line_too_long) return;
  const unsigned int maximum = Message::GetMaxMessageSize();
  if (maximum != 0 && m_line.size() + length > maximum) {
    m_line_too_long = true;
    m_line.clear();
    m_line.shrink_to_fit();
    return;
  }
  m_line.append(text, length);
}

template <class Storage>
void MessageStreamParser_Regex::ParseInternal(const unsigned char* data, unsigned int count, Storage& out) {
  const char* const text = reinterpret_cast<const char*>(data);
  size_t i = 0;
  while (i < count) {
    if (m_line_state == 1) {
      m_line_state = 0;
      if (text[i] == '\n') {  // the second half of CR LF
        ++m_position;
        ++i;
        continue;
      }
    }
    size_t end = i;
    while (end < count && text[end] != '\n' && text[end] != '\r') ++end;
    m_position += end - i;
    if (end == count) {
      AppendToLine(text + i, end - i);
      break;
    }
    // The position of the line's tuple excludes its line end.
    if (m_line.empty() && !m_line_too_long) {
      ProcessLine(text + i, end - i, out);
    } else {
      AppendToLine(text + i, end - i);
      ProcessLine(m_line.data(), m_line.size(), out);
    }
    ResetLine();
    if (text[end] == '\r') m_line_state = 1;
    ++m_position;
    i = end + 1;
  }
}

template <class Storage>
void MessageStreamParser_Regex::ProcessLine(const char* text, size_t length, Storage& out) {
  ++m_line_count;
  const unsigned int maximum = Message::GetMaxMessageSize();
  if (m_line_too_long || (maximum != 0 && length > maximum)) {
    ReportMismatch(std::string(), "line longer than the maximum message size " + std::to_string(maximum) + " bytes");
    return;
  }

  std::string reason;
  bool yielded = false;
  try {
    boost::cmatch match;
    if (!m_expression || !boost::regex_search(text, text + length, match, m_expression->m_regex)) {
      reason = "line didn't match regular expression";
    } else {
      Ptr<CpxTuple_Writable> tuple =
          CpxTuple_Writable::Create(PtrView<const ControlMessage>(m_descriptor.Get()), QZ_Now(), 0);
      unsigned int matched = 0;
      for (size_t i = 1; i < match.size(); ++i) {
        if (match[i].matched) ++matched;
      }
      const unsigned int expected = std::min(matched, m_field_count);
      unsigned int set = 0;
      unsigned int next = 0;
      for (size_t i = 1; i < match.size(); ++i) {
        if (!match[i].matched) continue;
        unsigned int target = next;
        if (!m_column_map.empty()) {
          if (i > m_column_map.size()) {
            reason = "Got more columns than expected: Invalid parameter?";
            break;
          }
          target = m_column_map[i - 1];
        }
        const std::string value = match[i].str();
        if (m_has_timestamp_column && i - 1 == m_timestamp_column) {
          int64_t timestamp = 0;
          bool read = false;
          try {
            read = TimeFromString(value, m_time_format, PR_LocalTimeParameters, timestamp, std::string());
          } catch (const ExceptionType&) {
            read = false;  // a zone the text names but the zone map lacks
          }
          if (!read) {
            // A tuple stamped 0 would be a wrong value, not a missing one: the
            // line is dropped, and this report, with its place, stands for it.
            QZ_LOG(this, "Incorrect timestamp specification '{Timestamp}' for format '{Format}' Filename '{Filename}'.",
                   Error) {
              log["Timestamp"] = value;
              log["Format"] = m_time_format.empty() ? std::string("%lld") : m_time_format;
              log["Filename"] = m_source;
              log["line_number"] = m_line_count;
              log["file_offset"] = m_position;
            }
            return;
          }
          tuple->SetTimestamp(timestamp);
          continue;
        }
        PtrView<CpxTupleField> field = m_descriptor->GetTupleFieldObject(target);
        try {
          field->SetStringValue(value.c_str(), PtrView<CpxTuple>(tuple.Get()), target);
        } catch (const ExceptionType& e) {
          reason = "Could not set field `" + m_descriptor->GetFieldNameByPos(target) + "' with value `" + value +
                   "' :" + e.what();
          break;
        }
        ++set;
        next = target + 1;
      }
      if (set == expected && reason.empty()) {
        out.Append(Ptr<Message>(tuple.Get()));
        yielded = true;
      }
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (yielded) return;
  if (m_ignore_mismatch && !m_log_mismatch) return;
  ReportMismatch(std::string(text, length), reason);
}

void MessageStreamParser_Regex::ReportMismatch(const std::string& line, const std::string& reason) {
  QZ_LOG(this, "Error parsing line {line_number}:\"{line}\", regex:\"{regex}\", reason: {reason}, filename: {filename}",
         Error) {
    log["line_number"] = m_line_count;
    log["line"] = Trim(line);
    log["regex"] = Trim(m_regex_text);
    log["reason"] = reason;
    log["filename"] = m_source;
  }
}

}  // namespace qz

QZ_FACTORY_AUTO_REGISTER((::qz::Factory_0<::qz::MessageStreamParser, std::string>), ::qz::MessageStreamParser_Regex,
                         std::string("REGEX"))
