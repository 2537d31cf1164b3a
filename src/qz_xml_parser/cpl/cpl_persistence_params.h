#ifndef QZ_XML_PARSER_CPL_CPL_PERSISTENCE_PARAMS_H
#define QZ_XML_PARSER_CPL_CPL_PERSISTENCE_PARAMS_H

// The persistence settings of a module and the reliable-delivery settings of
// a module or stream. Neither has an element of its own: the owner reads and
// writes the set as unqualified attributes of its own element, in this order
// (each written only when it differs from its default):
//
//   Persistent                            bool    false
//   PersistentStorageType                 text    ""
//   PersistentCommitInterval              uint64  1000000      (microseconds)
//
//   Reliable                              bool    false
//   ReliableWithPersistence               bool    true
//   ReliableQueueRowCount                 uint32  0
//   ReliableQueueDuration                 int64   600000000    (microseconds)
//   ReliableQueueIntervalBetweenCleanups  int64   5000000      (microseconds)
//   ReliableQueueMessagesBetweenCleanups  uint32  1000
//   ReliableQueueTimePerBatch             int64   2000000      (microseconds)
//   ReliableQueueMessagesPerBatch         uint32  4294967295
//
// The commit interval is held signed but travels as the unsigned decimal of
// its 64 bits, so a negative interval set in memory reads back unchanged.
//
// Plain values: copied, compared and swapped field by field; no lock (an owner
// that shares one between threads guards it). Setters store what they are
// given without a check. ReadAttributes fails with the reader's attribute
// error ("The value '{Value}' is not expected for type '{Type}'", then
// "Invalid element attribute value"), thrown as qz::ExceptionType; the fields
// read before the failing attribute keep their new values.

#include <cstdint>
#include <string>

#include "qz_system/qz_xml_reader.h"
#include "qz_system/qz_xml_writer.h"
#include "qz_xml_parser/qz_xml_parser_export.h"

namespace qz {

class QZ_XML_PARSER_EXPORT PersistenceParams {
 public:
  static constexpr int64_t kDefaultCommitInterval = 1000000;

  PersistenceParams() = default;

  bool IsPersistent() const { return m_persistent; }
  void SetPersistent(bool persistent) { m_persistent = persistent; }
  std::string GetStorageType() const { return m_storage_type; }
  void SetStorageType(const std::string& type) { m_storage_type = type; }
  // Microseconds.
  int64_t GetCommitInterval() const { return m_commit_interval; }
  void SetCommitInterval(int64_t interval) { m_commit_interval = interval; }

  // Every field: from its attribute, or its default when absent.
  void ReadAttributes(XmlReaderContext& context);
  // Nothing when `writeAll` is false and the set is not persistent; otherwise
  // each attribute whose field differs from its default. Throws what the
  // writer throws.
  void WriteAttributes(XmlWriterContext& context, bool writeAll) const;

  void swap(PersistenceParams& other);
  // Storage types compare byte for byte (case matters).
  bool operator==(const PersistenceParams& other) const = default;

 private:
  bool m_persistent = false;
  std::string m_storage_type;
  int64_t m_commit_interval = kDefaultCommitInterval;
};

class QZ_XML_PARSER_EXPORT ReliabilityParams {
 public:
  static constexpr int64_t kDefaultQueueDuration = 600000000;
  static constexpr int64_t kDefaultIntervalBetweenCleanups = 5000000;
  static constexpr uint32_t kDefaultMessageCountBetweenCleanups = 1000;
  static constexpr int64_t kDefaultTimePerBatch = 2000000;
  static constexpr uint32_t kDefaultMessagesPerBatch = 4294967295u;

  ReliabilityParams() = default;

  bool IsReliable() const { return m_reliable; }
  void SetReliable(bool reliable) { m_reliable = reliable; }
  bool IsReliableWithPersistence() const { return m_with_persistence; }
  void SetReliableWithPersistence(bool withPersistence) { m_with_persistence = withPersistence; }
  uint32_t GetReliableQueueRowCount() const { return m_row_count; }
  void SetReliableQueueRowCount(uint32_t count) { m_row_count = count; }
  // The times are microseconds.
  int64_t GetReliableQueueDuration() const { return m_duration; }
  void SetReliableQueueDuration(int64_t duration) { m_duration = duration; }
  int64_t GetReliableIntervalBetweenCleanups() const { return m_cleanup_interval; }
  void SetReliableIntervalBetweenCleanups(int64_t interval) { m_cleanup_interval = interval; }
  uint32_t GetReliableMessageCountBetweenCleanups() const { return m_cleanup_messages; }
  void SetReliableMessageCountBetweenCleanups(uint32_t count) { m_cleanup_messages = count; }
  int64_t GetReliableTimePerBatch() const { return m_batch_time; }
  void SetReliableTimePerBatch(int64_t time) { m_batch_time = time; }
  uint32_t GetReliableMessagesPerBatch() const { return m_batch_messages; }
  void SetReliableMessagesPerBatch(uint32_t count) { m_batch_messages = count; }

  // Every field: from its attribute, or its default when absent.
  void ReadAttributes(XmlReaderContext& context);
  // Nothing when `writeAll` is false and the set is not reliable; otherwise
  // each attribute whose field differs from its default. Throws what the
  // writer throws.
  void WriteAttributes(XmlWriterContext& context, bool writeAll) const;

  void swap(ReliabilityParams& other);
  bool operator==(const ReliabilityParams& other) const = default;

 private:
  bool m_reliable = false;
  bool m_with_persistence = true;
  uint32_t m_row_count = 0;
  int64_t m_duration = kDefaultQueueDuration;
  int64_t m_cleanup_interval = kDefaultIntervalBetweenCleanups;
  uint32_t m_cleanup_messages = kDefaultMessageCountBetweenCleanups;
  int64_t m_batch_time = kDefaultTimePerBatch;
  uint32_t m_batch_messages = kDefaultMessagesPerBatch;
};

}  // namespace qz

#endif
