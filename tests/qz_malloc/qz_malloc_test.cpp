#include "qz_malloc/qz_malloc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kKiB = size_t{1} << 10;
constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kMaxRequest = SIZE_MAX - 127;  // this and more never fits a chunk

// Builds with QZ_MALLOC_SYSTEM map the interface onto the C library (for the
// sanitizers); what only the pooled allocator promises is skipped there.
#ifdef QZ_MALLOC_SYSTEM
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#define REQUIRE_POOLED_ALLOCATOR() \
  if (!kPooled) GTEST_SKIP() << "the C library heap is in use (QZ_MALLOC_SYSTEM)"

constexpr size_t Padded(size_t size) { return size < 16 ? 16 : (size + 15) / 16 * 16; }

QZMemoryStats Stats() {
  QZMemoryStats stats;
  QZMemoryFuncGetMemoryStats(&stats);
  return stats;
}

QZMemoryStats HeapStats(size_t index) {
  QZMemoryStats stats;
  QZMemoryFuncGetMemoryHeapStats(index, &stats);
  return stats;
}

// Heaps of the pool: indices name heaps until the record comes back zeroed.
size_t HeapCount() {
  size_t count = 0;
  while (HeapStats(count).arena != 0) ++count;
  return count;
}

std::vector<size_t> Fields(const QZMemoryStats& s) {
  return {s.arena, s.ordblks, s.smblks, s.hblks, s.hblkhd, s.usmblks, s.fsmblks, s.uordblks, s.fordblks, s.keepcost};
}

void Fill(void* block, size_t bytes, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(seed + i);
}

bool Holds(const void* block, size_t bytes, unsigned char seed) {
  const auto* b = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i)) return false;
  return true;
}

// The counters are process-wide, so every test measures deltas and puts the
// options it touches back as it found them. Each test starts with an empty
// thread cache and trimmed heaps, so sizes and counters do not depend on what
// an earlier test in the same process left behind.
class Allocator : public testing::Test {
 protected:
  void SetUp() override {
    m_limit = QZMemoryFuncGetOption(QZMemoryOptionLimit);
    m_track = QZMemoryFuncGetOption(QZMemoryOptionTrackUsage);
    QZMemoryFuncCleanupThreadMemory();
  }
  void TearDown() override {
    QZMemoryFuncSetOption(QZMemoryOptionLimit, m_limit);
    QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, m_track);
  }

  // What allocating `size` costs in system bytes while nothing held can serve
  // it (a region of its own); the block is freed and its region given back.
  static size_t CostOf(size_t size) {
    const size_t before = QZMemoryFuncGetCurAlloc();
    void* p = QZMemoryFuncMalloc(size);
    EXPECT_NE(p, nullptr);
    const size_t cost = QZMemoryFuncGetCurAlloc() - before;
    QZMemoryFuncFree(p);
    QZMemoryFuncTrimAllocatedMemory(0);
    EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
    return cost;
  }

 private:
  size_t m_limit = 0;
  size_t m_track = 0;
};

// ---- Padding and usable size ----------------------------------------------------

class Padding : public Allocator, public testing::WithParamInterface<size_t> {};

// A block may come from a cache list or a bin one size up, so its usable size
// is the padded request or 16 bytes more; all of it belongs to the owner.
TEST_P(Padding, UsableSizeIsThePaddedRequestAndFullyWritable) {
  const size_t request = GetParam();
  void* p = QZMemoryFuncMalloc(request);
  ASSERT_NE(p, nullptr);
  const size_t usable = QZMemoryFuncAllocSize(p);
  EXPECT_GE(usable, Padded(request));
  EXPECT_LE(usable, Padded(request) + 16);
  EXPECT_EQ(usable % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "operator new needs 16-byte alignment";
  Fill(p, usable, 3);
  EXPECT_TRUE(Holds(p, usable, 3));
  QZMemoryFuncFree(p);
}

const size_t kPaddingRequests[] = {0, 1, 3, 4, 7, 8, 9, 13, 15, 16, 17, 100, 239, 240, 241, 255, 256, 4097, 200000};

INSTANTIATE_TEST_SUITE_P(Requests, Padding, testing::ValuesIn(kPaddingRequests),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return "Request" + std::to_string(info.param);
                         });

// In a fresh process every block is carved from fresh space, so each request
// gets exactly its padded size: malloc(0) has 16 usable bytes.
TEST(FreshPool, HandsOutExactlyThePaddedSizes) {
  REQUIRE_POOLED_ALLOCATOR();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (size_t request : kPaddingRequests) {
          void* p = QZMemoryFuncMalloc(request);  // kept: nothing is reused
          if (p == nullptr || QZMemoryFuncAllocSize(p) != Padded(request)) {
            std::fprintf(stderr, "request %zu got %zu usable bytes\n", request,
                         p == nullptr ? size_t{0} : QZMemoryFuncAllocSize(p));
            std::exit(1);
          }
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Neither a free of null, nor a size query of null, nor options 1 and 7 create
// the pool: nothing is taken from the system until a block is.
TEST(FreshPool, NullBlocksAndOptionsOneAndSevenDoNotCreateThePool) {
  REQUIRE_POOLED_ALLOCATOR();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QZMemoryFuncFree(nullptr);
        const bool zero = QZMemoryFuncAllocSize(nullptr) == 0;
        QZMemoryFuncGetOption(QZMemoryOptionLimit);
        QZMemoryFuncGetOption(QZMemoryOptionTrackUsage);
        QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
        QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
        if (!zero || QZMemoryFuncGetCurAlloc() != 0) std::exit(1);
        void* p = QZMemoryFuncMalloc(1);
        if (p == nullptr || QZMemoryFuncGetCurAlloc() == 0) std::exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// With the granularity at 512 KB the first heap takes 1 MB: its record and
// 512 KB of capacity, rounded up by a whole granule. The allocator's own
// records take one 512 KB segment of their private heap.
TEST(FreshPool, FirstHeapTakesOneMegabyte) {
  REQUIRE_POOLED_ALLOCATOR();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QZMemoryFuncFree(QZMemoryFuncMalloc(1000));
        const QZMemoryStats first = HeapStats(0);
        if (first.arena != kMiB || first.hblkhd != 0) std::exit(1);
        if (HeapStats(1).arena != 0) std::exit(2);  // one heap so far
        if (QZMemoryFuncGetCurAlloc() != kMiB + 512 * kKiB) std::exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Blocks of every size freed in an order that takes chunks out of the middle
// of their bins, merges them with free neighbours on both sides and carves
// new blocks out of the merged space: when all are free again the heap is one
// free space as before, and no block was handed out twice on the way. A lost
// or doubly linked free chunk shows as overwritten contents or as free chunks
// left over. Runs in a fresh process, whose single heap starts as one free
// space; returns 0 or the number of the first broken promise.
int FreeInAnyOrderAndMergeBack() {
  QZMemoryFuncFree(QZMemoryFuncMalloc(1));
  QZMemoryFuncCleanupThreadMemory();
  const QZMemoryStats before = Stats();
  if (before.ordblks != 1) return 1;  // only the top is free

  uint64_t rng = 0x9E3779B97F4A7C15ull;
  auto size = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    const unsigned kind = static_cast<unsigned>(rng % 20);
    const size_t r = static_cast<size_t>(rng >> 20);
    if (kind < 12) return 256 + r % 768;  // bins of one size each
    if (kind < 17) return r % 256;        // thread cache
    return 1024 + r % 5000;               // ranged bins
  };
  constexpr size_t kBlocks = 600;
  std::vector<void*> blocks(kBlocks + 200);
  std::vector<size_t> sizes(blocks.size());
  auto make = [&](size_t i) {
    sizes[i] = size();
    blocks[i] = QZMemoryFuncMalloc(sizes[i]);
    if (blocks[i] != nullptr) Fill(blocks[i], sizes[i], static_cast<unsigned char>(i));
    return blocks[i] != nullptr;
  };
  auto release = [&](size_t i) {
    if (!Holds(blocks[i], sizes[i], static_cast<unsigned char>(i))) return false;
    QZMemoryFuncFree(blocks[i]);
    QZMemoryFuncTrimAllocatedMemory(size_t{1} << 30);  // the heap takes the free now
    return true;
  };
  for (size_t i = 0; i < kBlocks; ++i)
    if (!make(i)) return 2;
  for (size_t i = 0; i < kBlocks; i += 3)  // gaps between blocks in use
    if (!release(i)) return 3;
  for (size_t i = 1; i < kBlocks; i += 3)  // each merges with the gap before it
    if (!release(i)) return 3;
  for (size_t i = kBlocks; i < blocks.size(); ++i)  // carved from the merged gaps
    if (!make(i)) return 2;
  for (size_t i = kBlocks; i-- > 2;) {
    if (i % 3 != 2) continue;
    if (!release(i) || !release(kBlocks + i / 3)) return 3;
  }
  if (QZMemoryFuncGetCurAlloc() != kMiB + 512 * kKiB) return 4;  // no segment was added
  QZMemoryFuncCleanupThreadMemory();

  const QZMemoryStats after = Stats();
  if (after.ordblks != 1) return 5;
  if (after.uordblks != before.uordblks || after.fordblks != before.fordblks) return 6;
  return 0;
}

TEST(FreshPool, BlocksFreedInAnyOrderMergeBackIntoOneFreeSpace) {
  REQUIRE_POOLED_ALLOCATOR();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(FreeInAnyOrderAndMergeBack()), testing::ExitedWithCode(0), "");
}

// The pool's own records need memory from the system; a limit that refuses
// even that ends the process with the pool's message (nothing can allocate).
TEST(FreshPool, APoolThatCannotBeCreatedEndsTheProcess) {
  REQUIRE_POOLED_ALLOCATOR();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QZMemoryFuncSetOption(QZMemoryOptionLimit, 1);
        QZMemoryFuncMalloc(1);
      },
      testing::ExitedWithCode(1), "^FATAL ERROR: can not create system memory pool, exiting\n$");
}

TEST_F(Allocator, NullBlocksAreHarmless) {
  size_t before = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncFree(nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(nullptr), 0u);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);

  // Reallocating null allocates.
  void* p = QZMemoryFuncRealloc(nullptr, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(QZMemoryFuncAllocSize(p), 32u);
  QZMemoryFuncFree(p);
}

TEST_F(Allocator, OversizedRequestsFailWithoutSideEffects) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  size_t alloc = QZMemoryFuncGetCurAlloc();
  int64_t usage = QZMemoryFuncGetCurUsage();
  // The first three cannot be padded; the others no system grants.
  for (size_t size : {kMaxRequest, SIZE_MAX - 7, SIZE_MAX, SIZE_MAX / 2, size_t{1} << 50}) {
    EXPECT_EQ(QZMemoryFuncMalloc(size), nullptr) << size;
  }
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), alloc);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage);
}

// Sizes are 64-bit throughout: a request past 4 GB is not cut to 32 bits.
TEST_F(Allocator, RequestsAbove4GBKeepTheirFullSize) {
  const size_t big = (size_t{4} << 30) + 16;
  char* p = static_cast<char*>(QZMemoryFuncMalloc(big));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(QZMemoryFuncAllocSize(p), big);
  p[0] = 1;
  p[big - 1] = 2;  // both ends belong to the block
  EXPECT_EQ(p[0] + p[big - 1], 3);
  QZMemoryFuncFree(p);
}

// A request at the direct threshold that held memory cannot serve gets a
// region of its own: the padded chunk plus 31 bytes, plus a whole granule,
// rounded down to the granularity. Once the free reaches its heap (when a
// thread next takes that heap) the region is kept, free, for the next large
// request; a trim gives it back.
TEST_F(Allocator, LargeRequestsGetARegionOfTheirOwn) {
  REQUIRE_POOLED_ALLOCATOR();
  const size_t before = QZMemoryFuncGetCurAlloc();
  const size_t inUse = Stats().uordblks;
  void* p = QZMemoryFuncMalloc(2 * kMiB);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc() - before, 2 * kMiB + 512 * kKiB);
  EXPECT_EQ(QZMemoryFuncAllocSize(p), 2 * kMiB + 512 * kKiB - 32);
  Fill(p, 4096, 7);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc() - before, 2 * kMiB + 512 * kKiB) << "a free never takes the heap";
  void* q = QZMemoryFuncMalloc(1000);  // takes the heap, which completes the free
  EXPECT_EQ(QZMemoryFuncGetCurAlloc() - before, 2 * kMiB + 512 * kKiB) << "the region is kept";
  EXPECT_EQ(Stats().uordblks, inUse + QZMemoryFuncAllocSize(q) + 16) << "a kept region counts as free";
  void* again = QZMemoryFuncMalloc(2 * kMiB - 100 * kKiB);
  EXPECT_EQ(again, p) << "the kept region serves the next large request";
  EXPECT_EQ(QZMemoryFuncGetCurAlloc() - before, 2 * kMiB + 512 * kKiB);
  EXPECT_EQ(QZMemoryFuncAllocSize(again), 2 * kMiB + 512 * kKiB - 32);
  QZMemoryFuncFree(again);
  QZMemoryFuncFree(q);
  QZMemoryFuncTrimAllocatedMemory(0);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before) << "a trim gives kept regions back";
}

// Kept regions are bounded per heap, and a limit that kept regions stand in
// the way of releases them instead of refusing.
TEST_F(Allocator, KeptRegionsAreBoundedAndGiveWayToTheLimit) {
  REQUIRE_POOLED_ALLOCATOR();
  const size_t before = QZMemoryFuncGetCurAlloc();
  std::vector<void*> blocks;
  for (int i = 0; i < 12; ++i) blocks.push_back(QZMemoryFuncMalloc(4 * kMiB));  // 4.5 MB regions
  for (void* p : blocks) ASSERT_NE(p, nullptr);
  for (void* p : blocks) QZMemoryFuncFree(p);
  QZMemoryFuncFree(QZMemoryFuncMalloc(1000));  // completes the frees
  const size_t kept = QZMemoryFuncGetCurAlloc() - before;
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 32 * kMiB) << "at most 32 MB of regions stay";

  QZMemoryFuncSetOption(QZMemoryOptionLimit, before + 12 * kMiB);
  void* big = QZMemoryFuncMalloc(11 * kMiB);  // no kept region is large enough
  EXPECT_NE(big, nullptr) << "kept regions go back when the limit needs their room";
  QZMemoryFuncFree(big);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  QZMemoryFuncTrimAllocatedMemory(0);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
}

// ---- System bytes and the limit -------------------------------------------------

TEST_F(Allocator, CurAllocReturnsToItsStartAfterFreesAndCleanUp) {
  const size_t before = QZMemoryFuncGetCurAlloc();
  std::vector<void*> blocks;
  for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}, size_t{70000}, 2 * kMiB}) {
    blocks.push_back(QZMemoryFuncMalloc(size));
  }
  for (int i = 0; i < 12; ++i) blocks.push_back(QZMemoryFuncMalloc(200 * kKiB));  // beyond the first segment
  for (void* p : blocks) ASSERT_NE(p, nullptr);
  EXPECT_GE(QZMemoryFuncGetCurAlloc() - before, 2 * kMiB + 12 * 200 * kKiB - kMiB);
  blocks[2] = QZMemoryFuncRealloc(blocks[2], 5000);
  char* s = QZMemoryFuncStrdup("some text");
  for (void* p : blocks) QZMemoryFuncFree(p);
  QZMemoryFuncFree(s);
  QZMemoryFuncCleanupThreadMemory();
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before) << "regions and whole free segments go back";
}

TEST_F(Allocator, LimitAllowsReachingItExactly) {
  const size_t cost = CostOf(2 * kMiB);
  const size_t before = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncSetOption(QZMemoryOptionLimit, before + cost);
  void* p = QZMemoryFuncMalloc(2 * kMiB);
  ASSERT_NE(p, nullptr) << "a total equal to the limit is allowed";
  const size_t atLimit = QZMemoryFuncGetCurAlloc();
  EXPECT_EQ(atLimit, before + cost);
  EXPECT_EQ(QZMemoryFuncMalloc(2 * kMiB), nullptr) << "nothing more fits";
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), atLimit) << "a refused request is taken back";
  QZMemoryFuncFree(p);
  void* again = QZMemoryFuncMalloc(2 * kMiB);
  EXPECT_NE(again, nullptr) << "freeing makes room again";
  QZMemoryFuncFree(again);
}

TEST_F(Allocator, LimitRefusesARequestThatWouldExceedIt) {
  const size_t cost = CostOf(2 * kMiB);
  const size_t before = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncSetOption(QZMemoryOptionLimit, before + cost - 1);
  EXPECT_EQ(QZMemoryFuncMalloc(2 * kMiB), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
  // A smaller request that fits still succeeds.
  void* small = QZMemoryFuncMalloc(8);
  EXPECT_NE(small, nullptr);
  QZMemoryFuncFree(small);

  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);  // 0 means no limit
  void* p = QZMemoryFuncMalloc(2 * kMiB);
  EXPECT_NE(p, nullptr);
  QZMemoryFuncFree(p);
}

// A limit equal to what is held refuses every new segment and region, while
// requests that fit in held memory are still served.
TEST_F(Allocator, LimitAtTheHeldBytesServesOnlyFromHeldMemory) {
  REQUIRE_POOLED_ALLOCATOR();
  QZMemoryFuncFree(QZMemoryFuncMalloc(1000));
  const size_t held = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncSetOption(QZMemoryOptionLimit, held);

  void* small = QZMemoryFuncMalloc(24);
  void* medium = QZMemoryFuncMalloc(1000);
  EXPECT_NE(small, nullptr);
  EXPECT_NE(medium, nullptr);
  EXPECT_EQ(QZMemoryFuncMalloc(2 * kMiB), nullptr) << "a region of its own";
  std::vector<void*> blocks;
  void* p = nullptr;
  while ((p = QZMemoryFuncMalloc(100 * kKiB)) != nullptr && blocks.size() < 64) blocks.push_back(p);
  EXPECT_EQ(p, nullptr) << "a new segment is refused once held memory runs out";
  EXPECT_GE(blocks.size(), 1u) << "held memory served the first ones";
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), held);

  for (void* b : blocks) QZMemoryFuncFree(b);
  QZMemoryFuncFree(small);
  QZMemoryFuncFree(medium);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  p = QZMemoryFuncMalloc(2 * kMiB);
  EXPECT_NE(p, nullptr);
  QZMemoryFuncFree(p);
}

TEST_F(Allocator, LimitKeepsItsFullWidth) {
  const size_t big = size_t{5} << 30;  // above 4 GB
  QZMemoryFuncSetOption(QZMemoryOptionLimit, big);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionLimit), big);
  void* p = QZMemoryFuncMalloc(2 * kMiB);
  EXPECT_NE(p, nullptr) << "a limit above 4 GB must not act as a small one";
  QZMemoryFuncFree(p);
}

// ---- Usage tracking -------------------------------------------------------------

TEST_F(Allocator, TrackingCountsUsableSizesWhileOn) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const int64_t start = QZMemoryFuncGetCurUsage();
  auto usable = [](void* p) { return static_cast<int64_t>(QZMemoryFuncAllocSize(p)); };

  void* p = QZMemoryFuncMalloc(100);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + usable(p));
  p = QZMemoryFuncRealloc(p, 1000);  // grows
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + usable(p));
  EXPECT_GE(usable(p), 1008);
  p = QZMemoryFuncRealloc(p, 999);  // stays
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + usable(p));
  char* s = QZMemoryFuncStrdup("abc");
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + usable(p) + usable(s));
  size_t sizes[] = {56, 100};
  void* blocks[2];
  ASSERT_NE(QZMemoryFuncMultiMalloc(2, sizes, blocks), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + usable(p) + usable(s) + usable(blocks[0]) + usable(blocks[1]));

  QZMemoryFuncFree(blocks[0]);
  QZMemoryFuncFree(blocks[1]);
  QZMemoryFuncFree(s);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start);
}

TEST_F(Allocator, FailuresDoNotChangeTheUsage) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  void* p = QZMemoryFuncMalloc(100);
  const int64_t start = QZMemoryFuncGetCurUsage();
  EXPECT_EQ(QZMemoryFuncRealloc(p, kMaxRequest), nullptr);
  size_t sizes[] = {16, kMaxRequest};
  void* blocks[2];
  EXPECT_EQ(QZMemoryFuncMultiMalloc(2, sizes, blocks), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start);
  QZMemoryFuncFree(p);
}

TEST_F(Allocator, NothingIsCountedWhileTrackingIsOff) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 0);
  const int64_t start = QZMemoryFuncGetCurUsage();
  void* p = QZMemoryFuncMalloc(100);
  p = QZMemoryFuncRealloc(p, 3000);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start);
}

TEST_F(Allocator, FreeingAnUntrackedBlockDrivesTheCounterBelowItsStart) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 0);
  const int64_t start = QZMemoryFuncGetCurUsage();
  void* p = QZMemoryFuncMalloc(100);
  const auto usable = static_cast<int64_t>(QZMemoryFuncAllocSize(p));
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start - usable);
}

// ---- Reallocation ---------------------------------------------------------------

// What comes back from a reallocation.
enum class Outcome {
  kKept,      // the same block: size < u < 2 * size
  kMoved,     // another block
  kGrown,     // the same block, grown in place (the pooled allocator; else moved)
  kAnywhere,  // a remapped region: wherever the system placed it
};

// The new size, as a function of the block's usable size u.
struct ReallocCase {
  const char* name;
  size_t initial;  // request of the first block
  size_t (*resize)(size_t u);
  Outcome outcome;
  bool neighbourFreed = false;  // the chunk right after the block is freed first
};

class Reallocation : public Allocator, public testing::WithParamInterface<ReallocCase> {};

// A block that must grow past the cached sizes grows in place into free space
// after it; with its neighbour in use it moves. The block and its neighbour
// come from one multiple allocation (consecutive chunks); a region of its own
// from a plain one.
TEST_P(Reallocation, KeepsTheBlockWhenUsableSizeIsBetweenSizeAndTwiceSizeOrItCanGrowInPlace) {
  const ReallocCase c = GetParam();
  size_t sizes[] = {c.initial, 4000};
  void* blocks[2] = {};
  if (c.initial >= 256 * kKiB) {
    blocks[0] = QZMemoryFuncMalloc(c.initial);
  } else {
    ASSERT_NE(QZMemoryFuncMultiMalloc(2, sizes, blocks), nullptr);
  }
  void* p = blocks[0];
  ASSERT_NE(p, nullptr);
  if (c.neighbourFreed) {
    QZMemoryFuncFree(blocks[1]);
    blocks[1] = nullptr;
  }
  const size_t oldUsable = QZMemoryFuncAllocSize(p);
  const size_t size = c.resize(oldUsable);
  Fill(p, oldUsable, 11);
  void* q = QZMemoryFuncRealloc(p, size);
  ASSERT_NE(q, nullptr);
  QZMemoryFuncFree(blocks[1]);
  const bool kept = c.outcome == Outcome::kKept || (kPooled && c.outcome == Outcome::kGrown);
  if (c.outcome != Outcome::kAnywhere) {
    EXPECT_EQ(q == p, kept) << "usable " << oldUsable << ", new size " << size;
  }
  const size_t copied = size < oldUsable ? size : oldUsable;
  EXPECT_TRUE(Holds(q, copied, 11)) << "the contents survive the resize";
  EXPECT_GE(QZMemoryFuncAllocSize(q), size);
  QZMemoryFuncFree(q);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Reallocation,
    testing::Values(
        ReallocCase{"OneBelowUsable", 100, [](size_t u) { return u - 1; }, Outcome::kKept},
        ReallocCase{"JustAboveHalf", 100, [](size_t u) { return u / 2 + 1; }, Outcome::kKept},
        ReallocCase{"ExactlyUsable", 100, [](size_t u) { return u; }, Outcome::kMoved},
        ReallocCase{"ExactlyUsableBesideFreeSpace", 1000, [](size_t u) { return u; }, Outcome::kMoved, true},
        ReallocCase{"ExactlyHalf", 100, [](size_t u) { return u / 2; }, Outcome::kMoved},
        ReallocCase{"ShrinksALot", 100, [](size_t) -> size_t { return 10; }, Outcome::kMoved},
        ReallocCase{"GrowsByOne", 100, [](size_t u) { return u + 1; }, Outcome::kMoved},
        ReallocCase{"GrowsALot", 100, [](size_t) -> size_t { return 5000; }, Outcome::kMoved},
        ReallocCase{"SmallGrowthBesideFreeSpaceTakesACachedSize", 100, [](size_t u) { return u + 1; },
                    Outcome::kMoved, true},
        ReallocCase{"GrowsPastTheCachedSizesIntoFreeSpace", 200, [](size_t) -> size_t { return 300; },
                    Outcome::kGrown, true},
        ReallocCase{"GrowsByOneIntoFreeSpace", 1000, [](size_t u) { return u + 1; }, Outcome::kGrown, true},
        ReallocCase{"GrowsALotIntoFreeSpace", 1000, [](size_t) -> size_t { return 4000; }, Outcome::kGrown,
                    true},
        ReallocCase{"SmallestBlockShrinks", 0, [](size_t u) { return u - 1; }, Outcome::kKept},
        ReallocCase{"LargeBlockShrinksByOne", 1 << 16, [](size_t u) { return u - 1; }, Outcome::kKept},
        ReallocCase{"RegionShrinksToTwoThirds", 2 << 20, [](size_t u) { return u / 3 * 2; }, Outcome::kKept},
        ReallocCase{"RegionGrowsByRemapping", 2 << 20, [](size_t u) { return 3 * u; }, Outcome::kAnywhere}),
    [](const testing::TestParamInfo<ReallocCase>& info) { return std::string(info.param.name); });

// Growing a region of its own costs only the added granules.
TEST_F(Allocator, ARegionGrowsWithoutHoldingTwoCopies) {
  REQUIRE_POOLED_ALLOCATOR();
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc() + 4 * kMiB);
  void* p = QZMemoryFuncMalloc(2 * kMiB);  // 2.5 MB
  ASSERT_NE(p, nullptr);
  Fill(p, 2 * kMiB, 3);
  void* q = QZMemoryFuncRealloc(p, 3 * kMiB);  // 3.5 MB: a copy would need 6 MB at once
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(Holds(q, 2 * kMiB, 3));
  QZMemoryFuncFree(q);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
}

TEST_F(Allocator, ReallocToZeroGivesAFreshSmallBlock) {
  void* p = QZMemoryFuncMalloc(100);
  void* q = QZMemoryFuncRealloc(p, 0);
  ASSERT_NE(q, nullptr) << "a size of 0 does not free";
  EXPECT_NE(q, p);
  EXPECT_GE(QZMemoryFuncAllocSize(q), 16u);
  EXPECT_LE(QZMemoryFuncAllocSize(q), 32u);
  QZMemoryFuncFree(q);
  if (!kPooled) return;  // only the pooled allocator promises to hand the block out again
  void* r = QZMemoryFuncMalloc(100);
  EXPECT_EQ(r, p) << "the old block was freed (and cached)";
  QZMemoryFuncFree(r);
}

TEST_F(Allocator, FailedReallocLeavesTheOldBlockValid) {
  void* p = QZMemoryFuncMalloc(200);
  ASSERT_NE(p, nullptr);
  const size_t usable = QZMemoryFuncAllocSize(p);
  Fill(p, 200, 42);
  const size_t held = QZMemoryFuncGetCurAlloc();

  EXPECT_EQ(QZMemoryFuncRealloc(p, kMaxRequest), nullptr);
  EXPECT_EQ(QZMemoryFuncRealloc(p, SIZE_MAX), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, held);  // no room for a moved copy
  EXPECT_EQ(QZMemoryFuncRealloc(p, 8 * kMiB), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);

  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), held);
  EXPECT_EQ(QZMemoryFuncAllocSize(p), usable);
  EXPECT_TRUE(Holds(p, 200, 42));
  QZMemoryFuncFree(p);
}

// ---- Multiple allocation --------------------------------------------------------

TEST_F(Allocator, MultiMallocPadsTheSizesAndGivesSeparateBlocks) {
  size_t sizes[] = {56, 100, 0};
  void* blocks[3] = {};
  ASSERT_EQ(QZMemoryFuncMultiMalloc(3, sizes, blocks), blocks);
  EXPECT_EQ(sizes[0], 64u);
  EXPECT_EQ(sizes[1], 112u);
  EXPECT_EQ(sizes[2], 16u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_GE(QZMemoryFuncAllocSize(blocks[i]), sizes[i]);
    EXPECT_LE(QZMemoryFuncAllocSize(blocks[i]), sizes[i] + 16);
    Fill(blocks[i], sizes[i], static_cast<unsigned char>(i * 50));
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Holds(blocks[i], sizes[i], static_cast<unsigned char>(i * 50)));
  QZMemoryFuncFree(blocks[1]);  // freed one by one, in any order
  QZMemoryFuncFree(blocks[0]);
  QZMemoryFuncFree(blocks[2]);
}

TEST_F(Allocator, MultiMallocOfNothingReturnsTheArray) {
  void* blocks[1];
  EXPECT_EQ(QZMemoryFuncMultiMalloc(0, nullptr, blocks), blocks);
}

TEST_F(Allocator, MultiMallocFailureFreesEverythingButStillPadsSizes) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const int64_t usage = QZMemoryFuncGetCurUsage();
  const size_t before = QZMemoryFuncGetCurAlloc();
  size_t sizes[] = {16, 50, kMaxRequest, 33};
  void* blocks[4] = {};
  EXPECT_EQ(QZMemoryFuncMultiMalloc(4, sizes, blocks), nullptr);
  EXPECT_EQ(sizes[0], 16u);
  EXPECT_EQ(sizes[1], 64u);
  EXPECT_EQ(sizes[3], 48u);

  // The same through the limit: the first block fits, the second does not.
  const size_t cost = CostOf(2 * kMiB);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc() + cost);
  size_t twice[] = {2 * kMiB, 2 * kMiB};
  void* two[2] = {};
  EXPECT_EQ(QZMemoryFuncMultiMalloc(2, twice, two), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  QZMemoryFuncTrimAllocatedMemory(0);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before) << "blocks obtained before the failure are freed";
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage);
}

// A cached element is taken from the cache; when the heap then refuses the
// other element, the cached block goes back to its heap instead of leaking.
TEST_F(Allocator, MultiMallocFailureGivesCachedBlocksToTheirHeap) {
  REQUIRE_POOLED_ALLOCATOR();
  QZMemoryFuncTrimAllocatedMemory(0);
  const size_t inUse = Stats().uordblks;
  void* cached = QZMemoryFuncMalloc(16);
  const size_t chunk = QZMemoryFuncAllocSize(cached) + 16;
  QZMemoryFuncFree(cached);  // now cached: still counted as in use
  EXPECT_EQ(Stats().uordblks, inUse + chunk);

  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc());
  size_t sizes[] = {16, 4 * kMiB};
  void* blocks[2] = {};
  EXPECT_EQ(QZMemoryFuncMultiMalloc(2, sizes, blocks), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  QZMemoryFuncTrimAllocatedMemory(0);
  EXPECT_EQ(Stats().uordblks, inUse) << "the cached block is free in its heap again";
}

// ---- Strdup ---------------------------------------------------------------------

TEST_F(Allocator, StrdupCopiesTheTextWithItsTerminator) {
  for (const char* text : {"", "a", "hello, world", "exactly 15 char", "exactly 16 chars"}) {
    char* copy = QZMemoryFuncStrdup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    const size_t need = Padded(std::strlen(text) + 1);
    EXPECT_GE(QZMemoryFuncAllocSize(copy), need);
    EXPECT_LE(QZMemoryFuncAllocSize(copy), need + 16);
    QZMemoryFuncFree(copy);
  }
  EXPECT_EQ(QZMemoryFuncStrdup(nullptr), nullptr);
}

TEST_F(Allocator, StrdupFailsUnderTheLimit) {
  const std::string large(3 * kMiB, 'x');  // needs memory of its own
  void* held = QZMemoryFuncMalloc(64);     // so that the limit below is not 0 (no limit)
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc());
  EXPECT_EQ(QZMemoryFuncStrdup(large.c_str()), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  QZMemoryFuncFree(held);
}

// ---- Options --------------------------------------------------------------------

TEST_F(Allocator, OptionsStartAtTheirDefaults) {
  // Options 1 and 7 are put back by every test; the others are read first here.
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionGranularity), 0x80000u);
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionHeapsNumber), processors < 1 ? 2u : 2 * static_cast<size_t>(processors))
      << "twice as many heaps as processors";
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionDirectAllocThreshold), 0x40000u);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksThreshold), 256u);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksCacheSize), 0x80000u);
}

TEST_F(Allocator, OptionsReadBackWhatWasSet) {
  struct {
    int id;
    size_t value;
    size_t readBack;
  } const cases[] = {
      {QZMemoryOptionLimit, size_t{1} << 40, size_t{1} << 40},
      {QZMemoryOptionGranularity, 1000, 1000},  // not a power of two: still reads back as set
      {QZMemoryOptionHeapsNumber, 5, 5},
      {QZMemoryOptionDirectAllocThreshold, 12345, 12345},
      {QZMemoryOptionSmallBlocksThreshold, 128, 128},
      {QZMemoryOptionSmallBlocksCacheSize, 4096, 4096},
      {QZMemoryOptionTrackUsage, 5, 1},
      {QZMemoryOptionTrackUsage, 0, 0},
  };
  for (const auto& c : cases) {
    const size_t old = QZMemoryFuncGetOption(c.id);
    QZMemoryFuncSetOption(c.id, c.value);
    EXPECT_EQ(QZMemoryFuncGetOption(c.id), c.readBack) << "option " << c.id;
    QZMemoryFuncSetOption(c.id, old);
  }
}

TEST_F(Allocator, UnknownOptionsReadZeroAndIgnoreWrites) {
  size_t known[8];
  for (int id = 1; id <= 7; ++id) known[id] = QZMemoryFuncGetOption(id);
  for (int id : {0, 8, 9, -1, 100}) {
    QZMemoryFuncSetOption(id, 77);
    EXPECT_EQ(QZMemoryFuncGetOption(id), 0u) << "option " << id;
  }
  for (int id = 1; id <= 7; ++id) EXPECT_EQ(QZMemoryFuncGetOption(id), known[id]) << "option " << id;
}

// The granularity applies only when it is a power of two of at least the page
// size; a region is the chunk plus 31 bytes plus a granule, rounded down.
TEST_F(Allocator, GranularitySetsTheUnitOfRegions) {
  REQUIRE_POOLED_ALLOCATOR();
  struct {
    size_t granularity;
    size_t region;  // for a 2 MB request
  } const cases[] = {{1000, 2 * kMiB + 512 * kKiB}, {kMiB, 3 * kMiB}, {1000, 3 * kMiB}, {4096, 2 * kMiB + 4096},
                     {0x80000, 2 * kMiB + 512 * kKiB}};
  for (const auto& c : cases) {
    QZMemoryFuncSetOption(QZMemoryOptionGranularity, c.granularity);
    EXPECT_EQ(CostOf(2 * kMiB), c.region) << "granularity " << c.granularity;
  }
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionGranularity), 0x80000u);
}

// Below the direct threshold a large request is carved from a new segment and
// gets exactly its padded size; at or above it, a region of its own.
TEST_F(Allocator, DirectThresholdChoosesBetweenSegmentAndRegion) {
  REQUIRE_POOLED_ALLOCATOR();
  const size_t old = QZMemoryFuncGetOption(QZMemoryOptionDirectAllocThreshold);
  QZMemoryFuncSetOption(QZMemoryOptionDirectAllocThreshold, 8 * kMiB);
  void* fromSegment = QZMemoryFuncMalloc(2 * kMiB);
  ASSERT_NE(fromSegment, nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(fromSegment), 2 * kMiB);
  QZMemoryFuncSetOption(QZMemoryOptionDirectAllocThreshold, old);
  void* region = QZMemoryFuncMalloc(2 * kMiB);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(region), 2 * kMiB + 512 * kKiB - 32);
  QZMemoryFuncFree(fromSegment);
  QZMemoryFuncFree(region);
}

// A cache span below 256 bytes only shortens the thread caches: the sizes
// beyond their last list go to the heaps, and nothing stops the process.
TEST_F(Allocator, AnySmallBlocksThresholdKeepsAllocationWorking) {
  const size_t old = QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksThreshold);
  for (size_t span : {size_t{0}, size_t{8}, size_t{128}, size_t{200}, size_t{256}, size_t{100000}}) {
    QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksThreshold, span);
    QZMemoryFuncCleanupThreadMemory();  // the next cache is made with the new span
    std::vector<void*> blocks;
    for (size_t size = 0; size < 300; size += 7) {
      void* p = QZMemoryFuncMalloc(size);
      ASSERT_NE(p, nullptr) << "span " << span << ", size " << size;
      Fill(p, size, 5);
      blocks.push_back(p);
    }
    for (void* p : blocks) QZMemoryFuncFree(p);
    void* again = QZMemoryFuncMalloc(200);
    EXPECT_NE(again, nullptr) << "span " << span;
    QZMemoryFuncFree(again);
  }
  QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksThreshold, old);
  QZMemoryFuncCleanupThreadMemory();
}

// ---- Thread caches and deferred frees -------------------------------------------

TEST_F(Allocator, ASmallBlockFreedOnAnotherThreadServesThatThread) {
  REQUIRE_POOLED_ALLOCATOR();
  void* made = QZMemoryFuncMalloc(24);
  ASSERT_NE(made, nullptr);
  void* reused = nullptr;
  std::thread other([&] {
    QZMemoryFuncFree(made);
    reused = QZMemoryFuncMalloc(24);  // the freeing thread's cache serves it
    QZMemoryFuncFree(reused);
    QZMemoryFuncCleanupThreadMemory();
  });
  other.join();
  EXPECT_EQ(reused, made);
}

TEST_F(Allocator, TheCacheServesTheSizeOrOneSizeUp) {
  REQUIRE_POOLED_ALLOCATOR();
  void* block = QZMemoryFuncMalloc(40);
  const size_t usable = QZMemoryFuncAllocSize(block);
  QZMemoryFuncFree(block);  // the only cached block
  void* got = QZMemoryFuncMalloc(usable - 16);  // its own list is empty, the next one is not
  EXPECT_EQ(got, block);
  EXPECT_EQ(QZMemoryFuncAllocSize(got), usable);
  QZMemoryFuncFree(got);
  void* fresh = QZMemoryFuncMalloc(usable - 32);  // two sizes down is not taken
  EXPECT_NE(fresh, block);
  QZMemoryFuncFree(fresh);
}

// Blocks in a cache count as in use. Past the cache's byte limit the cache
// trims itself to half of it, handing the rest to their heap.
TEST_F(Allocator, ACacheTrimsItselfPastItsByteLimit) {
  REQUIRE_POOLED_ALLOCATOR();
  const size_t old = QZMemoryFuncGetOption(QZMemoryOptionSmallBlocksCacheSize);
  for (size_t limit : {size_t{0x80000}, size_t{1000}}) {
    QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksCacheSize, limit);
    QZMemoryFuncCleanupThreadMemory();
    const size_t inUse = Stats().uordblks;
    std::vector<void*> blocks;
    size_t chunks = 0;
    for (int i = 0; i < 100; ++i) {
      blocks.push_back(QZMemoryFuncMalloc(32));
      chunks += QZMemoryFuncAllocSize(blocks.back()) + 16;
    }
    for (void* p : blocks) QZMemoryFuncFree(p);
    QZMemoryFuncTrimAllocatedMemory(0);
    const size_t cached = Stats().uordblks - inUse;
    if (limit == 0x80000) {
      EXPECT_EQ(cached, chunks) << "all of them stay cached";
    } else {
      EXPECT_LE(cached, limit * 3 / 2) << "at most the limit's worth of blocks (32 of every 48 bytes)";
    }
  }
  QZMemoryFuncSetOption(QZMemoryOptionSmallBlocksCacheSize, old);
  QZMemoryFuncCleanupThreadMemory();
}

// A large block freed on any thread stays in use in its heap's statistics
// until a thread next takes that heap; a free never takes one.
TEST_F(Allocator, ALargeFreeReachesItsHeapWhenTheHeapIsNextTaken) {
  REQUIRE_POOLED_ALLOCATOR();
  const size_t inUse = Stats().uordblks;
  void* p = QZMemoryFuncMalloc(1000);
  const size_t withBlock = Stats().uordblks;
  EXPECT_EQ(withBlock, inUse + QZMemoryFuncAllocSize(p) + 16);
  std::thread([p] { QZMemoryFuncFree(p); }).join();
  EXPECT_EQ(Stats().uordblks, withBlock);
  QZMemoryFuncTrimAllocatedMemory(0);
  EXPECT_EQ(Stats().uordblks, inUse);
}

// A thread that ends without cleaning up still gives its cache back: the
// thread-exit hook releases its record and trims.
TEST_F(Allocator, AnEndingThreadGivesItsCacheBack) {
  REQUIRE_POOLED_ALLOCATOR();
  QZMemoryFuncTrimAllocatedMemory(0);
  const size_t inUse = Stats().uordblks;
  std::thread([] {
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(QZMemoryFuncMalloc(static_cast<size_t>(i % 250)));
    for (void* p : blocks) QZMemoryFuncFree(p);
  }).join();
  EXPECT_EQ(Stats().uordblks, inUse);
}

// ---- Statistics and the rest ----------------------------------------------------

TEST_F(Allocator, StatisticsZeroTheRecordAndIgnoreNull) {
  QZMemoryFuncGetMemoryStats(nullptr);
  QZMemoryFuncGetMemoryHeapStats(0, nullptr);

  QZMemoryStats stats;
  std::memset(&stats, 0xAB, sizeof stats);
  QZMemoryFuncGetMemoryHeapStats(1000, &stats);  // far past the heaps
  const QZMemoryStats zero{};
  EXPECT_EQ(std::memcmp(&stats, &zero, sizeof stats), 0) << "an index past the heaps leaves the record zeroed";

  std::memset(&stats, 0xAB, sizeof stats);
  QZMemoryFuncGetMemoryStats(&stats);
  EXPECT_EQ(stats.smblks, 0u);
  EXPECT_EQ(stats.hblks, 0u);
  EXPECT_EQ(stats.fsmblks, 0u);
  EXPECT_EQ(stats.uordblks + stats.fordblks, stats.arena + stats.hblkhd) << "in use plus free is what is held";
}

TEST_F(Allocator, AvailableMemoryIsReported) { EXPECT_GT(QZMemoryFuncGetAvailableMemory(), 0u); }

TEST_F(Allocator, BlocksCrossThreadsAndCountersStayConsistent) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const size_t alloc = QZMemoryFuncGetCurAlloc();
  const int64_t usage = QZMemoryFuncGetCurUsage();

  // Blocks made on one thread and freed on another.
  std::vector<void*> handed(64);
  std::thread maker([&] {
    for (size_t i = 0; i < handed.size(); ++i) handed[i] = QZMemoryFuncMalloc(i * 7);
  });
  maker.join();
  std::thread freer([&] {
    for (void* p : handed) QZMemoryFuncFree(p);
  });
  freer.join();

  // Concurrent churn on several threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(QZMemoryFuncMalloc(static_cast<size_t>((i * 13 + t) % 300)));
        if (i % 3 == 0) {
          mine.back() = QZMemoryFuncRealloc(mine.back(), static_cast<size_t>(i % 500));
        }
        if (mine.size() > 16) {
          QZMemoryFuncFree(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void* p : mine) QZMemoryFuncFree(p);
      QZMemoryFuncCleanupThreadMemory();
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage);
  QZMemoryFuncCleanupThreadMemory();
  if (kPooled) {
    // Heaps added meanwhile stay (1 MB each); everything else went back.
    EXPECT_LE(QZMemoryFuncGetCurAlloc(), alloc + kMiB * (HeapCount() - 1));
  } else {
    EXPECT_EQ(QZMemoryFuncGetCurAlloc(), alloc);
  }
}

// Eight threads allocate blocks of every kind and free each other's through
// shared slots; every block is checked for intact contents when it is freed.
// Afterwards every byte handed out is back, the heaps hold nothing but their
// first segments, and the pool's statistics are the sum of the heaps'.
TEST_F(Allocator, EightThreadsFreeEachOthersBlocks) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const int64_t usage = QZMemoryFuncGetCurUsage();
  constexpr int kThreads = 8;
  constexpr int kRounds = 250000;
  std::vector<std::atomic<void*>> slots(4096);
  std::atomic<int> broken{0};

  struct Stamp {
    size_t size;
    uint64_t check;
  };
  auto stamp = [](void* p, size_t size) {
    if (size < sizeof(Stamp)) size = sizeof(Stamp);  // every block has 16 usable bytes
    Stamp s{size, (size * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(p)};
    std::memcpy(p, &s, sizeof s);
    if (size >= 2 * sizeof s) std::memcpy(static_cast<char*>(p) + size - sizeof s, &s, sizeof s);
  };
  auto intact = [](void* p) {
    const size_t usable = QZMemoryFuncAllocSize(p);
    Stamp head;
    std::memcpy(&head, p, sizeof head);
    if (head.size < sizeof(Stamp) || head.size > usable) return false;
    if (head.check != ((head.size * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(p))) return false;
    if (head.size < 2 * sizeof head) return true;
    Stamp tail;
    std::memcpy(&tail, static_cast<char*>(p) + head.size - sizeof tail, sizeof tail);
    return std::memcmp(&head, &tail, sizeof head) == 0;
  };
  auto release = [&](void* p) {
    if (p == nullptr) return;
    if (!intact(p)) broken.fetch_add(1);
    QZMemoryFuncFree(p);
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint64_t rng = 0x2545F4914F6CDD1Dull * static_cast<uint64_t>(t + 1);
      auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
      };
      for (int i = 0; i < kRounds; ++i) {
        const uint64_t r = next();
        const unsigned kind = static_cast<unsigned>(r % 1000);
        size_t size;
        if (kind < 700) {
          size = static_cast<size_t>((r >> 12) % 241);  // cached sizes
        } else if (kind < 960) {
          size = 256 + static_cast<size_t>((r >> 12) % 4000);
        } else if (kind < 997) {
          size = 4096 + static_cast<size_t>((r >> 12) % (200 * kKiB));
        } else {
          size = 256 * kKiB + static_cast<size_t>((r >> 12) % kMiB);  // regions of their own
        }
        void* p = QZMemoryFuncMalloc(size);
        if (p == nullptr) {
          broken.fetch_add(1);
          continue;
        }
        stamp(p, size);
        if (kind % 50 == 0) {
          size = size / 2 + static_cast<size_t>(next() % 600);
          p = QZMemoryFuncRealloc(p, size);
          if (p == nullptr) {
            broken.fetch_add(1);
            continue;
          }
          stamp(p, size);
        }
        if (kind == 1) {
          size_t sizes[] = {24, 300, 100};
          void* blocks[3];
          if (QZMemoryFuncMultiMalloc(3, sizes, blocks) == nullptr) broken.fetch_add(1);
          for (void* b : blocks) {
            stamp(b, 24);
            release(slots[static_cast<size_t>(next() % slots.size())].exchange(b));
          }
        }
        release(slots[static_cast<size_t>(r >> 40) % slots.size()].exchange(p));
        if (i % 9973 == 0) QZMemoryFuncCleanupThreadMemory();
        if (i % 19997 == 0) QZMemoryFuncTrimAllocatedMemory(0);
      }
      QZMemoryFuncCleanupThreadMemory();
    });
  }
  for (auto& th : threads) th.join();
  for (auto& slot : slots) release(slot.exchange(nullptr));
  QZMemoryFuncCleanupThreadMemory();

  EXPECT_EQ(broken.load(), 0) << "blocks failed or came back overwritten";
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage) << "every byte handed out came back";
  const size_t heaps = kPooled ? HeapCount() : 1;
  ASSERT_GE(heaps, 1u);
  std::vector<size_t> sum(10, 0);
  for (size_t i = 0; i < heaps; ++i) {
    const QZMemoryStats one = HeapStats(i);
    const std::vector<size_t> fields = Fields(one);
    for (size_t f = 0; f < sum.size(); ++f) sum[f] += fields[f];
    if (kPooled) {
      EXPECT_EQ(one.arena, kMiB) << "heap " << i << " keeps only its first segment";
      EXPECT_EQ(one.hblkhd, 0u) << "heap " << i << " holds no region";
    }
  }
  EXPECT_EQ(Fields(Stats()), sum);
  if (kPooled) {
    EXPECT_LE(heaps, QZMemoryFuncGetOption(QZMemoryOptionHeapsNumber));
  }
}

// ---- Aborts and shut-down (in a child process each) ----------------------------

// A write past the usable size lands in the footer; the footer then names no
// heap, and the process stops as soon as the block's heap is looked up.
struct CorruptionCase {
  const char* name;
  size_t size;
};

class FooterCorruption : public testing::TestWithParam<CorruptionCase> {};

TEST_P(FooterCorruption, Aborts) {
  if (!kPooled) GTEST_SKIP() << "the C library heap is in use (QZ_MALLOC_SYSTEM)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t size = GetParam().size;
  EXPECT_EXIT(
      {
        auto* p = static_cast<unsigned char*>(QZMemoryFuncMalloc(size));
        p[QZMemoryFuncAllocSize(p) + 2] ^= 0x40;  // one byte of the footer
        QZMemoryFuncFree(p);
        QZMemoryFuncCleanupThreadMemory();  // a cached block is looked up here
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "");
}

INSTANTIATE_TEST_SUITE_P(Blocks, FooterCorruption,
                         testing::Values(CorruptionCase{"Cached", 24}, CorruptionCase{"Heap", 1000},
                                         CorruptionCase{"Region", 3 << 20}),
                         [](const testing::TestParamInfo<CorruptionCase>& info) {
                           return std::string(info.param.name);
                         });

// After shut-down a thread without a cache gets null from every allocating
// call, while frees keep working everywhere and a thread that kept its cache
// still allocates. The exit code names the first broken promise.
TEST(ShutDown, NewThreadsGetNullWhileFreesKeepWorking) {
  if (!kPooled) GTEST_SKIP() << "the C library heap is in use (QZ_MALLOC_SYSTEM)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        void* early = QZMemoryFuncMalloc(1000);
        void* small = QZMemoryFuncMalloc(24);
        std::atomic<int> phase{0};
        void* keeperBlock = nullptr;
        std::thread keeper([&] {
          QZMemoryFuncFree(QZMemoryFuncMalloc(8));  // has its cache now
          phase = 1;
          while (phase.load() != 2) std::this_thread::yield();
          keeperBlock = QZMemoryFuncMalloc(500);
        });
        while (phase.load() != 1) std::this_thread::yield();
        QZMemoryFuncShutdown();
        if (QZMemoryFuncMalloc(16) != nullptr) std::exit(1);
        if (QZMemoryFuncStrdup("x") != nullptr) std::exit(2);
        if (QZMemoryFuncRealloc(small, 4000) != nullptr) std::exit(3);
        size_t sizes[] = {16};
        void* blocks[1];
        if (QZMemoryFuncMultiMalloc(1, sizes, blocks) != nullptr) std::exit(4);
        void* fromNewThread = &sizes;
        std::thread([&] { fromNewThread = QZMemoryFuncMalloc(100); }).join();
        if (fromNewThread != nullptr) std::exit(5);
        QZMemoryFuncFree(early);
        QZMemoryFuncFree(small);
        phase = 2;
        keeper.join();
        if (keeperBlock == nullptr) std::exit(6);
        std::thread([&] { QZMemoryFuncFree(keeperBlock); }).join();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
