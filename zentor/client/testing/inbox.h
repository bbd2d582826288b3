// Values that callbacks on a client's threads hand to a test, waited for
// with a bound so that a missing answer fails the test instead of hanging
// it.
//
// Threads: Push from any thread; the waits from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvex::zentor::client::testing {

template <typename T>
class Inbox {
 public:
  explicit Inbox(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}

  void Push(T v) {
    std::lock_guard<std::mutex> l(mu_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  // All items once there are at least 'n' (empty when the bound passes).
  std::vector<T> WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, limit_, [&] { return items_.size() >= n; })) return {};
    return items_;
  }
  // The next item not taken yet; none when the bound passes first.
  std::optional<T> Next() {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, limit_, [&] { return items_.size() > taken_; })) return std::nullopt;
    return items_[taken_++];
  }
  // Every item pushed so far, at once.
  std::vector<T> All() {
    std::lock_guard<std::mutex> l(mu_);
    return items_;
  }
  // Items pushed and not taken, at once.
  size_t Pending() {
    std::lock_guard<std::mutex> l(mu_);
    return items_.size() - taken_;
  }

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> items_;
  size_t taken_ = 0;
};

}  // namespace tarvex::zentor::client::testing
