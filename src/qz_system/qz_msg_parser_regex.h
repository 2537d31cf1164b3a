#ifndef QZ_SYSTEM_QZ_MSG_PARSER_REGEX_H
#define QZ_SYSTEM_QZ_MSG_PARSER_REGEX_H

// The regular-expression message stream, registered as "REGEX": text lines
// (ended by LF, CR or CR LF), each searched with one expression (Boost.Regex,
// Perl syntax). The text of every sub-expression that takes part in the match
// fills one field of a tuple of the Open descriptor, or its timestamp:
//
//   "RegEx"                 the expression
//   "Fields"                one CSV row naming the columns (sub-expressions
//                           1, 2, ...); "Timestamp" marks the timestamp
//                           column. Without it, the matched columns fill the
//                           fields in order.
//   "TimestampColumnFormat" time mask of the timestamp column (empty: a
//                           decimal count of microseconds)
//   "IgnoreMismatch"        skip lines that yield no tuple (default false)
//   "LogMismatch"           report those skipped lines (default true)
//   "Parser_Source"         the source named in reports
//
// A line that yields no tuple is reported (unless skipped silently) and the
// next line is read. A line longer than the maximum message size is not kept:
// it yields no tuple and is reported. Tuples are stamped with the time they
// are read unless a timestamp column gives one; a timestamp that does not read
// drops its line with its own report ("Incorrect timestamp specification ...",
// with "line_number" and "file_offset", the offset of the line's end).
//
// Used by one thread at a time. Failures of Open are logged at level Error
// and thrown as qz::ExceptionType; problems of single lines are only logged.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT MessageStreamParser_Regex : public MessageStreamParser, public ParamReader {
 public:
  MessageStreamParser_Regex();
  MessageStreamParser_Regex(const MessageStreamParser_Regex&) = delete;
  MessageStreamParser_Regex& operator=(const MessageStreamParser_Regex&) = delete;
  ~MessageStreamParser_Regex() override;

  // Once (a later call after a successful one does nothing). Fails with
  // "Invalid Regular Expression passed: ...", "No tuple descriptor passed",
  // "Field {field} not found. Fields: {fields}. Filename {filename}" for a
  // column name the descriptor lacks, or on a parameter that does not convert.
  void Open(const std::map<std::string, std::string>& options, PtrView<const ControlMessage> descriptor,
            PtrView<NetBufferPool> pool) override;
  // A tuple's position: the bytes before the line end that completed its line,
  // and that line's number (from 1).
  void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                               MessageAndPositionList& out) override;
  void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) override;
  // Drops an unfinished line (a line needs its line end); emits nothing.
  void FlushWithPositions(MessageAndPositionList& out) override;
  void Flush(MessageList& out) override;
  // Takes the offset and line; drops an unfinished line.
  void Reset(const Status& status) override;
  // Bytes read, lines ended, column 0.
  Status GetStatus() const override;
  // A descriptor is held.
  bool IsReady() const override { return static_cast<bool>(m_descriptor); }

 private:
  struct Expression;

  template <class Storage>
  void ParseInternal(const unsigned char* data, unsigned int count, Storage& out);
  // Searches one line and appends its tuple, or reports why there is none.
  template <class Storage>
  void ProcessLine(const char* text, size_t length, Storage& out);
  // Appends line bytes, unless the line is already beyond the size limit.
  void AppendToLine(const char* text, size_t length);
  void ResetLine();
  void ReportMismatch(const std::string& line, const std::string& reason);

  Ptr<const CpxTupleDescriptor> m_descriptor;
  unsigned int m_field_count = 0;
  Ptr<NetBufferPool> m_pool;
  bool m_opened = false;

  std::string m_regex_text;
  std::unique_ptr<Expression> m_expression;
  std::string m_fields_text;
  std::vector<std::string> m_columns;
  std::vector<unsigned int> m_column_map;
  bool m_has_timestamp_column = false;
  unsigned int m_timestamp_column = 0;
  std::string m_time_format;
  bool m_ignore_mismatch = false;
  bool m_log_mismatch = true;
  std::string m_source;

  int m_line_state = 0;  // 1: a CR just ended a line
  std::string m_line;
  bool m_line_too_long = false;
  uint64_t m_position = 0;
  uint64_t m_line_count = 0;
};

}  // namespace qz

#endif
