#include "qz_system/qz_net_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "qz_malloc/qz_malloc.h"
#include "qz_system/qz_exception.h"

namespace {

using qz::NetBuffer;
using qz::Ptr;

Ptr<NetBuffer> Make(const std::string& pool, const std::string& content = "") {
  Ptr<qz::NetBufferPool> made = qz::NetBufferPool::Get(pool);
  EXPECT_TRUE(made);
  Ptr<NetBuffer> buffer = made->GetBuffer();
  buffer->Append(content);
  return buffer;
}

const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

TEST(NetBufferPool, MadeByNameEachBufferNewAndEmpty) {
  Ptr<NetBuffer> basic = Make("BASIC");
  Ptr<NetBuffer> raw = Make("RAW");
  EXPECT_NE(dynamic_cast<qzi::NetBuffer_Basic*>(basic.Get()), nullptr);
  EXPECT_NE(dynamic_cast<qzi::NetBuffer_Raw*>(raw.Get()), nullptr);
  for (const Ptr<NetBuffer>& buffer : {basic, raw}) {
    const NetBuffer::ConstProxy view = static_cast<const NetBuffer&>(*buffer).UnsafeCast();
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(view.m_data, nullptr);
    EXPECT_EQ(view.m_size, 0u);
    EXPECT_EQ(view.m_capacity, 0u);
  }
  Ptr<qz::NetBufferPool> pool = qz::NetBufferPool::Get("BASIC");
  EXPECT_NE(pool->GetBuffer().Get(), pool->GetBuffer().Get());
  EXPECT_FALSE(qz::NetBufferPool::Get("basic"));
  EXPECT_FALSE(qz::NetBufferPool::Get(""));
}

class NetBufferKinds : public testing::TestWithParam<const char*> {};

// The edits every kind makes alike, checked against a string.
TEST_P(NetBufferKinds, EditsMatchAStringModel) {
  Ptr<NetBuffer> buffer = Make(GetParam(), "ABCDEF");
  EXPECT_EQ(buffer->String(2), "CDEF");
  EXPECT_EQ(buffer->String(1, 3), "BC");
  EXPECT_EQ(buffer->String(4, 2), "");
  EXPECT_EQ(buffer->String(3, 99), "DEF");

  Ptr<NetBuffer> part = buffer->Extract(1, 3);
  EXPECT_EQ(part->String(0), "BCD");
  EXPECT_EQ(buffer->String(0), "AEF");
  EXPECT_EQ(typeid(*part), typeid(*buffer));

  Ptr<NetBuffer> tail = Make(GetParam(), "ABCDEF");
  tail->Erase(2, 10);
  EXPECT_EQ(tail->String(0), "AB");

  // A long run of mixed edits against the model, so that every insertion
  // path (front room, joined room, moved front, moved back) is taken.
  std::mt19937 random(7);
  std::string model;
  Ptr<NetBuffer> edited = Make(GetParam());
  for (int step = 0; step < 4000; ++step) {
    const unsigned size = static_cast<unsigned>(model.size());
    const unsigned position = size ? random() % (size + 1) : 0;
    const unsigned count = random() % 9;
    std::string bytes;
    for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>('a' + random() % 26);
    switch (random() % 7) {
      case 0:
        edited->Append(bytes);
        model += bytes;
        break;
      case 1:
      case 2:
        edited->Insert(position, Bytes(bytes.c_str()), Bytes(bytes.c_str()) + count);
        model.insert(position, bytes);
        break;
      case 3:
        edited->InsertGap(position, count);
        edited->ZeroFill(position, count);
        model.insert(position, std::string(count, '\0'));
        break;
      case 4: {
        const unsigned front = random() % 2 ? 0 : position;
        edited->Erase(front, count);
        model.erase(front, count);
        break;
      }
      case 5: {
        Ptr<NetBuffer> taken = edited->Extract(position, count);
        EXPECT_EQ(taken->String(0), model.substr(position, count));
        model.erase(position, count);
        break;
      }
      case 6:
        if (size > 40) {
          edited->Reserve(size / 2);
          model.resize(size / 2);
        } else {
          edited->Reserve(size + count);
        }
        break;
    }
    ASSERT_EQ(edited->GetSize(), model.size()) << "step " << step;
    ASSERT_EQ(edited->String(0), model) << "step " << step;
  }
}

TEST_P(NetBufferKinds, AppendFromItselfAndFromAnotherBuffer) {
  Ptr<NetBuffer> buffer = Make(GetParam(), "0123456789abcdef");
  const NetBuffer::Proxy view = buffer->UnsafeCast();
  buffer->Append(view.m_data + 10, 6);  // the storage moves while it grows
  EXPECT_EQ(buffer->String(0), "0123456789abcdefabcdef");
  buffer->Append(qz::PtrView<const NetBuffer>(buffer.Get()));
  EXPECT_EQ(buffer->String(0), "0123456789abcdefabcdef0123456789abcdefabcdef");
  const NetBuffer::Proxy again = buffer->UnsafeCast();
  buffer->Insert(0, again.m_data + 16, again.m_data + 22);
  EXPECT_EQ(buffer->String(0, 12), "abcdef012345");

  Ptr<NetBuffer> other = Make(GetParam(), "xyz");
  other->Append(qz::PtrView<const NetBuffer>(Make(GetParam()).Get()));
  other->Append(qz::PtrView<const NetBuffer>());
  other->Append(std::string());
  EXPECT_EQ(other->String(0), "xyz");
}

TEST_P(NetBufferKinds, CloneCopiesTheContentOnly) {
  Ptr<NetBuffer> buffer = Make(GetParam(), "ABCDEF");
  buffer->Erase(0, 2);
  buffer->Reserve(buffer->GetSize() + 100);
  Ptr<NetBuffer> copy = buffer->Clone();
  EXPECT_EQ(copy->GetSize(), 4u);
  EXPECT_EQ(copy->String(0), "CDEF");
  copy->ZeroFill(0, 1);
  EXPECT_EQ(buffer->String(0), "CDEF");
  EXPECT_EQ(Make(GetParam())->Clone()->GetSize(), 0u);
}

// Content is counted in 32 bits: growing past 4 GiB fails before any byte is
// read, and the buffer is left as it was.
TEST_P(NetBufferKinds, GrowthPast32BitsFails) {
  Ptr<NetBuffer> buffer = Make(GetParam(), "0123456789abcdef");
  const char byte = 'x';
  EXPECT_THROW(buffer->Append(&byte, 0xFFFFFFF8u), qz::ExceptionType);
  EXPECT_THROW(buffer->InsertGap(3, 0xFFFFFFF8u), qz::ExceptionType);
  EXPECT_EQ(buffer->String(0), "0123456789abcdef");
}

INSTANTIATE_TEST_SUITE_P(Pools, NetBufferKinds, testing::Values("BASIC", "RAW"));

TEST(NetBufferBasic, FrontRoomIsReusedWithoutMovingTheContent) {
  Ptr<NetBuffer> buffer = Make("BASIC", "ABCDEF");
  auto* basic = dynamic_cast<qzi::NetBuffer_Basic*>(buffer.Get());
  ASSERT_NE(basic, nullptr);

  buffer->Erase(0, 2);
  EXPECT_EQ(basic->GetHead(), 2u);
  EXPECT_EQ(buffer->String(0), "CDEF");
  const unsigned char* c = buffer->UnsafeCast().m_data;

  buffer->Insert(0, Bytes("XY"), Bytes("XY") + 2);
  EXPECT_EQ(buffer->String(0), "XYCDEF");
  EXPECT_EQ(basic->GetHead(), 0u);
  EXPECT_EQ(buffer->UnsafeCast().m_data + 2, c);  // CDEF did not move

  buffer->ZeroFill(0, 1);
  EXPECT_EQ(buffer->String(0), std::string("\0YCDEF", 6));
}

TEST(NetBufferBasic, InsertionPaths) {
  // Front room smaller than the insertion at 0: the room takes the first bytes.
  Ptr<NetBuffer> joined = Make("BASIC", "ABCDEF");
  joined->Erase(0, 2);
  joined->Insert(0, Bytes("12345"), Bytes("12345") + 5);
  EXPECT_EQ(joined->String(0), "12345CDEF");
  EXPECT_EQ(dynamic_cast<qzi::NetBuffer_Basic*>(joined.Get())->GetHead(), 0u);

  // Room enough and a position in the front half: the front moves down, the
  // bytes after the position stay where they are.
  Ptr<NetBuffer> front = Make("BASIC", "0123456789");
  front->Erase(0, 4);
  const unsigned char* last = front->UnsafeCast().m_data + 5;
  front->Insert(1, Bytes("ab"), Bytes("ab") + 2);
  EXPECT_EQ(front->String(0), "4ab56789");
  EXPECT_EQ(dynamic_cast<qzi::NetBuffer_Basic*>(front.Get())->GetHead(), 2u);
  EXPECT_EQ(front->UnsafeCast().m_data + 7, last);

  // A position in the back half keeps the head and moves the back up.
  Ptr<NetBuffer> back = Make("BASIC", "0123456789");
  back->Erase(0, 4);
  back->Insert(4, Bytes("ab"), Bytes("ab") + 2);
  EXPECT_EQ(back->String(0), "4567ab89");
  EXPECT_EQ(dynamic_cast<qzi::NetBuffer_Basic*>(back.Get())->GetHead(), 4u);
}

TEST(NetBufferBasic, ReserveKeepsTheContentAndTheHead) {
  Ptr<NetBuffer> buffer = Make("BASIC", "ABCDEF");
  buffer->Erase(0, 2);
  buffer->Reserve(buffer->GetSize() + 100);
  EXPECT_EQ(buffer->String(0), "CDEF");
  EXPECT_GE(buffer->UnsafeCast().m_capacity, 104u);
  buffer->Reserve(2);
  EXPECT_EQ(buffer->String(0), "CD");
  buffer->Reserve(0);
  EXPECT_EQ(buffer->GetSize(), 0u);
}

TEST(NetBufferRaw, CapacityDoublesFromSixteen) {
  Ptr<NetBuffer> buffer = Make("RAW");
  buffer->Append("12345", 5);
  EXPECT_EQ(buffer->GetSize(), 5u);
  EXPECT_EQ(buffer->UnsafeCast().m_capacity, 16u);
  buffer->Append(std::string(20, 'x'));
  EXPECT_EQ(buffer->GetSize(), 25u);
  EXPECT_EQ(buffer->UnsafeCast().m_capacity, 32u);
  buffer->Clear();
  EXPECT_EQ(buffer->GetSize(), 0u);
  EXPECT_EQ(buffer->UnsafeCast().m_capacity, 32u);
  EXPECT_EQ(buffer->Clone()->UnsafeCast().m_capacity, 0u);
  buffer->Append("ab", 2);
  EXPECT_EQ(buffer->Clone()->UnsafeCast().m_capacity, 16u);
}

TEST(NetBufferRaw, FailedGrowthLeavesTheBufferAsItWas) {
  Ptr<NetBuffer> buffer = Make("RAW", "abc");
  // A 64-bit heap may grant 4 GB; a limit just above what is held refuses it.
  const size_t limit = QZMemoryFuncGetOption(QZMemoryOptionLimit);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc() + (size_t{1} << 20));
  EXPECT_THROW(buffer->Reserve(0xFFFFFFF0u), qz::ExceptionType);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, limit);
  EXPECT_EQ(buffer->String(0), "abc");
  EXPECT_EQ(buffer->UnsafeCast().m_capacity, 16u);
}

TEST(NetBufferNotifier, BasicNotifierKeepsItsBufferAlive) {
  class Watched : public qzi::NetBuffer_Raw {
   public:
    explicit Watched(bool& gone) : m_gone(gone) {}
    ~Watched() override { m_gone = true; }

   private:
    bool& m_gone;
  };
  bool gone = false;
  Ptr<NetBuffer> buffer(new Watched(gone));
  buffer->Append(std::string("payload"));
  Ptr<qz::NetBufferNotifier> notifier(new qz::NetBufferNotifier_Basic(buffer));
  buffer.Reset();
  EXPECT_FALSE(gone);
  EXPECT_EQ(notifier->GetNetBuffer()->String(0), "payload");
  notifier->RegisterNotifyClient(nullptr);
  notifier->NotifyWrite(7);
  notifier.Reset();
  EXPECT_TRUE(gone);
}

}  // namespace
