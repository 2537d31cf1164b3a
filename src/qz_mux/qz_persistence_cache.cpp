#include "qz_mux/qz_persistence_cache.h"

#include <algorithm>

#include "qz_system/qz_alias.h"
#include "qz_system/qz_clock.h"
#include "qz_system/qz_logging.h"

namespace qz {

// ---- CpxTuple_Sparse

namespace {

[[noreturn]] void ThrowSparse(const void* tuple) {
  QZ_LOG_THROW(tuple, "can not modify sparse tuple", Error) {}
  QZ_UNREACHABLE();
}

// Reading a field through an entry past the base, or as another type than the
// base holds, would read past the base's values.
void CheckSparseMap(const CpxTuple_Sparse& tuple) {
  const CpxTupleDescriptor& descriptor = *tuple.GetTD();
  const CpxTupleDescriptor& base = *tuple.GetBaseTuple()->GetTD();
  const std::vector<uint32_t>& map = tuple.GetMappedTD()->GetFieldMap();
  const unsigned int n = descriptor.GetFieldsNumber();
  const unsigned int baseFields = base.GetFieldsNumber();
  if (map.size() < n) {
    QZ_LOG_THROW(&tuple, "sparse tuple field map does not fit its base tuple", Error) {
      log["fields_number"] = n;
      log["map_length"] = map.size();
      log["base_fields_number"] = baseFields;
    }
  }
  for (unsigned int i = 0; i < n; ++i) {
    const uint32_t entry = map[i];
    if (entry == CpxTupleDescriptor_Mapped::NO_FIELD) continue;
    if (entry >= baseFields ||
        descriptor.GetFieldAt(i)->Compare(PtrView<const CpxTupleField>(base.GetFieldAt(entry))) != 0) {
      QZ_LOG_THROW(&tuple, "sparse tuple field map does not fit its base tuple", Error) {
        log["field"] = i;
        log["base_field"] = entry;
        log["fields_number"] = n;
        log["base_fields_number"] = baseFields;
      }
    }
  }
}

}  // namespace

CpxTuple_Sparse::CpxTuple_Sparse(PtrView<const CpxTupleDescriptor_Mapped> descriptor, PtrView<const CpxTuple> base,
                                 const int64_t& timestamp)
    : CpxTuple(descriptor, timestamp), m_base(base), m_base_depth(base->GetDepth()) {
  CheckSparseMap(*this);
}

CpxTuple_Sparse::CpxTuple_Sparse(const CpxTuple_Sparse& other)
    : MultyThreadObject(), CpxTuple(other), m_base(other.m_base), m_base_depth(other.m_base_depth) {}

CpxTuple_Sparse::~CpxTuple_Sparse() = default;

void CpxTuple_Sparse::MakeThreadSafe() {
  CpxTuple::MakeThreadSafe();
  if (!m_base->IsThreadSafe()) const_cast<CpxTuple*>(m_base.Get())->MakeThreadSafe();
}

void CpxTuple_Sparse::MakeThreadUnSafe() {
  CpxTuple::MakeThreadUnSafe();
  if (IsThreadSafe()) return;
  if (m_base->IsThreadSafe()) const_cast<CpxTuple*>(m_base.Get())->MakeThreadUnSafe();
}

Ptr<Message> CpxTuple_Sparse::Copy(unsigned int) const { return Ptr<Message>(new CpxTuple_Sparse(*this)); }

void CpxTuple_Sparse::SetTupleType(TupleType) { ThrowSparse(this); }
unsigned char* CpxTuple_Sparse::AllocateFieldValue(unsigned int, unsigned int) { ThrowSparse(this); }
void CpxTuple_Sparse::AllocateBuffer(unsigned int) { ThrowSparse(this); }
void CpxTuple_Sparse::SetFieldValue(unsigned int, unsigned int, const unsigned char*) { ThrowSparse(this); }
void CpxTuple_Sparse::ClearFieldValue(unsigned int) { ThrowSparse(this); }
void CpxTuple_Sparse::RemoveAllFields() { ThrowSparse(this); }

// ---- Restore helpers

// Stored id -> restored message, for the restore under way. The entries of
// the cache own the messages.
class CpxPersistentMessageCache::AddressMapping : public PtrTarget_Basic {
 public:
  using Map = detail::FlatHashMap<unsigned long long, const Message*>;
  // Valid until the next Insert or Erase; End() when the id is unknown.
  using Position = const Message* const*;

  AddressMapping() : m_map(m_num_address_map_buckets) {}

  Position Find(unsigned long long id) const { return m_map.Find(id); }
  Position End() const { return nullptr; }
  // The first insertion of an id counts.
  void Insert(unsigned long long id, PtrView<const Message> message) {
    bool made = false;
    const Message** slot = m_map.Emplace(id, made);
    if (made) *slot = message.Get();
  }
  void Erase(unsigned long long id) { m_map.Erase(id); }

  template <class T>
  PtrView<const T> GetPtr(unsigned long long id) const {
    const Position found = m_map.Find(id);
    if (found == End()) {
      QZ_LOG_THROW(this, "cannot find message_id", Error) { log["message_id"] = id; }
    }
    return Cast<T>(*found);
  }
  template <class T>
  PtrView<const T> GetPtr(Position position) const {
    if (position == End()) {
      QZ_LOG_THROW(this, "invalid iterator", Error) {}
    }
    return Cast<T>(*position);
  }

 private:
  template <class T>
  PtrView<const T> Cast(PtrView<const Message> message) const {
    const T* typed = dynamic_cast<const T*>(message.Get());
    if (typed == nullptr) {
      QZ_LOG_THROW(this, "cannot cast address to correct type", Error) {}
    }
    return PtrView<const T>(typed);
  }

  Map m_map;
};

// A rebuild that waits for the messages it refers to.
class CpxPersistentMessageCache::FixupTuple : public PtrTarget_Basic {
 public:
  FixupTuple(CpxPersistentMessageCache* cache, unsigned long long id) : m_cache(cache), m_id(id) {}
  // True once the message is built and registered; false, changing nothing,
  // while a message it refers to is not restored yet.
  virtual bool Fixup() = 0;

 protected:
  AddressMapping& Mapping() const { return *m_cache->m_address_mapping; }
  // Counts one more reference to a restored message.
  void Count(PtrView<const Message> message, unsigned long long id) const { m_cache->IncrementMessageCount(message, id); }

  CpxPersistentMessageCache* m_cache;
  unsigned long long m_id;
};

class CpxPersistentMessageCache::FixupTupleList : public PtrTarget_Basic {
 public:
  std::list<Ptr<FixupTuple>> m_fixups;
};

class CpxPersistentMessageCache::FixupTuple_Negative : public FixupTuple {
 public:
  FixupTuple_Negative(CpxPersistentMessageCache* cache, unsigned long long id, unsigned long long positiveId,
                      int64_t timestamp)
      : FixupTuple(cache, id), m_positive_id(positiveId), m_timestamp(timestamp) {}

  bool Fixup() override {
    const AddressMapping::Position found = Mapping().Find(m_positive_id);
    if (found == Mapping().End()) return false;
    PtrView<const CpxTuple> positive = Mapping().GetPtr<CpxTuple>(found);
    Ptr<CpxTuple_Negative> negative(new CpxTuple_Negative(positive, m_timestamp));
    Count(positive, m_positive_id);
    m_cache->RegisterRestored(negative, m_id);
    return true;
  }

 private:
  unsigned long long m_positive_id;
  int64_t m_timestamp;
};

class CpxPersistentMessageCache::FixupTuple_Sparse : public FixupTuple {
 public:
  FixupTuple_Sparse(CpxPersistentMessageCache* cache, unsigned long long id,
                    PtrView<const CpxTupleDescriptor_Mapped> descriptor, unsigned long long baseId, int64_t timestamp)
      : FixupTuple(cache, id), m_base_id(baseId), m_timestamp(timestamp), m_descriptor(descriptor) {}

  bool Fixup() override {
    const AddressMapping::Position found = Mapping().Find(m_base_id);
    if (found == Mapping().End()) return false;
    PtrView<const CpxTuple> base = Mapping().GetPtr<CpxTuple>(found);
    Ptr<CpxTuple_Sparse> sparse(new CpxTuple_Sparse(m_descriptor, base, m_timestamp));
    Count(base, m_base_id);
    m_cache->RegisterRestored(sparse, m_id);
    return true;
  }

 private:
  unsigned long long m_base_id;
  int64_t m_timestamp;
  Ptr<const CpxTupleDescriptor_Mapped> m_descriptor;
};

namespace {

// The tuples a cross product is built from, in order.
class TupleList {
 public:
  void reserve(size_t n) { m_tuples.reserve(n); }
  void push_back(PtrView<const CpxTuple> tuple) { m_tuples.emplace_back(tuple); }
  size_t size() const { return m_tuples.size(); }
  const Ptr<const CpxTuple>& operator[](size_t i) const { return m_tuples.at(i); }

 private:
  std::vector<Ptr<const CpxTuple>> m_tuples;
};

// A product field read as another type than its embedded field holds would
// read past that tuple's value. Field counts are the product's own check.
void CheckProductFieldTypes(const CpxTupleDescriptor& descriptor, const TupleList& tuples, const void* reporter) {
  const unsigned int n = descriptor.GetFieldsNumber();
  unsigned int placed = 0;
  for (size_t t = 0; t < tuples.size(); ++t) {
    const CpxTupleDescriptor& own = *tuples[t]->GetTD();
    const unsigned int k = own.GetFieldsNumber();
    for (unsigned int f = 0; f < k && placed < n; ++f, ++placed) {
      if (descriptor.GetFieldAt(placed)->Compare(PtrView<const CpxTupleField>(own.GetFieldAt(f))) != 0) {
        QZ_LOG_THROW(reporter, "cross product field {field} has another type than its embedded field", Error) {
          log["field"] = placed;
          log["ii"] = static_cast<unsigned int>(t);
          log["tuple_field"] = f;
        }
      }
    }
  }
}

}  // namespace

// A rebuild from a descriptor (or control message) and a list of ids: the
// cross product and the bundle.
class CpxPersistentMessageCache::FixupTuple_IdList : public FixupTuple {
 public:
  FixupTuple_IdList(CpxPersistentMessageCache* cache, unsigned long long id, PtrView<const CpxTupleDescriptor> head,
                    std::vector<unsigned long long> ids, int64_t timestamp)
      : FixupTuple(cache, id), m_head(head), m_ids(std::move(ids)), m_timestamp(timestamp) {}

 protected:
  // The mapping's positions of every id, or false while one is unknown;
  // nothing is counted or built before all are known.
  bool FindAll(std::vector<AddressMapping::Position>& found) const {
    found.reserve(m_ids.size());
    for (unsigned long long id : m_ids) {
      found.push_back(Mapping().Find(id));
      if (found.back() == Mapping().End()) return false;
    }
    return true;
  }

  Ptr<const CpxTupleDescriptor> m_head;  // null for a bundle without a control message
  std::vector<unsigned long long> m_ids;
  int64_t m_timestamp;
};

class CpxPersistentMessageCache::FixupTuple_CrossProduct : public FixupTuple_IdList {
 public:
  using FixupTuple_IdList::FixupTuple_IdList;

  bool Fixup() override {
    std::vector<AddressMapping::Position> found;
    if (!FindAll(found)) return false;
    TupleList tuples;
    tuples.reserve(found.size());
    for (const AddressMapping::Position& position : found) tuples.push_back(Mapping().GetPtr<CpxTuple>(position));
    CheckProductFieldTypes(*m_head, tuples, this);
    Ptr<CpxTuple_CrossProduct> product = CpxTuple_CrossProduct::Create(m_head, tuples, m_timestamp);
    for (size_t i = 0; i < m_ids.size(); ++i) Count(tuples[i], m_ids[i]);
    m_cache->RegisterRestored(product, m_id);
    return true;
  }
};

class CpxPersistentMessageCache::FixupCompositeMessage : public FixupTuple_IdList {
 public:
  using FixupTuple_IdList::FixupTuple_IdList;

  bool Fixup() override {
    std::vector<AddressMapping::Position> found;
    if (!FindAll(found)) return false;
    Ptr<ControlMessage_CompositeBundle> bundle(
        new ControlMessage_CompositeBundle(PtrView<const ControlMessage>(m_head), m_timestamp));
    for (size_t i = 0; i < found.size(); ++i) {
      PtrView<const Message> member = Mapping().GetPtr<Message>(found[i]);
      // The bundle shares the member, which stays unchanged.
      bundle->AddMessage(PtrView<Message>(const_cast<Message*>(member.Get())));
      Count(member, m_ids[i]);
    }
    m_cache->RegisterRestored(bundle, m_id);
    return true;
  }
};

// ---- The cache

// In the order of the records: a sparse tuple's base before its descriptor, a
// cross product's descriptor before its tuples, a bundle's control message
// before its members.
template <class Visit>
CpxPersistentMessageCache::References CpxPersistentMessageCache::VisitReferences(PtrView<const Message> message,
                                                                                 Visit&& visit) {
  References references;
  switch (message->GetMessageType()) {
    case Message::MessageType_WritableTuple:
    case Message::MessageType_RewritableTuple:
      references.first = visit(static_cast<const CpxTuple*>(message.Get())->GetTD());
      break;
    case Message::MessageType_NegativeTuple:
      references.first = visit(static_cast<const CpxTuple*>(message.Get())->GetPositiveTuple());
      break;
    case Message::MessageType_SparseTuple: {
      const CpxTuple_Sparse* sparse = static_cast<const CpxTuple_Sparse*>(message.Get());
      references.second = visit(sparse->GetBaseTuple());
      references.first = visit(sparse->GetTD());
      break;
    }
    case Message::MessageType_CrossProductTuple: {
      const CpxTuple_CrossProduct* product = static_cast<const CpxTuple_CrossProduct*>(message.Get());
      references.first = visit(product->GetTD());
      const unsigned int n = product->GetNumEmbeddedTuples();
      references.ids.reserve(n);
      for (unsigned int g = 0; g < n; ++g) references.ids.push_back(visit(product->GetEmbeddedTuple(g)));
      break;
    }
    case Message::MessageType_CompositeBundle: {
      const ControlMessage_CompositeBundle* bundle = static_cast<const ControlMessage_CompositeBundle*>(message.Get());
      if (PtrView<const ControlMessage> control = bundle->GetControlMessage()) references.first = visit(control);
      const unsigned int n = bundle->GetNumMessages();
      references.ids.reserve(n);
      for (unsigned int i = 0; i < n; ++i) references.ids.push_back(visit(bundle->GetMessageAtPos(i)));
      break;
    }
    default:
      break;
  }
  return references;
}

const char* const CpxPersistentMessageCache::key_name = "/CpxPersistentMessageCache/";

CpxPersistentMessageCache::CpxPersistentMessageCache() : m_messages(m_num_message_cache_buckets) {}

CpxPersistentMessageCache::~CpxPersistentMessageCache() { Shutdown(); }

void CpxPersistentMessageCache::Initialize(PtrView<CpxPersistentStorageManager> manager) {
  const unsigned long long token = manager->GetStorageTokenManager()->GetToken(key_name);
  m_storage_manager = manager;
  m_token = token;
  m_key.RemoveAll();
  m_key.SetKeyToken(m_token);
}

void CpxPersistentMessageCache::Shutdown() {
  m_fixup_list.Reset();
  m_address_mapping.Reset();
  m_pending.clear();
  m_window_deletes.clear();
  m_messages.Clear();
  m_next_message_id = 0;
  m_storage_manager.Reset();
  m_key.RemoveAll();
  m_token = 0;
  m_restoring = false;
  m_reading = false;
}

CpxPersistentMessageCache::MessageType CpxPersistentMessageCache::GetMessageType(
    PtrView<const Message> message) const {
  switch (message->GetMessageType()) {
    case Message::MessageType_Reset: return Reset;
    case Message::MessageType_Heartbeat: return Heartbeat;
    case Message::MessageType_StartBundle: return StartBundle;
    case Message::MessageType_EndBundle: return EndBundle;
    case Message::MessageType_TupleDescriptor: return TupleDescriptor;
    case Message::MessageType_MappedTupleDescriptor: return MappedTupleDescriptor;
    case Message::MessageType_Tracer: return Tracer;
    case Message::MessageType_WritableTuple: return WritableTuple;
    case Message::MessageType_RewritableTuple: return RewritableTuple;
    case Message::MessageType_NegativeTuple: return NegativeTuple;
    case Message::MessageType_CrossProductTuple: return CrossProductTuple;
    case Message::MessageType_SparseTuple: return SparseTuple;
    case Message::MessageType_CompositeBundle: return CompositeBundle;
    default: return Unsupported;
  }
}

void CpxPersistentMessageCache::CheckSupported(PtrView<const Message> message) const {
  if (GetMessageType(message) == Unsupported) {
    QZ_LOG_THROW(this, "cannot add messages of type {Type}", Error) {
      log["Type"] = static_cast<int32_t>(message->GetMessageType());
    }
  }
  VisitReferences(message, [this](PtrView<const Message> referenced) {
    CheckSupported(referenced);
    return 0ull;
  });
}

void CpxPersistentMessageCache::CheckBatch(PtrView<CpxPersistentStorageBatch> batch) const {
  if (!m_storage_manager) {
    QZ_LOG_THROW(this, "persistent message cache is not initialized", Error) {}
  }
  if (!batch) {
    QZ_LOG_THROW(this, "persistent message cache has no storage batch to write to", Error) {}
  }
}

unsigned long long CpxPersistentMessageCache::AddMessage(PtrView<const Message> message,
                                                         PtrView<CpxPersistentStorageBatch> batch) {
  CheckSupported(message);
  if (!m_restoring) CheckBatch(batch);
  return AddMessageUnchecked(message, batch);
}

unsigned long long CpxPersistentMessageCache::AddMessageUnchecked(PtrView<const Message> message,
                                                                  PtrView<CpxPersistentStorageBatch> batch) {
  const References references = VisitReferences(
      message, [this, batch](PtrView<const Message> referenced) { return AddMessageUnchecked(referenced, batch); });
  unsigned long long id = 0;
  const bool created = IncrementMessageCount(message, id);
  // A rewritable tuple's values may have changed since it was written.
  if (!m_restoring && (created || message->GetMessageType() == Message::MessageType_RewritableTuple)) {
    WriteRecord(message, id, references, batch);
  }
  return id;
}

unsigned long long CpxPersistentMessageCache::RemoveMessage(PtrView<const Message> message,
                                                            PtrView<CpxPersistentStorageBatch> batch) {
  if (m_messages.Find(message.Get()) == nullptr) {
    QZ_LOG_THROW(this, "RemoveMessage called on message before AddMessage", Error) {}
  }
  if (!m_restoring) CheckBatch(batch);
  return RemoveMessageUnchecked(message, batch);
}

unsigned long long CpxPersistentMessageCache::RemoveMessageUnchecked(PtrView<const Message> message,
                                                                     PtrView<CpxPersistentStorageBatch> batch) {
  VisitReferences(message,
                  [this, batch](PtrView<const Message> referenced) { return RemoveMessageUnchecked(referenced, batch); });
  // The message may go with its entry.
  const MessageType type = GetMessageType(message);
  unsigned long long id = 0;
  if (DecrementMessageCount(message, id) && !m_restoring) RemoveMessageFromPersistentStorage(type, id, batch);
  return id;
}

unsigned long long CpxPersistentMessageCache::UpdateMessage(PtrView<const Message> message,
                                                            PtrView<CpxPersistentStorageBatch> batch) {
  const MessageEntry* found = m_messages.Find(message.Get());
  if (found == nullptr || found->m_id == 0) {
    QZ_LOG_THROW(this, "UpdateMessage called on message before AddMessage", Error) {}
  }
  if (message->GetMessageType() != Message::MessageType_RewritableTuple) {
    QZ_LOG_THROW(this, "cannot update messages of type {Type}", Error) {
      log["Type"] = static_cast<int32_t>(message->GetMessageType());
    }
  }
  CheckBatch(batch);
  const unsigned long long id = found->m_id;
  const CpxTuple_Rewritable* tuple = static_cast<const CpxTuple_Rewritable*>(message.Get());
  AddRewritableTupleToPersistentStorage(tuple, id, FindMessage(tuple->GetTD()), batch);
  return id;
}

unsigned long long CpxPersistentMessageCache::FindMessage(PtrView<const Message> message) const {
  const MessageEntry* found = m_messages.Find(message.Get());
  return found == nullptr ? 0 : found->m_id;
}

bool CpxPersistentMessageCache::IncrementMessageCount(PtrView<const Message> message, unsigned long long& id) {
  bool created = false;
  MessageEntry& entry = *m_messages.Emplace(message.Get(), created);
  if (!created) {
    ++entry.m_count;
    if (m_reading) ++entry.m_restored;
    id = entry.m_id;
    return false;
  }
  try {
    if (m_reading) {
      // A restored message keeps its stored id; later ones come after it.
      if (id > m_next_message_id) m_next_message_id = id;
      entry.m_restored = 1;
    } else {
      id = ++m_next_message_id;
      if (m_restoring) {
        m_pending.emplace_back(message);
        entry.m_pending = true;
      }
    }
    entry.m_id = id;
    entry.m_message = message;
    entry.m_count = 1;
  } catch (...) {
    m_messages.Erase(message.Get());
    throw;
  }
  return true;
}

bool CpxPersistentMessageCache::DecrementMessageCount(PtrView<const Message> message, unsigned long long& id) {
  MessageEntry* found = m_messages.Find(message.Get());
  if (found == nullptr) {
    QZ_LOG_THROW(this, "RemoveMessage called on message before AddMessage", Error) {}
  }
  MessageEntry& entry = *found;
  id = entry.m_id;
  if (--entry.m_count != 0) return false;
  if (m_restoring && entry.m_restored != 0) {
    // Its record stays until the window closes; its id resolves no more.
    m_window_deletes.push_back(RecordName{GetMessageType(message), id});
    if (m_address_mapping) m_address_mapping->Erase(id);
  }
  // The message may go with its entry.
  m_messages.Erase(message.Get());
  return true;
}

// ---- Records

Ptr<CpxPersistentStorageMessage_Put> CpxPersistentMessageCache::NewRecord(MessageType type, unsigned long long id,
                                                                          unsigned int valueCapacity) const {
  // Room for exactly the two blocks appended here.
  Ptr<CpxPersistentStorageMessage_Put> put = CpxPersistentStorageMessage_Put::Create(m_key, 20, valueCapacity);
  put->GetKey().AppendTypedValue<int32_t>(type);
  put->GetKey().AppendTypedValue<unsigned long long>(id);
  return put;
}

void CpxPersistentMessageCache::RemoveMessageFromPersistentStorage(MessageType type, unsigned long long id,
                                                                   PtrView<CpxPersistentStorageBatch> batch) {
  Ptr<CpxPersistentStorageMessage_Del> del = CpxPersistentStorageMessage_Del::Create(m_key, 20);
  del->GetKey().AppendTypedValue<int32_t>(type);
  del->GetKey().AppendTypedValue<unsigned long long>(id);
  batch->AddStorageMessage(del);
}

void CpxPersistentMessageCache::WriteRecord(PtrView<const Message> message, unsigned long long id,
                                            const References& references, PtrView<CpxPersistentStorageBatch> batch) {
  const Message* object = message.Get();
  switch (message->GetMessageType()) {
    case Message::MessageType_WritableTuple:
      AddWritableTupleToPersistentStorage(static_cast<const CpxTuple_Writable*>(object), id, references.first, batch);
      break;
    case Message::MessageType_RewritableTuple:
      AddRewritableTupleToPersistentStorage(static_cast<const CpxTuple_Rewritable*>(object), id, references.first,
                                            batch);
      break;
    case Message::MessageType_NegativeTuple:
      AddNegativeTupleToPersistentStorage(static_cast<const CpxTuple_Negative*>(object), id, references.first, batch);
      break;
    case Message::MessageType_SparseTuple:
      AddSparseTupleToPersistentStorage(static_cast<const CpxTuple_Sparse*>(object), id, references.first,
                                        references.second, batch);
      break;
    case Message::MessageType_CrossProductTuple:
      AddCrossProductTupleToPersistentStorage(static_cast<const CpxTuple_CrossProduct*>(object), id,
                                              references.first, references.ids, batch);
      break;
    case Message::MessageType_CompositeBundle:
      AddCompositeMessageToPersistentStorage(static_cast<const ControlMessage_CompositeBundle*>(object), id,
                                             references.first, references.ids, batch);
      break;
    case Message::MessageType_MappedTupleDescriptor: AddMappedTDToPersistentStorage(message, id, batch); break;
    default: AddGenericMessageToPersistentStorage(message, id, batch); break;
  }
}

void CpxPersistentMessageCache::AddWritableTupleToPersistentStorage(PtrView<const CpxTuple_Writable> tuple,
                                                                    unsigned long long id,
                                                                    unsigned long long descriptorId,
                                                                    PtrView<CpxPersistentStorageBatch> batch) {
  AddTupleBodyToPersistentStorage(WritableTuple, tuple, id, descriptorId, batch);
}

void CpxPersistentMessageCache::AddRewritableTupleToPersistentStorage(PtrView<const CpxTuple_Rewritable> tuple,
                                                                      unsigned long long id,
                                                                      unsigned long long descriptorId,
                                                                      PtrView<CpxPersistentStorageBatch> batch) {
  AddTupleBodyToPersistentStorage(RewritableTuple, tuple, id, descriptorId, batch);
}

void CpxPersistentMessageCache::AddTupleBodyToPersistentStorage(MessageType type, PtrView<const CpxTuple> tuple,
                                                                unsigned long long id,
                                                                unsigned long long descriptorId,
                                                                PtrView<CpxPersistentStorageBatch> batch) {
  const unsigned int size = tuple->GetRequiredBufferSize();
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(type, id, 16 + size);
  put->GetValue().AppendTypedValue<unsigned long long>(descriptorId);
  put->AppendMessage(tuple, size);
  batch->AddStorageMessage(put);
}

void CpxPersistentMessageCache::AddNegativeTupleToPersistentStorage(PtrView<const CpxTuple_Negative> tuple,
                                                                    unsigned long long id,
                                                                    unsigned long long positiveId,
                                                                    PtrView<CpxPersistentStorageBatch> batch) {
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(NegativeTuple, id, 24);
  put->GetValue().AppendTypedValue<int64_t>(tuple->GetTimestamp());
  put->GetValue().AppendTypedValue<unsigned long long>(positiveId);
  batch->AddStorageMessage(put);
}

void CpxPersistentMessageCache::AddSparseTupleToPersistentStorage(PtrView<const CpxTuple_Sparse> tuple,
                                                                  unsigned long long id,
                                                                  unsigned long long descriptorId,
                                                                  unsigned long long baseId,
                                                                  PtrView<CpxPersistentStorageBatch> batch) {
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(SparseTuple, id, 36);
  put->GetValue().AppendTypedValue<int64_t>(tuple->GetTimestamp());
  put->GetValue().AppendTypedValue<unsigned long long>(descriptorId);
  put->GetValue().AppendTypedValue<unsigned long long>(baseId);
  batch->AddStorageMessage(put);
}

namespace {

// Timestamp, descriptor or control id, n and the first n ids.
void AppendIdList(WritableBlocksBuffer& value, int64_t timestamp, unsigned long long firstId, unsigned int n,
                  const std::vector<unsigned long long>& ids) {
  value.AppendTypedValue<int64_t>(timestamp);
  value.AppendTypedValue<unsigned long long>(firstId);
  value.AppendTypedValue<uint32_t>(n);
  for (unsigned int i = 0; i < n; ++i) value.AppendTypedValue<unsigned long long>(ids[i]);
}

}  // namespace

void CpxPersistentMessageCache::AddCrossProductTupleToPersistentStorage(PtrView<const CpxTuple_CrossProduct> tuple,
                                                                        unsigned long long id,
                                                                        unsigned long long descriptorId,
                                                                        const std::vector<unsigned long long>& ids,
                                                                        PtrView<CpxPersistentStorageBatch> batch) {
  const unsigned int n = tuple->GetNumEmbeddedTuples();
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(CrossProductTuple, id, 32 + 12 * n);
  AppendIdList(put->GetValue(), tuple->GetTimestamp(), descriptorId, n, ids);
  batch->AddStorageMessage(put);
}

void CpxPersistentMessageCache::AddCompositeMessageToPersistentStorage(
    PtrView<const ControlMessage_CompositeBundle> bundle, unsigned long long id, unsigned long long controlId,
    const std::vector<unsigned long long>& ids, PtrView<CpxPersistentStorageBatch> batch) {
  const unsigned int n = bundle->GetNumMessages();
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(CompositeBundle, id, 32 + 12 * n);
  AppendIdList(put->GetValue(), bundle->GetTimestamp(), controlId, n, ids);
  batch->AddStorageMessage(put);
}

void CpxPersistentMessageCache::AddMappedTDToPersistentStorage(PtrView<const Message> message, unsigned long long id,
                                                               PtrView<CpxPersistentStorageBatch> batch) {
  const CpxTupleDescriptor_Mapped* descriptor = static_cast<const CpxTupleDescriptor_Mapped*>(message.Get());
  const unsigned int mapSize = descriptor->GetRequiredMapBufferSize();
  const unsigned int bodySize = descriptor->GetRequiredBufferSize();
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(MappedTupleDescriptor, id, 8 + mapSize + bodySize);
  WritableBlocksBuffer::Block block;
  put->GetValue().AppendBlock(mapSize, block);
  descriptor->SerializeMap(block.data, mapSize);
  put->AppendMessage(message, bodySize);
  batch->AddStorageMessage(put);
}

void CpxPersistentMessageCache::AddGenericMessageToPersistentStorage(PtrView<const Message> message,
                                                                     unsigned long long id,
                                                                     PtrView<CpxPersistentStorageBatch> batch) {
  const unsigned int size = message->GetRequiredBufferSize();
  Ptr<CpxPersistentStorageMessage_Put> put = NewRecord(GetMessageType(message), id, 4 + size);
  put->AppendMessage(message, size);
  batch->AddStorageMessage(put);
}

// ---- Restore

void CpxPersistentMessageCache::RestoreMessages() {
  if (!m_storage_manager) {
    QZ_LOG_THROW(this, "persistent message cache is not initialized", Error) {}
  }
  m_restoring = true;
  m_address_mapping = new AddressMapping();
  m_fixup_list = new FixupTupleList();
  struct ReadingFlag {
    bool& flag;
    explicit ReadingFlag(bool& f) : flag(f) { flag = true; }
    ~ReadingFlag() { flag = false; }
  } reading(m_reading);
  {
    MessageProcessor_PersistentStorage_Restore<CpxPersistentMessageCache> processor(this);
    m_storage_manager->GetMessages(&processor, m_key);
  }
  std::list<Ptr<FixupTuple>>& fixups = m_fixup_list->m_fixups;
  while (!fixups.empty()) {
    bool progress = false;
    for (auto it = fixups.begin(); it != fixups.end();) {
      if ((*it)->Fixup()) {
        it = fixups.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (!progress) {
      QZ_LOG_THROW(this, "Cannot fixup tuple references on restore", Error) {}
    }
  }
  m_fixup_list.Reset();
}

template <class T>
PtrView<const T> CpxPersistentMessageCache::AddRestored(unsigned long long id) {
  if (!m_address_mapping) {
    QZ_LOG_THROW(this, "cannot find message_id", Error) { log["message_id"] = id; }
  }
  PtrView<const T> message = m_address_mapping->GetPtr<T>(id);
  AddMessage(message, PtrView<CpxPersistentStorageBatch>());
  return message;
}

PtrView<const CpxTuple> CpxPersistentMessageCache::AddRestoredTuple(unsigned long long id) {
  return AddRestored<CpxTuple>(id);
}

PtrView<const Message> CpxPersistentMessageCache::AddRestoredMessage(unsigned long long id) {
  return AddRestored<Message>(id);
}

void CpxPersistentMessageCache::RestoreMessagesFinalize(PtrView<CpxPersistentStorageBatch> batch) {
  if (!m_restoring) return;
  bool writes = !m_pending.empty() || !m_window_deletes.empty();
  if (!writes) {
    m_messages.ForEach([&writes](const Message*, const MessageEntry& entry) {
      writes = writes || (entry.m_restored != 0 && entry.m_count <= entry.m_restored);
    });
  }
  if (writes) CheckBatch(batch);

  m_fixup_list.Reset();
  m_address_mapping.Reset();
  m_reading = false;
  m_restoring = false;
  std::vector<RecordName> deletes;
  deletes.swap(m_window_deletes);
  // Each entry keeps what the owners re-established since the records were
  // read: the references of records that nobody claimed again are gone.
  m_messages.EraseIf([this, &deletes](const Message*, MessageEntry& entry) {
    if (entry.m_restored == 0) return false;
    entry.m_count = entry.m_count > entry.m_restored ? entry.m_count - entry.m_restored : 0;
    entry.m_restored = 0;
    if (entry.m_count != 0) return false;
    deletes.push_back(RecordName{GetMessageType(entry.m_message), entry.m_id});
    return true;
  });
  for (const RecordName& record : deletes) RemoveMessageFromPersistentStorage(record.m_type, record.m_id, batch);

  // Referenced messages came first, so their ids are known here.
  std::vector<Ptr<const Message>> pending;
  pending.swap(m_pending);
  for (const Ptr<const Message>& message : pending) {
    MessageEntry* found = m_messages.Find(message.Get());
    if (found == nullptr || !found->m_pending) continue;
    found->m_pending = false;
    const unsigned long long id = found->m_id;
    const References references =
        VisitReferences(message, [this](PtrView<const Message> referenced) { return FindMessage(referenced); });
    WriteRecord(message, id, references, batch);
  }
}

bool CpxPersistentMessageCache::RestoreFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  const int32_t type = record->GetKey().GetTypedValue<int32_t>(1);
  switch (type) {
    case Reset:
    case Heartbeat:
    case StartBundle:
    case EndBundle:
    case TupleDescriptor:
    case Tracer: RestoreGenericMessageFromPersistentStorage(record, static_cast<MessageType>(type)); break;
    case MappedTupleDescriptor: RestoreMappedTDFromPersistentStorage(record); break;
    case WritableTuple: RestoreWritableTupleFromPersistentStorage(record); break;
    case RewritableTuple: RestoreRewritableTupleFromPersistentStorage(record); break;
    case NegativeTuple: RestoreNegativeTupleFromPersistentStorage(record); break;
    case CrossProductTuple: RestoreCrossProductTupleFromPersistentStorage(record); break;
    case SparseTuple: RestoreSparseTupleFromPersistentStorage(record); break;
    case CompositeBundle: RestoreCompositeMessageFromPersistentStorage(record); break;
    default:
      QZ_LOG_THROW(this, "Unexpected persistent storage message type {Type}.", Error) { log["Type"] = type; }
  }
  return true;
}

void CpxPersistentMessageCache::RegisterRestored(PtrView<const Message> message, unsigned long long id) {
  if (IncrementMessageCount(message, id)) m_address_mapping->Insert(id, message);
}

void CpxPersistentMessageCache::QueueFixup(Ptr<FixupTuple> fixup) {
  if (!fixup->Fixup()) m_fixup_list->m_fixups.push_back(std::move(fixup));
}

std::vector<unsigned long long> CpxPersistentMessageCache::ReadIds(const WritableBlocksBuffer& value,
                                                                   unsigned int first, unsigned int n) {
  std::vector<unsigned long long> ids;
  // A stored count is not trusted further than the blocks that are there.
  const unsigned int present = WritableBlocksBuffer::GetBlocksNumber(value.GetData(), value.GetSize());
  ids.reserve(std::min<unsigned int>(n, present > first ? present - first : 0));
  WritableBlocksBuffer::Block block;
  bool found = n == 0 || value.FindBlock(first, block);
  for (unsigned int i = 0; i < n; ++i) {
    if (i != 0) found = found && WritableBlocksBuffer::GetBlockFromPos(value.GetData(), value.GetSize(),
                                                                       block.body_pos + block.size, block);
    if (!found || block.size != 8) {
      // Throws the block's own failure.
      ids.push_back(value.GetTypedValue<unsigned long long>(first + i));
      continue;
    }
    unsigned long long id = 0;
    for (int b = 0; b < 8; ++b) id |= static_cast<unsigned long long>(block.data[b]) << (8 * b);
    ids.push_back(id);
  }
  return ids;
}

void CpxPersistentMessageCache::RestoreGenericMessageFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record,
                                                                           MessageType type) {
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  Ptr<Message> message;
  switch (type) {
    case Reset: message = new ControlMessage_Reset(QZ_Now()); break;
    case Heartbeat: message = new ControlMessage_Heartbeat(QZ_Now()); break;
    case StartBundle: message = new ControlMessage_StartBundle(QZ_Now()); break;
    case EndBundle: message = new ControlMessage_EndBundle(QZ_Now()); break;
    case TupleDescriptor: message = new CpxTupleDescriptor(std::string(), Alias<AliasTarget>()); break;
    case Tracer: message = new ControlMessage_Tracer(QZ_Now()); break;
    default:
      QZ_LOG_THROW(this, "Bad message type", Error) { log["message_type"] = static_cast<int32_t>(type); }
  }
  // The stored body replaces the provisional timestamp.
  record->GetMessageW(0, message);
  RegisterRestored(message, id);
}

void CpxPersistentMessageCache::RestoreMappedTDFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  record->GetKey().GetTypedValue<int32_t>(1);
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  Ptr<CpxTupleDescriptor_Mapped> descriptor(new CpxTupleDescriptor_Mapped());
  WritableBlocksBuffer::Block block;
  if (!record->GetValue().FindBlock(0, block)) {
    QZ_LOG_THROW(this, "The block {BlockNum} is not found in persistent storage value", Error) {
      log["BlockNum"] = 0u;
    }
  }
  descriptor->DeserializeMap(block.data, block.size);
  record->GetMessageW(1, descriptor);
  RegisterRestored(descriptor, id);
}

void CpxPersistentMessageCache::RestoreWritableTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  RestoreTupleBodyFromPersistentStorage(record, WritableTuple);
}

void CpxPersistentMessageCache::RestoreRewritableTupleFromPersistentStorage(
    Ptr<CpxPersistentStorageMessage_Put> record) {
  RestoreTupleBodyFromPersistentStorage(record, RewritableTuple);
}

void CpxPersistentMessageCache::RestoreTupleBodyFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record,
                                                                      MessageType type) {
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  unsigned long long descriptorId = record->GetValue().GetTypedValue<unsigned long long>(0);
  PtrView<const CpxTupleDescriptor> descriptor = m_address_mapping->GetPtr<CpxTupleDescriptor>(descriptorId);
  IncrementMessageCount(descriptor, descriptorId);
  Ptr<CpxTuple> tuple;
  if (type == RewritableTuple) {
    tuple = Ptr<CpxTuple>(new CpxTuple_Rewritable(descriptor, QZ_Now()));
  } else {
    // Sized for the stored body at once, so reading it never regrows the values.
    WritableBlocksBuffer::Block body;
    const unsigned int sizeHint = record->GetValue().FindBlock(1, body) ? body.size : 0;
    tuple = Ptr<CpxTuple>(CpxTuple_Writable::Create(descriptor, QZ_Now(), sizeHint).Get());
  }
  // The stored body replaces the provisional timestamp, the kind and values.
  record->GetMessageW(1, tuple);
  RegisterRestored(tuple, id);
}

void CpxPersistentMessageCache::RestoreNegativeTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  const int64_t timestamp = record->GetValue().GetTypedValue<int64_t>(0);
  const unsigned long long positiveId = record->GetValue().GetTypedValue<unsigned long long>(1);
  QueueFixup(Ptr<FixupTuple>(new FixupTuple_Negative(this, id, positiveId, timestamp)));
}

void CpxPersistentMessageCache::RestoreSparseTupleFromPersistentStorage(Ptr<CpxPersistentStorageMessage_Put> record) {
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  const int64_t timestamp = record->GetValue().GetTypedValue<int64_t>(0);
  unsigned long long descriptorId = record->GetValue().GetTypedValue<unsigned long long>(1);
  PtrView<const CpxTupleDescriptor_Mapped> descriptor =
      m_address_mapping->GetPtr<CpxTupleDescriptor_Mapped>(descriptorId);
  IncrementMessageCount(descriptor, descriptorId);
  const unsigned long long baseId = record->GetValue().GetTypedValue<unsigned long long>(2);
  QueueFixup(Ptr<FixupTuple>(new FixupTuple_Sparse(this, id, descriptor, baseId, timestamp)));
}

void CpxPersistentMessageCache::RestoreCrossProductTupleFromPersistentStorage(
    Ptr<CpxPersistentStorageMessage_Put> record) {
  const WritableBlocksBuffer& value = record->GetValue();
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  const int64_t timestamp = value.GetTypedValue<int64_t>(0);
  unsigned long long descriptorId = value.GetTypedValue<unsigned long long>(1);
  PtrView<const CpxTupleDescriptor> descriptor = m_address_mapping->GetPtr<CpxTupleDescriptor>(descriptorId);
  IncrementMessageCount(descriptor, descriptorId);
  std::vector<unsigned long long> ids = ReadIds(value, 3, value.GetTypedValue<uint32_t>(2));
  QueueFixup(Ptr<FixupTuple>(new FixupTuple_CrossProduct(this, id, descriptor, std::move(ids), timestamp)));
}

void CpxPersistentMessageCache::RestoreCompositeMessageFromPersistentStorage(
    Ptr<CpxPersistentStorageMessage_Put> record) {
  const WritableBlocksBuffer& value = record->GetValue();
  const unsigned long long id = record->GetKey().GetTypedValue<unsigned long long>(2);
  const int64_t timestamp = value.GetTypedValue<int64_t>(0);
  unsigned long long controlId = value.GetTypedValue<unsigned long long>(1);
  PtrView<const CpxTupleDescriptor> control;
  if (controlId != 0) {
    control = m_address_mapping->GetPtr<CpxTupleDescriptor>(controlId);
    IncrementMessageCount(control, controlId);
  }
  std::vector<unsigned long long> ids = ReadIds(value, 3, value.GetTypedValue<uint32_t>(2));
  QueueFixup(Ptr<FixupTuple>(new FixupCompositeMessage(this, id, control, std::move(ids), timestamp)));
}

}  // namespace qz
