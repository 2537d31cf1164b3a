#ifndef QZ_SYSTEM_QZ_MSG_PARSER_CSV_H
#define QZ_SYSTEM_QZ_MSG_PARSER_CSV_H

// The CSV message stream, registered as "CSV": one tuple of a known
// descriptor per row, an optional title row naming the columns (matched to
// field names without regard to case) and an optional first column with the
// tuple's timestamp. The text is split into rows and cells by the CSV reader
// (qz_csvio.h); this file turns rows into tuples.
//
// An unquoted cell equal to "NullColumnValue" ("NULL") or empty is a null
// field; quoted cells are always values. A row with a cell that its field
// refuses, or a bad timestamp, yields no tuple: the problem is reported with
// its position and the next row is read. So is a row longer than the maximum
// message size. A row with another number of cells than expected is kept
// (missing fields null) with a warning. Per-row reports share the reader's
// allowance (MaxReportedErrors); rows dropped once it is spent are counted,
// and the count is reported at the end of the stream (Flush) or when the
// reader is reset.
//
// Used by one thread at a time. Failures are logged at level Error and thrown
// as qz::ExceptionType.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_recycler.h"
#include "qz_system/qz_csvio.h"
#include "qz_system/qz_msg_parser_bin.h"
#include "qz_system/qz_stream_format.h"
#include "qz_system/qz_system_export.h"

namespace qz {

class QZ_SYSTEM_EXPORT CsvParser_Messages : public CsvParser {
 public:
  // The reader's settings plus the tuple settings. Defaults differ from the
  // reader's in one place: no line continuation character.
  class QZ_SYSTEM_EXPORT Parameters : public CsvParser::Parameters {
   public:
    Parameters();
    Parameters(const Parameters&);
    Parameters& operator=(const Parameters&);
    ~Parameters() override;

    // Reads every parameter present in the map (the others keep their
    // values): "Parser_Source", "TitleRow" (else "HaveTitleRow"),
    // "TimestampColumn" (else "HaveTimestampColumn"),
    // "TimestampColumnFormat", "NullColumnValue", the character sets
    // "LineDelimeterChars", "LineContinuationChars", "FieldDelimeterChars",
    // "QuoteChars", "EscapeChars", "WhitespaceChars" (backslash escapes
    // decoded; a line feed among the line delimiters brings a carriage
    // return), and "TrimWhitespaces". Throws on a value that does not convert.
    void Read(const std::map<std::string, std::string>& params);

    bool HaveTitleRow = true;
    bool HaveTimestampColumn = true;
    std::string TimestampColumnFormat;  // empty: a decimal count of microseconds
    std::string NullColumnValue = "NULL";
  };

  // The reader a column's cells take: timestamps with the timestamp format,
  // the number types in place straight into the row's tuple, the others
  // through their field.
  enum class CellReader : unsigned char { Field, Time, Integer, Long, Float };

  // How one column feeds the tuple.
  struct FieldMapEntry {
    bool m_mapped = false;
    Ptr<CpxTupleField> m_field;
    unsigned int m_index = 0;
    CellReader m_reader = CellReader::Field;
  };

  // Throws "Tuple descriptor is not specified" without a descriptor.
  CsvParser_Messages(PtrView<const CpxTupleDescriptor> descriptor, const Parameters& params);
  ~CsvParser_Messages() override;

  // Where completed tuples go while a parse or flush call runs (null: none).
  void SetOutput(MessageList* list) {
    m_list = list;
    m_position_list = nullptr;
  }
  void SetOutput(MessageAndPositionList* list) {
    m_list = nullptr;
    m_position_list = list;
  }

  // Moves the reader to `status` and drops the row being read; offset 0 also
  // forgets the column map, so a title row is read again. Reports the rows
  // dropped without a report first.
  void Reset(const Status& status) override;
  // Logs "{count} more CSV rows were dropped without a report in
  // '{file_name}'" (Error) when rows were dropped after the report allowance
  // was spent, and starts counting again.
  void ReportUnreportedDrops();
  // Rows dropped without a report since the last ReportUnreportedDrops.
  uint64_t GetUnreportedDrops() const { return m_unreported_drops; }

  // Whether the columns are mapped (the title row was read, or the first row
  // began when none is expected).
  bool IsMapReady() const { return m_map_ready; }
  const Parameters& GetMessageParams() const { return m_params; }
  const std::vector<FieldMapEntry>& GetFieldMap() const { return m_map; }

 protected:
  void OnStartRow() override;
  void OnField(const char* data, unsigned int length, bool quoted) override;
  void OnEndRow() override;

  // Maps the column to field `field`; an empty descriptor slot is logged and
  // leaves the column unmapped.
  void AddTupleFieldMap(unsigned int column, unsigned int field);
  // One cell of the title row.
  void AddTupleFieldName(const char* name, unsigned int column);
  // The cell as a time; throws "Incorrect timestamp specification ..." (or,
  // once reports are used up, "Cannot parse. Bad Timestamp").
  int64_t GetTimestampValue(const char* text, unsigned int length);

 private:
  enum class RowProblem { None, BadValue, TooLong };

  static CsvParser::Parameters ReaderParams(const Parameters& params);
  // A cell as a time; fails as GetTimestampValue.
  int64_t ReadCellTime(const char* text, unsigned int length);
  // A number cell (terminated at `length`) into the row's tuple; false when
  // its field must read it.
  bool ReadNumber(const FieldMapEntry& entry, const char* text, unsigned int length);
  void MapWithoutTitle();
  void ReportTooLong();

  MessageList* m_list = nullptr;
  MessageAndPositionList* m_position_list = nullptr;
  Parameters m_params;
  Ptr<const CpxTupleDescriptor> m_descriptor;
  std::vector<FieldMapEntry> m_map;
  bool m_map_ready = false;
  bool m_in_title = false;
  Ptr<CpxTuple_Writable> m_tuple;
  // Row tuples that their takers dropped come back from here.
  CpxTupleRecycler m_recycler;
  unsigned int m_column = 0;
  RowProblem m_problem = RowProblem::None;
  uint64_t m_row_bytes = 0;
  uint64_t m_unreported_drops = 0;
  // The reader's report count when the row began.
  uint64_t m_row_reports = 0;
  // The longest cell and row accepted (0: rows are not limited).
  uint32_t m_field_limit;
  uint32_t m_row_limit;
  SizeEstimator m_estimator;
};

class QZ_SYSTEM_EXPORT MessageStreamParser_CSV : public MessageStreamParser, public ParamReader {
 public:
  MessageStreamParser_CSV();
  MessageStreamParser_CSV(const MessageStreamParser_CSV&) = delete;
  MessageStreamParser_CSV& operator=(const MessageStreamParser_CSV&) = delete;
  ~MessageStreamParser_CSV() override;

  // Reads the parameters and starts a new reader for the descriptor; may be
  // called again (the new reader replaces the old). Fails with "No message
  // descriptor for '{filename}'" without a descriptor and with
  // "ControlMessage not a message descriptor for '{filename}'" for another
  // kind of control message. The pool is not used.
  void Open(const std::map<std::string, std::string>& options, PtrView<const ControlMessage> descriptor,
            PtrView<NetBufferPool> pool) override;
  // Rows completed by the chunk are appended; an unfinished row waits for the
  // next chunk. Must be opened first.
  void ParseBytesWithPositions(const unsigned char* data, const unsigned int& count,
                               MessageAndPositionList& out) override;
  void ParseBytes(const unsigned char* data, const unsigned int& count, MessageList& out) override;
  // Completes a last row without a line end.
  void FlushWithPositions(MessageAndPositionList& out) override;
  void Flush(MessageList& out) override;
  void Reset(const Status& status) override;
  // The reader's offset, line and column (all 0 before Open).
  Status GetStatus() const override;
  // Open, and no title row expected or the title row read.
  bool IsReady() const override;

 private:
  void CheckOpen() const;

  std::unique_ptr<CsvParser_Messages> m_parser;
};

}  // namespace qz

#endif
