#include "qz_system/qz_memory.h"

#include <gtest/gtest.h>

#include "qz_system/qz_exception.h"
#include "qz_system/qz_memory_containers.h"
#include "qz_system/qz_raw_buffer.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Sets a memory limit a little above what is allocated now, so small
// allocations (the report's own) still succeed and large ones fail.
class MemoryLimit : public testing::Test {
 protected:
  void SetUp() override {
    m_limit = QZMemoryFuncGetCurAlloc() + kMiB;
    QZMemoryFuncSetOption(QZMemoryOptionLimit, m_limit);
  }
  void TearDown() override { QZMemoryFuncSetOption(QZMemoryOptionLimit, 0); }

  // Runs `fn`, which must fail with the memory-limit report; returns its values.
  template <class Fn>
  std::map<std::string, std::string> Report(Fn fn) {
    try {
      fn();
    } catch (const qz::ExceptionType& e) {
      EXPECT_EQ(e.GetErrorCode(), 1005u);
      EXPECT_EQ(e.GetVarValueMap().at("Limit"), std::to_string(m_limit));
      return e.GetVarValueMap();
    }
    ADD_FAILURE() << "no memory-limit report";
    return {};
  }

  size_t m_limit = 0;
};

TEST_F(MemoryLimit, AllocateReportsTheRequest) {
  auto values = Report([] { qz::QZMemoryObject::allocate(4 * kMiB); });
  EXPECT_EQ(values["Size"], std::to_string(4 * kMiB));
  EXPECT_FALSE(values["CurrentSize"].empty());
}

TEST_F(MemoryLimit, MultiAllocateReportsTheSumOfSizes) {
  size_t sizes[] = {kMiB, 2 * kMiB, 4 * kMiB};
  void* blocks[3];
  auto values = Report([&] { qz::QZMemoryObject::multi_allocate(3, sizes, blocks); });
  EXPECT_EQ(values["Size"], std::to_string(7 * kMiB));
}

TEST_F(MemoryLimit, ReallocateReportsTheGrowth) {
  void* block = qz::QZMemoryObject::allocate(1024);
  auto values = Report([&] { qz::QZMemoryObject::reallocate(block, 1024, 3 * kMiB); });
  EXPECT_EQ(values["Size"], std::to_string(3 * kMiB - 1024));
  qz::QZMemoryObject::deallocate(block);  // still valid after the failure
}

struct Big : qz::QZMemoryObject {
  char payload[2 * kMiB];
};

TEST_F(MemoryLimit, OperatorNewThrowsInsteadOfReturningNull) {
  auto values = Report([] { delete new Big; });
  EXPECT_EQ(values["Size"], std::to_string(sizeof(Big)));
}

TEST_F(MemoryLimit, ContainersReportThroughTheSameError) {
  qz::QZMemoryVector<char> vector;
  Report([&] { vector.reserve(3 * kMiB); });
  EXPECT_TRUE(vector.IsEmpty());
}

TEST(QZMemoryObject, SizeZeroObjectsGetDistinctBlocks) {
  struct Empty : qz::QZMemoryObject {};
  auto* a = new Empty;
  auto* b = new Empty;
  EXPECT_NE(a, b);
  EXPECT_GE(QZMemoryFuncAllocSize(a), 1u);
  delete a;
  delete b;
}

TEST(QZMemoryContainers, VectorAndMapBehaveAsStandardOnes) {
  qz::QZMemoryVector<std::string> row(2, "x");
  row.PushBack("y");
  EXPECT_EQ(row.GetSize(), 3u);
  EXPECT_EQ(row.GetBack(), "y");
  row.Erase(row.GetBeginIterator());
  row.Insert(row.GetBeginIterator(), "first");
  EXPECT_EQ(row.GetFront(), "first");
  size_t capacity = row.capacity();
  row.Clear();
  EXPECT_TRUE(row.IsEmpty());
  EXPECT_EQ(row.capacity(), capacity);  // storage kept
  qz::QZMemoryDeque<int> deque;
  deque.push_front(1);
  deque.PushBack(2);
  EXPECT_EQ(deque.GetFront() + deque.GetBack(), 3);
  qz::QZMemoryMap<std::string, unsigned> titles;
  titles["b"] = 1;
  titles["a"] = 0;
  EXPECT_EQ(titles.begin()->first, "a");
}

TEST(WritableRawBuffer, GrowthPolicy) {
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  buffer.Resize(5);
  EXPECT_EQ(buffer.GetCapacity(), 16u);  // at least 16
  EXPECT_EQ(buffer.GetSize(), 5u);
  buffer.Resize(20);
  EXPECT_EQ(buffer.GetCapacity(), 32u);  // twice the old capacity
  buffer.Resize(100);
  EXPECT_EQ(buffer.GetCapacity(), 100u);  // what is needed when that is more
  buffer.SetCapacity(10);
  EXPECT_EQ(buffer.GetSize(), 10u);  // the size is cut...
  EXPECT_EQ(buffer.GetCapacity(), 100u);  // ...the storage never shrinks
}

TEST(WritableRawBuffer, AppendKeepsContentAcrossGrowth) {
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer(3);
  EXPECT_EQ(buffer.GetCapacity(), 16u);
  std::memcpy(buffer.GetData(), "abc", 3);
  std::string tail(40, 'z');
  buffer.Append(reinterpret_cast<const unsigned char*>(tail.data()), static_cast<unsigned>(tail.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), buffer.GetSize()), "abc" + tail);
  qz::WritableRawBuffer<unsigned char, unsigned int> moved(std::move(buffer));
  EXPECT_EQ(buffer.GetData(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.GetSize(), 43u);
}

TEST_F(MemoryLimit, BufferGrowthFailureReportsTheGrowth) {
  qz::WritableRawBuffer<unsigned char, unsigned int> buffer(100);
  auto values = Report([&] { buffer.Resize(static_cast<unsigned>(4 * kMiB)); });
  EXPECT_EQ(values["Size"], std::to_string(4 * kMiB - 100));
  EXPECT_EQ(buffer.GetSize(), 100u);  // unchanged after the failure
}

}  // namespace
