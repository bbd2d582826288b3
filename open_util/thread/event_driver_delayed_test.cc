// Delayed closures added in numbers: moved into the set in several goes,
// queued beyond the adders' ring, or added and cancelled from several
// threads at once, they still run by deadline, ties by id, each once, and
// stay cancellable.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"

namespace tarvex::thread {
namespace {

bool Eventually(const std::function<bool()>& pred, int max_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return pred();
}

TEST(EventDriverDelayedTest, ClosuresMovedWhileAddingKeepOrderAndCancel) {
  // Three delays 100 ms apart, interleaved, 3000 closures in all, posted
  // with short pauses: the listener moves them in several goes. Every
  // seventh is cancelled once all are posted. Posting within 100 ms keeps
  // the delays' deadlines apart; a stretched round is repeated.
  constexpr int kNum = 3000;
  const int kDelays[] = {100, 200, 300};
  EventDriver ed(0, "moved");
  std::thread listener([&] { ed.Listen(); });
  bool checked = false;
  for (int attempt = 0; attempt < 10 && !checked; ++attempt) {
    std::mutex mu;
    std::vector<int> order;
    std::atomic<int> count{0};
    std::vector<int64_t> ids(kNum);
    const int64_t first_posted = MonotonicUsecs();
    for (int i = 0; i < kNum; ++i) {
      ids[i] = ed.Add(
          [&, i] {
            std::lock_guard<std::mutex> l(mu);
            order.push_back(i);
            ++count;
          },
          kDelays[i % 3]);
      // Room for the listener to move what is queued so far.
      if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const bool posted_in_time = MonotonicUsecs() - first_posted < 100000;
    if (!posted_in_time) {
      // A stretched round (a loaded machine, a sanitizer): the first may be
      // due already. Let the round drain, since its closures use this
      // round's locals, and repeat it.
      int cancelled = 0;
      for (int i = 0; i < kNum; i += 7) cancelled += ed.Cancel(ids[i]) == 2 ? 1 : 0;
      ASSERT_TRUE(Eventually([&] { return count.load() + cancelled == kNum; }));
      std::lock_guard<std::mutex> l(mu);
      continue;
    }
    for (int i = 0; i < kNum; i += 7) ASSERT_EQ(ed.Cancel(ids[i]), 2) << "closure " << i;
    std::vector<int> expected;
    for (int d = 0; d < 3; ++d) {
      for (int i = d; i < kNum; i += 3) {
        if (i % 7 != 0) expected.push_back(i);
      }
    }
    ASSERT_TRUE(Eventually([&] { return count.load() == static_cast<int>(expected.size()); }))
        << "ran " << count.load() << " of " << expected.size();
    for (int i = 0; i < kNum; i += 7) EXPECT_EQ(ed.Cancel(ids[i]), 0) << "closure " << i;
    // Taken before a retry too: the last closure may still be unlocking
    // the round's mutex.
    std::lock_guard<std::mutex> l(mu);
    if (!posted_in_time) continue;
    EXPECT_EQ(order, expected);
    checked = true;
  }
  ed.Shutdown();
  listener.join();
  EXPECT_TRUE(checked) << "posting never took less than 100 ms";
}

TEST(EventDriverDelayedTest, ClosuresQueuedBeyondTheAddersRingRunOnceInOrder) {
  // Nobody listens while 2 x 6000 closures are added: the adders' ring
  // fills and the rest are stacked, and the second round reuses the ring's
  // slots. Every seventh is cancelled after its round; then one listener
  // runs the others, each once, those of one delay in id order.
  constexpr int kPerRound = 6000;
  constexpr int kNum = 2 * kPerRound;
  EventDriver ed(0, "ring");
  std::vector<std::atomic<int>> runs(kNum);
  std::mutex mu;
  std::vector<int> order[2];
  std::vector<int64_t> ids(kNum);
  for (int round = 0; round < 2; ++round) {
    for (int i = round * kPerRound; i < (round + 1) * kPerRound; ++i) {
      ids[i] = ed.Add(
          [&, i] {
            ++runs[i];
            std::lock_guard<std::mutex> l(mu);
            order[i % 2].push_back(i);
          },
          1 + i % 2);
    }
    for (int i = round * kPerRound; i < (round + 1) * kPerRound; i += 7) {
      ASSERT_EQ(ed.Cancel(ids[i]), 2) << "closure " << i;
    }
  }
  std::thread listener([&] { ed.Listen(); });
  const int expected = kNum - (kPerRound + 6) / 7 * 2;
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> l(mu);
    return static_cast<int>(order[0].size() + order[1].size()) == expected;
  })) << "ran " << order[0].size() + order[1].size() << " of " << expected;
  for (int i = 0; i < kNum; ++i) EXPECT_EQ(runs[i].load(), i % kPerRound % 7 == 0 ? 0 : 1) << i;
  for (int i = 0; i < kNum; ++i) EXPECT_EQ(ed.Cancel(ids[i]), 0) << "closure " << i;
  ed.Shutdown();
  listener.join();
  for (const std::vector<int>& runs_of_delay : order) {
    EXPECT_TRUE(std::is_sorted(runs_of_delay.begin(), runs_of_delay.end()));
  }
}

TEST(EventDriverDelayedTest, ConcurrentAddersAndCancelsDecideEachClosureOnce) {
  // Four threads add 2000 closures each and cancel every fifth at once,
  // while two workers move the queued ones: a cancel answering 2 means the
  // closure never runs, 0 that it has already run; all others run once.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  constexpr int kNum = kThreads * kPerThread;
  EventDriver ed(2, "adders");
  std::vector<std::atomic<int>> runs(kNum);
  std::vector<int> answers(kNum, -1);
  std::vector<int> ran_before_answer(kNum, 0);
  std::vector<std::thread> adders;
  for (int t = 0; t < kThreads; ++t) {
    adders.emplace_back([&, t] {
      for (int k = t * kPerThread; k < (t + 1) * kPerThread; ++k) {
        const int64_t id = ed.Add([&runs, k] { ++runs[k]; }, 200);
        if (k % 5 != 0) continue;
        answers[k] = ed.Cancel(id);
        ran_before_answer[k] = runs[k].load();
      }
    });
  }
  for (std::thread& t : adders) t.join();
  auto expected_runs = [&](int k) { return k % 5 != 0 || answers[k] != 2 ? 1 : 0; };
  int expected = 0;
  for (int k = 0; k < kNum; ++k) expected += expected_runs(k);
  ASSERT_TRUE(Eventually([&] {
    int n = 0;
    for (int k = 0; k < kNum; ++k) n += runs[k].load();
    return n >= expected;
  }));
  // A cancelled closure that still ran would do so by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int k = 0; k < kNum; ++k) {
    EXPECT_EQ(runs[k].load(), expected_runs(k)) << "closure " << k << ", cancel " << answers[k];
    if (answers[k] == 0) { EXPECT_EQ(ran_before_answer[k], 1) << "closure " << k; }
  }
  ed.Shutdown();
}

}  // namespace
}  // namespace tarvex::thread
