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

// Counts live instances, to see which values a queue destroys.
struct Counted {
  static inline int live = 0;
  int v;
  explicit Counted(int x) : v(x) { ++live; }
  Counted(Counted&& o) noexcept : v(o.v) { ++live; }
  ~Counted() { --live; }
};

TEST(ConcurrentQueueTest, EmptyAndSingleValuePeeks) {
  ConcurrentQueue<int> q;
  EXPECT_FALSE(q.PopFront());
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.FreeListSize(), 0);
  EXPECT_FALSE(q.ValueAccessor(true));
  EXPECT_FALSE(q.ValueAccessor(false));
  q.PushBack(7);
  EXPECT_EQ(q.ValueAccessor(true), q.ValueAccessor(false));
  EXPECT_EQ(*q.ValueAccessor(false), 7);
  EXPECT_EQ(*q.PopFront(), 7);
  EXPECT_FALSE(q.ValueAccessor(true));
  EXPECT_FALSE(q.ValueAccessor(false));
  EXPECT_EQ(q.FreeListSize(), 1);
}

// A popped container is claimed: a peek's mark taken before the pop keeps
// the value alive and delays recycling; a mark by the old version after the
// claim is refused.
TEST(ConcurrentQueueGenericTest, PeekMarksAgainstPopClaim) {
  Counted::live = 0;
  {
    ConcurrentQueueGeneric q(100, &ConcurrentQueue<Counted>::ValueTypeDeleter,
                             &ConcurrentQueue<Counted>::ValueTypeCopier);
    Counted a(1), b(2);
    q.PushBack(&a);
    q.PushBack(&b);
    EXPECT_EQ(Counted::live, 4);
    auto [front, v] = q.Front();
    auto [back, bv] = q.Back();
    ASSERT_TRUE(front && back);
    EXPECT_NE(front, back);
    ASSERT_TRUE(q.MarkAsUsed(front, v, false));  // a peeker inside

    ConcurrentQueueGeneric::ValueContainer* vc = q.PopFront();
    EXPECT_EQ(vc, front);
    EXPECT_EQ(q.size(), 1);
    ASSERT_TRUE(q.MarkAsUsed(vc, ConcurrentQueueGeneric::Version(vc), true));
    EXPECT_EQ(ConcurrentQueueGeneric::Version(vc), v + 1);
    EXPECT_FALSE(q.MarkAsUsed(vc, v, false));  // claimed: refused
    q.MarkAsUnused(vc);                        // the popper's mark
    EXPECT_EQ(q.freelist_size(), 0);
    EXPECT_EQ(Counted::live, 4);
    q.MarkAsUnused(vc);  // the peeker's, the last
    EXPECT_EQ(q.freelist_size(), 1);
    EXPECT_EQ(Counted::live, 3);
    EXPECT_FALSE(q.MarkAsUsed(vc, v, false));  // recycled: still refused

    // The recycled element carries the next push; the old version stays refused.
    Counted c(3);
    q.PushBack(&c);
    EXPECT_EQ(q.freelist_size(), 0);
    EXPECT_EQ(q.Back().first, vc);
    EXPECT_FALSE(q.MarkAsUsed(vc, v, false));
    EXPECT_TRUE(q.MarkAsUsed(vc, q.Back().second, false));
    q.MarkAsUnused(vc);

    q.Clear();
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.Front().first, nullptr);
    EXPECT_EQ(q.Back().first, nullptr);  // the tail is back on the sentinel
    EXPECT_EQ(q.freelist_size(), 2);
    q.FreeListGC();
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(ConcurrentQueueTest, PoppedValueOutlivesPeek) {
  ConcurrentQueue<std::string> q;
  q.PushBack("a");
  q.PushBack("b");
  std::shared_ptr<std::string> peeked = q.ValueAccessor(true);
  std::shared_ptr<std::string> popped = q.PopFront();
  EXPECT_EQ(peeked, popped);
  EXPECT_EQ(*q.ValueAccessor(true), "b");
  EXPECT_EQ(*peeked, "a");
}

// The whole free list goes once a pop leaves more than the threshold on it.
TEST(ConcurrentQueueTest, FreeListFreedWholeAboveThreshold) {
  ConcurrentQueue<int> q(100);
  for (int i = 0; i < 101; ++i) q.PushBack(i);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(*q.PopFront(), i);
  EXPECT_EQ(q.FreeListSize(), 100);
  EXPECT_EQ(*q.PopFront(), 100);
  EXPECT_EQ(q.FreeListSize(), 0);
}

TEST(ConcurrentQueueTest, ClearAndDestructionDestroyValues) {
  Counted::live = 0;
  {
    ConcurrentQueue<Counted> q(2);
    for (int i = 0; i < 5; ++i) q.PushBack(Counted(i));
    EXPECT_EQ(Counted::live, 5);
    q.Clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.FreeListSize(), 0);  // 5 > 2: freed
    EXPECT_FALSE(q.ValueAccessor(false));
    q.PushBack(Counted(9));
    q.PushBack(Counted(10));
    EXPECT_EQ(q.ValueAccessor(false)->v, 10);
    EXPECT_EQ(q.PopFront()->v, 9);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Peekers at both ends race pushes and pops; every reference they get is
// to a live value that was pushed.
TEST(ConcurrentQueueTest, PeeksRacePops) {
  ConcurrentQueue<std::string> q(8);
  constexpr int kValues = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kValues; ++i) q.PushBack(std::to_string(i));
  });
  threads.emplace_back([&] {
    for (int n = 0; n < kValues;) {
      if (q.PopFront()) ++n;
    }
    done = true;
  });
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      while (!done.load()) {
        auto v = q.ValueAccessor(p == 0);
        if (v && (v->empty() || std::stoi(*v) >= kValues)) ++bad;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(q.size(), 0);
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
