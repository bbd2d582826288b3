// When erased values are destroyed: Find copies a node's value without
// marking the node, so an erased value must outlive every reader that may
// still be copying it, and must still be destroyed exactly once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/thread/concurrent_hash_map.h"

namespace tarvex::thread {
namespace {

// A value that counts itself and checks, when destroyed, that no reader is
// using it and that it was not destroyed before.
struct Tracked {
  static constexpr uint64_t kLive = 0x11fe11fe11fe11feULL;
  static constexpr uint64_t kDead = 0xdeaddeaddeaddeadULL;
  struct Counts {
    std::atomic<int64_t> live{0};
    std::atomic<int64_t> bad{0};
  };

  Tracked(int64_t k, Counts* c) : key(k), counts(c) { counts->live.fetch_add(1); }
  ~Tracked() {
    if (readers.load() != 0 || magic.load() != kLive) counts->bad.fetch_add(1);
    magic.store(kDead);
    counts->live.fetch_sub(1);
  }

  const int64_t key;
  Counts* const counts;
  std::atomic<uint64_t> magic{kLive};
  std::atomic<int32_t> readers{0};
};
using TrackedMap = ConcurrentHashMap<int64_t, std::unique_ptr<Tracked>>;

uint64_t StressSeed() {
  if (const char* s = std::getenv("CHM_STRESS_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device()();
}

// Readers hammer a few keys while writers erase, insert and replace them
// (erase and insert again with a new value). Each thread's operations come
// from the seed, printed on failure; CHM_STRESS_SEED replays them.
TEST(ConcurrentHashMapReclaimTest, ReadersRacingErasesNeverSeeADestroyedValue) {
  const uint64_t seed = StressSeed();
  // Also printed up front: a crash ends the program before any trace.
  std::printf("CHM_STRESS_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  SCOPED_TRACE(::testing::Message() << "CHM_STRESS_SEED=" << seed);
  struct Case {
    int readers;
    int writers;
    int keys;
    int gc_threshold;
  } cases[] = {
      {6, 3, 4, 200},  // a few hot keys: the same nodes erased under readers
      {4, 4, 64, 1},   // a collection after nearly every erase
      {36, 12, 16, 50},  // more threads than owned slots: shared slots
  };
  // Every thread runs at least kMinOps operations, then until the budget is
  // spent; all start together.
  constexpr auto kBudget = std::chrono::milliseconds(400);
  constexpr int kMinOps = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.readers << " readers, " << c.writers << " writers, "
                                      << c.keys << " keys, threshold " << c.gc_threshold);
    Tracked::Counts counts;
    std::atomic<int64_t> wrong{0}, found{0}, erased{0};
    {
      TrackedMap map(c.gc_threshold);
      std::atomic<bool> go{false};
      std::chrono::steady_clock::time_point deadline;
      std::vector<std::thread> threads;
      for (int t = 0; t < c.readers + c.writers; ++t) {
        threads.emplace_back([&, t] {
          std::mt19937_64 rnd(seed * 1000003 + t);
          const bool writer = t >= c.readers;
          while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
          auto more = [&deadline](int i) {
            return i < kMinOps || (i & 255) != 0 || std::chrono::steady_clock::now() < deadline;
          };
          for (int i = 0; more(i); ++i) {
            const int64_t key = static_cast<int64_t>(rnd() % c.keys);
            const uint64_t op = writer ? rnd() % 4 : 3;
            if (op == 0) {
              map.Insert(key, std::make_unique<Tracked>(key, &counts));
            } else if (op == 1) {
              if (map.Erase(key)) erased.fetch_add(1, std::memory_order_relaxed);
            } else if (op == 2) {
              map.Erase(key);
              map.Insert(key, std::make_unique<Tracked>(key, &counts));
            } else if (std::shared_ptr<std::unique_ptr<Tracked>> v = map.Find(key)) {
              Tracked* value = v->get();
              value->readers.fetch_add(1);
              // Look twice, with a little time between, as a user would.
              for (int look = 0; look < 2; ++look) {
                if (value->magic.load() != Tracked::kLive || value->key != key) {
                  wrong.fetch_add(1);
                }
                std::this_thread::yield();
              }
              value->readers.fetch_sub(1);
              found.fetch_add(1, std::memory_order_relaxed);
            }
          }
        });
      }
      deadline = std::chrono::steady_clock::now() + kBudget;
      go.store(true, std::memory_order_release);
      for (auto& th : threads) th.join();
      EXPECT_EQ(counts.live.load(), map.Size() + map.RetiredCount());
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(counts.bad.load(), 0);
    EXPECT_EQ(counts.live.load(), 0);  // every value destroyed, each once
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(erased.load(), 0);
  }
}

// With no other thread inside the map, an erased value is gone when Erase
// returns, and it is destroyed outside the lock: its destructor may use the
// map, here erasing from it with a collection of the free list (which holds
// the lock exclusive) after every erase.
TEST(ConcurrentHashMapReclaimTest, QuietEraseDestroysAtOnceAndOutsideTheLock) {
  using Map = ConcurrentHashMap<int64_t, std::shared_ptr<int>>;
  Map map(1);
  constexpr int64_t kChain = 5;
  std::vector<int64_t> destroyed;
  for (int64_t k = 0; k < kChain; ++k) {
    // Destroying key k's value erases key k - 1.
    std::shared_ptr<int> value(new int(0), [&map, &destroyed, k](int* p) {
      delete p;
      destroyed.push_back(k);
      if (k > 0) map.Erase(k - 1);
    });
    ASSERT_TRUE(map.Insert(k, std::move(value)));
  }
  EXPECT_TRUE(map.Erase(kChain - 1));
  EXPECT_EQ(destroyed, (std::vector<int64_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.RetiredCount(), 0);
  EXPECT_FALSE(map.Find(0));
}

// Readers inside the map do not keep an erased value alive past Erase: the
// erase waits for them to leave. Users close descriptors and drop calls in
// their values' destructors and count on it.
TEST(ConcurrentHashMapReclaimTest, EraseDestroysBeforeItReturnsWhileReadersRun) {
  using Map = ConcurrentHashMap<int64_t, std::shared_ptr<int>>;
  Map map;
  for (int64_t k = 1; k <= 8; ++k) map.Insert(k, std::make_shared<int>(0));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int64_t i = t; !stop.load(std::memory_order_relaxed); ++i) map.Find(1 + i % 8);
    });
  }
  int late = 0;
  for (int round = 0; round < 2000; ++round) {
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    map.Insert(0, std::shared_ptr<int>(new int(0), [destroyed](int* p) {
      delete p;
      destroyed->store(true);
    }));
    ASSERT_TRUE(map.Erase(0));
    if (!destroyed->load()) ++late;
  }
  stop.store(true);
  for (auto& th : readers) th.join();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(map.RetiredCount(), 0);
}

}  // namespace
}  // namespace tarvex::thread
