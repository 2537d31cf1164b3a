#ifndef QZ_MUX_QZ_PERSISTENCE_CACHE_H
#define QZ_MUX_QZ_PERSISTENCE_CACHE_H

// The persistent message cache: stores each message (tuple, tuple descriptor,
// control message) once, under a 64-bit message id, however many owners and
// other messages refer to it, and rebuilds all of them after a restart. Also
// the sparse tuple, a read-only view of a tuple through a mapped descriptor,
// which the cache stores and rebuilds.
//
// Records lie under the key name "/CpxPersistentMessageCache/" (as a token):
//   key    block 0  u64 token, block 1  i32 record kind (MessageType),
//          block 2  u64 message id; always 32 bytes
//   value  by kind; a record names other messages by id only:
//     0-4, 6  generic     the message's own body (raw)
//     5       mapped TD   the field map (SerializeMap), then the body
//     7, 8    (re)writable  u64 descriptor id, the tuple body
//     9       negative    i64 timestamp, u64 positive id
//     10      cross prod. i64 timestamp, u64 descriptor id, u32 n, n u64 ids
//     11      sparse      i64 timestamp, u64 mapped descriptor id, u64 base id
//     12      bundle      i64 timestamp, u64 control id (0: none), u32 n,
//                         n u64 member ids
// Numbers are little-endian; message bodies keep their own (big-endian) form.
//
// Failures are logged at level Error and thrown as qz::ExceptionType.

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "qz_mux/qz_flat_map.h"
#include "qz_mux/qz_mux_export.h"
#include "qz_mux/qz_storage.h"
#include "qz_system/cpx_tuple.h"
#include "qz_system/cpx_tuple_descriptor.h"
#include "qz_system/cpx_tuple_kinds.h"
#include "qz_system/qz_memory.h"
#include "qz_system/qz_msg_bundle.h"

namespace qz {

// Shows a base tuple through a mapped descriptor: field i reads field map[i]
// of the base tuple, a field mapped to CpxTupleDescriptor_Mapped::NO_FIELD
// reads as null. Holds no values; its timestamp is its own, its kind the
// base's. Every changing operation throws "can not modify sparse tuple".
//
// Threads: as every tuple; making it thread-safe makes the base thread-safe.
class QZ_MUX_EXPORT CpxTuple_Sparse : public CpxTuple {
 public:
  // Keeps references to the descriptor and the base. The map must have one
  // entry per descriptor field, each NO_FIELD or a field of the base of the
  // same type; otherwise throws "sparse tuple field map does not fit its base
  // tuple" (named values "field", "base_field", "fields_number",
  // "base_fields_number") and nothing is kept.
  CpxTuple_Sparse(PtrView<const CpxTupleDescriptor_Mapped> descriptor, PtrView<const CpxTuple> base,
                  const int64_t& timestamp);
  // Shares the base.
  CpxTuple_Sparse(const CpxTuple_Sparse& other);
  CpxTuple_Sparse& operator=(const CpxTuple_Sparse&) = delete;
  ~CpxTuple_Sparse() override;

  void MakeThreadSafe() override;
  void MakeThreadUnSafe() override;
  // A new sparse tuple over the same base.
  Ptr<Message> Copy(unsigned int sizeHint) const override;
  TupleType GetTupleType() const override { return m_base->GetTupleType(); }
  MessageType GetMessageType() const override { return MessageType_SparseTuple; }
  void SetTupleType(TupleType type) override;

  bool HasFieldValue(unsigned int i) const override {
    const uint32_t entry = MapEntry(i);
    return entry != CpxTupleDescriptor_Mapped::NO_FIELD && m_base->HasFieldValue(entry);
  }
  // An unmapped field gives null and leaves `size` as it was.
  const unsigned char* GetFieldValue(unsigned int i, unsigned int& size) const override {
    const uint32_t entry = MapEntry(i);
    return entry != CpxTupleDescriptor_Mapped::NO_FIELD ? m_base->GetFieldValue(entry, size) : nullptr;
  }
  const unsigned char* GetFieldValue(unsigned int i) const override {
    const uint32_t entry = MapEntry(i);
    return entry != CpxTupleDescriptor_Mapped::NO_FIELD ? m_base->GetFieldValue(entry) : nullptr;
  }
  unsigned int GetFieldSerializeSize(unsigned int i) const override {
    const uint32_t entry = MapEntry(i);
    return entry != CpxTupleDescriptor_Mapped::NO_FIELD ? m_base->GetFieldSerializeSize(entry) : 0;
  }
  unsigned char* AllocateFieldValue(unsigned int i, unsigned int size) override;
  void AllocateBuffer(unsigned int size) override;
  using CpxTuple::SetFieldValue;
  void SetFieldValue(unsigned int i, unsigned int size, const unsigned char* bytes) override;
  void ClearFieldValue(unsigned int i) override;
  void RemoveAllFields() override;
  unsigned int GetDepth() const override { return m_base_depth + 1; }

  PtrView<const CpxTuple> GetBaseTuple() const { return PtrView<const CpxTuple>(m_base); }
  PtrView<const CpxTupleDescriptor_Mapped> GetMappedTD() const {
    return PtrView<const CpxTupleDescriptor_Mapped>(static_cast<const CpxTupleDescriptor_Mapped*>(GetTD().Get()));
  }

 private:
  uint32_t MapEntry(unsigned int i) const { return GetMappedTD()->GetFieldMap()[i]; }

  Ptr<const CpxTuple> m_base;
  unsigned int m_base_depth;
};

// Counts references to messages by identity (the object, never its content)
// and keeps one storage record per cached message while it is referenced.
//
// Owners call, in order: Initialize; after a restart RestoreMessages, their
// own restore (resolving stored ids with AddRestoredTuple), then
// RestoreMessagesFinalize; then AddMessage / RemoveMessage / UpdateMessage
// inside their storage batches; Shutdown or the last release at the end.
//
// AddMessage adds one reference to the message and, first, one to every
// message it refers to (a tuple's descriptor, a negative tuple's positive
// tuple, a sparse tuple's base and descriptor, a cross product's descriptor
// and embedded tuples, a bundle's control message and members); a message's
// record is written when it enters the cache, a rewritable tuple's at every
// AddMessage. RemoveMessage takes them back one for one and deletes a record
// with the message's last reference. Ids count from 1; 0 means none.
//
// Not thread-safe: one owner thread uses it (only its own reference count is
// atomic). Its writes go into the owner's batches; it does no storage I/O
// itself except the read of RestoreMessages, which runs inside the storage
// manager's GetMessages and so must not be called from another read.
class QZ_MUX_EXPORT CpxPersistentMessageCache : public SingleThreadObject, public PtrTarget_MT {
 public:
  // The record kinds: block 1 of every record key.
  enum MessageType : int32_t {
    Unsupported = -1,
    Reset = 0,
    Heartbeat = 1,
    StartBundle = 2,
    EndBundle = 3,
    TupleDescriptor = 4,
    MappedTupleDescriptor = 5,
    Tracer = 6,
    WritableTuple = 7,
    RewritableTuple = 8,
    NegativeTuple = 9,
    CrossProductTuple = 10,
    SparseTuple = 11,
    CompositeBundle = 12,
  };

  static const int m_num_message_cache_buckets = 8192;
  static const int m_num_address_map_buckets = 8192;

  // The key name of every record.
  static const char* const key_name;

  CpxPersistentMessageCache();
  // A copy would share the restore state and delete the other's records.
  CpxPersistentMessageCache(const CpxPersistentMessageCache&) = delete;
  CpxPersistentMessageCache& operator=(const CpxPersistentMessageCache&) = delete;
  // Shutdown.
  ~CpxPersistentMessageCache() override;

  // Binds the cache to the manager and takes the token of the key name from
  // its token manager (which needs the manager's worker).
  void Initialize(PtrView<CpxPersistentStorageManager> manager);

  // Adds one reference to the message (and to those it refers to) and
  // returns its id. Writes the records of messages new to the cache into the
  // batch, referenced ones first. Throws "cannot add messages of type {Type}"
  // for a message (or bundle member) that has no record kind, before any
  // count changes. Inside the restore window nothing is written: a message
  // new then gets its id at once and its record at RestoreMessagesFinalize.
  // Outside the window a batch is required.
  unsigned long long AddMessage(PtrView<const Message> message, PtrView<CpxPersistentStorageBatch> batch);
  // Takes back one AddMessage and returns the message's id; deletes the
  // records whose last reference went (in the batch). Throws "RemoveMessage
  // called on message before AddMessage" for an uncached message.
  unsigned long long RemoveMessage(PtrView<const Message> message, PtrView<CpxPersistentStorageBatch> batch);
  // Writes the record of a cached rewritable tuple again (also inside the
  // restore window); counts nothing. Throws "UpdateMessage called on message
  // before AddMessage" or "cannot update messages of type {Type}".
  unsigned long long UpdateMessage(PtrView<const Message> message, PtrView<CpxPersistentStorageBatch> batch);
  // The message's id; 0 when it is not cached.
  unsigned long long FindMessage(PtrView<const Message> message) const;
  unsigned int GetNumEntries() const { return static_cast<unsigned int>(m_messages.size()); }

  // Opens the restore window: reads every record back through the manager
  // and rebuilds the messages and their references, whatever the order of
  // the records (descriptors must come before what names them, as ascending
  // keys have them). Throws "cannot find message_id" for a descriptor not
  // read yet, "Cannot fixup tuple references on restore" when a referenced
  // tuple never comes, or what a record's reading throws; the cache then
  // stays in the window (Shutdown clears it). Raises the id counter past
  // every stored id.
  void RestoreMessages();
  // Inside the window: the tuple restored under the stored id, with one
  // reference added for the caller (as AddMessage). Throws "cannot find
  // message_id", or "cannot cast address to correct type" when the id names
  // no tuple. The view is valid while the tuple is cached.
  PtrView<const CpxTuple> AddRestoredTuple(unsigned long long id);
  // The same for a restored message of any kind (a bundle, a control
  // message, a descriptor).
  PtrView<const Message> AddRestoredMessage(unsigned long long id);
  // Closes the window: every count becomes what the owners re-established;
  // restored messages nobody claimed are dropped and their records deleted,
  // and the records of messages new in the window written, in the batch
  // (required when there is something to write).
  void RestoreMessagesFinalize(PtrView<CpxPersistentStorageBatch> batch);
  // Rebuilds the message of one record; for the restore's processor.
  // Always true.
  bool RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  // Drops every entry and all state; writes nothing. The next id is 1.
  void Shutdown();

  bool IsRestoring() const { return m_restoring; }

 private:
  class AddressMapping;
  class FixupTuple;
  class FixupTuple_Negative;
  class FixupTuple_Sparse;
  class FixupTuple_IdList;
  class FixupTuple_CrossProduct;
  class FixupCompositeMessage;
  class FixupTupleList;

  struct MessageEntry {
    unsigned long long m_id = 0;
    Ptr<const Message> m_message;
    uint32_t m_count = 0;
    // The references counted while the records were read; taken back when
    // the restore window closes.
    uint32_t m_restored = 0;
    // New in the restore window: the record is written when it closes.
    bool m_pending = false;
  };
  // By identity: the message's address.
  using MessageMap = detail::FlatHashMap<const Message*, MessageEntry>;
  // A record deleted when the restore window closes.
  struct RecordName {
    MessageType m_type;
    unsigned long long m_id;
  };

  MessageType GetMessageType(PtrView<const Message> message) const;
  // Throws for a message, or bundle member, without a record kind.
  void CheckSupported(PtrView<const Message> message) const;
  unsigned long long AddMessageUnchecked(PtrView<const Message> message, PtrView<CpxPersistentStorageBatch> batch);
  unsigned long long RemoveMessageUnchecked(PtrView<const Message> message, PtrView<CpxPersistentStorageBatch> batch);
  // True when a new entry was made. A new entry takes `id` while the records
  // are read, a fresh id otherwise.
  bool IncrementMessageCount(PtrView<const Message> message, unsigned long long& id);
  // True when the entry was erased.
  bool DecrementMessageCount(PtrView<const Message> message, unsigned long long& id);
  // The ids a message names in its record.
  struct References {
    unsigned long long first = 0;         // descriptor, positive tuple or control message
    unsigned long long second = 0;        // a sparse tuple's base
    std::vector<unsigned long long> ids;  // embedded tuples, bundle members
  };
  // Calls `visit` (which returns the id it gives the message) on every
  // message the message refers to, in the order AddMessage adds them.
  template <class Visit>
  static References VisitReferences(PtrView<const Message> message, Visit&& visit);
  void WriteRecord(PtrView<const Message> message, unsigned long long id, const References& references,
                   PtrView<CpxPersistentStorageBatch> batch);
  void RemoveMessageFromPersistentStorage(MessageType type, unsigned long long id,
                                          PtrView<CpxPersistentStorageBatch> batch);
  // A Put of the record key; the caller appends the value.
  Ptr<CpxPersistentStorageMessage_Put> NewRecord(MessageType type, unsigned long long id,
                                                 unsigned int valueCapacity) const;
  void CheckBatch(PtrView<CpxPersistentStorageBatch> batch) const;

  void AddWritableTupleToPersistentStorage(PtrView<const CpxTuple_Writable> tuple, unsigned long long id,
                                           unsigned long long descriptorId, PtrView<CpxPersistentStorageBatch> batch);
  void AddRewritableTupleToPersistentStorage(PtrView<const CpxTuple_Rewritable> tuple, unsigned long long id,
                                             unsigned long long descriptorId,
                                             PtrView<CpxPersistentStorageBatch> batch);
  // The record of a writable or rewritable tuple: descriptor id, then body.
  void AddTupleBodyToPersistentStorage(MessageType type, PtrView<const CpxTuple> tuple, unsigned long long id,
                                       unsigned long long descriptorId, PtrView<CpxPersistentStorageBatch> batch);
  void AddNegativeTupleToPersistentStorage(PtrView<const CpxTuple_Negative> tuple, unsigned long long id,
                                           unsigned long long positiveId, PtrView<CpxPersistentStorageBatch> batch);
  void AddSparseTupleToPersistentStorage(PtrView<const CpxTuple_Sparse> tuple, unsigned long long id,
                                         unsigned long long descriptorId, unsigned long long baseId,
                                         PtrView<CpxPersistentStorageBatch> batch);
  void AddCrossProductTupleToPersistentStorage(PtrView<const CpxTuple_CrossProduct> tuple, unsigned long long id,
                                               unsigned long long descriptorId,
                                               const std::vector<unsigned long long>& ids,
                                               PtrView<CpxPersistentStorageBatch> batch);
  void AddCompositeMessageToPersistentStorage(PtrView<const ControlMessage_CompositeBundle> bundle,
                                              unsigned long long id, unsigned long long controlId,
                                              const std::vector<unsigned long long>& ids,
                                              PtrView<CpxPersistentStorageBatch> batch);
  void AddMappedTDToPersistentStorage(PtrView<const Message> message, unsigned long long id,
                                      PtrView<CpxPersistentStorageBatch> batch);
  void AddGenericMessageToPersistentStorage(PtrView<const Message> message, unsigned long long id,
                                            PtrView<CpxPersistentStorageBatch> batch);

  void RestoreWritableTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreRewritableTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  // A writable or rewritable tuple from its descriptor id and body.
  void RestoreTupleBodyFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record, MessageType type);
  void RestoreNegativeTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreSparseTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreCrossProductTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreCompositeMessageFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreMappedTDFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record);
  void RestoreGenericMessageFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record, MessageType type);
  // Counts a rebuilt message under its stored id and maps the id to it.
  void RegisterRestored(PtrView<const Message> message, unsigned long long id);
  // The ids of value blocks `first` to first + n - 1.
  static std::vector<unsigned long long> ReadIds(const WritableBlocksBuffer& value, unsigned int first,
                                                 unsigned int n);
  void QueueFixup(Ptr<FixupTuple> fixup);
  template <class T>
  PtrView<const T> AddRestored(unsigned long long id);

  MessageMap m_messages;
  unsigned long long m_next_message_id = 0;
  Ptr<CpxPersistentStorageManager> m_storage_manager;
  CpxPersistentStorageKey m_key;
  unsigned long long m_token = 0;
  bool m_restoring = false;
  // The records are being read (RestoreMessages runs).
  bool m_reading = false;
  Ptr<AddressMapping> m_address_mapping;
  Ptr<FixupTupleList> m_fixup_list;
  // Messages new in the restore window, in the order they came.
  std::vector<Ptr<const Message>> m_pending;
  // Restored records whose entries went inside the window.
  std::vector<RecordName> m_window_deletes;
};

}  // namespace qz

#endif
