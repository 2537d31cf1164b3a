#ifndef QZ_SYSTEM_QZ_CSVIO_H
#define QZ_SYSTEM_QZ_CSVIO_H

// Delimited text: a push parser with configurable character classes
// (CsvParser, with the collecting subclasses CsvParser_Rows and
// CsvParser_RowsWithTitle) and a row-by-row comma-separated writer
// (CsvWriterContext over a string, stream or file sink).
//
// The parser never stops on bad input: it writes a Warning (source name and
// position), keeps or drops the offending text and goes on; MaxReportedErrors
// caps the reports. A field is never longer than MaxFieldLength bytes, so an
// unterminated quote on a stream cannot grow memory without bound. What the
// writer writes reads back unchanged with the parser's default parameters.
//
// Writer failures ("Could not open file", "I/O error", "Error writing file")
// are logged at level Error and thrown as qz::ExceptionType.
//
// Parsers, writer contexts and sinks are used by one thread at a time; nothing
// is locked.

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_string_conv.h"
#include "qz_system/qz_system_export.h"

namespace qz {

// The tuple field type codes (1 integer ... 9 XML), defined with the tuples;
// the writer's parameters only keep one code per column.
enum _QZ_TYPES : int;

class CsvParserImpl;

class QZ_SYSTEM_EXPORT CsvParser {
 public:
  class QZ_SYSTEM_EXPORT Parameters {
   public:
    // Longest field kept by default (bytes); a longer one is cut and reported.
    static constexpr uint32_t kDefaultMaxFieldLength = 16u << 20;

    Parameters();
    Parameters(const Parameters&);
    Parameters& operator=(const Parameters&);
    virtual ~Parameters();

    std::string Source;                       // shown as {file_name} in reports
    StringWithLength LineDelimeterChars;      // "\r\n": each ends a line
    StringWithLength LineContinuationChars;   // "^": joins the line with the next
    StringWithLength FieldDelimeterChars;     // ",": each ends a field
    StringWithLength QuoteChars;              // "'\"": open a field when first
    StringWithLength EscapeChars;             // "\\": the next byte is literal
    StringWithLength WhitespaceChars;         // " \t"
    bool TrimWhitespaces = true;              // skip blanks around values
    uint32_t MaxReportedErrors = 10;          // 0: report every problem
    // The longest field kept (values below 1 count as 1); the rest of a
    // longer field is dropped with one report.
    uint32_t MaxFieldLength = kDefaultMaxFieldLength;
  };

  class QZ_SYSTEM_EXPORT Status {
   public:
    Status() = default;
    Status(const Status&) = default;
    Status& operator=(const Status&) = default;
    virtual ~Status();

    uint64_t Offset = 0;  // bytes consumed
    uint64_t Line = 0;    // rows started (empty lines do not count)
    uint64_t Column = 0;  // 1 when a row starts, +1 per byte consumed
  };

  explicit CsvParser(const Parameters& params);
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;
  virtual ~CsvParser();

  // Parses the whole file and flushes. A file that cannot be opened throws
  // QZ_GENERIC_CANT_OPEN_FILE, one that cannot be read QZ_GENERIC_CANT_READ_FILE
  // (after the callbacks of what was read). Does not touch `Source`.
  void ParseFile(const std::string& name);
  // The NUL-terminated text, then FlushParser; null is the empty text.
  void ParseString(const char* text);
  // A NUL-terminated piece, no flush; null does nothing.
  void ParseChunk(const char* text);
  // `length` bytes (NULs included), no flush; null or 0 does nothing.
  void ParseChunk(const char* data, const unsigned int& length);
  // Ends the input: delivers the open field and row. Call after the last chunk.
  void FlushParser();
  // Starts a new input counting from `status`; the report count is kept.
  virtual void Reset(const Status& status);

  const Status& GetStatus() const;
  const Parameters& GetParams() const;

 protected:
  // Whether one more report may be written; counts it (see MaxReportedErrors)
  // and writes the suppression notice when the limit is reached.
  bool CanReportCsvError();
  // How many reports CanReportCsvError has let through so far.
  uint64_t GetCsvReportCount() const;

  // `data` is NUL-terminated and valid only during the call; `length`
  // excludes the NUL. An exception from OnField is caught and reported as an
  // invalid field value; exceptions from OnStartRow and OnEndRow reach the
  // caller of the parse operation (Reset before parsing on).
  virtual void OnStartRow() = 0;
  virtual void OnField(const char* data, unsigned int length, bool quoted) = 0;
  virtual void OnEndRow() = 0;

 private:
  friend class CsvParserImpl;
  CsvParserImpl* m_impl;
};

// Keeps every row as a vector of strings (NUL bytes included).
class QZ_SYSTEM_EXPORT CsvParser_Rows : public CsvParser {
 public:
  using Row = QZMemoryVector<std::string>;
  using Rows = QZMemoryDeque<Row>;

  explicit CsvParser_Rows(const Parameters& params);
  ~CsvParser_Rows() override;

  // Drops the collected rows, then starts a new input.
  void Reset(const Status& status) override;
  const Rows& GetRows() const { return m_rows; }
  Rows& GetRows() { return m_rows; }

 protected:
  void OnStartRow() override;
  void OnField(const char* data, unsigned int length, bool quoted) override;
  void OnEndRow() override;

 private:
  Rows m_rows;
  Row m_current;
};

// The first row gives the column titles (case-sensitive; a repeated title
// keeps its last column); the later rows are collected.
class QZ_SYSTEM_EXPORT CsvParser_RowsWithTitle : public CsvParser_Rows {
 public:
  using Titles = QZMemoryMap<std::string, uint32_t>;

  explicit CsvParser_RowsWithTitle(const Parameters& params);
  ~CsvParser_RowsWithTitle() override;

  void Reset(const Status& status) override;
  bool HasTitleRow() const { return m_hasTitleRow; }
  const Titles& GetTitleRow() const { return m_titles; }
  // The row's field under the title; `defaultValue` when there is no title
  // row, no such title or no such field. The reference is to the row's field
  // or to `defaultValue`.
  const std::string& GetFieldByName(const std::string& name, const Row& row, const std::string& defaultValue) const;
  // The same on the first collected row; `defaultValue` when there is none.
  const std::string& GetFieldByName(const std::string& name, const std::string& defaultValue) const;

 protected:
  void OnEndRow() override;

 private:
  Titles m_titles;
  bool m_hasTitleRow = false;
};

// A sink of CSV text.
class QZ_SYSTEM_EXPORT CsvWriter {
 public:
  CsvWriter() = default;
  CsvWriter(const CsvWriter&) {}
  CsvWriter& operator=(const CsvWriter&) { return *this; }

  virtual void Output(const char* data, unsigned int length) = 0;
  virtual void Flush() = 0;
  // Bytes in the sink (text written before the sink was made included).
  virtual unsigned int GetCurrentSize() = 0;
  virtual ~CsvWriter();
};

// Appends to the caller's string, which must outlive the sink.
class QZ_SYSTEM_EXPORT CsvWriter_String : public CsvWriter {
 public:
  explicit CsvWriter_String(std::string& target) : m_target(target) {}
  void Output(const char* data, unsigned int length) override;
  void Flush() override {}
  unsigned int GetCurrentSize() override { return static_cast<unsigned int>(m_target.size()); }

 private:
  std::string& m_target;
};

// Writes to the caller's stream, which must outlive the sink. A stream left
// bad or failed by a write throws "I/O error". The size is the stream's write
// position, 0 when it cannot tell.
class QZ_SYSTEM_EXPORT CsvWriter_ostream : public CsvWriter {
 public:
  explicit CsvWriter_ostream(std::ostream& target) : m_target(target) {}
  void Output(const char* data, unsigned int length) override;
  void Flush() override;
  unsigned int GetCurrentSize() override;

 private:
  std::ostream& m_target;
};

// Its own file, written byte for byte. "+name" appends to name; any other name
// creates or empties the file. Throws "Could not open file" ("filename" as
// passed) and, on a failed write, "Error writing file".
class QZ_SYSTEM_EXPORT CsvWriter_File : public CsvWriter {
 public:
  explicit CsvWriter_File(const char* fileName);
  CsvWriter_File(const CsvWriter_File&) = delete;
  CsvWriter_File& operator=(const CsvWriter_File&) = delete;
  ~CsvWriter_File() override;
  void Output(const char* data, unsigned int length) override;
  void Flush() override;
  unsigned int GetCurrentSize() override;

 private:
  std::ofstream m_file;
  std::string m_name;
};

// The settings of the tuple writers; the context only keeps them.
struct QZ_SYSTEM_EXPORT CsvWriterParameters {
  CsvWriterParameters() = default;
  CsvWriterParameters(const CsvWriterParameters&) = default;
  CsvWriterParameters& operator=(const CsvWriterParameters&) = default;
  ~CsvWriterParameters() = default;

  bool TitleRow = true;
  bool TimestampColumn = true;
  std::string TimestampColumnFormat;
  std::vector<_QZ_TYPES> TupleTypes;
};

// Writes rows: StartRow, one AddField per column, EndRow, on an open context
// (else "The CSV writer context is not open" is thrown). Fields are separated
// by "," and rows ended by "\r\n".
class QZ_SYSTEM_EXPORT CsvWriterContext {
 public:
  CsvWriterContext();
  explicit CsvWriterContext(const CsvWriterParameters& params);
  CsvWriterContext(std::string& target, const CsvWriterParameters& params);
  CsvWriterContext(std::ostream& target, const CsvWriterParameters& params);
  CsvWriterContext(const char* fileName, const CsvWriterParameters& params);
  // Uses the caller's writer without owning it.
  CsvWriterContext(CsvWriter* writer, const CsvWriterParameters& params);
  // A copy shares the writer but never owns it: the source keeps the
  // ownership, so the source must outlive the copy's use of the writer.
  CsvWriterContext(const CsvWriterContext& other);
  // Lets the target's own writer go first unless both use the same writer.
  CsvWriterContext& operator=(const CsvWriterContext& other);
  // Lets the writer go like Close; a failing flush is only logged here.
  virtual ~CsvWriterContext();

  // Each first lets the current writer go (flushed; deleted when owned) and
  // restarts the row count. The string, stream and file sinks are owned; on a
  // file that cannot be opened the context stays closed and the error is
  // thrown.
  void Open(std::string& target);
  void Open(std::ostream& target);
  void Open(const char* fileName);
  void Open(CsvWriter* writer);
  void Close();
  void Flush();
  bool IsOpened() const { return m_writer != nullptr; }
  // The writer's size, 0 when closed.
  unsigned int GetCurrentSize();

  void StartRow();
  // A null value is an empty field. A value is quoted (with doubled double
  // quotes and a backslash before each backslash) when it is empty, has a
  // blank at either end, holds a byte outside 32-126, a double quote, a comma,
  // a backslash or a caret, or starts with a single quote.
  void AddField(const std::string& value, bool isNull);
  // Logs "Invalid number of fields" (not thrown) when a row after the first
  // has a different field count; always writes "\r\n".
  void EndRow(const std::string& fileName);

  void SetParameters(const CsvWriterParameters& params) { m_params = params; }
  // True while the title row is still to be written.
  bool HaveTitleRow() const { return m_params.TitleRow && m_rowCount == 0; }
  bool HaveTimestampColumn() const { return m_params.TimestampColumn; }
  const std::string& GetTimestampColumnFormat() const { return m_params.TimestampColumnFormat; }
  std::vector<_QZ_TYPES>* GetTupleTypes() { return &m_params.TupleTypes; }
  std::string GetFilename() const { return m_fileName; }
  void SetFilename(const std::string& fileName) { m_fileName = fileName; }

 private:
  void LetWriterGo();
  void Adopt(CsvWriter* writer, bool owns);
  void CheckOpen() const;

  CsvWriter* m_writer = nullptr;
  bool m_ownsWriter = false;
  uint64_t m_rowCount = 0;
  uint32_t m_fieldCount = 0;
  uint32_t m_expectedFieldCount = 0;
  std::string m_fileName;
  CsvWriterParameters m_params;
};

}  // namespace qz

#endif
