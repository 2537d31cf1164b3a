#include "qz_malloc/qz_malloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The counters are process-wide, so every test measures deltas and puts the
// options it touches back as it found them.
class Allocator : public testing::Test {
 protected:
  void SetUp() override {
    m_limit = QZMemoryFuncGetOption(QZMemoryOptionLimit);
    m_track = QZMemoryFuncGetOption(QZMemoryOptionTrackUsage);
  }
  void TearDown() override {
    QZMemoryFuncSetOption(QZMemoryOptionLimit, m_limit);
    QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, m_track);
  }

  // What one allocation of `size` costs in system bytes.
  static size_t CostOf(size_t size) {
    size_t before = QZMemoryFuncGetCurAlloc();
    void* p = QZMemoryFuncMalloc(size);
    EXPECT_NE(p, nullptr);
    size_t cost = QZMemoryFuncGetCurAlloc() - before;
    QZMemoryFuncFree(p);
    return cost;
  }

  static void Fill(void* block, size_t bytes, unsigned char seed) {
    auto* b = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(seed + i);
  }
  static bool Holds(const void* block, size_t bytes, unsigned char seed) {
    const auto* b = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < bytes; ++i)
      if (b[i] != static_cast<unsigned char>(seed + i)) return false;
    return true;
  }

 private:
  size_t m_limit = 0;
  size_t m_track = 0;
};

// ---- Padding and usable size ----------------------------------------------------

struct PadCase {
  size_t request;
  size_t usable;
};

class Padding : public Allocator, public testing::WithParamInterface<PadCase> {};

TEST_P(Padding, UsableSizeIsThePaddedRequestAndFullyWritable) {
  const PadCase c = GetParam();
  void* p = QZMemoryFuncMalloc(c.request);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(p), c.usable);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  Fill(p, c.usable, 3);  // the whole usable size belongs to the owner
  EXPECT_TRUE(Holds(p, c.usable, 3));
  QZMemoryFuncFree(p);
}

INSTANTIATE_TEST_SUITE_P(Requests, Padding,
                         testing::Values(PadCase{0, 8}, PadCase{1, 8}, PadCase{3, 8}, PadCase{4, 8}, PadCase{7, 8},
                                         PadCase{8, 8}, PadCase{9, 16}, PadCase{13, 16}, PadCase{16, 16},
                                         PadCase{17, 24}, PadCase{100, 104}, PadCase{255, 256},
                                         PadCase{4097, 4104}, PadCase{1 << 20, 1 << 20}),
                         [](const testing::TestParamInfo<PadCase>& info) {
                           return "Request" + std::to_string(info.param.request);
                         });

TEST_F(Allocator, NullBlocksAreHarmless) {
  size_t before = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncFree(nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(nullptr), 0u);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);

  // Reallocating null allocates.
  void* p = QZMemoryFuncRealloc(nullptr, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QZMemoryFuncAllocSize(p), 24u);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
}

TEST_F(Allocator, OversizedRequestsFailWithoutSideEffects) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  size_t alloc = QZMemoryFuncGetCurAlloc();
  int64_t usage = QZMemoryFuncGetCurUsage();
  for (size_t size : {size_t{0xFFFFFFC0u}, size_t{0xFFFFFFC1u}, size_t{0xFFFFFFFFu}, SIZE_MAX - 7, SIZE_MAX}) {
    EXPECT_EQ(QZMemoryFuncMalloc(size), nullptr) << size;
  }
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), alloc);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage);
}

// ---- System bytes and the limit -------------------------------------------------

TEST_F(Allocator, CurAllocReturnsToItsStartAfterFrees) {
  size_t before = QZMemoryFuncGetCurAlloc();
  std::vector<void*> blocks;
  for (size_t size : {0, 1, 100, 4096, 70000}) blocks.push_back(QZMemoryFuncMalloc(size));
  size_t held = QZMemoryFuncGetCurAlloc() - before;
  EXPECT_GE(held, size_t{8 + 8 + 104 + 4096 + 70000});
  blocks[2] = QZMemoryFuncRealloc(blocks[2], 5000);
  char* s = QZMemoryFuncStrdup("some text");
  for (void* p : blocks) QZMemoryFuncFree(p);
  QZMemoryFuncFree(s);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
}

TEST_F(Allocator, LimitAllowsReachingItExactly) {
  size_t cost = CostOf(100);
  ASSERT_GE(cost, 104u);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc() + cost);
  void* p = QZMemoryFuncMalloc(100);
  ASSERT_NE(p, nullptr) << "a total equal to the limit is allowed";
  size_t atLimit = QZMemoryFuncGetCurAlloc();
  EXPECT_EQ(QZMemoryFuncMalloc(0), nullptr) << "nothing more fits";
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), atLimit) << "a refused request is taken back";
  QZMemoryFuncFree(p);
  void* again = QZMemoryFuncMalloc(100);
  EXPECT_NE(again, nullptr) << "freeing makes room again";
  QZMemoryFuncFree(again);
}

TEST_F(Allocator, LimitRefusesARequestThatWouldExceedIt) {
  size_t cost = CostOf(100);
  size_t before = QZMemoryFuncGetCurAlloc();
  QZMemoryFuncSetOption(QZMemoryOptionLimit, before + cost - 1);
  EXPECT_EQ(QZMemoryFuncMalloc(100), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
  // A smaller request that fits still succeeds.
  void* small = QZMemoryFuncMalloc(8);
  EXPECT_NE(small, nullptr);
  QZMemoryFuncFree(small);

  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);  // 0 means no limit
  void* p = QZMemoryFuncMalloc(1 << 20);
  EXPECT_NE(p, nullptr);
  QZMemoryFuncFree(p);
}

TEST_F(Allocator, LimitKeepsItsFullWidth) {
  const size_t big = size_t{5} << 30;  // above 4 GB
  QZMemoryFuncSetOption(QZMemoryOptionLimit, big);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionLimit), big);
  void* p = QZMemoryFuncMalloc(100);
  EXPECT_NE(p, nullptr) << "a limit above 4 GB must not act as a small one";
  QZMemoryFuncFree(p);
}

// ---- Usage tracking -------------------------------------------------------------

TEST_F(Allocator, TrackingCountsUsableSizesWhileOn) {
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  const int64_t start = QZMemoryFuncGetCurUsage();

  void* p = QZMemoryFuncMalloc(100);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + 104);
  p = QZMemoryFuncRealloc(p, 1000);  // moves: 104 -> 1000
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + 1000);
  p = QZMemoryFuncRealloc(p, 999);  // stays
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + 1000);
  char* s = QZMemoryFuncStrdup("abc");  // 4 bytes -> 8 usable
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + 1008);
  size_t sizes[] = {56, 100};
  void* blocks[2];
  ASSERT_NE(QZMemoryFuncMultiMalloc(2, sizes, blocks), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start + 1008 + 56 + 104);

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
  EXPECT_EQ(QZMemoryFuncRealloc(p, 0xFFFFFFC0u), nullptr);
  size_t sizes[] = {16, 0xFFFFFFC0u};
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
  QZMemoryFuncSetOption(QZMemoryOptionTrackUsage, 1);
  QZMemoryFuncFree(p);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), start - 104);
}

// ---- Reallocation ---------------------------------------------------------------

struct ReallocCase {
  size_t initial;  // request of the first block
  size_t resize;
  bool kept;       // the same block comes back
};

class Reallocation : public Allocator, public testing::WithParamInterface<ReallocCase> {};

TEST_P(Reallocation, KeepsTheBlockOnlyWhenUsableSizeIsBetweenSizeAndTwiceSize) {
  const ReallocCase c = GetParam();
  void* p = QZMemoryFuncMalloc(c.initial);
  ASSERT_NE(p, nullptr);
  const size_t oldUsable = QZMemoryFuncAllocSize(p);
  Fill(p, oldUsable, 11);
  void* q = QZMemoryFuncRealloc(p, c.resize);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q == p, c.kept);
  const size_t copied = c.resize < oldUsable ? c.resize : oldUsable;
  EXPECT_TRUE(Holds(q, copied, 11)) << "the contents survive the resize";
  EXPECT_GE(QZMemoryFuncAllocSize(q), c.resize);
  QZMemoryFuncFree(q);
}

// A request of 100 has 104 usable bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, Reallocation,
                         testing::Values(ReallocCase{100, 103, true},   // one below the usable size
                                         ReallocCase{100, 100, true},
                                         ReallocCase{100, 53, true},    // 104 < 106
                                         ReallocCase{100, 104, false},  // exactly the usable size
                                         ReallocCase{100, 52, false},   // 104 is twice 52
                                         ReallocCase{100, 10, false},   // shrinks a lot
                                         ReallocCase{100, 105, false},  // grows
                                         ReallocCase{100, 5000, false}, ReallocCase{0, 7, true},
                                         ReallocCase{0, 4, false}, ReallocCase{1 << 16, (1 << 16) - 1, true}));

TEST_F(Allocator, ReallocToZeroGivesAFreshSmallBlock) {
  size_t before = QZMemoryFuncGetCurAlloc();
  void* p = QZMemoryFuncMalloc(100);
  void* q = QZMemoryFuncRealloc(p, 0);
  ASSERT_NE(q, nullptr) << "a size of 0 does not free";
  EXPECT_NE(q, p);
  EXPECT_EQ(QZMemoryFuncAllocSize(q), 8u);
  QZMemoryFuncFree(q);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before) << "the old block was freed";
}

TEST_F(Allocator, FailedReallocLeavesTheOldBlockValid) {
  void* p = QZMemoryFuncMalloc(200);
  ASSERT_NE(p, nullptr);
  Fill(p, 200, 42);
  const size_t held = QZMemoryFuncGetCurAlloc();

  EXPECT_EQ(QZMemoryFuncRealloc(p, 0xFFFFFFC0u), nullptr);
  EXPECT_EQ(QZMemoryFuncRealloc(p, SIZE_MAX), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, held);  // no room for a moved copy
  EXPECT_EQ(QZMemoryFuncRealloc(p, 4000), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);

  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), held);
  EXPECT_EQ(QZMemoryFuncAllocSize(p), 200u);
  EXPECT_TRUE(Holds(p, 200, 42));
  QZMemoryFuncFree(p);
}

// ---- Multiple allocation --------------------------------------------------------

TEST_F(Allocator, MultiMallocPadsTheSizesAndGivesSeparateBlocks) {
  size_t before = QZMemoryFuncGetCurAlloc();
  size_t sizes[] = {56, 100, 0};
  void* blocks[3] = {};
  ASSERT_EQ(QZMemoryFuncMultiMalloc(3, sizes, blocks), blocks);
  EXPECT_EQ(sizes[0], 56u);
  EXPECT_EQ(sizes[1], 104u);
  EXPECT_EQ(sizes[2], 8u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_EQ(QZMemoryFuncAllocSize(blocks[i]), sizes[i]);
    Fill(blocks[i], sizes[i], static_cast<unsigned char>(i * 50));
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Holds(blocks[i], sizes[i], static_cast<unsigned char>(i * 50)));
  QZMemoryFuncFree(blocks[1]);  // freed one by one, in any order
  QZMemoryFuncFree(blocks[0]);
  QZMemoryFuncFree(blocks[2]);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
}

TEST_F(Allocator, MultiMallocOfNothingReturnsTheArray) {
  void* blocks[1];
  EXPECT_EQ(QZMemoryFuncMultiMalloc(0, nullptr, blocks), blocks);
}

TEST_F(Allocator, MultiMallocFailureFreesEverythingButStillPadsSizes) {
  size_t before = QZMemoryFuncGetCurAlloc();
  size_t sizes[] = {16, 50, 0xFFFFFFC0u, 33};
  void* blocks[4] = {};
  EXPECT_EQ(QZMemoryFuncMultiMalloc(4, sizes, blocks), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before) << "blocks obtained before the failure are freed";
  EXPECT_EQ(sizes[0], 16u);
  EXPECT_EQ(sizes[1], 56u);
  EXPECT_EQ(sizes[3], 40u);

  // The same through the limit: the first block fits, the second does not.
  size_t cost = CostOf(1000);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc() + cost);
  size_t twice[] = {1000, 1000};
  void* two[2] = {};
  EXPECT_EQ(QZMemoryFuncMultiMalloc(2, twice, two), nullptr);
  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), before);
}

// ---- Strdup ---------------------------------------------------------------------

TEST_F(Allocator, StrdupCopiesTheTextWithItsTerminator) {
  for (const char* text : {"", "a", "hello, world", "exactly 7"}) {
    char* copy = QZMemoryFuncStrdup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    size_t need = std::strlen(text) + 1;
    EXPECT_EQ(QZMemoryFuncAllocSize(copy), need < 4 ? 8 : (need + 7) / 8 * 8);
    QZMemoryFuncFree(copy);
  }
  EXPECT_EQ(QZMemoryFuncStrdup(nullptr), nullptr);
}

TEST_F(Allocator, StrdupFailsUnderTheLimit) {
  void* held = QZMemoryFuncMalloc(64);  // so that the limit below is not 0 (no limit)
  QZMemoryFuncSetOption(QZMemoryOptionLimit, QZMemoryFuncGetCurAlloc());
  EXPECT_EQ(QZMemoryFuncStrdup("no room"), nullptr);
  QZMemoryFuncSetOption(QZMemoryOptionLimit, 0);
  QZMemoryFuncFree(held);
}

// ---- Options --------------------------------------------------------------------

TEST_F(Allocator, OptionsStartAtTheirDefaults) {
  // Options 1 and 7 are put back by every test; the others are read first here.
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionGranularity), 0x80000u);
  EXPECT_EQ(QZMemoryFuncGetOption(QZMemoryOptionHeapsNumber), 2u);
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

// ---- Statistics and the rest ----------------------------------------------------

TEST_F(Allocator, StatisticsZeroTheRecordAndIgnoreNull) {
  QZMemoryFuncGetMemoryStats(nullptr);
  QZMemoryFuncGetMemoryHeapStats(0, nullptr);

  QZMemoryStats stats;
  std::memset(&stats, 0xAB, sizeof stats);
  QZMemoryFuncGetMemoryHeapStats(1, &stats);  // there is only the first heap
  const QZMemoryStats zero{};
  EXPECT_EQ(std::memcmp(&stats, &zero, sizeof stats), 0) << "an index past the heaps leaves the record zeroed";

  std::memset(&stats, 0xAB, sizeof stats);
  QZMemoryFuncGetMemoryStats(&stats);
  EXPECT_EQ(stats.smblks, 0u);
  EXPECT_EQ(stats.hblks, 0u);
  EXPECT_EQ(stats.fsmblks, 0u);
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
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(QZMemoryFuncGetCurAlloc(), alloc);
  EXPECT_EQ(QZMemoryFuncGetCurUsage(), usage);
}

}  // namespace
