// Storage messages (copies, dispatch, listeners, message bodies inside a
// value) and the processors that take a storage read apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/qz_test_util.h"
#include "qz_mux/qz_storage.h"
#include "qz_mux/storage_test_util.h"
#include "qz_system/qz_message.h"

namespace {

using qz::CpxPersistentStorageKey;
using qz::CpxPersistentStorageMessage_Del;
using qz::CpxPersistentStorageMessage_DelAll;
using qz::CpxPersistentStorageMessage_EndBatch;
using qz::CpxPersistentStorageMessage_Get;
using qz::CpxPersistentStorageMessage_Put;
using qz::CpxPersistentStorageMessage_StartBatch;
using qz::Message;
using qz::Ptr;
using qz::PtrView;
using qz_storage_test::Bytes;
using qz_storage_test::BytesOf;
using qz_storage_test::Record;
using qz_test::FirstText;
using qz_test::Thrown;

// Counts its own deletion.
class CountingListener : public qz::CpxPersistentStorageCommitListener {
 public:
  explicit CountingListener(int& deleted) : m_deleted(deleted) {}
  ~CountingListener() override { ++m_deleted; }
  void OnCommit() override {}

 private:
  int& m_deleted;
};

// Names the overload each message reaches; answers false for one kind.
struct KindRecorder : qz::MessageProcessor {
  using qz::MessageProcessor::Process;
  bool Note(const char* kind) {
    kinds.push_back(kind);
    return kinds.back() != refuse;
  }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_DelAll>) override { return Note("DelAll"); }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_Del>) override { return Note("Del"); }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_Put>) override { return Note("Put"); }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_Get>) override { return Note("Get"); }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_EndBatch>) override { return Note("EndBatch"); }
  bool Process(PtrView<qz::CpxPersistentStorageMessage_StartBatch>) override { return Note("StartBatch"); }
  std::vector<std::string> kinds;
  std::string refuse;
};

std::vector<Ptr<Message>> OneOfEach() {
  const CpxPersistentStorageKey key("k", 0);
  return {Ptr<Message>(new CpxPersistentStorageMessage_DelAll(key, 0)),
          Ptr<Message>(new CpxPersistentStorageMessage_Del(key, 0)),
          Ptr<Message>(new CpxPersistentStorageMessage_Put(key, 0, 0)),
          Ptr<Message>(new CpxPersistentStorageMessage_Get(3, key, 0)),
          Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(3)),
          Ptr<Message>(new CpxPersistentStorageMessage_StartBatch(3))};
}

TEST(StorageMessages, DispatchMagicNumberAndEquivalence) {
  const std::vector<Ptr<Message>> messages = OneOfEach();
  qz::MessageProcessor plain;
  KindRecorder recorder;
  recorder.refuse = "EndBatch";
  std::vector<bool> answers;
  for (const Ptr<Message>& message : messages) {
    EXPECT_TRUE(message->ProcessMessage(&plain));
    answers.push_back(message->ProcessMessage(&recorder));
    EXPECT_EQ(message->GetMagicNumber(), 0u);
    EXPECT_EQ(message->GetTimestamp(), 0);
    EXPECT_FALSE(message->EquivalentTo(message));
    EXPECT_FALSE(message->EquivalentTo(message->Copy(0)));
    EXPECT_TRUE(message->GetXmlElementName().GetLocalName().empty());
    // The body is the base message's: the timestamp alone.
    EXPECT_EQ(message->GetRequiredBufferSize(), 8u);
  }
  EXPECT_EQ(recorder.kinds, (std::vector<std::string>{"DelAll", "Del", "Put", "Get", "EndBatch", "StartBatch"}));
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, false, true}));
  EXPECT_EQ(FirstText(Thrown([&] {
              const unsigned char body[4] = {};
              messages[0]->DeserializeBody(body, sizeof body);
            })),
            "wrong length: no timestamp");
}

TEST(StorageMessages, CopiesAreDeepAndKeepEveryField) {
  CpxPersistentStorageMessage_Put put(CpxPersistentStorageKey("k", 0), 8, 32);
  put.GetValue().AppendTypedValue<int>(5);
  put.SetTimestamp(77);
  Ptr<Message> copy = put.Copy(0);
  auto* copied = static_cast<CpxPersistentStorageMessage_Put*>(copy.Get());
  EXPECT_EQ(BytesOf(copied->GetKey()), BytesOf(put.GetKey()));
  EXPECT_EQ(BytesOf(copied->GetValue()), BytesOf(put.GetValue()));
  EXPECT_EQ(copied->GetTimestamp(), 77);
  copied->GetValue().AppendTypedValue<int>(6);
  copied->GetKey().AppendTypedValue<int>(1);
  EXPECT_EQ(put.GetValue().GetValuesNumber(), 1u);
  EXPECT_EQ(put.GetKey().GetValuesNumber(), 1u);
  // The key keeps the room asked for.
  EXPECT_GE(put.GetKey().GetBuffer().GetCapacity(), put.GetKey().GetSize() + 8);

  CpxPersistentStorageMessage_Put assigned;
  assigned = *copied;
  EXPECT_EQ(BytesOf(assigned.GetValue()), BytesOf(copied->GetValue()));
  EXPECT_EQ(assigned.GetTimestamp(), 77);

  const CpxPersistentStorageKey key("q", 0);
  CpxPersistentStorageMessage_Get get(9, key, 0);
  Ptr<Message> getCopy = get.Copy(0);
  EXPECT_EQ(static_cast<CpxPersistentStorageMessage_Get*>(getCopy.Get())->GetSQN(), 9u);
  EXPECT_EQ(BytesOf(static_cast<CpxPersistentStorageMessage_Get*>(getCopy.Get())->GetKey()), BytesOf(key));
  CpxPersistentStorageMessage_DelAll delAll;
  delAll = CpxPersistentStorageMessage_DelAll(key, 0);
  EXPECT_EQ(BytesOf(delAll.GetKey()), BytesOf(key));
  const Bytes raw = Record({"x", "y"});
  CpxPersistentStorageMessage_Del del(raw.data(), static_cast<unsigned int>(raw.size()));
  EXPECT_EQ(BytesOf(del.GetKey()), raw);
  Ptr<Message> start = CpxPersistentStorageMessage_StartBatch(4).Copy(0);
  EXPECT_EQ(static_cast<CpxPersistentStorageMessage_StartBatch*>(start.Get())->GetSQN(), 4u);
}

TEST(StorageMessages, RecordsFromStoredBytesAreValidated) {
  const Bytes key = Record({"k"});
  Bytes torn = Record({"v"});
  torn.back() = 5;
  torn.push_back(9);  // a second header cut short
  EXPECT_EQ(FirstText(Thrown([&] {
              CpxPersistentStorageMessage_Put(key.data(), static_cast<unsigned int>(key.size()), torn.data(),
                                              static_cast<unsigned int>(torn.size()));
            })),
            "bad key value format");
  Bytes tornKey = Record({"abc"});
  tornKey[0] = 4;
  EXPECT_EQ(FirstText(Thrown([&] {
              CpxPersistentStorageMessage_Put(tornKey.data(), static_cast<unsigned int>(tornKey.size()), nullptr, 0);
            })),
            "bad key value format");
  EXPECT_EQ(FirstText(Thrown([&] {
              CpxPersistentStorageMessage_DelAll(tornKey.data(), static_cast<unsigned int>(tornKey.size()));
            })),
            "bad key value format");
  CpxPersistentStorageMessage_Put empty(key.data(), static_cast<unsigned int>(key.size()), nullptr, 0);
  EXPECT_TRUE(empty.GetValue().IsEmpty());
}

// Messages made in one block: the same bytes, and buffers that behave as the
// constructors' do when they outgrow their room, are swapped or copied.
TEST(StorageMessages, MessagesMadeInOneBlockBehaveAsConstructedOnes) {
  const CpxPersistentStorageKey key("k", 0);
  Ptr<CpxPersistentStorageMessage_Put> put = CpxPersistentStorageMessage_Put::Create(key, 8, 16);
  EXPECT_EQ(BytesOf(put->GetKey()), BytesOf(key));
  EXPECT_GE(put->GetKey().GetBuffer().GetCapacity(), key.GetSize() + 8);
  EXPECT_GE(put->GetValue().GetBuffer().GetCapacity(), 16u);
  put->GetKey().AppendTypedValue<int>(7);
  put->GetValue().AppendTypedValue<unsigned long long>(1);
  // Past the room: the value moves to storage of its own and keeps its bytes.
  for (int i = 0; i < 20; ++i) put->GetValue().AppendTypedValue<int>(i);
  EXPECT_EQ(put->GetValue().GetValuesNumber(), 21u);
  EXPECT_EQ(put->GetValue().GetTypedValue<unsigned long long>(0), 1u);
  EXPECT_EQ(put->GetValue().GetTypedValue<int>(20), 19);
  CpxPersistentStorageMessage_Put constructed(key, 8, 16);
  constructed.GetKey().AppendTypedValue<int>(7);
  EXPECT_EQ(BytesOf(put->GetKey()), BytesOf(constructed.GetKey()));

  // A copy, an assignment and a swap leave the block's bytes with the message.
  Ptr<Message> copy = put->Copy(0);
  EXPECT_EQ(BytesOf(static_cast<CpxPersistentStorageMessage_Put*>(copy.Get())->GetKey()), BytesOf(put->GetKey()));
  Ptr<CpxPersistentStorageMessage_Put> other = CpxPersistentStorageMessage_Put::Create(key, 0, 0);
  *other = constructed;
  EXPECT_EQ(BytesOf(other->GetKey()), BytesOf(constructed.GetKey()));
  Ptr<CpxPersistentStorageMessage_Del> del = CpxPersistentStorageMessage_Del::Create(key, 12);
  del->GetKey().AppendTypedValue<unsigned long long>(3);
  qz::WritableBlocksBuffer outside;
  outside.AppendTypedValue<int>(4);
  const Bytes before = BytesOf(del->GetKey());
  outside.Swap(outside, del->GetKey());
  EXPECT_EQ(BytesOf(outside), before);
  del.Reset();
  EXPECT_EQ(outside.GetTypedValue<unsigned long long>(1), 3u);
  // Handing out the raw buffer moves the bytes out of the block too.
  Ptr<CpxPersistentStorageMessage_DelAll> delAll = CpxPersistentStorageMessage_DelAll::Create(key, 4);
  delAll->GetKey().GetWritableBuffer().Append(before.data(), 4);
  EXPECT_EQ(delAll->GetKey().GetSize(), key.GetSize() + 4);
  EXPECT_EQ(delAll->GetKey().GetKeyName(), std::string("k"));

  // Stored bytes are checked as the constructor checks them.
  const Bytes record = Record({"k", "v"});
  Ptr<CpxPersistentStorageMessage_Put> read = CpxPersistentStorageMessage_Put::Create(
      record.data(), static_cast<unsigned int>(record.size()), record.data(), static_cast<unsigned int>(record.size()));
  EXPECT_EQ(BytesOf(read->GetKey()), record);
  EXPECT_EQ(BytesOf(read->GetValue()), record);
  Bytes torn = record;
  torn.push_back(1);
  EXPECT_EQ(FirstText(Thrown([&] {
              CpxPersistentStorageMessage_Put::Create(record.data(), static_cast<unsigned int>(record.size()),
                                                      torn.data(), static_cast<unsigned int>(torn.size()));
            })),
            "bad key value format");
  Ptr<CpxPersistentStorageMessage_Put> empty = CpxPersistentStorageMessage_Put::Create(record.data(), 0, nullptr, 0);
  EXPECT_TRUE(empty->GetKey().IsEmpty());
  EXPECT_TRUE(empty->GetValue().IsEmpty());
}

TEST(StorageMessages, EndBatchHoldsItsListenerUntilDestroyed) {
  int deleted = 0;
  CpxPersistentStorageMessage_EndBatch none(0);
  EXPECT_FALSE(none.HasListener());
  EXPECT_FALSE(none.GetListener());
  {
    Ptr<Message> end;
    {
      Ptr<qz::CpxPersistentStorageCommitListener> listener(new CountingListener(deleted));
      end = Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(2, listener));
      auto* batchEnd = static_cast<CpxPersistentStorageMessage_EndBatch*>(end.Get());
      EXPECT_TRUE(batchEnd->HasListener());
      EXPECT_EQ(batchEnd->GetListener().Get(), listener.Get());
      EXPECT_EQ(batchEnd->GetSQN(), 2u);
    }
    Ptr<Message> copy = end->Copy(0);  // shares the listener
    end.Reset();
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(StorageMessages, MessageBodiesInsideAValueKeepTheirOwnByteOrder) {
  CpxPersistentStorageMessage_Put put(CpxPersistentStorageKey("m", 0), 0, 0);
  put.GetValue().AppendTypedValue<int>(1);
  qz::ControlMessage_Tracer tracer(0x0102030405060708LL);
  tracer.SetCreationUri("zql://a");
  put.AppendMessage(&tracer, 0);
  const unsigned int required = tracer.GetRequiredBufferSize();
  EXPECT_EQ(put.GetValue().GetRawValueSize(1), required);
  const unsigned char* body = put.GetValue().GetRawValue(1);
  EXPECT_EQ(qz_storage_test::Hex(body, 8), "01 02 03 04 05 06 07 08");  // big-endian, as on a stream

  qz::ControlMessage_Heartbeat heartbeat(5);
  put.AppendMessage(&heartbeat, 12);  // a larger block keeps zeros behind the body
  EXPECT_EQ(put.GetValue().GetRawValueSize(2), 12u);

  qz::ControlMessage_Tracer back(0);
  put.GetMessageW(1, &back);
  EXPECT_EQ(back.GetTimestamp(), 0x0102030405060708LL);
  EXPECT_EQ(back.GetCreationUri(), "zql://a");

  const Bytes before = BytesOf(put.GetValue());
  qz::ExceptionType e = Thrown([&] { put.AppendMessage(&tracer, required - 1); });
  EXPECT_NE(FirstText(e), "<none>");
  EXPECT_EQ(BytesOf(put.GetValue()), before);  // a refused body adds no block

  e = Thrown([&] { put.GetMessageW(3, &back); });
  EXPECT_EQ(FirstText(e), "The block {BlockNum} is not found in persistent storage value");
  EXPECT_EQ(qz_test::Value(e, "BlockNum"), "3");
  // Block 0 (an int) is too short for a tracer body.
  EXPECT_EQ(FirstText(Thrown([&] { put.GetMessageW(0, &back); })), "wrong length: no timestamp");
}

// Records the keys (block 0 as text) that reach it; stops after `limit`.
class RestoreTarget : public qz::PtrTarget_MT {
 public:
  bool RestoreFromPersistentStorage(PtrView<CpxPersistentStorageMessage_Put> put) {
    names.push_back(put->GetKey().GetKeyName());
    return names.size() < limit;
  }
  std::vector<std::string> names;
  size_t limit = 100;
};

Ptr<Message> PutNamed(const char* name) {
  return Ptr<Message>(new CpxPersistentStorageMessage_Put(CpxPersistentStorageKey(name, 0), 0, 0));
}

// Hands the messages to the processor as a reader does, up to the first
// false; returns how many were handed over.
size_t Feed(qz::MessageProcessor& processor, const std::vector<Ptr<Message>>& messages) {
  size_t n = 0;
  for (const Ptr<Message>& message : messages) {
    ++n;
    if (!message->ProcessMessage(&processor)) break;
  }
  return n;
}

TEST(StorageRestoreProcessor, TakesOnlyThePutsOfItsOwnAnswer) {
  const CpxPersistentStorageKey key("k", 0);
  qz::ControlMessage_Heartbeat heartbeat(1);
  const std::vector<Ptr<Message>> messages = {
      PutNamed("before"),
      Ptr<Message>(new CpxPersistentStorageMessage_StartBatch(6)),
      PutNamed("other"),
      Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(6)),
      Ptr<Message>(new CpxPersistentStorageMessage_StartBatch(7)),
      PutNamed("a"),
      Ptr<Message>(new CpxPersistentStorageMessage_Del(key, 0)),
      Ptr<Message>(new CpxPersistentStorageMessage_DelAll(key, 0)),
      Ptr<Message>(new CpxPersistentStorageMessage_Get(7, key, 0)),
      heartbeat.Copy(0),
      Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(6)),
      PutNamed("b"),
      Ptr<Message>(new CpxPersistentStorageMessage_EndBatch(7)),
      PutNamed("after"),
  };
  struct Case {
    unsigned long long sqn;
    size_t limit;
    std::vector<std::string> restored;
    size_t handed;
  } const cases[] = {
      {7, 100, {"a", "b"}, 13},           // its own answer only; its end stops the read
      {0, 100, {"other"}, 4},             // any answer: the first one
      {7, 1, {"a"}, 6},                   // the target stops the read
      {9, 100, {}, messages.size()},      // no answer of its own: nothing taken
  };
  for (const Case& c : cases) {
    Ptr<RestoreTarget> target(new RestoreTarget);
    target->limit = c.limit;
    qz::MessageProcessor_PersistentStorage_Restore<RestoreTarget> processor(target.Get());
    processor.SetSQN(c.sqn);
    EXPECT_EQ(Feed(processor, messages), c.handed) << c.sqn;
    EXPECT_EQ(target->names, c.restored) << c.sqn;
  }

  qz::MessageProcessor_PersistentStorage base;
  EXPECT_EQ(base.GetSQN(), 0u);
  EXPECT_EQ(Feed(base, messages), messages.size());
}

}  // namespace
