// The flat hash map behind the message cache: entries found after the runs
// they share are shifted by erasures, the zero key, growth and EraseIf.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "qz_mux/qz_flat_map.h"

namespace {

using Map = qz::detail::FlatHashMap<unsigned long long, int>;

// The map agrees with a std::map after every step of a random walk over
// keys that crowd into few slots.
TEST(FlatHashMap, AgreesWithAnOrderedMapThroughInsertionsAndErasures) {
  Map map;
  std::map<unsigned long long, int> model;
  std::mt19937_64 random(41);
  for (int step = 0; step < 200000; ++step) {
    // Keys 0..63 and a few far apart with the same low bits.
    const unsigned long long key = (random() % 64) | ((random() % 4) << 40);
    if (random() % 3 == 0) {
      EXPECT_EQ(map.Erase(key), model.erase(key) == 1);
    } else {
      bool made = false;
      int* value = map.Emplace(key, made);
      EXPECT_EQ(made, model.count(key) == 0);
      if (made) *value = step;
      model.emplace(key, step);
    }
    ASSERT_EQ(map.size(), model.size());
    if (step % 997 == 0) {
      for (const auto& [k, v] : model) {
        const int* found = map.Find(k);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, v);
      }
    }
  }
  size_t visited = 0;
  map.ForEach([&](unsigned long long key, int& value) {
    ++visited;
    EXPECT_EQ(model.at(key), value);
  });
  EXPECT_EQ(visited, model.size());
}

TEST(FlatHashMap, GrowsKeepsTheZeroKeyAndErasesWhatATestPicks) {
  Map map(4);
  bool made = false;
  *map.Emplace(0, made) = -1;
  EXPECT_TRUE(made);
  for (unsigned long long key = 1; key <= 10000; ++key) *map.Emplace(key * 16, made) = static_cast<int>(key);
  EXPECT_EQ(map.size(), 10001u);
  EXPECT_EQ(*map.Find(0), -1);
  EXPECT_EQ(*map.Find(160000), 10000);
  EXPECT_EQ(map.Find(8), nullptr);
  map.EraseIf([](unsigned long long key, int&) { return key % 32 == 0; });
  EXPECT_EQ(map.size(), 5000u);
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(*map.Find(16), 1);
  EXPECT_EQ(map.Find(32), nullptr);
  map.Clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.Find(16), nullptr);
  *map.Emplace(16, made) = 3;
  EXPECT_EQ(*map.Find(16), 3);
}

}  // namespace
