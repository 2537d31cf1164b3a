#ifndef CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_STATE_ENGINE_H
#define CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_CPX_EXPRESSION_OPERATOR_STATE_ENGINE_H

// The base of every operator state: what an operator keeps from one execution
// to the next, one state per operator and evaluator (that is, per group). An
// operator makes it in CreateState; the evaluator creates it on first use and
// hands it out through CpxExpressionEvaluator_Engine::GetOperatorState, the
// one way to reach it. After a restart, the restore walk hands a state the
// records it wrote.
//
// Records. A state made while its evaluator had a persistence batch has a key:
// the evaluator's key blocks, the int 1 (an operator state) and the unsigned
// operator position; a state made without batch keeps an empty key and writes
// nothing. Each record adds the value id (an int the state class chooses) to
// that key:
//
//   member              key after the state key     value blocks
//   SaveValue<T>        id                          T
//   SaveRawBuffer       id                          the bytes
//   SaveCountValue<T>   id, T                       unsigned count
//   SaveCountString...  id, the text (0: null)      unsigned count
//   SaveCountBlob...    id, the bytes               unsigned count
//   SaveKeyedValue      id, unsigned 64-bit sub-key long long
//   Erase*              the same key as its Save    (a Del)
//
// T is a fixed-width type (bool 1 byte; int, unsigned 4; long long, unsigned
// long long, double 8), little-endian. Texts keep their zero byte, so a null
// text (block of length 0) and an empty one (one zero byte) differ.
//
// Writing members need a batch (callers test the evaluator's
// GetPersistentBatch first) and add one storage message to it; a failure
// while the message is built leaves the batch untouched. Reading members take
// a restored record and the position `pos` of its value-id block; LoadValue
// and LoadRawBuffer read value block 0 only, the counted and keyed loads key
// block pos + 1 as well. They throw the block failures of the storage
// records: "The block {BlockNum} is not found in persistent storage key",
// "The block {BlockNum} has incorrect size in persistent storage key", "The
// block {BlockNum} has incorrect string in persistent storage key" (named
// value "BlockNum").
//
// Threads: used by the thread that executes (or restores) its evaluator only;
// plain count, no lock.

#include "cpx_expressions/cpx_expressions_export.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_ptr.h"
#include "qz_system/qz_raw_buffer.h"

namespace qz {

class CpxExpressionEvaluator_Engine;
class CpxPersistentMessageCache;
class CpxTuple;

class QZ_EXPRESSIONS_EXPORT CpxExpressionOperatorState_Engine : public QZMemoryObject, public PtrTarget_Basic {
 public:
  using Bytes = RawBuffer<unsigned char, unsigned int>;
  using WritableBytes = WritableRawBuffer<unsigned char, unsigned int>;

  CpxExpressionOperatorState_Engine() = default;
  // A copy has its own count and a copy of the key.
  CpxExpressionOperatorState_Engine(const CpxExpressionOperatorState_Engine& other)
      : QZMemoryObject(), PtrTarget_Basic(), m_persistent_key(other.m_persistent_key) {}
  CpxExpressionOperatorState_Engine& operator=(const CpxExpressionOperatorState_Engine& other);
  ~CpxExpressionOperatorState_Engine() override = default;

  // Called before each restored record the state is handed, so possibly many
  // times; a state with persistent structures of its own takes the three on
  // the first call. Nothing here.
  virtual void InitializePersistence(PtrView<CpxPersistentStorageBatch> batch, PtrView<CpxPersistentMessageCache> cache,
                                     PtrView<CpxPersistentStorageManager> manager) {
    (void)batch;
    (void)cache;
    (void)manager;
  }
  // Takes a restored record whose key starts with the state's key; pos is the
  // position of the value-id block in that key. True when taken. A value id
  // the state class does not write is reported with ThrowWrongValueType.
  virtual bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) = 0;
  // Back to the initial value: counts and sums zero, no value defined,
  // collections empty.
  virtual void ResetState() = 0;
  // Another name of ResetState, for the operator families that use it.
  void Clear() { ResetState(); }

  // Empty unless the evaluator had a batch when it made the state.
  const CpxPersistentStorageKey& GetPersistentKey() const { return m_persistent_key; }

  // ---- Writing (batch must not be null)
  template <class T>
  void SaveValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const T& value) const {
    static_assert(detail::kStorableValue<T>, "a fixed-width value");
    Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, 0);
    put->GetValue().AppendTypedValue<T>(value);
    batch->AddStorageMessage(put);
  }
  void SaveRawBuffer(PtrView<CpxPersistentStorageBatch> batch, int valueId, const WritableBytes& bytes) const;
  template <class T>
  void SaveCountValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const T& value, unsigned int count) const {
    static_assert(detail::kStorableValue<T>, "a fixed-width value");
    Ptr<CpxPersistentStorageMessage_Put> put = NewPut(valueId, WritableBlocksBuffer::GetRealBlockSize(sizeof(T)));
    put->GetKey().AppendTypedValue<T>(value);
    AddCount(batch, put, count);
  }
  // A null text stands for the null string.
  void SaveCountStringValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const char* const& text,
                            unsigned int count) const;
  void SaveCountBlobValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const Bytes& bytes,
                          unsigned int count) const;
  template <class T>
  void EraseCountValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const T& value) const {
    static_assert(detail::kStorableValue<T>, "a fixed-width value");
    Ptr<CpxPersistentStorageMessage_Del> del = NewDel(valueId, WritableBlocksBuffer::GetRealBlockSize(sizeof(T)));
    del->GetKey().AppendTypedValue<T>(value);
    batch->AddStorageMessage(del);
  }
  void EraseCountStringValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const char* text) const;
  void EraseCountBlobValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const Bytes& bytes) const;
  void SaveKeyedValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, const long long& value,
                      unsigned long long subKey) const;
  void EraseKeyedValue(PtrView<CpxPersistentStorageBatch> batch, int valueId, unsigned long long subKey) const;

  // ---- Reading a restored record
  // The value id: the int in key block pos.
  int GetValueType(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos) const;
  // Value block 0; pos and valueId are not read (the caller has tested the id).
  template <class T>
  T LoadValue(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId) const {
    static_assert(detail::kStorableValue<T>, "a fixed-width value");
    (void)pos;
    (void)valueId;
    return record->GetValue().GetTypedValue<T>(0);
  }
  // Replaces out's content with value block 0.
  void LoadRawBuffer(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId,
                     WritableBytes& out) const;
  // Sets count from value block 0; returns key block pos + 1.
  template <class T>
  T LoadCountValue(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId,
                   unsigned int& count) const {
    static_assert(detail::kStorableValue<T>, "a fixed-width value");
    (void)valueId;
    count = record->GetValue().GetTypedValue<unsigned int>(0);
    return record->GetKey().GetTypedValue<T>(pos + 1);
  }
  // The text points into the record's key (null for the null string) and
  // lives as long as the record.
  const char* LoadCountStringValue(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId,
                                   unsigned int& count) const;
  // out gets key block pos + 1, then count value block 0.
  void LoadCountBlobValue(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId,
                          unsigned int& count, WritableBytes& out) const;
  // Sets subKey from key block pos + 1; returns value block 0.
  long long LoadKeyedValue(PtrView<CpxPersistentStorageMessage_Put> record, unsigned int pos, int valueId,
                           unsigned long long& subKey) const;

  // Logs and throws QZ_SERVER_EXPRESSION_PERSISTENCE_WRONG_RESTORED_VALUE_TYPE
  // ("Type", "Operator") for a restored value id (or record kind) nobody
  // wrote.
  [[noreturn]] static void ThrowWrongValueType(int type, const char* operatorName);

 private:
  friend class CpxExpressionEvaluator_Engine;

  // A Put (Del) of the state key and the value id, with room for `more` key
  // bytes after the id.
  Ptr<CpxPersistentStorageMessage_Put> NewPut(int valueId, unsigned int more) const;
  Ptr<CpxPersistentStorageMessage_Del> NewDel(int valueId, unsigned int more) const;
  static void AddCount(PtrView<CpxPersistentStorageBatch> batch, const Ptr<CpxPersistentStorageMessage_Put>& put,
                       unsigned int count);

  CpxPersistentStorageKey m_persistent_key;
};

// The tuple the message cache restored under the id, held once more in the
// cache (as AddMessage), for as long as the restore window is open. Throws
// "cannot find message_id" ("message_id") without cache, outside the window
// or for an unknown id, and "cannot cast address to correct type" when the
// id names no tuple.
QZ_EXPRESSIONS_EXPORT Ptr<const CpxTuple> RestoreCachedTuple(PtrView<CpxPersistentMessageCache> cache,
                                                             unsigned long long id);

}  // namespace qz

#endif
