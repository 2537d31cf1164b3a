#include "qz_xml_parser/cpl/cpl_persistence_params.h"

#include <utility>

namespace qz {

namespace {

XmlQName Attribute(const char* name) { return XmlQName(name, "", ""); }

const XmlQName kPersistent = Attribute("Persistent");
const XmlQName kStorageType = Attribute("PersistentStorageType");
const XmlQName kCommitInterval = Attribute("PersistentCommitInterval");
const XmlQName kReliable = Attribute("Reliable");
const XmlQName kWithPersistence = Attribute("ReliableWithPersistence");
const XmlQName kRowCount = Attribute("ReliableQueueRowCount");
const XmlQName kDuration = Attribute("ReliableQueueDuration");
const XmlQName kCleanupInterval = Attribute("ReliableQueueIntervalBetweenCleanups");
const XmlQName kCleanupMessages = Attribute("ReliableQueueMessagesBetweenCleanups");
const XmlQName kBatchTime = Attribute("ReliableQueueTimePerBatch");
const XmlQName kBatchMessages = Attribute("ReliableQueueMessagesPerBatch");

}  // namespace

void PersistenceParams::ReadAttributes(XmlReaderContext& context) {
  m_persistent = context.ReadBoolAttribute(kPersistent, false);
  m_storage_type = context.ReadAttribute(kStorageType, std::string());
  m_commit_interval = static_cast<int64_t>(
      context.ReadUint64Attribute(kCommitInterval, static_cast<uint64_t>(kDefaultCommitInterval)));
}

void PersistenceParams::WriteAttributes(XmlWriterContext& context, bool writeAll) const {
  if (!writeAll && !m_persistent) return;
  if (m_persistent) context.WriteBoolAttribute(kPersistent, true);
  if (!m_storage_type.empty()) context.WriteAttribute(kStorageType, m_storage_type);
  if (m_commit_interval != kDefaultCommitInterval) {
    context.WriteUint64Attribute(kCommitInterval, static_cast<uint64_t>(m_commit_interval));
  }
}

void PersistenceParams::swap(PersistenceParams& other) { std::swap(*this, other); }

void ReliabilityParams::ReadAttributes(XmlReaderContext& context) {
  m_reliable = context.ReadBoolAttribute(kReliable, false);
  m_with_persistence = context.ReadBoolAttribute(kWithPersistence, true);
  m_row_count = context.ReadUint32Attribute(kRowCount, 0);
  m_duration = context.ReadInt64Attribute(kDuration, kDefaultQueueDuration);
  m_cleanup_interval = context.ReadInt64Attribute(kCleanupInterval, kDefaultIntervalBetweenCleanups);
  m_cleanup_messages = context.ReadUint32Attribute(kCleanupMessages, kDefaultMessageCountBetweenCleanups);
  m_batch_time = context.ReadInt64Attribute(kBatchTime, kDefaultTimePerBatch);
  m_batch_messages = context.ReadUint32Attribute(kBatchMessages, kDefaultMessagesPerBatch);
}

void ReliabilityParams::WriteAttributes(XmlWriterContext& context, bool writeAll) const {
  if (!writeAll && !m_reliable) return;
  if (m_reliable) context.WriteBoolAttribute(kReliable, true);
  if (!m_with_persistence) context.WriteBoolAttribute(kWithPersistence, false);
  if (m_row_count != 0) context.WriteUint32Attribute(kRowCount, m_row_count);
  if (m_duration != kDefaultQueueDuration) context.WriteInt64Attribute(kDuration, m_duration);
  if (m_cleanup_interval != kDefaultIntervalBetweenCleanups) {
    context.WriteInt64Attribute(kCleanupInterval, m_cleanup_interval);
  }
  if (m_cleanup_messages != kDefaultMessageCountBetweenCleanups) {
    context.WriteUint32Attribute(kCleanupMessages, m_cleanup_messages);
  }
  if (m_batch_time != kDefaultTimePerBatch) context.WriteInt64Attribute(kBatchTime, m_batch_time);
  if (m_batch_messages != kDefaultMessagesPerBatch) context.WriteUint32Attribute(kBatchMessages, m_batch_messages);
}

void ReliabilityParams::swap(ReliabilityParams& other) { std::swap(*this, other); }

}  // namespace qz
