#include "open_util/thread/concurrent_queue.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::thread {
namespace {

TEST(ConcurrentQueueTest, FifoPeekAndClear) {
  ConcurrentQueue<std::string> q(100);
  EXPECT_FALSE(q.PopFront());
  EXPECT_FALSE(q.ValueAccessor(true));
  q.PushBack("a");
  q.PushBack("b");
  q.PushBack("c");
  EXPECT_EQ(q.size(), 3);
  EXPECT_EQ(*q.ValueAccessor(true), "a");
  EXPECT_EQ(*q.ValueAccessor(false), "c");
  std::vector<std::string> seen;
  {
    ConcurrentQueue<std::string>::Iterator it(&q);
    for (; !it.End(); it.Next()) seen.push_back(it.Value());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  auto first = q.PopFront();
  EXPECT_EQ(*first, "a");
  q.Clear();
  EXPECT_EQ(q.size(), 0);
  EXPECT_FALSE(q.PopFront());
  q.PushBack("d");
  EXPECT_EQ(*q.PopFront(), "d");
  EXPECT_EQ(*first, "a");  // the popped reference outlives the element
}

TEST(ConcurrentQueueTest, FreeListCollected) {
  ConcurrentQueue<int> q(10);
  for (int i = 0; i < 50; ++i) q.PushBack(i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(*q.PopFront(), i);
  EXPECT_LE(q.FreeListSize(), 10);
}

TEST(ConcurrentQueueTest, MoveOnlyValues) {
  ConcurrentQueue<std::unique_ptr<int>> q;
  q.PushBack(std::make_unique<int>(4));
  auto v = q.PopFront();
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, 4);
}

// Stress: every value pushed by many producers is popped exactly once, and
// each producer's values come out in its order.
TEST(ConcurrentQueueTest, ManyProducersAndConsumers) {
  ConcurrentQueue<int64_t> q(20);
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 20000;
  std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
  std::atomic<int> popped{0}, order_errors{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) q.PushBack(int64_t{p} * kPerProducer + i);
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      std::vector<int64_t> last(kProducers, -1);
      while (popped.load() < kProducers * kPerProducer) {
        auto v = q.PopFront();
        if (!v) continue;
        const int64_t p = *v / kPerProducer;
        if (*v <= last[p]) ++order_errors;
        last[p] = *v;
        ++seen[*v];
        ++popped;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order_errors.load(), 0);
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
  EXPECT_EQ(q.size(), 0);
}

}  // namespace
}  // namespace tarvex::thread
