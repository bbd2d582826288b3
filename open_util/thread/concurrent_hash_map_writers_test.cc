// Counts of a map written by many threads at once: each writer keeps its
// recent changes on its own slot, and the totals must still come out exact.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/thread/concurrent_hash_map.h"

namespace tarvex::thread {
namespace {

// Free nodes cached by another thread count towards the collection
// threshold, and the collection frees them too.
TEST(ConcurrentHashMapWritersTest, OtherThreadsFreeNodesCountAndAreCollected) {
  ConcurrentHashMap<int64_t, int> map(20);
  for (int64_t k = 0; k < 40; ++k) ASSERT_TRUE(map.Insert(k, 0));
  std::thread other([&map] {
    for (int64_t k = 0; k < 3; ++k) EXPECT_TRUE(map.Erase(k));
  });
  other.join();
  EXPECT_EQ(map.FreeListSize(), 3);
  for (int64_t k = 3; k < 19; ++k) ASSERT_TRUE(map.Erase(k));
  EXPECT_EQ(map.FreeListSize(), 19);
  ASSERT_TRUE(map.Erase(19));  // the 20th free node, 3 of them on the other slot
  EXPECT_EQ(map.FreeListSize(), 0);
  EXPECT_EQ(map.Size(), 20);
}

// More threads than slots, so that slots are shared, on a map large enough
// to keep its size per slot, with collections and growth on the way.
TEST(ConcurrentHashMapWritersTest, SizeExactAfterManyWriters) {
  struct Case {
    int64_t preload;
    int threads;
    int gc_threshold;
  } cases[] = {
      {0, 4, 200},         // starts small; grows past the per-slot size on the way
      {30000, 48, 200},    // per-slot size from the start, slots shared
      {30000, 48, 1},      // a collection after nearly every erase
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.preload << " keys, " << c.threads << " threads, threshold "
                                      << c.gc_threshold);
    ConcurrentHashMap<int64_t, int64_t> map(c.gc_threshold);
    for (int64_t k = 0; k < c.preload; ++k) ASSERT_TRUE(map.Insert(k, k));
    constexpr int64_t kPerThread = 3000, kKept = 1000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        const int64_t base = c.preload + t * kPerThread;
        for (int round = 0; round < 3; ++round) {
          for (int64_t k = base; k < base + kPerThread; ++k) {
            if (!map.Insert(k, k)) ++wrong;
          }
          // The last round keeps its first kKept keys.
          for (int64_t k = base + (round == 2 ? kKept : 0); k < base + kPerThread; ++k) {
            if (!map.Erase(k)) ++wrong;
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    const int64_t expected = c.preload + c.threads * kKept;
    EXPECT_EQ(map.Size(), expected);
    int64_t visited = 0;
    for (auto it = map.NewIterator(); !it->End(); it->Next()) {
      ++visited;
      if (*it->Value() != it->Key()) ++wrong;
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LT(map.FreeListSize(), c.gc_threshold + c.threads * 4 + 1);
    map.Clear();
    EXPECT_EQ(map.Size(), 0);
    EXPECT_TRUE(map.Insert(1, 1));
    EXPECT_EQ(map.Size(), 1);
  }
}

}  // namespace
}  // namespace tarvex::thread
