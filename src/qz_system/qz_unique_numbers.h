#ifndef QZ_SYSTEM_QZ_UNIQUE_NUMBERS_H
#define QZ_SYSTEM_QZ_UNIQUE_NUMBERS_H

// Numbers that differ between callers on one machine, in one process or in
// several: each request for a named range gets the next block of consecutive
// numbers, and the range starts over at its first number when the next block
// would not end before the range's bound.
//
// The ranges live in "qz_unique_numbers.data", guarded across processes and
// threads by "qz_unique_numbers.lock" (an flock on it; the file exists while a
// request holds the lock, and one left by a killed holder does not block). Both
// lie in the folder named by $QZ_TEST_TMP when set and not empty (created 0700
// when missing), else in a folder private to the user under $TMP, $TEMP or
// /tmp. The data file is replaced whole through a temporary file and rename.
//
// Every request may be made from any thread. A failing request throws
// qz::ExceptionType, hands out nothing, releases the lock and leaves the data
// file as it was.

#include <cstdint>
#include <string>

#include "qz_system/qz_system_export.h"
#include "qz_system/qz_xml_document.h"
#include "qz_system/qz_xml_lists.h"

namespace qz {

// One named range of the data file. Shared through Ptr; used by one thread at
// a time.
class QZ_SYSTEM_EXPORT UniqueNumberGeneratorRange
    : public XmlNamedObject<UniqueNumberGeneratorRange, AliasTarget, XmlPtrObject, XsdNameTraits,
                            XmlSimpleObject<UniqueNumberGeneratorRange, AliasTarget, XmlPtrObject>> {
 public:
  // Start, end and current offset 0.
  UniqueNumberGeneratorRange(const std::string& name, AliasTarget* parent);

  // "Range" in the CPL namespace.
  static XmlQName GetElementName();

  uint32_t GetStart() const { return m_start; }
  void SetStart(uint32_t start) { m_start = start; }
  uint32_t GetEnd() const { return m_end; }
  void SetEnd(uint32_t end) { m_end = end; }
  // Distance from start to the first number of the next block.
  uint32_t GetCur() const { return m_cur; }
  void SetCur(uint32_t cur) { m_cur = cur; }

 protected:
  ~UniqueNumberGeneratorRange() override;
  // "Start", "End", "Cur" in that order, each optional (0 when missing).
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  uint32_t m_cur = 0;
};

// The content of the data file: the ranges in file order, names compared
// without regard to ASCII case. Used by one thread at a time.
class QZ_SYSTEM_EXPORT UniqueNumberGeneratorData : public XmlPtrObject, public virtual AliasTarget {
 public:
  using RangeList = XmlNamedObjectsList<UniqueNumberGeneratorRange, AliasTarget, XmlPtrObject>;

  UniqueNumberGeneratorData();

  // "UniqueNumberGeneratorData" in the CPX namespace.
  XmlQName GetXmlElementName() const override;

  const RangeList& GetRanges() const { return m_ranges; }
  RangeList& GetRanges() { return m_ranges; }

 protected:
  ~UniqueNumberGeneratorData() override;
  // A run of "Range" elements; two names equal regardless of case throw
  // "Duplicate object: ...".
  void DoReadContent(XmlReaderContext& context) override;
  void DoWriteContent(XmlWriterContext& context) const override;

 private:
  RangeList m_ranges;
};

// A block of numbers [begin, end) handed out by one request. A plain value.
class QZ_SYSTEM_EXPORT UniqueNumbers {
 public:
  // One request for `range` with bounds [first, last) and `count` numbers.
  // The range name must be a valid XML name (else "malformed name"), so the
  // data file always reads back. Throws on any failure.
  UniqueNumbers(const std::string& range, uint32_t first, uint32_t last, uint32_t count);
  UniqueNumbers(const UniqueNumbers&) = default;
  UniqueNumbers& operator=(const UniqueNumbers&) = default;

  uint32_t begin() const { return m_begin; }
  // begin + count, modulo 2^32.
  uint32_t end() const { return m_end; }

  // One number of the range "unique-port" / "unique-table".
  static uint32_t GetUniquePortNumber(uint32_t first, uint32_t last);
  static uint32_t GetUniqueTableNumber(uint32_t first, uint32_t last);

  // The folder of the data and lock files for the current environment,
  // created (and for the private default folder checked) on the way. Throws
  // when it cannot be made or the default folder is not the user's own.
  static std::string GetFolder();

 private:
  static uint32_t Get(const std::string& range, uint32_t first, uint32_t last, uint32_t count);

  uint32_t m_begin;
  uint32_t m_end;
};

}  // namespace qz

#endif  // QZ_SYSTEM_QZ_UNIQUE_NUMBERS_H
