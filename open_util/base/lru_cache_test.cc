/*
 * Tests eviction order, replacement, expiry and pinning, mostly through the lists that Insert and
 * PruneCacheInternal return. Where time matters it is a local variable captured by the clock
 * lambda, so a test moves it by assignment. Warnings are observed through a log sink that must
 * exist before the calls whose messages it counts.
 */
#include "open_util/base/lru_cache.h"

#include <string>

#include <glog/logging.h>
#include <gtest/gtest.h>

namespace tarvex {
namespace {

using Cache = LRUCache<std::string, int>;
using Pairs = Cache::KeyValueList;
using Keys = std::vector<std::string>;

// Registers itself with glog for its own lifetime, and keeps the number of warnings and the text
// of the latest one.
class WarningCounter : public google::LogSink {
 public:
  WarningCounter() { google::AddLogSink(this); }
  ~WarningCounter() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message,
            size_t len) override {
    if (severity == google::GLOG_WARNING) last = std::string(message, len), ++count;
  }
  int count = 0;
  std::string last;
};

TEST(LRUCacheTest, InsertTable) {
  // Capacity 2, cost 1 each, no clock.
  struct Step {
    std::string key;
    int value;
    bool front;
    Pairs want;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Keys final_order;
  } cases[] = {
      {"third evicts the oldest",
       {{"a", 1, false, {}}, {"b", 2, false, {}}, {"c", 3, false, {{"a", 1}}}},
       {"b", "c"}},
      {"re-insert returns the old value and refreshes",
       {{"a", 1, false, {}}, {"b", 2, false, {}}, {"a", 9, false, {{"a", 1}}},
        {"c", 3, false, {{"b", 2}}}},
       {"a", "c"}},
      {"front insert into a full cache is evicted at once",
       {{"a", 1, false, {}}, {"b", 2, false, {}}, {"z", 0, true, {{"z", 0}}}},
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    // Without a clock there is no age pass, so only the capacity of 2 drives eviction.
    Cache cache(2, INT64_MAX);
    for (const auto& s : c.steps) {
      EXPECT_EQ(cache.Insert(s.key, s.value, s.front), s.want) << c.what << " " << s.key;
    }
    EXPECT_EQ(cache.KeysInOrder(), c.final_order) << c.what;
    EXPECT_EQ(cache.total_cost(), cache.size());
  }
}

TEST(LRUCacheTest, KeepExistingValue) {
  Cache cache(10, INT64_MAX, nullptr,
              [](const int& existing, const int&) { return existing > 0; });
  cache.Insert("a", 5);
  cache.Insert("b", 6);
  int old = 0;
  // The new value is refused and comes back in the result, while 'old' receives a copy of the
  // value that stays.
  EXPECT_EQ(cache.Insert("a", 7, false, &old, 3), (Pairs{{"a", 7}}));
  EXPECT_EQ(old, 5);
  EXPECT_EQ(*cache.Lookup("a"), 5);
  EXPECT_EQ(cache.KeysInOrder(), (Keys{"b", "a"}));
  EXPECT_EQ(cache.total_cost(), 2);  // the kept entry keeps its cost
  EXPECT_EQ(cache.Lookup("x"), nullptr);
}

TEST(LRUCacheTest, ExpiryByAge) {
  int64_t now = 0;
  Cache cache(100, 10, [&] { return now; });
  cache.Insert("old", 1);
  now = 5;
  cache.Insert("mid", 2);
  now = 12;
  // At 12 the ages are 12 and 7 against a limit of 10, so only the first entry leaves.
  EXPECT_EQ(cache.PruneCacheInternal(), (Pairs{{"old", 1}}));
  EXPECT_EQ(cache.KeysInOrder(), (Keys{"mid"}));
  // A clock value that is not positive skips the age pass.
  now = -1;
  EXPECT_TRUE(cache.PruneCacheInternal().empty());
  now = 15;
  // The age is now exactly 10, and reaching the limit already counts as expired.
  EXPECT_EQ(cache.PruneCacheInternal(), (Pairs{{"mid", 2}}));
}

TEST(LRUCacheTest, PinnedEntriesSurviveAndWarn) {
  int64_t now = 1;
  Cache cache(2, INT64_MAX, [&] { return now; }, nullptr,
              [](const std::string& k, const int&) { return k[0] == 'p'; });
  cache.Insert("p1", 1);
  cache.Insert("x", 2);
  EXPECT_EQ(cache.Insert("y", 3), (Pairs{{"x", 2}}));  // p1 pinned, moved back
  EXPECT_EQ(cache.KeysInOrder(), (Keys{"y", "p1"}));

  WarningCounter warnings;
  Cache all_pinned(2, INT64_MAX, nullptr, nullptr,
                   [](const std::string&, const int&) { return true; });
  all_pinned.Insert("p1", 1);
  all_pinned.Insert("p2", 2);
  // All three are pinned, so nothing is evicted and the cache grows beyond its capacity of 2.
  EXPECT_TRUE(all_pinned.Insert("p3", 3).empty());
  EXPECT_EQ(all_pinned.size(), 3);
  // One warning per hundred over-full prunes; the count is per process, so
  // whatever ran before, a hundred in a row give exactly one.
  for (int i = 0; i < 99; ++i) all_pinned.Insert("p3", 3);
  EXPECT_EQ(all_pinned.size(), 3);
  // The first insert of p3 and the 99 repeats make up the hundred.
  EXPECT_EQ(warnings.count, 1);
  EXPECT_EQ(warnings.last,
            "Num pinned entries exceeded capacity. max_capacity_=2, "
            "pinned_entries_cost=3");
}

TEST(LRUCacheTest, ExpiredPinnedEntriesOverCapacity) {
  int64_t now = 1;
  WarningCounter warnings;
  Cache cache(1, 5, [&] { return now; }, nullptr,
              [](const std::string&, const int&) { return true; });
  cache.Insert("a", 1);
  cache.Insert("b", 2);
  now = 100;
  // Both entries are 99 old against a limit of 5 but pinned, and their cost of 2 exceeds the
  // capacity of 1, so the call warns after the age pass and returns early.
  EXPECT_TRUE(cache.PruneCacheInternal().empty());
  EXPECT_NE(warnings.last.find("Total cost of pinned entries exceeded capacity. "
                               "max_capacity=1, pinned_entries_cost=2"),
            std::string::npos);
}

TEST(LRUCacheDeathTest, CapacityMustBePositive) {
  EXPECT_DEATH(Cache(0, 1), "max_capacity_ > 0");
}

}  // namespace
}  // namespace tarvex
