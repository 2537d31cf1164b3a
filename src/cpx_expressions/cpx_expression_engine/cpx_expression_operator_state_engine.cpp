#include "cpx_expressions/cpx_expression_engine/cpx_expression_operator_state_engine.h"

#include <cstring>

#include "qz_messages/qz_messages.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_system/qz_logging.h"

namespace qz {

namespace {

// The key room of a value-id block.
constexpr unsigned int kIdBlock = 8;

}  // namespace

CpxExpressionOperatorState_Engine& CpxExpressionOperatorState_Engine::operator=(
    const CpxExpressionOperatorState_Engine& other) {
  CpxPersistentStorageKey copy(other.m_persistent_key);
  m_persistent_key.Swap(m_persistent_key, copy);
  return *this;
}

Ptr<CpxPersistentStorageMessage_Put> CpxExpressionOperatorState_Engine::NewPut(int valueId, unsigned int more) const {
  Ptr<CpxPersistentStorageMessage_Put> put(new CpxPersistentStorageMessage_Put(m_persistent_key, kIdBlock + more, 0));
  put->GetKey().AppendTypedValue<int>(valueId);
  return put;
}

Ptr<CpxPersistentStorageMessage_Del> CpxExpressionOperatorState_Engine::NewDel(int valueId, unsigned int more) const {
  Ptr<CpxPersistentStorageMessage_Del> del(new CpxPersistentStorageMessage_Del(m_persistent_key, kIdBlock + more));
  del->GetKey().AppendTypedValue<int>(valueId);
  return del;
}

void CpxExpressionOperatorState_Engine::AddCount(PtrView<CpxPersistentStorageBatch> batch,
                                                 const Ptr<CpxPersistentStorageMessage_Put>& put, unsigned int count) {
  put->GetValue().AppendTypedValue<unsigned int>(count);
  batch->AddStorageMessage(put);
}

void CpxExpressionOperatorState_Engine::SaveRawBuffer(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                      const WritableBytes& bytes) const {
  Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, 0);
  put->GetValue().AppendRawValue(bytes.GetData(), bytes.GetSize());
  batch->AddStorageMessage(put);
}

void CpxExpressionOperatorState_Engine::SaveCountStringValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                             const char* const& text, unsigned int count) const {
  const unsigned int size = text != nullptr ? static_cast<unsigned int>(std::strlen(text) + 1) : 0;
  Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, WritableBlocksBuffer::GetRealBlockSize(size));
  put->GetKey().AppendTypedValue<const char*>(text);
  AddCount(batch, put, count);
}

void CpxExpressionOperatorState_Engine::SaveCountBlobValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                           const Bytes& bytes, unsigned int count) const {
  Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, WritableBlocksBuffer::GetRealBlockSize(bytes.GetSize()));
  put->GetKey().AppendRawValue(bytes.GetData(), bytes.GetSize());
  AddCount(batch, put, count);
}

void CpxExpressionOperatorState_Engine::EraseCountStringValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                              const char* text) const {
  const unsigned int size = text != nullptr ? static_cast<unsigned int>(std::strlen(text) + 1) : 0;
  Ptr<CpxPersistentStorageMessage_Del> del = NewDel(valueId, WritableBlocksBuffer::GetRealBlockSize(size));
  del->GetKey().AppendTypedValue<const char*>(text);
  batch->AddStorageMessage(del);
}

void CpxExpressionOperatorState_Engine::EraseCountBlobValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                            const Bytes& bytes) const {
  Ptr<CpxPersistentStorageMessage_Del> del = NewDel(valueId, WritableBlocksBuffer::GetRealBlockSize(bytes.GetSize()));
  del->GetKey().AppendRawValue(bytes.GetData(), bytes.GetSize());
  batch->AddStorageMessage(del);
}

void CpxExpressionOperatorState_Engine::SaveKeyedValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                       const long long& value, unsigned long long subKey) const {
  Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, WritableBlocksBuffer::GetRealBlockSize(8));
  put->GetKey().AppendTypedValue<unsigned long long>(subKey);
  put->GetValue().AppendTypedValue<long long>(value);
  batch->AddStorageMessage(put);
}

void CpxExpressionOperatorState_Engine::EraseKeyedValue(PtrView<CpxPersistentStorageBatch> batch, int valueId,
                                                        unsigned long long subKey) const {
  Ptr<CpxPersistentStorageMessage_Del> del = NewDel(valueId, WritableBlocksBuffer::GetRealBlockSize(8));
  del->GetKey().AppendTypedValue<unsigned long long>(subKey);
  batch->AddStorageMessage(del);
}

int CpxExpressionOperatorState_Engine::GetValueType(PtrView<CpxPersistentStorageMessage_Put> record,
                                                    unsigned int pos) const {
  return record->GetKey().GetTypedValue<int>(pos);
}

void CpxExpressionOperatorState_Engine::LoadRawBuffer(PtrView<CpxPersistentStorageMessage_Put> record,
                                                      unsigned int pos, int valueId, WritableBytes& out) const {
  (void)pos;
  (void)valueId;
  const WritableBlocksBuffer& value = record->GetValue();
  const unsigned char* bytes = value.GetRawValue(0);
  out.Clear();
  out.Append(bytes, value.GetRawValueSize(0));
}

const char* CpxExpressionOperatorState_Engine::LoadCountStringValue(PtrView<CpxPersistentStorageMessage_Put> record,
                                                                    unsigned int pos, int valueId,
                                                                    unsigned int& count) const {
  (void)valueId;
  count = record->GetValue().GetTypedValue<unsigned int>(0);
  return record->GetKey().GetTypedValue<const char*>(pos + 1);
}

void CpxExpressionOperatorState_Engine::LoadCountBlobValue(PtrView<CpxPersistentStorageMessage_Put> record,
                                                           unsigned int pos, int valueId, unsigned int& count,
                                                           WritableBytes& out) const {
  (void)valueId;
  const CpxPersistentStorageKey& key = record->GetKey();
  const unsigned char* bytes = key.GetRawValue(pos + 1);
  out.Clear();
  out.Append(bytes, key.GetRawValueSize(pos + 1));
  count = record->GetValue().GetTypedValue<unsigned int>(0);
}

long long CpxExpressionOperatorState_Engine::LoadKeyedValue(PtrView<CpxPersistentStorageMessage_Put> record,
                                                            unsigned int pos, int valueId,
                                                            unsigned long long& subKey) const {
  (void)valueId;
  subKey = record->GetKey().GetTypedValue<unsigned long long>(pos + 1);
  return record->GetValue().GetTypedValue<long long>(0);
}

void CpxExpressionOperatorState_Engine::ThrowWrongValueType(int type, const char* operatorName) {
  QZ_LOG_THROW(nullptr, QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE, Error) {
    log["Type"] = type;
    log["Operator"] = operatorName;
  }
  QZ_UNREACHABLE();
}

Ptr<const CpxTuple> RestoreCachedTuple(PtrView<CpxPersistentMessageCache> cache, unsigned long long id) {
  if (!cache) {
    QZ_LOG_THROW(nullptr, "cannot find message_id", Error) { log["message_id"] = id; }
  }
  return Ptr<const CpxTuple>(cache->AddRestoredTuple(id).Get());
}

}  // namespace qz
