#ifndef QZ_TESTS_QZ_MUX_PERSISTENCE_CACHE_TEST_UTIL_H
#define QZ_TESTS_QZ_MUX_PERSISTENCE_CACHE_TEST_UTIL_H

// Helpers of the message-cache tests: the records of a batch as short lines,
// a cache bound to a running store, records written by hand, and a graph of
// messages of every cached kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "qz_mux/qz_persistence_cache.h"
#include "qz_mux/storage_manager_test_util.h"
#include "qz_system/tuple_test_util.h"

namespace qz_cache_test {

using qz::CpxPersistentMessageCache;
using qz::Ptr;
using qz::PtrView;

// "put <kind>/<id>" or "del <kind>/<id>" for each cache record in the batch.
inline std::vector<std::string> Summary(const qz_test::CollectingBatch& batch) {
  std::vector<std::string> lines;
  for (const Ptr<qz::Message>& message : batch.Messages()) {
    const auto* put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put*>(message.Get());
    const auto* del = dynamic_cast<const qz::CpxPersistentStorageMessage_Del*>(message.Get());
    const qz::CpxPersistentStorageKey& key = put != nullptr ? put->GetKey() : del->GetKey();
    lines.push_back(std::string(put != nullptr ? "put " : "del ") + std::to_string(key.GetTypedValue<int32_t>(1)) +
                    "/" + std::to_string(key.GetTypedValue<unsigned long long>(2)));
  }
  return lines;
}

// The Put of the batch whose key names the kind and id; null when none.
inline PtrView<qz::CpxPersistentStorageMessage_Put> PutOf(const qz_test::CollectingBatch& batch, int32_t kind,
                                                          unsigned long long id) {
  PtrView<qz::CpxPersistentStorageMessage_Put> found;
  for (const Ptr<qz::Message>& message : batch.Messages()) {
    auto* put = dynamic_cast<qz::CpxPersistentStorageMessage_Put*>(message.Get());
    if (put != nullptr && put->GetKey().GetTypedValue<int32_t>(1) == kind &&
        put->GetKey().GetTypedValue<unsigned long long>(2) == id) {
      found = put;
    }
  }
  return found;
}

// One removal per step, all into the batch; checks the records each step
// deleted ("del <kind>/<id>"), in order.
using RemovalSteps = std::vector<std::pair<PtrView<const qz::Message>, std::vector<std::string>>>;
inline void ExpectRemovals(CpxPersistentMessageCache& cache, qz_test::CollectingBatch& batch,
                           const RemovalSteps& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("removal " + std::to_string(i));
    const size_t before = batch.Messages().size();
    cache.RemoveMessage(steps[i].first, PtrView<qz::CpxPersistentStorageBatch>(&batch));
    const std::vector<std::string> lines = Summary(batch);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), steps[i].second);
  }
}

inline Ptr<qz_test::CollectingBatch> NewBatch() { return Ptr<qz_test::CollectingBatch>(new qz_test::CollectingBatch()); }

// A running in-memory (or other) store with a cache bound to it.
class CacheFixture {
 public:
  explicit CacheFixture(const std::string& type = "MEMORY") : m_type(type) {
    store.Start("store", type);
    cache = new CpxPersistentMessageCache();
    cache->Initialize(store.manager);
  }
  // What a restarted process sees: the store reopened, a new cache.
  void Restart() {
    cache->Shutdown();
    cache.Reset();
    store.manager->Shutdown(true);
    store.Start("store", m_type);
    cache = new CpxPersistentMessageCache();
    cache->Initialize(store.manager);
  }
  // Hands what the batch collected to the store as one committed batch.
  void Commit(const qz_test::CollectingBatch& batch) {
    qz::MessageList messages = batch.Messages();
    store.manager->PutMessages(messages);
  }
  // A record under the cache's key, written straight to the store.
  void PutRecord(int32_t kind, unsigned long long id, const std::vector<std::vector<unsigned char>>& blocks) {
    CommitOne(MakeRecord(kind, id, blocks));
  }
  Ptr<qz::CpxPersistentStorageMessage_Put> MakeRecord(int32_t kind, unsigned long long id,
                                                      const std::vector<std::vector<unsigned char>>& blocks) const {
    qz::CpxPersistentStorageKey key;
    key.SetKeyToken(Token());
    Ptr<qz::CpxPersistentStorageMessage_Put> put(new qz::CpxPersistentStorageMessage_Put(key, 20, 0));
    put->GetKey().AppendTypedValue<int32_t>(kind);
    put->GetKey().AppendTypedValue<unsigned long long>(id);
    for (const std::vector<unsigned char>& block : blocks) {
      put->GetValue().AppendRawValue(block.data(), static_cast<unsigned int>(block.size()));
    }
    return put;
  }
  void DeleteRecord(int32_t kind, unsigned long long id) {
    qz::CpxPersistentStorageKey key;
    key.SetKeyToken(Token());
    key.AppendTypedValue<int32_t>(kind);
    key.AppendTypedValue<unsigned long long>(id);
    CommitOne(Ptr<qz::CpxPersistentStorageMessage>(new qz::CpxPersistentStorageMessage_Del(key, 0)));
  }
  unsigned long long Token() const {
    return store.manager->GetStorageTokenManager()->GetToken(CpxPersistentMessageCache::key_name);
  }
  // Every record under the cache's key as "<kind>/<id>", in key order.
  std::vector<std::string> StoredRecords() const {
    qz::CpxPersistentStorageKey key;
    key.SetKeyToken(Token());
    Ptr<qz_storage_test::ReadTarget> target(new qz_storage_test::ReadTarget());
    std::vector<std::string> records;
    qz::MessageProcessor_PersistentStorage_Restore<qz_storage_test::ReadTarget> processor(target.Get());
    store.manager->GetMessages(&processor, key);
    for (const std::string& record : target->records) {
      // "<token>|<kind>|<id> = ...": keep kind and id.
      const size_t first = record.find('|');
      const size_t second = record.find('|', first + 1);
      const size_t end = record.find(' ');
      records.push_back(record.substr(first + 1, second - first - 1) + "/" +
                        record.substr(second + 1, end - second - 1));
    }
    return records;
  }

  qz_storage_test::StoreFixture store;
  Ptr<CpxPersistentMessageCache> cache;

 private:
  void CommitOne(Ptr<qz::CpxPersistentStorageMessage> message) {
    store.manager->PutMessage(message);
  }

  std::string m_type;
};

// One message of every cached kind. The descriptor has i int, s string,
// l long, f float; the mapped one a float <- 3, b int <- 0, c long <- 2.
struct Graph {
  Graph() {
    descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER},
                                                {"s", qz::QZ_TYPE_STRING},
                                                {"l", qz::QZ_TYPE_LONG},
                                                {"f", qz::QZ_TYPE_FLOAT}},
                                               "T");
    mapped = new qz::CpxTupleDescriptor_Mapped(
        *qz_tuple_test::MakeDescriptor({{"a", qz::QZ_TYPE_FLOAT}, {"b", qz::QZ_TYPE_INTEGER}, {"c", qz::QZ_TYPE_LONG}},
                                       "M"),
        {3, 0, 2});
    product_descriptor = qz_tuple_test::MakeDescriptor({{"i", qz::QZ_TYPE_INTEGER},
                                                        {"s", qz::QZ_TYPE_STRING},
                                                        {"l", qz::QZ_TYPE_LONG},
                                                        {"f", qz::QZ_TYPE_FLOAT},
                                                        {"i2", qz::QZ_TYPE_INTEGER},
                                                        {"s2", qz::QZ_TYPE_STRING},
                                                        {"l2", qz::QZ_TYPE_LONG},
                                                        {"f2", qz::QZ_TYPE_FLOAT}},
                                                       "X");
    writable = qz_tuple_test::MakeTuple(descriptor, 100);
    writable->SetFieldValue(0u, "1");
    writable->SetFieldValue(1u, "one");
    writable->SetFieldValue(3u, "1.5");  // l stays null
    rewritable = new qz::CpxTuple_Rewritable(descriptor, 110);
    rewritable->SetFieldValue(0u, "2");
    rewritable->SetFieldValue(2u, "22");
    rewritable->SetTupleType(qz::Message::TupleType_Negative);
    negative = new qz::CpxTuple_Negative(writable, 120);
    sparse = new qz::CpxTuple_Sparse(mapped, writable, 130);
    struct List {
      std::vector<Ptr<const qz::CpxTuple>> tuples;
      size_t size() const { return tuples.size(); }
      const Ptr<const qz::CpxTuple>& operator[](size_t i) const { return tuples[i]; }
    } list{{Ptr<const qz::CpxTuple>(writable.Get()), Ptr<const qz::CpxTuple>(rewritable.Get())}};
    product = qz::CpxTuple_CrossProduct::Create(product_descriptor, list, 140);
    bundle = new qz::ControlMessage_CompositeBundle(PtrView<const qz::ControlMessage>(descriptor.Get()), 150);
    bundle->AddMessage(writable);
    bundle->AddMessage(negative);
    reset = new qz::ControlMessage_Reset(160);
    heartbeat = new qz::ControlMessage_Heartbeat(161);
    start = new qz::ControlMessage_StartBundle(162);
    end = new qz::ControlMessage_EndBundle(163);
    tracer = new qz::ControlMessage_Tracer(164);
    tracer->SetCreationTime(5);
    tracer->SetCreationFrequency(6);
    tracer->SetCreationUri("cpx://here/there");
    plain_bundle = new qz::ControlMessage_CompositeBundle(170);
    plain_bundle->AddMessage(reset);
    plain_bundle->AddMessage(tracer);
  }

  // Every message an owner might add, referenced ones before those that
  // refer to them.
  std::vector<Ptr<const qz::Message>> All() const {
    return {descriptor, mapped, product_descriptor, writable, rewritable, negative, sparse, product, bundle,
            reset, heartbeat, start, end, tracer, plain_bundle};
  }

  Ptr<qz::CpxTupleDescriptor> descriptor;
  Ptr<qz::CpxTupleDescriptor_Mapped> mapped;
  Ptr<qz::CpxTupleDescriptor> product_descriptor;
  Ptr<qz::CpxTuple_Writable> writable;
  Ptr<qz::CpxTuple_Rewritable> rewritable;
  Ptr<qz::CpxTuple_Negative> negative;
  Ptr<qz::CpxTuple_Sparse> sparse;
  Ptr<qz::CpxTuple_CrossProduct> product;
  Ptr<qz::ControlMessage_CompositeBundle> bundle;
  Ptr<qz::ControlMessage_Reset> reset;
  Ptr<qz::ControlMessage_Heartbeat> heartbeat;
  Ptr<qz::ControlMessage_StartBundle> start;
  Ptr<qz::ControlMessage_EndBundle> end;
  Ptr<qz::ControlMessage_Tracer> tracer;
  Ptr<qz::ControlMessage_CompositeBundle> plain_bundle;
};

// The message and what it refers to, as "<kind code>#<id in the cache>"
// with the referenced messages in brackets: the same text before and after a
// restore means the same graph under the same ids.
inline std::string Shape(const CpxPersistentMessageCache& cache, PtrView<const qz::Message> message) {
  if (!message) return "-";
  std::string text = std::to_string(message->GetMessageType()) + "#" + std::to_string(cache.FindMessage(message));
  std::vector<PtrView<const qz::Message>> referenced;
  switch (message->GetMessageType()) {
    case qz::Message::MessageType_WritableTuple:
    case qz::Message::MessageType_RewritableTuple:
      referenced.push_back(static_cast<const qz::CpxTuple*>(message.Get())->GetTD());
      break;
    case qz::Message::MessageType_NegativeTuple:
      referenced.push_back(static_cast<const qz::CpxTuple_Negative*>(message.Get())->GetTuple());
      break;
    case qz::Message::MessageType_SparseTuple: {
      const auto* sparse = static_cast<const qz::CpxTuple_Sparse*>(message.Get());
      referenced = {sparse->GetBaseTuple(), sparse->GetTD()};
      break;
    }
    case qz::Message::MessageType_CrossProductTuple: {
      const auto* product = static_cast<const qz::CpxTuple_CrossProduct*>(message.Get());
      referenced.push_back(product->GetTD());
      for (unsigned int g = 0; g < product->GetNumEmbeddedTuples(); ++g) referenced.push_back(product->GetEmbeddedTuple(g));
      break;
    }
    case qz::Message::MessageType_CompositeBundle: {
      const auto* bundle = static_cast<const qz::ControlMessage_CompositeBundle*>(message.Get());
      referenced.push_back(bundle->GetControlMessage());
      for (unsigned int i = 0; i < bundle->GetNumMessages(); ++i) referenced.push_back(bundle->GetMessageAtPos(i));
      break;
    }
    default:
      return text;
  }
  text += "(";
  for (size_t i = 0; i < referenced.size(); ++i) text += (i == 0 ? "" : " ") + Shape(cache, referenced[i]);
  return text + ")";
}

// Little-endian bytes of a number, for records written by hand.
template <class T>
std::vector<unsigned char> LE(T value) {
  std::vector<unsigned char> bytes(sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
  return bytes;
}

}  // namespace qz_cache_test

#endif
