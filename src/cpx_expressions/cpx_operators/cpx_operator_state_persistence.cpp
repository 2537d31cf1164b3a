#include "cpx_expressions/cpx_operators/cpx_operator_state_persistence.h"

#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

constexpr unsigned int kSequenceBlock = 12;

// Most significant byte first: element keys sort by sequence number.
void AppendSequence(CpxPersistentStorageKey& key, unsigned long long sequence) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(sequence >> (8 * (7 - i)));
  key.AppendRawValue(bytes, sizeof bytes);
}

}  // namespace

StoredElementsPersistence::StoredElementsPersistence(const CpxPersistentStorageKey& prefix,
                                                     PtrView<CpxPersistentStorageBatch> batch,
                                                     PtrView<CpxPersistentMessageCache> cache)
    : m_batch(batch.Get()), m_cache(cache.Get()), m_key(prefix), m_prefix_blocks(prefix.GetValuesNumber()) {}

StoredElementsPersistence::StoredElementsPersistence(const StoredElementsPersistence& other)
    : m_batch(other.m_batch), m_cache(other.m_cache), m_key(other.m_key), m_prefix_blocks(other.m_prefix_blocks) {}

StoredElementsPersistence& StoredElementsPersistence::operator=(const StoredElementsPersistence& other) {
  CpxPersistentStorageKey key(other.m_key);
  m_batch = other.m_batch;
  m_cache = other.m_cache;
  m_key.Swap(m_key, key);
  m_prefix_blocks = other.m_prefix_blocks;
  return *this;
}

StoredElementsPersistence::~StoredElementsPersistence() {
  m_key.RemoveAll();
  m_cache.Reset();
  m_batch.Reset();
}

void StoredElementsPersistence::RequireCache() const {
  if (!m_cache) {
    QZ_LOG_THROW(this, "persistent binding of kept tuples is not bound", Error) {}
  }
}

void StoredElementsPersistence::SaveElement(const Element& element) const {
  RequireCache();
  const unsigned long long id = m_cache->AddMessage(element.m_value, m_batch);
  Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(m_key, kSequenceBlock, 0));
  AppendSequence(put->GetKey(), element.m_sequence);
  put->GetValue().AppendTypedValue<unsigned long long>(id);
  m_batch->AddStorageMessage(put);
}

void StoredElementsPersistence::EraseElement(const Element& element) const {
  RequireCache();
  m_cache->RemoveMessage(element.m_value, m_batch);
  Ptr<CpxPersistentStorageMessage_Del> del(new CpxPersistentStorageMessage_Del(m_key, kSequenceBlock));
  AppendSequence(del->GetKey(), element.m_sequence);
  m_batch->AddStorageMessage(del);
}

void StoredElementsPersistence::EraseAll(Elements::const_iterator first, Elements::const_iterator last) const {
  RequireCache();
  for (; first != last; ++first) m_cache->RemoveMessage(first->m_value, m_batch);
  Ptr<CpxPersistentStorageMessage_DelAll> del(new CpxPersistentStorageMessage_DelAll(m_key, 0));
  m_batch->AddStorageMessage(del);
}

StoredElementsPersistence::Element StoredElementsPersistence::LoadElement(
    PtrView<CpxPersistentStorageMessage_Put> record) const {
  const CpxPersistentStorageKey& key = record->GetKey();
  // Read as a number only for its checks: the bytes are big-endian.
  key.GetTypedValue<unsigned long long>(m_prefix_blocks);
  const unsigned char* bytes = key.GetRawValue(m_prefix_blocks);
  unsigned long long sequence = 0;
  for (int i = 0; i < 8; ++i) sequence = sequence << 8 | bytes[i];
  const unsigned long long id = record->GetValue().GetTypedValue<unsigned long long>(0);
  return Element(RestoreCachedTuple(PtrView<CpxPersistentMessageCache>(m_cache.Get()), id), sequence);
}

}  // namespace qz
