#ifndef QZ_TESTS_CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_PERSISTENCE_TEST_SUPPORT_H
#define QZ_TESTS_CPX_EXPRESSIONS_CPX_EXPRESSION_ENGINE_PERSISTENCE_TEST_SUPPORT_H

// What the persistence tests of the runtime share: an operator whose state
// saves and restores its values, records shown as text, the storage back ends
// ("MEMORY", "SQLITE") loaded once, and a grouped program that runs with a
// store, a message cache and batches, and restarts as a host does.
//
//   "TestSum"  per group: x = the running sum of input 0 (a negative tuple
//              subtracts), y = the number of rows (positive minus negative);
//              with a batch it saves the sum (long long, value id 0) and the
//              rows (int, value id 1) at every run

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_collecting_batch.h"
#include "common/qz_storage_backends.h"
#include "cpx_expressions/cpx_expression_engine/engine_test_support.h"
#include "qz_mux/storage_manager_test_util.h"
#include "qz_system/qz_plugins.h"

namespace qz_engine_test {

class SumState : public qz::CpxExpressionOperatorState_Engine {
 public:
  long long sum = 0;
  int rows = 0;
  bool RestoreFromPersistentStorage(PtrView<qz::CpxPersistentStorageMessage_Put> record, unsigned int pos) override {
    const int id = GetValueType(record, pos);
    switch (id) {
      case 0: sum = LoadValue<long long>(record, pos, id); break;
      case 1: rows = LoadValue<int>(record, pos, id); break;
      default: ThrowWrongValueType(id, "TestSum");
    }
    return true;
  }
  void ResetState() override {
    sum = 0;
    rows = 0;
  }
};

class SumOperator : public CpxExpressionOperator_Engine {
 public:
  using CpxExpressionOperator_Engine::CpxExpressionOperator_Engine;
  static qz::XmlQName GetOperatorType() { return CpxName("TestSum"); }
  Ptr<qz::CpxExpressionOperatorState_Engine> CreateState() const override {
    return Ptr<qz::CpxExpressionOperatorState_Engine>(new SumState());
  }
  void Execute(PtrView<CpxExpressionEvaluator_Engine> evaluator, unsigned int position) const override {
    Ptr<SumState> state = evaluator->GetOperatorState<SumState>(position);
    unsigned int in = 0;
    PtrView<CpxTuple> input = GetInputTupleField(evaluator, 0, in);
    int value = 0;
    qz::CpxTupleField_Integer::GetValue(input, in, value);
    const bool negative = input->GetTupleType() == qz::Message::TupleType_Negative;
    state->sum += negative ? -value : value;
    state->rows += negative ? -1 : 1;
    unsigned int out = 0;
    PtrView<CpxTuple> output = GetOutputTupleField(evaluator, 0, out);
    qz::CpxTupleField_Integer::SetValue(output, out, static_cast<int>(state->sum));
    output = GetOutputTupleField(evaluator, 1, out);
    qz::CpxTupleField_Integer::SetValue(output, out, state->rows);
    if (PtrView<qz::CpxPersistentStorageBatch> batch = evaluator->GetPersistentBatch()) {
      state->SaveValue<long long>(batch, 0, state->sum);
      state->SaveValue<int>(batch, 1, state->rows);
    }
  }
};

// In: g, v.  Out: x, y, z, c.  Operators: 0 "sum" TestSum v -> x, y;
// 1 "copy" TestCopy g -> z (no state); 2 "count" TestCount -> c (its state
// takes no restored record).
inline std::string PersistentProgram() {
  return "<InputTuples><TupleDescriptor Name=\"In\">"
         "<Field Name=\"g\" xsi:type=\"IntegerFieldType\"/><Field Name=\"v\" xsi:type=\"IntegerFieldType\"/>"
         "</TupleDescriptor></InputTuples>"
         "<OutputTuples><TupleDescriptor Name=\"Out\">"
         "<Field Name=\"x\" xsi:type=\"IntegerFieldType\"/><Field Name=\"y\" xsi:type=\"IntegerFieldType\"/>"
         "<Field Name=\"z\" xsi:type=\"IntegerFieldType\"/><Field Name=\"c\" xsi:type=\"IntegerFieldType\"/>"
         "</TupleDescriptor></OutputTuples>"
         "<Operators>" +
         Op("sum", "TestSum", Ref("Input", "In", "v"), Ref("Output", "Out", "x") + Ref("Output", "Out", "y")) +
         Op("copy", "TestCopy", Ref("Input", "In", "g"), Ref("Output", "Out", "z")) +
         Op("count", "TestCount", "", Ref("Output", "Out", "c")) + "</Operators>";
}

// The test operators of engine_test_support.h and "TestSum".
inline void RegisterPersistenceTestOperators() {
  RegisterTestOperators();
  using Factory = qz::CpxExpressionOperatorFactory_Engine;
  Factory::Get()->Register(SumOperator::GetOperatorType(), Factory::MakeConstructor<SumOperator>());
}

// "MEMORY" and "SQLITE", once per process; the loader stays until exit (a
// plug-in's objects are made only when it is first mapped).
inline void LoadStorageBackEndsOnce() {
  static const bool loaded = [] {
    qz::DllManager::Initialize();
    qz_test::LoadStorageBackEnds();
    return true;
  }();
  (void)loaded;
}

// Bytes as spaced hex: "04 00 00 00 01".
inline std::string Hex(const unsigned char* bytes, unsigned int size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    if (i != 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}
inline std::string Hex(const qz::WritableBlocksBuffer& buffer, unsigned int from = 0) {
  return Hex(buffer.GetData() + from, buffer.GetSize() - from);
}

// The key of a storage message.
inline const qz::CpxPersistentStorageKey& KeyOf(const qz::Message& message) {
  if (const auto* put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put*>(&message)) return put->GetKey();
  if (const auto* del = dynamic_cast<const qz::CpxPersistentStorageMessage_Del*>(&message)) return del->GetKey();
  return dynamic_cast<const qz::CpxPersistentStorageMessage_DelAll&>(message).GetKey();
}

// A storage message as a line: "put <key> = <value>", "del <key>", "delall
// <key>" (blocks as qz_storage_test::BlocksText; a 1-byte block in hex); the
// records of the message cache (key block 0 is its token) as "cache put
// <kind>/<id>" and "cache del <kind>/<id>".
inline std::string Line(const qz::Message& message, unsigned long long cacheToken) {
  const qz::CpxPersistentStorageKey& key = KeyOf(message);
  const auto* put = dynamic_cast<const qz::CpxPersistentStorageMessage_Put*>(&message);
  const char* verb = put != nullptr ? "put" : dynamic_cast<const qz::CpxPersistentStorageMessage_Del*>(&message) != nullptr ? "del" : "delall";
  if (cacheToken != 0 && key.GetKeyToken() == cacheToken) {
    return std::string("cache ") + verb + " " + std::to_string(key.GetTypedValue<int32_t>(1)) + "/" +
           std::to_string(key.GetTypedValue<unsigned long long>(2));
  }
  std::string line = std::string(verb) + " " + qz_storage_test::BlocksText(key);
  if (put != nullptr) line += " = " + qz_storage_test::BlocksText(put->GetValue());
  return line;
}

// A record by hand: the prefix, then the key blocks; the value blocks.
inline Ptr<qz::CpxPersistentStorageMessage_Put> Record(const qz::CpxPersistentStorageKey& prefix,
                                                      const std::vector<std::vector<unsigned char>>& key,
                                                      const std::vector<std::vector<unsigned char>>& value) {
  Ptr<qz::CpxPersistentStorageMessage_Put> put(new qz::CpxPersistentStorageMessage_Put(prefix, 0, 0));
  for (const auto& block : key) put->GetKey().AppendRawValue(block.data(), static_cast<unsigned int>(block.size()));
  for (const auto& block : value) put->GetValue().AppendRawValue(block.data(), static_cast<unsigned int>(block.size()));
  return put;
}

// A stored record read back, kept whole.
class RecordsTarget : public qz::PtrTarget_MT {
 public:
  bool RestoreFromPersistentStorage(Ptr<qz::CpxPersistentStorageMessage_Put> record) {
    records.push_back(record);
    return true;
  }
  std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> records;
};

// PersistentProgram grouped by g (or not), on a running store with a message
// cache and a batch of the store, keyed "ctx"; restarts as a process does
// (store reopened, new cache, new context).
class Program {
 public:
  // type: the store's back end; batch: a collecting batch instead of the
  // store's (nothing then reaches the store).
  Program(const std::string& type, bool grouped,
          Ptr<qz::CpxPersistentStorageBatch> batch = Ptr<qz::CpxPersistentStorageBatch>())
      : m_type(type), m_grouped(grouped), m_fixed_batch(batch) {
    LoadStorageBackEndsOnce();
    RegisterPersistenceTestOperators();
    static int programs = 0;
    m_name = "engine" + std::to_string(++programs);  // one queue per store
    store.Start(m_name, type);
    Open();
  }
  ~Program() { Close(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Restart() {
    Close();
    store.manager->Shutdown(true);
    store.Start(m_name, m_type);
    Open();
  }
  // Restore as a host does, the records read inside the manager's read.
  void Restore() {
    cache->RestoreMessages();
    qz::MessageProcessor_PersistentStorage_Restore<CpxExpressionContext_Engine> processor(context.Get());
    store.manager->GetMessages(&processor, context->GetPersistentKey());
    Finalize();
  }
  // The context's stored records, in the store's order.
  std::vector<Ptr<qz::CpxPersistentStorageMessage_Put>> Records(const qz::CpxPersistentStorageKey& key) {
    Ptr<RecordsTarget> target(new RecordsTarget());
    qz::MessageProcessor_PersistentStorage_Restore<RecordsTarget> processor(target.Get());
    store.manager->GetMessages(&processor, key);
    return target->records;
  }
  std::vector<std::string> StoredLines(const qz::CpxPersistentStorageKey& key) {
    std::vector<std::string> lines;
    for (const auto& record : Records(key)) lines.push_back(Line(*record, CacheToken()));
    return lines;
  }
  void Finalize() {
    batch->StartBatch();
    cache->RestoreMessagesFinalize(batch);
    batch->EndBatch(nullptr);
  }
  // One run over the tuple, in a batch of its own: "x y z c".
  std::string Run(int g, int v, bool negative = false) {
    Ptr<CpxTuple> tuple = MakeTuple(In(), {std::to_string(g).c_str(), std::to_string(v).c_str()});
    if (negative) tuple->SetTupleType(qz::Message::TupleType_Negative);
    if (!m_fixed_batch) batch->StartBatch();
    std::string outputs;
    {
      Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(tuple);
      evaluator->Reset();
      Ptr<qz::CpxTuplesList_OneTuple> inputs(new qz::CpxTuplesList_OneTuple(tuple));
      evaluator->Execute(1000, inputs);
      PtrView<CpxTuple> out = evaluator->GetOutputTuples()->GetObjectByPos(0);
      for (unsigned int i = 0; i < 4; ++i) {
        if (i != 0) outputs += ' ';
        outputs += IntegerText(out, i);
      }
    }
    if (!m_fixed_batch) batch->EndBatch(nullptr);
    return outputs;
  }
  // The group's evaluator without counting a tuple: "count sum rows | key".
  std::string Group(int g) {
    Ptr<CpxTuple> peek = MakeTuple(In(), {std::to_string(g).c_str(), "0"});
    peek->SetTupleType(qz::Message::TupleType_NotATuple);
    Ptr<CpxExpressionEvaluator_Engine> evaluator = context->GetEvaluator(peek);
    Ptr<SumState> state = evaluator->GetOperatorState<SumState>(0);
    return std::to_string(evaluator->GetTuplesCount()) + " " + std::to_string(state->sum) + " " +
           std::to_string(state->rows) + " | " + qz_storage_test::BlocksText(evaluator->GetPersistentKey());
  }
  PtrView<const qz::CpxTupleDescriptor> In() const { return context->GetConstInputTupleDescriptors().GetObjectByPos(0); }
  unsigned long long CacheToken() {
    return store.manager->GetStorageTokenManager()->GetToken(qz::CpxPersistentMessageCache::key_name);
  }
  qz::CpxPersistentStorageKey CacheKey() {
    qz::CpxPersistentStorageKey key;
    key.SetKeyToken(CacheToken());
    return key;
  }

  qz_storage_test::StoreFixture store;
  TestHost host;
  Ptr<qz::CpxPersistentMessageCache> cache;
  Ptr<qz::CpxPersistentStorageBatch> batch;
  Ptr<CpxExpressionContext_Engine> context;

 private:
  void Open() {
    cache = new qz::CpxPersistentMessageCache();
    cache->Initialize(store.manager);
    batch = m_fixed_batch ? m_fixed_batch : store.manager->GetStorageBatch();
    context = ReadContext(&host, PersistentProgram());
    host.key.Reset();
    if (m_grouped) {
      host.key = new CpxTupleKey_Engine();
      host.key->SetTupleDescriptor(In());
      host.key->AddField("g", true);
    }
    context->InitializeEvaluators(nullptr, batch, qz::CpxPersistentStorageKey("ctx", 0), cache, store.manager);
  }
  void Close() {
    if (!context) return;
    context->ShutdownEvaluators();
    context.Reset();
    cache->Shutdown();
    cache.Reset();
    batch.Reset();
  }

  std::string m_type;
  std::string m_name;
  bool m_grouped;
  Ptr<qz::CpxPersistentStorageBatch> m_fixed_batch;
};

}  // namespace qz_engine_test

#endif
