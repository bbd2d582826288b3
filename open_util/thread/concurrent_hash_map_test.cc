#include "open_util/thread/concurrent_hash_map.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::thread {
namespace {

// An owned slot has one writer, its thread: it must come back when the
// thread ends, and a hold taken later in that thread's exit must not use it.
TEST(ShardedSharedLockTest, OwnedSlotsComeBackWhenThreadsEnd) {
  ShardedSharedLock lock;
  for (int t = 0; t < 3 * ShardedSharedLock::kOwnedSlots; ++t) {
    int index = -1;
    std::thread([&] {
      lock.LockShared();
      index = ShardedSharedLock::SlotIndex();
      lock.UnlockShared();
    }).join();
    ASSERT_GE(index, 0);
    EXPECT_LT(index, ShardedSharedLock::kOwnedSlots) << "thread " << t;
  }
  lock.Lock();  // every hold was given back
  lock.Unlock();
}

// Uses a map from a thread's exit.
struct LateUser {
  ConcurrentHashMap<int, int>* map = nullptr;
  int* index = nullptr;
  ~LateUser() {
    if (!map) return;
    map->Insert(2, 2);
    map->Erase(1);
    *index = ShardedSharedLock::SlotIndex();
  }
};
thread_local LateUser late;

TEST(ShardedSharedLockTest, HoldsDuringThreadExitUseASharedSlot) {
  ConcurrentHashMap<int, int> map;
  int exit_index = -1, first_index = -1;
  std::thread([&] {
    // Made before the thread's first hold, so destroyed after its slot
    // went back.
    late.map = &map;
    late.index = &exit_index;
    ASSERT_TRUE(map.Insert(1, 1));
    first_index = ShardedSharedLock::SlotIndex();
  }).join();
  EXPECT_LT(first_index, ShardedSharedLock::kOwnedSlots);
  EXPECT_GE(exit_index, ShardedSharedLock::kOwnedSlots);
  EXPECT_FALSE(map.Find(1));
  ASSERT_TRUE(map.Find(2));
  EXPECT_EQ(*map.Find(2), 2);
  EXPECT_EQ(map.Size(), 1);
}

TEST(ConcurrentHashMapTest, InsertFindErase) {
  ConcurrentHashMap<int, std::shared_ptr<int>> map(200);
  auto value = std::make_shared<int>(5);
  EXPECT_TRUE(map.Insert(1, value));
  auto rejected = std::make_shared<int>(6);
  std::weak_ptr<int> weak = rejected;
  EXPECT_FALSE(map.Insert(1, std::move(rejected)));
  EXPECT_TRUE(weak.expired());  // the rejected value was released at once
  auto found = map.Find(1);
  ASSERT_TRUE(found);
  EXPECT_EQ(**found, 5);
  EXPECT_FALSE(map.Find(2));
  EXPECT_FALSE(map.Erase(2));
  EXPECT_EQ(map.Size(), 1);
  EXPECT_TRUE(map.Erase(1));
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(**found, 5);  // still valid after the erase
}

TEST(ConcurrentHashMapTest, InPlaceValues) {
  ConcurrentHashMap<uint64_t, int32_t> map;
  map.Insert(7, 0);
  ++*map.Find(7);
  ++*map.Find(7);
  EXPECT_EQ(*map.Find(7), 2);
}

TEST(ConcurrentHashMapTest, GrowthSteps) {
  ConcurrentHashMap<int64_t, int> map;
  EXPECT_EQ(map.BucketCount(), 5u);
  struct Step {
    int keys;
    size_t buckets;
  } steps[] = {{9, 5}, {10, 11}, {21, 11}, {22, 19}, {38, 37}, {74, 53}, {106, 97}};
  int64_t next = 0;
  for (const auto& s : steps) {
    while (next < s.keys) map.Insert(next++, 0);
    EXPECT_EQ(map.BucketCount(), s.buckets) << s.keys;
  }
  for (int64_t k = 0; k < next; ++k) EXPECT_TRUE(map.Erase(k));
  EXPECT_EQ(map.BucketCount(), 97u);  // never shrinks
}

TEST(ConcurrentHashMapTest, FreeListCollectedAtThreshold) {
  ConcurrentHashMap<int64_t, int> map(200);
  for (int64_t k = 0; k < 300; ++k) map.Insert(k, 0);
  for (int64_t k = 0; k < 199; ++k) map.Erase(k);
  EXPECT_EQ(map.FreeListSize(), 199);
  map.Erase(199);
  EXPECT_EQ(map.FreeListSize(), 0);
  // A rejected insert puts its node on the list (last in, first out, so the
  // next attempt reuses it) and never collects.
  for (int i = 0; i < 250; ++i) EXPECT_FALSE(map.Insert(250, 0));
  EXPECT_EQ(map.FreeListSize(), 1);
}

TEST(ConcurrentHashMapTest, IterationOrderAndSignedKeys) {
  ConcurrentHashMap<int, int> map;
  EXPECT_TRUE(map.NewIterator()->End());
  for (int k : {-1, 3, 8, 13, 4}) map.Insert(k, k * 10);
  std::vector<int> keys;
  for (auto it = map.NewIterator(); !it->End(); it->Next()) keys.push_back(it->Key());
  // Buckets of 5: 3->3, 8->3, 13->3, 4->4, -1 -> (2^64-1) % 5 = 0.
  EXPECT_EQ(keys, (std::vector<int>{-1, 3, 8, 13, 4}));
}

// In read-only mode iterators hold the map shared: lookups and other
// iterators, on other threads and on the iterating one, run beside them.
TEST(ConcurrentHashMapTest, ReadOnlyIteratorsShareTheMap) {
  ConcurrentHashMap<int, int> map;
  EXPECT_FALSE(map.ReadOnly());
  for (int k = 0; k < 20; ++k) map.Insert(k, k * 10);
  map.SetReadOnly(true);
  EXPECT_TRUE(map.ReadOnly());
  auto held = map.NewIterator();
  ASSERT_FALSE(held->End());

  std::promise<int> walked;
  std::future<int> done = walked.get_future();
  std::thread reader([&] {
    int n = 0;
    for (auto it = map.NewIterator(); !it->End(); it->Next()) ++n;
    walked.set_value(map.Find(7) ? n : -1);
  });
  // An exclusive hold would keep the reader waiting until `held` goes.
  const bool shared = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!shared) held.reset();
  reader.join();
  ASSERT_TRUE(shared);
  EXPECT_EQ(done.get(), 20);

  // The same thread nests a lookup and a second iterator.
  ASSERT_TRUE(map.Find(3));
  EXPECT_EQ(*map.Find(3), 30);
  EXPECT_FALSE(map.NewIterator()->End());
  held.reset();

  // The mode is a promise of the owner: the writers do not look at it.
  EXPECT_TRUE(map.Insert(20, 200));
  EXPECT_TRUE(map.Erase(0));
  map.SetReadOnly(false);
  EXPECT_FALSE(map.ReadOnly());
  EXPECT_EQ(map.Size(), 20);
}

TEST(ConcurrentHashMapTest, ClearKeepsBuckets) {
  ConcurrentHashMap<int64_t, int> map;
  map.Clear();
  for (int64_t k = 0; k < 30; ++k) map.Insert(k, 0);
  const size_t buckets = map.BucketCount();
  map.Clear();
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.BucketCount(), buckets);
  EXPECT_FALSE(map.Find(3));
}

// Stress: concurrent inserts, finds and erases agree with a per-thread model.
TEST(ConcurrentHashMapTest, ConcurrentOperationsExact) {
  ConcurrentHashMap<int64_t, int64_t> map(50);
  for (int64_t k = 0; k < 100; ++k) map.Insert(k, k);
  constexpr int kThreads = 8, kOps = 20000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::map<int64_t, int64_t> model;
      uint64_t x = 0x9E3779B97F4A7C15ULL * (t + 1);
      for (int i = 0; i < kOps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const int64_t key = 100 + static_cast<int64_t>(x % 400) * kThreads + t;
        switch (x % 3) {
          case 0:
            if (map.Insert(key, key * 2) != (model.count(key) == 0)) ++wrong;
            model.emplace(key, key * 2);
            break;
          case 1: {
            auto v = map.Find(key);
            if (static_cast<bool>(v) != (model.count(key) > 0) || (v && *v != key * 2)) ++wrong;
            break;
          }
          default:
            if (map.Erase(key) != (model.erase(key) > 0)) ++wrong;
        }
        auto shared = map.Find(i % 100);
        if (!shared || *shared != (i % 100)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Lookups that walk past nodes being erased and retired: stable keys are
// always found with their values, keys never inserted never are.
TEST(ConcurrentHashMapTest, LookupsPastErasedNodesStayExact) {
  ConcurrentHashMap<int64_t, int64_t> map(50);
  // Stable keys 3k, churned 3k + 1, absent 3k + 2: one bucket's walk meets
  // all three.
  for (int64_t k = 0; k < 200; ++k) map.Insert(3 * k, 3 * k + 7);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const int64_t key = 3 * ((i * 4 + t) % 200) + 1;
        map.Insert(key, key);
        map.Erase(key);
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200000; ++i) {
        const int64_t key = 3 * ((i * 7 + t) % 200);
        auto v = map.Find(key);
        if (!v || *v != key + 7) ++wrong;
        if (map.Find(key + 2)) ++wrong;
      }
    });
  }
  for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (size_t i = 0; i < 4; ++i) threads[i].join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tarvex::thread
