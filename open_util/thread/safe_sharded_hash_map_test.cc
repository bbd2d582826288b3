/*
 * Exercises the sharded map through its public calls: results and count, lookup-or-create under
 * one hold, visiting order, shard choice, clearing, and threads racing to create the same keys.
 * Several keys are picked for the shard they fall into, so those expectations depend on the shard
 * count in the template arguments. Where a lookup result is not stored, its locker dies at the end
 * of the statement, which frees the shard for the next call.
 */
#include "open_util/thread/safe_sharded_hash_map.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::thread {
namespace {

TEST(SafeShardedHashMapTest, InsertEraseAndSize) {
  SafeShardedHashMap<std::string, int, 16> map(5);
  EXPECT_TRUE(map.Insert("a", 1));
  EXPECT_FALSE(map.Insert("a", 2));
  EXPECT_EQ(map.Size(), 1);
  int v = 0;
  EXPECT_TRUE(map.LookupLocked("a", &v, false).first);
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(map.Erase("b"));
  EXPECT_TRUE(map.Erase("a"));
  EXPECT_EQ(map.Size(), 0);
  map.Clear();
  EXPECT_EQ(map.Size(), 0);
}

TEST(SafeShardedHashMapTest, LookupOrCreateUnderOneHold) {
  SafeShardedHashMap<int64_t, std::shared_ptr<int>, 8> map(5);
  std::shared_ptr<int> out;
  {
    auto [found, locker] = map.LookupLocked(42, &out, true);
    EXPECT_FALSE(found);
    EXPECT_FALSE(out);
    EXPECT_TRUE(locker->acquired());
    // Without the last argument this would wait forever for the exclusive hold that `locker` has
    // on the same shard.
    EXPECT_TRUE(map.Insert(42, std::make_shared<int>(7), true));
  }
  // The shard lock was released with the locker.
  EXPECT_TRUE(map.Insert(43, std::make_shared<int>(8)));
  // Key 42 lives in shard 2 (42 & 7), so this shared request also needs the exclusive hold above
  // to be gone.
  EXPECT_TRUE(map.LookupLocked(42, &out, false).first);
  EXPECT_EQ(*out, 7);
}

TEST(SafeShardedHashMapTest, VisitsShardZeroFirstAndSpreadsPointers) {
  SafeShardedHashMap<int64_t, int, 8> map(5);
  int calls = 0;
  map.VisitElements([&](const int64_t&, const int&) { ++calls; });
  EXPECT_EQ(calls, 0);
  map.Insert(9, 0);  // shard 1
  map.Insert(16, 0);  // shard 0
  std::vector<int64_t> order;
  map.VisitElements([&](const int64_t& k, const int&) { order.push_back(k); });
  EXPECT_EQ(order, (std::vector<int64_t>{16, 9}));
  struct Obj {
    char pad[64];
  };
  Obj objs[2];
  using PtrMap = SafeShardedHashMap<Obj*, bool, 16>;
  // The addresses are 64 bytes apart, so after the shift by 6 they differ by one.
  EXPECT_NE(PtrMap::ShardIndex(&objs[0]), PtrMap::ShardIndex(&objs[1]));
}

TEST(SafeShardedHashMapTest, ClearEmptiesEveryShardAndTheCount) {
  SafeShardedHashMap<int64_t, int, 8> map(5);
  // Twenty keys fill all eight shards: 0 to 3 get three keys each, 4 to 7 get two.
  for (int64_t k = 0; k < 20; ++k) EXPECT_TRUE(map.Insert(k, static_cast<int>(k)));
  EXPECT_EQ(map.Size(), 20);
  map.Clear();
  EXPECT_EQ(map.Size(), 0);
  int calls = 0;
  map.VisitElements([&](const int64_t&, const int&) { ++calls; });
  EXPECT_EQ(calls, 0);
  // A miss leaves the output as it was; the key can be inserted again.
  int out = -7;
  EXPECT_FALSE(map.LookupLocked(3, &out, false).first);
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(map.Insert(3, 30));
  EXPECT_EQ(map.Size(), 1);
}

TEST(SafeShardedHashMapTest, ConcurrentLookupOrCreateCreatesOnce) {
  SafeShardedHashMap<int64_t, int, 16> map(5);
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int64_t k = 0; k < 500; ++k) {
        // The exclusive hold lasts to the end of each iteration, so of eight threads that want key
        // k, one misses and inserts while the others find it.
        auto [found, locker] = map.LookupLocked(k, nullptr, true);
        if (!found && map.Insert(k, 1, true)) ++created;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 500);
  EXPECT_EQ(map.Size(), 500);
}

}  // namespace
}  // namespace tarvex::thread
