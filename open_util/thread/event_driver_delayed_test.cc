// Delayed closures added in numbers while a worker listens: the worker moves
// them into its queues in several goes before any is due, and they still run
// by deadline, ties by id, and stay cancellable.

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
    if (!posted_in_time) continue;
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(order, expected);
    checked = true;
  }
  ed.Shutdown();
  listener.join();
  EXPECT_TRUE(checked) << "posting never took less than 100 ms";
}

}  // namespace
}  // namespace tarvex::thread
